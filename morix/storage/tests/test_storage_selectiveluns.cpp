// Selecting and unselecting LUNs in the port's persistent LUN data (the
// new-form store of "bkafc10" behind the legacy-layer fake), showing the
// stored selection, and reading it from a new process.
#include "test_storage_targetitems_store.h"

#include "brenik/testing/child.h"
#include "devicetypes_internal.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/selectiveluns.h"
#include "seams.h"
#include "xml_report_internal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The port's persistent LUN data as the tests script it; nothing: the
// failover layer's own answer.
namespace {
// Raw bytes rather than a struct, copied whole by the wrapper below, so a set value must hold at
// least sizeof(TGT_LUN_DATA_LIST) bytes; lun_list() builds exactly that. TearDown resets it, so
// one test's script can't answer the next test's reads.
std::optional<std::vector<std::uint8_t>> g_scripted_luns;
}  // namespace

// The __real_ and __wrap_ prefixes follow the linker's --wrap convention: calls to ISDFoGetLunData
// from other objects land in the wrapper, and the __real_ name reaches the wrapped function. Only
// the read is intercepted here.
extern "C" uint32_t __real_ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names,
                                           TGT_LUN_DATA_LIST* list, uint16_t persistent);
extern "C" uint32_t __wrap_ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names,
                                           TGT_LUN_DATA_LIST* list, uint16_t persistent) {
    // A null list also goes to the real function, so the copy below has a destination whenever it
    // runs.
    if (!g_scripted_luns || list == nullptr) return __real_ISDFoGetLunData(handle, instance, names, list, persistent);
    std::memcpy(list, g_scripted_luns->data(), sizeof *list);
    return 0;
}

namespace {

using titest::Binding;
using titest::captured;
using titest::name;
using titest::Name;
using titest::occurrences;

// Display tests search for this block and compare everything after it, which pins the rows exactly
// while leaving the text above the titles free.
constexpr const char* kTitles =
    "Enable Type        Target/LUN Info         Port Name               LUN ID\n"
    "------ ----------- ----------------------- ----------------------- ------\n";
// The separator that the one-target displays put between rows; the display of all targets prints
// none.
const std::string kDashes = std::string(80, '-') + "\n";
const std::string kSaved =
    "Configuration saved on HBA 0 (WWPN 21:00:00:1b:32:0a:0b:01). LUN persistent data saved successfully.\n"
    "Please reload the BKA driver module for the saved configuration to take effect.\n";

// The device-type text of the tests' targets.
std::string& type_text() {
    // Filled by the fixture's SetUp from target 1, so row() gives the right text only after SetUp
    // has run. One text serves all rows, which assumes that the targets share a device type.
    static std::string text;
    return text;
}

// A display row as the console shows it (product "  RAID5" without its
// leading blanks).
std::string row(const char* enable, std::uint8_t target, unsigned lun) {
    // The target number becomes the last byte of the port name, in hex, and the LUN number ends
    // the line. The fixed widths right-align the first three columns, so any change to the printed
    // column layout shows up as a mismatch.
    char text[128];
    std::snprintf(text, sizeof text, "%5s%9s%24s  51:00:00:1b:32:0a:0c:%02x %u\n", enable, type_text().c_str(), "RAID5",
                  target, lun);
    return text;
}

// A LUN data list of these entries: names of target n, and per entry the
// (LUN, byte) pairs set.
struct ScriptedEntry {
    std::uint8_t target;
    std::vector<std::pair<unsigned, std::uint8_t>> bytes;
};
// Builds a complete list in zeroed bytes, so entries and LUN bytes that are not named read as zero
// names and unselected LUNs. The number of entries passed must fit in DataEntry; nothing here
// checks it.
std::vector<std::uint8_t> lun_list(std::uint16_t count, const std::vector<ScriptedEntry>& entries) {
    std::vector<std::uint8_t> bytes(sizeof(TGT_LUN_DATA_LIST), 0);
    auto* list = reinterpret_cast<TGT_LUN_DATA_LIST*>(bytes.data());
    // The count is independent of the entries given, which lets a test announce more entries than
    // the list has room for, such as 300.
    list->EntryCount = count;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        TGT_LUN_DATA_ENTRY& e = list->DataEntry[i];
        std::memcpy(e.NodeName, name(0x50, entries[i].target).data(), 8);
        std::memcpy(e.PortName, name(0x51, entries[i].target).data(), 8);
        // The LUN number is the direct index into the entry's data, so it must lie below the size
        // of Data.
        for (const auto& [lun, value] : entries[i].bytes) e.Data[lun] = value;
    }
    return bytes;
}

// Gives each test a port with three discovered targets, two of them bound in the store with one
// unselected LUN each, so selected, unselected and unbound cases are all present from the start.
// The helpers work on both sides: target() and lun() reach the in-memory state that the commands
// change, while stored() reads the persistent state back. Tests queue changes with request() and
// then call a save command, or call the commands directly.
class SelectiveLunCommands : public titest::CapturingStoreFixture {
protected:
    void SetUp() override {
        // The base setup comes first because the steps below already use the device and the store.
        CapturingStoreFixture::SetUp();
        // Targets n = 1, 2, 3 (node 50:..:n, port 51:..:n) with LUNs 0-3;
        // 1 and 2 are bound, LUN 2 of target 1 and LUN 1 of target 2 are
        // unselected in the store.
        for (std::uint8_t n = 1; n <= 3; ++n) {
            SDMTarget& t = add_target(name(0x50, n), name(0x51, n), {1, 2, n}, n);
            // Seven bytes copy the text without its terminator. The two leading blanks are there
            // to show that the display drops them.
            std::memcpy(t.TargetProductId, "  RAID5", 7);
            for (std::uint16_t id = 0; id < 4; ++id) add_lun(t, id);
        }
        // Needs target 1 to exist already, so it follows the loop.
        type_text() = morix::device_type_text(target(1));
        // Bound under the IDs 5 and 6.
        plant({{5, name(0x50, 1), name(0x51, 1), {}, {2}}, {6, name(0x50, 2), name(0x51, 2), {}, {1}}});
        // Taken last, so that store_unchanged() compares against the bindings planted above and
        // not against an empty store.
        snapshot_store();
    }
    // Menu mode, the scripted list, the allocation failure and the request list are process-wide,
    // so they are reset even when a test stops early at an ASSERT. Some tests deliberately end
    // with requests still queued.
    void TearDown() override {
        bMenu = 0;
        g_scripted_luns.reset();
        morix::seams::fail_nth_allocation(0);
        FreeLunItemList();
        CapturingStoreFixture::TearDown();
    }

    // The byte goes to LunNewData, the in-memory selection that the save commands change; bit 7
    // means selected. The default 0 is an unselected LUN.
    SDMLun& add_lun(SDMTarget& t, std::uint16_t id, std::uint8_t byte = 0) {
        SDMLun* lun = CreateNewLun();
        lun->LunID = id;
        lun->LunNewData = byte;
        AddLunToLunList(&t, lun);
        return *lun;
    }
    // Counts from 1 and follows the order in which SetUp added the targets: target(3) takes two
    // steps from the head. The number must name an existing target, since the walk has no end
    // check.
    SDMTarget& target(unsigned n) {
        SDMTarget* t = device->DeviceTargetList.Head;
        while (--n > 0) t = t->Next;
        return *t;
    }
    // The loop stops only at a match, so the LUN must have been added to the target before.
    SDMLun& lun(unsigned n, std::uint16_t id) {
        SDMLun* l = target(n).TargetLunList.Head;
        while (l->LunID != id) l = l->Next;
        return *l;
    }
    // Queues a request without touching the device or the store: selection 1 selects, 0 unselects.
    // The final 0 lets a repeated request replace the earlier selection; a 1 there would keep it.
    int request(unsigned n, std::uint16_t id, std::uint32_t selection) {
        return AddLunItemToList(name(0x50, static_cast<std::uint8_t>(n)).data(),
                                name(0x51, static_cast<std::uint8_t>(n)).data(), id, selection, 0);
    }
    // The stored selection of target n's LUNs 0-3, read back through the
    // failover layer: one character each, 'Y' for bit 7.
    std::string stored(unsigned n) const {
        // The read goes through the wrapper, so while a scripted list is set this would report the
        // script and not the store.
        const FoAdapterKey key = persist_test::names_of(persist_test::kNode0, persist_test::kPort0);
        auto list = std::make_unique<TGT_LUN_DATA_LIST>();
        if (ISDFoGetLunData(device->DeviceHandle, 0, &key, list.get(), 1) != 0) return "<unreadable>";
        // The count is capped at the array's room, because an announced count can be larger than
        // the list.
        for (std::size_t i = 0; i < std::min<std::size_t>(list->EntryCount, FO_LIST_ENTRIES); ++i) {
            const TGT_LUN_DATA_ENTRY& e = list->DataEntry[i];
            // The test names end in the target number, so the last byte of the port name is enough
            // to find the entry.
            if (e.PortName[7] != n) continue;
            std::string out;
            for (unsigned id = 0; id < 4; ++id) out += (e.Data[id] & 0x80) != 0 ? 'Y' : 'N';
            return out;
        }
        // Distinct from "<unreadable>", so a failed comparison tells a missing entry from a failed
        // read.
        return "<none>";
    }
};

// ---- the request list -------------------------------------------------------------

TEST_F(SelectiveLunCommands, RequestListKeepsOneNodePerTargetAndLun) {
    // The repeated request adds no node, so after three calls the list holds two: LUN 2 at the
    // head and LUN 3 behind it.
    ASSERT_EQ(request(1, 2, 1), 0);
    ASSERT_EQ(request(1, 2, 1), 0);
    ASSERT_EQ(request(1, 3, 1), 0);
    ASSERT_NE(g_headlunitemlist, nullptr);
    ASSERT_NE(g_headlunitemlist->Next, nullptr);
    EXPECT_EQ(g_headlunitemlist->Next->Next, nullptr);
    ASSERT_EQ(request(1, 2, 0), 0);  // the other selection replaces
    EXPECT_EQ(g_headlunitemlist->Selection, 0u);
    const Name n1 = name(0x50, 1), p1 = name(0x51, 1);
    // The last argument 1 keeps an existing node as it is, so the selection stays 0 although 1 is
    // requested.
    ASSERT_EQ(AddLunItemToList(n1.data(), p1.data(), 2, 1, 1), 0);  // kept
    EXPECT_EQ(g_headlunitemlist->Selection, 0u);
    EXPECT_EQ(g_headlunitemlist->LunID, 2u);
    // The request below names a target and LUN not yet queued, so it needs a new node, and the
    // failed allocation surfaces as its result.
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(request(2, 0, 1), MORIX_TOOL_OUT_OF_MEMORY);
    FreeLunItemList();
    EXPECT_EQ(g_headlunitemlist, nullptr);
}

// ---- merging and saving requests --------------------------------------------------

// The store takes the new selection with one write per list; a new
// process's display shows the row "Yes".
TEST_F(SelectiveLunCommands, SelectedInOneProcessShownAsYesInANewOne) {
    // The start state from SetUp: only LUN 2 of target 1 is unselected. Target 2 starts as "YNYY",
    // so unselecting its LUN 0 must give "NNYY" and leave the other three alone.
    EXPECT_EQ(stored(1), "YYNY");
    ASSERT_EQ(request(1, 2, 1), 0);
    ASSERT_EQ(request(2, 0, 0), 0);
    ASSERT_EQ(saveLunDataSpecificTargetSpecificLun(device.get()), 0);
    EXPECT_EQ(captured(), kSaved);
    EXPECT_EQ(g_headlunitemlist, nullptr);
    EXPECT_EQ(stored(1), "YYYY");
    EXPECT_EQ(stored(2), "NNYY");
    // One save runs the depmod command twice, however many requests it merged.
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>(2, depmod()));
    EXPECT_EQ(target(3).TargetNewMultipathControl, 0x40);  // not bound: unconfigured
    // A completed merge sets bit 0x40 on the target; the failure test below expects the flags to
    // stay 0.
    EXPECT_EQ(target(1).TargetAgentFlags & 0x40, 0x40);

    // The parent's hook is removed before the child starts, so that the child's output goes to its
    // own stdout and not into captured().
    zefxSetCaptureHook(nullptr);
    const brenik::testing::ChildResult shown = brenik::testing::run_in_child([this] {
        zefxSetCaptureHook([](int, const char* text) { std::fputs(text, stdout); });
        const int result = retrieveLunDataAll(device.get());
        // The rows sit in the stdio buffer until flushed, so they are pushed out here and do not
        // depend on how the child ends.
        std::fflush(stdout);
        return result;
    });
    ASSERT_EQ(shown.exit_code, 0) << shown.stderr_text;
    const std::string& out = shown.stdout_text;
    const std::size_t titles = out.find(kTitles);
    ASSERT_NE(titles, std::string::npos) << out;
    // Rows come target by target in LUN order. Target 3 is discovered but has no stored entry, so
    // it gives no rows: two targets with four LUNs each make eight.
    EXPECT_EQ(out.substr(titles + std::strlen(kTitles)), row("Yes", 1, 0) + row("Yes", 1, 1) + row("Yes", 1, 2) +
                                                             row("Yes", 1, 3) + row("No", 2, 0) + row("No", 2, 1) +
                                                             row("Yes", 2, 2) + row("Yes", 2, 3));
}

// The first failing request ends the merge before any record changes;
// nothing is written and the list is emptied.
TEST_F(SelectiveLunCommands, FailingRequestsChangeNothing) {
    // Each result has its own message: 116 for a target without a stored entry, 118 for a LUN
    // number that the target does not have.
    const struct {
        const char* name;
        unsigned target;
        std::uint16_t lun;
        int result;
        const char* message;
    } cases[] = {
        {"target discovered, not bound", 3, 0, 116,
         "Configuration aborted with this HBA 0). No persistent binding data found!\n"},
        {"missing LUN", 1, 9, 118, "Configuration aborted. Invalid LUN number!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured().clear();
        // Without this valid request, a merge that applied requests one by one until the first
        // failure would go unnoticed. LUN 1 is selected in the store, so applying it would also
        // change stored data.
        ASSERT_EQ(request(1, 1, 0), 0);  // a valid request first
        ASSERT_EQ(request(c.target, c.lun, 1), 0);
        EXPECT_EQ(saveLunDataSpecificTargetSpecificLun(device.get()), c.result);
        EXPECT_EQ(captured(), c.message);
        EXPECT_EQ(g_headlunitemlist, nullptr);
        EXPECT_TRUE(store_unchanged());
        EXPECT_TRUE(commands.empty());
        // Both stay 0 because the requests are checked before any target is marked, neither the
        // requested one nor the unbound one.
        EXPECT_EQ(target(1).TargetAgentFlags, 0);
        EXPECT_EQ(target(3).TargetNewMultipathControl, 0);
    }
    // A bound target the port has not discovered.
    const Name n9 = name(0x50, 9), p9 = name(0x51, 9);
    plant({{9, n9, p9}});
    // The entry for target 9 exists in the store, but the port's target list has no such target,
    // so the merge still answers 116.
    ASSERT_EQ(AddLunItemToList(n9.data(), p9.data(), 0, 1, 0), 0);
    EXPECT_EQ(updateLunPersistentList(device.get()), 116);
    // The merge step reports a missing device by its result 8.
    EXPECT_EQ(updateLunPersistentList(nullptr), 8);
}

// XML output changes only the form of a failure: the result stays 116 and the same message appears
// inside a document with status 1. A missing device is refused before the request list is
// consumed, unlike a failed merge, which empties it.
TEST_F(SelectiveLunCommands, MergeFailuresInXmlAndWithoutDevice) {
    ASSERT_EQ(request(3, 0, 1), 0);
    bXmlOutPut = 1;
    EXPECT_EQ(saveLunDataSpecificTargetSpecificLun(device.get()), 116);
    EXPECT_NE(captured().find("Configuration aborted with this HBA 0). No persistent binding data found!"),
              std::string::npos)
        << captured();
    EXPECT_NE(captured().find("<Status> 1 </Status>"), std::string::npos) << captured();
    bXmlOutPut = 0;
    captured().clear();
    ASSERT_EQ(request(1, 0, 1), 0);
    EXPECT_EQ(saveLunDataSpecificTargetSpecificLun(nullptr), 8);
    EXPECT_EQ(captured(), "Adapter not found!\n");
    EXPECT_NE(g_headlunitemlist, nullptr);  // no device: the list stays
}

// A LUN numbered past the LUN data's bytes keeps its selection byte; an
// EntryCount past the list's room reads 256 entries.
TEST_F(SelectiveLunCommands, LunsBeyondTheDataAndOversizedCountsAreBounded) {
    // 4096 is the first LUN number without a byte in the data and 5000 lies well past it. Their
    // nonzero start bytes make an unwanted overwrite visible.
    add_lun(target(1), 4096, 0x33);
    add_lun(target(1), 5000, 0x44);
    // Announces 300 entries but fills two. A reader that trusted the count would run past the
    // list's end.
    g_scripted_luns = lun_list(300, {{1, {{0, 0x80}, {1, 0x81}}}, {2, {}}});
    ASSERT_EQ(request(1, 5000, 1), 0);
    // Only the merge runs here, not the whole save, so the request list stays and is freed by hand
    // below.
    ASSERT_EQ(updateLunPersistentList(device.get()), 0);
    // LUNs 0 and 1 take their bytes from the scripted list, low bit included.
    EXPECT_EQ(lun(1, 0).LunNewData, 0x80);
    EXPECT_EQ(lun(1, 1).LunNewData, 0x81);
    EXPECT_EQ(lun(1, 4096).LunNewData, 0x33);
    // LUN 5000 starts at 0x44, and selecting adds bit 7: 0x44 | 0x80 = 0xC4.
    EXPECT_EQ(lun(1, 5000).LunNewData, 0xC4);  // the request's select keeps the other bits
    FreeLunItemList();

    // The scripted entry of target 2 is all zero, so selecting gives exactly 0x80. The save names
    // target 2 only, and LUN 4096 of target 1 must come through it unchanged.
    EXPECT_EQ(saveLunDataSpecificTarget(device.get(), name(0x50, 2).data(), name(0x51, 2).data(), 1), 0);
    EXPECT_EQ(lun(1, 4096).LunNewData, 0x33);
    EXPECT_EQ(lun(2, 3).LunNewData, 0x80);

    captured().clear();
    // The LUN exists on the target but has no byte in the data, so the answer is "not selected"
    // and not an invalid LUN, even though its in-memory byte has bit 7 set.
    EXPECT_EQ(
        retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), name(0x50, 1).data(), name(0x51, 1).data(), 5000),
        MORIX_SELECTIVE_LUN_NOT_SELECTED);
    EXPECT_EQ(retrieveLunDataAll(device.get()), 0);
    // Four matches are the rows of LUNs 0-3. The trailing blank ties the match to a row's port
    // name followed by its LUN number.
    EXPECT_EQ(occurrences(captured(), "51:00:00:1b:32:0a:0c:01 "), 4u) << "LUNs 4096 and 5000 are not listed";
}

// Selecting keeps a stored byte's other bits, unselecting clears it, any
// other selection only marks the targets; all of them are saved.
TEST_F(SelectiveLunCommands, AllTargetsSelection) {
    // Each pass starts from 0x81, bit 7 plus one other bit. Selecting leaves 0x81, unselecting
    // clears both bits to 0x00, and selection 2 does not touch the byte.
    const struct {
        std::uint32_t selection;
        std::uint8_t expected;
    } cases[] = {{1, 0x81}, {0, 0x00}, {2, 0x81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        lun(1, 0).LunNewData = 0x81;
        // The flag and the binding state are set to the opposite of what is expected, so every
        // pass has to produce both values itself and can't inherit them from the one before.
        target(1).TargetAgentFlags = 0;
        target(1).TargetBindingState = 1;
        captured().clear();
        EXPECT_EQ(saveLunDataAll(device.get(), c.selection), 0);
        EXPECT_EQ(captured(), kSaved);
        EXPECT_EQ(lun(1, 0).LunNewData, c.expected);
        EXPECT_EQ(target(1).TargetAgentFlags & 0x40, 0x40);
        EXPECT_EQ(target(1).TargetBindingState, 0u);
        // The ID comes from the stored binding, which SetUp planted as 5 for target 1.
        EXPECT_EQ(target(1).DiscTargetProperty.TargetID, 5);
        EXPECT_EQ(target(3).TargetNewMultipathControl, 0x40);
    }
    // LUN 0 was set to 0x81 again before the last pass, while LUNs 1-3 still held the zeros of the
    // unselecting pass. Selection 2 changed nothing and saved them so.
    EXPECT_EQ(stored(1), "YNNN");  // as the selection-2 pass left the bytes
}

// Two refusals share the result 116 and differ only in the message: targets are present but none
// has a stored entry, or the port has no targets. Emptying the target list comes second because
// the first case needs the targets.
TEST_F(SelectiveLunCommands, AllTargetsRefusals) {
    plant({{9, name(0x50, 9), name(0x51, 9)}});
    EXPECT_EQ(saveLunDataAll(device.get(), 1), 116);
    EXPECT_EQ(captured(), "Configuration aborted. Device(s) not currently bound!\n");
    RemoveAllTargetsFromTargetList(device.get());
    captured().clear();
    EXPECT_EQ(saveLunDataAll(device.get(), 1), 116);
    EXPECT_EQ(captured(), "No fabric attached devices on selected HBA 0!\n");
    EXPECT_EQ(saveLunDataAll(nullptr, 1), 8);
}

// ---- one target -------------------------------------------------------------------

TEST_F(SelectiveLunCommands, OneTargetSelectAndUnselect) {
    // Both directions run on the same target, so the second save must also select LUN 2, which the
    // store started out with unselected. Two saves with two depmod runs each give the four
    // commands.
    const Name n1 = name(0x50, 1), p1 = name(0x51, 1);
    ASSERT_EQ(saveLunDataSpecificTarget(device.get(), n1.data(), p1.data(), 0), 0);
    EXPECT_EQ(captured(), kSaved);
    EXPECT_EQ(stored(1), "NNNN");
    EXPECT_EQ(stored(2), "YNYY");  // the other target keeps its stored selection
    ASSERT_EQ(saveLunDataSpecificTarget(device.get(), n1.data(), p1.data(), 1), 0);
    EXPECT_EQ(stored(1), "YYYY");
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>(4, depmod()));
}

// Binding by port ID: an entry whose port ID resolves to the requested
// target binds it, whatever the entry's names.
TEST_F(SelectiveLunCommands, OneTargetBoundByPortId) {
    // The driver option in modules.conf switches to binding by port ID, so it must be in place
    // before the save reads the mode.
    persist_test::write_bytes(persist_test::path("/etc/modules.conf"), "options bkafc10 Bind=1\n");
    // SetUp gave target n the port ID {1, 2, n}. The entry with ID 7 carries names of no
    // discovered target, but its {1, 2, 3} leads to target 3; nothing here carries {1, 2, 2}, so
    // target 2 ends unconfigured.
    plant({{5, name(0x50, 1), name(0x51, 1), {1, 2, 1}}, {7, name(0x60, 3), name(0x61, 3), {1, 2, 3}}});
    const Name n3 = name(0x50, 3), p3 = name(0x51, 3);
    EXPECT_EQ(saveLunDataSpecificTarget(device.get(), n3.data(), p3.data(), 1), 0);
    EXPECT_EQ(captured(), kSaved);
    EXPECT_EQ(target(3).DiscTargetProperty.TargetID, 7);
    EXPECT_EQ(target(3).TargetBindingState, 0u);
    EXPECT_EQ(target(2).TargetNewMultipathControl, 0x40);  // no entry resolves to it
}

// The refusals are ordered by what they need: an unbound target and failing allocations while
// targets exist, then an empty target list. The closing checks cover all of them, so none may
// write to the store or run a command.
TEST_F(SelectiveLunCommands, OneTargetRefusals) {
    const Name n3 = name(0x50, 3), p3 = name(0x51, 3), n1 = name(0x50, 1), p1 = name(0x51, 1);
    EXPECT_EQ(saveLunDataSpecificTarget(device.get(), n3.data(), p3.data(), 1), 116);
    EXPECT_EQ(captured(), "Configuration aborted. Target 50:00:00:1b:32:0a:0c:03 is not persistently bound!\n");
    captured().clear();
    // The allocations: the target data, the binding-mode query's feature
    // list, the LUN data.
    const struct {
        // The position in the call's sequence of allocations. An allocation added to or removed
        // from the save shifts these numbers, and the table must follow.
        unsigned allocation;
        int result;
        const char* message;
    } failures[] = {{2, 114, "Unable to get Target/LUN data!\n"}, {3, 115, "Unable to allocate memory!\n"}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.allocation);
        captured().clear();
        morix::seams::fail_nth_allocation(f.allocation);
        EXPECT_EQ(saveLunDataSpecificTarget(device.get(), n1.data(), p1.data(), 1), f.result);
        EXPECT_EQ(captured(), f.message);
    }
    RemoveAllTargetsFromTargetList(device.get());
    captured().clear();
    EXPECT_EQ(saveLunDataSpecificTarget(device.get(), n1.data(), p1.data(), 1), 116);
    EXPECT_EQ(captured(), "No fabric attached devices on selected HBA 0!\n");
    EXPECT_TRUE(store_unchanged());
    EXPECT_TRUE(commands.empty());
}

// ---- displays ---------------------------------------------------------------------

TEST_F(SelectiveLunCommands, OneLunDisplay) {
    const Name n1 = name(0x50, 1), p1 = name(0x51, 1);
    // LUN 2 of target 1 is unselected in the store, and its row must be the only one after the
    // titles.
    ASSERT_EQ(retrieveLunDataSpecificTargetSpecificLun(device.get(), n1.data(), p1.data(), 2), 0);
    const std::size_t titles = captured().find(kTitles);
    ASSERT_NE(titles, std::string::npos) << captured();
    EXPECT_EQ(captured().substr(titles + std::strlen(kTitles)), row("No", 1, 2));

    // Both cases print a message and still return 0: a LUN the target lacks, and a target without
    // an entry in a store that has others.
    const struct {
        const char* name;
        Name node, port;
        std::uint16_t lun;
        int result;
        std::string message;
    } cases[] = {
        {"missing LUN", n1, p1, 7, 0, "Error: Specified LUN ID (7) is invalid!\n"},
        {"no entry", name(0x50, 3), name(0x51, 3), 0, 0,
         "Selective LUN configuration not available on selected target (WWPN 51:00:00:1b:32:0a:0c:03)!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured().clear();
        EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLun(device.get(), c.node.data(), c.port.data(), c.lun),
                  c.result);
        EXPECT_EQ(captured(), c.message);
    }
    // The stored entry of a target the port does not see.
    plant({{9, name(0x50, 9), name(0x51, 9)}});
    captured().clear();
    // Here the entry is found but the target is not, which gives 116 and a different message from
    // the missing entry above.
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLun(device.get(), name(0x50, 9).data(), name(0x51, 9).data(), 0),
              116);
    EXPECT_EQ(captured(), "Device not found - 51:00:00:1b:32:0a:0c:09!\n");
    plant_nothing();
    captured().clear();
    // An empty store prints the same message as a missing entry, but the result is 116 instead of
    // 0.
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLun(device.get(), n1.data(), p1.data(), 0), 116);
    EXPECT_EQ(captured(),
              "Selective LUN configuration not available on selected target (WWPN 51:00:00:1b:32:0a:0c:01)!\n");
    captured().clear();
    // The displays of one LUN and of all targets answer 111 for a missing device, where the save
    // commands answer 8.
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLun(nullptr, n1.data(), p1.data(), 0), 111);
    EXPECT_EQ(captured(), "Adapter not found!\n");
    morix::seams::fail_nth_allocation(1);
    captured().clear();
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLun(device.get(), n1.data(), p1.data(), 0), 115);
    EXPECT_EQ(captured(), "Unable to allocate memory!\n");
}

// In XML a selected LUN becomes an EnabledLUN element. An unselected one is shown by the absence
// of that element, so the second half also checks for the closing tag to prove that a complete
// document was printed.
TEST_F(SelectiveLunCommands, OneLunInXml) {
    const Name n1 = name(0x50, 1), p1 = name(0x51, 1);
    bXmlOutPut = 1;
    ASSERT_EQ(retrieveLunDataSpecificTargetSpecificLun(device.get(), n1.data(), p1.data(), 1), 0);
    EXPECT_NE(captured().find("<EnabledLUN ID=\"1\"  LUNWWNN=\"50:00:00:1b:32:0a:0c:01\" "
                             "LUNWWPN=\"51:00:00:1b:32:0a:0c:01\" />"),
              std::string::npos)
        << captured();
    captured().clear();
    ASSERT_EQ(retrieveLunDataSpecificTargetSpecificLun(device.get(), n1.data(), p1.data(), 2), 0);
    EXPECT_EQ(captured().find("EnabledLUN"), std::string::npos) << captured();
    EXPECT_NE(captured().find("</Brenik>"), std::string::npos) << captured();
}

TEST_F(SelectiveLunCommands, TargetDisplay) {
    const Name n2 = name(0x50, 2), p2 = name(0x51, 2);
    ASSERT_EQ(retrieveLunDataSpecificTarget(device.get(), n2.data(), p2.data()), 0);
    const std::size_t titles = captured().find(kTitles);
    ASSERT_NE(titles, std::string::npos) << captured();
    // In this display a dashed line follows each selected row and none follows the unselected LUN
    // 1.
    EXPECT_EQ(captured().substr(titles + std::strlen(kTitles)),
              row("Yes", 2, 0) + kDashes + row("No", 2, 1) + row("Yes", 2, 2) + kDashes + row("Yes", 2, 3) + kDashes);

    bXmlOutPut = 1;
    captured().clear();
    // Target 7 is neither discovered nor stored, which has its own result, 119.
    EXPECT_EQ(retrieveLunDataSpecificTarget(device.get(), name(0x50, 7).data(), name(0x51, 7).data()), 119);
    EXPECT_NE(captured().find("Specified device not found (51:00:00:1b:32:0a:0c:07)!"), std::string::npos) << captured();
    captured().clear();
    EXPECT_EQ(retrieveLunDataSpecificTarget(device.get(), n2.data(), p2.data()), 0);
    // Target 2 has four LUNs with LUN 1 unselected, which leaves three elements.
    EXPECT_EQ(occurrences(captured(), "<EnabledLUN "), 3u) << captured();
    bXmlOutPut = 0;

    plant_nothing();
    captured().clear();
    EXPECT_EQ(retrieveLunDataSpecificTarget(device.get(), n2.data(), p2.data()), 116);
    EXPECT_EQ(captured(),
              "Selective LUN configuration not available on selected target (WWPN 51:00:00:1b:32:0a:0c:02)!\n");
    EXPECT_EQ(retrieveLunDataSpecificTarget(nullptr, n2.data(), p2.data()), 8);
}

// Goes from a full store to an empty one and then to no targets, each step taking away what the
// next case must not have. Three selected LUNs on each of the two bound targets give the six
// elements of the first check.
TEST_F(SelectiveLunCommands, AllDisplayOutcomes) {
    bXmlOutPut = 1;
    EXPECT_EQ(retrieveLunDataAll(device.get()), 0);
    EXPECT_EQ(occurrences(captured(), "<EnabledLUN "), 6u) << captured();
    bXmlOutPut = 0;
    morix::seams::fail_nth_allocation(1);
    captured().clear();
    EXPECT_EQ(retrieveLunDataAll(device.get()), 115);
    // The failed allocation is reported by the result alone; this display prints no message for
    // it, unlike the display of one LUN.
    EXPECT_EQ(captured(), "");
    plant_nothing();
    EXPECT_EQ(retrieveLunDataAll(device.get()), 116);
    EXPECT_EQ(captured(), "LUN configuration is disabled with this HBA 0. No persistent binding data!\n");
    RemoveAllTargetsFromTargetList(device.get());
    // The missing targets must be reported with the same text in both output forms, so only the
    // text is searched for.
    for (const int xml : {0, 1}) {
        bXmlOutPut = xml;
        captured().clear();
        EXPECT_EQ(retrieveLunDataAll(device.get()), 116);
        EXPECT_NE(captured().find("No fabric attached devices on selected HBA 0!"), std::string::npos) << captured();
    }
    EXPECT_EQ(retrieveLunDataAll(nullptr), 111);
}

TEST_F(SelectiveLunCommands, ThisOneTargetDisplay) {
    DisplaySelectiveLunsThisOneTarget(device.get(), &target(1));
    const std::size_t titles = captured().find(kTitles);
    ASSERT_NE(titles, std::string::npos) << captured();
    EXPECT_NE(captured().find("   Device Port Name : 51:00:00:1b:32:0a:0c:01 \n"), std::string::npos) << captured();
    // The dashed line falls differently here than in the display by names: it follows the
    // unselected row and none of the selected ones.
    EXPECT_EQ(captured().substr(titles + std::strlen(kTitles)),
              row("Yes", 1, 0) + row("Yes", 1, 1) + row("No", 1, 2) + kDashes + row("Yes", 1, 3));
    // This display returns nothing, so silence is all that can be checked. The three calls lack a
    // target, a device and memory in turn, and one comparison at the end covers their combined
    // output.
    captured().clear();
    DisplaySelectiveLunsThisOneTarget(device.get(), nullptr);
    DisplaySelectiveLunsThisOneTarget(nullptr, &target(1));
    morix::seams::fail_nth_allocation(1);
    DisplaySelectiveLunsThisOneTarget(device.get(), &target(1));
    EXPECT_EQ(captured(), "");
}

// The menu's question reads no input: what the pipe holds stays unread.
TEST_F(SelectiveLunCommands, MenuQueryAnswersWithoutReadingInput) {
    // As in the test of the new process, the parent's hook goes first, so the child can send its
    // messages to its own stdout.
    zefxSetCaptureHook(nullptr);
    const brenik::testing::ChildResult child = brenik::testing::run_in_child([this] {
        int fds[2];
        // The exit codes 99 and 98 tell a failed pipe setup from a failed redirect, and both from
        // the 0 of a finished run.
        if (::pipe(fds) != 0 || ::write(fds[1], "typed\n", 6) != 6) return 99;
        ::close(fds[1]);
        // Done before anything reads stdin, so the stdio stream has buffered nothing from
        // elsewhere.
        if (::dup2(fds[0], STDIN_FILENO) != STDIN_FILENO) return 98;
        zefxSetCaptureHook([](int, const char* text) { std::fputs(text, stdout); });
        bMenu = 1;
        const Name n1 = name(0x50, 1), p1 = name(0x51, 1), n3 = name(0x50, 3), p3 = name(0x51, 3);
        // C++ leaves the order of the four calls open, but only the one for LUN 8 prints. Its
        // message comes out before the numbers because arguments are evaluated before printf
        // writes.
        std::printf("%d %d %d %d\n",
                    retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), n1.data(), p1.data(), 0),
                    retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), n1.data(), p1.data(), 2),
                    retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), n1.data(), p1.data(), 8),
                    retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), n3.data(), p3.data(), 0));
        char rest[16] = "";
        // If a query had consumed the line, fgets would meet the end of the pipe and "<end>" would
        // be printed instead.
        std::printf("rest=%s", std::fgets(rest, sizeof rest, stdin) != nullptr ? rest : "<end>\n");
        std::fflush(stdout);
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
    // LUN 0 is selected and gives 9, LUN 2 is not and gives 10. The unknown LUN 8 gives 0 with a
    // message, and target 3, which has no stored entry, gives 0 silently.
    EXPECT_EQ(child.stdout_text, "Error: Specified LUN ID (8) is invalid!\n9 10 0 0\nrest=typed\n");
}

// A stored but undiscovered target and an empty store both answer 116, so a caller can't tell them
// apart by the result. A missing device gives 111 and a failed allocation 115, as in the display
// of one LUN.
TEST_F(SelectiveLunCommands, MenuQueryFailures) {
    const Name n1 = name(0x50, 1), p1 = name(0x51, 1);
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLunOnMenu(nullptr, n1.data(), p1.data(), 0), 111);
    plant({{9, name(0x50, 9), name(0x51, 9)}});
    EXPECT_EQ(
        retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), name(0x50, 9).data(), name(0x51, 9).data(), 0),
        116);
    plant_nothing();
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), n1.data(), p1.data(), 0), 116);
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), n1.data(), p1.data(), 0), 115);
}

// ---- in this system ---------------------------------------------------------------

// The failover layer answers "not supported": 114, empty displays, nothing
// written or run.
TEST_F(SelectiveLunCommands, InThisSystemEveryCommandEndsUnreadable) {
    // The flag is set after SetUp has planted the store, so the data is there and only the way to
    // it is gone.
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;
    const Name n1 = name(0x50, 1), p1 = name(0x51, 1);
    ASSERT_EQ(request(1, 0, 1), 0);
    // The result is the same 114 for all three saves, but this one words its message differently
    // from the other two.
    EXPECT_EQ(saveLunDataSpecificTargetSpecificLun(device.get()), 114);
    EXPECT_EQ(captured(), "Unable to get Target/LUN data!\n");
    captured().clear();
    EXPECT_EQ(saveLunDataSpecificTarget(device.get(), n1.data(), p1.data(), 1), 114);
    EXPECT_EQ(saveLunDataAll(device.get(), 1), 114);
    // One line from each of the two saves above, since captured() was cleared only before the
    // first.
    EXPECT_EQ(captured(), std::string("Unable to read persistent data from persistent storage!\n") +
                             "Unable to read persistent data from persistent storage!\n");
    captured().clear();
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLun(device.get(), n1.data(), p1.data(), 0), 114);
    EXPECT_EQ(retrieveLunDataSpecificTarget(device.get(), n1.data(), p1.data()), 114);
    EXPECT_EQ(retrieveLunDataAll(device.get()), 114);
    EXPECT_EQ(retrieveLunDataSpecificTargetSpecificLunOnMenu(device.get(), n1.data(), p1.data(), 0), 114);
    // Has no result to compare, so only the empty output below speaks for it.
    DisplaySelectiveLunsThisOneTarget(device.get(), &target(1));
    EXPECT_EQ(captured(), "");
    EXPECT_TRUE(store_unchanged());
    EXPECT_TRUE(commands.empty());
}

}  // namespace
