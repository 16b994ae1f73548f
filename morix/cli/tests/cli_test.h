// What the command-line tests share: the tool's installation folder with
// its configuration file, argument vectors a run may change, the console
// text of the engine, and the tool's message log.
#pragma once

#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/snia_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clitest {

// The tool's installation folder under the test's root.
inline std::string install_dir() { return brenik::paths::resolve(TUVO_DEFAULT_INSTALLATION_DIR); }

inline void write_file(const std::string& path, const std::string& content) {
    ASSERT_TRUE(brenik::files::write_atomic(path, content)) << path;
}

// The folder with the tool configuration file `config` ("key=value" lines),
// and the tool's paths set to it as the program sets them.
inline void set_up_tool(const std::string& config = "") {
    ASSERT_TRUE(brenik::paths::make_dirs(install_dir(), false));
    write_file(install_dir() + "/" + TUVO_CONFIG_FILE_NAME, config);
    SetTUVOPath(nullptr, nullptr);
}

// The tool core's start loads the SNIA library, which loads the vendor
// libraries the host's registry names: the registry fixture stands in for
// it (it names the built FC library) in this process and its children.
inline void use_registry_fixture() { ASSERT_EQ(brenik::testing::snia::mount_fixture(), ""); }

// The tool's debug lines on, into the library log.
inline void log_debug_lines() {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}
// What the log holds (also in a parent of the process that wrote it).
inline std::string tool_log() {
    InitializeLogMessageFile();
    return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
}

// An argument vector whose texts the run may change; argv[0] is the
// program's name.
class Args {
public:
    explicit Args(std::vector<std::string> args) : texts_(std::move(args)) {
        texts_.insert(texts_.begin(), "trelwin");
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }
    const std::string& operator[](std::size_t i) const { return texts_[i]; }
    // The text as the run left it (up to its first NUL).
    std::string now(std::size_t i) const { return pointers_[i]; }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// Every text of the console sinks while it lives, in order; the
// diagnostics sink's texts are marked with a leading "[diag]".
class Console {
public:
    Console() {
        text_().clear();
        zefxSetCaptureHook(keep);
    }
    ~Console() { zefxSetCaptureHook(nullptr); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    std::string text() const { return text_(); }

private:
    static std::string& text_() {
        static std::string text;
        return text;
    }
    static void keep(int sink, const char* piece) {
        if (sink == ZEFX_SINK_DIAGNOSTICS) text_() += "[diag]";
        text_() += piece;
    }
};

}  // namespace clitest
