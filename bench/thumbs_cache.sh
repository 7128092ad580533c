#!/bin/sh
# Reopening a folder whose thumbnails are cached: `pixwell thumbs DIR 256 256 --cache` on a
# folder of COUNT photos (hard links to 40 camera samples, so every name has a thumbnail of its
# own) with an empty thumbnail cache, then again with every thumbnail current. Each of RUNS
# rounds starts from an empty cache; prints both times of each round, their medians and the
# ratio (aim: the second run at most 0.10 of the first). The cache is a folder of its own
# (XDG_CACHE_HOME), never the user's.
#
#   bench/thumbs_cache.sh [BUILD] [RUNS] [COUNT]
#
# BUILD defaults to build-rel (configure with -DCMAKE_BUILD_TYPE=Release -DPIXWELL_BUILD_BENCH=ON),
# RUNS to 3, COUNT to 10000.
set -eu
BUILD=${1:-build-rel}
RUNS=${2:-3}
COUNT=${3:-10000}
PIXWELL=$BUILD/pixwell
PHOTOS=$(mktemp -d "${TMPDIR:-/tmp}/pwcache.XXXXXX")
CACHE=$(mktemp -d "${TMPDIR:-/tmp}/pwcachehome.XXXXXX")
trap 'rm -rf -- "$PHOTOS" "$CACHE"' EXIT INT TERM
"$PIXWELL" samples "$PHOTOS" "$COUNT" --link >/dev/null
export XDG_CACHE_HOME="$CACHE"

summary() { tail -1; }
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }
median() { printf '%s\n' $1 | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "files=$COUNT logical=$(nproc) load=$(cut -d' ' -f1-3 /proc/loadavg)"
COLD="" WARM=""
r=0
while [ "$r" -lt "$RUNS" ]; do
  rm -rf -- "$CACHE/thumbnails"
  first=$("$PIXWELL" thumbs "$PHOTOS" 256 256 --cache | summary)
  second=$("$PIXWELL" thumbs "$PHOTOS" 256 256 --cache | summary)
  # The second run must have found every thumbnail, or it measured decoding again.
  cached=$(printf '%s\n' "$second" | field cached)
  if [ "$cached" != "$COUNT" ]; then
    echo "second run found $cached of $COUNT thumbnails: $second" >&2
    exit 1
  fi
  c=$(printf '%s\n' "$first" | field seconds)
  w=$(printf '%s\n' "$second" | field seconds)
  echo "round $((r + 1)): first (cold cache) ${c}s, second (every thumbnail current) ${w}s"
  COLD="$COLD $c" WARM="$WARM $w"
  r=$((r + 1))
done
mc=$(median "$COLD")
mw=$(median "$WARM")
ratio=$(awk -v w="$mw" -v c="$mc" 'BEGIN {printf "%.3f", w / c}')
echo "median: first ${mc}s, second ${mw}s, second/first $ratio (aim: at most 0.10)"
awk -v r="$ratio" 'BEGIN {exit !(r <= 0.10)}'
