// Stand-ins for model objects in the expression tests: the expression layer
// only holds references to model objects and compares them by identity, so a
// shared reference that aliases a private holder is enough to exercise it.
#pragma once

#include <memory>

namespace ruvex::test {

template <typename T>
std::shared_ptr<T> stand_in() {
  auto holder = std::make_shared<long>(0);
  return std::shared_ptr<T>(holder, reinterpret_cast<T*>(holder.get()));
}

}  // namespace ruvex::test
