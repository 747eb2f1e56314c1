#include "connector/encryption/sid_text.h"

#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include "common/owner.h"
#include "ruk/exception.h"
#include "sdk/velda/results.h"

namespace encryption_info {
namespace {

[[noreturn]] void ThrowConversionFailed() {
  throw ruk::ResultCodeException("fde_utils", 128, "encryption_info::SidBytesToText", ruk::string16_t(L""),
                                 velda::kErrConversionFailed);
}

}  // namespace

std::wstring SidBytesToText(const ruk::vector_t<uint8_t>& sid) {
  if (sid.empty()) return std::wstring();
  // The fixed part of a SID (revision, count, authority) comes before its
  // length can be read at all.
  constexpr size_t kFixedPart = 8;
  if (sid.size() < kFixedPart) ThrowConversionFailed();
  PSID bytes = const_cast<uint8_t*>(sid.data());
  const size_t needed = kFixedPart + 4u * sid.data()[1];
  if (needed > sid.size() || !::IsValidSid(bytes) || ::GetLengthSid(bytes) > sid.size()) ThrowConversionFailed();
  qvr::UniqueLocal<wchar_t*> converted;
  if (!::ConvertSidToStringSidW(bytes, converted.addressof()) || !converted) ThrowConversionFailed();
  return std::wstring(converted.get());
}

}  // namespace encryption_info
