// Trace assertions of the encryption tests: whether the simulated framework
// received a line with exactly this level and text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testbed/velda/control.h"

namespace qvr::test {

inline ::testing::AssertionResult Traced(uint32_t level, const std::string& text) {
  auto lines = VdTestControl()->TraceLines();
  for (const auto& line : lines)
    if (line.level == level && line.text == text) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "no line at " << level << ": \"" << text << "\"; traced:";
  for (const auto& line : lines) failure << "\n  " << line.level << " \"" << line.text << "\"";
  return failure;
}

}  // namespace qvr::test
