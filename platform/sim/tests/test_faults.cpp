// Fault injection: driver statuses, channel failures, field overrides and
// failed interface opens.
#include "sim_test_util.h"

#include <algorithm>

using namespace simtest;

namespace {

class Faults : public SimTest {};

TEST_F(Faults, InjectedStatusAnswersTheNextCallsWithNothingElseWritten) {
    // The arguments are port, callback, status and number of calls to answer.
    bksim::inject_status(10, 19, 2, 2);
    for (int i = 0; i < 2; ++i) {
        const Answer a = call(19, 10);
        EXPECT_EQ(a.transport, 0);
        EXPECT_EQ(a.status(), 2u);
        std::vector<std::uint8_t> rest = a.record;
        // Blanks the status at 58 and the host number at 0, the two fields that may be non-zero,
        // so the rest of the 62-byte record can be compared with zeros.
        put_le(rest, 58, 4, 0);
        put_le(rest, 0, 8, 0);
        EXPECT_EQ(rest, std::vector<std::uint8_t>(62, 0));
    }
    EXPECT_EQ(call(19, 10).status(), 0u) << "used up";
}

TEST_F(Faults, InjectionsMatchTheirPortOrAnyPort) {
    // Calls that match only the port or only the callback must not use up the injection, which is
    // still there for the third call.
    bksim::inject_status(11, 18, 2, 1);
    EXPECT_EQ(call(18, 10).status(), 0u) << "another port";
    EXPECT_EQ(call(19, 11).status(), 0u) << "another callback";
    EXPECT_EQ(call(18, 11).status(), 2u);

    // The count of 2 is shared by the ports: one use goes to port 12 and one to port 20, so the
    // third call succeeds.
    bksim::inject_status(bksim::kAnyPort, 18, 16, 2);
    EXPECT_EQ(call(18, 12).status(), 16u);
    EXPECT_EQ(call(18, 20).status(), 16u);
    EXPECT_EQ(call(18, 20).status(), 0u);

    // The enumeration callbacks carry no port: only kAnyPort reaches them.
    bksim::inject_status(10, 17, 2, 1);
    EXPECT_EQ(call(17, 0, 0, 0).status(), 0u);
    bksim::inject_status(bksim::kAnyPort, 17, 2, 1);
    bksim::inject_status(bksim::kAnyPort, 16, 23, 1);
    EXPECT_EQ(call(17, 0, 0, 0).status(), 2u);
    EXPECT_EQ(call(16).status(), 23u);
}

TEST_F(Faults, TransportFailureNeitherDeliversNorTouchesTheRecord) {
    bksim::inject_transport_failure(10, 35, 1);
    bksim::inject_transport_failure(bksim::kAnyPort, 16, 1, 0x0bad0042);
    // A non-zero fill makes any write visible, even one that only clears bytes.
    std::vector<std::uint8_t> record(20, 0x5a);
    put_le(record, 0, 8, 10);
    put_le(record, 8, 4, 1);
    const std::vector<std::uint8_t> before = record;
    EXPECT_EQ(bksim::invoke(kFc, 35, record), bksim::kTransportMemoryMap);
    EXPECT_EQ(record, before);
    // An unchanged record does not prove that the request was dropped, so this checks the driver's
    // side: the port is still unregistered and takes no event.
    EXPECT_FALSE(bksim::raise_event(10, 0x8015)) << "the registration never reached the driver";

    std::vector<std::uint8_t> count(12, 0x77);
    EXPECT_EQ(bksim::invoke(kFc, 16, count), 0x0bad0042);
    EXPECT_EQ(count, std::vector<std::uint8_t>(12, 0x77));
    EXPECT_EQ(call(16).transport, 0) << "used up";
}

TEST_F(Faults, TransportFailureComesBeforeAnInjectedStatus) {
    bksim::inject_status(10, 44, 2, 1);
    // Made after the status but applied first. The failed call must not consume the status, which
    // the second call then gets.
    bksim::inject_transport_failure(10, 44, 1);
    EXPECT_EQ(call(44, 10).transport, bksim::kTransportMemoryMap);
    EXPECT_EQ(call(44, 10).status(), 2u);
    EXPECT_EQ(call(44, 10).status(), 0u);
}

TEST_F(Faults, NumberOverridesReplaceTheAnswer) {
    struct Case {
        std::uint64_t id;
        const char* field;
        std::uint64_t value;
        std::size_t offset;
        std::size_t width;
        std::uint64_t expected;
    };
    // The values include some the simulator would not answer by itself. A value wider than its
    // field loses its high bytes: 0x12345 in the two bytes of port_state becomes 0x2345.
    const Case cases[] = {
        {16, "hba_cnt", 4097, 0, 8, 4097},
        {16, "hba_cnt", std::uint64_t{1} << 40, 0, 8, std::uint64_t{1} << 40},
        {36, "response_length", 1040, 8, 2, 1040},
        {43, "ReturnListEntryCount", 5000, 12, 4, 5000},
        {19, "port_state", 0x12345, 22, 2, 0x2345},  // the field's low bytes
        {34, "disc_target.status", 1, 38, 2, 1},
        {18, "status", 7, 808, 4, 7},
    };
    for (const Case& c : cases) {
        // kAnyPort is needed because callback 16 carries no port number, so an override for port
        // 10 would not reach it.
        bksim::override_field(bksim::kAnyPort, c.id, c.field, c.value, 1);
        const Answer a = call(c.id, 10);
        EXPECT_EQ(le(a.record, c.offset, c.width), c.expected) << c.field;
        EXPECT_NE(le(call(c.id, 10).record, c.offset, c.width), c.expected) << c.field << " used up";
    }
}

TEST_F(Faults, OverridesLastUntilClearedUnlessCounted) {
    // Without a count the override stays in force for repeated calls, until clear_injections
    // brings back the described speed.
    bksim::override_field(10, 19, "port_speed", 0x800);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(le(call(19, 10).record, 46, 4), 0x800u);
    EXPECT_EQ(le(call(19, 11).record, 46, 4), 0x64u) << "another port (its 64G family's top speed)";
    bksim::clear_injections();
    EXPECT_EQ(le(call(19, 10).record, 46, 4), 0x393a3b3cu);
}

TEST_F(Faults, ByteOverridesFillTheFieldFromItsStart) {
    // A 128-byte text with no terminator, as an untrusting reader must cope
    // with.
    bksim::override_bytes(10, 18, "model", std::vector<std::uint8_t>(128, 'M'), 1);
    Answer a = call(18, 10);
    // The field spans 144 to 271. The serial number at 272 shows that filling it completely writes
    // no terminator into its neighbour.
    EXPECT_EQ(bytes_at(a.record, 144, 128), std::vector<std::uint8_t>(128, 'M'));
    EXPECT_EQ(text_at(a.record, 272, 128), "SER-A") << "the next field";

    bksim::override_bytes(10, 18, "model", {'X', 'Y'}, 1);
    a = call(18, 10);
    EXPECT_EQ(text_at(a.record, 144, 128), "XY");
    // A shorter override clears the remaining 126 bytes, so nothing of the described model shows
    // behind "XY".
    EXPECT_EQ(bytes_at(a.record, 146, 126), std::vector<std::uint8_t>(126, 0));
}

TEST_F(Faults, BadOverridesAreRefusedWhenMade) {
    EXPECT_THROW(bksim::override_field(10, 19, "no_such_field", 1), std::invalid_argument);
    EXPECT_THROW(bksim::override_field(10, 81, "status", 1), std::invalid_argument) << "a callback not registered";
    // Nine bytes are one more than a port name holds.
    EXPECT_THROW(bksim::override_bytes(10, 19, "wwpn", std::vector<std::uint8_t>(9, 1)), std::invalid_argument);
}

TEST_F(Faults, RecordFieldsNameWhatOverridesAccept) {
    const auto names = bksim::record_fields(34);
    for (const char* expected : {"inst", "disc_target.status", "lun_count", "status"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    // Checks the list the other way round: each name it gives must be accepted by override_field.
    for (const std::string& name : names) EXPECT_NO_THROW(bksim::override_field(10, 34, name, 0, 1)) << name;
    EXPECT_TRUE(bksim::record_fields(81).empty());
}

TEST_F(Faults, FailedInterfaceOpens) {
    // Both failures belong to kCna, so opening kFc in between neither fails nor uses one up. The
    // third open of kCna succeeds, and only the successful opens are closed.
    bksim::fail_interface_open(kCna, 2, 0x0bad0007);
    EXPECT_EQ(bksim::open_interface(kCna), 0x0bad0007);
    EXPECT_EQ(bksim::open_interface(kFc), 0) << "the other interface opens";
    bksim::close_interface(kFc);
    EXPECT_EQ(bksim::open_interface(kCna), 0x0bad0007);
    EXPECT_EQ(bksim::open_interface(kCna), 0);
    bksim::close_interface(kCna);

    bksim::fail_interface_open(kFc);
    // Clearing also drops an open failure that has not been used yet.
    bksim::clear_injections();
    EXPECT_EQ(bksim::open_interface(kFc), 0);
    bksim::close_interface(kFc);
}

}  // namespace
