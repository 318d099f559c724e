// Expression nodes and the hash-consing node store.
//
// Every expression is a node of a DAG whose structurally equal parts are one
// object: a node is only ever made through a NodeManager, which returns the
// node already registered for the same payload and the same children instead
// of a new one. Equal expressions are therefore the same pointer, so identity
// comparison, pointer-keyed maps and memoisation by node are exact.
//
// A node is one block: identifier, payload pointer, child count and the
// children inline. The store numbers nodes 0, 1, 2, ... in the order they
// are first built (a duplicate request consumes no identifier), and every table
// keyed by node pointers hashes a node to that identifier (NodePtrHash), so no
// iteration order in the planner ever depends on memory addresses. Blocks are
// cut one after the other from large chunks (nodes are never freed before
// their store): no allocation per node, and nodes built one after the other,
// which walks meet one after the other, sit next to each other in memory.
//
// The store's table is open addressing with the structural hash kept in each
// slot; the structural hash only looks at the payload address and the direct
// children's identifiers, never recursing into the DAG. The store owns its
// nodes for its whole life; payloads belong to the factory that made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/expressions/scratch_pool.hpp"

namespace ruvex {

class Environment;
class NodeManager;
struct Node;

// What a node carries; subclasses belong to the factories. The store uses
// the payload's address, and keeps in the payload the node without children
// over it: a name or an object reference is a leaf looked up again and again,
// and the payload, which the factory has just found, answers without a probe
// of the store's table (a cache miss once the table outgrows the caches).
class Payload {
 public:
  Payload() = default;
  // A copy is another payload: it has no leaf yet.
  Payload(const Payload&) noexcept {}
  Payload& operator=(const Payload&) noexcept { return *this; }
  virtual ~Payload();

 private:
  friend class NodeManager;
  // The serial number of the store that made `leaf_` (0: none). Serial
  // numbers are never reused, so a store made where a dead one lay does not
  // take the dead one's leaf for its own.
  std::uint64_t leaf_store_ = 0;
  Node* leaf_ = nullptr;
};

struct Node {
  std::uint64_t id;  // set when the store registers the node
  Payload* payload;  // not owned
  std::uint64_t num_children;
  Node* children[];  // num_children operands, in order

  // Sets payload and child count only; id and children are left unset.
  Node(Payload* p, unsigned long n) : payload(p), num_children(n) {}

  Node* const* begin() const { return children; }
  Node* const* end() const { return children + num_children; }
};

// The system-wide hash of a node pointer: the node's identifier, 0 for null.
struct NodePtrHash {
  std::size_t operator()(const Node* n) const noexcept {
    return n == nullptr ? 0 : static_cast<std::size_t>(n->id);
  }
};

class NodeManager {
 public:
  // Structural hash of a (possibly unregistered) block: payload address
  // combined with the identifiers of the direct children.
  struct NodeHash {
    std::uint64_t operator()(const Node* n) const noexcept;
  };
  // Same pointer, or same payload address, same child count and the same
  // child pointers.
  struct NodeEquality {
    bool operator()(const Node* a, const Node* b) const noexcept;
  };

  NodeManager();
  NodeManager(const NodeManager&) = delete;
  NodeManager& operator=(const NodeManager&) = delete;
  // Frees every registered node; all node pointers of the store dangle after.
  virtual ~NodeManager();

  // An unregistered block for n children; the caller fills the children and
  // passes it to cache_node before anyone else sees it (and asks for no other
  // block in between).
  Node* alloc(Payload* payload, std::size_t n);
  // Registers the block, or gives it back and returns its registered equal.
  Node* cache_node(Node* fresh);

  Node* make_node(Payload* p);
  Node* make_node(Payload* p, Node* c0);
  Node* make_node(Payload* p, Node* c0, Node* c1);
  Node* make_node(Payload* p, Node* c0, Node* c1, Node* c2);
  Node* make_node(Payload* p, Node* c0, Node* c1, Node* c2, Node* c3);
  // Any number of children, copied from an array in order.
  Node* make_node(Payload* p, Node* const* children, std::size_t n);

  // The identifier the next new node receives (= number of registered nodes).
  std::uint64_t next_id() const { return next_id_; }
  std::size_t size() const { return static_cast<std::size_t>(next_id_); }

  // The working memory the walkers over this store's nodes share.
  const std::shared_ptr<ScratchPool>& scratch_pool() const { return scratch_; }

  // The environment whose expressions the store holds (set by the
  // environment's expression factory; null for a store of none).
  void set_environment(Environment* env) { environment_ = env; }
  Environment* environment() const { return environment_; }

  // The store whose chunks hold the address `p`, or null when no living
  // store's do. Found by the address alone, never reading through it, so a
  // node of a store that is gone is answered too: the C interface refuses
  // such a node, and a node of another environment, by it.
  static const NodeManager* store_of(const void* p);

 private:
  struct Slot {
    std::uint64_t hash;
    Node* node;  // null marks an empty slot
  };

  void grow();
  // Finds the registered node for (p, children) or registers a new block for
  // it; allocates only when no equal node exists.
  Node* intern(Payload* p, Node* const* children, std::size_t n);
  // A block of `bytes` (a multiple of 8) cut from the current chunk.
  void* block(std::size_t bytes);
  void* new_chunk(std::size_t bytes);
  // Enters or removes a chunk in the process-wide index of chunks by address
  // (see store_of); only chunk allocation and release touch it.
  void index_chunk(void* chunk, std::size_t bytes);
  void unindex_chunk(void* chunk);

  // Every chunk the store has cut blocks from; freed with the store.
  std::vector<void*> chunks_;
  // Tables of kHugePageBytes or more that a growth replaced, with their
  // sizes: their pages are mapped already, so they become node chunks (the
  // first `spare_used_` have), and are freed with the store.
  std::vector<std::pair<void*, std::size_t>> spare_tables_;
  std::size_t spare_used_ = 0;
  char* free_ = nullptr;  // the unused rest of the current chunk
  char* end_ = nullptr;
  std::size_t chunk_bytes_ = std::size_t{1} << 16;  // the size of the next chunk
  std::uint64_t next_id_ = 0;
  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;  // capacity - 1 (capacity is a power of two)
  unsigned shift_ = 64;   // 64 - log2(capacity): the top bits give a slot's home
  std::shared_ptr<ScratchPool> scratch_ = std::make_shared<ScratchPool>();
  const std::uint64_t serial_;  // unique among the process's stores, never 0
  Environment* environment_ = nullptr;
};

}  // namespace ruvex

// Node-pointer keys hash to the node's identifier wherever the default hash
// is used (std::unordered_set<ruvex::Node*> and the like).
template <>
struct std::hash<ruvex::Node*> {
  std::size_t operator()(const ruvex::Node* n) const noexcept { return ruvex::NodePtrHash()(n); }
};
template <>
struct std::hash<const ruvex::Node*> {
  std::size_t operator()(const ruvex::Node* n) const noexcept { return ruvex::NodePtrHash()(n); }
};

namespace ruvex {

// A set of nodes, hashed by identifier (through the std::hash above).
using NodeSet = std::unordered_set<Node*>;

}  // namespace ruvex
