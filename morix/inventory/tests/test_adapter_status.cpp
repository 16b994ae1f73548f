// Adapter status texts and the displays built on them, over the simulated
// host: link-status texts and port-status bits from fresh port properties,
// the port-state queries, the code-to-text conversions, the adapter header,
// the PCI-function and serdes displays and the alias update. Each test runs
// in a fresh process (the device lists are the process's own) on the
// virtual clock with a pinned kernel release.
#include "adapterstatus_internal.h"
#include "morix/api_services.h"
#include "morix/discovery.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <dlfcn.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {
// A port state the FC library never reports (it maps every driver state to
// 1, 2 or 3); 0 leaves the answer alone.
std::uint8_t g_forced_port_state = 0;
}  // namespace

// Hands each port-property read on, with the forced port state when one is set.
extern "C" SDStatusCode SDGetHbaDevicePortProperty(int Device, SD_UINT16 PortIndex, DEVICEPORTPROPERTY* property) {
    using Next = SDStatusCode (*)(int, SD_UINT16, DEVICEPORTPROPERTY*);
    // RTLD_NEXT looks up the definition that comes after this one in the search order, so the
    // wrapper reaches the library's function and not itself. The static keeps the address, so the
    // lookup runs once per process.
    static const auto next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "SDGetHbaDevicePortProperty"));
    const SDStatusCode status = next(Device, PortIndex, property);
    // Only a successful read is changed. A failed read passes through as it came, so injected
    // errors look the same to the callers whether or not a state is forced.
    if (status == SD_ERR_NONE && property != nullptr && g_forced_port_state != 0)
        property->PortState = g_forced_port_state;
    return status;
}

namespace {

using bktest::json;

// The kCb values tell bksim::inject_status which kind of call is to fail: the node property read,
// the port property read or the serdes read. kDriverError is the status the failing call gets.
constexpr std::uint64_t kCbNode = 18;
constexpr std::uint64_t kCbPort = 19;
constexpr std::uint64_t kCbSerdes = 40;
constexpr std::uint32_t kDriverError = 9;

// Hosts of the status tests.
constexpr std::uint32_t kFecPort = 1;      // chip type 25, firmware with FEC support
constexpr std::uint32_t kSecondPort = 2;   // the same board's second port
constexpr std::uint32_t kOldFwPort = 3;    // chip type 25, firmware 7.x
constexpr std::uint32_t kSerdesPort = 4;   // chip type 12, which reads serdes parameters
constexpr std::uint32_t kTamsinPort = 5;   // the Tamsin board
constexpr std::uint32_t kLunwickPort = 6;  // a board without the D-port feature
constexpr std::uint32_t kVirtualPort = 9;  // vPort 7 behind kFecPort

// The tests rely on details of this host: the order of the adapters (one test patches entry 1),
// the two functions of the first board, and the bus, device and function numbers that the PCI
// display prints. Change an entry only together with the texts expected from it.
json status_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(json::array({
        adapter("ST25A", 0x2261,
                json::array({function(0x41, 0, 0,
                                      json::array({phys_port(kFecPort),
                                                   bktest::virt_port(kVirtualPort, 7, {{"port_id", 0x010101}})}),
                                      {{"pcie_link_cap", 0x83}, {"pcie_link_stat", 0x42}}),
                             function(0x41, 0, 1, json::array({phys_port(kSecondPort)}))}),
                {{"firmware_version", "9.12.1"}, {"model", "BK2772-32G"}}),
        adapter("ST25B", 0x2261, json::array({function(0x42, 3, 0, json::array({phys_port(kOldFwPort)}))}),
                {{"firmware_version", "7.1.0"}}),
        adapter("ST8", 0x2532, json::array({function(0x43, 0, 0, json::array({phys_port(kSerdesPort)}))}),
                {{"model", "BK2562-8G"}}),
        adapter("STTAM", 0x8432, json::array({function(0x44, 0, 0, json::array({phys_port(kTamsinPort)}))}),
                {{"sub_system_id", 0x010E}}),
        adapter("STLW", 0x2261, json::array({function(0x45, 0, 0, json::array({phys_port(kLunwickPort)}))}),
                {{"sub_system_id", 0x0240}}),
    }));
}

// The capture hook is a plain function without a context argument, so the lines have to be
// gathered in a global.
std::vector<std::string> g_console;
void capture(int /*sink*/, const char* text) { g_console.emplace_back(text); }

// The console lines `call` prints.
std::vector<std::string> console_of(const std::function<void()>& call) {
    // Clearing first keeps lines of an earlier capture out of the result. The lines are returned
    // as a copy, so a later call doesn't change a result a test still holds.
    g_console.clear();
    zefxSetCaptureHook(capture);
    call();
    zefxSetCaptureHook(nullptr);
    return g_console;
}

// No separator is added, because the captured lines bring their own line ends.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

// Counts the alarm callbacks that run after on_host has registered count_alarm. The port-status
// test expects it to stay at 0.
int g_alarms = 0;
void count_alarm(std::uint32_t, std::uint32_t, std::uint32_t, std::int64_t) { ++g_alarms; }

// In a fresh process: the host loaded, the kernel release pinned off the
// ESX path, the inventory built; then `body`.
void on_host(const json& description, const std::function<void()>& body) {
    // What the body changes in globals, such as bXmlOutPut, g_alarms or the device records, stays
    // in the child process and can't leak into the next test.
    brenik::testing::expect_in_child([&] {
        // The clock, the host facts and the simulated host are all put in place before
        // TUVOReinitializeDevices, because the inventory is built from what they supply at that
        // moment.
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] { return morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"}; });
        bktest::use_host(description);
        bksim::reset_state();
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        // Registered only after the inventory is built, so alarms raised during the build would
        // not be counted.
        gAlarmCallbacks[0] = count_alarm;
        body();
    });
}

// The core record of the port with host number `host_no`.
SDMDevice& port(std::uint32_t host_no) {
    // The lookup key is built from the host number: host 2 has the WWPN 21:00:00:1e:6b:00:00:02.
    // The result refers to the found record and is no copy, so flags a test sets here are seen by
    // the next call for the same host.
    SDMDevice* d = FindSDMAPIAdapterByWWPN(bktest::wwn_bytes(0x21, host_no).data());
    // Throwing names the host that is absent, where going on would dereference a null pointer.
    if (d == nullptr) throw std::runtime_error("no record for host " + std::to_string(host_no));
    return *d;
}

// The FC library lists no chip type below 8: such a port is a copy of a
// listed one (same handle) with an old chip's device id.
SDMDevice old_chip_copy(std::uint32_t host_no) {
    // The id is changed on a copy, so the listed record keeps its real chip for the cases that
    // follow.
    SDMDevice copy = port(host_no);
    copy.DeviceChipProperty.DeviceID = 0x2312;  // chip type 4
    return copy;
}

// Changes only what the simulated driver will report. A device record keeps its old property until
// some function reads the port again, which is why the tests call this before the function under
// test.
void set_port(std::uint32_t host_no, std::uint16_t driver_state, std::uint16_t ls1, std::uint16_t ls2,
              std::uint16_t ls3) {
    bksim::set_port_state(host_no, {driver_state, ls1, ls2, ls3}, false);
}

// ---- Status texts --------------------------------------------------------------

TEST(AdapterStatus, TextAndResultByFlagsPortStateAndLinkStates) {
    // One row gives the record's status flags and the state the driver reports, then the text and
    // return value expected from GetAdapterStatus.
    struct Case {
        const char* name;
        std::uint32_t host;
        bool old_chip;
        std::uint32_t flags;
        std::uint16_t driver_state;  // 0, 1, 2: PortState 1, 2, 3
        std::uint16_t ls2;
        std::uint16_t ls3;
        const char* text;
        std::uint32_t result;
    };
    // With flags 0 the port state picks the text, otherwise the link states and the chip do.
    // "(FEC)" needs three things at once: bit 15 of ls3 (0x8000 has it, 0x7FFF has every other
    // bit), chip type 25 and firmware 9.12.1 rather than 7.1.0. "Diag Port" needs exactly 0x201:
    // one more bit, as in 0x203, gives "Link Down".
    const Case cases[] = {
        {"online, FEC in use on chip type 25 with FEC firmware", kFecPort, false, 0, 0, 3, 0x8000, "Online (FEC)", 0},
        {"online, FEC bit but firmware 7", kOldFwPort, false, 0, 0, 3, 0x8000, "Online", 0},
        {"online, no FEC bit", kFecPort, false, 0, 0, 3, 0x7FFF, "Online", 0},
        {"online, FEC bit and firmware on chip type 12", kSerdesPort, false, 0, 0, 3, 0x8000, "Online", 0},
        {"online, old chip", kFecPort, true, 0, 0, 3, 0x8000, "Online", 0},
        {"PortState 2 on the Tamsin board", kTamsinPort, false, 0, 1, 3, 0, "Link Down", 0},
        {"PortState 2 elsewhere", kFecPort, false, 0, 1, 3, 0, "Loop Down", 0},
        {"PortState 3 on an old chip", kFecPort, true, 0, 2, 3, 0, "Loop Down", 0},
        {"PortState 3 on a later chip", kFecPort, false, 0, 2, 3, 0, "Link Down", 0},
        {"no transceiver", kFecPort, false, 1, 1, 1, 0, "SFP not present", 1},
        {"no transceiver, old chip", kFecPort, true, 1, 1, 1, 0, "Loop Down", 1},
        {"transceiver fault: vendor", kFecPort, false, 1, 1, 6, 1, "Unsupported SFP Vendor", 1},
        {"transceiver fault: speed", kFecPort, false, 1, 1, 6, 2, "Invalid SFP Speed", 1},
        {"transceiver fault: access", kFecPort, false, 1, 1, 6, 3, "SFP Access Failure", 1},
        {"transceiver fault: other", kFecPort, false, 1, 1, 6, 4, "Link Down", 1},
        {"transceiver fault on an old chip", kFecPort, true, 1, 1, 6, 2, "Invalid SFP Speed", 1},
        {"D-port", kFecPort, false, 0x201, 1, 3, 0, "Diag Port", 0x201},
        {"D-port, link state 2 of 7", kFecPort, false, 0x201, 1, 7, 0, "Diag Port", 0x201},
        {"D-port on chip type 12", kSerdesPort, false, 0x201, 1, 2, 0, "Diag Port", 0x201},
        {"D-port on an old chip", kFecPort, true, 0x201, 1, 3, 0, "Loop Down", 0x201},
        {"D-port on a board without the feature", kLunwickPort, false, 0x201, 1, 3, 0, "Link Down", 0x201},
        {"D-port bits with another bit", kFecPort, false, 0x203, 1, 3, 0, "Link Down", 0x203},
        {"transceiver installed, down", kFecPort, false, 1, 1, 2, 0, "Link Down", 1},
        {"other flags give bit 0 too", kFecPort, false, 0x4, 0, 0, 0, "Link Down", 0x5},
        {"other flags on an old chip", kFecPort, true, 0x4, 0, 0, 0, "Loop Down", 0x5},
    };
    on_host(status_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            set_port(c.host, c.driver_state, 1, c.ls2, c.ls3);
            // Copied after set_port and before the flags are set. The reference below picks the
            // copy or the listed record, so an old-chip row writes its flags and its fresh
            // property to the copy alone.
            SDMDevice old_chip = old_chip_copy(c.host);
            SDMDevice& d = c.old_chip ? old_chip : port(c.host);
            // Set in every row, because rows share the listed records and would otherwise start
            // with the flags of an earlier row.
            d.DeviceStatusFlags = c.flags;
            char text[ADAPTER_STATUS_TEXT_SIZE];
            // With the buffer full of non-zero bytes, the comparison below can match only if the
            // function writes its own terminator.
            std::memset(text, 'x', sizeof text);
            EXPECT_EQ(GetAdapterStatus(&d, text, sizeof text), c.result);
            EXPECT_STREQ(text, c.text);
            // The record now holds the fresh property.
            EXPECT_EQ(d.DevicePortProperty.LinkState2, c.ls2);
            // The library's port state is the driver state plus one: driver state 0 is read back
            // as 1, and 2 as 3.
            EXPECT_EQ(d.DevicePortProperty.PortState, c.driver_state + 1);
            // The bit 0 added to the result is not stored: flags of 0x4 return 0x5, and the record
            // still holds 0x4 afterwards.
            EXPECT_EQ(d.DeviceStatusFlags, c.flags);
        }
        // The header shows the same text.
        set_port(kFecPort, 0, 1, 3, 0x8000);
        // The table left 0x4 in this record. With any flag set the link states would decide, and
        // the header could not say "Online (FEC)".
        port(kFecPort).DeviceStatusFlags = 0;
        const auto lines = console_of([] { PrintHBAHeader(&port(kFecPort)); });
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], "Link: Online (FEC)\n");
    });
}

// The driver can't produce this state, so the wrapper around SDGetHbaDevicePortProperty puts 4
// into an otherwise normal answer.
TEST(AdapterStatus, AnUnlistedPortStateIsUnknown) {
    on_host(status_host(), [] {
        SDMDevice& d = port(kFecPort);
        d.DeviceStatusFlags = 0;
        g_forced_port_state = 4;
        char text[ADAPTER_STATUS_TEXT_SIZE] = {};
        EXPECT_EQ(GetAdapterStatus(&d, text, sizeof text), 0u);
        EXPECT_STREQ(text, "Unknown");
        // With a status bit the link states decide, not the port state.
        d.DeviceStatusFlags = 0x4;
        // The forced state is still 4 here. Only the flags differ from the call before, so they
        // alone move the decision away from the port state. The result is 0x4 with bit 0 added.
        EXPECT_EQ(GetAdapterStatus(&d, text, sizeof text), 0x5u);
        EXPECT_STRNE(text, "Unknown");
        g_forced_port_state = 0;
    });
}

TEST(AdapterStatus, BoundsAFailedReadAndNoRecord) {
    on_host(status_host(), [] {
        SDMDevice& d = port(kFecPort);
        d.DeviceStatusFlags = 0;
        // Five bytes leave room for four characters and the terminator, so an online text is cut
        // to "Onli".
        char small[5];
        EXPECT_EQ(GetAdapterStatus(&d, small, sizeof small), 0u);
        EXPECT_STREQ(small, "Onli");

        // A failed read: 1, an empty text, the record's property kept.
        d.DevicePortProperty.LinkState2 = 0x77;
        const DEVICEPORTPROPERTY before = d.DevicePortProperty;
        bksim::inject_status(kFecPort, kCbPort, kDriverError);
        // The old content shows that the failure path empties the text and doesn't just leave the
        // buffer alone.
        char text[ADAPTER_STATUS_TEXT_SIZE] = "stale";
        EXPECT_EQ(GetAdapterStatus(&d, text, sizeof text), 1u);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(std::memcmp(&d.DevicePortProperty, &before, sizeof before), 0);

        EXPECT_EQ(GetAdapterStatus(nullptr, text, sizeof text), 1u);
        // The size is a normal 32, so it is the null buffer that gives 1. A caller can't tell
        // this, a null record and a failed read apart by the result.
        EXPECT_EQ(GetAdapterStatus(&d, nullptr, 32), 1u);
    });
}

// ---- Port status bits ------------------------------------------------------------

TEST(AdapterStatus, PortStatusBitsFollowTheFreshProperty) {
    // The result is the fresh port state, one above the driver state. The flags are compared as a
    // whole, so a bit that should have stayed or gone shows up as well.
    struct Case {
        const char* name;
        std::uint32_t before;
        std::uint16_t driver_state;
        std::uint16_t ls1, ls2, ls3;
        std::uint32_t after;
        std::uint32_t result;
    };
    // In these rows ls2 values 1, 4, 5 and 6 go with bits 0x20, 0x40, 0x80 and 0x100, and ls1
    // value 2 with 0x200. So down with ls1 2 and ls2 4 gives 0x1 | 0x40 | 0x200 = 0x241. Bit
    // 0x10000 goes when the port is online with ls3 0, but stays when it is down. Bit 0x1000 is
    // cleared on going online only together with bit 0.
    const Case cases[] = {
        {"online clears the down bits and stale conditions", 0x1001 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x10000, 0,
         3, 1, 0, 0x20, 1},
        {"online keeps conditions that hold", 0x1 | 0x100 | 0x200 | 0x10000, 0, 2, 6, 0x8000, 0x100 | 0x200 | 0x10000,
         1},
        {"online keeps the announcement without bit 0", 0x1000 | 0x40, 0, 1, 4, 0, 0x1000 | 0x40, 1},
        {"online keeps bits the query does not own", 0x4 | 0x8 | 0x10, 0, 1, 3, 0, 0x4 | 0x8 | 0x10, 1},
        {"down sets bit 0 and the conditions", 0, 1, 2, 4, 0, 0x1 | 0x40 | 0x200, 2},
        {"down replaces the conditions", 0x20 | 0x40 | 0x200 | 0x10000, 2, 1, 5, 0, 0x1 | 0x80 | 0x10000, 3},
        {"down never announces", 0x1, 1, 1, 6, 0, 0x1 | 0x100, 2},
    };
    on_host(status_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            set_port(kFecPort, c.driver_state, c.ls1, c.ls2, c.ls3);
            SDMDevice& d = port(kFecPort);
            d.DeviceStatusFlags = c.before;
            EXPECT_EQ(GetHBADevicePortStatus(&d), c.result);
            EXPECT_EQ(d.DeviceStatusFlags, c.after);
            EXPECT_EQ(d.DevicePortProperty.LinkState2, c.ls2);
        }
        // The rows go from online to down and back several times, and the query still raises no
        // alarm: it updates the flags and nothing more.
        EXPECT_EQ(g_alarms, 0);

        // A failed read: 2, nothing changed.
        SDMDevice& d = port(kFecPort);
        // The simulated port is still down with ls2 6 from the last row, so a successful read
        // would add 0x100. Flags that stay at 0x1001 show that nothing was applied.
        d.DeviceStatusFlags = 0x1001;
        bksim::inject_status(kFecPort, kCbPort, kDriverError);
        // A down port gives 2 as well, so the result alone doesn't tell a caller that the read
        // failed.
        EXPECT_EQ(GetHBADevicePortStatus(&d), 2u);
        EXPECT_EQ(d.DeviceStatusFlags, 0x1001u);
        EXPECT_EQ(GetHBADevicePortStatus(nullptr), 2u);
    });
}

TEST(AdapterStatus, PortStateAndConnectionModeQueries) {
    json host = status_host();
    // Entry 1 is the board of kOldFwPort. The topology is patched before on_host, since the
    // simulated host is loaded from this description.
    host["adapters"][1]["functions"][0]["ports"][0]["topology"] = 4;
    on_host(host, [] {
        set_port(kFecPort, 2, 1, 3, 0);
        EXPECT_EQ(GetAdapterPortState(&port(kFecPort)), 3u);
        EXPECT_EQ(GetAdapterConnectionMode(&port(kFecPort)), 1u);  // topology 2
        EXPECT_EQ(GetAdapterPortState(&port(kOldFwPort)), 1u);
        EXPECT_EQ(GetAdapterConnectionMode(&port(kOldFwPort)), 2u);  // topology 4

        // A failed read answers the library's status.
        DEVICEPORTPROPERTY p{};
        bksim::inject_status(kFecPort, kCbPort, kDriverError);
        // This direct call finds out which status the library makes of the driver error. The two
        // queries below must return that same value, so the test needs no fixed number for it.
        const SDStatusCode failed = SDGetHbaDevicePortProperty(port(kFecPort).DeviceHandle, 0, &p);
        ASSERT_NE(failed, SD_ERR_NONE);
        // The error is injected again before each call that is meant to fail.
        bksim::inject_status(kFecPort, kCbPort, kDriverError);
        EXPECT_EQ(GetAdapterPortState(&port(kFecPort)), failed);
        bksim::inject_status(kFecPort, kCbPort, kDriverError);
        EXPECT_EQ(GetAdapterConnectionMode(&port(kFecPort)), failed);

        // Without a record there is no library call whose status could be returned, so both
        // queries answer a fixed code.
        EXPECT_EQ(GetAdapterPortState(nullptr), 0x2000006Du);
        EXPECT_EQ(GetAdapterConnectionMode(nullptr), 0x2000006Du);
    });
}

TEST(AdapterStatus, FlashFirmwareVersionFromTheRecord) {
    on_host(status_host(), [] {
        SDMDevice& d = port(kFecPort);
        // BIValid says which of the boot image versions in the record can be used. With the flash
        // firmware bit the bytes are shown; with only the EFI bit, further down, the answer is
        // "N/A" and still counts as success.
        d.DeviceNodeProperty.BIValid = SD_BIVALID_FLASH_FW;
        const std::uint8_t version[4] = {9, 7, 3, 0};
        std::memcpy(d.DeviceNodeProperty.BIFwVersion, version, 4);
        char text[16];
        EXPECT_EQ(GetAdapterFlashFirmwareVersion(&d, text, sizeof text), 0);
        // The first byte is printed as it is and the next two with two digits, so 9, 7, 3 gives
        // 9.07.03. The fourth byte is not shown.
        EXPECT_STREQ(text, "9.07.03");

        // At most `size` characters.
        char cut[8];
        std::memset(cut, 'x', sizeof cut);
        EXPECT_EQ(GetAdapterFlashFirmwareVersion(&d, cut, 4), 0);
        // A size of 4 is used up by "9.07" and no terminator is written: the fifth byte is still
        // the filler. A caller with a short buffer has to end the text itself.
        EXPECT_EQ(std::string(cut, 5), "9.07x");

        d.DeviceNodeProperty.BIValid = SD_BIVALID_FLASH_EFI;
        EXPECT_EQ(GetAdapterFlashFirmwareVersion(&d, text, sizeof text), 0);
        EXPECT_STREQ(text, "N/A");

        // The text comes from the values set in the record, yet a failed node read still turns the
        // answer into 135. A null buffer gives the same code, while a null record gives 8.
        bksim::inject_status(kFecPort, kCbNode, kDriverError);
        EXPECT_EQ(GetAdapterFlashFirmwareVersion(&d, text, sizeof text), 135);
        EXPECT_EQ(GetAdapterFlashFirmwareVersion(&d, nullptr, 16), 135);
        EXPECT_EQ(GetAdapterFlashFirmwareVersion(nullptr, text, sizeof text), 8);
    });
}

// ---- Text conversions ------------------------------------------------------------

TEST(AdapterStatusTexts, CodesToTexts) {
    using Conversion = int (*)(uint16_t, char*, uint32_t);
    // The three conversions share one signature, so a function pointer in each row lets a single
    // loop check them all.
    struct Case {
        Conversion convert;
        std::uint16_t code;
        const char* text;
    };
    // Unlisted codes give an "Unknown" text and still return 0. Width 12 lies between valid widths
    // but is not rounded to one. Speed 0x101 has the low byte of a valid code, so it would read
    // "2.5 Gtps" if the code were cut to eight bits.
    const Case cases[] = {
        {GetLinkState2String, 1, "SFP not present"},
        {GetLinkState2String, 2, "SFP installed  (4Gb)"},
        {GetLinkState2String, 3, "SFP installed  (8Gb)"},
        {GetLinkState2String, 4, "SFP mismatched (4Gb)"},
        {GetLinkState2String, 5, "SFP mismatched (8Gb)"},
        {GetLinkState2String, 6, "Unknown"},
        {GetLinkState2String, 0, "Unknown"},
        {GetPCIWidthString, 1, "x1"},
        {GetPCIWidthString, 2, "x2"},
        {GetPCIWidthString, 4, "x4"},
        {GetPCIWidthString, 8, "x8"},
        {GetPCIWidthString, 16, "x16"},
        {GetPCIWidthString, 32, "x32"},
        {GetPCIWidthString, 12, "Unknown Width"},
        {GetPCIWidthString, 0, "Unknown Width"},
        {GetPCISpeedString, 1, "2.5 Gtps"},
        {GetPCISpeedString, 2, "5.0 Gtps"},
        {GetPCISpeedString, 3, "8.0 Gtps"},
        {GetPCISpeedString, 4, "16.0 Gtps"},
        {GetPCISpeedString, 5, "32.0 Gtps"},
        {GetPCISpeedString, 6, "Unknown Speed"},
        {GetPCISpeedString, 0, "Unknown Speed"},
        {GetPCISpeedString, 0x101, "Unknown Speed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[32];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(c.convert(c.code, text, sizeof text), 0);
        EXPECT_STREQ(text, c.text);
        // Only the null buffer is an error here, and it is one for known and unknown codes alike.
        EXPECT_EQ(c.convert(c.code, nullptr, 32), -1);
    }
    // Four bytes hold three characters and the terminator, so "16.0 Gtps" becomes "16.".
    char small[4];
    EXPECT_EQ(GetPCISpeedString(4, small, sizeof small), 0);
    EXPECT_STREQ(small, "16.");
}

TEST(AdapterStatusTexts, ChipRevisionSteppings) {
    struct Case {
        std::uint16_t revision;
        std::uint8_t chip_type;
        const char* text;
    };
    // The revision is printed in lower-case hex, followed by the stepping if there is one. Low
    // revisions depend on the chip type: 0x02 is A1 on types 15 and 27, B0 on 21 and 25, and has
    // no stepping on 12. Revisions without a known stepping, such as 0x04 on type 25, show the
    // number alone.
    const Case cases[] = {
        {0x01, 15, "0x1(A0)"},  {0x01, 27, "0x1(A0)"}, {0x01, 12, "0x1"},     {0x02, 15, "0x2(A1)"},
        {0x02, 27, "0x2(A1)"},  {0x02, 21, "0x2(B0)"}, {0x02, 25, "0x2(B0)"}, {0x02, 12, "0x2"},
        {0x03, 0, "0x3(B1)"},   {0x42, 0, "0x42(B2)"}, {0x50, 9, "0x50(A0)"}, {0x54, 25, "0x54(B0)"},
        {0x55, 25, "0x55(B1)"}, {0x58, 1, "0x58(C0)"}, {0x5C, 1, "0x5c(D0)"}, {0x04, 25, "0x4"},
        {0xFFFF, 25, "0xffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(GetFCChipVersionMappingStr(c.revision, c.chip_type), c.text);
    }
    // One static buffer: the next call overwrites the text.
    const char* first = GetFCChipVersionMappingStr(0x42, 0);
    // The pointers are compared, not the texts. A caller that needs two revisions at the same
    // time, for example in one print call, has to copy the first.
    EXPECT_EQ(GetFCChipVersionMappingStr(0x03, 0), first);
    EXPECT_STREQ(first, "0x3(B1)");
}

// ---- Displays -------------------------------------------------------------------

TEST(AdapterDisplays, HeaderOfPhysicalVirtualAndFcoePorts) {
    on_host(status_host(), [] {
        const std::string dashes = std::string(80, '-') + "\n";
        set_port(kSecondPort, 1, 1, 1, 0);
        // Bit 0 makes the link states decide, so ls2 1 is shown as a missing transceiver. With
        // flags 0 the header would show the text for port state 2.
        port(kSecondPort).DeviceStatusFlags = 0x1;
        auto lines = console_of([] { PrintHBAHeader(&port(kSecondPort)); });
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], dashes);
        // The instance number is taken from the record, because it is assigned when the inventory
        // is built. The port is shown as Port 2 since it is the second one of its board.
        EXPECT_EQ(lines[1], "HBA Instance " + std::to_string(port(kSecondPort).DeviceNumber) +
                                ": BK2772-32G Port 2 WWPN 21:00:00:1e:6b:00:00:02 PortID 01:02:00\n");
        EXPECT_EQ(lines[2], "Link: SFP not present\n");
        EXPECT_EQ(lines[3], dashes);

        lines = console_of([] { PrintHBAHeader(&port(kVirtualPort)); });
        ASSERT_EQ(lines.size(), 4u);
        // A virtual port shows its own vPort number, WWPN and port id: the 7 and 0x010101 given in
        // status_host. The model is that of the board it sits on.
        EXPECT_EQ(lines[1], "HBA Instance " + std::to_string(port(kVirtualPort).DeviceNumber) +
                                ": BK2772-32G vPort 7 WWPN 21:00:00:1e:6b:00:00:09 PortID 01:01:01\n");
        EXPECT_EQ(lines[2], "Link: Online\n");

        // An FCoE function shows neither names nor port; the server maker's
        // boards carry "-S".
        SDMDevice fcoe = port(kFecPort);
        fcoe.DeviceNodeProperty.InterfaceType = 4;
        fcoe.DeviceChipProperty.SubVendorID = 0x1E6B;
        fcoe.DeviceChipProperty.SubSystemID = 0x0170;
        lines = console_of([&] { PrintHBAHeader(&fcoe); });
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], "HBA Instance " + std::to_string(fcoe.DeviceNumber) + ": BK2772-32G-S\n");
        EXPECT_EQ(lines[2], "Link: Online\n");

        EXPECT_TRUE(console_of([] { PrintHBAHeader(nullptr); }).empty());
    });
}

TEST(AdapterDisplays, PciFunctionOfOnePortAndOfAll) {
    on_host(status_host(), [] {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(DisplayAdapterPCIFunctionNumber(&port(kSecondPort)), 0);
        EXPECT_EQ(DisplayAdapterPCIFunctionNumber(&port(kOldFwPort)), 0);
        // Bare numbers, one per line: function 1 for the second port of the first board, function
        // 0 for the other. They go to standard output and not through the console hook, hence the
        // other way of capturing.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "1\n0\n");
        EXPECT_EQ(DisplayAdapterPCIFunctionNumber(nullptr), -1);

        std::vector<std::string> lines;
        ::testing::internal::CaptureStdout();
        // This display writes through two channels: the header arrives at the hook, the PCI lines
        // go to standard output. Both are captured at once, and each is checked on its own.
        lines = console_of([&] { EXPECT_EQ(DisplayAdapterPCIFunction(&port(kOldFwPort)), 0); });
        const std::string printed = ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(lines.size(), 4u);  // the header
        // The ids are printed in hex but the PCI address in decimal, so bus 0x42 of status_host
        // appears as 66.
        EXPECT_EQ(printed,
                  "Device ID                      : 0x2261\n"
                  "Chip Type                      : 0x0000\n"
                  "PCI Bus Number                 : 66\n"
                  "PCI Device Number              : 3\n"
                  "PCI Function Number            : 0\n");

        lines = console_of([] { EXPECT_EQ(DisplayAdapterPCIFunction(nullptr), 8); });
        EXPECT_EQ(lines, std::vector<std::string>{"No compatible HBA(s) found in current system !\n"});

        // Every port of the tool list gets its header.
        ::testing::internal::CaptureStdout();
        lines = console_of([] { EXPECT_EQ(DisplayAllAdaptersPCIFunction(), 0); });
        ::testing::internal::GetCapturedStdout();
        // A header has four lines, so the total shows that no port was skipped or shown twice,
        // whatever the length of the list.
        EXPECT_EQ(lines.size(), 4u * GetMyDeviceList()->Count);
    });
}

TEST(AdapterDisplays, NoPortsForThePciFunctionDisplay) {
    on_host(bktest::host(json::array()), [] {
        // An empty list gives the same message and code 8 as a null record does in the display of
        // one port.
        const auto lines = console_of([] { EXPECT_EQ(DisplayAllAdaptersPCIFunction(), 8); });
        EXPECT_EQ(lines, std::vector<std::string>{"No compatible HBA(s) found in current system !\n"});
    });
}

TEST(AdapterDisplays, SerdesParameters) {
    on_host(status_host(), [] {
        std::vector<std::string> lines =
            console_of([] { EXPECT_EQ(DisplayAdapterSerdesParams(&port(kSerdesPort)), 0); });
        // The whole parameter text arrives as a single console line. Its content is not checked
        // here, only that there is some.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FALSE(lines[0].empty());

        bksim::inject_status(kSerdesPort, kCbSerdes, kDriverError);
        lines = console_of([] { EXPECT_EQ(DisplayAdapterSerdesParams(&port(kSerdesPort)), 700); });
        // The message names the instance and the model, so a user with several boards can see
        // which one failed.
        EXPECT_EQ(lines, std::vector<std::string>{"Unable to read serdes parameter of adapter instance " +
                                                  std::to_string(port(kSerdesPort).DeviceNumber) + " (BK2562-8G)\n"});

        lines = console_of([] { EXPECT_EQ(DisplayAdapterSerdesParams(nullptr), 8); });
        EXPECT_EQ(lines, std::vector<std::string>{"No compatible HBA(s) found in current system !\n"});

        // XML mode hands the display to the XML writer.
        bXmlOutPut = 1;
        bksim::inject_status(kSerdesPort, kCbSerdes, kDriverError);
        // The return value is 700 in both modes. In XML mode the output reports the failure as
        // status 1 instead of the plain sentence.
        lines = console_of([] { EXPECT_EQ(DisplayAdapterSerdesParams(&port(kSerdesPort)), 700); });
        bXmlOutPut = 0;
        EXPECT_NE(joined(lines).find("<Status> 1 </Status>"), std::string::npos) << joined(lines);
    });
}

// ---- Alias update ----------------------------------------------------------------

std::string alias_of(const SDMDevice& d, int type) {
    // The buffer starts out zeroed, so a port without an alias gives an empty string. Type 0 asks
    // for the alias of the board, type 1 for that of the port.
    char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
    GetAdapterAlias(&d, alias, type);
    return alias;
}

TEST(AdapterAlias, WithoutAnAliasFileEveryPortFails) {
    on_host(status_host(), [] {
        // Without SetAppPath there is no alias file: each port of the board
        // counts once (each answers 251).
        EXPECT_EQ(SetAdapterAlias(&port(kFecPort), "x", 0), 251);
        // The result counts the ports that failed. A type 0 alias goes to both physical ports of
        // the board, which gives 2; the virtual port behind the first one adds nothing. The
        // message names the board by WWNN.
        auto lines = console_of([] { EXPECT_EQ(UpdateAdapterAlias(&port(kFecPort), "board", 0), 2); });
        EXPECT_EQ(lines, std::vector<std::string>{"Failed to update alias of HBA WWNN 20:00:00:1e:6b:00:00:01!\n"});

        // A type 1 alias concerns this port alone, so at most one update can fail, and the message
        // names the WWPN.
        lines = console_of([] { EXPECT_EQ(UpdateAdapterAlias(&port(kSecondPort), "p2", 1), 1); });
        EXPECT_EQ(lines, std::vector<std::string>{"Failed to update alias of HBA WWPN 21:00:00:1e:6b:00:00:02!\n"});

        bXmlOutPut = 1;
        lines = console_of([] { EXPECT_EQ(UpdateAdapterAlias(&port(kSecondPort), "p2", 1), 1); });
        bXmlOutPut = 0;
        const std::string xml = joined(lines);
        EXPECT_NE(xml.find("<Status> 1 </Status>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<ErrorMsg> Failed to update alias of HBA WWPN 21:00:00:1e:6b:00:00:02! </ErrorMsg>"),
                  std::string::npos)
            << xml;
        // The failure path still closes the XML document, so a reader gets complete output.
        EXPECT_EQ(lines.back(), "</Brenik>\n");

        lines = console_of([] { EXPECT_EQ(UpdateAdapterAlias(nullptr, "x", 1), 8); });
        EXPECT_EQ(lines, std::vector<std::string>{"Cannot find the selected HBA!\n"});
    });
}

TEST(AdapterAlias, AnAdapterAliasReachesEveryPortOfTheBoard) {
    on_host(status_host(), [] {
        const std::string dir = brenik::paths::resolve("/opt/brenik-cli");
        ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
        // This file is what the test before lacks. It is written first, and then SetAppPath points
        // the alias code at its directory.
        std::ofstream(dir + "/" + TUVO_ADAPTER_PROPERTIES_FILE_NAME) << "x=1\n";
        ASSERT_EQ(SetAppPath(dir.c_str()), 0);

        // The update starts from the second port, and the first port gets the alias too. The
        // message shows only the WWNN of the port that was passed in.
        auto lines = console_of([] { EXPECT_EQ(UpdateAdapterAlias(&port(kSecondPort), "board one", 0), 0); });
        EXPECT_EQ(lines, std::vector<std::string>{
                             "Update completed. Changes have been saved to HBA WWNN 20:00:00:1e:6b:00:00:02!\n"});
        EXPECT_EQ(alias_of(port(kFecPort), 0), "board one");
        EXPECT_EQ(alias_of(port(kSecondPort), 0), "board one");
        // The other board must stay without an alias, which shows that the update stops at the
        // ports of one board.
        EXPECT_EQ(alias_of(port(kOldFwPort), 0), "");

        bXmlOutPut = 1;
        lines = console_of([] { EXPECT_EQ(UpdateAdapterAlias(&port(kOldFwPort), "port three", 1), 0); });
        bXmlOutPut = 0;
        const std::string xml = joined(lines);
        EXPECT_NE(xml.find("<Status> 0 </Status>"), std::string::npos) << xml;
        // On success the element is left out altogether and not written empty, so its presence
        // alone marks a failure.
        EXPECT_EQ(xml.find("ErrorMsg"), std::string::npos) << xml;
        EXPECT_EQ(alias_of(port(kOldFwPort), 1), "port three");
        // The port alias is kept apart from the board alias: this port has "board one" as type 0
        // and still nothing as type 1.
        EXPECT_EQ(alias_of(port(kFecPort), 1), "");
    });
}

}  // namespace
