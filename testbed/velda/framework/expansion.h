// The product's expansion of %variables%: the root message class 0x7cf3d716,
// id 0x4eed86ca, whose context is a string object. Every %name% of the
// object's text that names a product variable is replaced by its value; the
// message answers 1 when at least one was replaced and 0 otherwise (the text
// then stays as it was). The variables are a plain table set by tests.
//
// Threading: any thread.
#pragma once

#include <string>

namespace velda::testbed {

void SetProductVariable(const std::wstring& name, const std::wstring& value);
void ClearProductVariables();

// The text with every known %name% replaced; *replaced says whether any was.
std::wstring ExpandProductVariables(const std::wstring& text, bool* replaced);

}  // namespace velda::testbed
