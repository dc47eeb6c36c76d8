#!/usr/bin/env bash
# Sets everything up, builds, and runs the client with the given arguments.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"

CLIENT="$BUILD_DIR/Client/Korvessa"
if [[ ! -x "$CLIENT" ]]; then
    echo "The client program is not there yet: the engine libraries and their tests are built," >&2
    echo "but no client executable exists in this version. Run scripts/test.sh to test them." >&2
    exit 1
fi
# llvmpipe with LLVM 15's optimisation passes crashes compiling one of the frame's shaders
# (inside LLVM's instruction simplifier); unoptimised shaders draw the same pixels.
export GALLIVM_PERF="${GALLIVM_PERF:-nopt}"
exec "$CLIENT" "$@"
