/*
 * Stands in for bus devices behind four C functions: iopen hands out a session, iwrite appends the
 * raw bytes to the record file of the address and remembers a query, and iread answers that query.
 * Sessions on the same address share the file, but each has its own query. One mutex guards the
 * session table and is held during the file work too. The environment is read at each use and not
 * cached.
 */
#include "platform/velio/velio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kMaxAddress = 30;

struct Session {
    int address;
    std::string lastQuery;
};

std::mutex g_mutex;
std::map<VelioSession, Session> g_sessions;
VelioSession g_next = 1;

std::string Root()
{
    const char* root = std::getenv("OTDR_ROOT");
    return root && *root ? root : "/tmp/otdr";
}

bool Answers(int address)
{
    const char* peers = std::getenv("OTDR_VELIO_PEERS");
    if (!peers || !*peers)
        return true;
    for (const char* p = peers; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        // Parsing ends at the first entry that is not a number, so "5,x,7" lists only 5.
        if (end == p)
            break;
        if (n == address)
            return true;
        p = *end == ',' ? end + 1 : end;
    }
    return false;
}

// "qmib7,<address>": the address, or -1.
int AddressOf(const char* text)
{
    static constexpr const char kPrefix[] = "qmib7,";
    if (!text || std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0)
        return -1;
    const char* digits = text + sizeof kPrefix - 1;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old value would make a good
    // address fail.
    errno = 0;
    const long n = std::strtol(digits, &end, 10);
    if (end == digits || *end != '\0' || errno != 0 || n < 0 || n > kMaxAddress)
        return -1;
    return static_cast<int>(n);
}

}  // namespace

extern "C" VelioSession iopen(const char* address)
{
    const int n = AddressOf(address);
    if (n < 0 || !Answers(n))
        return 0;
    std::lock_guard lock(g_mutex);
    const VelioSession id = g_next++;
    g_sessions[id] = Session{n, {}};
    return id;
}

extern "C" int32_t iwrite(VelioSession session, const char* buffer, uint32_t length, int32_t, uint32_t* actual)
{
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(session);
    if (it == g_sessions.end() || (!buffer && length > 0))
        return -1;
    const std::string text(buffer, length);
    // The result is ignored because the folder usually exists already. Only this last level is
    // created; if the root is missing, fopen fails and the call returns -1.
    mkdir((Root() + "/velio").c_str(), 0777);
    const std::string record = Root() + "/velio/qmib7," + std::to_string(it->second.address) + ".txt";
    std::FILE* f = std::fopen(record.c_str(), "ab");
    if (!f)
        return -1;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    std::fclose(f);
    // Line ends are cut from this copy only, so "*IDN?\n" is recorded in full but remembered as
    // "*IDN?". Text that is no query leaves the remembered one alone.
    std::string body = text;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    if (!body.empty() && body.back() == '?')
        it->second.lastQuery = body;
    if (actual)
        *actual = ok ? length : 0;
    return ok ? 0 : -1;
}

extern "C" int32_t iread(VelioSession session, char* buffer, uint32_t size, int32_t* reason, uint32_t* actual)
{
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(session);
    if (it == g_sessions.end())
        return -1;
    std::string answer = it->second.lastQuery.empty() ? "" : it->second.lastQuery + " OK\n";
    // A query is answered once; another read without a new query succeeds with 0 bytes.
    it->second.lastQuery.clear();
    const uint32_t n = buffer ? static_cast<uint32_t>(std::min<std::size_t>(answer.size(), size)) : 0;
    if (n)
        std::memcpy(buffer, answer.data(), n);
    if (actual)
        *actual = n;
    if (reason)
        *reason = 1;
    return 0;
}

extern "C" int32_t iclose(VelioSession session)
{
    std::lock_guard lock(g_mutex);
    return g_sessions.erase(session) ? 0 : -1;
}
