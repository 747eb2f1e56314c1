#include "common/records/task_records.h"

void cTaskReportDsc::Clear() {
  text1.clear();
  text2.clear();
  number = -1;
  values.clear();
}
