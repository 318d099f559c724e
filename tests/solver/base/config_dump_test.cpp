// Writing a configuration record as configuration text: the entry
// sequence and its values, the printer overloads, and reading the text back
// into an equal record.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config_test_support.hpp"
#include "solver/base/configuration.hpp"
#include "solver/base/configuration_setter.hpp"
#include "solver/base/option_table.hpp"
#include "solver/base/qnumber.hpp"

namespace zelk {
namespace {

using testing::dump_text;
using testing::parse_entries;
using testing::read_back;
using testing::Settings;
using testing::updated;

// The exact text expected for a default record: one "name = value" line per entry, in dump order,
// with a newline after the last. Entries with an empty value, such as printer.defines_prefix, end
// in a space after the equals sign, so stripping trailing blanks here breaks the comparison. A new
// option needs a line at its place in this text, a row in kEveryOptionChanged and higher entry
// counts in the tests below.
const char* const kDefaultText = R"(verbosity = 0
proof_generation = false
interpolation = false
model_generation = false
bool_model_generation = false
unsat_core_generation = 0
random_seed = 91648253
debug.api_call_trace = 0
debug.api_call_trace_filename = 
debug.api_call_trace_dump_config = true
debug.dump_theory_lemmas = false
debug.solver_enabled = true
printer.bv_number_format = 0
printer.fp_number_format = 1
printer.defines_prefix = 
printer.model_as_formula = false
preprocessor.toplevel_propagation = true
preprocessor.toplevel_propagation_limit = 0
preprocessor.simplification = 55
preprocessor.ite_minimization = false
preprocessor.ite_minimization_call_limit = 150000
preprocessor.interpolation_ite_elimination = false
preprocessor.partial_nnf_conversion = false
preprocessor.full_cnf_conversion = false
dpll.restart_strategy = 0
dpll.restart_initial = 200
dpll.restart_geometric_factor = 1.5
dpll.store_tlemmas = false
dpll.branching_random_frequency = 0.001
dpll.branching_initial_phase = 0
dpll.branching_cache_phase = 2
dpll.branching_random_invalidate_phase_cache = false
dpll.branching_random_ignore_polarity = true
dpll.ghost_filtering = false
dpll.minimize_model = false
dpll.allsat_minimize_model = false
dpll.allsat_allow_duplicates = false
dpll.pop_btpoint_reset_var_order = true
dpll.glucose_var_activity = false
dpll.glucose_learnt_minimization = false
dpll.interpolation_mode = 0
dpll.proof_simplification = false
dpll.preprocessor.mode = 0
dpll.preprocessor.clause_size_limit = 20
dpll.preprocessor.subsumption_size_limit = 1000
dpll.preprocessor.elimination_grow_limit = 0
dpll.preprocessor.elimination_phase = 1
dpll.preprocessor.elimination_recent_vars_only = false
dpll.preprocessor.try_reelimination = true
theory.eq_propagation = true
theory.interface_eq_policy = 2
theory.pairwise_interface_eq = true
theory.interface_eq_batch_size = 100
theory.pure_literal_filtering = false
theory.euf.enabled = true
theory.euf.dyn_ack = 0
theory.euf.dyn_ack_threshold = 1
theory.euf.dyn_ack_limit = 1000
theory.la.enabled = true
theory.la.split_rat_eq = true
theory.la.delay_alien = false
theory.la.pivoting_greedy_threshold = 0
theory.la.lazy_expl_threshold = 10
theory.la.interpolation_laz_use_floor = true
theory.la.pure_equality_filtering = true
theory.la.detect_euf_fragment = false
theory.la.deduction_enabled = true
theory.la.laz_equality_elimination = true
theory.la.laz_internal_branch_and_bound = true
theory.la.laz_internal_branch_and_bound_limit = 1
theory.la.laz_cuts_from_proofs_mode = 3
theory.la.laz_enabled = true
theory.la.laz_unit_cube_test = true
theory.la.interpolation_mode = 0
theory.bv.enabled = true
theory.bv.div_by_zero_mode = 0
theory.bv.delay_propagated_eqs = true
theory.bv.eager = true
theory.bv.bit_blast_mode = 1
theory.bv.interpolation_mode = 0
theory.bv.proof_simplification = false
theory.bv.lazydpll.restart_strategy = 0
theory.bv.lazydpll.restart_initial = 200
theory.bv.lazydpll.restart_geometric_factor = 1.5
theory.bv.lazydpll.branching_random_frequency = 0
theory.bv.lazydpll.branching_initial_phase = 0
theory.bv.lazydpll.branching_cache_phase = 2
theory.bv.lazydpll.branching_random_invalidate_phase_cache = false
theory.bv.lazydpll.branching_random_ignore_polarity = true
theory.bv.lazydpll.ghost_filtering = false
theory.bv.lazydpll.glucose_var_activity = false
theory.bv.lazydpll.glucose_learnt_minimization = false
theory.arr.enabled = true
theory.arr.mode = 0
theory.arr.lazy_lemmas = false
theory.arr.max_ext_lemmas = 0
theory.arr.enable_ext_polarity = true
theory.arr.enable_ext_arg = true
theory.arr.enable_witness = true
theory.fp.enabled = true
theory.fp.mode = 1
theory.fp.bv_combination_enabled = true
theory.fp.bit_blast_mode = 2
theory.fp.dpll.restart_strategy = 3
theory.fp.dpll.restart_initial = 200
theory.fp.dpll.restart_geometric_factor = 1.5
theory.fp.dpll.branching_random_frequency = 0.01
theory.fp.dpll.branching_initial_phase = 0
theory.fp.dpll.branching_cache_phase = 1
theory.fp.dpll.branching_random_invalidate_phase_cache = false
theory.fp.dpll.branching_random_ignore_polarity = true
theory.fp.dpll.ghost_filtering = false
theory.fp.dpll.glucose_var_activity = true
theory.fp.dpll.glucose_learnt_minimization = true
theory.fp.acdcl_conflict_generalization = 2
theory.fp.interpolation_mode = 0
theory.fp.acdcl_single_propagation_limit = 0
theory.fp.acdcl_single_generalization_limit = 0
theory.fp.acdcl_generalization_fair = true
theory.fp.minmax_zero_mode = 1
theory.fp.to_bv_overflow_mode = 0
theory.na.enabled = true
theory.na.permanent_lemmas = true
theory.na.eager_lemmas = false
theory.na.enable_tangent_lemmas_frontier = true
theory.na.tangent_lemmas_rat_approx = 0
theory.na.tangent_lemmas_limit = 0
theory.na.tangent_lemmas_enabled = true
theory.na.sat_check_enabled = true
theory.na.bound_lemmas_enabled = true
theory.na.nta_enabled = true
theory.na.nta_rat_approx = 3
theory.na.nta_rat_approx_limit = 10
theory.na.nta_sat_mode = 1
theory.na.nta_eager = true
theory.la.dl_enabled = false
theory.la.dl_short_tlemmas = true
theory.la.dl_long_tlemmas = true
theory.la.dl_similarity_threshold = 0.5
theory.la.dl_filter_tlemmas = false
opt.priority = box
opt.soft_timeout = false
opt.debug.expand_soft = false
opt.verbose = false
opt.box.engine = dpll
opt.box.shuffle = true
opt.box.branch_preference = true
opt.lex.engine = ite
opt.par.engine = lex
opt.par.mode = incremental
opt.par.print_model = true
opt.strategy = bin
opt.bin.max_consecutive = 1
opt.bin.pivot_position = 1/2
opt.abort_interval = 0
opt.asoft.encoding = car
opt.asoft.circuit_limit = 20
opt.asoft.no_bidirection = false
opt.asoft.prefer_pbterms = true
opt.asoft.reduce_vars = true
opt.maxsmt_engine = omt
opt.theory.la.delta_pow = 6
opt.theory.la.infinite_pow = 9
opt.theory.bv.polarity = true
opt.theory.bv.branch_preference = false
opt.theory.bv.engine = obvbs
opt.theory.fp.polarity = true
opt.theory.fp.branch_preference = false
opt.theory.fp.safe_bits_only = true
opt.theory.fp.engine = ofpbs
)";

// Counts newline characters by adding each comparison as 0 or 1. A last line without a newline
// would not be counted, so the expected 170 also requires the final entry to be terminated.
int count_lines(const std::string& text) {
  int lines = 0;
  for (char c : text) {
    lines += c == '\n';
  }
  return lines;
}

TEST(ConfigDump, DefaultRecordGivesEveryEntryInOrder) {
  Configuration config;
  const std::string text = dump_text(config);
  // The count is compared before the text, so an added or lost entry shows up as a plain number
  // ahead of the long text difference.
  EXPECT_EQ(count_lines(text), 170);
  EXPECT_EQ(text, kDefaultText);
  // With a section name the dump starts with a bracketed header line, and the entries after it are
  // the same as without one.
  EXPECT_EQ(dump_text(config, "s"), std::string("[s]\n") + kDefaultText);
}

// The dump leaves its word format for bools set on the caller's stream. This test pins that side
// effect, so code that shares the stream can see it.
TEST(ConfigDump, StreamKeepsWritingBoolsAsWords) {
  Configuration config;
  ConfigurationSetter setter;
  std::ostringstream out;
  setter.dump(&config, out, "");
  // Replacing the buffer drops the dumped text but keeps the stream's format flags. A new stream
  // would print 1 for true, so the word can only come from a flag the dump left behind.
  out.str("");
  out << true;
  EXPECT_EQ(out.str(), "true");
}

TEST(ConfigDump, IntegersAreDecimalWhateverTheStreamFlags) {
  Configuration config;
  // 255 is a value whose hexadecimal form, ff, cannot be mistaken for the decimal one.
  config.random_seed = 255;
  ConfigurationSetter setter;
  std::ostringstream out;
  out << std::hex << std::showpos;
  setter.dump(&config, out, "");
  // The newlines on both sides tie the match to a whole line, so neither a longer option name nor
  // extra characters after the value, such as a base suffix, can satisfy it. This works because
  // random_seed is neither the first nor the last entry.
  EXPECT_NE(out.str().find("\nrandom_seed = 255\n"), std::string::npos);
}

// A stored code that has no keyword cannot be written as text the reader would accept. The dump
// then skips that one entry and goes on, where stopping early would lose the entries after it.
TEST(ConfigDump, CodeWithoutAKeywordLeavesOutOnlyItsEntry) {
  Configuration config;
  // The field is set directly, since 3 is a code without a keyword and so cannot be reached
  // through option text.
  config.box_engine = 3;
  const auto entries = parse_entries(dump_text(config));
  EXPECT_EQ(entries.order.size(), 169u);
  EXPECT_EQ(entries.values.count("opt.box.engine"), 0u);
  Configuration defaults;
  // Takes the default order and removes the one name, so the comparison also proves that the other
  // 169 entries keep their places.
  auto expected = parse_entries(dump_text(defaults)).order;
  std::erase(expected, "opt.box.engine");
  EXPECT_EQ(entries.order, expected);
}

TEST(ConfigDump, ExternalMaxSatEngineIsWrittenByItsKeyword) {
  // The value goes in through the option reader and comes out through the dump, so the keyword has
  // to be known in both directions. The default is "omt", which means a setting that was ignored
  // would fail here.
  auto config = updated({{"opt.maxsmt_engine", "ext"}});
  EXPECT_EQ(parse_entries(dump_text(*config)).values.at("opt.maxsmt_engine"), "ext");
}

TEST(ConfigDump, InvertedFlagIsWrittenAsTheOption) {
  // The option must come out as it was set. If just one of the reader and the writer turned the
  // flag around, "true" would be written back as "false".
  auto config = updated({{"opt.asoft.no_bidirection", "true"}});
  EXPECT_EQ(parse_entries(dump_text(*config)).values.at("opt.asoft.no_bidirection"), "true");
}

// Records the overload each entry goes through.
class RecordingPrinter : public ConfigurationSetter::ConfigEntryPrinter {
 public:
  // Mutable because the printer's call operators are const, while recording a call has to change
  // this list.
  mutable std::vector<std::pair<std::string, std::string>> calls;
  // The printer has one overload per kind of value, and this class overrides all five. The four
  // for numbers and flags record just the kind, since the test asks which overload was chosen and
  // not what was printed.
  void operator()(std::ostream&, const std::string& name, bool) const override {
    calls.emplace_back(name, "bool");
  }
  void operator()(std::ostream&, const std::string& name, int) const override {
    calls.emplace_back(name, "int");
  }
  void operator()(std::ostream&, const std::string& name, unsigned int) const override {
    calls.emplace_back(name, "unsigned");
  }
  void operator()(std::ostream&, const std::string& name, double) const override {
    calls.emplace_back(name, "double");
  }
  // Records the value too, because keywords, rationals and free text all arrive here as strings. A
  // caller has to pass a std::string: a bare character pointer would convert to bool in preference
  // to a string and silently select the bool overload.
  void operator()(std::ostream&, const std::string& name, const std::string& v) const override {
    calls.emplace_back(name, "string " + v);
  }
};

TEST(ConfigDump, EntriesGoThroughTheOverloadOfTheirKind) {
  Configuration config;
  ConfigurationSetter setter;
  RecordingPrinter printer;
  std::ostringstream out;
  setter.dump(&config, out, printer);
  // The recording printer ignores the stream, so an empty result shows that entries reach the
  // output through the printer and not past it.
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(printer.calls.size(), 170u);
  // Indexes the calls by name. For a repeated name the map keeps the first call, and looking up an
  // unknown name yields an empty kind, which fails the comparison instead of throwing.
  std::map<std::string, std::string> kind(printer.calls.begin(), printer.calls.end());
  // These options count as unsigned when written, even where the record's field can hold a
  // negative number, as verbosity does. random_seed goes through the int overload instead.
  EXPECT_EQ(kind["verbosity"], "unsigned");
  EXPECT_EQ(kind["theory.euf.dyn_ack_threshold"], "unsigned");
  EXPECT_EQ(kind["theory.euf.dyn_ack_limit"], "unsigned");
  EXPECT_EQ(kind["theory.la.lazy_expl_threshold"], "unsigned");
  EXPECT_EQ(kind["opt.bin.max_consecutive"], "unsigned");
  EXPECT_EQ(kind["random_seed"], "int");
  EXPECT_EQ(kind["proof_generation"], "bool");
  EXPECT_EQ(kind["theory.la.dl_short_tlemmas"], "bool");
  EXPECT_EQ(kind["dpll.restart_geometric_factor"], "double");
  EXPECT_EQ(kind["theory.la.dl_similarity_threshold"], "double");
  // Rationals are handed over as exact text, so 1/2 does not pass through a double. A whole number
  // such as the abort interval has no denominator in its text.
  EXPECT_EQ(kind["opt.bin.pivot_position"], "string 1/2");
  EXPECT_EQ(kind["opt.abort_interval"], "string 0");
  EXPECT_EQ(kind["opt.priority"], "string box");
  // An empty text option still causes a call, with nothing after the kind.
  EXPECT_EQ(kind["printer.defines_prefix"], "string ");
}

// The reader takes only digits and one point for a float option, so small
// values are written without an exponent; and every value reads back as the
// same field.
TEST(ConfigDump, DoublesAreWrittenInAFormTheReaderTakes) {
  Configuration config;
  // Default stream formatting would give 1e-05 here, and the reader does not take an exponent.
  config.dpll.branching_random_frequency = 0.00001;
  config.theory.bv.lazydpll.restart_geometric_factor = 1e-30;
  // The entries named theory.fp.dpll are backed by the fields under theory.fp.bv.lazydpll, so the
  // field path and the option name differ.
  config.theory.fp.bv.lazydpll.restart_geometric_factor = 123456789.0;
  const auto text = dump_text(config);
  const auto entries = parse_entries(text);
  EXPECT_EQ(entries.values.at("dpll.branching_random_frequency"), "0.00001");
  // 1e-30 needs 30 decimal places. A fixed, smaller precision would write it as zero and lose the
  // value.
  EXPECT_EQ(entries.values.at("theory.bv.lazydpll.restart_geometric_factor"),
            "0.000000000000000000000000000001");
  EXPECT_EQ(entries.values.at("theory.fp.dpll.restart_geometric_factor"), "123456789");
  auto back = read_back(text);
  // The comparison is exact: the text must hold enough digits to give back the same double, not
  // just one close to it.
  EXPECT_EQ(back->dpll.branching_random_frequency, 0.00001);
  EXPECT_EQ(back->theory.bv.lazydpll.restart_geometric_factor, 1e-30);
  // 123456789 is no float: the record receives the nearest float.
  EXPECT_EQ(back->theory.fp.bv.lazydpll.restart_geometric_factor, 123456792.0);
}

TEST(ConfigDump, UnsignedValuesAboveTheSignedRangeReadBack) {
  Configuration config;
  // Seen as a 32-bit unsigned number, -1 is 2^32 - 1 = 4294967295, and -2 is one less. Written as
  // signed, the entries would carry a minus sign and not the unsigned value these options stand
  // for.
  config.dpll.restart_initial = -1;
  config.verbosity = -2;
  const auto text = dump_text(config);
  const auto entries = parse_entries(text);
  EXPECT_EQ(entries.values.at("dpll.restart_initial"), "4294967295");
  EXPECT_EQ(entries.values.at("verbosity"), "4294967294");
  auto back = read_back(text);
  // Reading wraps the large number back to the same negative field, so no value is lost on the
  // way.
  EXPECT_EQ(back->dpll.restart_initial, -1);
  EXPECT_EQ(back->verbosity, -2);
}

TEST(ConfigDump, DefaultRecordReadsBackEqual) {
  Configuration defaults;
  const std::string text = dump_text(defaults);
  auto back = read_back(text);
  // Equal text shows that the second record would be dumped in the same way. The field checks
  // below add what the text comparison cannot show, namely that the stored numbers are the
  // expected ones.
  EXPECT_EQ(dump_text(*back), text);
  EXPECT_EQ(back->dpll.branching_random_frequency, 0.001);
  EXPECT_EQ(back->theory.fp.bv.lazydpll.branching_random_frequency, 0.01);
  EXPECT_EQ(back->theory.la.dl_similarity_threshold, 0.5f);
  EXPECT_TRUE(back->dpll.opt_bin_pivot_position == QNumber(1, 2));
  // Several flags share this one field. Checking the whole value also catches a reader that
  // disturbs a neighbouring bit while setting its own.
  EXPECT_EQ(back->asoft_flags, 0x7Fu);
  // The short and long lemma options are both on by default and together give 3; with both off the
  // same field is 0, as the last test checks.
  EXPECT_EQ(back->theory.la.dl_tlemma_flags, 3u);
}

// Every entry of the dump set to a value other than its default.
const Settings kEveryOptionChanged = {
    {"verbosity", "1"},
    {"proof_generation", "true"},
    {"interpolation", "true"},
    {"model_generation", "true"},
    {"bool_model_generation", "true"},
    {"unsat_core_generation", "2"},
    {"random_seed", "4000000000"},
    {"debug.api_call_trace", "2"},
    {"debug.api_call_trace_filename", "trace = calls.c"},
    {"debug.api_call_trace_dump_config", "false"},
    {"debug.dump_theory_lemmas", "true"},
    {"debug.solver_enabled", "false"},
    {"printer.bv_number_format", "2"},
    {"printer.fp_number_format", "0"},
    {"printer.defines_prefix", ".def#"},
    {"printer.model_as_formula", "true"},
    {"preprocessor.toplevel_propagation", "false"},
    {"preprocessor.toplevel_propagation_limit", "12"},
    {"preprocessor.simplification", "9"},
    {"preprocessor.ite_minimization", "true"},
    {"preprocessor.ite_minimization_call_limit", "7"},
    {"preprocessor.interpolation_ite_elimination", "true"},
    {"preprocessor.partial_nnf_conversion", "true"},
    {"preprocessor.full_cnf_conversion", "true"},
    {"dpll.restart_strategy", "2"},
    {"dpll.restart_initial", "3000000000"},
    {"dpll.restart_geometric_factor", "2.3"},
    {"dpll.store_tlemmas", "true"},
    {"dpll.branching_random_frequency", "0.00001"},
    {"dpll.branching_initial_phase", "1"},
    {"dpll.branching_cache_phase", "0"},
    {"dpll.branching_random_invalidate_phase_cache", "true"},
    {"dpll.branching_random_ignore_polarity", "false"},
    {"dpll.ghost_filtering", "true"},
    {"dpll.minimize_model", "true"},
    {"dpll.allsat_minimize_model", "true"},
    {"dpll.allsat_allow_duplicates", "true"},
    {"dpll.pop_btpoint_reset_var_order", "false"},
    {"dpll.glucose_var_activity", "true"},
    {"dpll.glucose_learnt_minimization", "true"},
    {"dpll.interpolation_mode", "2"},
    {"dpll.proof_simplification", "true"},
    {"dpll.preprocessor.mode", "2"},
    {"dpll.preprocessor.clause_size_limit", "21"},
    {"dpll.preprocessor.subsumption_size_limit", "1001"},
    {"dpll.preprocessor.elimination_grow_limit", "3"},
    {"dpll.preprocessor.elimination_phase", "4"},
    {"dpll.preprocessor.elimination_recent_vars_only", "true"},
    {"dpll.preprocessor.try_reelimination", "false"},
    {"theory.eq_propagation", "false"},
    {"theory.interface_eq_policy", "3"},
    {"theory.pairwise_interface_eq", "false"},
    {"theory.interface_eq_batch_size", "0"},
    {"theory.pure_literal_filtering", "true"},
    {"theory.euf.enabled", "false"},
    {"theory.euf.dyn_ack", "2"},
    {"theory.euf.dyn_ack_threshold", "4294967295"},
    {"theory.euf.dyn_ack_limit", "5"},
    {"theory.la.enabled", "false"},
    {"theory.la.split_rat_eq", "false"},
    {"theory.la.delay_alien", "true"},
    {"theory.la.pivoting_greedy_threshold", "2147483647"},
    {"theory.la.lazy_expl_threshold", "3000000000"},
    {"theory.la.interpolation_laz_use_floor", "false"},
    {"theory.la.pure_equality_filtering", "false"},
    {"theory.la.detect_euf_fragment", "true"},
    {"theory.la.deduction_enabled", "false"},
    {"theory.la.laz_equality_elimination", "false"},
    {"theory.la.laz_internal_branch_and_bound", "false"},
    {"theory.la.laz_internal_branch_and_bound_limit", "0"},
    {"theory.la.laz_cuts_from_proofs_mode", "1"},
    {"theory.la.laz_enabled", "false"},
    {"theory.la.laz_unit_cube_test", "false"},
    {"theory.la.interpolation_mode", "1"},
    {"theory.bv.enabled", "false"},
    {"theory.bv.div_by_zero_mode", "1"},
    {"theory.bv.delay_propagated_eqs", "false"},
    {"theory.bv.eager", "false"},
    {"theory.bv.bit_blast_mode", "0"},
    {"theory.bv.interpolation_mode", "4"},
    {"theory.bv.proof_simplification", "true"},
    {"theory.bv.lazydpll.restart_strategy", "1"},
    {"theory.bv.lazydpll.restart_initial", "50"},
    {"theory.bv.lazydpll.restart_geometric_factor", "1.1"},
    {"theory.bv.lazydpll.branching_random_frequency", "0.3"},
    {"theory.bv.lazydpll.branching_initial_phase", "2"},
    {"theory.bv.lazydpll.branching_cache_phase", "1"},
    {"theory.bv.lazydpll.branching_random_invalidate_phase_cache", "true"},
    {"theory.bv.lazydpll.branching_random_ignore_polarity", "false"},
    {"theory.bv.lazydpll.ghost_filtering", "true"},
    {"theory.bv.lazydpll.glucose_var_activity", "true"},
    {"theory.bv.lazydpll.glucose_learnt_minimization", "true"},
    {"theory.arr.enabled", "false"},
    {"theory.arr.mode", "2"},
    {"theory.arr.lazy_lemmas", "true"},
    {"theory.arr.max_ext_lemmas", "8"},
    {"theory.arr.enable_ext_polarity", "false"},
    {"theory.arr.enable_ext_arg", "false"},
    {"theory.arr.enable_witness", "false"},
    {"theory.fp.enabled", "false"},
    {"theory.fp.mode", "2"},
    {"theory.fp.bv_combination_enabled", "false"},
    {"theory.fp.bit_blast_mode", "1"},
    {"theory.fp.dpll.restart_strategy", "0"},
    {"theory.fp.dpll.restart_initial", "60"},
    {"theory.fp.dpll.restart_geometric_factor", "3.75"},
    {"theory.fp.dpll.branching_random_frequency", "0.1"},
    {"theory.fp.dpll.branching_initial_phase", "1"},
    {"theory.fp.dpll.branching_cache_phase", "2"},
    {"theory.fp.dpll.branching_random_invalidate_phase_cache", "true"},
    {"theory.fp.dpll.branching_random_ignore_polarity", "false"},
    {"theory.fp.dpll.ghost_filtering", "true"},
    {"theory.fp.dpll.glucose_var_activity", "false"},
    {"theory.fp.dpll.glucose_learnt_minimization", "false"},
    {"theory.fp.acdcl_conflict_generalization", "3"},
    {"theory.fp.interpolation_mode", "5"},
    {"theory.fp.acdcl_single_propagation_limit", "4"},
    {"theory.fp.acdcl_single_generalization_limit", "6"},
    {"theory.fp.acdcl_generalization_fair", "false"},
    {"theory.fp.minmax_zero_mode", "4"},
    {"theory.fp.to_bv_overflow_mode", "1"},
    {"theory.na.enabled", "false"},
    {"theory.na.permanent_lemmas", "false"},
    {"theory.na.eager_lemmas", "true"},
    {"theory.na.enable_tangent_lemmas_frontier", "false"},
    {"theory.na.tangent_lemmas_rat_approx", "2"},
    {"theory.na.tangent_lemmas_limit", "9"},
    {"theory.na.tangent_lemmas_enabled", "false"},
    {"theory.na.sat_check_enabled", "false"},
    {"theory.na.bound_lemmas_enabled", "false"},
    {"theory.na.nta_enabled", "false"},
    {"theory.na.nta_rat_approx", "0"},
    {"theory.na.nta_rat_approx_limit", "20"},
    {"theory.na.nta_sat_mode", "2"},
    {"theory.na.nta_eager", "false"},
    {"theory.la.dl_enabled", "true"},
    {"theory.la.dl_short_tlemmas", "false"},
    {"theory.la.dl_long_tlemmas", "false"},
    {"theory.la.dl_similarity_threshold", "0.7"},
    {"theory.la.dl_filter_tlemmas", "true"},
    {"opt.priority", "par"},
    {"opt.soft_timeout", "true"},
    {"opt.debug.expand_soft", "true"},
    {"opt.verbose", "true"},
    {"opt.box.engine", "full"},
    {"opt.box.shuffle", "false"},
    {"opt.box.branch_preference", "false"},
    {"opt.lex.engine", "uni"},
    {"opt.par.engine", "gia"},
    {"opt.par.mode", "callback"},
    {"opt.par.print_model", "false"},
    {"opt.strategy", "lin"},
    {"opt.bin.max_consecutive", "3"},
    {"opt.bin.pivot_position", "0.375"},
    {"opt.abort_interval", "100000000000000000000001/3"},
    {"opt.asoft.encoding", "seq"},
    {"opt.asoft.circuit_limit", "0"},
    {"opt.asoft.no_bidirection", "true"},
    {"opt.asoft.prefer_pbterms", "false"},
    {"opt.asoft.reduce_vars", "false"},
    {"opt.maxsmt_engine", "maxres"},
    {"opt.theory.la.delta_pow", "2"},
    {"opt.theory.la.infinite_pow", "12"},
    {"opt.theory.bv.polarity", "false"},
    {"opt.theory.bv.branch_preference", "true"},
    {"opt.theory.bv.engine", "omt"},
    {"opt.theory.fp.polarity", "false"},
    {"opt.theory.fp.branch_preference", "true"},
    {"opt.theory.fp.safe_bits_only", "false"},
    {"opt.theory.fp.engine", "omt"},
};

TEST(ConfigDump, RecordWithEveryOptionChangedReadsBackEqual) {
  // One row per dump entry. If the table falls behind the option list, the test stops here, before
  // the comparisons that rely on full coverage.
  ASSERT_EQ(kEveryOptionChanged.size(), 170u);
  auto config = updated(kEveryOptionChanged);
  const std::string text = dump_text(*config);

  // Every entry differs from the default record's.
  Configuration defaults;
  // The default entries serve as the reference for "changed". The orders are asserted equal first,
  // so the lookups with at() in the loop find their names in both maps.
  const auto default_entries = parse_entries(dump_text(defaults));
  const auto entries = parse_entries(text);
  ASSERT_EQ(entries.order, default_entries.order);
  for (const auto& name : entries.order) {
    // An option that the reader ignored, or that the writer printed from the wrong field, could
    // still survive a round trip unnoticed. Requiring a difference from the default makes such an
    // entry fail under its own name.
    EXPECT_NE(entries.values.at(name), default_entries.values.at(name)) << name;
  }

  // The text now holds awkward values: a file name that contains " = ", so a line must be split at
  // its first separator, and a prefix with "#" in it, which must not be cut off as a comment.
  auto back = read_back(text);
  EXPECT_EQ(dump_text(*back), text);
  // Fields the text does not carry as written characters.
  EXPECT_EQ(back->debug.api_call_trace_filename, "trace = calls.c");
  // The seed was given as 4000000000, which is beyond a 32-bit int although the entry is printed
  // as an int. What matters is that the text written for it leads back to the same stored value.
  EXPECT_EQ(back->random_seed, config->random_seed);
  EXPECT_EQ(back->dpll.branching_random_frequency, config->dpll.branching_random_frequency);
  EXPECT_EQ(back->theory.fp.bv.lazydpll.branching_random_frequency,
            config->theory.fp.bv.lazydpll.branching_random_frequency);
  // The suffix matters: 0.7 has no exact binary form, so the float 0.7f and the double 0.7 are
  // different numbers. The default of 0.5 is exact in both and would not show this.
  EXPECT_EQ(back->theory.la.dl_similarity_threshold, 0.7f);
  // The interval 100000000000000000000001/3 has a numerator too large for a 64-bit integer and no
  // finite decimal form, so equality holds only if the rational is kept exact both ways.
  EXPECT_TRUE(back->dpll.opt_abort_interval == config->dpll.opt_abort_interval);
  // The setting was the decimal 0.375, and it must be stored as the exact fraction 3/8.
  EXPECT_TRUE(back->dpll.opt_bin_pivot_position == QNumber(3, 8));
  // Compared with the first record and not with a constant, so the check follows the flag layout
  // if that changes.
  EXPECT_EQ(back->asoft_flags, config->asoft_flags);
  EXPECT_EQ(back->theory.la.dl_tlemma_flags, 0u);
}

}  // namespace
}  // namespace zelk
