// Work spread over threads for the analyses' sums: contiguous chunks of an index range, the calling thread
// taking the first. The chunks depend on the count of threads, never the results: each index is computed
// by the same operations whichever thread runs it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace reflsyn::model {

// fn(begin, end) over [0, n) in contiguous chunks on up to `threads` threads, this one included. A thread
// that cannot be started leaves its chunk to this one. An exception thrown by fn on any thread reaches
// the caller once every chunk has ended (the first one thrown; the others are dropped), never
// std::terminate.
template <class Fn>
void parallel_for(std::size_t n, int threads, const Fn& fn) {
  const std::size_t t = std::min<std::size_t>(std::max(threads, 1), std::max<std::size_t>(n, 1));
  std::exception_ptr failure;
  std::mutex failure_lock;
  const auto chunk = [&fn, &failure, &failure_lock](std::size_t begin, std::size_t end) {
    try {
      fn(begin, end);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  std::vector<std::size_t> left;
  for (std::size_t i = 1; i < t; ++i) {
    try {
      pool.emplace_back([&chunk, n, t, i] { chunk(n * i / t, n * (i + 1) / t); });
    } catch (const std::system_error&) {
      left.push_back(i);
    }
  }
  chunk(0, n / t);
  for (std::size_t i : left) chunk(n * i / t, n * (i + 1) / t);
  for (std::thread& th : pool) th.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace reflsyn::model
