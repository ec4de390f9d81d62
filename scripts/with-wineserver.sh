#!/bin/sh
# Runs a command with one persistent wineserver for $WINEPREFIX (created on
# first use), and ends that server afterwards, keeping the command's status.
set -u
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
mkdir -p "$WINEPREFIX"
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wineserver -p
"$@"
status=$?
wineserver -k 2>/dev/null
exit $status
