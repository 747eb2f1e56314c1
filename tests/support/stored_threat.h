// A quarantined object and the threat that names it, as the simulated product
// keeps them: what a test needs before it reads a quarantine item or its
// file. StoreQuarantinedThreat only stores; StoredThreat also removes the
// object's file and the quarantine folder when it ends, also when an
// assertion ends the test early.
//
// Typical use:
//   const qvr::test::StoredThreat stored(control_, {0xA1, 0x0123456789ABCDEFull, std::string(100, 'q')});
//   ASSERT_FALSE(stored.path().empty());
//
// Threading: on the test's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "testbed/velda/control.h"
#include "testbed/velda/product/quarantine_control.h"
#include "testbed/velda/product/threat_manager_control.h"

namespace qvr::test {

struct QuarantinedThreat {
  QuarantinedThreat(uint64_t threat, uint64_t object, std::string content, std::wstring objectName = L"",
                    std::wstring user = L"", std::string detection = "")
      : threatId(threat),
        qbObjectId(object),
        bytes(std::move(content)),
        fullName(std::move(objectName)),
        userName(std::move(user)),
        detectName(std::move(detection)) {}

  uint64_t threatId;       // in the product's collection 2, status 3
  uint64_t qbObjectId;     // the quarantined object the threat names
  std::string bytes;       // the object's content
  std::wstring fullName;   // the object's and the threat's
  std::wstring userName;   // the object's and the threat's
  std::string detectName;  // the threat's
};

// The object's file's path, or empty when it could not be written (the
// threat is added either way).
inline std::wstring StoreQuarantinedThreat(velda::testbed::Control* control, const QuarantinedThreat& stored) {
  velda::testbed::QuarantinedObject object;
  object.qbObjectId = stored.qbObjectId;
  object.fullName = stored.fullName;
  object.userName = stored.userName;
  object.bytes = stored.bytes;
  const std::wstring path = control->Quarantine()->StoreObject(object);
  velda::testbed::ThreatEntry threat;
  threat.threatId = stored.threatId;
  threat.status = 3;
  threat.qbObjectId = stored.qbObjectId;
  threat.detectName = stored.detectName;
  threat.objectName = stored.fullName;
  threat.userName = stored.userName;
  control->Threats()->AddThreat(2, threat);
  return path;
}

class StoredThreat {
 public:
  StoredThreat(velda::testbed::Control* control, const QuarantinedThreat& stored)
      : m_control(control), m_path(StoreQuarantinedThreat(control, stored)) {}
  ~StoredThreat() {
    if (!m_path.empty()) ::DeleteFileW(m_path.c_str());
    ::RemoveDirectoryW(m_control->Quarantine()->Folder().c_str());
  }
  StoredThreat(const StoredThreat&) = delete;
  StoredThreat& operator=(const StoredThreat&) = delete;

  const std::wstring& path() const { return m_path; }

 private:
  velda::testbed::Control* m_control;
  std::wstring m_path;
};

}  // namespace qvr::test
