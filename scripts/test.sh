#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Each test program runs as at most JOBS shards (cmake/OrvaneTestEntries.cmake). Benchmarks are not
# run by the tests, so they are built only when BENCHMARKS=ON; a plain configure builds them.
# Test code goes without line tables unless TEST_DEBUG_INFO=line: a failure names its test and line
# anyway, and stack walks still name every function and the libraries' files and lines.
CMAKE_ARGS="${CMAKE_ARGS:-} -DORVANE_TEST_SHARDS=${JOBS:-$(nproc)} -DORVANE_BUILD_BENCHMARKS=${BENCHMARKS:-OFF}"
CMAKE_ARGS="$CMAKE_ARGS -DORVANE_TEST_DEBUG_INFO=${TEST_DEBUG_INFO:-none}"
# The libraries build at -O1 (OPTIMIZE=2 for the build type's -O2): optimising is most of their compile
# time, and the tests take about as long either way (README, "Build time").
CMAKE_ARGS="$CMAKE_ARGS -DORVANE_OPTIMIZE=${OPTIMIZE:-1}"
# Modules the tests spend almost no time in (COLD in their CMakeLists.txt) build unoptimised: half their
# compile time; an empty COLD_OPTIMIZE= builds them as the others.
CMAKE_ARGS="$CMAKE_ARGS -DORVANE_OPTIMIZE_COLD=${COLD_OPTIMIZE-0}"
# They also go without line tables (COLD_DEBUG_INFO=line keeps them): about an eighth of their compile time, and a
# stack walk still names their functions; the kernel's cold files keep theirs for its stack walk tests.
CMAKE_ARGS="$CMAKE_ARGS -DORVANE_COLD_DEBUG_INFO=${COLD_DEBUG_INFO:-none}"
source "$ROOT/scripts/setup.sh"

# Mesa writes its shader cache under $HOME unless told otherwise. The Direct3D stand-in keeps its
# shader compilations and translations where every test process finds them.
export MESA_SHADER_CACHE_DIR="$BUILD_DIR/mesa-cache"
export ORVANE_SHADER_CACHE_DIR="$BUILD_DIR/shader-cache"

test_start=$(date +%s)
status=0
# Half again as many whole-core entries as cores: shards waiting on their X servers, child processes
# and timers would otherwise leave a core idle (about an eighth of the phase on 2 cores). Entries that
# mostly wait count as the share of a core they use (OrvaneTestEntries.cmake), so several of them
# take one entry's place.
# ctest reads a relative resource file path from the test folder, not from here.
resources="$(cd "$BUILD_DIR" && pwd)/test-resources.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}]}]}\n' \
    "$((100 * (JOBS + (JOBS + 1) / 2)))" > "$resources"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$((3 * JOBS))" --resource-spec-file "$resources" \
    --timeout 1500 || status=$?
test_end=$(date +%s)
echo "Tests took $((test_end - test_start)) s"
exit $status
