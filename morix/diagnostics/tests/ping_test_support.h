// What the FC ping and CT tests share besides the console tests' support:
// target records of the port made not ready or without LUNs after
// discovery, WWN texts, the user table a ping command leaves, the entries
// of a result chain, and the engine's blocks of given sizes followed from
// allocation to free.
#pragma once

#include "console_test_support.h"

#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/sdmdevice.h"

#include "../../inventory/tests/discovery_port.h"
#include "bk_test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pingtest {

using Wwn = std::array<std::uint8_t, 8>;
using disctest::target_named;
using disctest::wwn_of;

// The simulator's callback of the link counters' reads.
inline constexpr std::uint64_t kCbStatistics = 37;
// An out-value the call under test left unwritten.
inline constexpr std::uint32_t kUntouched = 0xDEADu;

// The target answered no readiness query: listed, but not ready.
inline void mark_not_ready(SDMDevice& device, const Wwn& wwpn) {
    SDMTarget* t = target_named(device, wwpn);
    ASSERT_NE(t, nullptr);
    t->TargetFlags &= ~0x1u;
}

// The target kept no LUN record.
inline void drop_luns(SDMDevice& device, const Wwn& wwpn) {
    SDMTarget* t = target_named(device, wwpn);
    ASSERT_NE(t, nullptr);
    RemoveAllLunsFromLunList(t);
    ASSERT_EQ(t->TargetLunList.Head, nullptr);
}

// "50:00:00:1e:6b:00:00:01" for a WWN of bktest::wwn_bytes.
inline std::string colon_text(const Wwn& w) { return bktest::wwn(w[0], static_cast<std::uint32_t>(w[7])); }

// The user table as a ping command leaves it: count and increment given,
// errors ignored.
inline void user_table(const char* count, const char* increment) {
    InitializeUserDiagnosticsTable(1);
    AddUserDiagnosticsData("TC", count);
    AddUserDiagnosticsData("TI", increment);
    AddUserDiagnosticsData("OE", "0");
}

inline std::vector<const MORIX_ReadWriteBufferTestResult*> entries_of(const MORIX_ReadWriteBufferTestResult* head) {
    std::vector<const MORIX_ReadWriteBufferTestResult*> out;
    for (; head != nullptr; head = head->Next) out.push_back(head);
    return out;
}

// The engine's blocks of the followed sizes, as the stand-ins for
// CoreZMalloc and CoreFree below report them.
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

// The engine's allocations and frees, through the linker (--wrap): a test
// program that includes this header is linked with
// morix_wrap(<test> CoreZMalloc CoreFree); __real_ names the engine's own.
extern "C" void* __real_CoreZMalloc(size_t size);
extern "C" void __real_CoreFree(void* block);

extern "C" void* __wrap_CoreZMalloc(size_t size) {
    void* block = __real_CoreZMalloc(size);
    pingtest::g_followed.allocated(size, block);
    return block;
}

extern "C" void __wrap_CoreFree(void* block) {
    pingtest::g_followed.freed(block);
    __real_CoreFree(block);
}
