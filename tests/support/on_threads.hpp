// Runs work on several threads at once, for the tests that check a computation gives the same bits on
// any number of threads.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

#include "arith/arith.hpp"

// Calls body(t, i) for every item i < items, `passes` times over, on each of `threads` threads; thread t
// starts at its own share of the list, so different items run at the same time. Each thread holds the
// arithmetic of the build whose working type is W.
template <class W, class Body>
void on_threads(int threads, size_t items, int passes, Body body) {
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([=, &body] {
      const reflsyn::arith::ScopedArithmetic arithmetic(reflsyn::arith::build_of<W>);
      for (size_t k = 0; k < passes * items; ++k) body(t, (k + t * items / threads) % items);
    });
  }
  for (std::thread& thread : running) thread.join();
}
