// Fuzzes the option-ROM chain readers and patchers: the chain walks, the
// image tests, the chain checks of every adapter kind, the BIOS, EFI and
// FCode image checks, and the chain and image patchers. Every routine sees
// the chain in memory of exactly its length, so a read or write past it
// shows; patchers work on their own copy and one that finds its image
// outside the buffer writes nothing; the walk's end is never past the
// chain, and a patched chain walks again.
//
// Input: [device id, 2 bytes LE][image offset, 1 byte, in 512-byte units]
// [chain bytes].
#include "morix/bios.h"
#include "morix/efi.h"
#include "morix/fcode.h"
#include "pciheader_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kHeader = 3;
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

void walk(const std::vector<std::uint8_t>& chain) {
    const auto size = static_cast<std::uint32_t>(chain.size());
    const std::uint8_t* end = GetBootCodeEnd(chain.data(), size);
    if (end != nullptr) require(end > chain.data() && end <= chain.data() + size);
    (void)ReadImagePciHeader(nullptr, chain.data(), size);
    const SPciRomHeader* header = nullptr;
    const SPciDataStructure* pcir = nullptr;
    (void)GetHeaderAndData(chain.data(), size, &header, &pcir);
    if (header != nullptr)
        require(reinterpret_cast<const std::uint8_t*>(header) + sizeof *header <= chain.data() + size);
    if (pcir != nullptr) {
        // The data structure's fields (all but its two reserved bytes) lie inside.
        require(reinterpret_cast<const std::uint8_t*>(pcir) + PCI_DATA_STRUCTURE_READ <= chain.data() + size);
        (void)GetImageLength(pcir);
        (void)GetDataLength(pcir);
        (void)IsDriverImage(pcir);
        (void)IsVendorImage(pcir);
    }
    PrintDataStructure(header, pcir, 0);
    (void)IsThisPciImage(chain.data(), size);
    (void)IsThisBiosImage(chain.data(), size);
    (void)IsThisFcodeImage(chain.data(), size);
    (void)IsThisEFIImage(chain.data(), size);
    (void)IsThisPXEImage(chain.data(), size);
    (void)IsThisLastImage(chain.data(), size);
    (void)ImageSectorLength(chain.data(), size);
}

void check(const std::vector<std::uint8_t>& chain, std::uint16_t device_id, std::uint32_t offset, const Names& n) {
    const auto size = static_cast<std::uint32_t>(chain.size());
    (void)ValidateFCoEPciHeaders(chain.data(), size, device_id);
    (void)ValidateiSCSIPciHeaders(chain.data(), size, device_id);
    (void)ValidateNICPciHeaders(chain.data(), size, device_id);
    (void)ValidateNICPartitionPciHeaders(chain.data(), size, device_id);
    (void)ValidateBIOS(chain.data(), size, device_id);
    (void)ValidateNicFCode(chain.data(), size, device_id);
    const std::uint32_t bios = Validate(chain.data(), size, n.hw, offset);
    require(bios == 0 || bios == 10 || bios == 12);
    (void)isCommonBIOSImage(chain.data(), size, offset);
    (void)isBIOSImage(chain.data(), size, offset);
    const std::uint32_t efi = ValidateEFI(chain.data(), size, n.hw, offset);
    require(efi == 0 || efi == BOOT_IMAGE_WRONG_ADAPTER || efi == BOOT_IMAGE_NO_SIGNATURE);
    (void)isCommonEFIImage(chain.data(), n.hw);
    (void)isCommonFCodeImage(chain.data(), n.hw);
    for (std::uint32_t sbus : {0u, 1u}) {
        const std::uint32_t fcode = validateFCode(chain.data(), size, n.hw, sbus, offset);
        require(fcode == 0 || fcode == BOOT_IMAGE_WRONG_ADAPTER || fcode == BOOT_IMAGE_NO_SIGNATURE);
    }
    // The checksum test only reads; the copy must come back unchanged.
    std::vector<std::uint8_t> copy(chain);
    (void)ComputeChecksum(0, copy.data(), size, offset);
    require(copy == chain);
}

void patch(const std::vector<std::uint8_t>& chain, std::uint16_t device_id, std::uint32_t offset, const Names& n) {
    const auto size = static_cast<std::uint32_t>(chain.size());
    const std::uint16_t ssvid = PCI_VENDOR_ID_BRENIK;
    const auto ssdid = static_cast<std::uint16_t>(device_id ^ 0x5A5A);
    {
        std::vector<std::uint8_t> copy(chain);
        (void)UpdateAllPciHeaders(copy.data(), size, ssvid, ssdid, device_id, kModel);
        walk(copy);
    }
    {
        std::vector<std::uint8_t> copy(chain);
        (void)UpdateiSCSIPciHeaders(copy.data(), size, ssvid, ssdid, device_id, nullptr);
    }
    {
        std::vector<std::uint8_t> copy(chain);
        if (UpdateImage(ssdid, ssvid, copy.data(), size, kModel, n.chip, offset) == 22) require(copy == chain);
        if (ComputeChecksum(1, copy.data(), size, offset) == 1)
            require(ComputeChecksum(0, copy.data(), size, offset) == 1);
    }
    {
        std::vector<std::uint8_t> copy(chain);
        if (UpdateiSCSIImage(ssdid, ssvid, copy.data(), size, kModel, n.chip, offset) == 22) require(copy == chain);
    }
    {
        std::vector<std::uint8_t> copy(chain);
        const std::uint32_t status = UpdateImageEFI(ssdid, ssvid, copy.data(), size, n.chip, offset);
        if (status == BOOT_IMAGE_CUT_SHORT) require(copy == chain);
    }
    {
        std::vector<std::uint8_t> copy(chain);
        const std::uint32_t status = updateImageFCode(ssdid, ssvid, copy.data(), size, n.chip, offset);
        if (status == BOOT_IMAGE_CUT_SHORT) require(copy == chain);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const auto device_id = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    const std::uint32_t offset = std::uint32_t{data[2]} * PCI_IMAGE_UNIT;
    // The chain in memory of exactly its length, so that a read past it shows.
    const std::vector<std::uint8_t> chain(data + kHeader, data + size);
    const Names names(device_id);
    walk(chain);
    check(chain, device_id, offset, names);
    patch(chain, device_id, offset, names);
    return 0;
}
