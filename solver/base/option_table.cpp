/*
 * Declares the solver's options as one table and ties them to the Configuration record. A row
 * joins an option's name, type, help group, check and help text with an accessor for its record
 * field (std::monostate where it has none), plus two positions that place it in a visit order and
 * a dump order. Some rows also carry a function that adjusts other settings; it reads the record,
 * so the option's own value has to be stored there first. Callers get views of the table as
 * declared or in either order, and the group titles by number. A separate helper widens float
 * values by way of their decimal text.
 */
#include "solver/base/option_table.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace zelk::options {
namespace {

// Help groups, numbered from 1 in declaration order.
enum Group {
  // Rows store this number and the titles are a plain array, so the enumerators and kGroupTitles
  // must keep the same order. The title of group g sits at index g - 1: kTheory is 6, and "Theory
  // options:" is at index 5. A group inserted in the middle renumbers all those after it and needs
  // its title at the matching place.
  kGeneral = 1,
  kDebug,
  kPrinter,
  // The group comes from the row's own column and not from the option's name:
  // maxdpll.share_learnt_clauses is listed here as well, although its name has another prefix.
  kPreprocessor,
  kDpll,
  // BV_INNER and FP_INNER write this group into the rows they make, so the settings of the inner
  // SAT engines appear among the theory options and not under kDpll.
  kTheory,
  // The field behind an option can live in a different part of the record than the group suggests.
  // In this group opt.soft_timeout and opt.verbose are kept under dpll, and opt.debug.expand_soft
  // under debug.
  kOptGeneral,
  kOptBox,
  kOptLex,
  kOptPareto,
  // The fields of this group sit in the dpll part of the record with an opt_ prefix, for example
  // opt.strategy in dpll.opt_strategy.
  kOptSearch,
  kOptPb,
  // As the last group this is number 13, which is also the number of titles. A group added after
  // it needs one more title at the end of kGroupTitles.
  kOptTheory,
};

// Index 0 belongs to group 1, so a reader has to subtract one from a row's group number. No
// compile-time check compares this list with Group: a title left out here still compiles and moves
// every later heading up by one group.
constexpr const char* kGroupTitles[] = {
    "General options:",
    "Debug options:",
    "Printer options:",
    "Preprocessor options:",
    "DPLL options:",
    "Theory options:",
    "Optimization general options:",
    "Optimization Boxed-Search options:",
    "Optimization Lexicographic-Search options:",
    "Optimization Pareto-Search options:",
    "Optimization search options:",
    "Optimization pb/maxsmt options:",
    "Optimization theory options:",
};

// An empty check adds no limit beyond what the option's type already demands. Rows state it
// explicitly because the check column comes before the help text in the positional initializer and
// cannot be skipped.
constexpr Check none() { return {}; }
// The lower end is INT_MIN, so this check sets an upper limit alone. For an option with numbered
// choices the limit is the last choice, as 3 for dpll.restart_strategy, and it must grow when a
// choice is added. For preprocessor.simplification it is 63, the sum 1 + 2 + 4 + 8 + 16 + 32 of
// the flags in its help text, so a seventh flag of 64 would need a limit of 127.
constexpr Check at_most(int n) { return {Check::kIntRange, INT_MIN, n}; }
// The upper end is INT_MAX, so this check sets a lower limit alone. Rows use it in two ways:
// at_least(0) keeps negative numbers out where 0 has a meaning of its own, such as no limit, while
// at_least(1) also keeps out 0, as for dpll.preprocessor.elimination_phase.
constexpr Check at_least(int n) { return {Check::kIntRange, n, INT_MAX}; }
// Limits both ends, and both belong to the range: dpll.preprocessor.mode uses between(0, 2) for
// its three documented modes 0, 1 and 2.
constexpr Check between(int lo, int hi) { return {Check::kIntRange, lo, hi}; }
// Excludes a single value and leaves the rest of the type's range open, which a range check cannot
// express. It serves random_seed, whose help text rules out 0.
constexpr Check not_zero() { return {Check::kNotZero}; }
// Guards the frequency of random decisions, in the main DPLL engine and in the inner engines of BV
// and FP alike. The three rows share the check, so changing it changes all of them.
constexpr Check float_at_most_one() { return {Check::kFloatAtMostOne}; }
// For an option whose two end points are both excluded: theory.la.dl_similarity_threshold
// documents the interval ]0, 1[, so 0.5 fits while 0 and 1 do not.
constexpr Check float_open_unit() { return {Check::kFloatOpenUnit}; }
// Meant for an option of type OPT_STR whose text is a rational number, so the value need not pass
// through a float. Its row, opt.bin.pivot_position, documents the interval ]0, 1]: unlike in
// float_open_unit, the upper end 1 is allowed.
constexpr Check rational_unit() { return {Check::kRationalUnit}; }
// Also for a rational number held as text. Zero has to pass, because the help text of
// opt.abort_interval gives 0 as the default and lets the limit take effect only above zero.
constexpr Check rational_not_negative() { return {Check::kRationalNotNegative}; }

// Accessor of the record field at `path`, typed by that field.
#define F(path)                     \
  +[](Configuration & c) -> auto& { \
    return c.path;                  \
  }
// The field holds a number and the words are its names, counted from 0 in the order written.
// maxsmt_engine_implies depends on this: with "omt", "maxres", "ext" it tests for 1 as MaxRes and
// 2 as the external engine. Reordering the words or inserting one in the middle therefore changes
// the meaning of stored numbers, so new words belong at the end. The unary plus in F turns the
// lambda into a plain function pointer, whose return type tells which kind of field it reaches.
#define KEYWORDS(path, ...)  \
  Keyword {                  \
    F(path), { __VA_ARGS__ } \
  }
// Lets several Boolean options share one unsigned field, where each owns a single bit. In
// theory.la.dl_tlemma_flags, dl_short_tlemmas has bit 0, mask 1, and dl_long_tlemmas has bit 1,
// mask 2; with both on, those two bits add up to 3. Two options on the same field must not be
// given the same bit number.
#define BIT(path, n) \
  FlagBit { F(path), 1u << (n), false }
// For an option whose name states the opposite of what its bit stands for, so that true goes with
// a cleared bit. opt.asoft.no_bidirection is tied this way to bit 3 of asoft_flags, mask 8: with
// the option false the bit is set. The neighbouring bits 4 and 5 of the same field are used
// without inversion.
#define INVERTED_BIT(path, n) \
  FlagBit { F(path), 1u << (n), true }

// The settings of the inner SAT engines repeat main DPLL options; their rows
// differ only in name, field, positions and help text.
#define BV_INNER(field, type, visit, dump, check)                                                 \
  OptionRow {                                                                                     \
    "theory.bv.lazydpll." #field, type, kTheory, visit, dump, F(theory.bv.lazydpll.field), check, \
        "\"dpll." #field "\" option for the inner DPLL solver used by BV in lazy mode."           \
  }
// The option name and the path in the record differ here: the row "theory.fp.dpll.restart_initial"
// reaches theory.fp.bv.lazydpll.restart_initial. The field argument is used both as a string and
// as a member name, so it must be spelled exactly like the member, and a renamed member also
// renames the option seen by users.
#define FP_INNER(field, type, visit, dump, check)                                                \
  OptionRow {                                                                                    \
    "theory.fp.dpll." #field, type, kTheory, visit, dump, F(theory.fp.bv.lazydpll.field), check, \
        "\"dpll." #field "\" option for the inner DPLL solver used by FP."                       \
  }

// Attaches a follow-up function to a row. The function receives only the record and not the new
// value, so it has to run after the value has been stored. The parameter is a plain OptionRow and
// not a template type, which is what lets the table pass a braced list of columns directly and
// nest these wrappers around one another.
OptionRow implies(OptionRow row, void (*implied)(Configuration&)) {
  // The row was taken by value, so this changes the caller's temporary copy and not an entry
  // already in the table. A row has room for one function: wrapping it in a second implies would
  // replace the first, so joint effects belong in a single function.
  row.implied = implied;
  return row;
}

// Sets a mark that concerns the dump alone; the option's type, check and help text stay as
// written. Rows such as verbosity and the dynamic Ackermann limits carry it, while many other
// OPT_UINT rows do not, so the mark cannot be derived from the type and has to be kept when a row
// is edited.
OptionRow unsigned_in_dump(OptionRow row) {
  // Rows that are not wrapped leave this member out of their braces and keep its default, so the
  // mark appears only where the table asks for it.
  row.dump_unsigned = true;
  return row;
}

// Changes the order of two steps for one row: the value goes into the record first and the check
// comes second. unsat_core_generation is the sole row marked this way. The mark is independent of
// the one set by implies, and that row carries both.
OptionRow stored_before_check(OptionRow row) {
  // The check itself stays in place, at_most(3) for the marked row; the flag concerns when it
  // happens and not whether it does.
  row.store_before_check = true;
  return row;
}

// Interpolation needs proofs, and top-level propagation would hide the
// origin of formulas from the interpolant.
void interpolation_implies(Configuration& c) {
  // Acts when the option is switched on. Setting it to false changes nothing here, so proof
  // generation and propagation keep the values they have at that moment and do not return to
  // earlier ones.
  if (c.interpolation) {
    // Overwrites the record field directly. The proof_generation row has no follow-up function of
    // its own, so nothing else is set off by this.
    c.proof_generation = true;
    // Replaces whatever was chosen for propagation before, including an explicit true.
    c.preprocessor.toplevel_propagation = false;
  }
}

// Boolean models must keep every atom, which top-level propagation removes.
void bool_model_generation_implies(Configuration& c) {
  // As with interpolation, only switching on has an effect; false does not turn propagation back
  // on, since another option may need it off.
  if (c.bool_model_generation) {
    // Proof generation is left alone, in contrast to interpolation_implies: this option needs the
    // atoms to survive, not a record of how they were derived.
    c.preprocessor.toplevel_propagation = false;
  }
}

// Brings the other settings in line with the chosen core technique: 0 is off, 1 proof-based, 2
// lemma lifting and 3 assumptions-based. It works together with maxsmt_engine_implies, and the two
// are written so that choosing lemma lifting and MaxRes gives the same settings in either order:
// technique 2, stored lemmas, proofs on, propagation off and cores_for_maxres_only false.
void unsat_core_generation_implies(Configuration& c) {
  // The technique is read back from the record, so the new value has to be there before this
  // function is called; otherwise the settings below would follow the previous technique.
  const int technique = c.unsat_core_generation;
  // The caller's own choice from now on.
  c.cores_for_maxres_only = false;
  // Covers techniques 1, 2 and 3 together, because cores must refer to the formulas as they were
  // asserted, and propagation of top-level facts would rewrite them. Technique 0 leaves the
  // setting as it is.
  if (technique != 0) {
    // The tests that follow add what a single technique needs on top of this. Technique 3 matches
    // neither of them, so for it this is the only setting changed besides the ownership flag
    // cleared above.
    c.preprocessor.toplevel_propagation = false;
  }
  // The tests on the technique exclude one another, so their order does not matter. What they
  // switch on stays on when the technique changes later: going from 1 to 3 leaves proof generation
  // true.
  if (technique == 1) {
    // The cores are read out of the proof, so without this there would be nothing to extract them
    // from.
    c.proof_generation = true;  // proof-based cores
  }
  // Lemma lifting works from the theory lemmas found during search. It needs no proof for a
  // caller's own cores, which is why proof generation is switched on below just for MaxRes.
  if (technique == 2) {
    // Without storage the lemmas could not be retrieved once the search is over.
    // maxsmt_engine_implies sets the same field for the external MaxSAT engine.
    c.dpll.store_tlemmas = true;  // lemma lifting
    // MaxRes reads the cores of its own checks, where no caller's extractor
    // stands in: lemma lifting alone would leave it without a proof to read.
    if (c.maxsmt_engine == 1) c.proof_generation = true;
  }
}

// The MaxRes engine works on proof-based unsat cores; an explicit core
// technique takes precedence.
void maxsmt_engine_implies(Configuration& c) {
  // Steps in only while no core technique is set. With technique 1, 2 or 3 already chosen the
  // block is skipped and that choice is kept. The test for technique 2 further down reads the
  // field again after this block, which can only have changed it from 0 to 1, so the two never act
  // in the same call.
  if (c.maxsmt_engine == 1 && c.unsat_core_generation == 0) {
    // Written straight into the record, so unsat_core_generation_implies does not run for it. The
    // block therefore has to repeat what that function would set for technique 1; a new
    // requirement of proof-based cores must be added in both places.
    c.unsat_core_generation = 1;
    // Records that cores were switched on for the engine and not asked for by the caller.
    // unsat_core_generation_implies clears the flag again as soon as the caller sets a technique,
    // even when it is the same technique 1.
    c.cores_for_maxres_only = true;
    // Same need as in unsat_core_generation_implies for technique 1: proof-based cores come from a
    // proof.
    c.proof_generation = true;
    // Also part of what technique 1 requires. Example: with all four settings at 0 or false and
    // propagation on, choosing maxres ends with technique 1, the ownership flag and proofs true,
    // and propagation false.
    c.preprocessor.toplevel_propagation = false;
  }
  // Under lemma lifting the cores MaxRes reads of its own checks come from
  // the proof road, as no caller's extractor is there for them.
  if (c.maxsmt_engine == 1 && c.unsat_core_generation == 2) c.proof_generation = true;
  // Lemma lifting sends the SAT engine's stored theory lemmas, and assumes
  // soft literals that top-level propagation must not rewrite away.
  if (c.maxsmt_engine == 2) {
    // The same setting that core technique 2 needs, but here no core technique is selected:
    // unsat_core_generation keeps its value and proof generation is not touched.
    c.dpll.store_tlemmas = true;
    // Set here separately because the MaxRes block above does not apply to engine 2. Engine 0,
    // "omt", passes through this function without changing anything.
    c.preprocessor.toplevel_propagation = false;
  }
}

// The columns are name, type, group, visit position, dump position, field, check and help text.
// Position 0 leaves a row out of that order: opt.output_format has no field and is in neither,
// allow_bool_function_args is visited but not dumped. The positions in use run without gap or
// repeat from 1 to 174 for visiting and 1 to 170 for dumping, so a new option takes the next
// number or renumbers those behind it. The wrappers are not constexpr, so static initializers in
// other source files must not rely on the table being filled.
const OptionRow kRows[] = {
    // General options.
    unsigned_in_dump({"verbosity", OPT_UINT, kGeneral, 10, 1, F(verbosity), at_most(2),
                      "Sets the verbosity level of the solver's log output (0 to 2)."}),
    {"proof_generation", OPT_BOOL, kGeneral, 11, 2, F(proof_generation), none(),
     "If true, proofs are built during search."},
    implies({"interpolation", OPT_BOOL, kGeneral, 20, 3, F(interpolation), none(),
             "If true, enables the computation of interpolants."},
            interpolation_implies),
    {"model_generation", OPT_BOOL, kGeneral, 21, 4, F(model_generation), none(),
     "If true, models are built after satisfiable checks."},
    implies({"bool_model_generation", OPT_BOOL, kGeneral, 22, 5, F(bool_model_generation), none(),
             "If true, models assign only the atoms known to the DPLL engine."},
            bool_model_generation_implies),
    implies(stored_before_check(
                {"unsat_core_generation", OPT_UINT, kGeneral, 23, 6, F(unsat_core_generation),
                 at_most(3),
                 "Enable unsat core generation. Possible values are:\n- 0 : turn off unsat core "
                 "generation\n- 1 : use proof-based unsat core generation\n- 2 : use lemma-lifting "
                 "algorithm\n- 3 : use assumptions-based algorithm."}),
            unsat_core_generation_implies),
    {"random_seed", OPT_UINT, kGeneral, 24, 7, F(random_seed), not_zero(),
     "Seed of the solver's pseudo-random generators (not 0)."},
    {"allow_bool_function_args", OPT_BOOL, kGeneral, 25, 0, F(allow_bool_function_args), none(),
     "If true, allows terms whose function arguments are Boolean."},

    // Debug options.
    {"debug.api_call_trace", OPT_UINT, kDebug, 1, 8, F(debug.api_call_trace), at_most(3),
     "Enable API call tracing facility. Possible values are:\n- 0 : turn off tracing\n- 1 : trace "
     "as an SMT-LIB v2 script (with global declarations)\n- 2 : trace as a C source file\n- 3 : "
     "trace as an SMT-LIB v2 script (with scoped declarations)"},
    {"debug.api_call_trace_filename", OPT_STR, kDebug, 2, 9, F(debug.api_call_trace_filename),
     none(), "Name of the output file for API call tracing.If not given, stdout will be used."},
    {"debug.api_call_trace_dump_config", OPT_BOOL, kDebug, 3, 10,
     F(debug.api_call_trace_dump_config), none(),
     "If true, include the current config settings in the trace of API calls."},
    {"debug.dump_theory_lemmas", OPT_BOOL, kDebug, 4, 11, F(debug.dump_theory_lemmas), none(),
     "If true, dump all the theory lemmas (in SMT-LIB v2 format) to files called tlemma_XXX.smt2 "
     "in the current directory."},
    {"debug.solver_enabled", OPT_BOOL, kDebug, 5, 12, F(debug.solver_enabled), none(),
     "If false, the solver is disabled, so that API calls can be traced without being solved."},

    // Printer options.
    {"printer.bv_number_format", OPT_UINT, kPrinter, 6, 13, F(printer.bv_number_format), at_most(2),
     "Select the format for printing BV numbers. Possible values are:\n- 0 : decimal format\n- 1 : "
     "binary format\n- 2 : hexadecimal format (binary will be used if the bit-width is not a "
     "multiple of 4)."},
    {"printer.fp_number_format", OPT_UINT, kPrinter, 7, 14, F(printer.fp_number_format), at_most(2),
     "Select the format for printing BV numbers. Possible values are:\n- 0 : decimal "
     "representation of the BV encoding\n- 1 : binary representation of the BV encoding\n- 2 : "
     "decimal floating-point format."},
    {"printer.defines_prefix", OPT_STR, kPrinter, 8, 15, F(printer.defines_prefix), none(),
     "Prefix of the names of printed definitions and let bindings."},
    {"printer.model_as_formula", OPT_BOOL, kPrinter, 9, 16, F(printer.model_as_formula), none(),
     "If true, a model is printed as one formula instead of a list of assignments."},

    // Preprocessor options.
    {"preprocessor.toplevel_propagation", OPT_BOOL, kPreprocessor, 12, 17,
     F(preprocessor.toplevel_propagation), none(),
     "If true, top-level facts are propagated during preprocessing."},
    {"preprocessor.toplevel_propagation_limit", OPT_UINT, kPreprocessor, 13, 18,
     F(preprocessor.toplevel_propagation_limit), none(),
     "Iteration limit of top-level propagation (0 for no limit)."},
    {"preprocessor.simplification", OPT_UINT, kPreprocessor, 14, 19, F(preprocessor.simplification),
     at_most(63),
     "Controls the kind of formula simplifications performed during preprocessing. INT should be a "
     "bitwise-or of the following values:\n- 0 : no simplification\n- 1 : generic Term-ITE "
     "simplifications\n- 2 : bit-vector specific simplifications\n- 4 : array-specific "
     "simplifications\n- 8 : global simplifications\n- 16 : arithmetic simplifications\n- 32 : "
     "pseudo-Boolean constraint simplifications."},
    {"preprocessor.ite_minimization", OPT_BOOL, kPreprocessor, 15, 20,
     F(preprocessor.ite_minimization), none(),
     "If true, term if-then-else constructs are minimized aggressively."},
    {"preprocessor.ite_minimization_call_limit", OPT_UINT, kPreprocessor, 16, 21,
     F(preprocessor.ite_minimization_call_limit), at_least(0),
     "Call limit of the if-then-else minimization (0 for no limit)."},
    {"preprocessor.interpolation_ite_elimination", OPT_BOOL, kPreprocessor, 17, 22,
     F(preprocessor.interpolation_ite_elimination), none(),
     "If true, term if-then-else constructs are kept out of interpolants."},
    {"preprocessor.partial_nnf_conversion", OPT_BOOL, kPreprocessor, 18, 23,
     F(preprocessor.partial_nnf_conversion), none(),
     "If true, apply (partial) NNF conversion before toplevel propagation."},
    {"preprocessor.full_cnf_conversion", OPT_BOOL, kPreprocessor, 19, 24,
     F(preprocessor.full_cnf_conversion), none(),
     "If true, apply CNF conversion also to (sub)formulas already in CNF."},
    {"maxdpll.share_learnt_clauses", OPT_BOOL, kPreprocessor, 174, 0,
     F(maxdpll.share_learnt_clauses), none(),
     "If true, learnt clauses are shared with the external MaxSAT engine."},

    // DPLL options.
    {"dpll.restart_strategy", OPT_UINT, kDpll, 26, 25, F(dpll.restart_strategy), at_most(3),
     "Restart strategy. Possible values are:\n- 0 : geometric strategy\n- 1 : frequent restart "
     "strategy based on Luby sequence\n- 2 : like 1, but adjust dynamically the Luby unit "
     "according to agility\n- 3 : use the dynamic restart strategy of the Glucose SAT solver."},
    {"dpll.restart_initial", OPT_UINT, kDpll, 28, 26, F(dpll.restart_initial), none(),
     "Number of conflicts before the first restart of the geometric strategy; the unit of the "
     "Luby strategies."},
    {"dpll.restart_geometric_factor", OPT_FLOAT, kDpll, 27, 27, F(dpll.restart_geometric_factor),
     none(), "Growth factor of the restart interval of the geometric strategy."},
    {"dpll.store_tlemmas", OPT_BOOL, kDpll, 29, 28, F(dpll.store_tlemmas), none(),
     "Store all the T-lemmas generated during search, so that it is possible to retrieve them."},
    {"dpll.branching_random_frequency", OPT_FLOAT, kDpll, 30, 29,
     F(dpll.branching_random_frequency), float_at_most_one(),
     "Frequency of random decisions (at most 1)."},
    {"dpll.branching_initial_phase", OPT_UINT, kDpll, 31, 30, F(dpll.branching_initial_phase),
     at_most(2),
     "Initial phase used when branching on a variable. Possible values are:\n- 0: false first\n- "
     "1: true first\n- 2: according to polarity of the atom (true if variable occurs only "
     "negatively in the formula, false otherwise)."},
    {"dpll.branching_cache_phase", OPT_UINT, kDpll, 32, 31, F(dpll.branching_cache_phase),
     at_most(2),
     "Controls the kind of phase caching when branching on a variable. Possible values are:\n- 0: "
     "disable phase caching\n- 1: cache phase except for variables assigned at the last decision "
     "level\n- 2: always cache phase."},
    {"dpll.branching_random_invalidate_phase_cache", OPT_BOOL, kDpll, 33, 32,
     F(dpll.branching_random_invalidate_phase_cache), none(),
     "If true, random decisions invalidate the cached phase."},
    {"dpll.branching_random_ignore_polarity", OPT_BOOL, kDpll, 34, 33,
     F(dpll.branching_random_ignore_polarity), none(),
     "If true, random decisions take a random phase."},
    {"dpll.ghost_filtering", OPT_BOOL, kDpll, 35, 34, F(dpll.ghost_filtering), none(),
     "If true, enables ghost-literal filtering."},
    {"dpll.minimize_model", OPT_BOOL, kDpll, 36, 35, F(dpll.minimize_model), none(),
     "If true, propositional models are minimized."},
    {"dpll.allsat_minimize_model", OPT_BOOL, kDpll, 37, 36, F(dpll.allsat_minimize_model), none(),
     "If true, each model is minimized before it is passed to the all-SAT callback."},
    {"dpll.pop_btpoint_reset_var_order", OPT_BOOL, kDpll, 39, 38,
     F(dpll.pop_btpoint_reset_var_order), none(),
     "If true, the variable order is reset when a backtrack point is popped."},
    {"dpll.glucose_var_activity", OPT_BOOL, kDpll, 40, 39, F(dpll.glucose_var_activity), none(),
     "If true, variable activities are updated in the style of the Glucose SAT solver."},
    {"dpll.glucose_learnt_minimization", OPT_BOOL, kDpll, 41, 40,
     F(dpll.glucose_learnt_minimization), none(),
     "If true, learnt clauses are minimized in the style of the Glucose SAT solver."},
    {"dpll.preprocessor.mode", OPT_UINT, kDpll, 42, 43, F(dpll.preprocessor.mode), between(0, 2),
     "Selects which SAT-level preprocessing mode to use. Possible values are:\n- 0 : off\n- 1 : "
     "preprocessing\n- 2 : inprocessing."},
    {"dpll.preprocessor.clause_size_limit", OPT_UINT, kDpll, 43, 44,
     F(dpll.preprocessor.clause_size_limit), none(),
     "Largest clause that the SAT-level preprocessor creates."},
    {"dpll.preprocessor.subsumption_size_limit", OPT_UINT, kDpll, 45, 45,
     F(dpll.preprocessor.subsumption_size_limit), none(),
     "Largest clause that the SAT-level preprocessor checks for subsumption."},
    {"dpll.preprocessor.elimination_grow_limit", OPT_UINT, kDpll, 44, 46,
     F(dpll.preprocessor.elimination_grow_limit), none(),
     "Allowed growth of the number of clauses when a variable is eliminated."},
    // The preprocessor eliminates at every n-th check: n = 0 would divide by
    // zero there.
    {"dpll.preprocessor.elimination_phase", OPT_UINT, kDpll, 46, 47,
     F(dpll.preprocessor.elimination_phase), at_least(1),
     "In an incremental run, variables are eliminated at every n-th check (at least 1)."},
    {"dpll.preprocessor.elimination_recent_vars_only", OPT_BOOL, kDpll, 47, 48,
     F(dpll.preprocessor.elimination_recent_vars_only), none(),
     "If true, an incremental run eliminates only newly pushed variables."},
    {"dpll.preprocessor.try_reelimination", OPT_BOOL, kDpll, 48, 49,
     F(dpll.preprocessor.try_reelimination), none(),
     "If true, an incremental run tries to eliminate again the pushed eliminated variables."},
    {"dpll.interpolation_mode", OPT_UINT, kDpll, 49, 41, F(dpll.interpolation_mode), at_most(2),
     "Select the propositional interpolation algorithm to use. Possible values are:\n- 0 : "
     "McMillan's algorithm\n- 1 : symmetric algorithm\n- 2 : inverse McMillan."},
    {"dpll.proof_simplification", OPT_BOOL, kDpll, 50, 42, F(dpll.proof_simplification), none(),
     "If true, perform proof simplification before computing interpolants."},
    {"dpll.allsat_allow_duplicates", OPT_BOOL, kDpll, 38, 37, F(dpll.allsat_allow_duplicates),
     none(), "If true, all-SAT enumeration may report the same model more than once."},

    // Theory options.
    {"theory.eq_propagation", OPT_BOOL, kTheory, 51, 50, F(theory.eq_propagation), none(),
     "If true, equalities are propagated among the theory solvers."},
    {"theory.interface_eq_policy", OPT_UINT, kTheory, 52, 51, F(theory.interface_eq_policy),
     at_most(3),
     "Strategy for generating interface equalities for theory combinations. Possible values "
     "are:\n- 0 : lazy generation\n- 1 : eager generation\n- 2 : heuristic generation based on "
     "equalities considered \"interesting\" by the theory solvers\n- 3 : turn off generation of "
     "interface equalities completely."},
    {"theory.pairwise_interface_eq", OPT_BOOL, kTheory, 53, 52, F(theory.pairwise_interface_eq),
     none(),
     "If true, no interface equality is generated between variables that never occur in the same "
     "argument position of one uninterpreted function."},
    {"theory.interface_eq_batch_size", OPT_UINT, kTheory, 54, 53, F(theory.interface_eq_batch_size),
     none(), "Number of interface equalities generated in one batch (0 for no limit)."},
    {"theory.pure_literal_filtering", OPT_BOOL, kTheory, 55, 54, F(theory.pure_literal_filtering),
     none(), "If true, theory atoms are filtered by pure-literal reasoning."},
    {"theory.la.enabled", OPT_BOOL, kTheory, 56, 59, F(theory.la.enabled), none(),
     "If true, the linear arithmetic solver is on."},
    {"theory.la.split_rat_eq", OPT_BOOL, kTheory, 57, 60, F(theory.la.split_rat_eq), none(),
     "Split rational equalities into inequalities instead of handling disequalities directly."},
    {"theory.la.delay_alien", OPT_BOOL, kTheory, 58, 61, F(theory.la.delay_alien), none(),
     "Delay alien terms in the LA solver."},
    // The simplex switches to Bland's rule after this many pivots; a negative
    // count would keep it greedy forever and lose its termination guarantee.
    {"theory.la.pivoting_greedy_threshold", OPT_UINT, kTheory, 59, 62,
     F(theory.la.pivoting_greedy_threshold), at_least(0),
     "Number of pivots after which the simplex changes from greedy pivoting to Bland's rule (0 "
     "for a value proportional to the number of variables)."},
    unsigned_in_dump({"theory.la.lazy_expl_threshold", OPT_UINT, kTheory, 60, 63,
                      F(theory.la.lazy_expl_threshold), none(),
                      "Threshold for lazy explanation generation of LA implications."}),
    {"theory.la.interpolation_laz_use_floor", OPT_BOOL, kTheory, 61, 64,
     F(theory.la.interpolation_laz_use_floor), none(),
     "If true, allow floor functions in interpolants in LA(Z)."},
    {"theory.la.pure_equality_filtering", OPT_BOOL, kTheory, 63, 65,
     F(theory.la.pure_equality_filtering), none(),
     "If true, negated equalities that occur only positively in the input are dropped."},
    {"theory.la.detect_euf_fragment", OPT_BOOL, kTheory, 64, 66, F(theory.la.detect_euf_fragment),
     none(),
     "If true, detect problems that can be solved by EUF only, and avoid calling the LA solver. "
     "Warning: theory.euf.enabled must be set to true, otherwise the solver is unsound."},
    {"theory.la.deduction_enabled", OPT_BOOL, kTheory, 65, 67, F(theory.la.deduction_enabled),
     none(), "If false, disable LA theory deduction."},
    {"theory.la.laz_equality_elimination", OPT_BOOL, kTheory, 66, 68,
     F(theory.la.laz_equality_elimination), none(),
     "If true, the integer solver runs its equality elimination step."},
    {"theory.la.laz_internal_branch_and_bound", OPT_BOOL, kTheory, 67, 69,
     F(theory.la.laz_internal_branch_and_bound), none(),
     "If true, the integer solver runs its internal branch and bound."},
    {"theory.la.laz_internal_branch_and_bound_limit", OPT_UINT, kTheory, 68, 70,
     F(theory.la.laz_internal_branch_and_bound_limit), none(),
     "Limit of internal branch-and-bound case splits (0 for none, 1 for a value proportional to "
     "the number of variables)."},
    {"theory.la.laz_cuts_from_proofs_mode", OPT_UINT, kTheory, 69, 71,
     F(theory.la.laz_cuts_from_proofs_mode), at_most(3),
     "Controls the use of the \"cuts from proofs\" algorithm for extended branch and bound lemmas. "
     "Possible values are:\n- 0 : off\n- 1 : always enabled\n- 2 : enabled only for external "
     "branch and bound\n- 3 : external with branching on equalities over defining constraints."},
    {"theory.la.laz_enabled", OPT_BOOL, kTheory, 70, 72, F(theory.la.laz_enabled), none(),
     "If false, the LA(Z) solver will be disabled."},
    {"theory.la.laz_unit_cube_test", OPT_BOOL, kTheory, 71, 73, F(theory.la.laz_unit_cube_test),
     none(), "If true, the integer solver uses the unit cube test to find integer solutions."},
    {"theory.la.interpolation_mode", OPT_UINT, kTheory, 72, 74, F(theory.la.interpolation_mode),
     at_most(2),
     "Interpolation technique to use for LA. Possible values are:\n- 0 : single summaries from "
     "A\n- 1 : multiple summaries from A\n- 2 : single negated summaries from B."},
    {"theory.la.interpolation_laz_split_mixed_eq", OPT_BOOL, kTheory, 62, 0,
     F(theory.la.interpolation_laz_split_mixed_eq), none(),
     "If false, do not split mixed integer equalities when interpolation is enabled (warning: "
     "might lead to wrong sat results)."},
    {"theory.euf.enabled", OPT_BOOL, kTheory, 73, 55, F(theory.euf.enabled), none(),
     "If true, the equality solver is on."},
    {"theory.euf.dyn_ack", OPT_UINT, kTheory, 74, 56, F(theory.euf.dyn_ack), at_most(2),
     "Dynamic Ackermann expansion. Possible values are:\n- 0 : off\n- 1 : use only toplevel "
     "congruences\n- 2 : use all congruences."},
    unsigned_in_dump({"theory.euf.dyn_ack_threshold", OPT_UINT, kTheory, 75, 57,
                      F(theory.euf.dyn_ack_threshold), none(),
                      "Number of times a congruence rule should occur in a conflict before the "
                      "corresponding dynamic Ackermann lemma is generated."}),
    unsigned_in_dump({"theory.euf.dyn_ack_limit", OPT_UINT, kTheory, 76, 58,
                      F(theory.euf.dyn_ack_limit), none(),
                      "Max number of dynamic Ackermann lemmas active at the same time."}),
    {"theory.arr.enabled", OPT_BOOL, kTheory, 77, 93, F(theory.arr.enabled), none(),
     "If true, the array solver is on."},
    {"theory.arr.mode", OPT_UINT, kTheory, 83, 94, F(theory.arr.mode), at_most(2),
     "Select the kind of array solver to use. Possible values are:\n- 0 : lazy axiom instantiation "
     "with weak equivalence\n- 1 : Boolector-style lemmas-on-demand\n- 2 : frugal axiom "
     "instantiation."},
    {"theory.arr.lazy_lemmas", OPT_BOOL, kTheory, 78, 95, F(theory.arr.lazy_lemmas), none(),
     "If true, array lemmas are instantiated lazily instead of eagerly."},
    {"theory.arr.max_ext_lemmas", OPT_UINT, kTheory, 79, 96, F(theory.arr.max_ext_lemmas), none(),
     "Number of extensionality lemmas per check (0 for no limit)."},
    {"theory.arr.enable_ext_polarity", OPT_BOOL, kTheory, 80, 97, F(theory.arr.enable_ext_polarity),
     none(), "If true, a pure-literal check is made while generating extensionality lemmas."},
    {"theory.arr.enable_ext_arg", OPT_BOOL, kTheory, 82, 98, F(theory.arr.enable_ext_arg), none(),
     "If true, extensionality lemmas are subject to the argument condition."},
    {"theory.arr.enable_witness", OPT_BOOL, kTheory, 81, 99, F(theory.arr.enable_witness), none(),
     "If true, a witness set is used for extensionality lemmas."},
    {"theory.bv.enabled", OPT_BOOL, kTheory, 84, 75, F(theory.bv.enabled), none(),
     "If true, the bit-vector solver is on."},
    {"theory.bv.delay_propagated_eqs", OPT_BOOL, kTheory, 85, 77, F(theory.bv.delay_propagated_eqs),
     none(), "If true, equalities propagated by the equality solver get a lower priority."},
    {"theory.bv.eager", OPT_BOOL, kTheory, 86, 78, F(theory.bv.eager), none(),
     "If true, BV atoms will be bit-blasted into the main DPLL solver."},
    {"theory.bv.bit_blast_mode", OPT_UINT, kTheory, 87, 79, F(theory.bv.bit_blast_mode), at_most(2),
     "Controls the way in which BV constraints are bit-blasted. Possible values are:\n- 0 : bit "
     "blast directly in CNF\n- 1 : use intermediate AIG representation and Tseitin CNF "
     "conversion\n- 2 : use intermediate AIG representation and CNF conversion with logic "
     "syntesis."},
    {"theory.bv.interpolation_mode", OPT_UINT, kTheory, 88, 80, F(theory.bv.interpolation_mode),
     at_most(4),
     "Interpolation technique to use for bit-vectors. Possible values are:\n- 0 : equality "
     "substitution + LA(Z) encoding  + bit-level interpolation\n- 1 : LA(Z) encoding + bit-level "
     "interpolation\n- 2 : bit-level interpolation only\n- 3 : LA(Z) encoding + equality "
     "substitution + bit-level interpolation\n- 4 : equality substitution + bit-level "
     "interpolation."},
    {"theory.bv.proof_simplification", OPT_BOOL, kTheory, 89, 81, F(theory.bv.proof_simplification),
     none(), "If true, bit-vector proofs are simplified before interpolation."},
    BV_INNER(restart_strategy, OPT_UINT, 90, 82, at_most(3)),
    BV_INNER(restart_initial, OPT_UINT, 92, 83, none()),
    BV_INNER(restart_geometric_factor, OPT_FLOAT, 91, 84, none()),
    BV_INNER(branching_random_frequency, OPT_FLOAT, 93, 85, float_at_most_one()),
    BV_INNER(branching_initial_phase, OPT_UINT, 94, 86, at_most(2)),
    BV_INNER(branching_cache_phase, OPT_UINT, 95, 87, at_most(2)),
    BV_INNER(branching_random_invalidate_phase_cache, OPT_BOOL, 96, 88, none()),
    BV_INNER(branching_random_ignore_polarity, OPT_BOOL, 97, 89, none()),
    BV_INNER(ghost_filtering, OPT_BOOL, 98, 90, none()),
    BV_INNER(glucose_var_activity, OPT_BOOL, 99, 91, none()),
    BV_INNER(glucose_learnt_minimization, OPT_BOOL, 100, 92, none()),
    {"theory.bv.div_by_zero_mode", OPT_UINT, kTheory, 101, 76, F(theory.bv.div_by_zero_mode),
     at_most(1),
     "Select the semantics used for division (and remainder) by zero. Possible values are:\n- 0 : "
     "use the semantics commonly implemented by hardware dividers, i.e. (bvudiv a 0) returns "
     "INT_MAX and (bvurem a 0) returns a\n- 1 : use an uninterpreted function to leave the result "
     "unspecified (this is the semantics mandated by SMT-LIB)."},
    {"theory.fp.enabled", OPT_BOOL, kTheory, 102, 100, F(theory.fp.enabled), none(),
     "If true, the floating-point solver is on."},
    {"theory.fp.mode", OPT_UINT, kTheory, 103, 101, F(theory.fp.mode), at_most(2),
     "Select which FP solver to use. Possible values are:\n- 0 : BV encoding with lazy "
     "bit-blasting\n- 1 : BV encoding with eager bit-blasting\n- 2 : ACDCL with interval domain."},
    {"theory.fp.bv_combination_enabled", OPT_BOOL, kTheory, 104, 102,
     F(theory.fp.bv_combination_enabled), none(),
     "If true, floating point and bit-vectors are combined as theories."},
    {"theory.fp.bit_blast_mode", OPT_UINT, kTheory, 105, 103, F(theory.fp.bv.bit_blast_mode),
     at_most(2),
     "Controls the way in which FP constraints are bit-blasted. Possible values are:\n- 0 : bit "
     "blast directly in CNF\n- 1 : use intermediate AIG representation and Tseitin CNF "
     "conversion\n- 2 : use intermediate AIG representation and CNF conversion with logic "
     "syntesis."},
    FP_INNER(restart_strategy, OPT_UINT, 106, 104, at_most(3)),
    FP_INNER(restart_initial, OPT_UINT, 108, 105, none()),
    FP_INNER(restart_geometric_factor, OPT_FLOAT, 107, 106, none()),
    FP_INNER(branching_random_frequency, OPT_FLOAT, 109, 107, float_at_most_one()),
    FP_INNER(branching_initial_phase, OPT_UINT, 110, 108, at_most(2)),
    FP_INNER(branching_cache_phase, OPT_UINT, 111, 109, at_most(2)),
    FP_INNER(branching_random_invalidate_phase_cache, OPT_BOOL, 112, 110, none()),
    FP_INNER(branching_random_ignore_polarity, OPT_BOOL, 113, 111, none()),
    FP_INNER(ghost_filtering, OPT_BOOL, 114, 112, none()),
    FP_INNER(glucose_var_activity, OPT_BOOL, 115, 113, none()),
    FP_INNER(glucose_learnt_minimization, OPT_BOOL, 116, 114, none()),
    {"theory.fp.acdcl_conflict_generalization", OPT_UINT, kTheory, 117, 115,
     F(theory.fp.acdcl_conflict_generalization), at_most(3),
     "Select the kind of conflict generalization to use in the ACDCL-based solver. Possible values "
     "are:\n- 0: no conflict analysis or generalization\n- 1: conflict-driven learning and "
     "backjumping, but no generalization\n- 2: 1 + cheap conflict generalization\n- 3: 1 + "
     "aggressive conflict generalization."},
    {"theory.fp.interpolation_mode", OPT_UINT, kTheory, 118, 116, F(theory.fp.interpolation_mode),
     at_most(5),
     "Select the interpolation mode for the ACDCL-based FP solver. Possible values are:\n- 0: "
     "equality inlining + ACDCL-based interpolation with McMillan's algorithm\n- 1: ACDCL-based "
     "interpolation with McMillan's algorithm only\n- 2: equality inlining + ACDCL-based "
     "interpolation with symmetric algorithm\n- 3: ACDCL-based interpolation with symmetric "
     "algorithm only\n- 4: equality inlining + ACDCL-based interpolation with inverse McMillan "
     "algorithm\n- 5: ACDCL-based interpolation with inverse McMillan algorithm only."},
    {"theory.fp.acdcl_single_propagation_limit", OPT_UINT, kTheory, 119, 117,
     F(theory.fp.acdcl_single_propagation_limit), none(),
     "Limit on the number of subsequent propagations performed on the same variable in the "
     "ACDCL-based solver (0 means unlimited)."},
    {"theory.fp.acdcl_single_generalization_limit", OPT_UINT, kTheory, 120, 118,
     F(theory.fp.acdcl_single_generalization_limit), none(),
     "Limit on the number of generalization attempts performed on a single variable in the "
     "ACDCL-based solver (0 means unlimited)."},
    {"theory.fp.acdcl_generalization_fair", OPT_BOOL, kTheory, 121, 119,
     F(theory.fp.acdcl_generalization_fair), none(),
     "If true, use a fair strategy for conflict generalization in the ACDCL-based solver."},
    {"theory.fp.minmax_zero_mode", OPT_UINT, kTheory, 122, 120, F(theory.fp.minmax_zero_mode),
     at_most(4),
     "Select the semantics used for fp.min and fp.max when one argument is +0 and the other is -0. "
     "Possible values are:\n- 0 : fp.min returns -0, fp.max returns +0\n- 1 : always return +0\n- "
     "2 : always return the first argument\n- 3 : always return the second argument\n- 4 : use an "
     "uninterpreted function to leave the result unspecified, i.e. either +0 or -0 (this is the "
     "semantics mandated by SMT-LIB)."},
    {"theory.fp.to_bv_overflow_mode", OPT_UINT, kTheory, 123, 121, F(theory.fp.to_bv_overflow_mode),
     at_most(1),
     "Select the semantics used for fp.to_bv when the argument is out of range. Possible values "
     "are:\n- 0 : just truncate the output (hw semantics)\n- 1 : use an uninterpreted function to "
     "leave the result unspecified (this is the semantics mandated by SMT-LIB)."},
    {"theory.na.enabled", OPT_BOOL, kTheory, 124, 122, F(theory.na.enabled), none(),
     "If true, the non-linear arithmetic solver is on."},
    {"theory.na.permanent_lemmas", OPT_BOOL, kTheory, 125, 123, F(theory.na.permanent_lemmas),
     none(), "If true, non-linear lemmas are learnt permanently."},
    {"theory.na.eager_lemmas", OPT_BOOL, kTheory, 126, 124, F(theory.na.eager_lemmas), none(),
     "If true, non-linear lemmas are instantiated eagerly."},
    {"theory.na.enable_tangent_lemmas_frontier", OPT_BOOL, kTheory, 127, 125,
     F(theory.na.enable_tangent_lemmas_frontier), none(),
     "If true, tangent lemmas are chosen by the frontier heuristic."},
    {"theory.na.tangent_lemmas_rat_approx", OPT_UINT, kTheory, 128, 126,
     F(theory.na.tangent_lemmas_rat_approx), none(),
     "Order of the continued-fraction approximation of tangent points (0 for none)."},
    {"theory.na.tangent_lemmas_limit", OPT_UINT, kTheory, 129, 127,
     F(theory.na.tangent_lemmas_limit), none(),
     "Number of tangent lemmas per refinement (0 for no limit)."},
    {"theory.na.tangent_lemmas_enabled", OPT_BOOL, kTheory, 130, 128,
     F(theory.na.tangent_lemmas_enabled), none(), "If true, tangent lemmas are generated."},
    {"theory.na.sat_check_enabled", OPT_BOOL, kTheory, 131, 129, F(theory.na.sat_check_enabled),
     none(), "If true, a linearization strategy is used to detect satisfiable formulas."},
    {"theory.na.bound_lemmas_enabled", OPT_BOOL, kTheory, 132, 130,
     F(theory.na.bound_lemmas_enabled), none(),
     "If true, bound lemmas are extracted from the trail."},
    {"theory.na.nta_enabled", OPT_BOOL, kTheory, 133, 131, F(theory.na.nta_enabled), none(),
     "If false, disable support for transcendental functions."},
    {"theory.na.nta_rat_approx", OPT_UINT, kTheory, 134, 132, F(theory.na.nta_rat_approx), none(),
     "If nonzero, starting number of iterations for the simplification of coefficients via "
     "continued fractions in the generation of lemmas for transcendental functions."},
    {"theory.na.nta_rat_approx_limit", OPT_UINT, kTheory, 135, 133,
     F(theory.na.nta_rat_approx_limit), none(),
     "If nonzero, maximum number of iterations in the simplification of coefficients in lemmas for "
     "transcendental functions."},
    {"theory.na.nta_sat_mode", OPT_UINT, kTheory, 136, 134, F(theory.na.nta_sat_mode), at_most(2),
     "Select the strategy for detecting satisfiable formulas with transcendental functions. "
     "Possible values are:\n- 0 : disable sat strategy\n- 1 : use only linear arithmetic\n- 2 : "
     "use nonlinear arithmetic."},
    {"theory.na.nta_eager", OPT_BOOL, kTheory, 137, 135, F(theory.na.nta_eager), none(),
     "If true, use an eager strategy for calling the NTA solver."},
    {"theory.na.div_by_zero_mode", OPT_UINT, kTheory, 138, 0, F(theory.na.div_by_zero_mode),
     at_most(1),
     "Select the semantics used for division (and remainder) by zero. Possible values are:\n- 0 : "
     "assume division by zero always return 0\n- 1 : use an uninterpreted function to leave the "
     "result unspecified (this is the semantics mandated by SMT-LIB)."},
    {"theory.la.dl_enabled", OPT_BOOL, kTheory, 139, 136, F(theory.la.dl_enabled), none(),
     "If true, the DL solver is enabled. (default: false)"},
    {"theory.la.dl_short_tlemmas", OPT_BOOL, kTheory, 140, 137, BIT(theory.la.dl_tlemma_flags, 0),
     none(),
     "If true, the DL solver generates theory lemmas summarizing the shortest (differing) "
     "sub-parts of two sub-sequent DL conflicts. (default: true)"},
    {"theory.la.dl_long_tlemmas", OPT_BOOL, kTheory, 141, 138, BIT(theory.la.dl_tlemma_flags, 1),
     none(),
     "If true, the DL solver generates theory lemmas summarizing the longest (common) sub-part of "
     "two sub-sequent DL conflicts. (default: true)"},
    {"theory.la.dl_similarity_threshold", OPT_FLOAT, kTheory, 142, 139,
     F(theory.la.dl_similarity_threshold), float_open_unit(),
     "Sets the minimum similarity threshold among two sub-sequent DL conflicts so that theory "
     "lemmas are generated. Requires a value in the interval ]0, 1[, where 0 matches any two "
     "sub-sequent conflicts and 1 matches identical conflicts only. (default: 0.5)"},
    {"theory.la.dl_filter_tlemmas", OPT_BOOL, kTheory, 143, 140, F(theory.la.dl_filter_tlemmas),
     none(),
     "If true, theory lemmas that have already learned are not generated again. This option should "
     "be disabled with incremental formulas. (default: false)"},

    // Optimization general options.
    {"opt.priority", OPT_STR, kOptGeneral, 144, 141,
     KEYWORDS(optimization.priority, "box", "lex", "par"), none(),
     "Sets the multi-objective combination to be used at the next satisfiability check. Possible "
     "values:\n- box : boxed, multi-independent optimization (default)\n- lex : lexicographic "
     "optimization, follows input order\n- par : pareto optimization\nModel generation is required "
     "by par."},
    {"opt.soft_timeout", OPT_BOOL, kOptGeneral, 145, 142, F(dpll.opt_soft_timeout), none(),
     "If true, search timeouts occurring before a (possibly sub-optimal) solution has been found "
     "are ignored. If a timeout was ignored, the search stops as soon as a solution is found for "
     "each objective. (default: false)"},
    {"opt.debug.expand_soft", OPT_BOOL, kOptGeneral, 146, 143, F(debug.opt_expand_soft), none(),
     "If true, the API tracer expands soft clauses in the corresponding OMT encoding. (default: "
     "false)"},
    {"opt.verbose", OPT_BOOL, kOptGeneral, 147, 144, F(dpll.opt_verbose), none(),
     "If true, every update of the bounds of an objective is reported."},
    {"opt.output_format", OPT_STR, kOptGeneral, 0, 0, std::monostate{}, none(),
     "Sets the output format of optimization results. Possible values are:\n - new : new output "
     "format (default)\n - old : old output format"},

    // Optimization Boxed-Search options.
    {"opt.box.engine", OPT_STR, kOptBox, 148, 145, KEYWORDS(box_engine, "dpll", "full", "partial"),
     none(),
     "Configures the engine for Multiple-Independent/Boxed optimization. Possible values are: \n- "
     "dpll: dpll-based boxed optimization (default)\n- full: incremental optimization, one "
     "objective at a time\n- partial: incremental optimization, all objectives at the same time"},
    {"opt.box.shuffle", OPT_BOOL, kOptBox, 149, 146, F(box_shuffle), none(),
     "If true, the objectives are optimized in random order."},
    {"opt.box.branch_preference", OPT_BOOL, kOptBox, 150, 147, F(box_branch_preference), none(),
     "If true, branching prefers the cuts of the optimization search."},

    // Optimization Lexicographic-Search options.
    {"opt.lex.engine", OPT_STR, kOptLex, 151, 148, KEYWORDS(lex_engine, "uni", "ite"), none(),
     "Configures the engine for Lexicographic optimization. Possible values are: \n - uni: "
     "SMT-based Unified Lex Algorithm\n - ite: OMT-based Iterated Lex Algorithm (default)"},

    // Optimization Pareto-Search options.
    {"opt.par.engine", OPT_STR, kOptPareto, 152, 149, KEYWORDS(par_engine, "gia", "lex"), none(),
     "Configures the engine for Pareto optimization. Possible values are: \n - gia: Guided "
     "Improvement Algorithm\n - lex: based on Lexicographic Optimization (default)"},
    {"opt.par.mode", OPT_STR, kOptPareto, 153, 150, KEYWORDS(par_mode, "incremental", "callback"),
     none(),
     "Configures the type of Pareto search. Possible values are:\n - incremental: return only one "
     "(if any) new Pareto solution for \n       each satisfiability check. When all solutions have "
     "been \n       explored, returns UNSAT and no solution. Subsequent \n       checks restart "
     "the search. (default)\n - callback: explore all Pareto solutions within a single \n       "
     "satisfiability check. If the API is used, a callback \n       function must be set to "
     "explore each new model."},
    {"opt.par.print_model", OPT_BOOL, kOptPareto, 154, 151, F(par_print_model), none(),
     "If true, callback mode prints the whole model of each Pareto solution instead of its "
     "objective values."},

    // Optimization search options.
    {"opt.strategy", OPT_STR, kOptSearch, 155, 152,
     KEYWORDS(dpll.opt_strategy, "lin", "bin", "ada"), none(),
     "Sets the optimization search strategy: \n - lin : linear search\n - bin : binary search "
     "(default)\n - ada : adaptive search\nA lower bound is required to minimize an objective with "
     "bin/ada search strategy. Dual for maximization."},
    unsigned_in_dump({"opt.bin.max_consecutive", OPT_UINT, kOptSearch, 156, 153,
                      F(dpll.opt_bin_max_consecutive), at_least(1),
                      "Number of binary search steps before a linear step, for arithmetic "
                      "objectives (at least 1)."}),
    {"opt.bin.pivot_position", OPT_STR, kOptSearch, 157, 154, F(dpll.opt_bin_pivot_position),
     rational_unit(),
     "Sets the position of the pivoting cut in binary search. Requires a value in the interval ]0, "
     "1] interval. When minimizing, a value smaller than 0.5 results in a pivot closer to the "
     "lower bound than the upper bound. Dual for maximization. (default: 0.5)"},
    {"opt.abort_interval", OPT_STR, kOptSearch, 158, 155, F(dpll.opt_abort_interval),
     rational_not_negative(),
     "If greater than zero, an objective is no longer actively optimized as soon as the current "
     "search interval size is smaller than the given value. Applies to all objective functions. "
     "(default: 0)"},

    // Optimization pb/maxsmt options.
    {"opt.asoft.encoding", OPT_STR, kOptPb, 159, 156, KEYWORDS(asoft_encoding, "la", "seq", "car"),
     none(),
     "Sets the encoding of pb/maxsmt terms defined with soft-clauses:\n - la  : linear arithmetic "
     "encoding\n - seq : sequential counter encoding\n - car : cardinality network encoding "
     "(default)"},
    {"opt.asoft.circuit_limit", OPT_UINT, kOptPb, 160, 157, F(asoft_circuit_limit), at_least(0),
     "Sums of more soft clauses than this are split into chunks of this size (0 for no "
     "splitting)."},
    {"opt.asoft.no_bidirection", OPT_BOOL, kOptPb, 161, 158, INVERTED_BIT(asoft_flags, 3), none(),
     "If true, the pb/maxsmt encoding is not bidirectional and is guaranteed to yield a correct "
     "value only if the corresponding objective function is minimized. This option cannot be "
     "combined with 'opt.asoft.redure_vars' (default: false)"},
    {"opt.asoft.prefer_pbterms", OPT_BOOL, kOptPb, 162, 159, BIT(asoft_flags, 4), none(),
     "If true, Boolean labels associated with soft-clauses are added to the list of preferred "
     "Boolean variables for branching. Has no effect if 'opt.asoft.reduce_vars' is true. (default: "
     "true)"},
    {"opt.asoft.reduce_vars", OPT_BOOL, kOptPb, 163, 160, BIT(asoft_flags, 5), none(),
     "If true, no label variable is introduced for soft clauses. (default: true)"},
    implies({"opt.maxsmt_engine", OPT_STR, kOptPb, 164, 161,
             KEYWORDS(maxsmt_engine, "omt", "maxres", "ext"), none(),
             "Sets the solving engine for dealing with pb/maxsmt objectives:\n - omt    : standard "
             "OMT techniques (default)\n - maxres : Maximum Resolution engine\n - ext    : "
             "external maxsat engine (ex lemma-lifting approach)\nThe option "
             "'unsat_core_generation' is required by maxres."},
            maxsmt_engine_implies),

    // Optimization theory options.
    {"opt.theory.la.delta_pow", OPT_UINT, kOptTheory, 165, 162, F(theory.la.opt_delta_pow),
     at_least(0),
     "The model value of an infinitesimal delta is at most 10 to the power minus this value."},
    {"opt.theory.la.infinite_pow", OPT_UINT, kOptTheory, 166, 163, F(theory.la.opt_infinite_pow),
     at_least(0), "An infinite bound is represented in models as 10 to the power of this value."},
    {"opt.theory.la.laz_mode", OPT_STR, kOptTheory, 0, 0, std::monostate{}, none(),
     "Sets optimization mode for LAZ theory solver:\n- full : standard Branch&Bound "
     "optimization\n- part : partial Branch&Bound optimization (default)"},
    {"opt.theory.bv.polarity", OPT_BOOL, kOptTheory, 167, 164, F(theory.bv.opt_polarity), none(),
     "If true, the initial polarity of the bits of a bit-vector objective favours the larger "
     "gain."},
    {"opt.theory.bv.branch_preference", OPT_BOOL, kOptTheory, 168, 165,
     F(theory.bv.opt_branch_preference), none(),
     "If true, branching prefers the bits of bit-vector objectives."},
    {"opt.theory.bv.engine", OPT_STR, kOptTheory, 169, 166,
     KEYWORDS(theory.bv.opt_engine, "omt", "obvwa", "obvbs"), none(),
     "Sets the solving engine for dealing BitVector objectives:\n - omt   : standard OMT "
     "techniques\n - obvwa : bit-vector optimization with weak assumptions\n - obvbs : bit-vector "
     "optimization with binary search (default)\nModel generation is required by obvbs."},
    {"opt.theory.fp.polarity", OPT_BOOL, kOptTheory, 170, 167, F(theory.fp.opt_polarity), none(),
     "If true, the initial polarity of the bits of a floating-point objective favours the larger "
     "gain."},
    {"opt.theory.fp.branch_preference", OPT_BOOL, kOptTheory, 171, 168,
     F(theory.fp.opt_branch_preference), none(),
     "If true, branching prefers the bits of floating-point objectives."},
    {"opt.theory.fp.safe_bits_only", OPT_BOOL, kOptTheory, 172, 169,
     F(theory.fp.opt_safe_bits_only), none(),
     "If true, polarity and branching preference apply only to the bits whose better direction "
     "is certain."},
    {"opt.theory.fp.engine", OPT_STR, kOptTheory, 173, 170,
     KEYWORDS(theory.fp.opt_engine, "omt", "ofpbs", "ofpbls"), none(),
     "Sets the solving engine for dealing FP objectives:\n - omt    : standard OMT techniques\n - "
     "ofpbs  : FP optimization with binary search over the bits (default)\n - ofpbls : FP "
     "optimization with binary search with linear cuts"},
};

#undef F
#undef KEYWORDS
#undef BIT
#undef INVERTED_BIT
#undef BV_INNER
#undef FP_INNER

// The rows with a position in `pos`, sorted by it.
std::vector<const OptionRow*> ordered_by(int OptionRow::*pos) {
  // Collects pointers and not copies, so a row reached through either order is the same object as
  // in the table. The position is chosen by a pointer to member, which lets one function build
  // both orders.
  std::vector<const OptionRow*> rows;
  // The loop variable has to be a reference: with a copy, the address taken below would be that of
  // a local object that is gone after each step.
  for (const OptionRow& row : kRows) {
    // Zero means that the row has no place in this order. For the visit order this drops the two
    // rows without a record field; for the dump order it also drops four rows that have a field,
    // such as theory.na.div_by_zero_mode.
    if (row.*pos > 0) {
      // The pointer stays valid for as long as the program runs, since the table is a constant
      // array of static storage duration and does not move.
      rows.push_back(&row);
    }
  }
  // Table order follows the help groups and can differ from both positions, so sorting is needed:
  // verbosity is declared first and dumped first, yet visited tenth, after the debug and printer
  // options. std::sort does not keep equal elements in their former order, so two rows with the
  // same position would come out in an unspecified order.
  std::sort(rows.begin(), rows.end(),
            [pos](const OptionRow* a, const OptionRow* b) { return a->*pos < b->*pos; });
  // An order for which no row has a positive position would give an empty vector, and the caller
  // an empty span; no separate case is needed.
  return rows;
}

}  // namespace

// Hands out the whole table in declaration order, which keeps the rows of a help group together.
// Unlike the two ordered views it includes rows whose positions are 0, so a caller that goes on to
// use the field must be ready for std::monostate. The span refers to the static array and owns
// nothing.
std::span<const OptionRow> option_rows() { return kRows; }

// The titles come in group order, and the first one belongs to group 1. A caller holding a row
// takes the entry at row.group - 1 if the group member is what it reads; indexing with the number
// itself would give the next group's title, and for group 13 would run past the end.
std::span<const char* const> option_group_titles() { return kGroupTitles; }

// Gives the rows by their visit column, starting with debug.api_call_trace at 1 and ending with
// maxdpll.share_learnt_clauses at 174. The elements are pointers into the same table that
// option_rows() returns, so both views describe identical rows and can be compared by address.
std::span<const OptionRow* const> rows_in_visit_order() {
  // The vector must be static because the function returns a span, which does not keep its
  // elements alive; over an ordinary local it would dangle on return. It is built at the first
  // call and reused after that, and the language makes this initialization happen once even if
  // several threads arrive together.
  static const std::vector<const OptionRow*> rows = ordered_by(&OptionRow::visit);
  return rows;
}

// Gives the rows by their dump column, from verbosity at 1 to opt.theory.fp.engine at 170. It is
// shorter than the visit order, so an index or count from one view must not be used with the
// other.
std::span<const OptionRow* const> rows_in_dump_order() {
  // Built once and kept, as for the visit order, but in a vector of its own. Positions are read at
  // the first call only, which is enough because the rows are constant.
  static const std::vector<const OptionRow*> rows = ordered_by(&OptionRow::dump);
  return rows;
}

// Converts by way of decimal text to get the number a person would have typed. A direct cast of
// the float nearest to 0.1 gives about 0.10000000149; here the float is written as "0.1" and read
// back as the double nearest to 0.1. Values that a float holds exactly, such as 0.5, come out the
// same either way. Infinity passes through the text unchanged, and NaN takes the fallback.
double widen_option_float(float value) {
  // Far more room than needed: the shortest text that identifies a float has at most nine
  // significant digits, plus sign, point and exponent.
  char text[64];
  // Without a precision argument std::to_chars writes the shortest text that reads back as the
  // same float, and it does not depend on the locale. It adds no terminating zero, so the end of
  // the text is known only from res.ptr.
  const auto res = std::to_chars(text, text + sizeof text, value);
  // Starts at 0 because std::from_chars leaves its target unchanged when it fails; the test of
  // back.ec below then keeps this 0 from being returned.
  double wide = 0;
  // Parses as double and not as float, which is the point of the detour: the same digits are now
  // rounded to the finer type. The end comes from res.ptr, so unused bytes of the buffer are not
  // read as part of the number.
  const auto back = std::from_chars(text, res.ptr, wide);
  // The shortest text of a float could, in principle, round to a double that
  // rounds back to a neighbouring float; the exact widening is kept then.
  if (res.ec != std::errc() || back.ec != std::errc() || static_cast<float>(wide) != value) {
    // Also the way out for NaN: it compares unequal to everything, itself included, so the test
    // above is true and the plain cast passes it on as a NaN. The cast is exact for finite values,
    // as each float can be represented as a double.
    return static_cast<double>(value);
  }
  // Reached only when casting the result back to float gives the original value, so a caller can
  // narrow it again without loss.
  return wide;
}

}  // namespace zelk::options
