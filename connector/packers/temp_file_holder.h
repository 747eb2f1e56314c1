// TempFileHolder: the owner of a temporary file's path. When it ends still
// holding a path, it deletes the file through the framework (the path in a
// string object, flag 1), swallowing whatever the deletion throws; Release
// hands the path over and leaves the file in place.
//
// Declare a holder before the owners of the objects that keep its file
// open, so they close the file before the holder deletes it.
//
// Threads: one thread at a time per holder.
#pragma once

#include "common/records/rec_string.h"

class TempFileHolder {
 public:
  TempFileHolder() = default;
  explicit TempFileHolder(const cRecString& path) : m_path(path) {}
  ~TempFileHolder();
  TempFileHolder(const TempFileHolder&) = delete;
  TempFileHolder& operator=(const TempFileHolder&) = delete;

  void Assign(const cRecString& path) { m_path = path; }
  cRecString Path() const { return m_path; }
  // The path, which the holder no longer deletes.
  cRecString Release();

 private:
  cRecString m_path;
};
