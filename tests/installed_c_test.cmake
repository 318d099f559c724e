# Runs one C test as an outside program would: installs the solver's
# component into PREFIX, compiles SOURCE against the installed header and
# shared library only, and runs the program, which passes by exiting with 0.
#
# With README set, SOURCE is written first from the first C block of the
# README's section headed README_SECTION, so that the program a user copies
# is the one tested. With PKG_CONFIG set, the compiler and linker flags come
# from the installed PACKAGE.pc (zelk.pc unless PACKAGE names ruvex), as the
# README tells users; PACKAGE ruvex installs the whole tree instead of the
# solver's component. With STATIC set as well, the shared libraries are
# taken out of the prefix and the flags are those of `pkg-config --static`:
# the program links the static libraries with what their .pc files declare.
# With CASES set (input;expected;input;expected...), the program runs once
# per input file instead of once with no argument, and its output must equal
# the expected file's text; with README_OUTPUT set, it runs with no argument
# and its output must equal the first text block that follows the C block in
# the README's section. ARGS (separated by "|") are passed to a run without
# CASES; with PKG_CONFIG, @MODVERSION@ in them stands for the version that
# PACKAGE.pc states.
foreach(_var BUILD_DIR PREFIX LIBDIR SOURCE EXE C_COMPILER)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "${_var} is not set")
  endif()
endforeach()
if(NOT DEFINED PACKAGE)
  set(PACKAGE zelk)
endif()

file(REMOVE_RECURSE ${PREFIX})
set(_components zelk)
set(_files include/lintova.h include/optilintova.h ${LIBDIR}/libzelk.so ${LIBDIR}/libzelk.a)
if(PACKAGE STREQUAL "ruvex")
  # The planner has no component of its own: the whole install, with the
  # planner's option table.
  set(_components "")
  list(APPEND _files include/ruvex.h ${LIBDIR}/libruvex.so ${LIBDIR}/libruvex.a
       share/doc/ruvex/planner_options.md)
endif()
if(_components)
  set(_install --component ${_components})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${_install}
  RESULT_VARIABLE _result OUTPUT_QUIET)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "installing into ${PREFIX} failed")
endif()
foreach(_file ${_files})
  if(NOT EXISTS ${PREFIX}/${_file})
    message(FATAL_ERROR "${_file} was not installed")
  endif()
endforeach()
if(STATIC)
  # Only the static libraries remain for the linker to find.
  file(GLOB _shared ${PREFIX}/${LIBDIR}/lib*.so*)
  file(REMOVE ${_shared})
endif()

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
  string(SUBSTRING "${_code}" ${_end} -1 _after)
  string(SUBSTRING "${_code}" 0 ${_end} _code)
  file(WRITE ${SOURCE} "${_code}")
  if(README_OUTPUT)
    if(NOT _after MATCHES "\n```text\n(.*)")
      message(FATAL_ERROR "no text block follows the C block of \"${README_SECTION}\"")
    endif()
    set(_printed "${CMAKE_MATCH_1}")
    string(FIND "${_printed}" "\n```" _end)
    math(EXPR _end "${_end} + 1")
    string(SUBSTRING "${_printed}" 0 ${_end} _printed)
  endif()
endif()

separate_arguments(_extra UNIX_COMMAND "${EXTRA_FLAGS}")
if(DEFINED PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  set(_static "")
  if(STATIC)
    set(_static --static)
  endif()
  execute_process(COMMAND ${PKG_CONFIG} ${_static} --cflags --libs ${PACKAGE}
    OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _result)
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir ${PACKAGE}
    OUTPUT_VARIABLE _libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _result EQUAL 0 OR NOT _libdir STREQUAL "${PREFIX}/${LIBDIR}")
    message(FATAL_ERROR
      "the installed ${PACKAGE}.pc is missing or names another prefix (${_libdir})")
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --modversion ${PACKAGE}
    OUTPUT_VARIABLE _modversion OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "@MODVERSION@" "${_modversion}" ARGS "${ARGS}")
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

if(README_OUTPUT)
  execute_process(COMMAND ${EXE} RESULT_VARIABLE _result
    OUTPUT_VARIABLE _output ERROR_VARIABLE _error)
  if(NOT _result EQUAL 0 OR NOT _output STREQUAL _printed)
    message(FATAL_ERROR "${EXE} exited with ${_result}, wrote\n${_output}${_error}"
      "instead of what the README prints\n${_printed}")
  endif()
  return()
endif()
if(NOT DEFINED CASES)
  string(REPLACE "|" ";" ARGS "${ARGS}")
  execute_process(COMMAND ${EXE} ${ARGS} RESULT_VARIABLE _result)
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
