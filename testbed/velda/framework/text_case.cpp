// The framework's case functions on UTF-16 text in place, (text, bytes,
// code page 1200), of plug-in 38: lower-casing (0xba2d0c6f) and the rewrite
// that keeps the length (0xdae8a8d0), which this stand-in makes an
// upper-casing. Other code pages answer 0x80000042. Recorded as
// "func.38.ba2d0c6f" and "func.38.dae8a8d0" and can be forced.
#include <windows.h>

#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/functions.h"

namespace velda::testbed {
namespace {

result_t ToLower(void* text, uint32_t bytes, int32_t codePage) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginText, kFnToLower), text, {bytes, static_cast<uint32_t>(codePage)}, "", &forced))
    return forced;
  if (!text && bytes) return kErrInvalidArgument;
  if (codePage != kCodePageUtf16) return kErrNotSupported;
  if (bytes) ::CharLowerBuffW(static_cast<wchar_t*>(text), bytes / sizeof(wchar_t));
  return kOk;
}

result_t RewriteText(void* text, uint32_t bytes, int32_t codePage) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginText, kFnRewriteText), text, {bytes, static_cast<uint32_t>(codePage)}, "", &forced))
    return forced;
  if (!text && bytes) return kErrInvalidArgument;
  if (codePage != kCodePageUtf16) return kErrNotSupported;
  if (bytes) ::CharUpperBuffW(static_cast<wchar_t*>(text), bytes / sizeof(wchar_t));
  return kOk;
}

FunctionRegistrar g_toLower(kPluginText, kFnToLower, &ToLower);
FunctionRegistrar g_rewriteText(kPluginText, kFnRewriteText, &RewriteText);

}  // namespace
}  // namespace velda::testbed
