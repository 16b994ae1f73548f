// Fuzzes the flash-update library's boot-code operations: the chain walks
// and checks, the image tests, the BIOS, EFI and FCode checks and patchers,
// the chain patchers, and the preservation of an adapter's boot defaults
// into a new chain. Every routine sees its bytes in memory of exactly their
// length, so a read or write past them shows; the walk's end never lies past
// the chain, a patcher that finds its image outside the buffer writes
// nothing, and a patched chain walks again.
//
// Input: [device id, 2 bytes LE][image offset, 1 byte, in 512-byte units]
// [split, 2 bytes LE: where the current region's bytes end][chain bytes].
#include "bkflashupdate_internal.h"
#include "bkfubootcode_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kHeader = 5;
constexpr const char* kModel = "BRENIK FUZZ MODEL TEXT";

void require(bool ok) {
    if (!ok) __builtin_trap();
}

struct Names {
    char chip[16];
    char hw[8];
    explicit Names(std::uint16_t device_id) {
        std::snprintf(chip, sizeof chip, "YDQ%04X", device_id);
        std::snprintf(hw, sizeof hw, "%04X", device_id);
    }
};

std::uint32_t size32(const std::vector<std::uint8_t>& b) { return static_cast<std::uint32_t>(b.size()); }

void walk(const std::vector<std::uint8_t>& chain, std::uint16_t device_id) {
    const std::uint32_t size = size32(chain);
    const std::uint8_t* end = bkfuGetBootCodeEnd(chain.data(), size);
    if (end != nullptr) require(end > chain.data() && end <= chain.data() + size);
    const SPciRomHeader* header = nullptr;
    const SPciDataStructure* pcir = nullptr;
    (void)bkfuGetHeaderAndData(chain.data(), size, &header, &pcir);
    if (pcir != nullptr) {
        require(reinterpret_cast<const std::uint8_t*>(pcir) + PCI_DATA_STRUCTURE_READ <= chain.data() + size);
        (void)bkfuIsPXEImage(pcir);
    }
    bkfuPrintDataStructure(header, pcir, 0);
    (void)bkfuIsThisPciImage(chain.data(), size);
    (void)bkfuIsThisPXEImage(chain.data(), size);
    (void)bkfuImageSectorLength(chain.data(), size);
    (void)bkfuValidateFCoEPciHeaders(chain.data(), size, device_id);
    (void)bkfuValidateiSCSIPciHeaders(chain.data(), size, device_id);
    (void)bkfuValidateNICPciHeaders(chain.data(), size, device_id);
    const std::uint32_t complete = bkfuValidateNICPartitionPciHeaders(chain.data(), size, device_id);
    if (end != nullptr) require(complete == 1);
}

void check_images(const std::vector<std::uint8_t>& bytes, const Names& names, std::uint32_t offset) {
    const std::uint32_t size = size32(bytes);
    (void)bkfuValidate(bytes.data(), size, names.hw, offset);
    (void)bkfuValidateEFI(bytes.data(), size, names.hw, offset);
    (void)bkfuValidateFCode(bytes.data(), size, names.hw, 0, offset);
    (void)bkfuValidateFCode(bytes.data(), size, names.hw, 1, offset);
    (void)bkfuIsCommonBIOSImage(bytes.data(), size, offset);
}

// A patcher answering 22 (or 1 for a chip it does not know) wrote nothing.
template <class Patch>
void patch_one(const std::vector<std::uint8_t>& bytes, Patch&& patch) {
    std::vector<std::uint8_t> copy = bytes;
    const std::uint32_t status = patch(copy);
    if (status == PCI_CHAIN_NOT_VALID || status == BKFU_ERR_FAILED) require(copy == bytes);
}

void patch_images(const std::vector<std::uint8_t>& bytes, const Names& names, std::uint32_t offset) {
    patch_one(bytes, [&](std::vector<std::uint8_t>& b) {
        return bkfuUpdateImage(0, 0x1077, b.data(), size32(b), kModel, names.chip, offset);
    });
    patch_one(bytes, [&](std::vector<std::uint8_t>& b) {
        return bkfuUpdateiSCSIImage(0, 0x1077, b.data(), size32(b), kModel, names.chip, offset);
    });
    patch_one(bytes, [&](std::vector<std::uint8_t>& b) {
        return bkfuUpdateImageEFI(0, 0, b.data(), size32(b), names.chip, offset);
    });
    patch_one(bytes, [&](std::vector<std::uint8_t>& b) {
        return bkfuUpdateImageFCode(0, 0, b.data(), size32(b), names.chip, offset);
    });
    std::vector<std::uint8_t> copy = bytes;
    (void)bkfuComputeChecksum(1, copy.data(), size32(copy), offset);
}

void patch_chains(const std::vector<std::uint8_t>& chain, std::uint16_t device_id) {
    std::vector<std::uint8_t> copy = chain;
    if (bkfuUpdateAllPciHeaders(copy.data(), size32(copy), 0x1077, 0x0100, device_id, kModel) == 0) {
        // The patch changes no image's length or flags: the chain still ends
        // where it did.
        require(bkfuValidateNICPartitionPciHeaders(copy.data(), size32(copy), device_id) == 1);
    }
    copy = chain;
    (void)bkfuUpdateiSCSIPciHeaders(copy.data(), size32(copy), 0x1077, 0x0100, device_id, kModel);
}

// The current region is the chain's first `split` bytes, the updated one the
// bytes after them, cut or padded to the same size.
void preserve(const std::vector<std::uint8_t>& chain, std::size_t split) {
    const std::vector<std::uint8_t> current(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<std::uint8_t> updated(chain.end() - static_cast<std::ptrdiff_t>(chain.size() - split), chain.end());
    updated.resize(current.size(), 0xFF);
    if (current.empty()) return;
    const std::int32_t result = bkfuPreserveYDQDefaults(current.data(), updated.data(), size32(current));
    require(result == 0 || result == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const auto device_id = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    const std::uint32_t offset = std::uint32_t{data[2]} * 512;
    const std::vector<std::uint8_t> chain(data + kHeader, data + size);
    const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>(data[3] | (data[4] << 8)), chain.size());
    const Names names(device_id);

    walk(chain, device_id);
    check_images(chain, names, offset);
    patch_images(chain, names, offset);
    patch_chains(chain, device_id);
    preserve(chain, split);
    return 0;
}
