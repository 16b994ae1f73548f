// Buffer-to-buffer credit recovery of chip types 25 and 27: the enable bit
// and BB_SC_N of each port's link byte in the FC board configuration, the
// run-time state the driver adds for enabled ports, and the engine's
// display and configure commands over both. A BB_SC_N that does not fit the
// link byte's four bits is refused rather than cut, and the run-time state
// of an offline port (with the driver's reason) is kept, so that what is
// shown is what the adapter has.
#include "fcbrdcfg_internal.h"

#include "morix_boundary.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/fwprivstats.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "tablecommands.h"
#include "xml_writer.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace {

using morix::fcbrdcfg::kDisabledText;
using morix::fcbrdcfg::kRebootText;
using morix::fcbrdcfg::kRuleWidth;
using morix::fcbrdcfg::kUnsupportedFirmwareText;
using morix::fcbrdcfg::link_byte_of;
using morix::fcbrdcfg::port_text;
using morix::inventory::format_message;
using morix::tables::model_of;

constexpr std::uint32_t kNotSupported = MORIX_TOOL_PORT_NOT_SUPPORTED;
constexpr std::uint32_t kChipNotSupported = MORIX_TOOL_UNSUPPORTED;
constexpr std::uint8_t kOnline = 1;
constexpr std::uint8_t kEnabled = 1;
// A configuration read knows no run-time reason yet: "Unsupported Port Speed".
constexpr std::uint8_t kPresetOfflineReason = 1;
// BB_SC_N fills the upper four bits of a link byte, so 15 is the largest count that survives the
// shift into a byte. A count of 16 shifted left by four is 0x100 and would be stored as 0.
constexpr std::uint8_t kMaxBbScN = 15;
// Bits 0 to 2 of a link byte belong to other settings and survive a write. Everything above them
// is rebuilt from the enable flag and the count.
constexpr std::uint8_t kKeptLinkBits = 0x07;
constexpr int kBbScNShift = 4;
constexpr std::uint32_t kBoardConfigSignature25 = 0x27464243;
constexpr std::uint32_t kBoardConfigSignature27 = 0x28464243;
constexpr std::size_t kReasonTextSize = 64;
constexpr std::size_t kPortRuleWidth = 7;

// The index is the driver's offline reason code, so the order must not change. PrintBBCrData also
// indexes entries 1 to 4 directly.
constexpr std::array<const char*, 9> kOfflineReasons = {
    "Unknown",
    "Unsupported Port Speed",
    "Unsupported Peer Port",
    "Unsupported Switch Port",
    "Login Reject",
    "Link Down",
    "No Fabric",
    "Firmware not ready",
    "ID Not Found",
};
// Stands for any code past the end of the table, that is 9 and above.
constexpr const char* kOtherOfflineReason = "Error";

bool bbcr_chip(CoreYdqType chip) { return chip == 25 || chip == 27; }

// Chip type 27 offers the commands only when the chip revision word is set.
bool configurable(const SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    return chip == 25 || (chip == 27 && device.DeviceChipProperty.ChipType != 0);
}

// The seven-byte block of port n; any number outside 2-4 names port 1's.
// Addressed from the record's start: the block is five fields and spares.
constexpr std::size_t kBlockSize =
    offsetof(BBCreditInfo, BBCR_Port2_Enable) - offsetof(BBCreditInfo, BBCR_Port1_Enable);
std::uint8_t* block_of(BBCreditInfo& record, int port) {
    // Port 3 gives index 2, so its block starts 14 bytes after BBCR_Port1_Enable, while 0 or 5
    // gives index 0. The arithmetic needs the port blocks in BBCreditInfo to stay in port order
    // and equally spaced.
    const std::size_t index = port >= 2 && port <= 4 ? static_cast<std::size_t>(port - 1) : 0;
    return reinterpret_cast<std::uint8_t*>(&record) + offsetof(BBCreditInfo, BBCR_Port1_Enable) + kBlockSize * index;
}
const std::uint8_t* block_of(const BBCreditInfo& record, int port) {
    // The cast is there to share the address arithmetic. The other overload writes nothing, and
    // the result goes back as a pointer to const.
    return block_of(const_cast<BBCreditInfo&>(record), port);
}

// Offsets inside a port block, in the order of the run-time record's fields.
enum Field { kEnable = 0, kState = 1, kConfigured = 2, kNegotiated = 3, kOfflineReason = 4 };

// Since block_of quietly turns an out-of-range number into port 1, code that must not take port
// 1's data for another port's asks here first.
bool port_in_range(int port) { return port >= 1 && port <= 4; }

// The ports a write changes: for PortNumber 0 ports 1 and 2, and 3 and 4 on
// adapters with more than two ports; 1-4 that port alone; none above.
std::span<const int> written_ports(std::uint8_t portNumber, std::uint32_t adapterPorts) {
    // The returned span points into this array, so it has to be static. An ordinary local array
    // would be gone when the caller walks the span.
    static constexpr std::array<int, 4> kPorts = {1, 2, 3, 4};
    const std::span<const int> ports(kPorts);
    // An adapter reporting one or two ports yields ports 1 and 2, and one reporting three or four
    // yields all four. The read loop in AccessAdapterBBCRConfigData uses the same split, and the
    // two must stay in step.
    if (portNumber == 0) return ports.first(adapterPorts > 2 ? 4 : 2);
    // Port 3 becomes the one-element span starting at index 2. Zero has been dealt with above, so
    // the subtraction cannot wrap.
    if (port_in_range(portNumber)) return ports.subspan(portNumber - 1u, 1);
    return {};
}

const char* offline_reason(std::uint8_t code) {
    return code < kOfflineReasons.size() ? kOfflineReasons[code] : kOtherOfflineReason;
}

std::string rule(std::size_t width, char c) { return std::string(width, c); }

// The record of the display and configure commands.
BBCreditInfo record_for(const SDMDevice& device, std::uint8_t cmdType, bool allPorts) {
    // Starting from zeroes leaves each port block disabled with a count of 0 and state 0 until
    // something fills it. CmdType is stored after the identity is filled in, so the caller's value
    // is the one that stands.
    BBCreditInfo record{};
    morix::fcbrdcfg::fill_identity(record, device, allPorts);
    record.CmdType = cmdType;
    return record;
}

// The firmware and chip gate of the displays: 0, or 7 / 300 reported.
// `revision_word`: chip type 27 also needs its chip revision word.
std::uint32_t display_gate(const SDMDevice& device, bool revision_word, int withHeader, int withFooter) {
    const bool firmware = isFirmwareWithBBCRSupport(morix::fcbrdcfg::firmware_text(device).c_str()) != 0;
    const bool chip = revision_word ? configurable(device) : bbcr_chip(CoreGetYDQType(&device));
    if (firmware && chip) return 0;
    // Unsupported firmware takes precedence: if both tests fail, the firmware message and status
    // are given. The chip is named as the cause just when the firmware is good enough.
    if (firmware) {
        morix::tables::report_failure(port_text(kDisabledText, device), withHeader, withFooter);
        return kNotSupported;
    }
    morix::tables::report_failure(port_text(kUnsupportedFirmwareText, device), withHeader, withFooter);
    return MORIX_BBCR_FIRMWARE_UNSUPPORTED;
}

// Run-time data of one port into its block: the driver's record when the
// link is up; on an offline link its state and reason beside the
// configuration. 0, 248 or 247 (a failed read, or a port number outside
// 1-4 whose block is port 1's).
std::uint32_t add_runtime(SDMDevice& port, BBCreditInfo& record) {
    const int number = GetPortIndex(&port);
    std::uint8_t* block = block_of(record, number);
    // The enable flag must already hold the value from the flash configuration, because it decides
    // whether the driver is asked. A port that is disabled there keeps its configured values and
    // counts as success.
    if (block[kEnable] != kEnabled) return 0;
    BBCRDATA data{};
    std::uint32_t status = GetAdapterBBCreditInfo(&port, &data);
    if (status == 0) {
        // With the link up, the driver's record replaces all five fields of the block, including
        // the enable flag and configured count that came from flash.
        status = CopyBBCreditData(&port, &data, &record);
    } else if (status == MORIX_BBCR_LINK_OFFLINE) {
        // The offline status is returned after a successful driver call, so the state and reason
        // in data are real. Enable and configured count are left alone and still show the flash
        // configuration, and the negotiated count is not touched.
        block[kState] = data.State;
        block[kOfflineReason] = data.OfflineReasonCode;
    }
    // Other failures, such as a missing adapter, are folded into the one read-failed status so
    // that callers have just three outcomes to tell apart.
    if (status != 0 && status != MORIX_BBCR_LINK_OFFLINE) return MORIX_BBCR_READ_FAILED;
    if (status != 0 && !port_in_range(number)) return MORIX_BBCR_READ_FAILED;
    return status;
}

void show_status_lines(const BBCreditInfo& record, int port, bool runtime) {
    const std::uint8_t* block = block_of(record, port);
    if (block[kEnable] != kEnabled) {
        zefxPrint("BBCR Recovery Status        : Disabled\n");
        return;
    }
    zefxPrint("BBCR Recovery Status        : Enabled\n");
    zefxPrint("BBCR Recovery Configured    : %d\n", block[kConfigured]);
    // Without the run-time option the output ends with the configured count. State, negotiated
    // count and reason describe the running link, not the stored settings.
    if (!runtime) return;
    // The negotiated count is printed for state 1 alone. On an offline link add_runtime stores no
    // negotiated count, so the reason is printed in its place.
    if (block[kState] == kOnline) {
        zefxPrint("BBCR Recovery State         : Online\n");
        zefxPrint("BBCR Recovery Negotiated    : %d\n", block[kNegotiated]);
        return;
    }
    char reason[kReasonTextSize] = {};
    GetBBCreditOfflineReasonCodeString(block[kOfflineReason], reason, sizeof reason);
    zefxPrint("BBCR Recovery State         : Offline\n");
    zefxPrint("BBCR Recovery Offline Reason: %s\n", reason);
}

void show_port_heading(const std::string& model, const char* serial, const char* speed, const std::string* second) {
    const std::string dashes = rule(kRuleWidth, '-');
    zefxPrint("%s\n%s (SN %s) \n", dashes.c_str(), model.c_str(), serial);
    // The single-port displays pass a port and instance line here. The all-ports display passes
    // null and prints its own port line below the heading.
    if (second != nullptr) zefxPrint("%s\n", second->c_str());
    zefxPrint("Link Speed: %s\n%s\n", speed, dashes.c_str());
}

void xml_port_elements(const BBCreditInfo& record, const SDMDevice& port, const std::string& model, bool runtime) {
    const int number = GetPortIndex(&port);
    // The block is picked by the port's own index, whereas the serial number comes from the shared
    // record. One record can therefore serve each port of the adapter in turn.
    const std::uint8_t* block = block_of(record, number);
    morix::xml::write_line("<Port>");
    morix::xml::line("<PortNumber>%d</PortNumber>", number);
    morix::xml::line("<Model>%s</Model>", model.c_str());
    morix::xml::line("<SerialNumber>%s</SerialNumber>",
                     std::string(morix::xml::field_text(record.SerialNumber)).c_str());
    morix::xml::line("<BBCredits>%s</BBCredits>", block[kEnable] == kEnabled ? "Enabled" : "Disabled");
    morix::xml::line("<ConfiguredCount>%d</ConfiguredCount>", block[kConfigured]);
    if (runtime) {
        if (block[kState] == kOnline) {
            morix::xml::line("<BBCRState>%s</BBCRState>", "Online");
            morix::xml::line("<NegotiatedCount>%d</NegotiatedCount>", block[kNegotiated]);
        } else {
            char reason[kReasonTextSize] = {};
            GetBBCreditOfflineReasonCodeString(block[kOfflineReason], reason, sizeof reason);
            morix::xml::line("<BBCRState>%s</BBCRState>", "Offline");
            morix::xml::line("<OfflineReasion>%s</OfflineReasion>", reason);
        }
    }
    morix::xml::write_line("</Port>");
}

}  // namespace

extern "C" {

// Works in both directions on an image of the region in memory: CmdType 1 edits the link bytes
// from the record, and any other value fills the record from them. It does no flash access itself.
// GetAdapterBBCRInfo and ConfigureAdapterBBCR pass it as the callback of their region read and
// region change.
uint32_t AccessAdapterBBCRConfigData(SDMDevice* device, BBCreditInfo* record, uint8_t* buffer, uint32_t size,
                                     uint32_t /*region*/) {
    if (device == nullptr || record == nullptr || buffer == nullptr) return MORIX_BBCR_UPDATE_FAILED;
    const CoreYdqType chip = CoreGetYDQType(device);
    if (!bbcr_chip(chip)) return kNotSupported;
    // Every offset the edit and the checksum touch lies below the serdes end.
    if (size < FCBRDCFG_SERDES_END) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AccessAdapterBBCRConfigData: region of %u bytes is too short", size);
        return MORIX_BBCR_UPDATE_FAILED;
    }
    const std::uint32_t ports = GetNumberOfPortsOnThisHBA(device);
    const std::uint32_t signature = brenik::le::load32(buffer);
    // Each chip type has its own signature, so an image laid out for chip type 25 is refused on 27
    // and the reverse. The test comes before any link byte is read or changed.
    if (signature != (chip == 25 ? kBoardConfigSignature25 : kBoardConfigSignature27)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AccessAdapterBBCRConfigData: Invalid signature 0x%x", signature);
        return MORIX_BBCR_UPDATE_FAILED;
    }
    if (record->CmdType != 1) {
        // A link byte whose upper half is 5 gives a configured count of 5, and its enable bit
        // becomes 0 or 1. The state and negotiated count are not set here, so they keep what the
        // caller's record held.
        for (int port = 1; port <= (ports > 2 ? 4 : 2); ++port) {
            std::uint8_t* block = block_of(*record, port);
            const std::uint8_t link = buffer[link_byte_of(port)];
            block[kEnable] = (link & morix::fcbrdcfg::kBbcrEnableBit) != 0 ? 1 : 0;
            block[kConfigured] = static_cast<std::uint8_t>(link >> kBbScNShift);
            // The preset stays in the block unless add_runtime later gets a reason from the
            // driver, which it asks for on enabled ports.
            block[kOfflineReason] = kPresetOfflineReason;
        }
        return 0;
    }
    const std::span<const int> written = written_ports(record->PortNumber, ports);
    // Every count is checked before the first link byte is changed. If port 2's count is too
    // large, port 1's byte has not been altered either and the image is still as it was read.
    for (const int port : written) {
        if (block_of(*record, port)[kConfigured] > kMaxBbScN) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AccessAdapterBBCRConfigData: BB_SC_N %u of port %d above %u",
                           unsigned{block_of(*record, port)[kConfigured]}, port, unsigned{kMaxBbScN});
            return MORIX_BBCR_UPDATE_FAILED;
        }
    }
    for (const int port : written) {
        const std::uint8_t* block = block_of(*record, port);
        std::uint8_t& link = buffer[link_byte_of(port)];
        // The enable bit and count are replaced together, so the record must hold both for each
        // written port. For example, link byte 0x35 with recovery disabled and a count of 10
        // becomes 0x05 | 0xA0 = 0xA5.
        link = static_cast<std::uint8_t>((link & kKeptLinkBits) |
                                         (block[kEnable] != 0 ? morix::fcbrdcfg::kBbcrEnableBit : 0) |
                                         (block[kConfigured] << kBbScNShift));
    }
    // Has to follow the last link byte change. A checksum computed earlier would describe the old
    // bytes and not match the image that is written.
    ComputeFCBoardConfigAreaChecksum(buffer, size, FCBRDCFG_CHECKSUM_AT, FCBRDCFG_SERDES_START,
                                     FCBRDCFG_SERDES_CHECKSUM_AT, FCBRDCFG_SERDES_END);
    return 0;
}

uint32_t GetAdapterBBCRInfo(SDMDevice* device, BBCreditInfo* record, uint32_t allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Sorts out the older chip types before any flash access. Types such as 24 and 26 pass
        // this test and are left to the region read and to the chip check in
        // AccessAdapterBBCRConfigData.
        if (CoreGetYDQType(device) <= 23) return kChipNotSupported;
        const std::uint32_t read = morix::fcbrdcfg::read_region(
            *device, morix::fcbrdcfg::Operation::bbcr_read, [&](std::span<std::uint8_t> image) {
                // The record's CmdType must not be 1 on this path, or the callback would edit the
                // image instead of filling the record. The display command passes 0.
                return AccessAdapterBBCRConfigData(device, record, image.data(),
                                                   static_cast<std::uint32_t>(image.size()), 0);
            });
        if (read != 0) return read;
        // The flash configuration has to be in the record first, because add_runtime looks at each
        // block's enable flag to decide whether to ask the driver.
        const std::uint32_t status = GetAdapterBBCreditData(device, record, allPorts);
        if (status == MORIX_BBCR_LINK_OFFLINE)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterBBCRInfo:\tLink down, use config data");
        // An offline link comes back as a non-zero status although the record is filled and
        // usable. Callers have to treat that status apart from real failures, as
        // DisplayAdapterBBCreditsInfo does.
        return status;
    });
}

uint32_t ConfigureAdapterBBCR(SDMDevice* device, BBCreditInfo* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (!bbcr_chip(CoreGetYDQType(device))) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ConfigureAdapterBBCR: Unsupported adapter.");
            return kChipNotSupported;
        }
        // The record must carry CmdType 1. With any other value the callback would overwrite the
        // record from the image and leave the link bytes unchanged. PortNumber selects which ports
        // are changed, with 0 meaning the whole adapter.
        return morix::fcbrdcfg::change_region(*device, morix::fcbrdcfg::Operation::bbcr_change,
                                              [&](std::span<std::uint8_t> image) {
                                                  return AccessAdapterBBCRConfigData(
                                                      device, record, image.data(),
                                                      static_cast<std::uint32_t>(image.size()), 0);
                                              },
                                              {"ConfigureAdapterBBCR", MORIX_BBCR_UPDATE_FAILED});
    });
}

uint32_t ConfigureAdapterBBCRSCN(SDMDevice* device, int32_t enable, uint8_t bbscn, uint32_t allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_BBCR_UPDATE_FAILED;
        if (!configurable(*device)) {
            morix::tables::report_failure(port_text(kDisabledText, *device));
            return kNotSupported;
        }
        const std::string failed =
            format_message("Unable to update settings of HBA %u %s", device->DeviceNumber, model_of(*device).c_str());
        // AccessAdapterBBCRConfigData would refuse the count as well, but stopping here avoids
        // reading the region for a request that cannot succeed.
        if (bbscn > kMaxBbScN) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ConfigureAdapterBBCRSCN: BB_SC_N %u above %u refused", unsigned{bbscn},
                           unsigned{kMaxBbScN});
            zefxPrint("%s\n", failed.c_str());
            return MORIX_BBCR_UPDATE_FAILED;
        }
        BBCreditInfo record = record_for(*device, 1, allPorts != 0);
        const auto set = [&](int port) {
            std::uint8_t* block = block_of(record, port);
            // Any non-zero enable request is stored as 1, because the displays compare the flag
            // with exactly 1. The count is written along with the flag even when recovery is being
            // disabled.
            block[kEnable] = enable != 0 ? 1 : 0;
            block[kConfigured] = bbscn;
        };
        if (record.PortNumber == 0) {
            // All four blocks are filled whatever the adapter's port count. On a two-port adapter
            // written_ports limits the change to ports 1 and 2, so the other two blocks have no
            // effect.
            for (int port = 1; port <= 4; ++port) set(port);
        } else {
            set(record.PortNumber);
        }
        const std::uint32_t status = ConfigureAdapterBBCR(device, &record);
        // The reboot-required status means the change was written, so it gets the same message as
        // 0. The status itself still goes back to the caller.
        if (status != 0 && status != MORIX_TOOL_REBOOT_REQUIRED)
            zefxPrint("%s\n", failed.c_str());
        else
            zefxPrint("%s\n", kRebootText);
        return status;
    });
}

uint32_t ConfigureAllAdaptersBBCRSCN(int32_t enable, uint8_t bbscn, uint32_t allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        morix::fcbrdcfg::LoopResult result(MORIX_BBCR_UPDATE_FAILED);
        // The filter looks at the chip type alone. A chip type 27 port without its revision word
        // is therefore visited too, refused by ConfigureAdapterBBCRSCN with its own message, and
        // its status counts in the result.
        morix::fcbrdcfg::for_each_adapter(
            allPorts != 0, [](const SDMDevice& port) { return bbcr_chip(CoreGetYDQType(&port)); },
            [&](SDMDevice& port) { result.add(ConfigureAdapterBBCRSCN(&port, enable, bbscn, allPorts)); });
        return result.status();
    });
}

uint32_t GetAdapterBBCreditInfo(SDMDevice* device, BBCRDATA* data) {
    // An unsupported chip type gives the same status as a missing device, so callers that need to
    // tell them apart must check the chip first.
    if (device == nullptr || data == nullptr || !bbcr_chip(CoreGetYDQType(device))) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const SDStatusCode status = SDGetBBCRData(device->DeviceHandle, 0, data);
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterBBCreditInfo: SDGetBBCRData failed 0x%x (%s)",
                       static_cast<unsigned>(status), SDGetErrorString(status));
        return MORIX_BBCR_READ_FAILED;
    }
    // On an offline link data has been filled by the driver, and its reason code can be read
    // despite the non-zero status. After a failed driver call it should not be relied on.
    return data->State != 0 ? 0 : MORIX_BBCR_LINK_OFFLINE;
}

uint32_t CopyBBCreditData(SDMDevice* device, const BBCRDATA* data, BBCreditInfo* record) {
    if (device == nullptr || data == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    std::uint8_t* block = block_of(*record, GetPortIndex(device));
    // The driver's view overrides the flash here. If Status is anything but 1, the displays show
    // the port as disabled even when its link byte has the enable bit set.
    block[kEnable] = data->Status;
    block[kState] = data->State;
    block[kConfigured] = data->ConfiguredBBSCN;
    block[kNegotiated] = data->NegotiatedBBSCN;
    block[kOfflineReason] = data->OfflineReasonCode;
    return 0;
}

uint32_t GetAdapterBBCreditData(SDMDevice* device, BBCreditInfo* record, uint32_t allPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (!bbcr_chip(CoreGetYDQType(device))) return kChipNotSupported;
        // Expects a record already filled from the board configuration. A zeroed record has every
        // port disabled, so the driver would not be asked and the result would be 0.
        std::uint32_t status = add_runtime(*device, *record);
        if (allPorts == 0) return status;
        // Every port of the adapter, the own one again: a failed read
        // anywhere decides, else an offline port, else all are online.
        bool failed = status == MORIX_BBCR_READ_FAILED;
        bool offline = status == MORIX_BBCR_LINK_OFFLINE;
        for (SDMDevice* port : morix::fcbrdcfg::adapter_ports(*device)) {
            // Virtual ports and ports of other chip types are passed over before add_runtime, so
            // they can neither change a block nor affect the status.
            if (isVirtualPortHBA(port) != 0 || !bbcr_chip(CoreGetYDQType(port))) continue;
            status = add_runtime(*port, *record);
            failed = failed || status == MORIX_BBCR_READ_FAILED;
            offline = offline || status == MORIX_BBCR_LINK_OFFLINE;
        }
        // With port 1 online, port 2 offline and port 3 unreadable, the answer is the read
        // failure. Without port 3 it would be the offline status. The blocks of the ports that
        // were read stay filled in either case.
        return failed ? MORIX_BBCR_READ_FAILED : offline ? MORIX_BBCR_LINK_OFFLINE : 0;
    });
}

char* GetBBCreditOfflineReasonCodeString(uint8_t code, char* text, uint32_t size) {
    if (text == nullptr || size == 0) return nullptr;
    // Code 5 gives "Link Down" and code 9 gives "Error". The callers in this code pass a 64-byte
    // buffer, which is longer than any of the texts.
    morix::inventory::copy_terminated(offline_reason(code), text, size);
    return text;
}

uint32_t DisplayAdapterBBCreditsInfo(SDMDevice* device, uint32_t allPorts, uint32_t runtime, uint32_t mainHeader,
                                     uint32_t adapterHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // No device counts as nothing to show, not as an error, so nothing is printed. The XML
        // emitter below answers the same case with a message and a not-found status.
        if (device == nullptr) return 0;
        const int framed = mainHeader != 0 ? 1 : 0;
        if (const std::uint32_t refused = display_gate(*device, true, framed, framed); refused != 0) return refused;
        BBCreditInfo record = record_for(*device, 0, allPorts != 0);
        const std::uint32_t status = GetAdapterBBCRInfo(device, &record, allPorts);
        const std::string model = model_of(*device);
        // An offline link is not a failure for the display: the record still has the configuration
        // and the driver's reason, so the output goes on and the offline status is returned at the
        // end.
        if (status != 0 && status != MORIX_BBCR_LINK_OFFLINE) {
            morix::tables::report_failure(
                format_message("Unable to read current BB CR of HBA %u %s", device->DeviceNumber, model.c_str()),
                framed, framed);
            return status;
        }
        if (bXmlOutPut != 0) {
            XML_EmitDisplayAdapterBBCreditsInfo(device, &record, runtime, mainHeader, adapterHeader);
            return status;
        }
        const std::string serial(morix::inventory::field_text(record.SerialNumber));
        // Port number 0 marks an all-ports record. Each port then gets its own heading and the
        // block matching its index, while the model and serial number are those of the adapter.
        if (record.PortNumber == 0) {
            const std::string ports = rule(kPortRuleWidth, '=');
            for (const SDMDevice* port : morix::fcbrdcfg::adapter_ports(*device)) {
                show_port_heading(model, serial.c_str(),
                                  morix::fcbrdcfg::port_speed_text(port->DevicePortProperty.PortSpeed), nullptr);
                zefxPrint("%s\nPort %d: \n%s\n", ports.c_str(), GetPortIndex(port), ports.c_str());
                show_status_lines(record, GetPortIndex(port), runtime != 0);
            }
        } else if (port_in_range(record.PortNumber)) {
            const std::string port_line =
                format_message("Port %u Instance %u", unsigned{record.PortNumber}, device->DeviceNumber);
            show_port_heading(model, serial.c_str(),
                              morix::fcbrdcfg::port_speed_text(device->DevicePortProperty.PortSpeed), &port_line);
            // The heading is printed in any case. The status lines need the device to be the port
            // that the record names, because the speed and instance above them are the device's.
            if (GetPortIndex(device) == record.PortNumber) show_status_lines(record, record.PortNumber, runtime != 0);
        }
        return status;
    });
}

uint32_t XML_EmitDisplayAdapterBBCreditsInfo(SDMDevice* device, BBCreditInfo* record, uint32_t runtime,
                                             uint32_t mainHeader, uint32_t adapterHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const int framed = mainHeader != 0 ? 1 : 0;
        if (device == nullptr) {
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, framed, framed);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (record == nullptr) {
            XML_EmitStatusMessage(1, "Unable to query adapter bb credit info!", 0, framed, framed);
            return MORIX_BBCR_READ_FAILED;
        }
        // The two header flags each control an opening and a closing part.
        // DisplayAllAdaptersBBCreditsInfo passes 0 for the main one and writes the outer frame
        // itself, so its walk yields a single document.
        if (mainHeader != 0) XML_EmitMainHeader();
        if (adapterHeader != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        const std::string model = model_of(*device);
        if (record->PortNumber == 0) {
            morix::xml::write_line("<BBCRInfo>");
            for (const SDMDevice* port : morix::fcbrdcfg::adapter_ports(*device))
                xml_port_elements(*record, *port, model, runtime != 0);
            morix::xml::write_line("</BBCRInfo>");
        } else if (port_in_range(record->PortNumber)) {
            morix::xml::write_line("<BBCRInfo>");
            morix::xml::write_line("<Port>");
            morix::xml::line("<PortNumber>%d</PortNumber>", record->PortNumber);
            morix::xml::line("<Model>%s</Model>", model.c_str());
            morix::xml::line("<SerialNumber>%s</SerialNumber>",
                             std::string(morix::xml::field_text(record->SerialNumber)).c_str());
            // The single-port form names the count element Count, where the all-ports form uses
            // ConfiguredCount. It carries no state, negotiated count or reason, so the runtime
            // argument makes no difference here.
            if (GetPortIndex(device) == record->PortNumber) {
                const std::uint8_t* block = block_of(*record, record->PortNumber);
                morix::xml::line("<BBCredits>%s</BBCredits>", block[kEnable] == kEnabled ? "Enabled" : "Disabled");
                morix::xml::line("<Count>%d</Count>", block[kConfigured]);
            }
            morix::xml::write_line("</Port>");
            morix::xml::write_line("</BBCRInfo>");
        }
        if (adapterHeader != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (mainHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

uint32_t DisplayAllAdaptersBBCreditsInfo(uint32_t allPorts, uint32_t runtime) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const bool xml = bXmlOutPut != 0;
        // The main header is written once, before the walk, and its closing part comes with the
        // status message after it. A return between the two would leave the XML unfinished.
        if (xml) XML_EmitMainHeader();
        morix::fcbrdcfg::LoopResult result(kNotSupported);
        bool supporting = false;
        morix::fcbrdcfg::for_each_adapter(
            allPorts != 0, [](const SDMDevice& port) { return bbcr_chip(CoreGetYDQType(&port)); },
            [&](SDMDevice& port) {
                // Remembers whether at least one visited port offers the feature, which later
                // decides between the general message and none. A port whose display fails still
                // counts as supporting.
                supporting = supporting || configurable(port);
                result.add(DisplayAdapterBBCreditsInfo(&port, allPorts, runtime, 0, 1));
            });
        const std::uint32_t status = result.status();
        // When a supporting port was found, its own display has already reported what went wrong,
        // so the text is left empty here and the console adds nothing.
        const char* message = supporting ? "" : "Unable to find HBA that supports this feature.";
        if (xml)
            XML_EmitStatusMessage(status == 0 ? 0 : 1, status == 0 ? nullptr : message, 0, 0, 1);
        else if (status != 0 && !supporting)
            zefxPrint("%s\n", message);
        return status;
    });
}

uint32_t DisplayAdapterBBCreditsStats(SDMDevice* device, uint32_t /*unused*/, uint32_t mainHeader,
                                      uint32_t adapterHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return 0;
        const int framed = mainHeader != 0 ? 1 : 0;
        // Passing false drops the revision word condition, so a chip type 27 port without it can
        // show its statistics although the configuration display refuses it.
        if (const std::uint32_t refused = display_gate(*device, false, framed, framed); refused != 0) return refused;
        BBCRDATA data{};
        // An offline link ends here as well as a failed read, so the loss counters are fetched
        // just for a port whose link is up.
        if (const std::uint32_t status = GetAdapterBBCreditInfo(device, &data); status != 0) {
            zefxPrint("Transmitted Credits Loss: Disabled\nReceived Credits Loss   : Disabled\n");
            return status;
        }
        std::array<std::uint8_t, FW_PRIV_STATS_SIZE> stats{};
        std::uint32_t transmitted = 0;
        std::uint32_t received = 0;
        const std::uint32_t status = GetAdapterFwPrivateStatsData(device, stats.data(), FW_PRIV_STATS_SIZE);
        // Both counts start at 0 and keep that value if the private statistics cannot be read. The
        // output is still produced, and the returned status tells the caller that the zeroes were
        // not measured.
        if (status == 0) {
            transmitted = FwPrivStatsWord(stats.data(), FW_PRIV_STATS_XMIT_CREDIT_LOST);
            received = FwPrivStatsWord(stats.data(), FW_PRIV_STATS_RCVD_CREDIT_LOST);
        }
        if (bXmlOutPut != 0) {
            // The received count goes before the transmitted one in this call. Both are plain
            // 32-bit values, so the compiler would not notice a swap.
            XML_EmitDisplayAdapterBBCreditsStats(device, data.State, received, transmitted, mainHeader, adapterHeader);
            return status;
        }
        const std::string port_line =
            format_message("Port %u Instance %u", unsigned(GetPortIndex(device)), device->DeviceNumber);
        show_port_heading(model_of(*device), morix::fcbrdcfg::adapter_serial(*device).c_str(),
                          morix::fcbrdcfg::port_speed_text(device->DevicePortProperty.PortSpeed), &port_line);
        // Status, not the link state, decides between the counters and the disabled text, because
        // the link can be up on a port where recovery is off.
        if (data.Status != kEnabled) {
            zefxPrint("Transmitted Credits Loss: Disabled\nReceived Credits Loss   : Disabled\n");
        } else {
            zefxPrint("Transmitted Credits Loss: %u\n", transmitted);
            zefxPrint("Received Credits Loss   : %u\n", received);
        }
        return status;
    });
}

uint32_t XML_EmitDisplayAdapterBBCreditsStats(SDMDevice* device, uint8_t state, uint32_t received, uint32_t transmitted,
                                              uint32_t mainHeader, uint32_t adapterHeader) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            const int framed = mainHeader != 0 ? 1 : 0;
            XML_EmitStatusMessage(1, morix::kNoAdaptersText, 0, framed, framed);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (mainHeader != 0) XML_EmitMainHeader();
        if (adapterHeader != 0) XML_EmitHBAHeaderFooter(device, 1, 0);
        morix::xml::write_line("<BBCRStats>");
        morix::xml::write_line("<Port>");
        morix::xml::line("<PortNumber>%d</PortNumber>", GetPortIndex(device));
        morix::xml::line("<Model>%s</Model>", model_of(*device).c_str());
        morix::xml::line("<BBCrState>%s</BBCrState>", state == kEnabled ? "Enabled" : "Disabled");
        morix::xml::line("<TransmittedCreditsLoss>%u</TransmittedCreditsLoss>", transmitted);
        morix::xml::line("<ReceivedCreditsLoss>%u</ReceivedCreditsLoss>", received);
        morix::xml::write_line("</Port>");
        morix::xml::write_line("</BBCRStats>");
        // The footer needs no device, so null is passed. The adapter part has to be closed before
        // the main frame to keep the elements nested.
        if (adapterHeader != 0) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        if (mainHeader != 0) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

void PrintBBCrData(const BBCRDATA* data) {
    if (data == nullptr) return;
    if (data->Status != kEnabled) {
        zefxPrint(" Status: Disabled\n");
        return;
    }
    zefxPrint("Status: Enabled\n");
    if (data->State == kOnline) {
        // Counts are printed in hexadecimal here, unlike in the display commands: a configured
        // count of 10 appears as 0xA.
        zefxPrint("State: Online\nConfigured BBSCN: 0x%X\nNegotiated BBSCN: 0x%X\n", data->ConfiguredBBSCN,
                  data->NegotiatedBBSCN);
        return;
    }
    // The negotiated count is left out for an offline link. Code 5 prints as "Unknown (0x5)" here,
    // although GetBBCreditOfflineReasonCodeString has a text for it.
    zefxPrint("State: Offline\nConfigured BBSCN: 0x%X\nOffline Reason:\n", data->ConfiguredBBSCN);
    // Only the reasons a driver gave when these lines were made are named.
    if (data->OfflineReasonCode >= 1 && data->OfflineReasonCode <= 4)
        zefxPrint("%s\n", kOfflineReasons[data->OfflineReasonCode]);
    else
        zefxPrint("Unknown (0x%x)\n", data->OfflineReasonCode);
}

}  // extern "C"
