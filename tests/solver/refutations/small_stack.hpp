#pragma once
// Runs a test body on a thread with a small fixed stack, so that a walk
// recursing once per proof level would overflow it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace zelk_test {

template <class Fn>
void run_on_small_stack(Fn fn, std::size_t bytes = 256 * 1024) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<Fn*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace zelk_test
