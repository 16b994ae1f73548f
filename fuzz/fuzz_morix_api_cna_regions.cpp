// The unified API's FCoE information from any converged-port replies: the
// port identity bytes and the region-version list (its count, lengths and
// entries, however many the bytes hold) with any statuses. The parse reads
// only within the replies, and a list answered whole or cut at its room
// counts as read.
#include "fchelper.h"

#include "fuzz_input.h"

#include "bksdm/sd_cna.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fc = morix::api::fc;
    fuzz_input::Reader in(data, size);
    const std::vector<std::uint8_t> head = in.take(3);
    if (head.size() < 3) return 0;
    // The statuses: success, "buffer too small" or another failure.
    constexpr std::uint32_t kStatuses[] = {SD_ERR_NONE, SD_ERR_BUFFER_TOO_SMALL, 0x20000075};
    const std::uint32_t port_status = kStatuses[head[0] % 3];
    const std::uint32_t list_status = kStatuses[head[1] % 3];
    // Exact-size copies, so that any read past a reply is caught.
    const std::vector<std::uint8_t> port = in.take(head[2]);
    const std::vector<std::uint8_t> list = in.take(in.left());
    MORIX_FCoEGeneralInfo info;
    const MorixStatus status = fc::fcoe_info_from({port_status, port}, {list_status, list}, info);
    if (list_status == SD_ERR_NONE || list_status == SD_ERR_BUFFER_TOO_SMALL)
        FUZZ_REQUIRE(status == MORIX_SUCCESS);
    else
        FUZZ_REQUIRE(status == list_status);
    if (port_status != SD_ERR_NONE) FUZZ_REQUIRE(info.VLanId == 0 && info.AddressingMode == 0);
    for (const std::uint16_t part : info.MpiVersion) FUZZ_REQUIRE(part <= 0xFF);
    for (const std::uint16_t part : info.EdcVersion) FUZZ_REQUIRE(part <= 0xFF);
    return 0;
}
