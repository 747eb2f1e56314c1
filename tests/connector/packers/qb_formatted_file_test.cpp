// Quarantine-format containers of local files as the packers make them:
// the stored properties in order (read back by the testbed's reader, the
// description record rebuilt by the framework), the container hash key, the
// temporary file or the given target, every step failing with its result
// and trace, and the small file helpers with their texts and lines.
#include "connector/packers/qb_formatted_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/base_exception.h"
#include "common/framework_text.h"
#include "common/records/framework_binding.h"
#include "common/records/threat_records.h"
#include "connector/packers/container_hash_key.h"
#include "connector/packers/md5_digest.h"
#include "connector/packers/packer_file_helpers.h"
#include "connector/packers/qb_object.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/packaging.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "tests/connector/packers/packers_fixture.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using namespace qvr::test;

// Packs small files made in the test's folder and reads the containers back, so the checks cover
// the stored bytes and properties as well as the returned result. A table then fails one framework
// call at a time, and the list of properties found in the container shows how far the packing got.
// A reported path belongs to the caller and has to be deleted, because the temporary folder must
// be empty after a test. The user name and digest hooks outlive a single call, so they are put
// back before the next step relies on the real functions. The last two tests need only a bound
// framework, not the product link.
const char kContent[] = "MZ\x90\0the object's bytes";

// A run that throws nothing gives a text no expected message equals. Exceptions of another type
// are not caught here and go on to the test framework.
std::string ExceptionText(const std::function<void()>& run) {
  try {
    run();
  } catch (const connector_helpers::BaseException& e) {
    return e.what();
  }
  return "<no exception>";
}

// Asks Windows directly, so the expected name does not pass through the hook that replaces the
// function inside getUserName. The size counts characters, not bytes.
std::wstring CurrentUser() {
  wchar_t name[256] = {};
  DWORD size = 256;
  ::GetUserNameW(name, &size);
  return name;
}

// Claims success for the query without a buffer, which Windows answers with FALSE and
// ERROR_INSUFFICIENT_BUFFER. TRUE gives getUserName no size to work with, so it has to throw.
BOOL WINAPI SizeAnswered(LPWSTR, LPDWORD) { return TRUE; }

class Containers : public PackersTest {
 protected:
  // The length comes from sizeof because the fourth byte of the literal is zero: a conversion that
  // stops there would keep 3 bytes, while this keeps 22 and drops just the terminator.
  std::string Content() const { return std::string(kContent, sizeof kContent - 1); }
  // An unreadable container is recorded as a failure without ending the test; the caller then
  // compares with a default one.
  velda::testbed::StoredContainer Read(const cRecString& path) {
    velda::testbed::StoredContainer container;
    EXPECT_TRUE(control_->Packaging()->ReadContainer(path.c_str(), &container)) << "a container";
    return container;
  }
  // Keeps the stored order, so comparing with a list checks the order and the absence of extra
  // properties too.
  static std::vector<std::string> Names(const velda::testbed::StoredContainer& container) {
    std::vector<std::string> names;
    for (const auto& p : container.properties) names.push_back(p.first);
    return names;
  }
  // An empty path means that no file was reported, which is the expected outcome when a step fails
  // before the name exists.
  static void Delete(const cRecString& path) {
    if (!path.empty()) ::DeleteFileW(path.c_str());
  }
};

TEST_F(Containers, HoldTheFileAndItsFourPropertiesInOrder) {
  const std::wstring source = File(L"object.exe", Content());
  QBFormattedFile out;
  ASSERT_EQ(velda::kOk,
            send2zq_packer::prepareQBformattedThreatFilePackage(out, cRecString(source.c_str()), cRecString()));
  const std::wstring path = out.path.c_str();
  // The part before the last backslash is the folder, so this proves that an empty target leads to
  // the framework's temporary folder.
  EXPECT_EQ(TempFolder(), path.substr(0, path.rfind(L'\\')));
  EXPECT_EQ(std::wstring::npos, path.find(L".zqq")) << "a temporary name as it is";

  const velda::testbed::StoredContainer container = Read(out.path);
  EXPECT_EQ(Content(), container.body);
  EXPECT_EQ(1u, container.hashAlgorithm);
  const std::array<uint8_t, 8> key = packers::ContainerHashKey();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data()), 8), container.hashKey);
  // An ASSERT, since the indexed reads below need all four properties to be there in this order.
  ASSERT_EQ((std::vector<std::string>{"cNP_QB_ID", "cNP_QB_RESTORER_PID", "cNP_QB_INFO", "cNP_QB_STORE_TIME"}),
            Names(container));
  ASSERT_EQ(8u, container.properties[0].second.size());
  uint64_t id = 0;
  // Copied bytewise because the property's buffer promises no alignment for a 64-bit value; the
  // size check above guarantees the 8 bytes.
  std::memcpy(&id, container.properties[0].second.data(), 8);
  EXPECT_EQ(out.objectId, id);
  EXPECT_NE(0u, id);
  // The four bytes are 0x12 in little-endian order, the same number the restorer is created with
  // in the step table. The explicit length keeps the three zero bytes.
  EXPECT_EQ(std::string("\x12\0\0\0", 4), container.properties[1].second);
  EXPECT_EQ(8u, container.properties[3].second.size());

  // The description record, rebuilt from its serialized form by the framework.
  const std::string& info = container.properties[2].second;
  cSerializable* rebuilt = nullptr;
  ASSERT_EQ(velda::kOk, g_root->RecordDeserialize(&rebuilt, info.data(), static_cast<uint32_t>(info.size()), 0));
  // The cast below is unchecked, so the serialization id must prove the record's type first.
  ASSERT_EQ(cQBObject::eSerId, rebuilt->GetSerId());
  const auto* record = static_cast<const cQBObject*>(rebuilt);
  EXPECT_EQ(30u, record->m_nObjectType);
  EXPECT_EQ(29u, record->m_nObjectStatus);
  EXPECT_EQ(source, record->m_strObjectName.c_str());
  EXPECT_EQ(CurrentUser(), record->m_strUserName.c_str());
  EXPECT_EQ(Content().size(), record->m_qwFileSize);
  // The list item id is computed from the full path, its length in characters and 0, so the same
  // path gives the same id here and in the packer.
  EXPECT_EQ(ComputeQBObjectId(source.c_str(), static_cast<uint32_t>(source.size()), 0), record->m_qwListItemId);
  // The description leaves its quarantine id at 0; the id travels in the cNP_QB_ID property
  // instead.
  EXPECT_EQ(0u, record->m_qwQBObjectId);
  // RecordDeserialize hands over a new record, which the test has to destroy itself.
  qvr::records::DestroyRecord(rebuilt);
  Delete(out.path);
}

TEST_F(Containers, GoIntoAGivenTargetAsItIs) {
  const std::wstring source = File(L"object.exe", Content());
  // The target lies in the temporary folder on purpose: a forgotten file would be noticed at the
  // end of the test.
  const std::wstring target = TempFolder() + L"\\given.zqq";
  QBFormattedFile out;
  ASSERT_EQ(velda::kOk, send2zq_packer::prepareQBformattedThreatFilePackage(out, cRecString(source.c_str()),
                                                                            cRecString(target.c_str())));
  EXPECT_EQ(target, out.path.c_str());
  EXPECT_EQ(Content(), Read(out.path).body);
  Delete(out.path);
}

TEST_F(Containers, BothPackersHandTheSameKey) {
  // The key reaches the framework as the container's 8-byte property, on
  // every container, from the one setting.
  const std::wstring source = File(L"object.exe", Content());
  std::vector<std::vector<uint32_t>> keys;
  for (int i = 0; i < 2; ++i) {
    // Clearing the log in each pass makes a pass add just its own call, so two passes must give
    // exactly two entries.
    control_->ClearCalls();
    QBFormattedFile out;
    ASSERT_EQ(velda::kOk,
              send2zq_packer::prepareQBformattedThreatFilePackage(out, cRecString(source.c_str()), cRecString()));
    for (const auto& call : control_->Calls())
      if (call.op == "sys.6" && !call.args.empty() && call.args[0] == velda::plHASH_KEY) keys.push_back(call.args);
    // The logged arguments hold the property's id and the length 8 but not the key's bytes, so
    // those are compared through the container read back.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packers::ContainerHashKey().data()), 8),
              Read(out.path).hashKey);
    Delete(out.path);
  }
  ASSERT_EQ(2u, keys.size());
  EXPECT_EQ((std::vector<uint32_t>{velda::plHASH_KEY, 8}), keys[0]);
  EXPECT_EQ(keys[0], keys[1]);
}

// One failing step. With a trace text the packer gives up before it has an id and returns a
// general write error; with a null trace the framework's own result comes through and the
// container can still be read. The stored names are those written before the failure. The path is
// unreported just for the restorer, the one step that precedes the file name.
struct StepCase {
  const char* name;
  const char* op;
  // A factory, not a matcher, so the matcher is built only when its case runs.
  std::function<CallMatch()> match;
  velda::result_t expected;
  const char* trace;  // after "CON\tsend2zq_packer::prepareQBformattedThreatFilePackage. "
  std::vector<std::string> stored;
  bool pathReported;
};

const char kCreateFailed[] = "Failed to initializecreate cPosIO_SP. Error : 0x8000beef";

// The rows follow the order of the packing, which the stored lists make visible: the id is written
// before StoreObject and the restorer's number after it. root.33 runs twice, first for the size
// and then for the bytes. Failing its second call, for example, leaves cNP_QB_ID and
// cNP_QB_RESTORER_PID but no cNP_QB_INFO. A new step needs its row here and its property in the
// lists of the later rows.
std::vector<StepCase> StepCases() {
  const std::vector<std::string> none;
  const std::vector<std::string> id = {"cNP_QB_ID"};
  const std::vector<std::string> idPid = {"cNP_QB_ID", "cNP_QB_RESTORER_PID"};
  const std::vector<std::string> idPidInfo = {"cNP_QB_ID", "cNP_QB_RESTORER_PID", "cNP_QB_INFO"};
  return {
      {"restorer", "sys.19", [] { return CreateOf(velda::kIidQBRestorer, 0x12); }, velda::kErrWriteFailed,
       "Failed to create hRestorer. Error : 0x8000beef", none, false},
      {"container", "sys.19", [] { return CreateOf(velda::kIidPosIoSp, 0x12); }, velda::kErrWriteFailed, kCreateFailed,
       none, true},
      {"container name", "sys.58", [] { return AfterCreateOf(velda::kIidPosIoSp, 0x12, 0); }, velda::kErrWriteFailed,
       kCreateFailed, none, true},
      {"open mode", "sys.10", [] { return PropertyOf(0x2040004A); }, velda::kErrWriteFailed, kCreateFailed, none, true},
      {"access mode", "sys.10", [] { return PropertyOf(0x2040004E); }, velda::kErrWriteFailed, kCreateFailed, none,
       true},
      {"hash key", "sys.6", [] { return PropertyOf(velda::plHASH_KEY); }, velda::kErrWriteFailed, kCreateFailed, none,
       true},
      {"hash algorithm", "sys.10", [] { return PropertyOf(velda::plHASH_ALGORITHM); }, velda::kErrWriteFailed,
       kCreateFailed, none, true},
      {"container done", "sys.20", [] { return AfterCreateOf(velda::kIidPosIoSp, 0x12, 0); }, velda::kErrWriteFailed,
       kCreateFailed, none, true},
      {"source", "sys.19", [] { return CreateOf(velda::kIidIo, velda::kPluginFileIo); }, velda::kErrWriteFailed,
       "Failed to create Sourse file. Error : 0x8000beef", none, true},
      {"MakeObjectID", "restorer.2", [] { return NthCall(0); }, kForced, nullptr, none, true},
      {"cNP_QB_ID", "io.9", [] { return NamedCall("cNP_QB_ID"); }, kForced, nullptr, none, true},
      {"StoreObject", "restorer.1", [] { return NthCall(0); }, kForced, nullptr, id, true},
      {"cNP_QB_RESTORER_PID", "io.9", [] { return NamedCall("cNP_QB_RESTORER_PID"); }, kForced, nullptr, id, true},
      {"serialized size", "root.33", [] { return NthCall(0); }, kForced, nullptr, idPid, true},
      {"serialization", "root.33", [] { return NthCall(1); }, kForced, nullptr, idPid, true},
      {"cNP_QB_INFO", "io.9", [] { return NamedCall("cNP_QB_INFO"); }, kForced, nullptr, idPid, true},
      {"current time", "func.5.3a5a2bbe", [] { return NthCall(0); }, kForced, nullptr, idPidInfo, true},
      {"cNP_QB_STORE_TIME", "io.9", [] { return NamedCall("cNP_QB_STORE_TIME"); }, kForced, nullptr, idPidInfo, true},
  };
}

TEST_F(Containers, EveryStepFailsWithItsResultAndLeavesOnlyTheReportedFile) {
  const std::wstring source = File(L"object.exe", Content());
  for (const StepCase& c : StepCases()) {
    SCOPED_TRACE(c.name);
    // The dry run goes through the whole packing to find which call of the operation to fail. It
    // creates a real file, so it deletes it; otherwise the check for an empty folder below would
    // see it.
    FailMatching(c.op, c.match(), [&] {
      QBFormattedFile dry;
      send2zq_packer::prepareQBformattedThreatFilePackage(dry, cRecString(source.c_str()), cRecString());
      Delete(dry.path);
    });
    QBFormattedFile out;
    // A marker value: 77 is still there if the packer returned before it touched the id.
    out.objectId = 77;
    EXPECT_EQ(c.expected,
              send2zq_packer::prepareQBformattedThreatFilePackage(out, cRecString(source.c_str()), cRecString()));
    // Shows that the run got as far as the operation at all, so the result cannot come from an
    // earlier step.
    EXPECT_GE(control_->CallCount(c.op), 1u);
    if (c.trace) {
      EXPECT_TRUE(Traced(std::string("CON\tsend2zq_packer::prepareQBformattedThreatFilePackage. ") + c.trace));
      EXPECT_EQ(77u, out.objectId) << "returned before the id";
    }
    EXPECT_EQ(c.pathReported, !out.path.empty());
    if (!c.trace) {
      // Even a run that stopped at MakeObjectID must leave a readable container, with an empty
      // property list.
      const velda::testbed::StoredContainer container = Read(out.path);
      EXPECT_EQ(c.stored, Names(container));
    }
    Delete(out.path);
    // With the reported file gone nothing may remain, so a failed step may not leave a temporary
    // file it did not report.
    EXPECT_EQ(std::vector<std::wstring>{}, TempFiles());
    EXPECT_EQ(baseline_, LiveObjectCount()) << "every object closed";
    // Without this the fault would still be set during the next case's dry run.
    control_->ClearFaults();
  }
}

// Here the id is overwritten with 0, unlike in the earlier steps, where the caller's value stays.
// The path is reported nevertheless, so the caller still has a file to delete.
TEST_F(Containers, AFailedIdReportsZeroAndStoresNoDescription) {
  const std::wstring source = File(L"object.exe", Content());
  control_->Fail("restorer.2", kForced);
  QBFormattedFile out;
  out.objectId = 5;
  EXPECT_EQ(kForced,
            send2zq_packer::prepareQBformattedThreatFilePackage(out, cRecString(source.c_str()), cRecString()));
  EXPECT_EQ(0u, out.objectId);
  EXPECT_FALSE(out.path.empty());
  Delete(out.path);
}

TEST_F(Containers, TheExceptionsOfTheNameAndTheDescriptionPassWithTheObjectsClosed) {
  const std::wstring source = File(L"object.exe", Content());
  control_->Fail("func.3.31725308", kForced);
  QBFormattedFile out;
  // The number in brackets belongs to the compared text, so a change of it in the packer has to be
  // repeated here.
  EXPECT_EQ("Exception occurred at send2zq_packer(296): getTempFileName. Error: 8000BEEF", ExceptionText([&] {
              send2zq_packer::prepareQBformattedThreatFilePackage(out, cRecString(source.c_str()), cRecString());
            }));
  EXPECT_TRUE(out.path.empty());

  SetGetUserNameForTests(&SizeAnswered);
  QBFormattedFile second;
  EXPECT_EQ("Exception occurred at send2zq_packer(253): Failed to get buffer size", ExceptionText([&] {
              send2zq_packer::prepareQBformattedThreatFilePackage(second, cRecString(source.c_str()), cRecString());
            }));
  // Put back before the third run, which would otherwise stop at the user name and never show the
  // digest's message.
  SetGetUserNameForTests(nullptr);
  EXPECT_FALSE(second.path.empty()) << "the container's name was reported before the exception";
  Delete(second.path);

  // The id's digest is the platform's: its failure is the description's exception.
  MD5::FailCngForTests(static_cast<LONG>(0xC000009A));
  QBFormattedFile third;
  // The text is kept first so that the digest works again before anything is compared.
  const std::string text = ExceptionText(
      [&] { send2zq_packer::prepareQBformattedThreatFilePackage(third, cRecString(source.c_str()), cRecString()); });
  MD5::FailCngForTests(0);
  EXPECT_EQ("Exception occurred at send2zq_packer(280): BCryptOpenAlgorithmProvider. Error: C000009A", text);
  EXPECT_FALSE(third.path.empty());
  Delete(third.path);
  EXPECT_EQ(baseline_, LiveObjectCount()) << "every object closed";
}

// Only the record's id is given: the packer has to find the executable's path in the start log and
// pack that file. When the lookup fails its result is returned unchanged and no container is
// begun.
TEST_F(Containers, OfAnApplicationStartRecord) {
  const std::wstring executable = File(L"app.exe", Content());
  velda::testbed::AppStartEntry entry;
  entry.id = 0x4242;
  entry.filePath = executable;
  control_->AppStartLog()->SetStartRecord(entry);
  QBFormattedFile out;
  ASSERT_EQ(velda::kOk, GetAppListItemAsThreatBlob(out, 0x4242));
  EXPECT_EQ(Content(), Read(out.path).body);
  Delete(out.path);

  control_->Fail("startlog.5", kForced);
  QBFormattedFile missing;
  EXPECT_EQ(kForced, GetAppListItemAsThreatBlob(missing, 0x4242));
  EXPECT_TRUE(missing.path.empty());
  EXPECT_EQ(baseline_, LiveObjectCount()) << "every object closed";
}

// --- the file helpers ---

TEST_F(Containers, FileSizeThroughTheFrameworksIo) {
  const std::wstring source = File(L"object.exe", std::string(12345, 'x'));
  EXPECT_EQ(12345u, send2zq_packer::getFileSize(cRecString(source.c_str())));
  // Creating the file object, completing it and asking for its size all end in one message, so the
  // case is told apart by the operation's name alone.
  const struct { const char* op; } kSteps[] = {{"sys.19"}, {"sys.20"}, {"io.2"}};
  for (const auto& step : kSteps) {
    control_->Fail(step.op, kForced);
    EXPECT_EQ("Exception occurred at send2zq_packer(273): Get file size. Error: 8000BEEF",
              ExceptionText([&] { send2zq_packer::getFileSize(cRecString(source.c_str())); }))
        << step.op;
    control_->ClearFaults();
  }
  EXPECT_EQ(baseline_, LiveObjectCount()) << "every object closed";
}

// The file already exists when the name is returned, which keeps a second call from giving the
// same name and leaves the removal to the caller.
TEST_F(Containers, TemporaryNamesAreNewEmptyFiles) {
  const cRecString first = getTempFileName();
  const cRecString second = getTempFileName();
  EXPECT_NE(std::wstring(first.c_str()), second.c_str());
  EXPECT_EQ(TempFolder(), std::wstring(first.c_str()).substr(0, std::wstring(first.c_str()).rfind(L'\\')));
  EXPECT_TRUE(FileExists(first.c_str()));
  Delete(first);
  Delete(second);
}

struct UserNameCase {
  const char* name;
  GetUserNameFn function;
  const char* text;
};
// Fails the size query for a reason other than a short buffer, which must not be taken as an
// answer.
BOOL WINAPI OtherError(LPWSTR, LPDWORD) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
// Answers the size query properly with 5 and refuses the call that brings a buffer, so the second
// message is reached.
BOOL WINAPI SecondFails(LPWSTR buffer, LPDWORD size) {
  ::SetLastError(buffer == nullptr ? ERROR_INSUFFICIENT_BUFFER : ERROR_ACCESS_DENIED);
  if (buffer == nullptr) *size = 5;
  return FALSE;
}
// Reports 5 characters although "alice" and its terminator need 6. A buffer of exactly 5 is
// refused again, so the test passes only if getUserName offers more room than it was told.
BOOL WINAPI Answers(LPWSTR buffer, LPDWORD size) {
  if (buffer == nullptr || *size < 6) {
    *size = 5;
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, L"alice", 6 * sizeof(wchar_t));
  *size = 6;
  return TRUE;
}

TEST(UserName, IsTheCallingThreadsAccount) {
  qvr::test::BoundFramework framework;
  // The real function comes first, while no hook is set.
  EXPECT_EQ(CurrentUser(), getUserName().c_str());
  const UserNameCase kCases[] = {
      {"size answered", &SizeAnswered, "Exception occurred at send2zq_packer(253): Failed to get buffer size"},
      {"other error", &OtherError, "Exception occurred at send2zq_packer(253): Failed to get buffer size"},
      {"second call", &SecondFails, "Exception occurred at send2zq_packer(260): Failed to get user name"},
  };
  for (const UserNameCase& c : kCases) {
    SetGetUserNameForTests(c.function);
    EXPECT_EQ(c.text, ExceptionText([] { getUserName(); })) << c.name;
  }
  SetGetUserNameForTests(&Answers);
  EXPECT_EQ(std::wstring(L"alice"), getUserName().c_str());
  // A hook left in place would answer for the tests that run later in this process.
  SetGetUserNameForTests(nullptr);
}

TEST(WithoutProductLink, NoServiceFailsEarly) {
  qvr::test::BoundFramework framework;
  // Removes older lines, so the message found below must come from this call.
  VdTestControl()->ClearTraceLines();
  QBFormattedFile out;
  // The path need not exist: the absent service is noticed before the file is looked at. This
  // function reports it by result and trace, while getFileSize below throws.
  EXPECT_EQ(velda::kErrNotCreated,
            send2zq_packer::prepareQBformattedThreatFilePackage(out, cRecString(L"C:\\x"), cRecString()));
  bool traced = false;
  for (const auto& line : VdTestControl()->TraceLines())
    traced =
        traced || line.text == "CON\tsend2zq_packer::prepareQBformattedThreatFilePackage. Failed to get NDSGetService";
  EXPECT_TRUE(traced);
  EXPECT_EQ("Exception occurred at send2zq_packer(269): send2zq_packer::getFileSize",
            ExceptionText([] { send2zq_packer::getFileSize(cRecString(L"C:\\x")); }));
}

}  // namespace
