// Where the instrument's shipped data lies, and which link file the board measures.
#pragma once

#include <string>

namespace sardan {

// The shipped data folder (os::ShippedDataDir).
std::string DataDir();

// The link file for a setting: empty -> <data>/links/default.link; a name
// without '/' -> <data>/links/<name>, ".link" added when it has no extension;
// anything else is a path as it stands.
std::string LinkPath(const std::string& setting);

}  // namespace sardan
