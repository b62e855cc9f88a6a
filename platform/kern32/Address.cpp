// The token table of the 32-bit address fields.
#include "platform/kern32/Kern32.h"

#include <mutex>
#include <unordered_map>

namespace kern32 {
namespace {

struct Entry {
    const void* address;
    size_t references;
};

struct AddressTable {
    std::mutex lock;
    std::unordered_map<uint32_t, Entry> byToken;
    std::unordered_map<const void*, uint32_t> byAddress;
    // Tokens look like aligned user-space addresses and are never handed out
    // twice, so a token kept past its release names nothing rather than some
    // newer object.
    uint32_t next = 0x00010000;
};

AddressTable& Table()
{
    // Never destroyed: libraries unloading late may still release tokens.
    static AddressTable* table = new AddressTable;
    return *table;
}

}  // namespace

uint32_t AddressToken(const void* p)
{
    if (p == nullptr)
        return 0;
    AddressTable& t = Table();
    std::lock_guard guard(t.lock);
    if (auto it = t.byAddress.find(p); it != t.byAddress.end()) {
        ++t.byToken[it->second].references;
        return it->second;
    }
    uint32_t token = t.next;
    // After four billion bytes' worth of tokens the counter wraps; skip 0 and
    // anything still in use.
    while (token == 0 || t.byToken.count(token))
        token += 4;
    t.next = token + 4;
    t.byToken.emplace(token, Entry{p, 1});
    t.byAddress.emplace(p, token);
    return token;
}

uint32_t FindAddressToken(const void* p)
{
    if (p == nullptr)
        return 0;
    AddressTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.byAddress.find(p);
    return it == t.byAddress.end() ? 0 : it->second;
}

void ReleaseAddress(uint32_t token)
{
    if (token == 0)
        return;
    AddressTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.byToken.find(token);
    if (it == t.byToken.end())
        return;
    if (--it->second.references == 0) {
        t.byAddress.erase(it->second.address);
        t.byToken.erase(it);
    }
}

void* AddressOf(uint32_t token)
{
    if (token == 0)
        return nullptr;
    AddressTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.byToken.find(token);
    return it == t.byToken.end() ? nullptr : const_cast<void*>(it->second.address);
}

size_t AddressTokenCount()
{
    AddressTable& t = Table();
    std::lock_guard guard(t.lock);
    return t.byToken.size();
}

}  // namespace kern32
