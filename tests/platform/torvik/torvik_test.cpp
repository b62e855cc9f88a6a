// The knob driver: turns reach the registered window as knob messages, turns
// behind an unacknowledged message are added up, and every message is
// counted until it is acknowledged or written off.
#include "platform/torvik/torvik.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kKnobMessage = 0x414;  // WM_USER + 20

// One application for the run, gone before the program's exit (Qt's own
// globals are gone by the time static destructors run).
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_torvik";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        torvik::CleanUpRPG();
        delete app_;
    }

private:
    QApplication* app_ = nullptr;
};
::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The main window: records the step count of every knob message it gets.
class Window : public QWidget {
public:
    std::vector<int16_t> steps;
    bool ackLater = false;  // acknowledge every message after the first on arrival

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == torvik::MessageEventType(kKnobMessage)) {
            steps.push_back(static_cast<torvik::KnobMessage*>(e)->Steps());
            if (ackLater && steps.size() > 1)
                torvik::RPGDecMsgCount(nullptr);
            return true;
        }
        return QWidget::event(e);
    }
};

class Knob : public ::testing::Test {
protected:
    void SetUp() override
    {
        torvik::SetRPG_KEYB();
        ASSERT_EQ(torvik::SetRPGIRQ(&window, kKnobMessage), 0);
        torvik::SetRPG(1, 1, 1);
        window.resize(200, 100);
        window.show();
    }
    void TearDown() override { torvik::CleanUpRPG(); }

    std::vector<int16_t> Deliver()
    {
        QCoreApplication::sendPostedEvents(&window);
        auto got = window.steps;
        window.steps.clear();
        return got;
    }
    void Ack()
    {
        uint32_t count = 99;
        torvik::RPGDecMsgCount(&count);
    }
    void Wheel(int angle)
    {
        QWheelEvent e(QPointF(10, 10), window.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&window, &e);
    }

    Window window;
};

TEST(KnobMessageType, IsTheUserEventOfTheWindowMessage)
{
    EXPECT_EQ(torvik::MessageEventType(0x414), QEvent::Type(QEvent::User + 20));
    EXPECT_EQ(torvik::MessageEventType(0x403), QEvent::Type(QEvent::User + 3));
    EXPECT_EQ(torvik::MessageEventType(0x3FF), QEvent::None);
}

TEST_F(Knob, TurnsBehindAnUnacknowledgedMessageArriveAsOneAfterTheAck)
{
    torvik::Turn(1);
    torvik::Turn(1);
    torvik::Turn(2);
    EXPECT_EQ(Deliver(), std::vector<int16_t>({1}));
    auto s = torvik::GetState();
    EXPECT_EQ(s.posted, 1u);
    EXPECT_EQ(s.outstanding, 1u);
    EXPECT_EQ(s.held, 3);

    uint32_t count = 99;
    torvik::RPGDecMsgCount(&count);
    EXPECT_EQ(count, 1u);  // the held turn went out at once
    EXPECT_EQ(Deliver(), std::vector<int16_t>({3}));
    Ack();
    s = torvik::GetState();
    EXPECT_EQ(s.posted, 2u);
    EXPECT_EQ(s.acknowledged, 2u);
    EXPECT_EQ(s.outstanding, 0u);
    EXPECT_EQ(s.unmatched, 0u);

    Ack();  // one too many: counted, nothing else
    EXPECT_EQ(torvik::GetState().unmatched, 1u);
    EXPECT_TRUE(Deliver().empty());
}

TEST_F(Knob, WheelNotchesAndTheTwoKeysTurnIt)
{
    Wheel(120);
    EXPECT_EQ(Deliver(), std::vector<int16_t>({1}));
    Ack();
    Wheel(-60);  // half a notch waits for the other half
    EXPECT_TRUE(Deliver().empty());
    Wheel(-60);
    EXPECT_EQ(Deliver(), std::vector<int16_t>({-1}));
    Ack();

    QTest::keyClick(&window, torvik::kTurnRightKey);
    EXPECT_EQ(Deliver(), std::vector<int16_t>({1}));
    Ack();
    QTest::keyClick(&window, torvik::kTurnLeftKey);
    EXPECT_EQ(Deliver(), std::vector<int16_t>({-1}));
    Ack();

    torvik::SetRPG(1, 0, 0);  // wheel and keys off: they reach the window as they are
    Wheel(120);
    QTest::keyClick(&window, torvik::kTurnRightKey);
    EXPECT_TRUE(Deliver().empty());
    EXPECT_EQ(torvik::GetState().posted, 4u);
}

TEST_F(Knob, DividendMakesSeveralDetentsOneStep)
{
    torvik::RPGSetDividend(2);
    torvik::Turn(1);
    EXPECT_TRUE(Deliver().empty());
    torvik::Turn(1);
    EXPECT_EQ(Deliver(), std::vector<int16_t>({1}));
    Ack();
    torvik::Turn(-5);
    EXPECT_EQ(Deliver(), std::vector<int16_t>({-2}));
    Ack();
    torvik::RPGSetDividend(0);  // counts as 1
    EXPECT_EQ(torvik::GetState().dividend, 1);
}

TEST_F(Knob, NothingIsPostedWithoutARegisteredWindow)
{
    torvik::CleanUpRPG();
    torvik::Turn(3);
    EXPECT_EQ(torvik::GetState().posted, 0u);
    EXPECT_EQ(torvik::SetRPGIRQ(nullptr, kKnobMessage), -1);
    EXPECT_EQ(torvik::SetRPGIRQ(&window, 0x100), -1);  // no user message
    EXPECT_FALSE(torvik::GetState().registered);

    {
        Window gone;
        torvik::SetRPGIRQ(&gone, kKnobMessage);
    }
    torvik::Turn(1);
    EXPECT_FALSE(torvik::GetState().registered);
    EXPECT_EQ(torvik::GetState().posted, 0u);
}

TEST_F(Knob, AMessageNeverAcknowledgedIsWrittenOff)
{
    torvik::SetAckTimeout(std::chrono::milliseconds(100));
    window.ackLater = true;
    torvik::Turn(1);
    torvik::Turn(4);
    // The knob does not stay stuck: the held turn follows the write-off.
    QDeadlineTimer deadline(10000);
    while (window.steps.size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(window.steps, std::vector<int16_t>({1, 4}));
    const auto s = torvik::GetState();
    EXPECT_EQ(s.writtenOff, 1u);
    EXPECT_EQ(s.posted, 2u);
    EXPECT_EQ(s.acknowledged, 1u);
    EXPECT_EQ(s.outstanding, 0u);
    torvik::SetAckTimeout(torvik::kDefaultAckTimeout);
}

}  // namespace
