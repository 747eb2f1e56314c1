/*
 * Builds a complete zip archive in memory. WriteZip passes once over the entries and grows two
 * strings side by side: one takes each local header, name and data, the other the central record
 * that points back at that header. Deflate supplies the compressed bytes and Utf8 the names, while
 * Put16 and Put32 append the header fields in their fixed order. The directory and the end record
 * can only follow the last entry, because they need the final sizes and offsets. The result is
 * moved to the caller as the last step.
 */
#include "testbed/velda/framework/zip_writer.h"

#include <zlib.h>

#include <cstdint>

namespace velda::testbed {
namespace {

constexpr uint16_t kVersion = 20;        // 2.0: deflate
constexpr uint16_t kUtf8Names = 0x0800;  // general-purpose flag bit 11
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// The size and offset fields are 32 bits wide and 0xFFFFFFFF is the zip64 marker, so the checks
// use >= and the largest value that passes is 0xFFFFFFFE.
constexpr uint64_t kLimit = 0xFFFFFFFFull;

void Put16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

bool Deflate(const std::string& in, std::string* out) {
  z_stream stream = {};
  // Negative window bits make zlib write a raw deflate stream without its own header and checksum,
  // which is the form a zip entry holds; the CRC goes into the headers instead.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // The bound covers the worst case for these settings, so a single deflate call with Z_FINISH has
  // room to end the stream.
  out->resize(deflateBound(&stream, static_cast<uLong>(in.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = reinterpret_cast<Bytef*>(&(*out)[0]);
  stream.avail_out = static_cast<uInt>(out->size());
  int r = deflate(&stream, Z_FINISH);
  out->resize(stream.total_out);
  deflateEnd(&stream);
  return r == Z_STREAM_END;
}

}  // namespace

bool WriteZip(const std::vector<ZipEntry>& entries, const SYSTEMTIME& time, std::string* out) {
  // Seconds are kept in steps of two: 13:45:31 becomes 13 << 11 | 45 << 5 | 15, which is 0x6DAF.
  uint16_t dosTime = static_cast<uint16_t>(time.wHour << 11 | time.wMinute << 5 | time.wSecond / 2);
  uint16_t dosDate =
      static_cast<uint16_t>((time.wYear < 1980 ? 0 : time.wYear - 1980) << 9 | time.wMonth << 5 | time.wDay);
  if (entries.size() > 0xFFFF) return false;
  std::string archive, directory;
  for (const ZipEntry& entry : entries) {
    if (entry.bytes.size() >= kLimit) return false;
    std::string name = Utf8(entry.name);
    if (name.size() > 0xFFFF) return false;
    uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(entry.bytes.data()),
                                               static_cast<uInt>(entry.bytes.size())));
    std::string packed;
    if (!Deflate(entry.bytes, &packed)) return false;
    uint16_t method = kDeflated;
    // An empty entry takes this branch too, since even an empty deflate stream has some bytes.
    if (packed.size() >= entry.bytes.size()) {
      packed = entry.bytes;
      method = kStored;
    }
    uint64_t offset = archive.size();
    // 30 is the fixed length of the local header.
    if (offset + 30 + name.size() + packed.size() >= kLimit) return false;

    Put32(archive, 0x04034b50);
    Put16(archive, kVersion);
    Put16(archive, kUtf8Names);
    Put16(archive, method);
    Put16(archive, dosTime);
    Put16(archive, dosDate);
    Put32(archive, crc);
    Put32(archive, static_cast<uint32_t>(packed.size()));
    Put32(archive, static_cast<uint32_t>(entry.bytes.size()));
    Put16(archive, static_cast<uint16_t>(name.size()));
    Put16(archive, 0);
    archive += name;
    archive += packed;

    Put32(directory, 0x02014b50);
    Put16(directory, kVersion);  // made by: MS-DOS attributes, 2.0
    Put16(directory, kVersion);
    Put16(directory, kUtf8Names);
    Put16(directory, method);
    Put16(directory, dosTime);
    Put16(directory, dosDate);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(packed.size()));
    Put32(directory, static_cast<uint32_t>(entry.bytes.size()));
    Put16(directory, static_cast<uint16_t>(name.size()));
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, static_cast<uint32_t>(offset));
    directory += name;
  }
  if (static_cast<uint64_t>(archive.size()) + directory.size() + 22 >= kLimit) return false;
  // Taken before the directory is appended, because the end record needs the position where the
  // directory starts.
  uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<uint16_t>(entries.size()));
  Put16(archive, static_cast<uint16_t>(entries.size()));
  Put32(archive, static_cast<uint32_t>(directory.size()));
  Put32(archive, directoryOffset);
  Put16(archive, 0);
  *out = std::move(archive);
  return true;
}

}  // namespace velda::testbed
