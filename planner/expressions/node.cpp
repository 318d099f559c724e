#include "planner/expressions/node.hpp"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "planner/expressions/hash.hpp"

namespace ruvex {

Payload::~Payload() = default;

namespace {

// Chunks of 64 KiB, which the allocator recycles between stores; once a
// store holds kSmallChunks of them, further chunks are huge pages, so a
// large store's nodes cost fewer fresh pages and address translations. A node too
// large to leave most of a first chunk for others (a conjunction of
// thousands of operands) gets a chunk of its own, and the current chunk
// stays current.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
constexpr std::size_t kOwnChunkBytes = kChunkBytes / 4;
constexpr std::size_t kSmallChunks = 32;

// The payload address combined with the direct children's identifiers (a
// null child counts as 0): one step per child, never recursing.
std::uint64_t structural_hash(const Payload* p, Node* const* children, std::size_t n) {
  std::uint64_t h = hash_parts(reinterpret_cast<std::uintptr_t>(p));
  for (std::size_t i = 0; i < n; ++i) h = hash_combine(h, NodePtrHash()(children[i]));
  return h;
}

}  // namespace

std::uint64_t NodeManager::NodeHash::operator()(const Node* n) const noexcept {
  return structural_hash(n->payload, n->children, n->num_children);
}

bool NodeManager::NodeEquality::operator()(const Node* a, const Node* b) const noexcept {
  if (a == b) return true;
  if (a->payload != b->payload || a->num_children != b->num_children) return false;
  for (std::uint64_t i = 0; i < a->num_children; ++i) {
    if (a->children[i] != b->children[i]) return false;
  }
  return true;
}

namespace {
std::atomic<std::uint64_t> store_serials{0};

// Every living store's chunks by start address: [start, end) and the store.
// Stores of several threads share it, so it is locked; it changes only when
// a chunk is taken or given back, a few dozen times in a store's life.
struct ChunkIndex {
  std::mutex mutex;
  std::map<std::uintptr_t, std::pair<std::uintptr_t, const NodeManager*>> chunks;
};

ChunkIndex& chunk_index() {
  // Never destroyed: a store may outlive the static objects at exit.
  static ChunkIndex* index = new ChunkIndex;
  return *index;
}
}  // namespace

NodeManager::NodeManager() : serial_(++store_serials) {}

NodeManager::~NodeManager() {
  for (void* chunk : chunks_) {
    unindex_chunk(chunk);
    release_large_block(chunk);
  }
  for (std::size_t i = 0; i < spare_tables_.size(); ++i) {
    if (i < spare_used_) unindex_chunk(spare_tables_[i].first);
    release_large_block(spare_tables_[i].first);
  }
  release_large_block(slots_);
}

void NodeManager::index_chunk(void* chunk, std::size_t bytes) {
  ChunkIndex& index = chunk_index();
  const auto start = reinterpret_cast<std::uintptr_t>(chunk);
  const std::lock_guard<std::mutex> lock(index.mutex);
  index.chunks[start] = {start + bytes, this};
}

void NodeManager::unindex_chunk(void* chunk) {
  ChunkIndex& index = chunk_index();
  const std::lock_guard<std::mutex> lock(index.mutex);
  index.chunks.erase(reinterpret_cast<std::uintptr_t>(chunk));
}

const NodeManager* NodeManager::store_of(const void* p) {
  ChunkIndex& index = chunk_index();
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  const std::lock_guard<std::mutex> lock(index.mutex);
  auto it = index.chunks.upper_bound(address);
  if (it == index.chunks.begin()) return nullptr;
  --it;
  return address < it->second.first ? it->second.second : nullptr;
}

void* NodeManager::new_chunk(std::size_t bytes) {
  const bool own = bytes > kOwnChunkBytes;
  if (!own && spare_used_ < spare_tables_.size()) {
    // A replaced table (at least 2 MiB, far more than `bytes`) is the cheapest
    // memory there is: on virtual machines a fresh page costs microseconds at
    // its first touch.
    auto [chunk, size] = spare_tables_[spare_used_];
    index_chunk(chunk, size);
    ++spare_used_;
    free_ = static_cast<char*>(chunk) + bytes;
    end_ = static_cast<char*>(chunk) + size;
    return chunk;
  }
  chunks_.push_back(nullptr);  // room first, so a failed push leaks nothing
  const std::size_t size = own ? bytes : chunk_bytes_;
  void* chunk;
  try {
    chunk = take_large_block(size, alignof(Node));
  } catch (...) {
    chunks_.pop_back();
    throw;
  }
  try {
    index_chunk(chunk, size);
  } catch (...) {
    release_large_block(chunk);
    chunks_.pop_back();
    throw;
  }
  chunks_.back() = chunk;
  if (own) return chunk;
  free_ = static_cast<char*>(chunk) + bytes;
  end_ = static_cast<char*>(chunk) + size;
  if (chunks_.size() >= kSmallChunks) chunk_bytes_ = kHugePageBytes;
  return chunk;
}

void* NodeManager::block(std::size_t bytes) {
  if (static_cast<std::size_t>(end_ - free_) < bytes) return new_chunk(bytes);
  void* b = free_;
  free_ += bytes;
  return b;
}

Node* NodeManager::alloc(Payload* payload, std::size_t n) {
  return new (block(sizeof(Node) + n * sizeof(Node*))) Node(payload, n);
}

// Open addressing with linear probing. A slot's home is the top bits of the
// structural hash multiplied once more (Fibonacci hashing): the top bits of a
// product depend on every bit of the hash, so hashes that differ only a
// little still start their probes far apart.
static inline std::size_t home_of(std::uint64_t h, unsigned shift) {
  return static_cast<std::size_t>((h * kHashMultiplier) >> shift);
}

Node* NodeManager::cache_node(Node* fresh) {
  if ((next_id_ + 1) * 2 > mask_ + 1 || slots_ == nullptr) grow();
  const std::uint64_t h = NodeHash()(fresh);
  std::size_t i = home_of(h, shift_);
  for (;; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.node == nullptr) break;
    if (s.hash == h && NodeEquality()(s.node, fresh)) {
      // The block was the last one cut (callers ask for nothing in
      // between): the chunk takes it back.
      char* start = reinterpret_cast<char*>(fresh);
      const std::size_t bytes = sizeof(Node) + fresh->num_children * sizeof(Node*);
      if (start + bytes == free_) {
        free_ = start;
      } else if (bytes > kOwnChunkBytes && chunks_.back() == fresh) {
        unindex_chunk(fresh);
        release_large_block(fresh);
        chunks_.pop_back();
      }
      return s.node;
    }
  }
  fresh->id = next_id_++;
  slots_[i] = Slot{h, fresh};
  return fresh;
}

void NodeManager::grow() {
  const std::size_t old_cap = slots_ == nullptr ? 0 : mask_ + 1;
  const std::size_t cap = old_cap == 0 ? 64 : old_cap * 2;
  const bool keep_old = old_cap * sizeof(Slot) >= kHugePageBytes;
  if (keep_old) spare_tables_.reserve(spare_tables_.size() + 1);
  Slot* fresh = static_cast<Slot*>(take_zeroed_large_block(cap * sizeof(Slot)));
  const std::size_t mask = cap - 1;
  const unsigned shift = static_cast<unsigned>(std::countl_zero(mask));
  for (std::size_t j = 0; j < old_cap; ++j) {
    const Slot& s = slots_[j];
    if (s.node == nullptr) continue;
    std::size_t i = home_of(s.hash, shift);
    while (fresh[i].node != nullptr) i = (i + 1) & mask;
    fresh[i] = s;
  }
  if (keep_old) {
    spare_tables_.emplace_back(slots_, old_cap * sizeof(Slot));
  } else {
    release_large_block(slots_);
  }
  slots_ = fresh;
  mask_ = mask;
  shift_ = shift;
}

Node* NodeManager::intern(Payload* p, Node* const* children, std::size_t n) {
  if ((next_id_ + 1) * 2 > mask_ + 1 || slots_ == nullptr) grow();
  const std::uint64_t h = structural_hash(p, children, n);
  std::size_t i = home_of(h, shift_);
  for (;; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.node == nullptr) break;
    if (s.hash == h && s.node->payload == p && s.node->num_children == n) {
      bool same = true;
      for (std::size_t k = 0; k < n && same; ++k) same = s.node->children[k] == children[k];
      if (same) return s.node;
    }
  }
  Node* fresh = alloc(p, n);
  for (std::size_t k = 0; k < n; ++k) fresh->children[k] = children[k];
  fresh->id = next_id_++;
  slots_[i] = Slot{h, fresh};
  return fresh;
}

Node* NodeManager::make_node(Payload* p) {
  if (p->leaf_store_ == serial_) return p->leaf_;
  Node* leaf = intern(p, nullptr, 0);
  p->leaf_store_ = serial_;
  p->leaf_ = leaf;
  return leaf;
}

Node* NodeManager::make_node(Payload* p, Node* c0) { return intern(p, &c0, 1); }

Node* NodeManager::make_node(Payload* p, Node* c0, Node* c1) {
  Node* kids[2] = {c0, c1};
  return intern(p, kids, 2);
}

Node* NodeManager::make_node(Payload* p, Node* c0, Node* c1, Node* c2) {
  Node* kids[3] = {c0, c1, c2};
  return intern(p, kids, 3);
}

Node* NodeManager::make_node(Payload* p, Node* c0, Node* c1, Node* c2, Node* c3) {
  Node* kids[4] = {c0, c1, c2, c3};
  return intern(p, kids, 4);
}

Node* NodeManager::make_node(Payload* p, Node* const* children, std::size_t n) {
  if (n == 0) return make_node(p);
  return intern(p, children, n);
}

}  // namespace ruvex
