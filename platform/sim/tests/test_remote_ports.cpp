// Remote ports of the simulated host: SCSI pass-through and scripts, the
// target/LUN list, NVMe targets, CT and ELS pass-through, RNID, mailbox and
// port security, all from the built-in host's model.
#include "bksim/constants.h"
#include "brenik/testing/ct_frames.h"
#include "sim_test_util.h"

#include <array>

using namespace simtest;

namespace {

// The helpers below fill a zeroed record byte by byte, pass it to bksim::invoke and hand it back
// with the answer written over the request; the tests then read results from fixed offsets. Where
// a test queues a scripted reply first, the driver uses it up before the simulated device answers
// for itself again. Requests go to this port by default. Some tests name host 4, which is not on a
// fabric, or virtual port 5 to get a refusal.
constexpr std::uint64_t kHost = 3;                                          // fabric port of the built-in host
// Target number 0 on this port, with port id 01 05 00. Tests reach it by name, by target number or
// by port id, and all three must lead to the same device.
const bksim::Wwn kTarget1{0x50, 0x06, 0x0e, 0x80, 0x12, 0x34, 0x56, 0x01};  // LUNs 0-7
// Target number 1: the numbers count SCSI targets in order.
const bksim::Wwn kTarget2{0x50, 0x06, 0x0e, 0x80, 0x12, 0x34, 0x57, 0x01};  // LUNs 0, 5; no REPORT LUNS
const bksim::Wwn kNvme{0x20, 0x01, 0x00, 0x11, 0x0d, 0xab, 0xcd, 0x00};

// Replaces the default description with the built-in host, so the names, LUNs, port ids and
// namespaces expected below have to match that model.
class RemotePorts : public SimTest {
protected:
    std::string description() const override { return std::string(bksim::builtin_description()); }
};

// Overwrites bytes in place and does not grow the record, so the record must already reach to at +
// b.size().
void put_bytes(std::vector<std::uint8_t>& r, std::size_t at, std::span<const std::uint8_t> b) {
    std::copy(b.begin(), b.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
}

// Callback 30 by WWPN (sub-code 1) or by bus/target (sub-code 0).
struct Scsi {
    Answer a;
    // The data area starts at 376 and is 262144 bytes long, which puts the status at 262520.
    std::uint32_t status() const { return static_cast<std::uint32_t>(le(a.record, 262520, 4)); }
    // With status 15 this holds the SCSI status byte: 2 for CHECK CONDITION, 0x18 for RESERVATION
    // CONFLICT.
    std::uint32_t detail() const { return static_cast<std::uint32_t>(le(a.record, 262524, 4)); }
    // The field works both ways: the caller puts the transfer size in, and the driver replaces it
    // with the number of bytes moved. An INQUIRY sent with 255 comes back with 36.
    std::size_t length() const { return le(a.record, 372, 4); }
    std::vector<std::uint8_t> data(std::size_t n) const { return bytes_at(a.record, 376, n); }
    // Takes its length from the answer, so a reply without sense data gives an empty vector even
    // though 96 bytes were offered.
    std::vector<std::uint8_t> sense() const { return bytes_at(a.record, 116, le(a.record, 114, 2)); }
};

// Sends one SCSI command. With a wwpn the target number is ignored; without one the target is
// addressed by bus 0 and that number. The data area stays zero on the way in, so a command that
// sends data has to build its own record.
Scsi scsi(std::optional<bksim::Wwn> wwpn, std::uint16_t target, std::uint16_t lun, std::vector<std::uint8_t> cdb,
          std::size_t length = 255, std::uint8_t direction = 1, std::uint64_t host = kHost) {
    Scsi s;
    s.a.record.assign(record_size(kFc, 30), 0);
    auto& r = s.a.record;
    put_le(r, 0, 8, host);
    if (wwpn) {
        // The two forms keep the LUN in different places, 38 beside the name and 16 beside the
        // target number. Sub-code 0 needs no write because the record starts zeroed.
        put_le(r, 8, 4, 1);
        put_bytes(r, 26, *wwpn);
        put_le(r, 38, 2, lun);
    } else {
        put_le(r, 14, 2, target);
        put_le(r, 16, 2, lun);
    }
    r[40] = direction;
    // The true length is stored while at most 16 bytes are copied into the command field. A
    // 17-byte command thus reaches the driver as too long without spilling into the next fields.
    r[41] = static_cast<std::uint8_t>(cdb.size());
    put_bytes(r, 42, std::span(cdb).first(std::min<std::size_t>(cdb.size(), 16)));
    put_le(r, 114, 2, 96);
    put_le(r, 372, 4, length);
    s.a.transport = bksim::invoke(kFc, 30, r);
    return s;
}

// Byte 4 is the allocation length, 36 bytes, which covers the standard INQUIRY data up to the
// revision.
const std::vector<std::uint8_t> kInquiry{0x12, 0, 0, 0, 36, 0};
const std::vector<std::uint8_t> kReadCap10{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Bytes 6 to 9 hold the allocation length, most significant byte first: 00 00 01 00 is 256.
const std::vector<std::uint8_t> kReportLuns{0xA0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

TEST_F(RemotePorts, BothAddressFormsReachTheSameLun) {
    const Scsi by_wwpn = scsi(kTarget1, 0, 3, kInquiry);
    const Scsi by_address = scsi(std::nullopt, 0, 3, kInquiry);
    ASSERT_EQ(by_wwpn.status(), 0u);
    EXPECT_EQ(by_wwpn.length(), 36u);
    EXPECT_EQ(by_wwpn.data(36), by_address.data(36));
    // Vendor and product are fixed-width fields at bytes 8 and 16 of the INQUIRY data, filled up
    // with spaces, so the spaces are part of the comparison.
    EXPECT_EQ(text_at(by_wwpn.a.record, 376 + 8, 8), "BRENIK  ");
    EXPECT_EQ(text_at(by_wwpn.a.record, 376 + 16, 16), "SIMDISK         ");

    const Scsi cap = scsi(kTarget1, 0, 3, kReadCap10, 8);
    // READ CAPACITY returns the last block address, 0x1FFFFF, followed by the block size, 0x200.
    // That makes 0x200000 blocks of 512 bytes, or 1 GiB.
    EXPECT_EQ(cap.data(8), (std::vector<std::uint8_t>{0x00, 0x1F, 0xFF, 0xFF, 0, 0, 0x02, 0x00}));
    const Scsi luns = scsi(kTarget1, 0, 0, kReportLuns, 256);
    // The list length counts bytes, 8 LUNs at 8 bytes each, and leaves out the 8-byte header.
    EXPECT_EQ(luns.data(4), (std::vector<std::uint8_t>{0, 0, 0, 64}));
    // The header takes bytes 0 to 7 and LUN 0 bytes 8 to 15, so byte 17 is the number in the
    // second entry.
    EXPECT_EQ(luns.data(24)[17], 1u);
}

TEST_F(RemotePorts, UnknownTargetsAndNvmeWwpnsAnswerNoSuchDevice) {
    EXPECT_EQ(scsi(kNvme, 0, 1, kInquiry).status(), 9u) << "an NVMe target has no SCSI path";
    EXPECT_EQ(scsi(bksim::Wwn{1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, kInquiry).status(), 9u);
    EXPECT_EQ(scsi(std::nullopt, 77, 0, kInquiry).status(), 9u);
    // The target exists here, so the overlong command gives 6 (bad request) where the unknown
    // devices above give 9.
    EXPECT_EQ(scsi(kTarget1, 0, 0, std::vector<std::uint8_t>(17, 0x12)).status(), 6u);
}

TEST_F(RemotePorts, AbsentLunsAndUnsupportedReportLuns) {
    // Target 2 has LUNs 0 and 5 and answers 0x20 for the others.
    const Scsi absent = scsi(kTarget2, 0, 3, kInquiry);
    EXPECT_EQ(absent.status(), 0u);
    // INQUIRY succeeds even for an absent LUN, and the first data byte carries the news. The top
    // three bits of 0x20 are 001, no device connected now; 0x7F has 011, no device possible there.
    // Other commands to the same LUN fail with status 15.
    EXPECT_EQ(absent.data(1)[0], 0x20);
    EXPECT_EQ(scsi(kTarget2, 0, 3, kReadCap10, 8).status(), 15u);
    EXPECT_EQ(scsi(kTarget2, 0, 5, kReadCap10, 8).status(), 0u);
    const Scsi rl = scsi(kTarget2, 0, 0, kReportLuns, 256);
    EXPECT_EQ(rl.status(), 15u);
    EXPECT_EQ(rl.detail(), 2u);
    // Ends the test before the sense bytes are indexed if there are too few. Byte 0 is 0x70 for
    // fixed-format sense, and the low half of byte 2 is the sense key, 5 for ILLEGAL REQUEST.
    ASSERT_GE(rl.sense().size(), 3u);
    EXPECT_EQ(rl.sense()[0], 0x70);
    EXPECT_EQ(rl.sense()[2] & 0x0F, 5);
    // Target 1 lacks LUN 9 and answers 0x7F.
    EXPECT_EQ(scsi(kTarget1, 0, 9, kInquiry).data(1)[0], 0x7F);
}

TEST_F(RemotePorts, ScriptsAnswerNTimesThenNormally) {
    struct Case {
        const char* name;
        bksim::ScsiReply reply;
        std::uint32_t status;
        std::uint32_t detail;
    };
    // A busy device has its own status 2 and no detail, while a conflict and a check condition
    // share status 15 and differ in the detail. The last row offers 500 bytes to a 100-byte
    // transfer.
    const Case cases[] = {
        {"busy", bksim::scsi_busy(), 2, 0},
        {"reservation conflict", bksim::scsi_reservation_conflict(), 15, 0x18},
        {"unit attention", bksim::scsi_check_condition(0x06, 0x29, 0x00), 15, 2},
        {"underrun", {8, 0, {}, std::vector<std::uint8_t>(500, 0xAB)}, 8, 0},
    };
    for (const Case& c : cases) {
        // The script is queued by name but used up by commands sent to target 0, so it belongs to
        // the device and not to the address form. It covers this LUN and opcode for two commands,
        // and the third, after the loop, gets the normal answer.
        bksim::script_scsi(kHost, kTarget1, 2, 0x12, c.reply, 2);
        for (int i = 0; i < 2; ++i) {
            const Scsi s = scsi(std::nullopt, 0, 2, kInquiry, 100);
            EXPECT_EQ(s.status(), c.status) << c.name;
            EXPECT_EQ(s.detail(), c.detail) << c.name;
            EXPECT_EQ(s.sense(), c.reply.sense) << c.name;
            // Replies without data have no length to compare.
            if (c.reply.data) {
                EXPECT_EQ(s.length(), 100u) << c.name << ": data cut to the transfer";
            }
        }
        EXPECT_EQ(scsi(kTarget1, 0, 2, kInquiry).status(), 0u) << c.name << " then normal";
    }
}

TEST_F(RemotePorts, WriteBufferThenReadBuffer) {
    // Mode 2 carries plain data. Bytes 3 to 5 give the buffer offset, 0x10, and bytes 6 to 8 the
    // length, 4. The read below must use the same offset to see these bytes again.
    const std::vector<std::uint8_t> write{0x3B, 0x02, 0, 0, 0, 0x10, 0, 0, 4, 0};
    std::vector<std::uint8_t> rec(record_size(kFc, 30), 0);
    put_le(rec, 0, 8, kHost);
    put_le(rec, 8, 4, 1);
    put_bytes(rec, 26, kTarget1);
    put_le(rec, 38, 2, 1);
    // Direction 2 sends the data area to the device, where scsi() uses 1 to read from it.
    rec[40] = 2;
    rec[41] = 10;
    put_bytes(rec, 42, write);
    put_le(rec, 372, 4, 4);
    put_bytes(rec, 376, std::vector<std::uint8_t>{1, 2, 3, 4});
    ASSERT_EQ(bksim::invoke(kFc, 30, rec), 0);
    EXPECT_EQ(le(rec, 262520, 4), 0u);
    const Scsi r = scsi(kTarget1, 0, 1, {0x3C, 0x02, 0, 0, 0, 0x10, 0, 0, 4, 0}, 4);
    EXPECT_EQ(r.data(4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(scsi(kTarget1, 0, 2, {0x3C, 0x02, 0, 0, 0, 0x10, 0, 0, 4, 0}, 4).data(4),
              (std::vector<std::uint8_t>(4, 0)))
        << "each LUN has its own buffer";
}

TEST_F(RemotePorts, TargetLunListMarksEnabledLuns) {
    // 1056800 is 32 + 256 * 4128, a buffer with room for the list header and 256 target entries.
    // The driver replaces it at offset 8 with the number of bytes used.
    Answer a = call(46, kHost, 8, 1056800, 4);
    ASSERT_EQ(a.status(), 0u);
    const std::size_t base = 12;
    EXPECT_EQ(le(a.record, base + 2, 2), 2u) << "two SCSI targets";
    EXPECT_EQ(le(a.record, 8, 4), 32u + 2 * 4128u);
    // An entry is a 32-byte head followed by one byte per LUN, so LUN 5 of the second target is at
    // second + 32 + 5. The value 0x80 marks a LUN that is there.
    const std::size_t second = base + 32 + 4128;
    EXPECT_EQ(bytes_at(a.record, second + 8, 8), std::vector<std::uint8_t>(kTarget2.begin(), kTarget2.end()));
    EXPECT_EQ(a.record[second + 32 + 0], 0x80);
    EXPECT_EQ(a.record[second + 32 + 1], 0x00);
    EXPECT_EQ(a.record[second + 32 + 5], 0x80);
    // Room for one entry only.
    a = call(46, kHost, 8, 32 + 4128 + 100, 4);
    // The 100 spare bytes cannot hold a second entry, so the list stops after a whole one. With 31
    // bytes not even the header fits, and the call is refused.
    EXPECT_EQ(le(a.record, base + 2, 2), 1u);
    EXPECT_EQ(call(46, kHost, 8, 31, 4).status(), 6u);
}

TEST_F(RemotePorts, WwpnToScsiAddress) {
    Answer a;
    a.record.assign(26, 0);
    put_le(a.record, 0, 8, kHost);
    put_bytes(a.record, 8, kTarget2);
    bksim::invoke(kFc, 47, a.record);
    EXPECT_EQ(a.status(), 0u);
    EXPECT_EQ(le(a.record, 18, 2), 1u) << "second target";
    // The record is used again with just the name replaced. The NVMe target has no SCSI address,
    // so the lookup fails although the port is known.
    put_bytes(a.record, 8, kNvme);
    bksim::invoke(kFc, 47, a.record);
    EXPECT_EQ(a.status(), 9u);
}

// ---- NVMe ----

Answer nvme(std::uint64_t id, std::uint32_t ctrl, std::uint32_t qid = 0, std::uint8_t cns = 1, std::uint32_t nsid = 0,
            std::uint64_t host = kHost) {
    Answer a;
    a.record.assign(record_size(kFc, id), 0);
    put_le(a.record, 0, 8, host);
    put_bytes(a.record, 16, kNvme);
    a.record[28] = 1;
    if (id == 75) put_le(a.record, 30, 2, ctrl);
    if (id == 76) {
        a.record[29] = 1;
        put_le(a.record, 32, 4, ctrl);
        put_le(a.record, 36, 4, qid);
        // The NVMe command starts at 40 with opcode 0x06, Identify. The namespace id is at byte 4
        // of the command, record offset 44, and the CNS value at byte 40, record offset 80.
        a.record[40] = 0x06;
        put_le(a.record, 44, 4, nsid);
        a.record[80] = cns;
    }
    a.transport = bksim::invoke(kFc, id, a.record);
    return a;
}

TEST_F(RemotePorts, NvmeControllersAndQueueIds) {
    const Answer ctrls = nvme(74, 0);
    ASSERT_EQ(ctrls.status(), 0u);
    // The count leaves out empty slots: it says 2, yet the ids 3 and 9 sit in slots 1 and 3 of the
    // two-byte list. A reader has to skip zeros instead of stopping at the count.
    EXPECT_EQ(le(ctrls.record, 36, 4), 2u);
    EXPECT_EQ(le(ctrls.record, 40, 2), 0u) << "empty slot";
    EXPECT_EQ(le(ctrls.record, 42, 2), 3u);
    EXPECT_EQ(le(ctrls.record, 46, 2), 9u);
    const Answer q = nvme(75, 3);
    EXPECT_EQ(le(q.record, 36, 4), 4u);
    // Queue ids come as a bitmap in 64-bit words. 0x7 stands for ids 0, 1 and 2, and bit 0 of the
    // second word for id 64, which gives the four queues counted at 36.
    EXPECT_EQ(le(q.record, 40, 8), 0x7u);
    EXPECT_EQ(le(q.record, 48, 8), 0x1u);
    EXPECT_EQ(nvme(75, 4).status(), 9u);
    EXPECT_EQ(nvme(74, 0, 0, 0, 0, 5).status(), 27u) << "virtual port";
}

TEST_F(RemotePorts, IdentifyPages) {
    EXPECT_EQ(nvme(76, 3, 1).status(), 6u) << "Identify on the admin queue only";
    const Answer c = nvme(76, 3);
    ASSERT_EQ(c.status(), 0u);
    // The returned page starts at 112. In the controller page the serial number takes bytes 4 to
    // 23 and the model bytes 24 to 63.
    EXPECT_EQ(text_at(c.record, 112 + 24, 40), "Brenik FlashArray");
    EXPECT_EQ(text_at(c.record, 112 + 4, 20), "NV0012345");
    EXPECT_EQ(c.record[112 + 23], 0) << "a short serial ends in zero bytes";

    const Answer ns = nvme(76, 3, 0, 0, 2);
    ASSERT_EQ(ns.status(), 0u);
    // The namespace size is 2^32 blocks, one more than 32 bits can hold, so it must be read at the
    // full eight bytes.
    EXPECT_EQ(le(ns.record, 112, 8), 0x100000000u);
    EXPECT_EQ(le(ns.record, 112 + 16, 8), 0x80000u);
    // NLBAF counts from zero, so 1 means two block formats. FLBAS picks format 1, whose 4-byte
    // descriptor is at 128 + 4, and LBADS is an exponent: 12 means 2^12 = 4096 bytes per block.
    EXPECT_EQ(ns.record[112 + 25], 1) << "NLBAF";
    EXPECT_EQ(ns.record[112 + 26], 1) << "FLBAS";
    EXPECT_EQ(ns.record[112 + 128 + 4 + 2], 12) << "LBADS of format 1";
    EXPECT_EQ(nvme(76, 3, 0, 0, 7).status(), 6u) << "unknown namespace";

    // CNS 2 lists the active namespace ids in rising order and ends with a zero. The ids have
    // gaps, so they cannot be derived from a count.
    const Answer list = nvme(76, 3, 0, 2);
    EXPECT_EQ(le(list.record, 112, 4), 1u);
    EXPECT_EQ(le(list.record, 116, 4), 2u);
    EXPECT_EQ(le(list.record, 120, 4), 300u);
    EXPECT_EQ(le(list.record, 124, 4), 0x4001u);
    EXPECT_EQ(le(list.record, 128, 4), 0u);
    EXPECT_EQ(nvme(76, 3, 0, 5).status(), 6u) << "other CNS";
}

// ---- CT and ELS ----

Answer msiocb(std::uint32_t sub_code, std::vector<std::uint8_t> payload, std::size_t response_length,
              std::uint64_t host = kHost, std::uint16_t mask = 0, std::span<const std::uint8_t> dest = {}) {
    Answer a;
    a.record.assign(record_size(kFc, 32), 0);
    put_le(a.record, 0, 8, host);
    put_le(a.record, 8, 4, sub_code);
    put_le(a.record, 32, 2, mask);
    if (mask == 1) put_bytes(a.record, 20, dest);
    if (mask == 4) put_bytes(a.record, 28, dest);
    // The length field of an ELS request counts 32 bytes more than the payload: six bytes of ECHO
    // are sent as 38.
    put_le(a.record, 44, 2, payload.size() + (sub_code == 1 ? 32 : 0));
    put_le(a.record, 46, 2, response_length);
    put_bytes(a.record, 48, payload);
    a.transport = bksim::invoke(kFc, 32, a.record);
    return a;
}

using brenik::testing::ct_request;

TEST_F(RemotePorts, NameServerAndConfigurationServer) {
    Answer a = msiocb(0, ct_request(0xFC, 0x02, 0x0121, {kTarget1.begin(), kTarget1.end()}), 20);
    ASSERT_EQ(a.status(), 0u);
    // Bytes 8 and 9 of the 16-byte CT header hold the response code, 0x8002 for accept and 0x8001
    // for reject. The port id follows the header after one control byte.
    EXPECT_EQ(bytes_at(a.record, 48 + 8, 2), (std::vector<std::uint8_t>{0x80, 0x02}));
    EXPECT_EQ(bytes_at(a.record, 48 + 16, 4), (std::vector<std::uint8_t>{0, 0x01, 0x05, 0x00}));

    a = msiocb(0, ct_request(0xFA, 0x01, 0x0101, {}), 416);
    // Header, a 4-byte count and two entries of 12 bytes make 44, far less than the 416 offered.
    EXPECT_EQ(le(a.record, 46, 2), 16u + 4 + 24);
    EXPECT_EQ(a.record[48 + 19], 2) << "two switches";

    a = msiocb(0, ct_request(0xFA, 0x01, 0x0101, {}), 30);
    EXPECT_EQ(le(a.record, 46, 2), 30u) << "cut to response_length";

    const std::vector<std::uint8_t> sw2{0x10, 0, 0, 0x05, 0x1e, 0x4a, 0x20, 0x02};
    a = msiocb(0, ct_request(0xFA, 0x01, 0x0112, sw2), 20);
    EXPECT_EQ(a.record[48 + 17], 2) << "domain id";
}

TEST_F(RemotePorts, ScriptedCtRejectsThenAccept) {
    // The script is tied to the service type and the command code. The reason lands in header byte
    // 13 and the explanation in byte 14, and the fourth request is accepted again.
    bksim::script_ct_reject(kHost, 0xFA, 0x0101, 0x09, 0x2A, 3);
    for (int i = 0; i < 3; ++i) {
        const Answer a = msiocb(0, ct_request(0xFA, 0x01, 0x0101, {}), 416);
        EXPECT_EQ(bytes_at(a.record, 48 + 8, 2), (std::vector<std::uint8_t>{0x80, 0x01}));
        EXPECT_EQ(a.record[48 + 13], 0x09);
        EXPECT_EQ(a.record[48 + 14], 0x2A);
    }
    EXPECT_EQ(msiocb(0, ct_request(0xFA, 0x01, 0x0101, {}), 416).record[48 + 9], 0x02);
}

TEST_F(RemotePorts, CtOnNonFabricPortsIsRefused) {
    // Port 4 sits on topology 2.
    EXPECT_EQ(msiocb(0, ct_request(0xFA, 0x01, 0x0101, {}), 416, 4).status(), 6u);
}

TEST_F(RemotePorts, ElsEchoRdpAndRejects) {
    const std::vector<std::uint8_t> id_le{0x00, 0x05, 0x01, 0x00};  // 01 05 00, last byte first
    Answer a = msiocb(1, {0x10, 0, 0, 0, 0xDE, 0xAD}, 6, kHost, 4, id_le);
    ASSERT_EQ(a.status(), 0u);
    // An accept replaces the opcode with 0x02 and returns the rest of the ECHO unchanged.
    EXPECT_EQ(bytes_at(a.record, 48, 6), (std::vector<std::uint8_t>{0x02, 0, 0, 0, 0xDE, 0xAD}));
    a = msiocb(1, {0x10, 0, 0, 0, 0xDE, 0xAD}, 6, kHost, 1, kTarget1);
    EXPECT_EQ(a.record[48 + 4], 0xDE);

    // Port id FF FF FE, the fabric port the host is logged in to, again last byte first.
    const std::vector<std::uint8_t> fport{0xFE, 0xFF, 0xFF, 0x00};
    a = msiocb(1, {0x18, 0, 0, 0, 0, 0, 0, 0x0C}, 512, kHost, 4, fport);
    EXPECT_EQ(a.record[48], 0x02);
    EXPECT_GT(le(a.record, 46, 2), 8u);
    EXPECT_EQ(msiocb(1, {0x81, 0, 0, 0}, 8, kHost, 4, fport).record[48], 0x02);

    bksim::script_els_reject(kHost, 0x010500, 0x10, 0x09, 0x29, 0x77, 1);
    // The script names the port id but the request names the WWPN, so the destination is resolved
    // before scripts are looked up. Bytes 5, 6 and 7 of the reject are reason, explanation and
    // vendor code.
    a = msiocb(1, {0x10, 0, 0, 0}, 8, kHost, 1, kTarget1);
    EXPECT_EQ(bytes_at(a.record, 48, 8), (std::vector<std::uint8_t>{0x01, 0, 0, 0, 0, 0x09, 0x29, 0x77}));

    const std::vector<std::uint8_t> nowhere{0x01, 0x02, 0x03, 0x00};
    // A destination that does not exist gives status 9, whereas a reject is an answer from a port
    // that does.
    EXPECT_EQ(msiocb(1, {0x10, 0, 0, 0}, 8, kHost, 4, nowhere).status(), 9u);
}

TEST_F(RemotePorts, FabricControllerEchoesOnSwitchedPortsOnly) {
    const std::vector<std::uint8_t> controller{0xFD, 0xFF, 0xFF, 0x00};
    const std::vector<std::uint8_t> echo{0x10, 0, 0, 0, 1, 2, 3, 4, 5};
    Answer a = msiocb(1, echo, 64, kHost, 4, controller);
    ASSERT_EQ(a.status(), 0u);
    // The length is that of the echo, 9 bytes, and not the 64 offered.
    EXPECT_EQ(le(a.record, 46, 2), 9u);
    EXPECT_EQ(bytes_at(a.record, 48, 9), (std::vector<std::uint8_t>{0x02, 0, 0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(msiocb(1, {0x18, 0, 0, 0}, 64, kHost, 4, controller).record[48], 0x01) << "only ECHO";

    EXPECT_EQ(msiocb(1, echo, 64, 4, 4, controller).status(), 9u) << "port 4 is not a fabric port";
    // Changes the simulated host for the calls that follow, so it comes last in this test.
    bksim::set_link(kHost, false);
    EXPECT_EQ(msiocb(1, echo, 64, kHost, 4, controller).status(), 9u) << "link down";
}

TEST_F(RemotePorts, ScriptedElsAnswersThenTheDestinationsOwn) {
    const std::vector<std::uint8_t> id_le{0x00, 0x05, 0x01, 0x00};  // 01 05 00
    const std::vector<std::uint8_t> echo{0x10, 0, 0, 0, 0xA1, 0xA2, 0xA3};
    // The scripted bytes are what follows the 4-byte accept header, so 0x5A lands at byte 5 in
    // place of the 0xA2 that was sent.
    bksim::script_els_answer(kHost, 0x010500, 0x10, {0xA1, 0x5A, 0xA3}, 2);
    for (int i = 0; i < 2; ++i) {
        const Answer a = msiocb(1, echo, 64, kHost, 4, id_le);
        ASSERT_EQ(a.status(), 0u);
        EXPECT_EQ(bytes_at(a.record, 48, 7), (std::vector<std::uint8_t>{0x02, 0, 0, 0, 0xA1, 0x5A, 0xA3}));
    }
    EXPECT_EQ(msiocb(1, echo, 64, kHost, 4, id_le).record[48 + 5], 0xA2) << "then the echo itself";

    // Any length, cut to the response length; the reject script goes first.
    bksim::script_els_answer(kHost, 0x010500, 0x10, std::vector<std::uint8_t>(100, 0x77), 1);
    // Queued second but used first. The answer waiting behind it is not used up by the reject and
    // serves the next request.
    bksim::script_els_reject(kHost, 0x010500, 0x10, 0x09, 0x29, 0x00, 1);
    EXPECT_EQ(msiocb(1, echo, 64, kHost, 4, id_le).record[48], 0x01);
    // The full answer would be 4 + 100 = 104 bytes. Byte 19 is the last one allowed and still
    // carries scripted data.
    const Answer cut = msiocb(1, echo, 20, kHost, 1, kTarget1);
    EXPECT_EQ(le(cut.record, 46, 2), 20u);
    EXPECT_EQ(bytes_at(cut.record, 48, 20)[19], 0x77);
    EXPECT_EQ(cut.record[48 + 20], 0) << "nothing past the response length";

    // Any opcode, also one the destination would reject.
    bksim::script_els_answer(bksim::kAnyPort, 0x010500, 0x52, {0xEE});
    EXPECT_EQ(bytes_at(msiocb(1, {0x52, 0, 0, 0}, 8, kHost, 4, id_le).record, 48, 5),
              (std::vector<std::uint8_t>{0x02, 0, 0, 0, 0xEE}));
    // Without a count the script is good for one request; the second one gets the destination's
    // own reject.
    EXPECT_EQ(msiocb(1, {0x52, 0, 0, 0}, 8, kHost, 4, id_le).record[48], 0x01);
}

TEST_F(RemotePorts, RnidSetThenGetAndSend) {
    Answer set = call(49, kHost);
    // The record of the first call is replaced by a clean one, so the status checked below belongs
    // to the call that carries the data.
    set.record.assign(96, 0);
    put_le(set.record, 0, 8, kHost);
    put_bytes(set.record, 8, std::vector<std::uint8_t>{4, 0, 0x0F, 0xA0, 10, 1, 2, 3});
    bksim::invoke(kFc, 49, set.record);
    ASSERT_EQ(set.status(), 0u);
    const Answer get = call(53, kHost);
    // The eight bytes set at offset 8 come back 28 bytes further on, at 36, because other
    // identification data stands before them.
    EXPECT_EQ(bytes_at(get.record, 8 + 28, 8), (std::vector<std::uint8_t>{4, 0, 0x0F, 0xA0, 10, 1, 2, 3}));

    Answer send;
    send.record.assign(164, 0);
    put_le(send.record, 0, 8, kHost);
    put_bytes(send.record, 8, kTarget1);
    put_le(send.record, 16, 2, 2);
    send.record[22] = 0xDF;
    bksim::invoke(kFc, 48, send.record);
    EXPECT_EQ(send.status(), 0u);
    // The answer starts at 88 with the requested format byte, followed at 92 by the name of the
    // port that replied.
    EXPECT_EQ(send.record[88], 0xDF);
    EXPECT_EQ(bytes_at(send.record, 92, 8), std::vector<std::uint8_t>(kTarget1.begin(), kTarget1.end()));
}

TEST_F(RemotePorts, MailboxAndSecurePorts) {
    Answer m;
    m.record.assign(208, 0);
    put_le(m.record, 0, 8, kHost);
    put_le(m.record, 8, 2, 1);
    put_le(m.record, 10, 2, 4);
    put_le(m.record, 12, 2, 0x08);
    bksim::invoke(kFc, 77, m.record);
    ASSERT_EQ(m.status(), 0u);
    EXPECT_EQ(le(m.record, 76, 2), 0x4000u);
    EXPECT_EQ(le(m.record, 78, 2), 9u) << "firmware 9.12.1";
    // The same record goes in again with just the first mailbox word changed, so the new status
    // comes from the unknown command.
    put_le(m.record, 12, 2, 0x55AA);
    bksim::invoke(kFc, 77, m.record);
    EXPECT_EQ(m.status(), 11u);

    Answer s;
    s.record.assign(record_size(kFc, 78), 0);
    put_le(s.record, 0, 8, kHost);
    put_le(s.record, 8, 4, static_cast<std::uint32_t>(bksim::kSecurePortAppVid));
    s.record[44] = 255;
    bksim::invoke(kFc, 78, s.record);
    ASSERT_EQ(s.status(), 0u);
    // The list includes initiators and NVMe targets as well, so it is longer than the two SCSI
    // targets of callback 46. Entries start at 114 with the name 4 bytes in.
    EXPECT_EQ(s.record[81], 5) << "every remote port";
    EXPECT_EQ(bytes_at(s.record, 114 + 4, 8), std::vector<std::uint8_t>(kTarget1.begin(), kTarget1.end()));
    // Any other application id tried here, such as 1, is refused before the list matters.
    put_le(s.record, 8, 4, 1);
    bksim::invoke(kFc, 78, s.record);
    EXPECT_EQ(s.status(), 6u);
}

}  // namespace
