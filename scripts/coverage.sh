#!/usr/bin/env bash
# Line and function coverage of src/ by the test suite: a g++ build with --coverage and no
# optimisation in build-coverage/, the suite run there by scripts/test.sh (its server, ODBC
# configuration and Secret Service), then a table per top folder of src/ and in total.
#   scripts/coverage.sh          QUORVEL_CTEST_ARGS as for test.sh; package_install is left
#                                out unless told otherwise (it installs system-wide)
# Not part of the test command: the build and the run take a few minutes more.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dir=build-coverage

scripts/install-packages.sh
if [ ! -f "$dir/CMakeCache.txt" ]; then
    CXX=g++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_WERROR=ON \
        -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage \
        -DCMAKE_SHARED_LINKER_FLAGS=--coverage
fi
# Counters of an earlier run would add to this one's.
find "$dir" -name '*.gcda' -delete

# A failing test still leaves its counts: the table is printed either way, and the status
# is the suite's.
status=0
QUORVEL_TEST_BUILDS="$dir:g++" QUORVEL_CTEST_ARGS=${QUORVEL_CTEST_ARGS:--E package_install} \
    scripts/test.sh || status=$?

summary=$dir/coverage-summary.json
gcovr --root "$root" --filter "$root/src/" --json-summary-pretty --output "$summary" \
    -j "$(nproc)" "$dir" >/dev/null
python3 - "$summary" <<'PY'
import json, sys
from collections import defaultdict

files = json.load(open(sys.argv[1]))["files"]
sums = defaultdict(lambda: [0, 0, 0, 0])
for f in files:
    parts = f["filename"].split("/")
    folder = "/".join(parts[:2]) if len(parts) > 2 else parts[0]
    for key in (folder, "total"):
        s = sums[key]
        s[0] += f["line_covered"]; s[1] += f["line_total"]
        s[2] += f["function_covered"]; s[3] += f["function_total"]

def percent(part, whole):
    return f"{100.0 * part / whole:5.1f} %" if whole else "    -  "

print(f"{'':24} {'lines':>22}   {'functions':>20}")
for key in sorted(k for k in sums if k != "total") + ["total"]:
    lc, lt, fc, ft = sums[key]
    print(f"{key:24} {lc:7}/{lt:<7} {percent(lc, lt)}   {fc:6}/{ft:<6} {percent(fc, ft)}")
PY
exit $status
