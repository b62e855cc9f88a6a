#pragma once
// Where the instrument's shipped data lies (data/ of the sources: the phrase
// file, the simulated fibre links, the factory settings).
#include <string>

namespace os {

// $OTDR_DATA_DIR; else data/ found beside the program (<exe>/../share/otdr/data,
// <exe>/../data); else the source tree's data/ this library was built from.
std::string ShippedDataDir();

}  // namespace os
