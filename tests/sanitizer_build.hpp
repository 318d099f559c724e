// Whether the tests run under AddressSanitizer: GCC says so with
// __SANITIZE_ADDRESS__, clang through __has_feature. RUVEX_TEST_ASAN is 1
// in such a build, else 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define RUVEX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUVEX_TEST_ASAN 1
#endif
#endif
#ifndef RUVEX_TEST_ASAN
#define RUVEX_TEST_ASAN 0
#endif
