// The version texts of an FC adapter entry: boot code, FCode, EFI and flash
// firmware from the node property, the multi-boot version from the flash
// engine or, failing that, from the VPD's multi-boot keywords.
#include "fchelper.h"

#include "common2_internal.h"

#include "morix/cnaversions.h"
#include "morix/flashversions.h"
#include "morix/logmessage2.h"
#include "morix/utils.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace morix::api::fc {

// Fills an adapter entry's version texts from the device it describes. GetHBAOptionROMVersions
// formats the node's texts first, then has read_multiboot_version fill g_multibootVersion, and
// copies that buffer to the entry if it is not empty. On the VPD path the text travels through
// this buffer and not through return values: GetHBAVPDData2 reads the bytes, PrintVPD walks the
// records and PrintVPDField writes the matching one. The buffer is shared by all adapters and has
// no lock here, so calls must not overlap.
char g_multibootVersion[kMultiBootTextSize] = "";

namespace {

// Chip types whose adapters show versions; chip types from which the FCode
// version has two parts; the chip types whose VPD is read.
constexpr std::uint32_t kFirstVersionedChip = 6;
constexpr std::uint32_t kFirstTwoPartFCodeChip = 8;
// Equal to the FCode limit but a separate rule, so either can change without the other.
constexpr std::uint32_t kFirstVpdChip = 8;
constexpr std::size_t kVersionTextSize = 64;
// Also the capacity given to FC_GetVpd, so records past the first 512 bytes are not looked at.
constexpr std::size_t kVpdBufferSize = 512;

// VPD tags: the end tag, the read-only and read-write area headers, the
// identifier string (its length in two bytes); every record's value starts
// three bytes after the record.
constexpr std::uint8_t kEndTag = 0x78;
constexpr std::uint8_t kReadOnlyArea = 0x90;
constexpr std::uint8_t kReadWriteArea = 0x91;
constexpr std::uint8_t kIdentifierString = 0x82;
// Both record shapes add up to three: a two-letter keyword and one length byte, or a one-byte tag
// and two length bytes.
constexpr std::size_t kRecordHeader = 3;

using VersionText = std::array<char, kVersionTextSize>;

// Each text starts zeroed, so one that is not filled reads as an empty string and the caller can
// copy all four without asking which were found.
struct FlashVersions {
    VersionText boot{};
    VersionText fcode{};
    VersionText efi{};
    VersionText firmware{};
};

// Chip types below 6 get four empty texts. From 6 on, the boot text is always taken, while the
// other three depend on their bits in BIValid.
FlashVersions node_versions(const SDMDevice& device, std::uint32_t chip) {
    FlashVersions v;
    if (chip < kFirstVersionedChip) return v;
    const DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
    // One byte longer than the node's field and zeroed, so the copy has a terminator even when the
    // field is full to its last byte.
    std::array<char, sizeof node.OptionRomVersion + 1> option_rom{};
    std::memcpy(option_rom.data(), node.OptionRomVersion, sizeof node.OptionRomVersion);
    CleanStr(option_rom.data(), v.boot.data());
    // Without its valid bit the version bytes are not used and the text stays empty, rather than
    // showing a made-up 0.00.
    if ((node.BIValid & SD_BIVALID_FLASH_FCODE) != 0) {
        const std::uint8_t* f = node.BIFCodeVersion;
        // Bytes 3, 7, 1 give "3.07" from chip type 8 on and "3.07.01" on types 6 and 7.
        if (chip >= kFirstTwoPartFCodeChip)
            std::snprintf(v.fcode.data(), v.fcode.size(), "%d.%02d", f[0], f[1]);
        else
            std::snprintf(v.fcode.data(), v.fcode.size(), "%d.%02d.%02d", f[0], f[1], f[2]);
    }
    if ((node.BIValid & SD_BIVALID_FLASH_EFI) != 0)
        std::snprintf(v.efi.data(), v.efi.size(), "%d.%02d", node.BIEfiVersion[0], node.BIEfiVersion[1]);
    if ((node.BIValid & SD_BIVALID_FLASH_FW) != 0)
        std::snprintf(v.firmware.data(), v.firmware.size(), "%d.%02d.%02d", node.BIFwVersion[0], node.BIFwVersion[1],
                      node.BIFwVersion[2]);
    return v;
}

// The multi-boot version of this adapter alone: the text starts empty, so
// that an adapter whose sources say nothing shows none.
void read_multiboot_version(SDMDevice& device) {
    g_multibootVersion[0] = '\0';
    // For these two adapter types the firmware image is the sole source: the function returns
    // whether or not a text was found, with no fallback to the flash engine or the VPD.
    if (GetYDQ4GbType(&device) != 0 || GetYDQ8GbType(&device) != 0) {
        RetrieveFirmwareMBImageVersionFromAdapter(&device, g_multibootVersion, sizeof g_multibootVersion);
        return;
    }
    SCnaFlashImageVersions versions{};
    // Zero means the versions were read; any other result moves on to the VPD.
    if (GetExistingCNAFlashImageVersions(&device, &versions) == 0) {
        const std::uint8_t* mbi = versions.MbiVersion.Existing;
        LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() MBI major = %d", mbi[0]);
        LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() MBI minor = %d", mbi[1]);
        LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() MBI subminor = %d", mbi[2]);
        // Minor and subminor are padded to two digits: 11, 2, 7 becomes "11.02.07".
        std::snprintf(g_multibootVersion, sizeof g_multibootVersion, "%d.%02d.%02d", mbi[0], mbi[1], mbi[2]);
        return;
    }
    // The status can be ignored because the result arrives in g_multibootVersion, which is still
    // empty if the read fails or no keyword matches.
    GetHBAVPDData2(&device);
}

}  // namespace

// Does nothing if either pointer is null; the helpers below take the device by reference and rely
// on this test.
void GetHBAOptionROMVersions(_morix_adapter_t* adapter, SDMDevice* device) {
    if (adapter == nullptr || device == nullptr) return;
    const FlashVersions v = node_versions(*device, GetYDQType(device));
    copy_text(adapter->FlashBIOSVersion, v.boot.data());
    copy_text(adapter->FCodeVersion, v.fcode.data());
    copy_text(adapter->EFIVersion, v.efi.data());
    copy_text(adapter->FlashFirmwareVersion, v.firmware.data());
    LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() FlashBIOSVersion = %s", adapter->FlashBIOSVersion);
    LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() FCodeVersion = %s", adapter->FCodeVersion);
    LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() EFIVersion = %s", adapter->EFIVersion);
    LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() FlashFirmwareVersion = %s",
             adapter->FlashFirmwareVersion);
    // Has to run before the test below, since the buffer may still hold the text of the adapter
    // handled before.
    read_multiboot_version(*device);
    LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() g_multibootVersion = %s", g_multibootVersion);
    // With no version found, the entry's multi-boot field is left as the caller had it, not
    // cleared.
    if (g_multibootVersion[0] != '\0') {
        copy_text(adapter->FlashMultiBootVersion, g_multibootVersion);
        LogDebug(__FILE__, __LINE__, "FC GetHBAOptionROMVersions() FlashMultiBootVersion = %s, pAdapterEntry = %u",
                 adapter->FlashMultiBootVersion, address_word(adapter));
    }
    // The running firmware's version is taken for every chip type, unlike the flash texts, which
    // need type 6 or higher.
    const DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
    copy_text(adapter->FirmwareVersion, node.FirmwareVersion, sizeof node.FirmwareVersion);
    Trim(adapter->FirmwareVersion);
}

// Returns 1 for a null device or a chip type below 8, the library's status if the read fails, and
// SD_ERR_NONE once the records have been walked. The last does not mean that a multi-boot keyword
// was found.
SDStatusCode GetHBAVPDData2(SDMDevice* device) {
    LogDebug(__FILE__, __LINE__, "Inside GetHBAVPDData2...");
    if (device == nullptr || GetYDQType(device) < kFirstVpdChip) return 1;
    LogDebug(__FILE__, __LINE__, "GetHBAVPDData2: pDevice passed is not null...");
    std::vector<std::uint8_t> vpd(kVpdBufferSize, 0);
    // Goes in as the buffer's capacity and comes back as the size the library reports.
    auto size = static_cast<std::uint32_t>(vpd.size());
    const SDStatusCode status = FC_GetVpd(static_cast<std::uint32_t>(device->DeviceHandle), 0, vpd.data(), &size);
    if (status != SD_ERR_NONE) {
        LogDebug(__FILE__, __LINE__, "GetHBAVPDData2: FC_GetVpd() failed with status = %u", status);
        return status;
    }
    LogDebug(__FILE__, __LINE__, "GetHBAVPDData2: FC_GetVpd() succeeded, size = %u", size);
    // The walk stays inside what was read and inside the buffer, whatever
    // size the library reported.
    PrintVPD(std::span<const std::uint8_t>(vpd).first(std::min<std::size_t>(size, vpd.size())));
    return status;
}

// Visits the records in order until the end tag, the end of the data or a record that does not
// fit. Area headers are stepped over by their three bytes alone, so the records inside an area are
// visited one by one.
void PrintVPD(std::span<const std::uint8_t> vpd) {
    LogDebug(__FILE__, __LINE__, "Brenik_FC_Port:GetHBAVPDData2: Inside PrintVPD...");
    for (std::size_t at = 0; at < vpd.size();) {
        const std::uint8_t tag = vpd[at];
        if (tag == kEndTag) {
            // An empty keyword matches nothing in PrintVPDField, so this call leaves the version
            // text alone.
            PrintVPDField({}, {});
            break;
        }
        if (tag == kReadOnlyArea || tag == kReadWriteArea) {
            PrintVPDField({}, {});
            at += kRecordHeader;
            continue;
        }
        // Zero bytes are taken as padding and skipped three at a time; the loop condition ends the
        // walk if that step passes the end.
        if (tag == 0) {
            at += kRecordHeader;
            continue;
        }
        // The length bytes are read next, and the subtraction in the following test would wrap
        // around with fewer than three bytes left.
        if (vpd.size() - at < kRecordHeader) break;
        // The identifier's length has its low byte first: 0x82, 0x10, 0x00 means 16 bytes, so the
        // next record starts 19 bytes on. A keyword record has its length in the third byte.
        const std::size_t length =
            tag == kIdentifierString ? static_cast<std::size_t>(vpd[at + 1] | vpd[at + 2] << 8) : vpd[at + 2];
        // A value that claims to run past the data ends the walk, as the start of the next record
        // can't be known.
        if (length > vpd.size() - at - kRecordHeader) break;
        const std::string_view keyword = tag == kIdentifierString
                                             ? std::string_view{}
                                             : std::string_view(reinterpret_cast<const char*>(&vpd[at]), 2);
        PrintVPDField(keyword, vpd.subspan(at + kRecordHeader, length));
        at += kRecordHeader + length;
    }
    LogDebug(__FILE__, __LINE__, "Brenik_FC_Port:GetHBAVPDData2: Exiting PrintVPD...");
}

// Keeps the values of RM, V9 and VV and ignores other keywords. Each match overwrites the buffer,
// so the last one in the VPD wins.
void PrintVPDField(std::string_view keyword, std::span<const std::uint8_t> value) {
    const bool trimmed = keyword == "RM" || keyword == "V9";
    if (!trimmed && keyword != "VV") return;
    // A longer value is cut to leave room for the terminator, which VPD values do not carry.
    const std::size_t n = std::min(value.size(), sizeof g_multibootVersion - 1);
    std::copy_n(value.begin(), n, g_multibootVersion);
    g_multibootVersion[n] = '\0';
    if (trimmed) Trim(g_multibootVersion);
}

}  // namespace morix::api::fc
