// The old-form store: the "bk2xopts=" option on the driver's options line of
// the modules configuration file, its slot the adapter's driver instance.
#include "persist_fixture.h"

namespace {

using namespace persist_test;

class OldFormTest : public PersistTest {
protected:
    std::string modules() { return path("/etc/modules.conf"); }

    // Stores one target through the summary list, with no LUN data. The instance picks the
    // adapter, while the slot written into the tokens is the one registered for it with
    // add_adapter. The two numbers can differ, as with instance 1 and slot 5 below.
    std::uint32_t store(std::uint32_t instance = 0, const Name& port = kPort0, std::uint8_t target = 3) {
        const auto list = summaries({{kTargetNode, kTargetPort, target, 0, 0}});
        const FoAdapterKey adapter = names_of(kNode0, port);
        return bkapi_set_data_to_old_persist_store(instance, &adapter, nullptr, list.get());
    }

    // The text expected for one adapter with one target. Tokens are joined without a separator
    // because each closes with its own "\;".
    std::string tokens(int slot, const Name& port, std::uint8_t target = 3) {
        return adapter_token(slot, port) + target_tokens(slot, target, 0, kTargetNode, kTargetPort);
    }
};

TEST_F(OldFormTest, TheFirstAdapterAppendsAnOptionsLine) {
    write_bytes(modules(), "alias eth0 e1000\n");
    ASSERT_EQ(store(), 0u);
    EXPECT_EQ(read_bytes(modules()),
              "alias eth0 e1000\n\noptions bkafc10 ConfigRequired=1 bk2xopts=" + tokens(0, kPort0) + "\n");
    // A store that succeeds runs depmod exactly once.
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>{depmod()});

    // The list holds more than 128 entries of 4096 flag bytes each, over half a megabyte, which is
    // too much to put on the stack lightly.
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    auto summary = std::make_unique<FoPortSummaryList>();
    const FoAdapterKey adapter = names_of(kNode0, kPort0);
    ASSERT_EQ(bkapi_get_data_from_old_persist_store(0, luns.get(), summary.get(), &adapter), 0u);
    EXPECT_EQ(summary->EntryCount, 1);
    EXPECT_EQ(summary->Entry[0].TargetId, 3);
    // The last of the 4096 LUN flags. The line has no mask for this target, so the LUN counts as
    // enabled and preferred, which is 0xC0.
    EXPECT_EQ(luns->DataEntry[0].Data[4095], 0xC0);
}

// The rewrite replaces the line from its first token to its end. What stands before the tokens
// (foo=1) stays, the first adapter is written again in front of the new one, and bar=2 from behind
// the tokens is not in the result. The comment line that follows is untouched.
TEST_F(OldFormTest, AnotherAdapterKeepsTheFirstAndTheOtherOptions) {
    write_bytes(modules(), "options bkafc10 foo=1 bk2xopts=" + tokens(0, kPort0) + " bar=2\n# options bkafc10 x\n");
    // Instance 1 gets slot 5, so a writer that took the instance for the slot would produce
    // "scsi-bka1" and fail.
    add_adapter(1, kPort1, 5);
    ASSERT_EQ(store(1, kPort1, 7), 0u);
    EXPECT_EQ(read_bytes(modules()),
              "options bkafc10 foo=1 bk2xopts=" + tokens(0, kPort0) + tokens(5, kPort1, 7) + "\n# options bkafc10 x\n");
}

// A line that already exists gets only the option and no ConfigRequired=1, which belongs to
// appended lines. An empty "bk2xopts=" is filled in place and not followed by a second one, so a
// line emptied by a deletion can be used again.
TEST_F(OldFormTest, LinesWithoutStoreDataGetTheTokensAsTheOptionsValue) {
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"other options", "options bkafc10 foo=1\n", "options bkafc10 foo=1 bk2xopts=" + tokens(0, kPort0) + "\n"},
        {"last line without line end", "x\noptions bkafc10 foo=1",
         "x\noptions bkafc10 foo=1 bk2xopts=" + tokens(0, kPort0) + "\n"},
        {"emptied by a deletion", "options bkafc10 bk2xopts=\n",
         "options bkafc10 bk2xopts=" + tokens(0, kPort0) + "\n"},
        {"longer module name unmatched", "options bkafc100 a=1\n",
         "options bkafc100 a=1\n\noptions bkafc10 ConfigRequired=1 bk2xopts=" + tokens(0, kPort0) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(modules(), c.before);
        ASSERT_EQ(store(), 0u);
        EXPECT_EQ(read_bytes(modules()), c.after);
    }
}

// The rewrite keeps the line up to its first "scsi-bka", which glues that
// text to the first adapter token; when it holds "-adapter-port" and an '='
// of its own, the token is still read by its slot's key.
TEST_F(OldFormTest, ARewrittenLineLoadsTheSameEntries) {
    // The first "scsi-bka" here is the value of another option and stands before the real tokens.
    // The rewrite therefore cuts there, and "bk2xopts=" itself drops out: the line goes on as
    // "was-adapter-port=scsi-bka0-adapter-port=...". A reader that took the value after the first
    // '=' would get "scsi-bka0-adapter-port" for a port name.
    write_bytes(modules(), "options bkafc10 was-adapter-port=scsi-bka bk2xopts=" + tokens(0, kPort0) + "\n");
    const FoAdapterKey adapter = names_of(kNode0, kPort0);
    const auto load = [&adapter](TGT_LUN_DATA_LIST& luns, FoPortSummaryList& summary) {
        return bkapi_get_data_from_old_persist_store(0, &luns, &summary, &adapter);
    };
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    auto summary = std::make_unique<FoPortSummaryList>();
    ASSERT_EQ(load(*luns, *summary), 0u);
    ASSERT_EQ(summary->EntryCount, 1);

    add_adapter(1, kPort1, 5);
    ASSERT_EQ(store(1, kPort1, 7), 0u);
    ASSERT_EQ(read_bytes(modules()),
              "options bkafc10 was-adapter-port=" + tokens(0, kPort0) + tokens(5, kPort1, 7) + "\n");

    // Fresh buffers, so that the comparison with the first load cannot pass on what that load left
    // behind.
    auto luns_again = std::make_unique<TGT_LUN_DATA_LIST>();
    auto summary_again = std::make_unique<FoPortSummaryList>();
    ASSERT_EQ(load(*luns_again, *summary_again), 0u);
    EXPECT_EQ(std::memcmp(summary_again.get(), summary.get(), sizeof *summary), 0);
    EXPECT_EQ(std::memcmp(luns_again.get(), luns.get(), sizeof *luns), 0);
    Slots set;
    ASSERT_EQ(bkapi_get_old_persist_dev_entry_list(kModule, &set.list), 0u);
    // The working set is indexed by slot, so the adapter of instance 1 is found at 5.
    EXPECT_EQ(std::memcmp(set[5].AdapterPortName, kPort1.data(), 8), 0);
    EXPECT_EQ(set[5].PortSummary->Entry[0].TargetId, 7);
}

// What a read hands back is the whole LUN list: the line's target with its
// masks, and every other entry empty with every LUN enabled and preferred,
// whatever the caller's buffer held. A read of the targets alone still
// checks the masks.
TEST_F(OldFormTest, ReadLunDataIsWholeAndMasksAreCheckedForEveryRead) {
    const std::string key = "scsi-bka0-tgt-3-di-0-";
    // Builds a line with one target whose disabled mask is the caller's 64 hex digits, one bit for
    // each of 256 LUNs.
    const auto line = [&](const std::string& mask) {
        return "options bkafc10 bk2xopts=" + adapter_token(0, kPort0) + key + "node=" + hex(kTargetNode) + "\\;" + key +
               "port=" + hex(kTargetPort) + "\\;" + key + "lun-disabled=" + mask + "\\;" + key + "control=00\\;\n";
    };
    const FoAdapterKey adapter = names_of(kNode0, kPort0);
    // The mask is written with its highest digit first, so the last digit covers LUNs 0 to 3 and
    // its lowest bit is LUN 0. That LUN keeps only the preferred flag below, while LUN 1 has both.
    write_bytes(modules(), line(std::string(63, '0') + "1"));  // LUN 0 disabled
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    auto summary = std::make_unique<FoPortSummaryList>();
    // Filled with a pattern so that any byte the read does not write shows up in the checks of the
    // empty entries.
    std::memset(luns.get(), 0x11, sizeof *luns);
    ASSERT_EQ(bkapi_get_data_from_old_persist_store(0, luns.get(), summary.get(), &adapter), 0u);
    EXPECT_EQ(luns->Version, 0);
    EXPECT_EQ(luns->EntryCount, 1);
    EXPECT_EQ(std::memcmp(luns->DataEntry[0].PortName, kTargetPort.data(), 8), 0);
    EXPECT_EQ(luns->DataEntry[0].TargetId, 3);
    EXPECT_EQ(luns->DataEntry[0].Data[0], FO_LUN_PREFERRED);
    EXPECT_EQ(luns->DataEntry[0].Data[1], 0xC0);
    for (const std::size_t k : {std::size_t{1}, std::size_t{128}, std::size_t{FO_LIST_ENTRIES - 1}}) {
        SCOPED_TRACE(k);
        const TGT_LUN_DATA_ENTRY& entry = luns->DataEntry[k];
        // An empty entry is not all zero: its names and ids are, but its 4096 flags are 0xC0.
        TGT_LUN_DATA_ENTRY empty{};
        std::memset(empty.Data, 0xC0, sizeof empty.Data);
        EXPECT_EQ(std::memcmp(&entry, &empty, sizeof entry), 0);
    }
    ASSERT_EQ(bkapi_get_data_from_old_persist_store(0, nullptr, summary.get(), &adapter), 0u);
    EXPECT_EQ(summary->EntryCount, 1);

    // 'z' is no hex digit. The read of the targets alone has no use for the mask, yet it must fail
    // like the read of the LUN data.
    write_bytes(modules(), line(std::string(63, '0') + "z"));
    EXPECT_EQ(bkapi_get_data_from_old_persist_store(0, nullptr, summary.get(), &adapter), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(bkapi_get_data_from_old_persist_store(0, luns.get(), nullptr, &adapter), SD_ERR_PERSIST_DATA);
    // The good read above left FO_LUN_PREFERRED in this byte, so 0 shows that a failed read does
    // not hand back the earlier data.
    EXPECT_EQ(luns->DataEntry[0].Data[0], 0);
}

// A store of targets writes each target the caller names with the flags a
// new target starts with (under LUN-level failover: every LUN preferred),
// wherever it stands in the list; a store of LUN data writes the caller's
// flags and keeps what the line holds of the targets (their control bytes).
TEST_F(OldFormTest, StoresWriteTheFlagsOfTheTargetsTheCallerNames) {
    const std::string k = "scsi-bka0-tgt-3-di-0-";
    const std::string names = k + "node=" + hex(kTargetNode) + "\\;" + k + "port=" + hex(kTargetPort) + "\\;";
    const std::string head = "options bkafc10 ConfigRequired=1 bk2xopts=" + adapter_token(0, kPort0);
    const FoAdapterKey adapter = names_of(kNode0, kPort0);
    write_bytes(modules(), "");

    // Switches on LUN-level failover for the adapter, which makes the store write preferred masks.
    fake->records[0].drvr_attr = 1;
    // Five entries with an all-zero port name come before the real target. They name no target and
    // must leave no tokens, and they must not keep the sixth entry from being written.
    std::vector<TargetSpec> targets(5, TargetSpec{kTargetNode, Name{}, 0, 0});
    targets.push_back({kTargetNode, kTargetPort, 3, 0, FO_CONTROL_BY_PORT_NAME});
    ASSERT_EQ(bkapi_set_data_to_old_persist_store(0, &adapter, nullptr, summaries(targets).get()), 0u);
    std::string preferred = k + "preferred=" + std::string(64, 'f') + "\\;";
    // The 4096 LUNs are split into 16 blocks of 256. The first block has the plain key
    // "preferred"; the others carry their first LUN number, from 256 up to 3840.
    for (int b = 1; b < 16; ++b)
        preferred += k + "lun_preferred-" + std::to_string(256 * b) + "=" + std::string(64, 'f') + "\\;";
    EXPECT_EQ(read_bytes(modules()), "\n" + head + names + preferred + k + "control=10\\;\n");

    // With the attribute cleared the preferred masks leave the line, although every flag byte
    // below still has the preferred bit.
    fake->records[0].drvr_attr = 0;
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    luns->EntryCount = 1;
    TGT_LUN_DATA_ENTRY& entry = luns->DataEntry[0];
    std::memcpy(entry.NodeName, kTargetNode.data(), 8);
    std::memcpy(entry.PortName, kTargetPort.data(), 8);
    entry.TargetId = 3;
    std::memset(entry.Data, 0xC0, sizeof entry.Data);
    // Takes the enabled flag from LUN 768 alone. As 768 is 3 * 256, it is the first LUN of its
    // block, so the mask "lun_disabled-768" ends in 1 and no other block needs one.
    entry.Data[768] = FO_LUN_PREFERRED;
    // The LUN list is the only input here, so control=10 in the result must have been carried over
    // from the line that the first store wrote.
    ASSERT_EQ(bkapi_set_data_to_old_persist_store(0, &adapter, luns.get(), nullptr), 0u);
    EXPECT_EQ(read_bytes(modules()),
              "\n" + head + names + k + "lun_disabled-768=" + std::string(63, '0') + "1\\;" + k + "control=10\\;\n");
}

// A numeric "bk2xopts=1" holds no tokens and must not be overwritten. Store and load report it as
// SD_ERR_PERSIST_DATA, while the calls on the working set return the more exact
// SD_ERR_OLD_OPTION_FORM.
TEST_F(OldFormTest, TheNumericOptionIsRefusedEverywhere) {
    const std::string numeric = "options bkafc10 bk2xopts=1\n";
    write_bytes(modules(), numeric);
    EXPECT_EQ(store(), SD_ERR_PERSIST_DATA);
    auto summary = std::make_unique<FoPortSummaryList>();
    const FoAdapterKey adapter = names_of(kNode0, kPort0);
    EXPECT_EQ(bkapi_get_data_from_old_persist_store(0, nullptr, summary.get(), &adapter), SD_ERR_PERSIST_DATA);
    Slots set;
    std::uint8_t deleted = 9;
    EXPECT_EQ(bkapi_get_old_persist_dev_entry_list(kModule, &set.list), SD_ERR_OLD_OPTION_FORM);
    EXPECT_EQ(bkapi_del_old_persist_dev_entry(kModule, &set.list, &deleted, kPort0.data()), SD_ERR_OLD_OPTION_FORM);
    EXPECT_EQ(bkapi_del_old_persist_tgt_entry(kModule, &set.list, &deleted, kTargetNode.data()),
              SD_ERR_OLD_OPTION_FORM);
    EXPECT_EQ(read_bytes(modules()), numeric);
    EXPECT_TRUE(commands.empty());
}

// Slot 32 is refused in two ways. As the caller's own adapter it is a bad parameter; as another
// adapter's token on the line it is bad data, because a rewrite would have to drop that adapter.
TEST_F(OldFormTest, SlotsBeyondTheWorkingSetAreRefused) {
    const std::string line = "options bkafc10 bk2xopts=" + tokens(0, kPort0) + "\n";
    write_bytes(modules(), line);
    add_adapter(0, kPort0, 32);
    EXPECT_EQ(store(), SD_ERR_INVALID_PARAMETER);
    // Back to a valid slot, so that the next refusal can only come from the line.
    add_adapter(0, kPort0, 0);
    const std::string high = "options bkafc10 bk2xopts=" + tokens(0, kPort0) + adapter_token(32, kPort1) + "\n";
    write_bytes(modules(), high);
    EXPECT_EQ(store(), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(read_bytes(modules()), high);
    EXPECT_TRUE(commands.empty());
}

TEST_F(OldFormTest, WithoutAModulesFileNothingIsWrittenButDepmodRuns) {
    EXPECT_EQ(store(), SD_ERR_PERSIST_DATA);
    EXPECT_FALSE(std::filesystem::exists(modules()));
    // Depmod runs although the store failed, unlike in the refusals above, where no command is
    // run.
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>{depmod()});
}

TEST_F(OldFormTest, DeletionsRewriteTheLine) {
    const std::string line =
        "options bkafc10 ConfigRequired=1 bk2xopts=" + tokens(0, kPort0) + tokens(1, kPort1, 4) + "\n";
    write_bytes(modules(), "# head\n" + line);
    Slots set;
    std::uint8_t deleted = 9;
    EXPECT_EQ(bkapi_get_old_persist_tgt_entry_list(kModule, &set.list), 0u);
    EXPECT_EQ(set[1].PortSummary->Entry[0].TargetId, 4);

    // Differs from a stored port in its first byte only. An unknown name is refused with the flag
    // at 0 and the file as it was.
    Name absent = kPort1;
    absent[0] = 0x99;
    EXPECT_EQ(bkapi_del_old_persist_dev_entry(kModule, &set.list, &deleted, absent.data()), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(read_bytes(modules()), "# head\n" + line);

    // The remaining adapter keeps slot 1; slots are not renumbered when a lower one becomes free.
    EXPECT_EQ(bkapi_del_old_persist_dev_entry(kModule, &set.list, &deleted, kPort0.data()), 0u);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(read_bytes(modules()),
              "# head\noptions bkafc10 ConfigRequired=1 bk2xopts=" + tokens(1, kPort1, 4) + "\n");

    // Deleting by the target's node name takes out the target's tokens but leaves the adapter's
    // own token on the line.
    EXPECT_EQ(bkapi_del_old_persist_tgt_entry(kModule, &set.list, &deleted, kTargetNode.data()), 0u);
    EXPECT_EQ(read_bytes(modules()),
              "# head\noptions bkafc10 ConfigRequired=1 bk2xopts=" + adapter_token(1, kPort1) + "\n");
    // With the last adapter gone the option stays with an empty value, the form that a later store
    // fills again.
    EXPECT_EQ(bkapi_del_old_persist_dev_entry(kModule, &set.list, &deleted, kPort1.data()), 0u);
    EXPECT_EQ(read_bytes(modules()), "# head\noptions bkafc10 ConfigRequired=1 bk2xopts=\n");
    // Deletions change the file without running depmod, while stores run it.
    EXPECT_TRUE(commands.empty());
}

TEST_F(OldFormTest, ALinkedModulesFileIsWrittenThrough) {
    const std::string target = path("/etc/real/modules.conf");
    write_bytes(target, "options bkafc10 a=1\n", 0640);
    std::filesystem::create_symlink("real/modules.conf", modules());
    ASSERT_EQ(store(), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(modules()));
    EXPECT_EQ(read_bytes(target), "options bkafc10 a=1 bk2xopts=" + tokens(0, kPort0) + "\n");
    EXPECT_EQ(mode_of(target), 0640u);
}

}  // namespace
