#!/usr/bin/env bash
# One demo synchronization with the programs of a build's bin folder: starts
# the demo sync server on a free loopback port, runs the console client
# telvarcli in a fresh working folder with its menu answered from a script
# (server settings and user, synchronize, show the log, exit), prints the
# downloaded files and the rows of the table PARTS the database subscription
# brought (with telvar_show_table), and stops the server. Exits non-zero when
# the two demo files did not arrive whole, the table's rows are not the
# server's or the server refused an exchange. Used by scripts/demo and by the
# CTest test demo_sync.
#
# usage: run_demo.sh <bin folder>   (KEEP_DEMO_FOLDER=1 keeps the working folder)
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/telvar-demo.XXXXXX")
server_pid=""

stop() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -z "${KEEP_DEMO_FOLDER:-}" ]; then rm -rf "$work"; else echo "demo: working folder kept: $work"; fi
}
trap stop EXIT

"$bin/telvar_demo_server" >"$work/server.port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/server.port" ] && break
  sleep 0.1
done
port=$(head -n 1 "$work/server.port")
[ -n "$port" ] || { echo "demo: the demo server did not start" >&2; exit 1; }
echo "demo: sync server listening on 127.0.0.1:$port"

# The menu answers: (3) settings: device ID kept, server, port, user name,
# password, save password / trace / time-out kept; (1) synchronize; (4) the
# log; (5) exit.
mkdir "$work/client"
# The database adapter's data source "demo", a folder of the working folder.
export FENWAR_DATA_SOURCE=demo
export KVOE_DATA_SOURCES="demo=$work/client/database"
printf '3\n\n127.0.0.1\n%s\ndemo\ndemo\n\n\n\n1\n4\n5\n' "$port" >"$work/answers"
echo "demo: running telvarcli in $work/client"
echo
(cd "$work/client" && "$bin/telvarcli" <"$work/answers") | tee "$work/client.out"

echo
echo "demo: what the server was asked:"
sed 's/^/  /' "$work/server.log"
echo
status=0
for file in demo-readme.txt demo-catalog.txt; do
  path="$work/client/$file"
  if [ -f "$path" ]; then
    echo "demo: downloaded $file ($(wc -c <"$path") bytes):"
    head -n 4 "$path" | sed 's/^/  | /'
    [ "$(wc -l <"$path")" -gt 4 ] && echo "  | ..."
  else
    echo "demo: $file was not downloaded"
    status=1
  fi
done
# The table of the database subscription, as the device database reads it
# back (CHAR values padded to their length).
echo "demo: table PARTS in the data source demo ($work/client/database):"
"$bin/telvar_show_table" demo PARTS >"$work/parts.txt" 2>&1 || status=1
sed 's/^/  | /' "$work/parts.txt"
cat >"$work/parts.expected" <<'ROWS'
ID | NAME | COLOR | WEIGHT | STOCK
1 | hex bolt M6 | steel  | 0.12 | 420
2 | wing nut M6 | brass  | 0.05 | 310
3 | hinge 40 mm | black  | 0.35 | 75
4 | cable tie | NULL | 0.01 | 1200
ROWS
if ! cmp -s "$work/parts.txt" "$work/parts.expected"; then
  echo "demo: the rows of PARTS are not the server's" >&2
  status=1
fi
# Every exchange was answered 200: the client's Digest authorization held.
if grep -q -- '-> [^2]' "$work/server.log"; then
  echo "demo: the server refused an exchange" >&2
  status=1
fi
# The catalog came over several messages: its last line shows it is whole.
grep -q "^item 060 " "$work/client/demo-catalog.txt" 2>/dev/null || status=1
grep -q "^This file came from the demo server.$" "$work/client/demo-readme.txt" 2>/dev/null || status=1
[ $status -eq 0 ] && echo "demo: synchronization complete" || echo "demo: synchronization did not complete" >&2
exit $status
