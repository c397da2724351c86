#pragma once
// Where saved pictures go: the "PicturesFolder" setting of "ProfSection",
// and the first free "Snapshot NNNN.jpg" in it.
#include <string>

namespace dlv {

// The folder with its separator; a stored folder that does not exist here
// (the default names a drive) gives the home folder.
std::string PicturesFolder();
// folder + "Snapshot NNNN.jpg" with the first number from 1 whose file
// cannot be opened for reading.
std::string FreeSnapshotName(const std::string& folder);

} // namespace dlv
