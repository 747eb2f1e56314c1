// The memory form of a Params tree (format 0x20001); the byte layout is
// described beside ZQPAR_SerializeToMemory2 in sdk/agent/zqpar.h.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "sdk/agent/zqpar.h"
#include "testbed/agent_sdk/sdk_state.h"
#include "testbed/agent_sdk/values.h"

namespace qvr::testbed::agent_sdk {
namespace {

// Four bytes with no terminating zero, which is why they are written with Raw and compared with
// memcmp rather than as a string.
constexpr char kMagic[4] = {'Z', 'Q', 'P', 'M'};
// Both directions enforce this limit, so a tree that can be written is never too deep to read
// back. The root is depth 0; a tree or array at depth 64 passes and one at 65 is refused, which
// bounds the recursion.
constexpr int kMaxDepth = 64;
// Four bytes of magic, four of format and four holding the length of everything that follows.
constexpr size_t kHeaderSize = 12;

// Raised for every defect of an input; the caller turns it into the SDK error.
struct Malformed {};

// Appends to one growing buffer, with Tree and Item calling each other for nested values. Numbers
// are copied in the machine's own byte order, so on Windows U32(5) becomes 05 00 00 00. Reader
// must take the fields in exactly the order they are put here.
class Writer {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  // The length counts wchar_t units, not bytes, and no terminator is stored: with two-byte
  // characters "ab" takes 4 + 4 = 8 bytes.
  void Text(const wchar_t* text) {
    size_t n = std::wcslen(text);
    U32(static_cast<uint32_t>(n));
    Raw(text, n * sizeof(wchar_t));
  }

  // Writes the number of names, then a name and an item for each, in the order GetValueNames
  // gives. The names array and each value are owned by hand here, so each catch block releases its
  // own before passing the exception on.
  void Tree(ZQPAR::Params* params, int depth) {
    if (depth > kMaxDepth) Raise(ZQSTDERR_INVALID_ARGUMENT, "pParams");
    ZQSTD::TYWSTRARR names{nullptr, 0};
    params->GetValueNames(&names);
    try {
      U32(names.count);
      for (unsigned long i = 0; i < names.count; ++i) {
        ZQPAR::Value* value = nullptr;
        params->GetValueNoThrow(names.items[i], &value);
        Text(names.items[i]);
        try {
          Item(value, depth);
        } catch (...) {
          if (value) value->Release();
          throw;
        }
        if (value) value->Release();
      }
    } catch (...) {
      ZQSTD_FreeArrayWSTR(&names);
      throw;
    }
    ZQSTD_FreeArrayWSTR(&names);
  }

  // One type byte followed by the payload. A null is the single byte 0, which Reader accepts as an
  // array item but refuses as a named value.
  void Item(ZQPAR::Value* value, int depth) {
    if (!value) {
      U8(0);
      return;
    }
    long type = value->GetType();
    U8(static_cast<uint8_t>(type));
    switch (type) {
      case ZQPAR::STRING_T: Text(static_cast<ZQPAR::StringValue*>(value)->GetValue()); break;
      case ZQPAR::BOOL_T: U8(static_cast<ZQPAR::BoolValue*>(value)->GetValue() ? 1 : 0); break;
      // The cast keeps the bit pattern: -1 is stored as FF FF FF FF, and the cast back to the
      // 32-bit long of Windows gives -1 again.
      case ZQPAR::INT_T: U32(static_cast<uint32_t>(static_cast<ZQPAR::IntValue*>(value)->GetValue())); break;
      case ZQPAR::LONG_T: {
        long long v = static_cast<ZQPAR::LongValue*>(value)->GetValue();
        Raw(&v, 8);
        break;
      }
      case ZQPAR::DATETIME_T:
        U32(static_cast<uint32_t>(static_cast<ZQPAR::DateTimeValue*>(value)->GetValue()));
        break;
      case ZQPAR::DATE_T: {
        ZQPAR::Date d = static_cast<ZQPAR::DateValue*>(value)->GetValue();
        U32(static_cast<uint32_t>(d.year));
        U32(static_cast<uint32_t>(d.month));
        U32(static_cast<uint32_t>(d.day));
        break;
      }
      case ZQPAR::BINARY_T: {
        auto* b = static_cast<ZQPAR::BinaryValue*>(value);
        U32(b->GetSize());
        if (b->GetSize()) Raw(b->GetData(), b->GetSize());
        break;
      }
      case ZQPAR::FLOAT_T: {
        float v = static_cast<ZQPAR::FloatValue*>(value)->GetValue();
        Raw(&v, 4);
        break;
      }
      case ZQPAR::DOUBLE_T: {
        double v = static_cast<ZQPAR::DoubleValue*>(value)->GetValue();
        Raw(&v, 8);
        break;
      }
      case ZQPAR::PARAMS_T: Tree(static_cast<ZQPAR::ParamsValue*>(value)->GetValue(), depth + 1); break;
      case ZQPAR::ARRAY_T: {
        // Tree checks the depth of nested trees itself, but an array inside an array never passes
        // through Tree, so without this test such nesting would recurse without a limit.
        if (depth + 1 > kMaxDepth) Raise(ZQSTDERR_INVALID_ARGUMENT, "pParams");
        auto* a = static_cast<ZQPAR::ArrayValue*>(value);
        unsigned long n = a->GetSize();
        U32(n);
        for (unsigned long i = 0; i < n; ++i) {
          ZQPAR::Value* item = nullptr;
          a->GetAt(i, &item);
          try {
            Item(item, depth + 1);
          } catch (...) {
            if (item) item->Release();
            throw;
          }
          if (item) item->Release();
        }
        break;
      }
      default: Raise(ZQSTDERR_INVALID_ARGUMENT, "pParams");  // a foreign value of no known type
    }
  }

  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Releases what it holds unless told to keep it.
template <class T>
struct Holder {
  T* p = nullptr;
  ~Holder() {
    if (p) p->Release();
  }
  // Clears p first, so the destructor finds nothing and the reference passes to the caller.
  T* Take() {
    T* t = p;
    p = nullptr;
    return t;
  }
};

// Walks forward over borrowed input and checks each length before using it. Malformed can be
// thrown at any point, so objects under construction sit in Holders that release them during
// unwinding.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  void Need(size_t n) {
    // Compares with the bytes left instead of computing p_ + n, which could run past the address
    // range for a huge n.
    if (static_cast<size_t>(end_ - p_) < n) throw Malformed{};
  }
  uint8_t U8() {
    Need(1);
    return *p_++;
  }
  uint32_t U32() {
    uint32_t v;
    Raw(&v, 4);
    return v;
  }
  void Raw(void* out, size_t n) {
    Need(n);
    std::memcpy(out, p_, n);
    p_ += n;
  }
  std::wstring Text() {
    uint32_t n = U32();
    // Dividing the bytes left avoids the overflow that n * sizeof(wchar_t) could have in 32 bits.
    // With 10 bytes left and two-byte characters, at most 5 are accepted, and the test comes
    // before the string is allocated.
    if (n > static_cast<size_t>(end_ - p_) / sizeof(wchar_t)) throw Malformed{};
    std::wstring s(n, L'\0');
    Raw(&s[0], n * sizeof(wchar_t));
    // The text is passed on through c_str(), so an embedded zero would silently cut it short and
    // could make two different names equal.
    if (s.find(L'\0') != std::wstring::npos) throw Malformed{};
    return s;
  }
  bool AtEnd() const { return p_ == end_; }

  ZQPAR::Params* Tree(int depth) {
    if (depth > kMaxDepth) throw Malformed{};
    Holder<ZQPAR::Params> params;
    params.p = NewParams();
    // The minimum entry is a four-byte name length plus a type byte. With 12 bytes left after the
    // count, 12 / 5 = 2, so a count of 3 is refused before the loop starts.
    uint32_t count = U32();
    // Each entry takes at least five bytes: a count past that is a lie.
    if (count > static_cast<size_t>(end_ - p_) / 5) throw Malformed{};
    for (uint32_t i = 0; i < count; ++i) {
      std::wstring name = Text();
      Holder<ZQPAR::Value> value;
      value.p = Item(depth);
      if (!value.p || params.p->HasValue(name.c_str())) throw Malformed{};  // Params hold no null, no twice
      // AddValue takes a reference of its own; the Holder then drops the one from Item, leaving
      // the tree as owner.
      params.p->AddValue(name.c_str(), value.p);
    }
    return params.Take();
  }

  // Null for a null array item (type 0).
  ZQPAR::Value* Item(int depth) {
    uint8_t type = U8();
    if (type == 0) return nullptr;
    if (type > ZQPAR::ARRAY_T) throw Malformed{};
    Holder<ZQPAR::Value> value;
    // Containers are handled first: a Params value is made from a finished tree, and an array
    // needs its size before its items. The simple types share the NewValue call below.
    switch (type) {
      case ZQPAR::PARAMS_T: {
        Holder<ZQPAR::Params> tree;
        tree.p = Tree(depth + 1);
        ZQPAR::ParamsValue* v = nullptr;
        ZQPAR::CreateValue(tree.p, &v);
        value.p = v;
        return value.Take();
      }
      case ZQPAR::ARRAY_T: {
        if (depth + 1 > kMaxDepth) throw Malformed{};
        uint32_t n = U32();
        // Bounds the SetSize call by the input: with 3 bytes left, n can be 3 at most, which fits
        // three null items.
        if (n > static_cast<size_t>(end_ - p_)) throw Malformed{};  // one byte per item at least
        value.p = NewValue(ZQPAR::ARRAY_T);
        auto* a = static_cast<ZQPAR::ArrayValue*>(value.p);
        a->SetSize(n);
        for (uint32_t i = 0; i < n; ++i) {
          Holder<ZQPAR::Value> item;
          item.p = Item(depth + 1);
          a->SetAt(i, item.p);
        }
        return value.Take();
      }
      default: break;
    }
    value.p = NewValue(type);
    switch (type) {
      // The temporary string lives until the end of the full statement, so the pointer is valid
      // throughout SetValue.
      case ZQPAR::STRING_T: static_cast<ZQPAR::StringValue*>(value.p)->SetValue(Text().c_str()); break;
      case ZQPAR::BOOL_T: {
        uint8_t b = U8();
        if (b > 1) throw Malformed{};
        static_cast<ZQPAR::BoolValue*>(value.p)->SetValue(b != 0);
        break;
      }
      case ZQPAR::INT_T: static_cast<ZQPAR::IntValue*>(value.p)->SetValue(static_cast<long>(U32())); break;
      case ZQPAR::LONG_T: {
        long long v;
        Raw(&v, 8);
        static_cast<ZQPAR::LongValue*>(value.p)->SetValue(v);
        break;
      }
      case ZQPAR::DATETIME_T:
        static_cast<ZQPAR::DateTimeValue*>(value.p)->SetValue(static_cast<long>(U32()));
        break;
      case ZQPAR::DATE_T: {
        ZQPAR::Date d;
        d.year = static_cast<long>(U32());
        d.month = static_cast<long>(U32());
        d.day = static_cast<long>(U32());
        static_cast<ZQPAR::DateValue*>(value.p)->SetValue(d);
        break;
      }
      case ZQPAR::BINARY_T: {
        uint32_t n = U32();
        // The block is used in place and p_ is advanced by hand, so the check that Raw would make
        // has to be done here.
        Need(n);
        static_cast<ZQPAR::BinaryValue*>(value.p)->SetValue(p_, n);
        p_ += n;
        break;
      }
      case ZQPAR::FLOAT_T: {
        float v;
        Raw(&v, 4);
        static_cast<ZQPAR::FloatValue*>(value.p)->SetValue(v);
        break;
      }
      case ZQPAR::DOUBLE_T: {
        double v;
        Raw(&v, 8);
        static_cast<ZQPAR::DoubleValue*>(value.p)->SetValue(v);
        break;
      }
      default: throw Malformed{};
    }
    return value.Take();
  }

 private:
  // p_ never passes end_; Need relies on this when it casts the difference to an unsigned type.
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace
}  // namespace qvr::testbed::agent_sdk

using namespace qvr::testbed::agent_sdk;

// Arguments are checked before any work, and *ppChunk is assigned only once the whole tree is
// written, so a failure midway leaves the caller's pointer as it was.
extern "C" void ZQPAR_SerializeToMemory2(long format, ZQPAR::Params* params, ZQSTD::MemoryChunk** ppChunk) {
  CheckFailure(Operation::SerializeToMemory);
  if (format != ZQPAR_MEMORY_FORMAT_2) Raise(ZQSTDERR_INVALID_ARGUMENT, "format");
  RequireArg(params, "pParams");
  RequireArg(ppChunk, "ppChunk");
  InternalScope internal;
  try {
    Writer writer;
    writer.Raw(kMagic, 4);
    writer.U32(static_cast<uint32_t>(format));
    // Holds the place of the length, which is unknown until the tree is written and is patched in
    // at offset 8 below. An empty tree is just its four-byte count: 16 bytes in total, so the
    // length is 4.
    writer.U32(0);
    writer.Tree(params, 0);
    auto& bytes = writer.bytes();
    uint32_t rest = static_cast<uint32_t>(bytes.size() - kHeaderSize);
    std::memcpy(&bytes[8], &rest, 4);
    *ppChunk = NewMemoryChunk(bytes.data(), static_cast<unsigned long>(bytes.size()));
  } catch (const std::bad_alloc&) {
    Raise(ZQSTDERR_NO_MEMORY);
  }
}

// On input, *format is either 0, to accept what the data says, or the one supported format. Both
// outputs are written only after the entire input has been accepted.
extern "C" void ZQPAR_DeserializeFromMemory2(const void* data, unsigned long size, long* format,
                                             ZQPAR::Params** ppParams) {
  CheckFailure(Operation::DeserializeFromMemory);
  RequireArg(format, "pFormat");
  RequireArg(ppParams, "ppParams");
  if (*format != 0 && *format != ZQPAR_MEMORY_FORMAT_2) Raise(ZQSTDERR_INVALID_ARGUMENT, "format");
  if (!data && size) Raise(ZQSTDERR_INVALID_ARGUMENT, "pData");
  InternalScope internal;
  try {
    Reader header(static_cast<const uint8_t*>(data), size);
    char magic[4];
    header.Raw(magic, 4);
    uint32_t found = header.U32();
    uint32_t rest = header.U32();
    // Reading the header has already thrown for fewer than 12 bytes, so the subtraction cannot
    // wrap. The length must match exactly: a cut or extended block is refused before its tree is
    // parsed.
    if (std::memcmp(magic, kMagic, 4) != 0 || found != ZQPAR_MEMORY_FORMAT_2 || rest != size - kHeaderSize)
      throw Malformed{};
    Reader body(static_cast<const uint8_t*>(data) + kHeaderSize, rest);
    ZQPAR::Params* params = body.Tree(0);
    // Bytes left after the tree mean that its counts disagree with the header length. No Holder
    // guards params here, so it is released by hand.
    if (!body.AtEnd()) {
      params->Release();
      throw Malformed{};
    }
    *ppParams = params;
    *format = static_cast<long>(found);
  } catch (const Malformed&) {
    // Malformed is private to this code and must not leave the exported function; callers see an
    // SDK error instead.
    Raise(ZQSTDERR_INVALID_ARGUMENT, "pData");
  } catch (const std::bad_alloc&) {
    Raise(ZQSTDERR_NO_MEMORY);
  }
}
