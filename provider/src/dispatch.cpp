/*
 * Routes the CIM operations of the provider to the handlers of the class a request names. Each
 * operation has its own search list, built from kClassTable by dropping the rows that do not serve
 * it and sorting the rest by that operation's order number. find walks the list and takes the
 * first row whose class the request path belongs to, then the public functions call the row's
 * handler. Reads and invokeMethod ignore the status a handler returns, whereas setInstance passes
 * a failure on. A second set of lists, filled by set_test_rows, is searched after the built-in
 * one.
 */
#include "dispatch.h"

#include "adapter_class.h"
#include "adapter_methods.h"
#include "class_handlers.h"
#include "concrete_job_class.h"
#include "fc_port_class.h"
// FC port methods, statistics and DCB classes
#include "fc_dcb_class.h"
#include "fc_port_ext_class.h"
#include "fc_port_methods.h"
#include "fc_stats_class.h"
// FC diagnostic test classes
#include "fc_dport_test.h"
#include "fc_loopback_test.h"
#include "fc_ping_test.h"
#include "fc_rwbuffer_test.h"
// FC targets and their LUNs
#include "fc_targets.h"
// The ELS echo, CT command, RDP, link status and congestion classes
#include "fc_ct_test.h"
#include "fc_echo_test.h"
#include "fc_link_status_test.h"
#include "fc_rdp_test.h"
#include "fc_scm_stats.h"
#include "nic_adapter_class.h"
// NIC port classes
#include "nic_ethernet_port.h"
// NIC port methods, NPAR, eSwitch and DCB classes
#include "dcb_params.h"
#include "eswitch_classes.h"
#include "nic_ethernet_port_methods.h"
#include "npar_classes.h"
#include "nic_port_stats.h"
// Network test and SR-IOV classes
#include "iscsi_port.h"
#include "iscsi_port_config.h"
#include "iscsi_targets.h"
#include "network_tests.h"
#include "sriov.h"
#include "physical_port_class.h"
#include "polling.h"
#include "provider_log.h"
#include "server_class.h"

#include <algorithm>
#include <array>
#include <exception>

namespace provider::dispatch {
namespace {

using Log = Brenik_NIC_Utils;

// Answer of the three reads and of setInstance when the path yields no class name; invokeMethod
// returns the status of the failed lookup instead.
constexpr const char* kNoClassName = "Error retrieving Class Name from CIMObjectPath.";

// ---- The server class's handlers as the table calls them ----

CmpiStatus server_names(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                        const CmpiObjectPath& path) {
    // The table holds plain function pointers, so wrappers like this one turn a member call into
    // the signature a row expects. The class object is built for this one call, so nothing kept in
    // it survives to the next request.
    return ServerClass(broker).enumInstanceNames_Server(context, result, path);
}
CmpiStatus server_instances(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                            const CmpiObjectPath& path, const char** properties) {
    // properties is the client's property list and goes through untouched; applying it is left to
    // the class.
    return ServerClass(broker).enumInstances_Server(context, result, path, properties);
}
// returnInstance is passed along because the signature carries it; getInstance below calls its
// rows with true.
CmpiStatus server_get(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                      const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    return ServerClass(broker).getInstance_Server(context, result, path, properties, returnInstance);
}
// The status returned here is dropped by invokeMethod, so the outcome has to travel through result
// and out.
CmpiStatus server_method(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                         const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out) {
    return ServerClass(broker).invokeMethod_Server(context, result, path, method, in, out);
}

// ---- The adapter, physical-port and FC port classes' handlers ----

CmpiStatus adapter_names(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                         const CmpiObjectPath& path) {
    // Only the three reads of this class need wrappers. Its row names invokeMethod_Adapter
    // directly, since that function already has the table's signature.
    return AdapterClass(broker).enumInstanceNames_Adapter(context, result, path);
}
CmpiStatus adapter_instances(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                             const CmpiObjectPath& path, const char** properties) {
    return AdapterClass(broker).enumInstances_Adapter(context, result, path, properties);
}
// As with the other reads, a status returned from here does not reach the client, while a thrown
// CmpiStatus does.
CmpiStatus adapter_get(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                       const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    return AdapterClass(broker).getInstance_Adapter(context, result, path, properties, returnInstance);
}

// The physical port's row ends after its three reads. The omitted set and method pointers are null
// and their order numbers zero, so the row is in neither of those search lists.
CmpiStatus phy_port_names(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                          const CmpiObjectPath& path) {
    return PhysicalPortClass(broker).enumInstanceNames_Adapter_PhyPort(context, result, path);
}
CmpiStatus phy_port_instances(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                              const CmpiObjectPath& path, const char** properties) {
    return PhysicalPortClass(broker).enumInstances_Adapter_PhyPort(context, result, path, properties);
}
// Reached through the instances order number, which getInstance shares with enumInstances.
CmpiStatus phy_port_get(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                        const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    return PhysicalPortClass(broker).getInstance_Adapter_PhyPort(context, result, path, properties, returnInstance);
}

// The FC port's reads and its set are wrapped here, but its methods go straight to
// fcport::invokeMethod_FCPort in the table.
CmpiStatus fc_port_names(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                         const CmpiObjectPath& path) {
    return FCPortClass(broker).enumInstanceNames_FCPort(context, result, path);
}
CmpiStatus fc_port_instances(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                             const CmpiObjectPath& path, const char** properties) {
    return FCPortClass(broker).enumInstances_FCPort(context, result, path, properties);
}
CmpiStatus fc_port_get(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                       const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    return FCPortClass(broker).getInstance_FCPort(context, result, path, properties, returnInstance);
}
// Unlike the reads, this status counts: setInstance throws anything that is not ok and so returns
// it to the client.
CmpiStatus fc_port_set(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                       const CmpiObjectPath& path, const CmpiInstance& instance, const char** properties) {
    return FCPortClass(broker).setInstance_FCPort(context, result, path, instance, properties);
}

// ---- The NIC adapter class ----

CmpiStatus nic_adapter_names(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                             const CmpiObjectPath& path) {
    // Names and instances have separate order numbers in a row, so the two enumerations may search
    // the classes in different orders.
    return NICAdapterClass(broker).enumInstanceNames_NICAdapter(context, result, path);
}
CmpiStatus nic_adapter_instances(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                 const CmpiObjectPath& path, const char** properties) {
    return NICAdapterClass(broker).enumInstances_NICAdapter(context, result, path, properties);
}
// A path reaches this wrapper only if no class earlier in the read order matched it first.
CmpiStatus nic_adapter_get(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                           const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    return NICAdapterClass(broker).getInstance_NICAdapter(context, result, path, properties, returnInstance);
}
// method may be null as far as the dispatcher is concerned; it guards only its own log line and
// passes the pointer on unchanged.
CmpiStatus nic_adapter_method(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                              const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out) {
    return NICAdapterClass(broker).invokeMethod_NICAdapter(context, result, path, method, in, out);
}

// ---- The flash-job class, over the provider's job map ----

ConcreteJobClass job_class(const CmpiBroker& broker) {
    // The pointer is loaded once into a local, so the null test and the use below see the same
    // provider.
    Brenik_Adapter_Provider* provider = g_Brenik_Adapter_Provider.load();
    // Thrown, not returned, because the function's result is the class object. serve_read catches
    // it and returns this status to the client after finishing the result.
    if (provider == nullptr) throw CmpiStatus(CMPI_RC_ERR_FAILED, "Brenik_Adapter_Provider is not initialized");
    // The object keeps a reference to the job map, so it must not outlive the provider. The
    // wrappers below use it only as a temporary within one call.
    return ConcreteJobClass(broker, provider->flash_jobs());
}
// Each job wrapper fetches the provider anew, so a request that arrives before the provider exists
// fails without affecting later ones.
CmpiStatus job_names(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                     const CmpiObjectPath& path) {
    return job_class(broker).enumInstanceNames_ConcreteJob(context, result, path);
}
// The instances come from the provider's own job map, in contrast to the wrappers above, whose
// classes are given nothing but the broker.
CmpiStatus job_instances(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                         const CmpiObjectPath& path, const char** properties) {
    return job_class(broker).enumInstances_ConcreteJob(context, result, path, properties);
}
// Lets a client follow the job path that an adapter method returned and read that job's state.
CmpiStatus job_get(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                   const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    return job_class(broker).getInstance_ConcreteJob(context, result, path, properties, returnInstance);
}

// The classes served. The handlers of the rows left empty come with their
// classes.
const std::array<Row, 41> kClassTable{{
    {"Brenik_Server", 1, 1, 0, 2, "Server", BrokerFirst::none, server_names, server_instances, server_get, nullptr,
     server_method},
    {"Brenik_Adapter", 2, 2, 0, 1, "Adapter", BrokerFirst::none, adapter_names, adapter_instances, adapter_get,
     nullptr, invokeMethod_Adapter},
    {"BrenikNIC_Adapter", 3, 3, 0, 5, "NICAdapter", BrokerFirst::none, nic_adapter_names, nic_adapter_instances,
     nic_adapter_get, nullptr, nic_adapter_method},
    {"Brenik_PhysicalPort", 4, 4, 0, 0, "Adapter_PhyPort", BrokerFirst::none, phy_port_names, phy_port_instances,
     phy_port_get},
    {"BrenikFC_Port", 5, 5, 3, 6, "FCPort", BrokerFirst::none, fc_port_names, fc_port_instances, fc_port_get,
     fc_port_set, fcport::invokeMethod_FCPort},
    {"Brenik_FCPort_Ext", 6, 6, 4, 7, "FCPort_Ext", BrokerFirst::none, enumInstanceNames_FCPort_Ext,
     enumInstances_FCPort_Ext, getInstance_FCPort_Ext, setInstance_FCPort_Ext, invokeMethod_FCPort_Ext},
    {"Brenik_FCPort_Target", 7, 7, 0, 8, "FCPort_Target", BrokerFirst::none, enumInstanceNames_FCPort_Target,
     enumInstances_FCPort_Target, getInstance_FCPort_Target, nullptr, invokeMethod_FCPort_Target},
    {"Brenik_FCPort_Target_LUN", 8, 8, 0, 0, "FCPort_Target_LUN", BrokerFirst::none,
     enumInstanceNames_FCPort_Target_LUN, enumInstances_FCPort_Target_LUN, getInstance_FCPort_Target_LUN},
    {"Brenik_iSCSI_Target", 9, 9, 0, 0, "iSCSI_Target", BrokerFirst::none, enumInstanceNames_iSCSI_Target,
     enumInstances_iSCSI_Target, getInstance_iSCSI_Target},
    {"Brenik_iSCSI_Target_LUN", 10, 10, 0, 0, "iSCSI_Target_LUN", BrokerFirst::none,
     enumInstanceNames_iSCSI_Target_LUN, enumInstances_iSCSI_Target_LUN, getInstance_iSCSI_Target_LUN},
    {"BrenikNIC_Port", 11, 11, 0, 0, "Port", BrokerFirst::none, enumInstanceNames_Port, enumInstances_Port,
     getInstance_Port},
    {"BrenikNIC_EthernetPort", 12, 12, 6, 9, "EthernetPort", BrokerFirst::method, enumInstanceNames_EthernetPort,
     enumInstances_EthernetPort, getInstance_EthernetPort, setInstance_NICEthernetPort, invokeMethod_NICEthernetPort},
    {"BrenikiSCSI_Port", 13, 13, 5, 10, "iSCSI_Port", BrokerFirst::none, enumInstanceNames_iSCSI_Port,
     enumInstances_iSCSI_Port, getInstance_iSCSI_Port, setInstance_iSCSIPort, invokeMethod_iSCSIPort},
    {"BrenikFC_Port_Stats", 14, 14, 0, 25, "FCPort_Stats", BrokerFirst::none, enumInstanceNames_FCPort_Stats,
     enumInstances_FCPort_Stats, getInstance_FCPort_Stats, nullptr, invokeMethod_FCPort_Stats},
    {"Brenik_FCPort_DCBParams", 15, 15, 0, 0, "FCPort_DCBParams", BrokerFirst::none,
     enumInstanceNames_FCPort_DCBParams, enumInstances_FCPort_DCBParams, getInstance_FCPort_DCBParams},
    {"Brenik_iSCSI_DCBParams", 16, 16, 12, 0, "iSCSI_DCBParams", BrokerFirst::none, enumInstanceNames_iSCSI_DCBParams,
     enumInstances_iSCSI_DCBParams, getInstance_iSCSI_DCBParams, setInstance_iSCSI_DCBParams},
    {"Brenik_EthernetPort_DCBParams", 17, 17, 13, 0, "EthernetPort_DCBParams", BrokerFirst::none,
     enumInstanceNames_EthernetPort_DCBParams, enumInstances_EthernetPort_DCBParams,
     getInstance_EthernetPort_DCBParams, setInstance_EthernetPort_DCBParams},
    {"BrenikNIC_Port_XGMAC_Stats", 18, 18, 0, 0, "Port_XGMAC_Stats", BrokerFirst::none,
     enumInstanceNames_Port_XGMAC_Stats, enumInstances_Port_XGMAC_Stats, getInstance_Port_XGMAC_Stats},
    {"BrenikNIC_Port_NIC_Stats", 19, 19, 0, 0, "Port_NIC_Stats", BrokerFirst::none,
     enumInstanceNames_Port_NIC_Stats, enumInstances_Port_NIC_Stats, getInstance_Port_NIC_Stats},
    {"BrenikNIC_NPARESwitchPortStatistics", 20, 20, 0, 0, "NPARESwitchPortStatistics", BrokerFirst::none,
     enumInstanceNames_NPARESwitchPortStatistics, enumInstances_NPARESwitchPortStatistics,
     getInstance_NPARESwitchPortStatistics},
    {"BrenikNIC_NPARManagementFunction", 21, 21, 0, 0, "NPARManagementFunction", BrokerFirst::none,
     enumInstanceNames_NPARManagementFunction, enumInstances_NPARManagementFunction,
     getInstance_NPARManagementFunction},
    {"BrenikNIC_NPARConfiguration", 22, 22, 0, 3, "NPARConfiguration", BrokerFirst::none,
     enumInstanceNames_NPARConfiguration, enumInstances_NPARConfiguration, getInstance_NPARConfiguration, nullptr,
     invokeMethod_NPARConfiguration},
    {"BrenikNIC_NPARESwitchConfiguration", 23, 23, 0, 4, "NPAReSwitchConfiguration", BrokerFirst::none,
     enumInstanceNames_NPAReSwitchConfiguration, enumInstances_NPAReSwitchConfiguration,
     getInstance_NPAReSwitchConfiguration, nullptr, invokeMethod_NPAReSwitchConfiguration},
    {"BrenikFC_Port_Loopback_DiagTest", 24, 24, 1, 11, "FC_Port_Loopback_DiagTest", BrokerFirst::none,
     enumInstanceNames_FC_Port_Loopback_DiagTest, enumInstances_FC_Port_Loopback_DiagTest,
     getInstance_FC_Port_Loopback_DiagTest, setInstance_FC_Port_Loopback_DiagTest,
     invokeMethod_FC_Port_Loopback_DiagTest},
    {"BrenikFC_Port_ReadWriteBuffer_DiagTest", 25, 25, 2, 12, "FC_Port_ReadWriteBuffer_DiagTest", BrokerFirst::method,
     enumInstanceNames_FC_Port_ReadWriteBuffer_DiagTest, enumInstances_FC_Port_ReadWriteBuffer_DiagTest,
     getInstance_FC_Port_ReadWriteBuffer_DiagTest, setInstance_FC_Port_ReadWriteBuffer_DiagTest,
     invokeMethod_FC_Port_ReadWriteBuffer_DiagTest},
    {"BrenikFC_Port_FCPing_DiagTest", 26, 26, 0, 13, "FC_Port_FCPing_DiagTest", BrokerFirst::method,
     enumInstanceNames_FC_Port_FCPing_DiagTest, enumInstances_FC_Port_FCPing_DiagTest,
     getInstance_FC_Port_FCPing_DiagTest, nullptr, invokeMethod_FC_Port_FCPing_DiagTest},
    {"BrenikFC_Port_CTCommand_Diag", 27, 29, 0, 16, "FC_Port_CTCommand_Diag", BrokerFirst::method,
     enumInstanceNames_FC_Port_CTCommand_Diag, enumInstances_FC_Port_CTCommand_Diag,
     getInstance_FC_Port_CTCommand_Diag, nullptr, invokeMethod_FC_Port_CTCommand_Diag},
    {"BrenikFC_Port_LinkStatus_DiagTest", 28, 30, 0, 17, "FC_Port_LinkStatus_DiagTest", BrokerFirst::method,
     enumInstanceNames_FC_Port_LinkStatus_DiagTest, enumInstances_FC_Port_LinkStatus_DiagTest,
     getInstance_FC_Port_LinkStatus_DiagTest, nullptr, invokeMethod_FC_Port_LinkStatus_DiagTest},
    {"BrenikFC_Port_SCMStats", 29, 31, 0, 18, "FC_Port_SCMStats", BrokerFirst::method,
     enumInstanceNames_FC_Port_SCMStats, enumInstances_FC_Port_SCMStats, getInstance_FC_Port_SCMStats, nullptr,
     invokeMethod_FC_Port_SCMStats},
    {"BrenikFC_DPort_DiagTest", 30, 32, 0, 19, "FC_DPort_DiagTest", BrokerFirst::none,
     enumInstanceNames_FC_DPort_DiagTest, enumInstances_FC_DPort_DiagTest, getInstance_FC_DPort_DiagTest, nullptr,
     invokeMethod_FC_DPort_DiagTest},
    {"BrenikFC_Port_FCEcho_DiagTest", 31, 27, 0, 14, "FC_Port_FCEcho_DiagTest", BrokerFirst::method,
     enumInstanceNames_FC_Port_FCEcho_DiagTest, enumInstances_FC_Port_FCEcho_DiagTest,
     getInstance_FC_Port_FCEcho_DiagTest, nullptr, invokeMethod_FC_Port_FCEcho_DiagTest},
    {"BrenikFC_Port_FCRDP_DiagTest", 32, 28, 0, 15, "FC_Port_FCRDP_DiagTest", BrokerFirst::method,
     enumInstanceNames_FC_Port_FCRDP_DiagTest, enumInstances_FC_Port_FCRDP_DiagTest,
     getInstance_FC_Port_FCRDP_DiagTest, nullptr, invokeMethod_FC_Port_FCRDP_DiagTest},
    {"BrenikiSCSI_Port_Ping_DiagTest", 33, 33, 7, 20, "iSCSI_Port_Ping_DiagTest", BrokerFirst::none,
     enumInstanceNames_iSCSI_Port_Ping_DiagTest, enumInstances_iSCSI_Port_Ping_DiagTest,
     getInstance_iSCSI_Port_Ping_DiagTest, setInstance_iSCSI_Port_Ping_DiagTest,
     invokeMethod_iSCSI_Port_Ping_DiagTest},
    {"BrenikNIC_EthernetPort_Ping_DiagTest", 34, 34, 8, 21, "Ethernet_Port_Ping_DiagTest", BrokerFirst::none,
     enumInstanceNames_Ethernet_Port_Ping_DiagTest, enumInstances_Ethernet_Port_Ping_DiagTest,
     getInstance_Ethernet_Port_Ping_DiagTest, setInstance_Ethernet_Port_Ping_DiagTest,
     invokeMethod_Ethernet_Port_Ping_DiagTest},
    {"BrenikNIC_EthernetPort_DiagTest", 35, 35, 9, 22, "Ethernet_Port_DiagTest", BrokerFirst::none,
     enumInstanceNames_Ethernet_Port_DiagTest, enumInstances_Ethernet_Port_DiagTest,
     getInstance_Ethernet_Port_DiagTest, setInstance_Ethernet_Port_DiagTest, invokeMethod_Ethernet_Port_DiagTest},
    {"BrenikiSCSI_Loopback_DiagTest", 36, 36, 10, 23, "iSCSI_Loopback_DiagTest", BrokerFirst::all,
     enumInstanceNames_iSCSI_Loopback_DiagTest, enumInstances_iSCSI_Loopback_DiagTest,
     getInstance_iSCSI_Loopback_DiagTest, setInstance_iSCSI_Loopback_DiagTest,
     invokeMethod_iSCSI_Loopback_DiagTest},
    {"BrenikiSCSI_Port_Config", 37, 37, 11, 0, "iSCSI_Port_Config", BrokerFirst::none,
     enumInstanceNames_iSCSI_Port_Config, enumInstances_iSCSI_Port_Config, getInstance_iSCSI_Port_Config,
     setInstance_iSCSI_Port_Config},
    {"BrenikNIC_EthernetPort_PhysicalFunction", 38, 38, 0, 0, "EthernetPort_Phy_Func", BrokerFirst::none,
     enumInstanceNames_EthernetPort_Phy_Func, enumInstances_EthernetPort_Phy_Func, getInstance_EthernetPort_Phy_Func},
    {"BrenikNIC_EthernetPort_VirtualFunction", 39, 39, 0, 24, "EthernetPort_VirFunc", BrokerFirst::none,
     enumInstanceNames_EthernetPort_VirFunc, enumInstances_EthernetPort_VirFunc, getInstance_EthernetPort_VirFunc,
     nullptr, invokeMethod_EthernetPort_VirFunc},
    {"BrenikNIC_EthernetPort_VirtualPort", 40, 40, 0, 0, "EthernetPort_Vir_Port", BrokerFirst::none,
     enumInstanceNames_EthernetPort_Vir_Port, enumInstances_EthernetPort_Vir_Port, getInstance_EthernetPort_Vir_Port},
    // Served so that the job paths the adapter methods return can be read.
    {"Brenik_Adapter_ConcreteJob2", 41, 41, 0, 0, "ConcreteJob", BrokerFirst::none, job_names, job_instances, job_get},
}};

// The values are used as indexes into Orders, so they must stay consecutive from zero and match
// kOperations.
enum class Operation { names, instances, get, set, method };

// A row serves an operation only if its order number is not zero and its handler is set. Both are
// needed: a zero switches an operation off even with a handler present, and the null test keeps a
// numbered row without a handler from being called.
bool serves(const Row& row, Operation op) {
    switch (op) {
    case Operation::names: return row.names_order != 0 && row.names != nullptr;
    case Operation::instances: return row.instances_order != 0 && row.instances != nullptr;
    // There is no separate order number for getInstance, so a row with a zero instances order
    // would lose both operations.
    case Operation::get: return row.instances_order != 0 && row.get != nullptr;
    // For example, BrenikFC_Port has set order 3 and a handler and is served, while Brenik_Server
    // has 0 and a null handler and is not.
    case Operation::set: return row.set_order != 0 && row.set != nullptr;
    case Operation::method: return row.method_order != 0 && row.method != nullptr;
    }
    // Reached only for a value outside the enumeration, which then serves nothing.
    return false;
}

// The numbers of one row can differ by operation. BrenikFC_Port_FCEcho_DiagTest stands 31st for
// names, 27th for instances and get, and 14th for methods.
std::uint8_t order_of(const Row& row, Operation op) {
    switch (op) {
    case Operation::names: return row.names_order;
    case Operation::instances:
    case Operation::get: return row.instances_order;
    case Operation::set: return row.set_order;
    case Operation::method: return row.method_order;
    }
    return 0;
}

// Must be the number of enumerators in Operation. A new operation without a larger count here
// would index past the end of the array.
constexpr std::size_t kOperations = 5;
using Orders = std::array<std::vector<const Row*>, kOperations>;

// The rows that serve each operation, in its order.
Orders orders_of(std::span<const Row> rows) {
    // The lists hold pointers into rows, so the storage behind the span must outlive the result
    // and must not be reallocated.
    Orders orders;
    for (std::size_t op = 0; op < kOperations; ++op) {
        // Turns the list index back into the operation, the reverse of the cast in find.
        const auto operation = static_cast<Operation>(op);
        for (const Row& row : rows)
            if (serves(row, operation)) orders[op].push_back(&row);
        // Sorting makes the order numbers decide, not the position in the table. For methods
        // Brenik_Adapter (1) comes before Brenik_Server (2), although the server's row is first.
        // Rows with equal numbers keep their table order because the sort is stable.
        std::stable_sort(orders[op].begin(), orders[op].end(),
                         [&](const Row* a, const Row* b) { return order_of(*a, operation) < order_of(*b, operation); });
    }
    return orders;
}

// Returns a reference to the one shared set of lists, so find costs no rebuilding or copying per
// request.
const Orders& table_orders() {
    // Built on the first call. C++ makes this initialization safe against concurrent first calls,
    // and the table is const, so the lists never need refreshing.
    static const Orders orders = orders_of(kClassTable);
    return orders;
}

// Owns the extra rows that g_test_orders points into, so the two must always be replaced together.
std::vector<Row> g_test_rows;
// Holds five empty lists until set_test_rows is called, so by default the second search in find
// matches nothing.
Orders g_test_orders;

// The first match wins. classPathIsA also accepts subclasses, so if a path's class belongs under
// two listed classes, the order numbers decide which handler runs. The returned row stays owned by
// its table.
const Row* find(const CmpiBroker& broker, const CmpiObjectPath& path, Operation op) {
    const auto index = static_cast<std::size_t>(op);
    // Built-in rows come first, so a test row cannot replace a handler for a class the table
    // already serves for that operation. The cast gives both list elements the same pointer type,
    // which the braced list needs for deduction.
    for (const Orders* orders : {&table_orders(), static_cast<const Orders*>(&g_test_orders)})
        for (const Row* row : (*orders)[index])
            if (broker.classPathIsA(path, row->class_name)) return row;
    // No class fits. The callers treat this differently: reads and methods finish normally,
    // setInstance reports it as not supported.
    return nullptr;
}

// Passing a null pointer to a %s conversion is undefined, so the log gets a visible word instead.
const char* text_or_null(const char* text) { return text == nullptr ? "NULL" : text; }

// enumInstanceNames, enumInstances and getInstance: the class's handler,
// whose status only the log sees; a thrown status is the answer, anything
// else thrown a failure. The result is finished on every path.
template <class Call>
CmpiStatus serve_read(const char* operation, const CmpiBroker& broker, CmpiResult& result, const CmpiObjectPath& path,
                      Operation op, Call&& call) {
    // Covers the class name lookup and the search as well as the handler, so an exception from any
    // of them becomes a status here.
    try {
        CmpiStatus failed;
        // The name is used for the null check and the log only; the choice of row goes by the path
        // itself in find.
        const auto class_name = read_class_name(path, failed);
        if (!class_name) {
            Log::LogError("Brenik_Adapter_Provider: Error getting ClassName %s", operation);
            result.returnDone();
            // The details in failed are replaced by a fixed code and text, the same for the three
            // reads.
            return CmpiStatus(CMPI_RC_ERR_FAILED, kNoClassName);
        }
        Log::DebugPrint("Brenik_Adapter_Provider %s: classname = %s", operation, class_name->c_str());
        // Without a matching row nothing is called, and the client gets an empty result with
        // success. A handler that wants the client to see a failure has to throw, since its return
        // value is discarded here.
        if (const Row* row = find(broker, path, op)) (void)call(*row);
        result.returnDone();
        return CmpiStatus();
    } catch (const CmpiStatus& status) {
        // The caught status is logged and then returned unchanged, so its code and message reach
        // the client as the handler chose them.
        Log::LogError("Brenik_Adapter_Provider::%s caught exception status: %d %s\n", operation,
                      static_cast<int>(status.rc()), status.msg().c_str());
        result.returnDone();
        return status;
    } catch (...) {
        // Exceptions of other types carry no status to pass on, so the client gets a general
        // failure that names the operation.
        result.returnDone();
        return CmpiStatus(CMPI_RC_ERR_FAILED,
                          std::string("Brenik_Adapter_Provider::") + operation + " detected an unknown exception");
    }
}

}  // namespace

// Covers the built-in rows only; rows added through set_test_rows are not part of it.
std::span<const Row> class_table() { return kClassTable; }

// Replaces all earlier test rows; an empty vector removes them. No lock guards the two globals
// that find reads, so this must not run while requests are being served.
void set_test_rows(std::vector<Row> rows) {
    g_test_rows = std::move(rows);
    // Built from the global after the move, so the pointers refer to the vector that stays alive,
    // not to the parameter. Until this line has run, the old lists still point at the replaced
    // rows.
    g_test_orders = orders_of(g_test_rows);
}

CmpiStatus enumInstanceNames(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                             const CmpiObjectPath& path) {
    // The lambda binds the arguments that differ between the three reads, which lets serve_read
    // hold the common error handling. It is called at most once, and only with a row that has a
    // names handler.
    return serve_read("enumInstanceNames", broker, result, path, Operation::names,
                      [&](const Row& row) { return row.names(broker, context, result, path); });
}

CmpiStatus enumInstances(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                         const CmpiObjectPath& path, const char** properties) {
    // The row comes from the instances list, where serves has already ruled out a null handler, so
    // the pointer needs no test here.
    return serve_read("enumInstances", broker, result, path, Operation::instances,
                      [&](const Row& row) { return row.instances(broker, context, result, path, properties); });
}

CmpiStatus getInstance(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                       const CmpiObjectPath& path, const char** properties) {
    // The final true asks the handler for the instance itself, not just a check that the key
    // exists.
    return serve_read("getInstance", broker, result, path, Operation::get,
                      [&](const Row& row) { return row.get(broker, context, result, path, properties, true); });
}

// Written out instead of using serve_read because the handler's status matters here and a missing
// row is an error.
CmpiStatus setInstance(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                       const CmpiObjectPath& path, const CmpiInstance& instance, const char** properties) {
    try {
        CmpiStatus failed;
        const auto class_name = read_class_name(path, failed);
        if (!class_name) {
            Log::LogError("Brenik_Adapter_Provider: Error getting ClassName setInstance");
            result.returnDone();
            // Same code and text as the reads give for an unreadable class name.
            return CmpiStatus(CMPI_RC_ERR_FAILED, kNoClassName);
        }
        Log::DebugPrint("Brenik_Adapter_Provider setInstance: classname = %s", class_name->c_str());
        // Only rows with a set order number are searched, 13 of the built-in ones, so a class that
        // can be read may still be missing here.
        const Row* row = find(broker, path, Operation::set);
        // A client must not take an ignored change for a successful one, so an unserved class is
        // refused, where a read would answer with an empty success.
        if (row == nullptr) return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "Brenik_Adapter_Provider cannot set");
        // A handler's failure reaches the client.
        if (const CmpiStatus status = row->set(broker, context, result, path, instance, properties); !status.ok())
            throw status;
        // Reached only after an ok status; a failure has left through the throw above and is
        // finished in the catch block.
        result.returnDone();
        return CmpiStatus();
    } catch (const CmpiStatus& status) {
        // Receives both statuses thrown by the handler itself and returned failures rethrown
        // above, so the two are logged and answered alike.
        Log::LogError("Brenik_Adapter_Provider::setInstance caught exception status: %d %s\n",
                      static_cast<int>(status.rc()), status.msg().c_str());
        result.returnDone();
        return status;
    } catch (...) {
        // Finishes the result before giving a general failure, as the catch block above does.
        result.returnDone();
        return CmpiStatus(CMPI_RC_ERR_FAILED, "Brenik_Adapter_Provider::setInstance detected an unknown exception");
    }
}

// A method's outcome travels in its return value and output arguments; a
// failure that leaves the handler goes to the broker as it is.
CmpiStatus invokeMethod(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                        const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out) {
    // Filled by read_class_name when it cannot deliver a name, and returned as it stands below.
    CmpiStatus failed;
    const auto class_name = read_class_name(path, failed);
    if (!class_name) {
        Log::LogError("Brenik_Adapter_Provider: invokeMethod error getting ClassName\n");
        return failed;
    }
    // The method name comes from the caller and may be null, hence the substitute text for the
    // log.
    Log::DebugPrint("Brenik_Adapter_Provider invokeMethod: classname = %s, MethodName=%s\n", class_name->c_str(),
                    text_or_null(method));
    // The handler's status is dropped, so a returned error code alone never reaches the client.
    // With no matching row the call still ends in success, with out left as the caller passed it.
    // There is no try block here, so exceptions pass through to the caller.
    if (const Row* row = find(broker, path, Operation::method))
        (void)row->method(broker, context, result, path, method, in, out);
    // Reached after a normal return of the handler or when no row matched, but not when the
    // handler throws.
    result.returnDone();
    return CmpiStatus();
}

}  // namespace provider::dispatch
