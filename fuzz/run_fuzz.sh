#!/bin/sh
# Builds the fuzz targets with clang (address sanitizer, libFuzzer) in build-fuzz, writes a seed
# corpus of the test fixtures and runs each target for the given seconds; fails on any finding.
#   fuzz/run_fuzz.sh [JPEG_SECONDS [DETECT_SECONDS]]     (default 30 and 30)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jpeg_secs=${1:-30}
detect_secs=${2:-30}
build=$root/build-fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIXWELL_BUILD_FUZZ=ON -DPIXWELL_BUILD_TESTS=OFF -DPIXWELL_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all" >/dev/null
ninja -C "$build" fuzz_jpeg fuzz_detect fuzz_seeds

work=$(mktemp -d "${TMPDIR:-/tmp}/pw_fuzz_XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/seeds_jpeg" "$work/seeds_detect" "$work/corpus_jpeg" "$work/corpus_detect" "$work/artifacts"
"$build/fuzz/fuzz_seeds" "$work/seeds_jpeg" "$work/seeds_detect"

export QT_QPA_PLATFORM=offscreen
# Findings are kept in build-fuzz/findings for a look afterwards.
mkdir -p "$build/findings"
run() {
  target=$1 secs=$2 corpus=$3 seeds=$4
  echo "fuzzing $target for $secs s"
  "$build/fuzz/$target" -max_total_time="$secs" -max_len=65536 -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$corpus" "$seeds" \
    2>"$work/$target.log" || { tail -n 60 "$work/$target.log"; echo "$target: finding (see $build/findings)"; exit 1; }
  tail -n 12 "$work/$target.log"
}
run fuzz_jpeg "$jpeg_secs" "$work/corpus_jpeg" "$work/seeds_jpeg"
run fuzz_detect "$detect_secs" "$work/corpus_detect" "$work/seeds_detect"
echo "fuzzing: no findings"
