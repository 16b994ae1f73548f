// The load-balancing types kept as "scsi-lbtype-" tokens in the new-form
// store text.
#include "persist_fixture.h"

namespace {

using namespace persist_test;

// Only the last byte varies, so there are 256 different targets and a larger number wraps around.
Name target(std::uint8_t last) {
    Name n = kTargetPort;
    n[7] = last;
    return n;
}

std::string lb(std::uint32_t type, std::uint32_t key, const Name& name) {
    return "scsi-lbtype-" + std::to_string(type) + "-key" + std::to_string(key) + "-tgtname=" + hex(name) + "\\;";
}

// Sets one type in `content`; the status.
std::uint32_t set_type(std::string& content, const Name& name, std::uint32_t type) {
    // All three buffers have the full store size, as the call gets no lengths. The zero fill
    // supplies the terminator, so the content must be shorter than the buffer.
    std::vector<char> text(BKAPI_STORE_BUFFER_SIZE, '\0');
    std::vector<char> output(BKAPI_STORE_BUFFER_SIZE, '\0');
    std::vector<char> scratch(BKAPI_STORE_BUFFER_SIZE, '\0');
    std::memcpy(text.data(), content.data(), content.size());
    const std::uint32_t status = bkfoapi_set_lbtype(0, name.data(), type, text.data(), output.data(), scratch.data());
    // Copied back up to the first zero byte whatever the status, which lets the malformed cases
    // check that a failed call left the text as it was.
    content = text.data();
    return status;
}

TEST(LbType, SettingOneTarget) {
    const std::string bindings = adapter_token(0, kPort0);
    // Keys are counted within one type. In the second case key 0 of type 2 is taken, so the new
    // target gets key 1, although type 1 already uses a key 1. A target that changes type keeps
    // its place in the text but gets a new key, and setting the same type again keeps even a key
    // such as 4. Removal does not renumber the others. The first case also shows that the trailing
    // newline is dropped.
    const struct {
        const char* name;
        std::string before;
        Name target;
        std::uint32_t type;
        std::string after;
    } cases[] = {
        {"new with key 0", bindings + "\n", target(1), 2, bindings + lb(2, 0, target(1))},
        {"new with key 1", lb(2, 0, target(9)) + lb(1, 1, target(8)), target(1), 2,
         lb(2, 0, target(9)) + lb(1, 1, target(8)) + lb(2, 1, target(1))},
        {"removed", lb(1, 0, target(1)) + lb(2, 0, target(2)) + lb(1, 1, target(3)), target(2), 0,
         lb(1, 0, target(1)) + lb(1, 1, target(3))},
        {"new type gets a key of it", lb(1, 0, target(1)) + lb(3, 0, target(2)), target(1), 3,
         lb(3, 1, target(1)) + lb(3, 0, target(2))},
        {"same type keeps its key", lb(1, 4, target(1)), target(1), 1, lb(1, 4, target(1))},
        {"type 1 sees the keys of type 12", lb(12, 0, target(5)), target(1), 1,
         lb(12, 0, target(5)) + lb(1, 1, target(1))},
        {"type 0 for an absent target", bindings, target(1), 0, bindings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = c.before;
        EXPECT_EQ(set_type(content, c.target, c.type), 0u);
        EXPECT_EQ(content, c.after);
    }
    // A negative key, a target name of 4 hex digits where 16 are needed, and a token with no
    // target name.
    const std::string malformed[] = {"scsi-lbtype-2-key-5-tgtname=" + hex(target(1)) + "\\;",
                                     "scsi-lbtype-2-key0-tgtname=0102\\;", "scsi-lbtype-2-key0\\;"};
    for (const std::string& bad : malformed) {
        SCOPED_TRACE(bad);
        std::string content = bad;
        EXPECT_EQ(set_type(content, target(1), 2), SD_ERR_PERSIST_DATA);
        EXPECT_EQ(content, bad);
    }
}

TEST(LbType, ReadingPairsIntoTheirLists) {
    std::string content;
    // The 257 pairs have keys 0 to 256 and types that cycle through 1, 2 and 3. The last target
    // number, 256, wraps to 0 in the cast, so the last entry has type 1 + 1 = 2 and a name ending
    // in 0.
    for (std::uint32_t i = 0; i < 257; ++i) content += lb(1 + i % 3, i, target(static_cast<std::uint8_t>(i)));
    std::vector<std::uint8_t> room(LB_LIST_SIZE(LB_ALL_ENTRIES));
    auto* list = reinterpret_cast<LbTypeList*>(room.data());
    // One pair more than the smaller list takes is an error and not a shortened list; the larger
    // list below holds all 257.
    EXPECT_EQ(bkfoapi_get_lbtype(0, list, content.data(), LB_POLICY_ENTRIES), SD_ERR_PERSIST_DATA);
    ASSERT_EQ(bkfoapi_get_all_lbtype(list, content.c_str()), 0u);
    EXPECT_EQ(list->count, 257);
    EXPECT_EQ(list->entry[256].lbtype, 1 + 256 % 3);
    EXPECT_EQ(list->entry[256].tgtname[7], 0);
    std::uint32_t key = 0;
    // Type 2 has the keys 1, 4, 7 and so on. Key 0 belongs to type 1, so it is still free for type
    // 2: the search starts at 0 and does not continue from the highest key.
    EXPECT_EQ(bkfoapi_get_lbtype_key(2, &key, content.data()), 0u);
    EXPECT_EQ(key, 0u);
}

TEST(LbType, KeysRunOutAt256) {
    std::string content;
    for (std::uint32_t k = 0; k < 256; ++k) content += lb(4, k, target(1));
    std::uint32_t key = 0;
    testing::internal::CaptureStdout();
    // With keys 0 to 255 in use the status is still 0. A caller can tell that the keys have run
    // out only by the value 256, which is one past the last usable key.
    EXPECT_EQ(bkfoapi_get_lbtype_key(4, &key, content.data()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bkfoapi_get_lbtype_key: Exceeded max lb entries\n");
    EXPECT_EQ(key, 256u);
}

class LbPolicyTest : public PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        fake->handle_index = 0;
        install_object("");
    }
    // Must be declared before the list pointer, whose initializer uses it, since members are
    // initialized in declaration order. Resizing the vector later would leave the pointer
    // dangling.
    std::vector<std::uint8_t> room = std::vector<std::uint8_t>(LB_LIST_SIZE(LB_POLICY_ENTRIES));
    LbTypeList* list = reinterpret_cast<LbTypeList*>(room.data());
};

TEST_F(LbPolicyTest, SetThenGetThroughTheStore) {
    const std::string bindings = adapter_token(0, kPort0) + "\n";
    write_bytes(store_file(), bindings);
    list->count = 2;
    std::memcpy(list->entry[0].tgtname, target(1).data(), 8);
    list->entry[0].lbtype = 2;
    std::memcpy(list->entry[1].tgtname, target(2).data(), 8);
    list->entry[1].lbtype = 2;
    // The last argument selects the direction: 1 writes the list to the store, 0 reads the store
    // into the list.
    ASSERT_EQ(bkfoapi_get_set_lbtype(55, 0, list, 1), 0u);
    // The entries are applied one after the other, so the second one finds key 0 taken by the
    // first and gets key 1.
    const std::string expected = adapter_token(0, kPort0) + lb(2, 0, target(1)) + lb(2, 1, target(2));
    EXPECT_EQ(read_bytes(store_file()), expected);
    EXPECT_EQ(read_bytes(backup_file()), bindings);
    EXPECT_EQ(object_options(), expected);
    // Unlike the deletions of persistent entries, setting a type runs no depmod.
    EXPECT_TRUE(commands.empty());

    // Clears the list so that the values checked below can only have come from the store.
    std::memset(room.data(), 0, room.size());
    ASSERT_EQ(bkfoapi_get_set_lbtype(55, 0, list, 0), 0u);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->entry[1].tgtname[7], 2);
    EXPECT_EQ(list->entry[1].lbtype, 2u);
}

TEST_F(LbPolicyTest, RefusalsLeaveTheStore) {
    fake->handle_known = false;
    EXPECT_EQ(bkfoapi_get_set_lbtype(55, 0, list, 0), SD_ERR_DEVICE_NOT_FOUND);
    fake->handle_known = true;
    // Reading needs an existing store file, whereas a write can create one, as the driver instance
    // test below shows.
    EXPECT_EQ(bkfoapi_get_set_lbtype(55, 0, list, 0), SD_ERR_PERSIST_DATA);  // no store yet
    // One byte more than the longest store text allowed. The write is refused before the backup,
    // so neither file changes.
    const std::string huge(BKAPI_STORE_TEXT_MAX + 1, ';');
    write_bytes(store_file(), huge);
    list->count = 1;
    list->entry[0].lbtype = 1;
    EXPECT_EQ(bkfoapi_get_set_lbtype(55, 0, list, 1), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(read_bytes(store_file()), huge);
    list->count = 257;
    EXPECT_EQ(bkfoapi_get_set_lbtype(55, 0, list, 1), SD_ERR_PERSIST_DATA);
    EXPECT_FALSE(std::filesystem::exists(backup_file()));
}

TEST_F(LbPolicyTest, TheDriverInstanceNamesTheStore) {
    // Record 3 answers the handle; its driver instance 0 names the module.
    fake->handle_index = 3;
    add_adapter(3, kPort1, 0);
    // Eight bytes are the seven characters and the terminating zero.
    std::memcpy(fake->records[0].model, "bkafc20", 8);
    // An object without a "bkafc20_conf" table takes nothing and refuses nothing.
    write_bytes(path((std::string("/lib/modules/") + kRelease + "/kernel/drivers/scsi/bkafc20_conf.o").c_str()),
                conf_table(""));
    list->count = 1;
    std::memcpy(list->entry[0].tgtname, target(1).data(), 8);
    list->entry[0].lbtype = 5;
    // There is no store for this module yet, so the call creates it with the single token. The
    // first module's store must not appear, which shows that the name came from the record and not
    // from a default.
    ASSERT_EQ(bkfoapi_get_set_lbtype(55, 3, list, 1), 0u);
    EXPECT_EQ(read_bytes(path("/etc/bkafc20.conf")), lb(5, 0, target(1)));
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

}  // namespace
