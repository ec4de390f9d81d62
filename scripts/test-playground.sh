#!/bin/sh
# The playground's browser test: installs Emscripten, Chromium and the test's
# npm packages, builds the wasm preset and the native vizad-match, and runs
# tests/web in headless Chromium. Where the browser cannot be installed (no
# root, no package), it says why and skips.
set -eu
cd "$(dirname "$0")/.."
playground_dir=${1:-build/wasm/playground}
jobs=${JOBS:-$(nproc)}

if ! reason=$(scripts/install-deps.sh web 2>&1); then
  echo "== Playground browser test skipped: the browser and Emscripten cannot be installed here:"
  echo "$reason" | sed 's/^/   /'
  exit 0
fi
# Without NODE_PATH: the wasm toolchain hands the link its Node.js modules.
env -u NODE_PATH CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset wasm
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target vizad-match
npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
PLAYGROUND_DIR="$playground_dir" VIZAD_MATCH=build/native/bin/vizad-match \
  node --test tests/web/
