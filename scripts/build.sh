#!/usr/bin/env bash
# Configures (once) and builds the programs and the tests.
#   scripts/build.sh                 g++ into build/ (what the programs and the package use)
#   scripts/build.sh build-clang clang++   the same tree under clang, as the test command does
# Warnings in the project's own code are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
compiler=${2:-g++}
if [ ! -f "$dir/CMakeCache.txt" ]; then
    CXX=$compiler cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORVEL_WERROR=ON
fi
cmake --build "$dir" --parallel "$(nproc)"
