/*
 * Answers the expand message by running a string object's text through a table of variables, all
 * table access being under the state lock. The handler writes the text back only when something
 * was replaced, and the state reset empties the table.
 */
#include "testbed/velda/framework/expansion.h"

#include <map>

#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/root.h"
#include "testbed/velda/framework/string_object.h"

namespace velda::testbed {
namespace {

constexpr uint32_t kMsgClassExpand = 0x7cf3d716u;
constexpr uint32_t kMsgExpandString = 0x4eed86cau;

std::map<std::wstring, std::wstring>& Variables() {
  static std::map<std::wstring, std::wstring> variables;
  return variables;
}

result_t OnExpand(Root&, uint32_t, uint32_t, velda::IObject* context, void*, uint32_t*) {
  StringObject* string = StringObject::From(context);
  if (!string) return kErrInvalidArgument;
  bool replaced = false;
  std::wstring expanded = ExpandProductVariables(string->Text(), &replaced);
  if (!replaced) return kOk;
  string->SetText(expanded);
  return kFalse;  // 1: the text was expanded
}

RootMessageRegistrar g_expandMessage(kMsgClassExpand, kMsgExpandString, &OnExpand);
StateHooks g_variablesHooks([] { ClearProductVariables(); }, nullptr);

}  // namespace

void SetProductVariable(const std::wstring& name, const std::wstring& value) {
  StateGuard guard(StateLock());
  Variables()[name] = value;
}

void ClearProductVariables() {
  StateGuard guard(StateLock());
  Variables().clear();
}

// One pass from left to right; inserted values are not scanned again, so a value containing %x%
// stays literal.
std::wstring ExpandProductVariables(const std::wstring& text, bool* replaced) {
  StateGuard guard(StateLock());
  *replaced = false;
  std::wstring out;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find(L'%', at);
    size_t close = open == std::wstring::npos ? std::wstring::npos : text.find(L'%', open + 1);
    // A % without a partner ends the search, and the rest is copied as it is.
    if (close == std::wstring::npos) break;
    auto it = Variables().find(text.substr(open + 1, close - open - 1));
    if (it == Variables().end()) {
      out.append(text, at, close - at);
      // The closing % of an unknown name may open the next one. With only b known, "%a%b%" copies
      // "%a", resumes at index 2 and then replaces "%b%".
      at = close;
      continue;
    }
    out.append(text, at, open - at);
    out += it->second;
    *replaced = true;
    at = close + 1;
  }
  out.append(text, at, std::wstring::npos);
  return out;
}

}  // namespace velda::testbed
