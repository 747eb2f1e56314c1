// String objects of the simulated framework (interface 100, any kind): a
// UTF-16 text read and written by ranges in code pages through the own
// interface's slots 0 (copy into another object's string property), 2
// (export), 5 (import, replacing the whole text) and 10 (size query).
//
// Sizes include the terminating NUL of the code page; an export into a
// buffer that is too small answers 0x80000044 with the size it needs. A range
// outside the text answers 0x80064001. Each slot is recorded as "str.N" and
// can be forced.
//
// Threading: any thread.
#pragma once

#include <string>

#include "sdk/velda/string_object.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {

class StringObject final : public Object<velda::IString> {
 public:
  using Object::Object;

  static StringObject* From(const velda::IObject* object);
  std::wstring Text() const;
  void SetText(const std::wstring& text);

  result_t StringCopyToProperty(uint32_t position, uint32_t count, velda::IObject* object,
                                uint32_t propId) override;
  result_t StringReserved1() override;
  result_t StringExport(uint32_t* outSize, uint32_t range, void* buffer, uint32_t size, int32_t codePage,
                        uint32_t flags) override;
  result_t StringReserved3() override;
  result_t StringReserved4() override;
  result_t StringImport(uint32_t* outSize, const void* text, uint32_t bytes, int32_t codePage,
                        uint32_t flags) override;
  result_t StringReserved6() override;
  result_t StringReserved7() override;
  result_t StringReserved8() override;
  result_t StringReserved9() override;
  result_t StringQuerySize(uint32_t* outSize, uint32_t range, int32_t codePage, uint32_t flags) override;

 private:
  // The text of a range, or false when it lies outside the text.
  bool Range(uint32_t position, uint32_t count, std::wstring* out) const;

  std::wstring text_;
};

}  // namespace velda::testbed
