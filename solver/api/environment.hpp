#pragma once
// The solver instance.
//
// An environment holds its own copy of a configuration, a logger on standard
// output, a term manager (its own, or one shared with other environments) and
// one instance of each preprocessing and search component the configuration
// asks for. It keeps the assertion stack: asserting a formula and opening a
// backtrack point only append an entry (a null entry is a backtrack marker),
// so a run of asserts, pushes and pops costs vector operations; entries go
// down to the components only when the assertions are decided, and a pop of
// a level that never went down touches no component.
//
// Components are created by init() in a fixed order and destroyed by
// do_reset() and the destructor in a fixed order; init() after do_reset()
// gives back the state of a fresh environment with the same configuration,
// term manager and termination test. A simplifier installed in an owned term
// manager is destroyed before it.
//
// The virtual operations let a derived environment take part wherever this
// class calls them on itself.

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/terms/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class ApiTracer;
class ConstraintEncoder;
class FreeCoder;
class NNFGenerator;
class PolarityChecker;
class RewriteStack;
class StdTermSimplifier;
class Symbol;
class TermManager;
class TermNormalizer;
class ToplevelPropagator;
class Type;

class Environment {
 public:
  // Every refusal of the environment.
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  // Lets a caller of gc() name further roots; the base adds none.
  class gc_hook {
   public:
    virtual ~gc_hook();
    virtual void operator()(std::vector<const Term_*>& terms, std::vector<const Symbol*>& symbols,
                            std::vector<const Type*>& types);
  };

  using TermMap = hsh::HashMap<const Term_*, const Term_*>;

  // With a term manager of its own.
  Environment(const Configuration* config, bool trace_allowed);
  // Over a term manager that stays its creator's.
  Environment(const Configuration* config, TermManager* term_manager, bool trace_allowed);
  virtual ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // ---- Components -----------------------------------------------------
  virtual void init();
  virtual void do_reset();
  // Rebuilds the components and keeps the assertions and backtrack markers.
  virtual void reset_after_interrupted();
  // Forgets every assertion and rebuilds the components.
  void reset_assertions();
  // Installs the test that long-running work polls (null for none; not owned).
  void set_termination_test(const TerminationTest* test);

  // ---- Declarations -----------------------------------------------------
  const Symbol* declare_function(const std::string& name, const Type* type);
  const Symbol* get_symbol(const std::string& name) const;
  void declare_simple_type(const std::string& name);
  const Type* get_simple_type(const std::string& name);
  const Type* get_compound_type(const std::vector<const Type*>& components);

  // ---- Assertion stack --------------------------------------------------
  virtual void assert_formula(const Term_* formula);
  void push_backtrack_point();
  void pop_backtrack_point();
  size_t num_backtrack_points() const { return num_markers_; }
  // Every asserted formula, oldest first, whether it went down or not.
  void get_asserted_formulas(std::vector<const Term_*>& out) const;

  // ---- Writing SMT-LIB v2 -------------------------------------------------
  // The term alone, shared subterms bound by let, under the printer settings.
  struct outsmt2term {
    const Environment* env;
    const Term_* term;
  };
  // A whole script of one formula: declarations, definitions (define-fun
  // with `use_defines`, let otherwise) and the assertion.
  struct outsmt2script {
    const Environment* env;
    const Term_* term;
    std::string logic;
    bool use_defines;
  };
  std::string to_smt2_string(const Term_* term) const;
  // The terms as one script, each defined under a label that carries its
  // annotations (name, value); a term given twice carries both pairs.
  void to_smt2_script(std::ostream& out, const std::vector<const Term_*>& terms,
                      const std::vector<std::pair<std::string, std::string>>& annotations) const;
  // One line per assertion and "----- i -----" per backtrack point (i its
  // index on the stack), then an empty line.
  void dump_assertion_stack(std::ostream& out) const;
  void dump_assertion_stack() const;
  // The conjunction of the assertions as a script, into the named file
  // (nothing when it cannot be opened) or to standard output (null name).
  void dump_assertion_stack_smtlib(const char* file_name) const;
  // The short text of each term on one line of standard output.
  void print_list(const std::vector<const Term_*>& terms) const;

  // The tracer recording the calls made on this environment, or null.
  ApiTracer* get_api_tracer() const { return api_tracer_.get(); }

  // ---- Substitution and collection --------------------------------------
  // Replaces every subterm found in `map`; the map may gain entries and
  // `seen` is left clear.
  const Term_* apply_substitution(const Term_* term, TermMap& map, std::vector<bool>& seen);
  // The same on a copy of `map`, which stays as it is.
  const Term_* apply_substitution(const Term_* term, const TermMap& map);
  // Frees every term not reachable from the assertions, `keep` and what the
  // hook adds, and rebuilds the components. Over a shared term manager only
  // the rebuild happens.
  void gc(const hsh::HashSet<const Term_*>& keep, gc_hook& hook);
  void gc(const hsh::HashSet<const Term_*>& keep);

  static void do_set_seen(const Term_* t, std::vector<bool>& seen,
                          std::vector<const Term_*>& trail);

  // ---- Simplification -----------------------------------------------------
  // The formula normalised by the environment's normaliser and, when
  // `toplevel` is set, put through a throw-away top-level propagation in
  // which the terms of `protected_terms` are never substituted. Nothing is
  // recorded in the environment.
  const Term_* simplify(const Term_* term, const std::vector<const Term_*>& protected_terms,
                        bool toplevel);

  // ---- Reading SMT-LIB v2 ---------------------------------------------------
  // Declarations the input makes go to the term manager and stay there, also
  // when the input fails later; the assertion stack is never touched.
  //
  // A term text: one or more terms, nothing else. It is read as the argument
  // list of the script reader's internal command; a text that would close
  // that list (an unmatched ')') is refused the moment it is read, before
  // anything after it is looked at. Returns the conjunction of the terms.
  const Term_* from_smt2(std::istream& in);
  const Term_* from_smt2(const char* text);
  const Term_* from_smt2(const std::string& text);
  // A script: the conjunction of its assertions (true when there is none).
  const Term_* from_smt2_script(std::istream& in);
  // A script's annotated terms, in the order the term manager made them: one
  // entry per annotation, the term beside (keyword without its colon, value).
  void from_smt2_script(std::istream& in, std::vector<const Term_*>& terms,
                        std::vector<std::pair<std::string, std::string>>& annotations);

  // ---- Accessors ----------------------------------------------------------
  TermManager* get_term_manager() const { return term_manager_; }
  bool owns_term_manager() const { return own_term_manager_ != nullptr; }
  const Configuration& get_config() const { return config_; }
  Logger& get_logger() { return logger_; }
  const TerminationTest* get_termination_test() const { return termination_test_; }
  StdTermSimplifier* get_term_simplifier() const { return term_simplifier_.get(); }
  RewriteStack* get_rewrite_stack() const { return rewrite_stack_.get(); }
  TermNormalizer* get_normalizer() const { return normalizer_.get(); }
  ToplevelPropagator* get_toplevel_propagator() const { return toplevel_propagator_.get(); }
  FreeCoder* get_free_coder() const { return free_coder_.get(); }
  ConstraintEncoder* get_constraint_encoder() const { return constraint_encoder_.get(); }
  NNFGenerator* get_nnf_generator() const { return nnf_generator_.get(); }
  PolarityChecker* get_polarity_checker() const { return polarity_checker_.get(); }

 private:
  void setup(const Configuration* config, bool trace_allowed);
  // Opens the trace output and makes the tracer the configuration asks for.
  void init_api_tracer();
  // Installs a new construction-time simplifier in the owned term manager;
  // the previous one, if any, is destroyed.
  void install_simplifier();

  Configuration config_;
  std::unique_ptr<std::streambuf> log_buffer_;
  std::ostream log_stream_;
  Logger logger_;
  std::unique_ptr<TermManager> own_term_manager_;
  TermManager* term_manager_;
  // Only in an owned term manager; destroyed before it.
  std::unique_ptr<StdTermSimplifier> term_simplifier_;
  const TerminationTest* termination_test_ = nullptr;
  std::unique_ptr<RewriteStack> rewrite_stack_;
  // Only with "preprocessor.toplevel_propagation".
  std::unique_ptr<ToplevelPropagator> toplevel_propagator_;
  // Only when "preprocessor.simplification" selects a normaliser rule family.
  std::unique_ptr<TermNormalizer> normalizer_;
  // Only with "preprocessor.free_input_propagation".
  std::unique_ptr<FreeCoder> free_coder_;
  // Created once and reset by every later init and reset: it survives
  // do_reset.
  std::unique_ptr<ConstraintEncoder> constraint_encoder_;
  std::unique_ptr<PolarityChecker> polarity_checker_;
  // Only with "preprocessor.partial_nnf_conversion".
  std::unique_ptr<NNFGenerator> nnf_generator_;
  std::vector<const Term_*> assertion_stack_;
  // How many leading entries of the stack have gone down to the components.
  uint64_t asserted_count_ = 0;
  // Markers on the stack, so that counting and refusing a pop take constant
  // time.
  size_t num_markers_ = 0;
  // The trace file (none for standard output) and the tracer writing to it;
  // the tracer is destroyed first, the file's buffer (which closes it) last.
  std::unique_ptr<std::streambuf> trace_buffer_;
  std::unique_ptr<std::ostream> trace_file_;
  std::unique_ptr<ApiTracer> api_tracer_;
};

std::ostream& operator<<(std::ostream& out, const Environment::outsmt2term& o);
std::ostream& operator<<(std::ostream& out, const Environment::outsmt2script& o);

}  // namespace zelk
