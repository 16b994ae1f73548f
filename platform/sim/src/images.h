// The bytes of an adapter's flash: the image made from the description, the
// layout table, and what the driver derives from flash (boot-code and
// firmware versions, the active image set and copies).
#pragma once

#include "host.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bksim {

// Reads `length` bytes of flash at `address`; bytes past the flash read as
// 0xFF.
using FlashReader = std::function<std::vector<std::uint8_t>(std::uint64_t address, std::uint64_t length)>;

// An adapter's flash as its description makes it: the contents written, in
// order, over erased flash (later writes win where they overlap). Only what
// the description gives contents for is held, never the erased bulk.
class FlashImage {
public:
    explicit FlashImage(std::uint64_t size) : size_(size) {}
    std::uint64_t size() const { return size_; }
    // Writes `bytes` at `address`, cut at the end of the flash.
    void write(std::uint64_t address, std::span<const std::uint8_t> bytes);
    // Reads as a FlashReader does: what is not written, or past the flash,
    // reads 0xFF.
    std::vector<std::uint8_t> read(std::uint64_t address, std::uint64_t length) const;

    struct Span {
        std::uint64_t start;
        std::uint64_t length;
    };
    // The spans writes touched, widened to whole `block`s, sorted and
    // merged; everything outside them reads erased.
    std::vector<Span> written_blocks(std::uint64_t block) const;

private:
    struct Extent {
        std::uint64_t address;
        std::vector<std::uint8_t> bytes;
    };
    std::uint64_t size_;
    std::vector<Extent> extents_;
};

FlashImage build_flash_image(const Adapter& adapter);

// The 512-byte NVRAM image of the adapter's PCI function with this function
// number, and the VPD image (512 or 1024 bytes; the description's raw image,
// cut or zero-filled to that size, when it gives one).
std::vector<std::uint8_t> make_nvram(const Adapter& adapter, int pci_function);
std::vector<std::uint8_t> make_vpd(const Adapter& adapter, std::size_t size);

// The adapter's NVMe host identity as callback 80 answers it and the
// `nvme_params` generator stores it.
struct NvmeHostIdentity {
    std::array<std::uint8_t, 16> id{};
    std::string nqn;
};
NvmeHostIdentity nvme_host_identity(const Adapter& adapter);

// Versions as callback 18 reports them, from the firmware and boot code the
// adapter runs (see derive_running_firmware).
struct FlashVersions {
    std::uint32_t valid = 0;  // 0x01 firmware, 0x02 EFI, 0x04 FCode
    std::array<std::uint8_t, 4> fw{};
    std::array<std::uint8_t, 4> bios{};
    std::array<std::uint8_t, 4> fcode{};
    std::array<std::uint8_t, 4> efi{};
};
FlashVersions derive_flash_versions(const Adapter& adapter, const FlashReader& read);

// Running texts after a firmware reset: "a.b.c" of the RISC image in region
// 0x01 and "a.bb" of the x86 boot image in 0x07 (on FG-Q and FG-D running
// image set 2, in 0x02 and 0x09); nullopt where flash holds none.
std::optional<std::string> derive_running_firmware(const Adapter& adapter, const FlashReader& read);
std::optional<std::string> derive_running_bootcode(const Adapter& adapter, const FlashReader& read);

// The converged running versions: three version bytes of regions 0x40 and
// 0x45 (bytes 17-19), or of the description without those regions.
struct ConvergedVersions {
    std::array<std::uint8_t, 8> mpi{};
    std::array<std::uint8_t, 8> edc{};
};
ConvergedVersions derive_converged_versions(const Adapter& adapter, const FlashReader& read);

// The six active-region bytes of callback 67.
std::array<std::uint8_t, 6> derive_active_regions(const Adapter& adapter, const FlashReader& read);

// Building blocks, exposed for the checks of the image.
std::array<std::uint8_t, 16> image_status_record(std::uint8_t mask, std::uint16_t gen_num, std::uint8_t components,
                                                 std::uint8_t tool_id, std::uint32_t signature, bool bad_checksum);
// The PCI expansion-ROM image of code type `type` in `buffer`, walking the
// chain from its start and never leaving the buffer: its offset and code
// revision.
struct RomImage {
    std::size_t offset;
    std::uint16_t revision;
};
std::optional<RomImage> find_rom_image(std::span<const std::uint8_t> buffer, std::uint8_t type);
// Whether the buffer starts with a RISC firmware image (two big-endian word
// arrays, each with its length at word 3, each summing to 0), and its first
// array's words 4-6.
std::optional<std::array<std::uint32_t, 3>> risc_firmware_version(std::span<const std::uint8_t> buffer);

}  // namespace bksim
