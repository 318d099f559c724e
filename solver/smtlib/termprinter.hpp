// The term printer frame: what every textual output of terms shares.
//
// A formula is written as a DAG: every distinct subterm is rendered once per
// text map, and the concrete printer decides term by term (get_define_label)
// whether a subterm is written inline or defined under a label that its later
// occurrences use. The walk is iterative, children from the last argument to
// the first, and each term is finished before its parent, so a definition
// always precedes everything that refers to it; definitions of later arguments
// come before those of earlier ones.
//
// The frame also gathers what a formula needs declared (its symbols and the
// sorts they reach) and orders both: symbols by creation, sorts simple before
// compound, compound by arity, constructor and components (sym_ty_lt). The
// fixed sequence of a whole formula is: start, sort declarations, symbol
// declarations, definitions, the formula, end. The concrete printers fill in
// the language through the virtual operations.
//
// Text goes into a PrintOut, which gathers it in a string and hands it to the
// caller's stream in blocks: writing a name is an append, not a stream
// operation. What was gathered before an error still reaches the stream.
//
// The bound variables free in a subterm are found during the walk itself and
// kept per printer (they do not depend on the root being printed), sorted by
// symbol identifier so that parameter lists do not depend on addresses.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

class PrintOut {
 public:
  // Without a stream the buffer only gathers (a scratch text).
  explicit PrintOut(std::ostream* sink) : sink_(sink) {}
  ~PrintOut() { flush(); }
  PrintOut(const PrintOut&) = delete;
  PrintOut& operator=(const PrintOut&) = delete;

  PrintOut& operator<<(std::string_view s) {
    text_.append(s.data(), s.size());
    if (text_.size() >= kBlock && sink_ != nullptr) flush();
    return *this;
  }
  PrintOut& operator<<(const char* s) { return *this << std::string_view(s); }
  PrintOut& operator<<(const std::string& s) { return *this << std::string_view(s); }
  PrintOut& operator<<(char c) {
    text_.push_back(c);
    return *this;
  }
  template <class N, class = std::enable_if_t<std::is_integral_v<N> && !std::is_same_v<N, char> &&
                                              !std::is_same_v<N, bool>>>
  PrintOut& operator<<(N n) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof(digits), n);
    return *this << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
  }

  // Hands the gathered text to the stream and empties the buffer.
  void flush() noexcept;
  std::string& text() { return text_; }
  void clear() { text_.clear(); }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::ostream* sink_;
  std::string text_;
};

// The bound variables free in each subterm, found bottom-up: a term is added
// once its arguments have been, and its set is then the union of theirs (a
// quantifier removes its own variable). Sets are sorted by symbol identifier
// and shared between terms that have the same one; closed terms take no
// room. What is added stays valid for the life of the cache, since a term's
// free variables do not depend on where it occurs.
class FreeVariableCache {
 public:
  using VarList = std::vector<const Symbol*>;

  explicit FreeVariableCache(const TermManager* mgr) : tm_(mgr), sets_(1) {}
  void add(const Term_* t);
  const VarList& of(const Term_* t) const { return sets_[index_of(t)]; }

 private:
  std::uint32_t index_of(const Term_* t) const {
    if (of_.empty()) return 0;
    auto it = of_.find(t);
    return it == of_.end() ? 0 : it->second;
  }

  const TermManager* tm_;
  std::vector<VarList> sets_;  // sets_[0] is the empty set
  hsh::HashMap<const Term_*, std::uint32_t> of_;
  hsh::HashMap<const Symbol*, std::uint32_t> singletons_;
};

class TermPrinter {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  // Declaration order of symbols (creation order) and sorts.
  struct sym_ty_lt {
    bool operator()(const Symbol* a, const Symbol* b) const { return a->get_id() < b->get_id(); }
    bool operator()(const Type* a, const Type* b) const;
  };
  using SymbolSet = std::set<const Symbol*, sym_ty_lt>;
  using TypeSet = std::set<const Type*, sym_ty_lt>;
  // For each subterm already printed, the text that stands for it in its
  // parents: its label application or its whole inline text.
  using TextMap = hsh::HashMap<const Term_*, std::string>;
  using VarList = std::vector<const Symbol*>;
  using ArgTexts = std::vector<std::string_view>;

  TermPrinter(const TermManager* mgr, const Configuration::Printer* settings);
  virtual ~TermPrinter();
  TermPrinter(const TermPrinter&) = delete;
  TermPrinter& operator=(const TermPrinter&) = delete;

  // One term through the printer's single-term mode.
  void print_term(std::ostream& out, const Term_* t, bool flag);
  // A whole formula with its declarations.
  void print_formula(std::ostream& out, const Term_* formula);
  // Prints the definitions `t` needs that `texts` does not hold yet and
  // returns the text that stands for `t`.
  std::string do_print_term(PrintOut& out, const Term_* t, TextMap& texts);
  // Adds every symbol of `t` and every sort those symbols reach.
  static void collect_symbols_and_types(const TermManager* mgr, const Term_* t, SymbolSet& symbols,
                                        TypeSet& types);
  static void collect_symbols_and_types(const TermManager* mgr,
                                        const std::vector<const Term_*>& terms, SymbolSet& symbols,
                                        TypeSet& types);

  const TermManager* get_term_manager() const { return tm; }
  const Configuration::Printer* get_settings() const { return settings; }

  void print_term(PrintOut& out, const Term_* t, bool flag) { print_single_term(out, t, flag); }
  void print_formula(PrintOut& out, const Term_* formula);

 protected:
  // The bound variables free in `t`, once `t` has been through do_print_term
  // (or compute_free_variables, which needs the arguments' done first).
  const VarList& free_variables(const Term_* t) const { return free_vars_.of(t); }
  void compute_free_variables(const Term_* t) { free_vars_.add(t); }

  virtual void print_type_declaration(PrintOut& out, const Type* t) = 0;
  virtual void print_symbol_declaration(PrintOut& out, const Symbol* s) = 0;
  virtual void print_single_term(PrintOut& out, const Term_* t, bool flag) = 0;
  virtual void get_define_label(const Term_* t, std::string& label) = 0;
  virtual void print_label_application(PrintOut& out, const std::string& label, const Term_* t,
                                       const VarList& vars) = 0;
  virtual void print_term_and_children(PrintOut& out, const Term_* t, const ArgTexts& args) = 0;
  virtual void print_define_section_start(PrintOut&) {}
  virtual void print_define_section_end(PrintOut&) {}
  virtual void print_define_start(PrintOut& out, const std::string& label, const Term_* t) = 0;
  virtual void print_define_end(PrintOut& out, const Term_* t) = 0;
  virtual void print_start(PrintOut&) {}
  virtual void print_end(PrintOut&) {}
  virtual void print_formula_term(PrintOut& out, std::string_view text, const Term_* t) = 0;

  const TermManager* tm;
  const Configuration::Printer* settings;

 private:
  FreeVariableCache free_vars_;
};

}  // namespace zelk
