// A PCI function's NVRAM changes land on every home of its image (the store
// of the driver's NVRAM callbacks, the flash regions, both copies on the
// dual-image adapters) with a checksum made valid or deliberately wrong; the
// global NVRAM generator; and one clear error for each bad change.
#include "flash_test_util.h"

#include "brenik/testing/child.h"

using namespace flashtest;
using brenik::testing::run_in_child;
using simtest::bytes_at;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds the "nvram" object to an ordinary function description, so function() itself needs no NVRAM
// parameter. The object goes in as given; the range and field checks happen when the description
// is validated.
json patched_function(int fn, std::initializer_list<json> ports, json nvram) {
    json f = function(fn, ports);
    f["nvram"] = std::move(nvram);
    return f;
}

// One entry of the "patch" array. The hex text is in memory order: patch(0x40, "A1B2C3") puts A1
// at 0x40, B2 at 0x41 and C3 at 0x42. The braces with two name and value pairs make a JSON object.
json patch(std::uint16_t offset, const char* hex) { return {{"offset", offset}, {"hex", hex}}; }

// FG-L 50 (vport 52): a run at 0x40 and a patch of the checksum word, which
// the valid checksum overrides. FG-E 60: a run at 0x100, checksum bad; the
// global NVRAM region added. FG-D 40-43: function 2 a run at 0x80, function
// 3 a wrong signature; functions 0 and 1 untouched.
json patch_host() {
    // Built apart from the other two adapters because its "flash" member is added afterwards. The
    // later assertions use these values: 0x31 comes back as byte 8 of the generated area, and
    // 0x150000 as the region's start.
    json e = adapter("SER-E", 0x2532,
                     {patched_function(0, {port(60)}, {{"patch", list({patch(0x100, "0102")})}, {"checksum", "bad"}})});
    e["flash"] = {
        {"edc_status", 0x31},
        {"regions", list({{{"code", 0x18}, {"start", 0x150000}, {"size", 0x1000}, {"contents", "global_nvram"}}})}};
    // Ports 50 and 52 sit on one function, so a single "nvram" object serves both. Functions 2 and
    // 3 of SER-D name no "checksum", and the sums expected below show that this means a valid one.
    return {{"adapters",
             list({adapter("SER-L", 0x2422,
                           {patched_function(0, {port(50), port(52, {{"interface_type", 3}, {"vp_id", 1}})},
                                             {{"patch", list({patch(0x40, "A1B2C3"), patch(0x1FC, "DEADBEEF")})},
                                              {"checksum", "valid"}})}),
                   e,
                   adapter("SER-D", 0x2081,
                           {function(0, {port(40)}), function(1, {port(41)}),
                            patched_function(2, {port(42)}, {{"patch", list({patch(0x80, "5A5A5A5A5A")})}}),
                            patched_function(3, {port(43)}, {{"patch", list({patch(0, "59445158")})}})})})}};
}

class NvramPatch : public FlashTest {
protected:
    json host() const override { return patch_host(); }
};

// Callback 23's 512-byte read of a port's NVRAM store.
Bytes store_nvram(std::uint64_t host_no) {
    // The port number goes at 0 and the buffer length at 8; the image comes back from offset 16.
    // The record is larger than the 512 bytes asked for need: 4116 - 16 leaves 4100 bytes after
    // the header.
    Answer a;
    a.record.assign(4116, 0);
    simtest::put_le(a.record, 0, 8, host_no);
    simtest::put_le(a.record, 8, 8, 512);
    a.transport = bksim::invoke(simtest::kFc, 23, a.record);
    // EXPECT and not ASSERT, because a GoogleTest ASSERT returns without a value and so cannot
    // stand in a function that returns Bytes.
    EXPECT_EQ(a.status(), 0u) << "NVRAM read on " << host_no;
    return bytes_at(a.record, 16, 512);
}

// Adds the little-endian 32-bit words and lets the sum wrap at 2^32. A valid checksum word makes
// the whole come to 0: if the other words add up to 0x20514459, it is 0xDFAEBBA7. A tail shorter
// than four bytes is left out; a 512-byte image has 128 full words.
std::uint32_t word_sum(std::span<const std::uint8_t> image) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= image.size(); i += 4) sum += le32(image, i);
    return sum;
}

TEST_F(NvramPatch, PatchesLandWhereverTheFunctionsNvramLives) {
    struct Case {
        const char* where;
        Bytes image;
        std::size_t offset;
        Bytes bytes;
        // The first four bytes read as a little-endian word: 59 44 51 20, the text "YDQ ", give
        // 0x20514459.
        std::uint32_t signature;
        std::uint32_t sum;  // 0 valid, 1 deliberately bad
    };
    const Bytes run_l{0xA1, 0xB2, 0xC3};
    const Bytes run_e{0x01, 0x02};
    // Parentheses are needed here: (5, 0x5A) means five bytes of 0x5A, while braces would make a
    // list of the two bytes 05 and 5A.
    const Bytes run_d(5, 0x5A);
    // Turns the blank at the end of the signature into 'X', so the word reads 0x58514459.
    const Bytes wrong_signature{0x59, 0x44, 0x51, 0x58};
    // The images are read while this table is built, before the first check. SER-E is read both
    // through callback 23 and from its flash region, and SER-D from two regions per patched
    // function, so a patch that reached one home but not the other fails under that home's name.
    const Case cases[] = {
        {"FG-L store, physical port", store_nvram(50), 0x40, run_l, 0x20514459, 0},
        {"FG-L store, virtual port", store_nvram(52), 0x40, run_l, 0x20514459, 0},
        {"FG-E store", store_nvram(60), 0x100, run_e, 0x20514459, 1},
        {"FG-E region 0x15", region_bytes("SER-E", 0x15), 0x100, run_e, 0x20514459, 1},
        {"FG-D region 0xD5", region_bytes("SER-D", 0xD5), 0x80, run_d, 0x20514459, 0},
        {"FG-D second copy 0x111", region_bytes("SER-D", 0x111), 0x80, run_d, 0x20514459, 0},
        {"FG-D region 0xD7", region_bytes("SER-D", 0xD7), 0, wrong_signature, 0x58514459, 0},
        {"FG-D second copy 0x113", region_bytes("SER-D", 0x113), 0, wrong_signature, 0x58514459, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_EQ(c.image.size(), 512u);
        EXPECT_EQ(bytes_at(c.image, c.offset, c.bytes.size()), c.bytes);
        EXPECT_EQ(le32(c.image, 0), c.signature);
        // 0x1FA lies just below the checksum word at 0x1FC and outside the patched runs, so it
        // shows that the patches went into a generated image and did not replace it.
        EXPECT_EQ(le16(c.image, 0x1FA), 0x0175) << "the rest of the generated image stays";
        // The signature cases expect 0 as well, so the checksum has to be worked out after the
        // patches are applied. A bad checksum is off by exactly 1.
        EXPECT_EQ(word_sum(c.image), c.sum);
    }
    // The FG-L patch of the checksum word gave way to the valid checksum.
    EXPECT_NE(le32(store_nvram(50), 0x1FC), 0xEFBEADDEu);
}

TEST_F(NvramPatch, UnpatchedFunctionsKeepTheGeneratedImage) {
    for (const std::uint16_t code : {0x15, 0x17, 0x10D, 0x10F}) {
        SCOPED_TRACE(code);
        const Bytes image = region_bytes("SER-D", code);
        EXPECT_EQ(le32(image, 0), 0x20514459u);
        // Function 2's run of 5A would sit here, so zeros show that it did not spill into the
        // regions of another function.
        EXPECT_EQ(bytes_at(image, 0x80, 5), Bytes(5, 0));
        EXPECT_EQ(word_sum(image), 0u);
    }
}

TEST_F(NvramPatch, ANewProcessReadsThePatchedStore) {
    const Bytes here = store_nvram(60);
    // The exit code tells which step failed: 10 for opening the interface, 11 for an image that
    // differs from the one this process read.
    const auto child = run_in_child([&here] {
        if (bksim::open_interface(simtest::kFc) != 0) return 10;
        return store_nvram(60) == here ? 0 : 11;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(NvramPatch, GlobalNvramCarriesSignatureEdcStatusAndWordSum) {
    const auto place = region("SER-E", 0x18);
    ASSERT_EQ(place.start, 0x150000u);
    const Bytes held = bksim::flash_read("SER-E", place.start, place.size);
    ASSERT_EQ(held.size(), 0x1000u);
    // The generated data takes the first 512 bytes of the 0x1000-byte region; the last check
    // covers the rest.
    const Bytes area(held.begin(), held.begin() + 512);
    EXPECT_EQ(bytes_at(area, 0, 4), (Bytes{'Y', 'D', 'Q', ' '}));
    EXPECT_EQ(area[8], 0x31);
    EXPECT_EQ(word_sum(area), 0u);
    // With signature 0x20514459 and status word 0x31 the other words add up to 0x2051448A, so the
    // balancing word is 0xDFAEBB76.
    EXPECT_NE(le32(area, 508), 0u) << "the checksum word balances the signature and status";
    // The 504 bytes run from 4 to 507, between the signature and the checksum word. Index 4 of
    // this slice is therefore byte 8 of the area, the status byte.
    Bytes expected_zeros(504, 0);
    expected_zeros[4] = area[8];
    EXPECT_EQ(bytes_at(area, 4, 504), expected_zeros) << "zeros besides the status byte";
    EXPECT_EQ(Bytes(held.begin() + 512, held.end()), Bytes(0x1000 - 512, 0xFF)) << "erased after the area";
}

// Gives the error as text, with "(accepted)" for a good description, so that one EXPECT_EQ serves
// both outcomes. An exception of another type passes through and fails the test.
std::string description_error(const json& host) {
    try {
        bksim::validate_description(host.dump(), "host.json");
    } catch (const bksim::DescriptionError& e) {
        return e.what();
    }
    return "(accepted)";
}

// One FG-E adapter whose function 0 has `nvram` (when given) and whose flash
// has `flash` (when given).
json one_adapter(std::optional<json> nvram, std::optional<json> flash = std::nullopt) {
    // A missing argument leaves the field out altogether, while a given one goes in even when its
    // type is wrong, as json(3) does for "nvram".
    json f = function(0, {port(60)});
    if (nvram) f["nvram"] = *nvram;
    json a = adapter("SER-E", 0x2532, {f});
    if (flash) a["flash"] = *flash;
    return {{"adapters", list({a})}};
}

TEST(NvramPatchDescription, BadValuesGiveOneErrorNamingTheField) {
    const std::string at = "host.json: adapters[0].functions[0].nvram";
    struct Case {
        json host;
        std::string error;
    };
    // The values sit on both sides of the limits. Two bytes at 0x1FE end at 512 and are accepted;
    // at 0x1FF they would end at 513. An edc_status of 255 passes and 256 does not. In the case
    // with two patches the first is good, so the error has to name index 1.
    const Case cases[] = {
        {one_adapter(json{{"patch", list({patch(0x1FE, "AABB")})}, {"checksum", "bad"}}), "(accepted)"},
        {one_adapter(json::object(), json{{"edc_status", 255}}), "(accepted)"},
        {one_adapter(json(3)), at + ": must be a JSON object"},
        {one_adapter(json{{"patch", {{"offset", 1}}}}), at + ".patch: must be an array"},
        {one_adapter(json{{"patch", list({json(5)})}}), at + ".patch[0]: must be a JSON object"},
        {one_adapter(json{{"patch", list({{{"hex", "00"}}})}}), at + ".patch[0].offset: missing"},
        {one_adapter(json{{"patch", list({{{"offset", 2}}})}}), at + ".patch[0].hex: missing"},
        {one_adapter(json{{"patch", list({patch(0, "00"), patch(512, "00")})}}),
         at + ".patch[1].offset: must be below 512, the NVRAM image size"},
        {one_adapter(json{{"patch", list({{{"offset", -1}, {"hex", "00"}}})}}),
         at + ".patch[0].offset: must not be negative"},
        {one_adapter(json{{"patch", list({patch(0x1FF, "AABB")})}}),
         at + ".patch[0].hex: reaches past the 512-byte NVRAM image"},
        {one_adapter(json{{"patch", list({patch(4, "")})}}),
         at + ".patch[0].hex: must be a text of 1 or more hexadecimal digit pairs"},
        {one_adapter(json{{"patch", list({patch(4, "ABC")})}}),
         at + ".patch[0].hex: must be a text of 1 or more hexadecimal digit pairs"},
        {one_adapter(json{{"patch", list({patch(4, "zz")})}}),
         at + ".patch[0].hex: must be a text of 1 or more hexadecimal digit pairs"},
        {one_adapter(json{{"patch", list({{{"offset", 4}, {"hex", 12}}})}}),
         at + ".patch[0].hex: must be a text of 1 or more hexadecimal digit pairs"},
        {one_adapter(json{{"patch", list({{{"offset", 4}, {"hex", "00"}, {"size", 1}}})}}),
         at + ".patch[0].size: unknown field"},
        {one_adapter(json{{"checksum", "fixed"}}), at + ".checksum: must be \"valid\" or \"bad\""},
        {one_adapter(json{{"checksum", true}}), at + ".checksum: must be a text"},
        {one_adapter(json{{"sum", "bad"}}), at + ".sum: unknown field"},
        {one_adapter(std::nullopt, json{{"edc_status", 256}}),
         "host.json: adapters[0].flash.edc_status: must be at most 255"},
    };
    for (const Case& c : cases) EXPECT_EQ(description_error(c.host), c.error) << c.host.dump();
}

}  // namespace
