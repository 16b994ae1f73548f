// The version of an on-board processor (Duv) board-configuration image: the
// signature decides, the word sum does not; the sized form reads nothing
// past the image it is given; only the adapter version of the record is
// written.
#include "brdcfg_internal.h"
#include "morix/tablesignatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Version = std::array<int, 4>;

// "_TL_", then build, sub-minor, minor, major; the rest counts up so that
// the word sum is not 0 unless asked.
Bytes image(std::size_t size, bool signature = true, bool zero_sum = false) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const char* head = signature ? "_TL_" : "_LT_";
    std::copy_n(head, std::min<std::size_t>(4, size), b.begin());
    const std::uint8_t version[4] = {4, 3, 2, 1};  // bytes 4..7
    for (std::size_t i = 0; i < 4 && 4 + i < size; ++i) b[4 + i] = version[i];
    if (zero_sum && size >= 12) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i + 4 <= size; i += 4)
            if (i != 8)
                sum += std::uint32_t{b[i]} | (std::uint32_t{b[i + 1]} << 8) | (std::uint32_t{b[i + 2]} << 16) |
                       (std::uint32_t{b[i + 3]} << 24);
        const std::uint32_t check = 0u - sum;
        for (std::size_t k = 0; k < 4; ++k) b[8 + k] = static_cast<std::uint8_t>(check >> (8 * k));
    }
    return b;
}

DuvBrdCfgVersionRecord marked() {
    DuvBrdCfgVersionRecord r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

Version adapter_version(const DuvBrdCfgVersionRecord& r) {
    return {r.AdapterVersion[0], r.AdapterVersion[1], r.AdapterVersion[2], r.AdapterVersion[3]};
}

bool untouched(const DuvBrdCfgVersionRecord& r) {
    const DuvBrdCfgVersionRecord m = marked();
    return std::memcmp(&r, &m, sizeof r) == 0;
}

TEST(DuvBrdCfgVersion, WholeImages) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"signature and a zero sum", image(DUV_BRDCFG_IMAGE_SIZE, true, true), 0},
        {"signature, sum not 0: the signature decides", image(DUV_BRDCFG_IMAGE_SIZE), 0},
        {"another signature", image(DUV_BRDCFG_IMAGE_SIZE, false), DUV_BRDCFG_INVALID_IMAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DuvBrdCfgVersionRecord r = marked();
        EXPECT_EQ(GetAdapterDuvBrdCfgVersion(c.bytes.data(), &r, 0), c.status);
        if (c.status == 0) {
            EXPECT_EQ(adapter_version(r), (Version{1, 2, 3, 4}));
            // The leading part and the file version stay as they were.
            EXPECT_TRUE(std::all_of(r.Reserved, r.Reserved + 12, [](std::uint8_t b) { return b == 0x5A; }));
            EXPECT_TRUE(std::all_of(r.FileVersion, r.FileVersion + 4, [](std::uint8_t b) { return b == 0x5A; }));
        } else {
            EXPECT_TRUE(untouched(r));
        }
    }
    // Nothing to read or nowhere to write: 0, nothing written.
    DuvBrdCfgVersionRecord r = marked();
    EXPECT_EQ(GetAdapterDuvBrdCfgVersion(nullptr, &r, 0), 0u);
    EXPECT_TRUE(untouched(r));
    const Bytes good = image(DUV_BRDCFG_IMAGE_SIZE);
    EXPECT_EQ(GetAdapterDuvBrdCfgVersion(good.data(), nullptr, 0), 0u);
}

// Each image is exactly as long as given, so a read past it shows.
TEST(DuvBrdCfgVersion, SizedImagesReadNothingPastTheirEnd) {
    struct Case {
        std::size_t size;
        bool signature;
        std::uint32_t status;
    };
    const Case cases[] = {
        {8, true, 0},
        {7, true, DUV_BRDCFG_INVALID_IMAGE},
        {3, true, DUV_BRDCFG_INVALID_IMAGE},
        {0, true, DUV_BRDCFG_INVALID_IMAGE},
        {100, true, 0},
        {0x100, false, DUV_BRDCFG_INVALID_IMAGE},
        {DUV_BRDCFG_IMAGE_SIZE + 0x1000, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes bytes = image(c.size, c.signature);
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        exact.shrink_to_fit();
        DuvBrdCfgVersionRecord r = marked();
        // An empty image still has an address: a null one is the no-image case.
        static const std::uint8_t kNothing = 0;
        const std::uint8_t* at = exact.empty() ? &kNothing : exact.data();
        EXPECT_EQ(GetAdapterDuvBrdCfgVersionEx(at, static_cast<std::uint32_t>(c.size), &r, 0), c.status);
        if (c.status == 0) {
            EXPECT_EQ(adapter_version(r), (Version{1, 2, 3, 4}));
        } else {
            EXPECT_TRUE(untouched(r));
        }
        const auto version = morix::duv_board_config_version(exact);
        EXPECT_EQ(version.has_value(), c.status == 0);
    }
}

}  // namespace
