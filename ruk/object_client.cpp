/*
 * Throws SystemException for failed client calls, with a fixed file and line as the throw site and
 * the caller's result as the code.
 */
#include "ruk/object_client.h"

namespace ruk {
namespace detail {
namespace {

const char kObjectClientFile[] = "o:\\include\\ruk\\rtl\\error_handling\\../objclient";

}  // namespace

void ThrowCreateInstanceFailed(result_t result) {
  throw SystemException(kObjectClientFile, 64, nullptr, string16_t(L"Can't create instance"), result);
}

void ThrowGetInterfaceFailed(result_t result) {
  throw SystemException(kObjectClientFile, 87, nullptr, string16_t(L"Can't get interface"), result);
}

}  // namespace detail
}  // namespace ruk
