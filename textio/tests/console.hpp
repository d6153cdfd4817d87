// A text layer on in-memory console streams, and the outcome of a read that ends the run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "textio/textio.hpp"

namespace textio_test {

struct Console {
  explicit Console(std::string input, bool extended = false)
      : in(std::move(input)), io(in, out, err, extended) {}
  reflsyn::textio::StringLineSource in;
  reflsyn::textio::StringSink out, err;
  reflsyn::textio::TextLayer io;

  // The diagnostic's first line, without its line end.
  std::string first_error_line() const { return err.text.substr(0, err.text.find("\r\n")); }
};

// Runs `action`, which must end the run; returns the status it ended with (-1 if it returned).
template <class Action>
int status_of(Action&& action) {
  try {
    action();
  } catch (const reflsyn::textio::RunEnded& ended) {
    return ended.status;
  }
  ADD_FAILURE() << "the run did not end";
  return -1;
}

}  // namespace textio_test
