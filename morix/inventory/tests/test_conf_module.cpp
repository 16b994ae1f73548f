// The store text mirrored into the "OPTIONS" variable of the configuration
// table inside the driver's "<module>_conf" module object.
#include "morix/conf_module.h"

#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// SetUp reports this release through the host facts seam and object_path builds its folders from
// it. Both must use the same string, or the calls under test would look for objects in a folder
// the tests never wrote.
constexpr const char* kRelease = "5.10.0-test";
// The split-header test places a table across this offset. It has to equal the reader's block size
// for the header to be cut in two, so the two must change together.
constexpr std::size_t kBlock = 3'002'176;

// Explicit lengths leave out the literal's closing NUL. Names stay under 16 bytes, so the zero
// fill in entry_bytes terminates them: this one takes 15 and leaves one zero before the length
// field.
const std::string kHeaderName("\a<CoNfIg\aNaMe>\a", 15);
const std::string kHeaderValue("\a<cOnFiG\avAlUe>\a", 16);
const std::string kIdName("\a<cOnFiG\aiD>\a", 13);
const std::string kEndName("\a<EnD\acOnFiG>\a", 14);

// One entry of a table: its name, value and whole length.
struct Entry {
    std::string name;
    std::string value;
    // Counts the 24 bytes before the value as well, so the value space is next - 24. It is 0 in
    // the end entry, which is why entry_bytes takes the real length separately.
    std::int32_t next;
};

// Layout: name at 0, little-endian length at 16, value at 24, zeros elsewhere. The name must fit
// in 16 bytes and the value in length - 24, because replace would otherwise grow the string and
// shift every later entry.
std::string entry_bytes(const Entry& e, std::size_t length) {
    std::string bytes(length, '\0');
    bytes.replace(0, e.name.size(), e.name);
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
    brenik::le::store32(p + 16, static_cast<std::uint32_t>(e.next));
    bytes.replace(24, e.value.size(), e.value);
    return bytes;
}

// A table: header, the entries, and an end entry.
std::string table(const std::vector<Entry>& entries, const std::string& end_name = kEndName) {
    // The header is an entry too: its length of 64 leads to the first real entry, and its 16-byte
    // value ends at byte 40.
    std::string bytes = entry_bytes({kHeaderName, kHeaderValue, 64}, 64);
    for (const Entry& e : entries) bytes += entry_bytes(e, static_cast<std::size_t>(e.next));
    return bytes + entry_bytes({end_name, "", 0}, 32);
}

// With the defaults the entries start at 0, 64, 112, 144 and 232, giving 264 bytes in all. "OTHER"
// sits before "OPTIONS" so that the lookup has to walk past an entry that doesn't match.
std::string standard_table(std::int32_t options_length = 24 + 64, const std::string& old = "old text") {
    return table({{kIdName, "bkafc10_conf", 48}, {"OTHER", "x", 32}, {"OPTIONS", old, options_length}});
}

// `addon` selects the fallback folder and has no effect for "bkafcxx", which has a single path and
// a .ko suffix instead of .o.
std::string object_path(const std::string& module, bool addon = false) {
    const std::string tree = std::string("/lib/modules/") + kRelease + "/kernel/drivers/";
    if (module == "bkafcxx") return brenik::paths::resolve(tree + "scsi/bkafcxx/bkafcxx_conf.ko");
    return brenik::paths::resolve(tree + (addon ? "addon/bkafc10/" : "scsi/") + module + "_conf.o");
}

// A failed ASSERT leaves only this helper, not the calling test, which then carries on with
// whatever file is there.
void write_file(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(brenik::paths::make_dirs(std::filesystem::path(path).parent_path().string(), false));
    ASSERT_TRUE(brenik::files::write_atomic(path, bytes, 0644)) << path;
}

// Writes `bytes` at `offset` of a (sparse) object file.
void write_at(const std::string& path, std::size_t offset, const std::string& bytes, std::size_t total) {
    ASSERT_TRUE(brenik::paths::make_dirs(std::filesystem::path(path).parent_path().string(), false));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Setting the size first makes everything outside the table read as zeros, so an object of
    // about 3 MB needs no real data written around it.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(total)), 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The placeholder lets a missing file show up as a failed comparison instead of an exception.
std::string read_bytes(const std::string& path) { return brenik::files::read_file(path).value_or("<absent>"); }

std::string get(const std::string& module, int expected = 0) {
    // The 'z' fill means the buffer holds no terminator of its own. The string built below ends in
    // the right place only if the call wrote a NUL after the value.
    std::vector<char> content(BKAPI_OPT_VALS_SIZE, 'z');
    EXPECT_EQ(bkapi_get_opt_vals(module.c_str(), content.data()), expected);
    return expected == 0 ? std::string(content.data()) : std::string();
}

class ConfModule : public ::testing::Test {
protected:
    void SetUp() override {
        morix::seams::set_host_facts_source([] {
            return morix::seams::HostFacts{"Linux", "test", kRelease, "x86_64"};
        });
        // Each test starts without objects left by an earlier one. The path must go through
        // resolve, since a bare "/lib" would name the machine's own tree. The store file is not
        // removed, so a test that expects a successful write stores its own text first.
        std::filesystem::remove_all(brenik::paths::resolve("/lib"));
    }
    // The source is shared by the whole process, so it is reset to keep the fake release out of
    // other tests.
    void TearDown() override { morix::seams::set_host_facts_source({}); }

    void store(const std::string& text) { write_file(brenik::paths::resolve("/etc/bkafc10.conf"), text); }
};

TEST_F(ConfModule, StoreTextGoesIntoTheOptionsValueInPlace) {
    const std::string before = std::string(1000, '\x11') + standard_table() + std::string(500, '\x22');
    const std::string path = object_path("bkafc10");
    write_file(path, before);
    EXPECT_EQ(get("bkafc10"), "old text");

    store("scsi-bka0-adapter-port=2100001b32000001\\;\n");
    // The second argument must have no effect: the text written comes from the store file.
    ASSERT_EQ(bkapi_set_opt_vals("bkafc10", "ignored"), 0);
    EXPECT_EQ(get("bkafc10"), "scsi-bka0-adapter-port=2100001b32000001\\;\n");
    const std::string after = read_bytes(path);
    ASSERT_EQ(after.size(), before.size());
    // Only the value bytes of "OPTIONS" changed: the table's tail and
    // everything around the table are as they were.
    const std::size_t value = 1000 + 64 + 48 + 32 + 24;
    EXPECT_EQ(after.substr(0, value), before.substr(0, value));
    // The store text is 42 bytes long. The byte after it was already zero, since "old text" fills
    // only 8 of the 64 value bytes, so the terminator changes nothing here.
    EXPECT_EQ(after.substr(value + 42), before.substr(value + 42));
}

TEST_F(ConfModule, TheValueSpaceLessOneFitsAndOneMoreIsRefused) {
    const std::string path = object_path("bkafc10");
    // The value space is 40 bytes, so 39 characters and their NUL just fit.
    write_file(path, standard_table(24 + 40));
    store(std::string(39, 'a'));
    ASSERT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 0);
    EXPECT_EQ(get("bkafc10"), std::string(39, 'a'));
    const std::string before = read_bytes(path);

    store(std::string(40, 'b'));
    testing::internal::CaptureStderr();
    EXPECT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + ": Insufficient room in table for specified config values\n");
    EXPECT_EQ(read_bytes(path), before);

    // Larger than the whole table.
    store(std::string(400, 'c'));
    testing::internal::CaptureStderr();
    EXPECT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 1);
    // The limit is the table without its end entry: 64 + 48 + 32 + 64 = 208. The 40 bytes tried
    // above pass this check and fail on the entry's own space, hence the different message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bka_opts: reduce conf file size --  (max=208)!!!\n");
    EXPECT_EQ(read_bytes(path), before);

    std::filesystem::remove(brenik::paths::resolve("/etc/bkafc10.conf"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bka_opts: unable to load conf file ("), std::string::npos);
}

TEST_F(ConfModule, AHeaderSplitAcrossTwoReadBlocksIsFound) {
    // The cut falls after the first name byte, inside the name, after the length field, and just
    // before the value.
    for (const std::size_t before_end : {std::size_t{1}, std::size_t{10}, std::size_t{20}, std::size_t{24}}) {
        SCOPED_TRACE(before_end);
        const std::string path = object_path("bkafc10");
        const std::string t = standard_table();
        write_at(path, kBlock - before_end, t, kBlock - before_end + t.size() + 7);
        EXPECT_EQ(get("bkafc10"), "old text");
        store("new");
        ASSERT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 0);
        // "new" is shorter than "old text", so this also shows that the value is terminated;
        // otherwise "new text" would come back.
        EXPECT_EQ(get("bkafc10"), "new");
    }
}

TEST_F(ConfModule, OnlyTheFirstOfTwoTablesIsUsed) {
    const std::string path = object_path("bkafc10");
    const std::string second = table({{kIdName, "bkafc10_conf", 48}, {"OPTIONS", "second", 64}});
    write_file(path, standard_table() + "gap" + second);
    store("new");
    ASSERT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 0);
    EXPECT_EQ(get("bkafc10"), "new");
    EXPECT_NE(read_bytes(path).find(second), std::string::npos);
}

TEST_F(ConfModule, ATableWithoutIdentifierIsReadButNotWritten) {
    const std::string path = object_path("bkafc10");
    write_file(path, table({{"OPTIONS", "kept", 64}}));
    EXPECT_EQ(get("bkafc10"), "kept");
    store("new");
    const std::string before = read_bytes(path);
    testing::internal::CaptureStderr();
    // The call returns 0 although nothing is written. Only the message and the unchanged bytes
    // tell this case from a real update.
    EXPECT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": Configuration table \"bkafc10_conf\" does not exist\n");
    EXPECT_EQ(read_bytes(path), before);
}

// Objects whose table is refused, and the message that says why.
struct BadTable {
    const char* name;
    std::string bytes;
    const char* message;
};

TEST_F(ConfModule, BrokenTablesAreRefused) {
    std::string bad_value = standard_table();
    // Byte 30 lies in the header's value, which starts at 24. The name stays intact, so the table
    // is still found and then refused.
    bad_value[30] = 'X';
    const std::string wrong_end = table({{"OPTIONS", "v", 64}}, "NOT THE END");
    std::string huge_next = table({{"OPTIONS", "v", 64}});
    // Offset 80 is the length field of the first entry after the header. Adding this length to the
    // entry's offset of 64 would overflow a signed 32-bit integer, so the walk must reject it
    // without wrapping.
    brenik::le::store32(reinterpret_cast<std::uint8_t*>(huge_next.data()) + 64 + 16, 0x7FFFFFF0);
    std::string value_at_end = standard_table();
    // This is the first value byte of the 32-byte end entry, which must be empty.
    value_at_end[value_at_end.size() - 32 + 24] = 'x';
    const BadTable cases[] = {
        {"bad magic value", bad_value, "Bad table magic value"},
        {"wrong end name", wrong_end, "Bad end of table"},
        {"huge next", huge_next, "Bad end of table"},
        {"end entry with a value", value_at_end, "Bad end of table"},
    };
    for (const BadTable& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = object_path("bkafc10");
        write_file(path, c.bytes);
        testing::internal::CaptureStderr();
        get("bkafc10", 1);
        // The exact match also shows that the add-on object, absent here, adds no message of its
        // own.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": " + c.message + "\n");
        store("new");
        testing::internal::CaptureStderr();
        EXPECT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_bytes(path), c.bytes);
    }
    // An object without a table.
    write_file(object_path("bkafc10"), "nothing here");
    testing::internal::CaptureStdout();
    get("bkafc10", 1);
    // Pushes text still buffered by stdio out to the capture before it is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No configuration tables are present\n");
}

TEST_F(ConfModule, AnEndEntryCutAfterItsNameEndsTheTable) {
    const std::string full = standard_table();
    // Only the 14 name bytes of the end entry remain, so the file stops before its length field
    // and value.
    const std::string cut = full.substr(0, full.size() - 32) + kEndName;
    write_file(object_path("bkafc10"), cut);
    EXPECT_EQ(get("bkafc10"), "old text");
    store("new");
    ASSERT_EQ(bkapi_set_opt_vals("bkafc10", nullptr), 0);
    const std::string after = read_bytes(object_path("bkafc10"));
    // Writing must not pad the file back to a full end entry.
    EXPECT_EQ(after.size(), cut.size());
    EXPECT_EQ(get("bkafc10"), "new");
}

TEST_F(ConfModule, ObjectPathsByModule) {
    // "bkafcxx" has one path, in its own folder.
    write_file(object_path("bkafcxx"), table({{kIdName, "bkafcxx_conf", 48}, {"OPTIONS", "xx", 64}}));
    EXPECT_EQ(get("bkafcxx"), "xx");
    // Other modules fall back to the add-on folder when the first object is
    // missing or unreadable.
    write_file(object_path("bkafc20", true), table({{kIdName, "bkafc20_conf", 48}, {"OPTIONS", "addon", 64}}));
    EXPECT_EQ(get("bkafc20"), "addon");
    write_file(object_path("bkafc20"), table({{"OPTIONS", "v", 64}}, "broken"));
    testing::internal::CaptureStderr();
    // The first object now exists but has a bad end entry, so a refused table leads to the
    // fallback just as a missing file does.
    EXPECT_EQ(get("bkafc20"), "addon");
    testing::internal::GetCapturedStderr();
    // Without a kernel release nothing is opened.
    morix::seams::set_host_facts_source([] { return std::nullopt; });
    testing::internal::CaptureStderr();
    get("bkafcxx", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "***Unable to retrieve uname() system information...\n");
    // The "bkafcxx" object read earlier is still in place, so this failure comes from the release,
    // whose path parts would lead out of the modules folder.
    morix::seams::set_host_facts_source([] { return morix::seams::HostFacts{"Linux", "t", "../..", "x"}; });
    testing::internal::CaptureStderr();
    get("bkafcxx", 1);
    testing::internal::GetCapturedStderr();
}

TEST_F(ConfModule, BadModuleNamesOpenNothing) {
    // Covers empty, separator, parent folder, space, newline, a 16-character name and a leading
    // dash.
    const std::string names[] = {"", "a/b", "..", "a b", "a\nb", "bkafc1234567890x", "-x"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        get(name, 1);
        EXPECT_EQ(bkapi_set_opt_vals(name.c_str(), nullptr), 1);
    }
    EXPECT_EQ(bkapi_get_opt_vals(nullptr, nullptr), 1);
    // SetUp removed this folder and no object is written here, so it would exist only if one of
    // the calls had created it.
    EXPECT_FALSE(std::filesystem::exists(brenik::paths::resolve("/lib")));
}

TEST_F(ConfModule, AStoreTextOfThreeHundredThousandBytesIsReadWhole) {
    const std::string text(BKAPI_OPT_VALS_SIZE - 1, 's');
    const std::string path = object_path("bkafc10");
    // 24 bytes before the value, the text, and one for its NUL: the entry has no spare room.
    const auto fitting = static_cast<std::int32_t>(24 + text.size() + 1);
    write_file(path, table({{kIdName, "bkafc10_conf", 48}, {"OPTIONS", text, fitting}}));
    EXPECT_EQ(get("bkafc10"), text);
    // A longer value is cut to the buffer.
    write_file(path, table({{kIdName, "bkafc10_conf", 48},
                            {"OPTIONS", text + "tail", static_cast<std::int32_t>(24 + text.size() + 5)}}));
    EXPECT_EQ(get("bkafc10"), text);
}

}  // namespace
