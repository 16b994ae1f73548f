// Fuzzes the flash wizard's version-control list: any text as
// "flashcfg.properties" read into the list (through its path, as the wizard
// reads it), an adapter's line looked up by subsystem ids from the input,
// and the update policy between the entries for a chip type and a mode from
// the input.
//
// What must hold: the file is always taken (result 0); the list holds one
// entry for each piece of a line that fgets hands out (at most 254
// characters, up to its first NUL) that is not empty, "#" or ";" after
// white space; every text ends inside its field and the image name starts
// with no blank or tab; the lookup gives the first entry whose ids equal
// the rendered ids ignoring case, and finds one whenever there is one;
// Force Write always updates, an unknown mode never, an entry against
// itself updates in Force ReWrite only; where one version decides, Standard
// never updates both ways and Force Downgrade is symmetric; a second read
// doubles the list and the lookup keeps its answer; the delete empties it.
// FillVersion on the input's bytes writes only within the size it is given
// (the buffers are exactly that long, so ASan sees a step past one).
//
// Input: [mode, signed byte][chip: index into the device ids below]
// [subsystem device id, LE16][subsystem vendor id, LE16][file text].
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"
#include "versionctrl_internal.h"

#include "fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::le16;
using fuzz_input::require;

constexpr std::size_t kHeader = 6;
constexpr std::size_t kLinePiece = 254;
constexpr std::size_t kMaxCompared = 48;

// No adapter (chip type 2), then chip types 4, 8, 11, 12, 13, 14, 15, 25, 27.
constexpr std::uint16_t kDevices[] = {0, 0x2312, 0x5422, 0x2432, 0x2532, 0x8432, 0x8000, 0x8001, 0x2261, 0x2281};

// The chip types where one version alone decides.
bool one_version_decides(std::uint16_t device) {
    return device == 0 || device == 0x2312 || device == 0x8000 || device == 0x8001 || device == 0x2261 ||
           device == 0x2281;
}

// The entries the file should give: the pieces fgets hands out, each up to
// its first NUL, that hold more than white space and start with neither "#"
// nor ";".
std::size_t expected_entries(std::string_view text) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && end - at < kLinePiece) {
            if (text[end++] == '\n') break;
        }
        std::string_view piece = text.substr(at, end - at);
        piece = piece.substr(0, std::min(piece.size(), piece.find('\0')));
        const std::size_t first = [&] {
            std::size_t i = 0;
            while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i])) != 0) ++i;
            return i;
        }();
        if (first < piece.size() && piece[first] != '#' && piece[first] != ';') ++count;
        at = end;
    }
    return count;
}

template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return strnlen(field, N) < N;
}

bool equal_ignoring_case(const char* a, const char* b) {
    const std::size_t n = std::strlen(a);
    if (n == 0 || n != std::strlen(b)) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::size_t list_length() {
    std::size_t n = 0;
    for (const SVersionCtrEntry* e = g_VersionCtrEntryList; e != nullptr; e = e->Next) ++n;
    return n;
}

void check_entries() {
    for (const SVersionCtrEntry* e = g_VersionCtrEntryList; e != nullptr; e = e->Next) {
        require(terminated(e->SubSysDeviceId) && terminated(e->SubSysVendorId) && terminated(e->Model) &&
                terminated(e->ImageFileName));
        require(e->ImageFileName[0] != ' ' && e->ImageFileName[0] != '\t');
        for (const char* text : {e->SubSysDeviceId, e->SubSysVendorId, e->Model, e->ImageFileName})
            require(std::strpbrk(text, "\n\t,") == nullptr);
    }
}

const SVersionCtrEntry* check_lookup(std::uint16_t ssdid, std::uint16_t ssvid) {
    char device[16], vendor[16];
    std::snprintf(device, sizeof device, "0x%04x", ssdid);
    std::snprintf(vendor, sizeof vendor, "0x%04x", ssvid);
    const SVersionCtrEntry* expected = nullptr;
    for (const SVersionCtrEntry* e = g_VersionCtrEntryList; e != nullptr && expected == nullptr; e = e->Next)
        if (equal_ignoring_case(e->SubSysDeviceId, device) && equal_ignoring_case(e->SubSysVendorId, vendor))
            expected = e;
    const SVersionCtrEntry* found = morix::flash::find_version_entry(g_VersionCtrEntryList, ssdid, ssvid);
    require(found == expected);
    return found;
}

int policy(SDMDevice* device, int mode, const SVersionCtrEntry& adapter, const SVersionCtrEntry& file) {
    g_iFlashMode = mode;
    const int update = GetFlashUpdatePolicy(device, &adapter, &file);
    require(update == 0 || update == 1);
    return update;
}

void check_policy(SDMDevice* device, std::uint16_t device_id, int mode, const SVersionCtrEntry& reference) {
    std::size_t compared = 0;
    for (const SVersionCtrEntry* e = g_VersionCtrEntryList; e != nullptr && compared < kMaxCompared;
         e = e->Next, ++compared) {
        const int update = policy(device, mode, reference, *e);
        if (mode == FLASH_MODE_FORCE_WRITE) require(update == 1);
        if (mode < FLASH_MODE_STANDARD || mode > FLASH_MODE_FORCE_DOWNGRADE) require(update == 0);
        require(policy(device, FLASH_MODE_STANDARD, *e, *e) == 0);
        require(policy(device, FLASH_MODE_FORCE_REWRITE, *e, *e) == 1);
        require(policy(device, FLASH_MODE_FORCE_DOWNGRADE, *e, *e) == 0);
        if (one_version_decides(device_id)) {
            const int up = policy(device, FLASH_MODE_STANDARD, reference, *e);
            const int down = policy(device, FLASH_MODE_STANDARD, *e, reference);
            require(!(up == 1 && down == 1));
            require(policy(device, FLASH_MODE_FORCE_DOWNGRADE, reference, *e) ==
                    policy(device, FLASH_MODE_FORCE_DOWNGRADE, *e, reference));
            // Different means one of the two is lower.
            require(policy(device, FLASH_MODE_FORCE_DOWNGRADE, reference, *e) == (up | down));
        }
    }
}

// FillVersion into buffers exactly as long as the size it is given.
void check_fill_version(std::string_view text) {
    const std::string version(text.substr(0, 40));
    for (std::size_t size : {1u, 2u, 3u}) {
        const auto bytes = std::make_unique<std::uint8_t[]>(size);
        require(FillVersion(version.c_str(), bytes.get(), size) == 0);
    }
    require(FillVersion(version.c_str(), nullptr, 3) == -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_bOperateInQuietMode = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const int mode = static_cast<std::int8_t>(data[0]);
    const std::uint16_t device_id = kDevices[data[1] % (sizeof kDevices / sizeof kDevices[0])];
    const std::uint16_t ssdid = le16(data + 2);
    const std::uint16_t ssvid = le16(data + 4);
    const std::string_view text(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

    const int fd = memfd_create("flashcfg", 0);
    if (fd < 0) return 0;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    require(BuildFlashCtrListFromFile(path.c_str()) == 0);
    const std::size_t entries = list_length();
    require(entries == expected_entries(text));
    check_entries();
    const SVersionCtrEntry* found = check_lookup(ssdid, ssvid);

    const auto device = std::make_unique<SDMDevice>();
    device->DeviceChipProperty.DeviceID = device_id;
    SDMDevice* adapter = device_id == 0 ? nullptr : device.get();
    if (g_VersionCtrEntryList != nullptr) {
        const SVersionCtrEntry reference = found != nullptr ? *found : *g_VersionCtrEntryList;
        check_policy(adapter, device_id, mode, reference);
    }

    // Read again: every entry twice, the same entry found first.
    require(BuildFlashCtrListFromFile(path.c_str()) == 0);
    require(list_length() == 2 * entries);
    require(check_lookup(ssdid, ssvid) == found);
    DeleteFlashCtrVersionList();
    require(g_VersionCtrEntryList == nullptr);
    g_iFlashMode = FLASH_MODE_STANDARD;
    ::close(fd);

    check_fill_version(text);
    return 0;
}
