# brimora_embed(<target> <input file> <symbol> TEXT|BINARY)
#
# Generates a C++ source that carries <input file> in the program's data and
# adds it to <target>:
#   TEXT:   extern const char <symbol>[];            zero-terminated text
#   BINARY: extern const unsigned char <symbol>[];   the bytes as they stand
#           extern const unsigned long <symbol>Size;  their count
# The file is regenerated whenever the input changes.
set(BRIMORA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(brimora_embed target input symbol mode)
  get_filename_component(input_abs ${input} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input_abs} -DOUTPUT=${output}
            -DSYMBOL=${symbol} -DMODE=${mode} -P ${BRIMORA_EMBED_SCRIPT}
    DEPENDS ${input_abs} ${BRIMORA_EMBED_SCRIPT}
    COMMENT "Embedding ${input} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
