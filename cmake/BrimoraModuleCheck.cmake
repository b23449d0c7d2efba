# brimora_check_module(<file>)
#
# Judges a module that a build is to carry in place of the tune, as
# `brimora-modplay --check` does: a file the tool refuses stops the
# configuration with the tool's reason; the places where the demo's player
# differs from the classic tracker are printed as a warning (the build goes
# on: they are the demo's rules, which the musician may accept).
#
# The check runs on the machine that runs the build, also for cross builds
# (Windows, web) whose own brimora-modplay could not run here. So it does not
# use the tool of this build tree (built later, perhaps for another system)
# nor one looked for elsewhere (which may be of another version): it builds
# brimora-modcheck (tools/modplay/check_host), the tool's check compiled from
# this source tree with the host's compiler, into <build>/module-check-host,
# once; later configurations only bring it up to date.
function(brimora_check_module file)
  set(host_dir ${CMAKE_BINARY_DIR}/module-check-host)
  set(generator_args -G ${CMAKE_GENERATOR})
  if(CMAKE_GENERATOR MATCHES "Ninja" AND CMAKE_MAKE_PROGRAM)
    list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
  endif()
  # The cross toolchain's settings must not reach the host build.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX --unset=CXXFLAGS --unset=LDFLAGS
            --unset=CMAKE_TOOLCHAIN_FILE
            ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/tools/modplay/check_host -B ${host_dir}
            ${generator_args} -DCMAKE_BUILD_TYPE=Release
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX --unset=CXXFLAGS --unset=LDFLAGS
              ${CMAKE_COMMAND} --build ${host_dir} --config Release
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "BRIMORA_MODULE: building the module checker in ${host_dir} failed:\n${output}")
  endif()

  execute_process(COMMAND ${host_dir}/brimora-modcheck${CMAKE_HOST_EXECUTABLE_SUFFIX} ${file}
    RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
  # Indented, the lines are printed as they stand (not reflowed as prose);
  # the loader's repairs, if any, come first.
  string(REGEX REPLACE "\n$" "" errors "${errors}")
  string(REGEX REPLACE "\n$" "" report "${report}")
  if(NOT errors STREQUAL "")
    set(report "${errors}\n${report}")
  endif()
  string(REPLACE "\n" "\n  " report "  ${report}")
  string(REPLACE "\n" "\n  " errors "  ${errors}")
  if(status EQUAL 0)
    message(STATUS "BRIMORA_MODULE: ${file} plays by the classic tracker's rules\n${report}")
  elseif(status EQUAL 3)
    message(WARNING "BRIMORA_MODULE: the demo plays ${file} differently from the classic tracker "
      "(brimora-modplay --check):\n${report}")
  else()
    message(FATAL_ERROR "BRIMORA_MODULE: ${file} is refused, as brimora-modplay refuses it:\n${errors}")
  endif()
endfunction()
