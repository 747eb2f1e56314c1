// One owner for every Win32 resource the connector and the testbed hold:
// handles, registry keys, modules, find handles, registered waits and
// threads that must be joined. The traits name the held type, its invalid
// value and how it is given back; the owner closes it exactly once, when it
// is reset, reassigned or destroyed, and never lets the close disturb the
// caller's GetLastError().
//
// Threading: an owner belongs to one thread at a time, like the value it
// holds. The registered-wait owner with the waiting policy blocks in reset
// until a running callback has returned, so it must never be reset from
// inside that callback (take the handle with release() there instead).
//
// clang-format off
//   qvr::UniqueKey key;
//   if (::RegOpenKeyExW(root, path, 0, KEY_READ, key.addressof()) == ERROR_SUCCESS)
//     Read(key.get());
//   qvr::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
// clang-format on
#pragma once

#include <windows.h>

#include <utility>

namespace qvr {

template <class Traits>
class Owner {
 public:
  using Type = typename Traits::Type;

  Owner() noexcept : m_value(Traits::Invalid()) {}
  explicit Owner(Type value) noexcept : m_value(value) {}
  ~Owner() { CloseIfValid(m_value); }

  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&& other) noexcept : m_value(other.release()) {}
  Owner& operator=(Owner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Type get() const noexcept { return m_value; }
  bool valid() const noexcept { return IsValid(m_value); }
  explicit operator bool() const noexcept { return valid(); }
  // For owners of object pointers (a caught agent error).
  Type operator->() const noexcept { return m_value; }

  // Hands the value to the caller, who closes it from now on.
  Type release() noexcept {
    Type value = m_value;
    m_value = Traits::Invalid();
    return value;
  }

  // Closes what is held (the field is cleared first, so a close that reaches
  // back into this owner finds it empty) and holds the new value.
  void reset(Type value = Traits::Invalid()) noexcept {
    Type old = m_value;
    m_value = value;
    if (old != value) CloseIfValid(old);
  }

  // The field for a Win32 out-parameter; what was held is closed first.
  Type* addressof() noexcept {
    reset();
    return &m_value;
  }

  void swap(Owner& other) noexcept { std::swap(m_value, other.m_value); }

 private:
  static bool IsValid(Type value) noexcept { return Traits::IsValid(value); }
  static void CloseIfValid(Type value) noexcept {
    if (!IsValid(value)) return;
    // A close in a destructor or a reset must not overwrite the error the
    // caller is about to read.
    const DWORD error = ::GetLastError();
    Traits::Close(value);
    ::SetLastError(error);
  }

  Type m_value;
};

namespace owner_traits {

// A plain Win32 handle whose "none" is null (events, mutexes, threads,
// processes).
struct Handle {
  using Type = HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) noexcept { ::CloseHandle(h); }
};

// A handle whose "none" is INVALID_HANDLE_VALUE (files, as CreateFileW
// answers).
struct FileHandle {
  using Type = HANDLE;
  static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) noexcept { ::CloseHandle(h); }
};

// A key this code opened or created; predefined roots are never held.
struct Key {
  using Type = HKEY;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type k) noexcept { return k != nullptr; }
  static void Close(Type k) noexcept { ::RegCloseKey(k); }
};

// A module reference taken with LoadLibrary (GetModuleHandle takes none).
struct Module {
  using Type = HMODULE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type m) noexcept { return m != nullptr; }
  static void Close(Type m) noexcept { ::FreeLibrary(m); }
};

struct FindHandle {
  using Type = HANDLE;
  static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) noexcept { ::FindClose(h); }
};

// A registered wait that, when given back, waits for a callback in flight to
// return: what the callback touches may be freed right after.
struct WaitForCallback {
  using Type = HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type h) noexcept { return h != nullptr; }
  static void Close(Type h) noexcept { ::UnregisterWaitEx(h, INVALID_HANDLE_VALUE); }
};

// A registered wait given back without waiting: for a callback that owns
// nothing the caller frees afterwards.
struct NoWaitForCallback {
  using Type = HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type h) noexcept { return h != nullptr; }
  static void Close(Type h) noexcept { ::UnregisterWaitEx(h, nullptr); }
};

// A thread that is joined before its handle is closed, so nothing it uses
// is freed under it. Waits on the real clock: a thread ends in real time.
struct JoinedThread {
  using Type = HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) noexcept {
    ::WaitForSingleObject(h, INFINITE);
    ::CloseHandle(h);
  }
};

// A block the system allocated for the caller with LocalAlloc (the texts
// and SIDs of the SID conversions).
template <class T>
struct LocalMemory {
  using Type = T;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type p) noexcept { return p != nullptr; }
  static void Close(Type p) noexcept { ::LocalFree(p); }
};

}  // namespace owner_traits

using UniqueHandle = Owner<owner_traits::Handle>;
using UniqueFileHandle = Owner<owner_traits::FileHandle>;
using UniqueKey = Owner<owner_traits::Key>;
using UniqueModule = Owner<owner_traits::Module>;
using UniqueFindHandle = Owner<owner_traits::FindHandle>;
using UniqueWait = Owner<owner_traits::WaitForCallback>;
using UniqueWaitNoBlock = Owner<owner_traits::NoWaitForCallback>;
using UniqueThread = Owner<owner_traits::JoinedThread>;
template <class T>
using UniqueLocal = Owner<owner_traits::LocalMemory<T>>;

}  // namespace qvr
