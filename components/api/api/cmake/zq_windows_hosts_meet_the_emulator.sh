#!/usr/bin/env bash
# Runs the example hosts, built for Windows, under wine beside the Linux emulated sensors of
# scripts/try: discovery of both, connection and geometry of the first, then 1000 profiles from
# it. Inside try's namespace with a wine prefix of its own, made there: a wineserver belongs to
# one PID namespace, and the tests outside run on another.
#   zq_windows_hosts_meet_the_emulator.sh WINE_LOADER HOST_DIR
set -euo pipefail
wine=$1
hosts=$2
work=$(mktemp -d)
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap '"$server" -k 2>/dev/null; rm -rf "$work"' EXIT
"$wine" wineboot --init >/dev/null 2>&1
# Every wait ends on its condition (both sensors answering, a connection), bounded by what the
# test may run: under wine each request of a connect passes through the wine server, which on a
# loaded machine is seconds, and a discovery window could close before the first answer.
"$wine" "$hosts/korvane-discover.exe" 60 2
"$wine" "$hosts/korvane-geometry.exe" 10.77.0.2 40 60
"$wine" "$hosts/korvane-capture.exe" 10.77.0.2 40 1000 60
