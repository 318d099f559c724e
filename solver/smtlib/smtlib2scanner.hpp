// Entry points of the generated SMT-LIB v2 scanner and grammar (prefix
// zelk_smtlib2_parser_), and the record they share with the reader.
//
// The scanner and the grammar never let an exception pass through the
// generated code, which could not release what its stacks hold: the first
// failure of a parse (an unrecognised character, a broken input stream, a
// callback's error) is kept in the shared record, the grammar call is
// abandoned with everything released, and the reader throws it again.
#pragma once

#include <exception>
#include <iosfwd>
#include <string>

#include "solver/smtlib/smtlib2parser.hpp"

namespace zelk {

struct SmtLib2ScannerExtra {
  std::istream* in;
  SmtLib2AbstractParser::TokenBuffer* token_buffer;
  bool end_of_input;
  std::exception_ptr error;
  std::string literal;  // the string literal, quoted symbol or long token being read
  int run_token = 0;    // the token of the long run being read (0: classified once whole)
};

}  // namespace zelk

int zelk_smtlib2_parser_lex_init_extra(zelk::SmtLib2ScannerExtra* extra, void** scanner);
int zelk_smtlib2_parser_lex_destroy(void* scanner);
int zelk_smtlib2_parser_get_lineno(void* scanner);
int zelk_smtlib2_parser_parse(void* scanner, zelk::SmtLib2AbstractParser* parser);
