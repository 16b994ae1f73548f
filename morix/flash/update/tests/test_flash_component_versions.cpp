// Component versions and multi-boot versions of adapters over the simulated
// host: a chip-type-25 adapter whose flash holds every component row it
// reads, a chip-type-12 adapter with a multi-boot block and a preload table
// written into its flash, and chip-type-21 adapters with CRB init and
// Varnick regions and the multi-boot version in their VPD.
#include "morix/chiptype.h"
#include "flashversions_internal.h"

#include "flash_versions_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::json;

// Host numbers are the keys by which fvtest::port_of finds a port, so they must differ within one
// simulated host. Number 6 is taken by kHost17 in a test further down, which adds its adapter to
// this same host.
constexpr std::uint32_t kHost25 = 1, kHost12 = 2, kHost21 = 3, kHost21Vv = 4, kVport12 = 5;
constexpr char kSerial12[] = "COMP12";
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverFailed = 6;

// Every component row of chip type 25: the defaults (boot code, firmware,
// MPI and DUV firmware) with versions of the description, the others added.
json chip25() {
    // No two regions carry the same version, so a row read from the wrong region shows up as a
    // wrong number. The versions surface as follows: 0x13 in FwPreloadVersion, 0xBA in
    // FcBrdCfgVersion, 0xCF in DuvBrdCfgVersion and 0xD2 in DuvSoftRomVersion. The memo block in
    // 0xDF feeds the multi-boot text instead: its mbi {8, 1, 2} is read back as "080102".
    const json regions = json::array({
        fvtest::region(0x13, 0x600000, 0x100, fvtest::descending_version({1, 2, 3, 4})),
        fvtest::region(0xBA, 0x601000, 0x100, fvtest::descending_version({2, 3, 4, 5})),
        fvtest::region(0xCF, 0x602000, 0x100, fvtest::descending_version({3, 4, 5, 6})),
        fvtest::region(0xD2, 0x603000, 0x100, fvtest::descending_version({4, 5, 6, 7}, true)),
        fvtest::region(0xDF, 0x604000, 0x100, fvtest::memo_block({.ffv = {0, 0, 0, 0}, .mbi = {8, 1, 2}})),
    });
    // The boot-code versions have two parts here, and the tests expect the third part of the
    // record to read 0: {5, 1} becomes 5.1.0.
    const json flash = {{"bios_version", {5, 1}},
                        {"fcode_version", {5, 2}},
                        {"efi_version", {5, 3}},
                        {"firmware_version", {9, 14, 3}},
                        {"regions", regions}};
    return fvtest::adapter("COMP25", 0x2261, {kHost25},
                           {{"flash", flash}, {"mpi_version", {3, 4, 5}}, {"duv_version", {6, 7, 8, 9}}});
}

json chip12() {
    // The virtual port shares the physical port's function and adapter, so a refusal on it is due
    // to the kind of port and not to missing flash contents.
    const json ports = json::array({bktest::phys_port(kHost12), bktest::virt_port(kVport12, 1)});
    return bktest::adapter(kSerial12, 0x2532, json::array({bktest::function(0x50, 0, 0, ports)}));
}

// CRB init with its signature word, Varnick with a wrong one.
json chip21() {
    // The contents end just past the version place: the signature word stands at 0x3FE0 and the
    // version at 0x3FE4 to 0x3FE6, first part first, giving 1.4.7.
    Bytes crb(0x3FE8, 0x00);
    bktest::put32(crb, 0x3FE0, 0x40400000);
    crb[0x3FE4] = 1;
    crb[0x3FE5] = 4;
    crb[0x3FE6] = 7;
    // Same layout as the CRB init block, at the end of a larger region: word at 0x1FFE0, version
    // 2.5.9 from 0x1FFE4.
    Bytes varnick(0x1FFE8, 0x00);
    bktest::put32(varnick, 0x1FFE0, 0x12345678);
    varnick[0x1FFE4] = 2;
    varnick[0x1FFE5] = 5;
    varnick[0x1FFE6] = 9;
    // Each region is slightly larger than its contents (0x4000 against 0x3FE8, 0x20000 against
    // 0x1FFE8), and the two address ranges do not overlap.
    const json regions =
        json::array({fvtest::region(0x70, 0x300000, 0x4000, crb), fvtest::region(0x73, 0x320000, 0x20000, varnick)});
    return fvtest::adapter("COMP21", 0x8031, {kHost21},
                           {{"flash", {{"regions", regions}}}, {"vpd", fvtest::vpd_with({{"RM", "080102"}})}});
}

json versions_host() {
    // The last adapter is of the same chip type as COMP21 but has "VV" in place of "RM" in its VPD
    // and no CRB init or Varnick regions added, so its multi-boot text can be told from COMP21's.
    return bktest::host(json::array(
        {chip25(), chip12(), chip21(),
         fvtest::adapter("COMP21VV", 0x8031, {kHost21Vv}, {{"vpd", fvtest::vpd_with({{"VV", "FFV02.01.11"}})}})}));
}

// The multi-boot block ("ZMBV", 2, 1, 11) at 0x3FFC0 of the firmware region
// and a preload table of version 3.2.1 in region 0x13.
void write_chip12_flash() {
    // Works on the flash of the running simulated host, so call it inside on_host. A failed ASSERT
    // leaves only this helper: the calling test goes on and then fails on its own version checks.
    const auto firmware = bksim::flash_region(kSerial12, 0x01);
    const auto preload = bksim::flash_region(kSerial12, 0x13);
    ASSERT_TRUE(firmware && preload);
    // The seven bytes of the block lie at 0x3FFC0 to 0x3FFC6, so a region of 0x40000 bytes holds
    // them.
    ASSERT_GE(firmware->size, 0x40000u);
    const Bytes block = {'Z', 'M', 'B', 'V', 2, 1, 11};
    bksim::flash_write(kSerial12, firmware->start + 0x3FFC0, block);
    // The table stores the version last part first: bytes 24, 25 and 26 hold 1, 2 and 3, which the
    // record gives back as 3.2.1.
    Bytes table(64, 0);
    table[24] = 1;
    table[25] = 2;
    table[26] = 3;
    bksim::flash_write(kSerial12, preload->start, table);
}

using Parts = std::vector<int>;
// Widens the bytes to int, so that a failed check prints numbers instead of characters. The caller
// must keep n within the field: some version fields have three bytes and others four.
Parts parts(const std::uint8_t* p, std::size_t n) { return Parts(p, p + n); }

// Gives the text as the result and the status through the reference. Check the status in a
// statement after the call, as the tests do, because the order in which one expression evaluates
// its parts is not fixed.
std::string text_of(std::uint32_t (*retrieve)(SDMDevice*, char*, int), SDMDevice* port, std::uint32_t& status) {
    char text[64];
    // The fill makes a missing terminator visible: strnlen then runs on into the X characters but
    // stops at the end of the buffer. A function that writes nothing yields 64 of them.
    std::memset(text, 'X', sizeof text);
    status = retrieve(port, text, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

TEST(FlashComponentVersions, Chip25ReadsEveryRowFromItsRegion) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost25);
        ASSERT_NE(port, nullptr);
        // The record must start cleared, since the checks on rows of other chip types further down
        // expect the zeros set here.
        SFlashComponentsVersion v{};
        EXPECT_EQ(GetAdapterFlashComponentsVersion(port, &v), 0u);
        EXPECT_EQ(parts(v.BiosVersion, 3), (Parts{5, 1, 0}));
        EXPECT_EQ(parts(v.FCodeVersion, 3), (Parts{5, 2, 0}));
        EXPECT_EQ(parts(v.UefiVersion, 3), (Parts{5, 3, 0}));
        EXPECT_EQ(parts(v.RiscFwVersion, 3), (Parts{9, 14, 3}));
        EXPECT_EQ(parts(v.FwPreloadVersion, 4), (Parts{1, 2, 3, 4}));
        EXPECT_EQ(parts(v.FcBrdCfgVersion, 4), (Parts{2, 3, 4, 5}));
        EXPECT_EQ(parts(v.DuvBrdCfgVersion, 4), (Parts{3, 4, 5, 6}));
        EXPECT_EQ(parts(v.DuvSoftRomVersion, 4), (Parts{4, 5, 6, 7}));
        EXPECT_EQ(parts(v.DuvFwVersion, 4), (Parts{6, 7, 8, 9}));
        EXPECT_EQ(parts(v.MpiFwVersion, 3), (Parts{3, 4, 5}));
        // Rows of other chip types stay as the caller cleared them.
        EXPECT_EQ(parts(v.MpiSoftRomVersion, 4), (Parts{0, 0, 0, 0}));
        EXPECT_EQ(parts(v.PcieSerdesVersion, 4), (Parts{0, 0, 0, 0}));
        EXPECT_EQ(parts(v.CrbInitVersion, 3), (Parts{0, 0, 0}));

        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(PrintAdapterFlashComponentsVersion(port, &v), 0u); }),
                  "FC Bios Version                : 5.01.00\n"
                  "FC FCode Version               : 5.02.00\n"
                  "FC EFI Version                 : 5.03.00\n"
                  "FC Firmware Version            : 9.14.03\n"
                  "MPI Firmware Version           : 3.04.05\n"
                  "DUV Firmware Version           : 6.07.08\n"
                  "DUV SoftROM Version            : 4.05.06\n"
                  "DUV Brd Cfg Version            : 3.04.05\n"
                  "Firmware Preload Area Version  : 1.02.03\n"
                  "FC Brd Cfg Version             : 2.03.04\n");
    });
}

// A row whose region cannot be read leaves its fields and the reading goes
// on: the boot-code size query meets 30 failed reads.
TEST(FlashComponentVersions, AnUnreadableRowDoesNotStopTheOthers) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost25);
        ASSERT_NE(port, nullptr);
        SFlashComponentsVersion v{};
        // A fill that is neither zero nor the real 5.1.0 tells an untouched field from one that
        // was cleared or read.
        std::memset(v.BiosVersion, 0xAB, sizeof v.BiosVersion);
        bksim::inject_status(kHost25, kCbReadFlash, kDriverFailed, 30);
        // Starts at a value the check rejects, so that a status never assigned cannot pass for
        // success.
        std::uint32_t status = 0xFFFF;
        brenik::testing::seconds_with_clock([&] { status = GetAdapterFlashComponentsVersion(port, &v); });
        // The failed boot-code row leaves no trace in the status. In the chip type 12 test below
        // it is the last row that fails, and there the call does return an error.
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(parts(v.BiosVersion, 3), (Parts{0xAB, 0xAB, 0xAB}));
        EXPECT_EQ(parts(v.RiscFwVersion, 3), (Parts{9, 14, 3}));
        EXPECT_EQ(parts(v.MpiFwVersion, 3), (Parts{3, 4, 5}));
    });
}

TEST(FlashComponentVersions, Chip12TakesThePreloadTableAndTheMultiBootBlock) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost12);
        ASSERT_NE(port, nullptr);
        std::uint32_t status = 0;
        // Without the block's signature the version is 0.0.0.
        EXPECT_EQ(text_of(RetrieveFirmwareMBImageVersionFromAdapter, port, status), "0.00.00");
        EXPECT_EQ(status, 0u);
        // Must come after the first query, which needs the firmware region still without the
        // "ZMBV" signature. From here on both text functions find the same block and agree on
        // 2.01.11.
        write_chip12_flash();
        EXPECT_EQ(text_of(RetrieveFirmwareMBImageVersionFromAdapter, port, status), "2.01.11");
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text_of(RetrieveMBIVersionFromAdapter, port, status), "2.01.11");
        EXPECT_EQ(status, 0u);
        SCnaFlashImageVersions record{};
        EXPECT_EQ(getMBImageVersionInFirmwareFromAdapter(port, &record), 0u);
        EXPECT_EQ(parts(record.MbiVersion.Existing, 3), (Parts{2, 1, 11}));
        // The version is expected a second time at byte 72 of the record. That place is checked by
        // offset, so a change to the layout of SCnaFlashImageVersions breaks this line.
        EXPECT_EQ(parts(reinterpret_cast<const std::uint8_t*>(&record) + 72, 3), (Parts{2, 1, 11}));
        // A virtual port reads nothing.
        SDMDevice* vport = fvtest::port_of(kVport12);
        ASSERT_NE(vport, nullptr);
        // Only the status is checked here: the record still holds 2.1.11 from the physical port's
        // call.
        EXPECT_EQ(getMBImageVersionInFirmwareFromAdapter(vport, &record), FLASH_STATUS_VIRTUAL_PORT);

        SFlashComponentsVersion v{};
        // The last row, the FC board configuration, is not in this layout.
        EXPECT_EQ(GetAdapterFlashComponentsVersion(port, &v), FLASH_STATUS_REGION_UNREADABLE);
        // An error status does not mean an empty record: the rows read before the failing one have
        // filled their fields.
        EXPECT_EQ(parts(v.FwPreloadVersion, 3), (Parts{3, 2, 1}));
        EXPECT_EQ(parts(v.RiscFwVersion, 3), (Parts{9, 12, 1}));
        // The record goes to the printer although the read returned an error. The two negative
        // checks below make sure that chip type 12 gets no MPI line and neither of the two "Brd
        // Cfg" lines.
        const std::string lines = fvtest::printed([&] { PrintAdapterFlashComponentsVersion(port, &v); });
        EXPECT_NE(lines.find("FC Firmware Version            : 9.12.01\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find("Firmware Preload Area Version  : 3.02.01\n"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("MPI"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("Brd Cfg"), std::string::npos) << lines;
    });
}

// A chip type whose preload table holds no version takes none: the
// record's version of the adapter read before must not become this one's.
TEST(FlashComponentVersions, APreloadTableWithoutVersionPlaceKeepsTheCallersField) {
    constexpr std::uint32_t kHost17 = 6;
    json host = versions_host();
    // The preload region exists and is filled with 0x44, so the three outcomes can be told apart:
    // 0x44 means bytes were taken from the table, 3.2.1 means the previous adapter's version
    // leaked, and 0xEE means the field was left alone.
    host["adapters"].push_back(fvtest::adapter(
        "COMP17", 0x8021, {kHost17},
        {{"flash", {{"regions", json::array({fvtest::region(0x13, 0x300000, 0x100, Bytes(0x100, 0x44))})}}}}));
    fvtest::on_host(host, [] {
        write_chip12_flash();
        // Chip type 12 is read first so that there is an earlier version that could leak. The
        // ASSERT on it matters: without 3.2.1 in that record the rest would prove nothing.
        SFlashComponentsVersion first{};
        GetAdapterFlashComponentsVersion(fvtest::port_of(kHost12), &first);
        ASSERT_EQ(parts(first.FwPreloadVersion, 3), (Parts{3, 2, 1}));
        SDMDevice* port = fvtest::port_of(kHost17);
        ASSERT_NE(port, nullptr);
        // Makes sure the device id 0x8021 really selects the chip type this test is about.
        ASSERT_EQ(CoreGetYDQType(port), 17);
        SFlashComponentsVersion v{};
        std::memset(v.FwPreloadVersion, 0xEE, sizeof v.FwPreloadVersion);
        // The status is left unchecked, because the test is only about the preload field.
        GetAdapterFlashComponentsVersion(port, &v);
        EXPECT_EQ(parts(v.FwPreloadVersion, 3), (Parts{0xEE, 0xEE, 0xEE}));
    });
}

TEST(FlashComponentVersions, Chip21TakesCrbInitAndVarnickWhateverTheirSignatures) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost21);
        ASSERT_NE(port, nullptr);
        SFlashComponentsVersion v{};
        EXPECT_EQ(GetAdapterFlashComponentsVersion(port, &v), 0u);
        EXPECT_EQ(parts(v.CrbInitVersion, 3), (Parts{1, 4, 7}));
        // Varnick's 2.5.9 is taken although its signature word is 0x12345678, so this read does
        // not depend on the signature.
        EXPECT_EQ(parts(v.VarnickVersion, 3), (Parts{2, 5, 9}));
        const std::string lines = fvtest::printed([&] { PrintAdapterFlashComponentsVersion(port, &v); });
        EXPECT_NE(lines.find("Crb Init Version               : 1.04.07\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find("Varnick Version                : 2.05.09\n"), std::string::npos) << lines;
        // No preload region on this adapter: the cleared record's zeros.
        EXPECT_NE(lines.find("Firmware Preload Area Version  : 0.00.00\n"), std::string::npos) << lines;
    });
}

TEST(FlashComponentVersions, MultiBootVersionTextsByChipType) {
    fvtest::on_host(versions_host(), [] {
        struct Case {
            std::uint32_t host;
            const char* mbi;
            const char* firmware_region;
        };
        // The multi-boot text of these adapters is six digits without dots, unlike the dotted
        // 2.01.11 of chip type 12. From "FFV02.01.11" only the digits remain, giving 020111. None
        // of these firmware regions was given a "ZMBV" block, which reads as 0.00.00 with status 0
        // and is not an error.
        const Case cases[] = {
            {kHost25, "080102", "0.00.00"},    // from the memo block
            {kHost21, "080102", "0.00.00"},    // VPD "RM"
            {kHost21Vv, "020111", "0.00.00"},  // VPD "VV" digits
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.host);
            SDMDevice* port = fvtest::port_of(c.host);
            ASSERT_NE(port, nullptr);
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(text_of(RetrieveMBIVersionFromAdapter, port, status), c.mbi);
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(text_of(RetrieveFirmwareMBImageVersionFromAdapter, port, status), c.firmware_region);
            EXPECT_EQ(status, 0u);
        }
    });
}

TEST(FlashComponentVersions, TextBuffersAndMissingAdapters) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost25);
        ASSERT_NE(port, nullptr);
        // Room for the six digits of "080102" and the terminator, with one byte to spare.
        char text[8];
        for (const auto retrieve : {RetrieveMBIVersionFromAdapter, RetrieveFirmwareMBImageVersionFromAdapter}) {
            EXPECT_EQ(retrieve(port, nullptr, 8), FLASH_STATUS_BAD_TEXT_BUFFER);
            std::memset(text, 'X', sizeof text);
            EXPECT_EQ(retrieve(port, text, 0), FLASH_STATUS_BAD_TEXT_BUFFER);
            EXPECT_EQ(retrieve(nullptr, text, sizeof text), MORIX_TOOL_ADAPTER_NOT_FOUND);
            // Still the fill character after the refused calls: neither the zero size nor the
            // missing adapter lets anything be written to the buffer.
            EXPECT_EQ(text[0], 'X');
        }
        // The text is cut to the buffer, terminated.
        EXPECT_EQ(RetrieveMBIVersionFromAdapter(port, text, 4), 0u);
        EXPECT_STREQ(text, "080");
        SFlashComponentsVersion v{};
        EXPECT_EQ(GetAdapterFlashComponentsVersion(nullptr, &v), MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(PrintAdapterFlashComponentsVersion(nullptr, &v), MORIX_TOOL_ADAPTER_NOT_FOUND);
        // A missing record is answered with the same status as a missing adapter, so callers
        // cannot tell the two apart by it.
        EXPECT_EQ(PrintAdapterFlashComponentsVersion(port, nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
        SCnaFlashImageVersions record{};
        EXPECT_EQ(getMBImageVersionInFirmwareFromAdapter(nullptr, &record), MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

// The blank patterns: boot codes and the DUV soft ROM show "N/A" for zeros,
// the other lines for 0xFF in all three parts.
TEST(FlashComponentVersions, PrintedBlanksByPattern) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost25);
        ASSERT_NE(port, nullptr);
        // The port only selects which lines are printed and the versions come from the record
        // passed in, so blank patterns can be tested without changing the flash.
        SFlashComponentsVersion zeros{};
        EXPECT_EQ(fvtest::printed([&] { PrintAdapterFlashComponentsVersion(port, &zeros); }),
                  "FC Bios Version                : N/A\n"
                  "FC FCode Version               : N/A\n"
                  "FC EFI Version                 : N/A\n"
                  "FC Firmware Version            : 0.00.00\n"
                  "MPI Firmware Version           : 0.00.00\n"
                  "DUV Firmware Version           : 0.00.00\n"
                  "DUV SoftROM Version            : N/A\n"
                  "DUV Brd Cfg Version            : 0.00.00\n"
                  "Firmware Preload Area Version  : 0.00.00\n"
                  "FC Brd Cfg Version             : 0.00.00\n");
        // The reverse of the case above: the lines that showed N/A for zeros now print
        // 255.255.255, and those that printed 0.00.00 now show N/A. Each line therefore has one
        // blank pattern, and the other prints as an ordinary version.
        SFlashComponentsVersion erased;
        std::memset(&erased, 0xFF, sizeof erased);
        EXPECT_EQ(fvtest::printed([&] { PrintAdapterFlashComponentsVersion(port, &erased); }),
                  "FC Bios Version                : 255.255.255\n"
                  "FC FCode Version               : 255.255.255\n"
                  "FC EFI Version                 : 255.255.255\n"
                  "FC Firmware Version            : N/A\n"
                  "MPI Firmware Version           : N/A\n"
                  "DUV Firmware Version           : N/A\n"
                  "DUV SoftROM Version            : 255.255.255\n"
                  "DUV Brd Cfg Version            : N/A\n"
                  "Firmware Preload Area Version  : N/A\n"
                  "FC Brd Cfg Version             : N/A\n");
    });
}

// On the dual-image chip type the rows read the copy of the running image
// set: set 2 takes the DUV board configuration from 0x106 and the PCIe
// serdes from 0x109, set 1 from 0xCF and 0x102.
TEST(FlashComponentVersions, Chip27ReadsTheActiveImageSetsCopies) {
    // Builds the description of one image-status region: code 0x95 for the first image set and
    // 0x96 for the second.
    const auto image_status = [](std::uint32_t code, int mask, int gen) {
        return json{{"code", code}, {"contents", {{"image_status", {{"mask", mask}, {"gen_num", gen}}}}}};
    };
    struct Case {
        const char* name;
        bool set2_active;
        Parts duv_board_config, pcie_serdes;
    };
    const Case cases[] = {
        {"set 1 active", false, {1, 1, 1, 1}, {3, 3, 3, 3}},
        {"set 2 active", true, {2, 2, 2, 2}, {4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json regions = json::array({
            image_status(0x95, c.set2_active ? 0 : 1, 1),
            image_status(0x96, c.set2_active ? 1 : 0, 2),
            fvtest::region(0xCF, 0x602000, 0x100, fvtest::descending_version({1, 1, 1, 1})),
            fvtest::region(0x106, 0x603000, 0x100, fvtest::descending_version({2, 2, 2, 2})),
            fvtest::region(0x102, 0x604000, 0x100, fvtest::descending_version({3, 3, 3, 3})),
            fvtest::region(0x109, 0x605000, 0x100, fvtest::descending_version({4, 4, 4, 4})),
        });
        // This host holds a single adapter of its own, so the host number of the chip type 25
        // adapter can be used again.
        const json host = bktest::host(
            json::array({fvtest::adapter("COMP27", 0x2281, {kHost25}, {{"flash", {{"regions", regions}}}})}));
        fvtest::on_host(host, [&] {
            SDMDevice* port = fvtest::port_of(kHost25);
            ASSERT_NE(port, nullptr);
            SFlashComponentsVersion v{};
            EXPECT_EQ(GetAdapterFlashComponentsVersion(port, &v), 0u);
            EXPECT_EQ(parts(v.DuvBrdCfgVersion, 4), c.duv_board_config);
            EXPECT_EQ(parts(v.PcieSerdesVersion, 4), c.pcie_serdes);
        });
    }
}

// ---- Regions too short for the version place ----

// The multi-boot block read past the region's end is no block: 0.0.0.
TEST(FlashVersionPlaces, AShortFirmwareRegionHoldsNoMultiBootVersion) {
    struct Case {
        std::size_t size;
        Parts version;
    };
    // The last byte of the block is at 0x3FFC6, so 0x3FFC7 is the smallest size that holds it. One
    // byte less still has the whole signature and the parts 2 and 1, yet the result must be 0.0.0
    // and not a partial version.
    const Case cases[] = {
        {0x40000, {2, 1, 11}}, {0x3FFC7, {2, 1, 11}}, {0x3FFC6, {0, 0, 0}}, {0x3FFC0, {0, 0, 0}}, {0, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes region(c.size, 0);
        const Bytes block = {'Z', 'M', 'B', 'V', 2, 1, 11};
        // Copies only as much of the block as fits, so the shorter regions end in the middle of it
        // or before it.
        for (std::size_t i = 0; i < block.size() && 0x3FFC0 + i < region.size(); ++i) region[0x3FFC0 + i] = block[i];
        SCnaFlashImageVersions record;
        // With this fill, an expected 0.0.0 proves that the function writes the zeros itself. A
        // component version that does not fit behaves differently and leaves its field, as the
        // next test shows.
        std::memset(&record, 0xEE, sizeof record);
        morix::firmware_region_mbi_version(region, record);
        EXPECT_EQ(parts(record.MbiVersion.Existing, 3), c.version);
    }
}

// A region one byte short of a component's version leaves the fields; one
// that just holds it gives the version.
TEST(FlashVersionPlaces, ComponentsTakeOnlyVersionsTheRegionHolds) {
    using morix::FlashComponent;
    // last_byte is an index, so the smallest region that holds the version has last_byte + 1
    // bytes. field_at lets one loop check a different field of the record in each case.
    struct Case {
        FlashComponent component;
        std::size_t last_byte;  // of the version in the region
        std::size_t field_at;
    };
    const Case cases[] = {
        {FlashComponent::FcBoardConfig, 7, offsetof(SFlashComponentsVersion, FcBrdCfgVersion)},
        {FlashComponent::DuvFirmware, 79, offsetof(SFlashComponentsVersion, DuvFwVersion)},
        {FlashComponent::MpiFirmware, 27, offsetof(SFlashComponentsVersion, MpiFwVersion)},
        {FlashComponent::CrbInit, 0x3FE6, offsetof(SFlashComponentsVersion, CrbInitVersion)},
        {FlashComponent::Varnick, 0x1FFE6, offsetof(SFlashComponentsVersion, VarnickVersion)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_byte);
        for (const bool holds : {false, true}) {
            // Round brackets are needed here: they give a count and a fill value, where braces
            // would make a list of two bytes. For last_byte 7 the sizes are 7, one too short, and
            // 8, just enough.
            const Bytes region(c.last_byte + (holds ? 1 : 0), 0x07);
            SFlashComponentsVersion v;
            std::memset(&v, 0xEE, sizeof v);
            // The same device id serves all the cases, CRB init and Varnick included, so the
            // component argument alone tells which version is taken.
            morix::take_component_version(c.component, 0x2261, region, v);
            const std::uint8_t first = reinterpret_cast<const std::uint8_t*>(&v)[c.field_at];
            // One byte of the field is enough: the region holds nothing but 0x07 and the record
            // nothing but 0xEE, so it shows whether the version was taken.
            EXPECT_EQ(first, holds ? 0x07 : 0xEE);
        }
    }
}

}  // namespace
