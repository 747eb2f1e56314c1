// The product link's start-up against the simulated framework and product
// modules: what a full start-up builds, the failing steps and what each
// leaves (nothing), the failures that do not stop start-up, and the reading
// of the product's folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connector/records/connector_descriptors.h"
#include "ruk/result.h"
#include "sdk/product/event_receiver_interfaces.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/receiver.h"
#include "tests/connector/product_link/product_link_fixture.h"

namespace qvr::test {
namespace {

// The two forced codes differ, so a returned code shows which side failed: a framework call gives
// 0x80000063, a ruk call starts from 0x80000041.
constexpr velda::result_t kForced = static_cast<velda::result_t>(0x80000063);
constexpr ruk::result_t kRukForced = static_cast<ruk::result_t>(0x80000041);

// Most ruk failures reach the caller of start-up translated to a framework code. The expected
// value goes through the same translation instead of being written out.
velda::result_t Converted(ruk::result_t r) { return static_cast<velda::result_t>(RukResultToVeldaError(r)); }

using ProductStartup = ProductLinkTest;

TEST_F(ProductStartup, FullStartUpBuildsEveryPart) {
  link_ = std::make_unique<CProductConnector>();
  // The constructor publishes the link, before any start-up has run.
  EXPECT_EQ(link_.get(), g_pProduct);
  // What the lists and packers see of it, at the link's own address (their
  // traces print it).
  EXPECT_EQ(static_cast<void*>(link_.get()), static_cast<void*>(g_pProductServices));
  control_->ClearCalls();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));

  // The receiver holds the link's procedure and context.
  velda::IObject* receiver = link_->Receiver();
  ASSERT_NE(nullptr, receiver);
  EXPECT_EQ(reinterpret_cast<void*>(&ProductMessageReceiver),
            velda::System(receiver)->PropertyGetPtr(velda::kPropReceiverProcedure));
  // The context is how the procedure finds its link; a message to a receiver without one is
  // answered with kErrObjectNotFound.
  EXPECT_EQ(static_cast<void*>(link_.get()), velda::System(receiver)->PropertyGetPtr(velda::kPropReceiverContext));

  // One task runs on the pool.
  std::vector<velda::testbed::PoolTaskInfo> tasks = control_->PoolTasks();
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(3u, tasks[0].value);
  // The task outlives start-up: it is still running when InitProductConnector has returned.
  EXPECT_FALSE(tasks[0].finished);

  // The three descriptors were registered in list order.
  std::vector<uint32_t> registered;
  for (const auto& call : control_->Calls())
    if (call.op == "root.27") registered.push_back(call.args.at(0));
  std::vector<uint32_t> listed;
  for (const cSerDescriptorNode* node = g_serDescriptorList; node != nullptr; node = node->next)
    listed.push_back(node->descriptor->serid);
  // The written-out ids fix the order of the list itself, and the next check ties the registration
  // to that list. A changed list order and a changed registration order therefore fail on
  // different lines.
  EXPECT_EQ((std::vector<uint32_t>{0x2A0000, 0x2A0200, 0x2A0100}), listed);
  EXPECT_EQ(listed, registered);

  EXPECT_EQ(std::vector<const void*>{ConnectorMetaInfo()}, appCore_.control().RegisteredMetaInfo());

  velda::testbed::RegistryObjectInfo cache = control_->RegistryObject(link_->SettingsCache());
  EXPECT_TRUE(cache.found);
  EXPECT_EQ(L"HKEY_LOCAL_MACHINE\\Software\\OstrovanLab\\ConnectorCache\\TRV10", cache.path);
  // The cache is created when absent and opened for writing, while the environment below is only
  // read. The environment must also be the very object that the framework was given.
  EXPECT_FALSE(cache.readOnly);
  EXPECT_TRUE(cache.created);
  velda::testbed::RegistryObjectInfo environment = control_->RegistryObject(link_->Environment());
  EXPECT_TRUE(environment.found);
  EXPECT_TRUE(environment.readOnly);
  EXPECT_EQ(link_->Environment(), control_->EnvironmentObject());

  EXPECT_NE(nullptr, link_->PublishEventObject());
  ASSERT_NE(nullptr, link_->Locator());
  EXPECT_EQ(static_cast<void*>(link_->Locator()),
            velda::System(control_->Root())->PropertyGetPtr(velda::kPropServiceLocator));
  EXPECT_NE(nullptr, link_->DisconnectEvent());
  EXPECT_EQ(std::vector<std::string>{"pxstub.vxl"}, control_->LoadedPlugins());

  // The pointers are the link's own and come without a reference for the caller, so nothing is
  // released here.
  ruk::IObject* objects[9];
  link_->AuxiliaryObjects(objects);
  for (int i = 0; i < 9; ++i) EXPECT_NE(nullptr, objects[i]) << "object " << i;
}

// The nine objects answer their ids and, all but the callback, carry the notifier.
TEST_F(ProductStartup, AuxiliaryObjectsGetTheNotifierButTheCallback) {
  link_ = std::make_unique<CProductConnector>();
  // A made-up address with no object behind it. Only its value is compared, so nothing in this
  // start-up or the later shutdown may call through it.
  auto* notifier = reinterpret_cast<ZQCONN::Notifier*>(0x1234);
  ASSERT_EQ(0, link_->InitProductConnector(notifier));
  ruk::IObject* objects[9];
  link_->AuxiliaryObjects(objects);
  // The ids stand in slot order. Each object has to answer its own id with the same pointer that
  // the slot holds.
  const ruk::iid_t ids[9] = {0x15D8C7B3, 0xD21B6CCD, 0x0428BEA6, 0x7CEA3D31, 0x8B599BFC,
                             0x943276D9, 0x0F20CE71, 0xE8305A5D, 0x15A563BD};
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(nullptr, objects[i]) << i;
    void* answered = nullptr;
    EXPECT_EQ(ruk::sOk, objects[i]->QueryInterface(ids[i], &answered)) << i;
    EXPECT_EQ(static_cast<void*>(objects[i]), answered) << i;
    // Gives back the reference that QueryInterface added; the link's own one stays until its
    // shutdown.
    objects[i]->Release();
  }
  // The cast goes back through the interface that the slot's pointer was made from and only then
  // to the class. The slot numbers matter: 0, 8 and 7 must match the ids listed above.
  EXPECT_EQ(notifier, static_cast<app_ctrl::AppStartLogEventReciever*>(
                          static_cast<app_ctrl::IApplicationStartLogEvents*>(objects[0]))
                          ->GetNotifier());
  EXPECT_EQ(
      notifier,
      static_cast<ApsObjectsManager*>(static_cast<gnx::IPersistentConfirmedAskUserEvents*>(objects[8]))->GetNotifier());
  EXPECT_EQ(
      notifier,
      static_cast<device_control_task::DeviceControlMonitor*>(static_cast<ruk::IRunnable*>(objects[7]))->GetNotifier());
}

// One failing step: how to make it fail and the code start-up returns.
struct FailingStep {
  const char* name;
  // `arm` runs when the log holds one complete good start and stop, which FailAfter needs for its
  // count. `expected` is a function, so the translation of a code runs with the test and not while
  // the static table is built.
  std::function<void(ProductLinkTest&)> arm;
  std::function<velda::result_t()> expected;
};

void PrintTo(const FailingStep& step, std::ostream* out) { *out << step.name; }

class FailingStartup : public ProductLinkTest, public ::testing::WithParamInterface<FailingStep> {
 public:
  // Makes the call of `op` that follows the trace `format` fail with kForced
  // (the trace must be one made with the framework loaded).
  static std::function<void(ProductLinkTest&)> FailAfter(const std::string& op, const std::string& format) {
    // Both strings are captured by value, because the step sits in a static table and outlives the
    // arguments.
    return [op, format](ProductLinkTest& test) {
      auto& self = static_cast<FailingStartup&>(test);
      // The log of the good start-up tells how many calls to let pass. If three sys.19 calls came
      // before "CON\tInit receiver...", Fail gets 3 and the fourth, the first one after that
      // trace, fails. This holds as long as the next start-up makes the same calls in the same
      // order.
      self.control_->Fail(op, kForced, static_cast<int>(self.CallsBefore(op, format)));
    };
  }
  // Makes the next call of `op` fail with kForced: for calls made once per start-up.
  static std::function<void(ProductLinkTest&)> FailNext(const std::string& op) {
    return [op](ProductLinkTest& test) { static_cast<FailingStartup&>(test).control_->Fail(op, kForced); };
  }
  // sOk from the hook lets the creation go on; any other object than the monitor is made as usual.
  static ruk::result_t FailMonitor(ruk::iid_t iid) { return iid == ruk::IRunnable::IID ? kRukForced : ruk::sOk; }
};

std::function<velda::result_t()> Is(velda::result_t r) {
  return [r] { return r; };
}

// Rows with the same operation are told apart by their trace: sys.19 serves the settings cache,
// the receiver and the pool. SecondDescriptor lets one root.27 call pass, so a descriptor is
// already registered when the step fails and has to be taken back. The last row expects the ruk
// code as it is, without the translation that the other ruk failures get.
const FailingStep kFailingSteps[] = {
    {"FrameworkInit", FailingStartup::FailNext("api.0"), Is(kForced)},
    {"Tracer", FailingStartup::FailAfter("sys.32", "CON\tInit Tracer..."), Is(kForced)},
    {"LocatorThrows",
     [](ProductLinkTest& t) { t.service_.control().FailGetObjectFactory(ruk::CLSID_ServiceA, kRukForced); },
     [] { return Converted(kRukForced); }},
    {"ImportTable", FailingStartup::FailNext("root.13"), Is(kForced)},
    {"Environment", FailingStartup::FailNext("func.5.f6ec6f57"), Is(kForced)},
    {"AppInfrastructure", [](ProductLinkTest& t) { t.appCore_.control().FailCreateServiceManager(kRukForced); },
     [] { return Converted(kRukForced); }},
    {"Plugin", FailingStartup::FailNext("root.39"), Is(kForced)},
    {"FirstDescriptor", FailingStartup::FailNext("root.27"), Is(kForced)},
    {"SecondDescriptor", [](ProductLinkTest& t) { t.control_->Fail("root.27", kForced, 1); }, Is(kForced)},
    {"MetainfoQueryFails",
     [](ProductLinkTest& t) {
       t.appCore_.control().SetMetainfoRegistryMode(
           qvr::testbed::AppCoreLegacyControl::MetainfoRegistryMode::kNotRegistered);
     },
     [] { return Converted(ruk::eNoInterface); }},
    {"MetainfoQueryWithoutObject",
     [](ProductLinkTest& t) {
       // Here the query itself succeeds but yields no object. Start-up has to notice the null and
       // answer with a code of its own, as there is no failed call whose code it could pass on.
       t.appCore_.control().SetMetainfoRegistryMode(
           qvr::testbed::AppCoreLegacyControl::MetainfoRegistryMode::kAnswersWithoutObject);
     },
     Is(velda::kErrInterfaceNotSupported)},
    {"MetainfoRegistration", [](ProductLinkTest& t) { t.appCore_.control().FailRegisterMetaInfo(kRukForced); },
     [] { return Converted(kRukForced); }},
    {"SettingsCacheCreation", FailingStartup::FailAfter("sys.19", "CON\tOpen settings registry key..."), Is(kForced)},
    {"SettingsCacheFinish", FailingStartup::FailAfter("sys.20", "CON\tOpen settings registry key..."), Is(kForced)},
    {"ReceiverCreation", FailingStartup::FailAfter("sys.19", "CON\tInit receiver..."), Is(kForced)},
    {"ReceiverProcedure", FailingStartup::FailAfter("sys.64", "CON\tInit receiver..."), Is(kForced)},
    {"PublishEvent", FailingStartup::FailAfter("sys.45", "CON\tInit publish event..."), Is(kForced)},
    {"PoolCreation", FailingStartup::FailAfter("sys.19", "CON\tInit threads..."), Is(kForced)},
    {"TaskPost", FailingStartup::FailAfter("pool.0", "CON\tInit threads..."), Is(kForced)},
    {"DeviceControlMonitor", [](ProductLinkTest&) { startup_seams::SetCreationHook(&FailingStartup::FailMonitor); },
     [] { return static_cast<velda::result_t>(kRukForced); }},
};

TEST_P(FailingStartup, ReturnsTheStepsCodeAndLeavesNothingOfThatStart) {
  const FailingStep& step = GetParam();
  link_ = std::make_unique<CProductConnector>();
  // A full start and stop first, so that the log shows where each step's
  // calls fall and lazily made state exists before the baseline.
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  link_->DeinitProductConnector();
  const LinkFootprint before = Footprint();
  // The second cycle gives `arm` a log with exactly one start-up in it, and shows that a full
  // cycle returns to the baseline before any fault is involved.
  control_->ClearCalls();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  link_->DeinitProductConnector();
  EXPECT_EQ(before, Footprint());

  // Arming comes before the clearing, since FailAfter looks for its trace in the log; the other
  // way round it would find none and fail the test.
  step.arm(*this);
  control_->ClearCalls();
  EXPECT_EQ(step.expected(), link_->InitProductConnector(nullptr)) << step.name;
  // The shutdown is called after a failed start as well, and must cope with whatever part of the
  // link had been built.
  link_->DeinitProductConnector();
  EXPECT_EQ(before, Footprint()) << step.name;
  EXPECT_EQ(nullptr, link_->Receiver());
  EXPECT_EQ(nullptr, link_->SettingsCache());
  EXPECT_EQ(nullptr, link_->Locator());

  // All sources of faults are reset, whichever one the step used. The same link object then has to
  // start normally, so a failed start must not leave it unusable.
  control_->ClearFaults();
  service_.control().Reset();
  appCore_.control().Reset();
  startup_seams::SetCreationHook(nullptr);
  EXPECT_EQ(0, link_->InitProductConnector(nullptr)) << step.name;
  EXPECT_EQ(1u, control_->PoolTasks().size());
  link_->DeinitProductConnector();
  EXPECT_EQ(before, Footprint()) << step.name;
}

// The step's name becomes the end of the test's name, so the names have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Steps, FailingStartup, ::testing::ValuesIn(kFailingSteps),
                         [](const ::testing::TestParamInfo<FailingStep>& info) { return info.param.name; });

// The failures that do not stop start-up are traced with their own lines.
ruk::result_t FailAllButMonitor(ruk::iid_t iid) {
  // The monitor has to be made, because its failure is the one among the nine objects that stops
  // start-up.
  if (iid == ruk::IRunnable::IID) return ruk::sOk;
  // The callback and the APS manager: success without an object.
  if (iid == product::encryption_common::IAgentCallback::IID || iid == gnx::IPersistentConfirmedAskUserEvents::IID)
    return 1;
  // The other six objects fail with this code, which appears as 0x80000041 in the first six
  // expected lines.
  return kRukForced;
}

// Has the signature of CreateEventW and fails as that does: a null handle, with the reason left in
// the thread's last error.
HANDLE WINAPI NoEvent(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

TEST_F(ProductStartup, FailuresOfTheOtherObjectsAndTheEventAreTracedAndStartUpSucceeds) {
  link_ = std::make_unique<CProductConnector>();
  // The hooks are process-wide. TearDown takes both out again, also when an assertion ends the
  // test early.
  startup_seams::SetCreationHook(&FailAllButMonitor);
  startup_seams::SetEventCreator(&NoEvent);
  control_->ClearTraceLines();
  EXPECT_EQ(0, link_->InitProductConnector(nullptr));
  ruk::IObject* objects[9];
  link_->AuxiliaryObjects(objects);
  // Slot 7 is the monitor, the only object the hook let through.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(i == 7, objects[i] != nullptr) << "object " << i;
  EXPECT_EQ(nullptr, link_->DisconnectEvent());
  EXPECT_EQ(1u, control_->PoolTasks().size());

  const std::string forced = "0x80000041";
  // The callback and the manager are traced with code 0, because the hook answered them with a
  // success code and no object. The trace of the event comes after those of the objects, and "Init
  // done" still reports 0.
  const std::vector<std::string> expected = {
      "300 CON\tCannot create application execution log event handler, error code = " + forced,
      "300 CON\tCannot create application control event handler, error code = " + forced,
      "300 CON\tCannot create antimalware_facade event handler, error code = " + forced,
      "300 CON\tCannot create FDE info provider event handler, error code = " + forced,
      "300 CON\tCannot create FDE service provider event handler, error code = " + forced,
      "300 CON\t[FLE] Cannot create FLE event handler, error code = " + forced,
      "300 CON\tCannot create an instance of encryption agent callback, error code = 0x00000000",
      "300 CON\tCannot create ApsObjectsManager, error=00000000",
      "400 CON\t[GNXProxy] CProductConnector::InitDnsResolver. Creating CachedDnsResolver...",
      "400 CON\t[GNXProxy] CProductConnector::InitDnsResolver. Created successfully",
      "300 CON\t[GNXProxy] CProductConnector::LoadGnxProxySettings. Loading...",
      "300 CON\t[GNXProxy] CProductConnector::LoadGnxProxySettings. Can't serialize GNX proxy settings, error code = "
      "0x8000004c",
      "300 CON\t[CProductConnector::InitProductConnector] Cannot create disconnected event: 0x80000041 [valid:0]",
      "500 CON\t[CProductConnector::InitProductConnector]. Init done, error code = 0x00000000"};
  std::vector<std::string> lines = ConnectorLines();
  auto first = std::find(lines.begin(), lines.end(), expected[0]);
  ASSERT_NE(lines.end(), first);
  // Everything from the first expected line to the end of the log is compared, so an additional,
  // missing or reordered line fails the test. Lines of the earlier steps are left out.
  EXPECT_EQ(expected, std::vector<std::string>(first, lines.end()));
}

// ReadProductRoot: the stored value as the product's folder.
struct RootCase {
  const char* name;
  std::vector<uint8_t> bytes;  // empty with missing = true: no value
  bool missingValue;
  bool missingKey;
  std::wstring expected;
};

// With the NUL, the copy takes in the terminator that c_str() guarantees behind the text.
// L"C:\\Product" has 10 characters, so it gives 22 bytes with it and 20 without.
std::vector<uint8_t> Bytes(const std::wstring& text, bool withNul) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text.c_str());
  return std::vector<uint8_t>(data, data + (text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t));
}

void PrintTo(const RootCase& c, std::ostream* out) { *out << c.name; }

class ReadProductRootTest : public ProductLinkTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(ReadProductRootTest, ReadsTheFolderWithAFinalBackslash) {
  const RootCase& c = GetParam();
  // The missing key is looked at first, so `missingValue` has no effect in such a row. The
  // fixture's handle to the deleted key stays open until TearDown.
  if (c.missingKey) {
    ::RegDeleteTreeW(Current().machineRoot, L"Software");
  } else if (c.missingValue) {
    WriteProductRoot(nullptr, 0);
  } else {
    WriteProductRoot(c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
  }
  EXPECT_EQ(c.expected, ReadProductRoot()) << c.name;
}

std::vector<uint8_t> OddSize() {
  // 20 bytes of text and one more make 21, which is no whole number of wchar_t. The expected
  // folder is empty, not the text without its odd byte.
  std::vector<uint8_t> bytes = Bytes(L"C:\\Product", false);
  bytes.push_back('x');
  return bytes;
}

// 301 characters with the NUL, 602 bytes. The expected result has all 300 letters and the added
// backslash, so nothing may be cut off.
std::vector<uint8_t> Long() { return Bytes(std::wstring(300, L'a'), true); }

// A backslash is added only where the text does not end in one. Without a usable value the result
// is empty and not a lone backslash, so a caller can tell that no folder is known.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadProductRootTest,
    ::testing::Values(RootCase{"NoFinalBackslash", Bytes(L"C:\\Product", true), false, false, L"C:\\Product\\"},
                      RootCase{"FinalBackslash", Bytes(L"C:\\Product\\", true), false, false, L"C:\\Product\\"},
                      RootCase{"WithoutNul", Bytes(L"C:\\Product", false), false, false, L"C:\\Product\\"},
                      RootCase{"LongerThanTheFirstBuffer", Long(), false, false, std::wstring(300, L'a') + L"\\"},
                      RootCase{"OddSize", OddSize(), false, false, L""}, RootCase{"MissingValue", {}, true, false, L""},
                      RootCase{"MissingKey", {}, false, true, L""}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qvr::test
