// The sample frame format and its packet handler, on hand-made byte sequences and on streams that
// the module itself delivers from the simulated bus.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FpdConnection.h"
#include "FpdConnStatus.h"
#include "d2xx/sim/SimBus.h"
#include "sample/SampleFrame.h"
#include "sample/SamplePacketHandler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The two frames written out by hand, CRCs worked out with zlib's crc32.
const Bytes kEmptyFrame0 = {0xA5, 0x5A, 0x3C, 0xC3, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xD7, 0xEC, 0xAF, 0x8E};
// The fields are little-endian: the length 0x13 is 19 and counts the whole frame, the sequence
// number is 7, the payload is 1, 2, 3 from byte 12, and the CRC fills the last four bytes.
const Bytes kFrame7 = {0xA5, 0x5A, 0x3C, 0xC3, 0x13, 0, 0, 0, 0x07, 0, 0, 0, 1, 2, 3, 0x30, 0xF9, 0x9D, 0x35};

// Needs a length of at least header plus trailer, 16 bytes. Neighbouring payload bytes differ by 7
// modulo 256, so the payload cannot contain the sync word by chance; a test that wants one there
// has to plant it. The sequence number shifts the pattern, so that frames of neighbouring numbers
// differ in payload too.
Bytes Frame(uint32_t sequence, uint32_t length)
{
    Bytes frame(length);
    for (uint32_t i = sample::kHeaderSize; i < length - sample::kTrailerSize; ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + sequence);
    sample::SealFrame(frame.data(), length, sequence);
    return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The module itself, on the simulated bus, delivering what a detector sends to the handler, as in a
// kit: its dispatcher, not a copy of it, decides what the handler is offered.
class ThroughTheModule {
public:
    // The handler must outlive this object, since the module's workers call it until End. The
    // simulated device is attached before Open, which is given its serial number to look for. A
    // failed Open is only noted in opened, for the test to assert on.
    explicit ThroughTheModule(IFpdPacketHandler& handler)
    {
        bus.Reset();
        bus.Activate();
        d2xx::sim::DeviceDesc desc;
        desc.serialNumber = kSerial;
        device = bus.Attach(desc);
        std::filesystem::create_directories(logDir);
        FpdConnParam params[2] = {};
        params[0].nId = CONN_PARAM_SERIAL_NUMBER;
        std::strcpy(params[0].szText, kSerial);
        params[1].nId = CONN_PARAM_LOG_DIR;
        std::strcpy(params[1].szText, logDir.string().c_str());
        opened = connection->Open(2, params, &handler) == CONN_OK;
    }
    ~ThroughTheModule()
    {
        // The connection goes first: its workers must have ended before the bus under them is
        // reset and the log directory is removed.
        End();
        bus.Reset();
        std::filesystem::remove_all(logDir);
    }
    // A copy would hold the same connection pointer and destroy it a second time.
    ThroughTheModule(const ThroughTheModule&) = delete;
    ThroughTheModule& operator=(const ThroughTheModule&) = delete;

    bool Opened() const { return opened; }
    // True only if the device took the whole stream; a partial push counts as a failure.
    bool Send(const Bytes& stream) { return device->Push(stream.data(), stream.size()) == stream.size(); }
    // Closes the connection: its workers have ended, and with them every call of the handler.
    void End()
    {
        DestroyFpdConnectionObj(connection);
        // A test may call End before the destructor does; cleared, the old pointer is not handed
        // over twice.
        connection = nullptr;
    }

private:
    static constexpr const char* kSerial = "FPDSAMPLE1";
    // One bus for the whole process, hence the Reset at both ends. Two of these objects must not
    // live at once: the second would reset the bus under the first.
    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
    std::optional<d2xx::sim::SimDevice> device;
    const std::filesystem::path logDir =
        std::filesystem::temp_directory_path() /
        ("fpd-sample-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    IFpdConnection* connection = CreateFpdConnectionObj();
    bool opened = false;
};

// Waits until `handler` has counted `frames` frames, or a generous deadline has passed.
bool CountsFrames(const sample::SamplePacketHandler& handler, uint64_t frames)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The counts grow on the module's thread, so this polls. More frames than asked for also end
    // the wait with true; a test that needs the exact number compares it after End.
    while (handler.Read().frames < frames) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SampleFrameTest, SealWritesTheDocumentedLayout)
{
    EXPECT_EQ(Frame(0, 16), kEmptyFrame0);
    Bytes frame(19);
    frame[12] = 1;
    frame[13] = 2;
    frame[14] = 3;
    sample::SealFrame(frame.data(), 19, 7);
    EXPECT_EQ(frame, kFrame7);
    EXPECT_TRUE(sample::IsIntactFrame(kFrame7.data(), 19));
    EXPECT_EQ(sample::FrameSequence(kFrame7.data()), 7u);
}

TEST(SampleFrameTest, IntactNeedsEveryPart)
{
    struct Case {
        const char* what;
        std::size_t flip;  // index of the byte to change
        uint32_t length;   // the length to judge it by
        bool intact;
    };
    // SIZE_MAX means that no byte is changed. The last case judges untouched bytes by a length of
    // 18, and fails because the frame's own length field says 19.
    const Case cases[] = {
        {"as made", SIZE_MAX, 19, true},        {"sync word", 0, 19, false},
        {"sync word, last byte", 3, 19, false}, {"length field", 4, 19, false},
        {"sequence", 8, 19, false},             {"payload", 13, 19, false},
        {"CRC", 18, 19, false},                 {"judged shorter", SIZE_MAX, 18, false},
    };
    for (const Case& c : cases) {
        Bytes frame = kFrame7;
        if (c.flip != SIZE_MAX) frame[c.flip] ^= 0x01;
        EXPECT_EQ(sample::IsIntactFrame(frame.data(), c.length), c.intact) << c.what;
    }
}

TEST(SamplePacketHandlerTest, ParsePacketJudgesTheOfferedBytes)
{
    Bytes badSync = kFrame7;
    badSync[1] = 0x5B;
    Bytes badCrc = kFrame7;
    badCrc[16] ^= 0x80;
    Bytes badPayload = kFrame7;
    badPayload[12] = 9;
    Bytes tooShort = kEmptyFrame0;
    tooShort[4] = 15;
    // Bytes 4 to 6 make 1 + 0 + 65536, one above the limit. Only 24 bytes are there, so the length
    // field alone must rule the frame out; otherwise the handler would ask for the rest.
    Bytes tooLong = Concat({kEmptyFrame0, Bytes(8)});
    tooLong[4] = 0x01;  // 65537
    tooLong[5] = 0x00;
    tooLong[6] = 0x01;

    struct Case {
        const char* what;
        Bytes data;
        uint32_t available;
        bool begins;
        bool complete;
        uint32_t length;
    };
    // Bytes 4 to 7 hold the length, so 11 bytes are enough to report 19, though the header is not
    // whole. The changed payload shows the limit of an early answer: with 18 bytes the CRC cannot
    // be checked and the frame still counts as begun; with all 19 it is rejected.
    const std::vector<Case> cases = {
        {"a whole frame", kFrame7, 19, true, true, 19},
        {"the smallest frame", kEmptyFrame0, 16, true, true, 16},
        {"a frame and more", Concat({kFrame7, kEmptyFrame0}), 35, true, true, 19},
        {"only 11 bytes yet", kFrame7, 11, true, false, 19},
        {"all but the last byte", kFrame7, 18, true, false, 19},
        {"no sync word", badSync, 19, false, false, 0},
        {"a length below the header and CRC", tooShort, 16, false, false, 0},
        {"a length above 64 KiB", tooLong, 24, false, false, 0},
        {"a wrong CRC", badCrc, 19, false, false, 0},
        {"a changed payload", badPayload, 19, false, false, 0},
        {"a changed payload, not complete yet", badPayload, 18, true, false, 19},
    };
    for (const Case& c : cases) {
        sample::SamplePacketHandler handler;
        bool complete = false;
        uint32_t length = 0;
        EXPECT_EQ(handler.ParsePacket(c.data.data(), c.available, &complete, &length), c.begins) << c.what;
        // Where no packet begins, the two outputs carry no promise and go unchecked.
        if (!c.begins) continue;
        EXPECT_EQ(complete, c.complete) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
    }
}

TEST(SamplePacketHandlerTest, FollowsTheSequenceNumbers)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> sequences;
        std::vector<std::pair<uint32_t, uint32_t>> gaps;  // expected, received
    };
    // The first number due is 0, and after any intact frame it is the received number plus one,
    // even after a step back. In {0, 1, 1, 2} the second 1 comes when 2 is due, a gap of {2, 1};
    // then 2 is due again and arrives. In {0, 2, 9} the gap {1, 2} makes 3 the next one due.
    const std::vector<Case> cases = {
        {"in order from 0", {0, 1, 2, 3}, {}},
        {"one frame missing", {0, 1, 3, 4}, {{2, 3}}},
        {"not starting at 0", {5, 6}, {{0, 5}}},
        {"a frame twice", {0, 1, 1, 2}, {{2, 1}}},
        {"two gaps", {0, 2, 9}, {{1, 2}, {3, 9}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> gaps;
        sample::SamplePacketHandler handler({[&](uint32_t expected, uint32_t received) {
                                                 gaps.emplace_back(expected, received);
                                             },
                                             {}});
        uint64_t bytes = 0;
        for (uint32_t sequence : c.sequences) {
            // The length varies with the sequence number, so the byte total has to come from the
            // delivered lengths: 0 to 3 give 100 + 101 + 102 + 103 = 406.
            const Bytes frame = Frame(sequence, 100 + sequence);
            handler.OnPacketReceived(frame.data(), static_cast<uint32_t>(frame.size()), 0);
            bytes += frame.size();
        }
        const sample::SamplePacketHandler::Counts counts = handler.Read();
        EXPECT_EQ(gaps, c.gaps) << c.what;
        EXPECT_EQ(counts.gaps, c.gaps.size()) << c.what;
        EXPECT_EQ(counts.frames, c.sequences.size()) << c.what;
        EXPECT_EQ(counts.bytes, bytes) << c.what;
        EXPECT_EQ(counts.corrupt, 0u) << c.what;
    }
}

TEST(SamplePacketHandlerTest, CountsADeliveredCorruptFrameWithoutTrustingItsSequence)
{
    int gapCalls = 0;
    sample::SamplePacketHandler handler({[&](uint32_t, uint32_t) { ++gapCalls; }, {}});
    // The corrupt frame comes while 1 is due. If its 42 were believed, it would be reported as a
    // gap, and so would the good frame 1 after it, with 43 due by then. It still counts among the
    // frames, which makes four with two of them corrupt.
    Bytes corrupt = Frame(1, 64);
    corrupt[20] ^= 0xFF;
    corrupt[8] = 42;  // a sequence number that would be a gap
    for (const Bytes& frame : {Frame(0, 64), corrupt, Frame(1, 64)})
        handler.OnPacketReceived(frame.data(), static_cast<uint32_t>(frame.size()), 0);
    // A delivered length that differs from the frame's own is corrupt as well.
    const Bytes next = Frame(2, 64);
    handler.OnPacketReceived(next.data(), 63, 0);

    const sample::SamplePacketHandler::Counts counts = handler.Read();
    EXPECT_EQ(counts.frames, 4u);
    EXPECT_EQ(counts.corrupt, 2u);
    EXPECT_EQ(counts.gaps, 0u);
    EXPECT_EQ(gapCalls, 0);
}

TEST(SamplePacketHandlerTest, CountsAndPassesOnStateChanges)
{
    std::vector<int32_t> states;
    sample::SamplePacketHandler handler({{}, [&](int32_t state) { states.push_back(state); }});
    for (int32_t state : {CONN_STATE_LOST, CONN_STATE_CONNECTED, CONN_STATE_LOST, CONN_STATE_CONNECTED})
        handler.OnConnectionStateChanged(state, 0);
    EXPECT_EQ(states, (std::vector<int32_t>{CONN_STATE_LOST, CONN_STATE_CONNECTED, CONN_STATE_LOST, CONN_STATE_CONNECTED}));
    EXPECT_EQ(handler.Read().losses, 2u);
    EXPECT_EQ(handler.Read().reconnects, 2u);
}

TEST(SamplePacketHandlerTest, FindsTheFramesAgainAfterNoiseAndCuts)
{
    const Bytes f0 = Frame(0, 1024);
    // The largest length allowed. Once this frame is cut, its header still claims 65536 bytes, and
    // the handler can only find the CRC wrong when that many have arrived.
    const Bytes f1 = Frame(1, 65536);
    // Frames 2 to 31: more than 64 KiB, so that a cut frame's claimed length is reached and its
    // CRC found wrong.
    Bytes tail;
    for (uint32_t sequence = 2; sequence < 32; ++sequence) tail = Concat({tail, Frame(sequence, 3000)});
    // Frame 1 again, short, with a header of another frame in its payload: sync word, a sane
    // length and all, which tempts a handler that trusts the header alone.
    Bytes decoy = Frame(1, 200);
    const Bytes fake = Frame(99, 5000);
    // The planted header starts at byte 50, inside the payload, and claims 5000 bytes. Sealing has
    // to come after the copy, or the CRC would not match the changed payload and the decoy would
    // be no whole frame.
    std::copy(fake.begin(), fake.begin() + sample::kHeaderSize, decoy.begin() + 50);
    sample::SealFrame(decoy.data(), 200, 1);

    struct Case {
        const char* what;
        Bytes stream;
        uint64_t frames;
        std::vector<std::pair<uint32_t, uint32_t>> gaps;
    };
    // A complete stream has 32 frames, 0 to 31; where frame 1 is lost, 31 remain and 2 arrives
    // when 1 is due. The noise imitates the sync word: a run of its first byte directly before
    // frame 0, and its first three bytes before frame 1. In the last case the planted header's
    // 5000 bytes reach over frame 2 into frame 3, so a handler that skipped the claimed length
    // after the wrong CRC would lose both.
    const std::vector<Case> cases = {
        {"clean", Concat({f0, f1, tail}), 32, {}},
        {"noise before and between frames",
         Concat({Bytes(37, 0xA5), f0, Bytes{0xA5, 0x5A, 0x3C}, f1, Bytes(5), tail}), 32, {}},
        {"a frame cut mid-payload", Concat({f0, Bytes(f1.begin(), f1.begin() + 30000), tail}), 31, {{1, 2}}},
        {"a frame cut after its header", Concat({f0, Bytes(f1.begin(), f1.begin() + 12), tail}), 31, {{1, 2}}},
        {"a header inside a whole frame's payload", Concat({f0, decoy, tail}), 32, {}},
        {"resumed inside a payload, before a header in it", Concat({f0, Bytes(decoy.begin() + 20, decoy.end()), tail}),
         31, {{1, 2}}},
    };
    // Each stream ends in frame 32: once it is counted, everything before it has been offered.
    const Bytes last = Frame(32, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<uint32_t, uint32_t>> gaps;
        sample::SamplePacketHandler handler({[&](uint32_t expected, uint32_t received) {
                                                 gaps.emplace_back(expected, received);
                                             },
                                             {}});
        // Declared after the handler and the gap list, so it is destroyed before them even if an
        // assertion leaves the test early.
        ThroughTheModule module(handler);
        ASSERT_TRUE(module.Opened());
        ASSERT_TRUE(module.Send(Concat({c.stream, last})));
        EXPECT_TRUE(CountsFrames(handler, c.frames + 1));
        // Ends the module's threads before the results are read: the gap list has no lock of its
        // own, and no late frame can change the counts any more.
        module.End();
        EXPECT_EQ(handler.Read().frames, c.frames + 1);
        EXPECT_EQ(handler.Read().corrupt, 0u);
        EXPECT_EQ(gaps, c.gaps);
    }
}

}  // namespace
