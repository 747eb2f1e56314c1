// The content of the simulated product's installation: the data file
// "installed_content.txt" (testbed/velda/product/, copied beside
// vdremote.dll by the build) read into the product's tables through the
// product's own controls, so what it adds is what a test could add.
//
// The product takes it once per process, when the framework is first
// initialised (API entry 0) and no one has taken vdremote.dll's control
// before: an agent host that uses only the connector's exports meets a
// product with items in every list, while a test that drives the testbed
// takes the control first and starts from the empty product
// (Control::Reset empties it in any case). Control::LoadInstalledContent
// reads a data file of the caller's choice.
//
// The format is described at the top of the data file. A line the reader
// does not understand (an unknown kind or name, a number that is not one)
// is reported and skipped, so a mistake in the file is seen, never guessed
// around.
//
// Threading: any thread; the controls it calls take the state lock.
#pragma once

#include <string>
#include <vector>

namespace velda::testbed {

// The data file's name beside vdremote.dll.
constexpr wchar_t kInstalledContentFile[] = L"installed_content.txt";

// The full path of that file beside this module.
std::wstring InstalledContentPath();

// Reads the file and adds what it describes to the product. The problems
// found (one text each; empty when the whole file was taken); a file that
// cannot be read is one problem.
std::vector<std::string> LoadInstalledContent(const std::wstring& path);

// Called by API entry 0: loads the file beside the module on the first call
// of a process that has not taken the control.
void LoadInstalledContentOnFirstStart();
// Called by the control's export: from now on nothing is loaded on start.
void NoteControlTaken();

}  // namespace velda::testbed
