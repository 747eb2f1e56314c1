// Appending typed values to the item and event Params of the network lists.
// Each helper creates the value through the agent SDK, appends it under the
// name (AddValue: the name must be new) and releases its own reference; the
// agent SDK's errors pass.
//
// Threading: one thread at a time per Params, as the agent SDK requires.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/agent/zqpar.h"

namespace list_params {

void AddString(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text);
void AddString(ZQPAR::Params* params, const wchar_t* name, const std::wstring& text);
void AddInt(ZQPAR::Params* params, const wchar_t* name, long number);
void AddLong(ZQPAR::Params* params, const wchar_t* name, long long number);
void AddDateTime(ZQPAR::Params* params, const wchar_t* name, long seconds);
void AddBinary(ZQPAR::Params* params, const wchar_t* name, const void* data, unsigned long size);
// Appends `child` as a Params value (the value holds its own reference).
void AddParams(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Params* child);
void AddValue(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Value* value);

}  // namespace list_params
