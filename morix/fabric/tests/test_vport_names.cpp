// New virtual ports' port names and the user's virtual-port request, on
// adapter entries made by hand: the second-byte batch in each mode, its end
// when every byte is taken, the single port name, the request parsers and
// the count of virtual ports a port can still take.
#include "morix/adapterlist.h"
#include "coreutil_internal.h"
#include "morix/morix_status.h"
#include "morix/npivcli.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "vportnames_internal.h"

#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Wwpn = std::array<std::uint8_t, 8>;

// The second byte is 0x00 here, and with_byte changes nothing but that byte. Names of virtual
// ports on this port therefore differ from it, and from each other, only there.
constexpr Wwpn kPhysical = {0x21, 0x00, 0x00, 0x24, 0xff, 0x12, 0x34, 0x56};
// Bytes 0 to 3 are the physical port's.
constexpr int kFirstUsable = 4;
// 256 byte values less the four reserved ones, 0x00 to 0x03, leave 0x04 to 0xFF.
constexpr int kUsableBytes = 252;

Wwpn with_byte(std::uint8_t byte) {
    Wwpn wwpn = kPhysical;
    wwpn[1] = byte;
    return wwpn;
}

// Copies the module's array, so a test can compare the whole of it with batch() and notice a stray
// write in a slot it didn't expect to change.
std::vector<std::int32_t> slots() {
    const std::int32_t* array = GetVPortWWNArray();
    return {array, array + MORIX_MAX_VPORTS};
}

// `bytes` in the first slots, the others free.
std::vector<std::int32_t> batch(std::initializer_list<std::int32_t> bytes) {
    // A free slot holds -1, which no byte value can equal. The copy below isn't checked against
    // the size, so a list must not be longer than MORIX_MAX_VPORTS.
    std::vector<std::int32_t> expected(MORIX_MAX_VPORTS, -1);
    std::copy(bytes.begin(), bytes.end(), expected.begin());
    return expected;
}

// A physical port whose adapter entry lists virtual ports under the given
// second bytes; each of those is listed with an entry of its own.
class VPortNames : public ::testing::Test {
protected:
    // State is reset before the test as well as after it, so leftovers from tests outside this
    // fixture don't count. The node name is the port name with 0x20 in place of 0x21 as its first
    // byte.
    void SetUp() override {
        reset_state();
        InitAdapterList();
        physical_.DeviceNodeProperty.InterfaceType = ADAPTER_INTERFACE_PHYSICAL;
        std::memcpy(physical_.DevicePortProperty.WWN, kPhysical.data(), 8);
        std::memcpy(physical_.DeviceNodeProperty.WWN, kPhysical.data(), 8);
        physical_.DeviceNodeProperty.WWN[0] = 0x20;
    }
    void TearDown() override { reset_state(); }

    // Everything reset here is process-wide. The draw function matters most: tests install lambdas
    // that refer to their own local variables, so one left in place would read dead variables when
    // a later test draws a byte.
    static void reset_state() {
        RemoveAllAdaptersFromAdapterList();
        FreeUserVportOptions();
        SetMaxSupportedNoVports(MORIX_MAX_VPORTS);
        morix::fabric::set_vport_byte_draw({});
        initVPortWWNArray();
    }

    // Lists the physical port with `slot_names` in its slots (an empty
    // optional leaves the slot without a buffer) and a virtual-port entry
    // for every byte of `taken`.
    void list_port(const std::vector<std::optional<Wwpn>>& slot_names, const std::vector<int>& taken) {
        // The virtual ports get entries of their own, separate from the physical port's slots. A
        // test can thus make a byte taken without filling a slot, or fill a slot without listing
        // an entry. A failed ASSERT in this helper ends only the helper; the calling test goes on.
        for (const int byte : taken) {
            AdapterListEntry vport{};
            const Wwpn name = with_byte(static_cast<std::uint8_t>(byte));
            std::memcpy(vport.WWNN, name.data(), 8);
            std::memcpy(vport.WWPN, name.data(), 8);
            vport.InterfaceType = ADAPTER_INTERFACE_VIRTUAL;
            ASSERT_EQ(AddNewAdapterToAdapterList(&vport), 0);
        }
        AdapterListEntry entry{};
        std::memcpy(entry.WWNN, physical_.DeviceNodeProperty.WWN, 8);
        std::memcpy(entry.WWPN, kPhysical.data(), 8);
        entry.InterfaceType = ADAPTER_INTERFACE_PHYSICAL;
        for (std::size_t i = 0; i < slot_names.size(); ++i) {
            // A skipped slot keeps the null pointer from the entry's initialization, which is a
            // different case from a buffer that holds eight zero bytes.
            if (!slot_names[i]) continue;
            // Each name gets an allocation of its own, and the entry carries the pointer into the
            // list. This helper frees nothing after that, and later changes to slot_names don't
            // reach the listed entry.
            auto* buffer = static_cast<std::uint8_t*>(CoreZMalloc(8));
            ASSERT_NE(buffer, nullptr);
            std::memcpy(buffer, slot_names[i]->data(), 8);
            entry.VPortWWPN[i] = buffer;
        }
        ASSERT_EQ(AddNewAdapterToAdapterList(&entry), 0);
    }
    void list_taken(const std::vector<int>& taken) { list_port({}, taken); }

    static std::vector<int> every_usable_byte() {
        std::vector<int> bytes;
        // The counter is an int because it has to reach 256 to end the loop; a byte would wrap
        // from 0xFF to 0 and never get there.
        for (int b = kFirstUsable; b < 256; ++b) bytes.push_back(b);
        return bytes;
    }

    SDMDevice physical_{};
};

TEST_F(VPortNames, SlotOperations) {
    initVPortWWNArray();
    EXPECT_EQ(slots(), batch({}));
    EXPECT_EQ(GetNumberOfVPortWWN(), 0u);
    // The arguments are slot, byte and limit. The check that follows asks whether the byte stands
    // in the given slot and in no other slot below the limit, so it fails for slot 1, which
    // doesn't hold 0x40.
    EXPECT_EQ(updateVPortWWNArray(2, 0x40, 63), 0);
    EXPECT_EQ(isUniqueValInArray(2, 0x40, 63), 1) << "only in the slot itself";
    EXPECT_EQ(isUniqueValInArray(1, 0x40, 63), 0);
    EXPECT_EQ(isUniqueValInArray(-1, 0x40, 63), 0) << "a negative slot never matches";
    EXPECT_EQ(isUniqueValInArray(1, 0x40, 2), 1) << "slot 2 is not below the limit";
    EXPECT_EQ(updateVPortWWNArray(0, 0x40, 63), 0);
    EXPECT_EQ(isUniqueValInArray(2, 0x40, 63), 0) << "also in slot 0";
    EXPECT_EQ(GetNumberOfVPortWWN(), 2u);
    // A slot must be below the limit, so slot 5 is refused under a limit of 5. Slot 126 is refused
    // even under a limit of 200, because the array has 126 slots, 0 to 125.
    EXPECT_EQ(updateVPortWWNArray(5, 0x41, 5), -1);
    EXPECT_EQ(updateVPortWWNArray(126, 0x41, 200), -1);
    EXPECT_EQ(updateVPortWWNArray(-1, 0x41, 63), -1);
    // A reset names both slot and byte, and frees the slot only when it holds that byte. Slot 126
    // lies past the end and changes nothing. Slot 2 keeps its 0x40 although slot 0 held the same
    // byte and was freed.
    resetVPortWWNArray(0, 0x41);
    EXPECT_EQ(g_VPortWWNs[0], 0x40) << "another byte leaves the slot";
    resetVPortWWNArray(0, 0x40);
    resetVPortWWNArray(126, 0x40);
    EXPECT_EQ(slots(), batch({-1, -1, 0x40}));
}

TEST_F(VPortNames, SequentialBatches) {
    struct Case {
        const char* what;
        std::vector<int> taken;
        std::int32_t count;
        int result;
        std::vector<std::int32_t> expected;
    };
    // With 0x04 to 0xFC listed, only 0xFD, 0xFE and 0xFF remain. A request for five then gets
    // three and still returns 0, so success doesn't mean the full count; GetNumberOfVPortWWN tells
    // how many slots were filled.
    std::vector<int> up_to_fc;
    for (int b = kFirstUsable; b <= 0xFC; ++b) up_to_fc.push_back(b);
    const Case cases[] = {
        {"fresh port", {}, 3, 0, batch({4, 5, 6})},
        {"the first virtual port has 0x04", {4}, 2, 0, batch({5, 6})},
        {"listed bytes are passed over", {5, 7}, 3, 0, batch({4, 6, 8})},
        {"after 0xFF no reserved byte; the batch ends", up_to_fc, 5, 0, batch({0xFD, 0xFE, 0xFF})},
        {"a count of 0", {}, 0, -1, batch({})},
        {"a negative count", {}, -3, -1, batch({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the adapter list is cleared between cases. The slot array still holds the previous
        // batch, so the cases with a count of 0 or less also show that a refused request leaves no
        // old bytes behind.
        RemoveAllAdaptersFromAdapterList();
        list_taken(c.taken);
        EXPECT_EQ(populateVPortWWNArray(kPhysical.data(), c.count, 63, VPORT_CHOICE_SEQUENTIAL), c.result);
        EXPECT_EQ(slots(), c.expected);
    }
}

TEST_F(VPortNames, BatchStopsAtTheLimit) {
    // Four are asked for under a limit of 2, and two are given with result 0. Nothing is listed
    // here: the port name is enough, and an adapter entry for the port isn't required.
    EXPECT_EQ(populateVPortWWNArray(kPhysical.data(), 4, 2, VPORT_CHOICE_SEQUENTIAL), 0);
    EXPECT_EQ(slots(), batch({4, 5}));
}

TEST_F(VPortNames, UserByteBatch) {
    list_taken({0x10});
    struct Case {
        const char* text;
        int result;
        std::vector<std::int32_t> expected;
    };
    // The parser accepts all three texts; the batch does the refusing. "0004" is stored as byte
    // 0x00, from its first two digits, and fails because that byte is reserved.
    const Case cases[] = {
        {"20", 0, batch({0x20})},
        {"10", -1, batch({})},   // listed
        {"0004", -1, batch({})}, // byte 0x00, reserved
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_CREATE, c.text), 0);
        EXPECT_EQ(populateVPortWWNArray(kPhysical.data(), 3, 63, VPORT_CHOICE_USER_BYTE), c.result);
        EXPECT_EQ(slots(), c.expected) << "at most one virtual port";
    }
    // This mode reads its byte from the request record, so without a record there is nothing to
    // choose and the batch fails.
    FreeUserVportOptions();
    EXPECT_EQ(populateVPortWWNArray(kPhysical.data(), 1, 63, VPORT_CHOICE_USER_BYTE), -1) << "no request";
}

TEST_F(VPortNames, RandomDrawsOnlyTakenBytesThenAFreeOne) {
    list_taken({0x10, 0x11});
    // Only the low byte of a draw counts. The first slot passes over 0x10 (listed), 0x02
    // (reserved), 0x110 (again 0x10) and 0x11 (listed) and takes 0x42; the second passes over 0x10
    // and takes 0x43. A draw beyond the seventh would throw from at().
    const std::vector<std::uint32_t> draws = {0x10, 0x02, 0x110, 0x11, 0x42, 0x10, 0x43};
    std::size_t next = 0;
    morix::fabric::set_vport_byte_draw([&] { return draws.at(next++); });
    EXPECT_EQ(populateVPortWWNArray(kPhysical.data(), 2, 63, VPORT_CHOICE_RANDOM), 0);
    EXPECT_EQ(slots(), batch({0x42, 0x43}));
    EXPECT_EQ(next, draws.size());
}

TEST_F(VPortNames, RandomTakesUntriedBytesInOrderAfter256Draws) {
    // Bytes 0x04 to 0x2F are listed and the draw gives 0x20 each time, so drawing can never
    // succeed. Each slot must then fall back to the lowest free byte: 0x30, then 0x31.
    std::vector<int> taken;
    for (int b = kFirstUsable; b < 0x30; ++b) taken.push_back(b);
    list_taken(taken);
    int calls = 0;
    morix::fabric::set_vport_byte_draw([&] {
        ++calls;
        return 0x20u;
    });
    EXPECT_EQ(populateVPortWWNArray(kPhysical.data(), 2, 63, VPORT_CHOICE_RANDOM), 0);
    EXPECT_EQ(slots(), batch({0x30, 0x31}));
    // The allowance of 256 draws belongs to each slot, not to the batch, which makes 512 calls for
    // two slots.
    EXPECT_EQ(calls, 2 * 256);
}

// With every usable byte listed, each choice must end: run in a child that
// must end within the deadline.
void ends_within_deadline(const std::function<int()>& body) {
    // A search that never ends would stall the whole test program; in a child it becomes a
    // reported failure after 30 seconds.
    const auto result = brenik::testing::run_in_child_within(body, std::chrono::seconds(30));
    if (result.hung) ADD_FAILURE() << "still choosing after the deadline";
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(VPortNames, EveryUsableByteTaken) {
    list_taken(every_usable_byte());
    // The 252 virtual ports plus the physical port's own entry make 253. The check confirms that
    // the list really is full before any search starts.
    ASSERT_EQ(GetCountOfEntryInAdapterList(), static_cast<std::uint32_t>(kUsableBytes + 1));
    ends_within_deadline([this] {
        for (const int mode : {VPORT_CHOICE_SEQUENTIAL, VPORT_CHOICE_RANDOM}) {
            CHILD_CHECK(populateVPortWWNArray(kPhysical.data(), 5, 63, mode) == -1);
            CHILD_CHECK(slots() == batch({}));
        }
        // Parsing succeeds although 0x40 is listed, because the parser doesn't consult the adapter
        // list. The conflict only shows when a name is chosen.
        CHILD_CHECK(ParseVportParameters(VPORT_CMD_CREATE, "40") == 0);
        CHILD_CHECK(populateVPortWWNArray(kPhysical.data(), 1, 63, VPORT_CHOICE_USER_BYTE) == -1);
        FreeUserVportOptions();
        Wwpn output;
        // The fill makes a written result visible: with no byte left, the output must come back as
        // eight zeros and not keep its old content.
        output.fill(0xAA);
        CHILD_CHECK(GenerateVPortWWN(&physical_, output.data(), 1) == MORIX_VPORT_WWPN_IN_USE);
        CHILD_CHECK(output == Wwpn{});
        return 0;
    });
}

TEST_F(VPortNames, GenerateUnderTheUsersByte) {
    list_taken({0x10});
    struct Case {
        const char* text;
        int result;
        std::uint8_t byte;  // byte 1 of the output
    };
    const Case cases[] = {
        {"20", 0, 0x20},
        {"10", MORIX_VPORT_WWPN_IN_USE, 0x10},
        {"0004", MORIX_VPORT_WWPN_IN_USE, 0x00},
        {"105", MORIX_VPORT_WWPN_IN_USE, 0x10},  // byte 0x10: listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_CREATE, c.text), 0);
        // The names are saved before the call because only a successful one writes the new name
        // into the request. After a refusal, both names must be what the parse left there.
        const Wwpn before_node = std::to_array(g_UserVPortOption->NodeName);
        const Wwpn before_port = std::to_array(g_UserVPortOption->PortName);
        Wwpn output{};
        const int expected = c.result;
        EXPECT_EQ(GenerateVPortWWN(&physical_, output.data(), 1), expected);
        // The output is filled in even when the name is refused, so a caller has to go by the
        // result and not by whether the output is set.
        EXPECT_EQ(output, with_byte(c.byte)) << "the chosen or the refused name";
        if (expected == 0) {
            EXPECT_EQ(std::to_array(g_UserVPortOption->NodeName), with_byte(c.byte));
            EXPECT_EQ(std::to_array(g_UserVPortOption->PortName), with_byte(c.byte));
        } else {
            EXPECT_EQ(std::to_array(g_UserVPortOption->NodeName), before_node);
            EXPECT_EQ(std::to_array(g_UserVPortOption->PortName), before_port);
        }
    }
}

TEST_F(VPortNames, GenerateAutomatically) {
    list_taken({0x10});
    // 0x310 comes down to the listed byte 0x10 and 0x01 is reserved, so the third draw, 0x77,
    // gives the name. No request record exists yet, and the call must not create one.
    const std::vector<std::uint32_t> draws = {0x310, 0x01, 0x77};
    std::size_t next = 0;
    morix::fabric::set_vport_byte_draw([&] { return draws.at(next++); });
    Wwpn output{};
    EXPECT_EQ(GenerateVPortWWN(&physical_, output.data(), 0), 0) << "no request record";
    EXPECT_EQ(output, with_byte(0x77));
    EXPECT_EQ(g_UserVPortOption, nullptr);

    // Goes back to the last draw, 0x77. The byte is still free, since generating a name doesn't
    // add it to the adapter list.
    next = 2;
    ASSERT_EQ(ParseVportParameters(VPORT_CMD_CREATE, "auto"), 0);
    EXPECT_EQ(GenerateVPortWWN(&physical_, output.data(), 1), 0);
    EXPECT_EQ(std::to_array(g_UserVPortOption->PortName), with_byte(0x77));
    EXPECT_EQ(std::to_array(g_UserVPortOption->NodeName), with_byte(0x77));

    // Without a device there is no name to start from, and the output is zeroed as well, so the
    // old bytes can't be taken for a name.
    output.fill(0xAA);
    EXPECT_EQ(GenerateVPortWWN(nullptr, output.data(), 1), MORIX_TOOL_ADAPTER_NOT_FOUND);
    EXPECT_EQ(output, Wwpn{});
}

TEST_F(VPortNames, AvailableVPorts) {
    // Lowers the limit to 63 while the entry still has MORIX_MAX_VPORTS slots, so names can be
    // placed on both sides of the limit.
    SetMaxSupportedVPortsByDriver(nullptr, nullptr);
    ASSERT_EQ(GetMaxSupportedNoVports(), MORIX_DRIVER_MAX_VPORTS);
    std::vector<std::optional<Wwpn>> names(MORIX_MAX_VPORTS);
    for (int slot = 1; slot <= 10; ++slot) names[slot] = with_byte(static_cast<std::uint8_t>(0x40 + slot));
    names[11] = Wwpn{};                                   // unset: not counted
    // Eight '0' characters, bytes of 0x30 and not zero bytes, also stand for an unset name and
    // aren't counted.
    names[12] = Wwpn{'0', '0', '0', '0', '0', '0', '0', '0'};
    names[63] = with_byte(0x70);                          // the slot at the limit's index counts
    names[64] = with_byte(0x71);                          // beyond it: not counted
    list_port(names, {});
    // Ten names in slots 1 to 10 and the one in slot 63 make 11 used, which leaves 52. The unset
    // slots 11 and 12 and slot 64 play no part.
    EXPECT_EQ(GetNumberOfAvailableVports(&physical_), 63u - 11u);
    // Clearing the name here doesn't touch the listed entry, which has its own buffers, so the
    // port is taken off the list and listed again. With slot 63 empty, 63 - 10 = 53 remain.
    names[63].reset();
    RemoveAllAdaptersFromAdapterList();
    list_port(names, {});
    EXPECT_EQ(GetNumberOfAvailableVports(&physical_), 53u);
    RemoveAllAdaptersFromAdapterList();
    EXPECT_EQ(GetNumberOfAvailableVports(&physical_), 63u) << "without an entry";
}

// What the unified API's FC back end runs before creating virtual ports.
TEST_F(VPortNames, UnifiedApiSequenceOnAPortWithVPorts) {
    SetMaxSupportedVPortsByDriver(nullptr, nullptr);
    // Slot 2 has no buffer, so three names count as used and 63 - 3 = 60 are available. That
    // number then serves as the slot limit of the batch.
    list_port({with_byte(4), with_byte(5), std::nullopt, with_byte(7)}, {4, 5, 7});
    initVPortWWNArray();
    const std::uint32_t available = GetNumberOfAvailableVports(&physical_);
    EXPECT_EQ(available, 60u);
    EXPECT_EQ(populateVPortWWNArray(kPhysical.data(), 3, static_cast<std::int32_t>(available),
                                    VPORT_CHOICE_SEQUENTIAL),
              0);
    EXPECT_EQ(GetVPortWWNArray(), g_VPortWWNs);
    // The batch starts at 4 and passes over 4, 5 and 7, which are listed, so three new ports get
    // 6, 8 and 9.
    EXPECT_EQ(slots(), batch({6, 8, 9}));
    EXPECT_EQ(GetNumberOfVPortWWN(), 3u);
    for (const std::int32_t byte : {6, 8, 9}) {
        // Two hex digits and the terminator fill the buffer exactly. Each byte goes back through
        // the text parser, so a byte from the batch has to survive the trip to a create request
        // and give the same name.
        char text[3];
        std::snprintf(text, sizeof text, "%02x", byte);
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_CREATE, text), 0);
        Wwpn output{};
        EXPECT_EQ(GenerateVPortWWN(&physical_, output.data(), 1), 0);
        EXPECT_EQ(output, with_byte(static_cast<std::uint8_t>(byte)));
    }
}

// ---- The request parsers ---------------------------------------------------

TEST_F(VPortNames, CreateTexts) {
    struct Case {
        const char* text;
        int result;
        int gen_type;  // when 0
        std::uint8_t byte;
    };
    // The byte comes from the first two digits: "105" gives 0x10 and "0004" gives 0x00. The
    // refusal of reserved values goes by the number instead, so "0003" is refused while "0004"
    // passes here and fails later, when the name is generated.
    const Case cases[] = {
        {"3", MORIX_VPORT_RESERVED_BYTE, 0, 0},
        {"0003", MORIX_VPORT_RESERVED_BYTE, 0, 0},
        {"0x05", MORIX_VPORT_BAD_ARGUMENT, 0, 0},
        {"05", 0, VPORT_GEN_GIVEN, 0x05},
        {"5", 0, VPORT_GEN_GIVEN, 0x05},
        {"105", 0, VPORT_GEN_GIVEN, 0x10},
        {"0004", 0, VPORT_GEN_GIVEN, 0x00},
        {"fF", 0, VPORT_GEN_GIVEN, 0xFF},
        {"12345", MORIX_VPORT_BAD_ARGUMENT, 0, 0},
        {"", MORIX_VPORT_BAD_ARGUMENT, 0, 0},
        {"g1", MORIX_VPORT_BAD_ARGUMENT, 0, 0},
        {"auto", 0, VPORT_GEN_ALL, 0},
        {"AuTo", 0, VPORT_GEN_ALL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The record is freed before each case, so a null pointer afterwards proves that a refused
        // text stored nothing.
        FreeUserVportOptions();
        EXPECT_EQ(ParseVportParameters(VPORT_CMD_CREATE, c.text), c.result);
        if (c.result != 0) {
            EXPECT_EQ(g_UserVPortOption, nullptr) << "nothing stored";
            continue;
        }
        ASSERT_NE(g_UserVPortOption, nullptr);
        EXPECT_EQ(g_UserVPortOption->iCmdType, VPORT_CMD_CREATE);
        EXPECT_EQ(g_UserVPortOption->iGenType, c.gen_type);
        EXPECT_EQ(g_UserVPortOption->iVPortCount, 1);
        EXPECT_EQ(g_UserVPortOption->WWPNByte, c.byte);
    }
}

TEST_F(VPortNames, PortNameTexts) {
    const Wwpn name = {0x21, 0x04, 0x00, 0x24, 0xff, 0x12, 0x34, 0x56};
    struct Case {
        std::int32_t command;
        const char* text;
        int result;
        int gen_type;
        bool node_name_too;
    };
    // A port name may be written with colons, dashes, dots or no separator. "all" in either case
    // works for list and delete but not for bind, and only the list command fills in the node name
    // too. Commands 7 and -1 are refused whatever the text.
    const Case cases[] = {
        {VPORT_CMD_LIST, "all", 0, VPORT_GEN_ALL, false},
        {VPORT_CMD_LIST, "21:04:00:24:ff:12:34:56", 0, VPORT_GEN_GIVEN, true},
        {VPORT_CMD_DELETE, "ALL", 0, VPORT_GEN_ALL, false},
        {VPORT_CMD_DELETE, "21040024ff123456", 0, VPORT_GEN_GIVEN, false},
        {VPORT_CMD_QOS_VIEW, "21-04-00-24-ff-12-34-56", 0, VPORT_GEN_GIVEN, false},
        {VPORT_CMD_BIND, "21.04.00.24.ff.12.34.56", 0, VPORT_GEN_GIVEN, false},
        {VPORT_CMD_UNBIND, "21:04:00:24:ff:12:34:56", 0, VPORT_GEN_GIVEN, false},
        {VPORT_CMD_UNUSED, "21:04:00:24:ff:12:34:56", 0, VPORT_GEN_GIVEN, false},
        {VPORT_CMD_BIND, "all", MORIX_VPORT_BAD_ARGUMENT, 0, false},
        {VPORT_CMD_DELETE, "21:04:00:24:ff:12:34", MORIX_VPORT_BAD_ARGUMENT, 0, false},
        {VPORT_CMD_LIST, "21:04:00:24:ff:12:34:5g", MORIX_VPORT_BAD_ARGUMENT, 0, false},
        {7, "all", MORIX_VPORT_BAD_ARGUMENT, 0, false},
        {-1, "21:04:00:24:ff:12:34:56", MORIX_VPORT_BAD_ARGUMENT, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + c.text);
        FreeUserVportOptions();
        EXPECT_EQ(ParseVportParameters(c.command, c.text), c.result);
        if (c.result != 0) {
            EXPECT_EQ(g_UserVPortOption, nullptr);
            continue;
        }
        ASSERT_NE(g_UserVPortOption, nullptr);
        EXPECT_EQ(g_UserVPortOption->iCmdType, c.command);
        EXPECT_EQ(g_UserVPortOption->iGenType, c.gen_type);
        if (c.gen_type == VPORT_GEN_GIVEN) {
            EXPECT_EQ(std::to_array(g_UserVPortOption->PortName), name);
        }
        EXPECT_EQ(std::to_array(g_UserVPortOption->NodeName), c.node_name_too ? name : Wwpn{});
    }
}

TEST_F(VPortNames, AFailedParseKeepsTheRecord) {
    ASSERT_EQ(ParseVportParameters(VPORT_CMD_DELETE, "21:04:00:24:ff:12:34:56"), 0);
    // A copy of the whole record is compared byte for byte, so a failed parse that had already
    // changed one field would show. Both kinds of failure are tried: a malformed port name and a
    // reserved byte.
    const UserVPortOption before = *g_UserVPortOption;
    EXPECT_EQ(ParseVportParameters(VPORT_CMD_DELETE, "21:04"), MORIX_VPORT_BAD_ARGUMENT);
    EXPECT_EQ(ParseVportParameters(VPORT_CMD_CREATE, "2"), MORIX_VPORT_RESERVED_BYTE);
    EXPECT_EQ(std::memcmp(&before, g_UserVPortOption, sizeof before), 0);
}

TEST_F(VPortNames, CountTexts) {
    struct Case {
        const char* first;
        const char* second;
        int result;
        std::int32_t count;  // stored when the result is 0 and first is "auto"
    };
    // Numbers from 1 to 63 are accepted, while the word "max" stores MORIX_MAX_VPORTS, which is
    // more than any number allows. 4294967297 is 2^32 + 1 and would turn into 1 if cut to 32 bits,
    // so its refusal shows that the range is checked on the full value.
    const Case cases[] = {
        {"auto", "1", 0, 1},         {"auto", "63", 0, 63},     {"auto", "max", 0, MORIX_MAX_VPORTS},
        {"AUTO", "MAX", 0, MORIX_MAX_VPORTS},
        {"auto", "64", -1, 0},       {"auto", "0", -1, 0},      {"auto", "-1", -1, 0},
        {"auto", "5x", -1, 0},       {"auto", "", -1, 0},       {"auto", nullptr, -1, 0},
        {"auto", "4294967297", -1, 0},
        {"10", "5", 0, 0},           {nullptr, "5", 0, 0},
    };
    for (const std::int32_t command : {VPORT_CMD_CREATE, VPORT_CMD_DELETE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(command) + " " + (c.first ? c.first : "null") + " " +
                         (c.second ? c.second : "null"));
            FreeUserVportOptions();
            // A create request is in place before each case, so there is a record to compare with
            // and a byte, 0x20, that the count parser must leave alone.
            ASSERT_EQ(ParseVportParameters(VPORT_CMD_CREATE, "20"), 0);
            const UserVPortOption before = *g_UserVPortOption;
            EXPECT_EQ(ParseVportParametersEx(command, c.first, c.second), c.result);
            // A first text other than "auto" gives result 0 and stores nothing. Those cases carry
            // a count of 0, which tells them apart from a stored count.
            const bool stored = c.result == 0 && c.count != 0;
            if (!stored) {
                EXPECT_EQ(std::memcmp(&before, g_UserVPortOption, sizeof before), 0) << "the record as it was";
                continue;
            }
            EXPECT_EQ(g_UserVPortOption->iCmdType, command);
            EXPECT_EQ(g_UserVPortOption->iGenType, VPORT_GEN_COUNT);
            EXPECT_EQ(g_UserVPortOption->iVPortCount, c.count);
            EXPECT_EQ(g_UserVPortOption->WWPNByte, 0x20) << "an earlier create's byte stays";
        }
    }
    FreeUserVportOptions();
    EXPECT_EQ(ParseVportParametersEx(VPORT_CMD_CREATE, "auto", "7"), 0) << "the record is made";
    EXPECT_EQ(ParseVportParametersEx(VPORT_CMD_LIST, "auto", "7"), -1);
    EXPECT_EQ(ParseVportParametersEx(VPORT_CMD_QOS_VIEW, "all", "all"), -1);
}

TEST_F(VPortNames, CountRecordWithoutMemory) {
    // The failure is armed again before the second call, so both parsers meet it on their first
    // allocation. In each, the request pointer must stay null, not point to a half-made record.
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(ParseVportParametersEx(VPORT_CMD_CREATE, "auto", "5"), MORIX_TOOL_OUT_OF_MEMORY);
    EXPECT_EQ(g_UserVPortOption, nullptr);
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(ParseVportParameters(VPORT_CMD_LIST, "all"), MORIX_TOOL_OUT_OF_MEMORY);
    EXPECT_EQ(g_UserVPortOption, nullptr);
}

TEST_F(VPortNames, VSANTexts) {
    struct Case {
        const char* text;
        int result;
    };
    const Case cases[] = {{"127", 0}, {"0", 0},   {"128", -1}, {"-1", -1}, {"12a", -1},
                          {"", -1},   {nullptr, -1}, {"4294967297", -1}, {"all", -1}};
    for (const std::int32_t command : {VPORT_CMD_BIND, VPORT_CMD_UNBIND}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(command) + " " + (c.text ? c.text : "null"));
            FreeUserVportOptions();
            // This call comes before the record exists, so even a valid number such as "127"
            // fails: bind and unbind only complete a request that names a port.
            EXPECT_EQ(ParseVSANParameters(command, c.text), -1) << "no request to complete";
            ASSERT_EQ(ParseVportParameters(command, "21:04:00:24:ff:12:34:56"), 0);
            // None of the texts stands for 99, so finding it afterwards shows that a refused text
            // didn't overwrite the number.
            g_UserVPortOption->iVSANNumber = 99;
            EXPECT_EQ(ParseVSANParameters(command, c.text), c.result);
            // The conversion runs only for accepted texts, so the null text never reaches atoi.
            EXPECT_EQ(g_UserVPortOption->iVSANNumber, c.result == 0 ? std::atoi(c.text) : 99);
        }
    }
    // The QoS view's selection.
    bAllVF = 0;
    // The QoS view's choice lives in these two globals and not in the request record. The fixture
    // doesn't reset them, so the test sets known values first.
    g_vSANNumber = 0;
    EXPECT_EQ(ParseVSANParameters(VPORT_CMD_QOS_VIEW, "ALL"), 0);
    EXPECT_EQ(bAllVF, 1);
    EXPECT_EQ(ParseVSANParameters(VPORT_CMD_QOS_VIEW, "42"), 0);
    EXPECT_EQ(g_vSANNumber, 42);
    // A refused text leaves the earlier choice, 42, in place.
    EXPECT_EQ(ParseVSANParameters(VPORT_CMD_QOS_VIEW, "128"), -1);
    EXPECT_EQ(ParseVSANParameters(VPORT_CMD_QOS_VIEW, nullptr), -1);
    EXPECT_EQ(g_vSANNumber, 42);
    EXPECT_EQ(ParseVSANParameters(VPORT_CMD_CREATE, "junk"), 0) << "other commands store nothing";
    EXPECT_EQ(ParseVSANParameters(VPORT_CMD_LIST, nullptr), 0);
}

TEST_F(VPortNames, BindAndUnbindWithAVSAN) {
    EXPECT_EQ(ParseVportParametersEx(VPORT_CMD_BIND, "21:04:00:24:ff:12:34:56", "17"), 0);
    EXPECT_EQ(g_UserVPortOption->iCmdType, VPORT_CMD_BIND);
    EXPECT_EQ(g_UserVPortOption->iVSANNumber, 17);
    EXPECT_EQ(std::to_array(g_UserVPortOption->PortName), with_byte(0x04));
    // The port name is parsed first and its error code is returned as it is. In the next call the
    // name is good and 200 is above the highest VSAN number, 127, so the result is -1.
    EXPECT_EQ(ParseVportParametersEx(VPORT_CMD_UNBIND, "21:04", "17"), MORIX_VPORT_BAD_ARGUMENT);
    EXPECT_EQ(ParseVportParametersEx(VPORT_CMD_UNBIND, "21:04:00:24:ff:12:34:56", "200"), -1);
}

// Texts of any length and form end in a result, never past their end (the
// address sanitizer build reads this).
TEST_F(VPortNames, BadTexts) {
    // The 65 letters are valid hex digits and the 300 sevens are valid decimal digits, so these
    // texts can only be refused for their length or range, not for a bad character.
    const std::string lengths[] = {std::string(), std::string(65, 'a'), std::string(300, '7'),
                                   std::string(300, ':'), "0x05"};
    for (const std::string& text : lengths) {
        SCOPED_TRACE(text.size());
        // The range runs from -1 to 7, both of which are unknown commands, and so covers the known
        // ones in between. The record is freed each time, so one command's result doesn't depend
        // on the one before.
        for (std::int32_t command = -1; command <= 7; ++command) {
            FreeUserVportOptions();
            const int result = ParseVportParameters(command, text.c_str());
            EXPECT_TRUE(result == MORIX_VPORT_BAD_ARGUMENT) << result;
            EXPECT_EQ(ParseVportParameters(command, nullptr), MORIX_VPORT_BAD_ARGUMENT);
            const int extended = ParseVportParametersEx(command, "auto", text.c_str());
            EXPECT_TRUE(extended == -1 || extended == MORIX_VPORT_BAD_ARGUMENT) << extended;
            // Create and delete accept a first text other than "auto" without storing anything, so
            // they return 0 even for these texts. The other commands must fail.
            EXPECT_EQ(ParseVportParametersEx(command, text.c_str(), text.c_str()) != 0,
                      command != VPORT_CMD_CREATE && command != VPORT_CMD_DELETE);
            const int vsan = ParseVSANParameters(command, text.c_str());
            EXPECT_EQ(vsan, command == VPORT_CMD_BIND || command == VPORT_CMD_UNBIND || command == VPORT_CMD_QOS_VIEW
                                ? -1
                                : 0);
        }
    }
}

}  // namespace
