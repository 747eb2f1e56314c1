// The encryption callback's operations where the key service is missing,
// lacks a function, or is installed while the process runs. Each test runs
// in a process of its own, in a folder without zqmxwna.dll.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "connector/encryption/agent_callback_operations.h"
#include "connector/encryption/blob_masking.h"
#include "connector/encryption/key_service_binder.h"
#include "tests/connector/encryption/operation_runner.h"
#include "tests/connector/encryption/trace_check.h"
#include "tests/support/bound_framework.h"
#include "tests/support/test_env.h"

namespace connector::encryption_common {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Buffer = ruk::vector_t<std::uint8_t>;

const Bytes kPlain = {'k', 'e', 'y', '-', 'b', 'y', 't', 'e', 's'};

// Cuts the program's path at its last backslash, so "C:\t\a.exe" gives "C:\t" with no trailing
// backslash.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s = path;
  return s.substr(0, s.rfind(L'\\'));
}

// Plain bytes enter and leave the operations in masked form: Encrypt takes a masked blob and the
// decryptions return one, while ciphertext is passed as it is. UnmaskBlob is given no key, so the
// blob itself has to carry what is needed to undo the mask.
Buffer Masked(const Bytes& plain) {
  const Bytes key(4, 0x11);
  Buffer masked;
  MaskBlob(plain.data(), plain.size(), key.data(), key.size(), masked);
  return masked;
}

// The order must match the list of operations in the first test, which uses one index for both.
const char* const kFunctions[] = {"ZQKS_DecryptByKeyService", "ZQKS_DecryptByLocalKey", "ZQKS_EncryptByKeyService"};

using Op = qvr::test::CallbackOp;
using qvr::test::Traced;

// The operations object is new for each call, so whatever lasts from one call to the next, such as
// the loaded library, is held by the binder.
ruk::result_t RunOp(Op op, KeyServiceBinder& binder, const Buffer& in, Buffer& out) {
  AgentCallbackOperations operations(nullptr, nullptr, binder);
  return qvr::test::RunCallbackOp(op, operations, in, out);
}

class KeyServiceMissing : public ::testing::Test {
 protected:
  qvr::test::BoundFramework m_framework;
};

TEST_F(KeyServiceMissing, EveryOperationGivesNotSupportedAndTheProcessRunsOn) {
  // The whole test rests on the library being absent, so it stops here if something has already
  // loaded it.
  ASSERT_EQ(nullptr, ::GetModuleHandleW(L"zqmxwna.dll"));
  const Op ops[] = {Op::DecryptRemote, Op::DecryptLocal, Op::Encrypt};
  for (int i = 0; i < 3; ++i) {
    // The message about the missing module is the same for all three operations. Without clearing,
    // a line traced by the first would satisfy the check for the other two.
    VdTestControl()->ClearTraceLines();
    Buffer out;
    // One byte is placed in the output beforehand, so the size check below shows that a failed
    // operation neither empties nor extends it.
    out.push_back(0x21);
    // The binder every caller shares, as the callback object uses it.
    EXPECT_EQ(ruk::MakeResult(0x80000042u), RunOp(ops[i], KeyServiceBinder::Process(), Masked(kPlain), out))
        << kFunctions[i];
    EXPECT_EQ(1u, out.size());
    EXPECT_TRUE(Traced(300,
                       "CON\t[connector::encryption_common::NodarKeyServiceExceptionFilter] The specified module "
                       "could not be found: 'zqmxwna.dll'"));
    EXPECT_TRUE(Traced(300, std::string("CON\t[connector::encryption_common::SEH_") + kFunctions[i] +
                                "] Failed call to CPP_" + kFunctions[i] + ", error code 0x80000042"));
  }
  EXPECT_EQ(nullptr, ::GetModuleHandleW(L"zqmxwna.dll"));
}

TEST_F(KeyServiceMissing, AMissingFunctionGivesNotSupportedAndTheOthersStillWork) {
  // This library has the decryption used below but not the encryption function, so a failed lookup
  // must not spoil the binder for the functions that do exist.
  KeyServiceBinder binder("zqmxwna_lacking.dll");
  Buffer encrypted;
  EXPECT_EQ(ruk::MakeResult(0x80000042u), RunOp(Op::Encrypt, binder, Masked(kPlain), encrypted));
  EXPECT_TRUE(encrypted.empty());
  EXPECT_TRUE(Traced(300,
                     "CON\t[connector::encryption_common::NodarKeyServiceExceptionFilter] The specified procedure "
                     "could not be found: procedure='ZQKS_EncryptByKeyService', module='zqmxwna_lacking.dll'"));
  EXPECT_TRUE(Traced(300,
                     "CON\t[connector::encryption_common::SEH_ZQKS_EncryptByKeyService] Failed call to "
                     "CPP_ZQKS_EncryptByKeyService, error code 0x80000042"));

  // The stand-in's ciphertext for the local key: its tag, then the bytes
  // combined with its keystream.
  Bytes sealed = {'K', 'L'};
  // The keystream byte starts at 0xA5 and grows by 7 for each position: 'k' (0x6B) becomes 0xCE
  // and 'e' (0x65) combined with 0xAC becomes 0xC9. For nine bytes it reaches 0xDD at most, so it
  // does not overflow a byte.
  for (size_t i = 0; i < kPlain.size(); ++i) sealed.push_back(static_cast<std::uint8_t>(kPlain[i] ^ (0xA5 + 7 * i)));
  Buffer in;
  in.append(sealed.begin(), sealed.end());
  Buffer masked;
  ASSERT_EQ(0, RunOp(Op::DecryptLocal, binder, in, masked));
  SecretBytes plain;
  UnmaskBlob(masked.data(), masked.size(), plain);
  EXPECT_EQ(kPlain, Bytes(plain.data(), plain.data() + plain.size()));
}

TEST_F(KeyServiceMissing, BindingSucceedsOnceTheLibraryAppearsAndIsKept) {
  const std::wstring folder = qvr::test::Current().folder;
  ASSERT_FALSE(folder.empty());
  const std::wstring planted = folder + L"\\zqmxwna.dll";
  // Adds the test's folder to the search path for DLLs, so the binder can find the library there
  // by its plain name. The setting applies to the whole process and is undone at the end.
  ASSERT_TRUE(::SetDllDirectoryW(folder.c_str()));
  {
    // A binder of the test's own rather than the shared one, because its destruction at the end of
    // this block is what should unload the library.
    KeyServiceBinder binder;
    Buffer encrypted;
    // The folder is still empty, so this fails. The same binder must try again on the next call
    // instead of remembering the failure.
    EXPECT_EQ(ruk::MakeResult(0x80000042u), RunOp(Op::Encrypt, binder, Masked(kPlain), encrypted));

    ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"\\later\\zqmxwna.dll").c_str(), planted.c_str(), TRUE));
    ASSERT_EQ(0, RunOp(Op::Encrypt, binder, Masked(kPlain), encrypted));
    // The ciphertext is a two-byte tag followed by the data, so nine bytes become eleven.
    EXPECT_EQ(kPlain.size() + 2, encrypted.size());
    Buffer masked;
    ASSERT_EQ(0, RunOp(Op::DecryptRemote, binder, encrypted, masked));
    SecretBytes plain;
    UnmaskBlob(masked.data(), masked.size(), plain);
    EXPECT_EQ(kPlain, Bytes(plain.data(), plain.data() + plain.size()));
    EXPECT_NE(nullptr, ::GetModuleHandleW(L"zqmxwna.dll"));
  }
  // The binder held the library; with it gone, so is the module.
  EXPECT_EQ(nullptr, ::GetModuleHandleW(L"zqmxwna.dll"));
  ::SetDllDirectoryW(nullptr);
  // Windows refuses to delete a DLL that is still loaded, so this succeeds only after the binder
  // has let go of it.
  EXPECT_TRUE(::DeleteFileW(planted.c_str()));
}

}  // namespace
}  // namespace connector::encryption_common
