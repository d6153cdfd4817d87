// A typed-test fixture that runs each test in both builds' arithmetic: W = float is the reference build
// (single precision, subnormal results flushed to zero), W = double the extended build (subnormals kept).
#pragma once

#include <gtest/gtest.h>

#include <type_traits>

#include "geometry/fp_environment.hpp"

template <class W>
class BuildArithmetic : public ::testing::Test {
 protected:
  void SetUp() override {
    if constexpr (std::is_same_v<W, float>)
      geometry::use_reference_arithmetic();
    else
      geometry::use_default_arithmetic();
  }
  void TearDown() override { geometry::use_default_arithmetic(); }
};
using Builds = ::testing::Types<float, double>;
