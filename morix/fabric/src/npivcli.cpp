// Virtual ports (NPIV): the port names of new virtual ports, the user's
// virtual-port request and its parsers, the virtual-port limit, the
// port-name test, the lookups by virtual-port id and among the core device
// records, the VSAN binding of an entry and the listings.
#include "morix/npivcli.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"
#include "brenik/timeseam.h"
#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/adapterviews.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/qos.h"
#include "morix/qosconsistency.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"
#include "morix/xml_converged.h"
#include "morix/xml_geninfo.h"
#include "morix/xml_report.h"
#include "adapterviews_internal.h"
#include "build_indexes.h"
#include "coreutil_internal.h"
#include "field_text.h"
#include "utils_internal.h"
#include "vportnames_internal.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWwpnSize = 8;
using Wwpn = std::array<uint8_t, kWwpnSize>;
// Fillers that mark a port-name slot as unset.
constexpr uint8_t kUnsetFillers[] = {'0', 0x00, 0xFF};

bool filled_with(std::span<const uint8_t, kWwpnSize> wwpn, uint8_t filler) {
    return std::all_of(wwpn.begin(), wwpn.end(), [filler](uint8_t byte) { return byte == filler; });
}

Wwpn wwpn_of(const uint8_t* bytes) {
    Wwpn wwpn{};
    std::memcpy(wwpn.data(), bytes, kWwpnSize);
    return wwpn;
}

// ---- Second port-name bytes -------------------------------------------

constexpr uint32_t kByteValues = 256;
// Bytes 0 to 3 name the physical port itself.
constexpr uint32_t kLastReservedByte = 3;
constexpr int32_t kFreeSlot = -1;

// The process's one generator of second bytes, seeded at its first draw
// with the time in seconds plus the process id; tests may script the draws.
class ByteGenerator {
public:
    uint32_t draw() {
        const std::lock_guard lock(mutex_);
        if (scripted_) return scripted_();
        if (!engine_) {
            const auto seed = static_cast<uint32_t>(brenik::timeseam::now()) + static_cast<uint32_t>(getpid());
            engine_.emplace(seed);
        }
        return static_cast<uint32_t>((*engine_)());
    }
    void script(morix::fabric::ByteDraw draw) {
        const std::lock_guard lock(mutex_);
        scripted_ = std::move(draw);
    }

private:
    std::mutex mutex_;
    std::optional<std::mt19937> engine_;
    morix::fabric::ByteDraw scripted_;
};

ByteGenerator& byte_generator() {
    static ByteGenerator generator;
    return generator;
}

// A free byte for one slot, each of the 256 values tried at most once, so
// that the choice ends when every byte is taken. Sequential: the values
// after `candidate`, which follows the byte accepted last.
template <class Acceptable>
std::optional<uint8_t> next_sequential_byte(uint32_t& candidate, Acceptable acceptable) {
    for (uint32_t tries = 0; tries < kByteValues; ++tries) {
        candidate = (candidate + 1) % kByteValues;
        if (acceptable(candidate)) return static_cast<uint8_t>(candidate);
    }
    return std::nullopt;
}

// Random: 256 draws, then the values no draw gave, in order.
template <class Acceptable>
std::optional<uint8_t> random_byte(Acceptable acceptable) {
    std::bitset<kByteValues> tried;
    auto try_byte = [&](uint32_t byte) {
        if (tried.test(byte)) return false;
        tried.set(byte);
        return acceptable(byte);
    };
    for (uint32_t draws = 0; draws < kByteValues; ++draws) {
        const uint32_t byte = byte_generator().draw() % kByteValues;
        if (try_byte(byte)) return static_cast<uint8_t>(byte);
    }
    for (uint32_t byte = 0; byte < kByteValues; ++byte)
        if (try_byte(byte)) return static_cast<uint8_t>(byte);
    return std::nullopt;
}

// The physical port name with `byte` as byte 1, when that names no listed
// port and the byte is not reserved.
bool free_port_name(Wwpn& wwpn, uint32_t byte) {
    if (byte <= kLastReservedByte) return false;
    wwpn[1] = static_cast<uint8_t>(byte);
    return isUniqueVirtualPortWWPN(wwpn.data()) == 1;
}

void log_port_name(const char* caller, const Wwpn& wwpn) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: vPort WWPN=%s", caller, morix::colon_wwn(wwpn.data()).data());
}

// ---- The user's request -------------------------------------------------

constexpr const char* kAll = "all";
constexpr const char* kAuto = "auto";
constexpr const char* kMax = "max";
// The user's byte: at most four hexadecimal digits.
constexpr int kUserByteDigits = 4;
constexpr int32_t kMaxVSANNumber = 127;
constexpr int32_t kMinVPortCount = 1;
constexpr int32_t kMaxVPortCount = MORIX_DRIVER_MAX_VPORTS;
// Decimal texts longer than this could wrap in the number reader.
constexpr std::size_t kMaxDecimalDigits = 9;

bool is_word(const char* text, const char* word) { return text != nullptr && striscmp(text, word) == 0; }

// The value of a text of decimal digits only, within [low, high].
std::optional<int32_t> decimal_in(const char* text, int32_t low, int32_t high) {
    if (text == nullptr || text[0] == '\0' || std::strlen(text) > kMaxDecimalDigits) return std::nullopt;
    const int value = CheckNumber(text);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// The request record, allocated zero-filled when there is none yet.
UserVPortOption* request_record() {
    if (g_UserVPortOption == nullptr)
        g_UserVPortOption = static_cast<UserVPortOption*>(CoreZMalloc(sizeof(UserVPortOption)));
    return g_UserVPortOption;
}

int store_port_name(int32_t cmdType, const char* text) {
    uint8_t wwpn[kWwpnSize] = {};
    if (WWNatoi(text, wwpn) != 0) return MORIX_VPORT_BAD_ARGUMENT;
    return AddUserVPortParameters(cmdType, VPORT_GEN_GIVEN, wwpn);
}

// The create command's byte: up to four hexadecimal digits whose value is
// not a reserved byte; the byte kept is that of the first two digits.
int store_user_byte(const char* text) {
    char digits[kUserByteDigits + 1] = {};
    if (text == nullptr || text[0] == '\0' || ValidateHexInput(text, digits, kUserByteDigits) != 0)
        return MORIX_VPORT_BAD_ARGUMENT;
    if (hexToDec(text) <= kLastReservedByte) return MORIX_VPORT_RESERVED_BYTE;
    uint8_t value[kWwpnSize] = {};
    if (BuildHexStr(text, value, 1) != 0) return MORIX_VPORT_BAD_ARGUMENT;
    return AddUserVPortParameters(VPORT_CMD_CREATE, VPORT_GEN_GIVEN, value);
}

int parse_all_or_port_name(int32_t cmdType, const char* text) {
    if (is_word(text, kAll)) return AddUserVPortParameters(cmdType, VPORT_GEN_ALL, nullptr);
    return store_port_name(cmdType, text);
}

// "max" or a count of 1 to 63 after "auto".
std::optional<int32_t> vport_count(const char* text) {
    if (is_word(text, kMax)) return MORIX_MAX_VPORTS;
    return decimal_in(text, kMinVPortCount, kMaxVPortCount);
}

int parse_count_request(int32_t cmdType, const char* first, const char* second) {
    UserVPortOption* request = request_record();
    if (request == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    if (!is_word(first, kAuto)) return 0;
    const std::optional<int32_t> count = vport_count(second);
    if (!count) return -1;
    request->iCmdType = cmdType;
    request->iGenType = VPORT_GEN_COUNT;
    request->iVPortCount = *count;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseVportParametersEx: cmd=%d count=%d", cmdType, *count);
    return 0;
}

// ---- Lookups --------------------------------------------------------------

// Chip types whose NPIV ports may log in under another area than their
// physical port: only the domain has to agree.
constexpr CoreYdqType kDomainOnlyChipTypes[] = {15, 17, 21, 26};
constexpr std::size_t kSerialSize = 32;
// The bound VSAN id of an entry bound to none.
constexpr uint16_t kNoVsanBound = 0xFFFF;

bool same_fabric_address(const uint8_t* physical, const uint8_t* vport, bool domain_only) {
    return physical[0] == vport[0] && (domain_only || physical[1] == vport[1]);
}

std::string serial_of(const SDMDevice& device) {
    char serial[kSerialSize] = {};
    GetAdapterSerialNo(&device, serial);
    return std::string(serial, strnlen(serial, kSerialSize));
}

bool same_serial(const SDMDevice& device, const char* serial) { return striscmp(serial_of(device).c_str(), serial) == 0; }

// A physical port the device-record lookups start from: not a virtual
// port, and logged in (its port id is set).
bool usable_physical_port(const SDMDevice* physical, const char* serial) {
    if (physical == nullptr || serial == nullptr || isVirtualPortHBA(physical) != 0) return false;
    const uint8_t* port_id = physical->DevicePortProperty.PortID;
    return port_id[0] != 0 || port_id[1] != 0 || port_id[2] != 0;
}

// The VMware driver lists an NPIV port as a device record of its own: a
// virtual port of another instance, with its id in the node property, on the
// physical port's index and under the physical port's fabric address. The
// serial number (read last: it may take a VPD read) names the adapter.
bool is_vmware_vport_of(const SDMDevice& candidate, const SDMDevice& physical, const char* serial, uint32_t vPortIndex,
                        bool domain_only) {
    if (isVirtualPortHBA(&candidate) == 0 || candidate.DeviceNumber == physical.DeviceNumber) return false;
    if (GetVirtualPortID(&candidate) != vPortIndex) return false;
    if (static_cast<int>(candidate.DeviceChipProperty.PortNumber) != GetPortIndex(&physical)) return false;
    if (!same_fabric_address(physical.DevicePortProperty.PortID, candidate.DevicePortProperty.PortID, domain_only))
        return false;
    return same_serial(candidate, serial);
}

// Other drivers name an NPIV port after its physical port: the same port
// name but for byte 1.
bool is_named_vport_of(const SDMDevice& candidate, const SDMDevice& physical, const char* serial, uint32_t vPortIndex) {
    if (isVirtualPortHBA(&candidate) == 0 || GetVirtualPortID(&candidate) != vPortIndex) return false;
    const uint8_t* name = candidate.DevicePortProperty.WWN;
    const uint8_t* physical_name = physical.DevicePortProperty.WWN;
    if (name[0] != physical_name[0] || name[1] == physical_name[1]) return false;
    if (std::memcmp(name + 2, physical_name + 2, kWwpnSize - 2) != 0) return false;
    return same_serial(candidate, serial);
}

// ---- Listings ------------------------------------------------------------

constexpr CoreYdqType kFirstNpivChipType = 9;
constexpr std::size_t kRuleWidth = 80;
constexpr const char* kNotSupported = "Operation not supported or disabled with current HBA %u (%s)!";
constexpr const char* kNoVirtualPort = "HBA %u does not have any virtual port!";
constexpr const char* kGivenNotInEntries = "Specified vPort %s does not exist (HBA %u)!";
constexpr const char* kGivenNotOnDriver = "Virtual port (%s) not found on this HBA (Instance %d)!";

bool xml_mode() { return bXmlOutPut != 0; }

// A command's one failure message: the report's status, or a console line.
void show_failure(const std::string& message) { morix::xml::status_or_line(1, message); }

void print_line(std::string_view label, std::string_view value) {
    zefxPrint("%s\n", morix::display_line(label, value).c_str());
}

bool given_vport_requested() { return g_UserVPortOption != nullptr && g_UserVPortOption->iGenType != VPORT_GEN_ALL; }

// The listings' refusals before anything is looked up: 0 when the port can
// be listed, else the result (its message shown).
int refuse_listing(const SDMDevice* device, CoreYdqType lowest) {
    if (device == nullptr) {
        show_failure(morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (CoreGetYDQType(device) < lowest) {
        show_failure(morix::adapter_message(kNotSupported, *device));
        return MORIX_TOOL_PORT_NOT_SUPPORTED;
    }
    return 0;
}

// An XML listing of several virtual ports is one report: the main header
// before the first one shown and the closing status after the last. When
// nothing is shown the failure message makes the report alone.
class ReportFrame {
public:
    void before_item() {
        if (xml_mode() && !opened_) XML_EmitMainHeader();
        opened_ = true;
    }
    bool opened() const { return opened_; }
    void close() const {
        if (xml_mode() && opened_) XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    }

private:
    bool opened_ = false;
};

// The entry when it is listed and its selected flag is set, else null.
const AdapterListEntry* if_selected(const AdapterListEntry* entry) {
    return entry != nullptr && entry->CfgState == 1 ? entry : nullptr;
}

const AdapterListEntry* selected_entry(const uint8_t* wwpn) { return if_selected(FindAdapterInAdapterListByWWN(wwpn)); }

int show_entry(const AdapterListEntry& vport, bool document) {
    if (xml_mode()) return XML_EmitVirtualPortInfo(&vport, document ? 1 : 0, 1);
    return PrintVirtualPortInfo(&vport, 0);
}

// The given virtual port among the physical entry's slots: the slot with
// the request's port name when its entry is selected, or a selected
// virtual port of the same adapter the tool's device list knows.
const AdapterListEntry* given_entry(const AdapterListEntry& physical, const std::string& serial) {
    for (const uint8_t* slot : physical.VPortWWPN) {
        if (slot == nullptr) continue;
        if (std::memcmp(slot, g_UserVPortOption->PortName, kWwpnSize) == 0) {
            if (const AdapterListEntry* entry = selected_entry(slot)) return entry;
            continue;
        }
        const SDMDevice* listed = FindDeviceInDeviceListByDeviceWWPN(slot);
        if (listed == nullptr || !same_serial(*listed, serial.c_str())) continue;
        if (const AdapterListEntry* entry = if_selected(FindAdapterInAdapterListBySDMDevice(listed))) return entry;
    }
    return nullptr;
}

// Every selected virtual port of the physical entry's set slots; the
// result of the last display, or nullopt when none was shown.
std::optional<int> show_all_entries(const AdapterListEntry& physical) {
    ReportFrame frame;
    int result = 0;
    for (const uint8_t* slot : physical.VPortWWPN) {
        if (slot == nullptr || IsWwpnValid(slot) == 0) continue;
        const AdapterListEntry* entry = selected_entry(slot);
        if (entry == nullptr) continue;
        frame.before_item();
        result = show_entry(*entry, false);
    }
    frame.close();
    return frame.opened() ? std::optional<int>(result) : std::nullopt;
}

// The virtual port record of the tool's device list that the driver
// answered for this id, when it is a virtual port.
struct DriverVPort {
    Wwpn wwpn{};
    SDMDevice* device = nullptr;  // the tool's record with that port name, if any
};

std::optional<DriverVPort> driver_vport(const SDMDevice& physical, uint32_t id) {
    const morix::CoreBlock<VPORT_INFO> info(FindVPortByVPortID(physical.DeviceNumber, id));
    if (!info) return std::nullopt;
    DriverVPort vport;
    vport.wwpn = wwpn_of(info->wwpn);
    vport.device = FindDeviceInDeviceListByDeviceWWPN(vport.wwpn.data());
    return vport;
}

bool is_vport(const SDMDevice* device) { return device != nullptr && isVirtualPortHBA(device) != 0; }

int show_general_info(SDMDevice& vport, bool document) {
    if (xml_mode()) return XML_EmitHBAGenInfo(&vport, document ? 1 : 0, 1);
    return PrintHBAGenInfos(&vport);
}

}  // namespace

namespace morix::fabric {
void set_vport_byte_draw(ByteDraw draw) { byte_generator().script(std::move(draw)); }
}  // namespace morix::fabric

extern "C" {

UserVPortOption* g_UserVPortOption = nullptr;
int32_t g_MaxNoVPorts = MORIX_MAX_VPORTS;
int32_t g_vSANNumber = 0;
int32_t bAllVF = 0;
int32_t g_VPortWWNs[MORIX_MAX_VPORTS] = {};

// ---- The user's request -------------------------------------------------

void FreeUserVportOptions(void) {
    if (g_UserVPortOption == nullptr) return;
    CoreFree(g_UserVPortOption);
    g_UserVPortOption = nullptr;
}

int AddUserVPortParameters(int32_t cmdType, int32_t genType, const uint8_t* value) {
    UserVPortOption* request = request_record();
    if (request == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "AddUserVPortParameters: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    request->iCmdType = cmdType;
    request->iGenType = genType;
    request->iVPortCount = 1;
    const bool given = genType == VPORT_GEN_GIVEN && value != nullptr;
    switch (cmdType) {
        case VPORT_CMD_LIST:
            if (!given) break;
            std::memcpy(request->NodeName, value, kWwpnSize);
            std::memcpy(request->PortName, value, kWwpnSize);
            break;
        case VPORT_CMD_CREATE:
            if (given) request->WWPNByte = value[0];
            break;
        case VPORT_CMD_DELETE:
        case VPORT_CMD_QOS_VIEW:
            if (given) std::memcpy(request->PortName, value, kWwpnSize);
            break;
        case VPORT_CMD_BIND:
        case VPORT_CMD_UNBIND:
        case VPORT_CMD_UNUSED:
            if (value != nullptr) std::memcpy(request->PortName, value, kWwpnSize);
            break;
        default:
            break;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "AddUserVPortParameters: cmd=%d gen=%d byte=0x%02x WWNN=%s WWPN=%s", cmdType, genType,
                   request->WWPNByte, morix::colon_wwn(request->NodeName).data(),
                   morix::colon_wwn(request->PortName).data());
    return 0;
}

int ParseVportParameters(int32_t cmdType, const char* text) {
    int result = MORIX_VPORT_BAD_ARGUMENT;
    if (text != nullptr) {
        switch (cmdType) {
            case VPORT_CMD_LIST:
            case VPORT_CMD_DELETE:
            case VPORT_CMD_QOS_VIEW:
                result = parse_all_or_port_name(cmdType, text);
                break;
            case VPORT_CMD_CREATE:
                result = is_word(text, kAuto) ? AddUserVPortParameters(cmdType, VPORT_GEN_ALL, nullptr)
                                              : store_user_byte(text);
                break;
            case VPORT_CMD_BIND:
            case VPORT_CMD_UNBIND:
            case VPORT_CMD_UNUSED:
                result = store_port_name(cmdType, text);
                break;
            default:
                break;
        }
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseVportParameters: return %d", result);
    return result;
}

int ParseVportParametersEx(int32_t cmdType, const char* first, const char* second) {
    int result = -1;
    switch (cmdType) {
        case VPORT_CMD_CREATE:
        case VPORT_CMD_DELETE:
            result = parse_count_request(cmdType, first, second);
            break;
        case VPORT_CMD_BIND:
        case VPORT_CMD_UNBIND:
            result = ParseVportParameters(cmdType, first);
            if (result == 0) result = ParseVSANParameters(cmdType, second);
            break;
        default:
            break;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseVportParametersEx: return %d", result);
    return result;
}

int ParseVSANParameters(int32_t cmdType, const char* text) {
    int result = 0;
    switch (cmdType) {
        case VPORT_CMD_BIND:
        case VPORT_CMD_UNBIND: {
            const std::optional<int32_t> number = decimal_in(text, 0, kMaxVSANNumber);
            // The word parser before it made the record; without one there
            // is no request to complete.
            if (number && g_UserVPortOption != nullptr)
                g_UserVPortOption->iVSANNumber = *number;
            else
                result = -1;
            break;
        }
        case VPORT_CMD_QOS_VIEW:
            if (is_word(text, kAll)) {
                bAllVF = 1;
            } else if (const std::optional<int32_t> number = decimal_in(text, 0, kMaxVSANNumber)) {
                g_vSANNumber = *number;
            } else {
                result = -1;
            }
            break;
        default:
            break;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseVSANParameters: cmd=%d return %d", cmdType, result);
    return result;
}

// ---- The limit ------------------------------------------------------------

int32_t GetMaxSupportedNoVports(void) { return g_MaxNoVPorts; }

void SetMaxSupportedNoVports(int32_t count) { g_MaxNoVPorts = count; }

void SetMaxSupportedVPortsByDriver(const SDMDevice* /*device*/, const char* /*driverVersion*/) {
    SetMaxSupportedNoVports(MORIX_DRIVER_MAX_VPORTS);
}

int32_t GetMaxVports(const SDMDevice* /*device*/) {
    const int32_t count = GetMaxSupportedNoVports();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMaxVports: Max vPorts=%d", count);
    return count;
}

uint32_t GetNumberOfAvailableVports(const SDMDevice* device) {
    const int32_t maximum = GetMaxVports(device);
    const AdapterListEntry* entry = device != nullptr ? FindAdapterInAdapterListBySDMDevice(device) : nullptr;
    int32_t used = 0;
    if (entry != nullptr) {
        // Slots 0 up to and including the one at the limit's index.
        const int32_t last = std::min(maximum, MORIX_MAX_VPORTS - 1);
        for (int32_t slot = 0; slot <= last; ++slot) {
            const uint8_t* wwpn = entry->VPortWWPN[slot];
            if (wwpn != nullptr && IsWwpnValid(wwpn) != 0) ++used;
        }
    }
    // The slots counted reach one past the limit's last index (vPort ids
    // start at 1), so a full port could count one more than the limit.
    const auto available = static_cast<uint32_t>(std::max(maximum - used, 0));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetNumberOfAvailableVports: Available vPorts=%d", static_cast<int>(available));
    return available;
}

int IsWwpnValid(const uint8_t* wwpn) {
    if (wwpn == nullptr) return 0;
    const std::span<const uint8_t, kWwpnSize> bytes(wwpn, kWwpnSize);
    for (const uint8_t filler : kUnsetFillers)
        if (filled_with(bytes, filler)) return 0;
    return 1;
}

// ---- Second port-name bytes -------------------------------------------

void initVPortWWNArray(void) { std::fill(std::begin(g_VPortWWNs), std::end(g_VPortWWNs), kFreeSlot); }

void resetVPortWWNArray(int32_t slot, int32_t byte) {
    if (slot < 0 || slot >= MORIX_MAX_VPORTS) return;
    if (g_VPortWWNs[slot] == byte) g_VPortWWNs[slot] = kFreeSlot;
}

uint32_t GetNumberOfVPortWWN(void) {
    return static_cast<uint32_t>(std::ranges::count_if(g_VPortWWNs, [](int32_t byte) { return byte != kFreeSlot; }));
}

int32_t* GetVPortWWNArray(void) { return g_VPortWWNs; }

int isUniqueValInArray(int32_t slot, int32_t byte, int32_t limit) {
    const int32_t end = std::clamp(limit, 0, MORIX_MAX_VPORTS);
    const int32_t* first = std::find(g_VPortWWNs, g_VPortWWNs + end, byte);
    if (first == g_VPortWWNs + end) return 1;
    return first - g_VPortWWNs == slot ? 1 : 0;
}

int updateVPortWWNArray(int32_t slot, int32_t byte, int32_t limit) {
    if (slot < 0 || slot >= limit || slot >= MORIX_MAX_VPORTS) return -1;
    g_VPortWWNs[slot] = byte;
    return 0;
}

int isUniqueVirtualPortWWPN(const uint8_t* wwpn) {
    if (wwpn == nullptr) return 0;
    return FindAdapterInAdapterListByWWN(wwpn) == nullptr ? 1 : 0;
}

int populateVPortWWNArray(const uint8_t* physicalWwpn, int32_t count, int32_t limit, int32_t mode) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "populateVPortWWNArray: count=%d limit=%d mode=%d", count, limit, mode);
    initVPortWWNArray();
    int result = -1;
    if (physicalWwpn == nullptr) return result;
    Wwpn wwpn = wwpn_of(physicalWwpn);
    uint32_t candidate = kLastReservedByte;
    const int32_t slots = std::min(count, MORIX_MAX_VPORTS);
    for (int32_t slot = 0; slot < slots; ++slot) {
        auto acceptable = [&](uint32_t byte) {
            return isUniqueValInArray(slot, static_cast<int32_t>(byte), limit) == 1 && free_port_name(wwpn, byte);
        };
        std::optional<uint8_t> chosen;
        if (mode == VPORT_CHOICE_SEQUENTIAL) {
            chosen = next_sequential_byte(candidate, acceptable);
        } else if (mode == VPORT_CHOICE_RANDOM) {
            chosen = random_byte(acceptable);
        } else if (mode == VPORT_CHOICE_USER_BYTE && g_UserVPortOption != nullptr) {
            // At most one virtual port, under the user's byte tested once.
            const uint32_t byte = g_UserVPortOption->WWPNByte;
            if (acceptable(byte)) chosen = static_cast<uint8_t>(byte);
        }
        // A slot without a byte (or beyond the limit) ends the batch.
        if (!chosen || updateVPortWWNArray(slot, *chosen, limit) != 0) break;
        log_port_name("populateVPortWWNArray", wwpn);
        result = 0;
        if (mode == VPORT_CHOICE_USER_BYTE) break;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "populateVPortWWNArray: return %d", result);
    return result;
}

int GenerateVPortWWN(const SDMDevice* device, uint8_t* output, int /*portName*/) {
    if (output == nullptr) return MORIX_VPORT_BAD_ARGUMENT;
    if (device == nullptr) {
        std::memset(output, 0, kWwpnSize);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    Wwpn wwpn = wwpn_of(device->DevicePortProperty.WWN);
    UserVPortOption* request = g_UserVPortOption;
    if (request != nullptr && request->iGenType != VPORT_GEN_ALL) {
        const bool accepted = free_port_name(wwpn, request->WWPNByte);
        wwpn[1] = request->WWPNByte;
        std::memcpy(output, wwpn.data(), kWwpnSize);
        if (!accepted) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GenerateVPortWWN: %s is reserved or in use",
                           morix::colon_wwn(wwpn.data()).data());
            return MORIX_VPORT_WWPN_IN_USE;
        }
    } else {
        if (!random_byte([&](uint32_t byte) { return free_port_name(wwpn, byte); })) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "GenerateVPortWWN: no second byte is free for HBA %u",
                           device->DeviceNumber);
            std::memset(output, 0, kWwpnSize);
            return MORIX_VPORT_WWPN_IN_USE;
        }
        std::memcpy(output, wwpn.data(), kWwpnSize);
    }
    if (request != nullptr) {
        std::memcpy(request->NodeName, wwpn.data(), kWwpnSize);
        std::memcpy(request->PortName, wwpn.data(), kWwpnSize);
    }
    log_port_name("GenerateVPortWWN", wwpn);
    return 0;
}

// ---- Lookups --------------------------------------------------------------

VPORT_INFO* FindVPortByVPortID(uint32_t instance, uint32_t vPortId) {
    const SDMDevice* device = FindSDMDeviceInSDMDeviceList(instance);
    if (device == nullptr) return nullptr;
    morix::CoreBlock<VPORT_INFO> info(static_cast<VPORT_INFO*>(CoreZMalloc(sizeof(VPORT_INFO))));
    if (!info) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindVPortByVPortID: Unable allocated memory!");
        return nullptr;
    }
    for (uint32_t index = 0; index < MORIX_MAX_VPORTS; ++index) {
        std::memset(info.get(), 0, sizeof(VPORT_INFO));
        if (SDVportGetinfo(device->DeviceHandle, index, info.get()) != SD_ERR_NONE || info->id != vPortId) continue;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindVPortByVPortID: HBA %u vPort id %u found at index %u", instance,
                       vPortId, index);
        return info.release();
    }
    return nullptr;
}

SDMDevice* FindVMwareVirtualPort(const SDMDevice* physical, const char* serial, uint32_t vPortIndex) {
    if (!usable_physical_port(physical, serial)) return nullptr;
    const CoreYdqType chip = CoreGetYDQType(physical);
    const bool domain_only = std::ranges::find(kDomainOnlyChipTypes, chip) != std::end(kDomainOnlyChipTypes);
    const auto of_physical = [&](SDMDevice* candidate) {
        return is_vmware_vport_of(*candidate, *physical, serial, vPortIndex, domain_only);
    };
    // A build of the tool list asks this for every id of every port: its
    // index gives the virtual ports of this port index and id, in list
    // order, so that the same candidates meet the same checks (serial number
    // reads included) as the walk of the whole list.
    SDMDevice* found = nullptr;
    if (const morix::inventory::VirtualPortIndex* index = morix::inventory::current_virtual_port_index()) {
        const auto candidates = index->with(GetPortIndex(physical), vPortIndex);
        const auto match = std::ranges::find_if(candidates, of_physical);
        if (match != candidates.end()) found = *match;
    } else {
        for (SDMDevice* candidate = GetDeviceList()->Head; candidate != nullptr && found == nullptr;
             candidate = candidate->Next)
            if (of_physical(candidate)) found = candidate;
    }
    if (found != nullptr)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindVMwareVirtualPort: HBA %u vPort %u is instance %u",
                       physical->DeviceNumber, vPortIndex, found->DeviceNumber);
    return found;
}

SDMDevice* FindSolarisVirtualPort(const SDMDevice* physical, const char* serial, uint32_t vPortIndex) {
    if (!usable_physical_port(physical, serial)) return nullptr;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindSolarisVirtualPort: HBA %u serial %s WWPN %s", physical->DeviceNumber,
                   serial, morix::colon_wwn(physical->DevicePortProperty.WWN).data());
    if (isBKCDriver(physical) != 0) return nullptr;
    for (SDMDevice* candidate = GetDeviceList()->Head; candidate != nullptr; candidate = candidate->Next) {
        if (!is_named_vport_of(*candidate, *physical, serial, vPortIndex)) continue;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindSolarisVirtualPort: HBA %u vPort %u is instance %u",
                       physical->DeviceNumber, vPortIndex, candidate->DeviceNumber);
        return candidate;
    }
    return nullptr;
}

uint16_t GetvPortBindingState(const AdapterListEntry* entry) {
    return entry != nullptr ? entry->BoundvSANId : kNoVsanBound;
}

int UpdatevPortBoundvSANId(const AdapterListEntry* entry, uint16_t vSANId) {
    if (entry == nullptr) return -1;
    for (AdapterListEntry* listed = GetAdapterList()->Head; listed != nullptr; listed = listed->Next) {
        if (std::memcmp(listed->WWNN, entry->WWNN, kWwpnSize) != 0 ||
            std::memcmp(listed->WWPN, entry->WWPN, kWwpnSize) != 0)
            continue;
        listed->BoundvSANId = vSANId;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdatevPortBoundvSANId: %s bound to VSAN %u",
                       morix::colon_wwn(listed->WWPN).data(), vSANId);
        return 0;
    }
    return -1;
}

// ---- Listings ------------------------------------------------------------

int PrintVirtualPortInfo(const AdapterListEntry* entry, int /*unused*/) {
    if (entry == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    using morix::inventory::field_text;
    zefxPrint("%s\n", std::string(kRuleWidth, '-').c_str());
    print_line("HBA Instance", std::to_string(entry->Instance));
    print_line("HBA Model", field_text(entry->Model));
    print_line("HBA Description", field_text(entry->Description));
    print_line("Virtual Port", std::to_string(entry->vPortId));
    print_line("Node Name", morix::colon_wwn(entry->WWNN).data());
    print_line("Port Name", morix::colon_wwn(entry->WWPN).data());
    print_line("Port ID", morix::colon_port_id(entry->PortID).data());
    print_line("Serial Number", field_text(entry->SerialNumber));
    return 0;
}

int ListVirtualPortsHBA(SDMDevice* device) {
    if (const int refused = refuse_listing(device, kFirstNpivChipType); refused != 0) return refused;
    const std::string serial = serial_of(*device);
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    const bool given = given_vport_requested();
    if (physical != nullptr) {
        if (!given) {
            if (const std::optional<int> shown = show_all_entries(*physical)) return *shown;
        } else if (const AdapterListEntry* vport = given_entry(*physical, serial)) {
            return show_entry(*vport, true);
        }
    }
    if (given) {
        show_failure(morix::inventory::format_message(kGivenNotInEntries,
                                                      morix::colon_wwn(g_UserVPortOption->PortName).data(),
                                                      device->DeviceNumber));
        return MORIX_VPORT_NOT_FOUND;
    }
    show_failure(morix::inventory::format_message(kNoVirtualPort, device->DeviceNumber));
    return MORIX_VPORT_NONE_ON_HBA;
}

int ListVirtualPortsHBA_1(SDMDevice* device) {
    if (const int refused = refuse_listing(device, kFirstNpivChipType); refused != 0) return refused;
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    const bool given = given_vport_requested();
    if (physical != nullptr) {
        ReportFrame frame;
        int result = 0;
        for (uint32_t id = 0; id < MORIX_MAX_VPORTS; ++id) {
            const std::optional<DriverVPort> vport = driver_vport(*device, id);
            if (!vport) continue;
            // A given virtual port is the one with the request's port name.
            if (given && std::memcmp(vport->wwpn.data(), g_UserVPortOption->PortName, kWwpnSize) != 0) continue;
            if (is_vport(vport->device)) {
                if (given) return show_general_info(*vport->device, true);
                frame.before_item();
                result = show_general_info(*vport->device, false);
            }
            if (given) break;
        }
        frame.close();
        if (frame.opened()) return result;
    }
    if (given) {
        show_failure(morix::inventory::format_message(kGivenNotOnDriver,
                                                      morix::colon_wwn(g_UserVPortOption->PortName).data(),
                                                      static_cast<int>(device->DeviceNumber)));
        return MORIX_VPORT_NOT_FOUND;
    }
    show_failure(morix::inventory::format_message(kNoVirtualPort, device->DeviceNumber));
    return MORIX_VPORT_NONE_ON_HBA;
}

int CmdLineListVirtualPortsHBA(SDMDevice* device) {
    if (given_vport_requested()) {
        const AdapterListEntry* vport = FindAdapterInAdapterListByWWN(g_UserVPortOption->PortName);
        if (vport == nullptr) return 0;
        const int toggled = UpdateAdapterEntryNodeInAdapterList(vport, 0, 0);
        return toggled == 0 ? ListVirtualPortsHBA(device) : toggled;
    }
    UpdateAllAdapterEntryNodesInAdapterList(device, 1);
    return ListVirtualPortsHBA(device);
}

}  // extern "C"

// ---- Creating and deleting virtual ports ----------------------------------

namespace {

constexpr const char* kNoMemory = "Unable to allocate memory!";
constexpr const char* kDuplicateWwpn = "Duplicate vPort WWPN %s (HBA %u - %s!";
constexpr const char* kCreated = "New vPort %s of HBA %u was created successfully";
constexpr const char* kNotCreated = "Unable to create vPort %s of HBA %u (%s)!";
constexpr const char* kNotDeleted = "Unable to delete vPort %s of HBA %u (%s)!";
constexpr const char* kDeleted = "Configuration changed, vPort %s of HBA %u has been deleted.";
constexpr const char* kSelectedNotDeleted = "Unable to delete selected virtual port(s) of HBA %u (%s)!";
constexpr const char* kNoneSelected = "No virtual port(s) of HBA %u - %s were selected!";
constexpr const char* kCountDeleted = "Configuration changed, %d vPort(s) of HBA %u - %s have been deleted.";
constexpr const char* kRandomChoiceKey = "node.hba.virtual.wwn.random";
constexpr const char* kEnabled = "true";
// Chips below this class are the first generation.
constexpr CoreYdqType kFirstSecondGenerationChip = 8;
// What the creation's driver step gives for a port the tool does not list.
constexpr uint32_t kDeviceNotListed = SD_ERR_DEVICE_NOT_FOUND;

using morix::inventory::format_message;
using morix::inventory::raw_model;

// A command's one success: in XML the report's status 0 without the
// message, else a console line.
void show_success(const std::string& message) {
    if (xml_mode())
        XML_EmitStatusMessage(0, nullptr, 0, 1, 1);
    else
        zefxPrint("%s\n", message.c_str());
}

// The creation and deletion refusals before anything is asked of the
// driver; 0 when the port takes virtual ports. `model` is the text the
// refusal names the adapter by.
int refuse_npiv(const SDMDevice* device, const std::string& model) {
    if (device == nullptr) {
        show_failure(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (CoreGetYDQType(device) < kFirstNpivChipType) {
        show_failure(format_message(kNotSupported, device->DeviceNumber, model.c_str()));
        return MORIX_TOOL_PORT_NOT_SUPPORTED;
    }
    return 0;
}

// The PCI device id written in hexadecimal and read as a decimal number
// (0x2532 gives 2532; the digits stop at the first letter).
uint16_t chip_type_number(uint16_t deviceId) {
    char hex[8] = {};
    const int length = std::snprintf(hex, sizeof hex, "%x", deviceId);
    uint16_t number = 0;
    std::from_chars(hex, hex + length, number);
    return number;
}

// The physical entry's slot of this id, when it is one and has a buffer.
uint8_t* vport_slot(AdapterListEntry* physical, uint32_t vPortId) {
    if (physical == nullptr || vPortId >= MORIX_MAX_VPORTS) return nullptr;
    return physical->VPortWWPN[vPortId];
}

void clear_vport_slot(AdapterListEntry* physical, uint32_t vPortId) {
    if (uint8_t* slot = vport_slot(physical, vPortId)) std::memset(slot, 0, kWwpnSize);
}

void fill_new_vport_entry(AdapterListEntry& entry, const SDMDevice& device, const VPortCreateRequest& request) {
    const CHIPPROPERTY& chip = device.DeviceChipProperty;
    entry.Instance = device.DeviceNumber;
    entry.PhysicalPort = 0;
    entry.DeviceHandle = static_cast<uint32_t>(device.DeviceHandle);
    entry.CfgState = 0;
    entry.BeaconState = device.DeviceBeaconState;
    entry.EnableStatus = 1;
    entry.ChipGeneration = CoreGetYDQType(&device) < kFirstSecondGenerationChip ? 1 : 2;
    entry.vPortId = static_cast<uint16_t>(request.vPortId);
    entry.SSVID = chip.SubVendorID;
    entry.SSDID = chip.SubSystemID;
    entry.DeviceID = chip.DeviceID;
    entry.ChipType = chip_type_number(chip.DeviceID);
    std::memcpy(entry.WWNN, request.NodeName, kWwpnSize);
    std::memcpy(entry.WWPN, request.PortName, kWwpnSize);
    GetStringWWN(entry.WWNN, entry.WWNNText, sizeof entry.WWNNText);
    GetStringWWN(entry.WWPN, entry.WWPNText, sizeof entry.WWPNText);
    morix::inventory::copy_terminated(raw_model(device), entry.Model, sizeof entry.Model);
    GetAdapterDescription(&device, entry.Description, sizeof entry.Description);
    GetSerialNo(&device, entry.SerialNumber);
    std::memcpy(entry.PortID, device.DevicePortProperty.PortID, sizeof entry.PortID);
    entry.InterfaceType = ADAPTER_INTERFACE_VIRTUAL;
    entry.BoundvSANId = kNoVsanBound;
    // A new virtual port takes the type its siblings have.
    uint32_t sibling_type = QOS_TYPE_PRIORITY;
    IsQoSTypeChanged(&device, &sibling_type, QOS_TYPE_PRIORITY);
    const bool by_bandwidth = sibling_type == QOS_TYPE_BANDWIDTH;
    entry.QoSType = by_bandwidth ? QOS_TYPE_BANDWIDTH : QOS_TYPE_PRIORITY;
    entry.QoSVal = by_bandwidth ? 0 : QOS_PRIORITY_LOW;
    entry.QoSSettingLock = 0;
    entry.QoSSettingEnable = 0;
}

// Writes the new virtual port's name into the physical entry's slot of its
// id; an id the slots do not reach, or a slot without a buffer, is only
// logged.
void record_in_slot(const SDMDevice& device, const VPortCreateRequest& request) {
    AdapterListEntry* physical = FindAdapterInAdapterListByWWN(device.DevicePortProperty.WWN);
    if (physical == nullptr) return;
    uint8_t* slot = vport_slot(physical, request.vPortId);
    if (slot == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "AddNewvPortToAdapterList: vPort id %u of HBA %u has no slot", request.vPortId,
                       device.DeviceNumber);
        return;
    }
    std::memcpy(slot, request.PortName, kWwpnSize);
}

// The driver's virtual-port table of the physical port, read once: each id
// with the first index that answers it.
std::map<uint32_t, VPORT_INFO> driver_vport_table(uint32_t instance) {
    std::map<uint32_t, VPORT_INFO> table;
    const SDMDevice* physical = FindSDMDeviceInSDMDeviceList(instance);
    if (physical == nullptr) return table;
    for (uint32_t index = 0; index < MORIX_MAX_VPORTS; ++index) {
        VPORT_INFO info{};
        if (SDVportGetinfo(physical->DeviceHandle, index, &info) != SD_ERR_NONE) continue;
        table.try_emplace(info.id, info);
    }
    return table;
}

int delete_given_vport(SDMDevice& device, VPortDeleteRequest& request) {
    const Wwpn given = wwpn_of(g_UserVPortOption->PortName);
    const std::string name = morix::colon_wwn(given.data()).data();
    const SDMDevice* vport = FindDeviceInDeviceListByDeviceWWPN(given.data());
    AdapterListEntry* entry = vport != nullptr ? FindAdapterInAdapterListByWWN(vport->DevicePortProperty.WWN) : nullptr;
    const morix::CoreBlock<VPORT_INFO> info(entry != nullptr ? FindVPortByVPortID(device.DeviceNumber, entry->vPortId)
                                                             : nullptr);
    if (!info) {
        show_failure(format_message(kGivenNotInEntries, name.c_str(), device.DeviceNumber));
        return MORIX_VPORT_NOT_LISTED;
    }
    request.Instance = device.DeviceNumber;
    request.vPortId = info->id;
    if (DeleteVirtualPort(&request) != 0) {
        show_failure(format_message(kNotDeleted, name.c_str(), device.DeviceNumber,
                                    morix::view_model_text(device).c_str()));
        return MORIX_VPORT_DELETE_FAILED;
    }
    if (DeleteAdapterNodeFromAdapterList(entry) == 0)
        clear_vport_slot(FindAdapterInAdapterListBySDMDevice(&device), request.vPortId);
    show_success(format_message(kDeleted, name.c_str(), device.DeviceNumber));
    return 0;
}

// The selected virtual port's entry for the driver's record, when its name
// is set and the tool lists its device.
AdapterListEntry* selected_for_deletion(const VPORT_INFO& info) {
    if (IsWwpnValid(info.wwpn) == 0) return nullptr;
    AdapterListEntry* entry = FindAdapterInAdapterListByWWN(info.wwpn);
    if (entry == nullptr || entry->CfgState != 1) return nullptr;
    return FindDeviceInDeviceListByDeviceWWPN(info.wwpn) != nullptr ? entry : nullptr;
}

struct DeletionCount {
    int deleted = 0;
    int failed = 0;
    int result = MORIX_TOOL_ADAPTER_NOT_FOUND;  // of the last entry removal
};

// The count's one message and result.
int report_count(const DeletionCount& count, uint32_t instance, const std::string& model) {
    if (count.failed != 0) {
        show_failure(format_message(kSelectedNotDeleted, instance, model.c_str()));
        return MORIX_VPORT_DELETE_FAILED;
    }
    show_success(format_message(kCountDeleted, count.deleted, instance, model.c_str()));
    return count.result;
}

int delete_selected_vports(SDMDevice& device, VPortDeleteRequest& request) {
    DeletionCount count;
    AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(&device);
    // The table is ordered by id; ids past the slots are not deleted.
    for (const auto& [id, info] : driver_vport_table(device.DeviceNumber)) {
        if (id >= MORIX_MAX_VPORTS) break;
        AdapterListEntry* entry = selected_for_deletion(info);
        if (entry == nullptr) continue;
        request.Instance = device.DeviceNumber;
        request.vPortId = id;
        if (DeleteVirtualPort(&request) != 0) {
            ++count.failed;
            continue;
        }
        ++count.deleted;
        count.result = DeleteAdapterNodeFromAdapterList(entry);
        // The slot freed with the virtual port, as a single deletion frees it.
        if (count.result == 0) clear_vport_slot(physical, id);
    }
    const std::string model = morix::view_model_text(device);
    if (count.failed == 0 && count.deleted == 0) {
        // Nothing chosen is no failure of the report.
        show_success(format_message(kNoneSelected, device.DeviceNumber, model.c_str()));
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    return report_count(count, device.DeviceNumber, model);
}

// DeletevPortInAdapterList for the request's virtual port.
int delete_listed_vport(AdapterListEntry& entry, VPortDeleteRequest& request) {
    const std::string name = morix::colon_wwn(g_UserVPortOption->PortName).data();
    if (FindAdapterInAdapterList(&entry) == nullptr) {
        show_failure(format_message(kGivenNotInEntries, name.c_str(), entry.Instance));
        return MORIX_VPORT_NOT_LISTED;
    }
    if (std::memcmp(entry.WWPN, g_UserVPortOption->PortName, kWwpnSize) != 0) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const std::string model(morix::inventory::field_text(entry.Model));
    const uint32_t instance = entry.Instance;
    // The driver deletes through the physical port; an entry the inventory
    // built carries the virtual port's own instance.
    AdapterListEntry* physical = FindPhysicalAdapterEntryByVirtualPortInAdapterList(&entry);
    request.Instance = physical != nullptr ? physical->Instance : entry.Instance;
    request.vPortId = entry.vPortId;
    if (DeleteVirtualPort(&request) != 0) {
        show_failure(format_message(kNotDeleted, name.c_str(), instance, model.c_str()));
        return MORIX_VPORT_DELETE_FAILED;
    }
    const int removed = DeleteAdapterNodeFromAdapterList(&entry);
    if (removed == 0) clear_vport_slot(physical, request.vPortId);
    show_success(format_message(kDeleted, name.c_str(), instance));
    return removed;
}

// DeletevPortInAdapterList for every virtual port the physical entry's
// slots name.
int delete_slot_vports(AdapterListEntry& physical, VPortDeleteRequest& request) {
    DeletionCount count;
    for (uint32_t id = 0; id < MORIX_MAX_VPORTS; ++id) {
        uint8_t* slot = physical.VPortWWPN[id];
        if (slot == nullptr || IsWwpnValid(slot) == 0) continue;
        if (FindDeviceInDeviceListByDeviceWWPN(slot) == nullptr) continue;
        // The driver deletes a virtual port through the physical port that
        // carries it; the virtual port's own record cannot.
        request.Instance = physical.Instance;
        request.vPortId = id;
        if (DeleteVirtualPort(&request) != 0) {
            ++count.failed;
            continue;
        }
        ++count.deleted;
        if (AdapterListEntry* entry = FindAdapterInAdapterListByWWN(slot)) {
            count.result = DeleteAdapterNodeFromAdapterList(entry);
            if (count.result == 0) std::memset(slot, 0, kWwpnSize);
        }
    }
    return report_count(count, physical.Instance, std::string(morix::inventory::field_text(physical.Model)));
}

// The second port-name bytes of the batch, taken before the creations run.
std::vector<int32_t> chosen_bytes(int32_t count) {
    const int32_t* bytes = GetVPortWWNArray();
    std::vector<int32_t> chosen;
    for (int32_t slot = 0; slot < std::min(count, MORIX_MAX_VPORTS); ++slot)
        if (bytes[slot] != kFreeSlot) chosen.push_back(bytes[slot]);
    return chosen;
}

int create_batch(SDMDevice& device, int32_t count, int32_t available, int32_t mode) {
    populateVPortWWNArray(device.DevicePortProperty.WWN, count, available, mode);
    int result = MORIX_VPORT_CREATE_FAILED;
    for (const int32_t byte : chosen_bytes(count)) {
        char text[3] = {};
        std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(byte));
        result = ParseVportParameters(VPORT_CMD_CREATE, text);
        if (result == 0) result = CreateVirtualPortHBA(&device);
    }
    return result;
}

}  // namespace

extern "C" {

VPortCreateResult* g_ptrCreateHBAVirtualPort = nullptr;

int CreateVirtualPortHBA(SDMDevice* device) {
    const std::string model = device != nullptr ? raw_model(*device) : std::string();
    if (const int refused = refuse_npiv(device, model); refused != 0) return refused;
    morix::CoreBlock<VPortCreateRequest> request(
        static_cast<VPortCreateRequest*>(CoreZMalloc(sizeof(VPortCreateRequest))));
    if (!request) {
        show_failure(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    request->Instance = device->DeviceNumber;
    request->Options = 0;
    uint8_t wwpn[kWwpnSize] = {};
    if (GenerateVPortWWN(device, wwpn, 1) != 0) {
        show_failure(format_message(kDuplicateWwpn, morix::colon_wwn(wwpn).data(), device->DeviceNumber, model.c_str()));
        return MORIX_VPORT_WWPN_IN_USE;
    }
    std::memcpy(request->PortName, g_UserVPortOption != nullptr ? g_UserVPortOption->PortName : wwpn, kWwpnSize);
    std::memcpy(request->NodeName, g_UserVPortOption != nullptr ? g_UserVPortOption->NodeName : wwpn, kWwpnSize);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateVirtualPortHBA: WWPN=%s WWNN=%s",
                   morix::colon_wwn(request->PortName).data(), morix::colon_wwn(request->NodeName).data());
    SetUpdateQoSListStatus(0);
    const VPortCreateResult* created = CreateVirtualPortAdapter(request.get());
    const std::string name = morix::colon_wwn(request->PortName).data();
    int result = 0;
    if (created != nullptr && created->Status == 0) {
        AddNewvPortToAdapterList(device, request.get());
        show_success(format_message(kCreated, name.c_str(), device->DeviceNumber));
    } else {
        show_failure(format_message(kNotCreated, name.c_str(), device->DeviceNumber, model.c_str()));
        result = MORIX_VPORT_CREATE_FAILED;
    }
    SetUpdateQoSListStatus(1);
    return result;
}

VPortCreateResult* CreateVirtualPortAdapter(VPortCreateRequest* request) {
    if (g_ptrCreateHBAVirtualPort == nullptr)
        g_ptrCreateHBAVirtualPort = static_cast<VPortCreateResult*>(CoreZMalloc(sizeof(VPortCreateResult)));
    VPortCreateResult* result = g_ptrCreateHBAVirtualPort;
    if (result == nullptr || request == nullptr) return result;
    const SDMDevice* physical = FindDeviceInDeviceListByDeviceNumber(request->Instance);
    if (physical == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "CreateVirtualPortAdapter: HBA %u is not listed", request->Instance);
        result->Status = kDeviceNotListed;
        return result;
    }
    uint32_t id = 0;
    const SDStatusCode status = SDCreateVport(physical->DeviceHandle, request->NodeName, request->PortName,
                                              request->Options, &id);
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR,
                       "CreateVirtualPortAdapter: Error creating VPort from physical port instance %d - %s (0x%x - %s)!",
                       static_cast<int>(request->Instance), raw_model(*physical).c_str(), status,
                       SDGetErrorString(status));
        result->Status = status;
        return result;
    }
    const morix::CoreBlock<VPORT_INFO> info(FindVPortByVPortID(request->Instance, id));
    result->vPortId = id;
    if (!info) {
        result->Status = MORIX_VPORT_NOT_LISTED;
        return result;
    }
    request->vPortId = id;
    result->FreeResources = info->free;
    result->UsedResources = info->used;
    result->Status = 0;
    return result;
}

int AddNewvPortToAdapterList(const SDMDevice* device, const VPortCreateRequest* request) {
    if (device == nullptr || request == nullptr) return MORIX_VPORT_CREATE_FAILED;
    AdapterListEntry* entry = CreateNewAdapter();
    if (entry == nullptr) return MORIX_VPORT_CREATE_FAILED;
    fill_new_vport_entry(*entry, *device, *request);
    const int inserted = AddAdapterToAdapterList(entry);
    if (inserted == 0) record_in_slot(*device, *request);
    SetQoSEnableState(entry, kEnabled, QOS_STATE_KIND_VPORT);
    // A refused entry stays the caller's to free; the list owns a listed one.
    if (inserted != 0) DeleteAdapter(entry);
    return inserted;
}

int DeleteVirtualPortHBA(SDMDevice* device) {
    const std::string model = device != nullptr ? morix::view_model_text(*device) : std::string();
    int result = refuse_npiv(device, model);
    if (result != 0) return result;
    morix::CoreBlock<VPortDeleteRequest> request(
        static_cast<VPortDeleteRequest*>(CoreZMalloc(sizeof(VPortDeleteRequest))));
    if (!request) {
        show_failure(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    result = given_vport_requested() ? delete_given_vport(*device, *request) : delete_selected_vports(*device, *request);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DeleteVirtualPortHBA: return with status=%d", result);
    return result;
}

int DeleteVirtualPort(const VPortDeleteRequest* request) {
    const SDMDevice* device = request != nullptr ? FindDeviceInDeviceListByDeviceNumber(request->Instance) : nullptr;
    if (device == nullptr) return MORIX_VPORT_DELETE_FAILED;
    const SDStatusCode status = SDDeleteVport(device->DeviceHandle, request->vPortId);
    if (status == SD_ERR_NONE) return 0;
    TUVOLogMessage(MESSAGE_TYPE_ERROR, "DeleteVirtualPort: HBA %u vPort id %u: 0x%x - %s", request->Instance,
                   request->vPortId, status, SDGetErrorString(status));
    return MORIX_VPORT_DELETE_FAILED;
}

int DeletevPortInAdapterList(AdapterListEntry* entry) {
    if (entry == nullptr) {
        show_failure(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    morix::CoreBlock<VPortDeleteRequest> request(
        static_cast<VPortDeleteRequest*>(CoreZMalloc(sizeof(VPortDeleteRequest))));
    if (!request) {
        show_failure(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    return given_vport_requested() ? delete_listed_vport(*entry, *request) : delete_slot_vports(*entry, *request);
}

int CmdLineCreateVirtualPortsHBA(SDMDevice* device) {
    if (device == nullptr) return MORIX_VPORT_CREATE_FAILED;
    const int32_t mode = TUVOPreferenceGetKeyValue(kRandomChoiceKey, 0);
    SetMaxSupportedVPortsByDriver(device, device->DeviceNodeProperty.DriverVersion);
    const auto available = static_cast<int32_t>(GetNumberOfAvailableVports(device));
    const UserVPortOption* request = g_UserVPortOption;
    if (request == nullptr) return MORIX_VPORT_CREATE_FAILED;
    if (request->iGenType != VPORT_GEN_GIVEN)
        return create_batch(*device, std::min(request->iVPortCount, available), available, mode);
    populateVPortWWNArray(device->DevicePortProperty.WWN, std::min(1, available), available, VPORT_CHOICE_USER_BYTE);
    return CreateVirtualPortHBA(device);
}

int CmdLineDeleteVirtualPortHBA(SDMDevice* device) {
    if (given_vport_requested()) {
        const AdapterListEntry* vport = FindAdapterInAdapterListByWWN(g_UserVPortOption->PortName);
        if (vport == nullptr) return 0;
        const int toggled = UpdateAdapterEntryNodeInAdapterList(vport, 0, 0);
        return toggled == 0 ? DeleteVirtualPortHBA(device) : toggled;
    }
    UpdateAllAdapterEntryNodesInAdapterList(device, 1);
    return DeleteVirtualPortHBA(device);
}

}  // extern "C"
