// A flash image a client uploads in packets over several method calls,
// assembled in memory: one upload per adapter (by serial number), so that
// two clients' uploads to different adapters never mix. A packet is refused
// before it changes anything when it is empty, larger than a packet may be,
// would end past the image's announced size, or comes out of sequence; an
// image is complete only when every announced byte arrived. The same
// assembler serves every class that takes an image this way.
#pragma once

#include "cmpiwrap/status.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace provider::upload {

inline constexpr std::uint64_t kMaxPacketBytes = 16777216;
// The largest image an upload takes: no adapter's flash is larger.
inline constexpr std::uint64_t kMaxImageBytes = 256ull * 1024 * 1024;
inline constexpr std::uint32_t kFirstPacketId = 0;
inline constexpr std::uint32_t kLastPacketId = 0xFFFF;

// Fills the packet's bytes; a failure to read an element throws.
using Filler = std::function<void(std::span<std::uint8_t> into)>;

// What one accepted packet did.
struct Accepted {
    bool complete = false;
    std::uint64_t expected_more = 0;  // bytes still to come
};

// One adapter's upload; the five fields are its whole state.
class ImageAssembler {
public:
    // Takes one packet of `size` bytes (filled by `fill`) of an image of
    // `total` bytes numbered `packet_id`. Refusals throw the CMPI status
    // the method reports (code 4 for sizes, 1 for the rest); `handler`
    // begins their log lines.
    Accepted accept(const char* handler, std::uint64_t total, std::uint32_t packet_id, std::uint64_t size,
                    const Filler& fill);
    // The complete image; the upload is idle afterwards.
    std::vector<std::uint8_t> take_image();
    // Forgets the upload.
    void reset();

    bool idle() const { return !gExistingFlashUpdate && !gStartFlashUpdate; }
    // The bytes received so far (for the partial image file).
    std::span<const std::uint8_t> received() const {
        return std::span(gFlashImageBuffer).first(gCurrentImageBufferSize);
    }

private:
    Accepted start(const char* handler, std::uint64_t total, std::uint32_t packet_id, std::uint64_t size,
                   const Filler& fill);
    Accepted append(const char* handler, std::uint64_t total, std::uint32_t packet_id, std::uint64_t size,
                    const Filler& fill);
    Accepted outcome(const char* handler);

    bool gExistingFlashUpdate = false;
    std::vector<std::uint8_t> gFlashImageBuffer;
    std::uint64_t gCurrentImageBufferSize = 0;
    std::uint64_t gLastPacketID = 0;
    bool gStartFlashUpdate = false;
};

// The uploads of one class, by adapter serial number; an idle upload holds
// no memory.
class UploadBook {
public:
    ImageAssembler& of(const std::string& serial_number) { return uploads_[serial_number]; }
    // Drops the adapter's upload when it is idle.
    void release_if_idle(const std::string& serial_number);
    std::size_t size() const { return uploads_.size(); }
    void clear() { uploads_.clear(); }

private:
    std::map<std::string, ImageAssembler> uploads_;
};

// A buffer of `size` bytes: "Failed to allocate memory!" (code 1) when
// there is no memory for it.
std::vector<std::uint8_t> allocate(const char* handler, std::uint64_t size);
// Fills `into`; any failure of `fill` is "Caught an exception while saving
// data to local buffer!" (code 1).
void fill_packet(const char* handler, const Filler& fill, std::span<std::uint8_t> into);

// "Invalid Image buffer size, size=%llu!" (code 4).
CmpiStatus invalid_size(std::uint64_t size);

}  // namespace provider::upload
