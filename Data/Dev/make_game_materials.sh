#!/bin/sh
# Writes the game's compiled materials under "Textures" beside this script (or under the folder given) with the
# material tool that the build makes (Common/Tools/GameMaterialTool.cpp), which compiles them against the engine's
# shader library in Data/Engine, for the depth mode the folder's ClientConfig.xml selects (this script's folder's
# when the folder has none): compiled materials keep their depth comparisons, so they must match the renderer.
# Usage: make_game_materials.sh <GameMaterialTool> [data folder]
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "Usage: $0 <GameMaterialTool> [data folder]" >&2
    exit 2
fi
here=$(dirname "$(readlink -f "$0")")
folder=${2:-$here}
config="$folder/ClientConfig.xml"
[ -f "$config" ] || config="$here/ClientConfig.xml"
mode=$(/usr/bin/python3 "$here/make_game_data.py" --depth-mode "$config")
exec "$1" "$folder" "$here/../Engine/Shaders/HLSL" "$mode"
