// The simulated product's quarantine storage, as a test or a host sees it
// through Control::Quarantine() (testbed/velda/control.h): the objects it
// holds, each a container file "<16 upper-case hex digits>.zqq" in the
// folder "%quarantine%" expands to (the container layout in
// framework/packaging_control.h), with the stored properties
// "cNP_QB_FULLNAME" (the original full name, NUL-terminated UTF-16) and
// "cNP_QB_INFO" (its cQBObject description in the framework's serialized
// form: name, size, user, times).
//
// The quarantine service (sdk/product/quarantine_service.h) opens them: slot
// 3 hands out a read-only container storage over the file and fills the
// description. Operation name for the call log and the fault plan: "qb.3"
// (args: the id's low and high words); an id the storage does not hold
// answers 0x8000004C.
//
// When "%quarantine%" is not set, the first object stored sets it to the
// folder "quarantine" of the temporary folder. Control::Reset deletes the
// files stored through this control and forgets them.
//
// Threading: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace velda::testbed {

struct QuarantinedObject {
  uint64_t qbObjectId = 0;
  std::wstring fullName;
  std::wstring userName;
  std::string bytes;
  int32_t storeTime = 0;  // seconds since 1970
  int32_t sentTime = 0;   // seconds since 1970
};

class QuarantineControl {
 public:
  // Writes the object's container file; its path, or empty when it could
  // not be written.
  virtual std::wstring StoreObject(const QuarantinedObject& object) = 0;
  // The folder the files are in (the expansion of "%quarantine%").
  virtual std::wstring Folder() = 0;

 protected:
  ~QuarantineControl() = default;
};

QuarantineControl* TheQuarantineControl();

}  // namespace velda::testbed
