// The interactive bandwidth menu of one virtual port, run in a child process
// whose standard input is a pipe holding the typed lines; what it stores is
// read back from the alias file by this process.
#include "qos_state_host.h"

#include "morix/qosconsistency.h"
#include "morix/sdmdevice.h"
#include "record_list.h"
#include "utils_internal.h"

#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace qostest;

// The port's virtual ports, by chain position: 0 locked and disabled, 1
// unlocked and disabled, 2 locked and enabled, 3 unlocked and enabled, 4 an
// id beyond the QoS-capable ones. The budget left to position 3: 100 - 20
// locked - 20 held by the disabled = 60.
constexpr std::uint8_t kPort = 1;
// A row's index is its chain position and the value handed to run_menu, while `slot` is one higher
// and picks the port name. The share of the unlocked, enabled row is left out of the budget sum,
// so position 3 may go from 30 up to 60. The id 15 row has share 0 and so takes nothing from that
// budget.
const VPort kVPorts[] = {
    {.slot = 1, .id = 1, .value = 10, .lock = 1, .enable = 0},
    {.slot = 2, .id = 2, .value = 10, .lock = 0, .enable = 0},
    {.slot = 3, .id = 3, .value = 20, .lock = 1, .enable = 1},
    {.slot = 4, .id = 4, .value = 30, .lock = 0, .enable = 1},
    {.slot = 5, .id = 15, .value = 0, .lock = 0, .enable = 1},
};
// Index into kVPorts and chain position at once; its slot and id are both 4, the number the
// disabled error prints.
constexpr std::uint32_t kUnlockedEnabled = 3;

// `result` is the child's exit code: the menu's return value, or 99 when its input could not be
// set up.
struct MenuRun {
    int result = -1;
    std::string out;  // menus, prompts and console lines, in order
    std::string err;  // the state the child left (see report_state)
};

// Standard input becomes a pipe that holds `input` and then ends.
bool feed_stdin(const std::string& input) {
    // The same process fills the pipe before anything reads it, so the input must fit in the
    // pipe's buffer; a larger one would block in write.
    int fds[2];
    if (::pipe(fds) != 0) return false;
    // A short write counts as failure. The write end must be closed afterwards, or a read past the
    // last line would wait for more instead of seeing the end of input.
    const bool written = ::write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(fds[1]);
    // Standard input now refers to the read end too, so the original descriptor can be closed.
    const bool moved = ::dup2(fds[0], STDIN_FILENO) == STDIN_FILENO;
    ::close(fds[0]);
    return written && moved;
}

// The record at `position`, its adapter entry's share, and the next line
// the menu left unread.
void report_state(std::uint32_t position) {
    // Runs in the child, because the menu's changes to the lists in memory are not seen by the
    // parent. The fixture has one port, hence index 0 whatever slot the menu was given.
    QoSvPortList* list = masterList.index[0];
    const QoSvPortEntry* record = list != nullptr ? list->pHead : nullptr;
    // Stops at the chain's end, so a position past the last record prints no state line, just the
    // `rest=` one.
    for (std::uint32_t i = 0; i < position && record != nullptr; ++i) record = record->pNext;
    if (record != nullptr) {
        // The record and its adapter entry hold separate shares, and the tests compare both; 999
        // marks an entry that was not found.
        const AdapterListEntry* entry = FindAdapterInAdapterListByWWN(record->WWPN);
        std::fprintf(stderr, "lock=%u enable=%u value=%d entry=%u\n", record->QoSSettingLock, record->QoSSettingEnable,
                     record->QoSVal, entry != nullptr ? entry->QoSVal : 999u);
    }
    char rest[256] = "";
    // At end of input fgets leaves no line, so a marker stands in; an unread empty line would show
    // as `rest=` and a bare newline instead.
    if (std::fgets(rest, sizeof rest, stdin) == nullptr) std::strcpy(rest, "<end>\n");
    std::fprintf(stderr, "rest=%s", rest);
}

// Each test builds its lists in the parent, and each menu run changes a child's copy of them, so
// table rows start from the same records. The alias file is shared by both processes and has to be
// reset between rows.
class Menu : public QoSStateHost {
protected:
    void SetUp() override {
        QoSStateHost::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before building on its state.
        if (HasFatalFailure()) return;
        fresh_alias_file();

        Port port{.number = kPort};
        for (const VPort& v : kVPorts) port.vports.push_back(v);
        add_port(port);
        // The lists are built from the port added above. The asserts after it pin what the tests
        // rely on: one list, at index 0, with positions 0 to 4.
        ASSERT_EQ(InitializeQoSList(), 0u);
        ASSERT_EQ(masterList.portCount, 1u);
        ASSERT_EQ(masterList.index[0]->NumOfVirtualPorts, 5);

        // The device of the unlocked, enabled virtual port, which the apply
        // step finds by port name.
        const AdapterListEntry* entry = entry_of_slot(kVPorts[kUnlockedEnabled].slot);
        SDMDevice* device = CreateNewDevice();
        ASSERT_NE(device, nullptr);
        std::memcpy(device->DeviceNodeProperty.WWN, entry->WWNN, ADAPTER_WWN_SIZE);
        std::memcpy(device->DevicePortProperty.WWN, entry->WWPN, ADAPTER_WWN_SIZE);
        device->DeviceNodeProperty.InterfaceType = ADAPTER_INTERFACE_VIRTUAL;
        device->DeviceNumber = entry->Instance;
        // The device joins the list once its names are filled in; TearDown empties the list again.
        morix::inventory::append(*GetMyDeviceList(), device);
    }
    // Undoes SetUp in reverse: devices first, then the base state. It also runs after
    // LockAndApplyFailures has already emptied the device list.
    void TearDown() override {
        RemoveAllDevicesFromMyDeviceList();
        InitMyDeviceList();
        QoSStateHost::TearDown();
    }

    // The content holds no lock or enable text, so stored() gives empty strings until a menu run
    // stores something.
    void fresh_alias_file() { write(alias_, "x=1\n"); }

    // Takes the virtual port's slot, not its chain position: position 3 is slot 4.
    static const AdapterListEntry* entry_of_slot(std::uint8_t slot) {
        return FindAdapterInAdapterListByWWN(vport_wwpn(kPort, slot).data());
    }
    // The stored lock (enable) text of the virtual port at `position`; empty
    // when none is stored.
    static std::string stored(std::uint32_t position, bool lock) {
        const AdapterListEntry* entry = entry_of_slot(kVPorts[position].slot);
        // Starts empty, so a getter that leaves the buffer untouched reads as nothing stored.
        char text[QOS_STATE_TEXT_SIZE] = "";
        if (lock)
            GetQoSLockState(entry, text, QOS_STATE_KIND_VPORT);
        else
            GetQoSEnableState(entry, text, QOS_STATE_KIND_VPORT);
        return text;
    }
    // The text is copied into the returned string before the temporaries that hold it go away.
    static std::string wwpn_text(std::uint32_t position) {
        return morix::colon_wwn(vport_wwpn(kPort, kVPorts[position].slot).data()).data();
    }

    // Here `slot` is the index of a port's list, unlike the `slot` of a VPort. The steps in the
    // child are ordered: input first, then the hook, the menu, and the report last, since the
    // report consumes the next input line.
    static MenuRun run_menu(std::uint32_t slot, std::uint32_t position, const std::string& input) {
        const brenik::testing::ChildResult child = brenik::testing::run_in_child([&] {
            // 99 cannot be mistaken for a menu result, which the tests expect to be 0 or 1.
            // Replacing standard input in the child leaves the test process's own untouched.
            if (!feed_stdin(input)) return 99;
            // Console lines go to the same stream as the menus, which keeps errors and prompts in
            // one order.
            zefxSetCaptureHook([](int, const char* text) { std::fputs(text, stdout); });
            const std::uint32_t result = SelectAndSetBandwidth(slot, position);
            // Pushes out buffered text now, so it reaches the parent however the child ends.
            std::fflush(stdout);
            report_state(position);
            return static_cast<int>(result);
        });
        return {child.exit_code, child.stdout_text, child.stderr_text};
    }
};

constexpr const char* kRefused = "\n\tError : Invalid Selection...\n";
constexpr const char* kPrompt = "\n  Enter Selection : ";

// The same digit means different things in different states: 3 unlocks a locked, disabled port,
// returns from the locked, enabled menu and is refused for an unlocked, disabled one. Returning
// gives 1 like a completed action; a refusal gives 0 and stores nothing.
TEST_F(Menu, StateMenus) {
    struct Case {
        const char* what;
        std::uint32_t position;
        const char* input;
        int result;
        const char* state;
        const char* lock;    // stored lock text afterwards
        const char* enable;  // stored enable text afterwards
        int record_lock;     // the record's lock flag afterwards
    };
    // Storing "false" for the lock does not always clear the record's flag: choice 3 at position 0
    // clears it, while "enable and unlock" and the unlock at position 2 leave it at 1. The id 15
    // row has flags lock 0 and enable 1, yet gets the four-choice menu and keeps its flags.
    const Case cases[] = {
        {"locked, disabled: enable and unlock", 0, "1\n", 1, "LOCKED and DISABLED", "false", "true", 1},
        {"locked, disabled: enable", 0, "2\n", 1, "LOCKED and DISABLED", "", "true", 1},
        {"locked, disabled: unlock", 0, "3\n", 1, "LOCKED and DISABLED", "false", "", 0},
        {"locked, disabled: return", 0, "4\n", 1, "LOCKED and DISABLED", "", "", 1},
        {"locked, disabled: blanks around a choice", 0, "  2\t\n", 1, "LOCKED and DISABLED", "", "true", 1},
        {"refused: 9", 0, "9\n", 0, "LOCKED and DISABLED", "", "", 1},
        {"refused: 0", 0, "0\n", 0, "LOCKED and DISABLED", "", "", 1},
        {"refused: -1", 0, "-1\n", 0, "LOCKED and DISABLED", "", "", 1},
        {"refused: x", 0, "x\n", 0, "LOCKED and DISABLED", "", "", 1},
        {"refused: a number and more", 0, "1x\n", 0, "LOCKED and DISABLED", "", "", 1},
        {"refused: an empty line", 0, "\n", 0, "LOCKED and DISABLED", "", "", 1},
        {"refused: no input at all", 0, "", 0, "LOCKED and DISABLED", "", "", 1},
        {"unlocked, disabled: enable", 1, "1\n", 1, "UNLOCKED and DISABLED", "", "true", 0},
        {"unlocked, disabled: return", 1, "2\n", 1, "UNLOCKED and DISABLED", "", "", 0},
        {"unlocked, disabled: 3 refused", 1, "3\n", 0, "UNLOCKED and DISABLED", "", "", 0},
        {"locked, enabled: unlock", 2, "1\n", 1, "LOCKED and ENABLED", "false", "", 1},
        {"locked, enabled: disable", 2, "2\n", 1, "LOCKED and ENABLED", "", "false", 1},
        {"locked, enabled: return", 2, "3\n", 1, "LOCKED and ENABLED", "", "", 1},
        {"locked, enabled: 4 refused", 2, "4\n", 0, "LOCKED and ENABLED", "", "", 1},
        {"id 15 counts as locked and disabled", 4, "4\n", 1, "LOCKED and DISABLED", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, texts stored by the previous row would be read as this row's result.
        fresh_alias_file();
        const MenuRun run = run_menu(0, c.position, c.input);
        EXPECT_EQ(run.result, c.result) << run.err;
        const std::string state_line =
            "\n  Adapter : " + wwpn_text(c.position) + "  is currently " + c.state + "\n";
        // rfind from position 0 matches a prefix, so nothing may be printed before the state line.
        EXPECT_EQ(run.out.rfind(state_line, 0), 0u) << run.out;
        EXPECT_NE(run.out.find(kPrompt), std::string::npos);
        // Compares two truth values: the refusal must appear when the result is 0 and be absent
        // otherwise.
        EXPECT_EQ(run.out.find(kRefused) != std::string::npos, c.result == 0) << run.out;
        EXPECT_EQ(stored(c.position, true), c.lock);
        EXPECT_EQ(stored(c.position, false), c.enable);
        EXPECT_NE(run.err.find("lock=" + std::to_string(c.record_lock) + " "), std::string::npos) << run.err;
        // Shows that the typed line was taken whole; for "1x", an unread "x" would turn up here.
        EXPECT_NE(run.err.find("rest=<end>"), std::string::npos) << "one line read: " << run.err;
    }
}

// Compares the whole output, so spacing counts, including the extra blank before the first choice,
// and Return must print nothing further.
TEST_F(Menu, ScreenOfALockedEnabledPort) {
    const MenuRun run = run_menu(0, 2, "3\n");
    EXPECT_EQ(run.out, "\n  Adapter : " + wwpn_text(2) +
                           "  is currently LOCKED and ENABLED\n   1. Unlock vPort\n  2. Disable vPort\n  3. Return\n\n"
                           "  Enter Selection : ");
}

// A slot or position out of range, or a line too long for any number, is
// refused; nothing beyond the refused line is read.
TEST_F(Menu, RefusedWithoutReadingOn) {
    struct Case {
        const char* what;
        std::uint32_t slot;
        std::uint32_t position;
        const char* input;
        const char* rest;
    };
    // With one list and five records, slot 1 and position 5 are the first values out of range. The
    // largest position would wrap to 0 in a check that adds one to it.
    const Case cases[] = {
        {"the slot after the last list", 1, 0, "1\n", "rest=1\n"},
        {"a slot beyond the table", 64, 0, "1\n", "rest=1\n"},
        {"the position after the last record", 0, 5, "1\n", "rest=1\n"},
        {"a position far beyond", 0, 0xFFFFFFFFu, "1\n", "rest=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MenuRun run = run_menu(c.slot, c.position, c.input);
        EXPECT_EQ(run.result, 0);
        // The refusal is the entire output, so no menu was shown, and the typed line is still
        // unread.
        EXPECT_EQ(run.out, kRefused);
        EXPECT_NE(run.err.find(c.rest), std::string::npos) << run.err;
    }
    // A line of 101 digits, then "4", which is Return at position 0. Had the menu gone on to read
    // that second line as its choice, the result would be 1 rather than 0.
    const MenuRun overlong = run_menu(0, 0, "1" + std::string(100, '0') + "\n4\n");
    EXPECT_EQ(overlong.result, 0);
    EXPECT_NE(overlong.out.find(kRefused), std::string::npos);
    EXPECT_NE(overlong.err.find("rest=4\n"), std::string::npos) << "the whole long line was dropped: " << overlong.err;
    EXPECT_EQ(stored(0, true), "");
    EXPECT_EQ(stored(0, false), "");
}

// Takes up to two lines: the percent, then the choice on the apply screen, which is reached only
// if the percent is accepted.
TEST_F(Menu, BandwidthOfAnUnlockedEnabledPort) {
    const std::string apply_screen = "\n  Adapter : " + wwpn_text(kUnlockedEnabled) +
                                     "  is currently UNLOCKED\n\n"
                                     "  1. LOCK and apply new setting\n"
                                     "  2. Return to Previous Menu with new value (apply setting later)\n\n"
                                     "  Enter Selection : ";
    struct Case {
        const char* what;
        const char* input;
        int result;
        bool apply_screen;
        const char* error;  // console error line, or null
        const char* state;  // the record's share and its entry's afterwards
        const char* lock;   // stored lock text afterwards
    };
    // An accepted percent goes into the record at once, so 50 stays there even when the next
    // choice is refused. The adapter entry follows, and "true" is stored, only with choice 1. 70
    // exceeds the 60 left and 40000 still reads as a number, so both fail as allocations;
    // 99999999999 does not fit an int and is refused like text.
    const Case cases[] = {
        {"apply later", "50\n2\n", 1, true, nullptr, "value=50 entry=30", ""},
        {"lock and apply", "50\n1\n", 1, true, nullptr, "value=50 entry=50", "true"},
        {"lower", "5\n1\n", 1, true, nullptr, "value=5 entry=5", "true"},
        {"more than is left", "70\n", 0, false, "\n\tError :  Can't allocate the bandwidth\n", "value=30 entry=30", ""},
        {"negative", "-1\n", 0, false, "\n\tError :  Can't allocate the bandwidth\n", "value=30 entry=30", ""},
        {"beyond a share", "40000\n", 0, false, "\n\tError :  Can't allocate the bandwidth\n", "value=30 entry=30", ""},
        {"not a number", "x\n", 0, false, kRefused, "value=30 entry=30", ""},
        {"beyond int", "99999999999\n", 0, false, kRefused, "value=30 entry=30", ""},
        {"no percent", "\n", 0, false, kRefused, "value=30 entry=30", ""},
        {"refused apply choice", "50\n3\n", 0, true, kRefused, "value=50 entry=30", ""},
        {"empty apply choice", "50\n\n", 0, true, kRefused, "value=50 entry=30", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_alias_file();
        const MenuRun run = run_menu(0, kUnlockedEnabled, c.input);
        EXPECT_EQ(run.result, c.result) << run.err;
        // The upper bound 60 is the budget worked out above kVPorts, so changing a share there
        // changes this prompt.
        EXPECT_EQ(run.out.rfind("\n  Enter Bandwidth Percent [0-60]: ", 0), 0u) << run.out;
        EXPECT_EQ(run.out.find(apply_screen) != std::string::npos, c.apply_screen) << run.out;
        if (c.error != nullptr)
            EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
        // The shares come from the child's report, the lock text below from the alias file.
        EXPECT_NE(run.err.find(c.state), std::string::npos) << run.err;
        EXPECT_EQ(stored(kUnlockedEnabled, true), c.lock);
        EXPECT_NE(run.err.find("rest=<end>"), std::string::npos) << run.err;
    }
}

// Both failures still return 1, so they show only in the error line and in the lock text that
// stays empty.
TEST_F(Menu, LockAndApplyFailures) {
    // Stored disabled: the apply step refuses, nothing is locked.
    ASSERT_EQ(SetQoSEnableState(entry_of_slot(kVPorts[kUnlockedEnabled].slot), "false", QOS_STATE_KIND_VPORT), 0u);
    // The "false" was stored after SetUp built the lists, so the port still gets the bandwidth
    // prompts and the refusal comes at the apply step.
    MenuRun run = run_menu(0, kUnlockedEnabled, "50\n1\n");
    EXPECT_EQ(run.result, 1);
    EXPECT_NE(run.out.find("\n\tError : QoS settings is currently disabled with selected virtual port 4\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(stored(kUnlockedEnabled, true), "");

    // Without the port's device nothing can be applied.
    fresh_alias_file();
    // The alias file was reset just before, so the missing device is the sole cause of this
    // failure. The list is emptied in the parent, and the child starts with that state.
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
    run = run_menu(0, kUnlockedEnabled, "50\n1\n");
    EXPECT_EQ(run.result, 1);
    EXPECT_NE(run.out.find("\n\tError : Failed to LOCK...\n"), std::string::npos) << run.out;
    EXPECT_EQ(stored(kUnlockedEnabled, true), "");
}

}  // namespace
