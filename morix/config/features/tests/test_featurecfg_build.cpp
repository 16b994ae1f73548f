// The builders of the configuration areas from data files, one table per
// area through the pure template walk with the adapter's facts (chip type,
// subsystem ids): the status and the area's bytes (the fields, the
// checksum, what no field reaches). Then the hostile files of every row over
// areas of exactly their size, the refusal's one log line, and the exported
// builders on simulated adapters, which take the facts from the port's
// NVRAM.
#include "featurecfg_internal.h"

#include "morix/featurecfg.h"

#include "../../../flash/tables/tests/tables_test_support.h"

#include "brenik/byteorder.h"
#include "brenik/testing/data_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tablestest;
using brenik::testing::DataFile;
namespace fc = morix::featurecfg;
namespace le = brenik::le;

constexpr std::uint16_t kVendor = 0x1E6B;
constexpr std::uint16_t kDevice = 0x0240;
constexpr std::uint8_t kAdapterByte = 0xC7;  // what the area holds before a build

// The ids are fixed and equal to those in the good feature and user-information files, so a case
// that expects an id mismatch has to change the file, not the facts.
fc::AdapterFacts facts(CoreYdqType chip) { return {chip, kVendor, kDevice}; }

struct Built {
    std::uint32_t status;
    Bytes image;
};

// The area is filled with 0xC7 before the walk, so bytes that the builder leaves alone can be told
// from bytes it wrote, zeros included. The size is the area's limit for the walk, not the length
// of the file.
Built walk(fc::Area area, const std::string& text, CoreYdqType chip, std::size_t size) {
    Built b{0, Bytes(size, kAdapterByte)};
    b.status = fc::walk_template(area, Bytes(text.begin(), text.end()), b.image, facts(chip));
    return b;
}

// Neither reader checks bounds: the caller must pass an offset with 2 or 4 bytes left in the area.
std::uint16_t le16_at(const Bytes& b, std::size_t at) { return le::load16(b.data() + at); }
std::uint32_t le32_at(const Bytes& b, std::size_t at) { return le::load32(b.data() + at); }

// Whether every byte from `from` on is the adapter's.
bool kept_from(const Bytes& image, std::size_t from) {
    // An offset equal to the size gives an empty range and true; one past the size is not allowed.
    // With 0 it tells that a refused build left the whole area as it was.
    return std::all_of(image.begin() + static_cast<std::ptrdiff_t>(from), image.end(),
                       [](std::uint8_t b) { return b == kAdapterByte; });
}

// One case of an area's table: a change to the area's good file, the chip
// type, the status and, when built, what must hold of the area.
struct Case {
    const char* name;
    std::function<void(DataFile&)> change;
    CoreYdqType chip;
    std::uint32_t status;
    // Gets the changed file, not the good one, so offsets and the fields' end follow the lines a
    // case removed or inserted. Left out where the status alone is of interest.
    std::function<void(const DataFile&, const Bytes&)> check = nullptr;
};

void run_table(fc::Area area, const DataFile& good, std::size_t size, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so changes do not add up from one case to the next.
        DataFile file = good;
        if (c.change) c.change(file);
        const Built b = walk(area, file.text(), c.chip, size);
        EXPECT_EQ(b.status, c.status);
        // A check is skipped on any refusal: the status is then the whole result, and nothing is
        // claimed about what the area holds.
        if (b.status == 0 && c.check) c.check(file, b.image);
    }
}

// ---- Feature configuration area ----------------------------------------------------------------

constexpr std::size_t kFeatureRegion = 0x400;

DataFile feature_file() {
    DataFile f;
    f.comment("Feature configuration area")
        .num(32, "FCFG Signature", 0x47434647)
        .num(32, "Personality Control", 1)
        .num(8, "Major version", 1)
        .num(8, "Minor Version", 2)
        .num(8, "Subminor Version", 3)
        .num(8, "Update version", 4)
        .num(16, "subsystem vendor ID", kVendor)
        .num(16, "subsystem device ID", kDevice)
        .chars(16, "Description", "Feature area 16!")
        .to(252)
        .num(32, "Checksum", 0);
    return f;
}

// Built: the words below the fields' end sum to 0, the device id is `id`,
// the rest of the region is the adapter's.
std::function<void(const DataFile&, const Bytes&)> feature_built(std::uint16_t id = kDevice) {
    // The id is captured by value because the returned function outlives this call. The expected
    // id is a parameter since the builder may store another one than the file gives.
    return [id](const DataFile& f, const Bytes& image) {
        // The stored checksum is the two's complement of the other words' sum, so adding all of
        // them, modulo 2^32, gives 0. This also proves that an id put in by the builder was
        // already in place when the sum was taken.
        EXPECT_EQ(word_sum(image, 0, f.bytes()), 0u);
        EXPECT_EQ(le32_at(image, 0), 0x47434647u);
        EXPECT_EQ(le16_at(image, f.offset_of("subsystem device ID")), id);
        EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 32), "Feature area 16!");
        EXPECT_TRUE(kept_from(image, f.bytes()));
    };
}

TEST(FeatureCfgBuild, FeatureArea) {
    // Makes a change that sets one field. The copy captures keep the name as a pointer, which is
    // sound for the string literals passed here.
    const auto set = [](const char* name, std::uint64_t value) { return [=](DataFile& f) { f.set(name, value); }; };
    // A second 32-bit line with the signature's name. It takes 4 bytes of its own, so whatever
    // follows it in the file moves up by 4.
    const std::string other_signature = "[0-FFFFFFFFh] FCFG Signature copy = 11111111";
    // Status 11 is an id mismatch, 35 a signature failure, 15 a missing checksum line. A device id
    // of 0 stands for the adapter's on chips 21, 24 and 26 but is refused on 25. With two
    // signature lines, 21 accepts wrong then right and 26 right then wrong, while 25 refuses right
    // then wrong because the last one counts.
    const std::vector<Case> cases = {
        {"a good file", nullptr, 21, 0, feature_built()},
        {"checksum at 252: the 64 words sum to 0", nullptr, 24, 0,
         [](const DataFile&, const Bytes& image) { EXPECT_EQ(word_sum(image, 0, 256), 0u); }},
        {"device id 0 on 21 becomes the adapter's", set("subsystem device ID", 0), 21, 0, feature_built()},
        {"device id 0 on 24", set("subsystem device ID", 0), 24, 0, feature_built()},
        {"device id 0 on 26", set("subsystem device ID", 0), 26, 0, feature_built()},
        {"device id 0 on 25 differs", set("subsystem device ID", 0), 25, 11},
        {"another device id", set("subsystem device ID", 0x0241), 21, 11},
        {"another vendor id, refused at the device id line", set("subsystem vendor ID", 0x1234), 21, 11},
        {"vendor id 0 is no wildcard", set("subsystem vendor ID", 0), 26, 11},
        {"another vendor id without a device id line after it",
         [](DataFile& f) { f.set("subsystem vendor ID", 0x1234).remove("subsystem device ID"); }, 21, 11},
        {"another vendor id after the device id line",
         [](DataFile& f) {
             // Taking the line out and putting it back before the description swaps the ids: the
             // device id moves to 12 and the vendor id to 14. The mismatch must be found although
             // the device id line has already gone by.
             f.remove("subsystem vendor ID").insert_before("Description", "[0-FFFFh] subsystem vendor ID = 1234");
         },
         21, 11},
        {"a wrong signature line, then the right one",
         [&](DataFile& f) { f.insert_before("FCFG Signature", other_signature); }, 21, 0,
         [](const DataFile&, const Bytes& image) {
             // The wrong signature fills bytes 0 to 3, so the right one moves to 4 and the
             // checksum from 252 to 256. The fields then end at 260, which is 65 words.
             EXPECT_EQ(le32_at(image, 4), 0x47434647u);
             EXPECT_EQ(word_sum(image, 0, 260), 0u) << "the checksum over the 65 words of the fields";
         }},
        {"the right signature line, then a wrong one",
         [&](DataFile& f) { f.insert_before("Personality Control", other_signature); }, 26, 0},
        {"no signature line", [](DataFile& f) { f.remove("FCFG Signature"); }, 21, 35},
        {"a wrong signature", set("FCFG Signature", 0x47434648), 21, 35},
        {"chip 25 tests the last signature after the walk", nullptr, 25, 0},
        {"chip 25, the last signature wrong",
         [&](DataFile& f) { f.insert_before("Personality Control", other_signature); }, 25, 35},
        {"a chip type no test serves", nullptr, 17, 35},
        {"no checksum line", [](DataFile& f) { f.remove("Checksum"); }, 21, 15},
    };
    // The region is larger than the file's 256 bytes, which leaves 768 bytes that must still be
    // 0xC7 after a build.
    run_table(fc::Area::feature, feature_file(), kFeatureRegion, cases);
}

// ---- User-information area ---------------------------------------------------------------------

constexpr std::size_t kUserInfoRegion = 0xC00;

// The vendor id is the file's line 11.
DataFile user_info_file() {
    // Layout: signature at 0, checksum at 4, versions and the reserved byte at 8 to 11, board
    // revision at 12, vendor id at 14, device id at 16, text at 18 and the user word at 50, 54
    // bytes in all. Three comment lines and seven fields come before the vendor id, so a line
    // added above it breaks the line number expected in the log.
    DataFile f;
    f.comment("User information area")
        .comment("template 1")
        .comment("ids below")
        .num(32, "Signature", 0x5A5A5A5A)
        .num(32, "Checksum", 0)
        .num(8, "File Version Major", 1)
        .num(8, "File Version Minor", 2)
        .num(8, "File Version Subminor", 3)
        .num(8, "Reserved", 0)
        .num(16, "Board revision", 0x0102)
        .num(16, "Subsystem vendor ID", kVendor)
        .num(16, "Subsystem device ID", kDevice)
        .chars(32, "User text", "A user information text of 32 b.")
        .num(32, "User word", 0x12345678);
    return f;
}

std::function<void(const DataFile&, const Bytes&)> user_info_built(std::size_t checksum_at, std::uint16_t vendor,
                                                                   std::uint16_t device) {
    return [=](const DataFile& f, const Bytes& image) {
        EXPECT_EQ(word_sum(image, 0, f.bytes()), 0u);
        // The file gives 0 for this field, so any other value shows that the builder stored its
        // checksum here.
        EXPECT_NE(le32_at(image, checksum_at), 0u) << "the checksum's place";
        // The expected ids are parameters because an id of 0 stays 0 in this area, unlike the
        // feature area, where a device id of 0 is replaced by the adapter's.
        EXPECT_EQ(le16_at(image, f.offset_of("Subsystem vendor ID")), vendor);
        EXPECT_EQ(le16_at(image, f.offset_of("Subsystem device ID")), device);
        EXPECT_EQ(le32_at(image, f.offset_of("User word")), 0x12345678u);
        EXPECT_TRUE(kept_from(image, f.bytes()));
    };
}

TEST(FeatureCfgBuild, UserInformationArea) {
    // Two cases pin the order of the tests. The vendor mismatch gives 11 although a later line has
    // lost its value, which by itself gives 15, so the walk stops at the id's line. On chip 17 a
    // device id of 0 gives 11 while a good file gives 35, so the ids are tested before the
    // signature.
    const std::vector<Case> cases = {
        {"a good file", nullptr, 21, 0, user_info_built(4, kVendor, kDevice)},
        {"on Drusa", nullptr, 26, 0, user_info_built(4, kVendor, kDevice)},
        {"another vendor id at line 11, whatever follows",
         [](DataFile& f) { f.set("Subsystem vendor ID", 0x1234).set_value("User word", ""); }, 21, 11},
        {"another device id", [](DataFile& f) { f.set("Subsystem device ID", 0x0241); }, 24, 11},
        {"ids 0 are written as 0", [](DataFile& f) { f.set("Subsystem vendor ID", 0).set("Subsystem device ID", 0); },
         21, 0, user_info_built(4, 0, 0)},
        {"ids 0 on a chip type without the wildcard", [](DataFile& f) { f.set("Subsystem device ID", 0); }, 17, 11},
        {"no checksum line: the checksum at 4", [](DataFile& f) { f.remove("Checksum"); }, 21, 0,
         [](const DataFile& f, const Bytes& image) {
             EXPECT_EQ(word_sum(image, 0, f.bytes()), 0u);
             // Without the checksum line the version bytes 01 02 03 00 move down to offset 4 and
             // would read as 0x00030201; the checksum takes their place there.
             EXPECT_NE(le32_at(image, 4), 0x00030201u) << "the versions' word holds the checksum";
         }},
        {"no signature line", [](DataFile& f) { f.remove("Signature"); }, 21, 35},
        {"another signature", [](DataFile& f) { f.set("Signature", 0x47434647); }, 26, 35},
        {"a chip type no test serves", nullptr, 17, 35},
    };
    run_table(fc::Area::user_info, user_info_file(), kUserInfoRegion, cases);
}

// K4X: character lines are passed over, nothing is checked, the checksum
// leaves out the last word below the fields' end.
TEST(FeatureCfgBuild, K4xUserInformationArea) {
    // There is no status field because each of these files must build with status 0, even those
    // that the other user-information row would refuse.
    struct K4xCase {
        const char* name;
        DataFile file;
        std::function<void(const Bytes&)> check;
    };
    // Fields end at 256, so the word left out of the sum is the one at 252, which is the checksum
    // itself. Leaving it out changes nothing, and all 64 words still sum to 0.
    DataFile checksum_last;
    checksum_last.num(32, "Signature", 0x12345678).to(252).num(32, "Checksum", 0);
    // Here the word left out is data. The words at 0 to 251 sum to 0, so the sum over all 256
    // bytes is just the last word, 0x01020304.
    DataFile checksum_first;
    checksum_first.num(32, "Checksum", 0).num(32, "Word", 0x0A0B0C0D).to(252).num(32, "Last word", 0x01020304);
    // The text line takes no room: A is at 4, B directly after it at 5, C at 6 and Tail at 8. The
    // fields end at 12, so the sum stops at 8 and Tail is not part of it.
    DataFile char_line;
    char_line.num(32, "Checksum", 0)
        .num(8, "A", 0x11)
        .chars(4, "Text", "abcd")
        .num(8, "B", 0x22)
        .num(16, "C", 0x3344)
        .num(32, "Tail", 0x55667788);
    // Fields end at 12, so Third at 8 is left out. The checksum replaces First at offset 0, and
    // First's old value is not counted: the sum is 5 and the stored word is 0 - 5 = 0xFFFFFFFB.
    DataFile no_checksum;
    no_checksum.num(32, "First", 0xAABBCCDD).num(32, "Second", 5).num(32, "Third", 7);
    // None of the ids matches the facts given to the walk, yet they have to arrive in the area as
    // they stand in the file.
    DataFile unchecked;
    unchecked.num(32, "Signature", 0x12345678)
        .num(32, "Checksum", 0)
        .num(16, "Subsystem vendor ID", 0x1234)
        .num(16, "Subsystem device ID", 0x4321)
        .num(32, "Word", 9);
    const K4xCase cases[] = {
        {"the checksum as the last word: all words sum to 0", checksum_last,
         [](const Bytes& image) {
             EXPECT_EQ(word_sum(image, 0, 256), 0u);
             EXPECT_NE(le32_at(image, 252), 0u);
         }},
        {"the checksum elsewhere: the last word is left out", checksum_first,
         [](const Bytes& image) {
             EXPECT_EQ(word_sum(image, 0, 252), 0u);
             EXPECT_EQ(word_sum(image, 0, 256), 0x01020304u);
         }},
        {"a character line is passed over", char_line,
         [](const Bytes& image) {
             EXPECT_EQ(image[4], 0x11);
             EXPECT_EQ(image[5], 0x22);
             EXPECT_EQ(le16_at(image, 6), 0x3344);
             EXPECT_EQ(le32_at(image, 8), 0x55667788u);
             EXPECT_EQ(word_sum(image, 0, 8), 0u) << "words below the fields' end minus 4";
             EXPECT_TRUE(kept_from(image, 12));
         }},
        {"no checksum line: the checksum at 0", no_checksum,
         [](const Bytes& image) {
             EXPECT_EQ(le32_at(image, 0), 0xFFFFFFFBu);
             EXPECT_EQ(le32_at(image, 8), 7u);
         }},
        {"ids and signature are not checked", unchecked,
         [](const Bytes& image) { EXPECT_EQ(le16_at(image, 8), 0x1234); }},
    };
    for (const K4xCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = walk(fc::Area::user_info_k4x, c.file.text(), 17, kUserInfoRegion);
        EXPECT_EQ(b.status, 0u);
        c.check(b.image);
    }
}

// ---- Active and default configuration areas --------------------------------------------------

constexpr std::size_t kConfigRegion = 0x1000;

// Without a signature line two 16-bit fields put DE FA DE FA first.
DataFile active_file(bool signature_line = true) {
    DataFile f;
    f.comment("Active configuration");
    if (signature_line)
        f.num(32, "Signature", 0xFADEFADE);
    else
        f.num(16, "Head low", 0xFADE).num(16, "Head high", 0xFADE);
    f.num(16, "Checksum", 0);
    for (int port = 1; port <= 2; ++port) {
        const std::string p = "Port " + std::to_string(port) + " ";
        f.num(8, p + "Config Bit Mask", 3)
            .num(8, p + "Port Number", static_cast<std::uint64_t>(port))
            .num(8, p + "Max Bandwidth", 100)
            .num(8, p + "Min Bandwidth", 10)
            .num(16, p + "NPAR VLAN Tag", 0x10u + static_cast<unsigned>(port));
    }
    return f;
}

// Built: the fields where the file puts them, the rest the adapter's.
void active_fields(const DataFile& f, const Bytes& image) {
    // Offsets are asked of the file, so the same checks serve files with the checksum line
    // removed, where the port fields start 2 bytes lower.
    EXPECT_EQ(image[f.offset_of("Port 1 Config Bit Mask")], 3);
    EXPECT_EQ(image[f.offset_of("Port 2 Port Number")], 2);
    EXPECT_EQ(le16_at(image, f.offset_of("Port 2 NPAR VLAN Tag")), 0x12);
    EXPECT_TRUE(kept_from(image, f.bytes()));
}

TEST(FeatureCfgBuild, ActiveAndDefaultConfigurationAreas) {
    const auto first_bytes_signature = [](DataFile& f) { f = active_file(false); };
    // This checksum is 16 bits wide and covers no port field. For the good file 0xFADE + 0xFADE
    // leaves 0xF5BC in 16 bits, so 0x0A44 has to be stored at offset 4 for the sum to come to 0.
    const auto sealed = [](const DataFile& f, const Bytes& image) {
        EXPECT_EQ(half_word_sum(image, 0, 6), 0u) << "words to the checksum field's end";
        EXPECT_EQ(le32_at(image, 0), 0xFADEFADEu);
        active_fields(f, image);
    };
    // The text that looks like a field starts at offset 100: 17 characters, 82 dashes and a space
    // come before it. A reader that cut lines at 100 characters would take it for a new one-byte
    // field and push the port fields up by one.
    std::string comment = "; a long comment " + std::string(82, '-') + " [0-FFh] Tail = 5 ";
    comment.resize(150, '-');
    // On 21 and 24 the bytes DE FA DE FA at the start are enough without a signature line; on 26
    // the line itself is required. A signature given as a character field is refused with 35 even
    // though its bytes are right.
    const std::vector<Case> cases = {
        {"a good file", nullptr, 21, 0, sealed},
        {"on Drusa", nullptr, 26, 0, sealed},
        {"no checksum line: none stored", [](DataFile& f) { f.remove("Checksum"); }, 21, 0,
         [](const DataFile& f, const Bytes& image) {
             EXPECT_EQ(le32_at(image, 0), 0xFADEFADEu);
             // Port 1's mask has moved from 6 to the checksum's old place at 4. Finding 3 there
             // shows that no checksum was stored over it.
             EXPECT_EQ(image[4], 3);
             active_fields(f, image);
         }},
        {"another signature", [](DataFile& f) { f.set("Signature", 0xFADEFADF); }, 21, 35},
        {"first bytes DE FA DE FA without a signature line, Wenna 21", first_bytes_signature, 21, 0, sealed},
        {"the same on Wenna 24", first_bytes_signature, 24, 0, sealed},
        {"the same on Drusa", first_bytes_signature, 26, 35},
        {"a character field signature is not tested",
         [](DataFile& f) { f.replace("Signature", std::string("[\"4\"] Signature = \"\xDE\xFA\xDE\xFA\"")); }, 21, 35},
        {"a partly filled last byte is not written", [](DataFile& f) { f.num(4, "Nibble", 5); }, 21, 0,
         [](const DataFile& f, const Bytes& image) { EXPECT_EQ(image[f.offset_of("Nibble")], kAdapterByte); }},
        {"checksum before signature: computed once, after the last line",
         [](DataFile& f) { f.remove("Checksum").insert_before("Signature", "[0-FFFFh] Checksum = 5"); }, 21, 0,
         [](const DataFile&, const Bytes& image) {
             // The sum runs only to the checksum field's end, here offset 2, and takes in the
             // file's own value 5. The stored result is therefore 0x10000 - 5 = 0xFFFB, and the
             // signature after it is not covered.
             EXPECT_EQ(le16_at(image, 0), 0xFFFB);
             EXPECT_EQ(le32_at(image, 2), 0xFADEFADEu);
         }},
        {"a 150-character comment stays a comment",
         [&](DataFile& f) { f.insert_before("Port 1 Config Bit Mask", comment); }, 21, 0, sealed},
        {"a line over 4096 bytes", [](DataFile& f) { f.long_line(5000); }, 21, 15},
    };
    run_table(fc::Area::active, active_file(), kConfigRegion, cases);

    // The K4X row builds on chip types 16 and 17 and takes the first bytes as a signature, while
    // 21 is refused with 35 for the very file that the other row accepts on it.
    const std::vector<Case> k4x_cases = {
        {"a good file", nullptr, 17, 0, sealed},
        {"first bytes DE FA DE FA without a signature line", first_bytes_signature, 16, 0, sealed},
        {"another signature", [](DataFile& f) { f.set("Signature", 0x5A5A5A5A); }, 18, 35},
        {"a Wenna chip type", nullptr, 21, 35},
    };
    run_table(fc::Area::active_k4x, active_file(), kConfigRegion, k4x_cases);

    // A file without any text has its own status, 13, and is refused before a byte of the area is
    // written.
    const Built empty = walk(fc::Area::active, "", 21, kConfigRegion);
    EXPECT_EQ(empty.status, 13u);
    EXPECT_TRUE(kept_from(empty.image, 0));
}

// A refusal writes one error line: the builder, the file, the line that
// refused it (0 for the whole file) and why.
TEST(FeatureCfgBuild, RefusalLogsTheLine) {
    struct Case {
        const char* name;
        fc::Area area;
        DataFile file;
        // Chosen by the case because the last one needs a tight area: 18 bytes of fields and a
        // 4-byte one after them do not fit in 20.
        std::size_t size;
        // Part of the expected line, found anywhere in it, so text around it may change. The
        // message about the missing device id line is cut off on purpose inside its bracket.
        std::string logged;
    };
    const Case cases[] = {
        {"a user-information vendor id at its line", fc::Area::user_info,
         user_info_file().set("Subsystem vendor ID", 0x1234), kUserInfoRegion,
         "updateUserInfoBuffer: x.dat line 11: subsystem vendor id differs"},
        {"a feature vendor id at the device id line", fc::Area::feature,
         feature_file().set("subsystem vendor ID", 0x1234), kFeatureRegion,
         "updateFeatureCfgBuffer: x.dat line 9: subsystem vendor id differs"},
        {"a feature vendor id without a device id line after it", fc::Area::feature,
         feature_file().set("subsystem vendor ID", 0x1234).remove("subsystem device ID"), kFeatureRegion,
         "updateFeatureCfgBuffer: x.dat line 8: subsystem vendor id differs from the adapter's (no device id line"},
        {"a wrong signature", fc::Area::active, active_file().set("Signature", 1), kConfigRegion,
         "updateActiveCfgBuffer: x.dat line 0: incorrect file signature"},
        {"a field past the area", fc::Area::active, active_file().num(32, "Far", 1), 20,
         "updateActiveCfgBuffer: x.dat line 14: field passes the end of the area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the walk, and again for each case, since exactly one error line is
        // expected below.
        start_error_log();
        const std::string text = c.file.text();
        Bytes image(c.size, kAdapterByte);
        // Any refusal will do here; the exact statuses are the business of the tables above. The
        // file name is passed in only to appear in the log, as the text itself is already in
        // memory.
        EXPECT_NE(fc::walk_template(c.area, Bytes(text.begin(), text.end()), image, facts(21), "x.dat"), 0u);
        const auto lines = error_lines();
        // Fatal on purpose: with no line logged, lines[0] below would read past the end of the
        // vector.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    }
}

// ---- Hostile files -------------------------------------------------------------------------------

// A good file of each row; the K4X user-information one has no character
// line, which that row would pass over.
DataFile good_file(fc::Area area) {
    // No default label, so a compiler that warns about unhandled enumerators points here when an
    // area is added. The two active rows share one file.
    switch (area) {
    case fc::Area::feature: return feature_file();
    case fc::Area::user_info: return user_info_file();
    case fc::Area::user_info_k4x: return user_info_file().remove("User text");
    case fc::Area::active:
    case fc::Area::active_k4x: break;
    }
    return active_file();
}

// A chip type on which the row builds its good file, so a refusal comes from the hostile change
// and not from the chip.
CoreYdqType chip_of(fc::Area area) { return area == fc::Area::user_info_k4x || area == fc::Area::active_k4x ? 17 : 21; }

bool has_char_fields(fc::Area area) { return area != fc::Area::user_info_k4x; }
// The K4X user-information row checks no signature, so a signature of the wrong width is no reason
// for it to refuse.
bool tests_signature(fc::Area area) { return area != fc::Area::user_info_k4x; }
bool is_active(fc::Area area) { return area == fc::Area::active || area == fc::Area::active_k4x; }

const char* signature_name(fc::Area area) { return area == fc::Area::feature ? "FCFG Signature" : "Signature"; }

// Every row over areas of exactly their size (heap buffers, so that a
// sanitizer sees a byte past them).
TEST(FeatureCfgBuild, HostileFilesAreRefused) {
    struct Hostile {
        const char* name;
        std::function<bool(fc::Area)> applies;
        // Takes the file by value: a case may change its copy, while the size is still worked out
        // from the good file.
        std::function<std::string(fc::Area, DataFile)> text;
        std::function<std::size_t(fc::Area, const DataFile&)> size;
        std::uint32_t status;
    };
    const auto always = [](fc::Area) { return true; };
    const auto whole = [](fc::Area, const DataFile& f) { return f.bytes(); };
    const Hostile cases[] = {
        {"fields one byte past the area", always, [](fc::Area, DataFile f) { return f.text(); },
         [](fc::Area, const DataFile& f) { return f.bytes() - 1; }, 15},
        {"a character field of 600 bytes", has_char_fields,
         [](fc::Area, DataFile f) { return f.chars(600, "Big text").text(); }, whole, 15},
        {"a 16-bit signature field", tests_signature,
         [](fc::Area a, DataFile f) {
             // The line keeps the signature's name but its range makes it a 16-bit field. The
             // width itself is refused, with 15 and not the 35 of a wrong signature value.
             return f.replace(signature_name(a), std::string("[0-FFFFh] ") + signature_name(a) + " = FADE").text();
         },
         whole, 15},
        {"a checksum field ending at offset 1", is_active,
         [](fc::Area, DataFile f) { return "[0-FFh] Checksum = 0\n" + f.text(); }, whole, 15},
        {"a 10,000-character line without a line end", always,
         [](fc::Area, DataFile f) { return f.long_line(10000).without_final_line_end().text(); }, whole, 15},
        {"a range maximum of 99999999999", always,
         [](fc::Area, DataFile f) { return "[0-99999999999] Huge = 5\n" + f.text(); }, whole, 15},
        {"a numeric line without a value", always,
         [](fc::Area, DataFile f) { return "[0-FFh] Empty =  \n" + f.text(); }, whole, 15},
    };
    for (const fc::Area area : fc::kAreas) {
        SCOPED_TRACE(fc::builder_name(area));
        for (const Hostile& c : cases) {
            // Some cases are no error for some rows, such as a long character field in the row
            // that passes such fields over.
            if (!c.applies(area)) continue;
            SCOPED_TRACE(c.name);
            const DataFile good = good_file(area);
            const std::string text = c.text(area, good);
            // Allocated anew at the case's exact size, without slack, so that a write beyond the
            // end leaves the heap block.
            Bytes image(c.size(area, good), kAdapterByte);
            EXPECT_EQ(fc::walk_template(area, Bytes(text.begin(), text.end()), image, facts(chip_of(area))), c.status);
        }
    }
}

// NUL bytes end a line's text where they stand: a line cut short before
// its type is passed over, one cut after its value is a field as usual.
TEST(FeatureCfgBuild, NulBytesInsideLines) {
    for (const fc::Area area : fc::kAreas) {
        SCOPED_TRACE(fc::builder_name(area));
        const DataFile good = good_file(area);
        const std::string text = good.text();
        // The length is given because the literal has a NUL in it: built from the pointer alone,
        // the string would end after "C", lose its line end and run into the file's first line.
        const std::string cut_line("[0-FFh] C\0ut = 5\n", 17);
        std::string with_nuls = cut_line + text;
        // The search starts behind the cut line, finds the first field line of the good file and
        // puts a NUL and "junk" just before its line end, after the value.
        with_nuls.insert(with_nuls.find('\n', with_nuls.find("] ", cut_line.size())), std::string("\0junk", 5));
        Bytes plain(good.bytes(), kAdapterByte);
        Bytes cut(good.bytes(), kAdapterByte);
        // The file without NULs sets the expected status, so the test compares the two walks and
        // does not depend on what that status is.
        const std::uint32_t expected =
            fc::walk_template(area, Bytes(text.begin(), text.end()), plain, facts(chip_of(area)));
        EXPECT_EQ(fc::walk_template(area, Bytes(with_nuls.begin(), with_nuls.end()), cut, facts(chip_of(area))),
                  expected);
        // Equal areas show that the cut line took no room: counted as a field, its one byte would
        // have shifted everything behind it.
        EXPECT_EQ(cut, plain);
    }
}

// ---- The exported builders on simulated adapters ------------------------------------------------

constexpr std::uint16_t kSubSystem = 0x0240;

using BuildFn = std::function<std::uint32_t(SDMDevice*, const char*, std::uint8_t*, std::uint32_t)>;

// Pairs an exported builder with a simulated adapter it serves and a file that this adapter's ids
// accept.
struct Builder {
    const char* name;
    BuildFn build;
    std::uint16_t device_id;  // the simulated adapter it runs on
    DataFile file;
};

std::vector<Builder> builders() {
    // The lambdas bring five differing signatures to one: the first three builders take one more
    // argument, fixed here, and the last two have their result cast. The files that are checked
    // for ids get the simulated vendor id; their device id, 0x0240, already equals the subsystem
    // id the host is set up with.
    return {
        {"updateFeatureCfgBuffer",
         [](SDMDevice* d, const char* p, std::uint8_t* a, std::uint32_t s) {
             return updateFeatureCfgBuffer(d, p, a, s, 0xA6);
         },
         0x8031, feature_file().set("subsystem vendor ID", famhost::kConfigTableSubVendor)},
        {"updateUserInfoBuffer",
         [](SDMDevice* d, const char* p, std::uint8_t* a, std::uint32_t s) {
             return updateUserInfoBuffer(d, p, a, s, 0x80);
         },
         0x8044, user_info_file().set("Subsystem vendor ID", famhost::kConfigTableSubVendor)},
        {"updateUserInfoBufferForK4X",
         [](SDMDevice* d, const char* p, std::uint8_t* a, std::uint32_t s) {
             return updateUserInfoBufferForK4X(d, p, a, s, 0x80);
         },
         0x8021, user_info_file()},
        {"updateActiveCfgBuffer",
         [](SDMDevice* d, const char* p, std::uint8_t* a, std::uint32_t s) {
             return static_cast<std::uint32_t>(updateActiveCfgBuffer(d, p, a, s));
         },
         0x2031, active_file()},
        {"updateActiveCfgBufferForK4X",
         [](SDMDevice* d, const char* p, std::uint8_t* a, std::uint32_t s) {
             return static_cast<std::uint32_t>(updateActiveCfgBufferForK4X(d, p, a, s));
         },
         0x8021, active_file()},
    };
}

// Each builder takes the chip type and ids from the port; no port, no file
// and an empty file are refused before the area is touched.
TEST(FeatureCfgBuild, ExportedBuildersOnSimulatedAdapters) {
    for (const Builder& b : builders()) {
        SCOPED_TRACE(b.name);
        fvtest::on_host(famhost::config_table_description(b.device_id, kSubSystem), [&] {
            SDMDevice* port = first_port();
            ASSERT_NE(port, nullptr);
            const std::string path = b.file.write(scratch_path("area.dat"));
            // Larger than each of the files needs, so there are bytes behind the fields to prove
            // that the builder stops where the file does.
            Bytes area(kConfigRegion, kAdapterByte);
            EXPECT_EQ(b.build(port, path.c_str(), area.data(), static_cast<std::uint32_t>(area.size())), 0u);
            EXPECT_TRUE(kept_from(area, b.file.bytes()));

            // One buffer serves all the refusals below, and the single check at the end covers
            // them together.
            Bytes untouched(kConfigRegion, kAdapterByte);
            EXPECT_EQ(b.build(nullptr, path.c_str(), untouched.data(), kConfigRegion), 8u);
            EXPECT_EQ(b.build(port, nullptr, untouched.data(), kConfigRegion), 1u);
            EXPECT_EQ(b.build(port, scratch_path("none.dat").c_str(), untouched.data(), kConfigRegion), 1u);
            EXPECT_EQ(b.build(port, put_file("empty.dat", "").c_str(), untouched.data(), kConfigRegion), 13u);
            // A null area is refused with 15 although the size passed along says 0x1000 bytes; a
            // good port and file do not help.
            EXPECT_EQ(b.build(port, path.c_str(), nullptr, kConfigRegion), 15u);
            EXPECT_TRUE(kept_from(untouched, 0));
        });
    }
}

// The device id 0 of a feature file becomes the port's own subsystem device
// id, read from its NVRAM; a vendor id other than the port's is refused.
TEST(FeatureCfgBuild, FeatureAreaTakesThePortsIds) {
    // The subsystem id 0x0123 differs from the 0x0240 used elsewhere in these tests, so finding it
    // in the area shows that it came from the port.
    fvtest::on_host(famhost::config_table_description(0x8044, 0x0123), [] {
        SDMDevice* port = first_port();
        ASSERT_NE(port, nullptr);
        DataFile f = feature_file();
        f.set("subsystem vendor ID", famhost::kConfigTableSubVendor).set("subsystem device ID", 0);
        Bytes area(kFeatureRegion, kAdapterByte);
        EXPECT_EQ(updateFeatureCfgBuffer(port, f.write(scratch_path("fc.dat")).c_str(), area.data(),
                                         static_cast<std::uint32_t>(area.size()), 0xA6),
                  0u);
        EXPECT_EQ(le16_at(area, f.offset_of("subsystem device ID")), 0x0123);
        // The checksum must have been taken after the port's id replaced the 0, otherwise the sum
        // would be off by that id.
        EXPECT_EQ(word_sum(area, 0, 256), 0u);

        // The device id in the file is still 0 from the step above, which this port accepts, so
        // the refusal with 11 is due to the vendor id alone.
        f.set("subsystem vendor ID", kVendor + 1);
        EXPECT_EQ(updateFeatureCfgBuffer(port, f.write(scratch_path("fc.dat")).c_str(), area.data(),
                                         static_cast<std::uint32_t>(area.size()), 0xA6),
                  11u);
    });
}

}  // namespace
