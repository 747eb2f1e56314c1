/*
 * Checks the text, the code dump and the sharing of errors. MakeErrorContext builds a context that
 * may point to a cause; an Error takes it over, and copies add to its reference count instead of
 * duplicating it. what() describes the error's own context and caches the text, while GetFullText
 * and GetCodeDump also follow the causes. The Raise functions of the threading errors fill such a
 * context and throw.
 */
#include <gtest/gtest.h>

#include "quarn/error.h"
#include "quarn/threading_error.h"

namespace {

using quarn::Error;
using quarn::detail::MakeErrorContext;

TEST(QuarnError, ErrorWithoutContextHasFixedTextAndBareCodeDump) {
  Error error(nullptr);
  EXPECT_STREQ("Unspecified error without context.", error.what());
  EXPECT_EQ("Unspecified error without context.", error.GetFullText());
  EXPECT_EQ("B", error.GetCodeDump());
}

TEST(QuarnError, ContextTextNamesClassSiteSubsystemAndCodeInHex) {
  struct Case {
    const char* name;
    uint16_t subsystem;
    uint32_t code;
    const char* description;
    const char* expected;
  };
  // A null name falls back to Error, numbers are lower-case hexadecimal without padding, and the
  // description is added only when it is not empty, as in the third row.
  const Case cases[] = {
      {"quarn::threading::EventError", 0, 5, "",
       "quarn::threading::EventError occured at src\\threading\\windows\\Event(107). "
       "Subsystem: 0x0. Code: 0x5."},
      {nullptr, 0x1f, 0xABCDEF, "", "Error occured at src\\threading\\windows\\Event(107). "
                                    "Subsystem: 0x1f. Code: 0xabcdef."},
      {"X", 0, 0, "x", "X occured at src\\threading\\windows\\Event(107). "
                       "Subsystem: 0x0. Code: 0x0. Description: x."},
  };
  for (const auto& c : cases) {
    Error error(MakeErrorContext(c.name, c.subsystem, c.code, c.description,
                                 "src\\threading\\windows\\Event", 107));
    EXPECT_STREQ(c.expected, error.what()) << c.expected;
  }
}

TEST(QuarnError, WhatIsBuiltOnceAndCached) {
  Error error(MakeErrorContext("E", 0, 1, "", "f", 1));
  const char* first = error.what();
  // Compares the pointers, not the characters: a second call must not build a new string.
  EXPECT_EQ(first, error.what());
}

TEST(QuarnError, FullTextAndCodeDumpWalkTheCauses) {
  auto* cause = MakeErrorContext("Inner", 2, 10, "", "b", 20);
  Error error(MakeErrorContext("Outer", 1, 6, "", "a", 10, cause));
  EXPECT_EQ("Outer occured at a(10). Subsystem: 0x1. Code: 0x6.\n"
            "\tInner occured at b(20). Subsystem: 0x2. Code: 0xa.",
            error.GetFullText());
  // After the B come subsystem and code for each context, outermost first, each followed by X.
  // They are decimal here, so code 10 is 10 in the dump but 0xa in the text.
  EXPECT_EQ("B1X6X2X10X", error.GetCodeDump());
  // what() shows the error's own context only.
  EXPECT_STREQ("Outer occured at a(10). Subsystem: 0x1. Code: 0x6.", error.what());
}

TEST(QuarnError, CopiesShareTheContextAndTheCachedText) {
  Error error(MakeErrorContext("E", 0, 1, "", "f", 1));
  error.what();
  {
    Error copy(error);
    EXPECT_EQ(error.Context(), copy.Context());
    EXPECT_EQ(2u, error.Context()->refCount);
    EXPECT_STREQ(error.what(), copy.what());
    Error assigned(nullptr);
    assigned = copy;
    // error, copy and assigned each hold the context, which makes 3; the end of the block drops
    // two of them.
    EXPECT_EQ(3u, error.Context()->refCount);
  }
  EXPECT_EQ(1u, error.Context()->refCount);
}

TEST(QuarnError, ThreadingErrorsAreRaisedWithTheirClassNameAndSite) {
  try {
    quarn::threading::RaiseEventError(6, 34);
    FAIL() << "no throw";
  } catch (const quarn::threading::EventError& e) {
    EXPECT_EQ("B0X6X", e.GetCodeDump());
    EXPECT_STREQ("quarn::threading::EventError occured at src\\threading\\windows\\Event(34). "
                 "Subsystem: 0x0. Code: 0x6.",
                 e.what());
  }
  try {
    quarn::threading::RaiseWaitError(3, 52);
    FAIL() << "no throw";
  } catch (const std::exception& e) {
    EXPECT_STREQ("quarn::threading::WaitError occured at "
                 "o:\\quarn\\src\\threading\\windows\\WaitObjectImpl(52). "
                 "Subsystem: 0x0. Code: 0x3.",
                 e.what());
  }
}

}  // namespace
