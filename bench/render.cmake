# bench_render: one frame of the demo's programs on the Direct3D 11 layer on
# Vulkan (lavapipe without a GPU), offscreen, at both resolutions. Uses the
# render tests' offscreen scene.
if(BRIMORA_BENCH AND NOT CMAKE_CROSSCOMPILING AND TARGET brimora_render_test_scene)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp)
    target_link_libraries(bench_render PRIVATE brimora_render_test_scene benchmark::benchmark)
    brimora_warnings(bench_render)
  endif()
endif()
