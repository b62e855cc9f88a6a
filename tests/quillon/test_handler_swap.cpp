// Handlers changed by the caller while the bus delivers notifications: each
// notification meets one handler with that handler's own context. Runs in the
// sanitizer suite and, labelled tsan, under ThreadSanitizer.
#include "Outside.h"

#include <thread>

namespace {

namespace bus = qmibdrv::bus;
using namespace outside;

// The tag says which handler the context belongs to. The hits are atomic because handlers count on
// another thread than the one that reads them.
struct Context {
    int tag;
    std::atomic<int> hits{0};
};
Context g_a{1};
Context g_b{2};
std::atomic<int> g_total{0};
std::atomic<int> g_mismatches{0};

// Each instantiation knows its own tag, so a null or foreign context shows up as a mismatch. The
// total is raised last: once it reaches the expected number, the other counters are final too.
template <int Tag>
void Handler(void* context)
{
    auto* c = static_cast<Context*>(context);
    if (c == nullptr || c->tag != Tag)
        ++g_mismatches;
    else
        ++c->hits;
    ++g_total;
}

TEST(HandlerSwap, NotificationsNeverMeetAnotherHandlersContext)
{
    constexpr int kNotifications = 2000;
    constexpr int kSwaps = 2000;
    bus::Reset();
    Host host;
    QuillonSession* s = Open(host);
    ASSERT_NE(s, nullptr);
    const uint32_t id = s->driverSessionId;
    auto setNotify = Field<QuillonSetNotifyFn>(s->setNotify);
    auto getNotify = Field<QuillonGetNotifyFn>(s->getNotify);
    void* const a = reinterpret_cast<void*>(&Handler<1>);
    void* const b = reinterpret_cast<void*>(&Handler<2>);
    // A handler is in place before the bus thread starts, so even the first notification finds
    // one.
    setNotify(s, "GETNotify", a, &g_a);

    std::thread busSide([&] {
        for (int i = 0; i < kNotifications; ++i)
            ASSERT_TRUE(bus::Notify(id, kQuillonGET, static_cast<uint32_t>(i)));
    });
    int torn = 0;
    for (int i = 0; i < kSwaps; ++i) {
        if (i % 2)
            setNotify(s, "GETNotify", b, &g_b);
        else
            setNotify(s, "GETNotify", a, &g_a);
        void* context = nullptr;
        void* handler = getNotify(s, "GETNotify", &context);
        // Both comparisons must agree: a with g_a, or b with g_b. A pair such as a with g_b counts
        // as torn.
        if ((handler == a) != (context == &g_a))
            ++torn;
    }
    busSide.join();

    // Every notification finds a handler: none is ever unset.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The join only shows that the notifications were handed to the bus; their delivery is waited
    // for here.
    while (g_total.load() < kNotifications && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_total.load(), kNotifications);
    EXPECT_EQ(g_mismatches.load(), 0);
    EXPECT_EQ(g_a.hits.load() + g_b.hits.load(), kNotifications);
    EXPECT_EQ(torn, 0);

    Op<QuillonCloseSessionFn>(s, &QuillonOps::closeSession)(s);
    EXPECT_EQ(host.Live(), 0);
    EXPECT_TRUE(bus::Sessions().empty());
}

}  // namespace
