// Escrow data of one encrypted disk, as the simulated product's encryption
// keeps it for the agent to collect and acknowledge: a version of its own
// (bytes 0x20 to 0x2F), the disk "PhysicalDrive0" with a 32-byte key and
// its additional data.
//
// Typical use:
//   control_->Encryption()->SetEscrow(qvr::test::OneDiskEscrow());
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "testbed/velda/product/encryption_control.h"

namespace qvr::test {

inline velda::testbed::EscrowData OneDiskEscrow() {
  velda::testbed::EscrowData escrow;
  for (size_t i = 0; i < escrow.version.size(); ++i) escrow.version[i] = static_cast<uint8_t>(0x20 + i);
  escrow.disksValid = true;
  velda::testbed::EscrowDisk disk;
  disk.deviceId = L"PhysicalDrive0";
  disk.key = std::string(32, '\x5c');
  disk.additionalData = "recovery";
  disk.deviceName = L"PhysicalDrive0";
  escrow.disks.push_back(disk);
  return escrow;
}

}  // namespace qvr::test
