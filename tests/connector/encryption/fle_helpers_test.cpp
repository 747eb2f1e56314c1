// The file-level encryption code maps and their texts.
#include "connector/encryption/fle_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct CodeCase {
  int32_t value;
  const wchar_t* text;  // null: the value has no agent code
};

// Returns the exception text, or a fixed phrase when the call succeeds, so a missing refusal shows
// up as a readable string mismatch.
std::string RefusalOf(std::wstring (*toText)(int32_t), int32_t value) {
  try {
    toText(value);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "nothing thrown";
}

TEST(FleCodeTexts, OperationTypes) {
  // Values 1 and 3 share the text "1", so the mapping cannot be reversed; 0, 4 and -1 probe just
  // outside the accepted range.
  const CodeCase kCases[] = {{1, L"1"}, {2, L"2"}, {3, L"1"}, {0, nullptr}, {4, nullptr}, {-1, nullptr}};
  for (const CodeCase& c : kCases) {
    if (c.text != nullptr) {
      EXPECT_EQ(std::wstring(c.text), fle_helpers::operationTypeToText(c.value)) << c.value;
    } else {
      // The whole text is compared, including the number in parentheses, so changing that number
      // in the message fails the test. For 4 the text ends in "type: 4".
      EXPECT_EQ("Exception occurred at connector/encryption/fle_helpers(99): Unsupported operation type: " +
                    std::to_string(c.value),
                RefusalOf(&fle_helpers::operationTypeToText, c.value));
    }
  }
}

TEST(FleCodeTexts, DiskTypes) {
  const CodeCase kCases[] = {{1, L"1"}, {2, L"2"}, {0, nullptr}, {3, nullptr}, {7, nullptr}};
  for (const CodeCase& c : kCases) {
    if (c.text != nullptr) {
      EXPECT_EQ(std::wstring(c.text), fle_helpers::diskTypeToText(c.value)) << c.value;
    } else {
      EXPECT_EQ("Exception occurred at connector/encryption/fle_helpers(113): Unsupported disk type: " +
                    std::to_string(c.value),
                RefusalOf(&fle_helpers::diskTypeToText, c.value));
    }
  }
}

}  // namespace
