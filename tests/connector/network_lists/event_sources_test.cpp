// The list receivers subscribed to the simulated product's event sources as
// the product link subscribes them: the events arrive on a framework thread
// and reach the agent.
#include <gtest/gtest.h>

#include "common/framework_objects.h"
#include "common/remote_helpers.h"
#include "sdk/product/remote_services.h"
#include "tests/connector/network_lists/receivers_fixture.h"

namespace {

using qvr::test::Published;

// Subscribes `receiver` to the source for the scope.
class Subscription {
 public:
  // The caller casts the receiver to the interface that belongs to the source, since a receiver
  // with several base interfaces has a different address for each. The same address yields the
  // cookie, so both must come from one pointer.
  Subscription(uint32_t sourceId, ruk::IObject* receiver) {
    m_locator = remote_api::GetServiceLocator();
    EXPECT_EQ(0, m_locator->GetService(sourceId, 0, m_source.VoidRef()));
    EXPECT_EQ(0, m_source->Subscribe(receiver));
    // The source identifies a subscriber by the low 32 bits of its pointer; in a 64-bit build the
    // upper half is cut off by this cast. Unsubscribe has to be given exactly this value.
    m_cookie = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(receiver));
  }
  // Runs at the end of the test body, before the fixture's TearDown, so the receiver is still
  // alive when the source lets go of it.
  ~Subscription() { EXPECT_EQ(0, m_source->Unsubscribe(m_cookie)); }

 private:
  ruk::objptr_t<ruk::IServiceLocator> m_locator;
  ruk::objptr_t<IRukEventSource> m_source;
  uint32_t m_cookie = 0;
};

using ThreatSourceTest = qvr::test::ReceiverTest<antimalware::ThreatEventsReciever>;
using StartLogSourceTest = qvr::test::ReceiverTest<app_ctrl::AppStartLogEventReciever>;
using ControlSourceTest = qvr::test::ReceiverTest<app_ctrl::ApplicationControlEventReciever>;

TEST_F(ThreatSourceTest, ABatchFromTheSourceReachesTheAgent) {
  const Subscription subscription(product::kSourceThreats, static_cast<antimalware::IThreatEvents*>(receiver_.get()));
  antimalware::ThreatStorageStateChange change;
  change.threatId = 5;
  // Both states are 4, so the event does not depend on a change of state here. The id 5 is
  // published as 16 hexadecimal digits, inside the array that a batch uses in place of a single
  // ListItemId.
  change.previousState = 4;
  change.newState = 4;
  change.flag1 = true;
  EXPECT_EQ((std::vector<velda::result_t>{0}), framework_->EventSources()->FireThreatStates({change}));
  EXPECT_EQ((std::vector<Published>{{L"NLST: ItemModified", L"ListName=s:Backup; ListItemsIds=[s:0000000000000005]"}}),
            Events());
}

TEST_F(StartLogSourceTest, ARefusedEventIsAnsweredToTheSource) {
  const Subscription subscription(product::kSourceAppStartLog,
                                  static_cast<app_ctrl::IApplicationStartLogEvents*>(receiver_.get()));
  EXPECT_EQ((std::vector<velda::result_t>{0}),
            framework_->EventSources()->FireStartLogChange(velda::testbed::StartLogChange::kDeleted, 2));
  // From here on the notifier raises 1182. The receiver must not let that escape into the
  // framework's thread, so the source gets the result 0x80000040 instead.
  notifier_.ThrowFromSlot(8, 1182);
  EXPECT_EQ((std::vector<velda::result_t>{velda::Code(0x80000040u)}),
            framework_->EventSources()->FireStartLogChange(velda::testbed::StartLogChange::kAdded, 2));
  const std::vector<Published> events = Events();
  // Two events although one was refused: the recorder keeps the refused one as well.
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(L"NLST: ItemDeleted", events[0].type);
}

TEST_F(ControlSourceTest, AVerdictFromTheSourceReachesTheAgent) {
  const Subscription subscription(product::kSourceAppControl,
                                  static_cast<app_ctrl::IEnterpriseApplicationControlEvents*>(receiver_.get()));
  velda::testbed::LaunchVerdict launch;
  launch.id = 1;
  launch.text = L"t";
  // This verdict is published as a tested denial. The value 3 below has no event: the source gets
  // 0x8000004A and the list of events stays at one.
  launch.verdict = 0x80000002u;
  EXPECT_EQ((std::vector<velda::result_t>{0}), framework_->EventSources()->FireLaunchVerdict(launch));
  launch.verdict = 3;
  EXPECT_EQ((std::vector<velda::result_t>{velda::Code(0x8000004Au)}),
            framework_->EventSources()->FireLaunchVerdict(launch));
  const std::vector<Published> events = Events();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(L"GNRL_EV_APP_LAUNCH_TESTED_DENIED", events[0].type);
}

using EscrowSourceTest = qvr::test::ReceiverTest<FdeInfoProviderEventReceiver>;
using DiskAccountsSourceTest = qvr::test::ReceiverTest<FdeServiceProviderEventsReciever>;
using ErrorsSourceTest = qvr::test::ReceiverTest<FileEncryption::EncryptionErrorsStorageEventsReciever>;

TEST_F(EscrowSourceTest, AChangeOfTheEscrowDataReachesTheAgent) {
  const Subscription subscription(product::kSourceFdeInfo,
                                  static_cast<data_protection::facade::IFdeInfoProviderEvents*>(receiver_.get()));
  EXPECT_EQ((std::vector<velda::result_t>{0}), framework_->EventSources()->FireEscrowChange());
  // The event carries no parameters; it only tells the agent that the data changed.
  EXPECT_EQ((std::vector<Published>{{L"EV_ENCRYPTION_INFO_MODIFIED", L""}}), Events());
}

TEST_F(DiskAccountsSourceTest, AChangeOfTheAccountsReachesTheAgent) {
  const Subscription subscription(product::kSourceFdeService,
                                  static_cast<data_protection::facade::IFdeServiceProviderEvents*>(receiver_.get()));
  EXPECT_EQ((std::vector<velda::result_t>{0}), framework_->EventSources()->FireDiskAccountsChange());
  // This change is no published event but a call to the notifier's TasksSettingsChange, so the
  // recorded calls are checked instead of Events().
  ASSERT_EQ(1u, notifier_.CallsOf("TasksSettingsChange").size());
}

TEST_F(ErrorsSourceTest, AnAddedErrorReachesTheAgentAndAHeldBackOneDoesNot) {
  const Subscription subscription(product::kSourceFleErrors,
                                  static_cast<FileEncryption::IEncryptionErrorsStorageEvents*>(receiver_.get()));
  velda::testbed::EncryptionErrorEntry error;
  error.id = L"E1";
  error.errorType = 2;
  EXPECT_EQ((std::vector<velda::result_t>{0}),
            framework_->EventSources()->FireErrorChange(velda::testbed::ErrorChange::kAdded, error));
  // A held-back error is still answered with 0, so the source sees no failure, but its
  // modification is not published. The removal is published even with the hold-back text set,
  // which makes two events out of three changes.
  error.holdBack = L"wait";
  EXPECT_EQ((std::vector<velda::result_t>{0}),
            framework_->EventSources()->FireErrorChange(velda::testbed::ErrorChange::kModified, error));
  EXPECT_EQ((std::vector<velda::result_t>{0}),
            framework_->EventSources()->FireErrorChange(velda::testbed::ErrorChange::kRemoved, error));
  EXPECT_EQ((std::vector<Published>{{L"NLST: ItemAdded", L"ListName=s:DataProtectionErrors; ListItemId=s:E1"},
                                    {L"NLST: ItemDeleted", L"ListName=s:DataProtectionErrors; ListItemId=s:E1"}}),
            Events());
}

}  // namespace
