/*
 * Passes the public bus calls on to one BusImpl, which keeps the list of attached devices. Attach
 * shares each DeviceState between that list and the SimDevice it returns, so a device's state
 * outlives its removal while a SimDevice still holds it. Detach and Reset take devices off the
 * list under the bus's mutex, then detach them with it released.
 */
#include "SimBus.h"

#include <algorithm>

#include "SimBusImpl.h"

namespace d2xx::sim {

SimBus& SimBus::Instance() {
    // Never destroyed: the module's threads may still call the D2XX functions while the
    // process's static objects are torn down.
    static SimBus* const bus = new SimBus;
    return *bus;
}

SimBus::SimBus() : impl(std::make_unique<BusImpl>()) {}
SimBus::~SimBus() = default;

void SimBus::Activate() { SetActiveBackend(*impl); }

SimDevice SimBus::Attach(DeviceDesc desc) { return SimDevice(impl->Attach(std::move(desc))); }

void SimBus::Detach(const SimDevice& device) { impl->Detach(device.state); }

void SimBus::Reset() { impl->Reset(); }

std::size_t SimBus::OpenHandleCount() const { return impl->handles.OpenCount(); }

std::vector<Call> SimBus::Journal() const { return impl->journal.Calls(); }

void SimBus::ClearJournal() { impl->journal.Clear(); }

void SimBus::SetJournaling(bool on) { impl->journal.SetRecording(on); }

void SimBus::InjectFault(Fn fn, Fault fault, unsigned skip, unsigned count) {
    impl->faults.Add(fn, std::move(fault), skip, count);
}

void SimBus::ClearFaults() { impl->faults.Clear(); }

void SimBus::StallHost(std::chrono::milliseconds length) { impl->stall.Begin(length); }

BusImpl::Device BusImpl::Attach(DeviceDesc desc) {
    std::lock_guard<std::mutex> lock(mutex);
    // A location given by the caller is kept and leaves the counter alone: after a Reset,
    // attaching 0, 0x2000 and 0 gives 0x1001, 0x2000 and 0x1002.
    if (desc.locId == 0) desc.locId = nextLocId++;
    devices.push_back(std::make_shared<DeviceState>(std::move(desc)));
    return devices.back();
}

void BusImpl::Detach(const Device& device) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Compares pointers, not serial numbers; a device no longer listed erases nothing, and its
        // own Detach still runs.
        devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    }
    device->Detach();
}

void BusImpl::Reset() {
    // Holds the swapped-out references, so the devices stay alive until the loop below has
    // detached each.
    std::vector<Device> detached;
    {
        std::lock_guard<std::mutex> lock(mutex);
        detached.swap(devices);
        listed.clear();
        nextLocId = kFirstLocId;
        handles.RestartNumbering();
    }
    for (const Device& device : detached) device->Detach();
    faults.Clear();
    journal.Clear();
    journal.SetRecording(true);
}

}  // namespace d2xx::sim
