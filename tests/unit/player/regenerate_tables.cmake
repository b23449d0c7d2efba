# Runs the table generator into OUTPUT and compares the result with TABLES.
execute_process(COMMAND python3 ${GENERATOR} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the table generator failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${TABLES} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${TABLES} is not what the generator writes; "
                      "run: python3 tools/modplay/gen_player_tables.py > src/player/tables.cpp")
endif()
