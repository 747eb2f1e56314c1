/*
 * Empties a folder depth first, recursing into subfolders, then removes the folder itself; Win32
 * failures are passed over.
 */
#include "testbed/support/folder_tree.h"

#include <windows.h>

#include "common/owner.h"

namespace qvr::testbed {

void RemoveFolderTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  {
    // The inner block closes the search before RemoveDirectoryW runs, since an open search handle
    // can keep the folder in place.
    qvr::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find) {
      do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = folder + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveFolderTree(path);
        } else {
          ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileW(path.c_str());
        }
      } while (::FindNextFileW(find.get(), &data));
    }
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace qvr::testbed
