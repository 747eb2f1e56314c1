// The fixed vocabularies between the agent's names and codes and the
// product's: the agent code of a detection type, as product events carry it.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>

// 1 gives 60, 2 gives 61, 3 gives 62, 6 gives 65; every other type 0.
int32_t DetectionTypeToAgentCode(uint32_t detectionType);
