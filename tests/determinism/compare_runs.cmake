# Runs one command twice with different allocation patterns and fails unless
# the two runs write the same standard output and the same standard error
# (log lines without their clock readings), byte for byte.
#
# The first run fills freed memory with one byte (MALLOC_PERTURB_) and
# allocates nothing beforehand; the second fills it with another byte and
# sets RUVEX_DETERMINISM_PAD, which makes the driver allocate and partly free
# a random amount of memory before it starts. Any output that follows an
# address, a hash of an address or uninitialised memory differs between them.
#
#   cmake "-DCOMMAND=<program>|<arg>|..." -DWORK=<dir> [-DNEEDS_DATA=ON]
#         [-DDATA_FOLDER=<name>] -P compare_runs.cmake
#
# In COMMAND, the word @DATA@ stands for the shared data folder:
# $ENV{RUVEX_DATA_DIR} when set, else $ENV{RUVEX_CONFIGURED_DATA_DIR} (the
# folder the build was configured with, which ctest passes). With NEEDS_DATA
# the check is skipped (the output says why) when that folder has no
# DATA_FOLDER (pddl unless given) of instances.
string(REPLACE "|" ";" COMMAND "${COMMAND}")
if(NOT DATA_FOLDER)
  set(DATA_FOLDER pddl)
endif()
if(NEEDS_DATA)
  set(_data "$ENV{RUVEX_DATA_DIR}")
  if(_data STREQUAL "")
    set(_data "$ENV{RUVEX_CONFIGURED_DATA_DIR}")
  endif()
  if(_data STREQUAL "" OR NOT EXISTS "${_data}/${DATA_FOLDER}")
    message("SKIPPED: the shared instances are absent ('${_data}' has no ${DATA_FOLDER} "
            "folder): set RUVEX_DATA_DIR to the shared data folder holding pddl/ and smtlib/ "
            "(by default ctest uses the folder the build was configured with, the CMake cache "
            "variable RUVEX_DATA_DIR: ../shared/data beside the source tree unless given)")
    return()
  endif()
  list(TRANSFORM COMMAND REPLACE "@DATA@" "${_data}")
endif()

file(MAKE_DIRECTORY "${WORK}")
set(_runs first second)
set(_env_first MALLOC_PERTURB_=165)
set(_env_second MALLOC_PERTURB_=90 RUVEX_DETERMINISM_PAD=1)
foreach(run ${_runs})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=RUVEX_DETERMINISM_PAD ${_env_${run}} ${COMMAND}
    OUTPUT_VARIABLE _out_${run}
    ERROR_VARIABLE _err_${run}
    RESULT_VARIABLE _rc_${run})
  # Log lines carry the clock ("- 2026/01/31 12:00:00 INFO: ") and search
  # speeds: neither is an output of the input.
  string(REGEX REPLACE "- [0-9]+/[0-9]+/[0-9]+ [0-9]+:[0-9]+:[0-9]+ " "- " _err_${run}
                       "${_err_${run}}")
  string(REGEX REPLACE ", Speed: [^\n]*" "" _err_${run} "${_err_${run}}")
  # The solver's API call traces open with the time they were made
  # (";; generated on Mon Jan 31 12:00:00 2026", "/* on ... */").
  string(REGEX REPLACE
         "(generated on|/\\* on) [A-Z][a-z][a-z] [A-Z][a-z][a-z] +[0-9]+ [0-9:]+ [0-9]+"
         "\\1 <time>" _out_${run} "${_out_${run}}")
  file(WRITE "${WORK}/${run}.out" "${_out_${run}}")
  file(WRITE "${WORK}/${run}.err" "${_err_${run}}")
endforeach()

if(NOT _rc_first EQUAL 0 OR NOT _rc_second EQUAL 0)
  message(FATAL_ERROR "The driver failed (exit ${_rc_first} and ${_rc_second}):\n${_err_second}")
endif()
foreach(stream out err)
  if(NOT "${_${stream}_first}" STREQUAL "${_${stream}_second}")
    execute_process(COMMAND diff -u "${WORK}/first.${stream}" "${WORK}/second.${stream}"
                    OUTPUT_VARIABLE _diff)
    string(SUBSTRING "${_diff}" 0 6000 _diff)
    message(FATAL_ERROR "Two runs of the same input differ (${WORK}/first.${stream} and "
                        "${WORK}/second.${stream}):\n${_diff}")
  endif()
endforeach()
string(LENGTH "${_out_first}" _length)
message("The two runs agree (${_length} bytes of output)")
