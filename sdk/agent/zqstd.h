// The agent SDK's base layer (zqmxstd.dll): the reference-counted object
// model every agent interface derives from, strings and string arrays handed
// across the module boundary, memory chunks, interlocked counting and the
// precise time.
//
// Binding: functions named ZQSTD_* (and the ZQPAR_*, ZQERR_* and ZQSCH_*
// functions of the other headers) are exported by their plain C names; the
// functions inside namespaces (ZQPAR::CreateValue, ZQERR::SayFailure,
// ZQMXPWD::*) are exported as C++ functions under their mangled names. All use
// the C calling convention. Callers link the import library of zqmxstd.dll.
//
// Interface classes have no virtual destructor, so their slots are numbered
// exactly as the comments say (slot = index in the virtual table).
//
// Threading: the functions here may be called from any thread. Objects are
// reference-counted with interlocked arithmetic; their other operations are
// not synchronised, callers use one object from one thread at a time.
#pragma once

#include <stddef.h>

#ifdef ZQMXSTD_BUILD
#define ZQSTD_API __declspec(dllexport)
#else
#define ZQSTD_API __declspec(dllimport)
#endif

namespace ZQSTD {

// Slots: 0 AddRef, 1 Release. Both return the new reference count; the
// Release that brings it to 0 destroys the object.
class ZQBase {
 public:
  virtual long AddRef() = 0;   // slot 0
  virtual long Release() = 0;  // slot 1
};

// Slot 2: QueryInterface by interface name (compared byte for byte). On a
// match *ppObject receives the object with one reference added and the result
// is true; otherwise *ppObject receives null and the result is false. A null
// ppObject raises ZQSTDERR_INVALID_ARGUMENT (1187) naming "ppObject".
class ZQBaseQI : public ZQBase {
 public:
  virtual bool QueryInterface(const char* name, void** ppObject) = 0;  // slot 2
};

// An array of wide strings handed across the boundary. items points to count
// string pointers; the array and every item are allocated by the SDK
// (ZQSTD_AllocArrayWSTR, ZQSTD_AllocWSTR) and freed with ZQSTD_FreeArrayWSTR.
struct TYWSTRARR {
  wchar_t** items;
  unsigned long count;
};

// A block of bytes owned by the SDK, reference-counted like every SDK object.
class MemoryChunk : public ZQBase {
 public:
  virtual void* GetDataPtr() = 0;              // slot 2
  virtual unsigned long GetDataSize() = 0;     // slot 3
};

}  // namespace ZQSTD

extern "C" {

// A copy of text (null for null), freed with ZQSTD_FreeWSTR. Raises 1183 when
// no memory is left.
ZQSTD_API wchar_t* ZQSTD_AllocWSTR(const wchar_t* text);
// Frees a string from ZQSTD_AllocWSTR or ZQSTD_MakeHexDataW; null is ignored.
ZQSTD_API void ZQSTD_FreeWSTR(wchar_t* text);

// Gives *array a new array of count null items (any array it held is not
// freed: callers pass an empty one). Raises 1183 when no memory is left and
// 1187 ("pArray") for a null array.
ZQSTD_API void ZQSTD_AllocArrayWSTR(unsigned long count, ZQSTD::TYWSTRARR* array);
// Frees every item and the array and leaves *array empty; null is ignored.
ZQSTD_API void ZQSTD_FreeArrayWSTR(ZQSTD::TYWSTRARR* array);

// Text conversion in the system's narrow code page into the caller's buffer of
// `chars` units (terminating zero included). Returns the buffer, or null when
// an argument is null, the buffer is too small or the text does not convert;
// nothing is allocated.
ZQSTD_API wchar_t* ZQSTD_A2WHelper(wchar_t* buffer, const char* text, int chars);
ZQSTD_API char* ZQSTD_W2AHelper(char* buffer, const wchar_t* text, int chars);

// The hexadecimal text of size bytes: two upper-case digits per byte, in
// order. Freed with ZQSTD_FreeWSTR. Null data with a non-zero size raises 1187
// ("pData").
ZQSTD_API wchar_t* ZQSTD_MakeHexDataW(const void* data, unsigned long size);

// The current time (through the module's clock): seconds since 1970-01-01 UTC
// and milliseconds 0 to 999. Null out pointers are skipped.
ZQSTD_API void ZQSTD_GetPreciseTime(long* seconds, long* milliseconds);

// Interlocked counting; both return the new value.
ZQSTD_API long ZQSTD_InterlockedIncrement(long volatile* value);
ZQSTD_API long ZQSTD_InterlockedDecrement(long volatile* value);

// A new zero-filled chunk of size bytes with one reference for the caller.
// Raises 1183 when no memory is left and 1187 ("ppChunk") for a null out pointer.
ZQSTD_API void ZQSTD_AllocMemoryChunk(unsigned long size, ZQSTD::MemoryChunk** ppChunk);

}  // extern "C"
