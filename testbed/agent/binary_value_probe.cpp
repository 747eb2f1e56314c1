/*
 * Implements a reference-counted binary value that examines its own buffer when its last reference
 * goes. Create copies the bytes in, holders can overwrite them through the pointer from GetData,
 * and the final Release records in the shared result whether they are all zero before the object
 * deletes itself.
 */
#include "testbed/agent/binary_value_probe.h"

#include <windows.h>

#include <algorithm>

namespace qvr::testbed::agent {

BinaryValueProbe* BinaryValueProbe::Create(const void* data, unsigned long size,
                                           std::shared_ptr<BinaryProbeResult> result) {
  auto* probe = new BinaryValueProbe(std::move(result));
  probe->SetValue(data, size);
  return probe;
}

long BinaryValueProbe::AddRef() { return ::InterlockedIncrement(&m_refCount); }

long BinaryValueProbe::Release() {
  long count = ::InterlockedDecrement(&m_refCount);
  if (count == 0) {
    if (m_result) {
      m_result->released = true;
      // The scan has to come before the delete, which frees the vector. For an empty vector all_of
      // is true, so a value of size 0 counts as all zero.
      m_result->allZeroAtRelease =
          std::all_of(m_bytes.begin(), m_bytes.end(), [](unsigned char b) { return b == 0; });
    }
    delete this;
  }
  // Returns the local copy, because the members no longer exist once the count has reached 0.
  return count;
}

long BinaryValueProbe::GetType() { return ZQPAR::BINARY_T; }

void BinaryValueProbe::Clone(ZQPAR::Value** ppValue) {
  if (ppValue == nullptr) ZQERR_throwError("ZQSTD", ZQSTDERR_INVALID_ARGUMENT, __FILE__, __LINE__, nullptr, "ppValue");
  ZQPAR::BinaryValue* copy = nullptr;
  ZQPAR::CreateValue(m_bytes.empty() ? nullptr : m_bytes.data(), static_cast<unsigned long>(m_bytes.size()), &copy);
  *ppValue = copy;
}

void BinaryValueProbe::Reserved4() { ZQERR_throwError("ZQSTD", ZQSTDERR_NOT_IMPLEMENTED, __FILE__, __LINE__, nullptr); }

void BinaryValueProbe::SetValue(const void* data, unsigned long size) {
  // Null with size 0 is accepted and leaves the value empty; GetData then returns null.
  if (data == nullptr && size != 0)
    ZQERR_throwError("ZQSTD", ZQSTDERR_INVALID_ARGUMENT, __FILE__, __LINE__, nullptr, "pData");
  const auto* bytes = static_cast<const unsigned char*>(data);
  m_bytes.assign(bytes, bytes + size);
}

void BinaryValueProbe::Reserved6() { ZQERR_throwError("ZQSTD", ZQSTDERR_NOT_IMPLEMENTED, __FILE__, __LINE__, nullptr); }

void* BinaryValueProbe::GetData() { return m_bytes.empty() ? nullptr : m_bytes.data(); }

unsigned long BinaryValueProbe::GetSize() { return static_cast<unsigned long>(m_bytes.size()); }

}  // namespace qvr::testbed::agent
