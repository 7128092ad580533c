#!/usr/bin/env bash
# Installs the built library into a fresh prefix, then builds and runs the example program
# against it twice (through the CMake package and through pkg-config), and the Qt example
# through the CMake package.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S examples/thumbnail -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/example" -j4 >/dev/null
"$build/pixwell" samples "$work/photos" 1 >/dev/null
"$work/example/pixwell-thumbnail" "$work/photos/IMG_0001.jpg" "$work/thumb.ppm" 160 120
test "$(head -c 2 "$work/thumb.ppm")" = "P6"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++20 examples/thumbnail/main.cpp -o "$work/pc-thumbnail" $(pkg-config --cflags --libs pixwell)
"$work/pc-thumbnail" "$work/photos/IMG_0001.jpg" "$work/thumb2.ppm" >/dev/null
cmp "$work/thumb.ppm" "$work/thumb2.ppm"
# Only <pixwell/qt.h> among the installed headers includes Qt.
if grep -rlE '#include <Q' "$work/prefix/include/pixwell" | grep -v '/pixwell/qt\.h$'; then
  echo "install check: installed headers other than <pixwell/qt.h> include Qt" >&2
  exit 1
fi
# The Qt program, built from the installed package and run on the offscreen platform with a
# folder of sample photos: its strip must hold one entry per photo.
cmake -S examples/qt-browser -B "$work/qt-browser" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/qt-browser" -j4 >/dev/null
"$build/pixwell" samples "$work/qt-photos" 5 >/dev/null
browsed=$(QT_QPA_PLATFORM=offscreen timeout 120 "$work/qt-browser/pixwell-qt-browser" \
          --folder "$work/qt-photos" --expect-count 5)
echo "$browsed"
grep -qx "entries: 5" <<<"$browsed"
# On demand, and twice through a thumbnail cache of its own (the second run finds what the first
# wrote), on demand with the cache last.
for mode in --on-demand --cache --cache "--cache --on-demand"; do
  # shellcheck disable=SC2086
  browsed=$(XDG_CACHE_HOME="$work/xdg" QT_QPA_PLATFORM=offscreen timeout 120 \
            "$work/qt-browser/pixwell-qt-browser" $mode --folder "$work/qt-photos" --expect-count 5)
  grep -qx "entries: 5" <<<"$browsed" || { echo "install check: qt-browser $mode: $browsed" >&2; exit 1; }
done
test "$(find "$work/xdg/thumbnails" -name '*.png' | wc -l)" -ge 5
# --help prints the options and exits, without opening a window (so without a display too).
usage=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$work/qt-browser/pixwell-qt-browser" --help)
grep -q -- "--folder DIR" <<<"$usage"
# The same program through pkg-config (Qt wants position-independent code).
# shellcheck disable=SC2046
g++ -std=c++20 -fPIC examples/qt-browser/main.cpp -o "$work/pc-qt-browser" $(pkg-config --cflags --libs pixwell-qt)
browsed=$(QT_QPA_PLATFORM=offscreen timeout 120 "$work/pc-qt-browser" --folder "$work/qt-photos" --expect-count 5)
grep -qx "entries: 5" <<<"$browsed"
test -f "$work/prefix/share/man/man1/pixwell.1"
"$work/prefix/bin/pixwell" --version
# The archive thumbnailer is installed beside pixwell, which it runs from there.
test -x "$work/prefix/bin/pixwell-archive"
"$work/prefix/bin/pixwell-archive" --help | grep -q -- "--shared-cache"
echo "install check: the examples built against the installed package and ran"
