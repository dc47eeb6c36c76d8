#!/usr/bin/env bash
# Renders the application's frame headless at 640 x 360 and writes it as a PNG: the scene, pipeline and
# planet engine as the application sets them up, a sun-lit planet in its galaxy's star field, a particle
# and a GUI text line, through the Direct3D 11 stand-in on llvmpipe. It is the frame the application-frame
# test draws and judges; the PNG is the application's own screenshot of it.
#   scripts/screenshot.sh [output.png]    (default: docs/application-frame.png)
# Builds only the engine application's test program, in ${BUILD_DIR:-build}.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
OUTPUT="$(realpath -m "${1:-$ROOT/docs/application-frame.png}")"
mkdir -p "$(dirname "$OUTPUT")"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target IEngineTests

export MESA_SHADER_CACHE_DIR="$BUILD_DIR/mesa-cache"
export ORVANE_SHADER_CACHE_DIR="$BUILD_DIR/shader-cache"
# As ctest runs it: unoptimised, llvmpipe compiles the frame's shaders in about half the time.
export GALLIVM_PERF=nopt LP_NUM_THREADS=0
rm -f "$OUTPUT"
ORVANE_FRAME_PNG="$OUTPUT" "$BUILD_DIR/Engine/IEngine/IEngineTests" \
    --gtest_filter='ApplicationFrameTest.ThePlanetLitInItsGalaxyWithParticlesAndText' --gtest_brief=1
if [[ ! -s "$OUTPUT" ]]; then
    echo "No frame was written to $OUTPUT" >&2
    exit 1
fi
echo "Wrote $OUTPUT"
