/*
 * Pins down numbers written <r,k>, a rational part plus a delta coefficient, along with the two
 * infinities and the zero constant. The table tests feed each row through one operation. The
 * sharing tests go below the value level: they read the pool's chunk count and free list, a
 * record's use count and the word that identifies it, so they notice when an operation allocates
 * or copies where it should not. The arithmetic test uses the same words to show that an infinite
 * operand comes back as the result itself.
 */
#include "solver/base/delta_number.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using zelk::QNumber;
using zelk::la::cmp;
using zelk::la::DNumber;

// The first pair is the rational part and the second the delta coefficient: dn(1, 2, 1, 3) is
// <1/2,1/3>.
DNumber dn(long rn, long rd, long kn, long kd) { return DNumber(QNumber(rn, rd), QNumber(kn, kd)); }

TEST(DNumberCompare, Table) {
  struct Case {
    DNumber a, b;
    // Expected signs without and with the third argument of cmp. Without it an infinity compares
    // by the parts stored in its record, so -INF equals <0,0>; with it -INF comes before <0,0>.
    int plain, aware;
  };
  const DNumber minus_inf_copy = DNumber::minus_inf;
  const Case cases[] = {
      {dn(3, 1, -1, 1), DNumber(3, 0), -1, -1},
      {DNumber(3, 0), dn(3, 1, -1, 1), 1, 1},
      {dn(1, 2, 5, 1), dn(2, 3, -7, 1), -1, -1},  // the rational parts decide
      {DNumber(2, 1), DNumber(2, 1), 0, 0},
      {DNumber::minus_inf, DNumber(), 0, -1},  // the plain order ignores the tag
      {DNumber(), DNumber::plus_inf, -1, -1},
      {DNumber::plus_inf, DNumber::plus_inf, 0, 0},
      {minus_inf_copy, DNumber::minus_inf, 0, 0},
      {DNumber::minus_inf, DNumber::plus_inf, -1, -1},
      {DNumber::plus_inf, DNumber(1000, 0), -1, 1},  // plainly, +INF is 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmp(c.a, c.b), c.plain) << c.a << " vs " << c.b;
    EXPECT_EQ(cmp(c.a, c.b, true), c.aware) << c.a << " vs " << c.b;
  }
}

TEST(DNumberFloor, Table) {
  struct Case {
    DNumber d;
    long floor;
  };
  // The delta part matters when the rational part is an integer: <3,-1> lies just below 3 and
  // gives 2, while <7/2,-1> still gives 3.
  const Case cases[] = {
      {dn(3, 1, -1, 1), 2},  {DNumber(3, 0), 3},    {DNumber(3, 1), 3},    {dn(-3, 2, 0, 1), -2},
      {dn(-3, 2, 9, 1), -2}, {dn(-1, 2, 1, 1), -1}, {DNumber(-3, -1), -4}, {dn(7, 2, -1, 1), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.d.floor(), QNumber(c.floor)) << c.d;
}

TEST(DNumberText, Table) {
  QNumber big = QNumber::from_str("123456789012345678901234567890");
  const std::pair<DNumber, const char*> cases[] = {
      {dn(3, 1, -1, 1), "<3,-1>"},
      {dn(-7, 2, 0, 1), "<-7/2,0>"},
      {DNumber(), "<0,0>"},
      {DNumber::plus_inf, "+INF"},
      {DNumber::minus_inf, "-INF"},
      {DNumber(big, QNumber(1, 3)), "<123456789012345678901234567890,1/3>"},
  };
  for (const auto& [d, text] : cases) {
    EXPECT_EQ(d.to_str(), text);
    std::ostringstream os;
    os << d;
    EXPECT_EQ(os.str(), text);
  }
}

TEST(DNumberSharing, ConstantsAreNeverCounted) {
  // A record leaked by the loop or returned by mistake would show as a moved free-list head or an
  // extra chunk.
  const std::uint64_t chunks = DNumber::pool.num_chunks;
  void* free_head = DNumber::pool.free_list;
  for (int i = 0; i < 1000000; ++i) {
    DNumber z;
    DNumber p = DNumber::plus_inf;
    DNumber m(DNumber::minus_inf);
    z = p;
  }
  EXPECT_EQ(DNumber::pool.num_chunks, chunks);
  EXPECT_EQ(DNumber::pool.free_list, free_head);
  EXPECT_EQ(DNumber::zero.count, 2);
}

TEST(DNumberSharing, InPlaceAdditionOnlyForTheOnlyOwner) {
  DNumber acc;
  acc += DNumber(2, 1);  // a copy of zero: gets a fresh record
  EXPECT_EQ(acc.to_str(), "<2,1>");
  EXPECT_EQ(DNumber().to_str(), "<0,0>");
  const std::uintptr_t word = acc.word();
  acc += DNumber(1, 1);  // the only owner: updated in place
  EXPECT_EQ(acc.word(), word);
  EXPECT_EQ(acc.to_str(), "<3,2>");

  DNumber b(5, 1);
  DNumber a = b;  // shared record
  EXPECT_EQ(a.use_count(), 2);
  // The operand is the target itself while b still shares the record, so the sum needs a fresh
  // record and b must keep <5,1>, now as its single owner.
  a += a;
  EXPECT_EQ(a.to_str(), "<10,2>");
  EXPECT_EQ(b.to_str(), "<5,1>");
  EXPECT_EQ(b.use_count(), 1);

  const auto& same = a;  // through a reference, so compilers do not flag it
  a = same;              // self-assignment keeps the only owner's record
  EXPECT_EQ(a.to_str(), "<10,2>");
  EXPECT_EQ(a.use_count(), 1);
}

TEST(DNumberArith, InfinitiesAreTheirOwnResult) {
  const DNumber x(4, 1);
  EXPECT_EQ((DNumber::plus_inf + x).word(), DNumber::plus_inf.word());
  EXPECT_EQ((x + DNumber::minus_inf).word(), DNumber::minus_inf.word());
  EXPECT_EQ((x - DNumber::plus_inf).word(), DNumber::plus_inf.word());
  EXPECT_EQ((-DNumber::plus_inf).word(), DNumber::plus_inf.word());
  EXPECT_EQ((DNumber::plus_inf * -1).word(), DNumber::plus_inf.word());
  EXPECT_EQ((DNumber::minus_inf + DNumber::plus_inf).word(), DNumber::minus_inf.word());
  DNumber y = x;
  y += DNumber::plus_inf;
  EXPECT_TRUE(y.is_plus_inf());

  EXPECT_EQ((dn(1, 2, 1, 3) - dn(1, 1, -1, 1)).to_str(), "<-1/2,4/3>");
  EXPECT_EQ((-dn(1, 2, -1, 1)).to_str(), "<-1/2,1>");
  EXPECT_EQ((dn(1, 2, -1, 1) * QNumber(-4)).to_str(), "<-2,4>");
  const DNumber zero_times = x * 0;
  EXPECT_NE(zero_times.word(), DNumber().word());
  EXPECT_EQ(cmp(zero_times, DNumber()), 0);

  DNumber acc(1, 0);
  // 1 + 2 * 3/2 = 4 and 0 + (-1) * 3/2 = -3/2.
  acc.add_mul(DNumber(2, -1), QNumber(3, 2));
  EXPECT_EQ(acc.to_str(), "<4,-3/2>");
}

}  // namespace
