#pragma once
// A connection on the simulated bus, with a log directory of its own and readers for the log and
// the D2XX journal.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FpdConnection.h"
#include "d2xx/sim/SimBus.h"
#include "TempDir.h"

namespace fpdtest {

// Builds Open's parameter list.
class Params {
public:
    Params& Add(int32_t id, int32_t value, const std::string& text = {})
    {
        FpdConnParam param{};
        param.nId = id;
        param.nValue = value;
        std::memcpy(param.szText, text.data(), std::min(text.size(), sizeof param.szText));
        list.push_back(param);
        return *this;
    }
    Params& Serial(const std::string& serial) { return Add(CONN_PARAM_SERIAL_NUMBER, 0, serial); }
    Params& LogDir(const std::string& dir) { return Add(CONN_PARAM_LOG_DIR, 0, dir); }
    Params& Level(int level) { return Add(CONN_PARAM_LOG_LEVEL, level); }
    Params& Dump(int code) { return Add(CONN_PARAM_DEVLIST_DUMP, code); }

    int Count() const { return static_cast<int>(list.size()); }
    const FpdConnParam* Data() const { return list.data(); }

private:
    std::vector<FpdConnParam> list;
};

struct LogLine {
    std::string level;  // DEBUG, INFO, WARN, ALWAYS
    std::string text;
};

// Polls `condition` until it holds or `timeout` passes.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ConnectionFixture : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "FT4QKZ9A";

    void SetUp() override
    {
        bus().Reset();
        bus().Activate();
        logDir = FreshTempDir("fpd");
        // A connection opened without a log directory logs into the working directory.
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(logDir);
        connection = CreateFpdConnectionObj();
        ASSERT_NE(connection, nullptr);
    }

    void TearDown() override
    {
        DestroyFpdConnectionObj(connection);
        EXPECT_EQ(bus().OpenHandleCount(), 0u);
        bus().Reset();
        // A derived SetUp that skips before this one ran leaves nothing to restore.
        if (!previousDir.empty()) std::filesystem::current_path(previousDir);
        if (!logDir.empty()) std::filesystem::remove_all(logDir);
    }

    static d2xx::sim::SimBus& bus() { return d2xx::sim::SimBus::Instance(); }

    d2xx::sim::SimDevice AttachDetector(const std::string& serial = kSerial)
    {
        d2xx::sim::DeviceDesc desc;
        desc.serialNumber = serial;
        return bus().Attach(desc);
    }

    // The usual parameters: the serial number and this test's log directory.
    Params Standard(const std::string& serial = kSerial) const
    {
        Params params;
        params.Serial(serial).LogDir(logDir.string());
        return params;
    }

    // A packet handler that lives as long as the fixture, past TearDown's end of the connection: a
    // failed assertion that leaves the test early must not destroy a handler the workers still call.
    template <class Handler, class... Args>
    Handler& MakeHandler(Args&&... args)
    {
        auto handler = std::make_shared<Handler>(std::forward<Args>(args)...);
        handlers.push_back(handler);
        return *handler;
    }

    int Open(const Params& params, IFpdPacketHandler* handler = nullptr)
    {
        return connection->Open(params.Count(), params.Data(), handler);
    }

    std::filesystem::path LogFile() const { return logDir / "ConnUSBfifo.log"; }

    static std::vector<LogLine> ReadLog(const std::filesystem::path& file)
    {
        // "YYYY-MM-DD HH:MM:SS.mmm LEVEL  [tid] text"
        std::vector<LogLine> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            const std::size_t levelAt = line.find(' ', line.find(' ') + 1) + 1;
            const std::size_t levelEnd = line.find(' ', levelAt);
            const std::size_t textAt = line.find("] ", levelEnd) + 2;
            lines.push_back({line.substr(levelAt, levelEnd - levelAt), line.substr(textAt)});
        }
        return lines;
    }
    std::vector<LogLine> Log() const { return ReadLog(LogFile()); }

    std::vector<std::string> LogTexts() const
    {
        std::vector<std::string> texts;
        for (const LogLine& line : Log()) texts.push_back(line.text);
        return texts;
    }

    bool LogHas(const std::string& text) const
    {
        for (const LogLine& line : Log())
            if (line.text == text) return true;
        return false;
    }

    // The journal as text, leaving out the receive worker's polling.
    static std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        for (const d2xx::sim::Call& call : bus().Journal())
            if (call.fn != d2xx::sim::Fn::GetQueueStatus && call.fn != d2xx::sim::Fn::Read)
                calls.push_back(call.ToString());
        return calls;
    }

    static std::size_t CountCalls(d2xx::sim::Fn fn)
    {
        std::size_t n = 0;
        for (const d2xx::sim::Call& call : bus().Journal()) n += call.fn == fn;
        return n;
    }

    std::filesystem::path logDir;
    std::filesystem::path previousDir;
    IFpdConnection* connection = nullptr;

private:
    std::vector<std::shared_ptr<void>> handlers;  // of MakeHandler; the shared_ptr keeps the deleter
};

}  // namespace fpdtest
