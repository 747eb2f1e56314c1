/*
 * Converts between GUID text and its 16 bytes, keeping text order in both directions. Parsing goes
 * by digits alone, so the placing of dashes or braces is not checked.
 */
#include "connector/encryption/request_guid.h"

#include <cstdio>
#include <stdexcept>

namespace encryption_info {
namespace {

// ASCII only: a wide character outside it is never a digit here.
bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

char Upper(wchar_t c) { return static_cast<char>(c >= L'a' && c <= L'f' ? c - L'a' + L'A' : c); }

}  // namespace

RequestGuid ParseRequestGuid(const ruk::string16_t& text) {
  RequestGuid guid{};
  size_t filled = 0;
  // The third character stays zero and ends the string for sscanf.
  char pair[3] = {};
  size_t held = 0;
  const wchar_t* chars = text.c_str();
  for (uint32_t i = 0; chars != nullptr && i < text.size(); ++i) {
    if (!IsHexDigit(chars[i])) continue;
    pair[held++] = Upper(chars[i]);
    // A pair may span skipped characters: "1-F" gives 0x1F.
    if (held < 2) continue;
    unsigned int value = 0;
    if (std::sscanf(pair, "%02X", &value) != 1) throw RequestIdError("Invalid GUID. Format failed");
    // Checked only once a 17th pair is complete, so 33 digits still parse and 34 throw.
    if (filled == guid.size()) throw RequestIdError("Invalid GUID. Too much hexes");
    guid[filled++] = static_cast<uint8_t>(value);
    held = 0;
  }
  if (filled < guid.size()) throw RequestIdError("Invalid GUID. Not enough hexes");
  return guid;
}

ruk::string16_t GuidToText(const uint8_t (&guid)[16]) {
  // The text takes 36 characters and a terminator, 37 in all.
  wchar_t text[40];
  std::swprintf(text, sizeof text / sizeof text[0],
                L"%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid[0], guid[1], guid[2],
                guid[3], guid[4], guid[5], guid[6], guid[7], guid[8], guid[9], guid[10], guid[11], guid[12], guid[13],
                guid[14], guid[15]);
  return ruk::string16_t(text);
}

}  // namespace encryption_info
