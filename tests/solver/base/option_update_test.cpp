// Copying option values into a configuration record: fields, checks and
// their exact error texts, implied settings and their order, and the
// warning of failed configuration entries.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config_test_support.hpp"
#include "solver/base/configuration.hpp"
#include "solver/base/configuration_setter.hpp"
#include "solver/base/option_parser.hpp"
#include "solver/base/option_table.hpp"
#include "solver/base/qnumber.hpp"

namespace zelk {
namespace {

using testing::dump_text;
using testing::parse_entries;
using testing::Settings;
using testing::updated;

// The text of the error that updating from `settings` raises; empty when
// the update succeeds.
std::string update_error(const Settings& settings) {
  // The record is discarded, as only the outcome matters. Other exceptions, such as the rational
  // reader's own, are not caught here and reach the calling test. A refusal that fails to happen
  // gives the empty text, which then differs from the message the caller expects.
  try {
    updated(settings);
  } catch (const OptionParser::error& e) {
    return e.what();
  }
  return "";
}

TEST(OptionDeclaration, EveryRowIsDeclaredInOrderUnderItsGroup) {
  ConfigurationSetter setter;
  setter.initialize_options();
  int index = 0;
  for (const options::OptionRow& row : options::option_rows()) {
    // Declaration order gives the index and it starts at 1, so the first row must have 1 and the
    // last one 176.
    ++index;
    const Option* option = setter.parser.get_option(row.name);
    ASSERT_NE(option, nullptr) << row.name;
    EXPECT_EQ(option->name, row.name);
    EXPECT_EQ(option->index, index) << row.name;
    EXPECT_EQ(option->group, row.group) << row.name;
    EXPECT_EQ(option->type, row.type) << row.name;
    EXPECT_EQ(option->help, row.help) << row.name;
    EXPECT_FALSE(option->has_value) << row.name;
  }
  EXPECT_EQ(index, 176);
  EXPECT_EQ(setter.parser.get_option("maxdpll.share_learnt_clauses")->group, 4);
  EXPECT_EQ(setter.parser.get_option("opt.theory.fp.engine")->index, 176);
  EXPECT_EQ(setter.parser.get_option_help("opt.maxsmt_engine"),
            "Sets the solving engine for dealing with pb/maxsmt objectives:\n - omt    : standard "
            "OMT techniques (default)\n - maxres : Maximum Resolution engine\n - ext    : external "
            "maxsat engine (ex lemma-lifting approach)\nThe option 'unsat_core_generation' is "
            "required by maxres.");

  // The group headings of the help listing are the thirteen titles, in order.
  std::ostringstream help;
  setter.parser.print_help(help, "", PRINT_ORDER_GROUP, PRINT_STYLE_TAB);
  std::istringstream lines(help.str());
  std::vector<std::string> headings;
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(" options:")) {
      headings.push_back(line);
    }
  }
  const auto titles = options::option_group_titles();
  EXPECT_EQ(headings, std::vector<std::string>(titles.begin(), titles.end()));
}

TEST(OptionDeclaration, RecordFieldsWithoutOptionsAreUnknownNames) {
  ConfigurationSetter setter;
  setter.initialize_options();
  for (const char* name : {"shallow_incrementality", "debug.log_sections",
                           "debug.term_simplifications", "preprocessor.free_input_propagation"}) {
    try {
      setter.set_option(name, "true", 0);
      FAIL() << name;
    } catch (const OptionParser::error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("unknown option: ") + name + ", value: true");
    }
  }
}

TEST(OptionUpdate, NoValuesLeaveTheDefaultRecord) {
  auto config = updated({});
  Configuration defaults;
  EXPECT_EQ(dump_text(*config), dump_text(defaults));
  // The dump leaves these four out, so equal dumps say nothing about them and they are checked
  // directly. OptionsTheDumpLeavesOutReachTheirFields relies on these values, because it sets
  // different ones.
  EXPECT_FALSE(config->allow_bool_function_args);
  EXPECT_FALSE(config->maxdpll.share_learnt_clauses);
  EXPECT_TRUE(config->theory.la.interpolation_laz_split_mixed_eq);
  EXPECT_EQ(config->theory.na.div_by_zero_mode, 1);
}

// A value that passes the option's check and differs from `current`.
std::string changed_value(const options::OptionRow& row, const std::string& current) {
  using options::Check;
  switch (row.type) {
    case OPT_BOOL: return current == "true" ? "false" : "true";
    case OPT_UINT: {
      // The text has to be an unsigned number, so a negative lower bound is raised to 0. If the
      // candidate equals the current value, the next one is taken: lower bound 0 and current 0
      // give 1. This needs a range that also holds the next value, otherwise the update would
      // refuse the result.
      int candidate = row.check.kind == Check::kIntRange ? std::max(row.check.lo, 0) : 1;
      if (std::to_string(candidate) == current) {
        ++candidate;
      }
      return std::to_string(candidate);
    }
    case OPT_FLOAT: return current == "0.25" ? "0.75" : "0.25";
    default:
      if (const auto* keyword = std::get_if<options::Keyword>(&row.field)) {
        for (const char* name : keyword->names) {
          if (name != nullptr && current != name) {
            return name;
          }
        }
      }
      if (std::holds_alternative<options::RationalField>(row.field)) {
        return current == "1/4" ? "1/8" : "1/4";
      }
      return current + "changed";
  }
}

// Setting one option on its own changes exactly its own entry of the dump,
// and the entries it implies: so every option writes a field of its own,
// and the dump reads that field back under the option's name.
TEST(OptionUpdate, EachOptionWritesItsOwnField) {
  Configuration defaults;
  const auto default_entries = parse_entries(dump_text(defaults));
  // These sets match the values that changed_value picks, not every value of the option. For
  // unsat_core_generation it starts from the default 0 and picks 1, which turns on proof
  // generation; values 2 and 3 would not, as ImpliedSettingsFollowTheVisitOrder shows.
  const std::map<std::string, std::set<std::string>> implied = {
      {"interpolation", {"proof_generation", "preprocessor.toplevel_propagation"}},
      {"bool_model_generation", {"preprocessor.toplevel_propagation"}},
      {"unsat_core_generation", {"proof_generation", "preprocessor.toplevel_propagation"}},
      {"opt.maxsmt_engine",
       {"unsat_core_generation", "proof_generation", "preprocessor.toplevel_propagation"}},
  };
  int checked = 0;
  for (const options::OptionRow& row : options::option_rows()) {
    // Such a row has no entry in the dump, and the lookup with at() below would throw for it.
    if (row.dump == 0) {
      continue;
    }
    const std::string name = row.name;
    const std::string value = changed_value(row, default_entries.values.at(name));
    auto config = updated({{name, value}});
    const auto entries = parse_entries(dump_text(*config));
    std::set<std::string> changed;
    for (const auto& [entry, text] : entries.values) {
      if (default_entries.values.at(entry) != text) {
        changed.insert(entry);
      }
    }
    std::set<std::string> expected = {name};
    if (implied.count(name)) {
      expected.insert(implied.at(name).begin(), implied.at(name).end());
    }
    // The sets must be equal, not just overlap: a missing entry means the value did not reach the
    // dumped field, an extra one means it also changed something read under another name.
    EXPECT_EQ(changed, expected) << name << " = " << value;
    // For these kinds the dump gives back the text that was set. Numbers are left out here and are
    // covered only by the change found above.
    if (std::holds_alternative<options::StringField>(row.field) ||
        std::holds_alternative<options::Keyword>(row.field) ||
        std::holds_alternative<options::RationalField>(row.field) || row.type == OPT_BOOL) {
      EXPECT_EQ(entries.values.at(name), value) << name;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 170);
}

TEST(OptionUpdate, OptionsTheDumpLeavesOutReachTheirFields) {
  auto config = updated({{"allow_bool_function_args", "true"},
                         {"maxdpll.share_learnt_clauses", "true"},
                         {"theory.la.interpolation_laz_split_mixed_eq", "false"},
                         {"theory.na.div_by_zero_mode", "0"}});
  EXPECT_TRUE(config->allow_bool_function_args);
  EXPECT_TRUE(config->maxdpll.share_learnt_clauses);
  EXPECT_FALSE(config->theory.la.interpolation_laz_split_mixed_eq);
  EXPECT_EQ(config->theory.na.div_by_zero_mode, 0);
  EXPECT_EQ(update_error({{"theory.na.div_by_zero_mode", "2"}}),
            "invalid value for option theory.na.div_by_zero_mode: theory.na.div_by_zero_mode, "
            "value: 2");
}

TEST(OptionUpdate, NestedAndInnerRecordsReceiveTheirOptions) {
  auto config = updated({{"theory.fp.dpll.branching_random_frequency", "0.5"},
                         {"theory.fp.bit_blast_mode", "0"},
                         {"theory.bv.lazydpll.restart_initial", "7"},
                         {"opt.strategy", "ada"},
                         {"opt.soft_timeout", "true"},
                         {"opt.debug.expand_soft", "true"},
                         {"opt.theory.la.delta_pow", "3"},
                         {"opt.priority", "par"}});
  // The inner solver used by FP is configured in the BV record nested inside the FP record, not in
  // theory.bv. The three frequencies must end as 0.5, 0.001 and 0.0: the first is written, while
  // the main solver and the lazy BV solver keep their own values.
  EXPECT_EQ(config->theory.fp.bv.lazydpll.branching_random_frequency, 0.5);
  EXPECT_EQ(config->dpll.branching_random_frequency, 0.001);
  EXPECT_EQ(config->theory.bv.lazydpll.branching_random_frequency, 0.0);
  EXPECT_EQ(config->theory.fp.bv.bit_blast_mode, 0);
  EXPECT_EQ(config->theory.bv.bit_blast_mode, 1);
  EXPECT_EQ(config->theory.bv.lazydpll.restart_initial, 7);
  EXPECT_EQ(config->dpll.restart_initial, 200);
  // Several opt options live outside the optimization record, here in the dpll, debug and
  // theory.la parts, so the option name does not tell where the field is.
  EXPECT_EQ(config->dpll.opt_strategy, 2);
  EXPECT_TRUE(config->dpll.opt_soft_timeout);
  EXPECT_TRUE(config->debug.opt_expand_soft);
  EXPECT_EQ(config->theory.la.opt_delta_pow, 3);
  EXPECT_EQ(config->optimization.priority, 2);
}

TEST(OptionUpdate, FlagBitsChangeOnlyTheirBit) {
  auto no_bidirection = updated({{"opt.asoft.no_bidirection", "true"}});
  // This option is phrased as a negation, so true clears a bit: 0x77 lacks 0x08, which 0x4F below
  // still has. The two options set to false there clear 0x30 between them.
  EXPECT_EQ(no_bidirection->asoft_flags, 0x77u);
  auto plain = updated({{"opt.asoft.prefer_pbterms", "false"}, {"opt.asoft.reduce_vars", "false"}});
  EXPECT_EQ(plain->asoft_flags, 0x4Fu);
  auto short_off = updated({{"theory.la.dl_short_tlemmas", "false"}});
  // Starting from both bits set, the short option owns 1 and the long one 2: turning off the first
  // leaves 2, turning off both leaves 0.
  EXPECT_EQ(short_off->theory.la.dl_tlemma_flags, 2u);
  auto both_off =
      updated({{"theory.la.dl_short_tlemmas", "false"}, {"theory.la.dl_long_tlemmas", "false"}});
  EXPECT_EQ(both_off->theory.la.dl_tlemma_flags, 0u);
}

TEST(OptionUpdate, AcceptedValuesAtTheEdgesOfTheirChecks) {
  // Several of these values have their refused neighbour in RejectedValuesGiveTheInvalidValueText:
  // verbosity 2 against 3, simplification 63 against 64, the FP interpolation mode 5 against 6.
  // The pivot position accepts 1 but not 0, while the abort interval accepts 0 but not -1/2.
  auto config = updated({{"verbosity", "2"},
                         {"dpll.branching_random_frequency", "1"},
                         {"theory.fp.interpolation_mode", "5"},
                         {"theory.bv.interpolation_mode", "4"},
                         {"theory.la.dl_similarity_threshold", "0.999"},
                         {"opt.asoft.circuit_limit", "0"},
                         {"opt.abort_interval", "0"},
                         {"opt.bin.pivot_position", "1"},
                         {"theory.euf.dyn_ack_threshold", "0"},
                         {"theory.euf.dyn_ack_limit", "4294967295"},
                         {"preprocessor.simplification", "63"}});
  EXPECT_EQ(config->verbosity, 2);
  EXPECT_EQ(config->dpll.branching_random_frequency, 1.0);
  EXPECT_EQ(config->theory.fp.interpolation_mode, 5);
  EXPECT_EQ(config->theory.bv.interpolation_mode, 4);
  EXPECT_EQ(config->theory.la.dl_similarity_threshold, 0.999f);
  EXPECT_EQ(config->asoft_circuit_limit, 0);
  EXPECT_TRUE(config->dpll.opt_abort_interval == QNumber(0));
  EXPECT_TRUE(config->dpll.opt_bin_pivot_position == QNumber(1));
  EXPECT_EQ(config->theory.euf.dyn_ack_threshold, 0);
  // 4294967295 is 2^32 - 1 and reads as -1 in the signed field. No check refuses the negative
  // value here, unlike for the greedy pivoting threshold.
  EXPECT_EQ(config->theory.euf.dyn_ack_limit, -1);
  EXPECT_EQ(config->preprocessor.simplification, 63);
}

TEST(OptionUpdate, RationalsAreReadInEveryFormOfTheReader) {
  EXPECT_TRUE(updated({{"opt.bin.pivot_position", "1/4"}})->dpll.opt_bin_pivot_position ==
              QNumber(1, 4));
  EXPECT_TRUE(updated({{"opt.bin.pivot_position", "0.5"}})->dpll.opt_bin_pivot_position ==
              QNumber(1, 2));
  EXPECT_TRUE(updated({{"opt.abort_interval", "3"}})->dpll.opt_abort_interval == QNumber(3));
}

TEST(OptionUpdate, KeywordsMatchExactlyAndMapToTheirCodes) {
  auto config = updated({{"opt.priority", "lex"},
                         {"opt.box.engine", "partial"},
                         {"opt.lex.engine", "uni"},
                         {"opt.par.engine", "gia"},
                         {"opt.par.mode", "callback"},
                         {"opt.asoft.encoding", "la"},
                         {"opt.maxsmt_engine", "ext"},
                         {"opt.theory.bv.engine", "obvwa"},
                         {"opt.theory.fp.engine", "ofpbls"}});
  // Codes are numbered per option, so equal numbers mean nothing across options: uni, gia and la
  // are all 0, while lex, callback and obvwa are all 1.
  EXPECT_EQ(config->optimization.priority, 1);
  EXPECT_EQ(config->box_engine, 2);
  EXPECT_EQ(config->lex_engine, 0);
  EXPECT_EQ(config->par_engine, 0);
  EXPECT_EQ(config->par_mode, 1);
  EXPECT_EQ(config->asoft_encoding, 0);
  EXPECT_EQ(config->maxsmt_engine, 2);
  EXPECT_EQ(config->theory.bv.opt_engine, 1);
  EXPECT_EQ(config->theory.fp.opt_engine, 2);
}

TEST(OptionUpdate, RejectedValuesGiveTheInvalidValueText) {
  // The member shown is the text expected at the end of the message. The keyword rows try a
  // different case, a longer word and an empty text, none of which may match; lexi shows that
  // having lex as a prefix is not enough.
  const struct {
    const char* option;
    const char* value;
    const char* shown;
  } cases[] = {
      {"verbosity", "3", "3"},
      {"unsat_core_generation", "4", "4"},
      {"random_seed", "0", "0"},
      {"debug.api_call_trace", "4", "4"},
      {"printer.fp_number_format", "3", "3"},
      {"preprocessor.simplification", "64", "64"},
      {"dpll.preprocessor.mode", "3", "3"},
      {"dpll.preprocessor.elimination_phase", "0", "0"},
      {"dpll.branching_random_frequency", "1.5", "1.5"},
      {"theory.bv.lazydpll.branching_random_frequency", "2", "2"},
      {"theory.fp.interpolation_mode", "6", "6"},
      {"theory.bv.interpolation_mode", "5", "5"},
      {"theory.la.dl_similarity_threshold", "0", "0"},
      {"theory.la.dl_similarity_threshold", "1", "1"},
      {"opt.priority", "LEX", "LEX"},
      {"opt.priority", "lexi", "lexi"},
      {"opt.strategy", "binary", "binary"},
      {"opt.lex.engine", "", ""},
      {"opt.maxsmt_engine", "MaxRes", "MaxRes"},
      {"opt.bin.max_consecutive", "0", "0"},
      {"opt.bin.pivot_position", "3/2", "3/2"},
      {"opt.bin.pivot_position", "0", "0"},
      {"opt.abort_interval", "-1/2", "-1/2"},
  };
  for (const auto& c : cases) {
    const std::string option = c.option;
    EXPECT_EQ(update_error({{option, c.value}}),
              "invalid value for option " + option + ": " + option + ", value: " + c.shown)
        << option << " = " << c.value;
  }
  EXPECT_EQ(update_error({{"verbosity", "3"}}),
            "invalid value for option verbosity: verbosity, value: 3");
  EXPECT_EQ(update_error({{"opt.bin.pivot_position", "3/2"}}),
            "invalid value for option opt.bin.pivot_position: opt.bin.pivot_position, value: 3/2");
}

TEST(OptionUpdate, TextThatIsNoRationalRaisesTheReadersError) {
  // Handlers are tried in order, so the one for OptionParser::error stands first: an ordinary
  // refusal is then told apart from the reader's error even where both handlers would match.
  try {
    updated({{"opt.abort_interval", "half"}});
    FAIL() << "no error";
  } catch (const OptionParser::error&) {
    FAIL() << "the reader's own error was expected";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "invalid argument to Number::from_str: half");
  }
}

// Values above the signed range reach the update step as negative numbers.
// An elimination phase of 0 or below would make the SAT-level preprocessor
// divide by zero, and a negative greedy pivoting threshold would keep the
// simplex from ever switching to Bland's rule.
TEST(OptionUpdate, ValuesThatBreakLaterComponentsAreRefused) {
  EXPECT_EQ(update_error({{"dpll.preprocessor.elimination_phase", "0"}}),
            "invalid value for option dpll.preprocessor.elimination_phase: "
            "dpll.preprocessor.elimination_phase, value: 0");
  // The message shows the value after conversion to a signed int, not the text that was set:
  // 4294967295 - 2^32 = -1.
  EXPECT_EQ(update_error({{"theory.la.pivoting_greedy_threshold", "4294967295"}}),
            "invalid value for option theory.la.pivoting_greedy_threshold: "
            "theory.la.pivoting_greedy_threshold, value: -1");
  // 2^31 is the first number that turns negative, as 2^31 - 2^32 = -2^31. One less is INT_MAX,
  // which is accepted below.
  EXPECT_EQ(update_error({{"theory.la.pivoting_greedy_threshold", "2147483648"}}),
            "invalid value for option theory.la.pivoting_greedy_threshold: "
            "theory.la.pivoting_greedy_threshold, value: -2147483648");
  EXPECT_EQ(updated({{"theory.la.pivoting_greedy_threshold", "2147483647"}})
                ->theory.la.pivoting_greedy_threshold,
            INT_MAX);
  EXPECT_EQ(update_error({{"dpll.preprocessor.elimination_phase", "4294967295"}}),
            "invalid value for option dpll.preprocessor.elimination_phase: "
            "dpll.preprocessor.elimination_phase, value: -1");
}

TEST(OptionUpdate, ImpliedSettingsFollowTheVisitOrder) {
  // Here interpolation overrules two explicit values. Proof generation was set to false and
  // propagation to true, yet the implied values are the ones that remain, so they must be written
  // after both.
  auto interpolation = updated({{"interpolation", "true"},
                                {"proof_generation", "false"},
                                {"preprocessor.toplevel_propagation", "true"}});
  EXPECT_TRUE(interpolation->proof_generation);
  EXPECT_FALSE(interpolation->preprocessor.toplevel_propagation);

  auto bool_models =
      updated({{"preprocessor.toplevel_propagation", "true"}, {"bool_model_generation", "true"}});
  EXPECT_FALSE(bool_models->preprocessor.toplevel_propagation);

  auto lemma_lifting = updated({{"unsat_core_generation", "2"}});
  EXPECT_TRUE(lemma_lifting->dpll.store_tlemmas);
  EXPECT_FALSE(lemma_lifting->proof_generation);
  EXPECT_FALSE(lemma_lifting->preprocessor.toplevel_propagation);
  // An explicit false survives the implied true of value 2, the opposite of the interpolation
  // case: dpll.store_tlemmas must take its own value after the implied one.
  auto explicit_store = updated({{"unsat_core_generation", "2"}, {"dpll.store_tlemmas", "false"}});
  EXPECT_FALSE(explicit_store->dpll.store_tlemmas);

  auto assumptions = updated({{"unsat_core_generation", "3"}});
  EXPECT_FALSE(assumptions->proof_generation);
  EXPECT_FALSE(assumptions->dpll.store_tlemmas);
  EXPECT_FALSE(assumptions->preprocessor.toplevel_propagation);

  // The maxres engine needs unsat cores, so technique 1 is chosen, and the record ends with the
  // same consequences as setting technique 1 by itself: proofs on, top-level propagation off.
  auto maxres = updated({{"opt.maxsmt_engine", "maxres"}});
  EXPECT_EQ(maxres->unsat_core_generation, 1);
  EXPECT_TRUE(maxres->proof_generation);
  EXPECT_FALSE(maxres->preprocessor.toplevel_propagation);
  EXPECT_EQ(maxres->maxsmt_engine, 1);

  // A technique that was chosen explicitly is kept, not replaced by 1, and proof generation then
  // follows technique 3 and stays off.
  auto maxres_with_cores = updated({{"opt.maxsmt_engine", "maxres"},
                                    {"unsat_core_generation", "3"},
                                    {"preprocessor.toplevel_propagation", "true"}});
  EXPECT_EQ(maxres_with_cores->unsat_core_generation, 3);
  EXPECT_FALSE(maxres_with_cores->proof_generation);
  // The core technique 3 itself turns top-level propagation off.
  EXPECT_FALSE(maxres_with_cores->preprocessor.toplevel_propagation);
}

TEST(OptionUpdate, ImpliedSettingsNeedAValueOfTheirOption) {
  // A record whose own fields already hold the implying values is left
  // alone when the options hold no value.
  ConfigurationSetter setter;
  setter.initialize_options();
  Configuration config;
  config.interpolation = true;
  config.maxsmt_engine = 1;
  setter.update_config(&config);
  // If the update looked at the record instead of the options, interpolation would turn proofs on
  // and engine 1 would choose unsat cores. A record filled by hand therefore gets no implied
  // settings.
  EXPECT_FALSE(config.proof_generation);
  EXPECT_EQ(config.unsat_core_generation, 0);
  EXPECT_TRUE(config.preprocessor.toplevel_propagation);
}

TEST(OptionUpdate, FirstRejectedValueInVisitOrderStopsTheUpdate) {
  ConfigurationSetter setter;
  setter.initialize_options();
  // Visited 26 (restart strategy), 23 (unsat cores), 10 (verbosity), 1.
  setter.set_option("dpll.restart_strategy", "9", 0);
  // The restart strategy is set first but visited after the unsat cores, so the error has to name
  // the latter.
  setter.set_option("unsat_core_generation", "4", 0);
  setter.set_option("verbosity", "2", 0);
  setter.set_option("debug.api_call_trace", "1", 0);
  setter.set_option("opt.priority", "lex", 0);
  Configuration config;
  try {
    setter.update_config(&config);
    FAIL() << "no error";
  } catch (const OptionParser::error& e) {
    EXPECT_EQ(std::string(e.what()),
              "invalid value for option unsat_core_generation: unsat_core_generation, value: 4");
  }
  // Options visited before it are written, the rejected value is kept, and
  // later options are not visited.
  EXPECT_EQ(config.debug.api_call_trace, 1);
  EXPECT_EQ(config.verbosity, 2);
  // The value is written before it is checked, so after an error the record holds the refused
  // value and a mix of new and old settings. A caller that catches the error cannot treat the
  // record as complete.
  EXPECT_EQ(config.unsat_core_generation, 4);
  // The implied settings of the unsat cores come after the check, so the refused 4 has not turned
  // propagation off.
  EXPECT_TRUE(config.preprocessor.toplevel_propagation);
  EXPECT_EQ(config.dpll.restart_strategy, 0);
  EXPECT_EQ(config.optimization.priority, 0);
}

TEST(OptionUpdate, OptionsWithoutFieldsAcceptAnyTextAndChangeNothing) {
  // Both rows have visit 0, so the update does not check their text; even the empty string passes,
  // which opt.lex.engine refuses.
  auto config = updated({{"opt.output_format", "anything"}, {"opt.theory.la.laz_mode", ""}});
  Configuration defaults;
  EXPECT_EQ(dump_text(*config), dump_text(defaults));
}

TEST(OptionUpdate, FailedEntriesStillLetValidOnesThroughThenWarn) {
  ConfigurationSetter setter;
  setter.initialize_options();
  // Two lines are faulty: an unknown name outside any section and a seed that is no number inside
  // s. Verbosity before the section and priority within it are valid, and both must take effect
  // once s is active.
  std::istringstream text(
      "verbosity = 2\n"
      "no.such.option = 1\n"
      "[s]\n"
      "random_seed = x\n"
      "opt.priority = lex\n");
  setter.load(text, 2);
  setter.set_active_config("s");
  Configuration config;
  try {
    setter.update_config(&config);
    FAIL() << "no warning";
  } catch (const ConfigurationSetter::warning& w) {
    const std::string message = w.what();
    EXPECT_EQ(message.rfind("2 error(s) while parsing the configuration file:\n", 0), 0u)
        << message;
  }
  // The warning is thrown only after the record has been filled, so unlike a refused value it does
  // not cut the update short. The faulty seed leaves its field as it was.
  EXPECT_EQ(config.verbosity, 2);
  EXPECT_EQ(config.optimization.priority, 1);
  EXPECT_EQ(config.random_seed, 91648253);
}

TEST(OptionUpdate, RejectedValueDropsTheWarning) {
  ConfigurationSetter setter;
  setter.initialize_options();
  // Either line alone would raise something: the unknown name a warning, the 5 a refusal. The
  // refusal ends the update before the warning's turn, so the unknown name goes unreported.
  std::istringstream text("no.such.option = 1\nverbosity = 5\n");
  setter.load(text, 2);
  Configuration config;
  EXPECT_THROW(setter.update_config(&config), OptionParser::error);
}

TEST(OptionUpdate, RepeatedUpdatesGiveTheSameRecord) {
  ConfigurationSetter setter;
  setter.initialize_options();
  // One option with implied settings, one flag bit and one rational. A bit that was toggled rather
  // than assigned would show here: 3 becomes 2 in the first update and would return to 3 in the
  // second.
  setter.set_option("interpolation", "true", 0);
  setter.set_option("theory.la.dl_short_tlemmas", "false", 0);
  setter.set_option("opt.bin.pivot_position", "1/3", 0);
  Configuration config;
  setter.update_config(&config);
  const std::string first = dump_text(config);
  setter.update_config(&config);
  EXPECT_EQ(dump_text(config), first);
}

}  // namespace
}  // namespace zelk
