// The encryption agent callback as the product uses it: created as the
// product link creates it, registered with the simulated product's
// encryption agent facade, and driven through its slots by the facade
// against the key-service stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/remote_helpers.h"
#include "connector/encryption/agent_callback.h"
#include "connector/encryption/agent_callback_operations.h"
#include "connector/encryption/blob_masking.h"
#include "connector/encryption/secret_bytes.h"
#include "connector/product_link/auxiliary_objects.h"
#include "sdk/product/remote_services.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/key_service/control.h"
#include "testbed/velda/control.h"
#include "tests/ruk/ruk_fakes.h"
#include "tests/support/bound_framework.h"

namespace {

using qvr::testbed::key_service::Key;
using Bytes = std::vector<std::uint8_t>;

// 15 bytes long, so the masked size checked below is 15 + 2 + kMaskKeySize.
const std::string kPlain = "FACADE-PLAIN-42";

class FacadeDriverTest : public ::testing::Test {
 protected:
  // Each step needs the one before: the callback is made from the fake world's locator, the facade
  // comes from the global service locator, and the facade then takes the callback. An ASSERT ends
  // SetUp at the first failure, which can leave facade_ null.
  void SetUp() override {
    ASSERT_EQ(ruk::sOk, MakeAuxiliaryObject(world_.locator.get(), callback_));
    locator_ = remote_api::GetServiceLocator();
    ASSERT_EQ(velda::kOk, locator_->GetService(product::kIidEncryptionFacade, 0, facade_.VoidRef()));
    ASSERT_EQ(velda::kOk, facade_->SetAgentCallback(callback_.get()));
  }
  // Runs even when SetUp failed, hence the null check. Unregistering here happens before the
  // members are destroyed, so the facade is not left with a callback whose owner is going away.
  void TearDown() override {
    if (facade_) facade_->SetAgentCallback(nullptr);
  }
  // The tests use slot 3 for the decrypt with the service key, 4 for the decrypt with the local
  // key and 5 for the encryption. The preset is put in the output before the call, so a test can
  // tell an untouched output from an emptied one.
  velda::testbed::CallbackAnswer Drive(int slot, const std::string& input, const std::string& preset = "old") {
    return VdTestControl()->Encryption()->DriveAgentCallback(slot, input, preset);
  }
  // Makes the ciphertext directly at the key service, bypassing the callback, so a decrypt test
  // does not depend on the callback's own encryption. Strings are built from ranges because sealed
  // bytes may contain zeros.
  static std::string Sealed(Key key, const std::string& plain) {
    const Bytes sealed = ZqmxwnaControl()->Seal(key, Bytes(plain.begin(), plain.end()));
    return std::string(sealed.begin(), sealed.end());
  }
  // Needs no key argument, whereas Masked passes one to MaskBlob: the masked blob alone is enough
  // to get the plain bytes back.
  static std::string Unmasked(const std::string& masked) {
    connector::encryption_common::SecretBytes plain;
    connector::encryption_common::UnmaskBlob(reinterpret_cast<const std::uint8_t*>(masked.data()), masked.size(),
                                             plain);
    return std::string(reinterpret_cast<const char*>(plain.data()), plain.size());
  }
  static std::string Masked(const std::string& plain) {
    const Bytes key(8, 0x11);
    ruk::vector_t<std::uint8_t> masked;
    connector::encryption_common::MaskBlob(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                                           key.data(), key.size(), masked);
    return std::string(masked.begin(), masked.end());
  }

  // Members are destroyed in reverse order, so the bound framework outlives every object pointer
  // declared after it.
  qvr::test::BoundFramework bound_;
  ruk::test::LocatorWorld world_;
  ruk::objptr_t<connector::encryption_common::AgentCallback> callback_;
  ruk::objptr_t<ruk::IServiceLocator> locator_;
  ruk::objptr_t<product::IEncryptionAgentFacade> facade_;
};

TEST_F(FacadeDriverTest, BothDecryptsGiveThePlainBytesMasked) {
  const velda::testbed::CallbackAnswer remote = Drive(3, Sealed(Key::Service, kPlain));
  ASSERT_TRUE(remote.called);
  EXPECT_EQ(0, remote.result);
  EXPECT_EQ(kPlain.size() + 2 + connector::encryption_common::kMaskKeySize, remote.output.size());
  EXPECT_EQ(kPlain, Unmasked(remote.output));
  const velda::testbed::CallbackAnswer local = Drive(4, Sealed(Key::Local, kPlain));
  EXPECT_EQ(0, local.result);
  EXPECT_EQ(kPlain, Unmasked(local.output));
}

TEST_F(FacadeDriverTest, AnEncryptionDecryptsBackToTheSamePlainBytes) {
  const velda::testbed::CallbackAnswer encrypted = Drive(5, Masked(kPlain));
  ASSERT_EQ(0, encrypted.result);
  // Comparing with a fresh Seal works because sealing the same bytes with the same key gives the
  // same output; a randomised seal would break this check.
  EXPECT_EQ(Sealed(Key::Service, kPlain), encrypted.output);
  const velda::testbed::CallbackAnswer decrypted = Drive(3, encrypted.output);
  ASSERT_EQ(0, decrypted.result);
  EXPECT_EQ(kPlain, Unmasked(decrypted.output));
}

TEST_F(FacadeDriverTest, AnEmptyInputIsRefusedAndTheOutputKept) {
  // All three operations must refuse before writing: the answer carries the error and still holds
  // the preset "old".
  for (int slot : {3, 4, 5}) {
    const velda::testbed::CallbackAnswer answer = Drive(slot, "");
    EXPECT_EQ(static_cast<velda::result_t>(0x80000046u), answer.result) << slot;
    EXPECT_EQ("old", answer.output) << slot;
  }
}

TEST_F(FacadeDriverTest, WithoutARegisteredCallbackNothingIsCalled) {
  facade_->SetAgentCallback(nullptr);
  EXPECT_FALSE(Drive(3, "x").called);
}

}  // namespace
