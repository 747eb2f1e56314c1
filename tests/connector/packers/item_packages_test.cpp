// The zip packages of list items: the three entries of a quarantine or
// backup item and of an application-control item, in order with their
// exact bytes (read back here and, from the folder of artefacts, by the
// Linux-side check); texts in a multi-byte narrow code page written whole;
// the start's agent errors; every step failing with its text and line, the
// temporary folder empty afterwards.
#include "connector/packers/item_packages.h"

#include <gtest/gtest.h>

#include "common/agent_errors.h"
#include "common/base_exception.h"
#include "connector/packers/qb_formatted_file.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/packaging.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "testbed/velda/product/threat_manager_control.h"
#include "tests/connector/packers/packers_fixture.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/testbed_velda/packaging_test_support.h"

namespace {

using namespace qvr::test;

// The high half is 5 and the low half A1. The item's id text is the plain hexadecimal 5000000a1,
// while text requests name it low half first, as 000000a1:00000005.
constexpr uint64_t kThreatId = 0x00000005000000A1ull;
constexpr uint64_t kRecordId = 0x4242ull;
// Ends in bytes that are not text, so an object treated as text on its way into the zip would
// show.
const char kStored[] = "QVRC-stored-object\x01\x02\x03";

// Turns every expected way of failing into one string, so a test compares kind, number and place
// at once. A run that succeeds gives a text no test expects, which makes a missing failure
// readable.
std::string Outcome(const std::function<void()>& run) {
  try {
    run();
  } catch (const connector_helpers::BaseException& e) {
    return e.what();
  } catch (ZQERR::Error* e) {
    // Agent errors are thrown as pointers, so the text is copied out before Release gives the
    // object up.
    std::string text = std::string(e->GetModule()) + " agent error " + std::to_string(e->GetId()) + " " +
                       e->GetSourceFile() + " line " + std::to_string(e->GetSourceLine());
    e->Release();
    return text;
  }
  return "<no exception>";
}

std::string Narrow(const std::wstring& text, UINT codePage) {
  // The first call only measures. The length is passed explicitly, so no terminating zero is
  // counted or written.
  const int n =
      ::WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  // An empty text measures 0 and skips the second call, leaving an empty string.
  if (n) ::WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Holds one quarantine item and one application start, each with the files and texts its package
// needs, so a test only changes the part it is about.
class ItemPackages : public PackersTest {
 protected:
  void SetUp() override {
    PackersTest::SetUp();
    velda::testbed::ThreatEntry threat;
    threat.threatId = kThreatId;
    threat.status = 3;
    threat.qbObjectId = kQbObjectId;
    threat.objectName = L"C:\\infected.exe";
    control_->Threats()->AddThreat(2, threat);
    // A second threat that the manager knows but that has no stored object: its object id is 0.
    threat.threatId = 0x77;
    threat.qbObjectId = 0;
    control_->Threats()->AddThreat(4, threat);
    storedPath_ = StoreQuarantineObject(kQbObjectId, Stored());
    product_->SetTextAnswer(kPackageInfoRequest, L"", L"Product: simulated\r\n");
    // The answers are tied to the exact key, low half before high half in eight digits each, so
    // the expected text also proves that the builder asked for the right item.
    product_->SetTextAnswer(kQbObjectTextRequest, L"000000a1:00000005", L"Threat: Test.Object\r\n");
    product_->SetTextAnswer(kAppItemTextRequest, L"00004242:00000000", L"Application: app.exe\r\n");
    // The start record only names a path; the file must really exist, because the package's
    // container is made from it.
    executable_ = File(L"app.exe", std::string("MZ application bytes"));
    velda::testbed::AppStartEntry entry;
    entry.id = kRecordId;
    entry.filePath = executable_;
    control_->AppStartLog()->SetStartRecord(entry);
  }
  // The length comes from the array and not from a search for a zero; the 1 taken off is the
  // literal's terminator.
  static std::string Stored() { return std::string(kStored, sizeof kStored - 1); }
  // The zip's bytes; the zip is deleted.
  std::string Take(const cRecString& path) {
    EXPECT_FALSE(path.empty());
    const std::string bytes = ReadWholeFile(path.c_str());
    // The deletion is checked too: it would fail on a zip that is still held open without delete
    // sharing.
    EXPECT_TRUE(::DeleteFileW(path.c_str()));
    return bytes;
  }

  std::wstring storedPath_;
  std::wstring executable_;
};

TEST_F(ItemPackages, QuarantineItemHoldsItsObjectInfoAndText) {
  const cRecString path = BuildQBItemPackage(L"5000000a1");
  EXPECT_TRUE(FileExists(path.c_str()));
  const std::string zip = Take(path);
  // Entry names are the stored object's id in 16 lower-case digits, not the threat's id. The order
  // is part of the format, so entries are compared by position.
  const std::vector<ZipEntry> expected = {
      {"0123456789abcdef", Stored()},
      {"info.txt", "Product: simulated\r\n"},
      {"0123456789abcdef.txt", "Threat: Test.Object\r\n"},
  };
  const std::vector<ZipEntry> entries = ReadZip(zip);
  ASSERT_EQ(3u, entries.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i].name, entries[i].name) << i;
    EXPECT_EQ(expected[i].bytes, entries[i].bytes) << i;
  }
  // The stored object must survive its packing byte for byte, as it remains the quarantine's copy.
  EXPECT_EQ(Stored(), ReadWholeFile(storedPath_)) << "the stored object is only read";
  EXPECT_EQ(baseline_, LiveObjectCount()) << "every object closed";
  Publish("quarantine-item.zip", zip, expected);
}

TEST_F(ItemPackages, ApplicationControlItemHoldsTheContainerInfoAndText) {
  const cRecString path = BuildAppControlItemPackage(L"4242");
  const std::string zip = Take(path);
  const std::vector<ZipEntry> entries = ReadZip(zip);
  ASSERT_EQ(3u, entries.size());
  // Here the names come from the start record's id, padded to 16 digits, so 4242 becomes
  // 0000000000004242.
  EXPECT_EQ("0000000000004242", entries[0].name);
  EXPECT_EQ("info.txt", entries[1].name);
  EXPECT_EQ("0000000000004242.txt", entries[2].name);
  EXPECT_EQ("Product: simulated\r\n", entries[1].bytes);
  EXPECT_EQ("Application: app.exe\r\n", entries[2].bytes);
  // The first entry is a container of the executable.
  const std::wstring copy = TempFolder() + L"\\entry.zqq";
  // The reader wants a path, so the entry goes to a file. It lies in the temporary folder and has
  // to be deleted before the check that the folder is empty.
  ASSERT_TRUE(WriteWholeFile(copy, entries[0].bytes));
  velda::testbed::StoredContainer container;
  EXPECT_TRUE(control_->Packaging()->ReadContainer(copy, &container));
  ::DeleteFileW(copy.c_str());
  EXPECT_EQ("MZ application bytes", container.body);
  EXPECT_EQ(4u, container.properties.size());
  EXPECT_EQ(std::vector<std::wstring>{}, TempFiles()) << "the container is gone, the zip was taken";
  Publish("application-control-item.zip", zip, entries);
}

TEST_F(ItemPackages, IdTextsAreHexadecimalInAnyCase) {
  // The key stays lower case whichever case the caller's id has. The empty answer must still give
  // a third entry.
  product_->SetTextAnswer(kAppItemTextRequest, L"0000abcd:00000000", L"");
  velda::testbed::AppStartEntry entry;
  entry.id = 0xABCD;
  entry.filePath = executable_;
  control_->AppStartLog()->SetStartRecord(entry);
  const std::vector<ZipEntry> lower = ReadZip(Take(BuildAppControlItemPackage(L"abcd")));
  // Only the spelling of the id differs from the call above, so both must reach the same record.
  const std::vector<ZipEntry> upper = ReadZip(Take(BuildAppControlItemPackage(L"ABCD")));
  ASSERT_EQ(3u, lower.size());
  ASSERT_EQ(3u, upper.size());
  EXPECT_EQ("000000000000abcd", lower[0].name);
  EXPECT_EQ(lower[0].name, upper[0].name);
  EXPECT_EQ("", lower[2].bytes) << "an empty text is an empty entry";
}

// Only hexadecimal digits are accepted: no prefix, sign, blank or trailing letter. The last id of
// the first list has 17 digits, one more than 64 bits can hold, though its value would still be
// 4242. An empty text counts as malformed, while a null pointer has its own error.
TEST_F(ItemPackages, AMalformedIdIsNotFoundNeverAnotherItem) {
  // Each names an existing item to a lenient hexadecimal scan.
  for (const wchar_t* text : {L"4242g", L"0x4242", L" 4242", L"-4242", L"00000000000004242"})
    EXPECT_EQ("ZQSTD agent error 1186 send2zq_packer line 515", Outcome([=] { BuildAppControlItemPackage(text); }))
        << text;
  for (const wchar_t* text : {L"5000000a1g", L"0x5000000a1", L"+5000000a1", L"", L"xyz"})
    EXPECT_EQ("ZQSTD agent error 1186 send2zq_packer line 573", Outcome([=] { BuildQBItemPackage(text); })) << text;
  // A refused id must not leave a zip behind.
  EXPECT_EQ(std::vector<std::wstring>{}, TempFiles());
}

TEST_F(ItemPackages, ATrailingSeparatorIsNotDoubled) {
  // The folder is given first with and then without a final separator; both must lead to the same
  // path, with exactly one separator before the file name.
  control_->SetProductVariable(L"quarantine", QuarantineFolder() + L"\\");
  EXPECT_EQ(QuarantineFolder() + L"\\0123456789ABCDEF.zqq", QuarantineObjectPath(kQbObjectId).c_str());
  control_->SetProductVariable(L"quarantine", QuarantineFolder());
  EXPECT_EQ(QuarantineFolder() + L"\\0123456789ABCDEF.zqq", QuarantineObjectPath(kQbObjectId).c_str());
  // Upper-case digits in the item id lead to the same stored object.
  const std::string zip = Take(BuildQBItemPackage(L"5000000A1"));
  EXPECT_EQ(Stored(), ReadZip(zip).at(0).bytes);
}

TEST_F(ItemPackages, MultiByteTextsAreWrittenWhole) {
  const std::wstring info = L"\u88fd\u54c1: \u30c6\u30b9\u30c8\r\n";
  // 13 UTF-16 units, of which 11 are Japanese characters and two are spaces. That is 24 bytes in
  // code page 932 and 35 in UTF-8, so a write sized by units would stop after 13 bytes.
  const std::wstring threat = L"\u8105\u5a01 \u30c6\u30b9\u30c8 \u30aa\u30d6\u30b8\u30a7\u30af\u30c8";
  product_->SetTextAnswer(kPackageInfoRequest, L"", info);
  product_->SetTextAnswer(kQbObjectTextRequest, L"000000a1:00000005", threat);
  for (UINT codePage : {932u, 65001u}) {
    control_->Packaging()->SetNarrowCodePage(codePage);
    const std::string zip = Take(BuildQBItemPackage(L"5000000a1"));
    const std::vector<ZipEntry> entries = ReadZip(zip);
    ASSERT_EQ(3u, entries.size());
    // The expected bytes are converted here independently, so a text that is cut, padded or
    // followed by a zero does not match.
    EXPECT_EQ(Narrow(info, codePage), entries[1].bytes) << codePage;
    EXPECT_EQ(Narrow(threat, codePage), entries[2].bytes) << codePage;
    EXPECT_GT(entries[2].bytes.size(), threat.size()) << "more bytes than UTF-16 units";
    Publish("multi-byte-" + std::to_string(codePage) + ".zip", zip,
            {{"0123456789abcdef", Stored()},
             {"info.txt", Narrow(info, codePage)},
             {"0123456789abcdef.txt", Narrow(threat, codePage)}});
  }
  control_->Packaging()->SetNarrowCodePage(0);
}

TEST_F(ItemPackages, AnItemWithoutStoredObjectFails) {
  // The item exists but its object id is 0. The second id is read as 0x999, which no threat has;
  // both end in the same text.
  EXPECT_EQ("Exception occurred at send2zq_packer(586): BuildQBItemPackage. No quarantine object for the item",
            Outcome([] { BuildQBItemPackage(L"77"); }));
  EXPECT_EQ("Exception occurred at send2zq_packer(586): BuildQBItemPackage. No quarantine object for the item",
            Outcome([] { BuildQBItemPackage(L"999"); }))
      << "a threat the manager does not know";
}

TEST_F(ItemPackages, AFrameworkExceptionFailsTheBuild) {
  // This fault surfaces as the framework's own exception, which the builder must turn into the
  // packers' exception.
  control_->Fail("VDGetRemoteServiceLocator", kForced);
  const std::string text = Outcome([] { BuildQBItemPackage(L"5000000a1"); });
  // Only the beginning is compared, because the rest is the framework's own description.
  EXPECT_EQ(0u, text.find("Exception occurred at send2zq_packer(612): Framework exception while the package was "
                          "built: "))
      << text;
}

TEST_F(ItemPackages, ApplicationControlFailuresDeleteTheZip) {
  // A refusal by the start log is reported as an agent error, unlike the failing package steps,
  // which give the packers' exception.
  control_->Fail("locator.3", kForced);
  EXPECT_EQ("ZQSTD agent error 1195 send2zq_packer line 557", Outcome([] { BuildAppControlItemPackage(L"4242"); }))
      << "the start log refused";
  EXPECT_EQ(std::vector<std::wstring>{}, TempFiles());
  // Without this the first fault would strike again and hide the second.
  control_->ClearFaults();
  control_->Fail("VDGetRemoteServiceLocator", kForced);
  const std::string text = Outcome([] { BuildAppControlItemPackage(L"4242"); });
  EXPECT_EQ(0u, text.find("Exception occurred at send2zq_packer(561): Framework exception while the package was "
                          "built: "))
      << text;
  EXPECT_EQ(std::vector<std::wstring>{}, TempFiles());
  EXPECT_EQ(baseline_, LiveObjectCount());
}

// A null id is told apart from a malformed one: 1183 here, 1186 there.
TEST_F(ItemPackages, TheStartsAgentErrors) {
  EXPECT_EQ("ZQSTD agent error 1183 send2zq_packer line 573", Outcome([] { BuildQBItemPackage(nullptr); }));
  EXPECT_EQ("ZQSTD agent error 1183 send2zq_packer line 515", Outcome([] { BuildAppControlItemPackage(nullptr); }));
}

TEST(ItemPackagesWithoutLink, NeedTheProductLink) {
  // The framework is bound but no product link is made, so error 1185 can come only from the
  // missing link. It must live until both builds have run.
  qvr::test::BoundFramework framework;
  EXPECT_EQ("ZQSTD agent error 1185 send2zq_packer line 578", Outcome([] { BuildQBItemPackage(L"1"); }));
  EXPECT_EQ("ZQSTD agent error 1185 send2zq_packer line 520", Outcome([] { BuildAppControlItemPackage(L"1"); }));
}

// A connected link whose product refuses the anti-virus service.
class ItemPackagesWithoutService : public ProductLinkTest {};

TEST_F(ItemPackagesWithoutService, FailWithProductUnavailable) {
  control_->Product()->SetReady(true);
  // The refusal is set before the link is initialised, so the service is never available to it.
  control_->Product()->SetServiceResult("Ulvaris", kForced);
  link_ = std::make_unique<CProductConnector>();
  qvr::testbed::agent::RecordingNotifier notifier;
  ASSERT_EQ(0, link_->InitProductConnector(&notifier));
  // Waiting for a finished watch pass makes sure the null service below is the outcome of an
  // attempt and not merely too early a look.
  ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
  ASSERT_EQ(nullptr, link_->NDSGetService().get());
  EXPECT_EQ("ZQSTD agent error 1195 send2zq_packer line 582", Outcome([] { BuildQBItemPackage(L"1"); }));
  EXPECT_EQ("ZQSTD agent error 1195 send2zq_packer line 524", Outcome([] { BuildAppControlItemPackage(L"1"); }));
  // The link was given the address of the local notifier, so it is shut down and destroyed while
  // the notifier still exists.
  link_->DeinitProductConnector();
  link_.reset();
}

// One step of a build that can be made to fail: the call to hit and the text expected from it.
struct PackageStep {
  const char* name;
  bool qb;  // else application control
  const char* op;
  // A function rather than a ready matcher, so the matcher is made only when its step runs.
  std::function<CallMatch()> match;
  const char* text;
};

// Lists the calls of both builds in the order they happen. When a build gains or loses a call of
// the same kind, the counted matchers (first, second, third and the write after the n-th entry)
// must move with it.
std::vector<PackageStep> PackageSteps() {
  const auto packageCreate = [] { return CreateOf(velda::kIidPackage, velda::kPluginPackage); };
  const auto format = [] { return PropertyOf(velda::kPropPackageFormat); };
  const auto packageDone = [] { return AfterCreateOf(velda::kIidPackage, velda::kPluginPackage, 0); };
  const auto zipIo = [] { return CreateOf(velda::kIidIo, velda::kPluginFileIo); };
  const auto first = [] { return NthCall(0); };
  // The write of the n-th entry (from 0): the first write after its creation.
  const auto writeOf = [](size_t entry) { return [=] { return AfterNth("package.1", entry, 0); }; };
  const auto second = [] { return NthCall(1); };
  const auto third = [] { return NthCall(2); };
  const auto last = [] { return LastCall(); };
  // Each text starts at the number in parentheses; the test puts the source name before it. The
  // two builds share the info entry's numbers 433 and 438. In the application build the first
  // temporary name is the zip's and the second the container's, hence the different matchers for
  // one operation.
  return {
      {"qb temp name", true, "func.3.31725308", first, "(593): VdGetTempFileName. Error: 8000BEEF"},
      {"qb zip io", true, "sys.19", zipIo, "(596): Create ZipTmp. Error: 8000BEEF"},
      {"qb package", true, "sys.19", packageCreate, "(602): CreateObject PackageOS. Error: 8000BEEF"},
      {"qb format", true, "sys.10", format, "(603): SetDWord PackageOS. Error: 8000BEEF"},
      {"qb package done", true, "sys.20", packageDone, "(604): CreateObjectDone PackageOS. Error: 8000BEEF"},
      {"qb copy entry", true, "package.1", first, "(412): Create IO. Error: 8000BEEF"},
      {"qb copy", true, "func.3.f292d15b", first, "(423): VdCopy. Error: 8000BEEF"},
      {"qb info entry", true, "package.1", second, "(433): Create IO. Error: 8000BEEF"},
      {"qb info write", true, "io.1", writeOf(1), "(438): SeekWrite. Error: 8000BEEF"},
      {"qb text entry", true, "package.1", third, "(456): Create IO. Error: 8000BEEF"},
      {"qb text write", true, "io.1", writeOf(2), "(461): SeekWrite. Error: 8000BEEF"},
      // The package's close cannot write the zip: never handed over empty.
      {"qb zip not written", true, "io.3", last, "(613): Close PackageOS. Error: 800000C6"},
      {"qb zip not checked", true, "io.0", last, "(613): Close PackageOS. Error: 8000BEEF"},
      {"app temp name", false, "func.3.31725308", first, "(532): VdGetTempFileName. Error: 8000BEEF"},
      {"app zip io", false, "sys.19", zipIo, "(535): Create ZipTmp. Error: 8000BEEF"},
      {"app package", false, "sys.19", packageCreate, "(541): sysCreateObject PackageOS. Error: 8000BEEF"},
      {"app format", false, "sys.10", format, "(542): SetDWord PackageOS. Error: 8000BEEF"},
      {"app package done", false, "sys.20", packageDone, "(543): sysCreateObjectDone PackageOS. Error: 8000BEEF"},
      {"app container", false, "restorer.2", first, "(546): GetAppListItemAsThreatBlob. Error: 8000BEEF"},
      {"app container name", false, "func.3.31725308", second, "(296): getTempFileName. Error: 8000BEEF"},
      {"app file entry", false, "package.1", first, "(391): Create IO. Error: 8000BEEF"},
      {"app copy", false, "func.3.f292d15b", first, "(392): VdCopy. Error: 8000BEEF"},
      {"app info entry", false, "package.1", second, "(433): Create IO. Error: 8000BEEF"},
      {"app info write", false, "io.1", writeOf(1), "(438): SeekWrite. Error: 8000BEEF"},
      {"app text entry", false, "package.1", third, "(400): Create IO. Error: 8000BEEF"},
      {"app text write", false, "io.1", writeOf(2), "(404): SeekWrite. Error: 8000BEEF"},
      {"app zip not written", false, "io.3", last, "(562): Close PackageOS. Error: 800000C6"},
  };
}

TEST_F(ItemPackages, EveryStepFailsWithItsTextAndLineAndLeavesNoFile) {
  for (const PackageStep& step : PackageSteps()) {
    SCOPED_TRACE(step.name);
    // Returns the zip's path, so that a good run can be cleaned up by whoever calls it.
    const auto build = [&] { return step.qb ? BuildQBItemPackage(L"5000000a1") : BuildAppControlItemPackage(L"4242"); };
    // The good run that locates the call leaves a zip, which is deleted here; otherwise the check
    // for an empty folder would blame the failing run.
    FailMatching(step.op, step.match(), [&] { ::DeleteFileW(build().c_str()); });
    EXPECT_EQ(std::string("Exception occurred at send2zq_packer") + step.text, Outcome([&] { build(); }));
    EXPECT_EQ(std::vector<std::wstring>{}, TempFiles());
    // A failure halfway must also close the objects already created, not just remove the files.
    EXPECT_EQ(baseline_, LiveObjectCount()) << "every object closed";
    // The next step begins with a good run, which this step's fault would spoil.
    control_->ClearFaults();
  }
}

// The call returns kOk without having written, so only the byte count gives it away. The error is
// therefore 800000C6, the code a failed zip close gives as well, and not the forced 8000BEEF.
TEST_F(ItemPackages, AShortWriteFailsTheTextEntry) {
  // A write the IO reports as partial is a failure, not a cut text.
  FailMatching(
      "io.1", AfterNth("package.1", 1, 0), [] { ::DeleteFileW(BuildQBItemPackage(L"5000000a1").c_str()); }, velda::kOk);
  EXPECT_EQ("Exception occurred at send2zq_packer(438): SeekWrite. Error: 800000C6",
            Outcome([] { BuildQBItemPackage(L"5000000a1"); }));
  EXPECT_EQ(std::vector<std::wstring>{}, TempFiles());
}

}  // namespace
