#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing, then configures and
# builds everything into ${BUILD_DIR:-build}. Sourced by run.sh and test.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

wanted=()
while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    wanted+=("$pkg")
done < "$ROOT/scripts/packages.txt"
# One query for the whole list: dpkg-query reads its whole database at every start, which took
# 8 s one package at a time. Unknown packages print nothing and are missing.
declare -A installed=()
while read -r want error status pkg; do
    if [[ "$want $error $status" == "install ok installed" ]]; then installed[$pkg]=1; fi
done < <(dpkg-query -W -f='${Status} ${Package}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
    if [[ -z "${installed[$pkg]:-}" ]]; then missing+=("$pkg"); fi
done

if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

JOBS="${JOBS:-$(nproc)}"
build_start=$(date +%s)
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "$JOBS"
build_end=$(date +%s)
echo "Build took $((build_end - build_start)) s"
