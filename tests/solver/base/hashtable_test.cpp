/*
 * Fixes the observable behaviour of the chained hash map and set and of the pool that supplies
 * their nodes. The load is checked at the start of an inserting call, so a table may sit above the
 * limit until the next one. Rehashing leaves nodes at their addresses, and iteration follows the
 * buckets with the newest node of a bucket first, an order that copies must reproduce. Erased
 * nodes go back to the pool and are handed out again before fresh ones.
 */
#include "solver/base/hashtable.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "solver/base/qnumber.hpp"

namespace zelk::hsh {
namespace {

TEST(Hashtable, GrowsOnTheCallAfterLoadPassesLimit) {
  HashMap<long, int> m;
  EXPECT_EQ(m.bucket_count(), 31u);
  for (long k = 0; k < 22; ++k) m[k] = 1;
  EXPECT_EQ(m.bucket_count(), 31u);
  // 22/31 > 0.7: even a call whose key is present rehashes first.
  EXPECT_FALSE(m.insert({5, 9}).second);
  EXPECT_EQ(m.bucket_count(), 73u);
  EXPECT_EQ(m[5], 1);
  // 52 keys give 52/73 = 0.712, above 0.7, but the call that added the last one saw 51/73 = 0.699
  // and left the size alone; the next call grows the table.
  for (long k = 22; k < 52; ++k) m[k] = 1;
  EXPECT_EQ(m.bucket_count(), 73u);
  m[1000] = 1;
  EXPECT_EQ(m.bucket_count(), 151u);
}

TEST(Hashtable, InsertFindEraseAndDefaults) {
  HashMap<std::string, int*> m;
  EXPECT_EQ(m.find("x"), m.end());
  EXPECT_EQ(m["absent"], nullptr);
  EXPECT_EQ(m.size(), 1u);
  int v = 3;
  auto [it, inserted] = m.insert({"k", &v});
  EXPECT_TRUE(inserted);
  int w = 4;
  auto [it2, inserted2] = m.insert({"k", &w});
  EXPECT_FALSE(inserted2);
  EXPECT_EQ(it2->second, &v);
  EXPECT_EQ(&*it, &*it2);
  EXPECT_EQ(m.erase("nothing"), 0u);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.erase("k"), 1u);
  EXPECT_EQ(m.find("k"), m.end());
  HashMap<int, long> zeros;
  EXPECT_EQ(zeros[7], 0);
}

TEST(Hashtable, ErasedNodeIsReusedFirst) {
  HashSet<long> s;
  for (long k = 0; k < 5; ++k) s.insert(k);
  const long* addr = &*s.find(3);
  s.erase(3);
  auto [it, inserted] = s.insert(99);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(&*it, addr);
}

TEST(Hashtable, ReferencesSurviveRehash) {
  HashMap<long, long> m;
  long& first = m[0];
  first = 42;
  for (long k = 1; k < 5000; ++k) m[k] = k;
  EXPECT_GT(m.bucket_count(), 5000u);
  EXPECT_EQ(&first, &m[0]);
  EXPECT_EQ(first, 42);
}

TEST(Hashtable, ClearKeepsBucketCount) {
  for (bool release : {false, true}) {
    HashSet<long> s;
    for (long k = 0; k < 100; ++k) s.insert(k);
    std::size_t buckets = s.bucket_count();
    s.clear(release);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.bucket_count(), buckets);
    EXPECT_EQ(s.begin(), s.end());
    s.insert(7);
    EXPECT_NE(s.find(7), s.end());
  }
}

std::vector<long> walk(const HashSet<long>& s) {
  std::vector<long> out;
  for (long v : s) out.push_back(v);
  return out;
}

TEST(Hashtable, IterationIsBucketOrderHeadFirst) {
  HashSet<long> s;
  for (long k : {1, 32, 63, 2}) s.insert(k);  // 1, 32 and 63 share bucket 1 of 31
  EXPECT_EQ(walk(s), (std::vector<long>{63, 32, 1, 2}));
}

TEST(Hashtable, CopyKeepsLayoutAndOrder) {
  HashSet<long> s;
  // The keys are multiples of 31, so they pile up in one bucket of the first 31 and spread out
  // when the table grows. The copy must repeat the resulting chain order, not just the set of
  // keys.
  for (long k = 0; k < 300; k += 7) s.insert(k * 31);
  HashSet<long> c(s);
  EXPECT_EQ(c.bucket_count(), s.bucket_count());
  EXPECT_EQ(walk(c), walk(s));
  HashSet<long> a;
  for (long k = 0; k < 1000; ++k) a.insert(k);
  a = s;
  EXPECT_EQ(a.bucket_count(), s.bucket_count());
  EXPECT_EQ(walk(a), walk(s));
  EXPECT_EQ(a.size(), s.size());
}

struct Counted {
  // Number of live instances. The constructors add one and the destructor removes one; assignment
  // overwrites a value in place, so it leaves the count alone.
  static int live;
  int v = 0;
  Counted() { ++live; }
  Counted(const Counted& o) : v(o.v) { ++live; }
  Counted& operator=(const Counted& o) = default;
  ~Counted() { --live; }
};
int Counted::live = 0;

TEST(Hashtable, AssignmentDestroysPreviousValues) {
  {
    HashMap<long, Counted> a, b;
    for (long k = 0; k < 50; ++k) a[k].v = 1;
    for (long k = 0; k < 3; ++k) b[k].v = 2;
    EXPECT_EQ(Counted::live, 53);
    a = b;
    // a loses its 50 values and gains copies of b's 3, so 3 + 3 = 6 remain.
    EXPECT_EQ(Counted::live, 6);
    EXPECT_EQ(a[1].v, 2);
    HashMap<long, std::string> s1, s2;
    s1[1] = std::string(1000, 'x');
    s1 = s2;  // the long string is freed (checked by the sanitizer build)
    EXPECT_EQ(s1.size(), 0u);
    a.erase(1);
    EXPECT_EQ(Counted::live, 5);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Hashtable, EraseWhileWalking) {
  HashSet<long> s;
  for (long k = 0; k < 200; ++k) s.insert(k);
  // erase returns the following position; advancing the old iterator after its node is released
  // would read a node that is no longer in the table.
  for (auto it = s.begin(); it != s.end();) {
    if (*it % 2 == 0)
      it = s.erase(it);
    else
      ++it;
  }
  EXPECT_EQ(s.size(), 100u);
  for (long v : s) EXPECT_EQ(v % 2, 1);
}

TEST(HashFunctors, Values) {
  // Each character is added to five times the running value: 97 * 5 + 98 = 583.
  EXPECT_EQ(hash<std::string>()("ab"), 583u);
  EXPECT_EQ(hash<const char*>()("ab"), 583u);
  EXPECT_EQ(hash<std::string>()(""), 0u);
  std::string with_nul("ab\0c", 4);
  EXPECT_EQ(hash<std::string>()(with_nul), 583u);
  HashSet<std::string> s;
  s.insert("ab");
  // Hashing stops at the NUL while equality compares the full strings, so the two keys collide but
  // stay different.
  EXPECT_EQ(s.find(with_nul), s.end());
  // The character is taken as signed, so 0x80 enters as -128 and is sign-extended to 64 bits.
  EXPECT_EQ(hash<const char*>()("\x80"), static_cast<std::uint64_t>(-128));
  EXPECT_EQ(hash<int>()(-1), ~0ULL);
  EXPECT_EQ(hash<long>()(-2), ~0ULL - 1);
  EXPECT_EQ(hash<QNumber>()(QNumber(1)), QNumber(1).hash());
  HashSet<int> ints;
  auto [it, ok] = ints.insert(-1);
  EXPECT_EQ(it.bucket_index(), 15u);  // (2^64 - 1) mod 31
}

TEST(MemoryPool, ChunkSizesDoubleToCap) {
  HashSet<long> s;
  std::vector<std::size_t> seen;
  std::size_t total = 0;
  for (long k = 0; k < 40000; ++k) {
    s.insert(k);
    // The next chunk size starts at 16, and a size is recorded when it differs from the last one;
    // the list ends at 8192, the cap that 40000 keys reach.
    if (s.pool_next_chunk_size() != (seen.empty() ? 16u : seen.back())) {
      seen.push_back(s.pool_next_chunk_size());
    }
  }
  (void)total;
  EXPECT_EQ(seen, (std::vector<std::size_t>{32, 64, 128, 256, 512, 1024, 2048, 4096, 8192}));
  MemoryPool<16> pool(2, 1.0f, 0);
  void* a = pool.allocate();
  void* b = pool.allocate();
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 16);  // ascending within a chunk
  pool.release(a);
  EXPECT_EQ(pool.allocate(), a);
}

// Released nodes come back last-released-first, before any node never
// handed out; those follow in ascending address order, chunk by chunk.
TEST(MemoryPool, ReleasedNodesComeBeforeFreshOnes) {
  MemoryPool<16> pool(3, 1.0f, 0);
  char* a = static_cast<char*>(pool.allocate());
  char* b = static_cast<char*>(pool.allocate());
  EXPECT_EQ(b, a + 16);
  pool.release(a);
  pool.release(b);
  EXPECT_EQ(pool.allocate(), b);
  EXPECT_EQ(pool.allocate(), a);
  char* c = static_cast<char*>(pool.allocate());
  EXPECT_EQ(c, a + 32);  // the last node of the first chunk
  char* d = static_cast<char*>(pool.allocate());  // a second chunk
  char* e = static_cast<char*>(pool.allocate());
  EXPECT_EQ(e, d + 16);
  pool.release(c);
  EXPECT_EQ(pool.allocate(), c);
  EXPECT_EQ(pool.allocate(), d + 32);
  // Every node handed out at once is distinct.
  std::set<void*> all{a, b, c, d, e, d + 32};
  EXPECT_EQ(all.size(), 6u);
}

}  // namespace
}  // namespace zelk::hsh
