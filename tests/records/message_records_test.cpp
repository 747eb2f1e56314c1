// The small message records: the text holder and its target, the queued
// message record with its all-or-nothing assignment, the localized error
// record, the threat-statistics adapter and the narrow text helper.
#include "common/records/message_records.h"

#include <gtest/gtest.h>

#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

// kNoStorage is what a record's Assign answers when an allocation fails, while kHeapFault is what
// the injected allocation itself reports. Keeping the two codes different lets the fault test show
// that the record answers with its own code and does not hand the allocator's through.
constexpr velda::result_t kNoStorage = velda::Code(0x80000041u);
constexpr velda::result_t kHeapFault = velda::Code(0x80000045u);
// The name of the call that the fault test below makes fail; it has to be the one the payload
// record and the byte array are allocated with.
constexpr char kAlloc[] = "sys.52";

class MessageRecordsTest : public RecordsTest {};

TEST_F(MessageRecordsTest, ATextHolderWritesItsTextBackWhenDestroyed) {
  cRecString target(L"before");
  {
    // The holder keeps the address of the string and writes through it on destruction, so the
    // target has to be declared outside this scope and outlive it.
    cSerString holder(&target);
    holder.text.assign(L"answer");
    // Assign also copies the target pointer, so both objects write to the same string. Locals are
    // destroyed in reverse order of declaration: the copy writes first and the holder overwrites
    // it. Swapping the two declarations would leave "from the copy" behind.
    cSerString copy;
    EXPECT_EQ(0, copy.Assign(&holder, true, false));
    EXPECT_EQ(&target, copy.target);
    copy.text.assign(L"from the copy");
  }
  // The holder is destroyed after its copy: its own text is the last word.
  EXPECT_EQ(L"answer", Text(target));
  {
    // A holder built without a target must skip the write-back, and the earlier answer must still
    // be there afterwards.
    cSerString alone;
    alone.text.assign(L"nowhere");
  }
  EXPECT_EQ(L"answer", Text(target));
}

// A queued message with a payload record and some bytes.
void Fill(cConnectorRecord& record, uint32_t messageClass, uint32_t id, const char* bytes) {
  record.messageClass = messageClass;
  record.messageId = id;
  record.time = 0x0123456789ABCDEFull;
  // This local dies when Fill returns, yet the tests read the payload later, so the record has to
  // keep a copy of its own.
  cTyLastConnect payload;
  payload.server.assign(L"server");
  // A fatal assertion needs a void function and leaves only Fill; the calling test carries on with
  // a half-filled record.
  ASSERT_TRUE(record.payload.assign(&payload));
  // The loop stops before the terminator, so "old" gives three bytes and no trailing zero.
  for (const char* b = bytes; *b != '\0'; ++b) {
    const unsigned char byte = static_cast<unsigned char>(*b);
    record.bytes.push_back(&byte);
  }
}

std::string Bytes(const cConnectorRecord& record) {
  // The length is passed explicitly because the stored bytes have no terminator.
  return std::string(reinterpret_cast<const char*>(record.bytes.m_data), record.bytes.size());
}

TEST_F(MessageRecordsTest, AQueuedMessageCopiesWhole) {
  cConnectorRecord source, destination;
  Fill(source, 0xF35C70CB, 0x1006, "payload bytes");
  // The destination starts with other values in its fields, so the checks below show replacement
  // and not leftovers.
  Fill(destination, 1, 2, "old");
  EXPECT_EQ(0, destination.Assign(&source, true, false));
  EXPECT_EQ(0xF35C70CBu, destination.messageClass);
  EXPECT_EQ(0x1006u, destination.messageId);
  EXPECT_EQ(0x0123456789ABCDEFull, destination.time);
  EXPECT_EQ("payload bytes", Bytes(destination));
  ASSERT_NE(nullptr, destination.payload.get());
  // The addresses must differ: each record has its own payload, equal in content only.
  EXPECT_NE(source.payload.get(), destination.payload.get());
  EXPECT_EQ(L"server", Text(static_cast<cTyLastConnect*>(destination.payload.get())->server));
}

TEST_F(MessageRecordsTest, AnEmptyPayloadDestroysTheDestinationsPayload) {
  cConnectorRecord source, destination;
  Fill(destination, 1, 2, "old");
  // Taken after Fill, so the difference at the end counts just what Assign releases.
  const size_t blocks = HeapBlocks();
  EXPECT_EQ(0, destination.Assign(&source, false, false));
  EXPECT_EQ(nullptr, destination.payload.get());
  EXPECT_TRUE(destination.bytes.empty());
  EXPECT_EQ(blocks - 2, HeapBlocks());  // the payload record and its text; the byte array stays for reuse
}

TEST_F(MessageRecordsTest, ACopyThatCannotGrowTheBytesChangesNothing) {
  struct FaultCase {
    const char* what;
    int skip;  // allocations that succeed before the failing one
  };
  // The payload copy allocates its record first (its text grows by
  // reallocation); the bytes allocate their array after it.
  const FaultCase cases[] = {{"the payload record", 0}, {"the bytes", 1}};
  for (const FaultCase& c : cases) {
    cConnectorRecord source, destination;
    // These 28 bytes replace the three of "old", so the copy needs a larger array. With a text
    // that fits the old one, the second case might never reach its failing allocation.
    Fill(source, 0xF35C70CB, 0x1006, "a longer payload than before");
    Fill(destination, 1, 2, "old");
    // Comparing this address later shows that the old payload was left in place, not swapped for
    // an equal copy.
    cSerializable* held = destination.payload.get();
    const size_t blocks = HeapBlocks();
    // With a skip of 1 the payload copy succeeds and the byte array fails. The finished payload
    // copy must then be released again, which the block count below checks.
    Framework().Fail(kAlloc, kHeapFault, c.skip, -1);
    EXPECT_EQ(kNoStorage, destination.Assign(&source, false, false)) << c.what;
    // A fault left armed could hit the allocations that Fill makes in the next round.
    Framework().ClearFaults();
    EXPECT_EQ(1u, destination.messageClass) << c.what;
    EXPECT_EQ(2u, destination.messageId) << c.what;
    EXPECT_EQ("old", Bytes(destination)) << c.what;
    EXPECT_EQ(held, destination.payload.get()) << c.what;
    EXPECT_EQ(blocks, HeapBlocks()) << c.what;
  }
}

TEST_F(MessageRecordsTest, TheLocalizedErrorTakesItsTwoNumbers) {
  const cLocalizedGuiErrorInfo error(0x8000004C, 7);
  EXPECT_EQ(0x8000004Cu, error.errorCode);
  EXPECT_EQ(7u, error.value);
  for (uint32_t v : error.values) EXPECT_EQ(0u, v);
  EXPECT_TRUE(error.type.empty());
  EXPECT_TRUE(error.localizedText.empty());
  for (uint32_t serid : {0x13C800u, 0x130600u, 0x132C00u, 0xFFFFFFFFu}) EXPECT_TRUE(error.IsBasedOn(serid));
}

TEST_F(MessageRecordsTest, TheAdapterHandsOutItsStatisticsBlock) {
  threats::StatInfo info;
  // Values 1 to 8 give each slot its own number, so reading 8 from the last slot through the
  // untyped pointer shows that the block starts where it should.
  for (uint32_t i = 0; i < 8; ++i) info.values[i] = i + 1;
  cThreatStatistics adapter(info);
  EXPECT_EQ(0x23098E37u, adapter.GetSerId());
  EXPECT_EQ(72u, adapter.GetSize());
  EXPECT_EQ(2u, adapter.words5[1]) << "the performance part keeps its defaults";
  void* block = adapter.GetAdaptedObject();
  // The adapter hands out the address of its own member, not of a copy and not of the record, so
  // the pointer is good only as long as the adapter lives.
  EXPECT_EQ(static_cast<void*>(&adapter.m_info), block);
  EXPECT_NE(static_cast<void*>(&adapter), block);
  EXPECT_EQ(block, const_cast<void*>(static_cast<const cThreatStatistics&>(adapter).GetAdaptedObjectConst()));
  EXPECT_EQ(8u, static_cast<threats::StatInfo*>(block)->values[7]);
  for (uint32_t serid : {0x23098E37u, 0xF6100u, 0x160200u}) EXPECT_TRUE(adapter.IsBasedOn(serid));
  // One id that must be refused keeps IsBasedOn from passing by agreeing to everything.
  EXPECT_FALSE(adapter.IsBasedOn(0xF6000u));
}

TEST_F(MessageRecordsTest, NarrowTextInTheProductsCodePage) {
  EXPECT_EQ(L"proxy.local", Text(MakeRecStringFromNarrow("proxy.local")));
  // Null input gives an empty string without a buffer, so code that reads m_buffer directly has to
  // expect null.
  const cRecString none = MakeRecStringFromNarrow(nullptr);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(nullptr, none.m_buffer);
}

TEST_F(MessageRecordsTest, ScanObjectsStartWithTheirFlagsSet) {
  static_assert(std::is_nothrow_move_constructible_v<cScanObject>);
  cQBScanRequest request;
  cScanObject* object = request.objects.push_back();
  ASSERT_NE(nullptr, object);
  // Comparing all six fields as one list prints them together when a default changes.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 1, 1, 1, 0}),
            (std::vector<uint32_t>{object->field1, object->flags[0], object->flags[1], object->flags[2],
                                   object->flags[3], object->field5}));
  object->text2.assign(L"1a2b");
  cQBScanRequest copy;
  EXPECT_EQ(0, copy.Assign(&request, true, false));
  ASSERT_EQ(1u, copy.objects.size());
  EXPECT_EQ(L"1a2b", Text(copy.objects[0].text2));
  const cTyLastConnect connect;
  EXPECT_EQ(-1, connect.lastConnection);
  const cResolveThreatInfoToTextFile request2;
  EXPECT_EQ(0u, request2.id);
  // These offsets pin the layout: a field added or reordered ahead of id or text breaks them.
  EXPECT_EQ(8u, offsetof(cResolveThreatInfoToTextFile, id));
  EXPECT_EQ(16u, offsetof(cResolveThreatInfoToTextFile, text));
}

}  // namespace
}  // namespace qvr::test
