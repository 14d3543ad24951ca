// Capture files as a replay reads them: what the tool writes comes back whole, and a damaged file
// (outside input) is refused with the reason before anything plays.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/CaptureWriter.h"
#include "capture/CaptureFormat.h"
#include "d2xx/sim/SimBus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a simulated detector on the process-wide bus and a file path of its own. A test
// puts a file at the path, starts a replay of it, and compares what the detector queued with what
// went in.
class CaptureFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        d2xx::sim::SimBus::Instance().Activate();
        d2xx::sim::DeviceDesc desc;
        desc.serialNumber = "CAPTEST1";
        device.emplace(d2xx::sim::SimBus::Instance().Attach(desc));
        // The clock reading in the name keeps one test's file apart from another's.
        path = (std::filesystem::temp_directory_path() /
                ("fpdconn-capture-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                   .string();
    }
    void TearDown() override
    {
        // The bus outlives the test, so the detector has to be taken off it for the next test to
        // attach the same serial number afresh.
        d2xx::sim::SimBus::Instance().Detach(*device);
        // A path without a file is no error here, as after the test that removes the file itself.
        std::filesystem::remove(path);
    }

    void Write(const Bytes& bytes) const
    {
        // Opening truncates, so a test can write one case after another to the same path. The
        // temporary stream closes at the end of the statement, before a replay opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // The bytes the replay queued, once it has queued them all.
    Bytes Played()
    {
        // A replay that stalls fails the test after 30 seconds instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!device->ReplayDone() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(device->ReplayDone());
        FT_HANDLE handle = nullptr;
        // Nothing has been read up to here, so this is the whole replay. Tests that call this
        // first set a queue capacity that holds all of it.
        Bytes played(device->QueuedBytes());
        EXPECT_EQ(FT_OpenEx(const_cast<char*>("CAPTEST1"), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
        DWORD got = 0;
        EXPECT_EQ(FT_SetTimeouts(handle, 100, 100), FT_OK);
        EXPECT_EQ(FT_Read(handle, played.data(), static_cast<DWORD>(played.size()), &got), FT_OK);
        // Cut to what was really read, so that a short read fails the comparison by its length.
        played.resize(got);
        FT_Close(handle);
        return played;
    }

    std::optional<d2xx::sim::SimDevice> device;
    std::string path;
};

// A valid encoded header whose version, at offset 8, and header size, at offset 12, are then
// overwritten, so that a test can make either one wrong.
Bytes Header(uint32_t version = capture::kVersion, uint32_t headerSize = capture::kHeaderSize)
{
    capture::Header header;
    header.bytesPerSecond = 1000000;
    header.serialNumber = "FT4XK2QZ";
    const auto encoded = capture::EncodeHeader(header);
    Bytes bytes(encoded.begin(), encoded.end());
    capture::PutLe(&bytes[8], version, 4);
    capture::PutLe(&bytes[12], headerSize, 4);
    return bytes;
}

// The size in the block header and the number of bytes behind it are given apart, so that a block
// can claim more than it has.
void AddBlock(Bytes& bytes, uint64_t micros, uint32_t claimedSize, std::size_t actualSize)
{
    const auto header = capture::EncodeBlockHeader(micros, claimedSize);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), actualSize, 0x5A);
}

TEST_F(CaptureFile, WhatTheWriterWroteIsPlayedBackInOrderWithItsHeader)
{
    Bytes stream(200000);
    // A period of 251 shares no factor with a power of two, so a piece moved by a buffer's size
    // does not look right by chance.
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i % 251);
    {
        // This scope closes the file, and with that writes out what the stream still buffers,
        // before the replay opens it.
        std::ofstream file(path, std::ios::binary);
        fpdconn::CaptureWriter writer(file);
        writer.Begin("FT4XK2QZ");
        // Uneven blocks, so that neither a block nor the replay's pieces line up with anything.
        for (std::size_t at = 0, size = 1; at < stream.size(); at += size, size = size * 3 % 70001 + 1)
            writer.Block(stream.data() + at, std::min(size, stream.size() - at));
        writer.Finish(5e6);
    }
    // Room for both passes, since they are read only after the replay is done.
    device->SetQueueCapacity(stream.size() * 2);
    d2xx::sim::ReplayOptions options;
    options.loops = 2;
    const d2xx::sim::ReplayInfo info = device->StartReplay(path, options);
    EXPECT_FALSE(info.raw);
    // The size of one pass, although two are played.
    EXPECT_EQ(info.bytes, stream.size());
    EXPECT_EQ(info.serialNumber, "FT4XK2QZ");
    EXPECT_EQ(info.recordedBytesPerSecond, 5e6);
    Bytes twice = stream;
    twice.insert(twice.end(), stream.begin(), stream.end());
    EXPECT_EQ(Played(), twice);
}

TEST_F(CaptureFile, ALongerHeaderOfANewerWriterIsSkippedToItsEnd)
{
    // 32 bytes of fields this reader does not know, which would read as a block of 0x5A5A5A5A
    // bytes at 0x5A5A5A5A5A5A5A5A microseconds if the reader took the header as 64 bytes long.
    Bytes file = Header(capture::kVersion, capture::kHeaderSize + 32);
    // Fills exactly the 32 bytes that the header size claims beyond the known fields.
    file.insert(file.end(), 32, 0x5A);
    Bytes stream;
    // Blocks of 1000, 1001 and 1002 bytes, filled with 1, 2 and 3, so that a lost, repeated or
    // swapped block shows.
    for (uint32_t block = 0; block < 3; ++block) {
        const Bytes bytes(1000 + block, static_cast<uint8_t>(block + 1));
        const auto header = capture::EncodeBlockHeader(block * 1000, static_cast<uint32_t>(bytes.size()));
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), bytes.begin(), bytes.end());
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    Write(file);
    device->SetQueueCapacity(stream.size());
    const d2xx::sim::ReplayInfo info = device->StartReplay(path, {});
    EXPECT_FALSE(info.raw);
    EXPECT_EQ(info.blocks, 3u);
    EXPECT_EQ(info.serialNumber, "FT4XK2QZ");
    // The rate Header() stored: the known fields are still read from their usual places.
    EXPECT_EQ(info.recordedBytesPerSecond, 1e6);
    EXPECT_EQ(Played(), stream);
}

TEST_F(CaptureFile, ARawFileIsPlayedAsItStandsAtTheRate)
{
    Bytes raw(100000, 0x11);
    raw[0] = 'X';  // not the magic
    Write(raw);
    device->SetQueueCapacity(raw.size());
    d2xx::sim::ReplayOptions options;
    // A raw file carries no times, so its pace has to come from here: 100000 bytes take 2 ms.
    options.rawBytesPerSecond = 50e6;
    const d2xx::sim::ReplayInfo info = device->StartReplay(path, options);
    EXPECT_TRUE(info.raw);
    EXPECT_EQ(info.blocks, 2u);
    EXPECT_EQ(Played(), raw);
}

TEST_F(CaptureFile, ADamagedFileIsRefusedWithTheReason)
{
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    const Bytes header = Header();
    // Twelve bytes end just behind the version, before the header size.
    cases.push_back({"a header cut short", Bytes(header.begin(), header.begin() + 12), "header is cut short"});
    cases.push_back({"a later version", Header(2), "version 2; this replay reads version 1"});
    cases.push_back({"a header size past the end", Header(1, 4096), "header size 4096 is out of bounds"});
    cases.push_back({"a header size too small", Header(1, 16), "header size 16 is out of bounds"});
    cases.push_back({"no block", Header(), "holds no bytes"});
    Bytes cutBlockHeader = Header();
    // Five bytes of a block header that takes twelve: eight of time and four of size.
    cutBlockHeader.insert(cutBlockHeader.end(), 5, 0);
    cases.push_back({"a block header cut short", cutBlockHeader, "offset 64 is cut short"});
    Bytes empty = Header();
    AddBlock(empty, 0, 0, 0);
    cases.push_back({"an empty block", empty, "offset 64 has a size of 0"});
    Bytes huge = Header();
    AddBlock(huge, 0, 0xFFFFFFFF, 10);
    cases.push_back({"a block of 4 GiB", huge, "has a size of 4294967295"});
    Bytes past = Header();
    // One byte short, the smallest overrun there is.
    AddBlock(past, 0, 100, 99);
    cases.push_back({"a block past the end", past, "runs past the end"});
    Bytes backwards = Header();
    AddBlock(backwards, 1000, 10, 10);
    // The second block begins at 64 + 12 + 10 = 86, the offset the message must name.
    AddBlock(backwards, 999, 10, 10);
    cases.push_back({"times going back", backwards, "offset 86 has a time out of order"});
    Bytes absurd = Header();
    // Offset 16 holds the rate, eight bytes long.
    capture::PutLe(&absurd[16], ~uint64_t{0}, 8);
    AddBlock(absurd, 0, 10, 10);
    cases.push_back({"a rate beyond any detector's", absurd, "a rate of 18446744073709551615 bytes a second"});
    Bytes far = Header();
    // No block comes before this one, so it is refused for the size of its time alone.
    AddBlock(far, ~uint64_t{0}, 10, 10);
    cases.push_back({"a time beyond reason", far, "time out of order"});

    for (const Case& c : cases) {
        Write(c.bytes);
        try {
            device->StartReplay(path, {});
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.what << ": " << error.what();
        }
        // In the case of times going back the first block is good, so zero here shows that the
        // file is checked to its end before any of it plays.
        EXPECT_EQ(device->SourceBytes(), 0u) << c.what << ": something was played";
    }

    Write(Bytes(100, 1));
    EXPECT_THROW(device->StartReplay(path, {}), std::runtime_error) << "a raw file without a rate";
    d2xx::sim::ReplayOptions crawling;
    // 100 bytes would take 1e20 seconds, while 64 bits of nanoseconds reach about 9.2e9.
    crawling.rawBytesPerSecond = 1e-18;  // its times would overflow the clock
    EXPECT_THROW(device->StartReplay(path, crawling), std::runtime_error) << "a raw file at a crawl";
    EXPECT_EQ(device->SourceBytes(), 0u);
    std::filesystem::remove(path);
    EXPECT_THROW(device->StartReplay(path, {}), std::runtime_error) << "no file";
}

}  // namespace
