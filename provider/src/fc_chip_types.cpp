/*
 * Looks up chip types and board families in tables of PCI ids, splits an adapter's VPD into
 * labelled texts, and formats or parses versions, link codes and WWNs. GetHBAVPDData reads the VPD
 * and passes it to PrintVPD, which cuts it into fields for PrintVPDField to store. The VPD and
 * option ROM texts are globals shared by all devices, and the VPD reader does not empty them. A
 * caller moving to another adapter must therefore call ClearVPDTexts first, or a field the new
 * adapter lacks keeps the previous one's text.
 */
#include "fc_chip_types.h"

#include "provider_log.h"

#include "morix/morix_api.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Each text holds its label and its data together, except g_multibootVersion, which holds the bare
// data. Nothing here locks these texts, so reading two devices at the same time would mix their
// values.
VpdText g_productId{}, g_partNumber{}, g_serialNumber{}, g_engineeringDateCode{}, g_miscInfo{}, g_manufacturingId{},
    g_efiVersion{}, g_fwVersion{}, g_biosVersion{}, g_fcodeVersion{}, g_fruNumberVersion{}, g_fcCodeVersion{},
    g_flashImageVersion{}, g_multibootVersion{};
VpdText g_optionROMBIOS{}, g_optionROMFCode{}, g_optionROMEFI{}, g_optionROMFirmware{};

namespace {

using Log = Brenik_NIC_Utils;

struct ChipId {
    std::uint16_t id;
    int chip_type;
};

// Every PCI device id listed with its chip type; an id not listed is of
// type 12.
constexpr ChipId kChipTypes[] = {
    {0x2100, 0},  {0x2200, 1},  {0x2300, 2},  {0x2310, 3},  {0x2312, 4},  {0x2322, 5},  {0x6312, 6},  {0x6322, 7},
    {0x5422, 8},  {0x5432, 9},  {0x2422, 10}, {0x2432, 11}, {0x2532, 12}, {0x2533, 12}, {0x8432, 13}, {0x8000, 14},
    {0x8001, 15}, {0x8020, 16}, {0x8021, 17}, {0x8022, 18}, {0x8023, 19}, {0x8030, 20}, {0x8031, 21}, {0x8831, 21},
    {0x8032, 22}, {0x8033, 23}, {0x2031, 24}, {0x2831, 24}, {0x2061, 25}, {0x2071, 25}, {0x2171, 25}, {0x2261, 25},
    {0x2271, 25}, {0x2371, 25}, {0x2871, 25}, {0x2971, 25}, {0x2A61, 25}, {0x2B61, 25}, {0x8041, 26}, {0x8044, 26},
    {0x2081, 27}, {0x2089, 27}, {0x2181, 27}, {0x2189, 27}, {0x2281, 27}, {0x2289, 27}, {0x2381, 27}, {0x2389, 27},
};

// An id alone does not settle the speed: a device must match an id here and a subsystem id in the
// next list, and carry the expected subvendor.
constexpr std::uint16_t kPelko16GbIds[] = {0x2071, 0x2171, 0x2261, 0x2271, 0x2371};
constexpr std::uint16_t kPelko16GbSubsystems[] = {0x0292, 0x0294, 0x0295, 0x0296, 0x0297, 0x029B, 0x029C, 0x029E,
                                                  0x02A2, 0x02A3, 0x02A4, 0x02A5, 0x02A7, 0x02A8, 0x02AD};
constexpr std::uint16_t kSarnothId = 0x2261;
constexpr std::uint16_t kSarnoth16GbSubsystems[] = {0x029B, 0x029C};
constexpr std::uint16_t kSarnoth32GbSubsystems[] = {0x0299, 0x029A};
constexpr std::uint16_t kPCIExpressIds[] = {0x2432, 0x2532, 0x5432, 0x8432, 0x8001, 0x8021};
constexpr std::uint16_t kSarnothFamily[] = {0x2261, 0x2A61, 0x2B61};
constexpr std::uint16_t kPelkoFamily[] = {0x2071, 0x2271, 0x2871, 0x2971};
constexpr std::uint16_t kVintFamily[] = {0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289, 0x2381, 0x2389};
// In the table above these types belong to the ids 0x8001, 0x8021, 0x8031 and 0x8831, and 0x8041
// and 0x8044.
constexpr int kConvergedChipTypes[] = {15, 17, 21, 26};

constexpr std::uint16_t k4GbId = 0x2422;
constexpr std::uint16_t k4GbAltId = 0x5422;
constexpr std::uint16_t k8GbId = 0x2532;
// The three thresholds rely on the numbering in kChipTypes, so renumbering a type can move it
// across one. Type 8 is 0x5422 and type 6 is 0x6312. An unlisted id counts as type 12 and passes
// all three.
constexpr int kFirstVpdChipType = 8;
constexpr int kFirstOptionRomChipType = 6;
constexpr int kFirst4GbChipType = 8;

template <class List, class Value>
bool listed(const List& list, Value value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

std::uint16_t device_id(const MORIX_SDMDevice* device) { return device->DeviceChipProperty.DeviceID; }

// The vendor is checked as well as the device id, so another vendor's chip with the same id is not
// taken for a family member. A null chip belongs to no family.
bool family_member(const CHIPPROPERTY* chip, std::span<const std::uint16_t> family) {
    return chip != nullptr && chip->VendorID == kBrenikVendorId && listed(family, chip->DeviceID);
}

// ---- VPD fields ----

struct VpdKeyword {
    char keyword[3];
    const char* label;
    VpdText* text;
    // Marks fields whose data loses its outer spaces and tabs before the label is put in front;
    // the others are stored as read.
    bool trimmed;
};

// The keywords stored, in the order they are tested; RM and V9 also keep
// the bare multiboot text.
const VpdKeyword kVpdKeywords[] = {
    {"PN", "Part Number:", &g_partNumber, false},
    {"EC", "Engineering Date Code:", &g_engineeringDateCode, false},
    {"SN", "Serial Number:", &g_serialNumber, false},
    {"V0", "Miscellaneous Information:", &g_miscInfo, false},
    {"MN", "Manufacturing Id:", &g_manufacturingId, false},
    {"V1", "EFI Driver Version:", &g_efiVersion, true},
    {"V3", "Firmware Version:", &g_fwVersion, true},
    {"V4", "BIOS Version:", &g_biosVersion, true},
    {"V5", "FCode Version:", &g_fcodeVersion, true},
    {"RM", "Flash Image Version:", &g_flashImageVersion, true},
    {"V9", "Flash Image Version:", &g_flashImageVersion, true},
    {"FC", "FC Code:", &g_fcCodeVersion, false},
    {"FN", "Fru Number:", &g_fruNumberVersion, false},
};

constexpr std::uint8_t kVpdEndTag = 0x78;
constexpr std::uint8_t kVpdReadOnlyTag = 0x90;
constexpr std::uint8_t kVpdReadWriteTag = 0x91;
constexpr std::uint8_t kVpdIdentifierTag = 0x82;
// Both kinds of field have a three-byte header: the identifier has its tag and a two-byte length,
// a keyword field has two letters and a one-byte length.
constexpr std::size_t kVpdHeader = 3;

// RM and V9 are recognised by the text they share, so another row pointing to g_flashImageVersion
// would also fill g_multibootVersion.
bool is_multiboot(const VpdKeyword& keyword) { return keyword.text == &g_flashImageVersion; }

// "label" then the data, at most its length and up to a zero byte.
void store_field(VpdText& to, const char* label, std::span<const std::uint8_t> data) {
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    // VPD data carries no terminator of its own, so both the length scan and the print are bounded
    // by the field's size. snprintf cuts a text that is too long and still terminates it.
    const std::size_t length = ::strnlen(bytes, data.size());
    std::snprintf(to.data(), to.size(), "%s%.*s", label, static_cast<int>(length), bytes);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// A length past the end is pulled back to the last character, so the terminator stays inside the
// span; an empty span is left alone.
void terminate_at(std::span<char> text, std::size_t length) {
    if (!text.empty()) text[std::min(length, text.size() - 1)] = '\0';
}

std::size_t text_length(std::span<const char> text) { return ::strnlen(text.data(), text.size()); }

}  // namespace

int GetYDQType(std::uint16_t deviceId) {
    for (const ChipId& chip : kChipTypes)
        if (chip.id == deviceId) return chip.chip_type;
    return kChipTypeUnknown;
}

// The 0 for a null device is also the type of 0x2100, so a caller that must tell the two apart has
// to test the pointer itself.
int GetYDQType(const MORIX_SDMDevice* device) { return device == nullptr ? 0 : GetYDQType(device_id(device)); }

bool IsConvergedChipType(int chipType) { return listed(kConvergedChipTypes, chipType); }

int GetYDQ4GbType(const MORIX_SDMDevice* device) {
    if (device == nullptr) return 0;
    // Clearing bit 0x10 folds each pair of ids into one: 0x2432 becomes 0x2422 and gives 1, 0x5432
    // becomes 0x5422 and gives 2.
    const auto id = static_cast<std::uint16_t>(device_id(device) & ~0x10u);
    if (id == k4GbId) return 1;
    if (id == k4GbAltId) return 2;
    return 0;
}

// Only 0x2532 qualifies. 0x2533 has the same chip type, 12, but gives 0 here.
int GetYDQ8GbType(const MORIX_SDMDevice* device) { return device != nullptr && device_id(device) == k8GbId; }

int GetYDQ4GbOrNewerType(const MORIX_SDMDevice* device) {
    // The comparison is on the chip type, not on the id: 0x2422 has type 10 and passes, while
    // 0x6322 has the larger id but type 7 and does not.
    return device != nullptr && GetYDQType(device) >= kFirst4GbChipType;
}

int isPelko16GHBA(const MORIX_SDMDevice* device) {
    if (device == nullptr || !listed(kPelko16GbIds, device_id(device))) return 0;
    const CHIPPROPERTY& chip = device->DeviceChipProperty;
    // The line is logged for each listed id before the subsystem is judged, so a board that is
    // turned down shows its ids too. The precision in %.32s stops the print after 32 characters
    // even if Model has no terminator.
    Log::DebugPrint("isPelko16GHBA: HBA[%u] Model=%.32s DeviceID=0x%04X SubSystemID=0x%04X SubVendorID=0x%04X",
                    device->Instance, device->DeviceNodeProperty.Model, chip.DeviceID, chip.SubSystemID,
                    chip.SubVendorID);
    return listed(kPelko16GbSubsystems, chip.SubSystemID) && chip.SubVendorID == kBrenikVendorId;
}

int isPelko32GHBA(const MORIX_SDMDevice* device) {
    // This is defined by exclusion: any device of the 32 Gb chip type that fails the 16 Gb test.
    // Adding a subsystem to the 16 Gb list therefore takes it out of this answer.
    return device != nullptr && GetYDQType(device) == kChipType32Gb && !isPelko16GHBA(device);
}

// The 16 Gb and 32 Gb boards share the id 0x2261 and differ only in subsystem. The subvendor is
// not checked, and since 0x029B and 0x029C are also in the Pelko list, one board can satisfy both
// this test and isPelko16GHBA.
int isSarnoth16GHBA(const MORIX_SDMDevice* device) {
    return device != nullptr && device_id(device) == kSarnothId &&
           listed(kSarnoth16GbSubsystems, device->DeviceChipProperty.SubSystemID);
}

int isSarnoth32GHBA(const MORIX_SDMDevice* device) {
    return device != nullptr && device_id(device) == kSarnothId &&
           listed(kSarnoth32GbSubsystems, device->DeviceChipProperty.SubSystemID);
}

int isPCIExpressHBA(const MORIX_SDMDevice* device) {
    return device != nullptr && listed(kPCIExpressIds, device_id(device));
}

int IsSarnothAdapter(const CHIPPROPERTY* chip) { return family_member(chip, kSarnothFamily); }
int IsPelkoAdapter(const CHIPPROPERTY* chip) { return family_member(chip, kPelkoFamily); }
int IsVintAdapter(const CHIPPROPERTY* chip) { return family_member(chip, kVintFamily); }

// ---- VPD ----

void ClearVPDTexts() {
    for (VpdText* text : {&g_productId, &g_partNumber, &g_serialNumber, &g_engineeringDateCode, &g_miscInfo,
                          &g_manufacturingId, &g_efiVersion, &g_fwVersion, &g_biosVersion, &g_fcodeVersion,
                          &g_fruNumberVersion, &g_fcCodeVersion, &g_flashImageVersion, &g_multibootVersion})
        text->fill('\0');
}

void ClearOptionROMTexts() {
    for (VpdText* text : {&g_optionROMBIOS, &g_optionROMFCode, &g_optionROMEFI, &g_optionROMFirmware}) text->fill('\0');
}

std::uint32_t GetHBAVPDData(const MORIX_SDMDevice* device) {
    // The result 1 covers a null device, a chip type below 8 and a failed allocation. Otherwise
    // the status of the VPD read is returned, with 0 for success.
    if (device == nullptr || GetYDQType(device) < kFirstVpdChipType) return 1;
    // The buffer starts zeroed and is released through CoreFree on every return path.
    const std::unique_ptr<std::uint8_t, decltype(&CoreFree)> buffer(
        static_cast<std::uint8_t*>(CoreZMalloc(kVpdReadSize)), &CoreFree);
    if (!buffer) return 1;
    std::uint32_t count = kVpdReadSize;
    const MorixStatus status = MORIX_GetVpd(device->DeviceHandle, 0, buffer.get(), &count);
    if (status == 0) {
        Log::DebugPrint("Brenik_FC_Port:GetHBAVPDData: SDGetVpd successful...");
        // The full buffer and the count go in separately, and PrintVPD uses the smaller, so a
        // count above kVpdReadSize cannot lead it past the buffer.
        PrintVPD(std::span<const std::uint8_t>(buffer.get(), kVpdReadSize), count);
    } else {
        Log::DebugPrint("Brenik_FC_Port:GetHBAVPDData: SDGetVpd failed ret = %u...", status);
    }
    return status;
}

void PrintVPD(std::span<const std::uint8_t> vpd, std::uint32_t count) {
    const std::size_t end = std::min<std::size_t>(count, vpd.size());
    std::size_t p = 0;
    while (p < end) {
        const std::uint8_t tag = vpd[p];
        if (tag == kVpdEndTag) return;
        // Only the three header bytes of a section are stepped over, not its contents, so the
        // keyword fields inside it are met by this same loop. A zero byte is skipped with the two
        // after it.
        if (tag == kVpdReadOnlyTag || tag == kVpdReadWriteTag || tag == 0x00) {
            p += kVpdHeader;
            continue;
        }
        if (p + kVpdHeader > end) return;
        // The identifier's length has its low byte first: 0x2C 0x01 means 44 + 256 = 300 bytes. A
        // keyword field keeps its length in the third byte alone.
        const std::size_t length =
            tag == kVpdIdentifierTag ? vpd[p + 1] + 256u * vpd[p + 2] : static_cast<std::size_t>(vpd[p + 2]);
        // The subtraction cannot wrap, because the test above has shown that three header bytes
        // fit. A field claiming more than what is left ends the walk, and the fields stored before
        // it remain.
        if (length > end - p - kVpdHeader) return;
        PrintVPDField(&vpd[p], vpd.subspan(p + kVpdHeader, length));
        // Each step advances by at least three bytes, so the loop ends even when fields have
        // length 0.
        p += length + kVpdHeader;
    }
}

// The first argument points to the header, of which the first one or two bytes are read to choose
// the text; the second holds only the data. A keyword that is not in the table is ignored.
void PrintVPDField(const std::uint8_t* field, std::span<const std::uint8_t> data) {
    if (field == nullptr || data.data() == nullptr) {
        Log::DebugPrint("PrintVPDField: no field or no data");
        return;
    }
    if (field[0] == kVpdIdentifierTag) {
        store_field(g_productId, "Product Identifier:", data);
        return;
    }
    for (const VpdKeyword& keyword : kVpdKeywords) {
        if (field[0] != keyword.keyword[0] || field[1] != keyword.keyword[1]) continue;
        if (!keyword.trimmed) {
            store_field(*keyword.text, keyword.label, data);
            return;
        }
        VpdText scratch{};
        // The VPD is read-only, so trimming works on a copy. One byte of the zeroed scratch is
        // kept free, which leaves the copied data terminated for Trim.
        std::copy_n(data.begin(), std::min(data.size(), scratch.size() - 1), scratch.begin());
        Trim(scratch);
        const auto trimmed =
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(scratch.data()), text_length(scratch));
        // The label is added after trimming: the V3 data "  8.01 " becomes "Firmware
        // Version:8.01". Where both RM and V9 occur, the later one in the VPD stays.
        store_field(*keyword.text, keyword.label, trimmed);
        if (is_multiboot(keyword)) store_field(g_multibootVersion, "", trimmed);
        return;
    }
}

// ---- Versions, MAC address, PCI link ----

const char* GetHBAOptionROMVersions(const MORIX_SDMDevice* device) {
    // For a null device or a chip type below 6 nothing is rewritten, and the returned pointer
    // shows whatever the firmware text already held.
    if (device == nullptr || GetYDQType(device) < kFirstOptionRomChipType) return g_optionROMFirmware.data();
    const DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
    // CleanStr returns 1 without touching its destination when the source is empty, so the
    // previous device's BIOS text has to be removed here.
    if (CleanStr(field_text(node.OptionRomVersion), g_optionROMBIOS) != 0) g_optionROMBIOS[0] = '\0';
    // Each version counts only if its BIValid bit is set, otherwise its text becomes "N/A". The
    // bytes are widened to unsigned to match %u.
    const auto print = [](VpdText& to, bool valid, const char* format, auto... bytes) {
        if (valid)
            std::snprintf(to.data(), to.size(), format, static_cast<unsigned>(bytes)...);
        else
            copy_text(to, "N/A");
    };
    const bool fcode = (node.BIValid & SD_BIVALID_FLASH_FCODE) != 0;
    // Chips from type 8 on print two FCode parts, so bytes 3 and 7 give "3.07". Older ones print
    // three, so 1, 2 and 3 give "1.02.03".
    if (GetYDQ4GbOrNewerType(device))
        print(g_optionROMFCode, fcode, "%u.%02u", node.BIFCodeVersion[0], node.BIFCodeVersion[1]);
    else
        print(g_optionROMFCode, fcode, "%u.%02u.%02u", node.BIFCodeVersion[0], node.BIFCodeVersion[1],
              node.BIFCodeVersion[2]);
    print(g_optionROMEFI, (node.BIValid & SD_BIVALID_FLASH_EFI) != 0, "%u.%02u", node.BIEfiVersion[0],
          node.BIEfiVersion[1]);
    print(g_optionROMFirmware, (node.BIValid & SD_BIVALID_FLASH_FW) != 0, "%u.%02u.%02u", node.BIFwVersion[0],
          node.BIFwVersion[1], node.BIFwVersion[2]);
    // Four texts are filled but only the firmware one is returned; the others are read from their
    // globals. The pointer refers to shared storage, so a later call changes what it shows.
    return g_optionROMFirmware.data();
}

int GetDeviceMacAddress(const MORIX_SDMDevice* device, std::span<std::uint8_t, 6> mac) {
    constexpr std::size_t kMacOffset = 64;
    if (device == nullptr) return 1;
    // The six bytes at offsets 64 to 69 come from the NVRAM image held in the device structure;
    // the hardware is not read here.
    std::copy_n(device->DeviceCurrentNVRAM + kMacOffset, mac.size(), mac.begin());
    Log::DebugPrint("GetDeviceMacAddress: MAC Address=%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                    mac[4], mac[5]);
    return 0;
}

namespace {

struct CodeText {
    std::uint16_t code;
    const char* text;
};

constexpr CodeText kPCIWidths[] = {{1, "x1"}, {2, "x2"}, {4, "x4"}, {8, "x8"}, {16, "x16"}, {24, "x32"}};
constexpr CodeText kPCISpeeds[] = {{1, "2.5 Gtps"}, {2, "5.0 Gtps"}, {3, "8 Gtps"}, {4, "16 Gtps"}, {8, "32 Gtps"}};

// Rows and fallbacks are string literals, so the returned pointer stays valid and must not be
// freed.
const char* text_of_code(std::span<const CodeText> table, std::uint16_t code, const char* unknown) {
    for (const CodeText& row : table)
        if (row.code == code) return row.text;
    return unknown;
}

}  // namespace

const char* GetPCIWidthString(std::uint16_t code) { return text_of_code(kPCIWidths, code, "Unknown Width"); }
const char* GetPCISpeedString(std::uint16_t code) { return text_of_code(kPCISpeeds, code, "Unknown Speed"); }

// Only a null destination gives false. An unknown code still returns true, with "Unknown Width" as
// the text.
bool GetPCIWidthString(std::uint16_t code, std::string* destination) {
    if (destination == nullptr) return false;
    *destination = GetPCIWidthString(code);
    return true;
}

bool GetPCISpeedString(std::uint16_t code, std::string* destination) {
    if (destination == nullptr) return false;
    *destination = GetPCISpeedString(code);
    return true;
}

// ---- Texts ----

int copy_text(std::span<char> to, std::string_view text) {
    if (to.empty()) return 0;
    // One place is kept for the terminator, so "12345" copied into four characters becomes "123"
    // and 3 is returned.
    const std::size_t n = std::min(text.size(), to.size() - 1);
    std::copy_n(text.begin(), n, to.begin());
    to[n] = '\0';
    return static_cast<int>(n);
}

int CleanStr(std::string_view source, std::span<char> destination) {
    if (source.empty() || destination.empty()) return 1;
    // At most one leading whitespace character is dropped. The cast matters because isspace is
    // undefined for negative char values.
    if (std::isspace(static_cast<unsigned char>(source.front())) != 0) source.remove_prefix(1);
    std::size_t n = 0;
    for (const char c : source) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters and bytes above 127 are left out and the text closes up around them;
        // letters, digits, whitespace and punctuation stay.
        if (byte > 127 || (std::isalnum(byte) == 0 && std::isspace(byte) == 0 && std::ispunct(byte) == 0)) continue;
        if (n + 1 >= destination.size()) break;
        destination[n++] = c;
    }
    destination[n] = '\0';
    return 0;
}

void RTrim(std::span<char> text) {
    std::size_t length = text_length(text);
    while (length > 0 && blank(text[length - 1])) --length;
    terminate_at(text, length);
}

void LTrim(std::span<char> text) {
    // Text beyond kVpdTextSize - 1 characters is cut off, even when the span is larger.
    const std::size_t length = std::min(text_length(text), kVpdTextSize - 1);
    std::size_t first = 0;
    while (first < length && blank(text[first])) ++first;
    // The ranges overlap, which std::copy permits because the destination starts before the
    // source. "  ab" has length 4 and first 2, so "ab" moves to the front and the end is set at 2.
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(first), text.begin() + static_cast<std::ptrdiff_t>(length),
              text.begin());
    terminate_at(text, length - first);
}

void Trim(std::span<char> text) {
    if (text_length(text) == 0) return;
    // Trimming the right end first turns an all-blank text into an empty one, which then needs no
    // left trim.
    RTrim(text);
    if (text_length(text) > 0) LTrim(text);
}

// Size 0 gives null in both allocators, where the standard functions may return either null or a
// unique pointer.
void* CoreMalloc(std::size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void* CoreZMalloc(std::size_t size) { return size == 0 ? nullptr : std::calloc(1, size); }
void CoreFree(void* block) { std::free(block); }

std::uint32_t getVersion(std::span<char> text) {
    std::string_view rest(text.data(), text_length(text));
    std::uint32_t sum = 0;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" .\t\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" .\t\n"), rest.size());
        // The parts are added up: "4.03.01" gives 4 + 3 + 1 = 8. The sum does not order versions,
        // since "1.10" and "2.9" both give 11. Base 10 keeps "08" from being read as octal, and a
        // part that does not start with a number adds 0.
        sum += static_cast<std::uint32_t>(std::strtoul(std::string(rest.substr(0, end)).c_str(), nullptr, 10));
        rest.remove_prefix(end);
    }
    // The caller's text is changed in place when the parts sum to 0, as for "0.00" or an empty
    // text.
    if (sum == 0) copy_text(text, "N/A");
    return sum;
}

// ---- WWN texts ----

std::string wwn_text(std::span<const std::uint8_t, 8> wwn, bool upper) {
    // Eight pairs of digits, seven colons and the terminator fill the 24 characters exactly.
    char text[24];
    std::snprintf(text, sizeof text,
                  upper ? "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X" : "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x",
                  wwn[0], wwn[1], wwn[2], wwn[3], wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

namespace {

// The -1 lets parse_wwn_text use one call both to test a character and to convert it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool parse_wwn_text(std::string_view text, std::span<std::uint8_t, 8> wwn) {
    const auto is_blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // all_of is true for an empty range, so empty text is refused along with blank text, and wwn
    // is left untouched.
    if (std::all_of(text.begin(), text.end(), is_blank)) return false;
    std::array<unsigned, 8> bytes{};
    std::size_t p = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            if (p >= text.size() || text[p] != ':') break;
            ++p;
        }
        while (p < text.size() && is_blank(text[p])) ++p;
        int digits = 0;
        unsigned value = 0;
        // At most two digits make a byte, so "2100" gives 0x21 and then stops, because a colon
        // must come next.
        while (digits < 2 && p < text.size() && hex_digit(text[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit(text[p++]));
            ++digits;
        }
        if (digits == 0) break;
        bytes[i] = value;
    }
    // Parsing stops quietly at the first mismatch, and the bytes not reached stay 0: "21:00:zz"
    // yields 0x21 followed by seven zeros and still returns true. A caller that needs a complete
    // WWN must check the text itself.
    std::transform(bytes.begin(), bytes.end(), wwn.begin(), [](unsigned b) { return static_cast<std::uint8_t>(b); });
    return true;
}
