// Version and exit-code reports over the simulated host: the exit-codes
// file's entries and comments, an unreadable file, the single version
// reports, the flash component lines by chip type with failed reads, and
// the all-adapter report that writes each physical adapter once.
#include "morix/xml_version.h"

#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "../../flash/update/tests/flash_versions_host.h"
#include "bksim/control.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using fvtest::json;
using vhtest::console_of;
using xmltest::contains;
using xmltest::joined;
using xmltest::Lines;
using xmltest::parsed;

// kHost25 and kHost25b are the two ports of one adapter, VER25. The other two numbers belong to an
// adapter of their own, so four ports make three physical adapters.
constexpr std::uint32_t kHost25 = 1, kHost12 = 2, kHost27 = 3, kHost25b = 4;
constexpr char kSerial12[] = "VER12";
// Used together in the case where the memo block read fails: both go to inject_region_status for
// region 0xDF.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverBusy = 2;

// An adapter with device id 0x2261 and one port per host number. Region 0xDF holds the memo block
// that the MBI and FFV lines are read from, and the cases that spoil it lose exactly those two
// lines. The golden file for this chip holds values from this description, so a version changed
// here has to be changed there too.
json chip25(const std::string& serial, std::vector<std::uint32_t> hosts) {
    const json regions = json::array({
        fvtest::region(0x13, 0x600000, 0x100, fvtest::descending_version({1, 2, 3, 4})),
        fvtest::region(0xBA, 0x601000, 0x100, fvtest::descending_version({2, 3, 4, 5})),
        fvtest::region(0xCF, 0x602000, 0x100, fvtest::descending_version({3, 4, 5, 6})),
        fvtest::region(0xD2, 0x603000, 0x100, fvtest::descending_version({4, 5, 6, 7}, true)),
        fvtest::region(0xDF, 0x604000, 0x100, fvtest::memo_block({.ffv = {4, 2, 1, 0}, .mbi = {8, 1, 2}})),
    });
    const json flash = {{"bios_version", {5, 1}},
                        {"fcode_version", {5, 2}},
                        {"efi_version", {5, 3}},
                        {"firmware_version", {9, 14, 3}},
                        {"regions", regions}};
    return fvtest::adapter(serial, 0x2261, hosts,
                           {{"flash", flash}, {"mpi_version", {3, 4, 5}}, {"duv_version", {6, 7, 8, 9}}});
}

// VER25 has readable components and AVER27 is described without any flash content, so its
// component reads fail. The tests below expect the AVER27 port at the head of the device list
// although it is described last here.
json versions_host() {
    return bktest::host(json::array(
        {chip25("VER25", {kHost25, kHost25b}),
         bktest::adapter(kSerial12, 0x2532,
                         json::array({bktest::function(0x50, 0, 0, json::array({bktest::phys_port(kHost12)}))})),
         fvtest::adapter("AVER27", 0x2281, {kHost27})}));
}

// The multi-boot block at 0x3FFC0 of the chip-type-12 firmware region.
void write_chip12_multiboot() {
    // The region is looked up in the running simulation, so this has to be called inside an
    // on_host callback. The assertion keeps a missing region from being dereferenced, but it
    // leaves this function only, and the calling test goes on.
    const auto firmware = bksim::flash_region(kSerial12, 0x01);
    ASSERT_TRUE(firmware);
    // Four letters as a signature, then the three version bytes 2, 1 and 11.
    const fvtest::Bytes block = {'Z', 'M', 'B', 'V', 2, 1, 11};
    bksim::flash_write(kSerial12, firmware->start + 0x3FFC0, block);
}

// The attribute names of the first element `name`, in document order.
std::vector<std::string> attribute_names(const Lines& lines, const char* name) {
    // The nodes belong to doc, which has to stay alive while they are walked. The names are copied
    // into strings, so the result outlives it. A document that does not parse, or has no such
    // element, gives an empty list, which then fails the caller's comparison.
    const xmltest::Doc doc = parsed(lines);
    std::vector<std::string> names;
    if (!doc) return names;
    const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), name);
    if (node == nullptr) return names;
    // libxml2 links the attributes in the order they were written, so comparing the list checks
    // the order of the lines as well as their presence.
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next)
        names.emplace_back(reinterpret_cast<const char*>(a->name));
    return names;
}

// ---- exit codes ---------------------------------------------------------------

// The file's folder made the installation directory.
void install_dir(const std::string& where) {
    const std::string dir = brenik::paths::resolve(where);
    ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
    // The temporary stream is closed at the end of this statement, so the properties file is
    // complete on disk before SetAppPath looks at the folder.
    std::ofstream(dir + "/" + TUVO_ADAPTER_PROPERTIES_FILE_NAME) << "x=1\n";
    ASSERT_EQ(SetAppPath(dir.c_str()), 0);
}

// The installation directory is set first because the file name is asked for afterwards and has to
// lie in that directory. Binary mode writes the bytes as given, so the "\r\n" in a test text
// reaches the reader unchanged.
void install_exit_codes(const std::string& text) {
    install_dir("/opt/kelvo");
    std::ofstream(std::string(TUVOGetExitCodesFileName()), std::ios::binary) << text;
}

// Eleven input lines become eight entries. The lines starting with '#' or '-' are dropped, which
// takes "-1=NEG" with them, while the blank line still gives an entry with number 0 and empty
// texts. Of several comma-separated texts the last one becomes the description, so "first" is
// lost. Leading blanks and tabs go, trailing blanks stay. A number out of range or without digits
// reads as 0, and "12abc" reads as 12. The last line has no newline and is read all the same.
TEST(XmlExitCodes, EntriesCommentsAndTokens) {
    vhtest::on_view_host(versions_host(), [] {
        install_exit_codes(
            "0=SUCCESS,Command completed\n"
            "2=ERR_PARAM\n"
            "# comment\n"
            "-----\n"
            "\n"
            "7=MANY,first,last one\n"
            "5= \tNAME,\t text  \r\n"
            "99999999999=BIG,outside the range\n"
            "-1=NEG,a comment line\n"
            "x7=WORD,no number\n"
            "12abc=TAIL,read like atoi");
        int result = -1;
        const Lines lines = console_of([&] { result = XML_DisplayAppExitCodes(); });
        EXPECT_EQ(result, 0);
        parsed(lines);
        // Guards the fixed index below; the first four lines are the document's head.
        ASSERT_GT(lines.size(), 5u);
        EXPECT_EQ(lines[4], "    <VersionInfo>\n");  // build information first
        const auto open = std::find(lines.begin(), lines.end(), "\t<AppReturnCodes>\n");
        ASSERT_NE(open, lines.end());
        // The opening tag, the eight entries and the closing tag. One entry more or less would
        // move the closing tag out of the tenth place and fail the comparison.
        const Lines entries(open, open + 10);
        EXPECT_EQ(entries,
                  (Lines{"\t<AppReturnCodes>\n",
                         "\t\t<ReturnCode Number=\"0\" Name=\"SUCCESS\"  Description=\"Command completed\"/>\n",
                         "\t\t<ReturnCode Number=\"2\" Name=\"ERR_PARAM\"  Description=\"\"/>\n",
                         "\t\t<ReturnCode Number=\"0\" Name=\"\"  Description=\"\"/>\n",
                         "\t\t<ReturnCode Number=\"7\" Name=\"MANY\"  Description=\"last one\"/>\n",
                         "\t\t<ReturnCode Number=\"5\" Name=\"NAME\"  Description=\"text  \"/>\n",
                         "\t\t<ReturnCode Number=\"0\" Name=\"BIG\"  Description=\"outside the range\"/>\n",
                         "\t\t<ReturnCode Number=\"0\" Name=\"WORD\"  Description=\"no number\"/>\n",
                         "\t\t<ReturnCode Number=\"12\" Name=\"TAIL\"  Description=\"read like atoi\"/>\n",
                         "\t</AppReturnCodes>\n"}));
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
                  (Lines{"    <Status> 0 </Status>\n", "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    });
}

// The first entry checks the escaping by parsing the document back. The tab in the name has to be
// written as a character reference, since an XML parser turns a raw tab in an attribute into a
// space. Byte 0x01 is not allowed in XML 1.0 and comes out as '?', and byte 0xE9 is taken as
// Latin-1 and comes out as the UTF-8 pair C3 A9.
TEST(XmlExitCodes, HostileNamesParseBackAndLongLinesAreCut) {
    vhtest::on_view_host(versions_host(), [] {
        install_exit_codes("3=A&B<C>\"D'E\tF,x\x01y\xE9\n" + std::string("4=LONG,") + std::string(300, 'd') + "\n");
        const Lines lines = console_of([] { EXPECT_EQ(XML_DisplayAppExitCodes(), 0); });
        const xmltest::Doc doc = parsed(lines);
        ASSERT_TRUE(doc);
        const xmlNode* code = xmltest::find_element(xmlDocGetRootElement(doc.get()), "ReturnCode");
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(xmltest::attribute(code, "Name"), "A&B<C>\"D'E\tF");
        EXPECT_EQ(xmltest::attribute(code, "Description"), "x?y\xC3\xA9");
        // A 255-character read ends the first line; its remainder is read
        // as a line of its own.
        EXPECT_TRUE(contains(
            lines, "\t\t<ReturnCode Number=\"4\" Name=\"LONG\"  Description=\"" + std::string(255 - 7, 'd') + "\"/>"));
        // The second line is 307 characters long, 7 for "4=LONG," and 300 of 'd'. The first read
        // takes 7 + 248 = 255 of them. The 52 left over hold no '=', so they give an entry with
        // number 0 and no name.
        EXPECT_TRUE(contains(lines, "\t\t<ReturnCode Number=\"0\" Name=\"\"  Description=\"\"/>"));
    });
}

TEST(XmlExitCodes, UnreadableFileHasNoCodes) {
    vhtest::on_view_host(versions_host(), [] {
        // The folder gets the properties file but no exit-codes file, so opening that one fails.
        install_dir("/opt/empty");
        // Asked for after install_dir, because the expected error message quotes the full path in
        // the new directory.
        const std::string path = TUVOGetExitCodesFileName();
        int result = -1;
        const Lines lines = console_of([&] { result = XML_DisplayAppExitCodes(); });
        EXPECT_EQ(result, 1);
        parsed(lines);
        EXPECT_FALSE(contains(lines, "\t<AppReturnCodes>"));
        EXPECT_FALSE(contains(lines, "\t</AppReturnCodes>"));
        EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
                  (Lines{"    <Status> 1 </Status>\n",
                         "    <ErrorMsg> Unable to open file '" + path + "' for reading! </ErrorMsg>\n",
                         "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    });
}

// ---- single versions ------------------------------------------------------------

TEST(XmlSingleVersion, MultibootDocumentMatchesTheGoldenFile) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* d = fvtest::port_of(kHost25);
        ASSERT_NE(d, nullptr);
        // Seven bytes are the six characters and the terminator. Model and device number are fixed
        // here so that the text matches the golden file whatever the simulated host reports for
        // them.
        std::memcpy(d->DeviceNodeProperty.Model, "BK2692", 7);
        d->DeviceNumber = 0;
        const Lines lines = console_of([&] { EXPECT_EQ(XML_EmitDisplayHbaMultibootVersion(d, "8.01.02", 1, 1), 0); });
        parsed(lines);
        std::string expected = xmltest::golden("version_mbi_f1.xml");
        EXPECT_EQ(joined(lines), expected);
    });
}

// The four functions share one signature, so a table of function pointers runs them through the
// same checks. The version text contains markup, which shows that the caller's string is escaped
// on its way into the element.
TEST(XmlSingleVersion, EachMemberWritesItsLine) {
    using Emit = int (*)(const SDMDevice*, const char*, int, int);
    struct Case {
        Emit emit;
        const char* line;
    };
    const Case cases[] = {
        {XML_EmitDisplayHbaMultibootVersion, "\t\t<MBIVersion>A&amp;B&lt;C&gt;</MBIVersion>"},
        {XML_EmitDisplayHbaCRBInitVersion, "\t\t<CRBInitVersion>A&amp;B&lt;C&gt;</CRBInitVersion>"},
        {XML_EmitDisplayHbaFFVVersion, "\t\t<FFV>A&amp;B&lt;C&gt;</FFV>"},
        {XML_EmitDisplayHbaVarnickVersion, "\t\t<VarnickVersion>A&amp;B&lt;C&gt;</VarnickVersion>"},
    };
    fvtest::on_host(versions_host(), [&] {
        SDMDevice* d = fvtest::port_of(kHost25);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            for (const int format : {1, 2}) {
                // The format is chosen by this global, not by an argument. It is set in both
                // rounds, so the first format does not depend on what an earlier case left behind.
                bXmlOutPut2 = format == 2 ? 1 : 0;
                const Lines lines = console_of([&] { EXPECT_EQ(c.emit(d, "A&B<C>", 1, 0), 0); });
                // Runs once the output is captured, so that report state from this round does not
                // reach the next case.
                xmltest::reset_report_state();
                parsed(lines);
                EXPECT_TRUE(contains(lines, c.line));
                EXPECT_EQ(contains(lines, "    <AppXmlVersion>2.0</AppXmlVersion>"), format == 2);
                // The last argument was 0, which leaves out the adapter's own wrapper element
                // although the document frame is written.
                EXPECT_FALSE(contains(lines, "\t<HBA>"));
            }
            // No device: a status-only document instead of a crash.
            const Lines none = console_of([&] { EXPECT_EQ(c.emit(nullptr, "1", 0, 0), 8); });
            parsed(none);
            EXPECT_TRUE(contains(none, "    <ErrorMsg> Adapter not found! </ErrorMsg>"));
        }
    });
}

TEST(XmlSingleVersion, ImageMultibootWithAndWithoutFile) {
    fvtest::on_host(versions_host(), [] {
        // Without a file name the version passed in is ignored: "9.9.9" goes in and 0.00.00 comes
        // out. With the last argument 0 the lines stand in a bare Info element instead of the full
        // document.
        Lines lines = console_of([] { EXPECT_EQ(XML_EmitDisplayImageMultibootVersion(nullptr, "9.9.9", 0), 0); });
        EXPECT_EQ(lines, (Lines{"<Info>\n", "\t\t<MBIFile>N/A</MBIFile>\n", "\t\t<MBIVersion>0.00.00</MBIVersion>\n",
                                "</Info>\n"}));
        // With the last argument 1 the same two elements stand in the full document, and the file
        // name is escaped like the version texts.
        lines = console_of([] { EXPECT_EQ(XML_EmitDisplayImageMultibootVersion("a&b<.bin", "8.01.02", 1), 0); });
        parsed(lines);
        EXPECT_TRUE(contains(lines, "\t\t<MBIFile>a&amp;b&lt;.bin</MBIFile>"));
        EXPECT_TRUE(contains(lines, "\t\t<MBIVersion>8.01.02</MBIVersion>"));
        EXPECT_EQ(lines.back(), "</Brenik>\n");
    });
}

// ---- flash components -----------------------------------------------------------

TEST(XmlFlashComponents, LinesByChipType) {
    fvtest::on_host(versions_host(), [] {
        // Has to come before the reports, because the MBI line expected for kHost12 is read from
        // this block.
        write_chip12_multiboot();
        struct Case {
            std::uint32_t host;
            std::vector<std::string> names;
        };
        const Case cases[] = {
            {kHost12, {"MBI", "Bios", "FCode", "EFI", "RiscFirmware", "PreloadFwWrea"}},
            {kHost25,
             {"MBI", "FFV", "Bios", "FCode", "EFI", "RiscFirmware", "MpiFirmware", "DuvFirmware", "DuvBrdCfg",
              "PreloadFWArea", "FCBrdCfg"}},
            {kHost27,
             {"Bios", "FCode", "EFI", "RiscFirmware", "MpiFirmware", "MpiSoftROM", "DuvFirmware", "DuvSoftROM",
              "DuvBrdCfg", "PreloadFWArea", "FCBrdCfg", "PCIeSerdes"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.host);
            const Lines lines = console_of([&] { XML_EmitHbaFlashComponentsVersion(fvtest::port_of(c.host), 0, 1); });
            // The complete list is compared, so a line that is added, missing or moved for one
            // chip type fails its case.
            EXPECT_EQ(attribute_names(lines, "Info"), c.names);
        }
    });
}

// A memo block that cannot be read, or holds no valid block, leaves its
// lines out; the component lines stay.
TEST(XmlFlashComponents, UnreadableMemoBlockLeavesItsLinesOut) {
    // The list expected for kHost25 in the test above, without MBI and FFV: nine of its eleven
    // names.
    const std::vector<std::string> chip25_components = {
        "Bios", "FCode", "EFI", "RiscFirmware", "MpiFirmware", "DuvFirmware", "DuvBrdCfg", "PreloadFWArea", "FCBrdCfg"};
    struct Case {
        const char* name;
        std::uint32_t host;
        // A plain function pointer, so the lambdas below cannot capture and name the adapter and
        // region directly.
        void (*spoil)();
        std::vector<std::string> names;
    };
    // The two cases reach the same result by different paths. In the first the read itself is
    // refused, with a count of 1000 so that the retries meet the refusal too. In the second the
    // read succeeds but the bytes are no valid block.
    const Case cases[] = {
        {"memo block read fails", kHost25,
         [] { bksim::inject_region_status("VER25", 0xDF, kCbReadFlash, kDriverBusy, 1000); }, chip25_components},
        {"memo block spoilt", kHost25,
         [] {
             const auto memo = bksim::flash_region("VER25", 0xDF);
             ASSERT_TRUE(memo);
             // Overwriting the first 16 bytes is enough to make the block invalid; the region
             // itself stays readable.
             bksim::flash_write("VER25", memo->start, fvtest::Bytes(16, 0x5A));
         },
         chip25_components},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(versions_host(), [&] {
            // Called inside the host callback, since both ways of spoiling act on the running
            // simulation, and before the report reads the flash.
            c.spoil();
            Lines lines;
            // A read the adapter keeps refusing is retried on the clock.
            brenik::testing::seconds_with_clock(
                [&] { lines = console_of([&] { XML_EmitHbaFlashComponentsVersion(fvtest::port_of(c.host), 0, 1); }); });
            EXPECT_EQ(attribute_names(lines, "Info"), c.names);
        });
    }
}

TEST(XmlFlashComponents, Chip25DocumentMatchesTheGoldenFile) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* d = fvtest::port_of(kHost25);
        int result = -1;
        // The flags 1 and 0 ask for the full document without the adapter's wrapper.
        const Lines lines = console_of([&] { result = XML_EmitHbaFlashComponentsVersion(d, 1, 0); });
        EXPECT_EQ(result, 0);
        parsed(lines);
        EXPECT_EQ(joined(lines), xmltest::golden("version_flash_chip25_f1.xml"));
    });
}

// A failed component read (the chip-type-27 adapter's flash holds none of its newer
// components) writes the lines from the cleared record and is not reported
// as a success.
TEST(XmlFlashComponents, FailedReadsAreNoSuccess) {
    fvtest::on_host(versions_host(), [] {
        int result = -1;
        const Lines lines =
            console_of([&] { result = XML_EmitHbaFlashComponentsVersion(fvtest::port_of(kHost27), 1, 0); });
        EXPECT_NE(result, 0);
        parsed(lines);
        // A version that was not read prints as 0.00.00, so the value alone does not show that the
        // read failed; the status and the result do.
        EXPECT_TRUE(contains(lines, "\t\tPCIeSerdes=\"0.00.00\""));
        // The reboot line follows the status line directly: a failed read gives status 1 without
        // an error message, unlike the missing device below.
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
                  (Lines{"    <Status> 1 </Status>\n", "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));

        const Lines none = console_of([&] { EXPECT_EQ(XML_EmitHbaFlashComponentsVersion(nullptr, 0, 0), 8); });
        parsed(none);
        EXPECT_TRUE(contains(none, "    <ErrorMsg> Adapter not found! </ErrorMsg>"));
    });
}

// Captured lines keep their newline, so it is added here to compare whole lines.
std::size_t count_of(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line + "\n"));
}

// Neighbouring ports of one adapter give one report; the failed adapter
// first in the list, followed by good ones, still ends in status 1.
TEST(XmlFlashComponents, AllAdaptersOnceEachAndTheLastFailureKept) {
    fvtest::on_host(versions_host(), [] {
        // The test means something only with the failing adapter in front: the good reports that
        // follow must not turn the kept failure back into a success.
        ASSERT_EQ(GetMyDeviceList()->Head, fvtest::port_of(kHost27));
        int result = -1;
        const Lines lines = console_of([&] { result = XML_EmitAllHbasFlashComponentsVersion(); });
        parsed(lines);
        EXPECT_EQ(count_of(lines, "<Flash>"), 3u);  // the two ports of VER25 are neighbours: one report
        // Any non-zero result will do; the exact code is left open.
        EXPECT_NE(result, 0);
        EXPECT_TRUE(contains(lines, "    <Status> 1 </Status>"));
        EXPECT_TRUE(contains(lines, "    <ErrorMsg> Unable to get flash components version of all HBAs! </ErrorMsg>"));
    });
}

// Ports of one adapter that are not neighbours in the list give one report
// each: only the previous serial number is compared.
TEST(XmlFlashComponents, PortsOfOneAdapterApartGiveOneReportEach) {
    // The four ports are relinked by hand so that the serial numbers run AVER27, VER25, VER12,
    // VER25. None equals the one before it, so four reports are expected where the sorted list
    // gives three.
    fvtest::on_host(versions_host(), [] {
        SDMDeviceList* list = GetMyDeviceList();
        SDMDevice* chip27 = fvtest::port_of(kHost27);
        SDMDevice* chip12 = fvtest::port_of(kHost12);
        SDMDevice* first25 = fvtest::port_of(kHost25);
        SDMDevice* second25 = fvtest::port_of(kHost25b);
        // The list as sorted, then with the chip-type-12 adapter between
        // the two ports of the other.
        ASSERT_EQ(list->Head, chip27);
        SDMDevice* order[] = {chip27, first25, chip12, second25};
        // Both directions of the doubly linked list are rewritten. The ends get null: chip27 has
        // no Prev and second25 has no Next. Head already points at chip27, as asserted above, so
        // Tail is the one list field left to set.
        for (std::size_t i = 0; i < std::size(order); ++i) {
            order[i]->Prev = i == 0 ? nullptr : order[i - 1];
            order[i]->Next = i + 1 == std::size(order) ? nullptr : order[i + 1];
        }
        list->Tail = second25;
        const Lines lines = console_of([] { XML_EmitAllHbasFlashComponentsVersion(); });
        parsed(lines);
        EXPECT_EQ(count_of(lines, "<Flash>"), 4u);
    });
}

TEST(XmlFlashComponents, AllAdaptersWithoutDevices) {
    // Run in a child process, so the empty host chosen here does not reach the other tests.
    brenik::testing::expect_in_child([] {
        bktest::use_host(bktest::host(json::array()));
        int result = -1;
        const Lines lines = console_of([&] { result = XML_EmitAllHbasFlashComponentsVersion(); });
        EXPECT_EQ(result, 8);
        parsed(lines);
        EXPECT_TRUE(contains(lines, "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>"));
    });
}

}  // namespace
