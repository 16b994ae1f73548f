// Any texts through the virtual-port request parsers, and any virtual-port
// and VSAN records, as the driver might answer them, through the lookups,
// the driver's listing and the VSAN information. The FC library's two
// information entries answer with the input's records (index i with record
// i; the indexes after them "not supported").
//
// Input: a control byte (bits 0-2 the command type, 0 to 7; bits 3-4 the
// virtual-port records, 0 to 3; bits 5-6 the VSAN records, 0 to 3), the
// virtual-port id looked up, three texts (each a length byte, at most 80,
// then its bytes; a length of 255 is a null text), then the records' bytes.
#include "morix/npivcli.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/vsan.h"
#include "morix/xml_report.h"
#include "coreutil_internal.h"
#include "vsan_internal.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include "bksdm/sd_api.h"
#include "brenik/timeseam.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr char kSerial[] = "FZN";
constexpr std::uint8_t kCommandMask = 0x07;
constexpr int kVportShift = 3, kVsanShift = 5;
constexpr std::uint8_t kCountMask = 0x03;
constexpr std::size_t kMaxText = 80;
constexpr std::uint8_t kNullText = 0xFF;

SDMDevice* g_device = nullptr;
// Three slots match the largest count that two control bits can give; a wider kCountMask would let
// read_records write past these arrays.
std::array<VPORT_INFO, 3> g_vports{};
std::array<VSAN_INFO, 3> g_vsans{};
// Both counts are 0 until the first input sets them, so a lookup during initialisation is answered
// "not supported".
std::size_t g_vport_count = 0;
std::size_t g_vsan_count = 0;

std::optional<std::string> read_text(fuzz_input::Reader& in) {
    const std::uint8_t length = fuzz_input::read_u8(in);
    if (length == kNullText) return std::nullopt;
    // The null marker is tested before this, as 255 % 81 would otherwise pass for a length of 12.
    // Lengths up to 80 stay as they are; 81 wraps to an empty text and 200 to 38.
    const auto bytes = in.take(length % (kMaxText + 1));
    return std::string(bytes.begin(), bytes.end());
}
// The pointer borrows from the optional, which must outlive the call it is passed to. A missing
// text gives null, while an empty one gives a valid pointer to a terminator.
const char* c_text(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// Overwrites whole records with raw bytes, so their text fields need not be terminated. Slots from
// count on keep an earlier input's bytes, which the two wrappers hide by checking the index
// against the count.
template <class Record, std::size_t N>
std::size_t read_records(fuzz_input::Reader& in, std::array<Record, N>& records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) fuzz_input::fill(in, &records[i], sizeof(Record));
    return count;
}

void parse(std::int32_t command, const std::optional<std::string>& first, const std::optional<std::string>& second,
           const std::optional<std::string>& third) {
    const int single = ParseVportParameters(command, c_text(first));
    // The cast lets one unsigned set hold every permitted answer; below, -1 is converted the same
    // way on both sides.
    FUZZ_REQUIRE(fuzz_input::one_of(static_cast<std::uint32_t>(single), {0, 115, 282, 287}));
    const int extended = ParseVportParametersEx(command, c_text(first), c_text(second));
    FUZZ_REQUIRE(fuzz_input::one_of(static_cast<std::uint32_t>(extended),
                                    {0, static_cast<std::uint32_t>(-1), 115, 282, 287}));
    const int vsan = ParseVSANParameters(command, c_text(third));
    FUZZ_REQUIRE(vsan == 0 || vsan == -1);
    // The ranges are checked whatever the three parsers answered, so a rejected text must not
    // leave a number out of range either. No options at all is also accepted.
    if (g_UserVPortOption != nullptr) {
        FUZZ_REQUIRE(g_UserVPortOption->iVSANNumber >= 0 && g_UserVPortOption->iVSANNumber <= 127);
        FUZZ_REQUIRE(g_UserVPortOption->iVPortCount >= 0 && g_UserVPortOption->iVPortCount <= MORIX_MAX_VPORTS);
    }
    FUZZ_REQUIRE(g_vSANNumber >= 0 && g_vSANNumber <= 127);
}

void look_up(std::uint32_t id) {
    const morix::CoreBlock<VPORT_INFO> info(FindVPortByVPortID(g_device->DeviceNumber, id));
    // Finding nothing is a valid outcome, as the input may hold no record with this id; a block
    // that is returned must carry the id asked for.
    if (info) FUZZ_REQUIRE(info->id == id);
    ListVirtualPortsHBA_1(g_device);
}

void vsan_information() {
    const VSANRequest request{g_device->DeviceNumber, 0, 0};
    VSANInfoResult* result = GetVirtualSANInfo(&request);
    if (result == nullptr) return;
    for (const RemoteVirtualSANInfo* vsan = result->pVirtualSAN; vsan != nullptr; vsan = vsan->next) {
        FUZZ_REQUIRE(vsan->vPortCount <= MORIX_VSAN_VPORT_SLOTS);
        // The entries are counted by walking the list, because the record's own vPortCount is a
        // separate number with its own limit.
        std::uint32_t listed = 0;
        for (const RemoteHBAVirtualPortInfo* v = vsan->pVirtualPort; v != nullptr; v = v->pNextEntry) ++listed;
        FUZZ_REQUIRE(listed <= MORIX_MAX_VPORTS);
    }
    morix::free_vsan_info(result);
}

void drop_output(int, const char*) {}

}  // namespace

// The linker's --wrap option sends calls of SDVportGetinfo here, and extern "C" keeps the name it
// looks for. With two records, indexes 0 and 1 succeed and 2 ends the enumeration.
extern "C" SDStatusCode __wrap_SDVportGetinfo(int, SD_UINT32 index, VPORT_INFO* info) {
    if (index >= g_vport_count) return SD_ERR_NOT_SUPPORTED;
    std::memcpy(info, &g_vports[index], sizeof *info);
    return SD_ERR_NONE;
}

extern "C" SDStatusCode __wrap_SDVsanGetinfo(int, SD_UINT32 index, void* info) {
    if (index >= g_vsan_count) return SD_ERR_NOT_SUPPORTED;
    // The output is untyped, so the size comes from VSAN_INFO; the caller's buffer must hold a
    // whole record.
    std::memcpy(info, &g_vsans[index], sizeof(VSAN_INFO));
    return SD_ERR_NONE;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-vport-requests-XXXXXX";
    brenik::timeseam::enable_virtual();
    fuzz_sim_host::start(root, fuzz_sim_host::host_json({fuzz_sim_host::adapter_json(kSerial, "0x2261", 1)}));
    g_device = fuzz_sim_host::device_of(kSerial);
    if (OSSInitCriticalSection() != 0) std::abort();
    bXmlOutPut = 0;
    zefxSetCaptureHook(drop_output);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    const std::uint8_t control = fuzz_input::read_u8(in);
    const std::uint32_t id = fuzz_input::read_u8(in);
    const auto first = read_text(in);
    const auto second = read_text(in);
    const auto third = read_text(in);
    // The reading order is the input layout, so changing it gives saved inputs another meaning. A
    // control byte of 0x4A means command 2, one virtual-port record and two VSAN records.
    g_vport_count = read_records(in, g_vports, (control >> kVportShift) & kCountMask);
    g_vsan_count = read_records(in, g_vsans, (control >> kVsanShift) & kCountMask);

    parse(static_cast<std::int32_t>(control & kCommandMask), first, second, third);
    look_up(id);
    vsan_information();
    // Releases the options left by the parsers, so that the next input does not start with them.
    FreeUserVportOptions();
    return 0;
}
