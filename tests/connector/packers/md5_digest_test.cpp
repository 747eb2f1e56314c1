// The platform's MD5 under the digest object (RFC 1321's test suite, final
// being final, a CNG failure as the packers' exception) and the object id
// folded from it.
#include "connector/packers/md5_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base_exception.h"
#include "connector/packers/qb_object.h"
#include "tests/support/bound_framework.h"

namespace {

// High half of each byte first, in lower case, which is how the reference digests are written.
std::string HexOf(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) out += kDigits[bytes[i] >> 4], out += kDigits[bytes[i] & 15];
  return out;
}

// Shows the order the digest object needs: init, any number of updates, final, and only then the
// digest.
std::string DigestOf(const std::string& text) {
  MD5 md5;
  md5.init();
  md5.update(text.data(), static_cast<uint32_t>(text.size()));
  md5.final();
  return HexOf(md5.digest(), 16);
}

struct Vector {
  const char* input;
  const char* digest;
};
// RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

class Md5Vectors : public ::testing::TestWithParam<Vector> {};

// A failed vector is reported as a test of its own, and a new row in the table needs no further
// code.
TEST_P(Md5Vectors, GiveTheReferenceDigest) { EXPECT_EQ(GetParam().digest, DigestOf(GetParam().input)); }

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5Vectors, ::testing::ValuesIn(kRfc1321));

TEST(Md5, UpdatesInPiecesGiveTheDigestOfTheWhole) {
  const std::string text = kRfc1321[6].input;
  MD5 md5;
  md5.init();
  // 80 bytes in pieces of 7 are eleven full pieces and a last one of 3. The tenth piece covers
  // bytes 63 to 69 and so straddles MD5's 64-byte block boundary.
  for (size_t at = 0; at < text.size(); at += 7)
    md5.update(text.data() + at, static_cast<uint32_t>(std::min<size_t>(7, text.size() - at)));
  md5.final();
  EXPECT_EQ(kRfc1321[6].digest, HexOf(md5.digest(), 16));
}

TEST(Md5, UpdateAndFinalAfterFinalChangeNothing) {
  MD5 md5;
  md5.init();
  md5.update("abc", 3);
  md5.final();
  ASSERT_TRUE(md5.finished());
  // Once finished, the object ignores further input, and a second final must not hash again; the
  // digest remains that of "abc".
  md5.update("more", 4);
  md5.final();
  EXPECT_EQ(kRfc1321[2].digest, HexOf(md5.digest(), 16));
}

TEST(Md5, APlatformFailureIsThePackersException) {
  // The forced status is static state shared by all digest objects. It is reset after the catch,
  // so later tests do not inherit it.
  MD5::FailCngForTests(static_cast<LONG>(0xC0000017));
  std::string text;
  try {
    MD5 md5;
    md5.init();
  } catch (const connector_helpers::BaseException& e) {
    text = e.what();
  }
  MD5::FailCngForTests(0);
  EXPECT_EQ("Exception occurred at send2zq_packer(280): BCryptOpenAlgorithmProvider. Error: C0000017", text);
  // The failed opening must not be remembered: the next digest opens the provider anew and works.
  EXPECT_EQ(kRfc1321[2].digest, DigestOf("abc")) << "the provider is still usable";
}

// --- object ids ---

class ObjectIds : public ::testing::Test {
  // Bound for as long as each test runs.
  qvr::test::BoundFramework framework_;
};

// The length is counted in UTF-16 units, not in bytes.
uint64_t IdOf(const std::wstring& name, uint64_t discriminator = 0) {
  return ComputeQBObjectId(name.c_str(), static_cast<uint32_t>(name.size()), discriminator);
}

TEST_F(ObjectIds, FoldTheDigestOfTheUpperCasedName) {
  // "abc" is hashed as ABC in UTF-16LE: 41 00 42 00 43 00.
  MD5 md5;
  md5.init();
  md5.update("A\0B\0C\0", 6);
  md5.final();
  EXPECT_EQ("716774b53a92b98525bba179a159cc71", HexOf(md5.digest(), 16));
  // The id is the two digest halves, each read as a little-endian number, combined by exclusive
  // or: 85B9923AB5746771 with 71CC59A179A1BB25 gives F475CB9BCCD5DC54.
  EXPECT_EQ(0xF475CB9BCCD5DC54ull, IdOf(L"abc"));
  threats::ThreatItemDescription description;
  description.objectName = L"abc";
  EXPECT_EQ(0xF475CB9BCCD5DC54ull, ComputeQBObjectId(description));
}

TEST_F(ObjectIds, AnEmptyNameIsZero) {
  EXPECT_EQ(0u, IdOf(L""));
  // An empty name gives 0 before the discriminator is considered; otherwise 5 would produce a
  // hash.
  EXPECT_EQ(0u, IdOf(L"", 5));
  threats::ThreatItemDescription description;
  EXPECT_EQ(0u, ComputeQBObjectId(description));
}

TEST_F(ObjectIds, OnlyAToZAreFolded) {
  // Computed apart from this code (MD5 of the upper-cased UTF-16LE path, folded).
  EXPECT_EQ(0xD97B635152D6B3F2ull, IdOf(L"c:\\temp\\a.txt"));
  EXPECT_EQ(IdOf(L"c:\\temp\\a.txt"), IdOf(L"C:\\TEMP\\A.TXT"));
  // The accented letters differ only in case and must still give different ids; folding by locale
  // would merge them and change existing ids.
  EXPECT_NE(IdOf(L"c:\\temp\\\u00e9.txt"), IdOf(L"c:\\temp\\\u00c9.txt"));
  // The backquote and the opening brace are the direct neighbours of a and z, so they catch a
  // range that is one too wide. The accented, Cyrillic and full-width letters must pass unchanged.
  const std::pair<wchar_t, wchar_t> kUnits[] = {{L'a', L'A'},           {L'z', L'Z'},          {L'A', L'A'},
                                                {L'`', L'`'},           {L'{', L'{'},          {L'\u00e9', L'\u00e9'},
                                                {L'\u0431', L'\u0431'}, {L'\uff41', L'\uff41'}};
  for (const auto& u : kUnits) EXPECT_EQ(u.second, FoldIdUnit(u.first)) << static_cast<int>(u.first);
}

TEST_F(ObjectIds, ADiscriminatorOtherThanZeroChangesTheId) {
  // Zero adds nothing to the hashed bytes, rather than adding eight zero bytes.
  EXPECT_EQ(IdOf(L"abc"), IdOf(L"abc", 0));
  EXPECT_NE(IdOf(L"abc"), IdOf(L"abc", 1));
  // The discriminator's 8 bytes follow the name, little-endian.
  MD5 md5;
  md5.init();
  // Six bytes of name and eight of discriminator: 0x0201 is stored as 01 02 and six zeros.
  md5.update("A\0B\0C\0\x01\x02\0\0\0\0\0\0", 14);
  md5.final();
  uint64_t low = 0, high = 0;
  // Going from the highest byte down makes byte 0 of each half the least significant one, on a
  // machine of any byte order.
  for (int i = 7; i >= 0; --i) low = (low << 8) | md5.digest()[i], high = (high << 8) | md5.digest()[8 + i];
  EXPECT_EQ(low ^ high, IdOf(L"abc", 0x0201));
}

}  // namespace
