// Decoding a transceiver image through the field table: the detail view of
// a realistic module in text and XML against reviewed golden files, the
// set-bit lists in both modes, the byte-table defaults, text fields, the
// getters by label and by position, and images shorter than both pages.
#include "morix/sfp.h"

#include "morix/coreutil.h"
#include "morix/xml_report.h"

#include "../../report/tests/xml_test.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Image = std::vector<std::uint8_t>;
using xmltest::XmlTest;

// Index of byte n of the A2h page in the flat image. The A0h page fills bytes 0 to 255, so A2(96)
// is 352.
constexpr std::size_t A2(std::size_t n) { return 256 + n; }

// Blanks the whole field first, then copies at most width characters, so a short text stays padded
// and a long one is cut. No zero byte is written, and the caller must keep at + width inside the
// image because nothing checks it.
void put_text(Image& image, std::size_t at, std::size_t width, const std::string& text) {
    std::memset(image.data() + at, ' ', width);
    std::memcpy(image.data() + at, text.data(), std::min(width, text.size()));
}

// Stores the high byte first, as the image has it: 850 is 0x0352, so put_word(b, 60, 850) writes
// 0x03 to byte 60 and 0x52 to byte 61.
void put_word(Image& image, std::size_t at, std::uint16_t value) {
    image[at] = static_cast<std::uint8_t>(value >> 8);
    image[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// A 32G shortwave SFP with digital diagnostics: LC connector, 1600/800/400
// MB/s, OM3 50 um, vendor, part and serial numbers, revision and date
// code, thresholds, calibration constants and live readings of 25.5 C,
// 3.3 V, 16 mA, 1 mW out and 0.75 mW in, some status bits set.
Image reference_image() {
    // Bytes not set below stay zero. The golden files are compared with views of this image, so a
    // changed byte that a row shows needs new golden files too.
    Image b(SFP_IMAGE_SIZE, 0);
    b[0] = 0x03;  // SFP
    b[1] = 0x04;
    b[2] = 0x07;   // LC
    b[7] = 0x40;   // short distance
    b[8] = 0x40;   // shortwave without OFC
    b[9] = 0x0C;   // 50 and 62.5 um multi-mode
    b[10] = 0x70;  // 1600, 800, 400 MB/s
    b[11] = 0x06;
    b[12] = 0x8C;
    b[13] = 0x0C;
    b[16] = 0x02;
    b[17] = 0x01;
    b[18] = 0x0A;
    b[19] = 0x07;
    put_text(b, 20, 16, "BRENIK");
    b[37] = 0x00;
    b[38] = 0x1E;
    b[39] = 0x6B;
    put_text(b, 40, 16, "BK-SFP32-SW");
    put_text(b, 56, 4, "A1");
    put_word(b, 60, 850);
    b[63] = 0x5A;
    b[65] = 0x1A;  // LOS, TX_FAULT, TX_DISABLE
    b[66] = 0x00;
    put_text(b, 68, 16, "BK2315A0001");
    put_text(b, 84, 8, "231104");
    b[92] = 0x68;  // digital diagnostics, internally calibrated, average power
    b[93] = 0xF0;
    b[94] = 0x08;
    b[95] = 0x3C;
    put_text(b, 96, 6, "BRENIK");
    // Gives bytes 102 to 127 the values 1 to 26, so a row that reads a neighbouring byte shows a
    // different number.
    for (std::size_t i = 102; i < 128; ++i) b[i] = static_cast<std::uint8_t>(i - 101);
    b[149] = 0x01;
    b[150] = 0x02;
    b[249] = 0x03;
    b[250] = 0x04;
    b[253] = 0x05;
    b[254] = 0x06;
    b[255] = 0x07;
    // Five groups of four words: temperature, voltage, bias current, power out, power in. Within a
    // group the order is high alarm, low alarm, high warning, low warning. The first group is 80,
    // -10, 75 and -5 C, as the high byte counts whole degrees and is signed.
    const std::uint16_t thresholds[20] = {0x5000, 0xF600, 0x4B00, 0xFB00, 0x9088, 0x7148, 0x8CA0,
                                          0x7530, 0x4268, 0x01F4, 0x3A98, 0x03E8, 0x7B86, 0x0C5A,
                                          0x6E18, 0x0F8D, 0x9C40, 0x0064, 0x7B86, 0x00C8};
    // Word i lands at A2(2 * i), so the twenty words fill bytes 256 to 295 and the last one, the
    // low warning of the power in, lies at A2(38).
    for (std::size_t i = 0; i < 20; ++i) put_word(b, A2(2 * i), thresholds[i]);
    // The four bytes 3F 80 00 00 are the single-precision number 1.0, high byte first. The last
    // two are zero already, and the getter by position reads the field back as 3f800000.
    b[A2(68)] = 0x3F;  // Rx_PWR(1) = 1.0
    b[A2(69)] = 0x80;
    // The slopes are fixed-point numbers with eight fraction bits, so 0x0100 is 1.0. The offset
    // words between them stay zero.
    for (std::size_t n : {76u, 80u, 84u, 88u}) put_word(b, A2(n), 0x0100);
    b[A2(95)] = 0xA7;
    // The live readings. 0x1980 is 25 + 128/256 = 25.5 C, 0x80E8 is 33000 steps of 0.1 mV or 3.3
    // V, 0x1F40 is 8000 steps of 2 uA or 16 mA, and 0x2710 and 0x1D4C are 10000 and 7500 steps of
    // 0.1 uW, or 1 and 0.75 mW.
    put_word(b, A2(96), 0x1980);
    put_word(b, A2(98), 0x80E8);
    put_word(b, A2(100), 0x1F40);
    put_word(b, A2(102), 0x2710);
    put_word(b, A2(104), 0x1D4C);
    b[A2(110)] = 0x02;
    b[A2(116)] = 0x40;
    b[A2(119)] = 0x04;
    for (std::size_t i = 0; i < 8; ++i) b[A2(120 + i)] = static_cast<std::uint8_t>(0xA0 + i);
    b[A2(130)] = 0x01;
    b[A2(133)] = 0x02;
    b[A2(245)] = 0x82;
    b[A2(246)] = 0x01;
    b[A2(247)] = 0x02;
    b[A2(248)] = 0x03;
    // Gives A2(249) to A2(254) the values 0x11 to 0x16. Byte 509 is A2(253) and so holds 0x15,
    // which the test of the two MCU version rows relies on.
    for (std::size_t i = 249; i < 255; ++i) b[A2(i)] = static_cast<std::uint8_t>(0x10 + i - 248);
    b[A2(255)] = 0xEE;  // byte 511: shown by no row
    return b;
}

// The views are compared with this text as whole strings, so blanks at line ends and the last
// newline in a golden file count.
std::string fixture(const std::string& name) {
    return xmltest::read_file(brenik::testing::source_path("morix/diagnostics/tests/fixtures/" + name));
}

// Finds a row by its label within the size of the given image. It gives null when no row matches,
// so a test asserts the pointer before it reads through it.
const SFPFieldEntry* row(const Image& image, const char* label) {
    return GetFieldEntry(image.data(), static_cast<std::uint16_t>(image.size()), label);
}

// Printers write to captured output and choose text or XML by the global bXmlOutPut. A test sets
// the mode, prints through one of the helpers and compares the returned string.
class SfpDecoding : public XmlTest {
protected:
    // The mode is a global that outlives the test. Resetting it here also covers a test that
    // leaves early through a failed ASSERT, which would otherwise hand XML mode to the next one.
    void TearDown() override {
        bXmlOutPut = 0;
        XmlTest::TearDown();
    }
    // What the detail view of `image` printed, in the current mode.
    std::string detail_view(const Image& image, std::uint16_t size) {
        // Drops what was captured before, so the result holds this one view even when a test
        // prints several.
        clear();
        PrintSFP(image.data(), size);
        return text();
    }
    // Same as detail_view for any printer: clear, run, return what was captured. The callable runs
    // once, before the text is taken.
    std::string printed(const std::function<void()>& print) {
        clear();
        print();
        return text();
    }
};

// ---- The detail view --------------------------------------------------------------------

TEST_F(SfpDecoding, DetailViewTextIsTheReviewedOne) {
    const Image image = reference_image();
    const std::string view = detail_view(image, SFP_IMAGE_SIZE);
    EXPECT_EQ(view, fixture("sfp_detail.txt"));
}

TEST_F(SfpDecoding, DetailViewXmlIsTheReviewedOneAndParses) {
    const Image image = reference_image();
    bXmlOutPut = 1;
    const std::string view = detail_view(image, SFP_IMAGE_SIZE);
    EXPECT_EQ(view, fixture("sfp_detail.xml"));
    // Works on the output still captured from detail_view, so nothing may clear it or print in
    // between.
    const xmltest::Doc doc = parsed();
    ASSERT_TRUE(doc);
    // The headings are siblings: an empty first section, then the pages.
    const xmlNode* first =
        xmltest::find_element(xmlDocGetRootElement(doc.get()), "OpticalTransceiverDigitalDiagnosticData");
    ASSERT_NE(first, nullptr);
    // The element functions of libxml2 pass over text nodes, so the line breaks between tags do
    // not count as children or siblings. They take a non-const pointer but change nothing, hence
    // the casts.
    EXPECT_EQ(xmlFirstElementChild(const_cast<xmlNode*>(first)), nullptr);
    const xmlNode* a0 = xmlNextElementSibling(const_cast<xmlNode*>(first));
    ASSERT_NE(a0, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(a0->name), "Address_A0");
    const xmlNode* a2 = xmlNextElementSibling(const_cast<xmlNode*>(a0));
    ASSERT_NE(a2, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(a2->name), "Address_A2");
    EXPECT_NE(xmltest::find_element(a0->children, "VendorSN"), nullptr);
    EXPECT_NE(xmltest::find_element(a2->children, "DebugMCUVersion"), nullptr);
    // A threshold of the A2h page must not turn up below Address_A0. It would if the first page's
    // element were still open when the second began.
    EXPECT_EQ(xmltest::find_element(a0->children, "TempHighAlarm"), nullptr);
}

// Transceiver texts come from outside: markup in them is escaped and reads
// back as it was.
TEST_F(SfpDecoding, VendorTextWithMarkupParsesBack) {
    Image image = reference_image();
    put_text(image, 20, 16, "A&B<C");
    bXmlOutPut = 1;
    const std::string view = detail_view(image, SFP_IMAGE_SIZE);
    // Five characters of an escaped name followed by the first blank of the padding, which is kept
    // in the XML as well.
    EXPECT_NE(view.find("A&amp;B&lt;C "), std::string::npos);
    const xmltest::Doc doc = parsed();
    ASSERT_TRUE(doc);
    const xmlNode* vendor = xmltest::find_element(xmlDocGetRootElement(doc.get()), "VendorName");
    ASSERT_NE(vendor, nullptr);
    // The content is a new string with the entities resolved, owned by the caller. It is copied
    // into a std::string before xmlFree releases it.
    xmlChar* content = xmlNodeGetContent(vendor);
    const std::string text = reinterpret_cast<const char*>(content);
    xmlFree(content);
    // The name, its padding to 16 characters and the blank after the text.
    EXPECT_EQ(text.substr(0, 17), "A&B<C            ");
}

// Half an image: the A0h fields, the A2h heading, and nothing read beyond.
TEST_F(SfpDecoding, SizeOfOnePageEndsAfterTheSecondHeading) {
    const Image full = reference_image();
    // A real copy of 256 bytes rather than the full image with a smaller size, so a read past the
    // page leaves the vector and a memory checker can catch it.
    const Image page(full.begin(), full.begin() + SFP_PAGE_SIZE);
    const std::string text = detail_view(page, SFP_PAGE_SIZE);
    // The last A0h row shows bytes 253 to 255. The heading of the second page still follows, with
    // no field below it.
    EXPECT_TRUE(text.ends_with("      DSP Firmware Version: 0x05 0x06 0x07 \n\nAddress A2\n")) << text;

    bXmlOutPut = 1;
    const std::string xml = detail_view(page, SFP_PAGE_SIZE);
    // The second page's element is opened and closed around nothing, so the document stays well
    // formed.
    EXPECT_TRUE(xml.ends_with("</DSPFirmwareVersion>\n</Address_A0>\n<Address_A2>\n</Address_A2>\n")) << xml;
    EXPECT_TRUE(parsed());
}

// A size inside the A2h page ends the view at the first field that does
// not fit whole; nothing beyond the given bytes is read.
TEST_F(SfpDecoding, ShortImageStopsAtTheFirstFieldItCannotHold) {
    const Image full = reference_image();
    // Keeps 297 bytes. The last threshold at bytes 294 and 295 fits, and one byte, 296, is left
    // over, too little for the field that starts there, so the view ends with the threshold's row.
    const Image part(full.begin(), full.begin() + A2(41));
    const std::string text = detail_view(part, static_cast<std::uint16_t>(part.size()));
    EXPECT_TRUE(text.ends_with("RX Signal Power Low Warning: 0x00c8\n")) << text;
    bXmlOutPut = 1;
    // The text returned is of no interest here. The call is made for the captured output, which
    // must still have its elements closed after the early stop.
    detail_view(part, static_cast<std::uint16_t>(part.size()));
    EXPECT_TRUE(parsed());
}

// ---- Field kinds ----------------------------------------------------------------------------

TEST_F(SfpDecoding, BitCodeFieldOfZeroAndOfTwoBits) {
    Image image = reference_image();
    image[10] = 0x00;
    // The entry describes where the field lies and not what it holds, so it stays usable while the
    // test rewrites byte 10.
    const SFPFieldEntry* speed = row(image, "FC Speed");
    ASSERT_NE(speed, nullptr);
    char work[SFP_BIT_NAMES_SIZE];
    // Captures by reference, so each call sees the current byte 10 and the current output mode.
    auto print = [&] { PrintBitTableDataCode(speed, image.data(), SFP_IMAGE_SIZE, work, sizeof work); };
    // With no bit set there is no label to list: the text view shows the number instead, the XML
    // element holds blanks.
    EXPECT_EQ(printed(print), "                      FC Speed: 0x0\n");
    bXmlOutPut = 1;
    EXPECT_EQ(printed(print), "                     <FCSpeed>                    </FCSpeed>\n");

    bXmlOutPut = 0;
    image[10] = 0x50;
    // 0x50 is 0x10 for 400 plus 0x40 for 800. Each label is followed by a blank, so the list ends
    // with one, in the work buffer too.
    EXPECT_EQ(printed(print), "                      FC Speed: 400 MBytes/Sec 800 MBytes/Sec \n");
    EXPECT_STREQ(work, "400 MBytes/Sec 800 MBytes/Sec ");
}

struct PickCase {
    const char* label;
    std::uint8_t byte;
    // The table to take labels from is passed separately from the field, so one byte can be listed
    // with long labels or with short codes.
    const SFPCodeTableEntry* codes;
    int join;
    const char* expected;
};

// The greatest number wins a pick, the later of equals; a join lists every
// set bit in table order; commas inside labels go too.
TEST_F(SfpDecoding, SetBitListsInPickAndJoinModes) {
    // In 0x70 the bits 0x10, 0x20 and 0x40 stand for 400, 1600 and 800: a join gives them in that
    // order, a pick gives 1600. In 0x41 neither EL nor S has a number, so they tie and the later
    // row, S, wins.
    const PickCase cases[] = {
        {"FC Speed", 0x70, FCSpeedCodeTbl, 0, "1600 "},
        {"FC Speed", 0x70, FCSpeedCodeTbl, 1, "400 1600 800 "},
        {"FC Speed", 0x88, FCSpeedCodeTbl, 0, "3200 "},
        {"FC Link Length", 0x41, FCLinkLengthCodeTbl, 0, "S "},
        {"FC Link Length", 0x41, FCLinkLengthCodeTbl, 1, "EL S "},
        {"FC Link Length", 0x04, FCLinkLengthTbl, 1, "Shortwave laser linear Rx (SA) "},
        {"FC Link Length", 0x08, FCLinkLengthCodeTbl, 0, ""},  // no row names the bit
        {"FC Link Length", 0x00, FCLinkLengthCodeTbl, 1, ""},
        {"FC Speed 2", 0x03, FCSpeed2CodeTbl, 0, "12800 "},
        {"FC Transmission Media", 0x0C, FCTransMediaCodeTbl, 0, "M6 "},
        {"Ethernet Speed", 0x30, EthernetTypeTbl, 0, "10G Base-LR "},
    };
    Image image = reference_image();
    for (const PickCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.byte) + (c.join ? " join" : " pick"));
        const SFPFieldEntry* field = row(image, c.label);
        ASSERT_NE(field, nullptr);
        // The byte goes where the found row says the field starts, so a case needs a label and no
        // offset.
        image[static_cast<std::size_t>(field->Offset)] = c.byte;
        // The filler shows that the getter empties the buffer itself: the cases that expect an
        // empty string would otherwise return "untouched".
        char out[SFP_BIT_NAMES_SIZE] = "untouched";
        EXPECT_STREQ(GetBitDataCodeTable(field, image.data(), SFP_IMAGE_SIZE, c.codes, out, sizeof out, c.join),
                     c.expected);
    }
}

TEST_F(SfpDecoding, ConnectorKnownAndDefault) {
    Image image = reference_image();
    const SFPFieldEntry* connector = row(image, "Connector");
    ASSERT_NE(connector, nullptr);
    auto print = [&] { PrintByteTableData(connector, image.data(), SFP_IMAGE_SIZE); };

    image[2] = 0x21;
    EXPECT_EQ(printed(print), "                     Connector: Copper pigtail\n");
    // No row of the connector table has 0x0E, so the default label is shown. In XML the default
    // has a form of its own, without blanks.
    image[2] = 0x0E;
    EXPECT_EQ(printed(print), "                     Connector: Reserved or Vendor specific\n");
    bXmlOutPut = 1;
    EXPECT_EQ(printed(print), "                   <Connector>ReservedOrVendorSpecific                  </Connector>\n");

    char label[SFP_BYTE_TABLE_TEXT_SIZE] = {};
    EXPECT_STREQ(GetByteTableDataCode(connector, image.data(), SFP_IMAGE_SIZE, ConnectorTbl, label, sizeof label),
                 "Reserved or Vendor specific");
    image[2] = 0x21;
    clear();
    // Returns an allocated copy of the label, which the caller frees with CoreFree. In XML mode
    // the call prints just the closing tag, which is why the output is cleared before it.
    char* copy = PrintByteTableDataCode(connector, image.data(), SFP_IMAGE_SIZE, ConnectorTbl);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Copper pigtail");
    EXPECT_EQ(text(), "</Connector>\n");
    CoreFree(copy);
}

// A byte-table content with markup of its own reads as text in XML.
TEST_F(SfpDecoding, ByteTableContentIsEscapedInXml) {
    Image image = reference_image();
    image[3] = 0x10;
    image[13] = 0x01;
    bXmlOutPut = 1;
    const std::string speed =
        printed([&] { PrintByteTableData(row(image, "Ethernet Speed"), image.data(), SFP_IMAGE_SIZE); });
    // The angle brackets belong to the table's own content for this speed. Unescaped they would
    // open an element that is never closed.
    EXPECT_EQ(speed, "               <EthernetSpeed>&lt;Speed10GBitsPerSec&gt;              </EthernetSpeed>\n");
    const std::string rate =
        printed([&] { PrintByteTableData(row(image, "Rate Identifier"), image.data(), SFP_IMAGE_SIZE); });
    EXPECT_NE(rate.find("SFF-8079 (4/2/1G Rate_Select &amp; AS0/AS1)"), std::string::npos);
    EXPECT_TRUE(xmltest::parse(speed + rate));
}

TEST_F(SfpDecoding, TextFieldsBlankOrPadded) {
    Image image = reference_image();
    const SFPFieldEntry* vendor = row(image, "Vendor name");
    ASSERT_NE(vendor, nullptr);
    char out[SFP_ASCII_TEXT_SIZE] = {};

    // An empty text leaves sixteen blanks in the field, which the getter reports as "0". A field
    // that is not all blank keeps its padding.
    put_text(image, 20, 16, "");
    EXPECT_STREQ(GetAsciiData(vendor, image.data(), SFP_IMAGE_SIZE, out, sizeof out), "0");
    EXPECT_EQ(printed([&] { PrintAsciiData(vendor, image.data(), SFP_IMAGE_SIZE); }),
              "                   Vendor name: 0 \n");

    put_text(image, 20, 16, "ACME");
    EXPECT_STREQ(GetAsciiData(vendor, image.data(), SFP_IMAGE_SIZE, out, sizeof out), "ACME            ");
    // A zero byte ends the text; a short output cuts it.
    image[22] = 0;
    EXPECT_STREQ(GetAsciiData(vendor, image.data(), SFP_IMAGE_SIZE, out, sizeof out), "AC");
    // Room for three characters and the closing zero, so ACME comes back as ACM.
    char small[4];
    // Refills all sixteen bytes and so removes the zero byte set at 22 above, which would end the
    // text after two characters.
    put_text(image, 20, 16, "ACME");
    EXPECT_STREQ(GetAsciiData(vendor, image.data(), SFP_IMAGE_SIZE, small, sizeof small), "ACM");
}

TEST_F(SfpDecoding, BothMcuVersionRowsShowByte509) {
    const Image image = reference_image();
    const std::string view = detail_view(image, SFP_IMAGE_SIZE);
    EXPECT_NE(view.find("                   MCU Version: 0x15 \n"), std::string::npos);
    EXPECT_NE(view.find("             Debug MCU Version: 0x15 \n"), std::string::npos);
    // 0xEE occurs in the image at byte 511 alone, so its absence shows that no row reads one byte
    // too far.
    EXPECT_EQ(view.find("0xee"), std::string::npos);
    EXPECT_EQ(getDataValue(image.data(), SFP_IMAGE_SIZE, "debug mcu version"), 0x15u);
}

// ---- Getters ----------------------------------------------------------------------------------

TEST_F(SfpDecoding, MonitoringBitOfByte92) {
    Image image = reference_image();
    // 0xBF has every bit but 0x40 and must give 0, 0xFF must give 1: other bits do not count, and
    // the result is 1 rather than the mask's value.
    for (const std::uint8_t byte : {0x00, 0x40, 0x68, 0xBF, 0xFF}) {
        image[92] = byte;
        EXPECT_EQ(GetSFPTableBitValue(image.data(), SFP_IMAGE_SIZE, "Diag Monitoring Type:", 0x40),
                  (byte & 0x40) != 0 ? 1u : 0u)
            << int(byte);
    }
    // A field without a code table, or no such label: 0.
    EXPECT_EQ(GetSFPTableBitValue(image.data(), SFP_IMAGE_SIZE, "Temperature MSB", 0xFF), 0u);
    EXPECT_EQ(GetSFPTableBitValue(image.data(), SFP_IMAGE_SIZE, "No Such Field", 0xFF), 0u);
}

TEST_F(SfpDecoding, ValuesByLabelAndByPosition) {
    const Image image = reference_image();
    EXPECT_EQ(getDataValue(image.data(), SFP_IMAGE_SIZE, "Temperature MSB"), 0x19u);
    // Labels are compared without regard to case. The word 0x1980 is split over two rows, 0x19 in
    // the first and 0x80 in the second.
    EXPECT_EQ(getDataValue(image.data(), SFP_IMAGE_SIZE, "TEMPERATURE lsb"), 0x80u);
    EXPECT_EQ(getDataValue(image.data(), SFP_IMAGE_SIZE, "No Such Field"), 0u);
    // Only rows inside the given size are found.
    EXPECT_EQ(getDataValue(image.data(), SFP_PAGE_SIZE, "Temperature MSB"), 0u);
    EXPECT_EQ(GetFieldEntry(image.data(), SFP_PAGE_SIZE, "Temperature MSB"), nullptr);

    // Kind and offset must both fit a row for the getter to write a text. The expected strings are
    // bare hex digits without 0x, or the text with its padding.
    struct ByPosition {
        std::uint16_t kind;
        std::uint16_t offset;
        const char* expected;
    };
    const ByPosition cases[] = {
        {SFP_KIND_TWO_BYTES, A2(0), "5000"},
        {SFP_KIND_TWO_BYTES, A2(38), "00c8"},
        {SFP_KIND_FOUR_BYTES, A2(68), "3f800000"},
        {SFP_KIND_TEXT, 40, "BK-SFP32-SW     "},
        {SFP_KIND_TEXT, 84, "231104  "},
        {SFP_KIND_RAW, A2(0), "untouched"},          // no text form for the kind
        {SFP_KIND_TWO_BYTES, 21, "untouched"},       // no row starts there
        {SFP_KIND_FOUR_BYTES, A2(76), "untouched"},  // the field holds two bytes
    };
    for (const ByPosition& c : cases) {
        // Refilled for each case, so a position without a matching row is told by the buffer being
        // left as it was.
        char out[SFP_ASCII_TEXT_SIZE] = "untouched";
        EXPECT_STREQ(GetFieldData(image.data(), SFP_IMAGE_SIZE, nullptr, c.kind, c.offset, out, sizeof out), c.expected)
            << c.kind << " at " << c.offset;
    }
    // With the size of one page the row at A2(0) lies outside the image, so the same request that
    // gave 5000 above writes nothing.
    char out[8] = "keep";
    EXPECT_STREQ(GetFieldData(image.data(), SFP_PAGE_SIZE, nullptr, SFP_KIND_TWO_BYTES, A2(0), out, sizeof out),
                 "keep");
}

TEST_F(SfpDecoding, ByteOfAFieldAsTwoDigits) {
    const Image image = reference_image();
    const SFPFieldEntry* oui = row(image, "Vendor OUI");
    ASSERT_NE(oui, nullptr);
    char out[4] = "xx";
    EXPECT_STREQ(GetByteData(oui, image.data(), SFP_IMAGE_SIZE, 3, 0, out, sizeof out), "00");
    EXPECT_STREQ(GetByteData(oui, image.data(), SFP_IMAGE_SIZE, 3, 2, out, sizeof out), "6b");
    // Index 3 is past the three bytes 00 1E 6B of the field. Nothing is written, and the buffer
    // still holds the digits of the call before.
    EXPECT_STREQ(GetByteData(oui, image.data(), SFP_IMAGE_SIZE, 3, 3, out, sizeof out), "6b");  // past the field
    EXPECT_EQ(GetByteData(nullptr, image.data(), SFP_IMAGE_SIZE, 3, 0, out, sizeof out), out);
}

// Printers and getters without a row, an image or room do nothing.
TEST_F(SfpDecoding, MissingArgumentsDoNothing) {
    const Image image = reference_image();
    const SFPFieldEntry* oui = row(image, "Vendor OUI");
    char out[8] = "keep";
    // One capture around all five calls, as each must print nothing. The field at bytes 37 to 39
    // does not fit into 38 bytes, nor the one at 40 to 55 into 50. The row itself is looked up in
    // the whole image, so it is the printer that has to refuse.
    EXPECT_EQ(printed([&] {
                  PrintSFP(nullptr, SFP_IMAGE_SIZE);
                  PrintRawData(nullptr, image.data(), SFP_IMAGE_SIZE);
                  PrintRawData(oui, nullptr, SFP_IMAGE_SIZE);
                  PrintByteData(oui, image.data(), 38, 2);
                  PrintAsciiData(row(image, "Vendor PN"), image.data(), 50);
              }),
              "");
    EXPECT_STREQ(GetAsciiData(oui, nullptr, SFP_IMAGE_SIZE, out, sizeof out), "keep");
    EXPECT_STREQ(GetBitDataCodeTable(nullptr, image.data(), SFP_IMAGE_SIZE, FCSpeedTbl, out, sizeof out, 1), "keep");
    EXPECT_EQ(PrintByteTableDataCode(nullptr, image.data(), SFP_IMAGE_SIZE, ConnectorTbl), nullptr);
    EXPECT_EQ(GetRawData(oui, image.data(), 39, 0), 0u);
}

}  // namespace
