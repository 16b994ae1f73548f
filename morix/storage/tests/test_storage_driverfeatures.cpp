// The failover driver's binding switches: the user's table and its
// exclusion rules, the query of an adapter's switches and the commit of the
// table, over the device inventory's feature list behind the legacy-layer
// fake (the options line of "bkafc10" in the modules configuration file
// under BRENIK_ROOT), over scripted feature answers, and over this system's
// FC library, which refuses every adapter.
#include "../../inventory/tests/persist_fixture.h"

#include "brenik/testing/child.h"
#include "morix/driverparameters.h"
#include "morix/hba_features.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"
#include "record_list.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A scripted answer of the driver's feature list; none: the library's own.
struct FeatureAnswer {
    // Copied into the caller's list in this order, at most as many as the caller has room for.
    std::vector<HbaFeatureEntry> entries;
    std::optional<std::uint32_t> needed;   // the room it needs; default: every entry
    std::optional<std::uint32_t> asked;    // the count word of a list too small; default: needed
    std::optional<std::uint32_t> written;  // the count word of a filled list; default: what fit
};
// While this is empty the wrapper below passes calls on to the library. An answer with no entries
// is still an answer, so `FeatureAnswer{}` and `reset()` mean different things.
std::optional<FeatureAnswer> g_answer;
// Counts scripted and forwarded calls alike, so a test can prove that the driver was asked once or
// not at all.
int g_feature_calls = 0;

}  // namespace

extern "C" uint32_t __real_SDGetHbaSupportedFeatureList(int handle, HbaFeatureList* list);
// The `__wrap_` and `__real_` names follow the linker's `--wrap` convention: calls to
// SDGetHbaSupportedFeatureList land here, and the `__real_` name reaches the library's function.
// The test binary has to be linked with that option for this symbol.
extern "C" uint32_t __wrap_SDGetHbaSupportedFeatureList(int handle, HbaFeatureList* list) {
    ++g_feature_calls;
    if (!g_answer) return __real_SDGetHbaSupportedFeatureList(handle, list);
    // The count word is both input and output, so the caller's room is read before an answer
    // overwrites it.
    const std::uint32_t room = list->count;
    const auto size = static_cast<std::uint32_t>(g_answer->entries.size());
    const std::uint32_t needed = g_answer->needed.value_or(size);
    // With two entries, `needed` 2 and `asked` 33, a caller with room for one gets the too-small
    // error and a count of 33. The list then claims a size that its real need does not bear out.
    if (room < needed) {
        list->count = g_answer->asked.value_or(needed);
        return SD_ERR_BUFFER_TOO_SMALL;
    }
    // Bounded by the caller's room as well as by the script, so a `needed` smaller than the entry
    // list cannot make the copy run past the caller's buffer.
    const std::uint32_t fit = std::min(room, size);
    // An empty vector may return a null `data()`, which memcpy must not be given even for zero
    // bytes.
    if (fit != 0)
        std::memcpy(reinterpret_cast<std::uint8_t*>(list) + offsetof(HbaFeatureList, entries), g_answer->entries.data(),
                    fit * sizeof(HbaFeatureEntry));
    // The count word may differ from what was copied: with `written` at 1000 and five entries
    // copied, the caller is told 1000 and has to bound its own reading.
    list->count = g_answer->written.value_or(fit);
    return SD_ERR_NONE;
}

namespace {

using persist_test::path;
using Values = std::array<int, 5>;  // the table in row order: PO, PN, BW, BP, NO

// The position of a name here is also the row number that ValidateFeatureName returns, and the
// index into `Values`. Keep the three in step.
constexpr const char* kRowNames[] = {"PO", "PN", "BW", "BP", "NO"};
// Differs from the plain version only in its ending, so a test that swaps the two strings changes
// nothing else about the port.
constexpr const char* kFailoverDriver = "8.07.00.08-fo";
constexpr const char* kPlainDriver = "8.07.00.08";
constexpr const char* kModprobe = "/etc/modprobe.conf";

// The capture hook is a lambda without captures, so the text it appends to must be reachable
// without an object.
std::string& captured() {
    static std::string text;
    return text;
}

// Reads each row back through the public lookup; -1 stands for a row that has not been set.
Values table() {
    Values v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = RetrieveSpecificUserFeatureConfigData(kRowNames[i]);
    return v;
}

// The name is deliberately longer than 16 characters, so that a test can see where the result
// record cuts it. `reserved` matters too: the commit passes it on as a change's operation for rows
// the user left open.
HbaFeatureEntry feature(std::uint32_t id, std::uint32_t current, std::uint32_t reserved = 0,
                        std::uint32_t default_value = 0) {
    HbaFeatureEntry e{};
    e.version = 1;
    e.size = sizeof e;
    e.feature = id;
    e.default_value = default_value;
    e.current = current;
    e.reserved = reserved;
    std::snprintf(e.name, sizeof e.name, "Feature number %u with a long name", id);
    return e;
}

// The tool device list's port of the fake's adapter, and a second one.
SDMDevice* add_port(std::uint32_t number, const char* driver_version) {
    SDMDevice* device = CreateNewDevice();
    device->DeviceNumber = number;
    // Number, handle and the last WWN byte all follow from `number`, so two ports never share
    // them. Port 0 gets handle 41 and a WWN ending in 01, which is the address the virtual port's
    // message shows.
    device->DeviceHandle = 41 + static_cast<int>(number);
    device->DevicePortProperty.WWN[7] = static_cast<std::uint8_t>(number + 1);
    std::memcpy(device->DeviceNodeProperty.Model, "BK2772-32G", 10);
    std::snprintf(device->DeviceNodeProperty.DriverVersion, sizeof device->DeviceNodeProperty.DriverVersion, "%s",
                  driver_version);
    morix::inventory::append(*GetMyDeviceList(), device);
    return device;
}

// The result chain: (feature id, current value) per element.
std::vector<std::pair<std::uint32_t, std::uint32_t>> chain_of(GetFeatureResultList* const* result) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // The head is itself the first element. A failed query therefore still gives a chain of length
    // one, holding feature 0 with value 0, and a length of 1 alone does not prove success.
    for (const GetFeatureResultList* e = *result; e != nullptr; e = e->Next)
        out.emplace_back(e->FeatureId, e->CurrentValue);
    return out;
}

// A copy of one change element that no longer depends on the global chain, so it can be compared
// after that chain is freed.
struct Change {
    std::uint32_t id;
    std::int32_t value;
    std::uint32_t operation;
    std::string name;
    // Lets whole vectors of changes be compared in one expectation, order included.
    bool operator==(const Change&) const = default;
};
// `strnlen` keeps the read inside the Name field even if the name fills it without a terminator.
std::vector<Change> changes_of(const SetFeatureResultList* chain) {
    std::vector<Change> out;
    for (; chain != nullptr; chain = chain->Next)
        out.push_back({chain->FeatureId, chain->Value, chain->Operation,
                       std::string(chain->Name, strnlen(chain->Name, sizeof chain->Name))});
    return out;
}

// The lines of the settings display after the adapter header.
std::string settings_lines(const char* pn, const char* po, const char* no, const char* bw, const char* bp) {
    // The parameters follow the order of the printed lines (PN, PO, NO, BW, BP), not the row order
    // of `Values`. The rulers are as long as their titles, 35 and 32 characters. A null `no` drops
    // the new-only line altogether, while "N/A" prints it.
    std::string text = std::string(35, '-') + "\nDriver Settings - Group: Persistent\n" + std::string(35, '-') + "\n";
    text += std::string("Present targets that are persistently bound plus any new target(s)   : ") + pn + "\n";
    text += std::string("Present targets that are persistently bound Only                     : ") + po + "\n";
    if (no != nullptr)
        text += std::string("Present target with driver default                                   : ") + no + "\n";
    text += std::string(32, '-') + "\nDriver Settings - Group: Binding\n" + std::string(32, '-') + "\n";
    text += std::string("Bind by World Wide Port Name      : ") + bw + "\n";
    text += std::string("Bind by Port ID                   : ") + bp + "\n";
    return text;
}

// The process-wide state of the commands, as a fresh process has it.
void reset_feature_state() {
    // Both chains, the table and the setting state are globals that outlive a test, so a row left
    // behind here would change what the next test's rules and commits produce.
    FreeGetFeatureResultList();
    FreeSetFeatureResultList();
    InitializeFeatureTable();
    SetDriverSettingState(0);
}

// Use one at a time. The text is shared, so a second object would clear what the first collected,
// and its destructor would remove the hook from under the first.
class Captured {
public:
    Captured() {
        captured().clear();
        zefxSetCaptureHook([](int, const char* text) { captured() += text; });
    }
    ~Captured() {
        zefxSetCaptureHook(nullptr);
        // Tests that want XML set this flag after constructing the object and leave the clearing
        // to this destructor, which also runs when an ASSERT leaves the test early.
        bXmlOutPut = 0;
    }
};

// ---- The user's table --------------------------------------------------------

class FeatureTable : public ::testing::Test {
protected:
    // Reset before as well as after, so the test depends neither on what ran earlier nor on
    // leaving things tidy itself.
    void SetUp() override { reset_feature_state(); }
    void TearDown() override { reset_feature_state(); }
};

// `pairs` are applied in order, since a later one can overturn rows set by an earlier one.
// `expected` is in row order: PO, PN, BW, BP, NO.
struct RuleCase {
    const char* name;
    std::vector<std::pair<const char*, int>> pairs;
    Values expected;
};

// BW and BP mirror each other: a 1 in one writes 0 to the other, and another value writes 1, so BW
// 7 leaves BP at 1. In the persistent group a 1 clears the two other rows, as PO 1 followed by PN
// 1 ends with PO 0, PN 1, NO 0. PO 0 and NO 2 leave the rest of the group unset.
TEST_F(FeatureTable, ExclusionRulesKeepTheRowsConsistent) {
    const RuleCase cases[] = {
        {"BW 1", {{"BW", 1}}, {-1, -1, 1, 0, -1}},
        {"BW 1 then BP 0", {{"BW", 1}, {"BP", 0}}, {-1, -1, 1, 0, -1}},
        {"BP 0 alone", {{"BindPortID", 0}}, {-1, -1, 1, 0, -1}},
        {"BP 1", {{"BP", 1}}, {-1, -1, 0, 1, -1}},
        {"BW 7", {{"BW", 7}}, {-1, -1, 7, 1, -1}},
        {"PO 1", {{"PO", 1}}, {1, 0, -1, -1, 0}},
        {"PO 0 alone", {{"PO", 0}}, {0, -1, -1, -1, -1}},
        {"PN 1", {{"PN", 1}}, {0, 1, -1, -1, 0}},
        {"NO 1", {{"NO", 1}}, {0, 0, -1, -1, 1}},
        {"NO 2", {{"NewOnly", 2}}, {-1, -1, -1, -1, 2}},
        {"PO 1 then PN 1", {{"PO", 1}, {"PN", 1}}, {0, 1, -1, -1, 0}},
        {"unknown name", {{"Bind", 1}, {"", 1}, {nullptr, 1}}, {-1, -1, -1, -1, -1}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows keep their values between calls, so without this a case would start from the
        // previous case's table.
        InitializeFeatureTable();
        for (const auto& [name, value] : c.pairs) AddUserFeatureConfig(name, value);
        EXPECT_EQ(table(), c.expected);
        // The check accepts each of these tables, including the untouched one and the one holding
        // BW 7. It is no substitute for ValidateFeatureValue.
        EXPECT_EQ(CheckUserFeatureConfigData(), 0);
    }
}

// The result is the table row, or -1 for no match. The whole name has to match: a prefix, an extra
// character or an inner blank is refused, and so are the empty string and null.
TEST_F(FeatureTable, NamesMatchByLongNameOrAliasInAnyCase) {
    const std::pair<const char*, int> cases[] = {
        {"PersistentOnly", 0},
        {"persistentonly", 0},
        {"po", 0},
        {"PersistentPlusNew", 1},
        {"pn", 1},
        {"BINDWWPN", 2},
        {"Bw", 2},
        {"BindPortID", 3},
        {"bp", 3},
        {"NewOnly", 4},
        {"NO", 4},
        {"P", -1},
        {"PersistentOnlyX", -1},
        {"Persistent Only", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const auto& [name, row] : cases) {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        EXPECT_EQ(ValidateFeatureName(name), row);
    }
    // Written under the long name in lower case and read back under the alias, to show that both
    // reach the same row. An unknown name reads as -1, just like an unset row, so callers cannot
    // tell the two apart.
    AddUserFeatureConfig("persistentonly", 1);
    EXPECT_EQ(RetrieveSpecificUserFeatureConfigData("PO"), 1);
    EXPECT_EQ(RetrieveSpecificUserFeatureConfigData("nonsense"), -1);
}

// Rows 0 to 3 are switches of 0 or 1, while row 4 (NO) takes 0 or 2 and refuses 1.
// AddUserFeatureConfig does not apply these limits, as the rule cases above store NO 1 and BW 7,
// so a caller has to validate first.
TEST_F(FeatureTable, ValuesAllowedPerRow) {
    struct Case {
        int index, value, result;
    };
    const Case cases[] = {{0, 0, 0},   {0, 1, 0}, {0, 2, -1}, {1, 1, 0},  {2, 0, 0},  {3, 1, 0},
                          {3, -1, -1}, {4, 0, 0}, {4, 2, 0},  {4, 1, -1}, {5, 0, -1}, {-1, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ValidateFeatureValue(c.index, c.value), c.result) << c.index << " " << c.value;
    EXPECT_EQ(SetDriverSettingState(1), 1);
    EXPECT_EQ(GetDriverSettingState(), 1);
}

// ---- Over the fake -----------------------------------------------------------

class DriverFeatures : public persist_test::PersistTest {
protected:
    // The base fixture comes first because it provides the `fake` used on the next line. With
    // `api_index` set the library finds the adapter; a test that resets it makes queries fail.
    void SetUp() override {
        PersistTest::SetUp();
        fake->api_index = 0;
        reset_feature_state();
        g_feature_calls = 0;
        device = add_port(0, kFailoverDriver);
    }
    void TearDown() override {
        g_answer.reset();
        // Zero switches the refusal off. It has to happen before the clean-up below, and it covers
        // a test that stopped early with a refusal still armed.
        morix::seams::fail_nth_allocation(0);
        reset_feature_state();
        RemoveAllDevicesFromMyDeviceList();
        InitMyDeviceList();
        PersistTest::TearDown();
    }

    // Replaces the whole file, so earlier content is lost. The caller supplies the line's own
    // newline, and an odd `mode` lets a test see whether a rewrite keeps it.
    void options(const std::string& line, mode_t mode = 0644) {
        persist_test::write_bytes(path(kModprobe), "# modules\nalias scsi_hostadapter bkafc10\n" + line, mode);
    }
    std::string modprobe() const { return persist_test::read_bytes(path(kModprobe)); }

    // Returns the address of the global chain pointer, not a chain of its own. A later query or
    // free changes what an earlier result points to, so read it before asking again.
    GetFeatureResultList** query(const SDMDevice* port) {
        FeatureRequest request{port->DeviceNumber, nullptr};
        return GetFeatures(&request);
    }
    // The version string alone decides whether the port counts as being on the failover driver, so
    // a test can switch sides halfway through.
    void set_driver(const char* version) {
        std::snprintf(device->DeviceNodeProperty.DriverVersion, sizeof device->DeviceNodeProperty.DriverVersion, "%s",
                      version);
    }

    // Also an entry of the tool's device list, which TearDown empties; do not use it after that.
    SDMDevice* device = nullptr;
};

// The ids are single bits: 1 is PO, 2 PN, 4 BW, 8 BP and 16 NO. The driver lists 16 before 4 and
// 8, so the chain's order differs from the table's row order, and code that needs a given switch
// has to search by id.
TEST_F(DriverFeatures, QueryListsTheDriversFeaturesInItsOrder) {
    GetFeatureResultList** result = query(device);
    ASSERT_EQ(result, &g_ptrGetFeatureList);
    ASSERT_NE(*result, nullptr);
    EXPECT_EQ((*result)->Status, 0u);
    EXPECT_STREQ((*result)->StatusText, "GetFeatures: OK");
    // No options line: the table's values.
    EXPECT_EQ(chain_of(result),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}, {2, 1}, {16, 2}, {4, 1}, {8, 0}}));
    EXPECT_EQ(std::string((*result)->Name, 15), "Persistent Only");
    EXPECT_EQ((*result)->Size, 88u);
    EXPECT_EQ(FindFeatureInFeatureGetList(result, 8), (*result)->Next->Next->Next->Next);
    EXPECT_EQ(FindFeatureInFeatureGetList(result, 32), nullptr);

    // Number 9 is not in the tool's list, so the query ends with status 8. The chain of the query
    // before is gone: what is left is a lone head with feature 0.
    FeatureRequest stranger{9, nullptr};
    result = GetFeatures(&stranger);
    EXPECT_EQ((*result)->Status, 8u);
    EXPECT_STREQ((*result)->StatusText, "GetFeatures: Adapter not found.");
    EXPECT_EQ((*result)->Next, nullptr);
    EXPECT_EQ((*result)->FeatureId, 0u);
}

// ConfigRequired=1 turns on persistent-only and turns off the two other persistent switches, and
// Bind=1 selects binding by port ID.
TEST_F(DriverFeatures, DisplayShowsTheOptionsLineAndGetFeatureConfigReadsIt) {
    options("options bkafc10 ConfigRequired=1 Bind=1\n");
    {
        Captured console;
        EXPECT_EQ(GetHBAFeatureList(device), 0);
        EXPECT_NE(captured().find(settings_lines("Disable", "Enable", "Disable", "Disable", "Enable")),
                  std::string::npos)
            << captured();
        // The display frees the query's chain before it returns, so nothing may be read from it
        // afterwards.
        EXPECT_EQ(g_ptrGetFeatureList, nullptr);
    }
    set_driver(kPlainDriver);
    {
        Captured console;
        EXPECT_EQ(GetHBAFeatureList(device), 0);
        // Off the failover driver there is no new-only line.
        EXPECT_NE(captured().find(settings_lines("Disable", "Enable", nullptr, "Disable", "Enable")), std::string::npos)
            << captured();
    }
    EXPECT_EQ(GetFeatureConfig(device, HBA_FEATURE_PERSISTENT_ONLY), 1u);
    EXPECT_EQ(GetFeatureConfig(device, HBA_FEATURE_BIND_WWPN), 0u);
    // A 0 has several meanings here: a switch that is off, an id the driver does not list, and a
    // null device all give it.
    EXPECT_EQ(GetFeatureConfig(device, 32), 0u);
    EXPECT_EQ(GetFeatureConfig(nullptr, 1), 0u);
    EXPECT_EQ(g_ptrGetFeatureList, nullptr);
    EXPECT_TRUE(commands.empty());
}

TEST_F(DriverFeatures, AOneFeatureDriverGivesAOneElementChain) {
    // One driver call is enough, so the first call must already offer room for one entry. Longer
    // lists take a second call sized by the count word of the first answer.
    g_answer = FeatureAnswer{{feature(4, 1)}};
    GetFeatureResultList** result = query(device);
    EXPECT_EQ(chain_of(result), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 1}}));
    EXPECT_STREQ((*result)->StatusText, "GetFeatures: OK");
    EXPECT_EQ(g_feature_calls, 1);
    // The record keeps the first 16 characters of the driver's name.
    EXPECT_EQ(std::string((*result)->Name, sizeof(*result)->Name), "Feature number 4");

    Captured console;
    // A switch the driver does not report shows as N/A rather than Disable, so a missing answer is
    // not mistaken for one that is off.
    EXPECT_EQ(GetHBAFeatureList(device), 0);
    EXPECT_NE(captured().find(settings_lines("N/A", "N/A", "N/A", "Enable", "N/A")), std::string::npos) << captured();
}

// Counts the driver should never give: nothing is read past what was
// allocated and nothing is allocated for a count it cannot mean.
TEST_F(DriverFeatures, OddFeatureCountsAreHandledSafely) {
    constexpr const char* kTooSmall = "Unable to read driver paramters (Error 0x20000072)";
    std::vector<HbaFeatureEntry> many;
    // The ids cycle through the five known bits and the values alternate: (1,0), (2,1), (4,0),
    // (8,1), (16,0), (1,1) and so on. Each entry is plausible by itself, which leaves the count as
    // the only odd thing.
    for (std::uint32_t i = 0; i < 1000; ++i) many.push_back(feature(1u << (i % 5), i % 2));
    // `elements` includes the head, so a refused query expects 1 and not 0.
    struct Case {
        const char* name;
        FeatureAnswer answer;
        std::uint32_t status;
        std::size_t elements;
        const char* text;
    };
    // The answers are filled by position: entries, needed, asked, written. Counts of 0, 1, 33 and
    // 1,000 after a too-small answer end the query with status 101. A filled list that claims
    // 1,000 still succeeds, cut to the room that was offered: 5 in one case, 1 in the other.
    const Case cases[] = {
        {"no features", {{}}, 0, 1, "GetFeatures: OK"},
        {"1,000 features", {many}, 101, 1, kTooSmall},
        {"too small, asks for 0", {{feature(1, 1), feature(2, 0)}, 2u, 0u}, 101, 1, kTooSmall},
        {"too small, asks for 1", {{feature(1, 1), feature(2, 0)}, 2u, 1u}, 101, 1, kTooSmall},
        {"asks for 33", {{feature(1, 1), feature(2, 0)}, 2u, 33u}, 101, 1, kTooSmall},
        {"count word of 1,000 in a list of 5",
         {{many.begin(), many.begin() + 5}, 5u, {}, 1000u},
         0,
         5,
         "GetFeatures: OK"},
        {"count word of 1,000 in a list of 1", {{feature(2, 1)}, 1u, {}, 1000u}, 0, 1, "GetFeatures: OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.answer;
        GetFeatureResultList** result = query(device);
        ASSERT_NE(*result, nullptr);
        EXPECT_EQ((*result)->Status, c.status);
        EXPECT_STREQ((*result)->StatusText, c.text);
        EXPECT_EQ(chain_of(result).size(), c.elements);
    }
    // No feature at all: a table left unset and a commit that lacks them.
    g_answer = FeatureAnswer{};
    // An empty list is a successful query, so loading returns 0 although no row was set. The
    // commit further down needs a value for each unset row and returns 101 instead.
    EXPECT_EQ(PopulateUserFeaturesTable(device, 1), 0);
    EXPECT_EQ(table(), (Values{-1, -1, -1, -1, -1}));
    FeatureRequest request{};
    EXPECT_EQ(UpdateFeatureFromUser(device, &request), 101);
    Captured console;
    EXPECT_EQ(GetHBAFeatureList(device), 0);
    EXPECT_NE(captured().find(settings_lines("N/A", "N/A", "N/A", "N/A", "N/A")), std::string::npos) << captured();
}

// BW 1 also sets BP 0 by the exclusion rule, so those two rows come from the table and replace the
// driver's 0 and 1. Rows 1, 2 and 16 take the driver's current value, with its reserved word as
// the operation. The chain goes out in row order although the driver listed 16 third.
TEST_F(DriverFeatures, ABindOnlyTableSendsFiveChangesInRowOrder) {
    // The driver's values and reserved words fill the rows not given.
    g_answer =
        FeatureAnswer{{feature(1, 0, 1), feature(2, 1, 0), feature(16, 0, 1), feature(4, 0, 0), feature(8, 1, 0)}};
    AddUserFeatureConfig("BW", 1);
    FeatureRequest request{};
    ASSERT_EQ(UpdateFeatureFromUser(device, &request), 0);
    EXPECT_EQ(request.Instance, 0u);
    // The request borrows the global chain and holds no copy, so freeing that chain leaves the
    // request's pointer dangling.
    EXPECT_EQ(request.FeatureList, g_ptrSetFeatureList);
    EXPECT_EQ(changes_of(request.FeatureList), (std::vector<Change>{{1, 0, 1, "PersistentOnly"},
                                                                    {2, 1, 0, "PersistentPlusNew"},
                                                                    {4, 1, 0, "BindWWPN"},
                                                                    {8, 0, 0, "BindPortID"},
                                                                    {16, 0, 1, "NewOnly"}}));
    {
        Captured console;
        PrintHBAFeatureSetRequestList(device, request);
        // The two calls together print the chain just once, as the exact comparison below shows.
        PrintHBAFeatureSetList(device, nullptr);
        EXPECT_EQ(captured(),
                  "Feature: 1 (PersistentOnly) Current: 0\nFeature: 2 (PersistentPlusNew) Current: 1\n"
                  "Feature: 4 (BindWWPN) Current: 1\nFeature: 8 (BindPortID) Current: 0\n"
                  "Feature: 16 (NewOnly) Current: 0\n");
    }
    // Off the failover driver the configuration table ends after feature 8. The expected text has
    // the closing ruler directly behind it, so a line for feature 16 would break the match.
    set_driver(kPlainDriver);
    Captured console;
    PrintFeatureConfigTable(device, &request);
    const std::string expected =
        "---------------------\nFeature Configuration\n---------------------\n"
        "Feature:1 (0x1)  Value: 0\nFeature:2 (0x2)  Value: 1\nFeature:4 (0x4)  Value: 1\n"
        "Feature:8 (0x8)  Value: 0\n" +
        std::string(62, '-') + "\n";
    EXPECT_NE(captured().find(expected), std::string::npos) << captured();
}

TEST_F(DriverFeatures, NewOnlyOffTheFailoverDriver) {
    set_driver(kPlainDriver);
    options("options bkafc10 ConfigRequired=0\n");
    const std::string before = modprobe();

    // Named on the command line: 103, the element stays, nothing is written.
    AddUserFeatureConfig("NO", 2);
    SetDriverSettingState(1);
    FeatureRequest request{};
    EXPECT_EQ(UpdateFeatureFromUser(device, &request), 103);
    // NewOnly is the last row, so its element is at the end of the chain.
    EXPECT_EQ(changes_of(request.FeatureList).back(), (Change{16, 2, 0, "NewOnly"}));
    {
        Captured console;
        EXPECT_EQ(SetHBAFeatureList(device), 103);
        EXPECT_EQ(captured(), "Unsupported driver feature settings on HBA 0 (BK2772-32G). Not a failover driver!\n");
    }
    // A refused commit frees its chain too. `request.FeatureList` still holds the old address
    // until the next UpdateFeatureFromUser fills it again.
    EXPECT_EQ(g_ptrSetFeatureList, nullptr);
    EXPECT_EQ(modprobe(), before);
    EXPECT_TRUE(commands.empty());

    // Set only by the rules: sent as 0 without that failure.
    InitializeFeatureTable();
    SetDriverSettingState(0);
    AddUserFeatureConfig("PO", 1);
    EXPECT_EQ(UpdateFeatureFromUser(device, &request), 0);
    EXPECT_EQ(changes_of(request.FeatureList).back(), (Change{16, 0, 0, "NewOnly"}));
}

// The commit rewrites the options line through the failover layer (its mode
// kept, one depmod) and a new process reads the new values.
TEST_F(DriverFeatures, ACommitReachesTheOptionsLineAndANewProcessShowsIt) {
    // PO 1 and BW 1 set all five rows through the rules. The new line gets ConfigRequired=1, loses
    // Bind=1 because binding by port name is written as no option at all, and keeps the unrelated
    // bk_extra=3. Mode 0640 differs from the helper's default, so a file recreated with 0644 would
    // be noticed.
    options("options bkafc10 ConfigRequired=0 Bind=1 bk_extra=3\n", 0640);
    AddUserFeatureConfig("PersistentOnly", 1);
    AddUserFeatureConfig("BW", 1);
    {
        Captured console;
        EXPECT_EQ(SetHBAFeatureList(device), 0);
        EXPECT_EQ(captured(),
                  "Driver Settings - The commit operation completed. Please reboot the system for the changes to take "
                  "effect.\n");
    }
    EXPECT_EQ(modprobe(), "# modules\nalias scsi_hostadapter bkafc10\noptions bkafc10 ConfigRequired=1 bk_extra=3\n");
    EXPECT_EQ(persist_test::mode_of(path(kModprobe)), 0640u);
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{depmod()}));
    ASSERT_NE(g_ptrSetFeatureStatus, nullptr);
    EXPECT_EQ(g_ptrSetFeatureStatus->Status, 0u);
    EXPECT_STREQ(g_ptrSetFeatureStatus->Message, "The feature update operation completed, reboot needed.\n");
    EXPECT_EQ(g_ptrSetFeatureList, nullptr);
    EXPECT_EQ(table(), (Values{1, 0, 1, 0, 0}));  // the table keeps its values

    const brenik::testing::ChildResult shown = brenik::testing::run_in_child([this] {
        // The child starts with the parent's memory, where the table already holds the expected 1
        // 0 1 0 0. Without this reset the check would pass even if nothing were read from the
        // file.
        reset_feature_state();
        zefxSetCaptureHook([](int, const char* text) { std::fputs(text, stdout); });
        const int shown_result = GetHBAFeatureList(device);
        const int loaded = PopulateUserFeaturesTable(device, 1);
        std::printf("table %d %d %d %d %d\n", table()[0], table()[1], table()[2], table()[3], table()[4]);
        // Output to a pipe or file is buffered, so it is flushed here rather than left to depend
        // on how the child exits.
        std::fflush(stdout);
        return shown_result == 0 && loaded == 0 ? 0 : 1;
    });
    ASSERT_EQ(shown.exit_code, 0) << shown.stderr_text << shown.stdout_text;
    EXPECT_NE(shown.stdout_text.find(settings_lines("Disable", "Enable", "Disable", "Enable", "Disable")),
              std::string::npos)
        << shown.stdout_text;
    EXPECT_NE(shown.stdout_text.find("table 1 0 1 0 0\n"), std::string::npos) << shown.stdout_text;
}

// Only BP 1 is given, which also sets BW 0; the persistent rows come from the driver.
// ConfigRequired=1 therefore stays as it was and Bind=1 is appended.
TEST_F(DriverFeatures, CommitInXmlEndsWithTheRebootFlag) {
    options("options bkafc10 ConfigRequired=1\n");
    AddUserFeatureConfig("BP", 1);
    Captured console;
    bXmlOutPut = 1;
    EXPECT_EQ(SetHBAFeatureList(device), 0);
    EXPECT_NE(captured().find("<Status> 0 </Status>"), std::string::npos) << captured();
    EXPECT_NE(captured().find("<Reboot> 1 </Reboot>"), std::string::npos) << captured();
    EXPECT_EQ(modprobe(), "# modules\nalias scsi_hostadapter bkafc10\noptions bkafc10 ConfigRequired=1 Bind=1\n");
}

TEST_F(DriverFeatures, AVirtualPortIsIgnored) {
    // Type 3 marks the port as virtual. The commit gives up with 286 before it asks the driver
    // anything, which the call count of 0 confirms.
    device->DeviceNodeProperty.InterfaceType = 3;
    AddUserFeatureConfig("BW", 1);
    Captured console;
    EXPECT_EQ(SetHBAFeatureList(device), 286);
    EXPECT_EQ(captured(), "Ignored virtual HBA (00:00:00:00:00:00:00:01)!\n");
    EXPECT_EQ(g_feature_calls, 0);
    EXPECT_TRUE(commands.empty());
}

// `use_current` chooses between the adapter's current values (1) and its default values (0).
struct LoadCase {
    const char* name;
    const char* driver;
    int use_current;
    int result;
    Values expected;
};

TEST_F(DriverFeatures, TheTableLoadsFromTheAdapterThroughTheRules) {
    options("options bkafc10 ConfigRequired=2 Bind=1\n");
    // With Bind=1 in the file the current values give BW 0 and BP 1, while the defaults ignore the
    // file and give BW 1 and BP 0. The result 100 is not an empty load: four rows are filled and
    // only NO stays at -1.
    const LoadCase cases[] = {
        {"current values", kFailoverDriver, 1, 0, {0, 0, 0, 1, 1}},
        {"default values", kFailoverDriver, 0, 0, {0, 0, 1, 0, 1}},
        // PO reads the option's own value, 2; NO is left unset.
        {"not the failover driver", kPlainDriver, 1, 100, {2, 0, 0, 1, -1}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_driver(c.driver);
        // A row set by the user must not survive the load. The case with current values shows
        // this, as BW ends at 0.
        AddUserFeatureConfig("BW", 1);
        EXPECT_EQ(PopulateUserFeaturesTable(device, c.use_current), c.result);
        EXPECT_EQ(table(), c.expected);
    }
    Captured console;
    EXPECT_EQ(PopulateUserFeaturesTable(nullptr, 1), 8);
    EXPECT_EQ(captured(), "No compatible HBA(s) found in current system !\n");
}

// A failed query on one adapter after a successful one on another leaves
// nothing of the first behind.
TEST_F(DriverFeatures, AFailedQueryAfterAnotherAdaptersLoadsNothing) {
    options("options bkafc10 ConfigRequired=1 Bind=1\n");
    SDMDevice* other = add_port(1, kFailoverDriver);
    ASSERT_EQ(PopulateUserFeaturesTable(device, 1), 0);
    // These are the first adapter's values. They differ from the unset table, so a leftover would
    // show in the checks after the failed query.
    EXPECT_EQ(table(), (Values{1, 0, 0, 1, 0}));

    fake->api_index.reset();  // the library no longer finds the adapter
    EXPECT_EQ(PopulateUserFeaturesTable(other, 1), 101);
    EXPECT_EQ(table(), (Values{-1, -1, -1, -1, -1}));
    ASSERT_NE(g_ptrGetFeatureList, nullptr);
    EXPECT_EQ(g_ptrGetFeatureList->Next, nullptr);
    EXPECT_EQ(g_ptrGetFeatureList->FeatureId, 0u);
    EXPECT_EQ(g_ptrGetFeatureList->CurrentValue, 0u);

    AddUserFeatureConfig("BW", 1);
    FeatureRequest request{};
    EXPECT_EQ(UpdateFeatureFromUser(other, &request), 101);
    // The first adapter had PO at 1, so a 1 here would be its value sent to the other adapter. The
    // failed query leaves 0.
    EXPECT_EQ(changes_of(request.FeatureList).front(), (Change{1, 0, 0, "PersistentOnly"}));

    // A port the tool's list does not hold.
    SDMDevice stray{};
    // The device is never appended to the tool's list. The lookup goes by number, so a valid
    // pointer does not help and the result is 8.
    stray.DeviceNumber = 7;
    EXPECT_EQ(PopulateUserFeaturesTable(&stray, 1), 8);
}

TEST_F(DriverFeatures, ShortMemory) {
    {
        Captured console;
        morix::seams::fail_nth_allocation(1);  // the result's head
        // Even without a result head the display returns 0; only the message tells that it failed.
        EXPECT_EQ(GetHBAFeatureList(device), 0);
        EXPECT_EQ(captured(), "Unable to retrieve current driver feature settings of HBA 0 (BK2772-32G)!\n");
    }
    // Each allocation refused in turn: a failed query that holds nothing,
    // never a part of the list. A fresh head, the two lists and the five
    // elements come before the first query that succeeds.
    for (unsigned n = 1;; ++n) {
        // Stops the loop if refusals never cease to matter. Otherwise it ends by itself once `n`
        // is beyond the number of allocations a query makes.
        ASSERT_LT(n, 100u);
        // A head kept from the round before would not be allocated again, and the n-th allocation
        // would then be a different one.
        FreeGetFeatureResultList();
        morix::seams::fail_nth_allocation(n);
        GetFeatureResultList** result = query(device);
        morix::seams::fail_nth_allocation(0);
        if (*result == nullptr) {
            // Only a refused head leaves the pointer null. Later refusals have a head in which to
            // record their status.
            EXPECT_EQ(n, 1u);
            continue;
        }
        if ((*result)->Status == 0) {
            EXPECT_GT(n, 7u);
            EXPECT_EQ(chain_of(result).size(), 5u);
            break;
        }
        SCOPED_TRACE(n);
        EXPECT_TRUE((*result)->Status == 115 || (*result)->Status == 101) << (*result)->Status;
        EXPECT_EQ((*result)->Next, nullptr);
        // Fills the table first, so that the refused load after it has something to clear. Without
        // this the check for five times -1 would prove nothing.
        EXPECT_EQ(PopulateUserFeaturesTable(device, 1), 0);  // nothing refused now
        FreeGetFeatureResultList();
        morix::seams::fail_nth_allocation(n);
        EXPECT_NE(PopulateUserFeaturesTable(device, 1), 0);
        morix::seams::fail_nth_allocation(0);
        EXPECT_EQ(table(), (Values{-1, -1, -1, -1, -1}));
    }
    // The change chain: five elements besides the query's.
    AddUserFeatureConfig("BW", 1);
    // BW 1 sets only BW and BP, so each round has to query the driver for the other three rows
    // before it can complete the chain. A refusal may hit either part, hence the two accepted
    // results.
    for (unsigned n = 1;; ++n) {
        ASSERT_LT(n, 100u);
        FeatureRequest request{};
        morix::seams::fail_nth_allocation(n);
        const int result = UpdateFeatureFromUser(device, &request);
        morix::seams::fail_nth_allocation(0);
        if (result == 0) {
            EXPECT_GT(n, 5u);
            EXPECT_EQ(changes_of(request.FeatureList).size(), 5u);
            break;
        }
        EXPECT_TRUE(result == 115 || result == 101) << n << ": " << result;
    }
}

// ---- This system: the FC library finds no adapter --------------------------------

class SystemFeatures : public ::testing::Test {
protected:
    // This fixture does not build on PersistTest, so no fake stands behind the library. The runner
    // only records a command and reports success, which keeps a depmod from really running.
    void SetUp() override {
        morix::seams::set_runner([this](const std::vector<std::string>& argv, morix::seams::Output) {
            commands.push_back(argv);
            return 0;
        });
        persist_test::write_bytes(path(kModprobe), kLine);
        reset_feature_state();
        device = add_port(0, kFailoverDriver);
    }
    void TearDown() override {
        reset_feature_state();
        RemoveAllDevicesFromMyDeviceList();
        InitMyDeviceList();
        // The runner's lambda holds `this`, so it has to be removed before the fixture object is
        // destroyed.
        morix::seams::set_runner({});
    }

    // Serves both as the file's starting content and as what it must still hold after the failed
    // commits.
    static constexpr const char* kLine = "options bkafc10 ConfigRequired=1\n";
    SDMDevice* device = nullptr;
    std::vector<std::vector<std::string>> commands;
};

TEST_F(SystemFeatures, QueryAndCommitFailWithoutWritingAnything) {
    FeatureRequest request{0, nullptr};
    GetFeatureResultList** result = GetFeatures(&request);
    EXPECT_EQ((*result)->Status, 101u);
    EXPECT_STREQ((*result)->StatusText, "Unable to read driver paramters (Error 0x20000064)");
    {
        Captured console;
        EXPECT_EQ(GetHBAFeatureList(device), 0);
        EXPECT_EQ(captured(), "Unable to read driver paramters (Error 0x20000064)\n");
    }
    // A partial table needs the driver's values: 101 while the chain is built.
    AddUserFeatureConfig("BW", 1);
    {
        Captured console;
        EXPECT_EQ(SetHBAFeatureList(device), 101);
        EXPECT_EQ(captured(), "Unsupported driver feature settings on HBA 0 (BK2772-32G). Not a failover driver!\n");
    }
    // A full table reaches the driver's update, which fails: 101.
    AddUserFeatureConfig("PO", 1);
    {
        Captured console;
        EXPECT_EQ(SetHBAFeatureList(device), 101);
        EXPECT_EQ(captured(), "Unable to modify driver feature settings of this HBA 0!\n");
    }
    EXPECT_EQ(g_ptrSetFeatureStatus->Status, 101u);
    {
        Captured console;
        bXmlOutPut = 1;
        EXPECT_EQ(SetHBAFeatureList(device), 101);
        EXPECT_NE(captured().find("Unable to modify driver feature settings of this HBA 0!"), std::string::npos)
            << captured();
        // The XML report gives status 1 for the failure, while the function's return value carries
        // the detailed code 101.
        EXPECT_NE(captured().find("<Status> 1 </Status>"), std::string::npos) << captured();
    }
    EXPECT_EQ(PopulateUserFeaturesTable(device, 1), 101);
    EXPECT_EQ(persist_test::read_bytes(path(kModprobe)), kLine);
    EXPECT_TRUE(commands.empty());
}

}  // namespace
