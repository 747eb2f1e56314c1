// The simulated product's encryption services, as a test or a host sees
// them through Control::Encryption() (testbed/velda/control.h): what the
// full-disk encryption service provider and the file-level encryption facade
// answer about the computer and its devices.
//
// The services are reached the way the product hands them out: the remote
// service locator answers GetService(id, 0) with the ids of
// sdk/product/encryption_services.h. Operation names for the call log and the
// fault plan (Control::Fail): "fdeservice.N" and "flefacade.N" (slot N; the
// call's text is the device id, if any). A forced call leaves its out-values
// as the caller preset them; a device the product does not know answers
// 0x8000004C.
//
// State is a plain table; Control::Reset empties it (every status 0, no
// devices). Services a test did not release are reported by
// Control::LeftBehind.
//
// Threading: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace velda::testbed {

// One device of the full-disk encryption, or one removable drive of the
// file-level encryption (which reads only status, mode and time).
struct EncryptionDevice {
  int32_t status = 0;
  int32_t mode = 0;
  uint64_t time = 0;      // 100-ns intervals since 1582-10-15
  int32_t available = 0;  // the availability code
  int32_t bootable = 0;   // 0: the hard disk is bootable
};

class EncryptionControl {
 public:
  // The status of the computer, in the product's numbering.
  virtual void SetFdeStatus(int32_t status) = 0;
  virtual void SetFleStatus(int32_t status) = 0;
  virtual void SetFdeDevice(const std::wstring& id, const EncryptionDevice& device) = 0;
  virtual void SetFleDevice(const std::wstring& id, const EncryptionDevice& device) = 0;

 protected:
  ~EncryptionControl() = default;
};

// The one instance, behind Control::Encryption().
EncryptionControl* TheEncryptionControl();

}  // namespace velda::testbed
