// The trace lines the simulated framework kept, each as "<level> <text>",
// so a test compares levels and texts in one assertion.
#pragma once

#include <string>
#include <vector>

#include "testbed/velda/control.h"

namespace qvr::test {

inline std::vector<std::string> TraceTexts(velda::testbed::Control* framework) {
  std::vector<std::string> texts;
  for (const auto& line : framework->TraceLines()) texts.push_back(std::to_string(line.level) + " " + line.text);
  return texts;
}

}  // namespace qvr::test
