# bench_render: one frame of the demo on the Direct3D 11 layer on Vulkan
# (lavapipe without a GPU), drawn offscreen by the program's own set-up and
# drawing, at both resolutions. Uses the render tests' support library.
if(BRIMORA_BENCH AND NOT CMAKE_CROSSCOMPILING AND TARGET brimora_render_test_model)
  find_package(benchmark REQUIRED)
  add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp)
  target_link_libraries(bench_render PRIVATE brimora_render_test_model benchmark::benchmark)
  brimora_warnings(bench_render)
endif()
