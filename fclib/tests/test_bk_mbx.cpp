// Firmware mailbox pass-through and the security state of remote ports,
// through the SD entry points, as the simulated driver answers them.
#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bktest::json;
using bktest::OpenPorts;
using Bytes = std::vector<std::uint8_t>;
using Registers = std::vector<SD_UINT16>;

// These ids pick out the calls in the driver's journal and select the call that an injected fault
// hits.
constexpr std::uint64_t kCbMailbox = 77;
constexpr std::uint64_t kCbSecurePorts = 78;
constexpr SD_UINT16 kMbxEcho = 0x7E;  // first code past the deny list
constexpr SD_UINT16 kMbxComplete = 0x4000;

// The number n fixes both names, so a test can rebuild the expected port name with wwn_bytes(0x51,
// n) and need not keep the JSON.
json remote(std::uint32_t n, const char* kind, std::uint32_t port_id, int auth_state) {
    return {{"kind", kind},
            {"wwnn", bktest::wwn(0x50, n)},
            {"wwpn", bktest::wwn(0x51, n)},
            {"port_id", port_id},
            {"auth_state", auth_state}};
}

// Port 1 (0x2281) with five remote ports and an NPIV port without any;
// port 2 on a 0x2261 adapter, whose driver has no port-security view.
json mbx_host() {
    // The order matters: the driver's reply lists the ports in this order, and the test that reads
    // the entries expects the authentication states 1, 2, 3, 0, 4 one after another.
    const json remotes = json::array({remote(1, "scsi_target", 0x0A0B0C, 1), remote(2, "scsi_target", 0x010200, 2),
                                      remote(3, "nvme_target", 0x010300, 3), remote(4, "initiator", 0x010400, 0),
                                      remote(5, "scsi_target", 0x010500, 4)});
    return bktest::host(json::array({
        bktest::adapter("SEC1", 0x2281,
                        json::array({bktest::function(0x41, 0, 0,
                                                      json::array({bktest::phys_port(1, {{"remote_ports", remotes}}),
                                                                   bktest::virt_port(11, 1)}))})),
        bktest::adapter("OLD1", 0x2261,
                        json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(2)}))})),
    }));
}

class MbxSecure : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bktest::use_host(mbx_host());
        ports_ = std::make_unique<OpenPorts>();
        // The accessors below rely on this count and on the load order: physical port 1, its NPIV
        // port 11, then port 2 on the other adapter.
        ASSERT_EQ(ports_->size(), 3u);
    }
    void TearDown() override {
        // The ports are closed before the description changes, since the library keeps its loaded
        // list until the last close; the next test could otherwise run on this host's ports.
        ports_.reset();
        bksim::use_default_description();
    }
    int port1() const { return (*ports_)[0]; }
    int vport() const { return (*ports_)[1]; }
    int old_port() const { return (*ports_)[2]; }
    // Handles count up from 1, so with three ports this is 103, which no port has.
    int bad_handle() const { return (*ports_)[2] + 100; }

    std::unique_ptr<OpenPorts> ports_;
};

// Filters the journal by callback and keeps the order of the calls, so that other driver calls
// made by the library do not upset the counts.
std::vector<bksim::JournalEntry> calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    std::vector<bksim::JournalEntry> out;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(out),
                 [&](const bksim::JournalEntry& e) { return e.callback_id == callback; });
    return out;
}
// Reads the low byte first: 0x20, 0x00 gives 32. at() throws if the recorded head is too short,
// where plain indexing would read past it.
std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// ---------------------------------------------------------------------------
// Mailbox

TEST_F(MbxSecure, MailboxCommandRunsAndReturnsItsOutputRegisters) {
    // The outputs start as 0xEEEE, a value the command does not return here, so a register left
    // unwritten shows up. On success register 0 holds the completion status and the others echo
    // the inputs.
    Registers in{kMbxEcho, 1, 2, 3, 4, 5, 6, 7}, out(8, 0xEEEE);
    ASSERT_EQ(SDMailboxPassthru(port1(), 0, in.data(), 8, out.data(), 8), SD_ERR_NONE);
    EXPECT_EQ(out, (Registers{kMbxComplete, 1, 2, 3, 4, 5, 6, 7}));

    // Fewer outputs than the command gives: only those are written.
    out.assign(8, 0xEEEE);
    ASSERT_EQ(SDMailboxPassthru(port1(), 0, in.data(), 8, out.data(), 3), SD_ERR_NONE);
    EXPECT_EQ(out, (Registers{kMbxComplete, 1, 2, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}));
}

TEST_F(MbxSecure, MailboxCountsAreSentClamped) {
    // 40 registers exceed the 32 that one command carries, so a count of 40 has to be cut to 32
    // and a count of -1 raised to 0.
    Registers in(40, 0), out(40, 0xEEEE);
    in[0] = kMbxEcho;
    in[1] = 0x1234;
    bksim::start_journal();
    // With the output count clamped to 0 this call writes nothing, so out still holds 0xEEEE when
    // the second call runs.
    ASSERT_EQ(SDMailboxPassthru(port1(), 0, in.data(), 40, out.data(), -1), SD_ERR_NONE);
    ASSERT_EQ(SDMailboxPassthru(port1(), 0, in.data(), -1, out.data(), 40), SD_ERR_NONE);
    const auto sent = calls_of(bksim::stop_journal(), kCbMailbox);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(le16(sent[0].head, 8), 32);  // mbx_in_count
    EXPECT_EQ(le16(sent[0].head, 10), 0);  // mbx_out_count
    EXPECT_EQ(le16(sent[0].head, 12), kMbxEcho);
    EXPECT_EQ(le16(sent[1].head, 8), 0);
    EXPECT_EQ(le16(sent[1].head, 10), 32);
    // in[0] holds the echo code, yet a zero stands in its place: with a count of 0 the caller's
    // registers are not copied.
    EXPECT_EQ(le16(sent[1].head, 12), 0);  // no input register sent
    // The second call ran command 0 (no inputs); 32 outputs came back and
    // the caller's registers past them are untouched.
    EXPECT_EQ(out[0], kMbxComplete);
    EXPECT_TRUE(std::all_of(out.begin() + 1, out.begin() + 32, [](SD_UINT16 r) { return r == 0; }));
    EXPECT_TRUE(std::all_of(out.begin() + 32, out.end(), [](SD_UINT16 r) { return r == 0xEEEE; }));
}

TEST_F(MbxSecure, MailboxRefusalsSendNothing) {
    Registers out(4);
    struct Case {
        const char* name;
        int device;
        SD_UINT16 code;
        bool null_in;
        bool null_out;
        SDStatusCode expected;
    };
    // The rows fix the order of the checks: a denied code is refused even on an unknown handle,
    // and the handle counts only once the code has passed. 0x7D is the last denied code, next to
    // the accepted 0x7E.
    const Case cases[] = {
        {"denied 0x0B", port1(), 0x0B, false, false, SD_ERR_INVALID_REQUEST},
        {"denied 0x7D", port1(), 0x7D, false, false, SD_ERR_INVALID_REQUEST},
        {"denied before the handle", bad_handle(), 0x0B, false, false, SD_ERR_INVALID_REQUEST},
        {"no inputs", port1(), 0, true, false, SD_ERR_INVALID_PARAMETER},
        {"no outputs", port1(), 0, false, true, SD_ERR_INVALID_PARAMETER},
        {"unknown handle", bad_handle(), kMbxEcho, false, false, SD_ERR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        Registers in{c.code, 0, 0, 0};
        bksim::start_journal();
        EXPECT_EQ(
            SDMailboxPassthru(c.device, 0, c.null_in ? nullptr : in.data(), 4, c.null_out ? nullptr : out.data(), 4),
            c.expected)
            << c.name;
        // The refusal must come from the library itself, so the driver may not see a mailbox call
        // even where the handle is valid.
        EXPECT_TRUE(calls_of(bksim::stop_journal(), kCbMailbox).empty()) << c.name;
    }
}

TEST_F(MbxSecure, MailboxFailuresAreTranslated) {
    Registers in{0x0099, 0, 0, 0}, out(4, 0xEEEE);
    EXPECT_EQ(SDMailboxPassthru(port1(), 0, in.data(), 4, out.data(), 4), 0x2000006Fu);  // unknown command
    // A failed command leaves the output registers alone, so callers must test the status before
    // reading them.
    EXPECT_EQ(out, Registers(4, 0xEEEE));
    in[0] = kMbxEcho;
    // This time the call itself fails, with no firmware status to translate, and the result is the
    // general SD_ERR_UNKNOWN.
    bksim::inject_transport_failure(1, kCbMailbox);
    EXPECT_EQ(SDMailboxPassthru(port1(), 0, in.data(), 4, out.data(), 4), SD_ERR_UNKNOWN);
    EXPECT_EQ(out, Registers(4, 0xEEEE));
}

// ---------------------------------------------------------------------------
// Port security

// A caller's record of `entries` entries, every byte 0xEE, with PortCount
// set; `size` bytes are passed (the rest guards against writes past it).
struct SecureRecord {
    // The buffer has 64 bytes more than the record needs. For five entries that is 40 + 5 * 72 =
    // 400 bytes of record, then the guard.
    explicit SecureRecord(std::size_t entries, std::uint8_t port_count)
        : bytes(offsetof(SECUREPORTINFO, Ports) + entries * sizeof(SECUREPORTENTRY) + 64, 0xEE) {
        info()->PortCount = port_count;
    }
    SECUREPORTINFO* info() { return reinterpret_cast<SECUREPORTINFO*>(bytes.data()); }
    // Returns raw bytes, so tests can check offsets within an entry. An index equal to the number
    // of entries points at the guard.
    const std::uint8_t* entry(std::size_t i) const {
        return bytes.data() + offsetof(SECUREPORTINFO, Ports) + i * sizeof(SECUREPORTENTRY);
    }
    std::vector<std::uint8_t> bytes;  // operator new aligns it for the record
};

// The size passed to the library leaves the guard out: five entries give 400 and none gives 40,
// the header alone.
SD_UINT32 record_size(std::size_t entries) {
    return static_cast<SD_UINT32>(offsetof(SECUREPORTINFO, Ports) + entries * sizeof(SECUREPORTENTRY));
}

TEST_F(MbxSecure, SecurePortsFillEntriesFromOffsetForty) {
    SecureRecord rec(5, 5);
    ASSERT_EQ(SDGetSecurePortInfo(port1(), 0, rec.info(), record_size(5)), SD_ERR_NONE);
    EXPECT_EQ(rec.info()->PortCount, 5);
    EXPECT_EQ(rec.info()->Version, 1);
    // Works on a copy of the entry's 72 bytes. The remote port id 0x0A0B0C is stored high byte
    // first, so it reads 0A 0B 0C.
    const Bytes first(rec.entry(0), rec.entry(0) + sizeof(SECUREPORTENTRY));
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{0x0A, 0x0B, 0x0C, 0xEE}));  // RemotePID[3] untouched
    const auto wwpn = bktest::wwn_bytes(0x51, 1);
    EXPECT_EQ(Bytes(first.begin() + 4, first.begin() + 12), Bytes(wwpn.begin(), wwpn.end()));
    EXPECT_EQ(first[12], 1);                                                  // RemoteType: SCSI target
    EXPECT_EQ(first[13], 1);                                                  // RemoteState
    EXPECT_EQ(first[14], 1);                                                  // AuthState
    EXPECT_EQ(first[15], 1);                                                  // Version
    EXPECT_EQ(Bytes(first.begin() + 16, first.end()), Bytes(72 - 16, 0xEE));  // SrcPID and reserved untouched
    // Every entry in reply order.
    const std::uint8_t auth[] = {1, 2, 3, 0, 4};
    for (std::size_t i = 0; i < 5; ++i) {
        // Remote ports are numbered from 1 and entries from 0, hence i + 1.
        const auto w = bktest::wwn_bytes(0x51, static_cast<std::uint32_t>(i + 1));
        EXPECT_TRUE(std::equal(w.begin(), w.end(), rec.entry(i) + 4)) << i;
        EXPECT_EQ(rec.entry(i)[14], auth[i]) << i;
    }
    // Entry 5 is the guard behind the last entry, which the call must not touch.
    EXPECT_EQ(Bytes(rec.entry(5), rec.entry(5) + 64), Bytes(64, 0xEE));
}

TEST_F(MbxSecure, SecurePortsTooSmallARecordIsToldTheCount) {
    struct Case {
        const char* name;
        std::uint8_t port_count;
        std::size_t entries;  // the record's size in entries
    };
    // Either limit alone is enough to refuse: PortCount 2 in a record sized for five, or PortCount
    // 5 with a size of 40 + 4 * 72 = 328 bytes. A size of 40 is still a valid header, so it gets
    // the count back and not a parameter error.
    const Case cases[] = {{"PortCount 2 of 5", 2, 5}, {"size for 4 of 5", 5, 4}, {"size for none", 255, 0}};
    for (const Case& c : cases) {
        SecureRecord rec(5, c.port_count);
        EXPECT_EQ(SDGetSecurePortInfo(port1(), 0, rec.info(), record_size(c.entries)), SD_ERR_BUFFER_TOO_SMALL)
            << c.name;
        EXPECT_EQ(rec.info()->PortCount, 5) << c.name;
        // PortCount is byte 0 and the only byte that may change. No partial list is written, so
        // the caller can enlarge the record to the returned count and call again.
        EXPECT_EQ(Bytes(rec.bytes.begin() + 1, rec.bytes.end()), Bytes(rec.bytes.size() - 1, 0xEE)) << c.name;
    }
}

TEST_F(MbxSecure, SecurePortsRefusalsSendNothing) {
    struct Case {
        const char* name;
        int device;
        bool null_record;
        SD_UINT32 size;
        SDStatusCode expected;
    };
    // 39 is one byte short of the header. Size and pointer are checked before the handle, so an
    // unknown handle with size 39 still gives the parameter error.
    const Case cases[] = {
        {"size 39", port1(), false, 39, SD_ERR_INVALID_PARAMETER},
        {"size 0", port1(), false, 0, SD_ERR_INVALID_PARAMETER},
        {"no record", port1(), true, record_size(5), SD_ERR_INVALID_PARAMETER},
        {"bad handle, size 39", bad_handle(), false, 39, SD_ERR_INVALID_PARAMETER},
        {"unknown handle", bad_handle(), false, record_size(5), SD_ERR_INVALID_HANDLE},
        {"0x2261 adapter", old_port(), false, record_size(5), SD_ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SecureRecord rec(5, 5);
        bksim::start_journal();
        EXPECT_EQ(SDGetSecurePortInfo(c.device, 0, c.null_record ? nullptr : rec.info(), c.size), c.expected) << c.name;
        EXPECT_TRUE(calls_of(bksim::stop_journal(), kCbSecurePorts).empty()) << c.name;
        // Unlike a record that is too small, these refusals leave PortCount as the caller set it,
        // so it must not be taken for the number of ports.
        EXPECT_EQ(rec.info()->PortCount, 5) << c.name;
    }
}

TEST_F(MbxSecure, SecurePortsOfAnNpivPortAndDriverFailures) {
    SecureRecord rec(1, 1);
    EXPECT_EQ(SDGetSecurePortInfo(vport(), 0, rec.info(), record_size(1)), SD_ERR_NONE);
    // Having no remote ports is a success with a count of 0, and the entry space stays unwritten.
    EXPECT_EQ(rec.info()->PortCount, 0);
    EXPECT_EQ(rec.entry(0)[0], 0xEE);

    SecureRecord failed(5, 5);
    bksim::inject_status(1, kCbSecurePorts, 2);
    EXPECT_EQ(SDGetSecurePortInfo(port1(), 0, failed.info(), record_size(5)), SD_ERR_DEVICE_BUSY);
    // A driver failure leaves the record as it was, so a PortCount of 5 here is the caller's own
    // value and not a result.
    EXPECT_EQ(failed.info()->PortCount, 5);
    EXPECT_EQ(failed.entry(0)[0], 0xEE);
}

}  // namespace
