// Template lookup: the adapter's own folder before the common one, the ids
// as four lower-case hexadecimal digits, the maker's vendor id with only the
// device folder, names by index and by chip type, and what does not count
// as a template (an index without a name, a folder named like a template).
#include "morix/templatefolders.h"
#include "morix/tuvoprefs.h"

#include "brenik/paths.h"
#include "brenik/testing/gtest_child.h"
#include "tables_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string defs() {
    if (TUVOGetInstallationDir()[0] == '\0') SetTUVOPath(nullptr, nullptr);
    return std::string(TUVOGetInstallationDir()) + "/nvramdefs";
}

void put(const std::string& path) { tablestest::write_file(path, "; template\r\n"); }

TEST(TemplateFolders, AdapterFolderFirstThenCommon) {
    brenik::testing::expect_in_child([] {
        const std::string root = defs();
        char path[TEMPLATE_PATH_SIZE];
        struct Case {
            const char* name;
            std::uint16_t vendor, device;
            int index;
            std::string adapter_file;  // placed besides the common one when set
            std::string found;
        };
        put(root + "/fwarea.dat");
        put(root + "/pfwa_t25.dat");
        const Case cases[] = {
            {"maker's vendor: the device folder only", 0x1E6B, 0x1234, 0, root + "/x1234/fwarea.dat",
             root + "/x1234/fwarea.dat"},
            {"other vendor: vendor and device folders, lower-case", 0x00AB, 0x0C0D, 0, root + "/x00ab/x0c0d/fwarea.dat",
             root + "/x00ab/x0c0d/fwarea.dat"},
            {"no adapter folder: the common one", 0x1E6B, 0x7777, 8, "", root + "/pfwa_t25.dat"},
            {"the maker's layout is not looked up for another vendor", 0x1077, 0x1234, 0, "", root + "/fwarea.dat"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (!c.adapter_file.empty()) put(c.adapter_file);
            EXPECT_EQ(FindFWAreaTemplateDir(path, c.device, c.vendor, c.index), 0u);
            EXPECT_EQ(std::string(path), c.found);
        }
        // Neither folder: 194 with the common path tried.
        EXPECT_EQ(FindFWAreaTemplateDir(path, 0x1234, 0x1E6B, 11), TEMPLATE_FILE_MISSING);
        EXPECT_EQ(std::string(path), root + "/fbc_t27.dat");
    });
}

TEST(TemplateFolders, WhatIsNotATemplate) {
    brenik::testing::expect_in_child([] {
        const std::string root = defs();
        std::filesystem::create_directories(root);
        char path[TEMPLATE_PATH_SIZE];
        // Index 4 and indexes past the table have no name: the path names the
        // folder itself, which is no template.
        for (const int index : {4, 12, -1}) {
            SCOPED_TRACE(index);
            EXPECT_EQ(FindFWAreaTemplateDir(path, 0x1234, 0x1E6B, index), TEMPLATE_FILE_MISSING);
            EXPECT_EQ(std::string(path), root + "/");
        }
        EXPECT_EQ(FWAreaTemplateName(4), nullptr);
        EXPECT_STREQ(FWAreaTemplateName(5), "serdes_table_32.dat");
        // A folder named like a template, in the adapter folder and in the
        // common one, is not found; a file in the common folder then is.
        std::filesystem::create_directories(root + "/x1234/serdes_table.dat");
        std::filesystem::create_directories(root + "/serdes_table.dat");
        EXPECT_EQ(FindFWAreaTemplateDir(path, 0x1234, 0x1E6B, 3), TEMPLATE_FILE_MISSING);
        std::filesystem::create_directories(root + "/x1234");
        put(root + "/fwarea_t21.dat");
        std::filesystem::create_directories(root + "/x1234/fwarea_t21.dat");
        EXPECT_EQ(FindFWAreaTemplateDir(path, 0x1234, 0x1E6B, 6), 0u);
        EXPECT_EQ(std::string(path), root + "/fwarea_t21.dat");
        // A template that cannot be read is found all the same: it is a file.
        put(root + "/fbc_t25.dat");
        ::chmod((root + "/fbc_t25.dat").c_str(), 0);
        EXPECT_EQ(FindFWAreaTemplateDir(path, 0x1234, 0x1E6B, 9), 0u);
        // A path longer than the buffer is cut and not found.
        const std::string saved = TUVOGetInstallationDir();
        ASSERT_LT(saved.size(), 200u);
        const std::string deep = saved + "/" + std::string(249 - saved.size(), 'd');
        put(deep + "/nvramdefs/fwarea.dat");
        TUVOSetInstallationDir(deep.c_str());
        ASSERT_EQ(std::string(TUVOGetInstallationDir()), deep);
        EXPECT_EQ(FindFWAreaTemplateDir(path, 0x1234, 0x1E6B, 0), TEMPLATE_FILE_MISSING);
        EXPECT_EQ(std::string(path).size(), static_cast<std::size_t>(TEMPLATE_PATH_SIZE - 1));
        EXPECT_EQ(FindFWAreaTemplateDir(nullptr, 0x1234, 0x1E6B, 0), TEMPLATE_FILE_MISSING);
    });
}

TEST(TemplateFolders, MpiTemplatesByChipTypeInTheCommonFolder) {
    brenik::testing::expect_in_child([] {
        const std::string root = defs();
        char path[TEMPLATE_PATH_SIZE];
        struct Case {
            int chip;
            const char* name;
        };
        const Case cases[] = {{15, "mpicfg1.dat"}, {17, "k4xcfg1.dat"}, {21, "wennacfg1.dat"}, {12, "wennacfg1.dat"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.chip);
            EXPECT_EQ(FindMpiTemplateDir(path, 0x1234, 0x1E6B, c.chip), TEMPLATE_FILE_MISSING);
            EXPECT_EQ(std::string(path), root + "/" + c.name);
            // Only the common folder counts, whatever the ids.
            put(root + "/x1234/" + c.name);
            EXPECT_EQ(FindMpiTemplateDir(path, 0x1234, 0x1E6B, c.chip), TEMPLATE_FILE_MISSING);
            put(root + "/" + c.name);
            EXPECT_EQ(FindMpiTemplateDir(path, 0x1234, 0x1E6B, c.chip), 0u);
            EXPECT_EQ(std::string(path), root + "/" + c.name);
            std::filesystem::remove(root + "/" + c.name);  // chip types 12 and 21 share a name
        }
    });
}

}  // namespace
