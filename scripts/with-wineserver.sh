#!/bin/sh
# Runs a command with one persistent wineserver for $WINEPREFIX (created on
# first use), and ends that server afterwards, keeping the command's status.
set -u
: "${WINEPREFIX:?WINEPREFIX must be set}"
# No .NET or HTML engine in the prefix: nothing here needs them, and their
# install prompts would stall a run without a display.
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
mkdir -p "$WINEPREFIX"
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wineserver -p
# Start the prefix's background services now, detached from our output: if
# the first test started them, they would keep that test's pipes open and
# its runner would wait for them forever.
wineboot </dev/null >/dev/null 2>&1
"$@"
status=$?
wineserver -k 2>/dev/null
exit $status
