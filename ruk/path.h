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

// True for a path that names the same place whatever the current drive and
// folder: a drive letter, a colon and a separator (c:\ or D:/x), or a UNC
// path (\\server\share). A lone \ or /, a bare c: and relative paths are not.
bool IsAbsolutePath(const wchar_t* path) noexcept;
inline bool IsAbsolutePath(const string16_t& path) noexcept { return IsAbsolutePath(path.c_str()); }

// Appends a name to a path: nothing for an empty name; a '\' goes first when
// the path is not empty and does not end in '\' or '/'.
void PathAppend(string16_t& path, const wchar_t* name);
void PathAppend(string16_t& path, const string16_t& name);

}  // namespace filesystem
}  // namespace ruk
