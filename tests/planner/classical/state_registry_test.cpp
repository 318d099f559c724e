// The state registry over packed states: one id per distinct value vector
// over the stored slots, found again after the table grows; unpacking writes
// only those slots.
#include "planner/classical/state_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/plans/state_packer.hpp"

namespace ruvex::ruzidoz {
namespace {

TEST(StateRegistry, OneIdPerValuesOfTheStoredSlots) {
  Environment env;
  auto& ef = env.expression_factory;
  std::vector<Node*> numbers;
  for (int i = 0; i < 60; ++i) numbers.push_back(ef.make_integer_constant(integer(i)));
  // Slots 0 and 2 are stored; slot 1 stands for a static. Slot 0 may take
  // any value, slot 2 one of the 60 numbers.
  StatePacker packer({0, 2}, {std::nullopt, std::nullopt, numbers});
  StateRegistry registry(packer.words());
  std::vector<std::uint64_t> packed(packer.words());
  ruvex::SearchState s(3, 1);
  std::vector<StateId> ids;
  for (int a = 0; a < 60; ++a)
    for (int b = 0; b < 60; ++b) {
      s.override_slot(0, numbers[a]);
      s.override_slot(1, numbers[(a + b) % 60]);  // ignored
      s.override_slot(2, numbers[b]);
      packer.pack(s, packed.data());
      auto [id, fresh] = registry.insert(packed.data());
      EXPECT_TRUE(fresh);
      EXPECT_EQ(id, ids.size());
      ids.push_back(id);
    }
  EXPECT_EQ(registry.size(), 3600u);
  ruvex::SearchState t(3, 1);
  t.override_slot(1, numbers[7]);
  for (int a = 0; a < 60; a += 7)
    for (int b = 0; b < 60; b += 5) {
      s.override_slot(0, numbers[a]);
      s.override_slot(1, numbers[0]);
      s.override_slot(2, numbers[b]);
      packer.pack(s, packed.data());
      auto [id, fresh] = registry.insert(packed.data());
      EXPECT_FALSE(fresh);
      EXPECT_EQ(id, ids[a * 60 + b]);
      packer.unpack(registry.words_of(id), t);
      EXPECT_EQ(t.value(0), numbers[a]);
      EXPECT_EQ(t.value(1), numbers[7]);
      EXPECT_EQ(t.value(2), numbers[b]);
    }

  // Slot 2 takes 6 bits of one word; slot 0 its own 32.
  EXPECT_EQ(packer.words(), 1u);
  // A value outside a known slot's list is an internal error, not a wrong
  // state.
  s.override_slot(2, ef.make_integer_constant(integer(60)));
  EXPECT_THROW(packer.pack(s, packed.data()), InternalError);

  // With nothing stored, every state is the one state.
  StateRegistry none(0);
  EXPECT_TRUE(none.insert(nullptr).second);
  EXPECT_EQ(none.insert(nullptr).first, 0u);
  EXPECT_FALSE(none.insert(nullptr).second);
}

// Keys of one word (the novelty tuples' usual width) and of several are
// told apart word by word and found again under their ids after the table
// has grown a few times.
TEST(StateRegistry, KeysOfEveryWidthComeBackUnderTheirIds) {
  for (std::size_t words : {1u, 2u, 3u}) {
    SCOPED_TRACE(words);
    StateRegistry registry(words);
    // Key n holds n in word n % words, zero elsewhere: keys share all words
    // but one or two.
    auto key = [&](std::uint64_t n) {
      std::vector<std::uint64_t> k(words, 0);
      k[n % words] = n;
      return k;
    };
    constexpr std::uint64_t kKeys = 3000;  // the table starts at 1024 entries
    for (std::uint64_t n = 0; n < kKeys; ++n) {
      auto [id, fresh] = registry.insert(key(n).data());
      ASSERT_TRUE(fresh) << n;
      ASSERT_EQ(id, n);
    }
    for (std::uint64_t n = 0; n < kKeys; ++n) {
      const std::vector<std::uint64_t> k = key(n);
      auto [id, fresh] = registry.insert(k.data());
      ASSERT_FALSE(fresh) << n;
      ASSERT_EQ(id, n);
      EXPECT_TRUE(std::equal(k.begin(), k.end(), registry.words_of(id))) << n;
    }
    EXPECT_EQ(registry.size(), kKeys);
  }
}

}  // namespace
}  // namespace ruvex::ruzidoz
