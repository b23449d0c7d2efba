# brimora_app: the program's own code (entry point, window, frame loop, device,
# scene, drawing; the audio thread is brimora_audio of src/audio), built
# against the Windows interfaces but without choosing their implementation.
# The program links it with the real backends; the shell tests with
# brimora_platform_null.
add_library(brimora_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/entry_point.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refresh_rate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_descriptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_drawing.cpp)
target_include_directories(brimora_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(brimora_app PUBLIC brimora_core brimora_shaders brimora_audio brimora_player
                      brimora_assets)
if(NOT BRIMORA_PLATFORM STREQUAL "windows")
  target_link_libraries(brimora_app PUBLIC brimora_platform_headers)
endif()
brimora_warnings(brimora_app)

# The program: brimora_app on the real interfaces, output <build dir>/brimora
# (e.g. build/release/brimora). On Windows these are the system's libraries;
# on Linux and in the browser the platform layer's entry (main(), with the
# windowing it registers: SDL2, or the page), audio (SDL2-audio, an
# AudioWorklet) and drawing (Vulkan, WebGL2) backends, chosen here; in the
# browser the output is brimora.js + brimora.wasm (+ brimora.worker.js)
# beside index.html.
add_executable(brimora WIN32 ${CMAKE_CURRENT_LIST_DIR}/program.cpp)
set_target_properties(brimora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(brimora PRIVATE brimora_app)
brimora_warnings(brimora)
if(BRIMORA_PLATFORM STREQUAL "windows")
  # asInvoker without UI access, and no other resource.
  if(MSVC)
    target_sources(brimora PRIVATE ${CMAKE_CURRENT_LIST_DIR}/brimora.manifest)
  else()
    target_sources(brimora PRIVATE ${CMAKE_CURRENT_LIST_DIR}/brimora.rc)
  endif()
  target_link_libraries(brimora PRIVATE user32 d3d11 dxgi d3dcompiler ole32 winmm dxguid)
  # WinMain lives in brimora_app, and only the C runtime's start-up code,
  # linked after it, asks for it: have the linker take it from the archive.
  if(MSVC)
    target_link_options(brimora PRIVATE /INCLUDE:WinMain)
  else()
    target_link_options(brimora PRIVATE -Wl,--undefined=WinMain)
  endif()
elseif(BRIMORA_PLATFORM STREQUAL "linux")
  target_link_libraries(brimora PRIVATE brimora_platform_entry brimora_platform_sdl_audio brimora_platform_vulkan)
else()
  target_link_libraries(brimora PRIVATE brimora_platform_entry brimora_platform_web_audio brimora_platform_webgl)
endif()
