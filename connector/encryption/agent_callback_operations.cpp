/*
 * Carries out the product's key requests through the agent's key service, so that plain bytes
 * cross to the product in masked form. Decryption wraps the encrypted bytes in an SDK value, calls
 * the key service, copies the plain output into a SecretBytes buffer and masks it for the caller;
 * encryption unmasks first and returns the service's output as it is. Both decrypt slots share
 * Decrypt and differ in the table they pass. SlotBarrier turns exceptions into result codes, and
 * the caller's output buffer is replaced as the last step, so a failure leaves it as it was.
 */
#include "connector/encryption/agent_callback_operations.h"

#include "common/agent_errors.h"
#include "connector/encryption/blob_masking.h"
#include "connector/encryption/callback_trace.h"
#include "connector/encryption/key_service_calls.h"
#include "connector/encryption/secret_bytes.h"
#include "ruk/handle_exception.h"
#include "sdk/agent/zqerr.h"

namespace connector::encryption_common {
namespace {

constexpr char kDecryptRemoteLine[] =
    "CON\t[connector::encryption_common::AgentCallback::DecryptByRemotePrivateKey] %S";
constexpr char kDecryptLocalLine[] = "CON\t[connector::encryption_common::AgentCallback::DecryptByLocalPrivateKey] %S";
constexpr char kEncryptLine[] = "CON\t[connector::encryption_common::AgentCallback::EncryptByRemotePublicKey] %S";

// One reference to an agent SDK binary value; a value that may carry plain
// bytes is wiped in place before the reference goes.
class HeldBinary {
 public:
  // Pass true for a value that will hold plain bytes, whichever direction it travels: the output
  // when decrypting, the input when encrypting.
  explicit HeldBinary(bool secret) noexcept : m_secret(secret) {}
  ~HeldBinary() { reset(); }
  HeldBinary(const HeldBinary&) = delete;
  HeldBinary& operator=(const HeldBinary&) = delete;

  ZQPAR::BinaryValue* get() const noexcept { return m_value; }
  // For an empty holder: the callee writes straight into the pointer, so a reference already held
  // would be lost without being wiped or released.
  ZQPAR::BinaryValue** out() noexcept { return &m_value; }
  unsigned long size() const { return m_value != nullptr ? m_value->GetSize() : 0; }
  const std::uint8_t* data() const {
    return m_value != nullptr ? static_cast<const std::uint8_t*>(m_value->GetData()) : nullptr;
  }
  void reset() noexcept {
    if (m_value == nullptr) return;
    try {
      // The wipe has to come before Release, which may free the memory.
      if (m_secret) WipeBytes(m_value->GetData(), m_value->GetSize());
      m_value->Release();
    } catch (...) {
      // The value is the agent SDK's; its calls throw nothing in practice.
    }
    m_value = nullptr;
  }

 private:
  bool m_secret;
  ZQPAR::BinaryValue* m_value = nullptr;
};

void MakeBinary(const std::uint8_t* data, std::size_t size, HeldBinary& value) {
  // An empty buffer is passed as null, because the data pointer of an empty container need not be
  // null or usable.
  ZQPAR::CreateValue(size != 0 ? data : nullptr, static_cast<unsigned long>(size), value.out());
}

// The slot's barrier: the result of the work, kErrOutOfMemory for memory
// exhaustion (also when the agent SDK reports it), ruk::eUnknownException for anything
// else. The holders inside the work have wiped and released by then.
template <class Work>
ruk::result_t SlotBarrier(ruk::IServiceLocator* locator, const char* prefix, Work&& work) noexcept {
  return ruk::detail::ResultBarrier(locator, prefix, [&]() -> ruk::result_t {
    try {
      return work();
    } catch (ZQERR::Error* caught) {
      AgentErrorOwner error(caught);
      // A null error pointer is treated like ZQSTDERR_NO_MEMORY and gives eOutOfMemory; an error
      // with another id gives eUnknownException. Exceptions of other types pass on to
      // ResultBarrier.
      return error && error->GetId() != ZQSTDERR_NO_MEMORY ? ruk::eUnknownException : ruk::eOutOfMemory;
    }
  });
}

// "null=%s, size=%d" of a value the key service gave back unusable.
void TraceInvalidOutput(const char* line, const wchar_t* format, const HeldBinary& output) {
  const bool null = output.get() == nullptr;
  TraceCallbackMessage(300, line, format, null ? L"yes" : L"no", static_cast<int>(output.size()));
}

}  // namespace

// All that differs between the two decrypt slots: the trace line, the key service call and two
// formats. `invalid` must take a string and an int, `decrypted` one int, to match the arguments
// Decrypt passes.
struct AgentCallbackOperations::DecryptTexts {
  const char* line;
  ruk::result_t (*call)(ZQPAR::BinaryValue*, ZQPAR::BinaryValue**, KeyServiceBinder&);
  const wchar_t* invalid;
  const wchar_t* decrypted;
};

ruk::result_t AgentCallbackOperations::DecryptByRemotePrivateKey(const Bytes& encrypted, Bytes& masked) noexcept {
  static const DecryptTexts texts = {kDecryptRemoteLine, &SEH_ZQKS_DecryptByKeyService,
                                     L"ZQKS_DecryptByKeyService returned invalid decrypted data: null=%s, size=%d",
                                     L"ZQKS_DecryptByKeyService returned decrypted data with size %d"};
  return SlotBarrier(m_locator,
                     "AgentCallback::DecryptByRemotePrivateKey: ", [&] { return Decrypt(texts, encrypted, masked); });
}

ruk::result_t AgentCallbackOperations::DecryptByLocalPrivateKey(const Bytes& encrypted, Bytes& masked) noexcept {
  static const DecryptTexts texts = {kDecryptLocalLine, &SEH_ZQKS_DecryptByLocalKey,
                                     L"ZQKS_DecryptByLocalKey returned invalid decrypted data: null=%s, size=%d",
                                     L"ZQKS_DecryptByLocalKey returned decrypted data with size %d"};
  return SlotBarrier(m_locator,
                     "AgentCallback::DecryptByLocalPrivateKey: ", [&] { return Decrypt(texts, encrypted, masked); });
}

ruk::result_t AgentCallbackOperations::Decrypt(const DecryptTexts& texts, const Bytes& encrypted, Bytes& masked) {
  TraceCallbackMessage(400, texts.line, L"enter");
  if (encrypted.empty()) return ruk::eInvalidArgument;
  HeldBinary input(false);
  MakeBinary(encrypted.data(), encrypted.size(), input);
  HeldBinary output(true);
  const ruk::result_t result = texts.call(input.get(), output.out(), m_binder);
  // The early returns need no cleanup of their own: the holders' destructors release the values
  // and wipe whatever the output received.
  if (result < 0) return result;
  // size() is 0 for a null value as well, so this one test covers both cases and the trace tells
  // them apart.
  if (output.size() == 0) {
    TraceInvalidOutput(texts.line, texts.invalid, output);
    return ruk::eUnexpected;
  }
  TraceCallbackMessage(400, texts.line, texts.decrypted, static_cast<int>(output.size()));

  SecretBytes plain(m_allocator);
  // Room for the whole output is made first, so the append fits without growing the buffer.
  plain.Reserve(output.size());
  plain.Append(output.data(), output.size());
  // Eight uses of the macro give 64 initialisers. A smaller kMaskKeySize would not compile, and a
  // larger one would leave the rest of the key zero, so the two must change together.
  const std::uint8_t key[kMaskKeySize] = {
#define QVR_K8 \
  kMaskKeyByte, kMaskKeyByte, kMaskKeyByte, kMaskKeyByte, kMaskKeyByte, kMaskKeyByte, kMaskKeyByte, kMaskKeyByte
      QVR_K8, QVR_K8, QVR_K8, QVR_K8, QVR_K8,
      QVR_K8, QVR_K8, QVR_K8
#undef QVR_K8
  };
  // The masked result is built aside and swapped in, so the caller's buffer
  // is untouched when building it runs out of memory; what the buffer held
  // before is wiped, its whole capacity: an earlier, longer masked form may
  // lie beyond the used part.
  Bytes built(masked.get_allocator());
  // Room for the plain bytes, the key and two more bytes: with a 64-byte key, 32 plain bytes need
  // 98. Reserving it up front keeps MaskBlob from reallocating as long as its result fits.
  built.reserve(static_cast<Bytes::size_type>(plain.size() + 2 + kMaskKeySize));
  MaskBlob(plain.data(), plain.size(), key, kMaskKeySize, built);
  // Comes after the last step that can run out of memory. The swap then leaves the wiped old
  // storage in `built`, which frees it on return.
  WipeBytes(masked.data(), masked.capacity());
  masked.swap(built);
  return ruk::sOk;
}

ruk::result_t AgentCallbackOperations::EncryptByRemotePublicKey(const Bytes& masked, Bytes& encrypted) noexcept {
  return SlotBarrier(m_locator, "AgentCallback::EncryptByRemotePublicKey: ", [&]() -> ruk::result_t {
    TraceCallbackMessage(400, kEncryptLine, L"enter");
    if (masked.empty()) return ruk::eInvalidArgument;
    SecretBytes plain(m_allocator);
    // The plain bytes exist in two places from here on, this buffer and the SDK input value, and
    // each is wiped by its own holder.
    UnmaskBlob(masked.data(), masked.size(), plain);
    HeldBinary input(true);
    MakeBinary(plain.data(), plain.size(), input);
    HeldBinary output(false);
    const ruk::result_t result = SEH_ZQKS_EncryptByKeyService(input.get(), output.out(), m_binder);
    if (result < 0) return result;
    if (output.size() == 0) {
      TraceInvalidOutput(kEncryptLine, L"ZQKS_EncryptByKeyService returned invalid decrypted data: null=%s, size=%d",
                         output);
      return ruk::eUnexpected;
    }
    TraceCallbackMessage(400, kEncryptLine, L"ZQKS_EncryptByKeyService returned decrypted data with size %d",
                         static_cast<int>(output.size()));
    // Built aside like the masked result of Decrypt, so running out of memory leaves the caller's
    // buffer unchanged. It uses that buffer's allocator, which lets the swap exchange storage. The
    // old content is encrypted data and is dropped without a wipe.
    Bytes copy(encrypted.get_allocator());
    copy.reserve(static_cast<Bytes::size_type>(output.size()));
    copy.append(output.data(), output.data() + output.size());
    encrypted.swap(copy);
    return ruk::sOk;
  });
}

}  // namespace connector::encryption_common
