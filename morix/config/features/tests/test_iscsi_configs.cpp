// The iSCSI areas' records of the K4X and Wenna families: validity checks,
// the IQNs and MACs derived from the board configuration, the checksums,
// inputs shorter than their records; and the ports' iSCSI boot mode read
// from the parameters region the simulated converged adapters carry.
#include "iscsiconfigs_internal.h"

#include "morix/adaptersubsystemid.h"
#include "morix/brdcfgupdate.h"
#include "morix/iscsiconfigs.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "config_table_hosts.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using morix::ConvergedFamily;
using Bytes = std::vector<std::uint8_t>;
namespace iscsi = morix::iscsi;
namespace le = brenik::le;

constexpr std::uint16_t kSubVendor = 0x1E6B;
constexpr std::uint16_t kSubSystem = 0x0240;
constexpr char kIqnPrefix[] = "iqn.2000-04.com.brenik:cna.";

// One family's C entry points and board layout.
struct Family {
    const char* name;
    ConvergedFamily family;
    std::size_t board_size;
    std::size_t ssvid;
    std::size_t ssdid;
    std::size_t mac_table;
    uint32_t (*defaults_valid)(const iSCSI_Factory_Defaults*, const uint8_t*);
    uint32_t (*parameters_valid)(const iscsi_parameters*, const uint8_t*);
    void (*derive_iqns)(iSCSI_Factory_Defaults*, const uint8_t*);
    void (*derive_macs)(iscsi_parameters*, const uint8_t*);
    uint32_t (*compute)(uint8_t*, uint32_t);
    uint32_t (*validate)(const uint8_t*, uint32_t);
};

const Family kFamilies[] = {
    {"K4X", ConvergedFamily::k4x, 4096, 416, 418, 2048, IsIscsiFactoryDefaultsValid, IsIscsiParametersValid,
     DeriveIqnInfoFromBrdConfig, DeriveMacIscsiMacAddressesFromBrdConfig, ComputeIscsiFactoryDefaultsChecksum,
     ValidateIscsiFactoryDefaultsChecksum},
    {"Wenna", ConvergedFamily::wenna, 20480, 6160, 6162, 1024, IsWennaIscsiFactoryDefaultsValid,
     IsWennaIscsiParametersValid, DeriveIqnInfoFromWennaBrdConfig, DeriveWennaMacIscsiMacAddressesFromBrdConfig,
     ComputeWennaIscsiFactoryDefaultsChecksum, ValidateWennaIscsiFactoryDefaultsChecksum},
};

// Entry 4 stored last octet first: the address ab:cd:ef:12:34:56.
constexpr std::array<std::uint8_t, 6> kEntry4Stored = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB};
constexpr std::array<std::uint8_t, 6> kEntry4 = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56};
constexpr std::array<std::uint8_t, 6> kEntry5Stored = {0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
constexpr std::array<std::uint8_t, 6> kEntry5 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// A board image of the family with the test's ids and MAC entries 4 and 5,
// and a factory-defaults record made for it with garbage in its IQN fields.
struct Records {
    explicit Records(const Family& f) : family(f), board(f.board_size, 0) {
        le::store16(board.data() + f.ssvid, kSubVendor);
        le::store16(board.data() + f.ssdid, kSubSystem);
        std::copy(kEntry4Stored.begin(), kEntry4Stored.end(), board.begin() + f.mac_table + 4 * 8);
        std::copy(kEntry5Stored.begin(), kEntry5Stored.end(), board.begin() + f.mac_table + 5 * 8);
        std::memset(&defaults, 0xEE, sizeof defaults);
        defaults.Signature = ISCSI_FACTORY_DEFAULTS_SIGNATURE;
        defaults.SSVID = kSubVendor;
        defaults.SSDID = kSubSystem;
        std::memset(&parameters, 0x5A, sizeof parameters);
    }
    std::span<std::uint8_t> defaults_bytes() { return {reinterpret_cast<std::uint8_t*>(&defaults), sizeof defaults}; }
    std::span<std::uint8_t> parameters_bytes() {
        return {reinterpret_cast<std::uint8_t*>(&parameters), sizeof parameters};
    }

    const Family& family;
    Bytes board;
    iSCSI_Factory_Defaults defaults{};
    iscsi_parameters parameters{};
};

std::string field_text(const char (&field)[ISCSI_IQN_FIELD_SIZE]) { return {field, strnlen(field, sizeof field)}; }

TEST(IscsiRecords, FactoryDefaultsValidOnlyForItsBoard) {
    struct Case {
        const char* name;
        void (*change)(Records&);
        std::uint32_t valid;
    };
    const Case cases[] = {
        {"made for the board", [](Records&) {}, 1},
        {"other signature", [](Records& r) { r.defaults.Signature = 0x5555AAAB; }, 0},
        {"other SSVID", [](Records& r) { r.defaults.SSVID = 0x1077; }, 0},
        // Signature and SSVID pass; the SSDID alone refuses.
        {"other SSDID", [](Records& r) { r.defaults.SSDID = kSubSystem + 1; }, 0},
        {"board of another subsystem device", [](Records& r) { le::store16(r.board.data() + r.family.ssdid, 0x0241); },
         0},
        // Ids of the other family's place in the board do not count.
        {"ids only where the other family keeps them",
         [](Records& r) {
             le::store16(r.board.data() + r.family.ssvid, 0);
             le::store16(r.board.data() + r.family.ssdid, 0);
             const std::size_t other = r.family.ssvid == 416 ? 6160 : 416;
             if (other + 4 <= r.board.size()) {
                 le::store16(r.board.data() + other, kSubVendor);
                 le::store16(r.board.data() + other + 2, kSubSystem);
             }
         },
         0},
    };
    for (const Family& f : kFamilies)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            Records r(f);
            c.change(r);
            EXPECT_EQ(f.defaults_valid(&r.defaults, r.board.data()), c.valid);
            EXPECT_EQ(iscsi::factory_defaults_valid(f.family, r.defaults_bytes(), r.board), c.valid == 1);
            EXPECT_EQ(f.parameters_valid(&r.parameters, r.board.data()), 1u) << "every parameters record passes";
        }
}

TEST(IscsiRecords, IqnsAndMacsComeFromEntries4And5) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Records r(f);
        const Bytes before(r.defaults_bytes().begin(), r.defaults_bytes().end());
        f.derive_iqns(&r.defaults, r.board.data());
        const std::string port1 = std::string(kIqnPrefix) + "abcdef123456.";
        const std::string port2 = std::string(kIqnPrefix) + "010203040506.";
        EXPECT_EQ(field_text(r.defaults.Functions[0].Iqn), port1 + "4");
        EXPECT_EQ(field_text(r.defaults.Functions[1].Iqn), port1 + "4s");
        EXPECT_EQ(field_text(r.defaults.Functions[2].Iqn), port2 + "5");
        EXPECT_EQ(field_text(r.defaults.Functions[3].Iqn), port2 + "5s");
        // Each field is cleared before its text goes in; nothing else moves.
        const auto after = r.defaults_bytes();
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool in_field = i >= 32 && i < 3104 && (i - 32) % 768 >= 256 && (i - 32) % 768 < 480;
            if (!in_field)
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            else if (after[i] == 0xEE)
                ADD_FAILURE() << "old field byte left at " << i;
        }

        f.derive_macs(&r.parameters, r.board.data());
        EXPECT_TRUE(std::equal(kEntry4.begin(), kEntry4.end(), r.parameters.Port1Mac));
        EXPECT_TRUE(std::equal(kEntry5.begin(), kEntry5.end(), r.parameters.Port2Mac));
        EXPECT_EQ(r.parameters.Port1Head[463], 0x5A);
        EXPECT_EQ(r.parameters.Port1Tail[0], 0x5A);
        EXPECT_EQ(r.parameters.Checksum, 0x5A5A) << "the derivation leaves the checksum to the caller";
    }
}

TEST(IscsiRecords, ComputedChecksumsValidateAndAnyChangedByteDoesNot) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Records r(f);
        f.derive_iqns(&r.defaults, r.board.data());
        auto image = r.defaults_bytes();
        const std::uint32_t sum = f.compute(image.data(), ISCSI_FACTORY_DEFAULTS_SIZE);
        EXPECT_EQ(r.defaults.Checksum, 0u) << "the field is zeroed, not stored";
        EXPECT_EQ(ComputeIscsiFactoryDefaultsChecksum(image.data(), ISCSI_FACTORY_DEFAULTS_SIZE), sum)
            << "both families compute alike";
        r.defaults.Checksum = sum;
        EXPECT_EQ(f.validate(image.data(), ISCSI_FACTORY_DEFAULTS_SIZE), 0u);
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] ^= 0x01;
            if (f.validate(image.data(), ISCSI_FACTORY_DEFAULTS_SIZE) == 0) ADD_FAILURE() << "byte " << i;
            image[i] ^= 0x01;
        }
    }
    Records r(kFamilies[0]);
    auto params = r.parameters_bytes();
    const auto sum = ComputeIscsiParametersChecksum(params.data(), ISCSI_PARAMETERS_SIZE);
    EXPECT_EQ(r.parameters.Checksum, 0);
    EXPECT_LE(sum, 0xFFFFu);
    r.parameters.Checksum = static_cast<std::uint16_t>(sum);
    EXPECT_EQ(ValidateIscsiParametersChecksum(params.data(), ISCSI_PARAMETERS_SIZE), 0u);
    for (std::size_t i = 0; i < params.size(); ++i) {
        params[i] ^= 0x80;
        if (ValidateIscsiParametersChecksum(params.data(), ISCSI_PARAMETERS_SIZE) == 0) ADD_FAILURE() << "byte " << i;
        params[i] ^= 0x80;
    }
}

TEST(IscsiRecords, NullPointersChangeNothing) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Records r(f);
        const Bytes before(r.defaults_bytes().begin(), r.defaults_bytes().end());
        EXPECT_EQ(f.defaults_valid(nullptr, r.board.data()), 0u);
        EXPECT_EQ(f.defaults_valid(&r.defaults, nullptr), 0u);
        EXPECT_EQ(f.parameters_valid(nullptr, nullptr), 1u);
        f.derive_iqns(&r.defaults, nullptr);
        f.derive_iqns(nullptr, r.board.data());
        f.derive_macs(&r.parameters, nullptr);
        f.derive_macs(nullptr, r.board.data());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), r.defaults_bytes().begin()));
        EXPECT_EQ(r.parameters.Port1Mac[0], 0x5A);
        EXPECT_NE(f.validate(nullptr, ISCSI_FACTORY_DEFAULTS_SIZE), 0u) << "no image is not a valid one";
        EXPECT_EQ(f.compute(nullptr, ISCSI_FACTORY_DEFAULTS_SIZE), 0u);
    }
    EXPECT_NE(ValidateIscsiParametersChecksum(nullptr, ISCSI_PARAMETERS_SIZE), 0u);
    EXPECT_EQ(ComputeIscsiParametersChecksum(nullptr, ISCSI_PARAMETERS_SIZE), 0u);
}

// Inputs one byte short of what they should hold, each in a buffer of
// exactly that size so that a read past it shows under ASan.
TEST(IscsiRecords, ShortInputsAreRefusedWithoutReadingPastThem) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Records r(f);
        const Bytes whole(r.defaults_bytes().begin(), r.defaults_bytes().end());
        Bytes short_record(whole.begin(), whole.end() - 1);
        const Bytes short_board(r.board.begin(), r.board.end() - 1);
        EXPECT_TRUE(iscsi::factory_defaults_valid(f.family, whole, r.board));
        EXPECT_FALSE(iscsi::factory_defaults_valid(f.family, short_record, r.board));
        EXPECT_FALSE(iscsi::factory_defaults_valid(f.family, whole, short_board));

        const Bytes untouched = short_record;
        EXPECT_FALSE(iscsi::derive_iqns(f.family, short_record, r.board));
        EXPECT_EQ(short_record, untouched);
        Bytes record = whole;
        EXPECT_FALSE(iscsi::derive_iqns(f.family, record, short_board));
        EXPECT_EQ(record, whole);

        Bytes params(ISCSI_PARAMETERS_SIZE - 1, 0x11);
        EXPECT_FALSE(iscsi::derive_macs(f.family, params, r.board));
        EXPECT_EQ(std::count(params.begin(), params.end(), 0x11), static_cast<std::ptrdiff_t>(params.size()));
        Bytes whole_params(ISCSI_PARAMETERS_SIZE, 0x11);
        EXPECT_FALSE(iscsi::derive_macs(f.family, whole_params, short_board));
        iscsi::log_parameters(f.family, params, short_board);

        Bytes copy = r.board;
        Bytes cut(copy.begin(), copy.end() - 1);
        EXPECT_FALSE(iscsi::board_checksum_valid(f.family, cut));
    }
    // Checksums over images one byte or word short: whole words only, and
    // the checksum field of the parameters only when the image holds it.
    Bytes defaults(ISCSI_FACTORY_DEFAULTS_SIZE - 1, 0x01);
    EXPECT_EQ(iscsi::factory_defaults_sum(defaults), 1543u * 0x01010101u);
    Bytes params(ISCSI_PARAMETERS_SIZE - 1, 0x01);
    EXPECT_EQ(iscsi::parameters_checksum(params), static_cast<std::uint16_t>(0u - 1023u * 0x0101u));
    EXPECT_EQ(params[2046], 0x01) << "a 2047-byte image holds no checksum word";

    // An IQN field read from flash without a terminator: the whole field.
    Bytes stored(ISCSI_FACTORY_DEFAULTS_SIZE, 'x');
    EXPECT_EQ(iscsi::stored_iqn(stored, 3).size(), ISCSI_IQN_FIELD_SIZE);
    EXPECT_EQ(iscsi::stored_iqn(Bytes(2592 + 223, 'x'), 3), "") << "record ends inside the field";
}

// The board configuration's own checksum, by the board configuration's
// routines.
TEST(IscsiRecords, BoardChecksumOverTheFamilysImage) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Records r(f);
        if (f.family == ConvergedFamily::k4x) {
            le::store32(r.board.data() + 4092, ComputeBrdConfigChecksum(r.board.data(), 4096));
        } else {
            ValidateWennaBrdConfigChecksum(r.board.data(), 20480, 28);
        }
        EXPECT_TRUE(iscsi::board_checksum_valid(f.family, r.board));
        r.board[100] ^= 0x40;
        EXPECT_FALSE(iscsi::board_checksum_valid(f.family, r.board));
    }
}

// Port p's flags word at 944 + 1024 (p - 1); regions too short for it.
TEST(IscsiBootModeWord, ReadAtThePortsOffsetOrRefused) {
    struct Case {
        const char* name;
        std::size_t region;
        int port;
        std::uint8_t flash_mode;  // high byte of the port's word when the region holds it
        iscsi::BootMode want;
    };
    const Case cases[] = {
        {"port 3 at 2992", 4096, 3, 2, {0, 0x02A5, 2}},
        {"mode 7 reported as 4", 4096, 1, 7, {0, 0x07A5, 4}},
        {"mode 0", 4096, 4, 0, {0, 0x00A5, 0}},
        {"port 5", 4096, 5, 3, {0, 0xFF00, 0xFF}},
        {"port 0", 4096, 0, 3, {0, 0xFF00, 0xFF}},
        {"port 2 of a 2047-byte region", 2047, 2, 1, {0, 0x01A5, 1}},
        {"port 3 of a 2047-byte region", 2047, 3, 1, {ISCSI_REGION_TOO_SHORT, 0, 0}},
        {"port 4 of a 4017-byte region", 4017, 4, 1, {ISCSI_REGION_TOO_SHORT, 0, 0}},
        {"port 4 of a 4018-byte region", 4018, 4, 1, {0, 0x01A5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes region(c.region, 0);
        if (c.port >= 1 && c.port <= 4) {
            const std::size_t at = 944 + 1024 * static_cast<std::size_t>(c.port - 1);
            if (at < region.size()) region[at] = 0xA5;
            if (at + 1 < region.size()) region[at + 1] = c.flash_mode;
        }
        const iscsi::BootMode got = iscsi::read_boot_mode(region, c.port);
        EXPECT_EQ(got.status, c.want.status);
        EXPECT_EQ(got.flags, c.want.flags);
        EXPECT_EQ(got.mode, c.want.mode);
    }
}

// ---- over the simulated converged adapters ---------------------------------

struct Converged {
    const char* name;
    std::uint16_t device_id;
    ConvergedFamily family;
    int ports;
};
const Converged kConverged[] = {
    {"K4X", 0x8021, ConvergedFamily::k4x, 2},
    {"Wenna", 0x8031, ConvergedFamily::wenna, 4},
    {"Drusa", 0x8044, ConvergedFamily::drusa, 4},
};

json converged_host(std::uint16_t device_id,
                    famhost::ConfigTableVariant variant = famhost::ConfigTableVariant::standard) {
    return famhost::config_table_description(device_id, kSubSystem, std::nullopt, std::nullopt, variant);
}

Bytes region_of(const SDMDevice* port, std::uint32_t region) {
    uint32_t size = 0;
    if (GetOptionROMRegionSize(port, region, &size) != 0) return {};
    Bytes out(size);
    if (GetOptionROMRegionData(port, out.data(), region, &size) != 0) return {};
    out.resize(std::min<std::size_t>(size, out.size()));
    return out;
}

void set_flash_mode(std::uint16_t device_id, int port, std::uint8_t mode) {
    const std::uint8_t byte[] = {mode};
    bksim::flash_write(famhost::config_table_serial(device_id),
                       famhost::kIscsiParamsPlace.start + 945 + 1024 * static_cast<std::uint32_t>(port - 1), byte);
}

TEST(IscsiBootMode, GeneratedRegionOfEachConvergedId) {
    for (const Converged& c : kConverged) {
        SCOPED_TRACE(c.name);
        fvtest::on_supported_host(converged_host(c.device_id), [&] {
            for (int p = 1; p <= c.ports; ++p) {
                SCOPED_TRACE("port " + std::to_string(p));
                SDMDevice* port = fvtest::port_of(static_cast<std::uint32_t>(p));
                ASSERT_NE(port, nullptr);
                ASSERT_EQ(GetPortIndex(port), p);
                std::uint8_t mode = 0x33;
                EXPECT_EQ(GetiSCSIBootConfigInfo(port, &mode), 0u);
                EXPECT_EQ(mode, 0) << "the generator's mode 0";
            }
            // The last port reads its own word: 2992 on the four-port ids.
            const int last = c.ports;
            set_flash_mode(c.device_id, last, 3);
            std::uint8_t mode = 0x33;
            EXPECT_EQ(GetiSCSIBootConfigInfo(fvtest::port_of(static_cast<std::uint32_t>(last)), &mode), 0u);
            EXPECT_EQ(mode, 3);
            EXPECT_EQ(GetiSCSIBootConfigInfo(fvtest::port_of(1), &mode), 0u);
            EXPECT_EQ(mode, 0) << "port 1 keeps its own word";
            set_flash_mode(c.device_id, 1, 7);
            EXPECT_EQ(GetiSCSIBootConfigInfo(fvtest::port_of(1), &mode), 0u);
            EXPECT_EQ(mode, 4) << "a mode above 4 is reported as 4";
        });
    }
}

TEST(IscsiBootMode, PortIndexFiveReads0xFF) {
    fvtest::on_supported_host(converged_host(0x8044, famhost::ConfigTableVariant::third_function), [] {
        SDMDevice* fifth = fvtest::port_of(5);
        ASSERT_NE(fifth, nullptr);
        ASSERT_EQ(GetPortIndex(fifth), 5);
        std::uint8_t mode = 0;
        EXPECT_EQ(GetiSCSIBootConfigInfo(fifth, &mode), 0u);
        EXPECT_EQ(mode, 0xFF);
    });
}

// What the simulated adapters carry passes the library's own checks: the
// factory defaults fit the board and validate, their IQNs are those the
// derivation makes, and the parameters validate with the derived MACs.
TEST(IscsiRecords, GeneratedAreasPassTheChecks) {
    for (const Converged& c : kConverged) {
        SCOPED_TRACE(c.name);
        fvtest::on_supported_host(converged_host(c.device_id), [&] {
            const SDMDevice* port = fvtest::port_of(1);
            ASSERT_NE(port, nullptr);
            const Bytes board = region_of(port, BRDCFG_REGION);
            const Bytes defaults = region_of(port, ISCSI_FACTORY_DEFAULTS_REGION);
            const Bytes params = region_of(port, ISCSI_PARAMETERS_REGION);
            ASSERT_GE(defaults.size(), ISCSI_FACTORY_DEFAULTS_SIZE);
            ASSERT_GE(params.size(), ISCSI_PARAMETERS_SIZE);
            const auto record = std::span(defaults).first(ISCSI_FACTORY_DEFAULTS_SIZE);
            EXPECT_TRUE(iscsi::factory_defaults_valid(c.family, record, board));
            EXPECT_EQ(iscsi::factory_defaults_sum(record), 0u);
            Bytes derived(record.begin(), record.end());
            ASSERT_TRUE(iscsi::derive_iqns(c.family, derived, board));
            EXPECT_TRUE(std::equal(derived.begin(), derived.end(), record.begin()));
            EXPECT_EQ(iscsi::stored_iqn(record, 0).rfind(kIqnPrefix, 0), 0u);

            const auto precord = std::span(params).first(ISCSI_PARAMETERS_SIZE);
            EXPECT_EQ(iscsi::parameters_sum(precord), 0);
            Bytes pderived(precord.begin(), precord.end());
            ASSERT_TRUE(iscsi::derive_macs(c.family, pderived, board));
            EXPECT_TRUE(std::equal(pderived.begin(), pderived.end(), precord.begin()));
            Bytes copy = board;
            EXPECT_TRUE(iscsi::board_checksum_valid(c.family, copy));
        });
    }
}

}  // namespace
