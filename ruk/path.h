// Small path helpers of the ruk framework on wide paths.
//
// Threading: no shared state; any thread.
#pragma once

#include "ruk/basic_string.h"

// The position just after the last '\' or '/' of [begin, end), or begin when
// there is none.
const wchar_t* FindFileNamePart(const wchar_t* begin, const wchar_t* end) noexcept;

namespace ruk {
namespace filesystem {

// Appends a name to a path: nothing for an empty name; a '\' goes first when
// the path is not empty and does not end in '\' or '/'.
void PathAppend(string16_t& path, const wchar_t* name);
void PathAppend(string16_t& path, const string16_t& name);

}  // namespace filesystem
}  // namespace ruk
