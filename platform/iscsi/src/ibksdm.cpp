// The stand-in of the iSCSI device-management library (libibksdm.so): its
// SD operations over the simulated host's iSCSI functions. Every call is
// journaled and may be failed by a test (bksim/iscsi.h); the records are
// written by byte offset.
#include "standin.h"

#include "iscsi/ibksdm.h"

#include "bksim/echo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace iscsi_standin {
namespace {

// Offsets of the property records.
namespace chip {
// The model text at 72 is 64 bytes wide and ends at 136, exactly where the revision starts, so
// widening it would overwrite the revision.
constexpr std::size_t kSize = 182, kVendor = 0, kDevice = 2, kSubVendor = 4, kSubSystem = 6, kModel = 72,
                      kModelWidth = 64, kRevision = 136;
}
namespace driver {
constexpr std::size_t kSize = 200, kVersion = 0, kVersionWidth = 128, kBuses = 128, kTargetsPerBus = 130,
                      kLunsPerTarget = 132, kOsLuns = 134, kMaxTransfer = 136, kMaxSegments = 140, kDmaBits = 144;
}
namespace node {
// The address field at 136 takes 16 bytes and its family follows at 152, so both fit before the
// name at 156.
constexpr std::size_t kSize = 536, kDeviceName = 0, kPortNumber = 128, kPortIndex = 130, kFunction = 134,
                      kAddress = 136, kName = 156, kPortals = 444;
}
namespace portal {
// The texts lie back to back: 74 + 128 = 202, 202 + 256 = 458, 458 + 128 = 586 and 586 + 128 =
// 714, where the state begins. The widths passed to put_text must keep to these gaps.
constexpr std::size_t kSize = 752, kMac = 68, kManufacturer = 74, kModel = 202, kFirmware = 458, kOptionRom = 586,
                      kState = 714, kDiscovered = 718, kIscsiVersion = 728, kLinkStatus = 734;
}
namespace event {
// kSize is also the stride between records in the caller's array. Seven 32-bit payload words fill
// bytes 4 to 31, right up to the seconds.
constexpr std::size_t kSize = 56, kCode = 0, kPayload = 4, kSeconds = 32, kMillis = 40;
}
namespace vpd {
constexpr std::size_t kSize = 144;
// Each pair is an offset and a width, and its index selects the text in the function's VPD fields.
// The bytes between fields, such as 57 to 62, belong to the caller's record and stay as they came.
constexpr std::array<std::pair<std::size_t, std::size_t>, 7> kFields = {
    {{15, 42}, {63, 7}, {73, 6}, {82, 7}, {92, 7}, {102, 4}, {109, 2}}};
// An entry is a 4-byte tag, a 128-byte value and an 81-byte description, 213 bytes together. After
// the 4-byte count, 30 entries reach byte 6394 of the 6396.
constexpr std::size_t kListSize = 6396, kEntries = 4, kEntrySize = 213, kValue = 4, kDescription = 132;
}  // namespace vpd
namespace ping {
constexpr std::size_t kAddress = 0, kType = 16;
}
// Also the length a saved configuration must have: setting() ignores one of another size.
constexpr std::size_t kDcbxConfigSize = 112;
constexpr std::size_t kMiniDumpSize = 16;
// The firmware image's first line; the version it installs is its second.
constexpr std::string_view kImageMagic = "BKIFW1";

// Serves one SD call on the function behind `device`: `body` with it,
// unless no function answers there or a fault rule answers for it.
template <class Body>
std::uint32_t serve(std::string_view call, std::uint32_t device, std::uint64_t value, Body&& body) {
    // Device 0x102 gives slot 2, while 0x0FF lies below the base and gives no slot. The empty slot
    // is still passed on, so a call on an unknown device reaches the journal too.
    const auto slot = slot_of(device);
    // Asked before the device checks, so a fault rule can answer even where no function exists.
    // The body then never runs and the caller's output stays untouched.
    if (const auto injected = bksim::iscsi_call(call, slot, value)) return *injected;
    if (!slot) return kNoDevice;
    // This is a copy of the function's description. A body that must change something lasting goes
    // through bksim::iscsi_save with the slot; writing to the copy would be lost.
    const auto function = function_in(*slot);
    if (!function) return kNoDevice;
    return body(*function);
}

// Takes any text with a colon as IPv6 (family 1) and the rest as IPv4 (family 0). An IPv4 address
// fills the first four bytes and leaves twelve zeros. Text that doesn't parse gives sixteen zeros,
// but the family chosen by the colon stays.
std::array<std::uint8_t, 16> parsed_address(const std::string& text, std::uint16_t& family) {
    std::array<std::uint8_t, 16> out{};
    family = text.find(':') == std::string::npos ? 0 : 1;
    if (::inet_pton(family == 0 ? AF_INET : AF_INET6, text.c_str(), out.data()) != 1) out = {};
    return out;
}

// A saved setting of the function, or its default. The saved bytes come
// from the host's state file: one of another size than the record is not
// the record, and the default stands.
std::vector<std::uint8_t> setting(std::uint32_t slot, std::string_view key, std::vector<std::uint8_t> fallback) {
    // The fallback's length is the expected length: with a 112-byte default, a saved value of 111
    // bytes is passed over. Changing a record's size therefore drops settings saved at the old
    // size.
    if (auto saved = bksim::iscsi_saved(slot, key); saved && saved->size() == fallback.size()) return *saved;
    return fallback;
}

// The shares at 16 and 20 add up to 100, the most SDSetiDCBXConfig accepts, so a caller can read
// the default and write it back unchanged.
std::vector<std::uint8_t> default_dcbx_config() {
    std::vector<std::uint8_t> c(kDcbxConfigSize, 0);
    put8(c, 0, 1);    // enabled
    put8(c, 1, 1);    // willing
    put32(c, 12, 4);  // SAN priority class of service
    put32(c, 16, 50);
    put32(c, 20, 50);
    return c;
}

// Two 32-bit words are set; the last eight of the sixteen bytes stay zero.
std::vector<std::uint8_t> default_minidump() {
    std::vector<std::uint8_t> c(kMiniDumpSize, 0);
    put32(c, 0, 1);
    put32(c, 4, 0x1F);
    return c;
}

}  // namespace
}  // namespace iscsi_standin

using namespace iscsi_standin;

extern "C" {

uint32_t SDGetHbaDeviceChipPropertyiSCSI(uint32_t device, ISCSI_CHIPPROPERTY* property) {
    return serve("SDGetHbaDeviceChipPropertyiSCSI", device, 0, [&](const bksim::IscsiFunction& f) {
        const Bytes b = bytes_of(property, chip::kSize);
        // Clearing comes before the stores, so the bytes no field covers, such as 8 to 71, read as
        // zero and not as what the caller's buffer held.
        std::fill(b.begin(), b.end(), 0);
        put16(b, chip::kVendor, f.vendor_id);
        put16(b, chip::kDevice, f.device_id);
        put16(b, chip::kSubVendor, f.sub_vendor_id);
        put16(b, chip::kSubSystem, f.sub_system_id);
        put_text(b, chip::kModel, chip::kModelWidth, f.model);
        put16(b, chip::kRevision, f.chip_revision);
        return kOk;
    });
}

// Only the version text comes from the function's description; the limits are the same constants
// for every function.
uint32_t SDGetHbaDeviceDriverPropertyiSCSI(uint32_t device, ISCSI_DRIVERPROPERTY* property) {
    return serve("SDGetHbaDeviceDriverPropertyiSCSI", device, 0, [&](const bksim::IscsiFunction& f) {
        const Bytes b = bytes_of(property, driver::kSize);
        std::fill(b.begin(), b.end(), 0);
        put_text(b, driver::kVersion, driver::kVersionWidth, f.driver_version);
        put16(b, driver::kBuses, 1);
        put16(b, driver::kTargetsPerBus, 512);
        put16(b, driver::kLunsPerTarget, 256);
        put16(b, driver::kOsLuns, 256);
        put32(b, driver::kMaxTransfer, 0x100000);
        put32(b, driver::kMaxSegments, 256);
        put16(b, driver::kDmaBits, 64);
        return kOk;
    });
}

uint32_t SDGetHbaDeviceNodePropertyiSCSI(uint32_t device, ISCSI_NODEPROPERTY* property) {
    return serve("SDGetHbaDeviceNodePropertyiSCSI", device, 0, [&](const bksim::IscsiFunction& f) {
        const Bytes b = bytes_of(property, node::kSize);
        std::fill(b.begin(), b.end(), 0);
        put_text(b, node::kDeviceName, 128, "iscsi" + std::to_string(f.slot));
        put16(b, node::kPortNumber, 3260);
        put16(b, node::kPortIndex, f.port_index);
        put16(b, node::kFunction, f.pci_function);
        // The parameter is used only when it holds text. Otherwise the address and family keep the
        // zeros from the fill, which read as family 0 with an empty address.
        if (const auto ip = f.params.find("IPADDR");
            ip != f.params.end() && std::holds_alternative<std::string>(ip->second)) {
            std::uint16_t family = 0;
            const auto bytes = parsed_address(std::get<std::string>(ip->second), family);
            std::copy(bytes.begin(), bytes.end(), b.begin() + node::kAddress);
            put16(b, node::kAddress + 16, family);
        }
        // Serial and port index together tell the ports of one adapter apart. put_text keeps at
        // most 255 characters and the terminator.
        put_text(b, node::kName, 256, "iqn.2000-04.com.brenik:" + f.serial + "." + std::to_string(f.port_index));
        // One portal, in step with SDGetHbaDevicePortalPropertyiSCSI, which accepts index 0 alone.
        put16(b, node::kPortals, 1);
        return kOk;
    });
}

uint32_t SDGetHbaDevicePortalPropertyiSCSI(uint32_t device, uint16_t portalIndex, ISCSI_PORTALPROPERTY* property) {
    return serve("SDGetHbaDevicePortalPropertyiSCSI", device, portalIndex, [&](const bksim::IscsiFunction& f) {
        // Refused before the record is touched, so a wrong index leaves the caller's buffer as it
        // was.
        if (portalIndex != 0) return kFailed;
        const Bytes b = bytes_of(property, portal::kSize);
        std::fill(b.begin(), b.end(), 0);
        std::copy(f.mac.begin(), f.mac.end(), b.begin() + portal::kMac);
        put_text(b, portal::kManufacturer, 128, f.manufacturer);
        put_text(b, portal::kModel, 256, f.model);
        put_text(b, portal::kFirmware, 128, f.firmware);
        put_text(b, portal::kOptionRom, 128, f.option_rom);
        // State and link status both follow link_up, so the two fields agree.
        put16(b, portal::kState, f.link_up ? 1 : 0);
        put16(b, portal::kDiscovered, static_cast<std::uint16_t>(f.targets.size()));
        put_text(b, portal::kIscsiVersion, 4, "1.0");
        put16(b, portal::kLinkStatus, f.link_up ? 1 : 0);
        return kOk;
    });
}

uint32_t SDGetAeniSCSI(uint32_t device, ISCSI_EVENT* events, uint32_t max, uint32_t* count, uint32_t* extra) {
    return serve("SDGetAeniSCSI", device, max, [&](const bksim::IscsiFunction& f) {
        const std::vector<bksim::IscsiEvent> queued = bksim::take_iscsi_events(f.slot);
        // max is widened before the multiplication, so on a 64-bit host a large max doesn't wrap
        // the byte count.
        const Bytes b = bytes_of(events, std::size_t{max} * event::kSize);
        // With five events queued and max 2, two records are written and the count still says 5.
        // With max 0 nothing is written to the array.
        for (std::size_t i = 0; i < std::min<std::size_t>(queued.size(), max); ++i) {
            const Bytes e = b.subspan(i * event::kSize, event::kSize);
            std::fill(e.begin(), e.end(), 0);
            put32(e, event::kCode, queued[i].code);
            for (std::size_t w = 0; w < 7; ++w) put32(e, event::kPayload + 4 * w, queued[i].payload[w]);
            put64(e, event::kSeconds, static_cast<std::uint64_t>(queued[i].seconds));
            put16(e, event::kMillis, queued[i].millis);
        }
        // The device's count: more than fit when more were queued.
        *count = static_cast<std::uint32_t>(queued.size());
        *extra = 0;
        return kOk;
    });
}

// The reset changes no state here: serve journals the call, applies a fault rule or reports a
// missing device, and the options are not read.
uint32_t SDResetHBA(uint32_t device, ISCSI_RESET_OPTIONS*) {
    return serve("SDResetHBA", device, 0, [](const bksim::IscsiFunction&) { return kOk; });
}

uint32_t SDEnableDebugTraceiSCSI(const char* path, const char*, uint32_t maxSize, uint32_t) {
    // Tracing belongs to no device, so the call bypasses serve and is journaled without a slot,
    // with maxSize as its value.
    if (const auto injected = bksim::iscsi_call("SDEnableDebugTraceiSCSI", std::nullopt, maxSize)) return *injected;
    if (path == nullptr) return kFailed;
    // A fixed name in a shared folder: never followed through a link, and
    // kept only when this process owns the file.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return kFailed;
    // The checks use the open descriptor and not the path, so they describe the very file that
    // will be written, even if the name is replaced meanwhile. Mode 0600 applies only when open
    // creates the file, hence the owner test for one that existed.
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (ours) {
        // Written only after the ownership test, and appended, so repeated calls add lines. The
        // status reflects opening and ownership, not the result of this write.
        constexpr std::string_view kLine = "iSCSI SD trace started\n";
        (void)!::write(fd, kLine.data(), kLine.size());
    }
    ::close(fd);
    return ours ? kOk : kFailed;
}

uint32_t SDUpdateiSCSIFW(uint32_t device, const char* image, uint16_t option) {
    return serve("SDUpdateiSCSIFW", device, option, [&](const bksim::IscsiFunction& f) {
        if (image == nullptr) return kFailed;
        std::ifstream in(image, std::ios::binary);
        std::string magic, version;
        // The file needs the magic as its whole first line and a version of 1 to 31 characters as
        // its second. The read is binary, so a carriage return before the newline stays in the
        // line and the magic no longer matches. Later lines are not read.
        if (!in || !std::getline(in, magic) || magic != kImageMagic || !std::getline(in, version) || version.empty() ||
            version.size() > 31)
            return kFailed;
        // Stored without a terminator; the length of the saved value is the length of the version.
        bksim::iscsi_save(f.slot, "firmware",
                          std::span(reinterpret_cast<const std::uint8_t*>(version.data()), version.size()));
        return kOk;
    });
}

uint32_t SDGetCoreDump(uint32_t device, uint8_t* buffer, uint32_t size) {
    return serve("SDGetCoreDump", device, size, [&](const bksim::IscsiFunction& f) {
        if (buffer == nullptr) return kFailed;
        // The firmware's dump: a header naming the function, then its memory.
        const Bytes b(buffer, size);
        // The filler depends on position and slot, cut to a byte: slot 2 gives 2, 9, 16 and so on,
        // so dumps of different functions can be told apart.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + f.slot);
        const std::string header = "BKICORE" + std::to_string(f.slot);
        // The header replaces the first filler bytes and has no terminator. For slot 2 it is eight
        // characters; a 4-byte buffer gets just "BKIC".
        std::copy_n(header.begin(), std::min<std::size_t>(header.size(), size), b.begin());
        return kOk;
    });
}

uint32_t SDGetHBAModel(uint32_t device, uint32_t* model) {
    return serve("SDGetHBAModel", device, 0, [&](const bksim::IscsiFunction& f) {
        *model = f.vpd.hba_model;
        return kOk;
    });
}

uint32_t SDGetVPDInfo(uint32_t device, ISCSI_VPD_INFO* record) {
    return serve("SDGetVPDInfo", device, 0, [&](const bksim::IscsiFunction& f) {
        const Bytes b = bytes_of(record, vpd::kSize);
        // The caller must put the signature in the first four bytes beforehand. That is why this
        // record isn't cleared like the other property records.
        if (get32(b, 0) != ISCSI_VPD_SIGNATURE) return kFailed;
        // These fields carry no terminator: a text may fill its whole width, and a shorter one is
        // padded with zeros.
        for (std::size_t i = 0; i < vpd::kFields.size(); ++i)
            put_text(b, vpd::kFields[i].first, vpd::kFields[i].second, f.vpd.fields[i], false);
        return kOk;
    });
}

uint32_t SDGetVPDInfoV2(uint32_t device, ISCSI_VPD_INFO_V2* list) {
    return serve("SDGetVPDInfoV2", device, 0, [&](const bksim::IscsiFunction& f) {
        const Bytes b = bytes_of(list, vpd::kListSize);
        std::fill(b.begin(), b.end(), 0);
        put32(b, 0, static_cast<std::uint32_t>(f.vpd.entries.size()));
        for (std::size_t i = 0; i < f.vpd.entries.size(); ++i) {
            // Entry 1 starts at 4 + 213 = 217, with its value at 221 and its description at 349.
            // The tag's four bytes include a terminator, which leaves three characters.
            const std::size_t at = vpd::kEntries + i * vpd::kEntrySize;
            put_text(b, at, 4, f.vpd.entries[i].tag);
            put_text(b, at + vpd::kValue, 128, f.vpd.entries[i].value);
            put_text(b, at + vpd::kDescription, 81, f.vpd.entries[i].description);
        }
        return kOk;
    });
}

uint32_t SDDiagPing(uint32_t device, const ISCSI_PING_REQUEST* request, uint32_t sourceAddress) {
    return serve("SDDiagPing", device, sourceAddress, [&](const bksim::IscsiFunction&) {
        const auto* r = reinterpret_cast<const std::uint8_t*>(request);
        // The family follows the 16 address bytes and uses the coding of parsed_address, 0 for
        // IPv4 and 1 for IPv6; other values fail below.
        const std::uint16_t family = get16({r, 26}, ping::kType);
        char text[INET6_ADDRSTRLEN] = {};
        if (family > 1 || ::inet_ntop(family == 0 ? AF_INET : AF_INET6, r + ping::kAddress, text, sizeof text) == nullptr)
            return kFailed;
        const auto answer = bksim::echo(text, 1);
        // Both a missing answer and one with a negative latency count as failure. The source
        // address is only journaled.
        return answer && answer->latency_ms >= 0 ? kOk : kFailed;
    });
}

uint32_t SDSetBeaconing(uint32_t device, uint32_t state) {
    return serve("SDSetBeaconing", device, state, [&](const bksim::IscsiFunction& f) {
        // The state is saved as given, without a range check, as four bytes under "beacon".
        std::array<std::uint8_t, 4> bytes{};
        put32(bytes, 0, state);
        bksim::iscsi_save(f.slot, "beacon", bytes);
        return kOk;
    });
}

uint32_t SDPerformLoopBackTest(uint32_t device, uint32_t mode) {
    // Modes 0 (internal) and 1 (external); a port without link fails the
    // external one.
    return serve("SDPerformLoopBackTest", device, mode, [&](const bksim::IscsiFunction& f) {
        // Mode 0 passes even without link; mode 2 and above fail whatever the link.
        if (mode > 1 || (mode == 1 && !f.link_up)) return kFailed;
        return kOk;
    });
}

uint32_t SDGetiDCBXData(uint32_t device, uint8_t* data, uint8_t* tlvs) {
    return serve("SDGetiDCBXData", device, 0, [&](const bksim::IscsiFunction& f) {
        // setting() returns exactly 112 bytes here, which the copies below rely on:
        // ISCSI_DCBX_DATA_SIZE must not exceed that.
        const std::vector<std::uint8_t> config = setting(f.slot, "dcbx", default_dcbx_config());
        std::copy_n(config.begin(), ISCSI_DCBX_DATA_SIZE, data);
        std::fill_n(tlvs, ISCSI_DCBX_TLV_SIZE, 0);
        // The block opens with a 16-bit length, 112, and the configuration follows at byte 2, so
        // ISCSI_DCBX_TLV_SIZE must be at least 114.
        put16({tlvs, ISCSI_DCBX_TLV_SIZE}, 0, static_cast<std::uint16_t>(kDcbxConfigSize));
        std::copy(config.begin(), config.end(), tlvs + 2);
        return kOk;
    });
}

uint32_t SDGetiDCBXConfig(uint32_t device, ISCSI_DCBX_CONFIG* config) {
    return serve("SDGetiDCBXConfig", device, 0, [&](const bksim::IscsiFunction& f) {
        const std::vector<std::uint8_t> saved = setting(f.slot, "dcbx", default_dcbx_config());
        // Copies the full 112 bytes, the same configuration SDGetiDCBXData reports, since both
        // read the "dcbx" key with the same default.
        std::copy(saved.begin(), saved.end(), config->Bytes);
        return kOk;
    });
}

uint32_t SDSetiDCBXConfig(uint32_t device, const ISCSI_DCBX_CONFIG* config) {
    return serve("SDSetiDCBXConfig", device, 0, [&](const bksim::IscsiFunction& f) {
        // Shares of 50 and 50 pass, 60 and 41 fail. The sum is taken in 64 bits because 0xFFFFFFFF
        // + 2 would wrap to 1 in 32 bits and slip under the limit.
        const std::span<const std::uint8_t> bytes(config->Bytes, kDcbxConfigSize);
        // The LAN and SAN bandwidth shares cannot exceed the link.
        if (std::uint64_t{get32(bytes, 16)} + get32(bytes, 20) > 100) return kFailed;
        // Saved under the key both DCBX getters read, and at the size they demand, so their next
        // call returns it.
        bksim::iscsi_save(f.slot, "dcbx", bytes);
        return kOk;
    });
}

uint32_t SDIGetMiniDumpConfig(uint32_t device, ISCSI_MINIDUMP_CONFIG* config) {
    return serve("SDIGetMiniDumpConfig", device, 0, [&](const bksim::IscsiFunction& f) {
        const std::vector<std::uint8_t> saved = setting(f.slot, "minidump", default_minidump());
        std::copy(saved.begin(), saved.end(), reinterpret_cast<std::uint8_t*>(config));
        return kOk;
    });
}

uint32_t SDISetMiniDumpConfig(uint32_t device, const ISCSI_MINIDUMP_CONFIG* config) {
    return serve("SDISetMiniDumpConfig", device, 0, [&](const bksim::IscsiFunction& f) {
        // Stored without checking its content. The size has to match default_minidump(), or
        // SDIGetMiniDumpConfig would return the default instead.
        bksim::iscsi_save(f.slot, "minidump", {reinterpret_cast<const std::uint8_t*>(config), kMiniDumpSize});
        return kOk;
    });
}

}  // extern "C"
