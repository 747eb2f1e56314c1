// The simulated product's installation content: the data file the build puts
// beside vdremote.dll is taken whole, a reset empties the product again, and
// every mistake in a data file is reported with its line.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testbed/velda/control.h"
#include "tests/support/test_env.h"

namespace {

// Loads installation content files into the simulated product and checks what arrives and how
// mistakes are reported. The file beside the test program is judged by one profile and one policy
// node, looked up before the load, after it and after a reset. Broken files are written from
// literals into the test's folder, loaded one by one and compared with the exact problem text.
// After each test the fixture resets the product first, then removes the quarantine folder and the
// written files.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const std::wstring own(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
  return own.substr(0, own.rfind(L'\\'));
}

// Turns each wide unit into one char, so the text has to be ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool HasProfile(velda::testbed::ProductControl* product, const wchar_t* name) {
  const auto profiles = product->Profiles();
  return std::any_of(profiles.begin(), profiles.end(), [&](const auto& p) { return p.name == name; });
}

// Takes the first node of the type. A result of 0 stands both for no such node and for a node
// without settings, which lets one check cover the emptied product.
uint32_t PolicySettingsSerid(velda::testbed::ProductControl* product, const wchar_t* type) {
  for (const auto& node : product->PolicyNodes())
    if (node.type == type) return node.settingsSerid;
  return 0;
}

class InstalledContent : public ::testing::Test {
 protected:
  void SetUp() override { control_->SetProductVariable(L"quarantine", quarantine_); }
  void TearDown() override {
    // The vulnerability copies live on the framework's heap until a reset,
    // which also deletes the stored objects' files.
    control_->Reset();
    qvr::test::RemoveFolderTree(quarantine_);
    for (const std::wstring& file : written_) ::DeleteFileW(file.c_str());
  }

  // Names files by how many were written so far, content0.txt, content1.txt and so on, so no case
  // overwrites another and TearDown knows them all.
  std::wstring Write(const std::string& content) {
    const std::wstring path = qvr::test::Current().folder + L"\\content" + std::to_wstring(written_.size()) + L".txt";
    // Binary mode keeps "\n" as one byte. The stream is a temporary, so it is flushed and closed
    // at the end of this statement, before the path is handed to the loader.
    std::ofstream(Narrow(path), std::ios::binary) << content;
    written_.push_back(path);
    return path;
  }

  velda::testbed::Control* control_ = VdTestControl();
  const std::wstring quarantine_ = qvr::test::Current().folder + L"\\quarantine";
  std::vector<std::wstring> written_;
};

TEST_F(InstalledContent, TheBuildFoldersFileIsTakenWholeAndAResetEmptiesTheProduct) {
  velda::testbed::ProductControl* product = control_->Product();
  // Without these two checks, content left over from elsewhere could pass for a successful load.
  ASSERT_FALSE(HasProfile(product, L"Updater"));
  ASSERT_EQ(0u, PolicySettingsSerid(product, L"sw2u"));

  const auto problems = control_->LoadInstalledContent(ProgramFolder() + L"\\installed_content.txt");
  EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
  EXPECT_TRUE(HasProfile(product, L"Updater"));
  EXPECT_EQ(0xF5100u, PolicySettingsSerid(product, L"sw2u"));

  control_->Reset();
  EXPECT_FALSE(HasProfile(product, L"Updater"));
  EXPECT_EQ(0u, PolicySettingsSerid(product, L"sw2u"));
}

struct MistakeCase {
  const char* content;
  const char* problem;
};
const MistakeCase kMistakes[] = {
    {"name = value\n", "line 1: neither an entry nor a \"name = value\" line"},
    {"[device]\nid = D\nno equals sign\n", "line 3: neither an entry nor a \"name = value\" line"},
    {"# a comment\n\n[nonsense]\n", "line 3: unknown kind [nonsense]"},
    {"[device]\nid = D\ncolour = red\n", "line 1 [device]: unknown name \"colour\""},
    {"[device]\nkind = one\n", "line 1 [device]: \"kind\" is not a number"},
    {"[device]\nkind = -1\n", "line 1 [device]: \"kind\" is not a number"},
    {"[device]\nid = a\nid = b\n", "line 1 [device]: \"id\" given more than once"},
    {"[threat]\ncollection = 3\nid = 1\n", "line 1 [threat]: collection must be 1, 2 or 4"},
    {"[policy section]\ntype = x\nname = X\nsettings = 0x1234\n", "line 1 [policy section]: no record of serid 4660"},
    {"[stored settings]\nprofile = P\nvalue = V\nrecord = 7\n", "line 1 [stored settings]: no record of serid 7"},
    {"[escrow]\nversion = 1011\n", "line 1 [escrow]: the version must be 32 hex digits"},
    {"[escrow]\nversion = 1011121314151617181g1a1b1c1d1e1f\n", "line 1 [escrow]: the version must be 32 hex digits"},
    {"[profile]\ntype = updater\n", "line 1 [profile]: a profile needs a name"},
};

TEST_F(InstalledContent, EachMistakeInADataFileIsReportedWithItsLine) {
  // The product is not reset between rows, so no row may create a record with a serid that a later
  // row expects to be absent.
  for (const MistakeCase& c : kMistakes) {
    const auto problems = control_->LoadInstalledContent(Write(c.content));
    // The whole list is compared, so one mistake must give exactly one problem.
    EXPECT_EQ(std::vector<std::string>{c.problem}, problems) << c.content;
  }
  const auto problems = control_->LoadInstalledContent(qvr::test::Current().folder + L"\\none.txt");
  ASSERT_EQ(1u, problems.size());
  // Position 0 makes this a prefix check; the rest of the message is left open.
  EXPECT_EQ(0u, problems[0].find("cannot read ")) << problems[0];
}

}  // namespace
