// Entry points of the generated PDDL scanner (prefix ruvex_pddl_parser_). A
// scanner object is opaque; its extra data is the PddlScannerInput it reads.
// The value and location types are those of the PDDL grammar's header.
#pragma once

#include "planner/languages/pddl_grammar_support.hpp"

union RUVEX_PDDL_PARSER_STYPE;
struct RUVEX_PDDL_PARSER_LTYPE;

int ruvex_pddl_parser_lex_init(void** scanner);
int ruvex_pddl_parser_lex_destroy(void* scanner);
void ruvex_pddl_parser_set_extra(ruvex::PddlScannerInput* input, void* scanner);
ruvex::PddlScannerInput* ruvex_pddl_parser_get_extra(void* scanner);
int ruvex_pddl_parser_get_lineno(void* scanner);
int ruvex_pddl_parser_lex(RUVEX_PDDL_PARSER_STYPE* value, RUVEX_PDDL_PARSER_LTYPE* location,
                          void* scanner);
