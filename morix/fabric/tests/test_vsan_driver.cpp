// The driver's virtual SANs over the simulated host: bind, unbind, delete,
// create and the information result, under the OS layer's critical section.
// Without the test answers the FC library refuses every VSAN entry ("not
// supported"); the failures are logged and returned.
#include "morix/vsan.h"

#include "morix/ossimpl.h"
#include "seams.h"
#include "vsan_host.h"

#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace vsantest;  // the shared host, requests and listings

// The code spelled in hex here is the one that other messages print in decimal: 0x20000066 is
// 536871014, which the information call's "Unknown error" texts show.
const std::string kNotSupportedText = "error 0x20000066 (Command not supported)";

// These four openings are the ones the refusal messages in FailuresLoggedAndReturned start with.
// Finding none of them means that no bind, unbind, delete or create was refused by the library, so
// the call must have ended earlier.
void expect_no_refusal_logged() {
    for (const char* refusal : {"Failed to bind", "Failed to unbind", "Failed to delete", "Failed to create"})
        EXPECT_FALSE(logged(refusal)) << "the FC library was not asked";
}

// This test never sets sdanswers::npiv_answers, so each library entry refuses. It pins that the
// library's own code reaches the caller unchanged, where failures found before the library give -1
// instead.
TEST(VsanDriverRefused, FailuresLoggedAndReturned) {
    on_host([] {
        const VSANRequest bind = request(5, 3);
        // The entry points return a signed number while the library's codes are unsigned, hence
        // the cast before comparing. The -1 checks in the later tests need none.
        EXPECT_EQ(static_cast<std::uint32_t>(BindHBAVportToVSAN(&bind)), SD_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(logged("Failed to bind Vport 3 to VSAN 5, " + kNotSupportedText));
        EXPECT_EQ(static_cast<std::uint32_t>(UnbindHBAVportFromVSAN(&bind)), SD_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(logged("Failed to unbind Vport 3 to VSAN 5, " + kNotSupportedText));
        EXPECT_EQ(static_cast<std::uint32_t>(DeleteVirtualSAN(&bind)), SD_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(logged("Failed to delete VSAN id 5, " + kNotSupportedText));

        const VSANRequest create = request(9);
        // Create reports through a record, not a return code: a null pointer means that there was
        // no memory, and any other failure is in Status.
        const VSANCreateResult* created = CreateVirtualSAN(&create);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->Status, SD_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(logged("Failed to create VSAN id 9, " + kNotSupportedText));
        // The second call returns the same address, so the record belongs to the library side and
        // is not freed here. A caller that needs the first answer must read it before calling
        // again.
        EXPECT_EQ(CreateVirtualSAN(&create), created) << "one kept result";
        // Id 0 is the telling case: a zeroed record that a refused query left unfilled would also
        // carry id 0, so the search has to look at the query's status before it compares ids.
        EXPECT_EQ(FindVSANByVSANID(instance(), 0), nullptr) << "a refused index is no VSAN 0";

        // No VSAN and no virtual port answers: the unbound VSAN alone.
        const OwnedInfo info(GetVirtualSANInfo(&create));
        ASSERT_NE(info, nullptr);
        // The global points at the very block that OwnedInfo holds, so it must not be freed a
        // second time through the global.
        EXPECT_EQ(g_ptrGetVirtualSANInfo, info.get());
        EXPECT_EQ(info->Status, 0u);
        EXPECT_EQ(listing(*info), (Listing{{MORIX_VSAN_UNBOUND_ID, {}}}));
        EXPECT_EQ(info->pVirtualSAN->Instance, instance());
        EXPECT_TRUE(logged("Unknown error (536871014) from SDVsanGetinfo call, VSAN ID: 125"));
        EXPECT_TRUE(logged("No VSAN found on HBA " + std::to_string(instance()) + "!"));
        // bFirst is true because no real VSAN came before the unbound one, which therefore heads
        // the list. With VSANs 4 and 9 listed ahead of it, the same message says false.
        EXPECT_TRUE(logged("bFirst = true; creating fictitious VSAN with ID 999"));
        EXPECT_TRUE(logged("Unknown error (536871014) from SDVportGetinfo call, VPort ID: 0"));
        EXPECT_TRUE(logged("No VPorts returned on this physical HBA..."));
    });
}

// Both ways to fail before the library is asked are covered: a port that is not in the device list
// and a null request. Neither may crash or leave a refusal in the log.
TEST(VsanDriverRefused, PortNotListedOrNoRequest) {
    on_host([] {
        // The fields are the port's instance, the VSAN id and the vPort id, in that order.
        const VSANRequest stranger{kNotListed, 5, 3};
        EXPECT_EQ(BindHBAVportToVSAN(&stranger), -1);
        EXPECT_EQ(UnbindHBAVportFromVSAN(&stranger), -1);
        EXPECT_EQ(DeleteVirtualSAN(&stranger), -1);
        EXPECT_EQ(CreateVirtualSAN(&stranger)->Status, kFailedStatus);
        const OwnedInfo info(GetVirtualSANInfo(&stranger));
        // A failed information call still returns a record to be freed; its Status tells the
        // failure and its VSAN list is null.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Status, kFailedStatus);
        EXPECT_EQ(info->pVirtualSAN, nullptr);
        EXPECT_TRUE(logged("BindHBAVportToVSAN: HBA 77 is not in the device list!"));
        EXPECT_EQ(FindVSANByVSANID(kNotListed, 5), nullptr);

        EXPECT_EQ(BindHBAVportToVSAN(nullptr), -1);
        EXPECT_EQ(UnbindHBAVportFromVSAN(nullptr), -1);
        EXPECT_EQ(DeleteVirtualSAN(nullptr), -1);
        EXPECT_EQ(CreateVirtualSAN(nullptr)->Status, kFailedStatus);
        const OwnedInfo none(GetVirtualSANInfo(nullptr));
        EXPECT_EQ(none->Status, kFailedStatus);
        expect_no_refusal_logged();
    });
}

// The number given to fail_nth_allocation picks which allocation of the next call fails. For
// GetVirtualSANInfo with nothing answered the order is the result, the work record, the unbound
// VSAN's record and its virtual-port work record. A new allocation in that path shifts these
// numbers.
TEST(VsanDriverRefused, OutOfMemory) {
    on_host([] {
        const VSANRequest create = request(9);
        // The create result is kept between calls, so its allocation is made to fail on the first
        // create of this test, before a kept result exists.
        morix::seams::fail_nth_allocation(1);
        EXPECT_EQ(CreateVirtualSAN(&create), nullptr);
        morix::seams::fail_nth_allocation(1);
        EXPECT_EQ(GetVirtualSANInfo(&create), nullptr);
        // The work record: status -1 and nothing listed.
        morix::seams::fail_nth_allocation(2);
        OwnedInfo info(GetVirtualSANInfo(&create));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Status, kFailedStatus);
        EXPECT_EQ(info->pVirtualSAN, nullptr);
        // The unbound VSAN's record.
        morix::seams::fail_nth_allocation(3);
        // The new answer is built before reset frees the old one, so each call has to return a
        // block of its own.
        info.reset(GetVirtualSANInfo(&create));
        EXPECT_EQ(info->Status, kFailedStatus);
        EXPECT_TRUE(logged("Error allocating memory for RemoteVirtualSANInfo, returning!"));
        // Its virtual-port work record.
        morix::seams::fail_nth_allocation(4);
        info.reset(GetVirtualSANInfo(&create));
        // A failure this late is logged but does not fail the call: Status stays 0, and the log is
        // what tells this case from a port without vPorts.
        EXPECT_EQ(info->Status, 0u);
        EXPECT_TRUE(logged("CopySdmToRpcVSANInfo: Unable to allocate memory for pVirtualPortInfo!"));
        EXPECT_TRUE(logged("Error copying from Sdm to Rpc for VSAN (fake): 999"));
        EXPECT_EQ(FindVSANByVSANID(instance(), 1), nullptr);
        morix::seams::fail_nth_allocation(1);
        // The result is null with or without memory, as the line before the failure shows, so the
        // logged text is what proves that the allocation failed.
        EXPECT_EQ(FindVSANByVSANID(instance(), 1), nullptr);
        EXPECT_TRUE(logged("FindVSANByVSANID: Memory error allocating for pVirtualSANInfoStruct, returning!"));
    });
}

// The false passed after the lambda leaves the critical section uninitialised. Each operation must
// then give its own form of failure without reaching the library.
TEST(VsanDriverRefused, SectionNotInitialisedEndsBeforeTheLibrary) {
    on_host(
        [] {
            // The device build has asked for virtual ports already.
            const int vport_queries = sdanswers::vport_info_calls;
            const VSANRequest bind = request(5, 3);
            EXPECT_EQ(BindHBAVportToVSAN(&bind), -1);
            EXPECT_EQ(UnbindHBAVportFromVSAN(&bind), -1);
            EXPECT_EQ(DeleteVirtualSAN(&bind), -1);
            const VSANCreateResult* created = CreateVirtualSAN(&bind);
            ASSERT_NE(created, nullptr);
            EXPECT_EQ(created->Status, kFailedStatus);
            const OwnedInfo info(GetVirtualSANInfo(&bind));
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->Status, kFailedStatus);
            EXPECT_EQ(info->pVirtualSAN, nullptr);
            EXPECT_TRUE(logged("BindHBAVportToVSAN: Unable to enter the critical section!"));
            EXPECT_TRUE(logged("GetVirtualSANInfo: Unable to enter the critical section!"));
            expect_no_refusal_logged();
            EXPECT_FALSE(logged("from SDVsanGetinfo call"));
            // The counters prove more than the log, since a call that succeeded would log no
            // refusal. The vPort count is taken as a difference: if the device build made 4
            // queries, 4 - 4 must give 0.
            for (const int calls : {sdanswers::vsan_bind_calls.load(), sdanswers::vsan_unbind_calls.load(),
                                    sdanswers::vsan_delete_calls.load(), sdanswers::vsan_create_calls.load(),
                                    sdanswers::vsan_info_calls.load(),
                                    sdanswers::vport_info_calls.load() - vport_queries})
                EXPECT_EQ(calls, 0);
        },
        false);
}

// The source fields hold different values, so a copy that mixes up two of them fails here, for
// example Free 60 against Used 3.
TEST(VsanRecords, VPortCopy) {
    VPORT_INFO sdm{};
    sdm.free = 60;
    sdm.used = 3;
    sdm.id = 7;
    sdm.state = 1;
    sdm.bound = 9;
    for (std::uint8_t i = 0; i < 8; ++i) {
        // The names become 0x20 to 0x27 and 0x40 to 0x47, so swapped names or a wrong byte order
        // both show.
        sdm.wwnn[i] = static_cast<std::uint8_t>(0x20 + i);
        sdm.wwpn[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    RemoteHBAVirtualPortInfo rpc{};
    EXPECT_EQ(CopySdmToRpcVPortInfo(4, &rpc, &sdm), 0);
    EXPECT_EQ(rpc.Instance, 4u);
    EXPECT_EQ(rpc.vPortId, 7u);
    EXPECT_EQ(rpc.Free, 60u);
    EXPECT_EQ(rpc.Used, 3u);
    EXPECT_EQ(std::memcmp(rpc.NodeName, sdm.wwnn, 8), 0);
    EXPECT_EQ(std::memcmp(rpc.PortName, sdm.wwpn, 8), 0);
    // A null source or destination counts as success and must write nothing. Instance 5 is passed
    // so that even a changed instance would differ from the snapshot, which holds 4.
    const RemoteHBAVirtualPortInfo before = rpc;
    EXPECT_EQ(CopySdmToRpcVPortInfo(5, &rpc, nullptr), 0);
    EXPECT_EQ(CopySdmToRpcVPortInfo(5, nullptr, &sdm), 0);
    EXPECT_EQ(std::memcmp(&rpc, &before, sizeof rpc), 0);
    // The VSAN copy differs from the vPort copy here: null arguments give -1, not 0.
    EXPECT_EQ(CopySdmToRpcVSANInfo(5, nullptr, nullptr), -1);
}

}  // namespace
