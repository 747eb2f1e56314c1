/*
 * Turns a StoredContainer into one flat byte string and back. Encoding writes the magic, version,
 * hash algorithm, 8-byte key, the counted name and value pairs with their lengths, then a 64-bit
 * body length and the body XORed with the key. Decoding takes the same fields in the same order
 * through a bounds-checked cursor and fills a local container, which is moved to the caller only
 * after the last check. A new or reordered field therefore has to change in both directions at
 * once.
 */
#include "testbed/velda/framework/container_format.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "common/owner.h"

namespace velda::testbed {
namespace {

constexpr char kMagic[4] = {'Q', 'V', 'R', 'C'};
constexpr uint32_t kVersion = 1;
constexpr size_t kKeySize = 8;

void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void PutU64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

// XOR with the repeating key, so the same call scrambles and restores. With a 3-byte key, body
// byte 4 is combined with key byte 1.
void Scramble(std::string& body, const std::string& key) {
  if (key.empty()) return;
  for (size_t i = 0; i < body.size(); ++i) body[i] ^= key[i % key.size()];
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Take(size_t n, std::string* out) {
    // at_ never passes the end, so this subtraction cannot wrap, whereas at_ + n could for a huge
    // n.
    if (bytes_.size() - at_ < n) return false;
    out->assign(bytes_, at_, n);
    at_ += n;
    return true;
  }
  bool U32(uint32_t* v) {
    std::string b;
    if (!Take(4, &b)) return false;
    std::memcpy(v, b.data(), 4);
    return true;
  }
  bool U64(uint64_t* v) {
    std::string b;
    if (!Take(8, &b)) return false;
    std::memcpy(v, b.data(), 8);
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

std::string EncodeContainer(const StoredContainer& container) {
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, kVersion);
  PutU32(out, container.hashAlgorithm);
  std::string key = container.hashKey;
  // The key field has a fixed width: a 3-byte key gains five zero bytes, a 10-byte key loses its
  // last two. The body is scrambled with this adjusted key, because that is the one a decoder will
  // find.
  key.resize(kKeySize, '\0');
  out += key;
  PutU32(out, static_cast<uint32_t>(container.properties.size()));
  for (const auto& property : container.properties) {
    PutU32(out, static_cast<uint32_t>(property.first.size()));
    out += property.first;
    PutU32(out, static_cast<uint32_t>(property.second.size()));
    out += property.second;
  }
  PutU64(out, container.body.size());
  std::string body = container.body;
  Scramble(body, key);
  out += body;
  return out;
}

bool DecodeContainer(const std::string& bytes, StoredContainer* out) {
  Reader in(bytes);
  std::string magic;
  uint32_t version = 0, count = 0;
  StoredContainer container;
  if (!in.Take(4, &magic) || magic != std::string(kMagic, 4)) return false;
  if (!in.U32(&version) || version != kVersion) return false;
  if (!in.U32(&container.hashAlgorithm) || !in.Take(kKeySize, &container.hashKey) || !in.U32(&count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0;
    std::string name, value;
    if (!in.U32(&size) || !in.Take(size, &name) || !in.U32(&size) || !in.Take(size, &value)) return false;
    container.properties.emplace_back(std::move(name), std::move(value));
  }
  uint64_t bodySize = 0;
  // The length is compared as 64 bits before the cast; in a 32-bit build 0x100000005 would
  // otherwise shrink to 5 and pass.
  if (!in.U64(&bodySize) || bodySize > bytes.size() || !in.Take(static_cast<size_t>(bodySize), &container.body))
    return false;
  // Bytes after the body make the whole input invalid.
  if (!in.AtEnd()) return false;
  Scramble(container.body, container.hashKey);
  *out = std::move(container);
  return true;
}

bool ReadContainerFile(const std::wstring& path, StoredContainer* out) {
  qvr::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  // The limit lets the size fit both size_t and the DWORD that ReadFile takes.
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() &&
      (!::ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()))
    return false;
  return DecodeContainer(bytes, out);
}

}  // namespace velda::testbed
