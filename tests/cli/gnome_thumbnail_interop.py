#!/usr/bin/python3
"""The desktop's thumbnail cache shared with GNOME, both ways.

Thumbnails `pixwell thumbs --cache` writes are found by GNOME's thumbnail factory
(GnomeDesktop.DesktopThumbnailFactory.lookup), and thumbnails the factory saved are used by
pixwell without decoding (status "cached"); a photo that changed (a new mtime) is made again and
found again. Names with spaces, "#", "%" and UTF-8 check that both hash the same URI.

    gnome_thumbnail_interop.py PIXWELL

Exits 77 (skipped) when python3-gi, GnomeDesktop 3.0 or GdkPixbuf are not installed.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

# Filled by import_gnome(): GLib reads XDG_CACHE_HOME once, so it is set before the import.
GdkPixbuf = GLib = GnomeDesktop = None


def import_gnome():
    global GdkPixbuf, GLib, GnomeDesktop
    try:
        import gi

        gi.require_version("GnomeDesktop", "3.0")
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf, GLib, GnomeDesktop
    except (ImportError, ValueError) as e:
        print(f"skipped: {e}")
        sys.exit(77)


ODD_NAMES = ["plain.jpg", "with space #1.jpg", "100% sure.jpg", "\u00e9t\u00e9 \u65e5\u672c.jpg"]


def run_thumbs(pixwell, folder, size, env):
    out = subprocess.run(
        [pixwell, "thumbs", folder, str(size), str(size), "--cache", "--json"],
        env=env, check=True, capture_output=True,
    ).stdout
    lines = [json.loads(line) for line in out.splitlines()]
    return {os.path.basename(o["file"]): o for o in lines if "file" in o}, lines[-1]


def make_photos(pixwell, folder, env):
    """Camera samples under odd names."""
    os.makedirs(folder)
    scratch = folder + ".samples"
    subprocess.run([pixwell, "samples", scratch, str(len(ODD_NAMES))], env=env, check=True,
                   capture_output=True)
    samples = sorted(os.listdir(scratch))
    for src, name in zip(samples, ODD_NAMES):
        shutil.move(os.path.join(scratch, src), os.path.join(folder, name))
    shutil.rmtree(scratch)
    return [os.path.join(folder, n) for n in ODD_NAMES]


def uri_and_mtime(path):
    return GLib.filename_to_uri(path, None), int(os.stat(path).st_mtime)


def check(cond, message):
    if not cond:
        print("FAILED: " + message)
        sys.exit(1)


def main():
    pixwell = sys.argv[1]
    root = tempfile.mkdtemp(prefix="pwgnome-")
    try:
        os.environ["XDG_CACHE_HOME"] = os.path.join(root, "cache")
        env = dict(os.environ)
        import_gnome()
        large = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.LARGE)
        normal = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)

        # Pixwell writes, GNOME finds.
        ours = make_photos(pixwell, os.path.join(root, "ours"), env)
        for size, factory in ((256, large), (128, normal)):
            results, summary = run_thumbs(pixwell, os.path.dirname(ours[0]), size, env)
            check(summary["ok"] == len(ours), f"pixwell made {summary} at {size}")
            for path in ours:
                uri, mtime = uri_and_mtime(path)
                found = factory.lookup(uri, mtime)
                check(found is not None and os.path.isfile(found),
                      f"GNOME does not find pixwell's {size} thumbnail of {uri}")

        # GNOME writes, Pixwell uses without decoding.
        theirs = make_photos(pixwell, os.path.join(root, "theirs"), env)
        sizes = {}
        for path in theirs:
            uri, mtime = uri_and_mtime(path)
            pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_scale(path, 256, 256, True)
            large.save_thumbnail(pixbuf, uri, mtime, None)
            check(large.lookup(uri, mtime) is not None, f"the factory lost its own {uri}")
            sizes[os.path.basename(path)] = (pixbuf.get_width(), pixbuf.get_height())
        results, summary = run_thumbs(pixwell, os.path.dirname(theirs[0]), 256, env)
        for name, (w, h) in sizes.items():
            r = results[name]
            check(r["status"] == "cached", f"pixwell decoded {name} that GNOME thumbnailed: {r}")
            check((r["width"], r["height"]) == (w, h), f"{name}: {r} against GNOME's {w}x{h}")

        # A photo that changed is made again, and GNOME finds the new thumbnail.
        changed = theirs[1]
        st = os.stat(changed)
        os.utime(changed, (st.st_atime, st.st_mtime + 120))
        results, summary = run_thumbs(pixwell, os.path.dirname(changed), 256, env)
        r = results[os.path.basename(changed)]
        check(r["status"] == "ok", f"the changed photo was not made again: {r}")
        check(summary["cached"] == len(theirs) - 1, f"the others were not kept: {summary}")
        uri, mtime = uri_and_mtime(changed)
        check(large.lookup(uri, mtime) is not None, "GNOME does not find the new thumbnail")
        check(large.lookup(uri, mtime - 120) is None, "GNOME still takes the old thumbnail")
        print("ok")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
