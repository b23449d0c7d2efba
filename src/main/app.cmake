# brimora_app: the program's own code (entry point, window, frame loop, device,
# scene, drawing, and the audio thread of src/audio), built against the
# Windows interfaces but without choosing their implementation. The program
# links it with the real backends; the shell tests with brimora_platform_null.
set(BRIMORA_AUDIO_DIR ${CMAKE_CURRENT_LIST_DIR}/../../src/audio)
get_filename_component(BRIMORA_AUDIO_DIR ${BRIMORA_AUDIO_DIR} ABSOLUTE)

add_library(brimora_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/entry_point.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refresh_rate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_descriptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene_content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_drawing.cpp
  ${BRIMORA_AUDIO_DIR}/audio_thread.cpp)
target_include_directories(brimora_app PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${BRIMORA_AUDIO_DIR})
# How the XAudio2 engine is created depends on the system (xaudio2_engine.h).
if(WIN32)
  target_sources(brimora_app PRIVATE ${BRIMORA_AUDIO_DIR}/xaudio2_engine_windows.cpp)
  target_link_libraries(brimora_app PUBLIC ole32 uuid)
else()
  target_sources(brimora_app PRIVATE ${BRIMORA_AUDIO_DIR}/xaudio2_engine_com.cpp)
endif()
brimora_warnings(brimora_app)

foreach(dependency brimora_core brimora_shaders brimora_player brimora_assets)
  if(TARGET ${dependency})
    target_link_libraries(brimora_app PUBLIC ${dependency})
  endif()
endforeach()
if(TARGET brimora_platform_headers)
  target_link_libraries(brimora_app PUBLIC brimora_platform_headers)
endif()

# The program: brimora_app on the real interfaces. On Linux these are the
# SDL2 (which brings main()), SDL2-audio and Vulkan backends; the program is
# defined once all three exist. Output: <build dir>/brimora, e.g. build/release/brimora.
# In the browser (web preset) the backends are web, web_audio and webgl, and
# the output is brimora.js + brimora.wasm (+ brimora.worker.js) beside index.html.
if(WIN32 OR (TARGET brimora_platform_sdl AND TARGET brimora_platform_audio AND
             TARGET brimora_platform_vulkan) OR
   (TARGET brimora_platform_web AND TARGET brimora_platform_web_audio AND
    TARGET brimora_platform_webgl))
  add_executable(brimora WIN32 ${CMAKE_CURRENT_LIST_DIR}/program.cpp)
  set_target_properties(brimora PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(brimora PRIVATE brimora_app)
  brimora_warnings(brimora)
  if(WIN32)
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
  else()
    foreach(backend brimora_platform_sdl brimora_platform_audio brimora_platform_vulkan
                    brimora_platform_web_audio brimora_platform_webgl brimora_platform_web)
      if(TARGET ${backend})
        target_link_libraries(brimora PRIVATE ${backend})
      endif()
    endforeach()
  endif()
endif()
