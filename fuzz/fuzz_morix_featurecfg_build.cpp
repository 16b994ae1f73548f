// Fuzzes the template walk of the configuration-area builders: a data file
// from the input goes through the pure walk of the builder the input picks
// (feature configuration, user information Wenna/Drusa and K4X, active or
// default configuration Wenna/Drusa and K4X) over an area of the input's
// size and contents, for the adapter facts (chip type, subsystem ids) the
// input gives.
//
// What must hold:
// - the walk answers only its row's statuses: 0, 13, 15 for every row, 11
//   for the rows that check ids (feature, user information), 35 for the
//   rows that test a signature (all but the K4X user information);
// - no byte past the area is read or written (the area is a heap buffer of
//   exactly its size, for ASan);
// - the status does not depend on what the area held before, and a second
//   walk over the same input gives the same status and the same bytes (the
//   parser's state carries nothing from one walk into the next);
// - after a 0: the area's bytes from the fields' end on are as they were,
//   but for the checksum's bytes; a 32-bit checksum lies in the area and is
//   the two's complement of the sum of the little-endian words below its
//   sum end taken with its own bytes at 0 (bytes past the area count 0); a
//   16-bit checksum's field ends at or after offset 2 and at or before the
//   fields' end.
//
// Input: [builder][chip type][area size LE16][fill][vendor LE16][device
// LE16][data file]. The builder is taken modulo 5, the area size modulo
// 0x2001; byte i of the area is fill + i * 37 before the walk.
#include "featurecfg_internal.h"

#include "morix/ossimpl.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using fuzz_input::le16;
using fuzz_input::one_of;
using fuzz_input::require;
using Bytes = std::vector<std::uint8_t>;
namespace fc = morix::featurecfg;

constexpr std::size_t kHeader = 1 + 1 + 2 + 1 + 2 + 2;
constexpr std::size_t kMaxArea = 0x2000;

Bytes area_of(std::size_t size, std::uint8_t fill) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(fill + i * 37u);
    return out;
}

bool statuses_fit(fc::Area area, std::uint32_t status) {
    switch (area) {
    case fc::Area::feature:
    case fc::Area::user_info: return one_of(status, {0, 11, 13, 15, 35});
    case fc::Area::user_info_k4x: return one_of(status, {0, 13, 15});
    case fc::Area::active:
    case fc::Area::active_k4x: return one_of(status, {0, 13, 15, 35});
    }
    return false;
}

std::uint32_t load_word(const Bytes& b, std::uint64_t at, unsigned width) {
    std::uint32_t word = 0;
    for (unsigned i = width; i-- > 0;) word = (word << 8) | (at + i < b.size() ? b[at + i] : 0u);
    return word;
}

void check_built(const Bytes& before, const Bytes& after, const fc::WalkReport& report) {
    require(report.fields_end <= after.size());
    const bool stored = report.checksum_at.has_value();
    const std::uint64_t at = stored ? *report.checksum_at : 0;
    for (std::size_t i = report.fields_end; i < after.size(); ++i)
        if (!(stored && i >= at && i < at + report.checksum_bytes)) require(after[i] == before[i]);
    if (!stored) return;
    require(at + report.checksum_bytes <= after.size());
    if (report.checksum_bytes == 2) {
        require(report.sum_end >= 2 && report.sum_end <= report.fields_end && at + 2 == report.sum_end);
        return;
    }
    require(report.checksum_bytes == 4);
    Bytes zeroed = after;
    for (std::uint64_t i = at; i < at + 4; ++i) zeroed[i] = 0;
    std::uint32_t sum = 0;
    for (std::uint64_t w = 0; w < report.sum_end; w += 4) sum += load_word(zeroed, w, 4);
    require(load_word(after, at, 4) == 0u - sum);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-featurecfg-build-XXXXXX";
    fuzz_sim_host::private_quiet_root(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const fc::Area area = fc::kAreas[data[0] % std::size(fc::kAreas)];
    const fc::AdapterFacts facts{data[1], le16(data + 5), le16(data + 7)};
    const std::size_t area_size = le16(data + 2) % (kMaxArea + 1);
    const Bytes file(data + kHeader, data + size);

    const Bytes before = area_of(area_size, data[4]);
    Bytes built = before;
    fc::WalkReport report;
    const std::uint32_t status = fc::walk_template(area, file, built, facts, "fuzz.dat", &report);
    require(statuses_fit(area, status));
    if (status == 0) check_built(before, built, report);

    Bytes again = before;
    require(fc::walk_template(area, file, again, facts) == status);
    require(again == built);

    Bytes other = area_of(area_size, static_cast<std::uint8_t>(data[4] ^ 0xA5));
    require(fc::walk_template(area, file, other, facts) == status);
    return 0;
}
