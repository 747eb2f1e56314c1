#include "connector/product_link/section_code_maps.h"

int32_t DetectionTypeToAgentCode(uint32_t detectionType) {
  switch (detectionType) {
    case 1:
      return 60;
    case 2:
      return 61;
    case 3:
      return 62;
    case 6:
      return 65;
    default:
      return 0;
  }
}
