# brimora_core: the matrix helpers and the frame clock. Pure C++ with no
# platform calls, linked by the program and by the unit tests.
add_library(brimora_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/matrix_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_clock.cpp)
target_include_directories(brimora_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
brimora_warnings(brimora_core)

# The results must be the same bit for bit on every compiler.
include(BrimoraStrictFloat)
brimora_strict_float(brimora_core)
