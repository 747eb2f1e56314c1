// The text dump of agent parameter trees for diagnosis: ParamsToText renders
// a value, and everything below it, as an indented tree with one line per
// value; ZQParams::Trace (common/converter.h) writes such a dump into the
// debug folder "c:\.log\.tasks", only on a computer where that folder exists.
//
// Nothing here reports a failure: a dump that cannot be written is simply
// not written.
//
// Threads: any thread; a value is read by one thread at a time, as the agent
// SDK requires.
#pragma once

#include <windows.h>

#include <string>

#include "sdk/agent/zqpar.h"

// Deeper levels than this are not rendered: the trees come from the agent.
constexpr int kParamsDumpMaxDepth = 256;

// The text of value under name at indent; last says whether it is the last
// entry of its parent (its children are then indented with four spaces,
// otherwise with "|   ").
std::wstring ParamsToText(const std::wstring& indent, const std::wstring& name, ZQPAR::Value* value, bool last);

// The path of a dump file for two labels at the given local time, in the
// (possibly redirected) debug folder. Characters that could leave the
// folder or are not allowed in a file name are replaced by '_'.
std::wstring ParamsDumpPath(const wchar_t* firstLabel, const wchar_t* secondLabel, const SYSTEMTIME& time);
