// The started product link a message test talks to: the link started with
// a recording agent notifier, a Task Manager proxy held on request as the
// connect holds it (and given back before the link goes), and the
// dispatcher called as the receiver calls it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/records/record_cast.h"
#include "sdk/velda/api.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/velda/product/product_control.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/support/sdk_test_util.h"

extern "C" velda::result_t VDGetObjectProxy(int32_t processId, const char* name, velda::IObject** out);
extern "C" velda::result_t VDReleaseObjectProxy(velda::IObject* proxy);

namespace qvr::test {

// A time well after the system started.
inline constexpr ZQCONN::TimePair kReceived{0x70000000, 250};
inline constexpr uint64_t kEpoch = 6213559680000000000ull;

class MessageLinkTest : public ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
    link_ = std::make_unique<CProductConnector>();
    StartLink();
    control_->ClearTraceLines();
  }
  void TearDown() override {
    DetachTaskManager();
    ProductLinkTest::TearDown();
  }

  // Starts the link (again) and waits until its task's first pass, which
  // takes and gives back a proxy of its own, is over.
  void StartLink() {
    const uint32_t passes = link_->WatchPasses();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() > passes; }));
  }

  // Holds a Task Manager proxy as the connect does.
  void AttachTaskManager() {
    velda::IObject* proxy = nullptr;
    ASSERT_EQ(velda::kOk, VDGetObjectProxy(velda::kAnyProcess, "TaskManager", &proxy));
    link_->TaskManagerProxy().m_pProxy = proxy;
    attached_ = proxy;
  }
  // Gives back only the proxy the test attached, while the link still holds
  // it: one the link's task took is the task's to give back, under the Task
  // Manager's lock, and one the link's stop already gave back is gone.
  void DetachTaskManager() {
    velda::IObject* const mine = attached_;
    attached_ = nullptr;
    if (mine == nullptr || link_ == nullptr || link_->TaskManagerProxy().m_pProxy != mine) return;
    link_->TaskManagerProxy().m_pProxy = nullptr;
    EXPECT_EQ(velda::kOk, VDReleaseObjectProxy(mine));
  }

  velda::result_t Dispatch(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size,
                           ZQCONN::TimePair time = kReceived) {
    return link_->ProcessProductMessage(msgClass, msgId, nullptr, nullptr, nullptr, buffer, size, time);
  }
  velda::result_t DispatchRecord(uint32_t msgClass, uint32_t msgId, cSerializable* record,
                                 ZQCONN::TimePair time = kReceived) {
    return Dispatch(msgClass, msgId, record, RecordPayloadSizePointer(), time);
  }

  std::vector<std::string> Operations() {
    std::vector<std::string> ops;
    for (const testbed::agent::NotifierCall& call : notifier_.Calls()) ops.push_back(call.operation);
    return ops;
  }

  void SetProfileValues(bool roaming, long port) {
    Ref<ZQPAR::Params> profile = NewParams();
    SdkPtrValue<ZQPAR::BoolValue>(profile.get(), L"ZQCONN_PRFO_ROAMING", roaming);
    SdkPtrValue<ZQPAR::IntValue>(profile.get(), L"ZQCONN_PRFO_ACTPRX_PORT", port);
    notifier_.SetProfileInfo(profile.get());
  }
  template <class V, class T>
  static void SdkPtrValue(ZQPAR::Params* params, const wchar_t* name, T value) {
    Ref<V> v;
    ZQPAR::CreateValue(value, v.out());
    params->AddValue(name, v.get());
  }

  testbed::agent::RecordingNotifier notifier_;
  velda::testbed::ProductControl* product_ = nullptr;

 private:
  velda::IObject* attached_ = nullptr;
};

}  // namespace qvr::test
