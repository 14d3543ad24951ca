// The packet handler calling back into its connection from inside a callback, on the dispatch
// worker (a delivered packet) and on the link monitor (a loss notification): Close, Open and
// DestroyFpdConnectionObj are refused with one warn line and leave the connection as it was; every
// other operation works there.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SoakWatchdog.h"
#include "os/Clock.h"
#include "os/ThreadPriority.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"
#include "support/TickCountControl.h"

namespace fpdtest {
namespace {

enum class Callback { PacketReceived, ConnectionLost };

const char* CallbackName(Callback where)
{
    return where == Callback::PacketReceived ? "OnPacketReceived" : "OnConnectionStateChanged";
}

// GoogleTest finds PrintTo by argument-dependent lookup, so a failure names the callback instead
// of showing a raw value.
void PrintTo(Callback where, std::ostream* out) { *out << CallbackName(where); }

// Runs `reenter` once, from the first callback of the chosen kind.
class ReentrantHandler : public TestHandler {
public:
    explicit ReentrantHandler(Callback where) : where(where) {}

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        // The base goes first, so `packets` already counts this delivery when `reenter` runs and
        // when `done` becomes true.
        TestHandler::OnPacketReceived(packet, length, reserved);
        if (where == Callback::PacketReceived) RunOnce();
    }

    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        TestHandler::OnConnectionStateChanged(state, reserved);
        if (where == Callback::ConnectionLost && state == CONN_STATE_LOST) RunOnce();
    }

    // Set it before opening: the callback runs it on another thread, and calling an empty
    // std::function throws.
    std::function<void()> reenter;
    // Set only after `reenter` has returned. A test that reads true therefore also sees the plain
    // locals that `reenter` wrote on the callback's thread.
    std::atomic<bool> done{false};

private:
    void RunOnce()
    {
        // Later packets find `done` set, so the two that a test pushes afterwards are delivered
        // without repeating the call. Only one kind of callback gets here per handler, hence no
        // exchange is needed.
        if (done) return;
        reenter();
        done = true;
    }

    const Callback where;
};

class CallbackReentryTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        device.emplace(AttachDetector());
    }

    // Opens, then brings about the chosen callback and waits until `handler` has run its call.
    void RunFrom(Callback where, ReentrantHandler& handler)
    {
        ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
        SoakWatchdog::Actor& caller = watchdog.Add("the test's thread");
        // Asserted only at the end: an ASSERT inside the watched lambda would leave just the
        // lambda, and the loss branch should replug the device first.
        bool ran = false;
        if (where == Callback::PacketReceived) {
            PushPackets(0, 1);
            caller.Watch("the call from OnPacketReceived", [&] { ran = WaitFor([&] { return handler.done.load(); }); });
        } else {
            // No packet is pushed on this path; the loss notification alone has to trigger the
            // call.
            device->Unplug();
            caller.Watch("the call from OnConnectionStateChanged",
                         [&] { ran = WaitFor([&] { return handler.done.load(); }); });
            // Both branches end with a connected detector, so the tests can push packets
            // afterwards whichever callback was chosen.
            device->Replug();
            ASSERT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_CONNECTED; }));
        }
        ASSERT_TRUE(ran);
    }

    // Queues packets first..first+count-1 of 100 bytes in one push; (10, 2) gives the packets 10
    // and 11. A push that took fewer bytes would cut a packet short, so the whole size is
    // asserted.
    void PushPackets(uint32_t first, uint32_t count)
    {
        const std::vector<uint8_t> stream = MakeStream(first, count, 100, 100);
        ASSERT_EQ(device->Push(stream.data(), stream.size()), stream.size());
    }

    // Compares whole lines: "Close()" does not match "Close() refused: called from a packet
    // handler callback", so a refusal is not mistaken for a call that ran.
    std::size_t CountLog(const std::string& text) const
    {
        std::size_t n = 0;
        for (const LogLine& line : Log()) n += line.text == text;
        return n;
    }

    SoakWatchdog watchdog{std::chrono::seconds(60)};
    // Empty until SetUp, because the detector is attached only after the base fixture has been set
    // up.
    std::optional<d2xx::sim::SimDevice> device;
};

enum class Call { Close, Open, Destroy };

// One row of the refusal table. `name` becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores; `warning` is the complete text of the expected log
// line.
struct RefusalCase {
    const char* name;
    Callback where;
    Call call;
    const char* warning;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedInCallbackTest : public CallbackReentryTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedInCallbackTest, IsRefusedWithOneWarningAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    ReentrantHandler handler(c.where);
    int32_t stateBefore = -1;
    int32_t stateAfter = -1;
    // Starts as CONN_OK so that the Close and Destroy cases, which never assign it, meet the same
    // expectation below as an Open that must answer CONN_ERR_OPEN.
    int opened = CONN_OK;
    handler.reenter = [&] {
        stateBefore = connection->GetState();
        switch (c.call) {
        case Call::Close:
            connection->Close();
            break;
        case Call::Open:
            opened = Open(Standard(), &handler);
            break;
        case Call::Destroy:
            // The refusal has to leave the object alive: GetState right after the switch, and the
            // rest of the test, still use this pointer.
            DestroyFpdConnectionObj(connection);
            break;
        }
        stateAfter = connection->GetState();
    };
    // A failed ASSERT in RunFrom returns only from RunFrom; this wrapper ends the test as well,
    // before it judges values the callback may never have written.
    ASSERT_NO_FATAL_FAILURE(RunFrom(c.where, handler));

    EXPECT_EQ(stateAfter, stateBefore);
    EXPECT_EQ(opened, c.call == Call::Open ? CONN_ERR_OPEN : CONN_OK);
    // The log is read before the permitted Close at the end of the test, so these counts cover
    // only what happened up to the refused call.
    const std::vector<LogLine> log = Log();
    std::size_t warnings = 0;
    for (const LogLine& line : log) warnings += line.level == "WARN" && line.text == c.warning;
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(CountLog("Close()"), 0u) << "nothing of the refused call ran";

    // The connection runs on as before: it delivers, and closes from the caller's thread.
    const uint64_t delivered = handler.packets;
    // The count is relative because the two paths start differently: from OnPacketReceived one
    // packet has been delivered and the wait is for 3, after a loss none has and the wait is for
    // 2.
    PushPackets(10, 2);
    EXPECT_TRUE(WaitFor([&] { return handler.packets == delivered + 2; }));
    EXPECT_EQ(connection->GetState(), CONN_STATE_CONNECTED);
    connection->Close();
    EXPECT_EQ(bus().OpenHandleCount(), 0u);
}

// Each of the three calls from each of the two callbacks. The warning depends on the call alone,
// not on the callback it came from.
const RefusalCase kRefusals[] = {
    {"CloseFromOnPacketReceived", Callback::PacketReceived, Call::Close, "Close() refused: called from a packet handler callback"},
    {"OpenFromOnPacketReceived", Callback::PacketReceived, Call::Open, "Open() refused: called from a packet handler callback"},
    {"DestroyFromOnPacketReceived", Callback::PacketReceived, Call::Destroy,
     "DestroyFpdConnectionObj() refused: called from a packet handler callback"},
    {"CloseFromOnConnectionStateChanged", Callback::ConnectionLost, Call::Close,
     "Close() refused: called from a packet handler callback"},
    {"OpenFromOnConnectionStateChanged", Callback::ConnectionLost, Call::Open,
     "Open() refused: called from a packet handler callback"},
    {"DestroyFromOnConnectionStateChanged", Callback::ConnectionLost, Call::Destroy,
     "DestroyFpdConnectionObj() refused: called from a packet handler callback"},
};

// The row's name replaces the numeric index, giving for example
// Calls/RefusedInCallbackTest.IsRefusedWithOneWarningAndChangesNothing/CloseFromOnPacketReceived.
INSTANTIATE_TEST_SUITE_P(Calls, RefusedInCallbackTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Notes the dispatcher's thread id at its first delivery.
class ThreadNotingHandler : public TestHandler {
public:
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        // Stored before the base counts the packet, so a test that sees `packets` at 1 can rely on
        // the id. Zero means that nothing has been delivered yet.
        if (dispatcher == 0) dispatcher = os::CurrentThreadId();
        TestHandler::OnPacketReceived(packet, length, reserved);
    }
    std::atomic<os::ThreadId> dispatcher{0};
};

// The platform hands an ended thread's id out again: a thread that got the stopped dispatcher's is
// no callback of this connection.
TEST_F(CallbackReentryTest, AThreadWithAStoppedWorkersIdIsNoCallback)
{
    ThreadNotingHandler& handler = MakeHandler<ThreadNotingHandler>();
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    PushPackets(0, 1);
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 1; }));
    connection->Close();

    int opened = -1;
    std::thread([&] {
        // Stands in for the platform's reuse of an id, which a test cannot force. It is done on a
        // short-lived thread, so the test's own thread is not the one given the borrowed id.
        os::SetCurrentThreadIdForTesting(handler.dispatcher);
        opened = Open(Standard(), &handler);
        connection->Close();
    }).join();
    // The join above orders the write to `opened` before this read.
    EXPECT_EQ(opened, CONN_OK);
    EXPECT_EQ(CountLog("Open() refused: called from a packet handler callback"), 0u);
    EXPECT_EQ(CountLog("Close() refused: called from a packet handler callback"), 0u);
    EXPECT_EQ(bus().OpenHandleCount(), 0u);
}

// Calls Clear from the loss notification, made under the state lock, while the dispatcher calls it
// from a delivery that the notification let go: the dispatcher's Clear waits for that lock, so the
// notification's must not wait for the dispatcher.
class ClearingHandler : public TestHandler {
public:
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        TestHandler::OnPacketReceived(packet, length, reserved);
        // Tells the test that the dispatcher is inside a delivery; only then does it unplug the
        // device.
        delivering = true;
        // Holds the delivery until the loss is notified, so that the two Clears can overlap. If
        // the notification never comes, the callback returns without clearing and the test fails
        // on `clearedFromDelivery` instead of blocking here.
        if (!WaitFor([&] { return notified.load(); })) return;
        connection->Clear();
        clearedFromDelivery = true;
    }

    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        TestHandler::OnConnectionStateChanged(state, reserved);
        if (state != CONN_STATE_LOST) return;
        // Must come before Clear: set afterwards, it would keep the delivery waiting and the two
        // calls could not meet.
        notified = true;
        connection->Clear();
        clearedFromNotification = true;
    }

    // Set by the test before Open, since either callback may use it from then on.
    IFpdConnection* connection = nullptr;
    std::atomic<bool> delivering{false};
    std::atomic<bool> notified{false};
    std::atomic<bool> clearedFromDelivery{false};
    std::atomic<bool> clearedFromNotification{false};
};

TEST_F(CallbackReentryTest, ClearFromBothCallbacksAcrossAnUnplugLeavesCloseFree)
{
    TickCountControl ticks;
    ClearingHandler& handler = MakeHandler<ClearingHandler>();
    handler.connection = connection;
    ASSERT_EQ(Open(Standard(), &handler), CONN_OK);
    PushPackets(0, 1);
    ASSERT_TRUE(WaitFor([&] { return handler.delivering.load(); }));
    // Silent for long as far as the link monitor can tell: its next check probes, and finds the loss.
    ticks.Set(os::TickCount() + 10000);
    device->Unplug();

    SoakWatchdog::Actor& caller = watchdog.Add("the test's thread");
    // The two may finish in either order, so both flags are awaited together. EXPECT lets the test
    // go on to Close even when one of them is missing.
    caller.Watch("the two Clears", [&] {
        EXPECT_TRUE(WaitFor([&] { return handler.clearedFromNotification && handler.clearedFromDelivery; }));
    });
    caller.Watch("Close", [&] { connection->Close(); });
    // The device was not replugged, so this Close starts from a lost connection and must still end
    // closed, with no driver handle left open.
    EXPECT_EQ(connection->GetState(), CONN_STATE_CLOSED);
    EXPECT_EQ(bus().OpenHandleCount(), 0u);
}

class AllowedInCallbackTest : public CallbackReentryTest, public ::testing::WithParamInterface<Callback> {};

TEST_P(AllowedInCallbackTest, EveryOtherOperationWorks)
{
    const Callback where = GetParam();
    const bool lost = where == Callback::ConnectionLost;
    ReentrantHandler handler(where);
    const std::vector<uint8_t> command(16, 0x5A);
    int state = -1;
    bool connected = !lost;
    int sent = -1;
    int level = -1;
    int listed = -1;
    int32_t count = 0;
    handler.reenter = [&] {
        state = connection->GetState();
        connected = connection->IsConnected();
        sent = connection->Send(command.data(), static_cast<int>(command.size()));
        level = connection->SetLogLevel(1);
        FpdDeviceEntry entries[2] = {};
        // Goes in as the room in `entries` and comes back as the number of detectors found: 1
        // while attached, 0 after the unplug.
        count = 2;
        listed = connection->EnumDevices(entries, &count);
        connection->Clear();
    };
    ASSERT_NO_FATAL_FAILURE(RunFrom(where, handler));

    // These values were captured inside the callback. By now RunFrom has replugged a lost device,
    // so asking the connection again would answer CONN_STATE_CONNECTED in both cases.
    EXPECT_EQ(state, lost ? CONN_STATE_LOST : CONN_STATE_CONNECTED);
    EXPECT_EQ(connected, !lost);
    EXPECT_EQ(level, CONN_OK);
    EXPECT_EQ(listed, CONN_OK);
    EXPECT_EQ(count, lost ? 0 : 1) << "the device is listed while it is attached";
    // The lost device fails the write.
    EXPECT_EQ(sent, lost ? 0 : static_cast<int>(command.size()));
    EXPECT_EQ(device->TakeWritten(), lost ? std::vector<uint8_t>{} : command);
    // One, because RunOnce ran the call a single time.
    EXPECT_EQ(CountLog("Clear()"), 1u);

    const uint64_t delivered = handler.packets;
    // Clear discards only what had been received by then; packets pushed after it must still
    // arrive.
    PushPackets(10, 2);
    EXPECT_TRUE(WaitFor([&] { return handler.packets == delivered + 2; }));
}

INSTANTIATE_TEST_SUITE_P(Callbacks, AllowedInCallbackTest,
                         ::testing::Values(Callback::PacketReceived, Callback::ConnectionLost),
                         [](const auto& info) { return std::string(CallbackName(info.param)); });

}  // namespace
}  // namespace fpdtest
