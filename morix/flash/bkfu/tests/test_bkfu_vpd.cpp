// Device families and function kinds by PCI device ID, and the VPD buffer
// checks: blankness, the start and end tags, and the rewrite of read-only
// fields with the checksum that follows them.
#include "bkflashupdate_internal.h"

#include "flashfix/vpd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BkfuFamilies, Predicates) {
    struct Case {
        std::int32_t id;
        int dervaan, k4x, wenna, drusa, nic, fcoe, iscsi, rdma, fc;
    };
    const Case cases[] = {
        {0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x8000, 1, 0, 0, 0, 1, 0, 0, 0, 0}, {0x8001, 1, 0, 0, 0, 0, 1, 0, 0, 0},
        {0x8002, 0, 0, 0, 0, 0, 0, 1, 0, 0}, {0x8020, 0, 1, 0, 0, 1, 0, 0, 0, 0}, {0x8023, 0, 1, 0, 0, 0, 0, 0, 1, 0},
        {0x8024, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x2031, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {0x2032, 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {0x8030, 0, 0, 1, 0, 1, 0, 0, 0, 0}, {0x8033, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {0x8034, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x8040, 0, 0, 0, 1, 1, 0, 0, 0, 0}, {0x8044, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {0x8045, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(bkfuIsDervaanDevice(c.id), c.dervaan);
        EXPECT_EQ(bkfuIsK4XDevice(c.id), c.k4x);
        EXPECT_EQ(bkfuIsWennaDevice(c.id), c.wenna);
        EXPECT_EQ(bkfuIsDrusaDevice(c.id), c.drusa);
        EXPECT_EQ(bkfuIsNICDevice(c.id), c.nic);
        EXPECT_EQ(bkfuIsFCOEDevice(c.id), c.fcoe);
        EXPECT_EQ(bkfuIsISCSIDevice(c.id), c.iscsi);
        EXPECT_EQ(bkfuIsRDMADevice(c.id), c.rdma);
        EXPECT_EQ(bkfuIsFCDevice(c.id), c.fc);
    }
}

TEST(BkfuVpd, Blank) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t blank;
    };
    Bytes one_fe(64, 0xFF);
    one_fe[40] = 0xFE;
    Bytes one_set(64, 0);
    one_set[63] = 1;
    const Case cases[] = {
        {"erased", Bytes(64, 0xFF), 1},
        {"zeroed", Bytes(64, 0), 1},
        {"one 0xFE byte", one_fe, 0},
        {"zeros with a byte set", one_set, 0},
        {"start tag first", Bytes{0x82, 0xFF, 0xFF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bkfuIsBlankVpd(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.blank);
    }
    const std::uint8_t written = 0x82;
    EXPECT_EQ(bkfuIsBlankVpd(&written, 0), 1);
    EXPECT_EQ(bkfuIsBlankVpd(nullptr, 0), 0);
}

TEST(BkfuVpd, Tags) {
    const Bytes bytes{0x00, 0x82, 0x10, 0x78, 0x78, 0x00};
    EXPECT_EQ(bkfuVerifyVpdStartTag(bytes.data(), 6), BKFU_SUCCESS);
    EXPECT_EQ(bkfuVerifyVpdStartTag(bytes.data(), 1), BKFU_ERR_VPD_TAG);  // the tag lies past the length
    EXPECT_EQ(bkfuVerifyVpdStartTag(nullptr, 6), BKFU_ERR_VPD_TAG);

    std::uint32_t position = 99;
    EXPECT_EQ(bkfuVerifyVpdEndTag(bytes.data(), &position, 6), BKFU_SUCCESS);
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(bkfuVerifyVpdEndTag(bytes.data(), nullptr, 6), BKFU_SUCCESS);
    position = 99;
    EXPECT_EQ(bkfuVerifyVpdEndTag(bytes.data(), &position, 3), BKFU_ERR_VPD_TAG);
    EXPECT_EQ(position, 99u);
    EXPECT_EQ(bkfuVerifyVpdEndTag(nullptr, &position, 6), BKFU_ERR_VPD_TAG);
}

using Field = flashfix::VpdField;

// Identifier "BOARD", then a read-only area with the fields, the end tag and
// `tail` zero bytes. Tags appear only where the format puts them unless a
// field's data holds them.
Bytes vpd(const std::vector<Field>& fields, std::size_t tail = 8) {
    Bytes b = flashfix::vpd("BOARD", fields, flashfix::VpdRv::None);
    b.insert(b.end(), tail, 0);
    return b;
}

BkfuStatus update(Bytes& b, const char* keyword, const Bytes& data) {
    return bkfuUpdateVpdField(b.data(), static_cast<std::uint32_t>(b.size()), keyword, data.data(),
                              static_cast<std::uint32_t>(data.size()));
}

std::uint8_t sum_through(const Bytes& b, std::size_t last) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i <= last; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
    return sum;
}

TEST(BkfuVpdField, RewritesEveryMatchingFieldAndTheSum) {
    Bytes b = vpd({{"V1", {1, 2, 3, 4}}, {"SN", {9, 9}}, {"V1", {5, 6, 7, 8}}, {"V1", {1}}, {"RV", {0, 0}}});
    const Bytes data{0xA1, 0xA2, 0xA3, 0xA4};
    ASSERT_EQ(update(b, "V1", data), BKFU_SUCCESS);
    EXPECT_EQ(Bytes(b.begin() + 14, b.begin() + 18), data);
    EXPECT_EQ(Bytes(b.begin() + 26, b.begin() + 30), data);
    EXPECT_EQ(b[33], 1);  // the one-byte V1 keeps its data
    const std::size_t checksum = 37;
    ASSERT_EQ(b[34], 'R');
    EXPECT_EQ(sum_through(b, checksum), 0);
}

TEST(BkfuVpdField, FailuresAndWhatStays) {
    struct Case {
        const char* name;
        Bytes buffer;
        const char* keyword;
        Bytes data;
        BkfuStatus status;
        bool rewritten;  // the field's data is the new data afterwards
    };
    const Bytes two{0xB1, 0xB2};
    const Bytes base = vpd({{"EC", {1}}, {"RV", {0}}});
    Bytes no_start = base;
    no_start[0] = 0x83;
    Bytes no_end = base;
    no_end[base.size() - 9] = 0x79;
    Bytes past_buffer = vpd({{"EC", {1, 2}}}, 0);  // area runs to the end tag, none after
    past_buffer[1] = 0x40;                         // identifier length beyond the buffer
    Bytes area_past = vpd({{"EC", {1, 2}}, {"RV", {0}}}, 0);
    area_past[9] = 0x20;  // read-only area past the buffer
    // The last field's header lies in the area, its data past the buffer.
    const Bytes data_past{0x82, 0, 0, 0x90, 8, 0, 'R', 'V', 1, 0, 'E', 'C', 2, 0x78, 0};
    const Case cases[] = {
        {"field shorter than the data", vpd({{"EC", {1}}, {"RV", {0}}}), "EC", two, BKFU_ERR_VPD_KEYWORD, false},
        {"keyword absent", base, "ZZ", two, BKFU_ERR_VPD_KEYWORD, false},
        {"no checksum field", vpd({{"EC", {1, 2}}}), "EC", two, BKFU_ERR_VPD_TAG, true},
        {"no start tag", no_start, "EC", {7}, BKFU_ERR_VPD_TOO_SMALL, false},
        {"no end tag", no_end, "EC", {7}, BKFU_ERR_VPD_TOO_SMALL, false},
        {"identifier past the buffer", past_buffer, "EC", two, BKFU_ERR_VPD_TOO_SMALL, false},
        {"area past the buffer", area_past, "EC", two, BKFU_ERR_VPD_TOO_SMALL, false},
        {"field data past the buffer", data_past, "EC", two, BKFU_ERR_VPD_TOO_SMALL, false},
        {"two bytes", Bytes{0x82, 0x78}, "EC", two, BKFU_ERR_VPD_TOO_SMALL, false},
        {"null keyword", base, nullptr, two, BKFU_ERR_FAILED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = c.buffer;
        EXPECT_EQ(update(b, c.keyword, c.data), c.status);
        if (c.rewritten) {
            EXPECT_EQ(Bytes(b.begin() + 14, b.begin() + 16), c.data);
        } else {
            EXPECT_EQ(b, c.buffer);
        }
    }
}

// Tags that appear only inside field data satisfy the tag tests, which do not
// parse the structure.
TEST(BkfuVpdField, TagsInsideFieldData) {
    Bytes b{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'E', 'C', 2, 0x82, 0x78};
    EXPECT_EQ(bkfuVerifyVpdStartTag(b.data(), static_cast<std::uint32_t>(b.size())), BKFU_SUCCESS);
    EXPECT_EQ(bkfuVerifyVpdEndTag(b.data(), nullptr, static_cast<std::uint32_t>(b.size())), BKFU_SUCCESS);
}

}  // namespace
