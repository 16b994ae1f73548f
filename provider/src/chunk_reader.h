// A file a client reads out in chunks over several method calls: each call
// names the index of the chunk it expects, gets that chunk and the index of
// the next, and the reply that carries the last chunk carries the end mark
// instead; the file is removed once the last chunk was handed out. Reads
// must come in order: a request for any other chunk fails and changes
// nothing. The file (path and next index) is the caller's state.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace provider::chunks {

inline constexpr std::uint32_t kChunkBytes = 262144;
inline constexpr std::uint32_t kEndMark = 0xFFFF;

// The file being read out; an empty path is no file.
struct ChunkFile {
    std::string path;
    std::uint32_t next = 0;

    void forget() {
        path.clear();
        next = 0;
    }
};

// The texts and sizes of one kind of chunked file.
struct ChunkOptions {
    const char* handler;          // begins every log line
    std::uint32_t chunk_bytes;    // the size of every chunk but the last
    const char* no_file;          // no file, or it cannot be opened (code 4)
    const char* index_argument;   // named in "Invalid argument [%s]!" when the seek fails (code 6)
    const char* output_failure;   // the delivery of a chunk failed (code 1)
    // The name of the next-chunk number in the log lines.
    const char* next_name = "gDumpFlags";
    // A request for another chunk than the one due: "Missing required
    // argument [<index_argument>]!" logged as an error and raised, or else
    // the mismatch line itself raised (code 4 either way).
    bool mismatch_as_missing_argument = false;
};

struct Chunk {
    std::span<const std::uint8_t> bytes;
    std::uint64_t total = 0;  // the file's size
    std::uint32_t next = 0;   // the index of the next chunk, or kEndMark
};

// The index of the last chunk of a non-empty file of `size` bytes.
std::uint64_t last_chunk_index(std::uint64_t size, std::uint32_t chunk_bytes);

// Serves chunk `requested` of `file` to `deliver`, which sets the reply
// (and may throw a CMPI status). Only once it returned does the file move
// on to the next chunk; after the last one the file is removed and
// forgotten. A file of 0 bytes is one empty last chunk; a file of more
// chunks than an index below the end mark can number is not served (code
// 4, the file stays). Failures throw the CMPI status of the method's reply.
void serve_chunk(ChunkFile& file, std::uint32_t requested, const ChunkOptions& options,
                 const std::function<void(const Chunk& chunk)>& deliver);

}  // namespace provider::chunks
