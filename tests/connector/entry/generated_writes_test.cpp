// Generated inputs into every write path an agent has: product settings,
// policy settings (a policy node, the GNX proxy section, the custom
// categories) and tasks with their schedule, account and password. Each
// case starts from what a real read gave and is mutated by a seeded
// generator (wrong value types, missing fields, huge and sparse arrays, deep
// nesting, long and empty names, format characters, extreme integers and
// dates, agent-chosen record types). For each case: the process lives, the
// answer is a success with its out-values or an agent error, a refused write
// never reached the product and leaves what a read gives as it was, and
// writing the same input again leaves no more framework blocks or agent SDK
// objects alive than the first write did (once what the write queued has
// run).
//
// QVR_GENERATED_CASES sets the cases per write path (default 60); a failure
// names the path and the case's seed, which rebuilds the same input.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/params_dump.h"
#include "common/params_helpers.h"
#include "common/records/task_records.h"
#include "connector/entry/policy_settings_synchronizer.h"
#include "connector/entry/product_settings_synchronizer.h"
#include "connector/entry/task_settings_synchronizer.h"
#include "sdk/agent/zqmxpwd.h"
#include "sdk/agent/zqsch.h"
#include "testbed/agent_sdk/control.h"
#include "tests/connector/entry/settings_link_fixture.h"
#include "tests/connector/product_link/category_params.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

size_t CasesPerPath() {
  const char* text = std::getenv("QVR_GENERATED_CASES");
  const unsigned long n = text != nullptr ? std::strtoul(text, nullptr, 10) : 0;
  return n != 0 ? n : 60;
}

std::wstring Dump(ZQPAR::Params* params) {
  if (params == nullptr) return L"(none)";
  Ref<ZQPAR::ParamsValue> top;
  ZQPAR::CreateValue(params, top.out());
  return ParamsToText(L"", L"", top.get(), true);
}

// Changes a Params tree the way a careless or hostile agent would.
class Mutator {
 public:
  explicit Mutator(uint32_t seed) : m_random(seed) {}

  void Mutate(ZQPAR::Params* root) {
    const int times = 1 + Pick(4);
    for (int i = 0; i < times; ++i) MutateOne(root);
  }

 private:
  struct Slot {
    ZQPAR::Params* params;
    std::wstring name;
  };

  int Pick(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }

  // Every named value of the tree (through sub-Params and Params items of
  // arrays), the tree's own level included, a few levels down.
  void Collect(ZQPAR::Params* params, int depth, std::vector<Slot>& slots, std::vector<ZQPAR::Params*>& levels) {
    levels.push_back(params);
    if (depth > 8) return;
    for (const std::wstring& name : ValueNames(params)) {
      slots.push_back({params, name});
      Ref<ZQPAR::Value> value;
      if (!params->GetValueNoThrow(name.c_str(), value.out())) continue;
      if (value->GetType() == ZQPAR::PARAMS_T) {
        Collect(As<ZQPAR::ParamsValue>(value.get())->GetValue(), depth + 1, slots, levels);
      } else if (value->GetType() == ZQPAR::ARRAY_T) {
        auto* array = As<ZQPAR::ArrayValue>(value.get());
        const unsigned long size = array->GetSize();
        for (unsigned long i = 0; i < size && i < 4; ++i) {
          Ref<ZQPAR::Value> item;
          array->GetAt(i, item.out());
          if (item && item->GetType() == ZQPAR::PARAMS_T)
            Collect(As<ZQPAR::ParamsValue>(item.get())->GetValue(), depth + 1, slots, levels);
        }
      }
    }
  }

  // The value's reference, moved into a holder of the base type.
  template <class V>
  static Ref<ZQPAR::Value> Hold(Ref<V>& value) {
    ZQPAR::Value* raw = value.get();
    raw->AddRef();
    value.reset();
    return Ref<ZQPAR::Value>(raw);
  }

  Ref<ZQPAR::Value> Text(const wchar_t* text) {
    Ref<ZQPAR::StringValue> v;
    ZQPAR::CreateValue(text, v.out());
    return Hold(v);
  }
  Ref<ZQPAR::Value> Int(long number) {
    Ref<ZQPAR::IntValue> v;
    ZQPAR::CreateValue(number, v.out());
    return Hold(v);
  }
  Ref<ZQPAR::Value> Long(long long number) {
    Ref<ZQPAR::LongValue> v;
    ZQPAR::CreateValue(number, v.out());
    return Hold(v);
  }
  Ref<ZQPAR::Value> OfParams(ZQPAR::Params* params) {
    Ref<ZQPAR::ParamsValue> v;
    ZQPAR::CreateValue(params, v.out());
    return Hold(v);
  }

  // A value of some type, chosen at random among the odd ones.
  Ref<ZQPAR::Value> OddValue() {
    static const long kInts[] = {LONG_MIN, LONG_MAX, -1, 0, 1, 0x7FFF, 65536};
    static const long long kLongs[] = {LLONG_MIN, LLONG_MAX, -1, 0x100000000LL};
    static const wchar_t* const kTexts[] = {L"", L"%s%s%n%x%S%ws%terr%I64x", L"\\\\?\\C:\\..\\..\\x", L"x\ty\r\n"};
    switch (Pick(11)) {
      case 0:
        return Int(kInts[Pick(7)]);
      case 1:
        return Long(kLongs[Pick(4)]);
      case 2:
        return Text(kTexts[Pick(4)]);
      case 3:
        return Text(std::wstring(4000 + Pick(4000), L'W').c_str());
      case 4: {
        Ref<ZQPAR::DateTimeValue> v;
        ZQPAR::CreateValue(Pick(2) ? LONG_MIN : LONG_MAX, v.out());
        return Hold(v);
      }
      case 5: {
        static const ZQPAR::Date kDates[] = {{0, 0, 0}, {-1, 13, 32}, {LONG_MAX, LONG_MAX, LONG_MAX}, {1601, 1, 1}};
        Ref<ZQPAR::DateValue> v;
        ZQPAR::CreateValue(kDates[Pick(4)], v.out());
        return Hold(v);
      }
      case 6: {
        Ref<ZQPAR::BinaryValue> v;
        const std::string bytes(Pick(3) * 7, '\xFF');
        ZQPAR::CreateValue(bytes.data(), static_cast<unsigned long>(bytes.size()), v.out());
        return Hold(v);
      }
      case 7: {
        Ref<ZQPAR::BoolValue> v;
        ZQPAR::CreateValue(Pick(2) == 0, v.out());
        return Hold(v);
      }
      case 8:
        return HugeArray();
      case 9:
        return DeepParams(40 + Pick(300));
      default: {
        Ref<ZQPAR::Params> empty = NewParams();
        return OfParams(empty.get());
      }
    }
  }

  // An array far past any real list, with a few items set.
  Ref<ZQPAR::Value> HugeArray() {
    static const unsigned long kSizes[] = {100001, 2000000, 1000};
    Ref<ZQPAR::ArrayValue> array;
    array.reset(params_helpers::CreateArrayValue());
    const unsigned long size = kSizes[Pick(3)];
    array->SetSize(size);
    for (int i = 0; i < 3; ++i) {
      Ref<ZQPAR::Params> item = NewParams();
      item->SetValue(L"unique_id", Int(static_cast<long>(m_random())).get());
      array->SetAt(m_random() % size, OfParams(item.get()).get());
    }
    return Hold(array);
  }

  // Records holding records, levels deep, the way the converter follows
  // them: task settings holding task settings, or profiles listing a
  // profile that lists a profile.
  Ref<ZQPAR::Value> DeepRecords(int levels) {
    const bool lists = Pick(2) == 0;
    Ref<ZQPAR::Params> inner = NewParams();
    inner->SetValue(L"enabled", Int(1).get());
    for (int i = 0; i < levels; ++i) {
      Ref<ZQPAR::Params> outer = NewParams();
      if (lists) {
        Ref<ZQPAR::Params> list = NewParams();
        Ref<ZQPAR::Params> profiles = NewParams();
        list->SetValue(L"child", OfParams(inner.get()).get());
        profiles->SetValue(L"list", OfParams(list.get()).get());
        outer->SetValue(L"profiles", OfParams(profiles.get()).get());
      } else {
        outer->SetValue(L"unique_id", Int(static_cast<long>(cTaskSettings::eSerId)).get());
        outer->SetValue(L"settings", OfParams(inner.get()).get());
      }
      outer->AddRef();
      inner.reset(outer.get());
    }
    return OfParams(inner.get());
  }

  // Params holding Params, levels deep, under the names records use.
  Ref<ZQPAR::Value> DeepParams(int levels) {
    static const wchar_t* const kNames[] = {L"settings", L"cfg", L"ZQPRSS_Val", L"profiles", L"schedule"};
    Ref<ZQPAR::Params> inner = NewParams();
    inner->SetValue(L"x", Int(1).get());
    for (int i = 0; i < levels; ++i) {
      Ref<ZQPAR::Params> outer = NewParams();
      outer->SetValue(kNames[Pick(5)], OfParams(inner.get()).get());
      outer->AddRef();
      inner.reset(outer.get());
    }
    return OfParams(inner.get());
  }

  void MutateOne(ZQPAR::Params* root) {
    std::vector<Slot> slots;
    std::vector<ZQPAR::Params*> levels;
    Collect(root, 0, slots, levels);
    ZQPAR::Params* level = levels[Pick(static_cast<int>(levels.size()))];
    switch (slots.empty() ? 0 : Pick(7)) {
      case 0: {
        // A new name: long, empty, or with format characters.
        static const wchar_t* const kNames[] = {L"", L"%s%n", L"unique_id", L"\x1F\x7F"};
        const std::wstring name = Pick(3) ? kNames[Pick(4)] : std::wstring(3000, L'n');
        level->SetValue(name.c_str(), OddValue().get());
        break;
      }
      case 1: {
        // A record type of the agent's choosing.
        static const long kTypes[] = {0, -1, 0x7FFFFFFF, 1, 0x2A63732E};
        level->SetValue(L"unique_id", Int(Pick(2) ? kTypes[Pick(5)] : static_cast<long>(m_random())).get());
        break;
      }
      case 2: {
        const Slot& slot = slots[Pick(static_cast<int>(slots.size()))];
        slot.params->DeleteValue(slot.name.c_str());
        break;
      }
      case 3: {
        // A name that holds records gets records nested far deeper than
        // any product tree.
        std::vector<const Slot*> holders;
        for (const Slot& slot : slots)
          if (slot.name == L"settings" || slot.name == L"profiles" || slot.name == L"cfg") holders.push_back(&slot);
        const Slot& slot = holders.empty() ? slots[Pick(static_cast<int>(slots.size()))]
                                           : *holders[Pick(static_cast<int>(holders.size()))];
        slot.params->SetValue(slot.name.c_str(), DeepRecords(70 + Pick(400)).get());
        break;
      }
      default: {
        const Slot& slot = slots[Pick(static_cast<int>(slots.size()))];
        slot.params->SetValue(slot.name.c_str(), OddValue().get());
        break;
      }
    }
  }

  std::mt19937 m_random;
};

// The agent errors a write may answer; any other, or none with no
// out-value, is a fault.
bool IsWriteError(long code) {
  switch (code) {
    case ZQSTDERR_INVALID_ARGUMENT:
    case ZQSTDERR_OBJECT_NOT_FOUND:
    case ZQSTDERR_PRODUCT_UNAVAILABLE:
    case ZQSTDERR_TASK_WRITE_FAILED:
    case ZQSTDERR_SECTION_WRITE_FAILED:
    case ZQSTDERR_NO_MEMORY:
    case ZQSTDERR_OUT_OF_RANGE:
      return true;
    default:
      return false;
  }
}

// One write path: what a read gives now (its dump, or the error), the base
// input a real read gives, and the write of an input.
struct WritePath {
  const char* label;
  std::function<std::wstring()> read;
  std::function<Ref<ZQPAR::Params>()> base;
  // The write; true when it answered with every out-value.
  std::function<bool(ZQPAR::Params* input)> write;
};

class GeneratedWrites : public SettingsLinkTest {
 public:
  void SetUp() override {
    SettingsLinkTest::SetUp();
    StartLink();
    product_->AddTaskProfiles();
    productSync_->m_pConnector = link_.get();
    policySync_->m_pConnector = link_.get();
    taskSync_->m_pConnector = link_.get();
  }
  void TearDown() override {
    productSync_->m_pConnector = nullptr;
    policySync_->m_pConnector = nullptr;
    taskSync_->m_pConnector = nullptr;
    EXPECT_EQ(0, productSync_->Release());
    EXPECT_EQ(0, policySync_->Release());
    EXPECT_EQ(0, taskSync_->Release());
    SettingsLinkTest::TearDown();
  }

  std::wstring ReadSection(ZQCONN::SettingsSynchronizer* sync, const wchar_t* section) {
    Ref<ZQPAR::Params> read;
    const CaughtError e = Catch([&] { sync->GetSection(section, 0, read.out()); });
    return e.thrown ? L"error " + std::to_wstring(e.code) : Dump(read.get());
  }
  Ref<ZQPAR::Params> Section(ZQCONN::SettingsSynchronizer* sync, const wchar_t* section) {
    Ref<ZQPAR::Params> read;
    Catch([&] { sync->GetSection(section, 0, read.out()); });
    if (!read) return NewParams();
    return read;
  }
  bool WriteSection(ZQCONN::SettingsSynchronizer* sync, const wchar_t* section, ZQPAR::Params* input) {
    Ref<ZQPAR::Params> unused;
    sync->PutSection(section, input, unused.out());
    return static_cast<bool>(unused);
  }

  // The task as the agent reads it, with an account and its protected
  // password, the whole of it under "params" and "info" of one Params so
  // that one tree is mutated.
  Ref<ZQPAR::Params> TaskBase() {
    wchar_t* type = nullptr;
    ZQSCH::Task* task = nullptr;
    Ref<ZQPAR::Params> params, info;
    taskSync_->GetTask(kTask, &type, &task, params.out(), info.out());
    ZQSTD_FreeWSTR(type);
    task_.reset(task);
    PutString(params.get(), L"zqprts-TaskAccountUser", L"operator");
    const wchar_t kPassword[] = L"pa55";
    void* blob = nullptr;
    unsigned long size = 0;
    ZQMXPWD::ProtectDataLocally(kPassword, sizeof kPassword - sizeof(wchar_t), &blob, &size);
    Ref<ZQPAR::BinaryValue> password;
    ZQPAR::CreateValue(blob, size, password.out());
    ZQMXPWD::Free(blob);
    params->SetValue(L"zqprts-TaskAccountPassword", password.get());
    Ref<ZQPAR::Params> both = NewParams();
    PutParams(both.get(), L"params", params.get());
    PutParams(both.get(), L"info", info ? info.get() : NewParams().get());
    return both;
  }
  bool WriteTask(ZQPAR::Params* both) {
    Ref<ZQPAR::Value> params, info;
    both->GetValueNoThrow(L"params", params.out());
    both->GetValueNoThrow(L"info", info.out());
    // A part the generator turned into no Params at all is passed as an
    // empty one: the null arguments are the slot table's.
    Ref<ZQPAR::Params> empty = NewParams();
    auto part = [&](Ref<ZQPAR::Value>& v) {
      return v && v->GetType() == ZQPAR::PARAMS_T ? As<ZQPAR::ParamsValue>(v.get())->GetValue() : empty.get();
    };
    Ref<ZQPAR::Params> unused, remaining;
    taskSync_->PutTask(kTask, L"ods", task_.get(), part(params), part(info), unused.out(), remaining.out());
    return unused && remaining;
  }
  std::wstring ReadTask() {
    wchar_t* type = nullptr;
    ZQSCH::Task* task = nullptr;
    Ref<ZQPAR::Params> params, info;
    const CaughtError e = Catch([&] { taskSync_->GetTask(kTask, &type, &task, params.out(), info.out()); });
    ZQSTD_FreeWSTR(type);
    delete task;
    return e.thrown ? L"error " + std::to_wstring(e.code) : Dump(params.get()) + Dump(info.get());
  }

  std::vector<WritePath> Paths() {
    auto product = static_cast<ZQCONN::SettingsSynchronizer*>(productSync_);
    auto policy = static_cast<ZQCONN::SettingsSynchronizer*>(policySync_);
    auto section = [this](ZQCONN::SettingsSynchronizer* sync, const wchar_t* name) {
      return WritePath{nullptr, [=] { return ReadSection(sync, name); }, [=] { return Section(sync, name); },
                       [=](ZQPAR::Params* input) { return WriteSection(sync, name, input); }};
    };
    std::vector<WritePath> paths = {
        section(product, L"Product"),
        section(policy, L"Ulvaris"),
        section(policy, kGnx),
        section(policy, kCategories),
        {nullptr, [this] { return ReadTask(); }, [this] { return TaskBase(); },
         [this](ZQPAR::Params* input) { return WriteTask(input); }},
    };
    const char* const kLabels[] = {"product settings", "policy node", "GNX proxy section", "custom categories", "task"};
    for (size_t i = 0; i < paths.size(); ++i) paths[i].label = kLabels[i];
    return paths;
  }

  // Gives the policy's special sections a real first content to mutate.
  void SeedSpecialSections() {
    Ref<ZQPAR::Params> proxy = NewParams();
    PutString(proxy.get(), L"address", L"gnx.example");
    PutInt(proxy.get(), L"tcp_port", 443);
    PutInt(proxy.get(), L"udp_port", 53);
    PutBinary(proxy.get(), L"cert", "CERT");
    Ref<ZQPAR::Params> gnx = NewParams();
    PutArray(gnx.get(), L"gnx_proxy_list", {proxy.get()});
    WriteSection(policySync_, kGnx, gnx.get());
    Ref<ZQPAR::Params> body = Body(L"Tools", 0x10000);
    PutArray(body.get(), L"inclusions", {Expression(4, L"tool.exe").get()});
    Ref<ZQPAR::Params> categories = NewParams();
    PutParams(categories.get(), L"0123456789ABCDEF0123456789ABCDEF", Entry(body.get()).get());
    WriteSection(policySync_, kCategories, categories.get());
  }

  static constexpr wchar_t kTask[] = L"Scan_Objects";
  static constexpr wchar_t kGnx[] = L".ZQCONN_GNX_SECTION";
  static constexpr wchar_t kCategories[] = L".ZQCONN_APP_CUSTOM_CAT_SECTION";

  CProductSettingsSynchronizerImpl* productSync_ = new CProductSettingsSynchronizerImpl();
  CPolicySettingsSynchronizerImpl* policySync_ = new CPolicySettingsSynchronizerImpl();
  CTaskSettingsSynchronizerImpl* taskSync_ = new CTaskSettingsSynchronizerImpl();
  std::unique_ptr<ZQSCH::Task> task_;
};

TEST_F(GeneratedWrites, EveryWritePathSurvivesMutatedInputs) {
  ASSERT_NO_FATAL_FAILURE(SeedSpecialSections());
  const size_t cases = CasesPerPath();
  for (const WritePath& path : Paths()) {
    const Ref<ZQPAR::Params> base = path.base();
    for (uint32_t seed = 1; seed <= cases; ++seed) {
      SCOPED_TRACE(std::string(path.label) + ", seed " + std::to_string(seed));
      Ref<ZQPAR::Params> input;
      base->Clone(input.out());
      Mutator(seed).Mutate(input.get());
      const std::wstring before = path.read();
      const size_t writes = product_->ProfileWrites().size();
      // Each write gets its own copy: a write may consume what it took.
      auto writeCopy = [&](CaughtError& e) {
        Ref<ZQPAR::Params> copy;
        input->Clone(copy.out());
        bool answered = false;
        e = Catch([&] { answered = path.write(copy.get()); });
        return answered;
      };
      CaughtError first;
      const bool answered = writeCopy(first);
      if (first.thrown) {
        EXPECT_TRUE(IsWriteError(first.code)) << first.code;
        EXPECT_EQ(before, path.read()) << "a refused write changed what a read gives";
        // Nothing here makes the product refuse: a refusal is the
        // connector's, before anything was written.
        EXPECT_EQ(writes, product_->ProfileWrites().size()) << "a refused write reached the product";
      } else {
        EXPECT_TRUE(answered) << "a write told success without its out-values";
      }
      const size_t blocks = control_->LiveHeapBlocks();
      const long objects = ZqmxstdControl()->LiveObjects();
      CaughtError second;
      writeCopy(second);
      EXPECT_EQ(first.code, second.code) << "the same write answered otherwise";
      // The GNX section's update runs on the link's queue after the write
      // returns: what it holds meanwhile is given back within the wait.
      EXPECT_TRUE(WaitFor([&] { return control_->LiveHeapBlocks() <= blocks; }, 2000))
          << "framework blocks left by a write: " << control_->LiveHeapBlocks() << " after " << blocks;
      EXPECT_TRUE(WaitFor([&] { return ZqmxstdControl()->LiveObjects() <= objects; }, 2000))
          << "agent SDK objects left by a write: " << ZqmxstdControl()->LiveObjects() << " after " << objects;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qvr::test
