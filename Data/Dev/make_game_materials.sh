#!/bin/sh
# Writes the game's compiled materials under "Textures" beside this script (or under the folder given) with the
# material tool that the build makes (Common/Tools/GameMaterialTool.cpp), which compiles them against the engine's
# shader library in Data/Engine.
# Usage: make_game_materials.sh <GameMaterialTool> [data folder]
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "Usage: $0 <GameMaterialTool> [data folder]" >&2
    exit 2
fi
here=$(dirname "$(readlink -f "$0")")
folder=${2:-$here}
exec "$1" "$folder" "$here/../Engine/Shaders/HLSL"
