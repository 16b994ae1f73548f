// The update dispatcher over the simulated host: the family of every chip
// type, the refusals before any family, the ports that carry an update and
// the count, each family's branch rules with updater doubles, the branches
// whose updaters are not carried yet, and the run over all adapters.
#include "host_internal.h"
#include "optionromfile_internal.h"
#include "morix/optionromupdate.h"
#include "morix/optionstate.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "../src/modeltext.h"
#include "../src/optionromupdate_seam.h"
#include "flash_versions_host.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using morix::flash::dispatch::ScopedUpdaters;
using morix::flash::dispatch::Updaters;

// ---- hosts ---------------------------------------------------------------------

// Host numbers of the ports of the dispatch host.
constexpr std::uint32_t kOnePort = 1;                 // 0x2532, one port
// The simulated port names end in the host number, so this port shows up as 14 hex (20 decimal) at
// the end of the name in the virtual-port refusal messages below.
constexpr std::uint32_t kVirtual = 20;                // virtual port on it
constexpr std::uint32_t kTwoPorts[] = {2, 3};         // 0x2532, two ports
constexpr std::uint32_t kFourPorts[] = {4, 5, 6, 7};  // 0x2532, four ports
constexpr std::uint32_t kFcoe = 8;                    // an FCoE function
constexpr std::uint32_t kPelko = 9;                   // 0x2261, family 13
constexpr std::uint32_t kVint = 10;                   // 0x2281, family 14
constexpr std::uint32_t kWenna = 11;                  // 0x8031, family 11
constexpr std::uint32_t kDrusa = 12;                  // 0x8044, family 12
constexpr std::uint32_t kK4x = 13;                    // 0x8021, family 10
constexpr std::uint32_t kConverged = 14;              // 0x8001, family 9

// Builds one host with a port for each dispatcher branch, so a test picks its branch by host
// number alone. The virtual port hangs on the one-port adapter, and the FCoE function has the same
// device id as the ordinary 0x2532 boards. Its different treatment therefore comes from the
// interface type and not from the chip.
json dispatch_host() {
    json one = fvtest::adapter("E1", 0x2532, {kOnePort});
    one["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    json fcoe = bktest::adapter(
        "FC", 0x2532,
        json::array({bktest::function(0x60, 0, 0, json::array({bktest::phys_port(kFcoe, {{"interface_type", 4}})}))}));
    return bktest::host(json::array({
        one,
        fvtest::adapter("E2", 0x2532, {kTwoPorts[0], kTwoPorts[1]}),
        fvtest::adapter("E4", 0x2532, {kFourPorts[0], kFourPorts[1], kFourPorts[2], kFourPorts[3]}),
        fcoe,
        fvtest::adapter("Q", 0x2261, {kPelko}),
        fvtest::adapter("D", 0x2281, {kVint}),
        fvtest::adapter("W", 0x8031, {kWenna}),
        fvtest::adapter("R", 0x8044, {kDrusa}),
        fvtest::adapter("K", 0x8021, {kK4x}),
        fvtest::adapter("C", 0x8001, {kConverged}),
    }));
}

SDMDevice* port(std::uint32_t host_no) { return fvtest::port_of(host_no); }

// In a fresh process: `host` loaded, its adapters supported by the tool's
// properties file, the inventory built; then `body`.
void on_host(const json& host, const std::function<void()>& body) {
    // The body may change globals such as g_HostType, bMenu or the stored request without
    // affecting other tests, because the process ends with it. Captures by reference work, but
    // values assigned in the body do not come back to the caller.
    vhtest::on_view_host(host, body, {.before_inventory = [] {
                             // Both steps have to precede the inventory: a port that the inventory
                             // does not list as supported gets family 7, and the branch tests
                             // would then see refusals only.
                             ASSERT_EQ(OSSInitCriticalSection(), 0);
                             rbtest::use_installation("", rbtest::supported_line(0x0001));
                         }});
}

// Reads the host number back from the last byte of the port name, so it holds for host numbers up
// to 255. A copied record with a changed chip id still reports the port it was copied from.
std::uint32_t host_of(const SDMDevice* d) { return d->DevicePortProperty.WWN[7]; }

// ---- doubles --------------------------------------------------------------------

// One updater call as a double saw it.
struct Call {
    // Taken from the record the updater received, which lets a test tell a port from its sibling.
    std::uint32_t host;
    // The value after the dispatcher has weighed the activation request, which can differ from the
    // one the test passed in. It stays 0 for updaters that take no such parameter.
    std::uint16_t disable_reset;
    std::uint32_t arg;  // region, image set or detail where the updater takes one
    bool operator==(const Call&) const = default;
};

// Records every call and answers from a script (0 once it runs out).
class Double {
public:
    // One answer is used up per call, in order. With {0, 34} the first call succeeds, the second
    // fails with 34 and a third gets 0 again.
    explicit Double(std::vector<std::uint32_t> answers = {}) : answers_(answers.begin(), answers.end()) {}
    std::uint32_t answer(const SDMDevice* d, std::uint16_t disable_reset = 0, std::uint32_t arg = 0) {
        // The call is recorded before the answer is chosen, so refused and failing calls appear in
        // the list as well.
        calls.push_back({host_of(d), disable_reset, arg});
        if (answers_.empty()) return 0;
        const std::uint32_t a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // The returned function holds a pointer to this object, so the double must outlive the
    // installed table. Assigning a new Double to the same variable keeps the address: the table
    // stays valid while the script and the recorded calls are replaced.
    morix::flash::dispatch::FileUpdater file() {
        return [this](SDMDevice* d, const char*) { return answer(d); };
    }
    morix::flash::dispatch::ResetUpdater with_reset() {
        return [this](SDMDevice* d, const char*, std::uint16_t r) { return answer(d, r); };
    }
    // Keeps call order and repeats, so comparing it with an expected list also checks that the
    // first port is written before its sibling.
    std::vector<std::uint32_t> hosts() const {
        std::vector<std::uint32_t> h;
        for (const Call& c : calls) h.push_back(c.host);
        return h;
    }
    std::vector<Call> calls;

private:
    std::deque<std::uint32_t> answers_;
};

// Every updater a double, so that no branch is left pending.
struct AllDoubles {
    Double region, bios, converged, k4x, wenna, drusa, pelko_offline, pelko_online, vint, factory, analyze;
    Updaters table() {
        // Starting from the library's table keeps entries that are not replaced below, such as
        // online_supported, callable. A test that depends on such an entry has to set it itself,
        // as the family 13 tests do.
        Updaters u = morix::flash::dispatch::library_updaters();
        u.region_update = region.file();
        u.std_bios = bios.file();
        u.converged = converged.with_reset();
        u.k4x = k4x.with_reset();
        u.wenna = wenna.with_reset();
        u.drusa = drusa.with_reset();
        u.pelko_offline = pelko_offline.with_reset();
        u.pelko_online = pelko_online.with_reset();
        // The preferred image set is recorded in the general argument field. The cast to unsigned
        // is repeated on the expected side of the comparison, so a negative value would still
        // match.
        u.vint_online = [this](SDMDevice* d, const char*, std::uint16_t r, std::int32_t primary) {
            return vint.answer(d, r, static_cast<std::uint32_t>(primary));
        };
        // The last argument has two meanings: family 11 passes the requested region, family 13 the
        // number of the image set. The double only stores it, and the test has to know which one
        // applies.
        u.factory_region = [this](SDMDevice* d, const char*, std::uint32_t region_or_set) {
            return factory.answer(d, 0, region_or_set);
        };
        u.analyze = [this](SDMDevice* d, const char*, std::int32_t detail) {
            return analyze.answer(d, 0, static_cast<std::uint32_t>(detail));
        };
        // By default the adapter reports no online capability, so family 13 takes the offline
        // updater whatever online_supported answers. Tests of the online path replace this entry.
        u.capabilities = [](SDMDevice*, std::uint64_t* word) {
            *word = 0;
            return 1203u;
        };
        // Answers with an error and leaves both outputs unwritten, so a caller must not read them
        // after a nonzero result.
        u.active_region = [](SDMDevice*, std::uint32_t, std::uint8_t*, std::uint16_t*) { return 35u; };
        return u;
    }
};

// The tool's preference file with these lines, for the life of the object.
class Preferences {
public:
    // Needs BRENIK_ROOT in the environment, because a std::string cannot be built from a null
    // pointer. The file name is fixed, so a later object overwrites the file of an earlier one,
    // and two should not be alive with different lines.
    explicit Preferences(const std::string& lines) {
        path_ = std::string(std::getenv("BRENIK_ROOT")) + "/dispatch.properties";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before its path is published in the global.
        std::ofstream(path_) << lines;
        // The old path must be saved before the next line overwrites it, since the destructor
        // restores it from this copy.
        std::snprintf(saved_, sizeof saved_, "%s", g_TUVOConfigFileName);
        std::snprintf(g_TUVOConfigFileName, sizeof g_TUVOConfigFileName, "%s", path_.c_str());
    }
    // Restores the path only. The written file stays on disk, where nothing points to it any more.
    ~Preferences() { std::snprintf(g_TUVOConfigFileName, sizeof g_TUVOConfigFileName, "%s", saved_); }
    // A copy would restore the saved path a second time, possibly after another object had set its
    // own.
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

private:
    std::string path_;
    char saved_[TUVO_PATH_SIZE] = {};
};

// A request of keyword "all" and, when given, region; activation as given.
void request(std::optional<std::uint32_t> region = std::nullopt, bool activate = false) {
    // Drops the previous request first, so a region from an earlier loop pass cannot leak into
    // this one.
    freeUserOptionROMReq();
    // A null keyword and value make the plain request. A failing ASSERT leaves only this helper
    // and the calling test runs on, so look at the first reported failure when several follow.
    ASSERT_EQ(addUserOptionROMRequest(nullptr, nullptr), 0u);
    if (region) {
        // The region travels as decimal text: 0xFF is passed as "255" and 0xA4 as "164".
        ASSERT_EQ(addUserOptionROMRequest("region", std::to_string(*region).c_str()), 0u);
    }
    // The activation choice is stated in both directions, so no test relies on the default of a
    // fresh request.
    ASSERT_EQ(addUserOptionROMRequest("act", activate ? "1" : "0"), 0u);
}

// What one dispatcher call left behind: its return value, the counter it may or may not have
// written, and the text it printed.
struct Outcome {
    std::uint32_t status;
    std::uint16_t count;
    std::string printed;
};

// A start value that no expected count equals. It separates a refusal that returns before the
// counter is written from a path that ends by writing 0.
constexpr std::uint16_t kUntouched = 0x7777;

// The doubles ignore the file name, so "image.bin" need not exist. With the library's own updaters
// the same name serves as the missing file. A request should be in place before the call.
Outcome update(SDMDevice* device, int all_ports = 0, std::uint16_t disable_reset = 0) {
    Outcome o{0, kUntouched, {}};
    o.printed = fvtest::printed(
        [&] { o.status = updateOptionROMSingleHBA(device, "image.bin", &o.count, all_ports, disable_reset); });
    return o;
}

// Returns the raw bytes of the model, blanks included, unlike update_model_text, which removes
// them. The length is bounded because a model of 32 characters fills the field without a
// terminator.
std::string model_text(const SDMDevice* d) {
    return std::string(d->DeviceNodeProperty.Model,
                       strnlen(d->DeviceNodeProperty.Model, sizeof d->DeviceNodeProperty.Model));
}

// ---- model text ----------------------------------------------------------------

// The OEM's adapters (isULMOHBA) carry "-S"; a text without room for it
// keeps 29 characters.
TEST(OptionRomModelText, CleanedCutAndMarkedForTheOem) {
    struct Case {
        std::string model;  // the node property's bytes (up to 32, unterminated when 32)
        bool oem;
        std::string text;
    };
    // Fills the whole property field, so the code under test meets text that has no terminating
    // zero.
    const std::string long32(32, 'M');
    // Results are at most 31 characters long. For the OEM, 29 characters plus "-S" just fit. With
    // 30 the marker would need 32, so the text is cut back to 29 first. A model that already
    // contains "-S", such as "BK-S2532", is left alone.
    const Case cases[] = {
        {"BK-2532", false, "BK-2532"},
        {" BK 2532\x01", false, "BK2532"},
        {"BK-2532", true, "BK-2532-S"},
        {"BK-S2532", true, "BK-S2532"},
        {std::string(29, 'M'), true, std::string(29, 'M') + "-S"},
        {std::string(30, 'M'), true, std::string(29, 'M') + "-S"},
        {long32, true, std::string(29, 'M') + "-S"},
        {long32, false, std::string(31, 'M')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The zeroed record supplies the terminator for shorter models, since the copy below
        // brings none.
        SDMDevice d{};
        std::memcpy(d.DeviceNodeProperty.Model, c.model.data(), c.model.size());
        d.DeviceChipProperty.SubVendorID = 0x1E6B;
        // The vendor id is the same in both cases, so the subsystem id alone decides whether the
        // adapter counts as the OEM's.
        d.DeviceChipProperty.SubSystemID = c.oem ? 0x0170 : 0x0001;
        EXPECT_EQ(morix::flash::update_model_text(d), c.text);
    }
}

// ---- families ----------------------------------------------------------------------

// A record of the one-port adapter's port standing for another chip: the
// chip types the FC library never presents, and the host and board
// conditions, are reached with hand-built records over a real port.
SDMDevice as_chip(std::uint16_t device_id, std::uint16_t ssvid = 0x1E6B, std::uint16_t ssdid = 0x0001) {
    // Copies the whole record, so the port and node names still match the inventory and only the
    // chip and board look different. It reads a loaded host and is therefore usable only inside an
    // on_host body.
    SDMDevice d = *port(kOnePort);
    d.DeviceChipProperty.DeviceID = device_id;
    d.DeviceChipProperty.SubVendorID = ssvid;
    d.DeviceChipProperty.SubSystemID = ssdid;
    return d;
}

// Sets g_HostType before each question because the answer depends on it at the time of the call.
// Chip type 4, for example, is family 2 on "Linux" and family 5 on "IA64", while chip type 5 is
// family 8 on both.
TEST(OptionRomFamily, ChipTypeHostAndBoardChooseTheFamily) {
    struct Case {
        std::uint16_t device_id;
        // Text and not a number, because the last row stands for an id that has no chip type in
        // the table. It serves only to label a failure.
        const char* chip;
        OptionRomUpdateType family;
        OptionRomUpdateType on_ia64;
    };
    const Case cases[] = {
        {0x2100, "0", 7, 7},
        {0x2200, "1", 4, 4},
        {0x2300, "2", 2, 5},
        {0x2310, "3", 2, 5},
        {0x2312, "4", 2, 5},
        {0x2322, "5", 8, 8},
        {0x6312, "6", 3, 5},
        {0x6322, "7", 3, 5},
        {0x5422, "8", 1, 1},
        {0x5432, "9", 1, 1},
        {0x2422, "10", 1, 1},
        {0x2432, "11", 1, 1},
        {0x2532, "12", 1, 1},
        {0x8432, "13", 1, 1},
        {0x8000, "14", 7, 7},
        {0x8001, "15", 9, 9},
        {0x8020, "16", 6, 6},
        {0x8021, "17", 10, 10},
        {0x8022, "18", 6, 6},
        {0x8023, "19", 6, 6},
        {0x8030, "20", 6, 6},
        {0x8031, "21", 11, 11},
        {0x8032, "22", 6, 6},
        {0x8033, "23", 6, 6},
        {0x2031, "24", 11, 11},
        {0x2061, "25", 13, 13},
        {0x8044, "26", 12, 12},
        {0x2281, "27", 14, 14},
        {0x1234, "unknown id (8 Gb)", 1, 1},
    };
    on_host(dispatch_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("chip type ") + c.chip);
            SDMDevice d = as_chip(c.device_id);
            std::snprintf(g_HostType, sizeof g_HostType, "%s", "Linux");
            EXPECT_EQ(doYDQCheckForOptionROM(&d), c.family);
            // The second spelling shows that neither letter case nor trailing text keeps the host
            // type from being recognised.
            for (const char* ia64 : {"IA64", "ia64 server"}) {
                std::snprintf(g_HostType, sizeof g_HostType, "%s", ia64);
                EXPECT_EQ(doYDQCheckForOptionROM(&d), c.on_ia64) << ia64;
            }
        }
        // Has to go back before the board checks. With the host type still IA64, chip types 2 to 4
        // would answer 5 for the host and not for the board, and the test would pass for the wrong
        // reason.
        std::snprintf(g_HostType, sizeof g_HostType, "%s", "Linux");

        // The two OEM boards refuse chip types 2 to 4 only.
        for (const auto& [ssvid, ssdid] : {std::pair{0x1E6B, 0x0131}, std::pair{0x103C, 0x12BA}}) {
            SCOPED_TRACE(ssdid);
            for (const std::uint16_t id : {0x2300, 0x2310, 0x2312}) {
                SDMDevice d = as_chip(id, ssvid, ssdid);
                EXPECT_EQ(doYDQCheckForOptionROM(&d), 5u);
            }
            // Chip type 6 is refused on an IA64 host but not on these boards, so the two
            // conditions cover different sets of chips.
            SDMDevice chip6 = as_chip(0x6312, ssvid, ssdid);
            EXPECT_EQ(doYDQCheckForOptionROM(&chip6), 3u);
        }
        // Differs from the refused subsystem id 0x0131 by one, which shows that the match is
        // exact.
        SDMDevice other_board = as_chip(0x2312, 0x1E6B, 0x0132);
        EXPECT_EQ(doYDQCheckForOptionROM(&other_board), 2u);

        // No device, and a port the inventory does not list as supported.
        EXPECT_EQ(doYDQCheckForOptionROM(nullptr), 7u);
        SDMDevice unknown = as_chip(0x2532);
        // Both names are changed so that neither can match an inventory entry. Without this the
        // record would be family 1, as its chip id says.
        unknown.DevicePortProperty.WWN[7] = 0xEE;
        unknown.DeviceNodeProperty.WWN[7] = 0xEE;
        EXPECT_EQ(doYDQCheckForOptionROM(&unknown), 7u);
    });
}

TEST(OptionRomFamily, InboxDriverRefusesChipType12Only) {
    // The three adapters differ in chip, while the driver version belongs to the host and applies
    // to them all. Port 1 has chip type 12, port 2 type 11 and port 3 type 25.
    json host = bktest::host(json::array({fvtest::adapter("E1", 0x2532, {1}), fvtest::adapter("L", 0x2432, {2}),
                                          fvtest::adapter("Q", 0x2261, {3})}),
                             {{"version", "7.08.1233.1-vmw"}});
    on_host(host, [] {
        EXPECT_EQ(doYDQCheckForOptionROM(port(1)), 120u);
        EXPECT_EQ(doYDQCheckForOptionROM(port(2)), 1u);
        // The family question still answers 13 here although the dispatcher refuses the same port
        // with 120 below. The two checks are separate, and changing one does not change the other.
        EXPECT_EQ(doYDQCheckForOptionROM(port(3)), 13u);

        AllDoubles doubles;
        const ScopedUpdaters installed(doubles.table());
        request();
        // Chip type 12 is refused before the family is asked; so is every
        // chip above 11 (the family would not refuse 25).
        for (const std::uint32_t h : {1u, 3u}) {
            SCOPED_TRACE(h);
            const Outcome o = update(port(h));
            EXPECT_EQ(o.status, 120u);
            // This refusal returns early and leaves the caller's counter alone, so callers have to
            // initialise it.
            EXPECT_EQ(o.count, kUntouched);
            EXPECT_EQ(o.printed, "Command aborted (Unsupported OS or driver)!\n");
        }
        // The control case: chip type 11 on the same host and driver reaches its updater, so the
        // refusals above depend on the chip.
        const Outcome older = update(port(2));
        EXPECT_EQ(older.status, 0u);
        EXPECT_EQ(doubles.region.hosts(), std::vector<std::uint32_t>{2});
        EXPECT_TRUE(doubles.pelko_offline.calls.empty());
    });
}

// ---- refusals before the family ------------------------------------------------------

TEST(OptionRomDispatch, RefusalsBeforeAnyFamily) {
    on_host(dispatch_host(), [] {
        AllDoubles doubles;
        const ScopedUpdaters installed(doubles.table());
        request();

        // A missing device takes the path to the end of the function and writes a count of 0,
        // unlike the two refusals that follow, which return with the counter untouched.
        const Outcome none = update(nullptr);
        EXPECT_EQ(none.status, 8u);
        EXPECT_EQ(none.count, 0u) << "the count is written at the end";
        EXPECT_EQ(none.printed, "Adapter not found!\n");

        const Outcome virt = update(port(kVirtual));
        EXPECT_EQ(virt.status, 286u);
        EXPECT_EQ(virt.count, kUntouched);
        EXPECT_EQ(virt.printed, "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:14)!\n");

        // The refusal names the adapter by its cleaned model text, so the expected message is
        // built with the same function.
        const Outcome fcoe = update(port(kFcoe));
        EXPECT_EQ(fcoe.status, 20u);
        EXPECT_EQ(fcoe.count, kUntouched);
        EXPECT_EQ(fcoe.printed, "Flash update/save option is unsupported with this HBA " +
                                    std::to_string(port(kFcoe)->DeviceNumber) + " (" +
                                    morix::flash::update_model_text(*port(kFcoe)) + ")!\n");
        // None of the three refusals may reach an updater, and the doubles would have recorded it.
        EXPECT_TRUE(doubles.region.calls.empty());

        // The menu has already chosen the port: its update status is not
        // asked again, and the family's branch answers (the FCoE function's
        // family 7 has no updater).
        bMenu = 1;
        // The same port answers 19 where it answered 20 before. Only bMenu has changed, so this
        // shows which check the menu skips.
        const Outcome chosen = update(port(kFcoe));
        bMenu = 0;
        EXPECT_EQ(chosen.status, 19u);
        EXPECT_EQ(chosen.printed, "Flash update is not supported with this HBA " +
                                      std::to_string(port(kFcoe)->DeviceNumber) + " (" +
                                      morix::flash::update_model_text(*port(kFcoe)) + ")!\n");
    });
}

// In XML mode a refusal is a status document; over all adapters it is only
// the adapter's status, without the document's frame or reboot element.
TEST(OptionRomDispatch, RefusalsInXmlMode) {
    on_host(dispatch_host(), [] {
        AllDoubles doubles;
        const ScopedUpdaters installed(doubles.table());
        request();
        bXmlOutPut = 1;
        struct Case {
            const char* name;
            SDMDevice* device;
            int all_adapters;
            std::uint32_t status;
            std::string error;
        };
        // The rows hold device pointers, so the table can only be built once the inventory exists,
        // inside the body.
        const Case cases[] = {
            {"no device", nullptr, 0, 8u, "Adapter not found!"},
            {"virtual port", port(kVirtual), 0, 286u,
             "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:14)!"},
            {"virtual port over all adapters", port(kVirtual), 1, 286u,
             "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:14)!"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // This global, and not the all-ports argument of the call, switches the document's
            // frame on and off. It goes back to 0 straight after the call so that the next row
            // starts clean.
            bAllHBA = c.all_adapters;
            const Outcome o = update(c.device);
            bAllHBA = 0;
            EXPECT_EQ(o.status, c.status);
            const std::string& text = o.printed;
            // The two status forms differ in their blanks around the values.
            std::string packed = text;
            // Blanks are removed from both the output and the expected message, so the comparison
            // covers the wording and the elements but not the spacing.
            std::erase(packed, ' ');
            std::string error = c.error;
            std::erase(error, ' ');
            EXPECT_NE(packed.find("<ErrorMsg>" + error + "</ErrorMsg>"), std::string::npos) << text;
            // The element holds 1 for both refusals although the function returns 8 or 286, so the
            // real code is found only in the return value.
            EXPECT_NE(packed.find("<Status>1</Status>"), std::string::npos) << text;
            const bool framed = c.all_adapters == 0;
            // A reverse search limited to position 0 tests for a prefix: the XML declaration has
            // to open the output when the document is framed and must not open it otherwise.
            EXPECT_EQ(text.rfind("<?xml", 0) == 0, framed) << text;
            EXPECT_EQ(packed.find("<Reboot>0</Reboot>") != std::string::npos, framed) << text;
            EXPECT_EQ(text.find("</Brenik>") != std::string::npos, framed) << text;
        }
        bXmlOutPut = 0;
        EXPECT_TRUE(doubles.region.calls.empty());
    });
}

// Every lockdown field except fw_update_flags is the same for each adapter built here, so a
// difference in the outcome comes from that flag. The model contains double blanks, which show
// whether a message uses the raw or the cleaned text.
json lockdown_adapter(const std::string& serial, std::uint32_t host_no, std::uint32_t fw_update_flags) {
    const json lockdown = {{"signature", "0x4B434F4C"},
                           {"mpi_fw_lockdown.lockdown_support", 0x7},
                           {"mpi_fw_lockdown.fw_update_disable_flags", fw_update_flags},
                           {"ydq_fw_lockdown", 1}};
    return bktest::adapter(
        serial, 0x2261,
        json::array({bktest::function(0x40 + static_cast<int>(host_no), 0, 0,
                                      json::array({bktest::phys_port(host_no, {{"attrib", 1u << 25}})}))}),
        {{"lockdown", lockdown}, {"mpi_version", {3, 2, 1, 0}}, {"model", "BK  LOCKED  2261"}});
}

TEST(OptionRomDispatch, FirmwareLockdownRefusesBeforeTheChipTests) {
    const json host = bktest::host(json::array({lockdown_adapter("L1", 1, 0x1), lockdown_adapter("L2", 2, 0x0)}));
    on_host(host, [] {
        AllDoubles doubles;
        const ScopedUpdaters installed(doubles.table());
        request();
        // The message carries the model with its blanks intact, which is why the expectation uses
        // model_text here and not update_model_text as in the other refusals.
        const Outcome locked = update(port(1));
        EXPECT_EQ(locked.status, 24u);
        EXPECT_EQ(locked.count, kUntouched);
        EXPECT_EQ(locked.printed, "Firmware update lockdown curently enabled with HBA " +
                                      std::to_string(port(1)->DeviceNumber) + " (" + model_text(port(1)) + ")!\n");
        // Lockdown support is present on this adapter too, but its update flag is 0. Support alone
        // must not refuse the update.
        const Outcome open = update(port(2));
        EXPECT_EQ(open.status, 0u);
        EXPECT_EQ(open.count, 1u);
        EXPECT_EQ(doubles.pelko_offline.hosts(), std::vector<std::uint32_t>{2});
    });
}

// ---- ports and count --------------------------------------------------------------------

TEST(OptionRomDispatch, PortsWrittenAndAdaptersCounted) {
    struct Case {
        const char* name;
        std::uint32_t host;
        int all_ports;
        std::vector<std::uint32_t> answers;
        std::uint32_t status;
        std::uint16_t count;
        // Hosts in the order in which the updater was called, including a call that failed.
        std::vector<std::uint32_t> written;
    };
    // Port indexes start at 1, so the port with index 3 is kFourPorts[2], host 6. With the script
    // {0, 34}, host 4 is written, host 6 fails, and the call returns 34 with a count of 0 although
    // one port was written. With {201} host 6 is never tried.
    const Case cases[] = {
        {"one port", kOnePort, 0, {}, 0, 1, {kOnePort}},
        {"two ports: no sibling", kTwoPorts[0], 0, {}, 0, 1, {kTwoPorts[0]}},
        {"four ports: the port with index 3 too", kFourPorts[0], 0, {}, 0, 1, {kFourPorts[0], kFourPorts[2]}},
        {"201 stops before the sibling", kFourPorts[0], 0, {201}, 201, 0, {kFourPorts[0]}},
        {"a failure stops before the sibling", kFourPorts[0], 0, {34}, 34, 0, {kFourPorts[0]}},
        {"the sibling's failure is returned", kFourPorts[0], 0, {0, 34}, 34, 0, {kFourPorts[0], kFourPorts[2]}},
        {"all ports: the second port carries the update itself", kTwoPorts[1], 1, {}, 0, 1, {kTwoPorts[1]}},
    };
    on_host(dispatch_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            AllDoubles doubles;
            doubles.region = Double(c.answers);
            const ScopedUpdaters installed(doubles.table());
            request();
            // The all-ports argument makes the second port of the two-port board acceptable.
            // Without it the same port is refused with 16 in the next test.
            const Outcome o = update(port(c.host), c.all_ports);
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.count, c.count);
            EXPECT_EQ(doubles.region.hosts(), c.written);
        }
    });
}

TEST(OptionRomDispatch, PortThatDoesNotCarryTheUpdate) {
    on_host(dispatch_host(), [] {
        AllDoubles doubles;
        const ScopedUpdaters installed(doubles.table());
        request();
        const std::string id = std::to_string(port(kTwoPorts[1])->DeviceNumber);
        // The counter is written as 0 here, unlike the early refusals that leave it untouched.
        const Outcome alone = update(port(kTwoPorts[1]));
        EXPECT_EQ(alone.status, 16u);
        EXPECT_EQ(alone.count, 0u);
        EXPECT_EQ(alone.printed, "Flash update is unsupported or disabled with current HBA " + id + " (BK-E2)!\n");
        // Changes the wording only: the status stays 16, so a caller that runs over all adapters
        // has to expect it from ports that were skipped as planned.
        bAllHBA = 1;
        const Outcome over_all = update(port(kTwoPorts[1]));
        bAllHBA = 0;
        EXPECT_EQ(over_all.status, 16u);
        EXPECT_EQ(over_all.printed,
                  "HBA " + id + " (BK-E2) does not need to be upgraded (Already at latest version).\n");
        EXPECT_TRUE(doubles.region.calls.empty());
    });
}

TEST(OptionRomDispatch, ActivationRequestOverridesTheResetChoice) {
    struct Case {
        bool activate;
        std::uint16_t disable_reset;
        std::uint16_t seen;
    };
    on_host(dispatch_host(), [] {
        // With activation requested, a disable_reset of 1 reaches the updater as 0. Without
        // activation the caller's value passes through unchanged, which the last two rows check
        // for 1 and 0.
        for (const Case& c : {Case{true, 1, 0}, Case{false, 1, 1}, Case{false, 0, 0}}) {
            SCOPED_TRACE(c.activate);
            AllDoubles doubles;
            const ScopedUpdaters installed(doubles.table());
            // Region 0xFF keeps family 11 on its ordinary updater. Region 0x01 or 0xA4 would go to
            // the factory path, which takes no reset choice.
            request(0xFF, c.activate);
            EXPECT_EQ(update(port(kWenna), 0, c.disable_reset).status, 0u);
            // Has to stop the body on failure, because the next line reads the first element.
            ASSERT_EQ(doubles.wenna.calls.size(), 1u);
            EXPECT_EQ(doubles.wenna.calls[0].disable_reset, c.seen);
        }
    });
}

// ---- family branches ------------------------------------------------------------------

// The oldest chips on hand-built records: each port is written on its own,
// and the variants count and refresh the second port differently.
TEST(OptionRomDispatch, StandardBootCodeFamiliesCountPerVariant) {
    struct Case {
        std::uint16_t device_id;
        std::uint32_t host;  // a port of the board it stands on
        std::vector<std::uint32_t> answers;
        std::uint32_t status;
        std::uint16_t count;
        std::vector<std::uint32_t> written;
    };
    // The ports with index 1 and 3 of the four-port board, the pair that is written together.
    const std::uint32_t first = kFourPorts[0];
    const std::uint32_t third = kFourPorts[2];
    // In families 2 and 4 each written port counts, so the pair gives 2, while family 3 gives 1
    // for the same two writes. When the sibling fails in family 2, the count stays at 1 for the
    // first port and the sibling's status 33 is returned.
    const Case cases[] = {
        {0x2312, kTwoPorts[0], {}, 0, 1, {kTwoPorts[0]}},  // family 2, two ports
        {0x2312, first, {}, 0, 2, {first, third}},         // family 2 with a sibling
        {0x6312, first, {}, 0, 1, {first, third}},         // family 3: one per adapter
        {0x2200, first, {}, 0, 2, {first, third}},         // family 4
        {0x2312, first, {201}, 201, 0, {first}},           // 201 is returned at once
        {0x2312, first, {0, 33}, 33, 1, {first, third}},   // the sibling's failure
    };
    on_host(dispatch_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.device_id << " host " << c.host);
            AllDoubles doubles;
            doubles.bios = Double(c.answers);
            const ScopedUpdaters installed(doubles.table());
            request();
            // Copied from the port under test and not made with as_chip, which stands on the
            // one-port adapter and so has no sibling to write.
            SDMDevice d = *port(c.host);
            d.DeviceChipProperty.DeviceID = c.device_id;
            const Outcome o = update(&d);
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.count, c.count);
            EXPECT_EQ(doubles.bios.hosts(), c.written);
        }
        // Refused families: 5 on an IA64 host, 6 unknown, 7 unsupported.
        AllDoubles doubles;
        const ScopedUpdaters installed(doubles.table());
        // The request of the last loop pass is still in force, so these calls get past the request
        // and are refused for their family alone.
        SDMDevice chip16 = as_chip(0x8020);
        const Outcome unknown = update(&chip16);
        EXPECT_EQ(unknown.status, 9u);
        // Only the start of the line is compared, up to the board ids, whose printed form this
        // test does not fix.
        EXPECT_EQ(
            unknown.printed.rfind("Unknown adapter type (HBA " + std::to_string(chip16.DeviceNumber) + " SSVID=0x", 0),
            0u)
            << unknown.printed;
        SDMDevice chip14 = as_chip(0x8000);
        EXPECT_EQ(update(&chip14).status, 19u);
        EXPECT_TRUE(doubles.bios.calls.empty());
    });
}

TEST(OptionRomDispatch, WennaRegionChoosesTheFactoryPath) {
    struct Case {
        std::uint32_t region;
        std::uint32_t factory_answer;
        std::uint32_t status;
        std::uint16_t count;
        bool factory;
    };
    // Regions 0x01 and 0xA4 go to the factory path, 0x07 and 0xFF to the ordinary updater. An
    // answer of 201 from the factory path is returned and still counted as 1, whereas the
    // multiboot and boot code branches return 201 with a count of 0.
    const Case cases[] = {
        {0x01, 0, 0, 1, true},  {0xA4, 201, 201, 1, true}, {0xA4, 34, 34, 0, true},
        {0x07, 0, 0, 1, false}, {0xFF, 0, 0, 1, false},
    };
    on_host(dispatch_host(), [&] {
        const std::string id = std::to_string(port(kWenna)->DeviceNumber);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.region);
            AllDoubles doubles;
            doubles.factory = Double({c.factory_answer});
            const ScopedUpdaters installed(doubles.table());
            request(c.region);
            const Outcome o = update(port(kWenna));
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.count, c.count);
            // Together with the next line this shows that exactly one of the two updaters runs for
            // each region.
            EXPECT_EQ(doubles.factory.calls.size(), c.factory ? 1u : 0u);
            EXPECT_EQ(doubles.wenna.calls.size(), c.factory ? 0u : 1u);
            if (c.factory) {
                EXPECT_EQ(doubles.factory.calls[0].arg, c.region);
                // An answer of 201 prints the same success line as 0, and only the failing answer
                // 34 changes the ending.
                const std::string ending =
                    c.status == 34 ? "Unable to update firmware of HBA " + id + " (BK-W)!\n"
                                   : "Firmware update completed successfully (Instance " + id + " - BK-W).\n";
                EXPECT_EQ(o.printed, "Updating Adapter FC FW... " + ending);
            }
        }
    });
}

TEST(OptionRomDispatch, DrusaNeedsTheUtilityPreferenceAndA0First) {
    on_host(dispatch_host(), [] {
        AllDoubles doubles;
        const ScopedUpdaters installed(doubles.table());
        request();
        // Comes before the preference file exists in this test, so it shows the refusal without
        // the setting.
        EXPECT_EQ(update(port(kDrusa)).status, 19u);
        EXPECT_TRUE(doubles.drusa.calls.empty());

        // Takes effect for the next call in the same process, so the setting must not be
        // remembered from an earlier update.
        const Preferences prefs("node.hba.utility.flash.enable=1\n");
        // Replaces the script after the table was installed. This works because the table points
        // at this variable, whose address stays the same.
        doubles.drusa = Double({201});
        const Outcome written = update(port(kDrusa));
        EXPECT_EQ(written.status, 201u);
        EXPECT_EQ(written.count, 0u) << "a first 201 is returned without the count";
        // The script is used up by now and the double answers 0, so the same port goes from an
        // uncounted 201 to a counted success.
        const Outcome done = update(port(kDrusa));
        EXPECT_EQ(done.status, 0u);
        EXPECT_EQ(done.count, 1u);
    });
}

TEST(OptionRomDispatch, ConvergedFamiliesCountTheUnactivatedWrite) {
    on_host(dispatch_host(), [] {
        // The two families have separate updaters but the same counting rule: this status is
        // returned unchanged and still counted, unlike a 201 from Drusa.
        for (const std::uint32_t h : {kConverged, kK4x}) {
            SCOPED_TRACE(h);
            AllDoubles doubles;
            doubles.converged = Double({0x20000100});
            doubles.k4x = Double({0x20000100});
            const ScopedUpdaters installed(doubles.table());
            request();
            const Outcome o = update(port(h));
            EXPECT_EQ(o.status, 0x20000100u);
            EXPECT_EQ(o.count, 1u);
            // Both doubles carry the same script, so the sum checks that one updater ran once,
            // without saying which.
            EXPECT_EQ(doubles.converged.calls.size() + doubles.k4x.calls.size(), 1u);
        }
    });
}

// Family 13: the firmware region goes to the factory path of the active
// image set; other regions online when the library and the adapter both
// can, else offline.
TEST(OptionRomDispatch, PelkoChoosesFactoryOnlineOrOffline) {
    struct Case {
        const char* name;
        std::uint32_t region;
        int library;               // online activation in the FC library
        std::uint32_t capability;  // the capability check's answer
        std::uint64_t word;
        std::uint32_t active_answer;  // primary image-status record
        std::uint8_t mask;
        const char* runs;  // "online", "offline" or the image set of the factory path
    };
    // The online path needs three things at once: the library's support, a capability answer of 0
    // and a nonzero capability word. Each of the offline rows takes away at least one. For region
    // 0x01 these values do not matter, and the active image set decides.
    const Case cases[] = {
        {"library and adapter online", 0xFF, 1, 0, 4, 0, 0, "online"},
        {"library without online activation", 0xFF, 0, 0, 4, 0, 0, "offline"},
        {"adapter without the capability", 0xFF, 1, 1203, 0, 0, 0, "offline"},
        {"capability answered with an empty word", 0xFF, 1, 0, 0, 0, 0, "offline"},
        {"neither", 0x07, 0, 1203, 0, 0, 0, "offline"},
        {"firmware to the active primary set", 0x01, 1, 0, 4, 0, 1, "1"},
        {"firmware to the secondary set", 0x01, 1, 0, 4, 0, 0, "2"},
        {"firmware with an invalid record", 0x01, 1, 0, 4, 35, 1, "2"},
    };
    on_host(dispatch_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            AllDoubles doubles;
            Updaters u = doubles.table();
            // This and the following functions refer to the current row, so they are valid only
            // within this loop pass, as is the table that holds them.
            u.online_supported = [&] { return c.library; };
            u.capabilities = [&](SDMDevice*, std::uint64_t* word) {
                *word = c.word;
                return c.capability;
            };
            // The mask is written only with a successful answer, as a real query would leave it.
            // In the last row the mask of 1 therefore never arrives, and the update goes to set 2
            // despite it.
            u.active_region = [&](SDMDevice*, std::uint32_t region, std::uint8_t* mask, std::uint16_t*) {
                EXPECT_EQ(region, 0x95u);
                if (c.active_answer == 0) *mask = c.mask;
                return c.active_answer;
            };
            const ScopedUpdaters installed(std::move(u));
            request(c.region);
            const Outcome o = update(port(kPelko));
            EXPECT_EQ(o.status, 0u);
            EXPECT_EQ(o.count, 1u);
            const std::string runs = c.runs;
            EXPECT_EQ(doubles.pelko_online.calls.size(), runs == "online" ? 1u : 0u);
            EXPECT_EQ(doubles.pelko_offline.calls.size(), runs == "offline" ? 1u : 0u);
            // A value that is not one of the two words is the number of the image set, which the
            // factory double received as its last argument.
            if (runs != "online" && runs != "offline") {
                ASSERT_EQ(doubles.factory.calls.size(), 1u);
                EXPECT_EQ(doubles.factory.calls[0].arg, static_cast<std::uint32_t>(std::stoul(runs)));
            }
        }
    });
}

// The capability query puts the FC library in online mode; after the
// offline choice the dispatcher ends it, so that the offline updater's
// write of the firmware region goes through and resets the adapter.
TEST(OptionRomDispatch, OfflineChoiceAfterTheCapabilityQueryLeavesOnlineMode) {
    // Uses the real library and the simulated flash for the part under test, since a double could
    // not show whether the library still refuses the write.
    on_host(dispatch_host(), [] {
        Updaters u = morix::flash::dispatch::library_updaters();
        // Forces the offline choice even on an adapter that can update online. That leaves the
        // case where the capability query has already changed the library's mode.
        u.online_supported = [] { return 0; };
        u.capabilities = [](SDMDevice* d, std::uint64_t* word) {
            *word = 0;
            const SDStatusCode st = SDGetFlashUpdateCapabilities(d->DeviceHandle, 0, word);
            return st == SD_ERR_NONE && *word == SD_FLASH_UPDATE_CAP_ONLINE ? 0u : 1203u;
        };
        // Starts as a value other than success, so the check below fails if the updater is never
        // run.
        SDStatusCode written = 0xFFFFFFFF;
        fvtest::Bytes image;
        u.pelko_offline = [&](SDMDevice* d, const char*, std::uint16_t) {
            const auto place = bksim::flash_region("Q", 0x01);
            if (!place) return 37u;
            image = bksim::flash_read("Q", place->start, place->size);
            // Inverting one byte guarantees that the new image differs from the flash content, so
            // reading it back equal proves that the write took place.
            image[100] ^= 0xFF;
            written =
                SDUpdateOptionRomEx2(d->DeviceHandle, 0, image.data(), static_cast<SD_UINT32>(image.size()), 0x01);
            return written == SD_ERR_NONE ? 0u : 34u;
        };
        const ScopedUpdaters installed(std::move(u));
        // Region 0xFF leads to the choice between online and offline. A request for region 0x01
        // would go to the factory path, so the updater itself picks the firmware region for its
        // write.
        request(0xFF);
        // Clears earlier entries so that a reset found at the end belongs to this update.
        bksim::clear_reset_log();
        const Outcome o = update(port(kPelko));
        EXPECT_EQ(written, SD_ERR_NONE) << "refused as an online-mode write";
        EXPECT_EQ(o.status, 0u);
        const auto place = bksim::flash_region("Q", 0x01);
        ASSERT_TRUE(place);
        EXPECT_EQ(bksim::flash_read("Q", place->start, place->size), image);
        EXPECT_FALSE(bksim::reset_log().empty()) << "an offline write resets the firmware";
    });
}

TEST(OptionRomDispatch, VintSecuredFlashOnlyAnalysesTheImage) {
    struct Case {
        const char* preferences;
        std::uint32_t analysis;
        std::uint32_t status;
        bool analysed;
        std::int32_t primary;  // the image set preference the online update got
    };
    // With secured flash enabled the image is analysed and nothing is written: a good analysis (0)
    // still ends in 16, and a failed one returns its own code, here 5. With the primary preference
    // set to 2, the online updater receives 2 as its image set.
    const Case cases[] = {
        {"node.hba.securedfw.flash.enable=1\n", 0, 16, true, 0},
        {"node.hba.securedfw.flash.enable=1\n", 5, 5, true, 0},
        {"node.hba.utility.flash.primary=2\n", 0, 0, false, 2},
        {"", 0, 0, false, 0},
    };
    on_host(dispatch_host(), [&] {
        const std::string id = std::to_string(port(kVint)->DeviceNumber);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.preferences);
            // Created anew in each pass, so the path is restored and the file rewritten before the
            // next row is read.
            const Preferences prefs(c.preferences);
            AllDoubles doubles;
            doubles.analyze = Double({c.analysis});
            const ScopedUpdaters installed(doubles.table());
            request(0xFF);
            const Outcome o = update(port(kVint));
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(doubles.analyze.calls.size(), c.analysed ? 1u : 0u);
            EXPECT_EQ(doubles.vint.calls.size(), c.analysed ? 0u : 1u);
            if (c.status == 16) {
                EXPECT_EQ(o.printed, "Flash update is unsupported or disabled with current HBA " + id + " (BK-D)!\n");
            }
            // Guards the access to the first call, so a missing call is reported by the size check
            // above and the remaining rows still run.
            if (!c.analysed && !doubles.vint.calls.empty()) {
                EXPECT_EQ(doubles.vint.calls[0].arg, static_cast<std::uint32_t>(c.primary));
            }
            // Analysing an image never counts as an update, whatever its result.
            EXPECT_EQ(o.count, c.status == 0 ? 1u : 0u);
        }
    });
}

// Families 9 to 12 run the library's own updaters: a missing image file is
// their refusal (1), not a pending branch; Drusa answers 19 without the
// utility preference, before any updater runs.
TEST(OptionRomDispatch, LibraryUpdatersServeTheConvergedFamilies) {
    on_host(dispatch_host(), [] {
        const ScopedUpdaters installed(morix::flash::dispatch::library_updaters());
        request(0xFF);
        const Outcome refused = update(port(kDrusa));
        EXPECT_EQ(refused.status, 19u);
        EXPECT_NE(refused.printed.find("Flash update is not supported with this HBA " +
                                       std::to_string(port(kDrusa)->DeviceNumber) + " ("),
                  std::string::npos)
            << refused.printed;

        // Only Drusa needs this setting. From here on all four ports get as far as opening the
        // image file.
        const Preferences prefs("node.hba.utility.flash.enable=1\n");
        for (const std::uint32_t h : {kConverged, kK4x, kWenna, kDrusa}) {
            SCOPED_TRACE(::testing::Message() << "host " << h);
            // Relies on there being no image.bin in the working directory, as the missing file is
            // what makes the updaters refuse.
            const Outcome o = update(port(h));
            EXPECT_EQ(o.status, 1u);
            EXPECT_EQ(o.count, 0u);
            EXPECT_NE(o.printed.find("Unable to open boot/multi-boot image file (image.bin)!"), std::string::npos)
                << o.printed;
        }
    });
}

// Families 1 and 8 and the oldest chips' families run the library's own
// updaters: a missing image file is their refusal, not a pending branch.
TEST(OptionRomDispatch, LibraryUpdatersServeTheMultibootAndBootCodeFamilies) {
    on_host(dispatch_host(), [] {
        const ScopedUpdaters installed(morix::flash::dispatch::library_updaters());
        request(0xFF);
        // Copies that must live until the loop ends, because the list below holds their addresses.
        // Together with the real port they cover families 2, 8 and 1.
        SDMDevice chip4 = as_chip(0x2312);
        SDMDevice chip5 = as_chip(0x2322);
        for (SDMDevice* d : {port(kOnePort), &chip4, &chip5}) {
            SCOPED_TRACE(::testing::Message() << std::hex << d->DeviceChipProperty.DeviceID);
            std::uint16_t count = kUntouched;
            const std::uint32_t status = updateOptionROMSingleHBA(d, "/nonexistent/image.bin", &count, 0, 0);
            EXPECT_NE(status, 0u);
            // A status of 19 would mean that no updater served the family. Any other failure shows
            // that the updater ran and rejected the file, so the exact code is left open.
            EXPECT_NE(status, 19u);
            EXPECT_EQ(count, 0u);
        }
    });
}

// ---- all adapters -----------------------------------------------------------------

TEST(OptionRomDispatch, AllAdaptersCompleteOnlyWhenNoPortFailed) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> answers;  // of the multiboot double, in port order
        std::uint32_t status;
    };
    // Three answers of 201 are enough because the four-port board stops before its sibling. The
    // run then reports 0, although a single adapter would return 201. In the last row the 34 goes
    // to host 2, the second port asked, and becomes the result of the whole run.
    const Case cases[] = {
        {"every port written", {}, 0},
        {"written without reset", {201, 201, 201}, 0},
        {"one adapter failed", {0, 34, 0}, 34},
    };
    on_host(dispatch_host(), [&] {
        // Without this setting Drusa would answer 19 and never reach its double.
        const Preferences prefs("node.hba.utility.flash.enable=1\n");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            AllDoubles doubles;
            doubles.region = Double(c.answers);
            doubles.pelko_offline = Double({0});
            const ScopedUpdaters installed(doubles.table());
            request(0xFF);
            // The host also holds ports that are refused on their own, such as the FCoE function
            // and the second port of the two-port board. They do not keep the run from ending with
            // 0.
            EXPECT_EQ(updateOptionROMAllHBAs("image.bin", 0, 0), c.status);
            // Even ports of the 0x2532 boards are skipped; the four-port
            // board's first port writes its third too.
            std::vector<std::uint32_t> hosts = doubles.region.hosts();
            // Sorted because the check is about which ports were written, not in which order.
            std::sort(hosts.begin(), hosts.end());
            // Limited to the first row, since the other scripts change which ports are reached:
            // after a 201 on host 4, host 6 is not written.
            if (c.status == 0 && c.answers.empty()) {
                EXPECT_EQ(hosts, (std::vector<std::uint32_t>{kOnePort, kTwoPorts[0], kFourPorts[0], kFourPorts[2]}));
            }
        }
    });
    const json empty = bktest::host(json::array());
    // Runs in a child process of its own, because a different host has to be loaded. With no
    // adapter at all the result is 8, the same code as for a missing device.
    brenik::testing::expect_in_child([&] {
        vhtest::load_view_host(empty);
        EXPECT_EQ(updateOptionROMAllHBAs("image.bin", 0, 0), 8u);
    });
}

TEST(OptionRomDispatch, DisableCommandAnswersThePortStatus) {
    on_host(dispatch_host(), [] {
        EXPECT_EQ(disableOptionROMCmdOnHBA(nullptr), 19u);
        // The answers differ by the position of the port on its board, not by chip, since all
        // three ports are 0x2532. Host 3 answers 8 here, while an update of it is refused with 16,
        // so the two sets of codes must not be mixed.
        EXPECT_EQ(disableOptionROMCmdOnHBA(port(kOnePort)), 1u);
        EXPECT_EQ(disableOptionROMCmdOnHBA(port(kTwoPorts[1])), 8u);
        EXPECT_EQ(disableOptionROMCmdOnHBA(port(kFourPorts[2])), 3u);
    });
}

}  // namespace
