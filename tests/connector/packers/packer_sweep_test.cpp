// Every framework call of one packing of each kind (a quarantine item, an
// application-control item, an APS object), failed in turn, and once more
// answering success without doing anything (for a creation: handing back no
// object). The calls are keyed by (operation, occurrence) from a recording
// of a clean packing, so a call added to a packer is swept without editing
// this test. For every run: no crash; no temporary file left; a packing that
// reports success after a failed call is a whole zip of the clean packing's
// entries; one that fails throws the packers' exception (or, for an APS
// object, answers false), which the network list hands to the agent as 1195,
// or the threat manager's, which it hands over as 1182; and afterwards no
// framework object or heap block is left. Calls that give something back to
// the framework (a close, a release, a free) are not swept: when one fails,
// what it gives back stays behind whatever the caller does.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/agent_errors.h"
#include "common/base_exception.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/list_sources/threat_helpers.h"
#include "connector/packers/aps_zq_packer.h"
#include "connector/packers/item_packages.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "testbed/velda/product/threat_manager_control.h"
#include "tests/connector/packers/packers_fixture.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using namespace qvr::test;

// What one packing gave.
struct Packing {
  bool packed = false;
  std::string failure;  // the exception's text; empty for a plain "not packed"
  std::vector<ZipEntry> entries;
};

struct Key {
  std::string op;
  int occurrence;
};

// The same entries in the same order. Their bytes may differ where a text
// or description the product could not give is left empty, as the packers
// do; an entry lost or added is a half package.
bool SameEntries(const std::vector<ZipEntry>& a, const std::vector<ZipEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name) return false;
  return true;
}

bool GivesBack(const std::string& op) {
  static const char* const kGiveBack[] = {"sys.23", "sys.54", "root.28", "root.31", "sys.41", "VDReleaseObjectProxy"};
  for (const char* name : kGiveBack)
    if (op == name) return true;
  return false;
}

class PackerSweep : public PackersTest {
 protected:
  void SetUp() override {
    PackersTest::SetUp();
    velda::testbed::ThreatEntry threat;
    threat.threatId = 0x5000000A1ull;
    threat.status = 3;
    threat.qbObjectId = kQbObjectId;
    threat.objectName = L"C:\\infected.exe";
    control_->Threats()->AddThreat(2, threat);
    StoreQuarantineObject(kQbObjectId, "stored object");
    product_->SetTextAnswer(kPackageInfoRequest, L"", L"Product: simulated\r\n");
    product_->SetTextAnswer(kQbObjectTextRequest, L"000000a1:00000005", L"Threat: Test.Object\r\n");
    product_->SetTextAnswer(kAppItemTextRequest, L"00004242:00000000", L"Application: app.exe\r\n");
    velda::testbed::AppStartEntry entry;
    entry.id = 0x4242;
    entry.filePath = File(L"app.exe", "MZ application bytes");
    control_->AppStartLog()->SetStartRecord(entry);
    velda::testbed::ApsStoreObject object;
    for (uint8_t i = 0; i < 16; ++i) object.id[i] = i;
    object.id[0] = 0x0f;
    object.filePath = L"C:\\gnx\\setup.exe";
    object.body = std::string(25000, 'b');
    object.fileSize = object.body.size();
    control_->GnxApsStore()->SetObject(object);
    manager_.Attach(link_->GetApsObjectsManager());
    ASSERT_TRUE(manager_);
  }
  void TearDown() override {
    manager_.reset();
    PackersTest::TearDown();
  }

  // The zip's entries, its file deleted; or what the failure was. Nothing
  // here calls the framework after the packer: its calls are the packer's.
  Packing Run(const std::function<cRecString(bool*)>& pack) {
    Packing outcome;
    std::wstring path;
    try {
      const cRecString zip = pack(&outcome.packed);
      path = zip.c_str();
    } catch (const connector_helpers::BaseException& e) {
      outcome.failure = e.what();
    } catch (ZQERR::Error* e) {
      outcome.failure = "agent error " + std::to_string(e->GetId());
      e->Release();
    } catch (const threat_api::ThreatException& e) {
      // Loading the threat failed; the agent gets 1182.
      outcome.failure = std::string("threat exception ") + e.what();
    }
    if (outcome.packed) {
      outcome.entries = ReadZip(ReadWholeFile(path));
      ::DeleteFileW(path.c_str());
    }
    return outcome;
  }

  // Each packing kind, by name; each moves the zip's name out.
  std::map<std::string, std::function<cRecString(bool*)>> Kinds() {
    return {
        {"Q&B",
         [](bool* packed) {
           cRecString zip = BuildQBItemPackage(L"5000000a1");
           *packed = true;
           return zip;
         }},
        {"AppControl",
         [](bool* packed) {
           cRecString zip = BuildAppControlItemPackage(L"4242");
           *packed = true;
           return zip;
         }},
        {"APS",
         [this](bool* packed) {
           cRecString zip;
           ApsZqPacker packer(*manager_);
           *packed = packer.PackObject(kApsItemId, &zip);
           return zip;
         }},
    };
  }

  std::vector<Key> RecordKeys(const std::function<cRecString(bool*)>& pack, Packing* clean) {
    control_->ClearCalls();
    *clean = Run(pack);
    std::map<std::string, int> seen;
    std::vector<Key> keys;
    for (const velda::testbed::CallRecord& call : control_->Calls()) {
      const int occurrence = seen[call.op]++;
      if (!GivesBack(call.op)) keys.push_back(Key{call.op, occurrence});
    }
    return keys;
  }

  ruk::objptr_t<ApsObjectsManager> manager_;
};

TEST_F(PackerSweep, EveryCallOfAPackingFailedInTurnLeavesNothingAndNeverAHalfPackage) {
  for (const auto& kind : Kinds()) {
    SCOPED_TRACE(kind.first);
    Packing clean;
    const std::vector<Key> keys = RecordKeys(kind.second, &clean);
    ASSERT_TRUE(clean.packed) << clean.failure;
    ASSERT_FALSE(clean.entries.empty());
    ASSERT_GT(keys.size(), 20u);
    const LinkFootprint before = Footprint();
    size_t failed = 0;
    for (const Key& key : keys) {
      for (const velda::result_t answer : {kForced, velda::kOk}) {
        std::ostringstream name;
        name << key.op << "#" << key.occurrence << (answer == kForced ? " failed" : " answering success");
        control_->ClearFaults();
        control_->Fail(key.op, answer, key.occurrence);
        const Packing run = Run(kind.second);
        control_->ClearFaults();
        // A forced failure the packer tolerates still gives the whole package.
        if (run.packed && answer == kForced)
          EXPECT_TRUE(SameEntries(clean.entries, run.entries)) << name.str() << ": a package other than the clean one";
        if (!run.packed) {
          ++failed;
          const bool packersException = run.failure.rfind("Exception occurred at ", 0) == 0;
          const bool threatException = run.failure.rfind("threat exception ", 0) == 0;
          EXPECT_TRUE(packersException || threatException || run.failure.empty() || run.failure == "agent error 1195")
              << name.str() << ": " << run.failure;
        }
        EXPECT_EQ(std::vector<std::wstring>{}, TempFiles()) << name.str() << ": a temporary file left";
        for (const std::wstring& file : TempFiles()) ::DeleteFileW((TempFolder() + L"\\" + file).c_str());
        const LinkFootprint after = Footprint();
        EXPECT_TRUE(after == before) << name.str() << ": footprint " << before << " became " << after;
      }
    }
    EXPECT_GT(failed, keys.size()) << "most calls are needed for a package";
    std::printf("[ sweep    ] %s: %zu calls swept twice, %zu runs failed the packing\n", kind.first.c_str(),
                keys.size(), failed);
  }
}

}  // namespace
