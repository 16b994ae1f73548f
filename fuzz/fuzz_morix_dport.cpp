// Any D-Port result data (64 bytes of the first version, 1024 of the
// second), mailbox words and library status through the record fill, any
// result code through the texts, and the filled record and any whole record
// through the display, on the console and as the XML report.
//
// Input: a flags byte (bit 0 second version, bit 1 XML output for the
// filled record's display), a status choice byte, Mbx1 and Mbx2 (16 bits
// each), a 32-bit result code and a text buffer size byte, then the result
// data (cut or zero-filled to the version's size) and, from the same bytes,
// a whole record.
#include "morix/diagglobals.h"
#include "morix/dporttest.h"
#include "morix/xml_report.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;
using fuzz_input::require;
using fuzz_input::terminated;

constexpr std::uint32_t kDriverDportV2 = 0x20000000;
constexpr std::uint16_t kCommandFailed = 0x4005;

// The statuses the library answers that the runs tell apart, and others.
// Busy is left out: its pauses would wait on a clock nobody moves.
constexpr std::array<SDStatusCode, 6> kStatuses{SD_ERR_NONE, SD_ERR_INVALID_REQUEST,   0x2000006F,
                                                0x20000115,  SD_ERR_INVALID_PARAMETER, 0x2000006D};

// What the library's D-Port entries answer in this run.
struct Answer {
    SDStatusCode status = SD_ERR_NONE;
    std::uint16_t mbx1 = 0;
    std::uint16_t mbx2 = 0;
    std::vector<std::uint8_t> data;
};
Answer g_answer;

template <class Data>
SDStatusCode answer(Data* record) {
    record->Mbx1 = g_answer.mbx1;
    record->Mbx2 = g_answer.mbx2;
    const std::size_t n = std::min(g_answer.data.size(), sizeof record->Data);
    if (n != 0) std::memcpy(record->Data, g_answer.data.data(), n);
    return g_answer.status;
}

}  // namespace

// The library's D-Port entries answer the input instead of the driver.
extern "C" SDStatusCode __wrap_SDRunDportDiagEx(int, SD_UINT16, PDPORT_DATA data) { return answer(data); }
extern "C" SDStatusCode __wrap_SDRunDportDiagEx2(int, SD_UINT16, PDPORT_DATA_V2 data) { return answer(data); }

namespace {

bool one_of_results(std::uint32_t result) { return fuzz_input::one_of(result, {0, 56, 57, 58, 59, 71, 77, 78}); }

// The record of one run: the mailbox words always, the data on success,
// else the result the status gives.
void check_fill(const DPortTestResult& r, bool second_version) {
    require(r.Mbx1 == g_answer.mbx1 && r.Mbx2 == g_answer.mbx2);
    require(terminated(r.StartTime, sizeof r.StartTime) && terminated(r.StopTime, sizeof r.StopTime));
    require(g_iDiagResult == r.HBAOveralTestResult);
    std::vector<std::uint8_t> data = g_answer.data;
    data.resize(second_version ? sizeof DPORT_DATA_V2{}.Data : sizeof DPORT_DATA{}.Data);
    if (g_answer.status == SD_ERR_NONE) {
        require(r.HBAOveralTestResult == data[45] && r.HBALinkTrafficTestResult == data[61]);
        require(std::memcmp(&r.SwLinkDistance, &data[16], 4) == 0);
        require(second_version ? std::memcmp(&r.HBARxPower, &data[64], 2) == 0 : r.HBARxPower == 0);
        return;
    }
    const bool switch_refused = g_answer.status == SD_ERR_INVALID_REQUEST;
    if (second_version)
        require(r.HBAOveralTestResult == (switch_refused || g_answer.status == 0x2000006F ? 3 : 71));
    else
        require(r.HBAOveralTestResult == (switch_refused ? 79 : 71));
}

std::uint32_t display(SDMDevice* device, DPortTestResult& r, bool xml) {
    bXmlOutPut = xml ? 1 : 0;
    const std::uint32_t result = DisplayAdapterDPortDiagnosticResult(device, &r);
    bXmlOutPut = 0;
    if (xml) {
        require(result == 0 || result == 71);
    } else {
        require(one_of_results(result));
        require(g_iDiagResult == static_cast<std::int32_t>(result));
    }
    if (r.Mbx1 == kCommandFailed) require(result == 71);
    return result;
}

void check_text(std::uint32_t code, std::uint8_t size) {
    std::array<char, 256> text;
    text.fill('x');
    require(GetDportTestResult(code, text.data(), size) == text.data());
    if (size != 0) require(terminated(text.data(), size));
    require(text[size] == 'x');  // the buffer is one byte longer than any size
    require(fuzz_input::one_of(static_cast<std::uint32_t>(g_iDiagResult),
                               {0, 56, 57, 58, 59, 71, 73, 74, 75, 76, 77, 78, 79, 115}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-dport-XXXXXX";
    brenik::timeseam::enable_virtual();
    fuzz_sim_host::start(root, fuzz_sim_host::host_json({fuzz_sim_host::adapter_json("FZD", "0x2261", 1)}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    Reader in(input, size);
    const std::uint8_t flags = read_u8(in);
    const bool second_version = (flags & 1) != 0;
    const bool xml = (flags & 2) != 0;
    g_answer.status = kStatuses[read_u8(in) % kStatuses.size()];
    g_answer.mbx1 = read_u16(in);
    g_answer.mbx2 = read_u16(in);
    const std::uint32_t code = read_u32(in);
    const std::uint8_t text_size = read_u8(in);
    const std::uint8_t* rest = in.here();
    const std::size_t rest_size = in.left();
    g_answer.data = in.take(second_version ? sizeof DPORT_DATA_V2{}.Data : sizeof DPORT_DATA{}.Data);

    SDMDevice* device = fuzz_sim_host::device_of("FZD");
    const std::uint32_t attributes = device->DeviceDriverProperty.Attributes;
    if (second_version) device->DeviceDriverProperty.Attributes |= kDriverDportV2;

    DPortTestResult filled{};
    require((second_version ? DPortDiagnosticTestV2(device, &filled) : DPortDiagnosticTest(device, &filled)) ==
            &filled);
    check_fill(filled, second_version);
    const std::uint32_t shown = display(device, filled, xml);
    if (filled.Mbx1 != kCommandFailed && filled.HBAOveralTestResult == 1 && !xml) require(shown == 0);

    check_text(code, text_size);

    // Any whole record, texts without their terminators included.
    DPortTestResult any{};
    if (rest_size != 0) std::memcpy(&any, rest, std::min(rest_size, sizeof any));
    display(device, any, false);
    display(device, any, true);

    device->DeviceDriverProperty.Attributes = attributes;
    return 0;
}
