/*
 * Checks the default values of a configuration record, the links its nested records hold to their
 * owners, and copying. The nested records point back into the record that contains them, so a copy
 * has to take over the values while its links lead into the destination. The link checks are
 * shared by the tests of fresh, copied, copy-constructed and self-copied records, and they compare
 * addresses, since equal values would not reveal a link into the wrong record.
 */
#include "solver/base/configuration.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace zelk {
namespace {

// Every link reachable from `c` must lead into `c` itself.
void expect_links_into(const Configuration& c) {
  const Configuration* top = &c;
  EXPECT_EQ(c.preprocessor.config.get(), top);
  EXPECT_EQ(c.dpll.config.get(), top);
  EXPECT_EQ(c.dpll.preprocessor.dpll.get(), &c.dpll);
  EXPECT_EQ(c.theory.config.get(), top);
  EXPECT_EQ(c.optimization.config.get(), top);
  EXPECT_EQ(c.maxdpll.config.get(), top);
  const Configuration::Theory* th = &c.theory;
  EXPECT_EQ(c.theory.euf.theory.get(), th);
  EXPECT_EQ(c.theory.la.theory.get(), th);
  EXPECT_EQ(c.theory.arr.theory.get(), th);
  EXPECT_EQ(c.theory.bv.theory.get(), th);
  EXPECT_EQ(c.theory.fp.theory.get(), th);
  EXPECT_EQ(c.theory.na.theory.get(), th);
  // The bv record nested in fp links to the enclosing theory record, not to fp, just like the bv
  // record directly under theory.
  EXPECT_EQ(c.theory.fp.bv.theory.get(), th);
  // Inner DPLL records lead to the top record, not to their holder.
  EXPECT_EQ(c.theory.bv.lazydpll.config.get(), top);
  EXPECT_EQ(c.theory.fp.bv.lazydpll.config.get(), top);
  // The preprocessor link is the one that stays local: it leads to the DPLL record holding that
  // preprocessor, so each inner record needs its own target.
  EXPECT_EQ(c.theory.bv.lazydpll.preprocessor.dpll.get(), &c.theory.bv.lazydpll);
  EXPECT_EQ(c.theory.fp.bv.lazydpll.preprocessor.dpll.get(), &c.theory.fp.bv.lazydpll);
}

TEST(ConfigurationRecord, DefaultsOfFieldsNoOptionReaches) {
  Configuration c;
  // A fatal check, because the next line indexes element 0. The default is one empty string, not
  // an empty list.
  ASSERT_EQ(c.debug.log_sections.size(), 1u);
  EXPECT_EQ(c.debug.log_sections[0], "");
  EXPECT_TRUE(c.debug.term_simplifications);
  EXPECT_FALSE(c.shallow_incrementality);
  EXPECT_FALSE(c.preprocessor.free_input_propagation);
  EXPECT_FALSE(c.theory.euf.accept_all_atoms);
  EXPECT_EQ(c.asoft_flags, 0x7Fu);
  EXPECT_EQ(c.random_seed, 91648253);
  EXPECT_EQ(c.preprocessor.simplification, 55);

  // These two are compared within a few units in the last place; the factors checked with
  // EXPECT_EQ must match their literals exactly.
  EXPECT_DOUBLE_EQ(c.dpll.var_activity_factor, 1.0526315789473684);
  EXPECT_DOUBLE_EQ(c.dpll.clause_activity_factor, 1.001001001001001);
  EXPECT_EQ(c.dpll.agility_decay, 0.9999);
  EXPECT_EQ(c.dpll.agility_grow_threshold, 0.2);
  EXPECT_EQ(c.dpll.agility_shrink_threshold, 0.15);
  EXPECT_EQ(c.dpll.reduce_db_factor, 1.6);
  EXPECT_TRUE(c.dpll.analysis_switch);
  EXPECT_TRUE(c.dpll.simplify_switch);
  EXPECT_TRUE(c.dpll.opt_bin_pivot_position == QNumber(1, 2));
  EXPECT_TRUE(c.dpll.opt_abort_interval == QNumber(0));
}

TEST(ConfigurationRecord, InnerRecordsDifferWhereTheirEnginesNeedIt) {
  Configuration c;
  EXPECT_EQ(c.dpll.branching_random_frequency, 0.001);
  // The same field has three defaults depending on where the record sits:
  // branching_random_frequency is 0.001 in the main record, 0.0 under bv and 0.01 under fp.bv.
  const auto& bv_inner = c.theory.bv.lazydpll;
  EXPECT_EQ(bv_inner.branching_random_frequency, 0.0);
  EXPECT_EQ(bv_inner.restart_strategy, 0);
  EXPECT_EQ(bv_inner.branching_cache_phase, 2);

  EXPECT_EQ(c.theory.bv.bit_blast_mode, 1);
  EXPECT_EQ(c.theory.fp.bv.bit_blast_mode, 2);
  const auto& fp_inner = c.theory.fp.bv.lazydpll;
  EXPECT_EQ(fp_inner.branching_random_frequency, 0.01);
  EXPECT_EQ(fp_inner.restart_strategy, 3);
  EXPECT_EQ(fp_inner.branching_cache_phase, 1);
  EXPECT_TRUE(fp_inner.glucose_var_activity);
  EXPECT_TRUE(fp_inner.glucose_learnt_minimization);
  // The rest of the inner records are main-record defaults.
  EXPECT_EQ(fp_inner.restart_initial, 200);
  EXPECT_EQ(fp_inner.preprocessor.elimination_phase, 1);
}

TEST(ConfigurationRecord, LinksOfAFreshRecordLeadIntoIt) {
  Configuration c;
  expect_links_into(c);
}

TEST(ConfigurationRecord, CopyOwnsItsDataAndKeepsItsLinks) {
  auto src = std::make_unique<Configuration>();
  src->verbosity = 2;
  src->debug.api_call_trace_filename = "trace.smt2";
  src->debug.log_sections = {"ENV", "DPLL"};
  src->printer.defines_prefix = ".def_";
  // Values that differ from the defaults make a skipped field visible, at each nesting depth. For
  // example, bit_blast_mode under fp.bv goes from 2 to 0, and asoft_flags from 0x7F to 0x11.
  src->dpll.preprocessor.elimination_phase = 7;
  src->theory.la.dl_similarity_threshold = 0.25f;
  src->theory.bv.lazydpll.restart_initial = 99;
  src->theory.fp.bv.lazydpll.preprocessor.mode = 2;
  src->theory.fp.bv.bit_blast_mode = 0;
  src->asoft_flags = 0x11;
  // Numerator and denominator both exceed 64 bits, so the copy has to carry over a number of
  // arbitrary size and still hold it once the source is destroyed.
  const QNumber big = QNumber::from_str("100000000000000000000001/300000000000000000000007");
  src->dpll.opt_bin_pivot_position = big;
  src->theory.bv.lazydpll.opt_abort_interval = QNumber(5, 7);

  Configuration dest;
  src->copy_to(&dest);
  src.reset();  // the copy must not depend on the source

  EXPECT_EQ(dest.verbosity, 2);
  EXPECT_EQ(dest.debug.api_call_trace_filename, "trace.smt2");
  EXPECT_EQ(dest.debug.log_sections, (std::vector<std::string>{"ENV", "DPLL"}));
  EXPECT_EQ(dest.printer.defines_prefix, ".def_");
  EXPECT_EQ(dest.dpll.preprocessor.elimination_phase, 7);
  EXPECT_EQ(dest.theory.la.dl_similarity_threshold, 0.25f);
  EXPECT_EQ(dest.theory.bv.lazydpll.restart_initial, 99);
  EXPECT_EQ(dest.theory.fp.bv.lazydpll.preprocessor.mode, 2);
  EXPECT_EQ(dest.theory.fp.bv.bit_blast_mode, 0);
  EXPECT_EQ(dest.asoft_flags, 0x11u);
  EXPECT_TRUE(dest.dpll.opt_bin_pivot_position == big);
  EXPECT_TRUE(dest.theory.bv.lazydpll.opt_abort_interval == QNumber(5, 7));
  // Links copied verbatim would still point into the destroyed source, so copy_to must leave them
  // leading into dest.
  expect_links_into(dest);

  // The copy constructor has to meet the same rule. Here dest is still alive, so a link wrongly
  // left on it would be valid memory and only the address comparison can tell.
  Configuration constructed(dest);
  EXPECT_EQ(constructed.theory.bv.lazydpll.restart_initial, 99);
  EXPECT_EQ(constructed.debug.log_sections.size(), 2u);
  expect_links_into(constructed);
}

TEST(ConfigurationRecord, CopyOntoItselfChangesNothing) {
  Configuration c;
  const std::string name = "trace-file";
  c.debug.api_call_trace_filename = name;
  c.dpll.restart_initial = 5;
  // Source and destination are the same object, so a copy that cleared the destination before
  // reading would lose the string and the lists. The nested DPLL record is then copied onto itself
  // in the same way.
  c.copy_to(&c);
  c.dpll.copy_to(&c.dpll);
  EXPECT_EQ(c.debug.api_call_trace_filename, name);
  EXPECT_EQ(c.dpll.restart_initial, 5);
  expect_links_into(c);
}

TEST(ConfigurationRecord, DpllCopyIntoMainRecordKeepsGeneralSettings) {
  Configuration holder;
  // Differs from the default seed, so the last check can tell which top record the copied DPLL
  // settings lead to.
  holder.random_seed = 17;
  holder.theory.bv.lazydpll.restart_strategy = 3;
  holder.theory.bv.lazydpll.preprocessor.clause_size_limit = 5;

  // An inner engine runs on a fresh record whose main DPLL record receives
  // the inner settings: the general settings stay at their defaults.
  Configuration fresh;
  holder.theory.bv.lazydpll.copy_to(&fresh.dpll);
  EXPECT_EQ(fresh.dpll.restart_strategy, 3);
  // Not set on holder: 0.0 is the default of the bv inner record, while a fresh main record starts
  // at 0.001, so the copy also brings over untouched fields.
  EXPECT_EQ(fresh.dpll.branching_random_frequency, 0.0);
  EXPECT_EQ(fresh.dpll.preprocessor.clause_size_limit, 5);
  // The source's config link leads to holder. Had it been copied too, the seed read through it
  // below would be 17 instead of 91648253.
  EXPECT_EQ(fresh.dpll.config.get(), &fresh);
  EXPECT_EQ(fresh.dpll.preprocessor.dpll.get(), &fresh.dpll);
  EXPECT_EQ(fresh.dpll.config->random_seed, 91648253);
}

}  // namespace
}  // namespace zelk
