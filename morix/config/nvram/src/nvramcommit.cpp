/*
 * Writes NVRAM images to adapters and converts between the raw image and the settings record
 * HBAParamsInfo. The kSettings table drives both ways of writing settings: UpdateHBAParameters
 * patches the port's own copy, DeviceCurrentNVRAM, while SaveAdapterNVRAMSettings patches the
 * caller's image and passes it to commit, which updateNVRam also uses. SetAdapterNVRAM and
 * SetAllAdapterNVRAM run a fixed sequence per port: read the record, merge the pending rows,
 * write, read back. Edits happen in a full-size working buffer, and the lasting copies are
 * replaced only after the adapter has accepted the write. Reloading sets a reboot flag that is not
 * tied to a port, so a completion message has to follow its own port's update.
 */
#include "morix/nvramcommit.h"

#include "morix/adapterlist.h"
#include "adapterviews_internal.h"
#include "morix_boundary.h"
#include "morix/chiptype.h"
#include "morix/corenvram.h"
#include "hbaparams_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/toolstart.h"
#include "morix/updatedriver.h"
#include "morix/usernvram.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "field_text.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

using morix::inventory::format_message;
using morix::inventory::show_parameter_message;
using Image = std::array<uint8_t, SDM_NVRAM_SIZE>;

constexpr uint32_t kSmallImageBytes = 256;  // chip types 0 to 7
// The highest chip type with the 256-byte image: type 7 gets 256 bytes and type 8 gets
// SDM_NVRAM_SIZE. GetAdapterNVRAMSettings uses the same limit to choose which fields exist.
constexpr CoreYdqType kLastSmallImageChip = 7;
constexpr CoreYdqType kAuxImageStatusChip = 27;
constexpr uint16_t kDisableReset = 1;
constexpr uint32_t kWriteMode = 3;
constexpr uint32_t kReadMode = 1;
constexpr uint32_t kNvramComponent = 2;  // NVRAM and VPD in the auxiliary image status
constexpr int16_t kUserParameterRows = 39;
// A larger link-down value found in an image is read as 0 by GetAdapterNVRAMSettings.
constexpr uint32_t kLargestLinkDownTimeout = 255;

uint32_t size_for(CoreYdqType chip) { return chip <= kLastSmallImageChip ? kSmallImageBytes : SDM_NVRAM_SIZE; }

// Turns a computed number back into a variable name, so that the bytes of a WWN can be reached as
// first + i. This relies on the enumerators of one name being consecutive.
EnumNVRAMVar var(int number) { return static_cast<EnumNVRAMVar>(number); }

// The library's variable access works on its one 512-byte layout; a
// 256-byte image is handled in a zero-padded full-size buffer.
Image padded(const uint8_t* image, uint32_t size) {
    // The zero fill matters for a short image: with 256 bytes copied in, bytes 256 to 511 are 0
    // rather than leftover stack contents.
    Image full{};
    // The length is capped at the buffer, so a larger size cannot overrun it. The caller's image
    // must have at least that many readable bytes.
    std::memcpy(full.data(), image, std::min<uint32_t>(size, SDM_NVRAM_SIZE));
    return full;
}

// When a settings row is written, by chip type t.
enum class When { Always, Above1, Below8, Above7, LongRange, From24, From25, From27, Never };

// Decides from the chip type alone whether a row is written. A row that does not apply is skipped
// entirely, which leaves the image's existing bits for that variable in place.
bool applies(When when, CoreYdqType t) {
    switch (when) {
    case When::Always: return true;
    case When::Above1: return t > 1;
    case When::Below8: return t < 8;
    case When::Above7: return t > 7;
    // Three single types and then everything from 24 up: 21 and 24 match, 22 and 23 do not.
    case When::LongRange: return t == 12 || t == 15 || t == 21 || t >= 24;
    case When::From24: return t >= 24;
    case When::From25: return t >= 25;
    case When::From27: return t >= 27;
    case When::Never: return false;
    }
    // Reached only by a value that is none of the enumerators; such a row is not written.
    return false;
}

// How a row's value is logged: not at all, "Set <label> to %d" or
// "Set <label> %d".
enum class Log { None, To, Plain };

// One setting: where its value sits in the record, which NVRAM variable takes it, and separate
// chip rules and log forms for the two writers. At most one of the two member pointers is set.
// With both null the row stands for the constant 1, as value_of shows.
struct SettingRow {
    const char* label;
    uint32_t HBAParamsInfo::*wide;   // the record field, or
    uint8_t HBAParamsInfo::*narrow;  // its one-byte form
    EnumNVRAMVar variable;
    // The two chip rules are independent: extended logging, for example, is written by
    // UpdateHBAParameters below type 8 only, but by SaveAdapterNVRAMSettings on every type.
    When update_when;  // in UpdateHBAParameters
    Log update_log;
    When save_when;  // in SaveAdapterNVRAMSettings
    Log save_log;
};

// Builds a row for a 32-bit field, with both writers' rules given. A null field makes the constant
// row.
constexpr SettingRow wide(const char* label, uint32_t HBAParamsInfo::*field, EnumNVRAMVar v, When u, Log ul, When s,
                          Log sl) {
    return {label, field, nullptr, v, u, ul, s, sl};
}
// Builds a row for a one-byte field. Its save rule is fixed to Never, so only UpdateHBAParameters
// writes these rows.
constexpr SettingRow narrow(const char* label, uint8_t HBAParamsInfo::*field, EnumNVRAMVar v, When u) {
    return {label, nullptr, field, v, u, Log::Plain, When::Never, Log::None};
}

// The general settings in the order UpdateHBAParameters writes them. The
// first row (the extended firmware control block) is a constant 1.
constexpr std::array kSettings{
    wide("", nullptr, NVRAMVarExtIFWCBEnableBit, When::Always, Log::None, When::Always, Log::None),
    wide("Connection Options", &HBAParamsInfo::ConnectionOption, NVRAMVarInitConfigMode, When::Always, Log::To,
         When::Always, Log::To),
    wide("Data Rate", &HBAParamsInfo::DataRate, NVRAMVarDataRate, When::Above1, Log::To, When::Above1, Log::To),
    wide("Frame Size", &HBAParamsInfo::FrameSize, NVRAMVarFramePayloadSize, When::Always, Log::To, When::Always,
         Log::To),
    wide("HardLoop ID", &HBAParamsInfo::HardLoopId, NVRAMVarAdapterHardLoopID, When::Always, Log::To, When::Always,
         Log::To),
    wide("Loop Reset Delay", &HBAParamsInfo::ResetDelay, NVRAMVarResetDelay, When::Always, Log::To, When::Always,
         Log::To),
    wide("Enable HardLoop ID", &HBAParamsInfo::EnableHardLoopId, NVRAMVarRiscEnableHardLoopID, When::Always, Log::To,
         When::Always, Log::To),
    wide("Enable FibreChannel Tape Support", &HBAParamsInfo::EnableFCTape, NVRAMVarEnableFCTape, When::Always, Log::To,
         When::Always, Log::To),
    wide("EnableFCConfirm", &HBAParamsInfo::EnableFCConfirm, NVRAMVarEnableFCConfirm, When::Below8, Log::To,
         When::Below8, Log::To),
    wide("Operation Mode", &HBAParamsInfo::OperationMode, NVRAMVarTimerOperationMode, When::Above1, Log::To,
         When::Above1, Log::To),
    wide("Interrupt Delay", &HBAParamsInfo::InterruptDelayTimer, NVRAMVarInterruptDelayTimer, When::Above1, Log::To,
         When::Above1, Log::To),
    wide("Execution Throttle", &HBAParamsInfo::ExecutionThrottle, NVRAMVarExecutionThrottle, When::Always, Log::To,
         When::Always, Log::To),
    wide("Enable Extended Logging", &HBAParamsInfo::EnableExtendedLogging, NVRAMVarEnableExtendedLogging, When::Below8,
         Log::To, When::Always, Log::To),
    wide("Login Retry Count", &HBAParamsInfo::LoginRetryCount, NVRAMVarRetryCount, When::Always, Log::To, When::Always,
         Log::To),
    wide("Enable Lip Reset", &HBAParamsInfo::EnableLipReset, NVRAMVarEnableLIPReset, When::Below8, Log::To,
         When::Below8, Log::To),
    wide("Port Down Retry Count", &HBAParamsInfo::PortDownRetryCount, NVRAMVarPortDownRetryCount, When::Always, Log::To,
         When::Always, Log::To),
    wide("Enable Lip Full Logging", &HBAParamsInfo::EnableLipFullLogin, NVRAMVarEnableLIPFullLogin, When::Always,
         Log::To, When::Always, Log::To),
    wide("Link Down Time Out", &HBAParamsInfo::LinkDownTimeout, NVRAMVarLinkDownTimeout, When::Always, Log::To,
         When::Always, Log::To),
    wide("Enable Target Reset", &HBAParamsInfo::EnableTargetReset, NVRAMVarEnableTargetReset, When::Always, Log::To,
         When::Always, Log::To),
    wide("Max LUN Per Target", &HBAParamsInfo::MaxLunsPerTarget, NVRAMVarMaximumLUNsPerTarget, When::Always, Log::To,
         When::Always, Log::To),
    wide("Disable BIOS", &HBAParamsInfo::DisableBIOS, NVRAMVarDisableBIOS, When::Always, Log::To, When::Always,
         Log::To),
    wide("Enable Selectable Boot", &HBAParamsInfo::EnableSelectableBoot, NVRAMVarEnableSelectableBoot, When::Always,
         Log::To, When::Always, Log::To),
    wide("RecvOutOfOrderDataBit", &HBAParamsInfo::RecvOutOfOrderFrame, NVRAMVarRecvOutOfOrderDataBit, When::Above7,
         Log::To, When::Above7, Log::None),
    wide("DescendingLoopIDSearch", &HBAParamsInfo::DescendingLoopIdSearch, NVRAMVarDescendingSearchLoopID, When::Always,
         Log::To, When::Always, Log::None),
    wide("Enable Distance", &HBAParamsInfo::EnableLR, NVRAMVarExtBBCrd4LR, When::LongRange, Log::Plain, When::Never,
         Log::None),
    wide("Enable Fabric Assign WWN", &HBAParamsInfo::EnableFabricAssignWWN, NVRAMVarEnableFabricAssigWWPN, When::From24,
         Log::To, When::Never, Log::None),
    wide("Enable Fabric Assign Boot Lun", &HBAParamsInfo::EnableFabricAssignBootLun, NVRAMVarEnableFabricAssgBootLun,
         When::From24, Log::To, When::Never, Log::None),
    wide("Enable Distance", &HBAParamsInfo::EnableDistanceSupport, NVRAMVarEnableDistanceSupport, When::From25,
         Log::Plain, When::Never, Log::None),
    wide("Enable Min Speed", &HBAParamsInfo::MinSpeed, NVRAMVarMinSpeed, When::Always, Log::Plain, When::Never,
         Log::None),
    wide("Prefer FCP", &HBAParamsInfo::PreferFCP, NVRAMVarPreferFCP, When::From25, Log::Plain, When::Never, Log::None),
    wide("Disable SCM", &HBAParamsInfo::DisableScm, NVRAMVarDisableScm, When::From25, Log::Plain, When::Never,
         Log::None),
    narrow("FC NVMe Enable", &HBAParamsInfo::NVMeEnable, NVRAMVarNVMeEnableBit, When::From25),
    narrow("Port Disabled State", &HBAParamsInfo::PortDisableState, NVRAMVarPortDisableState, When::From24),
    narrow("Enable Fabric Priority", &HBAParamsInfo::EnableFabricPriority, NVRAMVarEnableFabricPriority, When::From24),
    narrow("Enable Virtual Lane", &HBAParamsInfo::EnableVirtualLane, NVRAMVarEnableVirtualLane, When::From27),
};

// Positions in kSettings, counted from 0. They must be moved along with the table when a row is
// inserted or removed before them.
constexpr std::size_t kRowMaxLuns = 19;     // "Max LUN Per Target"
constexpr std::size_t kRowDescending = 23;  // saved right after kRowMaxLuns
// These two checks stop the build when an edit to the table shifts a row away from its index,
// since SaveAdapterNVRAMSettings would otherwise reorder the wrong rows.
static_assert(kSettings[kRowMaxLuns].variable == NVRAMVarMaximumLUNsPerTarget);
static_assert(kSettings[kRowDescending].variable == NVRAMVarDescendingSearchLoopID);

// Picks the value by whichever member pointer is set; a one-byte field is widened to 32 bits. The
// final 1 is what the first row of kSettings writes, as it has no field in the record.
uint32_t value_of(const SettingRow& row, const HBAParamsInfo& record) {
    if (row.wide != nullptr) return record.*row.wide;
    if (row.narrow != nullptr) return record.*row.narrow;
    return 1;
}

// Logs and stores one row in the image. The image must be a full-size buffer, because the variable
// access works on the 512-byte layout even for chips with 256 bytes. The chip rule is not checked
// here: callers test applies first.
void set_row(const SDMDevice& device, uint8_t* image, const SettingRow& row, Log log, const HBAParamsInfo& record,
             const char* caller) {
    // The value is taken once, so the logged number is the one stored.
    const uint32_t value = value_of(row, record);
    if (log == Log::To)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Set %s to %d", caller, row.label, static_cast<int>(value));
    else if (log == Log::Plain)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Set %s %d", caller, row.label, static_cast<int>(value));
    // A variable the chip's layout lacks leaves the image as it is.
    SDSetVariableValue(device.DeviceHandle, image, row.variable, value);
}

// Marks the NVRAM component of the auxiliary image status as updated on the
// chips that keep one; true when there is nothing to do or it worked.
bool mark_aux_image_status(SDMDevice& device, CoreYdqType chip) {
    // Types below 27 count as success without any call, so callers can treat false as a real
    // failure on every chip.
    if (chip < kAuxImageStatusChip) return true;
    SD_ACTIVE_REGIONS regions{};
    if (CoreUpdateAuxImageStatus(&device, &regions, 1, kNvramComponent) == 0) return true;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: Unable to update aux image status!");
    return false;
}

// Asks the firmware to take the written image over and sets the reboot flag
// from its answer; 0x20000100 (written, waits for a reboot) becomes 0.
SDStatusCode reload_nvram(const SDMDevice& device) {
    SDStatusCode status = SDReloadNvramAndInitFw(device.DeviceHandle, 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: SDReloadNvramAndInitFw() return 0x%x (%s)",
                   static_cast<unsigned>(status), SDGetErrorString(status));
    // The flag is set on both outcomes, so an answer left by an earlier port or call cannot show
    // through in the completion message.
    if (status == SD_ERR_NONE) {
        SetNoRebootRequired(1);
    } else {
        SetNoRebootRequired(0);
        // The image is already stored in this case and only the takeover is pending. The caller
        // gets success, while the flag set just above still makes the completion message ask for a
        // reboot. Any other error is passed on unchanged.
        if (status == SD_ERR_NOT_ACTIVATED) status = SD_ERR_NONE;
    }
    return status;
}

std::string model_of(const SDMDevice& device) { return morix::view_model_text(device); }

// A console line, or nothing while the all-ports walk reports in XML.
void port_message(const std::string& text, bool quiet) {
    if (quiet) return;
    show_parameter_message(text.c_str());
}

// Reports success for the port that was updated last. It reads the reboot flag left by that port's
// reload, so it must run before another port is updated.
void completion_message(const SDMDevice& device, bool xml_document) {
    const bool no_reboot = IsNoRebootRequired() == 1;
    if (xml_document) {
        // The third argument carries the reboot need into the XML status: 1 when a reboot is
        // required, otherwise 0.
        XML_EmitStatusMessage(0, nullptr, no_reboot ? 0 : 1, 1, 1);
        return;
    }
    if (no_reboot)
        zefxPrint("HBA Parameters update complete. Changes have been saved to HBA %u.\n", device.DeviceNumber);
    else
        zefxPrint("HBA Parameters update complete. Changes have been saved to HBA %u and a reboot is required.\n",
                  device.DeviceNumber);
}

// Steps 3 to 6 of the parameter update of one enabled port; 0 or the
// failure code, with its message unless `quiet`. A failing merge of the
// pending rows returns its code with `merge_failed` set.
uint32_t update_port(SDMDevice& device, uint32_t selector, bool quiet, bool& merge_failed) {
    // Cleared first, so that a caller sees true only for a failure of the merge below and not for
    // the other steps.
    merge_failed = false;
    // The record starts at zero, and UpdateHBAParameters later writes every row that applies to
    // the chip, not just the changed ones. Reading the current settings into it must therefore
    // come before the merge, or untouched settings would be written as 0.
    HBAParamsInfo record{};
    std::array<uint8_t, HBA_PARAMS_WORK_BUFFER_SIZE> work{};
    // Prepared once because the first read and the read-back after the write report failure with
    // the same text.
    const std::string read_failure = format_message("Unable to retrieve HBA parameters of HBA %u (%s)!",
                                                    device.DeviceNumber, model_of(device).c_str());
    if (GetHBAParamsInfo(&device, &record, work.data(), selector) != 0) {
        port_message(read_failure, quiet);
        return MORIX_NVRAM_NOT_READABLE;
    }
    // The merge changes the record only, so a failure here returns before anything has been
    // written to the adapter. No message is printed at this level; the code goes back with
    // merge_failed set.
    if (const int32_t merged = UpdateUserNVRAMConfig(&device, &record, kUserParameterRows); merged != 0) {
        merge_failed = true;
        return static_cast<uint32_t>(merged);
    }
    if (UpdateHBAParameters(&device, &record) != 0) {
        port_message(format_message("Unable to update HBA Parameters of this HBA %u!", device.DeviceNumber), quiet);
        return MORIX_NVRAM_UPDATE_FAILED;
    }
    // Runs after the write to replace the port's copy with what the adapter now reports. A failure
    // here comes after the write, so the adapter may already hold the new settings although the
    // function returns an error.
    if (PostVerifyHBAParameter(&device) != 0) {
        port_message(read_failure, quiet);
        return MORIX_NVRAM_NOT_READABLE;
    }
    return 0;
}

// Reduces the support test to yes or no; the chip word is only needed to satisfy the call.
bool enabled(const SDMDevice& device) {
    uint16_t chip_word = 0;
    return isAdapterSupported(&device, &chip_word) != 0;
}

// The commit; `written` tells whether the adapter took the new image (the
// caller's image then holds it).
uint32_t commit(SDMDevice* device, uint8_t* image, uint32_t size, uint32_t option, uint16_t reload, bool& written) {
    // Set before the first check, so that every early return leaves it false and callers know that
    // their image was not replaced.
    written = false;
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const CoreYdqType chip = CoreGetYDQType(device);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: enter with bufsize=%d, option=%d", static_cast<int>(size),
                   static_cast<int>(option));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: Chip Id=0x%x", device->DeviceChipProperty.DeviceID);
    // The upper limit protects the write and the read-back below, which both pass this size along
    // with buffers of exactly SDM_NVRAM_SIZE bytes. A size of 513 would reach past their end. No
    // padding is attempted for such a request; it is refused before the adapter is touched.
    if (image == nullptr || size == 0 || size > SDM_NVRAM_SIZE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: return with status=%d",
                       static_cast<int>(SD_ERR_INVALID_PARAMETER));
        return SD_ERR_INVALID_PARAMETER;
    }
    // The caller's image and the port's copy change only once the adapter
    // holds the new image: a failed commit leaves nothing half applied.
    Image next = padded(image, size);
    // Works on the private copy, before the write, so that whatever it carries over becomes part
    // of the image sent to the adapter. When it fails, the caller's image is still as it was
    // passed in. Any nonzero option is handed on as 1.
    if (PreserveNvramData(device, next.data(), option != 0 ? 1 : 0) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: Unable to preserve NVRAM Data!");
        return MORIX_NVRAM_PRESERVE_FAILED;
    }
    SDStatusCode status = SDUpdateNVRam(device->DeviceHandle, kDisableReset, kWriteMode, next.data(), size);
    // A refused write returns the library's own status. Failures after this point are reported
    // with the MORIX_NVRAM codes instead.
    if (status != SD_ERR_NONE) return status;
    // The caller gets the bytes as written, including changes made by PreserveNvramData. From here
    // on written stays true even if a later step fails, because the adapter already has the image.
    std::memcpy(image, next.data(), size);
    written = true;

    // The three outcomes are ordered: a failed status mark skips the reload and leaves the reboot
    // flag alone, a requested reload sets the flag from its answer, and without a reload the flag
    // is set to require a reboot, since the firmware was not asked to take the image over.
    if (!mark_aux_image_status(*device, chip)) {
        status = MORIX_NVRAM_UPDATE_FAILED;
    } else if (reload != 0) {
        status = reload_nvram(*device);
    } else {
        SetNoRebootRequired(0);
    }
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: SDUpdateNVRam failed (0x%x - %s)!",
                       static_cast<unsigned>(status), SDGetErrorString(status));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: return with status=%d", MORIX_NVRAM_UPDATE_FAILED);
        return MORIX_NVRAM_UPDATE_FAILED;
    }
    // Preloaded with the port's present copy because the read covers only size bytes. With a
    // 256-byte image, the second half would otherwise be overwritten with zeros when the buffer is
    // copied back. Reading into a local buffer also keeps the port's copy unchanged if the read
    // fails.
    Image reported{};
    std::memcpy(reported.data(), device->DeviceCurrentNVRAM, SDM_NVRAM_SIZE);
    if (SDGetNVRam(device->DeviceHandle, 0, kReadMode, reported.data(), size) != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: Unable to query adapter NVRAM after update!");
        return MORIX_NVRAM_NOT_READABLE;
    }
    std::memcpy(device->DeviceCurrentNVRAM, reported.data(), SDM_NVRAM_SIZE);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "updateNVRam: return with status=%d", 0);
    return 0;
}

}  // namespace

extern "C" {

// Gives the image size in bytes for the port's chip type. A null device yields the full size, the
// larger of the two, so a buffer sized by it is big enough for either layout.
uint32_t GetNvramImageSize(const SDMDevice* device) {
    return device == nullptr ? SDM_NVRAM_SIZE : size_for(CoreGetYDQType(device));
}

// The exported form of commit. It does not hand out the written mark, so an error code alone does
// not tell a caller whether the adapter took the image before the failure.
uint32_t updateNVRam(SDMDevice* device, uint8_t* image, uint32_t size, uint32_t option, uint16_t reload) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        bool written = false;
        return commit(device, image, size, option, reload, written);
    });
}

// Writes the record's settings on top of the port's current NVRAM. Unlike commit, it neither calls
// PreserveNvramData nor reads the image back; update_port does the reading with
// PostVerifyHBAParameter.
uint32_t UpdateHBAParameters(SDMDevice* device, const HBAParamsInfo* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (record == nullptr) return SD_ERR_INVALID_PARAMETER;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateHBAParameters: Enter...");
        const CoreYdqType chip = CoreGetYDQType(device);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateHBAParameters: ydq=%d", chip);

        // Starting from a copy of the whole current image keeps everything that has no row in the
        // table, such as names and boot entries. The copy also means that a refused write leaves
        // DeviceCurrentNVRAM unchanged.
        Image next{};
        std::memcpy(next.data(), device->DeviceCurrentNVRAM, SDM_NVRAM_SIZE);
        for (const SettingRow& row : kSettings) {
            if (!applies(row.update_when, chip)) continue;
            set_row(*device, next.data(), row, row.update_log, *record, "UpdateHBAParameters");
            // Logs the value read back from the buffer rather than the record's, so the trace
            // shows what the image really holds after the store.
            if (row.variable == NVRAMVarExtBBCrd4LR)
                TUVOLogMessage(
                    MESSAGE_TYPE_DEBUG, "UpdateHBAParameters: New Extended BB Credits (LR) = %d",
                    static_cast<int>(SDGetVariableValue(device->DeviceHandle, next.data(), NVRAMVarExtBBCrd4LR)));
        }

        // The working buffer always has 512 bytes, but only the chip's own image size is sent: 256
        // bytes for type 7, for example.
        const SDStatusCode written =
            SDUpdateNVRam(device->DeviceHandle, kDisableReset, kWriteMode, next.data(), size_for(chip));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateHBAParameters: SDUpdateNVRam() return 0x%x (%s)",
                       static_cast<unsigned>(written), SDGetErrorString(written));
        uint32_t result = 0;
        // The order of the test matters: the auxiliary status is marked only after the write has
        // succeeded. If either fails, there is no reload and the port's copy keeps its old
        // contents.
        if (written != SD_ERR_NONE || !mark_aux_image_status(*device, chip)) {
            result = MORIX_NVRAM_UPDATE_FAILED;
        } else {
            // The adapter holds the new image now, whether or not the firmware
            // takes it over at once.
            std::memcpy(device->DeviceCurrentNVRAM, next.data(), SDM_NVRAM_SIZE);
            // The reload's status becomes the result, so an error can be returned although the
            // port's copy already shows the new image.
            result = reload_nvram(*device);
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateHBAParameters: exit %d", static_cast<int>(result));
        return result;
    });
}

// Refreshes the port's copy from the adapter. Success means that the read worked; the bytes are
// not compared with what was written. A library error is returned as it came, and the port's copy
// then stays as it was.
uint32_t PostVerifyHBAParameter(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    Image reported{};
    // The present copy fills the buffer first, so bytes beyond a 256-byte read keep their values
    // when all 512 are copied back.
    std::memcpy(reported.data(), device->DeviceCurrentNVRAM, SDM_NVRAM_SIZE);
    const SDStatusCode status =
        SDGetNVRam(device->DeviceHandle, 0, kReadMode, reported.data(), GetNvramImageSize(device));
    if (status != SD_ERR_NONE) return status;
    std::memcpy(device->DeviceCurrentNVRAM, reported.data(), SDM_NVRAM_SIZE);
    return 0;
}

// Applies the record to an image supplied by the caller, not to the port's copy, and commits it
// with a reload. The image must hold as many bytes as GetNvramImageSize gives for the device,
// since that many are read here and, after a successful write, stored back.
uint32_t SaveAdapterNVRAMSettings(SDMDevice* device, uint8_t* image, const HBAParamsInfo* record, uint32_t option) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (image == nullptr || record == nullptr) return SD_ERR_INVALID_PARAMETER;
        const CoreYdqType chip = CoreGetYDQType(device);
        const uint32_t size = size_for(chip);
        Image next = padded(image, size);
        // Uses the save rules of each row, so rows marked Never for saving leave the caller's bits
        // for those variables untouched.
        const auto save = [&](const SettingRow& row) {
            if (applies(row.save_when, chip))
                set_row(*device, next.data(), row, row.save_log, *record, "SaveAdapterNVRAMSettings");
        };
        // Walks the table in order with one exception: row 23 is taken out of its place and
        // written right after row 19. The sequence is thus 18, 19, 23, 20, 21, 22, 24 and so on,
        // and each row is visited once.
        for (std::size_t i = 0; i < kSettings.size(); ++i) {
            if (i == kRowDescending) continue;
            save(kSettings[i]);
            if (i == kRowMaxLuns) save(kSettings[kRowDescending]);
        }
        // The caller's image takes the written image only when the adapter
        // took it.
        bool written = false;
        const uint32_t result = commit(device, next.data(), size, option, 1, written);
        // Decided by written and not by the result: when the write succeeded but the reload or the
        // read-back failed, the caller's image must still match what the adapter holds.
        if (written) std::memcpy(image, next.data(), size);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SaveAdapterNVRAMSettings: return %d", static_cast<int>(result));
        return result;
    });
}

// Decodes an image into the record without asking the adapter for its NVRAM. Only fields that
// apply to the chip type and host are assigned; the others keep what the caller had in them, so
// the record should be initialized beforehand.
uint32_t GetAdapterNVRAMSettings(SDMDevice* device, const uint8_t* image, HBAParamsInfo* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (image == nullptr || record == nullptr) return SD_ERR_INVALID_PARAMETER;
        const CoreYdqType t = CoreGetYDQType(device);
        Image copy = padded(image, size_for(t));
        const auto get = [&](EnumNVRAMVar v) { return SDGetVariableValue(device->DeviceHandle, copy.data(), v); };
        // Collects an eight-byte name from eight consecutive variables, one byte each. The array
        // reference fixes the length, so a field of another size does not compile.
        const auto get_bytes = [&](int first, uint8_t(&field)[8]) {
            for (int i = 0; i < 8; ++i) field[i] = static_cast<uint8_t>(get(var(first + i)));
        };
        HBAParamsInfo& r = *record;
        if (t > 1) r.DataRate = get(NVRAMVarDataRate);
        r.ConnectionOption = get(NVRAMVarInitConfigMode);
        r.EnableFCTape = get(NVRAMVarEnableFCTape);
        if (t <= kLastSmallImageChip) r.EnableFCConfirm = get(NVRAMVarEnableFCConfirm);
        r.FrameSize = get(NVRAMVarFramePayloadSize);
        r.HardLoopId = get(NVRAMVarAdapterHardLoopID);
        r.ResetDelay = get(NVRAMVarResetDelay);
        r.EnableHardLoopId = get(NVRAMVarRiscEnableHardLoopID);
        if (t > 1) {
            r.OperationMode = get(NVRAMVarTimerOperationMode);
            r.InterruptDelayTimer = get(NVRAMVarInterruptDelayTimer);
        }
        r.ExecutionThrottle = get(NVRAMVarExecutionThrottle);
        r.EnableExtendedLogging = get(NVRAMVarEnableExtendedLogging);
        r.LoginRetryCount = get(NVRAMVarRetryCount);
        r.EnableLipReset = get(NVRAMVarEnableLIPReset);
        r.PortDownRetryCount = get(NVRAMVarPortDownRetryCount);
        r.EnableLipFullLogin = get(NVRAMVarEnableLIPFullLogin);
        // Kept in a local so that the range can be checked before the record changes: 30 and 255
        // are stored as read, while 300 is stored as 0.
        const uint32_t link_down = get(NVRAMVarLinkDownTimeout);
        r.LinkDownTimeout =
            static_cast<int32_t>(link_down) > static_cast<int32_t>(kLargestLinkDownTimeout) ? 0 : link_down;
        r.EnableTargetReset = get(NVRAMVarEnableTargetReset);
        r.MaxLunsPerTarget = get(NVRAMVarMaximumLUNsPerTarget);
        r.Enable64BitAddressing = get(NVRAMVarEnable64BitsAddressing);
        r.EnableFastPosting = get(NVRAMVarEnableFastPosting);

        // The host decides which boot settings are read. On these hosts EnableSelectableBoot and
        // DisableBIOS are not assigned, and on all others the five selective and boot-list fields
        // below are not, so each branch leaves the other's fields as the caller set them.
        if (g_bIsIA64Host != 0 || g_MacOSXi386 != 0) {
            r.SelectiveLogin = get(NVRAMVarSelectiveLogin);
            r.EnableAltBootDevice = get(NVRAMVarEnableAltBootDevice);
            r.EnableBootOrderList = get(NVRAMVarEnableBootOrderList);
            r.SelectiveLun = get(NVRAMVarEnableSelectiveLUN);
            r.ForceWorldLogin = get(NVRAMVarForceWorldLogin);
            // With the small image the boot node name and boot port name come from separate
            // variables. With the large one the variables called BootNodeName supply BootPortName,
            // and BootNodeName is not assigned.
            if (t <= kLastSmallImageChip) {
                get_bytes(NVRAMVarBootNodeName0, r.BootNodeName);
                get_bytes(NVRAMVarFcodeBootPortName0, r.BootPortName);
            } else {
                get_bytes(NVRAMVarBootNodeName0, r.BootPortName);
            }
        } else {
            r.EnableSelectableBoot = get(NVRAMVarEnableSelectableBoot);
            r.DisableBIOS = get(NVRAMVarDisableBIOS);
            get_bytes(NVRAMVarBootNodeName0, r.BootPortName);
        }
        // LUN fields have 16 bits in the record, so only the low 16 bits of the variable are kept.
        r.BootLunNumber = static_cast<uint16_t>(get(NVRAMVarBootLUNNumber));
        get_bytes(NVRAMVarAlt1BootPortName0, r.AltBootPortName1);
        r.AltBootLunNumber1 = static_cast<uint16_t>(get(NVRAMVarAlt1BootLUNNumber));
        get_bytes(NVRAMVarAlt2BootPortName0, r.AltBootPortName2);
        r.AltBootLunNumber2 = static_cast<uint16_t>(get(NVRAMVarAlt2BootLUNNumber));
        get_bytes(NVRAMVarAlt3BootPortName0, r.AltBootPortName3);
        r.AltBootLunNumber3 = static_cast<uint16_t>(get(NVRAMVarAlt3BootLUNNumber));
        if (t > kLastSmallImageChip) r.RecvOutOfOrderFrame = get(NVRAMVarRecvOutOfOrderDataBit);
        r.DescendingLoopIdSearch = get(NVRAMVarDescendingSearchLoopID);
        // The types are named one by one, so any other type leaves both fields as the caller had
        // them.
        if (t == 24 || t == 25 || t == 27) {
            r.EnableFabricAssignWWN = get(NVRAMVarEnableFabricAssigWWPN);
            r.EnableFabricAssignBootLun = get(NVRAMVarEnableFabricAssgBootLun);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterNVRAMSettings: EnableFabricAssignWWN=%d",
                           static_cast<int>(r.EnableFabricAssignWWN));
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterNVRAMSettings: DisableFabricAssignBootLun=%d",
                           static_cast<int>(r.EnableFabricAssignBootLun));
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetHBAParamsInfo: exit %d", 0);
        return 0;
    });
}

// Updates the parameters of one chosen port and reports on the way. Failures of the reading and
// writing steps are announced inside update_port, so only success is left to report here.
uint32_t SetAdapterNVRAM(SDMDevice* device, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAdapterNVRAM: start...");
        uint32_t result = 0;
        if (device == nullptr) {
            show_parameter_message("Please specify the HBA instance or WWPN number!");
            result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        } else if (!enabled(*device)) {
            show_parameter_message(
                format_message("HBA Parameters update is not supported with selected HBA %u!", device->DeviceNumber)
                    .c_str());
            result = MORIX_NVRAM_NOT_ENABLED;
        } else {
            bool merge_failed = false;
            // The code of a failed merge is returned like any other, so merge_failed needs no
            // further handling for a single port.
            result = update_port(*device, selector, false, merge_failed);
            if (result == 0) completion_message(*device, bXmlOutPut != 0);
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAdapterNVRAM: returned %d...", static_cast<int>(result));
        return result;
    });
}

uint32_t SetAllAdapterNVRAM(uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAdapterNVRAM: Enter...");
        const SDMDeviceList* list = GetMyDeviceList();
        if (list == nullptr || list->Head == nullptr) {
            show_parameter_message(morix::kNoAdaptersText);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAllAdapterNVRAM: returned %d...", MORIX_TOOL_ADAPTER_NOT_FOUND);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // In XML mode the per-port messages are held back, and one status for the whole walk is
        // emitted at the end.
        const bool xml = bXmlOutPut != 0;
        // Holds the code of the last port that set it, and a later success does not clear it. With
        // three supported ports of which only the second fails to write, the walk still reaches
        // the third, counts 2 out of 3 and returns the second port's code.
        uint32_t result = 0;
        int ports = 0;
        int updated = 0;
        for (SDMDevice* port = list->Head; port != nullptr; port = port->Next) {
            if (!enabled(*port)) {
                port_message(
                    format_message("HBA Parameters update is not supported with selected HBA %u!", port->DeviceNumber),
                    xml);
                // A port without support sets the result but does not count in ports, which covers
                // only those where an update was tried. The walk goes on with the next port.
                result = MORIX_NVRAM_NOT_ENABLED;
                continue;
            }
            ++ports;
            bool merge_failed = false;
            const uint32_t status = update_port(*port, selector, xml, merge_failed);
            if (merge_failed) continue;
            if (status != 0) {
                result = status;
                continue;
            }
            ++updated;
            // Must be printed inside the loop: the next port's reload overwrites the reboot flag
            // that this message reads.
            if (!xml) completion_message(*port, false);
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAllAdapterNVRAM: Updated %d out of %d adapter ports.", updated, ports);
        if (xml) {
            if (result != 0)
                XML_EmitStatusMessage(
                    1, format_message("Unable to update all HBA ports (%d out of %d)!", updated, ports).c_str(), 0, 1,
                    1);
            else
                XML_EmitStatusMessage(0, nullptr, 1, 1, 1);
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAllAdapterNVRAM: returned %d...", static_cast<int>(result));
        return result;
    });
}

}  // extern "C"
