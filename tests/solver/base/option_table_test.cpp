// The option table's shape: how many options of which type and group it
// holds, and that every row pairs its type with a fitting field and has its
// place in the update and dump orders.
#include "solver/base/option_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelk::options {
namespace {

TEST(OptionTable, HoldsTheDeclaredNumbersOfOptionsPerGroupAndType) {
  const auto rows = option_rows();
  // The counts below have to agree with this total: the thirteen groups sum to 176, and so do the
  // four types, 93 + 60 + 7 + 16. Adding an option means raising the total, one group count and
  // one type count together.
  ASSERT_EQ(rows.size(), 176u);

  const std::vector<int> expected_per_group = {8, 5, 4, 9, 25, 93, 5, 3, 1, 3, 4, 6, 10};
  const auto titles = option_group_titles();
  ASSERT_EQ(titles.size(), expected_per_group.size());
  std::vector<int> per_group(titles.size(), 0);
  int previous_group = 1;
  for (const OptionRow& row : rows) {
    // Starting from 1, this lower bound and the upper bound after it keep row.group - 1 a valid
    // index for the increment, so both have to be fatal. Groups 1, 1, 2, 1 would stop at the
    // fourth row, since 1 is below the 2 remembered from the third.
    ASSERT_GE(row.group, previous_group) << row.name << ": groups are declared one after another";
    ASSERT_LE(row.group, static_cast<int>(titles.size()));
    previous_group = row.group;
    ++per_group[row.group - 1];
  }
  EXPECT_EQ(per_group, expected_per_group);

  std::map<OptionType, int> per_type;
  for (const OptionRow& row : rows) {
    ++per_type[row.type];
  }
  EXPECT_EQ(per_type[OPT_BOOL], 93);
  EXPECT_EQ(per_type[OPT_UINT], 60);
  EXPECT_EQ(per_type[OPT_FLOAT], 7);
  EXPECT_EQ(per_type[OPT_STR], 16);
  // The lookups above insert a zero entry for a type that no row uses, so this size shows only
  // that no fifth type occurs. The counts themselves show that the four are present.
  EXPECT_EQ(per_type.size(), 4u);

  EXPECT_STREQ(titles[0], "General options:");
  EXPECT_STREQ(titles[5], "Theory options:");
  EXPECT_STREQ(titles[12], "Optimization theory options:");
}

TEST(OptionTable, NamesAreUnique) {
  std::set<std::string> names;
  for (const OptionRow& row : option_rows()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
}

TEST(OptionTable, UpdateVisitsAllButTwoOptionsEachOnceInOrder) {
  std::vector<int> visits;
  std::set<std::string> never_visited;
  for (const OptionRow& row : option_rows()) {
    if (row.visit == 0) {
      never_visited.insert(row.name);
    } else {
      visits.push_back(row.visit);
    }
  }
  std::sort(visits.begin(), visits.end());
  ASSERT_EQ(visits.size(), 174u);
  // After sorting, equality with 1 to 174 rules out gaps and repeats at once: 1, 2, 2, 4 would
  // fail at index 2, where 3 is expected. The fatal size check before it keeps the index in range.
  for (int i = 0; i < 174; ++i) {
    EXPECT_EQ(visits[i], i + 1);
  }
  EXPECT_EQ(never_visited, (std::set<std::string>{"opt.output_format", "opt.theory.la.laz_mode"}));

  const auto ordered = rows_in_visit_order();
  ASSERT_EQ(ordered.size(), 174u);
  EXPECT_STREQ(ordered.front()->name, "debug.api_call_trace");
  EXPECT_STREQ(ordered[9]->name, "verbosity");
  EXPECT_STREQ(ordered.back()->name, "maxdpll.share_learnt_clauses");
}

TEST(OptionTable, DumpWritesAllButSixOptionsEachOnceInOrder) {
  std::vector<int> positions;
  std::set<std::string> never_written;
  for (const OptionRow& row : option_rows()) {
    if (row.dump == 0) {
      never_written.insert(row.name);
    } else {
      positions.push_back(row.dump);
    }
  }
  std::sort(positions.begin(), positions.end());
  ASSERT_EQ(positions.size(), 170u);
  // The same permutation check as for the visits, over 176 - 6 = 170 positions. The two orders are
  // numbered separately, so a row can be visited and still have no dump position, as with
  // maxdpll.share_learnt_clauses.
  for (int i = 0; i < 170; ++i) {
    EXPECT_EQ(positions[i], i + 1);
  }
  EXPECT_EQ(never_written,
            (std::set<std::string>{"allow_bool_function_args", "maxdpll.share_learnt_clauses",
                                   "theory.la.interpolation_laz_split_mixed_eq",
                                   "theory.na.div_by_zero_mode", "opt.output_format",
                                   "opt.theory.la.laz_mode"}));

  std::set<std::string> unsigned_entries;
  for (const OptionRow& row : option_rows()) {
    if (row.dump_unsigned) {
      unsigned_entries.insert(row.name);
    }
  }
  EXPECT_EQ(unsigned_entries,
            (std::set<std::string>{"verbosity", "theory.euf.dyn_ack_threshold",
                                   "theory.euf.dyn_ack_limit", "theory.la.lazy_expl_threshold",
                                   "opt.bin.max_consecutive"}));
}

// Which field kinds an option of each type may write.
bool fits(OptionType type, const Field& field) {
  // A Boolean may own a whole field or one bit of a flag word. Text covers plain strings,
  // keywords, rationals, and monostate for a row without a field. The default makes a row of any
  // other type fail.
  switch (type) {
    case OPT_BOOL:
      return std::holds_alternative<BoolField>(field) || std::holds_alternative<FlagBit>(field);
    case OPT_UINT: return std::holds_alternative<IntField>(field);
    case OPT_FLOAT:
      return std::holds_alternative<DoubleField>(field) ||
             std::holds_alternative<FloatField>(field);
    case OPT_STR:
      return std::holds_alternative<StringField>(field) || std::holds_alternative<Keyword>(field) ||
             std::holds_alternative<RationalField>(field) ||
             std::holds_alternative<std::monostate>(field);
    default: return false;
  }
}

TEST(OptionTable, EveryRowWritesAFieldOfItsTypeAndOnlyVisitedRowsHaveOne) {
  for (const OptionRow& row : option_rows()) {
    EXPECT_TRUE(fits(row.type, row.field)) << row.name;
    // Checked in both directions: a visited row must have a field and a row with visit 0 must have
    // none. Since fits accepts monostate for OPT_STR alone, the two unvisited options have to be
    // string options.
    EXPECT_EQ(std::holds_alternative<std::monostate>(row.field), row.visit == 0) << row.name;
    EXPECT_NE(row.help, nullptr);
    EXPECT_GT(std::string(row.help).size(), 0u) << row.name;
  }
}

TEST(OptionTable, InnerEngineHelpTextsNameTheMainOption) {
  int inner = 0;
  for (const OptionRow& row : option_rows()) {
    const std::string name = row.name;
    for (const std::string prefix : {"theory.bv.lazydpll.", "theory.fp.dpll."}) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (name.rfind(prefix, 0) == 0) {
        ++inner;
        // Both prefixes begin with the seven characters of "theory.", so index 7 is the first
        // letter of the theory name: b for bv, f for fp.
        const std::string tail = prefix[7] == 'b'
                                     ? " option for the inner DPLL solver used by BV in "
                                       "lazy mode."
                                     : " option for the inner DPLL solver used by FP.";
        EXPECT_EQ(row.help, "\"dpll." + name.substr(prefix.size()) + "\"" + tail);
      }
    }
  }
  // Without this count the loop would also pass if no name matched a prefix.
  EXPECT_EQ(inner, 22);
  for (const OptionRow& row : option_rows()) {
    if (std::string(row.name) == "theory.fp.dpll.ghost_filtering") {
      EXPECT_STREQ(row.help,
                   "\"dpll.ghost_filtering\" option for the inner DPLL solver used by FP.");
    }
  }
}

// Help texts are what users read in the option listing and in scripts that
// grep it; these are kept word for word as published.
TEST(OptionTable, PublishedHelpTextsAreKeptWordForWord) {
  const std::map<std::string, std::string> published = {
      {"dpll.store_tlemmas",
       "Store all the T-lemmas generated during search, so that it is possible to retrieve "
       "them."},
      {"dpll.proof_simplification",
       "If true, perform proof simplification before computing interpolants."},
      {"theory.euf.dyn_ack_threshold",
       "Number of times a congruence rule should occur in a conflict before the corresponding "
       "dynamic Ackermann lemma is generated."},
      {"theory.la.lazy_expl_threshold",
       "Threshold for lazy explanation generation of LA implications."},
      {"theory.la.deduction_enabled", "If false, disable LA theory deduction."},
      {"theory.la.laz_enabled", "If false, the LA(Z) solver will be disabled."},
      {"theory.la.dl_enabled", "If true, the DL solver is enabled. (default: false)"},
      {"theory.bv.eager", "If true, BV atoms will be bit-blasted into the main DPLL solver."},
      {"theory.fp.mode",
       "Select which FP solver to use. Possible values are:\n- 0 : BV encoding with lazy "
       "bit-blasting\n- 1 : BV encoding with eager bit-blasting\n- 2 : ACDCL with interval "
       "domain."},
      {"theory.fp.acdcl_generalization_fair",
       "If true, use a fair strategy for conflict generalization in the ACDCL-based solver."},
      {"theory.na.nta_rat_approx",
       "If nonzero, starting number of iterations for the simplification of coefficients via "
       "continued fractions in the generation of lemmas for transcendental functions."},
      {"theory.na.nta_eager", "If true, use an eager strategy for calling the NTA solver."},
      {"opt.debug.expand_soft",
       "If true, the API tracer expands soft clauses in the corresponding OMT encoding. "
       "(default: false)"},
  };
  std::set<std::string> seen;
  for (const OptionRow& row : option_rows()) {
    const auto it = published.find(row.name);
    if (it != published.end()) {
      EXPECT_EQ(row.help, it->second) << row.name;
      seen.insert(row.name);
    }
  }
  // Names found are recorded, so an entry whose option was renamed or removed shows up as a size
  // difference instead of being skipped silently.
  EXPECT_EQ(seen.size(), published.size());
}

TEST(OptionTable, FloatValuesWidenToTheDoubleOfTheirShortestText) {
  // A plain cast would fail here: 0.001f widened directly is about 0.00100000004749745, not the
  // double 0.001. Going through the shortest decimal text gives the double that the same text
  // stands for.
  EXPECT_EQ(widen_option_float(0.001f), 0.001);
  EXPECT_EQ(widen_option_float(0.01f), 0.01);
  EXPECT_EQ(widen_option_float(1.5f), 1.5);
  EXPECT_EQ(widen_option_float(0.0f), 0.0);
  EXPECT_EQ(widen_option_float(0.1f), 0.1);
  // Whatever the value, the double still stands for the same float.
  for (float f : {1e-30f, 3.4028235e38f, 0.999f, 16777217.0f, 1.17549435e-38f, 1e-45f}) {
    // The list reaches the largest float, the smallest normal one and a subnormal. 16777217 is
    // 2^24 + 1, which a float cannot hold, so f is already 16777216 there and the round trip is
    // measured against that.
    EXPECT_EQ(static_cast<float>(widen_option_float(f)), f) << f;
  }
}

}  // namespace
}  // namespace zelk::options
