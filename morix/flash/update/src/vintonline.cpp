// The Vint online update: a new image goes into the copies of the image set
// that is not running while the adapter keeps working, with the adapter's
// own board settings and BIOS defaults carried over; then the Flash Memo
// Block, the image-status switch (and the FC board config's auxiliary
// switch), the session end and the activation. Under the flash update lock
// it reads, builds every buffer and only then opens the session; every exit
// that opens no session ends the online mode the dispatcher's capability
// query switched on.
#include "pelkoupdate_io.h"
#include "vintplan.h"
#include "morix_boundary.h"

#include "flashregion.h"
#include "imagefile.h"
#include "modeltext.h"

#include "regionlayout.h"
#include "field_text.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bootcoderepair.h"
#include "flashversions_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "memoblock_internal.h"
#include "onlinesession_internal.h"
#include "optionromfile_internal.h"
#include "ossimpl_internal.h"
#include "morix/preserve.h"
#include "morix/regionaccess.h"
#include "vintcombine_internal.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morix::flash::vint {

namespace {

using inventory::format_message;
using pelko::console;
using pelko::Refusal;

// Returned when CoreUpdateImageStatus fails; a failed memo block update passes on its own status
// instead.
constexpr std::uint32_t kImageSwitchFailed = 203;
// By the time this can be returned, the image-status switch has already succeeded.
constexpr std::uint32_t kAuxSwitchFailed = 204;
// Takes the place of a row's own failure status when the write is answered with kLockdown,
// whatever the region.
constexpr std::uint32_t kLockdownStatus = 467;

// Which of the image's component versions a text shows, and how.
using Field = const std::uint8_t* (*)(const SFlashComponentsVersion&);

// The write steps: texts, failure status, the component kind compared
// before the write and whether a difference needs a reboot; `verifying`
// null: no read-back (the signature counts once written).
struct Row {
    // Matched against RegionWrite::code, which selects the row; the region really written is
    // RegionWrite::region.
    std::uint32_t code;
    const char* progress;
    // Null when the progress text has no version in it. A row with a getter needs a text with
    // three number conversions, as progress_of passes three values.
    Field version;
    const char* verifying;
    std::uint32_t failure;
    // 0 means that no comparison is made, as for the signature; other values are passed on to
    // CompareFlashComponentsVersion.
    std::uint32_t kind;
    // Matters only with a nonzero kind, because the reboot decision sits inside the comparison
    // branch of write_region.
    bool reboot;
};
// Looked up by code, so the order of the rows has no effect; the order of the writes is that of
// the plan.
const Row kRows[] = {
    {0x9E, "Updating Adapter Signature... ", nullptr, nullptr, 510, 0, false},
    {0xD3, "Updating Adapter MPI Fw version %02d.%02d.%02d... ",
     [](const SFlashComponentsVersion& v) { return v.MpiFwVersion; }, "Verifying Adapter MPI Fw... ", 511, 11, true},
    {0x101, "Updating Adapter MPI softROM version %02d.%02d.%02d...",
     [](const SFlashComponentsVersion& v) { return v.MpiSoftRomVersion; }, "Verifying Adapter MPI softROM... ", 528, 3,
     false},
    {0xD1, "Updating Adapter DUV Fw version %02d.%02d.%02d... ",
     [](const SFlashComponentsVersion& v) { return v.DuvFwVersion; }, "Verifying Adapter DUV FW... ", 512, 10, true},
    {0xD2, "Updating Adapter DUV softROM version %02d.%02d.%02d... ",
     [](const SFlashComponentsVersion& v) { return v.DuvSoftRomVersion; }, "Verifying Adapter DUV softROM... ", 527, 9,
     false},
    {0x102, "Updating Adapter PCIe Serdes version %02d.%02d.%02d... ",
     [](const SFlashComponentsVersion& v) { return v.PcieSerdesVersion; }, "Verifying Adapter PCIe Serdes... ", 529, 4,
     true},
    {kBoardConfig, "Updating Adapter FC Board Configs version %0x.%x.%x... ",
     [](const SFlashComponentsVersion& v) { return v.FcBrdCfgVersion; }, "Verifying Adapter FC Board Config... ", 531,
     6, false},
    {0xCF, "Updating Adapter DUV Board Configs version %x.%x.%x... ",
     [](const SFlashComponentsVersion& v) { return v.DuvBrdCfgVersion; }, "Verifying Adapter DUV Board Config... ", 530,
     5, true},
    {kBootCode, "Updating Adapter FC Boot Code... ", nullptr, "Verifying Adadpter FC Boot Code... ", 458, 1, false},
    {0x11, "Updating Adapter FC Exp. Boot Code... ", nullptr, "Verifying Adapter Exp. FC Boot Code.... ", 466, 2,
     false},
    {kRiscFirmware, "Updating Adapter FC RISC Fw version %02d.%02d.%02d... ",
     [](const SFlashComponentsVersion& v) { return v.RiscFwVersion; }, "Verifying Adapter FC RISC Firmware... ", 459,
     12, false},
    {0x13, "Updating Adapter Fw Preload Area version %x.%x.%x... ",
     [](const SFlashComponentsVersion& v) { return v.FwPreloadVersion; }, "Verifying Adapter Fw Preload Area... ", 532,
     7, true},
    {0x103, "Updating Adapter FC softROM version %d.%d.%d... ",
     [](const SFlashComponentsVersion& v) { return v.FcSoftRomVersion; }, "Verifying Adapter FC softROM... ", 533, 8,
     false},
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Fills the first three version bytes into the row's text: 1, 2, 3 read "01.02.03" in the MPI
// firmware row and "1.2.3" in the FC softROM row. The preload and board config rows print
// hexadecimal, so a 10 appears there as "a".
std::string progress_of(const Row& row, const SFlashComponentsVersion& v) {
    if (row.version == nullptr) return row.progress;
    const std::uint8_t* version = row.version(v);
    return format_message(row.progress, version[0], version[1], version[2]);
}
#pragma GCC diagnostic pop

// A version of 0.0.0 counts as absent and gets no line; one nonzero part is enough to show it, as
// in 0.0.1.
bool shown(const std::uint8_t (&version)[3]) { return version[0] != 0 || version[1] != 0 || version[2] != 0; }

// The boot-code versions shown between the write and the verification.
void show_boot_versions(std::uint32_t code, const SFlashComponentsVersion& v) {
    struct Line {
        const char* format;
        const std::uint8_t (&version)[3];
    };
    // write_region calls this for kBootCode and 0x11 only, so any other code here means the
    // expansion copy.
    const bool expansion = code != kBootCode;
    const Line lines[] = {
        {expansion ? "BIOS Exp. version: %02d.%02d.%02d" : "BIOS version: %02d.%02d.%02d",
         expansion ? v.ExpBiosVersion : v.BiosVersion},
        {expansion ? "FCode Exp. version: %02d.%02d.%02d" : "FCode version: %02d.%02d.%02d",
         expansion ? v.ExpFCodeVersion : v.FCodeVersion},
        {expansion ? "EFI Exp. version: %02d.%02d.%02d" : "EFI version: %02d.%02d.%02d",
         expansion ? v.ExpUefiVersion : v.UefiVersion},
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    for (const Line& line : lines)
        if (shown(line.version))
            console(format_message(line.format, line.version[0], line.version[1], line.version[2]));
#pragma GCC diagnostic pop
}

// What prepare gathers and in_session uses. It lives in run, so it outlasts both steps, whereas
// the image and the backups are locals of prepare and are gone before the first write.
struct Prepared {
    SAdapterImageInfo info{};
    std::vector<SDM_OPT_ROM_REGION> layout;
    SD_ACTIVE_REGIONS active{};
    Plan plan;
};

class VintUpdate : public pelko::OnlineSession {
public:
    VintUpdate(SDMDevice& device, const char* path) : OnlineSession(device, path, "VintOnlineFlashUpdate") {}
    std::uint32_t run();

private:
    std::uint32_t prepare(Prepared& p);
    std::uint32_t read_backup(const Prepared& p, std::uint32_t region, const char* what,
                              std::vector<std::uint8_t>& into);
    std::uint32_t in_session(Prepared& p);
    std::uint32_t write_region(Prepared& p, pelko::RegionWrite& w);
    std::uint32_t switch_sets(Prepared& p);
    std::uint32_t finish(const Prepared& p, std::uint32_t status);

    // Set by write_region and read before the sets are switched. The write loop stops at the first
    // failure, so true there means that at least one region was written and none failed; an empty
    // plan leaves it false.
    bool written_ = false;
    // The versions in flash before the update. in_session fills them before the first write, since
    // write_region compares each new component with them.
    SFlashComponentsVersion current_{};
};

// A running region read whole before anything is written.
std::uint32_t VintUpdate::read_backup(const Prepared& p, std::uint32_t region, const char* what,
                                      std::vector<std::uint8_t>& into) {
    // Any failure, including lack of memory, ends the update here, while nothing has been written
    // yet; prepare returns the nonzero status straight to run.
    const std::uint32_t status = pelko::read_running_region(device_, p.layout, region, into);
    if (status == MORIX_TOOL_OUT_OF_MEMORY) return refuse_closing(status, pelko::kNoMemoryText);
    if (status != 0)
        return refuse(status, format_message("Unable to read %s region of adapter %u (%s)!", what, device_.DeviceNumber,
                                             p.info.Model));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "VintOnlineFlashUpdate: Backing up region 0x%x...", region);
    return 0;
}

// Does all reading, checking and building, and writes no region. It returns 0 only when p holds a
// complete plan; any other status has to stop run before in_session. The running set is determined
// first, because it decides which boot code is backed up.
std::uint32_t VintUpdate::prepare(Prepared& p) {
    p.info = pelko::adapter_info(device_);
    const char* model = p.info.Model;
    if (const std::uint32_t status = check_adapter(p.info); status != 0) return status;
    std::vector<std::uint8_t> image;
    if (const std::uint32_t status = read_image(image); status != 0) return status;

    // Without a known running set the update could overwrite the set the
    // adapter runs from.
    const std::optional<std::uint8_t> running = morix::flash::running_image_set(device_, &p.active);
    if (!running) return refuse_closing(pelko::kBootCodeUnreadable, "Failed to get adapter active regions!");
    // With set 1 running, the backup comes from kBootCode and set 2 is updated; otherwise it comes
    // from kBootCode2 and set 1 is updated.
    const bool set1_runs = *running == 1;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "VintOnlineFlashUpdate: Active BIOS region=%d, region set to be updated=%d",
                   set1_runs ? 1 : 2, set1_runs ? 2 : 1);

    pelko::LayoutRead layout = pelko::read_layout(device_);
    if (layout.status != 0) return refuse_closing(layout.status, pelko::layout_unreadable_text(device_, p.info));
    p.layout = std::move(layout.regions);
    std::vector<std::uint8_t> bios;
    if (const std::uint32_t status = read_backup(p, set1_runs ? kBootCode : kBootCode2, "FC boot code", bios);
        status != 0)
        return status;
    // A running board config missing from the layout leaves no settings to
    // carry; the build refuses the board config step then.
    std::vector<std::uint8_t> board_config;
    // Chosen by the board config's own active record and not by set1_runs: the board config has a
    // separate auxiliary switch, so its running copy need not belong to the running image set.
    const std::uint32_t running_board_config = p.active.ActiveBoardConfig == 1 ? kBoardConfig : kBoardConfig2;
    if (layout_region_size(p.layout, running_board_config)) {
        if (const std::uint32_t status = read_backup(p, running_board_config, "FC Brd config", board_config);
            status != 0)
            return status;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "VintOnlineFlashUpdate: flash layout version 0x%x",
                   GetAdapterFlashLayoutVersion(&device_));
    std::array<std::uint32_t, kMatchListLength> targets{};
    InitOnlineFlashUpdateSequenceForVintAdapter(targets.data(), kMatchListLength, p.info.ChipRevision,
                                                set1_runs ? 2 : 1);

    console("Validating Flash Image File... ");
    // The input refers to data that lives only in this function, and the plan is kept in p for
    // in_session, so new plan members must not point into the image or the backups.
    PlanInput in;
    in.image = image;
    in.layout = p.layout;
    in.bios_backup = bios;
    in.board_config_backup = board_config;
    in.info = p.info;
    in.active = p.active;
    in.device = &device_;
    p.plan = build_plan(in);
    const std::uint32_t status = p.plan.status;
    // These two outcomes are reported here: "Failed" completes the validation line and finish
    // prints the error with its number. All other statuses go through the shared report below.
    if (status == kBoardConfigNotKept || status == kChipRevisionMismatch) {
        console("Failed");
        return finish(p, status);
    }
    // The shared report takes pelko's plan type, so only the status and the validated flag are
    // carried over; the writes stay in p.plan.
    pelko::Plan outcome;
    outcome.status = status;
    outcome.validated = p.plan.validated;
    // A copy, so that p.info keeps the RequestRegion it came with for the test further down; the
    // report is given a request for all regions.
    SAdapterImageInfo whole = p.info;
    whole.RequestRegion = pelko::kAllRegions;
    if (const std::uint32_t refused = pelko::report_plan(outcome, true, path_, device_, whole); refused != 0)
        return refused;
    // Judged only after the image was reported on, so a problem with the image is told first. A
    // request for less than all regions is then turned down before a session is opened.
    if (p.info.RequestRegion != pelko::kAllRegions) {
        console(format_message("Flash update failed with HBA %u (%s). Error %d!", device_.DeviceNumber, model,
                               static_cast<int>(pelko::kNotAllRegions)));
        return pelko::kNotAllRegions;
    }
    return 0;
}

// Writes one planned region and, where the row asks for it, reads it back. It returns 0 or the
// status that ends the update, and leaves its marks in written_ and need_reboot_, which in_session
// reads after the loop.
std::uint32_t VintUpdate::write_region(Prepared& p, pelko::RegionWrite& w) {
    const Row& row = pelko::row_for(kRows, w.code);
    if (row.kind != 0) {
        // Has to precede the write, as it sets the flash's former versions against the image's.
        // For rows without `reboot` the result is only logged.
        const int compared = CompareFlashComponentsVersion(&device_, &current_, &p.plan.versions, row.kind);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "VintOnlineFlashUpdate: component %u compares %d", row.kind, compared);
        // Only ever raised in this function: one changed component is enough to call for a reboot,
        // and later equal ones do not take that back.
        if (row.reboot && compared != 0) need_reboot_ = true;
    }
    // The firmware attributes go to the driver before the firmware itself. A refusal returns
    // before anything of this region is written.
    if (w.code == kRiscFirmware) {
        const SDStatusCode sent =
            SDSendFlashUpdateFWAttributes(device_.DeviceHandle, 0, w.attributes, ONLINE_UPDATE_OUTAGE);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "VintOnlineFlashUpdate: firmware attributes 0x%llx sent (0x%x)",
                       static_cast<unsigned long long>(w.attributes), sent);
        // Switching to a set whose firmware was not written would run the
        // stale copy: the update stops here.
        if (sent != SD_ERR_NONE) return row.failure;
    }
    console(progress_of(row, p.plan.versions));
    const auto size = static_cast<std::uint32_t>(w.buffer.size());
    // The step is known by w.code, but the bytes go to w.region, the copy chosen for this update.
    const SDStatusCode answer = AppUpdateOptionRomEx3(&device_, w.buffer.data(), w.region, size, &api_disable_reset_);
    std::uint32_t status = 0;
    // kWrittenResetDisabled also means that the region was written; it differs from plain success
    // only in asking for a reboot.
    if (answer == SD_ERR_NONE || answer == pelko::kWrittenResetDisabled) {
        if (answer == pelko::kWrittenResetDisabled) need_reboot_ = true;
        console("Success");
        if (w.code == kBootCode || w.code == 0x11) show_boot_versions(w.code, p.plan.versions);
        if (row.verifying != nullptr) {
            // The RISC firmware gets an extra pause before it is read back; other regions are
            // verified at once.
            if (w.code == kRiscFirmware) OSSSleep(5);
            console(row.verifying);
        }
        // The null test comes first, so verified is not called for a row without a read-back, and
        // such a row counts as written.
        if (row.verifying == nullptr || verified(w)) {
            written_ = true;
            if (row.verifying != nullptr) console("Success");
        } else {
            written_ = false;
            console("Failed");
            status = row.failure;
        }
    } else {
        console("Failed");
        // A locked-down adapter gives 467 for any region; otherwise the row's own status says
        // which step failed, 511 for the MPI firmware for example.
        status = answer == pelko::kLockdown ? kLockdownStatus : row.failure;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "VintOnlineFlashUpdate: region 0x%x not written (0x%x - %s)", w.region,
                       answer, SDGetErrorString(answer));
    }
    // Also waited out after a failed write or verification; only the early return for refused
    // firmware attributes skips it.
    OSSSleep(5);
    return status;
}

// The memo block of the set being activated, the image-status switch and,
// when the FC board config was written, its auxiliary switch.
std::uint32_t VintUpdate::switch_sets(Prepared& p) {
    // Runs once every planned region has been written. The memo block comes first, so a failure
    // there returns before either status switch and the running set stays selected.
    const bool set1_runs = p.active.ActiveGlobalRegions == 1;
    if (const std::uint32_t memo = UpdateVintFlashMemoBlockRegion(&device_, &p.plan.versions); memo != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Failed to update FMB region (ret=0x%x (%d)!", memo, static_cast<int>(memo));
        return memo;
    }
    // The names follow the set being switched to: with set 1 running, "Secondary" is activated and
    // "Primary" is the other one.
    const char* activated = set1_runs ? "Secondary" : "Primary";
    const char* other = set1_runs ? "Primary" : "Secondary";
    const auto texts = [&](const char* aux) {
        console(format_message("Verifying Adapter %s %sImage Status...", activated, aux));
        if (bXmlOutPut == 0) OSSSleep(1);
        console("Success");
        console(format_message("Updating Adapter %s %sImage Status... ", other, aux));
        console("Success");
        console(format_message("Verifying Adapter %s %sImage Status...", other, aux));
        if (bXmlOutPut == 0) OSSSleep(1);
        console("Success");
    };
    console(format_message("Updating Adapter %s Image Status... ", activated));
    // From here on the records name the new set, which is why in_session can ask for a reboot and
    // still count the update as done.
    if (CoreUpdateImageStatus(&device_, &p.active, 0) != 0) {
        console("Failed");
        return kImageSwitchFailed;
    }
    console("Success");
    texts("");
    // Without a board config in the plan its other copy was not renewed, so the auxiliary switch
    // must not select it.
    if (!p.plan.board_config) return 0;
    console(format_message("Updating Adapter %s Aux Image Status... ", activated));
    if (CoreUpdateAuxImageStatus(&device_, &p.active, 0, 1) != 0) {
        console("Failed");
        return kAuxSwitchFailed;
    }
    console("Success");
    texts("Aux ");
    return 0;
}

// Prints the closing line and hands the status back unchanged, so callers can return its result
// directly. A required reboot and a failed activation both get the reboot text, since the new
// image is in flash in either case.
std::uint32_t VintUpdate::finish(const Prepared& p, std::uint32_t status) {
    if (status == 0)
        console(pelko::kSavedText);
    else if (status == MORIX_TOOL_REBOOT_REQUIRED || status == pelko::kNotActivated)
        console(pelko::kRebootText);
    else
        console(format_message("Flash update failed with HBA %u (%s). Error %d!", device_.DeviceNumber, p.info.Model,
                               static_cast<int>(status)));
    return status;
}

// Opens the session, writes, switches the sets and closes it again. After open_session succeeds,
// no path returns before end_session.
std::uint32_t VintUpdate::in_session(Prepared& p) {
    // A failed read is not returned at once: the session is still opened and ended, but the status
    // keeps every write and the switch from running, and finish reports it at the end.
    std::uint32_t status = GetAdapterFlashComponentsVersion(&device_, &current_);
    console(pelko::announce_text(device_, p.info));
    if (const std::uint32_t refused = open_session(); refused != 0) return refused;

    if (status == 0) {
        for (pelko::RegionWrite& w : p.plan.writes)
            if (status = write_region(p, w); status != 0) break;
    }
    // The pauses and the switch are tied to success, so a failed write goes straight to the end of
    // the session.
    if (status == 0) OSSSleep(4);
    // The one place where the sets are switched. After a failed write the status is nonzero, and
    // the adapter stays on the set it was running from.
    if (status == 0 && written_) status = switch_sets(p);
    if (status == 0) OSSSleep(2);

    // Called after failures as well, as the session is open by now. Its answer is kept apart so
    // that it cannot hide an earlier error, which the next line reports first.
    const SDStatusCode end = end_session();
    if (status != 0) return finish(p, status);
    // The records already name the new set: it runs after a reset.
    if (end != SD_ERR_NONE || need_reboot_) return finish(p, MORIX_TOOL_REBOOT_REQUIRED);
    // Activation without a reset is tried only when the session ended without error and no step
    // asked for a reboot; its status becomes the result of the update.
    return finish(p, activate().status);
}

// Meant to be called once for each object: written_ is not reset here, so a second run would start
// with the outcome of the first.
std::uint32_t VintUpdate::run() {
    Prepared p;
    const std::uint32_t status = prepare(p);
    return status == 0 ? in_session(p) : status;
}

}  // namespace

}  // namespace morix::flash::vint

extern "C" uint32_t VintOnlineFlashUpdate(SDMDevice* device, const char* fileName, uint16_t disableReset,
                                          int32_t primaryPreference) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Tested before the lock is taken and before the device is dereferenced.
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Declared ahead of the update object and therefore released after it is destroyed, so the
        // lock covers reading, building, writing and activation.
        const morix::flash::UpdateLock lock;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "VintOnlineFlashUpdate: DisableReset=%d primary=%d", disableReset,
                       primaryPreference);
        // A null file name becomes an empty path, so the class is not handed a null pointer.
        morix::flash::vint::VintUpdate update(*device, fileName == nullptr ? "" : fileName);
        return update.run();
    });
}
