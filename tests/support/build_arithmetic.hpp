// A typed-test fixture that runs each test in both builds' arithmetic: W = float is the reference build
// (single precision, subnormal results flushed to zero), W = double the extended build (subnormals kept).
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "arith/arith.hpp"

template <class W>
class BuildArithmetic : public ::testing::Test {
 protected:
  void SetUp() override { arithmetic_.emplace(reflsyn::arith::build_of<W>); }
  void TearDown() override { arithmetic_.reset(); }

 private:
  std::optional<reflsyn::arith::ScopedArithmetic> arithmetic_;
};
using Builds = ::testing::Types<float, double>;
