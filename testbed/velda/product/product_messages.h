// What the simulated product does with messages sent to its Task Manager:
// it records each one, answers the text requests from its answer table, and
// keeps the handler lists registered with it.
//
// The small records read here are the product's own, at the places its
// layouts give them (offsets from the record's start, whose first 8 bytes are
// the record base): the text record 0x10100 (text at 8), the last-connection
// record 0x22B500 (server text at 8, time at 20), the threat-info request
// 0x22BD00 (ids at 8 and 12, text at 16) and the localized error record
// 0x13C800 (error code at 84, type text at 88, localized text at 100).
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
