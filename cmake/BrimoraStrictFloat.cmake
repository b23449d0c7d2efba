# brimora_strict_float(<target>): every single-precision operation of the
# target's own sources rounds on its own, the same bit for bit on every
# compiler: no fused multiply-add, no fast-math reordering, and on 32-bit x86
# SSE arithmetic instead of the x87's excess precision. The program's matrix
# helpers and frame clock use it, and so do the models and tests that must
# reproduce their results exactly.
function(brimora_strict_float target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /fp:precise)
  else()
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "i.86|x86" AND NOT EMSCRIPTEN)
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
endfunction()
