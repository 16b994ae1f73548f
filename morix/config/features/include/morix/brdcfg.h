/* Board and feature configuration areas: the feature mask of the converged
 * adapters, which tells whether the adapter's personality may be changed in
 * the field, and the version of the on-board processor (Duv) board
 * configuration of the 32 Gb and 64 Gb FC adapters. */
#ifndef MORIX_BRDCFG_H
#define MORIX_BRDCFG_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* Flash region holding the feature mask. */
#define BRDCFG_FEATURE_MASK_REGION 0x82u
/* The field-changeable code that lets the personality change in the field. */
#define BRDCFG_PERSONALITY_FIELD_CHANGEABLE 2u

/* Stores the field-changeable code (0-3) of the adapter's feature mask in
 * `mask`. 0; 8 without a device; 121 for chip types other than 21 and 24;
 * otherwise the status of the failing region size or data read. */
MORIX_EXPORT uint32_t GetAdapterFeatureMask(const SDMDevice *device, uint8_t *mask);

/* Bytes of a whole Duv board-configuration image (the .dat reader builds one
 * of this size for region 0xCF). */
#define DUV_BRDCFG_IMAGE_SIZE 0x20000u
/* The image does not start with the Duv board-configuration signature, or is
 * too short to hold its version. */
#define DUV_BRDCFG_INVALID_IMAGE 22u

#pragma pack(push, 1)
/* Where the board-config version comparison collects the adapter's and the
 * file's versions. Each version: major, minor, sub-minor, build. */
typedef struct _DuvBrdCfgVersionRecord {
    uint8_t Reserved[12];      /* not touched by the version readers */
    uint8_t AdapterVersion[4];
    uint8_t FileVersion[4];
} DuvBrdCfgVersionRecord;
#pragma pack(pop)

/* The version of a whole (DUV_BRDCFG_IMAGE_SIZE-byte) Duv board-config image
 * into record->AdapterVersion: 0, or 22 when the image's first
 * little-endian word is not the "_TL_" signature. The signature decides:
 * the 32-bit word sum over the image is computed for the debug log only
 * (the table's own checksum covers its data alone, and the regions hold
 * other bytes after it). A null image or record gives 0 with nothing
 * written. The chip revision is not used. */
MORIX_EXPORT uint32_t GetAdapterDuvBrdCfgVersion(const uint8_t *image, DuvBrdCfgVersionRecord *record,
                                                 uint16_t revision);

/* The same over an image of `size` bytes (a region read from the adapter):
 * only the words inside `size` are summed, and an image shorter than the
 * eight bytes of signature and version gives 22. */
MORIX_EXPORT uint32_t GetAdapterDuvBrdCfgVersionEx(const uint8_t *image, uint32_t size,
                                                   DuvBrdCfgVersionRecord *record, uint16_t revision);

#ifdef __cplusplus
}

#include <array>
#include <cstddef>
#include <optional>
#include <span>

static_assert(sizeof(DuvBrdCfgVersionRecord) == 20);
static_assert(offsetof(DuvBrdCfgVersionRecord, AdapterVersion) == 12 &&
              offsetof(DuvBrdCfgVersionRecord, FileVersion) == 16);

namespace morix {

// The four-part version (major, minor, sub-minor, build) of the Duv
// board-config image in `image`, or nothing when the image does not carry
// the signature and version. Reads nothing past the span; the word sum is
// only logged.
MORIX_EXPORT std::optional<std::array<uint8_t, 4>> duv_board_config_version(std::span<const uint8_t> image);

}  // namespace morix
#endif

#endif
