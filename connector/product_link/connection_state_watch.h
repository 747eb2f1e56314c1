// The connection-state watch of the agent's AVState key: a change
// notification armed on the key, waited on (at most 100 ms) in each pass of
// the connector task. Armed once and kept across passes and start-ups; a
// stop never waits for it, since its wait also ends on the link's wake
// event.
//
// Threading: the connector task only (and the link's destructor, once the
// task has ended).
#pragma once

#include <windows.h>

#include <string>

#include "common/owner.h"

namespace product_link {

class ConnectionStateWatch {
 public:
  explicit ConnectionStateWatch(std::wstring keyPath) : m_keyPath(std::move(keyPath)) {}

  // One pass: arms the watch when it is not (the key opened under the
  // machine root when it exists), or waits for a change, or for `wake`;
  // true when the key changed (the watch is then disarmed until the next
  // pass arms it again).
  bool Service(HANDLE wake);
  // The watched key while open (for reading what changed), or null.
  HKEY Key() const { return m_key.get(); }
  void Close();

 private:
  std::wstring m_keyPath;
  qvr::UniqueHandle m_event;
  qvr::UniqueKey m_key;
  bool m_armed = false;
};

}  // namespace product_link
