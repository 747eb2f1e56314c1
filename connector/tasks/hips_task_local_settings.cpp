// The "HipsTask" local part and the "Hips" profile's settings share four
// values: the task synchronizer reads them into the local record for the
// agent and writes them back only when one of them changed.
#include <cstddef>

#include "common/records/hips_records.h"

static_assert(offsetof(CHipsSettings, words9) + 7 * sizeof(uint32_t) == 0x108, "Hips mirror 1");
static_assert(offsetof(CHipsSettings, field10) == 0x110, "Hips mirror 2");
static_assert(offsetof(CHipsSettings, words11) == 0x118, "Hips mirrors 3 and 4");
static_assert(offsetof(cYvHipsTaskLocalSettings, hipsWord108) == 0x138, "local mirror 1");
static_assert(offsetof(cYvHipsTaskLocalSettings, hipsValue110) == 0x140, "local mirror 2");
static_assert(offsetof(cYvHipsTaskLocalSettings, hipsWord118) == 0x148, "local mirror 3");
static_assert(offsetof(cYvHipsTaskLocalSettings, hipsWord11C) == 0x14C, "local mirror 4");

void cYvHipsTaskLocalSettings::ReadFromHips(const CHipsSettings& hips) {
  hipsValue110 = hips.field10;
  hipsWord118 = hips.words11[0];
  hipsWord11C = hips.words11[1];
  hipsWord108 = hips.words9[7];
}

bool cYvHipsTaskLocalSettings::WriteToHips(CHipsSettings& hips) const {
  const bool changed = hips.field10 != hipsValue110 || hips.words11[0] != hipsWord118 ||
                       hips.words11[1] != hipsWord11C || hips.words9[7] != hipsWord108;
  hips.field10 = hipsValue110;
  hips.words11[0] = hipsWord118;
  hips.words11[1] = hipsWord11C;
  hips.words9[7] = hipsWord108;
  return changed;
}
