/*
 * Checks the three ZQKS functions of the testbed's key service together with the control that
 * steers it. A test wraps bytes in a BinaryValue, calls a function and reads the output back as
 * bytes, while Catch turns a thrown error into a CaughtError that can be inspected. The control
 * seals input under a chosen key, queues outcomes for a function and records the calls that
 * arrive. Queue and record are shared state, and the expected call counts hold only if the record
 * is empty when a test starts.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "sdk/agent/zqks.h"
#include "testbed/key_service/control.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

using qvr::testbed::key_service::Function;
using qvr::testbed::key_service::Key;
using qvr::testbed::key_service::Outcome;
using Bytes = std::vector<unsigned char>;

// An empty list is passed as a null pointer with size 0, because data() of an empty vector may or
// may not be null. The returned Ref owns the new value.
Ref<ZQPAR::BinaryValue> Binary(const Bytes& bytes) {
  Ref<ZQPAR::BinaryValue> value;
  ZQPAR::CreateValue(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned long>(bytes.size()), value.out());
  return value;
}

// Copies the bytes out by size, so the result stays valid after the value is released and zero
// bytes are kept.
Bytes BytesOf(ZQPAR::BinaryValue* value) {
  auto* data = static_cast<unsigned char*>(value->GetData());
  return Bytes(data, data + value->GetSize());
}

using KsFunction = void (*)(ZQPAR::BinaryValue*, ZQPAR::BinaryValue**);
// These two wrappers share one plain signature, so a case table can hold either function as a
// pointer.
void Decrypt(ZQPAR::BinaryValue* in, ZQPAR::BinaryValue** out) { ZQKS_DecryptByKeyService(in, out); }
void DecryptLocal(ZQPAR::BinaryValue* in, ZQPAR::BinaryValue** out) { ZQKS_DecryptByLocalKey(in, out); }

// The zero byte in the middle would cut the data to three bytes if it were handled as text, and
// 0xFF covers the top of the byte range.
const Bytes kPlain = {0x01, 0x02, 0x03, 0x00, 0xFF};

TEST(KeyService, EncryptThenDecryptRoundTripsAndTheCiphertextDiffers) {
  Ref<ZQPAR::BinaryValue> cipher;
  // The temporary value lives until the end of the full expression, so the raw pointer stays valid
  // during the call.
  ZQKS_EncryptByKeyService(Binary(kPlain).get(), cipher.out());
  ASSERT_TRUE(cipher);
  EXPECT_NE(kPlain, BytesOf(cipher.get()));
  Ref<ZQPAR::BinaryValue> plain;
  ZQKS_DecryptByKeyService(cipher.get(), plain.out());
  ASSERT_TRUE(plain);
  EXPECT_EQ(kPlain, BytesOf(plain.get()));
}

TEST(KeyService, EachDecryptAcceptsOnlyItsOwnKeysCiphertext) {
  auto* control = ZqmxwnaControl();
  struct Case {
    const char* what;
    KsFunction function;
    Key key;
    bool accepted;
  } cases[] = {
      {"service key by service", Decrypt, Key::Service, true},
      {"local key by local", DecryptLocal, Key::Local, true},
      {"local key by service", Decrypt, Key::Local, false},
      {"service key by local", DecryptLocal, Key::Service, false},
  };
  for (auto& c : cases) {
    // The control makes the ciphertext because none of the three functions encrypts under the
    // local key; EncryptByKeyService produces what the service key accepts.
    auto input = Binary(control->Seal(c.key, kPlain));
    Ref<ZQPAR::BinaryValue> out;
    CaughtError e = Catch([&] { c.function(input.get(), out.out()); });
    EXPECT_EQ(!c.accepted, e.thrown) << c.what;
    if (c.accepted) {
      ASSERT_TRUE(out) << c.what;
      EXPECT_EQ(kPlain, BytesOf(out.get())) << c.what;
    } else {
      EXPECT_EQ("ZQKS", e.module) << c.what;
      EXPECT_EQ(ZQKS::ZQKSERR_WRONG_SERVICE, e.code) << c.what;
      EXPECT_FALSE(out) << c.what;
    }
  }
}

TEST(KeyService, RecordsTheBytesEachCallReceived) {
  Ref<ZQPAR::BinaryValue> out;
  ZQKS_EncryptByKeyService(Binary(kPlain).get(), out.out());
  // The outcome for empty input is not under test, so a thrown error is caught and dropped. What
  // counts is that the call was recorded.
  Catch([&] { ZQKS_DecryptByLocalKey(Binary({}).get(), out.out()); });
  auto calls = ZqmxwnaControl()->Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(Function::EncryptByKeyService, calls[0].function);
  EXPECT_EQ(kPlain, calls[0].input);
  EXPECT_EQ(Function::DecryptByLocalKey, calls[1].function);
  EXPECT_TRUE(calls[1].input.empty());
  // An empty value and a null pointer both leave no bytes in the record; this flag tells them
  // apart.
  EXPECT_FALSE(calls[1].inputNull);
}

TEST(KeyService, ScriptedOutcomesComeInOrderThenNormalWorkResumes) {
  auto* control = ZqmxwnaControl();
  // The four outcomes are used up in the order they were queued, one for each call, and the fifth
  // call below finds the queue empty and decrypts normally.
  control->ScriptNext(Function::DecryptByKeyService, Outcome::Throw, ZQKS::ZQKSERR_ACCESS_DENIED);
  control->ScriptNext(Function::DecryptByKeyService, Outcome::ThrowNull);
  control->ScriptNext(Function::DecryptByKeyService, Outcome::NoOutput);
  control->ScriptNext(Function::DecryptByKeyService, Outcome::EmptyOutput);
  auto input = Binary(control->Seal(Key::Service, kPlain));

  Ref<ZQPAR::BinaryValue> out;
  CaughtError e = Catch([&] { ZQKS_DecryptByKeyService(input.get(), out.out()); });
  EXPECT_EQ(2857, e.code);
  EXPECT_FALSE(out);
  e = Catch([&] { ZQKS_DecryptByKeyService(input.get(), out.out()); });
  EXPECT_TRUE(e.thrown);
  // An error can also arrive as a null one, so a handler has to check before it reads the code or
  // the module name.
  EXPECT_TRUE(e.null);
  ZQKS_DecryptByKeyService(input.get(), out.out());
  // The call returned without an error and still left no output, which differs from the next
  // outcome, where a value exists but has size 0.
  EXPECT_FALSE(out);
  ZQKS_DecryptByKeyService(input.get(), out.out());
  ASSERT_TRUE(out);
  EXPECT_EQ(0u, out->GetSize());
  ZQKS_DecryptByKeyService(input.get(), out.out());
  ASSERT_TRUE(out);
  EXPECT_EQ(kPlain, BytesOf(out.get()));
  // Four scripted calls and one normal one: scripted calls are recorded too, and sealing the input
  // is not.
  EXPECT_EQ(5u, control->Calls().size());
}

TEST(KeyService, AScriptForOneFunctionLeavesTheOthersAlone) {
  ZqmxwnaControl()->ScriptNext(Function::EncryptByKeyService, Outcome::Throw, ZQKS::DECRYPT_SERVICE_NOT_ACCESSIBLE);
  auto input = Binary(ZqmxwnaControl()->Seal(Key::Local, kPlain));
  Ref<ZQPAR::BinaryValue> out;
  // This call comes between the script and the function it was meant for. It must succeed and
  // leave the queued failure waiting for the encryption below.
  ZQKS_DecryptByLocalKey(input.get(), out.out());
  EXPECT_TRUE(out);
  EXPECT_EQ(2852, Catch([&] { ZQKS_EncryptByKeyService(input.get(), out.out()); }).code);
}

TEST(KeyService, NullArgumentsRaiseInvalidArgument) {
  Ref<ZQPAR::BinaryValue> out;
  CaughtError e = Catch([&] { ZQKS_EncryptByKeyService(nullptr, out.out()); });
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
  EXPECT_EQ("pInput", e.param);
  e = Catch([&] { ZQKS_EncryptByKeyService(Binary(kPlain).get(), nullptr); });
  EXPECT_EQ("ppOutput", e.param);
  // The first call was refused for its null input and is nevertheless in the record.
  EXPECT_TRUE(ZqmxwnaControl()->Calls()[0].inputNull);
}

// The connector binds the three functions by plain name at run time.
TEST(KeyService, ExportsItsFunctionsByPlainName) {
  // GetModuleHandleW does not load anything, so this also requires that the module is already in
  // the process.
  HMODULE module = ::GetModuleHandleW(L"zqmxwna.dll");
  ASSERT_NE(nullptr, module);
  for (const char* name : {"ZQKS_DecryptByKeyService", "ZQKS_DecryptByLocalKey", "ZQKS_EncryptByKeyService"})
    EXPECT_NE(nullptr, ::GetProcAddress(module, name)) << name;
}

}  // namespace
}  // namespace qvr::test
