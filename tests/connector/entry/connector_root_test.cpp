// The module entry and the root object, called in-process through the
// connector's static library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connector/entry/connector_impl.h"
#include "connector/entry/module_entry.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/support/held_root.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::Catch;
using qvr::test::CountOf;
using qvr::test::CaughtError;

// The five members as the root's getters hand them out, each with one
// reference for the test.
struct HandedOutMembers {
  // Each getter adds a reference and the struct has no destructor, so a test that builds one must
  // call Release on all five members itself. The root must not be null.
  explicit HandedOutMembers(ZQCONN::Connector* root) {
    root->GetProductSettingsSynchronizer(&product);
    root->GetPolicySettingsSynchronizer(&policy);
    root->GetTaskSettingsSynchronizer(&taskSettings);
    root->GetTasksSynchronizer(&tasks);
    root->GetAppSynchronizer(&app);
  }
  // The vector holds plain copies of the pointers and adds no references, so calling this again
  // leaves the counts as they are.
  std::vector<ZQSTD::ZQBase*> All() const { return {product, policy, taskSettings, tasks, app}; }

  // The members start as null so that a getter which writes nothing shows up as a null pointer in
  // the tests.
  ZQCONN::SettingsSynchronizer* product = nullptr;
  ZQCONN::SettingsSynchronizer* policy = nullptr;
  ZQCONN::TaskSettingsSynchronizer2* taskSettings = nullptr;
  ZQCONN::TasksSynchronizer* tasks = nullptr;
  ZQCONN::AppSynchronizer* app = nullptr;
};

// The exports themselves: each test creates the roots it looks at.
class ConnectorExports : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, and drops the module's own reference so that the next test
  // starts without a root. References a test received are still its own to release.
  void TearDown() override { ZQCONN_Deinit(); }
};

// One root, created through the export; the fixture holds the agent's
// reference, so a failed assertion leaves nothing behind.
class ConnectorRoot : public ::testing::Test {
 protected:
  // The concrete object behind the interface, for the state queries the tests make on it, such as
  // IntegrationActive and HoldsModule. No reference is added for the caller.
  CConnectorImpl* Impl() const { return root_.Impl(); }

  qvr::test::HeldRoot root_;
};

TEST_F(ConnectorExports, InitStoresZeroAndAnswersTrue) {
  // Any non-zero start value will do: it makes the zero checked below prove that the call wrote
  // it.
  long value = 0x5A5A;
  EXPECT_TRUE(ZQCONN_Init(&value));
  EXPECT_EQ(0, value);
  EXPECT_TRUE(ZQCONN_Init(nullptr));
}

TEST_F(ConnectorExports, TwoCreationsHandOutOneObjectCountedThrice) {
  ZQCONN::Connector* first = nullptr;
  ZQCONN::Connector* second = nullptr;
  // Starts at -1, and is set back to it before the second call, so that each zero must come from
  // the call just made.
  long result = -1;
  ZQCONN_CreateConnector(nullptr, nullptr, &first, &result);
  EXPECT_EQ(0, result);
  result = -1;
  ZQCONN_CreateConnector(nullptr, nullptr, &second, &result);
  EXPECT_EQ(0, result);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(static_cast<ZQCONN::Connector*>(g_pConnector.Get()), first);
  // One reference is the module's in g_pConnector and one belongs to each of the two callers. The
  // releases therefore answer 2 and then 1, and the last one goes in TearDown.
  EXPECT_EQ(3, CountOf(first));
  EXPECT_EQ(2, first->Release());
  EXPECT_EQ(1, second->Release());
}

TEST_F(ConnectorExports, NullOutPointerStillCreatesAndKeepsTheRoot) {
  long result = -1;
  ZQCONN_CreateConnector(nullptr, nullptr, nullptr, &result);
  EXPECT_EQ(0, result);
  ASSERT_NE(nullptr, g_pConnector.Get());
  // With nowhere to hand the root out, no caller reference is added: the count of 1 is the
  // module's own, and the test has nothing to release.
  EXPECT_EQ(1, CountOf(g_pConnector.Get()));
}

TEST_F(ConnectorExports, NullResultPointerIsNotWrittenThrough) {
  ZQCONN::Connector* root = nullptr;
  ZQCONN_CreateConnector(nullptr, nullptr, &root, nullptr);
  ASSERT_NE(nullptr, root);
  // The module's reference and the caller's: leaving out the result pointer does not change how
  // the root is counted.
  EXPECT_EQ(2, CountOf(root));
  root->Release();
}

TEST_F(ConnectorExports, DeinitTwiceIsHarmlessAndALaterCreateMakesANewRoot) {
  ZQCONN_Deinit();  // no root yet
  ZQCONN::Connector* first = nullptr;
  long result = 0;
  ZQCONN_CreateConnector(nullptr, nullptr, &first, &result);
  ZQCONN_Deinit();
  EXPECT_EQ(nullptr, g_pConnector.Get());
  ZQCONN_Deinit();
  // The agent's reference keeps the first root alive after the module let go.
  EXPECT_EQ(1, CountOf(first));
  ZQCONN::Connector* second = nullptr;
  ZQCONN_CreateConnector(nullptr, nullptr, &second, &result);
  // The first root is still held here, so the second cannot reuse its address. Releasing the first
  // before this comparison could make two different roots compare equal.
  EXPECT_NE(first, second);
  // The module gave up its reference in the first Deinit, so this release is the last one and
  // answers 0.
  EXPECT_EQ(0, first->Release());
  second->Release();
}

struct NameCase {
  const char* name;
  bool answered;
};
// Besides the two accepted names, the rows try two members' interfaces, a name differing in case,
// one with a trailing space, the empty name and null. They pin the comparison as exact and
// case-sensitive.
const NameCase kRootNames[] = {
    {"ZQSTD::ZQBaseQI", true},          {"ZQCONN::Connector", true},
    {"ZQCONN::AppSynchronizer", false}, {"ZQCONN::TasksSynchronizer", false},
    {"zqconn::connector", false},       {"ZQCONN::Connector ", false},
    {"", false},                        {nullptr, false},
};

TEST_F(ConnectorRoot, AnswersOnlyItsOwnTwoNames) {
  ZQCONN::Connector* root = root_.get();
  for (const NameCase& c : kRootNames) {
    // A non-null marker that is never dereferenced: a refused query has to overwrite it with null,
    // which a null start value could not show.
    void* object = reinterpret_cast<void*>(0x1);
    bool answered = root->QueryInterface(c.name, &object);
    EXPECT_EQ(c.answered, answered) << (c.name ? c.name : "(null)");
    if (c.answered) {
      EXPECT_EQ(root, object) << c.name;
      // The module, the fixture and this query hold one reference each. The release below brings
      // the count back to 2, which the next row relies on.
      EXPECT_EQ(3, CountOf(root)) << c.name;
      static_cast<ZQCONN::Connector*>(object)->Release();
    } else {
      EXPECT_EQ(nullptr, object) << (c.name ? c.name : "(null)");
      EXPECT_EQ(2, CountOf(root));
    }
  }
}

TEST_F(ConnectorRoot, QueryInterfaceWithNullOutRaisesInvalidArgumentNamingIt) {
  ZQCONN::Connector* root = root_.get();
  // The name is one the root accepts, so the null out-pointer is the sole reason for the error.
  // The unchanged count of 2 afterwards shows that no reference was added before it was raised.
  CaughtError e = Catch([&] { root->QueryInterface("ZQCONN::Connector", nullptr); });
  EXPECT_TRUE(e.thrown);
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
  EXPECT_EQ("ZQSTD", e.module);
  EXPECT_EQ("ppObject", e.param);
  EXPECT_EQ(2, CountOf(root));
}

TEST_F(ConnectorRoot, GettersHandOutEachMemberWithAReferenceAndIgnoreNullOut) {
  ZQCONN::Connector* root = root_.get();
  // The null calls come before the real ones so that a reference leaked by them would push a
  // member's count past the 2 expected below.
  root->GetProductSettingsSynchronizer(nullptr);
  root->GetPolicySettingsSynchronizer(nullptr);
  root->GetTaskSettingsSynchronizer(nullptr);
  root->GetTasksSynchronizer(nullptr);
  root->GetAppSynchronizer(nullptr);

  HandedOutMembers handedOut(root);
  auto* product = handedOut.product;
  auto* taskSettings = handedOut.taskSettings;
  auto* tasks = handedOut.tasks;
  auto* app = handedOut.app;
  const std::vector<ZQSTD::ZQBase*> members = handedOut.All();
  for (ZQSTD::ZQBase* member : members) {
    ASSERT_NE(nullptr, member);
    EXPECT_EQ(2, CountOf(member));  // the root's and ours
  }
  // Both have the same static type and answer to the same interface name, so comparing addresses
  // is what tells the product member from the policy one here.
  EXPECT_NE(static_cast<void*>(product), static_cast<void*>(handedOut.policy));
  // Each one answers for its own interface.
  void* object = nullptr;
  // Each successful query adds a reference, released at once so that the final releases at the end
  // of the test can reach 0.
  EXPECT_TRUE(product->QueryInterface("ZQCONN::SettingsSynchronizer", &object));
  static_cast<ZQSTD::ZQBase*>(object)->Release();
  EXPECT_TRUE(taskSettings->QueryInterface("ZQCONN::TaskSettingsSynchronizer2", &object));
  static_cast<ZQSTD::ZQBase*>(object)->Release();
  EXPECT_TRUE(tasks->QueryInterface("ZQCONN::TasksSynchronizer", &object));
  static_cast<ZQSTD::ZQBase*>(object)->Release();
  EXPECT_TRUE(app->QueryInterface("ZQCONN::AppSynchronizer", &object));
  static_cast<ZQSTD::ZQBase*>(object)->Release();
  // A member outlives the root while the agent holds it.
  ZQCONN_Deinit();
  // Deinit dropped the module's reference and Detach hands over the fixture's, so this release
  // destroys the root. Each member thereby goes from 2 references to 1, and the release in the
  // loop below takes it to 0.
  EXPECT_EQ(0, root_.Detach()->Release());
  for (ZQSTD::ZQBase* member : members) EXPECT_EQ(0, member->Release());
}

TEST_F(ConnectorRoot, FailedStartRaisesNotInitializedAndMembersStayUnlinked) {
  ZQCONN::Connector* root = root_.get();
  qvr::testbed::agent::RecordingNotifier notifier;
  CaughtError e = Catch([&] { root->StartIntegration(&notifier); });
  EXPECT_TRUE(e.thrown);
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code);
  EXPECT_EQ("ZQSTD", e.module);
  // This error carries no parameters, unlike the null out-pointer error, which names the argument
  // at fault.
  EXPECT_EQ(0u, e.paramCount);
  // The failed start-up has been shut down at once.
  EXPECT_FALSE(g_pConnector.Get()->IntegrationActive());
  EXPECT_EQ(&notifier, g_pConnector.Get()->Product().Notifier());
  EXPECT_EQ(1, notifier.References());  // kept without a reference

  ZQCONN::TasksSynchronizer* tasks = nullptr;
  root->GetTasksSynchronizer(&tasks);
  ASSERT_NE(nullptr, tasks);
  // A marker the call must leave alone: without a product link it raises before it writes the
  // state. The application state below is checked the same way.
  int state = -5;
  CaughtError status = Catch([&] { tasks->GetTaskStatus(L"Scan_My_Computer", state, nullptr, nullptr); });
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, status.code);
  EXPECT_EQ(-5, state);
  tasks->Release();

  // None of the five members received the product link.
  HandedOutMembers members(root);
  // The link pointer belongs to the implementation classes, so each interface pointer is cast down
  // to its own class to read it.
  EXPECT_EQ(nullptr, static_cast<CProductSettingsSynchronizerImpl*>(members.product)->m_pConnector);
  EXPECT_EQ(nullptr, static_cast<CPolicySettingsSynchronizerImpl*>(members.policy)->m_pConnector);
  EXPECT_EQ(nullptr, static_cast<CTaskSettingsSynchronizerImpl*>(members.taskSettings)->m_pConnector);
  EXPECT_EQ(nullptr, static_cast<CTasksSynchronizerImpl*>(members.tasks)->m_pConnector);
  EXPECT_EQ(nullptr, static_cast<CAppSynchronizerImpl*>(members.app)->m_pConnector);
  int appState = -5;
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED,
            Catch([&] { members.app->GetApplicationState(appState, nullptr, nullptr); }).code);
  EXPECT_EQ(-5, appState);
  // Gives back the references the getters added when the struct was built.
  for (ZQSTD::ZQBase* member : members.All()) member->Release();

  // Stopping after a failed start still answers true and leaves the root inactive.
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_FALSE(g_pConnector.Get()->IntegrationActive());
}

// The agent reaches the root by slot number.
TEST_F(ConnectorRoot, SlotsSitWhereTheAgentCallsThem) {
  ZQCONN::Connector* root = root_.get();
  void* object = nullptr;
  EXPECT_TRUE(qvr::test::CallSlot<bool>(root, 2, "ZQCONN::Connector", &object));
  // Gives back the reference the query through the slot added; object and root are the same
  // object.
  root->Release();
  // Indexed by slot minus 3: slot 3 uses the first name and slot 7 the fifth. The first two are
  // equal because the product and policy members share one interface.
  const char* names[] = {"ZQCONN::SettingsSynchronizer", "ZQCONN::SettingsSynchronizer",
                         "ZQCONN::TaskSettingsSynchronizer2", "ZQCONN::TasksSynchronizer", "ZQCONN::AppSynchronizer"};
  for (int slot = 3; slot <= 7; ++slot) {
    // The common base with QueryInterface lets one loop handle members of different types; the
    // name each one answers to then shows which kind the slot returned.
    ZQSTD::ZQBaseQI* member = nullptr;
    qvr::test::CallSlot<void>(root, slot, &member);
    ASSERT_NE(nullptr, member) << "slot " << slot;
    void* self = nullptr;
    EXPECT_TRUE(member->QueryInterface(names[slot - 3], &self)) << "slot " << slot;
    // Two releases, one for the getter's reference and one for the query's, leave the root's own
    // reference in place.
    member->Release();
    member->Release();
  }
  qvr::testbed::agent::RecordingNotifier notifier;
  // The notifier is cast to its interface first, so that the slot receives the pointer type
  // StartIntegration takes rather than one to the concrete recorder.
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED,
            Catch([&] { qvr::test::CallSlot<void>(root, 8, static_cast<ZQCONN::Notifier*>(&notifier)); }).code);
  EXPECT_TRUE(qvr::test::CallSlot<bool>(root, 9));
}

// A start after a stop initialises the product link anew, with the new
// notifier; a failed start leaves the root inactive, as its shutdown ran.
TEST_F(ConnectorRoot, StartAfterStopStartsAnewWithTheNewNotifier) {
  ZQCONN::Connector* root = root_.get();
  CConnectorImpl* impl = Impl();
  qvr::testbed::agent::RecordingNotifier first;
  qvr::testbed::agent::RecordingNotifier second;
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root->StartIntegration(&first); }).code);
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_FALSE(impl->IntegrationActive());
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root->StartIntegration(&second); }).code);
  EXPECT_FALSE(impl->IntegrationActive());
  // The second start replaced the stored notifier although it failed as well, so the pointer is
  // taken over before the start-up fails.
  EXPECT_EQ(&second, impl->Product().Notifier());
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_FALSE(impl->IntegrationActive());
  // Neither the failed starts nor the stops called back into a notifier.
  EXPECT_TRUE(first.Calls().empty());
  EXPECT_TRUE(second.Calls().empty());
}

TEST_F(ConnectorRoot, StopWithoutStartReturnsTrue) {
  EXPECT_TRUE(root_->StopIntegration());
  // The repeated call shows that stopping does not depend on an earlier start or on being the
  // first stop.
  EXPECT_TRUE(root_->StopIntegration());
  EXPECT_FALSE(Impl()->HoldsModule());
}

// A failed start is shut down at once: the root is not active afterwards and
// holds no reference on its module (a started root is shown to hold one in
// the product link's tests).
TEST_F(ConnectorRoot, AFailedStartLeavesTheRootInactiveWithoutItsModule) {
  qvr::testbed::agent::RecordingNotifier notifier;
  // The baseline: creating the root takes no reference on the module, so a reference found later
  // could come only from a start.
  EXPECT_FALSE(Impl()->HoldsModule());
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root_->StartIntegration(&notifier); }).code);
  EXPECT_FALSE(Impl()->IntegrationActive());
  EXPECT_FALSE(Impl()->HoldsModule());
  // A second failing start on the same root checks that the first left nothing behind that changes
  // the answer or keeps the module held.
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root_->StartIntegration(&notifier); }).code);
  EXPECT_FALSE(Impl()->HoldsModule());
  EXPECT_TRUE(root_->StopIntegration());
  EXPECT_FALSE(Impl()->IntegrationActive());
}

}  // namespace
