// The tool's preference files, paths, integer settings, adapter aliases and
// version queries.
#include "morix/tuvoprefs.h"

#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// A missing file yields the marker text, so a comparison fails with a readable message and no
// empty result is dereferenced.
std::string read_text(const std::string& path) { return brenik::files::read_file(path).value_or("<absent>"); }

// The ASSERT leaves only this helper when it fails. The calling test goes on with the old file
// content, so the first reported failure is the one to look at.
void write_text(const std::string& path, const std::string& text) {
    ASSERT_TRUE(brenik::files::write_atomic(path, text, 0644)) << path;
}

// A folder of its own under BRENIK_ROOT for each test.
class PrefFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id separates test programs that run at the same time, and the counter
        // separates tests within one process. The counter is static because gtest builds a new
        // fixture object for each test.
        dir_ = brenik::paths::resolve("/tmp/tuvo_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
        ASSERT_TRUE(brenik::paths::make_dirs(dir_, false));
        InitPath();
    }
    // The installation directory and file names are set through free functions and so outlive the
    // fixture object. InitPath therefore runs on both sides of a test.
    void TearDown() override { InitPath(); }
    std::string file(const char* name) const { return dir_ + "/" + name; }

    // The value TUVOPrefGetProperty gives for `key`, "<unchanged>" when it
    // found the key without a value, or the result code as text.
    std::string get(const std::string& path, const char* key) {
        FILE* stream = TUVOOpenPreferenceFile(path.c_str(), 0);
        if (stream == nullptr) return "<no file>";
        // The marker survives only if the reader returns 0 without writing to the buffer. That
        // tells a key found without a value from a key whose value was copied.
        char value[TUVO_PREF_VALUE_SIZE] = "<unchanged>";
        const int result = TUVOPrefGetProperty(stream, key, value);
        std::fclose(stream);
        return result == 0 ? std::string(value) : "<" + std::to_string(result) + ">";
    }

    static inline int counter_ = 0;
    std::string dir_;
};

// A key is compared with whole tokens: "node.x" does not match "node.x.enable" and gives -1. Of
// two lines with the same key the first one counts, and a last line without a newline is still
// read. A null stream gives 1, which differs from the -1 of an absent key.
TEST_F(PrefFiles, ReaderTokenRules) {
    const std::string path = file("read.properties");
    write_text(path, "a=key\nnode.x.enable=1\nfirst=1\nfirst=2\nlast=9");
    EXPECT_EQ(get(path, "key"), "<unchanged>");  // the line's last token: found, value left
    EXPECT_EQ(get(path, "node.x.enable"), "1");
    EXPECT_EQ(get(path, "first"), "1");
    EXPECT_EQ(get(path, "last"), "9");
    EXPECT_EQ(get(path, "node.x"), "<-1>");
    EXPECT_EQ(TUVOPrefGetProperty(nullptr, "a", nullptr), 1);
}

// One call of TUVOPrefSetProperty, with the complete file text before and after it. Comparing the
// whole text also shows damage to neighbouring lines.
struct SetCase {
    const char* name;
    const char* before;  // null: no file
    const char* key;
    const char* value;
    // With 0 an existing value stays, with 1 it is overwritten. For "x=1" and the new value 5, 0
    // leaves "x=1" and 1 gives "x=5".
    int replace;
    const char* after;
};

// Three rows are easy to misread. Appending to "a=1" first ends that line, so the entries do not
// run together as "a=1x=2". A key on two lines is changed on both, while the reader would return
// only the first. A bare "x" with replace 0 gains its equals sign but not the new value 4.
const SetCase kSetCases[] = {
    {"new file", nullptr, "x", "1", 1, "x=1\n"},
    {"append with final newline", "a=1\n", "x", "2", 1, "a=1\nx=2\n"},
    {"append without final newline", "a=1", "x", "2", 1, "a=1\nx=2\n"},
    {"keep old value", "x=1\n", "x", "5", 0, "x=1\n"},
    {"replace value", "x=1\n", "x", "5", 1, "x=5\n"},
    {"key on two lines", "x=1\ny=2\nx=3\n", "x", "7", 1, "x=7\ny=2\nx=7\n"},
    {"key without value kept", "x\n", "x", "4", 0, "x=\n"},
    {"blank value (alias delete)", "x=old\n", "x", " ", 1, "x= \n"},
};

TEST_F(PrefFiles, SetPropertyRewritesTheFile) {
    for (const SetCase& c : kSetCases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("set.properties");
        ::unlink(path.c_str());
        // The rows share one path, so the previous row's file is removed first. Without that the
        // "new file" row would find old content.
        if (c.before != nullptr) write_text(path, c.before);
        EXPECT_EQ(TUVOPrefSetProperty(path.c_str(), c.key, c.value, c.replace), 0);
        EXPECT_EQ(read_text(path), c.after);
    }
}

// The mode 0640 differs from the 0644 that write_text asks for, so a rewrite that fell back to a
// fixed 0644 would show up here. The values are then read through the reader, which checks that
// both routines agree on the line format.
TEST_F(PrefFiles, SetPropertyKeepsModeAndRoundTrips) {
    const std::string path = file("mode.properties");
    write_text(path, "a=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(TUVOPrefSetProperty(path.c_str(), "node.qos.enable", "1", 1), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(get(path, "node.qos.enable"), "1");
    EXPECT_EQ(get(path, "a"), "1");
}

// A line break inside a value would start a second entry: "a\nb=2" would add a key "b". Such
// entries give 3, and the file must still hold its old text after each refusal, not a partly
// rewritten one.
TEST_F(PrefFiles, SetPropertyRefusesBadEntriesBeforeTouchingTheFile) {
    const std::string path = file("refuse.properties");
    write_text(path, "a=1\n");
    const std::string long_key(256, 'k');
    const std::string long_value(257, 'v');
    // These are shorter than the key of 256 and the value of 257 that are refused on their own.
    // This case aims at the length of the joined line.
    const std::string long_line_key(255, 'k');
    const std::string long_line_value(255, 'v');  // 255 + 1 + 255 + 1 > 511
    struct Bad {
        std::string key;
        std::string value;
    };
    const std::vector<Bad> cases = {{"x", "a\nb=2"}, {"x", "a\rb"},     {"x", std::string("a\x01")},     {"x\n", "1"},
                                    {long_key, "1"}, {"x", long_value}, {long_line_key, long_line_value}};
    for (const Bad& bad : cases) {
        EXPECT_EQ(TUVOPrefSetProperty(path.c_str(), bad.key.c_str(), bad.value.c_str(), 1), 3);
        EXPECT_EQ(read_text(path), "a=1\n");
    }
    // A null value counts as a bad entry and gives 3. An empty path, or a path in a folder that
    // does not exist, gives 1, so a caller can tell bad input from a file that cannot be used.
    EXPECT_EQ(TUVOPrefSetProperty(path.c_str(), "x", nullptr, 1), 3);
    EXPECT_EQ(TUVOPrefSetProperty("", "x", "1", 1), 1);
    EXPECT_EQ(TUVOPrefSetProperty((dir_ + "/missing/f").c_str(), "x", "1", 1), 1);
}

// A non-zero result means that the last line has no newline. An empty file has no unfinished line
// and gives 0, so nothing needs to be added before the first entry.
TEST_F(PrefFiles, CheckFileTellsAMissingFinalNewline) {
    struct Case {
        const char* text;
        bool missing;
    };
    for (const Case& c : {Case{"", false}, Case{"a=1\n", false}, Case{"a=1\nb", true}, Case{"\n\n", false}}) {
        const std::string path = file("check");
        write_text(path, c.text);
        FILE* stream = std::fopen(path.c_str(), "r");
        ASSERT_NE(stream, nullptr);
        // Only zero or non-zero matters in this loop. The exact number depends on the last
        // character, as the "A" case below shows.
        EXPECT_EQ(CheckFile(stream, path.c_str(), 0) != 0, c.missing) << c.text;
        std::fclose(stream);
    }
    // Upper-case letters fold only when asked: "A" is 65, "a" 97, plus 1.
    const std::string path = file("fold");
    write_text(path, "A");
    FILE* stream = std::fopen(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(CheckFile(stream, "fold", 0), 66u);
    // The first call has read the stream, so it goes back to the start to let the second call see
    // the same "A".
    std::rewind(stream);
    EXPECT_EQ(CheckFile(stream, "fold", 1), 98u);
    std::fclose(stream);
}

// The directory and the file name are joined as plain text with no separator added: "/a/b" gives
// "/a/bdornix.properties". Callers must pass the trailing slash, as the later steps do with dir_ +
// "/". A null directory gives -1 and leaves the former one in place.
TEST_F(PrefFiles, ReferenceFileAndIntegerSettings) {
    TUVOSetInstallationDir("/a/b/");
    TUVOSetReferenceFile();
    EXPECT_STREQ(TUVOGetConfigFileName(), "/a/b/dornix.properties");
    TUVOSetInstallationDir("/a/b");
    TUVOSetReferenceFile();
    EXPECT_STREQ(TUVOGetConfigFileName(), "/a/bdornix.properties");
    EXPECT_EQ(TUVOSetInstallationDir(nullptr), -1);
    EXPECT_STREQ(TUVOGetInstallationDir(), "/a/b");

    // No configuration file: every switch reads 0, the abort key 10.
    EXPECT_EQ(TUVOPreferenceGetKeyValue("key", 0), 0);
    EXPECT_EQ(GetAsciiAbortConfigKey(nullptr), 10);

    TUVOSetInstallationDir((dir_ + "/").c_str());
    TUVOSetReferenceFile();
    // Blanks around the equals sign matter: "spaced = 1" reads as 0, the same result as for an
    // absent key. A caller cannot tell a switch set to 0 from one that is missing or badly
    // written.
    write_text(file("dornix.properties"), "key=1\nspaced = 1\nnode.cna.config.capmask.enable=3\n");
    EXPECT_EQ(TUVOPreferenceGetKeyValue("key", 0), 1);
    EXPECT_EQ(TUVOPreferenceGetKeyValue("spaced", 0), 0);
    EXPECT_EQ(TUVOPreferenceGetKeyValue("absent", 0), 0);
    EXPECT_EQ(Get_Capability_Mask_Config_Option(), 3);
    EXPECT_EQ(TUVOPreferenceSetKeyValue("key", 2), -1);  // the agent read open opens nothing

    struct Abort {
        const char* value;
        int key;
    };
    // "cr" in either case stands for 10, and other values give the code of a character, such as
    // 113 for "q". A leading byte outside ASCII is passed over, so the last row gives 97 for "a".
    // Its literal is split because a hex escape takes in as many hex digits as follow, and "\xffa"
    // would be a single escape.
    for (const Abort& a : {Abort{"cr", 10}, Abort{"CR", 10}, Abort{"q", 113},
                           Abort{"\xff"
                                 "a",
                                 97}}) {
        write_text(file("dornix.properties"), std::string("node.app.diag.ascii.abortkey=") + a.value + "\n");
        char copy[TUVO_PREF_VALUE_SIZE] = {};
        EXPECT_EQ(GetAsciiAbortConfigKey(copy), a.key) << a.value;
        // The caller's copy holds the text as it stands in the file, not the key it was turned
        // into: "CR" stays "CR".
        EXPECT_STREQ(copy, a.value);
    }
}

// The name is split at its extension and a stamp of 14 digits goes between the parts, so
// "trace.log" becomes "trace.", the digits and ".log". A name without an extension gets ".log".
// The value ".log" has nothing before its dot and leaves the trace file name empty, though the
// call still returns 0 and the flag is 1.
TEST_F(PrefFiles, TraceFileNameFromTheConfigurationFile) {
    TUVOSetInstallationDir((dir_ + "/").c_str());
    TUVOSetReferenceFile();
    EXPECT_EQ(SetAppTraceFileName(), -1);  // no configuration file
    struct Case {
        const char* value;
        const char* pattern;
    };
    for (const Case& c :
         {Case{"trace.log", "trace\\.[0-9]{14}\\.log"}, Case{"trace", "trace\\.[0-9]{14}\\.log"}, Case{".log", ""}}) {
        write_text(file("dornix.properties"), std::string("node.app.messages.trace.file=") + c.value + "\n");
        EXPECT_EQ(SetAppTraceFileName(), 0);
        EXPECT_EQ(g_EnableTraceFile, 1);
        // regex_match must cover the whole name, so the empty pattern of the last row accepts only
        // an empty name.
        EXPECT_TRUE(std::regex_match(std::string(g_TraceFileName), std::regex(c.pattern))) << g_TraceFileName;
    }
    // The loop has left the flag at 1. A file without the trace entry must clear it again as well
    // as return -1.
    write_text(file("dornix.properties"), "other=1\n");
    EXPECT_EQ(SetAppTraceFileName(), -1);
    EXPECT_EQ(g_EnableTraceFile, 0);
}

// One adapter port record with a serial number and WWNs.
SDMDevice sample_device() {
    SDMDevice device;
    // Clearing the record first ends the text fields with zeros and leaves the fields not set
    // below, such as DriverVersion, empty. The comparisons depend on that.
    std::memset(&device, 0, sizeof device);
    device.DeviceNumber = 2;
    std::strcpy(device.DeviceNodeProperty.SerialNumber, "BKS1234");
    std::strcpy(device.DeviceNodeProperty.Model, "BK2742");
    // The node and port names differ only in their first byte, 0x20 against 0x21. That byte shows
    // in the output which of the two was used.
    const uint8_t node[8] = {0x20, 0, 0, 0x1e, 0x6b, 0, 0, 0x01};
    const uint8_t port[8] = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 0x01};
    std::memcpy(device.DeviceNodeProperty.WWN, node, 8);
    std::memcpy(device.DevicePortProperty.WWN, port, 8);
    device.DeviceNodeProperty.InterfaceType = 1;
    return device;
}

// The list is shared by the tests and no fixture clears it, so each test empties it before it sets
// the hook.
std::vector<std::string> g_console;
void capture(int /*sink*/, const char* text) { g_console.emplace_back(text); }

// The last argument selects the adapter alias with 0 and the port alias with 1. A failed write
// keeps the two apart, with 251 for the adapter and 253 for the port, while a null device gives 8
// in both the set and the display call.
TEST_F(PrefFiles, AliasesWithoutPathsFail) {
    SDMDevice device = sample_device();
    char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
    EXPECT_EQ(GetAdapterAlias(&device, alias, 0), 1);
    EXPECT_EQ(GetAdapterAlias(&device, nullptr, 0), 0);
    EXPECT_EQ(SetAdapterAlias(&device, "name", 0), 251);
    EXPECT_EQ(SetAdapterAlias(&device, "name", 1), 253);
    EXPECT_EQ(SetAdapterAlias(nullptr, "name", 0), 8);
    EXPECT_EQ(DisplayAdapterAlias(nullptr, 0), 8);

    g_console.clear();
    zefxSetCaptureHook(capture);
    EXPECT_EQ(DisplayAdapterAlias(&device, 0), 0);
    // The hook is process-wide. Left in place, it would go on collecting the output of later tests
    // in g_console.
    zefxSetCaptureHook(nullptr);
    ASSERT_EQ(g_console.size(), 1u);
    EXPECT_EQ(g_console[0], "HBA alias 20:00:00:1e:6b:00:00:01 is \n");
}

// The command-line route: SetAppPath on a folder that holds the adapter
// properties file; the global alias file under BRENIK_ROOT's /etc.
class AliasFiles : public PrefFiles {
protected:
    // The order matters: the base creates dir_, the adapter properties file goes into it, and only
    // then can SetAppPath accept the folder. The local alias file name is read last because it
    // follows from that path.
    void SetUp() override {
        PrefFiles::SetUp();
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
        // This path is the same for each test of the fixture, unlike dir_. An alias file left by
        // an earlier test is therefore removed before the next one starts.
        global_ = brenik::paths::resolve("/etc/agent.properties");
        ::unlink(global_.c_str());
        write_text(file(TUVO_ADAPTER_PROPERTIES_FILE_NAME), "x=1\n");
        ASSERT_EQ(SetAppPath(dir_.c_str()), 0);
        local_ = TUVOGetAliasFileName();
    }
    std::string global_;
    std::string local_;
};

TEST_F(AliasFiles, SetAndReadBackWithALocalCopy) {
    EXPECT_EQ(local_, dir_ + "/agent.properties");
    EXPECT_EQ(std::string(TUVOGetGlobalAliasFileName()), global_);
    EXPECT_EQ(std::string(TUVOGetCurrentDir()).empty(), false);
    SDMDevice device = sample_device();

    ASSERT_EQ(SetAdapterAlias(&device, "adapter one", 0), 0);
    ASSERT_EQ(SetAdapterAlias(&device, "port one", 1), 0);
    char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
    // The result is the length of the alias: 11 for "adapter one" and 8 for "port one".
    EXPECT_EQ(GetAdapterAlias(&device, alias, 0), 11);
    EXPECT_STREQ(alias, "adapter one");
    EXPECT_EQ(GetAdapterAlias(&device, alias, 1), 8);
    EXPECT_STREQ(alias, "port one");
    // The adapter alias is filed under the serial number, the port alias under both WWNs in
    // upper-case hex with dashes. A change to either key format would leave existing aliases
    // unfound.
    EXPECT_EQ(read_text(global_),
              "host.BKS1234.hba.alias=adapter one\n"
              "adapter.wwnn.20-00-00-1E-6B-00-00-01.wwpn.21-00-00-1E-6B-00-00-01.name=port one\n");

    // The local copy matches the global file in content, mode and times.
    ASSERT_EQ(::chmod(global_.c_str(), 0604), 0);
    // The first entry is the access time and the second the modification time. Both lie far in the
    // past, and 0604 is an unusual mode, so a local copy made with default attributes would not
    // match by chance.
    const struct timespec times[2] = {{1000000, 0}, {2000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, global_.c_str(), times, 0), 0);
    // This write has to rewrite the global file without losing its mode 0604 and then bring the
    // local copy into line with it. Both files are examined only after this call.
    ASSERT_EQ(SetAdapterAlias(&device, "adapter two", 0), 0);
    struct stat g {
    }, l{};
    ASSERT_EQ(::stat(global_.c_str(), &g), 0);
    ASSERT_EQ(::stat(local_.c_str(), &l), 0);
    EXPECT_EQ(read_text(global_), read_text(local_));
    EXPECT_EQ(g.st_mode & 07777, 0604u);
    EXPECT_EQ(l.st_mode & 07777, 0604u);
    EXPECT_EQ(l.st_mtim.tv_sec, g.st_mtim.tv_sec);
    EXPECT_EQ(l.st_mtim.tv_nsec, g.st_mtim.tv_nsec);
    EXPECT_EQ(l.st_uid, g.st_uid);

    g_console.clear();
    zefxSetCaptureHook(capture);
    DisplayAdapterAlias(&device, 1);
    zefxSetCaptureHook(nullptr);
    ASSERT_EQ(g_console.size(), 1u);
    // The display writes the port name in lower case with colons, while the key in the file uses
    // upper case with dashes.
    EXPECT_EQ(g_console[0], "HBA port alias 21:00:00:1e:6b:00:00:01 is port one\n");
}

// The first text would smuggle in a second alias line for another host if its line break were
// written. The last one is a single character over the 256 accepted at the end. Both alias kinds
// are tried, and both files must keep the text they had after "kept" was stored.
TEST_F(AliasFiles, RefusedValuesLeaveBothFilesUnchanged) {
    SDMDevice device = sample_device();
    ASSERT_EQ(SetAdapterAlias(&device, "kept", 0), 0);
    const std::string before_global = read_text(global_);
    const std::string before_local = read_text(local_);
    for (const std::string& bad :
         {std::string("a\nhost.X.hba.alias=b"), std::string("a\rb"), std::string("a\x01"), std::string(257, 'n')}) {
        EXPECT_EQ(SetAdapterAlias(&device, bad.c_str(), 0), 251);
        EXPECT_EQ(SetAdapterAlias(&device, bad.c_str(), 1), 253);
        EXPECT_EQ(read_text(global_), before_global);
        EXPECT_EQ(read_text(local_), before_local);
    }
    // 256 characters are accepted.
    EXPECT_EQ(SetAdapterAlias(&device, std::string(256, 'n').c_str(), 0), 0);
}

// SetUp has removed the global file, so the alias can come only from the local one. The result 10
// is the length of "from local".
TEST_F(AliasFiles, LocalFileServesWhenTheGlobalOneIsAbsent) {
    SDMDevice device = sample_device();
    write_text(local_, "host.BKS1234.hba.alias=from local\n");
    char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
    EXPECT_EQ(GetAdapterAlias(&device, alias, 0), 10);
    EXPECT_STREQ(alias, "from local");
    // A single blank counts as no alias in the display.
    write_text(local_, "host.BKS1234.hba.alias= \n");
    g_console.clear();
    zefxSetCaptureHook(capture);
    DisplayAdapterAlias(&device, 0);
    zefxSetCaptureHook(nullptr);
    ASSERT_EQ(g_console.size(), 1u);
    // This message names the port WWN, 21:00 and so on, although the adapter alias was asked for.
    // The message for an alias that is shown uses the node WWN in that case.
    EXPECT_EQ(g_console[0], "HBA 21:00:00:1e:6b:00:00:01 does not have an alias.\n");
}

// The child process keeps the change of working directory and the path settings away from the
// other tests. Its exit code is the number of the step that failed, and 0 means that each step
// passed.
TEST(ApplicationPath, TemporaryFolderIsNeverTrusted) {
    const auto result = brenik::testing::run_in_child([] {
        const std::string tmp = brenik::paths::resolve("/tmp");
        const std::string empty = brenik::paths::resolve("/tmp/app_empty");
        brenik::paths::make_dirs(empty, false);
        if (!brenik::files::write_atomic(tmp + "/" TUVO_ADAPTER_PROPERTIES_FILE_NAME, std::string_view("x=1\n")))
            return 1;
        if (::chdir(empty.c_str()) != 0) return 2;
        InitPath();
        TUVOSetInstallationDir(empty.c_str());
        // The properties file lies in the temporary folder, but neither the working directory nor
        // the installation directory holds one. The check must not pick up the temporary folder:
        // it gives 270 and falls back to the default directory.
        if (CheckApplicationPath() != 270) return 3;
        if (std::string(TUVOGetInstallationDir()) != brenik::paths::resolve(TUVO_DEFAULT_INSTALLATION_DIR)) return 4;
        // Found in the working directory: it becomes the installation directory.
        if (!brenik::files::write_atomic(empty + "/" TUVO_ADAPTER_PROPERTIES_FILE_NAME, std::string_view("x=1\n")))
            return 5;
        if (CheckApplicationPath() != 0) return 6;
        char cwd[TUVO_PATH_SIZE];
        // The comparison uses getcwd and not the path given to chdir, because getcwd returns the
        // path with symbolic links resolved.
        if (::getcwd(cwd, sizeof cwd) == nullptr || std::string(TUVOGetInstallationDir()) != cwd) return 7;
        char buffer[8];
        // The path is longer than the buffer. It is cut to 7 characters plus the terminator, and
        // the call still returns 0, so success does not mean that the path is complete.
        if (SetApplicationPath(buffer, sizeof buffer) != 0 || std::strlen(buffer) != 7) return 8;
        if (SetApplicationPath(nullptr, 8) != -1 || SetApplicationPath(buffer, 0) != -1) return 9;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// The level grows with the release: 5.1 gives 1, 5.5 gives 2 and 6.0 gives 3. An older or empty
// release gives 0, and so does a source that supplies no facts.
TEST(HostQueries, KernelReleaseGivesTheLevel) {
    struct Case {
        const char* release;
        int level;
    };
    for (const Case& c : {Case{"5.1.0", 1}, Case{"5.5.0", 2}, Case{"6.0.0", 3}, Case{"4.1.0", 0}, Case{"", 0}}) {
        // The lambda holds c by reference, which is sound only because the source is replaced in
        // the next round and again right after the loop.
        morix::seams::set_host_facts_source([&] {
            return std::optional<morix::seams::HostFacts>({"Linux", "host", c.release, "x86_64"});
        });
        EXPECT_EQ(_IsESX5OrAbove(), c.level) << c.release;
    }
    morix::seams::set_host_facts_source([] { return std::optional<morix::seams::HostFacts>(); });
    EXPECT_EQ(_IsESX5OrAbove(), 0);

    SDMDevice device = sample_device();
    std::strcpy(device.DeviceNodeProperty.DriverVersion, "10.02.09.100-bkc");
    EXPECT_EQ(isBKCDriver(&device), 1);
    EXPECT_EQ(isBKADriver(&device), 0);
    EXPECT_EQ(isBKCDriver(nullptr), 0);
    EXPECT_EQ(isCurrDriverType(&device, "bkc"), 1);
    // The driver version stays the same here and only the host release changes. "vmw" matches on
    // 5.5.0 and not on 5.1.0, so this answer depends on the host as well as on the device.
    morix::seams::set_host_facts_source([] {
        return std::optional<morix::seams::HostFacts>({"Linux", "h", "5.5.0", "x86_64"});
    });
    EXPECT_EQ(isCurrDriverType(&device, "vmw"), 1);
    morix::seams::set_host_facts_source([] {
        return std::optional<morix::seams::HostFacts>({"Linux", "h", "5.1.0", "x86_64"});
    });
    EXPECT_EQ(isCurrDriverType(&device, "vmw"), 0);
    EXPECT_EQ(isCurrDriverType(&device, nullptr), 0);
    // The source is process-wide, so it is emptied to keep the invented host out of later tests.
    morix::seams::set_host_facts_source({});
}

// A version counts as the sum of its parts: "8.07.00" is 8 + 7 + 0 = 15. A sum of 0 overwrites the
// text with "N/A", so the argument must be a writable buffer with room for four bytes, not a
// literal.
TEST(HostQueries, VersionSumsAndOptionRomSize) {
    char zero[8] = "0.0";
    EXPECT_EQ(getVersion(zero), 0);
    EXPECT_STREQ(zero, "N/A");
    char version[16] = "8.07.00";
    EXPECT_EQ(getVersion(version), 15);
    EXPECT_STREQ(version, "8.07.00");
    EXPECT_EQ(getVersion(nullptr), 0);

    SDMDevice device = sample_device();
    device.DeviceChipProperty.DeviceID = 0x2312;
    EXPECT_EQ(is1MBOptionROMUpdateSupport(&device, nullptr), 0);
    device.DeviceChipProperty.DeviceID = 0x2532;
    EXPECT_EQ(is1MBOptionROMUpdateSupport(&device, nullptr), 1);
    // Without a device the decision rests on the text argument, and an empty text gives 0.
    EXPECT_EQ(is1MBOptionROMUpdateSupport(nullptr, ""), 0);
    EXPECT_EQ(is1MBOptionROMUpdateSupport(nullptr, "yd2422"), 1);
    EXPECT_EQ(is1MBOptionROMUpdateSupport(nullptr, "YD220"), 0);
}

}  // namespace
