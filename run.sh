#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on a folder of photos.
#
# With a display, pixwell-demo opens its window and runs "Open Folder" on the folder once its
# notice box has been closed. Give the folder as the first argument; without one, a folder of
# sample photos made by the program itself is used. Without a display (neither DISPLAY nor
# WAYLAND_DISPLAY) the command-line form of the same job runs instead: it lists the folder's
# JPEG files and makes the thumbnail of each for the large view's box (674 x 291).
set -euo pipefail
cd "$(dirname "$0")"
source .ci/deps.sh
pixwell_ensure_packages

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target pixwell pixwell-demo

if [ $# -ge 1 ]; then
  folder="$1"
else
  folder="build/samples"
  if ! ls "$folder"/*.jpg >/dev/null 2>&1; then
    echo "Making sample photos in $folder ..."
    mkdir -p "$folder"
    build/pixwell samples "$folder" 40
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the main job without its window on $folder."
  exec build/pixwell thumbs "$folder" 674 291
fi
exec build/pixwell-demo --open "$folder"
