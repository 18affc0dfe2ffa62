#!/usr/bin/env bash
# SSL_CERT_FILE: a file that cannot be used is reported before the terminal is touched (nothing
# on standard output, "Error: SSL_CERT_FILE=…" on standard error, status 1); a usable one is
# the only set of roots trusted, for wss and for QUIC. A plain ws:// connection does not read it.
TUI=$1
SIM=$2
source "$(dirname "$0")/lib.sh"

# A test CA and a certificate for 127.0.0.1 that it issued.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=e2e-test-ca \
  -keyout "$E2E_TMP/ca.key" -out "$E2E_TMP/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
  -keyout "$E2E_TMP/leaf.key" -out "$E2E_TMP/leaf.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$E2E_TMP/leaf.ext"
openssl x509 -req -in "$E2E_TMP/leaf.csr" -CA "$E2E_TMP/ca.pem" -CAkey "$E2E_TMP/ca.key" -CAcreateserial \
  -days 2 -extfile "$E2E_TMP/leaf.ext" -out "$E2E_TMP/leaf.pem" 2>/dev/null

start_sim "$SIM" --symbols 20 --cert "$E2E_TMP/leaf.pem" --key "$E2E_TMP/leaf.key" --quic-port 0 --log
wait_until 10 "the QUIC listening line" grep -q '^listening quic' "$E2E_TMP/sim.out"
QUIC_PORT=$(grep '^listening quic' "$E2E_TMP/sim.out" | grep -Eo '[0-9]+$')
WSS_URL="wss://127.0.0.1:$SIM_PORT/api/ws/scanner"

start_shell 120 30

# Unusable files: the program stops before raw mode and the alternate screen.
mkdir "$E2E_TMP/folder"
mkfifo "$E2E_TMP/fifo"
: >"$E2E_TMP/empty.pem"
head -c 65536 /dev/urandom >"$E2E_TMP/garbage.pem"
truncate -s 100M "$E2E_TMP/huge.pem"
declare -A reason=(
  [missing.pem]="cannot be opened: No such file or directory"
  [folder]="is a folder"
  [fifo]="is not a regular file"
  [empty.pem]="holds no certificate"
  [garbage.pem]="holds no certificate"
  [huge.pem]="is larger than 16 MiB"
)
for name in "${!reason[@]}"; do
  file=$E2E_TMP/$name
  rm -f "$E2E_TMP/out" "$E2E_TMP/err" "$E2E_TMP/status"
  type_line "SSL_CERT_FILE=$file $TUI --url $WSS_URL >$E2E_TMP/out 2>$E2E_TMP/err; echo \$? >$E2E_TMP/status"
  wait_for_file "$E2E_TMP/status" 10
  [[ $(cat "$E2E_TMP/status") == 1 ]] || fail "$name: status $(cat "$E2E_TMP/status"), not 1"
  [[ ! -s "$E2E_TMP/out" ]] || fail "$name: standard output holds: $(od -c "$E2E_TMP/out" | head -3)"
  grep -qF "Error: SSL_CERT_FILE=$file: ${reason[$name]}" "$E2E_TMP/err" ||
    fail "$name: standard error holds: $(cat "$E2E_TMP/err")"
done
[[ $(alternate_on) == 0 ]] || fail "the alternate screen stayed on"

# The test CA through the variable: wss and QUIC connect.
type_line "SSL_CERT_FILE=$E2E_TMP/ca.pem $TUI --url $WSS_URL"
wait_for_text '● Connected  │  20 symbols' 10
keys q
wait_for_value 0 5 alternate_on
type_line "SSL_CERT_FILE=$E2E_TMP/ca.pem $TUI --protocol quic --quic-url quic://127.0.0.1:$QUIC_PORT"
wait_for_text '● Connected  │  20 symbols' 10
keys q
wait_for_value 0 5 alternate_on

# Without it the built-in roots do not know the test CA: the handshake is refused.
failures_before=$(grep -c '^tls-failed' "$E2E_TMP/sim.out" || true)
type_line "$TUI --url $WSS_URL"
wait_until 10 "a refused TLS handshake" \
  bash -c "(( \$(grep -c '^tls-failed' '$E2E_TMP/sim.out' || true) > $failures_before ))"
wait_for_text '● Disconnected' 5
keys q
wait_for_value 0 5 alternate_on

# Plain ws:// verifies no server: an unusable file set for every program does not stop it.
kill "$SIM_PID"
wait "$SIM_PID" || true
rm "$E2E_TMP/sim.out"
start_sim "$SIM" --symbols 30
type_line "SSL_CERT_FILE=$E2E_TMP/garbage.pem $TUI --url ws://127.0.0.1:$SIM_PORT/api/ws/scanner"
wait_for_text '● Connected  │  30 symbols' 10
keys q
wait_for_value 0 5 alternate_on
echo "SSL_CERT_FILE: ok"
