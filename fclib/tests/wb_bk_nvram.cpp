// White-box tests of the NVRAM parameter table, the NVRAM checksum, the VPD
// field reader and the choice of NVRAM and VPD source per adapter.
#include "bk_nvram.h"
#include "bk_nvram_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Image = std::array<std::uint8_t, 512>;

// Builds 512-byte images and VPD records in memory, hands them to the parameter accessors, the
// checksum routine and the VPD field reader, and compares the status and bytes that come back with
// values worked out by hand. Words are written and read here lowest byte first, so a wrong byte
// order or a disturbed neighbour bit shows in the comparison. VPD input is assembled by a chained
// builder, and a shared read helper presets the output to 0xEE to tell zeroed bytes from unwritten
// ones. The choice of region or callback is checked from a table of devices and needs no image.
std::uint32_t word_at(const Image& img, std::size_t at) {
    return img[at] | (img[at + 1] << 8) | (img[at + 2] << 16) | (std::uint32_t{img[at + 3]} << 24);
}
// Stores v lowest byte first, the inverse of word_at: 0x0000A000 at 0x34 puts 0xA0 into byte 0x35
// and zero into the other three. The caller must keep at + 3 below 512, because std::array
// indexing is unchecked.
void put_word(Image& img, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Casts a plain number to the parameter enum, which lets the tests walk the numbers in a loop and
// also pass ones such as 200 that the accessors do not know.
EnumNVRAMVar var(int n) { return static_cast<EnumNVRAMVar>(n); }

// ---------------------------------------------------------------------------
// Parameters

// Places named by the layout, checked against images built by hand.
struct PlaceCase {
    EnumNVRAMVar nvar;
    std::size_t byte;      // image byte that holds the field's lowest bit
    std::uint8_t pattern;  // byte value put there
    std::uint32_t value;   // what the parameter then reads
};
// A pattern may set more bits than the field owns. 0xFF at 0x30 reads as 0xF because the first
// field there has four bits, 0x70 reads as 7 from the three bits above them, and 0x3C at 0x196 is
// shifted down by two to give 0xF.
const PlaceCase kPlaces[] = {
    {NVRAMVarVersion, 0x04, 0x07, 0x07},
    {NVRAMVarRiscEnableHardLoopID, 0x2C, 0x01, 1},
    {NVRAMVarNodeNameOption, 0x2D, 0x40, 1},  // bit 14 of the word at 0x2C
    {NVRAMVarFramePayloadSize, 0x0C, 0x34, 0x34},
    {NVRAMVarExecutionThrottle, 0x0E, 0x10, 0x10},
    {NVRAMVarPortName0, 0x14, 0x21, 0x21},
    {NVRAMVarPortName7, 0x1B, 0x99, 0x99},
    {NVRAMVarNodeName0, 0x1C, 0x20, 0x20},
    {NVRAMVarTimerOperationMode, 0x30, 0xFF, 0xF},
    {NVRAMVarInitConfigMode, 0x30, 0x70, 7},
    {NVRAMVarEnableNonPartOnLIHAFailure, 0x30, 0x80, 1},
    {NVRAMVarEnableFCTape, 0x31, 0x10, 1},
    {NVRAMVarFcpRspPayload, 0x34, 0x30, 3},
    {NVRAMVarDisableBIOS, 0x100, 0x02, 1},
    {NVRAMVarEnableTargetReset, 0x101, 0x08, 1},
    {NVRAMVarBootLUNNumber, 0x11C, 0x05, 5},
    {NVRAMVarForceWorldLogin, 0x144, 0x80, 1},
    {NVRAMVarAlt3BootLUNNumber, 0x140, 0x33, 0x33},
    {NVRAMVarSubSystemDeviceID1, 0x1FA, 0x75, 0x75},
    {NVRAMVarEnableDistanceSupport, 0x196, 0x3C, 0xF},
    {NVRAMVarScmrProfile, 0xB5, 0xA5, 0xA5},
    {NVRAMVarNVMeEnableBit, 0x145, 0x40, 1},
    {NVRAMVarAlt7BootPortName7, 0x1CB, 0x42, 0x42},
    {NVRAMVarEnableVirtualLane, 0xC1, 0x04, 1},
};

TEST(NvramParams, ReadTheirPlacesInTheImage) {
    for (const PlaceCase& c : kPlaces) {
        // Each case starts from a zero image, so a field read from the wrong place gives 0 and not
        // a leftover of the case before.
        Image img{};
        img[c.byte] = c.pattern;
        EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), c.nvar), c.value) << "parameter " << c.nvar;
    }
}

TEST(NvramParams, DataRateReadsAndWritesItsThreeBits) {
    Image img{};
    // 0xA000 has bits 13 and 15 set. The field covers bits 13 to 15, which hold 101 in binary,
    // hence 5.
    put_word(img, 0x34, 0x0000A000);
    EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), NVRAMVarDataRate), 5u);

    // Bits 12 to 15 start clear and the others set, so a spill to either side shows. 9 is 1001 in
    // binary; the low three bits, 001, land at bit 13 and add 0x2000.
    put_word(img, 0x34, 0xFFFF0FFF);
    EXPECT_EQ(bkfcapi_set_nvram_param(img.data(), NVRAMVarDataRate, 9), 0u);
    EXPECT_EQ(word_at(img, 0x34), 0xFFFF2FFFu) << "value 9 keeps its low three bits; other bits stay";
}

TEST(NvramParams, AbsentAndUnknownNumbers) {
    Image img;
    // With all bits set, a result of 0 cannot have been read from the image, and a stray write of
    // 0 would clear something and fail the comparison with the copy.
    img.fill(0xFF);
    const Image before = img;
    // These numbers lie within the table but have no field: a read gives 0 and a write reports
    // success while changing nothing.
    for (const int n : {2, 18, 23, 33, 49, 52, 59, 62, 66, 69, 71, 84, 91}) {
        EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), var(n)), 0u) << n;
        EXPECT_EQ(bkfcapi_set_nvram_param(img.data(), var(n), 0), 0u) << n;
    }
    EXPECT_EQ(img, before);
    // For numbers the table does not know, a read still gives 0, which a caller cannot tell from a
    // stored zero; only the write reports the bad number, with 6.
    EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), var(188)), 0u);
    EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), var(200)), 0u);
    EXPECT_EQ(bkfcapi_set_nvram_param(img.data(), var(188), 1), 6u);
    EXPECT_EQ(img, before);
}

TEST(NvramParams, WholeWordParameters) {
    Image img{};
    // 0x1FC is the last word of the image. Writing all ones and then zero shows that each of the
    // 32 bits can be both set and cleared, which a mask built by shifting through the full width
    // could get wrong.
    put_word(img, 0x1FC, 0x89ABCDEF);
    EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), NVRAMVarCheckSum), 0x89ABCDEFu);
    EXPECT_EQ(bkfcapi_set_nvram_param(img.data(), NVRAMVarCheckSum, 0xFFFFFFFF), 0u);
    EXPECT_EQ(word_at(img, 0x1FC), 0xFFFFFFFFu);
    EXPECT_EQ(bkfcapi_set_nvram_param(img.data(), NVRAMVarCheckSum, 0), 0u);
    EXPECT_EQ(word_at(img, 0x1FC), 0u);
}

TEST(NvramParams, IdIsStoredUpToItsFirstZeroByte) {
    struct Case {
        std::uint32_t value;
        std::uint32_t stored;
    };
    // Bytes count from the lowest: 0x77002211 is 11 22 00 77 in memory, so the copy ends after 22
    // and the 77 is lost.
    const Case cases[] = {
        {0x77002211, 0x00002211},  // third byte zero: the fourth is dropped
        {0x20514459, 0x20514459},  // no zero byte: whole
        {0x11223300, 0x00000000},  // first byte zero
        {0x00332211, 0x00332211},
    };
    for (const Case& c : cases) {
        Image img{};
        // The old word is nonzero on purpose: the expected 0x00002211 proves that the bytes after
        // the end are cleared, not left over from 0xDEADBEEF.
        put_word(img, 0, 0xDEADBEEF);
        EXPECT_EQ(bkfcapi_set_nvram_param(img.data(), NVRAMVarId, c.value), 0u);
        EXPECT_EQ(word_at(img, 0), c.stored) << std::hex << c.value;
        EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), NVRAMVarId), c.stored);
    }
}

// Sets every present parameter to all ones in an empty image and records
// the bits that changed: each parameter changes exactly its field, and the
// only parameters sharing bits are the documented aliases.
TEST(NvramParams, FieldsAreDisjointExceptTheDocumentedAliases) {
    std::map<std::pair<std::size_t, int>, std::vector<int>> owners;  // (byte, bit) -> parameters
    // Starting at 1 leaves out the identifier, whose word is bytes 0 to 3. The check on
    // place.first below fails if a parameter visited here reaches into that word.
    for (int n = 1; n < NVRAMVarEnd; ++n) {
        const auto field = bk::nvram_field(static_cast<std::uint32_t>(n));
        ASSERT_TRUE(field);
        if (field->offset == bk::kAbsentParam) continue;
        Image img{};
        ASSERT_EQ(bkfcapi_set_nvram_param(img.data(), var(n), 0xFFFFFFFF), 0u);
        // Shifting a 32-bit one by 32 is undefined, so a whole-word field gets its mask as a
        // constant. A length of 3 gives (1 << 3) - 1 = 7.
        const std::uint32_t mask = field->length == 32 ? 0xFFFFFFFFu : (1u << field->length) - 1;
        EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), var(n)), mask) << n;
        int changed = 0;
        for (std::size_t byte = 0; byte < img.size(); ++byte)
            for (int bit = 0; bit < 8; ++bit)
                if (img[byte] & (1 << bit)) {
                    // Numbers are visited in rising order, so the first entry of each list is the
                    // lowest-numbered owner of that bit.
                    owners[{byte, bit}].push_back(n);
                    ++changed;
                    // A field must lie within the four bytes that start at its offset; a set bit
                    // outside them means that the table entry and the write disagree.
                    EXPECT_GE(byte, field->offset) << n;
                    EXPECT_LT(byte, field->offset + 4) << n;
                }
        // The image began as zeros, so the set bits are the written bits. Their number must equal
        // the field's length, or the write was cut short or ran over.
        EXPECT_EQ(changed, field->length) << n;
    }
    std::set<std::pair<int, int>> shared;
    for (const auto& [place, params] : owners) {
        if (place.first < 4) ADD_FAILURE() << "parameter over the identifier word";
        // Pairs the lowest owner with each further one, and the set folds repeated pairs from
        // fields of several bits. Owners 5, 9 and 12 of one bit would give {5, 9} and {5, 12}.
        for (std::size_t i = 1; i < params.size(); ++i) shared.insert({params[0], params[i]});
    }
    // Each pair must name the lower number first, as the pairs collected above do. Because the
    // sets are compared for equality, an alias that stops sharing its bit fails the test just as a
    // new overlap does.
    const std::set<std::pair<int, int>> aliases = {{NVRAMVarEnableADISC, NVRAMVarEnableFabricAssigWWPN},
                                                   {NVRAMVarTargetInquiryData, NVRAMVarEnableDPort},
                                                   {NVRAMVarSubSystemVendorID0, NVRAMVarSubSystemVendorID1},
                                                   {NVRAMVarSubSystemDeviceID0, NVRAMVarSubSystemDeviceID1}};
    EXPECT_EQ(shared, aliases);
}

TEST(NvramParams, WriteThroughOneAliasChangesTheOther) {
    Image img{};
    EXPECT_EQ(bkfcapi_set_nvram_param(img.data(), NVRAMVarEnableADISC, 1), 0u);
    EXPECT_EQ(bkfcapi_get_nvram_param(img.data(), NVRAMVarEnableFabricAssigWWPN), 1u);
    // Both names stand for bit 6 of byte 0x2C, hence 0x40 and no second bit.
    EXPECT_EQ(img[0x2C], 0x40);
}

// ---------------------------------------------------------------------------
// Checksum

TEST(NvramChecksum, LastWholeWordBalancesTheSum) {
    Image img;
    // Gives the bytes 11, 48, 85 and so on, cut to eight bits. The words are nonzero, so a sum of
    // zero has to come from the stored checksum.
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i * 37 + 11);
    bk::store_nvram_checksum(img);
    // The sum is taken modulo 2^32, so the last word ends up as the negative of the sum of the
    // words before it.
    EXPECT_EQ(bk::nvram_word_sum(img), 0u);

    // Ragged: the two bytes past the last whole word are neither summed nor
    // written; the checksum lands in bytes 4 to 7.
    std::array<std::uint8_t, 10> ragged{1, 0, 0, 0, 9, 9, 9, 9, 0xAA, 0xBB};
    // The first word is 1, so the checksum is 0 - 1 = 0xFFFFFFFF. The old 9s are replaced without
    // entering the sum.
    bk::store_nvram_checksum(ragged);
    EXPECT_EQ((std::array<std::uint8_t, 10>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB}), ragged);

    std::array<std::uint8_t, 4> one{1, 2, 3, 4};
    // With a single word nothing precedes the checksum, so it is the negative of zero and wipes
    // the four bytes.
    bk::store_nvram_checksum(one);
    EXPECT_EQ((std::array<std::uint8_t, 4>{}), one);

    std::array<std::uint8_t, 3> short_buf{1, 2, 3};
    // Three bytes have no room for a checksum word, so the buffer must come back as it was.
    bk::store_nvram_checksum(short_buf);
    EXPECT_EQ((std::array<std::uint8_t, 3>{1, 2, 3}), short_buf);
}

// ---------------------------------------------------------------------------
// VPD field reader

// Builds a VPD image record by record; the image is exactly `size` bytes
// (heap, so that a read past it is caught by the address sanitizer).
class VpdBuilder {
public:
    // The header is the tag 0x82 and a two-byte length, low byte first: a text of 17 characters
    // gives 82 11 00. Length bits above the sixteenth are dropped.
    VpdBuilder& id_string(std::string_view text) {
        bytes_.push_back(0x82);
        bytes_.push_back(static_cast<std::uint8_t>(text.size()));
        bytes_.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // Writes a length of zero even though keywords follow. The tests expect those keywords to be
    // found, so the reader has to step over the three header bytes and must not take the length as
    // the end of the area.
    VpdBuilder& area(std::uint8_t tag) {
        bytes_.insert(bytes_.end(), {tag, 0, 0});
        return *this;
    }
    // A record takes data.size() + 3 bytes: two for the keyword, one for the length, then the
    // data. The length check only reports; longer data would still be appended behind a truncated
    // length byte.
    VpdBuilder& keyword(std::string_view kw, std::string_view data) {
        EXPECT_LE(data.size(), 255u) << "a keyword's length is one byte";
        bytes_.insert(bytes_.end(), kw.begin(), kw.end());
        bytes_.push_back(static_cast<std::uint8_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // Appends bytes as they are, for headers that claim more data than follows or that stop
    // halfway.
    VpdBuilder& raw(std::vector<std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // The argument is an absolute position, not a number of bytes to add; an image already that
    // long stays as it is.
    VpdBuilder& pad_to(std::size_t at, std::uint8_t fill = 0) {
        if (bytes_.size() < at) bytes_.resize(at, fill);
        return *this;
    }
    VpdBuilder& end() {
        bytes_.push_back(0x78);
        return *this;
    }
    // Works on a copy, which is cut or filled with 0xFF to the exact size. A cut may fall inside a
    // record, which is how the tests make input that ends early.
    std::vector<std::uint8_t> image(std::size_t size = 512) const {
        std::vector<std::uint8_t> out(bytes_);
        out.resize(size, 0xFF);
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Keyword records that fill the image up to byte `bytes` (at least 3).
VpdBuilder filler(std::size_t bytes) {
    VpdBuilder b;
    for (std::size_t left = bytes; left > 0;) {
        // A record holds at most 3 + 255 = 258 bytes. Taking no more than left - 3 leaves room for
        // the next header: 260 splits into 257 and 3, whereas 258 would leave 2, too few for a
        // record.
        const std::size_t record = left > 258 ? std::min<std::size_t>(left - 3, 258) : left;
        b.keyword("YY", std::string(record - 3, 'y'));
        left -= record;
    }
    return b;
}

// The text ends at the first zero byte, while raw keeps the whole output buffer, so tests can also
// check what follows the terminator.
struct VpdResult {
    int status;
    std::string text;
    std::vector<std::uint8_t> raw;
};
VpdResult read_field(const std::vector<std::uint8_t>& vpd, std::string_view tag, std::size_t bufsz = 32) {
    // The 0xEE fill makes the later checks for zeroed output meaningful, since a buffer the reader
    // never touched would not pass them.
    std::vector<std::uint8_t> out(bufsz, 0xEE);
    const std::vector<std::uint8_t> t(tag.begin(), tag.end());
    const int st = bk::vpd_field(vpd, t, out);
    std::string text(out.begin(), out.end());
    // The length is bounded by the buffer because a full one carries no terminator.
    text.resize(strnlen(text.c_str(), text.size()));
    return {st, text, out};
}

VpdBuilder typical() {
    // The chained calls return a reference to the temporary builder; std::move lets its bytes be
    // moved into the result before the temporary is destroyed.
    return std::move(VpdBuilder{}
                         .id_string("Brenik FC adapter")
                         .area(0x90)
                         .keyword("PN", "BK-2690")
                         .keyword("SN", "RFD1234X9")
                         .keyword("EC", "A1")
                         .keyword("RV", "\x01")
                         .area(0x91)
                         .keyword("V1", "9.12")
                         .end()
                         .keyword("ZZ", "hidden"));
}

TEST(VpdField, FindsKeywordsAndTheIdentifierString) {
    const auto vpd = typical().image();
    struct Case {
        std::string_view tag;
        // 0 means found and 1 not found. With 1 the text must be empty, so the reader has to clear
        // the output even when it has nothing to give.
        int status;
        std::string_view text;
    };
    const Case cases[] = {
        {"SN", 0, "RFD1234X9"},
        {"PN", 0, "BK-2690"},
        {"V1", 0, "9.12"},                 // inside the read-write area
        {"\x82", 0, "Brenik FC adapter"},  // the identifier string by its tag
        {"ZZ", 1, ""},                     // behind the end tag
        {"MN", 1, ""},                     // absent
        {"S", 1, ""},                      // one byte other than the identifier tag
        {"SNX", 1, ""},                    // three-byte tags match nothing
    };
    for (const Case& c : cases) {
        const VpdResult r = read_field(vpd, c.tag);
        EXPECT_EQ(r.status, c.status) << c.tag;
        EXPECT_EQ(r.text, c.text) << c.tag;
    }
}

TEST(VpdField, BlankOrEmptyFieldsAreNotFound) {
    // Each keyword is present in the image, yet eight spaces, a length of zero and mixed white
    // space all have to give the same answer as an absent one.
    const auto vpd = VpdBuilder{}.keyword("SN", "        ").keyword("EC", "").keyword("MN", " \t\r\n").end().image();
    for (const std::string_view tag : {"SN", "EC", "MN"}) {
        const VpdResult r = read_field(vpd, tag);
        EXPECT_EQ(r.status, 1) << tag;
        EXPECT_EQ(r.raw, std::vector<std::uint8_t>(32, 0)) << "output zeroed: " << tag;
    }
    EXPECT_EQ(read_field(typical().image(), "SN", 0).status, 1) << "no room: nothing to take";
    EXPECT_EQ(read_field(typical().image(), "").status, 1);
}

TEST(VpdField, CopiesAsAStringWithinTheBuffer) {
    // The explicit length of 5 carries the zero byte and the CD behind it into the record; a plain
    // literal would end at the zero.
    const auto vpd = VpdBuilder{}.keyword("SN", std::string_view("AB\0CD", 5)).keyword("EC", "ABCDEFGH").end().image();
    const VpdResult stop = read_field(vpd, "SN", 8);
    EXPECT_EQ(stop.status, 0);
    EXPECT_EQ(stop.raw, (std::vector<std::uint8_t>{'A', 'B', 0, 0, 0, 0, 0, 0})) << "stops at the zero byte";

    // Eight characters cut to four still give status 0, so a caller learns nothing of the cut and
    // must not treat the output as a terminated string.
    const VpdResult exact = read_field(vpd, "EC", 4);
    EXPECT_EQ(exact.status, 0);
    EXPECT_EQ(exact.raw, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'})) << "full buffer: no terminator";
}

// In the first image the SN header stands at 503 and its data at 506, so twelve bytes would end at
// 518. In the third the length 0x01FF is 511, and with the three header bytes the walk continues
// at 514, already past the limit.
TEST(VpdField, NothingIsReadAtOrPastByte512) {
    // A record whose data would run past byte 512 of a larger image.
    const auto straddling = filler(500).area(0x90).keyword("SN", "0123456789AB").image(1024);
    // Keyword header cut by the end of a 512-byte image.
    const auto cut_header = filler(510).raw({'S', 'N'}).image(512);
    // A long identifier string skips the walk beyond 512.
    const auto long_id = VpdBuilder{}.raw({0x82, 0xFF, 0x01}).pad_to(600).keyword("SN", "beyond").image(1024);
    // An image smaller than 512 bytes is walked only as far as it goes.
    const auto short_image = VpdBuilder{}.keyword("PN", "x").image(6);
    for (const auto* vpd : {&straddling, &cut_header, &long_id, &short_image}) {
        const VpdResult r = read_field(*vpd, "SN");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.raw, std::vector<std::uint8_t>(32, 0));
    }
    // The identifier string's wanted bytes inside the image are taken even
    // when its length reaches past it.
    const auto big_id = VpdBuilder{}.raw({0x82, 0x00, 0x04}).raw({'I', 'D', '!'}).image(512);
    // The length bytes 00 04 mean 1024, but a buffer of 3 needs only bytes 3 to 5. A keyword whose
    // data overruns is refused, as the first image above shows; the identifier string is not.
    EXPECT_EQ(read_field(big_id, "\x82", 3).text, "ID!");
}

TEST(VpdField, LegacyEntryReadsAFixed512ByteImage) {
    auto vpd = typical().image(512);
    const std::uint8_t tag[2] = {'S', 'N'};
    std::array<std::uint8_t, 16> out{};
    // This entry point takes no image size, so the caller must supply a full 512 bytes. A tag
    // length of 0 and a null image both give 1, the same as a field that is not found.
    EXPECT_EQ(bkfcapi_get_field_from_vpd(vpd.data(), tag, 2, out.data(), out.size()), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "RFD1234X9");
    EXPECT_EQ(bkfcapi_get_field_from_vpd(vpd.data(), tag, 0, out.data(), out.size()), 1);
    EXPECT_EQ(bkfcapi_get_field_from_vpd(nullptr, tag, 2, out.data(), out.size()), 1);
}

TEST(AllSpaces, CLocaleWhiteSpace) {
    // Empty text counts as all spaces. A zero byte does not, nor does 0xA0, which is a no-break
    // space in Latin-1 but no white space in the C locale.
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"", 1}, {" ", 1}, {" \t\n\v\f\r", 1}, {"  a ", 0}, {std::string_view("\0", 1), 0}, {"\xA0", 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(bkfcapi_is_all_spaces(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        static_cast<std::uint32_t>(text.size())),
                  expected)
            << '"' << text << '"';
}

// ---------------------------------------------------------------------------
// Where NVRAM and VPD live

struct SourceCase {
    std::uint16_t device;
    std::uint16_t function;
    // Matters only in the FG-D rows, where 1 and 2 swap the regions for reading and writing, and 0
    // gives the same regions as 2.
    std::uint8_t active;
    std::uint32_t nvram_read;  // 0: callback
    std::uint32_t nvram_write;
    std::uint32_t vpd_read;
};
// Traced for 0x2081, function 0: with copy 1 active, NVRAM is read at 0x15 and written at 0x10D;
// with copy 2 active the two change places. In the parity rows function 3 takes the odd region
// 0x17 and function 4 the even one, 0x15.
const SourceCase kSources[] = {
    // older adapters: callbacks
    {0x2432, 0, 0, 0, 0, 0},
    {0x2532, 1, 0, 0, 0, 0},
    // FG-T and 0x8001: by parity
    {0x2031, 0, 0, 0x15, 0x15, 0x14},
    {0x2B61, 3, 0, 0x17, 0x17, 0x16},
    {0x8001, 4, 0, 0x15, 0x15, 0x14},
    // converged
    {0x0101, 1, 0, 0x17, 0x17, 0x81},
    {0x8021, 2, 0, 0x15, 0x15, 0x81},
    {0x8044, 1, 0, 0xAC, 0xAC, 0x81},
    {0x8031, 0, 0, 0xAA, 0xAA, 0x81},
    {0x8031, 5, 0, 0xAC, 0xAC, 0x81},
    // FG-Q: by function; the active copy does not matter
    {0x2261, 0, 2, 0x15, 0x15, 0x14},
    {0x2261, 1, 0, 0x17, 0x17, 0x16},
    {0x2071, 2, 1, 0xD5, 0xD5, 0xD4},
    {0x2A61, 3, 0, 0xD7, 0xD7, 0xD6},
    {0x2271, 4, 0, 0x15, 0x15, 0x14},  // other functions count as 0
    // FG-D: reads follow the active copy, writes go to the other one
    {0x2081, 0, 1, 0x15, 0x10D, 0x14},
    {0x2081, 0, 2, 0x10D, 0x15, 0x10C},
    {0x2289, 1, 1, 0x17, 0x10F, 0x16},
    {0x2289, 1, 2, 0x10F, 0x17, 0x10E},
    {0x2981, 2, 1, 0xD5, 0x111, 0xD4},
    {0x2981, 3, 2, 0x113, 0xD7, 0x112},
    {0x2189, 7, 1, 0x15, 0x10D, 0x14},
    {0x2081, 1, 0, 0x10F, 0x17, 0x10E},
};

TEST(NvSource, FamilyFunctionAndActiveCopy) {
    for (const SourceCase& c : kSources) {
        const auto check = [&](bk::NvOp op, std::uint32_t expected, const char* what) {
            const bk::NvSource s = bk::nv_source(c.device, c.function, op, c.active);
            EXPECT_EQ(s.callback, expected == 0)
                << what << std::hex << " device 0x" << c.device << " fn " << c.function << " active " << int(c.active);
            // The region is compared only where one is expected, because a callback row in the
            // table names none.
            if (expected != 0) {
                EXPECT_EQ(s.region, expected) << what << std::hex << " device 0x" << c.device << " fn " << c.function
                                              << " active " << int(c.active);
            }
        };
        check(bk::NvOp::read_nvram, c.nvram_read, "nvram read");
        check(bk::NvOp::write_nvram, c.nvram_write, "nvram write");
        check(bk::NvOp::read_vpd, c.vpd_read, "vpd read");
    }
    // Converged adapters have a VPD image of 1024 bytes, although the field reader above stops at
    // byte 512 of whatever it is given.
    EXPECT_EQ(bk::vpd_image_bytes(0x8031), 1024u);
    EXPECT_EQ(bk::vpd_image_bytes(0x0101), 1024u);
    EXPECT_EQ(bk::vpd_image_bytes(0x2261), 512u);
    EXPECT_TRUE(bk::nv_follows_active_copy(0x2989));
    EXPECT_FALSE(bk::nv_follows_active_copy(0x2971));
}

}  // namespace
