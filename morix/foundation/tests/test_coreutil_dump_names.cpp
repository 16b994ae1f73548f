// How the dump copy is named for dump files the simulated driver never
// writes (other extensions, a file that vanished): the library's dump entry
// is interposed here by a double that answers with a given file name.
#include "coreutil_internal.h"

#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace {

std::string g_dumpFileName;

void write_host_file(const std::string& path, const std::string& text) {
    brenik::paths::make_dirs(path.substr(0, path.rfind('/')), false);
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

extern "C" SDStatusCode SDGetFwDump(int, SD_UINT16, SD_PUINT8 pBuffer, SD_UINT32* BufferSize) {
    std::snprintf(reinterpret_cast<char*>(pBuffer), 260, "%s", g_dumpFileName.c_str());
    *BufferSize = 1;
    return SD_ERR_FW_DUMP_FILE;
}

namespace {

std::string ask(const std::string& file) {
    g_dumpFileName = file;
    SDMDevice device;
    std::memset(&device, 0, sizeof device);
    char name[260] = {};
    std::uint32_t size = sizeof name;
    EXPECT_EQ(CoreGetDumpDataSize(&device, name, &size), static_cast<int>(SD_ERR_FW_DUMP_FILE));
    return name;
}

TEST(FirmwareDumpNames, OnlyAPlainExtensionIsKept) {
    const std::string prefix = "/tmp/dumpFile";
    const std::pair<const char*, const char*> cases[] = {
        {"/var/core/dump.bin", ".bin"}, {"/var/core/dump", ""},     {"/var/core/a.b/dump", ""},
        {"/var/core/dump.", ""},        {"/var/core/dump.g-z", ""}, {"/var/core/dump.tar.gz", ".gz"},
    };
    for (const auto& [file, extension] : cases) {
        SCOPED_TRACE(file);
        const std::string real = brenik::paths::resolve(file);
        write_host_file(real, "x");
        const std::string name = ask(real);
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.substr(prefix.size() + 6), extension);
    }
}

TEST(FirmwareDumpNames, FailedCopyKeepsTheLibraryName) {
    // Handed back as the system path of the library's file.
    EXPECT_EQ(ask(brenik::paths::resolve("/var/core/missing.gz")), "/var/core/missing.gz");
}

}  // namespace
