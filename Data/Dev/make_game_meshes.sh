#!/bin/sh
# Writes the game's meshes under "Meshes" beside this script (or under the folder given) with the mesh tool
# that the build makes (Common/Tools/GameMeshTool.cpp).
# Usage: make_game_meshes.sh <GameMeshTool> [data folder]
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "Usage: $0 <GameMeshTool> [data folder]" >&2
    exit 2
fi
folder=${2:-$(dirname "$(readlink -f "$0")")}
exec "$1" "$folder"
