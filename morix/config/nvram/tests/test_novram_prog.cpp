// NOVRAM programming: the serial-number check and the option table it fills,
// the packing into the port name of 256- and 512-byte images, the node-name
// rule of the name writer, and the programming of a port from its own
// definition file, read back by a later process.
#include "novramprog_internal.h"

#include "morix/chiptype.h"
#include "morix/corenvram.h"
#include "morix/nvramcommit.h"
#include "nvrampack_internal.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include "../../../flash/update/tests/flash_versions_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

struct Options {
    std::uint32_t sn;
    std::uint32_t mp;
    std::uint32_t dc;
    std::string serial;
};

Options options_now() {
    const std::lock_guard guard(morix::nvram::novram_prog_mutex());
    return {NOVRAMProgOptionTable[NOVRAM_OPTION_SERIAL_NO].value, NOVRAMProgOptionTable[NOVRAM_OPTION_MULTI_PORT].value,
            NOVRAMProgOptionTable[NOVRAM_OPTION_DATE_CODE].value, std::string(serialNumber)};
}

// The table as a process starts with it, and no serial number validated.
void reset_options() {
    ASSERT_EQ(addOptionForProgrammingNOVRAM("SN", 12345), 0u);
    ASSERT_EQ(addOptionForProgrammingNOVRAM("MP", 0), 0u);
    ASSERT_EQ(addOptionForProgrammingNOVRAM("DC", 0), 0u);
    const std::lock_guard guard(morix::nvram::novram_prog_mutex());
    std::memset(serialNumber, 0, sizeof serialNumber);
}

json novram_host() {
    return bktest::host(json::array({fvtest::adapter("L8", 0x5422, {1}), fvtest::adapter("E12", 0x2532, {2}),
                                     fvtest::adapter("E12B", 0x2532, {3}, {{"sub_system_id", 0x0077}})}));
}

// Host 1's live chip type 8 port seen as a chip type 7 adapter.
constexpr std::uint16_t kChip7Id = 0x6322;

struct EdgeCase {
    const char* name;
    const char* option;  // stored first with option_value; null: none
    std::uint32_t option_value;
    std::uint32_t option_result;
    const char* serial;  // then validated; null: none
    int serial_result;
    Options after;                       // the table and serialNumber afterwards
    std::optional<char> position7;       // the caller's text at position 7 afterwards
    std::array<std::uint8_t, 4> packed;  // port-name bytes 1, 5, 6, 7 of SN and DC
};

// Every case starts from the start values; a refused text or option leaves
// them as they were.
TEST(NovramProgramming, EdgeCases) {
    const Options start{12345, 0, 0, ""};
    // 12345 = 0x003039; 2097151 = 0x1FFFFF.
    const std::array<std::uint8_t, 4> start_bytes{0, 0x00, 0x39, 0x30};
    const EdgeCase cases[] = {
        {"14 characters", nullptr, 0, 0, "abcd0420u97151", 2, start, '0', start_bytes},
        {"12 characters", nullptr, 0, 0, "abc0420u9715", 1, start, 'u', start_bytes},
        {"upper-case U like u: the largest value",
         nullptr,
         0,
         0,
         "abc0420U97151",
         0,
         {2097151, 0, 420, "U97151"},
         '\x14',
         {0, 0x1F, 0xFF, 0xFF}},
        {"v at position 7, lower-cased in the caller's text", nullptr, 0, 0, "abc0420V00001", 3, start, 'v',
         start_bytes},
        {"u97152 is past the largest", nullptr, 0, 0, "abc0420u97152", 5, start, '\x14', start_bytes},
        {"a letter in the digits", nullptr, 0, 0, "abc0420a0000x", 4, start, '\0', start_bytes},
        {"date code 525 marks b0",
         nullptr,
         0,
         0,
         "abc0525a00001",
         0,
         {1, 0, 525, "a00001"},
         '\0',
         {0, 0x80, 0x01, 0x00}},
        {"date code 9700 does not",
         nullptr,
         0,
         0,
         "abc9700b00002",
         0,
         {100002, 0, 9700, "b00002"},
         '\x01',
         {0, 0x01, 0xA2, 0x86}},
        {"date code 9699 still does",
         nullptr,
         0,
         0,
         "abc9699a00002",
         0,
         {2, 0, 9699, "a00002"},
         '\0',
         {0, 0x80, 0x02, 0x00}},
        {"no digit at position 3: date code 0",
         nullptr,
         0,
         0,
         "abcx525a00003",
         0,
         {3, 0, 0, "a00003"},
         '\0',
         {0, 0x00, 0x03, 0x00}},
        {"MP 1 marks b0 and sets the byte four before it",
         "MP",
         1,
         0,
         nullptr,
         0,
         {12345, 1, 0, ""},
         std::nullopt,
         {1, 0x20, 0x39, 0x30}},
        {"serialno names row 0", "serialno", 77, 0, nullptr, 0, {77, 0, 0, ""}, std::nullopt, {0, 0x00, 77, 0x00}},
        {"an option no row has", "Serial", 9, 60, nullptr, 0, start, std::nullopt, start_bytes},
        {"an empty option", "", 9, 60, nullptr, 0, start, std::nullopt, start_bytes},
    };
    fvtest::on_supported_host(novram_host(), [&] {
        SDMDevice* port = fvtest::port_of(2);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(CoreGetYDQType(port), 12);
        for (const EdgeCase& c : cases) {
            SCOPED_TRACE(c.name);
            reset_options();
            if (c.option != nullptr) {
                EXPECT_EQ(addOptionForProgrammingNOVRAM(c.option, c.option_value), c.option_result);
            }
            if (c.serial != nullptr) {
                std::string text = c.serial;
                EXPECT_EQ(validateSerialNumber(text.data()), c.serial_result);
                if (c.position7) {
                    EXPECT_EQ(text[7], *c.position7);
                }
            }
            const Options now = options_now();
            EXPECT_EQ(now.sn, c.after.sn);
            EXPECT_EQ(now.mp, c.after.mp);
            EXPECT_EQ(now.dc, c.after.dc);
            EXPECT_EQ(now.serial, c.after.serial);
            // 512-byte image: the port name from byte 20.
            std::array<std::uint8_t, 512> image{};
            image.fill(0xEE);
            ASSERT_EQ(updateNOVRAMBuffer(port, image.data(), now.sn, now.dc), 0u);
            const std::uint8_t mp_byte = c.packed[0] != 0 ? c.packed[0] : 0xEE;
            EXPECT_EQ(image[21], mp_byte);
            EXPECT_EQ((std::array<std::uint8_t, 3>{image[25], image[26], image[27]}),
                      (std::array<std::uint8_t, 3>{c.packed[1], c.packed[2], c.packed[3]}));
        }
        reset_options();
    });
}

// The port name starts at byte 18 below chip type 8 and at byte 20 from
// it; the bytes around the three serial bytes and the multi-port byte keep
// their values.
TEST(NovramProgramming, PortNamePlaceByChipType) {
    fvtest::on_supported_host(novram_host(), [&] {
        SDMDevice* live = fvtest::port_of(1);
        ASSERT_NE(live, nullptr);
        struct Case {
            std::uint16_t device_id;  // 0: the live port
            int chip;
            std::size_t name_at;
        };
        for (const Case& c : {Case{kChip7Id, 7, 18}, Case{0, 8, 20}}) {
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice port = *live;
            if (c.device_id != 0) port.DeviceChipProperty.DeviceID = c.device_id;
            ASSERT_EQ(CoreGetYDQType(&port), c.chip);
            reset_options();
            ASSERT_EQ(addOptionForProgrammingNOVRAM("mp", 1), 0u);
            std::array<std::uint8_t, 512> image{};
            for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
            const auto before = image;
            ASSERT_EQ(updateNOVRAMBuffer(&port, image.data(), 0x1ABCDE, 600), 0u);
            for (std::size_t i = 0; i < image.size(); ++i) {
                const std::size_t k = i - c.name_at;
                if (i >= c.name_at && (k == 1 || k >= 5) && k <= 7) continue;
                EXPECT_EQ(image[i], before[i]) << "byte " << i;
            }
            EXPECT_EQ(image[c.name_at + 1], 1);
            EXPECT_EQ(image[c.name_at + 5], 0x1A | 0x20 | 0x80);
            EXPECT_EQ(image[c.name_at + 6], 0xDE);
            EXPECT_EQ(image[c.name_at + 7], 0xBC);
        }
        reset_options();
        std::array<std::uint8_t, 512> image{};
        EXPECT_EQ(updateNOVRAMBuffer(nullptr, image.data(), 1, 1), 8u);
    });
}

// The node name is written only when bit 6 of byte 10 is set in the port's
// initial NVRAM, and that bit replaces the image's own; the port name is
// always written.
TEST(NovramProgramming, NodeNameFollowsTheInitialImagesBit) {
    fvtest::on_supported_host(novram_host(), [&] {
        SDMDevice* live = fvtest::port_of(2);
        ASSERT_NE(live, nullptr);
        const std::array<std::uint8_t, 8> node{0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        const std::array<std::uint8_t, 8> wwpn{0x21, 0x00, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};
        struct Case {
            const char* name;
            std::uint8_t initial10;
            std::uint8_t image10;
            bool node_written;
        };
        const Case cases[] = {{"bit set in the initial image, clear in the new one", 0x40, 0x05, true},
                              {"bit clear in the initial image, set in the new one", 0xBF, 0x45, false},
                              {"bit clear in both", 0x00, 0x00, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice port = *live;
            port.DeviceInitialNVRAM[10] = c.initial10;
            std::array<std::uint8_t, 512> image{};
            std::memcpy(image.data(), port.DeviceCurrentNVRAM, image.size());
            image[10] = c.image10;
            std::array<std::uint8_t, 8> old_node{};
            for (int i = 0; i < 8; ++i)
                old_node[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(SDGetVariableValue(
                    port.DeviceHandle, image.data(), static_cast<EnumNVRAMVar>(NVRAMVarNodeName0 + i)));
            ASSERT_NE(old_node, node);
            ASSERT_EQ(UpdateNVRAMPortNameAndNodeName(&port, image.data(), node.data(), wwpn.data()), 0u);
            EXPECT_EQ(image[10] & 0x40, c.initial10 & 0x40);
            EXPECT_EQ(image[10] & ~0x40, c.image10 & ~0x40);
            for (int i = 0; i < 8; ++i) {
                const auto at = static_cast<std::size_t>(i);
                EXPECT_EQ(SDGetVariableValue(port.DeviceHandle, image.data(),
                                             static_cast<EnumNVRAMVar>(NVRAMVarPortName0 + i)),
                          wwpn[at]);
                EXPECT_EQ(SDGetVariableValue(port.DeviceHandle, image.data(),
                                             static_cast<EnumNVRAMVar>(NVRAMVarNodeName0 + i)),
                          c.node_written ? node[at] : old_node[at]);
            }
        }
    });
}

void install_definitions() {
    const std::string to = std::string(TUVOGetInstallationDir()) + "/nvramdefs";
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// The port's own definition folder (maker's vendor id, device id 1) with
// the chip types' default files in it.
std::string install_own_definitions() {
    install_definitions();
    const std::string nvramdefs = std::string(TUVOGetInstallationDir()) + "/nvramdefs";
    const std::string own = nvramdefs + "/x0001";
    std::filesystem::create_directories(own);
    for (const char* file : {"nvram_t2.dat", "nvram_t12.dat"})
        std::filesystem::copy_file(nvramdefs + "/default/" + file, own + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    return own;
}

// Where the definition file puts the three serial bytes: the bytes that
// differ between two images packed with serial values differing in all
// three bytes, outside the checksum.
std::size_t serial_field_of(SDMDevice& port, const std::string& file, std::uint32_t size) {
    Bytes one(size, 0);
    Bytes other(size, 0);
    std::string a = "a00001";
    std::string b = "u97151";
    EXPECT_EQ(updateNvramBuffer(&port, file.c_str(), a.data(), one.data(), size, 1, 1), 0u);
    EXPECT_EQ(updateNvramBuffer(&port, file.c_str(), b.data(), other.data(), size, 1, 1), 0u);
    const std::uint32_t checksum_from = size == 256 ? 255 : 508;
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < checksum_from; ++i)
        if (one[i] != other[i]) differ.push_back(i);
    EXPECT_EQ(differ.size(), 3u);
    if (differ.size() != 3 || differ[2] != differ[0] + 2) return 0;
    return differ[0];
}

struct ProgramCase {
    const char* name;
    std::uint32_t host_no;
    std::uint16_t hand_built_id;  // 0: the live port
    std::uint32_t size;
    const char* file;
};

// Programming rebuilds the port's NVRAM from the file of its own subsystem
// ids with the last accepted serial number, date code and multi-port mark in
// the file's serial field; a later process reads them from the adapter. A
// serial number refused after an accepted one does not replace it.
TEST(NovramProgramming, ProgramsTheSerialFieldForALaterProcess) {
    const json host = novram_host();
    const ProgramCase cases[] = {{"hand-built chip type 7 over a live port", 1, kChip7Id, 256, "nvram_t2.dat"},
                                 {"chip type 12", 2, 0, 512, "nvram_t12.dat"}};
    // Where each serial field lies, left by the programming process for the
    // later one: the processes share the test's root, not their memory.
    const std::string offsets = brenik::paths::resolve("/tmp/novram-serial-fields");
    fvtest::on_supported_host(host, [&] {
        const std::string own = install_own_definitions();
        reset_options();
        ASSERT_EQ(addOptionForProgrammingNOVRAM("MultiPort", 1), 0u);
        std::string accepted = "abc0525u12345";
        ASSERT_EQ(validateSerialNumber(accepted.data()), 0);
        std::string refused = "abc9800u97152";
        ASSERT_EQ(validateSerialNumber(refused.data()), 5);
        EXPECT_EQ(options_now().serial, "u12345");
        EXPECT_EQ(options_now().dc, 525u);
        std::string field_at;
        for (std::size_t n = 0; n < std::size(cases); ++n) {
            const ProgramCase& c = cases[n];
            SCOPED_TRACE(c.name);
            SDMDevice* live = fvtest::port_of(c.host_no);
            ASSERT_NE(live, nullptr);
            SDMDevice port = *live;
            if (c.hand_built_id != 0) port.DeviceChipProperty.DeviceID = c.hand_built_id;
            ASSERT_EQ(GetNvramImageSize(&port), c.size);
            const std::size_t at = serial_field_of(port, own + "/" + c.file, c.size);
            ASSERT_GE(at, 4u);
            field_at.push_back(static_cast<char>(at));
            field_at.push_back(static_cast<char>(at >> 8));
            std::uint32_t rc = 1;
            const std::string said = fvtest::printed([&] { rc = programAdapterNOVRAM(&port, 1); });
            EXPECT_EQ(rc, 0u) << said;
            EXPECT_NE(said.find("Updating HBA Parameters on HBA " + std::to_string(port.DeviceNumber)),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find("HBA Parameters update complete. Changes have been saved to HBA " +
                                std::to_string(port.DeviceNumber) + ".\n"),
                      std::string::npos)
                << said;
        }
        ASSERT_TRUE(brenik::files::write_atomic(offsets, field_at));
    });
    fvtest::in_later_process(host, [&] {
        // 2012345 = 0x1EB4B9 with the multi-port and date-code marks.
        const std::array<std::uint8_t, 3> expected{0x1E | 0x20 | 0x80, 0xB9, 0xB4};
        const std::string field_at = brenik::files::read_file(offsets).value_or("");
        ASSERT_EQ(field_at.size(), 2 * std::size(cases));
        for (std::size_t n = 0; n < std::size(cases); ++n) {
            const ProgramCase& c = cases[n];
            SCOPED_TRACE(c.name);
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            Bytes now(512, 0);
            ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
            const std::size_t at = static_cast<std::uint8_t>(field_at[2 * n]) |
                                   static_cast<std::size_t>(static_cast<std::uint8_t>(field_at[2 * n + 1])) << 8;
            EXPECT_EQ((std::array<std::uint8_t, 3>{now[at], now[at + 1], now[at + 2]}), expected);
            EXPECT_EQ(now[at - 4], 1);
            if (c.size == 512) {
                EXPECT_NE(CoreIsValidNvram(port, now.data(), 512), 0);
            }
        }
    });
}

// Refusals before the commit leave the adapter's NVRAM as it was; each has
// its message on the console or its XML status.
TEST(NovramProgramming, RefusalsAndTheirMessages) {
    fvtest::on_supported_host(novram_host(), [&] {
        install_definitions();
        reset_options();
        SDMDevice* own_less = fvtest::port_of(3);
        ASSERT_NE(own_less, nullptr);
        Bytes before(512, 0);
        ASSERT_EQ(SDGetNVRam(own_less->DeviceHandle, 0, 1, before.data(), 512), 0u);
        std::uint32_t rc = 1;
        // A default file exists for chip type 12, but not one of the port's ids.
        EXPECT_EQ(loadModifiedNVRAMToHBA(own_less, 0), 84u);
        EXPECT_EQ(fvtest::printed([&] { rc = programAdapterNOVRAM(own_less, 0); }),
                  "Failed to program HBA parameters (HBA " + std::to_string(own_less->DeviceNumber) + ")!\n");
        EXPECT_EQ(rc, 84u);
        Bytes after(512, 0);
        ASSERT_EQ(SDGetNVRam(own_less->DeviceHandle, 0, 1, after.data(), 512), 0u);
        EXPECT_EQ(after, before);

        EXPECT_EQ(fvtest::printed([&] { rc = programAdapterNOVRAM(nullptr, 0); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(rc, 8u);
        EXPECT_EQ(loadModifiedNVRAMToHBA(nullptr, 0), 8u);

        // The port's own folder holds a file that cannot be packed for it.
        const std::string own = std::string(TUVOGetInstallationDir()) + "/nvramdefs/x0001";
        std::filesystem::create_directories(own);
        std::ofstream(own + "/nvram_t12.dat", std::ios::binary) << "[0-255] Only one byte = 1\n";
        SDMDevice* port = fvtest::port_of(2);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(fvtest::printed([&] { rc = programAdapterNOVRAM(port, 0); }),
                  "Failed to program HBA parameters (HBA " + std::to_string(port->DeviceNumber) + ")!\n");
        EXPECT_EQ(rc, 6u);
        bXmlOutPut = 1;
        const std::string xml = fvtest::printed([&] { rc = programAdapterNOVRAM(port, 0); });
        bXmlOutPut = 0;
        EXPECT_EQ(rc, 6u);
        EXPECT_EQ(xml.find("Updating HBA Parameters"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<Status> 1 </Status>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("Failed to program HBA parameters (HBA " + std::to_string(port->DeviceNumber) + ")!"),
                  std::string::npos)
            << xml;
    });
}

// Texts that are not serial numbers, of any bytes: nothing is read past the
// 32 characters counted, nothing is stored.
TEST(NovramProgramming, BadSerialTexts) {
    reset_options();
    EXPECT_EQ(validateSerialNumber(nullptr), -1);
    std::string empty;
    EXPECT_EQ(validateSerialNumber(empty.data()), 1);
    std::string high(13, '\xE9');
    EXPECT_EQ(validateSerialNumber(high.data()), 3);
    std::string high_digits = "abc0420a" + std::string(5, '\xB9');
    EXPECT_EQ(validateSerialNumber(high_digits.data()), 4);
    std::string high_date = "\xFF\xFF\xFF\xB0\xB4\xB2\xB0u00001";
    EXPECT_EQ(validateSerialNumber(high_date.data()), 0);
    EXPECT_EQ(options_now().dc, 0u);
    EXPECT_EQ(options_now().sn, 2000001u);
    reset_options();
    // Forty characters and no terminator: only the first 32 are counted.
    std::array<char, 40> unterminated{};
    unterminated.fill('\xFE');
    EXPECT_EQ(validateSerialNumber(unterminated.data()), 2);
    const Options now = options_now();
    EXPECT_EQ(now.sn, 12345u);
    EXPECT_EQ(now.serial, "");
}

}  // namespace
