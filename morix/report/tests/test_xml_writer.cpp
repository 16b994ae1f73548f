// The XML line writer: the escape of every byte class, fixed-width fields,
// the printf conversions it keeps for numbers and the text conversions it
// escapes, one sink call per whole line, and the one-value-per-attribute
// assembly of attribute-per-line elements.
#include "xml_test.h"

#include "xml_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace xml = morix::xml;

// Markup characters become named entities. Tab, line feed and carriage return become numeric
// references, since a parser would turn raw ones inside an attribute value into blanks. Other
// control bytes become a question mark because XML 1.0 cannot carry them, even as references.
TEST(XmlEscape, EveryByteClass) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"markup", "A&B<C>\"D", "A&amp;B&lt;C&gt;&quot;D"},
        {"apostrophe stays", "HBA can't initiate", "HBA can't initiate"},
        {"tab, line feed, carriage return", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
        {"other control bytes",
         std::string("x\x01y\x1f"
                     "z\x1b",
                     6),
         "x?y?z?"},
        {"DEL and ISO-8859-1 bytes as they are", "\x7f\x80\xe9\xff", "\x7f\x80\xe9\xff"},
        {"already escaped text is escaped again", "&amp;", "&amp;amp;"},
        {"percent is text", "100% %s %n", "100% %s %n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xml::escaped(c.in), c.out);
    }
}

TEST(XmlFieldText, EndsAtTheWidthOrTheFirstZero) {
    // The eight letters fill the array, so only the width taken from the array type stops the
    // read.
    const char full[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};  // no terminator
    EXPECT_EQ(xml::field_text(full), "ABCDEFGH");
    const char shorter[8] = "ABC";
    EXPECT_EQ(xml::field_text(shorter), "ABC");
    const std::uint8_t bytes[4] = {'x', 0, 'y', 'z'};
    EXPECT_EQ(xml::field_text(bytes), "x");
    // The cast selects the form taking a pointer and a width; a null pointer gives an empty text
    // even with a width of 8.
    EXPECT_EQ(xml::field_text(static_cast<const char*>(nullptr), 8), "");
    EXPECT_EQ(xml::field_text(full, 3), "ABC");
}

TEST(XmlFormatLine, ConversionsAndEscapes) {
    // Only the precision of 4 bounds the read of this array. It counts source bytes, not escaped
    // ones: all four are taken and the result, a&lt;cd, is seven characters long.
    const char unterminated[4] = {'a', '<', 'c', 'd'};
    // A null text as a caller would pass it at run time.
    const char* volatile none = nullptr;
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    };
    // Every format_line call runs while this table is built, before the loop compares anything.
    // Padding is applied after the escape: a&b grows to the seven characters a&amp;b, so a width
    // of 10 adds three blanks. A null text prints as (null) only when the precision leaves room
    // for all six characters; with 3 it prints nothing.
    const Case cases[] = {
        {"escaped text", xml::format_line("<A v=\"%s\"/>", "x\"y"), "<A v=\"x&quot;y\"/>"},
        {"markup of the format kept", xml::format_line("\t<B>%d</B>", 5), "\t<B>5</B>"},
        {"percent sign", xml::format_line("%d%%", 50), "50%"},
        {"signed", xml::format_line("%d %i", -1, INT_MIN), "-1 -2147483648"},
        {"unsigned", xml::format_line("%u", 4294967295u), "4294967295"},
        {"zero-padded hex", xml::format_line("%02x:%02x:%02X", 0x0a, 0xfb, 0xab), "0a:fb:AB"},
        {"hex with prefix", xml::format_line("0x%04X 0x%x", 0x2261, 0x20000081u), "0x2261 0x20000081"},
        {"long long", xml::format_line("%llu %lld", 18446744073709551615ull, -5ll), "18446744073709551615 -5"},
        {"short and char sizes",
         xml::format_line("%hu %hhu", static_cast<unsigned short>(65535), static_cast<unsigned char>(255)),
         "65535 255"},
        {"size_t", xml::format_line("%zu", static_cast<std::size_t>(12)), "12"},
        {"width of a number", xml::format_line("[%5d][%-5d]", 42, 42), "[   42][42   ]"},
        {"star width", xml::format_line("[%*d]", 4, 7), "[   7]"},
        {"float", xml::format_line("%.2f", 3.14159), "3.14"},
        {"right-padded text counts the escaped width", xml::format_line("[%-10s]", "a&b"), "[a&amp;b   ]"},
        {"left-padded text", xml::format_line("[%6s]", "ab"), "[    ab]"},
        {"precision bounds the read", xml::format_line("%.*s|", 4, unterminated), "a&lt;cd|"},
        {"fixed precision", xml::format_line("%.2s", "abcdef"), "ab"},
        {"null text", xml::format_line("[%s]", none), "[(null)]"},
        {"null text with short precision", xml::format_line("[%.3s]", none), "[]"},
        {"character", xml::format_line("%c%c", '<', 'x'), "&lt;x"},
        {"text then numbers keep their order", xml::format_line("%s=%d,%s=%u", "a", -3, "b", 7u), "a=-3,b=7"},
        {"text arguments are never formats", xml::format_line("%s", "%s%n%d"), "%s%n%d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

class XmlWriterTest : public xmltest::XmlTest {};

TEST_F(XmlWriterTest, EachLineIsOneWholeSinkCall) {
    // The prefix has 24 characters, and 232 more make 256.
    const std::string nqn = "nqn.2014-08.org.example:" + std::string(232, 'n');  // 256 characters
    ASSERT_EQ(nqn.size(), 256u);
    xml::line("\t\t<StorageNQN>%s</StorageNQN>", nqn.c_str());
    // Each ampersand grows to five characters, so the 255 become 1275 in the written line.
    const std::string alias(255, '&');
    xml::line("\t\t<Alias Name=\"%s\" />", alias.c_str());
    xml::write_line("<Done/>");
    // The capture hook appends one entry per sink call, so a line sent in pieces would raise this
    // count. The assertion also guards the indexing below.
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_EQ(lines()[0], "\t\t<StorageNQN>" + nqn + "</StorageNQN>\n");
    std::string escaped_alias;
    for (int i = 0; i < 255; ++i) escaped_alias += "&amp;";
    EXPECT_EQ(lines()[1], "\t\t<Alias Name=\"" + escaped_alias + "\" />\n");
    EXPECT_EQ(lines()[2], "<Done/>\n");
    // The three elements have no prolog or common root; the parse helper wraps them in one.
    EXPECT_TRUE(parsed());
}

TEST_F(XmlWriterTest, PortIdentifier) {
    // The first byte checks that a leading zero is kept, the last that the hex digits are lower
    // case.
    const std::uint8_t id[3] = {0x01, 0x0a, 0xff};
    EXPECT_EQ(xml::port_id_text(id), "01:0a:ff");
}

// An attribute given again is written once, at its first place, with its
// values joined in the order given; finished lines keep their places.
TEST_F(XmlWriterTest, AttributeLinesMergeRepeatedAttributes) {
    xml::AttributeLines element;
    element.text("\t\t<VPD ");
    // The first argument is the name under which repeats are found; the format supplies the
    // written line.
    element.attribute("ProductIdentifier", "\t\tProductIdentifier=\"%s\"", "BK2692 <A>");
    element.attribute("FlashImageVersion", "\t\tFlashImageVersion=\"%s\"", "RM 1.2");
    element.attribute("SerialNumber", "\t\tSerialNumber=\"%s\"", "SN1");
    // SerialNumber was added in between, yet this value joins the earlier FlashImageVersion line,
    // after a comma and a blank. A second attribute of the same name in one tag would not be well
    // formed.
    element.attribute("FlashImageVersion", "\t\tFlashImageVersion=\"%s\"", "V9 \"3\"");
    element.attribute("FlashImageVersion", "\t\tFlashImageVersion=\"%s\"", "VV 4");
    element.text("\t\t/>");
    EXPECT_TRUE(element.has("FlashImageVersion"));
    EXPECT_FALSE(element.has("EngineeringChange"));
    element.write();
    // Seven calls give five lines: the three FlashImageVersion values share one, and each value is
    // escaped while the joining commas stay plain.
    const std::vector<std::string> want = {
        "\t\t<VPD \n",
        "\t\tProductIdentifier=\"BK2692 &lt;A&gt;\"\n",
        "\t\tFlashImageVersion=\"RM 1.2, V9 &quot;3&quot;, VV 4\"\n",
        "\t\tSerialNumber=\"SN1\"\n",
        "\t\t/>\n",
    };
    EXPECT_EQ(lines(), want);
    // The document owns the tree, so it must outlive the node pointer taken from it below.
    auto doc = parsed();
    ASSERT_TRUE(doc);
    const xmlNode* vpd = xmltest::find_element(xmlDocGetRootElement(doc.get()), "VPD");
    ASSERT_NE(vpd, nullptr);
    // The parser resolves the entities, so the plain quotes come back.
    EXPECT_EQ(xmltest::attribute(vpd, "FlashImageVersion"), "RM 1.2, V9 \"3\", VV 4");
}

// Writing without any text or attribute makes no sink call, not even for a blank line.
TEST_F(XmlWriterTest, EmptyElementWritesNothing) {
    xml::AttributeLines element;
    element.write();
    EXPECT_TRUE(lines().empty());
}

}  // namespace
