// The hub's application properties: what the agent is told about the
// installed components, the update state and the anti-virus bases, a
// pending reboot, the installed fixes and the computer's encryption state,
// as named sections of one Params. ApplicationPropertiesInput holds what was
// read from the product; BuildApplicationProperties turns it into the
// sections, leaving out those without content.
//
// The two encryption status readers call the product's remote services:
// ReadEncryptionStatus turns anything they throw into a failed read.
//
// Threads: agent threads; no state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqpar.h"

struct ApplicationPropertiesInput {
  std::vector<std::wstring> components;  // to distribute, in the product's order
  std::wstring productVersion;
  long installTime = 0;  // seconds since 1970
  std::wstring displayName;
  bool hasBaseInfo = false;
  long baseInfoTime = 0;  // seconds since 1970
  bool hasNdsStatistics = false;
  uint32_t baseDate = 0;  // low half of the bases date
  long baseRecords = 0;
  // One reading of the reboot request: seconds -1 while none is pending.
  ZQCONN::TimePair rebootTime{-1, 0};
  uint32_t rebootReasons = 0;
  std::wstring fixesText;  // names separated by "."
  bool hasEncryption = false;
  int32_t encryptionStatus = 0;
};

// The fixes of the product's text: the non-empty pieces between "."
// separators, in order.
std::vector<std::wstring> SplitFixesText(const std::wstring& text);

// The status of the higher rank (rank: the agent status's place in
// EncryptionStatusRank's table); the full-disk one on equal ranks.
int32_t ChooseEncryptionStatus(int32_t fullDisk, int32_t fileLevel, int32_t (*rank)(int32_t));

// status is 0 and then what the reader gives; false (status 0, `failure`
// traced at 350 as a marked text) when it fails or throws.
bool ReadEncryptionStatus(bool (*reader)(int32_t&), const char* failure, int32_t& status);

// The sections into `out` (a new, empty Params). Agent SDK errors pass.
void BuildApplicationProperties(const ApplicationPropertiesInput& input, ZQPAR::Params* out);
