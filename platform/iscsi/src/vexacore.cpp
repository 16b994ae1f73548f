// The stand-in of the iSCSI command-line core (libvexacore.so): its HBA
// table built from the simulated host's iSCSI functions, the targets and
// their LUNs, saving and re-reading a port's settings, the boot code, the
// chip tests, the statistics queries and the configuration file and trace.
// Every call that reaches the device is journaled and may be failed by a
// test (bksim/iscsi.h).
#include "core.h"

#include "brenik/paths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

namespace iscsi_standin::core {
namespace {

// Offsets of the target table's entries, the target records and the LUN
// entries.
namespace entry {
// Entry i starts at byte i * 48, so the LUN count of entry 2 is at 2 * 48 + 16 = 112. Both kTarget
// and kLuns hold raw addresses of buffers that the Hba owns.
constexpr std::size_t kSize = 48, kTarget = 0, kLunCount = 16, kLuns = 24;
}
namespace target {
// The fields abut: 16 address bytes from 160, the IPv6 marker word at 176, the name from 180 to
// 435 and the alias from 436. Widening one runs into the next.
constexpr std::size_t kSize = 512, kPort = 110, kAddress = 160, kName = 180, kAlias = 436, kId = 480, kState = 484,
                      kSavedWord = 496;
}
namespace lun {
// The text widths come from the gaps between offsets: 11 - 2 = 9 bytes of vendor, 28 - 11 = 17 of
// product, 36 - 28 = 8 of revision.
constexpr std::size_t kSize = 76, kNumber = 0, kVendor = 2, kProduct = 11, kRevision = 28, kLunSize = 36,
                      kName = 40;
}
// Offsets of the trace settings.
namespace trace {
constexpr std::size_t kSize = sizeof(VEXA_TRACE_CFG), kToFile = 7500, kFileName = 7516, kFileNameWidth = 256;
}

// Owns the HBAs by slot. HBA_hbaTable holds bare pointers into these objects, so the two arrays
// must be filled and cleared together.
std::array<std::unique_ptr<Hba>, VEXA_HBA_SLOTS> g_hbas;
// Slot that checkIfZIOSupported asks about. It survives a table clean, so readers go through
// hba_at and must expect null.
std::uint32_t g_current_instance = 0;

template <class T>
void put_pointer(Bytes b, std::size_t at, T* pointer) {
    // Stores the address itself, not what it points to, so the buffer behind it must stay where it
    // is. The byte copy needs no alignment at the offset.
    std::memcpy(b.data() + at, &pointer, sizeof pointer);
}

// Builds one target record and links it into the target table. The table and the outer vector must
// already have their full size, as build_hba arranges.
void fill_target(Hba& hba, std::size_t index) {
    const bksim::IscsiTarget& t = hba.function.targets[index];
    std::vector<std::uint8_t>& record = hba.targets[index];
    // This may allocate the buffer, so the record's address is put in the table only at the end.
    // Resizing the record later would leave a dangling entry.
    record.assign(target::kSize, 0);
    put16(record, target::kPort, t.port);
    std::array<std::uint8_t, 16> address{};
    const bool v6 = t.ip.find(':') != std::string::npos;
    // Text that does not parse leaves both the address and the IPv6 marker zero. An IPv4 address
    // fills the first 4 bytes and leaves the other 12 zero.
    if (::inet_pton(v6 ? AF_INET6 : AF_INET, t.ip.c_str(), address.data()) == 1) {
        std::copy(address.begin(), address.end(), record.begin() + target::kAddress);
        put16(record, target::kAddress + 16, v6 ? 1 : 0);
    }
    put_text(record, target::kName, 256, t.name);
    put_text(record, target::kAlias, 32, t.alias);
    put32(record, target::kId, static_cast<std::uint32_t>(index));
    put32(record, target::kState, t.state);
    // The word is inverted: 0 means the target is saved.
    put16(record, target::kSavedWord, t.saved ? 0 : VEXA_TARGET_NOT_SAVED);
    put_pointer(Bytes(hba.target_table), index * entry::kSize + entry::kTarget, record.data());
}

void fill_bootcode(Hba& hba) {
    const Bytes data(hba.bootcode_data(), boot::kSize);
    // Data kept by hbaBootcode_SetBootcode wins over the host's description, but only at exactly
    // the expected size. Any other size falls through to the described values.
    if (const auto saved = bksim::iscsi_saved(hba.slot, "bootcode"); saved && saved->size() == boot::kSize) {
        std::copy(saved->begin(), saved->end(), data.begin());
        return;
    }
    const bksim::IscsiBoot& b = hba.function.boot;
    put16(data, boot::kFlags, b.flags);
    put8(data, boot::kPriId, b.pri_id);
    put64(data, boot::kPriLun, b.pri_lun);
    put8(data, boot::kSecId, b.sec_id);
    put64(data, boot::kSecLun, b.sec_lun);
    put8(data, boot::kState, b.state);
    put_text(data, boot::kVendor, 12, b.vendor_id, false);
    put8(data, boot::kVendorLength, static_cast<std::uint8_t>(b.vendor_id.size()));
    put_text(data, boot::kClient, 12, b.client_id, false);
    put8(data, boot::kClientLength, static_cast<std::uint8_t>(b.client_id.size()));
}

// The record holds addresses of buffers inside this Hba. It is built on the heap, so moving the
// unique_ptr into g_hbas leaves those addresses valid.
std::unique_ptr<Hba> build_hba(const bksim::IscsiFunction& f) {
    auto hba = std::make_unique<Hba>();
    hba->slot = f.slot;
    hba->function = f;
    hba->ifw = port_ifw(f);
    // Zeroing the whole table gives entries beyond the function's targets a null record pointer
    // and a LUN count of 0.
    hba->target_table.assign(VEXA_TARGET_ENTRIES * entry::kSize, 0);
    hba->targets.resize(f.targets.size());
    // One list per table entry, not per target, because HBA_cleanup walks every entry.
    hba->luns.resize(VEXA_TARGET_ENTRIES);
    for (std::size_t i = 0; i < f.targets.size(); ++i) fill_target(*hba, i);
    const Bytes r(hba->record);
    // An unusable function still sits at its own slot in both arrays, but its record does not show
    // that slot. Use Hba::slot when the real index is needed.
    put32(r, hba::kInstance, f.usable ? f.slot : VEXA_UNUSABLE_INSTANCE);
    put32(r, hba::kDevice, device_instance_of(f.slot));
    // Callers reach the settings through this address, and hba_of_operand recognises an HBA by it,
    // so ifw must never be reallocated after this.
    put_pointer(r, hba::kIfw, hba->ifw.data());
    put_text(r, hba::kSerial, hba::kSerialWidth, f.serial);
    std::copy(f.mac.begin(), f.mac.end(), r.begin() + hba::kMac);
    fill_bootcode(*hba);
    put_pointer(r, hba::kTargetTable, hba->target_table.data());
    put32(r, hba::kChipId, f.chip_id);
    return hba;
}

// A device call on the HBA of this instance: the injected status, or none.
std::optional<std::uint32_t> injected(std::string_view call, std::uint32_t slot, std::uint64_t value = 0) {
    return bksim::iscsi_call(call, slot, value);
}

// The option list: keys to values, as the configuration file gave them.
using Options = std::map<std::string, std::string>;
// The cast holds only for a list set up by listm_init. A null list and a freed one both come back
// as null, so callers need one test.
Options* options_of(LISTM* list) { return list == nullptr ? nullptr : static_cast<Options*>(list->Items); }

std::array<std::uint8_t, trace::kSize> g_trace_cfg{};
// Starts silent: trace_open_file then still creates and checks the file but writes nothing to it.
std::int32_t g_trace_silent = 1;

// Strips carriage returns too, so files with CRLF line ends read the same. For "  KEY \r", first
// is 2 and the last kept character is at 4, giving 3 characters, "KEY".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

template <class Stats>
int32_t current_stats(std::string_view call, uint32_t slot, Stats* stats) {
    // The arguments are checked before the device call, so a call with a bad slot or null buffer
    // is refused without reaching injected.
    Hba* hba = hba_at(slot);
    if (hba == nullptr || stats == nullptr) return 1;
    if (const auto status = injected(call, slot)) return static_cast<int32_t>(*status);
    const Bytes words = bytes_of(stats, sizeof(Stats));
    // The smaller of the two counts bounds the copy. With 3 described counters and an 80-byte
    // structure, min(3, 10) = 3 words are written and bytes 24 onwards keep the caller's contents.
    const std::size_t count = std::min(hba->function.stats.size(), sizeof(Stats) / 8);
    for (std::size_t i = 0; i < count; ++i) put64(words, i * 8, hba->function.stats[i]);
    return 0;
}

// Finds the owner of a pointer that came in from a caller. The matchers in this file compare
// addresses and do not read through the pointer, so an unknown one simply yields null.
Hba* hba_where(auto&& matches) {
    for (const auto& hba : g_hbas)
        if (hba && matches(*hba)) return hba.get();
    return nullptr;
}

}  // namespace

// An out-of-range slot and an empty one both give null, so callers need no range check of their
// own.
Hba* hba_at(std::uint32_t slot) { return slot < VEXA_HBA_SLOTS ? g_hbas[slot].get() : nullptr; }
// Matches by address: a copy of a record is not recognised, even with equal contents.
Hba* hba_of(const VEXA_HBA* record) {
    return hba_where([&](Hba& h) { return h.as_record() == record; });
}
Hba* hba_of_bootcode(const VEXA_BOOTCODE_DATA* data) {
    return hba_where([&](Hba& h) { return h.bootcode_data() == reinterpret_cast<const std::uint8_t*>(data); });
}
// The operand must point exactly VEXA_IFW_OPERAND bytes into an HBA's settings block. The
// parameter operations rely on this to learn which HBA they serve.
Hba* hba_of_operand(const std::uint8_t* operand) {
    return hba_where([&](Hba& h) { return h.ifw.data() + VEXA_IFW_OPERAND == operand; });
}

}  // namespace iscsi_standin::core

using namespace iscsi_standin;
using namespace iscsi_standin::core;

extern "C" {

VEXA_HBA* HBA_hbaTable[VEXA_HBA_SLOTS];

// ---- HBA table ----

int32_t HBA_initHBATable(void) {
    // A failure here comes before the clean, so the previous table stays usable.
    if (const auto status = bksim::iscsi_call("HBA_initHBATable", std::nullopt)) return static_cast<int32_t>(*status);
    // Destroys the old HBAs, which invalidates every record, settings and LUN pointer handed out
    // earlier. Slots without a function then stay null.
    HBA_cleanHBATable();
    for (const bksim::IscsiFunction& f : bksim::iscsi_functions()) {
        g_hbas[f.slot] = build_hba(f);
        HBA_hbaTable[f.slot] = g_hbas[f.slot]->as_record();
    }
    return 0;
}

void HBA_cleanup(void) {
    // The LUN lists go; the table stays until it is cleaned.
    for (const auto& hba : g_hbas) {
        if (!hba) continue;
        for (std::size_t i = 0; i < VEXA_TARGET_ENTRIES; ++i) {
            // The list is emptied and its entry reset together, so that no entry still advertises
            // LUNs that are gone. HBATGT_LoadTgtLunInfo can fill it again.
            hba->luns[i].clear();
            const Bytes e = Bytes(hba->target_table).subspan(i * entry::kSize, entry::kSize);
            put32(e, entry::kLunCount, 0);
            put_pointer<std::uint8_t>(e, entry::kLuns, nullptr);
        }
    }
}

void HBA_cleanHBATable(void) {
    for (std::size_t slot = 0; slot < VEXA_HBA_SLOTS; ++slot) {
        // The public pointer goes first, so the table does not point at a destroyed HBA.
        HBA_hbaTable[slot] = nullptr;
        g_hbas[slot].reset();
    }
}

// Builds the target's LUN list and publishes it in the target table. The list stays owned by the
// HBA, and its address holds until the next load for this target or until the table is cleaned.
int32_t HBATGT_LoadTgtLunInfo(uint32_t instance, uint32_t index, int32_t) {
    Hba* hba = hba_at(instance);
    if (hba == nullptr || index >= hba->function.targets.size()) return 1;
    if (const auto status = injected("HBATGT_LoadTgtLunInfo", instance, index)) return static_cast<int32_t>(*status);
    const auto& luns = hba->function.targets[index].luns;
    std::vector<std::uint8_t>& list = hba->luns[index];
    // At least one blank entry is allocated, so a target without LUNs gets a count of 0 but a
    // non-null list: 76 bytes for no LUNs, 228 for three.
    list.assign(std::max<std::size_t>(luns.size(), 1) * lun::kSize, 0);
    for (std::size_t i = 0; i < luns.size(); ++i) {
        const Bytes l = Bytes(list).subspan(i * lun::kSize, lun::kSize);
        put16(l, lun::kNumber, luns[i].lun);
        put_text(l, lun::kVendor, lun::kProduct - lun::kVendor, luns[i].vendor);
        put_text(l, lun::kProduct, lun::kRevision - lun::kProduct, luns[i].product);
        put_text(l, lun::kRevision, lun::kLunSize - lun::kRevision, luns[i].revision);
        std::memcpy(l.data() + lun::kLunSize, &luns[i].size, sizeof(float));
        put_text(l, lun::kName, 32, luns[i].wwuln, false);
    }
    // Published only once the list is complete. The address is rewritten at each load because the
    // assign above may have moved the buffer.
    const Bytes e = Bytes(hba->target_table).subspan(index * entry::kSize, entry::kSize);
    put32(e, entry::kLunCount, static_cast<std::uint32_t>(luns.size()));
    put_pointer(e, entry::kLuns, list.data());
    return 0;
}

// Asks the simulated host rather than g_hbas, so the count does not depend on HBA_initHBATable
// having run.
int32_t OSD_GetHBACount(uint32_t, uint32_t* count) {
    if (count == nullptr) return 1;
    *count = bksim::iscsi_hba_count();
    return 0;
}

int32_t HBA_setCurrentInstance(uint32_t instance) {
    // A refused instance leaves the earlier selection in force.
    if (hba_at(instance) == nullptr) return 1;
    g_current_instance = instance;
    return 0;
}

int32_t HBA_canReset(uint32_t instance) {
    Hba* hba = hba_at(instance);
    // Here 0 means "no", not success, so a missing HBA and an injected failure of whatever status
    // both read as not resettable.
    if (hba == nullptr || injected("HBA_canReset", instance)) return 0;
    return hba->function.can_reset ? 1 : 0;
}

// ---- Port settings ----

int32_t HBA_SavePort(VEXA_HBA* record, int32_t* resetNeeded, uint32_t instance) {
    // The record and the instance must name the same HBA. The comparison uses the slot, because an
    // unusable function's record carries a different instance.
    Hba* hba = hba_of(record);
    if (hba == nullptr || hba->slot != instance) return 1;
    if (const auto status = injected("HBA_SavePort", instance)) return static_cast<int32_t>(*status);
    // The first word of the block collects the change kinds. Bit 0 asks for a reset: 3 & 1 gives
    // 1, while 2 & 1 gives 0.
    const std::uint32_t changes = get32(hba->ifw, 0);
    std::vector<std::uint8_t> kept = hba->ifw;
    // Only the saved copy loses its change word, so a later read of the port starts with no
    // changes pending. The block in memory keeps its word.
    put32(kept, 0, 0);
    bksim::iscsi_save(hba->slot, "ifw", kept);
    if (resetNeeded != nullptr) *resetNeeded = (changes & 1) != 0 ? 1 : 0;
    return 0;
}

int32_t HBA_getHbaIFW(uint32_t instance) {
    Hba* hba = hba_at(instance);
    if (hba == nullptr) return 1;
    if (const auto status = injected("HBA_getHbaIFW", instance)) return static_cast<int32_t>(*status);
    // Takes the saved settings if there are some, else the described ones, and so drops edits that
    // were applied but not saved.
    const std::vector<std::uint8_t> port = port_ifw(hba->function);
    // Copied in place, not assigned, because the record's pointer and hba_of_operand depend on the
    // buffer's address. Both sources are kIfwSize bytes long.
    std::copy(port.begin(), port.end(), hba->ifw.begin());
    return 0;
}

// ---- Boot code ----

int32_t checkBootcodeSupport(const VEXA_BOOTCODE_DATA* data) {
    // The result is a status: 0 means supported, and 1 covers both unsupported and unknown data.
    const Hba* hba = hba_of_bootcode(data);
    return hba != nullptr && hba->function.boot.supported ? 0 : 1;
}

int32_t hbaVersionCheck_BootcodeDhcp(const VEXA_HBA* record) {
    const Hba* hba = hba_of(record);
    return hba == nullptr ? 0 : static_cast<int32_t>(hba->function.boot.version_check);
}

int32_t hbaBootcode_IsEnabled(const VEXA_HBA* record) {
    Hba* hba = hba_of(record);
    return hba != nullptr && (get16({hba->bootcode_data(), boot::kSize}, boot::kFlags) & boot::kEnabled) != 0;
}

int32_t hbaBootcode_SetBootcode(uint32_t instance, const VEXA_BOOTCODE_INFO* info, int32_t withDhcp) {
    Hba* hba = hba_at(instance);
    // The info must wrap the HBA's own boot data. Callers edit that in place, so nothing is copied
    // from info, and a private copy is refused.
    if (hba == nullptr || info == nullptr || hba->bootcode_data() != reinterpret_cast<const std::uint8_t*>(&info->BootcodeData))
        return 1;
    if (const auto status = injected("hbaBootcode_SetBootcode", instance, static_cast<std::uint64_t>(withDhcp)))
        return static_cast<int32_t>(*status);
    // Saves the whole image, including what setBootcodeFlags changed. The next HBA_initHBATable
    // picks it up through fill_bootcode.
    bksim::iscsi_save(hba->slot, "bootcode", {hba->bootcode_data(), boot::kSize});
    return 0;
}

int32_t HBA_SyncBootcodeDHCP(VEXA_HBA* record) {
    Hba* hba = hba_of(record);
    if (hba == nullptr) return 1;
    return static_cast<int32_t>(injected("HBA_SyncBootcodeDHCP", hba->slot).value_or(0));
}

// Changes the boot data in memory only; hbaBootcode_SetBootcode makes it last. Just the mode's
// range is checked here, so card and DHCP rules are left to validateBotcodeUserInput.
int32_t setBootcodeFlags(VEXA_HBA* record, uint8_t bootMode) {
    // Boot mode to the flags' mode code and root path and vendor switches.
    struct ModeFlags {
        std::uint8_t code;
        std::uint16_t switches;
    };
    // Indexed by bootMode - 1. Modes 3, 4 and 5 share code 2 and differ only in their switches, so
    // the code alone does not identify the mode.
    constexpr ModeFlags kModes[] = {{0, 0},
                                    {1, 0},
                                    {2, boot::kRootPath},
                                    {2, boot::kVendorId},
                                    {2, boot::kRootPath | boot::kVendorId},
                                    {4, boot::kRootPath | boot::kVendorId},
                                    {3, 0}};
    Hba* hba = hba_of(record);
    if (hba == nullptr || bootMode < 1 || std::size_t{bootMode} > std::size(kModes)) return 1;
    if (const auto status = injected("setBootcodeFlags", hba->slot, bootMode)) return static_cast<int32_t>(*status);
    const Bytes data(hba->bootcode_data(), boot::kSize);
    const ModeFlags mode = kModes[bootMode - 1];
    // Drops the old mode code in the high byte and both switches, and keeps the other low bits.
    // From 0x0300, mode 6 leaves 0, then sets 0x0400 plus both switches.
    std::uint16_t flags = get16(data, boot::kFlags) & 0x00FF & ~(boot::kRootPath | boot::kVendorId);
    flags |= static_cast<std::uint16_t>(mode.code << 8) | mode.switches;
    put16(data, boot::kFlags, flags);
    return 0;
}

// Returns 0 for an allowed combination. Mode 3 with DHCP on an ordinary card passes, but fails on
// an OEM card; modes 1, 2 and 7 depend on neither argument.
int32_t validateBotcodeUserInput(int32_t tcpDhcp, int32_t oemCard, uint8_t bootMode) {
    if (bootMode < 1 || bootMode > 7) return 1;
    if (bootMode == 6 && oemCard == 0) return 1;  // the OEM DHCP mode
    if (bootMode == 3 && oemCard != 0) return 1;  // root path alone: not on OEM cards
    if (bootMode >= 3 && bootMode <= 6 && tcpDhcp == 0) return 1;  // DHCP-given boot needs DHCP
    return 0;
}

int32_t getTCPDHCP(uint8_t* operand, void*) {
    const Hba* hba = hba_of_operand(operand);
    // Reads the live settings block, so an applied but unsaved change already counts. An unknown
    // operand reads as off.
    return hba == nullptr ? 0 : static_cast<int32_t>(ifw_value(hba->ifw, "TCP_DHCP"));
}

int32_t rootPathOn(const VEXA_HBA* record) {
    Hba* hba = hba_of(record);
    // Reflects the boot data in memory: after setBootcodeFlags the root path is on for modes 3, 5
    // and 6.
    return hba != nullptr && (get16({hba->bootcode_data(), boot::kSize}, boot::kFlags) & boot::kRootPath) != 0;
}

int32_t vendorOn(const VEXA_HBA* record) {
    Hba* hba = hba_of(record);
    // After setBootcodeFlags the vendor switch is on for modes 4, 5 and 6.
    return hba != nullptr && (get16({hba->bootcode_data(), boot::kSize}, boot::kFlags) & boot::kVendorId) != 0;
}

int32_t isYRMCard(const VEXA_HBA* record) {
    const Hba* hba = hba_of(record);
    return hba != nullptr && hba->function.boot.oem ? 1 : 0;
}

// ---- Chip ----

int32_t hba_isK4X(uint32_t instance) {
    const Hba* hba = hba_at(instance);
    return hba != nullptr && hba->function.k4x ? 1 : 0;
}

int32_t hba_isWennaAdapter(uint32_t instance) {
    const Hba* hba = hba_at(instance);
    return hba != nullptr && hba->function.wenna ? 1 : 0;
}

int32_t checkIfZIOSupported(void) {
    // Takes no instance, so HBA_setCurrentInstance must come first; until then slot 0 is asked.
    // The result is 0 for supported, unlike the chip tests above.
    const Hba* hba = hba_at(g_current_instance);
    return hba != nullptr && hba->function.zio ? 0 : 1;
}

int32_t CORE_IsiSCSIGen2ChipSupported(uint32_t chipId) {
    return chipId == 0x8022 || chipId == 0x8032 || chipId == 0x8042 ? 1 : 0;
}

// The four queries differ in the journaled call name and in the structure, whose size limits how
// many counters current_stats writes.
int32_t HBA_GetCurrentStats4010(uint32_t slot, VEXA_STATS_4010* stats) {
    return current_stats("HBA_GetCurrentStats4010", slot, stats);
}
int32_t HBA_GetCurrentStats4022(uint32_t slot, VEXA_STATS_4022* stats) {
    return current_stats("HBA_GetCurrentStats4022", slot, stats);
}
int32_t HBA_GetCurrentStats4032(uint32_t slot, VEXA_STATS_4032* stats) {
    return current_stats("HBA_GetCurrentStats4032", slot, stats);
}
int32_t HBA_GetCurrentStatsGen2(uint32_t slot, VEXA_STATS_GEN2* stats) {
    return current_stats("HBA_GetCurrentStatsGen2", slot, stats);
}

// ---- Configuration and trace ----

int32_t listm_init(LISTM* list, uint32_t maxItems, uint32_t keySize, uint32_t valueSize) {
    if (list == nullptr) return 1;
    // Ownership passes to the untyped Items pointer, and only listm_free gives it back. A list
    // must be freed before it is initialised again.
    list->Items = std::make_unique<Options>().release();
    list->MaxItems = maxItems;
    list->KeySize = keySize;
    list->ValueSize = valueSize;
    return 0;
}

void listm_free(LISTM* list) {
    if (list == nullptr) return;
    // The map is deleted when owned leaves scope. Clearing Items makes a second free harmless and
    // later reads fail cleanly.
    std::unique_ptr<Options> owned(options_of(list));
    list->Items = nullptr;
}

int32_t cfg_read_config_file(const char* path, LISTM* list) {
    Options* options = options_of(list);
    if (path == nullptr || options == nullptr) return 1;
    std::ifstream in(path);
    if (!in) return 1;
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        // The first equals sign splits the line, so "A=b=c" gives key A with value "b=c".
        const auto equals = text.find('=');
        if (text.empty() || text[0] == '#' || equals == std::string::npos) continue;
        const std::string key = trimmed(text.substr(0, equals));
        const std::string value = trimmed(text.substr(equals + 1));
        // Oversized entries are skipped without an error. The comparison is strict: a KeySize of
        // 32 admits keys of up to 31 characters.
        if (key.empty() || key.size() >= list->KeySize || value.size() >= list->ValueSize * 8) continue;
        // A full list takes no new keys, but a repeated key still replaces its earlier value.
        if (options->size() >= list->MaxItems && !options->contains(key)) continue;
        (*options)[key] = value;
    }
    return 0;
}

int32_t cfg_set_trace_cfg_values(LISTM* list) {
    const Options* options = options_of(list);
    if (options == nullptr) return 1;
    // Only the exact texts "1" and "yes" switch it on; any other value switches it off. A missing
    // key leaves the current setting alone.
    if (const auto to_file = options->find("TRACE_TO_FILE"); to_file != options->end())
        put32(g_trace_cfg, trace::kToFile, to_file->second == "1" || to_file->second == "yes" ? 1 : 0);
    if (const auto name = options->find("TRACE_FILE"); name != options->end())
        put_text(g_trace_cfg, trace::kFileName, trace::kFileNameWidth, name->second);
    return 0;
}

// Points at static storage, so it stays valid and shows later changes by cfg_set_trace_cfg_values.
VEXA_TRACE_CFG* cfg_get_trace_cfg_values(void) { return reinterpret_cast<VEXA_TRACE_CFG*>(g_trace_cfg.data()); }

void trace_set_silent(int32_t silent) { g_trace_silent = silent; }

int32_t trace_open_file(const char* name) {
    if (name == nullptr || name[0] == '\0') return 1;
    // An absolute name is the host's path; never followed through a link,
    // and kept only when this process owns the file.
    const std::string path = name[0] == '/' ? brenik::paths::resolve(name) : std::string(name);
    // Appending keeps earlier trace text. O_NOFOLLOW fails the open when the last path component
    // is a symbolic link, and mode 0600 matters only if the file is created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    struct stat st {};
    // Checks the open descriptor, not the path, so the answer is about the very file that would be
    // written.
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (ours && g_trace_silent == 0) {
        constexpr std::string_view kLine = "iSCSI core trace opened\n";
        (void)!::write(fd, kLine.data(), kLine.size());
    }
    ::close(fd);
    // The descriptor is already closed: success means that the file can be used, not that it stays
    // open. It is reported in silent mode too.
    return ours ? 0 : 1;
}

}  // extern "C"
