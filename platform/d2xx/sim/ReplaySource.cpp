// A device's replay: a recorded stream pushed into the driver's queue on the source's thread, each
// block when it came or paced at a rate, for a number of passes.
#include <algorithm>

#include "DeviceState.h"
#include "Recording.h"
#include "StreamEdits.h"
#include "TokenBucket.h"

namespace d2xx::sim {

namespace {
// Paced, the stream goes out in pieces of this size, bursts of 10 ms of the rate allowed.
constexpr std::size_t kPiece = 16384;
constexpr double kBurstSeconds = 0.010;
}  // namespace

void DeviceState::StartReplay(std::shared_ptr<const Recording> recording, double bytesPerSecond,
                              unsigned loops, std::vector<StreamEdit> edits, std::vector<uint64_t> marks) {
    std::lock_guard<std::mutex> control(sourceControl);
    JoinSource();
    {
        std::lock_guard<std::mutex> lock(mutex);
        sourceStop = false;
        replayDone = false;
        progress = ReplayProgress{};
        progress.marks.assign(marks.size(), std::nullopt);
        this->marks = std::move(marks);
    }
    source = std::thread(&DeviceState::RunReplay, this, std::move(recording), bytesPerSecond, loops,
                         std::move(edits));
}

bool DeviceState::ReplayDone() const {
    std::lock_guard<std::mutex> lock(mutex);
    return replayDone;
}

ReplayProgress DeviceState::Progress() const {
    std::lock_guard<std::mutex> lock(mutex);
    return progress;
}

uint64_t DeviceState::DiscardedBytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return rx.Cleared();
}

void DeviceState::ReachMarks(uint64_t end) {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (!progress.marks[i] && marks[i] < end) progress.marks[i] = now;
}

bool DeviceState::QueueAll(Lock& lock, const uint8_t* data, std::size_t size) {
    // As the paced source: nothing is dropped on the detector's side, across unplugging too.
    while (size > 0 && !sourceStop) {
        const std::size_t queued = plugged ? Enqueue(data, size) : 0;
        sourceBytes += queued;
        data += queued;
        size -= queued;
        if (size > 0 && queued == 0) detectorWake.wait(lock);
    }
    return !sourceStop;
}

bool DeviceState::WaitSource(Lock& lock, Clock::time_point until) {
    while (!sourceStop && Clock::now() < until) detectorWake.wait_until(lock, until);
    return !sourceStop;
}

void DeviceState::RunReplay(std::shared_ptr<const Recording> recording, double bytesPerSecond,
                            unsigned loops, std::vector<StreamEdit> edits) {
    TokenBucket pace(bytesPerSecond, std::max(static_cast<double>(kPiece), bytesPerSecond * kBurstSeconds),
                     Clock::now());
    std::vector<uint8_t> edited(edits.empty() ? 0 : kPiece);
    uint64_t played = 0;  // the stream's offset, as the edits count it
    Lock lock(mutex);
    for (unsigned loop = 0; loop < loops; ++loop) {
        const Clock::time_point begun = Clock::now();
        Recording::Block block;
        // `at`: where the block being played began, so the pass's first is known.
        for (std::size_t cursor = recording->First(), at = cursor; recording->Next(cursor, block); at = cursor) {
            if (bytesPerSecond <= 0 && !WaitSource(lock, begun + block.at)) return;
            for (std::size_t done = 0; done < block.size;) {
                const std::size_t piece = std::min(kPiece, block.size - done);
                if (bytesPerSecond > 0) {
                    if (!WaitSource(lock, pace.ReadyAt(piece, Clock::now()))) return;
                    pace.Spend(piece, Clock::now());
                }
                const uint8_t* bytes = recording->bytes.data() + block.offset + done;
                std::size_t size = piece;
                if (!edits.empty()) {
                    size = EditPiece(edits, played, bytes, piece, edited.data());
                    bytes = edited.data();
                }
                if (!QueueAll(lock, bytes, size)) return;
                if (done == 0 && at == recording->First()) progress.passesBegun.push_back(Clock::now());
                done += piece;
                played += piece;
                ReachMarks(played);
            }
        }
    }
    replayDone = true;
    progress.done = Clock::now();
}

}  // namespace d2xx::sim
