// IO objects of the simulated framework (interface 10) and the base every
// IO-like object of it shares: the IO slots (sdk/velda/io.h) recorded as
// "io.N" and able to be failed, over four operations a kind implements.
//
// Kinds: 3 a file on disk, opened when its creation finishes, by its name
// (0x20900041), access mode (0x2040004E: 1 read, 2 write) and open mode
// (0x2040004A: 1 open, 2 create when missing, 4 truncate); the file is shared
// for reading only, so it cannot be deleted while the object is open.
// 0xF61A bytes in memory. 0xB3B4 a view of another IO (property 0x33202001)
// whose bytes are XOR-ed with the key (0x33002002, length 0x30402003), so
// what lands in the other IO is not the plain body. Any other kind is a
// plain object without IO behaviour, as before.
//
// Threading: the framework's state lock guards the tables; an IO's own bytes
// belong to its one caller at a time.
#pragma once

#include <windows.h>

#include <string>

#include "sdk/velda/io.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {

// The framework result for a Win32 error.
result_t ResultFromWin32(DWORD error);

// The IO interface of a live IO-like object (an IO or a container storage), or null.
velda::IIo* IoOf(velda::IObject* object);

// A 32-bit property as set (0 when absent), read without recording a call.
uint32_t StoredDword(const ObjectBase& object, uint32_t propId);
// The name, access mode and open mode of an object on a file; false without a name.
bool FileSettings(const ObjectBase& object, std::wstring* name, uint32_t* access, uint32_t* open);
// The text of a live string object in the narrow code page, for the call log;
// empty for anything else.
std::string PrintableText(velda::IObject* string);

// The factory of a kind of object, for ObjectFactoryRegistrar.
template <class T>
ObjectBase* CreateObjectOf(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId, uint32_t) {
  return new T(parent, interfaceId, kindId);
}

// The IO slots over the four operations of a kind.
template <class Own>
class IoObject : public Object<Own> {
 public:
  using Object<Own>::Object;

  result_t IoSeekRead(uint32_t* outRead, uint64_t position, void* buffer, uint32_t size) override {
    return Guarded([&]() -> result_t {
      const int32_t skew = TakeCountSkew("io.0");
      result_t forced;
      if (Call(0, {Low(position), High(position), size}, &forced)) return forced;
      if (!outRead || (!buffer && size)) return kErrInvalidArgument;
      uint32_t read = 0;
      result_t r = Read(position, buffer, size, &read);
      if (Succeeded(r)) *outRead = Skewed(read, skew);
      return r;
    });
  }
  result_t IoSeekWrite(uint32_t* outWritten, uint64_t position, const void* buffer, uint32_t size) override {
    return Guarded([&]() -> result_t {
      const int32_t skew = TakeCountSkew("io.1");
      result_t forced;
      if (Call(1, {Low(position), High(position), size}, &forced)) return forced;
      if (!buffer && size) return kErrInvalidArgument;
      result_t r = Write(position, buffer, size);
      if (Succeeded(r) && outWritten) *outWritten = Skewed(size, skew);
      return r;
    });
  }
  result_t IoGetSize(uint64_t* outSize, uint32_t reserved) override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (Call(2, {reserved}, &forced)) return forced;
      if (!outSize) return kErrInvalidArgument;
      uint64_t size = 0;
      result_t r = Size(&size);
      if (Succeeded(r)) *outSize = size;
      return r;
    });
  }
  result_t IoSetSize(uint64_t size) override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (Call(3, {Low(size), High(size)}, &forced)) return forced;
      return Resize(size);
    });
  }
  result_t IoFlush() override {
    return Guarded([&]() -> result_t {
      result_t forced;
      if (Call(4, {}, &forced)) return forced;
      return Flush();
    });
  }

 protected:
  virtual result_t Read(uint64_t position, void* buffer, uint32_t size, uint32_t* read) = 0;
  virtual result_t Write(uint64_t position, const void* buffer, uint32_t size) = 0;
  virtual result_t Size(uint64_t* size) = 0;
  virtual result_t Resize(uint64_t size) = 0;
  virtual result_t Flush() { return kOk; }

  bool Call(int slot, std::initializer_list<uint32_t> args, result_t* forced) {
    return EnterCall("io." + std::to_string(slot), this->Self(), args, "", forced);
  }
  static uint32_t Skewed(uint32_t count, int32_t skew) {
    const int64_t reported = static_cast<int64_t>(count) + skew;
    return reported < 0 ? 0 : static_cast<uint32_t>(reported);
  }
  static uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
  static uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
};

// An IO whose bytes are in memory: the scratch IO and the entries of a package.
class MemoryIo : public IoObject<velda::IIo> {
 public:
  using IoObject::IoObject;
  std::string Bytes() const;

 protected:
  result_t Read(uint64_t position, void* buffer, uint32_t size, uint32_t* read) override;
  result_t Write(uint64_t position, const void* buffer, uint32_t size) override;
  result_t Size(uint64_t* size) override;
  result_t Resize(uint64_t size) override;

 private:
  std::string bytes_;
};

// The largest memory IO: what a zip entry without 64-bit sizes can hold.
constexpr uint64_t kMemoryIoLimit = 0xFFFFFFFEull;

}  // namespace velda::testbed
