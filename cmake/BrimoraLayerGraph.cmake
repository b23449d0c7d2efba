# brimora_write_link_graph(<output> <directory>...): writes <output> when the
# build is generated: one line per library target defined in the directories
# (and the directories below them), tab-separated: its name, its source
# directory, then what it links as CMake itself resolved it (LINK_LIBRARIES,
# then INTERFACE_LINK_LIBRARIES, each a ;-list, generator expressions
# evaluated). scripts/check_layers.py reads it. Call it after the
# directories have been added.
function(brimora_write_link_graph output)
  set(targets)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${here})
    get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${below})
  endwhile()
  set(content "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "_LIBRARY$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    string(APPEND content "${target}\t${dir}\t"
      "$<TARGET_PROPERTY:${target},LINK_LIBRARIES>\t"
      "$<TARGET_PROPERTY:${target},INTERFACE_LINK_LIBRARIES>\n")
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${content}")
endfunction()
