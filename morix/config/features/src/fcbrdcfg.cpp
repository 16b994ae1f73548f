// The FC board configuration region of chip types 24 to 27 as the FEC and
// credit-recovery settings use it: which copy an operation reads and which
// it writes, its two checksums, and the one read-modify-write sequence of a
// change. A change holds the library-wide lock from the active-copy query
// to the switch of the active copy, so that two processes changing one
// adapter (the provider and the command line, each port on its own) cannot
// lose each other's change or re-activate a stale copy.
#include "fcbrdcfg_internal.h"

#include "library_lock.h"
#include "morix_boundary.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/utils.h"

#include "field_text.h"
#include "tablecommands.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morix::fcbrdcfg {
namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// Answer of a write that succeeded without the reset; change_region reports it as reboot required.
constexpr SDStatusCode kResetDisabled = 0x20000100;
constexpr std::uint32_t kFcBoardConfigComponent = 1;
// Values of ActiveBoardConfig that name a copy. Any other value means that neither copy is known
// to be active.
constexpr std::uint8_t kPrimaryActive = 1;
constexpr std::uint8_t kSecondaryActive = 2;
constexpr std::uint32_t kPrimary = FCBRDCFG_PRIMARY_REGION;
constexpr std::uint32_t kSecondary = FCBRDCFG_SECONDARY_REGION;
// The only chip type with two copies here. The others read and write the primary region in place.
constexpr CoreYdqType kTwoCopyChip = 27;

// The copy rule of chip type 27 per operation: the regions read and written
// when ActiveBoardConfig is 1, 2, any other value, and when the query failed.
// A change whose active copy is unknown has no row: it stops.
struct CopyRow {
    // Each Copies value is the region to read, then the region to write. The last two columns are
    // optional because a change has no answer for them.
    Operation op;
    Copies primary_active;
    Copies secondary_active;
    std::optional<Copies> other_value;
    std::optional<Copies> query_failed;
};

// Reads name the same region twice. A change reads the active copy and writes the other one: with
// ActiveBoardConfig 1 it reads primary and writes secondary, so the active copy stays intact until
// the switch.
constexpr std::array<CopyRow, 4> kCopyRule = {{
    {Operation::fec_read,
     {kPrimary, kPrimary},
     {kSecondary, kSecondary},
     Copies{kSecondary, kSecondary},
     Copies{kPrimary, kPrimary}},
    {Operation::bbcr_read,
     {kPrimary, kPrimary},
     {kSecondary, kSecondary},
     Copies{kSecondary, kSecondary},
     Copies{kPrimary, kPrimary}},
    {Operation::fec_change, {kPrimary, kSecondary}, {kSecondary, kPrimary}, std::nullopt, std::nullopt},
    {Operation::bbcr_change, {kPrimary, kSecondary}, {kSecondary, kPrimary}, std::nullopt, std::nullopt},
}};

// Codes are matched as whole values, not as bits. From 0x10 on, the hex digits read as the decimal
// speed: 0x16 is 16 Gbps, 0x32 is 32 Gbps.
struct SpeedText {
    std::uint32_t speed;
    const char* text;
};

constexpr std::array<SpeedText, 10> kSpeedTexts = {{
    {0x01, "1 Gbps"},
    {0x02, "2 Gbps"},
    {0x03, "Auto"},
    {0x04, "4 Gbps"},
    {0x08, "8 Gbps"},
    {0x10, "10 Gbps"},
    {0x16, "16 Gbps"},
    {0x20, "20 Gbps"},
    {0x32, "32 Gbps"},
    {0x64, "64 Gbps"},
}};

// The active-region record of chip type 27 and what it says of the board
// configuration; other chip types use region 0xBA alone.
struct ActiveQuery {
    // The full record is kept, not just the active copy, because change_region needs it again to
    // switch copies after the write.
    SD_ACTIVE_REGIONS regions{};
    ActiveCopy active;
};

// A failed query leaves `active` empty, which copies_for tells apart from a value that names
// neither copy.
ActiveQuery query_active(SDMDevice& device) {
    ActiveQuery q;
    if (CoreGetActiveRegions(&device, &q.regions) == 0) q.active = q.regions.ActiveBoardConfig;
    return q;
}

// The region image: sized by the layout, read whole.
std::uint32_t read_image(SDMDevice& device, std::uint32_t region, std::vector<std::uint8_t>& image) {
    // Two steps, each returning its own status. If the second fails, `image` already has the
    // region's size, so the caller must go by the status and not by the contents.
    std::uint32_t size = 0;
    if (const std::uint32_t st = GetOptionROMRegionSize(&device, region, &size); st != 0) return st;
    image.assign(size, 0);
    return GetOptionROMRegionData(&device, image.data(), region, &size);
}

// The link and host FEC bytes of the four ports, as far as the image holds
// them, for the shared-bit check.
std::vector<std::uint8_t> link_bytes(std::span<const std::uint8_t> image) {
    // Copies from the start of the image, so the offsets stay the same as in the image and both
    // can be indexed alike. A shorter image simply gives a shorter copy.
    std::vector<std::uint8_t> bytes(image.begin(),
                                    image.begin() + std::min<std::size_t>(image.size(), host_fec_byte_of(4) + 1));
    return bytes;
}

}  // namespace

// The active copy is ignored for all chip types but 27. For 27 an empty result means that a change
// must stop. Each Operation needs a row in kCopyRule, as the search result is used without a test.
std::optional<Copies> copies_for(Operation op, CoreYdqType chip, ActiveCopy active) {
    if (chip != kTwoCopyChip) return Copies{kPrimary, kPrimary};
    const auto row = std::ranges::find(kCopyRule, op, &CopyRow::op);
    if (!active) return row->query_failed;
    if (*active == kPrimaryActive) return row->primary_active;
    if (*active == kSecondaryActive) return row->secondary_active;
    return row->other_value;
}

const char* port_speed_text(std::uint32_t speed) {
    const auto row = std::ranges::find(kSpeedTexts, speed, &SpeedText::speed);
    return row != kSpeedTexts.end() ? row->text : "Unknown";
}

// One link bit is shared by FEC and credit recovery. A port conflicts if that bit changed while
// the setting not being edited was on before. A FEC change that flips it on port 2 with credit
// recovery enabled there returns true.
bool flips_other_setting(Operation op, std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    for (int port = 1; port <= 4; ++port) {
        const std::uint32_t link = link_byte_of(port);
        const std::uint32_t host = host_fec_byte_of(port);
        // The host byte is the one tested, so it must lie above the port's link byte for the test
        // to cover both. The first port out of reach ends the scan.
        if (host >= before.size() || host >= after.size()) break;
        if (((before[link] ^ after[link]) & kFecEnableBit27) == 0) continue;
        if (op == Operation::fec_change && (before[link] & kBbcrEnableBit) != 0) return true;
        // FEC counts as on only when both the link bit and the host bit were set.
        if (op == Operation::bbcr_change && (before[link] & kFecEnableBit27) != 0 && (before[host] & kHostFecBit) != 0)
            return true;
    }
    return false;
}

// Picks the copy, reads it and returns what `edit` makes of it. The image is local, so changes
// made by `edit` are dropped. `op` must be one of the two reads: their rows answer every case, so
// the optional can be dereferenced. No lock is taken.
std::uint32_t read_region(SDMDevice& device, Operation op, const Edit& edit) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    const ActiveCopy active = chip == kTwoCopyChip ? query_active(device).active : ActiveCopy{kPrimaryActive};
    const Copies copies = *copies_for(op, chip, active);
    std::vector<std::uint8_t> image;
    if (const std::uint32_t st = read_image(device, copies.read, image); st != 0) return st;
    return edit(image);
}

std::uint32_t change_region(SDMDevice& device, Operation op, const Edit& edit, const ChangeCodes& codes) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    // Held until the function returns, so the query, the read, the write and the switch form one
    // unit. The query has to come after it, or the answer could be outdated by the time it is
    // used.
    const LibraryLock lock;
    if (!lock.held()) {
        TUVOLogMessage(kDebug, "%s: the library lock could not be had; nothing was written", codes.fn);
        return codes.failed;
    }
    ActiveQuery q;
    if (chip == kTwoCopyChip)
        q = query_active(device);
    else
        q.active = kPrimaryActive;
    const std::optional<Copies> copies = copies_for(op, chip, q.active);
    if (!copies) {
        TUVOLogMessage(kDebug, "%s: the active FC board configuration copy is unknown (%s); nothing was changed",
                       codes.fn, q.active ? "neither copy" : "query failed");
        return REGION_READ_FAILED;
    }
    std::vector<std::uint8_t> image;
    if (const std::uint32_t st = read_image(device, copies->read, image); st != 0) return st;
    // Taken before `edit`, which changes the image in place.
    const std::vector<std::uint8_t> before = link_bytes(image);
    // A non-zero status from `edit` ends the change with nothing written.
    if (const std::uint32_t st = edit(image); st != 0) return st;
    // Needed only on chip type 27, where the two settings share the bit.
    if (chip == kTwoCopyChip && flips_other_setting(op, before, image)) {
        TUVOLogMessage(kDebug, "%s: the change would also change the port's %s; nothing was written", codes.fn,
                       op == Operation::fec_change ? "BB_SC_N" : "FEC setting");
        return codes.failed;
    }
    // Sends the whole image to the copy chosen for writing. On chip type 27 this is the inactive
    // one, so it has no effect as the active configuration yet.
    std::uint32_t status =
        AppUpdateOptionRomEx2(&device, image.data(), copies->write, static_cast<std::uint32_t>(image.size()), 1);
    if (status == kResetDisabled) status = MORIX_TOOL_REBOOT_REQUIRED;
    // The switch follows only a completed write; otherwise a partly written copy could become the
    // active one.
    if ((status == 0 || status == MORIX_TOOL_REBOOT_REQUIRED) && chip == kTwoCopyChip)
        status = static_cast<std::uint32_t>(CoreUpdateAuxImageStatus(&device, &q.regions, 1, kFcBoardConfigComponent));
    // Failures of the write and of the switch both end here and are returned as the caller's own
    // code.
    if (status != 0 && status != MORIX_TOOL_REBOOT_REQUIRED) {
        TUVOLogMessage(kDebug, "%s: Unable to update aux image status!", codes.fn);
        return codes.failed;
    }
    return status;
}

std::string adapter_serial(const SDMDevice& device) {
    // Zeroed so that it reads as an empty string if the call stores nothing.
    char serial[64] = {};
    GetAdapterSerialNo(&device, serial);
    return std::string(morix::inventory::field_text(serial));
}

// Collects the ports in list order, including the given one if it is in the list. The pointers
// still belong to the device list, and virtual ports are not filtered out.
std::vector<SDMDevice*> adapter_ports(const SDMDevice& device) {
    std::vector<SDMDevice*> ports;
    const std::string serial = adapter_serial(device);
    for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next)
        if (striscmp(adapter_serial(*port).c_str(), serial.c_str()) == 0) ports.push_back(port);
    return ports;
}

std::string firmware_text(const SDMDevice& device) {
    const std::string raw(morix::inventory::field_text(device.DeviceNodeProperty.FirmwareVersion));
    // One byte more than the input, for the terminator. The text is cut back to its real length
    // afterwards, and a failed cleaning gives an empty string.
    std::string clean(raw.size() + 1, '\0');
    if (CleanStr(raw.c_str(), clean.data()) != 0) return {};
    clean.resize(std::strlen(clean.c_str()));
    return clean;
}

void for_each_adapter(bool all_ports, const std::function<bool(const SDMDevice&)>& takes,
                      const std::function<void(SDMDevice&)>& visit) {
    // Only the last accepted serial is remembered, so repeats are skipped when an adapter's ports
    // are adjacent in the list: A, A, B gives two visits, but A, B, A gives three. It is optional
    // so that a first port with an empty serial is not taken for a repeat.
    std::optional<std::string> last_serial;
    for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
        if (isVirtualPortHBA(port) != 0 || !takes(*port)) continue;
        const std::string serial = adapter_serial(*port);
        // With all_ports set, one port stands for its adapter and the rest are skipped; otherwise
        // each accepted port is visited.
        if (all_ports && last_serial && *last_serial == serial) continue;
        last_serial = serial;
        visit(*port);
    }
}

void LoopResult::add(std::uint32_t status) {
    // The first failure sticks and later statuses are ignored. Until then the latest status wins;
    // reboot required and link offline are kept as results but do not count as failures.
    if (failed_) return;
    status_ = status;
    failed_ = status != 0 && status != MORIX_TOOL_REBOOT_REQUIRED && status != MORIX_BBCR_LINK_OFFLINE;
}

bool fec_chip(CoreYdqType chip) { return chip == 24 || chip == 25 || chip == 27; }

// The format must take the device number first and the model text second.
std::string port_text(const char* format, const SDMDevice& device) {
    return morix::inventory::format_message(format, device.DeviceNumber, morix::tables::model_of(device).c_str());
}

void copy_text(const std::string& text, char* out, std::size_t size) {
    morix::inventory::copy_terminated(text, out, size);
}

Identity identity_of(const SDMDevice& device) {
    using morix::inventory::field_text;
    Identity id;
    // The adapter list entry is preferred. This path leaves `instance` at its default; the
    // fallback below sets it and leaves `serial` at its default instead.
    if (const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(&device); entry != nullptr) {
        id.serial = std::string(field_text(entry->SerialNumber));
        id.model = std::string(field_text(entry->Model));
        id.chip_word = entry->ChipType;
        id.port = static_cast<std::uint8_t>(entry->PhysicalPort);
        return id;
    }
    id.instance = device.DeviceNumber;
    id.chip_word = device.DeviceChipProperty.ChipType;
    id.model = std::string(field_text(device.DeviceNodeProperty.Model));
    id.port = static_cast<std::uint8_t>(GetPortIndex(&device));
    return id;
}

}  // namespace morix::fcbrdcfg

extern "C" {

// Writes two checksums and returns the second. The first covers bytes 0 up to iBrdCfgDataLen, the
// second from there up to iSerdesDataLen, which is thus an end offset and not a length. A null
// buffer or spans that do not fit give 0 with nothing written.
uint32_t ComputeFCBoardConfigAreaChecksum(uint8_t* buffer, uint32_t size, uint32_t iBrdCfgChkSumIdx,
                                          uint32_t iBrdCfgDataLen, uint32_t iSerdesChkSumIdx, uint32_t iSerdesDataLen) {
    if (buffer == nullptr) return 0;
    // A span's words start below its end; the last may reach past an end
    // that is not a multiple of 4, but never past the buffer.
    const auto reach = [](std::uint64_t from, std::uint64_t end) {
        // End of the last word read: from 0 to 10 reaches 12. An empty or reversed span reaches no
        // further than its start.
        return end <= from ? from : from + (end - from + 3) / 4 * 4;
    };
    // All bounds are tested before the first write. The sums are done in 64 bits, since an index
    // near 2^32 would wrap in 32 bits and pass.
    if (std::uint64_t{iBrdCfgChkSumIdx} + 4 > size || std::uint64_t{iSerdesChkSumIdx} + 4 > size ||
        reach(0, iBrdCfgDataLen) > size || reach(iBrdCfgDataLen, iSerdesDataLen) > size)
        return 0;
    const auto sum_words = [buffer](std::uint32_t from, std::uint32_t end) {
        std::uint32_t sum = 0;
        for (std::uint64_t at = from; at < end; at += 4) sum += brenik::le::load32(buffer + at);
        return sum;
    };
    // Cleared before summing so that the old value does not count. A remaining sum of 0x10 stores
    // 0xFFFFFFF0, which brings the span to 0 if the field lies inside it.
    std::memset(buffer + iBrdCfgChkSumIdx, 0, 4);
    brenik::le::store32(buffer + iBrdCfgChkSumIdx, 0u - sum_words(0, iBrdCfgDataLen));
    std::memset(buffer + iSerdesChkSumIdx, 0, 4);
    const std::uint32_t serdes = 0u - sum_words(iBrdCfgDataLen, iSerdesDataLen);
    brenik::le::store32(buffer + iSerdesChkSumIdx, serdes);
    return serdes;
}

}  // extern "C"
