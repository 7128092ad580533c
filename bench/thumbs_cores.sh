#!/bin/sh
# `pixwell thumbs --jobs N` against the machine's own N-core limit (bench_cores: N plain-libjpeg
# threads at the same reduced scale, each taking the next file from a shared counter), for
# N = 2, 4, 8 and the logical processor count, run alternately; medians of RUNS runs and their
# ratio (aim: at most 1.1). Three folders: the even one (COUNT camera samples of 2 to 12
# megapixels); an uneven one of hard links, mostly to the smallest sample with the largest
# ones gathered at the end of the list, where a decoder that keeps list order leaves a tail; and
# a mixed one, the same links with every eighth one to the largest sample, where results that
# leave in list order wait behind each large file and the decoders stand idle unless the
# run-ahead window is deep enough.
#
#   bench/thumbs_cores.sh [BUILD] [RUNS] [COUNT]
#
# BUILD defaults to build-rel (configure with -DCMAKE_BUILD_TYPE=Release -DPIXWELL_BUILD_BENCH=ON),
# RUNS to 5, COUNT to 64.
set -eu
BUILD=${1:-build-rel}
RUNS=${2:-5}
COUNT=${3:-64}
PIXWELL=$BUILD/pixwell
CORES=$BUILD/bench/bench_cores
[ -x "$CORES" ] || CORES=$BUILD/bench_cores
EVEN=$(mktemp -d "${TMPDIR:-/tmp}/pwcores.XXXXXX")
UNEVEN=$(mktemp -d "${TMPDIR:-/tmp}/pwcoresu.XXXXXX")
MIXED=$(mktemp -d "${TMPDIR:-/tmp}/pwcoresm.XXXXXX")
trap 'rm -rf -- "$EVEN" "$UNEVEN" "$MIXED"' EXIT INT TERM
"$PIXWELL" samples "$EVEN" "$COUNT" >/dev/null
SMALL=$(ls -S "$EVEN"/*.jpg | tail -1)
LARGE=$(ls -S "$EVEN"/*.jpg | head -1)
# 3 x COUNT names: the first 7/8 small, the rest large.
TOTAL=$((3 * COUNT))
i=1
while [ "$i" -le "$TOTAL" ]; do
  src=$SMALL
  [ "$i" -gt $((TOTAL - TOTAL / 8)) ] && src=$LARGE
  ln "$src" "$(printf '%s/IMG_%05d.jpg' "$UNEVEN" "$i")"
  src=$SMALL
  [ $((i % 8)) -eq 0 ] && src=$LARGE
  ln "$src" "$(printf '%s/IMG_%05d.jpg' "$MIXED" "$i")"
  i=$((i + 1))
done

LOGICAL=$(nproc)
JOBS="2 4 8"
[ "$LOGICAL" -ne 2 ] && [ "$LOGICAL" -ne 4 ] && [ "$LOGICAL" -ne 8 ] && JOBS="$JOBS $LOGICAL"
secs() { sed -n 's/.* seconds=\([0-9.]*\)$/\1/p'; }
median() { printf '%s\n' $1 | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

for FOLDER in "$EVEN" "$UNEVEN" "$MIXED"; do
  kind=even
  [ "$FOLDER" = "$UNEVEN" ] && kind=uneven
  [ "$FOLDER" = "$MIXED" ] && kind=mixed
  echo "$kind: files=$(ls "$FOLDER"/*.jpg | wc -l) logical=$LOGICAL load=$(cut -d' ' -f1-3 /proc/loadavg)"
  "$PIXWELL" thumbs "$FOLDER" 674 291 --jobs 2 >/dev/null
  RESULTS=$(mktemp)
  r=0
  while [ "$r" -lt "$RUNS" ]; do
    for n in $JOBS; do
      echo "lib $n $("$PIXWELL" thumbs "$FOLDER" 674 291 --jobs "$n" | secs)" >>"$RESULTS"
      echo "raw $n $("$CORES" "$FOLDER" 674 291 "$n" | secs)" >>"$RESULTS"
    done
    r=$((r + 1))
  done
  for n in $JOBS; do
    l=$(median "$(awk -v n="$n" '$1 == "lib" && $2 == n {print $3}' "$RESULTS")")
    b=$(median "$(awk -v n="$n" '$1 == "raw" && $2 == n {print $3}' "$RESULTS")")
    awk -v n="$n" -v l="$l" -v b="$b" -v k="$kind" 'BEGIN {
      printf "%s jobs=%-3d pixwell=%.3fs limit=%.3fs ratio=%.3f %s\n", k, n, l, b, l / b, (l / b <= 1.1) ? "meets" : "misses"
    }'
  done
  rm -f "$RESULTS"
done
echo "load=$(cut -d' ' -f1-3 /proc/loadavg)"
