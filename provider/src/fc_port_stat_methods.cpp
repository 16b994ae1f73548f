// The FC port's read and reset methods: transceiver pages, firmware trace,
// DCBX parameters, link counters and DCE statistics.
#include "fc_port_methods.h"

#include "fc_chip_types.h"
#include "fc_dcb_class.h"
#include "fc_stats_class.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <memory>
#include <vector>

namespace provider::fcport {
namespace {

using Log = Brenik_NIC_Utils;

// The room the trace is first read into: the unified API refuses a read
// of no room, and reads again at the size the driver asks for when this is
// too small.
constexpr std::uint32_t kTraceReadBytes = 262144;

// Logged once the library call has succeeded. The methods that return buffers set their outputs
// afterwards, so an error line can still follow this one. The key comes from the copy the call
// keeps, not from a second read of the path.
void success_line(const char* what, const FCPortListEntry& entry, MethodCall& call) {
    Log::DebugPrint("****** Successfully %s for HBA[%u], instance [%s]", what,
                    static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
}

}  // namespace

CMPIUint32 GetSFPData(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // Zeroed first, so bytes the library leaves unwritten reach the client as 0. One read
        // fills both pages, which are then sent as two separate arguments.
        SD_SFP_DATA data{};
        if (MORIX_GetSFPData(entry.pDevice, &data) != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get SFP data");
        success_line("fetched SFP data", entry, call);
        Log::DebugPrint("%s: Saving the content to SFPDataA0 buffer...", kHandler);
        call.set_bytes("SFPDataA0", data.SFPDataA0, "Caught an exception while saving data to SFPDataA0 buffer!");
        Log::DebugPrint("%s: Saving the content to SFPDataA2 buffer...", kHandler);
        call.set_bytes("SFPDataA2", data.SFPDataA2, "Caught an exception while saving data to SFPDataA2 buffer!");
    });
    return 0;
}

CMPIUint32 GetTraceBuffer(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        std::uint8_t* buffer = nullptr;
        // Goes in as the room offered and is used afterwards as the number of bytes to send.
        std::uint32_t length = kTraceReadBytes;
        const MorixStatus r = MORIX_SDGetTraceBuffer(entry.pDevice->DeviceHandle, &buffer, &length);
        // Takes ownership before the status is checked, because fail throws and a buffer handed
        // back with an error would otherwise leak. A null pointer is never passed to the deleter.
        const LibraryBuffer<std::uint8_t> held(buffer);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get trace buffer");
        success_line("fetched Trace buffer", entry, call);
        Log::DebugPrint("%s: Saving the content to buffer...", kHandler);
        // A null buffer gives an empty array even though length may still hold the 262144 it
        // started with.
        call.set_bytes("Buffer", std::span<const std::uint8_t>(buffer, buffer == nullptr ? 0 : length),
                       "Caught an exception while saving data to buffer!");
    });
    return 0;
}

CMPIUint32 GetDCBXParams(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        std::uint8_t* buffer = nullptr;
        std::uint32_t length = 0;
        const MorixStatus r = MORIX_GetDCBXParams(entry.pDevice, &buffer, &length);
        const LibraryBuffer<std::uint8_t> held(buffer);
        // An empty reply is a failure here, unlike in GetTraceBuffer, where it is answered with an
        // empty array.
        if (r != 0 || length == 0 || buffer == nullptr)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get DCBX params");
        success_line("fetched DCBX Params", entry, call);
        Log::DebugPrint("uBufferSize = %u", length);
        Log::DebugPrint("%s: Saving the content to DcbxParamsBuffer buffer...", kHandler);
        // Sends at most kDcbxBlockBytes, while a shorter reply keeps its own length. The size
        // logged above is the uncut one.
        call.set_bytes("DcbxParamsBuffer", std::span<const std::uint8_t>(buffer, std::min(length, kDcbxBlockBytes)),
                       "Caught an exception while saving data to DcbxParamsBuffer!");
    });
    return 0;
}

// Nothing is rolled back: if the row's lookup visits several ports and a later one fails, the
// earlier ones stay reset although the request reports an error.
CMPIUint32 ResetPortStats(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        if (const MorixStatus r = MORIX_ResetDeviceStats(entry.pDevice); r != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to reset statistics, ErrorCode=%u!", r);
        success_line("reset statistics", entry, call);
    });
    return 0;
}

CMPIUint32 GetPortStats(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // The counters below are read out of the device's own DeviceStatistics, so the refresh has
        // to come before the walk.
        if (MORIX_RefreshDeviceStats(entry.pDevice) != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get port statistics");
        // Each counter becomes an output argument under its own name and in its own CIM type; only
        // the log line widens it to 64 bits. A type other than uint64 is read as uint32, so a
        // counter of a third type would need its own case here.
        for_each_counter(entry.pDevice->DeviceStatistics, [&](const char* name, const CmpiData& value) {
            Log::DebugPrint("%s: %s=%llu", kHandler, name,
                            static_cast<unsigned long long>(value.type() == CMPI_uint64 ? value.get<CMPIUint64>()
                                                                                        : value.get<CMPIUint32>()));
            call.out().setArg(name, value);
        });
        success_line("got port statistics", entry, call);
    });
    return 0;
}

CMPIUint32 GetDCEStats(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        const MorixStatus r = MORIX_GetDCEStatistics(entry.pDevice, &list, &count);
        // Keeps the list alive until the lambda ends, after both arrays have been filled from it,
        // and frees it on the failure path too.
        const LibraryBuffer<MORIX_STAT_ENTRY> held(list);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get port statistics");
        success_line("got DCE statistics", entry, call);
        Log::DebugPrint("****** uSize = %u", count);
        // The count is ignored when there is no list, so the client then gets two empty arrays and
        // not an error.
        const std::span<const MORIX_STAT_ENTRY> entries(list, list == nullptr ? 0 : count);
        // Parallel arrays: StatsNames[i] and StatsValues[i] describe the same entry, so both must
        // keep the same size and order.
        CmpiArray names = call.broker().newArray(static_cast<CMPICount>(entries.size()), CMPI_string);
        CmpiArray values = call.broker().newArray(static_cast<CMPICount>(entries.size()), CMPI_uint64);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            names.set(static_cast<CMPICount>(i), CmpiData(field_text(entries[i].Name)));
            values.set(static_cast<CMPICount>(i), CmpiData(static_cast<CMPIUint64>(entries[i].Value)));
        }
        call.out().setArg("StatsNames", CmpiData(names));
        call.out().setArg("StatsValues", CmpiData(values));
        Log::DebugPrint("****** Before MORIX_FreeMem");
        Log::DebugPrint("****** After MORIX_FreeMem");
    });
    return 0;
}

}  // namespace provider::fcport
