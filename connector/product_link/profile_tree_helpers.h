// Walkers over the product's profile trees (cProfileEx with its child
// profiles) that the product link uses when it reads, changes and writes
// settings: a policy node tree turned into a profile tree, content-mask bits
// set and cleared throughout a tree, the policy masks cleared throughout a
// tree, and the task-settings flag words carried from one tree to another
// by profile name.
//
// The walkers report nothing: a child that cannot be handled is skipped.
// Each goes down kMaxProfileTreeDepth levels below the profile it is given
// and no further: the agent shapes these trees, and a deeper profile is left
// as it is (traced once per walk) rather than walked on the stack.
// Child records are created through the framework root, so a root must be
// bound.
//
// Threads: none takes a lock; they run on the caller's records, one thread
// at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/records/profile_records.h"

// Task-settings flag words by profile name, carried from one tree to another.
using ProfileFlagMap = std::map<std::wstring, uint32_t>;

constexpr uint32_t kMaxProfileTreeDepth = 64;

// target's names and configuration become the node's, and one new child
// profile per child node is appended, filled the same way, in order.
void ProfileExFromCfgEx(cProfileEx& target, const cCfgEx& source);

// The other way: node is cleared and filled from profile: its configuration
// (the field mask included), its names and one child node per child profile,
// in order. The first failing string copy or list growth stops the walk; its
// result. The product shapes these trees, so this walk has no depth bound.
int32_t CfgExFromProfileEx(cCfgEx& node, const cProfileEx& profile);

// The content mask of the profile's configuration becomes
// (mask | set) & ~clear, for the profile and every profile below it.
void UpdateProfileTreeFlags(cProfile& profile, uint32_t set, uint32_t clear);

// Zeroes the locked and mandatory masks of the profile's configuration and
// of its settings record, for the profile and every profile below it.
void ClearProfileTreePolicyMasks(cProfile& profile);

// For every profile of the tree whose settings are task settings: its flag
// word is stored under its name.
void SaveProfileTreeTaskSettingsFlags(const cProfile& profile, ProfileFlagMap& flags);

// For every profile of the tree whose settings are task settings: its flag
// word becomes the one stored under its name, or, for a name not stored,
// the word a fresh record of its settings' type starts with (0 when none can
// be made).
void RestoreProfileTreeTaskSettingsFlags(cProfile& profile, const ProfileFlagMap& flags);
