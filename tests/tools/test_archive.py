#!/usr/bin/python3
"""pixwell-archive on a cluster of three worker processes.

  test_archive.py cluster TOOL PIXWELL  an archive of 2,000 photos in 40 nested folders, 10 of
                                        them unreadable or damaged; one worker is killed mid-run;
                                        a second run makes nothing
  test_archive.py names TOOL PIXWELL    the entries a walk must not hand to pixwell (line breaks,
                                        a pipe, links to nothing, a loop of folder links)
  test_archive.py stopped TOOL PIXWELL  a pixwell thumbs whose reader quits (as when its worker
                                        dies) records no failure for the photos it was decoding

Exit 0 when every check holds, 1 with the failed checks, 77 when Dask is not installed.
PW_ARCHIVE_KEEP=1 keeps the temporary folder for a look after a failure.
"""

import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

PHOTOS = 2000
FOLDERS = 40
BAD = 10
BATCH = 50
TIMEOUT = 100

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)
    return condition


def thumbnail_uri(path):
    return "file://" + urllib.parse.quote(os.path.abspath(path), safe="/")


def png_texts(path):
    """The text chunks of a PNG (tEXt, zTXt and iTXt), keyword to text."""
    texts = {}
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"tEXt":
            key, _, value = body.partition(b"\0")
            texts[key.decode("latin-1")] = value.decode("latin-1")
        elif kind == b"zTXt":
            key, _, rest = body.partition(b"\0")
            texts[key.decode("latin-1")] = zlib.decompress(rest[1:]).decode("latin-1")
        elif kind == b"iTXt":
            key, _, rest = body.partition(b"\0")
            compressed, rest = rest[0], rest[2:]
            _, _, rest = rest.partition(b"\0")   # language
            _, _, value = rest.partition(b"\0")  # translated keyword
            texts[key.decode("utf-8")] = (zlib.decompress(value) if compressed else value).decode("utf-8")
        elif kind == b"IEND":
            break
    return texts


def reading_is_refused(folder):
    """Whether chmod 000 keeps this process from reading a file (not so for root)."""
    probe = os.path.join(folder, "probe")
    with open(probe, "w") as f:
        f.write("x")
    os.chmod(probe, 0)
    try:
        open(probe, "rb").close()
        refused = False
    except PermissionError:
        refused = True
    os.chmod(probe, 0o600)
    os.unlink(probe)
    return refused


def make_archive(work, pixwell):
    """2,000 hard links of four sample photos in 40 nested folders (four trees of ten levels),
    10 of them replaced by files that cannot be thumbnailed. Returns the root, the readable
    photos and the bad ones."""
    seed = os.path.join(work, "seed")
    subprocess.run([pixwell, "samples", seed, "4"], check=True, stdout=subprocess.DEVNULL)
    seeds = sorted(os.path.join(seed, n) for n in os.listdir(seed))
    root = os.path.join(work, "archive")
    folders = []
    for tree in range(4):
        folder = os.path.join(root, "tree%d" % tree)
        for level in range(FOLDERS // 4):
            folder = os.path.join(folder, "level%d" % level) if level else folder
            folders.append(folder)
    photos = []
    for i, folder in enumerate(folders):
        os.makedirs(folder, exist_ok=True)
        for k in range(PHOTOS // FOLDERS):
            path = os.path.join(folder, "IMG_%04d.jpg" % k)
            os.link(seeds[(i + k) % len(seeds)], path)
            photos.append(path)
    # Every fourth folder gets one bad photo, spread over the trees and their depths.
    bad = [photos[(i * 4) * (PHOTOS // FOLDERS) + 7] for i in range(BAD)]
    refused = reading_is_refused(work)
    with open(seeds[0], "rb") as f:
        head = f.read(100)
    for n, path in enumerate(bad):
        os.unlink(path)
        if n < 4:  # cut before its image data
            with open(path, "wb") as f:
                f.write(head)
        elif n < 7:  # not a JPEG at all
            with open(path, "wb") as f:
                f.write(b"this is no photo\n" * 50)
        elif refused:  # unreadable
            shutil.copyfile(seeds[0], path)
            os.chmod(path, 0)
        else:  # run as root, where chmod does not stop reading: a link to nothing
            os.symlink(os.path.join(work, "gone", os.path.basename(path)), path)
    readable = [p for p in photos if p not in set(bad)]
    return root, readable, bad, refused


def run_tool(tool, args, env, on_progress=None):
    started = time.monotonic()
    proc = subprocess.Popen([tool] + args, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    while proc.poll() is None:
        if time.monotonic() - started > TIMEOUT:
            proc.kill()
            break
        if on_progress:
            on_progress(proc)
        time.sleep(0.01)
    out, err = proc.communicate()
    return proc.returncode, out, err


def wait_for_stray_pixwells(pixwell, cache):
    """A pixwell whose worker was killed stops at its next result line; wait until it has."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        alive = False
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    argv0 = f.read().split(b"\0")[0]
                with open("/proc/%s/environ" % pid, "rb") as f:
                    environ = f.read()
            except OSError:
                continue
            if argv0 == os.fsencode(pixwell) and os.fsencode(cache) in environ:
                alive = True
        if not alive:
            return True
        time.sleep(0.05)
    return False


def check_thumbnails(tier, readable, what):
    """One current PNG per readable photo and nothing else; returns name -> mtime_ns."""
    expected = {hashlib.md5(thumbnail_uri(p).encode()).hexdigest() + ".png": p for p in readable}
    found = set(os.listdir(tier)) if os.path.isdir(tier) else set()
    check(found == set(expected),
          "%s: %d files in %s, %d expected (%d missing, %d extra: %s)"
          % (what, len(found), tier, len(expected), len(set(expected) - found),
             len(found - set(expected)), sorted(found - set(expected))[:5]))
    wrong = []
    for name, photo in expected.items():
        if name not in found:
            continue
        texts = png_texts(os.path.join(tier, name)) or {}
        if texts.get("Thumb::URI") != thumbnail_uri(photo) or \
                texts.get("Thumb::MTime") != str(int(os.stat(photo).st_mtime)):
            wrong.append((photo, texts.get("Thumb::URI"), texts.get("Thumb::MTime")))
    check(not wrong, "%s: %d thumbnails with a wrong Thumb::URI or Thumb::MTime, e.g. %s"
          % (what, len(wrong), wrong[:2]))
    return {n: os.stat(os.path.join(tier, n)).st_mtime_ns for n in found}


def check_report(path, readable, bad, made, what):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    check(report["photos"] == PHOTOS, "%s: photos %d" % (what, report["photos"]))
    check(report["made"] + report["cached"] == len(readable),
          "%s: made %d + cached %d, %d readable photos"
          % (what, report["made"], report["cached"], len(readable)))
    if made is not None:
        check(report["made"] == made, "%s: made %d, %d expected" % (what, report["made"], made))
    failed = {f["file"]: f["reason"] for f in report["failures"]}
    check(set(failed) == set(bad), "%s: failures %s, expected %s"
          % (what, sorted(failed), sorted(bad)))
    check(all(r.strip() for r in failed.values()),
          "%s: a failure without a reason: %s" % (what, failed))
    check(not report["errors"], "%s: run errors %s" % (what, report["errors"]))
    return report


def test_cluster(tool, pixwell, work):
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    os.environ.update(env)  # the cluster's workers inherit it
    root, readable, bad, refused = make_archive(work, pixwell)
    print("archive: %d photos, %d bad (%s)" % (PHOTOS, BAD, "chmod 000" if refused else
                                                 "running as root: links to nothing"))
    tier = os.path.join(env["XDG_CACHE_HOME"], "thumbnails", "large")

    from distributed import Client, LocalCluster
    cluster = LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=50)
    client = Client(cluster)
    killed = {}

    def kill_a_busy_worker(proc):
        if killed:
            return
        made = len(os.listdir(tier)) if os.path.isdir(tier) else 0
        if made < len(readable) // 4:
            return
        busy = [w for w, keys in client.processing().items()
                if any(k.startswith("run_batch") for k in keys)]
        if not busy:
            return
        pid = client.run(os.getpid, workers=[busy[0]])[busy[0]]
        os.kill(pid, signal.SIGKILL)
        killed.update(pid=pid, thumbnails=made)

    try:
        report1 = os.path.join(work, "report1.json")
        rc, out, err = run_tool(tool, [root, "--scheduler", cluster.scheduler_address,
                                       "--batch", str(BATCH), "--report", report1],
                                env, kill_a_busy_worker)
    finally:
        client.close()
        cluster.close()
    print(out)
    check(rc == 0, "first run: exit status %s, stderr: %s" % (rc, err[-2000:]))
    check(killed and killed["thumbnails"] < len(readable),
          "first run: no worker was killed mid-run (%s)" % killed)
    print("killed worker %s after %s thumbnails" % (killed.get("pid"), killed.get("thumbnails")))
    if rc != 0:
        return
    check(wait_for_stray_pixwells(pixwell, env["XDG_CACHE_HOME"]),
          "a pixwell of the killed worker is still running")
    check_report(report1, readable, bad, None, "first run")
    check("photos: %d" % PHOTOS in out and "failed: %d" % BAD in out,
          "first run: the summary lacks its counts: %s" % out)
    before = check_thumbnails(tier, readable, "first run")

    # The second run starts its own cluster of three and finds everything current.
    report2 = os.path.join(work, "report2.json")
    rc, out, err = run_tool(tool, [root, "--local-workers", "3", "--batch", str(BATCH),
                                   "--report", report2], env)
    print(out)
    check(rc == 0, "second run: exit status %s, stderr: %s" % (rc, err[-2000:]))
    if rc != 0:
        return
    check_report(report2, readable, bad, 0, "second run")
    after = check_thumbnails(tier, readable, "second run")
    check(after == before, "second run: thumbnails were written again")


def test_names(tool, pixwell, work):
    """Entries named *.jpg that are not photos fail in the listing with a reason and never reach
    pixwell (a pipe would block it), and a loop of folder links does not trap the walk."""
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    root = os.path.join(work, "names")
    shared = os.path.join(root, "sub", ".sh_thumbnails")
    os.makedirs(shared)
    subprocess.run([pixwell, "samples", os.path.join(root, "sub"), "2"], check=True,
                   stdout=subprocess.DEVNULL)
    photo = os.path.join(root, "sub", "IMG_0001.jpg")
    shutil.copyfile(photo, os.path.join(shared, "IMG_0001.jpg"))
    shutil.copyfile(photo, os.path.join(root, "Upper Case.JPG"))
    broken = {
        os.path.join(root, "line\nbreak.jpg"): "line break",
        os.path.join(root, "pipe.jpg"): "not a regular file",
        os.path.join(root, "dangling.jpg"): "link to nothing",
    }
    for path in broken:
        if path.endswith("pipe.jpg"):
            os.mkfifo(path)
        elif path.endswith("dangling.jpg"):
            os.symlink(os.path.join(root, "nowhere.jpg"), path)
        else:
            shutil.copyfile(photo, path)
    # Names that are not UTF-8: one photo, made through its bytes, one failure, reported with
    # its bytes (a \udcXX escape in the report, os.fsdecode's form of the byte).
    latin = os.path.join(os.fsencode(root), b"caf\xe9.jpg")
    shutil.copyfile(photo, latin)
    broken[os.fsdecode(os.path.join(os.fsencode(root), b"bad\xff.jpg"))] = "no start of image"
    with open(os.path.join(os.fsencode(root), b"bad\xff.jpg"), "wb") as f:
        f.write(b"no photo")
    os.symlink(root, os.path.join(root, "sub", "loop"))
    os.symlink(photo, os.path.join(root, "linked.jpg"))
    # A carriage return inside a name is carried: only one before the line feed is dropped.
    shutil.copyfile(photo, os.path.join(root, "return\r.jpg"))
    # A folder that cannot be listed (where chmod can refuse it) is reported, not fatal.
    locked = os.path.join(root, "locked")
    os.makedirs(locked)
    refused = reading_is_refused(work)
    if refused:
        os.chmod(locked, 0)
    report = os.path.join(work, "names.json")
    rc, out, err = run_tool(tool, [root, "--local-workers", "1", "--size", "normal",
                                   "--report", report], env)
    print(out)
    if not check(rc == 0, "names: exit status %s, stderr: %s" % (rc, err[-2000:])):
        return
    with open(report, encoding="utf-8") as f:
        result = json.load(f)
    # Photos: the two samples, the upper-case name, the link to a photo, the return, the Latin-1.
    check(result["photos"] == 6 + len(broken) and result["made"] == 6,
          "names: photos %d made %d" % (result["photos"], result["made"]))
    failed = {f["file"]: f["reason"] for f in result["failures"]}
    for path, word in broken.items():
        check(word in failed.get(path, ""), "names: %r: %r" % (path, failed.get(path)))
    if refused:
        os.chmod(locked, 0o700)
        unlisted = {f["folder"]: f["reason"] for f in result["unlisted_folders"]}
        check(list(unlisted) == [locked] and unlisted[locked],
              "names: folders not listed: %s" % unlisted)
    normal = os.path.join(env["XDG_CACHE_HOME"], "thumbnails", "normal")
    check(len(os.listdir(normal)) == 6, "names: %d thumbnails" % len(os.listdir(normal)))


def test_stopped(tool, pixwell, work):
    """The batch of a worker that died is run again elsewhere; its own pixwell stops at the next
    line it cannot write, cancelling the decodes under way. A cancelled decode says nothing
    about its photo: were it recorded as a failure, the retry would skip a good photo."""
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    seed = os.path.join(work, "seed")
    subprocess.run([pixwell, "samples", seed, "4"], check=True, stdout=subprocess.DEVNULL)
    seeds = sorted(os.path.join(seed, n) for n in os.listdir(seed))
    folder = os.path.join(work, "photos")
    os.makedirs(folder)
    photos = []
    for k in range(400):
        photos.append(os.path.join(folder, "IMG_%04d.jpg" % k))
        os.link(seeds[k % len(seeds)], photos[-1])
    listing = "".join(p + "\n" for p in photos).encode()
    command = [pixwell, "thumbs", "-", "256", "256", "--cache", "--files-from", "-", "--json",
               "--jobs", "4"]
    for _ in range(3):
        proc = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        proc.stdin.write(listing)
        proc.stdin.close()
        proc.stdout.readline()
        proc.stdout.close()  # the reader is gone
        proc.wait(timeout=TIMEOUT)
    done = subprocess.run(command, env=env, input=listing, stdout=subprocess.PIPE,
                          timeout=TIMEOUT)
    lines = [json.loads(l) for l in done.stdout.decode().splitlines()]
    failed = [l for l in lines if l.get("status") == "fail"]
    check(done.returncode == 0 and len(lines) == len(photos) + 1 and not failed,
          "stopped: status %d, %d lines, failed after readers quit: %s"
          % (done.returncode, len(lines), failed[:3]))


def main(argv):
    cases = {"cluster": test_cluster, "names": test_names, "stopped": test_stopped}
    if len(argv) != 4 or argv[1] not in cases:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("skipped: Dask's distributed scheduler (python3-distributed) is not installed")
        return 77
    tool, pixwell = os.path.abspath(argv[2]), os.path.abspath(argv[3])
    work = tempfile.mkdtemp(prefix="pw-archive-")
    started = time.monotonic()
    try:
        cases[argv[1]](tool, pixwell, work)
    finally:
        for folder, _, files in os.walk(work):
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o600)
        if not os.environ.get("PW_ARCHIVE_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
    print("%s: %.1f s" % (argv[1], time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
