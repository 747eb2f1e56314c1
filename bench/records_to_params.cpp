// What the conversion of a profile tree to agent Params costs beyond what
// no converter can avoid. Trees of 10 to 10,000 child profiles, each with a
// settings record, are converted the way a product settings section is (its
// children and texts, each profile's own unsupported-field list), and
// measured side by side with two baselines:
//   - fill-only: the same output tree built from plain data through the same
//     agent SDK calls (a Params, one value and one SetValue per name, the
//     array calls), which is the least any converter must do; the two trees
//     are compared once per size and the program fails when they differ;
//   - a deep clone of the produced Params (the agent SDK's clone, slot 3).
// The clone's and the fill's cost per value both step up once between small
// and large trees (the heap hands out reused blocks, then fresh pages), so
// the growth of the converter is judged by its own work per value: its time
// minus fill-only's, over the tree's values (SetValue calls plus array items).
//
// The way back, the same Params read into a new profile tree (as a written
// section is), is measured against the same clone.
//
// The simulated framework's call log is off while measuring, so every call
// costs alike whatever the tree's size. The program runs on its own thread
// against the stand-ins in its folder and measures real time, read from the
// performance counter.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "common/converter.h"
#include "common/params_dump.h"
#include "common/records/framework_services.h"
#include "common/records/profile_records.h"
#include "common/records/ser_descriptor.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "sdk/agent/zqpar.h"
#include "testbed/velda/control.h"

namespace {

// A task's settings record of the size real ones have: a few dozen numbers
// and texts after the task-settings part.
class cBenchSettings : public cTaskSettings {
  SER_RECORD(cBenchSettings, 0x00B0E001, cTaskSettings, cTaskSettings);
  uint32_t numbers[24] = {};
  cRecString texts[6];
  cVector<unsigned int> list;
};

const cSerFieldDesc kBenchSettingsFields[] = {
    SER_BASE(cBenchSettings, cTaskSettings),
#define NUMBER(i) SER_FIELD(cBenchSettings, numbers[i], kSerTypeDword, 0, "Number" #i)
    NUMBER(0),
    NUMBER(1),
    NUMBER(2),
    NUMBER(3),
    NUMBER(4),
    NUMBER(5),
    NUMBER(6),
    NUMBER(7),
    NUMBER(8),
    NUMBER(9),
    NUMBER(10),
    NUMBER(11),
    NUMBER(12),
    NUMBER(13),
    NUMBER(14),
    NUMBER(15),
    NUMBER(16),
    NUMBER(17),
    NUMBER(18),
    NUMBER(19),
    NUMBER(20),
    NUMBER(21),
    NUMBER(22),
    NUMBER(23),
#undef NUMBER
#define STRING(i) SER_FIELD(cBenchSettings, texts[i], kSerTypeRecString, 0, "Text" #i)
    STRING(0),
    STRING(1),
    STRING(2),
    STRING(3),
    STRING(4),
    STRING(5),
#undef STRING
    SER_FIELD(cBenchSettings, list, kSerTypeDword, kSerFlagVector, "List"),
    SER_END(),
};
tSerObjFactory<cBenchSettings> g_benchSettingsFactory;
const cSerDescriptor kBenchSettingsDescriptor =
    SER_DESCRIPTOR(cBenchSettings, kBenchSettingsFields, g_benchSettingsFactory);

// A product root with `count` child profiles, each with its settings record
// and two fields the management side does not support.
class Tree {
 public:
  explicit Tree(uint32_t count) : root(0x397) {
    root.type = L"folder";
    root.name = L"Product";
    root.displayName = L"The product";
    cBenchSettings settings;
    for (uint32_t i = 0; i < 24; ++i) settings.numbers[i] = i * 7;
    for (cRecString& text : settings.texts) text = L"a setting's text of some length";
    for (unsigned int n = 0; n < 4; ++n) settings.list.push_back(&n);
    for (uint32_t i = 0; i < count; ++i) {
      cSerObj<cProfileEx>* holder = root.profiles.list.push_back();
      cSerializable* created = nullptr;
      if (holder == nullptr || qvr::records::CreateRecord(cProfileEx::eSerId, &created) < 0) continue;
      holder->m_ptr = static_cast<cProfileEx*>(created);
      cProfileEx& child = *holder->m_ptr;
      wchar_t name[32];
      _snwprintf(name, 31, L"Task%04u", static_cast<unsigned>(i));
      name[31] = L'\0';
      child.name = name;
      child.type = (i % 2) != 0 ? L"updater" : L"scan";
      child.displayName = name;
      settings.numbers[0] = i;
      child.cfg.settings.assign(&settings);
      cTYUnsupportedFields::AddIfMissing(&child.cfg.unsupportedFields, cBenchSettings::eSerId, cRecString("Number5"));
      cTYUnsupportedFields::AddIfMissing(&child.cfg.unsupportedFields, cBenchSettings::eSerId, cRecString("Text2"));
    }
  }
  cProfileEx root;
};

using bench::Seconds;

constexpr uint32_t kFlags = ZQParams::kFlagProductChildren | ZQParams::kFlagProfileTexts;

SdkPtr<ZQPAR::Params> Convert(Tree& tree) {
  ZQParams context(nullptr, kFlags, nullptr, &tree.root.cfg.unsupportedFields);
  context.Serialize(&tree.root);
  SdkPtr<ZQPAR::Params> params;
  params = context.Params();
  return params;
}

// Reads the Params into a new profile tree and destroys it again.
bool ReadBack(ZQPAR::Params* params) {
  ZQParams context(params, kFlags, nullptr, nullptr);
  cSerializable* record = nullptr;
  if (context.Deserialize(&record, cProfileEx::eSerId) < 0 || record == nullptr) return false;
  const bool whole = static_cast<cProfileEx*>(record)->profiles.list.size() > 0;
  qvr::records::DestroyRecord(record);
  return whole;
}

// A value of the output tree as plain data: what the fill-only build starts
// from. Children of a Params keep their order; a null array item is skipped
// by the fill as by the converter.
struct PlainValue {
  long type = -1;
  std::wstring text;
  long number = 0;
  std::vector<unsigned char> bytes;
  std::vector<std::wstring> names;   // of a Params' children
  std::vector<PlainValue> children;  // of a Params, or an array's items
};

// The plain data of a converter's tree; false for a value type the
// converter never writes. `values` counts SetValue calls and array items.
bool ToPlain(ZQPAR::Value* value, PlainValue& plain, uint64_t& values);

bool ParamsToPlain(ZQPAR::Params* params, PlainValue& plain, uint64_t& values) {
  plain.type = ZQPAR::PARAMS_T;
  SdkWStringArray names;
  params->GetValueNames(&names.get());
  for (unsigned long i = 0; i < names.Count(); ++i) {
    SdkPtr<ZQPAR::Value> child;
    params->GetValue(names.At(i), child.Receive());
    plain.names.push_back(names.At(i));
    plain.children.emplace_back();
    ++values;
    if (!ToPlain(child.get(), plain.children.back(), values)) return false;
  }
  return true;
}

bool ToPlain(ZQPAR::Value* value, PlainValue& plain, uint64_t& values) {
  if (value == nullptr) return true;  // a null array item: type -1
  plain.type = value->GetType();
  switch (plain.type) {
    case ZQPAR::STRING_T:
      plain.text = static_cast<ZQPAR::StringValue*>(value)->GetValue();
      return true;
    case ZQPAR::INT_T:
      plain.number = static_cast<ZQPAR::IntValue*>(value)->GetValue();
      return true;
    case ZQPAR::BOOL_T:
      plain.number = static_cast<ZQPAR::BoolValue*>(value)->GetValue() ? 1 : 0;
      return true;
    case ZQPAR::BINARY_T: {
      auto* binary = static_cast<ZQPAR::BinaryValue*>(value);
      const auto* data = static_cast<const unsigned char*>(binary->GetData());
      plain.bytes.assign(data, data + binary->GetSize());
      return true;
    }
    case ZQPAR::PARAMS_T:
      return ParamsToPlain(static_cast<ZQPAR::ParamsValue*>(value)->GetValue(), plain, values);
    case ZQPAR::ARRAY_T: {
      auto* array = static_cast<ZQPAR::ArrayValue*>(value);
      plain.children.resize(array->GetSize());
      for (unsigned long i = 0; i < array->GetSize(); ++i) {
        SdkPtr<ZQPAR::Value> item;
        array->GetAt(i, item.Receive());
        ++values;
        if (!ToPlain(item.get(), plain.children[i], values)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// The fill-only build: every value made by the SDK call the converter makes
// for it, one factory per tree for the arrays.
class Filler {
 public:
  Filler() { ZQPAR_CreateValuesFactory(m_factory.Receive()); }

  SdkPtr<ZQPAR::Params> Build(const PlainValue& top) {
    SdkPtr<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.Receive());
    FillParams(params.get(), top);
    return params;
  }

 private:
  void FillParams(ZQPAR::Params* params, const PlainValue& plain) {
    for (size_t i = 0; i < plain.children.size(); ++i) {
      SdkPtr<ZQPAR::Value> child = Make(plain.children[i]);
      params->SetValue(plain.names[i].c_str(), child.get());
    }
  }

  SdkPtr<ZQPAR::Value> Make(const PlainValue& plain) {
    SdkPtr<ZQPAR::Value> made;
    switch (plain.type) {
      case ZQPAR::STRING_T: {
        SdkPtr<ZQPAR::StringValue> text;
        ZQPAR::CreateValue(plain.text.c_str(), text.Receive());
        made = text.get();
        break;
      }
      case ZQPAR::INT_T: {
        SdkPtr<ZQPAR::IntValue> number;
        ZQPAR::CreateValue(plain.number, number.Receive());
        made = number.get();
        break;
      }
      case ZQPAR::BOOL_T: {
        SdkPtr<ZQPAR::BoolValue> flag;
        ZQPAR::CreateValue(plain.number != 0, flag.Receive());
        made = flag.get();
        break;
      }
      case ZQPAR::BINARY_T: {
        SdkPtr<ZQPAR::BinaryValue> binary;
        const unsigned long size = static_cast<unsigned long>(plain.bytes.size());
        ZQPAR::CreateValue(size != 0 ? plain.bytes.data() : nullptr, size, binary.Receive());
        made = binary.get();
        break;
      }
      case ZQPAR::PARAMS_T: {
        SdkPtr<ZQPAR::ParamsValue> sub;
        ZQPAR::CreateValue(static_cast<ZQPAR::Params*>(nullptr), sub.Receive());
        FillParams(sub->GetValue(), plain);
        made = sub.get();
        break;
      }
      case ZQPAR::ARRAY_T: {
        SdkPtr<ZQPAR::ArrayValue> array;
        m_factory->CreateArrayValue(array.Receive());
        array->SetSize(static_cast<unsigned long>(plain.children.size()));
        for (size_t i = 0; i < plain.children.size(); ++i) {
          if (plain.children[i].type < 0) continue;
          SdkPtr<ZQPAR::Value> item = Make(plain.children[i]);
          array->SetAt(static_cast<unsigned long>(i), item.get());
        }
        made = array.get();
        break;
      }
      default:
        break;
    }
    return made;
  }

  SdkPtr<ZQPAR::ValuesFactory> m_factory;
};

std::wstring DumpOf(ZQPAR::Params* params) {
  SdkPtr<ZQPAR::ParamsValue> top;
  ZQPAR::CreateValue(params, top.Receive());
  return ParamsToText(L"", L"", top.get(), true);
}

// The time of one run of `work`, averaged over a batch long enough for the
// counter.
template <class Work>
double BatchSeconds(Work work, int runs) {
  const double begin = Seconds();
  for (int i = 0; i < runs; ++i) work();
  return (Seconds() - begin) / runs;
}

template <class Work>
int RunsPerBatch(Work work) {
  const double once = std::max(BatchSeconds(work, 1), 1e-7);
  return static_cast<int>(std::min(2000.0, std::max(1.0, 0.03 / once)));
}

using bench::Median;

// The median seconds of one run of each work, measured in batches that
// alternate between them, so a machine busy with other work slows all alike;
// and the medians of each batch round's ratios of the first work to the others.
struct Round {
  std::vector<double> seconds;  // per work
  std::vector<double> ratios;   // first work over each other work
};

template <size_t N>
Round MeasureSideBySide(const std::function<void()> (&works)[N]) {
  int runs[N];
  for (size_t i = 0; i < N; ++i) runs[i] = RunsPerBatch(works[i]);
  std::vector<std::vector<double>> times(N), ratios(N);
  for (int batch = 0; batch < 9; ++batch) {
    double these[N];
    for (size_t i = 0; i < N; ++i) {
      these[i] = BatchSeconds(works[i], runs[i]);
      times[i].push_back(these[i]);
    }
    for (size_t i = 1; i < N; ++i) ratios[i].push_back(these[0] / these[i]);
  }
  Round round;
  for (size_t i = 0; i < N; ++i) {
    round.seconds.push_back(Median(times[i]));
    round.ratios.push_back(i == 0 ? 1.0 : Median(ratios[i]));
  }
  return round;
}

struct Figures {
  uint64_t values = 0;
  double convert = 0, fill = 0, clone = 0;  // seconds of one run
  double overFill = 0, overClone = 0;       // records to Params
  double read = 0, readOverClone = 0;       // Params to records
  double ownPerValue = 0;                   // seconds of the converter's own work per value
};

// False when the fill-only tree is not the converter's.
bool Measure(Tree& tree, Figures& figures) {
  SdkPtr<ZQPAR::Params> produced = Convert(tree);
  PlainValue plain;
  if (!ParamsToPlain(produced.get(), plain, figures.values)) {
    std::printf("  the converter wrote a value type the fill-only build does not make\n");
    return false;
  }
  Filler filler;
  if (DumpOf(filler.Build(plain).get()) != DumpOf(produced.get())) {
    std::printf("  the fill-only tree differs from the converter's\n");
    return false;
  }
  // A read that fails early would be quick and measure nothing.
  if (!ReadBack(produced.get())) {
    std::printf("  the Params could not be read back into records\n");
    return false;
  }
  const std::function<void()> clone = [&] {
    SdkPtr<ZQPAR::Params> copy;
    produced->Clone(copy.Receive());
  };
  const std::function<void()> toParams[] = {[&] { Convert(tree); }, [&] { filler.Build(plain); }, clone};
  const Round written = MeasureSideBySide(toParams);
  figures.convert = written.seconds[0];
  figures.fill = written.seconds[1];
  figures.clone = written.seconds[2];
  figures.overFill = written.ratios[1];
  figures.overClone = written.ratios[2];
  figures.ownPerValue = (figures.convert - figures.fill) / static_cast<double>(figures.values);
  const std::function<void()> toRecords[] = {[&] { ReadBack(produced.get()); }, clone};
  const Round read = MeasureSideBySide(toRecords);
  figures.read = read.seconds[0];
  figures.readOverClone = read.ratios[1];
  return true;
}

int g_misses = 0;

void Row(const char* what, double figure, const char* unit, double target) {
  const bool met = figure <= target;
  if (!met) ++g_misses;
  std::printf("  %-52s %6.2f%s   target %.1f%s or less   %s\n", what, figure, unit, target, unit,
              met ? "ok" : "MISSES the target");
}

}  // namespace

int main() {
  velda::testbed::Control* framework = VdTestControl();
  qvr::records::BindFramework(framework->Root());
  if (framework->Root()->RegisterSerializableDescriptor(&kBenchSettingsDescriptor) < 0) {
    std::printf("records to Params: the settings record's descriptor could not be registered\n");
    return 1;
  }
  framework->SetCallLogging(false);
  std::printf(
      "records to Params and back, against fill-only and a deep clone of the Params produced"
      " (lower is better)\n");
  int result = 0;
  double ownAtTen = 0;
  for (const uint32_t count : {10u, 100u, 1000u, 10000u}) {
    Figures figures;
    bool measured = false;
    {
      Tree tree(count);
      measured = Measure(tree, figures);
    }
    if (!measured) {
      result = 1;
      break;
    }
    std::printf("  %u profiles, %llu values: convert %.1f us, fill-only %.1f us, clone %.1f us, read %.1f us\n",
                static_cast<unsigned>(count), static_cast<unsigned long long>(figures.values), figures.convert * 1e6,
                figures.fill * 1e6, figures.clone * 1e6, figures.read * 1e6);
    char what[96];
    _snprintf(what, sizeof what - 1, "records to Params, %u profiles, over fill-only", static_cast<unsigned>(count));
    what[sizeof what - 1] = '\0';
    Row(what, figures.overFill, "x", 1.5);
    if (count <= 100) {
      _snprintf(what, sizeof what - 1, "records to Params, %u profiles, over a clone", static_cast<unsigned>(count));
      Row(what, figures.overClone, "x", 2.5);
    }
    _snprintf(what, sizeof what - 1, "Params to records, %u profiles, over a clone", static_cast<unsigned>(count));
    Row(what, figures.readOverClone, "x", 2.2);
    if (count == 10) ownAtTen = figures.ownPerValue;
    if (count == 10000) {
      std::printf("  the converter's own work per value: %.1f ns at 10 profiles, %.1f ns at 10000\n", ownAtTen * 1e9,
                  figures.ownPerValue * 1e9);
      Row("own work per value, 10000 profiles over 10", ownAtTen > 0 ? figures.ownPerValue / ownAtTen : 0, "x", 1.3);
    }
  }
  if (g_misses > 0) std::printf("  %d figure(s) miss their target\n", g_misses);
  framework->SetCallLogging(true);
  framework->Root()->UnregisterSerializableDescriptor(&kBenchSettingsDescriptor);
  qvr::records::BindFramework(nullptr);
  return result;
}
