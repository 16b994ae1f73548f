/*
 * Runs one RDP request from an FC port and hands the raw reply back through the method's output
 * arguments. The run row's prepare step sets the port and empties the old reply, RunDiagTest then
 * fills the reply of the global object, and the run lambda copies status and bytes into the
 * output. Instances carry no result data, so a client gets the reply from the method call itself.
 */
#include "fc_rdp_test.h"

#include "fc_diag_frame.h"
#include "provider_log.h"
#include "provider_object.h"
#include "morix/morix_api.h"

#include <algorithm>
#include <span>

BrenikFC_Port_FCRDP_DiagTest gFC_Port_FCRDP_DiagTest;

namespace {

using Log = Brenik_NIC_Utils;
using provider::diag::DiagMethodRow;

constexpr const char* kClass = "BrenikFC_Port_FCRDP_DiagTest";
constexpr const char* kHandler = "invokeMethod_FC_Port_FCRDP_DiagTest";

// The instance shows only its key: the reply goes back through the method.
void fill(CmpiInstance&) {}

// The reply's valid bytes as the output RdpData.
void set_reply_data(const CmpiBroker& broker, CmpiArgs& out, const FCRDPReply& reply) {
    Log::DebugPrint("invokeMethod_FCPort: Saving the content to RdpData buffer of length = %u ", reply.length);
    try {
        // Reads reply.length bytes with no check of its own: RunDiagTest has already cut the
        // length to kCapacity, which keeps the span inside data.
        const std::span<const std::uint8_t> bytes(reply.data.data(), reply.length);
        out.setArg("RdpData", provider::diag::array_of(broker, bytes, CMPI_uint8));
    } catch (const CmpiStatus&) {
        provider::diag::fail(kHandler, CMPI_RC_ERR_FAILED, "Caught an exception while saving data to RdpData buffer!");
    }
}

}  // namespace

bool BrenikFC_Port_FCRDP_DiagTest::ResetToDefaultSettings(MORIX_SDMDevice*) {
    parameters_ = {};
    return true;
}

bool BrenikFC_Port_FCRDP_DiagTest::RunDiagTest(MORIX_SDMDevice* device) {
    FCRDPReply local = reply_;
    g_bInDiagMode.store(true);
    // The length goes in as the room available, 508 bytes, and comes back as the length of the
    // reply, so it has to be set again before the call.
    local.length = FCRDPReply::kCapacity;
    local.status = MORIX_DiagnosticsRDPTest(device, local.data.data(), &local.length);
    g_bInDiagMode.store(false);
    // A length beyond the reply area is taken as the whole area.
    local.length = std::min(local.length, FCRDPReply::kCapacity);
    // Stored for a failed run too, with the status inside. The true returned below does not mean
    // success; callers have to look at reply().status.
    reply_ = local;
    return true;
}

void BrenikFC_Port_FCRDP_DiagTest::set_port(std::string instance_id) {
    parameters_.FCPortInstanceID = std::move(instance_id);
}
void BrenikFC_Port_FCRDP_DiagTest::clear_reply() { reply_ = {}; }

CmpiStatus enumInstanceNames_FC_Port_FCRDP_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                    const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_Port_FCRDP_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kClass, broker, result, path, properties, fill);
}
CmpiStatus getInstance_FC_Port_FCRDP_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                              const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, fill);
}

CmpiStatus invokeMethod_FC_Port_FCRDP_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                               CmpiArgs& out) {
    BrenikFC_Port_FCRDP_DiagTest& test = gFC_Port_FCRDP_DiagTest;
    const auto run = [&](MORIX_SDMDevice* device) {
        test.RunDiagTest(device);
        const FCRDPReply& reply = test.reply();
        // The status goes back also when the run failed.
        out.setArg("ReturnCode", CMPIUint32{reply.status});
        // The run's success is decided here from the status; a nonzero one leaves RdpData unset.
        if (reply.status != 0) return false;
        set_reply_data(broker, out, reply);
        return true;
    };
    const auto prepare = [&](const CmpiArgs& args) {
        test.set_port(args.getArg("FCPort_InstanceID").get<std::string>());
        // RunDiagTest starts from a copy of reply_, so without this step bytes of an earlier,
        // longer reply could remain behind the new ones.
        test.clear_reply();
    };
    const DiagMethodRow rows[] = {
        provider::diag::reset_method([&](MORIX_SDMDevice* device) { return test.ResetToDefaultSettings(device); }),
        provider::diag::run_method(run, {}, prepare),
    };
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
