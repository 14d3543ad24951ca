/*
 * Plays detectors on the simulated bus inside this DLL. The functions that take a device number
 * look it up in one shared table and act on the bus device kept there. Numbers are indexes into
 * that table, so they hold until a reset empties it; an unknown one has no effect and gives 0
 * where a count is returned.
 */
#include "StandIn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "d2xx/sim/SimBus.h"

namespace {

using d2xx::sim::Fn;
using d2xx::sim::SimBus;
using d2xx::sim::SimDevice;

struct Attached {
    SimDevice device;
    std::vector<uint8_t> written;  // everything FT_Write took so far
};

struct StandIn {
    StandIn() { SimBus::Instance().Activate(); }

    // The devices, by number. Guards `devices` only: the bus is thread-safe, and Push may wait for
    // the host to read, which must not hold up the other calls.
    std::mutex lock;
    std::vector<Attached> devices;

    // Call with the lock held and drop the pointer before releasing it: an attach can move the
    // entries and a reset destroys them.
    Attached* Find(int device)
    {
        return device >= 0 && static_cast<std::size_t>(device) < devices.size() ? &devices[device] : nullptr;
    }
    // Hands out a copy, so the caller can act on the device after the lock is released.
    std::optional<SimDevice> Device(int device)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (Attached* attached = Find(device)) return attached->device;
        return std::nullopt;
    }
};

// Constructed as the DLL loads, so that the bus answers the very first D2XX call.
StandIn standIn;

}  // namespace

void StandInReset()
{
    const std::lock_guard<std::mutex> guard(standIn.lock);
    standIn.devices.clear();
    SimBus::Instance().Reset();
}

int StandInAttach(const char* serial)
{
    d2xx::sim::DeviceDesc desc;
    desc.serialNumber = serial;
    // Held across both steps so that the number returned is this device's index: 0 for the first
    // after a reset, then 1.
    const std::lock_guard<std::mutex> guard(standIn.lock);
    standIn.devices.push_back({SimBus::Instance().Attach(desc), {}});
    return static_cast<int>(standIn.devices.size() - 1);
}

std::size_t StandInPush(int device, const void* data, std::size_t size)
{
    std::optional<SimDevice> target = standIn.Device(device);
    return target ? target->Push(data, size) : 0;
}

std::size_t StandInWritten(int device, void* out, std::size_t capacity)
{
    const std::lock_guard<std::mutex> guard(standIn.lock);
    Attached* attached = standIn.Find(device);
    if (attached == nullptr) return 0;
    // Appended to what earlier calls took, so the copy starts at the first byte each time: with 9
    // bytes written and room for 4, it copies 4 and returns 9.
    const std::vector<uint8_t> taken = attached->device.TakeWritten();
    attached->written.insert(attached->written.end(), taken.begin(), taken.end());
    if (out != nullptr) std::memcpy(out, attached->written.data(), std::min(attached->written.size(), capacity));
    return attached->written.size();
}

void StandInUnplug(int device)
{
    if (std::optional<SimDevice> target = standIn.Device(device)) target->Unplug();
}

void StandInReplug(int device)
{
    if (std::optional<SimDevice> target = standIn.Device(device)) target->Replug();
}

std::size_t StandInOpenHandles()
{
    return SimBus::Instance().OpenHandleCount();
}

std::size_t StandInJournal(char* out, std::size_t capacity)
{
    std::string text;
    for (const d2xx::sim::Call& call : SimBus::Instance().Journal())
        if (call.fn != Fn::Read && call.fn != Fn::GetQueueStatus) text += call.ToString() + "\n";
    if (out != nullptr && capacity > 0) {
        // One byte is kept for the zero: a text of 10 with a capacity of 8 copies 7 and still
        // returns 10.
        const std::size_t copied = std::min(text.size(), capacity - 1);
        std::memcpy(out, text.data(), copied);
        out[copied] = '\0';
    }
    return text.size();
}
