// How the conversion of a profile tree to agent Params compares with a deep
// clone of the Params it produces (the agent SDK's clone, slot 3): the clone
// visits every value once, so the ratio says what the converter costs per
// value beyond building it. Trees of 10, 100 and 1,000 child profiles, each
// with a settings record, are converted the way a product settings section
// is (its children and texts, each profile's own unsupported-field list).
//
// The way back, the same Params read into a new profile tree (as a written
// section is), is measured against the same clone.
//
// Targets: records to Params at most 3 times the clone, Params to records at
// most 4 times; the ratio at 1,000 profiles at most 1.5 times the ratio at
// 10 (the cost per profile does not grow with the tree). The program runs on its own thread against the stand-ins in
// its folder; a benchmark measures real time, read from the performance counter.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "common/converter.h"
#include "common/records/framework_services.h"
#include "common/records/profile_records.h"
#include "common/records/ser_descriptor.h"
#include "common/sdk_ptr.h"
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

struct Figure {
  double ratio;    // the median of the batches' ratios
  double convert;  // median seconds of one conversion
  double clone;    // median seconds of one clone
};

struct Figures {
  Figure toParams;
  Figure toRecords;
};

using bench::Median;

// Conversion and clone batches alternate, so a machine busy with other work
// slows both alike and the ratio of each pair stays fair.
template <class Work, class Clone>
Figure MeasurePair(velda::testbed::Control& framework, Work work, Clone clone) {
  const int workRuns = RunsPerBatch(work);
  const int cloneRuns = RunsPerBatch(clone);
  std::vector<double> ratios, works, clones;
  for (int batch = 0; batch < 9; ++batch) {
    // The simulated framework logs the calls it is asked, up to a bound:
    // every batch starts from an empty log, so every call costs alike.
    framework.ClearCalls();
    works.push_back(BatchSeconds(work, workRuns));
    clones.push_back(BatchSeconds(clone, cloneRuns));
    ratios.push_back(works.back() / clones.back());
  }
  return Figure{Median(ratios), Median(works), Median(clones)};
}

Figures Measure(velda::testbed::Control& framework, Tree& tree) {
  SdkPtr<ZQPAR::Params> produced = Convert(tree);
  auto clone = [&] {
    SdkPtr<ZQPAR::Params> copy;
    produced->Clone(copy.Receive());
  };
  Figures figures{};
  // A read that fails early would be quick and measure nothing.
  if (!ReadBack(produced.get())) std::printf("  the Params could not be read back into records\n");
  figures.toParams = MeasurePair(
      framework, [&] { Convert(tree); }, clone);
  figures.toRecords = MeasurePair(
      framework, [&] { ReadBack(produced.get()); }, clone);
  return figures;
}

const char* Verdict(double figure, double target) { return figure <= target ? "ok" : "MISSES the target"; }

}  // namespace

int main() {
  velda::testbed::Control* framework = VdTestControl();
  qvr::records::BindFramework(framework->Root());
  if (framework->Root()->RegisterSerializableDescriptor(&kBenchSettingsDescriptor) < 0) {
    std::printf("records to Params: the settings record's descriptor could not be registered\n");
    return 1;
  }
  std::printf("records to Params and back, against a deep clone of the Params produced (lower is better)\n");
  double first[2] = {0, 0};
  double last[2] = {0, 0};
  for (const uint32_t count : {10u, 100u, 1000u}) {
    Figures figures{};
    {
      Tree tree(count);
      figures = Measure(*framework, tree);
    }
    const struct {
      const char* what;
      const Figure& figure;
      double target;
    } rows[] = {{"records to Params", figures.toParams, 3.0}, {"Params to records", figures.toRecords, 4.0}};
    for (int i = 0; i < 2; ++i) {
      std::printf("  %s, %4u profiles: %6.2fx a clone (%8.1f us against %8.1f us)   target %.0fx or less   %s\n",
                  rows[i].what, static_cast<unsigned>(count), rows[i].figure.ratio, rows[i].figure.convert * 1e6,
                  rows[i].figure.clone * 1e6, rows[i].target, Verdict(rows[i].figure.ratio, rows[i].target));
      if (count == 10) first[i] = rows[i].figure.ratio;
      last[i] = rows[i].figure.ratio;
    }
  }
  const char* names[] = {"records to Params", "Params to records"};
  for (int i = 0; i < 2; ++i) {
    const double growth = last[i] / first[i];
    std::printf("  %s, growth from 10 to 1000 profiles: %.2fx   target 1.5x or less   %s\n", names[i], growth,
                Verdict(growth, 1.5));
  }
  framework->Root()->UnregisterSerializableDescriptor(&kBenchSettingsDescriptor);
  qvr::records::BindFramework(nullptr);
  return 0;
}
