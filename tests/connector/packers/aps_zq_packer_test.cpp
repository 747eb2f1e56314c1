// The package of an APS object: the zip holds [the file-name part of the
// object's path, "info.txt"] (read back here and, from the folder of
// artefacts, by the Linux-side check), the container holds only "cNP_QB_ID"
// and the object's body; the container's temporary file is gone after
// every outcome, the zip after every failure.
#include "connector/packers/aps_zq_packer.h"

#include <gtest/gtest.h>

#include "common/base_exception.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/packers/temp_file_holder.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/packaging.h"
#include "tests/connector/packers/packers_fixture.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using namespace qvr::test;

// Each test puts one simulated APS object in the store, packs it through the product's own objects
// manager and judges the zip, the trace or the exception. The link and the list of temporary files
// come from the base fixture.
class ApsPackages : public PackersTest {
 protected:
  void SetUp() override {
    PackersTest::SetUp();
    manager_.Attach(link_->GetApsObjectsManager());
    ASSERT_TRUE(manager_);
  }
  void TearDown() override {
    // The manager came from link_, so it is let go before the base fixture's teardown runs.
    manager_.reset();
    PackersTest::TearDown();
  }

  // The declared size is separate from the body's length, so a test can make the store promise
  // more or fewer bytes than it has. A second call replaces the object, since the id is the same
  // each time.
  void PutObject(const std::wstring& path, const std::string& body, uint64_t reportedSize) {
    velda::testbed::ApsStoreObject object;
    for (uint8_t i = 0; i < 16; ++i) object.id[i] = i;
    // The loop gives 00 01 02 to 0f and this turns the first byte into 0f, so the id reads 0f0102
    // and so on to 0f. Tests that spell the id out, as name or as bytes, depend on it.
    object.id[0] = 0x0f;
    object.filePath = path;
    object.fileSize = reportedSize;
    object.body = body;
    control_->GnxApsStore()->SetObject(object);
  }

  // Packs; the zip's bytes (its file deleted) or the BaseException's text.
  std::string Pack(bool* packed, std::string* error = nullptr) {
    cRecString zip;
    // A packing can fail in two ways: PackObject returns false, or it throws. Both end with
    // *packed false and an empty string, but only a throw fills *error.
    try {
      ApsZqPacker packer(*manager_);
      *packed = packer.PackObject(kApsItemId, &zip);
    } catch (const connector_helpers::BaseException& e) {
      *packed = false;
      if (error != nullptr) *error = e.what();
      return std::string();
    }
    if (!*packed) return std::string();
    // Only the zip is left behind by a packing, and it is the caller's.
    EXPECT_EQ(1u, TempFiles().size());
    const std::string bytes = ReadWholeFile(zip.c_str());
    // The bytes are already in memory here. The holder deletes the zip as the function returns, so
    // whatever the callers still find in the temporary folder was left by the packer.
    TempFileHolder holder(zip);
    return bytes;
  }

  ruk::objptr_t<ApsObjectsManager> manager_;
};

TEST_F(ApsPackages, AZipOfTheContainerAndInfoTxt) {
  // 25015 bytes, more than two chunks of 10240, so the body is put together from three answers of
  // 10240, 10240 and 4535 bytes. The distinct tail shows a lost or cut last chunk.
  const std::string body = std::string(25000, 'b') + "end of the body";
  // The path mixes both separators; the entry name must be what follows the last one of either
  // kind.
  PutObject(L"C:\\ProgramData\\gnx/setup-helper.exe", body, body.size());
  product_->SetTextAnswer(kPackageInfoRequest, L"", L"Product: simulated\r\n");
  bool packed = false;
  const std::string zip = Pack(&packed);
  ASSERT_TRUE(packed);
  const std::vector<ZipEntry> entries = ReadZip(zip);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("setup-helper.exe", entries[0].name);
  EXPECT_EQ("info.txt", entries[1].name);
  EXPECT_EQ("Product: simulated\r\n", entries[1].bytes);
  // The container entry as the product's container reader sees it.
  const std::wstring container = File(L"container.zqq", entries[0].bytes);
  velda::testbed::StoredContainer stored;
  ASSERT_TRUE(control_->Packaging()->ReadContainer(container, &stored));
  // Exactly one property: anything else the packer adds to the container breaks this. Its value is
  // 8 bytes wide.
  ASSERT_EQ(1u, stored.properties.size());
  EXPECT_EQ("cNP_QB_ID", stored.properties[0].first);
  EXPECT_EQ(8u, stored.properties[0].second.size());
  EXPECT_EQ(body, stored.body);
  EXPECT_EQ(1u, stored.hashAlgorithm);
  Publish("aps-object.zip", zip, entries);
}

// INFO.TXT would collide with info.txt on a file system that ignores case, so the name is dropped
// for "APS" and the 32 hexadecimal digits of the item id. No info text is set here, yet its entry
// must still exist.
TEST_F(ApsPackages, AnEmptyInfoTextStillGivesInfoTxtAndAnUnusableNameTheItemId) {
  PutObject(L"C:\\gnx\\INFO.TXT", "x", 1);
  bool packed = false;
  const std::vector<ZipEntry> entries = ReadZip(Pack(&packed));
  ASSERT_TRUE(packed);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("APS0f0102030405060708090a0b0c0d0e0f", entries[0].name);
  EXPECT_EQ("info.txt", entries[1].name);
  EXPECT_EQ("", entries[1].bytes);
}

TEST_F(ApsPackages, BodiesOfNoBytesOrOf4GiBAreRefusedBeforeAnyCopy) {
  // 0x100000000 is one more than a 32-bit unsigned size can hold. The store has three real bytes
  // in both cases, so the refusal can come only from the declared size.
  for (uint64_t size : {0ull, 0x100000000ull}) {
    PutObject(L"C:\\a.exe", "abc", size);
    bool packed = true;
    Pack(&packed);
    EXPECT_FALSE(packed) << size;
  }
  // No chunk was requested for either size, so the check stands before the first read.
  EXPECT_TRUE(control_->GnxApsStore()->ChunkRequests().empty());
  EXPECT_TRUE(
      Traced("CON\t[BoostNumericConvertor<unsigned int,unsigned __int64>::Convert] CON\tApsObjectsSender::"
             "saveToFile apsObjectInfo.m_fileSize, bad numeric conversion: positive overflow"));
}

TEST_F(ApsPackages, AReadFailureOrAMissingObjectIsAFailedPacking) {
  PutObject(L"C:\\a.exe", std::string(30000, 'r'), 30000);
  // The 1 lets the first chunk through and fails the second request; a body of 30000 bytes needs
  // three, so the failure comes midway through the copy.
  control_->Fail("apsstore.5", velda::kErrUnexpected, 1);
  bool packed = true;
  Pack(&packed);
  EXPECT_FALSE(packed);
  // The same id as PutObject builds, so the packer now asks for an object the store no longer has.
  control_->GnxApsStore()->RemoveObject(velda::testbed::ApsId{0x0f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  Pack(&packed);
  EXPECT_FALSE(packed);
}

// The container's body of a packed object (the zip deleted), or "" when the
// packing failed.
struct BodyCase {
  const char* what;
  size_t bodySize;
  // What the store reports as the size; the packer goes by this and not by bodySize.
  uint64_t declared;
  uint32_t overrun;   // bytes the store answers beyond each request
  int emptyAnswerAt;  // the chunk request (from 0) answered with 0 bytes; -1: none
  bool packed;
  // The length of the body's prefix expected in the container; 0 where the packing fails.
  size_t packedSize;
  const char* failure;  // the end of the failure's trace
};
// The packer reads in chunks of 10240 (0x2800) bytes, and an answer shorter than the part still
// due fails the packing. For 20001 declared and 20000 present, the second chunk should bring 9761
// bytes and brings 9760. Surplus bytes are dropped: 12345 declared gives 10240 and then 2105,
// whatever else the store sends.
const BodyCase kBodies[] = {
    {"whole", 30000, 30000, 0, -1, true, 30000, ""},
    {"one chunk exactly", 10240, 10240, 0, -1, true, 10240, ""},
    {"an empty answer midway", 30000, 30000, 0, 1, false, 0,
     "startPos: 0x2800, outReceivedChunkSize: 0, bytesWritten: 0"},
    {"an empty first answer", 30000, 30000, 0, 0, false, 0, "startPos: 0, outReceivedChunkSize: 0, bytesWritten: 0"},
    {"declared 2 GiB, 5 bytes there", 5, 0x80000000ull, 0, -1, false, 0,
     "startPos: 0, outReceivedChunkSize: 5, bytesWritten: 5"},
    {"declared one byte more than there", 20000, 20001, 0, -1, false, 0,
     "startPos: 0x2800, outReceivedChunkSize: 9760, bytesWritten: 9760"},
    {"a store answering more than asked", 30000, 30000, 700, -1, true, 30000, ""},
    {"a body longer than declared", 30000, 12345, 700, -1, true, 12345, ""},
};

TEST_F(ApsPackages, ABodyIsPackedExactlyAsDeclaredOrNotAtAll) {
  for (const BodyCase& c : kBodies) {
    std::string body(c.bodySize, '\0');
    // The pattern repeats every 251 bytes, which does not divide 10240, so a chunk written twice,
    // skipped or out of place changes the body.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
    PutObject(L"C:\\a.exe", body, c.declared);
    control_->GnxApsStore()->SetChunkOverrun(c.overrun);
    // A fault with kOk makes the request succeed without delivering bytes; the index doubles as
    // the number of requests let through first.
    if (c.emptyAnswerAt >= 0) control_->Fail("apsstore.5", velda::kOk, c.emptyAnswerAt);
    // Cases share trace texts, so an earlier case's lines must not satisfy this one.
    control_->ClearTraceLines();
    // Starts as the opposite of the expected result, so a flag that is never written fails the
    // check.
    bool packed = !c.packed;
    const std::string zip = Pack(&packed);
    control_->ClearFaults();
    control_->GnxApsStore()->SetChunkOverrun(0);
    EXPECT_EQ(c.packed, packed) << c.what;
    // Pack has already deleted the zip, so a name found here is a leftover of the packing itself.
    EXPECT_EQ(std::vector<std::wstring>{}, TempFiles()) << c.what;
    if (!c.packed) {
      EXPECT_TRUE(Traced(std::string("CON\t[ApsZqPacker::saveApsObjectIntoTmpFile] CON\tApsObjectsSender::"
                                     "saveApsObjectIntoTmpFile FAILED, ") +
                         c.failure))
          << c.what;
      continue;
    }
    const std::vector<ZipEntry> entries = ReadZip(zip);
    ASSERT_EQ(2u, entries.size()) << c.what;
    const std::wstring container = File(L"body.zqq", entries[0].bytes);
    velda::testbed::StoredContainer stored;
    ASSERT_TRUE(control_->Packaging()->ReadContainer(container, &stored)) << c.what;
    EXPECT_EQ(body.substr(0, c.packedSize), stored.body) << c.what;
    ::DeleteFileW(container.c_str());
  }
}

struct EntryNameCase {
  std::wstring fileName;  // the file-name part of the object's path
  // nullptr stands for the shortened long name, which the test builds itself.
  const char* entry;      // the container entry's name in the package
};

TEST_F(ApsPackages, EntryNamesExtractOnWindowsAsThemselves) {
  // Device names get a leading underscore, even before an extension. A final dot or space, which
  // Windows strips, and each forbidden character become one underscore. The long name is cut to
  // 128 characters with its extension kept; 66000 would not fit the 16-bit name length of a zip
  // entry.
  const EntryNameCase cases[] = {
      {L"CON", "_CON"},
      {L"nul", "_nul"},
      {L"com1.txt", "_com1.txt"},
      {L"report.", "report_"},
      {L"report ", "report_"},
      {L"a<b>|c?.exe", "a_b__c_.exe"},
      {std::wstring(66000, L'n') + L".exe", nullptr},  // 124 'n' and ".exe"
  };
  const std::string longName = std::string(124, 'n') + ".exe";
  int index = 0;
  for (const EntryNameCase& c : cases) {
    const std::string expected = c.entry != nullptr ? c.entry : longName;
    PutObject(L"C:\\gnx\\" + c.fileName, "body", 4);
    bool packed = false;
    const std::string zip = Pack(&packed);
    ASSERT_TRUE(packed) << expected;
    const std::vector<ZipEntry> entries = ReadZip(zip);
    ASSERT_EQ(2u, entries.size()) << expected;
    EXPECT_EQ(expected, entries[0].name);
    EXPECT_EQ("info.txt", entries[1].name);
    Publish("aps-entry-name-" + std::to_string(index++) + ".zip", zip, entries);
  }
}

TEST_F(ApsPackages, ABodyTheIoTakesShortIsAFailedPackingThatLeavesNoFile) {
  PutObject(L"C:\\a.exe", std::string(3000, 's'), 3000);
  // A good packing runs first to learn how many io.1 calls precede the first one on the body IO,
  // so the fault can hit that same call in the next run.
  const int skip = SkipOf("io.1", AfterCreateOf(velda::kIidIo, velda::kPluginBodyIo, 0), [&] {
    bool packed = false;
    Pack(&packed);
  });
  // The call itself succeeds and only the reported count is short, so the packer has to compare
  // counts to notice.
  control_->MisreportCount("io.1", -1, skip);
  bool packed = true;
  Pack(&packed);
  EXPECT_FALSE(packed);
  EXPECT_EQ(std::vector<std::wstring>{}, TempFiles());
}

struct StepCase {
  const char* name;
  std::string op;
  CallMatch match;
  // Compared whole, including the number in parentheses, which tells apart steps that fail with
  // the same wording.
  const char* text;  // of the BaseException
};

TEST_F(ApsPackages, EachFailingStepThrowsItsTextAndLeavesNoFile) {
  PutObject(L"C:\\a.exe", "body", 4);
  // The cases follow the order of the packing, from the temporary container to the closing of the
  // zip, so each failure leaves more behind to clean up than the one before.
  const StepCase cases[] = {
      {"scratch IO", "sys.19", CreateOf(velda::kIidIo, velda::kPluginScratchIo),
       "Exception occurred at aps_zq_packer(176): sysCreateObject. Error: 8000BEEF"},
      {"body IO", "sys.19", CreateOf(velda::kIidIo, velda::kPluginBodyIo),
       "Exception occurred at aps_zq_packer(180): sysCreateObject. Error: 8000BEEF"},
      {"restorer", "sys.19", CreateOf(velda::kIidQBRestorer, velda::kPluginQBStorage),
       "Exception occurred at aps_zq_packer(98): sysCreateObject. Error: 8000BEEF"},
      {"container", "sys.19", CreateOf(velda::kIidPosIoSp, velda::kPluginQBStorage),
       "Exception occurred at aps_zq_packer(102): sysCreateObject. Error: 8000BEEF"},
      {"store", "restorer.1", NthCall(0), "Exception occurred at aps_zq_packer(112): StoreObject. Error: 8000BEEF"},
      {"package", "sys.19", CreateOf(velda::kIidPackage, velda::kPluginPackage),
       "Exception occurred at aps_zq_packer(138): CreateObject PackageOS. Error: 8000BEEF"},
      {"container entry", "package.1", NthCall(0),
       "Exception occurred at aps_zq_packer(142): Create IO. Error: 8000BEEF"},
      {"info entry", "package.1", NthCall(1), "Exception occurred at aps_zq_packer(145): Create IO. Error: 8000BEEF"},
      // The package's close cannot write the zip: never handed over empty.
      {"zip not written", "io.3", LastCall(),
       "Exception occurred at aps_zq_packer(148): Close PackageOS. Error: 800000C6"},
  };
  for (const StepCase& c : cases) {
    control_->ClearFaults();
    // The lambda is a good run in which the matching call is found; the fault is then set for the
    // Pack below.
    FailMatching(c.op, c.match, [&] {
      bool packed = false;
      Pack(&packed);
    });
    bool packed = true;
    std::string error;
    Pack(&packed, &error);
    EXPECT_FALSE(packed) << c.name;
    EXPECT_EQ(c.text, error) << c.name;
    EXPECT_EQ(std::vector<std::wstring>{}, TempFiles()) << c.name;
  }
}

}  // namespace
