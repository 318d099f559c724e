#include "planner/plans/state_packer.hpp"

#include "planner/plans/compiled_task.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "plan_fixture.hpp"

namespace ruvex {
namespace {

class StatePackerTest : public PlanTest {
 protected:
  Node* num(long v) { return ef().make_integer_constant(integer(v)); }
  std::vector<Node*> nums(long n) {
    std::vector<Node*> out;
    for (long v = 0; v < n; ++v) out.push_back(num(v));
    return out;
  }
};

// Each field takes the fewest bits its values need (32 for a slot of any
// value), no field straddles two words, and every combination of values
// comes back from its words unchanged.
TEST_F(StatePackerTest, FieldsTakeTheirBitsAndValuesComeBack) {
  struct Case {
    std::vector<std::optional<long>> domains;  // values per slot; nothing: any value
    std::size_t words;
  };
  const Case cases[] = {
      {{2, 2, 2}, 1},                 // three Booleans: 3 bits
      {{1, 3, 5}, 1},                 // 0, 2 and 3 bits
      {std::vector<std::optional<long>>(64, 2), 1},
      {std::vector<std::optional<long>>(65, 2), 2},
      {{std::nullopt, 2, std::nullopt}, 2},  // 32 + 1 bits, then 32 more
      {{256, 256, 256, 256, 256, 256, 256, 256, 2}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::optional<std::vector<Node*>>> domains;
    std::vector<std::uint32_t> slots;
    for (std::size_t s = 0; s < c.domains.size(); ++s) {
      domains.push_back(c.domains[s] ? std::optional(nums(*c.domains[s])) : std::nullopt);
      slots.push_back(static_cast<std::uint32_t>(s));
    }
    StatePacker packer(slots, domains);
    EXPECT_EQ(packer.words(), c.words) << c.domains.size();
    std::vector<std::uint64_t> words(packer.words());
    // Every slot at its largest value, then at values that vary by slot.
    for (long round = 0; round < 3; ++round) {
      SearchState in(slots.size(), 1), out(slots.size(), 1);
      for (std::size_t s = 0; s < slots.size(); ++s) {
        const long n = c.domains[s] ? *c.domains[s] : 1000;
        in.override_slot(s, num(round == 0 ? n - 1 : static_cast<long>(s * 7 + round) % n));
      }
      packer.pack(in, words.data());
      packer.unpack(words.data(), out);
      EXPECT_EQ(out.assignments(), in.assignments()) << c.domains.size() << " " << round;
    }
  }
}

// A field of known values codes them by their place in its list; a field of
// any value numbers them as they come; writing one field leaves the others.
TEST_F(StatePackerTest, CodesFollowTheListsAndTheOrderMet) {
  StatePacker packer({0, 1}, {nums(12), std::nullopt});
  EXPECT_EQ(packer.code(0, num(9)), 9u);
  EXPECT_EQ(packer.code(1, num(50)), 0u);
  EXPECT_EQ(packer.code(1, num(20)), 1u);
  EXPECT_EQ(packer.code(1, num(50)), 0u);
  std::vector<std::uint64_t> words(packer.words(), 0);
  packer.set(words.data(), 0, 11);
  packer.set(words.data(), 1, 1);
  packer.set(words.data(), 0, 3);
  EXPECT_EQ(packer.get(words.data(), 0), 3u);
  EXPECT_EQ(packer.get(words.data(), 1), 1u);
  EXPECT_EQ(packer.value(1, 1), num(20));
  EXPECT_THROW(packer.code(0, num(12)), InternalError);
}

// A conjunction read off the words answers as testing its fields one by one:
// fields of 0 to 32 bits in two words, several tests in one word, the same
// field twice (with the same code, and with two codes: never), a code past
// its field's bits, a conjunction of no tests (nothing given) and one given
// as `never`.
TEST_F(StatePackerTest, PackedConjunctionsAnswerAsFieldByField) {
  // Word 0: fields 0-2 (1, 2, 3 bits), 3-9 (8 bits each); word 1: field 10
  // (8 bits), 11 (1 bit), 12 (0 bits), 13 (32 bits, any value).
  std::vector<std::optional<std::vector<Node*>>> domains = {nums(2), nums(3), nums(5)};
  for (int k = 3; k <= 10; ++k) domains.push_back(nums(200));
  domains.push_back(nums(2));
  domains.push_back(nums(1));
  domains.push_back(std::nullopt);
  std::vector<std::uint32_t> slots;
  for (std::uint32_t k = 0; k < domains.size(); ++k) slots.push_back(k);
  StatePacker packer(slots, domains);
  ASSERT_EQ(packer.words(), 2u);
  for (long v = 0; v < 5; ++v) packer.code(13, num(1000 + v));
  using Tests = std::vector<FieldTest>;
  const std::vector<std::optional<FieldConjunction>> list = {
      std::nullopt,
      FieldConjunction{false, {}},
      FieldConjunction{true, {}},
      FieldConjunction{true, Tests{{0, 1}}},
      FieldConjunction{false, Tests{{0, 1}}},
      FieldConjunction{false, Tests{{2, 4}, {1, 2}, {0, 0}}},
      FieldConjunction{false, Tests{{9, 7}, {3, 7}}},
      FieldConjunction{false, Tests{{9, 7}, {10, 7}, {13, 3}}},
      FieldConjunction{false, Tests{{11, 1}, {12, 0}, {0, 1}}},
      FieldConjunction{false, Tests{{1, 2}, {1, 2}}},
      FieldConjunction{false, Tests{{1, 2}, {4, 3}, {1, 1}}},
      FieldConjunction{false, Tests{{2, 1}, {2, 2}}},  // not the field at 1 | 2
      FieldConjunction{false, Tests{{0, 2}}},   // past one bit
      FieldConjunction{false, Tests{{12, 1}}},  // past no bits
      FieldConjunction{false, Tests{{13, 4}, {5, 9}}},
  };
  PackedConjunctions packed(packer, list);
  ASSERT_EQ(packed.size(), list.size());
  // States drawn so that every test above holds in some of them: small
  // codes on the wide fields.
  std::uint64_t draw = 12345;
  std::vector<std::uint64_t> words(packer.words());
  std::vector<std::size_t> held(list.size(), 0);
  for (int round = 0; round < 4000; ++round) {
    std::fill(words.begin(), words.end(), 0);
    for (std::size_t k = 0; k < slots.size(); ++k) {
      draw = draw * 6364136223846793005u + 1442695040888963407u;
      const std::size_t n = std::min<std::size_t>(k >= 3 && k <= 10 ? 10 : 6, 
                                                  packer.open(k) ? 5 : packer.value_count(k));
      packer.set(words.data(), k, static_cast<std::uint32_t>((draw >> 33) % n));
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      bool want = !(list[i] && list[i]->never);
      if (list[i])
        for (const FieldTest& t : list[i]->tests) want = want && packer.get(words.data(), t.field) == t.code;
      EXPECT_EQ(packed.holds(i, words.data()), want) << i << " " << round;
      held[i] += want;
    }
  }
  // The table is no test unless conjunctions of several tests hold too.
  for (std::size_t i : {0, 1, 4, 5, 6, 7, 8, 9, 14}) EXPECT_GT(held[i], 0u) << i;
}

// Slot tests read over stored fields: a slot the packer leaves out is decided
// against the base state, a value its (closed) field never holds makes the
// conjunction never hold, an open field numbers the tested value.
TEST_F(StatePackerTest, SlotTestsReadAsFieldTests) {
  // Slots 0 and 2 stored (3 values; any value), slot 1 left out (holds 7).
  StatePacker packer({0, 2}, {nums(3), std::nullopt, std::nullopt});
  SearchState base(3, 1);
  base.override_slot(1, num(7));
  struct Case {
    std::vector<SlotTest> tests;
    bool never;
    std::vector<FieldTest> want;
  };
  const Case cases[] = {
      {{{0, num(2)}}, false, {{0, 2}}},
      {{{1, num(7)}, {0, num(1)}}, false, {{0, 1}}},
      {{{1, num(6)}, {0, num(1)}}, true, {{0, 1}}},
      {{{0, num(5)}}, true, {}},
      {{{2, num(40)}, {2, num(41)}, {2, num(40)}}, false, {{1, 0}, {1, 1}, {1, 0}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SlotConjunction c;
    c.tests = cases[i].tests;
    const FieldConjunction f = field_conjunction(packer, c, base);
    EXPECT_EQ(f.never, cases[i].never) << i;
    ASSERT_EQ(f.tests.size(), cases[i].want.size()) << i;
    for (std::size_t k = 0; k < f.tests.size(); ++k) {
      EXPECT_EQ(f.tests[k].field, cases[i].want[k].field) << i;
      EXPECT_EQ(f.tests[k].code, cases[i].want[k].code) << i;
    }
  }
  SlotConjunction never;
  never.never = true;
  EXPECT_TRUE(field_conjunction(packer, never, base).never);
  EXPECT_EQ(packer.value(1, 1), num(41));
}

// The candidates of a stored state: ascending, each once, every conjunction
// that holds among them (and every one given as nothing), none that never
// holds; over tables small enough to sort and large enough to go through
// the bit marks. A code numbered after the index was built has no watchers.
TEST_F(StatePackerTest, PackedCandidatesHoldEveryHoldingConjunction) {
  StatePacker packer({0, 1, 2, 3}, {nums(2), nums(4), nums(3), std::nullopt});
  for (long v = 0; v < 3; ++v) packer.code(3, num(100 + v));
  for (std::size_t size : {12u, 300u}) {
    std::uint64_t draw = 99 + size;
    auto next = [&](std::uint64_t n) {
      draw = draw * 6364136223846793005u + 1442695040888963407u;
      return (draw >> 33) % n;
    };
    std::vector<std::optional<FieldConjunction>> list;
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint64_t kind = next(10);
      if (kind == 0) {
        list.emplace_back();
        continue;
      }
      FieldConjunction c;
      c.never = kind == 1;
      const std::uint64_t count = next(4);
      for (std::uint64_t t = 0; t < count; ++t) {
        const auto field = static_cast<std::uint32_t>(next(4));
        const std::uint64_t values = field == 3 ? 3 : packer.value_count(field);
        c.tests.push_back({field, static_cast<std::uint32_t>(next(values))});
      }
      list.push_back(c);
    }
    PackedConjunctions tests(packer, list);
    PackedCandidateIndex index(packer, list);
    // Field 3 meets a value the index has not seen.
    packer.code(3, num(103));
    std::vector<std::uint64_t> words(packer.words());
    std::vector<std::uint32_t> out;
    std::size_t holding = 0;
    for (std::uint32_t a = 0; a < 2; ++a)
      for (std::uint32_t b = 0; b < 4; ++b)
        for (std::uint32_t c = 0; c < 3; ++c)
          for (std::uint32_t d = 0; d < 4; ++d) {
            std::fill(words.begin(), words.end(), 0);
            packer.set(words.data(), 0, a);
            packer.set(words.data(), 1, b);
            packer.set(words.data(), 2, c);
            packer.set(words.data(), 3, d);
            index.candidates(words.data(), out);
            ASSERT_TRUE(std::is_sorted(out.begin(), out.end()));
            ASSERT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
            for (std::uint32_t i = 0; i < size; ++i) {
              const bool candidate = std::binary_search(out.begin(), out.end(), i);
              if (!list[i]) {
                EXPECT_TRUE(candidate) << size << " " << i;
              } else if (list[i]->never) {
                EXPECT_FALSE(candidate) << size << " " << i;
              } else if (tests.holds(i, words.data())) {
                EXPECT_TRUE(candidate) << size << " " << i;
                ++holding;
              }
            }
          }
    EXPECT_GT(holding, size);
  }
}

}  // namespace
}  // namespace ruvex
