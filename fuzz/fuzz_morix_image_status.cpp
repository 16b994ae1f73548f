// Fuzzes the image-status records as the adapter's flash holds them: any
// four records through the validity test, the choice of the active set and
// components, and the two updates, on a tiny simulated host with one adapter
// of chip type 25 and one of chip type 27, loaded once. The choice always
// names copy 1 or 2; an update always succeeds, leaves exactly one record of
// its pair active, both summing to 0, with a generation that is neither 0
// nor 0xFFFF and the signatures as they were; when both image-status records
// carry the right signature, the readers then take the set it made active.
//
// Input: [control][component request][primary, secondary, auxiliary primary,
// auxiliary secondary record, 16 bytes each; missing bytes are zero]. Control
// bits 0-1 pick the update: 0 the image set of the chip-type-25 adapter, 1
// that of the chip-type-27 adapter, 2 and 3 one component of the latter.
// Bit 2 lets the update fetch the active regions itself; otherwise bits 3-4
// are the active image set the caller claims (0 to 3).
#include "morix/chiptype.h"
#include "morix/discovery.h"
#include "morix/imagestatus.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "brenik/byteorder.h"
#include "bksim/control.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

using fuzz_input::require;
using fuzz_sim_host::device_of;

constexpr std::string_view kSerial25 = "IS25";
constexpr std::string_view kSerial27 = "IS27";
constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kRecords = 4;
constexpr std::array<std::uint16_t, kRecords> kRegions{0x95, 0x96, 0x125, 0x126};

// The control byte.
constexpr std::uint8_t kOperationMask = 0x03;
constexpr std::uint8_t kImageSet25 = 0;
constexpr std::uint8_t kImageSet27 = 1;
constexpr std::uint8_t kFetch = 0x04;
constexpr unsigned kClaimedSetShift = 3;

using Record = std::array<std::uint8_t, kRecordBytes>;

std::string fuzz_host() {
    return fuzz_sim_host::host_json(
        {fuzz_sim_host::adapter_json(kSerial25, "0x2261", 1), fuzz_sim_host::adapter_json(kSerial27, "0x2281", 2)});
}

std::uint64_t region_start(std::string_view serial, std::uint16_t region) {
    const auto place = bksim::flash_region(serial, region);
    if (!place) std::abort();
    return place->start;
}

Record read_record(std::string_view serial, std::uint16_t region) {
    const auto bytes = bksim::flash_read(serial, region_start(serial, region), kRecordBytes);
    Record r{};
    std::copy_n(bytes.begin(), kRecordBytes, r.begin());
    return r;
}

void write_record(std::string_view serial, std::uint16_t region, const Record& r) {
    bksim::flash_write(serial, region_start(serial, region), r);
}

std::uint32_t word_sum(const Record& r) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < kRecordBytes; at += 4) sum += brenik::le::load32(r.data() + at);
    return sum;
}

bool copy_1_or_2(std::uint8_t value) { return value == 1 || value == 2; }

// Both records of a pair after an update: exactly one active, the active
// one with a usable generation, both summing to 0, signatures as before.
// True when the secondary is the active one.
bool check_pair_after_update(std::string_view serial, std::uint16_t primary_region, std::uint16_t secondary_region,
                             const Record& primary_before, const Record& secondary_before) {
    const Record primary = read_record(serial, primary_region);
    const Record secondary = read_record(serial, secondary_region);
    require(((primary[0] ^ secondary[0]) & 0x01) == 1);
    const bool secondary_active = (secondary[0] & 0x01) == 1;
    const Record& active = secondary_active ? secondary : primary;
    const std::uint16_t generation = brenik::le::load16(active.data() + 1);
    require(generation != 0 && generation != 0xFFFF);
    require(word_sum(primary) == 0 && word_sum(secondary) == 0);
    require(std::equal(primary.begin() + 12, primary.end(), primary_before.begin() + 12));
    require(std::equal(secondary.begin() + 12, secondary.end(), secondary_before.begin() + 12));
    return secondary_active;
}

void check_choice(SDMDevice* device) {
    FlashActiveRegionInfo info{};
    require(CoreGetAdapterFlashActiveRegions(device, &info) == 0);
    for (const std::uint8_t b :
         {info.ImageSet, info.BoardConfig, info.VpdNvram, info.NpivConfig01, info.NpivConfig23, info.NVMeParameters})
        require(copy_1_or_2(b));
}

// The active-region bytes an update is given or fetched, as it left them.
void check_fetched(const SD_ACTIVE_REGIONS& regions) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&regions);
    require(std::all_of(bytes, bytes + 6, copy_1_or_2));
}

void switch_image_set(SDMDevice* device, std::string_view serial, const std::array<Record, kRecords>& records,
                      bool fetch, std::uint8_t claimed_set) {
    SD_ACTIVE_REGIONS regions{};
    regions.ActiveGlobalRegions = claimed_set;
    require(CoreUpdateImageStatus(device, &regions, fetch ? 1 : 0) == 0);
    if (fetch) check_fetched(regions);
    const bool secondary = check_pair_after_update(serial, kRegions[0], kRegions[1], records[0], records[1]);
    // The set that was not active is the one made active.
    require(secondary == (regions.ActiveGlobalRegions == 1));
    const auto signature = CoreGetYDQType(device) == 25 ? BK_IMAGE_STATUS_SIGNATURE_25 : BK_IMAGE_STATUS_SIGNATURE_27;
    const auto* p = reinterpret_cast<const bk_image_status*>(records[0].data());
    const auto* s = reinterpret_cast<const bk_image_status*>(records[1].data());
    if (CoreGetImageStatusSignature(p) == signature && CoreGetImageStatusSignature(s) == signature) {
        FlashActiveRegionInfo info{};
        require(CoreGetAdapterFlashActiveRegions(device, &info) == 0);
        require(info.ImageSet == (secondary ? 2 : 1));
    }
}

void switch_component(SDMDevice* device, const std::array<Record, kRecords>& records, std::uint8_t request,
                      bool fetch) {
    SD_ACTIVE_REGIONS regions{};
    require(CoreUpdateAuxImageStatus(device, &regions, fetch ? 1 : 0, request) == 0);
    if (fetch) check_fetched(regions);
    check_pair_after_update(kSerial27, kRegions[2], kRegions[3], records[2], records[3]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-image-status-XXXXXX";
    fuzz_sim_host::start(root, fuzz_host());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t request = data[1];
    const std::span<const std::uint8_t> in(data + 2, size - 2);
    std::array<Record, kRecords> records{};
    for (std::size_t i = 0; i < kRecords; ++i) {
        const std::size_t at = i * kRecordBytes;
        if (at < in.size())
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), std::min(kRecordBytes, in.size() - at),
                        records[i].begin());
    }

    for (const Record& r : records)
        for (const std::uint32_t signature :
             {BK_IMAGE_STATUS_SIGNATURE_25, BK_IMAGE_STATUS_SIGNATURE_27, BK_AUX_IMAGE_STATUS_SIGNATURE}) {
            const auto* record = reinterpret_cast<const bk_image_status*>(r.data());
            const int valid = CoreIsImageStatusRegionValid(record, signature);
            require(valid == (CoreGetImageStatusSignature(record) == signature && word_sum(r) == 0 ? 1 : 0));
        }

    const bool fetch = (control & kFetch) != 0;
    const auto claimed_set = static_cast<std::uint8_t>((control >> kClaimedSetShift) & 0x03);
    const std::uint8_t operation = control & kOperationMask;
    const std::string_view serial = operation == kImageSet25 ? kSerial25 : kSerial27;
    // Chip type 25 has no auxiliary records.
    const std::size_t planted = operation == kImageSet25 ? 2 : kRecords;
    for (std::size_t i = 0; i < planted; ++i) write_record(serial, kRegions[i], records[i]);
    SDMDevice* device = device_of(serial);
    check_choice(device);
    if (operation == kImageSet25 || operation == kImageSet27)
        switch_image_set(device, serial, records, fetch, claimed_set);
    else
        switch_component(device, records, request, fetch);
    return 0;
}
