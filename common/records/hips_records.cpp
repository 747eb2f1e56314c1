/*
 * Sets nonzero defaults inside nested records, whose own types start them zeroed.
 */
#include "common/records/hips_records.h"

CHipsSettings::CHipsSettings() {
  resources.field3 = 32;
  const uint32_t firewallDefaults[6] = {1, 199407, 0, 1, 3, 0};
  for (int i = 0; i < 6; ++i) firewall.words[i] = firewallDefaults[i];
}
