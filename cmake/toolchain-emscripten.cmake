# Emscripten (Debian's emscripten package, used offline with its prebuilt
# cache): the browser build of the program. Includes Emscripten's own platform
# file and adds what this machine's emcc needs at link time: its JavaScript
# optimiser loads acorn from Debian's node modules (package node-acorn).
set(BRIMORA_EMSCRIPTEN_ROOT "/usr/share/emscripten" CACHE PATH "Emscripten's installation")
if(NOT EXISTS "${BRIMORA_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "Emscripten not found in ${BRIMORA_EMSCRIPTEN_ROOT} "
                      "(Debian: apt-get install emscripten node-acorn)")
endif()
include("${BRIMORA_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")

set(BRIMORA_NODE_PATH "/usr/share/nodejs" CACHE PATH "Where emcc finds acorn")
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${BRIMORA_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${BRIMORA_NODE_PATH})
# The program is brimora.js (+ .wasm, + .worker.js for its threads), loaded by
# our own index.html; emcc's HTML output is not used.
set(CMAKE_EXECUTABLE_SUFFIX ".js")
# The program has threads (the audio thread): every object is built for
# shared memory, or the link refuses it.
set(CMAKE_C_FLAGS_INIT "-pthread")
set(CMAKE_CXX_FLAGS_INIT "-pthread")
