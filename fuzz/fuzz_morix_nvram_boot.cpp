// Fuzzes the boot parameters kept around a port's NVRAM, on one simulated
// adapter of chip type 25 (0x2261) whose flash also has the NVMe parameters
// region and whose port has discovered a SCSI and an NVMe target:
// - slot bytes from the input planted in the port's slot of the NVMe
//   parameters region go through the block check (also over an exact-size
//   heap copy, so ASan sees any read past the block) and the block read;
// - boot device lists of both kinds built from the input (FC entries and
//   NVMe drive entries, names, drive numbers and NQNs from the input, up to
//   a few hundred entries) go through the FC compare and apply over a fixed
//   settings record and the NVMe compare and apply over a fixed block;
// - a BIOS area from the input, planted in the adapter's boot code region,
//   goes through the restore of the NVRAM defaults (the library reads the
//   area into a buffer of exactly the region's size).
//
// What must hold:
// - the block check answers 0 exactly for a block with the "ZNVM"
//   signature, a Length that is a multiple of 4 from 16 to 2560 and Length
//   bytes whose 32-bit words add up to 0, 88 otherwise; the read answers 0
//   or 88 as the check does and, on 0, hands out the planted block;
// - the compares answer only 0, 2, 3 (FC) and 0-3 (NVMe), 3 when the list
//   has no entry of their kind numbered 0-7, and the same over the mixed
//   list as over its entries of their own kind alone;
// - the applies answer only 0, 118, 321 (FC) and 0, 95 (NVMe), write
//   nothing outside the record or block (exact-size heap objects), and the
//   mixed list gives the same status and record or block as the entries of
//   the command's kind alone: an FC list never changes the block, an NVMe
//   list never changes the record; while no entry names one of the port's
//   two discovered targets (a SCSI one and an NVMe one, which entries may
//   name) they answer 0 and change the record or block exactly as the
//   entries say in list order, else only its boot fields or the drives the
//   entries number;
// - the restore answers 63 for an area without a marker at a position below
//   its size minus 6 or with fewer than 512 bytes after the marker's
//   "YDQ ", 10 for an image of other subsystem ids, else the commit's
//   result (0 or 201).
//
// Input: [control][rest]. Control % 3 picks the part:
//   0 block:  [fix checksum byte][slot bytes] (bit 0 of the first byte sets
//             the Checksum field so that the Length bytes add up to 0);
//   1 lists:  [mode byte] (BIOS, UEFI, NVMe, BIOS and NVMe) then 24-byte
//             entries, at most 300 (see add_entries);
//   2 area:   [flags][back, LE16][bytes]: the bytes are planted at the
//             region's start (flag bit 0 clear) or ending `back` bytes
//             before its end; flag bit 1 stamps "MEYDQ " at the planted
//             bytes' start, bit 2 also the port's ids at 504-507 of the
//             image after it.
#include "morix/adaptersubsystemid.h"
#include "morix/bootdevicecommands.h"
#include "bootdevicelist_internal.h"
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/hbaparamsinfo.h"
#include "morix/nvramdefaults.h"
#include "morix/sdmdevice.h"
#include "morix/toolstart.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::one_of;
using fuzz_input::require;

constexpr std::string_view kSerial = "NB25";
constexpr std::uint16_t kNvmeRegion = NVME_PARAMS_REGION;
constexpr std::uint16_t kBiosRegion = 0x07;
constexpr std::uint8_t kErased = 0xFF;
constexpr std::string_view kMarker = "MEYDQ ";
constexpr std::size_t kImageBytes = 512;
constexpr std::size_t kImageIdsAt = 504;
constexpr std::size_t kMaxEntries = 300;
constexpr std::size_t kEntryBytes = 24;

SDMDevice* device() {
    static SDMDevice* const d = fuzz_sim_host::device_of(kSerial);
    return d;
}

bksim::RegionPlace place_of(std::uint16_t region) {
    const std::optional<bksim::RegionPlace> place = bksim::flash_region(kSerial, region);
    if (!place) std::abort();
    return *place;
}

// ---- the NVMe block ---------------------------------------------------

std::uint32_t slot_offset() {
    const int index = GetPortIndex(device());
    require(index >= 1 && index <= 4);
    return static_cast<std::uint32_t>(index - 1) * NVME_BOOT_SLOT_SIZE;
}

std::uint32_t word_sum(const std::uint8_t* bytes, std::uint32_t length) {
    std::uint32_t sum = 0;
    for (std::uint32_t at = 0; at + 4 <= length; at += 4) sum += brenik::le::load32(bytes + at);
    return sum;
}

bool valid_block(const std::uint8_t* bytes) {
    const std::uint32_t length = brenik::le::load32(bytes + 8);
    return brenik::le::load32(bytes) == NVME_BOOT_SIGNATURE && length % 4 == 0 && length >= 16 &&
           length <= NVME_BOOT_BLOCK_SIZE && word_sum(bytes, length) == 0;
}

void block_part(fuzz_input::Reader in) {
    const std::vector<std::uint8_t> head = in.take(1);
    const bool fix_sum = !head.empty() && (head[0] & 1) != 0;
    std::vector<std::uint8_t> slot = in.take(NVME_BOOT_SLOT_SIZE);
    slot.resize(NVME_BOOT_SLOT_SIZE, kErased);
    const std::uint32_t length = brenik::le::load32(slot.data() + 8);
    if (fix_sum && length >= 16 && length <= NVME_BOOT_BLOCK_SIZE) {
        brenik::le::store32(slot.data() + 12, 0);
        brenik::le::store32(slot.data() + 12, 0u - word_sum(slot.data(), length));
    }
    const bool valid = valid_block(slot.data());

    // The check over a heap block of exactly the record's size.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[sizeof(FcNVMeBootParams)]);
    std::copy_n(slot.begin(), sizeof(FcNVMeBootParams), exact.get());
    const int checked = CheckNVMeBootParametersAndDriveMapping(reinterpret_cast<FcNVMeBootParams*>(exact.get()));
    require(checked == (valid ? 0 : NVME_BOOT_NO_VALID_BLOCK));
    require(std::equal(slot.begin(), slot.begin() + sizeof(FcNVMeBootParams), exact.get()));

    // The read of the same bytes planted in the port's slot.
    bksim::flash_write(kSerial, place_of(kNvmeRegion).start + slot_offset(), slot);
    const auto out = std::make_unique<FcNVMeBootParams>();
    std::memset(out.get(), 0x5A, sizeof *out);
    const int read = GetNVMeBootDeviceEntries(device(), out.get());
    require(read == checked);
    if (read == 0) require(std::memcmp(out.get(), slot.data(), sizeof *out) == 0);
}

// ---- the lists ---------------------------------------------------------

using Name = std::array<std::uint8_t, 8>;

Name pattern_name(std::uint8_t seed) {
    Name n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(0x20 + seed * 8 + i);
    return n;
}

// The record every list is applied to: boot entries 0, 2 and 5 named, the
// others empty, selectable boot on.
const HBAParamsInfo& fixed_record() {
    static const HBAParamsInfo record = [] {
        HBAParamsInfo r{};
        r.EnableSelectableBoot = 1;
        const Name n0 = pattern_name(0), n2 = pattern_name(2), n5 = pattern_name(5);
        std::memcpy(r.BootNodeName, pattern_name(9).data(), 8);
        std::memcpy(r.BootPortName, n0.data(), 8);
        r.BootLunNumber = 3;
        r.BootTargetId = 4;
        std::memcpy(r.AltBootPortName2, n2.data(), 8);
        r.AltBootLunNumber2 = 7;
        std::memcpy(r.AltBootPortName5, n5.data(), 8);
        r.AltBootLunNumber5 = 1;
        return r;
    }();
    return record;
}

// The block every list is applied to: drives 0, 2 and 5 named, a header and
// host identity that no apply may touch.
const FcNVMeBootParams& fixed_block() {
    static const FcNVMeBootParams block = [] {
        FcNVMeBootParams b{};
        b.Signature = NVME_BOOT_SIGNATURE;
        b.Version = 2;
        b.Length = NVME_BOOT_BLOCK_SIZE;
        for (std::uint8_t d : {0, 2, 5}) {
            std::memcpy(b.Drives[d].PortName, pattern_name(d).data(), 8);
            std::memcpy(b.Drives[d].NodeName, pattern_name(static_cast<std::uint8_t>(d + 10)).data(), 8);
            b.Drives[d].NamespaceId = d + 1u;
            b.Drives[d].Flags = 1;
            std::memcpy(b.Drives[d].SubsystemNQN, "nqn.2014-08.org.example:boot", 28);
        }
        std::memcpy(b.HostNQN, "nqn.2014-08.org.example:host", 28);
        for (std::size_t i = 0; i < sizeof b.HostId; ++i) b.HostId[i] = static_cast<std::uint8_t>(0xC0 + i);
        b.Checksum = 0u - word_sum(reinterpret_cast<const std::uint8_t*>(&b), NVME_BOOT_BLOCK_SIZE);
        return b;
    }();
    return block;
}

struct FcSpec {
    Name node, port;
    std::uint32_t target, lun, entry, config;
};

// The port's two discovered targets: a SCSI one (LUNs 0, 1, 5) and an NVMe
// one (controller 3, namespaces 1 and 2).
constexpr Name kScsiNode{0x20, 0x00, 0x00, 0x1e, 0x6b, 0xaa, 0x00, 0x01};
constexpr Name kScsiPort{0x21, 0x00, 0x00, 0x1e, 0x6b, 0xaa, 0x00, 0x01};
constexpr Name kNvmeNode{0x20, 0x00, 0x00, 0x1e, 0x6b, 0xaa, 0x00, 0x02};
constexpr Name kNvmePort{0x21, 0x00, 0x00, 0x1e, 0x6b, 0xaa, 0x00, 0x02};
constexpr std::string_view kRemotePorts =
    R"("remote_ports": [{"wwnn": "20:00:00:1e:6b:aa:00:01", "wwpn": "21:00:00:1e:6b:aa:00:01",
                          "kind": "scsi_target", "port_id": "0x020100", "luns": [0, 1, 5]},
                         {"wwnn": "20:00:00:1e:6b:aa:00:02", "wwpn": "21:00:00:1e:6b:aa:00:02",
                          "kind": "nvme_target", "port_id": "0x020200", "lun_count": 2, "controllers": [{"id": 3}],
                          "identify": {"subnqn": "nqn.2014-08.com.example:subsystem"}}])";

bool names_target(const Name& port) { return port == kScsiPort || port == kNvmePort; }

// An entry's port name: 0 all zero, 1 the fixed record's (or block's) name
// of that number, 2 from the input, 3 the SCSI target's, 4 the NVMe
// target's.
Name port_name_of(std::uint8_t selector, std::uint32_t entry, const std::uint8_t* bytes) {
    switch (selector % 5) {
    case 0: return {};
    case 1: return pattern_name(static_cast<std::uint8_t>(entry & 0x0F));
    case 3: return kScsiPort;
    case 4: return kNvmePort;
    default: {
        Name n{};
        std::copy_n(bytes, n.size(), n.begin());
        return n;
    }
    }
}

// The node name: from the input (selector 2), else the named target's, or
// as the port name's selector says.
Name node_name_of(std::uint8_t selector, const Name& port, std::uint32_t entry, const std::uint8_t* bytes) {
    if (selector % 3 != 2 && port == kScsiPort) return kScsiNode;
    if (selector % 3 != 2 && port == kNvmePort) return kNvmeNode;
    return port_name_of(static_cast<std::uint8_t>(selector % 3), entry, bytes);
}

std::uint32_t entry_number(std::uint8_t b) {
    switch (b % 11) {
    case 8: return 8;
    case 9: return 100;
    case 10: return 0xFFFFFFFFu;
    default: return b % 11u;
    }
}

// The three lists (mixed, FC only, NVMe only) that the input describes, as
// heads of lists the library allocated. Freed by the destructor.
struct Lists {
    BootDeviceListEntry* mixed = nullptr;
    BootDeviceListEntry* fc = nullptr;
    BootDeviceListEntry* nvme = nullptr;
    std::vector<FcSpec> fc_specs;
    std::vector<NVMeBootDeviceListEntry> nvme_specs;
    bool names_target = false;  // an entry's port name is a discovered target's
    Lists() = default;
    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;
    ~Lists() {
        for (BootDeviceListEntry* head : {mixed, fc, nvme}) {
            g_SDMBootDeviceList = head;
            FreeSDMBootDeviceList();
        }
    }
};

// Each entry: [kind and selectors][entry number][node 8][port 8][number 4]
// [config mode][flags]. Kind bit 0: NVMe; bits 1-2 and 7 the port name's
// selector, bits 3-4 the node name's, bits 5-6 the NQN ("default",
// "DEFAULT", empty, or the input's bytes).
void add_entries(fuzz_input::Reader& in, Lists& lists) {
    struct Added {
        bool nvme;
        FcSpec fc;
        NVMeBootDeviceListEntry nv;
    };
    std::vector<Added> added;
    while (in.left() >= kEntryBytes && added.size() < kMaxEntries) {
        const std::vector<std::uint8_t> e = in.take(kEntryBytes);
        Added a{};
        a.nvme = (e[0] & 1) != 0;
        const std::uint32_t entry = entry_number(e[1]);
        const auto port_selector = static_cast<std::uint8_t>(((e[0] >> 1) & 3) | (e[0] >> 5 & 4));
        const Name port = port_name_of(port_selector, entry, e.data() + 10);
        const Name node = node_name_of(static_cast<std::uint8_t>((e[0] >> 3) & 3), port, entry, e.data() + 2);
        if (names_target(port)) lists.names_target = true;
        const std::uint32_t number = brenik::le::load32(e.data() + 18);
        if (a.nvme) {
            std::memcpy(a.nv.NodeName, node.data(), 8);
            std::memcpy(a.nv.PortName, port.data(), 8);
            a.nv.TargetId = e[22];
            a.nv.NamespaceId = number;
            a.nv.Entry = entry;
            a.nv.ConfigMode = e[22] & 1;
            a.nv.ControllerId = static_cast<std::uint16_t>(number >> 16);
            a.nv.Flags = e[23];
            a.nv.Marker = 2;
            switch ((e[0] >> 5) & 3) {
            case 0: std::memcpy(a.nv.SubsystemNQN, "default", 7); break;
            case 1: std::memcpy(a.nv.SubsystemNQN, "DEFAULT", 7); break;
            case 2: break;
            default:
                // A full field without a terminator.
                for (std::size_t i = 0; i < sizeof a.nv.SubsystemNQN; ++i)
                    a.nv.SubsystemNQN[i] = static_cast<char>(e[2 + i % 16] | 1);
                break;
            }
        } else {
            a.fc = {node, port, e[22], number, entry, static_cast<std::uint32_t>(e[23] & 1)};
        }
        added.push_back(a);
    }
    const auto add = [](const Added& a) {
        if (a.nvme)
            require(AddNVMeBootDeviceToDeviceList(&a.nv) == 0);
        else
            require(AddBootDeviceToDeviceList(a.fc.node.data(), a.fc.port.data(), a.fc.target, a.fc.lun, a.fc.entry,
                                              a.fc.config) == 0);
    };
    g_SDMBootDeviceList = nullptr;
    for (const Added& a : added) add(a);
    lists.mixed = g_SDMBootDeviceList;
    g_SDMBootDeviceList = nullptr;
    for (const Added& a : added)
        if (!a.nvme) add(a);
    lists.fc = g_SDMBootDeviceList;
    g_SDMBootDeviceList = nullptr;
    for (const Added& a : added)
        if (a.nvme) add(a);
    lists.nvme = g_SDMBootDeviceList;
    g_SDMBootDeviceList = nullptr;
    for (const Added& a : added) {
        if (a.nvme)
            lists.nvme_specs.push_back(a.nv);
        else
            lists.fc_specs.push_back(a.fc);
    }
    require(CountBootDeviceEntry(lists.mixed) == added.size());
    require(CountBootDeviceEntry(lists.fc) == lists.fc_specs.size());
    require(CountBootDeviceEntry(lists.nvme) == lists.nvme_specs.size());
}

// What the FC entries make of the record when no target is discovered.
HBAParamsInfo expected_record(const std::vector<FcSpec>& specs) {
    HBAParamsInfo r = fixed_record();
    const bool efi = g_bIsIA64Host != 0 || g_MacOSXi386 != 0;
    const std::array<std::pair<std::uint8_t*, std::uint16_t*>, 8> slots{{
        {r.BootPortName, &r.BootLunNumber},
        {r.AltBootPortName1, &r.AltBootLunNumber1},
        {r.AltBootPortName2, &r.AltBootLunNumber2},
        {r.AltBootPortName3, &r.AltBootLunNumber3},
        {r.AltBootPortName4, &r.AltBootLunNumber4},
        {r.AltBootPortName5, &r.AltBootLunNumber5},
        {r.AltBootPortName6, &r.AltBootLunNumber6},
        {r.AltBootPortName7, &r.AltBootLunNumber7},
    }};
    for (const FcSpec& s : specs) {
        const bool clearing = s.port == Name{};
        if (clearing && efi) {
            std::memset(r.BootNodeName, 0, 8);
            std::memset(r.BootPortName, 0, 8);
            r.BootLunNumber = 0;
            r.BootTargetId = 0;
            r.ForceWorldLogin = 0;
            continue;
        }
        if (s.entry <= BOOT_LIST_LAST_ENTRY) {
            auto [name, lun] = slots[s.entry];
            if (s.entry == 0) {
                if (clearing)
                    std::memset(r.BootNodeName, 0, 8);
                else
                    std::memcpy(r.BootNodeName, s.node.data(), 8);
                r.BootTargetId = static_cast<std::uint16_t>(s.target);
            }
            std::memcpy(name, s.port.data(), 8);
            *lun = static_cast<std::uint16_t>(s.lun);
        }
        if (!clearing && efi) {
            r.SelectiveLogin = 1;
            r.SelectiveLun = 1;
            r.ForceWorldLogin = 0;
        }
    }
    return r;
}

// What the NVMe entries make of the block when no target is discovered.
FcNVMeBootParams expected_block(const std::vector<NVMeBootDeviceListEntry>& specs) {
    FcNVMeBootParams b = fixed_block();
    for (const NVMeBootDeviceListEntry& s : specs) {
        if (s.Entry >= NVME_BOOT_DRIVES) continue;
        FcNVMeBootDriveEntry& d = b.Drives[s.Entry];
        if (std::all_of(s.PortName, s.PortName + 8, [](std::uint8_t x) { return x == 0; })) {
            std::memset(d.PortName, 0, 8);
            std::memset(d.NodeName, 0, 8);
            std::memset(d.SubsystemNQN, 0, sizeof d.SubsystemNQN);
            d.ControllerId = 0;
            d.NamespaceId = 0;
            d.Flags = 0;
            continue;
        }
        std::memcpy(d.PortName, s.PortName, 8);
        std::memcpy(d.NodeName, s.NodeName, 8);
        std::memcpy(d.SubsystemNQN, s.SubsystemNQN, sizeof d.SubsystemNQN);
        d.ControllerId = s.ControllerId;
        d.NamespaceId = s.NamespaceId;
        d.Flags = s.Flags;
    }
    return b;
}

template <typename T>
bool same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Whether two records differ only in the fields a boot entry update sets.
bool only_boot_fields_differ(const HBAParamsInfo& a, const HBAParamsInfo& b) {
    std::array<bool, sizeof(HBAParamsInfo)> allowed{};
    const auto allow = [&allowed](std::size_t at, std::size_t n) { std::fill_n(allowed.begin() + at, n, true); };
    allow(offsetof(HBAParamsInfo, BootNodeName), 8);
    allow(offsetof(HBAParamsInfo, BootPortName), 8);
    allow(offsetof(HBAParamsInfo, BootLunNumber), 2);
    allow(offsetof(HBAParamsInfo, BootTargetId), 2);
    allow(offsetof(HBAParamsInfo, SelectiveLogin), 4);
    allow(offsetof(HBAParamsInfo, SelectiveLun), 4);
    allow(offsetof(HBAParamsInfo, ForceWorldLogin), 4);
    allow(offsetof(HBAParamsInfo, AltBootPortName1), 8);
    allow(offsetof(HBAParamsInfo, AltBootLunNumber1), 2);
    allow(offsetof(HBAParamsInfo, AltBootPortName2), 8);
    allow(offsetof(HBAParamsInfo, AltBootLunNumber2), 2);
    allow(offsetof(HBAParamsInfo, AltBootPortName3), 8);
    allow(offsetof(HBAParamsInfo, AltBootLunNumber3), 2);
    allow(offsetof(HBAParamsInfo, AltBootPortName4), 8);
    allow(offsetof(HBAParamsInfo, AltBootLunNumber4), 2);
    allow(offsetof(HBAParamsInfo, AltBootPortName5), 8);
    allow(offsetof(HBAParamsInfo, AltBootLunNumber5), 2);
    allow(offsetof(HBAParamsInfo, AltBootPortName6), 8);
    allow(offsetof(HBAParamsInfo, AltBootLunNumber6), 2);
    allow(offsetof(HBAParamsInfo, AltBootPortName7), 8);
    allow(offsetof(HBAParamsInfo, AltBootLunNumber7), 2);
    const auto* x = reinterpret_cast<const std::uint8_t*>(&a);
    const auto* y = reinterpret_cast<const std::uint8_t*>(&b);
    for (std::size_t i = 0; i < sizeof(HBAParamsInfo); ++i)
        if (!allowed[i] && x[i] != y[i]) return false;
    return true;
}

// Whether two blocks differ only in the drives the entries number.
bool only_listed_drives_differ(const FcNVMeBootParams& a, const FcNVMeBootParams& b,
                               const std::vector<NVMeBootDeviceListEntry>& specs) {
    if (std::memcmp(&a, &b, offsetof(FcNVMeBootParams, Drives)) != 0) return false;
    if (std::memcmp(a.HostNQN, b.HostNQN, sizeof a.HostNQN) != 0 || std::memcmp(a.HostId, b.HostId, sizeof a.HostId))
        return false;
    for (std::uint32_t d = 0; d < NVME_BOOT_DRIVES; ++d) {
        const bool listed =
            std::any_of(specs.begin(), specs.end(), [d](const NVMeBootDeviceListEntry& s) { return s.Entry == d; });
        if (!listed && !same(a.Drives[d], b.Drives[d])) return false;
    }
    return true;
}

template <typename T>
bool has_listed(const std::vector<T>& specs) {
    return std::any_of(specs.begin(), specs.end(), [](const T& s) {
        if constexpr (std::is_same_v<T, FcSpec>)
            return s.entry <= BOOT_LIST_LAST_ENTRY;
        else
            return s.Entry <= BOOT_LIST_LAST_ENTRY;
    });
}

void lists_part(fuzz_input::Reader in) {
    const std::vector<std::uint8_t> mode = in.take(1);
    static constexpr std::array<std::uint8_t, 4> kModes{BFS_MODE_BIOS, BFS_MODE_UEFI, BFS_MODE_NVME,
                                                        BFS_MODE_BIOS | BFS_MODE_NVME};
    const std::uint8_t saved_mode = g_BootConfigMode;
    g_BootConfigMode = kModes[mode.empty() ? 0 : mode[0] % kModes.size()];
    Lists lists;
    add_entries(in, lists);

    // The compares over the fixed record and block.
    const std::uint32_t fc_mixed = SearchBootDeviceEntryList(device(), &fixed_record(), lists.mixed);
    require(one_of(fc_mixed, {BOOT_LIST_ADD, BOOT_LIST_MODIFY, BOOT_LIST_NOTHING}));
    require(fc_mixed == SearchBootDeviceEntryList(device(), &fixed_record(), lists.fc));
    if (!has_listed(lists.fc_specs)) require(fc_mixed == BOOT_LIST_NOTHING);
    const int nv_mixed = SearchNVMeBootDeviceEntryList(device(), &fixed_record(), &fixed_block(), lists.mixed);
    require(nv_mixed >= 0 && nv_mixed <= 3);
    require(nv_mixed == SearchNVMeBootDeviceEntryList(device(), &fixed_record(), &fixed_block(), lists.nvme));
    if (!has_listed(lists.nvme_specs)) require(nv_mixed == static_cast<int>(BOOT_LIST_NOTHING));

    // The applies over exact-size heap copies: the mixed list as the
    // entries of the command's kind alone, the other kind's alone changing
    // nothing; exactly as the entries say while none names a discovered
    // target, else only the boot fields and the listed drives changed.
    const auto fc_apply = [](BootDeviceListEntry* list) {
        auto record = std::make_unique<HBAParamsInfo>(fixed_record());
        const std::uint32_t status = UpdateBootDeviceEntryList(device(), record.get(), list);
        require(one_of(status, {0, BOOT_LIST_INVALID_LUN, BOOT_LIST_NVME_IN_BIOS}));
        return std::make_pair(status, std::move(record));
    };
    const auto fc_mixed_applied = fc_apply(lists.mixed);
    const auto fc_own = fc_apply(lists.fc);
    const auto fc_other = fc_apply(lists.nvme);
    require(fc_mixed_applied.first == fc_own.first && same(*fc_mixed_applied.second, *fc_own.second));
    require(fc_other.first == 0 && same(*fc_other.second, fixed_record()));
    if (!lists.names_target) {
        require(fc_own.first == 0 && same(*fc_own.second, expected_record(lists.fc_specs)));
    } else {
        require(only_boot_fields_differ(*fc_own.second, fixed_record()));
    }

    const auto nvme_apply = [](BootDeviceListEntry* list) {
        auto block = std::make_unique<FcNVMeBootParams>(fixed_block());
        const int status = UpdateNVMeBootDeviceEntryList(device(), &fixed_record(), block.get(), list);
        require(status == 0 || status == NVME_BOOT_INVALID_REQUEST);
        return std::make_pair(status, std::move(block));
    };
    const auto nv_mixed_applied = nvme_apply(lists.mixed);
    const auto nv_own = nvme_apply(lists.nvme);
    const auto nv_other = nvme_apply(lists.fc);
    require(nv_mixed_applied.first == nv_own.first && same(*nv_mixed_applied.second, *nv_own.second));
    require(nv_other.first == 0 && same(*nv_other.second, fixed_block()));
    if (!lists.names_target) {
        require(nv_own.first == 0 && same(*nv_own.second, expected_block(lists.nvme_specs)));
    } else {
        require(only_listed_drives_differ(*nv_own.second, fixed_block(), lists.nvme_specs));
    }
    g_BootConfigMode = saved_mode;
}

// ---- the BIOS area -------------------------------------------------------

// The region as planted: erased but for the run's bytes, which are erased
// again after the run.
std::vector<std::uint8_t>& area_mirror() {
    static std::vector<std::uint8_t> area(place_of(kBiosRegion).size, kErased);
    return area;
}

struct PortIds {
    std::uint16_t vendor, device;
};

// The ids the adapter shows on the bus, which its simulated NVRAM carries
// too.
PortIds port_ids() {
    const SDMDevice* d = device();
    return {d->DeviceChipProperty.SubVendorID, d->DeviceChipProperty.SubSystemID};
}

void area_part(fuzz_input::Reader in) {
    std::vector<std::uint8_t> head = in.take(3);
    head.resize(3, 0);
    const std::uint8_t flags = head[0];
    std::vector<std::uint8_t>& area = area_mirror();
    const std::size_t size = area.size();
    std::vector<std::uint8_t> bytes = in.take(std::min<std::size_t>(in.left(), size));
    if ((flags & 2) != 0) {
        if (bytes.size() < kMarker.size()) bytes.resize(kMarker.size(), kErased);
        std::copy(kMarker.begin(), kMarker.end(), bytes.begin());
        if ((flags & 4) != 0 && bytes.size() >= 2 + kImageIdsAt + 4) {
            const PortIds ids = port_ids();
            brenik::le::store16(bytes.data() + 2 + kImageIdsAt, ids.vendor);
            brenik::le::store16(bytes.data() + 2 + kImageIdsAt + 2, ids.device);
        }
    }
    const std::size_t back = std::min<std::size_t>(fuzz_input::le16(head.data() + 1), size - bytes.size());
    const std::size_t at = (flags & 1) != 0 ? size - bytes.size() - back : 0;
    std::copy(bytes.begin(), bytes.end(), area.begin() + static_cast<std::ptrdiff_t>(at));
    const std::uint32_t start = place_of(kBiosRegion).start;
    bksim::flash_write(kSerial, start + at, bytes);

    // The outcome the area calls for.
    std::optional<std::uint32_t> expected;
    std::size_t found = size;
    for (std::size_t i = 0; i + kMarker.size() < size; ++i)
        if (std::equal(kMarker.begin(), kMarker.end(), area.begin() + static_cast<std::ptrdiff_t>(i))) {
            found = i;
            break;
        }
    if (found == size || size - (found + 2) < kImageBytes) {
        expected = MORIX_RESTORE_FAILED;
    } else {
        const PortIds ids = port_ids();
        const std::uint8_t* image = area.data() + found + 2;
        if (brenik::le::load16(image + kImageIdsAt) != ids.vendor ||
            brenik::le::load16(image + kImageIdsAt + 2) != ids.device)
            expected = MORIX_RESTORE_ID_MISMATCH;
    }
    const std::uint32_t restored = RestoreNVRAMDefault(device());
    if (expected)
        require(restored == *expected);
    else
        require(one_of(restored, {0, MORIX_RESTORE_PENDING}));

    std::fill(area.begin() + static_cast<std::ptrdiff_t>(at),
              area.begin() + static_cast<std::ptrdiff_t>(at + bytes.size()), kErased);
    const std::vector<std::uint8_t> erased(bytes.size(), kErased);
    bksim::flash_write(kSerial, start + at, erased);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-nvram-boot-XXXXXX";
    // The NVMe parameters region is in no default layout: four erased
    // slots near the end of a 16 MiB flash.
    const std::string flash = R"("flash": {"size": 16777216, "regions": [{"code": 33, "start": 14680064, "size": 16384,
                                  "contents": {"fill": 255}}]})";
    const std::string adapter = fuzz_sim_host::adapter_json_with(kSerial, "0x2261", 1, flash, kRemotePorts);
    fuzz_sim_host::start(root, fuzz_sim_host::host_json({adapter}));
    fuzz_sim_host::expect_chip_type(kSerial, 25);
    // The boot code region erased whole, so only the runs' bytes hold a
    // marker.
    bksim::flash_write(kSerial, place_of(kBiosRegion).start, area_mirror());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_input::Reader in(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: block_part(in); break;
    case 1: lists_part(in); break;
    default: area_part(in); break;
    }
    return 0;
}
