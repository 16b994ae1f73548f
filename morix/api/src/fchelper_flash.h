// The FC back end's flash operations: the versions in an adapter's flash
// and in an image file, the flash components, the three configuration
// payloads applied after a flash, and the option-ROM update itself.
#pragma once

#include "morix/morix_api.h"
#include "morix/sdmdevice.h"

#include <cstdint>

namespace morix::api::fc {

// ---- Versions ----

// The port's preload table version as a 64-byte "%d.%d.%d" text from the C
// allocator (*size 64); -1 when the port is not found, its version cannot
// be read or no memory is left.
MorixStatus FC_GetFwPreloadTablesVersion(const MORIX_SDMDevice* device, char** text, std::uint32_t* size);
// The version block of an image: 2 for a null image (block untouched);
// else the block is zeroed and filled only on success, a library failure
// answered mapped.
MorixStatus FC_GetFlashImageVersion(SBkfuVersions* versions, const std::uint8_t* image, std::uint32_t size);
// The same of the adapter's flash, read through the caller's record: 2 for
// a null block or record.
MorixStatus FC_GetAdapterVersions(MORIX_SDMDevice* device, SBkfuVersions* versions);
// Copies of the library's supported-adapter list and image version text,
// from the C allocator: 0, the library's status unchanged, or -1 when no
// memory is left (nothing handed out).
MorixStatus FC_GetFlashImageSupportedAdapters(SBkfuSupportedAdapter** list, std::uint32_t* count, char** text,
                                              const std::uint8_t* image, std::uint32_t size);
// The engine's component versions of every record with the port's names;
// the last call's status, 0 when none matches.
MorixStatus FC_GetFlashComponentVersion(const MORIX_SDMDevice* device, SFlashComponentsVersion* versions);

// ---- Payloads after a flash ----

// The payload kinds the option-ROM update passes with its board-config
// payload files.
inline constexpr std::uint32_t kDuvPayloadKind = 7;
inline constexpr std::uint32_t kFCBoardPayloadKind = 8;
inline constexpr const char* kDuvPayloadFile = "DUVBC.dat";
inline constexpr const char* kFCBoardPayloadFile = "ZFBC.dat";

// The chip type's preload payload file, when it is newer than the adapter's
// table (or forced): 0 written or not needed (also for a chip type without
// a payload), 1 or 13 the file cannot be opened or is corrupted, 350 no
// file or the write failed, 215 no record.
std::uint32_t FC_UpdateFWPreloadTableToHBA(SDMDevice* device);
// The board configurations from their payload files on chip types 25 and
// 27: 0 done, skipped or not applicable (a virtual port, another chip type
// or kind), 1 or 13 as above, 211 (Duv) or 360 (FC) no file or the update
// failed; the same for a null record or file name.
std::uint32_t FC_UpdateDuvBoardConfigFromFileToHBA(SDMDevice* device, const char* fileName, std::uint32_t kind);
std::uint32_t FC_UpdateFCBoardConfigFromFileToHBA(SDMDevice* device, const char* fileName, std::uint32_t kind);

// ---- Option-ROM update ----

// Writes the image file to the flash of the adapter behind the port with
// the device's two names (read once, at entry), then queues the adapter's
// new version texts for the tree and applies the post-flash payloads. 2 no
// such port, 29 a virtual port, 36 an FCoE function or the odd port of a
// chip type 17 or 26 adapter (nothing written), 6 a null device, else the
// engine's status mapped. `resetFlag` 0 keeps the adapter from resetting.
MorixStatus FC_doOptionROMUpdate(const MORIX_SDMDevice* device, const char* imageFile, std::uint32_t resetFlag);
// The engine's option-ROM update status as the API's.
MorixStatus OptionROMUpdateResult(std::uint32_t engineStatus);

}  // namespace morix::api::fc
