#!/bin/sh
# Writes M_GalaxyDust.cmat beside this script (or into the folder given): the galaxy dust's compiled material, made
# by the tool that the build makes (Engine/ISpace/Tools/GalaxyDustMaterialTool.cpp) from the galaxy pipe's own
# material code, against the engine's shader library and dust atlas in Data/Engine.
# Usage: make_M_GalaxyDust.sh <GalaxyDustMaterialTool> [output folder]
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "Usage: $0 <GalaxyDustMaterialTool> [output folder]" >&2
    exit 2
fi
here=$(dirname "$(readlink -f "$0")")
folder=${2:-$here}
exec "$1" "$folder" "$here/.."
