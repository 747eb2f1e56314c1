// The package of an APS object: the zip holds [the file-name part of the
// object's path, "info.txt"] (read back here and, from the folder of
// artefacts, by the Linux-side check), the container holds only "cNP_QB_ID"
// and the object's body; the container's temporary file is gone after
// every outcome, the zip after every failure.
#include "connector/packers/aps_zq_packer.h"

#include <gtest/gtest.h>

#include "common/base_exception.h"
#include "connector/network_lists/aps_objects_manager.h"
#include "connector/packers/temp_file_holder.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/packaging.h"
#include "tests/connector/packers/packers_fixture.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using namespace qvr::test;

constexpr uint32_t kPackageInfoRequest = 0x3DD90B64;
constexpr wchar_t kItemId[] = L"APS0f0102030405060708090a0b0c0d0e0f";

class ApsPackages : public PackersTest {
 protected:
  void SetUp() override {
    PackersTest::SetUp();
    manager_.Attach(link_->GetApsObjectsManager());
    ASSERT_TRUE(manager_);
  }
  void TearDown() override {
    manager_.reset();
    PackersTest::TearDown();
  }

  void PutObject(const std::wstring& path, const std::string& body, uint64_t reportedSize) {
    velda::testbed::ApsStoreObject object;
    for (uint8_t i = 0; i < 16; ++i) object.id[i] = i;
    object.id[0] = 0x0f;
    object.filePath = path;
    object.fileSize = reportedSize;
    object.body = body;
    control_->GnxApsStore()->SetObject(object);
  }

  // Packs; the zip's bytes (its file deleted) or the BaseException's text.
  std::string Pack(bool* packed, std::string* error = nullptr) {
    cRecString zip;
    try {
      ApsZqPacker packer(*manager_);
      *packed = packer.PackObject(kItemId, &zip);
    } catch (const connector_helpers::BaseException& e) {
      *packed = false;
      if (error != nullptr) *error = e.what();
      return std::string();
    }
    if (!*packed) return std::string();
    // Only the zip is left behind by a packing, and it is the caller's.
    EXPECT_EQ(1u, TempFiles().size());
    const std::string bytes = ReadWholeFile(zip.c_str());
    TempFileHolder holder(zip);
    return bytes;
  }

  ruk::objptr_t<ApsObjectsManager> manager_;
};

TEST_F(ApsPackages, AZipOfTheContainerAndInfoTxt) {
  const std::string body = std::string(25000, 'b') + "end of the body";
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
  ASSERT_EQ(1u, stored.properties.size());
  EXPECT_EQ("cNP_QB_ID", stored.properties[0].first);
  EXPECT_EQ(8u, stored.properties[0].second.size());
  EXPECT_EQ(body, stored.body);
  EXPECT_EQ(1u, stored.hashAlgorithm);
  Publish("aps-object.zip", zip, entries);
}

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
  for (uint64_t size : {0ull, 0x100000000ull}) {
    PutObject(L"C:\\a.exe", "abc", size);
    bool packed = true;
    Pack(&packed);
    EXPECT_FALSE(packed) << size;
  }
  EXPECT_TRUE(control_->GnxApsStore()->ChunkRequests().empty());
  EXPECT_TRUE(
      Traced("CON\t[BoostNumericConvertor<unsigned int,unsigned __int64>::Convert] CON\tApsObjectsSender::"
             "saveToFile apsObjectInfo.m_fileSize, bad numeric conversion: positive overflow"));
}

TEST_F(ApsPackages, AReadFailureOrAMissingObjectIsAFailedPacking) {
  PutObject(L"C:\\a.exe", std::string(30000, 'r'), 30000);
  control_->Fail("apsstore.5", velda::kErrUnexpected, 1);
  bool packed = true;
  Pack(&packed);
  EXPECT_FALSE(packed);
  control_->GnxApsStore()->RemoveObject(velda::testbed::ApsId{0x0f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  Pack(&packed);
  EXPECT_FALSE(packed);
}

TEST_F(ApsPackages, ABodyTheIoTakesShortIsAFailedPackingThatLeavesNoFile) {
  PutObject(L"C:\\a.exe", std::string(3000, 's'), 3000);
  const int skip = SkipOf("io.1", AfterCreateOf(velda::kIidIo, velda::kPluginBodyIo, 0), [&] {
    bool packed = false;
    Pack(&packed);
  });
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
  const char* text;  // of the BaseException
};

TEST_F(ApsPackages, EachFailingStepThrowsItsTextAndLeavesNoFile) {
  PutObject(L"C:\\a.exe", "body", 4);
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
  };
  for (const StepCase& c : cases) {
    control_->ClearFaults();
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
