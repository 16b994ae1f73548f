// The flash wizard's version-control list: "flashcfg.properties" read into
// a linked list of entries, an adapter's entry found by its subsystem ids,
// the same record built from what the adapter reports, and the update
// policy that compares the two.
#include "versionctrl_internal.h"
#include "morix_boundary.h"

#include "imagefile.h"
#include "versiontext.h"

#include "pref_check.h"
#include "field_text.h"

#include "morix/chiptype.h"
#include "cnaversions_internal.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"

#include "bksdm/sd_nvram.h"
#include "bksdm/sd_types.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

SVersionCtrEntry* g_VersionCtrEntryList = nullptr;
int32_t g_iFlashMode = FLASH_MODE_STANDARD;

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;

// A file line is read into this many bytes: at most 254 characters and the
// terminator; the rest of a longer line comes as a line of its own.
constexpr int kLineBufferSize = 255;
// A version field is kept in a work buffer of 11 characters.
constexpr std::size_t kVersionWorkSize = 12;
constexpr std::string_view kFieldSeparators = "\n\t,";
enum Field : std::size_t { kDeviceId, kVendorId, kModel, kBios, kEfi, kFCode, kFirmware, kImageFile, kMultiBoot };

// Chip types: from 8 the flash's version bytes are reported, from 12 the
// flash records a multi-boot version; 8 to 13 compare every version, from
// 15 only the multi-boot version counts.
constexpr int kFirstFlashVersionsChip = 8, kLastFlashVersionsChip = 13;
constexpr int kFirstMultiBootChip = 12;
constexpr int kFirstMultiBootOnlyChip = 15;
// The chip type the policy takes without an adapter.
constexpr int kNoAdapterChip = 2;

// Text of one version for the logs: the boot-code and firmware versions as
// "%d.%02d[.%02d]", the multi-boot version as "%02d%02d%02d".
morix::flash::VersionText multi_boot_text(const std::uint8_t (&v)[3]) {
    morix::flash::VersionText text{};
    std::snprintf(text.data(), text.size(), "%02d%02d%02d", v[0], v[1], v[2]);
    return text;
}

template <std::size_t N>
morix::flash::VersionText dotted_text(const std::uint8_t (&v)[N]) {
    return morix::flash::version_text(std::span<const std::uint8_t>(v, N));
}

// What atoi reads at the start of `text` (white space, a sign, digits),
// kept modulo 256 as the byte it is stored in: however many digits a part
// holds, nothing overflows.
std::uint8_t decimal_byte(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    unsigned value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at)
        value = (value * 10u + static_cast<unsigned>(text[at] - '0')) & 0xFFu;
    return static_cast<std::uint8_t>(negative ? (0u - value) & 0xFFu : value);
}

void fill_version(std::string_view text, std::uint8_t* version, std::size_t size) {
    std::size_t at = 0;
    for (const std::string_view part : morix::prefs::split(text, ".")) {
        if (at == size) return;
        version[at++] = decimal_byte(part);
    }
    if (at < size) version[at] = 0;
}

// The entry's fields from one line of the file (leading white space already
// passed over). The version work buffers start empty for every line, so a
// field the line lacks leaves its version 0.
void fill_entry(std::string_view line, SVersionCtrEntry& entry) {
    const std::vector<std::string_view> fields = morix::prefs::split(line, kFieldSeparators);
    const auto field = [&](Field f) { return f < fields.size() ? fields[f] : std::string_view{}; };
    copy_terminated(field(kDeviceId), entry.SubSysDeviceId, sizeof entry.SubSysDeviceId);
    copy_terminated(field(kVendorId), entry.SubSysVendorId, sizeof entry.SubSysVendorId);
    copy_terminated(field(kModel), entry.Model, sizeof entry.Model);

    const auto version = [&](Field f, std::uint8_t* out, std::size_t size) {
        std::array<char, kVersionWorkSize> work{};
        copy_terminated(field(f), work.data(), work.size());
        fill_version(std::string_view(work.data()), out, size);
    };
    version(kBios, entry.BiosVersion, sizeof entry.BiosVersion);
    version(kEfi, entry.EfiVersion, sizeof entry.EfiVersion);
    version(kFCode, entry.FCodeVersion, sizeof entry.FCodeVersion);
    version(kFirmware, entry.FwVersion, sizeof entry.FwVersion);
    version(kMultiBoot, entry.MultiBootVersion, sizeof entry.MultiBootVersion);

    // Cut first, then the blanks before the name go.
    std::string_view image = field(kImageFile).substr(0, sizeof entry.ImageFileName - 1);
    const std::size_t name = image.find_first_not_of(" \t");
    image = name == std::string_view::npos ? std::string_view{} : image.substr(name);
    copy_terminated(image, entry.ImageFileName, sizeof entry.ImageFileName);
}

// The text after leading white space, or nothing when the line is to be
// skipped (empty, a "#" or ";" comment).
std::string_view entry_text(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])) != 0) ++at;
    if (at == line.size() || line[at] == '#' || line[at] == ';') return {};
    return line.substr(at);
}

SVersionCtrEntry* list_tail() {
    SVersionCtrEntry* tail = g_VersionCtrEntryList;
    while (tail != nullptr && tail->Next != nullptr) tail = tail->Next;
    return tail;
}

// Copies everything of `from` but the link into `to`.
void copy_entry(const SVersionCtrEntry& from, SVersionCtrEntry& to) {
    SVersionCtrEntry* const next = to.Next;
    to = from;
    to.Next = next;
}

void clear_entry(SVersionCtrEntry& entry) { copy_entry(SVersionCtrEntry{}, entry); }

// The adapter's subsystem ids from its current NVRAM image.
struct SubsystemIds {
    std::uint32_t device;
    std::uint32_t vendor;
};

SubsystemIds subsystem_ids(SDMDevice& device) {
    return {SDGetVariableValue(device.DeviceHandle, device.DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1),
            SDGetVariableValue(device.DeviceHandle, device.DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1)};
}

using IdText = std::array<char, 16>;

IdText id_text(std::uint32_t id) {
    IdText text{};
    std::snprintf(text.data(), text.size(), "0x%04x", id);
    return text;
}

// The id text of an entry equals the rendered id, ignoring case; an empty
// text never does.
template <std::size_t N>
bool same_id(const char (&field)[N], const IdText& rendered) {
    std::array<char, N + 1> text{};
    copy_terminated(field_text(field), text.data(), text.size());
    return striscmp(text.data(), rendered.data()) == 0;
}

// A running version text of the node property, cleaned of control
// characters, into its version bytes.
template <std::size_t N, std::size_t M>
void fill_from_text(const char (&field)[N], std::uint8_t (&version)[M]) {
    std::array<char, N + 1> text{};
    std::array<char, N + 1> clean{};
    copy_terminated(field_text(field), text.data(), text.size());
    if (CleanStr(text.data(), clean.data()) != 0) return;
    fill_version(std::string_view(clean.data()), version, M);
}

// ---- the policy ----

// Two versions part by part as numbers: negative when the adapter's is
// lower, 0 equal, positive higher.
int compare_versions(std::span<const std::uint8_t> adapter, std::span<const std::uint8_t> file) {
    for (std::size_t i = 0; i < adapter.size() && i < file.size(); ++i)
        if (adapter[i] != file[i]) return adapter[i] < file[i] ? -1 : 1;
    return 0;
}

bool calls_for_update(int mode, int order) {
    switch (mode) {
    case FLASH_MODE_STANDARD: return order < 0;
    case FLASH_MODE_FORCE_REWRITE: return order <= 0;
    case FLASH_MODE_FORCE_DOWNGRADE: return order != 0;
    default: return false;
    }
}

const char* mode_name(int mode) {
    switch (mode) {
    case FLASH_MODE_STANDARD: return "Standard mode.";
    case FLASH_MODE_FORCE_WRITE: return "Force Write mode.";
    case FLASH_MODE_FORCE_REWRITE: return "Force ReWrite mode.";
    case FLASH_MODE_FORCE_DOWNGRADE: return "Force Downgrade mode.";
    default: return nullptr;
    }
}

enum class Component { Bios, Efi, FCode, Firmware, MultiBoot };

struct Comparison {
    const char* name;
    std::span<const std::uint8_t> adapter;
    std::span<const std::uint8_t> file;
    morix::flash::VersionText adapter_text;
    morix::flash::VersionText file_text;
};

Comparison comparison(Component c, const SVersionCtrEntry& a, const SVersionCtrEntry& f) {
    switch (c) {
    case Component::Bios:
        return {"BIOS", a.BiosVersion, f.BiosVersion, dotted_text(a.BiosVersion), dotted_text(f.BiosVersion)};
    case Component::Efi:
        return {"EFI", a.EfiVersion, f.EfiVersion, dotted_text(a.EfiVersion), dotted_text(f.EfiVersion)};
    case Component::FCode:
        return {"FCode", a.FCodeVersion, f.FCodeVersion, dotted_text(a.FCodeVersion), dotted_text(f.FCodeVersion)};
    case Component::Firmware:
        return {"Firmware", a.FwVersion, f.FwVersion, dotted_text(a.FwVersion), dotted_text(f.FwVersion)};
    case Component::MultiBoot: break;
    }
    return {"MultiBoot", a.MultiBootVersion, f.MultiBootVersion, multi_boot_text(a.MultiBootVersion),
            multi_boot_text(f.MultiBootVersion)};
}

// The versions the policy compares for a chip type, in order.
std::vector<Component> compared_components(int chip, int mode) {
    if (chip >= kFirstFlashVersionsChip && chip <= kLastFlashVersionsChip) {
        std::vector<Component> list{Component::Bios, Component::Efi, Component::FCode, Component::Firmware};
        if (mode == FLASH_MODE_STANDARD && chip >= kFirstMultiBootChip) list.push_back(Component::MultiBoot);
        return list;
    }
    if (chip >= kFirstMultiBootOnlyChip) return {Component::MultiBoot};
    // Below chip type 8, and 14.
    return {Component::Bios};
}

int update_policy(int chip, int mode, const SVersionCtrEntry& adapter, const SVersionCtrEntry& file) {
    const char* name = mode_name(mode);
    if (name == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFlashUpdatePolicy: Unknown command line option!");
        return 0;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", name);
    int update = mode == FLASH_MODE_FORCE_WRITE ? 1 : 0;
    if (update == 0) {
        for (const Component c : compared_components(chip, mode)) {
            const Comparison cmp = comparison(c, adapter, file);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFlashUpdatePolicy: %s version adapter %s, file %s", cmp.name,
                           cmp.adapter_text.data(), cmp.file_text.data());
            if (calls_for_update(mode, compare_versions(cmp.adapter, cmp.file))) {
                update = 1;
                break;
            }
        }
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFlashUpdatePolicy: chip type %d, %s", chip,
                   update != 0 ? "update" : "no update");
    return update;
}

// Running out of memory part way through the file, whether for an entry or
// for a line's fields, drops the whole list: a list cut short would be taken
// for the file.
void drop_list_out_of_memory() {
    DeleteFlashCtrVersionList();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "BuildFlashCtrListFromFile: Unable to allocate memory!");
}

}  // namespace

namespace morix::flash {

const SVersionCtrEntry* find_version_entry(const SVersionCtrEntry* first, std::uint32_t subsystem_device,
                                           std::uint32_t subsystem_vendor) {
    const IdText device = id_text(subsystem_device);
    const IdText vendor = id_text(subsystem_vendor);
    for (const SVersionCtrEntry* e = first; e != nullptr; e = e->Next)
        if (same_id(e->SubSysDeviceId, device) && same_id(e->SubSysVendorId, vendor)) return e;
    return nullptr;
}

}  // namespace morix::flash

extern "C" {

int FillVersion(const char* text, uint8_t* version, size_t size) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (text == nullptr || version == nullptr) return -1;
        fill_version(std::string_view(text), version, size);
        return 0;
    });
}

SVersionCtrEntry* CreateNewEntry(void) { return new (std::nothrow) SVersionCtrEntry{}; }

SVersionCtrEntry* InsertNewEntry(SVersionCtrEntry* entry) {
    if (entry == nullptr) return g_VersionCtrEntryList;
    entry->Next = nullptr;
    if (SVersionCtrEntry* tail = list_tail(); tail != nullptr)
        tail->Next = entry;
    else
        g_VersionCtrEntryList = entry;
    return g_VersionCtrEntryList;
}

void DeleteFlashCtrVersionList(void) {
    while (g_VersionCtrEntryList != nullptr) {
        SVersionCtrEntry* const entry = g_VersionCtrEntryList;
        g_VersionCtrEntryList = entry->Next;
        delete entry;
    }
}

void PrintFlashCtrVersionList(const SVersionCtrEntry* first) {
    int number = 1;
    for (const SVersionCtrEntry* e = first; e != nullptr; e = e->Next, ++number) {
        const std::string_view device = field_text(e->SubSysDeviceId), vendor = field_text(e->SubSysVendorId),
                               model = field_text(e->Model), image = field_text(e->ImageFileName);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "Entry %d: SSDID=%.*s SSVID=%.*s Model=%.*s BIOS=%s EFI=%s FCode=%s FW=%s Image=%.*s MBI=%s",
                       number, static_cast<int>(device.size()), device.data(), static_cast<int>(vendor.size()),
                       vendor.data(), static_cast<int>(model.size()), model.data(), dotted_text(e->BiosVersion).data(),
                       dotted_text(e->EfiVersion).data(), dotted_text(e->FCodeVersion).data(),
                       dotted_text(e->FwVersion).data(), static_cast<int>(image.size()), image.data(),
                       multi_boot_text(e->MultiBootVersion).data());
    }
}

uint32_t BuildFlashCtrListFromFile(const char* path) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t {
            const morix::flash::File file(path != nullptr ? std::fopen(path, "r") : nullptr);
            if (!file) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "BuildFlashCtrListFromFile: Unable to open file '%s' for reading!",
                               path != nullptr ? path : "(null)");
                return VERSION_CTRL_FILE_UNOPENED;
            }
            // Appended after whatever the list holds; the tail is kept so a long
            // file is not walked again for every line.
            SVersionCtrEntry* tail = list_tail();
            std::array<char, kLineBufferSize> line{};
            while (std::fgets(line.data(), kLineBufferSize, file.get()) != nullptr) {
                const std::string_view text = entry_text(std::string_view(line.data()));
                if (text.empty()) continue;
                // Owned here until it is linked, so that a line whose fields
                // cannot be taken leaves no entry behind.
                std::unique_ptr<SVersionCtrEntry> entry(CreateNewEntry());
                if (!entry) {
                    drop_list_out_of_memory();
                    return MORIX_TOOL_OUT_OF_MEMORY;
                }
                fill_entry(text, *entry);
                SVersionCtrEntry* const linked = entry.release();
                if (tail != nullptr)
                    tail->Next = linked;
                else
                    g_VersionCtrEntryList = linked;
                tail = linked;
            }
            PrintFlashCtrVersionList(g_VersionCtrEntryList);
            return 0;
        },
        drop_list_out_of_memory);
}

SVersionCtrEntry* GetVersionFromFlashCtrFile(SDMDevice* device, SVersionCtrEntry* entry) {
    if (device == nullptr || entry == nullptr) return entry;
    const SubsystemIds ids = subsystem_ids(*device);
    if (const SVersionCtrEntry* found = morix::flash::find_version_entry(g_VersionCtrEntryList, ids.device, ids.vendor))
        copy_entry(*found, *entry);
    return entry;
}

SVersionCtrEntry* BuildFlashCtrListFromHBA(SDMDevice* device, SVersionCtrEntry* entry) {
    if (device == nullptr || entry == nullptr) return nullptr;
    clear_entry(*entry);
    const SubsystemIds ids = subsystem_ids(*device);
    copy_terminated(id_text(ids.device).data(), entry->SubSysDeviceId, sizeof entry->SubSysDeviceId);
    copy_terminated(id_text(ids.vendor).data(), entry->SubSysVendorId, sizeof entry->SubSysVendorId);
    const DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
    copy_terminated(field_text(node.Model), entry->Model, sizeof entry->Model);

    const int chip = CoreGetYDQType(device);
    fill_from_text(node.OptionRomVersion, entry->BiosVersion);
    if (chip < kFirstFlashVersionsChip) {
        fill_from_text(node.FirmwareVersion, entry->FwVersion);
        return entry;
    }
    if ((node.BIValid & SD_BIVALID_FLASH_EFI) != 0)
        std::memcpy(entry->EfiVersion, node.BIEfiVersion, sizeof entry->EfiVersion);
    std::memcpy(entry->FCodeVersion, node.BIFCodeVersion, sizeof entry->FCodeVersion);
    if ((node.BIValid & SD_BIVALID_FLASH_FW) != 0)
        std::memcpy(entry->FwVersion, node.BIFwVersion, sizeof entry->FwVersion);
    if (chip >= kFirstMultiBootChip) {
        SCnaFlashImageVersions versions{};
        const uint32_t status = GetExistingCNAFlashImageVersions(device, &versions);
        if (status == 0)
            std::memcpy(entry->MultiBootVersion, versions.MbiVersion.Existing, sizeof entry->MultiBootVersion);
        else
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "BuildFlashCtrListFromHBA: no multi-boot version (%u)", status);
    }
    return entry;
}

int GetFlashUpdatePolicy(SDMDevice* device, const SVersionCtrEntry* adapterEntry, const SVersionCtrEntry* fileEntry) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (adapterEntry == nullptr || fileEntry == nullptr) return 0;
        const int chip = device != nullptr ? CoreGetYDQType(device) : kNoAdapterChip;
        return update_policy(chip, g_iFlashMode, *adapterEntry, *fileEntry);
    });
}

}  // extern "C"
