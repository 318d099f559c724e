# Without the shared data, the tests that read it end with the skip status
# (so ctest shows them as skipped, not passed), and the environment variable
# RUVEX_DATA_DIR set at test time wins over the configured folder, which ctest
# passes in RUVEX_CONFIGURED_DATA_DIR. Each of COMMANDS ("|" between the words
# of one command, ";" between commands) runs with RUVEX_DATA_DIR naming a
# folder without the data, and must exit with STATUS.
foreach(_var COMMANDS STATUS)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "${_var} is not set")
  endif()
endforeach()
foreach(_command ${COMMANDS})
  string(REPLACE "|" ";" _command "${_command}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env RUVEX_DATA_DIR=${CMAKE_CURRENT_BINARY_DIR}/no-shared-data
      ${_command}
    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result STREQUAL STATUS)
    message(FATAL_ERROR "${_command} exited with ${_result}, not ${STATUS}:\n${_output}")
  endif()
endforeach()
