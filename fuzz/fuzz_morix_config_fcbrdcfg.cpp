// Fuzzes the FC board configuration's link settings as the credit-recovery
// and FEC commands handle them, on a small simulated host loaded once:
// - AccessAdapterBBCRConfigData in read and in write mode over a region
//   image the input sizes and fills, for a port of chip type 24, 25, 26 or
//   27 (one port each, and a chip type 27 adapter of four ports), with the
//   record's fields from the input;
// - the shared-bit check of chip type 27 (a FEC change must not move a
//   configured BB_SC_N, a credit-recovery change must not turn FEC off) over
//   two link-byte areas from the input;
// - ComputeFCBoardConfigAreaChecksum with checksum places and spans from the
//   input;
// - GetBBCreditOfflineReasonCodeString with a code and a buffer size from
//   the input.
//
// What must hold:
// - the access answers only 0, 7 (chip types 24, 26) and 249 (signature,
//   a record whose written count passes 15, an image under 0xEE00 bytes);
//   read mode never changes the image and fills only the read ports'
//   enable (0 or 1), configured count (0-15) and offline reason (1); write
//   mode changes the image only on 0, then only bits 3-7 of the written
//   ports' link bytes and the two checksum places, and both checksum spans
//   sum to 0 afterwards; nothing is read or written past the image (an
//   exact-size heap image, for ASan);
// - the shared-bit check never refuses an edit that changes nothing;
// - the checksum stores nothing and answers 0 when a place or span passes
//   the buffer; otherwise it changes only its two places, and where each
//   place lies at a whole word inside its own span and the spans end at
//   whole words, both spans sum to 0;
// - the reason text is cut to the buffer with its terminator inside it, is
//   a prefix of one of the table's texts, and a size of 0 leaves the buffer
//   untouched.
//
// Input: [control][size LE16][seed][record 8 bytes][checksum args 8 x LE16]
// [reason code][reason size][before 0xE78 bytes][after 0xE78 bytes].
// Control bits 0-2 pick the port (0x2031, 0x2261, 0x2281, 0x8044, and the
// four-port 0x2281 adapter's ports 1-4 for 4-7); bit 3 the access mode;
// bit 4 puts the chip type's signature at byte 0. Byte i of the image is
// seed + i * (seed | 1).
#include "fcbrdcfg_internal.h"

#include "morix/chiptype.h"
#include "morix/fcbrdcfg.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "ossimpl_internal.h"

#include "bksim/control.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::le16;
using fuzz_input::one_of;
using fuzz_input::require;

namespace fc = morix::fcbrdcfg;

constexpr std::size_t kLinkArea = 0xE78;  // up to port 4's host FEC byte
constexpr std::array<std::string_view, 10> kReasonTexts = {"Unknown",
                                                           "Unsupported Port Speed",
                                                           "Unsupported Peer Port",
                                                           "Unsupported Switch Port",
                                                           "Login Reject",
                                                           "Link Down",
                                                           "No Fabric",
                                                           "Firmware not ready",
                                                           "ID Not Found",
                                                           "Error"};

std::string four_port_adapter() {
    std::string functions;
    for (int p = 0; p < 4; ++p) {
        const std::string n = std::to_string(5 + p);
        if (p != 0) functions += ", ";
        functions += R"({"bus": 5, "device": 0, "function": )" + std::to_string(p) + R"(, "ports": [{"host_no": )" + n +
                     R"(, "wwnn": "20:00:00:1e:6b:00:01:0)" + n + R"(", "wwpn": "21:00:00:1e:6b:00:01:0)" + n +
                     R"(", "port_id": "0x01020)" + n + R"(", "interface_type": 1}]})";
    }
    return R"({"serial": "FBC4", "model": "BK-FBC4", "device_id": "0x2281", "sub_system_id": "0x0175", "functions": [)" +
           functions + "]}";
}

std::vector<SDMDevice*>& ports() {
    static std::vector<SDMDevice*> all;
    return all;
}

SDMDevice* tool_port(std::string_view serial, std::uint8_t number) {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (serial == std::string_view(
                          d->DeviceNodeProperty.SerialNumber,
                          strnlen(d->DeviceNodeProperty.SerialNumber, sizeof d->DeviceNodeProperty.SerialNumber)) &&
            d->DeviceChipProperty.PortNumber == number)
            return d;
    std::abort();
}

std::uint32_t word_sum(const std::vector<std::uint8_t>& b, std::uint32_t from, std::uint32_t end) {
    std::uint32_t sum = 0;
    for (std::uint32_t at = from; at + 4 <= end; at += 4)
        sum += static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | std::uint32_t{b[at + 3]} << 24;
    return sum;
}

bool inside_checksums(std::size_t at, std::uint32_t first, std::uint32_t second) {
    return (at >= first && at < first + 4) || (at >= second && at < second + 4);
}

std::uint8_t* block_of(BBCreditInfo& r, int port) { return &r.BBCR_Port1_Enable + 7 * (port - 1); }

void check_access(SDMDevice* port, std::uint8_t control, std::uint32_t size, std::uint8_t seed,
                  const std::uint8_t* rec) {
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(seed + i * (seed | 1));
    const int chip = static_cast<int>(CoreGetYDQType(port));
    if ((control & 0x10) != 0 && size >= 4) {
        const std::uint32_t signature = chip == 27 ? 0x28464243u : 0x27464243u;
        for (int i = 0; i < 4; ++i)
            image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(signature >> (8 * i));
    }
    const bool write = (control & 0x08) != 0;
    BBCreditInfo record{};
    record.PortNumber = rec[0];
    record.CmdType = write ? 1 : rec[1] == 1 ? 0 : rec[1];
    for (int p = 1; p <= 4; ++p) {
        block_of(record, p)[0] = rec[1 + p];
        block_of(record, p)[2] = static_cast<std::uint8_t>(rec[5] >> (2 * (p - 1)) & 0x3) == 3 ? rec[6] : rec[5] & 0x0F;
        block_of(record, p)[4] = rec[7];
    }
    const std::vector<std::uint8_t> before = image;
    BBCreditInfo given = record;
    const std::uint32_t st = AccessAdapterBBCRConfigData(port, &record, image.data(), size, 0xBA);
    require(one_of(st, {0, MORIX_TOOL_PORT_NOT_SUPPORTED, MORIX_BBCR_UPDATE_FAILED}));
    if (!write || st != 0) {
        require(image == before);
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            if (image[i] == before[i] || inside_checksums(i, FCBRDCFG_CHECKSUM_AT, FCBRDCFG_SERDES_CHECKSUM_AT))
                continue;
            bool link = false;
            for (int p = 1; p <= 4; ++p) link = link || i == fc::link_byte_of(p);
            require(link && ((image[i] ^ before[i]) & 0x07) == 0);
        }
        require(word_sum(image, 0, FCBRDCFG_SERDES_START) == 0);
        require(word_sum(image, FCBRDCFG_SERDES_START, FCBRDCFG_SERDES_END) == 0);
    }
    if (!write && st == 0) {
        for (int p = 1; p <= 4; ++p) {
            const std::uint8_t* got = block_of(record, p);
            const std::uint8_t* was = block_of(given, p);
            const bool filled = got[0] != was[0] || got[2] != was[2] || got[4] != was[4];
            if (filled) require(got[0] <= 1 && got[2] <= 15 && got[4] == 1);
            require(got[1] == was[1] && got[3] == was[3] && got[5] == was[5] && got[6] == was[6]);
        }
    }
}

void check_shared_bit(const std::uint8_t* before, const std::uint8_t* after) {
    const std::span<const std::uint8_t> b(before, kLinkArea), a(after, kLinkArea);
    fc::flips_other_setting(fc::Operation::fec_change, b, a);
    fc::flips_other_setting(fc::Operation::bbcr_change, b, a);
    require(!fc::flips_other_setting(fc::Operation::fec_change, b, b));
    require(!fc::flips_other_setting(fc::Operation::bbcr_change, b, b));
}

void check_checksum(std::uint32_t size, std::uint8_t seed, const std::uint8_t* args) {
    const std::uint32_t first = le16(args), data = le16(args + 2), second = le16(args + 4), end = le16(args + 6);
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(seed ^ (i * 7));
    const std::vector<std::uint8_t> before = image;
    const std::uint32_t result = ComputeFCBoardConfigAreaChecksum(image.data(), size, first, data, second, end);
    const auto reach = [](std::uint64_t from, std::uint64_t to) {
        return to <= from ? from : from + (to - from + 3) / 4 * 4;
    };
    const bool fits = std::uint64_t{first} + 4 <= size && std::uint64_t{second} + 4 <= size && reach(0, data) <= size &&
                      reach(data, end) <= size;
    if (!fits) {
        require(result == 0 && image == before);
        return;
    }
    for (std::size_t i = 0; i < size; ++i)
        if (!inside_checksums(i, first, second)) require(image[i] == before[i]);
    const bool whole = first % 4 == 0 && second % 4 == 0 && data % 4 == 0 && end % 4 == 0;
    if (whole && first + 4 <= data && second >= data && second + 4 <= end) {
        require(word_sum(image, 0, data) == 0);
        require(word_sum(image, data, end) == 0);
    }
}

void check_reason(std::uint8_t code, std::uint8_t size) {
    std::array<char, 300> buffer;
    buffer.fill('#');
    char* text = GetBBCreditOfflineReasonCodeString(code, buffer.data(), size);
    if (size == 0) {
        require(text == nullptr && std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '#'; }));
        return;
    }
    require(text == buffer.data());
    const std::size_t length = strnlen(buffer.data(), size);
    require(length < size);
    require(std::all_of(buffer.begin() + size, buffer.end(), [](char c) { return c == '#'; }));
    const std::string_view got(buffer.data(), length);
    require(std::any_of(kReasonTexts.begin(), kReasonTexts.end(),
                        [&](std::string_view t) { return t.substr(0, length) == got; }));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-fcbrdcfg-XXXXXX";
    fuzz_sim_host::start(
        root, fuzz_sim_host::host_json({fuzz_sim_host::adapter_json("FBC24", "0x2031", 1),
                                        fuzz_sim_host::adapter_json("FBC25", "0x2261", 2),
                                        fuzz_sim_host::adapter_json("FBC27", "0x2281", 3),
                                        fuzz_sim_host::adapter_json("FBC26", "0x8044", 4), four_port_adapter()}));
    TUVOReinitializeDevices();
    ports() = {tool_port("FBC24", 1), tool_port("FBC25", 1), tool_port("FBC27", 1), tool_port("FBC26", 1),
               tool_port("FBC4", 1),  tool_port("FBC4", 2),  tool_port("FBC4", 3),  tool_port("FBC4", 4)};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 1 + 2 + 1 + 8 + 16 + 2;
    if (size < kHeader) return 0;
    const std::uint8_t control = data[0];
    const std::uint32_t image_size = le16(data + 1);
    const std::uint8_t seed = data[3];
    check_access(ports()[control & 0x07], control, image_size, seed, data + 4);
    check_checksum(image_size, seed, data + 12);
    check_reason(data[28], data[29]);
    if (size >= kHeader + 2 * kLinkArea) check_shared_bit(data + kHeader, data + kHeader + kLinkArea);
    return 0;
}
