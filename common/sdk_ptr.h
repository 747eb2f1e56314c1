// SdkPtr: the holder through which connector code keeps one agent SDK
// interface pointer (null or holding one reference of its own).
//
// Typical use: take over a pointer that a call handed out with its reference
// (`Attach`), or share one that the caller keeps (`=`, which adds one), and
// let the destructor release it.
//
// Threads: a holder is used by one thread at a time; the pointee's own
// AddRef/Release decide whether several holders may live on different threads.
#pragma once

template <class T>
class SdkPtr {
 public:
  SdkPtr() = default;
  SdkPtr(const SdkPtr& other) : m_p(other.m_p) {
    if (m_p != nullptr) m_p->AddRef();
  }
  SdkPtr& operator=(const SdkPtr& other) {
    *this = other.m_p;
    return *this;
  }
  ~SdkPtr() {
    if (m_p != nullptr) m_p->Release();
  }

  // Shares p: adds a reference to p first, so assigning the held pointer to
  // itself keeps it alive, then releases the old one.
  T* operator=(T* p) {
    if (p != nullptr) p->AddRef();
    T* old = m_p;
    m_p = p;
    if (old != nullptr) old->Release();
    return p;
  }

  // Takes over p's reference without adding one.
  void Attach(T* p) {
    T* old = m_p;
    m_p = p;
    if (old != nullptr) old->Release();
  }

  // Hands out the held pointer with a reference added; false for a null out.
  bool CopyTo(T** out) const {
    if (out == nullptr) return false;
    *out = m_p;
    if (m_p != nullptr) m_p->AddRef();
    return true;
  }

  // Stores the held pointer into destination with a reference added.
  SdkPtr& CopyOut(SdkPtr& destination) const {
    destination = m_p;
    return destination;
  }

  // Gives up the reference without releasing it.
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

  // For out parameters of SDK calls: releases what is held and gives the
  // address to write the new pointer (with its reference) into.
  T** Receive() {
    Attach(nullptr);
    return &m_p;
  }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};
