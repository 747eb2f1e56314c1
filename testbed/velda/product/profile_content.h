// What the simulated product keeps of a task beyond its place in the tree
// (ProductProfile's task content), put into the records the Task Manager
// fills and taken back from the records it is given: flags (of a written
// profile), kind, schedule flag,
// creation date, the settings record's type and flag word (and the four
// mirrored values of Hips settings), the schedule and the account.
//
// Nothing of it lives on the framework heap between calls: the settings are
// made fresh by serid on every read, the schedule is kept as bytes.
//
// Threading: under the framework's state lock, as the profile tree.
#pragma once

#include "sdk/velda/results.h"
#include "testbed/velda/product/product_control.h"

class cSerializable;

namespace velda::testbed {

// A profile record (based on cProfile) receives the content; a settings
// record (based on cTaskSettings) read by the profile's name receives the
// flag word and the Hips values; any other record is left alone.
// kErrNotSupported for a settings record of another type than the
// profile's.
result_t FillProfileContent(cSerializable& record, const ProductProfile& profile);

// The content of a written profile (cProfile), policy node (cCfgEx) or
// settings record; other records change nothing.
void TakeProfileContent(ProductProfile& profile, const cSerializable& record);

// The task profiles ProductControl::AddTaskProfiles adds.
std::vector<ProductProfile> TaskProfiles();

}  // namespace velda::testbed
