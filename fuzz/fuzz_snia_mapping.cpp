// Fuzzes the FCP target-mapping walk: the input is a target/LUN list as the
// driver returns it followed by the REPORT LUNS answers of its targets.
//
// Input: [capacity byte][list length u16 LE][list bytes][answers ...], each
// answer [status byte][length u16 LE][response bytes]; targets beyond the
// answers get status 1. The walk runs counting and filling; both must stay
// inside every buffer and agree, and every FC id written is 24 bits.
#include "bk_csup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

struct Answer {
    HBA_STATUS status = 1;
    std::vector<std::uint8_t> bytes;
};

std::uint16_t take16(std::span<const std::uint8_t>& in) {
    if (in.size() < 2) {
        in = {};
        return 0;
    }
    const auto v = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
    in = in.subspan(2);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    if (in.empty()) return 0;
    const std::size_t capacity = in[0];
    in = in.subspan(1);
    const std::size_t list_len = std::min<std::size_t>(take16(in), in.size());
    // The list is padded like the driver's buffer, so entries may run past
    // what the input gives.
    std::vector<std::uint8_t> list(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(list_len));
    in = in.subspan(list_len);
    list.resize(std::max<std::size_t>(list.size(), bk::snia::kTgtLunHeaderBytes) +
                sizeof(bk::TGT_LUN_DATA_ENTRY) * (list_len % 3));
    std::vector<Answer> answers;
    while (!in.empty()) {
        Answer a;
        a.status = in[0] % 32;
        in = in.subspan(1);
        const std::size_t n = std::min<std::size_t>(take16(in), in.size());
        a.bytes.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
        in = in.subspan(n);
        answers.push_back(std::move(a));
    }
    std::size_t next = 0;
    const bk::snia::ReportLuns respond = [&](const bk::TGT_LUN_DATA_ENTRY&, std::span<std::uint8_t> rsp) -> HBA_STATUS {
        if (next >= answers.size()) return 1;
        const Answer& a = answers[next++];
        std::copy_n(a.bytes.begin(), std::min(a.bytes.size(), rsp.size()), rsp.begin());
        return a.status;
    };
    const auto counted = bk::snia::map_targets(list, respond, {}, true);
    next = 0;
    std::vector<HBA_FCPSCSIENTRY> out(capacity);
    const auto filled = bk::snia::map_targets(list, respond, out, false);
    if (filled.found > capacity) std::abort();
    if (filled.found != std::min<std::uint64_t>(counted.found, capacity)) std::abort();
    if ((filled.status == 7) != (counted.found > capacity)) std::abort();
    // Every FC id handed out is a 24-bit address, whatever the list's bytes.
    for (std::size_t i = 0; i < filled.found; ++i)
        if (out[i].FcpId.FcId > bk::snia::kFcIdMask) std::abort();
    return 0;
}
