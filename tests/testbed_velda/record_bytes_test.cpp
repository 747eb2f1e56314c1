// The framework's serialized form of records and root slot 34, which
// rebuilds a record from it.
#include <gtest/gtest.h>

#include <string>

#include "common/records/message_records.h"
#include "common/records/threat_records.h"
#include "tests/common/framework_test_support.h"

namespace {

// Records reach their serialized form through the product's queue, which
// keeps its items in it.
class RecordBytesTest : public qvr::test::FrameworkTest {
 protected:
  // Queues the record and returns the newest queue item, so records queued earlier do not affect
  // the result. The queue check is an EXPECT because gtest's ASSERT macros need a void function;
  // an empty queue gives an empty string.
  std::string Serialized(const cSerializable& record) {
    velda::testbed::ProductControl* product = control_->Product();
    EXPECT_TRUE(product->AddQueueRecord(record));
    const auto items = product->QueueItems();
    return items.empty() ? std::string() : items.back();
  }
  // The pointer works both ways: null on entry asks for a new record, which the caller must hand
  // to RecordDestroy, while a pointer to an existing record has that record filled in place.
  velda::result_t Rebuild(cSerializable** inOut, const std::string& bytes) {
    return g_root->RecordDeserialize(inOut, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  }

  // A queued message with a record payload and raw bytes.
  static void Fill(cConnectorRecord& record) {
    record.messageClass = 0xF35C70CBu;
    record.messageId = 0x1006;
    record.time = 0x08D4A51000000000ull;
    cTyLastConnect payload;
    payload.server = L"yv-server";
    payload.lastConnection = 1234;
    // This local ends with Fill, and the callers serialize the record after that, so what the
    // holder keeps must not depend on it.
    record.payload.assign(&payload);
    const unsigned char raw[] = {1, 2, 3};
    // push_back takes the address of an element, so the bytes go in one by one.
    for (unsigned char byte : raw) record.bytes.push_back(&byte);
  }
};

TEST_F(RecordBytesTest, ARecordRebuiltThroughTheRootHasEveryField) {
  // The source record lives only in the inner scope. By the time of the rebuild just the bytes are
  // left, so the fields checked below can only have come from them.
  std::string bytes;
  {
    cConnectorRecord record;
    Fill(record);
    bytes = Serialized(record);
  }
  cSerializable* rebuilt = nullptr;
  ASSERT_EQ(velda::kOk, Rebuild(&rebuilt, bytes));
  ASSERT_NE(nullptr, rebuilt);
  // The static_cast below is unchecked, so the type is asserted first; the payload gets the same
  // treatment.
  ASSERT_TRUE(rebuilt->IsBasedOn(cConnectorRecord::eSerId));
  const auto& record = static_cast<const cConnectorRecord&>(*rebuilt);
  EXPECT_EQ(0xF35C70CBu, record.messageClass);
  EXPECT_EQ(0x1006u, record.messageId);
  EXPECT_EQ(0x08D4A51000000000ull, record.time);
  ASSERT_TRUE(record.payload);
  ASSERT_TRUE(record.payload->IsBasedOn(cTyLastConnect::eSerId));
  const auto& payload = static_cast<const cTyLastConnect&>(*record.payload.get());
  EXPECT_STREQ(L"yv-server", payload.server.c_str());
  EXPECT_EQ(1234, payload.lastConnection);
  ASSERT_EQ(3u, record.bytes.size());
  EXPECT_EQ(3, record.bytes[2]);
  EXPECT_EQ(velda::kOk, g_root->RecordDestroy(rebuilt));
  // Serializing went through the product's queue, so the single Rebuild is the only call counted
  // for this slot.
  EXPECT_EQ(1u, control_->CallCount("root.34"));
}

TEST_F(RecordBytesTest, AnEmptyHolderAndEmptyBytesComeBackEmpty) {
  std::string bytes;
  {
    cConnectorRecord record;
    record.messageId = 7;
    bytes = Serialized(record);
  }
  cConnectorRecord target;
  // The target starts full so that leftovers would show: its id must go from 0x1006 to 7, its
  // payload must vanish and its three bytes must drop to none.
  Fill(target);
  cSerializable* inOut = &target;
  control_->ClearCalls();
  ASSERT_EQ(velda::kOk, Rebuild(&inOut, bytes));
  // The record was filled where it stands. It is on the stack, so it must not go to RecordDestroy.
  EXPECT_EQ(&target, inOut);
  EXPECT_EQ(7u, target.messageId);
  EXPECT_FALSE(target.payload);
  EXPECT_EQ(0u, target.bytes.size());
}

TEST_F(RecordBytesTest, BytesThatDoNotHoldAWholeRecordChangeNothing) {
  std::string bytes;
  {
    cConnectorRecord record;
    Fill(record);
    bytes = Serialized(record);
  }
  // Taken once the good bytes exist and compared after each failed rebuild, so a half-built record
  // left behind would raise the count.
  const size_t blocks = LiveBlocks();
  // For a record of N bytes the lengths are N-1, N+1, 2 and 0. A trailing byte is refused just
  // like a missing one, and the length printed on failure tells the cases apart.
  const std::string cases[] = {bytes.substr(0, bytes.size() - 1), bytes + "x", bytes.substr(0, 2), ""};
  for (const std::string& c : cases) {
    cSerializable* out = nullptr;
    EXPECT_EQ(velda::kErrInvalidArgument, Rebuild(&out, c)) << c.size();
    EXPECT_EQ(nullptr, out) << c.size();
    EXPECT_EQ(blocks, LiveBlocks()) << c.size();
  }
  std::string unknown = bytes;
  // The length stays right and only the first byte changes, which is why the answer is "not found"
  // and not "invalid argument".
  unknown[0] = 0x55;
  cSerializable* out = nullptr;
  EXPECT_EQ(velda::kErrNotFound, Rebuild(&out, unknown));
  EXPECT_EQ(nullptr, out);
}

}  // namespace

namespace {

// Root slot 33 writes the same form: the size alone, then the bytes.
class RecordSerializeTest : public qvr::test::FrameworkTest {};

TEST_F(RecordSerializeTest, GivesTheSizeThenTheBytesOfTheRecord) {
  cTyLastConnect record;
  record.server = L"srv";
  record.lastConnection = 77;
  uint32_t size = 0;
  // A null buffer of size 0 asks for the size alone. 0xFFFFFFFF is accepted in place of the
  // record's own serid, whereas the unrelated 0x12345 is refused below.
  ASSERT_EQ(velda::kOk, g_root->RecordSerialize(&record, 0xFFFFFFFFu, nullptr, 0, &size, 3));
  ASSERT_GT(size, 4u);
  std::string bytes(size, '\0');
  // The failing call gets its own size variable, so the true size is still intact for the calls
  // after it.
  uint32_t small = 5;
  EXPECT_EQ(velda::kErrBufferTooSmall, g_root->RecordSerialize(&record, 0xFFFFFFFFu, &bytes[0], size - 1, &small, 3));
  // The buffer was filled with zeros, so a partial write of nonzero bytes would show here.
  EXPECT_EQ(std::string(size, '\0'), bytes) << "nothing written into a buffer too small";
  ASSERT_EQ(velda::kOk, g_root->RecordSerialize(&record, 0xFFFFFFFFu, &bytes[0], size, &size, 3));
  EXPECT_EQ(velda::kErrInvalidArgument, g_root->RecordSerialize(&record, 0x12345, &bytes[0], size, &size, 3))
      << "another serid than the record's";
  cSerializable* rebuilt = nullptr;
  ASSERT_EQ(velda::kOk, g_root->RecordDeserialize(&rebuilt, bytes.data(), size, 0));
  ASSERT_TRUE(rebuilt->IsBasedOn(cTyLastConnect::eSerId));
  EXPECT_STREQ(L"srv", static_cast<cTyLastConnect*>(rebuilt)->server.c_str());
  EXPECT_EQ(77, static_cast<cTyLastConnect*>(rebuilt)->lastConnection);
  g_root->RecordDestroy(rebuilt);
}

TEST_F(RecordSerializeTest, HoldsEmptyVectorsOfAnyElementButNotFullOnes) {
  cQBObject record;
  record.m_strObjectName = L"C:\\x";
  uint32_t size = 0;
  ASSERT_EQ(velda::kOk, g_root->RecordSerialize(&record, 0xFFFFFFFFu, nullptr, 0, &size, 3));
  unsigned int word = 5;
  ASSERT_TRUE(record.field27.push_back(&word));
  // The same size query succeeded while field27 was empty. One element makes it fail even without
  // a buffer, so the refusal comes before any bytes are asked for.
  EXPECT_EQ(velda::kErrNotImplemented, g_root->RecordSerialize(&record, 0xFFFFFFFFu, nullptr, 0, &size, 3));
}

}  // namespace
