// The files the program ships in data/, put where the instrument looks for
// them in its data folder: the phrase file in the working folder, the
// factory power-on setting and the help pages in the program folder
// "C:\TALVERN\BIN\", the printer lists in the Windows INF folder
// "C:\WIN95\INF\", and a first power-on setting in the settings folder
// "C:\QM6203\CONFIG\" when it has none. The program's own copies follow the
// shipped ones; the settings folder's is the user's once it exists.
#pragma once

#include <string>

// False, with every file that could not be put in place and why (a folder
// or a FIFO standing in its place, a full disk), when one could not; the
// program still starts: a missing phrase shows as "???", a missing setting
// leaves the power-on defaults.
bool InstallShippedData(std::string* error);
