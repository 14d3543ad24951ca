// Open's parameter list: random records (known and unknown ids, any values, texts that fill
// their field without a terminating zero) and counts, on the simulated bus with one detector.
// Open reads exactly paramCount records, so an array always holds that many, and the last one
// ends at the allocation's redzone; a positive count without an array, however large, must be
// refused without reading, and a count of 0 or less reads nothing. Each call must give the status
// the records call for (the last serial number record wins; one beyond 14 characters counts as
// none), be connected exactly when it succeeds, and leave no handle open once closed.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Check.h"
#include "FpdConnection.h"
#include "d2xx/sim/SimBus.h"

using fuzzing::Check;

namespace {

constexpr const char* kSerial = "FZ1";
constexpr std::size_t kMaxSerialLength = 14;

IFpdConnection* connection = nullptr;
std::filesystem::path logDir;

void SetText(FpdConnParam& param, const std::string& text)
{
    std::memcpy(param.szText, text.data(), std::min(text.size(), sizeof param.szText));
}

FpdConnParam RandomRecord(FuzzedDataProvider& script)
{
    FpdConnParam param{};
    const int32_t ids[] = {CONN_PARAM_LOG_LEVEL, CONN_PARAM_DEVLIST_DUMP, CONN_PARAM_SERIAL_NUMBER, CONN_PARAM_LOG_DIR};
    const int pick = script.ConsumeIntegralInRange<int>(0, 4);
    param.nId = pick < 4 ? ids[pick] : script.ConsumeIntegral<int32_t>();
    param.nValue = script.ConsumeBool() ? DEVLIST_DUMP_CODE : script.ConsumeIntegral<int32_t>();
    if (script.ConsumeProbability<float>() < 0.3f) {
        SetText(param, kSerial);
    } else {
        // 512 bytes without a zero among them are an unterminated text.
        SetText(param, script.ConsumeBytesAsString(script.ConsumeIntegralInRange<std::size_t>(0, sizeof param.szText)));
    }
    return param;
}

int ExpectedStatus(int count, const FpdConnParam* params)
{
    if (count > 0 && params == nullptr) return CONN_ERR_PARAM;
    std::string serial;
    for (int i = 0; i < count; ++i) {
        if (params[i].nId != CONN_PARAM_SERIAL_NUMBER) continue;
        const std::size_t length = strnlen(params[i].szText, sizeof params[i].szText);
        serial = length <= kMaxSerialLength ? std::string(params[i].szText, length) : std::string();
    }
    // The detector is attached, so the device count is never the reason.
    if (serial.empty()) return CONN_ERR_PARAM;
    return serial == kSerial ? CONN_OK : CONN_ERR_NOT_FOUND;
}

void RemoveLogDir()
{
    DestroyFpdConnectionObj(connection);
    std::error_code ignored;
    std::filesystem::remove_all(logDir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
    bus.Activate();
    d2xx::sim::DeviceDesc desc;
    desc.serialNumber = kSerial;
    bus.Attach(desc);

    // The first Open creates the log for good, in a directory of this run; the directories that
    // later inputs name are never written to.
    char dir[] = "/tmp/fpd-fuzz-open-XXXXXX";
    Check(mkdtemp(dir) != nullptr, "a log directory");
    logDir = dir;
    connection = CreateFpdConnectionObj();
    FpdConnParam first[3] = {};
    first[0].nId = CONN_PARAM_LOG_DIR;
    SetText(first[0], logDir.string());
    first[1].nId = CONN_PARAM_LOG_LEVEL;
    first[1].nValue = -2;  // always-lines only: the log stays small
    first[2].nId = CONN_PARAM_SERIAL_NUMBER;
    SetText(first[2], kSerial);
    Check(connection->Open(3, first, nullptr) == CONN_OK, "the first Open");
    connection->Close();
    std::atexit(RemoveLogDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider script(data, size);
    int count = 0;
    std::size_t records = 0;
    switch (script.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:  // no array, any count
        count = script.ConsumeIntegral<int>();
        break;
    case 1:  // an array of a few records, and their count
        records = script.ConsumeIntegralInRange<std::size_t>(1, 16);
        count = static_cast<int>(records);
        break;
    case 2:  // an array, with a count of 0 or less
        records = script.ConsumeIntegralInRange<std::size_t>(1, 16);
        count = -script.ConsumeIntegralInRange<int>(0, 1 << 30);
        break;
    default:  // many records
        records = script.ConsumeIntegralInRange<std::size_t>(17, 4096);
        count = static_cast<int>(records);
        break;
    }
    std::unique_ptr<FpdConnParam[]> params;
    if (records > 0) {
        params.reset(new FpdConnParam[records]);
        for (std::size_t i = 0; i < records; ++i) params[i] = RandomRecord(script);
    }

    const int status = connection->Open(count, params.get(), nullptr);
    Check(status == ExpectedStatus(count, params.get()), "the status the records call for");
    Check(connection->IsConnected() == (status == CONN_OK), "connected exactly when opened");
    connection->Close();
    Check(connection->GetState() == CONN_STATE_CLOSED, "closed");
    Check(d2xx::sim::SimBus::Instance().OpenHandleCount() == 0, "no handle left open");
    return 0;
}
