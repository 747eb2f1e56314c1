// A count of calls in flight on something that is about to be closed: each
// call enters before it touches the thing and leaves when it is done; the
// closer shuts the door and waits until the last call has left, then closes
// what they used. A call that finds the door shut does not wait: it fails.
//
// The product link keeps two: the agent's member calls (each holds the link
// for its whole length, so a stop never nulls the link under one) and the
// framework's deliveries into the message receiver (so shutdown never closes
// the receiver under one).
//
// Threading: any thread. Only the counter is changed under the small lock;
// the closer waits on an event through the project's clock with no lock
// held, so a call in flight may take any lock it needs to finish. The closer
// must not itself be inside a call it waits for.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

#include "common/lock.h"
#include "common/owner.h"

namespace link_services {

class InFlightCalls {
 public:
  InFlightCalls();
  InFlightCalls(const InFlightCalls&) = delete;
  InFlightCalls& operator=(const InFlightCalls&) = delete;

  // One call entered, left when it goes out of scope; false when the door
  // was shut.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(InFlightCalls* calls) : m_calls(calls) {}
    Hold(Hold&& other) noexcept : m_calls(std::exchange(other.m_calls, nullptr)) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        Reset();
        m_calls = std::exchange(other.m_calls, nullptr);
      }
      return *this;
    }
    ~Hold() { Reset(); }
    explicit operator bool() const { return m_calls != nullptr; }

   private:
    void Reset() {
      if (m_calls != nullptr) std::exchange(m_calls, nullptr)->Leave();
    }
    InFlightCalls* m_calls = nullptr;
  };

  [[nodiscard]] Hold Enter();
  // How often the door was opened, and a call that enters only while the
  // door is open since that opening (what it was given then is still good).
  uint32_t Openings();
  [[nodiscard]] Hold EnterOpening(uint32_t openings);
  // Shuts the door; calls in flight go on.
  void Close();
  // Shuts the door and waits until every call has left.
  void CloseAndDrain();
  // Opens the door again.
  void Open();
  bool Closed();
  size_t InFlight();
  // Signalled from CloseAndDrain until Open: a call in flight that waits
  // for something long may end its wait on it.
  HANDLE ClosingEvent() const { return m_closing.get(); }

 private:
  Hold EnterLocked();  // under m_lock
  void Leave();

  qvr::Lock m_lock;
  size_t m_count = 0;           // under m_lock
  bool m_closed = false;        // under m_lock
  uint32_t m_openings = 0;      // under m_lock
  qvr::UniqueHandle m_idle;     // manual reset: once shut, signalled when m_count is 0
  qvr::UniqueHandle m_closing;  // manual reset
};

}  // namespace link_services
