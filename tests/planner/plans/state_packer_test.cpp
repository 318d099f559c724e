#include "planner/plans/state_packer.hpp"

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

}  // namespace
}  // namespace ruvex
