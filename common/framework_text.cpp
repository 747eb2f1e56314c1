#include "common/framework_text.h"

#include <cwchar>

#include "common/framework_objects.h"
#include "common/records/framework_binding.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"

namespace {

constexpr int64_t kUnixEpochDateTime = 6213559680000000000LL;
constexpr int64_t kDateTimeUnitsPerSecond = 100000000LL;

// Sends the expansion message for the string's text; the string receives the
// expanded text when the bound object ends. An expansion whose text could not
// be had back is a failure: the string then still holds the unexpanded text.
velda::result_t Expand(cRecString& text) {
  if (!g_root) return velda::kErrNotInitialized;
  AutoStringObject object(&text, false);
  velda::result_t result = object.Create();
  if (velda::Failed(result)) return result;
  result = velda::System(g_root)->Message(kMsgClassExpandEnvironment, kMsgExpandEnvironmentString, object.get(),
                                          nullptr, nullptr);
  const velda::result_t copied = object.Close();
  return velda::Failed(copied) ? copied : result;
}

}  // namespace

velda::result_t ExpandEnvironmentStringTo(const char* text, cRecString& out) {
  out.assign(text, velda::kCodePageNarrow, 0);
  velda::result_t result = Expand(out);
  if (result != 1 && !out.empty()) out.clear();
  return result;
}

cRecString ExpandEnvironmentString(const char* text) {
  cRecString out(text);
  Expand(out);
  return out;
}

long ExpandEnvironmentNumber(const wchar_t* text) {
  cRecString out(text);
  Expand(out);
  return _wtol(out.c_str());
}

velda::DateTimeNowFn GetVeldaNowFunction() {
  return velda::ResolveAs<velda::DateTimeNowFn>(g_vdDateTimeNow);
}

int32_t VeldaDateTimeToUnixTime(uint64_t dateTime) {
  if (dateTime == 0) return 0;
  int64_t seconds = (static_cast<int64_t>(dateTime) - kUnixEpochDateTime) / kDateTimeUnitsPerSecond;
  if (seconds < 0 || seconds > 0x7FFFFFFF) return 0x7FFFFFFF;
  return static_cast<int32_t>(seconds);
}
