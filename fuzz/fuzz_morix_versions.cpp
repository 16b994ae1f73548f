// The version gates and the IPv4 readers on any text. Each text sits at the
// very end of its allocation so that a read past the terminator shows.
#include "morix/netutils.h"
#include "morix/supportedversion.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Aborting ends the process, so the fuzzer keeps the input that broke the rule; unlike assert,
// this still acts when NDEBUG is defined.
void check(bool condition) {
    if (!condition) std::abort();
}

bool is_bit(int answer) { return answer == 0 || answer == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    // The added terminator keeps the vector non-empty, so the pointer is valid for an input of
    // size 0 too. A zero byte inside the input ends the C string early.
    const char* t = text.data();

    using Gate = int (*)(const char*);
    for (Gate gate : {isFCoELinkStatsSupport, isFirmwareWithTemperatureReadSupport, isFirmwareWithEdcUpdateSupport,
                      isFirmwareWithFECSupport, isFirmwareWithBBCRSupport, isFirmwareWithDPortSupport,
                      isEsxDriverWithSupportedSpeed, isLinuxDriverWithSupportedSpeed, isLinuxDriverWithDPortSupport,
                      isLoopbackEnabledLinuxFCoEDriver, isImprovedInboxPhase2DriverVersion, isSLESDrvWithStatsSupport,
                      isRHELDrvWithStatsSupport, isLinuxIOCTLModuleOnlyDriverVersion, isLinuxSdmApiWithEdcUpdateSupport,
                      isWindowsLegacyDriver}) {
        check(is_bit(gate(t)));
    }
    check(is_bit(isWindowsFCoEDriverWithResetDisableSupport(t, 0)));
    check(is_bit(isWindowsFCoEDriverWithResetDisableSupport(t, 1)));
    // The input's length also picks the second argument, from 0 to 63: an input of 70 bytes passes
    // 6.
    check(is_bit(isWindowsServerFECImplDriverVersion(t, static_cast<int>(size % 64))));
    check(countTokenDriverVersion(t) >= 0);

    in_addr address{};
    const int valid = inet_aton1(t, &address);
    check(is_bit(valid));
    // Whether a text is accepted must not depend on the caller wanting the address.
    check(inet_aton1(t, nullptr) == valid);
    // Both readers must give the same address, but only for accepted text.
    if (valid == 1) check(parse_inetaddr(t) == address.s_addr);
    const int dotted = validate_ip(t);
    check(dotted == 0 || dotted == MORIX_INVALID_IP_ADDRESS);
    return 0;
}
