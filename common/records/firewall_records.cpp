/*
 * Turns address text into the binary form of cIP and carries older IPv4-only fields of the
 * firewall records over into cIP fields. cIP::FromString tries ParseIpv4 first and ParseIpv6
 * second, and both parsers write their outputs only on success. The OnStreamEvent hooks do the
 * carrying over: each reacts to certain event codes, ignores the others and fills the newer fields
 * through SetV4.
 */
#include "common/records/firewall_records.h"

#include <cstring>
#include <new>
#include <string>

#include "common/records/ser_descriptor.h"

namespace qvr::records {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One IPv4 part at *at: decimal, "0x" hexadecimal, "0" octal. A part that
// does not fit 32 bits is refused rather than wrapped, so 4294967297 is not
// taken for 0.0.0.1; an octal part with 8 or 9 in it is refused.
bool ParseIpv4Part(const char*& at, uint64_t* value) {
  if (!IsDigit(*at)) return false;
  uint64_t v = 0;
  // The prefix picks the base: "0x10" is 16, "010" is 8 and "10" is ten. A lone "0" falls through
  // to the decimal branch.
  if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
    at += 2;
    if (HexValue(*at) < 0) return false;
    for (; HexValue(*at) >= 0; ++at) {
      v = v * 16 + static_cast<uint64_t>(HexValue(*at));
      // Testing after each digit keeps v within 32 bits before the next multiplication, so the
      // 64-bit value cannot overflow however long the text is.
      if (v > UINT32_MAX) return false;
    }
  } else if (at[0] == '0' && IsDigit(at[1])) {
    for (++at; IsDigit(*at); ++at) {
      if (*at > '7') return false;
      v = v * 8 + static_cast<uint64_t>(*at - '0');
      if (v > UINT32_MAX) return false;
    }
  } else {
    for (; IsDigit(*at); ++at) {
      v = v * 10 + static_cast<uint64_t>(*at - '0');
      if (v > UINT32_MAX) return false;
    }
  }
  *value = v;
  return true;
}

// A decimal part of the dotted tail of an IPv6 address: one to three digits, at most 255.
bool ParseDottedPart(const char*& at, const char* end, uint8_t* byte) {
  uint32_t v = 0;
  int digits = 0;
  for (; at < end && IsDigit(*at); ++at) {
    // The digit limit also refuses padded parts such as "0001" and keeps v far from overflowing.
    if (++digits > 3) return false;
    v = v * 10 + static_cast<uint32_t>(*at - '0');
  }
  if (digits == 0 || v > 255) return false;
  *byte = static_cast<uint8_t>(v);
  return true;
}

// Needs exactly four parts that use up the text to end. It may fill some bytes before it fails, so
// callers pass a scratch buffer.
bool ParseDottedTail(const char* at, const char* end, uint8_t* bytes) {
  for (int part = 0; part < 4; ++part) {
    if (part != 0) {
      if (at >= end || *at != '.') return false;
      ++at;
    }
    if (!ParseDottedPart(at, end, bytes + part)) return false;
  }
  return at == end;
}

}  // namespace

bool ParseIpv4(const char* text, uint32_t* address) {
  if (text == nullptr) return false;
  const char* at = text;
  uint32_t result = 0;
  int dots = 0;
  for (;;) {
    uint64_t part = 0;
    if (!ParseIpv4Part(at, &part)) return false;
    if (*at == '.') {
      if (dots == 3 || part > 255) return false;
      result |= static_cast<uint32_t>(part) << (8 * (3 - dots));
      ++dots;
      ++at;
      continue;
    }
    if (*at != '\0') return false;
    if (dots == 0) {
      result = static_cast<uint32_t>(part);
    } else if (dots == 3) {
      if (part > 255) return false;
      result |= static_cast<uint32_t>(part);
    } else {
      return false;
    }
    *address = result;
    return true;
  }
}

bool ParseIpv6(const char* text, uint8_t (&address)[16], char (&zone)[16]) {
  if (text == nullptr) return false;
  const char* end = std::strchr(text, '%');
  const char* zoneText = nullptr;
  if (end != nullptr) {
    zoneText = end + 1;
    const size_t length = std::strlen(zoneText);
    // The zone needs at least one character and at most 15, which leaves room for the terminator
    // in the strcpy below.
    if (length == 0 || length >= sizeof(zone)) return false;
  } else {
    end = text + std::strlen(text);
  }

  uint8_t bytes[16] = {};
  int used = 0;  // bytes filled
  int gap = -1;  // where "::" stands, in bytes
  const char* at = text;
  if (at < end && *at == ':') {
    if (at + 1 >= end || at[1] != ':') return false;
    // Skips only the first colon of a leading "::". The loop then meets the second one with no
    // group open and records the gap at byte 0.
    ++at;
  }
  const char* token = at;
  bool inGroup = false;
  uint32_t group = 0;
  int digits = 0;
  while (at < end) {
    const char c = *at++;
    const int hex = HexValue(c);
    if (hex >= 0) {
      if (++digits > 4) return false;
      group = (group << 4) | static_cast<uint32_t>(hex);
      inGroup = true;
      continue;
    }
    if (c == ':') {
      // Remembers where the next group starts. If a '.' turns up later, its digits have already
      // been read as hexadecimal and must be read again as decimal from here.
      token = at;
      if (!inGroup) {
        // A second "::" is refused, since the lengths of two gaps could not be told apart.
        if (gap >= 0) return false;
        gap = used;
        continue;
      }
      // A colon after a group must be followed by something, so "1:" is refused while "1::"
      // passes.
      if (at >= end || used + 2 > 16) return false;
      bytes[used++] = static_cast<uint8_t>(group >> 8);
      bytes[used++] = static_cast<uint8_t>(group);
      inGroup = false;
      group = 0;
      digits = 0;
      continue;
    }
    if (c == '.' && used + 4 <= 16) {
      if (!ParseDottedTail(token, end, bytes + used)) return false;
      used += 4;
      inGroup = false;
      at = end;
      break;
    }
    return false;
  }
  if (inGroup) {
    if (used + 2 > 16) return false;
    bytes[used++] = static_cast<uint8_t>(group >> 8);
    bytes[used++] = static_cast<uint8_t>(group);
  }
  if (gap >= 0) {
    // "::" must stand for at least one group of zeros, so it is refused when all 16 bytes are
    // already filled.
    if (used == 16) return false;
    const int moved = used - gap;
    for (int i = 1; i <= moved; ++i) {
      bytes[16 - i] = bytes[used - i];
      bytes[used - i] = 0;
    }
    used = 16;
  }
  if (used != 16) return false;
  // The record keeps the address in reverse order, the last byte of the text form first.
  for (int i = 0; i < 16; ++i) address[i] = bytes[15 - i];
  std::memset(zone, 0, sizeof(zone));
  if (zoneText != nullptr) std::strcpy(zone, zoneText);
  return true;
}

int32_t ResizeIpVector(cVector<cIP>& vector, uint32_t count) {
  const uint32_t size = vector.size();
  if (count > size) {
    const int32_t reserved = vector.reserve(count);
    // On failure the vector is left with its size and entries as they were.
    if (reserved < 0) return reserved;
    for (uint32_t i = size; i < count; ++i) new (vector.m_data + i) cIP();
  } else {
    for (uint32_t i = count; i < size; ++i) vector.m_data[i].~cIP();
  }
  // m_used counts bytes, not entries. It is set only after the entries have been built or
  // destroyed.
  vector.m_used = count * sizeof(cIP);
  return kOk;
}

}  // namespace qvr::records

namespace {

// The scope id is written as a signed decimal, so 0xFFFFFFFF becomes "-1".
void ZoneFromScope(cIPv6& ip) { ip.zone.assign(std::to_wstring(static_cast<int32_t>(ip.scopeId)).c_str()); }

}  // namespace

void cIPv6::OnStreamEvent(void*, uint32_t eventCode) {
  if (eventCode == 3) ZoneFromScope(*this);
}

void cIPv6::OnStreamEvent2(void*, uint32_t eventCode) {
  if (eventCode == 7) ZoneFromScope(*this);
}

// IPv4 goes first, so a plain number such as "10" is taken as an IPv4 address. Text that neither
// parser accepts leaves the object unchanged.
bool cIP::FromString(const char* text) {
  uint32_t v4 = 0;
  if (qvr::records::ParseIpv4(text, &v4)) {
    ipv4 = v4;
    version = 4;
    return true;
  }
  uint8_t bytes[16];
  char zoneText[16];
  if (!qvr::records::ParseIpv6(text, bytes, zoneText)) return false;
  wchar_t wide[16];
  // Copies the whole zero-filled array, terminator included. The cast to unsigned char keeps bytes
  // above 0x7F from being sign-extended.
  for (size_t i = 0; i < sizeof(zoneText); ++i) wide[i] = static_cast<unsigned char>(zoneText[i]);
  std::memcpy(ipv6.address, bytes, sizeof(bytes));
  ipv6.zone.assign(wide);
  version = 6;
  return true;
}

// Also clears the IPv6 address and zone, so nothing of an earlier IPv6 value stays beside the new
// one.
void cIP::SetV4(uint32_t address) {
  version = 4;
  ipv4 = address;
  std::memset(ipv6.address, 0, sizeof(ipv6.address));
  ipv6.zone.clear();
}

void cFWAddress::OnStreamEvent(void*, uint32_t eventCode) {
  if (eventCode != 6) return;
  for (int k = 0; k < 3; ++k) ipValues[k].SetV4(ipv4Values[k]);
  // A list that cannot grow keeps its old entries; the ones it has are still migrated.
  qvr::records::ResizeIpVector(ipList, ipv4List.size());
  for (uint32_t i = 0; i < ipList.size() && i < ipv4List.size(); ++i) ipList[i].SetV4(ipv4List[i]);
}

// The context is read as a field descriptor, and both it and its name may be null. Only the entry
// named "FwPacketRule" triggers the copy.
void cFwPacketRule::OnStreamEvent(void* context, uint32_t eventCode) {
  const auto* entry = static_cast<const cSerFieldDesc*>(context);
  if (eventCode != 2 || entry == nullptr || entry->name == nullptr) return;
  if (std::strcmp(entry->name, "FwPacketRule") == 0) byteValue = packetByte1;
}

namespace {

// Shared by both hooks below. It reads only the IPv4 fields, so running it for both codes gives
// the same result as running it once.
void MigrateNetwork(cAHFWNetwork& network, uint32_t eventCode) {
  if (eventCode != 6 && eventCode != 7) return;
  network.ipValue1.SetV4(network.ipv4Value1);
  network.ipValue2.SetV4(network.ipv4Value2);
}

}  // namespace

void cAHFWNetwork::OnStreamEvent(void*, uint32_t eventCode) { MigrateNetwork(*this, eventCode); }

void cAHFWNetwork::OnStreamEvent2(void*, uint32_t eventCode) { MigrateNetwork(*this, eventCode); }
