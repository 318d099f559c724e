// Entry points of the generated SMT-LIB version 1 scanner and grammar
// (prefix zelk_smtlib1_parser_), and the record they share with the reader.
//
// As for the v2 reader, no exception passes through the generated code: the
// first failure of a parse is kept here, the parse is abandoned with its
// stacks released, and the reader throws the kept failure again.
#pragma once

#include <exception>
#include <iosfwd>
#include <string>

namespace zelk {

class SmtLib1Parser;

struct SmtLib1ScannerExtra {
  std::istream* in;
  SmtLib1Parser* reader;
  std::exception_ptr error;
  std::string literal;  // the string or user value being read
};

}  // namespace zelk

int zelk_smtlib1_parser_lex_init_extra(zelk::SmtLib1ScannerExtra* extra, void** scanner);
int zelk_smtlib1_parser_lex_destroy(void* scanner);
int zelk_smtlib1_parser_get_lineno(void* scanner);
int zelk_smtlib1_parser_parse(void* scanner, zelk::SmtLib1Parser* parser);
