/*
 * Renders an agent parameter tree as indented text and writes it to a file in the debug folder.
 * Trace opens the file first, wraps the Params in a value and hands it to ParamsToText, which
 * starts AppendText at depth 0. AppendText writes the line of one value and, for containers,
 * recurses through AppendChildren or AppendItems, which all add to the same string. The depth
 * passed down bounds that recursion. Agent errors thrown while rendering end in Trace and are not
 * passed on.
 */
#include "common/params_dump.h"

#include <cstdio>
#include <ctime>
#include <cwchar>

#include "common/agent_errors.h"
#include "common/clock.h"
#include "common/converter.h"
#include "common/fixed_roots.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"

namespace {

const wchar_t kDebugFolder[] = L"c:\\.log\\.tasks";

// Large enough for "%f" of the largest double (309 digits before the point)
// with the line's words around it.
std::wstring Format(const wchar_t* format, ...) {
  wchar_t buffer[512];
  va_list args;
  va_start(args, format);
  // _vsnwprintf returns a negative number when the text does not fit, and adds no terminator when
  // the text fills the count exactly. The last element is therefore zeroed by hand, and a text
  // that was cut is kept up to there.
  const int written = _vsnwprintf(buffer, sizeof(buffer) / sizeof(buffer[0]) - 1, format, args);
  va_end(args);
  buffer[sizeof(buffer) / sizeof(buffer[0]) - 1] = L'\0';
  return written < 0 ? std::wstring(buffer) : std::wstring(buffer, static_cast<size_t>(written));
}

std::wstring DateTimeText(long seconds) {
  const time_t when = static_cast<time_t>(seconds);
  const struct tm* local = std::localtime(&when);
  if (local == nullptr) return L"<unknown>";
  wchar_t buffer[257];
  // The format follows the current C locale. A return of 0 means the text did not fit, and the
  // buffer must not be read then.
  const size_t length = std::wcsftime(buffer, 256, L"%x %X", local);
  if (length == 0) return L"<unknown>";
  return std::wstring(buffer, length);
}

void AppendText(std::wstring& out, const std::wstring& indent, const std::wstring& name, ZQPAR::Value* value,
                bool last, int depth);

void AppendChildren(std::wstring& out, const std::wstring& childIndent, ZQPAR::Params* params, int depth) {
  SdkWStringArray names;
  params->GetValueNames(&names.get());
  const unsigned long count = names.Count();
  for (unsigned long i = 0; i < count; ++i) {
    const wchar_t* name = names.get().items[i];
    SdkPtr<ZQPAR::Value> child;
    params->GetValueNoThrow(name, child.Receive());
    // A child that stayed null still gets its line, as (NULL). The last flag decides whether a bar
    // or spaces run below this child.
    AppendText(out, childIndent, name != nullptr ? name : L"", child.get(), i + 1 == count, depth + 1);
  }
}

// Items have no names, so their index stands in: an array of two gives the entries "+---0" and
// "+---1".
void AppendItems(std::wstring& out, const std::wstring& childIndent, ZQPAR::ArrayValue* array, int depth) {
  const unsigned long count = array->GetSize();
  for (unsigned long i = 0; i < count; ++i) {
    SdkPtr<ZQPAR::Value> item;
    array->GetAt(i, item.Receive());
    AppendText(out, childIndent, Format(L"%lu", i), item.get(), i + 1 == count, depth + 1);
  }
}

void AppendText(std::wstring& out, const std::wstring& indent, const std::wstring& name, ZQPAR::Value* value,
                bool last, int depth) {
  // Each level adds four characters of indent, so only a top call can have an empty one. The dump
  // thus starts with a line break and nested lines follow each other directly.
  if (indent.empty()) out += L"\n";
  out += indent;
  out += L"+---";
  out += name;
  if (value == nullptr) {
    out += L"(NULL)\n";
    return;
  }
  // At an indent of four spaces, a value that is not the last passes on "    |   ", so the bar
  // runs down to its next sibling; the last one passes on eight spaces.
  const std::wstring childIndent = indent + (last ? L"    " : L"|   ");
  switch (value->GetType()) {
    case ZQPAR::STRING_T: {
      const wchar_t* text = static_cast<ZQPAR::StringValue*>(value)->GetValue();
      out += L" = ";
      // Null is tested before the first character is read, and null and empty text get different
      // words so that the dump tells them apart.
      if (text == nullptr) {
        out += L"(string)(NULL)";
      } else if (text[0] == L'\0') {
        out += L"<empty string>";
      } else {
        out += L"(string)";
        out += text;
      }
      out += L"\n";
      break;
    }
    case ZQPAR::BOOL_T:
      out += static_cast<ZQPAR::BoolValue*>(value)->GetValue() ? L" = true\n" : L" = false\n";
      break;
    case ZQPAR::INT_T:
      out += Format(L" = (long)%ld\n", static_cast<ZQPAR::IntValue*>(value)->GetValue());
      break;
    case ZQPAR::LONG_T:
      out += Format(L" = (__int64)%I64d\n", static_cast<ZQPAR::LongValue*>(value)->GetValue());
      break;
    case ZQPAR::DATETIME_T:
      out += L" = " + DateTimeText(static_cast<ZQPAR::DateTimeValue*>(value)->GetValue()) + L"\n";
      break;
    case ZQPAR::DATE_T: {
      // The agent SDK keeps a date as its three numbers; they are shown as
      // the text the date stands for.
      const ZQPAR::Date date = static_cast<ZQPAR::DateValue*>(value)->GetValue();
      out += Format(L" = (date)%04ld-%02ld-%02ld\n", date.year, date.month, date.day);
      break;
    }
    case ZQPAR::BINARY_T:
      // Only the size is shown; the bytes of a blob do not reach the dump.
      out += Format(L" = BLOB (size = %lu)\n", static_cast<ZQPAR::BinaryValue*>(value)->GetSize());
      break;
    case ZQPAR::FLOAT_T:
      out += Format(L" = (float)%f\n", static_cast<double>(static_cast<ZQPAR::FloatValue*>(value)->GetValue()));
      break;
    case ZQPAR::DOUBLE_T:
      out += Format(L" = (double)%f\n", static_cast<ZQPAR::DoubleValue*>(value)->GetValue());
      break;
    case ZQPAR::PARAMS_T: {
      ZQPAR::Params* params = static_cast<ZQPAR::ParamsValue*>(value)->GetValue();
      if (params == nullptr) {
        out += L" (Params) NULL\n";
        break;
      }
      out += L" (Params)\n";
      // The top value has depth 0, so a container at depth 256 gets one "..." line in place of its
      // children. Without this stop a very deep tree could exhaust the stack.
      if (depth >= kParamsDumpMaxDepth) {
        out += childIndent + L"+---...\n";
        break;
      }
      AppendChildren(out, childIndent, params, depth);
      break;
    }
    case ZQPAR::ARRAY_T:
      out += L" (Array)\n";
      if (depth >= kParamsDumpMaxDepth) {
        out += childIndent + L"+---...\n";
        break;
      }
      AppendItems(out, childIndent, static_cast<ZQPAR::ArrayValue*>(value), depth);
      break;
    default:
      break;
  }
}

// A label as part of a file name: path separators, drive colons, the other
// characters a file name cannot hold and control characters become '_', so
// an agent-supplied section name or task id cannot leave the debug folder.
std::wstring FileNamePart(const wchar_t* label) {
  std::wstring part = label != nullptr ? label : L"";
  for (wchar_t& c : part) {
    // One character replaces one character, so the length stays: "a/b:c" becomes "a_b_c".
    if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c) != nullptr) c = L'_';
  }
  return part;
}

}  // namespace

std::wstring ParamsToText(const std::wstring& indent, const std::wstring& name, ZQPAR::Value* value, bool last) {
  std::wstring out;
  AppendText(out, indent, name, value, last, 0);
  return out;
}

std::wstring ParamsDumpPath(const wchar_t* firstLabel, const wchar_t* secondLabel, const SYSTEMTIME& time) {
  const std::wstring first = FileNamePart(firstLabel);
  const std::wstring second = FileNamePart(secondLabel);
  // The fixed parts take 18 characters: 13 for the time with its dots, one dot between the labels
  // and four for ".zqt". The 32 extra cover them and the terminator.
  std::wstring name(first.size() + second.size() + 32, L'\0');
  // At 09:05:07.042 the labels "a/b" and "c" give "09.05.07.042.a_b.c.zqt".
  const int written = _snwprintf(&name[0], name.size() - 1, L"%02d.%02d.%02d.%03d.%s.%s.zqt", time.wHour,
                                 time.wMinute, time.wSecond, time.wMilliseconds, first.c_str(), second.c_str());
  // Cuts off the unused zeros, which would otherwise stay inside the string.
  name.resize(written < 0 ? 0 : static_cast<size_t>(written));
  return qvr::FixedFolder(kDebugFolder) + L"\\" + name;
}

void ZQParams::Trace(const wchar_t* firstLabel, const wchar_t* secondLabel, ZQPAR::Params* params) {
  SYSTEMTIME now{};
  qvr::GetClock().LocalTime(&now);
  const std::wstring path = ParamsDumpPath(firstLabel, secondLabel, now);
  // Opening comes before rendering, so a missing folder ends the call before the tree is walked.
  // Binary mode keeps the C runtime from translating the line feeds.
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return;
  std::wstring text;
  try {
    SdkPtr<ZQPAR::ParamsValue> top;
    ZQPAR::CreateValue(params, top.Receive());
    // If rendering throws, this assignment does not happen and text stays empty, so nothing is
    // written below but the file is still closed.
    text = ParamsToText(L"", L"", top.get(), true);
  } catch (ZQERR::Error* error) {
    // A dump never disturbs the exchange that asked for it.
    AgentErrorOwner caught(error);
  }
  // UTF-16 units in the machine's (little-endian) order, no byte-order mark.
  // Only a dump that reached the file is reported as saved.
  const bool saved = !text.empty() && std::fwrite(text.data(), sizeof(wchar_t), text.size(), file) == text.size() &&
                     std::fflush(file) == 0;
  // The flush has already succeeded here; fwrite alone may only have filled the stream's buffer,
  // and a full disk would show up later.
  if (saved) ::Trace(g_root, 500, "CNV\tZQParams::Trace. Parameters saved to file %S", path.c_str());
  std::fclose(file);
}
