// A ZQPAR::BinaryValue of the agent's own that tells, once its last reference
// is released, whether its bytes were all zero then: the product's encryption
// path must wipe secret bytes in place before it lets them go.
//
// The probe's result outlives the probe (the test keeps a shared pointer to
// it). Clone gives an ordinary SDK binary value with a copy of the bytes.
//
// Threads: reference counting is interlocked; use the bytes from one thread.
#pragma once

#include <memory>
#include <vector>

#include "sdk/agent/zqpar.h"

namespace qvr::testbed::agent {

struct BinaryProbeResult {
  bool released = false;
  bool allZeroAtRelease = false;
};

class BinaryValueProbe final : public ZQPAR::BinaryValue {
 public:
  // A probe holding a copy of the bytes, with one reference for the caller.
  static BinaryValueProbe* Create(const void* data, unsigned long size, std::shared_ptr<BinaryProbeResult> result);

  long AddRef() override;
  long Release() override;
  long GetType() override;
  void Clone(ZQPAR::Value** ppValue) override;
  void Reserved4() override;
  void SetValue(const void* data, unsigned long size) override;
  void Reserved6() override;
  void* GetData() override;
  unsigned long GetSize() override;

 private:
  explicit BinaryValueProbe(std::shared_ptr<BinaryProbeResult> result) : m_result(std::move(result)) {}
  ~BinaryValueProbe() = default;

  long volatile m_refCount = 1;
  std::vector<unsigned char> m_bytes;
  std::shared_ptr<BinaryProbeResult> m_result;
};

}  // namespace qvr::testbed::agent
