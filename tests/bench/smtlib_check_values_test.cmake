# The value lines of bench/smtlib_check: an integral value of a Real term is
# written as a decimal (a peer refuses (define-fun r () Real (- 13)) in a
# logic with Int and Real), other values as they print, Int values as
# numerals. The lines are then read back by our own reader as definitions of
# the symbols, beside the script's assertions, which must hold again.
foreach(_var EXE WORK)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "${_var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK})
set(_decls "(declare-fun f (Int) Real)")
set(_asserts "(assert (= r1 13.0))(assert (= r2 (- 13.0)))(assert (= r3 0.0))(assert (= r4 (/ 1 3)))
(assert (= r5 (- (/ 7 2))))(assert (= i1 (- 13)))(assert (= (f i1) (+ r1 1.0)))")
file(WRITE ${WORK}/values.smt2 "(set-logic QF_UFLIRA)${_decls}
(declare-fun r1 () Real)(declare-fun r2 () Real)(declare-fun r3 () Real)
(declare-fun r4 () Real)(declare-fun r5 () Real)(declare-fun i1 () Int)
${_asserts}
(check-sat)
")
execute_process(COMMAND ${EXE} ${WORK}/values.smt2 RESULT_VARIABLE _rc OUTPUT_VARIABLE _out)
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "answer sat\neval true\n")
  message(FATAL_ERROR "the script is not sat with a model that holds (exit ${_rc}):\n${_out}")
endif()
# term, tab, the value as written
set(_rows
  "r1\t13.0" "r2\t(- 13.0)" "r3\t0.0" "r4\t(/ 1 3)" "r5\t(- (/ 7 2))" "i1\t(- 13)"
  "(f (- 13))\t14.0")
set(_defs "")
foreach(_row ${_rows})
  string(FIND "${_out}" "\nvalue ${_row}\n" _at)
  if(_at LESS 0)
    string(REPLACE "\t" " <tab> " _shown "${_row}")
    message(FATAL_ERROR "no line \"value ${_shown}\" in:\n${_out}")
  endif()
  string(REPLACE "\t" ";" _pair "${_row}")
  list(GET _pair 0 _term)
  list(GET _pair 1 _value)
  if(_term MATCHES "^\\(")
    string(APPEND _defs "(assert (= ${_term} ${_value}))")
  elseif(_term STREQUAL "i1")
    string(APPEND _defs "(define-fun ${_term} () Int ${_value})")
  else()
    string(APPEND _defs "(define-fun ${_term} () Real ${_value})")
  endif()
endforeach()
file(WRITE ${WORK}/read_back.smt2 "(set-logic QF_UFLIRA)${_decls}${_defs}\n${_asserts}\n(check-sat)\n")
execute_process(COMMAND ${EXE} ${WORK}/read_back.smt2 RESULT_VARIABLE _rc OUTPUT_VARIABLE _out)
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "answer sat\neval true\n")
  message(FATAL_ERROR "the values read back do not satisfy the script (exit ${_rc}):\n${_out}")
endif()
