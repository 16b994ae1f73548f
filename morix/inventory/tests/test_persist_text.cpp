// The store text both store forms share: what the readers take from it,
// what the writers put in it (old-form lines byte for byte), the path-index
// check and the merges of a caller's lists.
#include "persist_fixture.h"

namespace {

using namespace persist_test;

// A mask is 64 hex digits, 4 bits each, so one mask covers a block of 256 LUNs and 16 blocks cover
// the 4096 LUNs of a target. All digits 0 means that no LUN of the block is named.
const std::string kMask0(64, '0');
const std::string kMaskF(64, 'f');

// Builds the front part of a token; the caller adds the name, the value and the closing backslash
// and semicolon. key(0, 3, 1) gives "scsi-bka0-tgt-3-di-1-", where the last number is the path
// index held in BusNumber.
std::string key(int slot, int target, int path_index) {
    return "scsi-bka" + std::to_string(slot) + "-tgt-" + std::to_string(target) + "-di-" + std::to_string(path_index) +
           "-";
}

class TextTest : public PersistTest {
protected:
    // Reads into the fixture's own set, so what an earlier parse or one_target() left there is
    // still present. Tests that need a clean start declare their own Slots.
    std::uint32_t parse(const std::string& text) { return bkapi_get_data_from_line(text.c_str(), &set.list); }
    FoPortSummaryList& summary(int slot = 0) { return *set[slot].PortSummary; }
    TGT_LUN_DATA_LIST& luns(int slot = 0) { return *set[slot].LunDataList; }

    std::string write(int source = BKAPI_SOURCE_PORT_SUMMARY) {
        // The vector is zero-filled, so the result is a terminated string even if the writer
        // stores nothing.
        std::vector<char> out(BKAPI_STORE_BUFFER_SIZE);
        // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in
        // a function that returns a string. After a failed write the text is still returned and
        // compared.
        EXPECT_EQ(bkapi_set_data_to_line(&set.list, out.data(), static_cast<std::uint32_t>(source)), 0u);
        return out.data();
    }

    // Slot 0 holds one target: kTargetNode/kTargetPort, target 3, path 1.
    void one_target(std::uint8_t control = 0, std::array<std::uint8_t, 3> pid = {}) {
        // Fills slot 0 by overwriting entry 0, so a test can call it again to get back to a known
        // state. The defaults matter then: a second call without arguments clears the control byte
        // and the port id left by the first, and the writer gives no pid token for a port id of
        // zero.
        std::memcpy(set[0].AdapterPortName, kPort0.data(), 8);
        FoPortSummaryEntry& e = summary().Entry[0];
        std::memcpy(e.NodeName, kTargetNode.data(), 8);
        std::memcpy(e.PortName, kTargetPort.data(), 8);
        e.TargetId = 3;
        e.BusNumber = 1;
        e.Control = control;
        std::memcpy(e.PortId, pid.data(), 3);
        // Each LUN starts enabled and preferred, and a test then takes single flags away. Changes
        // made to Data before a repeated call are lost here.
        std::memset(luns().DataEntry[0].Data, FO_LUN_ENABLED | FO_LUN_PREFERRED, FO_MAX_LUNS);
        summary().EntryCount = 1;
    }

    Slots set;
};

// Most of the faulty texts put one bad token of target 2 between two good targets. An EntryCount
// of 1 then shows that target 1 was kept, and that neither the broken target nor the good one
// after it was added.
TEST_F(TextTest, ReaderCases) {
    const std::string adapter = adapter_token(0, kPort0);
    const std::string first = target_tokens(0, 1, 0, kTargetNode, kTargetPort);
    const std::string second = target_tokens(0, 2, 0, kTargetNode, kPort1);
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t status;
        int targets;  // EntryCount of slot 0; -1: no adapter read
        // TargetId expected in entry 0. It differs from 1 only where target 1 comes before its
        // adapter token and is dropped, which leaves target 2 as the first entry.
        int first_target = 1;
    };
    // The status tells two kinds of stop apart. A short value, a digit that is not hex, a missing
    // value or block start 0 gives SD_ERR_PERSIST_DATA, while a block start of 4096 or -256 ends
    // the reading with status 0. In both kinds the targets read so far stay. An adapter token for
    // slot 32 ends nothing: slot 0 after it is read as usual.
    const std::vector<Case> cases = {
        {"old numeric form", "1 scsi-bka0-adapter-port=" + hex(kPort0), SD_ERR_OLD_OPTION_FORM, -1},
        {"no store tokens", "options", SD_ERR_PERSIST_DATA, -1},
        {"targets before the adapter token", first + adapter + second + "\n", 0, 1, 2},
        {"block start 0", adapter + first + key(0, 2, 0) + "lun_preferred-0=" + kMask0 + "\\;" + second,
         SD_ERR_PERSIST_DATA, 1},
        {"short name", adapter + first + key(0, 2, 0) + "node=50060160\\;" + second, SD_ERR_PERSIST_DATA, 1},
        {"not hex", adapter + first + key(0, 2, 0) + "port=5006016g00000010\\;" + second, SD_ERR_PERSIST_DATA, 1},
        {"no value", adapter + first + key(0, 2, 0) + "control\\;" + second, SD_ERR_PERSIST_DATA, 1},
        {"block start above 3840", adapter + first + key(0, 2, 0) + "lun_disabled-4096=" + kMask0 + "\\;" + second, 0,
         1},
        {"block start not a number", adapter + first + key(0, 2, 0) + "lun_preferred--256=" + kMask0 + "\\;" + second,
         0, 1},
        {"slot 32 skipped", adapter_token(32, kPort1) + adapter + first, 0, 1},
        {"no adapter name", "scsi-bka0-adapter-port\\;" + first, SD_ERR_PERSIST_DATA, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New slots for each case, since a count or name left by the case before would hide a
        // reader that stored nothing.
        Slots fresh;
        EXPECT_EQ(bkapi_get_data_from_line(c.text.c_str(), &fresh.list), c.status);
        // Without an adapter the port name must still be all zero.
        if (c.targets < 0) {
            EXPECT_TRUE(std::all_of(std::begin(fresh[0].AdapterPortName), std::end(fresh[0].AdapterPortName),
                                    [](std::uint8_t b) { return b == 0; }));
            // The old numeric form is refused before the default LUN flags are filled in, so even
            // LUN 0 still reads 0.
            if (c.status == SD_ERR_OLD_OPTION_FORM) {
                EXPECT_EQ(fresh[0].LunDataList->DataEntry[0].Data[0], 0);
            }
            continue;
        }
        EXPECT_EQ(fresh[0].PortSummary->EntryCount, c.targets);
        EXPECT_EQ(fresh[0].PortSummary->Entry[0].TargetId, c.first_target);
    }
}

TEST_F(TextTest, TargetsBeyondTheListsAreNotRead) {
    std::string text = adapter_token(0, kPort0);
    // A target number stays within 0 to 255, so the 257th token set is made distinct by its path
    // index: t = 256 becomes target 0 on path 1. It finds the 256 entries taken and is left out
    // without an error.
    for (int t = 0; t < 257; ++t) text += target_tokens(0, t % 256, t / 256, kTargetNode, kTargetPort);
    EXPECT_EQ(parse(text), 0u);
    EXPECT_EQ(summary().EntryCount, 256);
    // The last entry still belongs to t = 255, so the surplus target did not overwrite it.
    EXPECT_EQ(summary().Entry[255].TargetId, 255);
}

// The text carries no mask at all, so the flags checked here come from the reader's defaults. The
// first and the last LUN are checked to show that the whole array is filled.
TEST_F(TextTest, UnmaskedTargetsReadBackEnabledAndPreferred) {
    const std::string text = adapter_token(0, kPort0) + target_tokens(0, 1, 0, kTargetNode, kTargetPort);
    EXPECT_EQ(parse(text), 0u);
    EXPECT_EQ(luns().DataEntry[0].Data[0], 0xC0);
    EXPECT_EQ(luns().DataEntry[0].Data[4095], 0xC0);
    // With this feature bit LUNs default to not preferred, so the same text now gives 0x80, the
    // enabled flag alone, in place of 0xC0.
    fake->records[0].features = 0x100;
    Slots other;
    EXPECT_EQ(bkapi_get_data_from_line(text.c_str(), &other.list), 0u);
    EXPECT_EQ(other[0].LunDataList->DataEntry[0].Data[17], 0x80);
}

TEST_F(TextTest, MasksReadIntoTheirBlocks) {
    // LUN 256k+255 is the first bit of the first byte, LUN 256k the last.
    const std::string text = adapter_token(0, kPort0) + key(0, 1, 0) + "node=" + hex(kTargetNode) + "\\;" +
                             key(0, 1, 0) + "lun_disabled-768=8" + std::string(62, '0') + "1\\;" + key(0, 1, 0) +
                             "preferred=" + kMask0 + "\\;" + key(0, 1, 0) + "control=40\\;";
    // The mask for block 768 is 8, then 62 zeros, then 1. The 8 is the top bit of the first byte,
    // LUN 768 + 255 = 1023; the 1 is the lowest bit of the last byte, LUN 768. Both lose the
    // enabled flag and keep the preferred one.
    EXPECT_EQ(parse(text), 0u);
    const std::uint8_t* flags = luns().DataEntry[0].Data;
    EXPECT_EQ(flags[768 + 255], FO_LUN_PREFERRED);
    EXPECT_EQ(flags[768], FO_LUN_PREFERRED);
    // The neighbour of a disabled LUN keeps both defaults, so a set bit reaches one LUN only.
    EXPECT_EQ(flags[769], 0xC0);
    // The token "preferred" without a number stands for block 0. Its zero mask takes the preferred
    // flag from LUNs 0 to 255, and LUN 256, in a block without a mask, keeps both flags.
    EXPECT_EQ(flags[0], FO_LUN_ENABLED);
    EXPECT_EQ(flags[255], FO_LUN_ENABLED);
    EXPECT_EQ(flags[256], 0xC0);
    EXPECT_EQ(summary().Entry[0].Control, 0x40);
}

// The steps build on one another: what is set in the driver record stays for the later writes,
// while one_target() resets only the target and its LUN flags.
TEST_F(TextTest, WriterCases) {
    const std::string k = key(0, 3, 1);
    const std::string head =
        adapter_token(0, kPort0) + k + "node=" + hex(kTargetNode) + "\\;" + k + "port=" + hex(kTargetPort) + "\\;";
    // Target 3 over path 1 with a port id and LUN-level failover off: node,
    // port, pid, control.
    one_target(0x00, {0x01, 0x02, 0x03});
    // All LUNs are enabled and preferred here, yet no mask is written: a block without a disabled
    // LUN needs none, and preferred masks are written only with LUN-level failover on.
    EXPECT_EQ(write(), head + k + "pid=010203\\;" + k + "control=00\\;\n");

    // One disabled LUN in block 3: one "lun_disabled-768" entry.
    one_target();
    // LUN 768 is the first of block 3 (3 * 256), so its bit is the last of the mask: 63 zeros and
    // a 1. Only the enabled flag goes, as the mask names disabled LUNs.
    luns().DataEntry[0].Data[768] = FO_LUN_PREFERRED;
    EXPECT_EQ(write(), head + k + "lun_disabled-768=" + std::string(63, '0') + "1\\;" + k + "control=00\\;\n");

    // LUN-level failover: all 16 preferred blocks, or only those with a
    // preferred LUN when LUNs default to not preferred.
    one_target();
    bkapi_priv_db_t& r = fake->records[0];
    r.drvr_attr = 1;
    // Block 0 is written as "preferred" without a number, and only blocks 1 to 15 carry their
    // start, 256 to 3840. This matches the reader, which refuses "lun_preferred-0".
    std::string preferred = k + "preferred=" + kMaskF + "\\;";
    for (int b = 1; b < 16; ++b) preferred += k + "lun_preferred-" + std::to_string(256 * b) + "=" + kMaskF + "\\;";
    EXPECT_EQ(write(), head + preferred + k + "control=00\\;\n");
    std::memset(luns().DataEntry[0].Data, FO_LUN_ENABLED, FO_MAX_LUNS);
    // LUN 3840 is the first LUN of block 15, so that block alone has a bit to write and the 15
    // empty ones are left out.
    luns().DataEntry[0].Data[3840] |= FO_LUN_PREFERRED;
    r.features = 0x100;
    EXPECT_EQ(write(), head + k + "lun_preferred-3840=" + std::string(63, '0') + "1\\;" + k + "control=00\\;\n");
    // The call makes every LUN preferred again and failover is still on, so the missing masks are
    // due to the control value alone.
    one_target(FO_CONTROL_NO_PREFERRED);
    EXPECT_EQ(write(), head + k + "control=40\\;\n");

    // Adapters only.
    EXPECT_EQ(write(BKAPI_SOURCE_ADAPTERS_ONLY), adapter_token(0, kPort0) + "\n");
}

TEST_F(TextTest, OldFormLinesAreRebuiltAroundTheTokens) {
    one_target();
    const std::string tokens = adapter_token(0, kPort0) + target_tokens(0, 3, 1, kTargetNode, kTargetPort);
    // The rebuilt line ends in exactly one line feed, whatever the old line ended in, and a
    // trailing blank is not doubled. Options before bk2xopts stay as they are; the old tokens and
    // what follows them, such as x=1, are not carried over.
    const struct {
        const char* name;
        std::string line;
        std::string rebuilt;
    } cases[] = {
        {"other options", "options bkafc10 foo=1\n", "options bkafc10 foo=1 bk2xopts=" + tokens + "\n"},
        {"emptied by a deletion", "options bkafc10 bk2xopts=\n", "options bkafc10 bk2xopts=" + tokens + "\n"},
        {"last line without line end", "options bkafc10 foo=1", "options bkafc10 foo=1 bk2xopts=" + tokens + "\n"},
        {"ends in a blank", "options bkafc10 \r\n", "options bkafc10 bk2xopts=" + tokens + "\n"},
        {"tokens replaced", "options bkafc10 ConfigRequired=1 bk2xopts=scsi-bka5-adapter-port=00\\; x=1\n",
         "options bkafc10 ConfigRequired=1 bk2xopts=" + tokens + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The line is rebuilt in place and grows, so the buffer has the full old-line size and not
        // that of the input. Its zero fill also terminates the text, which is copied without its
        // end.
        std::vector<char> line(BKAPI_OLD_LINE_SIZE, '\0');
        std::memcpy(line.data(), c.line.data(), c.line.size());
        EXPECT_EQ(bkapi_set_data_to_old_line(line.data(), &set.list, BKAPI_SOURCE_PORT_SUMMARY), 0u);
        EXPECT_EQ(std::string(line.data()), c.rebuilt);
    }
}

TEST_F(TextTest, OldFormRoundTrip) {
    bkapi_priv_db_t& r = fake->records[0];
    // The count of 10 takes in the terminating zero of the nine-character path.
    std::memcpy(r.phys_path, "/sys/fake", 10);
    r.drvr_attr = 4;  // any attribute bit means LUN-level failover here
    one_target(0x10, {0x0a, 0x0b, 0x0c});
    std::uint8_t* flags = luns().DataEntry[0].Data;
    // The three changed LUNs lie at different places: the first LUN of block 1, the last of block
    // 15 and one inside block 0. A reversed bit order or a mixed-up block would therefore show in
    // the final comparison.
    flags[256] = FO_LUN_ENABLED;  // group 256: not preferred
    flags[3840 + 255] = 0;        // group 3840: disabled, not preferred
    flags[7] = FO_LUN_PREFERRED;  // group 0: disabled
    std::vector<char> line(BKAPI_OLD_LINE_SIZE, '\0');
    std::strcpy(line.data(), "options bkafc10 bk2xopts=\n");
    ASSERT_EQ(bkapi_set_data_to_old_line(line.data(), &set.list, BKAPI_SOURCE_PORT_SUMMARY), 0u);

    // The line is read into separate slots, so the values checked can come only from the text.
    Slots back;
    ASSERT_EQ(bkapi_get_data_from_old_line(line.data(), &back.list), 0u) << line.data();
    EXPECT_EQ(std::memcmp(back[0].AdapterPortName, kPort0.data(), 8), 0);
    const FoPortSummaryEntry& e = back[0].PortSummary->Entry[0];
    EXPECT_EQ(back[0].PortSummary->EntryCount, 1);
    EXPECT_EQ(std::memcmp(e.NodeName, kTargetNode.data(), 8), 0);
    EXPECT_EQ(std::memcmp(e.PortName, kTargetPort.data(), 8), 0);
    EXPECT_EQ(e.PortId[2], 0x0c);
    EXPECT_EQ(e.Control, 0x10);
    // Target number and path index have no token of their own; they are read back from the
    // "-tgt-3-di-1-" part of the keys.
    EXPECT_EQ(e.TargetId, 3);
    EXPECT_EQ(e.BusNumber, 1);
    EXPECT_EQ(std::memcmp(back[0].LunDataList->DataEntry[0].Data, flags, FO_MAX_LUNS), 0);
}

// The old-form reader is stricter than the other one about block starts: 4096 gives
// SD_ERR_PERSIST_DATA here, where the other reader stops with status 0. A line without bk2xopts is
// no error.
TEST_F(TextTest, OldFormParserRefusesWhatItCannotHold) {
    const std::string adapter = adapter_token(0, kPort0);
    const struct {
        const char* name;
        std::string line;
        std::uint32_t status;
    } cases[] = {
        {"numeric option", "options bkafc10 bk2xopts=1\n", SD_ERR_OLD_OPTION_FORM},
        {"block above 3840", "options bkafc10 bk2xopts=" + adapter + key(0, 1, 0) + "lun_disabled-4096=" + kMask0,
         SD_ERR_PERSIST_DATA},
        {"short value", "options bkafc10 bk2xopts=" + adapter + key(0, 1, 0) + "node=00", SD_ERR_PERSIST_DATA},
        {"no block start", "options bkafc10 bk2xopts=" + adapter + key(0, 1, 0) + "lun_preferred=" + kMask0,
         SD_ERR_PERSIST_DATA},
        {"no options data", "options bkafc10 foo=1\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slots fresh;
        // The copy shows that the parser leaves the caller's line as it was, which a tokenizer
        // writing terminators into it would not.
        const std::string before = c.line;
        EXPECT_EQ(bkapi_get_data_from_old_line(c.line.c_str(), &fresh.list), c.status);
        EXPECT_EQ(c.line, before);
    }
}

// The paths of one target are numbered from 0 without gaps or repeats. Indexes 0 and 2 become 0
// and 1, and 0, 0, 1 become 0, 1, 2, while 1 and 0 already fit and keep their order.
TEST(PathIndexes, AreNumberedPerTarget) {
    struct PathSpec {
        std::uint8_t bus;
        std::uint8_t control;
        Name port;
    };
    const struct {
        const char* name;
        std::vector<PathSpec> paths;  // one per adapter slot, same target node
        // Expected BusNumber by slot. With control 0 each entry goes to 0 and nothing is numbered.
        // With control 0x10 two port names on one node count as two targets with one path each, so
        // both also get 0.
        std::vector<std::uint8_t> after;
    } cases[] = {
        {"0 and 2", {{0, 1, kTargetPort}, {2, 1, kTargetPort}}, {0, 1}},
        {"1 and 0 stand", {{1, 1, kTargetPort}, {0, 1, kTargetPort}}, {1, 0}},
        {"control 0", {{1, 0, kTargetPort}, {2, 0, kTargetPort}}, {0, 0}},
        {"one path 3", {{3, 1, kTargetPort}}, {0}},
        {"duplicates", {{0, 1, kTargetPort}, {0, 1, kTargetPort}, {1, 1, kTargetPort}}, {0, 1, 2}},
        {"by port name", {{1, 0x10, kTargetPort}, {1, 0x10, kPort1}}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slots set;
        for (std::size_t s = 0; s < c.paths.size(); ++s) {
            FoPortSummaryEntry& e = set[s].PortSummary->Entry[0];
            std::memcpy(e.NodeName, kTargetNode.data(), 8);
            std::memcpy(e.PortName, c.paths[s].port.data(), 8);
            e.BusNumber = c.paths[s].bus;
            e.Control = c.paths[s].control;
            set[s].PortSummary->EntryCount = 1;
        }
        // Corrects the indexes in place, across all slots of the list at once.
        ASSERT_EQ(bkapi_validate_portsummary_data(&set.list), 0u);
        for (std::size_t s = 0; s < c.after.size(); ++s)
            EXPECT_EQ(set[s].PortSummary->Entry[0].BusNumber, c.after[s]) << s;
    }
}

TEST(Merges, CallerListsDecideTheStoredTargets) {
    auto stored = summaries({{kTargetNode, kTargetPort, 1, 0}, {kTargetNode, kPort1, 2, 0}});
    // The caller names kPort1 under a new target number and adds a port that is not stored, but
    // leaves out kTargetPort. The merge must therefore update one entry, empty one and fill one.
    const auto caller = summaries({{kTargetNode, kPort1, 7, 1, 0x10}, {kNode0, kPort0, 9, 0}});
    update_new_targets_from_user(stored.get(), caller.get());
    EXPECT_EQ(stored->Entry[0].PortName[0], 0x21);  // the emptied entry took the new target
    EXPECT_EQ(stored->Entry[0].TargetId, 9);
    EXPECT_EQ(stored->Entry[1].TargetId, 7);
    EXPECT_EQ(stored->Entry[1].Control, 0x10);
    // One target removed and one added leave the count at 2, since the new one took the free entry
    // and was not appended.
    EXPECT_EQ(stored->EntryCount, 2);

    // LUN data: names, target number and flags come from the caller, the
    // path index stays.
    auto stored_luns = std::make_unique<TGT_LUN_DATA_LIST>();
    auto caller_luns = std::make_unique<TGT_LUN_DATA_LIST>();
    std::memset(stored_luns.get(), 0, sizeof *stored_luns);
    std::memset(caller_luns.get(), 0, sizeof *caller_luns);
    std::memcpy(stored_luns->DataEntry[0].PortName, kTargetPort.data(), 8);
    stored_luns->DataEntry[0].BusNumber = 2;
    // The caller's entry sits at index 3 and the stored one at index 0, so only a match by port
    // name can bring them together.
    std::memcpy(caller_luns->DataEntry[3].PortName, kTargetPort.data(), 8);
    caller_luns->DataEntry[3].BusNumber = 5;
    caller_luns->DataEntry[3].TargetId = 6;
    caller_luns->DataEntry[3].Data[100] = FO_LUN_ENABLED;
    update_new_luns_from_user(stored_luns.get(), caller_luns.get());
    // The stored path index 2 wins over the caller's 5, while the target number on the next line
    // is taken over.
    EXPECT_EQ(stored_luns->DataEntry[0].BusNumber, 2);
    EXPECT_EQ(stored_luns->DataEntry[0].TargetId, 6);
    EXPECT_EQ(stored_luns->DataEntry[0].Data[100], FO_LUN_ENABLED);
}

}  // namespace
