// The persistent entries of every driver module's store, listed and
// deleted: new-form stores over the legacy-layer fake's records naming the
// modules, the old-form options line, the bounds and the library lock.
#include "persist_fixture.h"

#include "morix/persistconfig.h"

#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "morix/api_services.h"
#include "morix/morixAccessMutex.h"

#include <unistd.h>

namespace {

using namespace persist_test;
using brenik::testing::Child;

constexpr const char* kSecond = "bkafc20";
// Neither the first module's store nor the one-store tests use this port, so it also serves as a
// valid name that no store holds.
constexpr Name kPort2{0x21, 0, 0, 0x1b, 0x32, 0x0a, 0x0b, 0x03};
constexpr Name kOtherNode{0x50, 0x06, 0x01, 0x60, 0, 0, 0, 0x20};
constexpr Name kOtherPort{0x50, 0x06, 0x01, 0x61, 0, 0, 0, 0x20};

// Puts n into the last two bytes, high byte first, so names stay distinct up to 65535: 255 ends in
// 00 ff and 256 in 01 00. The head byte must not be zero, or number 0 would be the all-zero name
// that non_zero() drops.
Name numbered(std::uint8_t head, std::uint32_t n) {
    return Name{head, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

std::string store_of(const std::string& module) { return path(("/etc/" + module + ".conf").c_str()); }

std::string object_of(const std::string& module) {
    return path((std::string("/lib/modules/") + kRelease + "/kernel/drivers/scsi/" + module + "_conf.o").c_str());
}

// The C++ literal ends the token with a backslash and a semicolon, both of which are part of the
// store text.
std::string lb_token(int type, int key, const Name& target) {
    return "scsi-lbtype-" + std::to_string(type) + "-key" + std::to_string(key) + "-tgtname=" + hex(target) + "\\;";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class EntriesTest : public PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        fake->records[0].apihandle = 77;  // open: no SD call for the module check
    }

    // Both modules use the new-form store (record 0 answers for every handle).
    void use_new_form() {
        // A test that skips this call stays on the old form, where the entries are kept in the
        // options line of /etc/modules.conf. The feature bit is OR-ed in so that the record's
        // other bits stay as the fixture set them.
        fake->api_index = 0;
        fake->records[0].features |= morix::legacy::kNewStoreSupported;
        fake->add_record(1, kSecond).apihandle = 77;
    }

    // The module's store file and its module object, both holding `text`.
    void put_store(const std::string& module, const std::string& text, bool with_object = true) {
        write_bytes(store_of(module), text);
        if (!with_object) return;
        // conf_table() builds the table under the first module's name, so the symbol is renamed
        // afterwards for the other module. The new name should have the same length, as
        // "bkafc20_conf" and "bkafc10_conf" do, or the bytes behind it would shift. If the name
        // were not found, replace() would throw std::out_of_range.
        std::string table = conf_table(text, text.size() + 64);
        const std::string id = std::string(kModule) + "_conf";
        table.replace(table.find(id), id.size(), module + "_conf");
        write_bytes(object_of(module), table);
    }

    // The 0xEE fill shows whether the call clears the whole array: a row it left alone would come
    // back as an extra non-zero name and break the caller's comparison. When a failure status is
    // expected, only that status is worth checking, not the returned names.
    std::vector<Name> adapters(std::uint32_t expected_status = 0) {
        std::uint8_t names[PERSIST_ADAPTER_ENTRIES][8];
        std::memset(names, 0xEE, sizeof names);
        EXPECT_EQ(ISDFoGetPersistentDeviceEntryList(names), expected_status);
        return non_zero(names, PERSIST_ADAPTER_ENTRIES);
    }

    // Here the rows start as zero, so the helper checks what is written and not whether old
    // contents are cleared. One extra row behind the array is filled with 0xEE and compared
    // afterwards, which catches a list that runs one name too far.
    std::vector<Name> targets() {
        std::uint8_t names[PERSIST_TARGET_ENTRIES + 1][8];
        std::memset(names, 0, sizeof names);
        std::memset(names[PERSIST_TARGET_ENTRIES], 0xEE, 8);  // past the room: never written
        EXPECT_EQ(ISDFoGetPersistentTargetEntryList(names), 0u);
        const Name untouched{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(name_of(names[PERSIST_TARGET_ENTRIES]), untouched);
        return non_zero(names, PERSIST_TARGET_ENTRIES);
    }

    static Name name_of(const std::uint8_t* bytes) {
        Name n{};
        std::memcpy(n.data(), bytes, 8);
        return n;
    }

    // An all-zero name means an empty slot. Gaps are dropped and order is kept, so a comparison of
    // the result shows the sequence of the names but not the slot numbers they stood in.
    static std::vector<Name> non_zero(const std::uint8_t (*names)[8], std::size_t room) {
        std::vector<Name> out;
        for (std::size_t i = 0; i < room; ++i)
            if (name_of(names[i]) != Name{}) out.push_back(name_of(names[i]));
        return out;
    }

    // Counts only commands equal to the fixture's depmod() line; tests compare it with
    // commands.size() to show that nothing else was run.
    std::size_t depmods() const {
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), depmod()));
    }
};

TEST_F(EntriesTest, WithoutARecordNamingAModuleNothingIsListedOrDeleted) {
    // The store file written next is well formed, yet it must have no effect: the modules to look
    // at come from the records, and an empty record names none.
    fake->records[0] = {};
    write_bytes(store_file(), adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + "\n");
    EXPECT_TRUE(adapters().empty());  // the 0xEE fill is cleared too
    EXPECT_TRUE(targets().empty());
    // With no module to search, the name counts as not found, which gives the same status as a
    // name missing from existing stores.
    EXPECT_EQ(ISDFoDeletePersistentDeviceEntry(kPort0.data()), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ISDFoDeletePersistentTargetEntry(kTargetNode.data()), SD_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(commands.empty());
}

TEST_F(EntriesTest, ListsMergeTheModulesSlotBySlot) {
    use_new_form();
    // Both stores use adapter number 0; only the first has adapter 1. A
    // target stored under three adapters is listed once.
    put_store(kModule, adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) +
                           adapter_token(1, kPort1) + target_tokens(1, 3, 0, kTargetNode, kTargetPort) + "\n");
    put_store(kSecond, adapter_token(0, kPort2) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) +
                           target_tokens(0, 4, 0, kOtherNode, kOtherPort) + "\n");
    // An adapter's number is its slot in the merged list, and the module read later wins the slot.
    // Slot 0 first gets kPort0 and then kPort2 from the second store, while slot 1 keeps kPort1,
    // so kPort0 does not appear at all.
    EXPECT_EQ(adapters(), (std::vector<Name>{kPort2, kPort1}));
    // Targets have no fixed slot: each new node name is appended when first met. kTargetNode comes
    // up under two adapters of the first store and one of the second, and kOtherNode follows it.
    EXPECT_EQ(targets(), (std::vector<Name>{kTargetNode, kOtherNode}));
}

TEST_F(EntriesTest, TheTargetListHoldsTheFirst256DistinctNames) {
    use_new_form();
    std::string text;
    for (int slot = 0; slot < 2; ++slot) {
        text += adapter_token(slot, slot == 0 ? kPort0 : kPort1);
        for (std::uint32_t t = 0; t < 150; ++t) {
            // Gives 0 to 149 under adapter 0 and 150 to 299 under adapter 1, so all 300 names
            // differ and the limit is reached by distinct names, not by repeats. The last one to
            // fit is 255, which is t = 105 of adapter 1.
            const std::uint32_t n = slot * 150 + t;
            text += target_tokens(slot, static_cast<int>(t), 0, numbered(0x50, n), numbered(0x51, n));
        }
    }
    // Listing needs only the store text, so no module object is written. The second module has no
    // store file at all, and the call still returns 0.
    put_store(kModule, text + "\n", false);
    const std::vector<Name> listed = targets();
    // An ASSERT, because front() and back() must not be called on an empty vector. Names 256 to
    // 299 are left out without an error status.
    ASSERT_EQ(listed.size(), 256u);
    EXPECT_EQ(listed.front(), numbered(0x50, 0));
    EXPECT_EQ(listed.back(), numbered(0x50, 255));
}

TEST_F(EntriesTest, AStorePastTheBoundsIsListedToThemAndNeverRewritten) {
    use_new_form();
    std::string text = adapter_token(0, kPort0);
    // Numbers 0 to 256 make 257 bindings on one adapter, one more than the 256 names the target
    // list can return.
    for (std::uint32_t t = 0; t < 257; ++t)
        text += target_tokens(0, static_cast<int>(t), 0, numbered(0x50, t), numbered(0x51, t));
    text += "\n";
    put_store(kModule, text, false);
    EXPECT_EQ(adapters(), std::vector<Name>{kPort0});
    EXPECT_EQ(targets().size(), 256u);
    // The name is the second binding and the adapter below exists too, so the refusal is not a
    // failed search. Listing may stop at the bound, but a rewrite from what fits would lose the
    // last binding, so deletion fails before even the backup is made.
    EXPECT_EQ(ISDFoDeletePersistentTargetEntry(numbered(0x50, 1).data()), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(ISDFoDeletePersistentDeviceEntry(kPort0.data()), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(read_bytes(store_file()), text);
    EXPECT_FALSE(std::filesystem::exists(backup_file()));
    EXPECT_TRUE(commands.empty());
}

// Each deletion removes the entry where it is and rewrites every module's
// store once with that module's own bindings and load-balancing entries.
TEST_F(EntriesTest, DeletionsRewriteEachModuleWithItsOwnEntries) {
    // The first module's adapter number is one the second does not use.
    const std::string first_text = adapter_token(2, kPort0) + target_tokens(2, 3, 0, kTargetNode, kTargetPort) +
                                   lb_token(2, 0, kTargetNode) + "\n";
    // The texts are built so that a mix-up shows. kTargetNode is bound in both modules, so
    // deleting it must change both stores. kPort1 exists only here, under number 1, while the
    // first module uses number 2. The load-balancing types differ as well, so a "scsi-lbtype-2-"
    // token in this store could only have come from the first.
    const std::string second_text = adapter_token(0, kPort2) + target_tokens(0, 4, 0, kOtherNode, kOtherPort) +
                                    adapter_token(1, kPort1) + target_tokens(1, 3, 0, kTargetNode, kTargetPort) +
                                    lb_token(1, 0, kOtherNode) + "\n";
    // Deleting an adapter takes its target bindings with it, so kTargetPort must vanish in both
    // cases; deleting a target leaves the adapter tokens. The adapter case does not touch the
    // first module's binding of the same target, hence first_keeps_target.
    const struct {
        const char* name;
        std::function<std::uint32_t()> call;
        std::vector<std::string> gone_from_second;
        std::vector<std::string> kept_in_second;
        bool first_keeps_target;
    } cases[] = {
        {"adapter",
         [] { return ISDFoDeletePersistentDeviceEntry(kPort1.data()); },
         {adapter_token(1, kPort1), hex(kTargetPort)},
         {adapter_token(0, kPort2), target_tokens(0, 4, 0, kOtherNode, kOtherPort)},
         true},
        {"target",
         [] { return ISDFoDeletePersistentTargetEntry(kTargetNode.data()); },
         {hex(kTargetPort)},
         {adapter_token(0, kPort2), adapter_token(1, kPort1), target_tokens(0, 4, 0, kOtherNode, kOtherPort)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        // Removes the stores and backups of the previous case. Both cases start from the same
        // texts, so a leftover .bak file would satisfy the backup checks below even if the second
        // call made none.
        std::filesystem::remove_all(path("/etc"));
        use_new_form();
        put_store(kModule, first_text);
        put_store(kSecond, second_text);
        ASSERT_EQ(c.call(), 0u);
        // Two modules are rewritten but depmod runs once for both, and the total of one command
        // shows that nothing else was started.
        EXPECT_EQ(depmods(), 1u);
        EXPECT_EQ(commands.size(), 1u);

        const std::string first = read_bytes(store_file());
        // The backup exists in the adapter case too, although the first module does not hold
        // kPort1: every module's store is rewritten, not just the one with the match.
        EXPECT_EQ(read_bytes(backup_file()), first_text);
        EXPECT_TRUE(has(first, adapter_token(2, kPort0)));
        EXPECT_EQ(has(first, target_tokens(2, 3, 0, kTargetNode, kTargetPort)), c.first_keeps_target) << first;
        // Deleting a target removes its binding only. The load-balancing token that names the same
        // target stays in the store.
        EXPECT_TRUE(has(first, lb_token(2, 0, kTargetNode))) << first;
        EXPECT_FALSE(has(first, hex(kOtherNode))) << first;  // nothing of the other module
        // The options inside the module object must end up equal to the store file.
        EXPECT_EQ(object_options(), first);

        const std::string second = read_bytes(store_of(kSecond));
        EXPECT_EQ(read_bytes(store_of(kSecond) + ".bak"), second_text);
        for (const std::string& gone : c.gone_from_second) EXPECT_FALSE(has(second, gone)) << second;
        for (const std::string& kept : c.kept_in_second) EXPECT_TRUE(has(second, kept)) << second;
        EXPECT_TRUE(has(second, lb_token(1, 0, kOtherNode))) << second;
        EXPECT_FALSE(has(second, "scsi-lbtype-2-")) << second;
        EXPECT_FALSE(has(second, hex(kPort0))) << second;
    }
}

TEST_F(EntriesTest, NothingToDeleteRunsNoDepmod) {
    use_new_form();
    const std::string text = adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + "\n";
    put_store(kModule, text);
    EXPECT_EQ(ISDFoDeletePersistentDeviceEntry(kPort2.data()), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ISDFoDeletePersistentTargetEntry(kOtherNode.data()), SD_ERR_INVALID_PARAMETER);
    // The zero name marks empty slots in the lists, so it must be refused like an unknown name and
    // not match an unused entry. The temporary lives until the end of the full expression, so the
    // pointer is valid during the call.
    EXPECT_EQ(ISDFoDeletePersistentTargetEntry(Name{}.data()), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(read_bytes(store_file()), text);
    EXPECT_TRUE(commands.empty());
}

TEST_F(EntriesTest, AMalformedLoadBalancingTokenStopsBeforeThatModuleIsWritten) {
    use_new_form();
    // The last token has no number after "key" and no target name. The binding to delete does
    // exist, so the error comes from this token and not from the search.
    const std::string text =
        adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + "scsi-lbtype-2-keyX\\;\n";
    put_store(kModule, text);
    EXPECT_EQ(ISDFoDeletePersistentTargetEntry(kTargetNode.data()), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(read_bytes(store_file()), text);
    EXPECT_TRUE(commands.empty());
}

TEST_F(EntriesTest, OldFormDeletesFromTheOptionsLineOnly) {
    const std::string modules = path("/etc/modules.conf");
    // The alias line, the ConfigRequired option and the commented-out options line added below
    // must all survive each rewrite byte for byte. The commented line also names the module and
    // the option, and must not be taken for the real one.
    const std::string head = "alias scsi bkafc10\noptions bkafc10 ConfigRequired=1 bk2xopts=";
    const std::string slot0 = adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort);
    const std::string slot1 = adapter_token(1, kPort1) + target_tokens(1, 4, 0, kOtherNode, kOtherPort);
    write_bytes(modules, head + slot0 + slot1 + "\n# options bkafc10 bk2xopts=x\n");
    EXPECT_EQ(adapters(), (std::vector<Name>{kPort0, kPort1}));
    EXPECT_EQ(targets(), (std::vector<Name>{kTargetNode, kOtherNode}));

    ASSERT_EQ(ISDFoDeletePersistentDeviceEntry(kPort1.data()), 0u);
    EXPECT_EQ(read_bytes(modules), head + slot0 + "\n# options bkafc10 bk2xopts=x\n");
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>{depmod()});

    // The only adapter removed leaves the option empty; a later store fills it.
    ASSERT_EQ(ISDFoDeletePersistentDeviceEntry(kPort0.data()), 0u);
    // The option name and its equals sign stay with nothing behind them. That state is valid: the
    // listing that follows returns 0 and no names.
    EXPECT_EQ(read_bytes(modules), head + "\n# options bkafc10 bk2xopts=x\n");
    EXPECT_TRUE(adapters().empty());
    const auto list = summaries({{kTargetNode, kTargetPort, 3, 0, 0}});
    const FoAdapterKey adapter = names_of(kNode0, kPort0);
    ASSERT_EQ(bkapi_set_data_to_old_persist_store(0, &adapter, nullptr, list.get()), 0u);
    // Storing adapter 0 again rebuilds exactly the text that was deleted, so the empty option is
    // filled in place and no second line is added.
    EXPECT_EQ(read_bytes(modules), head + slot0 + "\n# options bkafc10 bk2xopts=x\n");

    // Unlike an empty value, a value that is not made of the expected tokens is an error, and
    // lists and deletions alike report it and leave the line alone.
    write_bytes(modules, "options bkafc10 bk2xopts=1\n");
    commands.clear();
    adapters(SD_ERR_PERSIST_DATA);
    EXPECT_EQ(ISDFoDeletePersistentDeviceEntry(kPort0.data()), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(ISDFoDeletePersistentTargetEntry(kTargetNode.data()), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(read_bytes(modules), "options bkafc10 bk2xopts=1\n");
    EXPECT_TRUE(commands.empty());
}

TEST_F(EntriesTest, ALockHeldElsewhereChangesNothing) {
    use_new_form();
    const std::string text = adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + "\n";
    put_store(kModule, text);
    const std::string held = path("/tmp/lock-held");
    const std::string done = path("/tmp/lock-done");
    // The holder has to be another process, because a nested take within one process passes. The
    // two files are the signals: "held" says the lock is taken, and "done" tells the holder to let
    // go.
    Child holder([&] {
        const int id = getMORIXMutexID();
        CHILD_CHECK(id >= 0 && morix_LockAccessMutex(id, 0xFFFFFFFFu) == 0);
        write_bytes(held, "x");
        while (!std::filesystem::exists(done)) ::usleep(1000);
        return morix_UnlockAccessMutex(id);
    });
    ASSERT_TRUE(brenik::testing::spin_until([&] { return std::filesystem::exists(held); }));
    // Switched on only after the holder has the lock, so that the calls below use up their waiting
    // time on the virtual clock and not in real minutes.
    brenik::timeseam::enable_virtual();
    const struct {
        const char* name;
        std::function<std::uint32_t()> call;
    } calls[] = {
        {"adapter list",
         [] {
             std::uint8_t n[32][8];
             return ISDFoGetPersistentDeviceEntryList(n);
         }},
        {"target list",
         [] {
             std::uint8_t n[256][8];
             return ISDFoGetPersistentTargetEntryList(n);
         }},
        {"adapter deletion", [] { return ISDFoDeletePersistentDeviceEntry(kPort0.data()); }},
        {"target deletion", [] { return ISDFoDeletePersistentTargetEntry(kTargetNode.data()); }},
    };
    // The lists only read, yet they take the same lock and give up with the same status as the
    // deletions.
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        std::uint32_t status = 0;
        brenik::testing::seconds_with_clock([&] { status = c.call(); });
        EXPECT_EQ(status, SD_ERR_DEVICE_BUSY);
    }
    // Must come after the last call, since the holder unlocks as soon as it sees the file. Its
    // exit code is the result of the unlock.
    write_bytes(done, "x");
    EXPECT_EQ(holder.wait().exit_code, 0);
    EXPECT_EQ(read_bytes(store_file()), text);
    EXPECT_FALSE(std::filesystem::exists(backup_file()));
    EXPECT_TRUE(commands.empty());
}

}  // namespace
