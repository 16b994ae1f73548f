// Adapter configuration moved between a client and an FC port by
// information type (SerDes region, firmware table, MPI configuration,
// NVRAM): images uploaded in packets and programmed, the adapter's data
// saved to a numbered file of the working folder and read out in chunks,
// and the OEM parameter templates.
#include "fc_port_methods.h"

#include "fc_chip_types.h"
#include "flash_methods.h"
#include "flash_upload.h"
#include "properties.h"
#include "provider_log.h"
#include "state_folder.h"

#include "brenik/paths.h"

#include "morix/morix_api.h"

#include <array>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace provider::fcport {
namespace {

using Log = Brenik_NIC_Utils;

// The low 16 bits of UpdateFlags are the packet number: 0x00020003 gives packet 3, and the upper
// bits are only traced.
constexpr std::uint32_t kPacketIdMask = 0xFFFF;

// One information type: its files in the provider's state folder and its
// operations.
struct InfoTypeRow {
    // Receives the complete image, which the program step then reads back by path.
    const char* upload_file;
    // Holds what has arrived so far, written only when DumpPartialFlashFile is set.
    const char* partial_file;
    // Both operations take a host path and return 0 on success.
    MorixStatus (*program)(MORIX_SDMDevice* device, const char* file);
    MorixStatus (*save)(MORIX_SDMDevice* device, const char* file);
};

// The client's InfoType is the index into this table, from 0 for the SerDes region to 3 for NVRAM,
// so reordering the rows would program or save the wrong region.
const std::array<InfoTypeRow, 4> kInfoTypes{{
    {"specificflashregion.bin", "serdes_region_partial.bin", MORIX_UpdateSpecificFlashRegionFromFile,
     MORIX_SaveAdapterSerdesRegionToFile},
    {"firmwaretable.bin", "firmwaretable_partial.bin", MORIX_UpdateAdapterFirmwareTableFromFile,
     MORIX_SaveAdapterFirmwareTableToFile},
    {"mpicfg.bin", "mpi_cfg_partial.bin", MORIX_UpdateAdapterMpiCfgFromDatFile, MORIX_SaveAdapterMpiCfgToDatFile},
    {"nvram.bin", "nvram_partial.bin", MORIX_UpdateAdapterNVRAMFromFile, MORIX_SaveSingleAdapterNVRAMToFile},
}};

// Uploads by type and port InstanceID, so that two clients' uploads never
// mix.
upload::UploadBook gUploads;
// One slot per type, not per port: saving the same type for another port replaces what
// GetAdapterSavedInfoBuffer reads.
std::array<chunks::ChunkFile, kInfoTypes.size()> gSavedInfo;
std::uint32_t gSaveAdapterSaveInfoFileNumber = 0;

constexpr const char* kSaveFailed = "Failed to save adapter information";

// Returns an index that callers use unchecked on kInfoTypes and gSavedInfo, so the bound is
// enforced here: 3 passes, 4 fails.
std::uint32_t info_type(MethodCall& call) {
    const auto type = call.required_as<CMPIUint32>("InfoType");
    Log::DebugPrint("%s: InfoType=%u", kHandler, type);
    if (type >= kInfoTypes.size())
        call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Invalid argument [%s]!", "InfoType");
    return type;
}

// Type 3 on instance X gives "3:X". The type is all digits, so the first colon ends it and two
// different pairs cannot share a key.
std::string upload_key(std::uint32_t type, const FCPortListEntry& entry) {
    return std::to_string(type) + ":" + field_text(entry.InstanceID);
}

// Writes the complete image to the type's upload file and programs it.
void program_image(MethodCall& call, const InfoTypeRow& type, FCPortListEntry& entry,
                   const std::vector<std::uint8_t>& image) {
    Log::DebugPrint("%s: Starting firmware table update...", kHandler);
    const int saved = state::save_file(type.upload_file, image);
    const auto file = state::path_of(type.upload_file);
    // If the save reported 0 but no path could be had, the text shows error 1, so a failure never
    // reads as error 0.
    if (saved != 0 || !file)
        call.fail(CMPI_RC_ERR_FAILED, LogTo::debug, "Unable to save image to file, error [%u]",
                  static_cast<unsigned>(saved == 0 ? 1 : saved));
    if (const MorixStatus r = type.program(entry.pDevice, file->c_str()); r != 0)
        call.fail(CMPI_RC_ERR_FAILED, LogTo::debug, "Failed to update configuration, ErrorCode=%u!", r);
    Log::DebugPrint("****** Successfully updated adapter information on FC port");
    // Reached only after a successful update, since fail throws; a rejected image stays on disk.
    if (Brenik_NIC_Properties::instance().RemoveTempFlashFile) (void)state::remove_own_file(type.upload_file);
}

// The next saved-information file's host path, with nothing left at it
// that the save could write through; nullopt otherwise.
std::optional<std::string> generateFilePath() {
    char name[256];
    // The number is used up even if a later step fails, so names run save_info0, save_info1 and
    // onwards without reuse until the state is reset.
    std::snprintf(name, sizeof name, "%s/save_info%u", state::kWorkingFolder, gSaveAdapterSaveInfoFileNumber++);
    if (!state::working_folder()) return std::nullopt;
    std::string path = brenik::paths::resolve(name);
    if (!state::clear_name_at(path)) return std::nullopt;
    return path;
}

}  // namespace

CMPIUint32 UpdateAdapterInfoFromImageBuffer(MethodCall& call) {
    // All arguments are checked before for_ports, so a malformed request does not touch an upload
    // in progress.
    const auto image = call.argument("ImageBuffer");
    const auto total = call.argument("TotalImageBufferSize");
    const auto flags = call.argument("UpdateFlags");
    if (!image) call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Missing required argument [%s]!", "ImageBuffer");
    if (!total) {
        Log::DebugPrint("%s: totalImageBufferSizeArg is NULL", kHandler);
        call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Missing required argument [%s]!",
                  "TotalImageBufferSize");
    }
    const auto total_bytes = total->get<CMPIUint64>();
    Log::DebugPrint("%s: TotalImageBufferSize=%llu", kHandler, static_cast<unsigned long long>(total_bytes));
    if (!flags) {
        Log::DebugPrint("%s: nvramUpdateFlagsArg is NULL", kHandler);
        call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Missing required argument [%s]!", "UpdateFlags");
    }
    const auto update_flags = flags->get<CMPIUint32>();
    Log::DebugPrint("%s: UpdateFlags=0x%08X", kHandler, update_flags);
    const std::uint32_t type = info_type(call);
    call.for_ports([&](FCPortListEntry& entry) {
        Log::DebugPrint("%s: Getting ImageBuffer", kHandler);
        const CmpiArray packet = image->get<CmpiArray>();
        const std::string key = upload_key(type, entry);
        // The assembler lives in gUploads between requests, because each request carries a single
        // packet of the image.
        upload::ImageAssembler& assembler = gUploads.of(key);
        upload::Accepted accepted;
        try {
            accepted = assembler.accept(kHandler, total_bytes, update_flags & kPacketIdMask, packet.size(),
                                        adapters::elements_of(packet));
        } catch (...) {
            // Gives up the entry if the refused packet left it idle, then passes the same
            // exception on to be reported.
            gUploads.release_if_idle(key);
            throw;
        }
        if (!accepted.complete) {
            // A diagnostic copy only: its result is dropped so that a failed write cannot stop the
            // upload.
            if (Brenik_NIC_Properties::instance().DumpPartialFlashFile)
                (void)state::save_file(kInfoTypes[type].partial_file, assembler.received());
            // Leaves only the lambda. The method still returns 0, so the return value does not
            // tell an accepted middle packet from a finished update.
            return;
        }
        // The image is moved out before the release, as the assembler is a reference into the book
        // and must not be used after it. Both come before programming, so a failed update means
        // sending the image again from the start.
        const std::vector<std::uint8_t> whole = assembler.take_image();
        gUploads.release_if_idle(key);
        program_image(call, kInfoTypes[type], entry, whole);
    });
    return 0;
}

CMPIUint32 SaveAdapterInfo(MethodCall& call) {
    const std::string& key = call.key();
    const std::uint32_t type = info_type(call);
    Log::DebugPrint("%s: InstanceID=%s", kHandler, key.c_str());
    const _morix_list_t* adapters = MORIX_GetAdapterList();
    chunks::ChunkFile& saved = gSavedInfo[type];
    // Cleared before anything can fail, so an early exit does not leave the previous save's path
    // in the slot.
    saved.path.clear();
    // With no adapters the request ends with status OK and no return value, and no file number is
    // used.
    if (adapters == nullptr || adapters->Count == 0) throw NoAnswer{};
    call.for_ports([&](FCPortListEntry& entry) {
        const auto path = generateFilePath();
        if (!path) call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::error, "%s", kSaveFailed);
        saved.path = *path;
        if (const MorixStatus r = kInfoTypes[type].save(entry.pDevice, saved.path.c_str()); r != 0) {
            // Set before fail, which throws, so the library's code is already among the outputs.
            call.out().setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(r)));
            call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::debug, "Save operation failed for InstanceID=%s, errorCode=%u",
                      key.c_str(), r);
        }
        // A new file is read from its first chunk, wherever reading of the previous one had
        // stopped.
        saved.next = 0;
        // The file is opened again to learn its size, and a save that reported success but left
        // nothing to open counts as failed.
        const brenik::files::Fd fd = state::open_own_file_at(saved.path);
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            saved.forget();
            call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::error, "%s", kSaveFailed);
        }
        call.out().setArg("TotalImageBufferSize", CmpiData(static_cast<CMPIUint64>(st.st_size)));
        call.out().setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(0)));
        Log::DebugPrint("%s: TotalImageBufferSize = %u", kHandler, static_cast<unsigned>(st.st_size));
    });
    return 0;
}

// Does not look up a port: the data comes from the last save of this InfoType, and the key is read
// only so that a bad one ends the request.
CMPIUint32 GetAdapterSavedInfoBuffer(MethodCall& call) {
    (void)call.key();
    const std::uint32_t type = info_type(call);
    const auto requested = call.required_as<CMPIUint32>("DumpFlags");
    Log::DebugPrint("%s: DumpFlags=%u", kHandler, requested);
    // Traces the index the slot expects next beside the one requested, which shows a client that
    // is out of step.
    Log::DebugPrint("%s: gDumpFlags=%u", kHandler, gSavedInfo[type].next);
    return reply_chunk(call, gSavedInfo[type], requested);
}

CMPIUint32 LoadHBAParametersFromTemplateFile(MethodCall& call) {
    (void)call.key();
    const auto oem_type = call.required_as<CMPIUint32>("OemType");
    Log::DebugPrint("%s: OemType=%u", kHandler, oem_type);
    // OemType is not range-checked here; a non-zero return from the library is what refuses it.
    call.for_ports([&](FCPortListEntry& entry) {
        if (MORIX_LoadHBAParametersFromTemplateFile(entry.pDevice, oem_type) != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to hba parameters from OEM template file");
        Log::DebugPrint("****** Successfully loaded hba parameters from OEM template file for HBA[%u], instance [%s]",
                        static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
    });
    return 0;
}

void reset_upload_state() {
    // Drops half-received images, so clients have to start again from the first packet.
    gUploads.clear();
    for (chunks::ChunkFile& saved : gSavedInfo) saved.forget();
    // Numbering restarts at save_info0, which may still exist on disk; generateFilePath clears the
    // name before it is used again.
    gSaveAdapterSaveInfoFileNumber = 0;
}

}  // namespace provider::fcport
