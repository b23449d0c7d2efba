# Runs the composer into OUTPUT and compares the result with CARRIED.
execute_process(COMMAND python3 ${COMPOSER} -o ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the composer failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${CARRIED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${CARRIED} is not what the composer makes of its score; "
                      "run: python3 tools/composer/compose.py")
endif()
