// ZQMXPWD of the agent SDK stand-in: local data protection on Windows' data
// protection API, scoped to the local machine. The SDK adds no key of its own.
#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>

#include <cstring>

#include "common/owner.h"
#include "sdk/agent/zqmxpwd.h"
#include "testbed/agent_sdk/sdk_state.h"

namespace qvr::testbed::agent_sdk {
namespace {

enum class Direction { Protect, Unprotect };

int Transform(Direction direction, const void* data, unsigned long size, void** out, unsigned long* outSize) {
  long code = 0;
  if (FailureDue(direction == Direction::Protect ? Operation::ProtectData : Operation::UnprotectData, &code))
    return code ? static_cast<int>(code) : ERROR_GEN_FAILURE;
  if (!out || !outSize || (!data && size)) return ERROR_INVALID_PARAMETER;

  BYTE empty = 0;
  DATA_BLOB input{size, size ? static_cast<BYTE*>(const_cast<void*>(data)) : &empty};
  DATA_BLOB output{0, nullptr};
  // Given back when the copy is made, on every path.
  qvr::UniqueLocal<BYTE*> system;
  const DWORD flags = CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE;
  BOOL ok = direction == Direction::Protect
                ? ::CryptProtectData(&input, L"", nullptr, nullptr, nullptr, flags, &output)
                : ::CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output);
  if (!ok) {
    DWORD error = ::GetLastError();
    return error ? static_cast<int>(error) : ERROR_GEN_FAILURE;
  }
  system.reset(output.pbData);
  void* block = SdkAlloc(output.cbData ? output.cbData : 1);
  if (block && output.cbData) std::memcpy(block, output.pbData, output.cbData);
  // An unprotected block is plain secret data: wipe the system's copy.
  if (system) ::SecureZeroMemory(system.get(), output.cbData);
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  *out = block;
  *outSize = output.cbData;
  return 0;
}

}  // namespace
}  // namespace qvr::testbed::agent_sdk

using namespace qvr::testbed::agent_sdk;

namespace ZQMXPWD {

int ProtectDataLocally(const void* data, unsigned long size, void** out, unsigned long* outSize) {
  return Transform(Direction::Protect, data, size, out, outSize);
}

int UnprotectData(const void* data, unsigned long size, void** out, unsigned long* outSize) {
  return Transform(Direction::Unprotect, data, size, out, outSize);
}

// A caller that held clear text in a block is expected to have wiped it
// itself: the secret watch counts a block freed still holding the marker.
void Free(void* block) { SdkFreeWiped(block, true); }

}  // namespace ZQMXPWD
