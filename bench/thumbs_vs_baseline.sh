#!/bin/sh
# Thumbnail job of the folder worker against its plain-libjpeg lower bound, on the same folder
# of camera-sized sample JPEGs, run alternately. Prints each run and the ratio of the medians.
#
#   bench/thumbs_vs_baseline.sh [PIXWELL] [FOLDER] [RUNS] [COUNT]
#
# PIXWELL defaults to build/pixwell, FOLDER to a fresh temporary folder (removed afterwards),
# RUNS to 7 and COUNT (sample files) to 40. The box is the view's 674 x 291.
set -eu
PIXWELL=${1:-build/pixwell}
FOLDER=${2:-}
RUNS=${3:-7}
COUNT=${4:-40}
CLEANUP=
if [ -z "$FOLDER" ]; then
  FOLDER=$(mktemp -d "${TMPDIR:-/tmp}/pwthumbs.XXXXXX")
  CLEANUP=$FOLDER
fi
trap '[ -n "$CLEANUP" ] && rm -rf -- "$CLEANUP"' EXIT INT TERM
if ! ls "$FOLDER"/*.jpg >/dev/null 2>&1; then
  "$PIXWELL" samples "$FOLDER" "$COUNT" >/dev/null
fi

seconds() { "$PIXWELL" thumbs "$FOLDER" 674 291 "$@" | sed -n 's/.* seconds=\([0-9.]*\)$/\1/p'; }

# One untimed pass each so both start with the files in the page cache.
seconds >/dev/null
seconds --baseline >/dev/null
LIB=""
BASE=""
i=0
while [ "$i" -lt "$RUNS" ]; do
  l=$(seconds)
  b=$(seconds --baseline)
  echo "run $((i + 1)): library ${l}s baseline ${b}s"
  LIB="$LIB $l"
  BASE="$BASE $b"
  i=$((i + 1))
done
median() { printf '%s\n' $1 | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
ML=$(median "$LIB")
MB=$(median "$BASE")
awk -v l="$ML" -v b="$MB" -v n="$(ls "$FOLDER"/*.jpg | wc -l)" \
  'BEGIN {printf "files=%d median library=%.3fs baseline=%.3fs ratio=%.3f\n", n, l, b, l / b}'
