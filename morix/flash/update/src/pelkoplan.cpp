// The Pelko updates' build: the image-status record rules, and the plan
// that validates and combines an image for one adapter and prepares every
// region buffer before anything is written.
#include "pelkoplan.h"

#include "biosutils_internal.h"
#include "familyvalidation_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "onlinesession_internal.h"
#include "morix/preserve.h"

#include "regionlayout.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace morix::flash::pelko {

namespace {

// Byte offsets inside an image-status record, as stamp_record writes them: the mask takes one
// byte, the generation the two bytes after it with the low byte first, and the checksum starts at
// byte 8.
constexpr std::size_t kMaskAt = 0;
constexpr std::size_t kGenerationAt = 1;
constexpr std::uint32_t kChecksumAt = 8;
constexpr std::uint16_t kNoCardType = 0xFFFF;

// Validation statuses of the build (the updaters' messages tell them apart).
constexpr std::uint32_t kNoCardTypeMatch = 520;
constexpr std::uint32_t kCombineFailed = 521;
constexpr std::uint32_t kComponentsFailed = 522;

// A sequence code the updaters write, and what the build does before.
struct WriteStep {
    std::uint32_t code;
    bool chip_test;    // passed over when the entry is not for the adapter's chip revision
    bool online_only;  // the offline update combines it but does not write it
};
// The order of the rows has no effect: build_writes walks flash_update_sequence() and only looks
// codes up here. A code without a row gets no write.
constexpr WriteStep kWriteSteps[] = {
    {0x9E, false, false}, {kBootCode, false, false}, {0xE1, true, false},          {0xD3, true, false},
    {0xD1, true, false},  {0xD2, true, true},        {kRiscFirmware, true, false},
};

const WriteStep* write_step(std::uint32_t code, bool online) {
    // The condition groups as (!online_only || online) ? &s : nullptr. So 0xD2 gives its row
    // online and null offline, the same answer as for an unknown code.
    for (const WriteStep& s : kWriteSteps)
        if (s.code == code) return !s.online_only || online ? &s : nullptr;
    return nullptr;
}

// The result points into the vector's own bytes, so changes through it change the copy, and
// resizing the vector invalidates it. The caller checks the size first.
bk_image_status* record_of(std::vector<std::uint8_t>& region) {
    return reinterpret_cast<bk_image_status*>(region.data());
}

// Validation through the combining; 0 or the first failing check's status.
std::uint32_t validate_and_combine(const PlanInput& in, Plan& plan, std::vector<std::uint8_t>& flash) {
    const auto sequence = flash_update_sequence();
    const std::uint8_t* image = in.image.data();
    const std::uint32_t size = length32(in.image.size());
    const std::uint16_t revision = in.info.ChipRevision;
    const auto ssdid = static_cast<std::uint16_t>(in.info.SSDID);
    const auto ssvid = static_cast<std::uint16_t>(in.info.SSVID);

    auto status =
        static_cast<std::uint32_t>(ValidatePelkoILTImageRegionsToUpdate(image, size, sequence.data(), 13, revision));
    if (status == 0)
        status = static_cast<std::uint32_t>(ValidatePelkoILTImageHeader(ssdid, ssvid, image, size, revision));
    if (status != 0) return status;

    plan.card_type = ILT_WennaCardTypeList_GetMyCardTypeFromCardList(image, size, ssdid, ssvid);
    if (plan.card_type == kNoCardType) {
        TUVOLogMessage(
            MESSAGE_TYPE_DEBUG,
            "PelkoFlashUpdate: Unable to find card type that matches current adapter (ssdid=0x%x ssvid=0x%x)!", ssdid,
            ssvid);
        return kNoCardTypeMatch;
    }
    // The input is const, so the card type found goes into a copy. The validator and the combine
    // callback below must get this copy, not in.info.
    SAdapterImageInfo info = in.info;
    info.CardType = plan.card_type;
    const std::uint8_t count = HowManyImagesForCardTypeGeneric(image, size, plan.card_type, revision);
    const std::uint8_t validated =
        ValidatePelkoImageComponents(image, size, count, plan.card_type, &plan.versions, info);
    // Each component counted for this card type and revision has to pass. If 7 are counted and 6
    // validate, the plan is refused before anything is combined.
    if (validated != count) return kComponentsFailed;

    // The buffer has the image's size because components keep their image offsets. It starts as
    // zeros, and the layout table is only put in at the end of a successful combine.
    flash.assign(in.image.size(), 0);
    if (!combined_whole(
            flash, in.image, plan.card_type, revision, "CombinePelkoImageComponentsInBuffer",
            [&](const ILT_Region_t& entry) { return morix::combine_pelko_image(flash, entry, in.image, info); },
            validated))
        return kCombineFailed;
    // This has to follow the combining: the lengths are looked up through the layout table in the
    // combined buffer, which is not there earlier.
    return region_lengths_fit(flash, in.layout, sequence);
}

// One accepted entry's write, or a status that refuses the plan. A
// chip-tested entry for another chip revision gives no write and 0.
std::uint32_t build_write(const PlanInput& in, std::span<const std::uint8_t> flash, const WriteStep& step,
                          const ILT_Region_t& entry, std::uint32_t region_size, Plan& plan) {
    // A mismatch is a skip and not a failure: 0 lets build_writes go on with the next entry. The
    // signature and the boot code are written without this test.
    if (step.chip_test && ValidateImageChipRevision(&entry, in.info.ChipRevision) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       step.code == kRiscFirmware
                           ? "PelkoFlashUpdate: Skipping Region No=0x%x Offset=0x%x"
                           : "PelkoFlashUpdate: Chip version not matched (Region No=0x%x Offset=0x%x)",
                       step.code, HLPR_GetDoubleWord(entry.offsetLow, entry.offsetHigh));
        return 0;
    }
    RegionWrite write;
    write.code = step.code;
    // Online, the sequence code is mapped to the region of the set being updated. write.code keeps
    // the sequence code, by which the online update finds its progress row and recognises the boot
    // code and the RISC firmware.
    write.region = in.online ? GetActualRegionToUpdate(step.code, nullptr, in.set) : step.code;
    std::size_t length = 0;
    if (const std::uint32_t status = component_buffer(flash, entry, region_size, write.buffer, length); status != 0)
        return status;
    // The layout table goes directly behind the boot code, at the component's real length, before
    // the adapter's defaults are carried over. Either step failing refuses the whole plan, so no
    // boot code is written without its table or with the defaults lost.
    if (step.code == kBootCode) {
        if (const std::uint32_t status = append_layout_table(flash, length, write.buffer); status != 0) return status;
        if (!keep_boot_defaults(in.device, in.saved_boot_code, write.buffer)) return kBuildDefaultsLost;
    }
    // The online update sends these attributes to the driver just before it writes the firmware.
    // They are read from the finished buffer, so this comes after component_buffer.
    if (in.online && step.code == kRiscFirmware)
        write.attributes = firmware_attributes_of(write.buffer, FIRMWARE_SUPPORTS_PELKO);
    // The order of plan.writes is the order in which the online update writes: by sequence code,
    // then by table position within one code.
    plan.writes.push_back(std::move(write));
    return 0;
}

// Turns the combined buffer into region writes. A code is passed over when this mode does not
// write it or the adapter's layout has no such region. One code can give several writes, one for
// each applying entry, and the first non-zero status ends the build.
std::uint32_t build_writes(const PlanInput& in, std::span<const std::uint8_t> flash, Plan& plan) {
    for (const std::uint32_t code : flash_update_sequence()) {
        const WriteStep* step = write_step(code, in.online);
        const std::optional<std::uint32_t> region_size = layout_region_size(in.layout, code);
        if (step == nullptr || !region_size) continue;
        for (const ILT_Region_t* entry : applying_entries(flash, code, plan.card_type, in.info.ChipRevision))
            if (const std::uint32_t status = build_write(in, flash, *step, *entry, *region_size, plan); status != 0)
                return status;
    }
    return 0;
}

}  // namespace

std::array<std::uint32_t, PELKO_SEQUENCE_LENGTH> flash_update_sequence() {
    std::array<std::uint32_t, PELKO_SEQUENCE_LENGTH> sequence{};
    InitPelkoFlashUpdateSequence(sequence.data(), PELKO_SEQUENCE_LENGTH, 0);
    return sequence;
}

// combine_applying_components returns either a count or a failure code in the same 16 bits. If a
// component failed with code 5 while 5 components were expected, the number alone would look like
// success, so the callback records the failure separately. An entry with an unrecognised region
// still counts, since combine_pelko_image returns 0 for it.
bool combined_whole(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image, std::uint16_t card_type,
                    std::optional<std::uint16_t> chip_revision, const char* who,
                    const std::function<std::uint8_t(const ILT_Region_t&)>& combine_one, std::uint16_t expected) {
    bool failed = false;
    const std::uint16_t combined =
        morix::combine_applying_components(flash, image, card_type, chip_revision, who, [&](const ILT_Region_t& entry) {
            const std::uint8_t result = combine_one(entry);
            failed = failed || result != 0;
            return result;
        });
    return !failed && combined == expected;
}

// Gives 0 when the codes checked fit, otherwise the first non-zero length status. Codes that the
// adapter's layout lacks are not measured, and build_writes skips them as well.
std::uint32_t region_lengths_fit(std::span<const std::uint8_t> flash, std::span<const SDM_OPT_ROM_REGION> layout,
                                 std::span<const std::uint32_t> codes) {
    for (const std::uint32_t code : codes) {
        const std::optional<std::uint32_t> region_size = layout_region_size(layout, code);
        if (!region_size) continue;
        if (const int32_t len = ValidateILTRegionLen(flash.data(), length32(flash.size()), code, *region_size);
            len != 0)
            return static_cast<std::uint32_t>(len);
    }
    return 0;
}

// The pointers returned lead into `flash`, so that buffer must stay alive and unmoved while they
// are used. Without a chip revision, entries of every revision apply.
std::vector<const ILT_Region_t*> applying_entries(std::span<const std::uint8_t> flash, std::uint32_t code,
                                                  std::uint16_t card_type, std::optional<std::uint16_t> chip_revision) {
    std::vector<const ILT_Region_t*> out;
    const std::uint32_t size = length32(flash.size());
    const std::uint16_t entries = ILT_Header_GetNumOfRegionEntries(flash.data(), size);
    // The last entry is the time stamp and is left out: with 5 entries the loop visits 0 to 3,
    // with 0 or 1 it visits none. Writing i + 1 < entries rather than i < entries - 1 keeps the
    // bound plain for an empty table.
    for (std::uint16_t i = 0; i + 1 < entries; ++i) {
        const ILT_Region_t* entry = ILT_Region_GetRegionByIndex(flash.data(), size, i);
        if (entry == nullptr) break;
        if (entry->regionCode == code && CardTypeComapre(entry->swapModeCardType, card_type) != 0 &&
            (!chip_revision || HwRevComapre(*chip_revision, entry->chipRevision) != 0))
            out.push_back(entry);
    }
    return out;
}

std::uint32_t component_buffer(std::span<const std::uint8_t> flash, const ILT_Region_t& entry,
                               std::uint32_t region_size, std::vector<std::uint8_t>& buffer, std::size_t& length) {
    const std::uint32_t offset = HLPR_GetDoubleWord(entry.offsetLow, entry.offsetHigh);
    length = HLPR_GetDoubleWord(entry.lengthLow, entry.lengthHigh);
    // Offset and length come from the image's table, so they are checked against the buffer before
    // the copy below uses them.
    if (!morix::inside(offset, length, flash.size())) return kComponentOutside;
    // Another entry of the same code may be longer than the region the
    // length check measured with the first.
    if (length > region_size) return kRegionTooLarge;
    // The buffer always covers the whole region, with 0xFF behind the component. A component of
    // 0x1F000 bytes in a region of 0x20000 leaves 0x1000 such bytes, and append_layout_table uses
    // that room for the boot code.
    buffer.assign(region_size, 0xFF);
    std::copy_n(flash.begin() + offset, length, buffer.begin());
    return 0;
}

std::uint32_t append_layout_table(std::span<const std::uint8_t> flash, std::size_t length,
                                  std::vector<std::uint8_t>& buffer) {
    const std::uint16_t table = ILT_Header_GetTableLength(flash.data(), length32(flash.size()));
    // length > buffer.size() is tested before the subtraction, which would otherwise wrap to a
    // huge value. Example: a buffer of 0x20000 with 0x1FF00 used has 0x100 left, so a table of
    // 0x200 is refused.
    if (table > flash.size() || length > buffer.size() || buffer.size() - length < table) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Flash update: boot code (0x%zx) and layout table (0x%x) exceed 0x%zx",
                       length, table, buffer.size());
        return kRegionTooLarge;
    }
    std::copy_n(flash.begin(), table, buffer.begin() + static_cast<std::ptrdiff_t>(length));
    return 0;
}

// Changes `buffer` in place, taking the defaults from `running`, the boot code read from the
// adapter. False makes build_write refuse the plan.
bool keep_boot_defaults(const SDMDevice* device, std::span<const std::uint8_t> running,
                        std::vector<std::uint8_t>& buffer) {
    return CorePreserveYDQDefaults(const_cast<SDMDevice*>(device), running.data(), length32(running.size()),
                                   buffer.data(), length32(buffer.size())) == 0;
}

std::uint64_t firmware_attributes_of(std::span<const std::uint8_t> firmware, std::uint32_t supported_device) {
    // The status of the call is only logged. Starting from 0 gives the caller a defined value even
    // if the call sets nothing.
    std::uint64_t attributes = 0;
    const std::uint32_t status =
        GetFirmwareAttribute(firmware.data(), length32(firmware.size()), supported_device, &attributes);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Online flash update: firmware attributes 0x%llx (%u)",
                   static_cast<unsigned long long>(attributes), status);
    return attributes;
}

// Fills mask and generation from the record when it is valid. An unread or short copy, or an
// invalid primary, ends as kMaskUnknown with generation 0.
void judge_status_copy(StatusCopy& copy, bool secondary) {
    copy.mask = kMaskUnknown;
    copy.generation = 0;
    if (!copy.read || copy.region.size() < kStatusRecordSize) return;
    bk_image_status* record = record_of(copy.region);
    if (CoreIsImageStatusRegionValid(record, ILT_IMAGE_STATUS_SIGNATURE) != 0) {
        copy.mask = static_cast<std::uint8_t>(CoreGetImageStatusMask(record));
        copy.generation = CoreGetImageStatusGenerationNumber(record);
        return;
    }
    if (!secondary) return;
    // An invalid secondary record gets a fresh header, and the generation is read after that
    // reset. Its mask stays kMaskUnknown, so online_target does not take the set for active or
    // inactive.
    resetImageStatusHeader(&record, 2);
    copy.generation = CoreGetImageStatusGenerationNumber(record);
}

// Only bit 0 of the mask changes: 0x03 becomes 0x02 when inactive. A generation of 0x0102 is
// stored as 02 01, and without one the old number stays. A region shorter than a record is left
// untouched.
void stamp_record(std::span<std::uint8_t> region, bool active, std::optional<std::uint16_t> generation) {
    if (region.size() < kStatusRecordSize) return;
    region[kMaskAt] = static_cast<std::uint8_t>(active ? region[kMaskAt] | 0x01 : region[kMaskAt] & ~0x01);
    if (generation) {
        region[kGenerationAt] = static_cast<std::uint8_t>(*generation & 0xFF);
        region[kGenerationAt + 1] = static_cast<std::uint8_t>(*generation >> 8);
    }
    // The checksum has to be computed last, after the mask and generation bytes have changed, or
    // the record would no longer match it.
    CoreCalculateChecksum32(region.data(), kStatusRecordSize, kChecksumAt);
}

// Decides whether the offline update rewrites the records and with which generations; p and s are
// the primary and secondary masks, gp and gs their generations. Nothing is rewritten when the
// primary alone is active or when the masks fit no case.
OfflineRecords offline_records(std::uint8_t p, std::uint8_t s, std::uint16_t gp, std::uint16_t gs) {
    OfflineRecords r;
    if (p == 1 && s == 0) {
        r.debug = "PelkoFlashUpdate: Primary region is active";
        return r;
    }
    if (p == 0 && s == 1) {
        r.debug = "PelkoFlashUpdate: Secondary region is active";
        // The primary takes over the secondary's generation and the secondary drops one below:
        // gp=3, gs=7 gives primary 7 and secondary 6.
        gp = gs;
        gs = static_cast<std::uint16_t>(gs - 1);
    } else if (p == s && p <= 1) {
        r.debug = "PelkoFlashUpdate: Adapter is in unknown state!";
        if (gs > gp) {
            gp = gs;
            gs = static_cast<std::uint16_t>(gs - 1);
        } else if (gs == gp) {
            gp = static_cast<std::uint16_t>(gp + 1);
        }
    } else {
        return r;
    }
    // 0xFFFF is not written as the primary's generation: the pair restarts at 1 and 0, which keeps
    // the primary the higher one.
    if (gp == 0xFFFF) {
        gp = 1;
        gs = 0;
    }
    r.rewrite = true;
    r.primary = gp;
    r.secondary = gs;
    return r;
}

// Chooses the set that is not running, so the adapter can go on working from the other. The 0 in
// each result only holds the place of the generation, which is set below.
OnlineTarget online_target(std::uint8_t p, std::uint8_t s, std::uint16_t gp, std::uint16_t gs) {
    OnlineTarget t;
    if (p == 1 && s == 0) {
        t = {2, 0, "(Secondary)"};
    } else if (p == 0 && s == 1) {
        t = {1, 0, "(Primary)"};
    } else if (p == s && p <= 1 && gs != gp) {
        // With equal masks the higher generation is taken as the running set: gp=3, gs=7 selects
        // set 1 for writing, and its new generation is 8.
        t = gs > gp ? OnlineTarget{1, 0, "(Primary *)"} : OnlineTarget{2, 0, "*(Secondary)"};
    } else {
        t = {1, 0, "(Primary **)"};
        gs = static_cast<std::uint16_t>(gs - 1);
    }
    // One above the higher of the two, so the new set outranks the running one: gp=5, gs=4 gives
    // 6. From 0xFFFE the sum is 0xFFFF, which is replaced by 1.
    t.generation = static_cast<std::uint16_t>(gs > gp ? gs + 1 : gp + 1);
    if (t.generation == 0xFFFF) t.generation = 1;
    return t;
}

// Keeps the region's full size but carries over only the record at its start; the bytes behind it
// go out as 0xFF. Stamping must come before this, since the buffer is a separate copy.
std::vector<std::uint8_t> status_write_buffer(const std::vector<std::uint8_t>& copy) {
    std::vector<std::uint8_t> buffer(copy.size(), 0xFF);
    std::copy_n(copy.begin(), std::min(copy.size(), kStatusRecordSize), buffer.begin());
    return buffer;
}

// The second step depends on the first: it reads the combined buffer, including its layout table,
// and the card type that validation stored in the plan.
Plan build_plan(const PlanInput& in) {
    return build_in_steps<Plan>(
        in.info, in.image.size(),
        [&](Plan& plan, std::vector<std::uint8_t>& flash) { return validate_and_combine(in, plan, flash); },
        [&](Plan& plan, std::span<const std::uint8_t> flash) { return build_writes(in, flash, plan); });
}

}  // namespace morix::flash::pelko
