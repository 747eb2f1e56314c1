// The key-service stand-in's part in every test: a clean script and record
// before the test and after it.
#include "testbed/support/seam_hook.h"

#include "testbed/key_service/control.h"

namespace {

class KeyServiceSeamHook final : public qvr::test::SeamHook {
 public:
  KeyServiceSeamHook() { qvr::test::RegisterSeamHook(this); }
  void SetUp(qvr::test::TestContext&) override { ZqmxwnaControl()->Reset(); }
  void TearDown(qvr::test::TestContext&) override { ZqmxwnaControl()->Reset(); }
};

KeyServiceSeamHook g_hook;

}  // namespace
