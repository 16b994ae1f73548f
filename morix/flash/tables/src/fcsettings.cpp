// The FEC and credit recovery settings of the FC ports, found by walking the
// adapter's board-config template over the combined FC board config and
// serdes image: the walk learns each field's byte offset, acts on the
// fields that stand at a port's bytes, captures the serdes signature and
// the checksum places, and in change mode recomputes both checksums. A
// change is made on a copy and handed back only when the whole walk
// succeeded, so a refused template leaves the caller's image as it was.
#include "morix/fcsettings.h"

#include "fieldwalker.h"
#include "morix_boundary.h"
#include "tableregions.h"

#include "morix/chiptype.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/templatefolders.h"

#include "bksdm/sd_nvram.h"
#include "brenik/byteorder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace mt = morix::tables;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

enum class Setting { fec, bbcr };

// Where a port's FEC setting lies: bit 1 of its host FEC support byte and
// an enable bit in another byte.
struct FecPlace {
    std::uint32_t host_fec;
    std::uint32_t enable;
    std::uint8_t enable_bit;
};

constexpr std::uint8_t kHostFecBit = 0x02;
constexpr std::uint8_t kAbsentPort = 0xFF;
constexpr std::uint32_t kFcbPortStride = 0x3C0;
constexpr std::uint32_t kWennaPortStride = 0x400;
constexpr std::uint8_t kBbcrEnableBit = 0x08;

using mt::fcb_chip;
using mt::serdes_start_of;

// Port `port` (1-4) of the chip type, or nothing. `by_position` gives the
// places a field takes when the template has no host FEC support keyword:
// chip type 21 as 24, and bit 0 of the enable byte on 25 and 27.
bool fec_place(int chip, int port, bool by_position, FecPlace& place) {
    const std::uint32_t n = static_cast<std::uint32_t>(port - 1);
    if (chip == 24 || (by_position && chip == 21)) {
        if (port > 2) return false;
        place = {0x3FA + kWennaPortStride * n, 0x82 + kWennaPortStride * n, 0x01};
        return true;
    }
    if (fcb_chip(chip)) {
        const std::uint32_t host_fec = 0x336 + kFcbPortStride * n;
        place = {host_fec, host_fec - 4, static_cast<std::uint8_t>(chip == 27 && !by_position ? 0x80 : 0x01)};
        return true;
    }
    return false;
}

// Chip types without a serdes part have no signature to test.
bool serdes_signature_fits(int chip, std::uint32_t signature) {
    if (!mt::has_combined_image(chip)) return true;
    return isFCBoardConfigSerdesImageOfChipType(chip, signature) != 0;
}

std::uint8_t* fec_port_field(FecDataInfo& r, int port) {
    switch (port) {
    case 1: return &r.FECPort1;
    case 2: return &r.FECPort2;
    case 3: return &r.FECPort3;
    default: return &r.FECPort4;
    }
}

struct BbcrPort {
    std::uint8_t* enable;
    std::uint8_t* configured;
};

BbcrPort bbcr_port(BBCreditInfo& r, int port) {
    switch (port) {
    case 1: return {&r.BBCR_Port1_Enable, &r.BBCR_Port1_Configured};
    case 2: return {&r.BBCR_Port2_Enable, &r.BBCR_Port2_Configured};
    case 3: return {&r.BBCR_Port3_Enable, &r.BBCR_Port3_Configured};
    default: return {&r.BBCR_Port4_Enable, &r.BBCR_Port4_Configured};
    }
}

std::uint32_t bbcr_byte_of(int port) { return 0x332 + kFcbPortStride * static_cast<std::uint32_t>(port - 1); }

bool port_selected(std::uint8_t selection, int port) { return selection == 0 || selection == port; }

// A refusal of the walk: one debug line, the status unchanged. The
// callers report the status themselves.
std::uint32_t refuse(std::uint32_t status, const char* fn, const char* path, unsigned line, const char* reason) {
    return mt::refuse(status, fn, path, line, reason, mt::RefusalLog::debug);
}

struct Walk {
    Setting setting;
    const char* fn;
    int chip;
    std::uint16_t sub_vendor;
    bool change;
    std::uint8_t selection;  // PortNumber
    FecDataInfo* fec;
    BBCreditInfo* bbcr;
    std::uint8_t* image;  // the caller's image, or the copy a change works on
    std::uint32_t size;
};

// One port's FEC setting at the host FEC support byte `offset`.
void handle_host_fec(Walk& w, std::uint32_t offset, bool by_position) {
    for (int port = 1; port <= 4; ++port) {
        FecPlace place{};
        if (!fec_place(w.chip, port, by_position, place) || place.host_fec != offset) continue;
        if (!port_selected(w.selection, port)) return;
        std::uint8_t& host_fec = w.image[place.host_fec];
        std::uint8_t& enable = w.image[place.enable];
        std::uint8_t* field = fec_port_field(*w.fec, port);
        if (!w.change) {
            *field = (host_fec & kHostFecBit) != 0 && (enable & place.enable_bit) != 0 ? 1 : 0;
            return;
        }
        if (fcb_chip(w.chip) && port >= 3 && host_fec == kAbsentPort) return;
        if (*field != 0) {
            host_fec = static_cast<std::uint8_t>(host_fec | kHostFecBit);
            enable = static_cast<std::uint8_t>(enable | place.enable_bit);
        } else {
            host_fec = static_cast<std::uint8_t>(host_fec & ~kHostFecBit);
            enable = static_cast<std::uint8_t>(enable & ~place.enable_bit);
        }
        return;
    }
}

// A credit recovery byte: in change mode the record's bits go in first;
// in both modes the record then holds what the byte says.
void handle_bbcr(Walk& w, std::uint32_t offset) {
    for (int port = 1; port <= 4; ++port) {
        if (bbcr_byte_of(port) != offset || !port_selected(w.selection, port)) continue;
        const BbcrPort p = bbcr_port(*w.bbcr, port);
        std::uint8_t& byte = w.image[offset];
        if (w.change)
            byte =
                static_cast<std::uint8_t>((byte & 0x07) | (*p.enable != 0 ? kBbcrEnableBit : 0) | (*p.configured << 4));
        *p.enable = (byte & kBbcrEnableBit) != 0 ? 1 : 0;
        *p.configured = static_cast<std::uint8_t>(byte >> 4);
    }
}

std::uint32_t access_settings(Walk& w, SDMDevice* device) {
    const char* fn = w.fn;
    w.chip = static_cast<int>(CoreGetYDQType(device));
    w.sub_vendor = static_cast<std::uint16_t>(
        SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1));
    const auto sub_device = static_cast<std::uint16_t>(
        SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1));
    const int index = w.chip == 25 ? 9 : w.chip == 27 ? 11 : 7;
    char path[TEMPLATE_PATH_SIZE];
    if (const std::uint32_t st = FindFWAreaTemplateDir(path, sub_device, w.sub_vendor, index); st != 0) {
        TUVOLogMessage(kDebug, "%s: no template for chip type %d (status %u)", fn, w.chip, st);
        return st;
    }
    mt::File file(std::fopen(path, "r"));
    if (!file) return refuse(1, fn, path, 0, "cannot be opened");
    if (const std::uint32_t st = mt::check_not_empty(file.get()); st != 0)
        return refuse(st, fn, path, 0, st == 2 ? "read error" : "template is empty");
    if (w.image == nullptr) return refuse(15, fn, path, 0, "no image");

    // A change works on a copy, handed back on success only.
    std::vector<std::uint8_t> copy;
    std::uint8_t* const callers = w.image;
    if (w.change) {
        copy.assign(w.image, w.image + w.size);
        w.image = copy.data();
    }

    const mt::Dialect& dialect = mt::fw_area_dialect();
    mt::SlotState& slot = mt::state_of(dialect.slot);
    const std::uint32_t serdes_start = serdes_start_of(w.chip);
    std::uint32_t offset = 0;
    std::uint8_t pending = 0;
    std::uint32_t bits_used = 0;
    std::uint32_t checksums = 0;
    std::uint32_t first_checksum = 0;
    std::uint32_t last_checksum = 0;
    bool have_serdes_start = false;
    bool signature_checked = false;
    bool host_fec_met = false;
    std::uint8_t captured[4] = {};
    char chars[mt::kMaxCharField];

    for (mt::TypedLine at;;) {
        const mt::LineRead read = mt::next_typed_line(file.get(), dialect, at);
        if (read == mt::LineRead::end) break;
        if (read != mt::LineRead::line) return mt::refuse_unread_line(read, fn, path, at.number, mt::RefusalLog::debug);
        const unsigned number = at.number;
        const std::vector<char>& line = at.line;
        const int index_in_line = at.index;
        const std::uint32_t type = at.type;

        if ((type & mt::kTypeChar) != 0) {
            const int declared = mt::char_size(line.data(), index_in_line);
            const auto n = static_cast<std::uint32_t>(std::max(declared, 0));
            if (n > mt::kMaxCharField) return refuse(15, fn, path, number, "character field above 512 bytes");
            if (static_cast<std::uint64_t>(offset) + n > w.size)
                return refuse(15, fn, path, number, "field passes the end of the image");
            if (w.setting == Setting::fec && w.change) {
                std::memset(chars, 0, sizeof chars);
                mt::char_text(line.data(), declared, chars);
                std::memcpy(w.image + offset, chars, n);
            }
            offset += n;
            continue;
        }

        const int width = mt::num_width(line.data(), index_in_line);
        if (width <= 0) continue;  // no readable size: the field takes no place
        const std::uint32_t count = mt::convert_value(dialect, line.data(), width, pending, bits_used);
        if (count == mt::kConversionError || count == 0) return refuse(15, fn, path, number, "field without a value");
        std::uint8_t value[mt::kMaxCharField];
        std::memcpy(value, slot.value, count);
        const std::uint32_t now_used = slot.bits_used;
        const std::uint32_t whole = now_used > 0 ? count - 1 : count;
        if (static_cast<std::uint64_t>(offset) + count > w.size)
            return refuse(15, fn, path, number, "field passes the end of the image");
        const std::uint32_t keyword = type & ~(mt::kTypeChar | mt::kTypeNum | mt::kTypeUnknown);

        if ((keyword & FA_TYPE_VENDOR_ID) != 0) {
            const std::uint16_t vendor = mt::le16_of(value, count);
            if (w.setting == Setting::bbcr && vendor != 0 && vendor != w.sub_vendor)
                TUVOLogMessage(kDebug, "%s: template vendor id 0x%04X is not the adapter's 0x%04X", fn, vendor,
                               w.sub_vendor);
        } else if ((keyword & FA_TYPE_SIGNATURE_ID) != 0) {
            if (count < 4) return refuse(15, fn, path, number, "signature field under four bytes");
            if (mt::serdes_signature_place(w.chip, offset)) {
                if (!serdes_signature_fits(w.chip, mt::le32_of(value, 4)))
                    return refuse(35, fn, path, number, "not the serdes signature of the chip type");
                signature_checked = true;
            }
        } else if ((keyword & FA_TYPE_CHECKSUM) != 0) {
            if (checksums == 0) first_checksum = offset;
            last_checksum = offset;
            ++checksums;
        } else if ((keyword & FA_TYPE_HOST_FEC_SUPPORT) != 0 && w.setting == Setting::fec) {
            host_fec_met = true;
            handle_host_fec(w, offset, false);
        } else if ((keyword & FA_TYPE_BB_SCN_ENABLE) != 0 && w.setting == Setting::bbcr) {
            handle_bbcr(w, offset);
        }

        // By position: the serdes signature bytes and the serdes start, and
        // the ports of a template that names no host FEC support field.
        if (serdes_start != 0 && offset >= serdes_start && offset < serdes_start + 4)
            captured[offset - serdes_start] = value[count - 1];
        if (serdes_start != 0 && offset == serdes_start) have_serdes_start = true;
        if (w.setting == Setting::fec && !host_fec_met) handle_host_fec(w, offset, true);

        offset += whole;
        if (now_used > 0) pending = value[count - 1];
        bits_used = now_used;
    }
    file.reset();

    if (w.change) {
        if (checksums < 2) return refuse(15, fn, path, 0, "template without both checksum fields");
        if (!have_serdes_start) return refuse(15, fn, path, 0, "template without a field at the serdes start");
        if (static_cast<std::uint64_t>(first_checksum) + 4 > w.size ||
            static_cast<std::uint64_t>(last_checksum) + 4 > w.size)
            return refuse(15, fn, path, 0, "checksum field passes the end of the image");
        mt::store_combined_checksums(w.image, w.size, first_checksum, last_checksum, serdes_start, offset);
    }
    if (!signature_checked && !serdes_signature_fits(w.chip, brenik::le::load32(captured)))
        return refuse(35, fn, path, 0, "not the serdes signature of the chip type");
    if (w.change) std::memcpy(callers, w.image, w.size);
    return 0;
}

}  // namespace

extern "C" {

uint32_t AccessAdapterFECSettings(SDMDevice* device, FecDataInfo* record, uint8_t* image, uint32_t imageSize,
                                  uint32_t /*region*/) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (record == nullptr) return 364;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        Walk w{Setting::fec,
               "AccessAdapterFECSettings",
               0,
               0,
               record->CmdType == 1,
               record->PortNumber,
               record,
               nullptr,
               image,
               imageSize};
        return access_settings(w, device);
    });
}

uint32_t AccessAdapterBBCRSettings(SDMDevice* device, BBCreditInfo* record, uint8_t* image, uint32_t imageSize,
                                   uint32_t /*region*/) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (record == nullptr) return 364;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const bool change = record->CmdType == 1;
        if (change)
            for (int port = 1; port <= 4; ++port)
                if (port_selected(record->PortNumber, port)) {
                    std::uint8_t* configured = bbcr_port(*record, port).configured;
                    *configured = std::min<std::uint8_t>(*configured, 15);
                }
        Walk w{Setting::bbcr, "AccessAdapterBBCRSettings", 0, 0, change, record->PortNumber, nullptr, record, image,
               imageSize};
        return access_settings(w, device);
    });
}

}  // extern "C"
