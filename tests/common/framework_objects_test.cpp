/*
 * Tests the holders that own framework objects, open registry keys and event subscriptions, mainly
 * for what they release, and when, on success and on failure. The framework tests drive a holder
 * against the simulated framework, then ask its control for the recorded calls and the objects
 * still alive; failures are injected by operation name before the holder runs. Inner blocks are
 * there to run a destructor before the final checks. The registry tests work below the scratch
 * machine root and delete their keys at the end. The subscription tests need no framework and use
 * a fake source.
 */
#include "common/framework_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "common/fixed_roots.h"
#include "common/owner.h"
#include "common/records/rec_string.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/io.h"
#include "tests/common/framework_test_support.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::FrameworkTest;

// Returned for a missing parent and for a null registry object; ReadValue gives the same number
// when its out or size pointer is missing.
const velda::result_t kNoTarget = static_cast<velda::result_t>(0x80000046);

class FrameworkObjectsTest : public FrameworkTest {
 protected:
  // Matches by prefix, so an operation number also takes in longer ones that begin with it:
  // "sys.5" would match "sys.58".
  std::vector<velda::testbed::CallRecord> CallsOf(const std::string& prefix) {
    std::vector<velda::testbed::CallRecord> calls;
    for (const auto& call : control_->Calls())
      if (call.op.compare(0, prefix.size(), prefix) == 0) calls.push_back(call);
    return calls;
  }
  // The size passed is in bytes, not characters. The buffer starts zeroed and the result is not
  // checked, so a read that writes nothing shows up as an empty string.
  std::wstring StringProperty(velda::IObject* object, uint32_t propId) {
    wchar_t value[260] = {};
    uint32_t size = 0;
    velda::System(object)->PropertyGetStr(&size, propId, value, sizeof(value), velda::kCodePageUtf16);
    return value;
  }
};

TEST_F(FrameworkObjectsTest, CreateIONamesTheObjectAndSetsItsModes) {
  // A file IO opens its file when its creation finishes: open mode 7 creates it.
  const std::wstring path = qvr::test::Current().folder + L"\\item.bin";
  AutoStringObject name(path.c_str());
  // Clearing after the name object is made keeps its creation out of the expected list.
  control_->ClearCalls();
  AutoObject io;
  ASSERT_EQ(velda::kOk, io.CreateIO(g_root, name.get(), 1, 7, 3));
  ASSERT_NE(nullptr, io.get());
  // Copied before the property reads below, so that these cannot add to the list.
  std::vector<std::string> ops;
  for (const auto& call : control_->Calls()) ops.push_back(call.op);
  EXPECT_EQ(path, StringProperty(io.get(), pgOBJECT_NAME));
  EXPECT_EQ(7u, velda::System(io.get())->PropertyGetDword(pgOBJECT_OPEN_MODE));
  EXPECT_EQ(1u, velda::System(io.get())->PropertyGetDword(pgOBJECT_ACCESS_MODE));
  // The order is the point: sys.19 creates the object and sys.20 finishes it, which opens the
  // file, so the name and both modes must be set in between.
  const std::vector<std::string> expected = {"sys.19", "str.0", "sys.58", "sys.10", "sys.10", "sys.20"};
  EXPECT_EQ(expected, ops);
  EXPECT_EQ((std::vector<uint32_t>{velda::kIidIo, 3, 0}), control_->Calls()[0].args);
  io.Close();
  EXPECT_EQ(nullptr, io.get());
  EXPECT_EQ(1u, LiveObjects()) << "only the name object is left";
  // Deleting succeeds only if the file exists, so this also proves that open mode 7 created it.
  EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

TEST_F(FrameworkObjectsTest, CreateIOWithoutParentFails) {
  AutoObject io;
  EXPECT_EQ(kNoTarget, io.CreateIO(nullptr, nullptr, 1, 1, 3));
  EXPECT_EQ(kNoTarget, io.result());
  EXPECT_EQ(nullptr, io.get());
}

// The failure comes at the finishing step, when the object already exists. The holder keeps it, so
// the caller can still reach it, and the destructor frees it: one live object inside the block,
// none after it.
TEST_F(FrameworkObjectsTest, AFailedCreateIOLeavesTheObjectToTheHolder) {
  const velda::result_t failure = static_cast<velda::result_t>(0x80000042);
  control_->Fail("sys.20", failure);
  {
    AutoObject io;
    EXPECT_EQ(failure, io.CreateIO(g_root, nullptr, 1, 1, 3));
    EXPECT_NE(nullptr, io.get());
    EXPECT_EQ(failure, io.result());
    EXPECT_EQ(1u, LiveObjects());
  }
  EXPECT_EQ(0u, LiveObjects());
}

TEST_F(FrameworkObjectsTest, AFailedCreationLeavesTheHolderEmpty) {
  const velda::result_t failure = static_cast<velda::result_t>(0x80000041);
  // One setup serves two creations: both CreateIO and CreateRegistry below must end with this
  // code.
  control_->Fail("sys.19", failure, 0, 2);
  AutoObject io;
  EXPECT_EQ(failure, io.CreateIO(g_root, nullptr, 1, 1, 3));
  EXPECT_EQ(nullptr, io.get());
  AutoObject registry;
  EXPECT_EQ(failure, registry.CreateRegistry(g_root, "HKLM\\Software\\QvrTest", 6, 1, 1, 0));
  EXPECT_EQ(nullptr, registry.get());
  // String objects are created through another operation, so they need a failure of their own. A
  // constructor returns no code; the null object is the sign checked here.
  control_->Fail("sys.45", failure);
  AutoStringObject text(L"never held");
  EXPECT_EQ(nullptr, text.get());
  EXPECT_EQ(0u, LiveObjects());
}

// An empty holder has its own code here, different from kNoTarget.
TEST_F(FrameworkObjectsTest, CreateDoneNeedsAnObject) {
  AutoObject none;
  EXPECT_EQ(static_cast<velda::result_t>(0x800000C7), none.CreateDone());
}

// The order matters: the borrowing holder goes first and must leave the object alive, then a
// holder without the false argument takes ownership and destroys it.
TEST_F(FrameworkObjectsTest, AnObjectNotOwnedIsLeftAlone) {
  velda::IObject* object = nullptr;
  ASSERT_EQ(velda::kOk, RootSystem()->ObjectCreateQuick(&object, velda::kIidIo, velda::kPluginScratchIo, 0));
  { AutoObject borrowed(object, false); }
  EXPECT_EQ(1u, LiveObjects());
  { AutoObject owner(object); }
  EXPECT_EQ(0u, LiveObjects());
}

TEST_F(FrameworkObjectsTest, CreateRegistrySetsPathAndFlags) {
  AutoObject registry;
  control_->ClearCalls();
  ASSERT_EQ(velda::kOk, registry.CreateRegistry(g_root, "HKLM\\Software\\QvrTest", 6, 1, 1, 0));
  velda::testbed::RegistryObjectInfo info = control_->RegistryObject(registry.get());
  EXPECT_TRUE(info.found);
  EXPECT_EQ(L"HKLM\\Software\\QvrTest", info.path);
  EXPECT_TRUE(info.readOnly);
  EXPECT_TRUE(info.created);
  // Exactly two calls are expected, in this order: the first property gets 0 and the next one gets
  // 1.
  auto flags = CallsOf("sys.7");
  ASSERT_EQ(2u, flags.size());
  EXPECT_EQ((std::vector<uint32_t>{0x30602002, 0}), flags[0].args);
  EXPECT_EQ((std::vector<uint32_t>{0x30602003, 1}), flags[1].args);
}

// The kind is 2 here instead of 6, and not one flag call may be recorded.
TEST_F(FrameworkObjectsTest, OtherRegistryKindsSetNoFlags) {
  AutoObject registry;
  control_->ClearCalls();
  ASSERT_EQ(velda::kOk, registry.CreateRegistry(g_root, "HKLM\\Software\\QvrTest", 2, 0, 1, 1));
  EXPECT_TRUE(CallsOf("sys.7").empty());
}

// Unlike CreateIO, a CreateRegistry that fails after the object was created closes it at once: the
// holder is still in scope here, yet it is empty and nothing is alive.
TEST_F(FrameworkObjectsTest, AFailedCreateRegistryClosesTheObject) {
  const velda::result_t failure = static_cast<velda::result_t>(0x80000045);
  control_->Fail("sys.58", failure);
  AutoObject registry;
  EXPECT_EQ(failure, registry.CreateRegistry(g_root, "HKLM\\Software\\QvrTest", 6, 1, 1, 0));
  EXPECT_EQ(nullptr, registry.get());
  EXPECT_EQ(0u, LiveObjects());
}

TEST_F(FrameworkObjectsTest, AStringObjectHoldsItsText) {
  {
    AutoStringObject object(L"text");
    ASSERT_NE(nullptr, object.get());
    cRecString back;
    back.AssignFromStringObject(object.get(), 0, 0xFFFF);
    EXPECT_STREQ(L"text", back.c_str());
    // A second Create on a holder that already has an object is refused, and the first object is
    // still freed once the block ends.
    EXPECT_EQ(static_cast<velda::result_t>(0x800000D1), object.Create());
  }
  EXPECT_EQ(0u, LiveObjects());
}

// Constructing from a pointer binds the caller's string. The import changes the object's text, and
// the string is compared after the block because the holder's destruction is what brings "out"
// back.
TEST_F(FrameworkObjectsTest, ABoundStringGetsTheObjectsTextBack) {
  cRecString text(L"in");
  {
    AutoStringObject object(&text);
    ASSERT_NE(nullptr, object.get());
    cRecString seen;
    seen.AssignFromStringObject(object.get(), 0, 0xFFFF);
    EXPECT_STREQ(L"in", seen.c_str());
    object.get()->StringImport(nullptr, L"out", 0, velda::kCodePageUtf16, velda::kStringTextFlags);
  }
  EXPECT_STREQ(L"out", text.c_str());
  EXPECT_EQ(0u, LiveObjects());
}

// Constructing from the string itself only copies it in, so the changed text is dropped with the
// object. With false as the second argument no object is made at all.
TEST_F(FrameworkObjectsTest, ACopiedStringIsNotWrittenBack) {
  cRecString text(L"source");
  {
    AutoStringObject object(text, true);
    object.get()->StringImport(nullptr, L"changed", 0, velda::kCodePageUtf16, velda::kStringTextFlags);
  }
  EXPECT_STREQ(L"source", text.c_str());
  AutoStringObject none(text, false);
  EXPECT_EQ(nullptr, none.get());
}

TEST_F(FrameworkObjectsTest, RegistryKeyHolderOpensAndClosesKeys) {
  RegistryKeyHolder holder;
  EXPECT_EQ(kNoTarget, holder.Open(nullptr, 0, "Sub", true));
  AutoObject registry;
  ASSERT_EQ(velda::kOk, registry.CreateRegistry(g_root, "HKLM\\Software\\QvrTest", 6, 0, 1, 0));
  auto* object = static_cast<velda::IRegistry*>(registry.get());
  ASSERT_EQ(velda::kOk, holder.Open(object, 0, "Sub", true));
  EXPECT_EQ(object, holder.registry());
  // An open key must be neither the "no key" marker nor zero.
  EXPECT_NE(kNoRegistryKey, holder.key());
  EXPECT_NE(0u, holder.key());
  {
    // Opens the same key directly below the scratch root, which proves that the framework's HKLM
    // path leads there and that Open with true created Sub. The block closes this handle before
    // the key is deleted.
    qvr::UniqueKey check;
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(qvr::MachineRoot(), L"Software\\QvrTest\\Sub", 0, KEY_READ, check.addressof()));
  }
  holder.Close();
  EXPECT_EQ(nullptr, holder.registry());
  EXPECT_EQ(kNoRegistryKey, holder.key());
  // Close may be called again: with the calls cleared first, a count of zero shows the second one
  // never reached the framework.
  control_->ClearCalls();
  holder.Close();
  EXPECT_EQ(0u, control_->Calls().size()) << "nothing held, nothing closed";
  // With false a missing key is not created and the open fails.
  EXPECT_EQ(static_cast<velda::result_t>(0x8000004C), holder.Open(object, 0, "Missing", false));
  EXPECT_EQ(nullptr, holder.registry()) << "a failed open holds nothing";
  EXPECT_EQ(kNoRegistryKey, holder.key());
  // Deleted from the inside out, because RegDeleteKeyW refuses a key that still has subkeys.
  RegDeleteTreeW(qvr::MachineRoot(), L"Software\\QvrTest");
  RegDeleteKeyW(qvr::MachineRoot(), L"Software\\QvrTest");
  RegDeleteKeyW(qvr::MachineRoot(), L"Software");
}

// An event source that counts its references and remembers unsubscriptions.
TEST_F(FrameworkObjectsTest, RegistryKeyHolderReadsValuesByNameAndIndex) {
  {
    // The values are written directly through the Windows API, and the handle closes with this
    // block before the framework opens the key. There are exactly three, which the reads by index
    // below rely on.
    qvr::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(qvr::MachineRoot(), L"Software\\QvrTest", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, key.addressof(), nullptr));
    const wchar_t text[] = L"adm.example";
    RegSetValueExW(key.get(), L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    const DWORD dword = 0x01020304;
    RegSetValueExW(key.get(), L"Dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
    const BYTE bytes[3] = {1, 2, 3};
    RegSetValueExW(key.get(), L"Bytes", 0, REG_BINARY, bytes, sizeof bytes);
  }
  {
    AutoObject registry;
    ASSERT_EQ(velda::kOk, registry.CreateRegistry(g_root, "HKLM\\Software\\QvrTest", 6, 1, 1, 0));
    RegistryKeyHolder holder;
    cRecString out;
    out = L"untouched";
    // Nothing is held yet, so even a complete request fails, with a code of its own.
    EXPECT_EQ(static_cast<velda::result_t>(0x800000C2),
              holder.ReadValue(kNoRegistryKey, "Text", RegistryKeyHolder::kTypeText, &out, nullptr));
    // From here on kNoRegistryKey means the registry object's root key, QvrTest itself, where the
    // three values lie.
    holder.HoldRootKey(static_cast<velda::IRegistry*>(registry.get()));
    EXPECT_EQ(static_cast<velda::result_t>(0x80000046),
              holder.ReadValue(kNoRegistryKey, "Text", RegistryKeyHolder::kTypeText, nullptr, nullptr));
    // 99 is not a known value type and is rejected with a separate code.
    EXPECT_EQ(static_cast<velda::result_t>(0x80000043), holder.ReadValue(kNoRegistryKey, "Text", 99, &out, nullptr));
    EXPECT_EQ(static_cast<velda::result_t>(0x8000004C),
              holder.ReadValue(kNoRegistryKey, "Missing", RegistryKeyHolder::kTypeText, &out, nullptr));
    EXPECT_STREQ(L"untouched", out.c_str()) << "a failed read leaves the out value";
    ASSERT_EQ(velda::kOk, holder.ReadValue(kNoRegistryKey, "Text", RegistryKeyHolder::kTypeText, &out, nullptr));
    EXPECT_STREQ(L"adm.example", out.c_str());
    uint32_t number = 0;
    ASSERT_EQ(velda::kOk, holder.ReadValue(kNoRegistryKey, "Dword", RegistryKeyHolder::kTypeDword, &number, nullptr));
    EXPECT_EQ(0x01020304u, number);
    BYTE read[8] = {};
    uint32_t size = sizeof read;
    // A binary read needs the size pointer; the text and dword reads do without it.
    EXPECT_EQ(static_cast<velda::result_t>(0x80000046),
              holder.ReadValue(kNoRegistryKey, "Bytes", RegistryKeyHolder::kTypeBinary, read, nullptr));
    // The size goes in as the buffer's capacity, 8, and comes back as the value's length, 3.
    ASSERT_EQ(velda::kOk, holder.ReadValue(kNoRegistryKey, "Bytes", RegistryKeyHolder::kTypeBinary, read, &size));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(3, read[2]);
    size = 1;
    EXPECT_EQ(velda::kErrBufferTooSmall,
              holder.ReadValue(kNoRegistryKey, "Bytes", RegistryKeyHolder::kTypeBinary, read, &size));
    EXPECT_EQ(3u, size) << "a buffer only too small keeps the size the value needs";
    size = sizeof read;
    // A wrong type sets the size to 0, whereas the short buffer above reported 3, so a caller can
    // tell when retrying with a larger buffer makes sense.
    EXPECT_NE(velda::kOk, holder.ReadValue(kNoRegistryKey, "Text", RegistryKeyHolder::kTypeBinary, read, &size));
    EXPECT_EQ(0u, size);
    // By index: of the three values exactly the text one reads as text.
    int texts = 0;
    // No order of the values is assumed: an index gives either the text or a type mismatch, and
    // the count afterwards must be one.
    for (uint32_t index = 0; index < 3; ++index) {
      cRecString atIndex;
      const velda::result_t r = holder.ReadValue(index, nullptr, RegistryKeyHolder::kTypeText, &atIndex, nullptr);
      if (r == velda::kOk) {
        ++texts;
        EXPECT_STREQ(L"adm.example", atIndex.c_str());
      } else {
        EXPECT_EQ(velda::kErrTypeMismatch, r) << index;
      }
    }
    EXPECT_EQ(1, texts);
    // Index 3 is one past the last value, which is how a loop over the values finds its end.
    EXPECT_EQ(velda::kErrNotFound, holder.ReadValue(3, nullptr, RegistryKeyHolder::kTypeText, &out, nullptr));
  }
  RegDeleteTreeW(qvr::MachineRoot(), L"Software\\QvrTest");
  RegDeleteKeyW(qvr::MachineRoot(), L"Software\\QvrTest");
  RegDeleteKeyW(qvr::MachineRoot(), L"Software");
}

// The count starts at 1 for the test's own reference, and Release never deletes, so the source can
// live on the stack. A count back at 1 means the subscription gave up what it took.
class FakeEventSource final : public IRukEventSource {
 public:
  long AddRef() override { return ++refs; }
  long Release() override { return --refs; }
  ruk::result_t QueryInterface(ruk::iid_t, void** out) override {
    *out = nullptr;
    return static_cast<ruk::result_t>(0x80000001);
  }
  ruk::result_t Subscribe(ruk::IObject*) override { return 0; }
  ruk::result_t Unsubscribe(uint32_t cookie) override {
    unsubscribed = cookie;
    return answer;
  }
  long refs = 1;
  uint32_t unsubscribed = 0;
  ruk::result_t answer = 0;
};

// Goes through the states in turn: no source, a source without cookie, then both. The first two
// return 0 without calling the source.
TEST(RukEventSubscription, UnsubscribesOnlyWithSourceAndCookie) {
  FakeEventSource source;
  RukEventSubscription subscription;
  EXPECT_EQ(0, subscription.Unsubscribe());
  subscription.source.assign(&source);
  EXPECT_EQ(0, subscription.Unsubscribe()) << "no cookie";
  EXPECT_EQ(0u, source.unsubscribed);
  subscription.cookie = 0x1234;
  // The source answers with an error on purpose: the code is passed on, yet cookie and source are
  // cleared all the same, so the same cookie is not used twice.
  source.answer = static_cast<ruk::result_t>(0x8000004C);
  EXPECT_EQ(source.answer, subscription.Unsubscribe());
  EXPECT_EQ(0x1234u, source.unsubscribed);
  EXPECT_EQ(0u, subscription.cookie);
  EXPECT_FALSE(subscription.source);
  EXPECT_EQ(1, source.refs);
}

// Covers both ways a subscription can end: with a cookie it unsubscribes and releases, without one
// it just releases.
TEST(RukEventSubscription, TheDestructorUnsubscribesAndReleases) {
  FakeEventSource source;
  {
    RukEventSubscription subscription;
    subscription.source.assign(&source);
    subscription.cookie = 7;
  }
  EXPECT_EQ(7u, source.unsubscribed);
  EXPECT_EQ(1, source.refs);
  {
    RukEventSubscription subscription;
    subscription.source.assign(&source);
  }
  EXPECT_EQ(1, source.refs) << "a source without cookie is still released";
}

}  // namespace
