// The ruk object model: ruk::IObject, which every framework interface starts
// with, and the core interfaces with their 32-bit interface ids. An interface
// names its id as the static member IID; id 0 is ruk::IObject itself.
//
// Interfaces have no virtual destructor: the slots below are the whole
// contract, in slot order, and objects destroy themselves in Release.
// Threading: reference counting is safe from any thread; each interface's
// own operations state their contract where it is implemented.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruk/result.h"

namespace ruk {

using iid_t = std::uint32_t;

struct IObject {
  static constexpr iid_t IID = 0;
  virtual long AddRef() = 0;                                  // slot 0: the new count
  virtual long Release() = 0;                                 // slot 1: the new count; 0 destroys
  virtual result_t QueryInterface(iid_t iid, void** out) = 0;  // slot 2

 protected:
  ~IObject() = default;
};

struct IServiceLocator : IObject {
  static constexpr iid_t IID = 0x84B5BC07u;
  // slot 3: on success *out holds one reference for the caller.
  virtual result_t GetService(iid_t iid, std::uint32_t sid, void** out) = 0;

 protected:
  ~IServiceLocator() = default;
};

struct IServiceRegistry : IObject {
  static constexpr iid_t IID = 0x8E3F07A2u;
  // slot 3: one entry per interface id of the list, each holding a reference.
  virtual result_t Register(std::uint32_t sid, const iid_t* iids, std::uint32_t iidCount,
                            IObject* object) = 0;
  virtual result_t Unregister(std::uint32_t sid) = 0;  // slot 4

 protected:
  ~IServiceRegistry() = default;
};

struct IServiceLocatorRegistry : IObject {
  static constexpr iid_t IID = 0xD7AFC705u;
  virtual result_t Register(IServiceLocator* locator) = 0;    // slot 3
  virtual result_t Unregister(IServiceLocator* locator) = 0;  // slot 4

 protected:
  ~IServiceLocatorRegistry() = default;
};

struct IAllocator : IObject {
  static constexpr iid_t IID = 0x9CCA5603u;
  virtual void* Alloc(std::size_t size) = 0;                  // slot 3: null on failure
  virtual void* Realloc(void* block, std::size_t size) = 0;  // slot 4: null on failure
  virtual void Free(void* block) = 0;                         // slot 5

 protected:
  ~IAllocator() = default;
};

struct ITracer : IObject {
  static constexpr iid_t IID = 0x6EF3329Bu;
  // slot 3: lends a buffer of at least size bytes for one line at the level;
  // called again with the level 1000 and *buffer holding the current buffer
  // to enlarge it.
  virtual result_t GetBuffer(std::uint32_t level, char** buffer, std::uint32_t size) = 0;
  // slot 4: hands the buffer back with the bytes written into it.
  virtual result_t Write(char* buffer, std::uint32_t length) = 0;

 protected:
  ~ITracer() = default;
};

struct IRunnable : IObject {
  static constexpr iid_t IID = 0xE8305A5Du;
  virtual result_t Run() = 0;  // slot 3

 protected:
  ~IRunnable() = default;
};

}  // namespace ruk
