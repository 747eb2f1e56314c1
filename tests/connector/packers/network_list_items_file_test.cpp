// The item file objects as the agent uses them: name and size, chunked reads
// to the end and past it, each framework failure as its code or agent error,
// the file deleted on the last release (by its full path, after the IO is
// closed) or left in place, the interface query and reference counts.
#include "connector/packers/network_list_items_file.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/framework_objects.h"
#include "common/owner.h"
#include "connector/framework/velda_imports.h"
#include "connector/packers/temp_file_holder.h"
#include "sdk/velda/packaging.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/test_env.h"
#include "tests/support/vtable_slot.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using qvr::test::CallSlot;
using qvr::test::Catch;
using qvr::test::CountOf;
using qvr::test::Ref;

// The result forced failures answer with. Its top bit is set, so it cannot be mistaken for
// velda::kOk.
constexpr velda::result_t kForced = static_cast<velda::result_t>(0x8000BEEF);
// Preloaded into an out pointer to tell "left alone" from "set to null". It is compared but not
// dereferenced.
ZQPAR::Params* const kSentinel = reinterpret_cast<ZQPAR::Params*>(0x5EAF00D);
// The byte at each offset is that offset's digit, so the expected chunk can be read off the
// position: four bytes from 4 are "4567".
const char kTen[] = "0123456789";

// Binds a testbed framework for one test and removes the files the test wrote. The tests create a
// file object with new, hand it an open IO, and end it with Release, which also closes that IO.
class ItemsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // framework_ is a member, so it is constructed before SetUp runs and g_root can be asked for
    // the imports here. Without the import table the file objects would have no framework
    // functions to call.
    ASSERT_EQ(velda::kOk, g_root->ResolveImportTable(nullptr, g_veldaImportTable, 2));
    folder_ = qvr::test::Current().folder;
  }
  void TearDown() override {
    // The imports are dropped while the framework is still bound: framework_ is destroyed after
    // TearDown returns.
    ForgetVeldaImports();
    // The result is ignored because some tests expect their file to be gone already, and a loop
    // that writes one name repeatedly lists its path more than once.
    for (const std::wstring& path : files_) ::DeleteFileW(path.c_str());
  }
  // Records the path before writing, so a file that was only partly written is still removed by
  // TearDown. Writing a name again replaces its content, which the table-driven tests rely on.
  std::wstring File(const std::wstring& name, const std::string& bytes) {
    files_.push_back(folder_ + L"\\" + name);
    EXPECT_TRUE(qvr::test::WriteWholeFile(files_.back(), bytes));
    return files_.back();
  }
  // A file IO opened for reading, as the list code opens one.
  static velda::IObject* OpenForReading(const std::wstring& path) {
    AutoStringObject name(path.c_str());
    AutoObject io;
    EXPECT_EQ(velda::kOk, io.CreateIO(g_root, name.get(), 1, 1, velda::kPluginFileIo));
    // Detach gives the reference to the caller; otherwise AutoObject would close the IO on return.
    // The caller passes it to a file object or an AutoObject, which closes it later.
    return io.Detach();
  }
  static std::wstring Text(ZQPAR::Params* params, const wchar_t* name) {
    Ref<ZQPAR::Value> value;
    if (!params->GetValueNoThrow(name, value.out()) || value->GetType() != ZQPAR::STRING_T) return L"<none>";
    return static_cast<ZQPAR::StringValue*>(value.get())->GetValue();
  }
  // Gives -1 for a missing value or one of another type; no size expected here is negative.
  static long long Number(ZQPAR::Params* params, const wchar_t* name) {
    Ref<ZQPAR::Value> value;
    if (!params->GetValueNoThrow(name, value.out()) || value->GetType() != ZQPAR::LONG_T) return -1;
    return static_cast<ZQPAR::LongValue*>(value.get())->GetValue();
  }

  // Must stay declared before control_, whose initialiser calls it: members are initialised in
  // declaration order.
  qvr::test::BoundFramework framework_;
  velda::testbed::Control* control_ = &framework_.control();
  std::wstring folder_;
  std::vector<std::wstring> files_;
};

// --- chunks ---

struct ChunkCase {
  const char* content;
  uint64_t position;
  uint32_t bufferSize;
  // 0 means more bytes follow and 1 means the end of the file was reached, also when some bytes
  // came with it.
  int code;
  const char* placed;
};
// The end is judged by position plus bytes read, not by a short read. At 8 with room for 4, only
// 10 - 8 = 2 bytes remain, giving "89" and 1. At 9 with room for 1 the buffer is filled
// completely, yet 9 + 1 = 10 is the end, so the code is 1 too. Positions at or past the end, and
// an empty file, give 1 with no bytes.
const ChunkCase kChunkCases[] = {
    {kTen, 0, 4, 0, "0123"}, {kTen, 4, 4, 0, "4567"},      {kTen, 8, 4, 1, "89"}, {kTen, 10, 4, 1, ""},
    {kTen, 11, 4, 1, ""},    {kTen, 3, 100, 1, "3456789"}, {kTen, 9, 1, 1, "9"},  {"", 0, 4, 1, ""},
};

TEST_F(ItemsFileTest, ChunksFollowThePositionAndTheEnd) {
  for (const ChunkCase& c : kChunkCases) {
    auto* file = new CFromIONetworkListItemsFile(OpenForReading(File(L"chunks.bin", c.content)), false);
    char buffer[128];
    // The fill character does not occur in the contents, so a byte written past the reported count
    // shows up in the check of buffer[placed].
    std::memset(buffer, '#', sizeof buffer);
    // No case places 99 bytes, so a count that was not written is noticed.
    uint32_t placed = 99;
    // Through slot 4, as the agent calls it.
    int code = CallSlot<int, uint64_t, void*, uint32_t, uint32_t*>(file, 4, c.position, buffer, c.bufferSize, &placed);
    EXPECT_EQ(c.code, code) << c.content << " at " << c.position;
    EXPECT_EQ(std::string(c.placed), std::string(buffer, placed)) << c.content << " at " << c.position;
    EXPECT_EQ('#', buffer[placed]) << "nothing beyond the bytes placed";
    file->Release();
  }
}

TEST_F(ItemsFileTest, TheAgentReadsAFileToItsEndInChunks) {
  std::string content(100000, '\0');
  // The pattern repeats every 253 bytes, which does not divide the 40000-byte chunk (26 left
  // over). A chunk delivered twice or out of order therefore changes the content instead of
  // matching by chance.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  auto* file = new CFromIONetworkListItemsFile(OpenForReading(File(L"whole.bin", content)), false);
  std::string received;
  std::vector<int> codes;
  char buffer[40000];
  // Stops at the first code other than 0, be it the end or a failure; the recorded codes show
  // which. The bytes received so far are the next position, so 100000 bytes arrive as 40000, 40000
  // and 20000 with codes 0, 0 and 1.
  for (int code = 0; code == 0;) {
    uint32_t placed = 0;
    code = file->GetFileChunk(received.size(), buffer, sizeof buffer, &placed);
    codes.push_back(code);
    received.append(buffer, placed);
  }
  EXPECT_EQ((std::vector<int>{0, 0, 1}), codes);
  EXPECT_EQ(content, received);
  EXPECT_EQ(1u, control_->CallCount("io.2")) << "the size is asked once";
  file->Release();
}

// Guards against positions or sizes being narrowed to 32 bits. The file is 0x10000000A bytes long;
// narrowed, that would be 10, and the position 0x100000006 would become 6.
TEST_F(ItemsFileTest, AFileOverFourGibibytesIsReadToItsEnd) {
  std::wstring path = File(L"large.bin", "");
  {
    // Opened with no sharing, so the enclosing block has to end and close the handle before
    // OpenForReading can open the same path.
    const qvr::UniqueFileHandle handle(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(handle);
    // Making the file sparse only saves disk space. Its result is not checked, since the length
    // and the bytes read back are the same without it.
    DWORD ignored = 0;
    ::DeviceIoControl(handle.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    // Four bytes written from here end the file at 0x10000000A. The skipped range reads back as
    // zeros.
    at.QuadPart = 0x100000006ll;
    ASSERT_TRUE(::SetFilePointerEx(handle.get(), at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(handle.get(), "TAIL", 4, &written, nullptr));
  }
  auto* file = new CFromIONetworkListItemsFile(OpenForReading(path), false, L"large.bin");
  char buffer[64] = {};
  uint32_t placed = 0;
  // Ten bytes remain from 4 GiB on, so eight fill the buffer and more follow. The next read finds
  // the last four and reports the end; a read exactly at the end gives 1 with no bytes.
  EXPECT_EQ(0, file->GetFileChunk(0x100000000ull, buffer, 8, &placed));
  EXPECT_EQ(8u, placed);
  EXPECT_EQ(1, file->GetFileChunk(0x100000006ull, buffer, sizeof buffer, &placed));
  EXPECT_EQ("TAIL", std::string(buffer, placed));
  EXPECT_EQ(1, file->GetFileChunk(0x10000000Aull, buffer, sizeof buffer, &placed));
  EXPECT_EQ(0u, placed);
  Ref<ZQPAR::Params> info;
  file->GetFileInfo(info.out());
  EXPECT_EQ(0x10000000All, Number(info.get(), L"ZQCONN_NLST_FIZE"));
  file->Release();
}

// An IO that reports more bytes than it was asked for: the agent is given
// no more than it asked, and the end where the file ends.
struct OverReportCase {
  uint64_t position;
  uint32_t bufferSize;
  int code;
  const char* placed;
};
// In the second case two bytes are left after position 8, fewer than the four asked for. The count
// must be held to the end of the file as well as to the buffer size, or the agent would take stray
// bytes for content.
const OverReportCase kOverReports[] = {{0, 4, 0, "0123"}, {8, 4, 1, "89"}};

TEST_F(ItemsFileTest, AReadReportingMoreThanAskedIsCutToWhatWasAsked) {
  for (const OverReportCase& c : kOverReports) {
    auto* file = new CFromIONetworkListItemsFile(OpenForReading(File(L"over.bin", kTen)), false);
    // Set after the file is opened, so the false count concerns the chunk read alone.
    control_->MisreportCount("io.0", 5);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t placed = 99;
    EXPECT_EQ(c.code, file->GetFileChunk(c.position, buffer, c.bufferSize, &placed)) << c.position;
    // The minimum keeps this check inside the buffer when the count under test comes back too
    // large.
    EXPECT_EQ(std::string(c.placed), std::string(buffer, std::min<uint32_t>(placed, sizeof buffer))) << c.position;
    control_->ClearFaults();
    file->Release();
  }
}

// One way for a chunk to fail: a framework operation forced to fail, or an argument passed as
// null. The tables' cases all expect code 3.
struct ChunkFailure {
  const char* what;
  const char* failingOp;  // null: none
  bool nullBuffer;
  bool nullCount;
};
const ChunkFailure kChunkFailures[] = {
    {"the size cannot be read", "io.2", false, false},
    {"the read fails", "io.0", false, false},
    {"no buffer", nullptr, true, false},
    {"no count", nullptr, false, true},
};

TEST_F(ItemsFileTest, AFailedChunkGivesCodeThreeAndNoBytes) {
  for (const ChunkFailure& c : kChunkFailures) {
    auto* file = new CFromIONetworkListItemsFile(OpenForReading(File(L"failing.bin", kTen)), false);
    // Forced only now, because opening the file above has to succeed.
    if (c.failingOp) control_->Fail(c.failingOp, kForced);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t placed = 99;
    EXPECT_EQ(3, file->GetFileChunk(0, c.nullBuffer ? nullptr : buffer, sizeof buffer, c.nullCount ? nullptr : &placed))
        << c.what;
    // With a null count pointer nothing can be reported and placed keeps its 99. Otherwise the
    // count is zeroed even on failure, so an agent that appends before looking at the code adds
    // nothing.
    EXPECT_EQ(c.nullCount ? 99u : 0u, placed) << c.what;
    EXPECT_EQ('#', buffer[0]) << c.what;
    // Cleared before the release, so closing the IO is not affected by the forced failure.
    control_->ClearFaults();
    file->Release();
  }
  // A file object may be built without an IO. Reading from it is a failure, not an empty file,
  // which would have given 1.
  auto* none = new CFromIONetworkListItemsFile(nullptr, false);
  char buffer[8];
  uint32_t placed = 99;
  EXPECT_EQ(3, none->GetFileChunk(0, buffer, sizeof buffer, &placed)) << "no IO";
  EXPECT_EQ(0u, placed);
  none->Release();
}

// Code 0 with no bytes would make the agent ask for the same position again without end, as its
// next position is the number of bytes received. A read that brings nothing before the known end
// must therefore give 3.
TEST_F(ItemsFileTest, NothingReadBeforeTheEndIsAFailureNotARetry) {
  velda::IObject* scratch = nullptr;
  ASSERT_EQ(velda::kOk, velda::System(g_root)->ObjectCreate(&scratch, velda::kIidIo, velda::kPluginScratchIo, 0));
  // A second pointer to the same IO, not a second reference. The file object owns it from its
  // construction on, so this pointer is usable until file->Release().
  auto* io = static_cast<velda::IIo*>(scratch);
  ASSERT_EQ(velda::kOk, io->IoSeekWrite(nullptr, 0, kTen, 10));
  auto* file = new CFromIONetworkListItemsFile(scratch, false, L"scratch");
  char buffer[4];
  uint32_t placed = 0;
  // This first chunk also makes the file object learn the size, 10. After the cut to 2, position 4
  // is still before that remembered end, but the IO has nothing there.
  EXPECT_EQ(0, file->GetFileChunk(0, buffer, sizeof buffer, &placed));
  ASSERT_EQ(velda::kOk, io->IoSetSize(2));  // shorter than the size the file object knows
  EXPECT_EQ(3, file->GetFileChunk(4, buffer, sizeof buffer, &placed));
  EXPECT_EQ(0u, placed);
  file->Release();
  EXPECT_TRUE(control_->LiveObjects().empty()) << "the owned IO is closed";
}

// --- file information ---

TEST_F(ItemsFileTest, FileInfoGivesTheNameAndSize) {
  std::wstring path = File(L"report.txt", kTen);
  auto* named = new CFromIONetworkListItemsFile(OpenForReading(path), false, L"qvr.zip");
  Ref<ZQPAR::Params> info;
  // Called through the vtable slot, so a change in the order of the virtual methods fails here
  // rather than in the agent.
  CallSlot<void, ZQPAR::Params**>(named, 3, info.out());
  ASSERT_TRUE(info);
  EXPECT_EQ(L"qvr.zip", Text(info.get(), L"ZQCONN_NLST_FNAME"));
  EXPECT_EQ(10, Number(info.get(), L"ZQCONN_NLST_FIZE"));
  named->Release();

  auto* unnamed = new CFromIONetworkListItemsFile(OpenForReading(path), false);
  unnamed->GetFileInfo(info.out());
  EXPECT_EQ(path, Text(info.get(), L"ZQCONN_NLST_FNAME")) << "the IO's own name";
  unnamed->Release();
}

TEST_F(ItemsFileTest, FileInfoFailuresRaiseTheirAgentErrors) {
  auto* file = new CFromIONetworkListItemsFile(OpenForReading(File(L"info.bin", kTen)), false, L"qvr.zip");
  // The null out pointer is reported under its own code, with the parameter's name, before
  // anything is written.
  auto invalid = Catch([&] { file->GetFileInfo(nullptr); });
  EXPECT_EQ(1187, invalid.code);
  EXPECT_EQ("ppFileInfo", invalid.param);

  // The object was given a name, so the size is what fails here and not the lookup of the IO's
  // name.
  control_->Fail("io.2", kForced);
  ZQPAR::Params* out = kSentinel;
  EXPECT_EQ(1182, Catch([&] { file->GetFileInfo(&out); }).code) << "a size the IO cannot tell";
  // With an IO present, a failure leaves the caller's pointer as it was. Without an IO, checked
  // further down, the pointer is set to null before the error is raised.
  EXPECT_EQ(kSentinel, out);
  file->Release();

  auto* none = new CFromIONetworkListItemsFile(nullptr, false);
  out = kSentinel;
  EXPECT_EQ(1182, Catch([&] { none->GetFileInfo(&out); }).code);
  EXPECT_EQ(nullptr, out) << "no file: the agent is given no Params to read";
  none->Release();
}

// A storage entry as the quarantine service opens one: a stored container
// with its full name among the stored properties.
class StorageEntryTest : public ItemsFileTest {
 protected:
  // Runs twice over one path: the first pass creates the container, writes the body and perhaps
  // the name, and closes it; the second reopens it and returns it. The caller owns the returned
  // reference. Without withName the property is not stored at all, which differs from storing an
  // empty name.
  velda::IObject* OpenEntry(const std::wstring& body, bool withName) {
    std::wstring path = folder_ + L"\\entry.zqq";
    files_.push_back(path);
    velda::ISystem* root = velda::System(g_root);
    for (int pass = 0; pass < 2; ++pass) {
      velda::IObject* object = nullptr;
      EXPECT_EQ(velda::kOk, root->ObjectCreate(&object, velda::kIidPosIoSp, velda::kPluginQBStorage, 0));
      velda::ISystem* sys = velda::System(object);
      // The path, modes and hash settings must be in place before ObjectCreateDone, which
      // completes the opening. Both passes use the same hash settings, so the entry is reopened
      // under those it was written with.
      sys->PropertySetStr(nullptr, velda::kPropIoName, path.c_str(), 0, velda::kCodePageUtf16);
      sys->PropertySetDword(velda::kPropIoOpenMode, pass == 0 ? 0x77 : 1);
      sys->PropertySetDword(velda::kPropIoAccessMode, pass == 0 ? 3 : 1);
      sys->PropertySet(nullptr, velda::plHASH_KEY, "8bytekey", 8);
      sys->PropertySetDword(velda::plHASH_ALGORITHM, 1);
      EXPECT_EQ(velda::kOk, sys->ObjectCreateDone());
      auto* entry = static_cast<velda::IStorageIo*>(object);
      if (pass == 1) return object;
      entry->IoSeekWrite(nullptr, 0, "stored body", 11);
      // The size is in bytes and counts the terminating null, so the stored name reads back as a
      // terminated wide string.
      if (withName)
        entry->SetStoredProperty(nullptr, "cNP_QB_FULLNAME", body.c_str(), (body.size() + 1) * sizeof(wchar_t));
      // Closed before the second pass opens the same path.
      sys->ObjectClose();
    }
    return nullptr;
  }
};

TEST_F(StorageEntryTest, FileInfoGivesTheStoredFullNameAndTheBodySize) {
  auto* file = new CQBNetworkListItemsFile(OpenEntry(L"C:\\Users\\u\\Downloads\\tool.exe", true));
  Ref<ZQPAR::Params> info;
  file->GetFileInfo(info.out());
  ASSERT_TRUE(info);
  EXPECT_EQ(L"C:\\Users\\u\\Downloads\\tool.exe", Text(info.get(), L"ZQCONN_NLST_FNAME"));
  // The length of "stored body", not of the container file, which also holds the stored
  // properties.
  EXPECT_EQ(11, Number(info.get(), L"ZQCONN_NLST_FIZE"));
  char buffer[32];
  uint32_t placed = 0;
  EXPECT_EQ(1, file->GetFileChunk(0, buffer, sizeof buffer, &placed));
  EXPECT_EQ("stored body", std::string(buffer, placed));
  // Overwritten by each "io.8" call, so the last such call decides the result.
  bool askedByName = false;
  for (const auto& call : control_->Calls())
    if (call.op == "io.8") askedByName = call.text == "cNP_QB_FULLNAME" && call.args == std::vector<uint32_t>{260};
  EXPECT_TRUE(askedByName);
  file->Release();
}

// One way for an entry's information to fail. A null failingOp means that nothing is forced and
// the missing name is the failure itself.
struct EntryFailure {
  const char* what;
  bool withName;
  const char* failingOp;
};
const EntryFailure kEntryFailures[] = {
    {"no stored name", false, nullptr},
    {"the stored name cannot be read", true, "io.8"},
    {"the size cannot be read", true, "io.2"},
};

TEST_F(StorageEntryTest, FileInfoFailuresLeaveTheOutPointerAlone) {
  for (const EntryFailure& c : kEntryFailures) {
    auto* file = new CQBNetworkListItemsFile(OpenEntry(L"C:\\x.exe", c.withName));
    if (c.failingOp) control_->Fail(c.failingOp, kForced);
    ZQPAR::Params* out = kSentinel;
    EXPECT_EQ(1182, Catch([&] { file->GetFileInfo(&out); }).code) << c.what;
    // The same holds further down for an entry object without an IO. This differs from
    // CFromIONetworkListItemsFile, which sets the pointer to null in that case.
    EXPECT_EQ(kSentinel, out) << c.what;
    control_->ClearFaults();
    file->Release();
  }
  auto* none = new CQBNetworkListItemsFile(nullptr);
  // Both the IO and the out pointer are missing here; 1187 shows that the argument is checked
  // first.
  auto invalid = Catch([&] { none->GetFileInfo(nullptr); });
  EXPECT_EQ(1187, invalid.code);
  EXPECT_EQ("ppFileInfo", invalid.param);
  ZQPAR::Params* out = kSentinel;
  EXPECT_EQ(1182, Catch([&] { none->GetFileInfo(&out); }).code);
  EXPECT_EQ(kSentinel, out);
  none->Release();
}

// --- release ---

TEST_F(ItemsFileTest, TheLastReleaseDeletesTheFileWhenAsked) {
  std::wstring kept = File(L"kept.bin", kTen);
  auto* keeping = new CFromIONetworkListItemsFile(OpenForReading(kept), false, L"kept.bin");
  keeping->Release();
  EXPECT_TRUE(qvr::test::FileExists(kept)) << "without the flag the file stays";

  std::wstring temporary = File(L"package.tmp", kTen);
  // The name shown to the agent and the path to delete are separate arguments. The deletion has to
  // follow the path, as "qvr.zip" is not the name on disk.
  auto* deleting = new CFromIONetworkListItemsFile(OpenForReading(temporary), true, L"qvr.zip", temporary.c_str());
  deleting->AddRef();
  EXPECT_EQ(1, deleting->Release());
  EXPECT_TRUE(qvr::test::FileExists(temporary)) << "still referenced";
  // Leaves only the calls of the last release in the log, so their order can be compared exactly.
  control_->ClearCalls();
  EXPECT_EQ(0, deleting->Release());
  EXPECT_FALSE(qvr::test::FileExists(temporary));
  std::vector<std::string> ops;
  for (const auto& call : control_->Calls()) {
    if (call.op == "sys.23" || call.op == "func.3.f207330e") ops.push_back(call.op);
    if (call.op == "func.3.f207330e") EXPECT_EQ(std::vector<uint32_t>{0}, call.args) << "deleted with flag 0";
  }
  EXPECT_EQ((std::vector<std::string>{"sys.23", "func.3.f207330e", "sys.23"}), ops)
      << "the IO closed before the file is deleted (then the name's string object)";
  EXPECT_TRUE(control_->LiveObjects().empty());
}

TEST_F(ItemsFileTest, WithoutAPathTheIosWholeNameIsDeleted) {
  // The prefix lifts the usual 260-character path limit. The folder and file names have 150
  // characters apiece, which stays within the 255 a single component may have, while the whole
  // path exceeds 300.
  std::wstring longFolder = L"\\\\?\\" + folder_ + L"\\" + std::wstring(150, L'd');
  ASSERT_TRUE(::CreateDirectoryW(longFolder.c_str(), nullptr));
  std::wstring path = longFolder + L"\\" + std::wstring(150, L'f');
  ASSERT_GT(path.size(), 300u);
  ASSERT_TRUE(qvr::test::WriteWholeFile(path, kTen));
  // Neither a name nor a path is given, so the path to delete has to come from the IO itself,
  // before it is closed.
  auto* file = new CFromIONetworkListItemsFile(OpenForReading(path), true);
  file->Release();
  EXPECT_FALSE(qvr::test::FileExists(path)) << "the name is not cut at 260 characters";
  ::DeleteFileW(path.c_str());
  // This path is not in files_, so the test cleans up by itself. A folder must be empty to be
  // removed, hence the deletion just before, which has nothing to do when the test passes.
  EXPECT_TRUE(::RemoveDirectoryW(longFolder.c_str()));
}

// The package is the connector's temporary file: a framework deletion that
// fails, or answers success without deleting, does not leave it.
TEST_F(ItemsFileTest, AFailedDeletionStillRemovesTheFile) {
  for (const velda::result_t answer : {kForced, velda::result_t{0}}) {
    std::wstring path = File(L"package.tmp", kTen);
    // An answer of 0 replaces the call with a success that deletes nothing, so the result alone
    // cannot prove the file gone.
    control_->Fail("func.3.f207330e", answer);
    auto* file = new CFromIONetworkListItemsFile(OpenForReading(path), true, L"qvr.zip", path.c_str());
    file->Release();
    EXPECT_EQ(1u, control_->CallCount("func.3.f207330e")) << std::hex << answer;
    EXPECT_FALSE(qvr::test::FileExists(path)) << std::hex << answer;
    EXPECT_TRUE(control_->LiveObjects().empty()) << std::hex << answer;
    control_->ClearFaults();
    // Starts the next round's count at zero; without it the second round would count two
    // deletions.
    control_->ClearCalls();
  }
}

// A file that another IO still holds open cannot be deleted: it is kept,
// tried again on each later try, and deleted by the first one after that IO
// has closed.
TEST_F(ItemsFileTest, AFileStillHeldOpenIsDeletedOnceItsIoHasClosed) {
  const std::wstring path = File(L"package.tmp", kTen);
  // A second, independent IO on the file. Closing the file object's own IO is then not enough to
  // make the deletion possible.
  AutoObject holding(OpenForReading(path));
  auto* file = new CFromIONetworkListItemsFile(OpenForReading(path), true, L"qvr.zip", path.c_str());
  file->Release();
  EXPECT_TRUE(qvr::test::FileExists(path)) << "an open file cannot be deleted";
  // A failed try must keep the path on the list, or the call after holding.Close() would have
  // nothing left to delete.
  DeleteTempFilesLeftOpen();
  EXPECT_TRUE(qvr::test::FileExists(path)) << "still open";
  holding.Close();
  DeleteTempFilesLeftOpen();
  EXPECT_FALSE(qvr::test::FileExists(path));
  EXPECT_TRUE(control_->LiveObjects().empty());
}

// --- interface and references ---

TEST_F(ItemsFileTest, AnswersForItsTwoNamesWithAReference) {
  auto* file = new CFromIONetworkListItemsFile(nullptr, false);
  EXPECT_EQ(1, CountOf(file));
  for (const char* name : {"ZQSTD::ZQBaseQI", "ZQCONN::NetworkListItemsFile"}) {
    void* object = nullptr;
    EXPECT_TRUE(file->QueryInterface(name, &object)) << name;
    // Compared as the interface pointer, since that is what the agent will call through; with
    // several bases its address can differ from the object's own.
    EXPECT_EQ(static_cast<ZQCONN::NetworkListItemsFile*>(file), object) << name;
    EXPECT_EQ(1, file->Release()) << name << ": QueryInterface added one";
  }
  // Starts out non-null, so the check below proves that a refused query clears the pointer. The
  // name differs from a known one only in case, so names are compared exactly.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_FALSE(file->QueryInterface("zqconn::networklistitemsfile", &object));
  EXPECT_EQ(nullptr, object);
  auto invalid = Catch([&] { file->QueryInterface("ZQSTD::ZQBaseQI", nullptr); });
  EXPECT_EQ(1187, invalid.code);
  EXPECT_EQ("ppObject", invalid.param);
  EXPECT_EQ(0, file->Release());
}

}  // namespace
