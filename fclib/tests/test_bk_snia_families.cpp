// What each adapter family shows through the host's SNIA common library:
// the port speeds its driver reports (in either generation of speed codes,
// and none while the link is down) and the hardware version it reads from
// its VPD.
#include "bk_snia_host.h"
#include "bk_test_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::adapter;
using bktest::function;
using bktest::json;
using bktest::phys_port;
using Wwpn = std::array<std::uint8_t, 8>;

// SNIA speed bits beyond the header's 10G.
constexpr HBA_PORTSPEED k4G = 0x08;
// Each speed is a bit of its own, so sets are formed with OR: 8G, 16G and 32G together are 0x70.
constexpr HBA_PORTSPEED k8G = 0x10;
constexpr HBA_PORTSPEED k16G = 0x20;
constexpr HBA_PORTSPEED k32G = 0x40;
constexpr HBA_PORTSPEED k64G = 0x80;
constexpr HBA_PORTSPEED k10G = HBA_PORTSPEED_10GBIT;
constexpr HBA_PORTSPEED k2G = HBA_PORTSPEED_2GBIT;

// The attribute fields have a fixed width. strnlen stops at that width, so a field filled to the
// end without a terminating null is not read beyond it.
std::string text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Loads a host through the common library and opens every adapter it
// lists; unloads at the end.
class SniaFamilies : public ::testing::Test {
protected:
    // Loads nothing yet, because each test picks its own host through load(). With CI set a
    // missing common library is not skipped, and the first check in load() fails.
    void SetUp() override {
        api_ = bktest::snia::hbaapi();
        if (api_ == nullptr && std::getenv("CI") == nullptr) GTEST_SKIP() << "no mount namespace for /etc/hba.conf";
    }
    void TearDown() override {
        if (api_ == nullptr) return;
        unload();
        bksim::clear_injections();
        bksim::use_default_description();
    }
    // The built-in host without a description.
    void load(const std::optional<json>& description) {
        ASSERT_NE(api_, nullptr);
        // Drops the previous library and its handles first, so one test can load several hosts in
        // turn, as the loop over driver versions does.
        unload();
        bksim::clear_injections();
        bksim::reset_state();
        if (description)
            bktest::use_host(*description);
        else
            bksim::use_default_description();
        ASSERT_EQ(api_->LoadLibrary(), 0u);
        // Set only after a successful load, so unload() frees exactly what was loaded.
        loaded_ = true;
        const HBA_UINT32 count = api_->GetNumberOfAdapters();
        for (HBA_UINT32 i = 0; i < count; ++i) {
            char name[256] = {};
            ASSERT_EQ(api_->GetAdapterName(i, name), 0u);
            const HBA_HANDLE h = api_->OpenAdapter(name);
            ASSERT_NE(h, 0u) << name;
            handles_.push_back(h);
        }
    }
    // Closes the handles before freeing the library they belong to. Both records are reset, so a
    // further call, such as the one in TearDown, does nothing.
    void unload() {
        for (const HBA_HANDLE h : handles_) api_->CloseAdapter(h);
        handles_.clear();
        if (loaded_) api_->FreeLibrary();
        loaded_ = false;
    }
    // Asks the library anew on each call, so a test sees the current link state through a handle
    // opened earlier.
    HBA_PORTATTRIBUTES port(HBA_HANDLE h) const {
        HBA_PORTATTRIBUTES p{};
        EXPECT_EQ(api_->GetAdapterPortAttributes(h, 0, &p), 0u);
        return p;
    }
    HBA_ADAPTERATTRIBUTES adapter_attributes(HBA_HANDLE h) const {
        HBA_ADAPTERATTRIBUTES a{};
        EXPECT_EQ(api_->GetAdapterAttributes(h, &a), 0u);
        return a;
    }
    // Queries each open adapter until the port name matches. When none does, the failure is
    // recorded and 0 is returned, so the caller's next query fails as well.
    HBA_HANDLE by_wwpn(const Wwpn& wwpn) const {
        for (const HBA_HANDLE h : handles_)
            if (std::memcmp(port(h).PortWWN.wwn, wwpn.data(), 8) == 0) return h;
        ADD_FAILURE() << "no adapter with that port";
        return 0;
    }
    // The simulated ports carry 0x21 and their host number in the port name, which makes the host
    // number enough to find the adapter.
    HBA_HANDLE by_host(std::uint32_t host_no) const { return by_wwpn(bktest::wwn_bytes(0x21, host_no)); }
    HBA_HANDLE by_serial(const std::string& serial) const {
        for (const HBA_HANDLE h : handles_)
            if (text(adapter_attributes(h).SerialNumber, 64) == serial) return h;
        ADD_FAILURE() << "no adapter " << serial;
        return 0;
    }

    bktest::snia::Hbaapi* api_ = nullptr;
    std::vector<HBA_HANDLE> handles_;
    bool loaded_ = false;
};

// ---- Port speeds ----

TEST_F(SniaFamilies, BuiltInPortsReportTheirFamilysSpeeds) {
    load(std::nullopt);
    struct Case {
        const char* what;
        Wwpn wwpn;
        HBA_PORTSPEED speed;
        HBA_PORTSPEED supported;
    };
    // The second row has the same supported set as the first but a slower link, so the current
    // speed cannot simply be the highest supported one.
    const Case cases[] = {
        {"32G fabric port", {0x21, 0, 0, 0x1e, 0x6b, 0x61, 0x04, 0x12}, k32G, k8G | k16G | k32G},
        {"32G port linked at 16G", {0x21, 0, 0, 0x1e, 0x6b, 0x61, 0x04, 0x13}, k16G, k8G | k16G | k32G},
        {"8G port", {0x21, 0, 0, 0x1e, 0x6b, 0x25, 0x00, 0x77}, k8G, k2G | k4G | k8G},
        {"FCoE function", {0x21, 0, 0, 0x1e, 0x6b, 0x80, 0x31, 0x50}, k10G, k10G},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HBA_PORTATTRIBUTES p = port(by_wwpn(c.wwpn));
        EXPECT_EQ(p.PortSpeed, c.speed);
        EXPECT_EQ(p.PortSupportedSpeed, c.supported);
    }
}

// Ports 1 (8G), 2 (32G), 3 (64G), 4 (16G), 5 (FCoE), none describing speeds.
json speed_host(const std::string& driver_version) {
    json adapters = json::array();
    const int ids[] = {0x2532, 0x2261, 0x2281, 0x2031, 0x8031};
    // Counts from 1 because n is also the port's host number, by which by_host() finds it; the
    // device id is therefore ids[n - 1].
    for (std::uint32_t n = 1; n <= std::size(ids); ++n)
        adapters.push_back(
            adapter("P" + std::to_string(n), ids[n - 1],
                    json::array({function(0x40 + static_cast<int>(n), 0, 0, json::array({phys_port(n)}))})));
    return bktest::host(adapters, {{"version", driver_version}});
}

TEST_F(SniaFamilies, SupportedSetsReadTheSameUnderOldAndNewSpeedCodes) {
    struct Port {
        std::uint32_t host_no;
        HBA_PORTSPEED speed;
        HBA_PORTSPEED supported;
    };
    // One set of expected values serves all driver versions: whichever speed codes the driver
    // uses, the caller must see the same SNIA bits.
    const Port ports[] = {
        {1, k8G, k2G | k4G | k8G},
        {2, k32G, k8G | k16G | k32G},
        {3, k64G, k16G | k32G | k64G},
        {4, k16G, k4G | k8G | k16G},
        {5, k10G, k10G},
    };
    // Either side of the versions that brought the newer codes.
    for (const char* version : {"2.1.90.0", "2.1.82.0", "2.1.81.0", "3.1.16.0", "3.1.17.0", "1.0.0.0"}) {
        SCOPED_TRACE(version);
        // A new load for each version, since the library has to meet the driver version from the
        // start.
        load(speed_host(version));
        for (const Port& p : ports) {
            SCOPED_TRACE(p.host_no);
            const HBA_PORTATTRIBUTES a = port(by_host(p.host_no));
            EXPECT_EQ(a.PortSpeed, p.speed);
            EXPECT_EQ(a.PortSupportedSpeed, p.supported);
        }
    }
}

TEST_F(SniaFamilies, LinkDownOfAnotherProcessLeavesTheSpeedUnknownUntilUp) {
    load(speed_host("2.1.90.0"));
    const HBA_HANDLE h = by_host(2);
    // Down comes first and up second, so the loop also shows that the speed returns on the same
    // handle without a reload.
    for (const bool up : {false, true}) {
        // The link is changed in a child process, so this process makes no call that could tell
        // the library; it has to pick the state up from the driver.
        const auto child = brenik::testing::run_in_child([up] {
            bksim::set_link(2, up);
            return 0;
        });
        ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
        const HBA_PORTATTRIBUTES p = port(h);
        EXPECT_EQ(p.PortState, static_cast<HBA_PORTSTATE>(up ? HBA_PORTSTATE_ONLINE : HBA_PORTSTATE_OFFLINE));
        EXPECT_EQ(p.PortSpeed, up ? k32G : HBA_PORTSPEED_UNKNOWN);
        EXPECT_EQ(p.PortSupportedSpeed, k8G | k16G | k32G) << "what the port supports stays";
    }
}

// ---- Hardware version from the VPD ----

// A VPD image: identifier string, then a read-only area with one "EC".
std::vector<std::uint8_t> vpd_image(const std::string& identifier, const std::string& ec) {
    // Each area starts with a tag and a two-byte length, low byte first. The high byte is fixed at
    // 0, so the strings must stay short enough for one byte.
    std::vector<std::uint8_t> v{0x82, static_cast<std::uint8_t>(identifier.size()), 0};
    v.insert(v.end(), identifier.begin(), identifier.end());
    v.insert(v.end(),
             {0x90, static_cast<std::uint8_t>(3 + ec.size()), 0, 'E', 'C', static_cast<std::uint8_t>(ec.size())});
    // The area length written above counts the two keyword letters, the field's length byte and
    // the text: "EC-14h" has 6 characters, so the area is 9 bytes long. The byte 0x78 after it
    // ends the VPD.
    v.insert(v.end(), ec.begin(), ec.end());
    v.push_back(0x78);
    return v;
}

// One row describes one adapter with a single port on the given function; the function number
// matters because it decides which flash region holds the VPD.
struct VpdCase {
    const char* serial;
    int device_id;
    int function;
    std::uint16_t region;  // the one the library must read; 0: the driver's VPD
    bool identifier;       // the identifier string replaces the model description
    json extra = json::object();
};

// The secondary VPD and NVRAM copies active: the aux image-status record
// of the primary image marks them (bit 0x02).
const json kSecondaryVpdActive = {
    {"flash",
     {{"regions",
       json::array(
           {{{"code", 0x125},
             {"contents", {{"image_status", {{"mask", 1}, {"components", 2}, {"signature", 0xFACEFAED}}}}}}})}}}};

// The order counts: row i becomes host number i + 1. VpdProblemsLeaveOnlyTheHardwareVersionEmpty
// relies on W8031 being row 4, host 5, and D2281 being row 7, host 8.
const VpdCase kVpdCases[] = {
    {"C0101", 0x0101, 0, 0x14, false},
    {"C8021", 0x8021, 1, 0x16, false},
    {"C8044", 0x8044, 0, 0x14, false},
    {"C8001", 0x8001, 1, 0x16, false},
    {"W8031", 0x8031, 2, 0x14, true},
    {"W2B61", 0x2B61, 1, 0x16, true},
    {"Q2261", 0x2261, 2, 0xD4, true},
    {"D2281", 0x2281, 1, 0x16, true},
    {"D2289", 0x2289, 3, 0x112, true, kSecondaryVpdActive},
    {"E2532", 0x2532, 0, 0, false, {{"manufacturer", "MAKER-E"}}},
};

json vpd_host() {
    json adapters = json::array();
    std::uint32_t n = 1;
    for (const VpdCase& c : kVpdCases) {
        adapters.push_back(adapter(
            c.serial, c.device_id,
            json::array({function(0x40 + static_cast<int>(n), 0, c.function, json::array({phys_port(n)}))}), c.extra));
        // Advances with the rows so that each adapter gets its own port number and its own first
        // argument to function().
        ++n;
    }
    return bktest::host(adapters);
}

TEST_F(SniaFamilies, HardwareVersionIsTheVpdKeywordOfEachFamilysSource) {
    load(vpd_host());
    for (const VpdCase& c : kVpdCases) {
        SCOPED_TRACE(c.serial);
        const HBA_HANDLE h = by_serial(c.serial);
        const std::string model = std::string("BK-") + c.serial;
        // As the simulated adapter carries it: the generated VPD's "EC", or
        // the manufacturer ("MN") from the driver's VPD.
        HBA_ADAPTERATTRIBUTES a = adapter_attributes(h);
        EXPECT_EQ(text(a.HardwareVersion, 256), c.region != 0 ? "A" : "MAKER-E");
        EXPECT_EQ(text(a.ModelDescription, 256), c.identifier ? model : "Brenik " + model);
        // E2532 takes its version from the driver's VPD, so there is no flash region to rewrite.
        if (c.region == 0) continue;

        // A distinct image in the one region the library must read.
        const auto place = bksim::flash_region(c.serial, c.region);
        // An ASSERT, because the place is dereferenced below.
        ASSERT_TRUE(place.has_value());
        char name[16];
        // Region 0x14 gives "14h", so the image carries "EC-14h". A library that read another
        // region would return that region's text instead.
        std::snprintf(name, sizeof name, "%Xh", c.region);
        bksim::flash_write(c.serial, place->start, vpd_image(std::string("ID-") + name, std::string("EC-") + name));
        // Read again through the open handle: the new image must show without a reload, so the VPD
        // may not be kept from the first query.
        a = adapter_attributes(h);
        EXPECT_EQ(text(a.HardwareVersion, 256), std::string("EC-") + name);
        EXPECT_EQ(text(a.ModelDescription, 256), c.identifier ? std::string("ID-") + name : "Brenik " + model);
    }
}

TEST_F(SniaFamilies, VpdProblemsLeaveOnlyTheHardwareVersionEmpty) {
    json host = vpd_host();
    // W8031 without its VPD region 0x14.
    host["adapters"][4]["flash"] = {{"regions", json::array({{{"code", 0x14}, {"remove", true}}})}};
    load(host);
    // D2281 (port 8): the active-region query fails.
    bksim::inject_status(8, 67, 6);
    // The two adapters reach the same outcome by different ways, one with its region missing and
    // one with its query failing.
    for (const auto& [serial, host_no] : {std::pair{"W8031", 5u}, std::pair{"D2281", 8u}}) {
        SCOPED_TRACE(serial);
        const HBA_ADAPTERATTRIBUTES a = adapter_attributes(by_host(host_no));
        EXPECT_EQ(text(a.HardwareVersion, 256), "");
        // Both rows normally take the description from the identifier string. Without a readable
        // VPD it falls back to the form with the "Brenik" prefix, and the query as a whole still
        // succeeds.
        EXPECT_EQ(text(a.ModelDescription, 256), std::string("Brenik BK-") + serial);
        EXPECT_EQ(text(a.DriverVersion, 256), "v.2.1.90.0");
        EXPECT_EQ(text(a.DriverName, 256), "bknativefc");
        EXPECT_EQ(a.NumberOfPorts, 1u);
    }
}

}  // namespace
