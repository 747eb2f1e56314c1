// What record code asks of the framework, through the binding's `g_root`
// and its lazily resolved functions: the root heap, the root's descriptor and
// record services, the framework's size of a simple type and the text
// functions record strings call. Without a root the heap and the record
// services answer 0x8000006B and the functions are null.
//
// Threads: any thread (a function resolved twice at once is resolved to the
// same value); `g_root` is bound as framework_binding.h says.
#pragma once

#include <cstdint>

#include "common/records/framework_binding.h"
#include "sdk/velda/api.h"
#include "sdk/velda/results.h"
#include "sdk/velda/root.h"

class cRecString;
class cSerializable;
class cSerDescriptor;

namespace qvr::records {

// Framework results used by the record code.
constexpr velda::result_t kOk = velda::kOk;
constexpr velda::result_t kErrNotImplemented = velda::kErrUnexpected;   // 0x80000040: function not to be had
constexpr velda::result_t kErrNoStorage = velda::kErrOutOfMemory;       // 0x80000041
constexpr velda::result_t kErrNotBased = velda::kErrUnspecified;        // 0x8000004B
constexpr velda::result_t kErrCannotAssign = velda::kErrInvalidType;    // 0x8000005D
constexpr velda::result_t kErrNoRoot = velda::kErrNotInitialized;       // 0x8000006B
constexpr velda::result_t kErrOtherType = velda::kErrTypeMismatch;     // exact-only assignment of another type
constexpr velda::result_t kErrOutOfRange = velda::kErrOutOfRange;     // position or count outside the text
constexpr velda::result_t kErrNoTarget = velda::kErrInvalidArgument;    // 0x80000046: no buffer or object to write to

// Code pages and range words of the framework's text functions.
constexpr int32_t kCodePageUtf16 = velda::kCodePageUtf16;
constexpr int32_t kCodePageNarrow = velda::kCodePageNarrow;
constexpr uint32_t kWholeText = 0xFFFF;  // a count meaning "to the end"
constexpr uint32_t kNotFound = 0xFFFE;   // a position meaning "not found"

inline velda::IRoot* BoundRoot() { return g_root; }

// Root heap (object-system slots 52 to 54). Without a root: kErrNoRoot.
velda::result_t HeapAlloc(void** block, uint32_t size);
velda::result_t HeapRealloc(void** block, void* oldBlock, uint32_t size);
velda::result_t HeapFree(void* block);

// Record services of the root (slots 29 to 32). Without a root: kErrNoRoot.
velda::result_t FindDescriptor(uint32_t serid, const cSerDescriptor** descriptor);
velda::result_t CreateRecord(uint32_t serid, cSerializable** record);
velda::result_t DestroyRecord(cSerializable* record);
velda::result_t CopyRecord(cSerializable** record, const cSerializable* source);

// The framework's size of a simple type; 0xFFFFFFFF when it has no fixed size,
// the function cannot be had or it fails. A simple type's size is asked once
// per bound framework: binding another (or none) forgets the sizes kept, and a
// zero, 0xFFFFFFFF or failure answer is never kept.
uint32_t SimpleTypeSize(uint32_t typeId);

// Lazily resolved text functions; null without a root or when the root
// does not know them.
velda::StrImportFn ImportFunction();
velda::StrCompareFn CompareFunction();
velda::StrFindOneOfFn FindOfFunction();
velda::StrFindFn FindFunction();
velda::CodePageConvertFn ConvertFunction();

}  // namespace qvr::records
