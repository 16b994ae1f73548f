// The template parser of the configuration-area data files: lines through
// the three keyword sets (the stripped line, the type word), the width and
// value decoders with their bit packing (bytes and bits carried from one
// field into the next), the areas' signature tests, the line helpers the
// builders share with the flash configuration tables, and the parser's
// state, which belongs to the calling thread.
#include "featurecfg_internal.h"

#include "morix/featurecfg.h"
#include "morix/fwtableutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Picks the parse function for a table row; the width and value calls that follow are the same for
// the three sets.
enum class Set { feature, user_info, active };

// The line must be writable and NUL-terminated, because parsing strips its leading blanks in
// place. The result is the index just after '[' in the stripped line, or 0 when the line gets
// neither the character nor the numeric kind.
std::int16_t parse(Set set, char* line) {
    switch (set) {
    case Set::feature: return parseFeatureCfgDataType(line);
    case Set::user_info: return parseUserInfoDataType(line);
    case Set::active: return parseActiveCfgDataType(line);
    }
    // Reached only by a value outside the enumerators; it gives every path a return.
    return -1;
}

// One line through the calling order of a numeric line: parse, type, width,
// byte count, bytes, used bits.
struct Parsed {
    // Read back from the same buffer after parsing, so it shows what the strip left.
    std::string stripped;
    std::int16_t index;
    std::uint16_t type;
    std::int32_t width;
    // -1 when no value can be decoded, 0 when width and carry together give no bits, otherwise the
    // bytes needed for carry plus width, rounded up.
    std::int16_t count;
    Bytes bytes;
    // Bits filled in the last byte, 0 when the field ends on a byte boundary. They go with that
    // byte into the next field as its carry: ABC in 12 bits leaves 0x0A with 4 used, and a
    // following 5 in 4 bits completes it to 0x5A.
    std::int32_t used;
};

// The order of calls matters. Parsing comes first because the index counts in the stripped line,
// and the byte count call is the one that decodes the value; getFeatureCfgDataNum and the
// used-bits call then hand out what it left in the parser's state.
Parsed run(Set set, const std::string& text, std::uint8_t carry = 0, std::int32_t carry_bits = 0) {
    // Copied because the parser writes into its line while the table's strings are const.
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    Parsed p{};
    p.index = parse(set, line.data());
    p.stripped = line.data();
    p.type = getFeatureCfgDataType();
    p.width = getFeatureCfgDataNumSize(line.data(), p.index);
    p.count = getFeatureCfgDataNumBufSize(line.data(), p.width, carry, carry_bits);
    // A count of 0 or -1 leaves the vector empty, which is what the table lists for such rows.
    if (p.count > 0) {
        // Filled with a byte other than zero, so that a zero high byte the parser fails to write
        // does not pass by chance.
        p.bytes.assign(static_cast<std::size_t>(p.count), 0xEE);
        getFeatureCfgDataNum(p.bytes.data());
    }
    p.used = getFeatureCfgDataNumBufUsed();
    return p;
}

// Part of the edge-case table: each line, its carry, and what the parser
// makes of it.
struct LineCase {
    const char* name;
    Set set;
    std::string line;
    // The pending bits of an unfinished byte. They stay at the bottom of the first byte and the
    // value is shifted above them.
    std::uint8_t carry;
    std::int32_t carry_bits;
    std::string stripped;  // empty: the line as given
    // Compared whole, so an extra keyword bit fails the row as well as a missing one.
    std::uint16_t type;
    std::int32_t width;
    std::int16_t count;
    Bytes bytes;
    std::int32_t used;
};

TEST(FeatureCfgParser, LinesTypesWidthsAndValues) {
    // A maximum is hex with a trailing h and decimal without, but values are read as hex either
    // way, up to the first other character: 10 and 10h give 0x10, while 0x10 gives 0. A maximum of
    // 100h needs 9 bits, so 1FF becomes FF 01 with one bit used in the second byte. The last row
    // shifts 12345678h left by 4 and adds the carry 5; the top digit is lost, and 23456785h comes
    // out lowest byte first, with a zero fifth byte to cover 36 bits.
    const LineCase cases[] = {
        {"three leading blanks, 0-FFh, Checksum, 1234",
         Set::feature,
         "   [0-FFh] Checksum = 1234\r\n",
         0,
         0,
         "[0-FFh] Checksum = 1234\r\n",
         FC_TYPE_CHECKSUM | FC_TYPE_NUM,
         8,
         1,
         {0x34},
         0},
        {"tabs and blanks stripped",
         Set::feature,
         "\t \t[0-FFh] Plain field = 7\n",
         0,
         0,
         "[0-FFh] Plain field = 7\n",
         FC_TYPE_NUM,
         8,
         1,
         {0x07},
         0},
        {"Subminor Version is a minor version line",
         Set::feature,
         "[0-FFh] Subminor Version = 3\n",
         0,
         0,
         "",
         FC_TYPE_MINOR_VERSION | FC_TYPE_NUM,
         8,
         1,
         {0x03},
         0},
        {"a keyword inside a name, any case",
         Set::feature,
         "[0-FFFFh] My CHECKSUM word = 1\n",
         0,
         0,
         "",
         FC_TYPE_CHECKSUM | FC_TYPE_NUM,
         16,
         2,
         {0x01, 0x00},
         0},
        {"a comment stays a comment",
         Set::feature,
         "; [0-FFh] checksum = 12\n",
         0,
         0,
         "",
         FC_TYPE_UNKNOWN,
         8,
         1,
         {0x12},
         0},
        {"a comment after blanks",
         Set::active,
         "   ;[0-FFh] Signature = 1\n",
         0,
         0,
         ";[0-FFh] Signature = 1\n",
         AC_TYPE_UNKNOWN,
         8,
         1,
         {0x01},
         0},
        {"10 visible characters and the newline are classified",
         Set::feature,
         "[0-1]abc=1\n",
         0,
         0,
         "",
         FC_TYPE_NUM,
         1,
         1,
         {0x01},
         1},
        {"one character less is ignored", Set::feature, "[0-1]ab=1\n", 0, 0, "", FC_TYPE_UNKNOWN, 1, 1, {0x01}, 1},
        {"a line without [ has no kind",
         Set::feature,
         "Checksum follows = 12\n",
         0,
         0,
         "",
         FC_TYPE_CHECKSUM,
         0,
         0,
         {},
         0},
        {"a character field", Set::user_info, "[\"8\"] Model = \"ABCDEFGH\"\n", 0, 0, "", UI_TYPE_CHAR, 0, -1, {}, 0},
        {"value 10", Set::feature, "[0-FFh] Value = 10\n", 0, 0, "", FC_TYPE_NUM, 8, 1, {0x10}, 0},
        {"value 10h", Set::feature, "[0-FFh] Value = 10h\n", 0, 0, "", FC_TYPE_NUM, 8, 1, {0x10}, 0},
        {"value 0x10", Set::feature, "[0-FFh] Value = 0x10\n", 0, 0, "", FC_TYPE_NUM, 8, 1, {0x00}, 0},
        {"= and blanks", Set::feature, "[0-FFh] Value =    \r\n", 0, 0, "", FC_TYPE_NUM, 8, -1, {}, 0},
        {"no = reads the line from its start",
         Set::feature,
         "[0-FFh] Value 12\n",
         0,
         0,
         "",
         FC_TYPE_NUM,
         8,
         1,
         {0x00},
         0},
        {"a decimal maximum", Set::feature, "[0-255] Value = FF\n", 0, 0, "", FC_TYPE_NUM, 8, 1, {0xFF}, 0},
        {"maximum 7", Set::feature, "[0-7] Value = 5\n", 0, 0, "", FC_TYPE_NUM, 3, 1, {0x05}, 3},
        {"maximum FFFFFFFFh",
         Set::feature,
         "[0-FFFFFFFFh] Value = 12345678\n",
         0,
         0,
         "",
         FC_TYPE_NUM,
         32,
         4,
         {0x78, 0x56, 0x34, 0x12},
         0},
        {"100h gives 9 bits, the ninth carried",
         Set::feature,
         "[0-100h] Value = 1FF\n",
         0,
         0,
         "",
         FC_TYPE_NUM,
         9,
         2,
         {0xFF, 0x01},
         1},
        {"3 then A: 0xA3", Set::feature, "[0-Fh] High nibble = A\n", 0x03, 4, "", FC_TYPE_NUM, 4, 1, {0xA3}, 0},
        {"ABC in 12 bits", Set::feature, "[0-FFFh] Twelve bits = ABC\n", 0, 0, "", FC_TYPE_NUM, 12, 2, {0xBC, 0x0A}, 4},
        {"then 5 in 4 bits: 0x5A", Set::feature, "[0-Fh] Four bits = 5\n", 0x0A, 4, "", FC_TYPE_NUM, 4, 1, {0x5A}, 0},
        {"maximum 0: no bytes", Set::feature, "[0-0] Value = 5\n", 0, 0, "", FC_TYPE_NUM, 0, 0, {}, 0},
        {"no -: no bytes", Set::feature, "[FFh] Value = 5\n", 0, 0, "", FC_TYPE_NUM, 0, 0, {}, 0},
        {"no bytes, but pending bits", Set::feature, "[0-0] Value = 5\n", 0x03, 4, "", FC_TYPE_NUM, 0, 1, {0x53}, 4},
        {"a - after the bracket is no range", Set::feature, "[0] Max-Speed = 5\n", 0, 0, "", FC_TYPE_NUM, 0, 0, {}, 0},
        {"a decimal maximum beyond 32 bits",
         Set::feature,
         "[0-99999999999] Value = 5\n",
         0,
         0,
         "",
         FC_TYPE_NUM,
         0,
         0,
         {},
         0},
        {"the largest decimal maximum",
         Set::feature,
         "[0-4294967295] Value = 5\n",
         0,
         0,
         "",
         FC_TYPE_NUM,
         32,
         4,
         {0x05, 0, 0, 0},
         0},
        {"a carried value keeps its low 32 bits",
         Set::feature,
         "[0-FFFFFFFFh] Value = 12345678\n",
         0x05,
         4,
         "",
         FC_TYPE_NUM,
         32,
         5,
         {0x85, 0x67, 0x45, 0x23, 0x00},
         4},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = run(c.set, c.line, c.carry, c.carry_bits);
        EXPECT_EQ(p.stripped, c.stripped.empty() ? c.line : c.stripped);
        EXPECT_EQ(p.type, c.type);
        // The FC_ kind bits are tested for rows of all three sets, which works only while the UI_
        // and AC_ kinds use the same bits.
        if ((c.type & (FC_TYPE_CHAR | FC_TYPE_NUM)) != 0) {
            EXPECT_EQ(p.stripped[static_cast<std::size_t>(p.index) - 1], '[') << "the index follows the bracket";
        } else {
            // Comment lines, lines that are too short and lines without '[' have no kind. The
            // decoders do not look at the type: the row "; [0-FFh] checksum = 12" still yields 8
            // bits and 0x12, so a caller has to test the type word before using a value.
            EXPECT_EQ(p.index, 0);
        }
        // The numeric columns of a character row are not compared; the size of such a field is
        // read by getFeatureCfgDataCharSize.
        if ((c.type & FC_TYPE_CHAR) == 0) {
            EXPECT_EQ(p.width, c.width);
            EXPECT_EQ(p.count, c.count);
            EXPECT_EQ(p.bytes, c.bytes);
            // A failed decode has to hand back the caller's carry count, so that pending bits are
            // not taken as consumed.
            EXPECT_EQ(p.used, c.count < 0 ? c.carry_bits : c.used);
        }
    }
}

// The first keyword of a set found in the line names it, in the set's own
// order; the signature keywords need their trailing blank.
TEST(FeatureCfgParser, KeywordOrders) {
    struct Case {
        Set set;
        const char* name;
        std::uint16_t bit;
    };
    // Rows with two keywords put a later one of the set behind an earlier one, so a changed search
    // order reports the wrong bit. Rows with 0 hold text that is no keyword of the chosen set,
    // such as "Personality Control" among the user-information lines.
    const Case cases[] = {
        {Set::feature, "checksum of subsystem vendor ID", FC_TYPE_CHECKSUM},
        {Set::feature, "Personality Control subsystem device ID", FC_TYPE_PERSONALITY_CTRL},
        {Set::feature, "subsystem vendor ID and subsystem device ID", FC_TYPE_VENDOR_ID},
        {Set::feature, "subsystem device ID FCFG Signature x", FC_TYPE_DEVICE_ID},
        {Set::feature, "FCFG Signature Minor Version", FC_TYPE_SIGNATURE_ID},
        {Set::feature, "FCFG Signature", 0},
        {Set::feature, "Minor Version Update version", FC_TYPE_MINOR_VERSION},
        {Set::feature, "Update version Major version", FC_TYPE_UPDATE_VERSION},
        {Set::feature, "MAJOR VERSION", FC_TYPE_MAJOR_VERSION},
        {Set::feature, "Signature x", 0},
        {Set::user_info, "Checksum Subsystem vendor ID", UI_TYPE_CHECKSUM},
        {Set::user_info, "subsystem VENDOR id Subsystem device ID", UI_TYPE_VENDOR_ID},
        {Set::user_info, "Subsystem device ID Signature x", UI_TYPE_DEVICE_ID},
        {Set::user_info, "Signature File Version Minor", UI_TYPE_SIGNATURE_ID},
        {Set::user_info, "File Version Minor File Version Major", UI_TYPE_MINOR_VERSION},
        {Set::user_info, "File Version Major File Version Subminor", UI_TYPE_MAJOR_VERSION},
        {Set::user_info, "File Version Subminor", UI_TYPE_SUBMINOR_VERSION},
        {Set::user_info, "Personality Control", 0},
        {Set::active, "Signature Checksum", AC_TYPE_SIGNATURE_ID},
        {Set::active, "Checksum Config Bit Mask", AC_TYPE_CHECKSUM},
        {Set::active, "Config Bit Mask Port Number", AC_TYPE_CONFIG_BIT_MASK},
        {Set::active, "Port Number Max Bandwidth", AC_TYPE_PORT_NUMBER},
        {Set::active, "Max Bandwidth Min Bandwidth", AC_TYPE_MAX_BANDWIDTH},
        {Set::active, "Min Bandwidth NPAR VLAN Tag", AC_TYPE_MIN_BANDWIDTH},
        {Set::active, "npar vlan tag", AC_TYPE_NPAR_VLAN_TAG},
        {Set::active, "Subsystem vendor ID", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is joined to "= 1" without a blank, which is why "FCFG Signature" alone stays
        // unrecognised while "FCFG Signature Minor Version" is a signature line.
        const Parsed p = run(c.set, std::string("[0-FFh] ") + c.name + "= 1\n");
        EXPECT_EQ(p.type, c.bit | FC_TYPE_NUM);
    }
}

// The type step of a null line; the decoders without a line or with a carry
// or width that the value bytes cannot hold.
TEST(FeatureCfgParser, NullLinesAndOutOfRangeArguments) {
    EXPECT_EQ(parseFeatureCfgDataType(nullptr), 0);
    // A null line has to reset the type word; otherwise the type of the line parsed before it
    // would be read.
    EXPECT_EQ(getFeatureCfgDataType(), FC_TYPE_UNKNOWN);
    EXPECT_EQ(getFeatureCfgDataNumSize(nullptr, 0), 0);
    // A missing line is a failed decode, -1, and not the 0 of a field without bits.
    EXPECT_EQ(getFeatureCfgDataNumBufSize(nullptr, 8, 0, 0), -1);

    const char line[] = "[0-FFh] Value = 12\n";
    EXPECT_EQ(getFeatureCfgDataNumBufSize(line, 8, 0, 8), -1) << "a carry holds at most 7 bits";
    EXPECT_EQ(getFeatureCfgDataNumBufSize(line, 4088, 0, 0), -1) << "more bytes than the value holds";
    // Rounding this width up to whole bytes would overflow 32 bits, so it has to be refused before
    // any arithmetic.
    EXPECT_EQ(getFeatureCfgDataNumBufSize(line, 0x7FFFFFFF, 0, 0), -1);
    // 4087 bits and 7 carried ones make 4094, which round up to 512 bytes.
    EXPECT_EQ(getFeatureCfgDataNumBufSize(line, 4087, 0x7F, 7), 512) << "the largest value the parser holds";
    Bytes out(512, 0xEE);
    getFeatureCfgDataNum(out.data());
    // 12h shifted left by 7 is 900h, whose low byte is 0, so the first byte is the carry 7Fh
    // alone.
    EXPECT_EQ(out[0], 0x7F | (0x12 << 7 & 0xFF));
    EXPECT_EQ(out[511], 0);
    EXPECT_EQ(getFeatureCfgDataNumBufSize(line, 8, 0x01, -3), 1) << "a negative count carries nothing";
    getFeatureCfgDataNum(out.data());
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(getFeatureCfgDataNumBufSize(line, -5, 0, 0), 0) << "a negative width is no width";
    // Checks only that a null buffer is accepted.
    getFeatureCfgDataNum(nullptr);
}

TEST(FeatureCfgParser, SignatureTests) {
    struct Case {
        std::uint32_t value;
        int feature, user_info, active;
    };
    // Each of the first three values must be accepted by one test and refused by the other two.
    // 46474347h holds the bytes of the first in another order and DEFADEFAh is the third
    // byte-reversed, so a test that ignored byte order would fail.
    const Case cases[] = {
        {0x47434647, 1, 0, 0}, {0x5A5A5A5A, 0, 1, 0}, {0xFADEFADE, 0, 0, 1},
        {0x46474347, 0, 0, 0}, {0xDEFADEFA, 0, 0, 0}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Only zero against nonzero is compared, which leaves the functions free in their value
        // for true.
        EXPECT_EQ(isWennaFeatureCfgSignature(c.value) != 0, c.feature != 0);
        EXPECT_EQ(isWennaUserInfoAreaSignature(c.value) != 0, c.user_info != 0);
        EXPECT_EQ(isWennaActiveConfigAreaSignature(c.value) != 0, c.active != 0);
    }
}

// The line helpers the builders use.
TEST(FeatureCfgParser, LineHelpers) {
    const char text[] = "[\"12\"] Name = \"x\"";
    EXPECT_EQ(GetFeatureCfgIndex(text, '"', 0), 1);
    // A search begun at 2, behind the opening quote at 1, finds the closing quote at 4.
    EXPECT_EQ(GetFeatureCfgIndex(text, '"', 2), 4);
    EXPECT_EQ(GetFeatureCfgIndex(text, '=', 0), 12);
    EXPECT_EQ(GetFeatureCfgIndex(text, 'q', 0), -1);
    EXPECT_EQ(GetFeatureCfgIndex(text, '"', 100), -1);
    // A negative start is answered like a missing character, so the result of a failed search can
    // be passed on as the next start.
    EXPECT_EQ(GetFeatureCfgIndex(text, '"', -1), -1);
    EXPECT_EQ(GetFeatureCfgIndex(nullptr, '"', 0), -1);

    // The whole line is kept, however long.
    std::string long_line = " \t " + std::string(300, 'a') + "\n";
    std::vector<char> buffer(long_line.begin(), long_line.end());
    buffer.push_back('\0');
    // The same pointer comes back: the text is moved to the front of the buffer, not skipped over,
    // so code that keeps the buffer sees the stripped line.
    EXPECT_EQ(IgnoreFeatureCfgWhiteSpace(buffer.data()), buffer.data());
    EXPECT_EQ(std::string(buffer.data()), std::string(300, 'a') + "\n");
    char blanks[] = "  \t ";
    EXPECT_STREQ(IgnoreFeatureCfgWhiteSpace(blanks), "");
    EXPECT_EQ(IgnoreFeatureCfgWhiteSpace(nullptr), nullptr);

    struct SizeCase {
        const char* line;
        int index;
        int size;
    };
    // Reading starts behind the character at the index, passes blanks and takes the digits; text
    // that begins otherwise counts 0. An index outside the line also gives 0, and an oversized
    // number is capped at 1 << 24, which is 16777216.
    const SizeCase sizes[] = {
        {"[\"32\"] Name = \"x\"", 1, 32},
        {"[\" \t 7\"] Name", 1, 7},
        {"[\"\"] Name", 1, 0},
        {"[\"x9\"] Name", 1, 0},
        {"[\"12\"] Name", 40, 0},
        {"[\"12\"] Name", -1, 0},
        {"[ 5] Name", 1, 5},
        {"[\"99999999999\"]", 1, 1 << 24},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(getFeatureCfgDataCharSize(c.line, c.index), c.size);
    }
    EXPECT_EQ(getFeatureCfgDataCharSize(nullptr, 1), 0);

    struct TextCase {
        const char* line;
        int size;
        const char* out;  // what the buffer holds after the call
    };
    // The text after '=' is copied only when it stands between two quotes and is exactly as long
    // as the given size, so abc and abcde are both refused for 4. A refused text leaves the buffer
    // as it was.
    const TextCase texts[] = {
        {"[\"4\"] Name = \"abcd\"", 4, "abcd"},  {"[\"4\"] Name = \"abc\"", 4, "...."},
        {"[\"4\"] Name = \"abcde\"", 4, "...."}, {"[\"4\"] Name = \"abcd", 4, "...."},
        {"[\"0\"] Name = \"\"", 0, "...."},      {"[\"4\"] Name = abcd", 4, "...."},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.line);
        // Five bytes for four characters: the initializer's NUL in the last one ends the string,
        // so the call need not write one.
        char out[5] = "....";
        getFeatureCfgDataChar(c.line, c.size, out);
        EXPECT_STREQ(out, c.out);
    }
    char out[5] = "....";
    getFeatureCfgDataChar("[\"4\"] Name = \"abcd\"", -1, out);
    getFeatureCfgDataChar(nullptr, 4, out);
    EXPECT_STREQ(out, "....");
}

// The type word and the decoded value of one thread are not another's.
TEST(FeatureCfgParser, StateBelongsToTheThread) {
    const Parsed here = run(Set::feature, "[0-FFFFh] Checksum = BEEF\n");
    // This field leaves 3 bits used (8 plus a carry of 3) while the one parsed before ends on a
    // byte boundary, so shared state would show as 3 below. The join makes sure the other thread's
    // writes are done by then.
    std::thread([] { run(Set::active, "[0-FFh] Port Number = 7\n", 0x1, 3); }).join();
    EXPECT_EQ(getFeatureCfgDataType(), here.type);
    EXPECT_EQ(getFeatureCfgDataNumBufUsed(), 0);
    Bytes out(2);
    getFeatureCfgDataNum(out.data());
    EXPECT_EQ(out, (Bytes{0xEF, 0xBE}));
}

// The walk's own width and value readers answer as the exported ones.
TEST(FeatureCfgParser, WalkReadersAreTheExportedOnes) {
    // The lines cover a plain width, one that crosses a byte, a maximum beyond 32 bits and a line
    // with neither range nor value.
    for (const char* line : {"[0-FFh] a = 5\n", "[0-100h] b = 1FF\n", "[0-99999999999] c = 1\n", "[x] d\n"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(morix::featurecfg::num_width(line, 1), getFeatureCfgDataNumSize(line, 1));
        const std::uint32_t count = morix::featurecfg::decode_value(line, 9, 0x1, 1);
        // The walk's count is unsigned and 32 bits wide; it is narrowed to the exported type so
        // that both sides compare as the same signed value.
        EXPECT_EQ(static_cast<std::int16_t>(count), getFeatureCfgDataNumBufSize(line, 9, 0x1, 1));
    }
}

}  // namespace
