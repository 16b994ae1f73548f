// Option ROM: listing the layout, reading a region, and the two region
// writers (the boot-image preserving one and the dual-copy, token-aware one).
#include "bk_flash.h"

#include "bk_err.h"
#include "bk_flash_records.h"
#include "bk_nvram.h"
#include "bk_ofu.h"
#include "bk_vpdrefresh.h"
#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

using bk::FlashGroup;

// Lists, reads and writes adapter flash by region number. Reads and writes let bkfcapi_map_region
// turn the number into a start address and size, and check the caller's buffer against that size
// before touching flash. The first writer merges boot data already in flash into the new image
// under one FlashLock, then refreshes the version records kept outside it. The second checks for
// an update token while ofu_enabled is set and sends NVRAM and VPD regions of the dual-copy family
// through write_companion_copy. Other writes may end in a region reset, or with DisableReset in a
// refresh of the driver's version copy.
constexpr SDStatusCode kTokenNotSet = 0x200000C2;

// ---------------------------------------------------------------------------
// Data tables

// Regions the first writer writes with the boot-image preserving path, and
// those it writes as they are.
constexpr auto kPreservedRegions = std::to_array<std::uint32_t>({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFF});
// A region that maps but is neither here, in kPreservedRegions nor 0 is refused by the first
// writer as an invalid parameter.
constexpr auto kDirectRegions =
    std::to_array<std::uint32_t>({0x13, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x40, 0x41, 0x45, 0x46, 0x47});

// Regions written with DisableReset after which the driver refreshes its
// copy of the flash versions.
constexpr auto kRefreshAfterEx = std::to_array<std::uint32_t>({0x01, 0x07});
constexpr auto kRefreshAfterEx2 = std::to_array<std::uint32_t>({0x01, 0x02, 0x07, 0x09, 0x74, 0x97, 0xA2, 0xA4});

// Regions that need a live update token while online update is on.
constexpr auto kTokenRegionsQ =
    std::to_array<std::uint32_t>({0x01, 0x02, 0x07, 0x09, 0x66, 0x67, 0x9E, 0x9F, 0xD1, 0xD3, 0xF0, 0xF1});
// Holds every region of the q list and adds more.
constexpr auto kTokenRegionsD =
    std::to_array<std::uint32_t>({0x01, 0x02, 0x07, 0x09, 0x0A,  0x11,  0x66,  0x67,  0x9E,  0x9F,  0xCF,  0xD1,
                                  0xD2, 0xD3, 0xF0, 0xF1, 0x101, 0x102, 0x103, 0x105, 0x106, 0x108, 0x109, 0x10A});

// The two image copies of each NVRAM and VPD region of the dual-copy family.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 8> kCompanions{{
    {0x14, 0x10C},
    {0x15, 0x10D},
    {0x16, 0x10E},
    {0x17, 0x10F},
    {0xD4, 0x110},
    {0xD5, 0x111},
    {0xD6, 0x112},
    {0xD7, 0x113},
}};

// The blade adapter whose FRU EEPROM names the versions of the code in
// flash (the legacy adapters' VPD does: the table's vpd_version column).
constexpr std::uint16_t kFruSubVendor = 0x1E6B;
constexpr std::uint16_t kFruSubSystem = 0x0175;
// Returned when the flash write itself has already succeeded and only the VPD version fields could
// not be brought up to date.
constexpr SDStatusCode kVpdUpdateFailed = 0x20000106;

// Four groups always keep versions in their VPD; for the rest the device table decides.
bool refreshes_vpd(std::uint16_t device_id) {
    switch (bk::flash_group(device_id)) {
    case FlashGroup::e:
    case FlashGroup::t:
    case FlashGroup::q:
    case FlashGroup::d: return true;
    default: return bk::device_has(device_id, bk::cap::vpd_version);
    }
}

// Goes where bkfcapi_reset_region expects a region number, to ask for the version refresh instead
// of a region's reset.
constexpr std::uint32_t kResetVersions = 0x20261;
constexpr std::size_t kBootHalf = 256 * 1024;
constexpr std::size_t kBootWhole = 512 * 1024;

// Boot-image layout: data-structure offset word, "SVID" text, the marker.
constexpr std::size_t kPcirOffsetField = 24;
// Covers the fields read from the structure: the length at 16, the code type at 20 and the
// indicator at 21.
constexpr std::size_t kPcirBytes = 24;
constexpr std::size_t kSvidAt = 28;
constexpr std::size_t kSubsystemIdAt = 32;
// A six-byte marker starting here ends at 0x1FFFE, still within the first 128 KiB.
constexpr std::size_t kMarkerLastStart = 0x1FFF9;
// Copied from two bytes after the marker's start, so the block is the marker's last four bytes and
// the 508 that follow.
constexpr std::size_t kPreservedBlock = 512;
// Bounds the walk through the image chain, whatever lengths the images claim.
constexpr int kMaxImages = 10;
// Written as single characters so that sizeof gives 6, with no terminator counted.
constexpr std::uint8_t kMarker[6] = {'M', 'E', 'Y', 'D', 'Q', ' '};

template <std::size_t N>
bool listed(const std::array<std::uint32_t, N>& table, std::uint32_t region) {
    return std::ranges::find(table, region) != table.end();
}

// Works both ways: 0x14 gives 0x10C and 0x10C gives 0x14.
std::optional<std::uint32_t> companion_of(std::uint32_t region) {
    for (const auto& [a, b] : kCompanions) {
        if (region == a) return b;
        if (region == b) return a;
    }
    return std::nullopt;
}

bool has_text(std::span<const std::uint8_t> buf, std::size_t at, const char* text, std::size_t n) {
    // The position is compared with the size first, so the unsigned subtraction cannot wrap.
    return at <= buf.size() && buf.size() - at >= n && std::memcmp(buf.data() + at, text, n) == 0;
}

// Start of the first "MEYDQ " at a position first..last (relative to
// `base`) that lies wholly inside `buf`.
std::optional<std::size_t> find_marker(std::span<const std::uint8_t> buf, std::size_t base, std::size_t first,
                                       std::size_t last) {
    if (base > buf.size()) return std::nullopt;
    const std::size_t room = buf.size() - base;
    // Without this test the subtraction below would wrap for a short tail and let the search run
    // past the buffer.
    if (room < sizeof kMarker) return std::nullopt;
    // With 100 bytes and base 90 the room is 10, so the last start tried is 4. A `first` beyond
    // that finds nothing.
    const std::size_t stop = std::min(last, room - sizeof kMarker);
    for (std::size_t pos = first; pos <= stop; ++pos)
        if (std::memcmp(buf.data() + base + pos, kMarker, sizeof kMarker) == 0) return base + pos;
    return std::nullopt;
}

// Subtracts rather than adds, so a huge offset cannot overflow. In 512 bytes, 2 bytes at 510 fit
// and 2 at 511 do not.
bool fits(std::size_t size, std::size_t at, std::size_t n) { return at <= size && size - at >= n; }

// The checksum byte of an image: the 8-bit sum of bytes 0 to L - 3 negated
// into byte L - 1 (L = byte 2 x 512); skipped when L < 3 or the image is
// not wholly inside the buffer.
void fix_checksum(std::span<std::uint8_t> buf, std::size_t off) {
    if (!fits(buf.size(), off, 3)) return;
    // The length byte counts 512-byte units: 0x80 means 65536 bytes.
    const std::size_t len = std::size_t{buf[off + 2]} * 512;
    // Only a length byte of 0 falls below 3, since 1 already means 512.
    if (len < 3 || !fits(buf.size(), off, len)) return;
    buf[off + len - 1] = static_cast<std::uint8_t>(-bk::byte_sum(buf.subspan(off, len - 2)));
}

using bk::handle_of;

bool is_virtual(const bk_priv_db& pdb) { return pdb.interface_type != bk::kInterfacePhysical; }

// After a region of the 0x8001 adapter was reset, the library's copy of the
// versions it carries is read again.
void refresh_converged_versions(bk_priv_db* pdb, std::uint32_t region) {
    if (region == 0x40 || region == 0x45) {
        bkfcapi_query_adapter_versions(pdb);
        bkfcapi_get_flash_mpi_edc_versions(pdb);
    } else if (region == 0x2E) {
        bkfcapi_get_nic_bootcode_version(pdb);
    }
}

// Asks the driver to refresh its copy of the flash versions; its result is
// only traced.
void refresh_driver_versions(bk_priv_db* pdb, const char* fn, std::uint32_t region) {
    bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), "): Updating versions in driver database, region=", region, 16);
    const std::uint32_t ret = bkfcapi_reset_region(pdb, kResetVersions);
    bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), "): Updated versions in driver database, ret=", ret, 16);
}

// Refreshes what the adapter keeps about the code just written: the version
// fields of its VPD (from the image as written) and, on the blade adapter,
// the FRU version records (from the caller's image) with the status pulse
// after new firmware.
SDStatusCode refresh_boot_image_records(bk_priv_db* pdb, std::span<const std::uint8_t> written,
                                        std::span<const std::uint8_t> caller, std::uint32_t region) {
    constexpr const char* fn = "bkfcapi_preserve_update_flash";
    // Without adapter data there is no telling which records exist, so the write stands as a
    // success.
    if (pdb->hw_info == nullptr) return SD_ERR_NONE;
    const bk_hw_info& hw = *pdb->hw_info;
    // The size passed is that of the image as written, which for doubled boot code exceeds what
    // the caller supplied.
    if (refreshes_vpd(hw.device_id) &&
        bkfcapi_update_vpd_versions(pdb, written.data(), static_cast<std::uint32_t>(written.size()), region) != 0) {
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): Update VPD version fields failed.");
        return kVpdUpdateFailed;
    }
    // Both identifiers must match; other adapters are finished once their VPD is refreshed.
    if (hw.sub_vendor_id != kFruSubVendor || hw.sub_system_id != kFruSubSystem) return SD_ERR_NONE;
    if (region != 0x01 && region != 0x07) return SD_ERR_NONE;
    if (const auto st =
            bkfcapi_fill_and_update_fru_versions(pdb, caller.data(), static_cast<std::uint32_t>(caller.size()), region);
        st != 0)
        return bk::driver_failed(fn, handle_of(pdb), "): Update FRU version fields failed.", st);
    // Region 0x07 updates the FRU records too, but only region 0x01 goes on to the pulse.
    if (region == 0x01) {
        if (const auto st = bkfcapi_pulse_fru_status(pdb); st != 0)
            return bk::driver_failed(fn, handle_of(pdb), "): pulse FRU status failed.", st);
    }
    return SD_ERR_NONE;
}

// The boot code of the 0x2532 family is kept twice: the caller's first
// 256 KiB again at 256 KiB, in a buffer of at least 512 KiB padded with 0xFF.
std::vector<std::uint8_t> doubled_boot_code(std::span<const std::uint8_t> image) {
    // A 100 KiB image becomes 512 KiB with copies at 0 and at 256 KiB and 0xFF between and after
    // them. An image above 512 KiB keeps its full length.
    std::vector<std::uint8_t> out(std::max(image.size(), kBootWhole), 0xFF);
    std::ranges::copy(image, out.begin());
    const std::size_t n = std::min(image.size(), kBootHalf);
    // Overwrites whatever the caller's image had in the second 256 KiB.
    std::copy_n(image.begin(), n, out.begin() + kBootHalf);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Boot-image preservation

int bk::preserve_boot_data(std::span<const std::uint8_t> current, std::span<std::uint8_t> image) {
    // Walks the chain of images in the new data and carries the subsystem identifier and the
    // marked block over from flash into each x86 one. Works in place on `image`, only reads
    // `current`, and returns how many images it changed.
    constexpr const char* fn = "bkfcapi_preserve_update_flash";
    // Only an x86 image in the region carries anything to keep.
    if (!fits(current.size(), 0, kPcirOffsetField + 2)) return 0;
    // The word at 24 gives the place of the PCI data structure, counted from the start of the
    // image.
    const std::size_t cur_pcir = le16(current.data() + kPcirOffsetField);
    // 21 bytes suffice, as only the code type at offset 20 is read; a value other than 0 is not
    // x86 code.
    if (!fits(current.size(), cur_pcir, 21) || current[cur_pcir + 20] != 0) {
        bk_trace(kDbgInfo, fn, "): BIOS not found, nothing to preserve.");
        return 0;
    }
    // Looked up once, since every image in the new data takes its block from this single place.
    const auto cur_marker = find_marker(current, 0, 0, kMarkerLastStart);
    const bool cur_svid = has_text(current, kSvidAt, "SVID", 4) && fits(current.size(), kSubsystemIdAt, 2);

    int changed_images = 0;
    std::size_t off = 0;
    for (int n = 0; n < kMaxImages; ++n) {
        // The chain ends at the first place without the 0x55 0xAA signature. Images handled before
        // that keep their changes.
        if (!fits(image.size(), off, kPcirOffsetField + 2) || image[off] != 0x55 || image[off + 1] != 0xAA) {
            bk_trace(kDbgInfo, fn, "): No Valid Sig. ret=", off, 16);
            break;
        }
        // The stored offset is relative to its own image, so the image's start is added.
        const std::size_t pcir = off + le16(image.data() + off + kPcirOffsetField);
        if (!fits(image.size(), pcir, kPcirBytes) || !has_text(image, pcir, "PCIR", 4)) {
            bk_trace(kDbgInfo, fn, "): PCI data struct not found pcir_adr=", pcir, 16);
            break;
        }
        // Images of other code types are left as supplied, but their length still leads to the
        // next one.
        if (image[pcir + 20] == 0) {
            bool changed = false;
            // An identifier that is already equal is not copied, so it does not by itself count as
            // a change or touch the checksum.
            if (cur_svid && has_text(image, off + kSvidAt, "SVID", 4) && fits(image.size(), off + kSubsystemIdAt, 2) &&
                std::memcmp(image.data() + off + kSubsystemIdAt, current.data() + kSubsystemIdAt, 2) != 0) {
                std::copy_n(current.begin() + kSubsystemIdAt, 2,
                            image.begin() + static_cast<std::ptrdiff_t>(off + kSubsystemIdAt));
                changed = true;
            }
            const auto new_marker = find_marker(image, off, 1, kMarkerLastStart);
            // Both blocks must lie wholly inside their buffers; otherwise the new image keeps its
            // own block.
            if (new_marker && cur_marker && fits(current.size(), *cur_marker + 2, kPreservedBlock) &&
                fits(image.size(), *new_marker + 2, kPreservedBlock)) {
                std::copy_n(current.begin() + static_cast<std::ptrdiff_t>(*cur_marker + 2), kPreservedBlock,
                            image.begin() + static_cast<std::ptrdiff_t>(*new_marker + 2));
                changed = true;
            }
            // The checksum is redone only after a copy, so an untouched image keeps the one it
            // came with.
            if (changed) {
                fix_checksum(image, off);
                ++changed_images;
            }
        }
        // Counted in 512-byte units, so 0x0080 moves on by 65536 bytes.
        const std::size_t length = std::size_t{le16(image.data() + pcir + 16)} * 512;
        // Bit 7 of the indicator marks the last image. A length of 0 has to stop the walk too, as
        // `off` would never advance.
        if ((image[pcir + 21] & 0x80) != 0 || length == 0) break;
        off += length;
    }
    return changed_images;
}

// start_addr and region_size must describe the mapped region, and BufferSize must already be
// checked against it; SDUpdateOptionRomEx does both.
SDStatusCode bkfcapi_preserve_update_flash(bk_priv_db* pdb, std::uint8_t* pBuffer, std::uint32_t BufferSize,
                                           std::uint32_t region, std::uint32_t start_addr, std::uint32_t region_size) {
    constexpr const char* fn = "bkfcapi_preserve_update_flash";
    if (pdb == nullptr || pBuffer == nullptr) return SD_ERR_INVALID_PARAMETER;
    // Declared outside the try block because it is needed after the lock is gone: FlashLock is
    // released at the end of that block, before the version records are refreshed.
    std::vector<std::uint8_t> written;
    try {
        // The whole region is read even for a shorter image, since the data to keep can lie
        // anywhere in it.
        std::vector<std::uint8_t> current(region_size);
        // The caller's buffer stays as given; the merged image is our own.
        std::vector<std::uint8_t> image(pBuffer, pBuffer + BufferSize);
        // Read, merge and write in one hold, so that no other writer's
        // bytes in between are lost.
        const bk::FlashLock lock;
        if (!lock.held()) {
            bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): Flash lock failed.");
            return SD_ERR_UNKNOWN;
        }
        if (const auto st = bk::read_flash_held(pdb, current, start_addr); st != bk::kDrvOk)
            return bk::driver_failed(fn, handle_of(pdb), "): read flash callback failed. status=", st);
        // The count is not needed: the image is written whether or not anything was carried over.
        bk::preserve_boot_data(current, image);
        const FlashGroup group = bk::flash_group(*pdb);
        // Doubling follows the merge, so both copies hold the preserved data.
        written =
            group == FlashGroup::e && (region == 0x07 || region == 0xFF) ? doubled_boot_code(image) : std::move(image);
        if (const auto st = bk::write_flash_held(pdb, written, start_addr); st != bk::kDrvOk)
            return bk::driver_failed(fn, handle_of(pdb), "): write flash callback failed. status=", st);
    } catch (const std::bad_alloc&) {
        return SD_ERR_OUT_OF_MEMORY;
    }
    // Passes two images: the VPD versions come from what was written, the FRU versions from the
    // caller's own bytes.
    return refresh_boot_image_records(pdb, written, {pBuffer, BufferSize}, region);
}

// ---------------------------------------------------------------------------
// Layout and reads

extern "C" SDStatusCode SDGetOptionRomLayout(int Device, SD_UINT16 /*HbaDevPortNum*/, SDM_OPT_ROM_LAYOUT* pLayout) {
    constexpr const char* fn = "SDGetOptionRomLayout";
    return bk::port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
            if (pLayout == nullptr) return SD_ERR_INVALID_PARAMETER;
            std::span<const bk_flash_region> entries;
            std::uint32_t bytes = 0;
            // Without adapter data the list stays empty and the call succeeds with 0 regions.
            if (const bk_hw_info* hw = pdb->hw_info; hw != nullptr) {
                // The table length is in bytes; the quotient is capped at the array's size so that
                // a larger stored length cannot lead past it.
                entries = {hw->flt.data(),
                           std::min<std::size_t>(hw->flt_len / sizeof(bk_flash_region), hw->flt.size())};
                bytes = hw->flt_len;
            }
            const auto n = static_cast<std::uint32_t>(entries.size());
            // NoOfRegions is capacity on entry and count on return. A caller may pass 0 to learn
            // how many entries to provide, then call again.
            if (pLayout->NoOfRegions < n) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): buffer too small, regions=", n, 10);
                pLayout->NoOfRegions = n;
                return SD_ERR_BUFFER_TOO_SMALL;
            }
            pLayout->Size = bytes;
            pLayout->NoOfRegions = n;
            // The caller's array runs past the declared single element.
            auto* out = reinterpret_cast<SDM_OPT_ROM_REGION*>(reinterpret_cast<std::uint8_t*>(pLayout) +
                                                              offsetof(SDM_OPT_ROM_LAYOUT, Region));
            for (std::uint32_t i = 0; i < n; ++i) {
                // Only the low 16 bits of the code are the region number: 0x00010014 is reported
                // as 0x14.
                const SDM_OPT_ROM_REGION r{entries[i].code & 0xFFFF, entries[i].size};
                std::memcpy(out + i, &r, sizeof r);
            }
            return SD_ERR_NONE;
        });
}

extern "C" SDStatusCode SDGetOptionRomEx(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT8* pBuffer,
                                         SD_UINT32 BufferSize, SD_UINT32 Region) {
    constexpr const char* fn = "SDGetOptionRomEx";
    return bk::port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
            std::uint64_t start = 0;
            std::uint64_t size = 0;
            if (bkfcapi_map_region(pdb.get(), Region, &start, &size) != 0) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): No such Region=", Region, 16);
                return SD_ERR_INVALID_REQUEST;
            }
            // The buffer must hold the whole region, as there are no partial reads. The size
            // needed is traced but not returned; SDGetOptionRomLayout supplies it.
            if (BufferSize < size) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): buffer too small, actual size=", size, 16);
                return SD_ERR_BUFFER_TOO_SMALL;
            }
            if (pBuffer == nullptr) return SD_ERR_INVALID_PARAMETER;
            // Reads exactly the region's size and leaves the rest of a larger buffer alone.
            if (const auto st = bkfcapi_read_flash(pdb.get(), pBuffer, size, start); st != bk::kDrvOk) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): read flash failed. status=", st, 16);
                return SD_ERR_UNKNOWN;
            }
            return SD_ERR_NONE;
        });
}

// ---------------------------------------------------------------------------
// First writer

extern "C" SDStatusCode SDUpdateOptionRomEx(int Device, SD_UINT16 DisableReset, SD_UINT8* pBuffer, SD_UINT32 BufferSize,
                                            SD_UINT32 Region) {
    constexpr const char* fn = "SDUpdateOptionRomEx";
    return bk::port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            bk_priv_db* pdb = port.get();
            if (is_virtual(*pdb)) return bk::refuse_vport(fn, handle);
            // This group is served by the second writer only.
            if (bk::flash_group(*pdb) == FlashGroup::converged) return SD_ERR_NOT_SUPPORTED;
            std::uint64_t start = 0;
            std::uint64_t size = 0;
            if (bkfcapi_map_region(pdb, Region, &start, &size) != 0) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): No such Region=", Region, 16);
                return SD_ERR_UNKNOWN;
            }
            // A shorter buffer is accepted.
            if (BufferSize > size) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): buffer too big, actual size=", size, 16);
                return SD_ERR_OPTION_ROM_TOO_BIG;
            }

            // Kept instead of returned at once, because the DisableReset branch below still
            // refreshes and traces after a failed write before handing the status back.
            SDStatusCode status = SD_ERR_NONE;
            if (Region == 0x00) {
                status = SD_ERR_OPTION_ROM_INVALID_REGION;
            } else if (listed(kPreservedRegions, Region)) {
                status =
                    bkfcapi_preserve_update_flash(pdb, pBuffer, BufferSize, Region, static_cast<std::uint32_t>(start),
                                                  static_cast<std::uint32_t>(size));
            } else if (listed(kDirectRegions, Region)) {
                if (const auto st = bkfcapi_write_flash(pdb, pBuffer, BufferSize, start); st != bk::kDrvOk) {
                    bk_trace_handle(bk::kDbgError, fn, handle, "): write flash failed for Region=", Region, 16);
                    status = bk::driver_failed(fn, handle_of(pdb), " status=", st);
                }
            } else {
                bk_trace_handle(bk::kDbgError, fn, handle, "): Invalid Region=", Region, 16);
                status = SD_ERR_INVALID_PARAMETER;
            }

            if (DisableReset != 0) {
                if (listed(kRefreshAfterEx, Region)) refresh_driver_versions(pdb, fn, Region);
                bk_trace_handle(bk::kDbgInfo, fn, handle, "): Reset disabled by App for Region=", Region, 16);
                return status;
            }
            if (status != SD_ERR_NONE) return status;
            // Only this group is reset by the first writer, and only when the answer is 0.
            if (bk::flash_group(*pdb) == FlashGroup::dev8001 && bkfcapi_is_region_reset_needed(pdb, Region) == 0) {
                if (const auto st = bkfcapi_reset_region(pdb, Region); st != 0)
                    return bk::driver_failed(fn, handle_of(pdb), "): Reset failed for Region=", st);
                // Comes after the reset, since the versions read back are those of the code then
                // running.
                refresh_converged_versions(pdb, Region);
            }
            return SD_ERR_NONE;
        });
}

// ---------------------------------------------------------------------------
// Second writer

namespace {

// Groups other than q and d never need a token, even while online update is on.
bool needs_token(FlashGroup group, std::uint32_t region) {
    if (group == FlashGroup::q) return listed(kTokenRegionsQ, region);
    if (group == FlashGroup::d) return listed(kTokenRegionsD, region);
    return false;
}

// Writes an NVRAM or VPD copy of the dual-copy family: the blocks of the
// region become the blocks of its companion copy with the caller's bytes at
// the region's place, read and written in one hold.
SDStatusCode write_companion_copy(bk_priv_db* pdb, std::span<const std::uint8_t> data, std::uint32_t region,
                                  std::uint32_t companion) {
    constexpr const char* fn = "bkfcapi_update_option_rom_ex2";
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t c_start = 0;
    std::uint64_t c_size = 0;
    // The result is not looked at, because bkfcapi_update_option_rom_ex2 has already mapped this
    // region. The companion is mapped here for the first time and is checked.
    bkfcapi_map_region(pdb, region, &start, &size);
    // The size must match exactly, where the ordinary path also takes less.
    if (data.size() != size) return SD_ERR_INVALID_REQUEST;
    if (bkfcapi_map_region(pdb, companion, &c_start, &c_size) != 0) {
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): No such Region=", companion, 16);
        return SD_ERR_INVALID_REQUEST;
    }
    const std::uint64_t block = pdb->hw_info != nullptr ? pdb->hw_info->flash_block_size : 0;
    const auto own_span = bk::block_span(start, size, block);
    const auto c_span = bk::block_span(c_start, c_size, block);
    // Refused with the same translated status as an invalid driver request, before any flash
    // access.
    if (!own_span || !c_span) return SDXlateSDMErr(bk::kDrvInvalidRequest, 0);
    // The copy only works for copies of one size at one offset within their
    // blocks; anything else would mix or overrun the two spans.
    if (c_size != size || start - own_span->start != c_start - c_span->start) {
        // With 64 KiB blocks, regions at 0x10200 and 0x30200 both lie 0x200 into their block and
        // may be paired if their sizes agree.
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): companion region does not match, Region=", companion,
                        16);
        return SD_ERR_INVALID_REQUEST;
    }
    try {
        // Sized by the companion's span, which the check above has made as long as the region's
        // own. It is allocated before the lock is taken.
        std::vector<std::uint8_t> blocks(c_span->length);
        const bk::FlashLock lock;
        if (!lock.held()) {
            bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): Flash lock failed.");
            return SD_ERR_UNKNOWN;
        }
        // The read is from the companion's blocks and the write below goes to the region's own, so
        // what surrounds the region there afterwards comes from the companion copy.
        if (const auto st = bk::read_flash_held(pdb, blocks, c_span->start); st != bk::kDrvOk)
            return bk::driver_failed(fn, handle_of(pdb), "): Unable to retrieve rsize", st);
        std::ranges::copy(data, blocks.begin() + static_cast<std::ptrdiff_t>(c_start - c_span->start));
        if (const auto st = bk::write_flash_held(pdb, blocks, own_span->start); st != bk::kDrvOk)
            return bk::driver_failed(fn, handle_of(pdb), "): Unable to write data to flash. status=", st);
    } catch (const std::bad_alloc&) {
        return SD_ERR_OUT_OF_MEMORY;
    }
    return SD_ERR_NONE;
}

// For q and d the reset waits while online update is on; SDOnlineActivateFlashUpdate resets the
// firmware region later. The other groups listed do not look at ofu_enabled.
bool resets_after_write(FlashGroup group) {
    switch (group) {
    case FlashGroup::t:
    case FlashGroup::converged:
    case FlashGroup::dev8001:
    case FlashGroup::dev8031: return true;
    case FlashGroup::q:
    case FlashGroup::d: return ofu_enabled == 0;
    default: return false;
    }
}

}  // namespace

SDStatusCode bkfcapi_update_option_rom_ex2(bk_priv_db* pdb, std::uint16_t DisableReset, const std::uint8_t* pBuffer,
                                           std::uint32_t BufferSize, std::uint32_t Region) {
    constexpr const char* fn = "SDUpdateOptionRomEx2";
    if (pdb == nullptr) return SD_ERR_DEVICE_NOT_FOUND;
    const std::uint32_t handle = handle_of(pdb);
    if (is_virtual(*pdb)) return bk::refuse_vport(fn, handle);
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    if (bkfcapi_map_region(pdb, Region, &start, &size) != 0) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): No such Region=", Region, 16);
        return SD_ERR_UNKNOWN;
    }
    // Tested after the mapping, so either number gets this answer only if it maps; otherwise the
    // caller sees SD_ERR_UNKNOWN.
    if (Region == 0x00 || Region == 0xFFFFFFFF) return SD_ERR_OPTION_ROM_INVALID_REGION;
    if (pBuffer == nullptr) return SD_ERR_INVALID_PARAMETER;
    const FlashGroup group = bk::flash_group(*pdb);
    // The token file is consulted only while online update is on and the region needs it. Nonzero
    // means no live token was found or none could be checked, and the write is refused.
    if (ofu_enabled != 0 && needs_token(group, Region) && bkfcapi_is_fut_exist(pdb) != 0) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): Flash update token not set, Region=", Region, 16);
        return kTokenNotSet;
    }
    // This path returns directly, so DisableReset has no effect on these regions and neither a
    // reset nor a version refresh follows.
    if (group == FlashGroup::d) {
        if (const auto companion = companion_of(Region))
            return write_companion_copy(pdb, {pBuffer, BufferSize}, Region, *companion);
    }
    if (BufferSize > size) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): buffer too big, actual size=", size, 16);
        return SD_ERR_OPTION_ROM_TOO_BIG;
    }
    if (const auto st = bkfcapi_write_flash(pdb, pBuffer, BufferSize, start); st != bk::kDrvOk)
        return bk::driver_failed(fn, handle_of(pdb), "): Unable to write data to flash.", st);

    if (DisableReset != 0) {
        // Reached only after a successful write, unlike the refresh in SDUpdateOptionRomEx.
        if (listed(kRefreshAfterEx2, Region)) refresh_driver_versions(pdb, fn, Region);
        bk_trace_handle(bk::kDbgInfo, fn, handle, "): Reset disabled by App for Region=", Region, 16);
        return SD_ERR_NONE;
    }
    // Both conditions must hold: the group resets after writes, and the region's answer is 0.
    // Otherwise the write alone counts as success.
    if (resets_after_write(group) && bkfcapi_is_region_reset_needed(pdb, Region) == 0) {
        if (const auto st = bkfcapi_reset_region(pdb, Region); st != 0)
            return bk::driver_failed(fn, handle_of(pdb), "): Unable to write data to flash.", st);
        if (group == FlashGroup::dev8001) refresh_converged_versions(pdb, Region);
    }
    return SD_ERR_NONE;
}

// Only turns the device handle into a port; the checks are in bkfcapi_update_option_rom_ex2, so
// callers that already hold a port get the same ones.
extern "C" SDStatusCode SDUpdateOptionRomEx2(int Device, SD_UINT16 DisableReset, SD_UINT8* pBuffer,
                                             SD_UINT32 BufferSize, SD_UINT32 Region) {
    return bk::port_entry("SDUpdateOptionRomEx2", Device, SD_ERR_DEVICE_NOT_FOUND,
                          [&](const bk_port_ref& pdb, std::uint32_t) -> SDStatusCode {
                              return bkfcapi_update_option_rom_ex2(pdb.get(), DisableReset, pBuffer, BufferSize,
                                                                   Region);
                          });
}
