/*
 * Checks the exact texts and the stored details of the contract exceptions, the remote call's
 * result check and the base exception. A SourceInfo carries expression, function, file and line;
 * the exceptions build their text from it and keep it readable afterwards. The expected strings
 * are compared whole, so a change in wording or punctuation shows up here.
 */
#include "common/code_contracts.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base_exception.h"
#include "common/remote_helpers.h"

namespace {

using code_contracts::ContractViolationException;
using code_contracts::FormatSourceInfo;
using code_contracts::SourceInfo;

TEST(FormatSourceInfo, NamesExpressionFunctionFileAndLine) {
  EXPECT_EQ("Violated argument 'x' at f at a:7", FormatSourceInfo(SourceInfo{"x", "f", "a", 7}));
}

// The place ends in the line number and the description follows at once, giving "a:7Description:
// broken"; message() returns the description alone.
TEST(ContractViolationException, WhatJoinsPlaceAndDescriptionWithoutSeparator) {
  const ContractViolationException exception(SourceInfo{"x", "f", "a", 7}, "broken");
  EXPECT_STREQ(
      "Contract Violation! Violated argument 'x' at f at "
      "a:7Description: broken",
      exception.what());
  EXPECT_EQ("broken", exception.message());
}

TEST(ContractViolationException, ACopyKeepsTextPlaceAndMessage) {
  const ContractViolationException original(SourceInfo{"e", "g", "b", 12}, "m");
  const ContractViolationException copy(original);
  EXPECT_STREQ(original.what(), copy.what());
  EXPECT_STREQ("e", copy.where().expression);
  EXPECT_STREQ("g", copy.where().function);
  EXPECT_STREQ("b", copy.where().file);
  EXPECT_EQ(12, copy.where().line);
  EXPECT_EQ("m", copy.message());
}

TEST(VeldaException, CaughtAsAContractViolationItKeepsPlaceAndMessage) {
  // Catching by reference to the base keeps the real type, so the dynamic_cast can show that the
  // exception is also an invariant violation. The return in the handler skips the FAIL below,
  // which is reached if nothing was thrown.
  try {
    throw remote_api::VeldaException(SourceInfo{"vldError", "fn()", "common/remote_helpers", 32}, "text");
  } catch (const ContractViolationException& caught) {
    EXPECT_STREQ("vldError", caught.where().expression);
    EXPECT_STREQ("fn()", caught.where().function);
    EXPECT_STREQ("common/remote_helpers", caught.where().file);
    EXPECT_EQ(32, caught.where().line);
    EXPECT_EQ("text", caught.message());
    EXPECT_NE(nullptr, dynamic_cast<const code_contracts::InvariantViolationException*>(&caught));
    return;
  }
  FAIL() << "nothing caught";
}

struct CheckCase {
  int32_t result;
  const char* message;  // null: nothing thrown
};
// Failure is decided by the sign: 0 and 1 pass, while 0x8000004C has its top bit set and is
// negative as an int32_t. The text after "error: " depends on the code.
const CheckCase kChecks[] = {
    {0, nullptr},
    {1, nullptr},
    {static_cast<int32_t>(0x8000004Cu), "step failed, error: Not found"},
    {static_cast<int32_t>(0x80000063u), "step failed, error: Not ready"},
};

TEST(CheckResult, ThrowsOnlyForNegativeResultsWithTheResultText) {
  for (const CheckCase& c : kChecks) {
    const code_contracts::ResultCheck check{c.result, {"r", "f", "a", 3}};
    if (!c.message) {
      EXPECT_NO_THROW(remote_api::CheckResult(check, "step failed")) << c.result;
      continue;
    }
    try {
      remote_api::CheckResult(check, "step failed");
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception for " << c.result;
    } catch (const remote_api::VeldaException& e) {
      EXPECT_EQ(c.message, e.message());
      EXPECT_EQ(std::string("Contract Violation! Violated argument 'r' at f at "
                            "a:3Description: ") +
                    c.message,
                e.what());
    }
  }
}

struct BaseCase {
  const char* message;
  const char* file;
  int line;
  const char* text;
};
// With an empty message the text stops after "f(12)"; otherwise a colon, a space and the message
// follow the place.
const BaseCase kBaseCases[] = {
    {"", "f", 12, "Exception occurred at f(12)"},
    {"Failed to open. Error: 80000046", "aps_zq_packer", 7,
     "Exception occurred at aps_zq_packer(7): Failed to open. Error: 80000046"},
};

TEST(BaseException, TextNamesThePlaceAndTheMessageWhenThereIsOne) {
  for (const BaseCase& c : kBaseCases) {
    const connector_helpers::BaseException exception(c.message, c.file, c.line);
    EXPECT_STREQ(c.text, exception.what()) << c.message;
    // Exceptions are copied when thrown by value, so the text has to survive a copy.
    const connector_helpers::BaseException copy(exception);
    EXPECT_STREQ(c.text, copy.what());
  }
}

}  // namespace
