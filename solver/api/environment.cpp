#include "solver/api/environment.hpp"
#include "solver/opt/opt_dpll_solver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <utility>

#include "solver/api/classifier_sink.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/dpll/dpll_clause_sink.hpp"
#include "solver/api/aux_environments.hpp"
#include "solver/theory/theory_manager.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/externaldpllenginehook.hpp"
#include "solver/preprocessing/cnf_generator.hpp"
#include "solver/preprocessing/constraint_encoder.hpp"
#include "solver/preprocessing/freecoder.hpp"
#include "solver/preprocessing/nnf_generator.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/preprocessing/tseitin_cnf_generator.hpp"
#include "solver/refutations/unsatcore.hpp"
#include "solver/simplification/normalizer.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/simplification/term_normalizer.hpp"
#include "solver/smtlib/capitracer.hpp"
#include "solver/smtlib/debug_scripts.hpp"
#include "solver/smtlib/smtlib2apitracer.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

// The log's own buffer over the process's standard output.
constexpr size_t kLogBufferSize = 8192;

// The trace file's buffer.
constexpr size_t kTraceBufferSize = 8192;

// Opens the trace file for writing, truncated: a new file gets mode 0600, a
// link is not followed and only a regular file is taken (a pipe or a device
// named by the option would otherwise be written, or block). -1 when the file
// cannot be used.
int open_trace_file(const std::string& name) {
  const int fd = ::open(name.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Why the environment's model is gone after a collection: its terms were
// freed (the text its handles give), or only the components were rebuilt
// (a term manager shared, or kept for a trace), its handles still
// answering.
constexpr const char* kModelCollected = "model no longer available: its terms were collected";
constexpr const char* kModelRebuilt =
    "model no longer available: zelk_gc_env rebuilt the components that made it (decide again "
    "to get a new one)";

// The rule families of "preprocessor.simplification" that the normaliser
// applies (bit 1 is the constraint encoder's).
constexpr int kNormalizerFamilies = 2 | 4 | 8 | 16 | 32;

// Puts the assertion stack back after a rebuild, also when the rebuild
// raised, so that no assertion is ever lost.
struct EnvironmentStackRestore {
  std::vector<const Term_*>& stack;
  size_t& markers;
  std::vector<const Term_*> saved_stack;
  size_t saved_markers;

  EnvironmentStackRestore(std::vector<const Term_*>& s, size_t& m)
      : stack(s), markers(m), saved_stack(std::move(s)), saved_markers(m) {
    stack.clear();
    markers = 0;
  }
  ~EnvironmentStackRestore() {
    stack = std::move(saved_stack);
    markers = saved_markers;
  }
};

}  // namespace

Environment::gc_hook::~gc_hook() = default;

void Environment::gc_hook::operator()(std::vector<const Term_*>&, std::vector<const Symbol*>&,
                                      std::vector<const Type*>&) {}

Environment::Environment(const Configuration* config, bool trace_allowed)
    : log_stream_(nullptr), term_manager_(nullptr) {
  setup(config, trace_allowed);
  own_term_manager_ = std::make_unique<TermManager>();
  term_manager_ = own_term_manager_.get();
  install_simplifier();
  term_manager_->simplification_enabled = true;
  term_manager_->bool_arguments_forbidden = !config_.allow_bool_function_args;
  if (!config_.debug.term_simplifications) term_manager_->simplification_enabled = false;
  init();
  if (trace_allowed) init_api_tracer();
}

Environment::Environment(const Configuration* config, TermManager* term_manager, bool trace_allowed)
    : log_stream_(nullptr), term_manager_(term_manager) {
  setup(config, trace_allowed);
  // The switch belongs to the shared term manager: it holds for every
  // environment over it.
  if (!config_.debug.term_simplifications) term_manager_->simplification_enabled = false;
  init();
  if (trace_allowed) init_api_tracer();
}

void Environment::setup(const Configuration* config, bool) {
  config->copy_to(&config_);
  // Interpolants are read off the refutation and the formulas' groups: a
  // record built in code that asks for them gets what the option implies.
  if (config_.interpolation) {
    config_.proof_generation = true;
    config_.preprocessor.toplevel_propagation = false;
  }
  log_buffer_ =
      std::make_unique<__gnu_cxx::stdio_filebuf<char>>(stdout, std::ios_base::out, kLogBufferSize);
  log_stream_.rdbuf(log_buffer_.get());
  logger_.set_stream(log_stream_);
  logger_.set_verbosity(config_.verbosity);
  // Only an empty list enables every section; otherwise exactly the listed
  // names are enabled, the empty name among them. The default list holds
  // the empty name alone: messages without a section show at their level,
  // every named section ("ENV", "DPLL", ...) stays muted until listed.
  for (const std::string& name : config_.debug.log_sections) logger_.enable_section(name.c_str());
  logger_.enable_all_sections(config_.debug.log_sections.empty());
}

Environment::~Environment() {
  // Model handles may outlive the environment: their stores let go of the
  // terms first.
  orphan_models("model no longer available: its environment was destroyed", true);
  // The tracer first: it may still write the end of its trace.
  api_tracer_.reset();
  if (trace_file_ != nullptr) {
    trace_file_->flush();
  } else {
    std::cout.flush();
  }
  trace_file_.reset();
  trace_buffer_.reset();
  // Components in their teardown order, then the simplifier before the term
  // manager it works for.
  constraint_encoder_.reset();
  toplevel_propagator_.reset();
  normalizer_.reset();
  free_coder_.reset();
  nnf_generator_.reset();
  cnf_generator_.reset();
  classifier_sink_.reset();
  clause_sink_.reset();
  unsat_core_store_.reset();
  rewrite_stack_.reset();
  polarity_checker_.reset();
  release_itp_proof();
  if (theory_manager_ != nullptr) theory_manager_->set_classifier(nullptr);
  // The groups hold clause references of the engine's arena.
  classifier_.reset();
  destroy_theory_manager();
  dpll_.reset();
  if (own_term_manager_ != nullptr) {
    own_term_manager_->simplifier = nullptr;
    term_simplifier_.reset();
    own_term_manager_.reset();
  }
  log_stream_.flush();
}

void Environment::install_simplifier() {
  auto fresh = std::make_unique<StdTermSimplifier>(term_manager_);
  fresh->set_logger(&logger_);
  term_manager_->simplifier = fresh.get();
  term_simplifier_ = std::move(fresh);
}

void Environment::init_api_tracer() {
  const int mode = config_.debug.api_call_trace;
  if (mode == 0) return;
  std::ostream* out = &std::cout;
  const std::string& name = config_.debug.api_call_trace_filename;
  if (!name.empty()) {
    const int fd = open_trace_file(name);
    if (fd < 0) {
      logger_("ENV") << loglevel(1) << "WARNING: can't open file `" << name
                     << "' for writing, tracing of API calls disabled" << endlog;
      return;
    }
    trace_buffer_ =
        std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios_base::out, kTraceBufferSize);
    trace_file_ = std::make_unique<std::ostream>(trace_buffer_.get());
    out = trace_file_.get();
  }
  const bool dump_config = config_.debug.api_call_trace_dump_config;
  if (mode == 1 || mode == 3) {
    api_tracer_ =
        std::make_unique<SmtLib2ApiTracer>(&config_, term_manager_, out, mode == 1, dump_config);
  } else if (mode == 2) {
    api_tracer_ = std::make_unique<CApiTracer>(&config_, term_manager_, out, dump_config);
  }
  // Any other value: the output stays open, and empty.
}

void Environment::init() {
  interrupted_ = false;
  asserted_count_ = 0;
  unsat_depth_ = -1;
  last_result_ = -1;
  unknown_reason_.clear();
  unsat_assumptions_.clear();
  unsat_assumption_atoms_.clear();
  core_answer_ = false;
  assumptions_answer_ = false;
  unsat_by_enumeration_ = false;
  collected_certificates_ = 0;
  if (external_solver_ != nullptr) {
    // The caller's engine searches; the hook keeps the variables, the
    // backtrack points and the theory side.
    auto hook = std::make_unique<ExternalDpllEngineHook>(&config_.dpll, term_manager_);
    hook->set_dpll_engine_interface(external_solver_);
    dpll_ = std::move(hook);
  } else {
    dpll_ = std::make_unique<opt::OptDpllSolver>(&config_.dpll, term_manager_);
  }
  theory_manager_ =
      std::make_unique<opt::OptTheoryManager>(&config_.theory, term_manager_, dpll_.get());
  theory_manager_->set_formula_printer(print_formula_script);
  theory_manager_->set_benchmark_printer(print_formula_benchmark);
  install_aux_environments(*theory_manager_);
  dpll_->set_theory_manager(theory_manager_.get());
  dpll_->set_logger(&logger_, config_.verbosity > 2 ? "DPLL" : "", "");
  theory_manager_->set_logger(&logger_);
  rewrite_stack_ = std::make_unique<RewriteStack>();
  const Configuration::Preprocessor& pre = config_.preprocessor;
  if (pre.toplevel_propagation) {
    toplevel_propagator_ = std::make_unique<ToplevelPropagator>(
        term_manager_, rewrite_stack_.get(), config_.model_generation, true,
        config_.theory.na.div_by_zero_mode == 1);
    toplevel_propagator_->set_names_allowed(!config_.proof_generation);
    toplevel_propagator_->set_logger(&logger_);
  }
  if ((pre.simplification & kNormalizerFamilies) != 0) {
    normalizer_ = std::make_unique<TermNormalizer>(term_manager_);
    normalizer_->set_logger(&logger_);
    register_preprocessing_normalizations(&config_, normalizer_.get(), rewrite_stack_.get());
  }
  if (pre.free_input_propagation) {
    free_coder_ = std::make_unique<FreeCoder>(term_manager_, rewrite_stack_.get());
    free_coder_->set_logger(&logger_);
  }
  if (constraint_encoder_ != nullptr) {
    constraint_encoder_->reset();
    constraint_encoder_->set_rewrite_stack(rewrite_stack_.get());
  } else {
    ConstraintEncoder::config cfg;
    cfg.eliminate_encoded_terms = config_.interpolation && pre.interpolation_ite_elimination;
    cfg.ite_simplifications = (pre.simplification & 1) != 0;
    cfg.ite_minimization = pre.ite_minimization;
    cfg.ite_minimization_call_limit = pre.ite_minimization_call_limit;
    cfg.bv_div_by_zero_uf = config_.theory.bv.div_by_zero_mode == 1;
    cfg.fp_minmax_zero_uf = config_.theory.fp.minmax_zero_mode == 4;
    cfg.times_zero_line = false;
    cfg.na_div_by_zero_uf = config_.theory.na.div_by_zero_mode == 1;
    cfg.fp_to_bv_overflow_uf = config_.theory.fp.to_bv_overflow_mode == 1;
    constraint_encoder_ =
        std::make_unique<ConstraintEncoder>(term_manager_, cfg, rewrite_stack_.get());
  }
  polarity_checker_ = std::make_unique<PolarityChecker>(term_manager_);
  theory_manager_->set_polarity_checker(polarity_checker_.get());
  clause_sink_ = new_clause_sink();
  false_group_ = -1;
  if (config_.interpolation) {
    classifier_ = std::make_unique<itp::AtomClassifier>();
    classifier_->set_dpll(dpll_.get());
    theory_manager_->set_classifier(classifier_.get());
    constraint_encoder_->set_classifier(classifier_.get());
    // The groups made before a reset keep their numbers.
    for (int g = 0; g < itp_group_count_; ++g) classifier_->new_group_index();
  }
  if (config_.unsat_core_generation != 0) {
    unsat_core_store_ = std::make_unique<UnsatCoreStore>(dpll_.get());
  }
  if (config_.unsat_core_generation != 0 || classifier_ != nullptr) {
    classifier_sink_ = std::make_unique<ClassifierSink>(
        term_manager_, classifier_.get(), clause_sink_.get(), unsat_core_store_.get());
    cnf_generator_ = std::make_unique<TseitinCNFGenerator<ClassifierSink>>(
        term_manager_, classifier_sink_.get(), pre.full_cnf_conversion);
  } else {
    cnf_generator_ = std::make_unique<TseitinCNFGenerator<DpllClauseSink>>(
        term_manager_, clause_sink_.get(), pre.full_cnf_conversion);
  }
  if (pre.partial_nnf_conversion) nnf_generator_ = std::make_unique<NNFGenerator>(term_manager_);
  label_counter_ = 1;
  set_termination_test(termination_test_);
}

void Environment::do_reset() {
  // The model first: a store a handle keeps finishes its work with the
  // components still in place.
  reset_model();
  // The encoder stays, emptied: its caches of symbols go with the reset, so
  // none outlives a collection of the term manager. The rewrite stack and
  // the classifier it records into are destroyed below: it lets go of them
  // now, and init() hands it their successors.
  constraint_encoder_->reset();
  constraint_encoder_->set_rewrite_stack(nullptr);
  constraint_encoder_->clear_classifier();
  toplevel_propagator_.reset();
  normalizer_.reset();
  free_coder_.reset();
  nnf_generator_.reset();
  cnf_generator_.reset();
  classifier_sink_.reset();
  clause_sink_.reset();
  unsat_core_store_.reset();
  rewrite_stack_.reset();
  polarity_checker_.reset();
  release_itp_proof();
  if (theory_manager_ != nullptr) theory_manager_->set_classifier(nullptr);
  // The groups hold clause references of the engine's arena.
  classifier_.reset();
  destroy_theory_manager();
  dpll_.reset();
  assertion_stack_.clear();
  num_markers_ = 0;
  shallow_labels_.clear();
}

void Environment::reset_assertions() {
  if (api_tracer_ != nullptr) api_tracer_->trace_reset_assertions();
  do_reset();
  try {
    if (external_solver_ != nullptr) external_solver_->reset_interface();
  } catch (...) {
    // The engine's failure is the caller's answer; the components are
    // rebuilt all the same.
    init_or_own_engine();
    throw;
  }
  init_or_own_engine();
}

std::unique_ptr<DpllClauseSink> Environment::new_clause_sink() {
  return std::make_unique<DpllClauseSink>(term_manager_, dpll_.get(), polarity_checker_.get());
}

void Environment::set_external_solver(dpll::ExternalDpllInterface* engine) {
  if (!assertion_stack_.empty())
    throw error("can't set external solver, assertion stack is not empty");
  external_solver_ = engine;
  do_reset();
  init_or_own_engine();
}

void Environment::init_or_own_engine() {
  try {
    init();
  } catch (...) {
    // An engine that can't be connected (it refuses its callback handle,
    // or proofs are asked for) would leave no components at all: the
    // environment goes back to its own engine and reports the failure.
    if (external_solver_ == nullptr) throw;
    external_solver_ = nullptr;
    do_reset();
    init();
    throw;
  }
}

void Environment::reset_after_interrupted() {
  interrupted_ = false;
  // The open shallow labels are not kept: sending the stack down again makes
  // them again, one per marker, so each is listed once.
  EnvironmentStackRestore keep(assertion_stack_, num_markers_);
  // The assertions stay, and so does the group the next one goes to.
  const int group = classifier_ != nullptr ? classifier_->get_current_group() : -1;
  reset_assertions();
  if (classifier_ != nullptr && group >= 0) classifier_->set_current_group(group);
}

void Environment::destroy_theory_manager() {
  // The engine must not reach a manager that is gone.
  if (dpll_ != nullptr) dpll_->set_theory_manager(nullptr);
  theory_manager_.reset();
}

void Environment::set_termination_test(const TerminationTest* test) {
  termination_test_ = test;
  if (dpll_ != nullptr) dpll_->set_termination_test(test);
  if (theory_manager_ != nullptr) theory_manager_->set_termination_test(test);
  if (model_store_ != nullptr) model_store_->set_termination_test(test);
  if (cnf_generator_ != nullptr) cnf_generator_->set_termination_test(test);
  if (toplevel_propagator_ != nullptr) toplevel_propagator_->set_termination_test(test);
  // The encoder walks every formula sent down: a stop must be heard there
  // too, not first in the search.
  if (constraint_encoder_ != nullptr) constraint_encoder_->set_termination_test(test);
}

// ---- Declarations ------------------------------------------------------------------

const Symbol* Environment::declare_function(const std::string& name, const Type* type) {
  // The written scripts of terms over such a symbol would not read back:
  // the reader takes the name for its own function, quoted or not.
  if (smtlib_v2_builtin_function(name)) {
    throw error("can't declare `" + name + "': it names a built-in function of SMT-LIB");
  }
  if (smtlib_v2_predefined_constant(name)) {
    throw error("can't declare `" + name + "': it names a built-in constant of SMT-LIB");
  }
  const Symbol* s = term_manager_->make_symbol(name, type);
  if (api_tracer_ != nullptr) api_tracer_->trace_symbol_declaration(s);
  return s;
}

const Symbol* Environment::get_symbol(const std::string& name) const {
  return term_manager_->signature->get_symbol(name.c_str());
}

void Environment::declare_simple_type(const std::string& name) {
  if (term_manager_->get_simple_type(name, true) != nullptr) {
    throw error("Already-declared type: " + name);
  }
  const Type* t = term_manager_->get_simple_type(name, false);
  if (api_tracer_ != nullptr) api_tracer_->trace_type_declaration(t);
}

const Type* Environment::get_simple_type(const std::string& name) {
  const Type* t = term_manager_->get_simple_type(name, true);
  if (t == nullptr) throw error("Undeclared type: " + name);
  return t;
}

const Type* Environment::get_compound_type(const std::vector<const Type*>& components) {
  return term_manager_->get_compound_type(components);
}

// ---- Assertion stack ---------------------------------------------------------------

void Environment::assert_formula(const Term_* formula) {
  // Only a formula can hold: a term of another sort would reach the engines
  // as an atom of no theory.
  term_manager_->typecheck(formula, term_manager_->bool_type, "assert");
  if (classifier_ != nullptr) {
    if (classifier_->get_current_group() < 0)
      throw error("Interpolation enabled, but no interpolation group set");
    assertion_groups_.resize(assertion_stack_.size());
    assertion_groups_.push_back(classifier_->get_current_group());
  }
  assertion_stack_.push_back(formula);
  if (api_tracer_ != nullptr) api_tracer_->trace_assert_formula(formula);
}

void Environment::push_backtrack_point() {
  if (api_tracer_ != nullptr) api_tracer_->trace_push_backtrack_point();
  if (classifier_ != nullptr) {
    assertion_groups_.resize(assertion_stack_.size());
    assertion_groups_.push_back(-1);
  }
  assertion_stack_.push_back(nullptr);
  ++num_markers_;
}

void Environment::pop_backtrack_point() {
  if (api_tracer_ != nullptr) api_tracer_->trace_pop_backtrack_point();
  if (num_markers_ == 0) throw error("no backtrack points to pop");
  // A stopped check may have left the engine short of the levels the stack
  // says went down; rebuilt, nothing has gone down and the pop is the
  // stack's alone.
  if (interrupted_) reset_after_interrupted();
  // A level that never went down is only taken off the stack.
  while (assertion_stack_.size() > asserted_count_) {
    const Term_* top = assertion_stack_.back();
    assertion_stack_.pop_back();
    if (top == nullptr) {
      --num_markers_;
      return;
    }
  }
  do_pop_backtrack_point();
}

void Environment::get_asserted_formulas(std::vector<const Term_*>& out) const {
  out.clear();
  for (const Term_* f : assertion_stack_) {
    if (f != nullptr) out.push_back(f);
  }
}

void Environment::get_asserted_formulas(std::vector<const Term_*>& out, size_t levels) const {
  out.clear();
  size_t markers = 0;
  for (const Term_* f : assertion_stack_) {
    if (f != nullptr) {
      out.push_back(f);
    } else if (++markers > levels) {
      return;
    }
  }
}

void Environment::get_recorded_formulas(size_t from, std::vector<const Term_*>& out) const {
  for (size_t i = from; i < assertion_stack_.size(); ++i) {
    if (assertion_stack_[i] != nullptr) out.push_back(assertion_stack_[i]);
  }
}

Environment::Records Environment::take_records(size_t from) {
  Records r;
  from = std::max(from, static_cast<size_t>(asserted_count_));
  if (from >= assertion_stack_.size()) return r;
  r.entries.assign(assertion_stack_.begin() + static_cast<std::ptrdiff_t>(from), assertion_stack_.end());
  if (classifier_ != nullptr) {
    assertion_groups_.resize(assertion_stack_.size(), -1);
    r.groups.assign(assertion_groups_.begin() + static_cast<std::ptrdiff_t>(from), assertion_groups_.end());
    assertion_groups_.resize(from);
  }
  assertion_stack_.resize(from);
  num_markers_ -= static_cast<size_t>(std::count(r.entries.begin(), r.entries.end(), nullptr));
  return r;
}

void Environment::put_back_records(const Records& records) {
  if (classifier_ != nullptr) {
    assertion_groups_.resize(assertion_stack_.size(), -1);
    assertion_groups_.insert(assertion_groups_.end(), records.groups.begin(), records.groups.end());
  }
  assertion_stack_.insert(assertion_stack_.end(), records.entries.begin(), records.entries.end());
  num_markers_ += static_cast<size_t>(std::count(records.entries.begin(), records.entries.end(), nullptr));
}

// ---- Substitution and collection ---------------------------------------------------

const Term_* Environment::apply_substitution(const Term_* term, TermMap& map,
                                             std::vector<bool>& seen) {
  return term_manager_->substitute(term, map, seen, true);
}

const Term_* Environment::apply_substitution(const Term_* term, const TermMap& map) {
  TermMap copy(map);
  std::vector<bool> seen;
  return apply_substitution(term, copy, seen);
}

void Environment::gc(const hsh::HashSet<const Term_*>& keep, gc_hook& hook) {
  logger_("ENV") << loglevel(2) << "gc" << endlog;
  EnvironmentStackRestore kept(assertion_stack_, num_markers_);
  // With a tracer attached nothing is collected: the trace refers to every
  // term, symbol and sort it has seen.
  const bool collects = (owns_term_manager() || shared_collection_ != nullptr) &&
                        (shared_collection_ == nullptr || shared_collection_->frees) &&
                        api_tracer_ == nullptr;
  // A model in place goes with the components; the queries that find it
  // gone say why, as its handles do.
  const bool had_model = model_store_ != nullptr;
  // A model an earlier collection took stays gone for the same reason.
  const std::string gone = model_gone_reason_;
  if (collects) orphan_models(kModelCollected, false);
  // The group the next assertion goes to is the caller's choice, which the
  // rebuilt classifier must keep.
  const int group = classifier_ != nullptr ? classifier_->get_current_group() : -1;
  // What the answer in place leaves to be asked for goes with the components.
  // (An earlier collection's stay taken until the next decision.)
  const unsigned taken = certificates_in_place() | collected_certificates_;
  do_reset();
  if (collects) {
    std::vector<const Term_*> roots;
    roots.reserve(keep.size() + kept.saved_stack.size());
    for (const Term_* t : keep) roots.push_back(t);
    for (const Term_* f : kept.saved_stack) {
      if (f != nullptr) roots.push_back(f);
    }
    std::vector<const Symbol*> symbols;
    std::vector<const Type*> types;
    hook(roots, symbols, types);
    if (shared_collection_ != nullptr) {
      shared_collection_->relay(roots, symbols, types);
    } else {
      collect_unreachable(roots, symbols, types);
    }
  }
  init_or_own_engine();
  collected_certificates_ = taken;
  if (classifier_ != nullptr && group >= 0) classifier_->set_current_group(group);
  if (had_model) {
    model_gone_reason_ = collects ? kModelCollected : kModelRebuilt;
  } else {
    model_gone_reason_ = gone;
  }
}

unsigned Environment::certificates_in_place() const {
  unsigned in_place = 0;
  if (last_result_ == 0 && core_answer_) in_place |= kCoreCertificate;
  // An unsatisfiable answer under assumptions has its list, the empty one
  // (the assertions alone refute) included.
  if (!unsat_assumptions_.empty() || (last_result_ == 0 && assumptions_answer_)) {
    in_place |= kAssumptionsCertificate;
  }
  if (dpll_ != nullptr && dpll_->has_unsat_proof()) in_place |= kProofCertificate;
  if (dpll_ != nullptr && !dpll_->stored_theory_lemmas().empty()) in_place |= kLemmasCertificate;
  return in_place;
}

void Environment::collect_unreachable(std::vector<const Term_*>& roots,
                                      std::vector<const Symbol*>& symbols,
                                      std::vector<const Type*>& types) {
  term_manager_->gc(roots, symbols, types);
  // The old simplifier may remember collected terms.
  install_simplifier();
}

void Environment::check_certificates_kept(Certificate which) const {
  if ((collected_certificates_ & which) != 0) {
    throw error(
        "the last answer's certificates are gone: zelk_gc_env collected them with the "
        "components that held them (decide again to get new ones)");
  }
}

void Environment::gc(const hsh::HashSet<const Term_*>& keep) {
  gc_hook base;
  gc(keep, base);
}

const Term_* Environment::simplify(const Term_* t, const std::vector<const Term_*>& protected_terms,
                                   bool toplevel) {
  if (normalizer_ != nullptr) {
    // The user's simplification is no preprocessing: nothing to replay.
    RewriteStack::Pause quiet(rewrite_stack_.get());
    t = (*normalizer_)(t);
  }
  if (!toplevel) return t;
  if (TermManager::sort_of(t) != term_manager_->bool_type || t->get_arity() == 0) return t;
  ToplevelPropagator tp(term_manager_, nullptr, false, true, true);
  for (const Term_* p : protected_terms) tp.set_protected(p);
  return tp(t, -1);
}

void Environment::do_set_seen(const Term_* t, std::vector<bool>& seen,
                              std::vector<const Term_*>& trail) {
  set_seen(t, seen, trail);
}

}  // namespace zelk
