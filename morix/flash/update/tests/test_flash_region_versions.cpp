// Single component versions: the multi-boot version of image files (layout
// table header, version block at 0xBFFC0, short files), and over the
// simulated host the multi-boot, CRBInit, Duv board-config, family firmware
// and Varnick versions of adapters with their console and XML displays.
// Chip types the FC library does not present are hand-built records over a
// real port.
#include "morix/chiptype.h"
#include "flashversions_internal.h"
#include "morix/optionstate.h"
#include "morix/regionaccess.h"
#include "regionversions_internal.h"
#include "xml_report_internal.h"

#include "../src/modeltext.h"
#include "flash_versions_host.h"
#include "flashfix/components.h"
#include "flashfix/ilt.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

using fvtest::Bytes;
using fvtest::json;

using Parts = std::vector<int>;
// Widens the bytes to int, so that a failed comparison prints plain numbers instead of characters
// and an expected value can be written as a list of ints, 0xAA included.
Parts parts(const std::uint8_t* p, std::size_t n) { return Parts(p, p + n); }

// ---- image files -------------------------------------------------------------

constexpr std::size_t kBlockAt = 0xBFFC0;
// 0xBFFC0 + 0x40 = 0xC0000, so a file of this size ends exactly where the 64-byte block ends; one
// byte less and the block is no longer whole.
constexpr std::size_t kBlockFileSize = 0xC0000;

// A private folder for the image files of one test, removed afterwards.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and
        // after the call it holds the name of the folder made.
        std::string pattern = (std::filesystem::temp_directory_path() / "regionversions-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Taken over only once the folder exists; the failed assertion above leaves SetUp before
        // this line.
        dir_ = pattern;
    }
    // Runs after failed expectations too, so the folder goes with whatever files the test left in
    // it.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes the bytes unchanged (binary mode) and returns the full path. The stream is closed
    // when the function returns, so the content is on file before a reader opens it. Empty `bytes`
    // still create a file, of length 0, which the "empty file" case needs.
    std::string file(const std::string& name, const Bytes& bytes) const {
        const std::string path = (dir_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A path inside the private folder that no test creates, so opening it fails whatever else the
    // machine's temporary folder holds.
    std::string missing() const { return (dir_ / "missing.bin").string(); }

    std::filesystem::path dir_;
};

// A file without layout table holding `block` at 0xBFFC0, `size` bytes long
// (the block cut where the file ends).
Bytes block_file(const Bytes& block, std::size_t size = kBlockFileSize) {
    // The fill is 0xFF up to the block, so neither a layout table nor a second signature can be
    // met by chance.
    Bytes b(size, 0xFF);
    // The second condition drops the bytes of the block that would fall behind the end of a
    // shorter file. With a size of 0xBFFFF the seven bytes of kZmbv, at 0xBFFC0 to 0xBFFC6, still
    // fit and only the tail of the block is missing.
    for (std::size_t i = 0; i < block.size() && kBlockAt + i < size; ++i) b[kBlockAt + i] = block[i];
    return b;
}

// The signature, then major, minor and build as binary bytes: 2, 1, 11 reads as "02.01.11" from a
// file and "2.01.11" from an adapter.
const Bytes kZmbv = {'Z', 'M', 'B', 'V', 2, 1, 11};

// An image with a layout table of the given header version. The image version stays 3.1.9 and the
// FFV 1, 2, 3, 4, so the table version alone decides what a reader finds: with 4 or 5 the FFV
// comes back as 1, 2, 4, 3, the last two parts exchanged, and with 3 as zeros.
Bytes ilt_file(std::uint16_t version) {
    flashfix::IltSpec spec;
    spec.version = version;
    spec.image_version = {3, 1, 9};
    spec.ffv = {1, 2, 3, 4};
    return flashfix::ilt_image(spec, {});
}

// Sends each file shape through the three file readers: the one that knows only the version block,
// the one that also reads a layout table, and the one that makes text. A file with neither table
// nor block is no error for the last two; they report version 0.0.0 with status 0.
TEST_F(ImageFiles, VersionsByFileShape) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t block_status;  // getMBImageVersionInFirmwareFromFile
        Parts block_mbi;
        Parts mbi;  // getImageVersionInFromFile (status 0)
        Parts ffv;  // major, minor, build, subminor
        const char* text;
    };
    // Differs from kZmbv in the last signature letter alone, so the signature check is the one
    // thing that can reject it.
    Bytes no_signature = block_file({'Z', 'M', 'B', 'X', 2, 1, 11});
    // Kept in a variable because the 31-byte case takes two iterators, which must come from the
    // same vector.
    const Bytes table_v5 = ilt_file(5);
    const Case cases[] = {
        {"layout table version 3: no FFV",
         ilt_file(3),
         REGION_VERSION_NO_BLOCK,
         {0, 0, 0},
         {3, 1, 9},
         {0, 0, 0, 0},
         "03.01.09"},
        {"layout table version 5: FFV stored major, minor, build, subminor",
         ilt_file(5),
         REGION_VERSION_NO_BLOCK,
         {0, 0, 0},
         {3, 1, 9},
         {1, 2, 4, 3},
         "03.01.09"},
        {"layout table version 4",
         ilt_file(4),
         REGION_VERSION_NO_BLOCK,
         {0, 0, 0},
         {3, 1, 9},
         {1, 2, 4, 3},
         "03.01.09"},
        {"version block", block_file(kZmbv), 0, {2, 1, 11}, {2, 1, 11}, {0, 0, 0, 0}, "02.01.11"},
        {"block without signature",
         no_signature,
         REGION_VERSION_NO_BLOCK,
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 0, 0},
         "00.00.00"},
        {"file ending one byte before the block's end",
         block_file(kZmbv, kBlockFileSize - 1),
         REGION_VERSION_NO_BLOCK,
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 0, 0},
         "00.00.00"},
        {"31 bytes starting like a layout table",
         Bytes(table_v5.begin(), table_v5.begin() + 31),
         REGION_VERSION_NO_BLOCK,
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 0, 0},
         "00.00.00"},
        {"empty file", Bytes{}, REGION_VERSION_NO_BLOCK, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}, "00.00.00"},
    };
    // Gives each case a file of its own, image0.bin, image1.bin and so on, within the one folder.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("image" + std::to_string(n++) + ".bin", c.bytes);
        SCnaFlashImageVersions v;
        // 0xAA marks bytes the call has not written. The New parts must turn to 0 even when no
        // block is found, while the Existing parts, which belong to an adapter, must still hold
        // the mark afterwards.
        std::memset(&v, 0xAA, sizeof v);
        // This reader looks at the block only: the three layout table files give
        // REGION_VERSION_NO_BLOCK here, although the next reader finds 3.1.9 in them.
        EXPECT_EQ(getMBImageVersionInFirmwareFromFile(path.c_str(), &v), c.block_status);
        EXPECT_EQ(parts(v.MbiVersion.New, 3), c.block_mbi);
        EXPECT_EQ(parts(v.MbiVersion.Existing, 3), (Parts{0xAA, 0xAA, 0xAA}));

        // Marked again, so that parts left by the first call cannot pass for results of the
        // second.
        std::memset(&v, 0xAA, sizeof v);
        // The status is 0 for every shape in the table; a caller learns from the zero version, not
        // from the status, that the file held none.
        EXPECT_EQ(getImageVersionInFromFile(path.c_str(), &v), 0u);
        EXPECT_EQ(parts(v.MbiVersion.New, 3), c.mbi);
        EXPECT_EQ(parts(v.NewFfvVersion, 4), c.ffv);
        EXPECT_EQ(parts(v.ExistingFfvVersion, 4), (Parts{0xAA, 0xAA, 0xAA, 0xAA}));

        char text[16];
        // Without a terminator written by the call the comparison would run into the X's and fail.
        // "03.01.09" takes 9 of the 16 bytes.
        std::memset(text, 'X', sizeof text);
        EXPECT_EQ(RetrieveFirmwareMBImageVersionFromFile(path.c_str(), text, sizeof text), 0u);
        EXPECT_STREQ(text, c.text);
    }
}

// Separates the failures: a file that cannot be opened, with a null path counted the same, and a
// missing record or unusable text buffer. The argument tests use a good file, so their status can
// come only from the argument.
TEST_F(ImageFiles, FailuresAndTextBuffers) {
    const std::string path = file("image.bin", ilt_file(5));
    SCnaFlashImageVersions v{};
    // The missing file has a status different from REGION_VERSION_NO_BLOCK, which is kept for a
    // file that was opened and has no block.
    EXPECT_EQ(getMBImageVersionInFirmwareFromFile(missing().c_str(), &v), REGION_VERSION_FILE_UNOPENED);
    EXPECT_EQ(getImageVersionInFromFile(missing().c_str(), &v), REGION_VERSION_FILE_UNOPENED);
    EXPECT_EQ(getImageVersionInFromFile(nullptr, &v), REGION_VERSION_FILE_UNOPENED);
    EXPECT_EQ(getMBImageVersionInFirmwareFromFile(path.c_str(), nullptr), FLASH_STATUS_BAD_TEXT_BUFFER);
    EXPECT_EQ(getImageVersionInFromFile(path.c_str(), nullptr), FLASH_STATUS_BAD_TEXT_BUFFER);

    // One byte short of the 9 that "03.01.09" needs; this test looks only at failures and cut
    // text, so the full version is never expected in it.
    char text[8];
    std::memset(text, 'X', sizeof text);
    EXPECT_EQ(RetrieveFirmwareMBImageVersionFromFile(missing().c_str(), text, sizeof text),
              REGION_VERSION_FILE_UNOPENED);
    EXPECT_STREQ(text, "");  // cleared before the read
    // A null buffer with a real size and a real buffer with size 0 are refused alike; either one
    // alone is enough.
    EXPECT_EQ(RetrieveFirmwareMBImageVersionFromFile(path.c_str(), nullptr, 8), FLASH_STATUS_BAD_TEXT_BUFFER);
    EXPECT_EQ(RetrieveFirmwareMBImageVersionFromFile(path.c_str(), text, 0), FLASH_STATUS_BAD_TEXT_BUFFER);
    // Cut to the buffer's size less one.
    EXPECT_EQ(RetrieveFirmwareMBImageVersionFromFile(path.c_str(), text, 3), 0u);
    // Three bytes hold "03" and the terminator; cutting the text is a success, with status 0.
    EXPECT_STREQ(text, "03");
}

// The same good and missing file, shown as a console line and then as XML. The display returns the
// reader's status in both outcomes, and the console message names the path.
TEST_F(ImageFiles, DisplayConsoleAndXml) {
    const std::string path = file("image.bin", ilt_file(5));
    // The status is checked inside the callable because printed() hands back only the captured
    // output.
    EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayMBImageVersionFromFile(path.c_str()), 0u); }), "03.01.09\n");
    EXPECT_EQ(fvtest::printed(
                  [&] { EXPECT_EQ(DisplayMBImageVersionFromFile(missing().c_str()), REGION_VERSION_FILE_UNOPENED); }),
              "Unable to read multiboot version from image file " + missing() + "\n");

    // A global switch that the display functions consult. It is set back before the checks, or the
    // displays of later tests would print XML where console text is expected.
    bXmlOutPut = 1;
    const std::string good = fvtest::printed([&] { DisplayMBImageVersionFromFile(path.c_str()); });
    const std::string bad = fvtest::printed([&] { DisplayMBImageVersionFromFile(missing().c_str()); });
    bXmlOutPut = 0;
    // Searches for both elements in one piece, tabs and line break included, which also fixes
    // their order and that nothing stands between them.
    EXPECT_NE(good.find("<MBIFile>" + path + "</MBIFile>\n\t\t<MBIVersion>03.01.09</MBIVersion>"), std::string::npos)
        << good;
    EXPECT_NE(good.find("<Status> 0 </Status>"), std::string::npos) << good;
    // On failure the version element is still written, but empty, so a reader of the XML finds the
    // same structure in both cases.
    EXPECT_NE(bad.find("<MBIVersion></MBIVersion>"), std::string::npos) << bad;
    // The XML carries 1 for the failure while the function returns REGION_VERSION_FILE_UNOPENED;
    // the last check makes sure no success status is printed beside it.
    EXPECT_NE(bad.find("<Status> 1 </Status>"), std::string::npos) << bad;
    EXPECT_NE(bad.find("Unable to read multiboot version from image file"), std::string::npos) << bad;
    EXPECT_EQ(bad.find("<Status> 0 </Status>"), std::string::npos) << bad;
}

// ---- adapters ------------------------------------------------------------------

constexpr std::uint32_t kHost11 = 1, kHost12 = 2, kHost21 = 3, kHost21Bad = 4, kHost21Short = 5, kHost24 = 6,
                        kHost24Other = 7, kHost24NoBlock = 8, kHost25 = 9, kHost25NoTl = 10, kHost27Set2 = 11,
                        kHost27Set1 = 12, kHost25Vport = 13, kHost25NoRegion = 14, kHost21Vpd = 15;
// Named because the multi-boot test also uses it to find and write this adapter's flash in the
// simulator.
constexpr char kSerial11[] = "RV11";

// An adapter with one host number and the given flash regions. `extra` carries further properties
// such as the VPD; its "flash" entry is set here and would replace one passed in.
json with(const std::string& serial, int device_id, std::uint32_t host, json regions, json extra = json::object()) {
    extra["flash"] = {{"regions", std::move(regions)}};
    return fvtest::adapter(serial, device_id, {host}, std::move(extra));
}

// A CRBInit or Varnick component: its trailer (signature word, version) in
// the last 32 bytes, its words adding up to 0.
Bytes trailer(flashfix::TrailerSpec spec, std::uint32_t word, std::array<std::uint8_t, 3> version) {
    // `spec` is a copy of the component's usual description, so only the signature word and the
    // version differ between the components built from it.
    spec.signature = word;
    spec.major = version[0];
    spec.minor = version[1];
    spec.sub = version[2];
    return flashfix::trailer_component(spec);
}

// The tests rely on the word: a component with 0x40400000 is accepted by the CRBInit reader, one
// with 0x40400001 is refused.
Bytes crbinit(std::uint32_t word, std::array<std::uint8_t, 3> version) {
    return trailer(flashfix::crbinit_spec(), word, version);
}

// Here the word does not matter to the reader: the version is taken from the component even with
// 0x12345678.
Bytes varnick(std::uint32_t word, std::array<std::uint8_t, 3> version) {
    return trailer(flashfix::varnick_spec(), word, version);
}

// A Duv board configuration: "_TL_", then build, sub-minor, minor, major.
Bytes duv(std::array<std::uint8_t, 4> version, bool signature = true, std::size_t size = 0x20000) {
    Bytes b(size, 0x00);
    // The other text differs in one letter, so a refusal is due to the signature and not to the
    // size or the version bytes.
    bktest::put_text(b, 0, signature ? "_TL_" : "_TM_");
    // Stores the version backwards in bytes 7 to 4: {1, 2, 3, 4} puts 1 at byte 7 and 4 at byte 4,
    // and the reader shows 1.2.3.4. `size` must therefore be at least 8.
    for (std::size_t i = 0; i < 4; ++i) b[7 - i] = version[i];
    return b;
}

// A region given by its meaning, mask and generation number, instead of raw bytes; the simulator
// makes the content from it.
json image_status(std::uint32_t code, int mask, int gen) {
    return {{"code", code}, {"contents", {{"image_status", {{"mask", mask}, {"gen_num", gen}}}}}};
}

json chip27(const std::string& serial, std::uint32_t host, bool set2_active) {
    return with(serial, 0x2281, host,
                json::array({image_status(0x95, set2_active ? 0 : 1, 1), image_status(0x96, set2_active ? 1 : 0, 2),
                             fvtest::region(0xCF, 0x600000, 0x20000, duv({5, 0, 0, 1})),
                             fvtest::region(0x106, 0x620000, 0x20000, duv({6, 0, 0, 2}))}));
}

// A 0x100-byte region filled with a memo block; the region code differs by chip type, 0x89 on the
// type 24 adapters and 0xDF on type 25.
json memo(std::uint32_t code, std::uint32_t start, const fvtest::MemoSpec& spec) {
    return fvtest::region(code, start, 0x100, fvtest::memo_block(spec));
}

// The simulated host of the adapter tests. Each test builds it anew, and each adapter stands for
// one situation, picked by its host number.
json versions_host() {
    // One memo block shared by several adapters, so that differences between them come from the
    // VPD beside it.
    const fvtest::MemoSpec block{.ffv = {1, 2, 3, 0}, .mbi = {2, 1, 11}};
    // Host 30 is a virtual port of the same adapter. That adapter has a valid region 0xCF, so a
    // refusal there comes from the kind of port and not from its flash.
    const json vport25 = json::array({bktest::phys_port(kHost25Vport), bktest::virt_port(30, 1)});
    // The three type 24 adapters serve the cross-check: RV24 has RM 020111, equal to the block's
    // 2.1.11; RV24B has 020112, which differs; RV24C has a block with a bad sum and its multi-boot
    // version only under VV. The short regions of RV21SHORT hold 100 bytes of 0x40, and RV21V has
    // a VPD but no regions of its own in the description.
    return bktest::host(json::array({
        fvtest::adapter(kSerial11, 0x2432, {kHost11}),
        fvtest::adapter("RV12", 0x2532, {kHost12}),
        with("RV21", 0x8031, kHost21,
             json::array({fvtest::region(0x70, 0x300000, 0x4000, crbinit(0x40400000, {1, 4, 7})),
                          fvtest::region(0x73, 0x320000, 0x20000, varnick(0x12345678, {2, 5, 9}))})),
        with("RV21BAD", 0x8031, kHost21Bad,
             json::array({fvtest::region(0x70, 0x300000, 0x4000, crbinit(0x40400001, {1, 4, 7})),
                          fvtest::region(0x73, 0x320000, 0x20000, varnick(0x40400001, {0, 0, 0}))})),
        with("RV21SHORT", 0x8031, kHost21Short,
             json::array({fvtest::region(0x70, 0x300000, 100, Bytes(100, 0x40)),
                          fvtest::region(0x73, 0x320000, 100, Bytes(100, 0x40))})),
        with("RV24", 0x2031, kHost24, json::array({memo(0x89, 0x300000, block)}),
             {{"vpd", fvtest::vpd_with({{"RM", "020111"}})}}),
        with("RV24B", 0x2031, kHost24Other, json::array({memo(0x89, 0x300000, block)}),
             {{"vpd", fvtest::vpd_with({{"RM", "020112"}})}}),
        with("RV24C", 0x2031, kHost24NoBlock,
             json::array({memo(0x89, 0x300000, {.ffv = {1, 2, 3, 0}, .mbi = {2, 1, 11}, .good_sum = false})}),
             {{"vpd", fvtest::vpd_with({{"VV", "FFV02.01.11"}})}}),
        with("RV25", 0x2261, kHost25,
             json::array({fvtest::region(0xCF, 0x600000, 0x20000, duv({1, 2, 3, 4})), memo(0xDF, 0x620000, block)})),
        with("RV25B", 0x2261, kHost25NoTl,
             json::array({fvtest::region(0xCF, 0x600000, 0x100, duv({1, 2, 3, 4}, false, 0x100))})),
        chip27("RV27A", kHost27Set2, true),
        chip27("RV27B", kHost27Set1, false),
        bktest::adapter(
            "RV25V", 0x2261, json::array({bktest::function(0x60, 0, 0, vport25)}),
            {{"flash",
              {{"regions", json::array({fvtest::region(0xCF, 0x600000, 0x100, duv({1, 2, 3, 4}, true, 0x100))})}}}}),
        fvtest::adapter("RV25N", 0x2261, {kHost25NoRegion}),
        fvtest::adapter("RV21V", 0x8031, {kHost21Vpd}, {{"vpd", fvtest::vpd_with({{"VV", "FFV02.01.11"}})}}),
    }));
}

// Looks the port up by host number. When there is none it records a failure that names the host
// and returns null; it does not end the test.
SDMDevice* port(std::uint32_t host) {
    SDMDevice* p = fvtest::port_of(host);
    EXPECT_NE(p, nullptr) << "host " << host;
    return p;
}

// A record of a real port standing for a chip type the FC library does not
// present: what it reads comes from the real port's adapter.
SDMDevice as_chip(std::uint32_t host, std::uint16_t device_id) {
    // Works on a copy, so the real port keeps its ID. The chip type follows from the new device
    // ID, while the remaining fields still lead to the real adapter. The caller has to keep the
    // returned record alive as long as a case points to it.
    SDMDevice d = *port(host);
    d.DeviceChipProperty.DeviceID = device_id;
    return d;
}

using Retrieve = std::uint32_t (*)(SDMDevice*, char*, int);

// Calls any of the three-argument readers and hands back text and status. The buffer is filled
// with X's and its length is taken with a limit: a reader that writes nothing yields 64 X's, so an
// empty result proves that the reader itself cleared the text.
std::string text_of(Retrieve retrieve, SDMDevice* device, std::uint32_t& status) {
    char text[64];
    std::memset(text, 'X', sizeof text);
    status = retrieve(device, text, sizeof text);
    return std::string(text, strnlen(text, sizeof text));
}

// As text_of, for the family firmware reader, which takes a fourth argument that turns the
// cross-check with the multi-boot version on.
std::string ffv_of(SDMDevice* device, int check, std::uint32_t& status) {
    char text[32];
    std::memset(text, 'X', sizeof text);
    status = RetrieveFFVVersionFromAdapter(device, text, sizeof text, check);
    return std::string(text, strnlen(text, sizeof text));
}

// One of two ways the messages name an adapter: the CRBInit and Varnick messages and the Duv
// success line use this one. The model text is taken from the program itself, so the tests do not
// fix its wording.
std::string hba_text(const SDMDevice& d) {
    return "HBA " + std::to_string(d.DeviceNumber) + " (" + morix::flash::update_model_text(d) + ")";
}

// The longer form, expected in the failure messages for the multi-boot, Duv and family firmware
// versions.
std::string instance_text(const SDMDevice& d) {
    return "HBA instance " + std::to_string(d.DeviceNumber) + " (" + morix::flash::update_model_text(d) + ")";
}

// Runs the display with the global XML switch on and turns it off again before returning, so the
// caller's next console check is not affected.
std::string xml_of(const std::function<void()>& body) {
    bXmlOutPut = 1;
    const std::string text = fvtest::printed(body);
    bXmlOutPut = 0;
    return text;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Follows the multi-boot version through its sources: a block in the firmware region, the VPD, or
// the memo block. Text from the block has points, "2.01.11"; text from the other two is plain
// digits, "020111".
TEST(RegionVersions, MultiBootVersionByChipType) {
    fvtest::on_host(versions_host(), [] {
        // The version block of chip type 11's firmware region.
        SDMDevice* chip11 = port(kHost11);
        ASSERT_NE(chip11, nullptr);
        // The later cases depend on the real port with device ID 0x2432 being of type 11, so the
        // test stops here if it is not.
        ASSERT_EQ(CoreGetYDQType(chip11), 11);
        std::uint32_t status = 0xFFFF;
        // Read before the block is written: a region without a signature gives version 0 and
        // status 0, not a failure. The order matters, because the same adapter has the block from
        // the write below on.
        EXPECT_EQ(text_of(RetrieveFirmwareMBImageVersionFromAdapter, chip11, status), "0.00.00");
        EXPECT_EQ(status, 0u);
        const auto firmware = bksim::flash_region(kSerial11, 0x01);
        ASSERT_TRUE(firmware);
        // The block lies at 0x3FFC0 and is 0x40 bytes long, so the region must reach at least
        // 0x40000 for the write to stay inside it.
        ASSERT_GE(firmware->size, 0x40000u);
        // The simulator takes an address in the whole flash, hence the region's start is added to
        // the block's offset.
        bksim::flash_write(kSerial11, firmware->start + 0x3FFC0, kZmbv);

        SDMDevice chip14 = as_chip(kHost21Vpd, 0x8000);
        // This adapter's VPD has "FFV02.01.11" under VV; the expected "020111" is its digits
        // without prefix and points.
        SDMDevice chip20 = as_chip(kHost21Vpd, 0x8030);
        struct Case {
            const char* name;
            SDMDevice* device;
            Retrieve retrieve;
            const char* text;
        };
        const Case cases[] = {
            {"chip 11, block 2.1.11", chip11, RetrieveFirmwareMBImageVersionFromAdapter, "2.01.11"},
            {"chip 11 through the chip-type choice", chip11, RetrieveMBIVersionFromAdapter, "2.01.11"},
            {"chip 14 keeps no block", &chip14, RetrieveFirmwareMBImageVersionFromAdapter, "0.00.00"},
            {"chip 20: VPD VV after a missing RM", &chip20, RetrieveMBIVersionFromAdapter, "020111"},
            {"chip 25: the memo block", port(kHost25), RetrieveMBIVersionFromAdapter, "020111"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(text_of(c.retrieve, c.device, status), c.text);
            EXPECT_EQ(status, 0u);
        }

        // The display chooses its reader by chip type.
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayMBImageVersionFromAdapter(chip11), 0u); }), "2.01.11\n");
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayMBImageVersionFromAdapter(&chip20), 0u); }), "020111\n");
        // Chip type 21 without multi-boot keyword in its VPD.
        SDMDevice* no_keyword = port(kHost21);
        const std::string failed =
            fvtest::printed([&] { EXPECT_NE(DisplayMBImageVersionFromAdapter(no_keyword), 0u); });
        EXPECT_EQ(failed, "Unable to read MBI version of " + instance_text(*no_keyword) + "\n");
        EXPECT_EQ(DisplayMBImageVersionFromAdapter(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);

        const std::string xml = xml_of([&] { DisplayMBImageVersionFromAdapter(port(kHost25)); });
        EXPECT_TRUE(has(xml, "<MBIVersion>020111</MBIVersion>")) << xml;
        EXPECT_TRUE(has(xml, "<Status> 0 </Status>")) << xml;
        // A failure in XML keeps the empty version element, has status 1 and repeats the console
        // message.
        const std::string xml_failed = xml_of([&] { DisplayMBImageVersionFromAdapter(no_keyword); });
        EXPECT_TRUE(has(xml_failed, "<MBIVersion></MBIVersion>")) << xml_failed;
        EXPECT_TRUE(has(xml_failed, "<Status> 1 </Status>")) << xml_failed;
        EXPECT_TRUE(has(xml_failed, "Unable to read MBI version of " + instance_text(*no_keyword))) << xml_failed;
    });
}

// The CRBInit reader needs a suitable chip type, region 0x70 and the right signature word. An
// unsuitable chip and an absent region share the status of a missing adapter; a region with
// unusable content has REGION_VERSION_NOT_VALID.
TEST(RegionVersions, CrbInitByAdapter) {
    fvtest::on_host(versions_host(), [] {
        // Both records read RV21, whose region is valid. Type 17 gets 1.04.07 and type 16 is
        // refused, so the chip type alone makes the difference.
        SDMDevice chip16 = as_chip(kHost21, 0x8020);
        SDMDevice chip17 = as_chip(kHost21, 0x8021);
        struct Case {
            const char* name;
            SDMDevice* device;
            std::uint32_t status;
            const char* text;
        };
        const Case cases[] = {
            {"chip 21, signature word and version 1.4.7", port(kHost21), 0, "1.04.07"},
            {"chip 17 reads the same region", &chip17, 0, "1.04.07"},
            {"the wrong signature word", port(kHost21Bad), REGION_VERSION_NOT_VALID, ""},
            {"a region of 100 bytes", port(kHost21Short), REGION_VERSION_NOT_VALID, ""},
            {"chip 16", &chip16, MORIX_TOOL_ADAPTER_NOT_FOUND, ""},
            {"chip 25 without region 0x70", port(kHost25), MORIX_TOOL_ADAPTER_NOT_FOUND, ""},
            {"no adapter", nullptr, MORIX_TOOL_ADAPTER_NOT_FOUND, ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(text_of(RetrieveCRBInitVersionFromAdapter, c.device, status), c.text);
            EXPECT_EQ(status, c.status);
        }
        // A record not filled keeps its parts.
        SCnaFlashImageVersions v;
        // The record is used twice without a new fill: the failed call must leave all 0xAA, and
        // the good one then changes the Existing parts but not the New ones.
        std::memset(&v, 0xAA, sizeof v);
        EXPECT_EQ(getCRBInitVersionFromAdapter(port(kHost21Bad), &v), REGION_VERSION_NOT_VALID);
        EXPECT_EQ(parts(v.CrbInitVersion.Existing, 3), (Parts{0xAA, 0xAA, 0xAA}));
        EXPECT_EQ(getCRBInitVersionFromAdapter(port(kHost21), &v), 0u);
        EXPECT_EQ(parts(v.CrbInitVersion.Existing, 3), (Parts{1, 4, 7}));
        EXPECT_EQ(parts(v.CrbInitVersion.New, 3), (Parts{0xAA, 0xAA, 0xAA}));
        // The pointer is usable here; the size of 0 is what gets refused.
        char small[1];
        EXPECT_EQ(RetrieveCRBInitVersionFromAdapter(port(kHost21), small, 0), FLASH_STATUS_BAD_TEXT_BUFFER);

        SDMDevice* chip21 = port(kHost21);
        SDMDevice* bad = port(kHost21Bad);
        SDMDevice* chip25 = port(kHost25);
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayCRBInitVersionFromAdapter(chip21), 0u); }),
                  "CRBInit Version: 1.04.07\n");
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayCRBInitVersionFromAdapter(bad), REGION_VERSION_NOT_VALID); }),
                  "Unable to read CRBInit version of " + hba_text(*bad) + "\n");
        // For the display an unsupported adapter is a finished command: it prints the message and
        // returns 0, although the reader returns MORIX_TOOL_ADAPTER_NOT_FOUND for the same port.
        // The two spaces belong to the expected text.
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayCRBInitVersionFromAdapter(chip25), 0u); }),
                  "Command not supported  with " + hba_text(*chip25) + "\n");

        const std::string xml = xml_of([&] { DisplayCRBInitVersionFromAdapter(chip21); });
        EXPECT_TRUE(has(xml, "<CRBInitVersion>1.04.07</CRBInitVersion>")) << xml;
        EXPECT_TRUE(has(xml, "<Status> 0 </Status>")) << xml;
        // The unsupported case still writes its version element, empty, and puts the console
        // message into ErrorMsg.
        const std::string xml_other = xml_of([&] { DisplayCRBInitVersionFromAdapter(chip25); });
        EXPECT_TRUE(has(xml_other, "<CRBInitVersion></CRBInitVersion>")) << xml_other;
        EXPECT_TRUE(has(xml_other, "<ErrorMsg> Command not supported  with " + hba_text(*chip25))) << xml_other;
    });
}

// Reads the board configuration of types 25 and 27. On type 27 the active image set chooses
// between regions 0xCF and 0x106.
TEST(RegionVersions, DuvBoardConfigByChipTypeAndImageSet) {
    fvtest::on_host(versions_host(), [] {
        // Checked before the table, since a null here would turn the virtual port case into a
        // second "no adapter" case.
        SDMDevice* vport = fvtest::port_of(30);
        ASSERT_NE(vport, nullptr);
        struct Case {
            const char* name;
            SDMDevice* device;
            std::uint32_t status;
            const char* text;
        };
        const Case cases[] = {
            {"chip 25: region 0xCF", port(kHost25), 0, "1.2.3.4"},
            {"chip 27, set 2 active: region 0x106", port(kHost27Set2), 0, "6.0.0.2"},
            {"chip 27, set 1 active: region 0xCF", port(kHost27Set1), 0, "5.0.0.1"},
            {"a region without \"_TL_\"", port(kHost25NoTl), REGION_VERSION_NOT_VALID, ""},
            {"no region 0xCF", port(kHost25NoRegion), MORIX_TOOL_ADAPTER_NOT_FOUND, ""},
            {"chip 21", port(kHost21), MORIX_TOOL_ADAPTER_NOT_FOUND, ""},
            {"virtual port", vport, FLASH_STATUS_VIRTUAL_PORT, ""},
            {"no adapter", nullptr, MORIX_TOOL_ADAPTER_NOT_FOUND, ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(text_of(RetrieveDUVBrdCfgVersionFromAdapter, c.device, status), c.text);
            EXPECT_EQ(status, c.status);
        }
        // Only the adapter version of the pair is written.
        DuvBrdCfgVersionRecord record;
        // Marks the whole record, so the checks below show that the file version and the sampled
        // reserved bytes are not touched by a read from the adapter.
        std::memset(&record, 0x5A, sizeof record);
        EXPECT_EQ(getDUVBrdCfgVersionFromAdapter(port(kHost25), &record), 0u);
        EXPECT_EQ(parts(record.AdapterVersion, 4), (Parts{1, 2, 3, 4}));
        EXPECT_EQ(parts(record.FileVersion, 4), (Parts{0x5A, 0x5A, 0x5A, 0x5A}));
        EXPECT_EQ(record.Reserved[0], 0x5A);
        EXPECT_EQ(record.Reserved[11], 0x5A);

        SDMDevice* chip27 = port(kHost27Set2);
        SDMDevice* no_tl = port(kHost25NoTl);
        // Unlike the multi-boot and family firmware displays, this line begins with the adapter's
        // name.
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayDUVBrdCfgVersionFromAdapter(chip27), 0u); }),
                  hba_text(*chip27) + ": DUV board cfg version=6.0.0.2\n");
        EXPECT_EQ(
            fvtest::printed([&] { EXPECT_EQ(DisplayDUVBrdCfgVersionFromAdapter(no_tl), REGION_VERSION_NOT_VALID); }),
            "Unable to read DUV board cfg version of " + instance_text(*no_tl) + "\n");
        // For a chip type without this component the display stays silent and returns 0, where the
        // CRBInit display would print that the command is not supported.
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayDUVBrdCfgVersionFromAdapter(port(kHost21)), 0u); }), "");

        // XML: the version through the CRBInit element, a failure through
        // the multi-boot one.
        const std::string xml = xml_of([&] { DisplayDUVBrdCfgVersionFromAdapter(chip27); });
        EXPECT_TRUE(has(xml, "<CRBInitVersion>6.0.0.2</CRBInitVersion>")) << xml;
        const std::string xml_failed = xml_of([&] { DisplayDUVBrdCfgVersionFromAdapter(no_tl); });
        EXPECT_TRUE(has(xml_failed, "<MBIVersion></MBIVersion>")) << xml_failed;
        EXPECT_TRUE(has(xml_failed, "<Status> 1 </Status>")) << xml_failed;
    });
}

// With the cross-check on, the block's FFV is shown only if its multi-boot version equals the
// adapter's; otherwise the adapter's multi-boot version takes its place. For RV24B the block says
// 020111 and the VPD 020112, so "02.01.12" is shown instead of "01.02.03". An invalid block fails
// without the check but succeeds with it when the adapter has a multi-boot version.
TEST(RegionVersions, FamilyFirmwareVersionAndItsCrossCheck) {
    fvtest::on_host(versions_host(), [] {
        struct Case {
            const char* name;
            SDMDevice* device;
            int check;
            std::uint32_t status;
            const char* text;
        };
        const Case cases[] = {
            {"block FFV, no cross-check", port(kHost24), 0, 0, "01.02.03"},
            {"VPD multi-boot 020111 agrees", port(kHost24), 1, 0, "01.02.03"},
            {"VPD multi-boot 020112 replaces the FFV", port(kHost24Other), 1, 0, "02.01.12"},
            {"no valid block, no cross-check", port(kHost24NoBlock), 0, FLASH_STATUS_MEMO_INVALID, ""},
            {"no valid block: the adapter's multi-boot version", port(kHost24NoBlock), 1, 0, "02.01.11"},
            {"chip 25: the block agrees with itself", port(kHost25), 1, 0, "01.02.03"},
            {"chip 25 without memo region", port(kHost25NoRegion), 0, FLASH_STATUS_REGION_UNREADABLE, ""},
            {"chip 21", port(kHost21), 0, FLASH_STATUS_MEMO_INVALID, ""},
            {"no adapter", nullptr, 1, MORIX_TOOL_ADAPTER_NOT_FOUND, ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(ffv_of(c.device, c.check, status), c.text);
            EXPECT_EQ(status, c.status);
        }
        // Four bytes take three characters and the terminator, so "01.02.03" is cut to "01.",
        // again with status 0.
        char text[4] = "abc";
        EXPECT_EQ(RetrieveFFVVersionFromAdapter(port(kHost24), text, 0, 0), FLASH_STATUS_BAD_TEXT_BUFFER);
        EXPECT_EQ(RetrieveFFVVersionFromAdapter(port(kHost24), text, sizeof text, 0), 0u);
        EXPECT_STREQ(text, "01.");

        // Displayed twice, with the cross-check on and later off: the same adapter then shows
        // 02.01.12 and 01.02.03.
        SDMDevice* chip24 = port(kHost24Other);
        SDMDevice* no_block = port(kHost24NoBlock);
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayFFVVersionFromAdapter(chip24, 1), 0u); }), "02.01.12\n");
        EXPECT_EQ(
            fvtest::printed([&] { EXPECT_EQ(DisplayFFVVersionFromAdapter(no_block, 0), FLASH_STATUS_MEMO_INVALID); }),
            "Unable to read FFV version of " + instance_text(*no_block) + "\n");
        // Type 21 has no output and status 0 here, even though the reader returns
        // FLASH_STATUS_MEMO_INVALID for it.
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayFFVVersionFromAdapter(port(kHost21), 1), 0u); }), "");
        const std::string xml = xml_of([&] { DisplayFFVVersionFromAdapter(chip24, 0); });
        EXPECT_TRUE(has(xml, "<FFV>01.02.03</FFV>")) << xml;
    });
}

// The Varnick display is lenient about content: the signature is not required, and a version of
// 0.0.0 or a region too short to hold one is shown as N/A with status 0. Only a failed size query
// ends it with an error status and no output.
TEST(RegionVersions, VarnickVersionDisplay) {
    fvtest::on_host(versions_host(), [] {
        SDMDevice* chip21 = port(kHost21);
        SDMDevice* chip25 = port(kHost25);
        // RV21BAD holds the Varnick component with version 0.0.0, read here as type 17.
        SDMDevice chip17 = as_chip(kHost21Bad, 0x8021);
        struct Case {
            const char* name;
            SDMDevice* device;
            std::uint32_t status;
            // A string and not a char pointer, because one case builds its text from the adapter's
            // model.
            std::string shown;
        };
        const Case cases[] = {
            {"a bad signature still shows the version", chip21, 0, "Varnick version: 2.05.09\n"},
            {"version 0.0.0", &chip17, 0, "Varnick version: N/A\n"},
            {"a region of 100 bytes", port(kHost21Short), 0, "Varnick version: N/A\n"},
            {"no region 0x73: the size query's status", port(kHost21Vpd), REGION_NOT_IN_LAYOUT, ""},
            {"chip 25", chip25, 0, "Command not supported  with " + hba_text(*chip25) + "\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(fvtest::printed([&] { status = DisplayVarnickVersionFromAdapter(c.device); }), c.shown);
            EXPECT_EQ(status, c.status);
        }
        EXPECT_EQ(DisplayVarnickVersionFromAdapter(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);

        const std::string xml = xml_of([&] { DisplayVarnickVersionFromAdapter(chip21); });
        EXPECT_TRUE(has(xml, "<VarnickVersion>2.05.09</VarnickVersion>")) << xml;
        EXPECT_TRUE(has(xml, "<Status> 0 </Status>")) << xml;

        // A region that cannot be read whole fails the size query: its
        // status, nothing shown.
        bksim::inject_region_status("RV21", 0x73, 21, 6, 1000);
        std::uint32_t status = 0;
        // A start value that differs from the expected empty text, so the final check also proves
        // that the display was run.
        std::string shown = "unset";
        brenik::testing::seconds_with_clock(
            [&] { shown = fvtest::printed([&] { status = DisplayVarnickVersionFromAdapter(chip21); }); });
        // Removed before the results are checked, so that no later read meets the injected status.
        bksim::clear_injections();
        EXPECT_EQ(status, REGION_READ_FAILED);
        EXPECT_EQ(shown, "");
    });
}

// ---- pure steps ------------------------------------------------------------------

TEST(RegionVersionSteps, ShortAndOddBytes) {
    SCnaFlashImageVersions v{};
    const Bytes tiny(31, 'Z');
    EXPECT_FALSE(morix::image_file_block_mbi_version(tiny, v));
    morix::image_file_versions({}, v);
    EXPECT_EQ(parts(v.MbiVersion.New, 3), (Parts{0, 0, 0}));
    EXPECT_EQ(morix::crbinit_region_version(Bytes(100, 0x40), v, 0), REGION_VERSION_NOT_VALID);
    // A component that is too short gives zeros instead of a status, which the text step then
    // turns into "N/A".
    EXPECT_EQ(morix::varnick_region_version(Bytes(100, 0x40)), (std::array<std::uint8_t, 3>{}));
    // The last byte of a Varnick component: its version still inside.
    EXPECT_EQ(morix::varnick_region_version(varnick(0x40400001, {1, 2, 3})), (std::array<std::uint8_t, 3>{1, 2, 3}));
    // With one byte less the trailer is no longer whole; the result is 0.0.0 and not a version
    // read from shifted bytes.
    Bytes short_by_one = varnick(0x40400001, {1, 2, 3});
    short_by_one.pop_back();
    EXPECT_EQ(morix::varnick_region_version(short_by_one), (std::array<std::uint8_t, 3>{}));
    // The major part is not padded, the other two have two digits; three zeros mean that there is
    // no version.
    EXPECT_EQ(morix::varnick_version_text({1, 2, 3}), "1.02.03");
    EXPECT_EQ(morix::varnick_version_text({0, 0, 0}), "N/A");
    // A block of length 0 is valid, but 16 bytes of it hold no versions.
    const Bytes head = {'F', 'M', 'B', 'S', 0, 0, 0, 0, 3, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    // Must hold first: otherwise the refusal below could be due to an invalid block and would say
    // nothing about its length.
    ASSERT_TRUE(morix::flash_memo_block_valid(head));
    EXPECT_FALSE(morix::memo_region_version_texts(head));
    const auto texts = morix::memo_region_version_texts(fvtest::memo_block({.ffv = {1, 2, 3, 0}, .mbi = {2, 1, 11}}));
    // Asserted because the result is dereferenced next.
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->ffv, "01.02.03");
    EXPECT_EQ(texts->mbi, "02.01.11");

    struct Pairs {
        const char* text;
        const char* pairs;
    };
    // At most six characters are used, with a point after the first and the second full pair:
    // "02011199" loses its 99, "0201" ends in a point because its second pair is full, and "020"
    // gives "02.0". An empty text stays empty.
    for (const Pairs& p : {Pairs{"020111", "02.01.11"}, Pairs{"02011199", "02.01.11"}, Pairs{"0201", "02.01."},
                           Pairs{"020", "02.0"}, Pairs{"", ""}}) {
        EXPECT_EQ(morix::mbi_text_in_pairs(p.text), p.pairs) << p.text;
    }
}

}  // namespace
