#!/usr/bin/env python3
"""The same photo browser written twice, on Pixwell's strip and in plain Qt, loading one folder.

usage: bench/qt_browsers.py [--build build-rel] [--photos N] [--runs R] [--ratios 1,2]
           [--cpus LIST] [--offscreen] [--no-exif-thumbs] [--folder DIR] [--timeout S]

  --build DIR       the Release tree holding pixwell and bench/qt_browsers/ (default build-rel)
  --photos N        photos in the folder (default 1000): hard links to the tool's 40 camera-sized
                    sample JPEGs (`pixwell samples DIR N --link`), made once and reused
  --folder DIR      the folder (default /tmp/pixwell-qtbrowsers-N)
  --no-exif-thumbs  the same photos with their EXIF block (and so its embedded 160 x 120
                    thumbnail) removed, in DIR-noexif: every thumbnail is then decoded from the
                    photo itself, as for photos whose camera wrote no thumbnail
  --runs R          runs of each program at each ratio, the two programs alternated (default 3)
  --ratios LIST     device pixel ratios (QT_SCALE_FACTOR), default 1,2
  --cpus LIST       run both programs under `taskset -c LIST`
  --offscreen       QT_QPA_PLATFORM=offscreen in place of a fresh Xvfb for every run
  --timeout S       the longest one run may take (default 300)

Programs (built by bench/CMakeLists.txt when Qt6 Concurrent is found):
  bench_qtbrowser_pixwell FOLDER  a TPixwellView above a TPixwellMView, filled by TPWQtFolderLoader
  bench_qtbrowser_plain FOLDER    a QLabel above a QListView in icon mode over a QStandardItemModel,
                                  thumbnails by QImageReader::setScaledSize (the strip's 120 x 90
                                  cell box times the ratio) on QtConcurrent's global thread pool
Each starts the load once its window is shown and prints one JSON line on stderr when the list's
first paint after its last entry has run: ms from the start of the load to the paint after the
first entry (first) and after the last one (last), the process CPU seconds (getrusage, every
thread) and the peak resident size (VmHWM), then exits.

The output is a table of medians per ratio and program, the ratios Pixwell / plain against the
issue's aims (last thumbnail <= 0.9 x plain, first thumbnail <= 25 ms, CPU <= plain's, memory
below plain's), and one JSON line with every run.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_xvfb import Fail, display_env  # noqa: E402

PROGRAMS = ("pixwell", "plain")


def count_jpegs(folder):
    return sum(1 for n in os.listdir(folder) if n.lower().endswith(".jpg")) if os.path.isdir(folder) else -1


def make_folder(args):
    folder = args.folder or os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                         f"pixwell-qtbrowsers-{args.photos}")
    if count_jpegs(folder) != args.photos:
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([os.path.join(args.build, "pixwell"), "samples", folder, str(args.photos),
                        "--link"], check=True, stdout=subprocess.DEVNULL)
    if not args.no_exif_thumbs:
        return folder
    stripped = folder + "-noexif"
    if count_jpegs(stripped) != args.photos:
        shutil.rmtree(stripped, ignore_errors=True)
        os.makedirs(stripped)
        written = {}  # inode -> stripped copy, so the links stay links
        for name in sorted(os.listdir(folder)):
            src = os.path.join(folder, name)
            dst = os.path.join(stripped, name)
            inode = os.stat(src).st_ino
            if inode in written:
                os.link(written[inode], dst)
                continue
            with open(src, "rb") as f:
                data = f.read()
            with open(dst, "wb") as f:
                f.write(without_app1(data))
            written[inode] = dst
    return stripped


def without_app1(data):
    """The JPEG without its APP1 (EXIF, XMP) segments."""
    if data[:2] != b"\xff\xd8":
        raise Fail("not a JPEG")
    out, pos = [data[:2]], 2
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        marker = data[pos + 1]
        if marker == 0xDA:  # start of scan: the rest is entropy-coded data
            break
        length = int.from_bytes(data[pos + 2:pos + 4], "big")
        if marker != 0xE1:
            out.append(data[pos:pos + 2 + length])
        pos += 2 + length
    out.append(data[pos:])
    return b"".join(out)


def run_once(args, program, folder, ratio):
    exe = os.path.join(args.build, "bench", "qt_browsers", f"bench_qtbrowser_{program}")
    cmd = [exe, folder]
    if args.cpus:
        cmd = ["taskset", "-c", args.cpus] + cmd
    env = dict(os.environ, QT_SCALE_FACTOR=str(ratio))
    with display_env(env, args.offscreen):
        try:
            done = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True, timeout=args.timeout)
        except subprocess.TimeoutExpired:
            raise Fail(f"{program} at ratio {ratio} did not finish within {args.timeout} s")
    lines = [l for l in done.stderr.splitlines() if l.startswith("{")]
    if done.returncode != 0 or not lines:
        raise Fail(f"{program} at ratio {ratio} failed ({done.returncode}): {done.stderr.strip()}")
    result = json.loads(lines[-1])
    if result["entries"] != args.photos:
        raise Fail(f"{program} at ratio {ratio} shows {result['entries']} of {args.photos} photos")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-rel")
    parser.add_argument("--photos", type=int, default=1000)
    parser.add_argument("--folder")
    parser.add_argument("--no-exif-thumbs", action="store_true")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--ratios", default="1,2")
    parser.add_argument("--cpus")
    parser.add_argument("--offscreen", action="store_true")
    parser.add_argument("--timeout", type=float, default=300)
    args = parser.parse_args()
    ratios = [float(r) for r in args.ratios.split(",")]
    needed = ["taskset"] if args.cpus else []
    if not args.offscreen:
        needed.append("Xvfb")
    for prog in needed:
        if not shutil.which(prog):
            raise Fail(f"{prog} is not on PATH")

    folder = make_folder(args)
    runs = {(r, p): [] for r in ratios for p in PROGRAMS}
    for ratio in ratios:
        for i in range(args.runs):
            # Alternate which goes first, so neither always meets a warm (or cold) page cache.
            for program in PROGRAMS if i % 2 == 0 else PROGRAMS[::-1]:
                result = run_once(args, program, folder, ratio)
                runs[(ratio, program)].append(result)
                print(f"ratio {ratio:g} run {i + 1} {program:8s} first {result['first_ms']:7.1f} ms"
                      f"  last {result['last_ms']:8.1f} ms  CPU {result['cpu_s']:6.2f} s"
                      f"  peak {result['peak_mb']:6.1f} MB", file=sys.stderr)

    med = lambda r, p, key: statistics.median(x[key] for x in runs[(r, p)])
    print(f"{args.photos} photos in {folder}, {args.runs} runs, medians"
          f"{', taskset -c ' + args.cpus if args.cpus else ''}"
          f"{', offscreen' if args.offscreen else ', Xvfb'}")
    print(f"{'ratio':>5} {'program':8} {'last ms':>9} {'first ms':>9} {'CPU s':>7} {'peak MB':>8}")
    summary = []
    for ratio in ratios:
        for p in PROGRAMS:
            print(f"{ratio:5g} {p:8} {med(ratio, p, 'last_ms'):9.1f} {med(ratio, p, 'first_ms'):9.1f}"
                  f" {med(ratio, p, 'cpu_s'):7.2f} {med(ratio, p, 'peak_mb'):8.1f}")
        last = med(ratio, "pixwell", "last_ms") / med(ratio, "plain", "last_ms")
        first = med(ratio, "pixwell", "first_ms")
        cpu = med(ratio, "pixwell", "cpu_s") / med(ratio, "plain", "cpu_s")
        mem = med(ratio, "pixwell", "peak_mb") / med(ratio, "plain", "peak_mb")
        mark = lambda ok: "met" if ok else "MISSED"
        print(f"{ratio:5g} Pixwell/plain: last {last:.2f} (aim <= 0.9, {mark(last <= 0.9)}), "
              f"first {first:.1f} ms (aim <= 25, {mark(first <= 25)}), "
              f"CPU {cpu:.2f} (aim <= 1, {mark(cpu <= 1)}), "
              f"memory {mem:.2f} (aim < 1, {mark(mem < 1)})")
        summary.append({"ratio": ratio, "last_ratio": round(last, 3), "first_ms": first,
                        "cpu_ratio": round(cpu, 3), "mem_ratio": round(mem, 3)})
    print(json.dumps({"photos": args.photos, "folder": folder, "cpus": args.cpus,
                      "platform": "offscreen" if args.offscreen else "xvfb", "summary": summary,
                      "runs": {f"{r:g}/{p}": v for (r, p), v in runs.items()}}))


if __name__ == "__main__":
    try:
        main()
    except Fail as e:
        print(f"qt_browsers: {e}", file=sys.stderr)
        sys.exit(1)
