// The root's five member objects (and the policy synchronizer's modifier)
// before they are linked to the product: their names, their slots, and the
// errors their operations raise.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "connector/entry/app_synchronizer.h"
#include "connector/entry/connector_impl.h"
#include "connector/entry/policy_settings_synchronizer.h"
#include "connector/product_link/product_connector.h"
#include "connector/entry/product_settings_synchronizer.h"
#include "connector/entry/task_settings_synchronizer.h"
#include "connector/entry/tasks_synchronizer.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::CallSlot;
using qvr::test::Catch;

// Each member as the root makes it, with the names it must answer and the
// operations that need the product link.
struct Member {
  // SlotCase rows find their member by this text, so it must be unique and match them exactly.
  std::string label;
  // Returns a new object with one reference, which the caller must give back with Release.
  std::function<ZQSTD::ZQBaseQI*()> create;
  std::vector<std::string> names;
  std::function<void(ZQSTD::ZQBaseQI*)> link;  // sets m_pConnector
  // The closures discard their out-values; what counts is how the call ends and which error it
  // raises.
  std::vector<std::pair<std::string, std::function<void(ZQSTD::ZQBaseQI*)>>> operations;
  bool sections = false;  // a settings synchronizer: SettingsOperations() by name
};

// One connector shared by the members and not started by any test here. Linking to it makes
// m_pConnector non-null, which gets an operation past the missing-link check with no product
// behind it.
CProductConnector g_link;

// Reference-counted objects handed to the agent are destroyed by their last
// Release only (or, held by value, by their owner): no one outside may
// destroy one, on the stack or with delete.
static_assert(!std::is_destructible_v<CConnectorImpl>, "not destructible from outside");
static_assert(!std::is_destructible_v<CProductSettingsSynchronizerImpl>, "not destructible from outside");
static_assert(!std::is_destructible_v<CPolicySettingsSynchronizerImpl>, "not destructible from outside");
static_assert(!std::is_destructible_v<CTaskSettingsSynchronizerImpl>, "not destructible from outside");
static_assert(!std::is_destructible_v<CTasksSynchronizerImpl>, "not destructible from outside");
static_assert(!std::is_destructible_v<CAppSynchronizerImpl>, "not destructible from outside");
static_assert(!std::is_destructible_v<CPolicySettingsModifierImpl>, "not destructible from outside");

// m_pConnector belongs to the implementation class, so the base pointer has to be cast back to T.
// The cast is not checked at run time: T must be the very type that the same Member's create
// makes.
template <class T>
std::function<void(ZQSTD::ZQBaseQI*)> Linker() {
  return [](ZQSTD::ZQBaseQI* object) { static_cast<T*>(object)->m_pConnector = &g_link; };
}

// The section operations of both settings synchronizers, by name (their
// behaviour against the product is in their own tests).
std::vector<std::pair<std::string, std::function<void(ZQSTD::ZQBaseQI*)>>> SettingsOperations() {
  // Valid only for members whose sections flag is set. The task settings object answers to another
  // interface and must not be passed here.
  auto settings = [](ZQSTD::ZQBaseQI* o) { return static_cast<ZQCONN::SettingsSynchronizer*>(o); };
  return {{"GetSectionsList",
           [=](ZQSTD::ZQBaseQI* o) {
             ZQSTD::TYWSTRARR a{nullptr, 0};
             settings(o)->GetSectionsList(a);
             // The caller owns a filled array. It starts out null so that an unfilled one is not
             // freed.
             if (a.items != nullptr) ZQSTD_FreeArrayWSTR(&a);
           }},
          {"GetSection",
           [=](ZQSTD::ZQBaseQI* o) {
             ZQPAR::Params* p = nullptr;
             settings(o)->GetSection(L"Protection", 0, &p);
             // A section handed out carries a reference that is the caller's to release.
             if (p != nullptr) p->Release();
           }},
          {"PutSection",
           [=](ZQSTD::ZQBaseQI* o) {
             ZQPAR::Params* p = nullptr;
             // The null input is refused with ZQSTDERR_INVALID_ARGUMENT even without a link, as
             // the slot rows state, so p receives nothing that would need releasing.
             settings(o)->PutSection(L"Protection", nullptr, &p);
           }},
          {"DeleteSection", [=](ZQSTD::ZQBaseQI* o) { settings(o)->DeleteSection(L"Firewall"); }}};
}

// Builds the descriptions only; an object comes into being when a test calls create. The three
// settings members list no operations, so loops over operations pass them by. The sections flag
// brings in the four section operations for product and policy, while the task settings object is
// reached by the name and base slot tests.
std::vector<Member> Members() {
  return {
      {"product settings",
       [] { return new CProductSettingsSynchronizerImpl(); },
       {"ZQSTD::ZQBaseQI", "ZQCONN::SettingsSynchronizer"},
       Linker<CProductSettingsSynchronizerImpl>(),
       // Its operations are linked to the product (product_settings_synchronizer_test.cpp).
       {},
       true},
      {"policy settings",
       [] { return new CPolicySettingsSynchronizerImpl(); },
       {"ZQSTD::ZQBaseQI", "ZQCONN::SettingsSynchronizer"},
       Linker<CPolicySettingsSynchronizerImpl>(),
       // Its operations are linked to the product (policy_settings_synchronizer_test.cpp).
       {},
       true},
      {"task settings",
       [] { return new CTaskSettingsSynchronizerImpl(); },
       {"ZQSTD::ZQBaseQI", "ZQCONN::TaskSettingsSynchronizer2"},
       Linker<CTaskSettingsSynchronizerImpl>(),
       // Its operations are linked to the product (task_settings_synchronizer_test.cpp).
       {}},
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

// Near misses as well as foreign names: the base name in lower case and the task settings name
// without its final 2 must both fail, so the comparison has to be exact and case-sensitive.
const char* kForeignNames[] = {"ZQCONN::Connector", "ZQCONN::NetworkList4", "zqstd::zqbaseqi", "ZQCONN::TaskSettingsSynchronizer", ""};

TEST(MemberObjects, AnswerTheirOwnNamesOnly) {
  for (const Member& m : Members()) {
    ZQSTD::ZQBaseQI* object = m.create();
    for (const std::string& name : m.names) {
      void* out = nullptr;
      EXPECT_TRUE(object->QueryInterface(name.c_str(), &out)) << m.label << " " << name;
      // The same address for each name is also what makes the cast from void* on the next line
      // valid.
      EXPECT_EQ(static_cast<void*>(object), out) << m.label << " " << name;
      // A successful query adds a reference; giving it back must leave the one from create.
      EXPECT_EQ(1, static_cast<ZQSTD::ZQBase*>(out)->Release()) << m.label;
    }
    for (const char* name : kForeignNames) {
      // Starts non-null, so the null found afterwards shows that a refused query clears the out
      // pointer.
      void* out = reinterpret_cast<void*>(0x1);
      EXPECT_FALSE(object->QueryInterface(name, &out)) << m.label << " " << name;
      EXPECT_EQ(nullptr, out) << m.label << " " << name;
    }
    // A null out pointer is a caller's mistake and raises an error naming the parameter, whereas
    // an unknown name just answers false.
    auto e = Catch([&] { object->QueryInterface("ZQSTD::ZQBaseQI", nullptr); });
    EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code) << m.label;
    EXPECT_EQ("ppObject", e.param) << m.label;
    // Reaching 0 here also shows that the refused queries took no reference.
    EXPECT_EQ(0, object->Release()) << m.label;
  }
}

// The operations that answer through the product link (their tests are
// those of the hub and the tasks synchronizer).
bool Served(const std::string& operation) {
  // An operation named here is exempt from the not-implemented check below. One added to Members()
  // and left out of this list must raise ZQSTDERR_NOT_IMPLEMENTED once it is linked.
  for (const char* name : {"GetNewTaskId", "GetTaskStatus", "GetTaskCompletion", "SendTaskAction", "GetApplicationState",
                           "SendAppAction", "GetRtpState", "GetAppStatistics", "GetApplicationProperties"})
    if (operation == name) return true;
  return false;
}

TEST(MemberObjects, RaiseNotInitializedWithoutAProductLinkAndNotImplementedWithOneUntilServed) {
  for (const Member& m : Members()) {
    ZQSTD::ZQBaseQI* object = m.create();
    for (const auto& op : m.operations) {
      // This pass has to come before m.link: the linker only sets the pointer, and nothing in the
      // test takes it away again.
      auto e = Catch([&] { op.second(object); });
      EXPECT_TRUE(e.thrown) << m.label << " " << op.first;
      EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code) << m.label << " " << op.first;
      EXPECT_EQ("ZQSTD", e.module) << m.label << " " << op.first;
      // The missing link is reported without parameters, unlike the null out pointer, whose error
      // names "ppObject".
      EXPECT_EQ(0u, e.paramCount) << m.label << " " << op.first;
    }
    m.link(object);
    for (const auto& op : m.operations) {
      if (Served(op.first)) continue;
      auto e = Catch([&] { op.second(object); });
      EXPECT_EQ(ZQSTDERR_NOT_IMPLEMENTED, e.code) << m.label << " " << op.first;
    }
    EXPECT_EQ(0, object->Release()) << m.label;
  }
}

// The agent reaches every operation by its slot number. Called that way
// without a product link, each raises 1185 unless its row says otherwise
// (the operations that answer check their out-values in their own tests);
// with one, it ends exactly where the operation of that name ends.
struct SlotCase {
  const char* member;     // label in Members()
  const char* operation;  // operation name in Members()
  // Index into the object's table of virtual functions. Inserting or reordering a virtual method
  // in an interface moves the slots and breaks the rows.
  int slot;
  std::function<void(void* object, int slot)> call;  // calls the slot, checks its out-values
  int unlinked = ZQSTDERR_NOT_INITIALIZED;            // raised without a link; 0: it answers
};

// Compared but never dereferenced. Being non-null, it also exposes a call that overwrites the
// out-value with null.
void* const kUntouched = reinterpret_cast<void*>(0x5A5A5A5A);

// A Params out-value that must come back as it went in.
struct ParamsOut {
  ZQPAR::Params* p = static_cast<ZQPAR::Params*>(kUntouched);
  // Checked in the destructor so that it also runs when the slot call throws and the exception
  // leaves the lambda.
  ~ParamsOut() { EXPECT_EQ(kUntouched, static_cast<void*>(p)); }
};

std::vector<SlotCase> SlotCases() {
  auto sectionsList = [](void* o, int slot) {
    ZQSTD::TYWSTRARR a{nullptr, 0};
    CallSlot<void>(o, slot, &a);
    EXPECT_EQ(nullptr, a.items);
  };
  auto getSection = [](void* o, int slot) {
    ParamsOut out;
    CallSlot<void>(o, slot, L"Protection", 0L, &out.p);
  };
  auto putSection = [](void* o, int slot) {
    ParamsOut out;
    CallSlot<void>(o, slot, L"Protection", static_cast<ZQPAR::Params*>(nullptr), &out.p);
  };
  // The answer is dropped here; that the product's DeleteSection answers true has its own test
  // below.
  auto deleteNamed = [](void* o, int slot) { CallSlot<bool>(o, slot, L"Firewall"); };
  // The product's fixed section names need no link.
  auto fixedSectionsList = [](void* o, int slot) {
    ZQSTD::TYWSTRARR a{nullptr, 0};
    CallSlot<void>(o, slot, &a);
    EXPECT_NE(nullptr, a.items);
    if (a.items != nullptr) ZQSTD_FreeArrayWSTR(&a);
  };
  // The last number in a row is the unlinked result. PutSection gets a null input and rejects it
  // before it looks at the link, hence ZQSTDERR_INVALID_ARGUMENT. The product's list and delete
  // have 0 because they answer without a link, while the policy's need one. Rows without the
  // number expect ZQSTDERR_NOT_INITIALIZED.
  return {
      {"product settings", "GetSectionsList", 8, fixedSectionsList, 0},
      {"product settings", "GetSection", 9, getSection},
      {"product settings", "PutSection", 10, putSection, ZQSTDERR_INVALID_ARGUMENT},
      {"product settings", "DeleteSection", 11, deleteNamed, 0},
      {"policy settings", "GetSectionsList", 8, sectionsList},
      {"policy settings", "GetSection", 9, getSection},
      {"policy settings", "PutSection", 10, putSection, ZQSTDERR_INVALID_ARGUMENT},
      {"policy settings", "DeleteSection", 11, deleteNamed},
      {"tasks", "GetTaskStatus", 3,
       [](void* o, int slot) {
         int state = -5;
         // The method takes state by reference; at the slot that is an address, so &state is
         // passed. The casts give the null arguments a pointer type.
         CallSlot<void>(o, slot, L"Scan", &state, static_cast<void*>(nullptr), static_cast<void*>(nullptr));
         EXPECT_EQ(-5, state);
       }},
      {"tasks", "GetTaskCompletion", 4,
       [](void* o, int slot) {
         int percent = -5;
         CallSlot<void>(o, slot, L"Scan", &percent, static_cast<void*>(nullptr));
       }},
      {"tasks", "SendTaskAction", 5, [](void* o, int slot) { CallSlot<void>(o, slot, L"Scan", 1); }},
      {"application", "GetApplicationState", 3,
       [](void* o, int slot) {
         int state = -5;
         CallSlot<void>(o, slot, &state, static_cast<void*>(nullptr), static_cast<void*>(nullptr));
       }},
      {"application", "GetAppStatistics", 4,
       [](void* o, int slot) {
         ParamsOut out;
         CallSlot<void>(o, slot, static_cast<void*>(nullptr), &out.p);
       }},
      {"application", "SendAppAction", 5,
       [](void* o, int slot) { CallSlot<void>(o, slot, 0, static_cast<void*>(nullptr)); }},
      {"application", "GetApplicationProperties", 6,
       [](void* o, int slot) {
         ParamsOut out;
         CallSlot<void>(o, slot, &out.p);
       }},
      {"application", "GetRtpState", 7,
       [](void* o, int slot) {
         int state = -5, error = -5;
         CallSlot<void>(o, slot, &state, &error);
       }},
  };
}

// Proves that a slot holds the expected operation by ending the same call twice, once by name and
// once by slot, and comparing where each error was raised.
TEST(MemberObjects, OperationsSitAtTheSlotsTheAgentCalls) {
  const std::vector<Member> members = Members();
  size_t covered = 0;
  for (const SlotCase& c : SlotCases()) {
    SCOPED_TRACE(std::string(c.member) + " " + c.operation + " at slot " + std::to_string(c.slot));
    const Member* member = nullptr;
    for (const Member& m : members)
      if (m.label == c.member) member = &m;
    ASSERT_NE(nullptr, member);
    std::function<void(ZQSTD::ZQBaseQI*)> byName;
    for (const auto& op : member->operations)
      if (op.first == c.operation) byName = op.second;
    // The section operations are not in the member's own list, so they are looked up separately.
    if (member->sections)
      for (const auto& op : SettingsOperations())
        if (op.first == c.operation) byName = op.second;
    // Stops at a row whose operation name matches nothing; calling an empty std::function would
    // throw instead.
    ASSERT_TRUE(byName);
    ++covered;

    // A new object for each row, since linking cannot be undone and the unlinked call has to come
    // first.
    ZQSTD::ZQBaseQI* object = member->create();
    auto unlinked = Catch([&] { c.call(object, c.slot); });
    EXPECT_EQ(c.unlinked != 0, unlinked.thrown);
    if (c.unlinked != 0) {
      EXPECT_EQ(c.unlinked, unlinked.code);
      EXPECT_EQ("ZQSTD", unlinked.module);
    }

    member->link(object);
    auto named = Catch([&] { byName(object); });
    auto bySlot = Catch([&] { c.call(object, c.slot); });
    EXPECT_EQ(named.thrown, bySlot.thrown);
    EXPECT_EQ(named.code, bySlot.code);
    // Many operations share an error code, so the code alone would not tell two slots apart; the
    // file and line of the raise do.
    EXPECT_EQ(named.file, bySlot.file);
    EXPECT_EQ(named.line, bySlot.line);
    EXPECT_EQ(0, object->Release());
  }
  // Guards against an operation added without a row. Two settings members with four section
  // operations each, three operations of the tasks and five of the application make 16, the number
  // of rows above.
  size_t operations = 0;
  for (const Member& m : members) operations += m.operations.size() + (m.sections ? SettingsOperations().size() : 0);
  EXPECT_EQ(operations, covered) << "every operation of the members has its slot row";
}

// The five operations of the settings base: slots 3 to 6 raise 1194 whatever
// the link, slot 7 answers 0; the task settings' slot 12 answers 0 as well.
TEST(MemberObjects, SettingsBaseSlotsAreNotImplemented) {
  // The order matters: the slot 12 check below picks the task settings object by its index, 2.
  ZQSTD::ZQBaseQI* objects[] = {new CProductSettingsSynchronizerImpl(), new CPolicySettingsSynchronizerImpl(),
                                new CTaskSettingsSynchronizerImpl()};
  for (ZQSTD::ZQBaseQI* object : objects) {
    for (int slot = 3; slot <= 6; ++slot) {
      // Called without arguments, which works only as long as these slots raise without reading
      // any.
      auto e = Catch([&] { CallSlot<void>(object, slot); });
      EXPECT_EQ(ZQSTDERR_NOT_IMPLEMENTED, e.code) << "slot " << slot;
    }
    EXPECT_EQ(0, CallSlot<long>(object, 7));
  }
  EXPECT_EQ(0, CallSlot<long>(objects[2], 12));
  for (ZQSTD::ZQBaseQI* object : objects) object->Release();
}

TEST(MemberObjects, ProductDeleteSectionAnswersTrueForAnyName) {
  auto* product = new CProductSettingsSynchronizerImpl();
  // A null name must be accepted too, so the method has to answer without reading the string. The
  // cast gives the list's elements one common type, which a bare nullptr would prevent.
  for (const wchar_t* name : {L"Protection", L"", static_cast<const wchar_t*>(nullptr)})
    EXPECT_TRUE(CallSlot<bool>(static_cast<ZQCONN::SettingsSynchronizer*>(product), 11, name));
  product->Release();
}

TEST(MemberObjects, PolicyHandsOutItsModifierWhichAnswersOnlyForItself) {
  auto* policy = new CPolicySettingsSynchronizerImpl();
  void* out = nullptr;
  ASSERT_TRUE(policy->QueryInterface("ZQCONN::SettingsModifier", &out));
  // The modifier is a part of the synchronizer and not a new object, so the pointer is valid only
  // while the synchronizer lives.
  EXPECT_EQ(static_cast<ZQCONN::SettingsModifier*>(&policy->Modifier()), out);
  auto* modifier = static_cast<ZQCONN::SettingsModifier*>(out);
  // Called outside Catch: null settings must be accepted without an error.
  modifier->ModifySettings(nullptr);
  void* back = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(modifier->QueryInterface("ZQCONN::SettingsSynchronizer", &back));
  EXPECT_EQ(nullptr, back);
  ASSERT_TRUE(modifier->QueryInterface("ZQSTD::ZQBaseQI", &back));
  EXPECT_EQ(out, back);
  // The modifier counts on its own. It starts at 1, the two successful queries made it 3 and the
  // refused one added nothing, so the releases give 2, 1 and then 0.
  EXPECT_EQ(2, modifier->Release());
  EXPECT_EQ(1, modifier->Release());
  // Released more often than handed out, the modifier still frees nothing:
  // its memory is the synchronizer's.
  EXPECT_EQ(0, modifier->Release());
  EXPECT_EQ(0, modifier->Release());
  // AddRef reaches 2, so the synchronizer's own count was still 1: handing out the modifier does
  // not keep the synchronizer alive.
  EXPECT_EQ(2, policy->AddRef());
  EXPECT_EQ(1, policy->Release());
  EXPECT_EQ(0, policy->Release());
}

}  // namespace
