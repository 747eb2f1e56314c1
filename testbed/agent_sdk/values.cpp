// Values, arrays, the values factory and ZQPAR::CreateValue.
#include "testbed/agent_sdk/values.h"

#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "testbed/agent_sdk/sdk_state.h"

namespace qvr::testbed::agent_sdk {
namespace {

// Implements the typed value objects that carry parameters, the factory that makes empty ones and
// the CreateValue functions that make filled ones. Each value inherits its reference count and
// live-object count from RefCounted and starts with one reference, which belongs to the caller.
// Creation for callers runs through Create, which counts the call, checks the out pointer and
// turns bad_alloc into an agent error. Containers hold references to their contents and give them
// up in their destructors. Clone makes an independent copy, also of nested contents.
template <class I, long kType>
class ValueBase : public RefCounted<I, ObjectKind::Value> {
 public:
  long GetType() override { return kType; }
  void Reserved4() override { Raise(ZQSTDERR_NOT_IMPLEMENTED); }
};

// Values whose contents are one copyable scalar.
template <class I, long kType, class T>
class ScalarValue final : public ValueBase<I, kType> {
 public:
  explicit ScalarValue(T value = T()) : value_(value) {}
  void Clone(ZQPAR::Value** ppValue) override {
    RequireArg(ppValue, "ppValue");
    *ppValue = new ScalarValue(value_);
  }
  // Class types such as Date are taken by const reference and plain scalars by value, so that one
  // template can override the differing signatures of the interfaces.
  void SetValue(typename std::conditional<std::is_class<T>::value, const T&, T>::type value) override {
    value_ = value;
  }
  T GetValue() override { return value_; }

 private:
  T value_;
};

using BoolValueImpl = ScalarValue<ZQPAR::BoolValue, ZQPAR::BOOL_T, bool>;
using IntValueImpl = ScalarValue<ZQPAR::IntValue, ZQPAR::INT_T, long>;
using LongValueImpl = ScalarValue<ZQPAR::LongValue, ZQPAR::LONG_T, long long>;
using DateTimeValueImpl = ScalarValue<ZQPAR::DateTimeValue, ZQPAR::DATETIME_T, long>;
using DateValueImpl = ScalarValue<ZQPAR::DateValue, ZQPAR::DATE_T, ZQPAR::Date>;
using FloatValueImpl = ScalarValue<ZQPAR::FloatValue, ZQPAR::FLOAT_T, float>;
using DoubleValueImpl = ScalarValue<ZQPAR::DoubleValue, ZQPAR::DOUBLE_T, double>;

// Null text is stored as an empty string, so GetValue gives a terminated string in every case. Its
// pointer is into text_ and lasts until the next SetValue or the end of the object.
class StringValueImpl final : public ValueBase<ZQPAR::StringValue, ZQPAR::STRING_T> {
 public:
  explicit StringValueImpl(const wchar_t* text = nullptr) : text_(text ? text : L"") {}
  void Clone(ZQPAR::Value** ppValue) override {
    RequireArg(ppValue, "ppValue");
    *ppValue = new StringValueImpl(text_.c_str());
  }
  void SetValue(const wchar_t* text) override { text_ = text ? text : L""; }
  void Reserved6() override { Raise(ZQSTDERR_NOT_IMPLEMENTED); }
  const wchar_t* GetValue() override { return text_.c_str(); }

 private:
  std::wstring text_;
};

class BinaryValueImpl final : public ValueBase<ZQPAR::BinaryValue, ZQPAR::BINARY_T> {
 public:
  BinaryValueImpl() = default;
  BinaryValueImpl(const void* data, unsigned long size) { SetValue(data, size); }
  // The bytes may have been secret: wipe them before the memory goes back.
  ~BinaryValueImpl() override {
    // The marker check must come before Wipe, which would erase what it looks for.
    if (!bytes_.empty()) CheckReleasedBinary(bytes_.data(), bytes_.size());
    Wipe();
  }
  void Clone(ZQPAR::Value** ppValue) override {
    RequireArg(ppValue, "ppValue");
    *ppValue = new BinaryValueImpl(bytes_.data(), static_cast<unsigned long>(bytes_.size()));
  }
  void SetValue(const void* data, unsigned long size) override {
    if (!data && size) Raise(ZQSTDERR_INVALID_ARGUMENT, "pData");
    // The new bytes are copied before the old ones are wiped. The caller may therefore pass this
    // value's own GetData pointer, and a failed allocation leaves the old contents untouched.
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + size);
    Wipe();
    // After the swap the local vector holds the old buffer, already zeroed, and frees it on
    // return.
    bytes_.swap(bytes);
  }
  void Reserved6() override { Raise(ZQSTDERR_NOT_IMPLEMENTED); }
  // An empty value gives null together with size 0.
  void* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  unsigned long GetSize() override { return static_cast<unsigned long>(bytes_.size()); }

 private:
  void Wipe() {
    if (!bytes_.empty()) ::SecureZeroMemory(bytes_.data(), bytes_.size());
  }
  std::vector<unsigned char> bytes_;
};

// Holds one reference to a Params that is never null, so the methods use params_ without checking
// it.
class ParamsValueImpl final : public ValueBase<ZQPAR::ParamsValue, ZQPAR::PARAMS_T> {
 public:
  // Takes over one reference to params.
  explicit ParamsValueImpl(ZQPAR::Params* params) : params_(params) {}
  ~ParamsValueImpl() override { params_->Release(); }
  void Clone(ZQPAR::Value** ppValue) override {
    RequireArg(ppValue, "ppValue");
    // Keeps the calls the copy makes to the SDK from being counted or from using up an injected
    // failure meant for the caller.
    InternalScope internal;
    ZQPAR::Params* copy = nullptr;
    params_->Clone(&copy);
    try {
      *ppValue = new ParamsValueImpl(copy);
    } catch (...) {
      // The new value did not come into being and so did not take over the copy's reference; it is
      // given up here.
      copy->Release();
      throw;
    }
  }
  void SetValue(ZQPAR::Params* params) override {
    // Null stands for a new empty Params. It is created before anything is released, so a failure
    // leaves the old contents in place.
    ZQPAR::Params* held = params ? params : NewParams();
    // The new reference is taken before the old one is released; otherwise setting the Params
    // already held could delete it.
    if (params) params->AddRef();
    params_->Release();
    params_ = held;
  }
  // Adds no reference: the pointer is good only while this value holds that Params.
  ZQPAR::Params* GetValue() override { return params_; }

 private:
  ZQPAR::Params* params_;
};

// Each slot holds null or one reference to a value, which the array releases when the slot is
// overwritten, cut off or destroyed with the array.
class ArrayValueImpl final : public ValueBase<ZQPAR::ArrayValue, ZQPAR::ARRAY_T> {
 public:
  ArrayValueImpl() = default;
  ~ArrayValueImpl() override {
    for (ZQPAR::Value* item : items_)
      if (item) item->Release();
  }
  void Clone(ZQPAR::Value** ppValue) override {
    RequireArg(ppValue, "ppValue");
    InternalScope internal;
    auto* copy = new ArrayValueImpl();
    try {
      // With the room reserved, push_back below cannot throw, so an item just cloned is not lost
      // between Clone and its slot.
      copy->items_.reserve(items_.size());
      for (ZQPAR::Value* item : items_) {
        ZQPAR::Value* itemCopy = nullptr;
        if (item) item->Clone(&itemCopy);
        copy->items_.push_back(itemCopy);
      }
    } catch (...) {
      // Releasing the partial copy also releases the items already placed in it. The caller's
      // pointer is written only after full success.
      copy->Release();
      throw;
    }
    *ppValue = copy;
  }
  void SetSize(unsigned long size) override {
    CheckFailure(Operation::ArraySetSize);
    if (size > 0x00FFFFFF) Raise(ZQSTDERR_NO_MEMORY);
    // Shrinking from 3 to 1 releases slots 2 and 1 in that order. Growing from 1 to 3 adds two
    // null slots.
    while (items_.size() > size) {
      if (items_.back()) items_.back()->Release();
      items_.pop_back();
    }
    items_.resize(size, nullptr);
  }
  unsigned long GetSize() override { return static_cast<unsigned long>(items_.size()); }
  void SetAt(unsigned long index, ZQPAR::Value* value) override {
    CheckFailure(Operation::ArraySetAt);
    if (index >= items_.size()) Raise(ZQSTDERR_OUT_OF_RANGE);
    // Taking the new reference first keeps a value alive when it is stored again in the slot that
    // already holds it. A null value empties the slot.
    if (value) value->AddRef();
    if (items_[index]) items_[index]->Release();
    items_[index] = value;
  }
  void GetAt(unsigned long index, ZQPAR::Value** ppValue) override {
    CheckFailure(Operation::ArrayGetAt);
    RequireArg(ppValue, "ppValue");
    if (index >= items_.size()) Raise(ZQSTDERR_OUT_OF_RANGE);
    *ppValue = items_[index];
    // The caller gets its own reference and must release it; an empty slot gives null without an
    // error.
    if (*ppValue) (*ppValue)->AddRef();
  }

 private:
  std::vector<ZQPAR::Value*> items_;
};

// Creates with CreateValue's failure check and the out-pointer check, turning
// an allocation failure into the SDK's error.
template <class Out, class Make>
void Create(Out** ppValue, Make make) {
  // The injected failure comes before the pointer check, so a call with a null out pointer is
  // counted too.
  CheckFailure(Operation::CreateValue);
  RequireArg(ppValue, "ppValue");
  try {
    *ppValue = make();
  } catch (const std::bad_alloc&) {
    Raise(ZQSTDERR_NO_MEMORY);
  }
}

// All creators count as the one operation CreateValue, so an injected failure hits whichever is
// called next. The values start empty or zero, and a date starts as 0, 0, 0.
class ValuesFactoryImpl final : public RefCounted<ZQPAR::ValuesFactory, ObjectKind::ValuesFactory> {
 public:
  void CreateStringValue(ZQPAR::StringValue** pp) override { Create(pp, [] { return new StringValueImpl(); }); }
  void CreateBoolValue(ZQPAR::BoolValue** pp) override { Create(pp, [] { return new BoolValueImpl(); }); }
  void CreateIntValue(ZQPAR::IntValue** pp) override { Create(pp, [] { return new IntValueImpl(); }); }
  void CreateLongValue(ZQPAR::LongValue** pp) override { Create(pp, [] { return new LongValueImpl(); }); }
  void CreateDateTimeValue(ZQPAR::DateTimeValue** pp) override {
    Create(pp, [] { return new DateTimeValueImpl(); });
  }
  void CreateDateValue(ZQPAR::DateValue** pp) override {
    Create(pp, [] { return new DateValueImpl(ZQPAR::Date{0, 0, 0}); });
  }
  void CreateBinaryValue(ZQPAR::BinaryValue** pp) override { Create(pp, [] { return new BinaryValueImpl(); }); }
  void CreateFloatValue(ZQPAR::FloatValue** pp) override { Create(pp, [] { return new FloatValueImpl(); }); }
  void CreateDoubleValue(ZQPAR::DoubleValue** pp) override { Create(pp, [] { return new DoubleValueImpl(); }); }
  void CreateParamsValue(ZQPAR::ParamsValue** pp) override {
    Create(pp, [] { return new ParamsValueImpl(NewParams()); });
  }
  void CreateArrayValue(ZQPAR::ArrayValue** pp) override { Create(pp, [] { return new ArrayValueImpl(); }); }
};

}  // namespace

// Counts no CreateValue call and lets bad_alloc pass through unchanged. The result carries one
// reference for the caller.
ZQPAR::Value* NewValue(long type) {
  switch (type) {
    case ZQPAR::STRING_T: return new StringValueImpl();
    case ZQPAR::BOOL_T: return new BoolValueImpl();
    case ZQPAR::INT_T: return new IntValueImpl();
    case ZQPAR::LONG_T: return new LongValueImpl();
    case ZQPAR::DATETIME_T: return new DateTimeValueImpl();
    case ZQPAR::DATE_T: return new DateValueImpl(ZQPAR::Date{0, 0, 0});
    case ZQPAR::BINARY_T: return new BinaryValueImpl();
    case ZQPAR::FLOAT_T: return new FloatValueImpl();
    case ZQPAR::DOUBLE_T: return new DoubleValueImpl();
    case ZQPAR::PARAMS_T: return new ParamsValueImpl(NewParams());
    case ZQPAR::ARRAY_T: return new ArrayValueImpl();
    default: return nullptr;
  }
}

}  // namespace qvr::testbed::agent_sdk

using namespace qvr::testbed::agent_sdk;

namespace ZQPAR {

// The overloads are told apart by the out pointer as well: a long gives an IntValue or a
// DateTimeValue depending on the pointer passed.
void CreateValue(const wchar_t* text, StringValue** pp) { Create(pp, [&] { return new StringValueImpl(text); }); }
void CreateValue(bool value, BoolValue** pp) { Create(pp, [&] { return new BoolValueImpl(value); }); }
void CreateValue(long value, IntValue** pp) { Create(pp, [&] { return new IntValueImpl(value); }); }
void CreateValue(long long value, LongValue** pp) { Create(pp, [&] { return new LongValueImpl(value); }); }
void CreateValue(long seconds, DateTimeValue** pp) { Create(pp, [&] { return new DateTimeValueImpl(seconds); }); }
void CreateValue(const Date& date, DateValue** pp) { Create(pp, [&] { return new DateValueImpl(date); }); }
void CreateValue(const void* data, unsigned long size, BinaryValue** pp) {
  // Raised before Create runs, so such a call is not counted and uses up no injected failure.
  if (!data && size) Raise(ZQSTDERR_INVALID_ARGUMENT, "pData");
  Create(pp, [&] { return new BinaryValueImpl(data, size); });
}
void CreateValue(float value, FloatValue** pp) { Create(pp, [&] { return new FloatValueImpl(value); }); }
void CreateValue(double value, DoubleValue** pp) { Create(pp, [&] { return new DoubleValueImpl(value); }); }
void CreateValue(Params* params, ParamsValue** pp) {
  Create(pp, [&] {
    // The value keeps its own reference beside the caller's. With null it takes the one reference
    // of a new empty Params instead.
    if (params) params->AddRef();
    ZQPAR::Params* held = params ? params : NewParams();
    try {
      return new ParamsValueImpl(held);
    } catch (...) {
      // Gives back the reference taken above, since no value exists to release it later.
      held->Release();
      throw;
    }
  });
}

}  // namespace ZQPAR

extern "C" void ZQPAR_CreateValuesFactory(ZQPAR::ValuesFactory** ppFactory) {
  CheckFailure(Operation::CreateValuesFactory);
  RequireArg(ppFactory, "ppFactory");
  try {
    *ppFactory = new ValuesFactoryImpl();
  } catch (const std::bad_alloc&) {
    Raise(ZQSTDERR_NO_MEMORY);
  }
}
