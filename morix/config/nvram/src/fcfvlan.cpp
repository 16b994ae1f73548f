// The primary FCF VLAN settings: byte 0x82 bit 0 (selection enable) and the
// 16-bit VLAN ID at 0x86 of the port's NVRAM image, changed through the
// commit. Values the image cannot hold faithfully are refused before the
// commit, so nothing is written for them.
#include "morix/fcfvlan.h"

#include "adapterstatus_internal.h"
#include "morix_boundary.h"
#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "morix/fcfparamtable.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/nvramcommit.h"
#include "morix/print.h"
#include "morix/updatedriver.h"
#include "morix/xml_converged.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "field_text.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using morix::inventory::format_message;
using Image = std::array<uint8_t, SDM_NVRAM_SIZE>;

// The result SetFCFPrimaryVLanIdSettings gives for an adapter outside the supported families. The
// other entry points answer the same case differently: set_one returns
// MORIX_TOOL_ADAPTER_NOT_FOUND and getFCFPrimVLANConfig returns MORIX_FCF_UNSUPPORTED_PORT.
constexpr uint32_t kNotSupported = 7;
constexpr uint8_t kSelectionBit = 0x01;

// Belonging to one of the three families is enough. The check takes a reference, so callers must
// rule out a null device first.
bool supported(const SDMDevice& device) {
    return isWennaCNA(&device) != 0 || isDrusaHBA(&device) != 0 || isK4XHBA(&device) != 0;
}

std::string model_of(const SDMDevice& device) { return morix::view_model_text(device); }

// A message of the update: an XML status document (status 1) or a console
// line.
void report(const std::string& message) { morix::xml::status_or_line(1, message); }

// The ID is stored low byte first. Bytes 0x34 and 0x02 give 0x34 | 0x0200 = 0x0234, which is 564.
uint16_t vlan_of(const Image& image) {
    return static_cast<uint16_t>(image[FCF_NVRAM_PRIMARY_VLAN_ID] | (image[FCF_NVRAM_PRIMARY_VLAN_ID + 1] << 8));
}

// The inverse of vlan_of: 1002 is 0x03EA, so 0xEA goes to the first byte and 0x03 to the second.
// The range is not checked here; callers do that before they narrow the value to 16 bits.
void put_vlan(Image& image, uint16_t vlan) {
    image[FCF_NVRAM_PRIMARY_VLAN_ID] = static_cast<uint8_t>(vlan & 0xFF);
    image[FCF_NVRAM_PRIMARY_VLAN_ID + 1] = static_cast<uint8_t>(vlan >> 8);
}

// Selection value 0 clears the bit, 1 sets it; the callers refuse others.
void put_selection(Image& image, uint32_t selection) {
    // Only bit 0 changes, because the other flag bits in this byte must survive the rewrite. A
    // flags byte of 0x85 becomes 0x84 for selection 0 and goes back to 0x85 for selection 1. A
    // selection other than 0 or 1 leaves the byte as it was.
    if (selection == 0)
        image[FCF_NVRAM_PRIMARY_FLAGS] &= static_cast<uint8_t>(~kSelectionBit);
    else if (selection == 1)
        image[FCF_NVRAM_PRIMARY_FLAGS] |= kSelectionBit;
}

// The port's image (of its NVRAM size); the SD status.
SDStatusCode read_image(const SDMDevice& device, Image& image) {
    // The buffer has the fixed length SDM_NVRAM_SIZE while the read covers only this port's size,
    // so the tail stays zero. GetNvramImageSize must therefore never exceed SDM_NVRAM_SIZE.
    image.fill(0);
    return SDGetNVRam(device.DeviceHandle, 0, 1, image.data(), GetNvramImageSize(&device));
}

// Tells set_one which of the two fields to check and change; the read and the commit are the same
// for both.
enum class Setting { selection, vlan };

// The single-setting operations: read, change, commit.
uint32_t set_one(SDMDevice* device, Setting setting, uint32_t value) {
    // The name of the public function being served, used as the prefix of the shared log lines so
    // that a trace shows which call it belongs to.
    const char* name = setting == Setting::selection ? "setVLANIDSelectableEnable" : "setFCoEVLANID";
    if (setting == Setting::selection)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "setVLANIDSelectableEnable: Enter newPrimaryFCFFlags=%d...",
                       static_cast<int>(value));
    else
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "setFCoEVLANID: Enter newVLANId=%d...", static_cast<int>(value));
    // Every exit of set_one goes through this lambda, so the trace holds a retValue line for
    // failures as well as for success. A new early return should use it too.
    const auto finish = [name](uint32_t rc) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: retValue=%d", name, static_cast<int>(rc));
        return rc;
    };
    // This must come before the family check, which dereferences the pointer.
    if (device == nullptr) return finish(MORIX_TOOL_ADAPTER_NOT_FOUND);
    if (!supported(*device)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unsupport HBA instance %d (%s)", name,
                       static_cast<int>(device->DeviceNumber), model_of(*device).c_str());
        return finish(MORIX_TOOL_ADAPTER_NOT_FOUND);
    }
    const uint32_t selection = value & 0xFF;
    // The VLAN ID is compared as the full 32-bit number. If it were cut to 16 bits first, 65537
    // (0x10001) would turn into 1 and pass. The check also stands before the NVRAM read, so a
    // refused value costs no device access.
    if ((setting == Setting::selection && selection > 1) ||
        (setting == Setting::vlan && value > MORIX_FCF_LARGEST_VLAN_ID)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Invalid value %u", name, value);
        return finish(MORIX_FCF_INVALID_VALUE);
    }
    // The whole image is read first because the commit writes the whole image back. Starting from
    // the current contents keeps the settings that this call does not touch.
    Image image{};
    if (const SDStatusCode status = read_image(*device, image); status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Error=0x%x (%s)", name, static_cast<unsigned>(status),
                       SDGetErrorString(status));
        return finish(MORIX_NVRAM_NOT_READABLE);
    }
    if (setting == Setting::selection) {
        put_selection(image, selection);
    } else {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "setFCoEVLANID: current vLANId=%d", vlan_of(image));
        put_vlan(image, static_cast<uint16_t>(value));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "setFCoEVLANID: new vLANId=%d", vlan_of(image));
    }
    // The same size that read_image used, so the commit covers just the bytes that were read.
    const uint32_t size = GetNvramImageSize(device);
    // Any nonzero answer from the commit is folded into one code, so the caller does not see the
    // original value.
    const uint32_t result = updateNVRam(device, image.data(), size, 1, 1) != 0 ? MORIX_NVRAM_UPDATE_FAILED : 0;
    // This line is logged whatever the commit returned. It describes the bit in the local image,
    // so read it together with the retValue line that follows.
    if (setting == Setting::selection)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, (image[FCF_NVRAM_PRIMARY_FLAGS] & kSelectionBit) != 0
                                               ? "setVLANIDSelectableEnable: Selection enable is on"
                                               : "setVLANIDSelectableEnable: Selection enable is off");
    return finish(result);
}

// The pending rows the image cannot take: a selection other than 0 or 1,
// a VLAN ID above 4095 (checked whole, before the row is cut to 16 bits).
const char* pending_refusal() {
    // Entry 0 holds the pending selection and entry 1 the pending VLAN ID. Both are signed, so
    // negative input can be caught, and the not-set marker is tested first so that an untouched
    // row is accepted. With selection 2 and VLAN 4096 both pending, only the selection message is
    // returned.
    const int32_t selection = UserFCFParamEntry[0].Value;
    const int32_t vlan = UserFCFParamEntry[1].Value;
    if (selection != USER_FCF_PARAM_NOT_SET && (selection < 0 || selection > 1))
        return "Discovery enable value must be 0-1!";
    if (vlan != USER_FCF_PARAM_NOT_SET && (vlan < 0 || vlan > MORIX_FCF_LARGEST_VLAN_ID))
        return "Invalid VLAN id value!";
    // Null means that each row is either unset or in range, so the caller may go on to merge them.
    return nullptr;
}

}  // namespace

extern "C" {

// Either output pointer may be null when the caller does not want that value. The outputs are
// written only after a successful read, so a caller that might use them after a failure must
// initialise them.
uint32_t getFCFPrimVLANConfig(SDMDevice* device, uint32_t* vlanId, uint8_t* selectionEnable) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getFCFPrimVLANConfig: Enter...");
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (!supported(*device)) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getFCFPrimVLANConfig: Unsupport HBA instance %d (%s)",
                           static_cast<int>(device->DeviceNumber), model_of(*device).c_str());
            return MORIX_FCF_UNSUPPORTED_PORT;
        }
        uint32_t status = 0;
        Image image{};
        if (const SDStatusCode read = read_image(*device, image); read != SD_ERR_NONE) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getFCFPrimVLANConfig: Error=0x%x (%s)", static_cast<unsigned>(read),
                           SDGetErrorString(read));
            status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        } else {
            if (vlanId != nullptr) *vlanId = vlan_of(image);
            // Reduced to 0 or 1, so the other flag bits do not leak out: 0x81 gives 1 and 0x80
            // gives 0. The log line below shows the raw byte.
            if (selectionEnable != nullptr)
                *selectionEnable = (image[FCF_NVRAM_PRIMARY_FLAGS] & kSelectionBit) != 0 ? 1 : 0;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getFCFPrimVLANConfig: primaryFCFFlags=%d",
                           image[FCF_NVRAM_PRIMARY_FLAGS]);
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getFCFPrimVLANConfig: return %d ", static_cast<int>(status));
        return status;
    });
}

// A result of 0 does not prove that the bit is clear: a null device, another adapter family and a
// failed read give 0 as well. Use getFCFPrimVLANConfig where the difference matters.
uint32_t isVLANIDSelectableEnabled(SDMDevice* device) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        if (device == nullptr) return 0;
        // Narrower than supported(): only this one family is accepted here.
        if (isWennaCNA(device) == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isVLANIDSelectableEnabled: Unsupport HBA instance %d (%s)",
                           static_cast<int>(device->DeviceNumber), model_of(*device).c_str());
            return 0;
        }
        Image image{};
        if (const SDStatusCode read = read_image(*device, image); read != SD_ERR_NONE) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isVLANIDSelectableEnabled: Error=0x%x (%s)",
                           static_cast<unsigned>(read), SDGetErrorString(read));
            return 0;
        }
        return (image[FCF_NVRAM_PRIMARY_FLAGS] & kSelectionBit) != 0 ? 1 : 0;
    });
}

uint32_t setVLANIDSelectableEnable(SDMDevice* device, uint32_t flag) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return set_one(device, Setting::selection, flag); });
}

uint32_t setFCoEVLANID(SDMDevice* device, uint32_t vlanId) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return set_one(device, Setting::vlan, vlanId); });
}

uint32_t SetFCFPrimaryVLanIdSettings(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCFPrimaryVLanIdSettings: Enter...");
        uint32_t result = 0;
        if (device == nullptr) {
            result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        } else if (!supported(*device)) {
            report(format_message("Option is unsupported with HBA %u (%s)!", device->DeviceNumber,
                                  model_of(*device).c_str()));
            result = kNotSupported;
        } else {
            Image image{};
            PrimFCFVLANIdOption option{};
            // The checks run in order: read, range check, merge, commit. A failed read therefore
            // hides a bad pending value, and it is logged but not reported to the user. Each of
            // these outcomes still reaches the reset of the pending values at the end of the
            // branch.
            if (const SDStatusCode read = read_image(*device, image); read != SD_ERR_NONE) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCFPrimaryVLanIdSettings: Error=0x%x (%s)",
                               static_cast<unsigned>(read), SDGetErrorString(read));
                result = MORIX_NVRAM_NOT_READABLE;
            } else if (const char* refusal = pending_refusal(); refusal != nullptr) {
                report(refusal);
                result = MORIX_FCF_INVALID_VALUE;
            } else if (PopulateUserPrimFCFVLANIdConfig(image.data(), &option) != 0) {
                // A nonzero answer from the merge ends the update without a commit. The code
                // returned is the same as for a failed commit, so only the message tells the two
                // apart.
                report("No configuration change!");
                result = MORIX_FCF_NOT_APPLIED;
            } else {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCFPrimaryVLanIdSettings: current vLANId=%d", vlan_of(image));
                // Both fields are written into the image before the single commit, so the VLAN ID
                // and the selection are saved by one update.
                put_vlan(image, option.PrimaryFCFVLANID);
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCFPrimaryVLanIdSettings: new vLANId=%d", vlan_of(image));
                put_selection(image, option.SelectionEnable);
                if (updateNVRam(device, image.data(), GetNvramImageSize(device), 1, 1) == 0) {
                    // Only the exact answer 1 counts as no reboot needed; any other value leads to
                    // the reboot notice.
                    const bool no_reboot = IsNoRebootRequired() == 1;
                    if (bXmlOutPut != 0) {
                        XML_EmitStatusMessage(0, nullptr, no_reboot ? 0 : 1, 1, 1);
                    } else if (no_reboot) {
                        zefxPrint("HBA Parameters update complete. Changes have been saved to HBA %u.\n",
                                  device->DeviceNumber);
                    } else {
                        zefxPrint(
                            "HBA Parameters update complete. Changes have been saved to HBA %u and a reboot is "
                            "required.\n",
                            device->DeviceNumber);
                    }
                } else {
                    report(format_message("Unable to apply new settings to selected HBA %u (%s)!", device->DeviceNumber,
                                          model_of(*device).c_str()));
                    result = MORIX_FCF_NOT_APPLIED;
                }
            }
            // The pending values apply once, whatever came of them.
            InitUserFcFParamConfig();
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetFCFPrimaryVLanIdSettings: retValue=%d", static_cast<int>(result));
        return result;
    });
}

uint32_t DisplayFCFPrimaryVLanIdSettings(SDMDevice* device, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Unlike report, this passes on the caller's header and footer flags, so a message can
        // take the place of the settings within a larger XML document. The flags have no effect on
        // console output.
        const auto say = [&](const std::string& message) {
            if (bXmlOutPut != 0)
                XML_EmitStatusMessage(1, message.c_str(), 0, withHeader, withFooter);
            else
                zefxPrint("%s\n", message.c_str());
        };
        // Stays 0 after the settings are shown, and also for an adapter that is not converged,
        // where the message is the only sign.
        uint32_t result = 0;
        uint32_t vlan = 0;
        uint8_t selection = 0;
        if (device == nullptr) {
            say(morix::kAdapterNotFoundText);
            result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        } else if (isVirtualPortHBA(device) != 0) {
            say(morix::flash::virtual_port_text(*device));
            result = MORIX_TOOL_VIRTUAL_PORT;
        } else if (isFCoECNA(device) == 0) {
            say(format_message("HBA %u (%s) is not a Converged Network adapter!", device->DeviceNumber,
                               model_of(*device).c_str()));
        } else if (getFCFPrimVLANConfig(device, &vlan, &selection) != 0) {
            // Reached for any nonzero status of the query, including a family it does not support.
            // The specific status is replaced by MORIX_FCF_QUERY_FAILED.
            say(format_message("Unable to retrieve FCF VLAN ID settings of HBA %u (%s)!", device->DeviceNumber,
                               model_of(*device).c_str()));
            result = MORIX_FCF_QUERY_FAILED;
        } else if (bXmlOutPut != 0) {
            XML_DisplayFCFPrimaryVLanIdSettings(device, static_cast<int>(vlan), selection, withHeader, withFooter);
        } else {
            PrintHBAHeader(device);
            zefxPrint("Primary FCF VLAN ID                 : %d\n", static_cast<int>(vlan));
            zefxPrint("Primary FCF VLAN ID Selection Enable: %d\n", selection);
            zefxPrint("%s\n", std::string(80, '-').c_str());
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayFCFPrimaryVLanIdSettings: retValue=%d", static_cast<int>(result));
        return result;
    });
}

}  // extern "C"
