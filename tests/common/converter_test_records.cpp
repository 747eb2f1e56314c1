/*
 * Builds the static tables that describe the converter tests' records to the serializer. A field
 * array lists a record's members with type, flags and name and ends with SER_END; a descriptor
 * then ties the class, its array and its factory together. Nested records are named in the arrays
 * by their eSerId number, not by a pointer to a descriptor. The pointer array at the end is what
 * the tests can reach from outside, since the rest sits in an unnamed namespace.
 */
#include "tests/common/converter_test_records.h"

namespace {

const cSerFieldDesc kItemFields[] = {
    SER_FIELD(cCnvItem, value, kSerTypeDword, 0, "value"),
    SER_FIELD(cCnvItem, name, kSerTypeRecString, kSerFlagKey, "name"),
    SER_END(),
};

// The base class is the first entry, ahead of the record's own fields. The padding member pad1 has
// no entry, and word, a uint16_t, is given by the bare type number 3.
const cSerFieldDesc kPolicyFields[] = {
    SER_BASE(cCnvPolicy, cPolicySettings),
    SER_FIELD(cCnvPolicy, number, kSerTypeDword, 0, "number"),
    SER_FIELD(cCnvPolicy, small, kSerTypeByte, 0, "small"),
    SER_FIELD(cCnvPolicy, word, 3, 0, "word"),
    SER_FIELD(cCnvPolicy, text, kSerTypeRecString, 0, "text"),
    SER_FIELD(cCnvPolicy, narrow, kSerTypeNarrowText, 0, "narrow"),
    SER_FIELD(cCnvPolicy, wide, kSerTypeWideText, 0, "wide"),
    SER_FIELD(cCnvPolicy, blob, kSerTypeBinary, 0, "blob"),
    SER_FIELD(cCnvPolicy, nested, cCnvItem::eSerId, 0, "nested"),
    SER_FIELD(cCnvPolicy, held, cCnvItem::eSerId, kSerFlagPointer, "held"),
    SER_FIELD(cCnvPolicy, numbers, kSerTypeDword, kSerFlagVector, "numbers"),
    SER_FIELD(cCnvPolicy, items, cCnvItem::eSerId, kSerFlagVector, "items"),
    SER_FIELD(cCnvPolicy, bytes, kSerTypeByte, kSerFlagVector | kSerFlagStreamVector, "bytes"),
    SER_FIELD(cCnvPolicy, text16, kSerTypeString16, 0, "text16"),
    SER_END(),
};

// The order matters: weird stands between two plain dwords, so a test can look at what happened
// before the failing field and after it.
const cSerFieldDesc kBadFields[] = {
    SER_FIELD(cCnvBad, ok, kSerTypeDword, 0, "ok"),
    SER_FIELD(cCnvBad, weird, 0x39, 0, "weird"),
    SER_FIELD(cCnvBad, after, kSerTypeDword, 0, "after"),
    SER_END(),
};

// The same arrangement one level up: a and z surround the nested record that fails.
const cSerFieldDesc kBrokenFields[] = {
    SER_FIELD(cCnvBroken, a, kSerTypeDword, 0, "a"),
    SER_FIELD(cCnvBroken, bad, cCnvBad::eSerId, 0, "bad"),
    SER_FIELD(cCnvBroken, z, kSerTypeDword, 0, "z"),
    SER_END(),
};

// The serialized names start with a capital here, unlike the member names, so a lookup by name has
// to use "ScanObjects".
const cSerFieldDesc kScanRecordFields[] = {
    SER_FIELD(cCnvScanRecord, scanObjects, kSerTypeDword, 0, "ScanObjects"),
    SER_FIELD(cCnvScanRecord, other, kSerTypeDword, 0, "Other"),
    SER_END(),
};

const cSerFieldDesc kValueElementFields[] = {
    SER_FIELD(cCnvValueElement, value, kSerTypeDword, 0, "value"),
    SER_END(),
};

// The two vectors differ in storage: held needs the pointer flag too because its elements are
// cSerObj holders, while values keeps its records in place.
const cSerFieldDesc kHoldersFields[] = {
    SER_FIELD(cCnvHolders, held, cCnvItem::eSerId, kSerFlagPointer | kSerFlagVector, "held"),
    SER_FIELD(cCnvHolders, values, cCnvValueElement::eSerId, kSerFlagVector, "values"),
    SER_END(),
};

tSerObjFactory<cCnvValueElement> g_valueElementFactory;
tSerObjFactory<cCnvHolders> g_holdersFactory;
tSerObjFactory<cCnvItem> g_itemFactory;
tSerObjFactory<cCnvPolicy> g_policyFactory;
tSerObjFactory<cCnvBad> g_badFactory;
tSerObjFactory<cCnvBroken> g_brokenFactory;
tSerObjFactory<cCnvScanRecord> g_scanRecordFactory;

const cSerDescriptor kValueElementDescriptor =
    SER_DESCRIPTOR(cCnvValueElement, kValueElementFields, g_valueElementFactory);
const cSerDescriptor kHoldersDescriptor = SER_DESCRIPTOR(cCnvHolders, kHoldersFields, g_holdersFactory);
const cSerDescriptor kItemDescriptor = SER_DESCRIPTOR(cCnvItem, kItemFields, g_itemFactory);
const cSerDescriptor kPolicyDescriptor = SER_DESCRIPTOR(cCnvPolicy, kPolicyFields, g_policyFactory);
const cSerDescriptor kBadDescriptor = SER_DESCRIPTOR(cCnvBad, kBadFields, g_badFactory);
const cSerDescriptor kBrokenDescriptor = SER_DESCRIPTOR(cCnvBroken, kBrokenFields, g_brokenFactory);
const cSerDescriptor kScanRecordDescriptor = SER_DESCRIPTOR(cCnvScanRecord, kScanRecordFields, g_scanRecordFactory);

}  // namespace

// The bound 7 is repeated in the header. A longer list would not compile, and a shorter one would
// leave null pointers at the end.
const cSerDescriptor* const kConverterTestDescriptors[7] = {
    &kValueElementDescriptor, &kHoldersDescriptor, &kItemDescriptor,       &kPolicyDescriptor,
    &kBadDescriptor,          &kBrokenDescriptor,  &kScanRecordDescriptor,
};
