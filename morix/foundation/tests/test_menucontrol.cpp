// Menu control files: the menu switches and the option table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/menucontrol.h"
#include "morix/rebuild.h"
#include "morix/tuvoprefs.h"

#include "bksdm/sd_api.h"

#include <dlfcn.h>

namespace {

using brenik::testing::run_in_child;

// Returns the resolved path, which the parsers take as it is. The path comes back even when the
// file could not be opened, and the parse then fails in the test.
std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = brenik::paths::resolve("/tmp/" + name);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    return path;
}

std::string read_file(const char* path) {
    std::string text;
    if (std::FILE* f = std::fopen(path, "r")) {
        // The character stays an int until it has been compared with EOF, so a byte of 0xFF cannot
        // end the read early.
        for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
        std::fclose(f);
    }
    return text;
}

// Sends the tool's debug lines to the library log, so tests can read them.
void enable_tool_log() {
    InitializeLogMessageFile();
    // Opens all four gate bits: info, warning, error, and the one shared by debug and profile.
    gTraceLevel = 0xF;
    SetCoreEnableDebugMessage(1);
}

// Finds a table index by exact name, case included. Callers index MenuControlList with the result
// directly, so the name they pass must exist.
int entry(const char* name) {
    for (int i = 0; i < MENU_CONTROL_ENTRIES; ++i) {
        if (std::string(MenuControlList[i].name) == name) return i;
    }
    return -1;
}

// The inventory built with the adapter properties file that the build puts
// beside the FC library: it supports the built-in host's adapters.
void build_inventory_with_the_librarys_adapter_file() {
    Dl_info info{};
    // Asks the dynamic loader which file contains SDGetVersion, which gives the library's path
    // wherever the build has put it.
    if (::dladdr(reinterpret_cast<void*>(&SDGetVersion), &info) != 0 && info.dli_fname != nullptr) {
        const std::string library = info.dli_fname;
        // Keeps everything up to and including the last slash, so "/a/b/lib.so" becomes "/a/b/".
        TUVOSetInstallationDir(library.substr(0, library.rfind('/') + 1).c_str());
    }
    // Comes after the directory is set, because the rebuilt inventory must use the properties file
    // found there.
    TUVOReinitializeDevices();
}

// A host whose one adapter is of another maker, so no adapter is supported.
const char* kForeignHost = R"({"driver": {}, "adapters": [{"serial": "U1", "model": "X-1", "device_id": "0x2281",
  "vendor_id": "0x1234", "functions": [{"bus": 65, "device": 0, "function": 0, "ports": [{"host_no": 1,
  "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01", "port_id": "0x010100",
  "interface_type": 1}]}]}]})";

// Each numbered return in the child marks one check, so the exit code tells which one failed; 0
// means that all passed.
TEST(MenuFile, SwitchesCompareNamesIgnoringCase) {
    const auto result = run_in_child([] {
        enable_tool_log();
        const std::string path = write_file("menu.cfg",
                                            "# comment\n"
                                            "  ; another\n"
                                            "\n"
                                            "enable_help = 0\n"
                                            "Enable_Refresh=7\n"
                                            "ENABLE_EXIT=0\n"
                                            "Enable_Exit\n"  // no value: keeps the previous 0
                                            "Enable_KPLM=0\n"
                                            "Enable_KPLM=1\n");
        if (MC_ParseConfigFile(path.c_str()) != 0) return 1;
        if (MenuControlList[entry("Enable_Help")].loaded != 0) return 2;
        // The value 7 is neither 0 nor 1, so the entry falls back to loaded and the log says so.
        if (MenuControlList[entry("Enable_Refresh")].loaded != 1) return 3;
        if (MenuControlList[entry("Enable_Exit")].loaded != 0) return 4;
        // A name given twice takes its last value: 0 and then 1 ends as loaded.
        if (MenuControlList[entry("Enable_KPLM")].loaded != 1) return 5;
        // This name is not in the file, so the entry keeps its loaded state of 1.
        if (MenuControlList[entry("Enable_Adapter_Updates")].loaded != 1) return 6;
        const std::string log = read_file(brenik::paths::resolve(messagesfile).c_str());
        if (log.find("Enable_Refresh Bad variable: using default of LOADED") == std::string::npos) return 7;
        if (log.find("Enable_KPLM Loaded (explicitly)") == std::string::npos) return 8;
        if (log.find("Enable_Help NOT Loaded!") == std::string::npos) return 9;
        if (log.find("MC_ParseConfigFile: exit") == std::string::npos) return 10;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(MenuFile, FcoeStaysOffWithoutASupportedAdapter) {
    const auto result = run_in_child([] {
        const std::string host = write_file("foreign.json", kForeignHost);
        ::setenv("BRENIK_SIM_HOST", host.c_str(), 1);
        // The host description must be in the environment before the inventory is built, or the
        // adapter list would come from the built-in host.
        build_inventory_with_the_librarys_adapter_file();
        enable_tool_log();
        const std::string path = write_file("menu.cfg", "Enable_FCOE=1\n");
        if (MC_ParseConfigFile(path.c_str()) != 0) return 1;
        const MenuControlEntry& fcoe = MenuControlList[entry("Enable_FCOE")];
        // The file asks for 1, but without a supported adapter the parser sets the built-in
        // default to 0, and that wins over the file.
        if (fcoe.loaded != 0 || fcoe.builtInDefault != 0) return 2;
        const std::string log = read_file(brenik::paths::resolve(messagesfile).c_str());
        if (log.find("Found unsupported HBA.") == std::string::npos) return 3;
        if (log.find("Enable_FCOE NOT Loaded! (Disable at compile time)") == std::string::npos) return 4;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(MenuFile, FcoeFollowsTheFileWithASupportedAdapter) {
    const auto result = run_in_child([] {
        build_inventory_with_the_librarys_adapter_file();
        const std::string path = write_file("menu.cfg", "Enable_FCOE=0\n");
        if (MC_ParseConfigFile(path.c_str()) != 0) return 1;
        const MenuControlEntry& fcoe = MenuControlList[entry("Enable_FCOE")];
        // With a supported adapter the built-in default is 1, and the 0 in the file decides.
        if (fcoe.loaded != 0 || fcoe.builtInDefault != 1) return 2;
        const std::string again = write_file("menu2.cfg", "Enable_FCOE=1\n");
        MC_ParseConfigFile(again.c_str());
        // The reference points into the table itself, so it shows the result of the second parse,
        // which can switch an entry back on.
        return fcoe.loaded == 1 ? 0 : 3;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(MenuFile, MissingFileLeavesTheTables) {
    const auto result = run_in_child([] {
        if (MC_ParseConfigFile(brenik::paths::resolve("/tmp/none.cfg").c_str()) != -1) return 1;
        if (BuildAndParseMenuConfigFile(brenik::paths::resolve("/tmp/none.cfg").c_str()) != -1) return 2;
        // The child starts with its tables untouched, so every switch must still be at its initial
        // 1 after both failed parses.
        for (const auto& e : MenuControlList) {
            if (e.loaded != 1) return 3;
        }
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(OptionFile, ReadsAtMostSixtyEntries) {
    const auto result = run_in_child([] {
        std::string text = "# options\n";
        // Seventy options are written for a table of sixty. Option i has the value i * 10, so
        // name, index and value can be checked against each other.
        for (int i = 0; i < 70; ++i) text += "Option" + std::to_string(i) + " = " + std::to_string(i * 10) + "\n";
        const std::string path = write_file("options.cfg", text);
        // The result is the number of entries stored. The comment line takes no slot, which is why
        // Option0 has index 0.
        if (BuildAndParseMenuConfigFile(path.c_str()) != 60) return 1;
        for (int i = 0; i < 60; ++i) {
            const ParserConfigEntry& e = ParserConfig[i];
            if (e.index != static_cast<uint32_t>(i)) return 2;
            if (std::string(e.name) != "Option" + std::to_string(i)) return 3;
            if (e.userValue != i * 10) return 4;
        }
        // Lookup ignores case, and option7 gives 7 * 10 = 70.
        if (GetCommandLineOptionStatus("option7", 60) != 70) return 5;
        if (GetCommandLineOptionStatus("Option0", 60) != -1) return 6;  // entry 0 is never reported
        // The second argument is how many entries to search. With 59 the search ends at index 58
        // and misses Option59; a count far above the table size still finds it and returns 590.
        if (GetCommandLineOptionStatus("Option59", 59) != -1) return 7;
        if (GetCommandLineOptionStatus("Option59", 1000) != 590) return 8;
        // Returns the count it was given; the empty stdout checked below shows that it prints
        // nothing.
        if (PrintCommandLineOptionStatus(60) != 60 || PrintCommandLineOptionStatus(1) != 1) return 9;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_text, "");  // option listing goes nowhere
}

TEST(OptionFile, TokensValuesAndLongLines) {
    const auto result = run_in_child([] {
        const std::string long_name(300, 'N');
        // Covers leading blanks, a carriage return, several equals signs, a missing value, a
        // non-numeric value and two overlong lines.
        const std::string path = write_file("options.cfg",
                                            "\t First=1=2=3\r\n"
                                            "NoValue\n"
                                            "Bad=abc\n" +
                                                long_name + "=4\n" + std::string(600, 'L') + "=9\n" + "Last=5\n");
        // Six lines give six entries. The 600-character line must count once, since splitting it
        // would move Last away from index 5.
        if (BuildAndParseMenuConfigFile(path.c_str()) != 6) return 1;
        // With several equals signs the last token is the value, so First=1=2=3 gives 3.
        if (std::string(ParserConfig[0].name) != "First" || ParserConfig[0].userValue != 3) return 2;
        if (std::string(ParserConfig[1].name) != "NoValue" || ParserConfig[1].userValue != 0) return 3;
        // Text that is not a number gives 0, the same as a missing value.
        if (ParserConfig[2].userValue != 0) return 4;
        // The 300-character name is cut to 256 characters.
        if (std::string(ParserConfig[3].name) != std::string(256, 'N')) return 5;
        if (std::string(ParserConfig[5].name) != "Last" || ParserConfig[5].userValue != 5) return 6;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
