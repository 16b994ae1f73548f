/*
 * Checks the library's service calls through its public entry points and some internal functions:
 * alarm callbacks, the System V access lock, the IP address text parser, and the host, system and
 * settings-file readers. Much of what is tested lives outside a single test, such as the global
 * callback table, a semaphore set in the kernel, the parser's last message and the hooks in
 * morix::seams. Tests that change such state therefore put it back before they end. The parser is
 * driven by a table of texts with expected results, while the host readers mostly run against a
 * temporary folder and invented uname facts.
 */
#include "ipv6addr.h"
#include "morix_host.h"
#include "seams.h"

#include "morix/api_services.h"
#include "morix/morix_api.h"
#include "morix/morixAccessMutex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <thread>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <vector>

namespace {

// One callback call as it was received. The four arguments are kept unchanged, and slot tells
// which table entry was called.
struct Alarm {
    int slot;
    uint32_t instance;
    uint32_t kind;
    uint32_t status;
    int64_t extra;
};
// Filled by the record functions in call order, so the index in this vector is the position in the
// calling sequence. It outlives a test and has to be cleared after use.
std::vector<Alarm> g_seen;

// The callback signature carries no table index, so the index is a template argument. Each
// instantiation is a separate function that knows its own slot.
template <int Slot>
void record(uint32_t instance, uint32_t kind, uint32_t status, int64_t extra) {
    g_seen.push_back({Slot, instance, kind, status, extra});
}

TEST(AlarmTableTest, EveryFilledSlotIsCalledInOrder) {
    // The slots are filled from the highest down. Calls in order of registration would give 31, 4,
    // 0, so the expected 0, 4, 31 can only come from walking the table by index.
    gAlarmCallbacks[31] = record<31>;
    gAlarmCallbacks[4] = record<4>;
    gAlarmCallbacks[0] = record<0>;
    EXPECT_EQ(FC_GenerateHostNotificationAlarm(2, 7, 0x20000000u, -9), 0);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].slot, 0);
    EXPECT_EQ(g_seen[1].slot, 4);
    EXPECT_EQ(g_seen[2].slot, 31);
    EXPECT_EQ(g_seen[2].instance, 2u);
    EXPECT_EQ(g_seen[2].kind, 7u);
    EXPECT_EQ(g_seen[2].status, 0x20000000u);
    EXPECT_EQ(g_seen[2].extra, -9);
    // The table is global, so the pointers must go before another test raises an alarm. The call
    // after this also shows that an empty table still returns 0.
    for (auto& slot : gAlarmCallbacks) slot = nullptr;
    g_seen.clear();
    EXPECT_EQ(FC_GenerateHostNotificationAlarm(1, 1, 1, 1), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST(ApiHooksTest, EnterKeystrokeDoesNothing) { EXPECT_EQ(ZEFX_GetEnterKeystroke(), 0); }

TEST(ApiLockTest, AnUnusableSetIsAskedForAgainOnTheNextCall) {
    // Someone else's shape of set under the lock's key: refused, kept.
    const int squatter = ::semget(static_cast<key_t>(MORIX_MUTEX_KEY), 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(squatter, 0);
    EXPECT_EQ(getMORIXMutexID(), -1);
    // With a count of 0 and no flags, semget just looks up the key. Getting the same id back
    // proves that the refused set was neither removed nor replaced.
    EXPECT_EQ(::semget(static_cast<key_t>(MORIX_MUTEX_KEY), 0, 0), squatter);
    // Once the key is free, the next request has to succeed, which shows that the earlier -1 was
    // not remembered.
    ASSERT_EQ(::semctl(squatter, 0, IPC_RMID), 0);
    const int id = getMORIXMutexID();
    ASSERT_GE(id, 0);
    EXPECT_EQ(getMORIXMutexID(), id);
    EXPECT_EQ(morix_LockAccessMutex(id, 0xFFFFFFFFu), 0);
    EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
    // System V sets outlive the process. One left under this key would make the exclusive creation
    // at the top of this test fail on the next run.
    EXPECT_EQ(morix_DestroyAccessMutex(id), 0);
}

}  // namespace

// ---- IP address text parser ----

namespace {

using Bytes = std::array<std::uint8_t, 16>;

// One row of the parser table. A refused row carries kZero as its bytes, and its code is compared
// only when family is 6.
struct IpCase {
    const char* text;
    std::uint32_t family;  // requested
    std::uint32_t kind;    // 1 IPv4, 2 IPv6, 0 refused
    Bytes bytes;           // when converted
    std::uint32_t code;    // the IPv6 validation code of a refusal
    const char* message;   // its message
};

constexpr Bytes kZero{};

// With family 0 a text that fails as IPv4 is tried as IPv6, so "192.168.1" ends with the IPv6
// complaint about a missing colon. With family 4 a refusal leaves the message empty.
TEST(IpAddressText, TextsConvertOrAreRefusedWithTheirCodeAndMessage) {
    const IpCase cases[] = {
        {"192.168.1.10", 0, 1, {192, 168, 1, 10}, 0, ""},
        {"010.001.000.255", 4, 1, {10, 1, 0, 255}, 0, ""},
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16", 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0, ""},
        {"192.168.1", 0, 0, kZero, 15, "Unable to find : in IPv6 address string"},
        {"1.2.3.256", 0, 0, kZero, 15, "Unable to find : in IPv6 address string"},
        {"1.2.3.-4", 4, 0, kZero, 0, ""},
        {"1.2.3. 4", 4, 0, kZero, 0, ""},
        {"1.2.3.4", 6, 0, kZero, 15, "Unable to find : in IPv6 address string"},
        {"fe80::1", 6, 2, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, ""},
        {"FE80::ABCD", 0, 2, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd}, 0, ""},
        {"fe80::abcd", 0, 2, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd}, 0, ""},
        {"1::", 6, 2, {0, 1}, 0, ""},
        {"::", 6, 2, kZero, 0, ""},
        {":::", 6, 2, kZero, 0, ""},
        {"::/", 6, 2, kZero, 0, ""},
        {"2001:db8:0:0:0:0:0:1/64", 6, 2, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, ""},
        {"1:2:3:4:5:6:7:8", 6, 2, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}, 0, ""},
        {"1:2:3:4:5:6:7:8/64", 6, 2, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}, 0, ""},
        {"1:2:3:4:5:6:7", 6, 0, kZero, 15, "Suspected number of tokens 7 for IPv6 address string; Expecting 8"},
        {"1:2:3:4:5:6:7/64", 6, 0, kZero, 15, "Suspected number of tokens 8 for IPv6 address string; Expecting 9"},
        {"1::2::3", 6, 0, kZero, 6, "Suspected IPv6 address string; Unexpected pattern of tokenizing characters"},
        {"1:::2", 6, 0, kZero, 6, "Suspected IPv6 address string; Unexpected pattern of tokenizing characters"},
        {"12345::1", 6, 0, kZero, 101,
         "Suspected token \"12345\" for IPv6 address string; Maybe problem with mixed notation"},
        {"1::12345", 6, 0, kZero, 101, "Suspected token \"12345\" for IPv6 address string"},
        {"fe80::1%eth0", 6, 0, kZero, 2, "Unexpected char % (0x25) as part of IPv6 address string"},
        {"", 6, 0, kZero, 1, "String NULL of IPv6 address string"},
        {"1:2:3:4:5:6:7:8:9:10", 6, 0, kZero, 4,
         "Suspected number 10 of tokens of IPv6 address string; expecting 0-9"},
        {"/", 6, 0, kZero, 5, "Suspected number 0 of tokens of IPv6 address string; expecting 1-9"},
        {"1:2::3.4", 6, 0, kZero, 7, "Suspected number of dots 1 IPv6 address string; Expecting 0 or 3"},
        // An embedded dotted quad: the last four bytes, the groups before it
        // as usual.
        {"::ffff:1.2.3.4", 6, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}, 0, ""},
        {"1:2:3:4:1.2.3.4", 6, 2, {0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 1, 2, 3, 4}, 0, ""},
        {"::1.2.3.256", 6, 0, kZero, 102, "Suspected token \"256\" for IPv6 address string"},
        {"1.2.3.4::1", 6, 0, kZero, 8, "Suspected location of dots for IPv6 address string"},
        {"::1.2.3.4/64", 6, 0, kZero, 8, "Suspected location of dots for IPv6 address string"},
        // More groups around "::" than 16 bytes hold.
        {"1:2:3:4::5:6:7:8:9", 6, 0, kZero, 15, "Suspected number of tokens 9 for IPv6 address string; Expecting 8"},
    };
    for (const IpCase& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes bytes;
        // A filler other than zero tells bytes that were cleared from bytes that were never
        // written.
        bytes.fill(0xEE);
        // 9 is none of the expected kinds, so a refusal must really store 0 here.
        std::uint32_t kind = 9;
        const int status = morix::api::cnaIPaddStrToUintWithProtType(c.text, bytes.data(), c.family, &kind);
        EXPECT_EQ(status, c.kind == 0 ? 1 : 0);
        EXPECT_EQ(kind, c.kind);
        // A refused IPv4-only text may leave the numbers read before the bad one.
        if (c.kind != 0 || c.family != 4) {
            EXPECT_EQ(bytes, c.kind == 0 ? kZero : c.bytes);
        }
        // Rows share one thread, so an accepted text after a refused one also shows that the old
        // message is cleared.
        EXPECT_STREQ(morix::api::ipv6addr_get_error_msg(), c.message);
        // The converter reports just success or refusal, so the detailed code is fetched from the
        // validator. Mind the return values: 0 goes with a refusal here, but with success in the
        // converter.
        if (c.family == 6 && c.kind == 0) {
            std::uint32_t code = 0;
            EXPECT_EQ(morix::api::ipv6addr_IsIPv6Address(c.text, &code, bytes.data()), 0);
            EXPECT_EQ(code, c.code);
        }
    }
}

TEST(IpAddressText, TooLongTextsAreRefusedBeforeTheyAreRead) {
    Bytes bytes{};
    std::uint32_t kind = 0;
    const std::string ipv4(256, '1');
    EXPECT_EQ(morix::api::IPv4addStrToUint(ipv4.c_str(), bytes.data()), 1);
    const std::string ipv6 = std::string(124, '0') + "::1";  // 127 characters
    EXPECT_EQ(morix::api::cnaIPaddStrToUintWithProtType(ipv6.c_str(), bytes.data(), 6, &kind), 1);
    // One more character makes 128, the first length over the limit. The message is checked for
    // this call, since the 127-character text is refused as well.
    EXPECT_EQ(morix::api::cnaIPaddStrToUintWithProtType((ipv6 + "1").c_str(), bytes.data(), 6, &kind), 1);
    EXPECT_STREQ(morix::api::ipv6addr_get_error_msg(), "String of IPv6 address string is too long (128>127");
    // A null pointer gives the same message as the empty string in the table above.
    EXPECT_EQ(morix::api::cnaIPaddStrToUintWithProtType(nullptr, bytes.data(), 0, &kind), 1);
    EXPECT_STREQ(morix::api::ipv6addr_get_error_msg(), "String NULL of IPv6 address string");
}

TEST(IpAddressText, ATokenCountWithoutMemoryRefusesTheText) {
    Bytes bytes{};
    std::uint32_t kind = 9;
    // Makes the first allocation from here on fail. The same text converts once the seam is set
    // back to 0, so the refusal came from the missing memory and not from the address.
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(morix::api::cnaIPaddStrToUintWithProtType("fe80::1", bytes.data(), 6, &kind), 1);
    EXPECT_EQ(kind, 0u);
    morix::seams::fail_nth_allocation(0);
    EXPECT_EQ(morix::api::cnaIPaddStrToUintWithProtType("fe80::1", bytes.data(), 6, &kind), 0);
}

TEST(IpAddressText, EachThreadKeepsItsOwnMessage) {
    Bytes bytes{};
    std::uint32_t kind = 0;
    (void)morix::api::cnaIPaddStrToUintWithProtType("1::2::3", bytes.data(), 6, &kind);
    // This thread fails with a different message after the main thread has failed. A buffer shared
    // by both would then hold the text about "z".
    std::thread other([] {
        Bytes b{};
        std::uint32_t k = 0;
        (void)morix::api::cnaIPaddStrToUintWithProtType("zz::1", b.data(), 6, &k);
        EXPECT_STREQ(morix::api::ipv6addr_get_error_msg(), "Unexpected char z (0x7a) as part of IPv6 address string");
    });
    // Joining first ensures that the other thread's message was written before the main thread
    // reads its own again.
    other.join();
    EXPECT_STREQ(morix::api::ipv6addr_get_error_msg(),
                 "Suspected IPv6 address string; Unexpected pattern of tokenizing characters");
}

TEST(IpAddressText, TheEntrySetsTheFamilyWordOnlyOnSuccess) {
    MORIX_ISCSIIPADDR address{};
    // 7 is neither family word, so the first success must overwrite it. The word is 0 for IPv4 and
    // 1 for IPv6, unlike the kinds 1 and 2 of the internal converter.
    address.Type = 7;
    EXPECT_EQ(MORIX_ConvertIPAddressFromString("10.0.0.1", &address, 0), 0u);
    EXPECT_EQ(address.Type, 0);
    EXPECT_EQ(address.IPAddress[0], 10);
    EXPECT_EQ(MORIX_ConvertIPAddressFromString("fe80::1", &address, 6), 0u);
    EXPECT_EQ(address.Type, 1);
    // The 1 expected in Type after this refusal is left over from the fe80::1 call. Callers must
    // look at the return value before they use the record.
    EXPECT_EQ(MORIX_ConvertIPAddressFromString("not an address", &address, 0), 1u);
    EXPECT_EQ(address.Type, 1);
    EXPECT_EQ(MORIX_ConvertIPAddressFromString("10.0.0.1", &address, 6), 1u);
    EXPECT_EQ(address.Type, 1);
    EXPECT_EQ(MORIX_ConvertIPAddressFromString("10.0.0.1", nullptr, 0), MORIX_STATUS_INVALID_ARGUMENT);
}

}  // namespace

// ---- Host and system information ----

namespace {

// Seed 0 gives the usual CRC-32 of "abc", 0x352441C2, as zlib's crc32 does. Seed 0xFFFFFFFF gives
// another value, and it is the seed behind the host record's checksum, so the two are not
// interchangeable.
TEST(HostInformation, TheLibrarysCrcIsTheStandardOne) {
    const auto* abc = reinterpret_cast<const std::uint8_t*>("abc");
    EXPECT_EQ(morix::api::crc32(0xFFFFFFFF, abc, 3), 0x359A672Fu);
    EXPECT_EQ(morix::api::crc32(0, abc, 3), 0x352441C2u);
    EXPECT_EQ(morix::api::crc32(0, abc, 0), 0u);
}

// A scratch folder that stands for "/" for release files, and host facts
// of the test's choosing, for one test.
class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/morix-host-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/etc");
        morix::seams::set_release_root(root_);
        use_facts(morix::seams::HostFacts{"Linux", "node1", "6.7.0-1.2", "x86_64"});
    }
    // Both seams are global. They are reset so that later tests see the real host again and no
    // path leads into the deleted folder.
    void TearDown() override {
        morix::seams::set_release_root({});
        morix::seams::set_host_facts_source({});
        std::filesystem::remove_all(root_);
    }
    // An empty optional stands for a host whose facts cannot be read. The lambda holds its own
    // copy, so the source stays valid after this call returns.
    void use_facts(std::optional<morix::seams::HostFacts> facts) {
        morix::seams::set_host_facts_source([facts] { return facts; });
    }
    // The name is relative to the scratch root, and its folder must already exist. The temporary
    // stream closes at the end of its statement, so the text is on disk before the path is
    // returned.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = root_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string root_;
};

TEST_F(HostFiles, ReleaseNumbersAreTheFirstTwoOfTheKernelRelease) {
    // A missing minor number counts as 0, and so does a release that does not start with a digit:
    // "5" gives 5 and 0, "generic" gives 0 and 0.
    for (const auto& [release, major, minor] : {std::tuple<const char*, std::uint32_t, std::uint32_t>{"6.7.0-1.2", 6, 7},
                                                {"5", 5, 0},
                                                {"generic", 0, 0}}) {
        use_facts(morix::seams::HostFacts{"Linux", "node1", release, "i686-x86"});
        MORIX_SYSTEM_INFO info{};
        // Without this, the 0 expected for "generic" could not be told from a field that was never
        // written.
        info.Linux.MajorVersion = 99;
        ASSERT_EQ(MORIX_GetSystemInfo(&info), 0u);
        EXPECT_EQ(info.Linux.MajorVersion, major) << release;
        EXPECT_EQ(info.Linux.MinorVersion, minor) << release;
        EXPECT_EQ(info.OperatingSystem, 3);
        EXPECT_EQ(info.Architecture, 0);
        EXPECT_EQ(info.Linux.ProductType, 3u);
    }
    use_facts(std::nullopt);
    MORIX_SYSTEM_INFO info{};
    EXPECT_EQ(MORIX_GetSystemInfo(&info), 0xFFFFFFFFu);
}

TEST_F(HostFiles, TheDistributionLineNamesTheOperatingSystem) {
    // Just the first line reaches the name. Its opening parenthesis turns into a space, which
    // explains the two spaces before x86_64 in the result, and the closing one is dropped.
    write("etc/SuSE-release", "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\n");
    char name[128];
    std::int64_t size = sizeof name;
    ASSERT_EQ(MORIX_GetOSName(name, &size), 0u);
    EXPECT_STREQ(name, "Linux - SUSE Linux Enterprise Server 11  x86_64");
    // The whole composed text must fit: 4 with its size, the buffer untouched.
    char small[20] = "untouched";
    // The size works both ways: the room on entry, the bytes needed including the terminator on
    // return. Here 20 are offered and 48 come back.
    size = sizeof small;
    EXPECT_EQ(MORIX_GetOSName(small, &size), MORIX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, static_cast<std::int64_t>(std::strlen("Linux - SUSE Linux Enterprise Server 11  x86_64") + 1));
    EXPECT_STREQ(small, "untouched");
}

TEST_F(HostFiles, WithoutAReleaseFileTheNameComesFromUname) {
    char name[64];
    // Claims less room than the array has, to force the refusal that reports the needed size.
    std::int64_t size = 4;
    EXPECT_EQ(MORIX_GetOSName(name, &size), MORIX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, static_cast<std::int64_t>(std::strlen("node1Linux6.7.0-1.2 x86_64") + 1));
    // Passes on the size from the refused call, 26 characters plus the terminator, so this also
    // shows that a buffer of exactly 27 bytes is enough.
    ASSERT_EQ(MORIX_GetOSName(name, &size), 0u);
    EXPECT_STREQ(name, "node1Linux6.7.0-1.2 x86_64");
    use_facts(std::nullopt);
    EXPECT_EQ(MORIX_GetOSName(name, &size), 0xFFFFFFFFu);
}

TEST_F(HostFiles, KeyValuesAreFoundInAnyCase) {
    // Mixes lines that must be skipped (a comment, a blank, one without a separator) with entries
    // that have blanks around the key or text after the value. A value ends at the first blank, so
    // "alpha beta" yields "alpha".
    const std::string file = write("settings", "# comment\n\n  name only\n  port = 80 # web\nHost=alpha beta\n");
    char value[16] = {};
    EXPECT_EQ(morix::api::ReadKeyValue(file.c_str(), "Port", value, sizeof value, '='), 1);
    EXPECT_STREQ(value, "80");
    EXPECT_EQ(morix::api::ReadKeyValue(file.c_str(), "host", value, sizeof value, '='), 1);
    EXPECT_STREQ(value, "alpha");
    EXPECT_EQ(morix::api::ReadKeyValue(file.c_str(), "missing", value, sizeof value, '='), 0);
    // A value as long as the room is copied without a terminator.
    char two[3] = {'x', 'x', 'Z'};
    EXPECT_EQ(morix::api::ReadKeyValue(file.c_str(), "port", two, 2, '='), 1);
    // The explicit length is needed because no terminator was written. The surviving Z shows that
    // nothing went past the two bytes allowed.
    EXPECT_EQ(std::string(two, 3), "80Z");
    // The tail of a line longer than 127 characters is no line of its own.
    const std::string longLine = "note=" + std::string(122, 'n') + "tail=hidden\nlast=seen\n";
    const std::string longFile = write("long", longLine);
    EXPECT_EQ(morix::api::ReadKeyValue(longFile.c_str(), "tail", value, sizeof value, '='), 0);
    EXPECT_EQ(morix::api::ReadKeyValue(longFile.c_str(), "last", value, sizeof value, '='), 1);
    EXPECT_STREQ(value, "seen");
    // The failures have separate results: -1 for a null path and -2 for a file that does not
    // exist, while 0 means the file was read but lacks the key.
    EXPECT_EQ(morix::api::ReadKeyValue(nullptr, "port", value, sizeof value, '='), -1);
    EXPECT_EQ(morix::api::ReadKeyValue((root_ + "/none").c_str(), "port", value, sizeof value, '='), -2);
}

// Does not use the HostFiles fixture, so the name is that of the machine running the test. The
// checks therefore compare the fields with each other, not with a fixed name.
TEST(HostInformation, TheHostRecordCarriesTheNameAndItsChecksum) {
    MORIX_HOST_INFO info;
    // The filler makes untouched fields visible. The call does not clear the whole record, so
    // callers who need the reserved bytes to be zero must clear them first.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(MORIX_GetHostInfo(&info), 0u);
    EXPECT_EQ(info.Valid, 1u);
    EXPECT_LT(std::strlen(info.HostName), 64u);
    // The checksum covers the characters of the name without the terminator.
    EXPECT_EQ(info.HostNameChecksum, morix::api::crc32(0xFFFFFFFF, reinterpret_cast<const std::uint8_t*>(info.HostName),
                                                       std::strlen(info.HostName)));
    EXPECT_EQ(info.Reserved0[0], 0xAB);  // not written
}

}  // namespace
