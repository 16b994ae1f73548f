// Multi-port boards: port counts, sibling ports and the flash-update port
// choice, over hand-built records linked into the lists and over the
// simulated host (the lists the library builds of it).
#include "morix/multiport.h"

#include "morix/adapterlist.h"
#include "morix/bitutils.h"
#include "host_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/tuvoprefs.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include "../src/record_list.h"
#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "brenik/testing/gtest_child.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::expect_in_child;

// ---------------------------------------------------------------------------
// Hand-built records

constexpr std::uint16_t kMakerVendor = 0x1E6B;

// Describes one port for make_record. The first four members have no default and come first in the
// brace lists below. The last three let a case change the subsystem ids or the interface type, as
// {kFcoe, "R4", 1, 44, kMakerVendor, 1, 4} does with interface type 4.
struct Port {
    std::uint16_t device_id;
    const char* serial;
    std::uint8_t port_number;
    std::uint32_t n;  // instance; names 20:..:n and 21:..:n
    std::uint16_t ssvid = kMakerVendor;
    std::uint16_t ssdid = 0x0001;
    std::uint16_t interface_type = 1;
};

// How the adapter entry of a port is made: enabled writes EnableStatus 1, disabled writes 0, and
// none adds no entry, so that a missing entry and one switched off can be tested apart.
enum class Entry { enabled, disabled, none };

// Returns a record that is in no list yet; the caller links it or keeps it. Fields not set here
// stay as CreateNewDevice leaves them.
SDMDevice* make_record(const Port& p) {
    SDMDevice* d = CreateNewDevice();
    d->DeviceNumber = p.n;
    // No device is opened for a hand-built record, so its handle is -1 and not a number that an
    // open device could have.
    d->DeviceHandle = -1;
    CHIPPROPERTY& chip = d->DeviceChipProperty;
    chip.VendorID = kMakerVendor;
    chip.DeviceID = p.device_id;
    chip.SubVendorID = p.ssvid;
    chip.SubSystemID = p.ssdid;
    chip.PortNumber = p.port_number;
    // Both names carry n and differ in their leading byte, so ports of one test need different
    // values of n to have different names.
    const auto node = bktest::wwn_bytes(0x20, p.n), port = bktest::wwn_bytes(0x21, p.n);
    std::memcpy(d->DeviceNodeProperty.WWN, node.data(), 8);
    std::memcpy(d->DevicePortProperty.WWN, port.data(), 8);
    // The bounded print cuts a serial that is too long and ends the field with a null. A test that
    // wants a field without a terminator has to overwrite it afterwards.
    std::snprintf(d->DeviceNodeProperty.SerialNumber, sizeof d->DeviceNodeProperty.SerialNumber, "%s", p.serial);
    std::snprintf(d->DeviceNodeProperty.Model, sizeof d->DeviceNodeProperty.Model, "%s", "BK-HAND");
    d->DeviceNodeProperty.InterfaceType = p.interface_type;
    return d;
}

void add_entry(const SDMDevice& d, const char* serial, Entry kind) {
    if (kind == Entry::none) return;
    AdapterListEntry* e = CreateNewAdapter();
    e->Instance = d.DeviceNumber;
    std::memcpy(e->WWNN, d.DeviceNodeProperty.WWN, 8);
    std::memcpy(e->WWPN, d.DevicePortProperty.WWN, 8);
    std::snprintf(e->SerialNumber, sizeof e->SerialNumber, "%s", serial);
    e->EnableStatus = kind == Entry::enabled ? 1 : 0;
    e->DeviceID = d.DeviceChipProperty.DeviceID;
    e->InterfaceType = d.DeviceNodeProperty.InterfaceType;
    // A fatal assertion can only be used in a function returning void. It leaves this function
    // alone, so the caller still goes on after a failed add.
    ASSERT_EQ(AddAdapterToAdapterList(e), 0);
}

// Lists of hand-built ports, inside a child over a host without adapters:
// each port goes into the core list, a copy of it into the tool list (in the
// order added) and, by request, an entry into the adapter-entry list.
class HandBuilt {
public:
    // Ports found on the host would be counted together with the hand-built ones, so both lists
    // must start empty. The checks are EXPECT because gtest's fatal assertions cannot be used in a
    // constructor.
    HandBuilt() {
        bktest::use_host(bktest::host(json::array()));
        EXPECT_EQ(GetDeviceList()->Count, 0u);
        EXPECT_EQ(GetMyDeviceList()->Count, 0u);
    }
    // The tool-list copy of the port.
    SDMDevice* add(const Port& p, Entry kind = Entry::enabled) {
        // A record carries its own Next and Prev, so one record cannot be linked into two lists.
        // The core list gets this one and the tool list gets a copy.
        SDMDevice* core = make_record(p);
        EXPECT_EQ(AddDeviceToDeviceList(core), 0u);
        SDMDevice* copy = CreateNewDevice();
        std::memcpy(copy, core, sizeof(SDMDevice));
        // The byte copy also brought over the links of the core record. They are cleared before
        // append so that the copy does not enter the tool list still pointing at core records.
        copy->Next = nullptr;
        copy->Prev = nullptr;
        morix::inventory::append(*GetMyDeviceList(), copy);
        add_entry(*copy, p.serial, kind);
        return copy;
    }
    // A port in none of the device lists (it lives as long as the child).
    SDMDevice* unlisted(const Port& p, Entry kind = Entry::enabled) {
        // The port still gets an enabled entry by default, so that a refusal can be put down to
        // its absence from the device lists and not to a missing entry.
        SDMDevice* d = make_record(p);
        add_entry(*d, p.serial, kind);
        return d;
    }
};

constexpr std::uint16_t kVint = 0x2081;      // chip type 27
constexpr std::uint16_t kOldChip = 0x2312;   // chip type 4: one boot-code chip may serve the board
constexpr std::uint16_t kFcoe = 0x8021;      // chip type 17
constexpr std::uint16_t kExcluded = 0x2431;  // the excluded 4 Gb chip

// Each row runs in a child of its own, so the lists start empty and the ports of one row cannot
// count towards the next.
TEST(BoardsHandBuilt, FourPortBoardRowsFollowThePortNumber) {
    struct Row {
        const char* name;
        std::uint16_t ssvid, ssdid;
        std::uint32_t flag;
        std::array<std::uint32_t, 4> status;  // ports 1 to 4
    };
    // The first two rows differ in the flag alone. The third keeps the flag at 0 and changes the
    // subsystem ids, yet expects the values of the second, so those ids must be enough to select
    // them.
    const Row rows[] = {
        {"flag clear", kMakerVendor, 0x0001, 0, {1, 2, 10, 4}},
        {"flag set", kMakerVendor, 0x0001, 1, {1, 8, 3, 9}},
        {"per-port OEM board, flag clear", 0x1137, 0x004A, 0, {1, 8, 3, 9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expect_in_child([&] {
            HandBuilt lists;
            // Slots are indexed by port number, so slot 0 stays null and is not read. The status
            // array starts at 0 instead: port 3 reads status[2], which is 10 in the first row.
            std::array<SDMDevice*, 5> by_number{};
            // Listed out of port order; port 3's entry spells the serial in lower case.
            for (const std::uint8_t number : {3, 1, 4, 2})
                by_number[number] =
                    lists.add({kVint, number == 3 ? "b4" : "B4", number, 10u + number, row.ssvid, row.ssdid});
            for (std::uint8_t number = 1; number <= 4; ++number) {
                SCOPED_TRACE(number);
                const SDMDevice* d = by_number[number];
                EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, row.flag), row.status[number - 1]);
                EXPECT_EQ(CheckPortUpdateOption(d, row.flag), row.status[number - 1]);
                // A count of 4 includes port 3, whose serial is "b4" where the others have "B4". A
                // count that respected case would give 3 for the others and 1 for port 3.
                EXPECT_EQ(GetNumberOfPortsOnThisHBA(d), 4u);
                EXPECT_EQ(QueryHBAType(d), 1u);
            }
        });
    }
}

// The library matches serials in two ways. The sibling search and the version update respect case,
// while the port count ignores it, so the port "b2" has no sibling and still counts three ports on
// its board.
TEST(BoardsHandBuilt, SiblingsNeedTheSerialNumberInTheSameCase) {
    expect_in_child([] {
        HandBuilt lists;
        SDMDevice* first = lists.add({kVint, "B2", 1, 21});
        SDMDevice* lower = lists.add({kVint, "b2", 2, 22});
        // This port has the same port number as the lower-case one and is listed after it. A
        // forward search that ignored case would meet device 22 first and not return 23.
        SDMDevice* second = lists.add({kVint, "B2", 2, 23});
        const SDMDevice* sibling = FindAdapterPortMultiPortHBA(first);
        ASSERT_NE(sibling, nullptr);
        // Compared by device number and not by address, because add returns the tool-list copy
        // while the sibling search can return the core record, as the simulated host shows further
        // down.
        EXPECT_EQ(sibling->DeviceNumber, second->DeviceNumber);
        EXPECT_EQ(FindAdapterPortMultiPortHBA(lower), nullptr);
        EXPECT_EQ(GetNumberOfPortsOnThisHBA(lower), 3u);
        DEVICENODEPROPERTY fresh{};
        std::strcpy(fresh.FirmwareVersion, "9.9.9");
        // Here 8 means that no other port took the new versions and 0 that one did. The lower-case
        // port's field is checked after both calls, so neither of them may have written to it.
        EXPECT_EQ(UpdateOtherPortDeviceNodeProperty(lower, &fresh), 8u);
        EXPECT_EQ(UpdateOtherPortDeviceNodeProperty(first, &fresh), 0u);
        EXPECT_STREQ(second->DeviceNodeProperty.FirmwareVersion, "9.9.9");
        EXPECT_STREQ(lower->DeviceNodeProperty.FirmwareVersion, "");
    });
}

// A port numbered 2 or 4 that is alone on its board must give 1, not the value this number has on
// a four-port board. The boards pile up in the same lists, so ports with other serials must not
// count.
TEST(BoardsHandBuilt, SinglePortBoardTakesTheUpdateWhateverItsIndex) {
    expect_in_child([] {
        HandBuilt lists;
        for (const std::uint8_t number : {1, 2, 4}) {
            SCOPED_TRACE(number);
            // Port only points to the serial text, so the string has to live until add has copied
            // it into the record and the entry.
            const std::string serial = "ONE" + std::to_string(number);
            const SDMDevice* d = lists.add({kVint, serial.c_str(), number, 30u + number});
            EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, 0), 1u);
            EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, 1), 1u);
            EXPECT_EQ(QueryHBAType(d), 0u);
        }
    });
}

// These ports are refused whatever the flag is. The result is 6, except for the FCoE function with
// an enabled entry, which gives 7.
TEST(BoardsHandBuilt, RefusedPorts) {
    struct Case {
        const char* name;
        Port port;
        Entry entry;
        bool listed;
        std::uint32_t status;
    };
    // The two FCoE cases differ only in the serial, the instance and the entry. Without an entry
    // the result is 6 and not 7, so the missing entry decides before the FCoE function does.
    const Case cases[] = {
        {"no entry", {kVint, "R1", 1, 41}, Entry::none, true, 6},
        {"entry not enabled", {kVint, "R2", 1, 42}, Entry::disabled, true, 6},
        {"FCoE function without entry", {kFcoe, "R3", 1, 43, kMakerVendor, 1, 4}, Entry::none, true, 6},
        {"FCoE function, port 1", {kFcoe, "R4", 1, 44, kMakerVendor, 1, 4}, Entry::enabled, true, 7},
        {"excluded 4 Gb chip", {kExcluded, "R5", 1, 45}, Entry::enabled, true, 6},
        {"not in the tool list", {kVint, "R6", 1, 46}, Entry::enabled, false, 6},
        {"old chip not in the tool list", {kOldChip, "R7", 1, 47}, Entry::enabled, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_in_child([&] {
            HandBuilt lists;
            const SDMDevice* d = c.listed ? lists.add(c.port, c.entry) : lists.unlisted(c.port, c.entry);
            EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, 0), c.status);
            EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, 1), c.status);
        });
    }
    // These calls run in the test process itself, with no hand-built lists set up, and must still
    // come back with the refusal value 6.
    EXPECT_EQ(CheckAdapterFlashUpdateStatus(nullptr, 0), 6u);
    EXPECT_EQ(CheckPortUpdateOption(nullptr, 1), 6u);
}

struct OneChipRow {
    const char* name;
    std::uint16_t ssvid, ssdid;
    std::array<std::uint32_t, 2> status;  // ports 1 and 2, listed in that order
};
// A port with status 1 takes the update. In class 1 that is the first listed port, in class 2 the
// second, and in class 3 neither, as both are refused with 6. With two chips both ports take it.
const OneChipRow kOneChipRows[] = {
    {"two chips", kMakerVendor, 0x0001, {1, 1}},
    {"class 1", 0x1014, 0x027D, {1, 2}},
    {"class 2", 0x1028, 0x0170, {2, 1}},
    {"class 3", kMakerVendor, 0x0134, {6, 6}},
};

// Elements of a braced list are evaluated from left to right, so port 1 is added before port 2.
// The expected values depend on that list order. The board uses the instances first and first + 1,
// which the caller must leave free.
std::array<SDMDevice*, 2> old_two_port_board(HandBuilt& lists, const OneChipRow& row, std::uint32_t first) {
    return {lists.add({kOldChip, "OLD", 1, first, row.ssvid, row.ssdid}),
            lists.add({kOldChip, "OLD", 2, first + 1, row.ssvid, row.ssdid})};
}

// The flag makes no difference on these boards, unlike on the four-port board above: both of its
// values must give the same status.
TEST(BoardsHandBuilt, OneChipBoardsBelowChipType8ChooseByOemIndex) {
    for (const OneChipRow& row : kOneChipRows) {
        SCOPED_TRACE(row.name);
        expect_in_child([&] {
            HandBuilt lists;
            const auto ports = old_two_port_board(lists, row, 51);
            for (std::size_t i = 0; i < ports.size(); ++i) {
                SCOPED_TRACE(i + 1);
                EXPECT_EQ(CheckAdapterFlashUpdateStatus(ports[i], 0), row.status[i]);
                EXPECT_EQ(CheckAdapterFlashUpdateStatus(ports[i], 1), row.status[i]);
            }
        });
    }
    // Below chip type 8 a port alone on its board is not taken at once.
    expect_in_child([] {
        HandBuilt lists;
        // The port has the subsystem ids of class 2 and is the first of them in the list, so it
        // gets 2 like the first port of that board. A later chip alone on its board gets 1.
        const SDMDevice* alone = lists.add({kOldChip, "ALONE", 1, 61, 0x1028, 0x0170});
        EXPECT_EQ(CheckAdapterFlashUpdateStatus(alone, 0), 2u);
    });
}

// Initialises the OS layer on a host whose machine is `machine`.
int initialise_on(const char* machine) {
    // The source keeps its own copy of the machine name, so it can be called after the caller's
    // pointer has gone.
    morix::seams::set_host_facts_source([m = std::string(machine)] {
        return morix::seams::HostFacts{"Linux", "node1", "6.1.0", m};
    });
    // Answers the root check with yes, so that the result does not depend on the account that runs
    // the tests.
    morix::seams::set_root_check([] { return true; });
    // argv takes pointers to writable characters, so the arguments are arrays and not literals.
    // The array ends with a null pointer, as the one passed to main does, and the count of 2
    // leaves that out.
    char program[] = "tool";
    char skip[] = "-z";
    char* argv[] = {program, skip, nullptr};
    return OSSInitialize(2, argv);
}

// On this machine type a port with an old chip gives 5 for each of the board classes, even class
// 3, which gives 6 elsewhere. The host type therefore decides before the subsystem ids do.
TEST(BoardsHandBuilt, Ia64HostRefusesEveryPortBelowChipType8) {
    for (const OneChipRow& row : kOneChipRows) {
        SCOPED_TRACE(row.name);
        expect_in_child([&] {
            ASSERT_EQ(initialise_on("ia64"), 0);
            getHostSystemType();
            // Stops the test here if the machine type did not take effect, which would otherwise
            // show up only as wrong statuses further down.
            ASSERT_EQ(isHostSystemType("ia64"), 1);
            HandBuilt lists;
            for (const SDMDevice* d : old_two_port_board(lists, row, 71))
                EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, 0), 5u);
            // Later chip types choose as anywhere else.
            const SDMDevice* first = lists.add({kVint, "NEW", 1, 81});
            const SDMDevice* second = lists.add({kVint, "NEW", 2, 82});
            EXPECT_EQ(CheckAdapterFlashUpdateStatus(first, 0), 1u);
            EXPECT_EQ(CheckAdapterFlashUpdateStatus(second, 0), 2u);
        });
    }
}

TEST(BoardsHandBuilt, OemPortIndexAndCount) {
    expect_in_child([] {
        HandBuilt lists;
        constexpr std::uint16_t kSsvid = 0x1014, kSsdid = 0x027D;
        std::vector<SDMDevice*> oem;
        oem.push_back(lists.add({kOldChip, "O1", 1, 91, kSsvid, kSsdid}));
        SDMDevice* other = lists.add({kOldChip, "X1", 1, 92});
        // Four more ports of the model under another serial, all with port number 1. Instances 91
        // and 93 are on different serials and still get the indexes 0 and 1, so neither serial nor
        // port number plays a part.
        for (std::uint32_t n = 93; n <= 96; ++n) oem.push_back(lists.add({kOldChip, "O2", 1, n, kSsvid, kSsdid}));
        // Indexes count two ports per board in list order; other models do not count.
        const std::int32_t indexes[] = {0, 1, 0, 1, 0};
        // The model's ports are 91, 93, 94, 95 and 96 in list order. Their positions 0 to 4 modulo
        // 2 give the expected indexes; 92 lies between them and is passed over.
        for (std::size_t i = 0; i < oem.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(GetPortIndexOEM(oem[i]), indexes[i]);
        }
        EXPECT_EQ(GetPortIndexOEM(other), 0);
        // An unlisted port of the model: the value at the end of the list;
        // of a model nobody has: -1.
        EXPECT_EQ(GetPortIndexOEM(lists.unlisted({kOldChip, "O3", 1, 97, kSsvid, kSsdid})), 0);
        // The port has an entry but is in no list, and its own record does not count. With no
        // listed port of these ids there is no position to report.
        EXPECT_EQ(GetPortIndexOEM(lists.unlisted({kOldChip, "O4", 1, 98, 0x1749, 0x0102})), -1);
        // Five ports of the model: 1, 2, 3, then from 1 again.
        EXPECT_EQ(GetNumberOfPortsOEMHBA(oem[0]), 2u);
        // For the model above, the five ports count 1, 2, 3, 1, 2 and so end at 2. This port is
        // the only one of its model and ends at 1.
        EXPECT_EQ(GetNumberOfPortsOEMHBA(other), 1u);
    });
    // Null gives 0, which is also the index of a first port, so the index alone does not tell a
    // caller that a port was found.
    EXPECT_EQ(GetPortIndexOEM(nullptr), 0);
    EXPECT_EQ(GetNumberOfPortsOEMHBA(nullptr), 0u);
}

// A serial that fills its field has no terminator. A comparison running past the field would reach
// the marker, 101 in one port and 102 in the other, find the serials different and count one port
// instead of two.
TEST(BoardsHandBuilt, FullSerialTextsCountWithinTheirField) {
    expect_in_child([] {
        HandBuilt lists;
        // Serials filling their 32 bytes, a marker in the field after them;
        // no entries, so the node property's text is the serial.
        std::vector<SDMDevice*> ports;
        for (std::uint32_t n = 101; n <= 102; ++n) {
            SDMDevice* d = lists.add({kVint, "", static_cast<std::uint8_t>(n - 100), n}, Entry::none);
            // Only the tool-list copy is changed, since add returns that one. The core record
            // keeps the empty serial it was made with.
            std::memset(d->DeviceNodeProperty.SerialNumber, 'S', sizeof d->DeviceNodeProperty.SerialNumber);
            std::memset(d->DeviceNodeProperty.DriverVersion, static_cast<int>(n),
                        sizeof d->DeviceNodeProperty.DriverVersion);
            ports.push_back(d);
        }
        for (const SDMDevice* d : ports) {
            EXPECT_EQ(GetNumberOfPortsOnThisHBA(d), 2u);
            EXPECT_EQ(QueryHBAType(d), 1u);
            // The ports have no adapter entry, for which CheckAdapterFlashUpdateStatus gives 6.
            // This function still answers with the port's own number, 1 and then 2.
            EXPECT_EQ(CheckPortUpdateOption(d, 0), std::uint32_t{d->DeviceChipProperty.PortNumber});
        }
    });
}

// The chip revision is read from the record alone, so a zeroed record outside any list is enough.
// For null the functions answer as for a port on no board: zero counts, no sibling, and 8 from the
// update.
TEST(BoardsHandBuilt, RevisionAndNullRecords) {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceChipProperty.ChipType = 0x54;
    EXPECT_EQ(GetAdapterChipRevision(&d), 0x54);
    EXPECT_EQ(GetAdapterChipRevision(nullptr), 0);
    EXPECT_EQ(GetAdapterPciPhysicalPortNumber(nullptr), 0u);
    EXPECT_EQ(QueryHBAType(nullptr), 0u);
    EXPECT_EQ(GetNumberOfPortsOnThisHBA(nullptr), 0u);
    EXPECT_EQ(FindAdapterPortMultiPortHBA(nullptr), nullptr);
    DEVICENODEPROPERTY node{};
    EXPECT_EQ(UpdateOtherPortDeviceNodeProperty(nullptr, &node), 8u);
}

// ---------------------------------------------------------------------------
// The simulated host

constexpr std::uint32_t kQuadFirst = 1;  // host numbers 1 to 4: ports 1 to 4
constexpr std::uint32_t kSingle = 5;
constexpr std::uint32_t kNpivPhysical = 6;
constexpr std::uint32_t kNpivVirtual = 7;
constexpr std::uint32_t kLongFirst = 8;  // 8 and 9
// Longer than the 32-byte serial field of a record, so the library has to cut it when it builds
// the lists.
const std::string kLongSerial(40, 'L');

// The host numbers run from 1 to 9 and have to agree with the constants above, because tool_port
// and core_port look a port up by the name made from its number.
json boards_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    json quad = json::array();
    // Function fn gets host number 1 + fn, so functions 0 to 3 hold the ports numbered 1 to 4 in
    // the tests.
    for (int fn = 0; fn < 4; ++fn)
        quad.push_back(function(0x41, 0, fn, json::array({phys_port(kQuadFirst + static_cast<std::uint32_t>(fn))})));
    return bktest::host(json::array({
        adapter("QUAD", 0x2081, quad),
        adapter("SINGLE", 0x2261, json::array({function(0x42, 0, 0, json::array({phys_port(kSingle)}))})),
        adapter("NPIV", 0x2261,
                json::array({function(0x43, 0, 0,
                                      json::array({phys_port(kNpivPhysical),
                                                   bktest::virt_port(kNpivVirtual, 1, {{"port_id", 0x010601}})}))})),
        adapter(kLongSerial, 0x2261,
                json::array({function(0x44, 0, 0, json::array({phys_port(kLongFirst)})),
                             function(0x44, 0, 1, json::array({phys_port(kLongFirst + 1)}))})),
    }));
}

class BoardsSimulated : public ::testing::Test {
protected:
    // Injections and state left by an earlier test are dropped first, so that the lists are built
    // from this host description only.
    void SetUp() override {
        bksim::clear_injections();
        bksim::reset_state();
        bktest::use_host(boards_host());
        // The adapter properties file supports the boards (subsystem 0x0001).
        const std::string dir = brenik::paths::resolve("/tmp/boards-installation");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the
        // directory and the properties file.
        ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
        ASSERT_TRUE(brenik::files::write_atomic(dir + "/" TUVO_ADAPTER_PROPERTIES_FILE_NAME,
                                                std::string_view("0x0001,0x1E6B,0x2261,Board,TRUE\n"), 0644));
        TUVOSetInstallationDir((dir + "/").c_str());
    }
    // Puts the default host back, so that later tests in the same program do not see these boards.
    void TearDown() override { bksim::use_default_description(); }
};

// The port with host number `host_no` (port name 21:..:host_no) in the tool
// list or the core list.
SDMDevice* listed(SDMDevice* port, std::uint32_t host_no) {
    // The failure is recorded with the host number and null is still returned, as a function with
    // a result cannot use a fatal assertion. A test that needs the port stops on its own check.
    if (port == nullptr) ADD_FAILURE() << "no port " << host_no;
    return port;
}
// The tool list and the core list hold separate records of the same port. A change made through
// one is not seen through the other, so a test has to pick the list it means.
SDMDevice* tool_port(std::uint32_t host_no) {
    return listed(FindDeviceInDeviceListByDeviceWWPN(bktest::wwn_bytes(0x21, host_no).data()), host_no);
}
SDMDevice* core_port(std::uint32_t host_no) {
    return listed(FindSDMAPIAdapterByWWPN(bktest::wwn_bytes(0x21, host_no).data()), host_no);
}

// The buffer starts as zeros and is larger than the 32-byte serial field, so a copied serial is
// followed by a null.
std::string serial_of(const SDMDevice* d) {
    std::array<char, 64> serial{};
    GetAdapterSerialNo(d, serial.data());
    return serial.data();
}

TEST_F(BoardsSimulated, QuadPortBoard) {
    expect_in_child([] {
        // Builds the lists from the simulated host. It has to run before a port is looked up, and
        // it runs in the child so that the lists end with it.
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        const std::array<std::uint32_t, 4> clear = {1, 2, 10, 4}, set = {1, 8, 3, 9};
        for (std::uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i + 1);
            const SDMDevice* d = tool_port(kQuadFirst + i);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(std::uint32_t{d->DeviceChipProperty.PortNumber}, i + 1);
            EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, 0), clear[i]);
            EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, 1), set[i]);
            EXPECT_EQ(QueryHBAType(d), 1u);
            EXPECT_EQ(GetNumberOfPortsOnThisHBA(d), 4u);
            // Which of the three other ports comes back is left open. It only has to be a
            // different port, by number and by name, with the board's serial.
            const SDMDevice* sibling = FindAdapterPortMultiPortHBA(d);
            ASSERT_NE(sibling, nullptr);
            EXPECT_NE(sibling->DeviceNumber, d->DeviceNumber);
            EXPECT_NE(std::memcmp(sibling->DevicePortProperty.WWN, d->DevicePortProperty.WWN, 8), 0);
            EXPECT_EQ(serial_of(sibling), "QUAD");
        }
    });
}

// A virtual port makes the HBA type 1 and gives the physical port a sibling, but the port count
// stays 1 and the port still takes the update. Type 1 therefore does not prove a second physical
// port.
TEST_F(BoardsSimulated, SinglePortAdapterAndOneWithAVirtualPort) {
    expect_in_child([] {
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        const SDMDevice* single = tool_port(kSingle);
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(QueryHBAType(single), 0u);
        EXPECT_EQ(GetNumberOfPortsOnThisHBA(single), 1u);
        EXPECT_EQ(CheckAdapterFlashUpdateStatus(single, 0), 1u);
        EXPECT_EQ(FindAdapterPortMultiPortHBA(single), nullptr);

        const SDMDevice* physical = tool_port(kNpivPhysical);
        ASSERT_NE(physical, nullptr);
        EXPECT_EQ(QueryHBAType(physical), 1u);
        EXPECT_EQ(GetNumberOfPortsOnThisHBA(physical), 1u);
        EXPECT_EQ(CheckAdapterFlashUpdateStatus(physical, 0), 1u);
        // Compared by address: the sibling search hands out the record of the core list, even when
        // it is asked with one of the tool list.
        EXPECT_EQ(FindAdapterPortMultiPortHBA(physical), core_port(kNpivVirtual));
        EXPECT_EQ(core_port(kNpivVirtual)->DeviceNodeProperty.InterfaceType, 3);
    });
}

// Five version fields go to the other ports of the same board in the tool list. The port passed
// in, the other boards and the core records keep what they had.
TEST_F(BoardsSimulated, NewVersionsReachTheBoardsOtherPortsOnly) {
    expect_in_child([] {
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        DEVICENODEPROPERTY fresh{};
        std::memset(fresh.FirmwareVersion, 'F', sizeof fresh.FirmwareVersion);  // full, unterminated
        std::strcpy(fresh.OptionRomVersion, "8.88");
        const std::uint8_t efi[4] = {1, 2, 3, 4}, fcode[4] = {5, 6, 7, 8}, fw[4] = {9, 10, 11, 12};
        std::memcpy(fresh.BIEfiVersion, efi, 4);
        std::memcpy(fresh.BIFCodeVersion, fcode, 4);
        std::memcpy(fresh.BIFwVersion, fw, 4);
        std::memset(fresh.DriverVersion, 'D', sizeof fresh.DriverVersion);  // not one of the five

        // Returns the property by value. The snapshots must be copies, because a reference would
        // show the update as well and the comparisons below would compare a record with itself.
        auto before = [](std::uint32_t host_no) { return tool_port(host_no)->DeviceNodeProperty; };
        const DEVICENODEPROPERTY first = before(kQuadFirst), single = before(kSingle);
        const DEVICENODEPROPERTY core_second = core_port(kQuadFirst + 1)->DeviceNodeProperty;

        EXPECT_EQ(UpdateOtherPortDeviceNodeProperty(tool_port(kQuadFirst), &fresh), 0u);
        for (std::uint32_t host_no = kQuadFirst + 1; host_no < kQuadFirst + 4; ++host_no) {
            SCOPED_TRACE(host_no);
            const DEVICENODEPROPERTY& node = tool_port(host_no)->DeviceNodeProperty;
            // The whole 32 bytes are compared, since the text has no terminator. The update has to
            // copy by field size and must not look for an end of string.
            EXPECT_EQ(std::memcmp(node.FirmwareVersion, fresh.FirmwareVersion, 32), 0);
            EXPECT_EQ(std::memcmp(node.OptionRomVersion, fresh.OptionRomVersion, 32), 0);
            EXPECT_EQ(std::memcmp(node.BIEfiVersion, efi, 4), 0);
            EXPECT_EQ(std::memcmp(node.BIFCodeVersion, fcode, 4), 0);
            EXPECT_EQ(std::memcmp(node.BIFwVersion, fw, 4), 0);
            EXPECT_NE(node.DriverVersion[0], 'D');
        }
        EXPECT_EQ(std::memcmp(&tool_port(kQuadFirst)->DeviceNodeProperty, &first, sizeof first), 0);
        EXPECT_EQ(std::memcmp(&tool_port(kSingle)->DeviceNodeProperty, &single, sizeof single), 0);
        EXPECT_EQ(std::memcmp(&core_port(kQuadFirst + 1)->DeviceNodeProperty, &core_second, sizeof core_second), 0);

        EXPECT_EQ(UpdateOtherPortDeviceNodeProperty(tool_port(kSingle), &fresh), 8u);
        // The virtual port shares its physical port's index.
        EXPECT_EQ(UpdateOtherPortDeviceNodeProperty(tool_port(kNpivPhysical), &fresh), 8u);
        EXPECT_EQ(UpdateOtherPortDeviceNodeProperty(tool_port(kSingle), nullptr), 8u);
    });
}

// The port number is the same whether the chip query works or fails, so the log is what tells the
// two ways apart. With the handle closed, 3 has to come from somewhere other than that query.
TEST_F(BoardsSimulated, PhysicalPortNumberWithTheHandleClosed) {
    expect_in_child([] {
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        // The log file and the debug messages have to be on before the first call, or the search
        // for the failure text would prove nothing.
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
        SDMDevice* d = core_port(kQuadFirst + 2);
        ASSERT_NE(d, nullptr);
        const std::string log_path = brenik::paths::resolve("/var/tmp/morix.log");
        // The text stops just before the error digits, so the test does not depend on which code
        // the closed handle gives.
        const std::string failure = "GetAdapterPciPhysicalPortNumber: SDGetHbaDeviceChipProperty failed (0x";
        EXPECT_EQ(GetAdapterPciPhysicalPortNumber(d), 3u);
        // A log file that does not exist counts as empty, so this check also passes when nothing
        // has been written yet.
        EXPECT_EQ(brenik::files::read_file(log_path).value_or("").find(failure), std::string::npos);
        ASSERT_EQ(SDCloseDevice(d->DeviceHandle), SD_ERR_NONE);
        EXPECT_EQ(GetAdapterPciPhysicalPortNumber(d), 3u);
        EXPECT_NE(brenik::files::read_file(log_path).value_or("").find(failure), std::string::npos);
    });
}

TEST_F(BoardsSimulated, FortyCharacterSerial) {
    expect_in_child([] {
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        SDMDevice* first = tool_port(kLongFirst);
        SDMDevice* second = tool_port(kLongFirst + 1);
        ASSERT_TRUE(first != nullptr && second != nullptr);
        const std::string serial = serial_of(first);
        // The field has 32 bytes, which leaves 31 characters and a terminator. Both ports must be
        // cut alike, or their serials would differ and they would no longer count as one board.
        EXPECT_LE(serial.size(), 31u);
        EXPECT_EQ(serial, serial_of(second));
        EXPECT_EQ(GetNumberOfPortsOnThisHBA(first), 2u);
        EXPECT_EQ(QueryHBAType(first), 1u);
        EXPECT_EQ(CheckAdapterFlashUpdateStatus(first, 0), 1u);
        EXPECT_EQ(CheckAdapterFlashUpdateStatus(second, 0), 2u);
        EXPECT_EQ(FindAdapterPortMultiPortHBA(first), core_port(kLongFirst + 1));
    });
}

}  // namespace
