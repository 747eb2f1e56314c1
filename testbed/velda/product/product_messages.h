// What the simulated product does with messages sent to its Task Manager:
// it records each one, answers the text requests from its answer table, and
// keeps the handler lists registered with it.
//
// The small records it reads and answers are the product's message records
// (common/records/message_records.h): the threat-info request's key is its
// id as "%08x:%08x", low half first.
//
// Threading: any thread; the tables are under the framework's state lock,
// which is not held while a record's texts are written.
#pragma once

#include <string>
#include <vector>

#include "testbed/velda/product/product_control.h"

namespace velda::testbed {

// Records the message and answers it (0 for every message).
result_t ReceiveProductMessage(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer,
                               uint32_t* size);

// Handler lists of the Task Manager proxy `owner`; forgotten when it closes.
result_t HandlerList(const velda::IObject* owner, bool registering, const velda::MsgHandlerEntry* entries,
                     uint32_t count);
void ForgetHandlerLists(const velda::IObject* owner);

std::vector<ProductMessage> ProductMessages();
void ClearProductMessages();
std::vector<velda::MsgHandlerEntry> RegisteredHandlers();
void SetTextAnswer(uint32_t msgId, const std::wstring& key, const std::wstring& text);

}  // namespace velda::testbed
