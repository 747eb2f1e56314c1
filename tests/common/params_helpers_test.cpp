/*
 * Checks the params_helpers lookups and conversions on small values built inside each test. A
 * non-null pointer from these helpers is handed to SdkPtr::Attach, so it counts as a reference
 * that the caller must give back, while results expected to be null are compared directly and need
 * no release.
 */
#include <gtest/gtest.h>

#include "common/params_helpers.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::NewParams;

TEST(ParamsHelpers, GetValueFindsChildrenAndToleratesNullParams) {
  auto params = NewParams();
  ZQPAR::IntValue* number = nullptr;
  ZQPAR::CreateValue(42L, &number);
  params->AddValue(L"Count", number);
  // The tree holds a reference of its own, so the test can give back the creation reference here
  // and still find the value below.
  number->Release();

  EXPECT_EQ(nullptr, params_helpers::GetValue(nullptr, L"Count"));
  EXPECT_EQ(nullptr, params_helpers::GetValue(params.get(), L"Missing"));
  EXPECT_EQ(nullptr, params_helpers::GetValue(params.get(), nullptr));
  SdkPtr<ZQPAR::Value> found;
  found.Attach(params_helpers::GetValue(params.get(), L"Count"));
  ASSERT_TRUE(found);
  EXPECT_EQ(42, static_cast<ZQPAR::IntValue*>(found.get())->GetValue());
}

TEST(ParamsHelpers, GetValueOfTypeChecksTheTypeCode) {
  auto params = NewParams();
  ZQPAR::StringValue* text = nullptr;
  ZQPAR::CreateValue(L"on", &text);
  params->AddValue(L"Mode", text);
  text->Release();

  // The name exists but holds a string; asking for INT_T gives null, so a caller can cast a
  // non-null result without checking its type again.
  EXPECT_EQ(nullptr, params_helpers::GetValueOfType(params.get(), L"Mode", ZQPAR::INT_T));
  EXPECT_EQ(nullptr, params_helpers::GetValueOfType(nullptr, L"Mode", ZQPAR::STRING_T));
  SdkPtr<ZQPAR::Value> found;
  found.Attach(params_helpers::GetValueOfType(params.get(), L"Mode", ZQPAR::STRING_T));
  ASSERT_TRUE(found);
  EXPECT_STREQ(L"on", static_cast<ZQPAR::StringValue*>(found.get())->GetValue());
}

TEST(ParamsHelpers, AsBinaryValueFallsBackForOtherValues) {
  const unsigned char bytes[] = {1, 2, 3};
  SdkPtr<ZQPAR::BinaryValue> fallback;
  ZQPAR::CreateValue(bytes, 3UL, fallback.Receive());
  SdkPtr<ZQPAR::BinaryValue> binary;
  ZQPAR::CreateValue(bytes, 2UL, binary.Receive());
  SdkPtr<ZQPAR::IntValue> number;
  ZQPAR::CreateValue(7L, number.Receive());

  SdkPtr<ZQPAR::BinaryValue> a, b, c;
  // AsBinaryValue adds a reference even when it hands back one of its arguments. Attaching a, b
  // and c balances that, while binary and fallback keep the references they came with.
  a.Attach(params_helpers::AsBinaryValue(binary.get(), fallback));
  b.Attach(params_helpers::AsBinaryValue(number.get(), fallback));
  c.Attach(params_helpers::AsBinaryValue(nullptr, fallback));
  EXPECT_EQ(binary.get(), a.get());
  EXPECT_EQ(fallback.get(), b.get());
  EXPECT_EQ(fallback.get(), c.get());
  SdkPtr<ZQPAR::BinaryValue> none;
  // With neither a binary value nor a fallback the result is null, so nothing is attached.
  EXPECT_EQ(nullptr, params_helpers::AsBinaryValue(number.get(), none));
}

TEST(ParamsHelpers, CreateArrayValueGivesAnEmptyArray) {
  SdkPtr<ZQPAR::ArrayValue> array;
  array.Attach(params_helpers::CreateArrayValue());
  ASSERT_TRUE(array);
  EXPECT_EQ(ZQPAR::ARRAY_T, array->GetType());
  EXPECT_EQ(0u, array->GetSize());
}

}  // namespace
