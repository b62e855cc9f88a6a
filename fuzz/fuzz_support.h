// What every fuzz target shares: the finding, the input as a file, and the
// data folder and instance of each process of a run.
//
// Every process of a run (the jobs and workers of -jobs, -workers and
// -fork start with one environment) takes a data folder of its own below
// OTDR_ROOT (or the current folder), its current folder from then on, and
// an instance of its own named after OTDR_INSTANCE: two jobs never share a
// record, a file or a named object. Paths on the command line are made
// absolute first (LLVMFuzzerInitialize, in fuzz_support.cpp), as the
// folder changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A broken rule: says what and aborts, so that libFuzzer keeps the input
// as it keeps a sanitizer's finding.
[[noreturn]] void Finding(const char* what);
[[noreturn]] void Finding(const std::string& what);

void WriteFile(const std::string& name, std::string_view bytes);
void WriteFile(const std::string& name, const uint8_t* data, std::size_t size);
// Empty when the file is missing.
std::string ReadFile(const std::string& name);

// Dates a file two seconds back. The INI reader trusts a parse it keeps
// only for a file written well before it read it: a file the target wrote
// just now would be parsed anew at every lookup.
void Settle(const std::string& name);

// Once per process, before its first data object; the job's folder is the
// current folder afterwards.
void TakeAFolderOfOurOwn();
const std::string& JobFolder();

// Every file below a folder (paths relative to it) with its contents,
// but those `ignored` names.
struct FileState {
    std::string path;
    std::string bytes;
    bool operator==(const FileState&) const = default;
};
std::vector<FileState> FilesBelow(const std::string& folder,
                                  const std::function<bool(const std::string&)>& ignored = {});

}  // namespace fuzz
