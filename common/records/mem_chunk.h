// Byte blocks on a framework heap: cMemChunk, cBuff with inline storage for
// small contents, and cCharBuff, the text export of a record string.
//
// The heap is an object-system interface (slots 52 to 54 allocate,
// reallocate and free); by default the root's. A failed allocation leaves no
// block: the data pointer is null (cBuff falls back to its inline buffer)
// and Reserve returns null. Not synchronised: one thread at a time.
//
//   cCharBuff<256> text(name, velda::kCodePageNarrow);
//   if (velda::Succeeded(text.result())) Use(text.data(), text.used());
#pragma once

#include <cstdint>
#include <cstring>

#include "sdk/velda/object.h"

class cRecString;

// The memory-chunk interface: its table comes first in every chunk.
struct tag_MemChunk {
  virtual ~tag_MemChunk() = default;                         // 0 (deleting destructor)
  virtual void* Reserve(uint32_t size, bool keep) = 0;       // 1
  virtual void* Resize(uint32_t size, bool keep) = 0;        // 2
  virtual void Free() = 0;                                   // 3
};

class cMemChunk : public tag_MemChunk {
 public:
  // Size meaning "as it is" for Reserve and "the used size" for Resize.
  static constexpr uint32_t kKeepSize = 0xFFFFFFFFu;

  // On the given heap, or on the root's when none is given (no heap without a root).
  explicit cMemChunk(velda::ISystem* heap = nullptr);
  ~cMemChunk() override;
  cMemChunk(const cMemChunk&) = delete;
  cMemChunk& operator=(const cMemChunk&) = delete;

  // At least `size` bytes; keep: the contents move along. The used size
  // becomes size. Returns the data pointer, null when no block could be had.
  void* Reserve(uint32_t size, bool keep) override;
  // Exactly `size` bytes (0 frees the block).
  void* Resize(uint32_t size, bool keep) override;
  void Free() override;

  void* data() const { return m_pData; }
  uint32_t used() const { return m_used; }
  uint32_t allocated() const { return m_allocated; }
  velda::ISystem* heap() const { return m_heap; }

 protected:
  // A new block of `size` bytes in place of the current one; null on failure
  // (the old block is then gone too, so nobody writes past it).
  void* Replace(uint32_t size, bool keep);

  void* m_pData;
  uint32_t m_used;
  uint32_t m_allocated;
  velda::ISystem* m_heap;
};

// The root heap's object-system interface; null without a root.
velda::ISystem* RootHeap();

template <class T, uint32_t N>
class cBuff : public cMemChunk {
 public:
  explicit cBuff(velda::ISystem* heap = nullptr) : cMemChunk(heap) {
    m_pData = m_inline;
    m_allocated = N;
  }
  ~cBuff() override { FreeHeapBlock(); m_pData = nullptr; m_used = m_allocated = 0; }

  // Takes the contents; the source is left empty on its inline buffer.
  cBuff(cBuff&& source) noexcept : cMemChunk(source.m_heap) { TakeFrom(source); }
  cBuff& operator=(cBuff&& source) noexcept {
    if (this != &source) {
      FreeHeapBlock();
      m_heap = source.m_heap;
      TakeFrom(source);
    }
    return *this;
  }

  // At least `size` bytes; contents still in the inline buffer move to the
  // new heap block (the used bytes, with keep). A failed growth returns null
  // and leaves the buffer on its inline storage as it was.
  void* Reserve(uint32_t size, bool keep) override {
    if (size == kKeepSize) return m_pData;
    if (size > m_allocated && IsInline()) {
      uint32_t used = m_used;
      m_pData = nullptr;
      m_allocated = 0;
      void* block = cMemChunk::Reserve(size, false);
      if (!block) {
        m_pData = m_inline;
        m_allocated = N;
        m_used = used;
        return nullptr;
      }
      if (keep) memcpy(block, m_inline, used);
    } else if (size > m_allocated) {
      if (!cMemChunk::Reserve(size, keep)) {
        Free();
        return nullptr;
      }
    }
    m_used = size;
    return m_pData;
  }

  // Exactly `size` bytes; the inline buffer is never handed to the heap.
  void* Resize(uint32_t size, bool keep) override {
    if (!IsInline()) {
      void* data = cMemChunk::Resize(size, keep);
      if (!data) Free();
      return data;
    }
    if (size == 0) {
      Free();
      return nullptr;
    }
    if (size == kKeepSize) size = m_used;
    if (size <= N) {
      m_used = size;
      return m_pData;
    }
    return Reserve(size, keep);
  }

  void Free() override {
    FreeHeapBlock();
    m_pData = m_inline;
    m_used = 0;
    m_allocated = N;
  }

  T* get() const { return static_cast<T*>(m_pData); }
  bool IsInline() const { return m_pData == m_inline; }

 protected:
  void FreeHeapBlock() {
    if (m_pData && m_pData != m_inline && m_heap) m_heap->ObjHeapFree(m_pData);
  }
  void TakeFrom(cBuff& source) {
    if (source.IsInline()) {
      memcpy(m_inline, source.m_inline, N);
      m_pData = m_inline;
    } else {
      m_pData = source.m_pData;
    }
    m_used = source.m_used;
    m_allocated = source.m_allocated;
    source.m_pData = source.m_inline;
    source.m_used = 0;
    source.m_allocated = N;
  }

  unsigned char m_inline[N];
};

// A record string's whole text exported into a code page. The export is
// retried once in a heap block when the inline buffer is too small.
template <uint32_t N>
class cCharBuff : public cBuff<char, N> {
 public:
  cCharBuff(const cRecString& string, int32_t codePage);
  cCharBuff(cCharBuff&& source) noexcept = default;

  // The export's result: 0x80000041 when no block could be had for a long text.
  velda::result_t result() const { return m_result; }
  const char* c_str() const { return this->get(); }

 private:
  velda::result_t m_result;
};

extern template class cCharBuff<256>;
