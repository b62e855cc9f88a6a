/*
 * Moves each process of a fuzz run into a job folder and an instance of its own, and gives the
 * targets their file and reporting helpers. LLVMFuzzerInitialize has to run first, since it
 * resolves paths against the folder the run was started in; TakeAFolderOfOurOwn then leaves that
 * folder. It sets the two job names once, and RemoveJobFolders reads them at a normal exit. An
 * input that cannot be written or a folder that cannot be made ends in Finding, which aborts.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/os/instance.h"

namespace fuzz {

namespace {

std::string g_jobFolder;
std::string g_jobInstance;

void RemoveJobFolders()
{
    // Errors go into a code that is ignored: an exception leaving an exit handler would end in
    // std::terminate.
    std::error_code ec;
    if (auto folder = os::InstanceFolderOf(g_jobInstance))
        std::filesystem::remove_all(*folder, ec);
    std::filesystem::remove_all(g_jobFolder, ec);
}

// Started in /work/run, "../corpus/" becomes "/work/corpus/", closing slash kept; an empty path
// stays empty.
std::string Absolute(const std::string& path)
{
    return path.empty() || path[0] == '/' ? path : std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

void Finding(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::abort();
}

void Finding(const std::string& what)
{
    Finding(what.c_str());
}

void WriteFile(const std::string& name, const uint8_t* data, std::size_t size)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    // fclose is checked as well, because buffered bytes may fail only when they are flushed.
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        Finding("cannot write the input file " + name);
}

void WriteFile(const std::string& name, std::string_view bytes)
{
    WriteFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadFile(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Settle(const std::string& name)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= 2;
    const struct timespec times[2] = {now, now};
    utimensat(AT_FDCWD, name.c_str(), times, 0);
}

// A process that only starts the others (-jobs, -fork) never gets here and
// keeps its folder and logs.
void TakeAFolderOfOurOwn()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::string pid = std::to_string(getpid());
    const char* root = std::getenv("OTDR_ROOT");
    // Resolved before the chdir below. With OTDR_ROOT=/tmp/f and process 4711 this is
    // /tmp/f/job-4711.
    g_jobFolder = std::filesystem::absolute(root && *root ? root : ".").string() + "/job-" + pid;
    const char* instance = std::getenv("OTDR_INSTANCE");
    g_jobInstance = std::string(instance && *instance ? instance : "fuzz") + "-" + pid;
    // mkdir makes one level only and fails on an existing folder, so the root must be there and a
    // leftover job folder is not reused.
    if (mkdir(g_jobFolder.c_str(), 0700) != 0 || chdir(g_jobFolder.c_str()) != 0)
        Finding("cannot make the job's data folder");
    setenv("OTDR_ROOT", g_jobFolder.c_str(), 1);
    setenv("OTDR_INSTANCE", g_jobInstance.c_str(), 1);
    // A finding ends with abort and leaves them for a look.
    std::atexit(RemoveJobFolders);
}

const std::string& JobFolder()
{
    return g_jobFolder;
}

std::vector<FileState> FilesBelow(const std::string& folder, const std::function<bool(const std::string&)>& ignored)
{
    std::vector<FileState> out;
    std::error_code ec;
    // A folder that cannot be opened sets ec, which ends the loop at once and gives an empty list.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec))
            continue;
        std::string path = std::filesystem::relative(it->path(), folder, ec).string();
        if (!ignored || !ignored(path))
            out.push_back({std::move(path), ReadFile(it->path().string())});
    }
    // Directory order is unspecified; sorting lets two lists be compared element by element.
    std::sort(out.begin(), out.end(), [](const FileState& a, const FileState& b) { return a.path < b.path; });
    return out;
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The corpus folders and the paths of the flags that name files, and
    // the findings' folder (the current one unless given).
    static std::vector<std::string> args;
    // Static like args, because argv points into both after the return.
    static std::vector<char*> pointers;
    bool artifactPrefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (i > 0 && a[0] != '-') {
            a = fuzz::Absolute(a);
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
                const std::size_t n = std::strlen(flag);
                if (a.compare(0, n, flag) == 0) {
                    a = flag + fuzz::Absolute(a.substr(n));
                    artifactPrefix = artifactPrefix || std::strcmp(flag, "-artifact_prefix=") == 0;
                }
            }
        }
        args.push_back(a);
    }
    if (!artifactPrefix)
        args.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
    // Pointers are taken only once args is complete: a push_back may move the strings, and short
    // ones hold their characters inside themselves.
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();
    return 0;
}
