// Device records built from any bytes (PCI identity, port numbers, names and
// texts that may fill their fields) through every adapter family test, the
// identity texts, the F-code version check, the virtual-port sort and the
// flash-update port choice over a board of those records.
//
// Input: one control byte, then up to four records of kRecordSize bytes
// (missing bytes are zero), then virtual-port sort entries of kEntrySize
// bytes each.
#include "brenik/byteorder.h"
#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/multiport.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "../morix/inventory/src/record_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

using brenik::le::load16;
using brenik::le::load32;

// The control byte.
constexpr uint8_t kRecordCountMask = 0x03;  // records - 1
constexpr uint8_t kPerPortFlag = 0x04;
constexpr unsigned kSortKeyShift = 3;  // two bits: the sort key 0 to 3
constexpr uint8_t kSortKeyMask = 0x03;

// One record's bytes.
namespace record_at {
constexpr std::size_t kDeviceId = 0;
constexpr std::size_t kSubVendorId = 2;
constexpr std::size_t kSubSystemId = 4;
constexpr std::size_t kInterfaceType = 6;
constexpr std::size_t kPortNumber = 8;
constexpr std::size_t kNumberOfPorts = 9;
constexpr std::size_t kDeviceNumber = 11;
constexpr std::size_t kTextSize = 12;  // size given to the bounded text queries
constexpr std::size_t kNodeWwn = 13;
constexpr std::size_t kPortWwn = 21;
constexpr std::size_t kPortId = 29;
constexpr std::size_t kModel = 32;
constexpr std::size_t kSerialNumber = 64;
constexpr std::size_t kOptionRomVersion = 96;
constexpr std::size_t kRecordSize = 128;
}  // namespace record_at
static_assert(record_at::kOptionRomVersion + sizeof(DEVICENODEPROPERTY::OptionRomVersion) == record_at::kRecordSize);

// One sort entry's bytes: instance, virtual-port id, port name, port id.
namespace entry_at {
constexpr std::size_t kInstance = 0;
constexpr std::size_t kVPortId = 4;
constexpr std::size_t kWwpn = 8;
constexpr std::size_t kPortId = 16;
constexpr std::size_t kEntrySize = 19;
}  // namespace entry_at
constexpr std::size_t kMaxRecords = 4;
constexpr std::size_t kMaxEntries = 64;
constexpr uint8_t kMarker = 0xA5;

[[noreturn]] void fail() { __builtin_trap(); }

std::unique_ptr<SDMDevice> build_record(std::span<const uint8_t> bytes) {
    using namespace record_at;
    std::array<uint8_t, kRecordSize> raw{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
    auto device = std::make_unique<SDMDevice>();
    std::memset(device.get(), 0, sizeof *device);
    // No port of the simulated host answers this handle: the serial queries
    // fall back on the record's own text.
    device->DeviceHandle = -1;
    device->DeviceNumber = raw[kDeviceNumber];
    CHIPPROPERTY& chip = device->DeviceChipProperty;
    chip.DeviceID = load16(&raw[kDeviceId]);
    chip.SubVendorID = load16(&raw[kSubVendorId]);
    chip.SubSystemID = load16(&raw[kSubSystemId]);
    chip.PortNumber = raw[kPortNumber];
    DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
    node.InterfaceType = load16(&raw[kInterfaceType]);
    node.NumberOfPorts = load16(&raw[kNumberOfPorts]);
    std::memcpy(node.WWN, &raw[kNodeWwn], sizeof node.WWN);
    std::memcpy(node.Model, &raw[kModel], sizeof node.Model);
    std::memcpy(node.SerialNumber, &raw[kSerialNumber], sizeof node.SerialNumber);
    std::memcpy(node.OptionRomVersion, &raw[kOptionRomVersion], sizeof node.OptionRomVersion);
    std::memcpy(device->DevicePortProperty.WWN, &raw[kPortWwn], sizeof device->DevicePortProperty.WWN);
    std::memcpy(device->DevicePortProperty.PortID, &raw[kPortId], sizeof device->DevicePortProperty.PortID);
    return device;
}

bool same_bytes(const SDMDevice& a, const SDMDevice& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every family test leaves the record as it was; the single-BIOS correction
// touches only the model text.
void run_family_tests(const SDMDevice& original) {
    using Test = uint32_t (*)(const SDMDevice*);
    static constexpr Test kTests[] = {
        isVirtualPortHBA,
        isFCOeHBA,
        isCNAWithLROptionEnable,
        isAdapterLRType,
        isFCoECNA,
        isDervaanHBA,
        isK4XHBA,
        isWennaHBA,
        isWennaCNA,
        isDrusaHBA,
        isSandmereAdapter,
        isPCIExpressHBA,
        isYDQ4GbExcludedChip,
        isFreeVoltPCSarnoth,
        isVintHBA,
        isPelko16GHBA,
        isPelko32GHBA,
        isPelkoHBA,
        isSarnoth16GHBA,
        isSarnoth32GHBA,
        isSarnothHBA,
        isTamsinHBA,
        isULMOHBA,
        isGaldrinAdapter,
        isUNodeRackHallHBA,
        isMorrBladeServerHBA,
        isRaveloMezzHBA,
        isMezzHBA,
        isZolt4GAdapter,
        isYRM8GMezzHBA,
        isFerrowHBA,
        isMerisolHBA,
        isMorrCorrasineHBA,
        isLunwickFeatureUnSupportedAdapters,
        isMerrowHBA,
        is16GN4FCOnlyHBA,
        isMezz16GHBA,
        isMezz32GHBA,
        isYRM32GbHBA,
        isTargetModeEP,
        isEDCUpdateSupported,
        isVitesseEDCUpdateSupported,
        hasSingleBIOSChip,
        isSingleBIOSChipOEM,
    };
    for (Test test : kTests) {
        if (test(&original) > 12) fail();
    }
    if (isPelkoHBA(&original) > 2 || isSarnothHBA(&original) > 2 || isYRM8GMezzHBA(&original) > 7) fail();

    auto probe = std::make_unique<SDMDevice>(original);
    if (updateModelStrForSingleBIOSHBA(probe.get()) > 1) fail();
    if (UpdateModelStringForBladeServer(probe->DeviceNodeProperty.Model) != 0) fail();
    // Only the model text may have changed, and a changed text is terminated
    // within its field.
    char* model = probe->DeviceNodeProperty.Model;
    constexpr std::size_t kModelSize = sizeof original.DeviceNodeProperty.Model;
    const bool changed = std::memcmp(model, original.DeviceNodeProperty.Model, kModelSize) != 0;
    if (changed && strnlen(model, kModelSize) == kModelSize) fail();
    std::memcpy(model, original.DeviceNodeProperty.Model, kModelSize);
    if (!same_bytes(*probe, original)) fail();
}

void run_texts(const SDMDevice& device, uint8_t text_size) {
    std::array<uint8_t, 320> out;
    out.fill(kMarker);
    auto* text = reinterpret_cast<char*>(out.data());
    if (GetYDQModelName(device.DeviceChipProperty.DeviceID, text, text_size) != 0) fail();
    if (text_size != 0 && strnlen(text, text_size) >= text_size) fail();
    if (std::any_of(out.begin() + text_size, out.end(), [](uint8_t b) { return b != kMarker; })) fail();

    out.fill(kMarker);
    if (GetHardwareType(&device, text, text_size) != 0) fail();
    if (std::any_of(out.begin() + text_size, out.end(), [](uint8_t b) { return b != kMarker; })) fail();

    out.fill(kMarker);
    constexpr std::size_t kAdapterTypeSize = 16;
    const int length = GetAdapterType(&device, text);
    const auto written = static_cast<std::size_t>(length);
    if (length <= 0 || written >= kAdapterTypeSize || strnlen(text, kAdapterTypeSize) != written) fail();
    GetPortIndex(&device);
    GetVirtualPortID(&device);

    // The option-ROM version as a text of its own allocation.
    const DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
    const std::size_t version_length = strnlen(node.OptionRomVersion, sizeof node.OptionRomVersion);
    std::vector<char> version(node.OptionRomVersion, node.OptionRomVersion + version_length);
    version.push_back('\0');
    if (isFcodeVersion(version.data()) > 1) fail();
}

void run_sort(std::span<const uint8_t> bytes, uint32_t key) {
    using namespace entry_at;
    std::vector<VirtualPortArrayEntry> entries;
    for (std::size_t at = 0; at + kEntrySize <= bytes.size() && entries.size() < kMaxEntries; at += kEntrySize) {
        VirtualPortArrayEntry entry{};
        entry.Instance = load32(&bytes[at + kInstance]);
        entry.vPortId = load32(&bytes[at + kVPortId]);
        std::memcpy(entry.WWPN, &bytes[at + kWwpn], sizeof entry.WWPN);
        std::memcpy(entry.PortID, &bytes[at + kPortId], sizeof entry.PortID);
        entries.push_back(entry);
    }
    if (entries.empty()) return;
    std::vector<uint32_t> instances_before;
    for (const auto& e : entries) instances_before.push_back(e.Instance);
    SortVirtualPortArray(entries.data(), static_cast<uint32_t>(entries.size()), key);
    // The sort only reorders the entries.
    std::vector<uint32_t> instances_after;
    for (const auto& e : entries) instances_after.push_back(e.Instance);
    std::sort(instances_before.begin(), instances_before.end());
    std::sort(instances_after.begin(), instances_after.end());
    if (instances_before != instances_after) fail();
    const auto by_vport_id = [](const auto& a, const auto& b) { return a.vPortId < b.vPortId; };
    if (key == VPORT_SORT_BY_VPORT_ID && !std::is_sorted(entries.begin(), entries.end(), by_vport_id)) fail();
}

// The records as the tool device list for the port choice; the list the
// library built is put back afterwards.
void run_port_choice(std::vector<std::unique_ptr<SDMDevice>>& records, uint32_t per_port) {
    SDMDeviceList* list = GetMyDeviceList();
    const SDMDeviceList saved = *list;
    morix::inventory::empty(*list);
    for (auto& record : records) morix::inventory::append(*list, record.get());
    for (const auto& record : records) {
        const uint32_t status = CheckAdapterFlashUpdateStatus(record.get(), per_port);
        if (status < FLASH_UPDATE_THIS_PORT || status > FLASH_UPDATE_ODD_PORT) fail();
        const uint32_t choice = CheckPortUpdateOption(record.get(), per_port);
        if (choice < FLASH_UPDATE_THIS_PORT || choice > FLASH_UPDATE_ODD_PORT) fail();
    }
    *list = saved;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The inventory is built once, before any input swaps its own records in.
    TUVOReinitializeDevices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::span<const uint8_t> rest(data + 1, size - 1);
    const std::size_t count = (control & kRecordCountMask) + 1u;
    const std::size_t record_bytes = std::min(rest.size(), count * record_at::kRecordSize);

    std::vector<std::unique_ptr<SDMDevice>> records;
    for (std::size_t i = 0; i < count && i < kMaxRecords; ++i) {
        const std::size_t at = std::min(record_bytes, i * record_at::kRecordSize);
        const std::size_t length = std::min(record_bytes - at, record_at::kRecordSize);
        records.push_back(build_record(rest.subspan(at, length)));
    }
    const uint8_t text_size = record_bytes > record_at::kTextSize ? rest[record_at::kTextSize] : 0;
    for (const auto& record : records) {
        run_family_tests(*record);
        run_texts(*record, text_size);
    }
    run_sort(rest.subspan(record_bytes), (control >> kSortKeyShift) & kSortKeyMask);
    run_port_choice(records, (control & kPerPortFlag) != 0 ? 1 : 0);
    return 0;
}
