#include "common/records/ruk_rec_string.h"

cRecString RukStringToRecString(const string16_t& text) {
  // The import reads NUL-terminated text, so the copy ends at the first NUL.
  cRecString result;
  result.assign(text.c_str());
  return result;
}
