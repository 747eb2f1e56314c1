// The agent's item file requests on the network list of a started product
// link: an APS object's file raw and packed, the memory-cache setting made
// once, and the error table.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/owner.h"
#include "common/records/threat_records.h"
#include "connector/entry/app_synchronizer.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/network_lists/network_list_impl.h"
#include "connector/packers/aps_zq_packer.h"
#include "sdk/agent/zqconn_items_file.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "testbed/velda/product/threat_manager_control.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/stored_threat.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::Catch;
using qvr::test::QuarantinedThreat;
using qvr::test::Ref;
using qvr::test::StoredThreat;

// Only byte 0 differs between the ids, so `first` picks the object; PutObject of the fixture below
// builds the same sixteen bytes.
std::wstring ApsItemId(uint8_t first) {
  gnx::ApsObjectId id;
  for (uint8_t i = 0; i < 16; ++i) id.bytes[i] = i;
  id.bytes[0] = first;
  return ApsObjectsManager::ApsIdToText(id);
}

// Names of the plain files in a folder. Folders are skipped, which also drops the "." and ".."
// entries, and a search that cannot start gives an empty list.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  const qvr::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (!find) return names;
  // The first entry was already delivered by FindFirstFileW, so it is handled before FindNextFileW
  // is asked.
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (::FindNextFileW(find.get(), &data));
  return names;
}

// Every byte of an item file, read in chunks of `chunk`; the last code.
int ReadAll(ZQCONN::NetworkListItemsFile* file, uint32_t chunk, std::string* bytes) {
  std::vector<char> buffer(chunk);
  // The bound keeps a file that never reports its end from hanging the test; -1 is returned then.
  for (int round = 0; round < 10000; ++round) {
    uint32_t received = 0;
    // The number of bytes collected so far is the next position. They are appended before the code
    // is looked at, because the last chunk can bring data together with the code 1: 30000 bytes in
    // chunks of 8192 end with 5424 bytes and 1.
    const int code = file->GetFileChunk(bytes->size(), buffer.data(), chunk, &received);
    bytes->append(buffer.data(), received);
    if (code != 0) return code;
  }
  return -1;
}

// Runs the agent's network list on a real product link over the simulated product. The link
// connects in the passes of its own task, the hub is then given the link, and the tests use the
// list that the hub owns. Temporary files are checked in the folder that packaging reports.
class ItemFileTest : public qvr::test::ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    // The product must be ready before the link starts, so that the connection is up after its
    // first pass. The hub is started only after that, with its connector already set.
    control_->Product()->SetReady(true);
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    ASSERT_TRUE(qvr::test::WaitFor([&] { return link_->WatchPasses() >= 1; }));
    ASSERT_TRUE(link_->Connected());
    hub_->m_pConnector = link_.get();
    hub_->OnStartIntegration();
    list_ = &hub_->NetworkList();
    tempFolder_ = control_->Packaging()->TempFolder();
  }
  void TearDown() override {
    // The check covers a SetUp that ended early at one of its assertions as well as a normal run.
    // The hub is stopped and detached before it is released, and all of it before the base goes on
    // with its own cleanup.
    if (hub_ != nullptr) {
      hub_->OnStopIntegration();
      hub_->m_pConnector = nullptr;
      hub_->Release();
      hub_ = nullptr;
    }
    ProductLinkTest::TearDown();
  }

  void PutObject(uint8_t first, const std::wstring& path, const std::string& body) {
    velda::testbed::ApsStoreObject object;
    for (uint8_t i = 0; i < 16; ++i) object.id[i] = i;
    object.id[0] = first;
    object.filePath = path;
    object.fileSize = body.size();
    object.body = body;
    control_->GnxApsStore()->SetObject(object);
  }

  // Runs the connector task's passes until the link is connected (or not).
  bool PassUntilConnected(bool connected) {
    for (int step = 0; step < 50 && link_->Connected() != connected; ++step) {
      // The count is taken before the clock moves. Read afterwards, it could already include the
      // pass that the wait is for.
      const uint32_t passes = link_->WatchPasses();
      qvr::test::Current().clock->Advance(1000);
      qvr::test::WaitFor([&] { return link_->WatchPasses() > passes; }, 1000);
    }
    // The state is read again, because the loop also ends after 50 steps without reaching it.
    return link_->Connected() == connected;
  }

  static std::string Body(size_t size) {
    std::string body(size, '\0');
    // The values repeat every 253 bytes, and none of the chunk sizes used here is a multiple of
    // that, so a chunk read at a wrong offset does not compare equal.
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7) % 253);
    return body;
  }

  qvr::testbed::agent::RecordingNotifier notifier_;
  // Reference-counted: it is given up with Release in TearDown, not deleted.
  CAppSynchronizerImpl* hub_ = new CAppSynchronizerImpl();
  // Points into the hub and is valid only as long as the hub is held.
  CNetworkListImpl* list_ = nullptr;
  std::wstring tempFolder_;
};

TEST_F(ItemFileTest, AnApsObjectsFileIsReadRawInChunks) {
  const std::string body = Body(30000);
  PutObject(1, L"C:\\gnx\\objects\\sample.exe", body);
  Ref<ZQCONN::NetworkListItemsFile> file;
  list_->GetItemFile(L"Quarantine", ApsItemId(1).c_str(), file.out());
  ASSERT_TRUE(file);
  Ref<ZQPAR::Params> info;
  file->GetFileInfo(info.out());
  EXPECT_EQ(L"ZQCONN_NLST_FNAME=s:sample.exe; ZQCONN_NLST_FIZE=l:30000", qvr::test::ParamsText(info.get()));
  std::string read;
  EXPECT_EQ(1, ReadAll(file.get(), 8192, &read));
  EXPECT_EQ(body, read);
}

TEST_F(ItemFileTest, APackedApsObjectIsQvrZipAndVanishesOnTheLastRelease) {
  PutObject(2, L"C:\\gnx/sample.exe", Body(12000));
  Ref<ZQCONN::NetworkListItemsFile> file;
  list_->GetItemPackedFile(L"Quarantine", ApsItemId(2).c_str(), file.out());
  ASSERT_TRUE(file);
  Ref<ZQPAR::Params> info;
  file->GetFileInfo(info.out());
  const std::wstring text = qvr::test::ParamsText(info.get());
  // The size is left out of the comparison, since it depends on the compression. The name is
  // always that of the package, not that of the stored object.
  EXPECT_EQ(0u, text.find(L"ZQCONN_NLST_FNAME=s:qvr.zip; ZQCONN_NLST_FIZE=l:")) << text;
  // Only the zip is left: the container is gone already.
  EXPECT_EQ(1u, FilesIn(tempFolder_).size());
  std::string zip;
  EXPECT_EQ(1, ReadAll(file.get(), 4096, &zip));
  // "PK", 3 and 4 are the signature of a zip file's first local header.
  EXPECT_EQ(0, zip.compare(0, 4, "PK\x03\x04", 4));
  file.reset();
  EXPECT_TRUE(FilesIn(tempFolder_).empty());
}

TEST_F(ItemFileTest, AFailedPackingIsProductUnavailableAndLeavesNoFile) {
  PutObject(3, L"C:\\gnx\\sample.exe", Body(100));
  // Each fault stops the packing at a different call; the first is the read of the object's body.
  // Whichever it is, the agent sees the same 1195 and the files written up to then are gone.
  const char* const faults[] = {"apsstore.5", "restorer.1", "package.1"};
  for (const char* fault : faults) {
    control_->ClearFaults();
    control_->Fail(fault, velda::kErrUnexpected);
    // A value that is not null shows that the failure clears the out-pointer.
    ZQCONN::NetworkListItemsFile* file = reinterpret_cast<ZQCONN::NetworkListItemsFile*>(0x1);
    const qvr::test::CaughtError caught =
        Catch([&] { list_->GetItemPackedFile(L"Quarantine", ApsItemId(3).c_str(), &file); });
    EXPECT_EQ(1195, caught.code) << fault;
    EXPECT_EQ(nullptr, file) << fault;
    EXPECT_TRUE(FilesIn(tempFolder_).empty()) << fault;
  }
}

TEST_F(ItemFileTest, TheMemoryCacheIsSetOnceAndRecordZeroedBeforeTheRead) {
  // The raw APS path comes before the check, the packed one after it.
  PutObject(4, L"C:\\x.exe", Body(10));
  ZQCONN::NetworkListItemsFile* file = nullptr;
  // The requested file does not exist, but the setting is made before that comes out. The packed
  // request below reaches the check again and must not add a second write.
  EXPECT_EQ(1186, Catch([&] { list_->GetItemFile(L"TIF", L"0000000000000005", &file); }).code);
  Ref<ZQCONN::NetworkListItemsFile> packed;
  list_->GetItemPackedFile(L"Quarantine", ApsItemId(4).c_str(), packed.out());
  EXPECT_TRUE(packed);
  const auto writes = service_.control().MemoryCacheWrites();
  ASSERT_EQ(1u, writes.size());
  EXPECT_EQ(0x6400000u, writes[0].cacheSize);
  EXPECT_EQ(0u, writes[0].reserved2);
  EXPECT_EQ(0u, writes[0].reserved3);
}

TEST_F(ItemFileTest, AFailedSettingIsNotTriedAgainAndAFailedReadWritesNothing) {
  PutObject(4, L"C:\\x.exe", Body(10));
  // The failing write is still recorded by the control, so a second attempt would make two
  // entries. The requests go on to their own result, 1186, whether the setting was made or not.
  service_.control().FailMemoryCacheStep("MemoryCacheSettings::Set", velda::kErrUnexpected);
  ZQCONN::NetworkListItemsFile* file = nullptr;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(1186, Catch([&] { list_->GetItemFile(L"TIF", L"0000000000000005", &file); }).code);
  EXPECT_EQ(1u, service_.control().MemoryCacheWrites().size());
  // A new manager has not made its attempt yet, so it really reads the settings. As the read
  // fails, there is no record to change, and the number of writes stays at the one made by the
  // link.
  CMemoryCacheManager fresh;
  service_.control().FailMemoryCacheStep("MemoryCacheSettings::Get", velda::kErrUnexpected);
  EXPECT_EQ(velda::kErrUnexpected, fresh.CheckOrUpdateMemoryCacheSettings());
  EXPECT_EQ(1u, service_.control().MemoryCacheWrites().size());
  EXPECT_EQ(velda::kOk, fresh.CheckOrUpdateMemoryCacheSettings());
}

TEST_F(ItemFileTest, WithoutAServiceLocatorTheCheckFailsAndGoesOn) {
  // Hides the simulated framework for this scope, so there is no service locator to find. The
  // failure comes back as a result code, not as an exception.
  qvr::test::BoundFramework none(nullptr);
  CMemoryCacheManager unbound;
  EXPECT_EQ(velda::kErrNoServiceLocator, unbound.CheckOrUpdateMemoryCacheSettings());
}

// A quarantined object with its threat, as the product keeps them.
QuarantinedThreat Invoice(const std::string& bytes) {
  // The first value is the id the tests ask for, written there as sixteen hexadecimal digits: 0xA1
  // is 00000000000000a1.
  return {0xA1, 0x0123456789ABCDEFull, bytes, L"C:\\Users\\u\\Downloads\\invoice.pdf.exe", L"u", "Trojan.Win32.Test"};
}

TEST_F(ItemFileTest, QuarantineAndBackupObjectsAreReadRawAndPacked) {
  const std::string bytes = Body(20000);
  const StoredThreat stored(control_, Invoice(bytes));
  // The same stored object is served under both list names. Its raw file carries the full original
  // path as the name, whereas an APS object's file has only the title.
  for (const wchar_t* listName : {L"Quarantine", L"Backup"}) {
    Ref<ZQCONN::NetworkListItemsFile> file;
    list_->GetItemFile(listName, L"00000000000000a1", file.out());
    ASSERT_TRUE(file) << listName;
    Ref<ZQPAR::Params> info;
    file->GetFileInfo(info.out());
    EXPECT_EQ(L"ZQCONN_NLST_FNAME=s:C:\\Users\\u\\Downloads\\invoice.pdf.exe; ZQCONN_NLST_FIZE=l:20000",
              qvr::test::ParamsText(info.get()));
    std::string read;
    EXPECT_EQ(1, ReadAll(file.get(), 6000, &read));
    EXPECT_EQ(bytes, read);
    Ref<ZQCONN::NetworkListItemsFile> packed;
    list_->GetItemPackedFile(listName, L"00000000000000a1", packed.out());
    ASSERT_TRUE(packed) << listName;
    Ref<ZQPAR::Params> packedInfo;
    packed->GetFileInfo(packedInfo.out());
    EXPECT_EQ(0u, qvr::test::ParamsText(packedInfo.get()).find(L"ZQCONN_NLST_FNAME=s:qvr.zip;"));
    EXPECT_EQ(1u, FilesIn(tempFolder_).size());
    // Released inside the loop, so that the second list name starts with an empty folder and the
    // count of one file holds again.
    packed.reset();
    EXPECT_TRUE(FilesIn(tempFolder_).empty()) << listName;
  }
}

TEST_F(ItemFileTest, AMalformedIdIsNotFoundNeverAnotherItem) {
  const StoredThreat stored(control_, Invoice(Body(100)));
  ZQCONN::NetworkListItemsFile* file = nullptr;
  // The counter-check: a short id in upper case is well formed and finds the object, so the
  // refusals below are due to the form of the text and not to a missing item.
  ASSERT_EQ(0, Catch([&] { list_->GetItemFile(L"Quarantine", L"A1", &file); }).code);
  ASSERT_NE(nullptr, file) << "the well-formed id names the stored item";
  file->Release();
  // Each is read as 0xa1 by a lenient hexadecimal scan.
  for (const wchar_t* text : {L"a1g", L"0xa1", L" a1", L"+a1", L"-a1", L"000000000000000a1", L"a1 "}) {
    for (const wchar_t* listName : {L"Quarantine", L"Backup"}) {
      // The successful call above left the address of a file that is already released, so the
      // pointer is cleared before each pair of requests.
      file = nullptr;
      EXPECT_EQ(1186, Catch([&] { list_->GetItemFile(listName, text, &file); }).code) << text;
      EXPECT_EQ(1186, Catch([&] { list_->GetItemPackedFile(listName, text, &file); }).code) << text;
      EXPECT_EQ(nullptr, file) << text;
      ZQPAR::Params* info = nullptr;
      // Item info differs from the files: a malformed id raises no error and just leaves the info
      // null.
      EXPECT_EQ(0, Catch([&] { list_->GetItemInfo(listName, text, &info); }).code) << text;
      EXPECT_EQ(nullptr, info) << text;
    }
  }
  EXPECT_TRUE(FilesIn(tempFolder_).empty());
}

TEST_F(ItemFileTest, ATifFileIsReadInChunksAndStaysWhenReleased) {
  const std::wstring path = qvr::test::Current().folder + L"\\detected.bin";
  const std::string bytes = Body(9000);
  {
    // The inner block closes the stream, so all 9000 bytes are on disk before the list opens the
    // file.
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  velda::testbed::ThreatEntry threat;
  threat.threatId = 0xB2;
  threat.status = 10;
  threat.qbObjectId = 7;
  threat.objectName = path;
  control_->Threats()->AddThreat(1, threat);
  {
    // The file object is released at the end of this block. The check after it needs that, because
    // it shows that a release does not delete a detected file, unlike a package made for the
    // request.
    Ref<ZQCONN::NetworkListItemsFile> file;
    list_->GetItemFile(L"TIF", L"00000000000000b2", file.out());
    ASSERT_TRUE(file);
    std::string read;
    EXPECT_EQ(1, ReadAll(file.get(), 4096, &read));
    EXPECT_EQ(bytes, read);
  }
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(path.c_str()));
  ::DeleteFileW(path.c_str());
}

TEST_F(ItemFileTest, AnApplicationControlItemIsPackedAsQvrZip) {
  wchar_t own[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  velda::testbed::AppStartEntry start;
  // The id is asked for below as 0000000000004242, so the text is the hexadecimal form of this
  // number.
  start.id = 0x4242;
  start.filePath = own;
  start.fileName = L"test.exe";
  control_->AppStartLog()->SetStartRecord(start);
  Ref<ZQCONN::NetworkListItemsFile> packed;
  list_->GetItemPackedFile(L"AppControl", L"0000000000004242", packed.out());
  ASSERT_TRUE(packed);
  std::string zip;
  EXPECT_EQ(1, ReadAll(packed.get(), 65536, &zip));
  EXPECT_EQ(0, zip.compare(0, 4, "PK\x03\x04", 4));
  packed.reset();
  EXPECT_TRUE(FilesIn(tempFolder_).empty());
}

TEST_F(ItemFileTest, TheThreatFileSizeIsTheFilesOrZero) {
  const std::wstring path = qvr::test::Current().folder + L"\\sized.bin";
  {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << Body(1234);
  }
  cInfectedObjectInfo record;
  record.m_strObjectName = path.c_str();
  EXPECT_EQ(1234u, list_->GetThreatFileSize(record));
  ::DeleteFileW(path.c_str());
  // Lines from before are dropped, so the one found below must come from the call on the deleted
  // file. A missing file counts as size 0 and is traced, not raised.
  control_->ClearTraceLines();
  EXPECT_EQ(0u, list_->GetThreatFileSize(record));
  bool traced = false;
  for (const auto& line : control_->TraceLines())
    traced = traced || line.text.find("tried to get threat " + std::string(path.begin(), path.end()) +
                                      " size: failed (0)") != std::string::npos;
  EXPECT_TRUE(traced);
}

struct ErrorCase {
  const char* name;
  bool packed;
  const wchar_t* list;
  const wchar_t* item;  // null: a null id
  long code;            // 0: no error, no file
};
// An APS id in a raw request gives a sender without asking the store, so an unknown object shows
// only when it is read. Packing reads the body at once and fails at once with 1195. A list that
// does not support the request gives neither an error nor a file.
const ErrorCase kErrors[] = {
    {"unknown APS raw", false, L"Quarantine", L"APS000102030405060708090a0b0c0d0eff", 0},  // a sender; reads fail
    {"TIF without a stored object", false, L"TIF", L"0000000000000005", 1186},
    {"Q&B without a stored object", false, L"Backup", L"0000000000000005", 1186},
    {"unsupported raw", false, L"Device Control", L"x", 0},
    {"unsupported packed", true, L"TIF", L"0000000000000005", 0},
    {"null id packed", true, L"Quarantine", nullptr, 1183},
    {"unknown APS packed", true, L"Quarantine", L"APS000102030405060708090a0b0c0d0eff", 1195},
};

TEST_F(ItemFileTest, TheErrorTable) {
  for (const ErrorCase& c : kErrors) {
    ZQCONN::NetworkListItemsFile* file = reinterpret_cast<ZQCONN::NetworkListItemsFile*>(0x1);
    const qvr::test::CaughtError caught = Catch([&] {
      if (c.packed)
        list_->GetItemPackedFile(c.list, c.item, &file);
      else
        list_->GetItemFile(c.list, c.item, &file);
    });
    EXPECT_EQ(c.code, caught.code) << c.name;
    // A refused argument leaves the out-value as it was; any other failure
    // clears it.
    if (c.code == 1183) {
      EXPECT_EQ(reinterpret_cast<ZQCONN::NetworkListItemsFile*>(0x1), file) << c.name;
    } else if (c.code != 0 || std::wcscmp(c.list, L"Quarantine") != 0) {
      // The Quarantine row with code 0 is left out here because it does hand over a file, which is
      // released below.
      EXPECT_EQ(nullptr, file) << c.name;
    }
    if (file != nullptr && file != reinterpret_cast<ZQCONN::NetworkListItemsFile*>(0x1)) file->Release();
  }
  // With a null out-pointer there is nothing to clear; the error names the parameter instead.
  const qvr::test::CaughtError caught = Catch([&] { list_->GetItemFile(L"TIF", L"1", nullptr); });
  EXPECT_EQ(1187, caught.code);
  EXPECT_EQ("ppListFile", caught.param);
}

TEST_F(ItemFileTest, AnApsIdNeverTakesTheThreatPathWithoutAManager) {
  // The list without its product link serves nothing: no manager for the
  // APS item, and no threat path either.
  hub_->OnStopIntegration();
  hub_->m_pConnector = nullptr;
  ZQCONN::NetworkListItemsFile* file = nullptr;
  // The code tells the paths apart: a threat lookup that finds nothing gives 1186, so 1185 shows
  // that the id was not tried as a threat.
  EXPECT_EQ(1185, Catch([&] { list_->GetItemFile(L"Quarantine", ApsItemId(0).c_str(), &file); }).code);
  EXPECT_EQ(1185, Catch([&] { list_->GetItemPackedFile(L"Quarantine", ApsItemId(0).c_str(), &file); }).code);
  EXPECT_EQ(nullptr, file);
}

// Each string call made while an item is packed, failed in turn or answering
// success without doing anything: the packing fails or hands over a package,
// and no temporary file stays behind either way once it is released.
TEST_F(ItemFileTest, AStringCallFailingWhilePackingLeavesNoFile) {
  const StoredThreat stored(control_, Invoice(Body(100)));
  PutObject(3, L"C:\\gnx\\sample.exe", Body(100));
  const std::wstring items[] = {L"00000000000000a1", ApsItemId(3)};
  for (const std::wstring& item : items)
    for (const char* op : {"str.2", "str.10"})
      for (const velda::result_t answer : {velda::kErrUnexpected, velda::result_t{0}}) {
        int occurrence = 0;
        // Run n spoils call number n, counted from 0, and the loop ends with the first run that
        // makes too few calls to be hit. That last run packs undisturbed. The limit of 40 only
        // guards against a loop without end.
        for (bool reached = true; reached && occurrence < 40; ++occurrence) {
          // The counter starts at zero in each run, so that it can be compared with the occurrence
          // below.
          control_->ClearCalls();
          control_->Fail(op, answer, occurrence);
          ZQCONN::NetworkListItemsFile* file = nullptr;
          const qvr::test::CaughtError caught =
              Catch([&] { list_->GetItemPackedFile(L"Quarantine", item.c_str(), &file); });
          reached = control_->CallCount(op) > static_cast<size_t>(occurrence);
          // Lifted before the release, so that deleting the package is not hit by a fault meant
          // for the packing.
          control_->ClearFaults();
          const std::string run = std::string(item.begin(), item.end()) + " " + op + " #" + std::to_string(occurrence) +
                                  (answer != 0 ? " failing" : " answering success");
          EXPECT_TRUE(caught.thrown ? caught.code == 1195 && file == nullptr : file != nullptr) << run;
          if (file != nullptr) file->Release();
          EXPECT_TRUE(FilesIn(tempFolder_).empty()) << run;
          // What a failed run left behind is removed, so it is reported once and not again by each
          // later run.
          for (const std::wstring& left : FilesIn(tempFolder_)) ::DeleteFileW((tempFolder_ + L"\\" + left).c_str());
        }
        // Without a single call the first run would already end the loop with the counter at 1. A
        // value of 2 or more proves that at least one call was really spoiled.
        EXPECT_GT(occurrence, 1) << op << ": packing makes string calls";
      }
}

// A package is read through the connection it was packed on: once that has
// given its services back, reading fails, and releasing it still deletes it.
TEST_F(ItemFileTest, APackageReleasedAfterItsConnectionIsGoneIsDeleted) {
  const StoredThreat stored(control_, Invoice(Body(100)));
  ZQCONN::NetworkListItemsFile* file = nullptr;
  list_->GetItemPackedFile(L"Quarantine", L"00000000000000a1", &file);
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(1u, FilesIn(tempFolder_).size());
  control_->Product()->Kill();
  // The link notices the lost product only in a pass of its task, so the test drives passes until
  // the connection is given up. Only then are the services gone that the open package was reading
  // through.
  ASSERT_TRUE(PassUntilConnected(false));
  char buffer[16];
  uint32_t received = 0;
  EXPECT_EQ(ZQCONN::NLST_CHUNK_FAILED, file->GetFileChunk(0, buffer, sizeof buffer, &received));
  // The release must delete the file by itself, although the connection that packed it no longer
  // exists.
  file->Release();
  EXPECT_EQ(std::vector<std::wstring>{}, FilesIn(tempFolder_));
}

// Each close made while an item is packed and its file read and released,
// failed in turn or answering success without closing: the IO it was to
// close keeps its file open, and the file goes once the connection has
// given its services back, which closes the IO with them.
TEST_F(ItemFileTest, ACloseFailingWhilePackingLeavesNoFileOnceTheServicesAreGivenBack) {
  const StoredThreat stored(control_, Invoice(Body(100)));
  PutObject(3, L"C:\\gnx\\sample.exe", Body(100));
  const std::wstring items[] = {L"00000000000000a1", ApsItemId(3)};
  for (const std::wstring& item : items)
    for (const velda::result_t answer : {velda::kErrUnexpected, velda::result_t{0}}) {
      int occurrence = 0;
      for (bool reached = true; reached && occurrence < 40; ++occurrence) {
        const std::string run = std::string(item.begin(), item.end()) + " sys.23 #" + std::to_string(occurrence) +
                                (answer != 0 ? " failing" : " answering success");
        std::set<velda::IObject*> before;
        // The objects alive before the run are noted, so that whatever the spoiled close leaves
        // behind can be told from them afterwards.
        for (const velda::testbed::ObjectInfo& info : control_->LiveObjects()) before.insert(info.object);
        control_->ClearCalls();
        control_->Fail("sys.23", answer, occurrence);
        ZQCONN::NetworkListItemsFile* file = nullptr;
        // The outcome is ignored, as a failed close may or may not make the packing fail. What
        // counts is the temporary folder once the services are given back.
        Catch([&] { list_->GetItemPackedFile(L"Quarantine", item.c_str(), &file); });
        if (file != nullptr) {
          std::string bytes;
          ReadAll(file, 4096, &bytes);
          file->Release();
        }
        // Taken after the read and the release, because closes made there belong to the run as
        // well.
        reached = control_->CallCount("sys.23") > static_cast<size_t>(occurrence);
        // The fault is lifted before the product is taken away; otherwise it could hit the closes
        // that give the services back, which are the ones expected to free the file.
        control_->ClearFaults();
        control_->Product()->Kill();
        ASSERT_TRUE(PassUntilConnected(false)) << run;
        EXPECT_EQ(std::vector<std::wstring>{}, FilesIn(tempFolder_)) << run;
        for (const std::wstring& left : FilesIn(tempFolder_)) ::DeleteFileW((tempFolder_ + L"\\" + left).c_str());
        // What the failed close was to close is closed here, one tree at a time.
        for (bool closed = true; closed;) {
          closed = false;
          for (const velda::testbed::ObjectInfo& info : control_->LiveObjects())
            if (before.count(info.object) == 0) {
              velda::System(info.object)->ObjectClose();
              closed = true;
              break;
            }
        }
        // The next occurrence needs a working connection again, and the link takes it up in one of
        // its next passes.
        control_->Product()->Revive();
        ASSERT_TRUE(PassUntilConnected(true)) << run;
      }
      // The counter ends one above the number of runs that hit a close, so a value over 10 means
      // that at least ten closes were spoiled in turn.
      EXPECT_GT(occurrence, 10) << "packing closes objects";
    }
}

}  // namespace
