// The converter's reading side as its callers outside ZQParams reach it: a
// named sub-Params found or created in a parent, and a record string's text
// copied into a framework string. ZQParams::Deserialize and the rest of the
// reading side are members of ZQParams (common/converter.h).
//
// Reading takes a tree the agent built: absent values leave fields as they
// were and are listed in the context's unsupported-field list, a value of the
// wrong kind fails its level, "unique_id" only names records of the field's
// declared type, nesting is bounded (ZQParams::kMaxDepth) and no size taken
// from the tree is used before it is known to fit.
//
// Threads: like every converter context, one thread at a time per Params.
#pragma once

#include "common/records/rec_string.h"
#include "ruk/basic_string.h"
#include "sdk/agent/zqpar.h"

// The sub-Params stored in parent under name, with one reference for the
// caller, also written to *out. With create, a missing one is made empty and
// stored under the name, and a new "ZQPRSS_Val" gets "ZQPRSS_Mnd" = false
// beside it. Null (and *out untouched) for a value of another type, a missing
// one without create, or an agent SDK error, which is reported. The parent is
// borrowed: its reference stays the caller's.
ZQPAR::Params* GetOrCreateSubParams(ZQPAR::Params** out, const wchar_t* name, ZQPAR::Params* parent, bool create);

// target receives the text of source.
void RecStringToString16(string16_t& target, const cRecString& source);
