// The FC port's adapter feature and boot methods and the FC port extension
// class over the real stack: beacon, temperature, FCF VLAN and the QoS
// table; the memo block, FEC counters and lockdown; the port property, the
// congestion profile and buffer-credit recovery; the BIOS/UEFI boot
// settings; the extension class's instances, versions and FC-NVMe boot
// table. What one process writes, the next one reads.
#include "provider_test.h"
#include "fc_config_host.h"

#include "fc_port_boot_methods.h"
#include "fc_port_config_methods.h"
#include "fc_chip_types.h"
#include "fc_port_ext_class.h"
#include "fc_port_list.h"

#include "bksim/control.h"
#include "brenik/testing/morix_double.h"
#include "brenik/byteorder.h"
#include "morix/bootdeviceutils.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using bktest::json;
using providertest::in_child;
using providertest::Stand;
using providertest::answer;
using providertest::call_method;
using providertest::out_arg;
using providertest::out_number;
using providertest::Value;
namespace fcport = provider::fcport;

constexpr const char* kFCPort = "BrenikFC_Port";
constexpr const char* kExt = "Brenik_FCPort_Ext";
// Sent for a 32-bit setting that the request doesn't want to change. As a boot mode it asks for no
// switch, which BootModesVersionsAndRecords checks with the pair {kLeave, 2}.
constexpr std::uint32_t kLeave = 0xFFFFFFFF;
// The text of an emptied boot entry. It is not the same as "N/A", which GetNvmeBootConfiguration
// gives when the port holds no valid boot block at all.
constexpr const char* kEmpty = "00:00:00:00:00:00:00:00";

// ---- Hosts ----

// Port 1's targets: an FC-NVMe target and an FCP (SCSI) target.
const std::string kNvmeTarget = bktest::wwn(0x51, 7);
const std::string kScsiTarget = bktest::wwn(0x52, 7);

// The node name, controller id 5 and NQN set here are not arguments of any request in these tests.
// TheBlockWrittenIsReadByANewProcess still expects them back, so they can only reach the boot
// block through the target the port has discovered. Change them here and there together.
json port1_targets() {
    return json::array({{{"kind", "nvme_target"},
                         {"wwnn", bktest::wwn(0x50, 7)},
                         {"wwpn", kNvmeTarget},
                         {"port_id", 0x200107},
                         {"controllers", json::array({{{"id", 5}}})},
                         {"identify", {{"subnqn", "nqn.2014-08.org.example:boot"}}}},
                        {{"kind", "scsi_target"},
                         {"wwnn", bktest::wwn(0x53, 7)},
                         {"wwpn", kScsiTarget},
                         {"port_id", 0x200108}}});
}

// The FC-NVMe boot parameters region of a chip type 24-26 flash.
json nvme_region_flash() {
    // The region runs from 0xE00000 up to 0xE02000, inside a flash of 0x1000000 bytes. Its 8192
    // bytes have room for the 2560-byte slot that the read-back test fetches after looking the
    // region up by code 0x21.
    return {{"size", 0x1000000},
            {"regions", json::array({{{"code", 0x21}, {"start", 0xE00000}, {"size", 2 * 4096}, {"contents", "nvme_params"}}})}};
}

// Port 1 on a Sarnoth adapter (0x2261, id 0x01AB00, its NVMe boot block
// holding one drive unless `drives` is null), port 2 Pelko (0x2071), port
// 3 Vint (0x2281), port 4 of an older family (0x2031), port 5 of chip type
// 10 (0x2422).
json ext_host(json drives = json::array({{{"drive", 2}, {"port_name", bktest::wwn(0x51, 9)},
                                          {"node_name", bktest::wwn(0x50, 9)}, {"namespace_id", 3}}})) {
    // With null drives the key is left out of the function entirely, which gives a host without a
    // valid boot block. The default drive sits in entry 2 with namespace id 3, the table content
    // that the boot tests start from.
    json fn1 = json::object();
    if (!drives.is_null()) fn1["nvme_boot_drives"] = std::move(drives);
    // The order of the adapters matters: MemoBlockAndLockdown patches the third one by its index.
    // The number given to each phys_port is the host number that key_of looks for.
    return bktest::host(json::array({
        bktest::adapter("SAR1", 0x2261,
                        json::array({bktest::function(
                            0x41, 0, 0,
                            json::array({bktest::phys_port(1, {{"port_id", "0x01AB00"},
                                                        {"attrib", (1u << 28) | 0x4000000u},
                                                        {"beacon_state", 0x01ED00FF},
                                                        {"remote_ports", port1_targets()}})}),
                            fn1)}),
                        {{"flash", nvme_region_flash()}}),
        bktest::adapter("PEL1", 0x2071, json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(2)}))})),
        bktest::adapter("VIN1", 0x2281, json::array({bktest::function(0x43, 0, 0, json::array({bktest::phys_port(3)}))})),
        bktest::adapter("OLD1", 0x2031, json::array({bktest::function(0x44, 0, 0, json::array({bktest::phys_port(4)}))})),
        bktest::adapter("CLS1", 0x2422, json::array({bktest::function(0x45, 0, 0, json::array({bktest::phys_port(5)}))})),
    }));
}

// Two processes one after the other over one root and host: the second
// sees what the first wrote.
void two_processes(const json& host, const std::function<void()>& first, const std::function<void()>& second) {
    // The process id keeps test binaries that run side by side apart, and the counter does the
    // same for several calls within one process, so each call gets a root of its own.
    static int run = 0;
    const std::string root =
        brenik::paths::resolve("/test-roots/ext-" + std::to_string(::getpid()) + "-" + std::to_string(++run));
    // Only this first run passes true and prepares the root. The second passes false over the same
    // root and host, because its whole purpose is to read the state that the first one left
    // behind.
    apitest::on_host_in(root, host, true, [&] {
        providertest::prepare_root({});
        first();
    });
    apitest::on_host_in(root, host, false, second);
}

// ---- Requests ----

// The key of the port with host number `host_no`.
std::string key_of(Stand& stand, std::uint64_t host_no) {
    // An InstanceID ends in the port's WWPN, so the port is found by comparing the tail of each
    // key. This avoids spelling out the front part of the key in the tests.
    const auto wwpn = bktest::wwn(0x21, static_cast<std::uint32_t>(host_no));
    for (const cmpitest::Path& path : stand.names(kFCPort).paths) {
        const std::string key = path.key("InstanceID")->text;
        // The length test must come first: for a key shorter than the WWPN the subtraction would
        // wrap around to a huge position, and compare would throw std::out_of_range.
        if (key.size() >= wwpn.size() && key.compare(key.size() - wwpn.size(), wwpn.size(), wwpn) == 0) return key;
    }
    // An unknown port is recorded as a failure but doesn't stop the caller, which goes on with an
    // empty key. Later failures in the same test may therefore just be the result of this one.
    ADD_FAILURE() << "no port " << host_no;
    return {};
}

// Calls a method on the port class, while ext_call below does so on the extension class. Both
// classes use the same InstanceID, so a key from key_of, which lists only the port class, fits
// either of them.
cmpitest::Outcome port_call(Stand& stand, const std::string& key, std::string method,
                            std::vector<cmpitest::NamedValue> in = {}) {
    return call_method(stand, kFCPort, key, std::move(method), std::move(in));
}
cmpitest::Outcome ext_call(Stand& stand, const std::string& key, std::string method,
                           std::vector<cmpitest::NamedValue> in = {}) {
    return call_method(stand, kExt, key, std::move(method), std::move(in));
}

const Value* out(const cmpitest::Outcome& outcome, std::string_view name) { return out_arg(outcome, name); }
std::uint64_t number(const cmpitest::Outcome& outcome, std::string_view name) { return out_number(outcome, name); }
std::string text(const cmpitest::Outcome& outcome, std::string_view name) {
    const Value* v = out(outcome, name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? "<none>" : v->text;
}
// Unlike text, this records no failure of its own. An absent output gives CMPI_null, which then
// fails the comparison with the expected type.
CMPIType type_of(const cmpitest::Outcome& outcome, std::string_view name) {
    const Value* v = out(outcome, name);
    return v == nullptr ? CMPI_null : v->type;
}
// An absent output and an empty array both give an empty vector. Comparing with the full expected
// list tells them from real content.
std::vector<std::uint64_t> numbers(const cmpitest::Outcome& outcome, std::string_view name) {
    std::vector<std::uint64_t> values;
    if (const Value* v = out(outcome, name))
        for (const Value& e : v->elements) values.push_back(e.as_unsigned());
    return values;
}

// The CIM type is part of what these tests check, so the choice between u8 and u32 at a call is
// not a detail: TargetFlags4 is accepted as uint32 and refused as uint8 with the very same value
// 1.
Value u8(std::uint8_t v) { return Value::integer(CMPI_uint8, v); }
Value u32(std::uint32_t v) { return Value::uint32(v); }
Value str(std::string v) { return Value::string(std::move(v)); }
Value u8s(std::vector<std::uint8_t> values) {
    std::vector<Value> elements;
    for (std::uint8_t v : values) elements.push_back(u8(v));
    return Value::array(CMPI_uint8, std::move(elements));
}
Value strings(std::vector<std::string> values) {
    std::vector<Value> elements;
    for (std::string& v : values) elements.push_back(str(std::move(v)));
    return Value::array(CMPI_string, std::move(elements));
}

// The mount reports success as an empty text. A fatal assertion leaves only the function it stands
// in, so a failure here is recorded but the calling test body still runs on. Each child process
// calls this for itself.
void fcconfig_templates() {
    const std::string failure = fcconfig::mount_shipped_templates();
    ASSERT_TRUE(failure.empty()) << failure;
}

// ---- Rules that need no request ----

TEST(FcPortExtRules, CongestionProfileSubmissions) {
    // One row is a port's current setting, what a request carries, and the outcome. Exactly one of
    // `submitted` and `refused` is set in each row: a setting to send to the port, or the word
    // that names the refusal.
    struct Case {
        fcport::ScmrSetting current;
        std::optional<std::uint8_t> control, profile;
        std::optional<fcport::ScmrSetting> submitted;
        const char* refused;
    };
    // With the control omitted, the accepted rows flip it: {0,0} with profile 2 becomes {1,2}, and
    // {1,1} with nothing sent becomes {0,1}. Yet {1,2} with nothing sent is refused, and so is an
    // explicit control of 1 on top of a current 0. Profile 4 is taken where 5 is refused.
    const Case cases[] = {
        {{0, 0}, std::nullopt, 2, fcport::ScmrSetting{1, 2}, nullptr},
        {{0, 0}, 1, 2, std::nullopt, "KPLM Profile"},
        {{1, 2}, 0, 2, fcport::ScmrSetting{0, 2}, nullptr},
        {{1, 2}, 1, 3, fcport::ScmrSetting{1, 3}, nullptr},
        {{1, 2}, std::nullopt, std::nullopt, std::nullopt, "KPLM Profile"},
        {{1, 1}, std::nullopt, std::nullopt, fcport::ScmrSetting{0, 1}, nullptr},
        {{0, 1}, std::nullopt, 5, std::nullopt, "profile"},
        {{0, 1}, std::nullopt, 4, fcport::ScmrSetting{1, 4}, nullptr},
    };
    for (const Case& c : cases) {
        // The casts to int make the numbers readable, since a uint8_t would be streamed as a
        // character. An omitted argument shows as -1, which no uint8_t can hold.
        SCOPED_TRACE(testing::Message() << "current " << int(c.current.control) << "," << int(c.current.profile)
                                        << " control " << (c.control ? int(*c.control) : -1) << " profile "
                                        << (c.profile ? int(*c.profile) : -1));
        const fcport::ScmrChoice choice = fcport::scmr_submission(c.current, c.control, c.profile);
        // This has to be fatal because the branch below dereferences choice.submitted. If a row
        // expects a setting and none came, the test must end here.
        ASSERT_EQ(choice.submitted.has_value(), c.submitted.has_value());
        if (c.submitted) {
            EXPECT_EQ(choice.submitted->control, c.submitted->control);
            EXPECT_EQ(choice.submitted->profile, c.submitted->profile);
        } else {
            EXPECT_STREQ(choice.refused, c.refused);
        }
    }
}

TEST(FcPortExtRules, BootModesVersionsAndRecords) {
    // Boot mode 1 over a current mode of 1 leads to mode 2, and boot mode 0 over 2 leads back to
    // mode 1. The result is the mode to switch to, not the boot mode that was asked for.
    EXPECT_EQ(fcport::fc_boot_mode_switch(1, 1), std::optional<std::uint8_t>(2));
    EXPECT_EQ(fcport::fc_boot_mode_switch(0, 2), std::optional<std::uint8_t>(1));
    // None of these pairs leads to a switch: 1 over 2 and 0 over 1 already agree with the mapping
    // above, the currents 3 and 6 are left alone, and so are the requests 7 and kLeave, which are
    // neither 0 nor 1.
    for (const auto& [boot_mode, current] : {std::pair{1u, 2}, {1u, 3}, {0u, 1}, {0u, 6}, {7u, 1}, {kLeave, 2}})
        EXPECT_FALSE(fcport::fc_boot_mode_switch(boot_mode, static_cast<std::uint8_t>(current)))
            << boot_mode << " " << current;
    // Mode 4 is the one that needs no switch among those tried. Mode 3 is in neither line, so
    // nothing is fixed for it here.
    EXPECT_FALSE(fcport::nvme_boot_mode_needs_switch(4));
    for (std::uint8_t mode : {0, 1, 2, 5, 6}) EXPECT_TRUE(fcport::nvme_boot_mode_needs_switch(mode)) << int(mode);

    // The first number is printed as it is and the other two are padded to two digits, so {8, 7,
    // 3} gives "8.07.03". Only all three bytes at zero mean "N/A"; {0, 0, 1} is still a version.
    const std::pair<std::array<std::uint8_t, 3>, const char*> versions[] = {
        {{0, 0, 0}, "N/A"}, {{0, 0, 1}, "0.00.01"}, {{10, 2, 14}, "10.02.14"}, {{8, 7, 3}, "8.07.03"}};
    for (const auto& [bytes, expected] : versions) EXPECT_EQ(fcport::version_text(bytes), expected);

    // A memo block whose tool identifier stops at its third byte.
    std::array<std::uint8_t, fcport::kMemoBlockBytes> memo{};
    // The block is laid out by hand, so the offsets below pin the format: signature at 0,
    // little-endian length, version and checksum at 4, 8 and 12, firmware version at 16, MBI
    // version at 20, build date at 24, tool identifier at 32, update time from 36 and tool version
    // at 44. The checksum is reported as stored.
    std::memcpy(memo.data(), "FMBS", 4);
    brenik::le::store32(memo.data() + 4, 12);
    brenik::le::store32(memo.data() + 8, 3);
    brenik::le::store32(memo.data() + 12, 0xDEADBEEF);
    // The firmware field has four bytes but its text uses three: 9, 8, 7, 6 comes out as "9.08.07"
    // and the 6 is dropped. The tool version further down does show all four of its bytes.
    const std::uint8_t fw[] = {9, 8, 7, 6}, mbi[] = {3, 4, 5};
    std::memcpy(memo.data() + 16, fw, 4);
    std::memcpy(memo.data() + 20, mbi, 3);
    std::memcpy(memo.data() + 24, "20261219", 8);
    std::memcpy(memo.data() + 32, "BK\0Z", 4);
    brenik::le::store16(memo.data() + 36, 2026);
    // These bytes follow the 16-bit year and are joined with colons without padding, so 5 and 9
    // stay single digits. Version parts, by contrast, are padded to two digits.
    const std::uint8_t when[] = {12, 19, 20, 5, 9};
    std::memcpy(memo.data() + 38, when, 5);
    const std::uint8_t tool[] = {2, 1, 0, 33};
    std::memcpy(memo.data() + 44, tool, 4);
    const fcport::MemoBlockTexts t = fcport::memo_block_texts(memo);
    EXPECT_EQ(t.DataLength, 12u);
    EXPECT_EQ(t.DataVersion, 3u);
    EXPECT_EQ(t.DataChecksum, 0xDEADBEEFu);
    EXPECT_EQ(t.FamilyFWVersion, "9.08.07");
    EXPECT_EQ(t.MBIVersion, "3.04.05");
    EXPECT_EQ(t.MBIBuildDate, "2026:12:19");
    EXPECT_EQ(t.FlashToolID, "BK");
    EXPECT_EQ(t.LastUpdateTime, "2026:12:19:20:5:9");
    EXPECT_EQ(t.FlashToolVersion, "2.01.00.33");

    // Bytes 0 to 2 are the three flags, and the second and third status words sit at offsets 8 and
    // 12. The middle flag and the first status stay zero, so reading either group one place off
    // would give a different result.
    std::array<std::uint8_t, fcport::kLockdownRecordBytes> lockdown{};
    lockdown[0] = 1;
    lockdown[2] = 1;
    brenik::le::store32(lockdown.data() + 8, 134);
    brenik::le::store32(lockdown.data() + 12, 0xFFFFFFFF);
    const fcport::LockdownOutputs l = fcport::lockdown_outputs(lockdown);
    EXPECT_EQ(l.flags, (std::array<std::uint8_t, 3>{1, 0, 1}));
    EXPECT_EQ(l.statuses, (std::array<std::uint32_t, 3>{0, 134, 0xFFFFFFFF}));

    // Entry 7 of an NVMe boot block, its NQN filling the whole field.
    std::array<std::uint8_t, fcport::kNvmeBootBlockBytes> block{};
    // A 16-byte header is followed by entries of 284 bytes, 28 of fixed fields and 256 of NQN.
    // Entry 7 thus starts at 16 + 284 * 7 = 2004 and ends at 2288, where the read-back test finds
    // the host NQN.
    std::uint8_t* e7 = block.data() + 16 + 284 * 7;
    // Within an entry the port name is at 0, the node name at 8, the namespace id at 16, the
    // controller id at 20, the flags at 24 and the NQN at 28. Marking the first byte of one name
    // and the last of the other shows that the two fields meet but don't overlap.
    e7[0] = 0x51;
    e7[15] = 0xAB;
    brenik::le::store32(e7 + 16, 42);
    brenik::le::store16(e7 + 20, 5);
    e7[24] = 3;
    std::memset(e7 + 28, 'q', 256);
    const fcport::NvmeBootEntryTexts entry = fcport::nvme_boot_entry(block, 7);
    EXPECT_EQ(entry.port_name, "51:00:00:00:00:00:00:00");
    EXPECT_EQ(entry.node_name, "00:00:00:00:00:00:00:ab");
    EXPECT_EQ(entry.namespace_id, 42u);
    EXPECT_EQ(entry.controller_id, 5u);
    EXPECT_EQ(entry.flags, 3u);
    // The field holds 256 characters and no terminator. The text is cut at 255, so an overlong
    // name neither runs on into the bytes after the entry nor comes out at full field length.
    EXPECT_EQ(entry.subsystem_nqn, std::string(255, 'q'));
}

// ---- The extension class ----

TEST(FcPortExtClass, InstancesGetSetAndTargets) {
    in_child(ext_host(), [] {
        Stand stand;
        const auto names = stand.names(kExt);
        // The provider runs in the same process as the test, so its global port list can be read
        // and altered directly. The extension class has one instance for each entry of that list.
        ASSERT_EQ(names.paths.size(), g_FCPortList.count);
        ASSERT_EQ(stand.instances(kExt).instances.size(), g_FCPortList.count);
        const std::string key = key_of(stand, 1);
        // Keys are matched without regard to case but as a whole: the upper-case key is found,
        // while the same key behind a prefix is not.
        std::string upper = key;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(stand.get(stand.request(kExt, {{"InstanceID", upper}})).status.ok());
        EXPECT_EQ(stand.get(stand.request(kExt, {{"InstanceID", "X_" + key}})).status.rc, CMPI_RC_ERR_NOT_FOUND);

        // The modify request carries no properties, only the path, which has to be on the instance
        // as well as on the request. The return code therefore tells just whether the key was
        // known.
        const auto set = [&](const std::string& k) {
            cmpitest::Request r = stand.request(kExt, {{"InstanceID", k}});
            r.instance.path = r.path;
            return stand.broker().modify(providertest::kProvider, r).status.rc;
        };
        EXPECT_EQ(set(upper), CMPI_RC_OK);
        EXPECT_EQ(set("X_" + key), CMPI_RC_ERR_NOT_FOUND);
        // An entry that is not valid: set still knows it, get does not.
        g_FCPortList.entries[0].Valid = 0;
        const std::string first = field_text(g_FCPortList.entries[0].InstanceID);
        EXPECT_EQ(set(first), CMPI_RC_OK);
        EXPECT_EQ(stand.get(stand.request(kExt, {{"InstanceID", first}})).status.rc, CMPI_RC_ERR_NOT_FOUND);
        // Put back at once, because the rest of the test works on this same list.
        g_FCPortList.entries[0].Valid = 1;

        // findTarget takes a position in the list, not a key, so the port's position is looked up
        // first. If the search runs to the end, index equals count, and the assertion stops the
        // test before that value is used.
        std::uint32_t index = 0;
        while (index < g_FCPortList.count && field_text(g_FCPortList.entries[index].InstanceID) != key) ++index;
        ASSERT_LT(index, g_FCPortList.count);
        std::string target_upper = kNvmeTarget;
        for (char& c : target_upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string no_colons = kNvmeTarget;
        std::erase(no_colons, ':');
        // This check gives the next one its meaning: two null pointers would also compare equal.
        // Together they show that case is ignored and that both spellings lead to the same target
        // object.
        EXPECT_NE(fcport::findTarget(index, kNvmeTarget.c_str()), nullptr);
        EXPECT_EQ(fcport::findTarget(index, target_upper.c_str()), fcport::findTarget(index, kNvmeTarget.c_str()));
        // The colons are part of the text to match. A null pointer and a text far longer than a
        // WWPN also end in "not found".
        EXPECT_EQ(fcport::findTarget(index, no_colons.c_str()), nullptr);
        EXPECT_EQ(fcport::findTarget(index, nullptr), nullptr);
        EXPECT_EQ(fcport::findTarget(index, std::string(200, 'z').c_str()), nullptr);
    });
}

TEST(FcPortExtInfo, VersionsPerFamily) {
    in_child(ext_host(), [] {
        Stand stand;
        struct Case {
            std::uint64_t port;
            bool nvme_family;
            bool vint;
        };
        // The ports are those of ext_host in order: Sarnoth, Pelko and Vint have the FC-NVMe
        // outputs, and the two older ones don't. Vint alone may also fill the two outputs checked
        // last.
        const Case cases[] = {{1, true, false}, {2, true, false}, {3, true, true}, {4, false, false}, {5, false, false}};
        const char* nvme_outputs[] = {"MPIFwVersion", "DUVFwVersion", "DUVBoardCfgVersion", "DUVSoftROMVersion",
                                      "RunningMpiFwVersion", "RunningDuvFwVersion", "HostNQN", "HostId"};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.port);
            // The method name is all lower case here and in mixed case further down, and both
            // work, so method names are matched without regard to case.
            const cmpitest::Outcome got = ext_call(stand, key_of(stand, c.port), "getfcportextinfo");
            ASSERT_EQ(answer(got), 0u);
            EXPECT_NE(text(got, "RunningFirmwareVersion"), "N/A");
            for (const char* name : nvme_outputs)
                if (!c.nvme_family) { EXPECT_EQ(text(got, name), "N/A") << name; }
            if (c.nvme_family) {
                EXPECT_NE(text(got, "RunningMpiFwVersion"), "N/A") << "no N/A rule for the running versions";
                EXPECT_NE(text(got, "HostNQN"), "N/A");
                EXPECT_EQ(text(got, "HostId").size(), 32u);
            }
            // Nothing is asserted about these two outputs on Vint. The rule checked is that the
            // other families always report them as "N/A".
            if (!c.vint) {
                EXPECT_EQ(text(got, "MPISoftROMVersion"), "N/A");
                EXPECT_EQ(text(got, "PCIeSerdesVersion"), "N/A");
            }
        }
        // The port id 0x01AB00 from ext_host is printed as its three bytes in lower-case hex with
        // dots between them.
        EXPECT_EQ(text(ext_call(stand, key_of(stand, 1), "GetFcPortExtInfo"), "PortID"), "01.ab.00");
        // An unknown name reads no key; a first matching entry that is not
        // valid fails.
        EXPECT_EQ(answer(ext_call(stand, "no such key", "NoSuchMethod")), 1u);
        EXPECT_EQ(answer(ext_call(stand, "no such key", "GetFcPortExtInfo")), 2u);
        g_FCPortList.entries[0].Valid = 0;
        EXPECT_EQ(answer(ext_call(stand, field_text(g_FCPortList.entries[0].InstanceID), "GetFcPortExtInfo")), 2u);
        g_FCPortList.entries[0].Valid = 1;
    });
}

// ---- FC-NVMe boot ----

std::vector<cmpitest::NamedValue> nvme_entries(const std::vector<std::string>& wwpns, std::uint32_t flags = 1,
                                               std::uint32_t lun = 1) {
    std::vector<cmpitest::NamedValue> in;
    // All eight entries are always sent, three arguments each, because a set that lacks even one
    // of them is refused. Entries past the end of `wwpns` get the empty name but still carry the
    // given flags and LUN number, which the provider must not store for them.
    for (std::size_t n = 0; n < 8; ++n) {
        in.push_back({"TargetWWPN" + std::to_string(n), str(n < wwpns.size() ? wwpns[n] : kEmpty)});
        in.push_back({"TargetFlags" + std::to_string(n), u32(flags)});
        in.push_back({"TargetLunNumber" + std::to_string(n), u32(lun)});
    }
    return in;
}

std::vector<cmpitest::NamedValue> without(std::vector<cmpitest::NamedValue> in, const std::string& name) {
    std::erase_if(in, [&](const cmpitest::NamedValue& v) { return v.name == name; });
    return in;
}
// Replaces an argument, or adds it if it isn't there. Dropping the old one first keeps the request
// from carrying the same name twice; the new one always goes to the end of the list.
std::vector<cmpitest::NamedValue> with(std::vector<cmpitest::NamedValue> in, cmpitest::NamedValue value) {
    in = without(std::move(in), value.name);
    in.push_back(std::move(value));
    return in;
}

TEST(FcPortNvmeBoot, RefusalsLeaveFlagsAndTableAsTheyWere) {
    in_child(ext_host(), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        std::string lower = kNvmeTarget;
        struct Case {
            const char* what;
            std::vector<cmpitest::NamedValue> in;
            std::uint64_t answer;
            std::int64_t return_code;  // -1000: none
        };
        // A request that would be accepted; each case below spoils one argument of it, so a
        // refusal can be traced to that argument. DisableBIOS is included so that a flag stored
        // ahead of the table check could show up in the comparison afterwards.
        const auto base = with(nvme_entries({kNvmeTarget}), {"DisableBIOS", u32(1)});
        const Case cases[] = {
            {"no TargetLunNumber5", without(base, "TargetLunNumber5"), 2, 2},
            {"an FCP target", with(base, {"TargetWWPN3", str(kScsiTarget)}), 2, 2},
            {"no such target", with(base, {"TargetWWPN1", str(std::string(200, 'a'))}), 2, 2},
            {"a text of zz", with(base, {"TargetWWPN1", str("zz")}), 2, 2},
            {"TargetFlags4 as uint8", with(base, {"TargetFlags4", u8(1)}), 2, -1000},
            {"TargetWWPN2 as uint32", with(base, {"TargetWWPN2", u32(1)}), 2, -1000},
        };
        const cmpitest::Outcome before = ext_call(stand, key, "GetNvmeBootConfiguration");
        ASSERT_EQ(answer(before), 0u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const cmpitest::Outcome got = ext_call(stand, key, "SetNvmeBootConfiguration", c.in);
            EXPECT_EQ(answer(got), c.answer);
            // There are two kinds of refusal. An absent argument or an unusable name still comes
            // with a ReturnCode of 2, while an argument of the wrong CIM type ends the method
            // without that output.
            if (c.return_code == -1000) {
                EXPECT_EQ(out(got, "ReturnCode"), nullptr);
            } else {
                EXPECT_EQ(type_of(got, "ReturnCode"), CMPI_sint32);
                // The fallback of -1 turns an absent output into a failed comparison rather than a
                // null dereference.
                EXPECT_EQ(out(got, "ReturnCode") ? out(got, "ReturnCode")->as_signed() : -1, c.return_code);
            }
            const cmpitest::Outcome after = ext_call(stand, key, "GetNvmeBootConfiguration");
            EXPECT_EQ(number(after, "DisableBIOS"), number(before, "DisableBIOS")) << "flags unchanged";
            EXPECT_EQ(text(after, "TargetWWPN2"), text(before, "TargetWWPN2")) << "table unchanged";
        }
        // The outputs of a refused set don't say which argument was at fault; only the log names
        // it. The child process runs with kLogging for this.
        EXPECT_TRUE(providertest::log_has("Invalid argument [TargetLunNumber5]!"));
        EXPECT_TRUE(providertest::log_has("Invalid argument [TargetWWPN3]!"));
        // Another family: no outputs at all.
        const cmpitest::Outcome other = ext_call(stand, key_of(stand, 4), "GetNvmeBootConfiguration");
        EXPECT_EQ(answer(other), 2u);
        EXPECT_TRUE(other.out.empty());
    }, providertest::kLogging);
}

TEST(FcPortNvmeBoot, TheBlockWrittenIsReadByANewProcess) {
    two_processes(
        ext_host(),
        [] {
            Stand stand;
            const std::string key = key_of(stand, 1);
            const cmpitest::Outcome before = ext_call(stand, key, "GetNvmeBootConfiguration");
            ASSERT_EQ(answer(before), 0u);
            // This is the drive that ext_host put in entry 2. The second process expects the entry
            // to be empty, so the set has to replace the whole table and not just the entries that
            // name a target.
            EXPECT_EQ(text(before, "TargetWWPN2"), bktest::wwn(0x51, 9));
            EXPECT_EQ(numbers(before, "TargetNSID")[2], 3u);
            // Entry 0 names the NVMe target in upper case; the rest empty.
            std::string upper = kNvmeTarget;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // 0x101 has a low byte of 1, and the second process reads both the flags and
            // NVMeEnable back as 1. The LUN number 9 comes back as the namespace id.
            auto in = nvme_entries({upper}, 0x101, 9);
            in.push_back({"NVMeEnable", u32(0x101)});
            in.push_back({"DisableBIOS", u32(kLeave)});
            const cmpitest::Outcome set = ext_call(stand, key, "SetNvmeBootConfiguration", in);
            EXPECT_EQ(answer(set), 0u);
            EXPECT_EQ(type_of(set, "ReturnCode"), CMPI_sint32);
            const auto code = out(set, "ReturnCode") ? out(set, "ReturnCode")->as_signed() : -1;
            // 201 is the code for a write that succeeded but needs a reboot, as
            // RebootAndWriteFailure shows, so both values mean that the block was written.
            EXPECT_TRUE(code == 0 || code == 201) << code;
        },
        [] {
            Stand stand;
            const cmpitest::Outcome got = ext_call(stand, key_of(stand, 1), "GetNvmeBootConfiguration");
            ASSERT_EQ(answer(got), 0u);
            EXPECT_EQ(type_of(got, "NVMeEnable"), CMPI_sint32);
            EXPECT_EQ(number(got, "NVMeEnable"), 1u);
            EXPECT_EQ(text(got, "TargetWWPN0"), kNvmeTarget);
            // The request gave only a port name, flags and a LUN number for entry 0. The node
            // name, the NQN and controller id 5 were filled in from the discovered target of
            // port1_targets.
            EXPECT_EQ(text(got, "TargetWWNN0"), bktest::wwn(0x50, 7));
            EXPECT_EQ(text(got, "TargetNQN0"), "nqn.2014-08.org.example:boot");
            // The other seven entries were sent with LUN number 9 and flags 0x101 too, but they
            // have no target name, so they are stored as zeros.
            EXPECT_EQ(numbers(got, "TargetNSID"), (std::vector<std::uint64_t>{9, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(numbers(got, "TargetCtrlID"), (std::vector<std::uint64_t>{5, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(numbers(got, "TargetFlags"), (std::vector<std::uint64_t>{1, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(text(got, "TargetWWPN2"), kEmpty);
            EXPECT_EQ(text(got, "HostNQN"), text(ext_call(stand, key_of(stand, 1), "GetFcPortExtInfo"), "HostNQN"));
            // The slot holds the block with the host's identity and a
            // checksum that brings its words to 0.
            const auto region = bksim::flash_region("SAR1", 0x21);
            ASSERT_TRUE(region);
            const std::vector<std::uint8_t> slot = bksim::flash_read("SAR1", region->start, 2560);
            ASSERT_EQ(slot.size(), 2560u);
            EXPECT_EQ(std::memcmp(slot.data(), "ZNVM", 4), 0);
            // The 2560 bytes are added up as 640 little-endian words, and unsigned overflow makes
            // it a sum modulo 2^32. If the other words came to 5, for example, the checksum word
            // would have to be 0xFFFFFFFB.
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < slot.size(); i += 4) sum += brenik::le::load32(slot.data() + i);
            EXPECT_EQ(sum, 0u);
            // The host NQN starts right behind the eight entries, at 16 + 8 * 284 = 2288.
            EXPECT_NE(slot[2288], 0) << "host NQN";
        });
}

TEST(FcPortNvmeBoot, AllEntriesEmptiedAndNoValidBlock) {
    in_child(ext_host(), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        // Clearing the table is a valid request and leaves a valid block behind. The names then
        // read back as zeros, not as the "N/A" of the second host below.
        EXPECT_EQ(answer(ext_call(stand, key, "SetNvmeBootConfiguration", nvme_entries({}))), 0u);
        const cmpitest::Outcome got = ext_call(stand, key, "GetNvmeBootConfiguration");
        for (int n = 0; n < 8; ++n) EXPECT_EQ(text(got, "TargetWWPN" + std::to_string(n)), kEmpty);
        EXPECT_EQ(numbers(got, "TargetNSID"), std::vector<std::uint64_t>(8, 0));
    });
    in_child(ext_host(nullptr), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        const cmpitest::Outcome got = ext_call(stand, key, "GetNvmeBootConfiguration");
        // Reading without a valid block is not an error: the answer and ReturnCode are both 0, the
        // texts are "N/A" and the arrays keep their eight elements, all zero.
        EXPECT_EQ(answer(got), 0u);
        EXPECT_EQ(number(got, "ReturnCode"), 0u);
        EXPECT_EQ(text(got, "TargetWWPN0"), "N/A");
        EXPECT_EQ(text(got, "TargetNQN7"), "N/A");
        EXPECT_EQ(numbers(got, "TargetFlags"), std::vector<std::uint64_t>(8, 0));
        auto in = nvme_entries({});
        in.push_back({"DisableBIOS", u32(1)});
        const cmpitest::Outcome set = ext_call(stand, key, "SetNvmeBootConfiguration", in);
        // Writing, unlike reading, fails without a valid block. DisableBIOS travels in the same
        // request and must stay as it was, which the last check confirms.
        EXPECT_EQ(answer(set), 2u);
        EXPECT_EQ(type_of(set, "ReturnCode"), CMPI_sint32);
        EXPECT_NE(number(set, "ReturnCode"), 0u);
        EXPECT_EQ(number(ext_call(stand, key, "GetNvmeBootConfiguration"), "DisableBIOS"),
                  number(got, "DisableBIOS"))
            << "flags unchanged";
    });
}

// ---- FC boot settings ----

std::vector<cmpitest::NamedValue> boot_names(std::uint32_t boot_mode, std::size_t devices, const std::string& name) {
    // `devices` counts the primary device too, so 4 gives BootPortName and Alt1 to Alt3, enough
    // for BIOS mode. 7 stops at Alt6, one name short of what UEFI mode requires. The alternates
    // are sent with empty names.
    std::vector<cmpitest::NamedValue> in = {{"BootMode", u32(boot_mode)}, {"BootPortName", str(name)}};
    for (std::size_t i = 1; i < devices; ++i) in.push_back({"Alt" + std::to_string(i) + "BootPortName", str("")});
    return in;
}

TEST(FcPortBoot, SettingsEdgeCasesAndANewProcess) {
    two_processes(
        ext_host(),
        [] {
            Stand stand;
            const std::string key = key_of(stand, 4);
            // Starts from BIOS mode, so that the switch made by the call below can be seen. The
            // request has no BootMode, and the method then reads in UEFI mode.
            MORIX_SetBfsConfigMode(1);
            EXPECT_EQ(answer(port_call(stand, key, "GetFCBootConfigurationEx")), 0u);
            // The mask accepts any mode that has this bit set, not just the value 2.
            EXPECT_EQ(MORIX_GetBfsConfigMode() & 2, 2) << "switched to UEFI before reading";
            struct Case {
                const char* what;
                std::vector<cmpitest::NamedValue> in;
                std::uint64_t answer;
            };
            // The name has only four of its eight bytes, and the second process reads it back with
            // the rest filled with zeros.
            auto bios = boot_names(0, 4, "21:00:00:24");
            // Only 16 bits of the number are kept: 65537 - 65536 = 1, which the second process
            // reads back as a uint16.
            bios.push_back({"BootLunNumber", u32(65537)});
            bios.push_back({"DisableBIOS", u32(kLeave)});
            bios.push_back({"EnableSelectableBoot", u32(1)});
            bios.push_back({"Alt5BootPortName", str("22:22:22:22:22:22:22:22")});  // not read in BIOS mode
            const Case cases[] = {
                {"UEFI without Alt7", boot_names(1, 7, "21:00:00:24"), 2},
                {"BIOS mode", bios, 0},
                {"BootMode 2^32-1 as sint32", with(bios, {"BootMode", Value::integer(CMPI_sint32, 0xFFFFFFFF)}), 2},
                {"flag as sint32", with(bios, {"ForceWorldLogin", Value::integer(CMPI_sint32, 1)}), 2},
            };
            // The order counts. Only the BIOS case is accepted, and the two refused requests after
            // it must leave its settings alone, since the second process reads exactly those.
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                EXPECT_EQ(answer(port_call(stand, key, "SetFCBootConfigurationEx", c.in)), c.answer);
            }
            // The empty name keeps what was stored.
            EXPECT_EQ(answer(port_call(stand, key, "SetFCBootConfigurationEx", boot_names(0, 4, ""))), 0u);
        },
        [] {
            Stand stand;
            // BootMode 0 asks for the BIOS settings, the ones that the first process wrote.
            // Without it the method would read in UEFI mode.
            const cmpitest::Outcome got =
                port_call(stand, key_of(stand, 4), "GetFCBootConfigurationEx", {{"BootMode", u32(0)}});
            ASSERT_EQ(answer(got), 0u);
            EXPECT_EQ(text(got, "BootPortName"), "21:00:00:24:00:00:00:00");
            EXPECT_EQ(number(got, "BootLunNumber"), 1u);
            EXPECT_EQ(type_of(got, "BootLunNumber"), CMPI_uint16);
            EXPECT_EQ(number(got, "EnableSelectableBoot"), 1u);
            // The flag is returned as a sint32, although a flag sent as a sint32 was refused
            // above. Input and output types differ, so an output can't simply be passed back in.
            EXPECT_EQ(type_of(got, "DisableBIOS"), CMPI_sint32);
            EXPECT_NE(text(got, "Alt5BootPortName"), "22:22:22:22:22:22:22:22");
        });
}

// The reboot answer and a failed write, over a test-double port whose
// unified API answers as scripted.
TEST(FcPortBoot, RebootAndWriteFailure) {
    in_child([] {
        Stand stand;
        morixdouble::script();
        auto& tree = morixdouble::tree();
        _morix_protocol_t& fc = tree.protocol(tree.port(tree.adapter("DBL1"), 0), MORIX_PROTOCOL_FC);
        // Both names have to be set before the list is rebuilt below, because an entry's
        // InstanceID ends in the port's WWPN.
        fc.FCInfo.Device.DevicePortProperty.WWN[0] = 0x21;
        fc.FCInfo.Device.DeviceNodeProperty.WWN[0] = 0x20;
        // The list is dropped and built again so that it describes the scripted port. The
        // assertion after it makes sure that entry 0 exists before its key is read.
        removeFCPortList();
        buildFCPortList();
        ASSERT_EQ(g_FCPortList.count, 1u);
        const std::string key = field_text(g_FCPortList.entries[0].InstanceID);
        const auto set = [&] {
            return port_call(stand, key, "SetFCBootConfigurationEx", boot_names(0, 4, "21:00:00:00:00:00:00:01"));
        };
        struct Case {
            const char* what;
            std::uint32_t write_status, query_status;
            std::uint8_t reboot;
            std::uint64_t return_code;
        };
        // A ReturnCode of 201 stands for a needed reboot, and a failed query counts as one as
        // well: that row leaves the reboot flag at 0, so its 201 can come only from the query's
        // status. A failed write passes its own status, 6, through.
        const Case cases[] = {
            {"no reboot needed", 0, 0, 0, 0},
            {"a reboot needed", 0, 0, 1, 201},
            {"the reboot query fails", 0, 2, 0, 201},
            {"the write fails", 6, 0, 0, 6},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Both statuses are set anew in every round, so a failure scripted for one case can't
            // carry over into the next.
            morixdouble::set_status("MORIX_SetBootDeviceInfo", c.write_status);
            morixdouble::set_status("MORIX_IsRebootRequired", c.query_status);
            morixdouble::on_call<std::uint8_t*>("MORIX_IsRebootRequired",
                                                [&](std::uint8_t* flag) { *flag = c.reboot; });
            const cmpitest::Outcome got = set();
            // The method answers 0 even when the write fails. A caller has to look at ReturnCode
            // to notice it.
            EXPECT_EQ(answer(got), 0u);
            EXPECT_EQ(number(got, "ReturnCode"), c.return_code);
        }
        // The current settings are read before anything is written. If that read fails, the method
        // itself answers 2, unlike after a failed write.
        morixdouble::set_status("MORIX_GetBootDeviceInfo", 6);
        const cmpitest::Outcome unread = set();
        EXPECT_EQ(answer(unread), 2u);
        EXPECT_EQ(number(unread, "ReturnCode"), 6u);
        // The four calls are those of the loop above, one for each case. A fifth would mean that
        // settings were written without the current ones having been read.
        EXPECT_TRUE(morixdouble::calls_of("MORIX_SetBootDeviceInfo").size() == 4u) << "nothing written";
        morixdouble::reset();
    });
}

// ---- Beacon, temperature, FCF VLAN, QoS ----

TEST(FcPortFeatures, BeaconTemperatureVlanAndQos) {
    two_processes(
        ext_host(),
        [] {
            Stand stand;
            const std::string key = key_of(stand, 1);
            EXPECT_EQ(answer(port_call(stand, key, "UpdateAdapterBeaconStatus", {{"BeaconStatus", u32(1)}})), 0u);
            EXPECT_EQ(answer(port_call(stand, key, "UpdateAdapterBeaconStatus")), 2u);
            const cmpitest::Outcome old = port_call(stand, key_of(stand, 4), "UpdateAdapterBeaconStatus",
                                                    {{"BeaconStatus", u32(1)}});
            EXPECT_EQ(answer(old), 0u) << "a family without port beaconing";
            // 4294967295 is 0xFFFFFFFF, which is -1 in 32 bits. The method answers 0 all the same,
            // so only ReturnCode shows that this family can't do it.
            EXPECT_EQ(number(old, "ReturnCode"), 4294967295u);
            const cmpitest::Outcome temperature = port_call(stand, key, "GetAdapterAsicBoardTemperature");
            EXPECT_EQ(answer(temperature), 0u);
            EXPECT_EQ(number(temperature, "ReturnCode"), 0u);
            EXPECT_EQ(number(temperature, "IntTemp"), 45u);
            EXPECT_EQ(type_of(temperature, "FracTemp"), CMPI_sint16);
            EXPECT_EQ(answer(port_call(stand, key, "SetFCFPrimVLANConfig",
                                       {{"FCFPrimVLANId", u32(5)}, {"FCFPriSelEnable", u8(1)}})),
                      2u)
                << "VLAN id of another type";

            const cmpitest::Outcome qos = port_call(stand, key, "GetQoS");
            ASSERT_EQ(answer(qos), 0u);
            const std::size_t entries = numbers(qos, "QoSType").size();
            // The three arrays describe one table row by row, so their lengths must agree. Two
            // types against three values and three names are refused.
            const std::vector<cmpitest::NamedValue> mismatch = {
                {"QoSType", u8s({1, 2})}, {"QoSValue", u8s({1, 2, 3})}, {"VPortWWPN", strings({"", "", ""})}};
            EXPECT_EQ(answer(port_call(stand, key, "SetQoS", mismatch)), 2u);
            // The first name has just three of its eight bytes. It is accepted, and the second
            // process reads it back filled up with zeros.
            const std::vector<cmpitest::NamedValue> table = {
                {"QoSType", u8s({1, 2})},
                {"QoSValue", u8s({30, 70})},
                {"VPortWWPN", strings({"21:00:00", "21:00:00:00:00:00:00:02"})}};
            const cmpitest::Outcome set = port_call(stand, key, "SetQoS", table);
            EXPECT_EQ(answer(set), 0u);
            EXPECT_EQ(number(set, "ReturnCode"), 0u);
            // If the table had held two entries from the start, the two that the second process
            // finds would prove less about this write.
            EXPECT_NE(entries, 2u) << "the table changed";
        },
        [] {
            Stand stand;
            const std::string key = key_of(stand, 1);
            const cmpitest::Outcome beacon = port_call(stand, key, "GetAdapterBeaconStatus");
            EXPECT_EQ(answer(beacon), 0u);
            EXPECT_EQ(number(beacon, "BeaconStatus"), 1u);
            // A status of 2 is accepted and reported as a success but changes nothing: the beacon
            // that the first process turned on must still read as 1.
            const cmpitest::Outcome kept = port_call(stand, key, "UpdateAdapterBeaconStatus", {{"BeaconStatus", u32(2)}});
            EXPECT_EQ(answer(kept), 0u);
            EXPECT_EQ(number(kept, "ReturnCode"), 0u);
            EXPECT_EQ(number(port_call(stand, key, "GetAdapterBeaconStatus"), "BeaconStatus"), 1u) << "unchanged";
            const cmpitest::Outcome qos = port_call(stand, key, "GetQoS");
            ASSERT_EQ(answer(qos), 0u);
            EXPECT_EQ(numbers(qos, "QoSType"), (std::vector<std::uint64_t>{1, 2}));
            EXPECT_EQ(numbers(qos, "QoSValue"), (std::vector<std::uint64_t>{30, 70}));
            const Value* wwpns = out(qos, "VPortWWPN");
            ASSERT_NE(wwpns, nullptr);
            ASSERT_EQ(wwpns->elements.size(), 2u);
            EXPECT_EQ(wwpns->elements[0].text, "21:00:00:00:00:00:00:00");
        });
}

TEST(FcPortFeatures, QosBadArrays) {
    in_child(ext_host(), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        // 70000 is more than 16 bits can count. Cut down to 16 bits it would be 70000 - 65536 =
        // 4464, which would look like a usable length.
        const std::vector<std::uint8_t> many(70000, 1);
        const std::vector<cmpitest::NamedValue> too_long = {
            {"QoSType", u8s(many)}, {"QoSValue", u8s(many)}, {"VPortWWPN", strings(std::vector<std::string>(70000))}};
        EXPECT_EQ(answer(port_call(stand, key, "SetQoS", too_long)), 2u);
        // All three bad requests in this test get the same answer, 2, so the log text is what
        // tells the reasons apart.
        EXPECT_TRUE(providertest::log_has("Invalid argument [QoSType]!"));
        // The type array has uint16 elements instead of uint8. The name is built with an explicit
        // length of 5 because the plain constructor would stop at the embedded NUL and leave just
        // "21".
        const std::vector<cmpitest::NamedValue> wrong_element = {
            {"QoSType", Value::array(CMPI_uint16, {Value::integer(CMPI_uint16, 1)})},
            {"QoSValue", u8s({1})},
            {"VPortWWPN", strings({std::string("21\0zz", 5)})}};
        EXPECT_EQ(answer(port_call(stand, key, "SetQoS", wrong_element)), 2u);
        EXPECT_TRUE(providertest::log_has("Caught an exception while saving data to local buffer!"));
        EXPECT_EQ(answer(port_call(stand, key, "SetQoS", {})), 2u);
        EXPECT_TRUE(providertest::log_has("Missing required argument [QoSType]!"));
    }, providertest::kLogging);
}

// ---- Memo block, FEC counters, lockdown ----

TEST(FcPortFeatures, FecCountersResetSeenByANewProcess) {
    two_processes(
        ext_host(),
        [] {
            Stand stand;
            const std::string key = key_of(stand, 1);
            const cmpitest::Outcome stats = port_call(stand, key, "GetFWPrivateStats");
            ASSERT_EQ(answer(stats), 0u);
            EXPECT_EQ(text(stats, "StatNameFECCorrErr"), "FECCorrErr");
            // The output's name and its text differ in one letter's case, UnCorr against Uncorr.
            // Both spellings are part of the interface and must be kept.
            EXPECT_EQ(text(stats, "StatNameFECUnCorrErr"), "FECUncorrErr");
            EXPECT_EQ(answer(port_call(stand, key, "ResetFECCounters")), 0u);
        },
        [] {
            Stand stand;
            const cmpitest::Outcome stats = port_call(stand, key_of(stand, 1), "GetFWPrivateStats");
            ASSERT_EQ(answer(stats), 0u);
            // Read by a process that did no reset itself, so the zeros can't come from anything
            // the first process held in memory.
            EXPECT_EQ(number(stats, "StatValueFECCorrErr"), 0u);
            EXPECT_EQ(number(stats, "StatValueFECUnCorrErr"), 0u);
        });
}

TEST(FcPortFeatures, MemoBlockAndLockdown) {
    // Index 2 is the Vint adapter with port 3, the port asked for its lockdown status below. The
    // other ports keep the plain setup of ext_host.
    json host = ext_host();
    host["adapters"][2]["lockdown"] = {{"signature", "0x4B434F4C"},
                                       {"mpi_fw_lockdown.lockdown_support", 0x7},
                                       {"mpi_fw_lockdown.config_disable_flags", 0x8},
                                       {"mpi_fw_lockdown.fw_update_disable_flags", 0x1},
                                       {"mpi_fw_lockdown.mpi_disable_flags", 0x1},
                                       {"ydq_fw_lockdown", 1}};
    host["adapters"][2]["functions"][0]["ports"][0]["attrib"] = 1u << 25;
    in_child(host, [] {
        Stand stand;
        const cmpitest::Outcome old_memo = port_call(stand, key_of(stand, 5), "GetFlashMemoBlock");
        EXPECT_EQ(answer(old_memo), 2u);
        // An old chip type gets the fixed code 7. For a port that merely has no memo block, only a
        // nonzero code is required, and the text outputs are left out instead of being returned
        // empty.
        EXPECT_EQ(number(old_memo, "ReturnCode"), 7u);
        const cmpitest::Outcome no_block = port_call(stand, key_of(stand, 1), "GetFlashMemoBlock");
        EXPECT_EQ(answer(no_block), 2u);
        EXPECT_NE(number(no_block, "ReturnCode"), 0u);
        EXPECT_EQ(out(no_block, "FlashToolID"), nullptr);
        const cmpitest::Outcome lockdown = port_call(stand, key_of(stand, 3), "GetLockdownStatus");
        EXPECT_EQ(answer(lockdown), 0u);
        EXPECT_EQ(number(lockdown, "ReturnCode"), 0u);
        // The flags are uint8 and the statuses uint32, the same widths as in the LockdownOutputs
        // record checked further up.
        EXPECT_EQ(type_of(lockdown, "Config"), CMPI_uint8);
        EXPECT_EQ(type_of(lockdown, "MPIRetVal"), CMPI_uint32);
        const cmpitest::Outcome old_lockdown = port_call(stand, key_of(stand, 4), "GetLockdownStatus");
        EXPECT_EQ(answer(old_lockdown), 0u);
        // A family without lockdown support still answers 0. The refusal shows only in the status
        // that belongs to the flag, here 113.
        EXPECT_EQ(number(old_lockdown, "ConfigRetVal"), 113u);
    });
}

// ---- Port property, congestion profile, buffer-credit recovery ----

TEST(FcPortFeatures, PortPropertyAfterALinkChange) {
    in_child(ext_host(), [] {
        Stand stand;
        const std::string key = key_of(stand, 1);
        const cmpitest::Outcome up = port_call(stand, key, "GetDevicePortProperty");
        ASSERT_EQ(answer(up), 0u);
        // The link changes while the provider is already running and has answered once. The next
        // read must therefore ask the port again and not repeat earlier values.
        bksim::set_port_state(1, {.port_state = 2, .link_state2 = 0x1234, .link_state3 = 0x77}, false);
        const cmpitest::Outcome got = port_call(stand, key, "GetDevicePortProperty");
        ASSERT_EQ(answer(got), 0u);
        EXPECT_EQ(type_of(got, "LinkStatus"), CMPI_sint32);
        EXPECT_EQ(type_of(got, "LinkStatus2"), CMPI_uint32);
        EXPECT_EQ(type_of(got, "LinkStatus3"), CMPI_uint32);
        // The exact number of outputs is pinned, so adding or dropping one in the method means
        // changing this line too.
        EXPECT_EQ(got.out.size(), 25u);
        const auto instance = stand.get(stand.request(kFCPort, {{"InstanceID", key}}));
        ASSERT_EQ(instance.instances.size(), 1u);
        EXPECT_EQ(number(got, "LinkStatus2"), 0x1234u);
        EXPECT_EQ(number(got, "LinkStatus3"), 0x77u);
        // Shows that the expected value wasn't there before the change; otherwise the checks above
        // would prove nothing.
        EXPECT_NE(number(up, "LinkStatus2"), 0x1234u);
        // The instance carries the same two values as the method but calls them LinkState2 and
        // LinkState3, not LinkStatus2 and LinkStatus3. The null checks come first because the
        // lines after the loop dereference both.
        for (const char* name : {"LinkState2", "LinkState3"}) {
            const Value* link = cmpitest::find_value(instance.instances[0].properties, name);
            ASSERT_NE(link, nullptr) << name;
        }
        EXPECT_EQ(cmpitest::find_value(instance.instances[0].properties, "LinkState2")->as_unsigned(), 0x1234u);
        EXPECT_EQ(cmpitest::find_value(instance.instances[0].properties, "LinkState3")->as_unsigned(), 0x77u);
    });
}

TEST(FcPortFeatures, CongestionProfileAndBufferCredits) {
    two_processes(
        ext_host(),
        [] {
            Stand stand;
            const std::string key = key_of(stand, 1);
            const cmpitest::Outcome profile = port_call(stand, key, "GetSCMRProfile");
            ASSERT_EQ(answer(profile), 0u) << number(profile, "ReturnCode");
            // Only the profile is sent. As in the first row of CongestionProfileSubmissions, the
            // control is then set to 1, and the second process reads that back along with profile
            // 2.
            EXPECT_EQ(answer(port_call(stand, key, "SetSCMRProfile", {{"Profile", u8(2)}})), 0u);
            // Both refused requests name another profile, so the second process would see a 5 or a
            // 3 if either had been stored.
            EXPECT_EQ(answer(port_call(stand, key, "SetSCMRProfile", {{"Profile", u8(5)}, {"ControlFlag", u8(1)}})),
                      2u);
            EXPECT_EQ(answer(port_call(stand, key, "SetSCMRProfile", {{"Profile", u32(3)}, {"ControlFlag", u8(1)}})),
                      2u)
                << "a profile of another type";
            const cmpitest::Outcome old = port_call(stand, key_of(stand, 4), "GetBBCSupportInfo");
            EXPECT_EQ(answer(old), 2u);
            EXPECT_EQ(number(old, "ReturnCode"), 36u);
        },
        [] {
            Stand stand;
            const std::string key = key_of(stand, 1);
            const cmpitest::Outcome profile = port_call(stand, key, "GetSCMRProfile");
            ASSERT_EQ(answer(profile), 0u);
            EXPECT_EQ(number(profile, "ControlFlag"), 1u);
            EXPECT_EQ(number(profile, "Profile"), 2u);
        });
}

// Buffer-credit recovery lives in the FC board configuration: written on
// the 32 Gb chip and read back by a new process; read on the 64 Gb chip.
TEST(FcPortFeatures, BufferCreditRecoveryOnTheNewestChipTypes) {
    two_processes(
        fcconfig::fec_host(0x2261, false),
        [] {
            fcconfig_templates();
            Stand stand;
            const cmpitest::Outcome set = port_call(stand, key_of(stand, 1), "SetBBCSupportInfo",
                                                    {{"Option", Value::boolean(true)}, {"Configured", u8(5)}});
            EXPECT_EQ(answer(set), 0u);
            EXPECT_EQ(number(set, "ReturnCode"), 0u);
        },
        [] {
            fcconfig_templates();
            Stand stand;
            const cmpitest::Outcome bbcr = port_call(stand, key_of(stand, 1), "GetBBCSupportInfo");
            ASSERT_EQ(answer(bbcr), 0u);
            // The boolean true that was sent comes back as the number 1. The three values after it
            // are checked for their type only.
            EXPECT_EQ(number(bbcr, "Option"), 1u);
            for (const char* name : {"Configured", "State", "Negotiated"}) EXPECT_EQ(type_of(bbcr, name), CMPI_uint8);
        });
    in_child(fcconfig::fec_host(0x2281, true), [] {
        fcconfig_templates();
        Stand stand;
        const cmpitest::Outcome bbcr = port_call(stand, key_of(stand, 1), "GetBBCSupportInfo");
        EXPECT_EQ(answer(bbcr), 0u);
        EXPECT_EQ(number(bbcr, "ReturnCode"), 0u);
    });
}

}  // namespace
