// The framework's remote library vdremote.dll: its 32-entry API table, filled
// by the export VDGetAPI, the library's further exports, and the types of the
// framework functions the connector resolves through the root.
//
// Every function here uses the C calling convention. Threading: callable from
// any thread once the framework is initialised (API entry 0).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "sdk/velda/object.h"
#include "sdk/velda/root.h"

namespace ruk {
class IServiceLocator;
}
class cRecString;

namespace velda {

// A function no one calls through a typed pointer yet.
using AnyFn = void (*)();

// The API table. Entries 0, 1, 2, 8, 14, 16 and 19 are the ones callers use;
// the others are the library's own.
struct Api {
  result_t (*Init)(uint32_t flags, uint32_t parameter);  // 0
  void (*Deinit)();                                      // 1
  result_t (*GetRoot)(IRoot** out);                      // 2
  AnyFn reserved3[5];                                    // 3-7
  // 8: runs a product program (session, program, arguments, four further words).
  result_t (*RunProductProgram)(int32_t session, const char* program, const char* arguments, uint32_t a4, uint32_t a5,
                                uint32_t a6, uint32_t a7);
  AnyFn reserved9[5];  // 9-13
  // 14: the proxy of a named object in a process (-1: any process).
  result_t (*GetObjectProxy)(int32_t processId, const char* name, IObject** out);
  AnyFn reserved15;  // 15
  // 16: releases an object proxy.
  result_t (*ReleaseObjectProxy)(IObject* proxy);
  AnyFn reserved17[2];  // 17, 18
  // 19: non-negative while the proxy's object is alive.
  result_t (*IsObjectProxyAlive)(IObject* proxy);
  AnyFn reserved20[12];  // 20-31
};
static_assert(sizeof(Api) == 32 * sizeof(void*), "the API table has 32 entries");

// Process id meaning "any process" for GetObjectProxy.
constexpr int32_t kAnyProcess = -1;

// The framework's trace output callback, held by the root's property
// kPropTraceOutput: (finished text, a word the receiver does not look at, level).
using TraceOutputFn = void (*)(const char* text, uint32_t reserved, uint32_t level);

// Functions resolved through the root (plug-in, id in sdk/velda/ids.h).
using TraceFn = result_t (*)(IRoot* root, uint32_t level, const char* format, va_list args);
using StrImportFn = result_t (*)(cRecString* string, uint32_t position, uint32_t count, const void* text,
                                 uint32_t bytes, int32_t codePage);
using StrCompareFn = result_t (*)(const cRecString* string, uint32_t position, uint32_t count, const void* text,
                                  uint32_t length, int32_t codePage, uint32_t flags, int32_t* outComparison);
using StrFindOneOfFn = result_t (*)(const cRecString* string, uint32_t position, uint32_t count, const void* set,
                                    uint32_t length, int32_t codePage, uint32_t flags, uint32_t one,
                                    uint32_t* outPosition);
using StrFindFn = result_t (*)(const cRecString* string, uint32_t position, uint32_t count, const void* text,
                               uint32_t length, int32_t codePage, uint32_t flags, uint32_t* outPosition);
using CodePageConvertFn = result_t (*)(void* destination, uint32_t destinationSize, int32_t destinationCodePage,
                                       const void* source, uint32_t sourceBytes, int32_t sourceCodePage, uint32_t flags,
                                       uint32_t* outSize);
using ToLowerFn = result_t (*)(void* text, uint32_t bytes, int32_t codePage);
using DateTimeNowFn = result_t (*)(uint64_t* out);
// Plug-in 1, 0x0E262B4F: composes a date-time (10-ns units since 0001-01-01)
// from seven parts. The framework reads them as day, month, year, hour,
// minute, second, millisecond (chosen here; the callers only pass them on).
using DateTimeFromPartsFn = result_t (*)(uint64_t* dateTime, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
                                         int32_t p6, int32_t p7);
// Import row 33: hands the environment registry object to the framework (object, 0).
using SetEnvironmentFn = result_t (*)(IObject* environment, uint32_t reserved);
// Import row 58: the framework's size of a simple field type (type id, 0).
using SimpleTypeSizeFn = uint32_t (*)(uint32_t typeId, uint32_t reserved);

}  // namespace velda

// The library's exports.
extern "C" {
typedef velda::result_t (*VDGetAPIFn)(velda::Api* api);
typedef velda::result_t (*VDGetRemoteServiceLocatorFn)(velda::IObject* proxy, ruk::IServiceLocator** out);
typedef velda::result_t (*VDGetObjectProxyFn)(int32_t processId, const char* name, velda::IObject** out);
typedef velda::result_t (*VDReleaseObjectProxyFn)(velda::IObject* proxy);
}
