# Warnings are errors on our own code. Third-party headers are included as
# SYSTEM so that their warnings do not stop the build.
function(brimora_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  endif()
endfunction()
