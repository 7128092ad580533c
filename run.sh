#!/usr/bin/env bash
# Installs what is missing, builds build/pixwell and starts the main job.
#
# The program's window does not exist yet: what runs is the command-line form of the main job,
# "Open Folder" without the window — list the folder's JPEG files and make the thumbnail of each
# for the large view's box (674 x 291), one line per file and a summary. Give the folder as the
# first argument; without one, a folder of sample photos made by the program itself is used.
set -euo pipefail
cd "$(dirname "$0")"
source .ci/deps.sh
pixwell_ensure_packages

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target pixwell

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
echo "Running the main job without its window (thumbnails of the JPEG files in $folder):"
exec build/pixwell thumbs "$folder" 674 291
