// White-box tests of the record behind flash reads, which is kept from one
// transfer to the next and cleared only where a transfer uses it: a read
// hands its caller exactly the bytes asked for, and never bytes an earlier
// transfer left in the record.
#include "bk_api.h"
#include "bk_flash.h"
#include "bk_flash_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace {

using namespace bktest;

constexpr std::uint64_t kBoot = 0x40000;  // boot code of this group: not erased

TEST(FlashRecord, ASmallReadFillsOnlyItsSpanOfTheCallersBuffer) {
    use_board(board("R1", 0x2261, 1));
    const auto r = brenik::testing::run_in_child([]() -> int {
        const OpenPorts ports;
        CHILD_CHECK(ports.size() == 1);
        bk_priv_db* pdb = bkfcapi_pdb[0].get();
        // A whole chunk first, so that the record holds flash bytes past
        // the small read's span.
        std::vector<std::uint8_t> big(2 << 20);
        CHILD_CHECK(bkfcapi_read_flash(pdb, big.data(), big.size(), 0) == 0);

        std::vector<std::uint8_t> buffer(64, 0x5A);
        CHILD_CHECK(bkfcapi_read_flash(pdb, buffer.data() + 16, 16, kBoot + 16) == 0);
        const auto flash = bksim::flash_read("R1", kBoot + 16, 16);
        CHILD_CHECK(std::equal(flash.begin(), flash.end(), buffer.begin() + 16));
        CHILD_CHECK(std::all_of(buffer.begin(), buffer.begin() + 16, [](std::uint8_t b) { return b == 0x5A; }));
        CHILD_CHECK(std::all_of(buffer.begin() + 32, buffer.end(), [](std::uint8_t b) { return b == 0x5A; }));
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST(FlashRecord, AReadTheDriverAnswersWithoutDataHandsOutNoEarlierBytes) {
    use_board(board("R2", 0x2261, 1));
    const auto r = brenik::testing::run_in_child([]() -> int {
        const OpenPorts ports;
        CHILD_CHECK(ports.size() == 1);
        bk_priv_db* pdb = bkfcapi_pdb[0].get();
        std::vector<std::uint8_t> first(4096);
        CHILD_CHECK(bkfcapi_read_flash(pdb, first.data(), first.size(), kBoot) == 0);
        CHILD_CHECK(first[0] == 0x55 && first[1] == 0xAA);

        // The driver answers success and writes nothing: the bytes of the
        // first read are still in the record, and must not come back.
        bksim::inject_status(pdb->host_no, 21, 0);
        std::vector<std::uint8_t> second(4096, 0x5A);
        CHILD_CHECK(bkfcapi_read_flash(pdb, second.data(), second.size(), kBoot) == 0);
        CHILD_CHECK(std::all_of(second.begin(), second.end(), [](std::uint8_t b) { return b == 0; }));
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

}  // namespace
