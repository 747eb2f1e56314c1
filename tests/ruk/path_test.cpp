/*
 * Checks the path helpers against tables of literal inputs: finding the file name, joining two
 * parts and telling absolute paths from relative ones. Each test walks its table and prints the
 * failing path. The two filesystem helpers are run through both their raw pointer and their
 * string16_t forms, which must agree.
 */
#include "ruk/path.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace ruk {
namespace {

struct FileNameCase {
  const wchar_t* path;
  // Characters from the start of path to the name; for "dir\" it is 4, the end of the string,
  // since the name is empty.
  std::size_t offset;
};

const FileNameCase kFileNames[] = {
    {L"c:\\dir\\file.dll", 7}, {L"dir/file", 4}, {L"a\\b/c", 4}, {L"file", 0}, {L"", 0}, {L"dir\\", 4},
};

TEST(FindFileNamePart, PointsAfterTheLastSeparator) {
  for (const FileNameCase& c : kFileNames) {
    const wchar_t* end = c.path + std::wcslen(c.path);
    EXPECT_EQ(c.path + c.offset, FindFileNamePart(c.path, end)) << c.path;
  }
}

struct AppendCase {
  const wchar_t* path;
  const wchar_t* name;
  const wchar_t* result;
};

const AppendCase kAppends[] = {
    {L"c:\\product", L"service", L"c:\\product\\service"},
    {L"c:\\product\\", L"service", L"c:\\product\\service"},
    {L"c:/product/", L"service", L"c:/product/service"},
    {L"", L"service", L"service"},
    {L"c:\\product", L"", L"c:\\product"},
};

TEST(PathAppend, InsertsASeparatorOnlyWhenNeeded) {
  for (const AppendCase& c : kAppends) {
    string16_t path(c.path);
    filesystem::PathAppend(path, c.name);
    // Both sides become std::wstring so that the text is compared and not the pointers.
    EXPECT_EQ(std::wstring(c.result), std::wstring(path.c_str())) << c.path << " + " << c.name;
    string16_t other(c.path);
    filesystem::PathAppend(other, string16_t(c.name));
    EXPECT_EQ(std::wstring(c.result), std::wstring(other.c_str()));
  }
}

struct AbsoluteCase {
  const wchar_t* path;
  bool absolute;
};

// A drive needs a separator after its colon, so "c:product" is relative, and exactly two leading
// separators need a name after them.
const AbsoluteCase kAbsolutes[] = {
    {L"c:\\product", true},
    {L"C:/product", true},
    {L"z:\\", true},
    {L"\\\\server\\share", true},
    {L"//server/share", true},
    {L"\\\\?\\c:\\product", true},
    {L"", false},
    {L"\\", false},
    {L"/", false},
    {L"\\product", false},
    {L"\\\\", false},
    {L"\\\\\\server", false},
    {L"c:", false},
    {L"c:product", false},
    {L"product", false},
    {L".\\product", false},
    {L"..\\product", false},
    {L"1:\\product", false},
};

TEST(IsAbsolutePath, OnlyADriveWithASeparatorOrAUncPathIsAbsolute) {
  for (const AbsoluteCase& c : kAbsolutes) {
    EXPECT_EQ(c.absolute, filesystem::IsAbsolutePath(c.path)) << c.path;
    EXPECT_EQ(c.absolute, filesystem::IsAbsolutePath(string16_t(c.path))) << c.path;
  }
  // The cast selects the raw pointer overload; a null path counts as not absolute.
  EXPECT_FALSE(filesystem::IsAbsolutePath(static_cast<const wchar_t*>(nullptr)));
}

}  // namespace
}  // namespace ruk
