#!/usr/bin/env bash
# Ctrl+C stops korvane-capture at once, with its summary: a capture of 65535 profiles (a minute
# at the emulated sensor's 1000/s) gets SIGINT once profiles arrive and must end within 10 s.
# Run inside a network namespace of its own (scripts/netns-run).
#   check_interrupt.sh EMULATOR CAPTURE
set -u
emulator=$1
capture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/emulator.out"
"$emulator" --port 40 >>"$work/emulator.out" 2>&1 &
for _ in $(seq 300); do grep -q '^ready ' "$work/emulator.out" && break; sleep 0.1; done
cd "$work"
: >capture.out
"$capture" 127.0.0.2 40 65535 >>capture.out 2>&1 &
pid=$!
for _ in $(seq 600); do
  grep -q 'calibration table loaded' capture.out && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1  # profiles on their way
kill -INT "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "check_interrupt: korvane-capture still runs 10 s after SIGINT"
  cat capture.out
  kill -KILL "$pid"
  exit 1
fi
wait "$pid"
code=$?
cat capture.out
if [ "$code" -ne 130 ] || ! grep -q '^interrupted$' capture.out ||
   ! grep -q '^profiles: [0-9]* of 65535 profiles' capture.out; then
  echo "check_interrupt: exit $code without the summary of an interrupted capture"
  exit 1
fi
echo "check_interrupt: stopped by SIGINT with its summary"
