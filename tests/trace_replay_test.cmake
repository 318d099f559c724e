# Replays a C-program API trace as an outside program would: installs the
# solver's component into PREFIX, compiles and runs DRIVER (with DRIVER_ARGS
# after the trace's path, if given; it makes a
# traced run and prints the formulas it left asserted), compiles the trace
# it wrote against the installed header and shared library, runs it, and
# compares what the replay prints (answers, all-SAT models, queried model
# values, the formulas left asserted) with what the driver prints.
foreach(_var BUILD_DIR PREFIX LIBDIR DRIVER WORK C_COMPILER)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component zelk
  RESULT_VARIABLE _result OUTPUT_QUIET)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "installing into ${PREFIX} failed")
endif()

separate_arguments(_extra UNIX_COMMAND "${EXTRA_FLAGS}")
set(_link -L${PREFIX}/${LIBDIR} -lzelk -lgmp -Wl,-rpath,${PREFIX}/${LIBDIR})

execute_process(
  COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${_extra} -I${PREFIX}/include ${DRIVER}
          -o ${WORK}/run ${_link}
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "compiling ${DRIVER} failed")
endif()
separate_arguments(_driver_args UNIX_COMMAND "${DRIVER_ARGS}")
execute_process(COMMAND ${WORK}/run ${WORK}/trace.c ${_driver_args} RESULT_VARIABLE _result
                OUTPUT_VARIABLE _expected)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the traced run failed (${_result})")
endif()

file(READ ${WORK}/trace.c _trace)
# Each queried model value is printed as the driver prints it.
string(REPLACE "    assert(!ZELK_ERROR_TERM(val));\n"
  "    assert(!ZELK_ERROR_TERM(val));\n    { char* s_ = zelk_term_repr(val); printf(\"%s\\n\", s_); zelk_free(s_); }\n"
  _trace "${_trace}")
# What the replay leaves asserted, printed as the driver prints it.
string(REPLACE "    zelk_destroy_env(env);\n"
  "    { size_t n_, k_; zelk_term* f_ = zelk_get_asserted_formulas(env, &n_);\n      for (k_ = 0; k_ < n_; ++k_) { char* s_ = zelk_term_repr(f_[k_]); printf(\"%s\\n\", s_); zelk_free(s_); }\n      zelk_free(f_); }\n    zelk_destroy_env(env);\n"
  _trace "${_trace}")
file(WRITE ${WORK}/replay.c "${_trace}")

execute_process(
  COMMAND ${C_COMPILER} -std=c99 -w ${_extra} -I${PREFIX}/include ${WORK}/replay.c
          -o ${WORK}/replay ${_link}
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "compiling the trace ${WORK}/replay.c failed")
endif()
execute_process(COMMAND ${WORK}/replay RESULT_VARIABLE _result OUTPUT_VARIABLE _replayed)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "the replayed trace failed (${_result})")
endif()
if(NOT _replayed STREQUAL _expected)
  message(FATAL_ERROR "the replay asserts\n${_replayed}\ninstead of\n${_expected}")
endif()
