// The framework's packaging objects: `cQBRestorer`, which gives a source IO
// its 64-bit object id and stores it into a container; `cPosIO_SP`, the
// container storage (a storage IO, sdk/velda/io.h, configured with a name,
// modes and a hash key); and `PackageOS`, a zip package written into the IO
// it is created under, whose entries are IO objects it hands out.
//
// The ids, properties and the slots named below are the framework's; slot 0
// of the restorer and of the package is reserved here so the numbering stays
// exact. What a package writes is a zip file; what a container holds is the
// framework's own layout (the simulated framework documents its choice).
//
// Threading: one caller at a time per object.
#pragma once

#include <cstdint>

#include "sdk/velda/io.h"

namespace velda {

constexpr uint32_t kIidPackage = 12;
constexpr uint32_t kIidQBRestorer = 0xE29D;
constexpr uint32_t kIidPosIoSp = 0xE29C;
constexpr uint32_t kPluginQBStorage = 0x12;  // restorer and container storage
constexpr uint32_t kPluginPackage = 0xF623;

// Container storage properties (besides the IO name and modes).
constexpr uint32_t plHASH_ALGORITHM = 0x30402000u;  // 32-bit; 1 is the only algorithm
constexpr uint32_t plHASH_KEY = 0x30402001u;        // 8 bytes
// Package property: the package format; 0xB3B1 is a zip file.
constexpr uint32_t kPropPackageFormat = 0x41500003u;
constexpr uint32_t kPackageFormatZip = 0xB3B1u;

class IQBRestorer : public IObject {
 public:
  virtual result_t RestorerReserved0() = 0;  // 0
  // 1: writes the whole content of the source IO into the container object.
  virtual result_t StoreObject(IObject* source, IObject* container) = 0;
  // 2: the 64-bit id of the source IO's content.
  virtual result_t MakeObjectID(IObject* source, uint64_t* outId) = 0;

 protected:
  ~IQBRestorer() = default;
};

class IPackage : public IObject {
 public:
  virtual result_t PackageReserved0() = 0;  // 0
  // 1: adds an entry named by the string object's whole text; its content is
  // what is written into the entry IO (*outEntry, a child of the package,
  // closed with it). The package is written when it is closed.
  virtual result_t CreateEntry(IObject** outEntry, IString* name, uint32_t accessMode, uint32_t openMode) = 0;

 protected:
  ~IPackage() = default;
};

static_assert(sizeof(IQBRestorer) == sizeof(void*), "an interface is one table pointer");
static_assert(sizeof(IPackage) == sizeof(void*), "an interface is one table pointer");

}  // namespace velda
