// The FC test classes' result records from bytes: any bytes as the
// loopback result, the D-port result (with and without the second form of
// the test) and a list of read/write buffer results, shown through the
// classes' instance builders and the D-port output arguments. Texts that
// fill their fields without a terminator stay within them, and whatever
// is shown fits the classes' schema.
#include "fuzz_input.h"

#include "provider_broker.h"

#include "fc_dport_test.h"
#include "fc_loopback_test.h"
#include "fc_rwbuffer_test.h"

#include <cstring>
#include <cstdio>
#include <vector>

namespace {

using fuzz_input::read_u8;
using fuzz_input::Reader;

cmpitest::Broker& broker() {
    static cmpitest::Broker b(providertest::schema());
    static const bool watching = [] {
        b.on_violation([](const std::string& violation) {
            std::fprintf(stderr, "schema violation: %s\n", violation.c_str());
            __builtin_trap();
        });
        return true;
    }();
    (void)watching;
    return b;
}

// A record of the input's next bytes; missing ones are zero.
template <class Record>
Record record_of(Reader& in) {
    Record record{};
    const std::vector<std::uint8_t> bytes = in.take(sizeof record);
    if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
    return record;
}

using Handler = CmpiStatus (*)(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                               const char**);

void enumerate(const char* class_name, Handler handler) {
    cmpitest::Broker& b = broker();
    const cmpitest::Outcome shown = b.direct({b.path(class_name)}, [&](const cmpitest::RequestObjects& r) {
        CmpiResult result(r.result);
        const CmpiStatus answer = handler(CmpiBroker(b.c_broker()), CmpiContext(r.context), result,
                                          CmpiObjectPath(r.path), nullptr);
        return cmpitest::Status{answer.rc(), answer.msg()};
    });
    FUZZ_REQUIRE(shown.status.ok() && shown.instances.size() == 1);
}

void dport_outputs(bool second_form) {
    cmpitest::Broker& b = broker();
    MORIX_SDMDevice device{};
    if (second_form) device.DeviceDriverProperty.Attributes = 1u << 29;
    cmpitest::Request request{b.path("BrenikFC_DPort_DiagTest")};
    request.method = "RunDiagTestV2";
    std::uint32_t status = ~0u;
    const cmpitest::Outcome answered = b.direct(request, [&](const cmpitest::RequestObjects& r) {
        CmpiArgs out(r.out);
        status = gFC_DPort_DiagTest.setDPortResult(&device, out, CmpiBroker(b.c_broker()));
        return cmpitest::Status{};
    });
    FUZZ_REQUIRE(status == 0 && answered.out.size() == 23);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    switch (read_u8(in) % 3) {
    case 0:
        gFC_Port_Loopback_DiagTest.set_result(record_of<LoopbackTestResult>(in));
        enumerate("BrenikFC_Port_Loopback_DiagTest", enumInstances_FC_Port_Loopback_DiagTest);
        break;
    case 1: {
        gFC_DPort_DiagTest.set_result(record_of<DPortTestResult>(in));
        enumerate("BrenikFC_DPort_DiagTest", enumInstances_FC_DPort_DiagTest);
        dport_outputs((read_u8(in) & 1) != 0);
        break;
    }
    default: {
        std::vector<MORIX_ReadWriteBufferTestResult> list(read_u8(in) % 6);
        for (MORIX_ReadWriteBufferTestResult& entry : list) entry = record_of<MORIX_ReadWriteBufferTestResult>(in);
        for (std::size_t i = 0; i < list.size(); ++i) list[i].Next = i + 1 < list.size() ? &list[i + 1] : nullptr;
        gFC_Port_ReadWriteBuffer_DiagTest.set_results(list.empty() ? nullptr : list.data());
        enumerate("BrenikFC_Port_ReadWriteBuffer_DiagTest", enumInstances_FC_Port_ReadWriteBuffer_DiagTest);
        break;
    }
    }
    return 0;
}
