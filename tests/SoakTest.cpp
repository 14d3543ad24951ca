// The soak: a detector streaming framed packets at 40 Mbytes/s through the simulated bus for
// FPD_SOAK_SECONDS, while it is unplugged and replugged at random, the receive side is cleared,
// several threads send, another lists the devices, and a second connection object on its own
// detector is opened, closed and destroyed over and over while its packet handler calls Clear, Send
// and GetState from inside its callbacks. The first connection's handler now and then throws from
// each of its callbacks and claims a frame longer than a packet can be. Every delivered frame is
// checked (sequence and contents); frames may be missing only where an unplug, a Clear, a reopening
// or such a fault of the handler explains it, and the module counts each fault; no call may hang
// (a watchdog ends the run, naming the thread and the call), and at the end no handle, thread or
// ownership of the named mutex is left. Prints one summary line.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FaultProbes.h"
#include "SoakLedger.h"
#include "SoakWatchdog.h"
#include "log/CLog.h"
#include "support/ConnectionFixture.h"
#include "support/TestFraming.h"

namespace fpdtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kRate = 40e6;
constexpr std::size_t kSourceBlock = 16384;
constexpr const char* kSecondSerial = "FT4QKZ9B";
constexpr auto kCallLimit = std::chrono::seconds(60);   // for any single call
constexpr auto kReconnectLimit = std::chrono::seconds(30);
constexpr auto kStallBound = std::chrono::seconds(10);  // between deliveries outside unplugs

// The detector's stream: frames of random lengths, numbered from 0, cut into the source's blocks.
class FrameStream {
public:
    explicit FrameStream(unsigned seed) : random(seed) {}

    // On the source's thread only.
    void Fill(uint8_t* block, std::size_t size)
    {
        while (size > 0) {
            if (at == frame.size()) Next();
            const std::size_t n = std::min(size, frame.size() - at);
            std::memcpy(block, frame.data() + at, n);
            at += n;
            block += n;
            size -= n;
        }
    }

private:
    void Next()
    {
        // Half of them short, so that the dispatcher works through many; the others up to the largest.
        const bool shortFrame = std::bernoulli_distribution(0.5)(random);
        const uint32_t length = shortFrame ? std::uniform_int_distribution<uint32_t>(kMinPacket, 600)(random)
                                           : std::uniform_int_distribution<uint32_t>(600, kMaxPacket)(random);
        frame.clear();
        AppendPacket(frame, sequence++, length);
        at = 0;
    }

    std::mt19937 random;
    std::vector<uint8_t> frame;
    std::size_t at = 0;
    uint32_t sequence = 0;
};

bool FrameIntact(const uint8_t* packet, uint32_t length)
{
    uint32_t sequence;
    std::memcpy(&sequence, packet + 4, 4);
    for (uint32_t i = kHeader; i < length - 3; ++i)
        if (packet[i] != static_cast<uint8_t>(sequence * 31 + i)) return false;
    const uint32_t sum = packet[length - 3] | (packet[length - 2] << 8) | (packet[length - 1] << 16);
    return sum == Checksum(packet, length - 3);
}

// The soak's packet handler: takes a packet where sync, length and checksum agree, checks every
// delivered one again in full, and books the gaps in the sequence and the pauses between deliveries.
class FrameChecker : public IFpdPacketHandler {
public:
    explicit FrameChecker(SoakLedger* ledger) : ledger(ledger) {}

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        offered = data;
        const bool valid = ParseFrame(data, available, isComplete, packetLength);
        parsed = *packetLength;
        return valid;
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        const Clock::time_point now = Clock::now();
        if (packet != offered || length != parsed || reserved != 0 || !FrameIntact(packet, length)) {
            ++corrupt;
            return;
        }
        uint32_t sequence;
        std::memcpy(&sequence, packet + 4, 4);
        if (frames > 0) {
            if (sequence <= last) ++outOfOrder;
            if (sequence > last + 1 && ledger != nullptr) ledger->RecordGap({last, sequence, lastDelivery, now});
            if (ledger != nullptr && now - lastDelivery > worstStall && !ledger->InUnplugWindow(lastDelivery, now))
                worstStall = now - lastDelivery;
        }
        last = sequence;
        lastDelivery = now;
        ++frames;
        bytes += length;
    }

    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        std::lock_guard<std::mutex> guard(lock);
        states.push_back(reserved == 0 ? state : -1);
    }

    std::vector<int32_t> States()
    {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }

    std::size_t Connections()
    {
        const std::vector<int32_t> seen = States();
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), CONN_STATE_CONNECTED));
    }

    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> corrupt{0};
    std::atomic<uint64_t> outOfOrder{0};
    Clock::duration worstStall{};  // the dispatch thread's; read once it has stopped

private:
    SoakLedger* const ledger;  // null: gaps are not booked
    // The dispatch thread's.
    const uint8_t* offered = nullptr;
    uint32_t parsed = 0;
    uint32_t last = 0;
    Clock::time_point lastDelivery;
    std::mutex lock;
    std::vector<int32_t> states;  // under lock; -1 for a notification with reserved set
};

// A FrameChecker with a kit's bugs, on purpose and rarely: at the start of a frame its ParsePacket
// throws or claims 64 KiB more than the frame holds, its OnPacketReceived throws before it takes
// the frame, and every other connection state change it is told of throws after it noted it. Each
// of the first three loses the frame, and books the loss.
class FaultyChecker final : public FrameChecker {
public:
    FaultyChecker(SoakLedger* ledger, unsigned seed) : FrameChecker(ledger), ledger(ledger), random(seed) {}

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        const bool valid = FrameChecker::ParsePacket(data, available, isComplete, packetLength);
        if (!valid) return false;
        if (Chance()) {
            Fault();
            throw std::runtime_error("soak: ParsePacket");
        }
        if (Chance()) {
            Fault(&oversized);
            *packetLength += FPD_MAX_PACKET_LENGTH;
        }
        return true;
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        if (Chance()) {
            Fault();
            throw std::runtime_error("soak: OnPacketReceived");
        }
        FrameChecker::OnPacketReceived(packet, length, reserved);
    }

    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        FrameChecker::OnConnectionStateChanged(state, reserved);
        if (stateChanges++ % 2 == 0) return;
        ++thrown;
        throw 1;
    }

    std::atomic<uint64_t> thrown{0};
    std::atomic<uint64_t> oversized{0};

private:
    bool Chance() { return std::bernoulli_distribution(1.0 / 4000)(random); }

    void Fault(std::atomic<uint64_t>* count = nullptr)
    {
        ++*(count != nullptr ? count : &thrown);
        ledger->End(ledger->Begin(SoakLedger::Kind::HandlerFault));
    }

    SoakLedger* const ledger;
    std::mt19937 random;             // the dispatch thread's
    std::atomic<uint64_t> stateChanges{0};  // the link monitor's
};

// A sending thread's frames are numbered (sender << 24) + n; those Send took whole must reach the
// detector whole and in order, and none other.
struct SenderBook {
    std::vector<uint32_t> accepted;  // the sender's
    std::vector<uint32_t> arrived;   // the drain's
    uint64_t refused = 0;            // 0 returned while the device was away
    uint64_t partial = 0;

    void Book(uint32_t n, int sent, std::size_t size)
    {
        if (sent == static_cast<int>(size)) {
            accepted.push_back(n);
        } else {
            ++(sent == 0 ? refused : partial);
        }
    }
};

// The second connection's handler: on top of the checks, it calls back into whichever connection
// object is current from inside its deliveries: Clear now and then (booked as a loss window), Send
// (the second detector books what arrives) and GetState, which is never LOST there (that detector
// stays plugged). Now and then it takes its time, so that a Close often meets a backlog in the ring
// and a delivery in progress.
class ReentrantChecker final : public FrameChecker {
public:
    ReentrantChecker(SoakLedger* ledger, SoakWatchdog::Actor& actor, unsigned seed)
        : FrameChecker(ledger), ledger(ledger), actor(actor), random(seed)
    {
    }

    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        FrameChecker::OnPacketReceived(packet, length, reserved);
        IFpdConnection* const target = connection.load();
        actor.Watch("GetState from OnPacketReceived", [&] {
            if (target->GetState() == CONN_STATE_LOST) ++lostSeen;
        });
        if (std::bernoulli_distribution(0.1)(random)) {
            command.clear();
            AppendPacket(command, sends, std::uniform_int_distribution<uint32_t>(kMinPacket, 512)(random));
            int sent = 0;
            actor.Watch("Send from OnPacketReceived",
                        [&] { sent = target->Send(command.data(), static_cast<int>(command.size())); });
            book.Book(sends++, sent, command.size());
        }
        if (std::bernoulli_distribution(0.01)(random)) std::this_thread::sleep_for(milliseconds(20));
        if (std::bernoulli_distribution(0.05)(random)) {
            const std::size_t window = ledger->Begin(SoakLedger::Kind::Clear);
            actor.Watch("Clear from OnPacketReceived", [&] { target->Clear(); });
            ledger->End(window);
            ++clears;
        }
    }

    std::atomic<IFpdConnection*> connection{nullptr};  // set before each Open
    SenderBook book;                                  // the dispatch thread's until the end
    uint64_t clears = 0;
    uint64_t lostSeen = 0;

private:
    SoakLedger* const ledger;
    SoakWatchdog::Actor& actor;
    // The dispatch thread's.
    std::mt19937 random;
    std::vector<uint8_t> command;
    uint32_t sends = 0;
};

// Splits what the detector received into frames and books each with its sender; false when the
// bytes are not whole frames.
bool BookArrivals(const std::vector<uint8_t>& bytes, std::vector<SenderBook>& books)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const uint8_t* p = bytes.data() + at;
        if (bytes.size() - at < kMinPacket || p[0] != kSync) return false;
        const uint32_t length = p[1] | (p[2] << 8) | (p[3] << 16);
        if (length < kMinPacket || length > bytes.size() - at || !FrameIntact(p, length)) return false;
        uint32_t sequence;
        std::memcpy(&sequence, p + 4, 4);
        if ((sequence >> 24) >= books.size()) return false;
        books[sequence >> 24].arrived.push_back(sequence & 0xFFFFFF);
        at += length;
    }
    return true;
}

unsigned SoakSeed()
{
    const char* text = std::getenv("FPD_SOAK_SEED");
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : std::random_device{}();
}

class SoakTest : public ConnectionFixture {
protected:
    static constexpr int kSenders = 3;

    void SetUp() override
    {
        const char* seconds = std::getenv("FPD_SOAK_SECONDS");
        if (seconds == nullptr || std::atoi(seconds) <= 0) GTEST_SKIP() << "FPD_SOAK_SECONDS sets the soak's duration";
        duration = std::chrono::seconds(std::atoi(seconds));
        ConnectionFixture::SetUp();
    }

    static void Pause(std::mt19937& random, milliseconds most)
    {
        std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<long long>(0, most.count())(random)));
    }

    std::chrono::seconds duration{};
    std::atomic<bool> stopping{false};
};

TEST_F(SoakTest, StreamsThroughFaultsWithEveryFrameAccountedFor)
{
    const unsigned seed = SoakSeed();
    SCOPED_TRACE("FPD_SOAK_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    // A sanitizer's runtime may start a helper thread of its own with the first thread created.
    std::thread([] {}).join();
    const std::size_t threadsBefore = ThreadCount();

    SoakLedger ledger;
    FaultyChecker checker(&ledger, seed + 3);
    std::unique_ptr<IFpdConnection, void (*)(IFpdConnection*)> second(CreateFpdConnectionObj(), DestroyFpdConnectionObj);
    ASSERT_NE(second, nullptr);
    const std::filesystem::path secondLogDir = logDir / "second";
    std::filesystem::create_directories(secondLogDir);
    d2xx::sim::SimDevice device = AttachDetector();
    d2xx::sim::SimDevice secondDevice = AttachDetector(kSecondSerial);
    ASSERT_EQ(Open(Standard(), &checker), CONN_OK);
    // From here on nothing returns early: the threads below use what this scope holds.
    SoakWatchdog watchdog(kCallLimit);
    SoakLedger secondLedger;
    ReentrantChecker secondChecker(&secondLedger, watchdog.Add("the second connection's packet handler"), seed + 2);
    FrameStream stream(seed);
    device.StartSource(kRate, kSourceBlock, [&stream](uint8_t* block, std::size_t size) { stream.Fill(block, size); });
    FrameStream secondStream(seed + 1);
    secondDevice.StartSource(kRate / 4, kSourceBlock,
                             [&secondStream](uint8_t* block, std::size_t size) { secondStream.Fill(block, size); });

    // Senders.
    std::vector<SenderBook> books(kSenders);
    std::vector<std::thread> actors;
    std::atomic<uint64_t> sends{0};
    for (int s = 0; s < kSenders; ++s) {
        SoakWatchdog::Actor& actor = watchdog.Add("a sender");
        actors.emplace_back([&, s, seed = seed + 10 + s] {
            std::mt19937 own(seed);
            std::vector<uint8_t> frame;
            for (uint32_t n = 0; !stopping; ++n) {
                frame.clear();
                AppendPacket(frame, (static_cast<uint32_t>(s) << 24) | n,
                             std::uniform_int_distribution<uint32_t>(kMinPacket, 4096)(own));
                int sent = 0;
                actor.Watch("Send", [&] { sent = connection->Send(frame.data(), static_cast<int>(frame.size())); });
                ++sends;
                if (sent == static_cast<int>(frame.size())) {
                    books[s].accepted.push_back(n);
                } else {
                    ++(sent == 0 ? books[s].refused : books[s].partial);
                }
                Pause(own, milliseconds(2));
            }
        });
    }

    // The device list, from another thread.
    std::atomic<uint64_t> enumerations{0};
    std::atomic<uint64_t> badEnumerations{0};
    {
        SoakWatchdog::Actor& actor = watchdog.Add("the device lister");
        actors.emplace_back([&, seed = seed + 20] {
            std::mt19937 own(seed);
            while (!stopping) {
                FpdDeviceEntry entries[4] = {};
                int32_t count = 4;
                int status = CONN_OK;
                actor.Watch("EnumDevices", [&] { status = connection->EnumDevices(entries, &count); });
                ++enumerations;
                // The second detector never leaves; the first one does now and then.
                bool second = false;
                bool others = false;
                for (int32_t i = 0; i < count; ++i) {
                    const std::string serial = entries[i].szSerialNumber;
                    second |= serial == kSecondSerial;
                    others |= serial != kSecondSerial && serial != kSerial;
                }
                if (status != CONN_OK || !second || others) ++badEnumerations;
                Pause(own, milliseconds(30));
            }
        });
    }

    // A second connection object, opened and closed over and over on its own detector, and now and
    // then destroyed while open and replaced by a new one.
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> destroys{0};
    std::atomic<uint64_t> failedOpens{0};
    {
        SoakWatchdog::Actor& actor = watchdog.Add("the second connection's opener");
        actors.emplace_back([&, seed = seed + 30] {
            std::mt19937 own(seed);
            Params params;
            params.Serial(kSecondSerial).LogDir(secondLogDir.string());
            while (!stopping) {
                int status = CONN_OK;
                secondChecker.connection = second.get();
                // From the end of a delivery before the close to the return of the Open after it.
                const std::size_t window = secondLedger.Begin(SoakLedger::Kind::Reopen);
                actor.Watch("Open", [&] { status = second->Open(params.Count(), params.Data(), &secondChecker); });
                secondLedger.End(window);
                if (status != CONN_OK) ++failedOpens;
                Pause(own, milliseconds(300));
                if (std::bernoulli_distribution(0.25)(own)) {
                    actor.Watch("DestroyFpdConnectionObj", [&] { second.reset(CreateFpdConnectionObj()); });
                    ++destroys;
                } else {
                    actor.Watch("Close", [&] { second->Close(); });
                }
                ++cycles;
                Pause(own, milliseconds(100));
            }
        });
    }

    // This thread: unplugs, Clears and drains what the senders wrote.
    SoakWatchdog::Actor& controller = watchdog.Add("the controller");
    bool arrivalsWhole = true;
    std::vector<SenderBook> secondArrivals(1);  // the handler's sends, as the second detector got them
    const auto drain = [&] {
        std::vector<uint8_t> written;
        controller.Watch("TakeWritten", [&] { written = device.TakeWritten(); });
        arrivalsWhole &= BookArrivals(written, books);
        controller.Watch("TakeWritten", [&] { written = secondDevice.TakeWritten(); });
        arrivalsWhole &= BookArrivals(written, secondArrivals);
    };
    const auto clear = [&] {
        const std::size_t window = ledger.Begin(SoakLedger::Kind::Clear);
        controller.Watch("Clear", [&] { connection->Clear(); });
        ledger.End(window);
    };
    std::size_t unplugs = 0;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < duration && !HasFailure()) {
        // A reconnect takes the link monitor one to two seconds, so unplugs are rare enough for the
        // detector to stream most of the time.
        const double action = std::uniform_real_distribution<double>(0, 1)(random);
        if (action < 0.70) {
            Pause(random, milliseconds(1000));
        } else if (action < 0.96) {
            clear();
        } else {
            const std::size_t lost = checker.States().size();
            const std::size_t window = ledger.Begin(SoakLedger::Kind::Unplug);
            controller.Watch("Unplug", [&] { device.Unplug(); });
            ++unplugs;
            Pause(random, milliseconds(800));
            if (std::bernoulli_distribution(0.3)(random)) clear();
            controller.Watch("Replug", [&] { device.Replug(); });
            // The link monitor notices the loss and then reopens the device.
            EXPECT_TRUE(WaitFor([&] { return checker.States().size() >= lost + 2; }, kReconnectLimit))
                << "unplug " << unplugs << " was not followed by a reconnect";
            EXPECT_TRUE(WaitFor([&] { return connection->GetState() == CONN_STATE_CONNECTED; }, kReconnectLimit));
            ledger.End(window);
        }
        drain();
    }

    stopping = true;
    for (std::thread& actor : actors) actor.join();
    drain();
    controller.Watch("StopSource", [&] {
        device.StopSource();
        secondDevice.StopSource();
    });
    controller.Watch("DestroyFpdConnectionObj", [&] { second.reset(); });
    controller.Watch("Close", [&] { connection->Close(); });

    // Nothing left behind.
    EXPECT_EQ(bus().OpenHandleCount(), 0u);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threadsBefore + 1; })) << "the watchdog's and no other";
    EXPECT_TRUE(NamedMutexIsFree());
    for (const char* name : {"ConnUSBfifo.log", "ConnUSBfifo.log.1"}) {
        const std::filesystem::path file = logDir / name;
        if (std::filesystem::exists(file)) {
            EXPECT_LE(std::filesystem::file_size(file), CLog::kMaxFileBytes) << name;
        }
    }

    // Every frame accounted for, and every fault of the handler counted.
    FpdConnStats stats{};
    EXPECT_EQ(GetFpdConnectionStats(connection, &stats, sizeof stats), CONN_OK);
    EXPECT_EQ(stats.nHandlerExceptions, checker.thrown.load());
    EXPECT_EQ(stats.nOversizedPackets, checker.oversized.load());
    EXPECT_GT(checker.frames.load(), 0u);
    EXPECT_EQ(checker.corrupt.load(), 0u);
    EXPECT_EQ(checker.outOfOrder.load(), 0u);
    const std::vector<SoakLedger::Gap> unexplained = ledger.Unexplained();
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " gaps outside loss windows, the first after frame "
                                     << unexplained.front().after << " up to " << unexplained.front().next << ", "
                                     << std::chrono::duration_cast<milliseconds>(unexplained.front().delivery - start).count()
                                     << " ms into the soak";
    EXPECT_LT(checker.worstStall, kStallBound);
    std::vector<int32_t> expectedStates;
    for (std::size_t i = 0; i < unplugs; ++i) {
        expectedStates.push_back(CONN_STATE_LOST);
        expectedStates.push_back(CONN_STATE_CONNECTED);
    }
    EXPECT_EQ(checker.States(), expectedStates) << "one loss and one reconnect per unplug";
    EXPECT_GT(secondChecker.frames.load(), 0u);
    EXPECT_EQ(secondChecker.corrupt.load(), 0u);
    EXPECT_EQ(secondChecker.outOfOrder.load(), 0u);
    const std::vector<SoakLedger::Gap> secondUnexplained = secondLedger.Unexplained();
    EXPECT_TRUE(secondUnexplained.empty()) << secondUnexplained.size()
                                           << " gaps of the second connection outside its Clears and reopenings";
    EXPECT_EQ(secondChecker.lostSeen, 0u);
    EXPECT_EQ(secondChecker.book.partial, 0u);
    EXPECT_EQ(secondArrivals[0].arrived, secondChecker.book.accepted) << "the sends from inside the callbacks";
    EXPECT_GT(cycles.load(), 0u);
    EXPECT_EQ(failedOpens.load(), 0u);
    EXPECT_GT(enumerations.load(), 0u);
    EXPECT_EQ(badEnumerations.load(), 0u);

    // Every send accounted for.
    EXPECT_TRUE(arrivalsWhole) << "the detector received bytes that are no whole frames";
    uint64_t refused = 0;
    for (int s = 0; s < kSenders; ++s) {
        EXPECT_EQ(books[s].partial, 0u) << "sender " << s;
        EXPECT_EQ(books[s].arrived, books[s].accepted) << "sender " << s;
        refused += books[s].refused;
    }

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("soak: %.0f s, %.1f MB in %" PRIu64 " frames (%.1f MB/s), %" PRIu64 " corrupt, %zu reconnects, "
                "%zu clears, %" PRIu64 " sends (%" PRIu64 " refused while unplugged), %" PRIu64 " lists, %" PRIu64
                " open/close cycles (%" PRIu64 " destroys; %" PRIu64 " frames, %" PRIu64 " clears and %zu sends from"
                " the callbacks), %" PRIu64 " handler throws and %" PRIu64 " oversized claims (%zu fault windows),"
                " worst delivery stall %lld ms, seed %u\n",
                seconds, checker.bytes / 1e6, checker.frames.load(), checker.bytes / 1e6 / seconds,
                checker.corrupt.load(), checker.Connections(), ledger.Count(SoakLedger::Kind::Clear), sends.load(),
                refused, enumerations.load(), cycles.load(), destroys.load(), secondChecker.frames.load(),
                secondChecker.clears, secondChecker.book.accepted.size(), stats.nHandlerExceptions,
                stats.nOversizedPackets, ledger.Count(SoakLedger::Kind::HandlerFault), static_cast<long long>(std::chrono::duration_cast<milliseconds>(checker.worstStall).count()), seed);
}

}  // namespace
}  // namespace fpdtest
