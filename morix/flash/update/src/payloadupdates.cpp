// The payload configuration updates: for each adapter, the board
// configuration and firmware preload payload files of its subsystem ids are
// applied by their owners (the board configuration and flash table
// updaters), then the multi-boot image goes through the factory update.
// What is decided here is which steps run on which port and how their
// results add up.
#include "morix/payloadupdates.h"

#include "factory_common.h"
#include "modeltext.h"
#include "morix_boundary.h"
#include "optionromfile_internal.h"
#include "tablecommands.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/brdcfg.h"
#include "morix/brdcfgupdate.h"
#include "morix/chiptype.h"
#include "morix/factoryupdate.h"
#include "morix/fwtable.h"
#include "morix/logmessage.h"
#include "morix/payloadfiles.h"
#include "morix/preloadtable.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace {

using morix::inventory::format_message;

constexpr uint32_t kOk = 0;
constexpr uint32_t kImageNotThisPort = 16;

// ---- how a step's result counts --------------------------------------------------

enum class Step { wenna_brdcfg, pelko_duv, pelko_fc, preload, image };
enum class Form { all_adapters, single_port };
enum class Counted { updated, not_needed, error };

constexpr uint32_t kWritten[] = {kOk, MORIX_TOOL_REBOOT_REQUIRED};
constexpr uint32_t kWennaWrittenAll[] = {kOk, MORIX_TOOL_REBOOT_REQUIRED, PAYLOAD_VERSION_UP_TO_DATE,
                                         PAYLOAD_PORT_SKIPPED};
constexpr uint32_t kVersionNewerOnly[] = {PAYLOAD_ADAPTER_VERSION_NEWER};
constexpr uint32_t kAnyVersionReason[] = {PAYLOAD_ADAPTER_VERSION_NEWER, PAYLOAD_VERSION_UP_TO_DATE,
                                          PAYLOAD_PORT_SKIPPED};
constexpr uint32_t kImageNotNeeded[] = {kImageNotThisPort};

// The statuses a step counts as updated and as not needed; any other is
// an error. The firmware preload is counted here only when its file was
// newer (a same or older file is not needed without a write).
struct Classes {
    Step step;
    Form form;
    std::span<const uint32_t> updated;
    std::span<const uint32_t> not_needed;
};

constexpr Classes kClasses[] = {
    {Step::wenna_brdcfg, Form::all_adapters, kWennaWrittenAll, kVersionNewerOnly},
    {Step::wenna_brdcfg, Form::single_port, kWritten, kAnyVersionReason},
    {Step::pelko_duv, Form::all_adapters, kWritten, kAnyVersionReason},
    {Step::pelko_duv, Form::single_port, kWritten, kAnyVersionReason},
    {Step::pelko_fc, Form::all_adapters, kWritten, kAnyVersionReason},
    {Step::pelko_fc, Form::single_port, kWritten, kAnyVersionReason},
    {Step::preload, Form::all_adapters, kWritten, {}},
    {Step::preload, Form::single_port, kWritten, {}},
    {Step::image, Form::all_adapters, kWritten, kImageNotNeeded},
    {Step::image, Form::single_port, kWritten, kImageNotNeeded},
};

bool listed(std::span<const uint32_t> statuses, uint32_t status) {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

Counted count_of(Step step, Form form, uint32_t status) {
    const auto row = std::find_if(std::begin(kClasses), std::end(kClasses),
                                  [&](const Classes &c) { return c.step == step && c.form == form; });
    if (listed(row->updated, status)) return Counted::updated;
    if (listed(row->not_needed, status)) return Counted::not_needed;
    return Counted::error;
}

// What a run has counted so far.
struct Tally {
    Form form;
    unsigned updated = 0;
    unsigned errors = 0;
    bool reboot = false;
    bool accepted = false;

    void add(Step step, uint32_t status) {
        switch (count_of(step, form, status)) {
        case Counted::updated:
            ++updated;
            if (sets_reboot(step, status)) reboot = true;
            break;
        case Counted::not_needed: break;
        case Counted::error: ++errors; break;
        }
    }

    // A payload written needs a reboot; an image flash only when it says so
    // (201), and a Wenna board configuration counted with 214 or 215 wrote
    // nothing.
    static bool sets_reboot(Step step, uint32_t status) {
        if (step == Step::image) return status == MORIX_TOOL_REBOOT_REQUIRED;
        return listed(kWritten, status);
    }
};

// ---- the adapter and its payload files ---------------------------------------------

constexpr const char *kWennaBoardConfig = "WennaBC.DAT";
constexpr const char *kWennaPreload = "WennaFWA.DAT";
constexpr const char *kPelkoDuvBoardConfig = "PelkoDUVBC.dat";
constexpr const char *kPelkoPreload = "PelkoFWA.dat";
constexpr const char *kPelkoFcBoardConfig = "PelkoFBC.dat";

constexpr CoreYdqType kPelkoChip = 25;
constexpr CoreYdqType kVintChip = 27;

bool wenna_chip(CoreYdqType chip) { return chip == 21 || chip == 24; }
bool pelko_selector(uint32_t selector) { return selector == FABWERK_SELECTOR_PELKO || selector == 8; }

// The port as the steps name and find it.
struct Port {
    SDMDevice *device;
    morix::tables::SubsystemIds ids;
    CoreYdqType chip;
    std::string model;
};

Port port_of(SDMDevice &device) {
    return {&device, morix::tables::nvram_ids(device), CoreGetYDQType(&device),
            morix::flash::update_model_text(device)};
}

// Console text, which XML output leaves out.
void say(const std::string &text) {
    if (bXmlOutPut == 0) morix::flash::factory::print(text);
}

void say_port(const char *format, const Port &p) {
    say(format_message(format, p.device->DeviceNumber, p.model.c_str()));
}

// The payload file of that name for the port's subsystem ids, or nothing
// (passed over).
std::optional<std::string> payload_file(const Port &p, const char *name) {
    char path[PAYLOAD_PATH_SIZE] = {};
    if (FindMatchingPayloadFile(name, path, sizeof path, p.ids.device, p.ids.vendor) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DoConfigUpdates: no payload file %s for HBA %u (SSVID 0x%04x SSDID 0x%04x)",
                       name, p.device->DeviceNumber, static_cast<unsigned>(p.ids.vendor),
                       static_cast<unsigned>(p.ids.device));
        return std::nullopt;
    }
    return std::string(path);
}

// ---- the steps ---------------------------------------------------------------------------

// The firmware preload: written only when the file is newer than the
// adapter's table.
void preload_step(Tally &tally, const Port &p, const char *name, bool with_text) {
    const std::optional<std::string> file = payload_file(p, name);
    if (!file) return;
    if (with_text) say_port("Checking Fw preload version of HBA %u (%s)...", p);
    int order = 0;
    if (GetFwPreloadVersionFromAdapter(p.device) == kOk) {
        GetFwPreloadVersionFromFile(p.device, file->c_str());
        order = CompareFwPreloadVersion();
    }
    if (order < 0) {
        if (with_text) say_port("Updating FW preload of HBA %u - %s...", p);
        tally.add(Step::preload, UpdateAdapterFirmwareTableFromFile(p.device, file->c_str()));
        return;
    }
    if (with_text)
        say_port(order > 0 ? "Update not needed. HBA %u (%s) already has latest version."
                           : "Update not needed. HBA %u (%s) already has up-to-date version.",
                 p);
}

void wenna_payloads(Tally &tally, const Port &p) {
    if (const std::optional<std::string> file = payload_file(p, kWennaBoardConfig))
        tally.add(Step::wenna_brdcfg, UpdateWennaAdapterBrdCfgFromDatFile(p.device, file->c_str()));
    preload_step(tally, p, kWennaPreload, false);
}

void skip_line(const char *what, const char *why, const Port &p) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DoConfigUpdatesAllHBAs: Skipping %s update of HBA %d - %s (%s version). ", what,
                   static_cast<int>(p.device->DeviceNumber), p.model.c_str(), why);
}

// The board configuration updaters take the port option 0 (the port that
// updates the adapter's flash) and the selector as their HBA type.
constexpr uint32_t kPortOption = 0;

void pelko_payloads(Tally &tally, const Port &p, uint32_t selector) {
    if (const std::optional<std::string> file = payload_file(p, kPelkoDuvBoardConfig)) {
        say_port("Checking DUV board config version of HBA %u (%s)...", p);
        const uint32_t status = UpdateAdapterDuvBoardConfigFromFile(p.device, file->c_str(), kPortOption, selector);
        if (count_of(Step::pelko_duv, tally.form, status) == Counted::not_needed)
            skip_line("DUV board config", "Newer", p);
        tally.add(Step::pelko_duv, status);
    }
    preload_step(tally, p, kPelkoPreload, true);
    if (const std::optional<std::string> file = payload_file(p, kPelkoFcBoardConfig)) {
        say_port("Checking FC board config version of HBA %u (%s)...", p);
        const uint32_t status = UpdateAdapterFCBoardConfigFromFile(p.device, file->c_str(), kPortOption, selector);
        if (status == PAYLOAD_ADAPTER_VERSION_NEWER)
            skip_line("FC board config", "Newer", p);
        else if (status == PAYLOAD_VERSION_UP_TO_DATE || status == PAYLOAD_PORT_SKIPPED)
            skip_line("FC board config", "Same", p);
        tally.add(Step::pelko_fc, status);
    }
}

void image_step(Tally &tally, const Port &p, const char *image, uint32_t selector) {
    if (image == nullptr) return;
    const uint32_t status = FABWERKUpdateFlashFromFileToHBAPort(p.device, image, selector);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DoConfigUpdates: image flash of HBA %u answered %u", p.device->DeviceNumber,
                   status);
    tally.add(Step::image, status);
}

// ---- every adapter -------------------------------------------------------------------

constexpr uint32_t kUnsupportedAdapter = 7;
constexpr std::size_t kSerialBuffer = 64;

std::string serial_of(const SDMDevice &device) {
    char serial[kSerialBuffer] = {};
    GetAdapterSerialNo(&device, serial);
    serial[kSerialBuffer - 1] = '\0';
    return serial;
}

// Which steps a port of this selector and chip type gets: none (not
// accepted), or the payloads of one family and where the image flash runs.
enum class Payloads { none, wenna, pelko };
struct Plan {
    bool accepted = false;
    Payloads payloads = Payloads::none;
    bool image_on_every_port = false;
};

Plan plan_of(uint32_t selector, CoreYdqType chip) {
    if (pelko_selector(selector)) return {chip == kPelkoChip, Payloads::pelko, true};
    if (selector == FABWERK_SELECTOR_WENNA) return {wenna_chip(chip), Payloads::wenna, true};
    if (selector == FABWERK_SELECTOR_VINT) return {chip == kVintChip, Payloads::none, false};
    return {true, Payloads::none, false};
}

uint32_t summary(const Tally &tally) {
    // A failure is told before anything else: a run whose only write failed
    // must not read as one that found nothing to do.
    if (tally.errors != 0) return PAYLOAD_UPDATES_FAILED;
    if (tally.updated == 0) {
        if (tally.accepted) {
            say("No update required (Latest version)");
            return PAYLOAD_UPDATES_NOT_NEEDED;
        }
        say("Update aborted (Unsupported HBA)!");
        return kUnsupportedAdapter;
    }
    return tally.reboot ? MORIX_TOOL_REBOOT_REQUIRED : kOk;
}

uint32_t all_adapters(const char *image, uint32_t selector) {
    const morix::flash::UpdateLock lock;
    if (GetMyDeviceList() == nullptr || GetMyDeviceList()->Head == nullptr) {
        say(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    Tally tally{Form::all_adapters};
    std::optional<std::string> last_serial;
    for (SDMDevice *d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        if (isVirtualPortHBA(d) != 0) continue;
        const Port p = port_of(*d);
        const Plan plan = plan_of(selector, p.chip);
        if (!plan.accepted) continue;
        tally.accepted = true;
        const std::string serial = serial_of(*d);
        const bool repeated = last_serial && striscmp(serial.c_str(), last_serial->c_str()) == 0;
        last_serial = serial;
        if (!repeated) {
            if (plan.payloads == Payloads::pelko) pelko_payloads(tally, p, selector);
            if (plan.payloads == Payloads::wenna) wenna_payloads(tally, p);
        }
        if (!repeated || plan.image_on_every_port) image_step(tally, p, image, selector);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DoConfigUpdatesAllHBAs: updated %u, errors %u, reboot %d", tally.updated,
                   tally.errors, tally.reboot ? 1 : 0);
    return summary(tally);
}

// ---- one port ----------------------------------------------------------------------------

uint32_t single_port(SDMDevice *device, const char *image, uint32_t selector) {
    const morix::flash::UpdateLock lock;
    if (device == nullptr) {
        say(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (isVirtualPortHBA(device) != 0) return kOk;
    const Port p = port_of(*device);
    Tally payloads{Form::single_port};
    // The image flash counts only its failures (as the all-adapter form).
    Tally flash{Form::single_port};
    if (selector == FABWERK_SELECTOR_WENNA) {
        if (wenna_chip(p.chip)) wenna_payloads(payloads, p);
    } else if (pelko_selector(selector)) {
        if (p.chip == kPelkoChip) {
            pelko_payloads(payloads, p, selector);
            if (image != nullptr)
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Flashing Multiboot Image to HBA (SSDID=0x%04x)..",
                               static_cast<unsigned>(p.ids.device));
            image_step(flash, p, image, selector);
        }
    } else if (selector == FABWERK_SELECTOR_VINT) {
        if (p.chip == kVintChip) image_step(flash, p, image, selector);
    } else if (image != nullptr) {
        const uint32_t status = FABWERKUpdateFlashFromFileToAllHBAs(image, selector, p.ids.device);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DoConfigUpdatesSingleHBA: image flash of SSDID 0x%04x answered %u",
                       static_cast<unsigned>(p.ids.device), status);
        flash.add(Step::image, status);
    }
    if (payloads.errors != 0 || flash.errors != 0) return PAYLOAD_UPDATES_FAILED;
    return payloads.updated != 0 ? MORIX_TOOL_REBOOT_REQUIRED : kOk;
}

}  // namespace

extern "C" {

uint32_t DoConfigUpdatesAllHBAs(const char *imageFile, uint32_t /*force*/, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t { return all_adapters(imageFile, selector); });
}

uint32_t DoConfigUpdatesSingleHBA(SDMDevice *device, const char *imageFile, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return single_port(device, imageFile, selector); });
}

}  // extern "C"
