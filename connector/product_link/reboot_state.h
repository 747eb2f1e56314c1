// The product's reboot request as its state messages build it: the reasons
// gathered and the time of the first request (sec -1 while none is
// pending). Written on the delivery thread, read on agent threads.
//
// Threading: any thread; its own lock is held only inside its members.
#pragma once

#include <cstdint>

#include "common/lock.h"
#include "sdk/agent/zqconn.h"

namespace product_link {

class RebootState {
 public:
  ZQCONN::TimePair RequestTime() {
    qvr::LockGuard hold(m_lock);
    return m_requestTime;
  }
  uint32_t Reasons() {
    qvr::LockGuard hold(m_lock);
    return m_reasons;
  }
  // Both of one reading.
  void Read(ZQCONN::TimePair& time, uint32_t& reasons) {
    qvr::LockGuard hold(m_lock);
    time = m_requestTime;
    reasons = m_reasons;
  }
  // Adds reasons; when this makes a request due (none pending, some reason
  // given), its time is `timeOf()` (which may throw, leaving the time
  // unset), stored and returned in `requested`, and the answer is true.
  template <class TimeOf>
  bool Add(uint32_t reasons, TimeOf&& timeOf, ZQCONN::TimePair& requested) {
    qvr::LockGuard hold(m_lock);
    m_reasons |= reasons;
    if (m_requestTime.sec != -1 || m_reasons == 0) return false;
    m_requestTime = timeOf();
    requested = m_requestTime;
    return true;
  }

 private:
  qvr::Lock m_lock;
  ZQCONN::TimePair m_requestTime{-1, 0};  // under m_lock
  uint32_t m_reasons = 0;                 // under m_lock
};

}  // namespace product_link
