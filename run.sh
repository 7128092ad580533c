#!/usr/bin/env bash
# Installs what is missing, builds build/pixwell and starts the main job.
#
# The program's window does not exist yet: what runs is the command-line form of the main job,
# "Open Folder" without the window — list the folder's JPEG files and make the thumbnails of
# the strip (690 x 143). Give the folder as the first argument (default: ~/Pictures, else the
# current folder).
set -euo pipefail
cd "$(dirname "$0")"
source .ci/deps.sh
pixwell_ensure_packages

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target pixwell

folder="${1:-$HOME/Pictures}"
[ -d "$folder" ] || folder="$PWD"
echo "Running the main job without its window (thumbnails of the JPEG files in $folder):"
exec build/pixwell thumbs "$folder" 690 143
