// sim/ftd2xx.dll of the release: a simulated FT232H driver that a kit puts beside its own program
// to run its whole core on ConnUSBfifo.dll without hardware. The simulated bus answers the D2XX
// functions under the vendor's plain names; one detector is attached from the moment the DLL
// loads. Set up from the environment, read once at load:
//
//   FPD_SIM_SERIAL=SN        the detector's serial number (default FPDSIM0001)
//   FPD_SIM_REPLAY=FILE      plays a capture of fpdconn stream --out (or raw bytes), looping,
//                            instead of the sample frames at 40 Mbytes/s
//   FPD_SIM_UNPLUG=AT:FOR    unplugs the detector AT seconds after the load, for FOR seconds
//
// "ftd2xx-sim.log" in the current folder says what the detector does and every byte the kit sends.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <windows.h>

#include "d2xx/sim/SimBus.h"
#include "demo/FrameStream.h"
#include "sample/SampleFrame.h"

namespace {

using Clock = std::chrono::steady_clock;
using d2xx::sim::SimBus;
using d2xx::sim::SimDevice;

constexpr const char* kDefaultSerial = "FPDSIM0001";
constexpr double kFrameRate = 40e6;  // bytes per second
constexpr uint32_t kMinFrame = 1024;
constexpr std::size_t kSourceBlock = 16384;
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class SimulatedDetector {
public:
    SimulatedDetector()
        : serial(Environment("FPD_SIM_SERIAL").empty() ? kDefaultSerial : Environment("FPD_SIM_SERIAL")),
          replay(Environment("FPD_SIM_REPLAY")),
          log(std::fopen("ftd2xx-sim.log", "a")),
          loaded(Clock::now())
    {
        if (log != nullptr) std::setvbuf(log, nullptr, _IONBF, 0);
        SimBus& bus = SimBus::Instance();
        bus.SetJournaling(false);  // a lock and a copy per call, at 40 Mbytes/s
        bus.Activate();
        d2xx::sim::DeviceDesc desc;
        desc.serialNumber = serial;
        device = std::make_unique<SimDevice>(bus.Attach(desc));
        // Said on the kit's thread inside FT_Write: a kit that sends and ends at once is heard too.
        device->OnWrite([this](const uint8_t* bytes, std::size_t size) { SayWritten(bytes, size); });
        ReadUnplug(Environment("FPD_SIM_UNPLUG"));
        // The detector's threads start off the loader lock, on the control thread: nothing here
        // waits for a thread.
        std::thread([this] { Run(); }).detach();
    }

private:
    void ReadUnplug(const std::string& text)
    {
        if (text.empty()) return;
        char* end = nullptr;
        const double at = std::strtod(text.c_str(), &end);
        const double length = *end == ':' ? std::strtod(end + 1, &end) : -1;
        if (*end != '\0' || !(at >= 0) || !(length >= 0)) {
            Say("FPD_SIM_UNPLUG=" + text + " is not AT:FOR in seconds; the detector stays plugged");
            return;
        }
        unplugAt = loaded + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
        replugAt = unplugAt + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(length));
        unplugPlanned = true;
    }

    void StartStream()
    {
        if (!replay.empty()) {
            d2xx::sim::ReplayOptions options;
            options.loops = std::numeric_limits<unsigned>::max();
            try {
                const d2xx::sim::ReplayInfo info = device->StartReplay(replay, options);
                Say("detector " + serial + ": replays " + replay + " (" + std::to_string(info.bytes) +
                    " bytes a pass), looping");
            } catch (const std::exception& error) {
                Say(std::string("detector ") + serial + ": sends nothing: " + error.what());
            }
            return;
        }
        device->StartSource(kFrameRate, kSourceBlock, [this](uint8_t* block, std::size_t size) { frames.Fill(block, size); });
        Say("detector " + serial + ": sends sample frames at 40 Mbytes/s");
    }

    void Run()
    {
        StartStream();
        for (;;) {
            std::this_thread::sleep_for(kPoll);
            const Clock::time_point now = Clock::now();
            if (unplugPlanned && !unplugged && now >= unplugAt && now < replugAt) {
                device->Unplug();
                unplugged = true;
                Say("detector " + serial + ": unplugged");
            }
            if (unplugPlanned && now >= replugAt) {
                if (unplugged) device->Replug();
                Say("detector " + serial + (unplugged ? ": replugged" : ": replugged at once"));
                unplugPlanned = false;
            }
        }
    }

    void SayWritten(const uint8_t* bytes, std::size_t size)
    {
        if (size == 0) return;
        std::string line = "received " + std::to_string(size) + " bytes from the kit:";
        char hex[4];
        for (std::size_t i = 0; i < size; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            line += hex;
        }
        Say(line);
    }

    void Say(const std::string& line)
    {
        if (log == nullptr) return;
        char time[32];
        std::snprintf(time, sizeof time, "%9.3f s  ", std::chrono::duration<double>(Clock::now() - loaded).count());
        // One unbuffered write a line: the process may end this thread at any point.
        const std::string text = time + line + "\n";
        std::fwrite(text.data(), 1, text.size(), log);
    }

    const std::string serial;
    const std::string replay;
    std::FILE* const log;
    const Clock::time_point loaded;
    fpdconn::FrameStream frames{kMinFrame, sample::kMaxFrame, 1};  // written by the source's thread
    std::unique_ptr<SimDevice> device;
    // The control thread's alone once it runs.
    bool unplugPlanned = false;
    bool unplugged = false;
    Clock::time_point unplugAt{};
    Clock::time_point replugAt{};
};

// Loaded once and never unloaded: the detector's threads run code of this DLL until the process
// ends, as a driver stays loaded. Pinned, so that a FreeLibrary of the kit's cannot unmap it, and
// never destroyed, so that nothing waits at exit for threads Windows has already ended.
struct Pinned {
    Pinned()
    {
        HMODULE self = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCSTR>(&Environment), &self);
        new SimulatedDetector;
    }
} pinned;

}  // namespace
