#include "common/records/mem_chunk.h"

#include <cstdint>

#include "common/records/framework_binding.h"
#include "common/records/rec_string.h"
#include "sdk/velda/results.h"
#include "sdk/velda/root.h"

namespace {

using velda::kErrBufferTooSmall;
using velda::kErrOutOfMemory;
// Room kept for the terminating NUL of a narrow or a UTF-16 text.
constexpr uint32_t kTerminator = 2;

}  // namespace

velda::ISystem* RootHeap() { return g_root ? velda::System(g_root) : nullptr; }

cMemChunk::cMemChunk(velda::ISystem* heap)
    : m_pData(nullptr), m_used(0), m_allocated(0), m_heap(heap ? heap : RootHeap()) {}

cMemChunk::~cMemChunk() { cMemChunk::Free(); }

void* cMemChunk::Replace(uint32_t size, bool keep) {
  void* block = nullptr;
  velda::result_t result = velda::kErrInvalidArgument;
  if (m_heap && keep && m_pData) {
    result = m_heap->ObjHeapRealloc(&block, m_pData, size);
    // A failed reallocation keeps the old block, and so does one answering
    // success without storing a block: give it back rather than hand out a
    // block smaller than asked for.
    if (velda::Failed(result) || !block) {
      m_heap->ObjHeapFree(m_pData);
      block = nullptr;
    }
  } else if (m_heap) {
    if (m_pData) m_heap->ObjHeapFree(m_pData);
    result = m_heap->ObjHeapAlloc(&block, size);
    if (velda::Failed(result)) block = nullptr;
  }
  m_pData = block;
  m_allocated = block ? size : 0;
  return block;
}

void* cMemChunk::Reserve(uint32_t size, bool keep) {
  if (size == kKeepSize) return m_pData;
  if (size > m_allocated) Replace(size, keep);
  m_used = m_pData ? size : 0;
  return m_pData;
}

void* cMemChunk::Resize(uint32_t size, bool keep) {
  if (size == 0) {
    Free();
    return nullptr;
  }
  if (size == kKeepSize) size = m_used;
  if (size == m_allocated) return m_pData;
  if (size > m_allocated) return Reserve(size, keep);
  Replace(size, keep);
  m_used = m_allocated;
  return m_pData;
}

void cMemChunk::Free() {
  if (m_pData && m_heap) m_heap->ObjHeapFree(m_pData);
  m_pData = nullptr;
  m_used = 0;
  m_allocated = 0;
}

template <uint32_t N>
cCharBuff<N>::cCharBuff(const cRecString& string, int32_t codePage)
    : cBuff<char, N>(RootHeap()), m_result(velda::kOk) {
  memset(this->m_inline, 0, N);
  // The export is given room to spare for a terminating NUL in any code
  // page, so the text can always be read as a C string.
  uint32_t size = 0;
  m_result = string.Export(this->m_pData, this->m_allocated - kTerminator, codePage, 0,
                           qvr::records::kWholeText, &size);
  if (m_result == kErrBufferTooSmall) {
    if (size <= UINT32_MAX - kTerminator && this->Reserve(size + kTerminator, false)) {
      m_result = string.Export(this->m_pData, this->m_allocated - kTerminator, codePage, 0,
                               qvr::records::kWholeText, &size);
    } else {
      m_result = kErrOutOfMemory;
    }
  }
  if (velda::Succeeded(m_result) && size <= this->m_allocated - kTerminator) {
    memset(static_cast<char*>(this->m_pData) + size, 0, kTerminator);
    this->m_used = size;
  } else {
    this->m_used = 0;
  }
}

template class cCharBuff<256>;
