# Runs one C test as an outside program would: installs the solver's
# component into PREFIX, compiles SOURCE against the installed header and
# shared library only, and runs the program, which passes by exiting with 0.
foreach(_var BUILD_DIR PREFIX LIBDIR SOURCE EXE C_COMPILER)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "${_var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component zelk
  RESULT_VARIABLE _result OUTPUT_QUIET)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "installing into ${PREFIX} failed")
endif()
foreach(_file include/lintova.h ${LIBDIR}/libzelk.so ${LIBDIR}/libzelk.a)
  if(NOT EXISTS ${PREFIX}/${_file})
    message(FATAL_ERROR "${_file} was not installed")
  endif()
endforeach()

separate_arguments(_extra UNIX_COMMAND "${EXTRA_FLAGS}")
execute_process(
  COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${_extra} -I${PREFIX}/include ${SOURCE}
          -o ${EXE} -L${PREFIX}/${LIBDIR} -lzelk -lgmp -Wl,-rpath,${PREFIX}/${LIBDIR}
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} against the installed library failed")
endif()

execute_process(COMMAND ${EXE} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${EXE} failed (${_result})")
endif()
