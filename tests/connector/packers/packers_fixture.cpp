/*
 * Starts a product connector on the testbed for the packer tests, picks single framework calls to
 * fail, and reads finished zips back. A CallMatch is given the whole call log and an index, and
 * says whether that call is the wanted one. SkipOf makes a clean run and turns the match into the
 * number of earlier calls of the same operation, which is how Fail addresses a call. This works
 * only if the next run makes the same calls in the same order. ReadZip walks a zip from its end
 * record through the central directory to the entries' data.
 */
#include "tests/connector/packers/packers_fixture.h"

#include <zlib.h>

#include <cstring>

#include "common/owner.h"
#include "tests/support/test_env.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace qvr::test {

void PackersTest::SetUp() {
  ProductLinkTest::SetUp();
  product_ = control_->Product();
  product_->SetReady(true);
  // Both folders are created and announced before the connector starts, so it does not begin with
  // other locations.
  tempFolder_ = Current().folder + L"\\tmp";
  quarantineFolder_ = Current().folder + L"\\quarantine";
  ASSERT_TRUE(::CreateDirectoryW(tempFolder_.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(quarantineFolder_.c_str(), nullptr));
  control_->Packaging()->SetTempFolder(tempFolder_.c_str());
  control_->SetProductVariable(L"quarantine", quarantineFolder_);
  link_ = std::make_unique<CProductConnector>();
  ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
  // Waiting for a first watch pass and fetching the service come before the logs are cleared and
  // the baseline is taken. What they record or leave alive is then not charged to the test.
  ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
  ASSERT_NE(nullptr, link_->NDSGetService().get());
  control_->ClearTraceLines();
  control_->ClearCalls();
  baseline_ = LiveObjectCount();
}

void PackersTest::TearDown() {
  // Checked first, while the connector is still up. Leftovers are then deleted, because the folder
  // can be removed only when empty and the next SetUp has to create it again.
  EXPECT_EQ(std::vector<std::wstring>{}, TempFiles()) << "the temporary folder is empty after the test";
  for (const std::wstring& name : TempFiles()) ::DeleteFileW((tempFolder_ + L"\\" + name).c_str());
  // Forced failures must not reach the shutdown that follows.
  control_->ClearFaults();
  ProductLinkTest::TearDown();
  control_->Packaging()->SetTempFolder(nullptr);
  for (const std::wstring& path : files_) ::DeleteFileW(path.c_str());
  WIN32_FIND_DATAW found;
  // The handle's scope ends with this if, so the search is closed before the folder is removed; an
  // open search would keep the folder in use.
  if (const qvr::UniqueFindHandle find{::FindFirstFileW((quarantineFolder_ + L"\\*.zqq").c_str(), &found)}) {
    do ::DeleteFileW((quarantineFolder_ + L"\\" + found.cFileName).c_str());
    while (::FindNextFileW(find.get(), &found));
  }
  ::RemoveDirectoryW(quarantineFolder_.c_str());
  ::RemoveDirectoryW(tempFolder_.c_str());
}

std::wstring PackersTest::File(const std::wstring& name, const std::string& bytes) {
  files_.push_back(Current().folder + L"\\" + name);
  EXPECT_TRUE(WriteWholeFile(files_.back(), bytes));
  return files_.back();
}

std::vector<std::wstring> PackersTest::TempFiles() const {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const qvr::UniqueFindHandle find(::FindFirstFileW((tempFolder_ + L"\\*").c_str(), &found));
  // A folder that cannot be listed counts as empty.
  if (!find) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find.get(), &found));
  return names;
}

std::wstring PackersTest::StoreQuarantineObject(uint64_t qbObjectId, const std::string& bytes) {
  wchar_t name[32];
  // The high half comes first: 0x100000002 becomes "0000000100000002.zqq". That is 20 characters,
  // within the 32; the terminator is still set by hand because _snwprintf leaves it out when the
  // buffer is full.
  _snwprintf(name, 32, L"%08X%08X.zqq", static_cast<uint32_t>(qbObjectId >> 32), static_cast<uint32_t>(qbObjectId));
  name[31] = L'\0';
  const std::wstring path = quarantineFolder_ + L"\\" + name;
  EXPECT_TRUE(WriteWholeFile(path, bytes));
  return path;
}

// Calls run once without the new fault to find the call, then arms the failure for the caller's
// next run. If nothing matches, SkipOf has already failed the test and no fault is set.
void PackersTest::FailMatching(const std::string& op, const CallMatch& match, const std::function<void()>& run,
                               velda::result_t result) {
  const int skip = SkipOf(op, match, run);
  if (skip >= 0) control_->Fail(op, result, skip);
}

// Counts only calls of op before the match. In a log of sys.19, io.2, sys.19, matching the last
// one gives 1, not its index 2. The matcher still sees the full log, so it can judge a call by its
// neighbours. On success the recordings are cleared for the run to come.
int PackersTest::SkipOf(const std::string& op, const CallMatch& match, const std::function<void()>& run) {
  control_->ClearCalls();
  run();
  const std::vector<velda::testbed::CallRecord> log = control_->Calls();
  int skip = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].op != op) continue;
    if (match(log, i)) {
      control_->ClearCalls();
      control_->ClearTraceLines();
      return skip;
    }
    ++skip;
  }
  ADD_FAILURE() << "no call of " << op << " to pick";
  return -1;
}

bool PackersTest::Traced(const std::string& text) const {
  for (const auto& line : control_->TraceLines())
    if (line.text == text) return true;
  return false;
}

CallMatch CreateOf(uint32_t interfaceId, uint32_t kind) {
  return [=](const std::vector<velda::testbed::CallRecord>& log, size_t i) {
    // The count is checked first because calls may be recorded with fewer arguments.
    return log[i].args.size() >= 2 && log[i].args[0] == interfaceId && log[i].args[1] == kind;
  };
}

CallMatch PropertyOf(uint32_t propId) {
  return [=](const std::vector<velda::testbed::CallRecord>& log, size_t i) {
    return !log[i].args.empty() && log[i].args[0] == propId;
  };
}

CallMatch NamedCall(const std::string& text) {
  return [=](const std::vector<velda::testbed::CallRecord>& log, size_t i) { return log[i].text == text; };
}

// Counts from zero among calls of the same operation, so NthCall(0) is the first.
CallMatch NthCall(size_t n) {
  return [=](const std::vector<velda::testbed::CallRecord>& log, size_t i) {
    size_t before = 0;
    for (size_t j = 0; j < i; ++j) before += log[j].op == log[i].op ? 1 : 0;
    return before == n;
  };
}

CallMatch LastCall() {
  return [](const std::vector<velda::testbed::CallRecord>& log, size_t i) {
    for (size_t j = i + 1; j < log.size(); ++j)
      if (log[j].op == log[i].op) return false;
    return true;
  };
}

// Picks the n-th call, from zero, of the matched operation after the first creation of this
// interface and kind. Without such a creation at stays at the log's size, and nothing matches.
CallMatch AfterCreateOf(uint32_t interfaceId, uint32_t kind, size_t n) {
  return [=](const std::vector<velda::testbed::CallRecord>& log, size_t i) {
    const CallMatch created = CreateOf(interfaceId, kind);
    size_t at = log.size();
    for (size_t j = 0; j < log.size() && at == log.size(); ++j)
      if (log[j].op == "sys.19" && created(log, j)) at = j;
    if (at >= i) return false;
    size_t before = 0;
    for (size_t j = at + 1; j < i; ++j) before += log[j].op == log[i].op ? 1 : 0;
    return before == n;
  };
}

// Both counts start at zero. In a log A B A B B, anchor A with n = 1 is index 2, and k = 1 then
// picks the B at index 4. The anchor counter advances only on anchor calls, as && skips it for
// others.
CallMatch AfterNth(const std::string& anchorOp, size_t n, size_t k) {
  return [=](const std::vector<velda::testbed::CallRecord>& log, size_t i) {
    size_t at = log.size();
    size_t seen = 0;
    for (size_t j = 0; j < log.size() && at == log.size(); ++j)
      if (log[j].op == anchorOp && seen++ == n) at = j;
    if (at >= i) return false;
    size_t before = 0;
    for (size_t j = at + 1; j < i; ++j) before += log[j].op == log[i].op ? 1 : 0;
    return before == k;
  };
}

namespace {

// Reads past the end give 0 rather than failing, so a truncated zip ends the walk in ReadZip.
// Copying avoids an unaligned access; the byte order is little-endian both in the zip and on
// Windows.
uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
uint32_t Half(const std::string& bytes, size_t at) {
  uint16_t value = 0;
  if (at + 2 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

std::string Inflate(const std::string& compressed, size_t size) {
  std::string out(size, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate: zip entries carry no zlib header or checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "<inflate failed>";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  // An empty entry leaves no output space, for which zlib may answer Z_BUF_ERROR; that counts as
  // success only when the size is 0.
  return r == Z_STREAM_END || (r == Z_BUF_ERROR && size == 0) ? out : "<inflate failed>";
}

}  // namespace

std::vector<ZipEntry> PackersTest::ReadZip(const std::string& bytes) {
  std::vector<ZipEntry> entries;
  // Searched from the back, since the end record is the last one in a zip.
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return entries;
  const uint32_t count = Half(bytes, end + 10);
  size_t at = Word(bytes, end + 16);
  // Also stops at the first record without the central header signature, so a damaged directory
  // yields fewer entries than announced.
  for (uint32_t n = 0; n < count && Word(bytes, at) == 0x02014b50u; ++n) {
    const uint32_t method = Half(bytes, at + 10);
    const uint32_t compressed = Word(bytes, at + 20);
    const uint32_t size = Word(bytes, at + 24);
    const uint32_t nameLength = Half(bytes, at + 28);
    const uint32_t extra = Half(bytes, at + 30) + Half(bytes, at + 32);
    const uint32_t local = Word(bytes, at + 42);
    ZipEntry entry;
    entry.name = bytes.substr(at + 46, nameLength);
    // The local header's own name and extra lengths are used because its extra field may differ
    // from the central one. The sizes come from the central record, as local ones may be zero in a
    // streamed zip.
    const size_t data = local + 30 + Half(bytes, local + 26) + Half(bytes, local + 28);
    const std::string stored = bytes.substr(data, compressed);
    entry.bytes = method == 0 ? stored : method == 8 ? Inflate(stored, size) : "<unknown method>";
    entries.push_back(entry);
    at += 46 + nameLength + extra;
  }
  return entries;
}

void PackersTest::Publish(const std::string& zipName, const std::string& bytes, const std::vector<ZipEntry>& entries) {
  std::vector<ZipManifestEntry> manifest;
  for (const ZipEntry& e : entries) manifest.push_back({e.name, e.bytes});
  PublishZip(QVR_ZIP_ARTEFACTS, zipName, bytes, manifest);
}

}  // namespace qvr::test
