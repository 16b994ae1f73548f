// The statistics field-table decoder: the walk over a block (text and XML),
// each field printer's form, the getters, and that no walk reads past the
// block it is given (the blocks here are heap blocks of exactly their size,
// so that AddressSanitizer sees any byte read beyond them).
#include "morix/orvelstattable.h"

#include "morix/coreutil.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using consoletest::console_text;
using consoletest::XmlOutput;

// Both values stand in a row's Offset column, where other rows hold a byte offset, so neither can
// serve as the offset of a real field.
constexpr std::uint16_t kTitle = STAT_FIELD_TITLE;
constexpr std::uint16_t kEnd = STAT_FIELD_END;

// Each row gives a code, its text and its opening and closing tags. When the table is read as
// bits, 0x05 selects Link and Loss. The 0xFFFF row only closes the table then: a byte with none of
// these bits set shows no "Unknown".
const StatCodeTableEntry kLinkBits[] = {
    {0x01, "Link", "<Link>", "</Link>"},
    {0x02, "Sync", "<Sync>", "</Sync>"},
    {0x04, "Loss", "<Loss>", "</Loss>"},
    {0xFFFF, "Unknown", "<Unknown>", "</Unknown>"},
};

// Here a code is compared as a whole value, so 0 is a real state, and the 0xFFFF end row doubles
// as the answer for a value not listed: 7 shows "Unknown".
const StatCodeTableEntry kPortStates[] = {
    {0, "Down", "<Down>", "</Down>"},
    {1, "Up", "<Up>", "</Up>"},
    {0xFFFF, "Unknown", "<Unknown>", "</Unknown>"},
};

// A block of exactly `bytes.size()` bytes on the heap.
class Block {
public:
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes, hence the guard. The zero-length array itself is still a valid, non-null allocation.
    explicit Block(const std::vector<std::uint8_t>& bytes)
        : size_(bytes.size()), data_(std::make_unique<std::uint8_t[]>(bytes.size())) {
        if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    }
    const std::uint8_t* data() const { return data_.get(); }
    // The walks are given a 16-bit size. The largest block in these tests is 408 bytes, so the
    // cast loses nothing; a block of 65536 bytes would come out as 0.
    std::uint16_t size() const { return static_cast<std::uint16_t>(size_); }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

// Lowest byte first, the order in which the decoder reads counters: le64(260) starts 0x04, 0x01
// and is followed by six zeros.
std::vector<std::uint8_t> le64(std::uint64_t value) {
    std::vector<std::uint8_t> bytes(8);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    return bytes;
}

// The position of a part decides its offset, so three le64 parts make a 24-byte block with
// counters at 0, 8 and 16, as kCounters expects.
std::vector<std::uint8_t> concat(std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Whether this yields text or XML depends on an XmlOutput being alive at the time of the call.
// That is why the tests check the text form first and declare the XmlOutput after it.
std::string walk(const StatFieldTable* table, const Block& block) {
    return console_text([&] { PrintLIFStatisticsCPU(block.data(), block.size(), table); });
}

// "%21s: " of a label, written out.
std::string head(const std::string& label) { return std::string(label.size() < 21 ? 21 - label.size() : 0, ' ') + label + ": "; }
std::string pad(const std::string& text, std::size_t width) {
    // The comparison comes before the subtraction because sizes are unsigned: a text longer than
    // the width would otherwise ask for a huge run of spaces. "<Egress>" in 21 columns gets 13
    // spaces.
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// Two sections of counters and the end row the engine's tables use.
const StatFieldTable kCounters[] = {
    {kTitle, "\nPackets", "Packets", nullptr, nullptr, 0, STAT_TYPE_TITLE},
    {0, "Egress", "<Egress>", "</Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {8, "Ingress", "<Ingress>", "</Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {kTitle, "\nErrors", "Errors", nullptr, nullptr, 0, STAT_TYPE_TITLE},
    {16, "Dropped", "<Dropped>", "</Dropped>", nullptr, 8, STAT_TYPE_COUNTER64},
    {kEnd, "end", nullptr, nullptr, nullptr, 99, 0},
};

TEST(StatTableWalk, PrintsEveryRowInTextAndXml) {
    // The middle value is 2^56 + 1, with its lowest and highest bytes set. A counter read in fewer
    // than 8 bytes would print 1 instead of 72057594037927937.
    const Block block(concat({le64(5), le64(0x0100000000000001ull), le64(7)}));
    EXPECT_EQ(walk(kCounters, block), "\nPackets\n" + head("Egress") + "5\n" + head("Ingress") + "72057594037927937\n" +
                                          "\nErrors\n" + head("Dropped") + "7\n");
    const XmlOutput xml;
    // A title row carries no closing tag, so the walk builds it from the bare name: the second
    // title first closes Packets, and the end row closes Errors. The line break at the start of
    // the text labels does not appear in XML.
    EXPECT_EQ(walk(kCounters, block), "<Packets>" + pad("<Egress>", 21) + "5" + pad("</Egress>", 21) + "\n" +
                                          pad("<Ingress>", 21) + "72057594037927937" + pad("</Ingress>", 21) + "\n" +
                                          "</Packets><Errors>" + pad("<Dropped>", 21) + "7" + pad("</Dropped>", 21) +
                                          "\n</Errors>");
}

// A title needs no bytes, so it is shown even at size 0. Egress at offset 0 then needs 8 bytes and
// ends the walk before the Errors title is reached.
TEST(StatTableWalk, EmptyBlockShowsTheFirstTitleOnly) {
    const Block block({});
    // A zero-sized block may have no bytes at all: the walk reads none.
    EXPECT_EQ(console_text([&] { PrintLIFStatisticsCPU(block.data(), 0, kCounters); }), "\nPackets\n");
    // A null block prints nothing at all, so a real address is passed here to make the size alone
    // end the walk. The other two entry points must stop in the same way.
    const std::uint8_t none = 0;
    EXPECT_EQ(console_text([&] { PrintFCStatistics(&none, 0, kCounters); }), "\nPackets\n");
    const XmlOutput xml;
    EXPECT_EQ(console_text([&] { PrintEthernetLIFStats(&none, 0, kCounters); }), "<Packets></Packets>");
}

// A field that begins inside the block but would end beyond it ends the
// walk, as one that begins beyond it; the section open is closed.
TEST(StatTableWalk, FieldReachingPastTheBlockEndsTheWalk) {
    struct Case {
        const char* what;
        StatFieldTable field;
        std::uint16_t size;
    };
    // Each field ends beyond byte 12: 8 + 8 = 16, 10 + 4 = 14, 11 + 2 = 13, 4 + 16 = 20, 12 + 1 =
    // 13. The second row would fit by its width (8 + 4 = 12) but an 8-byte counter is read in
    // full. For 0xFFFE the sum must not be kept in 16 bits, where adding 8 wraps to 6 and seems to
    // fit.
    const Case cases[] = {
        {"counter of 8", {8, "Tail", "<Tail>", "</Tail>", nullptr, 8, STAT_TYPE_COUNTER64}, 12},
        {"8 bytes read whatever the width", {8, "Tail", "<Tail>", "</Tail>", nullptr, 4, STAT_TYPE_COUNTER64}, 12},
        {"counter of 4", {10, "Tail", "<Tail>", "</Tail>", nullptr, 4, STAT_TYPE_COUNTER32}, 12},
        {"counter of 2", {11, "Tail", "<Tail>", "</Tail>", nullptr, 2, STAT_TYPE_COUNTER16}, 12},
        {"raw bytes", {4, "Tail", "<Tail>", "</Tail>", nullptr, 16, STAT_TYPE_RAW}, 12},
        {"text", {8, "Tail", "<Tail>", "</Tail>", nullptr, 8, STAT_TYPE_ASCII}, 12},
        {"byte table", {12, "Tail", "<Tail>", "</Tail>", kPortStates, 1, STAT_TYPE_BYTE_TABLE}, 12},
        {"offset read as a title", {0xFFFE, "Tail", "<Tail>", "</Tail>", nullptr, 8, STAT_TYPE_COUNTER64}, 12},
        {"offset above 32767", {0x8000, "Tail", "<Tail>", "</Tail>", nullptr, 8, STAT_TYPE_COUNTER64}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StatFieldTable table[] = {
            {kTitle, "Section", "Section", nullptr, nullptr, 0, STAT_TYPE_TITLE},
            {0, "First", "<First>", "</First>", nullptr, 8, STAT_TYPE_COUNTER64},
            c.field,
            {16, "After", "<After>", "</After>", nullptr, 8, STAT_TYPE_COUNTER64},
            {kEnd, "end", nullptr, nullptr, nullptr, 99, 0},
        };
        // Filling with 0x41 makes First read 0x4141414141414141, which is the decimal number
        // expected below. It occupies bytes 0 to 7 and fits in each case, so the walk is known to
        // have started before it meets the tested field.
        const Block block(std::vector<std::uint8_t>(c.size, 0x41));
        const std::string text = walk(table, block);
        EXPECT_EQ(text, "Section\n" + head("First") + "4702111234474983745\n");
        const XmlOutput xml;
        const std::string xml_text = walk(table, block);
        // "</Section>" is 10 characters long, so this compares the very end of the output: the
        // open section is closed although the walk broke off early.
        EXPECT_EQ(xml_text.substr(xml_text.size() - 10), "</Section>");
        EXPECT_EQ(xml_text.find("Tail"), std::string::npos);
    }
}

// The engine's port tables end their counters at offset 400: a block of
// 408 bytes shows the last one, a block of 400 stops before it.
TEST(StatTableWalk, LastCounterNeedsItsWholeEightBytes) {
    const StatFieldTable table[] = {
        {kTitle, "\nPort", "Port", nullptr, nullptr, 0, STAT_TYPE_TITLE},
        {392, "Before last", "<BeforeLast>", "</BeforeLast>", nullptr, 8, STAT_TYPE_COUNTER64},
        {400, "Last", "<Last>", "</Last>", nullptr, 8, STAT_TYPE_COUNTER64},
        {kEnd, "end", nullptr, nullptr, nullptr, 99, 0},
    };
    // Offset 392 needs 400 bytes and offset 400 needs 408. Cutting the vector to 400 later keeps
    // the 3 at 392, and each Block copies the vector at its current size, so the second walk gets
    // a heap block that really is shorter.
    std::vector<std::uint8_t> bytes(408, 0);
    bytes[392] = 3;
    bytes[400] = 9;
    EXPECT_NE(walk(table, Block(bytes)).find(head("Last") + "9\n"), std::string::npos);
    bytes.resize(400);
    EXPECT_EQ(walk(table, Block(bytes)), "\nPort\n" + head("Before last") + "3\n");
}

TEST(StatTableWalk, UnknownTypeIsReportedAndTheWalkGoesOn) {
    // Type 42 gives a message, the reserved type gives no output, and neither stops the row after
    // it. Rows may share an offset, since each is read on its own: Count reads bytes 4 and 1 as 4
    // + 256 = 260.
    const StatFieldTable table[] = {
        {0, "Odd", "<Odd>", "</Odd>", nullptr, 1, 42},
        {0, "Reserved", "<Reserved>", "</Reserved>", nullptr, 1, STAT_TYPE_RESERVED},
        {0, "Count", "<Count>", "</Count>", nullptr, 2, STAT_TYPE_COUNTER16},
        {kEnd, "end", nullptr, nullptr, nullptr, 99, 0},
    };
    const Block block({4, 1});
    EXPECT_EQ(walk(table, block), "Incorrect Data Type\n" + head("Count") + "260\n");
    const XmlOutput xml;
    EXPECT_EQ(walk(table, block), "<Incorrect Data Type>" + pad("<Count>", 21) + "260" + pad("</Count>", 21) + "\n");
}

// Only the network-interface walk shows the date row.
TEST(StatTableWalk, DateRowInTheNetworkInterfaceWalkOnly) {
    // The zone and the virtual clock are set before the walks because the date row shows the
    // clock's time, not bytes of the block. Without both, the expected text would vary with the
    // machine and the moment.
    consoletest::use_utc();
    brenik::timeseam::enable_virtual(brenik::timeseam::kVirtualEpochSeconds);
    const StatFieldTable table[] = {
        {0, "When", "<When>", "</When>", nullptr, 0, STAT_TYPE_DATE_TIME},
        {kEnd, "end", nullptr, nullptr, nullptr, 99, 0},
    };
    const Block block({0});
    const std::string when = "Tue Nov 14 22:13:20 2023";
    EXPECT_EQ(console_text([&] { PrintNSLLIFStats(block.data(), block.size(), table); }), "\n" + when + "\n");
    // The same row in the CPU walk counts as an unknown type, so a table with a date row is of use
    // to PrintNSLLIFStats only.
    EXPECT_EQ(walk(table, block), "Incorrect Data Type\n");
    const XmlOutput xml;
    EXPECT_EQ(console_text([&] { PrintNSLLIFStats(block.data(), block.size(), table); }),
              "\n<DateTime>\n" + when + "\n</DateTime>\n");
}

TEST(StatTableWalk, MissingArgumentsPrintNothing) {
    const Block block(std::vector<std::uint8_t>(24, 1));
    EXPECT_EQ(console_text([&] { PrintLIFStatisticsCPU(nullptr, 24, kCounters); }), "");
    EXPECT_EQ(console_text([&] { PrintNSLLIFStats(block.data(), 24, nullptr); }), "");
    // The printers check their own arguments too, as they can be called without a walk.
    // kCounters[1] is the first counter row; index 0 is a title.
    EXPECT_EQ(console_text([&] {
                  Orvel_PrintByteData(nullptr, block.data(), 8);
                  Orvel_PrintRawData(&kCounters[1], nullptr);
                  Orvel_PrintAsciiData(nullptr, block.data());
              }),
              "");
}

// ---- the field printers ----

TEST(StatFieldPrinters, CounterReadsItsCountWhateverTheWidth) {
    const StatFieldTable row = {0, "Frames", "<Frames>", "</Frames>", nullptr, 8, STAT_TYPE_COUNTER16};
    const Block block(le64(0x0102030405060708ull));
    // The third argument decides how many bytes are read, not the row's Width of 8 or its 16-bit
    // type: 2 bytes give 0x0708 = 1800, 4 give 0x05060708 = 84281096.
    EXPECT_EQ(console_text([&] { Orvel_PrintByteData(&row, block.data(), 2); }), head("Frames") + "1800\n");
    EXPECT_EQ(console_text([&] { Orvel_PrintByteData(&row, block.data(), 4); }), head("Frames") + "84281096\n");
    EXPECT_EQ(console_text([&] { Orvel_PrintByteData(&row, block.data(), 8); }),
              head("Frames") + "72623859790382856\n");
}

TEST(StatFieldPrinters, RawBytesFromTheHighestAddressDown) {
    std::vector<std::uint8_t> bytes(16);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    // A top byte with its high bit set would show up as a longer number if it were sign-extended
    // on printing.
    bytes[15] = 0xAB;
    const Block block(bytes);
    const StatFieldTable row = {0, "Key", "<Key>", "</Key>", nullptr, 16, STAT_TYPE_RAW};
    // The line breaks after the byte at index 7, so going down the first line holds nine values.
    // The 23 spaces match the 21-column label plus ": " and line the second row up with the first.
    const std::string values =
        "0xab 0x0e 0x0d 0x0c 0x0b 0x0a 0x09 0x08 0x07 \n" + std::string(23, ' ') + "0x06 0x05 0x04 0x03 0x02 0x01 0x00 ";
    EXPECT_EQ(console_text([&] { Orvel_PrintRawData(&row, block.data()); }), head("Key") + values + "\n");
    {
        const XmlOutput xml;
        EXPECT_EQ(console_text([&] { Orvel_PrintRawData(&row, block.data()); }),
                  pad("<Key>", 21) + " " + values + "\n" + pad("</Key>", 21));
    }
    // The getter prints the same bytes upwards, without label or closing break.
    std::uint64_t value = 1;
    // Starting value at 1 proves that the 0 comes from the call: when it prints, the getter
    // returns no number. Going up, the break after index 7 leaves eight values on the first line.
    EXPECT_EQ(console_text([&] { value = Orvel_GetRawData(&row, block.data(), 1); }),
              "0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 \n" + std::string(23, ' ') +
                  "0x08 0x09 0x0a 0x0b 0x0c 0x0d 0x0e 0xab ");
    EXPECT_EQ(value, 0u);
    // Without printing it gives the little-endian value of the first 8 bytes.
    EXPECT_EQ(Orvel_GetRawData(&row, block.data(), 0), 0x0706050403020100ull);
    // Only Width bytes are taken: 0x0E at 14 and 0xAB at 15 give 0xAB0E. Reading 8 bytes from
    // offset 14 would run past the 16-byte block.
    const StatFieldTable narrow = {14, "Pair", "<Pair>", "</Pair>", nullptr, 2, STAT_TYPE_RAW};
    EXPECT_EQ(Orvel_GetRawData(&narrow, block.data(), 0), 0xAB0Eu);
}

TEST(StatFieldPrinters, BitTablesWithNoBitSet) {
    const StatFieldTable names = {0, "State", "<State>", "</State>", kLinkBits, 1, STAT_TYPE_BIT_NAMES};
    const StatFieldTable lines = {0, "State", "<State>", "</State>", kLinkBits, 1, STAT_TYPE_BIT_LINES};
    const StatFieldTable names_table[] = {names, {kEnd, "end", nullptr, nullptr, nullptr, 99, 0}};
    const StatFieldTable lines_table[] = {lines, {kEnd, "end", nullptr, nullptr, nullptr, 99, 0}};
    // 0x08 matches no row of kLinkBits. The names form then has nothing after its label, while the
    // lines form still lists each known bit with 0x0.
    const Block block({0x08});
    const std::string indent = "\n" + std::string(22, ' ');
    EXPECT_EQ(walk(names_table, block), head("State") + "\n");
    EXPECT_EQ(walk(lines_table, block),
              pad("State", 22) + "-Link: 0x0" + indent + "-Sync: 0x0" + indent + "-Loss: 0x0\n");
    const XmlOutput xml;
    EXPECT_EQ(walk(names_table, block), pad("<State>", 22) + pad("</State>", 22));
    EXPECT_EQ(walk(lines_table, block), pad("<State>", 22) + "<Link> 0x0 </Link>" + indent + "<Sync> 0x0 </Sync>" +
                                            indent + "<Loss> 0x0 </Loss>\n" + pad("</State>", 22));
}

TEST(StatFieldPrinters, BitTablesNameTheSetBits) {
    const StatFieldTable row = {0, "State", "<State>", "</State>", kLinkBits, 1, STAT_TYPE_BIT_NAMES};
    const Block block({0x05});
    // The old content shows that the buffer is started afresh, not appended to.
    char names[STAT_BIT_NAMES_SIZE] = "old";
    EXPECT_EQ(console_text([&] { Orvel_PrintBitTableDataCode(&row, block.data(), names); }), "Link Loss ");
    EXPECT_STREQ(names, "Link Loss ");
    // With 0 as the last argument the names are not gathered: of the two set bits, only the last
    // one's name is left in the buffer. A null row returns null instead of the buffer.
    EXPECT_STREQ(Orvel_GetBitDataCodeTable(&row, block.data(), kLinkBits, names, 0), "Loss ");
    EXPECT_EQ(Orvel_GetBitDataCodeTable(nullptr, block.data(), kLinkBits, names, 1), nullptr);
    const std::string indent = "\n" + std::string(22, ' ');
    // Called directly, this printer writes no label; in the walk's output the label comes before
    // it.
    EXPECT_EQ(console_text([&] { Orvel_PrintBitTableData(&row, block.data()); }),
              "-Link: 0x1" + indent + "-Sync: 0x0" + indent + "-Loss: 0x1\n");
    // A bit or byte table without a code table shows its label only.
    const StatFieldTable bare[] = {{0, "State", "<State>", "</State>", nullptr, 1, STAT_TYPE_BIT_NAMES},
                                   {0, "Port", "<Port>", "</Port>", nullptr, 1, STAT_TYPE_BYTE_TABLE},
                                   {kEnd, "end", nullptr, nullptr, nullptr, 99, 0}};
    EXPECT_EQ(walk(bare, block), head("State") + "\n" + head("Port"));
}

TEST(StatFieldPrinters, ByteTableNamesTheValueOrTheEndRow) {
    const StatFieldTable row = {0, "Port", "<Port>", "</Port>", kPortStates, 1, STAT_TYPE_BYTE_TABLE};
    // The temporary Block lives until the end of the full expression, so its bytes are still there
    // while the printer runs. Storing the pointer for a later statement would leave it dangling.
    EXPECT_EQ(console_text([&] { Orvel_PrintByteTableData(&row, Block({1}).data()); }), head("Port") + "Up\n");
    EXPECT_EQ(console_text([&] { Orvel_PrintByteTableData(&row, Block({7}).data()); }), head("Port") + "Unknown\n");
    {
        const XmlOutput xml;
        EXPECT_EQ(console_text([&] { Orvel_PrintByteTableData(&row, Block({0}).data()); }),
                  pad("<Port>", 21) + "<Down>\n" + pad("</Port>", 21));
    }
    char label[STAT_BYTE_TABLE_TEXT_SIZE] = "unchanged";
    // Without a code table the caller's buffer comes back as it was, so callers should fill it
    // with a sensible default first.
    EXPECT_STREQ(Orvel_GetByteTableDataCode(&row, Block({1}).data(), nullptr, label), "unchanged");
    EXPECT_STREQ(Orvel_GetByteTableDataCode(&row, Block({1}).data(), kPortStates, label), "Up");
    // This variant returns text that the caller must release with CoreFree. For a null row it
    // returns null and there is nothing to release.
    char* text = Orvel_PrintByteTableDataCode(&row, Block({9}).data(), kPortStates);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Unknown");
    CoreFree(text);
    EXPECT_EQ(Orvel_PrintByteTableDataCode(nullptr, Block({9}).data(), kPortStates), nullptr);
}

TEST(StatFieldPrinters, TextFieldIsCutAt31Bytes) {
    std::vector<std::uint8_t> bytes(40, 'x');
    // Five bytes are copied without a terminator, so the field has no end mark of its own and only
    // the limit stops it: 5 letters plus 26 times x is 31.
    std::memcpy(bytes.data(), "Model", 5);
    const Block block(bytes);
    const StatFieldTable row = {0, "Name", "<Name>", "</Name>", nullptr, 40, STAT_TYPE_ASCII};
    const std::string value = "Model" + std::string(26, 'x');
    EXPECT_EQ(console_text([&] { Orvel_PrintAsciiData(&row, block.data()); }), head("Name") + value + " ");
    // Capturing the print sink alone leaves out the label, so label and value reach the console by
    // different routes.
    EXPECT_EQ(console_text([&] { Orvel_PrintAsciiData(&row, block.data()); }, vhtest::Sinks::print), value + " ");
    char text[STAT_ASCII_MAX + 1];
    EXPECT_EQ(std::string(Orvel_GetAsciiData(&row, block.data(), text)), value);
    const XmlOutput xml;
    EXPECT_EQ(console_text([&] { Orvel_PrintAsciiData(&row, block.data()); }),
              pad("<Name>", 21) + value + " " + pad("</Name>", 21));
}

// ---- the getters ----

TEST(StatFieldGetters, ByteAsHexadecimal) {
    const StatFieldTable row = {4, "Word", "<Word>", "</Word>", nullptr, 4, STAT_TYPE_COUNTER32};
    const Block block({0, 0, 0, 0, 0x0a, 0xff, 0, 0});
    char text[8] = "keep";
    // The fourth argument counts bytes from the row's offset: 1 reads 0xff at block offset 5, 0
    // reads 0x0a at 4. The digits carry no leading zero, hence "a".
    EXPECT_STREQ(Orvel_GetByteData(&row, block.data(), 4, 1, text, sizeof text), "ff");
    EXPECT_STREQ(Orvel_GetByteData(&row, block.data(), 4, 0, text, sizeof text), "a");
    std::strcpy(text, "keep");
    EXPECT_STREQ(Orvel_GetByteData(nullptr, block.data(), 4, 0, text, sizeof text), "keep");
    EXPECT_STREQ(Orvel_GetByteData(&row, nullptr, 4, 0, text, sizeof text), "keep");
}

TEST(StatFieldGetters, FieldLookupByLabelWithinTheLimit) {
    const Block block(concat({le64(5), le64(6), le64(7)}));
    // The label is matched without regard to case, but the field must also end within the limit:
    // Dropped occupies bytes 16 to 23, so limits of 16 and 20 both count as not found.
    const StatFieldTable* row = Orvel_GetFieldEntry(block.data(), block.size(), "INGRESS", kCounters);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Offset, 8);
    EXPECT_EQ(Orvel_GetFieldEntry(block.data(), 16, "Dropped", kCounters), nullptr);
    EXPECT_EQ(Orvel_GetFieldEntry(block.data(), 24, "Missing", kCounters), nullptr);
    EXPECT_EQ(Orvel_GetFieldEntry(block.data(), 24, "Dropped", nullptr), nullptr);
    EXPECT_EQ(Orvel_getDataValue(block.data(), block.size(), "dropped", kCounters), 7u);
    // A field that is not found gives 0, the same as a counter that stands at zero. A caller that
    // must tell them apart has to use Orvel_GetFieldEntry.
    EXPECT_EQ(Orvel_getDataValue(block.data(), 20, "dropped", kCounters), 0u);
}

TEST(StatFieldGetters, FieldDataAsTextByType) {
    const StatFieldTable table[] = {
        {0, "Count", "<Count>", "</Count>", nullptr, 8, STAT_TYPE_COUNTER64},
        {8, "State", "<State>", "</State>", kLinkBits, 1, STAT_TYPE_BIT_NAMES},
        {9, "Name", "<Name>", "</Name>", nullptr, 4, STAT_TYPE_ASCII},
        {kEnd, "end", nullptr, nullptr, nullptr, 99, 0},
    };
    const Block block({0x01, 0x0a, 0, 0xff, 0, 0, 0, 0x10, 0x03, 'A', 'B', 'C', 'D'});
    // Starting from "none" makes an untouched buffer visible, and anything printed is added after
    // a bar, so one string checks both ways of output. The limit of 13 is the block's full size.
    const auto field = [&](std::uint16_t type, std::uint16_t offset, std::uint16_t limit = 13) {
        char out[STAT_BIT_NAMES_SIZE] = "none";
        std::string printed = console_text(
            [&] { Orvel_GetFieldData(block.data(), limit, kLinkBits, type, offset, out, table); });
        return std::string(out) + (printed.empty() ? "" : "|" + printed);
    };
    // Bytes are joined from the lowest address up, each without a leading zero: 1, a, 0, ff, 0, 0,
    // 0, 10. The text is therefore not the counter's value in hexadecimal and cannot be split back
    // into bytes reliably.
    EXPECT_EQ(field(STAT_TYPE_COUNTER64, 0), "1a0ff00010");
    // The type passed in sets the number of bytes, not the type in the row, so the 8-byte Count is
    // read here as 4 bytes and then as 2.
    EXPECT_EQ(field(STAT_TYPE_COUNTER32, 0), "1a0ff");
    EXPECT_EQ(field(STAT_TYPE_COUNTER16, 0), "1a");
    EXPECT_EQ(field(STAT_TYPE_BIT_NAMES, 8), "Link Sync ");
    EXPECT_EQ(field(STAT_TYPE_ASCII, 9), "ABCD");
    EXPECT_EQ(field(STAT_TYPE_RAW, 0), "none");
    // Offset 3 lies inside Count but no row starts there, so nothing is written.
    EXPECT_EQ(field(STAT_TYPE_COUNTER64, 3), "none");
    EXPECT_EQ(field(7, 0), "none|Incorrect Data Type\n");
    // A counter read as wider than the block holds is not read.
    EXPECT_EQ(field(STAT_TYPE_COUNTER64, 9), "none");
    // Name needs bytes 9 to 12, which is one more than a limit of 12 allows.
    EXPECT_EQ(field(STAT_TYPE_ASCII, 9, 12), "none");
}

}  // namespace
