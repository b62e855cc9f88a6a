/*
 * Checks the kern32 layer through its calls: tokens that stand for object addresses, events and
 * waits, APCs that reach a thread in an alertable wait, and failures switched on through
 * kern32::test. Tokens and handles are counted for the whole process, so the tests that check a
 * count compare it with one taken at their start. The APC test shares its state with the second
 * thread through g_world, which is set before that thread is created and cleared after it has
 * ended.
 */
#include "platform/kern32/Kern32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(AddressTokens, MapBackAndCountReferences)
{
    int a = 0, b = 0;
    const size_t before = kern32::AddressTokenCount();
    const uint32_t ta = kern32::AddressToken(&a);
    EXPECT_NE(ta, 0u);
    EXPECT_EQ(kern32::AddressToken(&a), ta);          // same object, same token
    // The token of b is not kept, but its reference counts and has to be given back at the end.
    EXPECT_NE(kern32::AddressToken(&b), ta);
    EXPECT_EQ(kern32::AddressOf(ta), &a);
    EXPECT_EQ(kern32::AddressToken(nullptr), 0u);
    EXPECT_EQ(kern32::AddressOf(0), nullptr);

    // Two AddressToken calls on a took two references, so the count goes 2, 1, 0 and only the
    // second release ends the mapping.
    kern32::ReleaseAddress(ta);
    EXPECT_EQ(kern32::AddressOf(ta), &a);             // one reference left
    kern32::ReleaseAddress(ta);
    EXPECT_EQ(kern32::AddressOf(ta), nullptr);
    EXPECT_EQ(kern32::FindAddressToken(&a), 0u);

    // A new token for the same object is a new value: an old one stays dead.
    const uint32_t again = kern32::AddressToken(&a);
    EXPECT_NE(again, ta);
    kern32::ReleaseAddress(again);
    // The lookup takes no reference of its own: if it did, this one release would leave b's token
    // behind and the count at before + 1.
    kern32::ReleaseAddress(kern32::FindAddressToken(&b));
    EXPECT_EQ(kern32::AddressTokenCount(), before);
}

TEST(Events, AutoResetWakesOneWaitManualStaysSet)
{
    const kern32::Handle automatic = kern32::CreateEvent(false, false);
    const kern32::Handle manual = kern32::CreateEvent(true, true);
    EXPECT_EQ(kern32::WaitForObject(automatic, 0), kern32::kWaitTimeout);
    kern32::SetEvent(automatic);
    EXPECT_EQ(kern32::WaitForObject(automatic, 0), kern32::kWaitObject0);
    // The wait before this one used up the single signal.
    EXPECT_EQ(kern32::WaitForObject(automatic, 10), kern32::kWaitTimeout);
    EXPECT_EQ(kern32::WaitForObject(manual, 0), kern32::kWaitObject0);
    EXPECT_EQ(kern32::WaitForObject(manual, 0), kern32::kWaitObject0);
    kern32::ResetEvent(manual);
    EXPECT_EQ(kern32::WaitForObject(manual, 0), kern32::kWaitTimeout);
    EXPECT_TRUE(kern32::CloseHandle(automatic));
    EXPECT_TRUE(kern32::CloseHandle(manual));
    EXPECT_FALSE(kern32::CloseHandle(manual));
    EXPECT_EQ(kern32::WaitForObject(manual, 0), kern32::kWaitFailed);
    EXPECT_EQ(kern32::GetLastError(), kern32::kErrorInvalidHandle);
}

struct ApcWorld {
    // Nothing sets this event, so an infinite wait on it can end only through an APC.
    kern32::Handle wake = kern32::CreateEvent(false, false);
    kern32::Handle registered = kern32::CreateEvent(true, false);
    kern32::ThreadRef target;
    std::atomic<uint32_t> apcSum{0};
    std::atomic<std::thread::id> apcThread{};
    std::atomic<uint32_t> waitResult{0};
};
ApcWorld* g_world = nullptr;

void Apc(uint32_t param)
{
    g_world->apcSum += param;
    g_world->apcThread = std::this_thread::get_id();
}

// The order matters: target is written before registered is set, so the test reads a valid thread
// once its wait on registered returns.
uint32_t AlertableWaiter(void*)
{
    g_world->target = kern32::CurrentThread();
    kern32::SetEvent(g_world->registered);
    g_world->waitResult = kern32::WaitForObject(g_world->wake, kern32::kInfinite, true);
    return 42;
}

TEST(Threads, ApcRunsOnTheAlertableWaiterThenTheThreadEnds)
{
    ApcWorld world;
    g_world = &world;
    const kern32::Handle thread = kern32::CreateThread(&AlertableWaiter, nullptr);
    ASSERT_NE(thread, kern32::kNoHandle);
    ASSERT_EQ(kern32::WaitForObject(world.registered, 5000), kern32::kWaitObject0);
    uint32_t code = 0;
    EXPECT_TRUE(kern32::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, kern32::kStillActive);

    // The waiter sets registered before it starts its wait, so the APC may arrive before or during
    // that wait; both must end it with kWaitIoCompletion.
    EXPECT_TRUE(kern32::QueueApc(world.target, &Apc, 5));
    ASSERT_EQ(kern32::WaitForObject(thread, 5000), kern32::kWaitObject0);
    EXPECT_EQ(world.waitResult.load(), kern32::kWaitIoCompletion);
    EXPECT_EQ(world.apcSum.load(), 5u);
    EXPECT_NE(world.apcThread.load(), std::this_thread::get_id());
    EXPECT_TRUE(kern32::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);

    // A thread that has ended takes no more APCs.
    EXPECT_FALSE(kern32::QueueApc(world.target, &Apc, 1));
    EXPECT_EQ(world.apcSum.load(), 5u);
    kern32::CloseHandle(thread);
    kern32::CloseHandle(world.wake);
    kern32::CloseHandle(world.registered);
    g_world = nullptr;
}

TEST(Threads, CreationAndPriorityFailOnDemand)
{
    const size_t handles = kern32::HandleCount();
    kern32::test::FailNextThreads(1);
    EXPECT_EQ(kern32::CreateThread([](void*) -> uint32_t { return 0; }, nullptr), kern32::kNoHandle);
    kern32::test::FailNextEvents(1);
    EXPECT_EQ(kern32::CreateEvent(false, false), kern32::kNoHandle);

    const kern32::Handle gate = kern32::CreateEvent(true, false);
    // A lambda that becomes a plain function pointer cannot capture, so the handle reaches the
    // thread through a static. The gate keeps the thread alive while its priority is changed.
    static kern32::Handle s_gate;
    s_gate = gate;
    const kern32::Handle thread = kern32::CreateThread(
        [](void*) -> uint32_t { return kern32::WaitForObject(s_gate, 5000); }, nullptr);
    ASSERT_NE(thread, kern32::kNoHandle);
    kern32::test::FailPriority(true);
    EXPECT_FALSE(kern32::SetThreadPriority(thread, kern32::ThreadPriority::AboveNormal));
    kern32::test::FailPriority(false);
    EXPECT_TRUE(kern32::SetThreadPriority(thread, kern32::ThreadPriority::BelowNormal));
    kern32::SetEvent(gate);
    EXPECT_EQ(kern32::WaitForObject(thread, 5000), kern32::kWaitObject0);
    kern32::CloseHandle(thread);
    kern32::CloseHandle(gate);
    // The two refused creations must not leave a handle behind either.
    EXPECT_EQ(kern32::HandleCount(), handles);
}

}  // namespace
