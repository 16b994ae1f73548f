// What the EDif command tests share: "auth-els.conf" in the recorded folder
// under BRENIK_ROOT, the IPsec daemon's control program, the host commands
// a run starts and what the console received.
#pragma once

#include "edif_requests_test.h"

#include "morix/coreinit.h"
#include "morix/edifcommands.h"
#include "morix/edifrequests.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/xml_report.h"
#include "seams.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace edifcmd {

using Argv = std::vector<std::string>;

// What a written and reloaded configuration reports.
inline constexpr const char* kReloaded = "Configuration updated. System reboot not required.";

inline constexpr const char* kFolder = "/etc/swanctl/conf.d";
inline constexpr const char* kSwanctl = "/usr/sbin/swanctl";
inline constexpr const char* kPlantedSecret = "planted-Secret-7f3a";

// A remote-port section as the add command writes it.
inline std::string remote_section(int n, const std::string& wwpn) {
    return "      remote_" + std::to_string(n) +
           "\n      {\n            # WWPN of remote port\n            wwpn = " + wwpn +
           "\n            # WWPN separated by: .:-\n            wwpn_separator = .:-\n      }\n";
}

inline std::string wwpn_of(int n) { return "21:00:00:24:ff:00:00:0" + std::to_string(n); }

// A whole file in the writer's layout: the given remote sections, rekey_1's
// keys and the shared-secret group (none when `secret_group` is empty).
inline std::string config_text(const std::vector<int>& remotes, const std::string& rekey_keys,
                               const std::string& secret_group) {
    std::string text = "# EDif settings\nauth-els\n{\n   load = yes\n   vmware = no\n   disabled_remotes\n   {\n";
    for (int n : remotes) text += remote_section(n, wwpn_of(n));
    text += "   }\n   rekey_config\n   {\n      rekey_1\n      {\n" + rekey_keys + "      }\n   }\n";
    text += secret_group;
    text += "   algorithm_config\n   {\n      esp_proposal = aes128gmac-aes256gmac\n      ike_proposal = aes256gcm16\n"
            "   }\n}\n\n";
    return text;
}

inline const std::string kRekeyKeys =
    "            reauth_time = 86400\n            rekey_time = 28800\n            reauth_rekey_jitter = 1800\n"
    "            ike_auth_direct_child = false\n";

inline std::string secret_group(const std::string& body) {
    return "   shared_secret_config\n   {\n      shared_secret_1\n      {\n" + body + "      }\n   }\n";
}

inline std::string planted_secret_group() {
    return secret_group("            # Shared key between initiator and target\n            shared_secret = " +
                        std::string(kPlantedSecret) + "\n");
}

inline std::string sample() { return config_text({1, 2, 4}, kRekeyKeys, planted_secret_group()); }

inline std::string config_file() { return brenik::paths::resolve(std::string(kFolder) + "/auth-els.conf"); }
inline std::string file_bytes() { return brenik::files::read_file(config_file()).value_or("<no file>"); }

// What the console hook received while `call` ran, one entry per piece.
inline std::vector<std::pair<int, std::string>> g_pieces;
inline void keep_piece(int sink, const char* text) { g_pieces.emplace_back(sink, text); }
inline std::string console_of(const std::function<void()>& call) {
    g_pieces.clear();
    zefxSetCaptureHook(keep_piece);
    call();
    zefxSetCaptureHook(nullptr);
    std::string text;
    for (const auto& [sink, piece] : g_pieces) text += piece;
    return text;
}

enum class Swanctl { executable, absent, not_executable };

// The recorded folder with the file, the control program and a runner that
// records the commands and answers `status`; requests go to the command
// line's list.
class EdifCommandTest : public ::testing::Test, protected edif_test::RequestListFiller {
protected:
    void SetUp() override {
        std::filesystem::create_directories(brenik::paths::resolve(kFolder));
        ASSERT_EQ(CoreSetEDiffConfigPath(kFolder), 0);
        write_config(sample());
        set_swanctl(Swanctl::executable);
        morix::seams::set_runner([this](const Argv& argv, morix::seams::Output) {
            commands.push_back(argv);
            return runner_status;
        });
        bXmlOutPut = 0;
    }
    void TearDown() override {
        morix::seams::set_runner({});
        DeleteEConfigParametersList();
        bXmlOutPut = 0;
    }

    static void write_config(const std::string& text) {
        ASSERT_TRUE(brenik::files::write_atomic(config_file(), text));
    }
    static void set_swanctl(Swanctl state) {
        const std::string program = brenik::paths::resolve(kSwanctl);
        std::filesystem::remove(program);
        if (state == Swanctl::absent) return;
        std::filesystem::create_directories(std::filesystem::path(program).parent_path());
        ASSERT_TRUE(brenik::files::write_atomic(program, std::string_view("#!/bin/sh\n")));
        ASSERT_EQ(::chmod(program.c_str(), state == Swanctl::executable ? 0755 : 0644), 0);
    }
    static Argv reload_command() { return {brenik::paths::resolve(kSwanctl), "--reload-settings"}; }

    // Runs `call` and keeps its result and what it printed.
    void run(const std::function<int32_t()>& call) {
        commands.clear();
        printed = console_of([&] { result = call(); });
    }

    int runner_status = 0;
    std::vector<Argv> commands;
    int32_t result = -100;
    std::string printed;
};

}  // namespace edifcmd
