// The simulated framework's text functions of plug-in 38 that record strings
// call: import text into a range of a record string, compare a range with a
// text, find a text or a character of a set in a range, convert text between
// code pages into a buffer.
//
// Choices of this stand-in where the framework leaves them open:
// - code page 1200 is UTF-16, -12 and -14 the process's ANSI code page, any
//   other number a Win32 code page; -12 can be pointed at another Win32
//   code page (SetNarrowCodePage, through the packaging control), until the
//   next Control::Reset; a length or byte count of 0 means NUL-terminated;
// - a position beyond the string's length, or a range reaching past its end,
//   gives 0x80064001; a count of 65535 means to the end;
// - comparison flag 1 compares without regard to case; an unequal text gives
//   0x8000004C with the comparison code -1 or 1 stored, an equal one 0 and 0;
// - search flag 0x100000 searches backwards; nothing found gives 0x8000004C
//   and leaves the out-position untouched;
// - conversion writes the converted characters, a NUL after them when it
//   fits, and reports their size in bytes without the NUL; a buffer too
//   small for the characters gives 0x80000044 with the needed size reported;
// - a record string grows through its own reserve on the root heap, so a
//   planned heap fault ("sys.53") makes an import fail with 0x80000041 and
//   leaves the string unchanged.
// Every call is recorded as "func.38.xxxxxxxx" and can be given a planned
// result (calls.h).
//
// Threading: any thread; a record string belongs to its caller's thread.
#pragma once

#include <cstdint>

#include "sdk/velda/api.h"

namespace velda::testbed {

result_t StrImport(cRecString* string, uint32_t position, uint32_t count, const void* text, uint32_t bytes,
                   int32_t codePage);
result_t StrCompare(const cRecString* string, uint32_t position, uint32_t count, const void* text,
                    uint32_t length, int32_t codePage, uint32_t flags, int32_t* comparison);
result_t StrFindOneOf(const cRecString* string, uint32_t position, uint32_t count, const void* set,
                      uint32_t length, int32_t codePage, uint32_t flags, uint32_t one, uint32_t* found);
result_t StrFind(const cRecString* string, uint32_t position, uint32_t count, const void* text,
                 uint32_t length, int32_t codePage, uint32_t flags, uint32_t* found);
// The Win32 code page -12 stands for; 0 restores the ANSI code page.
void SetNarrowCodePage(uint32_t codePage);

result_t CodePageConvert(void* destination, uint32_t destinationSize, int32_t destinationCodePage,
                         const void* source, uint32_t sourceBytes, int32_t sourceCodePage, uint32_t flags,
                         uint32_t* size);

}  // namespace velda::testbed
