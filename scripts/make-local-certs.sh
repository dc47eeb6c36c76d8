#!/bin/sh
# Makes the certificates of a local game server: a CA whose certificate goes into the client's trust
# store ("<dev>/Config/Certificates/local-ca.pem"), and the server's certificate for "Orvane.Korvessa"
# and 127.0.0.1 with its key (mode 0600) in "<user>/Certificates", where the "Local" scenario reads
# them. The CA's key is thrown away once it has signed. Nothing made here is committed.
#
# Usage: scripts/make-local-certs.sh [user folder] [dev folder]
#   user folder: the game's $User folder (default: "Orvane Studios/Korvessa" in the documents folder)
#   dev folder:  the game data folder $Dev (default: Data/Dev of this checkout)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
documents=$(xdg-user-dir DOCUMENTS 2>/dev/null || true)
[ -n "$documents" ] && [ "$documents" != "$HOME" ] || documents=$HOME/Documents
user=${1:-$documents/Orvane Studios/Korvessa}
dev=${2:-$root/Data/Dev}
umask 077
mkdir -p "$user/Certificates" "$dev/Config/Certificates"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key="-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
openssl req -x509 $key -keyout "$work/ca.key" -out "$work/ca.pem" -days 825 -subj /CN=Korvessa-Local-CA 2>/dev/null
openssl req $key -keyout "$work/server.key" -out "$work/server.csr" -subj /CN=Orvane.Korvessa 2>/dev/null
printf '%s\n' "subjectAltName=DNS:Orvane.Korvessa,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
    "keyUsage=digitalSignature" "extendedKeyUsage=serverAuth" > "$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -out "$work/server.pem" -days 825 -extfile "$work/ext.cnf" 2>/dev/null
install -m 600 "$work/server.key" "$user/Certificates/server.key"
install -m 644 "$work/server.pem" "$user/Certificates/server.pem"
install -m 644 "$work/ca.pem" "$dev/Config/Certificates/local-ca.pem"
echo "Server certificate and key: $user/Certificates; trust store: $dev/Config/Certificates/local-ca.pem"
