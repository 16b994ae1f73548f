/*
 * Answers the adapter classes' methods: takes a flash image packet by packet and flashes it,
 * within the call or as a job, and turns NIC partitioning on or off. serve_method finds the row of
 * the named method and runs its body through run_method, where a thrown CmpiStatus becomes the
 * return value, while a KeyReadFailed passes through and ends the request. An upload goes from
 * find_adapter to the assembler kept for that adapter; once the image is complete it is saved to a
 * file, flash_entries picks the protocol entries, and flash_now or flash_as_job uses one. The file
 * must be saved first, because both are handed its path, not its bytes.
 */
#include "flash_methods.h"

#include "class_handlers.h"
#include "concrete_job_class.h"
#include "fc_chip_types.h"
#include "flash_jobs.h"
#include "npar_operations.h"
#include "polling.h"
#include "properties.h"
#include "provider_log.h"
#include "state_folder.h"

#include "morix/morix_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace provider::adapters {
namespace {

using Log = Brenik_NIC_Utils;

constexpr std::size_t kMessageSize = 128;
// FlashUpdateFlags packs three values: the packet id in the low 16 bits, then the reset bit and
// the async bit. For example 0x00030001 is packet 1 with a reset and a job asked for.
constexpr std::uint32_t kPacketIdMask = 0xFFFF;
constexpr std::uint32_t kResetBit = 1u << 16;
constexpr std::uint32_t kAsyncBit = 1u << 17;
// The answer for an adapter that has no entry to flash through.
constexpr CMPIUint32 kNoFlashEntry = 1;

std::string serial_of(const _morix_adapter_t& adapter) {
    return field_text(adapter.SerialNumber);
}

bool remove_temp_flash_file() { return Brenik_NIC_Properties::instance().RemoveTempFlashFile; }

// The result of the removal is dropped on purpose: a file left behind does not change the method's
// answer.
void remove_image(const std::string& name) {
    if (remove_temp_flash_file()) (void)state::remove_own_file(name);
}

// Code 0 in this message means that no update was run; a result of 0 from an update is a success
// and does not come here.
CmpiStatus flash_failed(const std::string& key, std::uint32_t code) {
    return method_failure(CMPI_RC_ERR_FAILED, "Failed to update flash for adapter with serial number [%s], ErrorCode=%u!",
                          key.c_str(), code);
}

// A missing total becomes 0, which ImageAssembler::accept refuses as an invalid
// TotalImageBufferSize, so the argument is in effect required.
std::uint64_t total_argument(const char* handler, const CmpiArgs& in) {
    const auto total = optional_arg(in, "TotalImageBufferSize");
    if (!total) {
        Log::DebugPrint("%s: totalImageBufferSizeArg is NULL", handler);
        return 0;
    }
    const std::uint64_t value = total->get<CMPIUint64>();
    Log::DebugPrint("%s: TotalImageBufferSize=%llu", handler, static_cast<unsigned long long>(value));
    return value;
}

// Missing flags count as 0: packet id 0, no reset and no job.
std::uint32_t flags_argument(const char* handler, const CmpiArgs& in) {
    const auto flags = optional_arg(in, "FlashUpdateFlags");
    if (!flags) {
        Log::DebugPrint("%s: flashUpdateFlagsArg is NULL", handler);
        return 0;
    }
    const std::uint32_t value = flags->get<CMPIUint32>();
    Log::DebugPrint("%s: FlashUpdateFlags=0x%08X", handler, value);
    return value;
}

// Throws a CmpiStatus rather than returning null, so a method called without a provider answers
// its failure value through run_method.
Brenik_Adapter_Provider& the_provider() {
    Brenik_Adapter_Provider* provider = g_Brenik_Adapter_Provider.load();
    if (provider == nullptr) throw method_failure(CMPI_RC_ERR_FAILED, "The provider is not initialized");
    return *provider;
}

// The synchronous flash through the one entry the priority picks: the
// update's result, or nullopt without an entry.
std::optional<std::uint32_t> flash_now(const FlashEntries& chosen, const std::string& file, std::uint32_t reset) {
    if (chosen.nic != nullptr) {
        Log::DebugPrint("Performing Flash update using NIC protocol");
        return MORIX_UpdateFlash(chosen.nic->NICInfo.AdapterIndex, file.c_str(), reset);
    }
    if (chosen.fc != nullptr) {
        Log::DebugPrint("Performing Flash update using FC protocol");
        // The entry is read-only and the update call takes a pointer to a device it may write to,
        // so it gets a local copy and the adapter tree stays as it was.
        MORIX_SDMDevice device = chosen.fc->FCInfo.Device;
        Log::DebugPrint("Performing Flash update before MORIX_doOptionROMUpdate pFCProtocol PortWWN=%s",
                        wwn_text(device.DevicePortProperty.WWN, true).c_str());
        Log::DebugPrint("Performing Flash update before MORIX_doOptionROMUpdate pFCProtocol PortNumber=%d",
                        chosen.fc_port != nullptr ? chosen.fc_port->PortNumber : 0);
        return MORIX_doOptionROMUpdate(&device, file.c_str(), reset);
    }
    if (chosen.iscsi != nullptr) {
        Log::DebugPrint("Performing Flash update using iSCSI protocol");
        return MORIX_UpdateiSCSIFW(chosen.iscsi->iSCSIInfo.DeviceInstance, file.c_str(), 0, reset);
    }
    return std::nullopt;
}

// The asynchronous flash: a job of the entry the priority picks. The job
// owns the image file once it started.
CMPIUint32 flash_as_job(const FlashOptions& options, const CmpiBroker& broker, const CmpiObjectPath& path,
                        CmpiArgs& out, const _morix_adapter_t& adapter, const FlashEntries& chosen,
                        const std::string& key, const std::string& name, const std::string& file,
                        std::uint32_t job_id, std::int32_t reset) {
    // Returns 4096 once the job thread runs, 1 without a usable entry and 2 when the thread cannot
    // be started; other failures are thrown. The caller has already saved the image under `name`,
    // and `file` is the full path of that same image.
    CmpiStatus failed;
    const auto name_space = read_name_space(path, failed);
    if (!name_space) {
        Log::LogError("%s: Error getting namespace, status.rc=%d!", options.handler, static_cast<int>(failed.rc()));
        // Thrown as KeyReadFailed and not as a CmpiStatus, so that run_method does not turn it
        // into a return value: the client gets the status of the failed read.
        throw KeyReadFailed{failed};
    }
    FlashJobs& jobs = the_provider().flash_jobs();
    const std::string serial = serial_of(adapter);
    // The flag is kept by the serial number from the adapter tree, not by the client's key, so
    // keys that differ only in case meet the same flag.
    if (jobs.flash_in_progress(serial)) {
        Log::DebugPrint("%s - Flash update is current in progress for Adapter with SerialNumber %s", options.handler,
                        serial.c_str());
        throw flash_failed(key, 0);
    }
    // Checked before the flag is set, so this early return leaves no flag behind. It also lets the
    // last branch below use chosen.iscsi without a null check.
    if (chosen.nic == nullptr && chosen.fc == nullptr && chosen.iscsi == nullptr) {
        remove_image(name);
        return kNoFlashEntry;
    }
    // Set before the thread is started, so that a later request for this adapter is already
    // refused while the job is being entered.
    jobs.set_flash_in_progress(serial, true);
    CmpiObjectPath job_path = broker.newObjectPath(name_space->c_str(), kConcreteJobClass);
    bool started = false;
    if (chosen.nic != nullptr) {
        Log::DebugPrint("Performing Async Flash update using NIC protocol");
        started = jobs.StartNICFlashUpdateThread(chosen.nic->NICInfo.AdapterIndex, file, reset, job_id, serial, job_path);
    } else if (chosen.fc != nullptr) {
        Log::DebugPrint("Performing Flash update using FC protocol");
        started = jobs.StartFCFlashUpdateThread(chosen.fc->FCInfo.Device, file, reset, job_id, serial, job_path);
    } else {
        Log::DebugPrint("Performing Flash update using iSCSI protocol");
        started = jobs.StartiSCSIFlashUpdateThread(chosen.iscsi->iSCSIInfo.DeviceInstance, file, reset, job_id, serial,
                                                   job_path);
    }
    // No thread will read the image here, so this is the one case after a start attempt where the
    // file is removed by this function; after a successful start it has to stay for the job.
    if (!started) {
        jobs.set_flash_in_progress(serial, false);
        Log::DebugPrint("%s: Failed to create flash update job thread", options.handler);
        remove_image(name);
        return 2;
    }
    // The job id travels in the output argument named ReturnCode, while the method's own return
    // value is 4096. A client needs both: the value says that a job was started, the argument says
    // which.
    out.setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(job_id)));
    Log::DebugPrint("%s: Successfully created flash update job thread", options.handler);
    return kFlashJobStarted;
}

}  // namespace

// The array is captured by value, so the filler does not refer to the caller's variable. It reads
// as many elements as the target span has bytes; the upload passes the array's own size, so the
// two agree. An element that cannot be read throws, and upload::fill_packet turns that into a CMPI
// status.
upload::Filler elements_of(const CmpiArray& array) {
    return [array](std::span<std::uint8_t> into) {
        for (std::size_t i = 0; i < into.size(); ++i)
            into[i] = array.at(static_cast<CMPICount>(i)).get<CMPIUint8>();
    };
}

std::vector<const _morix_adapter_t*> adapter_entries() { return entries<_morix_adapter_t>(MORIX_GetAdapterList()); }

// By default the whole list is walked, so of two adapters with the same serial number the later
// one wins. The result points into the library's adapter tree and is not a copy.
const _morix_adapter_t* find_adapter(const std::string& key, bool last_match) {
    if (key.size() > kMaxKeyLength) return nullptr;
    const _morix_adapter_t* found = nullptr;
    for (const _morix_adapter_t* adapter : adapter_entries())
        if (equal_ignoring_case(serial_of(*adapter), key)) {
            found = adapter;
            if (!last_match) break;
        }
    return found;
}

// Walks every port and protocol entry without stopping early, so for NIC and iSCSI the last entry
// found is the one kept. Fields of protocols that do not occur stay null, and callers test them in
// the order NIC, FC, iSCSI.
FlashEntries flash_entries(const _morix_adapter_t& adapter, FcChoice fc_choice) {
    FlashEntries chosen;
    for (const _morix_phy_port_t* port : entries<_morix_phy_port_t>(adapter.PhyPortList))
        for (const _morix_protocol_t* entry : entries<_morix_protocol_t>(port->ProtocolList)) {
            switch (entry->ProtocolType) {
            case MORIX_PROTOCOL_NIC: chosen.nic = entry; break;
            case MORIX_PROTOCOL_ISCSI: chosen.iscsi = entry; break;
            case MORIX_PROTOCOL_FC:
            case MORIX_PROTOCOL_FCOE:
                // With FC entries on ports 1, 0 and 2 in that order, lowest_port_first ends on
                // port 0 and last_found on port 2. The comparison is strict, so a second entry on
                // the same port does not replace the first. fc_port is set whenever fc is, which
                // makes reading it here valid once fc is not null.
                if (fc_choice == FcChoice::last_found || chosen.fc == nullptr ||
                    port->PortNumber < chosen.fc_port->PortNumber) {
                    chosen.fc = entry;
                    chosen.fc_port = port;
                }
                break;
            default: break;
            }
        }
    return chosen;
}

CmpiStatus method_failure(CMPIrc code, const char* format, ...) {
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return CmpiStatus(code, message);
}

// Failure leaves as KeyReadFailed, which run_method does not catch, so the dispatcher returns the
// read's status and no return value is produced.
std::string read_method_key(const char* handler, const CmpiObjectPath& path) {
    CmpiStatus failed;
    auto key = read_handler_key(handler, path, "InstanceID", failed);
    if (!key) throw KeyReadFailed{failed};
    Log::DebugPrint("%s: InstanceID=%s", handler, key->c_str());
    return *key;
}

// An exception from getArg is taken as absence, so callers decide for themselves whether an
// argument is required: ImageBuffer is, the flags are not.
std::optional<CmpiData> optional_arg(const CmpiArgs& in, const char* name) {
    try {
        CmpiData data = in.getArg(name);
        if (data.isNull()) return std::nullopt;
        return data;
    } catch (const CmpiStatus&) {
        return std::nullopt;
    }
}

// failure_value is shared with the body by reference: it is set to 2 first, the body may overwrite
// it before it throws, and the handler reads it after the throw. A body that returns normally is
// not affected by it.
CMPIUint32 run_method(const char* handler, const char* label, CMPIUint32& failure_value,
                      const std::function<CMPIUint32()>& body) {
    failure_value = 2;
    try {
        return body();
    } catch (const CmpiStatus& status) {
        Log::DebugPrint("%s %s exception: %s %s", handler, label, GetCMPIErrorString(status.rc()).c_str(),
                        status.msg().c_str());
        return failure_value;
    }
}

// The answer starts as 1 and keeps that value when no row matches, which a null method name also
// leads to unless a row's name is empty. Rows are tried in order and the first match ends the
// search.
CmpiStatus serve_method(const char* handler, const char* method, std::span<const MethodRow> rows,
                        CmpiResult& result, bool exit_code_logged) {
    Log::DebugPrint("Entering %s", handler);
    const std::string_view name = method == nullptr ? "" : method;
    CMPIUint32 answer = 1;
    try {
        for (const MethodRow& row : rows)
            if (equal_ignoring_case(name, row.name)) {
                CMPIUint32 failure_value = 2;
                answer = run_method(handler, row.label, failure_value, [&] { return row.body(failure_value); });
                break;
            }
    } catch (const KeyReadFailed& failed) {
        // Returns before returnData and returnDone, so the result stays without an answer.
        return failed.status;
    }
    result.returnData(CmpiData(answer));
    result.returnDone();
    if (exit_code_logged) Log::DebugPrint("Exiting  %s, exit code=%d", handler, static_cast<int>(answer));
    else Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

// Called once per packet. A packet that leaves the image incomplete returns 0, just as a finished
// flash does, so 0 means only that this call succeeded. The call that completes the image also
// saves and flashes it.
CMPIUint32 UpdateFlashFromImageBuffer(const FlashOptions& options, const CmpiBroker& broker,
                                      const CmpiObjectPath& path, const CmpiArgs& in, CmpiArgs& out,
                                      CMPIUint32& failure_value) {
    const char* handler = options.handler;
    Log::DebugPrint("%s: UPDATE_FLASH_FROM_IMAGE_BUFFER", handler);
    const auto image = optional_arg(in, "ImageBuffer");
    const std::uint64_t total = total_argument(handler, in);
    const std::uint32_t flags = flags_argument(handler, in);
    if (!image) {
        const CmpiStatus missing =
            method_failure(CMPI_RC_ERR_INVALID_PARAMETER, "Missing required argument [%s]!", "ImageBuffer");
        Log::LogError("%s: Error: %s", handler, missing.msg().c_str());
        throw missing;
    }
    Log::DebugPrint("%s: Getting serial number from InstanceID", handler);
    const std::string key = read_method_key(handler, path);
    const _morix_adapter_t* adapter = find_adapter(key);
    if (adapter == nullptr) {
        const CmpiStatus none = method_failure(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=%s!", key.c_str());
        Log::DebugPrint("%s: Error: %s", handler, none.msg().c_str());
        throw none;
    }
    const std::string serial = serial_of(*adapter);
    const CmpiArray packet = image->get<CmpiArray>();
    // Uploads are kept by the serial number from the tree, so packets sent with differently cased
    // keys still join the same image.
    upload::ImageAssembler& assembler = options.uploads.of(serial);
    upload::Accepted accepted;
    try {
        Log::DebugPrint("%s: Saving flash data content to buffer...", handler);
        accepted = assembler.accept(handler, total, flags & kPacketIdMask, packet.size(), elements_of(packet));
    } catch (...) {
        // A refused packet must not leave an unused entry in the book; an upload that is still in
        // progress is kept, and the client can go on with it.
        options.uploads.release_if_idle(serial);
        throw;
    }
    if (!accepted.complete) {
        // The result of the dump is ignored, so a failed write does not refuse a packet that was
        // accepted.
        if (Brenik_NIC_Properties::instance().DumpPartialFlashFile)
            (void)state::save_file(kPartialImageFile, assembler.received());
        return 0;
    }

    Log::DebugPrint("%s: Starting flash update...", handler);
    // Taking the image resets the assembler, which lets the next line drop its entry. From then on
    // `assembler` may refer to an erased object and must not be used.
    std::vector<std::uint8_t> whole = assembler.take_image();
    options.uploads.release_if_idle(serial);
    std::uint32_t job_id = 0;
    std::string name = options.fixed_file_name != nullptr ? options.fixed_file_name : "";
    // Without a fixed name a job id is picked even for a flash within the call, since it numbers
    // the file: id 17 gives bkflash17.bin. No free id means that every recorded job is still
    // running.
    if (options.fixed_file_name == nullptr) {
        const auto picked = the_provider().flash_jobs().PickNextJobId();
        if (!picked) throw flash_failed(key, 0);
        job_id = *picked;
        char numbered[32];
        std::snprintf(numbered, sizeof numbered, "bkflash%u.bin", job_id);
        name = numbered;
    }
    const int saved = state::save_file(name, whole);
    whole = {};
    const auto file = state::path_of(name);
    if (saved != 0 || !file) {
        const CmpiStatus failed = method_failure(CMPI_RC_ERR_FAILED, "Unable to save image to file, error [%u]", 1u);
        Log::DebugPrint("%s", failed.msg().c_str());
        throw failed;
    }
    if (adapter->PhyPortList == nullptr) {
        const CmpiStatus failed = flash_failed(key, 0);
        Log::DebugPrint("%s: No physical port. Error: %s", handler, failed.msg().c_str());
        throw failed;
    }
    const FlashEntries chosen = flash_entries(*adapter, options.fc_choice);
    // Both the class and the client must ask for a job: for a class without jobs the async bit is
    // ignored and the image is flashed within the call.
    const bool async = options.jobs && (flags & kAsyncBit) != 0;
    const auto reset = static_cast<std::int32_t>((flags & kResetBit) >> 16);
    Log::DebugPrint("Performing Flash update uAsync=%d", async ? 1 : 0);
    if (async)
        return flash_as_job(options, broker, path, out, *adapter, chosen, key, name, *file, job_id, reset);

    // An empty result means that no entry was found and nothing was flashed; this is kept apart
    // from a result of 0, which is a success.
    const std::optional<std::uint32_t> result = flash_now(chosen, *file, static_cast<std::uint32_t>(reset));
    if (!result) {
        remove_image(name);
        return kNoFlashEntry;
    }
    if (*result != 0) {
        // Has to be set before the throw, as run_method returns it from its handler. With
        // flash_codes a result of 201 answers 201; a result of 5 answers 2, and its code appears
        // only in the message.
        if (options.flash_codes && (*result == kFlashLockedDown || *result == kFlashNeedsReboot))
            failure_value = *result;
        const CmpiStatus failed = flash_failed(key, *result);
        Log::DebugPrint("%s", failed.msg().c_str());
        throw failed;
    }
    Log::DebugPrint("****** Successfully updated flash on adapter with serial number [%s]", key.c_str());
    remove_image(name);
    return 0;
}

// Any nonzero result of the NPAR call is thrown, so under run_method the client gets 2 and the
// actual code is found only in the log.
CMPIUint32 SwitchNICPartitioning(const char* handler, const CmpiObjectPath& path, bool enable) {
    Log::DebugPrint("%s: %s", handler, enable ? "ENABLE_NPAR" : "DISABLE_NPAR");
    Log::DebugPrint("%s: Getting serial number from InstanceID", handler);
    const std::string key = read_method_key(handler, path);
    const _morix_adapter_t* adapter = find_adapter(key);
    if (adapter == nullptr) {
        const CmpiStatus none = method_failure(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=%s!", key.c_str());
        Log::DebugPrint("%s: Error: %s", handler, none.msg().c_str());
        throw none;
    }
    // The tree is the library's to change; the walk hands out read-only
    // entries.
    auto* entry = const_cast<_morix_adapter_t*>(adapter);
    const std::uint32_t result = enable ? npar::EnableNPAR(entry) : npar::DisableNPAR(entry);
    const char* operation = enable ? "EnableNPAR" : "DisableNPAR";
    if (result != 0) {
        const CmpiStatus failed = method_failure(CMPI_RC_ERR_FAILED, "Failed to %s NPAR, ErrorCode=%u!",
                                                 enable ? "enable" : "disable", result);
        Log::DebugPrint("%s", failed.msg().c_str());
        throw failed;
    }
    Log::DebugPrint("****** %s completed successfully", operation);
    return 0;
}

}  // namespace provider::adapters
