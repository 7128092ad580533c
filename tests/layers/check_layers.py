#!/usr/bin/env python3
"""The layer rule read from the tree: every #include "folder/..." of a src/ folder names that
folder itself or a library its CMakeLists.txt links (pw_<folder>), no folder includes one above it
in the layer order, and only platform and qt include Qt."""
import pathlib
import re
import sys

ORDER = ["samples", "platform", "bitmap", "io", "proc", "view", "thumbs", "mview", "text", "qt", "app", "cli"]
# samples (the JPEG and EXIF writers of the tool and the tests) needs only libjpeg, so it sits at
# the bottom. The three top folders stand side by side: none of them includes another.
TOP = {"qt", "app", "cli"}
QT_FOLDERS = {"platform", "qt"}

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
include_re = re.compile(r'^\s*#\s*include\s+[<"]([^>"]+)[>"]', re.M)
faults = []
for folder in ORDER:
    d = src / folder
    cmake = (d / "CMakeLists.txt").read_text()
    linked = set(re.findall(r"\bpw_([a-z]+)\b", cmake))
    for f in sorted(d.glob("*.[ch]*")):
        for inc in include_re.findall(f.read_text(errors="replace")):
            head = inc.split("/")[0]
            if head.startswith("Q") or inc.startswith("qt6/") or head in ("QtCore", "QtGui", "QtWidgets"):
                if folder not in QT_FOLDERS:
                    faults.append(f"{f}: includes Qt ({inc})")
                continue
            if "/" not in inc or head not in ORDER or head == folder:
                continue
            if head not in linked:
                faults.append(f"{f}: includes {inc} but {d}/CMakeLists.txt does not link pw_{head}")
            above = ORDER.index(head) > ORDER.index(folder) or (head in TOP and folder in TOP)
            if above:
                faults.append(f"{f}: includes {inc} of a layer above {folder}")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
