/*
 * Checks the calls that protect and unprotect data locally: a round trip, blobs changed by one
 * bit, null arguments and an injected failure. Protect makes the blobs, ParseBlob finds the parts
 * inside them, and UnprotectsChanged alters one byte and tries to unprotect the result. These
 * calls report through a returned code, 0 for success, and the buffers they hand out go back
 * through ZQMXPWD::Free.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/agent/zqmxpwd.h"
#include "testbed/agent_sdk/control.h"

namespace qvr::test {
namespace {

using qvr::testbed::agent_sdk::Operation;

// Copies the result and frees the library's buffer at once, so tests hold bytes they can change
// freely.
std::vector<unsigned char> Protect(const void* data, unsigned long size) {
  void* out = nullptr;
  unsigned long outSize = 0;
  EXPECT_EQ(0, ZQMXPWD::ProtectDataLocally(data, size, &out, &outSize));
  std::vector<unsigned char> blob(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outSize);
  ZQMXPWD::Free(out);
  return blob;
}

TEST(ProtectedData, RoundTripsAndTheBlobDoesNotHoldThePlainBytes) {
  const std::wstring password = L"S3cret-password";
  // Size in bytes without the terminator: 15 characters of two bytes each on Windows make 30.
  const unsigned long size = static_cast<unsigned long>(password.size() * sizeof(wchar_t));
  auto blob = Protect(password.data(), size);
  ASSERT_FALSE(blob.empty());
  // std::string can hold the zero bytes of wide text, and the pattern is built with an explicit
  // length, so the search covers all 30 bytes.
  std::string asText(blob.begin(), blob.end());
  EXPECT_EQ(std::string::npos,
            asText.find(std::string(reinterpret_cast<const char*>(password.data()), size)));

  void* out = nullptr;
  unsigned long outSize = 0;
  ASSERT_EQ(0, ZQMXPWD::UnprotectData(blob.data(), static_cast<unsigned long>(blob.size()), &out, &outSize));
  ASSERT_EQ(size, outSize);
  EXPECT_EQ(0, std::memcmp(password.data(), out, size));
  ZQMXPWD::Free(out);
}

// Where the parts of a data protection blob lie: the protected data and its
// signature, which every implementation checks, and the master key id.
struct BlobLayout {
  // 4 + 16 + 4 bytes come before it.
  size_t masterKeyId = 24;  // after the version, the provider id and the key version
  size_t dataBegin = 0, dataEnd = 0, signBegin = 0, signEnd = 0;
};

// Walks the blob from front to back, moving on only while enough bytes remain. It succeeds only if
// the last part ends exactly at the end of the blob, so an unexpected layout gives false and not
// wrong offsets.
bool ParseBlob(const std::vector<unsigned char>& blob, BlobLayout* layout) {
  size_t at = 0;
  auto u32 = [&](uint32_t* v) {
    if (at + 4 > blob.size()) return false;
    std::memcpy(v, &blob[at], 4);
    at += 4;
    return true;
  };
  auto skip = [&](size_t n) {
    if (at + n > blob.size()) return false;
    at += n;
    return true;
  };
  // Reads a four-byte length and steps over that many bytes. The position then stands behind the
  // part, so its start is at - n. Null pointers mean that the part is only passed over.
  auto sized = [&](size_t* begin, size_t* end) {
    uint32_t n = 0;
    if (!u32(&n) || !skip(n)) return false;
    if (begin) *begin = at - n;
    if (end) *end = at;
    return true;
  };
  uint32_t v = 0;
  // The order is fixed, because each length read decides where the next field starts. The second
  // skip(16) passes the master key id.
  return u32(&v) && skip(16) && u32(&v) && skip(16) && u32(&v) && sized(nullptr, nullptr) && u32(&v) &&
         u32(&v) && sized(nullptr, nullptr) && sized(nullptr, nullptr) && u32(&v) && u32(&v) &&
         sized(nullptr, nullptr) && sized(&layout->dataBegin, &layout->dataEnd) &&
         sized(&layout->signBegin, &layout->signEnd) && at == blob.size();
}

// Takes the blob by value, so the caller's bytes stay whole for the next position tried.
bool UnprotectsChanged(std::vector<unsigned char> blob, size_t at, void** out, unsigned long* outSize) {
  blob[at] ^= 0x01;
  int result = ZQMXPWD::UnprotectData(blob.data(), static_cast<unsigned long>(blob.size()), out, outSize);
  // A buffer from an unexpected success is freed here, so after a result of true the caller must
  // not use *out.
  if (result == 0) ZQMXPWD::Free(*out);
  return result == 0;
}

// Wine's ntdll exports this function and the one of Windows does not.
bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(ProtectedData, AChangedDataOrSignatureDoesNotUnprotectAndLeavesTheOutValues) {
  const char secret[] = "secret";
  auto blob = Protect(secret, sizeof secret);
  BlobLayout layout;
  ASSERT_TRUE(ParseBlob(blob, &layout));
  ASSERT_LT(layout.dataBegin, layout.dataEnd);
  ASSERT_LT(layout.signBegin, layout.signEnd);
  // Tries the first and the last byte of both parts. The ends are exclusive, hence the minus 1,
  // and the checks above make sure that neither part is empty.
  for (size_t at : {layout.dataBegin, layout.dataEnd - 1, layout.signBegin, layout.signEnd - 1}) {
    // Markers that a failed call has to leave as they are.
    void* out = reinterpret_cast<void*>(0x1234);
    unsigned long outSize = 77;
    EXPECT_FALSE(UnprotectsChanged(blob, at, &out, &outSize)) << "byte " << at;
    EXPECT_EQ(reinterpret_cast<void*>(0x1234), out);
    EXPECT_EQ(77u, outSize);
  }
}

TEST(ProtectedData, AChangedMasterKeyIdDoesNotUnprotect) {
  const char secret[] = "secret";
  auto blob = Protect(secret, sizeof secret);
  BlobLayout layout;
  ASSERT_TRUE(ParseBlob(blob, &layout));
  void* out = nullptr;
  unsigned long outSize = 0;
  bool unprotected = UnprotectsChanged(blob, layout.masterKeyId, &out, &outSize);
  // Skips only when the change went unnoticed under Wine; anywhere else that outcome fails the
  // check below.
  if (unprotected && UnderWine())
    GTEST_SKIP() << "Wine's data protection uses one fixed key and does not look at the master key id";
  EXPECT_FALSE(unprotected);
}

TEST(ProtectedData, NullArgumentsGiveInvalidParameter) {
  void* out = nullptr;
  unsigned long outSize = 0;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ZQMXPWD::ProtectDataLocally(nullptr, 4, &out, &outSize));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ZQMXPWD::ProtectDataLocally("x", 1, nullptr, &outSize));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ZQMXPWD::UnprotectData("x", 1, &out, nullptr));
  // None of the refused calls may have stored a buffer.
  EXPECT_EQ(nullptr, out);
  // Freeing null has to be accepted.
  ZQMXPWD::Free(nullptr);
}

TEST(ProtectedData, AnInjectedFailureGivesItsCode) {
  // The injected code comes back as the return value, since these calls do not throw it.
  ZqmxstdControl()->FailNext(Operation::ProtectData, ERROR_ACCESS_DENIED);
  void* out = nullptr;
  unsigned long outSize = 0;
  EXPECT_EQ(ERROR_ACCESS_DENIED, ZQMXPWD::ProtectDataLocally("x", 1, &out, &outSize));
  EXPECT_EQ(nullptr, out);
}

}  // namespace
}  // namespace qvr::test
