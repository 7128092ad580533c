#!/bin/sh
# The archive thumbnailer's overhead: `pixwell-archive ROOT --local-workers 3` against one
# `pixwell thumbs - 256 256 --cache --files-from -` over the same photos, each from an empty
# thumbnail cache (a folder of its own, never the user's), alternated for RUNS rounds. ROOT holds
# COUNT photos (hard links to the tool's 40 camera samples) in 100 folders two levels deep.
# Prints both times of each round, their medians and the ratio (aim: at most 1.10).
#
#   bench/archive_overhead.sh [BUILD] [RUNS] [COUNT]
#
# BUILD defaults to build-rel, RUNS to 3, COUNT to 20000.
set -eu
build=${1:-build-rel}
runs=${2:-3}
count=${3:-20000}
pixwell="$build/pixwell"
archive="$build/pixwell-archive"
work=$(mktemp -d /tmp/pixwell-archive-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
"$pixwell" samples "$work/samples" 40 >/dev/null
per=$((count / 100))
i=0
for a in 0 1 2 3 4 5 6 7 8 9; do
  for b in 0 1 2 3 4 5 6 7 8 9; do
    d="$work/root/a$a/b$b"
    mkdir -p "$d"
    n=0
    for f in "$work"/samples/*.jpg; do
      [ $n -lt $per ] || break
      for k in $(seq 0 $(((per + 39) / 40 - 1))); do
        [ $n -lt $per ] || break
        ln "$f" "$d/p${i}_$k.jpg"
        n=$((n + 1))
      done
      i=$((i + 1))
    done
  done
done
find "$work/root" -name '*.jpg' | sort > "$work/list"
echo "photos=$(wc -l < "$work/list") logical=$(nproc)"
seconds() { python3 -c 'import sys,time,subprocess; t=time.monotonic(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL); print("%.2f" % (time.monotonic()-t))' "$@"; }
tool="" arch=""
for r in $(seq 1 "$runs"); do
  rm -rf "$work/cache"; mkdir -p "$work/cache"
  t1=$(XDG_CACHE_HOME="$work/cache" seconds sh -c "\"$pixwell\" thumbs - 256 256 --cache --files-from - < \"$work/list\"")
  rm -rf "$work/cache"; mkdir -p "$work/cache"
  t2=$(cd "$work" && XDG_CACHE_HOME="$work/cache" seconds "$OLDPWD/$archive" "$work/root" --local-workers 3 --size large --report "$work/report.json")
  echo "round $r: pixwell thumbs ${t1}s, pixwell-archive ${t2}s"
  tool="$tool $t1" arch="$arch $t2"
done
python3 - "$tool" "$arch" <<'PY'
import statistics, sys
a = statistics.median(map(float, sys.argv[1].split()))
b = statistics.median(map(float, sys.argv[2].split()))
print(f"median: pixwell thumbs {a:.2f}s, pixwell-archive {b:.2f}s, ratio {b / a:.3f} (aim: at most 1.10)")
PY
