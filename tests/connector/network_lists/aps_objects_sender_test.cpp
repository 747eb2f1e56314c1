// ApsObjectsSender: an APS object's body read by the agent in chunks of its
// buffer's size, through requests of at most 1 MiB to the GNX store.
#include "connector/list_sources/aps_objects_sender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/connector/network_lists/aps_fixture.h"

namespace {

using qvr::test::ApsItemId;
using qvr::test::ApsTest;
using Requests = std::vector<std::pair<uint64_t, uint32_t>>;

// The largest amount the sender asks of the store in one request, 2^20 bytes.
constexpr uint32_t kMiB = 1048576;

// The sender reads the object whose id starts with byte 0, so each test stores its body with
// PutObject(0, ...). A test that stores nothing sees an unknown object.
class SenderTest : public ApsTest {
 protected:
  // The base has to run first, because the sender is constructed with the receiver it makes.
  void SetUp() override {
    ApsTest::SetUp();
    sender_.reset(new ApsObjectsSender(ApsItemId(), receiver_.get()));
  }
  // The sender holds a reference to the manager, so it is dropped before the base takes the
  // manager's subscriptions and services away.
  void TearDown() override {
    sender_.reset();
    ApsTest::TearDown();
  }

  // A body of `size` bytes whose byte i is i mod 251.
  static std::string Body(size_t size) {
    std::string body(size, '\0');
    // 1 MiB is not a multiple of 251: byte 1048576 has the value 149, not 0. A step copied from or
    // to the wrong MiB therefore fails the comparison.
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i % 251);
    return body;
  }

  qvr::test::Ref<ApsObjectsSender> sender_;
};

TEST_F(SenderTest, ABufferOfThreeMiBOnAFiveMiBBodyIsFilledInOneMiBSteps) {
  const std::string body = Body(5 * kMiB);
  PutObject(0, L"C:\\x.bin", body);
  std::vector<char> buffer(3 * kMiB);
  uint32_t count = 0;
  EXPECT_EQ(0, sender_->GetFileChunk(0, buffer.data(), 3 * kMiB, &count));
  EXPECT_EQ(3 * kMiB, count);
  EXPECT_EQ(0, std::memcmp(buffer.data(), body.data(), 3 * kMiB));
  // The code is 0 while the buffer gets filled and 1 once the body ends. This call asks for 3 MiB
  // at 3 MiB, gets two full steps, and its third request at 5 MiB brings nothing, which is how the
  // end is noticed; the 2 MiB already copied still count.
  EXPECT_EQ(1, sender_->GetFileChunk(3 * kMiB, buffer.data(), 3 * kMiB, &count));
  EXPECT_EQ(2 * kMiB, count);
  EXPECT_EQ(0, std::memcmp(buffer.data(), body.data() + 3 * kMiB, 2 * kMiB));
  EXPECT_EQ((Requests{{0, kMiB}, {kMiB, kMiB}, {2 * kMiB, kMiB}, {3 * kMiB, kMiB}, {4 * kMiB, kMiB}, {5 * kMiB, kMiB}}),
            Store()->ChunkRequests());
}

TEST_F(SenderTest, ABodyOfExactlyTheBufferSizeEndsWithAnEmptyChunk) {
  PutObject(0, L"x", Body(100));
  char buffer[100];
  uint32_t count = 0;
  // A filled buffer gives 0 even though the body is used up, as the sender learns of the end only
  // from a short answer. A reader has to go on until 1 and must accept an empty last chunk.
  EXPECT_EQ(0, sender_->GetFileChunk(0, buffer, 100, &count));
  EXPECT_EQ(100u, count);
  EXPECT_EQ(1, sender_->GetFileChunk(100, buffer, 100, &count));
  EXPECT_EQ(0u, count);
}

TEST_F(SenderTest, AStoreAnsweringMoreNeverWritesPastTheBufferNorCountsMore) {
  PutObject(0, L"x", Body(3 * kMiB));
  Store()->SetChunkOverrun(4096);
  // The extra 4096 bytes are a guard zone as long as the overrun. The second request asks only for
  // the 100 bytes still free, so an unclipped answer would run into the '#' bytes.
  std::vector<char> buffer(kMiB + 100 + 4096, '#');
  uint32_t count = 0;
  EXPECT_EQ(0, sender_->GetFileChunk(0, buffer.data(), kMiB + 100, &count));
  EXPECT_EQ(kMiB + 100, count);
  EXPECT_EQ(std::string(4096, '#'), std::string(buffer.data() + kMiB + 100, 4096));
  EXPECT_EQ((Requests{{0, kMiB}, {kMiB, 100}}), Store()->ChunkRequests());
}

struct CodeCase {
  const char* name;
  velda::result_t fault;  // on "apsstore.5"
  int code;
};
// Several store results share one code: 2 is a missing object, 4 a state that does not allow the
// read, 5 an unsupported call, and 3 anything else.
const CodeCase kCodes[] = {
    {"not found", velda::kErrNotFound, 2},         {"locked", velda::kErrLocked, 4},
    {"not locked", velda::kErrNotLocked, 4},       {"not ready", velda::kErrNotReady, 4},
    {"invalid state", velda::kErrInvalidState, 4}, {"not initialized", velda::kErrNotInitialized, 4},
    {"not supported", velda::kErrNotSupported, 5}, {"not implemented", velda::kErrNotImplemented, 5},
    {"other", velda::kErrUnexpected, 3},
};

TEST_F(SenderTest, StoreFailuresMapToTheChunkCodesKeepingWhatArrivedBefore) {
  PutObject(0, L"x", Body(2 * kMiB));
  std::vector<char> buffer(2 * kMiB);
  for (const CodeCase& c : kCodes) {
    framework_->ClearFaults();
    // The last argument lets one read pass, so the first MiB arrives and the second request fails.
    // The count must then be 1 MiB and neither 0 nor the preset 5, so the agent can keep what it
    // received.
    framework_->Fail("apsstore.5", c.fault, 1);
    uint32_t count = 5;
    EXPECT_EQ(c.code, sender_->GetFileChunk(0, buffer.data(), 2 * kMiB, &count)) << c.name;
    EXPECT_EQ(kMiB, count) << c.name;
  }
}

TEST_F(SenderTest, CallsWithoutWhatTheyNeedFailWithThree) {
  PutObject(0, L"x", Body(10));
  char buffer[10];
  uint32_t count = 5;
  // An empty buffer size still resets the count from 5 to 0. None of these three calls may reach
  // the store, which the empty request list confirms.
  EXPECT_EQ(3, sender_->GetFileChunk(0, buffer, 0, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(3, sender_->GetFileChunk(0, nullptr, 10, &count));
  EXPECT_EQ(3, sender_->GetFileChunk(0, buffer, 10, nullptr));
  EXPECT_TRUE(Store()->ChunkRequests().empty());
  // Here the arguments are fine but the sender itself is not: one has an id that is not an APS id,
  // the other has no manager. Both give 3, the same code as bad arguments.
  qvr::test::Ref<ApsObjectsSender> notAps(new ApsObjectsSender(L"0000000000000005", receiver_.get()));
  EXPECT_EQ(3, notAps->GetFileChunk(0, buffer, 10, &count));
  qvr::test::Ref<ApsObjectsSender> noManager(new ApsObjectsSender(ApsItemId(), nullptr));
  EXPECT_EQ(3, noManager->GetFileChunk(0, buffer, 10, &count));
}

TEST_F(SenderTest, WithoutTheStoreTheChunkIsNotReady) {
  PutObject(0, L"x", Body(10));
  // The manager answers kErrNotReady when the store lookup fails, and the sender maps that to 4.
  // An unreachable product, in the next test, gives 3 instead.
  framework_->Fail("locator.3", velda::kErrNotFound, 0, -1);
  char buffer[10];
  uint32_t count = 5;
  EXPECT_EQ(4, sender_->GetFileChunk(0, buffer, 10, &count));
  EXPECT_EQ(0u, count);
}

TEST_F(SenderTest, AProductThatCannotBeReachedGivesThreeAndProductUnavailable) {
  PutObject(0, L"x", Body(10));
  framework_->Fail("VDGetObjectProxy", velda::kErrNotFound, 0, -1);
  char buffer[10];
  uint32_t count = 5;
  EXPECT_EQ(3, sender_->GetFileChunk(0, buffer, 10, &count));
  ZQPAR::Params* info = nullptr;
  EXPECT_EQ(1195, qvr::test::Catch([&] { sender_->GetFileInfo(&info); }).code);
  EXPECT_EQ(nullptr, info);
}

TEST_F(SenderTest, APositionPastTheSignedRangeIsTheEnd) {
  PutObject(0, L"x", Body(10));
  char buffer[4];
  // 0x8000000000000000 is 2^63, the first position that a signed 64-bit offset cannot hold. It is
  // answered as the end of the file without asking the store, since a converted offset would be
  // negative.
  for (const uint64_t position : {0x8000000000000000ull, ~0ull}) {
    uint32_t count = 5;
    EXPECT_EQ(1, sender_->GetFileChunk(position, buffer, 4, &count)) << position;
    EXPECT_EQ(0u, count) << position;
  }
  EXPECT_TRUE(Store()->ChunkRequests().empty());
}

TEST_F(SenderTest, TheFileInfoCarriesTheNameAndTheWhole64BitSize) {
  velda::testbed::ApsStoreObject object = PutObject(0, L"C:\\store/evil.exe", "");
  // 0x100000005 is 4294967301; cut to 32 bits it would be 5. The item's Params would show 0 for
  // such a size, so the file info needs its own 64-bit value.
  object.fileSize = 0x100000005ull;
  Store()->SetObject(object);
  qvr::test::Ref<ZQPAR::Params> info;
  sender_->GetFileInfo(info.out());
  EXPECT_EQ(L"ZQCONN_NLST_FNAME=s:evil.exe; ZQCONN_NLST_FIZE=l:4294967301", qvr::test::ParamsText(info.get()));
}

TEST_F(SenderTest, AnUnusableNameIsReplacedByTheItemId) {
  // Nothing follows the last separator, so the title is empty and the item id takes its place.
  PutObject(0, L"C:\\store\\", "");
  qvr::test::Ref<ZQPAR::Params> info;
  sender_->GetFileInfo(info.out());
  EXPECT_EQ(L"ZQCONN_NLST_FNAME=s:" + ApsItemId() + L"; ZQCONN_NLST_FIZE=l:0", qvr::test::ParamsText(info.get()));
}

TEST_F(SenderTest, FileInfoFailuresRaiseTheirAgentErrors) {
  ZQPAR::Params* info = nullptr;
  // Not in the store.
  qvr::test::CaughtError caught = qvr::test::Catch([&] { sender_->GetFileInfo(&info); });
  EXPECT_EQ(1195, caught.code);
  // The object now exists, so the null out-pointer is the only thing left to fail. Each cause has
  // its own error: 1195 for an object that cannot be described, 1187 for the null pointer, and
  // 1182 for a sender made without a manager or an id.
  PutObject(0, L"x", "");
  caught = qvr::test::Catch([&] { sender_->GetFileInfo(nullptr); });
  EXPECT_EQ(1187, caught.code);
  EXPECT_EQ("ppFileInfo", caught.param);
  qvr::test::Ref<ApsObjectsSender> noManager(new ApsObjectsSender(ApsItemId(), nullptr));
  EXPECT_EQ(1182, qvr::test::Catch([&] { noManager->GetFileInfo(&info); }).code);
  qvr::test::Ref<ApsObjectsSender> noId(new ApsObjectsSender(L"", receiver_.get()));
  EXPECT_EQ(1182, qvr::test::Catch([&] { noId->GetFileInfo(&info); }).code);
  EXPECT_EQ(nullptr, info);
}

TEST_F(SenderTest, TheSenderAnswersItsTwoInterfaceNamesOnly) {
  // A non-null start value shows that a refused query clears the pointer.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(sender_->QueryInterface("ZQCONN::NetworkList3", &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_TRUE(sender_->QueryInterface("ZQCONN::NetworkListItemsFile", &object));
  EXPECT_EQ(static_cast<ZQCONN::NetworkListItemsFile*>(sender_.get()), object);
  // The successful query added a reference for the caller, which is given back here.
  sender_->Release();
  const qvr::test::CaughtError caught = qvr::test::Catch([&] { sender_->QueryInterface("ZQSTD::ZQBaseQI", nullptr); });
  EXPECT_EQ(1187, caught.code);
  EXPECT_EQ("ppObject", caught.param);
}

TEST_F(SenderTest, TheSenderHoldsTheManagerUntilItsLastRelease) {
  // Release returns the count that remains, so the AddRef and Release pair reads the current count
  // without changing it. The fixture's own sender is already included, hence the comparison with
  // `before` and not with a fixed number.
  const long before = (receiver_->AddRef(), receiver_->Release());
  qvr::test::Ref<ApsObjectsSender> other(new ApsObjectsSender(ApsItemId(), receiver_.get()));
  EXPECT_EQ(before + 1, (receiver_->AddRef(), receiver_->Release()));
  other.reset();
  EXPECT_EQ(before, (receiver_->AddRef(), receiver_->Release()));
}

}  // namespace
