/*
 * Checks how trace lines, file names, version data and the trace folder are produced, by comparing
 * results with fixed expected values. The formatting tests pass in their own times, ids and
 * versions, so neither the clock nor the running process affects them. Tests that need registry
 * values set them through ScopedMachineKeys, and the folder tests create real directories and let
 * FindTraceFolder choose among them. The table-driven folder test reuses one base folder for its
 * rows, so it has to empty and recreate that folder after each row.
 */
#include "connector/tracer/trace_files.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "common/fixed_roots.h"
#include "common/owner.h"
#include "tests/connector/tracer/trace_test_support.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::ScopedMachineKeys;
using trace_files::BuildTraceFileName;
using trace_files::FindTraceFolder;
using trace_files::FormatTraceLine;
using trace_files::ProductVersionInfo;
using trace_files::ReadProductVersionInfo;
using trace_files::TraceLevelName;

struct LevelCase {
  unsigned level;
  const char* name;
};
// Levels below 1000 are rounded down to their hundred, so 350 gives the name of 300, and 99 still
// belongs to 0. From 1000 on the name is the decimal number itself. The pairs 0/99 and 900/999 pin
// both ends of a range.
const LevelCase kLevels[] = {
    {0, "ALW"},   {99, "ALW"},  {100, "FTL"}, {200, "DNG"}, {300, "ERR"}, {350, "ERR"},   {400, "IMP"},   {500, "NTF"},
    {600, "NOI"}, {700, "SPM"}, {800, "ANN"}, {900, "FFR"}, {999, "FFR"}, {1000, "1000"}, {1234, "1234"},
};

TEST(TraceLevelName, NamesEachHundredAndPrintsOthersAsNumbers) {
  for (const auto& c : kLevels) EXPECT_EQ(c.name, TraceLevelName(c.level)) << c.level;
}

// The year can be fixed because no expected line or file name shows it.
SYSTEMTIME Time(WORD month, WORD day, WORD hour, WORD minute, WORD second = 0, WORD ms = 0) {
  SYSTEMTIME t = {};
  t.wYear = 2026;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  t.wMilliseconds = ms;
  return t;
}

// The thread id is lowercase hex padded to at least three digits, so 0x1a becomes 01a, while the
// property number stays decimal. The returned length includes CR LF but not the terminating null.
TEST(FormatTraceLine, PrefixesTimeThreadPropertyAndLevelName) {
  char line[trace_files::kLineBufferSize];
  size_t length = FormatTraceLine(line, Time(12, 20, 6, 47, 5, 9), 0x1a, 7, 350, "CON\thello");
  EXPECT_STREQ("06:47:05.009\t01a\t7\tERR\tCON\thello\r\n", line);
  EXPECT_EQ(strlen(line), length);
}

// The prefix takes 26 characters, so 995 of the 2000 x's fit before CR LF at 1021 and 1022 and the
// null at 1023. The text is cut rather than the line ending, which keeps an overlong message from
// running into the next line of the log.
TEST(FormatTraceLine, CutsALongLineToTheBufferEndingInCrLf) {
  std::string text(2000, 'x');
  char line[trace_files::kLineBufferSize + 16];
  // 0x7f occurs nowhere in the expected output, so finding it at index 1024 shows that this byte
  // was left alone.
  memset(line, 0x7f, sizeof(line));
  size_t length = FormatTraceLine(line, Time(1, 1, 0, 0), 0x1234, -5, 1000, text.c_str());
  EXPECT_EQ(1023u, length);
  EXPECT_EQ('\r', line[1021]);
  EXPECT_EQ('\n', line[1022]);
  EXPECT_EQ(0, line[1023]);
  EXPECT_EQ(0x7f, line[1024]) << "wrote past the line buffer";
  // 29 characters cover the whole prefix plus three x's. The thread id 0x1234 shows that three
  // digits is a minimum width, not a limit.
  EXPECT_EQ(0, strncmp("00:00:00.000\t1234\t-5\t1000\txxx", line, 29));
}

struct NameCase {
  const wchar_t* folder;
  ProductVersionInfo version;
  bool shortName;
  const wchar_t* expected;
};

TEST(BuildTraceFileName, FollowsTheNamePatterns) {
  ProductVersionInfo none;
  ProductVersionInfo hotfix;
  hotfix.version[0] = 11;
  hotfix.version[1] = 0;
  hotfix.version[2] = 5;
  hotfix.version[3] = 7;
  hotfix.hotfix = L'b';
  const NameCase cases[] = {
      {L"C:\\logs", none, false, L"C:\\logs\\TRV.10.2.1.23_12.20_06.47_123.QVRCon.dll.log"},
      {L"C:\\logs\\", none, false, L"C:\\logs\\TRV.10.2.1.23_12.20_06.47_123.QVRCon.dll.log"},
      {L"C:\\logs", none, true, L"C:\\logs\\TRV.10.2.1.23_123.QVRCon.dll.log"},
      {L"C:\\logs", hotfix, false, L"C:\\logs\\TRV.11.0.5.7b_12.20_06.47_123.QVRCon.dll.log"},
  };
  for (const auto& c : cases) {
    wchar_t name[MAX_PATH];
    BuildTraceFileName(name, MAX_PATH, c.folder, c.version, c.shortName, Time(12, 20, 6, 47), 123, L"QVRCon.dll",
                       L"log");
    EXPECT_STREQ(c.expected, name) << c.folder << " short " << c.shortName;
  }
}

// The size passed is 16, so 15 characters and the null fit: 8 for the folder with its backslash, 4
// for "TRV." and 3 for "10.". The array has four spare elements, so name[16] reveals a write past
// the stated size.
TEST(BuildTraceFileName, TruncatesAtTheBufferEnd) {
  wchar_t name[20];
  wmemset(name, L'#', 20);
  BuildTraceFileName(name, 16, L"C:\\logs", ProductVersionInfo(), false, Time(12, 20, 6, 47), 123, L"QVRCon.dll",
                     L"log.enc1");
  EXPECT_STREQ(L"C:\\logs\\TRV.10.", name);
  EXPECT_EQ(L'#', name[16]);
}

// The position in the list does not matter: "c;a" gives c although a comes last. The semicolon
// sorts below the letters, so it cannot win.
TEST(HotfixLetter, IsTheHighestCharacter) {
  EXPECT_EQ(L'b', trace_files::HotfixLetter(L"a;b"));
  EXPECT_EQ(L'c', trace_files::HotfixLetter(L"c;a"));
  EXPECT_EQ(0, trace_files::HotfixLetter(L""));
  EXPECT_EQ(0, trace_files::HotfixLetter(nullptr));
}

TEST(ReadProductVersionInfo, DefaultsWithoutKeys) {
  ProductVersionInfo info = ReadProductVersionInfo();
  EXPECT_EQ(10, info.version[0]);
  EXPECT_EQ(2, info.version[1]);
  EXPECT_EQ(1, info.version[2]);
  EXPECT_EQ(23, info.version[3]);
  EXPECT_EQ(0, info.hotfix);
}

// The version is stored as a narrow string under the environment key and the hotfix as a wide
// string under the data key. Setting ProductVersion also makes the environment key exist, which
// the hotfix lookup depends on.
TEST(ReadProductVersionInfo, ReadsVersionAndHotfix) {
  ScopedMachineKeys keys;
  keys.SetNarrowString(ScopedMachineKeys::kEnvironment, "ProductVersion", "11.3.0.2");
  keys.SetString(ScopedMachineKeys::kData, L"ProductHotfix", L"a;b");
  ProductVersionInfo info = ReadProductVersionInfo();
  EXPECT_EQ(11, info.version[0]);
  EXPECT_EQ(3, info.version[1]);
  EXPECT_EQ(0, info.version[2]);
  EXPECT_EQ(2, info.version[3]);
  EXPECT_EQ(L'b', info.hotfix);
}

TEST(ReadProductVersionInfo, KeepsDefaultsForTextThatDoesNotParse) {
  ScopedMachineKeys keys;
  keys.SetNarrowString(ScopedMachineKeys::kEnvironment, "ProductVersion", "new");
  ProductVersionInfo info = ReadProductVersionInfo();
  EXPECT_EQ(10, info.version[0]);
  EXPECT_EQ(23, info.version[3]);
}

// Only the data key gets a value here, so the letter c must be ignored and the hotfix stays 0.
TEST(ReadProductVersionInfo, ReadsNoHotfixWithoutTheEnvironmentKey) {
  ScopedMachineKeys keys;
  keys.SetString(ScopedMachineKeys::kData, L"ProductHotfix", L"c");
  EXPECT_EQ(0, ReadProductVersionInfo().hotfix);
}

// The trace folder search over its candidates. Each case says which folders
// exist and which registry values are set, and which folder comes out.
enum Where { kNone, kTraceRoot, kDataRoot, kAppData, kTemp, kCTemp };

struct FolderCase {
  const char* what;
  bool traceRoot;      // "TraceRoot" set to <test>\trace
  bool traceRootFile;  // ... and <test>\trace is a file instead of a folder
  bool dataRoot;       // "DataRoot" set to <test>\data
  bool mkTrace, mkData, mkAppData, mkTemp, mkDriveC;
  Where expected;
};

// A row sets registry values and creates folders independently, so a value can name a folder that
// does not exist. In the third row TraceRoot is set but missing, and the result is the application
// data folder even though DataRoot is set and present: DataRoot counts only when TraceRoot is
// unset.
const FolderCase kFolderCases[] = {
    {"TraceRoot first", true, false, true, true, true, true, true, true, kTraceRoot},
    {"DataRoot without TraceRoot", false, false, true, false, true, true, true, true, kDataRoot},
    {"a missing TraceRoot skips DataRoot", true, false, true, false, true, true, true, true, kAppData},
    {"a TraceRoot naming a file is skipped", true, true, false, false, false, true, true, true, kAppData},
    {"a missing DataRoot", false, false, true, false, false, true, true, true, kAppData},
    {"the temporary folder", false, false, false, false, false, false, true, true, kTemp},
    {"C:\\Temp, created", false, false, false, false, false, false, false, true, kCTemp},
    {"nothing writable", false, false, false, false, false, false, false, false, kNone},
};

// Any trailing backslash is removed first so that the subfolder is joined with exactly one
// separator.
std::wstring AppDataFolder() {
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path));
  std::wstring folder = path;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return qvr::FixedFolder(folder + L"\\Ostrovan Lab");
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, path);
  // GetTempPathW returns a path ending in a backslash and a length without the null, so length - 1
  // drops just the backslash.
  return qvr::FixedFolder(std::wstring(path, length - 1));
}

// Creates a folder and its parents.
void MakeFolders(const std::wstring& path) {
  // The search starts at index 3 to step over the drive root. For C:\a\b the loop creates C:\a,
  // and the call after it creates the full path. Results are ignored because a folder that already
  // exists also makes the call fail.
  for (size_t i = path.find(L'\\', 3); i != std::wstring::npos; i = path.find(L'\\', i + 1))
    CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  CreateDirectoryW(path.c_str(), nullptr);
}

bool FolderExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, including the directory bit, so it must be ruled out
  // before that bit is tested.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Subfolders, "." and ".." are not counted. A missing folder gives 0, which lets the caller check
// candidates that a row did not create.
size_t FileCount(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const qvr::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return 0;
  size_t count = 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileW(find.get(), &data));
  return count;
}

TEST(FindTraceFolder, TakesTheFirstWritableCandidateInOrder) {
  const std::wstring base = qvr::test::Current().folder;
  const std::wstring trace = base + L"\\trace", data = base + L"\\data";
  for (const auto& c : kFolderCases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that each row gets its own object; rows that leave a root unset
    // depend on values from earlier rows being gone.
    ScopedMachineKeys keys;
    if (c.traceRoot) keys.SetString(ScopedMachineKeys::kEnvironment, L"TraceRoot", trace.c_str());
    if (c.dataRoot) keys.SetString(ScopedMachineKeys::kEnvironment, L"DataRoot", data.c_str());
    if (c.mkTrace) MakeFolders(trace);
    if (c.traceRootFile) {
      // The inner block limits the handle's lifetime: it is opened with no sharing, and the search
      // should meet a plain file rather than one held open.
      const qvr::UniqueFileHandle file(CreateFileW(trace.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
      ASSERT_TRUE(file);
    }
    if (c.mkData) MakeFolders(data);
    if (c.mkAppData) MakeFolders(AppDataFolder());
    if (c.mkTemp) MakeFolders(TempFolder());
    if (c.mkDriveC) MakeFolders(base + L"\\C");

    wchar_t folder[MAX_PATH];
    bool writable = FindTraceFolder(folder, MAX_PATH);
    // Indexed by Where, so the order must match the enum. Entry 0 repeats C:\Temp because a failed
    // search still leaves that path in the buffer while returning false.
    const std::wstring expected[] = {qvr::FixedFolder(L"C:\\Temp"), trace, data, AppDataFolder(), TempFolder(),
                                     qvr::FixedFolder(L"C:\\Temp")};
    EXPECT_EQ(c.expected != kNone, writable);
    EXPECT_EQ(expected[c.expected], folder);
    // The setup creates at most the parent of C:\Temp, so the folder's existence here shows that
    // the search made it.
    if (c.expected == kCTemp) {
      EXPECT_TRUE(FolderExists(folder));
    }
    // The probe files are gone again.
    for (const auto& f : {trace, data, AppDataFolder(), TempFolder(), expected[kCTemp]})
      EXPECT_EQ(0u, FileCount(f)) << f;

    // Matters for the row where trace is a file; on a folder the call fails and changes nothing.
    DeleteFileW(trace.c_str());
    qvr::test::RemoveFolderTree(base);
    CreateDirectoryW(base.c_str(), nullptr);
  }
}

// With a size of 0 there is no room even for a null, so the buffer must stay untouched.
TEST(FindTraceFolder, FailsWithoutBuffer) {
  wchar_t folder[1] = {L'#'};
  EXPECT_FALSE(FindTraceFolder(folder, 0));
  EXPECT_EQ(L'#', folder[0]);
}

// SHGetFolderPathW needs room for MAX_PATH characters. One less rules that candidate out, so the
// temporary folder wins although both exist.
TEST(FindTraceFolder, SkipsTheApplicationDataFolderForAShortBuffer) {
  MakeFolders(AppDataFolder());
  MakeFolders(TempFolder());
  std::wstring temp = TempFolder();
  std::wstring folder(MAX_PATH - 1, L'\0');
  ASSERT_TRUE(FindTraceFolder(&folder[0], MAX_PATH - 1));
  // c_str() ends the comparison at the first null; the string object itself keeps its full length
  // of MAX_PATH - 1.
  EXPECT_EQ(temp, folder.c_str());
  qvr::test::RemoveFolderTree(qvr::test::Current().folder + L"\\C");
}

}  // namespace
