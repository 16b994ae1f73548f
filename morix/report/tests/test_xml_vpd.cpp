// The VPD reports: the record walk over 512-byte images (attribute lines,
// versions by chip type, repeated attributes written once, records cut at
// the image's end, hostile texts), and the one-port and all-adapter reports
// in both formats over the simulated host (images from the host
// description, reads refused by the driver, the tag checks and their log
// lines, the format-2 identifier rule).
#include "morix/xml_vpd.h"

#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using xmltest::joined;
using xmltest::Lines;
using Image = std::vector<std::uint8_t>;
using vhtest::console_of;

// ---- images -------------------------------------------------------------------

class VpdBuilder {
public:
    // The honest form: the length field equals the text's size. For the 44-character kIdentifier
    // the image opens with 0x82 0x2C 0x00, and the format-2 report looks for the first two of
    // these bytes.
    VpdBuilder& id(const std::string& text) { return id_claiming(text, text.size()); }
    // An identifier string whose length field says `length`.
    VpdBuilder& id_claiming(const std::string& text, std::size_t length) {
        // The 16-bit length goes low byte first: 509 is written as 0xFD 0x01. The claimed length
        // never changes how many text bytes follow, so a record can promise more than it brings.
        raw({0x82, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)});
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // The two length bytes stay zero even though keywords follow. The expected lines still hold
    // those keywords, so the walk must step over these three bytes and not take the zero as the
    // area's size.
    VpdBuilder& area(std::uint8_t tag) { return raw({tag, 0, 0}); }
    VpdBuilder& keyword(const char* name, const std::string& value) {
        return keyword_claiming(name, value, value.size());
    }
    // A keyword header is two name characters and one length byte, so a claim above 255 would be
    // reduced modulo 256. As with the identifier, only the bytes of `value` are appended, whatever
    // the claim is.
    VpdBuilder& keyword_claiming(const char* name, const std::string& value, std::size_t length) {
        raw({static_cast<std::uint8_t>(name[0]), static_cast<std::uint8_t>(name[1]),
             static_cast<std::uint8_t>(length)});
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return *this;
    }
    VpdBuilder& raw(std::initializer_list<std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    // Unknown keyword records up to byte `at`, so that the next record
    // starts there.
    VpdBuilder& pad_to(std::size_t at) {
        // One record holds at most 3 + 255 = 258 bytes. A gap of 259 to 261 gets a record three
        // bytes shorter than the gap, which leaves room for one last empty record; a gap of 1 or 2
        // could not be filled. After id("X"), 4 bytes long, pad_to(500) sees 496, writes 258, and
        // is left with 238.
        while (at - bytes_.size() > 258) {
            const std::size_t remaining = at - bytes_.size();
            keyword("ZZ", std::string((remaining > 261 ? 258 : remaining - 3) - 3, 'z'));
        }
        // The last record takes exactly what is left, 238 bytes as a header and 235 characters in
        // the example above. At least 3 bytes must remain before `at`, because the unsigned
        // subtraction would wrap around otherwise.
        return keyword("ZZ", std::string(at - bytes_.size() - 3, 'z'));
    }
    // Only ever lengthens the image; bytes already past `at` stay as they are.
    VpdBuilder& fill_to(std::size_t at, std::uint8_t byte) {
        if (bytes_.size() < at) bytes_.resize(at, byte);
        return *this;
    }
    // The end tag is a single byte with no length field, unlike the other records.
    VpdBuilder& end() { return raw({0x78}); }
    // Exactly the bytes the reports read: a read past them is one past the
    // allocation, which the address sanitizer reports.
    Image build() const {
        // Works on a copy, so the builder keeps its bytes. Short images are filled with zeros, and
        // records written past the image size are cut off without notice, so a test that needs a
        // record at the end has to count its bytes.
        Image image = bytes_;
        image.resize(XML_VPD_IMAGE_SIZE, 0);
        return image;
    }

private:
    Image bytes_;
};

// 44 characters: the identifier length the format-2 report takes.
const std::string kIdentifier = "Brenik BK2532 8Gb Dual-Port FC-PCIe Adapter.";

// Every keyword the reports name, "SN" twice, an unknown keyword and a
// read-write area; "PN" has no terminator after its 10 characters.
Image full_image() {
    // The order of the records matters, because full_lines expects the attributes in the order in
    // which their keywords first appear. The records take 220 bytes and build() adds 292 zeros.
    // "RM", "V9" and "VV" are three keywords for one attribute.
    return VpdBuilder()
        .id(kIdentifier)
        .area(0x90)
        .keyword("PN", "BK2532-CK0")
        .keyword("EC", "H61234")
        .keyword("SN", "RFD1234X567")
        .keyword("V0", "PW=15W PCIe x8")
        .keyword("V2", "2314")
        .keyword("MN", "Brenik")
        .keyword("V1", "7.12")
        .keyword("V3", "9.10.01")
        .keyword("V4", "3.64")
        .keyword("V5", "4.04")
        .keyword("RM", "1.02")
        .keyword("V9", "2.03")
        .keyword("VV", "3.04")
        .keyword("FC", "5879")
        .keyword("FN", "FRU-77")
        .keyword("ZZ", "unknown")
        .area(0x91)
        .keyword("YA", "ASSET-1")
        .keyword("SN", "SECOND")
        .end()
        .build();
}

// Two lower-case digits per byte, the form in which the host description takes an image: 512 bytes
// become 1024 characters. The third byte of `pair` is for the terminator snprintf writes.
std::string hex(const Image& image) {
    std::string text;
    char pair[3];
    for (const std::uint8_t b : image) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// The attribute lines of the full image; the versions only for chip types
// below 13.
Lines full_lines(bool versions) {
    // A repeated keyword joins the line of its first appearance. "SECOND" from the read-write area
    // therefore stands in the third attribute line, behind the first serial number, and not at the
    // end.
    Lines lines = {"\t\t<VPD ProductIdentifier=\"" + kIdentifier + "\"\n",
                   "\t\tPartNumber=\"BK2532-CK0\"\n",
                   "EnginerringDateCode=\"H61234\"\n",
                   "SerialNumber=\"RFD1234X567, SECOND\"\n",
                   "MiscInformation=\"PW=15W PCIe x8\"\n",
                   "ManufacturingDateCode=\"2314\"\n",
                   "ManufacturingId=\"Brenik\"\n"};
    // The four version lines sit between the manufacturer and the flash image version, where their
    // keywords stand in the image; appending them at the end would fail the comparison.
    if (versions) {
        for (const char* l : {"EFIDriverVersion=\"7.12\"\n", "FirmwareVersion=\"9.10.01\"\n", "BIOSVersion=\"3.64\"\n",
                              "FCodeVersion=\"4.04\"\n"})
            lines.emplace_back(l);
    }
    // The flash image version does not depend on the chip type, although it is a version too: it
    // is expected with and without `versions`.
    for (const char* l : {"FlashImageVersion=\"1.02, 2.03, 3.04\"\n", "FcCode=\"5879\"\n", "FRUNumber=\"FRU-77\"\n",
                          "AssetTag=\"ASSET-1\"\n"})
        lines.emplace_back(l);
    return lines;
}

// A device record of the chip type of `device_id` (0: no device).
struct Record {
    explicit Record(std::uint16_t device_id) {
        // Zeroing the whole record gives the fields the tests do not set a fixed value. The device
        // ID must be written after this, as the memset would erase it.
        std::memset(&device, 0, sizeof device);
        device.DeviceChipProperty.DeviceID = device_id;
    }
    // Returns a pointer into this object, so the Record has to outlive the call that uses it. An
    // ID of 0 turns into a null device, which lets a table row ask for that case with a plain
    // number.
    const SDMDevice* get() const { return device.DeviceChipProperty.DeviceID != 0 ? &device : nullptr; }
    SDMDevice device;
};

// Device IDs chosen for the chip type they map to. The limits tested are that type 7 is reported
// without reading an image, and that the versions are written for type 12 but not for type 13.
constexpr std::uint16_t kChip7 = 0x6322;
constexpr std::uint16_t kChip12 = 0x2532;
constexpr std::uint16_t kChip13 = 0x8432;

// Calls the walk directly, with no driver or host behind it. PrintVdpXML gets no length, so
// `image` must have the full image size.
Lines walk(const Image& image, std::uint16_t device_id) {
    const Record record(device_id);
    return console_of([&] { PrintVdpXML(record.get(), image.data()); });
}

// The walk's lines as the report closes them, parsed.
xmltest::Doc parsed_element(const Lines& lines) {
    // The walk leaves its start tag open after the last attribute. The "/>" closes that element,
    // and the outer VPD pair repeats what the report writes around it. The result may be null
    // after a failed parse, so callers test it before looking inside.
    std::string errors;
    xmltest::Doc doc = xmltest::parse("<VPD>\n" + joined(lines) + "/>\n</VPD>\n", &errors);
    EXPECT_TRUE(doc) << errors << joined(lines);
    return doc;
}

// Looks for the element the walk opened, one level below the wrapper of the same name; a search
// from the root alone would stop at the wrapper. The node belongs to `doc`, which must stay alive
// while the pointer is in use.
const xmlNode* inner_vpd(const xmltest::Doc& doc) {
    const xmlNode* outer = xmltest::find_element(xmlDocGetRootElement(doc.get()), "VPD");
    return outer == nullptr ? nullptr : xmltest::find_element(outer->children, "VPD");
}

// ---- the walk -------------------------------------------------------------------

class VpdWalk : public xmltest::XmlTest {};

// The same image is walked for three devices, so a difference in the lines can come only from the
// chip type. The lines are checked as text first and then through the parser, which also shows
// that they form one well-formed element.
TEST_F(VpdWalk, AttributesAndVersionsByChipType) {
    const Image image = full_image();
    struct Case {
        const char* name;
        std::uint16_t device_id;
        bool versions;
    };
    for (const Case& c :
         {Case{"chip type 12 keeps the versions", kChip12, true}, Case{"chip type 13 leaves them out", kChip13, false},
          Case{"no device leaves them out", 0, false}}) {
        SCOPED_TRACE(c.name);
        const Lines lines = walk(image, c.device_id);
        EXPECT_EQ(lines, full_lines(c.versions));
        const xmltest::Doc doc = parsed_element(lines);
        const xmlNode* vpd = doc ? inner_vpd(doc) : nullptr;
        ASSERT_NE(vpd, nullptr);
        EXPECT_EQ(xmltest::attribute(vpd, "FlashImageVersion"), "1.02, 2.03, 3.04");
        // The attribute helper gives an empty string for an attribute that is absent, hence the
        // empty expectation when the versions are left out.
        EXPECT_EQ(xmltest::attribute(vpd, "FirmwareVersion"), c.versions ? "9.10.01" : "");
    }
}

TEST_F(VpdWalk, RepeatedRecordsGiveOneAttribute) {
    struct Case {
        const char* name;
        Image image;
        Lines lines;
    };
    // The check after the loop takes cases[3] by its index, so new rows belong behind that one. In
    // the zero-byte row the explicit length 5 keeps the embedded zero and "CD" in the std::string;
    // without it the record would hold only "AB" and test nothing.
    const Case cases[] = {
        {"two identifiers open the element once",
         VpdBuilder().id("FIRST").area(0x90).keyword("SN", "S1").id("SECOND").keyword("EC", "E").end().build(),
         {"\t\t<VPD ProductIdentifier=\"FIRST, SECOND\"\n", "SerialNumber=\"S1\"\n", "EnginerringDateCode=\"E\"\n"}},
        {"a keyword three times",
         VpdBuilder().id("X").keyword("PN", "a").keyword("PN", "b").keyword("FN", "f").keyword("PN", "c").end().build(),
         {"\t\t<VPD ProductIdentifier=\"X\"\n", "\t\tPartNumber=\"a, b, c\"\n", "FRUNumber=\"f\"\n"}},
        {"a flash image version alone",
         VpdBuilder().id("X").keyword("VV", "9").end().build(),
         {"\t\t<VPD ProductIdentifier=\"X\"\n", "FlashImageVersion=\"9\"\n"}},
        // Before the identifier the lines are character data, as they stand.
        {"keywords before the identifier",
         VpdBuilder().keyword("PN", "early").keyword("PN", "again").id("X").keyword("PN", "late").end().build(),
         {"\t\tPartNumber=\"early\"\n", "\t\tPartNumber=\"again\"\n", "\t\t<VPD ProductIdentifier=\"X\"\n",
          "\t\tPartNumber=\"late\"\n"}},
        {"a value ends at a zero byte",
         VpdBuilder().id("X").keyword("SN", std::string("AB\0CD", 5)).end().build(),
         {"\t\t<VPD ProductIdentifier=\"X\"\n", "SerialNumber=\"AB\"\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines lines = walk(c.image, kChip12);
        EXPECT_EQ(lines, c.lines);
        const xmltest::Doc doc = parsed_element(lines);
        ASSERT_TRUE(doc);
        ASSERT_NE(inner_vpd(doc), nullptr);
    }
    // The early lines are the outer element's text; the element holds the
    // late value only.
    const xmltest::Doc doc = parsed_element(walk(cases[3].image, kChip12));
    // Searches the wrapper and not the inner element: text that comes before the inner start tag
    // is content of the outer VPD.
    const xmlNode* outer = xmltest::find_element(xmlDocGetRootElement(doc.get()), "VPD");
    EXPECT_NE(xmltest::content(outer).find("PartNumber=\"early\""), std::string::npos);
    EXPECT_EQ(xmltest::attribute(inner_vpd(doc), "PartNumber"), "late");
}

// The walk stays inside the 512 bytes (the images are exactly that long, so
// the address sanitizer sees any read past them).
TEST_F(VpdWalk, RecordsAtTheImageEnd) {
    // The header takes bytes 500 to 502, so the value starts at 503 and 512 - 503 = 9 bytes are
    // left. A claim of 200 must therefore yield nine characters.
    const std::size_t last_value_at = 503;  // "SN" header at 500
    struct Case {
        const char* name;
        Image image;
        Lines lines;
    };
    // The rows are counted to end on byte 512. 510 + 2 leaves a header without its length byte, 3
    // + 509 fills the image with one identifier, and 509 + 3 leaves a claim of 16 bytes with none
    // to read. The 0x20 filler is chosen so that no 0x78 occurs, which leaves the image's end as
    // the only thing that can stop the walk.
    const Case cases[] = {
        {"a value running past byte 512 is cut to the bytes left",
         VpdBuilder().id("X").pad_to(500).keyword_claiming("SN", std::string(9, 's'), 200).build(),
         {"\t\t<VPD ProductIdentifier=\"X\"\n", "SerialNumber=\"" + std::string(512 - last_value_at, 's') + "\"\n"}},
        {"a header that does not fit ends the walk",
         VpdBuilder().id("X").pad_to(510).raw({'P', 'N'}).build(),
         {"\t\t<VPD ProductIdentifier=\"X\"\n"}},
        {"an identifier claiming 0xFFFF bytes is read to the end, the line whole",
         VpdBuilder().id_claiming(std::string(509, 'I'), 0xFFFF).build(),
         {"\t\t<VPD ProductIdentifier=\"" + std::string(509, 'I') + "\"\n"}},
        {"an identifier header in the last three bytes has no value",
         VpdBuilder().pad_to(509).raw({0x82, 0x10, 0x00}).build(),
         {"\t\t<VPD ProductIdentifier=\"\"\n"}},
        {"no end tag: the walk ends with the image",
         VpdBuilder().id("X").keyword("PN", "P").fill_to(512, 0x20).build(),
         {"\t\t<VPD ProductIdentifier=\"X\"\n", "\t\tPartNumber=\"P\"\n"}},
        {"the end tag stops the walk",
         VpdBuilder().id("X").end().keyword("PN", "after").build(),
         {"\t\t<VPD ProductIdentifier=\"X\"\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.image.size(), XML_VPD_IMAGE_SIZE);
        const Lines lines = walk(c.image, kChip12);
        EXPECT_EQ(lines, c.lines);
        parsed_element(lines);
    }
}

// Tests the single-record printer without the walk around it. Header and value are passed
// separately, so the value need not follow its header in memory.
TEST_F(VpdWalk, OneRecordAtATime) {
    const std::string value = "0123456789";
    const std::uint8_t pn[] = {'P', 'N', 10};
    const std::uint8_t v3[] = {'V', '3', 10};
    const std::uint8_t area[] = {0x90, 0, 0};
    const std::uint8_t id[] = {0x82, 10, 0};
    const std::uint8_t unknown[] = {'Q', 'Q', 10};
    const auto* data = reinterpret_cast<const std::uint8_t*>(value.data());
    struct Case {
        const std::uint8_t* record;
        std::uint32_t length;
        int skip;
        Lines lines;
    };
    // The `length` argument decides, not the length byte in the header: "PN" says 10 in both rows,
    // but passing 4 prints "0123". `skip` set to 1 silences the version keyword "V3" and leaves
    // "PN" and the identifier alone. An area tag and an unknown keyword print nothing even with
    // `skip` at 0.
    const Case cases[] = {
        {pn, 10, 1, {"\t\tPartNumber=\"0123456789\"\n"}},
        {pn, 4, 1, {"\t\tPartNumber=\"0123\"\n"}},
        {v3, 10, 0, {"FirmwareVersion=\"0123456789\"\n"}},
        {v3, 10, 1, {}},
        {area, 0, 0, {}},
        {id, 10, 1, {"\t\t<VPD ProductIdentifier=\"0123456789\"\n"}},
        {unknown, 10, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(c.record), 2));
        EXPECT_EQ(console_of([&] { PrintVPDXmlField(c.record, data, c.length, c.skip); }), c.lines);
    }
    // With neither device nor image the walk must return before it reads anything, and it leaves
    // no line behind.
    EXPECT_TRUE(console_of([] { PrintVdpXML(nullptr, nullptr); }).empty());
}

// Every VPD text source written as the escape gives it and parsed back.
TEST_F(VpdWalk, HostileTextsAreEscaped) {
    // The three strings are one text in three stages. Tab and newline become character references
    // because a parser turns raw ones in an attribute into spaces. 0x01 is not allowed in XML 1.0
    // even as a reference, so it becomes '?'. The apostrophe may stay, as the values stand in
    // double quotes. 0xE9 is written as it is and comes back as the two UTF-8 bytes of U+00E9.
    const std::string hostile = "A&B<C>\"D'E\tF\nG\x01H\xE9";
    const std::string written = "A&amp;B&lt;C&gt;&quot;D'E&#9;F&#10;G?H\xE9";
    const std::string parsed_back = "A&B<C>\"D'E\tF\nG?H\xC3\xA9";
    struct Source {
        const char* keyword;  // null: the identifier string
        const char* attribute;
    };
    // Three keywords lead to FlashImageVersion and each has its own row, so an escape missed on
    // one of those ways cannot hide behind another.
    const Source sources[] = {
        {nullptr, "ProductIdentifier"},
        {"PN", "PartNumber"},
        {"EC", "EnginerringDateCode"},
        {"SN", "SerialNumber"},
        {"V0", "MiscInformation"},
        {"V2", "ManufacturingDateCode"},
        {"MN", "ManufacturingId"},
        {"V1", "EFIDriverVersion"},
        {"V3", "FirmwareVersion"},
        {"V4", "BIOSVersion"},
        {"V5", "FCodeVersion"},
        {"RM", "FlashImageVersion"},
        {"V9", "FlashImageVersion"},
        {"VV", "FlashImageVersion"},
        {"FC", "FcCode"},
        {"FN", "FRUNumber"},
        {"YA", "AssetTag"},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.attribute);
        VpdBuilder builder;
        if (s.keyword == nullptr)
            builder.id(hostile);
        else
            builder.id("X").keyword(s.keyword, hostile);
        // Chip type 12 is needed here: for type 13 the rows "V1", "V3", "V4" and "V5" would
        // produce no line at all.
        const Lines lines = walk(builder.end().build(), kChip12);
        ASSERT_FALSE(lines.empty());
        // The hostile record is the last before the end tag, so its line is the last one. The
        // closing quote and newline in the pattern make sure nothing follows the escaped value.
        EXPECT_NE(lines.back().find("=\"" + written + "\"\n"), std::string::npos) << lines.back();
        const xmltest::Doc doc = parsed_element(lines);
        const xmlNode* vpd = doc ? inner_vpd(doc) : nullptr;
        ASSERT_NE(vpd, nullptr);
        EXPECT_EQ(xmltest::attribute(vpd, s.attribute), parsed_back);
    }
}

// ---- over the simulated host ------------------------------------------------------

constexpr std::uint32_t kFull12 = 1;     // 0x2532, the full image (VPD callback 25)
constexpr std::uint32_t kOtherId25 = 2;  // 0x2261, identifier of 43 bytes (VPD in flash, 21)
constexpr std::uint32_t kNoEnd = 3;      // 0x2532, no end tag
constexpr std::uint32_t kNoStart = 4;    // 0x2532, no identifier string

// Driver callback numbers, used both to look up calls in the journal and to name the call that
// shall fail. The 0x2532 adapter reads its image through 25, the 0x2261 adapter through 21.
constexpr std::uint64_t kVpdCallback = 25;
constexpr std::uint64_t kReadFlashCallback = 21;
constexpr std::uint32_t kDriverNotSupported = 27;  // the library's 0x20000066

// Four adapters with one port each, found in the tests by the host numbers above. The images
// differ in what the reports check: the identifier length, the start tag and the end tag.
json vpd_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    // Dropping the first character leaves 43 bytes, so the image opens with 0x82 0x2B. It is
    // otherwise well formed, which leaves the length as the only reason to refuse it.
    const Image other_id = VpdBuilder().id(kIdentifier.substr(1)).area(0x90).keyword("SN", "OTHER").end().build();
    // No text in this image may hold a lower-case 'x': that letter is 0x78, and the end tag check
    // would take it for the tag. The zeros after the records do not count as an end.
    const Image no_end = VpdBuilder().id(kIdentifier).area(0x90).keyword("SN", "NOEND").build();
    const Image no_start = VpdBuilder().area(0x90).keyword("SN", "NOSTART").end().build();
    // Each adapter needs its own bus number and host number, since the ports are told apart by
    // them. The image travels as hex text in the adapter's "vpd" entry.
    auto one_port = [](const char* serial, int device_id, std::uint32_t host_no, int bus, const Image& image) {
        return adapter(serial, device_id, json::array({function(bus, 0, 0, json::array({phys_port(host_no)}))}),
                       {{"vpd", hex(image)}});
    };
    return bktest::host(json::array(
        {one_port("V12", 0x2532, kFull12, 0x41, full_image()), one_port("V25", 0x2261, kOtherId25, 0x42, other_id),
         one_port("NOEND", 0x2532, kNoEnd, 0x43, no_end), one_port("NOSTART", 0x2532, kNoStart, 0x44, no_start)}));
}

Lines golden_lines(const std::string& name) {
    Lines lines;
    const std::string text = xmltest::golden(name);
    std::size_t start = 0;
    // Each piece keeps its newline, as the captured console lines do, so the two lists compare
    // directly. Text after the last newline is dropped.
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl + 1 - start));
        start = nl + 1;
    }
    // Catches an empty golden text, which would otherwise match a report that wrote nothing.
    EXPECT_FALSE(lines.empty()) << name;
    return lines;
}

void expect_document(const Lines& lines) {
    std::string errors;
    EXPECT_TRUE(xmltest::parse(joined(lines), &errors)) << errors << joined(lines);
}

// Counts whole lines only: leading tabs or blanks and the newline must be part of `line`, or the
// count is 0.
std::size_t count_of(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The tool log's lines written while `call` ran.
Lines tool_log_of(const std::function<void()>& call) {
    const std::string path = brenik::paths::resolve("/var/tmp/morix.log");
    // Remembers the log's size and later cuts the new text at that offset, so lines from earlier
    // calls do not count. A log that does not exist yet counts as empty.
    const std::size_t before = brenik::files::read_file(path).value_or("").size();
    call();
    const std::string after = brenik::files::read_file(path).value_or("");
    Lines lines;
    // If the file became shorter during the call, the start moves to its end and the result is
    // empty instead of an offset past the text. Unlike golden_lines, the pieces come without their
    // newline.
    std::size_t start = std::min(before, after.size());
    for (std::size_t nl = after.find('\n', start); nl != std::string::npos; nl = after.find('\n', start)) {
        lines.push_back(after.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// The lines the tests look for are debug messages, so the log has to be opened and debug output
// switched on before tool_log_of runs the report.
void with_debug_log() {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}

struct Report {
    // A start value the reports are not expected to return: the tests look for 0, 8, 160, 161 or a
    // library status. A call that did not take place therefore shows.
    int result = -1;
    Lines lines;
};

Report port_report(int format, const SDMDevice* device, int withHeader, int withHBA) {
    Report r;
    r.lines = console_of([&] {
        // Any format other than 2 runs the format-1 entry point. The result is stored from inside
        // the capture, since console_of returns only the lines.
        r.result = format == 2 ? XML_2_EmitHbaVPDInfo(device, withHeader, withHBA)
                               : XML_EmitHbaVPDInfo(device, withHeader, withHBA);
    });
    return r;
}

TEST(VpdReport, FullImageDocumentsInBothFormats) {
    vhtest::on_view_host(vpd_host(), [] {
        const SDMDevice& d = vhtest::port(kFull12);
        for (const int format : {1, 2}) {
            SCOPED_TRACE(format);
            const std::string name = "vpd_full_f" + std::to_string(format) + ".xml";
            const Report r = port_report(format, &d, 1, 1);
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.lines, golden_lines(name));
            expect_document(r.lines);
        }
        // A format-1 call under the format-2 switch writes what the twin does.
        bXmlOutPut2 = 1;
        const Report dispatched = port_report(1, &d, 1, 1);
        // The switch is global, so it is cleared before the comparison; left on, it would send the
        // format-1 call below to the format-2 twin as well.
        bXmlOutPut2 = 0;
        EXPECT_EQ(dispatched.lines, golden_lines("vpd_full_f2.xml"));

        // Without the flags: the element alone.
        const Report bare = port_report(1, &d, 0, 0);
        // The report puts the same frame around the walk's lines as parsed_element does: an outer
        // VPD pair, with "/>" closing the inner element.
        Lines element = {"<VPD>\n"};
        for (const std::string& l : full_lines(true)) element.push_back(l);
        element.push_back("/>\n");
        element.push_back("</VPD>\n");
        EXPECT_EQ(bare.lines, element);
    });
}

TEST(VpdReport, ChipTypesDecideReadAndVersions) {
    vhtest::on_view_host(vpd_host(), [] {
        SDMDevice chip7 = vhtest::port(kFull12);
        // Only the copy's device ID changes; its handle still leads to an adapter with a readable
        // image. The report must decide by the chip type and not by a failed read.
        chip7.DeviceChipProperty.DeviceID = kChip7;
        ASSERT_EQ(CoreGetYDQType(&chip7), 7);
        for (const int format : {1, 2}) {
            SCOPED_TRACE(format);
            Report r;
            const auto calls = bktest::journal_calls(0, [&] { r = port_report(format, &chip7, 1, 0); });
            // No driver call may be recorded, yet the result is 0: an adapter of this chip type
            // counts as reported, not as failed.
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.lines, golden_lines("vpd_chip7_f" + std::to_string(format) + ".xml"));
            expect_document(r.lines);
        }
        // Chip type 13 reads the image but leaves the versions out.
        SDMDevice chip13 = vhtest::port(kFull12);
        chip13.DeviceChipProperty.DeviceID = kChip13;
        const Report r = port_report(1, &chip13, 0, 0);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(count_of(r.lines, "FirmwareVersion=\"9.10.01\"\n"), 0u);
        // Shows that the image was really read. Without this line the count of 0 above would also
        // pass for a report that had written no attributes.
        EXPECT_EQ(count_of(r.lines, "FlashImageVersion=\"1.02, 2.03, 3.04\"\n"), 1u);
    });
}

TEST(VpdReport, NoDevice) {
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        const Report r = port_report(format, nullptr, 0, 1);
        // A null device gives 8 in both formats, the same result as a host without adapters. No
        // simulated host is set up, as there is nothing to read.
        EXPECT_EQ(r.result, 8);
        EXPECT_EQ(r.lines, golden_lines("vpd_not_found_f" + std::to_string(format) + ".xml"));
        expect_document(r.lines);
    }
}

// An adapter image whose last record claims more than the 512 bytes hold:
// each report's own buffer is read no further than its end.
TEST(VpdReport, AdapterRecordPastTheEnd) {
    // The value's last byte, 'x', is the end tag byte the format-1 check finds.
    const Image image = VpdBuilder().id(kIdentifier).pad_to(500).keyword_claiming("SN", "ssssssssx", 200).build();
    // The value starts at byte 503 and claims 200 bytes, 191 more than the image holds. The
    // identifier is the 44-character one so that format 2 accepts the image too.
    const json host = bktest::host(json::array({bktest::adapter(
        "PAST", 0x2532, json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(1)}))}),
        {{"vpd", hex(image)}})}));
    vhtest::on_view_host(host, [] {
        for (const int format : {1, 2}) {
            SCOPED_TRACE(format);
            const Report r = port_report(format, &vhtest::port(1), 0, 0);
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.lines, (Lines{"<VPD>\n", "\t\t<VPD ProductIdentifier=\"" + kIdentifier + "\"\n",
                                      "SerialNumber=\"ssssssssx\"\n", "/>\n", "</VPD>\n"}));
        }
    });
}

// A read the driver refuses: 160 in format 1, the library's status in
// format 2, the message with the status and its text; the elements closed.
TEST(VpdReport, FailedReads) {
    vhtest::on_view_host(vpd_host(), [] {
        struct Case {
            std::uint32_t host_no;
            std::uint64_t callback;
        };
        for (const Case& c : {Case{kFull12, kVpdCallback}, Case{kOtherId25, kReadFlashCallback}}) {
            const SDMDevice& d = vhtest::port(c.host_no);
            // The family's way to the image.
            EXPECT_FALSE(bktest::journal_calls(c.callback, [&] { port_report(1, &d, 0, 0); }).empty()) << c.host_no;
            bksim::inject_status(c.host_no, c.callback, kDriverNotSupported);
            std::uint8_t probe[XML_VPD_IMAGE_SIZE];
            std::uint32_t size = sizeof probe;
            // Asks the library directly under the same refusal, so the expected status and its
            // text come from the library and are not fixed in the test.
            const SDStatusCode status = SDGetVpd(d.DeviceHandle, 0, probe, &size);
            // If the injection had no effect, the message below would be built from a success
            // status and the comparisons would be meaningless.
            ASSERT_NE(status, SD_ERR_NONE) << c.host_no;
            char message[256];
            std::snprintf(message, sizeof message, "Unable to read VPD of this HBA %u). Error=(x%x) (%s)!",
                          d.DeviceNumber, status, SDGetErrorString(status));
            for (const int format : {1, 2}) {
                SCOPED_TRACE(std::to_string(c.host_no) + " format " + std::to_string(format));
                // The refusal is set again for each format, so the report does not depend on what
                // the probe or the previous format left of it.
                bksim::inject_status(c.host_no, c.callback, kDriverNotSupported);
                const Report r = port_report(format, &d, 1, 1);
                EXPECT_EQ(r.result, format == 1 ? 160 : static_cast<int>(status));
                EXPECT_EQ(count_of(r.lines, "    <ErrorMsg> " + std::string(message) + " </ErrorMsg>\n"), 1u);
                EXPECT_EQ(count_of(r.lines, "    <Status> 1 </Status>\n"), 1u);
                // A closing "/>" would mean that the walk had opened its element; after a refused
                // read no attribute line may appear.
                EXPECT_EQ(count_of(r.lines, "/>\n"), 0u);
                expect_document(r.lines);
            }
        }
    });
}

TEST(VpdReport, MissingTagsAndTheirLogLines) {
    vhtest::on_view_host(vpd_host(), [] {
        with_debug_log();
        struct Case {
            std::uint32_t host_no;
            const char* log_line;
        };
        // The log tells the two faults apart by error 1 and error 2, while the report returns 161
        // for both.
        for (const Case& c : {Case{kNoStart, "Debug: RetrieveSpecificVPDField: No start tag found (error=1)"},
                              Case{kNoEnd, "Debug: RetrieveSpecificVPDField: No end tag found (error=2)"}}) {
            SCOPED_TRACE(c.log_line);
            const SDMDevice& d = vhtest::port(c.host_no);
            Report r;
            const Lines log = tool_log_of([&] { r = port_report(1, &d, 1, 0); });
            EXPECT_EQ(r.result, 161);
            EXPECT_EQ(count_of(log, c.log_line), 1u);
            // The first-byte message belongs to an image that passed the tag checks, so a rejected
            // image must not log it.
            EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                    [](const std::string& l) { return l.find("pVpdBuf") != std::string::npos; }),
                      0);
            const Lines tail = {
                "<VPD>\n",
                "</VPD>\n",
                "    <Status> 1 </Status>\n",
                "    <ErrorMsg> VPD of HBA " + std::to_string(d.DeviceNumber) + " might be corrupted! </ErrorMsg>\n",
                "    <Reboot> 0 </Reboot>\n",
                "</Brenik>\n"};
            // Only the last six lines are compared in full: an empty VPD pair, then the failure
            // status, the message and the closing tag. What stands before them is covered by the
            // document check.
            EXPECT_EQ(Lines(r.lines.end() - static_cast<std::ptrdiff_t>(tail.size()), r.lines.end()), tail);
            expect_document(r.lines);
        }
        // A good image logs its first byte; format 2 logs nothing.
        const SDMDevice& good = vhtest::port(kFull12);
        // The whole list is compared, so this one line must be the only one format 1 logs for the
        // image.
        EXPECT_EQ(tool_log_of([&] { port_report(1, &good, 0, 0); }), Lines{"Debug: pVpdBuf[0]=0x82"});
        EXPECT_TRUE(tool_log_of([&] { port_report(2, &good, 0, 0); }).empty());
        // Format 2 does not check the tags: the image without end tag is written.
        const Report no_end = port_report(2, &vhtest::port(kNoEnd), 0, 0);
        EXPECT_EQ(no_end.result, 0);
        EXPECT_EQ(count_of(no_end.lines, "SerialNumber=\"NOEND\"\n"), 1u);
    });
}

// Format 2 takes only an image opening with 0x82 and 0x2C: another
// identifier length or none is refused with 160 and the read-failure text
// of status 0; format 1 writes both.
TEST(VpdReport, FormatTwoIdentifierRule) {
    vhtest::on_view_host(vpd_host(), [] {
        char message[256];
        for (const std::uint32_t host_no : {kOtherId25, kNoStart}) {
            SCOPED_TRACE(host_no);
            const SDMDevice& d = vhtest::port(host_no);
            // The read itself succeeded, so the message carries status 0 and the text the library
            // has for it, although the report fails.
            std::snprintf(message, sizeof message, "Unable to read VPD of this HBA %u). Error=(x%x) (%s)!",
                          d.DeviceNumber, 0u, SDGetErrorString(0));
            // The first image opens with 0x82 0x2B and misses the second byte, 0x2C; the other
            // opens with 0x90 and misses the first.
            const Report r = port_report(2, &d, 1, 0);
            EXPECT_EQ(r.result, 160);
            EXPECT_EQ(count_of(r.lines, "    <ErrorMsg> " + std::string(message) + " </ErrorMsg>\n"), 1u);
            EXPECT_EQ(count_of(r.lines, "/>\n"), 0u);
            expect_document(r.lines);
        }
        // The 43-byte identifier is no obstacle for format 1: the tags are there, so the image is
        // written in full.
        const Report r = port_report(1, &vhtest::port(kOtherId25), 0, 0);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.lines, (Lines{"<VPD>\n", "\t\t<VPD ProductIdentifier=\"" + kIdentifier.substr(1) + "\"\n",
                                  "SerialNumber=\"OTHER\"\n", "/>\n", "</VPD>\n"}));
    });
}

// Every adapter is written; a failure followed by successes is still the
// result (the tool list is sorted by serial: NOEND, NOSTART, V12, V25).
TEST(VpdReport, AllAdaptersKeepTheLastFailure) {
    vhtest::on_view_host(vpd_host(), [] {
        struct Case {
            int format;
            int result;
        };
        // In list order format 1 gives 161, 161, 0, 0, so the 161 has to survive two successes.
        // Format 2 gives 0, 160, 0, 160: it accepts NOEND because it does not look for the end
        // tag, and refuses V25 for its identifier length.
        for (const Case& c : {Case{1, 161}, Case{2, 160}}) {
            SCOPED_TRACE(c.format);
            Report r;
            r.lines =
                console_of([&] { r.result = c.format == 2 ? XML_2_EmitAllHBAsVPDData() : XML_EmitAllHBAsVPDData(); });
            EXPECT_EQ(r.result, c.result);
            // Failed adapters still get their HBA and VPD elements, so the counts match the number
            // of adapters. The error text and the root element belong to the report as a whole and
            // appear once.
            EXPECT_EQ(count_of(r.lines, "<VPD>\n"), 4u);
            EXPECT_EQ(count_of(r.lines, "\t<HBA>\n"), 4u);
            EXPECT_EQ(count_of(r.lines, "    <ErrorMsg> Unable to get VPD data for all HBAs! </ErrorMsg>\n"), 1u);
            EXPECT_EQ(count_of(r.lines, "<Brenik>\n"), 1u);
            expect_document(r.lines);
        }
    });
}

TEST(VpdReport, AllAdaptersOnlyFirstFails) {
    // Three adapters with good images; the first read (by serial) is refused.
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    json adapters = json::array();
    // Serial, bus and host number all come from `n`, so the sorted order G1, G2, G3 is also the
    // order of the host numbers and host 1 is read first.
    for (std::uint32_t n = 1; n <= 3; ++n)
        adapters.push_back(
            adapter("G" + std::to_string(n), 0x2532,
                    json::array({function(0x40 + static_cast<int>(n), 0, 0, json::array({phys_port(n)}))}),
                    {{"vpd", hex(full_image())}}));
    vhtest::on_view_host(bktest::host(adapters), [] {
        for (const int format : {1, 2}) {
            SCOPED_TRACE(format);
            bksim::inject_status(1, kVpdCallback, kDriverNotSupported);
            Report r;
            r.lines =
                console_of([&] { r.result = format == 2 ? XML_2_EmitAllHBAsVPDData() : XML_EmitAllHBAsVPDData(); });
            // Format 2 passes on the library's status, so only a value other than 0 is required
            // here; the fixed 160 is checked for format 1 alone.
            EXPECT_NE(r.result, 0);
            if (format == 1) {
                EXPECT_EQ(r.result, 160);
            }
            EXPECT_EQ(count_of(r.lines, "<VPD>\n"), 3u);
            // One outer VPD element per adapter but only two part numbers: the refused adapter
            // leaves an empty element, and the two behind it are still written in full.
            EXPECT_EQ(count_of(r.lines, "\t\tPartNumber=\"BK2532-CK0\"\n"), 2u);
            EXPECT_EQ(count_of(r.lines, "    <Status> 1 </Status>\n"), 1u);
            expect_document(r.lines);
        }
        // Without this the refusal for host 1 could reach the next run, which has to see three
        // good reads.
        bksim::clear_injections();
        const Report ok = [] {
            Report r;
            r.lines = console_of([&] { r.result = XML_EmitAllHBAsVPDData(); });
            return r;
        }();
        EXPECT_EQ(ok.result, 0);
        // With no failure the status is 0 and no error message stands between it and the end of
        // the document.
        EXPECT_EQ(Lines(ok.lines.end() - 3, ok.lines.end()),
                  (Lines{"    <Status> 0 </Status>\n", "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    });
}

TEST(VpdReport, AllAdaptersWithoutAdapters) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        for (const int format : {1, 2}) {
            SCOPED_TRACE(format);
            Report r;
            r.lines =
                console_of([&] { r.result = format == 2 ? XML_2_EmitAllHBAsVPDData() : XML_EmitAllHBAsVPDData(); });
            // No adapters is a result of its own, 8, and not an empty success; the output is still
            // a complete document.
            EXPECT_EQ(r.result, 8);
            EXPECT_EQ(r.lines, golden_lines("vpd_no_adapters_f" + std::to_string(format) + ".xml"));
            expect_document(r.lines);
        }
    });
}

}  // namespace
