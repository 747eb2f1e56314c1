// The MD5 digest (RFC 1321) the object ids of packed files are folded from:
// init, update with bytes, final, then the 16-byte digest. The digest is the
// platform's (CNG's MD5), under this small object so its callers never see
// the provider: the provider is opened once per process, on first use, and
// each digest object holds a hash object of its own.
//
// Once final has run, further update and final calls change nothing. A CNG
// failure throws connector_helpers::BaseException ("%s. Error: %08X" with
// the failing step and its status, file "send2zq_packer", line 280).
//
//   MD5 md5;
//   md5.init();
//   md5.update(bytes, count);
//   md5.final();
//   const uint8_t* d = md5.digest();
//
// Threads: a digest object belongs to one thread at a time; the shared
// provider is opened under a once-only initialisation and may be used by any
// number of digests at once.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/owner.h"

// A CNG hash object, destroyed by its owner (bcrypt.h stays in the .cpp).
struct CngHashTraits {
  using Type = void*;  // BCRYPT_HASH_HANDLE
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type h) noexcept { return h != nullptr; }
  static void Close(Type h) noexcept;
};

class MD5 {
 public:
  MD5() = default;
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;

  // Starts a new digest (forgetting any earlier one).
  void init();
  void update(const void* bytes, uint32_t length);
  void final();
  // The digest once final has run; 16 zero bytes before.
  const uint8_t* digest() const { return m_digest.data(); }
  bool finished() const { return m_finished; }

  // Tests only: every later CNG step of a new digest fails with `status`
  // (0 restores the platform).
  static void FailCngForTests(LONG status);

 private:
  qvr::Owner<CngHashTraits> m_hash;
  std::vector<uint8_t> m_object;
  std::array<uint8_t, 16> m_digest{};
  bool m_finished = false;
};
