#!/usr/bin/env python3
"""The demo's "Open Folder" under a real X server, against `pixwell thumbs` on the same folder.

usage: bench/window_xvfb.py --demo build-rel/pixwell-demo --tool build-rel/pixwell
           [--photos N] [--cpus LIST] [--ping-ms MS] [--runs R] [--folder DIR]
           [--timeout S] [--trace FILE]

  --photos N   photos in the folder (default 10000): hard links to the tool's 40 camera-sized
               sample JPEGs (`pixwell samples DIR N --link`), made once and reused
  --folder DIR the folder (default /tmp/pixwell-xbench-N)
  --cpus LIST  run both programs under `taskset -c LIST` (this script and Xvfb stay unpinned)
  --ping-ms MS how often the window is pinged (default 20)
  --runs R     window and tool runs, alternated (default 1); every run is reported
  --timeout S  the longest a load may take (default 1200)
  --trace FILE each run's CPU samples and pings, in seconds after t0, as JSON
  Build a Release tree first (-DCMAKE_BUILD_TYPE=Release). Needs Xvfb, xdotool and libX11.

What a window run does: starts its own Xvfb, runs `pixwell-demo --open DIR` there, waits for the
notice box and the main window, and closes the notice with Return, which starts "Open Folder";
t0 is the moment xdotool has sent the key and ended (key_s says how long it ran). Nothing inside
the program is hooked; from outside:

- Ping: a separate process with its own X connection sends the main window a _NET_WM_PING client
  message every MS and reads the answer, which Qt sends back to the root window from its
  user-interface thread's event loop. The delay (receive - send) is how long the window was deaf
  to input at that moment.
- End of the load: the threads' CPU time (/proc/PID/task/*/schedstat) is sampled every 10 ms.
  decode end = the last sample at which the pool's threads ("pw-pool") used CPU; window end = the
  last sample after which the user-interface thread (tid = pid) stayed idle (under 1 ms of CPU a
  sample) for 300 ms. The end handler's full-size load of the first photo runs on the
  user-interface thread after the decode end, so "load" pings (sent in [t0, decode end]) leave
  it out, as well as the pings it held up (sent before the decode end, answered after the user-
  interface thread began its last busy stretch); "whole" pings (sent in [t0, window end]) keep
  it; "idle" pings are those sent after
  the window went idle.
- Run-queue wait: the share of the load the user-interface thread was runnable but waiting for a
  processor (schedstat), which tells a crowded machine from a busy event loop; the same for Qt's
  other threads (the X connection reader that wakes the user-interface thread among them).
- Busy machine: "others" is the CPU the rest of the machine used meanwhile (from
  /proc/stat, Xvfb and this script included), in cores; figures taken beside others' work lie.
- Peak resident: VmHWM before the window is closed with WM_DELETE_WINDOW; the program must then
  exit with status 0.

The tool run: `pixwell thumbs DIR W H > /dev/null` with the window worker's fit box (the large
view's client size, 674 x 291 for the window's 690 x 504 at device pixel ratio 1), under the same
taskset, timed from outside. The ratios are window end / tool and decode end / tool. The output is
a table and one JSON line (the medians of the runs; ping figures over the pings of all runs).
"""
import argparse
import contextlib
import ctypes
import ctypes.util
import json
import multiprocessing
import os
import resource
import select
import shutil
import statistics
import subprocess
import sys
import time

SAMPLE_S = 0.010
IDLE_S = 0.300            # the user-interface thread counts as idle after this long without work
BUSY_NS = 1_000_000       # less CPU than this per sample is answering pings, not work
IDLE_PINGS_S = 1.0        # pinging goes on this long after the window went idle
NOTICE = "EXIF Image Problem Work-a-round"
MAIN = "^Threaded Thumbnail Creation$"
# The window's client size and its large view's client size (its bounds less the 1-pixel border).
FORM_SIZE = (690, 504)
VIEW_CLIENT = (674, 291)

# ---------------------------------------------------------------------------------------------
# libX11 through ctypes

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


# The client message layout is the one the end-to-end test's window closer uses.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "app"))
from x11_close_window import XEvent  # noqa: E402


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def load_x11():
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    sigs = {
        "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [ctypes.c_void_p]),
        "XDefaultRootWindow": (ctypes.c_ulong, [ctypes.c_void_p]),
        "XInternAtom": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
        "XSelectInput": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]),
        "XSendEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_long, ctypes.POINTER(XEvent)]),
        "XFlush": (ctypes.c_int, [ctypes.c_void_p]),
        "XPending": (ctypes.c_int, [ctypes.c_void_p]),
        "XNextEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(XEvent)]),
        "XConnectionNumber": (ctypes.c_int, [ctypes.c_void_p]),
        "XSetErrorHandler": (ctypes.c_void_p, [ERROR_HANDLER]),
    }
    for name, (res, args) in sigs.items():
        f = getattr(x11, name)
        f.restype = res
        f.argtypes = args
    return x11


class X11:
    """One connection, used by one thread only."""

    def __init__(self, display):
        self.lib = load_x11()
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise OSError(f"cannot open display {display}")
        self.root = self.lib.XDefaultRootWindow(self.dpy)
        self.wm_protocols = self.atom("WM_PROTOCOLS")

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name.encode(), 0)

    def send_protocol(self, window, protocol_atom, timestamp):
        """A WM_PROTOCOLS client message to the window's owner, as a window manager sends it."""
        ev = XEvent()
        ev.xclient.type = CLIENT_MESSAGE
        ev.xclient.window = window
        ev.xclient.message_type = self.wm_protocols
        ev.xclient.format = 32
        ev.xclient.data[0] = protocol_atom
        ev.xclient.data[1] = timestamp
        ev.xclient.data[2] = window
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        self.lib.XFlush(self.dpy)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)


def close_window(display, window):
    x = X11(display)
    x.send_protocol(window, x.atom("WM_DELETE_WINDOW"), 0)
    x.close()


# ---------------------------------------------------------------------------------------------
# The pinger: its own process, so that this script's sampling never delays reading an answer.

def pinger(display, window, interval, conn):
    x = X11(display)
    # A window that vanishes must not end the process through Xlib's default handler.
    keep = ERROR_HANDLER(lambda d, e: 0)
    x.lib.XSetErrorHandler(keep)
    ping = x.atom("_NET_WM_PING")
    # Qt answers on the root window with SubstructureNotify|SubstructureRedirect.
    x.lib.XSelectInput(x.dpy, x.root, SUBSTRUCTURE_NOTIFY_MASK | STRUCTURE_NOTIFY_MASK)
    fd = x.lib.XConnectionNumber(x.dpy)
    sent, answered = {}, {}
    ev = XEvent()
    seq = 0
    next_send = time.monotonic()
    stop_at = None
    told = False
    while True:
        now = time.monotonic()
        if stop_at is None and now >= next_send:
            seq += 1
            sent[seq] = time.monotonic()
            x.send_protocol(window, ping, seq)
            next_send += interval
            if next_send < now:
                next_send = now + interval
        while x.lib.XPending(x.dpy):
            x.lib.XNextEvent(x.dpy, ctypes.byref(ev))
            t = time.monotonic()
            c = ev.xclient
            if (c.type == CLIENT_MESSAGE and c.message_type == x.wm_protocols
                    and c.data[0] == ping and c.data[2] == window and c.data[1] in sent):
                answered.setdefault(c.data[1], t)
        if answered and not told:
            conn.send("answered")
            told = True
        if stop_at is None and conn.poll():
            conn.recv()
            stop_at = time.monotonic() + 0.5  # a grace for the answers still on their way
        if stop_at is not None and (len(answered) == len(sent) or time.monotonic() >= stop_at):
            break
        wait = (stop_at if stop_at is not None else next_send) - time.monotonic()
        select.select([fd, conn], [], [], max(0.0, wait))
    conn.send([(s, t, answered.get(s)) for s, t in sorted(sent.items())])
    x.close()


# ---------------------------------------------------------------------------------------------
# Measuring the program from outside

def thread_cpu(pid):
    """{tid: (comm, cpu ns, ns spent runnable but waiting for a processor)} of the threads."""
    out = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/schedstat") as f:
                ns, wait = (int(v) for v in f.read().split()[:2])
            with open(f"{base}/{tid}/comm") as f:
                comm = f.read().strip()
        except (OSError, ValueError, IndexError):
            continue  # the thread ended between the listing and the read
        out[int(tid)] = (comm, ns, wait)
    return out


def machine_busy_s():
    """CPU seconds the whole machine has spent busy since boot (all processors)."""
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    idle = v[3] + (v[4] if len(v) > 4 else 0)  # idle and iowait
    return (sum(v[:8]) - idle) / os.sysconf("SC_CLK_TCK")


def vm_hwm_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def percentile(values, p):
    if not values:
        return None
    v = sorted(values)
    return v[min(len(v) - 1, max(0, int(-(-p * len(v) // 100)) - 1))]  # nearest rank


def end_handler_start(samples, t0, decode_end, window_end):
    """When the user-interface thread's last busy stretch (the end handler's full-size load of
    the first photo) began: the start of the run of samples, reaching the window end, in which it
    worked at least half the time, but not before the decode end's sample."""
    start = window_end
    for t, ui_ns, _, _, _ in reversed(samples):
        if t0 + t > window_end:
            continue
        if ui_ns < SAMPLE_S * 1e9 / 2:
            break
        start = t0 + t - SAMPLE_S
    return max(start, decode_end - SAMPLE_S)


def ping_groups(pings, t0, decode_end, handler_start, window_end):
    """The (sent, answered) pairs of the load, of the whole run and of the idle window after.
    The load's leaves out the pings the end handler held up (answered after it began)."""
    pairs = [(s, a) for _, s, a in pings]
    return {
        "load": [(s, a) for s, a in pairs
                 if t0 <= s <= decode_end and (a is None or a <= handler_start)],
        "held": [(s, a) for s, a in pairs
                 if t0 <= s <= decode_end and a is not None and a > handler_start],
        "whole": [(s, a) for s, a in pairs if t0 <= s <= window_end],
        "idle": [(s, a) for s, a in pairs if s >= window_end + IDLE_S],
    }


def ping_figures(pairs):
    delays = [(a - s) * 1000.0 for s, a in pairs if a is not None]
    return {"sent": len(pairs), "answered": len(delays),
            "p50_ms": percentile(delays, 50), "p99_ms": percentile(delays, 99),
            "max_ms": max(delays) if delays else None}


def xdotool(env, *args, timeout=30):
    r = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                       timeout=timeout)
    return r.stdout.split()


def wait_window(env, name, timeout, program):
    """The first visible window so named, or None after timeout seconds; fails at once when the
    program has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if program.poll() is not None:
            raise Fail(f"the program ended (status {program.returncode}) before its window showed")
        ids = xdotool(env, "search", "--onlyvisible", "--name", name)
        if ids:
            return int(ids[0])
        time.sleep(0.05)
    return None


def window_size(env, window):
    out = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True,
                         text=True).stdout if shutil.which("xwininfo") else ""
    size = {}
    for line in out.splitlines():
        k, _, v = line.strip().partition(":")
        if k in ("Width", "Height"):
            size[k] = int(v)
    if len(size) == 2:
        return size["Width"], size["Height"]
    g = dict(l.split("=", 1) for l in xdotool(env, "getwindowgeometry", "--shell", str(window)))
    return int(g["WIDTH"]), int(g["HEIGHT"])


class Fail(Exception):
    pass


def window_run(args, display, folder, pin):
    env = dict(os.environ, DISPLAY=display)
    for k in ("QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
        env.pop(k, None)
    log = open(os.path.join(args.workdir, "demo.log"), "w")
    demo = subprocess.Popen(pin + [args.demo, "--open", folder], env=env, stdout=log,
                            stderr=subprocess.STDOUT)
    pid = demo.pid
    ping_proc = None
    try:
        notice = wait_window(env, NOTICE, 30, demo)
        if notice is None:
            raise Fail("the notice box did not appear")
        main = wait_window(env, MAIN, 10, demo)
        if main is None:
            raise Fail("the main window did not appear")
        size = window_size(env, main)

        ctx = multiprocessing.get_context("fork")
        here, there = ctx.Pipe()
        ping_proc = ctx.Process(target=pinger, args=(display, main, args.ping_ms / 1000.0, there))
        ping_proc.start()
        if not here.poll(5.0):
            raise Fail("the window does not answer _NET_WM_PING (no answer within 5 s)")
        here.recv()

        xdotool(env, "windowfocus", "--sync", str(notice))
        # The key goes out while xdotool runs: t0 is taken when it has ended, at most key_s late.
        before_key = time.monotonic()
        xdotool(env, "key", "--delay", "0", "Return")
        t0 = time.monotonic()
        busy0 = machine_busy_s()

        # Sample the threads' CPU until the window has been idle for IDLE_S after the decoders.
        last = thread_cpu(pid)
        start_cpu = sum(v[1] for v in last.values())
        pool_tids = set()
        decode_end = main_end = None
        first_pool = None
        deadline = t0 + args.timeout
        next_t = t0
        end_cpu = start_cpu
        # (seconds after t0, user-interface thread's CPU ns and run-queue wait ns, pool CPU ns,
        # run-queue wait ns of the other threads)
        samples = []
        while True:
            next_t += SAMPLE_S
            time.sleep(max(0.0, next_t - time.monotonic()))
            now = time.monotonic()
            if demo.poll() is not None:
                raise Fail(f"the program ended during the load (status {demo.returncode})")
            cur = thread_cpu(pid)
            main_ns = pool_ns = main_wait = rest_wait = 0
            for tid, (comm, ns, wait) in cur.items():
                prev = last.get(tid)
                d = ns - (prev[1] if prev else 0)  # a thread started since: all its time
                if tid == pid:
                    main_ns = d
                    main_wait = wait - (prev[2] if prev else 0)
                elif comm == "pw-pool":
                    pool_tids.add(tid)
                    pool_ns += d
                else:  # Qt's own threads, among them the one that reads the X connection
                    rest_wait += wait - (prev[2] if prev else 0)
            last = cur
            samples.append((round(now - t0, 4), main_ns, main_wait, pool_ns, rest_wait))
            if pool_ns > 0:
                decode_end = now
                if first_pool is None:
                    first_pool = now
            if main_ns >= BUSY_NS:
                main_end = now
                end_cpu = sum(v[1] for v in cur.values())
            if first_pool is None:
                if now - t0 > 30:
                    raise Fail("the load did not start within 30 s of closing the notice")
            elif now - max(decode_end, main_end or decode_end) >= IDLE_S:
                others = (machine_busy_s() - busy0
                          - (sum(v[1] for v in cur.values()) - start_cpu) / 1e9) / (now - t0)
                break
            if now > deadline:
                raise Fail(f"the load did not end within {args.timeout} s")
        window_end = max(decode_end, main_end or decode_end)
        peak = vm_hwm_mb(pid)
        time.sleep(max(0.0, window_end + IDLE_S + IDLE_PINGS_S - time.monotonic()))
        here.send("stop")
        pings = here.recv()
        ping_proc.join(5)
        ping_proc = None

        close_window(display, main)
        try:
            status = demo.wait(30)
        except subprocess.TimeoutExpired:
            raise Fail("the program did not end within 30 s of its window being closed")
        if status != 0:
            raise Fail(f"the program exited with status {status} after its window was closed")
        whole_s = window_end - t0
        # The user-interface thread's share of the load spent runnable but off the processors.
        load = [x for x in samples if x[0] <= decode_end - t0]
        ui_wait = sum(x[2] for x in load) / 1e9 / (decode_end - t0)
        # Qt's X connection reader wakes the user-interface thread: starved, it delays the answer
        # with the user-interface thread asleep.
        rest_wait = sum(x[4] for x in load) / 1e9 / (decode_end - t0)
        handler_start = end_handler_start(samples, t0, decode_end, window_end)
        groups = ping_groups(pings, t0, decode_end, handler_start, window_end)
        return {
            "window_s": whole_s,
            "decode_s": decode_end - t0,
            "first_decode_s": first_pool - t0,
            "key_s": t0 - before_key,
            "window_cores": (end_cpu - start_cpu) / 1e9 / whole_s,
            "others_cores": others,
            "ui_runqueue_wait": ui_wait,
            "qt_threads_runqueue_wait": rest_wait,
            "pool_threads": len(pool_tids),
            "window_size": f"{size[0]}x{size[1]}",
            "peak_rss_mb": peak,
            "ping_load": ping_figures(groups["load"]),
            "ping_whole": ping_figures(groups["whole"]),
            "ping_idle": ping_figures(groups["idle"]),
            "pings_held_by_end_handler": len(groups["held"]),
            "end_handler_s": window_end - handler_start,
            "groups": groups,
            "pings": pings,
            "samples": samples,
            "t0": t0,
            "decode_end": decode_end,
            "window_end": window_end,
        }
    finally:
        if ping_proc is not None:
            ping_proc.kill()
        if demo.poll() is None:
            demo.kill()
            demo.wait()
        log.close()


def tool_run(args, folder, box, pin):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    busy0 = machine_busy_s()
    t = time.monotonic()
    r = subprocess.run(pin + [args.tool, "thumbs", folder, str(box[0]), str(box[1])],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    busy = machine_busy_s() - busy0
    if r.returncode != 0:
        raise Fail(f"pixwell thumbs failed (status {r.returncode}): {r.stderr.strip()}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return {"tool_s": seconds, "tool_cores": cpu / seconds,
            "tool_others_cores": (busy - cpu) / seconds}


# ---------------------------------------------------------------------------------------------

def start_xvfb():
    """Xvfb on a display number it picks itself; returns (process, ":N") once it takes clients."""
    rfd, wfd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(wfd,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(wfd)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([rfd], [], [], 10)
        chunk = os.read(rfd, 16) if ready else b""
        if not chunk:
            proc.kill()
            raise Fail("Xvfb did not start")
        number += chunk
    os.close(rfd)
    display = ":" + number.decode().strip()
    lib = load_x11()
    for _ in range(100):
        dpy = lib.XOpenDisplay(display.encode())
        if dpy:
            lib.XCloseDisplay(dpy)
            return proc, display
        time.sleep(0.05)
    proc.kill()
    raise Fail(f"Xvfb on {display} does not take connections")



@contextlib.contextmanager
def display_env(env, offscreen):
    """Points env at a fresh Xvfb (at Qt's offscreen platform with offscreen) for the block's
    runs, and ends that Xvfb afterwards."""
    if offscreen:
        env["QT_QPA_PLATFORM"] = "offscreen"
        yield env
        return
    xvfb, number = start_xvfb()
    env["DISPLAY"] = number
    env["QT_QPA_PLATFORM"] = "xcb"
    env.pop("WAYLAND_DISPLAY", None)
    try:
        yield env
    finally:
        xvfb.kill()
        xvfb.wait()

def make_folder(args):
    folder = args.folder or os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                         f"pixwell-xbench-{args.photos}")
    count = lambda: sum(1 for n in os.listdir(folder) if n.lower().endswith(".jpg"))
    if os.path.isdir(folder) and count() == args.photos:
        return folder
    if os.path.isdir(folder) and count() != 0:
        raise Fail(f"{folder} holds {count()} photos, not {args.photos}: remove it or pick another")
    os.makedirs(folder, exist_ok=True)
    subprocess.run([args.tool, "samples", folder, str(args.photos), "--link"], check=True,
                   stdout=subprocess.DEVNULL)
    if count() != args.photos:
        raise Fail(f"pixwell samples made {count()} photos in {folder}, not {args.photos}")
    return folder


def fmt(v, spec=".1f"):
    return "-" if v is None else format(v, spec)


def ping_cell(p):
    return (f"{fmt(p['p50_ms'])} / {fmt(p['p99_ms'])} / {fmt(p['max_ms'])}"
            f"  ({p['answered']}/{p['sent']})")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--demo", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--photos", type=int, default=10000)
    ap.add_argument("--cpus", default="")
    ap.add_argument("--ping-ms", type=float, default=20.0)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--folder", default="")
    ap.add_argument("--timeout", type=float, default=1200.0, help="seconds a load may take")
    ap.add_argument("--trace", default="",
                    help="write each run's CPU samples and pings (seconds after t0) to this file")
    args = ap.parse_args()
    for prog in ("Xvfb", "xdotool"):
        if not shutil.which(prog):
            sys.exit(f"window_xvfb.py: {prog} is not installed")
    if args.cpus and not shutil.which("taskset"):
        sys.exit("window_xvfb.py: taskset is not installed")
    if args.photos < 1 or args.runs < 1 or args.ping_ms <= 0:
        sys.exit("window_xvfb.py: --photos, --runs and --ping-ms must be positive")
    args.demo = os.path.abspath(args.demo)
    args.tool = os.path.abspath(args.tool)
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    cpus = args.cpus or f"all ({os.cpu_count()})"
    # Others' work on the machine shows in the figures: say how busy it was.
    loadavg = os.getloadavg()[0]

    xvfb = None
    args.workdir = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"pixwell-xbench-log-{os.getpid()}")
    os.makedirs(args.workdir, exist_ok=True)
    try:
        folder = make_folder(args)
        xvfb, display = start_xvfb()
        runs = []
        for i in range(args.runs):
            w = window_run(args, display, folder, pin)
            # The window worker fits thumbnails into the large view's client area, which follows
            # the window's size (the view is anchored on all four sides).
            box = (VIEW_CLIENT[0] + int(w["window_size"].split("x")[0]) - FORM_SIZE[0],
                   VIEW_CLIENT[1] + int(w["window_size"].split("x")[1]) - FORM_SIZE[1])
            w.update(tool_run(args, folder, box, pin))
            w["box"] = f"{box[0]}x{box[1]}"
            w["ratio"] = w["window_s"] / w["tool_s"]
            w["decode_ratio"] = w["decode_s"] / w["tool_s"]
            runs.append(w)
            print(f"run {i + 1}: window {w['window_s']:.3f} s (decode end {w['decode_s']:.3f} s, "
                  f"{w['window_cores']:.1f} cores, others {w['others_cores']:.1f}), tool "
                  f"{w['tool_s']:.3f} s ({w['tool_cores']:.1f} cores, others "
                  f"{w['tool_others_cores']:.1f}), ratio {w['ratio']:.3f} "
                  f"(decode {w['decode_ratio']:.3f}), ping load p99 "
                  f"{fmt(w['ping_load']['p99_ms'])} max {fmt(w['ping_load']['max_ms'])} ms, "
                  f"peak {w['peak_rss_mb']:.0f} MB", flush=True)
    except Fail as e:
        sys.exit(f"window_xvfb.py: {e} (program output in {args.workdir}/demo.log)")
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()

    med = lambda k: statistics.median(r[k] for r in runs)
    all_pings = lambda key: ping_figures([p for r in runs for p in r["groups"][key]])
    load, whole, idle = all_pings("load"), all_pings("whole"), all_pings("idle")
    print()
    print(f"{args.photos} photos, cpus {cpus}, {runs[0]['pool_threads']} pool threads, "
          f"window {runs[0]['window_size']}, box {runs[0]['box']}, ping every {args.ping_ms:g} ms, "
          f"{args.runs} run(s), load average {loadavg:.2f} before; medians:")
    rows = [
        ("window end (s)", f"{med('window_s'):.3f}"),
        ("decode end (s)", f"{med('decode_s'):.3f}"),
        ("pixwell thumbs (s)", f"{med('tool_s'):.3f}"),
        ("window / tool", f"{med('ratio'):.3f}"),
        ("decode end / tool", f"{med('decode_ratio'):.3f}"),
        ("cores used: window / tool", f"{med('window_cores'):.1f} / {med('tool_cores'):.1f}"),
        ("cores used by the rest of the machine meanwhile",
         f"{med('others_cores'):.1f} / {med('tool_others_cores'):.1f}"),
        ("ping p50/p99/max ms, during the load", ping_cell(load)
         + f", {sum(r['pings_held_by_end_handler'] for r in runs)} held by the end handler left out"),
        ("ping p50/p99/max ms, whole run", ping_cell(whole)),
        ("ping p50/p99/max ms, idle after", ping_cell(idle)),
        ("user-interface thread waiting for a processor",
         f"{100 * med('ui_runqueue_wait'):.1f} % of the load"),
        ("Qt's other threads waiting for a processor",
         f"{100 * med('qt_threads_runqueue_wait'):.1f} % of the load"),
        ("end handler: full-size load of the first photo (s)", f"{med('end_handler_s'):.3f}"),
        ("peak resident (MB)", f"{med('peak_rss_mb'):.0f}"),
    ]
    width = max(len(k) for k, _ in rows)
    for k, v in rows:
        print(f"  {k:<{width}}  {v}")
    r3 = lambda v: None if v is None else round(v, 3)
    pj = lambda p: {k: r3(v) for k, v in p.items()}
    summary = {
        "photos": args.photos, "cpus": args.cpus or "all", "cores": os.cpu_count(),
        "pool_threads": runs[0]["pool_threads"], "box": runs[0]["box"], "ping_ms": args.ping_ms,
        "runs": args.runs, "loadavg": round(loadavg, 2), "window_s": r3(med("window_s")), "decode_s": r3(med("decode_s")),
        "tool_s": r3(med("tool_s")), "ratio": r3(med("ratio")),
        "decode_ratio": r3(med("decode_ratio")),
        "window_cores": r3(med("window_cores")), "tool_cores": r3(med("tool_cores")),
        "others_cores": r3(med("others_cores")),
        "ui_runqueue_wait": r3(med("ui_runqueue_wait")),
        "qt_threads_runqueue_wait": r3(med("qt_threads_runqueue_wait")),
        "tool_others_cores": r3(med("tool_others_cores")),
        "ping_load": pj(load),
        "pings_held_by_end_handler": sum(r["pings_held_by_end_handler"] for r in runs), "ping_whole": pj(whole), "ping_idle": pj(idle),
        "end_handler_s": r3(med("end_handler_s")), "peak_rss_mb": r3(med("peak_rss_mb")),
        "each": [{k: (pj(v) if isinstance(v, dict) else r3(v) if isinstance(v, float) else v)
                  for k, v in r.items()
                  if k not in ("pings", "groups", "samples", "t0", "decode_end", "window_end")}
                 for r in runs],
    }
    print(json.dumps(summary))
    if args.trace:
        with open(args.trace, "w") as f:
            json.dump([{"decode_end": r["decode_end"] - r["t0"], "window_end": r["window_end"] - r["t0"],
                        "samples": r["samples"],
                        "pings": [(round(s - r["t0"], 4), None if a is None else round(a - s, 5))
                                  for _, s, a in r["pings"]]} for r in runs], f)
    shutil.rmtree(args.workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
