// The command line's boot device list and the boot-device commands over the
// simulated host: the list of FC and NVMe entries (each read only as its own
// kind), the comparison of a list with a port's boot settings, the update of
// the settings record with the target and LUN checks, and the commands that
// write the result to the port's NVRAM for the next process to read.
#include "morix/bootdevicecommands.h"
#include "bootdevicelist_internal.h"
#include "morix/bootdeviceutils.h"
#include "morix/bootdeviceselection.h"
#include "morix/logmessage.h"
#include "morix/sdmdevice.h"
#include "morix/toolstart.h"
#include "morix/updatedriver.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "bk_test_host.h"
#include "flash_family_hosts.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using bktest::json;
using Wwn = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

// Host number of the single physical port that fc_host and nvme_host create. port() looks it up,
// and the injected write failures are aimed at it.
constexpr std::uint32_t kHost = 1;
constexpr std::uint16_t kFcDevice = 0x2422;
// Given to bksim::inject_status with a nonzero status to make the port's NVRAM write fail. A test
// can then tell whether a command wrote at all, even when the bytes would not have changed.
constexpr std::uint64_t kCbWriteNvram = 24;

// Node and port names of target n differ only in their first byte, so port_of(1) is
// 51:00:00:1e:6b:00:00:01 and node_of(1) starts with 50. The JSON targets are built from the same
// prefixes, which is what makes a list entry match a discovered port.
Wwn node_of(std::uint32_t n) { return bktest::wwn_bytes(0x50, n); }
Wwn port_of(std::uint32_t n) { return bktest::wwn_bytes(0x51, n); }

// A SCSI target n with LUNs 0 and 5; an NVMe target n.
json scsi_target(std::uint32_t n) {
    // The LUN checks depend on this list: asking target 1 or 2 for LUN 3 or 4 gives status 118,
    // while 0 and 5 pass.
    return {{"kind", "scsi_target"},
            {"wwnn", bktest::wwn(0x50, n)},
            {"wwpn", bktest::wwn(0x51, n)},
            {"port_id", 0x200100 + n},
            {"luns", json::array({0, 5})}};
}
json nvme_target(std::uint32_t n) {
    return {{"kind", "nvme_target"},
            {"wwnn", bktest::wwn(0x50, n)},
            {"wwpn", bktest::wwn(0x51, n)},
            {"port_id", 0x200100 + n},
            {"lun_count", 1}};
}

// The boot entries in the port's NVRAM at the start (offsets of the image).
struct BootNvram {
    // An all-zero name means an empty slot, so a default BootNvram describes a port with no boot
    // device configured.
    Wwn primary{};
    std::uint16_t lun = 0;
    // Index i holds alternate i + 1: alt[1] is read back as AltBootPortName2, and alt_lun[1] as
    // its LUN.
    std::array<Wwn, 7> alt{};
    std::array<std::uint16_t, 7> alt_lun{};
    bool disable_bios = false;
    bool selectable = false;
};

// The spacing is not even, so the offsets cannot be computed from the index: the first three are
// 12 bytes apart, then the fourth jumps from 0x138 to 0x1A0. Each name takes 8 bytes and its LUN
// the 2 bytes after it, so alternate 1 has its name at 0x120 and its LUN at 0x128.
constexpr std::array<unsigned, 7> kAltNameOffsets{0x120, 0x12C, 0x138, 0x1A0, 0x1AC, 0x1B8, 0x1C4};

json patch(unsigned offset, const Bytes& bytes) { return {{"offset", offset}, {"hex", famhost::hex_of(bytes)}}; }
// Low byte first, whatever the machine running the test: 0x1234 becomes 34 12.
Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// Turns the settings into byte patches over the simulated image. Every slot is patched, empty ones
// with zeros, so the starting state does not depend on what the image holds there by default.
json nvram_field(const BootNvram& b) {
    json patches = json::array();
    // One byte carries both switches, 0x02 for a disabled BIOS and 0x08 for selectable boot. The
    // whole byte is replaced, so its other bits become zero; configured() gives 0x08.
    patches.push_back(
        patch(0x100, {static_cast<std::uint8_t>((b.disable_bios ? 0x02 : 0) | (b.selectable ? 0x08 : 0))}));
    patches.push_back(patch(0x114, Bytes(b.primary.begin(), b.primary.end())));
    patches.push_back(patch(0x11C, le16(b.lun)));
    for (std::size_t i = 0; i < kAltNameOffsets.size(); ++i) {
        patches.push_back(patch(kAltNameOffsets[i], Bytes(b.alt[i].begin(), b.alt[i].end())));
        patches.push_back(patch(kAltNameOffsets[i] + 8, le16(b.alt_lun[i])));
    }
    return {{"patch", patches}};
}

// One adapter with one port (host 1) and the given remote ports; a virtual
// port (host 9) on request.
json fc_host(const BootNvram& nvram, json remotes, bool with_virtual = false) {
    // The remote ports hang on the physical port, while the NVRAM patches belong to the PCI
    // function that holds the port.
    json extra = json::object();
    extra["remote_ports"] = std::move(remotes);
    json ports = json::array({bktest::phys_port(kHost, extra)});
    if (with_virtual) ports.push_back(bktest::virt_port(9, 1));
    json functions = json::array({bktest::function(0x41, 0, 0, ports, {{"nvram", nvram_field(nvram)}})});
    return bktest::host(json::array({bktest::adapter("BOOT1", kFcDevice, functions)}));
}

// Targets 1 and 2 serve the LUN checks and target 3 the NVMe refusals. Tests use numbers not
// listed here, such as 77, for a port name the host has not discovered.
json targets() { return json::array({scsi_target(1), scsi_target(2), nvme_target(3)}); }

// Called only inside the callbacks that run under a simulated host, since the port has to exist
// there.
SDMDevice& port() { return vhtest::port(kHost); }

// Copies exactly 8 bytes, so the source must hold a whole name. Comparing the arrays then compares
// contents, where comparing the record's raw fields would compare pointers.
Wwn as_wwn(const std::uint8_t* bytes) {
    Wwn w{};
    std::memcpy(w.data(), bytes, w.size());
    return w;
}

// Appends an FC entry to the process's list.
void add(std::uint32_t entry, const Wwn& name, std::uint32_t lun, std::uint32_t config_mode = 1,
         std::uint32_t target_id = 0, const Wwn& node = Wwn{}) {
    // The arguments are reordered here: add takes the entry number first, the library takes it
    // fifth. A failed ASSERT leaves only this helper, and the calling test goes on with a shorter
    // list.
    ASSERT_EQ(AddBootDeviceToDeviceList(node.data(), name.data(), target_id, lun, entry, config_mode), 0);
}

// Fields not set here stay zero, including NodeName and Flags. Tests that need a node name or
// flags fill them in afterwards.
NVMeBootDeviceListEntry nvme_entry(std::uint32_t drive, const Wwn& name, std::uint32_t namespace_id) {
    NVMeBootDeviceListEntry e{};
    std::memcpy(e.PortName, name.data(), 8);
    e.NamespaceId = namespace_id;
    e.Entry = drive;
    e.Marker = 2;
    std::snprintf(e.SubsystemNQN, sizeof e.SubsystemNQN, "nqn.2014-08.org.example:sub%u", drive);
    return e;
}

// Each test leaves the process with an empty list, legacy BIOS mode and the
// standard host variant.
class BootList : public ::testing::Test {
protected:
    // The list, the mode and the host variant are globals, so without this reset the next test
    // would start with leftover entries or in the wrong mode. It also runs after a failed ASSERT.
    void TearDown() override {
        FreeSDMBootDeviceList();
        SetBfsConfigMode(BFS_MODE_BIOS);
        g_bIsIA64Host = 0;
    }
};

// The flag is read at the time of the call, so the tests call this after the command has run. The
// text stops at the parenthesis, which keeps the check independent of what is printed inside it.
std::string saved_text() {
    return IsNoRebootRequired() == 1 ? "Boot device settings have been saved to HBA 0 ("
                                     : "Boot device settings have been saved toHBA 0 (";
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// ---- the list ---------------------------------------------------------------

TEST_F(BootList, EmptyListCountsZeroAndFreesToNull) {
    // A null head is the empty list, so both calls ask the same thing.
    EXPECT_EQ(CountBootDeviceEntry(g_SDMBootDeviceList), 0u);
    EXPECT_EQ(CountBootDeviceEntry(nullptr), 0u);
    // Freeing an empty list has to work, because TearDown frees again after tests that have
    // already done so.
    FreeSDMBootDeviceList();
    EXPECT_EQ(g_SDMBootDeviceList, nullptr);
}

TEST_F(BootList, BothKindsAppendInOrderAndEachIsReadAsItsOwnKind) {
    // The trailing arguments are ConfigMode 1, target id 3 and the node name. The NVMe entry goes
    // between two FC entries so that each reader has to step over the other kind.
    add(0, port_of(1), 5, 1, 3, node_of(1));
    const NVMeBootDeviceListEntry drive = nvme_entry(2, port_of(3), 1);
    ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&drive), 0);
    add(7, port_of(2), 0);
    // A null entry is refused with 115 and adds nothing, which is why the count below is 3.
    EXPECT_EQ(AddNVMeBootDeviceToDeviceList(nullptr), 115);

    EXPECT_EQ(CountBootDeviceEntry(g_SDMBootDeviceList), 3u);
    const auto fc = morix::bootlist::fc_entries(g_SDMBootDeviceList, "test");
    ASSERT_EQ(fc.size(), 2u);
    EXPECT_EQ(fc[0]->Entry, 0u);
    EXPECT_EQ(fc[0]->LunID, 5u);
    EXPECT_EQ(as_wwn(fc[0]->NodeName), node_of(1));
    // The third entry appended is the second FC one: the NVMe entry between them is skipped and
    // the order is kept.
    EXPECT_EQ(fc[1]->Entry, 7u);
    const auto nvme = morix::bootlist::nvme_entries(g_SDMBootDeviceList, "test");
    ASSERT_EQ(nvme.size(), 1u);
    EXPECT_NE(static_cast<const void*>(nvme[0]), static_cast<const void*>(&drive)) << "the list keeps a copy";
    EXPECT_EQ(nvme[0]->Entry, 2u);
    EXPECT_EQ(nvme[0]->Marker, 2u);
    EXPECT_STREQ(nvme[0]->SubsystemNQN, drive.SubsystemNQN);
    EXPECT_EQ(as_wwn(nvme[0]->PortName), port_of(3));

    // Only the FC entries are printed, one line each.
    const std::string text = fvtest::printed([] { PrintBootDeviceList(g_SDMBootDeviceList); });
    // The comparison is exact, so an extra line for the NVMe entry would fail it. The last entry
    // was added without a node name, which prints as zeros.
    EXPECT_EQ(text,
              "Boot Cfg Type 0: 50:00:00:1e:6b:00:00:01 51:00:00:1e:6b:00:00:01 TargetId 3 LunId 5\n"
              "Boot Cfg Type 7: 00:00:00:00:00:00:00:00 51:00:00:1e:6b:00:00:02 TargetId 0 LunId 0\n");

    FreeSDMBootDeviceList();
    EXPECT_EQ(g_SDMBootDeviceList, nullptr);
    EXPECT_EQ(CountBootDeviceEntry(g_SDMBootDeviceList), 0u);
}

// A caller's own chain of FC records (not allocated by the list) is walked
// as FC through its links.
TEST_F(BootList, CallersOwnChainIsFc) {
    BootDeviceListEntry second{};
    second.Entry = 4;
    BootDeviceListEntry first{};
    // Both records live on the stack, so this chain must never reach FreeSDMBootDeviceList; it is
    // only counted and read.
    first.next = &second;
    EXPECT_EQ(CountBootDeviceEntry(&first), 2u);
    EXPECT_EQ(morix::bootlist::kind_of(&first), morix::bootlist::EntryKind::fc);
    EXPECT_EQ(morix::bootlist::fc_entries(&first, "test").size(), 2u);
    EXPECT_TRUE(morix::bootlist::nvme_entries(&first, "test").empty());
}

// Multiples of 3 from 0 to 297 make 100 NVMe entries, and the other 200 numbers make FC ones. So
// the last NVMe entry carries 297 and the last FC entry 299. Entry numbers repeat, as i % 8, and
// the counts show that duplicates are kept rather than merged.
TEST_F(BootList, ThreeHundredEntriesOfBothKinds) {
    for (std::uint32_t i = 0; i < 300; ++i) {
        if (i % 3 == 0) {
            const NVMeBootDeviceListEntry e = nvme_entry(i % 8, port_of(i), i);
            ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&e), 0);
        } else {
            add(i % 8, port_of(i), i);
        }
    }
    EXPECT_EQ(CountBootDeviceEntry(g_SDMBootDeviceList), 300u);
    const auto nvme = morix::bootlist::nvme_entries(g_SDMBootDeviceList, "test");
    ASSERT_EQ(nvme.size(), 100u);
    EXPECT_EQ(nvme[99]->NamespaceId, 297u);
    const auto fc = morix::bootlist::fc_entries(g_SDMBootDeviceList, "test");
    ASSERT_EQ(fc.size(), 200u);
    EXPECT_EQ(fc[199]->LunID, 299u);
    FreeSDMBootDeviceList();
    EXPECT_EQ(g_SDMBootDeviceList, nullptr);
}

// ---- comparing a list with the settings --------------------------------------

TEST_F(BootList, ComparisonOfTheFirstNumberedEntryWithItsSlot) {
    // The fields named current describe what the slot already holds, while wanted, lun and
    // config_mode describe the list entry. efi goes into g_bIsIA64Host.
    struct Case {
        const char* name;
        int efi;
        Wwn current;
        std::uint16_t current_lun;
        bool selectable;
        bool selective_login;
        Wwn wanted;
        std::uint32_t lun;
        std::uint32_t config_mode;
        std::uint32_t expected;
    };
    const Wwn a = port_of(1);
    const Wwn b = port_of(2);
    const Wwn none{};
    // A matching device and LUN gives 3 with ConfigMode 0 but 2 with ConfigMode 1, so the mode
    // counts even when nothing differs. A new device in an empty slot gives 2 with selectable boot
    // on, and 0 with it off or on an EFI host. Removing a device gives 2 with selectable boot on
    // and 3 with it off. An empty entry for an empty slot with ConfigMode 1 gives 3 only on an EFI
    // host without selective login.
    const std::vector<Case> cases = {
        {"same device and LUN, clearing", 0, a, 5, true, false, a, 5, 0, 3},
        {"same device and LUN, setting", 0, a, 5, true, false, a, 5, 1, 2},
        {"same device, other LUN", 0, a, 5, false, false, a, 6, 0, 2},
        {"both empty, clearing", 0, none, 0, true, false, none, 0, 0, 3},
        {"both empty, standard", 0, none, 0, false, false, none, 0, 1, 0},
        {"both empty, EFI with selective login", 1, none, 0, false, true, none, 0, 1, 0},
        {"both empty, EFI without selective login", 1, none, 0, false, false, none, 0, 1, 3},
        {"new device, selectable boot on", 0, none, 0, true, false, a, 0, 1, 2},
        {"new device, selectable boot off", 0, none, 0, false, false, a, 0, 1, 0},
        {"new device, EFI", 1, none, 0, true, false, a, 0, 1, 0},
        {"removed device, selectable boot on", 0, a, 0, true, false, none, 0, 0, 2},
        {"removed device, selectable boot off", 0, a, 0, false, false, none, 0, 0, 3},
        {"other device", 0, a, 0, false, false, b, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs against the primary and against alternate 5 with the same expected
        // result, so the slot must be chosen by the entry number.
        for (const std::uint32_t entry : {0u, 5u}) {
            SCOPED_TRACE(entry);
            g_bIsIA64Host = c.efi;
            // A fresh zeroed record each round, so only the slot under test can hold a device.
            HBAParamsInfo r{};
            std::memcpy(entry == 0 ? r.BootPortName : r.AltBootPortName5, c.current.data(), 8);
            (entry == 0 ? r.BootLunNumber : r.AltBootLunNumber5) = c.current_lun;
            r.EnableSelectableBoot = c.selectable ? 1 : 0;
            r.SelectiveLogin = c.selective_login ? 1 : 0;
            // An entry number outside 0-7 first: not looked at.
            add(9, port_of(9), 9);
            add(entry, c.wanted, c.lun, c.config_mode);
            EXPECT_EQ(SearchBootDeviceEntryList(nullptr, &r, g_SDMBootDeviceList), c.expected);
            // The comparison uses the first numbered entry, so an entry left from this round would
            // decide the next one.
            FreeSDMBootDeviceList();
        }
    }
}

// An FC entry numbered 8 and an NVMe entry for drive 0 are both passed over. Selectable boot is
// on, so had either been taken as a new device for an empty slot, the result would be 2, as in the
// table above, and not 3.
TEST_F(BootList, ComparisonWithoutANumberedFcEntryHasNothingToDo) {
    HBAParamsInfo r{};
    r.EnableSelectableBoot = 1;
    EXPECT_EQ(SearchBootDeviceEntryList(nullptr, &r, nullptr), 3u);
    add(8, port_of(1), 0);
    const NVMeBootDeviceListEntry drive = nvme_entry(0, port_of(3), 1);
    ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&drive), 0);
    EXPECT_EQ(SearchBootDeviceEntryList(nullptr, &r, g_SDMBootDeviceList), 3u);
}

// ---- updating the record -----------------------------------------------------

TEST_F(BootList, UpdateClearsSlotsAndChecksNamedTargets) {
    fvtest::on_host(fc_host(BootNvram{}, targets()), [] {
        HBAParamsInfo r{};
        // Fills the record with a pattern, so a field the update leaves alone reads back as 0xA5A5
        // and a cleared one as zero.
        std::memset(&r, 0xA5, sizeof r);
        // Empty port names: the slot's name cleared and its LUN taken, with
        // either ConfigMode; the primary also takes the target id.
        add(2, Wwn{}, 0x12, 1);
        // ConfigMode 0 here and 1 for entries 2 and 6: with an empty name, both have the same
        // effect.
        add(5, Wwn{}, 0x15, 0);
        add(6, Wwn{}, 0x16, 1);
        // The LUN and target id are wider than the record's fields and keep only their low 16
        // bits: 0x10010 becomes 0x10 and 0x20007 becomes 0x7. The node name given is not stored,
        // because the empty port name clears both names.
        add(0, Wwn{}, 0x10010, 0, 0x20007, node_of(4));
        // Entry 11 has no slot; it is ignored and does not turn the status into an error.
        add(11, Wwn{}, 0x99, 1);
        ASSERT_EQ(UpdateBootDeviceEntryList(&port(), &r, g_SDMBootDeviceList), 0u);
        EXPECT_EQ(as_wwn(r.AltBootPortName2), Wwn{});
        EXPECT_EQ(r.AltBootLunNumber2, 0x12);
        EXPECT_EQ(as_wwn(r.AltBootPortName5), Wwn{});
        EXPECT_EQ(r.AltBootLunNumber5, 0x15);
        EXPECT_EQ(r.AltBootLunNumber6, 0x16);
        EXPECT_EQ(as_wwn(r.BootPortName), Wwn{});
        EXPECT_EQ(as_wwn(r.BootNodeName), Wwn{});
        EXPECT_EQ(r.BootLunNumber, 0x10);
        EXPECT_EQ(r.BootTargetId, 0x7);
        // Untouched slots keep what they had.
        EXPECT_EQ(r.AltBootLunNumber1, 0xA5A5);
        EXPECT_EQ(r.AltBootLunNumber7, 0xA5A5);
        EXPECT_EQ(r.SelectiveLogin, 0xA5A5A5A5u);
        // The update walks the whole list, so the first batch must go before the second is built.
        // The record is kept, and the second batch is applied on top of it.
        FreeSDMBootDeviceList();

        // Named targets: a discovered one with its LUN, an undiscovered one
        // unchecked, an entry number above 7 copies nothing.
        add(0, port_of(1), 5, 1, 4, node_of(1));
        // Target 77 is not among the remote ports, so there is no LUN list to check against and
        // 0x4242 is stored as given.
        add(3, port_of(77), 0x4242);
        add(8, port_of(2), 0);
        ASSERT_EQ(UpdateBootDeviceEntryList(&port(), &r, g_SDMBootDeviceList), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), port_of(1));
        EXPECT_EQ(as_wwn(r.BootNodeName), node_of(1));
        EXPECT_EQ(r.BootLunNumber, 5);
        EXPECT_EQ(r.BootTargetId, 4);
        EXPECT_EQ(as_wwn(r.AltBootPortName3), port_of(77));
        EXPECT_EQ(r.AltBootLunNumber3, 0x4242);
        EXPECT_EQ(r.SelectiveLogin, 0xA5A5A5A5u) << "the standard variant leaves the switches";
    });
}

TEST_F(BootList, UpdateRefusesAMissingLunAfterChangingEarlierEntries) {
    fvtest::on_host(fc_host(BootNvram{}, targets()), [] {
        HBAParamsInfo r{};
        // The order matters: entry 1 is valid, entry 2 fails and entry 4 is valid again, which
        // shows how far the update got.
        add(1, port_of(1), 0);
        add(2, port_of(2), 3);  // target 2 has LUNs 0 and 5 only
        add(4, port_of(1), 5);
        // Puts an older text in the buffer, so the check below shows that the refusal replaced it.
        std::snprintf(MsgStr, sizeof MsgStr, "earlier");
        EXPECT_EQ(UpdateBootDeviceEntryList(&port(), &r, g_SDMBootDeviceList), 118u);
        EXPECT_STREQ(MsgStr, "Configuration aborted. Invalid LUN number!");
        EXPECT_STREQ(GetBootDeviceListMessage(), MsgStr);
        // The record is changed entry by entry and is not restored on failure. A caller must
        // therefore drop it on a nonzero status and not write it to the port.
        EXPECT_EQ(as_wwn(r.AltBootPortName1), port_of(1)) << "handled before the failure";
        EXPECT_EQ(as_wwn(r.AltBootPortName2), Wwn{});
        EXPECT_EQ(as_wwn(r.AltBootPortName4), Wwn{}) << "not reached";
        // The text belongs to this thread.
        std::string other = "unset";
        // The join makes the read of other below well ordered. Starting from "unset" shows that
        // the empty string really came from the call on the new thread.
        std::thread([&] { other = GetBootDeviceListMessage(); }).join();
        EXPECT_EQ(other, "");
        // A null device is refused with 8 before the list matters.
        EXPECT_EQ(UpdateBootDeviceEntryList(nullptr, &r, g_SDMBootDeviceList), 8u);
    });
}

TEST_F(BootList, NvmeTargetRefusedOnlyInLegacyBiosMode) {
    struct Case {
        std::vector<std::uint32_t> modes;
        std::uint32_t expected;
    };
    // The modes of a case are set in the order listed, so the last case sets 2 and then 4.
    for (const Case& c : {Case{{1}, 321u}, Case{{2}, 0u}, Case{{4}, 0u}, Case{{2, 4}, 0u}}) {
        // Keeps the traces apart: the case with only 4 shows 4, and the one with 2 and 4 shows 4 +
        // 2 = 6.
        SCOPED_TRACE(c.modes.back() + (c.modes.size() > 1 ? 2 : 0));
        fvtest::on_host(fc_host(BootNvram{}, targets()), [&c] {
            for (const std::uint32_t m : c.modes) SetBfsConfigMode(m);
            HBAParamsInfo r{};
            MsgStr[0] = '\0';
            // The NVMe target has no LUN records; only the mode refuses it.
            add(0, port_of(77), 0);
            // The entry before this one names an undiscovered port and passes, so the outcome
            // rests on this one, which names the discovered NVMe target.
            add(1, port_of(3), 1);
            const std::uint32_t status = UpdateBootDeviceEntryList(&port(), &r, g_SDMBootDeviceList);
            if (c.expected == 321u) {
                EXPECT_EQ(status, 321u);
                EXPECT_STREQ(MsgStr, "Configuring BFS for NVMe over Fabric is not supported!");
            } else {
                // Outside legacy BIOS mode only the absence of the NVMe refusal is checked. The
                // target has no LUN records, so the LUN check may still give another status, and
                // the 0 in the case table just selects this branch.
                EXPECT_NE(status, 321u);
                EXPECT_STRNE(MsgStr, "Configuring BFS for NVMe over Fabric is not supported!");
            }
        });
    }
}

TEST_F(BootList, EfiHostClearsThePrimaryAndSetsTheSwitches) {
    fvtest::on_host(fc_host(BootNvram{}, targets()), [] {
        // TearDown sets this back to 0; left on, it would change the comparison and update results
        // of later tests.
        g_bIsIA64Host = 1;
        HBAParamsInfo r{};
        std::memset(&r, 0xA5, sizeof r);
        add(4, Wwn{}, 9);  // any entry number clears the primary
        ASSERT_EQ(UpdateBootDeviceEntryList(&port(), &r, g_SDMBootDeviceList), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), Wwn{});
        EXPECT_EQ(as_wwn(r.BootNodeName), Wwn{});
        // The primary LUN becomes 0, not the 9 of the entry, whereas the standard variant stores
        // the LUN of an empty entry.
        EXPECT_EQ(r.BootLunNumber, 0);
        EXPECT_EQ(r.BootTargetId, 0);
        EXPECT_EQ(r.ForceWorldLogin, 0u);
        EXPECT_EQ(r.AltBootLunNumber4, 0xA5A5) << "the alternate stays";
        FreeSDMBootDeviceList();
        // Set to 1 again, because the clearing above left it 0 and the final check could not
        // otherwise show that setting a device also resets it.
        r.ForceWorldLogin = 1;
        add(0, port_of(1), 0);
        ASSERT_EQ(UpdateBootDeviceEntryList(&port(), &r, g_SDMBootDeviceList), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), port_of(1));
        EXPECT_EQ(r.SelectiveLogin, 1u);
        EXPECT_EQ(r.SelectiveLun, 1u);
        EXPECT_EQ(r.ForceWorldLogin, 0u);
    });
}

// ---- the older primary-entry forms -------------------------------------------

TEST_F(BootList, PrimaryEntryFormsCompareAndUpdate) {
    fvtest::on_host(fc_host(BootNvram{}, targets()), [] {
        HBAParamsInfo r{};
        std::memcpy(r.BootPortName, port_of(1).data(), 8);
        r.BootLunNumber = 5;
        r.BootTargetId = 2;
        BootDeviceListEntry e{};
        std::memcpy(e.PortName, port_of(1).data(), 8);
        e.LunID = 5;
        e.TargetId = 2;
        // In this form the target id is part of the match: with the same name and LUN, changing
        // the id from 2 to 3 turns the result from 1 into 2.
        EXPECT_EQ(SearchBootDeviceEntries(nullptr, &r, &e), 1u) << "same target, id and LUN";
        e.TargetId = 3;
        EXPECT_EQ(SearchBootDeviceEntries(nullptr, &r, &e), 2u);
        EXPECT_EQ(SearchBootDeviceEntries(nullptr, &r, nullptr), 3u);

        // An NVMe target is refused whatever the mode.
        SetBfsConfigMode(BFS_MODE_UEFI);
        add(0, port_of(3), 1);
        EXPECT_EQ(UpdateBootDeviceEntries(&port(), &r, g_SDMBootDeviceList), 321u);
        FreeSDMBootDeviceList();

        add(0, port_of(2), 5, 1, 6, node_of(2));
        // Both switches start opposite to what is expected, so the checks below show that setting
        // a device enables the BIOS and selectable boot.
        r.DisableBIOS = 1;
        r.EnableSelectableBoot = 0;
        ASSERT_EQ(UpdateBootDeviceEntries(&port(), &r, g_SDMBootDeviceList), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), port_of(2));
        EXPECT_EQ(as_wwn(r.BootNodeName), node_of(2));
        EXPECT_EQ(r.BootLunNumber, 5);
        EXPECT_EQ(r.BootTargetId, 6);
        EXPECT_EQ(r.DisableBIOS, 0u);
        EXPECT_EQ(r.EnableSelectableBoot, 1u);
        FreeSDMBootDeviceList();

        // Clearing with selectable boot off at the start disables the BIOS.
        r.EnableSelectableBoot = 0;
        add(0, Wwn{}, 0);
        ASSERT_EQ(UpdateBootDeviceEntries(&port(), &r, g_SDMBootDeviceList), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), Wwn{});
        EXPECT_EQ(r.DisableBIOS, 1u);
        EXPECT_EQ(r.EnableSelectableBoot, 0u);
        // Target 9 is not discovered, and an unknown port name is accepted with 0 here too.
        EXPECT_EQ(CheckBootTargetID(&port(), port_of(9).data(), 9), 0u);
    });
}

// ---- the commands ------------------------------------------------------------

BootNvram configured() {
    // Target 1 at LUN 5 is the primary and target 2 at LUN 0 is alternate 2, with selectable boot
    // on and the BIOS enabled. Tests start from this when they need to show which existing entries
    // a command keeps or removes.
    BootNvram b;
    b.primary = port_of(1);
    b.lun = 5;
    b.alt[1] = port_of(2);
    b.alt_lun[1] = 0;
    b.selectable = true;
    return b;
}

TEST_F(BootList, SetBootDevicesWritesTheListForTheNextProcess) {
    // The same host description goes to both calls, so the second one can read back what the first
    // one wrote.
    const json host = fc_host(BootNvram{}, targets());
    fvtest::on_supported_host(host, [] {
        add(0, port_of(1), 5, 1, 0, node_of(1));
        add(2, port_of(77), 0x33);
        add(6, port_of(2), 0);
        // Starts at a value the command is not expected to return, so a 0 below must come from the
        // call.
        std::uint32_t status = 99;
        const std::string text = fvtest::printed([&] { status = SetAdapterBootDevices(&port()); });
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(has(text, saved_text())) << text;
    });
    // Reading in a later process shows that the entries reached the NVRAM and were not just held
    // in this process's memory.
    fvtest::in_later_process(host, [] {
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), port_of(1));
        EXPECT_EQ(as_wwn(r.BootNodeName), node_of(1));
        EXPECT_EQ(r.BootLunNumber, 5);
        EXPECT_EQ(as_wwn(r.AltBootPortName2), port_of(77));
        EXPECT_EQ(r.AltBootLunNumber2, 0x33);
        EXPECT_EQ(as_wwn(r.AltBootPortName6), port_of(2));
    });
}

// The same device and LUN with ConfigMode 0 compares as "nothing to do";
// the update still copies it and the write and re-read happen.
TEST_F(BootList, UnchangedPrimaryIsWrittenAgain) {
    fvtest::on_supported_host(fc_host(configured(), targets()), [] {
        add(0, port_of(1), 5, 0);
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(SearchBootDeviceEntryList(&port(), &r, g_SDMBootDeviceList), 3u);
        // Injected after the settings were read and before the command runs, so that the command's
        // write meets it. A successful rewrite would leave the same bytes and prove nothing; only
        // a failure shows that the write was tried.
        bksim::inject_status(kHost, kCbWriteNvram, 6);
        std::uint32_t status = 0;
        const std::string text = fvtest::printed([&] { status = SetAdapterBootDevices(&port()); });
        EXPECT_NE(status, 0u) << "the refused write shows that the command wrote";
        EXPECT_FALSE(has(text, "have been saved")) << text;
    });
}

// Each list starts with a valid entry for alternate 3 and then one that is refused. The update has
// already put alternate 3 into its record by then, so finding that slot empty in the later process
// shows that the command dropped the whole record.
TEST_F(BootList, RefusedListsWriteNothing) {
    struct Case {
        const char* name;
        std::uint32_t mode;
        std::uint32_t entry;
        std::uint32_t target;
        std::uint32_t lun;
        std::uint32_t status;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"LUN the target lacks", 1, 1, 2, 3, 118, "Configuration aborted. Invalid LUN number!\n"},
        {"NVMe target in legacy BIOS", 1, 0, 3, 1, 321, "Configuring BFS for NVMe over Fabric is not supported!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = fc_host(configured(), targets());
        fvtest::on_supported_host(host, [&c] {
            SetBfsConfigMode(c.mode);
            add(3, port_of(1), 0);  // valid, handled first
            add(c.entry, port_of(c.target), c.lun);
            // Preset to 0 here, because a refusal is expected and must change it.
            std::uint32_t status = 0;
            EXPECT_EQ(fvtest::printed([&] { status = SetAdapterBootDevices(&port()); }), c.text);
            EXPECT_EQ(status, c.status);
        });
        fvtest::in_later_process(host, [] {
            HBAParamsInfo r{};
            ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
            EXPECT_EQ(as_wwn(r.BootPortName), port_of(1));
            EXPECT_EQ(as_wwn(r.AltBootPortName1), Wwn{});
            // The alternate configured at the start is still there, so the refused command did not
            // clear the slots either.
            EXPECT_EQ(as_wwn(r.AltBootPortName2), port_of(2));
            EXPECT_EQ(as_wwn(r.AltBootPortName3), Wwn{});
        });
    }
}

TEST_F(BootList, CommandsRefuseMissingVirtualAndUnsupportedPorts) {
    using Command = std::uint32_t (*)(SDMDevice*);
    // The five commands share one signature and the same entry checks, so one loop covers them. A
    // new boot command with this signature can be added here.
    const std::vector<std::pair<const char*, Command>> commands = {{"set", SetAdapterBootDevices},
                                                                   {"clear", ClearBootDevices},
                                                                   {"auto", SetAutoBootDevices},
                                                                   {"nvme set", SetAdapterNVMeBootDevices},
                                                                   {"nvme clear", ClearNVMeBootDevices}};
    fvtest::on_supported_host(fc_host(BootNvram{}, targets(), true), [&commands] {
        SDMDevice* virt = fvtest::port_of(9);
        ASSERT_NE(virt, nullptr);
        const std::string wwpn = morix::colon_wwn(virt->DevicePortProperty.WWN).data();
        for (const auto& [name, command] : commands) {
            SCOPED_TRACE(name);
            // A structured binding cannot be captured by a lambda in C++17, so the pointer is
            // copied into an ordinary variable first.
            const Command run = command;
            std::uint32_t status = 0;
            // No device at all gives 8, and a virtual port gives 286 with its port name in the
            // text. The list is empty here, so both answers come from the port and not from an
            // entry.
            EXPECT_EQ(fvtest::printed([&] { status = run(nullptr); }), "Adapter not found!\n");
            EXPECT_EQ(status, 8u);
            EXPECT_EQ(fvtest::printed([&] { status = run(virt); }),
                      "Option is not available with virtual port HBA (" + wwpn + ")!\n");
            EXPECT_EQ(status, 286u);
        }
    });
    // The same physical port, but under on_host instead of on_supported_host, is what makes each
    // command answer 7.
    fvtest::on_host(fc_host(BootNvram{}, targets()), [&commands] {
        for (const auto& [name, command] : commands) {
            SCOPED_TRACE(name);
            const Command run = command;
            std::uint32_t status = 0;
            const std::string text = fvtest::printed([&] { status = run(&port()); });
            EXPECT_EQ(status, 7u);
            // rfind with position 0 finds the text only at the very start, so this is a prefix
            // test.
            EXPECT_EQ(text.rfind("Unsupported HBA 0 (", 0), 0u) << text;
        }
    });
}

TEST_F(BootList, ClearInLegacyModeClearsEveryEntry) {
    const json host = fc_host(configured(), targets());
    fvtest::on_supported_host(host, [] {
        // The request is spelled out in the list: eight entries with empty names and ConfigMode 0,
        // one for the primary and one for each of the seven alternates.
        for (std::uint32_t entry = 0; entry <= 7; ++entry) add(entry, Wwn{}, 0, 0);
        std::uint32_t status = 99;
        const std::string text = fvtest::printed([&] { status = ClearBootDevices(&port()); });
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(has(text, saved_text())) << text;
    });
    fvtest::in_later_process(host, [] {
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), Wwn{});
        // The primary and alternate 2 are the slots configured() fills, so these are the two whose
        // clearing shows.
        EXPECT_EQ(as_wwn(r.AltBootPortName2), Wwn{});
        EXPECT_EQ(r.BootLunNumber, 0);
    });
}

// Covers three outcomes: a port with a primary is changed and saved, a port already at the default
// is left alone with status 0, and a refused write gives a nonzero status. The default means no
// primary, the BIOS enabled and selectable boot on.
TEST_F(BootList, AutoBootSetsTheBiosDefault) {
    const json host = fc_host(configured(), targets());
    fvtest::on_supported_host(host, [] {
        std::uint32_t status = 99;
        const std::string text = fvtest::printed([&] { status = SetAutoBootDevices(&port()); });
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(has(text, saved_text())) << text;
    });
    fvtest::in_later_process(host, [] {
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), Wwn{});
        EXPECT_EQ(r.BootLunNumber, 0);
        EXPECT_EQ(r.DisableBIOS, 0u);
        EXPECT_EQ(r.EnableSelectableBoot, 1u);
        EXPECT_EQ(as_wwn(r.AltBootPortName2), port_of(2)) << "alternates stay";
    });
    // Already at the default: nothing written (a write would fail here).
    BootNvram at_default = configured();
    // Only the primary is emptied. Alternate 2 stays configured and the port still counts as being
    // at the default, so alternates play no part in that check.
    at_default.primary = Wwn{};
    fvtest::on_supported_host(fc_host(at_default, targets()), [] {
        bksim::inject_status(kHost, kCbWriteNvram, 6);
        std::uint32_t status = 99;
        EXPECT_EQ(fvtest::printed([&] { status = SetAutoBootDevices(&port()); }),
                  "Current HBA already configured with BIOS boot default (HBA 0).\n");
        EXPECT_EQ(status, 0u);
        // In XML the same answer is a failure footer, still 0.
        bXmlOutPut = 1;
        status = 99;
        const std::string xml = fvtest::printed([&] { status = SetAutoBootDevices(&port()); });
        // This global switches the output format for the whole process, so it is put back right
        // after the call, before any check.
        bXmlOutPut = 0;
        EXPECT_EQ(status, 0u);
        // The footer and the return value disagree here: the XML says 1 while the function returns
        // 0. A caller that reads only one of them gets a different answer.
        EXPECT_TRUE(has(xml, "<Status> 1 </Status>")) << xml;
        EXPECT_TRUE(has(xml, "Current HBA already configured with BIOS boot default (HBA 0).")) << xml;
        EXPECT_TRUE(has(xml, "</Brenik>")) << xml;
    });
    // This host still has a primary, so the command has something to write and runs into the
    // injected status.
    fvtest::on_supported_host(host, [] {
        bksim::inject_status(kHost, kCbWriteNvram, 6);
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = SetAutoBootDevices(&port()); }),
                  "Unable to set the BIOS boot default on HBA 0!\n");
        EXPECT_NE(status, 0u);
    });
}

// An NVMe list read by the FC command: every entry is skipped (it would
// otherwise be read as an FC entry naming an NVMe target), and the port's
// entries stay as they were.
TEST_F(BootList, NvmeListInLegacyModeLeavesTheFcEntries) {
    const json host = fc_host(configured(), targets());
    fvtest::on_supported_host(host, [] {
        const NVMeBootDeviceListEntry drive = nvme_entry(1, port_of(3), 1);
        ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&drive), 0);
        // An FC entry follows the NVMe one in the same list, so the command has to skip the first
        // and still carry on to the second.
        add(4, port_of(77), 9);
        std::uint32_t status = 99;
        const std::string text = fvtest::printed([&] { status = SetAdapterBootDevices(&port()); });
        EXPECT_EQ(status, 0u) << text;
    });
    fvtest::in_later_process(host, [] {
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), port_of(1));
        EXPECT_EQ(r.BootLunNumber, 5);
        // The NVMe entry was numbered 1, so an empty alternate 1 shows that it was not copied as
        // an FC entry.
        EXPECT_EQ(as_wwn(r.AltBootPortName1), Wwn{});
        EXPECT_EQ(as_wwn(r.AltBootPortName4), port_of(77));
        EXPECT_EQ(r.AltBootLunNumber4, 9);
    });
}

TEST_F(BootList, XmlReportsTheSaveAsAStatusFooter) {
    fvtest::on_supported_host(fc_host(BootNvram{}, targets()), [] {
        add(0, port_of(1), 0);
        bXmlOutPut = 1;
        std::uint32_t status = 99;
        const std::string text = fvtest::printed([&] { status = SetAdapterBootDevices(&port()); });
        bXmlOutPut = 0;
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(has(text, "<Status> 0 </Status>")) << text;
        // The XML value is the inverse of the flag: IsNoRebootRequired() of 1 gives Reboot 0.
        EXPECT_TRUE(has(text, IsNoRebootRequired() == 1 ? "<Reboot> 0 </Reboot>" : "<Reboot> 1 </Reboot>")) << text;
        EXPECT_TRUE(has(text, saved_text())) << text;

        // A refusal: status 1 with its text.
        FreeSDMBootDeviceList();
        // Target 1 has no LUN 4, so the update fails with 118. The return value keeps that number,
        // while the footer reports every failure seen here as 1.
        add(0, port_of(1), 4);
        bXmlOutPut = 1;
        const std::string refused = fvtest::printed([&] { status = SetAdapterBootDevices(&port()); });
        bXmlOutPut = 0;
        EXPECT_EQ(status, 118u);
        EXPECT_TRUE(has(refused, "<Status> 1 </Status>")) << refused;
        EXPECT_TRUE(has(refused, "Configuration aborted. Invalid LUN number!")) << refused;
    });
}

// ---- the NVMe commands ---------------------------------------------------------

constexpr std::uint16_t kNvmeDevice = 0x2031;  // chip type 24: one NVMe parameters region
// The region starts 14 MiB into the 16 MiB flash described below, and its two slots have to fit
// before the end.
constexpr std::uint32_t kNvmeRegionStart = 0xE00000;

// One port of an adapter with the NVMe parameters region; the port's slot
// holds the drives given (erased when `drives` is null).
json nvme_host(const json& drives, json remotes) {
    json extra = json::object();
    extra["remote_ports"] = std::move(remotes);
    // The FC boot settings are filled in as well, so a test can check that an NVMe command leaves
    // them alone.
    json fn_extra = {{"nvram", nvram_field(configured())}};
    // With null the key is left out altogether, which is what leaves the slot erased; an array
    // fills it.
    if (!drives.is_null()) fn_extra["nvme_boot_drives"] = drives;
    json functions =
        json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kHost, extra)}), fn_extra)});
    json flash = {{"size", 0x1000000},
                  {"regions", json::array({{{"code", 0x21},
                                            {"start", kNvmeRegionStart},
                                            {"size", 2 * NVME_BOOT_SLOT_SIZE},
                                            {"contents", "nvme_params"}}})}};
    return bktest::host(json::array({bktest::adapter("NVME1", kNvmeDevice, functions, {{"flash", flash}})}));
}

json drive0() {
    return json::array({{{"drive", 0},
                         {"port_name", bktest::wwn(0x51, 3)},
                         {"node_name", bktest::wwn(0x50, 3)},
                         {"namespace_id", 1},
                         {"flags", 1}}});
}

// The NVMe entry for drive 0 naming the NVMe target 3.
NVMeBootDeviceListEntry target3_drive0() {
    // Repeats the port name, node name, namespace and flags of drive0(). The "already configured"
    // test needs this match, so a change to one must be made in the other.
    NVMeBootDeviceListEntry e = nvme_entry(0, port_of(3), 1);
    std::memcpy(e.NodeName, node_of(3).data(), 8);
    e.Flags = 1;
    return e;
}

// Sets UEFI first and then NVMe; TearDown returns the process to BIOS mode.
void nvme_mode() {
    SetBfsConfigMode(BFS_MODE_UEFI);
    SetBfsConfigMode(BFS_MODE_NVME);
}

// Drive 0 of the port's block as a later process reads it.
void expect_drive0(const Wwn& port_name, std::uint32_t namespace_id) {
    // Starts zeroed, and a failed read stops this helper before the drive is compared.
    FcNVMeBootParams block{};
    ASSERT_EQ(GetNVMeBootDeviceEntries(&port(), &block), 0);
    EXPECT_EQ(as_wwn(block.Drives[0].PortName), port_name);
    EXPECT_EQ(block.Drives[0].NamespaceId, namespace_id);
}

TEST_F(BootList, NvmeSetWritesTheDriveForTheNextProcess) {
    // The slot starts erased, so the command has to build the block and not just edit one drive in
    // a block already there.
    const json host = nvme_host(nullptr, targets());
    fvtest::on_supported_host(host, [] {
        nvme_mode();
        // A target that is not discovered is taken without validation (the
        // simulated NVMe targets list no namespaces as LUN records).
        NVMeBootDeviceListEntry e = nvme_entry(0, port_of(30), 1);
        std::memcpy(e.NodeName, node_of(30).data(), 8);
        ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&e), 0);
        std::uint32_t status = 99;
        const std::string text = fvtest::printed([&] { status = SetAdapterNVMeBootDevices(&port()); });
        // Prints the library's message on failure, which says more than the status number.
        EXPECT_EQ(status, 0u) << MsgStr;
        EXPECT_EQ(text.rfind("Boot device settings have been saved to HBA 0 (", 0), 0u) << text;
    });
    fvtest::in_later_process(host, [] { expect_drive0(port_of(30), 1); });
}

TEST_F(BootList, NvmeDriveAlreadyConfiguredIs97) {
    const json host = nvme_host(drive0(), targets());
    fvtest::on_supported_host(host, [] {
        nvme_mode();
        const NVMeBootDeviceListEntry e = target3_drive0();
        ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&e), 0);
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = SetAdapterNVMeBootDevices(&port()); }),
                  "Selected device is already configured as current boot device of HBA 0\n");
        // A request that matches the stored drive is reported as 97 and not as success, so callers
        // have to expect a nonzero status when nothing needs changing.
        EXPECT_EQ(status, 97u);
    });
}

TEST_F(BootList, NvmeModeRefusesAnFcpTarget) {
    const json host = nvme_host(drive0(), targets());
    fvtest::on_supported_host(host, [] {
        nvme_mode();
        // Target 1 is a SCSI target, so in this mode it is refused with 95. The entry is for drive
        // 1, which lets the later read of drive 0 show that the stored block survived.
        NVMeBootDeviceListEntry e = nvme_entry(1, port_of(1), 0);
        std::memcpy(e.NodeName, node_of(1).data(), 8);
        ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&e), 0);
        std::uint32_t status = 0;
        const std::string text = fvtest::printed([&] { status = SetAdapterNVMeBootDevices(&port()); });
        EXPECT_EQ(status, 95u);
        EXPECT_EQ(text.rfind("Boot device settings failed. Changes has not been saved toHBA 0 (", 0), 0u) << text;
    });
    fvtest::in_later_process(host, [] { expect_drive0(port_of(3), 1); });
}

// The clear command in the NVMe mode clears the drive named by the list.
TEST_F(BootList, ClearInNvmeModeClearsTheDrive) {
    const json host = nvme_host(drive0(), targets());
    fvtest::on_supported_host(host, [] {
        nvme_mode();
        // An empty port name with namespace 0 is the request to clear; the entry number says which
        // drive.
        const NVMeBootDeviceListEntry e = nvme_entry(0, Wwn{}, 0);
        ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&e), 0);
        std::uint32_t status = 99;
        const std::string text = fvtest::printed([&] { status = ClearBootDevices(&port()); });
        EXPECT_EQ(status, 0u) << text;
    });
    fvtest::in_later_process(host, [] { expect_drive0(Wwn{}, 0); });
}

// An FC list read by the NVMe command: its entries are skipped (read as
// NVMe entries they would run past each record), the drives stay.
TEST_F(BootList, FcListInNvmeModeLeavesTheDrives) {
    const json host = nvme_host(drive0(), targets());
    fvtest::on_supported_host(host, [] {
        nvme_mode();
        // These are the same eight entries that clear everything in legacy mode. Drive 0 would be
        // lost if the entry numbered 0 were taken as an NVMe request.
        for (std::uint32_t entry = 0; entry <= 7; ++entry) add(entry, Wwn{}, 0, 0);
        std::uint32_t status = 99;
        const std::string text = fvtest::printed([&] { status = ClearBootDevices(&port()); });
        // A list with no entry of the command's own kind counts as success and not as an error.
        EXPECT_EQ(status, 0u) << text;
    });
    fvtest::in_later_process(host, [] {
        expect_drive0(port_of(3), 1);
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), port_of(1)) << "the FC entries are not the NVMe command's";
    });
}

}  // namespace
