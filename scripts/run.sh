#!/usr/bin/env bash
# Sets everything up, builds, and runs the client. Without arguments it plays locally: the client hosts the
# game server stand-in in its own process ("Local" scenario), logs in with a fresh random token, shows a window
# when there is a display and otherwise runs headless through the demo input script (which connects, spawns,
# powers the ship up, and flies and turns it). Arguments, when given, go to the client unchanged.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The shipped program keeps the build type's optimisation even where scripts/test.sh built this folder at -O1
# (and its cold modules at -O0).
CMAKE_ARGS="${CMAKE_ARGS:-} -DORVANE_OPTIMIZE=${OPTIMIZE:-} -DORVANE_OPTIMIZE_COLD=${COLD_OPTIMIZE:-}"
source "$ROOT/scripts/setup.sh"

CLIENT="$BUILD_DIR/Client/Korvessa"
# The program finds its data folder ("../Dev") from its working folder, as the installed game does.
cd "$BUILD_DIR/Client"
if (($#)); then
    exec "$CLIENT" "$@"
fi

# The user folder as the program finds it: the XDG documents folder, else ~/Documents.
documents="${XDG_DOCUMENTS_DIR:-}"
if [[ -z "$documents" ]]; then
    documents=$(xdg-user-dir DOCUMENTS 2>/dev/null || true)
    [[ -n "$documents" && "$documents" != "$HOME" ]] || documents="$HOME/Documents"
fi
user="$documents/Orvane Studios/Korvessa"
# Made again when this checkout's authority did not sign the server's certificate (another checkout made one
# of them), since the client would refuse the hosted server.
ca="$ROOT/Data/Dev/Config/Certificates/local-ca.pem"
if [[ ! -f "$user/Certificates/server.pem" || ! -f "$ca" ]] ||
   ! openssl verify -CAfile "$ca" "$user/Certificates/server.pem" >/dev/null 2>&1; then
    "$ROOT/scripts/make-local-certs.sh" "$user" "$ROOT/Data/Dev"
fi
if [[ -z "${DISPLAY:-}" ]]; then
    export ORVANE_INPUT_SCRIPT="${ORVANE_INPUT_SCRIPT:-$ROOT/scripts/demo-input.txt}"
    echo "No display: running headless with the input script $ORVANE_INPUT_SCRIPT (the demo takes a screenshot in flight)"
fi
mkdir -p "$user/Logs"
transcript="$user/Logs/server-transcript.json"
# A token for this run only; the program blanks it out of its own argument list at once.
token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
started=$(date +%s)
set +e
"$CLIENT" -server -scenario Local -transcript "$transcript" -nolauncher -host 127.0.0.1 \
    -username "${USER:-$(id -un)}" -auth 320 "$token"
code=$?
set -e
log=$(find "$user/Logs" -maxdepth 1 -name 'Korvessa_log*.txt' -newermt "@$((started - 1))" 2>/dev/null | sort | tail -n 1)
echo "Log:        ${log:-none written (see $user/Logs)}"
echo "Replay:     $user/replay.bin$([[ -f "$user/replay.bin" ]] || echo ' (none recorded)')"
echo "Transcript: $transcript"
# F12 writes screenshot<N>.png there; a run that took none may have no such folder.
shots=0
if [[ -d "$user/Screenshots" ]]; then
    shots=$(find "$user/Screenshots" -maxdepth 1 -name 'screenshot*.png' -newermt "@$((started - 1))" | wc -l)
fi
echo "Screenshots: $user/Screenshots ($shots new)"
# A run that failed says why, as its log does (a second local game cannot take the port of the first).
if ((code != 0)) && [[ -n "$log" ]]; then
    grep -oE "(Server: cannot start|Client: start-up failed|Client: the run ended).*" "$log" |
        sed 's/^/Why:        /' || true
fi
echo "Exit code:  $code"
exit "$code"
