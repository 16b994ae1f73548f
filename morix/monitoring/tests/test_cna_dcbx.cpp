// The DCBX parameters and the FCoE general information of a converged
// port over the real FC library and the simulated host: the decoder's bit
// fields and texts, the raw dump, the refusals and the failed read, the
// port identity as the display shows it, and the XML reports parsed.
#include "morix/cnadcbxparameters.h"

#include "morix/adaptersubsystemid.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "monitor_test_support.h"
#include "orvel_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_cna.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

// An adapter that reports more flash regions than a caller's version list
// holds, while set: the converged-port read answers as the FC library does
// then (the size needed, the list untouched).
std::atomic<bool> g_too_many_regions{false};

// The reserved __real_ and __wrap_ prefixes belong to the linker's wrap option: when it is given
// for this symbol, calls from other objects land in __wrap_SDGetCnaPortData, while the __real_
// name reaches the library's own function. The signatures must stay identical to the library's,
// because C linkage gives no type check between them.
extern "C" SDStatusCode __real_SDGetCnaPortData(int device, SD_UINT16 port, SD_UINT32 operation, SD_UINT8* buffer,
                                                SD_UINT32* size);
extern "C" SDStatusCode __wrap_SDGetCnaPortData(int device, SD_UINT16 port, SD_UINT32 operation, SD_UINT8* buffer,
                                                SD_UINT32* size) {
    // Sized as an 8-byte header plus twelve entries of 24 bytes, 296 in all. A ten-entry list
    // offers 8 + 24 * 10 = 248 bytes and so is turned away.
    constexpr SD_UINT32 kTwelveRegions = 8 + 24 * 12;
    // All four conditions must hold. Other operations still reach the real library while the flag
    // is set, so the rest of the port's data is read normally, and a caller with room for 296
    // bytes is passed through too.
    if (g_too_many_regions.load() && operation == SD_CNA_REGION_VERSIONS && size != nullptr && *size < kTwelveRegions) {
        *size = kTwelveRegions;
        // The needed size has been stored by now and the buffer has not been written, so the
        // caller can see nothing but what it put there itself.
        return SD_ERR_BUFFER_TOO_SMALL;
    }
    return __real_SDGetCnaPortData(device, port, operation, buffer, size);
}

namespace {

using bktest::json;
using vhtest::on_view_host;
using orveltest::on_cna_host;
using namespace consoletest;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kVirtualPort = 2;
constexpr std::uint32_t kFcPort = 5;
constexpr std::uint64_t kCbDcbx = 18;
constexpr std::uint32_t kDriverFailure = 9;

// The DCBX bytes the tests decode: the priority-group TLV's type and length
// 0x0204, its information word with parameter type 3 (unknown), pad byte
// and valid set, priority group ids 2 and 1 of priorities 0 and 1, group
// percentages 10 to 17; the second and third copies remote and current;
// priorities 0 and 2 with PFC; an application protocol id 0x8906.
Bytes dcbx_bytes() {
    // Bytes not set below stay zero, which the tests rely on, for example for the "No" of priority
    // 1 in the PFC display.
    Bytes b(DCBX_READ_SIZE, 0);
    // The two bytes form the little-endian word 0x0204. Its low nine bits give the length 4 and
    // the seven above them give the type, 0x0204 >> 9 = 1.
    b[0] = 0x04;
    b[1] = 0x02;
    // 0x0F has its four low bits set: two for the parameter type (3), then one each for the pad
    // byte and the valid flag. The reserved bits above them read 0.
    b[2] = 0x0F;
    // Two groups share the byte: the low nibble 1 is priority 1's group and the high nibble 2 is
    // priority 0's. Different values let the test notice swapped nibbles.
    b[4] = 0x21;
    for (int i = 0; i < 8; ++i) b[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 + i);
    b[16] = 8;
    // The information words of the three copies lie 16 bytes apart, at 2, 18 and 34. The type bits
    // 1 here and 2 at offset 34 are what the display names Remote and Current.
    b[18] = 0x01;
    b[34] = 0x02;
    // 0x05 sets bits 0 and 2, one bit for each priority, so priority 1 between them must show
    // "No".
    b[54] = 0x05;
    // Stored low byte first: 0x06 and 0x89 make 0x8906, which the display prints in decimal as
    // 35078.
    b[68] = 0x06;
    b[69] = 0x89;
    // The top bit alone stands for priority 7, which checks that the bits are counted from the low
    // end.
    b[70] = 0x80;
    return b;
}

// Builds two adapters: a converged one with a physical and a virtual port, and a plain FC one
// whose port has no "cna" object. The refusal tests need all three kinds of port. The caller's
// fields are merged last, so they add to the defaults or replace those with the same key.
json converged_host(const json& cna_fields = json::object()) {
    json cna = {{"dcbx", orveltest::hex_of(dcbx_bytes())}, {"vlan_id", 1002}, {"mac", "0efc00010203"}};
    cna.update(cna_fields);
    json port = bktest::phys_port(kPort, {{"cna", cna}});
    json ports = json::array({port, bktest::virt_port(kVirtualPort, 1, {{"port_id", 0x010101}})});
    json adapter = bktest::adapter("CNA1", 0x8001, json::array({bktest::function(0x41, 0, 0, ports)}),
                                   {{"mpi_version", json::array({1, 2, 3})}});
    json fc = bktest::adapter("FC1", 0x2261,
                              json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(kFcPort)}))}));
    return bktest::host(json::array({adapter, fc}));
}

SDMDevice& port() { return vhtest::port(kPort); }

// The model field is read with a bound, so it may fill its array without a terminator. Trailing
// blanks are cut; for a field of blanks only, find_last_not_of gives npos, npos + 1 wraps to 0,
// and the result is empty.
std::string model_of(const SDMDevice& device) {
    const std::string text(device.DeviceNodeProperty.Model, strnlen(device.DeviceNodeProperty.Model, sizeof device.DeviceNodeProperty.Model));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// ---- The table ----------------------------------------------------------------------

TEST(DcbxTable, RowsAsTheLayoutSays) {
    // Rows of each kind, by index: offset (or marker), type and bit-field count.
    struct Row {
        int index;
        std::uint16_t offset;
        std::uint16_t type;
        std::uint32_t bits;
        const char* label;
    };
    // Offsets from 0xFFFB up are markers and not positions in the block. The rest is a sample of
    // rows at the start, at the joins between parts and at the end, so an inserted or lost row
    // shifts the indexes and shows here.
    const Row rows[] = {
        {0, 0xFFFD, 1, 0, nullptr},
        {1, 0xFFFE, 92, 0, "\nDCBX TLV (Type-Length-Value) Data"},
        {3, 0, 98, 2, "DCBX Parameter Type and Length"},
        {4, 2, 98, 4, "DCBX Parameter Information"},
        {5, 0xFFFC, 90, 0, nullptr},
        {6, 4, 95, 2, "DCBX Parameter Data"},
        {9, 7, 95, 2, nullptr},
        {17, 15, 95, 0, "\tPriority Group 7 Percentage"},
        {18, 16, 95, 0, "\n\tNumber of Traffic Classes Supported"},
        {19, 0xFFFB, 89, 0, nullptr},
        {20, 18, 98, 4, "\nDCBX Parameter Information"},
        {50, 48, 95, 0, "\n\tNumber of Traffic Classes Supported"},
        {52, 50, 98, 2, "\n\nDCBX Parameter Type and Length"},
        {55, 54, 95, 8, "DCBX Parameter Data"},
        {61, 59, 95, 0, "\tNumber of Traffic Classes Supported"},
        {68, 64, 98, 2, "DCBX Parameter Type and Length"},
        {71, 68, 98, 0, "\tApplication Protocol ID"},
        {72, 70, 95, 8, "DCBX Parameter Data"},
        {73, 71, 95, 0, "\tReserved"},
        {99, 102, 98, 4, "DCBX Parameter Information"},
        {112, 119, 95, 0, "\tReserved"},
        {113, 0xFFFB, 89, 0, nullptr},
        {114, 0xFFFF, 99, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const StatFieldTable& row = DCBXParametersTable[r.index];
        EXPECT_EQ(row.Offset, r.offset);
        EXPECT_EQ(row.Type, r.type);
        EXPECT_EQ(row.BitFieldCount, r.bits);
        // The bit-field flag and the count must agree: a row has either both or neither.
        EXPECT_EQ(row.BitField != 0, r.bits != 0);
        if (r.label == nullptr) {
            EXPECT_EQ(row.Label, nullptr);
        } else {
            EXPECT_STREQ(row.Label, r.label);
        }
    }
    // Group rows carry their tag; the sets' XML names are the descriptions
    // without blanks, the widths fill the field.
    EXPECT_STREQ(DCBXParametersTable[5].XmlOpenName, "<DCBXParameterData>");
    EXPECT_STREQ(DCBXParametersTable[19].XmlCloseName, "</DCBXParameterData>");
    // Unlike the sample above, this goes through the whole table.
    for (const StatFieldTable& row : DCBXParametersTable) {
        std::uint32_t bits = 0;
        for (std::uint32_t i = 0; i < row.BitFieldCount; ++i) {
            std::string name = row.BitDescriptions[i];
            std::erase(name, ' ');
            EXPECT_EQ(name, row.BitXmlNames[i]);
            bits += row.BitLengths[i];
        }
        // The bit lengths of a row have to cover it exactly: the eight fields of a one-byte row
        // must add up to 8, and a two-byte row needs 16. Rows without bit fields are left out, as
        // their sum is 0.
        if (row.BitField != 0) {
            EXPECT_EQ(bits, 8u * row.Width) << row.Offset;
        }
    }
}

// ---- Decoding -----------------------------------------------------------------------

TEST(CnaDcbx, DecodedDisplay) {
    on_cna_host(converged_host(), [] {
        // Starts at a value the call is not expected to return, so that a 0 afterwards must come
        // from the call.
        int result = -1;
        const std::string text = console_text([&] { result = GetCnaDcbxParametersInfo(&port(), 0, 1, 1); });
        EXPECT_EQ(result, 0);
        const std::string heading = "DCBX Parameters Details for CNA " + std::to_string(port().DeviceNumber) + " - ";
        EXPECT_TRUE(contains(text, heading + model_of(port()) + "\n")) << text;
        // Each piece is searched for on its own, so line order is checked inside a piece but not
        // between pieces. The expected values follow from dcbx_bytes: 0x21 gives groups 1 and 2,
        // and 0x80 gives priority 7 a 1.
        const char* pieces[] = {
            "DCBX Parameter Type and Length\n\tDCBX Parameter Length: 4\n\tDCBX Parameter Type: 1\n\n",
            "DCBX Parameter Information\n\tParameter Type: Unknown!\n\tPad Byte Present: Yes\n"
            "\tDCBX Parameter Valid: Yes\n\tReserved: 0\n\n",
            "DCBX Parameter Data\n\tPriority Group ID of Priority 1: 1\n\tPriority Group ID of Priority 0: 2\n\n",
            "\tPriority Group 0 Percentage: 10\n",
            "\tPriority Group 7 Percentage: 17\n",
            "\n\tNumber of Traffic Classes Supported: 8\n",
            "\nDCBX Parameter Information\n\tParameter Type: Remote\n",
            "\nDCBX Parameter Information\n\tParameter Type: Current\n",
            "DCBX Parameter Data\n\tPFC Enabled on Priority 0: Yes\n\tPFC Enabled on Priority 1: No\n"
            "\tPFC Enabled on Priority 2: Yes\n",
            "\tApplication Protocol ID: 35078\n",
            "\tBit 7 Protocol Traffic Enabled on Priority 7: 1\n",
            "\nDCBX TLV (Type-Length-Value) Data\n=================================\n",
        };
        for (const char* piece : pieces) EXPECT_TRUE(contains(text, piece)) << piece;
    });
}

// Fifteen lines of eight make 120 bytes, which matches the table, whose last data row is the
// single byte at offset 119.
TEST(CnaDcbx, RawDisplayIsFifteenLinesOfEight) {
    on_cna_host(converged_host(), [] {
        const std::string text = console_text([] { EXPECT_EQ(GetCnaDcbxParametersInfo(&port(), 1, 1, 1), 0); });
        // Every byte is followed by a blank, the last one included. The whole line has to match,
        // so headings and separators are not counted as dump lines.
        const std::regex hex_line("([0-9a-f]{2} ){8}");
        std::vector<std::string> dump;
        for (const std::string& line : monitortest::text_lines(text))
            if (std::regex_match(line, hex_line)) dump.push_back(line);
        // Fatal on a wrong count, because the next check reads the first element.
        ASSERT_EQ(dump.size(), 15u);
        EXPECT_EQ(dump[0], "04 02 0f 00 21 00 00 00 ");
        EXPECT_TRUE(contains(text, "DCBX Parameters Raw Data for CNA "));
    });
}

TEST(CnaDcbx, XmlReportsParse) {
    on_cna_host(converged_host(), [] {
        // Declared ahead of the loop so that it exists while both DCBX reports and the general
        // information are printed.
        const XmlOutput xml;
        for (const int raw : {0, 1}) {
            SCOPED_TRACE(raw);
            const std::string text = console_text([&] { EXPECT_EQ(GetCnaDcbxParametersInfo(&port(), raw, 1, 1), 0); });
            std::string errors;
            EXPECT_TRUE(xmltest::parse(text, &errors) != nullptr) << errors << text;
            EXPECT_TRUE(contains(text, raw == 1 ? "\t<DCBXParametersRawData>\n\t04 02 0f 00 21 00 00 00 \n"
                                                : "<DCBXParameterLength>4</DCBXParameterLength>\n"))
                << text;
        }
        const std::string text = console_text([] { EXPECT_EQ(DisplayCNAGeneralInfo(&port(), 1, 1), 0); });
        std::string errors;
        EXPECT_TRUE(xmltest::parse(text, &errors) != nullptr) << errors << text;
        EXPECT_TRUE(contains(text, "VLANId=\"1002\"")) << text;
    });
}

TEST(CnaDcbx, RefusalsAndFailures) {
    on_cna_host(converged_host(), [] {
        struct Case {
            const char* name;
            SDMDevice* device;
            // Optional step run just before the call. Only the failed read has one, and it is the
            // last case, so the injected status cannot disturb the cases before it.
            std::function<void()> before;
            int result;
            std::string message;
        };
        SDMDevice& fc = vhtest::port(kFcPort);
        SDMDevice& virtual_port = vhtest::core_record(kVirtualPort);  // virtual ports are in the core list only
        const std::uint8_t* w = virtual_port.DevicePortProperty.WWN;
        char wwpn[32];
        std::snprintf(wwpn, sizeof wwpn, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3], w[4], w[5],
                      w[6], w[7]);
        // The messages hold device numbers, models and a port name taken from the live records, so
        // the table has to be built while the simulated host is up. A port that is not converged
        // answers 0 here although a message is printed; DisplayCNAGeneralInfo answers 8 for the
        // same port.
        const Case cases[] = {
            {"no device", nullptr, {}, 8, "Adapter not found!"},
            {"virtual port", &virtual_port, {}, 286,
             std::string("Option is not available with virtual port HBA (") + wwpn + ")!"},
            {"not converged", &fc, {}, 0,
             "Selected adapter is not a Converged Network adapter (Instance " + std::to_string(fc.DeviceNumber) +
                 " - " + model_of(fc) + ")!"},
            {"failed read", &port(), [] { bksim::inject_cna_status(kPort, kCbDcbx, kDriverFailure); }, 490,
             "Error getting DCBX parameters for CNA " + std::to_string(port().DeviceNumber) + " (" + model_of(port()) +
                 ")!"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.before) c.before();
            int result = -1;
            const vhtest::Lines printed = vhtest::printed_by([&] { result = GetCnaDcbxParametersInfo(c.device, 0, 1, 1); });
            EXPECT_EQ(result, c.result);
            // Compares the complete output, so a refusal or failed read must print its one message
            // and no part of the parameters.
            EXPECT_EQ(printed, vhtest::Lines{c.message});
        }
    });
}

// ---- General information ---------------------------------------------------------------

std::string general_info(SDMDevice* device, int* result = nullptr) {
    // Captures the console text and hands back the status through the pointer, which may be null
    // when a caller wants the text alone.
    return console_text([&] {
        const int answer = DisplayCNAGeneralInfo(device, 0, 0);
        if (result != nullptr) *result = answer;
    });
}

TEST(CnaGeneralInfo, PortIdentityAndVersions) {
    struct Case {
        const char* name;
        json cna;
        bool status_word;
        std::vector<std::string> lines;
    };
    // The host's MAC 0efc00010203 appears byte-reversed as 03:02:01:00:fc:0e, and the version 1,
    // 2, 3 is padded to two digits each. With the status word set, the MAC, VLAN and addressing
    // mode turn to N/A while the frame size keeps its value.
    const Case cases[] = {
        {"FPMA, MAC bytes last to first", json::object(), false,
         {"MPI FW Version                 : 01.02.03", "VN Port MAC Address            : 03:02:01:00:fc:0e",
          "VLAN ID                        : 1002", "Max Frame Size                 : 2500 (Baby Jumbo)",
          "Addressing Mode                : FPMA"}},
        {"SPMA", {{"fabric_param", 0x0200}}, false, {"Addressing Mode                : SPMA"}},
        {"status word set", json::object(), true,
         {"VN Port MAC Address            : N/A", "VLAN ID                        : N/A",
          "Max Frame Size                 : 2500 (Baby Jumbo)", "Addressing Mode                : N/A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_cna_host(converged_host(c.cna), [&] {
            // Changes the record after the host is up and before the display reads it; the
            // simulated port's own data stays as in the first case.
            if (c.status_word) port().DeviceStatusFlags = 0x10;
            int result = -1;
            const std::string text = general_info(&port(), &result);
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(contains(text, "General Info\n"));
            const auto lines = monitortest::text_lines(text);
            // Whole lines are compared, so the column padding and anything printed after a value
            // count as well.
            for (const std::string& line : c.lines)
                EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << text;
        });
    }
}

TEST(CnaGeneralInfo, RefusalsAndFailures) {
    on_cna_host(converged_host(), [] {
        int result = -1;
        EXPECT_EQ(general_info(nullptr, &result), "Adapter not found!\n");
        EXPECT_EQ(result, 8);
        SDMDevice& fc = vhtest::port(kFcPort);
        const std::string text = general_info(&fc, &result);
        EXPECT_EQ(result, 8);
        EXPECT_TRUE(contains(text, "Adapter " + std::to_string(fc.DeviceNumber) + " (" + model_of(fc) +
                                       ") is not a Converged Network Adapter type!\n"))
            << text;
        // The refusal has to come before the heading, so nothing of the display may appear.
        EXPECT_FALSE(contains(text, "General Info"));
    });
}

// More regions than the ten-entry list holds: the versions stay empty, the
// display goes on and the operation answers the FC library's status.
TEST(CnaGeneralInfo, TooManyRegionsLeaveTheVersionsEmpty) {
    on_cna_host(converged_host(), [] {
        // The flag is global to the test program and is cleared straight after the one call, since
        // otherwise later tests would get the short answer as well.
        g_too_many_regions.store(true);
        int result = -1;
        const std::string text = general_info(&port(), &result);
        g_too_many_regions.store(false);
        // The status of the versions read is the result even though the display was completed. The
        // version prints as zeros, not the host's 1.2.3, while the VLAN id, which comes through
        // another operation, is still right.
        EXPECT_EQ(result, static_cast<int>(SD_ERR_BUFFER_TOO_SMALL));
        EXPECT_TRUE(contains(text, "MPI FW Version                 : 00.00.00\n")) << text;
        EXPECT_TRUE(contains(text, "VLAN ID                        : 1002\n")) << text;
        EXPECT_TRUE(contains(text, "Error getting FCoE information for CNA ")) << text;
    });
}

// Expects eight bytes, offsets 36 to 43, to be copied from the flash image into the fresh one, and
// every other byte to stay. The flash bytes hold their own index, 0 to 63, and so never equal the
// 0xAA filler: a byte too many, one too few or a shifted copy all fail at the offset printed.
TEST(CnaDcbx, PreserveMacWords) {
    Bytes fresh(64, 0xAA);
    Bytes flash(64, 0);
    for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<std::uint8_t>(i);
    PreserveDCBXMACData(fresh.data(), flash.data());
    for (std::size_t i = 0; i < fresh.size(); ++i)
        EXPECT_EQ(fresh[i], i >= 36 && i < 44 ? flash[i] : 0xAA) << i;
}

}  // namespace
