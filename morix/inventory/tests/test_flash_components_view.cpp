// The flash components view over the simulated host: the image and family
// versions of the Flash Memo Block or of the firmware region's multi-boot
// block, the component listing, and the all-adapters form with one banner
// per adapter. Each test runs in a fresh process.
#include "morix/flashcomponents.h"

#include "../src/device_copy.h"

#include "morix/discovery.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "../../flash/update/tests/flash_versions_host.h"
#include "view_host.h"
#include "bksim/control.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Each number does double duty: it places the port in the simulated host and comes back as the
// last byte of the port's WWN, which the all-adapters test reads to check the order of the list.
constexpr std::uint32_t kFirstPort = 1;    // chip type 25 board "FC25A", port 1
constexpr std::uint32_t kVirtualPort = 2;  // vPort of kFirstPort
constexpr std::uint32_t kSecondPort = 3;   // the same board's port 2
constexpr std::uint32_t kOtherBoard = 4;   // chip type 25 board "FC25B", no memo block
constexpr std::uint32_t kChip12Port = 5;   // chip type 12 board "FC12"

// A region of 4 KiB holding `contents` at its start.
json region(std::uint16_t code, std::uint32_t start, const Bytes& contents) {
    // The callers space their start addresses 0x10000 apart, so these 0x1000-byte regions cannot
    // overlap.
    return fvtest::region(code, start, 0x1000, contents);
}

// Distinct versions in every component of the chip type 25 board.
json components_host() {
    using namespace bktest;
    // No two components share a version, so a value printed under the wrong label breaks the
    // comparison with kChip25Listing. Region 0x13 with {6, 40, 5, 0}, for example, must appear as
    // 6.40.05 on the preload line, and 0xCF with {10, 70, 8, 0} as 10.70.08 on the DUV board
    // configuration line. The all-zero mbi in region 0xDF is the source of the N/A image version.
    const json flash = {
        {"bios_version", {3, 10}},
        {"fcode_version", {4, 11}},
        {"efi_version", {5, 12}},
        {"firmware_version", {9, 13, 2}},
        {"regions", json::array({
                        region(0x13, 0x600000, fvtest::descending_version({6, 40, 5, 0})),
                        region(0xBA, 0x610000, fvtest::descending_version({7, 50, 6, 0})),
                        region(0xCF, 0x620000, fvtest::descending_version({10, 70, 8, 0})),
                        region(0xD2, 0x630000, fvtest::descending_version({11, 60, 9, 0}, true)),
                        region(0xDF, 0x640000, fvtest::memo_block({.ffv = {8, 1, 2, 0}, .mbi = {0, 0, 0}})),
                    })}};
    // FC25A has two functions: the first carries port 1 and its vPort, the second port 3. FC25B is
    // given no flash description of its own, which makes it the board for the case without a memo
    // block. FC12 states its running firmware as the string "8.7.6", apart from the flash
    // versions.
    return host(json::array({
        adapter("FC25A", 0x2261,
                json::array({function(0x41, 0, 0,
                                      json::array({phys_port(kFirstPort),
                                                   virt_port(kVirtualPort, 1, {{"port_id", 0x010101}})})),
                             function(0x41, 0, 1, json::array({phys_port(kSecondPort)}))}),
                {{"flash", flash}, {"mpi_version", {1, 20, 3, 0}}, {"duv_version", {2, 30, 4, 0}}}),
        adapter("FC25B", 0x2261, json::array({function(0x42, 0, 0, json::array({phys_port(kOtherBoard)}))})),
        adapter("FC12", 0x2532, json::array({function(0x43, 0, 0, json::array({phys_port(kChip12Port)}))}),
                {{"flash", {{"bios_version", {2, 1}}, {"fcode_version", {2, 2}}, {"efi_version", {2, 3}}}},
                 {"firmware_version", "8.7.6"}}),
    }));
}

// The chip type 12 board keeps its multi-boot block near the end of its
// firmware region and a preload table in region 0x13.
void write_chip12_blocks() {
    // Both lookups are checked before their start addresses are used; throwing here stops the test
    // at its setup instead of at a confusing listing.
    const auto firmware = bksim::flash_region("FC12", 0x01);
    const auto preload = bksim::flash_region("FC12", 0x13);
    if (!firmware || !preload) throw std::runtime_error("FC12 regions missing");
    // The four marker letters are followed by the version bytes, so 2, 5, 7 must be printed as
    // 2.05.07.
    const Bytes mbi = {'Z', 'M', 'B', 'V', 2, 5, 7};
    // The offset is 64 bytes short of 256 KiB (0x40000 - 0x40 = 0x3FFC0), relative to the start of
    // the region.
    bksim::flash_write("FC12", firmware->start + 0x3FFC0, mbi);
    Bytes table(32, 0);
    // The version lies in falling order of address, major at byte 26 down to sub-minor at byte 24,
    // and reads 1.02.03 in the listing. The rest of the 32 bytes stays zero.
    table[26] = 1;  // major
    table[25] = 2;  // minor
    table[24] = 3;  // sub-minor
    bksim::flash_write("FC12", preload->start, table);
}

using vhtest::on_view_host;
using vhtest::port;
using vhtest::printed_by;

// Names left in the folder (none when it does not exist).
std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form gives an empty range for a folder that cannot be opened, where the plain
    // form would throw.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

// The expected text in full, in print order. Minor and sub-minor are padded to two digits and the
// major number is not, so {9, 13, 2} becomes 9.13.02.
const Lines kChip25Listing = {
    "Flash Image Version            : N/A",      "Family Firmware Version        : 8.01.02",
    "FC Bios Version                : 3.10.00",  "FC FCode Version               : 4.11.00",
    "FC EFI Version                 : 5.12.00",  "FC Firmware Version            : 9.13.02",
    "MPI Firmware Version           : 1.20.03",  "DUV Firmware Version           : 2.30.04",
    "DUV SoftROM Version            : 11.60.09", "DUV Brd Cfg Version            : 10.70.08",
    "Firmware Preload Area Version  : 6.40.05",  "FC Brd Cfg Version             : 7.50.06",
};

// Both physical ports belong to one board and so to one flash, which is why the same listing is
// expected for each.
TEST(FlashComponentsView, EveryComponentOfTheChip25Board) {
    on_view_host(components_host(), [] {
        const std::string scratch = brenik::paths::resolve("/var/tmp");
        // Taken before the first call, so that a dump file left behind by either port shows up as
        // a difference at the end.
        const std::vector<std::string> before = entries_of(scratch);
        for (const std::uint32_t host_no : {kFirstPort, kSecondPort}) {
            SCOPED_TRACE(host_no);
            // Starting from -1 means that the 0 expected below can only have come from the call.
            int result = -1;
            const Lines lines =
                printed_by([&] { result = DisplayAdapterFlashComponentsVersion(&port(host_no), 0, 0); });
            EXPECT_EQ(result, 0);
            EXPECT_EQ(lines, kChip25Listing);
        }
        // The memo block went through a dump file that is gone again, and
        // never through a file in the working folder.
        EXPECT_EQ(entries_of(scratch), before);
        // A relative name, so this looks in the working folder of the test process.
        EXPECT_FALSE(std::filesystem::exists("fmb.bin"));
    });
}

TEST(FlashComponentsView, HeaderOnRequest) {
    on_view_host(components_host(), [] {
        // The last argument switches the header on. It adds four lines in front of a listing that
        // is otherwise unchanged.
        const Lines lines = printed_by([] { DisplayAdapterFlashComponentsVersion(&port(kFirstPort), 0, 1); });
        // The size is asserted first because the indexing and the begin() + 4 below need at least
        // four lines.
        ASSERT_EQ(lines.size(), 4 + kChip25Listing.size());
        EXPECT_EQ(lines[0], std::string(80, '-'));
        EXPECT_TRUE(lines[1].starts_with("HBA Instance ")) << lines[1];
        EXPECT_EQ(lines[3], std::string(80, '-'));
        EXPECT_EQ(Lines(lines.begin() + 4, lines.end()), kChip25Listing);
    });
}

// A board without a memo block must leave the image and family lines out altogether. That differs
// from kChip25Listing, where the block exists but its image version is zero and the line is
// printed with N/A.
TEST(FlashComponentsView, NoMemoBlockNoImageLines) {
    on_view_host(components_host(), [] {
        int result = -1;
        const Lines lines =
            printed_by([&] { result = DisplayAdapterFlashComponentsVersion(&port(kOtherBoard), 0, 0); });
        EXPECT_EQ(result, 0);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.front().starts_with("FC Bios Version")) << lines.front();
        // Looking at the front line alone would not notice an image or family line printed further
        // down.
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("Flash Image Version") || l.starts_with("Family Firmware Version");
        }));
    });
}

TEST(FlashComponentsView, Chip12MultiBootAndPreload) {
    on_view_host(components_host(), [] {
        // The blocks have to be in the flash before the view reads it.
        write_chip12_blocks();
        int result = -1;
        const Lines lines =
            printed_by([&] { result = DisplayAdapterFlashComponentsVersion(&port(kChip12Port), 0, 0); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lines,
                  (Lines{"Flash Image Version            : 2.05.07", "FC Bios Version                : 2.01.00",
                         "FC FCode Version               : 2.02.00", "FC EFI Version                 : 2.03.00",
                         "FC Firmware Version            : 8.07.06", "Firmware Preload Area Version  : 1.02.03"}));
    });
}

TEST(FlashComponentsView, NoDevice) {
    on_view_host(components_host(), [] {
        int result = -1;
        // The header is requested, yet the message must be the only output: a null device is
        // turned away before the header is printed.
        const Lines lines = printed_by([&] { result = DisplayAdapterFlashComponentsVersion(nullptr, 0, 1); });
        EXPECT_EQ(result, 8);
        EXPECT_EQ(lines, Lines{"Adapter not found!"});
    });
}

TEST(FlashComponentsView, AllAdaptersOneBannerEach) {
    on_view_host(components_host(), [] {
        write_chip12_blocks();
        // A vPort of the board between its two physical ports, where the
        // tool list keeps it when it lists virtual ports.
        SDMDevice* first_port = &port(kFirstPort);
        // The lookup by WWPN yields the core's own entry, and the interface type is checked before
        // the test relies on it being the virtual port.
        const SDMDevice* core_vport = FindSDMAPIAdapterByWWPN(bktest::wwn_bytes(0x21, kVirtualPort).data());
        ASSERT_NE(core_vport, nullptr);
        ASSERT_EQ(core_vport->DeviceNodeProperty.InterfaceType, 3);
        // Splicing rewrites Prev and Next, so it is done on a copy and the core's entry keeps its
        // own links.
        SDMDevice* vport = morix::inventory::copy_of(*core_vport);
        ASSERT_NE(vport, nullptr);
        // The new node takes over its neighbours first, because first_port->Next is the only way
        // to the rest of the list until it is overwritten below. If the first port was the last
        // node, Tail must move to the copy instead. Count is raised to match.
        vport->Prev = first_port;
        vport->Next = first_port->Next;
        if (first_port->Next != nullptr)
            first_port->Next->Prev = vport;
        else
            GetMyDeviceList()->Tail = vport;
        first_port->Next = vport;
        ++GetMyDeviceList()->Count;

        // Walks the list from Head to confirm the layout the test depends on: ports 1, 2 and 3
        // next to each other. Without the vPort in between, a view that only compares neighbouring
        // entries would not be put to the test.
        std::vector<unsigned> order;
        for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            order.push_back(d->DevicePortProperty.WWN[7]);
        const auto first = std::find(order.begin(), order.end(), kFirstPort);
        // The bound on first + 2 protects the two dereferences that follow.
        ASSERT_TRUE(first != order.end() && first + 2 < order.end()) << ::testing::PrintToString(order);
        ASSERT_EQ(*(first + 1), kVirtualPort) << ::testing::PrintToString(order);
        ASSERT_EQ(*(first + 2), kSecondPort) << ::testing::PrintToString(order);

        int result = -1;
        const Lines lines = printed_by([&] { result = DisplayAllAdaptersFlashComponentsVersion(); });
        EXPECT_EQ(result, 0);
        Lines serials;
        // Each banner is found by its serial line, and the lines around it are checked relative to
        // that index.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines[i].starts_with("Serial Number")) continue;
            serials.push_back(lines[i]);
            // Dash line, model, serial, dash line, then the adapter's listing.
            ASSERT_GE(i, 2u);
            EXPECT_EQ(lines[i - 2], std::string(54, '-'));
            // Requires a line after the closing dashes too, so a banner with nothing below it
            // fails.
            ASSERT_LT(i + 2, lines.size());
            EXPECT_EQ(lines[i + 1], std::string(54, '-'));
        }
        // In the tool list's order, which sorts the boards by serial number.
        EXPECT_EQ(serials, (Lines{"Serial Number                  : FC12", "Serial Number                  : FC25A",
                                  "Serial Number                  : FC25B"}));
        // The counts cover the listings as well as the banners: one model line and one family line
        // for FC25A, and one BIOS line for each of the three boards.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "HBA Model                      : BK-FC25A"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Family Firmware Version        : 8.01.02"), 1);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("FC Bios Version"); }),
                  3);
    });
}

// An empty host gives the same code 8 as a null device, but with a message of its own.
TEST(FlashComponentsView, AllAdaptersWithoutAdapters) {
    on_view_host(bktest::host(json::array()), [] {
        int result = -1;
        const Lines lines = printed_by([&] { result = DisplayAllAdaptersFlashComponentsVersion(); });
        EXPECT_EQ(result, 8);
        EXPECT_EQ(lines, Lines{"No compatible HBA(s) found in current system !"});
    });
}

}  // namespace
