// Any FCoE engine reply (the FC library's status, the byte count it leaves
// in the record, the data and the version word it writes) through the
// management transport's copy into its result records, and through the
// engine statistics commands, on the console and as XML, and the printers of
// a held block of any size.
//
// Input: a flags byte (bit 0 XML output, bit 1 the library succeeds, bit 2
// the FCoE config step of the set configuration, bits 3-4 the statistics
// command, bits 5-7 its port and LIF arguments), the library's status
// (32-bit, used when bit 1 is clear), the byte count it leaves (32-bit), the
// version word (32-bit), the memory request's byte count (32-bit, signed)
// and sub-operation byte, the XGMAC buffer size (16-bit), then the data the
// library writes, also the held block of the printers.
#include "morix/orvelmonitoring.h"
#include "morix/orvelutils.h"
#include "morix/xml_report.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include "bksim/control.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::one_of;
using fuzz_input::read_u16;
using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;
using fuzz_input::require;
using fuzz_input::terminated;

constexpr std::uint32_t kDataArea = ORVEL_DATA_SIZE;

// What the library's engine entry answers in this run, and what it was asked.
struct Answer {
    SDStatusCode status = SD_ERR_NONE;
    std::uint32_t count = 0;
    std::uint32_t version = 0;
    std::vector<std::uint8_t> data;
    int calls = 0;
    std::uint32_t buffer_sent = 0;  // the last manage request's byte count
};
Answer g_answer;

}  // namespace

// The library's engine entry answers the input. Like the library it never
// writes past the buffer the record names.
extern "C" SDStatusCode __wrap_SDOrvelMgt(int, SD_UINT16 operation, PSD_ORVEL_MGT record) {
    require(record != nullptr);
    ++g_answer.calls;
    if (operation == ORVEL_OP_GET_FW_VERSION && g_answer.status == SD_ERR_NONE)
        record->OrvelGetFwVer.FwVersion = g_answer.version;
    if (operation == ORVEL_OP_MANAGE) {
        ORVEL_MANAGE_INFO& info = record->OrvelManageInfo;
        g_answer.buffer_sent = info.TotalByteCount;
        if (info.Operation != ORVEL_MANAGE_SET_CONFIG) require(info.pDataBytes != nullptr && info.TotalByteCount != 0);
        if (g_answer.status == SD_ERR_NONE && info.pDataBytes != nullptr) {
            const std::size_t n = std::min<std::size_t>(g_answer.data.size(), info.TotalByteCount);
            if (n != 0) std::memcpy(info.pDataBytes, g_answer.data.data(), n);
            info.TotalByteCount = g_answer.count;
        }
    }
    return g_answer.status;
}

namespace {

constexpr std::uint32_t kPortHost = 1;

bool starts_with(const char* text, std::string_view head) { return std::string_view(text).substr(0, head.size()) == head; }

// The result record after a get information or memory read: the bytes the
// library wrote, then the zeros of the transport's own buffer, as many as
// the smallest of the count, the buffer and the data area.
void check_copy(const OrvelMgtRecord& result, std::uint32_t sent) {
    require(terminated(result.Message, sizeof result.Message));
    if (g_answer.status != SD_ERR_NONE) {
        require(result.Status == MORIX_ORVEL_MANAGE_FAILED && starts_with(result.Message, "Command failed (0x"));
        return;
    }
    require(result.Status == 0);
    const std::uint32_t expected = std::min({g_answer.count, sent, kDataArea});
    require(result.TotalByteCount == static_cast<std::int32_t>(expected));
    const std::size_t written = std::min<std::size_t>(g_answer.data.size(), expected);
    require(written == 0 || std::memcmp(result.DataBytes, g_answer.data.data(), written) == 0);
    for (std::size_t i = written; i < expected; ++i) require(result.DataBytes[i] == 0);
}

// One manage request of the sub-operation, the engine's calls counted
// afresh; `fill` sets the request's own fields.
template <typename Fill>
const OrvelMgtRecord* manage(SDMDevice* device, std::uint16_t sub_operation, Fill fill) {
    auto request = std::make_unique<OrvelMgtRecord>();
    request->iParam = ORVEL_OP_MANAGE;
    request->Operation = sub_operation;
    fill(*request);
    g_answer.calls = 0;
    return OrvelManage(device, request.get());
}

void run_get_information(SDMDevice* device) {
    const OrvelMgtRecord* result = manage(device, ORVEL_MANAGE_GET_INFO,
                                          [](OrvelMgtRecord& request) { request.InfoDataType = ORVEL_INFO_PORT_STATS; });
    require(result != nullptr && result == GetOrvelMgtStatus() && g_answer.calls == 1);
    require(g_answer.buffer_sent == kDataArea);
    check_copy(*result, kDataArea);
}

// A memory read of any byte count: refused without a call outside the data
// area, no memory for a buffer of 0 bytes.
void run_memory_request(SDMDevice* device, std::int32_t count, std::uint16_t sub_operation) {
    const OrvelMgtRecord* result =
        manage(device, sub_operation, [count](OrvelMgtRecord& request) { request.TotalByteCount = count; });
    require(result != nullptr);
    require(terminated(result->Message, sizeof result->Message));
    if (count < 0 || count > static_cast<std::int32_t>(kDataArea)) {
        require(result->Status == MORIX_ORVEL_MANAGE_FAILED && g_answer.calls == 0);
    } else if (count == 0) {
        require(result->Status == MORIX_TOOL_OUT_OF_MEMORY && g_answer.calls == 0);
    } else {
        require(g_answer.calls == 1 && g_answer.buffer_sent == static_cast<std::uint32_t>(count));
        check_copy(*result, static_cast<std::uint32_t>(count));
    }
}

void run_status_operations(SDMDevice* device, bool fcoe_config) {
    const bool ok = g_answer.status == SD_ERR_NONE;
    auto request = std::make_unique<OrvelMgtRecord>();

    request->iParam = ORVEL_OP_RESET;
    const OrvelStatusRecord* reset = ResetOrvelASIC(device, request.get());
    require(reset != nullptr && terminated(reset->Message, sizeof reset->Message));
    require(reset->Status == (ok ? 0u : MORIX_ORVEL_RESET_FAILED));

    request->iParam = ORVEL_OP_GET_FW_VERSION;
    const OrvelStatusRecord* version = GetOrvelFWVersion(device, request.get());
    require(version != nullptr && terminated(version->Message, sizeof version->Message));
    require(version->Status == (ok ? 0u : MORIX_ORVEL_FW_VERSION_FAILED));
    if (ok) require(version->FwVersion == g_answer.version);

    // An image of the data's first bytes in one segment; the FC chip shows
    // its login at once, so the wait takes no time.
    request->iParam = ORVEL_OP_UPDATE_FW;
    const std::size_t size = std::min<std::size_t>(g_answer.data.size(), 4096);
    request->TotalSize = static_cast<std::int32_t>(size);
    request->FwSegment.Size = static_cast<std::int32_t>(size);
    if (size != 0) std::memcpy(request->FwSegment.Data, g_answer.data.data(), size);
    const OrvelStatusRecord* update = UpdateOrvelFirmware(device, request.get());
    require(update != nullptr && terminated(update->Message, sizeof update->Message));
    if (size == 0)
        require(update->Status == MORIX_TOOL_OUT_OF_MEMORY);
    else
        require(update->Status == (ok ? 0u : MORIX_ORVEL_UPDATE_FAILED));

    request->iParam = ORVEL_OP_MANAGE;
    request->Operation = ORVEL_MANAGE_SET_CONFIG;
    OrvelParamsRecord params{};
    params.FCoEConfigEnable = fcoe_config ? 1 : 0;
    g_answer.calls = 0;
    const OrvelMgtRecord* config = OrvelManage_V2(device, request.get(), &params);
    require(config != nullptr && terminated(config->Message, sizeof config->Message));
    require(g_answer.calls == (fcoe_config ? 5 : 4));
    require(config->Status == (ok ? 0u : MORIX_ORVEL_MANAGE_FAILED));
}

// The statistics commands over the same answer.
void run_statistics(SDMDevice* device, std::uint8_t flags, std::uint16_t xgmac_size) {
    const int command = (flags >> 3) & 3;
    const int port = (flags >> 5) & 3;
    const int lif = (flags >> 7) & 1;
    std::uint32_t result = 0;
    switch (command) {
    case 0: result = GetOrvelStatisticsCPU(device); break;
    case 1: result = GetOrvelStatisticsEthernet(device, lif, port); break;
    case 2: result = GetOrvelStatisticsFC(device, lif, port); break;
    default: result = GetOrvelStatisticsNSL(device, port); break;
    }
    require(one_of(result, {0, MORIX_TOOL_ADAPTER_NOT_FOUND, MORIX_TOOL_OUT_OF_MEMORY, 1112, 1113, 1114, 1115}));
    if (g_answer.status != SD_ERR_NONE) require(result != 0);
    require(one_of(GetOrvelStatisticsASIC(device), {0, MORIX_TOOL_OUT_OF_MEMORY, 1112}));

    std::vector<std::uint8_t> buffer(xgmac_size, 0xA5);
    const std::uint32_t xgmac = GetLinuxXGMACStats(device, buffer.data(), xgmac_size);
    require(one_of(xgmac, {0, MORIX_TOOL_OUT_OF_MEMORY, 480}));
    if (xgmac == 0) {
        const OrvelMgtRecord* record = GetOrvelMgtStatus();
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(record->TotalByteCount), xgmac_size);
        require(n == 0 || std::memcmp(buffer.data(), record->DataBytes, n) == 0);
        for (std::size_t i = n; i < xgmac_size; ++i) require(buffer[i] == 0xA5);
    }
}

// The printers of a block the caller holds, of any size up to the data's.
void run_printers(std::uint16_t size_word) {
    if (g_answer.data.empty()) return;
    const auto size = static_cast<std::uint16_t>(size_word % (g_answer.data.size() + 1));
    // A copy of exactly that size, so that a read past it is seen.
    const auto block = std::make_unique<std::uint8_t[]>(size);
    if (size != 0) std::memcpy(block.get(), g_answer.data.data(), size);
    const std::uint8_t* held = block.get();
    OrvelPrintCPULIFStats(held, size);
    OrvelPrintEthernetStats(held, size, 0, 0);
    OrvelPrintEthernetStats(held, size, 1, 1);
    OrvelPrintFCStats(held, size, 0, 0);
    OrvelPrintFCStats(held, size, 1, 1);
    OrvelPrintNSLLIFStats(held, size, 1);
    OrvelPrintASICStats(held, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-engine-XXXXXX";
    fuzz_sim_host::start(root, fuzz_sim_host::host_json({fuzz_sim_host::adapter_json("FZE", "0x8001", kPortHost)}));
    // The FC chip logged in with an engine on its golden image: a firmware
    // update's login wait ends at its first poll.
    bksim::set_port_state(kPortHost, {.link_state3 = ORVEL_LINK_STATE3_LOGGED_IN | ORVEL_LINK_STATE3_GOLDEN}, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    Reader in(input, size);
    const std::uint8_t flags = read_u8(in);
    const bool xml = (flags & 1) != 0;
    const std::uint32_t status = read_u32(in);
    g_answer.status = (flags & 2) != 0 ? SD_ERR_NONE : status;
    g_answer.count = read_u32(in);
    g_answer.version = read_u32(in);
    const auto memory_count = static_cast<std::int32_t>(read_u32(in));
    const std::uint16_t memory_operation = read_u8(in) & 1;
    const std::uint16_t xgmac_size = read_u16(in);
    g_answer.data = in.take(in.left());

    SDMDevice* device = fuzz_sim_host::device_of("FZE");
    bXmlOutPut = xml ? 1 : 0;
    run_get_information(device);
    run_memory_request(device, memory_count, memory_operation);
    run_status_operations(device, (flags & 4) != 0);
    run_statistics(device, flags, xgmac_size);
    run_printers(static_cast<std::uint16_t>(g_answer.count));
    bXmlOutPut = 0;
    return 0;
}
