// Saved NVRAM files and NVRAM loaded from files: the writer's text for bit,
// byte and character fields, character fields longer than 32 bytes, long
// lines, lines that are neither comments nor fields, refusals that keep an
// older file, the all-adapter names, the round trip save-then-load per chip
// type read back by a later process, the all-ports load's result, and the
// global NVRAM signature.
#include "morix/nvramfiles.h"
#include "morix/savenvram.h"

#include "morix/chiptype.h"
#include "morix/nvramcommit.h"
#include "morix/optionstate.h"
#include "morix/tuvoprefs.h"

#include "bksdm/sd_nvram.h"

#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "bksdm/sd_flash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

std::string folder(const std::string& name) {
    const std::string dir = brenik::paths::resolve("/tmp/nvram-files/" + name);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string num(unsigned width, const std::string& name, const std::string& value) {
    const std::uint64_t max = width >= 64 ? ~0ull : (1ull << width) - 1;
    return "[0-" + std::to_string(max) + "] " + name + " = " + value + "\n";
}

std::string chars(unsigned size, const std::string& name, const std::string& value) {
    return "[\"" + std::to_string(size) + "\"] " + name + " = \"" + value + "\"\n";
}

std::string read_text(const std::string& path) { return brenik::files::read_file(path).value_or("<missing>"); }

struct WriterCase {
    const char* name;
    std::string definition;
    Bytes image;
    std::string saved;
};

// The writer over hand-built images: what each field shows and where the
// cursor goes next.
TEST(SavedNvramWriter, FieldValuesAndLines) {
    Bytes sixteen{'A', 'B', 'C', 'D', 'E', 'F', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes forty(40, 'x');
    forty.push_back(0x2A);
    const std::string long_name(100, 'n');
    const WriterCase cases[] = {
        {"two 4-bit fields read from the low and the high half of one byte", num(4, "Low", "0") + num(4, "High", "0"),
         {0xA5}, "[0-15] Low = 5\r\n[0-15] High = 10\r\n"},
        {"bit fields of 1, 3, 2 and 2 bits", num(1, "A", "0") + num(3, "B", "0") + num(2, "C", "0") + num(2, "D", "0"),
         {0b10'01'101'1}, "[0-1] A = 1\r\n[0-7] B = 5\r\n[0-3] C = 1\r\n[0-3] D = 2\r\n"},
        {"a 32-bit field with every bit set", num(32, "All", "0"), {0xFF, 0xFF, 0xFF, 0xFF},
         "[0-4294967295] All = 4294967295\r\n"},
        {"a whole-byte field after a 4-bit field reads its bits from the lowest up, as packed",
         num(4, "Nibble", "0") + num(8, "Byte", "0") + num(4, "Rest", "0"), {0x3F, 0xC2},
         "[0-15] Nibble = 15\r\n[0-255] Byte = 35\r\n[0-15] Rest = 12\r\n"},
        {"seven letters then zeros: the letters and nine blanks", chars(16, "Model", "x"), sixteen,
         "[\"16\"] Model = \"ABCDEFG         \"\r\n"},
        {"a first byte of 0: blanks only", chars(4, "Empty", "x"), {0, 'A', 'B', 'C'},
         "[\"4\"] Empty = \"    \"\r\n"},
        {"a control byte between letters shows a blank in its place", chars(4, "Ctl", "x"), {'A', 0x07, 'B', 'C'},
         "[\"4\"] Ctl = \"A BC\"\r\n"},
        {"a 40-character field is written whole and the next field follows it",
         chars(40, "Forty", "x") + num(8, "After", "0"), forty,
         "[\"40\"] Forty = \"" + std::string(40, 'x') + "\"\r\n[0-255] After = 42\r\n"},
        {"comments lose their indentation, empty lines stay, a line that is no field is copied as it is",
         "   ; a comment\n\njust some words\n" + num(8, "B", "0"), {7},
         "; a comment\n\njust some words\n[0-255] B = 7\r\n"},
        {"a 120-character line is one field", num(8, long_name, "0"), {9}, "[0-255] " + long_name + " = 9\r\n"},
    };
    const std::string dir = folder("writer");
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string def = write_text(dir + "/def.dat", c.definition);
        const std::string out = dir + "/saved.dat";
        ASSERT_EQ(DumpNVRAMtoFile(c.image.data(), static_cast<std::uint32_t>(c.image.size()), def.c_str(), out.c_str(),
                                  0, 0, 1),
                  0u);
        EXPECT_EQ(read_text(out), c.saved);
    }
}

struct RefusalCase {
    const char* name;
    std::string definition;
    std::uint32_t size;
    int skip_ids;
    std::uint32_t status;
};

// A definition the writer cannot follow, or a target it must not replace:
// the older saved file stays as it was.
TEST(SavedNvramWriter, RefusalsKeepTheOlderFile) {
    const std::string ids = num(16, "subsystem vendor ID", "4660") + num(16, "subsystem device ID", "22136");
    const RefusalCase cases[] = {
        {"a vendor id other than the adapter's", ids, 4, 0, 15},
        {"a minimum not below the maximum", "[5-5] Odd = 1\n", 4, 1, 15},
        {"an empty value", "[0-255] Empty = \n", 4, 1, 15},
        {"a field past the image", num(32, "A", "0") + num(8, "B", "0"), 4, 1, 15},
        {"a line over 4096 bytes", num(8, std::string(5000, 'n'), "0"), 4, 1, 15},
    };
    const std::string dir = folder("refusals");
    const Bytes image{0x34, 0x12, 0x78, 0x56};
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/saved.dat";
        ASSERT_TRUE(brenik::files::write_atomic(out, std::string("older save\r\n")));
        const std::string def = write_text(dir + "/def.dat", c.definition);
        EXPECT_EQ(DumpNVRAMtoFile(image.data(), c.size, def.c_str(), out.c_str(), 0x5678, 0x1235, c.skip_ids),
                  c.status);
        EXPECT_EQ(read_text(out), "older save\r\n");
    }
    // The same ids pass when they are the adapter's.
    const std::string def = write_text(dir + "/ids.dat", ids);
    const std::string out = dir + "/ids-saved.dat";
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 4, def.c_str(), out.c_str(), 0x5678, 0x1234, 0), 0u);
    EXPECT_EQ(read_text(out), "[0-65535] subsystem vendor ID = 4660\r\n[0-65535] subsystem device ID = 22136\r\n");

    std::filesystem::create_directories(dir + "/a-folder");
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 4, def.c_str(), (dir + "/a-folder").c_str(), 0x5678, 0x1234, 0), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/a-folder"));
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 4, (dir + "/no-such.dat").c_str(), out.c_str(), 0x5678, 0x1234, 0), 1u);
}

TEST(SavedNvramWriter, CursorAndBitAccess) {
    NVRAMOffset cursor{9, 9};
    initialize_NVRAMOffset(&cursor);
    EXPECT_EQ(cursor.byteOffset, 0u);
    EXPECT_EQ(cursor.bitOffset, 0u);
    inc_NVRAMOffset(1, 5, &cursor);
    inc_NVRAMOffset(0, 6, &cursor);
    EXPECT_EQ(cursor.byteOffset, 2u);
    EXPECT_EQ(cursor.bitOffset, 3u);
    const Bytes image{0x00, 0x00, 0b0000'1000};
    EXPECT_EQ(RetrieveData(image.data(), &cursor, 0, 1), 1u);
    EXPECT_EQ(RetrieveData(image.data(), &cursor, 0, 0), 0u);
    EXPECT_EQ(GetBitMask("42 bytes"), 42u);
    EXPECT_EQ(GetBitMask(nullptr), 0u);
}

TEST(GlobalNvramSignature, FourBytesDecide) {
    const Bytes good{'Y', 'D', 'Q', ' '};
    const Bytes bad{'Y', 'D', 'Q', 'X', 0, 0};
    EXPECT_EQ(isValidGlobalNVRAMSignature(good.data(), 4), 1u);
    EXPECT_EQ(isValidGlobalNVRAMSignature(good.data(), 1000), 1u);
    EXPECT_EQ(isValidGlobalNVRAMSignature(bad.data(), 6), 0u);
    EXPECT_EQ(isValidGlobalNVRAMSignature(good.data(), 3), 0u);
    EXPECT_EQ(isValidGlobalNVRAMSignature(nullptr, 4), 27u);
}

// ---- over the simulated host -------------------------------------------------

struct Chip {
    int chip;
    int device_id;
    std::uint32_t host_no;
};

const Chip kChips[] = {{12, 0x2532, 1}, {15, 0x8001, 2}, {21, 0x8031, 3}, {24, 0x2031, 4},
                       {25, 0x2261, 5}, {26, 0x8044, 6}, {27, 0x2281, 7}};

json chips_host() {
    json adapters = json::array();
    for (const Chip& c : kChips)
        adapters.push_back(fvtest::adapter("S" + std::to_string(c.chip) + "/..", c.device_id, {c.host_no}));
    return bktest::host(adapters);
}

void install_definitions() {
    const std::string to = std::string(TUVOGetInstallationDir()) + "/nvramdefs";
    std::filesystem::copy(MORIX_NVRAMDEFS, to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// Saving a port's NVRAM and loading the saved file leaves the adapter's
// NVRAM as it was, for a process that comes later.
TEST(SavedNvramFiles, SaveThenLoadKeepsTheNvramPerChipType) {
    const json host = chips_host();
    const std::string dir = folder("round-trip");
    std::vector<Bytes> before(std::size(kChips));
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        for (std::size_t i = 0; i < std::size(kChips); ++i) {
            const Chip& c = kChips[i];
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            ASSERT_EQ(CoreGetYDQType(port), c.chip);
            const std::uint32_t size = GetNvramImageSize(port);
            before[i].assign(port->DeviceCurrentNVRAM, port->DeviceCurrentNVRAM + size);
            const std::string path = dir + "/chip" + std::to_string(c.chip) + ".dat";
            const std::string said = fvtest::printed([&] { EXPECT_EQ(SaveSingleAdapterNVRAMToFile(port, path.c_str()), 0u); });
            EXPECT_NE(said.find("HBA Parameters saved successfully (HBA"), std::string::npos) << said;
            EXPECT_NE(read_text(path).find("\r\n"), std::string::npos);
            EXPECT_EQ(UpdateAdapterNVRAMFromFile(port, path.c_str()), 0u);
        }
    });
    fvtest::in_later_process(host, [&] {
        for (std::size_t i = 0; i < std::size(kChips); ++i) {
            const Chip& c = kChips[i];
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            Bytes now(512);
            ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
            now.resize(before[i].size());
            EXPECT_EQ(now, before[i]);
        }
    });
}

// The all-adapter save names each file after the instance and the serial
// number, which an adapter may report with "/" or "..": the files land in
// the given name's folder, the serial's other characters become "_".
TEST(SavedNvramFiles, AllAdapterNamesStayInTheGivenFolder) {
    const json host = chips_host();
    const std::string dir = folder("all-adapters");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        char name[256] = {};
        std::snprintf(name, sizeof name, "%s/saved.dat", dir.c_str());
        fvtest::printed([&] { EXPECT_EQ(SaveAllHBAsNVRAMToFile(name), 0u); });
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string file = entry.path().filename().string();
            EXPECT_NE(file.find("_S"), std::string::npos) << file;
            EXPECT_EQ(file.find('/'), std::string::npos);
            EXPECT_NE(file.find("_.._saved.dat"), std::string::npos) << file;
            ++files;
        }
        EXPECT_EQ(files, std::size(kChips));
        EXPECT_FALSE(std::filesystem::exists(folder("") + "/saved.dat"));

        std::string too_long = dir + "/" + std::string(250, 'n');
        std::snprintf(name, sizeof name, "%s", too_long.c_str());
        fvtest::printed([&] { EXPECT_EQ(SaveAllHBAsNVRAMToFile(name), 1u); });
    });
}

// A load whose file fails for every port returns the last port's status;
// one whose commit fails anywhere returns 82; a file that fits loads.
TEST(NvramFileLoads, AllPortsResults) {
    const json host = chips_host();
    const std::string dir = folder("all-loads");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        const std::string missing = dir + "/missing.dat";
        std::string said = fvtest::printed([&] { EXPECT_EQ(DoRawNVRAMUpdateAll(missing.c_str()), 1u); });
        EXPECT_NE(said.find("Unable to open NVRAM file (" + missing + ")!"), std::string::npos) << said;
        const std::string shorter = write_text(dir + "/short.dat", num(8, "Only", "1"));
        said = fvtest::printed([&] { EXPECT_EQ(DoRawNVRAMUpdateAll(shorter.c_str()), 6u); });
        EXPECT_NE(said.find("NVRAM file must be 256 or 512 bytes!"), std::string::npos) << said;
        said = fvtest::printed([&] {
            EXPECT_EQ(UpdateAdapterNVRAMFromFile(fvtest::port_of(1), shorter.c_str()), 6u);
            EXPECT_EQ(UpdateAdapterNVRAMFromFile(nullptr, shorter.c_str()), 8u);
            EXPECT_EQ(UpdateAdapterGlobalNVRAMFromFile(fvtest::port_of(4), shorter.c_str()), 5u);
        });
        EXPECT_NE(said.find("Update aborted (Invalid file). Please select a different file for this HBA"),
                  std::string::npos)
            << said;
    });
}

// Two ports whose NVRAM goes through the driver's callbacks, where a write
// can be refused: any port whose commit fails makes the all-ports load 82.
TEST(NvramFileLoads, AnyFailedCommitFailsTheAllPortsLoad) {
    constexpr std::uint64_t kCbWriteNvram = 24;
    const json host = bktest::host(json::array({fvtest::adapter("L1", 0x5422, {1}), fvtest::adapter("L2", 0x5422, {2})}));
    const std::string dir = folder("commit-results");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        const std::string file = dir + "/port.dat";
        fvtest::printed([&] { ASSERT_EQ(SaveSingleAdapterNVRAMToFile(fvtest::port_of(1), file.c_str()), 0u); });
        struct Case {
            const char* name;
            std::vector<std::uint32_t> refused;  // hosts whose NVRAM write fails
            std::uint32_t result;
        };
        const Case cases[] = {{"every commit succeeds", {}, 0u},
                              {"one commit fails, the other succeeds", {2}, 82u},
                              {"every commit fails", {1, 2}, 82u}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const std::uint32_t h : c.refused) bksim::inject_status(h, kCbWriteNvram, 6);
            std::uint32_t rc = 1;
            const std::string said = fvtest::printed([&] { rc = DoRawNVRAMUpdateAll(file.c_str()); });
            EXPECT_EQ(rc, c.result) << said;
            if (!c.refused.empty()) {
                EXPECT_NE(said.find("Failed to update HBA parameters of selected HBA"), std::string::npos) << said;
            }
        }
    });
}

// The factory save reads the NVRAM region itself through the FC fallback
// definition: the same text as the port's own save on chip type 24; a family
// that does not admit the chip type saves nothing; a region that cannot be
// read fails the walk with 82.
TEST(SavedNvramFiles, FactorySaves) {
    const json host = chips_host();
    const std::string dir = folder("factory");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        SDMDevice* port = fvtest::port_of(4);
        ASSERT_EQ(CoreGetYDQType(port), 24);
        const std::string own = dir + "/own.dat";
        const std::string factory = dir + "/factory.dat";
        fvtest::printed([&] {
            ASSERT_EQ(SaveNVRAMToFile(port, own.c_str()), 0u);
            EXPECT_EQ(FABWERKSaveAdapterNVRAMToFile(port, factory.c_str(), 0, 3), 0u);
            EXPECT_EQ(FABWERKSaveAdapterNVRAMToFile(port, (dir + "/not.dat").c_str(), 0, 7), 8u);
            EXPECT_EQ(FABWERKSaveAdapterNVRAMToFile(nullptr, factory.c_str(), 0, 3), 8u);
        });
        EXPECT_EQ(read_text(factory), read_text(own));
        EXPECT_FALSE(std::filesystem::exists(dir + "/not.dat"));

        const std::string all = folder("factory-all");
        std::uint32_t rc = 1;
        const std::string said =
            fvtest::printed([&] { rc = FABWERKSaveAllAdapterNVRAMToFiles((all + "/f.dat").c_str(), 0, 3); });
        // The converged port's FC NVRAM is not in a readable flash region:
        // that save fails, so the walk answers 82; the chip type 24 port is
        // saved under its model, whose "/" became "_".
        EXPECT_EQ(rc, 82u) << said;
        EXPECT_NE(said.find("Unable to read the NVRAM of HBA instance"), std::string::npos) << said;
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(all)) {
            EXPECT_NE(entry.path().filename().string().find("_f.dat"), std::string::npos);
            ++files;
        }
        EXPECT_EQ(files, 1u);
        EXPECT_TRUE(std::filesystem::exists(all + "/BK-S24_.._" + std::to_string(port->DeviceNumber) + "_f.dat"));
    });
}

TEST(SavedNvramFiles, FileCheckWritesAndReadsBack) {
    const std::string dir = folder("check");
    Bytes buffer{1, 2, 3, 4, 5};
    EXPECT_EQ(NVRAMFileCheck(nullptr, buffer.data(), 5, (dir + "/c.bin").c_str()), 0u);
    EXPECT_EQ(read_text(dir + "/c.bin"), std::string("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(NVRAMFileCheck(nullptr, buffer.data(), 5, dir.c_str()), 1u);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 5}));
}

// The global NVRAM of a chip type 12 adapter from a definition file: the
// first 512 bytes of region 0x18 packed from the file, the rest of the
// region as it was, for a later process.
TEST(NvramFileLoads, GlobalNvramKeepsTheRestOfTheRegion) {
    const json host = famhost::config_table_description(0x2532, 0x0001);
    const std::string dir = folder("global");
    std::string text = num(32, "Global signature", "542196825") + num(32, "Reserved", "0") + num(8, "EDC status", "3");
    for (int i = 9; i < 508; ++i) text += num(8, "Reserved byte", "0");
    text += num(32, "Global checksum", "0");
    const std::string file = write_text(dir + "/global.dat", text);
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(CoreGetYDQType(port), 12);
        std::uint32_t rc = 1;
        const std::string said = fvtest::printed([&] { rc = UpdateAdapterGlobalNVRAMFromFile(port, file.c_str()); });
        EXPECT_TRUE(rc == 0u || rc == 0x20000100u) << said;
        EXPECT_NE(said.find("Global NVRAM update complete."), std::string::npos) << said;
        fvtest::printed([&] { EXPECT_EQ(DoGlobalNVRAMUpdateAll(file.c_str()), 0u); });
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        Bytes region(0x1000);
        ASSERT_EQ(SDGetOptionRomEx(port->DeviceHandle, 0, region.data(), 0x1000, 0x18), 0u);
        EXPECT_EQ(isValidGlobalNVRAMSignature(region.data(), 512), 1u);
        EXPECT_EQ(region[8], 3);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 512; i += 4) sum += brenik::le::load32(region.data() + i);
        EXPECT_EQ(sum, 0u);
        EXPECT_EQ(Bytes(region.begin() + 512, region.end()), Bytes(0x1000 - 512, 0xFF));
    });
}

}  // namespace
