/*
 * The typed helpers funnel into AddCreated, which makes an SDK value of the requested class and
 * appends it; AddValue alone appends a value the caller already has.
 */
#include "connector/events/list_params.h"

#include "common/sdk_ptr.h"

namespace list_params {
namespace {

// V appears in no parameter, so each caller must name it; args go to CreateValue unchanged, ahead
// of the output pointer.
template <class V, class... A>
void AddCreated(ZQPAR::Params* params, const wchar_t* name, A... args) {
  SdkPtr<V> value;
  ZQPAR::CreateValue(args..., value.Receive());
  params->AddValue(name, value.get());
}

}  // namespace

void AddString(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  // Null text becomes an empty string, so the entry is still appended.
  AddCreated<ZQPAR::StringValue>(params, name, text != nullptr ? text : L"");
}
// Only the pointer travels on, so text after an embedded null character is dropped.
void AddString(ZQPAR::Params* params, const wchar_t* name, const std::wstring& text) {
  AddString(params, name, text.c_str());
}
void AddInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  AddCreated<ZQPAR::IntValue>(params, name, number);
}
void AddLong(ZQPAR::Params* params, const wchar_t* name, long long number) {
  AddCreated<ZQPAR::LongValue>(params, name, number);
}
void AddDateTime(ZQPAR::Params* params, const wchar_t* name, long seconds) {
  AddCreated<ZQPAR::DateTimeValue>(params, name, seconds);
}
void AddBinary(ZQPAR::Params* params, const wchar_t* name, const void* data, unsigned long size) {
  AddCreated<ZQPAR::BinaryValue>(params, name, data, size);
}
void AddParams(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Params* child) {
  AddCreated<ZQPAR::ParamsValue>(params, name, child);
}
void AddValue(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Value* value) { params->AddValue(name, value); }

}  // namespace list_params
