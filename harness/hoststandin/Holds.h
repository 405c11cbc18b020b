// The host stand-in's verdicts in GoogleTest's terms, for the test programs: EXPECT_TRUE(Holds(v))
// fails with the verdict's own words.
#pragma once

#include <gtest/gtest.h>

#include "HostStandIn.h"

inline ::testing::AssertionResult Holds(const Verdict& verdict) {
  if (verdict) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << verdict.failure;
}
