/* The update engines of the flash-update library: one run writes a
 * validated, combined image into one converged adapter through the device's
 * callbacks. The three families share one body; what differs between them
 * (sequence, regions written, boot code that carries the adapter's BIOS
 * settings, write path, stages, CRBinit exceptions, VPD step) is data in
 * the family's rules.
 *
 * Everything that can fail without a write failing (component bounds,
 * reading the boot code whose settings are kept, carrying them over,
 * allocating the write buffers) is done before the first region write, so
 * such a failure leaves the adapter's flash as it was instead of leaving a
 * half-written adapter that reports success. */
#include "bkfuengines_internal.h"

#include "bkfucombine_internal.h"
#include "morix/bkfuilt.h"
#include "morix/bkfuvalidate.h"
#include "morix/bkfuvpd.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

using morix::bkfu::CombineFamily;
using morix::bkfu::FlashLayout;

using Buffer = morix::bkfu::ZBlock<uint8_t>;

// Gives an empty Buffer when the allocation fails, so each caller has to test the result before
// using it. The Buffer owns the block from then on.
Buffer allocate(size_t size) { return Buffer{static_cast<uint8_t *>(bkfuZMalloc(size))}; }

/* The current contents of a boot-code region are read into a buffer of this
 * size, or of the region's own size when it is larger. */
constexpr uint32_t current_region_size = 0x40000;
// Waited after each region write, whether it succeeded or not.
constexpr uint32_t seconds_after_write = 2;
// Waited once after the region loop, also when the loop failed. Drusa waits a second time after
// the VPD step.
constexpr uint32_t seconds_after_loop = 1;
// Longest model name taken over. A longer one is cut, and one of exactly this length fills the
// field without a terminator, which the combiner allows for.
constexpr size_t model_length = 256;

constexpr uint32_t region_nic_vpd = 0x81;
constexpr uint32_t region_fc_vpd_14 = 0x14;
constexpr uint32_t region_fc_vpd_16 = 0x16;
constexpr uint32_t region_crbinit = 0x70;
constexpr uint32_t region_nic_boot = 0x2E;

// Selects the branches taken in this file. The combiner has its own family type, so the rules
// carry both values and the two must name the same family.
enum class Family { K4X, Wenna, Drusa };

struct FamilyRules {
    Family family;
    const char *name;
    CombineFamily combine;
    // This list only filters. The order of the writes comes from the update sequence, so a code
    // has to be in the sequence, in this list and in the flash layout to be written.
    std::span<const uint32_t> written;                  // codes the region loop writes
    std::span<const uint32_t> boot;                     // written as component + layout table
    // A code here takes effect only if it is also in the written list, since the settings are
    // carried over while a planned write is being prepared.
    std::span<const uint32_t> preserved;                // boot code keeping the adapter's BIOS settings
    std::span<const uint32_t> crbinit_lenient_devices;  // a failed 0x70 write is no error
    int error_level;                                    // level of the layout listing, allocation and layout failures
};

// K4X keeps the BIOS settings of region 0x07 only, although 0x2E and 0x4F are also written as boot
// code with the layout table behind them.
constexpr std::array<uint32_t, 8> k4x_written{0x72, 0x70, 0x2E, 0x4F, 0x07, 0x74, 0x97, 0x73};
constexpr std::array<uint32_t, 3> k4x_boot{0x2E, 0x4F, 0x07};
constexpr std::array<uint32_t, 1> k4x_preserved{0x07};
constexpr std::array<uint32_t, 1> k4x_lenient{0x8022};

// Wenna writes 0x07 and 0xA2 as separate boot regions and keeps the settings of both. A failed
// 0x70 write is tolerated for two device IDs here, against one for K4X.
constexpr std::array<uint32_t, 10> wenna_written{0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97};
constexpr std::array<uint32_t, 4> wenna_boot{0x07, 0x2E, 0xA2, 0x4F};
constexpr std::array<uint32_t, 2> wenna_preserved{0x07, 0xA2};
constexpr std::array<uint32_t, 2> wenna_lenient{0x8032, 0x8022};

// Drusa has no region 0x07; the settings it keeps are those of 0x4F and 0xA2. The regions 0xA3 and
// 0xB1 are written by this family alone.
constexpr std::array<uint32_t, 9> drusa_written{0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0x97, 0xA3, 0xB1};
constexpr std::array<uint32_t, 3> drusa_boot{0x2E, 0x4F, 0xA2};
constexpr std::array<uint32_t, 2> drusa_preserved{0x4F, 0xA2};

constexpr FamilyRules k4x_rules{Family::K4X, "bkfuFlashUpdateK4X", CombineFamily::K4X, k4x_written,
                                k4x_boot,    k4x_preserved,        k4x_lenient,        BKFU_LOG_DEBUG};
constexpr FamilyRules wenna_rules{Family::Wenna, "bkfuFlashUpdateWenna", CombineFamily::Wenna, wenna_written,
                                  wenna_boot,    wenna_preserved,        wenna_lenient,        BKFU_LOG_DEBUG};
// The empty list means that a failed 0x70 write stops a Drusa run for every device. The error
// level also raises the ordinary layout listing to an error line for this family.
constexpr FamilyRules drusa_rules{
    Family::Drusa, "bkfuFlashUpdateDrusa", CombineFamily::Drusa, drusa_written, drusa_boot, drusa_preserved, {},
    BKFU_LOG_ERROR};

// An empty list contains nothing, which is how a rule is switched off for a family.
bool contains(std::span<const uint32_t> codes, uint32_t code) { return std::ranges::find(codes, code) != codes.end(); }

/* Status of a failed write of a region, by code; `wenna` picks the Wenna
 * family's code for its FC boot code. */
BkfuStatus region_error(uint32_t region, bool wenna) {
    struct Entry {
        uint32_t region;
        BkfuStatus status;
    };
    // One table serves all families, as a code maps to the same status in each except for 0x07
    // below.
    static constexpr std::array<Entry, 16> table{{
        {0x72, BKFU_ERR_WRITE_BOOTLOADER},
        {0x70, BKFU_ERR_WRITE_CRBINIT},
        {0x2E, BKFU_ERR_WRITE_NIC_BOOT},
        {0x4F, BKFU_ERR_WRITE_ISCSI_BOOT},
        {0x07, BKFU_ERR_WRITE_FCOE_BOOT},
        {0xA2, BKFU_ERR_WRITE_FCOE_BOOT},
        {0x74, BKFU_ERR_WRITE_FIRMWARE},
        {0x97, BKFU_ERR_WRITE_FIRMWARE},
        {0x73, BKFU_ERR_EFI_FCODE_HW_TYPE},
        {0x01, BKFU_ERR_WRITE_WENNA_FC_FW},
        {0xA4, BKFU_ERR_WRITE_WENNA_FCOE_FW},
        {0x14, BKFU_ERR_WRITE_VPD},
        {0x16, BKFU_ERR_WRITE_VPD},
        {0x81, BKFU_ERR_WRITE_VPD},
        {0xA3, BKFU_ERR_WRITE_MINIDUMP},
        {0xB1, BKFU_ERR_WRITE_RESET},
    }};
    // This has to come before the table search, because the table also has an entry for 0x07.
    // Wenna thus gets BKFU_ERR_WRITE_WENNA_FC_BOOT, while K4X falls through and gets
    // BKFU_ERR_WRITE_FCOE_BOOT.
    if (region == 0x07 && wenna) {
        return BKFU_ERR_WRITE_WENNA_FC_BOOT;
    }
    for (const Entry &e : table) {
        if (e.region == region) {
            return e.status;
        }
    }
    // A code without an entry still yields an error, so a failed write cannot be mistaken for a
    // success.
    return BKFU_ERR_FAILED;
}

/* Stage reported before a region is written; 0 for none. */
int region_stage(Family family, uint32_t region) {
    // Some codes report a stage only for the family that writes them. The 0 given otherwise is
    // swallowed by EngineRun::stage, so the callback does not see it.
    switch (region) {
    case 0x07:
        if (family == Family::Wenna) return BKFU_STAGE_FC_BOOT;
        return family == Family::K4X ? BKFU_STAGE_FCOE_BOOT : 0;
    case 0xA2: return BKFU_STAGE_FCOE_BOOT;
    case 0x4F: return BKFU_STAGE_ISCSI_BOOT;
    case 0x2E: return BKFU_STAGE_NIC_BOOT;
    case 0x70: return BKFU_STAGE_CRBINIT;
    case 0x72: return BKFU_STAGE_BOOTLOADER;
    case 0x73: return BKFU_STAGE_VARNICK;
    case 0x74:
    case 0x97: return BKFU_STAGE_FIRMWARE;
    case 0xA4: return family == Family::Wenna ? BKFU_STAGE_FCOE_FIRMWARE : 0;
    case 0x01: return family == Family::Wenna ? BKFU_STAGE_FC_FIRMWARE : 0;
    case 0xA3: return family == Family::Drusa ? BKFU_STAGE_MINIDUMP : 0;
    case 0xB1: return family == Family::Drusa ? BKFU_STAGE_RESET : 0;
    default: return 0;
    }
}

/* The firmware region that holds a device's version: 0 for none. */
uint32_t firmware_region_of(uint32_t device_id, uint16_t chip_revision) {
    const auto id = static_cast<int32_t>(device_id);
    if (bkfuIsK4XDevice(id) != 0) {
        // For K4X the chip revision decides: 0x54 gives 0x74, while 0x58 and everything from 0x5C
        // up give 0x97. Revisions such as 0x57 or 0x5A match neither test and give 0, which the
        // caller reports as a region not found.
        if (chip_revision == 0x54) return 0x74;
        if (chip_revision == 0x58 || chip_revision > 0x5B) return 0x97;
        return 0;
    }
    if (bkfuIsWennaDevice(id) != 0 || bkfuIsDrusaDevice(id) != 0) {
        return 0x97;
    }
    return 0;
}

/* One region write, planned before the first write. */
struct PlannedWrite {
    uint32_t region;
    // Size of the flash region, which is also the size of the write buffer. The component's own
    // length is kept separately below and may be smaller.
    uint32_t size;
    uint32_t offset;  // of the component in the working copy
    uint32_t length;
    // Set for boot code: the layout table is placed directly behind the component, and both
    // together must fit the region.
    bool with_table;
    // Empty while planning; prepare fills it and write_one releases it after the write.
    Buffer buffer;
};

/* One run of an engine over one adapter. */
class EngineRun {
public:
    // The rules are kept by reference, so they must outlive the run; the three rule sets are
    // constants with static lifetime. The index is stored unchecked here and tested at the start
    // of run.
    EngineRun(const FamilyRules &rules, void *context, int32_t index, uint32_t device_id, uint16_t chip_revision,
              BkfuProgressCallback progress)
        : rules_(rules),
          context_(context),
          index_(index),
          device_id_(device_id),
          chip_revision_(chip_revision),
          progress_(progress) {}

    // Meant for one call per object: the sequence, the versions, the card type and the buffers are
    // filled in along the way and are not cleared for a second run.
    BkfuStatus run(uint32_t ssdid, uint32_t ssvid, const char *model, int32_t image_size, const uint8_t *image);

private:
    // Reports progress only when the caller gave a callback and the code names a stage, so callers
    // can pass the 0 of region_stage without a test.
    void stage(int code) const {
        if (progress_ != nullptr && code != 0) {
            progress_(code);
        }
    }
    // Indexes the device table without a check. That is sound because run refuses an index outside
    // the table before anything calls this.
    const SDeviceUpdateFunctions &entry() const { return gDeviceUpdateFunctions[index_]; }
    // Also used when reading the current contents or carrying over the settings fails, so a write
    // status does not prove that a write was attempted.
    BkfuStatus region_failed(uint32_t region) const { return region_error(region, rules_.family == Family::Wenna); }
    void log_layout() const;
    BkfuStatus combine(const SBkfuCombineParams &params);
    BkfuStatus plan_writes(std::vector<PlannedWrite> &plan);
    bool crbinit_skipped() const;
    BkfuStatus check_bounds(const std::vector<PlannedWrite> &plan) const;
    BkfuStatus prepare(PlannedWrite &write);
    BkfuStatus read_current(uint32_t region, uint32_t size, std::span<const uint8_t> &current);
    BkfuStatus write_regions(std::vector<PlannedWrite> &plan);
    BkfuStatus write_one(PlannedWrite &write);
    BkfuStatus restore_vpd();

    const FamilyRules &rules_;
    void *context_;
    int32_t index_;
    uint32_t device_id_;
    uint16_t chip_revision_;
    BkfuProgressCallback progress_;

    std::array<uint32_t, BKFU_MAX_SEQUENCE_LENGTH> sequence_{};
    uint32_t sequence_length_ = 0;
    // Filled by bkfuValidateFlash and later written into the VPD, so the VPD step depends on a
    // successful validation.
    SBkfuImageVersions versions_{};
    // Also filled by bkfuValidateFlash. The combiner and the planning both filter table entries
    // with it, so neither may run before validation.
    uint16_t card_type_ = 0;
    // A view of the caller's image, which is not copied and must stay valid for the whole run.
    std::span<const uint8_t> image_;
    // As long as the image, and filled by the combiner. After that the plan, the bounds check and
    // the write buffers are all taken from here and not from the image.
    Buffer working_;
    // Shared by the boot regions whose contents fit it, so it holds only the region read last.
    Buffer current_;
    Buffer large_current_;
    FlashLayout layout_;
};

// Produces log lines only. K4X lists the number of regions first and the others list it last.
void EngineRun::log_layout() const {
    const auto pairs = layout_.regions();
    const int level = rules_.error_level;
    if (rules_.family == Family::K4X) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "%s: Number of regions=%u", rules_.name, static_cast<uint32_t>(pairs.size()));
    }
    for (const SDM_OPT_ROM_REGION &pair : pairs) {
        bkfuLogMessage(level, "%s: Region=0x%x Size=0x%x", rules_.name, pair.Region, pair.Size);
    }
    if (rules_.family == Family::K4X) {
        // K4X also logs the first region with code 0xFF, if the layout has one.
        const auto current = std::ranges::find_if(pairs, [](const SDM_OPT_ROM_REGION &p) { return p.Region == 0xFF; });
        if (current != pairs.end()) {
            bkfuLogMessage(BKFU_LOG_DEBUG, "%s: Current region=0x%x Size=0x%x", rules_.name, current->Region,
                           current->Size);
        }
    } else {
        bkfuLogMessage(level, "%s: Number of regions=%u", rules_.name, static_cast<uint32_t>(pairs.size()));
    }
}

BkfuStatus EngineRun::combine(const SBkfuCombineParams &params) {
    // The expected number is worked out from the image by card type and chip revision,
    // independently of the walk. Both must agree, so a component that was left out is noticed
    // before any write.
    const uint32_t expected =
        bkfuHowManyImagesForCardType(image_.data(), static_cast<uint32_t>(image_.size()), card_type_, chip_revision_);
    // The working copy is given the image's length, so the combiner's bounds check covers both
    // buffers equally.
    const uint16_t combined = morix::bkfu::combine_image_components(
        rules_.combine, std::span<uint8_t>{working_.get(), image_.size()}, image_, card_type_, params);
    if (combined != expected) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "%s: Failed to modify all images! (%u of %u)", rules_.name, combined, expected);
        return BKFU_ERR_COMPONENT_COUNT;
    }
    return BKFU_SUCCESS;
}

/* Wenna's CRBinit rule: the iSCSI function's running firmware 5.2.14 to
 * 5.2.18 and 5.6.2 do not take a new CRBinit region. */
bool EngineRun::crbinit_skipped() const {
    // The family and device tests come first so that other adapters are spared the version query.
    if (rules_.family != Family::Wenna || device_id_ != 0x8032) {
        return false;
    }
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t sub = 0;
    // When the version cannot be read, the region is not skipped and its write is attempted. A
    // failure of that write is then tolerated for this device by the Wenna rules.
    if (morix::bkfu::bkfuGetAdapterFWVersion(context_, index_, device_id_, chip_revision_, &major, &minor, &sub) !=
        BKFU_SUCCESS) {
        return false;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetAdapterFWVersion() returns %u.%u.%u", major, minor, sub);
    // The range is inclusive at both ends: 5.2.14 and 5.2.18 are skipped, 5.2.13 and 5.2.19 are
    // not. In the 5.6 line only 5.6.2 is skipped.
    return (major == 5 && minor == 2 && sub >= 14 && sub <= 18) || (major == 5 && minor == 6 && sub == 2);
}

/* The writes of the region loop, in the sequence's order: for each sequence
 * code, each layout-table entry of that code for the adapter's revision and
 * card type, each flash region of that code. */
BkfuStatus EngineRun::plan_writes(std::vector<PlannedWrite> &plan) {
    // The plan follows the table in the working copy, the one stamped at the end of combining, so
    // combine has to succeed before this is called.
    const uint8_t *table = working_.get();
    const auto size = static_cast<uint32_t>(image_.size());
    const uint16_t entries = bkfuILT_Header_GetNumOfRegionEntries(table, size);
    // The last entry is not a region. The test for 0 keeps the subtraction from wrapping to 65535
    // when the table has no entries.
    const uint16_t regions = entries == 0 ? 0 : static_cast<uint16_t>(entries - 1);
    // The version query may read from the adapter, so its answer is kept for the whole plan and it
    // is asked only when a matching 0x70 entry turns up.
    bool crbinit_checked = false;
    bool crbinit_skip = false;

    for (uint32_t s = 0; s < sequence_length_; ++s) {
        const uint32_t code = sequence_[s];
        bkfuLogMessage(BKFU_LOG_DEBUG, "%s: Sequence %u: region 0x%x", rules_.name, s, code);
        // The whole table is scanned again for each sequence code, which is what makes the writes
        // follow the sequence and not the table. A code that appears twice in the sequence is
        // planned twice.
        for (uint16_t j = 0; j < regions; ++j) {
            const ILT_Region_t *region = bkfuILT_Region_GetRegionByIndex(table, size, j);
            if (region == nullptr) {
                continue;
            }
            if (region->regionCode != code) {
                bkfuLogMessage(BKFU_LOG_DEBUG, "Skipping ILT region 0x%x", region->regionCode);
                continue;
            }
            // As in the combiner, a revision of 0 fits every chip. The two filters must stay
            // alike, or a component could be planned that was not combined for this adapter.
            if (region->chipRevision != 0 && region->chipRevision != chip_revision_) {
                bkfuLogMessage(BKFU_LOG_DEBUG, "Skipping ILT region 0x%x - invalid chiprevision 0x%x, sb 0x%x )",
                               region->regionCode, region->chipRevision, chip_revision_);
                continue;
            }
            // An entry for another card type is dropped, and so is a code the family does not
            // write, even when the sequence names it.
            if (bkfuCardTypeCompare(region->swapModeCardType, card_type_) == 0 || !contains(rules_.written, code)) {
                continue;
            }
            if (code == region_crbinit) {
                if (!crbinit_checked) {
                    crbinit_skip = crbinit_skipped();
                    crbinit_checked = true;
                }
                if (crbinit_skip) {
                    bkfuLogMessage(BKFU_LOG_DEBUG, "Region 0x%x skipped - not supported by this fw.", code);
                    continue;
                }
            }
            const uint32_t offset = bkfuHLPR_GetDoubleWord(region->offsetLow, region->offsetHigh);
            const uint32_t length = bkfuHLPR_GetDoubleWord(region->lengthLow, region->lengthHigh);
            bkfuLogMessage(BKFU_LOG_DEBUG, "%s: ILT region 0x%x offset 0x%x length 0x%x", rules_.name, code, offset,
                           length);
            // Each flash region with this code gets its own write of the same component, so two
            // matching regions yield two writes. If the layout has none, nothing is planned and no
            // error is raised.
            for (const SDM_OPT_ROM_REGION &pair : layout_.regions()) {
                if (pair.Region == code) {
                    plan.push_back(
                        PlannedWrite{code, pair.Size, offset, length, contains(rules_.boot, code), Buffer{}});
                }
            }
        }
    }
    // Checked once the plan is complete, so one component that does not fit stops the run with the
    // flash still unwritten.
    return check_bounds(plan);
}

/* Every component, with the layout table after boot code, must fit its
 * flash region, and lie within the working copy; a region it does not fit
 * would get a cut component or a write past its buffer. */
BkfuStatus EngineRun::check_bounds(const std::vector<PlannedWrite> &plan) const {
    // The sums are made in 64 bits. In 32 bits an offset of 0xFFFFFFF0 with a length of 0x20 would
    // wrap to 0x10 and seem to fit.
    const uint64_t image_size = image_.size();
    const uint64_t table_length = bkfuILT_Header_GetTableLength(working_.get(), static_cast<uint32_t>(image_size));
    for (const PlannedWrite &w : plan) {
        // Boot code of 0x1F000 bytes with a table of 0x2000 needs 0x21000 bytes and is refused for
        // a region of 0x20000, although the component alone would fit. The table itself must also
        // lie within the working copy, as prepare copies it from there.
        const uint64_t needed = uint64_t{w.length} + (w.with_table ? table_length : 0);
        if (uint64_t{w.offset} + w.length > image_size || table_length > image_size || needed > w.size) {
            bkfuLogMessage(BKFU_LOG_ERROR, "%s: Region 0x%x (size 0x%x) cannot take 0x%llx bytes", rules_.name,
                           w.region, w.size, static_cast<unsigned long long>(needed));
            return BKFU_ERR_INVALID_IMAGE;
        }
    }
    return BKFU_SUCCESS;
}

/* Reads a boot-code region's current contents; a region over the standard
 * buffer's size gets a buffer of its own. */
BkfuStatus EngineRun::read_current(uint32_t region, uint32_t size, std::span<const uint8_t> &current) {
    // The view handed back points into a buffer the next call may overwrite or replace, so prepare
    // has to finish with it before the next region is read.
    uint8_t *into = current_.get();
    // A region of exactly 0x40000 bytes still uses the standard buffer; one of 0x60000 gets its
    // own. That allocation can fail, but at this point no region has been written.
    if (size > current_region_size) {
        large_current_ = allocate(size);
        if (!large_current_) {
            bkfuLogMessage(BKFU_LOG_ERROR, "%s: ERROR_MEMORY_ALLOC_FAILURE", rules_.name);
            return BKFU_ERR_NO_MEMORY;
        }
        into = large_current_.get();
    } else {
        // The standard buffer is shared, so it is cleared to keep the contents of the region read
        // before from remaining behind a shorter one.
        std::memset(into, 0, current_region_size);
    }
    const auto read = entry().ReadFlashRegion;
    // A device without a read callback is treated like a failed read. Going on would lose the
    // settings that this boot code is meant to keep.
    if (read == nullptr || read(context_, region, size, into) != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "Region No=0x%02x bkfuReadFlashRegion() failed", region);
        return region_failed(region);
    }
    current = std::span<const uint8_t>{into, size};
    return BKFU_SUCCESS;
}

/* Builds one region's write buffer, carrying the adapter's BIOS settings
 * into boot code that keeps them. */
BkfuStatus EngineRun::prepare(PlannedWrite &w) {
    // Only regions whose settings are kept are read back; the others are built from the working
    // copy alone.
    const bool preserve = contains(rules_.preserved, w.region);
    std::span<const uint8_t> current;
    if (preserve) {
        if (const BkfuStatus status = read_current(w.region, w.size, current); status != BKFU_SUCCESS) {
            return status;
        }
    }
    uint8_t *working = working_.get();
    if (preserve && rules_.family == Family::Drusa) {
        // Drusa patches the component inside the working copy, over what both
        // the component and the region hold.
        const uint32_t span = std::min(w.length, w.size);
        // This has to happen before the component is copied into the write buffer below, since the
        // settings reach the flash only through that copy.
        if (bkfuPreserveYDQDefaults(current.data(), working + w.offset, span) != 0) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Region No=0x%02x bkfuPreserveYDQDefaults() failed", w.region);
            return region_failed(w.region);
        }
    }
    w.buffer = allocate(w.size);
    if (!w.buffer) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: Unable to allocate 0x%x bytes for region 0x%x", rules_.name, w.size,
                       w.region);
        return BKFU_ERR_NO_MEMORY;
    }
    uint8_t *out = w.buffer.get();
    // What lies behind the component and the table is written as 0xFF, the value of erased flash,
    // so the whole region gets defined contents.
    std::memset(out, 0xFF, w.size);
    // Neither copy checks its length here; both rely on check_bounds having accepted the whole
    // plan.
    std::memcpy(out, working + w.offset, w.length);
    if (w.with_table) {
        const uint32_t table_length = bkfuILT_Header_GetTableLength(working, static_cast<uint32_t>(image_.size()));
        // The table follows the component without a gap: after a component of 0x1F000 bytes it
        // starts at offset 0x1F000 of the region.
        std::memcpy(out + w.length, working, table_length);
    }
    // K4X and Wenna are patched in the finished buffer and over the whole region size, so this has
    // to follow both copies. The working copy stays unpatched for these families.
    if (preserve && rules_.family != Family::Drusa && bkfuPreserveYDQDefaults(current.data(), out, w.size) != 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "Region No=0x%02x bkfuPreserveYDQDefaults() failed", w.region);
        return region_failed(w.region);
    }
    return BKFU_SUCCESS;
}

BkfuStatus EngineRun::write_one(PlannedWrite &w) {
    stage(region_stage(rules_.family, w.region));
    // Starts as a failure, so a device without a write callback is reported as a failed write and
    // not as a success.
    uint32_t result = BKFU_ERR_FAILED;
    if (rules_.family == Family::K4X) {
        // K4X does not use the write callback directly. The NIC boot region takes the Ethernet
        // path, and every other region takes the FC path, which also needs the chip revision.
        result = w.region == region_nic_boot
                     ? bkfuEthernetUpdateK4XOptionRom(context_, index_, w.buffer.get(), w.region, w.size)
                     : bkfuFCUpdateK4XOptionRom(context_, index_, chip_revision_, w.buffer.get(), w.region, w.size);
    } else if (const auto write = entry().WriteFlashRegion; write != nullptr) {
        result = write(context_, w.region, w.size, w.buffer.get());
    }
    BkfuStatus status = BKFU_SUCCESS;
    if (result == BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "Region 0x%x successfully updated.", w.region);
    } else if (w.region == region_crbinit && contains(rules_.crbinit_lenient_devices, device_id_)) {
        // Status stays at success here, so the run goes on with the next region and only the
        // warning tells of the failure.
        bkfuLogMessage(BKFU_LOG_WARNING, "Update Region 0x%x CRBINIT Failed", w.region);
    } else {
        if (rules_.family == Family::Drusa) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Region 0x%x write failed with error %u", w.region, result);
        }
        status =
            rules_.family == Family::Drusa ? bkfuGetUpdateErrorCode(w.region, device_id_) : region_failed(w.region);
    }
    // The pause also follows a failed write, before the error is handed back.
    bkfuOSSSleep(seconds_after_write);
    // The buffer is released as soon as its region is done, so memory use falls during the loop
    // instead of lasting until the plan is destroyed.
    w.buffer.reset();
    return status;
}

BkfuStatus EngineRun::write_regions(std::vector<PlannedWrite> &plan) {
    // The two loops must not be merged. Every buffer is built, with its flash reads and
    // allocations, before the first write, at the cost of holding all of them at once.
    for (PlannedWrite &w : plan) {
        if (const BkfuStatus status = prepare(w); status != BKFU_SUCCESS) {
            return status;
        }
    }
    // The settings have been carried over by now, so an oversized read buffer is no longer needed
    // during the slow writes.
    large_current_.reset();
    // The first failure ends the loop. Regions already written keep their new contents, and
    // nothing rolls them back.
    for (PlannedWrite &w : plan) {
        if (const BkfuStatus status = write_one(w); status != BKFU_SUCCESS) {
            return status;
        }
    }
    return BKFU_SUCCESS;
}

/* Rewrites the VPD regions with the new versions: the VPD status, 0 when
 * every restore succeeded (K4X: 18 without a region 0x81). */
BkfuStatus EngineRun::restore_vpd() {
    // A failed restore does not stop the loop, so the remaining VPD regions still get their turn.
    // If several fail, the status of the last one is returned.
    BkfuStatus vpd = BKFU_SUCCESS;
    bool nic_seen = false;
    for (const SDM_OPT_ROM_REGION &pair : layout_.regions()) {
        if (pair.Region == region_nic_vpd) {
            // K4X restores only the first 0x81 region; the other families restore each one they
            // find.
            if (rules_.family == Family::K4X && nic_seen) {
                continue;
            }
            // Set before the restore is tried, so a region that is present but fails is reported
            // as a failed restore and not as a missing region.
            nic_seen = true;
            stage(BKFU_STAGE_NIC_VPD);
            const BkfuStatus status = bkfuUpdateAndRestoreK4XVPD(context_, index_, device_id_, &versions_, pair.Size);
            if (status != BKFU_SUCCESS) {
                bkfuLogMessage(BKFU_LOG_ERROR, "Unable to UpdateAndRestoreK4XVPD (error=%d)", static_cast<int>(status));
                vpd = BKFU_ERR_RESTORE_NIC_VPD;
            } else if (rules_.family == Family::Drusa) {
                bkfuLogMessage(BKFU_LOG_DEBUG, "Region 0x%x successfully updated.", pair.Region);
            }
        } else if (rules_.family == Family::Wenna &&
                   (pair.Region == region_fc_vpd_14 || pair.Region == region_fc_vpd_16)) {
            // The two FC regions share one path and differ only in stage, log number and status:
            // 0x14 is logged as FC_0 and 0x16 as FC_1.
            const bool first = pair.Region == region_fc_vpd_14;
            stage(first ? BKFU_STAGE_FC_VPD_14 : BKFU_STAGE_FC_VPD_16);
            const BkfuStatus status =
                bkfuUpdateAndRestoreWennaVPD(context_, index_, device_id_, &versions_, pair.Region, pair.Size);
            if (status != BKFU_SUCCESS) {
                bkfuLogMessage(BKFU_LOG_ERROR, "Unable to UpdateAndRestoreWennaVPD(FC_%d) (error=%d)", first ? 0 : 1,
                               static_cast<int>(status));
                vpd = first ? BKFU_ERR_RESTORE_FC_VPD_14 : BKFU_ERR_RESTORE_FC_VPD_16;
            }
        }
    }
    if (rules_.family == Family::K4X && !nic_seen) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "VPD Region not found");
        vpd = BKFU_ERR_NO_VPD_REGION;
    }
    return vpd;
}

BkfuStatus EngineRun::run(uint32_t ssdid, uint32_t ssvid, const char *model, int32_t image_size, const uint8_t *image) {
    bkfuLogMessage(BKFU_LOG_DEBUG, "%s: Enter...", rules_.name);
    // Comes first because entry() indexes the device table without a check. The index must lie
    // below both the number of entries in use and the table's capacity.
    if (index_ < 0 || index_ >= gDeviceUpdateFunctionCount || index_ >= BKFU_MAX_DEVICE_ENTRIES) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: no device entry %d", rules_.name, index_);
        return BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    // The size is signed in the C interface, so a zero or negative one is refused before the cast
    // below could turn it into a huge length.
    if (image == nullptr || model == nullptr || image_size <= 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: no image or model", rules_.name);
        return BKFU_ERR_FAILED;
    }
    image_ = std::span<const uint8_t>{image, static_cast<size_t>(image_size)};
    // Fills the sequence and its length, which plan_writes follows. Only K4X chooses it by chip
    // revision.
    switch (rules_.family) {
    case Family::K4X: bkfuInitK4XFlashUpdateSequence(sequence_.data(), &sequence_length_, chip_revision_, 0); break;
    case Family::Wenna: bkfuInitWennaFlashUpdateSequence(sequence_.data(), &sequence_length_, 0); break;
    case Family::Drusa: bkfuInitDrusaFlashUpdateSequence(sequence_.data(), &sequence_length_); break;
    }

    // The parameters start zeroed, so a model name shorter than the field ends up terminated
    // without an explicit step.
    SBkfuCombineParams params{};
    params.SubsystemVendorID = ssvid & 0xFFFF;
    params.SubsystemDeviceID = ssdid & 0xFFFF;
    params.DeviceID = static_cast<uint16_t>(device_id_);
    params.ChipRevision = chip_revision_;
    std::memcpy(params.ModelName, model, strnlen(model, model_length));

    working_ = allocate(image_.size());
    // The second allocation is skipped when the first has failed, and one test then covers both.
    current_ = working_ ? allocate(current_region_size) : Buffer{};
    if (!working_ || !current_) {
        bkfuLogMessage(rules_.error_level, "%s: ERROR_MEMORY_ALLOC_FAILURE", rules_.name);
        return BKFU_ERR_NO_MEMORY;
    }
    // The layout gives the sizes of the regions on this adapter. Without it no component could be
    // checked against its place, so the run ends here.
    if (morix::bkfu::fetch_flash_layout(context_, index_, layout_) != BKFU_SUCCESS) {
        bkfuLogMessage(rules_.error_level,
                       rules_.family == Family::Drusa ? "%s: FAIL - bkfuGetFlashLayoutTable() failed"
                                                      : "%s: bkfuGetFlashLayoutTable() failed",
                       rules_.name);
        return BKFU_ERR_FAILED;
    }
    log_layout();

    BkfuStatus status = BKFU_SUCCESS;
    BkfuStatus vpd = BKFU_SUCCESS;
    if (layout_.regions().empty()) {
        bkfuLogMessage(rules_.error_level, "%s: No valid region", rules_.name);
        if (rules_.family == Family::Drusa) {
            // Drusa leaves at once, without the final stage. The other families go on with an
            // error status, so their callers still get BKFU_STAGE_DONE.
            return BKFU_ERR_FAILED;
        }
        status = BKFU_ERR_NO_REGIONS;
    } else {
        stage(BKFU_STAGE_LAYOUT_READ);
        // Besides judging the image, this call supplies the versions and the card type that the
        // later steps use. Combining, planning and writing therefore hang on its success.
        status = bkfuValidateFlash(device_id_, ssdid, ssvid, chip_revision_, static_cast<uint32_t>(image_.size()),
                                   image_.data(), &versions_, &card_type_);
        bkfuLogMessage(BKFU_LOG_DEBUG, "%s: bkfuValidateFlash() returned %u", rules_.name, status);
        if (status == BKFU_SUCCESS) {
            status = combine(params);
        }
        if (status == BKFU_SUCCESS) {
            std::vector<PlannedWrite> plan;
            status = plan_writes(plan);
            // Planning and writing are kept apart so that a plan that fails its bounds check does
            // not reach the write step.
            if (status == BKFU_SUCCESS) {
                status = write_regions(plan);
            }
            bkfuOSSSleep(seconds_after_loop);
            if (status == BKFU_SUCCESS) {
                // The VPD gets the new versions only after every planned region has gone through,
                // so it does not announce firmware from an aborted run.
                vpd = restore_vpd();
            }
            if (rules_.family == Family::Drusa) {
                bkfuOSSSleep(seconds_after_loop);
            }
        }
    }
    // Reported for failed runs as well, so a callback must not take this stage as a sign of
    // success; the returned status decides.
    stage(BKFU_STAGE_DONE);
    if (rules_.family == Family::Drusa) {
        // A write error takes precedence. The VPD status is passed on only when the regions
        // themselves went through.
        if (status == BKFU_SUCCESS) {
            status = vpd;
        }
        bkfuLogMessage(BKFU_LOG_DEBUG, "%s: exit response=%d", rules_.name, static_cast<int>(status));
        return status;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "%s: exit (FlashUpdStat=%d, VpdUpdStat=%d)", rules_.name, static_cast<int>(status),
                   static_cast<int>(vpd));
    // A failed restore leaves the adapter's VPD naming stale versions: the
    // caller is told, except for a K4X layout without a VPD region at all.
    if (status == BKFU_SUCCESS && vpd != BKFU_ERR_NO_VPD_REGION) {
        status = vpd;
    }
    return status;
}

BkfuStatus run_engine(const FamilyRules &rules, void *context, int32_t index, uint32_t device_id, uint32_t ssdid,
                      uint32_t ssvid, uint16_t chip_revision, const char *model, int32_t image_size,
                      const uint8_t *image, BkfuProgressCallback progress) {
    // The run lives on the stack, so its buffers are released on each way out, also when an
    // exception leaves run.
    EngineRun run{rules, context, index, device_id, chip_revision, progress};
    return run.run(ssdid, ssvid, model, image_size, image);
}

}  // namespace

// The exported engines differ only in the rules they pass. Planning can throw when its vector
// grows, and the boundary turns that into a status for the C caller.
extern "C" MORIX_EXPORT BkfuStatus bkfuFlashUpdateK4X(void *context, int32_t index, uint32_t deviceID, uint32_t ssdid,
                                                      uint32_t ssvid, uint16_t chipRevision, const char *model,
                                                      int32_t imageSize, const uint8_t *image,
                                                      BkfuProgressCallback progress) {
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>([&]() -> BkfuStatus {
        return run_engine(k4x_rules, context, index, deviceID, ssdid, ssvid, chipRevision, model, imageSize, image,
                          progress);
    });
}

extern "C" MORIX_EXPORT BkfuStatus bkfuFlashUpdateWenna(void *context, int32_t index, uint32_t deviceID, uint32_t ssdid,
                                                        uint32_t ssvid, uint16_t chipRevision, const char *model,
                                                        int32_t imageSize, const uint8_t *image,
                                                        BkfuProgressCallback progress) {
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>([&]() -> BkfuStatus {
        return run_engine(wenna_rules, context, index, deviceID, ssdid, ssvid, chipRevision, model, imageSize, image,
                          progress);
    });
}

extern "C" MORIX_EXPORT BkfuStatus bkfuFlashUpdateDrusa(void *context, int32_t index, uint32_t deviceID, uint32_t ssdid,
                                                        uint32_t ssvid, uint16_t chipRevision, const char *model,
                                                        int32_t imageSize, const uint8_t *image,
                                                        BkfuProgressCallback progress) {
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>([&]() -> BkfuStatus {
        return run_engine(drusa_rules, context, index, deviceID, ssdid, ssvid, chipRevision, model, imageSize, image,
                          progress);
    });
}

extern "C" MORIX_EXPORT BkfuStatus bkfuGetUpdateErrorCode(uint32_t region, uint32_t deviceID) {
    // No rules are at hand here, so the family is derived from the device ID. It matters for
    // region 0x07 only.
    return region_error(region, bkfuIsWennaDevice(static_cast<int32_t>(deviceID)) != 0);
}

namespace morix::bkfu {

BkfuStatus bkfuGetAdapterFWVersion(void *context, int32_t index, uint32_t deviceID, uint16_t chipRevision,
                                   uint32_t *major, uint32_t *minor, uint32_t *subMinor) {
    // The index is tested against the table's capacity alone, and the outputs are tested up front
    // because both ways of getting the version write to them.
    if (major == nullptr || minor == nullptr || subMinor == nullptr || index < 0 || index >= BKFU_MAX_DEVICE_ENTRIES) {
        return BKFU_ERR_FAILED;
    }
    const SDeviceUpdateFunctions &device = gDeviceUpdateFunctions[index];
    // The running firmware is asked first. If there is no callback or it fails, the version is
    // read from the firmware image in flash, which can differ from what is running.
    if (device.GetRunningFirmwareVersion != nullptr &&
        device.GetRunningFirmwareVersion(context, major, minor, subMinor) == BKFU_SUCCESS) {
        return BKFU_SUCCESS;
    }
    const uint32_t region = firmware_region_of(deviceID, chipRevision);
    if (region == 0) {
        return BKFU_ERR_REGION_NOT_FOUND;
    }
    uint32_t size = 0;
    uint8_t *raw = nullptr;
    const BkfuStatus made = bkfuMakeFlashRegionBuffer(context, deviceID, region, &size, &raw);
    // Ownership is taken before the status is looked at, so a buffer that came with an error is
    // released as well.
    const Buffer buffer{raw};
    if (made != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetAdapterFWVersion: bkfuMakeFlashRegionBuffer(0x%x) failed with error %u",
                       region, made);
        return made;
    }
    if (!buffer) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetAdapterFWVersion: bkfuMakeFlashRegionBuffer(0x%x) returned no buffer",
                       region);
        return BKFU_ERR_FAILED;
    }
    constexpr uint32_t version_end = 8;
    // The version ends at byte 7, so a shorter region cannot hold it. The size is tested before
    // the flash is read.
    if (size < version_end) {
        bkfuLogMessage(BKFU_LOG_ERROR,
                       "bkfuGetAdapterFWVersion: bkfuMakeFlashRegionBuffer(0x%x) returned invalid buffer length=%u",
                       region, size);
        return BKFU_ERR_FAILED;
    }
    const auto read = device.ReadFlashRegion;
    // The whole region is read although four bytes are used, because the buffer was made for the
    // region's full size.
    const uint32_t status = read == nullptr ? BKFU_ERR_FAILED : read(context, region, size, buffer.get());
    if (status != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetAdapterFWVersion: bkfuReadFlashRegion(0x%x) failed with error %u",
                       region, status);
        return status;
    }
    // Major and minor are single bytes, and the third part is two bytes with the low one first.
    // Bytes 4 to 7 of 05 02 10 00 give 5.2.16, which crbinit_skipped would match.
    const uint8_t *bytes = buffer.get();
    *major = bytes[4];
    *minor = bytes[5];
    *subMinor = static_cast<uint32_t>(bytes[6]) | (static_cast<uint32_t>(bytes[7]) << 8);
    return BKFU_SUCCESS;
}

}  // namespace morix::bkfu
