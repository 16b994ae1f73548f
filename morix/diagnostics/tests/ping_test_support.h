// What the FC ping and CT tests share: target records of the port made
// not ready or without LUNs after discovery, WWN texts, the tool's message
// log, the host commands a console loop runs, what it printed, the user
// table it reads, and the engine's blocks of given sizes followed from
// allocation to free.
#pragma once

#include "morix/diagparams.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pingtest {

using Wwn = std::array<std::uint8_t, 8>;
using Argv = std::vector<std::string>;

inline SDMTarget* target_record(SDMDevice& device, const Wwn& wwpn) {
    for (SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next)
        if (std::equal(wwpn.begin(), wwpn.end(), t->DiscTargetProperty.PortWWN)) return t;
    return nullptr;
}

// The target answered no readiness query: listed, but not ready.
inline void mark_not_ready(SDMDevice& device, const Wwn& wwpn) {
    SDMTarget* t = target_record(device, wwpn);
    ASSERT_NE(t, nullptr);
    t->TargetFlags &= ~0x1u;
}

// The target kept no LUN record.
inline void drop_luns(SDMDevice& device, const Wwn& wwpn) {
    SDMTarget* t = target_record(device, wwpn);
    ASSERT_NE(t, nullptr);
    RemoveAllLunsFromLunList(t);
    ASSERT_EQ(t->TargetLunList.Head, nullptr);
}

// "50:00:00:1e:6b:00:00:01" for a WWN of bktest::wwn_bytes.
inline std::string colon_text(const Wwn& w) { return bktest::wwn(w[0], static_cast<std::uint32_t>(w[7])); }

inline void enable_tool_log() {
    InitializeLogMessageFile();
    gTraceLevel = 0xF;
    SetCoreEnableDebugMessage(1);
}

inline bool logged(const std::string& line) {
    return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("").find(line) != std::string::npos;
}

// Records the host commands a console loop runs.
struct CommandLog {
    CommandLog() {
        morix::seams::set_runner([this](const Argv& argv, morix::seams::Output) {
            commands.push_back(argv);
            return 0;
        });
    }
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;
    ~CommandLog() { morix::seams::set_runner({}); }
    std::vector<Argv> commands;
};

inline const std::vector<Argv> kStty{{"stty", "icanon", "echo"}};

// What zefxPrint wrote while `call` ran.
inline std::string printed_by(const std::function<void()>& call) {
    std::string out;
    for (const std::string& piece : vhtest::console_of(call, vhtest::Sinks::print)) out += piece;
    return out;
}

// The user table as a ping command leaves it: count and increment given,
// errors ignored.
inline void user_table(const char* count, const char* increment) {
    InitializeUserDiagnosticsTable(1);
    AddUserDiagnosticsData("TC", count);
    AddUserDiagnosticsData("TI", increment);
    AddUserDiagnosticsData("OE", "0");
}

// The engine's blocks of the followed sizes: a test program stands in for
// CoreZMalloc and CoreFree (the linker's --wrap) and reports each block
// here.
class FollowedBlocks {
public:
    void follow(std::vector<std::size_t> sizes) {
        std::lock_guard lock(mutex_);
        sizes_ = std::move(sizes);
        live_.clear();
        made_ = 0;
    }
    void allocated(std::size_t size, void* block) {
        std::lock_guard lock(mutex_);
        if (block == nullptr || std::find(sizes_.begin(), sizes_.end(), size) == sizes_.end()) return;
        live_.insert(block);
        ++made_;
    }
    void freed(void* block) {
        std::lock_guard lock(mutex_);
        live_.erase(block);
    }
    // Made since follow() began; of those, not freed yet.
    std::size_t made() {
        std::lock_guard lock(mutex_);
        return made_;
    }
    std::size_t live() {
        std::lock_guard lock(mutex_);
        return live_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::size_t> sizes_;
    std::set<void*> live_;
    std::size_t made_ = 0;
};

inline FollowedBlocks g_followed;

}  // namespace pingtest
