# The wasm preset's toolchain: Debian's Emscripten toolchain, with the
# Node.js module folder handed to every link. Emscripten's link runs its
# JavaScript optimiser in Node.js, which needs the acorn module; Debian keeps
# it in /usr/share/nodejs, outside Node's default search path, so that a
# plain `cmake --build build/wasm` would fail in a shell without NODE_PATH.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

if(NOT VESK_NODE_MODULES)
  foreach(folder /usr/share/nodejs /usr/lib/nodejs /usr/local/lib/node_modules)
    if(EXISTS ${folder}/acorn/package.json)
      set(VESK_NODE_MODULES ${folder})
      break()
    endif()
  endforeach()
endif()
if(NOT VESK_NODE_MODULES)
  message(FATAL_ERROR "Emscripten's link needs Node.js's acorn module: install Debian's "
    "emscripten (scripts/install-deps.sh web), or set VESK_NODE_MODULES to the folder "
    "that holds acorn/")
endif()
set(VESK_NODE_MODULES ${VESK_NODE_MODULES} CACHE PATH "the folder holding Node.js's acorn module")
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VESK_NODE_MODULES})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VESK_NODE_MODULES})
