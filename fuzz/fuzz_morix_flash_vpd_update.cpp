// Fuzzes the keyword rewrites of the VPD steps that end a flash update, on
// any VPD bytes: the newer families' rewrite (RM or V9, VV, and below chip
// type 13 the component keywords), the first converged family's FC and NIC
// rewrites, and the validity verdict. Each works on an exact-size copy, so a
// read or write past the VPD is caught; none changes the size; each answers
// only its own statuses; a blank image or one without its tags is refused
// unchanged; a rewrite that answered 0 keeps a valid "RV" checksum valid;
// the verdict is the blank test and the two tag tests.
//
// Input: [chip type][EFI 2][firmware 3][BIOS 2][FCode 2][multi-boot 3]
// [layout table header length: 0 none, else 32][VPD bytes].
#include "iltentry_internal.h"
#include "morix/vpd.h"
#include "vpdpreserve_internal.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHeader = 14;

using fuzz_input::one_of;
using fuzz_input::require;

SCnaFlashImageVersions versions_of(const std::uint8_t* d) {
    SCnaFlashImageVersions v{};
    std::copy_n(d + 1, 2, v.FcEfiVersion.New);
    std::copy_n(d + 3, 3, v.RiscFwVersion.New);
    std::copy_n(d + 6, 2, v.FcBiosVersion.New);
    std::copy_n(d + 8, 2, v.FcFCodeVersion.New);
    std::copy_n(d + 10, 3, v.MbiVersion.New);
    return v;
}

bool checksum_valid(const std::vector<std::uint8_t>& image) {
    return verifyVpdChecksum(image.data(), static_cast<std::uint32_t>(image.size())) == VPD_OK;
}

// A rewrite that answered 0 keeps a valid checksum valid. (An image whose
// "RV" cannot be made right stays as wrong as it came.)
void check_rewrite(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                   std::uint32_t status, std::initializer_list<std::uint32_t> allowed) {
    require(after.size() == before.size());
    require(one_of(status, allowed));
    if (status == 0 && checksum_valid(before)) require(checksum_valid(after));
    // A blank image or one without its tags is refused as it is. (Later
    // failures may leave keywords rewritten in the copy: the routines then
    // write nothing.)
    const auto n = static_cast<std::uint32_t>(before.size());
    if (IsBlankVpd(before.data(), n) != 0)
        require(after == before && one_of(status, {VPD_BLANK, VPD_PRESERVE_NO_IMAGE_TABLE}));
    else if (verifyVpdStartTag(before.data(), n) != 0 || verifyVpdEndTag(before.data(), n) != 0)
        require(after == before && one_of(status, {VPD_MALFORMED, VPD_PRESERVE_NO_IMAGE_TABLE}));
    if (status == VPD_PRESERVE_NO_IMAGE_TABLE) require(after == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::uint8_t chip_type = data[0];
    const SCnaFlashImageVersions versions = versions_of(data);
    const bool with_table = data[13] != 0;
    const std::vector<std::uint8_t> vpd(data + kHeader, data + size);

    for (const char* keyword : {"V1", "V3", "V4", "V5", "RM", "V9", "VV"})
        require(morix::vpd_keyword_text(keyword, versions).size() < 32);

    std::vector<std::uint8_t> k4x = vpd;
    const std::uint32_t k4x_status = morix::k4x_vpd_rewrite(k4x, versions, chip_type);
    check_rewrite(vpd, k4x, k4x_status, {0, VPD_MALFORMED, VPD_BAD_CHECKSUM, VPD_BLANK, VPD_PRESERVE_VV_FAILED});

    std::vector<std::uint8_t> fc = vpd;
    check_rewrite(vpd, fc, morix::fc_vpd_rewrite(fc, versions),
                  {0, VPD_MALFORMED, VPD_BAD_CHECKSUM, VPD_NOT_FOUND, VPD_BLANK});

    // The combined image: a layout table header with the multi-boot version.
    std::vector<std::uint8_t> table(with_table ? sizeof(ILT_Header_t) : 0, 0);
    if (with_table) std::copy_n(versions.MbiVersion.New, 3, table.begin() + offsetof(ILT_Header_t, imageVersion));
    std::vector<std::uint8_t> nic = vpd;
    const std::uint32_t nic_status = morix::nic_vpd_rewrite(nic, table);
    check_rewrite(vpd, nic, nic_status,
                  {0, VPD_MALFORMED, VPD_BAD_CHECKSUM, VPD_NOT_FOUND, VPD_BLANK, VPD_PRESERVE_NO_IMAGE_TABLE});
    require(with_table || nic_status == VPD_PRESERVE_NO_IMAGE_TABLE);

    const std::uint32_t verdict = morix::vpd_region_validity(vpd);
    const auto n = static_cast<std::uint32_t>(vpd.size());
    const std::uint32_t expected = IsBlankVpd(vpd.data(), n) != 0          ? VPD_BLANK
                                   : verifyVpdStartTag(vpd.data(), n) != 0 ? VPD_PRESERVE_VERIFY_FAILED
                                   : verifyVpdEndTag(vpd.data(), n) != 0   ? VPD_PRESERVE_VERIFY_FAILED
                                                                           : 0u;
    require(verdict == expected);
    return 0;
}
