// Shared inside the image-status code: byte order, the record signature of
// a chip type, and the whole-region transfers of image-status records.
#pragma once

#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/sdmdevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morix::imagestatus {

inline constexpr CoreYdqType kFirstDualImageType = 25;
inline constexpr CoreYdqType kAuxRecordType = 27;

// The image-status signature the chip type's records carry; none (nullopt)
// for chip type 26, whose records never count as valid.
std::optional<uint32_t> image_status_signature(CoreYdqType type);

// The model text of the port, for log lines.
std::string model_of(const SDMDevice& device);

// Result of reading one image-status region.
enum class ReadResult { ok, no_memory, failed };

// An image-status region as read: a zero-filled 64 KiB buffer whose first
// 16 bytes are the record.
struct StatusRegion {
    uint32_t region = 0;
    std::vector<uint8_t> bytes;

    bk_image_status record() const;
    void store(const bk_image_status& record);
    // Validity with the given signature (nullopt: never valid).
    bool valid(std::optional<uint32_t> signature) const;
};

// The fields of a region's record that decide which copy is active; all 0
// when the record is not valid with the signature.
struct StatusFacts {
    uint8_t mask = 0;
    uint16_t generation = 0;
    uint8_t bitmap = 0;
    uint8_t tool_id = 0;
};
StatusFacts facts_of(const StatusRegion& region, std::optional<uint32_t> signature);

ReadResult read_status_region(const SDMDevice& device, uint32_t region, StatusRegion& out);
// Reads the primary, then the secondary region of a pair: 0, -17 when no
// buffer could be had, `read_failure` when a read failed.
int read_status_pair(const SDMDevice& device, uint32_t primary_id, uint32_t secondary_id, StatusRegion& primary,
                     StatusRegion& secondary, int read_failure);

// Bytes of the region that a write and its read-back transfer: the whole
// region as the adapter's flash layout gives it, at most 64 KiB (64 KiB when
// the layout does not name it).
uint32_t transfer_size(const SDMDevice& device, uint32_t region);

}  // namespace morix::imagestatus
