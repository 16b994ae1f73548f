// Flash and firmware versions: expansion-ROM boot images, RISC firmware
// images, MPI, Duv and EDC versions, the converged adapter's versions, the
// active image set and the driver's active-region report.
#include "bk_flash.h"

#include "bk_err.h"
#include "bk_flash_records.h"
#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// PCI expansion-ROM image header and data structure offsets.
constexpr std::size_t kRomHeaderBytes = 26;  // through the data-structure offset word at 24
// This offset counts from the image header; the kPcir offsets below count from the data structure
// that the word at 24 points to.
constexpr std::size_t kPcirOffsetField = 24;
constexpr std::size_t kPcirBytes = 24;
// Stored as a count of 512-byte units, which read_image turns into bytes.
constexpr std::size_t kPcirImageLength = 16;
constexpr std::size_t kPcirCodeRevision = 18;
constexpr std::size_t kPcirCodeType = 20;
constexpr std::size_t kPcirIndicator = 21;
constexpr std::uint8_t kLastImage = 0x80;

constexpr std::uint8_t kCodeX86 = 0;
constexpr std::uint8_t kCodeFCode = 1;
constexpr std::uint8_t kCodeEfi = 3;

// The header and its data structure must both lie inside one window, so a structure starting after
// byte 256 - 24 = 232 makes the image count as not found.
constexpr std::size_t kBootWindow = 256;
constexpr std::uint64_t kFlashFwAddress = 0x100000;
constexpr std::uint32_t kFlashFwSignature = 0x40400003;
constexpr std::uint32_t kEdcCookie = 0x5555BBBB;
// An upper limit, since read_region_head cuts the read to the region's size. The versions
// themselves need just the first 20 bytes.
constexpr std::size_t kConvergedFlashRead = 0x10000;
constexpr std::size_t kMpiDuvRead = 256;
constexpr std::size_t kImageStatusBytes = 16;
constexpr std::array<std::uint32_t, 2> kImageStatusSignatures{0xFACEFADE, 0xFACEFADF};

// Bits of hw_info's fcoe_valid. bkfcapi_get_nic_bootcode_version sets 0x10, 0x20 and 0x40 in the
// same word, so a new bit must avoid those too.
constexpr std::uint32_t kHwFcoeMpiRunning = 0x01;
constexpr std::uint32_t kHwFcoeEdcRunning = 0x02;
constexpr std::uint32_t kHwFcoeMpiFlash = 0x04;
constexpr std::uint32_t kHwFcoeEdcFlash = 0x08;

// Bits of the node's flash_versions_valid, a different word from fcoe_valid. The x86 version has
// no bit here.
constexpr std::uint32_t kNodeFlashFw = 0x01;
constexpr std::uint32_t kNodeFlashEfi = 0x02;
constexpr std::uint32_t kNodeFlashFcode = 0x04;

using bk::handle_of;

void trace_err(const char* fn, const bk_priv_db* pdb, const char* text, std::uint64_t number = 0,
               std::uint8_t radix = 0) {
    bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), text, number, radix);
}

// One expansion-ROM image located inside a buffer.
struct RomImage {
    std::size_t offset = 0;
    std::size_t pcir = 0;  // absolute offset of its data structure
    std::uint16_t revision = 0;
    std::uint8_t code_type = 0;
    bool last = false;
    std::uint64_t length = 0;  // bytes
};

// The difference matters to the walk: find_rom_image ends silently on `end`, but traces an error
// on `bad_pcir`, where a header was present and its data structure had the wrong signature.
enum class Walk { found, end, bad_pcir };

// Reads the image header at `offset`; `end` when there is no complete image
// header there (or its data structure is past the buffer).
Walk read_image(std::span<const std::uint8_t> buf, std::size_t offset, RomImage& img) {
    // The offset is compared with the size first so that the unsigned subtraction cannot wrap; the
    // data-structure test below follows the same pattern.
    if (offset > buf.size() || buf.size() - offset < kRomHeaderBytes) return Walk::end;
    const std::uint8_t* p = buf.data() + offset;
    if (p[0] != 0x55 || p[1] != 0xAA) return Walk::end;
    // The 16-bit word is relative to this image and not to the buffer: an image at 512 whose word
    // is 0x1C has its data structure at 512 + 28 = 540.
    const std::size_t pcir = offset + bk::le16(p + kPcirOffsetField);
    if (pcir > buf.size() || buf.size() - pcir < kPcirBytes) return Walk::end;
    const std::uint8_t* d = buf.data() + pcir;
    if (std::memcmp(d, "PCIR", 4) != 0) return Walk::bad_pcir;
    // Fields are filled after every check has passed, so a result other than `found` leaves img as
    // the caller had it.
    img.offset = offset;
    img.pcir = pcir;
    // A stored length of 0x0080 gives 128 * 512 = 65536 bytes. Zero is passed through, and
    // find_rom_image has to stop on it.
    img.length = std::uint64_t{bk::le16(d + kPcirImageLength)} * 512;
    img.revision = bk::le16(d + kPcirCodeRevision);
    img.code_type = d[kPcirCodeType];
    img.last = (d[kPcirIndicator] & kLastImage) != 0;
    return Walk::found;
}

// The image of code type `ctype`, walking the chain inside `buf`.
std::optional<RomImage> find_rom_image(std::span<const std::uint8_t> buf, std::uint8_t ctype) {
    std::size_t offset = 0;
    for (;;) {
        RomImage img;
        switch (read_image(buf, offset, img)) {
        case Walk::end: return std::nullopt;
        case Walk::bad_pcir:
            bk_trace(bk::kDbgError, "bkfcapi_find_image", ": PCI data signature does not match.");
            return std::nullopt;
        case Walk::found: break;
        }
        // The type is compared before the length is looked at, so an image matches even when its
        // body runs past the buffer. read_boot_window depends on this: it holds 256 bytes of
        // images that may be many kilobytes long.
        if (img.code_type == ctype) return img;
        // A zero length would repeat the same offset for ever. Keeping the length within the
        // remaining bytes keeps offset at or below buf.size(), which also makes the subtraction
        // here valid; an offset equal to the size ends the walk in read_image.
        if (img.last || img.length == 0 || img.length > buf.size() - offset) return std::nullopt;
        offset += static_cast<std::size_t>(img.length);
    }
}

// Outcome of reading one 256-byte boot window: the image found (if any) and
// how far the next window moves.
struct WindowResult {
    // Separates a failed transfer, on which callers stop, from a window that was read but holds no
    // matching image.
    bool read_ok = false;
    std::optional<RomImage> image;
    // Stays 0 when the read failed, nothing matched or the match was the last image, so the
    // caller's address does not move.
    std::uint64_t advance = 0;
};

WindowResult read_boot_window(bk_priv_db* pdb, std::uint64_t address, std::uint8_t ctype, const char* fn,
                              const char* read_failed) {
    WindowResult r;
    std::array<std::uint8_t, kBootWindow> window{};
    if (const auto st = bkfcapi_read_flash(pdb, window.data(), window.size(), address); st != bk::kDrvOk) {
        trace_err(fn, pdb, read_failed, ctype, 10);
        trace_err(fn, pdb, " status=", st, 16);
        return r;
    }
    r.read_ok = true;
    // Image lengths are multiples of 512, so the walk can never step to a second image inside 256
    // bytes. A match is therefore the image at the window's own address, and its length alone
    // leads to the next one.
    r.image = find_rom_image(window, ctype);
    if (r.image && !r.image->last) r.advance = r.image->length;
    return r;
}

// Reads up to `want` bytes of a region's start; empty when not mapped or
// not read.
std::vector<std::uint8_t> read_region_head(bk_priv_db* pdb, std::uint32_t region, std::size_t want, const char* fn,
                                           const char* map_failed, const char* read_failed) {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    if (bkfcapi_map_region(pdb, region, &start, &size) != 0) {
        trace_err(fn, pdb, map_failed);
        return {};
    }
    // A region shorter than `want` yields a shorter buffer, so callers must check the size before
    // indexing. The same check catches the empty result of a failed map or read.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(want, size)));
    if (const auto st = bkfcapi_read_flash(pdb, buf.data(), buf.size(), start); st != bk::kDrvOk) {
        trace_err(fn, pdb, read_failed, st, 16);
        return {};
    }
    return buf;
}

template <std::size_t N>
bool any_nonzero(const std::uint8_t (&bytes)[N], std::size_t n) {
    // The count is cut to the array size, so a length taken from a driver record cannot lead past
    // the end. A count of 0 gives false.
    return std::any_of(bytes, bytes + std::min(n, N), [](std::uint8_t b) { return b != 0; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Image walkers

const std::uint8_t* bkfcapi_find_image(std::span<const std::uint8_t> buffer, std::uint8_t ctype,
                                       std::uint64_t* next_image) {
    const auto img = find_rom_image(buffer, ctype);
    if (!img) return nullptr;
    // Written just when another image follows, so the caller must set a starting value. It is the
    // length of the image found, to be added to that image's position and not to the start of the
    // buffer.
    if (!img->last && next_image != nullptr) *next_image = img->length;
    // Points into the caller's buffer and is valid for as long as that storage is.
    return buffer.data() + img->offset;
}

// Formats the revision of the matching image as text and returns 0, or returns 1 with `version`
// untouched.
std::uint32_t bkfcapi_get_bootcode_version(std::span<const std::uint8_t> buffer, std::uint8_t ctype, char* version,
                                           std::uint32_t version_size) {
    constexpr const char* fn = "bkfcapi_get_bootcode_version";
    if (version == nullptr || version_size == 0 || buffer.data() == nullptr || buffer.empty()) {
        bk_trace(bk::kDbgError, fn, ": invalid parameter.");
        return 1;
    }
    const auto img = find_rom_image(buffer, ctype);
    if (!img) {
        bk_trace(bk::kDbgError, fn, ": image not found. type=", ctype, 10);
        return 1;
    }
    // The high byte is the major number and the low byte the minor one, both printed in decimal:
    // 0x0305 becomes " 3.05" with a leading space, and 0x0A05 becomes "10.05".
    const unsigned major = img->revision >> 8;
    const unsigned minor = img->revision & 0xFF;
    char text[16];
    const int n = std::snprintf(text, sizeof text, major < 100 ? "%2u.%.2u" : "%.2u.%.2u", major, minor);
    // The text is written whole or not at all: " 3.05" has 5 characters, so version_size must be
    // at least 6.
    if (n < 0 || static_cast<std::uint32_t>(n) + 1 > version_size) return 1;
    std::memcpy(version, text, static_cast<std::size_t>(n) + 1);
    return 0;
}

// Checks a firmware image made of two arrays of big-endian words that lie back to back. Each array
// keeps its length, in words, in its own word 3 and must sum to zero. Returns the start of the
// first array, or null when any test fails.
const std::uint8_t* bkfcapi_find_ombra_fw(std::span<const std::uint8_t> buffer, std::uint32_t region) {
    constexpr const char* fn = "bkfcapi_find_ombra_fw";
    // For region 0xFF the image is looked for 0x80000 bytes into the buffer; for other regions it
    // is at the start.
    const std::uint64_t start = region == 0xFF ? 0x80000 : 0;
    const std::uint64_t size = buffer.size();
    // Words 0 to 6 (length and version) must at least be there.
    if (buffer.data() == nullptr || start > size || size - start < 28) {
        bk_trace(bk::kDbgError, fn, ": Invalid length=", 0, 10);
        return nullptr;
    }
    const std::uint8_t* image = buffer.data() + start;
    const std::uint64_t room = (size - start) / 4;  // whole words inside the buffer
    const auto word = [image](std::uint64_t i) { return bk::be32(image + 4 * i); };
    // Held in 64 bits so that l1 + 4 and l1 + l2 cannot wrap, whatever the image claims.
    const std::uint64_t l1 = word(3);
    // l1 + 4 words must be present because the next read is word l1 + 3, the length field of the
    // second array.
    if (l1 == 0 || l1 > size || l1 + 4 > room) {
        bk_trace(bk::kDbgError, fn, ": Invalid length=", l1, 10);
        return nullptr;
    }
    const std::uint64_t l2 = word(l1 + 3);
    if (l2 == 0 || l2 > size) {
        bk_trace(bk::kDbgError, fn, ": Invalid length=", l2, 10);
        return nullptr;
    }
    // The room test keeps both sums inside the buffer. With 4096 bytes from start 0 there is room
    // for 1024 words: lengths 600 and 400 pass, while 600 and 500 fail although 1100 is below the
    // byte size.
    if (l1 + l2 > size || l1 + l2 > room) {
        bk_trace(bk::kDbgError, fn, ": Invalid total length=", l1 + l2, 10);
        bk_trace(bk::kDbgError, fn, ", image not found.");
        return nullptr;
    }
    std::uint32_t sum = 0;
    // The 32-bit sum wraps on purpose: an intact array adds up to a multiple of 2^32 and so leaves
    // 0.
    for (std::uint64_t i = 0; i < l1; ++i) sum += word(i);
    if (sum != 0) {
        bk_trace(bk::kDbgError, fn, ": first array chksum err.");
        return nullptr;
    }
    // The sum carries on from the first array, but it is known to be 0 here, so this tests the
    // second array by itself.
    for (std::uint64_t i = l1; i < l1 + l2; ++i) sum += word(i);
    if (sum != 0) {
        bk_trace(bk::kDbgError, fn, ": second array chksum err.");
        return nullptr;
    }
    return image;
}

// Returns 1 on success and 0 when there is no valid image, the reverse of
// bkfcapi_get_bootcode_version.
std::uint32_t bkfcapi_get_ombra_fw_version(std::span<const std::uint8_t> buffer, char* pvstr, std::uint32_t vstr_len,
                                           std::uint32_t* pret_len, std::uint32_t region) {
    const std::uint8_t* image = bkfcapi_find_ombra_fw(buffer, region);
    if (image == nullptr) {
        bk_trace(bk::kDbgError, "bkfcapi_get_ombra_fw_version", ": Firmware Image does not exist");
        return 0;
    }
    // Words 4, 5 and 6 of the first array. The 28-byte minimum in bkfcapi_find_ombra_fw guarantees
    // that they exist.
    const std::uint32_t major = bk::be32(image + 16);
    const std::uint32_t minor = bk::be32(image + 20);
    const std::uint32_t sub = bk::be32(image + 24);
    char text[48];
    // Versions 8, 7 and 3 give " 8.07.03". Three 32-bit numbers of up to 10 digits and two dots
    // take 32 characters, which fits in text.
    const int n = std::snprintf(text, sizeof text, major > 99 ? "%.2u.%.2u.%.2u" : "%2u.%.2u.%.2u", major, minor, sub);
    const auto len = static_cast<std::uint32_t>(std::max(n, 0));
    if (pvstr != nullptr && vstr_len != 0) {
        // A short destination gets a cut but terminated string, unlike the boot-code version,
        // which is refused when it does not fit.
        const std::uint32_t copied = std::min(len, vstr_len - 1);
        std::memcpy(pvstr, text, copied);
        pvstr[copied] = '\0';
    }
    // Reports the full size including the terminator, even when the copy was cut: 9 for "
    // 8.07.03". A caller can pass a null pvstr to learn the size first.
    if (pret_len != nullptr) *pret_len = len + 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Versions of a port's adapter

void bkfcapi_read_flash_versions(bk_priv_db* pdb, bk::bk_hba_node* phba_node) {
    constexpr const char* fn = "bkfcapi_read_flash_versions";
    if (pdb == nullptr || phba_node == nullptr) return;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    if (bkfcapi_map_region(pdb, 0x07, &address, &size) != 0) {
        trace_err(fn, pdb, "): No such Region=", 0x07, 16);
        return;
    }
    bk::bk_hba_node& node = *phba_node;
    // The order of the types is the order in which images are expected in flash, because the
    // address moves just past an image that was found. If the x86 image is absent, the FCode
    // search looks at the same address; an image stored out of this order is not found.
    for (const std::uint8_t type : {kCodeX86, kCodeFCode, kCodeEfi}) {
        const WindowResult w = read_boot_window(pdb, address, type, fn, "): read flash bootcode failed for type=");
        // A failed read also skips the firmware version below, but keeps what earlier rounds have
        // stored in the node.
        if (!w.read_ok) return;
        if (!w.image) {
            trace_err(fn, pdb, "): version not found. type=", type, 10);
        } else if (w.image->revision != 0) {
            // A revision of 0 counts as no version and leaves the node's fields as they were,
            // though the address still moves past the image.
            const auto hi = static_cast<std::uint8_t>(w.image->revision >> 8);
            const auto lo = static_cast<std::uint8_t>(w.image->revision & 0xFF);
            if (type == kCodeX86) {
                // The x86 revision is stored twice, as bytes and as text, so 0x0305 also gives
                // "3.05". No valid bit goes with it.
                node.flash_bios_version[0] = hi;
                node.flash_bios_version[1] = lo;
                std::snprintf(node.running_bootcode_version, sizeof node.running_bootcode_version, "%d.%02d", hi, lo);
            } else if (type == kCodeFCode) {
                node.flash_fcode_version[0] = hi;
                node.flash_fcode_version[1] = lo;
                node.flash_versions_valid |= kNodeFlashFcode;
            } else {
                node.flash_efi_version[0] = hi;
                node.flash_efi_version[1] = lo;
                node.flash_versions_valid |= kNodeFlashEfi;
            }
        }
        // With an x86 image of 65536 bytes at the region start, the next window is read 65536
        // bytes further on. After the last image the address stays, so the remaining types are
        // sought in the same window.
        address += w.advance;
    }
    // The firmware version is read from a fixed flash address and not through the layout table.
    std::array<std::uint8_t, 32> fw{};
    if (const auto st = bkfcapi_read_flash(pdb, fw.data(), fw.size(), kFlashFwAddress); st != bk::kDrvOk) {
        trace_err(fn, pdb, "): read flash fw failed. status=", st, 16);
        return;
    }
    // The first little-endian word must match before bytes 4 to 6 are taken as the version.
    if (bk::le32(fw.data()) == kFlashFwSignature) {
        std::copy_n(fw.begin() + 4, 3, node.flash_fw_version);
        node.flash_versions_valid |= kNodeFlashFw;
    } else {
        trace_err(fn, pdb, "): flash fw version failed.");
    }
}

void bkfcapi_get_flash_mpi_duv_versions(bk_priv_db* pdb, std::uint8_t* pmpi, std::uint8_t* pduv) {
    constexpr const char* fn = "bkfcapi_get_flash_mpi_duv_versions";
    if (pdb == nullptr) return;
    std::uint32_t mpi_region = 0xD3;
    std::uint32_t duv_region = 0xD1;
    // Group d reports which image set is active, and the secondary set has its own two regions. If
    // the report fails, the primary regions stay selected, so the versions shown may not be those
    // of the active set.
    if (bk::flash_group(*pdb) == bk::FlashGroup::d) {
        bk_active_regions active{};
        if (const auto st = bkfcapi_get_active_regions(pdb, &active); st != 0) {
            trace_err(fn, pdb, "): failed to get active regions. ret=", st, 16);
            trace_err(fn, pdb, "): continuing with primary versions.");
        } else if (active.ActiveGlobalRegions == 2) {
            bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), "): using secondary image set versions.");
            mpi_region = 0xF0;
            duv_region = 0xF1;
        }
    }
    const auto mpi = read_region_head(pdb, mpi_region, kMpiDuvRead, fn, "): map mpi region failed.",
                                      "): read flash failed for MPI, status=");
    // The four parts are the last bytes of the 32-bit words at 16, 20, 24 and 28, so 32 bytes are
    // needed. A short or failed read leaves pmpi untouched and the Duv version is still tried.
    if (mpi.size() >= 32 && pmpi != nullptr) {
        pmpi[0] = mpi[19];
        pmpi[1] = mpi[23];
        pmpi[2] = mpi[27];
        pmpi[3] = mpi[31];
    }
    const auto duv = read_region_head(pdb, duv_region, kMpiDuvRead, fn, "): map duv region failed.",
                                      "): read flash failed for DUV, status=");
    // The bytes are stored in the opposite order to the output, so byte 79 comes first; this needs
    // 80 bytes.
    if (duv.size() >= 80 && pduv != nullptr) {
        pduv[0] = duv[79];
        pduv[1] = duv[78];
        pduv[2] = duv[77];
        pduv[3] = duv[76];
    }
}

std::uint32_t bkfcapi_query_adapter_versions(bk_priv_db* pdb) {
    constexpr const char* fn = "bkfcapi_query_adapter_versions";
    if (pdb == nullptr || pdb->hw_info == nullptr) return bk::kDrvInvalidRequest;
    bk_hw_info& hw = *pdb->hw_info;
    const std::uint32_t status = bk::call_driver<bk::bk_cna_adapter_versions_cb>(
        pdb, fn, bk::no_inputs, [&hw](const bk::bk_cna_adapter_versions_cb& r) {
            // Copies at most 8 bytes and tells whether any of them is nonzero. An all-zero version
            // is still copied but earns no valid bit, and bytes of dst beyond the reported length
            // keep their old value.
            const auto take = [](const bk::bk_cna_region_version& e, std::uint8_t(&dst)[8]) {
                const std::size_t n = std::min<std::size_t>(e.version_length, sizeof dst);
                std::copy_n(e.version, n, dst);
                return any_nonzero(e.version, n);
            };
            const auto& mpi = r.versions.entries[0];
            // The copy is a side effect of the last operand, so the region and location tests must
            // stay before it; otherwise another entry's version could overwrite the stored one.
            if (mpi.region == 0x40 && mpi.location == 1 && take(mpi, hw.mpi_running_ver))
                hw.fcoe_valid |= kHwFcoeMpiRunning;
            const auto& edc = r.versions.entries[1];
            if (edc.region == 0x45 && edc.location == 1 && edc.version_length != 0 && take(edc, hw.edc_running_ver))
                hw.fcoe_valid |= kHwFcoeEdcRunning;
        });
    if (status == bk::kDrvNoMemory)
        trace_err(fn, pdb, "): CNA adapter versions alloc failed.");
    else if (status != bk::kDrvOk)
        trace_err(fn, pdb, "): CNA query port failed, status=", status, 16);
    return status;
}

// Reads the versions held in flash, while bkfcapi_query_adapter_versions asks the driver for the
// running ones. The two use separate fields and valid bits, so either can be missing without
// harming the other.
void bkfcapi_get_flash_mpi_edc_versions(bk_priv_db* pdb) {
    constexpr const char* fn = "bkfcapi_get_flash_mpi_edc_versions";
    if (pdb == nullptr || pdb->hw_info == nullptr) return;
    bk_hw_info& hw = *pdb->hw_info;
    struct Target {
        std::uint32_t region;
        // A reference into hw_info: writing through a const Target still changes the adapter's
        // record.
        std::uint8_t (&version)[8];
        std::uint32_t valid_bit;
        bool cookie;
    };
    const std::array<Target, 2> targets{
        {{0x40, hw.mpi_flash_ver, kHwFcoeMpiFlash, false}, {0x45, hw.edc_flash_ver, kHwFcoeEdcFlash, true}}};
    for (const auto& t : targets) {
        const auto head = read_region_head(pdb, t.region, kConvergedFlashRead, fn, "): map region failed.",
                                           "): read flash failed. status=");
        // The version ends at byte 19, so 20 bytes are needed. An empty buffer from a failed map
        // or read, already traced, is skipped here too, and the other target is still tried.
        if (head.size() < 20) continue;
        if (t.cookie && bk::le32(head.data()) != kEdcCookie) {
            trace_err(fn, pdb, "): PHY FW cookie mismatch.");
            continue;
        }
        // Three zero bytes count as no version, so the stored version and its valid bit are left
        // alone.
        if (head[17] == 0 && head[18] == 0 && head[19] == 0) continue;
        std::copy_n(head.begin() + 17, 3, t.version);
        hw.fcoe_valid |= t.valid_bit;
    }
}

// Walks the boot images of region 0x2E in the same way as bkfcapi_read_flash_versions does for
// region 0x07, but stores the results in hw_info.
void bkfcapi_get_nic_bootcode_version(bk_priv_db* pdb) {
    constexpr const char* fn = "bkfcapi_get_nic_bootcode_version";
    if (pdb == nullptr || pdb->hw_info == nullptr) return;
    bk_hw_info& hw = *pdb->hw_info;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    if (bkfcapi_map_region(pdb, 0x2E, &address, &size) != 0) {
        trace_err(fn, pdb, "): map region failed.");
        return;
    }
    struct Target {
        std::uint8_t type;
        std::uint8_t (&version)[8];
        std::uint32_t valid_bit;
    };
    // The order matters as in the other walk: x86, FCode, then EFI, each sought where the last
    // image found ended.
    const std::array<Target, 3> targets{
        {{kCodeX86, hw.nic_bios_ver, 0x10}, {kCodeFCode, hw.nic_fcode_ver, 0x20}, {kCodeEfi, hw.nic_efi_ver, 0x40}}};
    for (const auto& t : targets) {
        bk_trace_handle(bk::kDbgInfo, fn, handle_of(pdb), "): going to read flash nic bootcode for type=", t.type, 10);
        const WindowResult w = read_boot_window(pdb, address, t.type, fn, "): read flash failed. type=");
        // Versions and valid bits from earlier rounds remain set when a later read fails.
        if (!w.read_ok) return;
        if (w.image && w.image->revision != 0) {
            t.version[0] = static_cast<std::uint8_t>(w.image->revision >> 8);
            t.version[1] = static_cast<std::uint8_t>(w.image->revision & 0xFF);
            hw.fcoe_valid |= t.valid_bit;
        }
        // Done even for an image with revision 0, so that the next type is sought behind it.
        address += w.advance;
    }
}

namespace {

// The flags build on each other: valid implies read, and runnable implies valid. gen_num means
// something once valid is set.
struct ImageStatus {
    bool read = false;
    bool valid = false;
    bool runnable = false;
    std::uint16_t gen_num = 0;
};

// `primary` chooses the trace texts and does not affect the checks; a signature mismatch is traced
// for the primary copy but passed over silently for the secondary.
ImageStatus read_image_status(bk_priv_db* pdb, std::uint32_t region, bool primary) {
    constexpr const char* fn = "bkfcapi_get_active_image_set";
    ImageStatus s;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    if (bkfcapi_map_region(pdb, region, &start, &size) != 0) {
        trace_err(
            fn, pdb,
            primary ? "): Zero sized primary image status region." : "): Zero sized secondary image status region.");
        return s;
    }
    std::array<std::uint8_t, kImageStatusBytes> rec{};
    if (const auto st = bkfcapi_read_flash(pdb, rec.data(), rec.size(), start); st != bk::kDrvOk) {
        trace_err(fn, pdb,
                  primary ? "): read flash failed for primary, status=" : "): read flash failed for secondary, status=",
                  st, 16);
        return s;
    }
    // Set before the content is judged, because bkfcapi_get_active_image_set treats an unreadable
    // secondary differently from an invalid one.
    s.read = true;
    const std::uint32_t signature = bk::le32(rec.data() + 12);
    if (std::ranges::find(kImageStatusSignatures, signature) == kImageStatusSignatures.end()) {
        if (primary) trace_err(fn, pdb, "): primary signature failed.");
        return s;
    }
    std::uint32_t sum = 0;
    // All four little-endian words, signature included, must add up to 0 modulo 2^32. For example
    // 0x00000001, 0x05310521, 0 and 0xFACEFADE add up to 0x100000000, which leaves 0.
    for (std::size_t i = 0; i < rec.size(); i += 4) sum += bk::le32(rec.data() + i);
    if (sum != 0) {
        trace_err(fn, pdb, primary ? "): primary checksum failed." : "): secondary checksum failed.");
        return s;
    }
    s.valid = true;
    s.runnable = (rec[0] & 0x1) != 0;
    // The generation number sits at bytes 1 and 2, right after the flag byte and unaligned, so it
    // is assembled bytewise from low to high: 05 00 gives 5.
    s.gen_num = bk::le16(rec.data() + 1);
    return s;
}

}  // namespace

// Chooses between the two image sets from their status records and stores 0 for primary or 1 for
// secondary in hw_info.
void bkfcapi_get_active_image_set(bk_priv_db* pdb) {
    if (pdb == nullptr || pdb->hw_info == nullptr) return;
    bk_hw_info& hw = *pdb->hw_info;
    const ImageStatus primary = read_image_status(pdb, 0x95, true);
    const ImageStatus secondary = read_image_status(pdb, 0x96, false);
    // Without a readable secondary record no choice is stored, and active_image keeps its earlier
    // value. It also keeps it when both records are read but neither is usable.
    if (!secondary.read) return;
    const bool primary_usable = primary.valid && primary.runnable;
    if (primary_usable) hw.active_image = 0;
    if (secondary.valid && secondary.runnable) {
        hw.active_image = 1;
        // The higher generation wins and a tie goes to the secondary: primary 7 with secondary 7
        // gives 1, primary 7 with secondary 6 gives 0.
        if (primary_usable && secondary.gen_num < primary.gen_num) hw.active_image = 0;
    }
}

std::uint32_t bkfcapi_get_active_regions(bk_priv_db* pdb, bk_active_regions* active_regions) {
    constexpr const char* fn = "bkfcapi_get_active_regions";
    if (pdb == nullptr) return bk::kDrvInvalidRequest;
    const bk::FlashGroup group = bk::flash_group(*pdb);
    // This test comes before the null test on the output, so an adapter outside the two groups
    // gets kDrvNotSupported even with a null pointer.
    if (group != bk::FlashGroup::q && group != bk::FlashGroup::d) {
        trace_err(fn, pdb, "): adapter not supported.");
        return bk::kDrvNotSupported;
    }
    if (active_regions == nullptr) return bk::kDrvInvalidRequest;
    *active_regions = bk_active_regions{};
    const std::uint32_t status = bk::call_driver<bk::bk_get_active_regions_cb>(
        pdb, fn, [pdb](bk::bk_get_active_regions_cb& r) { r.hostNo = pdb->host_no; },
        [active_regions](const bk::bk_get_active_regions_cb& r) {
            // Copied field by field, so whatever the driver put in Reserved is not passed on and
            // those bytes stay at the zero set above.
            active_regions->ActiveGlobalRegions = r.activeRegions.ActiveGlobalRegions;
            active_regions->ActiveBoardConfig = r.activeRegions.ActiveBoardConfig;
            active_regions->ActiveVpdNvram = r.activeRegions.ActiveVpdNvram;
            active_regions->ActiveNpivConfig01 = r.activeRegions.ActiveNpivConfig01;
            active_regions->ActiveNpivConfig23 = r.activeRegions.ActiveNpivConfig23;
            active_regions->ActiveNVMeParameters = r.activeRegions.ActiveNVMeParameters;
        });
    if (status != bk::kDrvOk) trace_err(fn, pdb, "): get active regions failed. status=", status, 16);
    return status;
}

// Public form of bkfcapi_get_active_regions: it translates driver statuses to SD codes and copies
// the report into the caller's structure. The port number argument is ignored.
extern "C" SDStatusCode SDGetActiveRegions(int Device, SD_UINT16 /*HbaDevPortNum*/, PSD_ACTIVE_REGIONS pActiveRegions) {
    constexpr const char* fn = "SDGetActiveRegions";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND,
                          [&](const bk_port_ref& pdb, std::uint32_t handle) -> SDStatusCode {
                              if (pActiveRegions == nullptr) {
                                  bk_trace_handle(bk::kDbgError, fn, handle, "): invalid parameters.");
                                  return SD_ERR_INVALID_PARAMETER;
                              }
                              // Cleared before the group test, so the caller sees zeros, not old
                              // data, when the adapter is refused.
                              std::memset(pActiveRegions, 0, sizeof *pActiveRegions);
                              // Repeats the test made in bkfcapi_get_active_regions so that an
                              // unsupported adapter is answered by refuse_unsupported instead of
                              // being reported as a driver failure.
                              const bk::FlashGroup group = bk::flash_group(*pdb.get());
                              if (group != bk::FlashGroup::q && group != bk::FlashGroup::d)
                                  return bk::refuse_unsupported(fn, handle);
                              // The driver's report goes to a local first, so the public structure
                              // stays zeroed unless the call succeeds.
                              bk_active_regions active{};
                              if (const auto st = bkfcapi_get_active_regions(pdb.get(), &active); st != bk::kDrvOk)
                                  return bk::driver_failed(fn, handle, st);
                              pActiveRegions->ActiveGlobalRegions = active.ActiveGlobalRegions;
                              pActiveRegions->ActiveBoardConfig = active.ActiveBoardConfig;
                              pActiveRegions->ActiveVpdNvram = active.ActiveVpdNvram;
                              pActiveRegions->ActiveNpivConfig01 = active.ActiveNpivConfig01;
                              pActiveRegions->ActiveNpivConfig23 = active.ActiveNpivConfig23;
                              pActiveRegions->ActiveNVMeParameters = active.ActiveNVMeParameters;
                              return SD_ERR_NONE;
                          });
}
