// A Params tree as one line of text for exact comparisons in tests:
// name=type:value entries in the Params' order, separated by "; ", with
// s (string), i (int), l (long), t (date-time), o (bool, 1 or 0), b (binary, upper-case hex),
// {...} (Params) and [...] (array, items separated by ", ").
#pragma once

#include <cstdio>
#include <string>

#include "sdk/agent/zqpar.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {

std::wstring ParamsText(ZQPAR::Params* params);

inline std::wstring ValueText(ZQPAR::Value* value) {
  if (value == nullptr) return L"null";
  switch (value->GetType()) {
    case ZQPAR::STRING_T:
      return std::wstring(L"s:") + As<ZQPAR::StringValue>(value)->GetValue();
    case ZQPAR::INT_T:
      return L"i:" + std::to_wstring(As<ZQPAR::IntValue>(value)->GetValue());
    case ZQPAR::LONG_T:
      return L"l:" + std::to_wstring(As<ZQPAR::LongValue>(value)->GetValue());
    case ZQPAR::BOOL_T:
      return As<ZQPAR::BoolValue>(value)->GetValue() ? L"o:1" : L"o:0";
    case ZQPAR::DATETIME_T:
      return L"t:" + std::to_wstring(As<ZQPAR::DateTimeValue>(value)->GetValue());
    case ZQPAR::BINARY_T: {
      auto* binary = As<ZQPAR::BinaryValue>(value);
      std::wstring text = L"b:";
      const auto* bytes = static_cast<const unsigned char*>(binary->GetData());
      for (unsigned long i = 0; i < binary->GetSize(); ++i) {
        wchar_t pair[3];
        std::swprintf(pair, 3, L"%02X", bytes[i]);
        text += pair;
      }
      return text;
    }
    case ZQPAR::PARAMS_T:
      return L"{" + ParamsText(As<ZQPAR::ParamsValue>(value)->GetValue()) + L"}";
    case ZQPAR::ARRAY_T: {
      auto* array = As<ZQPAR::ArrayValue>(value);
      std::wstring text = L"[";
      for (unsigned long i = 0; i < array->GetSize(); ++i) {
        Ref<ZQPAR::Value> item;
        array->GetAt(i, item.out());
        if (i > 0) text += L", ";
        text += ValueText(item.get());
      }
      return text + L"]";
    }
    default:
      return L"?" + std::to_wstring(value->GetType());
  }
}

inline std::wstring ParamsText(ZQPAR::Params* params) {
  std::wstring text;
  for (const std::wstring& name : ValueNames(params)) {
    Ref<ZQPAR::Value> value;
    params->GetValue(name.c_str(), value.out());
    if (!text.empty()) text += L"; ";
    text += name + L"=" + ValueText(value.get());
  }
  return text;
}

}  // namespace qvr::test
