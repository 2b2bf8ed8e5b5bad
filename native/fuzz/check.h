#pragma once

// A broken property in a fuzz target: say which and abort, so libFuzzer
// keeps the input as a crash artifact.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition, what)                                             \
  do {                                                                          \
    if (!(condition)) ::qm::fuzz::fail(__FILE__, __LINE__, #condition, (what)); \
  } while (false)

namespace qm::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition,
                              std::string_view what) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n  %.*s\n", file, line, condition,
               static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace qm::fuzz
