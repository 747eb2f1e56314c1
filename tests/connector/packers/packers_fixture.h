// The world the packers work in: a started, connected product link (its
// anti-virus service, its text requests), the framework's temporary files
// made in a private folder that must be empty after every test, the
// product's "%quarantine%" folder, and helpers to fail the n-th framework
// call of a step, read zips back and publish them for the Linux-side check.
//
// Threading: the test's thread.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "testbed/agent/recording_notifier.h"
#include "testbed/velda/control.h"
#include "testbed/velda/product/product_control.h"
#include "tests/connector/product_link/product_link_fixture.h"

namespace qvr::test {

constexpr velda::result_t kForced = static_cast<velda::result_t>(0x8000BEEF);

// One call of a dry run to fail: the first call of the log for which
// `match` is true.
using CallMatch = std::function<bool(const std::vector<velda::testbed::CallRecord>& log, size_t index)>;

struct ZipEntry {
  std::string name;  // as stored (UTF-8)
  std::string bytes;
};

class PackersTest : public ProductLinkTest {
 public:
  void SetUp() override;
  void TearDown() override;

  std::wstring TempFolder() const { return tempFolder_; }
  std::wstring QuarantineFolder() const { return quarantineFolder_; }
  // A file in the test's folder (removed at the end).
  std::wstring File(const std::wstring& name, const std::string& bytes);
  // The names of the files in the temporary folder.
  std::vector<std::wstring> TempFiles() const;
  // The stored object of a quarantine id in the quarantine folder.
  std::wstring StoreQuarantineObject(uint64_t qbObjectId, const std::string& bytes);

  // Fails the call of `op` that `match` picks in a dry run of `run`.
  void FailMatching(const std::string& op, const CallMatch& match, const std::function<void()>& run,
                    velda::result_t result = kForced);
  // The calls of `op` before the one `match` picks in a dry run of `run`
  // (-1 and a failure when none), the calls and trace lines cleared.
  int SkipOf(const std::string& op, const CallMatch& match, const std::function<void()>& run);
  bool Traced(const std::string& text) const;
  size_t LiveObjectCount() const { return control_->LiveObjects().size(); }

  static std::vector<ZipEntry> ReadZip(const std::string& bytes);
  // Copies the zip with a manifest of its entries into the folder of artefacts.
  static void Publish(const std::string& zipName, const std::string& bytes, const std::vector<ZipEntry>& entries);

  velda::testbed::ProductControl* product_ = nullptr;
  qvr::testbed::agent::RecordingNotifier notifier_;
  // The framework objects alive once the link is up.
  size_t baseline_ = 0;

 private:
  std::wstring tempFolder_;
  std::wstring quarantineFolder_;
  std::vector<std::wstring> files_;
};

// Matchers of the calls the packers make.
CallMatch CreateOf(uint32_t interfaceId, uint32_t kind);                 // sys.19
CallMatch PropertyOf(uint32_t propId);                                   // sys.6, sys.10, sys.58
CallMatch NamedCall(const std::string& text);                            // the call's text argument
CallMatch NthCall(size_t n);                                             // the n-th (from 0)
CallMatch AfterCreateOf(uint32_t interfaceId, uint32_t kind, size_t n);  // the n-th after the creation
// The k-th (from 0) after the n-th (from 0) call of anchorOp.
CallMatch AfterNth(const std::string& anchorOp, size_t n, size_t k);

}  // namespace qvr::test
