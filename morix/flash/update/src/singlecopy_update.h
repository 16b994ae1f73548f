// The update that the K4X, Wenna and Drusa families run, with their
// differences as data. Under the flash update lock it reads (the image file
// whole, the flash layout, the running boot codes the new ones take the
// adapter's BIOS defaults from), builds (validation, combining, every region
// buffer; no flash I/O) and only then writes: the plan's regions in write
// row order, each followed by a pause, then the family's VPD steps. A failed
// write stops the writes after it; what is written stays (one copy of each
// region, no rollback) and the VPD is not touched.
#pragma once

#include "singlecopy_plan.h"

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <cstdint>
#include <span>

namespace morix::flash::single {

// A running boot code the update reads before the build, and its name in
// the refusal of a copy that cannot be read ("Unable to read %sboot code
// region of HBA %u (%s)!": "FC ", "FCoE " or nothing).
struct SavedBootCode {
    std::uint32_t code;
    const char* name;
};

// Which version keywords a VPD step updates.
enum class Keywords {
    nic_cna,   // UpdateAndRestoreK4XVPD
    wenna_fc,  // UpdateAndRestoreWennaFcVPD
};

// One VPD step after the writes. A region the layout lacks gives 454
// without a progress line; the status of the last step decides the final
// message.
struct VpdStep {
    std::uint32_t code;
    const char* progress;
    Keywords keywords;
    bool blank_shown;  // a blank VPD (166) is shown "N/A" and stands as the VPD status
    bool pause_after;  // the write pause follows the step
};

// A family's update: what it writes and reads, and where it departs from
// the common course (the defaults).
struct UpdateFamily {
    const char* who;                       // the update's name in the log
    std::uint32_t required;                // the region writes of a whole update, at most
    std::span<const WriteRow> rows;        // the write steps, in sequence order
    std::span<const SavedBootCode> saved;  // the running boot codes read before the build
    Plan (*build)(const BuildInput& input);
    std::span<const VpdStep> vpd;

    // A running boot code larger than this is refused as unreadable (36);
    // with `empty_boot_code_unallocated` one of no bytes as no memory (115).
    std::uint32_t largest_boot_code = UINT32_MAX;
    bool empty_boot_code_unallocated = false;
    // A build status without a message of its own is refused as an
    // incomplete update (34), not with its own value.
    bool unlisted_is_incomplete = false;
    // A "written, reset disabled" answer makes every later write (and the
    // VPD steps) ask for no reset.
    bool reset_disabled_sticks = false;
    unsigned pause_after_write = 5;   // seconds, after each region write
    unsigned pause_after_writes = 5;  // seconds, after the last
    // The Flash Memo Block rewritten after the writes, before the VPD
    // steps, and the VPD status recorded for the caller after them.
    bool memo_block = false;
    // The core log line (console) of a VPD step that failed goes out with
    // this message type; with `vpd_missing_logged` a VPD region the layout
    // lacks has one too.
    int vpd_failure_log = MESSAGE_TYPE_ERROR;
    bool vpd_missing_logged = false;
    // The update's opening debug lines: the caller's reset choice
    // ("ForceDisableReset=%d"), the adapter's chip revision ("Chip Rev.=
    // 0x%x").
    bool reset_choice_logged = false;
    bool chip_revision_logged = false;
};

// The update of the adapter `device` from the image file `path`, under the
// flash update lock: a tool status, 0 when the flash was written (a VPD that
// could not be updated changes only the message). Without an adapter 8,
// before the lock, on the console alone.
std::uint32_t run_update(const UpdateFamily& family, SDMDevice* device, const char* path, std::uint16_t disable_reset);

}  // namespace morix::flash::single
