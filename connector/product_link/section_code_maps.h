// The fixed vocabularies between the agent's names and codes and the
// product's: the product component of an agent settings section, the agent
// code of a detection type (as product events carry it) and the splitting of
// the product's component lists.
//
// Pure functions over constant tables, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The product component of an agent section (exact, case-sensitive), or
// null for a section outside the table.
const char* SectionNameToComponentName(const wchar_t* section);

// 1 gives 60, 2 gives 61, 3 gives 62, 6 gives 65; every other type 0.
int32_t DetectionTypeToAgentCode(uint32_t detectionType);

// The non-empty pieces of text between any of the delimiter characters, in
// order.
std::vector<std::wstring> SplitString(const std::wstring& text, const wchar_t* delimiters);
