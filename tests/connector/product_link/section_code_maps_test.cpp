// The fixed code maps between product values and agent codes.
#include "connector/product_link/section_code_maps.h"

#include <gtest/gtest.h>

namespace {

TEST(DetectionTypeCodes, MapTheFourKnownTypesAndZeroTheRest) {
  const std::pair<uint32_t, int32_t> kTypes[] = {{1, 60}, {2, 61}, {3, 62}, {6, 65},         {0, 0},
                                                 {4, 0},  {5, 0},  {7, 0},  {0xFFFFFFFFu, 0}};
  for (const auto& c : kTypes) EXPECT_EQ(c.second, DetectionTypeToAgentCode(c.first)) << c.first;
}

}  // namespace
