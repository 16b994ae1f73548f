// The flash-update library's PCI option-ROM operations: field readers and
// image tests, the chain walks, checks and patchers. Each runs the tool
// engine's body with the library's profile and log; the NIC chain's image
// rules (BIOS and PXE: 10 or 31, FCode: 11) come from that profile too, which
// lets no device take another device's images.
#include "bkfubootcode_internal.h"

#include "bkflashupdate_internal.h"
#include "bootimage.h"
#include "pciheader_internal.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace {

namespace bi = morix::boot_image;
// The chain operations and the calls that write to the log go through this profile. The plain
// field readers and image tests below call the engine directly and need none.
const bi::Profile& lib() { return morix::bkfu::boot_profile; }

// The result is 32 bits wide, so a fifth byte would push the first ones out of the value.
constexpr std::uint32_t kMaxEndianWidth = 4;

// A null pointer becomes an empty span whatever size came with it, since a span over null with a
// nonzero length would let the engine read through it.
std::span<const std::uint8_t> bytes_of(const uint8_t* data, uint32_t size) {
    return data == nullptr ? std::span<const std::uint8_t>{} : std::span(data, size);
}

// Writable twin for the two patchers, which change the chain in place. Constness of the argument
// picks the overload.
std::span<std::uint8_t> bytes_of(uint8_t* data, uint32_t size) {
    return data == nullptr ? std::span<std::uint8_t>{} : std::span(data, size);
}

}  // namespace

extern "C" {

// A prefix test: just the characters of the text count, and its terminating zero is not compared.
uint32_t bkfuCompareSignature(const uint8_t* buffer, uint32_t size, const char* text) {
    if (buffer == nullptr || text == nullptr) return 0;
    const std::size_t length = std::strlen(text);
    // The length is tested first so that memcmp stays inside the buffer. A four-character text
    // against a size of 3 gives 0, and an empty text matches any buffer.
    return length <= size && std::memcmp(buffer, text, length) == 0 ? 1 : 0;
}

uint32_t bkfu_bkpci_chg_endian(const uint8_t* address, uint32_t width) {
    // The 0 for a bad argument cannot be told from a stored value of 0, so callers have to pass a
    // width from 1 to 4.
    if (address == nullptr || width == 0 || width > kMaxEndianWidth) return 0;
    uint32_t value = 0;
    // Goes from the last byte down to the first, so the first byte ends up lowest. Bytes 55 AA
    // with width 2 give 0xAA and then 0xAA55. The decrement inside the condition lets the unsigned
    // index stop after 0 without wrapping.
    for (uint32_t i = width; i-- > 0;) value = (value << 8) | address[i];
    return value;
}

uint16_t bkfuGetDataOffset(const SPciRomHeader* header) { return GetDataOffset(header); }
uint32_t bkfuGetImageLength(const SPciDataStructure* pcir) { return GetImageLength(pcir); }
uint16_t bkfuGetDataLength(const SPciDataStructure* pcir) { return GetDataLength(pcir); }

uint32_t bkfuIsBIOSImage(const SPciDataStructure* pcir) { return IsBiosImage(pcir); }
uint32_t bkfuIsBiosImage(const SPciDataStructure* pcir) { return IsBiosImage(pcir); }
uint32_t bkfuIsFcodeImage(const SPciDataStructure* pcir) { return IsFcodeImage(pcir); }
uint32_t bkfuIsEfiImage(const SPciDataStructure* pcir) { return IsEfiImage(pcir); }
uint32_t bkfuIsLastImage(const SPciDataStructure* pcir) { return IsLastImage(pcir); }
uint32_t bkfuIsDriverImage(const SPciDataStructure* pcir) { return IsDriverImage(pcir); }
uint32_t bkfuIsVendorImage(const SPciDataStructure* pcir) { return IsVendorImage(pcir); }

// Wider than the engine's test, as a BIOS image counts as PXE here too. A caller that must tell
// the two apart has to ask bkfuIsBiosImage first.
uint32_t bkfuIsPXEImage(const SPciDataStructure* pcir) {
    return IsPXEImage(pcir) != 0 || IsBiosImage(pcir) != 0 ? 1 : 0;
}

uint32_t bkfuGetHeaderAndData(const uint8_t* image, uint32_t size, const SPciRomHeader** header,
                              const SPciDataStructure** pcir) {
    return GetHeaderAndData(image, size, header, pcir);
}

void bkfuPrintDataStructure(const SPciRomHeader* header, const SPciDataStructure* pcir, uint32_t image_number) {
    bi::print_data_structure(lib().log, header, pcir, image_number);
}

// C passes both arrays as plain pointers, so the bound in the declaration is not enforced: each
// must have room for PCI_FILE_HEADER_READ bytes.
uint32_t bkfuGetFileImageHeader(FILE* file, uint8_t header[PCI_FILE_HEADER_READ], uint8_t pcir[PCI_FILE_HEADER_READ],
                                uint32_t offset) {
    return bi::file_image_header(lib().log, file, header, pcir, offset);
}

uint32_t bkfuIsThisPciImage(const uint8_t* image, uint32_t size) {
    return bi::is_this_pci_image(lib().log, image, size);
}

uint32_t bkfuIsThisLastImage(const uint8_t* image, uint32_t size) { return IsThisLastImage(image, size); }
uint32_t bkfuIsThisBIOSImage(const uint8_t* image, uint32_t size) { return IsThisBiosImage(image, size); }
uint32_t bkfuIsThisBiosImage(const uint8_t* image, uint32_t size) { return IsThisBiosImage(image, size); }
uint32_t bkfuIsThisFcodeImage(const uint8_t* image, uint32_t size) { return IsThisFcodeImage(image, size); }
uint32_t bkfuIsThisEFIImage(const uint8_t* image, uint32_t size) { return IsThisEFIImage(image, size); }
uint32_t bkfuImageSectorLength(const uint8_t* image, uint32_t size) { return ImageSectorLength(image, size); }

// The library's PXE test, on the image's own data structure when both
// signatures are present and inside.
uint32_t bkfuIsThisPXEImage(const uint8_t* image, uint32_t size) {
    const SPciDataStructure* pcir = nullptr;
    // The result is not looked at. The pointer starts as null and is handed on as it stands, so
    // without both signatures the answer is whatever the test gives for null.
    GetHeaderAndData(image, size, nullptr, &pcir);
    return bkfuIsPXEImage(pcir);
}

// The result points into the caller's chain and lives as long as it does. locator_follows relies
// on null meaning that no end was found.
const uint8_t* bkfuGetBootCodeEnd(const uint8_t* chain, uint32_t size) {
    return bi::boot_code_end(lib(), bytes_of(chain, size));
}

// Runs the same Lenient check as the iSCSI function below; the two differ only in the name given
// to the log.
uint32_t bkfuValidateFCoEPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return bi::check_chain(lib(), bi::ChainCheck::Lenient, bytes_of(chain, size), device_id,
                           "bkfuValidateFCoEPciHeaders");
}

uint32_t bkfuValidateiSCSIPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return bi::check_chain(lib(), bi::ChainCheck::Lenient, bytes_of(chain, size), device_id,
                           "bkfuValidateiSCSIPciHeaders");
}

// Besides the NIC chains, the Wenna FC boot code is checked by these rules, so a change to them
// reaches that region as well.
uint32_t bkfuValidateNICPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return bi::check_chain(lib(), bi::ChainCheck::Nic, bytes_of(chain, size), device_id, "bkfuValidateNICPciHeaders");
}

uint32_t bkfuValidateNICPartitionPciHeaders(const uint8_t* chain, uint32_t size, uint16_t device_id) {
    return bi::check_chain(lib(), bi::ChainCheck::Structure, bytes_of(chain, size), device_id,
                           "bkfuValidateNICPartitionPciHeaders");
}

BkfuStatus bkfuUpdateAllPciHeaders(uint8_t* chain, uint32_t size, uint16_t ssvid, uint16_t ssdid, uint16_t device_id,
                                   const char* model) {
    // Refused here because bytes_of would turn null into an empty chain and hide the caller's
    // mistake from the engine.
    if (chain == nullptr) return BKFU_ERR_FAILED;
    return bi::patch_chain(lib(), lib().fc_patch, bytes_of(chain, size), ssvid, ssdid, device_id, model,
                           "bkfuUpdateAllPciHeaders");
}

// Same steps as bkfuUpdateAllPciHeaders with the profile's iSCSI patch rules in place of the FC
// ones, so the caller has to pick the function that fits the chain.
BkfuStatus bkfuUpdateiSCSIPciHeaders(uint8_t* chain, uint32_t size, uint16_t ssvid, uint16_t ssdid, uint16_t device_id,
                                     const char* model) {
    if (chain == nullptr) return BKFU_ERR_FAILED;
    return bi::patch_chain(lib(), lib().iscsi_patch, bytes_of(chain, size), ssvid, ssdid, device_id, model,
                           "bkfuUpdateiSCSIPciHeaders");
}

}  // extern "C"
