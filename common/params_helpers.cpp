/*
 * Looks up and creates agent SDK values, handing them out as raw pointers whose reference the
 * caller must release.
 */
#include "common/params_helpers.h"

namespace params_helpers {

ZQPAR::Value* GetValue(ZQPAR::Params* params, const wchar_t* name) {
  if (params == nullptr) return nullptr;
  ZQPAR::Value* value = nullptr;
  if (!params->GetValueNoThrow(name != nullptr ? name : L"", &value)) return nullptr;
  return value;
}

ZQPAR::Value* GetValueOfType(ZQPAR::Params* params, const wchar_t* name, long type) {
  SdkPtr<ZQPAR::Value> value;
  // Attach takes over the reference from GetValue, so a value of the wrong type is released on
  // return; Detach passes the reference on to the caller.
  value.Attach(GetValue(params, name));
  if (!value || value->GetType() != type) return nullptr;
  return value.Detach();
}

ZQPAR::BinaryValue* AsBinaryValue(ZQPAR::Value* value, const SdkPtr<ZQPAR::BinaryValue>& fallback) {
  ZQPAR::BinaryValue* result = fallback.get();
  if (value != nullptr && value->GetType() == ZQPAR::BINARY_T) result = static_cast<ZQPAR::BinaryValue*>(value);
  // The owners of value and fallback keep their own references, so the result needs one more.
  if (result != nullptr) result->AddRef();
  return result;
}

ZQPAR::ArrayValue* CreateArrayValue() {
  SdkPtr<ZQPAR::ValuesFactory> factory;
  ZQPAR_CreateValuesFactory(factory.Receive());
  ZQPAR::ArrayValue* array = nullptr;
  factory->CreateArrayValue(&array);
  return array;
}

}  // namespace params_helpers
