// VPD images: tag, blank and checksum checks, keyword look-ups, rewrites and
// version normalising on buffers, and the adapter reads over the simulated
// host.
#include "bk_test_host.h"
#include "bksim/control.h"

#include "morix/chiptype.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/vpd.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Image = std::vector<uint8_t>;

// Builds an image record by record.
class VpdBuilder {
public:
    // Writes the 0x82 tag, a two-byte length with the low byte first, then the text. The length
    // field holds 16 bits, so the text must stay within 65535 bytes for the header to match it.
    VpdBuilder& id(const std::string& text) {
        bytes_.push_back(0x82);
        bytes_.push_back(static_cast<uint8_t>(text.size() & 0xFF));
        bytes_.push_back(static_cast<uint8_t>(text.size() >> 8));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // Appends only the three-byte header: the tag and its length, low byte first. The length is
    // taken as given and not compared with the records added afterwards, so callers can declare 0
    // or a number that differs from what follows.
    VpdBuilder& area(uint8_t tag, uint16_t length = 0) {
        bytes_.insert(bytes_.end(), {tag, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)});
        return *this;
    }
    // Appends the two name letters, a one-byte length and the data. Data must stay within 255
    // bytes: at 256 the length byte would wrap to 0 while all 256 bytes were still appended, and a
    // walk would take the data for further records.
    VpdBuilder& keyword(const char* name, const std::string& data) {
        bytes_.insert(bytes_.end(), {static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1]),
                                     static_cast<uint8_t>(data.size())});
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // "RV" with a checksum byte making the sum through it 0, then `reserved`
    // more bytes.
    VpdBuilder& rv(std::size_t reserved = 2) {
        // The record's length counts the checksum byte plus the reserved ones, so the default
        // gives 3. It is written before summing because the checksum also covers the "RV" header.
        bytes_.insert(bytes_.end(), {'R', 'V', static_cast<uint8_t>(1 + reserved)});
        uint8_t sum = 0;
        // Sums from the image's first byte, so every record the checksum should cover must be
        // added before rv() is called. Bytes added later, such as the end tag and the padding,
        // stay outside the sum.
        for (uint8_t b : bytes_) sum = static_cast<uint8_t>(sum + b);
        // The byte is the two's complement of the sum: a sum of 0x34 gives 0xCC, and the two add
        // up to 0x100, which is 0 in eight bits. A sum of 0 gives 0x100, which the cast turns into
        // 0.
        bytes_.push_back(static_cast<uint8_t>(0x100 - sum));
        bytes_.insert(bytes_.end(), reserved, 0);
        return *this;
    }
    VpdBuilder& raw(std::initializer_list<uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    VpdBuilder& end() { return raw({0x78}); }
    // Returns a copy, padded with zeros up to `size`. An image already longer than that is never
    // cut, and the default of 0 adds no padding, which the tests use when an image has to stop
    // right at its last record.
    Image build(std::size_t size = 0) const {
        Image image = bytes_;
        if (image.size() < size) image.resize(size, 0);
        return image;
    }

private:
    // Grows in call order and is never reordered, so the chain of calls is the image's layout and
    // byte offsets can be counted from it.
    Image bytes_;
};

// The shared well-formed image: the records and the end tag take 67 bytes, and the rest up to
// `size` is zero. The 0x90 header declares 60 although its records take 44, so the expected
// results that use this image hold without an exact area length.
Image standard_image(std::size_t size = 128) {
    // The builder is a temporary that lives until the end of the whole expression; build() copies
    // the bytes out before it is destroyed.
    return VpdBuilder()
        .id("BK2742 Dual Port")
        .area(0x90, 60)
        .keyword("PN", "PN-1")
        .keyword("SN", "SER123")
        .keyword("MN", " Brenik ")
        .keyword("V3", " 4.05.10")
        .rv()
        .end()
        .build(size);
}

uint32_t size_of(const Image& image) { return static_cast<uint32_t>(image.size()); }

TEST(VpdBuffers, TagsAndBlankImages) {
    // A 0x82 byte standing only inside a keyword's data passes the start check.
    const Image inside = VpdBuilder().area(0x90).keyword("SN", "\x82x").end().build();
    EXPECT_EQ(verifyVpdStartTag(inside.data(), size_of(inside)), 0);
    EXPECT_EQ(verifyVpdEndTag(inside.data(), size_of(inside)), 0);
    // The letter matters here: "y" is 0x79, whereas an "x" is 0x78 and would itself pass for the
    // end tag in a check that looks at every byte.
    const Image none = VpdBuilder().area(0x90).keyword("SN", "y").build();
    EXPECT_EQ(verifyVpdStartTag(none.data(), size_of(none)), 1);
    EXPECT_EQ(verifyVpdEndTag(none.data(), size_of(none)), 2);
    // A null image gives the same codes as a missing tag, 1 for the start and 2 for the end,
    // whatever size is passed.
    EXPECT_EQ(verifyVpdStartTag(nullptr, 4), 1);
    EXPECT_EQ(verifyVpdEndTag(nullptr, 4), 2);

    struct Blank {
        Image image;
        int blank;
    };
    // A single differing byte is enough to make an image count as written, here the first one.
    Image almost(16, 0xFF);
    almost[0] = 0x41;
    // 0xFF and 0x00 each count as blank only when they fill the whole image; a mix of the two does
    // not.
    Image ff_then_zero(16, 0xFF);
    ff_then_zero[9] = 0;
    for (const Blank& b : {Blank{Image(16, 0xFF), 1}, Blank{Image(16, 0x00), 1}, Blank{almost, 0},
                           Blank{ff_then_zero, 0}, Blank{standard_image(), 0}}) {
        EXPECT_EQ(IsBlankVpd(b.image.data(), size_of(b.image)), b.blank);
    }
    // A null image counts as blank, so a result of 1 does not prove that there was a buffer to
    // look at.
    EXPECT_EQ(IsBlankVpd(nullptr, 4), 1);
}

TEST(VpdBuffers, ChecksumLookupAndDisplayOnAWellFormedImage) {
    const Image image = standard_image();
    EXPECT_EQ(verifyVpdChecksum(image.data(), size_of(image)), 0);
    Image broken = image;
    // Offset 5 is the third character of the identifier text, after the three header bytes.
    // Flipping its low bit changes the sum by one while every tag and length stays intact, so only
    // the checksum can fail.
    broken[5] ^= 1;
    EXPECT_EQ(verifyVpdChecksum(broken.data(), size_of(broken)), 162);
    const Image no_rv = VpdBuilder().id("x").area(0x90).keyword("SN", "1").end().build(32);
    // An image with both tags but no "RV" record gives the same code as a wrong sum.
    EXPECT_EQ(verifyVpdChecksum(no_rv.data(), size_of(no_rv)), 162);

    char serial[32] = "unchanged";
    EXPECT_EQ(getSerialNoFromVPD(image.data(), size_of(image), serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "SER123");
    // The codes tell the failures apart: 163 for a null output buffer, 160 for a null image and
    // 161 for an image without its tags.
    EXPECT_EQ(getSerialNoFromVPD(no_rv.data(), size_of(no_rv), nullptr, 4), 163);
    EXPECT_EQ(getSerialNoFromVPD(nullptr, 4, serial, sizeof serial), 160);
    const Image untagged(32, 0x11);
    EXPECT_EQ(getSerialNoFromVPD(untagged.data(), size_of(untagged), serial, sizeof serial), 161);

    // Values by keyword: as they stand, trimmed, or two bytes at most.
    struct Field {
        const char* keyword;
        std::string data;
        const char* expected;
    };
    // "MN" keeps its blanks, while "V3" and "VA" lose blanks and tabs at both ends. "RV" gives at
    // most two bytes, so "abcd" becomes "ab", and the unlisted "ZZ" leaves the output as it was.
    for (const Field& f : {Field{"MN", " Brenik ", " Brenik "}, Field{"V3", " 4.05.10 \t", "4.05.10"},
                           // The family firmware version that callers ask for
                           // (its value would otherwise never be copied out).
                           Field{"VA", " FFV01.02.03 ", "FFV01.02.03"}, Field{"RV", std::string("\x01", 1), "\x01"},
                           Field{"RV", "abcd", "ab"}, Field{"ZZ", "x", "keep"}}) {
        // The preset text shows whether the call wrote at all; a caller that needs to notice an
        // unhandled keyword has to fill its buffer beforehand in the same way.
        char output[16] = "keep";
        getVpdTagField(reinterpret_cast<const uint8_t*>(f.keyword), reinterpret_cast<const uint8_t*>(f.data.data()),
                       static_cast<uint32_t>(f.data.size()), output, sizeof output);
        EXPECT_STREQ(output, f.expected) << f.keyword;
    }
}

// Collects the text that capture() receives. It is a global because the hook is a plain function
// that cannot carry state, so each use clears it first.
std::vector<std::string> g_console;
void capture(int /*sink*/, const char* text) { g_console.emplace_back(text); }

TEST(VpdBuffers, DisplayShowsConsoleLinesAndHidesVersionsByChip) {
    const Image image = standard_image();
    SDMDevice device;
    // Starts from an all-zero record so that the device id set in the loop is the only thing that
    // differs between the two cases.
    std::memset(&device, 0, sizeof device);
    struct Case {
        uint16_t device_id;  // 0x2532: chip type 12; 0x8432: chip type 13
        bool versions_shown;
    };
    for (const Case& c : {Case{0x2532, true}, Case{0x8432, false}}) {
        device.DeviceChipProperty.DeviceID = c.device_id;
        g_console.clear();
        zefxSetCaptureHook(capture);
        DisplayVpdInfo(&device, image.data(), size_of(image));
        // Takes the hook out again before any check runs, so later output no longer lands in
        // g_console.
        zefxSetCaptureHook(nullptr);
        // The whole list is compared, so order matters and a line for "RV" would fail the test.
        // "MN" shows two spaces after the colon because its own leading blank is kept, while the
        // version is shown trimmed.
        std::vector<std::string> expected = {
            "Product Identifier             : BK2742 Dual Port\n", "Part Number                    : PN-1\n",
            "Serial Number                  : SER123\n", "Manufacturing Id               :  Brenik \n"};
        if (c.versions_shown) expected.push_back("Firmware Version               : 4.05.10\n");
        EXPECT_EQ(g_console, expected) << c.device_id;
    }
}

TEST(VpdBuffers, UpdateRewritesEveryRecordAndTheChecksum) {
    const Image twice = VpdBuilder()
                            .id("x")
                            .area(0x90)
                            .keyword("V3", "01.02.03")
                            .keyword("SN", "A")
                            .keyword("V3", "01.02.03")
                            .rv()
                            .end()
                            .build(64);
    Image image = twice;
    // Both "V3" records have to change, not just the first. The checksum must be brought up to
    // date in the same call, which the next check confirms.
    EXPECT_EQ(UpdateVpdField(image.data(), size_of(image), "V3", "9.9"), 0);
    EXPECT_EQ(verifyVpdChecksum(image.data(), size_of(image)), 0);
    // The record keeps its length of 8, so the three characters of the new value are followed by
    // five zero bytes. The explicit length is needed because a std::string made from the literal
    // alone would stop at the first zero.
    const std::string padded("9.9\0\0\0\0\0", 8);
    // The identifier takes bytes 0 to 3 and the 0x90 header 4 to 6. The first "V3" header then
    // stands at 7 with its data at 10; "SN" stands at 18 with its data at 21; the second "V3"
    // stands at 22 with its data at 25.
    for (std::size_t at : {std::size_t{10}, std::size_t{25}}) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + at), 8), padded) << at;
    }
    // A value longer than the record is cut at its length.
    EXPECT_EQ(UpdateVpdField(image.data(), size_of(image), "SN", "LONGER"), 0);
    EXPECT_EQ(image[21], 'L');
    // Byte 22 is the first letter of the next "V3" record. If more than one byte of "LONGER" had
    // been written, it would be gone and the later records could no longer be found.
    EXPECT_EQ(image[22], 'V');

    Image absent = twice;
    // An absent keyword has its own code, 164, and leaves the image byte for byte as it was,
    // checksum included.
    EXPECT_EQ(UpdateVpdField(absent.data(), size_of(absent), "YA", "x"), 164);
    EXPECT_EQ(absent, twice);
    Image blank(64, 0xFF);
    // A blank image is told apart from an untagged one: 166 here, 160 for the bytes of 0x11 below.
    EXPECT_EQ(UpdateVpdField(blank.data(), size_of(blank), "V3", "x"), 166);
    Image untagged(64, 0x11);
    EXPECT_EQ(UpdateVpdField(untagged.data(), size_of(untagged), "V3", "x"), 160);
    // An image ending without its end tag before the buffer's end.
    Image no_match = VpdBuilder().id("x\x78").area(0x90).keyword("SN", "A").build();
    EXPECT_EQ(UpdateVpdField(no_match.data(), size_of(no_match), "V3", "x"), 160);
    // The same with the keyword present: nothing is rewritten either, or the
    // padding could overwrite the stray 0x78 that passed the tag check.
    Image with_match = VpdBuilder().id("x\x78").area(0x90).keyword("SN", "A").keyword("V3", "12").build();
    const Image with_match_before = with_match;
    EXPECT_EQ(UpdateVpdField(with_match.data(), size_of(with_match), "V3", "x"), 160);
    EXPECT_EQ(with_match, with_match_before);
}

TEST(VpdBuffers, ParseNormalisesVersions) {
    Image image = VpdBuilder()
                      .id("x")
                      .area(0x90)
                      .keyword("V3", " 4.05.10")
                      .keyword("V1", "3.1 ")
                      .keyword("SN", "A")
                      .rv()
                      .end()
                      .build(64);
    // Both versions are rewritten within their record lengths. " 4.05.10" becomes "04.05.10" in
    // the same eight bytes; "3.1 " has only four, so "03.0" is what remains of the widened text.
    EXPECT_EQ(parseVPD(image.data(), size_of(image)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 10), 8), "04.05.10");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 21), 4), std::string("03.0", 4));
    // A 0x91 header where the end tag would otherwise stand makes parseVPD refuse the image with
    // 160.
    Image with_w = VpdBuilder().id("x").area(0x90).keyword("SN", "A").area(0x91).end().build(32);
    EXPECT_EQ(parseVPD(with_w.data(), size_of(with_w)), 160);
}

// Every walk over a record that would cross the image's size stops there.
TEST(VpdBuffers, RecordsCrossingTheSizeEndEveryWalk) {
    // The "SN" record claims 200 bytes in a 40-byte image that still holds
    // both tags.
    Image crossing = VpdBuilder().id("x").area(0x90).raw({'S', 'N', 200, 'A', 'B', 0x78}).build(40);
    const Image before = crossing;
    // The "SN" data starts at offset 10, so a length of 200 would end at 210 in a 40-byte image.
    // The walk stops there and never reaches a checksum record.
    EXPECT_EQ(verifyVpdChecksum(crossing.data(), size_of(crossing)), 162);
    EXPECT_EQ(UpdateVpdField(crossing.data(), size_of(crossing), "SN", "Z"), 160);
    EXPECT_EQ(crossing, before);
    char serial[32] = "unchanged";
    // The result is 0 although no serial was copied. Only the preset buffer shows the difference,
    // so a caller cannot take 0 as proof that the text was written.
    EXPECT_EQ(getSerialNoFromVPD(crossing.data(), size_of(crossing), serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "unchanged");
    EXPECT_EQ(parseVPD(crossing.data(), size_of(crossing)), 0);
    EXPECT_EQ(crossing, before);
    g_console.clear();
    zefxSetCaptureHook(capture);
    // A null device is accepted here; the identifier line still appears because its record lies
    // before the one that crosses the size.
    DisplayVpdInfo(nullptr, crossing.data(), size_of(crossing));
    zefxSetCaptureHook(nullptr);
    EXPECT_EQ(g_console, std::vector<std::string>{"Product Identifier             : x\n"});

    // An identifier string whose length runs past the size, and a header cut
    // by the size.
    Image long_id = VpdBuilder().raw({0x82, 0xFF, 0x00, 'x', 0x78}).build();
    // The length bytes 0xFF and 0x00 mean 255, so the text would end at offset 258 in an image of
    // five bytes.
    EXPECT_EQ(verifyVpdChecksum(long_id.data(), size_of(long_id)), 162);
    Image cut_header = VpdBuilder().id("x").area(0x90).raw({'S', 0x78}).build();
    // The record starts at offset 7 of a nine-byte image, and a record header needs three bytes.
    // The 0x78 stands where the second keyword letter belongs, so it is no end tag for the walk.
    EXPECT_EQ(verifyVpdChecksum(cut_header.data(), size_of(cut_header)), 162);
    EXPECT_EQ(UpdateVpdField(cut_header.data(), size_of(cut_header), "SN", "Z"), 160);
    // "RV" cut before its checksum byte is not written either.
    Image rv_cut = VpdBuilder().id("x\x78").area(0x90).raw({'S', 'N', 1, 'A', 'R', 'V', 4, 0}).build();
    const Image rv_before = rv_cut;
    // "RV" claims four data bytes from offset 15, but the image ends at 16. The "SN" record before
    // it is complete and "B" would fit, yet it must stay unchanged, since its checksum could not
    // be brought up to date.
    EXPECT_EQ(UpdateVpdField(rv_cut.data(), size_of(rv_cut), "SN", "B"), 160);
    EXPECT_EQ(rv_cut, rv_before);
}

// ---- Over the simulated host ----

// The driver calls delivered while `body` ran.
std::vector<bksim::JournalEntry> journal_of(const std::function<void()>& body) {
    return bktest::journal_calls(0, body);
}

// The bytes each VPD read (callback 25) of a journal asked for.
std::vector<uint64_t> vpd_read_sizes(const std::vector<bksim::JournalEntry>& journal) {
    std::vector<uint64_t> sizes;
    for (const bksim::JournalEntry& entry : journal) {
        // The length field occupies bytes 8 to 15 of the recorded head, so an entry with fewer
        // than 16 bytes is skipped before they are read.
        if (entry.callback_id != 25 || entry.head.size() < 16) continue;
        uint64_t len = 0;
        // Puts the eight bytes together from the highest down, as the field is stored low byte
        // first: 00 02 followed by six zeros gives 0x0200, which is 512.
        for (int i = 7; i >= 0; --i) len = (len << 8) | entry.head[8 + i];
        sizes.push_back(len);
    }
    return sizes;
}

std::string hex(const Image& image) {
    std::string text;
    // Two hex digits and the terminator that snprintf writes.
    char pair[3];
    for (uint8_t b : image) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

std::string adapter(const char* serial, const char* device_id, int bus, int host, const std::string& vpd) {
    char wwn[32];
    // The host number is the last byte of the port name, so adapters need different numbers, and
    // these must stay below 256 to fit the two digits.
    std::snprintf(wwn, sizeof wwn, "21:00:00:1e:6b:00:00:%02x", host);
    std::string text = std::string("{\"serial\": \"") + serial + "\", \"model\": \"BK-" + serial +
                       "\", \"device_id\": \"" + device_id + "\",";
    // An empty `vpd` leaves the key out altogether instead of describing an empty image.
    if (!vpd.empty()) text += "\"vpd\": \"" + vpd + "\",";
    // The node name and port id are cut from the port name. For host 11 the name ends in 0b: from
    // offset 2 on it follows "20" to give the node name, and its last two digits, at offset 21,
    // make the port id 0x01040b.
    text += "\"functions\": [{\"bus\": " + std::to_string(bus) + ", \"device\": 0, \"function\": 0, \"ports\": [" +
            "{\"host_no\": " + std::to_string(host) + ", \"wwnn\": \"20" + std::string(wwn + 2) + "\", \"wwpn\": \"" +
            wwn + "\", \"port_id\": \"0x0104" + std::string(wwn + 21) + "\"}]}]}";
    return text;
}

// A host of four adapters: chip type 12 with a raw image (blanks kept in
// "MN"), chip type 7 (not offered by the FC library), chip type 21 with "SN" past the first 512 bytes, and
// one whose image lacks its end tag.
std::string vpd_host() {
    // A record holds at most 255 bytes, so it takes several fillers to push "SN" out. The three of
    // them end at offset 577, and "SN" starts at 578, beyond 512 but well within 1024.
    Image far = VpdBuilder()
                    .id("far")
                    .area(0x90)
                    .keyword("PN", std::string(250, 'p'))
                    .keyword("EC", std::string(250, 'e'))
                    .keyword("V0", std::string(60, 'v'))
                    .keyword("SN", "FARSN")
                    .rv()
                    .end()
                    .build();
    // The "X" is upper case on purpose: it is 0x58, while a lower-case "x" would be 0x78 and could
    // pass for the end tag.
    Image no_end = VpdBuilder().id("no end").area(0x90).keyword("SN", "X").build();
    return "{\"adapters\": [" + adapter("RAW12", "0x2532", 1, 11, hex(standard_image())) + "," +
           adapter("OLD7", "0x6322", 2, 12, "") + "," + adapter("BIG21", "0x8031", 3, 13, hex(far)) + "," +
           adapter("NOEND", "0x2532", 4, 14, hex(no_end)) + "]}";
}

const SDMDevice* device_with_serial(const char* serial) {
    for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next) {
        // The comparison is bounded by the array's size because the field may fill it without a
        // terminator. The first port with the serial is returned, or null when there is none.
        if (std::strncmp(d->DeviceNodeProperty.SerialNumber, serial, sizeof d->DeviceNodeProperty.SerialNumber) == 0)
            return d;
    }
    return nullptr;
}

TEST(VpdAdapters, BuiltInHostSerialsAndChecksums) {
    // The child process has its own device list and environment, so what it changes there cannot
    // reach the other tests. Its exit code and error text are the only results looked at here.
    const auto result = brenik::testing::run_in_child([] {
        TUVOReinitializeDevices();
        int checked = 0;
        for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next) {
            const char* own = d->DeviceNodeProperty.SerialNumber;
            const std::size_t own_size = sizeof d->DeviceNodeProperty.SerialNumber;
            // Ports with a chip type below 8 or without a serial have nothing to compare and are
            // skipped; the count after the loop makes sure that the test did not skip them all.
            if (CoreGetYDQType(d) < 8 || own[0] == '\0') continue;
            CHILD_CHECK(checkVpdCheckSum(d) == 0);
            char serial[32] = {};
            CHILD_CHECK(retrieveSpecificVpdField(d, "SN", serial, sizeof serial) == 0);
            CHILD_CHECK(std::strncmp(serial, own, own_size) == 0);
            // A port without an adapter entry and without a serial in its
            // node property: the VPD gives it.
            SDMDevice copy = *d;
            // Inverting the last byte of the port name always changes it, so the list look-up
            // fails. Only the copy is altered, and the listed record keeps its name and serial.
            copy.DevicePortProperty.WWN[7] ^= 0xFF;
            CHILD_CHECK(FindAdapterInAdapterListBySDMDevice(&copy) == nullptr);
            copy.DeviceNodeProperty.SerialNumber[0] = '\0';
            char derived[32] = {};
            GetAdapterSerialNo(&copy, derived);
            CHILD_CHECK(std::strncmp(derived, own, own_size) == 0);
            CHILD_CHECK(GetHBAVPDData(d) == 0);
            ++checked;
        }
        CHILD_CHECK(checked > 0);
        char serial[32] = {};
        // A null device has a different answer in each function: the text "N/A" here, then 160,
        // 164 and 8 from the calls below.
        GetAdapterSerialNo(nullptr, serial);
        CHILD_CHECK(std::strcmp(serial, "N/A") == 0);
        CHILD_CHECK(checkVpdCheckSum(nullptr) == 160);
        CHILD_CHECK(retrieveSpecificVpdField(nullptr, "SN", serial, sizeof serial) == 164);
        CHILD_CHECK(GetHBAVPDData(nullptr) == 8);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(VpdAdapters, DescribedImagesAndChipTypes) {
    const auto result = brenik::testing::run_in_child([] {
        // The listing pauses a second after each adapter, on the clock.
        brenik::timeseam::enable_virtual();
        const brenik::testing::ClockFollower clock;
        const std::string path = brenik::paths::resolve("/tmp/vpd_host.json");
        CHILD_CHECK(brenik::files::write_atomic(path, vpd_host(), 0644));
        ::setenv("BRENIK_SIM_HOST", path.c_str(), 1);
        // Runs after the host file is written and the variable is set, so that the device list is
        // built from the four described adapters. The look-ups by serial have to follow it.
        TUVOReinitializeDevices();
        const SDMDevice* raw = device_with_serial("RAW12");
        const SDMDevice* big = device_with_serial("BIG21");
        const SDMDevice* no_end = device_with_serial("NOEND");
        CHILD_CHECK(raw && big && no_end);
        // The FC library offers no chip type 7 port; its record is made from
        // another port's.
        CHILD_CHECK(device_with_serial("OLD7") == nullptr);
        // A copy, so the listed record keeps its own device id for the checks on `raw` further
        // down.
        SDMDevice old_record = *raw;
        old_record.DeviceChipProperty.DeviceID = 0x6322;
        CHILD_CHECK(CoreGetYDQType(&old_record) == 7);
        const SDMDevice* old = &old_record;

        char value[256] = {};
        CHILD_CHECK(retrieveSpecificVpdField(raw, "MN", value, sizeof value) == 0);
        CHILD_CHECK(std::strcmp(value, " Brenik ") == 0);
        CHILD_CHECK(retrieveSpecificVpdField(raw, "V3", value, sizeof value) == 0);
        CHILD_CHECK(std::strcmp(value, "4.05.10") == 0);
        CHILD_CHECK(retrieveSpecificVpdField(raw, "YA", value, sizeof value) == 164);
        CHILD_CHECK(checkVpdCheckSum(raw) == 0);

        // Starts at a value none of the expected codes has, so a body that never ran would be
        // noticed.
        int status = -1;
        const auto nothing = journal_of([&] { status = GetHBAVPDData(old); });
        CHILD_CHECK(status == 165);
        // The unsupported chip type must be refused before any driver call is made, not after a
        // read that fails.
        CHILD_CHECK(nothing.empty());
        const auto small = journal_of([&] { status = GetHBAVPDData(raw); });
        CHILD_CHECK(status == 0);
        // Comparing the whole list checks two things at once: there is exactly one read, and it
        // asks for 512 bytes.
        CHILD_CHECK(vpd_read_sizes(small) == std::vector<uint64_t>{512});
        // Chip type 21 reads 1024 bytes: "SN" stands past the first 512.
        CHILD_CHECK(CoreGetYDQType(big) == 21);
        CHILD_CHECK(retrieveSpecificVpdField(big, "SN", value, sizeof value) == 0);
        CHILD_CHECK(std::strcmp(value, "FARSN") == 0);
        CHILD_CHECK(checkVpdCheckSum(big) == 0);
        CHILD_CHECK(GetHBAVPDData(no_end) == 161);
        // The code differs by function: the field look-up hands back 2, the value verifyVpdEndTag
        // gives for a missing end tag, while GetHBAVPDData reports 161.
        CHILD_CHECK(retrieveSpecificVpdField(no_end, "SN", value, sizeof value) == 2);
        // Every adapter but the one without an end tag succeeds or is unsupported.
        CHILD_CHECK(GetAllHBAsVPDData() == 161);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(VpdAdapters, CrossingRecordInAnAdapterImage) {
    const auto result = brenik::testing::run_in_child([] {
        // 512 bytes are read; the "SN" record at 500 claims 240 bytes.
        const Image image = VpdBuilder()
                                .id("x")
                                .area(0x90)
                                .keyword("PN", "1")
                                .keyword("V0", std::string(255, 'v'))
                                .keyword("V0", std::string(228, 'w'))
                                .raw({'S', 'N', 0xF0, 'A', 0x78})
                                .build();
        const std::string path = brenik::paths::resolve("/tmp/vpd_cross.json");
        const std::string host = "{\"adapters\": [" + adapter("CROSS", "0x2532", 1, 21, hex(image)) + "]}";
        CHILD_CHECK(brenik::files::write_atomic(path, host, 0644));
        ::setenv("BRENIK_SIM_HOST", path.c_str(), 1);
        TUVOReinitializeDevices();
        const SDMDevice* d = device_with_serial("CROSS");
        CHILD_CHECK(d != nullptr);
        char value[32] = "unchanged";
        // A keyword whose record crosses the size counts as absent, and the buffer is left alone.
        // The image still has both tags, so the look-up gets past those checks and ends at the
        // record itself.
        CHILD_CHECK(retrieveSpecificVpdField(d, "SN", value, sizeof value) == 164);
        CHILD_CHECK(std::strcmp(value, "unchanged") == 0);
        CHILD_CHECK(checkVpdCheckSum(d) == 162);
        CHILD_CHECK(GetHBAVPDData(d) == 0);  // the display stops at the record
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
