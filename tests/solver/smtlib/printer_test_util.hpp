/*
 * Builds small terms in one term manager and turns them into SMT-LIB text for comparison. Each
 * print helper creates a fresh printer over tm, writes a single term to a string stream and
 * returns the text, so nothing one printer has defined carries over to the next call. Terms passed
 * to the helpers must come from the fixture's own tm, because that is the manager each printer is
 * given.
 */
#pragma once
// Shared helpers of the SMT-LIB printer tests: a term manager with a few
// declared names and short ways to print with each printer.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "smtlib_test_util.hpp"
#include "solver/base/configuration.hpp"
#include "solver/smtlib/smtlibtermprinter.hpp"

class PrinterTest : public ::testing::Test {
 protected:
  using TM = zelk::TermManager;
  using Term = const zelk::Term_*;

  const zelk::Symbol* fun(const std::string& name, std::vector<const zelk::Type*> args,
                          const zelk::Type* result) {
    return tm.make_symbol(name, tm.get_function_type(args, result));
  }
  Term constant(const std::string& name, const zelk::Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  Term app(const zelk::Symbol* f, std::vector<Term> args) {
    return tm.make_uninterpreted_function(f, args);
  }
  static std::string id(Term t) { return std::to_string(t->get_id()); }
  // Term ids are known only at run time, so the expected name is built from the term: id 12 gives
  // `.def_12`.
  static std::string def(Term t) { return ".def_" + id(t); }

  std::string v2(Term t, bool use_defines = true, const zelk::Configuration::Printer* s = nullptr) {
    zelk::SmtLib2TermPrinter p(&tm, s, "", "", use_defines, nullptr);
    std::ostringstream out;
    p.print_formula(out, t);
    return out.str();
  }
  std::string v1(Term t, const zelk::Configuration::Printer* s = nullptr) {
    zelk::SmtLib1TermPrinter p(&tm, s, "", "");
    std::ostringstream out;
    p.print_formula(out, t);
    return out.str();
  }
  std::string atom(Term t, bool labels = true) {
    zelk::SmtLib2TermPrinter p(&tm, nullptr, "", "", true, nullptr);
    std::ostringstream out;
    p.print_atom(out, t, labels);
    return out.str();
  }

  TM tm;
  zelk::Configuration config;
  const std::string source = "(set-info :source |printed by Lintova|)\n";
};
