// The simulated product's encryption services, as a test or a host sees
// them through Control::Encryption() (testbed/velda/control.h): what the
// full-disk encryption service provider and the file-level encryption facade
// answer about the computer and its devices.
//
// The services are reached the way the product hands them out: the remote
// service locator answers GetService(id, 0) with the ids of
// sdk/product/encryption_services.h. Operation names for the call log and the
// fault plan (Control::Fail): "fdeservice.N", "flefacade.N", "fdeinfo.N" and "errors.N"
// (slot N; the call's text is the device or error id, if any; "errors.3"
// has the start and count as its arguments). A forced call leaves its
// out-values as the caller preset them; a device or error the product does
// not know answers 0x8000004C. The records' byte strings (keys, passwords,
// additional data) come from the allocator of the list the caller hands over
// to be filled. A page of errors is the ids from `start` on,
// at most `count` of them; a count of 0 means all from `start` on.
//
// State is a plain table; Control::Reset empties it (every status 0, no
// devices). Services a test did not release are reported by
// Control::LeftBehind.
//
// Threading: every member may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdk/velda/results.h"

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

// One error of the file-level encryption errors storage.
struct EncryptionErrorEntry {
  std::wstring id;
  uint64_t time = 0;  // 100-ns intervals since 1582-10-15
  int32_t actionType = 0;
  std::wstring location;
  std::wstring holdBack;
  int32_t errorType = 0;
  std::wstring description;
  std::wstring ruleDescription;
};

// One disk record of the escrow data; bytes are held as narrow strings.
struct EscrowDisk {
  std::wstring deviceId;
  std::string value32;  // up to 16 bytes
  std::string key;
  std::string additionalData;
  uint8_t deviceType = 0;
  std::wstring serialNumber;
  std::wstring deviceName;
  uint64_t keyTime = 0;  // FILETIME
};

// One account of the disk encryption.
struct EscrowAccount {
  std::wstring winAccountName;
  std::wstring userName;
  std::string sid;  // binary
  uint8_t inactive = 0;
  uint8_t forceChangePassword = 0;
  std::string password;
  std::wstring description;
  uint64_t creationTime = 0;        // FILETIME
  uint64_t passwordChangeTime = 0;  // FILETIME
  uint32_t passwordSource = 0;
};

using EscrowGuid = std::array<uint8_t, 16>;

// What the info provider hands out.
struct EscrowData {
  EscrowGuid version{};
  bool disksValid = false;
  std::vector<EscrowDisk> disks;
  bool accountsValid = false;
  std::vector<EscrowAccount> accounts;
};

// What the agent callback's slot answered the product.
struct CallbackAnswer {
  bool called = false;  // a callback answering its interface was registered
  velda::result_t result = 0;
  std::string output;
};

class EncryptionControl {
 public:
  // The status of the computer, in the product's numbering.
  virtual void SetFdeStatus(int32_t status) = 0;
  virtual void SetFleStatus(int32_t status) = 0;
  virtual void SetFdeDevice(const std::wstring& id, const EncryptionDevice& device) = 0;
  virtual void SetFleDevice(const std::wstring& id, const EncryptionDevice& device) = 0;
  // The current accounts the service provider's slot 4 appends.
  virtual void SetFdeAccounts(const std::vector<EscrowAccount>& accounts) = 0;
  virtual void SetEscrow(const EscrowData& escrow) = 0;
  // The answer of the info provider's acknowledgement slots (0 by default).
  virtual void SetAcknowledgeAnswer(velda::result_t result) = 0;
  // The versions handed out, in order; the acknowledgements received, in
  // order, with true for accepted.
  virtual std::vector<EscrowGuid> SentVersions() = 0;
  virtual std::vector<std::pair<EscrowGuid, bool>> Acknowledgements() = 0;
  // The product's encryption agent facade driving the callback registered
  // with it: slot 3 (decrypt by the remote private key), 4 (by the local key)
  // or 5 (encrypt by the remote public key) called with `input` and an output
  // preset to `preset`, on the caller's thread.
  virtual CallbackAnswer DriveAgentCallback(int slot, const std::string& input, const std::string& preset) = 0;
  // Errors in the storage's order; setting an id it holds replaces it there.
  virtual void SetFleError(const EncryptionErrorEntry& error) = 0;

 protected:
  ~EncryptionControl() = default;
};

// The one instance, behind Control::Encryption().
EncryptionControl* TheEncryptionControl();

}  // namespace velda::testbed
