// Fuzzes the component checks of multi-boot images: one layout-table region
// entry over any component bytes, through every component check (boot code
// with its locator, RISC, EDC and management-processor firmware, the
// trailer checks in their fixed, generic and gated forms, the adapter's
// CRBinit version, K4X/NIC firmware, the configuration parameters) and the
// option-ROM version walks. The image is held in memory of exactly its
// length, so a read past it shows. Answers stay within their sets, and a
// trailer or NIC firmware check that fails leaves the record alone.
//
// Input: [region code, LE16][region chip revision, LE16][adapter chip
// revision, LE16][region version, 3 bytes][flags][offset, LE16][length,
// LE32][device id, LE16][component bytes]. Flags bit 0: take offset and
// length from the input (else the whole component); bits 1-2: the expected
// RISC chip-support word (8, 0x10, 0x20, 0x40).
#include "components_internal.h"
#include "flashversions_internal.h"
#include "imageversions_internal.h"
#include "iltentry_internal.h"

#include "brenik/byteorder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPrefix = 18;
constexpr std::array<std::uint32_t, 4> kChipSupport = {8, 0x10, 0x20, 0x40};
constexpr std::array<std::uint16_t, 6> kBootDevices = {0x8000, 0x8001, 0x8020, 0x8031, 0x8044, 0x2031};

void require(bool ok) {
    if (!ok) __builtin_trap();
}

SCnaFlashImageVersions fresh() {
    SCnaFlashImageVersions v;
    std::memset(&v, 0, sizeof v);
    return v;
}

bool same(const SCnaFlashImageVersions& a, const SCnaFlashImageVersions& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A check that answers 0 or 1 (the header forms and boot-code walks record
// versions before they judge, so the record is not compared).
template <class Check>
void one_or_zero(Check&& check) {
    SCnaFlashImageVersions v = fresh();
    const std::uint32_t result = check(v);
    require(result == 0 || result == 1);
}

// Trailer checks record their version only when they pass.
template <class Check>
void trailer(Check&& check) {
    SCnaFlashImageVersions v = fresh();
    const std::uint32_t result = check(v);
    require(result == 0 || result == 1);
    if (result == 0) require(same(v, fresh()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPrefix) return 0;
    const std::vector<std::uint8_t> image(data + kPrefix, data + size);
    const auto image_size = static_cast<std::uint32_t>(image.size());
    const std::uint8_t flags = data[9];

    ILT_Region_t region;
    std::memset(&region, 0, sizeof region);
    region.regionCode = brenik::le::load16(data);
    region.chipRevision = brenik::le::load16(data + 2);
    region.versionLength = 3;
    region.regionVerMajor = data[6];
    region.regionVerMinor = data[7];
    region.regionVerSubMinor = data[8];
    const std::uint32_t offset = (flags & 1) != 0 ? brenik::le::load16(data + 10) : 0;
    const std::uint32_t length = (flags & 1) != 0 ? brenik::le::load32(data + 12) : image_size;
    region.offsetLow = static_cast<std::uint16_t>(offset);
    region.offsetHigh = static_cast<std::uint16_t>(offset >> 16);
    region.lengthLow = static_cast<std::uint16_t>(length);
    region.lengthHigh = static_cast<std::uint16_t>(length >> 16);
    const std::uint16_t adapter_revision = brenik::le::load16(data + 4);
    const std::uint32_t chip_support = kChipSupport[(flags >> 1) & 3];
    const std::uint16_t device_id = brenik::le::load16(data + 16);
    const std::uint8_t* bytes = image.data();
    const ILT_Region_t* r = &region;

    one_or_zero([&](SCnaFlashImageVersions& v) { return ValidateNICBootCode(bytes, image_size, r, 0x8000, &v); });
    one_or_zero([&](SCnaFlashImageVersions& v) { return ValidateFCoEBootCode(bytes, image_size, r, 0x8001, &v); });
    one_or_zero([&](SCnaFlashImageVersions& v) { return ValidateRiscFirmwareImage(bytes, image_size, r, &v); });
    one_or_zero([&](SCnaFlashImageVersions& v) {
        return ValidateRiscFirmwareImageGeneric(bytes, image_size, r, &v, chip_support);
    });
    one_or_zero([&](SCnaFlashImageVersions& v) { return ValidateEdcFirmwareImage(bytes, image_size, r, &v); });
    one_or_zero([&](SCnaFlashImageVersions& v) { return ValidateMpiFirmwareImage(bytes, image_size, r, &v); });
    one_or_zero([&](SCnaFlashImageVersions& v) { return ValidateMpiConfigParamImage(bytes, image_size, r, &v); });

    trailer(
        [&](SCnaFlashImageVersions& v) { return ValidateBootloaderImage(bytes, image_size, r, &v, adapter_revision); });
    trailer(
        [&](SCnaFlashImageVersions& v) { return ValidateCRBinitImage(bytes, image_size, r, &v, adapter_revision); });
    trailer(
        [&](SCnaFlashImageVersions& v) { return ValidateVarnickImage(bytes, image_size, r, &v, adapter_revision); });
    trailer([&](SCnaFlashImageVersions& v) { return ValidateBootloaderImageGeneric(bytes, image_size, r, &v); });
    trailer([&](SCnaFlashImageVersions& v) { return ValidateCRBinitImageGeneric(bytes, image_size, r, &v); });
    trailer([&](SCnaFlashImageVersions& v) { return ValidateVarnickImageGeneric(bytes, image_size, r, &v); });
    trailer([&](SCnaFlashImageVersions& v) { return ValidateBootloaderGeneric(bytes, image_size, r, &v, length); });
    trailer([&](SCnaFlashImageVersions& v) {
        return ValidateK4XFirmwareImage(bytes, image_size, r, &v, adapter_revision);
    });
    trailer([&](SCnaFlashImageVersions& v) { return ValidateNicFirmwareImage(bytes, image_size, r, &v); });
    trailer([&](SCnaFlashImageVersions& v) { return ValidateNicFirmware(bytes, image_size, r, &v); });

    {
        SCnaFlashImageVersions v = fresh();
        const std::uint32_t status = GetAdapterCRBinitVersion(bytes, image_size, &v, adapter_revision);
        require(status == 0 || status == CRBINIT_NOT_VALID);
        if (status != 0 || image_size < CRBINIT_COMPONENT_SIZE) require(status != 0 && same(v, fresh()));
    }
    {
        SMpiCfgParamsHeader header;
        if (GetMpiCfgParamsHeader(&header, bytes, image_size) == 1) {
            const std::uint32_t ok = VerifyMpiCfgParamsHeaderChkSum(bytes, image_size, &header);
            require(ok == 0 || ok == 1);
        } else {
            require(image_size < MPI_CFG_PARAMS_HEADER_SIZE);
        }
    }
    {
        SFlashComponentsVersion c;
        std::memset(&c, 0, sizeof c);
        const std::uint32_t read = GetRiscFirmwareVersionFromFlashImage(bytes, image_size, r, &c);
        require(read == 0 || read == 1);
    }

    // The option-ROM walks over the same component.
    if (const auto component = morix::region_component(bytes, image_size, r)) {
        for (const std::uint16_t device : kBootDevices) {
            SCnaFlashImageVersions v = fresh();
            const auto* chain = component->data();
            const auto chain_size = static_cast<std::uint32_t>(component->size());
            for (const auto walk : {GetImageVersions, GetK4XImageVersions, GetWennaImageVersions, GetDrusaImageVersions,
                                    GetPelkoImageVersions}) {
                const std::uint32_t status = walk(chain, chain_size, &v, device);
                require(status == 0 || status == BOOT_CODE_CHAIN_BROKEN || status == BOOT_CODE_DEVICE_REFUSED);
            }
            SFlashComponentsVersion c;
            std::memset(&c, 0, sizeof c);
            const std::uint32_t status = GetImageBootCodesVersion(chain, chain_size, &c, device_id);
            require(status == 0 || status == BOOT_CODE_CHAIN_BROKEN || status == BOOT_CODE_DEVICE_REFUSED);
        }
    }
    return 0;
}
