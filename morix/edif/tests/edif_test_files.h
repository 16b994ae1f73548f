// The EDif configuration folder under a fresh root, and the sample files of
// the test folder.
#pragma once

#include "morix/edifconfig.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/source_tree.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace edif_test {

// Short names of the entry kinds, so that tables of entries read as rows.
namespace kinds {
inline constexpr int G = EDIF_TYPE_GROUP;
inline constexpr int I = EDIF_TYPE_INTEGER;
inline constexpr int S = EDIF_TYPE_STRING;
inline constexpr int C = EDIF_TYPE_COMMENT;
}  // namespace kinds

class EDifFile : public ::testing::Test {
protected:
    static constexpr const char* kFolder = "/etc/swanctl/conf.d";

    void SetUp() override { ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve(kFolder), false)); }

    // The system path of a file in the folder, and the host path it maps to.
    static std::string path(const std::string& name) { return std::string(kFolder) + "/" + name; }
    static std::string host(const std::string& name) { return brenik::paths::resolve(path(name)); }

    static void put(const std::string& name, std::string_view text) {
        ASSERT_TRUE(brenik::files::write_atomic(host(name), text));
    }
    static std::string get(const std::string& name) { return brenik::files::read_file(host(name)).value_or(""); }

    // A sample of the test folder's "data".
    static std::string data(const std::string& name) {
        return brenik::files::read_file(brenik::testing::source_path("morix/edif/tests/data/" + name)).value_or("");
    }
};

}  // namespace edif_test
