#!/usr/bin/env bash
# Installs what is missing, configures and builds everything in build/, runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"
source .ci/deps.sh
pixwell_ensure_packages

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure -j2
