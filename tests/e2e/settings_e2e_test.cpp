// End to end: through the built QVRCon.dll's exports, the agent writes a
// product settings section and a policy section against the simulated
// product and reads both back.
#include <gtest/gtest.h>

#include <string>

#include "sdk/agent/zqconn.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Catch;
using qvr::test::NewParams;
using qvr::test::Ref;
using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

void SetInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  Ref<ZQPAR::IntValue> v;
  ZQPAR::CreateValue(number, v.out());
  params->SetValue(name, v.get());
}

bool HasInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  Ref<ZQPAR::Value> v;
  return params->GetValueNoThrow(name, v.out()) && v->GetType() == ZQPAR::INT_T &&
         static_cast<ZQPAR::IntValue*>(v.get())->GetValue() == number;
}

TEST(SettingsE2E, ASettingsSectionAndAPolicySectionAreWrittenAndReadBack) {
  ProductInstallation product(L"");
  ASSERT_TRUE(product.Written());
  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load()) << "LoadLibraryW failed: " << agent.LastError();
  ZQCONN::Connector* root = agent.CreateConnector();
  ASSERT_NE(nullptr, root);
  RecordingNotifier notifier;
  ASSERT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
  // The connect reports the protection's state once the product is linked.
  ASSERT_TRUE(notifier.WaitFor([](const auto& calls) { return !calls.empty(); }));

  Ref<ZQCONN::SettingsSynchronizer> settings, policy;
  root->GetProductSettingsSynchronizer(settings.out());
  root->GetPolicySettingsSynchronizer(policy.out());
  ASSERT_TRUE(settings && policy);

  // A profile with issues answers from what its write returned.
  Ref<ZQPAR::Params> input = NewParams();
  SetInt(input.get(), L"rule", 5);
  Ref<ZQPAR::Params> left;
  ASSERT_FALSE(Catch([&] { settings->PutSection(L"Firewall", input.get(), left.out()); }).thrown);
  Ref<ZQPAR::Params> read;
  ASSERT_FALSE(Catch([&] { settings->GetSection(L"Firewall", 0, read.out()); }).thrown);
  ASSERT_TRUE(read);
  EXPECT_TRUE(HasInt(read.get(), L"rule", 5));

  Ref<ZQPAR::Params> section;
  auto e = Catch([&] { policy->GetSection(L"SW2U", 0, section.out()); });
  ASSERT_FALSE(e.thrown) << e.code;
  ASSERT_TRUE(section);
  Ref<ZQPAR::Params> written;
  ASSERT_FALSE(Catch([&] { policy->PutSection(L"SW2U", section.get(), written.out()); }).thrown);
  Ref<ZQPAR::Params> again;
  ASSERT_FALSE(Catch([&] { policy->GetSection(L"SW2U", 0, again.out()); }).thrown);
  ASSERT_TRUE(again);
  Ref<ZQPAR::Value> content;
  EXPECT_TRUE(again->GetValueNoThrow(L"ZQPRSS_Val", content.out()));
  // The policy lists the section the product keeps.
  ZQSTD::TYWSTRARR names{nullptr, 0};
  ASSERT_FALSE(Catch([&] { policy->GetSectionsList(names); }).thrown);
  bool listed = false;
  for (unsigned long i = 0; i < names.count; ++i) listed |= std::wstring(names.items[i]) == L"SW2U";
  ZQSTD_FreeArrayWSTR(&names);
  EXPECT_TRUE(listed);

  settings.reset();
  policy.reset();
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_EQ(1, root->Release());
  agent.Deinit();
  agent.Unload();
}

}  // namespace
