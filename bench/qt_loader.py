#!/usr/bin/env python3
"""The Qt folder loader with the desktop's thumbnail cache, and a million names on demand.

usage: bench/qt_loader.py [--build build-rel] [--photos N] [--names N] [--runs R]
           [--only cache|million] [--offscreen] [--keep] [--timeout S]

  --build DIR   the Release tree holding pixwell and bench/qt_loader/bench_qtloader
                (default build-rel)
  --photos N    photos of the cache measurement (default 10000)
  --names N     names of the on-demand measurement (default 1000000)
  --runs R      runs of each timed case (default 3; medians are reported)
  --only WHAT   one of the two measurements
  --offscreen   QT_QPA_PLATFORM=offscreen in place of a fresh Xvfb for every run
  --keep        keep the folders made under $TMPDIR (default: removed at the end)
  --timeout S   the longest one run may take (default 600)

Both folders are hard links to the tool's camera-sized sample JPEGs (`pixwell samples DIR N
--link`) in a temporary folder; the thumbnail caches are folders of their own there (the user's
own ~/.cache is never touched).

cache: the strip of the example browser (one row of 120 x 90 cells below the view) filled by
TPWQtFolderLoader from N photos: decoding every photo (no cache), then through a fresh cache
(the first run decodes and writes every thumbnail: "cold"), then again through it ("warm",
every thumbnail from the cache). Each figure is ms from StartFolder to finished. The sample
photos carry a 160 x 120 EXIF thumbnail, which the loader takes for a cell of 120 x 90 instead
of decoding the photo: the same photos without it are timed too (decoding them as a camera
that writes no thumbnail makes them). Aim: warm <= 0.10 x the cold first run through the
cache, and <= 0.10 x decoding the photos without EXIF thumbnails.

million: a grid strip filling a 1000 x 700 window, the loader in on-demand mode through a
thumbnail cache. A first run on a fresh cache ("cold": every thumbnail in view decoded and
written), then R runs on that cache ("warm": the same screens found in it). Figures: ms from
StartFolder until every name is in the strip (listing included), ms from the end of the
listing (started) until the first screen's thumbnails are drawn, ms after a jump to the end (as End or dragging the scroll bar to
its end) and after a jump to the middle until the thumbnails in view are drawn, the peak
resident size, and the event loop's lateness (how late a 1 ms timer fires) while the loader
lists and appends and while the strip loads the screens in the background. A screen counts
as drawn when every entry in view has its picture. One more warm run has a TPWQtStripModel
following the strip. Aims: every name in <= 2000 ms, peak <=
350 MB, first screen warm <= 150 ms, end and middle warm <= 150 ms and cold <= 400 ms, the
event loop late by <= 8 ms (p99) while the background loading runs.

The output is a table per measurement against the aims and one JSON line with every run.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qt_browsers import without_app1  # noqa: E402
from window_xvfb import Fail, display_env  # noqa: E402


def make_folder(tool, parent, name, count):
    folder = os.path.join(parent, name)
    subprocess.run([tool, "samples", folder, str(count), "--link"], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


def stripped_copy(folder):
    """The folder's photos without their EXIF block (and its embedded thumbnail), links kept."""
    stripped = folder + "-noexif"
    os.makedirs(stripped)
    written = {}  # inode -> stripped copy
    for name in sorted(os.listdir(folder)):
        src, dst = os.path.join(folder, name), os.path.join(stripped, name)
        inode = os.stat(src).st_ino
        if inode in written:
            os.link(written[inode], dst)
            continue
        with open(src, "rb") as f:
            data = without_app1(f.read())
        with open(dst, "wb") as f:
            f.write(data)
        written[inode] = dst
    return stripped


def run(args, *program_args):
    """One run of the benchmark program (under a fresh Xvfb unless --offscreen): its JSON."""
    with display_env(dict(os.environ), args.offscreen) as env:
        done = subprocess.run([os.path.join(args.build, "bench", "qt_loader", "bench_qtloader"),
                               *program_args], env=env, capture_output=True, text=True,
                              timeout=args.timeout)
    lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
    if done.returncode != 0 or not lines:
        raise Fail(f"bench_qtloader {' '.join(program_args)} failed ({done.returncode}): "
                   f"{done.stderr.strip()[-400:]}")
    return json.loads(lines[-1])


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def row(name, value, unit, aim=None, holds=None):
    verdict = "" if holds is None else ("holds" if holds else "MISSED")
    aim_text = "" if aim is None else aim
    print(f"  {name:<40} {value:>10.1f} {unit:<3} {aim_text:<24} {verdict}")


def measure_cache(args, work):
    folder = make_folder(args.tool, work, "photos", args.photos)
    root = os.path.join(work, "cache-thumbnails")
    decode = [run(args, folder, "--mode", "decode") for _ in range(args.runs)]
    cold = [run(args, folder, "--mode", "cache", "--cache-root", root)]
    warm = [run(args, folder, "--mode", "cache", "--cache-root", root) for _ in range(args.runs)]
    stripped = stripped_copy(folder)
    full = [run(args, stripped, "--mode", "decode") for _ in range(args.runs)]
    for r in decode + cold + warm + full:
        if r["entries"] != args.photos:
            raise Fail(f"a run appended {r['entries']} of {args.photos} photos")
    d, c, w, f = (median(x, "load_ms") for x in (decode, cold, warm, full))
    print(f"\ncache: {args.photos} photos through the loader (medians of {args.runs} runs)")
    row("decoding (EXIF thumbnails used)", d, "ms")
    row("decoding (photos without EXIF)", f, "ms")
    row("cold cache (decode + write)", c, "ms")
    row("warm cache vs cold", w, "ms", f"{w / c:.3f} x cold (<= 0.10)", w <= 0.10 * c)
    row("warm cache vs decoding w/o EXIF", w, "ms", f"{w / f:.3f} x (<= 0.10)", w <= 0.10 * f)
    row("warm cache vs EXIF thumbnails", w, "ms", f"{w / d:.3f} x")
    print(f"  from the cache on the warm runs: {min(r['from_cache'] for r in warm)} of {args.photos}")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(stripped, ignore_errors=True)
    return {"decode": decode, "cold": cold, "warm": warm, "decode_noexif": full}


def measure_million(args, work):
    folder = make_folder(args.tool, work, "names", args.names)
    root = os.path.join(work, "million-thumbnails")
    common = [folder, "--mode", "ondemand", "--grid", "--cache-root", root]
    cold = [run(args, *common)]
    warm = [run(args, *common) for _ in range(args.runs)]
    with_model = [run(args, *common, "--model")]
    for r in cold + warm + with_model:
        if r["entries"] != args.names:
            raise Fail(f"a run listed {r['entries']} of {args.names} names")
    m = lambda runs, key: median(runs, key)  # noqa: E731
    print(f"\nmillion: {args.names} names on demand ({r['visible']} cells in view; warm: medians "
          f"of {args.runs} runs)")
    listed = max(r["listed_ms"] for r in cold + warm)
    row("every name in the strip (worst)", listed, "ms", "<= 2000", listed <= 2000)
    peak = max(r["peak_mb"] for r in cold + warm)
    row("peak resident (worst)", peak, "MB", "<= 350", peak <= 350)
    row("first screen, warm", m(warm, "first_screen_ms"), "ms", "<= 150",
        m(warm, "first_screen_ms") <= 150)
    row("first screen, cold", m(cold, "first_screen_ms"), "ms")
    row("after End, warm", m(warm, "end_ms"), "ms", "<= 150", m(warm, "end_ms") <= 150)
    row("after End, cold", m(cold, "end_ms"), "ms", "<= 400", m(cold, "end_ms") <= 400)
    row("after a jump to the middle, warm", m(warm, "middle_ms"), "ms", "<= 150",
        m(warm, "middle_ms") <= 150)
    row("after a jump to the middle, cold", m(cold, "middle_ms"), "ms", "<= 400",
        m(cold, "middle_ms") <= 400)
    row("folder listed (started), median", m(cold + warm, "started_ms"), "ms")
    row("every name in, a strip model following", with_model[0]["listed_ms"], "ms", "<= 2000",
        with_model[0]["listed_ms"] <= 2000)
    row("event loop late while listing, p99", max(r["late_p99_ms"] for r in cold + warm), "ms")
    row("event loop late while listing, max", max(r["late_max_ms"] for r in cold + warm), "ms")
    p99 = max(r["late_bg_p99_ms"] for r in cold + warm)
    row("late while loading in view, p99", p99, "ms", "<= 8", p99 <= 8)
    row("late while loading in view, max", max(r["late_bg_max_ms"] for r in cold + warm), "ms")
    shutil.rmtree(folder, ignore_errors=True)
    return {"cold": cold, "warm": warm, "with_model": with_model}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build-rel")
    parser.add_argument("--photos", type=int, default=10000)
    parser.add_argument("--names", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=("cache", "million"))
    parser.add_argument("--offscreen", action="store_true")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--timeout", type=float, default=600)
    args = parser.parse_args()
    args.tool = os.path.join(args.build, "pixwell")
    work = tempfile.mkdtemp(prefix="pixwell-qtloader-")
    results = {}
    try:
        if args.only in (None, "cache"):
            results["cache"] = measure_cache(args, work)
        if args.only in (None, "million"):
            results["million"] = measure_million(args, work)
    except (Fail, subprocess.TimeoutExpired) as e:
        print(f"qt_loader: {e}", file=sys.stderr)
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print(json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
