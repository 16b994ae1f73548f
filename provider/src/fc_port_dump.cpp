// The firmware dump of an FC port, kept in a numbered file of the unified
// API's working folder and read out in chunks, and the reset of a port's
// NVRAM to its defaults.
#include "fc_port_methods.h"

#include "provider_log.h"
#include "state_folder.h"

#include "brenik/paths.h"

#include "brenik/files.h"
#include "morix/morix_api.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace provider::fcport {
namespace {

using Log = Brenik_NIC_Utils;

constexpr const char* kDumpFailed = "Failed to generate minidump";

// The one dump held for reading, kept between calls: GetFirmwareDump sets its path and puts next
// at 0, and GetFirmwareDumpBuffer serves from it.
chunks::ChunkFile gMiniDump;
std::uint32_t gMiniDumpFileNumber = 0;

const chunks::ChunkOptions kChunkOptions{kHandler, chunks::kChunkBytes, kDumpFailed, "DumpFlags",
                                         "Caught an exception while saving data to output ImageBuffer!"};

// The next dump file's host path; nullopt when the working folder is not
// the provider's to write in.
std::optional<std::string> generateMiniDumpFilePath() {
    char name[256];
    // The number is used up as the name is built, before the folder is checked, so a refused
    // folder still advances it: fc_minidump0 first, then fc_minidump1.
    std::snprintf(name, sizeof name, "%s/fc_minidump%u", state::kWorkingFolder, gMiniDumpFileNumber++);
    const auto folder = state::working_folder();
    if (!folder) return std::nullopt;
    return brenik::paths::resolve(name);
}

// A dump that did not reach its file whole is not served: the file is
// removed and the path forgotten.
[[noreturn]] void dump_failed(MethodCall& call, bool created) {
    // created is false when create_file_at gave no file, and then nothing is removed. Removal
    // needs the path, so it comes before forget().
    if (created) (void)state::remove_own_file_at(gMiniDump.path);
    gMiniDump.forget();
    call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::error, "%s", kDumpFailed);
}

// Writes the dump to a new file at the current path: its size.
std::uint64_t write_dump(MethodCall& call, std::span<const std::uint8_t> dump) {
    brenik::files::Fd fd = state::create_file_at(gMiniDump.path);
    if (!fd.valid()) dump_failed(call, false);
    const bool written = dump.empty() || brenik::files::write_all(fd.get(), dump);
    // release() gives up the descriptor so that close is called by hand and its result seen; a
    // failed close counts as a failed write.
    const bool closed = ::close(fd.release()) == 0;
    struct stat st {};
    // The size is taken from the closed file, not from the dump's length, and a file that cannot
    // be examined is treated as not written.
    if (!written || !closed || ::lstat(gMiniDump.path.c_str(), &st) != 0) dump_failed(call, true);
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

CMPIUint32 RestoreDefaultNvram(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // call.fail does not return, so the log line below is reached only for a port that was
        // reset.
        if (const MorixStatus r = MORIX_RestoreDefaultNVRAM(entry.pDevice); r != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to restore default nvram, ErrorCode=%u!", r);
        Log::DebugPrint("****** Successfully restored default nvram for HBA[%u], instance [%s]",
                        static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
    });
    return 0;
}

CMPIUint32 GetFirmwareDump(MethodCall& call) {
    const std::string& key = call.key();
    const _morix_list_t* adapters = MORIX_GetAdapterList();
    // Cleared before the adapter check, so a call that ends in NoAnswer leaves no earlier dump's
    // path either.
    gMiniDump.path.clear();
    if (adapters == nullptr || adapters->Count == 0) throw NoAnswer{};
    call.for_ports([&](FCPortListEntry& entry) {
        const auto path = generateMiniDumpFilePath();
        if (!path) call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::error, "%s", kDumpFailed);
        gMiniDump.path = *path;
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        const MorixStatus r = MORIX_SDGetFwDump2(entry.pDevice->DeviceHandle, 0, &buffer, &size);
        // Taken over before r is looked at, so the buffer has the same owner whether the call
        // fails below or goes on to write the dump.
        const LibraryBuffer<std::uint8_t> held(buffer);
        if (r != 0) {
            call.out().setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(r)));
            gMiniDump.path.clear();
            call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::debug, "MORIX_SDGetFwDump2() failed for InstanceID=%s, errorCode=%u",
                      key.c_str(), r);
        }
        // A new dump is read from its start, whatever position the last one had reached.
        gMiniDump.next = 0;
        // A null buffer counts as an empty dump whatever size says; write_dump then skips the
        // write and leaves a file of size 0.
        const std::uint64_t written =
            write_dump(call, std::span<const std::uint8_t>(buffer, buffer == nullptr ? 0 : size));
        call.out().setArg("TotalImageBufferSize", CmpiData(static_cast<CMPIUint64>(written)));
        call.out().setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(0)));
        Log::DebugPrint("%s: TotalImageBufferSize = %u", kHandler, static_cast<unsigned>(written));
    });
    return 0;
}

// serve_chunk picks the piece and the callback turns it into outputs. Without options the dump's
// own kChunkOptions apply, and MethodExecutionStatus is set only when the caller passes one.
CMPIUint32 reply_chunk(MethodCall& call, chunks::ChunkFile& file, std::uint32_t requested,
                       const chunks::ChunkOptions* options, std::optional<CMPIUint32> execution_status) {
    const chunks::ChunkOptions& chosen = options == nullptr ? kChunkOptions : *options;
    const char* handler = call.handler();
    chunks::serve_chunk(file, requested, chosen, [&](const chunks::Chunk& chunk) {
        call.set_bytes("ImageBuffer", chunk.bytes, chosen.output_failure);
        call.out().setArg("ImageBufferSize", CmpiData(static_cast<CMPIUint64>(chunk.bytes.size())));
        call.out().setArg("TotalImageBufferSize", CmpiData(static_cast<CMPIUint64>(chunk.total)));
        // The position goes out under the name GetFirmwareDumpBuffer reads it in by, so a caller
        // can hand it back in its next call.
        call.out().setArg("DumpFlags", CmpiData(static_cast<CMPIUint32>(chunk.next)));
        if (execution_status) call.out().setArg("MethodExecutionStatus", CmpiData(*execution_status));
        Log::DebugPrint("%s: ****Begin return variables****", handler);
        Log::DebugPrint("%s: ImageBufferSize = %u", handler, static_cast<unsigned>(chunk.bytes.size()));
        Log::DebugPrint("%s: TotalImageBufferSize = %llu", handler, static_cast<unsigned long long>(chunk.total));
        Log::DebugPrint("%s: DumpFlags = %u", handler, chunk.next);
        if (execution_status) Log::DebugPrint("%s: MethodExecutionStatus = %u", handler, *execution_status);
        Log::DebugPrint("%s: ****End return variables****", handler);
    });
    return 0;
}

CMPIUint32 GetFirmwareDumpBuffer(MethodCall& call) {
    (void)call.key();
    const auto requested = call.required_as<CMPIUint32>("DumpFlags");
    Log::DebugPrint("%s: DumpFlags=%u", kHandler, requested);
    Log::DebugPrint("%s: gDumpFlags=%u", kHandler, gMiniDump.next);
    return reply_chunk(call, gMiniDump, requested);
}

void reset_dump_state() {
    gMiniDump.forget();
    gMiniDumpFileNumber = 0;
}

}  // namespace provider::fcport
