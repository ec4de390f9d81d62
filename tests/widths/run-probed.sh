#!/bin/sh
# run-probed.sh PROBE COMMAND...: runs COMMAND, unless PROBE, a test program
# built with tests/support/ForcedVectorWidth.cpp and started with
# --version, skips (status 77, its reason printed) or fails at the width
# VIZAD_TEST_VECTOR_WIDTH names: a driver script whose program would skip
# then skips too instead of failing on the program's status.
probe=$1
shift
"$probe" --version >/dev/null || exit $?
exec "$@"
