// The framework's message receiver object (interface 9): the framework calls
// its receive procedure, property 0x21F01000, for every message delivered to
// it, on the framework's own threads; property 0x20C01001 holds the context
// pointer its owner stored. Declarations only.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"

namespace velda {

constexpr uint32_t kPropReceiverProcedure = 0x21F01000u;
constexpr uint32_t kPropReceiverContext = 0x20C01001u;

// (receiver, message class, message id, object, context, receive point,
// buffer, size pointer; -1 marks a buffer that is a record).
using ReceiveProcedure = result_t (*)(IObject* receiver, uint32_t msgClass, uint32_t msgId, IObject* object,
                                      IObject* context, IObject* receivePoint, void* buffer, uint32_t* size);

}  // namespace velda
