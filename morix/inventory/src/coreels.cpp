// Small per-port services: the RDP and LCB requests to the fabric port the
// port is attached to, the firmware's private statistics, the port's PCI
// place and the target beacon the refresh loops drive.
#include "morix/coreels.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_ct.h"
#include "bksdm/sd_stats.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "target_commands.h"
#include "morix_boundary.h"

namespace {

using morix::CoreBlock;

constexpr std::uint8_t kRdpOpcode = 0x18;
constexpr std::uint8_t kLcbOpcode = 0x81;
constexpr std::size_t kRdpRequestSize = 16;
constexpr std::size_t kLcbRequestSize = 8;
// The well-known address of the fabric's F_Port.
constexpr std::array<std::uint8_t, 3> kFabricPortId = {0xFF, 0xFF, 0xFE};
// The chip types whose firmware keeps private statistics.
constexpr CoreYdqType kFirstPrivateStatsChipType = 25;
constexpr int kBeaconInquiries = 3;

DESTINATIONADDRESS fabric_port_address() {
    DESTINATIONADDRESS address{};
    address.AddressType = SD_ADDRESS_TYPE_PORT_ID;
    std::ranges::copy(kFabricPortId, address.AddressUsing.PortID);
    return address;
}

// Eight bytes a line, each line led by its offset; a short last line shows
// zeros in the places past the end.
void log_hex(const char* caller, std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        std::array<std::uint8_t, 8> row{};
        const std::size_t n = std::min<std::size_t>(8, bytes.size() - at);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, row.begin());
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: %04x: %02x %02x %02x %02x - %02x %02x %02x %02x", caller,
                       static_cast<unsigned>(at), row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]);
    }
}

// Where the reply goes: the caller's buffer, or one made for the caller
// before anything is sent (so a shortage sends nothing).
struct ReplyTarget {
    std::uint8_t* buffer = nullptr;
    CoreBlock<std::uint8_t> made;
};

// Checks the caller's out-parameters against a reply of `length` bytes and
// makes the reply buffer when the caller has none. 0 when the request may
// be sent.
SDStatusCode prepare_reply(std::uint8_t** response, std::uint32_t* responseSize, std::uint32_t length,
                           ReplyTarget& target) {
    if (response == nullptr || responseSize == nullptr) return SD_ERR_INVALID_PARAMETER;
    if (*response != nullptr) {
        // A buffer of the caller's is as large as it says, and must hold
        // the whole reply.
        if (*responseSize < length) {
            *responseSize = length;
            return SD_ERR_BUFFER_TOO_SMALL;
        }
        target.buffer = *response;
        return SD_ERR_NONE;
    }
    target.made.reset(static_cast<std::uint8_t*>(CoreZMalloc(length)));
    if (!target.made) return SD_ERR_OUT_OF_MEMORY;
    target.buffer = target.made.get();
    return SD_ERR_NONE;
}

// Sends the request to the fabric port with a reply of `length` bytes and,
// on success, hands the reply and its length to the caller.
template <std::size_t Length>
SDStatusCode send_to_fabric_port(const char* caller, const SDMDevice& device, std::span<std::uint8_t> request,
                                 std::uint8_t opcode, ReplyTarget& target, std::uint8_t** response,
                                 std::uint32_t* responseSize) {
    DESTINATIONADDRESS address = fabric_port_address();
    std::array<std::uint8_t, Length> reply{};
    std::uint32_t reply_size = Length;
    const SDStatusCode status =
        SDSendElsPassThru(device.DeviceHandle, 0, &address, request.data(), static_cast<SD_UINT32>(request.size()),
                          reply.data(), &reply_size, opcode);
    if (status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: SDSendElsPassThru failed (0x%x) (%s)", caller, status,
                       SDGetErrorString(status));
        return status;
    }
    // A length the library reports beyond the reply buffer is cut to it.
    const std::uint32_t got = std::min(reply_size, static_cast<std::uint32_t>(Length));
    std::copy_n(reply.begin(), got, target.buffer);
    *responseSize = got;
    if (target.made) *response = target.made.release();
    log_hex(caller, std::span(reply).first(got));
    return SD_ERR_NONE;
}

}  // namespace

extern "C" {

uint32_t CoreELSendRDP(SDMDevice* device, uint8_t** response, uint32_t* responseSize) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        constexpr const char* kCaller = "CoreELSendRDP";
        if (device == nullptr) return SD_ERR_UNKNOWN;
        ReplyTarget target;
        if (const SDStatusCode st = prepare_reply(response, responseSize, CORE_RDP_RESPONSE_SIZE, target); st != 0)
            return st;
        DEVICEPORTPROPERTY property{};
        if (const SDStatusCode st = SDGetHbaDevicePortProperty(device->DeviceHandle, 0, &property); st != SD_ERR_NONE) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: SDGetHbaDevicePortProperty failed (0x%x) (%s)", kCaller, st,
                           SDGetErrorString(st));
            return st;
        }
        // Descriptor list length, the port-identifier descriptor's tag and
        // length, then the port's own id.
        std::array<std::uint8_t, kRdpRequestSize> request{};
        brenik::be::store32(request.data(), 0x0000000C);
        brenik::be::store32(request.data() + 4, 0x00000003);
        brenik::be::store32(request.data() + 8, 0x00000004);
        std::ranges::copy(property.PortID, request.begin() + 13);
        return send_to_fabric_port<CORE_RDP_RESPONSE_SIZE>(kCaller, *device, request, kRdpOpcode, target, response,
                                                           responseSize);
    });
}

uint32_t CoreELSendLCB(SDMDevice* device, const LcbRequestParams* params, uint8_t** response, uint32_t* responseSize) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        constexpr const char* kCaller = "CoreELSendLCB";
        if (device == nullptr) return SD_ERR_UNKNOWN;
        if (params == nullptr) return SD_ERR_INVALID_PARAMETER;
        ReplyTarget target;
        if (const SDStatusCode st = prepare_reply(response, responseSize, CORE_LCB_RESPONSE_SIZE, target); st != 0)
            return st;
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "%s: sub command 0x%02x capability 0x%02x status 0x%02x frequency 0x%02x duration 0x%04x",
                       kCaller, params->SubCommand, params->Capability, params->Status, params->Frequency,
                       params->Duration);
        // The duration goes big-endian; the two unused bytes of the parameters
        // are sent as zeros.
        std::array<std::uint8_t, kLcbRequestSize> request = {params->SubCommand,
                                                             0,
                                                             0,
                                                             params->Capability,
                                                             params->Status,
                                                             params->Frequency,
                                                             static_cast<std::uint8_t>(params->Duration >> 8),
                                                             static_cast<std::uint8_t>(params->Duration)};
        log_hex(kCaller, request);
        return send_to_fabric_port<CORE_LCB_RESPONSE_SIZE>(kCaller, *device, request, kLcbOpcode, target, response,
                                                           responseSize);
    });
}

int CoreGetAdapterFwPrivateStatsData(SDMDevice* device, uint8_t* buffer, uint32_t size) {
    if (device == nullptr || CoreGetYDQType(device) < kFirstPrivateStatsChipType) return -1;
    if (buffer == nullptr || size < CORE_PRIV_STATS_COPIED) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreGetAdapterFwPrivateStatsData: Invalid parameter");
        return -1;
    }
    CoreBlock<std::uint8_t> block(static_cast<std::uint8_t*>(CoreZMalloc(CORE_PRIV_STATS_SIZE)));
    if (!block) return CORE_NO_MEMORY;
    if (const SDStatusCode st = SDGetPrivStats(device->DeviceHandle, 0, block.get(), CORE_PRIV_STATS_SIZE);
        st != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreGetAdapterFwPrivateStatsData: SDGetPrivStats failed (0x%x) (%s)", st,
                       SDGetErrorString(st));
        return -1;
    }
    CoreHexDump(block.get(), CORE_PRIV_STATS_SIZE);
    // Word for word: the caller's buffer need not be aligned.
    std::memcpy(buffer, block.get(), CORE_PRIV_STATS_COPIED);
    return 0;
}

int CoreGetAdapterPCIProperty(SDMDevice* device, AdapterPCIProperty* pciProperty) {
    if (device == nullptr) return -1;
    // The answer is only checked; the values are the record's.
    CHIPPROPERTY fresh{};
    const SDStatusCode status = SDGetHbaDeviceChipProperty(device->DeviceHandle, &fresh);
    if (status != SD_ERR_NONE)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreGetAdapterPCIProperty: SDGetHbaDeviceChipProperty failed (0x%x) (%s)",
                       status, SDGetErrorString(status));
    if (pciProperty == nullptr) return static_cast<int>(status);
    const CHIPPROPERTY& chip = device->DeviceChipProperty;
    const std::uint16_t function = chip.PciSlotNumber & 0x7;
    pciProperty->DeviceId = chip.DeviceID;
    pciProperty->ChipType = chip.ChipType;
    pciProperty->PortNumber = function == 0 || function == 2 || function == 6 ? 1 : 2;
    pciProperty->PciDeviceNumber = static_cast<std::uint16_t>((chip.PciSlotNumber >> 3) & 0x1F);
    pciProperty->PciBusNumber = chip.PciBusNumber;
    pciProperty->PciFunctionNumber = function;
    return 0;
}

uint32_t CoreHandleTargetBeacon(void) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        using namespace morix::inventory;
        SDStatusCode last = SD_ERR_NONE;
        for (SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next) {
            for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next) {
                if (!read_target_beacon(*device, *target))
                    CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreHandleTargetBeacon: Unable to read persist target beacon");
                if (target->TargetBeaconState != 1) continue;
                for (int i = 0; i < kBeaconInquiries; ++i) {
                    InquiryData data{};
                    SenseBuffer sense{};
                    last = standard_inquiry(*device, *target, target->TargetReadyLun, data, sense);
                    if (last != SD_ERR_NONE) {
                        CoreLogMessage(MESSAGE_TYPE_ERROR,
                                       "CoreHandleTargetBeacon: Error retrieving SCSI inquiry data");
                        break;
                    }
                }
            }
        }
        return last;
    });
}

}  // extern "C"
