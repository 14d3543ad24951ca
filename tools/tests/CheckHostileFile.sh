#!/usr/bin/env bash
# Usage: CheckHostileFile.sh CASE TOOL HANDLER DIR
# Runs `TOOL replay` on a hostile input in DIR (a file that is none, a damaged header, a handler
# library whose kit's code misbehaves) under a time limit, and fails unless the tool ends with the
# exit code and the line the case expects.
set -u
case=$1 tool=$2 handler=$3 dir=$4
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
head -c 100000 /dev/zero >raw.bin

# A capture header (CaptureFormat.h) with the rate given in hex, little-endian, and one block.
capture() {
  local rate=$1
  {
    printf 'FPDCAP\r\n\x01\x00\x00\x00\x40\x00\x00\x00'
    printf "$rate"
    printf '\x00%.0s' $(seq 40)  # began, serial number, zero
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00abcd'
  } >"$2"
}

run() {  # EXPECTED_CODE PATTERN ARGS...
  local expected=$1 pattern=$2
  shift 2
  timeout 60 "$tool" replay "$@" --log-dir . >out.txt 2>&1
  local code=$?
  [ "$code" -ne 124 ] || { echo "fpdconn replay $*: still running after 60 s" >&2; exit 1; }
  [ "$code" -eq "$expected" ] || { echo "fpdconn replay $*: exit code $code, expected $expected" >&2; cat out.txt >&2; exit 1; }
  grep -Eq "$pattern" out.txt || { echo "fpdconn replay $*: no line matching \"$pattern\"" >&2; cat out.txt >&2; exit 1; }
  cat out.txt
}

case $case in
  fifo)  # without a writer, which an open would wait for
    mkfifo capture.fifo && run 1 "capture.fifo: is not a regular file" capture.fifo ;;
  directory)
    mkdir capture.dir && run 1 "capture.dir: is not a regular file" capture.dir ;;
  rate)  # 2^64-1 bytes a second
    capture '\xff\xff\xff\xff\xff\xff\xff\xff' absurd.fpdcap &&
      run 1 "absurd.fpdcap: its header gives a rate of 18446744073709551615 bytes a second" absurd.fpdcap ;;
  handler_throws)
    FPD_TEST_HOSTILE=throw run 1 "CreateFpdPacketHandler of [^ ]* threw something that is no std::exception" \
      raw.bin --rate 1 --handler "$handler" ;;
  handler_callbacks_throw)  # the module catches and counts them; the run fails all the same
    "$tool" stream --sim --rate 10 --seconds 0.3 --out frames.fpdcap --log-dir . >/dev/null || exit 1
    FPD_TEST_HOSTILE=callbacks run 8 "^HANDLER THREW: [1-9][0-9]* exceptions" frames.fpdcap --handler "$handler" ;;
  handler_destroy_crashes)  # standard output is a file: its buffer would die with the process
    FPD_TEST_HOSTILE=crash run 134 "^Handler: .*HostileHandler" raw.bin --rate 1 --handler "$handler" ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac
