// Quarantine-format containers: a local file written through the product's
// own storage objects (the restorer cQBRestorer and the container storage
// cPosIO_SP) as a container holding the file and, as stored properties in
// this order, "cNP_QB_ID" (the restorer's 64-bit id of the content),
// "cNP_QB_RESTORER_PID" (0x12), "cNP_QB_INFO" (the file's description
// record in the framework's record serialization) and "cNP_QB_STORE_TIME"
// (the framework's current date-time). The container is configured with the
// connector's container hash key (packers::ContainerHashKey()).
//
// Framework failures are reported by result (and traced at level 400),
// never thrown: kErrNotCreated without the anti-virus service, kErrWriteFailed when
// the restorer, the container or the source IO cannot be made, else the
// first failing step's code. The container's path is reported as soon as
// its name exists, whatever happens later, and the caller deletes that file
// on every outcome. Every object opened on the way is held by an owner, so
// an exception passing through (from getTempFileName or MakeFileQBObject)
// closes it.
//
// Threads: the calling thread; every call makes and closes its own objects.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "sdk/velda/results.h"

// What a container production gives back: the container's full path and
// the id the restorer computed for the stored object.
struct QBFormattedFile {
  cRecString path;
  uint64_t objectId = 0;
};

namespace send2zq_packer {

// Writes `source` as a container into `target`, or into a new temporary file
// when `target` is empty.
velda::result_t prepareQBformattedThreatFilePackage(QBFormattedFile& out, const cRecString& source,
                                                    const cRecString& target);

}  // namespace send2zq_packer

// The container of the executable of the application start record `recordId`
// in a new temporary file: kErrNotCreated without a start log, the log's failed
// lookup as a framework result, else the container's result. Exceptions of
// the service locator and of the start log's helpers pass.
velda::result_t GetAppListItemAsThreatBlob(QBFormattedFile& out, uint64_t recordId);
