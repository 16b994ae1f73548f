// The FC-NVMe boot report over the simulated host (the block read from the
// adapter's flash, the host identity from the driver), and hostile texts in
// every value the binding and boot reports take from targets, blocks and
// callers: each parses back as the escape writes it, and long values keep
// their lines whole.
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/xml_binding.h"
#include "xml_report_internal.h"

#include "../../inventory/tests/view_host.h"
#include "../../config/nvram/tests/nvme_boot_block.h"
#include "../../storage/tests/test_storage_targetitems_store.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using nvmeblock::Bytes;

// What a test captured, checked to be well formed.
std::string take_parsed() {
    std::string all;
    for (const std::string& l : xmltest::captured()) all += l;
    xmltest::captured().clear();
    std::string errors;
    EXPECT_TRUE(xmltest::parse(all, &errors)) << "not well formed: " << errors << "\n" << all;
    return all;
}

// The value of attribute `attr` of the n-th element `element` of a captured
// fragment or document, as the parser gives it.
std::string parsed_attribute(const std::string& captured, const char* element, const char* attr, int nth = 0) {
    const xmltest::Doc doc = xmltest::parse(captured);
    if (!doc) return "<unparsed>";
    const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), element);
    for (int i = 0; node != nullptr && i < nth; ++i) {
        node = node->next;
        while (node != nullptr && (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST element) != 0))
            node = node->next;
    }
    return node == nullptr ? "<missing>" : xmltest::attribute(node, attr);
}

// The hostile text and what the parser must give back for it: the markup
// characters as they were, tab and line feed kept by their references, the
// control byte as '?', 0xE9 (ISO-8859-1) as UTF-8 "é".
const std::string kHostile = std::string("A&B<C>\"D'E\t\n\x01\xE9");
const std::string kHostileParsed = std::string("A&B<C>\"D'E\t\n?\xC3\xA9");

// ---- the NVMe boot block on flash -----------------------------------------------

constexpr std::uint32_t kRegion = 0xE00000;
constexpr std::uint32_t kHost24 = 1, kHost21 = 3;

json nvme_host() {
    using bktest::function;
    using bktest::phys_port;
    const json region = {
        {"code", 0x21}, {"start", kRegion}, {"size", 2 * NVME_BOOT_SLOT_SIZE}, {"contents", {{"fill", 0xFF}}}};
    return bktest::host(json::array({
        bktest::adapter("N24", 0x2031, json::array({function(0x42, 0, 0, json::array({phys_port(kHost24)}))}),
                        {{"flash", {{"size", 0x1000000}, {"regions", json::array({region})}}}}),
        bktest::adapter("N21", 0x2532, json::array({function(0x43, 0, 0, json::array({phys_port(kHost21)}))})),
    }));
}

struct BlockSpec {
    std::string subsystem_nqn = "nqn.2024-01.com.example:array";
    std::string host_nqn = "nqn.2014-08.org.nvmexpress:uuid:boot-host";
    bool signature = true;
    bool checksum = true;
};

// Drives 0 and 1 (enabled, disabled) of one subsystem; the other six zero.
Bytes block_bytes(const BlockSpec& spec) {
    nvmeblock::Block block;
    block.signature = spec.signature ? "ZNVM" : "XNVM";
    for (int n = 0; n < 2; ++n) {
        const nvmeblock::Name port = {0x50, 0x06, 0x0e, 0x80, 0, 0, 0, static_cast<std::uint8_t>(n + 1)};
        nvmeblock::Name node = port;
        node[0] = 0x51;
        block.drives.push_back({port, node, 0x1A + static_cast<std::uint32_t>(n), static_cast<std::uint16_t>(0x2B + n),
                                static_cast<std::uint8_t>(1 - n), spec.subsystem_nqn});
    }
    block.host_nqn = spec.host_nqn;
    block.checksum_bias = spec.checksum ? 0u : 7u;
    return nvmeblock::bytes(block);
}

HBAParamsInfo nvme_record() {
    HBAParamsInfo r{};
    r.SelectiveLogin = 1;
    r.NVMeEnable = 1;
    return r;
}

constexpr std::uint32_t kEfiBit = 1u << 1;  // BIValid: an EFI driver in flash

const std::string kBlockHostId = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

TEST(XmlNVMeBoot, BlockAndDriverIdentity) {
    vhtest::on_view_host(nvme_host(), [] {
        SDMDevice& port = vhtest::port(kHost24);
        HBAParamsInfo r = nvme_record();
        xmltest::captured().clear();
        zefxSetCaptureHook(xmltest::capture_line);

        EXPECT_EQ(XML_PrintNVMeBootFromSANParametersAndDriveMapping(nullptr, &r, 1, 1), 8);
        // Without the NVMe view: the frame only, result 0.
        EXPECT_EQ(XML_PrintNVMeBootFromSANParametersAndDriveMapping(&port, &r, 0, 0), 0);
        EXPECT_EQ(take_parsed(), "");

        SetBfsConfigMode(BFS_MODE_UEFI);
        SetBfsConfigMode(BFS_MODE_NVME);
        port.DeviceNodeProperty.BIValid |= kEfiBit;
        bksim::flash_write("N24", kRegion, block_bytes({}));
        EXPECT_EQ(XML_PrintNVMeBootFromSANParametersAndDriveMapping(&port, &r, 1, 1), 0);
        const std::string good = take_parsed();
        EXPECT_NE(good.find("\t<UEFIBootParameters>\n\t\t<BootParam SelectiveLogin=\"1\" />\n"), std::string::npos);
        EXPECT_NE(good.find("\t<NVMESettings>\n\t\t<FC NVME=\"1\" />\n"
                            "\t\t<Host NQN=\"nqn.2014-08.org.nvmexpress:uuid:boot-host\" />\n"
                            "\t\t<Host ID=\"" +
                            kBlockHostId + "\" />\n\t</NVMESettings>\n"),
                  std::string::npos)
            << good;
        EXPECT_NE(good.find("\t\t<Storage ID=\"0\" Enabled=\"1\" WWPN=\"50:06:0e:80:00:00:00:01\" "
                            "WWNN=\"51:06:0e:80:00:00:00:01\"  NQN=\"nqn.2024-01.com.example:array\" "
                            "ControllerID=\"2b\" NamespaceID=\"1a\" />\n"),
                  std::string::npos)
            << good;
        EXPECT_NE(good.find("\t\t<Storage ID=\"7\" Enabled=\"0\" WWPN=\"00:00:00:00:00:00:00:00\" "
                            "WWNN=\"00:00:00:00:00:00:00:00\"  NQN=\"\" ControllerID=\"0\" NamespaceID=\"0\" />\n"
                            "\t</UEFIBootDriveMapping>\n\t</HBA>\n</Brenik>\n"),
                  std::string::npos)
            << good;

        // A bad block: its status, the driver's host identity, and the drive
        // lines from the block as read (nothing: zeros).
        struct Bad {
            const char* name;
            BlockSpec spec;
        };
        for (const Bad& bad : {Bad{"bad signature", {.signature = false}}, Bad{"bad checksum", {.checksum = false}}}) {
            SCOPED_TRACE(bad.name);
            bksim::flash_write("N24", kRegion, block_bytes(bad.spec));
            EXPECT_EQ(XML_PrintNVMeBootFromSANParametersAndDriveMapping(&port, &r, 0, 0), 88);
            const std::string got = take_parsed();
            EXPECT_EQ(got.find("boot-host"), std::string::npos) << got;
            EXPECT_NE(got.find("\t\t<Storage ID=\"0\" Enabled=\"0\" WWPN=\"00:00:00:00:00:00:00:00\""),
                      std::string::npos)
                << got;
            NVMEHOSTINFO host{};
            if (SDGetNVMeHostInfo(port.DeviceHandle, 0, &host) == SD_ERR_NONE) {
                const std::string nqn(reinterpret_cast<const char*>(host.HostNQN));
                EXPECT_NE(got.find("\t\t<Host NQN=\"" + nqn + "\" />"), std::string::npos) << got;
            } else {
                EXPECT_NE(got.find("\t\t<Host NQN=\"\" />\n\t\t<Host ID=\"\" />"), std::string::npos) << got;
            }
        }

        // No EFI driver: the settings and an empty mapping element.
        bksim::flash_write("N24", kRegion, block_bytes({}));
        port.DeviceNodeProperty.BIValid &= ~kEfiBit;
        EXPECT_EQ(XML_PrintNVMeBootFromSANParametersAndDriveMapping(&port, &r, 0, 1), 0);
        const std::string no_efi = take_parsed();
        EXPECT_NE(no_efi.find("\t</NVMESettings>\n\t<UEFIBootDriveMapping>\n\t</UEFIBootDriveMapping>\n\t</HBA>\n"),
                  std::string::npos)
            << no_efi;

        // A chip without NVMe boot: 121, the settings all the same.
        SDMDevice& old_chip = vhtest::port(kHost21);
        old_chip.DeviceNodeProperty.BIValid |= kEfiBit;
        EXPECT_EQ(XML_PrintNVMeBootFromSANParametersAndDriveMapping(&old_chip, &r, 1, 0), 121);
        EXPECT_NE(take_parsed().find("\t<NVMESettings>"), std::string::npos);
        zefxSetCaptureHook(nullptr);
        xmltest::reset_report_state();
    });
}

// Full-width NQN fields (256 characters, no terminator) and hostile NQNs:
// whole lines, values ending at their fields, parsed back as escaped.
TEST(XmlNVMeBoot, LongAndHostileNQNs) {
    vhtest::on_view_host(nvme_host(), [] {
        SDMDevice& port = vhtest::port(kHost24);
        HBAParamsInfo r = nvme_record();
        SetBfsConfigMode(BFS_MODE_NVME);
        port.DeviceNodeProperty.BIValid |= kEfiBit;
        xmltest::captured().clear();
        zefxSetCaptureHook(xmltest::capture_line);

        std::string long_nqn = "nqn.2024-01.com.example:";
        while (long_nqn.size() < 256) long_nqn += static_cast<char>('a' + long_nqn.size() % 26);
        struct Case {
            const char* name;
            std::string subsystem;
            std::string host;
            std::string subsystem_parsed;
            std::string host_parsed;
        };
        const Case cases[] = {
            {"full fields", long_nqn, long_nqn, long_nqn, long_nqn},
            {"hostile", kHostile, kHostile, kHostileParsed, kHostileParsed},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            bksim::flash_write("N24", kRegion, block_bytes({.subsystem_nqn = c.subsystem, .host_nqn = c.host}));
            ASSERT_EQ(XML_PrintNVMeBootFromSANParametersAndDriveMapping(&port, &r, 1, 1), 0);
            const std::string got = take_parsed();
            EXPECT_EQ(parsed_attribute(got, "Host", "NQN"), c.host_parsed);
            EXPECT_EQ(parsed_attribute(got, "Storage", "NQN"), c.subsystem_parsed);
            EXPECT_EQ(parsed_attribute(got, "Storage", "NQN", 1), c.subsystem_parsed);
            EXPECT_EQ(parsed_attribute(got, "Storage", "ControllerID", 1), "2c") << "the line goes on after the NQN";
        }
        zefxSetCaptureHook(nullptr);
        xmltest::reset_report_state();
    });
}

// ---- hostile texts from targets and callers ------------------------------------------

class HostileTexts : public titest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        xmltest::captured().clear();
        zefxSetCaptureHook(xmltest::capture_line);
    }
    void TearDown() override {
        zefxSetCaptureHook(nullptr);
        xmltest::reset_report_state();
        StoreFixture::TearDown();
    }
};

TEST_F(HostileTexts, ParseBackAsEscaped) {
    using titest::name;
    store({{3, name(0x50, 1), name(0x51, 1), {0x01, 0x02, 0x03}}});
    SDMTarget& t = add_target(name(0x50, 1), name(0x51, 1), {0x61, 0x62, 0x63});
    t.TargetType = 0;
    // A full vendor field (no terminator) and the hostile product.
    std::memcpy(t.TargetVendorId, "VENDOR12", 8);
    std::memset(t.TargetProductId, 0, sizeof t.TargetProductId);
    std::memcpy(t.TargetProductId, kHostile.data(), kHostile.size());
    SDMLun* lun = CreateNewLun();
    lun->LunID = 4;
    AddLunToLunList(&t, lun);
    const std::string target_text = "VENDOR12 " + kHostileParsed;
    TGT_LUN_DATA_ENTRY entry{};
    std::memcpy(entry.PortName, name(0x51, 1).data(), 8);

    struct Source {
        const char* name;
        std::function<void()> emit;
        const char* element;
        const char* attribute;
        std::string expected;  // empty: the element's text
    };
    const Source sources[] = {
        {"binding target text", [&] { XML_2_EmitJustOneHBATargetPersistBinding(device.get(), 0); }, "BindingInfo",
         "TargetInfo", target_text},
        {"selective LUN target text", [&] { XML_2_EmitSelectiveLunsThisOneTarget(device.get(), &t, 0); },
         "SelectiveLunInfo", "LUNInfo", target_text},
        {"single LUN target text", [&] { XML_2_EmitSelectiveSingleLunInfo(device.get(), &t, &entry, 4, 0, 0, 0, 0); },
         "SelectiveLunInfo", "LUNInfo", target_text},
        {"unsupported message", [&] { XML_PrintBootDeviceUnsupport(device.get(), 0, 0, kHostile.c_str(), 1); },
         "ErrorMsg", nullptr, " " + kHostileParsed + " "},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        s.emit();
        const std::string got = take_parsed();
        if (s.attribute != nullptr) {
            EXPECT_EQ(parsed_attribute(got, s.element, s.attribute), s.expected) << got;
        } else {
            const xmltest::Doc doc = xmltest::parse(got);
            ASSERT_TRUE(doc);
            const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), s.element);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(xmltest::content(node), s.expected);
        }
    }
}

}  // namespace
