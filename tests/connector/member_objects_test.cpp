// The root's five member objects (and the policy synchronizer's modifier)
// before they are linked to the product: their names, their slots, and the
// errors their operations raise.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connector/app_synchronizer.h"
#include "connector/policy_settings_synchronizer.h"
#include "connector/product_connector.h"
#include "connector/product_settings_synchronizer.h"
#include "connector/task_settings_synchronizer.h"
#include "connector/tasks_synchronizer.h"
#include "tests/agent_sdk/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::CallSlot;
using qvr::test::Catch;

// Each member as the root makes it, with the names it must answer and the
// operations that need the product link.
struct Member {
  std::string label;
  // The new object carries one reference, owned by the test that called create, which must Release
  // it at the end and expects 0 from that call.
  std::function<ZQSTD::ZQBaseQI*()> create;
  // Each name listed must be answered with the object's own address, so a cast from the returned
  // void pointer to ZQBase holds.
  std::vector<std::string> names;
  // Kept apart from create so that a test can run the operations on one object both before and
  // after the link is set.
  std::function<void(ZQSTD::ZQBaseQI*)> link;  // sets m_pConnector
  // The first half is a label for failure messages, the second makes the call. Output arguments
  // are throwaway locals or null, since the tests look at the error raised and not at results.
  std::vector<std::pair<std::string, std::function<void(ZQSTD::ZQBaseQI*)>>> operations;
};

// Static, so the address stored in m_pConnector stays valid for as long as a test holds a linked
// object.
CProductConnector g_link;

// Gives a function that links an object of type T. The cast down from the base is unchecked, so T
// must be the class that the same row's create makes; a mismatched row would write the pointer at
// a wrong place in memory.
template <class T>
std::function<void(ZQSTD::ZQBaseQI*)> Linker() {
  return [](ZQSTD::ZQBaseQI* object) { static_cast<T*>(object)->m_pConnector = &g_link; };
}

// The table holds functions and no objects, so nothing is allocated until a test calls create and
// each test works on fresh objects. The product row has no DeleteSection, because that one answers
// true without a link instead of raising and would fail the error checks; it has a test of its own
// below.
std::vector<Member> Members() {
  return {
      {"product settings",
       [] { return new CProductSettingsSynchronizerImpl(); },
       {"ZQSTD::ZQBaseQI", "ZQCONN::SettingsSynchronizer"},
       Linker<CProductSettingsSynchronizerImpl>(),
       {{"GetSectionsList", [](ZQSTD::ZQBaseQI* o) { ZQSTD::TYWSTRARR a{nullptr, 0}; static_cast<ZQCONN::SettingsSynchronizer*>(o)->GetSectionsList(a); }},
        {"GetSection", [](ZQSTD::ZQBaseQI* o) { ZQPAR::Params* p = nullptr; static_cast<ZQCONN::SettingsSynchronizer*>(o)->GetSection(L"Product", 0, &p); }},
        {"PutSection", [](ZQSTD::ZQBaseQI* o) { ZQPAR::Params* p = nullptr; static_cast<ZQCONN::SettingsSynchronizer*>(o)->PutSection(L"Product", nullptr, &p); }}}},
      {"policy settings",
       [] { return new CPolicySettingsSynchronizerImpl(); },
       {"ZQSTD::ZQBaseQI", "ZQCONN::SettingsSynchronizer"},
       Linker<CPolicySettingsSynchronizerImpl>(),
       {{"GetSectionsList", [](ZQSTD::ZQBaseQI* o) { ZQSTD::TYWSTRARR a{nullptr, 0}; static_cast<ZQCONN::SettingsSynchronizer*>(o)->GetSectionsList(a); }},
        {"GetSection", [](ZQSTD::ZQBaseQI* o) { ZQPAR::Params* p = nullptr; static_cast<ZQCONN::SettingsSynchronizer*>(o)->GetSection(L"Firewall", 0, &p); }},
        {"PutSection", [](ZQSTD::ZQBaseQI* o) { ZQPAR::Params* p = nullptr; static_cast<ZQCONN::SettingsSynchronizer*>(o)->PutSection(L"Firewall", nullptr, &p); }},
        {"DeleteSection", [](ZQSTD::ZQBaseQI* o) { static_cast<ZQCONN::SettingsSynchronizer*>(o)->DeleteSection(L"Firewall"); }}}},
      {"task settings",
       [] { return new CTaskSettingsSynchronizerImpl(); },
       {"ZQSTD::ZQBaseQI", "ZQCONN::TaskSettingsSynchronizer2"},
       Linker<CTaskSettingsSynchronizerImpl>(),
       {{"GetTasksList", [](ZQSTD::ZQBaseQI* o) { ZQSTD::TYWSTRARR a{nullptr, 0}; static_cast<ZQCONN::TaskSettingsSynchronizer2*>(o)->GetTasksList(a); }},
        {"GetTask", [](ZQSTD::ZQBaseQI* o) { wchar_t* t = nullptr; ZQSCH::Task* k = nullptr; ZQPAR::Params* p = nullptr; ZQPAR::Params* i = nullptr; static_cast<ZQCONN::TaskSettingsSynchronizer2*>(o)->GetTask(L"Scan", &t, &k, &p, &i); }},
        {"PutTask", [](ZQSTD::ZQBaseQI* o) { ZQPAR::Params* p = nullptr; ZQPAR::Params* i = nullptr; static_cast<ZQCONN::TaskSettingsSynchronizer2*>(o)->PutTask(L"Scan", L"ods", nullptr, nullptr, nullptr, &p, &i); }},
        {"DeleteTask", [](ZQSTD::ZQBaseQI* o) { static_cast<ZQCONN::TaskSettingsSynchronizer2*>(o)->DeleteTask(L"Scan"); }},
        {"GetNewTaskId", [](ZQSTD::ZQBaseQI* o) { static_cast<ZQCONN::TaskSettingsSynchronizer2*>(o)->GetNewTaskId(L"ods"); }}}},
      {"tasks",
       [] { return new CTasksSynchronizerImpl(); },
       {"ZQSTD::ZQBaseQI", "ZQCONN::TasksSynchronizer"},
       Linker<CTasksSynchronizerImpl>(),
       {{"GetTaskStatus", [](ZQSTD::ZQBaseQI* o) { int s = 0; static_cast<ZQCONN::TasksSynchronizer*>(o)->GetTaskStatus(L"Scan", s, nullptr, nullptr); }},
        {"GetTaskCompletion", [](ZQSTD::ZQBaseQI* o) { int s = 0; static_cast<ZQCONN::TasksSynchronizer*>(o)->GetTaskCompletion(L"Scan", s, nullptr); }},
        {"SendTaskAction", [](ZQSTD::ZQBaseQI* o) { static_cast<ZQCONN::TasksSynchronizer*>(o)->SendTaskAction(L"Scan", 1); }}}},
      {"application",
       [] { return new CAppSynchronizerImpl(); },
       {"ZQSTD::ZQBaseQI", "ZQCONN::AppSynchronizer"},
       Linker<CAppSynchronizerImpl>(),
       {{"GetApplicationState", [](ZQSTD::ZQBaseQI* o) { int s = 0; static_cast<ZQCONN::AppSynchronizer*>(o)->GetApplicationState(s, nullptr, nullptr); }},
        {"GetAppStatistics", [](ZQSTD::ZQBaseQI* o) { ZQPAR::Params* p = nullptr; static_cast<ZQCONN::AppSynchronizer*>(o)->GetAppStatistics(nullptr, &p); }},
        {"SendAppAction", [](ZQSTD::ZQBaseQI* o) { static_cast<ZQCONN::AppSynchronizer*>(o)->SendAppAction(0, nullptr); }},
        {"GetApplicationProperties", [](ZQSTD::ZQBaseQI* o) { ZQPAR::Params* p = nullptr; static_cast<ZQCONN::AppSynchronizer*>(o)->GetApplicationProperties(&p); }},
        {"GetRtpState", [](ZQSTD::ZQBaseQI* o) { int s = 0, e = 0; static_cast<ZQCONN::AppSynchronizer*>(o)->GetRtpState(s, e); }}}},
  };
}

// Near misses as well as strangers: one differs from an answered name by letter case alone, and
// one lacks the final 2 of the name the task settings answer. A lookup that ignored case or
// compared prefixes would accept them.
const char* kForeignNames[] = {"ZQCONN::Connector", "ZQCONN::NetworkList3", "zqstd::zqbaseqi", "ZQCONN::TaskSettingsSynchronizer", ""};

// The reference count is followed all the way: 1 after create, 2 after a successful query, back to
// 1 after the Release through the returned pointer, and 0 at the end. A refused query that took a
// reference would leave the last Release above 0.
TEST(MemberObjects, AnswerTheirOwnNamesOnly) {
  for (const Member& m : Members()) {
    ZQSTD::ZQBaseQI* object = m.create();
    for (const std::string& name : m.names) {
      void* out = nullptr;
      EXPECT_TRUE(object->QueryInterface(name.c_str(), &out)) << m.label << " " << name;
      EXPECT_EQ(static_cast<void*>(object), out) << m.label << " " << name;
      EXPECT_EQ(1, static_cast<ZQSTD::ZQBase*>(out)->Release()) << m.label;
    }
    for (const char* name : kForeignNames) {
      // The odd start value shows that a refusal writes null. Starting from null, a lookup that
      // left the output alone would pass too.
      void* out = reinterpret_cast<void*>(0x1);
      EXPECT_FALSE(object->QueryInterface(name, &out)) << m.label << " " << name;
      EXPECT_EQ(nullptr, out) << m.label << " " << name;
    }
    // The name is one the object does answer, so the error can come from nothing but the null
    // output pointer, and it must name that parameter.
    auto e = Catch([&] { object->QueryInterface("ZQSTD::ZQBaseQI", nullptr); });
    EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code) << m.label;
    EXPECT_EQ("ppObject", e.param) << m.label;
    EXPECT_EQ(0, object->Release()) << m.label;
  }
}

// Each operation is called twice on one object, first without and then with m_pConnector set. The
// change of error from one pass to the other shows that the link is checked first and that nothing
// stands behind it yet.
TEST(MemberObjects, RaiseNotInitializedWithoutAProductLinkAndNotImplementedWithOne) {
  for (const Member& m : Members()) {
    ZQSTD::ZQBaseQI* object = m.create();
    for (const auto& op : m.operations) {
      // Catch turns the raised error into a record that can be compared, so one wrong operation is
      // reported with its label and the loop goes on to the rest.
      auto e = Catch([&] { op.second(object); });
      EXPECT_TRUE(e.thrown) << m.label << " " << op.first;
      EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code) << m.label << " " << op.first;
      EXPECT_EQ("ZQSTD", e.module) << m.label << " " << op.first;
      EXPECT_EQ(0u, e.paramCount) << m.label << " " << op.first;
    }
    // Must come after the first pass: once linked, the object no longer raises the not-initialized
    // error looked for above.
    m.link(object);
    for (const auto& op : m.operations) {
      auto e = Catch([&] { op.second(object); });
      EXPECT_EQ(ZQSTDERR_NOT_IMPLEMENTED, e.code) << m.label << " " << op.first;
    }
    EXPECT_EQ(0, object->Release()) << m.label;
  }
}

// The five operations of the settings base: slots 3 to 6 raise 1194 whatever
// the link, slot 7 answers 0; the task settings' slot 12 answers 0 as well.
TEST(MemberObjects, SettingsBaseSlotsAreNotImplemented) {
  // The order matters: the task settings object has to stay at index 2, where the call of slot 12
  // below picks it out.
  ZQSTD::ZQBaseQI* objects[] = {new CProductSettingsSynchronizerImpl(), new CPolicySettingsSynchronizerImpl(),
                                new CTaskSettingsSynchronizerImpl()};
  for (ZQSTD::ZQBaseQI* object : objects) {
    for (int slot = 3; slot <= 6; ++slot) {
      // The call goes by position in the vtable and not by method name, so this also pins the
      // order of the virtual methods. A virtual added ahead of these would shift the slots and
      // show up here.
      auto e = Catch([&] { CallSlot<void>(object, slot); });
      EXPECT_EQ(ZQSTDERR_NOT_IMPLEMENTED, e.code) << "slot " << slot;
    }
    EXPECT_EQ(0, CallSlot<long>(object, 7));
  }
  // Asked of the task settings alone, since slot 12 is part of that interface and the other two
  // objects in the array have a different one.
  EXPECT_EQ(0, CallSlot<long>(objects[2], 12));
  for (ZQSTD::ZQBaseQI* object : objects) object->Release();
}

// No link is set here, so the answer true does not depend on the product connector, unlike the
// other operations of the same object.
TEST(MemberObjects, ProductDeleteSectionAnswersTrueForAnyName) {
  auto* product = new CProductSettingsSynchronizerImpl();
  // The null needs its cast because a braced list in a range loop must deduce one element type,
  // and a bare nullptr has a type of its own.
  for (const wchar_t* name : {L"Protection", L"", static_cast<const wchar_t*>(nullptr)})
    EXPECT_TRUE(CallSlot<bool>(static_cast<ZQCONN::SettingsSynchronizer*>(product), 11, name));
  product->Release();
}

// Follows two separate counts. The modifier starts at 1 and gains one from the policy's query and
// one from its own, making 3, which the releases below take to 2, 1 and 0. The policy's count
// stays at 1 meanwhile, so holding the modifier does not keep the policy alive.
TEST(MemberObjects, PolicyHandsOutItsModifierWhichAnswersOnlyForItself) {
  auto* policy = new CPolicySettingsSynchronizerImpl();
  void* out = nullptr;
  ASSERT_TRUE(policy->QueryInterface("ZQCONN::SettingsModifier", &out));
  // The pointer is the address of the modifier inside the policy object and not of a copy, so it
  // is good for as long as the policy lives.
  EXPECT_EQ(static_cast<ZQCONN::SettingsModifier*>(&policy->Modifier()), out);
  auto* modifier = static_cast<ZQCONN::SettingsModifier*>(out);
  // A null argument is accepted: an error raised here would end the test as a failure.
  modifier->ModifySettings(nullptr);
  void* back = reinterpret_cast<void*>(0x1);
  // The way back is closed: a holder of the modifier cannot reach the policy's interface through
  // it, and the refusal clears the output.
  EXPECT_FALSE(modifier->QueryInterface("ZQCONN::SettingsSynchronizer", &back));
  EXPECT_EQ(nullptr, back);
  ASSERT_TRUE(modifier->QueryInterface("ZQSTD::ZQBaseQI", &back));
  EXPECT_EQ(out, back);
  EXPECT_EQ(2, modifier->Release());
  EXPECT_EQ(1, modifier->Release());
  // Released more often than handed out, the modifier still frees nothing:
  // its memory is the synchronizer's.
  EXPECT_EQ(0, modifier->Release());
  // The count stops at 0 and does not go on to -1.
  EXPECT_EQ(0, modifier->Release());
  // The answer 2 shows that the policy's own count was still 1 after all the queries and releases
  // on the modifier.
  EXPECT_EQ(2, policy->AddRef());
  EXPECT_EQ(1, policy->Release());
  // The last reference to the policy takes the modifier's memory with it, so no use of the
  // modifier may follow this line.
  EXPECT_EQ(0, policy->Release());
}

}  // namespace
