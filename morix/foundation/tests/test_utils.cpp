// Text and number helpers: parsers, converters, comparison, trimming,
// cleaning copies, file names and substring buffers.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "coreutil_internal.h"
#include "utils_internal.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The port id test uses this type too, with three bytes in place of eight. Rows that must fail
// leave the bytes empty, since they are not compared.
struct WwnCase {
    const char* text;
    int status;
    Bytes bytes;  // expected content when status is 0
};

// The separated form has 23 characters, 8 pairs and 7 separators, and the plain form has 16.
// Colon, dash and dot may be mixed within one text, and hex digits may be in either case. A
// malformed text gives 130, a null one -1.
TEST(WwnText, ParsesBothFormsAndRejectsBadTexts) {
    const Bytes wwn{0x21, 0x00, 0x00, 0xe0, 0x8b, 0x05, 0x05, 0x04};
    const std::vector<WwnCase> cases{
        {"21:00-00.e0:8b-05.05:04", 0, wwn},  {"210000e08b050504", 0, wwn},
        {"21:00:00:E0:8B:05:05:04", 0, wwn},  {"21-00-00-e0-8b-05-05", 130, {}},  // 20 characters
        {"21:00:00:e0:8b:05:05:0g", 130, {}},                                     // bad digit
        {"21:00:00:e0_8b:05:05:04", 130, {}},                                     // bad separator
        {"210000e08b05050", 130, {}},         {"", 130, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<unsigned char, 8> out{};
        EXPECT_EQ(WWNatoi(c.text, out.data()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(Bytes(out.begin(), out.end()), c.bytes);
        }
    }
    std::array<unsigned char, 8> out{};
    EXPECT_EQ(WWNatoi(nullptr, out.data()), -1);
}

// Bytes are stored as they are parsed. The bad fifth pair stops the work after four bytes, and the
// fifth byte keeps the zero it started with. A caller must not take the output as untouched after
// a failure.
TEST(WwnText, KeepsBytesParsedBeforeAFailure) {
    std::array<unsigned char, 8> out{};
    EXPECT_EQ(WWNatoi("21:00:00:e0:zz:05:05:04", out.data()), 130);
    EXPECT_EQ(out[0], 0x21);
    EXPECT_EQ(out[3], 0xe0);
    EXPECT_EQ(out[4], 0x00);
}

// The rules are tighter than for a WWN: colon and dash separate the pairs, but the dotted text
// gives 131. A text of 7 characters fits neither the separated form of 8 nor the plain one of 6.
TEST(PortIdText, ParsesBothFormsAndRejectsBadTexts) {
    const std::vector<WwnCase> cases{
        {"01-02-03", 0, {0x01, 0x02, 0x03}},
        {"0a:0B-ff", 0, {0x0a, 0x0b, 0xff}},
        {"0a0bff", 0, {0x0a, 0x0b, 0xff}},
        {"01.02.03", 131, {}},
        {"01-02-0x", 131, {}},
        {"0102030", 131, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<unsigned char, 3> out{};
        EXPECT_EQ(PortIDatoi(c.text, out.data()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(Bytes(out.begin(), out.end()), c.bytes);
        }
    }
}

TEST(NumberText, DecimalBinaryAndHexRules) {
    // An empty text counts as 0 and not as an error, so a caller that needs a number must check
    // for emptiness itself.
    EXPECT_EQ(CheckNumber(""), 0);
    EXPECT_EQ(CheckNumber("12a"), -1);
    EXPECT_EQ(CheckNumber("-1"), -1);
    // Leading zeros do not switch to octal, in which 042 would be 34.
    EXPECT_EQ(CheckNumber("0042"), 42);
    EXPECT_EQ(CheckNumber(nullptr), -1);
    EXPECT_EQ(CheckLunID("17"), 17);
    // A value that does not fit is no number: never the wrapped one.
    EXPECT_EQ(CheckNumber("2147483647"), 2147483647);
    EXPECT_EQ(CheckNumber("2147483648"), -1);
    // This is 2 to the power of 32 plus 3, which would come out as 3 if it wrapped to 32 bits.
    EXPECT_EQ(CheckNumber("4294967299"), -1);
    EXPECT_EQ(CheckLunID(std::string(40, '9').c_str()), -1);

    EXPECT_EQ(ValidateBinaryString(""), 0);
    EXPECT_EQ(ValidateBinaryString("0110"), 0);
    EXPECT_EQ(ValidateBinaryString("012"), -1);
    // The digits weigh 4, 2 and 1, so "101" gives 4 + 0 + 1 = 5.
    EXPECT_EQ(bin2dec("101"), 5);
    EXPECT_EQ(bin2dec(""), 0);
    EXPECT_EQ(bin2dec("10a"), -1);

    EXPECT_EQ(CheckHexNumber("09afAF"), 0);
    EXPECT_EQ(CheckHexNumber("0x1F"), -1);
    EXPECT_EQ(CheckHexNumber(nullptr), -1);
}

TEST(NumberText, ValidateHexInputPadsToTheLengthAndRejectsPrefixes) {
    char out[8];
    // The filler shows that the rest of the buffer is really set to zero: the last byte must
    // change from 'z' to '\0', not just the one after "1F".
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(ValidateHexInput("1F", out, 8), 0);
    EXPECT_STREQ(out, "1F");
    EXPECT_EQ(out[7], '\0');
    EXPECT_EQ(ValidateHexInput("0x1F", out, 8), 135);
    EXPECT_EQ(ValidateHexInput("123456789", out, 8), 135);
    EXPECT_EQ(ValidateHexInput(nullptr, out, 8), 135);
}

// The readers differ in what they tolerate. hexToDec accepts blanks around the digits but gives 0
// for a "0x" prefix, and HexToLong accepts blanks and a sign and stops at the first other
// character, so "+10g5" is 0x10 = 16. HexToULong gives 0 for a leading blank. A result of 0 may
// thus mean either zero or unusable text.
TEST(NumberText, HexValueReaders) {
    EXPECT_EQ(hexToDec("1F"), 31u);
    EXPECT_EQ(hexToDec(" 1F "), 31u);
    EXPECT_EQ(hexToDec("0x1F"), 0u);
    EXPECT_EQ(hexToDec(nullptr), 0u);
    EXPECT_EQ(hexToDec("FFFFFFFF"), 0xFFFFFFFFu);

    EXPECT_EQ(HexToLong("  -1f"), -31);
    EXPECT_EQ(HexToLong("+10g5"), 16);
    EXPECT_EQ(HexToLong("123456789abcdef0"), 0x123456789abcdef0LL);
    EXPECT_EQ(hexToDec2("-a"), -10);
    EXPECT_EQ(HexToULong("ffffffffffff"), 0xffffffffffffULL);
    EXPECT_EQ(HexToULong(" 12"), 0u);
    EXPECT_EQ(HexToULong(nullptr), 0u);
    EXPECT_EQ(HexToULong64("Ab"), 0xabu);

    EXPECT_EQ(TrimHexString("0x1f"), 31u);
    // Without the prefix the digits are read as decimal, so "42" is 42 and not 0x42 = 66. A null
    // text gives the largest 32-bit value, which keeps it apart from the 0 of a bad text.
    EXPECT_EQ(TrimHexString("42"), 42u);
    EXPECT_EQ(TrimHexString("x"), 0u);
    EXPECT_EQ(TrimHexString(nullptr), 0xFFFFFFFFu);
}

TEST(NumberText, FillDataPatternWithAndWithoutSeparators) {
    std::array<unsigned char, 8> out{};
    EXPECT_EQ(FillDataPattern("a55a", out.data()), 0);
    EXPECT_EQ(out[0], 0xa5);
    EXPECT_EQ(out[1], 0x5a);
    // The array is cleared so that the zero in the fourth place shows that only three bytes were
    // written.
    out = {};
    EXPECT_EQ(FillDataPattern("01-02:03", out.data()), 0);
    EXPECT_EQ((Bytes{out[0], out[1], out[2], out[3]}), (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(FillDataPattern("abc", out.data()), -1);  // terminator ends the last pair
    EXPECT_EQ(FillDataPattern("a5zz", out.data()), -1);
    EXPECT_EQ(FillDataPattern("", out.data()), 0);
}

// Pairs are taken from the left, and an odd digit at the end makes a byte of its own: "7f1"
// becomes 0x7f and 0x01, not 0x07 and 0xf1. Places without digits are zero.
TEST(NumberText, BuildHexStrFillsPairsWithinTheText) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    const std::vector<Case> cases{
        {"7", {0x07, 0, 0, 0}},     {"7f", {0x7f, 0, 0, 0}}, {"7f1", {0x7f, 0x01, 0, 0}},
        {"01020304", {1, 2, 3, 4}}, {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The text sits at the very end of its allocation, so a read past
        // the terminator shows under the address sanitizer.
        const std::size_t length = std::strlen(c.text);
        std::vector<char> exact(c.text, c.text + length + 1);
        std::array<unsigned char, 4> out{};
        EXPECT_EQ(BuildHexStr(exact.data(), out.data(), 4), 0);
        EXPECT_EQ(Bytes(out.begin(), out.end()), c.bytes);
    }
    std::array<unsigned char, 4> out{};
    EXPECT_EQ(BuildHexStr(nullptr, out.data(), 4), -1);
}

TEST(Converters, NumbersToText) {
    char buffer[64];
    EXPECT_STREQ(itoa(26, buffer, 16), "1a");
    EXPECT_STREQ(itoa(5, buffer, 2), "101");
    EXPECT_STREQ(itoa(0, buffer, 10), "0");
    EXPECT_STREQ(itoa(2147483647, buffer, 2), std::string(31, '1').c_str());
    EXPECT_STREQ(itoa(10, buffer, 11), "");  // base 11 is not offered
    // Only the low byte is written: 461 is 0x1CD, which gives "CD", and -1 gives "FF".
    EXPECT_STREQ(DecToHex(461, buffer), "CD");
    EXPECT_STREQ(DecToHex(-1, buffer), "FF");
    EXPECT_EQ(int2hex(0xBEEF, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "BEEF");
    // A buffer of 4 holds 3 digits and the terminator. The leading digits are kept, so the cut
    // text stands for a different number.
    EXPECT_EQ(int2hex(0x12345678, buffer, 4), 3);  // cut to the buffer
    EXPECT_STREQ(buffer, "123");

    char* end = ConvertAsciiStrToHexStr(buffer, "AB", 0, 0);
    EXPECT_STREQ(buffer, "4142");
    // The returned pointer stands at the terminator, just behind the digits written: two
    // characters give four digits.
    EXPECT_EQ(end, buffer + 4);
    EXPECT_EQ(ConvertAsciiStrToHexStr(nullptr, "AB", 0, 0), nullptr);

    const unsigned char wwn[8] = {0x21, 0, 0, 0xE0, 0x8B, 5, 5, 4};
    EXPECT_EQ(GetStringWWN(wwn, buffer, sizeof buffer), 16);
    EXPECT_STREQ(buffer, "210000e08b050504");
    // Sixteen digits need 17 bytes with the terminator, so a size of 16 is refused and not cut.
    // The port id below fits its 7 bytes exactly.
    EXPECT_EQ(GetStringWWN(wwn, buffer, 16), -1);
    EXPECT_EQ(GetStringPortID(wwn, buffer, 7), 6);
    EXPECT_STREQ(buffer, "210000");
}

// Infinities become the largest finite value of the same sign. Values below the smallest normal
// number become zero but keep their sign, and 0x00800000, the smallest normal one, passes
// unchanged.
TEST(Converters, IntBitsToFloat) {
    EXPECT_EQ(intBitsToFloat(std::bit_cast<int32_t>(-1.0f)), -1.0f);
    EXPECT_EQ(intBitsToFloat(std::bit_cast<int32_t>(123.456f)), 123.456f);
    EXPECT_EQ(intBitsToFloat(0x7F800000), 3.4028235e38f);
    EXPECT_EQ(intBitsToFloat(static_cast<int32_t>(0xFF800000u)), -3.4028235e38f);
    const float tiny = intBitsToFloat(0x00000001);
    EXPECT_EQ(tiny, 0.0f);
    // Positive and negative zero compare equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(tiny));
    EXPECT_TRUE(std::signbit(intBitsToFloat(static_cast<int32_t>(0x80000005u))));
    EXPECT_EQ(intBitsToFloat(0x00800000), std::numeric_limits<float>::min());
}

// Only 0 means equal. The other codes name a reason and give no order: -2 for an empty first text,
// -3 for an empty second one, -4 for unequal lengths, -1 for different characters or a null. The
// result is therefore not fit for sorting.
TEST(Compare, CaseBlindComparisonAndSearch) {
    EXPECT_EQ(striscmp("abc", "ABC"), 0);
    EXPECT_EQ(striscmp("", "a"), -2);
    EXPECT_EQ(striscmp("a", ""), -3);
    EXPECT_EQ(striscmp("ab", "abc"), -4);
    EXPECT_EQ(striscmp("abd", "abc"), -1);
    EXPECT_EQ(striscmp(nullptr, "a"), -1);

    const char* hay = "Brenik FC Adapter";
    // The result points into the searched text itself, here just behind the seven characters of
    // "Brenik ".
    EXPECT_EQ(strnistr(hay, "fc adapter", 0), hay + 7);
    EXPECT_EQ(strnistr(hay, "fc adapter", 1), nullptr);
    EXPECT_EQ(strnistr(hay, "FC", 5), hay + 7);
    EXPECT_EQ(strnistr(hay, nullptr, 0), nullptr);
    const std::string long_text = std::string(300, 'a') + "needle";
    EXPECT_EQ(strnistr(long_text.c_str(), "NEEDLE", 0), nullptr);  // beyond the 255 searched

    char text[] = "MiXeD 1";
    EXPECT_STREQ(strtolower(text), "mixed 1");
    EXPECT_STREQ(strtoupper(text), "MIXED 1");
    EXPECT_STREQ(strtolwr(text), "mixed 1");
}

TEST(Trimming, BlanksAndCharacters) {
    struct Case {
        const char* in;
        void (*op)(char*);
        const char* out;
    };
    const std::vector<Case> cases{
        {"  a b \t", Trim, "a b"}, {" \t ", Trim, ""}, {"a  ", RTrim, "a"}, {"\t a ", LTrim, "a "}, {"", Trim, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The functions write in place, so each case works on its own copy. The string object
        // keeps its old size after the trim, which is why the comparison goes through c_str and
        // stops at the new terminator.
        std::string text(c.in);
        c.op(text.data());
        EXPECT_STREQ(text.c_str(), c.out);
    }
    char list[] = "a, b, ";
    // The character is removed wherever it stands, not only at the end; the blanks stay. LTrimBuf
    // below does the same to inner dashes.
    EXPECT_STREQ(TrimBuf(list, ','), "a b ");
    char slashes[] = "///";
    // The first character is kept even when it matches, so a root path does not turn into an empty
    // one.
    EXPECT_STREQ(RTrimBuf(slashes, '/'), "/");
    char path[] = "/a/b//";
    EXPECT_STREQ(RTrimBuf(path, '/'), "/a/b");
    char inner[] = "x-y-z";
    EXPECT_STREQ(LTrimBuf(inner, '-'), "xyz");
    RTrim(nullptr);
    EXPECT_EQ(RTrimBuf(nullptr, 'a'), nullptr);
}

TEST(Cleaning, CopiesKeepTheirClasses) {
    struct Case {
        int (*op)(const char*, char*);
        const char* in;
        const char* out;
    };
    // CleanStr keeps inner blanks, CleanStr3 keeps digits and dots, and CleanDeviceStr drops
    // blanks and the underscore but keeps brackets, slash, dash and dot. StripEndWhiteSpace
    // removes inner blanks as well and adds "-2312" to a BKB2340 model that does not carry it yet.
    const std::vector<Case> cases{
        {CleanStr, " a b\x01!", "a b!"},
        {CleanStr2, "\tx y\x7f", "x y"},
        {CleanStr3, "v1.2-3a", "1.23"},
        {CleanDeviceStr, "BK 26(x)/y-z.1_", "BK26(x)/y-z.1"},
        {StripEndWhiteSpace, " BK2692  FC ", "BK2692FC"},
        {StripEndWhiteSpace, "BKB2340 blade", "BKB2340blade-2312"},
        {StripEndWhiteSpace, "BKB2340-2312", "BKB2340-2312"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::array<char, 64> out{};
        EXPECT_EQ(c.op(c.in, out.data()), 0);
        EXPECT_STREQ(out.data(), c.out);
    }
    std::array<char, 8> out{};
    EXPECT_EQ(CleanStr("", out.data()), -1);
    EXPECT_EQ(StripEndWhiteSpace(nullptr, out.data()), -1);
}

TEST(Cleaning, ModelSuffixNeverOutgrowsTheModelField) {
    // The suffix of 5 characters would make this 34. The output array has 64 bytes, so the suffix
    // is left out because of the model length and not for lack of room here.
    const std::string model = "BKB2340" + std::string(22, 'X');  // 29 characters
    std::array<char, 64> out{};
    ASSERT_EQ(StripEndWhiteSpace(model.c_str(), out.data()), 0);
    EXPECT_EQ(std::string(out.data()), model);
}

TEST(FileNames, Extensions) {
    char ext[32] = "old";
    EXPECT_STREQ(GetFileExtension("fw.image.BIN", ext), "BIN");
    // The buffer still holds "BIN" from the call before. It must be emptied, so that a caller who
    // ignores the null result does not read an old extension.
    EXPECT_EQ(GetFileExtension("noext", ext), nullptr);
    EXPECT_STREQ(ext, "");
    EXPECT_EQ(CheckFileExtension("bin", "BIN"), 0);
    EXPECT_EQ(CheckFileExtension("bin", "hex"), 140);
    EXPECT_EQ(CheckFileExtension(nullptr, "bin"), 140);

    char name[32] = "a.b.c";
    EXPECT_EQ(GetFileNameNoExtension(name, sizeof name), 0);
    // Only the part after the last dot goes. A name without a dot is left alone and still counts
    // as success.
    EXPECT_STREQ(name, "a.b");
    char plain[32] = "plain";
    EXPECT_EQ(GetFileNameNoExtension(plain, sizeof plain), 0);
    EXPECT_STREQ(plain, "plain");
    EXPECT_EQ(GetFileNameNoExtension(plain, 0), -1);
    EXPECT_EQ(GetFileNameNoExtension(nullptr, 8), -1);
}

// The arguments are the start and the count. A start equal to the length is allowed and gives an
// empty text, one past it gives null, and so does a count that runs over the end: 1 + 3 is more
// than the 3 characters of "abc". The caller owns the copy and releases it with CoreFree.
TEST(Substrings, AllocatedCopies) {
    char* copy = substring("abcdef", 2, 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "cde");
    CoreFree(copy);
    copy = substring("abc", 3, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    CoreFree(copy);
    EXPECT_EQ(substring("abc", 4, 0), nullptr);
    EXPECT_EQ(substring("abc", 1, 3), nullptr);
    EXPECT_EQ(substring(nullptr, 0, 0), nullptr);
}

// A request for more than the text holds returns the earlier result and no error: asking for 5
// characters of "abc" gives "ef" again. Callers must check the length first, and copy the result
// if they need it after another call. A count of 1024 gives null, while 1023 still fits beside the
// terminator.
TEST(Substrings, StaticBuffersKeepThePreviousResult) {
    EXPECT_STREQ(right("abcdef", 2), "ef");
    EXPECT_STREQ(right("abc", 5), "ef");
    EXPECT_EQ(right("abc", 1024), nullptr);
    EXPECT_STREQ(left("abcdef", 3), "abc");
    EXPECT_STREQ(left("ab", 3), "abc");
    EXPECT_STREQ(mid("abcdef", 1, 2), "bc");
    EXPECT_STREQ(mid("abcdef", 5, 2), "bc");
    EXPECT_STREQ(mid("abcdef", 6, 0), "");
    const std::string long_text(1100, 'q');
    EXPECT_EQ(std::strlen(left(long_text.c_str(), 1023)), 1023u);
}

TEST(Substrings, StrSafeCatCutsAndZeroes) {
    char six[6] = "abc";
    six[4] = 'x';
    // Six bytes hold five characters and the terminator, so "abc" takes only "de" from "defg". The
    // cut is not reported, since the result is 0 as usual.
    EXPECT_EQ(StrSafeCat(six, sizeof six, "defg"), 0);
    EXPECT_STREQ(six, "abcde");
    // The bytes behind the old terminator are filled on purpose, to show that the whole rest of
    // the buffer is cleared and not just one terminator written.
    char wide[10] = {'a', 'b', 0, 'j', 'j', 'j', 'j', 'j', 'j', 'j'};
    EXPECT_EQ(StrSafeCat(wide, sizeof wide, "c"), 0);
    EXPECT_STREQ(wide, "abc");
    for (std::size_t i = 3; i < sizeof wide; ++i) EXPECT_EQ(wide[i], 0) << i;
    EXPECT_EQ(StrSafeCat(six, 0, "a"), -1);
    EXPECT_EQ(StrSafeCat(nullptr, 4, "a"), -1);

    unsigned char bytes[4] = {9, 9, 9, 9};
    // A text shorter than the count copies nothing, yet the result is 0. The first byte still
    // holds 9, so success does not prove that the array was filled.
    EXPECT_EQ(StringToArray("abc", 4, bytes), 0);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(StringToArray("abcd", 4, bytes), 0);
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    EXPECT_EQ(StringToArray(nullptr, 4, bytes), -1);
}

}  // namespace
