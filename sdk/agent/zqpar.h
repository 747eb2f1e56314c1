// The agent SDK's parameter trees (zqmxstd.dll): ZQPAR::Params, a list of
// named values kept in insertion order, the typed values it holds, arrays,
// the values factory and the memory form of a tree.
//
// Ownership: every object a function or slot hands out through an out pointer
// carries one reference for the caller. A Params or array that stores a value
// takes its own reference. Pointers returned directly (a string value's text,
// a Params value's Params, a binary value's data) are borrowed: they live as
// long as the value that returned them.
//
// Failures are raised as ZQERR::Error* (sdk/agent/zqerr.h): a null name or
// value, a null out pointer and a malformed memory form raise
// ZQSTDERR_INVALID_ARGUMENT naming the argument ("szName", "pValue",
// "ppValue", "pData", ...); an index past an array's end raises
// ZQSTDERR_OUT_OF_RANGE; a missing name raises ZQSTDERR_OBJECT_NOT_FOUND from
// the throwing get. The slots marked "no throw" never raise.
//
// Slots no caller uses are declared as reserved so the numbering is exact;
// the SDK's own objects raise ZQSTDERR_NOT_IMPLEMENTED from them.
//
// Threading: reference counting is interlocked; everything else expects one
// thread at a time per object.
#pragma once

#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqstd.h"

namespace ZQPAR {

// The type codes that Value::GetType reports.
enum ValueType : long {
  STRING_T = 1,
  BOOL_T = 2,
  INT_T = 3,
  LONG_T = 4,
  DATETIME_T = 5,
  DATE_T = 6,
  BINARY_T = 7,
  FLOAT_T = 8,
  DOUBLE_T = 9,
  PARAMS_T = 10,
  ARRAY_T = 11,
};

// A calendar date (the DATE_T value): year, month 1 to 12, day 1 to 31. The
// SDK stores what it is given.
struct Date {
  long year;
  long month;
  long day;
};

// Common slots of every value: 0 AddRef, 1 Release, 2 GetType, 3 Clone (a
// deep copy, one reference for the caller), 4 reserved.
class Value : public ZQSTD::ZQBase {
 public:
  virtual long GetType() = 0;                  // slot 2
  virtual void Clone(Value** ppValue) = 0;     // slot 3
  virtual void Reserved4() = 0;                // slot 4
};

class StringValue : public Value {
 public:
  virtual void SetValue(const wchar_t* text) = 0;  // slot 5 (null stores "")
  virtual void Reserved6() = 0;                    // slot 6
  virtual const wchar_t* GetValue() = 0;           // slot 7 (never null)
};

class BoolValue : public Value {
 public:
  virtual void SetValue(bool value) = 0;  // slot 5
  virtual bool GetValue() = 0;            // slot 6
};

class IntValue : public Value {
 public:
  virtual void SetValue(long value) = 0;  // slot 5
  virtual long GetValue() = 0;            // slot 6
};

class LongValue : public Value {
 public:
  virtual void SetValue(long long value) = 0;  // slot 5
  virtual long long GetValue() = 0;            // slot 6
};

// Seconds since 1970-01-01 UTC.
class DateTimeValue : public Value {
 public:
  virtual void SetValue(long seconds) = 0;  // slot 5
  virtual long GetValue() = 0;              // slot 6
};

class DateValue : public Value {
 public:
  virtual void SetValue(const Date& date) = 0;  // slot 5
  virtual Date GetValue() = 0;                  // slot 6
};

// Bytes copied in by SetValue. GetData is writable so that a holder of
// secret bytes can wipe them in place; it is null when the size is 0.
class BinaryValue : public Value {
 public:
  virtual void SetValue(const void* data, unsigned long size) = 0;  // slot 5
  virtual void Reserved6() = 0;                                     // slot 6
  virtual void* GetData() = 0;                                      // slot 7
  virtual unsigned long GetSize() = 0;                              // slot 8
};

class FloatValue : public Value {
 public:
  virtual void SetValue(float value) = 0;  // slot 5
  virtual float GetValue() = 0;            // slot 6
};

class DoubleValue : public Value {
 public:
  virtual void SetValue(double value) = 0;  // slot 5
  virtual double GetValue() = 0;            // slot 6
};

class Params;

// Holds one Params (its own reference; a fresh value holds an empty one).
class ParamsValue : public Value {
 public:
  virtual void SetValue(Params* params) = 0;  // slot 5 (null stores a new empty Params)
  virtual Params* GetValue() = 0;             // slot 6 (borrowed, never null)
};

// Items by index; a fresh array is empty, SetSize adds null items or drops
// (releases) those past the new end. Items may be of any type, null included.
class ArrayValue : public Value {
 public:
  virtual void SetSize(unsigned long size) = 0;                     // slot 5
  virtual unsigned long GetSize() = 0;                              // slot 6
  virtual void SetAt(unsigned long index, Value* value) = 0;        // slot 7
  virtual void GetAt(unsigned long index, Value** ppValue) = 0;     // slot 8 (null item gives null)
};

// Slots 0 to 2 as ZQSTD::ZQBaseQI (names "ZQSTD::ZQBaseQI" and
// "ZQPAR::Params"). Names are compared exactly (case-sensitive).
class Params : public ZQSTD::ZQBaseQI {
 public:
  // A deep copy: values are cloned, nothing is shared with the source.
  virtual void Clone(Params** ppParams) = 0;                              // slot 3
  // The names in the Params' order, into an empty array (ZQSTD_FreeArrayWSTR).
  virtual void GetValueNames(ZQSTD::TYWSTRARR* names) = 0;                // slot 4
  virtual bool HasValue(const wchar_t* name) = 0;                         // slot 5
  // Appends; a name already present raises ZQSTDERR_INVALID_ARGUMENT ("szName").
  virtual void AddValue(const wchar_t* name, Value* value) = 0;           // slot 6
  // Replaces the value of that name in its position, or appends.
  virtual void SetValue(const wchar_t* name, Value* value) = 0;           // slot 7
  // Raises ZQSTDERR_OBJECT_NOT_FOUND when absent.
  virtual void GetValue(const wchar_t* name, Value** ppValue) = 0;        // slot 8
  // No throw: false when absent (or name null).
  virtual bool DeleteValue(const wchar_t* name) = 0;                      // slot 9
  virtual void Reserved10() = 0;                                          // slot 10
  // No throw: false and *ppValue null when absent (or name null); a null
  // ppValue gives false.
  virtual bool GetValueNoThrow(const wchar_t* name, Value** ppValue) = 0;  // slot 11
};

// Creates fresh values; the slot of each type is its type code plus 1.
class ValuesFactory : public ZQSTD::ZQBase {
 public:
  virtual void CreateStringValue(StringValue** ppValue) = 0;      // slot 2
  virtual void CreateBoolValue(BoolValue** ppValue) = 0;          // slot 3
  virtual void CreateIntValue(IntValue** ppValue) = 0;            // slot 4
  virtual void CreateLongValue(LongValue** ppValue) = 0;          // slot 5
  virtual void CreateDateTimeValue(DateTimeValue** ppValue) = 0;  // slot 6
  virtual void CreateDateValue(DateValue** ppValue) = 0;          // slot 7
  virtual void CreateBinaryValue(BinaryValue** ppValue) = 0;      // slot 8
  virtual void CreateFloatValue(FloatValue** ppValue) = 0;        // slot 9
  virtual void CreateDoubleValue(DoubleValue** ppValue) = 0;      // slot 10
  virtual void CreateParamsValue(ParamsValue** ppValue) = 0;      // slot 11
  virtual void CreateArrayValue(ArrayValue** ppValue) = 0;        // slot 12
};

// New values with one reference for the caller; the out pointer's type picks
// the value type. Texts and bytes are copied; a Params value takes its own
// reference to params (null gives an empty Params).
ZQSTD_API void CreateValue(const wchar_t* text, StringValue** ppValue);
ZQSTD_API void CreateValue(bool value, BoolValue** ppValue);
ZQSTD_API void CreateValue(long value, IntValue** ppValue);
ZQSTD_API void CreateValue(long long value, LongValue** ppValue);
ZQSTD_API void CreateValue(long seconds, DateTimeValue** ppValue);
ZQSTD_API void CreateValue(const Date& date, DateValue** ppValue);
ZQSTD_API void CreateValue(const void* data, unsigned long size, BinaryValue** ppValue);
ZQSTD_API void CreateValue(float value, FloatValue** ppValue);
ZQSTD_API void CreateValue(double value, DoubleValue** ppValue);
ZQSTD_API void CreateValue(Params* params, ParamsValue** ppValue);

}  // namespace ZQPAR

// The only memory format: 0x20001.
enum : long { ZQPAR_MEMORY_FORMAT_2 = 0x20001 };

extern "C" {

ZQSTD_API void ZQPAR_CreateParams(ZQPAR::Params** ppParams);
ZQSTD_API void ZQPAR_CreateValuesFactory(ZQPAR::ValuesFactory** ppFactory);

// The tree as bytes, in a new chunk. Format 0x20001 is the only one; any other
// raises ZQSTDERR_INVALID_ARGUMENT ("format").
//
// Byte form (little-endian): "ZQPM", u32 format, u32 length of the rest, then
// the Params: u32 count, per value u32 name length in UTF-16 units, the name,
// then the value: u8 type code (0 for a null array item) and its body:
// string u32 length + UTF-16 units; bool u8; int and date-time i32; long i64;
// date three i32; binary u32 size + bytes; float f32; double f64; Params a
// nested Params; array u32 count + values. Nesting is limited to 64 levels.
ZQSTD_API void ZQPAR_SerializeToMemory2(long format, ZQPAR::Params* params, ZQSTD::MemoryChunk** ppChunk);

// Rebuilds a tree from bytes. *format is 0x20001 or 0 (any) on input and the
// format found on output. Truncated, oversized (bytes after the end), wrongly
// typed or too deeply nested input raises ZQSTDERR_INVALID_ARGUMENT ("pData")
// and leaves *ppParams and *format untouched.
ZQSTD_API void ZQPAR_DeserializeFromMemory2(const void* data, unsigned long size, long* format,
                                            ZQPAR::Params** ppParams);

}  // extern "C"
