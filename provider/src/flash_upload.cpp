/*
 * Puts a flash image together from numbered packets and hands it over once it is whole. accept
 * checks the sizes and passes the packet to start or append, and both end in outcome, which
 * reports completion, the bytes still expected, or a last packet that came too early. The buffer
 * has the full announced size from the first packet on, and gCurrentImageBufferSize marks how much
 * of it is filled. After a complete answer the caller calls take_image, which empties the
 * assembler for the next upload, and may then have UploadBook drop the entry.
 */
#include "flash_upload.h"

#include "provider_log.h"

#include <cstdio>
#include <new>

namespace provider::upload {
namespace {

using Log = Brenik_NIC_Utils;

// The arguments go on to snprintf unchanged, so each must have exactly the type its format asks
// for; this is why callers cast sizes to unsigned long long for %llu. Longer messages are cut to
// 127 characters.
CmpiStatus failure(CMPIrc code, const char* format, auto... args) {
    char message[128];
    std::snprintf(message, sizeof message, format, args...);
    return CmpiStatus(code, message);
}

}  // namespace

// Turns a failed allocation into a CMPI status, which the method frame can answer. The size comes
// from the client, but accept has limited it to kMaxImageBytes before.
std::vector<std::uint8_t> allocate(const char* handler, std::uint64_t size) {
    try {
        return std::vector<std::uint8_t>(size);
    } catch (const std::bad_alloc&) {
        Log::LogError("%s: Error: Failed to allocate memory!", handler);
        throw CmpiStatus(CMPI_RC_ERR_FAILED, "Failed to allocate memory!");
    }
}

// Whatever the filler throws leaves here as a CmpiStatus, the type run_method catches.
void fill_packet(const char* handler, const Filler& fill, std::span<std::uint8_t> into) {
    try {
        fill(into);
    } catch (...) {
        Log::LogError("%s: Error: Caught an exception while saving data to local buffer!", handler);
        throw CmpiStatus(CMPI_RC_ERR_FAILED, "Caught an exception while saving data to local buffer!");
    }
}

CmpiStatus invalid_size(std::uint64_t size) {
    return failure(CMPI_RC_ERR_INVALID_PARAMETER, "Invalid Image buffer size, size=%llu!",
                   static_cast<unsigned long long>(size));
}

Accepted ImageAssembler::accept(const char* handler, std::uint64_t total, std::uint32_t packet_id, std::uint64_t size,
                                const Filler& fill) {
    Log::DebugPrint("%s: imageBufferSize=%llu", handler, static_cast<unsigned long long>(size));
    // Both size checks come before any state is touched, so a refused packet leaves an upload in
    // progress as it was.
    if (size == 0 || size > kMaxPacketBytes) {
        Log::LogError("%s: Error: Invalid Image buffer size, size=%llu!", handler, static_cast<unsigned long long>(size));
        throw invalid_size(size);
    }
    if (total == 0 || total > kMaxImageBytes) {
        Log::LogError("%s: Error: Invalid argument [%s]!", handler, "TotalImageBufferSize");
        throw failure(CMPI_RC_ERR_INVALID_PARAMETER, "Invalid argument [%s]!", "TotalImageBufferSize");
    }
    Log::DebugPrint("%s: CurrentPacketID = [%u]", handler, packet_id);
    // Without an upload in progress a packet of any id begins one, and the next packet must then
    // follow that id.
    if (packet_id == kFirstPacketId || !gExistingFlashUpdate) return start(handler, total, packet_id, size, fill);
    return append(handler, total, packet_id, size, fill);
}

// A new upload replaces the one in progress only once its first packet
// was read whole.
Accepted ImageAssembler::start(const char* handler, std::uint64_t total, std::uint32_t packet_id, std::uint64_t size,
                               const Filler& fill) {
    if (size > total) {
        Log::LogError("%s: Error: Invalid Image buffer size, size=%llu!", handler, static_cast<unsigned long long>(size));
        throw invalid_size(size);
    }
    if (packet_id == kFirstPacketId)
        Log::DebugPrint("%s: Start of a new flash update, resetting variables", handler);
    Log::DebugPrint("%s: **** Started New flash update. Allocating memory...", handler);
    // Filled as a local buffer first: if the allocation or the read throws, the members still
    // describe the earlier upload. Until the move both buffers exist at once.
    std::vector<std::uint8_t> image = allocate(handler, total);
    fill_packet(handler, fill, std::span(image).first(size));
    gFlashImageBuffer = std::move(image);
    gCurrentImageBufferSize = size;
    Log::DebugPrint("%s: gCurrentImageBufferSize = %llu", handler, static_cast<unsigned long long>(size));
    gExistingFlashUpdate = true;
    gLastPacketID = packet_id;
    // One packet can be the whole image: with a total of 100 and 100 bytes it is complete even
    // without the last packet's id. With the last id but only 60 bytes, outcome refuses it.
    gStartFlashUpdate = packet_id == kLastPacketId || gCurrentImageBufferSize == total;
    if (gStartFlashUpdate) gExistingFlashUpdate = false;
    return outcome(handler);
}

// A packet that does not continue the upload where it stands changes
// nothing: its bytes would land at another packet's place, or belong to
// an image of another size.
Accepted ImageAssembler::append(const char* handler, std::uint64_t total, std::uint32_t packet_id, std::uint64_t size,
                                const Filler& fill) {
    Log::DebugPrint("%s: **** Concatenating buffer to existing partial flash image...", handler);
    // The buffer's size is the total announced by the first packet, and each later packet must
    // repeat it. With 900 of 1000 bytes filled, a packet of 200 would reach 1100 and is refused,
    // leaving the 900 in place.
    if (total != gFlashImageBuffer.size() || gCurrentImageBufferSize + size > gFlashImageBuffer.size()) {
        Log::LogError("%s: Error: Invalid Image buffer size, size=%llu!", handler, static_cast<unsigned long long>(size));
        throw invalid_size(size);
    }
    // After id 3 the next must be 4, unless it is kLastPacketId, which may follow any packet;
    // outcome then checks by the byte count whether something is missing.
    if (packet_id != kLastPacketId && packet_id != gLastPacketID + 1) {
        Log::LogError("%s: Error: The incoming data packet is out of sequence, LastPacketID = [%llu], "
                      "CurrentPacketID = [%d]",
                      handler, static_cast<unsigned long long>(gLastPacketID), static_cast<int>(packet_id));
        throw failure(CMPI_RC_ERR_FAILED,
                      "The incoming data packet is out of sequence, LastPacketID = [%llu], CurrentPacketID = [%d]!",
                      static_cast<unsigned long long>(gLastPacketID), static_cast<int>(packet_id));
    }
    // The count moves on only after the read succeeded, so after a failure the same packet can be
    // sent again and overwrites what was partly written.
    fill_packet(handler, fill, std::span(gFlashImageBuffer).subspan(gCurrentImageBufferSize, size));
    gCurrentImageBufferSize += size;
    if (packet_id == kLastPacketId) {
        gStartFlashUpdate = true;
        gExistingFlashUpdate = false;
    } else {
        gLastPacketID = packet_id;
    }
    return outcome(handler);
}

Accepted ImageAssembler::outcome(const char* handler) {
    const std::uint64_t total = gFlashImageBuffer.size();
    if (gStartFlashUpdate && gCurrentImageBufferSize < total) {
        // The last packet came before all of the image: nothing of it is
        // flashed.
        const std::uint64_t received = gCurrentImageBufferSize;
        // Sets the count to 0, so it had to be copied for the message first. The upload is given
        // up, and the next packet starts a new one.
        reset();
        Log::LogError("%s: Error: Invalid Image buffer size, size=%llu!", handler,
                      static_cast<unsigned long long>(received));
        throw invalid_size(received);
    }
    if (!gStartFlashUpdate) {
        Log::DebugPrint("%s: **** Successfully saved the current buffer to existing flash image.  Expect [%llu] more "
                        "bytes",
                        handler, static_cast<unsigned long long>(total - gCurrentImageBufferSize));
        return {false, total - gCurrentImageBufferSize};
    }
    return {true, 0};
}

// Meant to be called after accept reported completion; it does not check this itself. The bytes
// are moved out, not copied.
std::vector<std::uint8_t> ImageAssembler::take_image() {
    std::vector<std::uint8_t> image = std::move(gFlashImageBuffer);
    reset();
    return image;
}

void ImageAssembler::reset() {
    gExistingFlashUpdate = false;
    gFlashImageBuffer = {};
    gCurrentImageBufferSize = 0;
    gLastPacketID = 0;
    gStartFlashUpdate = false;
}

// Erasing ends the life of the assembler, so references to it obtained earlier become invalid. An
// unknown serial number or a busy upload changes nothing.
void UploadBook::release_if_idle(const std::string& serial_number) {
    const auto found = uploads_.find(serial_number);
    if (found != uploads_.end() && found->second.idle()) uploads_.erase(found);
}

}  // namespace provider::upload
