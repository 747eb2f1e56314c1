// The application synchronizer as the hub: which object each interface name
// gives, the counts of the objects it contains, and what those objects answer
// before their own behaviour is built.
#include "connector/entry/app_synchronizer.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "connector/product_link/product_connector.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::CallSlot;
using qvr::test::Catch;

static_assert(!std::is_destructible_v<CNetworkListImpl>, "only the hub destroys it");
static_assert(!std::is_destructible_v<CAppFirewallHookImpl>, "only the hub destroys it");
static_assert(!std::is_destructible_v<CProfilesNotifierImpl>, "only the hub destroys it");
static_assert(!std::is_destructible_v<CAppNotificationDefaultsImpl>, "only the hub destroys it");
static_assert(!std::is_destructible_v<CEncryptionInfoProviderImpl>, "only the hub destroys it");

// A hub as the root holds it: one reference, released at the end.
class HubTest : public ::testing::Test {
 protected:
  ~HubTest() override { EXPECT_EQ(0, hub_->Release()); }

  // What the hub hands out for `name`, with the reference that adds.
  void* Ask(const char* name) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_TRUE(hub_->QueryInterface(name, &out)) << name;
    return out;
  }

  CAppSynchronizerImpl* hub_ = new CAppSynchronizerImpl();
};

struct Contained {
  const char* label;
  ZQSTD::ZQBaseQI* object;            // as the hub hands it out
  std::vector<const char*> hubNames;  // the names the hub gives it for
  std::vector<const char*> ownNames;  // the names it answers itself
};

std::vector<Contained> ContainedObjects(CAppSynchronizerImpl& hub) {
  return {
      {"network list",
       static_cast<ZQCONN::NetworkList3*>(&hub.NetworkList()),
       {"ZQCONN::NetworkList", "ZQCONN::NetworkList2", "ZQCONN::NetworkList3"},
       {"ZQSTD::ZQBaseQI", "ZQCONN::NetworkList3"}},
      {"firewall hook",
       &hub.FirewallHook(),
       {"ZQCONN::AppFirewallHook"},
       {"ZQSTD::ZQBaseQI", "ZQCONN::AppFirewallHook"}},
      {"profiles notifier",
       &hub.ProfilesNotifier(),
       {"ZQCONN::ProfilesNotifier"},
       {"ZQSTD::ZQBaseQI", "ZQCONN::ProfilesNotifier"}},
      {"notification defaults",
       &hub.NotificationDefaults(),
       {"ZQCONN::AppNotificationDefaults"},
       {"ZQSTD::ZQBaseQI", "ZQCONN::AppNotificationDefaults"}},
      {"encryption-info provider",
       &hub.EncryptionInfoProvider(),
       {"ZQCONN::EncryptionInfoProvider"},
       {"ZQSTD::ZQBaseQI", "ZQCONN::EncryptionInfoProvider"}},
  };
}

const char* const kEveryHubName[] = {"ZQSTD::ZQBaseQI",
                                     "ZQCONN::AppSynchronizer",
                                     "ZQCONN::NetworkList",
                                     "ZQCONN::NetworkList2",
                                     "ZQCONN::NetworkList3",
                                     "ZQCONN::AppFirewallHook",
                                     "ZQCONN::ProfilesNotifier",
                                     "ZQCONN::AppNotificationDefaults",
                                     "ZQCONN::EncryptionInfoProvider"};

bool Contains(const std::vector<const char*>& names, const std::string& name) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

long CountOf(ZQSTD::ZQBase* object) {
  object->AddRef();
  return object->Release();
}

TEST_F(HubTest, HandsOutEachNamedObjectWithAReferenceOfItsOwnAndAnswersEachOnlyForItself) {
  EXPECT_EQ(static_cast<void*>(static_cast<ZQCONN::AppSynchronizer*>(hub_)), Ask("ZQSTD::ZQBaseQI"));
  EXPECT_EQ(static_cast<void*>(static_cast<ZQCONN::AppSynchronizer*>(hub_)), Ask("ZQCONN::AppSynchronizer"));
  EXPECT_EQ(3, CountOf(hub_));
  EXPECT_EQ(2, hub_->Release());
  EXPECT_EQ(1, hub_->Release());

  for (const Contained& c : ContainedObjects(*hub_)) {
    SCOPED_TRACE(c.label);
    long handedOut = 0;
    for (const char* name : c.hubNames) {
      EXPECT_EQ(static_cast<void*>(c.object), Ask(name)) << name;
      ++handedOut;
    }
    // The hub's own count is not touched by handing out what it contains.
    EXPECT_EQ(1, CountOf(hub_));
    EXPECT_EQ(1 + handedOut, CountOf(c.object));

    for (const char* name : kEveryHubName) {
      void* out = reinterpret_cast<void*>(0x1);
      const bool own = Contains(c.ownNames, name);
      EXPECT_EQ(own, c.object->QueryInterface(name, &out)) << name;
      EXPECT_EQ(own ? static_cast<void*>(c.object) : nullptr, out) << name;
      if (own) c.object->Release();
    }
    auto e = Catch([&] { c.object->QueryInterface("ZQSTD::ZQBaseQI", nullptr); });
    EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
    EXPECT_EQ("ppObject", e.param);

    // Released as often as handed out, and then more often: the count stops
    // at 0, and the object (the hub's memory) lives on.
    for (long left = handedOut; left >= 0; --left) EXPECT_EQ(left, c.object->Release());
    EXPECT_EQ(0, c.object->Release());
    EXPECT_EQ(0, c.object->Release());
    EXPECT_EQ(1, c.object->AddRef());
    EXPECT_EQ(1, CountOf(hub_));
  }
}

TEST_F(HubTest, TheThreeNetworkListNamesGiveOneObject) {
  void* first = Ask("ZQCONN::NetworkList");
  EXPECT_EQ(first, Ask("ZQCONN::NetworkList2"));
  EXPECT_EQ(first, Ask("ZQCONN::NetworkList3"));
  EXPECT_EQ(4, CountOf(&hub_->NetworkList()));
  for (int i = 0; i < 3; ++i) hub_->NetworkList().Release();
}

TEST_F(HubTest, RefusesOtherNamesAndANullOutPointer) {
  for (const char* name : {"ZQCONN::Connector", "zqconn::networklist3", "ZQCONN::NetworkList4", "ZQCONN::NetworkList ",
                           "ZQCONN::TasksSynchronizer", "ZQCONN::SettingsModifier", ""}) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_FALSE(hub_->QueryInterface(name, &out)) << name;
    EXPECT_EQ(nullptr, out) << name;
  }
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(hub_->QueryInterface(nullptr, &out));
  auto e = Catch([&] { hub_->QueryInterface("ZQCONN::NetworkList3", nullptr); });
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
  EXPECT_EQ("ppObject", e.param);
  EXPECT_EQ(1, CountOf(&hub_->NetworkList()));
}

// The encryption-info provider reaches for the product, which this program
// has none of; the out-values stay as they were. The network list's slots
// are served: tests/connector/network_lists.
TEST_F(HubTest, TheEncryptionInfoProviderNeedsTheProduct) {
  void* const untouched = reinterpret_cast<void*>(0x5A5A5A5A);
  void* list = Ask("ZQCONN::NetworkList3");
  void* provider = Ask("ZQCONN::EncryptionInfoProvider");
  hub_->NetworkList().m_pConnector = nullptr;
  // The provider reaches for the product, which this program has none of.
  void* out = untouched;
  EXPECT_EQ(ZQSTDERR_OPERATION_FAILED, Catch([&] { CallSlot<void>(provider, 3, &out); }).code);
  EXPECT_EQ(untouched, out);
  EXPECT_EQ(ZQSTDERR_OPERATION_FAILED, Catch([&] { CallSlot<void>(provider, 4, L"{0}"); }).code);
  EXPECT_EQ(ZQSTDERR_OPERATION_FAILED, Catch([&] { CallSlot<void>(provider, 5, L"{0}", 3); }).code);
  static_cast<ZQSTD::ZQBase*>(list)->Release();
  static_cast<ZQSTD::ZQBase*>(provider)->Release();
}

TEST_F(HubTest, TheProfilesNotifierTakesItsNoticeAndDoesNothing) {
  void* notifier = Ask("ZQCONN::ProfilesNotifier");
  EXPECT_FALSE(Catch([&] { CallSlot<void>(notifier, 3, static_cast<ZQPAR::Params*>(nullptr)); }).thrown);
  EXPECT_EQ(1, static_cast<ZQSTD::ZQBase*>(notifier)->Release());
}

// The ports go to the one product link whether or not integration runs (the
// link keeps them; its own tests show what it keeps).
TEST_F(HubTest, TheFirewallHookTakesThePortsWithoutIntegration) {
  void* hook = Ask("ZQCONN::AppFirewallHook");
  ASSERT_EQ(nullptr, hub_->m_pConnector);
  EXPECT_FALSE(Catch([&] { CallSlot<void>(hook, 3, static_cast<ZQPAR::Params*>(nullptr)); }).thrown);
  EXPECT_EQ(1, static_cast<ZQSTD::ZQBase*>(hook)->Release());
}

TEST_F(HubTest, TheStartAndStopHooksPassTheLinkToTheNetworkList) {
  CProductConnector* const someLink = reinterpret_cast<CProductConnector*>(0x10);
  hub_->m_pConnector = someLink;
  hub_->OnStartIntegration();
  EXPECT_EQ(someLink, hub_->NetworkList().m_pConnector);
  hub_->m_pConnector = nullptr;
  hub_->OnStopIntegration();
  EXPECT_EQ(nullptr, hub_->NetworkList().m_pConnector);
}

}  // namespace
