#!/usr/bin/env bash
# Usage: CheckInterrupt.sh TOOL SIGNAL DIR PATTERN ARGS...
# Runs TOOL ARGS in DIR, sends it SIGNAL once it says it has opened the detector, and fails unless it
# exits 130, its output matches the extended regular expression PATTERN (the summary so far) and
# the module's log in DIR ends with its "Close()" line.
set -u
tool=$1 signal=$2 dir=$3 pattern=$4
shift 4
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1

"$tool" "$@" --log-dir . >out.txt 2>&1 &
pid=$!
fail() { echo "fpdconn $*: $1" >&2; cat out.txt >&2; kill -KILL "$pid" 2>/dev/null; exit 1; }

for _ in $(seq 600); do
  grep -q '^.*opened' out.txt && break
  kill -0 "$pid" 2>/dev/null || fail "ended before it opened the detector"
  sleep 0.1
done
grep -q 'opened' out.txt || fail "did not open the detector within 60 s"
kill -"$signal" "$pid"

for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 60 s after SIG$signal"
wait "$pid"
code=$?
[ "$code" -eq 130 ] || fail "exit code $code after SIG$signal, expected 130"
grep -Eq "$pattern" out.txt || fail "no summary matching \"$pattern\" after SIG$signal"
last=$(tail -n 1 ConnUSBfifo.log)
[[ "$last" == *"Close()" ]] || fail "the log ends with \"$last\", not Close()"
echo "exit 130 after SIG$signal; log ends with Close()"
cat out.txt
