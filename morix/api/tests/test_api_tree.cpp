// The adapter tree: its records' layout (also as C sees it), the tree the
// FC model builder makes of the simulated host (the built-in host as
// bktree prints it, the join of an adapter's ports, speeds, version texts),
// the deep copies of the device database's records, the API's chip types
// and the VPD walk of the multi-boot version.
#include "api_test_host.h"
#include "common2_internal.h"
#include "fc_copy_layout.h"
#include "fchelper.h"
#include "tree_text.h"

#include "morix/chiptype.h"
#include "morix/coreutil.h"
#include "morix/sdmdevice.h"

#include "brenik/testing/source_tree.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Runs the API against simulated hosts written as JSON, or against the built-in one when the host
// is null, and checks the results against fixed tables. Tests that read the tree call initialize
// inside on_host first and then look entries up in MORIX_GetAdapterList by serial, port name or
// number. The remaining tests call the fc functions directly on records and byte images they build
// themselves. The VPD walk reports through the global g_multibootVersion, so its tests preset that
// text before each call. DatabaseRecord is the common source for the copy and release tests, and
// expect_whole_copy knows the values it holds.
extern "C" size_t c_tree_record_size(int which);

namespace {

using apitest::json;
namespace fc = morix::api::fc;

// ---- Layout ----

TEST(TreeLayout, CSeesTheRecordsAsCppDoes) {
    // The position in this array is the number handed to c_tree_record_size, so both sides must
    // list the records in the same order: 0 asks for the list, 4 for MORIX_SDMDevice, 9 for the
    // iSCSI HBA parameters.
    const std::size_t sizes[] = {
        sizeof(_morix_list_t),         sizeof(_morix_adapter_t),   sizeof(_morix_phy_port_t),
        sizeof(_morix_protocol_t),     sizeof(MORIX_SDMDevice),    sizeof(MORIX_SDMTarget),
        sizeof(MORIX_SDMLun),          sizeof(_morix_npar_mgmt_t), sizeof(MORIX_ISCSI_PORT_CONFIG),
        sizeof(MORIX_ISCSI_HBA_PARAMS)};
    for (int i = 0; i < static_cast<int>(std::size(sizes)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c_tree_record_size(i), sizes[i]);
    }
}

// ---- The built-in host ----

std::string golden(const char* name) {
    // A file that cannot be read gives a text no tree prints, so the comparison fails and the
    // failure message itself names the cause.
    return brenik::files::read_file(brenik::testing::source_path(std::string("morix/api/tests/golden/") + name))
        .value_or("(missing golden file)");
}

TEST(FcModel, BuiltInHostAsBktreePrintsIt) {
    apitest::on_host(nullptr, [] {
        // An ASSERT inside this lambda returns from the lambda only; it keeps the lines below from
        // following null pointers, but does not leave the enclosing test function.
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        ASSERT_NE(tree, nullptr);
        // EXPECT rather than ASSERT, so that a changed text still lets the structural checks below
        // run and show which part of the tree moved.
        EXPECT_EQ(bktools::tree_text(tree), golden("builtin_tree.txt"));
        // One entry per serial, the NIC adapters first; the dual-port
        // adapter's ports apart, its NPIV port a further entry of the first;
        // each physical port of the converged adapter its NIC function, then
        // its FCoE function.
        ASSERT_EQ(tree->Count, 4u);
        // The count was asserted just above, so Head and its Next can be followed without null
        // checks of their own.
        const auto* converged = static_cast<const _morix_adapter_t*>(tree->Head);
        EXPECT_STREQ(converged->SerialNumber, "BKC8031C0150");
        ASSERT_EQ(converged->PhyPortList->Count, 2u);
        for (const _morix_phy_port_t* port : apitest::entries<_morix_phy_port_t>(converged->PhyPortList)) {
            const auto functions = apitest::entries<_morix_protocol_t>(port->ProtocolList);
            ASSERT_EQ(functions.size(), 2u);
            EXPECT_EQ(functions[0]->ProtocolType, MORIX_PROTOCOL_NIC);
            EXPECT_EQ(functions[1]->ProtocolType, MORIX_PROTOCOL_FCOE);
        }
        EXPECT_STREQ(converged->Next->SerialNumber, "BKN8020D0210");
        const _morix_adapter_t* dual = apitest::adapter_entry(tree, "BKF2261A0412");
        ASSERT_NE(dual, nullptr);
        const auto ports = apitest::entries<_morix_phy_port_t>(dual->PhyPortList);
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(ports[0]->PortNumber, 1);
        EXPECT_EQ(ports[1]->PortNumber, 2);
        EXPECT_EQ(ports[0]->ProtocolList->Count, 2u);
        // The NPIV port's name differs from that of its physical port, 21:00:00:1e:6b:61:04:12, in
        // the second byte only, so a lookup that ignored that byte would return the wrong entry.
        const _morix_protocol_t* npiv = apitest::fc_entry(tree, "21:01:00:1e:6b:61:04:12");
        ASSERT_NE(npiv, nullptr);
        EXPECT_EQ(npiv->FCInfo.Device.DeviceNodeProperty.InterfaceType, 3);
        // The NPIV entry has to be the tail: the two entries of port 1 are the physical function
        // first, then the virtual port made on it.
        EXPECT_EQ(static_cast<const _morix_protocol_t*>(ports[0]->ProtocolList->Tail), npiv);
        for (const char* fcoe : {"21:00:00:1e:6b:80:31:50", "21:00:00:1e:6b:80:31:51"}) {
            ASSERT_NE(apitest::fc_entry(tree, fcoe), nullptr) << fcoe;
            EXPECT_EQ(apitest::fc_entry(tree, fcoe)->ProtocolType, MORIX_PROTOCOL_FCOE);
        }
        // Both ports of the dual-port adapter, then a port with another serial part in its name;
        // all are plain FC, unlike the two FCoE names above.
        for (const char* fc : {"21:00:00:1e:6b:61:04:12", "21:00:00:1e:6b:61:04:13", "21:00:00:1e:6b:25:00:77"}) {
            ASSERT_NE(apitest::fc_entry(tree, fc), nullptr) << fc;
            EXPECT_EQ(apitest::fc_entry(tree, fc)->ProtocolType, MORIX_PROTOCOL_FC);
        }
        EXPECT_EQ(MORIX_GetAdapterCount(), 4u);
        EXPECT_EQ(MORIX_Uninitialize(), MORIX_SUCCESS);
    });
}

TEST(FcModel, PortsOfOneSerialInAnyCaseJoinOneAdapter) {
    // The two host entries differ in the case of the serial, in the first argument of their
    // function and in the physical port number, so nothing but the serial can join them.
    const json host = bktest::host(json::array(
        {bktest::adapter("bkjoin01", 0x2261,
                         json::array({bktest::function(0x21, 0, 0, json::array({bktest::phys_port(1)}))})),
         bktest::adapter("BKJOIN01", 0x2261,
                         json::array({bktest::function(0x22, 0, 0, json::array({bktest::phys_port(2)}))}))}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        ASSERT_EQ(tree->Count, 1u);
        const auto* adapter = static_cast<const _morix_adapter_t*>(tree->Head);
        // One adapter alone would also result if the second entry were dropped as a duplicate; two
        // ports and two protocols show that both were kept.
        EXPECT_EQ(adapter->PhyPortList->Count, 2u);
        EXPECT_EQ(apitest::protocols(tree).size(), 2u);
    });
}

TEST(FcModel, AFortyCharacterSerialKeepsThirtyOne) {
    const std::string serial(40, 'S');
    const json host = bktest::host(json::array({bktest::adapter(
        serial, 0x2261, json::array({bktest::function(0x21, 0, 0, json::array({bktest::phys_port(1)}))}))}));
    apitest::on_host(host, [&] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const auto* adapter = static_cast<const _morix_adapter_t*>(MORIX_GetAdapterList()->Head);
        ASSERT_NE(adapter, nullptr);
        // The field is read as a C string, so the terminator is checked as well: 31 characters,
        // then a zero. A copy that filled the field to its end would read on into the next member.
        EXPECT_EQ(std::string(adapter->SerialNumber), serial.substr(0, 31));
    });
}

// The supported speeds the builder settles for chip types 25 and 27: the
// driver's when its version says it knows them, else the family's.
struct SpeedCase {
    const char* serial;
    int device_id;
    int sub_system_id;
    // What SupportedSpeed must hold in the tree, which is not necessarily what the driver
    // reported.
    std::uint8_t expected;
};

TEST(FcModel, SupportedSpeedDefaultsOfDriversThatDoNotKnowThem) {
    // Differs from the family values in the table below, so the result tells which of the two
    // sources the builder used.
    constexpr std::uint8_t kDriverSays = 0x03;
    // Device ID 0x2261 appears three times: the subsystem ID alone turns 0x70 into 0x20 or 0x40.
    // The last row, 0x2532, is chip type 12, outside the types that get a default, and so keeps
    // the driver's 0x03.
    const SpeedCase cases[] = {
        {"SPD-SARNOTH32", 0x2261, 0x0001, 0x70}, {"SPD-PELKO32", 0x2071, 0x0001, 0x70},
        {"SPD-MEZZ16", 0x2261, 0x02B8, 0x20},    {"SPD-MEZZ32", 0x2261, 0x02B9, 0x40},
        {"SPD-VINT", 0x2081, 0x0001, 0x38},      {"SPD-OLDCHIP", 0x2532, 0x0001, kDriverSays},
    };
    json adapters = json::array();
    std::uint32_t n = 0;
    for (const SpeedCase& c : cases) {
        // Counted up before use, so the physical ports are numbered 1 to 6 and the functions 0x21
        // to 0x26; the lookup below asks for i + 1 to match.
        ++n;
        adapters.push_back(bktest::adapter(
            c.serial, c.device_id,
            json::array({bktest::function(static_cast<int>(0x20 + n), 0, 0,
                                          json::array({bktest::phys_port(n, {{"supported_speed", kDriverSays}})}))}),
            {{"sub_system_id", c.sub_system_id}}));
    }
    // The driver version is what selects the family defaults here. All adapters are put on one
    // host, so the cases must not influence each other either.
    apitest::on_host(bktest::host(adapters, {{"version", "2.1.50.0"}}), [&] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        for (std::uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(cases[i].serial);
            const _morix_protocol_t* entry = apitest::fc_entry(MORIX_GetAdapterList(), i + 1);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->FCInfo.Device.DevicePortProperty.SupportedSpeed, cases[i].expected);
        }
    });
    // A driver that reports them keeps its own.
    const json current = bktest::host(json::array(
        {bktest::adapter("SPD-KNOWN", 0x2261,
                         json::array({bktest::function(
                             0x21, 0, 0, json::array({bktest::phys_port(1, {{"supported_speed", kDriverSays}})}))}))}));
    apitest::on_host(current, [&] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(apitest::fc_entry(MORIX_GetAdapterList(), 1)->FCInfo.Device.DevicePortProperty.SupportedSpeed,
                  kDriverSays);
    });
}

// ---- Version texts ----

struct VersionCase {
    std::uint16_t device_id;
    // Bit 0x1 lets the flash firmware text through, 0x2 the EFI text and 0x4 the FCode text. The
    // boot text does not depend on it: the last row has 0x0 and still shows 3.63.
    std::uint32_t bi_valid;
    const char* boot;
    const char* fcode;
    const char* efi;
    const char* firmware;
};

TEST(FcModel, VersionTextsByValidBitsAndChipType) {
    // The chip type overrules the valid bits: the first two rows have all three set and still show
    // nothing, not even the boot text.
    const VersionCase cases[] = {
        {0x2312, 0x7, "", "", "", ""},                        // chip type 4: none shown
        {0x2322, 0x7, "", "", "", ""},                        // chip type 5
        {0x6312, 0x7, "3.63", "4.12.03", "7.40", "9.12.01"},  // three-part FCode below type 8
        {0x6322, 0x4, "3.63", "4.12.03", "", ""},
        {0x5422, 0x7, "3.63", "4.12", "7.40", "9.12.01"},  // two-part FCode from type 8
        {0x2532, 0x1, "3.63", "", "", "9.12.01"},
        {0x2881, 0x6, "3.63", "4.12", "7.40", ""},  // the API's type 12
        {0x2261, 0x0, "3.63", "", "", ""},
    };
    apitest::on_host(nullptr, [&] {
        for (const VersionCase& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.device_id << " valid " << c.bi_valid);
            // Zeroed for each row, which also supplies the terminators that the memcpy calls below
            // leave out.
            SDMDevice device{};
            device.DeviceHandle = 0x7FFF;  // no port: the flash and VPD reads fail
            device.DeviceChipProperty.DeviceID = c.device_id;
            DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
            // The leading blank and the control character after the digits must both be gone from
            // the result, which is 3.63.
            std::memcpy(node.OptionRomVersion, " 3.63\x01", 6);
            std::memcpy(node.FirmwareVersion, "  9.12.1 ", 9);
            node.BIValid = c.bi_valid;
            // One set of bytes serves all rows. The second and third parts are printed with two
            // digits: 9, 12, 1 becomes 9.12.01, and 4, 12, 3 becomes 4.12.03, or 4.12 where the
            // FCode has two parts.
            const std::uint8_t fcode[] = {4, 12, 3, 0}, efi[] = {7, 40, 0, 0}, fw[] = {9, 12, 1, 0};
            std::memcpy(node.BIFCodeVersion, fcode, 4);
            std::memcpy(node.BIEfiVersion, efi, 4);
            std::memcpy(node.BIFwVersion, fw, 4);
            // A fresh adapter for each row, so that an expected empty text cannot be hidden by, or
            // mistaken for, what the row before left.
            _morix_adapter_t adapter{};
            apitest::clocked([&] { fc::GetHBAOptionROMVersions(&adapter, &device); });
            EXPECT_STREQ(adapter.FlashBIOSVersion, c.boot);
            EXPECT_STREQ(adapter.FCodeVersion, c.fcode);
            EXPECT_STREQ(adapter.EFIVersion, c.efi);
            EXPECT_STREQ(adapter.FlashFirmwareVersion, c.firmware);
            // The running firmware's text is the driver's own string with the blanks trimmed. It
            // is the same in all rows, whatever the chip type and valid bits, and is not padded
            // like the flash text 9.12.01.
            EXPECT_STREQ(adapter.FirmwareVersion, "9.12.1");
        }
    });
}

// A VPD of an identifier string, a read-only area and the given keyword
// records, then the end tag.
std::vector<std::uint8_t> vpd_image(const std::vector<std::pair<std::string, std::string>>& keywords) {
    // Tag lengths are two bytes, low byte first: 4, 0 covers TEST. The read-only area declares a
    // length of 0 although records follow it, so a walk that trusted this length would find no
    // keywords.
    std::vector<std::uint8_t> v = {0x82, 4, 0, 'T', 'E', 'S', 'T', 0x90, 0, 0};
    for (const auto& [name, value] : keywords) {
        v.insert(v.end(), name.begin(), name.end());
        // The length is a single byte, so a value may have at most 255 characters. The pair SN and
        // MB-A becomes S, N, 4, then the four characters.
        v.push_back(static_cast<std::uint8_t>(value.size()));
        v.insert(v.end(), value.begin(), value.end());
    }
    v.push_back(0x78);
    return v;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Two digits and the terminator snprintf writes; the 02 in the format keeps small bytes two
    // digits wide, so 4 becomes 04 and the pairs stay aligned.
    char pair[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

TEST(FcModel, MultiBootTextIsEachAdaptersOwn) {
    // The first adapter's VPD names a multi-boot version, the second's none:
    // the second shows none, not the first's.
    const json host = bktest::host(
        json::array({bktest::adapter("MB-A", 0x8031,
                                     json::array({bktest::function(0x21, 0, 2, json::array({bktest::phys_port(1)}))}),
                                     {{"vpd", hex(vpd_image({{"SN", "MB-A"}, {"V9", " 5.04.11 "}}))}}),
                     bktest::adapter("MB-B", 0x8031,
                                     json::array({bktest::function(0x22, 0, 2, json::array({bktest::phys_port(2)}))}),
                                     {{"vpd", hex(vpd_image({{"SN", "MB-B"}}))}})}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        ASSERT_NE(apitest::adapter_entry(tree, "MB-A"), nullptr);
        ASSERT_NE(apitest::adapter_entry(tree, "MB-B"), nullptr);
        // The first adapter must show some text, or the second one's empty text would prove
        // nothing.
        EXPECT_STRNE(apitest::adapter_entry(tree, "MB-A")->FlashMultiBootVersion, "");
        // The walk leaves its result in a global and does not touch it when no keyword matches, so
        // the builder has to clear the text between adapters for this to hold.
        EXPECT_STREQ(apitest::adapter_entry(tree, "MB-B")->FlashMultiBootVersion, "");
    });
}

TEST(FcModel, VpdRecordsPastTheReadAreLeftOut) {
    // A VPD of 700 bytes: the read takes 512; a keyword at 500 claims 200.
    std::vector<std::uint8_t> vpd = vpd_image({{"SN", "LONG-VPD"}});
    // Takes the end tag off again; with it the walk would stop right after the SN record and never
    // reach the padding.
    vpd.pop_back();
    // resize fills only the bytes it adds, so the identifier and the SN record stay at the front
    // and zeros follow up to offset 500.
    vpd.resize(500, 0);
    vpd.insert(vpd.end(), {'V', '9', 200});
    vpd.resize(700, '9');
    const json host = bktest::host(json::array({bktest::adapter(
        "LONG-VPD", 0x8031, json::array({bktest::function(0x21, 0, 2, json::array({bktest::phys_port(1)}))}),
        {{"vpd", hex(vpd)}})}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), "LONG-VPD")->FlashMultiBootVersion, "");
    });
}

// The walk over images of exact size, so that a read past one shows.
struct VpdCase {
    const char* what;
    std::vector<std::uint8_t> image;
    const char* text;  // the multi-boot text after the walk
};

TEST(PrintVpd, RecordsAreBoundedByTheImage) {
    auto with = [](std::vector<std::uint8_t> head, std::vector<std::uint8_t> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // A complete record whose seven value bytes are a blank, 1.2.3 and a tab; trimming both ends
    // gives 1.2.3.
    const std::vector<std::uint8_t> rm = {'R', 'M', 7, ' ', '1', '.', '2', '.', '3', '\t'};
    // Where the expected text is "before", the walk must write nothing. V9 and RM values are
    // trimmed, VV is kept with its blanks, and a later record replaces an earlier one's text. The
    // truncated rows each claim more than they hold: the V9 record says 9 bytes and has 3, and the
    // identifier's length 0xFF, 0x01 means 511 with one byte present.
    const VpdCase cases[] = {
        {"trimmed V9", vpd_image({{"V9", "  2.01.07  "}}), "2.01.07"},
        {"RM then raw VV", vpd_image({{"RM", "1.0"}, {"VV", " raw "}}), " raw "},
        {"nothing after the end tag", with({0x78}, rm), "before"},
        {"zero bytes skipped three at a time", with({0, 0, 0}, rm), "1.2.3"},
        {"a record running past the image", {'V', '9', 9, '1', '.', '2'}, "before"},
        {"two bytes of a record header", {'V', '9'}, "before"},
        {"an identifier string past the image", {0x82, 0xFF, 0x01, 'X'}, "before"},
        {"a tag at the last byte", {0x90}, "before"},
        {"an empty image", {}, "before"},
    };
    for (const VpdCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::strcpy(fc::g_multibootVersion, "before");
        // Images built with push_back may own spare capacity that would hide a read past the end;
        // a fresh copy normally allocates just its size, so a memory checker can see one.
        const std::vector<std::uint8_t> exact = c.image;
        fc::PrintVPD(exact);
        EXPECT_STREQ(fc::g_multibootVersion, c.text);
    }
}

TEST(PrintVpd, VvValueEndsWithATerminator) {
    // 255 is the longest value a one-byte record length can express.
    std::string value(255, 'v');
    // Fills the whole buffer with a non-zero byte, so the terminator can only come from the call
    // itself; without it the string read below would run on into the x bytes.
    std::memset(fc::g_multibootVersion, 'x', sizeof fc::g_multibootVersion);
    fc::PrintVPDField("VV", {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
    EXPECT_EQ(std::string(fc::g_multibootVersion), value);
}

// ---- Chip types of the API ----

TEST(ChipTypes, AdapterFunctionTypes) {
    // Neighbouring IDs can fall into different types: 0x2532 gives 2, but 0x2533 gives 6. The last
    // ID does not fit 16 bits and gives 6, so wider values need an answer too.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x0100, 1}, {0x3022, 1}, {0x2031, 2}, {0x2261, 2}, {0x2532, 2}, {0x6322, 2}, {0x4010, 3}, {0x4032, 3},
        {0x8432, 4}, {0x8000, 5}, {0x8040, 5}, {0x8001, 6}, {0x8031, 6}, {0x8831, 6}, {0x2881, 6}, {0x2533, 6},
        {0x8022, 7}, {0x8042, 7}, {0x8023, 8}, {0x8033, 8}, {0x1234, 6}, {0x12345, 6}};
    for (const auto& [id, type] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        EXPECT_EQ(fc::GetAdapterFunctionType(id), type);
    }
}

TEST(ChipTypes, TheApisOwnTable) {
    struct Case {
        std::uint16_t id;
        std::uint32_t api;
        // Differs from the API's type for 0x2881, 0x2981 and 0x2989, which are 27 here and 12
        // there; the two functions cannot stand in for each other.
        std::uint32_t core;
        // The first of these is not a plain flag: 0x5422 gives 2 and 0x2432 gives 1. The second
        // goes by the ID, not the type, as 0x2533 shares type 12 with 0x2532 but gives 0. The
        // third is 1 from type 8 upwards.
        std::uint32_t four_gb, eight_gb, four_gb_or_newer;
    };
    const Case cases[] = {
        {0x2100, 0, 0, 0, 0, 0},   {0x6322, 7, 7, 0, 0, 0},   {0x5422, 8, 8, 2, 0, 1},   {0x2432, 11, 11, 1, 0, 1},
        {0x2532, 12, 12, 0, 1, 1}, {0x2533, 12, 12, 0, 0, 1}, {0x1234, 12, 12, 0, 0, 1}, {0x8001, 15, 15, 0, 0, 1},
        {0x8831, 21, 21, 0, 0, 1}, {0x2831, 24, 24, 0, 0, 1}, {0x2B61, 25, 25, 0, 0, 1}, {0x8044, 26, 26, 0, 0, 1},
        {0x2389, 27, 27, 0, 0, 1}, {0x2881, 12, 27, 0, 0, 1}, {0x2981, 12, 27, 0, 0, 1}, {0x2989, 12, 27, 0, 0, 1},
        {0x0100, 12, 12, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        SDMDevice device{};
        device.DeviceChipProperty.DeviceID = c.id;
        EXPECT_EQ(fc::GetYDQType(&device), c.api);
        EXPECT_EQ(CoreGetYDQType(&device), c.core);
        EXPECT_EQ(fc::GetYDQ4GbType(&device), c.four_gb);
        EXPECT_EQ(fc::GetYDQ8GbType(&device), c.eight_gb);
        EXPECT_EQ(fc::GetYDQ4GbOrNewerType(&device), c.four_gb_or_newer);
    }
    // A null device gives 0 from all four queries, the same answers as for 0x2100, so callers
    // cannot tell the two apart by the result.
    for (auto query : {fc::GetYDQType, fc::GetYDQ4GbType, fc::GetYDQ8GbType, fc::GetYDQ4GbOrNewerType})
        EXPECT_EQ(query(nullptr), 0u);
}

// ---- Copies ----

// A database record with two targets of two LUNs each.
struct DatabaseRecord {
    SDMDevice device{};
    DatabaseRecord() {
        device.DeviceHandle = 9;
        // The name contains zero bytes, so it is copied by length; a string copy would stop after
        // the first byte.
        std::memcpy(device.DeviceNodeProperty.WWN, "\x20\0\0\x1e\x6b\0\0\x01", 8);
        std::memcpy(device.DeviceNVMeHostInfo.HostNQN, "nqn.host", 8);
        for (std::uint8_t t = 0; t < 2; ++t) {
            SDMTarget* target = CreateNewTarget();
            // The last name byte is 1 for the first target and 2 for the second, which lets
            // expect_whole_copy check the order as well as the count.
            target->DiscTargetProperty.PortWWN[7] = static_cast<std::uint8_t>(t + 1);
            std::memcpy(target->TargetVendorId, "BRENIK  ", 8);
            std::memcpy(target->NvmeTargetInfo.NQN, "nqn.target", 10);
            for (std::uint16_t l = 0; l < 2; ++l) {
                SDMLun* lun = CreateNewLun();
                lun->LunID = l;
                std::memcpy(lun->LunOSDeviceName, "vmhba", 5);
                std::memcpy(lun->NvmeLunRevision, "REV2", 4);
                AddLunToLunList(target, lun);
            }
            // From here the device's list holds the target and, through it, the LUNs; the
            // destructor releases them by way of that list.
            AddTargetToTargetList(&device, target);
        }
    }
    // The targets belong to this one object. A copied DatabaseRecord would share the list and
    // release it a second time, so pass it by reference.
    ~DatabaseRecord() { RemoveAllTargetsFromTargetList(&device); }
};

// The expected values are those DatabaseRecord sets, so change both together. Some fields change
// place or name on the way: the host NQN arrives in DeviceExtraBlock, and NvmeLunRevision in
// LunExtendedRevision.
void expect_whole_copy(const MORIX_SDMDevice& copy, const SDMDevice& from) {
    EXPECT_EQ(copy.DeviceHandle, 9u);
    EXPECT_EQ(std::memcmp(copy.DeviceNodeProperty.WWN, from.DeviceNodeProperty.WWN, 8), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(copy.DeviceExtraBlock.HostNQN), "nqn.host");
    EXPECT_EQ(copy.MpiTableCache.Valid, 0u);
    ASSERT_EQ(copy.TargetList.Count, 2u);
    const MORIX_SDMTarget* previous = nullptr;
    std::size_t targets = 0;
    // previous takes the current node before t moves on, so each Prev is compared with the node
    // visited before it, null for the head; after the loop it holds the last node, to be compared
    // with Tail.
    for (const MORIX_SDMTarget* t = copy.TargetList.Head; t != nullptr; previous = t, t = t->Next, ++targets) {
        EXPECT_EQ(t->Prev, previous);
        EXPECT_EQ(t->DiscTargetProperty.PortWWN[7], targets + 1);
        // All eight characters are in use and the field is not relied on to be terminated, hence
        // the explicit length.
        EXPECT_EQ(std::string(t->TargetVendorId, 8), "BRENIK  ");
        EXPECT_STREQ(reinterpret_cast<const char*>(t->NvmeTargetInfo.NQN), "nqn.target");
        ASSERT_EQ(t->LunList.Count, 2u);
        EXPECT_EQ(t->LunList.Head->LunID, 0);
        EXPECT_EQ(t->LunList.Tail->LunID, 1);
        EXPECT_EQ(t->LunList.Tail->Prev, t->LunList.Head);
        EXPECT_STREQ(t->LunList.Head->LunOSDeviceName, "vmhba");
        EXPECT_EQ(std::string(t->LunList.Head->LunExtendedRevision, 4), "REV2");
    }
    EXPECT_EQ(targets, 2u);
    EXPECT_EQ(copy.TargetList.Tail, previous);
}

TEST(FcCopies, ACopyMadeTwiceHoldsOneSetOfTargets) {
    const DatabaseRecord record;
    MORIX_SDMDevice copy{};
    // Stale on purpose: expect_whole_copy wants 0 afterwards, which shows that the copy resets the
    // cache mark.
    copy.MpiTableCache.Valid = 1;
    fc::CopyToMORIXSDMDevice(&record.device, &copy);
    // The second call meets a target list that is already filled and has to replace it: appending
    // would give a count of 4 instead of 2, and dropping the old nodes unfreed would leak them.
    fc::CopyToMORIXSDMDevice(&record.device, &copy);
    expect_whole_copy(copy, record.device);
    // The copies are the tree's own: the record's targets are not theirs.
    EXPECT_NE(static_cast<const void*>(copy.TargetList.Head),
              static_cast<const void*>(record.device.DeviceTargetList.Head));
    fc::FreeTargetList(copy.TargetList);
    EXPECT_EQ(copy.TargetList.Count, 0u);
    EXPECT_EQ(copy.TargetList.Head, nullptr);
}

TEST(FcCopies, TheLookupFindsTheLiveRecordOfACopysNames) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_protocol_t* entry = apitest::fc_entry(MORIX_GetAdapterList(), "21:00:00:1e:6b:61:04:13");
        ASSERT_NE(entry, nullptr);
        // A plain struct copy, so its target list pointers are still those of the tree; it serves
        // as a lookup key and its targets must not be freed here.
        MORIX_SDMDevice copy = entry->FCInfo.Device;
        const SDMDevice* live = fc::GetSDMDevice(&copy);
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(std::memcmp(live->DevicePortProperty.WWN, entry->FCInfo.WWPN, 8), 0);
        // One changed byte in the port name is enough for no record to match; the lookup then
        // returns null, as it does for a null argument.
        copy.DevicePortProperty.WWN[0] ^= 0xFF;
        EXPECT_EQ(fc::GetSDMDevice(&copy), nullptr);
        EXPECT_EQ(fc::GetSDMDevice(nullptr), nullptr);
    });
}

// ---- Release ----

TEST(TreeRelease, OnlyFcAndFcoeEntriesHaveTargetsToFree) {
    const DatabaseRecord record;
    // Owns everything appended below, so the raw pointers are valid only while it lives. Being
    // declared after the record, it is released before the record's own targets are.
    morix::api::TreePtr tree(morix::api::core_CreateAdapterEntryList());
    _morix_adapter_t* adapter = morix::api::core_CreateAdapterEntry();
    morix::api::append(*tree, adapter);
    morix::api::append(*tree, morix::api::core_CreateAdapterEntry());  // an adapter without ports
    _morix_phy_port_t* port = morix::api::core_CreatePhyPortEntry();
    // PhyPortList is still null at this point: append_creating makes the list with the given
    // function when the first entry arrives, and the ProtocolList below works the same way.
    ASSERT_TRUE(morix::api::append_creating(adapter->PhyPortList, port, morix::api::core_CreatePhyPortList));
    for (const std::uint32_t type :
         {MORIX_PROTOCOL_NIC, MORIX_PROTOCOL_ISCSI, MORIX_PROTOCOL_FCOE, MORIX_PROTOCOL_FC}) {
        _morix_protocol_t* protocol = morix::api::core_CreateProtocol();
        protocol->ProtocolType = type;
        // Relies on FC and FCoE having numbers up to MORIX_PROTOCOL_FCOE, and NIC and iSCSI higher
        // ones. The release has to go by ProtocolType, since following the 0xA5 bytes as list
        // pointers would crash.
        if (type <= MORIX_PROTOCOL_FCOE)
            fc::CopyToMORIXSDMDevice(&record.device, &protocol->FCInfo.Device);
        else  // bytes that, read as an FC view, would be a target list
            std::memset(&protocol->NICInfo, 0xA5, sizeof protocol->NICInfo);
        ASSERT_TRUE(morix::api::append_creating(port->ProtocolList, protocol, morix::api::core_CreateProtocolList));
    }
    // The NPAR record's buffers go with their adapter.
    adapter->npar_mgmt.NparConfig.buffer = CoreZMalloc(64);
    adapter->npar_mgmt.CapabilityMasks = static_cast<uint32_t*>(CoreZMalloc(16));
    EXPECT_EQ(tree->Count, 2u);
    EXPECT_EQ(apitest::entries<_morix_adapter_t>(tree.get()).size(), 2u);
    // An adapter that never got a port has no list at all, not an empty one, so code walking or
    // releasing the tree must expect null here.
    EXPECT_EQ(apitest::entries<_morix_adapter_t>(tree.get())[1]->PhyPortList, nullptr);
    EXPECT_EQ(port->ProtocolList->Count, 4u);
    // Released when it goes; LeakSanitizer sees what is left.
    EXPECT_EQ(morix::api::core_FreeAdapterList(nullptr), 0);
}

}  // namespace
