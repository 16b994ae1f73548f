// White-box tests of what the load reads into each PCI-function record: the
// active image set of the dual-image families and the converged adapter's
// versions.
#include "bk_api.h"
#include "bk_flash.h"
#include "bk_flash_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace {

using namespace bktest;

// Builds the simulated flash regions that hold the image status, 0x95 for the primary and 0x96 for
// the secondary. A null argument leaves its region out altogether.
json status_regions(const json& primary, const json& secondary) {
    json regions = json::array();
    if (!primary.is_null()) regions.push_back({{"code", 0x95}, {"contents", {{"image_status", primary}}}});
    if (!secondary.is_null()) regions.push_back({{"code", 0x96}, {"contents", {{"image_status", secondary}}}});
    return {{"regions", regions}};
}

// The higher generation wins and a tie goes to the secondary (1), but only among usable images. A
// secondary of generation 9 with mask 0 loses to generation 5, and a primary of generation 9 with
// a bad checksum loses to generation 1.
TEST(ActiveImageSet, GenerationsMasksAndSignatures) {
    struct Case {
        const char* what;
        int device;
        json primary, secondary;
        int active;
    };
    // Baseline primary of generation 5; most cases vary only the secondary against it. In the
    // signature cases the secondary has generation 6 and would win, so a result of 0 can only come
    // from its signature being refused.
    const json p5 = {{"mask", 1}, {"gen_num", 5}};
    const Case cases[] = {
        {"newer primary", 0x2261, p5, {{"mask", 1}, {"gen_num", 4}}, 0},
        {"equal generations: secondary", 0x2261, p5, {{"mask", 1}, {"gen_num", 5}}, 1},
        {"secondary not runnable", 0x2261, p5, {{"mask", 0}, {"gen_num", 9}}, 0},
        {"primary bad sum",
         0x2261,
         {{"mask", 1}, {"gen_num", 9}, {"bad_checksum", true}},
         {{"mask", 1}, {"gen_num", 1}},
         1},
        {"FG-D signature counts", 0x2081, p5, {{"mask", 1}, {"gen_num", 6}}, 1},
        {"unknown signature", 0x2081, p5, {{"mask", 1}, {"gen_num", 6}, {"signature", 0x12345678}}, 0},
        {"FG-Q record read on FG-D", 0x2081, p5, {{"mask", 1}, {"gen_num", 6}, {"signature", 0xFACEFADE}}, 1},
    };
    for (const auto& c : cases) {
        // The board must be in place before the child opens the ports, because the active image is
        // chosen during that load. A child for each case keeps the library's global port table
        // from carrying over to the next.
        use_board(board("A1", c.device, 1, status_regions(c.primary, c.secondary)));
        const auto r = brenik::testing::run_in_child([&]() -> int {
            const OpenPorts ports;
            CHILD_CHECK(ports.size() == 1);
            CHILD_CHECK(bkfcapi_pdb[0]->hw_info->active_image == c.active);
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.stderr_text;
    }
}

TEST(ConvergedVersions, LoadReadsRunningFlashAndNicVersions) {
    json b = board("C1", 0x8001, 1);
    b["mpi_version"] = json::array({4, 5, 6, 0});
    b["flash"] = {{"edc_version", json::array({2, 3, 4})}};
    use_board(b);
    const auto r = brenik::testing::run_in_child([&]() -> int {
        const OpenPorts ports;
        CHILD_CHECK(ports.size() == 1);
        // The reference is taken only after the port count is checked, since entry 0 must exist
        // before it is dereferenced.
        const bk_hw_info& hw = *bkfcapi_pdb[0]->hw_info;
        // Each bit of fcoe_valid vouches for one version, so the bit is checked before the numbers
        // it covers.
        CHILD_CHECK((hw.fcoe_valid & 0x08) != 0);  // EDC flash version
        CHILD_CHECK(hw.edc_flash_ver[0] == 2 && hw.edc_flash_ver[1] == 3 && hw.edc_flash_ver[2] == 4);
        // Three separate bits, 0x10, 0x20 and 0x40, must all be set; a test for nonzero would pass
        // with just one of them.
        CHILD_CHECK((hw.fcoe_valid & 0x70) == 0x70);  // NIC BIOS, FCode, EFI
        CHILD_CHECK((hw.fcoe_valid & 0x01) != 0);     // MPI running
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

}  // namespace
