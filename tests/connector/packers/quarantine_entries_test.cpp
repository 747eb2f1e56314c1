// The product's quarantine storage entries as the list code opens them
// through the quarantine service: the item file over an entry tells the
// object's original full name and size and reads its bytes; the entry's
// description record; an unknown id.
#include <gtest/gtest.h>

#include "common/records/threat_records.h"
#include "connector/packers/item_packages.h"
#include "connector/packers/network_list_items_file.h"
#include "sdk/product/quarantine_service.h"
#include "tests/connector/packers/packers_fixture.h"
#include "tests/support/sdk_test_util.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using namespace qvr::test;

// Stores an object in the testbed's quarantine and opens it again by its id through the product
// link's service. One path wraps the opened entry in an item file and reads its information and
// bytes; another asks for the description record alone. The expected values come from one sample
// object, and the count of live framework objects is compared at the end of each test. That count
// is taken anew once the service exists, since the link keeps the service alive.
class QuarantineEntries : public PackersTest {
 protected:
  void SetUp() override {
    PackersTest::SetUp();
    ASSERT_NE(nullptr, Service());
    baseline_ = LiveObjectCount();  // the service is the link's from here on
  }
  // Nothing disconnects in these tests: the service outlives the use.
  product::IQuarantineService* Service() {
    return static_cast<product::IQuarantineService*>(link_->QbGetService().get());
  }
  // The values are chosen to expose mistakes: the id needs more than 32 bits, the name has letters
  // outside ASCII, the two times differ by 100 seconds, and the 70004 bytes exceed two read
  // buffers and end in a recognisable tail.
  velda::testbed::QuarantinedObject Object() {
    velda::testbed::QuarantinedObject object;
    object.qbObjectId = 0x00000001ABCDEF02ull;
    object.fullName = L"C:\\Users\\someone\\Downloads\\\u00e9t\u00e9.exe";
    object.userName = L"someone";
    object.bytes = std::string(70000, 'q') + "tail";
    object.storeTime = 1700000000;
    object.sentTime = 1700000100;
    return object;
  }
};

TEST_F(QuarantineEntries, AnItemFileTellsTheFullNameAndSizeAndReadsTheObject) {
  const velda::testbed::QuarantinedObject object = Object();
  const std::wstring stored = control_->Quarantine()->StoreObject(object);
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(QuarantineObjectPath(object.qbObjectId).c_str(), stored) << "where the packages copy it from";
  ASSERT_NE(nullptr, Service());

  velda::IObject* entry = nullptr;
  ASSERT_EQ(velda::kOk, Service()->OpenObject(&entry, object.qbObjectId, 0, nullptr));
  ASSERT_NE(nullptr, entry);
  // The item file takes over the entry: the test never releases the entry itself, and the object
  // count at the end shows that it was closed.
  auto* file = new CQBNetworkListItemsFile(entry);
  ZQPAR::Params* info = nullptr;
  file->GetFileInfo(&info);
  ASSERT_NE(nullptr, info);
  Ref<ZQPAR::Value> name;
  ASSERT_TRUE(info->GetValueNoThrow(ZQCONN::kNlstFileName, name.out()));
  EXPECT_EQ(object.fullName, static_cast<ZQPAR::StringValue*>(name.get())->GetValue());
  Ref<ZQPAR::Value> size;
  ASSERT_TRUE(info->GetValueNoThrow(ZQCONN::kNlstFileSize, size.out()));
  EXPECT_EQ(static_cast<long long>(object.bytes.size()), static_cast<ZQPAR::LongValue*>(size.get())->GetValue());
  // GetFileInfo gave the caller a reference of its own, which ends here.
  info->Release();

  std::string read;
  std::vector<char> buffer(32768);
  int code = ZQCONN::NLST_CHUNK_MORE;
  // The bytes read so far are the next offset: 0, 32768 and 65536 when the buffer is filled, with
  // 4468 bytes left for the third read. Data is appended before the code is examined, because the
  // last piece may arrive together with the end code. An error code also ends the loop and fails
  // the check after it.
  while (code == ZQCONN::NLST_CHUNK_MORE) {
    uint32_t got = 0;
    code = file->GetFileChunk(read.size(), buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
    read.append(buffer.data(), got);
  }
  EXPECT_EQ(ZQCONN::NLST_CHUNK_END, code);
  EXPECT_EQ(object.bytes, read);
  // Released before the last two checks, which are about what remains after closing.
  file->Release();
  EXPECT_TRUE(FileExists(stored)) << "the stored object stays";
  EXPECT_EQ(baseline_, LiveObjectCount());
}

TEST_F(QuarantineEntries, TheDescriptionComesWithOrWithoutTheEntry) {
  const velda::testbed::QuarantinedObject object = Object();
  control_->Quarantine()->StoreObject(object);
  cQBObject record;
  // With a null entry pointer only the record is filled, and no object stays open for the caller
  // to release.
  ASSERT_EQ(velda::kOk, Service()->OpenObject(nullptr, object.qbObjectId, 0, &record));
  EXPECT_EQ(object.bytes.size(), record.m_qwFileSize);
  // This is the sent time; the store time, 100 seconds earlier, would show a mix-up.
  EXPECT_EQ(1700000100, record.m_tmSentTime);
  EXPECT_EQ(object.userName, record.m_strUserName.c_str());
  EXPECT_EQ(object.fullName, record.m_strObjectName.c_str());
  EXPECT_EQ(baseline_, LiveObjectCount());
}

TEST_F(QuarantineEntries, AnUnknownIdOrAForcedOpenGivesNoEntry) {
  control_->Quarantine()->StoreObject(Object());
  // A marker that is never dereferenced. It must survive both failures, so a caller cannot rely on
  // the pointer being set to null.
  velda::IObject* entry = reinterpret_cast<velda::IObject*>(0x1234);
  EXPECT_EQ(velda::kErrNotFound, Service()->OpenObject(&entry, 0x99, 0, nullptr));
  control_->Fail("qb.3", kForced);
  EXPECT_EQ(kForced, Service()->OpenObject(&entry, Object().qbObjectId, 0, nullptr));
  EXPECT_EQ(reinterpret_cast<velda::IObject*>(0x1234), entry);
  EXPECT_EQ(baseline_, LiveObjectCount());
}

}  // namespace
