// The masked transfer form and the wiping buffer plain bytes live in.
#include "connector/encryption/blob_masking.h"

#include <gtest/gtest.h>

#include <vector>

#include "connector/encryption/secret_bytes.h"
#include "tests/connector/encryption/watching_allocator.h"

namespace connector::encryption_common {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The cast wraps the count at 256, so KeyOf(64) runs from 0x30 to 0x6F and KeyOf(256, 0) from 0x00
// to 0xFF.
Bytes KeyOf(size_t n, std::uint8_t first = 0x30) {
  Bytes key;
  for (size_t i = 0; i < n; ++i) key.push_back(static_cast<std::uint8_t>(first + i));
  return key;
}

// Builds the expected form apart from the code under test: one length byte, the 0xED tag, the key,
// then the data XORed with the key, which starts again when it runs out. The key must hold 1 to
// 255 bytes here: an empty one would make the modulo divide by zero, and a longer one would not
// fit the length byte.
Bytes Masked(const Bytes& data, const Bytes& key) {
  Bytes out = {static_cast<std::uint8_t>(key.size()), 0xED};
  out.insert(out.end(), key.begin(), key.end());
  for (size_t i = 0; i < data.size(); ++i) out.push_back(data[i] ^ key[i % key.size()]);
  return out;
}

Bytes Of(const ruk::vector_t<std::uint8_t>& v) { return Bytes(v.begin(), v.end()); }
Bytes Of(const SecretBytes& s) { return Bytes(s.data(), s.data() + s.size()); }

struct MaskCase {
  const char* what;
  Bytes data;
  Bytes key;
  bool accepted;
  Bytes expected;  // appended after the sentinel byte already in the output
};

// These stand before the case tables because namespace-scope objects in one file are initialised
// in order, and the tables copy them while they are built.
const Bytes kThree = {0x01, 0x02, 0x03};
const Bytes kFive = {0x10, 0x20, 0x30, 0x40, 0x50};

// The length byte sets the limit: 255 is the longest key accepted and 256 is refused. Empty data
// or an empty key counts as success but appends nothing, so a true result does not mean that the
// output grew.
const MaskCase kMaskCases[] = {
    {"three bytes, 64-byte key", kThree, KeyOf(64), true, Masked(kThree, KeyOf(64))},
    {"five bytes, 2-byte key",
     kFive,
     {0xA1, 0xB2},
     true,
     {2, 0xED, 0xA1, 0xB2, 0x10 ^ 0xA1, 0x20 ^ 0xB2, 0x30 ^ 0xA1, 0x40 ^ 0xB2, 0x50 ^ 0xA1}},
    {"255-byte key", kThree, KeyOf(255, 0), true, Masked(kThree, KeyOf(255, 0))},
    {"256-byte key is refused", kThree, KeyOf(256, 0), false, {}},
    {"empty data", {}, KeyOf(64), true, {}},
    {"empty key", kThree, {}, true, {}},
};

TEST(MaskBlob, AppendsTheFormOrNothing) {
  for (const MaskCase& c : kMaskCases) {
    ruk::vector_t<std::uint8_t> out;
    // The sentinel shows that the form is appended, not assigned, and that a refusal or an empty
    // case leaves earlier output in place.
    out.push_back(0xEE);
    EXPECT_EQ(c.accepted, MaskBlob(c.data.data(), c.data.size(), c.key.data(), c.key.size(), out)) << c.what;
    Bytes expected = {0xEE};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected, Of(out)) << c.what;
  }
}

TEST(MaskBlob, ThreeBytesWithTheCallbacksKeyGive69Bytes) {
  // The size is 1 length byte + 1 tag + 64 key bytes + 3 data bytes = 69, so the key fills offsets
  // 2 to 65 and the data starts at 66.
  const Bytes key = KeyOf(64);
  ruk::vector_t<std::uint8_t> out;
  ASSERT_TRUE(MaskBlob(kThree.data(), 3, key.data(), key.size(), out));
  ASSERT_EQ(69u, out.size());
  EXPECT_EQ(0x40, out[0]);
  EXPECT_EQ(0xED, out[1]);
  EXPECT_EQ(key, Bytes(out.begin() + 2, out.begin() + 66));
  EXPECT_EQ((Bytes{0x01 ^ key[0], 0x02 ^ key[1], 0x03 ^ key[2]}), Bytes(out.begin() + 66, out.end()));
}

struct UnmaskCase {
  const char* what;
  Bytes masked;
  Bytes expected;
};

// A form with key length k needs more than 2 + k bytes. With k = 2 and four bytes the key ends
// exactly at the end and no data is left, so the result is empty. In the last case 0x0F is the key
// and 0xF0 ^ 0x0F gives 0xFF.
const UnmaskCase kUnmaskCases[] = {
    {"the 64-byte form", Masked(kThree, KeyOf(64)), kThree},
    {"the 2-byte form", Masked(kFive, {0xA1, 0xB2}), kFive},
    {"two bytes only", {0x01, 0xED}, {}},
    {"one byte", {0x01}, {}},
    {"key length 0", {0x00, 0xED, 0x11, 0x22}, {}},
    {"second byte not the tag", {0x01, 0xEC, 0x11, 0x22}, {}},
    {"key reaches the end", {0x02, 0xED, 0x11, 0x22}, {}},
    {"key past the end", {0x05, 0xED, 0x11, 0x22}, {}},
    {"one data byte", {0x01, 0xED, 0x0F, 0xF0}, {0xFF}},
};

TEST(UnmaskBlob, GivesTheDataPartOrNothing) {
  for (const UnmaskCase& c : kUnmaskCases) {
    SecretBytes out;
    UnmaskBlob(c.masked.data(), c.masked.size(), out);
    EXPECT_EQ(c.expected, Of(out)) << c.what;
  }
}

const Bytes kMarker = {'P', 'L', 'A', 'I', 'N', '-', 'M', 'A', 'R', 'K'};

// The inner scope ends before the counters are read, so the block released by the destructor is
// counted too. Two allocations are expected: the first ten bytes and the growth.
TEST(SecretBytes, EveryBlockItLetsGoIsWipedFirst) {
  auto allocator = qvr::test::MakeWatchingAllocator(kMarker);
  {
    SecretBytes bytes(allocator.get());
    bytes.Append(kMarker.data(), kMarker.size());  // exactly full
    bytes.PushBack(0x01);                          // grows: the first block goes
    EXPECT_EQ(kMarker.size() + 1, bytes.size());
    EXPECT_EQ(kMarker, Bytes(bytes.data(), bytes.data() + kMarker.size()));
    bytes.Wipe();
    EXPECT_TRUE(bytes.empty());
    // Puts the marker back so that the destructor has something to wipe. The total of two
    // allocations also shows that Wipe keeps the block for reuse.
    bytes.Append(kMarker.data(), kMarker.size());
  }
  EXPECT_EQ(0, allocator->FreedHoldingMarker());
  EXPECT_EQ(0u, allocator->Outstanding());
  EXPECT_EQ(2, allocator->Allocations());
}

TEST(SecretBytes, ReserveAllocatesTheExactSizeOnceAndAFailureKeepsTheBytes) {
  auto allocator = qvr::test::MakeWatchingAllocator(kMarker);
  SecretBytes bytes(allocator.get());
  bytes.Reserve(kMarker.size());
  EXPECT_EQ(kMarker.size(), bytes.capacity());
  bytes.Append(kMarker.data(), kMarker.size());
  EXPECT_EQ(1, allocator->Allocations());
  // The buffer is exactly full, so the next PushBack must grow, and that allocation now fails. The
  // old bytes have to stay readable after the throw, which means they may be wiped only once the
  // new block exists.
  allocator->FailFrom(1);
  EXPECT_THROW(bytes.PushBack(0x01), std::bad_alloc);
  EXPECT_EQ(kMarker, Of(bytes));
}

}  // namespace
}  // namespace connector::encryption_common
