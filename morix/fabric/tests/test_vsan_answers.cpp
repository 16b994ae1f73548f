// The driver's virtual SANs answered by the simulated driver (the test
// answers over its NPIV calls): VSANs made and bound by one process and
// listed by the next, the driver's refusals as results, and answers out of
// bounds.
#include "morix/vsan.h"

#include "coreutil_internal.h"
#include "vsan_host.h"

#include "bksim/control.h"
#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace vsantest;  // the shared host, requests and listings

bksim::Wwn vport_name(std::uint32_t n) { return bktest::wwn_bytes(0x2A, n); }

// vPorts 1 to `count` on the physical port, in the simulated driver.
void create_vports(std::uint32_t count) {
    for (std::uint32_t n = 1; n <= count; ++n) {
        const bksim::VportCreated created = bksim::vport_create(kPhysical, bktest::wwn_bytes(0x2B, n), vport_name(n), 0);
        ASSERT_EQ(created.result, bksim::NpivResult::done);
        ASSERT_EQ(created.vp_id, n);
    }
}

std::vector<std::uint32_t> sim_vsans() {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; auto vsan = bksim::vsan_info(kPhysical, i); ++i) ids.push_back(vsan->id);
    return ids;
}

// Made and bound in one process, listed by the next, deleted by a third.
TEST(VsanDriverAnswered, CreateBindListDelete) {
    on_host([] {
        sdanswers::npiv_answers = true;
        create_vports(3);
        for (const std::uint32_t id : {9u, 4u}) {
            const VSANRequest create = request(id);
            const VSANCreateResult* created = CreateVirtualSAN(&create);
            ASSERT_NE(created, nullptr);
            EXPECT_EQ(created->Status, 0u);
            EXPECT_EQ(created->vSANid, id);
        }
        EXPECT_EQ(g_ptrCreateVirtualSAN->FreeCount, bksim::kDefaultMaxVsans - 2);
        EXPECT_EQ(g_ptrCreateVirtualSAN->UsedCount, 2u);
        EXPECT_TRUE(logged("Available VSANs: 14, Used VSANs: 2"));
        for (const std::uint32_t vport : {1u, 2u}) {
            const VSANRequest bind = request(9, vport);
            EXPECT_EQ(BindHBAVportToVSAN(&bind), 0);
        }
        // The driver refuses an id it has: its status is the result's.
        const VSANRequest again = request(9);
        EXPECT_EQ(CreateVirtualSAN(&again)->Status, SD_ERR_INVALID_PARAMETER);
        EXPECT_TRUE(logged("Failed to create VSAN id 9, error 0x20000064"));
        const VSANRequest rebind = request(4, 1);
        EXPECT_EQ(static_cast<std::uint32_t>(BindHBAVportToVSAN(&rebind)), SD_ERR_INVALID_PARAMETER);
        EXPECT_TRUE(logged("Failed to bind Vport 1 to VSAN 4, error 0x20000064"));
        const VSANRequest not_there = request(4, 2);
        EXPECT_EQ(static_cast<std::uint32_t>(UnbindHBAVportFromVSAN(&not_there)), SD_ERR_INVALID_PARAMETER);
    });
    on_host(
        [] {
            sdanswers::npiv_answers = true;
            const VSANRequest all = request(0);
            const OwnedInfo info(GetVirtualSANInfo(&all));
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->Status, 0u);
            EXPECT_EQ(listing(*info), (Listing{{4, {}}, {9, {1, 2}}, {MORIX_VSAN_UNBOUND_ID, {3}}}));
            const RemoteVirtualSANInfo& vsan9 = *info->pVirtualSAN->next;
            EXPECT_EQ(vsan9.vPortCount, 2u);
            EXPECT_EQ(vsan9.Used, 2u);
            EXPECT_EQ(vsan9.Free, bksim::kDefaultMaxVsans - 2);
            const RemoteHBAVirtualPortInfo& vport2 = *vsan9.pVirtualPort->pNextEntry;
            EXPECT_EQ(vport2.Instance, instance());
            EXPECT_EQ(std::memcmp(vport2.PortName, vport_name(2).data(), 8), 0);
            EXPECT_EQ(vport2.Used, 3u);
            EXPECT_TRUE(logged("bFirst = false; creating fictitious VSAN with ID 999"));
            EXPECT_EQ(sdanswers::uncleared_vport_records, 0);
            const morix::CoreBlock<VSAN_INFO> found(FindVSANByVSANID(instance(), 9));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->vp_count, 2u);
            EXPECT_EQ(FindVSANByVSANID(instance(), 5), nullptr);
        },
        true, false);
    on_host(
        [] {
            sdanswers::npiv_answers = true;
            const VSANRequest remove = request(9);
            EXPECT_EQ(DeleteVirtualSAN(&remove), 0);
            EXPECT_EQ(sdanswers::vsan_unbind_calls, 125) << "vPorts 1 to 125 unbound first";
            EXPECT_EQ(sdanswers::vsan_delete_calls, 1);
            EXPECT_EQ(sim_vsans(), std::vector<std::uint32_t>{4});
            EXPECT_EQ(bksim::vport_info(kPhysical, 0)->bound, 0u);
            EXPECT_EQ(static_cast<std::uint32_t>(DeleteVirtualSAN(&remove)), SD_ERR_INVALID_PARAMETER);
        },
        true, false);
}

// Driver answers out of bounds: a VSAN claiming 500 bound vPorts is read to
// its record's 126 ids; an id no vPort has ends that VSAN's copy; vPort
// records hold any values.
TEST(VsanDriverAnswered, HostileAnswers) {
    on_host([] {
        sdanswers::npiv_answers = true;
        create_vports(1);
        sdanswers::VsanRecord claims_500{};
        claims_500.id = 7;
        claims_500.vp_count = 500;
        std::fill(std::begin(claims_500.vp_id), std::end(claims_500.vp_id), 1u);
        sdanswers::VsanRecord past_the_ids{};
        past_the_ids.id = 8;
        past_the_ids.vp_count = 3;
        past_the_ids.vp_id[0] = 1;
        past_the_ids.vp_id[1] = 200;
        past_the_ids.vp_id[2] = 1;
        sdanswers::vsan_records[0] = claims_500;
        sdanswers::vsan_records[1] = past_the_ids;
        VPORT_INFO odd{};
        std::memset(&odd, 0xFF, sizeof odd);
        odd.bound = 0;
        sdanswers::vport_records[5] = odd;

        const VSANRequest all = request(0);
        const OwnedInfo info(GetVirtualSANInfo(&all));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Status, 0u);
        const Listing listed = listing(*info);
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed[0].first, 7u);
        EXPECT_EQ(listed[0].second, std::vector<std::uint32_t>(MORIX_VSAN_VPORT_SLOTS, 1));
        EXPECT_EQ(listed[1], (std::pair<std::uint32_t, std::vector<std::uint32_t>>{8, {1}}));
        EXPECT_TRUE(logged("Error finding matching VPORT_INFO for VPort ID (pSdm->vp_id[iter]): 200"));
        EXPECT_TRUE(logged("Error copying from Sdm to Rpc for VSAN: 8"));
        EXPECT_EQ(listed[2], (std::pair<std::uint32_t, std::vector<std::uint32_t>>{MORIX_VSAN_UNBOUND_ID,
                                                                                   {1, 0xFFFFFFFFu}}));

        // The same record straight from the caller, in a block of its exact
        // size: no id past it is read.
        const morix::CoreBlock<VSAN_INFO> sdm(static_cast<VSAN_INFO*>(CoreZMalloc(sizeof(VSAN_INFO))));
        ASSERT_NE(sdm, nullptr);
        std::memcpy(sdm.get(), &claims_500, sizeof(VSAN_INFO));
        RemoteVirtualSANInfo rpc{};
        EXPECT_EQ(CopySdmToRpcVSANInfo(instance(), &rpc, sdm.get()), 0);
        EXPECT_EQ(rpc.vPortCount, 500u);
        std::size_t copied = 0;
        for (const RemoteHBAVirtualPortInfo* p = rpc.pVirtualPort; p != nullptr; p = p->pNextEntry) ++copied;
        EXPECT_EQ(copied, std::size_t{MORIX_VSAN_VPORT_SLOTS});
        morix::free_chain(rpc.pVirtualPort, &RemoteHBAVirtualPortInfo::pNextEntry);
    });
}

}  // namespace
