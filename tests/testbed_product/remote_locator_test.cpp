// The product's remote service locator and its objects, and the delivery of
// the product's messages on a framework thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "common/framework_objects.h"
#include "common/records/message_records.h"
#include "sdk/product/remote_services.h"
#include "tests/testbed_product/product_test_support.h"

namespace {

using qvr::test::ProductTest;

// A receiver as a connector hands it to an event source: counts its references.
struct CountedReceiver : ruk::IObject {
  long AddRef() override { return ++count; }
  // Deletes nothing at zero, because the receivers live on a test's stack; a test reads the count
  // to see who still holds a reference.
  long Release() override { return --count; }
  ruk::result_t QueryInterface(ruk::iid_t, void**) override { return velda::kErrInterfaceNotSupported; }
  // Starts at 1 for the test's own reference. Anything above that is held by the product.
  std::atomic<long> count{1};
};

// Adds the remote service locator, taken from the proxy, to the product fixture.
class RemoteLocatorTest : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    ASSERT_EQ(velda::kOk, VDGetRemoteServiceLocator(proxy_, locator_.Ref()));
  }
  void TearDown() override {
    // The locator came from the proxy, so it is released before the base class gives the proxy
    // back.
    locator_.reset();
    ProductTest::TearDown();
  }
  // Returns an empty pointer when the service is refused. The reason is passed on only if the
  // caller supplies a result.
  template <class I>
  ruk::objptr_t<I> Service(uint32_t iid, uint32_t sid, velda::result_t* result = nullptr) {
    ruk::objptr_t<I> service;
    const velda::result_t r = locator_->GetService(iid, sid, service.VoidRef());
    if (result) *result = r;
    return service;
  }
  ruk::objptr_t<ruk::IServiceLocator> locator_;
};

// Each id serves twice: as the interface id asked of the locator, with sid 0, and as the key under
// which the product lists subscribers.
const uint32_t kSources[] = {0x9A84C54Fu, 0x20409ED6u, 0x20A7E97Eu, 0xE1D26E22u, 0xA14759BEu, 0x36AC0133u, 0x31A6D1B3u};

TEST_F(RemoteLocatorTest, EachEventSourceKeepsItsSubscribersUntilUnsubscribedByCookie) {
  CountedReceiver receiver;
  for (uint32_t id : kSources) {
    auto source = Service<IRukEventSource>(id, 0);
    ASSERT_TRUE(source) << std::hex << id;
    ASSERT_EQ(velda::kOk, source->Subscribe(&receiver)) << std::hex << id;
    ASSERT_EQ(1u, product_->Subscribers(id).size());
    EXPECT_EQ(&receiver, product_->Subscribers(id)[0]);
  }
  // The test's own reference plus one for each of the seven sources, 8 in all.
  EXPECT_EQ(1 + 7, receiver.count);
  for (uint32_t id : kSources) {
    // This is a newly fetched source object, since the one that subscribed was released at the end
    // of its loop pass. The subscription is therefore kept per id and outlives the object it was
    // made through.
    auto source = Service<IRukEventSource>(id, 0);
    // The cookie is the receiver's address cut to 32 bits. A second use of it finds nothing, as
    // the first removed the entry.
    EXPECT_EQ(velda::kOk, source->Unsubscribe(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&receiver))));
    EXPECT_EQ(velda::kErrNotFound, source->Unsubscribe(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&receiver))));
    EXPECT_TRUE(product_->Subscribers(id).empty());
  }
  EXPECT_EQ(1, receiver.count);
}

TEST_F(RemoteLocatorTest, AFailedSubscribeKeepsNothing) {
  CountedReceiver receiver;
  // The fault names the source by its id in lower-case hex.
  control_->Fail("source.20a7e97e.3", velda::kErrAccessDenied);
  auto source = Service<IRukEventSource>(0x20A7E97Eu, 0);
  EXPECT_EQ(velda::kErrAccessDenied, source->Subscribe(&receiver));
  EXPECT_TRUE(product_->Subscribers(0x20A7E97Eu).empty());
  // A refused Subscribe must hold no reference, or the receiver would stay counted with nobody
  // left to release it.
  EXPECT_EQ(1, receiver.count);
}

struct UnknownCase {
  uint32_t iid;
  uint32_t sid;
};
// The first row pairs a known event source id with sid 1: both numbers have to match, not the
// interface id alone.
const UnknownCase kUnknown[] = {{0x9A84C54Fu, 1}, {0x88867602u, 0}, {0x12345678u, 0}};

TEST_F(RemoteLocatorTest, UnknownServicesAreRefusedAndForcedOnesAnswerTheirResult) {
  for (const UnknownCase& c : kUnknown) {
    velda::result_t result = 0;
    EXPECT_FALSE(Service<ruk::IObject>(c.iid, c.sid, &result)) << std::hex << c.iid;
    EXPECT_EQ(velda::kErrNotFound, result);
  }
  // The pair asked for next would succeed without the fault, so the result shows that the forced
  // answer comes first.
  control_->Fail("locator.3", velda::kErrNotReady);
  velda::result_t result = 0;
  EXPECT_FALSE(Service<ruk::IObject>(0x9A84C54Fu, 0, &result));
  EXPECT_EQ(velda::kErrNotReady, result);
}

TEST_F(RemoteLocatorTest, ThreatStatisticsGiveTheBlockTheTestSet) {
  // The words all differ, so a swapped or shifted position shows up.
  const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  product_->SetThreatStatistics(words);
  auto statistics = Service<threats::IStatistics>(threats::IStatistics::IID, threats::kSidStatistics);
  ASSERT_TRUE(statistics);
  threats::StatInfo block{};
  ASSERT_EQ(velda::kOk, statistics->GetStatistics(&block, 0, 0));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], block.values[i]) << i;
  control_->Fail("stats.3", velda::kErrNotReady);
  // Zeroed beforehand: a failed read must leave the caller's block as it was.
  threats::StatInfo untouched{};
  EXPECT_EQ(velda::kErrNotReady, statistics->GetStatistics(&untouched, 0, 0));
  EXPECT_EQ(0u, untouched.values[0]);
}

TEST_F(RemoteLocatorTest, TheFacadeHoldsTheAgentCallbackUntilNullIsSet) {
  CountedReceiver callback;
  auto facade = Service<product::IEncryptionAgentFacade>(product::kIidEncryptionFacade, 0);
  ASSERT_TRUE(facade);
  ASSERT_EQ(velda::kOk, facade->SetAgentCallback(&callback));
  EXPECT_EQ(&callback, product_->AgentCallback());
  // One reference is the test's and one the product's. Setting null releases the product's and
  // brings the count back to 1.
  EXPECT_EQ(2, callback.count);
  ASSERT_EQ(velda::kOk, facade->SetAgentCallback(nullptr));
  EXPECT_EQ(nullptr, product_->AgentCallback());
  EXPECT_EQ(1, callback.count);
}

TEST_F(RemoteLocatorTest, EveryObjectIsCountedUntilItsLastRelease) {
  // The fixture's locator is itself one of the counted objects.
  EXPECT_EQ(1u, product_->LiveLocatorObjects());
  {
    auto source = Service<IRukEventSource>(0x9A84C54Fu, 0);
    EXPECT_EQ(2u, product_->LiveLocatorObjects());
  }
  EXPECT_EQ(1u, product_->LiveLocatorObjects());
  // Releases the locator early to see the count reach zero; the reset in TearDown then finds an
  // empty pointer.
  locator_.reset();
  EXPECT_EQ(0u, product_->LiveLocatorObjects());
}

// Filled in on the delivering thread and read by the test without a lock, so a test may look only
// once the delivery has finished.
struct Delivery {
  DWORD threadId = 0;
  uint32_t msgClass = 0;
  uint32_t msgId = 0;
  void* buffer = nullptr;
};
Delivery g_delivery;

velda::result_t RecordingProcedure(void* context, uint32_t msgClass, uint32_t msgId, velda::IObject*, velda::IObject*,
                                   void*, void* buffer, uint32_t*) {
  auto* delivery = static_cast<Delivery*>(context);
  delivery->threadId = ::GetCurrentThreadId();
  delivery->msgClass = msgClass;
  delivery->msgId = msgId;
  delivery->buffer = buffer;
  // An unusual value, so the test can tell that the procedure's own result came back to the
  // sender.
  return 0x1234;
}

TEST_F(RemoteLocatorTest, MessagesOfTheProductArriveOnAFrameworkThread) {
  uint32_t size = 4;
  uint32_t value = 7;
  // Without a receiver the delivery is refused and nothing is called.
  EXPECT_EQ(velda::kErrNotInitialized, product_->DeliverProductMessage(0x2937151Du, 0x45AA72E6u, &value, &size));
  Delivery delivery;
  product_->SetMessageReceiver(&RecordingProcedure, &delivery);
  // Waits for the procedure although it runs on another thread: its result is returned here, and
  // the record can be read straight away.
  EXPECT_EQ(0x1234, product_->DeliverProductMessage(0x2937151Du, 0x45AA72E6u, &value, &size));
  EXPECT_NE(0u, delivery.threadId);
  EXPECT_NE(::GetCurrentThreadId(), delivery.threadId);
  EXPECT_EQ(0x2937151Du, delivery.msgClass);
  EXPECT_EQ(0x45AA72E6u, delivery.msgId);
  // The buffer is handed through by address, so it has to stay valid during the delivery.
  EXPECT_EQ(&value, delivery.buffer);

  Delivery posted;
  product_->SetMessageReceiver(&RecordingProcedure, &posted);
  product_->PostProductMessage(0xA4094CA0u, 0xCDF441E7u, nullptr, nullptr);
  // Posting does not report the procedure's result, so the test waits here before it reads the
  // record, which must also outlive the delivery.
  product_->WaitDeliveries();
  EXPECT_EQ(0xCDF441E7u, posted.msgId);
  EXPECT_NE(::GetCurrentThreadId(), posted.threadId);
}

}  // namespace
