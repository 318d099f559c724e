// The solver's configuration record.
//
// One plain record holds every setting of the solver. It is a tree of nested
// records, one per component: general settings and the optimisation engines'
// switches at the top, then debug, formula preprocessor, main DPLL engine
// (with its SAT-level preprocessor), the theories, the term printer, the
// optimisation priority and the MaxSAT interface. A component is handed a
// pointer to its own nested record; every nested record except the debug and
// printer records keeps a link to its enclosing record, so that a component
// can still reach the general settings above it (the DPLL engine reads
// `proof_generation` through `dpll.config`).
//
// The bit-vector and floating-point records each own a complete inner DPLL
// record for the inner SAT engine they run; the floating-point record also
// owns a complete bit-vector record for its bit-vector encoding. The link of
// an inner DPLL record leads to the top record.
//
// Links are not settings: copying a record (assignment, `copy_to`) copies
// every setting and leaves every link of the destination pointing into the
// destination. `ParentLink` carries that rule, so the nested records can use
// their defaulted assignment. A nested record is never copy-constructed on its
// own: it needs its parent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/qnumber.hpp"

namespace zelk {

// A non-owning link from a nested record to the record that encloses it.
// Assignment keeps the target's own link, so that copied settings never make
// a record point into another record.
template <typename T>
class ParentLink {
 public:
  explicit ParentLink(T* target) : target_(target) {}
  ParentLink(const ParentLink&) = delete;
  ParentLink& operator=(const ParentLink&) { return *this; }

  T* get() const { return target_; }
  T* operator->() const { return target_; }
  operator T*() const { return target_; }

 private:
  T* target_;
};

class Configuration {
 public:
  struct Debug {
    int api_call_trace = 0;
    std::string api_call_trace_filename;
    bool api_call_trace_dump_config = true;
    bool dump_theory_lemmas = false;
    // The environment enables every section named here in its logger,
    // and all sections when the list is empty.
    std::vector<std::string> log_sections{std::string()};
    bool solver_enabled = true;
    bool term_simplifications = true;
    bool opt_expand_soft = false;

    ~Debug();
  };

  struct Preprocessor {
    bool toplevel_propagation = true;
    int toplevel_propagation_limit = 0;
    int simplification = 55;  // 1 | 2 | 4 | 16 | 32
    bool free_input_propagation = false;
    bool ite_minimization = false;
    int ite_minimization_call_limit = 150000;
    bool interpolation_ite_elimination = false;
    bool partial_nnf_conversion = false;
    bool full_cnf_conversion = false;
    ParentLink<Configuration> config;

    explicit Preprocessor(Configuration* parent) : config(parent) {}
    Preprocessor& operator=(const Preprocessor&) = default;
  };

  struct Dpll {
    // Settings of the SAT-level preprocessor.
    struct Preprocessor {
      int mode = 0;
      int clause_size_limit = 20;
      int subsumption_size_limit = 1000;
      int elimination_grow_limit = 0;
      int elimination_phase = 1;
      bool elimination_recent_vars_only = false;
      bool try_reelimination = true;
      ParentLink<Dpll> dpll;

      explicit Preprocessor(Dpll* parent) : dpll(parent) {}
      Preprocessor& operator=(const Preprocessor&) = default;
    };

    double var_activity_factor = 1 / 0.95;
    double clause_activity_factor = 1 / 0.999;
    double branching_random_frequency = 0.001;
    int restart_strategy = 0;
    int restart_initial = 200;
    double restart_geometric_factor = 1.5;
    double agility_decay = 0.9999;
    double agility_grow_threshold = 0.2;
    double agility_shrink_threshold = 0.15;
    double reduce_db_factor = 1.6;
    bool analysis_switch = true;
    bool simplify_switch = true;
    bool store_tlemmas = false;
    int branching_initial_phase = 0;
    int branching_cache_phase = 2;
    bool branching_random_invalidate_phase_cache = false;
    bool branching_random_ignore_polarity = true;
    bool ghost_filtering = false;
    bool minimize_model = false;
    bool allsat_minimize_model = false;
    bool pop_btpoint_reset_var_order = true;
    bool glucose_var_activity = false;
    bool glucose_learnt_minimization = false;
    int interpolation_mode = 0;
    bool proof_simplification = false;
    bool allsat_allow_duplicates = false;
    int opt_strategy = 1;  // "bin"
    bool opt_verbose = false;
    int opt_bin_max_consecutive = 1;
    QNumber opt_bin_pivot_position;
    QNumber opt_abort_interval;
    bool opt_soft_timeout = false;
    Preprocessor preprocessor;
    ParentLink<Configuration> config;

    explicit Dpll(Configuration* top);
    Dpll& operator=(const Dpll&) = default;
    ~Dpll();

    // Copies every setting of this record and of its preprocessor record
    // into `dest`; `dest` keeps its own links.
    void copy_to(Dpll* dest) const;
  };

  struct Theory {
    struct Euf {
      bool enabled = true;
      bool accept_all_atoms = false;
      int dyn_ack = 0;
      int dyn_ack_threshold = 1;
      int dyn_ack_limit = 1000;
      ParentLink<Theory> theory;

      explicit Euf(Theory* parent) : theory(parent) {}
      Euf& operator=(const Euf&) = default;
    };

    struct La {
      bool enabled = true;
      int lazy_expl_threshold = 10;
      bool split_rat_eq = true;
      bool delay_alien = false;
      int pivoting_greedy_threshold = 0;
      int interpolation_mode = 0;
      bool interpolation_laz_use_floor = true;
      bool pure_equality_filtering = true;
      bool detect_euf_fragment = false;
      bool deduction_enabled = true;
      bool interpolation_laz_split_mixed_eq = true;
      int opt_delta_pow = 6;
      int opt_infinite_pow = 9;
      bool laz_equality_elimination = true;
      bool laz_internal_branch_and_bound = true;
      int laz_internal_branch_and_bound_limit = 1;
      int laz_cuts_from_proofs_mode = 3;
      bool laz_enabled = true;
      bool laz_unit_cube_test = true;
      bool dl_enabled = false;
      // Bit 0: short lemmas, bit 1: long lemmas.
      std::uint32_t dl_tlemma_flags = 3;
      float dl_similarity_threshold = 0.5f;
      bool dl_filter_tlemmas = false;
      ParentLink<Theory> theory;

      explicit La(Theory* parent) : theory(parent) {}
      La& operator=(const La&) = default;
    };

    struct Arr {
      bool enabled = true;
      int mode = 0;
      bool lazy_lemmas = false;
      int max_ext_lemmas = 0;
      bool enable_ext_polarity = true;
      bool enable_ext_arg = true;
      bool enable_witness = true;
      ParentLink<Theory> theory;

      explicit Arr(Theory* parent) : theory(parent) {}
      Arr& operator=(const Arr&) = default;
    };

    struct Bv {
      bool enabled = true;
      bool delay_propagated_eqs = true;
      bool eager = true;
      int bit_blast_mode = 1;
      int interpolation_mode = 0;
      int div_by_zero_mode = 0;
      bool proof_simplification = false;
      bool opt_polarity = true;
      bool opt_branch_preference = false;
      int opt_engine = 2;  // "obvbs"
      Dpll lazydpll;       // settings of the inner SAT engine
      ParentLink<Theory> theory;

      explicit Bv(Theory* parent);
      Bv& operator=(const Bv&) = default;
    };

    struct Fp {
      bool enabled = true;
      int mode = 1;
      bool bv_combination_enabled = true;
      int acdcl_conflict_generalization = 2;
      int interpolation_mode = 0;
      int acdcl_single_propagation_limit = 0;
      int acdcl_single_generalization_limit = 0;
      bool acdcl_generalization_fair = true;
      int minmax_zero_mode = 1;
      int to_bv_overflow_mode = 0;
      bool opt_polarity = true;
      bool opt_branch_preference = false;
      bool opt_safe_bits_only = true;
      int opt_engine = 1;  // "ofpbs"
      Bv bv;               // bit-blasting mode and inner DPLL record of the encoding
      ParentLink<Theory> theory;

      explicit Fp(Theory* parent);
      Fp& operator=(const Fp&) = default;
    };

    struct Na {
      bool enabled = true;
      bool permanent_lemmas = true;
      bool eager_lemmas = false;
      bool enable_tangent_lemmas_frontier = true;
      int tangent_lemmas_rat_approx = 0;
      int tangent_lemmas_limit = 0;
      bool tangent_lemmas_enabled = true;
      bool sat_check_enabled = true;
      bool bound_lemmas_enabled = true;
      bool nta_enabled = true;
      int nta_rat_approx = 3;
      int nta_rat_approx_limit = 10;
      int nta_sat_mode = 1;
      bool nta_eager = true;
      int div_by_zero_mode = 1;
      ParentLink<Theory> theory;

      explicit Na(Theory* parent) : theory(parent) {}
      Na& operator=(const Na&) = default;
    };

    int interface_eq_policy = 2;
    bool pairwise_interface_eq = true;
    bool eq_propagation = true;
    bool pure_literal_filtering = false;
    int interface_eq_batch_size = 100;
    ParentLink<Configuration> config;
    Euf euf;
    La la;
    Arr arr;
    Bv bv;
    Fp fp;
    Na na;

    explicit Theory(Configuration* parent);
    Theory& operator=(const Theory&) = default;
  };

  struct Printer {
    int bv_number_format = 0;
    int fp_number_format = 1;
    std::string defines_prefix;
    bool model_as_formula = false;
  };

  struct Optimization {
    int priority = 0;  // "box"
    ParentLink<Configuration> config;

    explicit Optimization(Configuration* parent) : config(parent) {}
    Optimization& operator=(const Optimization&) = default;
  };

  struct MaxDpll {
    bool share_learnt_clauses = false;
    ParentLink<Configuration> config;

    explicit MaxDpll(Configuration* parent) : config(parent) {}
    MaxDpll& operator=(const MaxDpll&) = default;
  };

  int verbosity = 0;
  bool proof_generation = false;
  bool interpolation = false;
  bool model_generation = false;
  bool bool_model_generation = false;
  bool allow_bool_function_args = false;
  int unsat_core_generation = 0;
  // Set when "opt.maxsmt_engine" maxres turned core generation on for its
  // own checks: the caller asked for no core, and is refused one.
  bool cores_for_maxres_only = false;
  bool shallow_incrementality = false;
  int random_seed = 91648253;
  // Bit 3: bidirectional soft-clause encoding, bit 4: prefer labels of soft
  // clauses when branching, bit 5: no label variables; bits 0-2 and 6 are
  // set and reached by no option.
  std::uint32_t asoft_flags = 0x7F;
  int asoft_encoding = 2;  // "car"
  int maxsmt_engine = 0;   // "omt"
  int asoft_circuit_limit = 20;
  int box_engine = 0;  // "dpll"
  bool box_shuffle = true;
  bool box_branch_preference = true;
  int lex_engine = 1;  // "ite"
  int par_engine = 1;  // "lex"
  int par_mode = 0;    // "incremental"
  bool par_print_model = true;
  Debug debug;
  Preprocessor preprocessor;
  Dpll dpll;
  Theory theory;
  Printer printer;
  Optimization optimization;
  MaxDpll maxdpll;

  Configuration();
  // A copy is a record with the defaults into which the source is copied:
  // its links lead into itself.
  Configuration(const Configuration& other);
  Configuration& operator=(const Configuration&) = default;
  ~Configuration();

  // Copies every setting, at every depth, into `dest`; every link of `dest`
  // keeps leading into `dest`.
  void copy_to(Configuration* dest) const;
};

}  // namespace zelk
