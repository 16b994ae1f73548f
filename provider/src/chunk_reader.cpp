/*
 * Hands out a file one chunk per call, keeping no state of its own: the position lives in the
 * caller's ChunkFile. A call opens the file, checks its size and the requested index, reads the
 * chunk and passes it to the caller's function. Only after that does it advance the index or,
 * after the last chunk, remove the file.
 */
#include "chunk_reader.h"

#include "cmpiwrap/status.h"
#include "provider_log.h"
#include "state_folder.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace provider::chunks {
namespace {

using Log = Brenik_NIC_Utils;

// Never returns, so the checks below need no return after calling it.
[[noreturn]] void fail(const ChunkOptions& options, CMPIrc code, const std::string& message) {
    Log::LogError("%s: Error: %s", options.handler, message.c_str());
    throw CmpiStatus(code, message);
}

std::string invalid_argument(const char* name) {
    char message[128];
    std::snprintf(message, sizeof message, "Invalid argument [%s]!", name);
    return message;
}

// Reads what the file holds at `offset`, at most `count` bytes.
std::vector<std::uint8_t> read_at(int fd, std::uint64_t offset, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t got = 0;
    // pread may give fewer bytes than asked for, so reading goes on until the buffer is full or
    // the file ends. The last chunk is usually shorter, hence the resize.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

// Rounds up to whole chunks, then subtracts one: with chunks of 262144 bytes, a file of 262144
// gives 0 and one of 262145 gives 1. A size of 0 would wrap around, so callers test for it first.
std::uint64_t last_chunk_index(std::uint64_t size, std::uint32_t chunk_bytes) {
    return (size + chunk_bytes - 1) / chunk_bytes - 1;
}

void serve_chunk(ChunkFile& file, std::uint32_t requested, const ChunkOptions& options,
                 const std::function<void(const Chunk& chunk)>& deliver) {
    // An empty path leaves the descriptor invalid and so ends in the same no_file failure as a
    // file that cannot be opened.
    const brenik::files::Fd fd =
        file.path.empty() ? brenik::files::Fd() : state::open_own_file_at(file.path);
    if (!file.path.empty() && !fd.valid())
        Log::DebugPrint("%s: Error Failed to open the file %s", options.handler, file.path.c_str());
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) fail(options, CMPI_RC_ERR_INVALID_PARAMETER, options.no_file);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Log::DebugPrint("%s: Dump file size = %llu", options.handler, static_cast<unsigned long long>(size));
    // An index equal to the end mark could not be told from the end. With chunks of 262144 bytes
    // the limit is 65535 chunks, the last having index 65534.
    if (size > 0 && last_chunk_index(size, options.chunk_bytes) >= kEndMark)
        fail(options, CMPI_RC_ERR_INVALID_PARAMETER, options.no_file);
    // A chunk already handed out cannot be fetched again, since the index has moved past it.
    if (requested != file.next) {
        char message[160];
        std::snprintf(message, sizeof message, "%s: Error %s != uDumpFlags, that is %u != %u", options.handler,
                      options.next_name, file.next, requested);
        Log::DebugPrint("%s", message);
        if (!options.mismatch_as_missing_argument) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, message);
        std::snprintf(message, sizeof message, "Missing required argument [%s]!", options.index_argument);
        fail(options, CMPI_RC_ERR_INVALID_PARAMETER, message);
    }
    // Widened before multiplying: index 16384 times 262144 is already 2^32, too large for 32 bits.
    const std::uint64_t offset = std::uint64_t{file.next} * options.chunk_bytes;
    Log::DebugPrint("%s: uOffset = %llu", options.handler, static_cast<unsigned long long>(offset));
    if (offset > size && size > 0) {
        Log::DebugPrint("%s: Error failed to seek to uOffset = %llu", options.handler,
                        static_cast<unsigned long long>(offset));
        fail(options, CMPI_RC_ERR_NOT_FOUND, invalid_argument(options.index_argument));
    }
    const std::vector<std::uint8_t> bytes = read_at(fd.get(), offset, options.chunk_bytes);
    Log::DebugPrint("%s: Requested buffer size to read = %u", options.handler, options.chunk_bytes);
    Log::DebugPrint("%s: Actually read buffer size = %u", options.handler, static_cast<unsigned>(bytes.size()));
    // The test for 0 must come first to keep last_chunk_index from wrapping. For 600000 bytes in
    // chunks of 262144 the last index is 2, and that chunk holds 75712 bytes.
    const bool last = size == 0 || file.next == last_chunk_index(size, options.chunk_bytes);
    // The chunk only views the local buffer, so deliver must copy whatever it keeps.
    const Chunk chunk{bytes, size, last ? kEndMark : file.next + 1};
    Log::DebugPrint("%s: Saving the content to output buffer...", options.handler);
    try {
        deliver(chunk);
    } catch (const CmpiStatus&) {
        // Throws before the index moves, so the client can ask for the same chunk again.
        fail(options, CMPI_RC_ERR_FAILED, options.output_failure);
    }
    if (!last) {
        file.next = chunk.next;
        return;
    }
    (void)state::remove_own_file_at(file.path);
    // Done whether or not the removal worked, so a later request finds no file to read.
    file.forget();
}

}  // namespace provider::chunks
