// Agent Params as the tests of the custom categories build them: values put
// by name (each new value's reference handed to the Params), arrays of
// Params, a Params serialized as the agent serializes a category body, and
// category entries, bodies and criterion expressions.
#pragma once

#include <string>
#include <vector>

#include "sdk/agent/zqpar.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {

inline void Put(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Value* value) {
  params->SetValue(name, value);
  value->Release();
}
inline void PutString(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  ZQPAR::StringValue* value = nullptr;
  ZQPAR::CreateValue(text, &value);
  Put(params, name, value);
}
inline void PutInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  ZQPAR::IntValue* value = nullptr;
  ZQPAR::CreateValue(number, &value);
  Put(params, name, value);
}
inline void PutLong(ZQPAR::Params* params, const wchar_t* name, long long number) {
  ZQPAR::LongValue* value = nullptr;
  ZQPAR::CreateValue(number, &value);
  Put(params, name, value);
}
inline void PutBinary(ZQPAR::Params* params, const wchar_t* name, const std::string& bytes) {
  ZQPAR::BinaryValue* value = nullptr;
  ZQPAR::CreateValue(bytes.data(), static_cast<unsigned long>(bytes.size()), &value);
  Put(params, name, value);
}
inline void PutParams(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Params* child) {
  ZQPAR::ParamsValue* value = nullptr;
  ZQPAR::CreateValue(child, &value);
  Put(params, name, value);
}
// An array of Params values; a null item stays a null item.
inline void PutArray(ZQPAR::Params* params, const wchar_t* name, const std::vector<ZQPAR::Params*>& items) {
  ZQPAR::ValuesFactory* factory = nullptr;
  ZQPAR_CreateValuesFactory(&factory);
  ZQPAR::ArrayValue* array = nullptr;
  factory->CreateArrayValue(&array);
  factory->Release();
  array->SetSize(static_cast<unsigned long>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == nullptr) continue;
    ZQPAR::ParamsValue* value = nullptr;
    ZQPAR::CreateValue(items[i], &value);
    array->SetAt(static_cast<unsigned long>(i), value);
    value->Release();
  }
  Put(params, name, array);
}

inline std::string Serialized(ZQPAR::Params* params) {
  Ref<ZQSTD::MemoryChunk> chunk;
  ZQPAR_SerializeToMemory2(ZQPAR_MEMORY_FORMAT_2, params, chunk.out());
  return std::string(static_cast<const char*>(chunk->GetDataPtr()), chunk->GetDataSize());
}

inline Ref<ZQPAR::Params> Expression(long type, const wchar_t* str = nullptr) {
  Ref<ZQPAR::Params> expression = NewParams();
  PutInt(expression.get(), L"ex_type", type);
  if (str != nullptr) PutString(expression.get(), L"str", str);
  return expression;
}

// A category entry whose "parbody" holds the body.
inline Ref<ZQPAR::Params> Entry(ZQPAR::Params* body) {
  Ref<ZQPAR::Params> entry = NewParams();
  PutBinary(entry.get(), L"parbody", Serialized(body));
  return entry;
}

inline Ref<ZQPAR::Params> Body(const wchar_t* name, long version) {
  Ref<ZQPAR::Params> body = NewParams();
  PutString(body.get(), L"name", name);
  PutString(body.get(), L"descr", L"made by the server");
  if (version != 0) PutInt(body.get(), L"version", version);
  return body;
}

}  // namespace qvr::test
