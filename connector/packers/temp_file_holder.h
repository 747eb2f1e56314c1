// TempFileHolder: the owner of a temporary file's path. When it ends still
// holding a path, it deletes the file through the framework (the path in a
// string object, flag 1) and, when the file is still there (the framework
// could not be asked, or its deletion failed), with DeleteFileW; nothing it
// meets escapes. Release leaves the file in place for a new owner.
//
// The path is held in a std::wstring: taking it either succeeds or throws
// std::bad_alloc, so a holder never ends up holding an empty path for a file
// that exists.
//
// Declare a holder before the owners of the objects that keep its file
// open, so they close the file before the holder deletes it.
//
// Threads: one thread at a time per holder.
#pragma once

#include <string>

#include "common/records/rec_string.h"

class TempFileHolder {
 public:
  TempFileHolder() = default;
  explicit TempFileHolder(const cRecString& path) : m_path(path.c_str()) {}
  ~TempFileHolder();
  TempFileHolder(const TempFileHolder&) = delete;
  TempFileHolder& operator=(const TempFileHolder&) = delete;

  void Assign(const cRecString& path) { m_path = path.c_str(); }
  cRecString Path() const { return cRecString(m_path.c_str()); }
  // The file is the caller's from now on: the holder no longer deletes it.
  void Release() { m_path.clear(); }

 private:
  std::wstring m_path;
};
