#!/usr/bin/env bash
# pixwell-demo under a real X server: close the notice, type a folder, click "Open Folder", wait
# for the strip, click a thumbnail, close the window; check the exit status and screenshot regions.
# Then start it with --open on a folder of 400 files and close the window while it loads.
#
# usage: xvfb_demo_test.sh PIXWELL_DEMO PIXWELL
# Exits 77 (skipped) when xvfb-run, xdotool or ImageMagick's import is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# Runs inside the X server: xvfb-run starts this script again with --inner.
inner() {
  local demo="$1" folder="$2" out="$3"
  # The demo must reach this X server, whatever platform the calling test run chose.
  unset QT_QPA_PLATFORM
  # libxkbcommon-x11 calls strndup on keymap names that are not NUL-terminated, which is legal
  # but trips the sanitizer's strict string checks in sanitizer builds.
  if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
  "$demo" >"$out/demo.log" 2>&1 &
  local pid=$!
  fail() { echo "FAIL: $*"; cat "$out/demo.log"; kill "$pid" 2>/dev/null || true; exit 1; }

  local notice
  notice="$(timeout 20 xdotool search --sync --onlyvisible --name "EXIF Image Problem Work-a-round" | head -1)" ||
    fail "the notice box did not appear"
  local win
  win="$(xdotool search --onlyvisible --name "^Threaded Thumbnail Creation$" | head -1)"
  [ -n "$win" ] || fail "the main window did not appear"
  xdotool windowfocus --sync "$notice" key Return
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "EXIF Image Problem Work-a-round" >/dev/null 2>&1 || break
    sleep 0.1
  done
  xdotool search --onlyvisible --name "EXIF Image Problem Work-a-round" >/dev/null 2>&1 &&
    fail "the notice box did not close"

  # Window-relative points: the folder box, "Open Folder", the second thumbnail.
  xdotool mousemove --window "$win" 400 19 click 1
  sleep 0.2
  xdotool windowfocus --sync "$win" type --delay 2 "$folder"
  xdotool mousemove --window "$win" 68 20 click 1

  # Regions of a screenshot: the large view and the strip; "uniform" means one flat colour.
  shot() { import -window "$win" "$out/$1.png"; }
  spread() {  # standard deviation of a region of a screenshot, in 0..1
    convert "$out/$1.png" -crop "$2" +repage -colorspace Gray -format "%[fx:standard_deviation]" info:
  }
  local ok=""
  for _ in $(seq 150); do
    sleep 0.2
    shot loaded
    if awk "BEGIN{exit !($(spread loaded 676x293+8+43) > 0.02 && $(spread loaded 690x143+0+342) > 0.02)}"; then
      ok=1
      break
    fi
  done
  [ -n "$ok" ] || fail "the strip and the large view did not fill (view $(spread loaded 676x293+8+43), strip $(spread loaded 690x143+0+342))"

  xdotool mousemove --window "$win" 170 400 click 1
  local changed=""
  for _ in $(seq 50); do
    sleep 0.2
    shot clicked
    local diff
    diff="$(compare -metric AE -crop 676x293+8+43 "$out/loaded.png" "$out/clicked.png" null: 2>&1 || true)"
    if [ "${diff%% *}" != "0" ]; then
      changed=1
      break
    fi
  done
  [ -n "$changed" ] || fail "clicking the second thumbnail did not change the large view"

  python3 "$here/x11_close_window.py" "$win"
  local status=0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then fail "the program did not end after its window was closed"; fi
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status"
  echo "PASS: notice closed, folder typed, strip filled, thumbnail clicked, window closed (status 0)"

  # Closing the window while "Open Folder" is still loading a large folder ends the program.
  "$demo" --open "$out/many" >"$out/demo2.log" 2>&1 &
  pid=$!
  notice="$(timeout 20 xdotool search --sync --onlyvisible --name "EXIF Image Problem Work-a-round" | head -1)" ||
    fail "the notice box did not appear (--open)"
  win="$(xdotool search --onlyvisible --name "^Threaded Thumbnail Creation$" | head -1)"
  xdotool windowfocus --sync "$notice" key Return
  sleep 1.5
  python3 "$here/x11_close_window.py" "$win"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then fail "the program did not end after its window was closed while loading"; fi
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$out/demo2.log"; fail "exit status $status after closing while loading"; }
  echo "PASS: closed while loading (status 0)"
}

if [ "${1:-}" = "--inner" ]; then
  shift
  inner "$@"
  exit
fi

demo="$1"
cli="$2"
for tool in xvfb-run xdotool import convert python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (the X server test needs xvfb, xdotool and imagemagick)"
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/pwxvfb-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos"
"$cli" samples "$work/photos" 4 >/dev/null
# A large folder at little cost: the samples hard-linked under 400 names.
mkdir "$work/many"
for i in $(seq 100); do
  for f in "$work/photos"/*.jpg; do ln "$f" "$work/many/$i-$(basename "$f")"; done
done

xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inner "$demo" "$work/photos" "$work"
