// Layout tables and images for the library's table and component tests: a
// K4X adapter the tables name, images built around one component, and a
// log callback that keeps the library's lines (the boot-code tests use it
// too).
#pragma once

#include "bkflashupdate_internal.h"

#include "flashfix/bytes.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bkfu_ilt_test {

using flashfix::Bytes;

constexpr std::uint16_t kK4X = 0x8021;
constexpr std::uint16_t kSsdid = 0x0241;
constexpr std::uint16_t kSsvid = 0x1E6B;

inline flashfix::CardEntry entry(std::uint16_t device, std::uint16_t ssvid = kSsvid, std::uint16_t ssdid = kSsdid) {
    return flashfix::CardEntry{0x1E6B, device, ssvid, ssdid};
}

// A table of `version` whose default list and card-type-1 list name the
// K4X adapter, over `regions`.
inline flashfix::IltSpec adapter_table(std::vector<flashfix::IltRegion> regions, std::uint16_t version = 2) {
    flashfix::IltSpec t;
    t.version = version;
    t.regions = std::move(regions);
    t.lists = {flashfix::CardList{0, {entry(kK4X)}, {}}, flashfix::CardList{1, {entry(kK4X)}, {}}};
    return t;
}

inline std::uint32_t size32(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Keeps the library's log lines, with their levels, while a test runs.
class LibraryLog : public ::testing::Test {
protected:
    struct Line {
        int32_t level;
        std::string text;
    };
    static inline std::vector<Line> lines;
    static void keep(int32_t level, const char* text) { lines.push_back({level, text}); }

    void SetUp() override {
        lines.clear();
        saved_ = g_bkfuLogMsg;
        g_bkfuLogMsg = keep;
    }
    void TearDown() override { g_bkfuLogMsg = saved_; }

    // Whether a line (of `level`, when given) holds `part`.
    static bool logged(const std::string& part, std::optional<int32_t> level = std::nullopt) {
        for (const Line& line : lines)
            if ((!level || line.level == *level) && line.text.find(part) != std::string::npos) return true;
        return false;
    }

private:
    BkfuLogMsgFn saved_ = nullptr;
};

}  // namespace bkfu_ilt_test
