// Fuzzes the SCSI answers built from NVMe Identify pages: any page contents
// and any response buffer size. The response buffer is allocated at exactly
// its size, so a write past it is caught; a refused command must leave the
// buffer as it was.
//
// Input: [response size u16][page bytes ...] (the page is zero-padded to
// 4096 bytes).
#include "bk_nvme.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

template <class Emulate>
void run(Emulate&& emulate, std::span<const std::uint8_t> page, std::size_t resp_size) {
    std::vector<std::uint8_t> resp(resp_size, 0xA5);
    const std::vector<std::uint8_t> before = resp;
    if (emulate(page, std::span<std::uint8_t>(resp)) != SD_ERR_NONE && resp != before) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t resp_size = data[0] | (std::size_t{data[1]} << 8);
    std::vector<std::uint8_t> page(4096, 0);
    std::memcpy(page.data(), data + 2, std::min<std::size_t>(size - 2, page.size()));
    run(bk::nvme::inquiry_standard, page, resp_size);
    run(bk::nvme::inquiry_serial_page, page, resp_size);
    run(bk::nvme::read_capacity10, page, resp_size);
    run(bk::nvme::read_capacity16, page, resp_size);
    run([](auto p, auto r) { return bk::nvme::report_luns(p, r).status; }, page, resp_size);
    // A short page reads as zero-padded.
    run(bk::nvme::inquiry_standard, std::span<const std::uint8_t>(page).first(std::min<std::size_t>(size, 30)),
        resp_size);
    return 0;
}
