// The QoS update commands over the simulated host: vPort QoS requests of an
// 8 Gb/s port's described vPorts (ids 1, 3, 15 and 16) validated, applied
// and reported as console lines or XML; and the virtual-fabric levels.
#include "morix/adapterlist.h"
#include "coreutil_internal.h"
#include "morix/morix_status.h"
#include "morix/qos.h"
#include "morix/qosupdate.h"
#include "morix/tuvoprefs.h"
#include "morix/vportqosrequests.h"
#include "morix/vsan.h"
#include "morix/vsanrequests.h"
#include "morix/xml_report.h"
#include "utils_internal.h"
#include "answers_test.h"
#include "../../inventory/tests/view_host.h"

#include "bk_test_host.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/sd_answers.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Wwpn = std::array<std::uint8_t, 8>;

// Ports are addressed by host number throughout the tests. Host numbers run from 1 to 5 and differ
// from vPort ids: kId15 is host number 4, while 15 is the id that the QoS rules look at.
constexpr std::uint32_t kPhysical = 1;
// The physical port's vPorts by host number.
constexpr std::uint32_t kId1 = 2, kId3 = 3, kId15 = 4, kId16 = 5;
// No port of qos_host has this number, so a WWPN made from it is one that the adapter list cannot
// find.
constexpr std::uint32_t kUnknown = 99;

Wwpn wwpn_of(std::uint32_t host_no) { return bktest::wwn_bytes(0x21, host_no); }
std::string colon(std::uint32_t host_no) { return morix::colon_wwn(wwpn_of(host_no).data()).data(); }

// One 0x2532 adapter: its port runs at 8 Gb/s.
json qos_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    using bktest::virt_port;
    // The second argument of virt_port is the vPort id. Ids 15 and 16 lie on the two sides of the
    // id limit that VPortIdsAndTypes checks, and ids 1 and 3 give two ordinary vPorts that share
    // one port's bandwidth.
    return bktest::host(json::array({adapter(
        "QU1", 0x2532,
        json::array({function(0x41, 0, 0,
                              json::array({phys_port(kPhysical, {{"port_id", 0x010100}}),
                                           virt_port(kId1, 1, {{"port_id", 0x010101}}),
                                           virt_port(kId3, 3, {{"port_id", 0x010102}}),
                                           virt_port(kId15, 15, {{"port_id", 0x010103}}),
                                           virt_port(kId16, 16, {{"port_id", 0x010104}})}))}))}));
}

// Throws for an unlisted port, so callers get a reference they can use directly. It reads the list
// as it stands at the call, which lets the tests look at values before and after an update.
AdapterListEntry& entry_of(std::uint32_t host_no) {
    AdapterListEntry* entry = FindAdapterInAdapterListByWWN(wwpn_of(host_no).data());
    if (entry == nullptr) throw std::runtime_error("no entry for host " + std::to_string(host_no));
    return *entry;
}
// The update and validation calls take the physical port. The vPort itself is named only by the
// WWPN inside each request.
SDMDevice* physical() { return &vhtest::port(kPhysical); }

// The tool's paths in a folder of their own, with an alias file in which
// every vPort below id 15 is stored enabled.
void use_alias_folder() {
    // The ASSERT macros leave only this function, so a caller has to look at HasFatalFailure
    // before going on. The order counts as well: the files are written first, then the folder is
    // selected, and only then are the enable states stored in its alias file.
    const std::string dir = brenik::paths::resolve("/tmp/qos-update");
    ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
    ASSERT_TRUE(brenik::files::write_atomic(dir + "/" TUVO_ADAPTER_PROPERTIES_FILE_NAME, "x=1\n", 0644));
    ASSERT_TRUE(brenik::files::write_atomic(dir + "/agent.properties", "", 0644));
    ASSERT_EQ(SetAppPath(dir.c_str()), 0);
    // Ids 15 and 16 get no stored state. A test that needs an enabled vPort therefore uses kId1 or
    // kId3.
    for (const std::uint32_t host_no : {kId1, kId3}) ASSERT_EQ(SetQoSEnableState(&entry_of(host_no), "true", 1), 0u);
}

// In a fresh process: the host built with its vPorts and the alias folder.
void on_qos_host(const std::function<void()>& body) {
    // The NPIV answers are switched on in the hook that runs before the inventory is taken. Set
    // any later, they would miss the step that finds the vPorts the tests rely on.
    vhtest::ViewHostSetup setup;
    setup.before_inventory = [] { sdanswers::npiv_answers = true; };
    vhtest::on_view_host(qos_host(), [&] {
        bXmlOutPut = 0;
        use_alias_folder();
        // Without this test the body would run on a half-prepared folder and report follow-on
        // failures instead of the first cause.
        if (::testing::Test::HasFatalFailure()) return;
        body();
    }, setup);
}

// The defaults describe a request that sets nothing: -1 leaves the lock or enable state alone, and
// VPORT_QOS_NOT_GIVEN does the same for the type and the bandwidth kind. The rows below fill the
// members by position, so their order must not change.
struct Request {
    std::uint32_t host_no = kId1;
    std::int16_t lock = -1;
    std::int16_t enable = -1;
    std::uint16_t type = VPORT_QOS_NOT_GIVEN;
    std::uint16_t bw_type = VPORT_QOS_NOT_GIVEN;
    float value = 0.0f;
    std::uint16_t unit = VPORT_QOS_UNIT_GBPS;
};
// The fourth and fifth members are both 1 here: QoS by bandwidth, given as a percentage. A rate
// has the same type but bandwidth kind 2, and its value is read in the given unit.
Request percent(std::uint32_t host_no, float value) { return {host_no, -1, -1, 1, 1, value}; }
Request rate(float value, std::uint16_t unit = VPORT_QOS_UNIT_GBPS) { return {kId1, -1, -1, 1, 2, value, unit}; }

// The record starts zeroed, so its next link is null. The queue helper depends on that, because it
// copies the whole record, link included, over the one it has allocated.
UservPortQoSParameters record_of(const Request& r) {
    UservPortQoSParameters record{};
    std::copy_n(wwpn_of(r.host_no).begin(), 8, record.WWPN);
    record.Lock = r.lock;
    record.Enable = r.enable;
    record.QoSType = r.type;
    record.BwType = r.bw_type;
    record.Value = r.value;
    record.Unit = r.unit;
    return record;
}

// Appends the requests to the command line's list, as its parser does.
void queue(const std::vector<Request>& requests) {
    // The walk follows the address of each link rather than each record, so an empty list needs no
    // branch of its own: the tail is then the list head itself.
    UservPortQoSParameters** tail = &g_ParsingQoSvPortList;
    while (*tail != nullptr) tail = &(*tail)->next;
    for (const Request& r : requests) {
        // Allocated with CoreZMalloc because ownership passes to the command, which frees the
        // list. A record on the stack or in a vector could not be handed over.
        auto* record = static_cast<UservPortQoSParameters*>(CoreZMalloc(sizeof(UservPortQoSParameters)));
        ASSERT_NE(record, nullptr);
        *record = record_of(r);
        *tail = record;
        tail = &record->next;
    }
}

// What one run of the command gave: its return value and its console output, split into lines.
struct Updated {
    std::uint32_t result;
    vhtest::Lines lines;
};
// Queues the requests, runs the command and catches its output. The list must be gone afterwards
// whether the command went through all requests or stopped at the first, otherwise the next call
// would append to leftovers.
Updated update(const std::vector<Request>& requests) {
    queue(requests);
    Updated run{};
    run.lines = vhtest::printed_by([&] { run.result = UpdateVirtualPorts(physical()); });
    EXPECT_EQ(GetUserQoSvPortList(), nullptr) << "the list is freed";
    return run;
}

// The printed lines as one text, a line feed after each.
std::string text_of(const vhtest::Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Skips the list and the report and shows the bare status. The record is changed in place when a
// rate is converted, and a request that passes is applied to the adapter list too, so calls made
// one after another build on each other. The flag is optional.
std::uint32_t validate(UservPortQoSParameters& record, std::uint32_t* flag = nullptr) {
    return ValidateQoSvPortUpdateOptions(physical(), &record, flag);
}

// The generic report: its text is longer than a message holds, so it is cut
// after 255 characters.
std::string generic_failure(std::uint32_t host_no) {
    // With a WWPN of 23 characters, the heading and the first two causes take 227 characters. The
    // remaining 28 end the text inside the third cause, after "system r".
    const std::string text = "Unable to set HBA QoS of vPort WWPN: " + colon(host_no) +
                             " (Error=381).\nPossible causes are:\n"
                             "    1. Incorrect/old Firmware Preload Table is loaded for the specific adapter type.\n"
                             "    2. The current O/S does not support MSI-X!\n"
                             "    3. Insufficient system resources to support QoS!";
    return text.substr(0, 255);
}

class QoSUpdate : public fabrictest::AnswersTest {};

TEST_F(QoSUpdate, RateRequestsBecomePercentages) {
    on_qos_host([] {
        ASSERT_EQ(ConvertPortSpeedToDecimal(vhtest::port(kId1).DevicePortProperty.PortSpeed), 8u);
        struct Case {
            const char* what;
            Request request;
            std::uint32_t status;
            float value;  // the request's value afterwards
        };
        // The results are cut to whole percents. 4 / 8.5 is 47.06 percent and gives 47. In Mb/s
        // the divisor is 1024, so 4000 is 3.90625 Gb/s, which is 45.96 percent of 8.5 and gives 45
        // rather than 46.
        const Case cases[] = {
            {"4 Gb/s of 8.5", rate(4.0f), 0, 47.0f},
            {"4000 Mb/s is 3.90625 Gb/s", rate(4000.0f, VPORT_QOS_UNIT_MBPS), 0, 45.0f},
            {"the current rate keeps the current share", rate(PercentageToSpeed(45, 8)), 0, 45.0f},
            {"8 x 1.0625 is the whole line rate: more than the others leave", rate(8.5f), MORIX_QOS_BUDGET_EXCEEDED,
             100.0f},
            {"9 Gb/s is above 8 x 1.0625", rate(9.0f), MORIX_QOS_RATE_OUT_OF_RANGE, 9.0f},
            {"a negative rate", rate(-1.0f), MORIX_QOS_RATE_OUT_OF_RANGE, -1.0f},
            {"unit 7", rate(1.0f, 7), MORIX_QOS_RATE_OUT_OF_RANGE, 1.0f},
        };
        // The rows run in order on one host. The third asks for the rate of 45 percent and expects
        // 45 back, which is the current share only because the second row has just set it.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            UservPortQoSParameters record = record_of(c.request);
            EXPECT_EQ(validate(record), c.status);
            // A rate out of range leaves the value as given, since the report prints it. The row
            // of 8.5 Gb/s is different: it is converted to 100 first and then refused for the
            // budget, so its record holds the percentage.
            EXPECT_EQ(record.Value, c.value);
            if (c.status == 0) {
                EXPECT_EQ(record.BwType, QOS_BW_TYPE_PERCENT);
                EXPECT_EQ(entry_of(kId1).QoSVal, static_cast<std::int16_t>(c.value)) << "applied to the lists";
            }
        }
        // A rate out of range ends the command, so the request for kId3 leaves no line.
        const Updated run = update({rate(9.0f), percent(kId3, 10.0f)});
        EXPECT_EQ(run.result, MORIX_QOS_RATE_OUT_OF_RANGE);
        EXPECT_EQ(run.lines, vhtest::Lines{"Unable to update vPort " + colon(kId1) +
                                           ".  The new QoS bandwidth speed (9.00 Gbps) is out of range!"});
    });
}

// The highest rate of each port speed: 10 and 20 Gb/s times 1.052, 16 Gb/s
// times 0.876875, the others times 1.0625.
TEST_F(QoSUpdate, RateCeilingPerPortSpeed) {
    on_qos_host([] {
        struct Case {
            std::uint32_t speed_code;
            float within;
            float beyond;
        };
        // The speed codes read as decimal digits in hex: 0x16 stands for 16 Gb/s. The limits
        // follow from the factors, such as 16 x 0.876875 = 14.03. At 32 Gb/s the rate 28.4 is
        // under the ceiling of 34 but is 101 percent of 28.05, so it is refused as well.
        const Case cases[] = {
            {0x08, 8.5f, 8.51f}, {0x10, 10.52f, 10.53f}, {0x16, 14.03f, 14.04f},
            // 32 Gb/s: the ceiling (34) lies above the line rate (28.05), whose
            // 100 percent is the highest share.
            {0x32, 28.05f, 28.4f},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.speed_code);
            // The speed is written straight into the device record, so each row changes the port
            // for the validation that follows without building another host.
            vhtest::port(kId1).DevicePortProperty.PortSpeed = c.speed_code;
            UservPortQoSParameters beyond = record_of(rate(c.beyond));
            EXPECT_EQ(validate(beyond), MORIX_QOS_RATE_OUT_OF_RANGE);
            UservPortQoSParameters within = record_of(rate(c.within));
            // Only the range status is ruled out. A rate at the ceiling is about 100 percent,
            // which may still be refused because the other vPorts need a share, as the 8.5 Gb/s
            // row of the test before shows.
            EXPECT_NE(validate(within), MORIX_QOS_RATE_OUT_OF_RANGE);
            EXPECT_EQ(within.BwType, QOS_BW_TYPE_PERCENT);
        }
    });
}

TEST_F(QoSUpdate, ValuesThatCannotBeConvertedAreRefused) {
    on_qos_host([] {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        // NaN compares false with every bound, so a plain range test lets it through. The others
        // do not fit a 32-bit integer, and C++ leaves such a conversion undefined. 2147483648 is 2
        // to the 31st, the first value past the signed limit.
        const float values[] = {std::nanf(""), kInf, -kInf, 1e30f, -1e30f, 2147483648.0f};
        // A rate, a percentage, a request of type 0 without a bandwidth kind, and a request that
        // only locks. The last one has no use for the value, yet a value that cannot be converted
        // refuses it too.
        const Request shapes[] = {
            rate(0.0f), percent(kId1, 0.0f), {kId1, -1, -1, 0, VPORT_QOS_NOT_GIVEN, 0.0f}, {kId1, 1, -1},
        };
        for (const float value : values) {
            for (Request shape : shapes) {
                SCOPED_TRACE(std::to_string(value) + " type " + std::to_string(shape.type));
                shape.value = value;
                UservPortQoSParameters record = record_of(shape);
                std::uint32_t flag = 0;
                EXPECT_EQ(validate(record, &flag), MORIX_QOS_RATE_OUT_OF_RANGE);
                EXPECT_EQ(flag, 0u);
            }
        }
        EXPECT_EQ(entry_of(kId1).QoSVal, 0) << "nothing applied";
        // The report shows the value as it was given.
        const Updated run = update({rate(std::nanf(""))});
        // The value stays NaN in the record up to the report, where the two-decimal format prints
        // it as nan.
        EXPECT_EQ(run.result, MORIX_QOS_RATE_OUT_OF_RANGE);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_NE(run.lines[0].find("(nan Gbps) is out of range!"), std::string::npos) << run.lines[0];
    });
}

TEST_F(QoSUpdate, VPortIdsAndTypes) {
    on_qos_host([] {
        struct Case {
            const char* what;
            Request request;
            std::uint32_t status;
        };
        // The last two rows differ in where the lookup ends: the physical port's WWPN is known but
        // is no vPort, while the unknown one is not listed at all. The command has a message of
        // its own for each.
        const Case cases[] = {
            {"id 15 passes the id test", {kId15, 1, -1}, 0},
            {"id 16 does not", {kId16, 1, -1}, MORIX_QOS_DISABLED},
            {"type 2", {kId1, -1, -1, 2, 1, 10.0f}, MORIX_QOS_TYPE_REFUSED},
            {"type 0x7FFF", {kId1, -1, -1, 0x7FFF, 1, 10.0f}, MORIX_QOS_TYPE_REFUSED},
            {"a physical port", {kPhysical, 1, -1}, MORIX_VPORT_BAD_ARGUMENT},
            {"no such port", {kUnknown, 1, -1}, MORIX_VPORT_NOT_LISTED},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            UservPortQoSParameters record = record_of(c.request);
            EXPECT_EQ(validate(record), c.status);
        }
        // A type other than the entry's marks the port's QoS as changed; the
        // same type does not.
        ASSERT_EQ(entry_of(kId1).QoSType, QOS_TYPE_PRIORITY);
        // The first request moves the entry from priority to bandwidth and raises the flag. The
        // second finds the type already there, so the flag, set back to 0 in between, must stay 0
        // although the percentage changes from 10 to 5.
        UservPortQoSParameters by_bandwidth = record_of(percent(kId1, 10.0f));
        std::uint32_t flag = 0;
        EXPECT_EQ(validate(by_bandwidth, &flag), 0u);
        EXPECT_EQ(flag, 1u);
        EXPECT_EQ(entry_of(kId1).QoSVal, 10);
        by_bandwidth = record_of(percent(kId1, 5.0f));
        flag = 0;
        EXPECT_EQ(validate(by_bandwidth, &flag), 0u);
        EXPECT_EQ(flag, 0u);

        // Types refused by the lists and a request that sets nothing end in
        // the generic report, and the next request is handled.
        const Updated run = update({{kId1, -1, -1, 2, 1, 10.0f}, {kId1, -1, -1, 0x7FFF, 1, 10.0f}, {kId1}});
        // Validation alone answers MORIX_QOS_TYPE_REFUSED for these types, but the command returns
        // MORIX_QOS_NO_VPORT. The three lines show that this result does not end the run.
        EXPECT_EQ(run.result, MORIX_QOS_NO_VPORT);
        EXPECT_EQ(run.lines, (vhtest::Lines{generic_failure(kId1), generic_failure(kId1), generic_failure(kId1)}));
    });
}

// Every row of the report table: the first request gives the result, the
// second is handled only when the result goes on to the next request.
TEST_F(QoSUpdate, EveryResultWithItsStopOrNext) {
    // The follow-up request names another vPort and a small share, so that its success line
    // depends only on whether the command got that far.
    const Request next = percent(kId3, 10.0f);
    const std::string next_line = "Successfully updated QoS Settings for vPort WWPN: " + colon(kId3);
    // An empty arrange function means that the row needs no preparation. Lines are compared for
    // each row, the result only for rows that stop.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Request request;
        std::uint32_t result;
        std::string message;
        bool stops;
    };
    // The stored enable states vanish with the file, so the flags are set in the entries
    // themselves. The requests then pass the enabled test and fail where the new state should be
    // written.
    const auto without_alias_file = [] {
        std::remove(TUVOGetAliasFileName());
        entry_of(kId1).QoSSettingEnable = 1;
        entry_of(kId3).QoSSettingEnable = 1;
    };
    const Case cases[] = {
        {"success", {}, percent(kId1, 30.0f), 0, "Successfully updated QoS Settings for vPort WWPN: " + colon(kId1),
         false},
        {"not a vPort", {}, {kPhysical, 1, -1}, MORIX_VPORT_BAD_ARGUMENT,
         "Specified WWPN=" + colon(kPhysical) + " is not a virtual port!", true},
        {"no such vPort", {}, {kUnknown, 1, -1}, MORIX_VPORT_NOT_LISTED,
         "Unable to find a vPort with WWPN=" + colon(kUnknown) + "!", true},
        {"locked", [] { ASSERT_EQ(SetQoSLockState(&entry_of(kId1), "true", 1), 0u); }, percent(kId1, 20.0f),
         MORIX_QOS_VPORT_LOCKED,
         "Unable to update vPort " + colon(kId1) + ".  The selected vPort is currently locked!", false},
        {"enable state not stored", without_alias_file, {kId1, -1, 0}, MORIX_QOS_VPORT_ENABLE_NOT_STORED,
         "Failed to update QoS enable state of vPort " + colon(kId1) + "!", false},
        {"lock state not stored", without_alias_file, {kId1, 1, -1}, MORIX_QOS_VPORT_LOCK_NOT_STORED,
         "Failed to update QoS locked state of vPort " + colon(kId1) + "!", false},
        {"rate out of range", {}, rate(9000.0f, VPORT_QOS_UNIT_MBPS), MORIX_QOS_RATE_OUT_OF_RANGE,
         "Unable to update vPort " + colon(kId1) + ".  The new QoS bandwidth speed (9000.00 Mbps) is out of range!",
         true},
        {"over the budget",
         [] {
             // Locks kId3 at 95 percent, which leaves 5 for the others, so the 50 percent asked
             // for kId1 cannot fit. This update runs inside the same process, ahead of the one
             // being tested.
             const Updated locked = update({{kId3, 1, -1, 1, 1, 95.0f}});
             ASSERT_EQ(locked.result, 0u);
         },
         percent(kId1, 50.0f), MORIX_QOS_BUDGET_EXCEEDED,
         "Unable to update vPort " + colon(kId1) + ".  The new QoS value exceeds the maximum QoS limit!", true},
        {"disabled", {}, {kId16, 1, -1}, MORIX_QOS_DISABLED,
         "QoS settings of vPort " + colon(kId16) + " is currently disabled!", false},
        {"any other result", {}, {kId1, -1, -1, 2, 1, 10.0f}, MORIX_QOS_NO_VPORT, generic_failure(kId1), false},
    };
    // Each row gets its own host in a fresh process. A lock, a removed alias file or a used-up
    // budget therefore cannot reach the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        on_qos_host([&] {
            if (c.arrange) c.arrange();
            if (::testing::Test::HasFatalFailure()) return;
            const Updated run = update({c.request, next});
            ASSERT_FALSE(run.lines.empty());
            EXPECT_EQ(run.lines[0], c.message);
            if (c.stops) {
                EXPECT_EQ(run.lines.size(), 1u);
                EXPECT_EQ(run.result, c.result);
            } else {
                ASSERT_EQ(run.lines.size(), 2u);
                EXPECT_EQ(run.lines[1], next_line);
            }
        });
    }
}

TEST_F(QoSUpdate, LockAndPercentageAppliedToTheAdapterList) {
    on_qos_host([] {
        // Lock and percentage come in one request. The lock does not block the percentage that
        // arrives with it, but it does block the next request for the same vPort.
        Updated run = update({{kId1, 1, -1, 1, 1, 40.0f}});
        EXPECT_EQ(run.result, 0u);
        EXPECT_EQ(entry_of(kId1).QoSVal, 40);
        EXPECT_EQ(entry_of(kId1).QoSSettingLock, 1);
        run = update({percent(kId3, 20.0f), percent(kId1, 10.0f)});
        // The result is that of the last request, the locked one. The success for kId3 before it
        // shows only in the lines and in the entry's value.
        EXPECT_EQ(run.result, MORIX_QOS_VPORT_LOCKED);
        EXPECT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(entry_of(kId3).QoSVal, 20);
        EXPECT_EQ(entry_of(kId1).QoSVal, 40) << "locked";
        EXPECT_EQ(GetQoSLockState(&entry_of(kId1), nullptr, 1), 1u) << "stored";
    });
}

TEST_F(QoSUpdate, XmlPerRequest) {
    on_qos_host([] {
        ASSERT_EQ(SetQoSLockState(&entry_of(kId3), "true", 1), 0u);
        // The list is filled directly instead of through the update helper, so that XML output is
        // on for the command alone.
        queue({percent(kId1, 30.0f), percent(kId3, 20.0f)});
        bXmlOutPut = 1;
        std::uint32_t result = 1;
        const vhtest::Lines lines = vhtest::printed_by([&] { result = UpdateVirtualPorts(physical()); });
        bXmlOutPut = 0;
        EXPECT_EQ(result, MORIX_QOS_VPORT_LOCKED);
        const std::string xml = text_of(lines);
        // Counts matches by searching on from one character past the last hit. A count of exactly
        // one catches both a missing part and a repeated one.
        const auto count = [&](const std::string& part) {
            std::size_t n = 0;
            for (std::size_t at = xml.find(part); at != std::string::npos; at = xml.find(part, at + 1)) ++n;
            return n;
        };
        // Each request has an HBA element and a status of its own, while the XML declaration opens
        // the whole report once. The status is a plain 0 or 1, not the result code that the
        // function returns.
        EXPECT_EQ(count("<HBA>"), 2u);
        EXPECT_EQ(count("</HBA>"), 2u);
        EXPECT_EQ(count("<Status> 0 </Status>"), 1u);
        EXPECT_EQ(count("<Status> 1 </Status>"), 1u);
        EXPECT_EQ(count("The selected vPort is currently locked!"), 1u);
        EXPECT_EQ(count("Successfully updated"), 0u) << "success carries no message";
        EXPECT_LT(xml.find("<Status> 0 </Status>"), xml.find("<Status> 1 </Status>"));
        EXPECT_EQ(count("<?xml"), 1u);
    });
}

// ---- Virtual fabrics ----------------------------------------------------------

class VirtualFabricUpdate : public ::testing::Test {
protected:
    // These tests run without a host and share the process-wide lists, so both are emptied first.
    // CreateUservSANs then builds the starting set, in which fabric 4 has level 2 and fabric 9
    // does not exist.
    void SetUp() override {
        FreeUservSANList();
        FreeParsingvSANList();
        CreateUservSANs();
        bXmlOutPut = 0;
    }
    void TearDown() override {
        bXmlOutPut = 0;
        FreeParsingvSANList();
        FreeUservSANList();
    }
    // Starts at the list head and overwrites it, so the parsing list must be empty. That holds
    // because each update frees the list before the next requests are queued.
    static void queue_vsans(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& requests) {
        UserVSAN** tail = &g_ParsingVSANList;
        for (const auto& [id, level] : requests) {
            auto* record = static_cast<UserVSAN*>(CoreZMalloc(sizeof(UserVSAN)));
            ASSERT_NE(record, nullptr);
            record->vSANid = id;
            record->QoSLevel = level;
            *tail = record;
            tail = &record->next;
        }
    }
    static std::uint32_t level_of(std::uint32_t id) {
        for (const UserVSAN* vsan = GetUserVSANList(); vsan != nullptr; vsan = vsan->next)
            if (vsan->vSANid == id) return vsan->QoSLevel;
        // Stands for a fabric that is not in the list. It lies outside the levels used here, so it
        // cannot match an expected one.
        return 99;
    }
};

TEST_F(VirtualFabricUpdate, LevelSetWithRebootFlag) {
    queue_vsans({{3, 6}});
    bXmlOutPut = 1;
    std::uint32_t result = 1;
    const vhtest::Lines lines = vhtest::printed_by([&] { result = UpdateVirtualFabrics(nullptr); });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(level_of(3), 6u);
    EXPECT_EQ(g_ParsingVSANList, nullptr);
    const std::string xml = text_of(lines);
    EXPECT_NE(xml.find("<VF Id=\"3\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Status> 0 </Status>"), std::string::npos);
    EXPECT_NE(xml.find("<Reboot> 1 </Reboot>"), std::string::npos);

    // A second command in the same process works on a newly queued list, this time with console
    // output, where success is a single line.
    queue_vsans({{4, 7}});
    bXmlOutPut = 0;
    EXPECT_EQ(vhtest::printed_by([&] { result = UpdateVirtualFabrics(nullptr); }),
              vhtest::Lines{"VF QoS Priority Settings completed with good status for VF 4"});
    EXPECT_EQ(result, 0u);
}

TEST_F(VirtualFabricUpdate, MissingFabricEndsTheCommand) {
    queue_vsans({{9, 2}, {4, 7}});
    std::uint32_t result = 0;
    EXPECT_EQ(vhtest::printed_by([&] { result = UpdateVirtualFabrics(nullptr); }),
              vhtest::Lines{"Virtual Fabric 9 does not exist!"});
    EXPECT_EQ(result, MORIX_VSAN_NOT_FOUND);
    // Level 2 is what the starting set gave fabric 4. The 7 asked for by the second request never
    // arrives, because the missing fabric 9 ends the command, yet both requests are freed.
    EXPECT_EQ(level_of(4), 2u) << "the later request is not handled";
    EXPECT_EQ(g_ParsingVSANList, nullptr);

    queue_vsans({{9, 2}});
    bXmlOutPut = 1;
    const std::string xml = text_of(vhtest::printed_by([&] { result = UpdateVirtualFabrics(nullptr); }));
    EXPECT_EQ(result, MORIX_VSAN_NOT_FOUND);
    EXPECT_NE(xml.find("<VF Id=\"9\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Status> 1 </Status>"), std::string::npos);
    EXPECT_NE(xml.find("Virtual Fabric 9 does not exist!"), std::string::npos);
}

}  // namespace
