// The management channel stand-in: the signature check at init, delivery of
// records by the registered size, transport failures, misuse, and several
// threads at once.
#include "vmkapi_mgmt.h"

#include "bksim/control.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// The callback tables a caller registers: ids 16 to 80 of the FC interface
// and 16 to 20 of the converged one, with their record sizes.
constexpr vmk_uint32 kFcSizes[] = {
    12,  20,     812,    62,     76,      2097196, 2097196, 4116,   4116,   4116,   4116,   16,   32792,
    88,  262528, 262172, 262196, 80,      80,      20,      262158, 140,    131123, 76,     4108, 262160,
    36,  262168, 210,    210,    1058832, 26,      164,     96,     8212,   38,     100,    64,   18,
    76,  262168, 140,    48,     28,      524,     12,      86,     528,    284,    284,    13,   49,
    204, 268,    76,     292,    284,     36,      131372,  8492,   262516, 208,    262262, 1158, 524,
};
constexpr vmk_uint32 kCnaSizes[] = {140, 92, 4108, 4108, 22};
// Ids 16 to 80 inclusive make 65 entries. The id is implied by position, so a dropped or doubled
// entry would shift every later size to the wrong callback.
static_assert(std::size(kFcSizes) == 65);

// Owns the callback array that sig.callbacks points into, so the object has to outlive any use of
// &sig. Tests start from a matching signature and alter single fields.
struct Signature {
    vmk_MgmtApiSignature sig{};
    std::vector<vmk_MgmtCallbackInfo> callbacks;

    Signature(const char* name, const vmk_uint32* sizes, std::size_t count, bool fc) {
        for (std::size_t i = 0; i < count; ++i) {
            vmk_MgmtCallbackInfo cb{};
            cb.location = VMK_MGMT_CALLBACK_KERNEL;
            cb.synchronous = 1;
            cb.numParams = 1;
            cb.paramSizes[0] = sizes[i];
            // Only the first FC callback, id 16, is output-only; the other FC callbacks and the
            // whole converged table go both ways.
            cb.paramTypes[0] = fc && i == 0 ? VMK_MGMT_PARAM_OUT : VMK_MGMT_PARAM_INOUT;
            cb.callbackId = 16 + i;
            callbacks.push_back(cb);
        }
        sig.version = 0x1000000;
        // sig starts zeroed and the copy stops one byte short of the field, so the name stays
        // terminated even if it has to be cut.
        std::strncpy(sig.name, name, sizeof sig.name - 1);
        std::strncpy(sig.vendor, "Brenik", sizeof sig.vendor - 1);
        sig.numCallbacks = static_cast<vmk_uint32>(callbacks.size());
        // Taken only after the last push_back, because growth of the vector would move the array
        // and leave the pointer dangling.
        sig.callbacks = callbacks.data();
    }
    // A memberwise copy would leave sig.callbacks pointing into the other object's vector, so the
    // pointer is set again to this object's own array.
    Signature(const Signature& other) : sig(other.sig), callbacks(other.callbacks) { sig.callbacks = callbacks.data(); }
    // Finds the entry by position, not by its callbackId: 16 gives index 0 and 80 gives index 64.
    // An id outside the table makes at() throw.
    vmk_MgmtCallbackInfo& callback(vmk_uint64 id) { return callbacks.at(id - 16); }
};

Signature fc_signature() { return Signature("bknativefc", kFcSizes, std::size(kFcSizes), true); }
Signature cna_signature() { return Signature("bknativefc_cna", kCnaSizes, std::size(kCnaSizes), false); }

// Reads a little-endian field of up to 8 bytes: bytes 0x15, 0x80 with width 2 give 0x8015. A field
// that runs past the record makes at() throw.
vmk_uint64 le(const std::vector<vmk_uint8>& r, std::size_t offset, std::size_t width) {
    vmk_uint64 v = 0;
    // The byte is widened to 64 bits before the shift; as a promoted int it could not be shifted
    // by 32 or more.
    for (std::size_t i = 0; i < width; ++i) v |= vmk_uint64{r.at(offset + i)} << (8 * i);
    return v;
}

// The inverse of le: stores the low width bytes of v, lowest first, and drops higher ones. Bytes
// outside the field keep their value.
void put_le(std::vector<vmk_uint8>& r, std::size_t offset, std::size_t width, vmk_uint64 v) {
    for (std::size_t i = 0; i < width; ++i) r.at(offset + i) = static_cast<vmk_uint8>(v >> (8 * i));
}

// An open FC handle on the built-in host.
class Channel : public ::testing::Test {
protected:
    // The signature is local and gone when this returns, while handle_ is used by the tests
    // afterwards, so the channel has to work without the caller's arrays after init.
    void SetUp() override {
        bksim::clear_injections();
        Signature s = fc_signature();
        ASSERT_EQ(vmk_MgmtUserInit(&s.sig, 401, &handle_), VMK_OK);
        for (const bksim::PortInfo& p : bksim::ports()) hosts_.push_back(p.host_no);
        // The record test reads hosts_[1]. A failure here skips the test body.
        ASSERT_GE(hosts_.size(), 2u);
    }
    void TearDown() override {
        // A non-fatal check, so that the injections are cleared even when the destroy fails and
        // cannot leak into the next test.
        EXPECT_EQ(vmk_MgmtUserDestroy(handle_), VMK_OK);
        bksim::clear_injections();
    }

    vmk_MgmtUserHandle handle_ = nullptr;
    // Host numbers in the order bksim::ports() lists them; hosts_[i] is the answer expected from
    // callback 17 for index i.
    std::vector<vmk_uint64> hosts_;
};

TEST_F(Channel, BothInterfacesOpenWithTheRegisteredSignatures) {
    Signature cna = cna_signature();
    vmk_MgmtUserHandle h = nullptr;
    ASSERT_EQ(vmk_MgmtUserInit(&cna.sig, 402, &h), VMK_OK);
    EXPECT_NE(h, nullptr);
    EXPECT_NE(h, handle_);
    EXPECT_EQ(vmk_MgmtUserDestroy(h), VMK_OK);
    EXPECT_EQ(vmk_MgmtUserDestroy(h), VMK_MGMT_BAD_PARAM) << "already destroyed";
}

TEST_F(Channel, SignaturesOffTheDriversAreRefused) {
    struct Case {
        const char* what;
        void (*change)(Signature&);
        VMK_ReturnStatus expected;
    };
    const Case cases[] = {
        {"unknown name", [](Signature& s) { std::strcpy(s.sig.name, "bknativefx"); }, VMK_MGMT_NOT_FOUND},
        {"vendor", [](Signature& s) { std::strcpy(s.sig.vendor, "Brenix"); }, VMK_MGMT_BAD_SIGNATURE},
        {"version", [](Signature& s) { s.sig.version = 0x1000001; }, VMK_MGMT_BAD_SIGNATURE},
        {"callback count", [](Signature& s) { s.sig.numCallbacks = 64; }, VMK_MGMT_BAD_SIGNATURE},
        {"callback id", [](Signature& s) { s.callback(80).callbackId = 81; }, VMK_MGMT_BAD_SIGNATURE},
        {"duplicate id", [](Signature& s) { s.callback(80).callbackId = 79; }, VMK_MGMT_BAD_SIGNATURE},
        {"location", [](Signature& s) { s.callback(30).location = 0; }, VMK_MGMT_BAD_SIGNATURE},
        {"synchronous", [](Signature& s) { s.callback(30).synchronous = 0; }, VMK_MGMT_BAD_SIGNATURE},
        {"parameter count", [](Signature& s) { s.callback(30).numParams = 2; }, VMK_MGMT_BAD_SIGNATURE},
        {"no callbacks", [](Signature& s) { s.sig.callbacks = nullptr; }, VMK_MGMT_BAD_PARAM},
    };
    for (const Case& c : cases) {
        // A fresh signature for each case, so that exactly one deviation is tested at a time.
        Signature s = fc_signature();
        c.change(s);
        vmk_MgmtUserHandle h = nullptr;
        EXPECT_EQ(vmk_MgmtUserInit(&s.sig, 401, &h), c.expected) << c.what;
        EXPECT_EQ(h, nullptr) << c.what;
    }
    Signature s = fc_signature();
    vmk_MgmtUserHandle h = nullptr;
    EXPECT_EQ(vmk_MgmtUserInit(nullptr, 401, &h), VMK_MGMT_BAD_PARAM);
    EXPECT_EQ(vmk_MgmtUserInit(&s.sig, 401, nullptr), VMK_MGMT_BAD_PARAM);
}

TEST_F(Channel, ReorderedCallbacksStillMatch) {
    Signature s = fc_signature();
    // Swaps ids 16 and 80, whose sizes (12 and 524) and parameter types differ, so a match by
    // position instead of by id would fail here.
    std::swap(s.callbacks[0], s.callbacks[64]);
    vmk_MgmtUserHandle h = nullptr;
    ASSERT_EQ(vmk_MgmtUserInit(&s.sig, 401, &h), VMK_OK);
    EXPECT_EQ(vmk_MgmtUserDestroy(h), VMK_OK);
}

TEST_F(Channel, FailedOpenOfTheDriverReachesTheCaller) {
    // Aimed at the converged interface, since the fixture already holds the FC one open.
    bksim::fail_interface_open("bknativefc_cna", 1, 0x0bad0005);
    Signature cna = cna_signature();
    vmk_MgmtUserHandle h = nullptr;
    EXPECT_EQ(vmk_MgmtUserInit(&cna.sig, 402, &h), 0x0bad0005);
    EXPECT_EQ(h, nullptr);
}

TEST_F(Channel, RecordsTravelByTheRegisteredSize) {
    // Input (the index) reaches the driver, the answer comes back, and
    // nothing past the registered 20 bytes is touched.
    std::vector<vmk_uint8> buffer(64, 0xEE);
    // Callback 17 takes 20 bytes: the index at 0, the host number at 8 and the status at 16. The
    // 44 bytes after them keep 0xEE as a guard.
    put_le(buffer, 0, 8, 1);
    std::fill(buffer.begin() + 8, buffer.begin() + 20, 0);
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(handle_, 0, 17, 1, buffer.data()), VMK_OK);
    EXPECT_EQ(le(buffer, 8, 8), hosts_[1]);
    EXPECT_EQ(le(buffer, 16, 4), 0u);
    EXPECT_EQ(std::vector<vmk_uint8>(buffer.begin() + 20, buffer.end()), std::vector<vmk_uint8>(44, 0xEE));

    // Callback 19 is registered with 62 bytes; the 16 beyond them are the guard.
    std::vector<vmk_uint8> port(62 + 16, 0xEE);
    std::fill(port.begin(), port.begin() + 62, 0);
    put_le(port, 0, 8, hosts_[0]);
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(handle_, 0, 19, 1, port.data()), VMK_OK);
    EXPECT_NE(le(port, 8, 8), 0u) << "wwpn delivered";
    EXPECT_EQ(std::vector<vmk_uint8>(port.begin() + 62, port.end()), std::vector<vmk_uint8>(16, 0xEE));
}

TEST_F(Channel, OutOnlyRecordReachesTheDriverZeroed) {
    // An injected status writes only the status word, so the rest shows
    // what the driver was given: not the caller's bytes.
    bksim::inject_status(bksim::kAnyPort, 16, 0, 1);
    std::vector<vmk_uint8> count(12, 0xEE);
    ASSERT_EQ(vmk_MgmtUserCallbackInvokeInt(handle_, 0, 16, 1, count.data()), VMK_OK);
    EXPECT_EQ(count, std::vector<vmk_uint8>(12, 0));
}

TEST_F(Channel, TransportFailureNeitherDeliversNorTouchesTheRecord) {
    bksim::inject_transport_failure(hosts_[0], 35, 1);
    std::vector<vmk_uint8> record(20, 0x5A);
    put_le(record, 0, 8, hosts_[0]);
    put_le(record, 8, 4, 1);
    // Copied after the fields are filled in, so the comparison covers the whole record as it was
    // passed.
    const auto before = record;
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle_, 0, 35, 1, record.data()), VMK_MGMT_INVALID_MEMORY_MAP);
    EXPECT_EQ(record, before);
    EXPECT_FALSE(bksim::raise_event(hosts_[0], 0x8015)) << "the registration never reached the driver";
}

TEST_F(Channel, InvalidCallsAreRefused) {
    std::vector<vmk_uint8> record(62, 0);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(nullptr, 0, 19, 1, record.data()), VMK_MGMT_BAD_PARAM);
    // A non-null address the channel never handed out: it must be refused as unknown, not used as
    // a handle.
    int not_a_handle = 0;
    EXPECT_EQ(
        vmk_MgmtUserCallbackInvokeInt(reinterpret_cast<vmk_MgmtUserHandle>(&not_a_handle), 0, 19, 1, record.data()),
        VMK_MGMT_BAD_PARAM);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle_, 0, 19, 0), VMK_MGMT_BAD_PARAM);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle_, 0, 19, 2, record.data(), record.data()), VMK_MGMT_BAD_PARAM);
    EXPECT_EQ(vmk_MgmtUserCallbackInvokeInt(handle_, 0, 19, 1, nullptr), VMK_MGMT_BAD_PARAM);
}

TEST_F(Channel, ThreadsInvokeOpenAndCloseAtOnce) {
    std::vector<vmk_uint64> expected;  // host_no by enumeration index
    for (vmk_uint64 h : hosts_) expected.push_back(h);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads run; everything else is
        // shared by reference and outlives them through the join below.
        threads.emplace_back([&, t] {
            Signature cna = cna_signature();
            for (int i = 0; i < 200; ++i) {
                // Neighbouring threads ask for different ports at the same moment: with two ports,
                // threads 0 and 1 start at indexes 0 and 1.
                const std::size_t index = static_cast<std::size_t>(t + i) % expected.size();
                std::vector<vmk_uint8> record(20, 0);
                put_le(record, 0, 8, index);
                if (vmk_MgmtUserCallbackInvokeInt(handle_, 0, 17, 1, record.data()) != VMK_OK ||
                    le(record, 8, 8) != expected[index] || le(record, 16, 4) != 0)
                    ++wrong;
                // Callback 18's record is 812 bytes, with its status in the last four, at 808.
                std::vector<vmk_uint8> node(812, 0);
                put_le(node, 0, 8, expected[index]);
                if (vmk_MgmtUserCallbackInvokeInt(handle_, 0, 18, 1, node.data()) != VMK_OK || le(node, 808, 4) != 0)
                    ++wrong;
                // Ten opens and closes per thread, mixed with the other threads' calls on the
                // shared handle_.
                if (i % 20 == 0) {
                    vmk_MgmtUserHandle h = nullptr;
                    if (vmk_MgmtUserInit(&cna.sig, 402, &h) != VMK_OK || vmk_MgmtUserDestroy(h) != VMK_OK) ++wrong;
                }
            }
        });
    }
    // All threads must be finished before wrong is read and before TearDown destroys the handle
    // they use.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Misuse is a programming error: test builds stop with the reason.
using ChannelDeathTest = Channel;

TEST_F(ChannelDeathTest, UnknownCallbackIdAborts) {
    std::vector<vmk_uint8> record(64, 0);
    // 81 is one past the last registered id. The call dies in a child process, so handle_ stays
    // open here for TearDown.
    EXPECT_DEATH(vmk_MgmtUserCallbackInvokeInt(handle_, 0, 81, 1, record.data()),
                 "callback 81 is not registered on interface \"bknativefc\"");
}

TEST_F(ChannelDeathTest, RecordSizeOffTheDriversTableAborts) {
    Signature s = fc_signature();
    // A wrong size aborts with a message, unlike the deviations above that return a status. The
    // table has 812 for id 18.
    s.callback(18).paramSizes[0] = 810;
    vmk_MgmtUserHandle h = nullptr;
    EXPECT_DEATH(vmk_MgmtUserInit(&s.sig, 401, &h),
                 "interface \"bknativefc\" callback 18: signature registers a parameter of 810 bytes, type 2; "
                 "the driver's is 812 bytes, type 2");
}

TEST_F(ChannelDeathTest, ParameterTypeOffTheDriversTableAborts) {
    Signature s = fc_signature();
    // The driver's type for id 16 is output-only, printed as type 1; the altered one is printed as
    // type 2. The size still matches, so only the type can cause the abort.
    s.callback(16).paramTypes[0] = VMK_MGMT_PARAM_INOUT;
    vmk_MgmtUserHandle h = nullptr;
    EXPECT_DEATH(vmk_MgmtUserInit(&s.sig, 401, &h), "callback 16: .*type 2; the driver's is 12 bytes, type 1");
}

}  // namespace
