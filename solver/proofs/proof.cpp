#include "solver/proofs/proof.hpp"

#include <vector>

namespace zelk::proof {

namespace {
// The nodes waiting to be deleted while an outer dispose works; null when
// none runs. Proofs belong to one thread, but solvers on other threads have
// proofs of their own.
thread_local std::vector<Proof*>* waiting = nullptr;
}  // namespace

void Proof::dispose(Proof* p) {
  if (waiting != nullptr) {
    waiting->push_back(p);
    return;
  }
  std::vector<Proof*> work{p};
  waiting = &work;
  while (!work.empty()) {
    Proof* next = work.back();
    work.pop_back();
    delete next;
  }
  waiting = nullptr;
}

}  // namespace zelk::proof
