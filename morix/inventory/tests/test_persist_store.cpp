// The new-form persistent binding store end to end: the store file and its
// backup, the module object's "OPTIONS", the marking of the old modules
// file, the load-balancing tokens that share the text and depmod.
#include "persist_fixture.h"

#include "brenik/testing/child.h"
#include "brenik/testing/gtest_child.h"
#include "morix/conf_module.h"

#include <sys/mount.h>
#include <sched.h>

#include <fstream>

namespace {

using namespace persist_test;

// The adapter that already owns slot 1 in the store. Every write for kPort0 has to carry it over
// unchanged.
const std::string kOtherAdapter = adapter_token(1, kPort1) + target_tokens(1, 4, 0, kTargetNode, kTargetPort);
// A load-balancing pair shares the store's text but belongs to no adapter slot, so the writer must
// keep it apart from the adapter tokens.
const std::string kLbToken = "scsi-lbtype-2-key0-tgtname=" + hex(kTargetPort) + "\\;";
// Built from the two strings above and so must stay below them: globals of one file are
// initialized in the order of their definitions.
const std::string kPriorStore = kOtherAdapter + kLbToken + "\n";
// Holds old-form data, so a successful store has something to cut and to back up in this file.
const std::string kOldModules = "# modules\noptions bkafc10 foo=1 bk2xopts=scsi-bka0-adapter-port=" + hex(kPort0) +
                                "\\;\nalias scsi_hostadapter bkafc10\n";

class StoreTest : public PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        // Mode 0600 differs from the 0644 expected after a save, which makes the change of mode
        // visible.
        write_bytes(store_file(), kPriorStore, 0600);
        write_bytes(path("/etc/modules.conf"), kOldModules);
    }

    // Stores target 3 through the summary list alone, with no LUN data. The returned status is
    // left to the caller to check, since several tests expect a failure.
    std::uint32_t store_one_target(std::uint32_t instance = 0, const Name& port = kPort0) {
        const auto list = summaries({{kTargetNode, kTargetPort, 3, 0, 0}});
        const FoAdapterKey names = names_of(kNode0, port);
        return FoSetDataToPersistentStorage(instance, &names, nullptr, list.get());
    }
};

TEST_F(StoreTest, WriteSavesMirrorsMarksAndKeepsTheLoadBalancingTokens) {
    // The object carries the same text as the store file, so the result is the same whichever of
    // the two the writer starts from.
    install_object(kPriorStore);
    ASSERT_EQ(store_one_target(), 0u);

    // Slot 0 was free; the other adapter and the load-balancing pair stay.
    const std::string expected =
        adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + kOtherAdapter + kLbToken;
    // Adapters come in slot order, with the load-balancing pair after them. The text ends at that
    // pair, without the line end that kPriorStore had; a store without such pairs does end in one.
    EXPECT_EQ(read_bytes(store_file()), expected);
    EXPECT_EQ(mode_of(store_file()), 0644u);
    // The backup holds the text from before this write, not the new one.
    EXPECT_EQ(read_bytes(backup_file()), kPriorStore);
    EXPECT_EQ(object_options(), expected);
    EXPECT_EQ(read_bytes(path("/etc/modules.conf")),
              "# modules\noptions bkafc10 ConfigRequired=1 foo=1 bk2xuseextopts=1\nalias scsi_hostadapter bkafc10\n");
    EXPECT_EQ(read_bytes(path("/etc/modules.conf.zbak")), kOldModules);
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>{depmod()});
}

// No object is installed here, so the write fails after the store file's turn. The store must then
// read as before and the modules file must stay unmarked, or the two would disagree with the
// object. Depmod runs all the same.
TEST_F(StoreTest, AnUnopenableObjectPutsTheStoreBack) {
    EXPECT_EQ(store_one_target(), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(read_bytes(store_file()), kPriorStore);
    EXPECT_EQ(read_bytes(path("/etc/modules.conf")), kOldModules);
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>{depmod()});
}

TEST_F(StoreTest, WrittenTargetsReadBack) {
    install_object(kPriorStore);
    ASSERT_EQ(store_one_target(), 0u);
    auto summary = std::make_unique<FoPortSummaryList>();
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    const FoAdapterKey names = names_of(kNode0, kPort0);
    ASSERT_EQ(FoGetDataFromPersistentStorage(0, luns.get(), summary.get(), &names), 0u);
    EXPECT_EQ(summary->EntryCount, 1);
    EXPECT_EQ(summary->Entry[0].TargetId, 3);
    EXPECT_EQ(std::memcmp(summary->Entry[0].PortName, kTargetPort.data(), 8), 0);
    // No mask was written for the target, so even the last of its 4096 LUNs reads as enabled and
    // preferred.
    EXPECT_EQ(luns->DataEntry[0].Data[4095], FO_LUN_ENABLED | FO_LUN_PREFERRED);

    // A port name equal in its first bytes only finds nothing; the lists stay.
    Name partial = kPort0;
    // Flips the last byte only, so a comparison of fewer than all eight bytes would wrongly match.
    partial[7] ^= 0xFF;
    const FoAdapterKey other = names_of(kNode0, partial);
    // A value no read would produce here. An adapter that is not found gives status 0, so a caller
    // can tell only by its unchanged list.
    summary->EntryCount = 77;
    ASSERT_EQ(FoGetDataFromPersistentStorage(0, nullptr, summary.get(), &other), 0u);
    EXPECT_EQ(summary->EntryCount, 77);
}

// The modules file still has old-form data for this very port, yet the read fails: the new-form
// read does not fall back to that line.
TEST_F(StoreTest, ReadingWithoutAnyTextFails) {
    std::filesystem::remove(store_file());
    auto summary = std::make_unique<FoPortSummaryList>();
    const FoAdapterKey names = names_of(kNode0, kPort0);
    EXPECT_EQ(FoGetDataFromPersistentStorage(0, nullptr, summary.get(), &names), SD_ERR_PERSIST_DATA);
}

TEST_F(StoreTest, BadModuleNamesOpenAndRunNothing) {
    // The name becomes part of a file name such as "/etc/bkafc10.conf" and of the "options" line.
    // A slash or ".." would lead to another path, a blank or a line end would split the line, and
    // a leading '-' could pass for a command's option. One name has 16 characters.
    const char* const names[] = {"", "a/b", "..", "a b", "a\nb", "bkafc10bkafc10ab", "-x"};
    std::filesystem::remove(store_file());
    for (const char* name : names) {
        SCOPED_TRACE(name);
        bkapi_priv_db_t& r = fake->records[0];
        std::memset(r.model, 0, sizeof r.model);
        // The copy is cut to the field's size and the field is cleared first. A name that fills
        // the field leaves no closing zero, so the code must not read it as a plain C string.
        std::memcpy(r.model, name, std::min(std::strlen(name), sizeof r.model));
        auto summary = std::make_unique<FoPortSummaryList>();
        auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
        const FoAdapterKey key = names_of(kNode0, kPort0);
        EXPECT_EQ(store_one_target(), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(FoGetDataFromPersistentStorage(0, luns.get(), summary.get(), &key), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(bkapi_set_data_to_old_persist_store(0, &key, nullptr, summary.get()), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(bkapi_get_data_from_old_persist_store(0, luns.get(), summary.get(), &key), SD_ERR_INVALID_PARAMETER);
        // This call takes the name directly, where the four above get it from the adapter's
        // record.
        EXPECT_EQ(bkapi_update_old_conf_file(name, 0), SD_ERR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(commands.empty());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(path("/etc"))) left.push_back(e.path().filename());
    // The store file was removed at the start, so a new store, a backup or a leftover temporary
    // file would show up here.
    EXPECT_EQ(left, std::vector<std::string>{"modules.conf"});
    EXPECT_EQ(read_bytes(path("/etc/modules.conf")), kOldModules);
}

TEST_F(StoreTest, WritersRefuseWhatTheListsCannotHold) {
    std::string many = adapter_token(0, kPort1);
    // Yields 257 different targets: 0 to 255 with 0 as the next number, then t = 256 as target 0
    // with 1. No two coincide, so none can be merged away.
    for (int t = 0; t < 257; ++t) many += target_tokens(0, t % 256, t / 256, kTargetNode, kTargetPort);
    // Each key is appended to a valid adapter, so only the added token is wrong. With 4096 LUNs in
    // blocks of 256 the last valid block is 3840, which makes 4096 the first one outside.
    const std::string key = "scsi-bka1-tgt-4-di-0-";
    const std::string mask(64, 'f');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"block 4096", kOtherAdapter + key + "lun_disabled-4096=" + mask + "\\;\n"},
        {"block not a number", kOtherAdapter + key + "lun_preferred--256=" + mask + "\\;\n"},
        {"slot 32", kOtherAdapter + adapter_token(32, kPort0) + "\n"},
        {"257 targets", many + "\n"},
        {"load-balancing key not a number",
         kOtherAdapter + "scsi-lbtype-2-key-5-tgtname=" + hex(kTargetPort) + "\\;\n"},
    };
    // Without old data in a modules file and with an empty object, the
    // store file is the text the writer starts from.
    std::filesystem::remove(path("/etc/modules.conf"));
    install_object("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(store_file(), c.text);
        // A backup left by an earlier case would hide the point of the check below: refused text
        // is not backed up either.
        std::filesystem::remove(backup_file());
        EXPECT_EQ(store_one_target(), SD_ERR_PERSIST_DATA);
        EXPECT_EQ(read_bytes(store_file()), c.text);
        EXPECT_FALSE(std::filesystem::exists(backup_file()));
    }
    auto list = summaries({{kTargetNode, kTargetPort, 3, 0}});
    list->EntryCount = 257;
    const FoAdapterKey names = names_of(kNode0, kPort0);
    EXPECT_EQ(FoSetDataToPersistentStorage(0, &names, nullptr, list.get()), SD_ERR_PERSIST_DATA);
    // A refused text stops the write before depmod, unlike an object that cannot be opened.
    EXPECT_TRUE(commands.empty());
}

TEST_F(StoreTest, StoresOfTheWholeSizeAreReadWhole) {
    // The adapter's last target stands at the very end of a 300,000-byte text.
    std::string text = adapter_token(0, kPort0) + target_tokens(0, 1, 0, kTargetNode, kTargetPort);
    const std::string last = target_tokens(0, 9, 0, kTargetNode, kPort1);
    // Pads with ';' up to exactly BKAPI_STORE_TEXT_MAX, so a read that is even one byte short
    // damages the last target.
    text += std::string(BKAPI_STORE_TEXT_MAX - text.size() - last.size(), ';') + last;
    ASSERT_EQ(text.size(), BKAPI_STORE_TEXT_MAX);
    auto summary = std::make_unique<FoPortSummaryList>();
    const FoAdapterKey names = names_of(kNode0, kPort0);
    // The second round adds one byte to reach 300,001. A read that merely cut the text there would
    // still find both targets, so the expected error and empty list show that it is refused as a
    // whole.
    for (const std::string& tail : {std::string(), std::string(";")}) {
        SCOPED_TRACE(tail.size());
        write_bytes(store_file(), text + tail);
        // Clears the two entries of the first round, which would otherwise still be there after
        // the failed read.
        std::memset(summary.get(), 0, sizeof *summary);
        const std::uint32_t expected = tail.empty() ? 0u : SD_ERR_PERSIST_DATA;
        ASSERT_EQ(FoGetDataFromPersistentStorage(0, nullptr, summary.get(), &names), expected);
        EXPECT_EQ(summary->EntryCount, tail.empty() ? 2 : 0);
        EXPECT_EQ(summary->Entry[1].TargetId, tail.empty() ? 9 : 0);
    }
}

TEST_F(StoreTest, AStoreNotReadWholeIsNotRewritten) {
    const std::string huge(BKAPI_STORE_TEXT_MAX + 1, ';');
    write_bytes(store_file(), huge);
    std::filesystem::remove(path("/etc/modules.conf"));
    install_object("");
    EXPECT_EQ(store_one_target(), SD_ERR_PERSIST_DATA);
    // Writing back a text that was read only in part would lose its rest, so the file must keep
    // all its bytes.
    EXPECT_EQ(read_bytes(store_file()), huge);
    EXPECT_TRUE(commands.empty());
}

TEST_F(StoreTest, TheStoreIsReadAlsoWithoutAnOldModulesFile) {
    std::filesystem::remove(path("/etc/modules.conf"));
    install_object("");
    // The marking call on its own fails when there is no modules file, but the store as a whole
    // still succeeds and keeps the other adapter and the load-balancing pair.
    ASSERT_EQ(store_one_target(), 0u);
    EXPECT_EQ(read_bytes(store_file()),
              adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + kOtherAdapter + kLbToken);
}

TEST_F(StoreTest, AFullFolderLeavesStoreAndBackupAsTheyWere) {
    if (!brenik::testing::in_test_namespace()) GTEST_SKIP() << "mounts only inside the test launcher";
    install_object("");
    brenik::testing::expect_in_child([&] {
        const std::string etc = path("/etc");
        // Gives the child its own mount table, so the small tmpfs does not cover the folder for
        // the parent and goes away with the child.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(::mount("tmpfs", etc.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        // The new mount hides what SetUp wrote to this folder, so the files are written again. The
        // backup gets a text of its own, to tell it from a copy of the store.
        write_bytes(store_file(), kPriorStore);
        write_bytes(backup_file(), "the backup before");
        write_bytes(path("/etc/modules.conf"), kOldModules);
        {
            std::ofstream filler(path("/etc/filler"));
            const std::string block(4096, 'x');
            // Writes until the stream fails, which is when the 64k are used up. The three files
            // above already have their space, so only new data finds none.
            while (filler.write(block.data(), block.size())) {}
        }
        EXPECT_EQ(store_one_target(), SD_ERR_PERSIST_DATA);
        EXPECT_EQ(read_bytes(store_file()), kPriorStore);
        EXPECT_EQ(read_bytes(backup_file()), "the backup before");
        // A failed save must also remove its temporary file, or each retry would take more of the
        // full folder.
        for (const auto& e : std::filesystem::directory_iterator(etc))
            EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
    });
}

TEST(StoreDepmod, WithoutARootDepmodRunsPlain) {
    if (!brenik::testing::in_test_namespace()) GTEST_SKIP() << "mounts only inside the test launcher";
    // Without BRENIK_ROOT the store is the system's own "/etc/bkafc10.conf":
    // a private tmpfs stands for "/etc" and "/lib" in a child.
    brenik::testing::expect_in_child([] {
        // Must come before the mounts, which would otherwise cover the real "/etc" and "/lib" of
        // the system.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(::mount("tmpfs", "/etc", "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        ASSERT_EQ(::mount("tmpfs", "/lib", "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        ASSERT_EQ(::mount("tmpfs", "/var/tmp", "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        ASSERT_EQ(::mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        ::unsetenv("BRENIK_ROOT");
        morix::legacy::testing::Fake fake;
        bkapi_priv_db_t& r = fake.add_record(0, kModule);
        std::memcpy(r.wwpn, kPort0.data(), 8);
        std::vector<std::vector<std::string>> commands;
        // The runner holds a reference to the local vector and reports success without starting
        // anything. It is therefore reset at the end, before the vector goes out of scope.
        morix::seams::set_runner([&](const std::vector<std::string>& argv, morix::seams::Output) {
            commands.push_back(argv);
            return 0;
        });
        morix::seams::set_host_facts_source([] {
            return morix::seams::HostFacts{"Linux", "test", kRelease, "x86_64"};
        });
        // The object starts with empty options and there is no store file yet, so the text below
        // comes from this one write.
        write_bytes(object_file(), conf_table(""));
        const auto list = summaries({{kTargetNode, kTargetPort, 3, 0}});
        const FoAdapterKey names = names_of(kNode0, kPort0);
        EXPECT_EQ(FoSetDataToPersistentStorage(0, &names, nullptr, list.get()), 0u);
        EXPECT_EQ(read_bytes("/etc/bkafc10.conf"),
                  adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + "\n");
        // With no root set the command has "-a" as its only argument.
        EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{{"/sbin/depmod", "-a"}}));
        morix::seams::set_runner({});
    });
}

}  // namespace
