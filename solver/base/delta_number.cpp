#include "solver/base/delta_number.hpp"

#include <cstdlib>
#include <mutex>
#include <ostream>
#include <vector>

namespace zelk::la {

// The three uncounted records and the pool are constant-initialised, so that
// they exist before any start-up code of any other unit runs.
constinit thread_local DNumber::Pool DNumber::pool{};
constinit DNumber::num_repr DNumber::zero{QNumber(), QNumber(), 2};

namespace {
constinit DNumber::num_repr dnumber_plus_inf_repr{QNumber(1), QNumber(), 1};
constinit DNumber::num_repr dnumber_minus_inf_repr{QNumber(), QNumber(), 1};
}  // namespace

const DNumber DNumber::plus_inf =
    DNumber::from_word(reinterpret_cast<std::uintptr_t>(&dnumber_plus_inf_repr) | 1);
const DNumber DNumber::minus_inf =
    DNumber::from_word(reinterpret_cast<std::uintptr_t>(&dnumber_minus_inf_repr) | 1);

namespace {

// The chunks of the pools of ended threads, still reachable: records made
// there may live on in environments that other threads use. The list itself
// is never destroyed, since the main thread ends during the exit.
std::mutex retired_chunks_mutex;
std::vector<void*>* retired_chunks = nullptr;

// Armed by a thread's first chunk; when the thread ends, hands the thread's
// chunks to the list above.
struct ChunkRetirement {
  bool armed = false;
  ~ChunkRetirement() {
    if (!armed || DNumber::pool.chunks == nullptr) return;
    try {
      std::lock_guard<std::mutex> lock(retired_chunks_mutex);
      if (retired_chunks == nullptr) retired_chunks = new std::vector<void*>();
      retired_chunks->push_back(DNumber::pool.chunks);
    } catch (...) {
      // No memory to note the chunks in: they stay in place, unreachable.
    }
  }
};
thread_local ChunkRetirement chunk_retirement;

}  // namespace

void DNumber::Pool::grow() {
  std::uint64_t n = next_chunk;
  std::size_t bytes = sizeof(void*) + n * sizeof(num_repr);
  char* chunk = static_cast<char*>(std::malloc(bytes));
  if (chunk == nullptr) throw std::bad_alloc();
  *reinterpret_cast<void**>(chunk) = chunks;
  chunks = chunk;
  ++num_chunks;
  // Growth factor 1.0: every chunk holds the same number of records.
  char* first = chunk + sizeof(void*);
  for (std::uint64_t i = 0; i + 1 < n; ++i)
    *reinterpret_cast<void**>(first + i * sizeof(num_repr)) = first + (i + 1) * sizeof(num_repr);
  *reinterpret_cast<void**>(first + (n - 1) * sizeof(num_repr)) = free_list;
  free_list = first;
  chunk_retirement.armed = true;
}

DNumber operator+(const DNumber& a, const DNumber& b) {
  if (a.is_inf()) return a;
  if (b.is_inf()) return b;
  QNumber r(a.repr()->r), k(a.repr()->k);
  r += b.repr()->r;
  k += b.repr()->k;
  return DNumber(r, k);
}

DNumber operator-(const DNumber& a, const DNumber& b) {
  // An infinite operand is the result as it stands: x - (+inf) is +inf. The
  // callers only subtract infinities where the sign does not matter.
  if (a.is_inf()) return a;
  if (b.is_inf()) return b;
  QNumber r(a.repr()->r), k(a.repr()->k);
  r -= b.repr()->r;
  k -= b.repr()->k;
  return DNumber(r, k);
}

DNumber operator*(const DNumber& a, const QNumber& c) {
  if (a.is_inf()) return a;
  QNumber r(a.repr()->r), k(a.repr()->k);
  r *= c;
  k *= c;
  return DNumber(r, k);
}

DNumber operator*(const DNumber& a, int c) { return a * QNumber(c); }

DNumber DNumber::operator-() const {
  if (is_inf()) return *this;
  return DNumber(repr()->r.neg(), repr()->k.neg());
}

QNumber DNumber::floor() const {
  const QNumber& r = repr()->r;
  if (!r.is_integer()) return r.floor();
  if (repr()->k.sign() < 0) return r - 1L;
  return r;
}

std::string DNumber::to_str() const {
  if (is_inf()) {
    bool plus =
        w_ == plus_inf.w_ || (repr()->r == plus_inf.repr()->r && repr()->k == plus_inf.repr()->k);
    return plus ? "+INF" : "-INF";
  }
  std::string out(1, '<');
  out.append(repr()->r.to_str()).append(1, ',').append(repr()->k.to_str()).append(1, '>');
  return out;
}

std::ostream& operator<<(std::ostream& out, const DNumber& d) { return out << d.to_str(); }

}  // namespace zelk::la
