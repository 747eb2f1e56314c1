/*
 * Computes MD5 digests through CNG, with one hash object per digest over a provider handle the
 * whole process shares. init sizes a working buffer from the provider and creates the hash in it,
 * update feeds it, and final writes the 16 bytes and destroys it. update and final call init
 * themselves when no hash is held. All three judge a status only after Checked, and a negative one
 * is thrown.
 */
#include "connector/packers/md5_digest.h"

#include <bcrypt.h>

#include <atomic>
#include <boost/format.hpp>
#include <mutex>
#include <utility>

#include "common/base_exception.h"

namespace {

constexpr char kSourceUnit[] = "send2zq_packer";
// The line every failed CNG step reports.
constexpr int kCngFailureLine = 280;

std::atomic<LONG> g_forcedStatus{0};

struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS status = 0;
  DWORD objectLength = 0;
};

// Opened once and kept until the process ends: the provider is cheap to
// keep and costly to open per digest.
const Provider& Md5Provider() {
  static Provider provider;
  static std::once_flag once;
  // The lambda throws nothing, so a failed opening also counts as done: it is not retried, and
  // each later init reports the same stored status.
  std::call_once(once, [] {
    provider.status = ::BCryptOpenAlgorithmProvider(&provider.handle, BCRYPT_MD5_ALGORITHM, nullptr, 0);
    if (provider.status < 0) {
      provider.handle = nullptr;
      return;
    }
    DWORD got = 0;
    provider.status =
        ::BCryptGetProperty(provider.handle, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&provider.objectLength),
                            sizeof provider.objectLength, &got, 0);
  });
  return provider;
}

[[noreturn]] void ThrowCng(const char* step, LONG status) {
  throw connector_helpers::BaseException(
      (boost::format("%s. Error: %08X") % step % static_cast<uint32_t>(status)).str(), kSourceUnit, kCngFailureLine);
}

// The real CNG call has already run when its status is replaced here, so a forced failure can
// leave a live hash behind, which init's local owner then destroys.
NTSTATUS Checked(NTSTATUS status) {
  const LONG forced = g_forcedStatus.load();
  return forced != 0 ? forced : status;
}

}  // namespace

void CngHashTraits::Close(Type h) noexcept { ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(h)); }

void MD5::FailCngForTests(LONG status) { g_forcedStatus = status; }

void MD5::init() {
  // The old hash goes before m_object is reassigned, because CNG keeps the hash state in that
  // buffer until the hash is destroyed.
  m_hash.reset();
  m_digest.fill(0);
  m_finished = false;
  const Provider& provider = Md5Provider();
  NTSTATUS status = Checked(provider.status);
  if (status < 0) ThrowCng("BCryptOpenAlgorithmProvider", status);
  m_object.assign(provider.objectLength, 0);
  // Held at once: a failing step still gives back what it handed out.
  qvr::Owner<CngHashTraits> hash;
  status = Checked(::BCryptCreateHash(provider.handle, reinterpret_cast<BCRYPT_HASH_HANDLE*>(hash.addressof()),
                                      m_object.empty() ? nullptr : m_object.data(), static_cast<ULONG>(m_object.size()),
                                      nullptr, 0, 0));
  if (status < 0) ThrowCng("BCryptCreateHash", status);
  m_hash = std::move(hash);
}

void MD5::update(const void* bytes, uint32_t length) {
  if (m_finished || length == 0) return;
  if (!m_hash) init();
  const NTSTATUS status = Checked(::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(m_hash.get()),
                                                   static_cast<PUCHAR>(const_cast<void*>(bytes)), length, 0));
  if (status < 0) ThrowCng("BCryptHashData", status);
}

void MD5::final() {
  if (m_finished) return;
  // With no bytes fed there is no hash yet; making one here gives the digest of empty input.
  if (!m_hash) init();
  const NTSTATUS status = Checked(::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(m_hash.get()), m_digest.data(),
                                                     static_cast<ULONG>(m_digest.size()), 0));
  if (status < 0) ThrowCng("BCryptFinishHash", status);
  m_finished = true;
  m_hash.reset();
}
