/*
 * Puts a simulated device's public calls in front of a DeviceState held by shared pointer, so the
 * state lives at least as long as this object. Calls pass straight through, and plugging,
 * queueing, pacing and locking are left to that state. StartReplay alone does more: it reads the
 * recording first, then hands it over.
 */
#include "DeviceState.h"
#include "Recording.h"

namespace d2xx::sim {

// Inside the initializer's parentheses `state` is the parameter, which is empty after the move.
SimDevice::SimDevice(std::shared_ptr<DeviceState> state) : state(std::move(state)) {}

const DeviceDesc& SimDevice::Desc() const { return state->desc; }
void SimDevice::Unplug() { state->Unplug(); }
void SimDevice::Replug() { state->Replug(); }
bool SimDevice::IsPlugged() const { return state->IsPlugged(); }
bool SimDevice::IsOpen() const { return state->IsOpen(); }

std::size_t SimDevice::Push(const void* data, std::size_t size,
                            std::chrono::milliseconds timeout) {
    return state->Push(data, size, timeout);
}

std::size_t SimDevice::QueuedBytes() const { return state->QueuedBytes(); }
void SimDevice::SetQueueCapacity(std::size_t bytes) { state->SetQueueCapacity(bytes); }

void SimDevice::StartSource(double bytesPerSecond, std::size_t blockSize,
                            std::function<void(uint8_t* block, std::size_t size)> fill) {
    state->StartSource(bytesPerSecond, blockSize, std::move(fill));
}

void SimDevice::StopSource() { state->StopSource(); }
uint64_t SimDevice::SourceBytes() const { return state->SourceBytes(); }

ReplayInfo SimDevice::StartReplay(const std::string& path, const ReplayOptions& options) {
    // Read before the device is touched: if reading throws, the state never sees the replay.
    auto recording = std::make_shared<Recording>(ReadRecording(path, options.rawBytesPerSecond));
    // Copied out now, because the move below leaves `recording` null.
    const ReplayInfo info = recording->info;
    state->StartReplay(std::move(recording), options.bytesPerSecond, options.loops, options.edits, options.marks);
    return info;
}

bool SimDevice::ReplayDone() const { return state->ReplayDone(); }
ReplayProgress SimDevice::Progress() const { return state->Progress(); }
uint64_t SimDevice::DiscardedBytes() const { return state->DiscardedBytes(); }
std::vector<uint8_t> SimDevice::TakeWritten() { return state->TakeWritten(); }

void SimDevice::OnWrite(std::function<void(const uint8_t*, std::size_t)> observer) {
    state->OnWrite(std::move(observer));
}

void SimDevice::SetWriteLimit(std::optional<std::size_t> bytesPerWrite) {
    state->SetWriteLimit(bytesPerWrite);
}

}  // namespace d2xx::sim
