# bench_render: one frame of the demo on the Direct3D 11 layer on Vulkan
# (lavapipe without a GPU), drawn offscreen by the program's own set-up and
# drawing, at both resolutions. It draws through the render tests' support
# library (brimora_render_test_model of tests/render), so it is built with the
# test suite (BRIMORA_TESTS) as well.
if(BRIMORA_NATIVE_TESTS)
  add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp)
  target_link_libraries(bench_render PRIVATE brimora_render_test_model benchmark::benchmark)
  brimora_warnings(bench_render)
endif()
