/*
 * Splits, classifies and joins wide paths, treating both slashes as separators.
 */
#include "ruk/path.h"

#include <cwchar>

const wchar_t* FindFileNamePart(const wchar_t* begin, const wchar_t* end) noexcept {
  // Looks at the character before p, so begin itself is never passed; a path ending in a separator
  // returns end, an empty name.
  for (const wchar_t* p = end; p != begin; --p) {
    if (p[-1] == L'\\' || p[-1] == L'/') return p;
  }
  return begin;
}

namespace ruk {
namespace filesystem {
namespace {

void Append(string16_t& path, const wchar_t* name, string16_t::size_type length) {
  if (length == 0) return;
  if (!path.empty()) {
    const wchar_t last = path[path.size() - 1];
    if (last != L'\\' && last != L'/') path.push_back(L'\\');
  }
  path.append(name, length);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

bool IsAbsolutePath(const wchar_t* path) noexcept {
  if (path == nullptr) return false;
  // The && chain stops at the terminator, so short strings are not overread: "c:" reads its
  // terminator as path[2] and gives false.
  if (IsDriveLetter(path[0]) && path[1] == L':') return IsSeparator(path[2]);
  // Two separators, then a server name: two separators alone name nothing.
  return IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != L'\0' && !IsSeparator(path[2]);
}

void PathAppend(string16_t& path, const wchar_t* name) {
  if (name) Append(path, name, static_cast<string16_t::size_type>(std::wcslen(name)));
}

void PathAppend(string16_t& path, const string16_t& name) { Append(path, name.c_str(), name.size()); }

}  // namespace filesystem
}  // namespace ruk
