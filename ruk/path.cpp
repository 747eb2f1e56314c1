#include "ruk/path.h"

#include <cwchar>

const wchar_t* FindFileNamePart(const wchar_t* begin, const wchar_t* end) noexcept {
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

}  // namespace

void PathAppend(string16_t& path, const wchar_t* name) {
  if (name) Append(path, name, static_cast<string16_t::size_type>(std::wcslen(name)));
}

void PathAppend(string16_t& path, const string16_t& name) { Append(path, name.c_str(), name.size()); }

}  // namespace filesystem
}  // namespace ruk
