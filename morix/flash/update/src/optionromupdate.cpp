// The entry of every image update of an adapter: the refusals, the port or
// ports that carry the update, the update family chosen from the chip type,
// the family's updater, and the result with its one message.
#include "morix/optionromupdate.h"

#include "modeltext.h"
#include "optionromupdate_seam.h"
#include "morix_boundary.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/cnaupdate.h"
#include "morix/corefeature.h"
#include "morix/drusaupdate.h"
#include "morix/factoryregion.h"
#include "morix/featurequery.h"
#include "morix/hbalockdown.h"
#include "host_internal.h"
#include "morix/imageanalysis.h"
#include "imagesets_internal.h"
#include "k4xoptionrom_internal.h"
#include "morix/k4xupdate.h"
#include "morix/logmessage.h"
#include "morix/multibootupdate.h"
#include "morix/multiport.h"
#include "onlinesession_internal.h"
#include "optionromfile_internal.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/regionaccess.h"
#include "morix/stdbios.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "morix/wennaupdate.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"

#include "field_text.h"
#include "adapter_texts.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace morix::flash::dispatch {

// Every slot gets its production function here. An empty slot is legal elsewhere in the
// dispatcher: the branches test a slot before the call and answer kNotSupported when nothing is
// bound.
Updaters library_updaters() {
    Updaters u;
    u.region_update = OptionROMRegionUpdate;
    u.std_bios = DoStdBiosUpdate;
    u.converged = CNAOptionROMRegionUpdate;
    u.k4x = CNAK4ORevA0ptionROMRegionUpdate;
    u.wenna = CNAWennaOptionROMRegionUpdate;
    u.drusa = CNADrusaOptionROMRegionUpdate;
    u.pelko_offline = PelkoFlashUpdate;
    u.pelko_online = PelkoOnlineFlashUpdate;
    u.vint_online = VintOnlineFlashUpdate;
    u.factory_region = FABWERKFlashRegionUpdate;
    u.analyze = AnalyzeFlashImageFile;
    u.capabilities = CheckFlashUpdateCapabilities;
    u.active_region = GetAdapterFlashActiveRegionInfo;
    u.online_supported = [] { return CoreIsOnlineFlashUpdateSupportedSDMAPI(); };
    return u;
}

namespace {
// The table is a function-local static, so it is built on first use and does not depend on the
// initialization order of other translation units. It is handed out as a mutable reference because
// ScopedUpdaters swaps its contents in place.
Updaters &current() {
    static Updaters table = library_updaters();
    return table;
}
}  // namespace

const Updaters &updaters() { return current(); }

// The old table moves into previous_ and the destructor puts it back, so nested replacements must
// end in reverse order of creation. References from updaters() point at the one static table, so a
// swap in the middle of an update would change the functions under the code that holds them.
ScopedUpdaters::ScopedUpdaters(Updaters replacement) : previous_(std::exchange(current(), std::move(replacement))) {}
ScopedUpdaters::~ScopedUpdaters() { current() = std::move(previous_); }

}  // namespace morix::flash::dispatch

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;
namespace dispatch = morix::flash::dispatch;

// ---- statuses and messages ---------------------------------------------------

constexpr uint32_t kOk = 0;
constexpr uint32_t kUnknownAdapter = 9;
constexpr uint32_t kNotNeeded = 16;
constexpr uint32_t kNotSupported = 19;
constexpr uint32_t kOptionUnsupported = 20;
constexpr uint32_t kUnsupportedOs = 21;
constexpr uint32_t kLockdown = 24;
constexpr uint32_t kNotAllWritten = 34;
// This status also leaves doYDQCheckForOptionROM in place of a family number. It must therefore
// stay above kLastFamily, or run() would take it for a real family.
constexpr uint32_t kUnsupportedDriver = 120;

constexpr const char *kLockdownText = "Firmware update lockdown curently enabled with HBA %u (%s)!";
constexpr const char *kUnsupportedOsOrDriver = "Command aborted (Unsupported OS or driver)!";
constexpr const char *kOptionUnsupportedText = "Flash update/save option is unsupported with this HBA %u (%s)!";
constexpr const char *kNotNeededText = "HBA %u (%s) does not need to be upgraded (Already at latest version).";
constexpr const char *kDisabledText = "Flash update is unsupported or disabled with current HBA %u (%s)!";
constexpr const char *kNotSupportedText = "Flash update is not supported with this HBA %u (%s)!";
constexpr const char *kUnsupportedOsText = "Flash update/save is unsupported on this OS!";
// It takes three numbers instead of a number and a model, so unknown_type() formats it itself and
// does not go through fail().
constexpr const char *kUnknownAdapterText = "Unknown adapter type (HBA %u SSVID=0x%04x SSDID=0x%04x)!";
// There is no line break at the end, so the success text from factory() continues on the same
// console line.
constexpr const char *kUpdatingFirmware = "Updating Adapter FC FW... ";
constexpr const char *kFirmwareUpdated = "Firmware update completed successfully (Instance %u - %s).";
constexpr const char *kFirmwareFailed = "Unable to update firmware of HBA %u (%s)!";
constexpr const char *kNotAllUpdated = "Unable to update Flash to all HBAs (%d of %u completed)!";

// ---- the family table ------------------------------------------------------------

enum Family : OptionRomUpdateType {
    // These numbers are what doYDQCheckForOptionROM returns through its C interface, so
    // renumbering them changes what callers see.
    kMultiboot = 1,
    kStdBios = 2,
    kStdBiosSecond = 3,
    kStdBiosThird = 4,
    kRefusedOs = 5,
    kUnknownType = 6,
    kUnsupported = 7,
    kMultibootRechecked = 8,
    kConverged = 9,
    kK4X = 10,
    kWenna = 11,
    kDrusa = 12,
    kPelko = 13,
    kVint = 14,
};
// run() rejects any larger value, so a family added at the end has to move this limit as well as
// get a case in branch().
constexpr OptionRomUpdateType kLastFamily = kVint;

// Either flag alone is enough to turn the row into family 5. Chip type 6 becomes 5 on an IA64 host
// but stays 3 on a listed OEM board, while chip type 2 becomes 5 in both cases.
struct FamilyRow {
    CoreYdqType chip;
    OptionRomUpdateType family;
    bool refused_on_ia64;     // family 5 on an IA64 host
    bool refused_oem_boards;  // family 5 on the OEM boards below
};

// Every chip type with a family of its own; any other is family 6.
constexpr FamilyRow kFamilies[] = {
    {0, kUnsupported, false, false},  {1, kStdBiosThird, false, false}, {2, kStdBios, true, true},
    {3, kStdBios, true, true},        {4, kStdBios, true, true},        {5, kMultibootRechecked, false, false},
    {6, kStdBiosSecond, true, false}, {7, kStdBiosSecond, true, false}, {8, kMultiboot, false, false},
    {9, kMultiboot, false, false},    {10, kMultiboot, false, false},   {11, kMultiboot, false, false},
    {12, kMultiboot, false, false},   {13, kMultiboot, false, false},   {14, kUnsupported, false, false},
    {15, kConverged, false, false},   {17, kK4X, false, false},         {21, kWenna, false, false},
    {24, kWenna, false, false},       {25, kPelko, false, false},       {26, kDrusa, false, false},
    {27, kVint, false, false},
};

// Boards whose chip types 2 to 4 take no update: (subsystem vendor, device).
constexpr std::pair<uint16_t, uint16_t> kRefusedOemBoards[] = {{0x1E6B, 0x0131}, {0x103C, 0x12BA}};

// Chip type 12 with the VMware-specific inbox driver has no family.
constexpr CoreYdqType kInboxDriverChip = 12;
// Above this chip type the dispatcher refuses the inbox driver outright.
constexpr CoreYdqType kLastChipWithInboxDriver = 11;
// Chip types up to this one are written through every port.
constexpr CoreYdqType kLastPerPortChip = 7;

// ---- request, host and driver ------------------------------------------------------

constexpr uint32_t kFirmwareRegion = 0x01;
constexpr uint32_t kFcoeFirmwareRegion = 0xA4;
constexpr uint32_t kPrimaryImageStatusRegion = 0x95;
// The set numbers go to factory() in the same parameter that carries a region code for the Wenna
// family. There 1 is a region, here it is an image set, so the two must not be mixed up although
// the values coincide.
constexpr uint32_t kPrimaryImageSet = 1;
constexpr uint32_t kSecondaryImageSet = 2;
constexpr uint8_t kFirmwareUpdateLockdown = 1;

constexpr const char *kUtilityFlashKey = "node.hba.utility.flash.enable";
constexpr const char *kSecuredFlashKey = "node.hba.securedfw.flash.enable";
constexpr const char *kPrimaryImageKey = "node.hba.utility.flash.primary";

using morix::ia64_host;

// The version is copied into a string first so that it is terminated, and the output buffer has
// the same length plus the terminator. A version that CleanStr cannot process counts as not being
// the inbox driver, so the update is not refused on that ground.
bool inbox_driver(const SDMDevice &device) {
    const std::string version(field_text(device.DeviceNodeProperty.DriverVersion));
    std::string cleaned(version.size() + 1, '\0');
    if (CleanStr(version.c_str(), cleaned.data()) != 0) return false;
    return isVMwareSpecificInboxDriver(cleaned.c_str()) == 1;
}

// Vendor and device must match as a pair: 0x103C with 0x12BA is refused, 0x103C with 0x0131 is
// not.
bool refused_oem_board(const SDMDevice &device) {
    const CHIPPROPERTY &chip = device.DeviceChipProperty;
    return std::any_of(std::begin(kRefusedOemBoards), std::end(kRefusedOemBoards), [&](const auto &board) {
        return chip.SubVendorID == board.first && chip.SubSystemID == board.second;
    });
}

// The result points into the static table and needs no release. Null means a chip type without a
// row, for example 16 or 22, and the caller turns that into kUnknownType.
const FamilyRow *family_row(CoreYdqType chip) {
    const auto *row =
        std::find_if(std::begin(kFamilies), std::end(kFamilies), [&](const FamilyRow &r) { return r.chip == chip; });
    return row != std::end(kFamilies) ? row : nullptr;
}

// The request's region; none without a request.
std::optional<uint32_t> request_region() {
    const SOptionROMRequest *request = getUserOptionROMReq();
    if (request == nullptr) return std::nullopt;
    return request->Region;
}

bool one_of(uint32_t value, std::initializer_list<uint32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Only these two statuses let a family write. The status may have been promoted by run(), so the
// test is about the effective port status, not always the one the adapter reported.
bool carries_update(uint32_t port_status) {
    return one_of(port_status, {FLASH_UPDATE_THIS_PORT, FLASH_UPDATE_OWN_ODD_PORT});
}

// These statuses mean the port cannot be updated at all, as opposed to a port whose update is
// carried elsewhere. Outside the menu run() stops on them; in the menu they travel on and
// not_carried_here() or the family's own branch answers.
bool refused_port(uint32_t port_status) {
    return one_of(port_status, {FLASH_UPDATE_IA64_HOST, FLASH_UPDATE_UNSUPPORTED, FLASH_UPDATE_FCOE_FUNCTION, 19});
}

// The buffer is zeroed so that a call that writes nothing yields an empty string. Its size is not
// passed on, so the serial number and its terminator have to fit in 64 bytes.
std::string serial_of(const SDMDevice &device) {
    char serial[64] = {};
    GetAdapterSerialNo(&device, serial);
    return serial;
}

// ---- reports ----------------------------------------------------------------

// The one report of a refusal or failure: console text, or in XML mode the
// adapter element and a failed status.
void report(const SDMDevice *device, const std::string &message) {
    // For a single adapter this produces a complete document: main header, adapter element, final
    // status. With bAllHBA set, the header and the closing status belong to
    // updateOptionROMAllHBAs, so only the adapter's own part is written here.
    if (bXmlOutPut == 0) {
        zefxPrint("%s\n", message.c_str());
        return;
    }
    if (bAllHBA == 0) XML_EmitMainHeader();
    XML_EmitHBAHeaderFooter(device, 1, 1);
    if (bAllHBA == 0)
        XML_EmitStatusMessage(1, message.c_str(), 0, 0, 1);
    else
        XML_EmitStatusMessageNoRebootOption(1, message.c_str(), 0, 0);
}

// Console progress text, which XML mode leaves out.
void console(const std::string &text) {
    if (bXmlOutPut == 0) zefxPrint("%s", text.c_str());
}

// ---- one adapter ------------------------------------------------------------------

class SingleUpdate {
public:
    // The target must not be null, because the model text is read from it at once. The device and
    // file pointers are borrowed and must outlive the object.
    SingleUpdate(SDMDevice *target, const char *file, int update_all_ports, uint16_t disable_reset)
        : target_(target),
          file_(file),
          update_all_ports_(update_all_ports),
          disable_reset_(disable_reset),
          model_(morix::flash::update_model_text(*target)) {}

    // Steps from the lockdown test on; an early refusal has been reported
    // and leaves `early` set.
    uint32_t run(bool &early);
    // This can be 0, 1 or 2: std_bios() may count the target and the sibling separately, while the
    // other branches count one adapter.
    uint16_t updated() const { return updated_; }
    const std::string &message() const { return message_; }

private:
    // It reports immediately and sets early, which makes updateOptionROMSingleHBA return without a
    // second report and without writing the caller's count. fail() in contrast only stores the
    // text and leaves the report to the end.
    uint32_t refuse_now(uint32_t status, std::string message, bool &early) {
        report(target_, message);
        early = true;
        return status;
    }
    // The format must take the adapter number and then the model text, in that order.
    uint32_t fail(uint32_t status, const char *format) {
        message_ = format_message(format, target_->DeviceNumber, model_.c_str());
        return status;
    }
    uint32_t pending() { return fail(kNotSupported, kNotSupportedText); }

    void find_sibling();
    void refresh(const SDMDevice *device) { UpdateHBADeviceNodeProperty(device); }
    uint32_t branch(OptionRomUpdateType family);
    uint32_t not_carried_here(bool refused_gives_19);
    uint32_t standard(const dispatch::ResetUpdater &update, std::initializer_list<uint32_t> success,
                      bool first_must_be_zero = false);
    uint32_t std_bios(OptionRomUpdateType family);
    uint32_t multiboot_rechecked();
    uint32_t wenna();
    uint32_t drusa();
    uint32_t pelko();
    uint32_t vint();
    uint32_t factory(uint32_t region);
    uint32_t factory_by_active_set();
    uint32_t online_choice();
    uint32_t unknown_type();

    SDMDevice *target_;
    // Stays null on boards with one or two ports, and also when no other port qualifies. The
    // families then write the target alone.
    SDMDevice *sibling_ = nullptr;
    const char *file_;
    int update_all_ports_;
    uint16_t disable_reset_;
    std::string model_;
    std::string message_;
    // Holds the adapter's answer, possibly promoted to FLASH_UPDATE_THIS_PORT by run().
    // multiboot_rechecked() overwrites it with a fresh answer.
    uint32_t port_status_ = 0;
    uint16_t updated_ = 0;
};

uint32_t SingleUpdate::run(bool &early) {
    uint8_t locked = 0;
    // Only an answered query that says locked refuses the update. This comes first, before any
    // other question about the driver or the ports.
    if (GetAdapterLockdownMode(target_, kFirmwareUpdateLockdown, &locked) == LOCKDOWN_OK && locked != 0) {
        const std::string model = morix::inventory::raw_model(*target_);
        return refuse_now(kLockdown, format_message(kLockdownText, target_->DeviceNumber, model.c_str()), early);
    }
    // The chip type is tested first, so the driver version is examined only for types 12 and up.
    // An inbox driver on type 11 or lower does not stop the update here.
    if (CoreGetYDQType(target_) > kLastChipWithInboxDriver && inbox_driver(*target_))
        return refuse_now(kUnsupportedDriver, kUnsupportedOsOrDriver, early);

    // A request to activate the firmware overrides the caller's wish to skip the reset. It must be
    // settled before branch(), which passes the flag to the updaters.
    if (const SOptionROMRequest *request = getUserOptionROMReq(); request != nullptr && request->ActivateFw == 1)
        disable_reset_ = 0;
    find_sibling();

    port_status_ = CheckAdapterFlashUpdateStatus(target_, 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateOptionROMSingleHBA: HBA %u UpdateType=%u", target_->DeviceNumber,
                   port_status_);
    if (bMenu == 0) {
        // With all ports requested, a port that would leave the write to another one is made to
        // carry it itself. The promotion precedes the refusal test, which therefore judges the new
        // status. Neither step applies in menu mode.
        if (update_all_ports_ != 0 && one_of(port_status_, {2, 3, 4, 8, 9, 10})) port_status_ = FLASH_UPDATE_THIS_PORT;
        if (refused_port(port_status_))
            return refuse_now(kOptionUnsupported,
                              format_message(kOptionUnsupportedText, target_->DeviceNumber, model_.c_str()), early);
    }
    const OptionRomUpdateType family = doYDQCheckForOptionROM(target_);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateOptionROMSingleHBA: HBA %u family=%u", target_->DeviceNumber, family);
    // A value above 14 is not a family but a status such as 120, and it is answered with
    // kOptionUnsupported here.
    if (family > kLastFamily) return fail(kOptionUnsupported, kOptionUnsupportedText);
    return branch(family);
}

// On a board of more than two ports the port with the next odd index above 2
// carries the second half of the update.
void SingleUpdate::find_sibling() {
    if (GetNumberOfPortsOnThisHBA(target_) <= 2) return;
    const std::string serial = serial_of(*target_);
    // The first match in list order wins. With four ports of one serial number and indices 1 to 4,
    // index 1 and 2 are too low and 4 is even, so 3 is the sibling.
    for (SDMDevice *d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        const int index = GetPortIndex(d);
        if (serial_of(*d) != serial || index <= 2 || index % 2 == 0) continue;
        // The target itself is recognized by its WWN and skipped. Without this a target at index 3
        // would be chosen as its own sibling and be written twice.
        if (std::memcmp(d->DevicePortProperty.WWN, target_->DevicePortProperty.WWN, sizeof d->DevicePortProperty.WWN) ==
            0)
            continue;
        sibling_ = d;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateOptionROMSingleHBA: sibling HBA %u", d->DeviceNumber);
        return;
    }
}

uint32_t SingleUpdate::branch(OptionRomUpdateType family) {
    const dispatch::Updaters &u = dispatch::updaters();
    // Gives a two-argument updater the three-argument form by dropping the reset flag. An empty
    // slot has to stay empty, since a wrapper around it would test as set and get past the check
    // in standard(). The wrapper refers to the slot in the table and does not copy it.
    const auto without_reset = [&](const dispatch::FileUpdater &f) -> dispatch::ResetUpdater {
        if (!f) return {};
        return [&f](SDMDevice *d, const char *file, uint16_t) { return f(d, file); };
    };
    switch (family) {
    case kMultiboot:
        if (!carries_update(port_status_)) return not_carried_here(false);
        return standard(without_reset(u.region_update), {kOk});
    case kStdBios:
    case kStdBiosSecond:
    case kStdBiosThird: return std_bios(family);
    case kRefusedOs: message_ = kUnsupportedOsOrDriver; return kUnsupportedOs;
    case kUnknownType: return unknown_type();
    case kUnsupported: return pending();
    case kMultibootRechecked: return multiboot_rechecked();
    case kConverged:
        if (!carries_update(port_status_)) return not_carried_here(true);
        // SD_ERR_NOT_ACTIVATED counts as success: the image is written and only its activation is
        // outstanding, so the sibling still gets its turn. updateOptionROMAllHBAs treats the
        // status the same way.
        return standard(u.converged, {kOk, SD_ERR_NOT_ACTIVATED});
    case kK4X:
        if (!carries_update(port_status_)) return not_carried_here(true);
        return standard(u.k4x, {kOk, SD_ERR_NOT_ACTIVATED});
    case kWenna: return wenna();
    case kDrusa: return drusa();
    case kPelko: return pelko();
    case kVint: return vint();
    default: return fail(kOptionUnsupported, kOptionUnsupportedText);
    }
}

// A port that does not carry the update: refused (families 9 and above), or
// not needed.
uint32_t SingleUpdate::not_carried_here(bool refused_gives_19) {
    if (refused_gives_19 && refused_port(port_status_)) return pending();
    // The status is the same in both modes and only the text differs. In a run over all adapters,
    // status 16 is passed over and does not make the run a failure.
    return fail(kNotNeeded, bAllHBA != 0 ? kNotNeededText : kDisabledText);
}

// The target, then the sibling when the target succeeded; one adapter counted.
uint32_t SingleUpdate::standard(const dispatch::ResetUpdater &update, std::initializer_list<uint32_t> success,
                                bool first_must_be_zero) {
    if (!update) return pending();
    const uint32_t status = update(target_, file_, disable_reset_);
    // With first_must_be_zero, used by the Drusa family, only kOk from the target leads on to the
    // sibling. A reboot-required answer ends the branch there, although the same answer from the
    // sibling is accepted.
    const bool go_on = first_must_be_zero ? status == kOk : one_of(status, success);
    if (!go_on) return status;
    if (sibling_ == nullptr) {
        refresh(target_);
        ++updated_;
        return status;
    }
    // Both halves make up one adapter, so the count rises only after the second write. If the
    // sibling fails, the count stays 0 even though the target has been written, and the sibling's
    // status is what the caller gets.
    const uint32_t sibling_status = update(sibling_, file_, disable_reset_);
    if (one_of(sibling_status, success)) {
        refresh(sibling_);
        ++updated_;
    }
    return sibling_status;
}

// The oldest chips: each port written on its own; the three variants differ
// in which port is refreshed and counted.
uint32_t SingleUpdate::std_bios(OptionRomUpdateType family) {
    if (!carries_update(port_status_)) {
        if (port_status_ == FLASH_UPDATE_IA64_HOST) {
            message_ = kUnsupportedOsText;
            return kUnsupportedOs;
        }
        return pending();
    }
    const dispatch::FileUpdater &update = dispatch::updaters().std_bios;
    if (!update) return pending();
    const uint32_t status = update(target_, file_);
    if (status != kOk) return status;
    // With a sibling and two good writes, family 2 refreshes both ports and counts 2, family 3
    // refreshes and counts only the sibling, and family 4 counts 2 but refreshes only the target.
    // Without a sibling each of them refreshes the target and counts 1.
    if (family != kStdBiosSecond || sibling_ == nullptr) {
        refresh(target_);
        ++updated_;
    }
    if (sibling_ == nullptr) return status;
    const uint32_t sibling_status = update(sibling_, file_);
    if (sibling_status != kOk) return sibling_status;
    if (family != kStdBiosThird) refresh(sibling_);
    ++updated_;
    return sibling_status;
}

// Family 8 asks the port status again without the all-ports promotion.
uint32_t SingleUpdate::multiboot_rechecked() {
    // Discards the promotion made in run(), so for this family the all-ports option cannot make a
    // port carry an update that the adapter assigns elsewhere.
    port_status_ = CheckAdapterFlashUpdateStatus(target_, 0);
    if (carries_update(port_status_)) {
        const dispatch::FileUpdater &f = dispatch::updaters().region_update;
        if (!f) return pending();
        return standard([&f](SDMDevice *d, const char *file, uint16_t) { return f(d, file); }, {kOk});
    }
    if (port_status_ == FLASH_UPDATE_IA64_HOST) {
        message_ = kUnsupportedOsText;
        return kUnsupportedOs;
    }
    return pending();
}

uint32_t SingleUpdate::wenna() {
    const std::optional<uint32_t> region = request_region();
    // The request's region code goes to the factory updater unchanged. This path needs a port that
    // carries the update; with any other region, or without a request, the ordinary updater is
    // used.
    if (carries_update(port_status_) && region && one_of(*region, {kFirmwareRegion, kFcoeFirmwareRegion}))
        return factory(*region);
    if (!carries_update(port_status_)) return not_carried_here(true);
    return standard(dispatch::updaters().wenna, {kOk, MORIX_TOOL_REBOOT_REQUIRED});
}

uint32_t SingleUpdate::drusa() {
    // The preference must be exactly 1. It is tested before the port status, so an adapter that is
    // not enabled gets kNotSupported whichever port was addressed.
    if (TUVOPreferenceGetKeyValue(kUtilityFlashKey, 0) != 1) return pending();
    if (!carries_update(port_status_)) return not_carried_here(true);
    return standard(dispatch::updaters().drusa, {kOk, MORIX_TOOL_REBOOT_REQUIRED}, true);
}

uint32_t SingleUpdate::pelko() {
    // A firmware request takes the factory path before the port status is looked at, unlike in
    // wenna(). Without a request the optional is empty and compares unequal, so the normal path
    // follows.
    if (request_region() == kFirmwareRegion) return factory_by_active_set();
    if (!carries_update(port_status_)) return not_carried_here(true);
    return online_choice();
}

uint32_t SingleUpdate::vint() {
    if (request_region() == kFirmwareRegion) return factory_by_active_set();
    const dispatch::Updaters &u = dispatch::updaters();
    if (TUVOPreferenceGetKeyValue(kSecuredFlashKey, 0) != 0) {
        // Only the image is judged: a compatible image writes nothing, so it
        // must not read as a completed update.
        if (!u.analyze) return pending();
        const uint32_t status = u.analyze(target_, file_, 0);
        // A failed analysis returns its own status with no message stored, so
        // updateOptionROMSingleHBA prints nothing further for it.
        return status == kOk ? fail(kNotNeeded, kDisabledText) : status;
    }
    const int32_t primary = TUVOPreferenceGetKeyValue(kPrimaryImageKey, 0);
    if (!carries_update(port_status_)) return not_carried_here(true);
    if (!u.vint_online) return pending();
    const uint32_t status = u.vint_online(target_, file_, disable_reset_, primary);
    // One updater call stands for the whole adapter here: the sibling gets no call of its own and
    // the count rises by one.
    if (one_of(status, {kOk, MORIX_TOOL_REBOOT_REQUIRED})) {
        ++updated_;
        if (sibling_ != nullptr) refresh(target_);
    }
    return status;
}

// Online when the library and the adapter both support it, else offline.
uint32_t SingleUpdate::online_choice() {
    const dispatch::Updaters &u = dispatch::updaters();
    // Both slots are checked before the adapter is queried, because the query itself changes the
    // state of the FC library and must not be left half handled.
    if (!u.capabilities || !u.online_supported) return pending();
    const bool library_supports = u.online_supported() != 0;
    uint64_t capability = 0;
    const uint32_t answer = u.capabilities(target_, &capability);
    // All three conditions must hold. A query that succeeds with capability 0 means offline, just
    // like a failed query, but only the successful one has to be ended below.
    const bool online = library_supports && answer == kOk && capability != 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateOptionROMSingleHBA: online support=%d capability=0x%llx (%u)",
                   library_supports ? 1 : 0, static_cast<unsigned long long>(capability), answer);
    if (!online && answer == kOk) {
        // The capability query put the FC library in online mode; no session
        // follows, so end it before the offline writes.
        const SDStatusCode end = SDEndFlashUpdate(target_->DeviceHandle, 0, 0);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateOptionROMSingleHBA: SDEndFlashUpdate 0x%x (%s)", end,
                       SDGetErrorString(end));
    }
    const dispatch::ResetUpdater &update = online ? u.pelko_online : u.pelko_offline;
    if (!update) return pending();
    const uint32_t status = update(target_, file_, disable_reset_);
    if (one_of(status, {kOk, MORIX_TOOL_REBOOT_REQUIRED})) {
        ++updated_;
        if (sibling_ != nullptr) refresh(target_);
    }
    return status;
}

uint32_t SingleUpdate::factory(uint32_t region) {
    const dispatch::Updaters &u = dispatch::updaters();
    if (!u.factory_region) return pending();
    console(kUpdatingFirmware);
    const uint32_t status = u.factory_region(target_, file_, region);
    // The updater's status is passed on unchanged and only the text is generic. A required reboot
    // is not a failure and still counts the adapter.
    if (!one_of(status, {kOk, MORIX_TOOL_REBOOT_REQUIRED})) return fail(status, kFirmwareFailed);
    // The success text goes straight to the console and not into message_. A stored message would
    // be reported as a failure when the status is reboot-required, since that is not kOk.
    console(format_message(kFirmwareUpdated, target_->DeviceNumber, model_.c_str()) + "\n");
    ++updated_;
    return status;
}

// The factory path of the dual-image families writes the image set whose
// primary status record is active, else the other one.
uint32_t SingleUpdate::factory_by_active_set() {
    const dispatch::Updaters &u = dispatch::updaters();
    if (!u.active_region || !u.factory_region) return pending();
    uint8_t mask = 0;
    uint16_t generation = 0;
    const uint32_t answer = u.active_region(target_, kPrimaryImageStatusRegion, &mask, &generation);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateOptionROMSingleHBA: primary image status %u mask=%u gen=%u", answer, mask,
                   generation);
    // Set 1 is chosen only when the query succeeds and the mask is exactly 1. Status 0 with mask 0
    // gives set 2, and so does a failed query. The generation is read for the log only.
    return factory(answer == kOk && mask == 1 ? kPrimaryImageSet : kSecondaryImageSet);
}

uint32_t SingleUpdate::unknown_type() {
    // The IDs come from the adapter's NVRAM, not from the chip properties that refused_oem_board()
    // compares.
    const uint32_t ssvid =
        SDGetVariableValue(target_->DeviceHandle, target_->DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1);
    const uint32_t ssdid =
        SDGetVariableValue(target_->DeviceHandle, target_->DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1);
    message_ = format_message(kUnknownAdapterText, target_->DeviceNumber, ssvid, ssdid);
    return kUnknownAdapter;
}

}  // namespace

extern "C" {

OptionRomUpdateType doYDQCheckForOptionROM(SDMDevice *device) {
    return morix::at_c_boundary<brenik::StatusOutcomes<OptionRomUpdateType, kUnsupported>>(
        [&]() -> OptionRomUpdateType {
            // A null device and an unsupported adapter both answer family 7, before the chip type
            // is read.
            if (device == nullptr || isAdapterSupported(device, nullptr) == 0) return kUnsupported;
            const CoreYdqType chip = CoreGetYDQType(device);
            if (chip == kInboxDriverChip && inbox_driver(*device)) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "doYDQCheckForOptionROM: unsupported driver on HBA %u",
                               device->DeviceNumber);
                // This is a status, not a family, so callers have to check the range before using
                // the result as one.
                return kUnsupportedDriver;
            }
            const FamilyRow *row = family_row(chip);
            if (row == nullptr) return kUnknownType;
            if ((row->refused_on_ia64 && ia64_host()) || (row->refused_oem_boards && refused_oem_board(*device)))
                return kRefusedOs;
            return row->family;
        });
}

uint32_t updateOptionROMSingleHBA(SDMDevice *device, const char *fileName, uint16_t *count, int UpdateAllPorts,
                                  uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // updateOptionROMAllHBAs already holds this lock when it calls here, so its holder must be
        // able to take it again.
        const morix::flash::UpdateLock lock;
        uint32_t status = kOk;
        uint16_t updated = 0;
        std::string message;
        if (device == nullptr) {
            status = MORIX_TOOL_ADAPTER_NOT_FOUND;
            message = morix::kAdapterNotFoundText;
        } else {
            if (isVirtualPortHBA(device) != 0) {
                // This return, like an early refusal, leaves the caller's count untouched. Callers
                // should set it to zero beforehand, as updateOptionROMAllHBAs does.
                report(device, morix::flash::virtual_port_text(*device));
                return MORIX_TOOL_VIRTUAL_PORT;
            }
            SDMDevice *target = device;
            if (UpdateAllPorts != 0) {
                // The update may move to another port of the adapter; when none is found, the
                // given device stays the target.
                if (SDMDevice *chosen = FindSDMDeviceToUpdateFlash(device); chosen != nullptr) target = chosen;
            }
            SingleUpdate update(target, fileName, UpdateAllPorts, disableReset);
            bool early = false;
            status = update.run(early);
            if (early) return status;
            updated = update.updated();
            message = update.message();
            // The final report must describe the port that was really addressed, which may differ
            // from the one passed in.
            device = target;
        }
        // A failed status without a message is returned silently, which is how statuses taken
        // directly from an updater pass through.
        if (status != kOk && !message.empty()) report(device, message);
        if (count != nullptr) *count = updated;
        return status;
    });
}

uint32_t updateOptionROMAllHBAs(const char *fileName, int UpdateAllPorts, uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        SDMDeviceList *list = GetMyDeviceList();
        if (list->Head == nullptr) {
            morix::xml::status_or_line(1, morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (bXmlOutPut != 0) XML_EmitMainHeader();
        uint32_t candidates = 0;
        int completed = 0;
        bool failed = false;
        for (SDMDevice *d = list->Head; d != nullptr; d = d->Next) {
            if (isVirtualPortHBA(d) != 0 || isFCOeHBA(d) != 0) continue;
            // Counts list entries, including the even ports that the next line skips.
            ++candidates;
            // Above chip type 7 one call covers a pair of ports, so only odd indices are started.
            // Port 2 of a type 8 adapter is skipped, while port 2 of a type 7 adapter gets its own
            // update.
            if (CoreGetYDQType(d) > kLastPerPortChip && GetPortIndex(d) % 2 == 0) continue;
            uint16_t count = 0;
            const uint32_t status = updateOptionROMSingleHBA(d, fileName, &count, UpdateAllPorts, disableReset);
            if (status == kNotNeeded) continue;
            // Written with or without the adapter's reset: completed.
            if (one_of(status, {kOk, SD_ERR_NOT_ACTIVATED, MORIX_TOOL_REBOOT_REQUIRED}))
                completed += count;
            else
                failed = true;
        }
        // The totals appear in XML mode only; on the console the individual reports have to
        // suffice.
        if (bXmlOutPut != 0) {
            if (failed)
                XML_EmitStatusMessage(1, format_message(kNotAllUpdated, completed, candidates).c_str(), 1, 0, 1);
            else
                XML_EmitStatusMessage(0, nullptr, 1, 0, 1);
        }
        // Pending activations and required reboots are folded into kOk, so a caller that needs to
        // know of them has to update adapters singly.
        return failed ? kNotAllWritten : kOk;
    });
}

// Nothing is switched off here. The result is the port status asked with 1 as second argument,
// where the update path asks with 0. The 19 for a null or unsupported device is also one of the
// statuses that refused_port() lists.
uint32_t disableOptionROMCmdOnHBA(SDMDevice *device) {
    if (device == nullptr || isAdapterSupported(device, nullptr) == 0) return kNotSupported;
    return CheckAdapterFlashUpdateStatus(device, 1);
}

}  // extern "C"
