/*
 * Checks the texts that exceptions produce and what survives copying, cloning and rethrowing them.
 * A full text joins file, line, an optional function name, the class name and the description, and
 * a result code adds its hexadecimal value and its wording to the description. The later tests
 * cover the helpers that compose a message from an expression and throw, and the stream that
 * replaces an exception's message.
 */
#include "ruk/exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "ruk/text.h"

namespace ruk {
namespace {

std::wstring W(const string16_t& s) { return text::ToStdWString(s); }

const char kLoaderFile[] = "infrastructure\\direct_service_factory";

TEST(Exception, FullTextOfALoadFailure) {
  // The message ends in a space of its own and the description adds ": " after it, which is why
  // the expected text reads "failed : 0x80010100".
  InvalidResultException e(kLoaderFile, 18, nullptr,
                           string16_t(L"'m_module.Open(ruk::filesystem::PathMakePlatformLibraryName<string16_t>"
                                      L"(module).c_str())' failed "),
                           MakeResult(0x80010100u));
  EXPECT_EQ(L"infrastructure\\direct_service_factory(18) InvalidResultException - "
            L"'m_module.Open(ruk::filesystem::PathMakePlatformLibraryName<string16_t>(module).c_str())' failed "
            L": 0x80010100 (Unspecified platform error)",
            W(e.GetFullText()));
}

TEST(Exception, DescriptionWithoutMessageHasNoColon) {
  // With an empty message the ": " is dropped too, so the description starts with the code.
  ResultCodeException e("f", 1, nullptr, string16_t(), eNotFound);
  EXPECT_EQ(L"0x8000004c (Not found)", W(e.description()));
  EXPECT_EQ(L"f(1) ResultCodeException - 0x8000004c (Not found)", W(e.GetFullText()));
}

TEST(Exception, DescriptionWritesEightZeroFilledDigits) {
  ResultCodeException e("f", 1, nullptr, string16_t(L"m"), sFalse);
  EXPECT_EQ(L"m: 0x00000001 (False)", W(e.description()));
}

TEST(Exception, FunctionNameAppearsOnlyWhenSet) {
  // A null function name and an empty one both leave out the "In function" part. The line number
  // is signed and is printed as given, even when negative.
  RuntimeError named("a\\b", 7, "Go", string16_t(L"text"));
  EXPECT_EQ(L"a\\b(7) In function 'Go' RuntimeError - text", W(named.GetFullText()));
  RuntimeError empty("a\\b", 7, "", string16_t(L"text"));
  EXPECT_EQ(L"a\\b(7) RuntimeError - text", W(empty.GetFullText()));
  RuntimeError none("a\\b", -3, nullptr, string16_t(L"text"));
  EXPECT_EQ(L"a\\b(-3) RuntimeError - text", W(none.GetFullText()));
}

TEST(Exception, WhatNamesTheClass) {
  // what() gives only the class name; the message and the code are reached through the other
  // methods.
  const string16_t m;
  EXPECT_STREQ("ResultCodeException", ResultCodeException("f", 1, nullptr, m, 0).what());
  EXPECT_STREQ("InvalidResultException", InvalidResultException("f", 1, nullptr, m, 0).what());
  EXPECT_STREQ("SystemException", SystemException("f", 1, nullptr, m, 0).what());
  EXPECT_STREQ("RuntimeError", RuntimeError("f", 1, nullptr, m).what());
}

TEST(Exception, CloneAndRethrowOfSubclassesYieldResultCodeException) {
  InvalidResultException e("file", 5, nullptr, string16_t(L"msg"), eSymbolNotFound);
  // The caller owns the clone. It keeps code, message, file and line but not the derived type, so
  // a handler for InvalidResultException no longer matches after a clone or a rethrow.
  std::unique_ptr<Exception> clone(e.clone());
  EXPECT_EQ(typeid(ResultCodeException), typeid(*clone));
  EXPECT_EQ(eSymbolNotFound, static_cast<ResultCodeException&>(*clone).code());
  EXPECT_EQ(L"msg", W(clone->message()));
  EXPECT_STREQ("file", clone->file());
  EXPECT_EQ(5, clone->line());
  try {
    e.rethrow();
  } catch (const Exception& caught) {
    EXPECT_EQ(typeid(ResultCodeException), typeid(caught));
  }
  RuntimeError r("file", 6, nullptr, string16_t(L"x"));
  std::unique_ptr<Exception> rclone(r.clone());
  EXPECT_EQ(typeid(RuntimeError), typeid(*rclone));
}

TEST(Exception, CopyClonesTheNestedException) {
  RuntimeError outer("o", 1, nullptr, string16_t(L"outer"));
  ASSERT_EQ(nullptr, outer.nested());
  // The argument is a temporary, so outer must keep a copy of it.
  outer.set_nested(ResultCodeException("i", 2, nullptr, string16_t(L"inner"), eFail));
  RuntimeError copy(outer);
  ASSERT_NE(nullptr, copy.nested());
  // Each exception needs a nested object of its own, or the two destructors would share one.
  EXPECT_NE(outer.nested(), copy.nested());
  EXPECT_EQ(L"i(2) ResultCodeException - inner: 0x8000004b (Unspecified error)", W(copy.nested()->GetFullText()));
}

TEST(Exception, MessageKeepsItsAllocatorInDescription) {
  // The message is built without an allocator, and the text derived from it has none either.
  ResultCodeException e("f", 1, nullptr, string16_t(L"m"), 0);
  EXPECT_EQ(nullptr, e.description().get_allocator());
}

TEST(ThrowFailedResult, ThrowsInvalidResultWithTheExpression) {
  try {
    // The helper quotes the expression and adds " failed " with its trailing space, the form seen
    // in the full text of the first test. It records no function name.
    detail::ThrowFailedResult(kLoaderFile, 20, L"m_module.GetSymbol(X, y)", eSymbolNotFound);
    FAIL() << "no throw";
  } catch (const InvalidResultException& e) {
    EXPECT_EQ(L"'m_module.GetSymbol(X, y)' failed ", W(e.message()));
    EXPECT_EQ(eSymbolNotFound, e.code());
    EXPECT_EQ(20, e.line());
    EXPECT_STREQ(kLoaderFile, e.file());
    EXPECT_EQ(nullptr, e.function());
  }
}

TEST(ExceptionMessageStream, CommitsItsTextIntoTheMessage) {
  RuntimeError e("f", 1, nullptr, string16_t(L"old"));
  detail::ExceptionMessageStream stream;
  stream << L"'" << string16_t(L"expr") << L"' " << 42;
  // Commit replaces the message: nothing of "old" is left. Until then the text is gathered only in
  // the stream.
  stream.Commit(e);
  EXPECT_EQ(L"'expr' 42", W(e.message()));
}

TEST(ThrowResultNotEqual, ThrowsInvalidResultWithBothTexts) {
  try {
    // The two texts are the expression and the value it should have equalled; both are quoted as
    // written, and the code is passed separately.
    detail::ThrowResultNotEqual("system/detail/windows/wow64_tools", 110, L"m_controller.Disable()", L"ruk::sOk",
                                eAccessDenied);
    FAIL() << "no throw";
  } catch (const InvalidResultException& e) {
    EXPECT_EQ(L"'m_controller.Disable()' is not equal to 'ruk::sOk' ", W(e.message()));
    EXPECT_EQ(eAccessDenied, e.code());
  }
}

}  // namespace
}  // namespace ruk
