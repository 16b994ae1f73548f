// White-box tests over the simulated host: the driver's target/LUN data list
// and WWPN to SCSI address map as the library reads them, and the NVMe target
// list the loader builds from the port summary.
#include "bk_api.h"
#include "bk_nvme.h"
#include "bk_scsi.h"
#include "bk_scsi_host.h"

#include "bksim/control.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bktest::kScsiHost;
using Bytes = std::vector<std::uint8_t>;
using Wwpn = std::array<std::uint8_t, 8>;

constexpr std::uint64_t kCbTgtLunList = 46;
constexpr std::uint64_t kCbWwpnToAddr = 47;
// Entry i starts at kListHeader + i * kEntry: 32, 4160 and 8288 for the first three. An entry's
// LUN bytes begin 32 bytes into it, which leaves 4096 of its 4128 bytes for them.
constexpr std::size_t kListHeader = 32;
constexpr std::size_t kEntry = 4128;
constexpr std::uint8_t kUntouched = 0xEE;

// Builds the value from the highest byte down, so bytes 01 02 with width 2 give 0x0201. The width
// may be at most 4, and at() throws rather than reading past the buffer.
std::uint32_t le(const Bytes& b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// Keeps the journal order and drops calls with other callback ids, so the tests can count exactly
// the calls they care about.
std::vector<bksim::JournalEntry> of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    std::vector<bksim::JournalEntry> out;
    for (const auto& e : journal)
        if (e.callback_id == callback) out.push_back(e);
    return out;
}

class RemoteModel : public bktest::ScsiHostTest {
protected:
    bk_priv_db* pdb(std::uint32_t instance = 0) { return bkfcapi_get_pdb_from_user_instance(instance); }

    // The list as the library copies it into a caller's buffer of `size`
    // bytes (pre-filled so that bytes it does not write stay visible).
    std::uint32_t list(Bytes& out, std::uint32_t size) {
        // assign both resizes and refills, so nothing from an earlier call on the same buffer can
        // be mistaken for new output.
        out.assign(size, kUntouched);
        return bkfcapi_get_tgt_lun_data_list(pdb(), out.data(), size);
    }
};

// ---------------------------------------------------------------------------
// Target/LUN data list (callback 46)

TEST_F(RemoteModel, TargetLunListHasOneEntryPerScsiTargetWithEnabledLunBits) {
    struct Target {
        Wwpn wwpn;
        // This is how many LUNs there are, not the highest number: LUNs 0 and 5 give a count of 2.
        std::uint16_t lun_count;
        std::vector<std::uint16_t> luns;
        std::array<std::uint8_t, 4> port_id;
    };
    const Target expected[] = {
        {bktest::kDiskWwpn, 3, {0, 1, 2}, {0, 0x01, 0x01, 0x01}},
        {bktest::kNoRlcWwpn, 2, {0, 5}, {0, 0x01, 0x01, 0x02}},
        {bktest::kNoUnitWwpn, 2, {0, 1}, {0, 0x01, 0x01, 0x03}},
    };
    Bytes out;
    const std::uint32_t size = bk::kTgtLunResponseBytes;
    // The journal brackets the single library call, so the later count of one also shows that the
    // library does not repeat the request.
    bksim::start_journal();
    ASSERT_EQ(list(out, size), 0u);
    const auto sent = of(bksim::stop_journal(), kCbTgtLunList);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(le(sent[0].head, 8, 4), size) << "response_length is the caller's size";

    EXPECT_EQ(le(out, 0, 2), 1u) << "Version";
    ASSERT_EQ(le(out, 2, 2), 3u) << "the SCSI targets only: the NVMe target has no entry";
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::size_t e = kListHeader + i * kEntry;
        const Target& t = expected[i];
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(Bytes(out.begin() + e + 8, out.begin() + e + 16), Bytes(t.wwpn.begin(), t.wwpn.end()));
        EXPECT_EQ(le(out, e + 16, 2), t.lun_count);
        EXPECT_EQ(Bytes(out.begin() + e + 24, out.begin() + e + 28), Bytes(t.port_id.begin(), t.port_id.end()));
        // Data: one byte per LUN number, bit 7 for an enabled LUN.
        Bytes flags(16, 0);
        // For LUNs 0 and 5, bytes 0 and 5 become 0x80 and the other fourteen stay 0, so the
        // comparison also rejects LUNs reported as enabled by mistake.
        for (const std::uint16_t lun : t.luns) flags[lun] = 0x80;
        EXPECT_EQ(Bytes(out.begin() + e + 32, out.begin() + e + 48), flags);

        // The same port through the WWPN map: the entry's bus and target id.
        bk::EXT_SCSI_ADDR addr{};
        ASSERT_EQ(bkfcapi_wwpn_to_scsiaddr(pdb(), t.wwpn.data(), 8, &addr), 0u);
        // The entry holds bus and target as single bytes at offsets 18 and 19. Comparing them with
        // the map's answer ties the two callbacks to the same numbering.
        EXPECT_EQ(addr.Bus, out[e + 18]);
        EXPECT_EQ(addr.Target, out[e + 19]);
    }
    // Only what the driver returned is copied.
    const std::size_t end = kListHeader + 3 * kEntry;
    // With three entries the data ends at 32 + 3 * 4128 = 12416. The first byte after it and the
    // last byte of the buffer must keep the fill.
    EXPECT_EQ(out[end], kUntouched);
    EXPECT_EQ(out.back(), kUntouched);
}

TEST_F(RemoteModel, TargetLunListStaysInsideTheCallersSize) {
    Bytes out;
    // Room for one entry and a bit: one entry, nothing written past it.
    const std::uint32_t one = kListHeader + kEntry + 100;
    bksim::start_journal();
    ASSERT_EQ(list(out, one), 0u);
    const auto sent = of(bksim::stop_journal(), kCbTgtLunList);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(le(sent[0].head, 8, 4), one);
    EXPECT_EQ(le(out, 2, 2), 1u);
    EXPECT_EQ(Bytes(out.begin() + kListHeader + 8, out.begin() + kListHeader + 16),
              Bytes(bktest::kDiskWwpn.begin(), bktest::kDiskWwpn.end()));
    // The 100 bytes beyond the one whole entry cannot hold another, and no part of a second entry
    // may be written there.
    EXPECT_EQ(Bytes(out.begin() + kListHeader + kEntry, out.end()), Bytes(100, kUntouched));

    // A caller size above the record's buffer asks for what the record holds.
    std::vector<std::uint8_t> big(bk::kTgtLunResponseBytes + 4096, kUntouched);
    bksim::start_journal();
    ASSERT_EQ(bkfcapi_get_tgt_lun_data_list(pdb(), big.data(), static_cast<std::uint32_t>(big.size())), 0u);
    const auto capped = of(bksim::stop_journal(), kCbTgtLunList);
    ASSERT_EQ(capped.size(), 1u);
    // The caller offers 4096 bytes more than the record can hold, yet the request carries the
    // record's own size. Passing the caller's size on would let the driver answer with more than
    // the record has room for.
    EXPECT_EQ(le(capped[0].head, 8, 4), bk::kTgtLunResponseBytes);
    EXPECT_EQ(le(big, 2, 2), 3u);
}

TEST_F(RemoteModel, TargetLunListFailuresLeaveTheCallersListAlone) {
    struct Case {
        const char* name;
        std::uint32_t size;
        // A plain function pointer is enough because the lambdas capture nothing. It runs just
        // before the call it is meant to disturb.
        void (*inject)();
        std::uint32_t expected;
    };
    // 31 is one byte short of the 32-byte header and gives 6. A driver status comes back unchanged
    // as 9, while a channel failure is reported as 1.
    const Case cases[] = {
        {"too small for the header", 31, [] {}, 6},
        {"driver status", 4096, [] { bksim::inject_status(kScsiHost, kCbTgtLunList, 9); }, 9},
        {"channel failure", 4096, [] { bksim::inject_transport_failure(kScsiHost, kCbTgtLunList); }, 1},
    };
    for (const Case& c : cases) {
        c.inject();
        Bytes out;
        EXPECT_EQ(list(out, c.size), c.expected) << c.name;
        // Compares the whole buffer, so even a header written before the failure was noticed would
        // be caught.
        EXPECT_EQ(out, Bytes(c.size, kUntouched)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// WWPN to SCSI address (callback 47)

TEST_F(RemoteModel, WwpnMapsToTheTargetsAddressAndOthersAnswerNoSuchDevice) {
    struct Case {
        const char* name;
        Wwpn wwpn;
        std::uint32_t status;
        std::uint16_t target;
    };
    const Case cases[] = {
        {"first target", bktest::kDiskWwpn, 0, 0},      {"second target", bktest::kNoRlcWwpn, 0, 1},
        {"third target", bktest::kNoUnitWwpn, 0, 2},    {"NVMe target", bktest::kNvmeWwpn, 9, 0},
        {"unknown", bktest::wwn_bytes(0x50, 99), 9, 0},
    };
    for (const Case& c : cases) {
        // Bus 0, target 0 is a valid answer for the first disk, so the address starts as 0xBEEF to
        // tell a written zero from an untouched field.
        bk::EXT_SCSI_ADDR addr{0xBEEF, 0xBEEF, 0xBEEF};
        bksim::start_journal();
        EXPECT_EQ(bkfcapi_wwpn_to_scsiaddr(pdb(), c.wwpn.data(), 8, &addr), c.status) << c.name;
        const auto sent = of(bksim::stop_journal(), kCbWwpnToAddr);
        // One call is expected for failing names too: the library asks the driver about an unknown
        // WWPN instead of answering by itself.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(Bytes(sent[0].head.begin() + 8, sent[0].head.begin() + 16), Bytes(c.wwpn.begin(), c.wwpn.end()))
            << c.name;
        if (c.status == 0) {
            EXPECT_EQ(addr.Bus, 0) << c.name;
            EXPECT_EQ(addr.Target, c.target) << c.name;
            EXPECT_EQ(addr.Lun, 0) << c.name;
        } else {
            EXPECT_EQ(addr.Bus, 0xBEEF) << c.name << ": untouched on failure";
            EXPECT_EQ(addr.Target, 0xBEEF) << c.name;
        }
    }
    bk::EXT_SCSI_ADDR addr{0xBEEF, 0xBEEF, 0xBEEF};
    bksim::inject_transport_failure(kScsiHost, kCbWwpnToAddr);
    // A channel failure gives 1, which keeps it apart from the driver's 9 for a name it does not
    // map.
    EXPECT_EQ(bkfcapi_wwpn_to_scsiaddr(pdb(), bktest::kDiskWwpn.data(), 8, &addr), 1u);
    EXPECT_EQ(addr.Target, 0xBEEF);
}

TEST_F(RemoteModel, TheMappedAddressReachesTheLunTheWwpnDoes) {
    // The unit serial page names the target's WWPN and the LUN, so equal
    // pages mean the same LUN.
    const std::pair<Wwpn, std::uint16_t> luns[] = {
        {bktest::kDiskWwpn, 2}, {bktest::kNoRlcWwpn, 5}, {bktest::kNoUnitWwpn, 1}};
    // A SCSI INQUIRY with the vital product data bit set, asking for page 0x80, the unit serial
    // number. The 64 in byte 4 is the allocation length and must match the reply buffers below.
    std::array<std::uint8_t, 6> serial_page{0x12, 1, 0x80, 0, 64, 0};
    for (const auto& [wwpn, lun] : luns) {
        bk::EXT_SCSI_ADDR addr{};
        ASSERT_EQ(bkfcapi_wwpn_to_scsiaddr(pdb(), wwpn.data(), 8, &addr), 0u);
        TARGETINFORMATION target{};
        target.TargetID = addr.Target;
        target.LUN = lun;
        DESTINATIONADDRESS dest{};
        dest.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
        std::memcpy(dest.AddressUsing.PortWWN, wwpn.data(), 8);
        dest.LunNumber = lun;
        // Both buffers start zeroed, so bytes beyond a short reply are equal and the full 64 bytes
        // can be compared.
        Bytes by_address(64, 0), by_wwpn(64, 0);
        ASSERT_EQ(
            SDSendScsiPassThru(port(), &target, serial_page.data(), 6, nullptr, 0, by_address.data(), 64, nullptr, 0),
            SD_ERR_NONE);
        ASSERT_EQ(
            SDSendScsiPassThruFC(port(), &dest, serial_page.data(), 6, nullptr, 0, by_wwpn.data(), 64, nullptr, 0),
            SD_ERR_NONE);
        // The page code and a nonzero page length are checked first, because two empty replies
        // would also compare equal.
        EXPECT_EQ(by_address[1], 0x80);
        EXPECT_GT(by_address[3], 0) << "a serial number";
        EXPECT_EQ(by_address, by_wwpn) << "LUN " << lun;
    }
}

// ---------------------------------------------------------------------------
// NVMe targets as loaded

TEST_F(RemoteModel, LoaderListsOnlyNvmeTargetsWithControllersAndQueueIdsInOrder) {
    const bk_priv_db* phys = pdb(0);
    ASSERT_NE(phys, nullptr);
    // Must be an ASSERT: front() on an empty list is undefined, so the test has to stop here if
    // the target is absent.
    ASSERT_EQ(phys->nvme_tgt_list.size(), 1u) << "the three SCSI targets are not NVMe targets";
    const bk_nvme_tgt& t = phys->nvme_tgt_list.front();
    EXPECT_EQ(Bytes(t.wwpn, t.wwpn + 8), Bytes(bktest::kNvmeWwpn.begin(), bktest::kNvmeWwpn.end()));
    const auto wwnn = bktest::wwn_bytes(0x41, 1);
    EXPECT_EQ(Bytes(t.wwnn, t.wwnn + 8), Bytes(wwnn.begin(), wwnn.end()));
    // The loader's list puts the zero byte of the port id last, while the target/LUN list entries
    // above have it first.
    EXPECT_EQ(Bytes(t.port_id, t.port_id + 4), (Bytes{0x01, 0x02, 0x01, 0x00}));
    EXPECT_EQ(t.tgt_no, 3u) << "numbered after the three SCSI targets";
    ASSERT_EQ(t.ctrl_list.size(), 2u);
    EXPECT_EQ(t.ctrl_list[0].ctrl_no, 3);
    // Queue 0 comes first for both controllers. The second one's list is 0 and 4, so ids are kept
    // as reported and gaps are not filled.
    EXPECT_EQ(t.ctrl_list[0].qid_list, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(t.ctrl_list[1].ctrl_no, 5);
    EXPECT_EQ(t.ctrl_list[1].qid_list, (std::vector<std::uint16_t>{0, 4}));
    EXPECT_TRUE(t.lun_list.empty()) << "no REPORT LUNS yet";
    EXPECT_FALSE(t.is_pnic_valid);

    const bk_priv_db* virt = pdb(1);
    ASSERT_NE(virt, nullptr);
    // Instance 1 has its own record, and the target found through instance 0 must not appear in
    // it.
    EXPECT_TRUE(virt->nvme_tgt_list.empty());
}

}  // namespace
