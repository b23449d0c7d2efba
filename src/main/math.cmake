# brimora_core: the matrix helpers and the frame clock. Pure C++ with no
# platform calls, linked by the program and by the unit tests.
add_library(brimora_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/matrix_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_clock.cpp)
target_include_directories(brimora_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
brimora_warnings(brimora_core)

# The results must be the same bit for bit on every compiler: round every
# single-precision operation on its own (no fused multiply-add, no x87 excess
# precision).
if(MSVC)
  target_compile_options(brimora_core PRIVATE /fp:precise)
else()
  target_compile_options(brimora_core PRIVATE -ffp-contract=off -fno-fast-math)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86" AND NOT EMSCRIPTEN)
    target_compile_options(brimora_core PRIVATE -msse2 -mfpmath=sse)
  endif()
endif()
