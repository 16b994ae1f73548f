// The QoS update commands of the tool engine: the command line's vPort QoS
// requests, each validated, applied and reported; and the virtual-fabric
// QoS levels.
#include "morix/qosupdate.h"

#include "brenik/text_format.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/qos.h"
#include "morix/rebuild.h"
#include "morix/vportqosrequests.h"
#include "morix/vsan.h"
#include "morix/vsanrequests.h"
#include "morix/xml_converged.h"
#include "morix/xml_report.h"
#include "utils_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// ---- Validation -------------------------------------------------------------

// The highest rate a vPort can be given is its port's speed times a factor.
struct RateCeiling {
    uint32_t port_speed;  // Gb/s
    float factor;
};
// Speeds are matched exactly. The ceilings come out as 10.52 Gb/s for a 10 Gb/s port, 21.04 for 20
// and 14.03 for 16, so a ceiling can lie above or below the port's nominal speed.
constexpr RateCeiling kRateCeilings[] = {{10, 1.052f}, {20, 1.052f}, {16, 0.876875f}};
// Applies to every speed without a row above: an 8 Gb/s port gets 8 * 1.0625 = 8.5 Gb/s.
constexpr float kOtherSpeedsFactor = 1.0625f;

// A port speed of 0 has no row and yields a ceiling of 0, so rate_to_percent then refuses every
// rate above zero.
float rate_ceiling(uint32_t port_speed) {
    for (const RateCeiling& row : kRateCeilings)
        if (row.port_speed == port_speed) return static_cast<float>(port_speed) * row.factor;
    return static_cast<float>(port_speed) * kOtherSpeedsFactor;
}

// Rates in Mbps are divided by 1024, not 1000: 5120 Mbps counts as 5 Gb/s.
constexpr float kMbpsPerGbps = 1024.0f;
constexpr int32_t kMaxPercent = 100;

// A request's value is truncated to an int32_t when it is applied: only a
// finite value in [-2^31, 2^31) converts.
bool convertible(float value) {
    // 2^31 is exact as a float while 2^31 - 1 is not, hence the strict upper bound. The lower
    // bound is inclusive because -2^31 is itself an int32_t.
    constexpr float kLimit = 2147483648.0f;  // 2^31
    return std::isfinite(value) && value >= -kLimit && value < kLimit;
}

bool given(uint16_t field) { return field != VPORT_QOS_NOT_GIVEN; }

// The rate of a speed request in Gb/s, or nothing for a unit of neither kind.
std::optional<float> rate_in_gbps(const UservPortQoSParameters& request) {
    switch (request.Unit) {
    case VPORT_QOS_UNIT_GBPS: return request.Value;
    case VPORT_QOS_UNIT_MBPS: return request.Value / kMbpsPerGbps;
    default: return std::nullopt;
    }
}

// A speed request of the vPort's entry as a percentage of the port's line
// rate: its current one when the rate is the vPort's current rate.
uint32_t rate_to_percent(const SDMDevice* device, const SDMDevice& vport, const AdapterListEntry& entry,
                         UservPortQoSParameters& request) {
    // Zero never arrives from validate, which calls this for non-zero rates only; negative ones
    // are refused before the unit is looked at.
    if (request.Value < 0.0f) return MORIX_QOS_RATE_OUT_OF_RANGE;
    const std::optional<float> rate = rate_in_gbps(request);
    if (!rate) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateQoSvPortUpdateOptions: Unknown rate unit %u", request.Unit);
        return MORIX_QOS_RATE_OUT_OF_RANGE;
    }
    const uint32_t vport_speed = ConvertPortSpeedToDecimal(vport.DevicePortProperty.PortSpeed);
    // The ceiling is in Gb/s, as is the rate after rate_in_gbps, so the two compare directly
    // whichever unit the request used.
    const float ceiling = rate_ceiling(vport_speed);
    if (*rate > ceiling) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "ValidateQoSvPortUpdateOptions: The calculated input value exceeds max calculated port speed, "
                       "QoSVal=%.2f, PortSpeed=%.2f",
                       static_cast<double>(*rate), static_cast<double>(ceiling));
        return MORIX_QOS_RATE_OUT_OF_RANGE;
    }
    int32_t percent = SpeedToPercentage(vport_speed, *rate);
    // Converting a percentage to a speed and back need not give the same percentage. If the
    // requested rate is exactly what the stored percentage works out to, that stored percentage is
    // kept, so asking for the current rate changes nothing. Without a device there is no speed to
    // compare with and the computed percentage stands.
    if (entry.QoSType == QOS_TYPE_BANDWIDTH && device != nullptr) {
        const float current = PercentageToSpeed(static_cast<uint16_t>(entry.QoSVal),
                                                ConvertPortSpeedToDecimal(device->DevicePortProperty.PortSpeed));
        if (*rate == current) percent = entry.QoSVal;
    }
    // Passing the ceiling does not bound the percentage by itself: 10.5 Gb/s is accepted on a 10
    // Gb/s port although it is above the nominal speed. This check also covers a percentage taken
    // from the entry.
    if (percent < 0 || percent > kMaxPercent) return MORIX_QOS_RATE_OUT_OF_RANGE;
    // The rate is overwritten only after every check has passed. On the refusals above, the
    // request still holds the user's own number and unit, which the out-of-range message prints.
    request.Value = static_cast<float>(percent);
    return 0;
}

// What validate hands to handle: a status of 0 means the request may be applied to vport. The
// pointer is null only when the WWPN was not found.
struct Validated {
    uint32_t status;
    const SDMDevice* vport;  // the request's vPort once found
};

// Checks run from identity to content: the vPort must be found, be virtual, be in the adapter list
// and have an id within the QoS limit before its values are judged. The request is rewritten on
// the way, so the caller must apply it as it stands afterwards. The flag is raised here but not
// reset, so callers start it at 0.
Validated validate(const SDMDevice* device, UservPortQoSParameters& request, uint32_t& flag) {
    const SDMDevice* vport = FindDeviceInDeviceListByDeviceWWPN(request.WWPN);
    if (vport == nullptr) return {MORIX_VPORT_NOT_LISTED, nullptr};
    if (isVirtualPortHBA(vport) == 0) return {MORIX_VPORT_BAD_ARGUMENT, vport};
    const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(vport);
    if (entry == nullptr) return {MORIX_VPORT_NOT_LISTED, vport};
    // The limit is inclusive: a vPort whose id equals the maximum still has QoS support.
    if (entry->vPortId > GetDeviceMaxVportsSupportQOS(vport)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "ValidateQoSvPortUpdateOptions: QoS settings is not supported with virtual port id %d",
                       entry->vPortId);
        return {MORIX_QOS_DISABLED, vport};
    }
    // Every later step compares or converts the value: one that cannot be
    // converted is refused first.
    if (!convertible(request.Value)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateQoSvPortUpdateOptions: Value %f cannot be used",
                       static_cast<double>(request.Value));
        return {MORIX_QOS_RATE_OUT_OF_RANGE, vport};
    }
    // With no type there is no bandwidth or level to judge, so the request passes here, before the
    // lock check below. Lock and enable changes therefore get through on a locked vPort too.
    if (!given(request.QoSType)) {
        if (request.Lock == QOS_STATE_UNCHANGED && request.Enable == QOS_STATE_UNCHANGED)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateQoSvPortUpdateOptions: Not setting anything!");
        else
            TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                           "ValidateQoSvPortUpdateOptions: Only set lock and/or enable state: Lock=%d, Enable=%d",
                           request.Lock, request.Enable);
        return {0, vport};
    }
    // A change of type is remembered for handle, which acts on it once the new setting has been
    // stored.
    if (request.QoSType != entry->QoSType) flag = 1;
    if (request.QoSType == QOS_TYPE_BANDWIDTH) {
        // A rate of zero needs no conversion, as it is zero per cent at any port speed.
        if (request.BwType == QOS_BW_TYPE_RATE && request.Value != 0.0f) {
            const uint32_t status = rate_to_percent(device, *vport, *entry, request);
            if (status != 0) return {status, vport};
        }
        // From here on a bandwidth value is a percentage, whether it came as one or was converted
        // above.
        request.BwType = QOS_BW_TYPE_PERCENT;
    }
    // A request whose Lock is 0 is let through even on a locked vPort, so one request can carry
    // both that lock state and new QoS values. Any other Lock value leaves the lock in force.
    if (GetQoSLockState(entry, nullptr, QOS_STATE_KIND_VPORT) == 1 && request.Lock != 0) {
        // The vPort stays locked: nothing of its QoS is to change.
        request.QoSType = VPORT_QOS_NOT_GIVEN;
        request.BwType = VPORT_QOS_NOT_GIVEN;
        request.Value = 0.0f;
        return {MORIX_QOS_VPORT_LOCKED, vport};
    }
    // The cast drops the fraction, so 37.9 is checked as 37, the same number handle later applies.
    // It is defined for every value reaching it because of the convertible check above.
    return {ValidateQoSTypeAndValue(request.WWPN, request.QoSType, static_cast<int32_t>(request.Value), &flag),
            vport};
}

// ---- Reporting a request -------------------------------------------------------

// What a message shows besides the request's WWPN.
enum class Shows { wwpn, rate, error };

// The text and shows fields must agree: rate needs a floating-point and a string conversion after
// the WWPN, error needs one integer, wwpn nothing more. The compiler does not check this, since
// whole_message silences the format warning.
struct Outcome {
    uint32_t result;
    const char* text;  // printf format: the WWPN's eight bytes first
    Shows shows;
    // Set on rows such as an unknown WWPN or an out-of-range rate; a locked vPort or a failed
    // store leaves it false and the next request is still tried.
    bool stop;  // no later request is handled
};

// clang-format off
constexpr Outcome kOutcomes[] = {
    {0, "Successfully updated QoS Settings for vPort WWPN: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", Shows::wwpn, false},
    {MORIX_VPORT_BAD_ARGUMENT, "Specified WWPN=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x is not a virtual port!", Shows::wwpn, true},
    {MORIX_VPORT_NOT_LISTED, "Unable to find a vPort with WWPN=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x!", Shows::wwpn, true},
    {MORIX_QOS_VPORT_LOCKED, "Unable to update vPort %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x.  The selected vPort is currently locked!", Shows::wwpn, false},
    {MORIX_QOS_VPORT_NOT_OF_PORT, "Unable to update vPort %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x.  The selected vPort does not belong to the physical port!", Shows::wwpn, true},
    {MORIX_QOS_VPORT_ENABLE_NOT_STORED, "Failed to update QoS enable state of vPort %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x!", Shows::wwpn, false},
    {MORIX_QOS_VPORT_LOCK_NOT_STORED, "Failed to update QoS locked state of vPort %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x!", Shows::wwpn, false},
    {MORIX_QOS_RATE_OUT_OF_RANGE, "Unable to update vPort %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x.  The new QoS bandwidth speed (%.02f %s) is out of range!", Shows::rate, true},
    {MORIX_QOS_BUDGET_EXCEEDED, "Unable to update vPort %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x.  The new QoS value exceeds the maximum QoS limit!", Shows::wwpn, true},
    {MORIX_QOS_DISABLED, "QoS settings of vPort %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x is currently disabled!", Shows::wwpn, false},
};
// Every other result is reported as this one.
constexpr Outcome kOtherOutcome = {MORIX_QOS_NO_VPORT,
    "Unable to set HBA QoS of vPort WWPN: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x (Error=%d).\n"
    "Possible causes are:\n"
    "    1. Incorrect/old Firmware Preload Table is loaded for the specific adapter type.\n"
    "    2. The current O/S does not support MSI-X!\n"
    "    3. Insufficient system resources to support QoS!", Shows::error, false};
// clang-format on

const Outcome& outcome_of(uint32_t result) {
    for (const Outcome& row : kOutcomes)
        if (row.result == result) return row;
    // The returned row carries its own result, so an unlisted code is replaced by
    // MORIX_QOS_NO_VPORT in both the message and the command's return value.
    return kOtherOutcome;
}

// The messages are formatted into 256 bytes: a longer one is cut.
constexpr std::size_t kMessageSize = 256;
using Message = std::array<char, kMessageSize>;

std::string whole_message(const Outcome& row, const UservPortQoSParameters& request) {
    const uint8_t* w = request.WWPN;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    switch (row.shows) {
    case Shows::wwpn:
        return brenik::format_text(row.text, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    case Shows::rate:
        // Any unit other than Mbps is printed as Gbps.
        return brenik::format_text(row.text, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                                   static_cast<double>(request.Value),
                                   request.Unit == VPORT_QOS_UNIT_MBPS ? "Mbps" : "Gbps");
    case Shows::error:
        // Prints the row's code, not the one handle returned.
        return brenik::format_text(row.text, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                                   static_cast<int>(row.result));
    }
#pragma GCC diagnostic pop
    return {};
}

Message message_of(const Outcome& row, const UservPortQoSParameters& request) {
    const std::string whole = whole_message(row, request);
    // The array starts zeroed and at most 255 characters are copied, so the text always ends in a
    // null byte. The text of kOtherOutcome is longer than that and ends within its third cause.
    Message text{};
    std::copy_n(whole.begin(), std::min(whole.size(), text.size() - 1), text.begin());
    return text;
}

// One request's report: an <HBA> element without adapter line in XML, else
// a console line.
void report(uint32_t result, const char* message) {
    if (bXmlOutPut == 0) {
        zefxPrint("%s\n", message);
        return;
    }
    XML_EmitHBAHeaderFooter(nullptr, 1, 0);
    // On success the XML status carries no text; the success sentence appears on the console only.
    if (result == 0)
        XML_EmitStatusMessage(0, nullptr, 0, 0, 0);
    else
        XML_EmitStatusMessage(1, message, 0, 0, 0);
    XML_EmitHBAHeaderFooter(nullptr, 0, 1);
}

// Validates and applies one request; the result to report.
uint32_t handle(const SDMDevice* device, UservPortQoSParameters& request) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "UpdateVirtualPorts: vPort %s Lock=%d Enable=%d QoSType=%u BwType=%u Value=%f Unit=%u",
                   morix::colon_wwn(request.WWPN).data(), request.Lock, request.Enable, request.QoSType,
                   request.BwType, static_cast<double>(request.Value), request.Unit);
    uint32_t flag = 0;
    // Must come before SetvPortQoS: it finds the vPort and turns a rate into the percentage that
    // is applied.
    const Validated validated = validate(device, request, flag);
    if (validated.status != 0) return validated.status;
    const uint32_t status = SetvPortQoS(validated.vport, request.QoSType, request.Lock, request.Enable,
                                        static_cast<int32_t>(request.Value));
    // Runs only when the setting was stored and the flag was raised; its return value does not
    // affect the reported status.
    if (status == 0 && flag != 0) UpdateQoSForVPortsPerHBA(device, request.QoSType);
    return status;
}

// ---- Virtual fabrics -----------------------------------------------------------

void report_vsan(uint32_t vsan, int status, int reboot, const char* message) {
    if (bXmlOutPut == 0) {
        zefxPrint("%s\n", message);
        return;
    }
    XML_EmitVirtualFabricHeaderFooter(static_cast<int>(vsan), 1, 1);
    XML_EmitStatusMessage(status, status == 0 ? nullptr : message, reboot, 0, 0);
}

}  // namespace

extern "C" {

uint32_t ValidateQoSvPortUpdateOptions(const SDMDevice* device, UservPortQoSParameters* request, uint32_t* flag) {
    if (request == nullptr) return MORIX_VPORT_NOT_LISTED;
    uint32_t ignored = 0;
    // With a null flag the result goes into a local that is discarded. Otherwise validate writes
    // straight into the caller's variable, which should hold 0 beforehand. The request is altered
    // just as it is for UpdateVirtualPorts.
    return validate(device, *request, flag != nullptr ? *flag : ignored).status;
}

// Handles the parsed requests in list order and returns the result of the last one handled: a
// locked vPort followed by a success returns 0, as does an empty list. The list is freed before
// returning, so a second call needs newly parsed requests.
uint32_t UpdateVirtualPorts(const SDMDevice* device) {
    if (bXmlOutPut != 0) XML_EmitMainHeader();
    uint32_t result = 0;
    for (UservPortQoSParameters* request = GetUserQoSvPortList(); request != nullptr; request = request->next) {
        const Outcome& row = outcome_of(handle(device, *request));
        result = row.result;
        // Built after handle, so it shows the request as validation left it.
        const Message message = message_of(row, *request);
        report(result, message.data());
        // Leaves the loop rather than the function, so the XML footer is still written and the
        // list is still freed.
        if (row.stop) break;
    }
    if (bXmlOutPut != 0) XML_EmitMainFooter();
    FreeParsingvPortList();
    return result;
}

uint32_t UpdateVirtualFabrics(const SDMDevice* device) {
    if (bXmlOutPut != 0) {
        XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(device, 1, 0);
    }
    uint32_t result = 0;
    for (const UserVSAN* request = g_ParsingVSANList; request != nullptr; request = request->next) {
        Message message{};
        // An unknown fabric ends the run; the requests after it are not applied, while those
        // before it stay in effect.
        if (DoesVSANExist(request->vSANid) == 0) {
            result = MORIX_VSAN_NOT_FOUND;
            std::snprintf(message.data(), message.size(), "Virtual Fabric %d does not exist!",
                          static_cast<int>(request->vSANid));
            report_vsan(request->vSANid, 1, 0, message.data());
            break;
        }
        result = static_cast<uint32_t>(
            AddUserVSANParameters(request->vSANid, request->QoSLevel, nullptr, VSAN_CMD_SET_LEVEL));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateVirtualFabrics: VF %u level %u, status=%d", request->vSANid,
                       request->QoSLevel, static_cast<int>(result));
        if (result != 0) continue;
        std::snprintf(message.data(), message.size(), "VF QoS Priority Settings completed with good status for VF %d",
                      static_cast<int>(request->vSANid));
        // The 1 is the reboot argument, passed on success only; the failure report above passes 0.
        report_vsan(request->vSANid, 0, 1, message.data());
    }
    // Reached after a break as well as after a full pass, so the list is freed and the XML
    // elements opened at the top are closed either way.
    FreeParsingvSANList();
    if (bXmlOutPut != 0) {
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitMainFooter();
    }
    return result;
}

uint32_t UpdateQoSForVPortsPerHBA(const SDMDevice* device, uint32_t type) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateQoSForVPortsPerHBA: instance %u, QoSType=%u",
                   device != nullptr ? device->DeviceNumber : 0u, type);
    return 0;
}

}  // extern "C"
