#include "Recording.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>

#include "capture/CaptureFormat.h"

namespace d2xx::sim {

namespace {

using namespace capture;

// A replay holds the whole file in memory.
constexpr uint64_t kMaxFileBytes = 1ull << 30;
// Past this a block's time cannot be meant: ten days.
constexpr uint64_t kMaxMicros = 10ull * 24 * 3600 * 1000000;
// Far beyond any detector's link (an FT232H moves 40 Mbytes/s): a header that says more is damaged.
constexpr uint64_t kMaxBytesPerSecond = 1000000000;
constexpr std::size_t kRawBlock = 65536;

[[noreturn]] void Refuse(const std::string& path, const std::string& why)
{
    throw std::runtime_error(path + ": " + why);
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    // Looked at before it is opened: opening a FIFO waits for a writer that may never come. With
    // stat, not std::filesystem, whose runtime would come into the module's DLL with it.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) Refuse(path, "is not a regular file");
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) Refuse(path, "cannot be read");
    const std::streamoff size = file.tellg();
    if (size < 0) Refuse(path, "cannot be read");
    if (static_cast<uint64_t>(size) > kMaxFileBytes) Refuse(path, "is larger than the 1 GiB a replay holds");
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) Refuse(path, "cannot be read");
    return bytes;
}

bool HasMagic(const std::vector<uint8_t>& bytes)
{
    return bytes.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

// Printable ASCII only: the text is shown on terminals.
std::string SerialField(const uint8_t* at)
{
    std::string serial;
    for (std::size_t i = 0; i < kSerialSize && at[i] != 0; ++i)
        serial += at[i] >= 0x20 && at[i] < 0x7f ? static_cast<char>(at[i]) : '?';
    return serial;
}

void ReadCaptured(const std::string& path, Recording& recording)
{
    const std::vector<uint8_t>& bytes = recording.bytes;
    if (bytes.size() < 16) Refuse(path, "its header is cut short");
    const uint64_t version = GetLe(&bytes[8], 4);
    if (version != kVersion)
        Refuse(path, "is a capture of version " + std::to_string(version) + "; this replay reads version " +
                         std::to_string(kVersion));
    const uint64_t headerSize = GetLe(&bytes[12], 4);
    if (headerSize < kHeaderSize || headerSize > bytes.size())
        Refuse(path, "its header size " + std::to_string(headerSize) + " is out of bounds");

    ReplayInfo& info = recording.info;
    const uint64_t rate = GetLe(&bytes[16], 8);
    if (rate > kMaxBytesPerSecond)
        Refuse(path, "its header gives a rate of " + std::to_string(rate) +
                         " bytes a second, beyond any detector's 1 Gbyte/s");
    info.recordedBytesPerSecond = static_cast<double>(rate);
    info.beganUnixMicros = static_cast<int64_t>(GetLe(&bytes[24], 8));
    info.serialNumber = SerialField(&bytes[32]);

    uint64_t last = 0;
    for (std::size_t at = headerSize; at < bytes.size();) {
        const std::string where = "the block at offset " + std::to_string(at);
        if (bytes.size() - at < kBlockHeaderSize) Refuse(path, where + " is cut short in its header");
        const uint64_t micros = GetLe(&bytes[at], 8);
        const uint64_t size = GetLe(&bytes[at + 8], 4);
        if (micros < last || micros > kMaxMicros) Refuse(path, where + " has a time out of order");
        if (size == 0 || size > kMaxBlock) Refuse(path, where + " has a size of " + std::to_string(size));
        if (bytes.size() - at - kBlockHeaderSize < size) Refuse(path, where + " runs past the end of the file");
        ++info.blocks;
        info.bytes += size;
        last = micros;
        at += kBlockHeaderSize + size;
    }
    info.seconds = last / 1e6;
    recording.firstBlock = headerSize;
}

void ReadRaw(const std::string& path, Recording& recording, double bytesPerSecond)
{
    if (!(bytesPerSecond > 0)) Refuse(path, "has no capture header, so a replay of it needs a rate");
    const std::size_t size = recording.bytes.size();
    // A rate so low that the file would last beyond the longest capture's time cannot be played:
    // its times would not fit the clock's integer.
    if (size / bytesPerSecond * 1e6 > static_cast<double>(kMaxMicros))
        Refuse(path, "would take longer than a capture may last at a rate of " + std::to_string(bytesPerSecond) +
                         " bytes a second");
    recording.rawBytesPerSecond = bytesPerSecond;
    recording.info.blocks = (size + kRawBlock - 1) / kRawBlock;
    recording.info.raw = true;
    recording.info.bytes = size;
    recording.info.seconds = size / bytesPerSecond;
}

}  // namespace

Recording ParseRecording(std::vector<uint8_t> bytes, const std::string& name, double rawBytesPerSecond)
{
    Recording recording;
    recording.bytes = std::move(bytes);
    if (HasMagic(recording.bytes))
        ReadCaptured(name, recording);
    else
        ReadRaw(name, recording, rawBytesPerSecond);
    if (recording.info.blocks == 0) Refuse(name, "holds no bytes of a stream");
    return recording;
}

// The bytes were checked when they were read: every block lies whole inside them.
bool Recording::Next(std::size_t& cursor, Block& block) const
{
    if (cursor >= bytes.size()) return false;
    if (info.raw) {
        block = {std::chrono::microseconds(static_cast<int64_t>(cursor / rawBytesPerSecond * 1e6)), cursor,
                 std::min(kRawBlock, bytes.size() - cursor)};
    } else {
        // Within kMaxBlock, so the size fits any size_t.
        block = {std::chrono::microseconds(GetLe(&bytes[cursor], 8)), cursor + kBlockHeaderSize,
                 static_cast<std::size_t>(GetLe(&bytes[cursor + 8], 4))};
    }
    cursor = block.offset + block.size;
    return true;
}

Recording ReadRecording(const std::string& path, double rawBytesPerSecond)
{
    return ParseRecording(ReadAll(path), path, rawBytesPerSecond);
}

}  // namespace d2xx::sim
