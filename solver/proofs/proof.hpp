#pragma once
// The root of every proof node.
//
// Proofs are DAGs of nodes that the SAT engine, the theory manager and each
// theory solver derive from this class. A node is shared by reference count:
// it starts at 1 for its creator; a holder that keeps it calls keep(), and a
// holder letting go calls release(), which deletes the node through its
// virtual destructor when the last reference goes. A node releases the nodes
// it holds in its own destructor. Counts are plain integers: proofs belong to
// one solver and one thread.

#include <cstdint>

namespace zelk::proof {

class Proof {
 public:
  Proof() = default;
  Proof(const Proof&) = delete;
  Proof& operator=(const Proof&) = delete;
  virtual ~Proof() = default;

  void keep() { ++refcount_; }
  // Lets go of one reference; the node is gone when it was the last one.
  void release() {
    if (refcount_-- == 1) dispose(this);
  }
  std::int32_t refcount() const { return refcount_; }

 private:
  // Deletes a node whose last reference went. A node's destructor releases
  // its premises, so deleting at once would recurse as deep as the proof
  // (a refutation can be millions of steps deep): nodes that die while
  // another is being deleted wait in a list that the outermost call works
  // through, and every one is gone when that call returns.
  static void dispose(Proof* p);

  std::int32_t refcount_ = 1;
};

// Releases a possibly null node.
inline void release(Proof* p) {
  if (p != nullptr) p->release();
}

}  // namespace zelk::proof
