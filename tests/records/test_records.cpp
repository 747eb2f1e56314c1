/*
 * Defines the descriptors that the record tests look up: three records that form a chain, C on B
 * on A, and one that stands alone. A descriptor ties a record type to its field table and to the
 * factory object for that type, and the array at the end gathers the four with bases ahead of the
 * records built on them.
 */
#include "tests/records/test_records.h"

const cSerFieldDesc kTestLevelAFields[] = {
    SER_FIELD(cTestLevelA, m_a, kSerTypeDword, 0, "a"),
    SER_FIELD(cTestLevelA, m_name, kSerTypeRecString, kSerFlagKey, "name"),
    SER_END(),
};

// Tests refer to entries by position, with the base entry at 0, so a new field in the middle
// shifts what they expect.
const cSerFieldDesc kTestLevelBFields[] = {
    SER_BASE(cTestLevelB, cTestLevelA),
    SER_FIELD(cTestLevelB, m_b, kSerTypeDword, 0, "b"),
    SER_FIELD(cTestLevelB, m_list, kSerTypeRecString, kSerFlagVector, "list"),
    SER_FIELD(cTestLevelB, m_title, kSerTypeRecString, kSerFlagKey, "title"),
    SER_END(),
};

// The uncounted field has a position here but no ordinal: "nested" is entry 3 and ordinal 6.
const cSerFieldDesc kTestLevelCFields[] = {
    SER_BASE(cTestLevelC, cTestLevelB),
    SER_FIELD(cTestLevelC, m_c, kSerTypeDword, 0, "c"),
    SER_FIELD(cTestLevelC, m_skipped, kSerTypeDword, kSerFlagNotCounted, "skipped"),
    SER_FIELD(cTestLevelC, m_nested, cTestLevelA::eSerId, 0, "nested"),
    SER_FIELD(cTestLevelC, m_held, cTestLevelA::eSerId, kSerFlagPointer, "held"),
    SER_FIELD(cTestLevelC, m_numbers, kSerTypeDword, kSerFlagVector, ""),
    SER_END(),
};

const cSerFieldDesc kTestOtherFields[] = {
    SER_FIELD(cTestOther, m_x, kSerTypeDword, 0, "x"),
    SER_END(),
};

namespace {
tSerObjFactory<cTestLevelA> g_levelAFactory;
tSerObjFactory<cTestLevelB> g_levelBFactory;
tSerObjFactory<cTestLevelC> g_levelCFactory;
tSerObjFactory<cTestOther> g_otherFactory;
}  // namespace

const cSerDescriptor kTestLevelADescriptor = SER_DESCRIPTOR(cTestLevelA, kTestLevelAFields, g_levelAFactory);
const cSerDescriptor kTestLevelBDescriptor = SER_DESCRIPTOR(cTestLevelB, kTestLevelBFields, g_levelBFactory);
const cSerDescriptor kTestLevelCDescriptor = SER_DESCRIPTOR(cTestLevelC, kTestLevelCFields, g_levelCFactory);
const cSerDescriptor kTestOtherDescriptor = SER_DESCRIPTOR(cTestOther, kTestOtherFields, g_otherFactory);

const cSerDescriptor* const kTestDescriptors[4] = {&kTestLevelADescriptor, &kTestLevelBDescriptor,
                                                    &kTestLevelCDescriptor, &kTestOtherDescriptor};
