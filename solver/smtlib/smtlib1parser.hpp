// The SMT-LIB version 1 benchmark reader.
//
// The generated scanner and grammar recognise the benchmark language and call
// the operations below from their rule actions. The reader holds the state of
// one benchmark (its sorts, formula, assumptions, logic name and status),
// applies the benchmark-level rules and resolves sort names; everything about
// terms goes to the shared term parser in its version-1 dialect. The result
// of a parse is the formula conjoined with the assumptions, in order.
//
// Every error of the reader, of the grammar and of the term parser ends with
// the scanner's line: " (line: N)"; errors of the term manager while a symbol
// is declared or a sort built pass through unchanged.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/smtlib/parser_interface.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

class SmtLibTermParser;

class SmtLib1Parser : public ParserInterface {
 public:
  explicit SmtLib1Parser(TermManager* mgr);
  ~SmtLib1Parser() override;
  SmtLib1Parser(const SmtLib1Parser&) = delete;
  SmtLib1Parser& operator=(const SmtLib1Parser&) = delete;

  const Term_* parse(std::istream& in) override;
  std::string get_logic() const override { return logic; }
  int get_status() const override { return status; }

  // ---- Operations of the grammar ----
  void reset();
  void handle_logic(const std::string& name);
  void handle_status(const std::string& word);
  void handle_formula(const Term_* t);
  void handle_assumption(const Term_* t);
  void handle_extrasort(const std::string& name);
  const Symbol* handle_declaration(const std::string& name, const Type* sort);
  void handle_attribute(const std::string&, const std::string&) {}
  [[noreturn]] void handle_error(const std::string& msg) const { raise_error(msg); }
  [[noreturn]] void raise_error(const std::string& msg) const;

  const Type* make_bool_sort() const { return tm->bool_type; }
  const Type* make_sort(const std::string& name) const;
  const Type* make_sort(const std::string& name, std::uint64_t width);
  const Type* make_sort(const std::string& name, std::uint64_t index_width,
                        std::uint64_t element_width);
  const Type* make_sort(const std::vector<const Type*>& sorts);

  void push_define_namespace();
  void pop_define_namespace();
  void define_symbol(const std::string& name, const Term_* t);
  const Term_* make_term(const std::string& name);
  const Term_* make_term(const std::string& name, std::vector<const Term_*>& args);
  const Term_* make_term(const std::string& name, const QNumber& index,
                         std::vector<const Term_*>& args);
  const Term_* make_term(const std::string& name, const QNumber& first, const QNumber& second,
                         std::vector<const Term_*>& args);
  const Term_* make_number_term(const std::string& text);
  const Term_* make_number_term(const std::string& text, std::uint64_t width, unsigned base);

 private:
  const Term_* term(const std::string& name, std::vector<const Term_*>& args);

  TermManager* tm;
  hsh::HashMap<std::string, const Type*> sorts;
  SmtLibTermParser* term_parser;
  std::vector<const Term_*> assumptions;
  const Term_* formula;
  std::string logic;
  int status;
  std::vector<QNumber> indices;
  std::vector<const Term_*> no_args;
  void* scanner;
};

}  // namespace zelk
