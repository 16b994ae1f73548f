// The command-level drivers of the single-adapter update: the flash wizard
// over the version-control file (one adapter, all adapters, the OEM
// package's forced variant), the update of one port or of every adapter
// from one image file of a hardware type, the management port of an adapter
// and the attributes of a firmware file.
//
// Every update command holds the flash update lock for its whole run. The
// lock is recursive within a thread, so the dispatcher and the updaters
// taking it again underneath is fine, and no other update can replace the
// request record between the wizard's recording and the update that reads
// it.
#include "morix/flashwizard.h"

#include "imagefile.h"
#include "modeltext.h"
#include "morix_boundary.h"

#include "field_text.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "onlinesession_internal.h"
#include "optionromfile_internal.h"
#include "morix/optionromupdate.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "versionctrl_internal.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;
using morix::xml::status_or_line;

// ---- statuses and messages -------------------------------------------------

constexpr uint32_t kOk = 0;
constexpr uint32_t kFileUnopened = 1;
constexpr uint32_t kFileCorrupted = 13;
constexpr uint32_t kPortNotCarrying = 16;  // the dispatcher: not this port's update
constexpr uint32_t kNotSupported = 19;
constexpr uint32_t kNotAllWritten = 34;

constexpr const char *kCorruptedText = "Selected file (%s) appears to be corrupted!";
constexpr const char *kNoMemoryText = "Unable to allocate memory!";
constexpr const char *kCannotOpenText = "Unable to open file '%s' for reading!";
constexpr const char *kUnsupportedFormatText = "Unsupported file format (%s) !";
constexpr const char *kNoEntryText = "Unable to find matching entry in config file for this HBA %u (%s)!";
constexpr const char *kNotNeededText = "HBA %u (%s) does not need to be upgraded.";
constexpr const char *kNotRequiredText = "Flash update not required.";
constexpr const char *kCompletedText = "Flash update completed successfully (%d out of %d).";
constexpr const char *kSomeFailedText = "Some HBAs that need to be updated failed to be updated (%d out of %d)!";
constexpr const char *kHardwareMismatchText =
    "Skipping flash update on HBA %u - %s. Flash image file does not match with hardware type!";
constexpr const char *kOemPrefix = "MYXupdateFlashWizard: ";

// The management port of a board: the first port of each of its chips.
constexpr int kManagementPortIndices[] = {1, 3};

// ---- output ------------------------------------------------------------------

const char *text_or_null(const char *text) { return text != nullptr ? text : "(null)"; }

// Who hears a wizard's messages: the user, or (the OEM package) the debug
// log only.
enum class Voice { user, debug_log };

void tell(Voice voice, int status, const std::string &text, bool reboot = false) {
    if (voice == Voice::user)
        status_or_line(status, text, reboot);
    else
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s%s", kOemPrefix, text.c_str());
}

// ---- adapters ---------------------------------------------------------------------

std::string serial_of(const SDMDevice &device) {
    char serial[64] = {};
    GetAdapterSerialNo(&device, serial);
    return serial;
}

bool is_management_port(const SDMDevice &device) {
    const int index = GetPortIndex(&device);
    return std::find(std::begin(kManagementPortIndices), std::end(kManagementPortIndices), index) !=
           std::end(kManagementPortIndices);
}

bool one_of(uint32_t value, std::initializer_list<uint32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The chip types an image hardware type accepts; type 0 takes every chip.
bool image_fits_chip(int32_t image_type, CoreYdqType chip) {
    switch (image_type) {
    case FLASH_IMAGE_TYPE_ANY: return true;
    case 1: return chip == 15;
    case 2: return chip == 17;
    case 3: return chip == 21 || chip == 24;
    case 4: return chip == 11;
    case 5: return chip == 12;
    case 7:
    case 8: return chip == 25;
    case 9: return chip == 27;
    default: return false;
    }
}

// Walks the ports of the tool's device list and tells, per port, whether
// it is a further port of the adapter of the port before it (virtual ports
// are not counted), and whether that adapter was marked done.
class AdapterWalk {
public:
    // Called for every physical port in list order: true when the port
    // belongs to the adapter of the port before it and that adapter is done.
    bool adapter_done(const SDMDevice &device) {
        std::string serial = serial_of(device);
        if (!first_ && serial == serial_) return done_;
        first_ = false;
        serial_ = std::move(serial);
        done_ = false;
        return false;
    }
    void mark_done() { done_ = true; }

private:
    bool first_ = true;
    std::string serial_;
    bool done_ = false;
};

// ---- the version-control list -----------------------------------------------------

// Empties the version list when the run ends, whichever way.
struct VersionList {
    VersionList() = default;
    ~VersionList() { DeleteFlashCtrVersionList(); }
    VersionList(const VersionList &) = delete;
    VersionList &operator=(const VersionList &) = delete;
};

std::string config_failure_text(uint32_t status) {
    const char *path = g_FlashVersionCfgFileName;
    switch (status) {
    case kFileCorrupted: return format_message(kCorruptedText, path);
    case MORIX_TOOL_OUT_OF_MEMORY: return kNoMemoryText;
    case FLASH_WIZARD_CONFIG_UNOPENED: return format_message(kCannotOpenText, path);
    default: return format_message(kUnsupportedFormatText, path);
    }
}

// Reads the configuration file into the list; a failure is told and returned.
uint32_t read_config(Voice voice) {
    const uint32_t status = BuildFlashCtrListFromFile(g_FlashVersionCfgFileName);
    if (status != kOk) tell(voice, 1, config_failure_text(status));
    return status;
}

using EntryPtr = std::unique_ptr<SVersionCtrEntry>;

EntryPtr new_entry() { return EntryPtr(new (std::nothrow) SVersionCtrEntry{}); }

// What the list says of one adapter.
enum class Need { no_memory, no_entry, not_needed, update };

struct Verdict {
    Need need = Need::no_memory;
    std::string image;  // the entry's image file
};

// The adapter's entry, its own record and the policy's answer; `mode`, when
// given, is set as the policy mode just before the policy is asked.
Verdict judge(SDMDevice &device, std::optional<int32_t> mode = std::nullopt) {
    const EntryPtr file = new_entry();
    if (!file) return {};
    GetVersionFromFlashCtrFile(&device, file.get());
    if (file->SubSysDeviceId[0] == '\0' || file->SubSysVendorId[0] == '\0') return {Need::no_entry, {}};
    const EntryPtr adapter = new_entry();
    if (!adapter) return {};
    BuildFlashCtrListFromHBA(&device, adapter.get());
    if (mode) g_iFlashMode = *mode;
    const int update = GetFlashUpdatePolicy(&device, adapter.get(), file.get());
    return {update != 0 ? Need::update : Need::not_needed, std::string(field_text(file->ImageFileName))};
}

std::string adapter_text(const char *format, const SDMDevice &device) {
    return format_message(format, device.DeviceNumber, morix::flash::update_model_text(device).c_str());
}

// The request "all" with the entry's image file, so that the region the
// update writes follows the file (the whole flash, or bare boot code by its
// size) instead of whatever the last request left. A failure is told and
// returned.
uint32_t record_request(const std::string &image) {
    const uint32_t status = addUserOptionROMRequest("all", image.c_str());
    if (status == kOk) return kOk;
    if (status == kFileUnopened)
        status_or_line(1, format_message(kCannotOpenText, image.c_str()));
    else if (status == MORIX_TOOL_OUT_OF_MEMORY)
        status_or_line(1, kNoMemoryText);
    else
        status_or_line(1, format_message(kCorruptedText, image.c_str()));
    return status;
}

// ---- the wizard over all adapters -----------------------------------------------------

// The adapters written successfully and the adapters the updates counted.
struct Tally {
    int successful = 0;
    int updated = 0;
};

enum class Wizard { standard, oem };

uint32_t wizard_over_all(Wizard kind, uint16_t disable_reset) {
    const Voice voice = kind == Wizard::oem ? Voice::debug_log : Voice::user;
    SDMDeviceList *list = GetMyDeviceList();
    if (list == nullptr || list->Head == nullptr) {
        tell(voice, 1, morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    const VersionList versions;
    if (const uint32_t status = read_config(voice); status != kOk) return status;

    const std::optional<int32_t> mode =
        kind == Wizard::oem ? std::optional<int32_t>(FLASH_MODE_FORCE_WRITE) : std::nullopt;
    Tally tally;
    AdapterWalk walk;
    for (SDMDevice *d = list->Head; d != nullptr; d = d->Next) {
        if (isVirtualPortHBA(d) != 0) continue;
        // The OEM package writes every port; the wizard an adapter once.
        if (walk.adapter_done(*d) && kind == Wizard::standard) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateFlashWizardAllHBAs: HBA %u skipped, its adapter is updated",
                           d->DeviceNumber);
            continue;
        }
        const Verdict verdict = judge(*d, mode);
        switch (verdict.need) {
        case Need::no_memory: tell(voice, 1, kNoMemoryText); return MORIX_TOOL_OUT_OF_MEMORY;
        case Need::no_entry:
            if (kind == Wizard::oem)
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%sSkipping HBA instance %lu - %s (Entry not found)...", kOemPrefix,
                               static_cast<unsigned long>(d->DeviceNumber),
                               morix::flash::update_model_text(*d).c_str());
            else
                status_or_line(1, adapter_text(kNoEntryText, *d));
            continue;
        case Need::not_needed: tell(voice, 0, adapter_text(kNotNeededText, *d)); continue;
        case Need::update: break;
        }
        if (kind == Wizard::standard && record_request(verdict.image) != kOk) continue;
        uint16_t count = 0;
        const uint32_t status = updateOptionROMSingleHBA(d, verdict.image.c_str(), &count, 0, disable_reset);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u update status %u, %u adapter(s)",
                       kind == Wizard::oem ? "MYXupdateFlashWizard" : "updateFlashWizardAllHBAs", d->DeviceNumber,
                       status, count);
        if (one_of(status, {kOk, MORIX_TOOL_REBOOT_REQUIRED})) {
            ++tally.successful;
            tally.updated += count;
            walk.mark_done();
        } else if (status == kPortNotCarrying) {
            ++tally.updated;
        }
    }

    if (tally.successful == 0) {
        tell(voice, 0, kNotRequiredText);
        return FLASH_WIZARD_NOT_NEEDED;
    }
    if (tally.updated == tally.successful) {
        tell(voice, 0, format_message(kCompletedText, tally.updated, tally.successful));
        return kOk;
    }
    if (tally.updated < tally.successful) {
        tell(voice, 1, format_message(kSomeFailedText, tally.updated, tally.successful), true);
        return FLASH_WIZARD_SOME_FAILED;
    }
    // More adapters counted than written successfully (ports that did not
    // carry the update count too): the run stands as completed.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "flash wizard: %d adapter(s) counted, %d written", tally.updated,
                   tally.successful);
    return kOk;
}

}  // namespace

extern "C" {

uint32_t updateFlashWizardSingleHBA(SDMDevice *device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        if (device == nullptr) {
            status_or_line(1, morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            status_or_line(1, morix::flash::virtual_port_text(*device));
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        const VersionList versions;
        if (const uint32_t status = read_config(Voice::user); status != kOk) return status;
        const Verdict verdict = judge(*device);
        switch (verdict.need) {
        case Need::no_memory: status_or_line(1, kNoMemoryText); return MORIX_TOOL_OUT_OF_MEMORY;
        case Need::no_entry: status_or_line(1, adapter_text(kNoEntryText, *device)); return FLASH_WIZARD_NO_ENTRY;
        case Need::not_needed: status_or_line(0, adapter_text(kNotNeededText, *device)); return FLASH_WIZARD_NOT_NEEDED;
        case Need::update: break;
        }
        if (const uint32_t status = record_request(verdict.image); status != kOk) return status;
        uint16_t count = 0;
        return updateOptionROMSingleHBA(device, verdict.image.c_str(), &count, 0, 0);
    });
}

uint32_t updateFlashWizardAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        return wizard_over_all(Wizard::standard, 0);
    });
}

uint32_t MYXupdateFlashWizard(uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        // The whole flash, from whatever file each entry names.
        if (const uint32_t status = addUserOptionROMRequest("all", nullptr); status != kOk) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%sthe request could not be recorded (%u)", kOemPrefix, status);
            return status;
        }
        return wizard_over_all(Wizard::oem, disableReset);
    });
}

uint32_t DoFlashUpdateAdapterPortFromFile(SDMDevice *device, const char *fileName, uint16_t disableReset,
                                          int32_t imageType, int UpdateAllPorts, int xmlHeader, int xmlFooter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        if (device == nullptr) {
            if (bXmlOutPut != 0)
                XML_EmitStatusMessage(1, morix::kAdapterNotFoundText, 0, xmlHeader, xmlFooter);
            else
                zefxPrint("%s\n", morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) return kNotSupported;
        const CoreYdqType chip = CoreGetYDQType(device);
        if (image_fits_chip(imageType, chip)) {
            uint16_t count = 0;
            return updateOptionROMSingleHBA(device, fileName, &count, UpdateAllPorts, disableReset);
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DoFlashUpdateAdapterPortFromFile: image type %d, chip type %u",
                       static_cast<int>(imageType), static_cast<unsigned>(chip));
        const std::string text = adapter_text(kHardwareMismatchText, *device);
        if (bXmlOutPut != 0)
            XML_EmitStatusMessage(1, text.c_str(), 0, xmlHeader, xmlFooter);
        else
            zefxPrint("%s\n", text.c_str());
        return kNotSupported;
    });
}

uint32_t DoFlashUpdateAllAdaptersFromFile(const char *fileName, uint16_t disableReset, int32_t imageType,
                                          int UpdateAllPorts) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        SDMDeviceList *list = GetMyDeviceList();
        if (list == nullptr || list->Head == nullptr) {
            status_or_line(1, morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        uint32_t size = 0;
        if (const int measured = getFileSize(fileName, &size); measured != 0) {
            if (measured == static_cast<int>(kFileUnopened)) {
                status_or_line(1, format_message(kCannotOpenText, text_or_null(fileName)));
                return kFileUnopened;
            }
            status_or_line(1, format_message(kCorruptedText, text_or_null(fileName)));
            return kFileCorrupted;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DoFlashUpdateAllAdaptersFromFile: %s, %u bytes, image type %d", fileName,
                       size, static_cast<int>(imageType));

        const bool xml = bXmlOutPut != 0;
        if (xml) XML_EmitMainHeader();
        int successes = 0;
        bool failed = false;
        bool reboot = false;
        AdapterWalk walk;
        for (SDMDevice *d = list->Head; d != nullptr; d = d->Next) {
            if (isVirtualPortHBA(d) != 0) continue;
            if (walk.adapter_done(*d) && UpdateAllPorts == 0) continue;
            if (xml) XML_EmitHBAHeaderFooter(d, 1, 0);
            const uint32_t status =
                DoFlashUpdateAdapterPortFromFile(d, fileName, disableReset, imageType, UpdateAllPorts, 0, 0);
            if (xml) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DoFlashUpdateAllAdaptersFromFile: HBA %u status %u", d->DeviceNumber,
                           status);
            if (status == kOk || one_of(status, {MORIX_TOOL_REBOOT_REQUIRED, SD_ERR_NOT_ACTIVATED})) {
                ++successes;
                walk.mark_done();
                if (status != kOk) reboot = true;
            } else {
                failed = true;
            }
        }
        if (xml) XML_EmitMainFooter();
        if (successes == 0 || failed) return kNotAllWritten;
        return reboot ? MORIX_TOOL_REBOOT_REQUIRED : kOk;
    });
}

SDMDevice *GetAdapterMgmtPort(SDMDevice *device) {
    return morix::at_c_boundary<morix::NullOutcomes<SDMDevice>>([&]() -> SDMDevice * {
        if (device == nullptr) return nullptr;
        if (is_management_port(*device)) return device;
        const std::string serial = serial_of(*device);
        SDMDeviceList *list = GetMyDeviceList();
        for (SDMDevice *d = list != nullptr ? list->Head : nullptr; d != nullptr; d = d->Next)
            if (is_management_port(*d) && serial_of(*d) == serial) return d;
        return nullptr;
    });
}

uint32_t ReadFirmwareHeaderFile(const char *path, uint32_t attributeKind) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::FileBytes file = morix::flash::read_file_start(path);
        switch (file.step) {
        case morix::flash::FileStep::Measured: return static_cast<uint32_t>(file.measure_status);
        case morix::flash::FileStep::Opened: return kFileUnopened;
        case morix::flash::FileStep::NoMemory: return MORIX_TOOL_OUT_OF_MEMORY;
        case morix::flash::FileStep::Read: break;
        }
        if (!file.ok()) return kFileCorrupted;  // shrank between the measure and the read
        // An empty file has no header: the reader's own refusal.
        uint64_t attributes = 0;
        const uint32_t status =
            GetFirmwareAttribute(file.bytes.empty() ? nullptr : file.bytes.data(),
                                 static_cast<uint32_t>(file.bytes.size()), attributeKind, &attributes);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadFirmwareFile: Firmware attributes = 0x%llx",
                       static_cast<unsigned long long>(attributes));
        return status;
    });
}

}  // extern "C"
