// The factory single-region update without flash I/O: from the adapter's
// values, the region's current contents and the image file, the buffer the
// region is written with and how that write goes (writer, session, the
// statuses of its answers). The update reads first, builds, then writes; the
// tests and the fuzz target drive the build alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morix::flash::factory {

// Region codes with a path of their own.
inline constexpr std::uint32_t kFcFirmware = 0x01;
inline constexpr std::uint32_t kFcFirmware2 = 0x02;
inline constexpr std::uint32_t kSoftRomFirmware = 0x03;
inline constexpr std::uint32_t kFcBootCode = 0x07;
inline constexpr std::uint32_t kFcBootCode2 = 0x09;
inline constexpr std::uint32_t kFcoeBootCode = 0xA2;
inline constexpr std::uint32_t kFcoeFirmware = 0xA4;

// The largest FCoE firmware file the update takes.
inline constexpr std::size_t kFcoeFirmwareLimit = 0x80000;

// The first chip type whose writes run inside a flash-update session.
inline constexpr std::uint8_t kFirstSessionChipType = 25;

// Statuses of the build (besides 0).
inline constexpr std::uint32_t kFcoeFileTooLarge = 27;
inline constexpr std::uint32_t kFirmwareRefused = 30;
inline constexpr std::uint32_t kFcBootImagesUnreadable = 463;
inline constexpr std::uint32_t kFcoeBootImagesUnreadable = 464;
inline constexpr std::uint32_t kBootHeadersInvalid = 465;

// The adapter's values the update reads from the port record.
struct Adapter {
    std::uint8_t chip_type = 0;
    std::uint16_t device_id = 0;  // the port's PCI device ID
    std::uint16_t ssvid = 0;      // the chip property's subsystem IDs
    std::uint16_t ssdid = 0;
    bool pelko = false;      // a Pelko adapter
    bool free_volt = false;  // the OEM platform device of chip type 25
    std::string model;       // at most 18 characters
};

// The PCI device ID whose boot images are checked and patched in `region`.
std::uint16_t boot_code_device(std::uint32_t region, const Adapter& adapter);

// The supported-device value a firmware file of `region` must carry.
std::uint32_t firmware_supported_value(std::uint32_t region, std::uint8_t chip_type);

// The FC library writer a region's write goes through.
enum class Writer {
    block_aligned,  // AppUpdateOptionRomEx2: hands back "written, reset disabled"
    older,          // AppUpdateOptionRomEx: answers it as 0
};

// How a region's write goes and what its answers give.
struct WritePath {
    Writer writer = Writer::block_aligned;
    bool session = false;
    // The session start may answer "written, reset disabled" and still open.
    bool start_may_answer_not_activated = false;
    // The status of a "written, reset disabled" answer; none where the
    // writer never hands it back (any such answer is then a failed write).
    std::optional<std::uint32_t> reset_disabled;
    std::uint32_t write_failed = 0;
    std::uint32_t end_failed = 0;  // in a session only
};

WritePath write_path(std::uint32_t region, std::uint8_t chip_type);

struct BuildInput {
    std::uint32_t region = 0;
    Adapter adapter;
    std::span<const std::uint8_t> file;  // the image file, whole
    std::vector<std::uint8_t> current;   // the region's contents now (its layout size)
};

// The build's result: status 0 when the write may go, with the buffer to
// write (always the region's whole size) and how. A refused check of the
// boot images (463 to 465) reports as a failed write of status 0.
struct Plan {
    std::uint32_t status = 0;
    bool failed_check = false;
    WritePath path;
    std::vector<std::uint8_t> buffer;
};

// Checks and lays the file over the region's contents, or re-fits the boot
// code the region holds. `input.current` becomes the plan's buffer. No
// flash I/O.
Plan build_factory_region(BuildInput& input);

}  // namespace morix::flash::factory
