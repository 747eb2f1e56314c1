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
// A file that a framework IO still holds open cannot be deleted: an IO
// whose close failed, or answered success without closing, keeps it until
// the service it was opened under is given back, which closes the IO with
// it. So a deletion that leaves the file keeps its path, and the link tries
// each kept path again once it has given a connection's services back
// (DeleteTempFilesLeftOpen).
//
// Threads: one thread at a time per holder; the deletions from any thread.
// The kept paths are process-wide: added by the deletions below, taken out
// only by DeleteTempFilesLeftOpen, under a small lock held across no call.
#pragma once

#include <cstdint>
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

// Deletes the connector's temporary file: through the framework (the path in
// a string object, `frameworkFlags`) and, when the file is still there, with
// DeleteFileW; a file still there after both is kept for
// DeleteTempFilesLeftOpen. Nothing it meets escapes.
void DeleteTempFile(const std::wstring& path, uint32_t frameworkFlags);
// The same without the framework, for a file whose framework is gone.
void DeleteTempFileWithoutFramework(const std::wstring& path);
// Deletes each kept file it can now; the others stay kept.
void DeleteTempFilesLeftOpen();
