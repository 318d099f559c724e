# Runs one C test as an outside program would: installs the solver's
# component into PREFIX, compiles SOURCE against the installed header and
# shared library only, and runs the program, which passes by exiting with 0.
#
# With README set, SOURCE is written first from the first C block of the
# README's section headed README_SECTION, so that the program a user copies
# is the one tested. With PKG_CONFIG set, the compiler and linker flags come
# from the installed zelk.pc, as the README tells users. With CASES set
# (input;expected;input;expected...), the program runs once per input file
# instead of once with no argument, and its output must equal the expected
# file's text.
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

if(DEFINED README)
  file(READ ${README} _readme)
  string(FIND "${_readme}" "\n## ${README_SECTION}\n" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "${README} has no section \"${README_SECTION}\"")
  endif()
  string(SUBSTRING "${_readme}" ${_at} -1 _section)
  # The section ends where the next one starts.
  string(SUBSTRING "${_section}" 1 -1 _section)
  string(FIND "${_section}" "\n## " _end)
  if(NOT _end EQUAL -1)
    string(SUBSTRING "${_section}" 0 ${_end} _section)
  endif()
  if(NOT _section MATCHES "\n```c\n(.*)")
    message(FATAL_ERROR "the section \"${README_SECTION}\" of ${README} has no C block")
  endif()
  set(_code "${CMAKE_MATCH_1}")
  string(FIND "${_code}" "\n```" _end)
  if(_end EQUAL -1)
    message(FATAL_ERROR "the C block of \"${README_SECTION}\" in ${README} is not closed")
  endif()
  math(EXPR _end "${_end} + 1")
  string(SUBSTRING "${_code}" 0 ${_end} _code)
  file(WRITE ${SOURCE} "${_code}")
endif()

separate_arguments(_extra UNIX_COMMAND "${EXTRA_FLAGS}")
if(DEFINED PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zelk
    OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result)
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir zelk
    OUTPUT_VARIABLE _libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _result EQUAL 0 OR NOT _libdir STREQUAL "${PREFIX}/${LIBDIR}")
    message(FATAL_ERROR "the installed zelk.pc is missing or names another prefix (${_libdir})")
  endif()
  separate_arguments(_flags UNIX_COMMAND "${_flags}")
  set(_compile ${SOURCE} -o ${EXE} ${_flags} -Wl,-rpath,${_libdir})
else()
  set(_compile -I${PREFIX}/include ${SOURCE}
    -o ${EXE} -L${PREFIX}/${LIBDIR} -lzelk -lgmp -Wl,-rpath,${PREFIX}/${LIBDIR})
endif()
execute_process(
  COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${_extra} ${_compile}
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} against the installed library failed")
endif()

if(NOT DEFINED CASES)
  execute_process(COMMAND ${EXE} RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${EXE} failed (${_result})")
  endif()
  return()
endif()
while(CASES)
  list(POP_FRONT CASES _input _expected_file)
  execute_process(COMMAND ${EXE} ${_input} RESULT_VARIABLE _result
    OUTPUT_VARIABLE _output ERROR_VARIABLE _error)
  file(READ ${_expected_file} _expected)
  if(NOT _result EQUAL 0 OR NOT _output STREQUAL _expected)
    message(SEND_ERROR "${EXE} ${_input} exited with ${_result}, wrote\n${_output}${_error}"
      "instead of\n${_expected}")
  endif()
endwhile()
