/*
 * Translates agent section names and detection types through fixed mappings, and cuts delimited
 * text into pieces. The three functions are independent and keep no state between calls.
 */
#include "connector/product_link/section_code_maps.h"

#include <cstring>

#include "common/converter.h"

namespace {

struct SectionComponent {
  const char* section;
  const char* component;
};

// Some components are not just the section in lower case: Ulvaris gives nds, TrafficMonitor gives
// mc_tm.
constexpr SectionComponent kSectionComponents[] = {
    {"Product", "Product"},
    {"Protection", "Protection"},
    {"Controls", "Controls"},
    {"Ulvaris", "nds"},
    {"ProcMon", "procmon"},
    {"TrafficMonitor", "mc_tm"},
    {"WMUF", "wmuf"},
    {"Hips", "hips"},
    {"HipsTask", "hipstask"},
    {"NetWatch", "netwatch"},
    {"SW2U", "sw2u"},
    {"ThreatsDisinfector", "ds_threats"},
    {"FileEncryption", "fle"},
    {"DiskEncryption", "fde"},
    {"ZQPRSS_TASKS_POLICY", "ZQPRSS_TASKS_POLICY"},
    {"EntAppControllerService", "entappcontrollerservice"},
};

}  // namespace

const char* SectionNameToComponentName(const wchar_t* section) {
  if (section == nullptr) return nullptr;
  const std::string narrow = ConverterW2A(section);
  for (const SectionComponent& entry : kSectionComponents) {
    // The answer points at a string literal, so it stays valid after narrow is gone.
    if (std::strcmp(narrow.c_str(), entry.section) == 0) return entry.component;
  }
  return nullptr;
}

int32_t DetectionTypeToAgentCode(uint32_t detectionType) {
  switch (detectionType) {
    case 1:
      return 60;
    case 2:
      return 61;
    case 3:
      return 62;
    case 6:
      return 65;
    default:
      return 0;
  }
}

std::vector<std::wstring> SplitString(const std::wstring& text, const wchar_t* delimiters) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find_first_of(delimiters, start);
    const std::wstring piece = text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start);
    // With delimiters ";," the text "a;,b" yields "a", an empty piece dropped here, then "b".
    if (!piece.empty()) pieces.push_back(piece);
    if (at == std::wstring::npos) break;
    // After a trailing delimiter start equals the text length, which substr still accepts: one
    // empty piece, then the loop ends.
    start = at + 1;
  }
  return pieces;
}
