// LUN persistent names: the request and name lists, the name check, and the
// commands that show, set and delete names over the simulated host. The
// test answers (bk_sd_answers) serve the FC library's three name entries
// from the simulated driver's store when a test turns them on; otherwise
// the library answers "not supported". Names set by one process are read by
// the next, as the store persists.
#include "morix/lunnames.h"
#include "morix/udevnamecheck.h"

#include "morix/host.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/supportedversion.h"
#include "morix/xml_report.h"
#include "seams.h"

#include "../../inventory/tests/discovery_port.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using disctest::kPortHost;
using disctest::numbered_target;
using nlohmann::json;

constexpr int kChip25 = 0x2261;
constexpr std::uint16_t kTid = 4;      // the disk target's driver target ID
constexpr std::uint16_t kLun = 3;      // a disk LUN
constexpr std::uint16_t kArrayLun = 5; // a storage array controller
constexpr std::uint16_t kOtherTid = 6;

// One text covers both a leading slash and a character outside the allowed set: the tests expect
// it for "/dev/sdb" and for "a;b". An empty name and one that is too long have messages of their
// own.
const std::string kCharacterRule =
    "The LUN name must consist of the alphabetic characters [a-z] and [A-Z], the numeric characters [0-9] and "
    "special characters. Special characters must conform to existing platform udev rules. It must also be "
    "non-empty and no more than 80 characters long!";

// The capture hook is a plain function without state of its own, so the text it receives has to
// collect in a variable at file level.
std::string g_console;
void capture(int, const char* text) { g_console += text; }

// What the console sinks received while `call` ran.
std::string console(const std::function<void()>& call) {
    // Clearing first makes the returned text that of this call alone. The hook is taken out again
    // before returning, so output printed between two captures is not collected.
    g_console.clear();
    zefxSetCaptureHook(capture);
    call();
    zefxSetCaptureHook(nullptr);
    return g_console;
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Target kTid with disk LUNs 0 and kLun and array controller kArrayLun, and
// target kOtherTid with LUN 0.
json remotes() {
    // In the LUN list a plain number describes a disk. The object form is needed for kArrayLun
    // because SCSI device type 12, the array controller type, has to be given.
    return json::array({numbered_target(1, {{"target_id", kTid},
                                            {"luns", json::array({0, kLun, {{"lun", kArrayLun}, {"device_type", 12}}})}}),
                        numbered_target(2, {{"target_id", kOtherTid}, {"luns", json::array({0})}})});
}

// The names come out in list order, so a comparison with an expected vector checks the order and
// number of requests as well as their text.
std::vector<std::string> request_names() {
    std::vector<std::string> out;
    for (const UDevTargetLunItem* r = g_udevtargetlunlist; r != nullptr; r = r->Next) out.emplace_back(r->UdevName);
    return out;
}

std::vector<std::string> listed_names() {
    std::vector<std::string> out;
    for (const UDevNameItem* n = GetUdevNameList(); n != nullptr; n = n->Next) out.emplace_back(n->UdevName);
    return out;
}

// Both lists are process globals that outlive a test. A request or name left behind would be acted
// on, or counted, by the next test in the same process.
void clear_lists() {
    FreeUdevTargetLunItemList();
    FreeUdevNameList();
}

// Gives each test one port whose two targets and their LUNs are already discovered, because the
// name commands look up the requested IDs in those records. The simulated driver's store stays
// switched off until a test calls answer_from_store().
class LunNames : public disctest::DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        clear_lists();
        load(disctest::one_port_host("UDV", kChip25, remotes()));
        run([this] {
            // Targets come before LUNs: the loop below walks the target records that this call
            // creates. A failed ASSERT here leaves only the lambda, not SetUp.
            ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
            for (SDMTarget* t : disctest::targets_of(device())) RetrieveLunsForTarget(&device(), t);
        });
        // The tests take target 0 to be kTid with three LUNs and target 1 to be kOtherTid.
        // Checking the counts here stops a test before it reads a record that discovery did not
        // make.
        ASSERT_EQ(device().DeviceTargetList.Count, 2u);
        ASSERT_EQ(disctest::targets_of(device())[0]->TargetLunList.Count, 3u);
    }
    void TearDown() override {
        // The answer switch, the XML flag and the lists are global. The test of the library's own
        // "not supported" answer depends on the switch being off when it starts, and the text
        // comparisons depend on XML mode being off.
        sdanswers::reset();
        bXmlOutPut = 0;
        clear_lists();
        DiscoveryTest::TearDown();
    }
    // Index 0 is the target kTid, index 1 is kOtherTid; at() throws for an index beyond them.
    SDMTarget& target(std::size_t i = 0) { return *disctest::targets_of(device()).at(i); }
    // Searches by LUN ID, not by position: lun(5) is the third record of target 0. An ID that is
    // not there throws, since a reference cannot stand for "none".
    SDMLun& lun(std::uint16_t id, std::size_t t = 0) {
        for (SDMLun* l : disctest::luns_of(target(t)))
            if (l->LunID == id) return *l;
        throw std::runtime_error("no LUN " + std::to_string(id));
    }
    static void answer_from_store() { sdanswers::names_from_store = true; }
    // Reads the simulated driver's store directly, past the commands under test. Several names
    // come joined by semicolons, as in "lun_01#a;second", and a LUN without names gives an empty
    // string. The target is fixed to kTid.
    static std::string stored(std::uint16_t lunId = kLun) { return bksim::udev_names(kPortHost, kTid, lunId); }
};

// ---- lists ------------------------------------------------------------------------

TEST(UdevRequestList, OneRequestPerTargetAndLunInCommandLineOrder) {
    clear_lists();
    // One character more than a request can hold: the 80 characters given here are read back as 79
    // below.
    const std::string name80(80, 'x');
    EXPECT_EQ(CreateUDevTargetLunList(1, 2, "first"), 0);
    EXPECT_EQ(CreateUDevTargetLunList(3, 2, name80.c_str()), 0);
    EXPECT_EQ(CreateUDevTargetLunList(1, 2, "later"), 0);  // replaces the name, adds nothing
    EXPECT_EQ(CreateUDevTargetLunList(1, 2, "later"), 0);
    // Four calls leave two requests, because the pair of target and LUN is the key: (1,2) and
    // (3,2) differ although they share a LUN number. The repeated pair changes its name in place
    // and keeps its position at the head.
    EXPECT_EQ(request_names(), (std::vector<std::string>{"later", std::string(79, 'x')}));
    EXPECT_EQ(g_udevtargetlunlist->TargetID, 1u);
    EXPECT_EQ(g_udevtargetlunlist->LunID, 2u);
    EXPECT_EQ(g_udevtargetlunlist->Next->TargetID, 3u);
    FreeUdevTargetLunItemList();
    EXPECT_EQ(g_udevtargetlunlist, nullptr);

    // The list was just freed, so this request needs a new node. When that allocation fails, the
    // head must stay null rather than point to a partly built request.
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(CreateUDevTargetLunList(1, 2, "x"), MORIX_TOOL_OUT_OF_MEMORY);
    EXPECT_EQ(g_udevtargetlunlist, nullptr);
}

TEST(UdevNameList, DriverTextSplitAtSemicolonsAndBlanks) {
    // 120 letters and 119 semicolons make the 239 characters. The letters start again at 'a' after
    // 26 names, and the expected list keeps those repeats, so the split does not remove
    // duplicates.
    std::string letters;  // 120 one-letter names: 239 characters
    std::vector<std::string> letter_names;
    for (int i = 0; i < 120; ++i) {
        letters += (i == 0 ? "" : ";") + std::string(1, static_cast<char>('a' + i % 26));
        letter_names.emplace_back(1, static_cast<char>('a' + i % 26));
    }
    struct Case {
        const char* what;
        const char* text;
        int result;
        std::vector<std::string> names;
    };
    // The table below holds raw pointers, so that a null text can be a case. The long texts
    // therefore live in named strings that last until the loop ends.
    const std::string long_token = std::string(252, 'q');
    const std::string unterminated_sized = std::string(400, 'r');  // longer than the driver's buffer
    // In ";disk-a;;disk b " the empty tokens vanish and the blank splits "disk b" in two, which
    // leaves three names. The split does not apply the name check: it lists "disk-a", which
    // ValidateUdevLUNNames refuses for its hyphen. An overlong token gives one name cut to 79
    // characters, and the rest does not become a second name.
    const Case cases[] = {
        {"null text", nullptr, UDEV_NAME_NOT_FOUND, {}},
        {"empty text", "", UDEV_NAME_NOT_FOUND, {}},
        {"separators only", " ;; ", UDEV_NAME_NOT_FOUND, {}},
        {"names and empty tokens", ";disk-a;;disk b ", 0, {"disk-a", "disk", "b"}},
        {"252 characters without separators", long_token.c_str(), 0, {std::string(79, 'q')}},
        {"text past the buffer", unterminated_sized.c_str(), 0, {std::string(79, 'r')}},
        {"120 one-letter names", letters.c_str(), 0, letter_names},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // BuildUDevNameList appends, so without this the names of the previous case would come
        // first in the list.
        FreeUdevNameList();
        EXPECT_EQ(BuildUDevNameList(7, 9, c.text), c.result);
        EXPECT_EQ(listed_names(), c.names);
        for (const UDevNameItem* n = GetUdevNameList(); n != nullptr; n = n->Next) {
            EXPECT_EQ(n->TargetID, 7u);
            EXPECT_EQ(n->LunID, 9u);
        }
    }
    // Appended after what the list holds.
    FreeUdevNameList();
    BuildUDevNameList(1, 1, "one");
    BuildUDevNameList(2, 2, "two;three");
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"one", "two", "three"}));
    // The printed number counts through the whole list and does not restart for each LUN: the two
    // names of LUN 2 get 1 and 2 after the name of LUN 1.
    EXPECT_EQ(console(PrintUdevNameList), "Persistent LUN Name   0       : one\n"
                                          "Persistent LUN Name   1       : two\n"
                                          "Persistent LUN Name   2       : three\n");
    EXPECT_EQ(CheckDuplicateExistingUdevNames(nullptr), UDEV_NAME_NULL);
    // The list holds "two", so the duplicate test ignores letter case. It looks at the whole list,
    // whichever LUN a name belongs to.
    EXPECT_EQ(CheckDuplicateExistingUdevNames("TWO"), UDEV_NAME_DUPLICATE);
    EXPECT_EQ(CheckDuplicateExistingUdevNames("four"), 0);
    FreeUdevNameList();

    // A node that cannot be allocated ends the split; the nodes added stay.
    morix::seams::fail_nth_allocation(2);
    // The first allocation makes the node for "a", the second, for "b", fails, and "c" is not
    // tried. A caller that gets this error still has a list to free.
    EXPECT_EQ(BuildUDevNameList(1, 1, "a;b;c"), MORIX_TOOL_OUT_OF_MEMORY);
    EXPECT_EQ(listed_names(), std::vector<std::string>{"a"});
    FreeUdevNameList();
}

TEST(UdevNameCheck, RefusalsInOrder) {
    struct Case {
        std::string name;
        int code;
    };
    // Names that break two rules show the order of the tests. A slash followed by 80 letters is 81
    // characters and is reported as too long, so length is tested before the leading slash;
    // "/dev/sdb" is reported for its slash, so that comes before the character test. The last name
    // ends in a two-byte UTF-8 letter, which is refused although '#', '@', '%' and '_' pass.
    const Case cases[] = {
        {"lun_01#a", 0},
        {"A@b%9", 0},
        {std::string(80, 'n'), 0},
        {"", UDEV_NAME_EMPTY},
        {std::string(81, 'n'), UDEV_NAME_TOO_LONG},
        {"/" + std::string(80, 'n'), UDEV_NAME_TOO_LONG},
        {"/dev/sdb", UDEV_NAME_LEADING_SLASH},
        {"my disk", UDEV_NAME_BAD_CHARACTER},
        {"a;b", UDEV_NAME_BAD_CHARACTER},
        {"disk-a", UDEV_NAME_BAD_CHARACTER},
        {"d\xc3\xa9", UDEV_NAME_BAD_CHARACTER},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidateUdevLUNNames(c.name.c_str(), 80), c.code) << c.name;
    // A null name counts as empty. The limit is the second argument and not a built-in 80: three
    // characters against a limit of 2 are too long.
    EXPECT_EQ(ValidateUdevLUNNames(nullptr, 80), UDEV_NAME_EMPTY);
    EXPECT_EQ(ValidateUdevLUNNames("abc", 2), UDEV_NAME_TOO_LONG);
}

// ---- commands, the store answering ------------------------------------------------

TEST_F(LunNames, SetThroughTheRequestListThenShowAndDelete) {
    answer_from_store();
    ASSERT_EQ(CreateUDevTargetLunList(kTid, kLun, "lun_01#a"), 0);
    int result = -1;
    EXPECT_EQ(console([&] { result = SetUDevPersistentLunName(&device()); }),
              "Persistent LUN name lun_01#a has been added to target 4 LUN 3.\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(stored(), "lun_01#a");
    // The set command empties the request list when it is done, which is why each step below makes
    // its request again.
    EXPECT_EQ(g_udevtargetlunlist, nullptr);

    // A second name, then one that differs from it only in letter case.
    CreateUDevTargetLunList(kTid, kLun, "second");
    EXPECT_EQ(SetUDevPersistentLunName(&device()), 0);
    CreateUDevTargetLunList(kTid, kLun, "SECOND");
    // The refusal comes from the names the driver already holds for the LUN: "second" was stored
    // by the previous command, and the comparison ignores case. The store must be unchanged
    // afterwards.
    EXPECT_EQ(console([&] { result = SetUDevPersistentLunName(&device()); }), "The LUN name SECOND already exist\n");
    EXPECT_EQ(result, UDEV_NAME_DUPLICATE);
    EXPECT_EQ(stored(), "lun_01#a;second");

    // A display needs only the target and LUN of a request, so its name may be empty. The zeros
    // passed to the display do not select the LUN: the names shown are those of the requested LUN
    // 3.
    CreateUDevTargetLunList(kTid, kLun, "");
    const std::string shown = console([&] { result = DisplayUDevPersistentLunName(&device(), 0, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(contains(shown, "Persistent LUN Name   0       : lun_01#a\n"
                                "Persistent LUN Name   1       : second\n\n"))
        << shown;
    EXPECT_EQ(GetUdevNameList(), nullptr) << "the display empties the name list";

    CreateUDevTargetLunList(kTid, kLun, "second");
    // The name is given twice, in the request and as the argument. The delete goes ahead only when
    // the two agree.
    EXPECT_EQ(console([&] { result = DeleteUDevPersistentLunName(&device(), "second"); }),
              "Persistent LUN name second of target 4 LUN 3 has been successfully deleted.\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(stored(), "lun_01#a");
}

TEST_F(LunNames, LunWithoutNamesShowsTheEmptyLabelAndTakesANewName) {
    answer_from_store();  // the store answers 0x20000078 for a LUN without names
    int result = -1;
    const std::string shown =
        console([&] { result = DisplayPersistentNamesForSpecificLun(&device(), &target(), &lun(kLun)); });
    // The same state has two results: the display of one LUN says that no name was found, while
    // the display through the request list below turns it into UDEV_NAME_READ_FAILED.
    EXPECT_EQ(result, UDEV_NAME_NOT_FOUND);
    EXPECT_TRUE(contains(shown, "Persistent LUN Name            : \n")) << shown;

    CreateUDevTargetLunList(kTid, kLun, "");
    EXPECT_EQ(DisplayUDevPersistentLunName(&device(), 0, 0), UDEV_NAME_READ_FAILED);

    CreateUDevTargetLunList(kTid, kLun, "fresh");
    // The set command reads the existing names first to find duplicates. "No names" from that
    // query must count as an empty list and not as a failure, or a LUN could never get its first
    // name.
    EXPECT_EQ(SetUDevPersistentLunName(&device()), 0);
    EXPECT_EQ(stored(), "fresh");
}

TEST_F(LunNames, RequestsNotFoundAndTheLastOneDecides) {
    answer_from_store();
    int result = -1;
    // With no request in the list the set command reports the same 135 as for an ID it cannot
    // find.
    EXPECT_EQ(console([&] { result = SetUDevPersistentLunName(&device()); }),
              "Unable to find specified target/lun ids!\n");
    EXPECT_EQ(result, 135);

    // A found request, then one of a LUN the target lacks: the last decides.
    CreateUDevTargetLunList(kTid, kLun, "kept");
    CreateUDevTargetLunList(kTid, 9, "lost");
    // The first request is applied and the second fails, and the result is that of the second. A
    // caller cannot conclude from 135 that nothing was changed.
    EXPECT_EQ(SetUDevPersistentLunName(&device()), 135);
    EXPECT_EQ(stored(), "kept");

    CreateUDevTargetLunList(kOtherTid, 7, "");
    const std::string shown = console([&] { result = DisplayUDevPersistentLunName(&device(), 0, 0); });
    EXPECT_EQ(shown, "Specified persistent device name does not exist with LUN 7 (TID=6)!\n");
    EXPECT_EQ(result, UDEV_NAME_NOT_FOUND);

    // For a LUN that is not there, the single-name command gives UDEV_NAME_NOT_FOUND and names the
    // LUN, where the set command through the list gives 135.
    EXPECT_EQ(console([&] { result = SetLinuxLunUDevNamePerHBA(&device(), kOtherTid, 7, "abc"); }),
              "Specified persistent device name does not exist with LUN 7 (TID=6)!\n");
    EXPECT_EQ(result, UDEV_NAME_NOT_FOUND);
    // A missing target and a missing LUN have different codes, 116 and 118.
    EXPECT_EQ(DisplayPersistentNamesForSpecificLun(&device(), nullptr, &lun(kLun)), 116);
    EXPECT_EQ(DisplayPersistentNamesForSpecificLun(&device(), &target(), nullptr), 118);
}

TEST_F(LunNames, DeleteActsOnTheFirstRequestOnly) {
    answer_from_store();
    // The names go straight into the simulated store, so this test does not depend on the set
    // command.
    ASSERT_EQ(bksim::set_udev_name(kPortHost, kTid, kLun, "one"), bksim::UdevNameResult::added);
    ASSERT_EQ(bksim::set_udev_name(kPortHost, kTid, 0, "two"), bksim::UdevNameResult::added);
    CreateUDevTargetLunList(kTid, kLun, "one");
    CreateUDevTargetLunList(kTid, 0, "two");
    // The second request is dropped with the list without being carried out: the name "two" of LUN
    // 0 is still stored although its deletion was requested too.
    EXPECT_EQ(DeleteUDevPersistentLunName(&device(), "one"), 0);
    EXPECT_EQ(stored(kLun), "");
    EXPECT_EQ(stored(0), "two");
    EXPECT_EQ(g_udevtargetlunlist, nullptr);

    // The first request's name must be the one given.
    CreateUDevTargetLunList(kTid, 0, "two");
    // A name that differs from the request's is refused with 135, and the request is used up all
    // the same. The next call, with the right name, therefore finds nothing to do.
    EXPECT_EQ(DeleteUDevPersistentLunName(&device(), "other"), 135);
    EXPECT_EQ(stored(0), "two");
    EXPECT_EQ(DeleteUDevPersistentLunName(&device(), "two"), 135) << "no request left";
}

TEST_F(LunNames, ArrayControllerIsRefusedByEveryCommand) {
    answer_from_store();
    const std::string refusal = "Unable to set udev device name for LUN ID 5 (TID=4). Unsupported LUN type!\n";
    int result = -1;
    EXPECT_EQ(console([&] { result = SetLinuxLunUDevNamePerHBA(&device(), kTid, kArrayLun, "ctl"); }), refusal);
    EXPECT_EQ(result, UDEV_NAME_UNSUPPORTED_LUN);
    // The list command stops at it: the request after it is not applied.
    CreateUDevTargetLunList(kTid, kArrayLun, "ctl");
    CreateUDevTargetLunList(kTid, kLun, "after");
    // The text is compared whole, so a message about the second request would fail the test.
    // Unlike an ID that is not found, an unsupported LUN ends the walk.
    EXPECT_EQ(console([&] { result = SetUDevPersistentLunName(&device()); }), refusal);
    EXPECT_EQ(result, UDEV_NAME_UNSUPPORTED_LUN);
    EXPECT_EQ(stored(), "");
    CreateUDevTargetLunList(kTid, kArrayLun, "ctl");
    EXPECT_EQ(DeleteUDevPersistentLunName(&device(), "ctl"), UDEV_NAME_UNSUPPORTED_LUN);
    CreateUDevTargetLunList(kTid, kArrayLun, "");
    // The display through the request list reports its general read failure here, while the
    // display of one LUN below returns the exact reason.
    EXPECT_EQ(DisplayUDevPersistentLunName(&device(), 0, 0), UDEV_NAME_READ_FAILED);
    EXPECT_EQ(DisplayPersistentNamesForSpecificLun(&device(), &target(), &lun(kArrayLun)), UDEV_NAME_UNSUPPORTED_LUN);
    // An NVMe target's LUN is refused by the displays and the list command.
    target().TargetFlags |= SDM_TARGET_FLAG_NVME;
    // The LUN is still a simulated disk and only the flag on its target has changed, so the flag
    // alone must be enough for the refusal.
    EXPECT_EQ(DisplayPersistentNamesForSpecificLun(&device(), &target(), &lun(kLun)), UDEV_NAME_UNSUPPORTED_LUN);
    CreateUDevTargetLunList(kTid, kLun, "nvme");
    EXPECT_EQ(SetUDevPersistentLunName(&device()), UDEV_NAME_UNSUPPORTED_LUN);
    // Counted over the whole test: each refusal above has to come before the library's name
    // entries are called.
    EXPECT_EQ(sdanswers::name_calls, 0);
}

// Names the host's device naming must not receive are refused before any
// FC library call, with the name check's message.
TEST_F(LunNames, BadNamesAreRefusedWithoutACall) {
    answer_from_store();
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/sdb", kCharacterRule},
        {"a;b", kCharacterRule},
        {std::string(81, 'n'), "The LUN name can not exceed 80 characters!"},
        {"", "The LUN name cannot be empty!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        EXPECT_EQ(console([&] { result = SetLinuxLunUDevNamePerHBA(&device(), kTid, kLun, c.name.c_str()); }),
                  c.message + "\n");
        // Each kind of bad name ends in the same result, so the cause can be read only from the
        // message. The delete below does the same with its own code.
        EXPECT_EQ(result, UDEV_NAME_APPLY_FAILED);

        // A request keeps at most 79 characters, so the list command meets
        // only the names that fit.
        if (c.name.size() < UDEV_LUN_NAME_SIZE) {
            CreateUDevTargetLunList(kTid, kLun, c.name.c_str());
            CreateUDevTargetLunList(kTid, 0, "good");  // not reached: the command stops
            EXPECT_EQ(console([&] { result = SetUDevPersistentLunName(&device()); }), c.message + "\n");
            EXPECT_EQ(result, UDEV_NAME_APPLY_FAILED);
            // The delete below looks at the first request, so the list has to be empty before its
            // request is added.
            FreeUdevTargetLunItemList();
        }

        CreateUDevTargetLunList(kTid, kLun, c.name.c_str());
        // The name of 81 characters is cut to 79 in the request, yet the message is the one about
        // length and not the 135 of a mismatch. The argument is therefore checked before it is
        // compared with the request.
        EXPECT_EQ(console([&] { result = DeleteUDevPersistentLunName(&device(), c.name.c_str()); }), c.message + "\n");
        EXPECT_EQ(result, UDEV_NAME_DELETE_FAILED);
        EXPECT_EQ(g_udevtargetlunlist, nullptr);
    }
    EXPECT_EQ(sdanswers::name_calls, 0);
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(stored(0), "");
}

TEST_F(LunNames, SingleNameCommandAndXmlStatus) {
    answer_from_store();
    int result = -1;
    EXPECT_EQ(console([&] { result = SetLinuxLunUDevNamePerHBA(&device(), kTid, kLun, "lun_01#a"); }),
              "Persistent LUN name lun_01#a has been added to target 4 LUN 3.\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(stored(), "lun_01#a");

    // In XML mode a status element takes the place of the success line. The status is only 0 or 1;
    // the exact code is still the command's return value.
    bXmlOutPut = 1;
    std::string xml = console([&] { result = SetLinuxLunUDevNamePerHBA(&device(), kTid, kLun, "lun_01#b"); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(contains(xml, "<Status> 0 </Status>")) << xml;
    EXPECT_FALSE(contains(xml, "has been added")) << xml;
    xml = console([&] { result = SetLinuxLunUDevNamePerHBA(&device(), kOtherTid, 7, "lun_01#b"); });
    EXPECT_EQ(result, UDEV_NAME_NOT_FOUND);
    EXPECT_TRUE(contains(xml, "<Status> 1 </Status>")) << xml;
    EXPECT_TRUE(contains(xml, "Specified persistent device name does not exist with LUN 7 (TID=6)!")) << xml;
}

TEST_F(LunNames, PerPortListShowsEveryLunRow) {
    answer_from_store();
    ASSERT_EQ(bksim::set_udev_name(kPortHost, kTid, kLun, "disk3"), bksim::UdevNameResult::added);
    int result = -1;
    const std::string shown = console([&] { result = DisplayLinuxUDevLunNamePerHBA(&device()); });
    EXPECT_TRUE(contains(shown, "Target Info              Port Name               TID LID UDevLUNName\n")) << shown;
    // The INQUIRY texts are blank-padded: 8 + 1 + 16 characters, past "%24s".
    const std::string text = "BRENIK   SIMDISK         ";
    EXPECT_TRUE(contains(shown, text + " 51:00:00:1e:6b:00:00:01   4   3 disk3\n")) << shown;
    // A LUN without a name still gets a row, which ends right after the LUN number with no
    // trailing blank.
    EXPECT_TRUE(contains(shown, text + " 51:00:00:1e:6b:00:00:01   4   0\n")) << shown;
    EXPECT_TRUE(contains(shown, " 51:00:00:1e:6b:00:00:02   6   0\n")) << shown;
    // The last LUN's query (target 6, LUN 0, no name) gives the result.
    EXPECT_EQ(result, static_cast<int>(sdanswers::kNoEntry));
    EXPECT_EQ(DisplayLinuxUDevLunNamePerHBA(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
}

// ---- the FC library's own answer: not supported ------------------------------------

TEST_F(LunNames, LibraryWithoutNameSupportEndsInTheFailurePaths) {
    const std::string error = "Error=0x20000066 (Command not supported)!";
    int result = -1;
    CreateUDevTargetLunList(kTid, kLun, "abc");
    std::string shown = console([&] { result = SetUDevPersistentLunName(&device()); });
    EXPECT_EQ(shown, "Unable to query persistent device name of LUN 3 (TID=4).\n" + error + "\n");
    // The set command fails while it reads the existing names, before it tries to store one. The
    // single-name command below does not read first, so the same library answer shows up there as
    // an error applying the name.
    EXPECT_EQ(result, UDEV_NAME_READ_FAILED_SET);

    CreateUDevTargetLunList(kTid, kLun, "");
    shown = console([&] { result = DisplayUDevPersistentLunName(&device(), 0, 0); });
    EXPECT_TRUE(contains(shown, "Unable to query persistent device name of LUN 3 (TID=4).\n" + error)) << shown;
    EXPECT_EQ(result, UDEV_NAME_READ_FAILED);

    shown = console([&] { result = SetLinuxLunUDevNamePerHBA(&device(), kTid, kLun, "abc"); });
    EXPECT_EQ(shown, "Error applying persistent device name to LUN 3 (TID=4).\n" + error + "\n");
    EXPECT_EQ(result, UDEV_NAME_APPLY_FAILED);

    CreateUDevTargetLunList(kTid, kLun, "abc");
    EXPECT_EQ(DeleteUDevPersistentLunName(&device(), "abc"), UDEV_NAME_DELETE_FAILED);

    // The listing passes the library's own status through, where the other commands translate it
    // into a code of the tool.
    EXPECT_EQ(DisplayLinuxUDevLunNamePerHBA(&device()), static_cast<int>(SD_ERR_NOT_SUPPORTED));
    EXPECT_EQ(SetUDevPersistentLunName(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
}

// ---- across processes, with the inventory built on pinned host facts --------------

json names_host(const char* driver) {
    return bktest::host(
        json::array({bktest::adapter(
            "UDV", kChip25,
            json::array({bktest::function(0x41, 0, 0,
                                          json::array({bktest::phys_port(kPortHost, {{"remote_ports", remotes()}})}))}))}),
        {{"version", driver}});
}

// In a fresh process: the host loaded, the kernel release pinned, the
// inventory built, the store answering; then `body` with the first port.
void in_process(const char* release, const char* driver, const std::function<void(SDMDevice&)>& body) {
    // The child builds its own lists and inventory, so whatever one call of this function leaves
    // for the next can only travel through the simulated driver's state.
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        const std::string pinned = release;
        // Set before the inventory is built, so that the device records are made under the pinned
        // release and not that of the machine running the test.
        morix::seams::set_host_facts_source(
            [pinned] { return std::optional(morix::seams::HostFacts{"Linux", "host", pinned, "x86_64"}); });
        bktest::use_host(names_host(driver));
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        sdanswers::names_from_store = true;
        // The body receives a reference to the first record, so an empty list must end the child's
        // work here.
        ASSERT_NE(GetMyDeviceList()->Head, nullptr);
        body(*GetMyDeviceList()->Head);
    });
}

TEST(LunNamesAcrossProcesses, SetInOneProcessShownByTheNextThenDeleted) {
    // The store outlives single tests. A name left in it would shift the number 0 expected for
    // "lun_01#a" or make the set a duplicate.
    bksim::reset_state();
    in_process("5.1.0", "10.2.0.0-k", [](SDMDevice& device) {
        CreateUDevTargetLunList(kTid, kLun, "lun_01#a");
        EXPECT_EQ(SetUDevPersistentLunName(&device), 0);
    });
    // This child makes a request without a name, so the text it shows can have come only from the
    // driver's store.
    in_process("5.1.0", "10.2.0.0-k", [](SDMDevice& device) {
        CreateUDevTargetLunList(kTid, kLun, "");
        int result = -1;
        const std::string shown = console([&] { result = DisplayUDevPersistentLunName(&device, 0, 0); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(contains(shown, "Persistent LUN Name   0       : lun_01#a\n")) << shown;
        CreateUDevTargetLunList(kTid, kLun, "lun_01#a");
        EXPECT_EQ(DeleteUDevPersistentLunName(&device, "lun_01#a"), 0);
    });
    in_process("5.1.0", "10.2.0.0-k", [](SDMDevice& device) {
        CreateUDevTargetLunList(kTid, kLun, "");
        EXPECT_EQ(DisplayUDevPersistentLunName(&device, 0, 0), UDEV_NAME_READ_FAILED) << "no name left";
        EXPECT_EQ(bksim::udev_names(kPortHost, kTid, kLun), "");
    });
}

// The kernel release as the OS layer's initialisation reads it.
void use_kernel(const char* release) {
    // The source keeps the pointer and not a copy of the text, so the release must stay valid as
    // long as the source is installed. The caller passes a string literal, which does.
    morix::seams::set_host_facts_source(
        [release] { return std::optional(morix::seams::HostFacts{"Linux", "host", release, "x86_64"}); });
    // Lets the initialisation succeed when the tests do not run as root.
    morix::seams::set_root_check([] { return true; });
    char program[] = "tool";
    char skip[] = "-z";
    char* argv[] = {program, skip, nullptr};
    ASSERT_EQ(OSSInitialize(2, argv), 0);
    getHostSystemType();
}

TEST(LunNamesAcrossProcesses, PlatformRefusalsCallNothingAndKeepTheRequests) {
    struct Case {
        const char* what;
        const char* release;
        const char* driver;
        bool kernel24;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"ESXi 7", "7.0.3", "10.2.0.0-k", false, 120, "Feature is unsupported with current driver!"},
        {"VMware driver", "5.1.0", "10.2.0.0-vm", false, 120, "Feature is unsupported with current driver!"},
        {"ioctl driver", "5.1.0", "2.1.90.0-ioctl", false, 120, "Feature is unsupported with current driver!"},
        {"Linux 2.4", "5.1.0", "10.2.0.0-k", true, 345, "Option is unsupported with 2.4 kernel!"},
    };
    bksim::reset_state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in_process(c.release, c.driver, [&c](SDMDevice& device) {
            if (c.kernel24) {
                // The inventory was built under 5.1.0 with a driver that is accepted. The release
                // changes only now, so the refusal comes from the kernel test and not from the
                // driver test.
                use_kernel("2.4.21-37.EL");
                ASSERT_EQ(isLinux24Kernel(), 1);
            }
            const std::function<int()> commands[] = {
                [&] { return DisplayUDevPersistentLunName(&device, kTid, kLun); },
                [&] { return DisplayLinuxUDevLunNamePerHBA(&device); },
                [&] { return SetLinuxLunUDevNamePerHBA(&device, kTid, kLun, "abc"); },
                [&] { return SetUDevPersistentLunName(&device); },
                [&] { return DeleteUDevPersistentLunName(&device, "abc"); },
            };
            // One request serves all five commands. It must still be there after each of them, so
            // the platform test has to come before any step that uses up the list, as a completed
            // set or delete does.
            CreateUDevTargetLunList(kTid, kLun, "abc");
            for (const auto& command : commands) {
                int result = -1;
                EXPECT_EQ(console([&] { result = command(); }), std::string(c.message) + "\n");
                EXPECT_EQ(result, c.result);
                EXPECT_EQ(request_names(), std::vector<std::string>{"abc"});
            }
            EXPECT_EQ(sdanswers::name_calls, 0);
        });
    }
}

}  // namespace
