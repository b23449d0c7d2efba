# Tests of brimora-capture, included from the top directory once every target
# exists (so paths are spelled from this file's folder). Unit tests of the
# tool's parts run everywhere; the tests that run the tool need the tool.
set(_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(brimora_capture_unit_tests ${_dir}/capture_options_test.cpp ${_dir}/capture_span_test.cpp)
target_link_libraries(brimora_capture_unit_tests PRIVATE brimora_capture_core GTest::gtest GTest::gtest_main)
brimora_warnings(brimora_capture_unit_tests)
brimora_add_gtest(brimora_capture_unit_tests)

if(TARGET brimora-capture AND TARGET brimora-modplay AND TARGET brimora_render_test_model)
  add_executable(brimora_capture_tool_tests ${_dir}/capture_tool_test.cpp)
  target_link_libraries(brimora_capture_tool_tests PRIVATE brimora_capture_core brimora_render_test_model
                        GTest::gtest GTest::gtest_main)
  target_include_directories(brimora_capture_tool_tests SYSTEM PRIVATE ${BRIMORA_STB_DIR})
  target_compile_definitions(brimora_capture_tool_tests PRIVATE
    BRIMORA_CAPTURE_EXE="$<TARGET_FILE:brimora-capture>"
    BRIMORA_MODPLAY_EXE="$<TARGET_FILE:brimora-modplay>")
  brimora_warnings(brimora_capture_tool_tests)
  if(BRIMORA_SANITIZE)
    target_compile_definitions(brimora_capture_tool_tests PRIVATE BRIMORA_CAPTURE_SKIP_1080_MODEL=1)
  endif()
  add_dependencies(brimora_capture_tool_tests brimora-capture brimora-modplay)
  # Rendering on a CPU Vulkan driver takes a while per frame.
  brimora_add_gtest(brimora_capture_tool_tests TIMEOUT 600)
  # The tool on SwiftShader and under validation: its first frames and their
  # music (the tool and the test's own trig probe both run on that driver or
  # under the validation layer).
  brimora_vulkan_variants(brimora_capture_tool_tests
    SWIFTSHADER_FILTER "CaptureTool.FirstFramesAndTheirMusic"
    VALIDATION_FILTER "CaptureTool.FirstFramesAndTheirMusic")
endif()
