#!/bin/sh
# The folder worker's thumbnail job with 1, 2, 4, 8 and all-cores decode jobs against the
# plain-libjpeg baseline on one core, on the same folder of camera-sized sample JPEGs. Each
# figure is the median of RUNS runs (alternating job counts, after one untimed pass so the files
# are in the page cache). Aim: time(N) <= 1.15 x time(1) / N up to the physical core count.
#
#   bench/thumbs_jobs.sh [PIXWELL] [FOLDER] [RUNS] [COUNT]
#
# PIXWELL defaults to build-rel/pixwell (configure with -DCMAKE_BUILD_TYPE=Release), FOLDER to
# a fresh temporary folder (removed afterwards), RUNS to 5, COUNT to 64. The box is the view's
# 674 x 291. The load average is printed before and after: other work on the machine slows the
# runs with many jobs first.
set -eu
PIXWELL=${1:-build-rel/pixwell}
FOLDER=${2:-}
RUNS=${3:-5}
COUNT=${4:-64}
CLEANUP=
if [ -z "$FOLDER" ]; then
  FOLDER=$(mktemp -d "${TMPDIR:-/tmp}/pwjobs.XXXXXX")
  CLEANUP=$FOLDER
fi
trap '[ -n "$CLEANUP" ] && rm -rf -- "$CLEANUP"' EXIT INT TERM
if ! ls "$FOLDER"/*.jpg >/dev/null 2>&1; then
  "$PIXWELL" samples "$FOLDER" "$COUNT" >/dev/null
fi

LOGICAL=$(nproc)
PHYSICAL=$(lscpu -p=CORE,SOCKET 2>/dev/null | grep -v '^#' | sort -u | wc -l)
[ "$PHYSICAL" -gt 0 ] || PHYSICAL=$LOGICAL
JOBS="1 2 4 8"
[ "$LOGICAL" -ne 1 ] && [ "$LOGICAL" -ne 2 ] && [ "$LOGICAL" -ne 4 ] && [ "$LOGICAL" -ne 8 ] &&
  JOBS="$JOBS $LOGICAL"

seconds() { "$PIXWELL" thumbs "$FOLDER" 674 291 "$@" | sed -n 's/.* seconds=\([0-9.]*\)$/\1/p'; }
median() { printf '%s\n' $1 | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "files=$(ls "$FOLDER"/*.jpg | wc -l) logical=$LOGICAL physical=$PHYSICAL load=$(cut -d' ' -f1-3 /proc/loadavg)"
seconds --jobs 1 >/dev/null
seconds --baseline >/dev/null
RESULTS=$(mktemp)
i=0
while [ "$i" -lt "$RUNS" ]; do
  for n in $JOBS; do echo "$n $(seconds --jobs "$n")" >>"$RESULTS"; done
  echo "baseline $(taskset -c 0 "$PIXWELL" thumbs "$FOLDER" 674 291 --baseline |
    sed -n 's/.* seconds=\([0-9.]*\)$/\1/p')" >>"$RESULTS"
  i=$((i + 1))
done
BASE=$(median "$(awk '$1 == "baseline" {print $2}' "$RESULTS")")
ONE=$(median "$(awk '$1 == 1 {print $2}' "$RESULTS")")
echo "baseline (one core): ${BASE}s"
for n in $JOBS; do
  t=$(median "$(awk -v n="$n" '$1 == n {print $2}' "$RESULTS")")
  awk -v n="$n" -v t="$t" -v one="$ONE" -v base="$BASE" -v phys="$PHYSICAL" 'BEGIN {
    aim = 1.15 * one / n
    verdict = n <= phys ? (t <= aim ? "meets" : "misses") : "beyond physical cores"
    printf "jobs=%-3d %.3fs speedup=%.2f aim<=%.3fs %s; vs baseline %.2f\n", n, t, one / t, aim, verdict, t / base
  }'
done
rm -f "$RESULTS"
echo "load=$(cut -d' ' -f1-3 /proc/loadavg)"
