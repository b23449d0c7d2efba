# cmake -DSCRIPT=generator.py -DTO_STDOUT=ON|OFF -DOUTPUT=file -DCARRIED=file
#       -DHINT="command" -P RegenerateAndCompare.cmake
#
# Runs a Python generator into OUTPUT (its standard output, or its -o
# argument) and fails unless the result equals the CARRIED file byte for byte,
# telling how to regenerate it. Used by the tests that keep generated files in
# the repository honest.
if(TO_STDOUT)
  execute_process(COMMAND python3 ${SCRIPT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE rc)
else()
  execute_process(COMMAND python3 ${SCRIPT} -o ${OUTPUT} RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${CARRIED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${CARRIED} is not what ${SCRIPT} writes; run: ${HINT}")
endif()
