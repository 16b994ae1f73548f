// The FC back end's data reads and small actions of one port: the FC
// library's pass-throughs, the firmware dump and trace buffer, the memo
// block, transceiver data, the statistics refresh and reset, and virtual
// ports.
#include "fchelper.h"

#include "device_guard.h"

#include "brenik/files.h"
#include "morix/adapterlist.h"
#include "morix/chiptype.h"
#include "morix/coreutil.h"
#include "morix/flashversions.h"
#include "morix/hba.h"
#include "morix/linkstatus.h"
#include "morix/logmessage2.h"
#include "morix/npivcli.h"

#include "bksdm/sd_api.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace morix::api::fc {
namespace {

// Chip types up to this one keep no firmware dump the API reads.
constexpr int kLastChipWithoutDump = 15;
// The first buffer of a dump read: room for the path of a dump file.
constexpr std::uint32_t kDumpPathRoom = 260;
// A dump file's path: at most this many characters before its terminator.
constexpr std::size_t kDumpPathMax = 259;

// The FC library's answers of a port without a dump and one whose dumps
// are switched off.
constexpr SDStatusCode kSdNoFwDump = 0x200000A8u;
constexpr SDStatusCode kSdFwDumpDisabled = 0x200000AEu;

// SD_ERR_FW_DUMP_FILE has no row because read_dump() turns it into success or SD_ERR_UNKNOWN
// before the table is consulted. SD_ERR_BUFFER_TOO_SMALL can arrive only from the second library
// call, since the first one's is answered with a new buffer.
constexpr StatusRow kDumpMap[] = {
    {SD_ERR_NONE, MORIX_SUCCESS},
    {SD_ERR_NOT_SUPPORTED, MORIX_STATUS_NOT_SUPPORTED},
    {SD_ERR_BUFFER_TOO_SMALL, MORIX_STATUS_BUFFER_TOO_SMALL},
    {SD_ERR_OUT_OF_MEMORY, MORIX_STATUS_LIBRARY_FAILED},
    {SD_ERR_ADAPTER_NOT_READY, MORIX_STATUS_ADAPTER_NOT_READY},
    {kSdNoFwDump, MORIX_STATUS_NO_FW_DUMP},
    {kSdFwDumpDisabled, MORIX_STATUS_FW_DUMP_DISABLED},
};

// There is no row for success, so FC_CreateVirtualPort() rules out 0 before it maps. A status
// without a row takes the fallback of map_status().
constexpr StatusRow kCreateVportMap[] = {
    {MORIX_TOOL_PORT_NOT_SUPPORTED, MORIX_STATUS_NOT_SUPPORTED_ON_ADAPTER},
    {MORIX_TOOL_OUT_OF_MEMORY, MORIX_STATUS_LIBRARY_FAILED},
    {MORIX_TOOL_DRIVER_UNSUPPORTED, MORIX_STATUS_DRIVER_UNSUPPORTED},
    {MORIX_VPORT_CREATE_FAILED, MORIX_STATUS_VPORT_NOT_CREATED},
};

// The engine's failures of the virtual-port deletion and the credit
// recovery read.
constexpr StatusRow kEngineFailureMap[] = {
    {MORIX_TOOL_PORT_NOT_SUPPORTED, MORIX_STATUS_NOT_SUPPORTED_ON_ADAPTER},
    {MORIX_TOOL_ADAPTER_NOT_FOUND, MORIX_STATUS_NO_COMPATIBLE_DEVICE},
    {MORIX_TOOL_OUT_OF_MEMORY, MORIX_STATUS_LIBRARY_FAILED},
    {MORIX_TOOL_DRIVER_UNSUPPORTED, MORIX_STATUS_DRIVER_UNSUPPORTED},
    {MORIX_VPORT_DELETE_FAILED, MORIX_STATUS_VPORT_NOT_DELETED},
    {MORIX_VPORT_NOT_LISTED, MORIX_STATUS_VPORT_NOT_LISTED},
    {MORIX_VPORT_NOT_FOUND, MORIX_STATUS_VPORT_NOT_FOUND},
};

// Walks the live device list, so the caller must hold device access for as long as it uses the
// returned pointer. Both handles are compared as 32-bit unsigned values, and an empty list or an
// unknown handle gives null.
SDMDevice* device_by_handle(std::uint32_t handle) {
    for (SDMDevice* listed = GetMyDeviceList()->Head; listed != nullptr; listed = listed->Next)
        if (static_cast<std::uint32_t>(listed->DeviceHandle) == handle) return listed;
    return nullptr;
}

// The port behind a dump request's handle, when its chip keeps a dump the
// API reads; else the answer.
struct DumpPort {
    // Points into the device list and is not owned. It is set for a refused chip too, so callers
    // must decide by refusal and not by this pointer.
    SDMDevice* device = nullptr;
    // MORIX_SUCCESS here means that device is set and its chip type was accepted.
    MorixStatus refusal = MORIX_SUCCESS;
};
DumpPort dump_port(const char* operation, std::uint32_t handle) {
    SDMDevice* device = device_by_handle(handle);
    if (device == nullptr) {
        LogDebug(__FILE__, __LINE__, "%s: DeviceNumber '%u' is not found!", operation, handle);
        return {nullptr, MORIX_STATUS_NO_DEVICE};
    }
    // The limit itself is refused: type 15 is answered as unsupported, type 16 goes on.
    if (CoreGetYDQType(device) <= kLastChipWithoutDump) {
        LogDebug(__FILE__, __LINE__, "%s: Option is unsupported with selected HBA (Instance %d - %.32s)!", operation,
                 device->DeviceNumber, device->DeviceNodeProperty.Model);
        return {device, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP};
    }
    return {device, MORIX_SUCCESS};
}

// The caller's buffer replaced by a new one of `size` bytes.
bool give_buffer(std::uint8_t** buffer, std::uint32_t size) {
    // The old buffer is freed, so the pointer the caller hands in must be null or come from the
    // malloc family. Its contents are lost. If the new allocation fails, *buffer is null and not
    // dangling.
    std::free(*buffer);
    *buffer = caller_buffer(size);
    return *buffer != nullptr;
}

// Step 6: the dump the driver wrote to a file, in place of the buffer that
// names it.
SDStatusCode take_dump_file(std::uint8_t** buffer, std::uint32_t* size, std::uint32_t room) {
    // The path lies in *buffer itself, so the file has to be read before that buffer is freed.
    // `room` is the allocated size of the buffer, which bounds the search for the path's end.
    DumpFile file;
    const bool read = read_dump_file({*buffer, room}, file);
    std::free(*buffer);
    *buffer = file.bytes;
    *size = file.size;
    return read ? SD_ERR_NONE : SD_ERR_UNKNOWN;
}

// Asks the library up to twice. The first call gets a 260-byte buffer and may answer with a dump
// file's path, which ends the work at once. Otherwise *size now says how much is needed, a buffer
// of that size replaces the first and the second call fills it: if the first call sets *size to
// 5000, the second gets 5000 bytes. The last buffer belongs to the caller, on failure as well.
SDStatusCode read_dump(std::uint32_t handle, std::uint16_t port, std::uint8_t** buffer, std::uint32_t* size) {
    *size = kDumpPathRoom;
    if (!give_buffer(buffer, *size)) {
        LogDebug(__FILE__, __LINE__, "FC_SDGetFwDump2(): Could not allocate enough memory");
        return SD_ERR_OUT_OF_MEMORY;
    }
    SDStatusCode status = SDGetFwDump(static_cast<int>(handle), port, *buffer, size);
    if (status == SD_ERR_FW_DUMP_FILE) {
        status = take_dump_file(buffer, size, kDumpPathRoom);
        LogDebug(__FILE__, __LINE__,
                 "FC_SDGetFwDump2(): SDGetFwDump call ret = %u, *pBufferSize = %u, returning MORIX_SCUCCESS", status,
                 *size);
        return status;
    }
    // Success is let through along with the too-small answer: the second call then fetches the
    // dump again into a buffer of the reported size.
    if (status != SD_ERR_NONE && status != SD_ERR_BUFFER_TOO_SMALL) {
        LogDebug(__FILE__, __LINE__, "FC_SDGetFwDump2(): SDGetFwDump call failed with ret = %u", status);
        return status;
    }
    LogDebug(__FILE__, __LINE__, "FC_SDGetFwDump2(): pBufferSize = %u, ret = %X", *size, status);
    // Kept apart because the second call receives `size` by pointer and may change it, while
    // take_dump_file() still needs the true size of the buffer.
    const std::uint32_t needed = *size;
    if (!give_buffer(buffer, needed)) {
        LogDebug(__FILE__, __LINE__, "FC_SDGetFwDump2(): Could not allocate enough memory");
        return SD_ERR_OUT_OF_MEMORY;
    }
    status = SDGetFwDump(static_cast<int>(handle), port, *buffer, size);
    // The library may name a file on this call as well, so the path is resolved here too. Without
    // this the caller would receive a path in place of the dump.
    if (status == SD_ERR_FW_DUMP_FILE) status = take_dump_file(buffer, size, needed);
    if (status != SD_ERR_NONE)
        LogDebug(__FILE__, __LINE__, "FC_SDGetFwDump2(): SDGetFwDump() call returned failure = %u", status);
    return status;
}

// A pass-through of the FC library with the handle and its failure logged:
// the library's status.
template <class Call>
SDStatusCode pass_through(const char* operation, const char* sd_function, std::uint32_t handle, Call call) {
    // Declared first so that access is held over the library call and both log lines, until the
    // status is returned. `call` runs inside this function, which is why the callers' lambdas can
    // capture their parameters by reference.
    const SharedDeviceAccess access;
    LogDebug(__FILE__, __LINE__, "%s() : %s() Device = %u", operation, sd_function, handle);
    const SDStatusCode status = call();
    if (status != SD_ERR_NONE)
        LogDebug(__FILE__, __LINE__, "%s(): %s() call returned failure = %u", operation, sd_function, status);
    return status;
}

// The chosen virtual-port byte as the option parser's create text.
std::array<char, 8> vport_byte_text(std::int32_t byte) {
    std::array<char, 8> text{};
    // The mask keeps a negative value from printing eight digits: 10 becomes "0A" and -1 becomes
    // "FF". Two digits and the terminator fit well within the 8 bytes.
    std::snprintf(text.data(), text.size(), "%02X", static_cast<unsigned>(byte) & 0xFFu);
    return text;
}

// Creates ports one after another and stops at the first failure, whose status it returns; ports
// made before that stay. With 5 wanted and 3 available it makes 3 and returns 0, so the caller is
// not told that fewer were made. Both numbers must be above zero, which FC_CreateVirtualPort()
// checks.
std::uint32_t create_vports(SDMDevice& device, std::int32_t wanted, std::int32_t available) {
    const std::int32_t n = std::min(wanted, available);
    LogDebug(__FILE__, __LINE__, "FC_CreateVirtualPort() : Number of Virtual Ports to be created = %u", n);
    // Has to come before GetVPortWWNArray(), whose entries the loop reads from 0 to n - 1, one for
    // each port to be made.
    populateVPortWWNArray(device.DevicePortProperty.WWN, n, available, VPORT_CHOICE_SEQUENTIAL);
    const std::int32_t* bytes = GetVPortWWNArray();
    if (bytes == nullptr) return 0;
    std::uint32_t status = 0;
    for (std::int32_t count = 0; count < n && status == 0; ++count) {
        LogDebug(__FILE__, __LINE__, "FC_CreateVirtualPort() : portCount = %d", count);
        const std::array<char, 8> text = vport_byte_text(bytes[count]);
        LogDebug(__FILE__, __LINE__, "FC_CreateVirtualPort() : HexStr = %s", text.data());
        // CreateVirtualPortHBA() receives the device alone, so the byte chosen for this port has
        // to go through the option parser first, anew in each round.
        status = static_cast<std::uint32_t>(ParseVportParameters(VPORT_CMD_CREATE, text.data()));
        if (status != 0) break;
        status = static_cast<std::uint32_t>(CreateVirtualPortHBA(&device));
        LogDebug(__FILE__, __LINE__, "FC_CreateVirtualPort(): portCount = %u, CreateVirtualPortHBA ret = %u", count,
                 status);
    }
    return status;
}

}  // namespace

// Lets callers answer an empty database differently from a device that is not found. The dump
// reads report success then, the virtual-port functions MORIX_STATUS_NO_COMPATIBLE_DEVICE. Call it
// with device access held, since it reads the live list.
bool no_device_list() { return GetMyDeviceList()->Head == nullptr; }

void log_names(const char* operation, const SDMDevice& device) {
    LogDebug(__FILE__, __LINE__, "%s() WWNN = %s", operation, wwn_text(device.DeviceNodeProperty.WWN).data());
    LogDebug(__FILE__, __LINE__, "%s() WWPN = %s", operation, wwn_text(device.DevicePortProperty.WWN).data());
}

// The first matching row wins, so a status listed twice would get its earlier answer. Rows are
// compared for equality only, and an empty map gives `otherwise`.
MorixStatus map_status(std::span<const StatusRow> map, std::uint32_t status, MorixStatus otherwise) {
    for (const StatusRow& row : map)
        if (row.from == status) return row.to;
    return otherwise;
}

// The table has no row for 0. Callers must test for success first, as FC_DeleteVirtualPort() does.
MorixStatus map_engine_failure(std::uint32_t status) { return map_status(kEngineFailureMap, status); }

// Returns zeroed memory that its owner releases with std::free(). A size of 0 is raised to 1 byte,
// so that null means a failed allocation and never an empty request.
std::uint8_t* caller_buffer(std::size_t size) {
    return static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1));
}

// Fills `file` only once the whole file is in memory; on each failure it stays as it came and no
// buffer is left behind. On success the bytes belong to the caller. An empty file counts as read,
// with size 0 and a buffer of one byte.
bool read_dump_file(std::span<const std::uint8_t> path_text, DumpFile& file) {
    // The text need not be terminated, so the scan is bounded by the span and by 260 characters.
    // If all 260 are nonzero the length is 260, one above the limit, and the path is refused.
    const std::size_t length = strnlen(reinterpret_cast<const char*>(path_text.data()),
                                       std::min(path_text.size(), kDumpPathMax + 1));
    if (length == 0 || length > kDumpPathMax) {
        LogError(__FILE__, __LINE__, "FC_SDGetFwDump2(): the dump file's path is missing or too long");
        return false;
    }
    // The driver names the file by the path it really has.
    const std::string path(reinterpret_cast<const char*>(path_text.data()), length);
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_NONBLOCK
    // keeps the open of a FIFO from waiting for a writer, so that the type check below can turn it
    // down. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const brenik::files::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    // The order matters: fstat() needs a valid descriptor and the other tests need its result.
    // Type and size are taken from the open descriptor, not from the path, so they describe the
    // very file that is read. The size limit also bounds the allocation, and it must stay within
    // 32 bits for the cast at the end.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > CORE_MAX_FILE_SIZE) {
        LogError(__FILE__, __LINE__, "FC_SDGetFwDump2(): %s is no regular file the reader takes", path.c_str());
        return false;
    }
    const auto expected = static_cast<std::size_t>(st.st_size);
    std::uint8_t* bytes = caller_buffer(expected);
    if (bytes == nullptr) return false;
    std::size_t total = 0;
    // A read may return fewer bytes than asked, so the loop goes on from `total`. An interrupted
    // call is repeated; an error or an early end leaves it. If 10 bytes are expected and the file
    // ends after 4, total stays 4 and the read is rejected below.
    while (total < expected) {
        const ssize_t n = ::read(fd.get(), bytes + total, expected - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (total != expected) {
        // Nothing else owns the buffer yet, because `file` is assigned only after this check.
        std::free(bytes);
        LogError(__FILE__, __LINE__, "FC_SDGetFwDump2(): %s could not be read whole", path.c_str());
        return false;
    }
    file = {bytes, static_cast<std::uint32_t>(expected)};
    return true;
}

// Returns the library's own status, not a MorixStatus. Buffer and size go through unchanged, so
// the caller provides the memory.
SDStatusCode FC_GetVpd(std::uint32_t handle, std::uint16_t port, std::uint8_t* buffer, std::uint32_t* size) {
    return pass_through("FC_GetVpd", "SDGetVpd", handle,
                        [&] { return SDGetVpd(static_cast<int>(handle), port, buffer, size); });
}

SDStatusCode FC_GetPortStatisticsFC(std::uint32_t handle, std::uint16_t port, DESTINATIONADDRESS* remote,
                                    STATISTICS* statistics) {
    return pass_through("FC_GetPortStatisticsFC", "SDGetPortStatisticsFC", handle, [&] {
        return SDGetPortStatisticsFC(static_cast<int>(handle), port, remote, statistics);
    });
}

SDStatusCode FC_GetHbaDevicePortProperty(std::uint32_t handle, std::uint16_t port, DEVICEPORTPROPERTY* property) {
    const SharedDeviceAccess access;
    return SDGetHbaDevicePortProperty(static_cast<int>(handle), port, property);
}

// The plain form: one call into memory the caller provides. It neither enlarges the buffer nor
// opens a dump file, so SD_ERR_FW_DUMP_FILE and SD_ERR_BUFFER_TOO_SMALL come back for the caller
// to handle, unlike in FC_SDGetFwDump2().
SDStatusCode FC_SDGetFwDump(std::uint32_t handle, std::uint16_t port, std::uint8_t* buffer, std::uint32_t* size) {
    return pass_through("FC_SDGetFwDump", "SDGetFwDump", handle,
                        [&] { return SDGetFwDump(static_cast<int>(handle), port, buffer, size); });
}

MorixStatus FC_SDGetFwDump2(std::uint32_t handle, std::uint16_t port, std::uint8_t** buffer, std::uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    // An empty device list leaves the buffer and size as they came.
    if (no_device_list()) return MORIX_SUCCESS;
    const DumpPort found = dump_port("FC_SDGetFwDump2", handle);
    if (found.refusal != MORIX_SUCCESS) return found.refusal;
    return map_status(kDumpMap, read_dump(handle, port, buffer, size));
}

MorixStatus FC_SDGetMPIFwDump(std::uint32_t handle, std::uint32_t, std::uint8_t*, std::uint32_t*) {
    const SharedDeviceAccess access;
    if (no_device_list()) return MORIX_SUCCESS;
    const DumpPort found = dump_port("FC_SDGetMPIFwDump", handle);
    if (found.refusal != MORIX_SUCCESS) return found.refusal;
    LogDebug(__FILE__, __LINE__, "FC_SDGetMPIFwDump() WWNN = %s",
             wwn_text(found.device->DeviceNodeProperty.WWN).data());
    LogDebug(__FILE__, __LINE__, "FC_SDGetMPIFwDump() WWPN = %s",
             wwn_text(found.device->DevicePortProperty.WWN).data());
    return MORIX_SUCCESS;
}

// *size is the first guess on entry and the library's figure on return. *buffer is output only:
// its old value is overwritten and not freed, unlike in FC_SDGetFwDump2(). The caller releases the
// result with std::free().
SDStatusCode FC_SDGetTraceBuffer(std::uint32_t handle, std::uint8_t** buffer, std::uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return SD_ERR_INVALID_PARAMETER;
    const SharedDeviceAccess access;
    LogDebug(__FILE__, __LINE__, "FC_SDGetTraceBuffer(): Device = %u", handle);
    LogDebug(__FILE__, __LINE__, "FC_SDGetTraceBuffer(): pBufferSize = %u", *size);
    *buffer = caller_buffer(*size);
    if (*buffer == nullptr) {
        LogDebug(__FILE__, __LINE__, "FC_SDGetTraceBuffer(): Could not allocate enough memory for org size");
        return MORIX_STATUS_LIBRARY_FAILED;
    }
    SDStatusCode status = SDGetTraceBuffer(static_cast<int>(handle), *buffer, size);
    // The library has put the size it needs in *size. The call is repeated just once, so a second
    // too-small answer goes to the caller.
    if (status == SD_ERR_BUFFER_TOO_SMALL) {
        LogDebug(__FILE__, __LINE__, "FC_SDGetTraceBuffer(): New pBufferSize = %u", *size);
        if (!give_buffer(buffer, *size)) {
            LogDebug(__FILE__, __LINE__, "FC_SDGetTraceBuffer(): Could not allocate enough memory for new size");
            return SD_ERR_BUFFER_TOO_SMALL;
        }
        status = SDGetTraceBuffer(static_cast<int>(handle), *buffer, size);
        if (status != SD_ERR_NONE)
            LogDebug(__FILE__, __LINE__, "FC_SDGetTraceBuffer(): SDGetTraceBuffer() call returned failure = %u",
                     status);
    } else if (status != SD_ERR_NONE) {
        LogDebug(__FILE__, __LINE__, "FC_SDGetTraceBuffer(): SDGetTraceBuffer call failed with ret = %u", status);
    }
    return status;
}

std::uint32_t FC_GetAdapterFlashMemoBlock(const MORIX_SDMDevice* device, SFlashMemoBlock* block) {
    const SharedDeviceAccess access;
    std::uint32_t status = 0;
    // With several matches the status of the last one is returned. Without a match it stays 0,
    // unlike FC_ResetDeviceStats(), which counts the matches.
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_GetAdapterFlashMemoBlock", d);
        status = GetAdapterFlashMemoBlock(&d, block);
        if (status != 0)
            LogDebug(__FILE__, __LINE__, "FC_GetAdapterFlashMemoBlock(): GetAdapterFlashMemoBlock() call returned failure = %u",
                     status);
    });
    return status;
}

SDStatusCode FC_GetSFPData(const MORIX_SDMDevice* device, SD_SFP_DATA* data) {
    const SharedDeviceAccess access;
    SDStatusCode status = SD_ERR_NONE;
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_GetSFPData", d);
        // The size passed is that of the whole structure, so `data` must point to a complete
        // SD_SFP_DATA.
        status = SDGetSFPData(d.DeviceHandle, 0, data, sizeof(SD_SFP_DATA));
        LogDebug(__FILE__, __LINE__, "SDGetSFPData return %u", status);
    });
    return status;
}

MorixStatus FC_RefreshDeviceStats(MORIX_SDMDevice* device) {
    const SharedDeviceAccess access;
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_RefreshDeviceStats", d);
        // The counters are refreshed before the copy, or the caller's record would receive the old
        // ones. `device` is both the search key and the destination: the copy frees its target
        // list and builds a new one, so pointers into the old list end here.
        GetHBAStatistics(&d);
        CopyToMORIXSDMDevice(&d, device);
    });
    return MORIX_SUCCESS;
}

std::uint32_t FC_ResetDeviceStats(const MORIX_SDMDevice* device) {
    const SharedDeviceAccess access;
    std::uint32_t status = 0;
    const std::size_t matched = for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_ResetDeviceStats", d);
        status = ResetLinkStatusCounters(&d);
        LogDebug(__FILE__, __LINE__, "ResetLinkStatusCounters return %u", status);
    });
    // No match means that nothing was reset, so it is an error here and does not pass as the
    // initial 0.
    return matched == 0 ? MORIX_STATUS_INVALID_ARGUMENT : status;
}

MorixStatus FC_GetNumberofVirtualPortsSupported(const MORIX_SDMDevice* device, std::uint32_t* count) {
    if (count == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    *count = 0;
    if (no_device_list()) return MORIX_STATUS_NO_COMPATIBLE_DEVICE;
    // A device that is not found still gives MORIX_SUCCESS, with the count left at the 0 stored
    // above.
    if (const SDMDevice* d = GetSDMDevice(device)) {
        log_names("FC_GetNumberofVirtualPortsSupported", *d);
        *count = GetNumberOfAvailableVports(d);
    }
    return MORIX_SUCCESS;
}

MorixStatus FC_CreateVirtualPort(const MORIX_SDMDevice* device, std::int32_t count) {
    // The engine adds the new ports to the lists every lookup walks.
    const ExclusiveDeviceAccess access;
    if (no_device_list()) return MORIX_STATUS_NO_COMPATIBLE_DEVICE;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    log_names("FC_CreateVirtualPort", *d);
    initVPortWWNArray();
    const auto available = static_cast<std::int32_t>(GetNumberOfAvailableVports(d));
    // Nothing to create is no error. The test also ensures that create_vports() gets at least one
    // port to make.
    if (available <= 0 || count <= 0) return MORIX_SUCCESS;
    const std::uint32_t status = create_vports(*d, count, available);
    if (status == 0) return MORIX_SUCCESS;
    LogDebug(__FILE__, __LINE__, "FC_CreateVirtualPort(): failure = %u", status);
    return map_status(kCreateVportMap, status);
}

MorixStatus FC_DeleteVirtualPort(const MORIX_SDMDevice* device, const char* vport) {
    const ExclusiveDeviceAccess access;
    if (no_device_list()) return MORIX_STATUS_NO_COMPATIBLE_DEVICE;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    log_names("FC_DeleteVirtualPort", *d);
    // The parser's failure skips the deletion and is translated by the same table as a failure of
    // the deletion itself.
    auto status = static_cast<std::uint32_t>(ParseVportParameters(VPORT_CMD_DELETE, vport));
    if (status == 0) {
        LogDebug(__FILE__, __LINE__, "FC_DeleteVirtualPort - ParseVportParameters() Successful");
        // The engine deletes the virtual ports chosen in its adapter list:
        // "all" chooses every one of the port, as the command line does.
        if (g_UserVPortOption != nullptr && g_UserVPortOption->iGenType == VPORT_GEN_ALL)
            UpdateAllAdapterEntryNodesInAdapterList(d, 1);
        status = static_cast<std::uint32_t>(DeleteVirtualPortHBA(d));
        LogDebug(__FILE__, __LINE__, "FC_DeleteVirtualPort - DeleteVirtualPortHBA(): ret = %u", status);
    }
    if (status == 0) return MORIX_SUCCESS;
    LogDebug(__FILE__, __LINE__, "FC_DeleteVirtualPort(): failure = %u", status);
    return map_engine_failure(status);
}

}  // namespace morix::api::fc
