// The provider's text functions (numbers, IP addresses, splitting) as
// tables, and its preference files in the private state folder: get and
// set, their failures, and what may stand at a file's name instead of the
// provider's own file.
#include "provider_test.h"

#include "preference_files.h"
#include "state_folder.h"
#include "text_functions.h"

#include "brenik/testing/hostile_paths.h"
#include "morix/morix_api.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using providertest::in_child;

// Takes at most eight groups and writes each high byte first, the network order of an IPv6
// address: 0xfe80 becomes the bytes fe 80. With fewer groups the remaining bytes stay zero.
std::array<std::uint8_t, 16> groups(std::initializer_list<std::uint16_t> values) {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t i = 0;
    for (const std::uint16_t v : values) {
        bytes[i++] = static_cast<std::uint8_t>(v >> 8);
        bytes[i++] = static_cast<std::uint8_t>(v);
    }
    return bytes;
}

TEST(ProviderText, NumbersToTextAndBack) {
    char text[provider::kNumber64Text];
    // The writers return the length of the text without its closing NUL, sign included, so "-5"
    // gives 2. The two unsigned cases below use the largest value of their type, which needs the
    // most digits.
    EXPECT_EQ(provider::itoa(-5, text), 2);
    EXPECT_STREQ(text, "-5");
    EXPECT_EQ(provider::utoa(4294967295u, text), 10);
    EXPECT_STREQ(text, "4294967295");
    EXPECT_EQ(provider::llutoa(18446744073709551615ull, text), 20);
    EXPECT_STREQ(text, "18446744073709551615");
    // Bounded by the buffer.
    char small[4];
    // Four bytes hold three digits and the NUL. The leading digits are the ones kept, and the
    // return value is the stored length 3, not the 6 digits the number has; a cut can't be told
    // from the result.
    EXPECT_EQ(provider::utoa(123456, small), 3);
    EXPECT_STREQ(small, "123");

    // 77 is a marker. Text without a number returns 0 and must leave the marker alone, empty text
    // returns -1, and a number that was read returns 1, so only 1 means that the variable was set.
    std::uint32_t u = 77;
    EXPECT_EQ(provider::atou("abc", u), 0);
    EXPECT_EQ(u, 77u);
    EXPECT_EQ(provider::atou("", u), -1);
    EXPECT_EQ(provider::atou("007", u), 1);
    EXPECT_EQ(u, 7u);
    std::int32_t i = 0;
    // Leading white space is skipped before the sign.
    EXPECT_EQ(provider::atoi(" -12", i), 1);
    EXPECT_EQ(i, -12);
    std::uint64_t ull = 0;
    EXPECT_EQ(provider::atollu("18446744073709551615", ull), 1);
    EXPECT_EQ(ull, 18446744073709551615ull);
}

TEST(ProviderText, BothIPv6WritersGiveTheirExamples) {
    // One address with the text each writer gives it. They differ only in which run of zero groups
    // becomes "::": the first writer takes the longest run, the second takes the first one.
    struct Case {
        std::array<std::uint8_t, 16> address;
        const char* longest;  // ipv6addr_build_ipv6_str_compact, no padding
        const char* first;    // MORIX_IPADDRToStr
    };
    // The fourth case tells the writers apart. In 1:0:2:0:0:3:4:5 the longest run is the pair
    // after the 2, giving 1:0:2::3:4:5, while the first run is the single zero after the 1, giving
    // 1::2:0:0:3:4:5. Both also shorten a run of a single group, as in 1:2:3::4:5:6:7.
    const Case cases[] = {
        {groups({0, 0, 0, 0, 0, 0, 0, 0}), "::", "::"},
        {groups({1, 0, 0, 2, 3, 4, 5, 6}), "1::2:3:4:5:6", "1::2:3:4:5:6"},
        {groups({1, 2, 3, 4, 5, 6, 0, 0}), "1:2:3:4:5:6::", "1:2:3:4:5:6::"},
        {groups({1, 0, 2, 0, 0, 3, 4, 5}), "1:0:2::3:4:5", "1::2:0:0:3:4:5"},
        {groups({1, 2, 3, 0, 4, 5, 6, 7}), "1:2:3::4:5:6:7", "1:2:3::4:5:6:7"},
        {groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1", "::1"},
        {groups({0xfe80, 0, 0, 0, 1, 2, 3, 4}), "fe80::1:2:3:4", "fe80::1:2:3:4"},
        {groups({0xABCD, 0xEF01, 0x2345, 0x6789, 0xABCD, 0xEF01, 0x2345, 0x6789}),
         "abcd:ef01:2345:6789:abcd:ef01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longest);
        char text[provider::kIPv6Text];
        provider::ipv6addr_build_ipv6_str_compact(c.address, false, text);
        EXPECT_STREQ(text, c.longest);
        // Zeroed so that the prefix length is 0, for which no "/n" is added to the text.
        _morix_ipaddr record{};
        std::memcpy(record.Address, c.address.data(), 16);
        record.Family = provider::kFamilyIPv6;
        EXPECT_STREQ(provider::MORIX_IPADDRToStr(record), c.first);
    }
    char padded[provider::kIPv6Text];
    // Padding fills every written group to four digits but does not bring back the zero groups:
    // the run is still shortened to "::".
    provider::ipv6addr_build_ipv6_str_compact(groups({1, 0, 0, 2, 3, 4, 5, 6}), true, padded);
    EXPECT_STREQ(padded, "0001::0002:0003:0004:0005:0006");
    _morix_ipaddr prefixed{};
    std::memcpy(prefixed.Address, groups({0xfe80, 0, 0, 0, 1, 2, 3, 4}).data(), 16);
    prefixed.Family = provider::kFamilyIPv6;
    // A prefix length other than 0 is added behind the address in decimal, here as "/64".
    prefixed.PrefixLength = 64;
    EXPECT_STREQ(provider::MORIX_IPADDRToStr(prefixed), "fe80::1:2:3:4/64");
}

TEST(ProviderText, AddressTextsByKindAndType) {
    const std::array<std::uint8_t, 16> v4{192, 168, 1, 1};
    char text[provider::kIPv6Text];
    // The last argument is the address type. With 0 the function works out the kind from the bytes
    // themselves: these four bytes followed by twelve zeros read as IPv4, and the fe80 address
    // further down reads as IPv6.
    provider::nicadapter_IPaddToStr(v4.data(), text, 0);
    EXPECT_STREQ(text, "192.168.1.1");
    // Type 6 forces the IPv6 reading of the same bytes: c0 a8 is the group c0a8, 01 01 is 101, and
    // the twelve zero bytes become "::".
    provider::nicadapter_IPaddToStr(v4.data(), text, 6);
    EXPECT_STREQ(text, "c0a8:101::");
    const auto v6 = groups({0xfe80, 0, 0, 0, 0, 0, 0, 1});
    provider::nicadapter_IPaddToStr(v6.data(), text, 0);
    EXPECT_STREQ(text, "fe80::1");
    // Type 4 takes the first four bytes only, whatever follows: fe 80 00 00 gives 254.128.0.0.
    provider::nicadapter_IPaddToStr(v6.data(), text, 4);
    EXPECT_STREQ(text, "254.128.0.0");
    // A buffer too small for the text is never overrun.
    char tiny[5];
    // The full text "fe80::1" has seven characters. Five bytes keep the first four and the NUL, so
    // the result is a shortened text and not an empty one.
    provider::nicadapter_IPaddToStr(v6.data(), tiny, 6);
    EXPECT_STREQ(tiny, "fe80");

    char dotted[provider::kIPv4Text];
    provider::IPv4addToStr(std::span<const std::uint8_t, 4>(v4.data(), 4), dotted);
    EXPECT_STREQ(dotted, "192.168.1.1");
}

// An iSCSI address record reads as the unified API writes it: the record
// comes from the API's own text parser, for both families, and any other
// family word prints nothing.
TEST(ProviderText, IscsiAddressRecordsAsTheApiWritesThem) {
    // The last address expands to 2001:db8:0:0:0:a:0:1. Only the run of three zeros is shortened,
    // and the single zero near the end has to stay as "0".
    for (const auto& [family, text] : {std::pair<std::uint32_t, const char*>{4, "192.168.1.1"},
                                       {6, "fe80::1"}, {6, "2001:db8::a:0:1"}}) {
        MORIX_ISCSIIPADDR record{};
        ASSERT_EQ(MORIX_ConvertIPAddressFromString(text, &record, family), 0u) << text;
        EXPECT_STREQ(provider::iscsiadapter_IPToStr(&record), text);
    }
    MORIX_ISCSIIPADDR record{};
    ASSERT_EQ(MORIX_ConvertIPAddressFromString("192.168.1.1", &record, 4), 0u);
    for (const std::uint16_t type : {2, 3, 0xffff}) {
        record.Type = type;
        EXPECT_STREQ(provider::iscsiadapter_IPToStr(&record), "") << type;
    }
    // A null record gives an empty text and not a null pointer, so the result can be used as a
    // string in either case.
    EXPECT_STREQ(provider::iscsiadapter_IPToStr(nullptr), "");
}

TEST(ProviderText, ParsedAddresses) {
    // The expected family is 1 for IPv4, 2 for IPv6 and 0 for text that is no address. Only the
    // first four address bytes are compared.
    struct Case {
        const char* text;
        std::uint32_t result;
        std::uint8_t family;
        std::array<std::uint8_t, 4> first;
    };
    const std::string long_text(1000, '1');
    // Text that is not an address still returns 0. A host name, an empty text, an octet of 256 or
    // a thousand digits all leave a record with family 0, so a caller has to look at the family
    // and not at the result.
    const Case cases[] = {
        {"192.168.1.1", 0, 1, {0xc0, 0xa8, 1, 1}},
        {"::1", 0, 2, {0, 0, 0, 0}},
        {"fe80::1:2", 0, 2, {0xfe, 0x80, 0, 0}},
        {"host.example.com", 0, 0, {}},
        {"", 0, 0, {}},
        {"192.168.1.256", 0, 0, {}},
        {long_text.c_str(), 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text).substr(0, 40));
        _morix_ipaddr record;
        // The record starts out full of 0xAA, so every zero found below was written by the
        // function and was not there by chance.
        std::memset(&record, 0xAA, sizeof record);
        EXPECT_EQ(provider::strToMORIX_IPADDR(&record, c.text), c.result);
        EXPECT_EQ(record.Family, c.family);
        EXPECT_EQ(std::memcmp(record.Address, c.first.data(), 4), 0);
        EXPECT_EQ(record.PrefixLength, 0);
    }
    _morix_ipaddr record{};
    // A null text is a failure, unlike the empty text in the table above.
    EXPECT_EQ(provider::strToMORIX_IPADDR(&record, nullptr), provider::kAddressFailed);
    // Text with a NUL byte inside ends there.
    const char with_nul[] = "10.0.0.1\0garbage";
    EXPECT_EQ(provider::strToMORIX_IPADDR(&record, with_nul), 0u);
    EXPECT_EQ(record.Family, provider::kFamilyIPv4);
    // A socket address that is neither IPv4 nor IPv6 is refused.
    sockaddr unknown{};
    unknown.sa_family = AF_UNIX;
    EXPECT_EQ(provider::sockaddrToMORIX_IPADDR(&record, &unknown), provider::kAddressFailed);
    record.Family = 1;
    record.Address[0] = 10;
    EXPECT_STREQ(provider::MORIX_IPADDRToStr(record), "10.0.0.0");
    // A family that is neither of the two known ones gives an empty text.
    record.Family = 9;
    EXPECT_STREQ(provider::MORIX_IPADDRToStr(record), "");
}

TEST(ProviderText, CopiesAndSplits) {
    char destination[4];
    // The size counts the closing NUL: with 4 bytes, three characters of "abcdef" are copied and 3
    // is returned. The result is the number of characters stored, not the length of the source.
    EXPECT_EQ(provider::safeStrCpy(destination, "abcdef", sizeof destination), 3u);
    EXPECT_STREQ(destination, "abc");
    EXPECT_EQ(provider::safeStrCpy(destination, "ab", sizeof destination), 2u);
    EXPECT_STREQ(destination, "ab");
    // A null destination or a size of 0 leaves no room even for the NUL, so both return 0.
    EXPECT_EQ(provider::safeStrCpy(nullptr, "ab", 4), 0u);
    EXPECT_EQ(provider::safeStrCpy(destination, "ab", 0), 0u);

    using Pieces = std::vector<std::string>;
    // Empty pieces at the front and in the middle are kept, so positions stay meaningful, but the
    // one after a final separator is dropped. Empty text gives no pieces at all, not one empty
    // piece.
    EXPECT_EQ(provider::SplitString("aa:bb::cc", ':'), (Pieces{"aa", "bb", "", "cc"}));
    EXPECT_EQ(provider::SplitString("aa:", ':'), (Pieces{"aa"}));
    EXPECT_EQ(provider::SplitString(":aa", ':'), (Pieces{"", "aa"}));
    EXPECT_EQ(provider::SplitString("", ':'), Pieces{});
}

// ---- Preference files ----

std::string state_file(const std::string& name) { return provider::state::path_of(name).value_or(""); }

// Writes through the provider's own write mode, which replaces what the file held before; the
// cases below count on that when they reuse one name. An ASSERT that fails here leaves this helper
// only, and the calling test goes on.
void write_file(const std::string& name, const std::string& text) {
    std::FILE* file = provider::PrefOpenPreferenceFileWriteMode(name.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fputs(text.c_str(), file) >= 0, true);
    ASSERT_EQ(provider::PrefClosePreferenceFile(file), 0u);
}

std::string contents(const std::string& name) { return brenik::files::read_file(state_file(name)).value_or("<none>"); }

TEST(ProviderPreferences, GetAndSet) {
    in_child([] {
        // One call on a file with the given text. A null value makes it a get and expected the
        // value found; otherwise it is a set and expected the whole file afterwards.
        struct Case {
            const char* name;
            std::string file;
            const char* key;
            const char* value;  // set; null: get
            const char* expected;  // got value (null: none) or the file after the set
        };
        const std::string long_line = std::string(800, 'x') + "=y\n";
        // A key counts only at the start of a line and before an "=", and an empty value reads
        // like a missing key. A set changes every line with the key, keeps the order of the
        // others, and ends an unfinished last line before it appends: "a=1" becomes "a=1\nb=2\n".
        const Case cases[] = {
            {"a missing key", "a=1\nb=2\n", "c", nullptr, nullptr},
            {"a key without a value", "k=\n", "k", nullptr, nullptr},
            {"a key in value position", "a=k\n", "k", nullptr, nullptr},
            {"a plain value", "a=1\nk=v\n", "k", nullptr, "v"},
            {"a line without =", "k\n", "k", nullptr, nullptr},
            {"keys compare exactly", "K=1\n", "k", nullptr, nullptr},
            {"a new key is appended", "a=1\nb=2\n", "c", "3", "a=1\nb=2\nc=3\n"},
            {"an existing key is replaced in place", "a=1\nb=2\nc=3\n", "b", "9", "a=1\nb=9\nc=3\n"},
            {"a shorter value leaves no remainder", "a=1\nb=a-long-value\n", "b", "s", "a=1\nb=s\n"},
            {"a key given twice is set twice", "k=1\nk=2\n", "k", "3", "k=3\nk=3\n"},
            {"a last line without newline", "a=1", "b", "2", "a=1\nb=2\n"},
            {"a key as last field keeps its newline", "x=k\n", "k", "1", "x=k\nk=1\n"},
            {"into an empty file", "", "k", "v", "k=v\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            write_file("test.config", c.file);
            std::FILE* file = provider::PrefOpenPreferenceFile("test.config");
            ASSERT_NE(file, nullptr);
            if (c.value == nullptr) {
                // The value is compared before the file is closed.
                const char* got = provider::PrefGetProperty(file, c.key);
                if (c.expected == nullptr) {
                    EXPECT_EQ(got, nullptr) << got;
                } else {
                    ASSERT_NE(got, nullptr);
                    EXPECT_STREQ(got, c.expected);
                }
            } else {
                EXPECT_EQ(provider::PrefSetProperty(file, c.key, c.value), 0u);
            }
            EXPECT_EQ(provider::PrefClosePreferenceFile(file), 0u);
            // Read back only after the close, when everything written through the stream has
            // reached the file.
            if (c.value != nullptr) {
                EXPECT_EQ(contents("test.config"), c.expected);
            }
        }
        // A line longer than a read counts as several lines.
        write_file("test.config", long_line);
        std::FILE* file = provider::PrefOpenPreferenceFile("test.config");
        // The earlier reads use up 767 of the 800 characters, and the last one starts with the
        // remaining 33 in front of "=y". That rest is taken for a line of its own, so a key of 33
        // x finds the value y.
        EXPECT_STREQ(provider::PrefGetProperty(file, std::string(33, 'x').c_str()), "y");
        EXPECT_EQ(provider::PrefClosePreferenceFile(file), 0u);
    });
}

TEST(ProviderPreferences, FailuresLeaveTheFileAsItWas) {
    in_child([] {
        write_file("test.config", "a=1\nb=2\n");
        std::FILE* file = provider::PrefOpenPreferenceFile("test.config");
        ASSERT_NE(file, nullptr);
        // Makes a read of the file fail: 0 hits the very first one, 1 lets one pass before it, and
        // -1 turns the failures off. The set is stopped partway through reading, and the file must
        // still hold its old content afterwards.
        provider::fail_preference_read_at(1);
        EXPECT_EQ(provider::PrefSetProperty(file, "a", "9"), provider::kPrefFailed);
        provider::fail_preference_read_at(0);
        EXPECT_EQ(provider::PrefGetProperty(file, "a"), nullptr);
        provider::fail_preference_read_at(-1);
        // The same open file works again after both failures. The key stands in the first line, so
        // a get starts from the beginning wherever the calls before it stopped.
        EXPECT_STREQ(provider::PrefGetProperty(file, "a"), "1");
        EXPECT_EQ(provider::PrefClosePreferenceFile(file), 0u);
        EXPECT_EQ(contents("test.config"), "a=1\nb=2\n");
        // Closing a null file counts as success, so a caller may close without checking whether
        // the open worked.
        EXPECT_EQ(provider::PrefClosePreferenceFile(nullptr), 0u);

        // Without a file both calls want the eSwitch file, which they never
        // create.
        EXPECT_EQ(provider::PrefGetProperty(nullptr, "a"), nullptr);
        EXPECT_EQ(provider::PrefSetProperty(nullptr, "a", "1"), provider::kPrefFailed);
        // Checked after the get and the set alike, as the set is the one that might have left a
        // new file behind.
        EXPECT_FALSE(provider::FileExists(state_file(provider::kESwitchFileName).c_str()));
        EXPECT_EQ(provider::PrefOpenPreferenceFile("missing.config"), nullptr);
        EXPECT_EQ(provider::PrefOpenPreferenceFile(nullptr), nullptr);
        // A name that leads out of the state folder is refused even for writing, where a plain new
        // name would create the file.
        EXPECT_EQ(provider::PrefOpenPreferenceFileWriteMode("../escape"), nullptr);

        // Once the eSwitch file exists, the same calls with a null file succeed. The set finishes
        // its work before it returns: the new content is read back without a close by the caller.
        write_file(provider::kESwitchFileName, "k=v\n");
        EXPECT_STREQ(provider::PrefGetProperty(nullptr, "k"), "v");
        EXPECT_EQ(provider::PrefSetProperty(nullptr, "k", "w"), 0u);
        EXPECT_EQ(contents(provider::kESwitchFileName), "k=w\n");

        char path[512];
        ASSERT_TRUE(provider::GetPrefFileFullPath("x.config", path));
        // The expected path goes through resolve() too, so the comparison holds when the tests use
        // another root than the real /var/lib.
        EXPECT_EQ(std::string(path), brenik::paths::resolve("/var/lib/brenik/adapter_provider/x.config"));
        char small[8];
        // A buffer too small for the path is a failure and not a shortened path, which would name
        // a different file.
        EXPECT_FALSE(provider::GetPrefFileFullPath("x.config", small));
    });
}

// What stands at a file's name instead of the provider's own regular file
// is refused, and nothing is written through it.
TEST(ProviderStateFolder, HostilePathsAreRefused) {
    in_child([] {
        const std::string elsewhere = brenik::paths::resolve("/var/tmp/elsewhere");
        for (const auto& hostile : brenik::testing::hostile_paths()) {
            SCOPED_TRACE(hostile.name);
            // Whatever the previous case left at the target is removed, so each case starts
            // without it.
            std::filesystem::remove(elsewhere);
            const std::string path = state_file("hostile.config");
            ASSERT_FALSE(path.empty());
            // A case that can't be set up in this environment is skipped, not counted as a
            // failure.
            if (!hostile.prepare(path, elsewhere)) continue;
            // The target's content before the calls. It is an optional, so the comparison at the
            // end also notices a target that did not exist and was created.
            const auto outside = brenik::files::read_file(elsewhere);
            // All four ways to a state file are tried: opening to read, opening to write, saving
            // as a whole, and opening with creation. Each has its own sign of failure; for
            // save_file it is 1.
            EXPECT_EQ(provider::PrefOpenPreferenceFile("hostile.config"), nullptr);
            EXPECT_EQ(provider::PrefOpenPreferenceFileWriteMode("hostile.config"), nullptr);
            const std::uint8_t byte = 1;
            EXPECT_EQ(provider::state::save_file("hostile.config", std::span(&byte, 1)), 1);
            EXPECT_FALSE(provider::state::open_or_create("hostile.config").valid());
            EXPECT_EQ(brenik::files::read_file(elsewhere), outside);
            // remove_all, because the thing standing at the name may be a directory. A symbolic
            // link is removed itself and not followed, so the target stays until the next round.
            std::filesystem::remove_all(path);
        }
    });
}

TEST(ProviderStateFolder, AFolderOthersMayUseIsRefused) {
    in_child([] {
        const std::string folder = provider::state::folder().value_or("");
        ASSERT_FALSE(folder.empty());
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // Access is for the owner alone, in the exact bits and not merely as a minimum.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Group access by itself is enough for a refusal. The folder was accepted a moment ago, so
        // its state is looked at again on each call and not remembered.
        ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
        EXPECT_FALSE(provider::state::folder());
        EXPECT_EQ(provider::PrefOpenPreferenceFileWriteMode("any.config"), nullptr);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        // Accepted again once the mode is back, which shows that the mode was the only reason and
        // that a refusal is not permanent.
        EXPECT_TRUE(provider::state::folder());
        // Only root may give a folder to another user, so this part runs just then. The mode is
        // still 0700, which leaves the foreign owner as the one reason for the refusal.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
            EXPECT_FALSE(provider::state::folder());
            EXPECT_EQ(provider::PrefOpenPreferenceFileWriteMode("any.config"), nullptr);
        }
    });
}

}  // namespace
