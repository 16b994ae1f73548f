// CIM requests from bytes, sent through the provider's C tables and its
// dispatch by class as an object manager sends them: an operation (each of
// the five the dispatch serves, and those it refuses), a class of the
// provider's schema
// (in any letter case, or any name), keys, a property list, a method name
// and arguments, each value of any CIM type or an array of it, null or not.
// What the provider answers must be one of its statuses, finished at most
// once and within its schema. The inventory refresh of RefreshConfiguration
// is counted, not run (it rebuilds the host's whole inventory). A request
// for an FC port may name one of the host's ports by its key, and a modify
// carries a value for each property of its list, so that the port's
// settable properties are written. The methods of the adapter classes run
// over the MORIX_* test double: its NIC, FC, converged and iSCSI adapters,
// whose flashes answer at once. The FC port's methods (QoS, dumps,
// configuration uploads and saves, statistics) and the statistics class's
// reset run over the simulated host. The NIC port methods and the NPAR,
// eSwitch and DCB classes run over the double too, with its NIC-partitioned
// adapter "NPAR1" (tables of four functions the input fills, a
// capability-mask list of three) and its iSCSI function "00:0E:1E:00:00:02".
#include "fuzz_input.h"

#include "provider_broker.h"

#include "fc_port_list.h"
#include "nic_ethernet_port_methods.h"
#include "seams.h"

#include "brenik/testing/morix_double.h"

#include "morix/morix_api.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using cmpitest::Value;
using fuzz_input::read_u16;
using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;

unsigned g_refreshes = 0;

constexpr CMPIType kTypes[] = {CMPI_boolean, CMPI_char16,   CMPI_real32, CMPI_real64,  CMPI_uint8,  CMPI_uint16,
                               CMPI_uint32,  CMPI_uint64,   CMPI_sint8,  CMPI_sint16,  CMPI_sint32, CMPI_sint64,
                               CMPI_string,  CMPI_dateTime, CMPI_ref,    CMPI_instance};
constexpr std::size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
// A selector at or above this picks a name from the input instead of the schema.
constexpr std::uint8_t kFreeName = 0xF0;

std::uint64_t read_u64(Reader& in) {
    const std::uint64_t low = read_u32(in);
    return low | std::uint64_t{read_u32(in)} << 32;
}

std::string text(Reader& in) {
    const auto bytes = in.take(read_u8(in) % 48);
    return std::string(bytes.begin(), bytes.end());
}

// The name with the letters the selector's bits say in the other case.
std::string recased(std::string name, std::uint8_t bits) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((bits >> (i % 8) & 1) != 0) name[i] = static_cast<char>(name[i] ^ 0x20);
    return name;
}

const cmpitest::Schema& schema() {
    static const cmpitest::Schema parsed = providertest::schema();
    return parsed;
}

cmpitest::Path path_of(Reader& in, int depth);

Value scalar(Reader& in, CMPIType type, int depth) {
    switch (type) {
    case CMPI_boolean: return Value::boolean((read_u8(in) & 1) != 0);
    case CMPI_char16: return Value::char16(read_u16(in));
    case CMPI_real32:
    case CMPI_real64: {
        const std::uint64_t bits = read_u64(in);
        double real = 0;
        std::memcpy(&real, &bits, sizeof real);
        return Value::real_of(type, real);
    }
    case CMPI_string: return Value::string(text(in));
    case CMPI_dateTime: return Value::date_time_of({read_u64(in), (read_u8(in) & 1) != 0});
    case CMPI_ref: return Value::reference(path_of(in, depth + 1));
    case CMPI_instance: {
        cmpitest::Instance instance{path_of(in, depth + 1), {}};
        instance.properties = instance.path.keys;
        return Value::embedded(std::move(instance));
    }
    default: return Value::integer(type, read_u64(in));
    }
}

Value value_of(Reader& in, int depth) {
    const std::uint8_t selector = read_u8(in);
    // Paths inside paths end at a depth a request could carry.
    CMPIType type = kTypes[(selector & 0x1F) % kTypeCount];
    if (depth > 2 && (type == CMPI_ref || type == CMPI_instance)) type = CMPI_string;
    const bool array = (selector & 0x20) != 0;
    if ((selector & 0x40) != 0) return Value::null_of(static_cast<CMPIType>(type | (array ? CMPI_ARRAY : 0)));
    if (!array) return scalar(in, type, depth);
    std::vector<Value> elements(read_u8(in) % 5);
    for (Value& element : elements) element = scalar(in, type, depth);
    return Value::array(type, std::move(elements));
}

// A name of the class's properties, or one from the input.
std::string property_name(Reader& in, const cmpitest::ClassDecl* decl) {
    const std::uint8_t selector = read_u8(in);
    if (selector >= kFreeName || decl == nullptr || decl->properties.empty()) return text(in);
    return recased(decl->properties[selector % decl->properties.size()].name, read_u8(in));
}

cmpitest::Path path_of(Reader& in, int depth) {
    cmpitest::Path path;
    const std::uint8_t selector = read_u8(in);
    const auto& classes = schema().classes();
    const cmpitest::ClassDecl* decl = nullptr;
    if (selector < kFreeName && !classes.empty()) {
        decl = &classes[selector % classes.size()];
        path.class_name = (selector & 0x80) != 0 ? recased(decl->name, read_u8(in)) : decl->name;
        path.name_space = decl->name_space;
    } else {
        path.class_name = text(in);
    }
    const std::size_t keys = read_u8(in) % 4;
    for (std::size_t i = 0; i < keys; ++i) {
        std::string name = property_name(in, decl);
        path.keys.push_back({std::move(name), value_of(in, depth)});
    }
    return path;
}

std::string method_name(Reader& in, const cmpitest::ClassDecl* decl) {
    const std::uint8_t selector = read_u8(in);
    if (selector >= kFreeName || decl == nullptr || decl->methods.empty()) return text(in);
    return recased(decl->methods[selector % decl->methods.size()].name, read_u8(in));
}

// An argument name: one of the method's parameters (in its schema case)
// or any text.
std::string argument_name(Reader& in, const cmpitest::ClassDecl* decl, const std::string& method) {
    const std::uint8_t selector = read_u8(in);
    if (selector >= kFreeName || decl == nullptr) return text(in);
    for (const cmpitest::MethodDecl& m : decl->methods)
        if (strcasecmp(m.name.c_str(), method.c_str()) == 0 && !m.parameters.empty())
            return m.parameters[selector % m.parameters.size()].name;
    return text(in);
}

// The NPAR tables of the double's partitioned adapter: a header and four
// functions each, filled from the input before every request.
constexpr std::uint32_t kNparFunctions = 4;
struct NparTables {
    std::array<CNA_NPAR_SETTINGS, kNparFunctions> rom{};
    std::array<std::uint8_t, sizeof(CNA_NPAR_CONFIG_HEADER) + kNparFunctions * sizeof(CNA_NPAR_NP_CFG)> config{};
    std::array<std::uint8_t, sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER) + kNparFunctions * sizeof(CNA_NPAR_FUNC_CFG)> pci{};
    std::array<std::uint8_t, sizeof(CNA_NPAR_ESW_HEADER) + kNparFunctions * sizeof(CNA_NPAR_ESWITCH_PARAMS)> eswitch{};
    std::array<std::uint8_t, CNA_NPAR_ESW_STATS_HEADER_SIZE + kNparFunctions * sizeof(CNA_NPAR_ESW_STATS)> stats{};
    std::array<std::uint32_t, 3> masks{};
};
NparTables g_npar;
_morix_adapter_t* g_npar_adapter = nullptr;

template <std::size_t N>
void describe(_morix_npar_buf_t& table, std::array<std::uint8_t, N>& bytes, std::uint32_t entries) {
    table = {entries, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
}

// The partitioned adapter's tables and flags from the input.
void fill_npar(Reader& in) {
    _morix_npar_mgmt_t& npar = g_npar_adapter->npar_mgmt;
    const auto fill = [&](auto& bytes) {
        const auto given = in.take(bytes.size());
        std::fill(bytes.begin(), bytes.end(), 0);
        std::copy(given.begin(), given.end(), reinterpret_cast<std::uint8_t*>(&bytes));
    };
    constexpr std::uint32_t kStates[] = {0x80000000, 0x80000001, 0x80000002, 0x80000004, 0x80000008, 0x80000020, 7};
    for (CNA_NPAR_SETTINGS& entry : g_npar.rom) {
        entry = {};
        entry.cap_mask = kStates[read_u8(in) % std::size(kStates)];
        entry.port_num = read_u8(in) % 3;
    }
    fill(g_npar.config);
    fill(g_npar.pci);
    fill(g_npar.eswitch);
    fill(g_npar.stats);
    for (std::uint32_t& mask : g_npar.masks) mask = kStates[read_u8(in) % std::size(kStates)];
    npar.NparCapable = read_u8(in) & 1;
    npar.NparValidBits = read_u16(in);
    npar.ActiveNparRegion = {kNparFunctions, static_cast<std::uint32_t>(sizeof g_npar.rom), g_npar.rom.data()};
    // A table may hold fewer entries than its count says.
    describe(npar.NparConfig, g_npar.config, read_u8(in) % (kNparFunctions + 2));
    describe(npar.PciFunctionConfig, g_npar.pci, read_u8(in) % (kNparFunctions + 2));
    describe(npar.ESwitchConfig, g_npar.eswitch, read_u8(in) % (kNparFunctions + 2));
    describe(npar.ESwitchVPortStats, g_npar.stats, read_u8(in) % (kNparFunctions + 2));
    npar.CapabilityMasks = g_npar.masks.data();
    npar.CapabilityMaskCount = static_cast<std::uint32_t>(g_npar.masks.size());
}

// Serial numbers the input's keys may name (as text, in any case).
void script_adapters() {
    morixdouble::script();
    auto& tree = morixdouble::tree();
    tree.protocol(tree.port(tree.adapter("NIC1"), 0), MORIX_PROTOCOL_NIC).NICInfo.AdapterIndex = 1;
    auto& fc = tree.adapter("FC1");
    tree.protocol(tree.port(fc, 0), MORIX_PROTOCOL_FC);
    tree.protocol(tree.port(fc, 1), MORIX_PROTOCOL_FC);
    auto& cna = tree.adapter("CNA1");
    tree.protocol(tree.port(cna, 0), MORIX_PROTOCOL_FCOE);
    tree.protocol(tree.port(cna, 0), MORIX_PROTOCOL_NIC);
    auto& iscsi = tree.protocol(tree.port(tree.adapter("ISC1"), 0), MORIX_PROTOCOL_ISCSI).iSCSIInfo;
    iscsi.DeviceInstance = 2;
    std::strcpy(iscsi.MACAddress, "00:0E:1E:00:00:02");
    tree.adapter("BARE1");
    g_npar_adapter = &tree.adapter("NPAR1");
    for (std::uint8_t port = 0; port < 2; ++port) {
        auto& nic = tree.protocol(tree.port(*g_npar_adapter, port), MORIX_PROTOCOL_NIC).NICInfo;
        std::snprintf(nic.PortProps.IfName, sizeof nic.PortProps.IfName, "np%u", port);
    }
}

bool is_class(const cmpitest::Request& request, const char* name) {
    return strcasecmp(request.path.class_name.c_str(), name) == 0;
}

// The NIC classes served over the double, and of them those with methods
// or a set handler.
bool is_nic_config_class(const cmpitest::Request& request) {
    for (const char* name : {"BrenikNIC_EthernetPort", "BrenikNIC_NPARManagementFunction", "BrenikNIC_NPARConfiguration",
                             "BrenikNIC_NPARESwitchConfiguration", "BrenikNIC_NPARESwitchPortStatistics",
                             "Brenik_EthernetPort_DCBParams", "Brenik_iSCSI_DCBParams", "BrenikiSCSI_Port",
                             "BrenikiSCSI_Port_Config", "Brenik_iSCSI_Target", "Brenik_iSCSI_Target_LUN",
                             "BrenikiSCSI_Loopback_DiagTest"})
        if (is_class(request, name)) return true;
    return false;
}
bool has_nic_methods(const cmpitest::Request& request) {
    return is_class(request, "BrenikNIC_EthernetPort") || is_class(request, "BrenikNIC_NPARConfiguration") ||
           is_class(request, "BrenikNIC_NPARESwitchConfiguration") || is_class(request, "BrenikiSCSI_Port");
}
bool has_nic_set(const cmpitest::Request& request) {
    return is_class(request, "BrenikNIC_EthernetPort") || is_class(request, "Brenik_EthernetPort_DCBParams") ||
           is_class(request, "Brenik_iSCSI_DCBParams") || is_class(request, "BrenikiSCSI_Port") ||
           is_class(request, "BrenikiSCSI_Port_Config");
}
// The network test classes and the VF class, whose settings and methods
// answer like the FC test classes'.
bool is_network_class(const cmpitest::Request& request) {
    return is_class(request, "BrenikNIC_EthernetPort_Ping_DiagTest") ||
           is_class(request, "BrenikNIC_EthernetPort_DiagTest") ||
           is_class(request, "BrenikNIC_EthernetPort_VirtualFunction") ||
           is_class(request, "BrenikiSCSI_Port_Ping_DiagTest") || is_class(request, "BrenikiSCSI_Loopback_DiagTest");
}

bool is_fc_test_class(const cmpitest::Request& request) {
    return is_class(request, "BrenikFC_Port_Loopback_DiagTest") ||
           is_class(request, "BrenikFC_Port_ReadWriteBuffer_DiagTest") ||
           is_class(request, "BrenikFC_Port_FCPing_DiagTest") || is_class(request, "BrenikFC_DPort_DiagTest");
}

// The FC target class, whose methods answer 0, 1 or 2 (its LUN class has
// none).
bool is_fc_target_class(const cmpitest::Request& request) { return is_class(request, "Brenik_FCPort_Target"); }
// The ELS echo, CT command, RDP, link status and congestion classes: no
// set handler; the congestion methods also answer the unified API's status.
bool is_fc_method_test_class(const cmpitest::Request& request) {
    return is_class(request, "BrenikFC_Port_FCEcho_DiagTest") || is_class(request, "BrenikFC_Port_CTCommand_Diag") ||
           is_class(request, "BrenikFC_Port_FCRDP_DiagTest") ||
           is_class(request, "BrenikFC_Port_LinkStatus_DiagTest") || is_class(request, "BrenikFC_Port_SCMStats");
}
constexpr std::uint32_t kCongestionStatuses[] = {40, 113, 118, 0xFFFFFFFFu};

cmpitest::Broker& broker() {
    static cmpitest::Broker* made = [] {
        script_adapters();
        morixdouble::pause();
        // A NIC ping sends nothing: no ping session can be made.
        morix::seams::set_ping_factory([] { return std::unique_ptr<morix::seams::PingSession>(); });
        return &providertest::program_broker({"fuzz-host", std::vector<std::uint8_t>{10, 0, 0, 7}});
    }();
    return *made;
}

}  // namespace

extern "C" MorixStatus __wrap_MORIX_RefreshData(void) {
    ++g_refreshes;
    return MORIX_SUCCESS;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cmpitest::Broker& b = broker();
    Reader in(data, size);
    const std::uint8_t operation = read_u8(in) % 8;
    cmpitest::Request request;
    request.path = path_of(in, 0);
    const cmpitest::ClassDecl* decl = schema().find(request.path.class_name);
    if (const std::uint8_t list = read_u8(in); (list & 1) != 0) {
        request.properties.emplace();
        for (std::size_t i = 0; i < (list >> 1) % 4u; ++i) request.properties->push_back(property_name(in, decl));
    }
    request.method = method_name(in, decl);
    const std::size_t arguments = read_u8(in) % 5;
    for (std::size_t i = 0; i < arguments; ++i) {
        std::string name = argument_name(in, decl, request.method);
        request.in.push_back({std::move(name), value_of(in, 0)});
    }
    // One of the host's FC ports by its key, for the FC port class and its
    // extension (the list is built once the provider served its first
    // request).
    const bool fc_port_key = is_class(request, "BrenikFC_Port") || is_class(request, "Brenik_FCPort_Ext");
    if (fc_port_key && (read_u8(in) & 1) != 0 && g_FCPortList.count != 0) {
        const FCPortListEntry& port = g_FCPortList.entries[read_u8(in) % g_FCPortList.count];
        request.path.keys = {{"InstanceID", Value::string(port.InstanceID.data())}};
    }
    request.instance.path = request.path;
    request.instance.properties = request.path.keys;
    if (request.properties)
        for (const std::string& name : *request.properties) request.instance.properties.push_back({name, value_of(in, 0)});

    // The Ethernet port class's instances read the library's own buffers,
    // which the double's MORIX_FreeMem would not free: only its methods run
    // over the double.
    const bool nic_config =
        is_nic_config_class(request) && (operation == 3 || !is_class(request, "BrenikNIC_EthernetPort"));
    if (nic_config) fill_npar(in);

    const unsigned refreshes = g_refreshes;
    const char* provider = providertest::kProvider;
    const bool adapter_method = is_class(request, "Brenik_Adapter") || is_class(request, "BrenikNIC_Adapter");
    cmpitest::Outcome outcome;
    // Served on a thread of its own, as an object manager serves requests:
    // what the simulated host keeps per thread for a request's thread is
    // gone with it, before the provider is unloaded at exit.
    std::thread([&] {
        if (nic_config) morixdouble::script();
        switch (operation) {
        case 0: outcome = b.enumerate_names(provider, request); break;
        case 1: outcome = b.enumerate(provider, request); break;
        case 2: outcome = b.get(provider, request); break;
        case 3:
            if (adapter_method) morixdouble::script();
            outcome = b.invoke(provider, request);
            morixdouble::pause();
            break;
        case 4: outcome = b.create(provider, request); break;
        case 5: outcome = b.modify(provider, request); break;
        case 6: outcome = b.remove(provider, request); break;
        default: outcome = b.query(provider, request); break;
        }
        morixdouble::pause();
    }).join();
    // A core dump the input started ends before the next input.
    while (provider::nic::core_dump_running()) std::this_thread::yield();
    // A set of an FC port also answers a value of another type (13) and a
    // change that waits for a reboot (201).
    const bool set_port = operation == 5 && strcasecmp(request.path.class_name.c_str(), "BrenikFC_Port") == 0;
    // The FC test classes' settings and methods also fail a request outright
    // (a test running, a port that refuses, a value of another type).
    const bool fc_test = is_fc_test_class(request) || is_fc_method_test_class(request) || is_network_class(request);
    // A NIC setting answers a failed read or write (6) or a value of another
    // type (13).
    const bool set_nic = operation == 5 && has_nic_set(request);
    FUZZ_REQUIRE(fuzz_input::one_of(outcome.status.rc, {CMPI_RC_OK, CMPI_RC_ERR_NOT_FOUND, CMPI_RC_ERR_NOT_SUPPORTED,
                                                        CMPI_RC_ERR_NO_SUCH_PROPERTY, CMPI_RC_ERR_INVALID_PARAMETER}) ||
                 (set_port && fuzz_input::one_of(outcome.status.rc,
                                                 {CMPI_RC_ERR_TYPE_MISMATCH, static_cast<CMPIrc>(201)})) ||
                 (fc_test && fuzz_input::one_of(outcome.status.rc, {CMPI_RC_ERR_FAILED, CMPI_RC_ERR_TYPE_MISMATCH})) ||
                 (set_nic && outcome.status.rc == CMPI_RC_ERR_TYPE_MISMATCH));
    FUZZ_REQUIRE(outcome.done <= 1 && outcome.returned_after_done == 0);
    // A method the server runs answers its return value: 0 for the refresh,
    // which ran once, 1 for any other; the adapter classes' methods one of
    // their return values (none when the key could not be read), the FC
    // port, port statistics, FC test and NIC classes' 0, 1 or 2; a class
    // whose methods come later answers nothing.
    if (operation == 3 && outcome.status.ok()) {
        if (is_class(request, "Brenik_Adapter") || is_class(request, "BrenikNIC_Adapter")) {
            FUZZ_REQUIRE(outcome.data.size() <= 1 && g_refreshes == refreshes);
            if (!outcome.data.empty())
                FUZZ_REQUIRE(fuzz_input::one_of(static_cast<std::uint32_t>(outcome.data[0].bits),
                                                {0, 1, 2, 133, 201, 4096}));
        } else if (fc_test || fc_port_key || is_fc_target_class(request) || is_class(request, "BrenikFC_Port_Stats") ||
                   has_nic_methods(request)) {
            // The FC port's methods: none when the key could not be read or
            // no adapter list was there for a dump or a save.
            FUZZ_REQUIRE(outcome.data.size() <= 1 && g_refreshes == refreshes);
            if (!outcome.data.empty()) {
                const auto answer = static_cast<std::uint32_t>(outcome.data[0].bits);
                FUZZ_REQUIRE(fuzz_input::one_of(answer, {0, 1, 2}) ||
                             (is_class(request, "BrenikFC_Port_SCMStats") &&
                              std::find(std::begin(kCongestionStatuses), std::end(kCongestionStatuses), answer) !=
                                  std::end(kCongestionStatuses)));
            }
        } else if (!is_class(request, "Brenik_Server")) {
            // The FC port classes' methods answer one value too.
            FUZZ_REQUIRE(outcome.data.size() <= 1 && g_refreshes == refreshes);
        } else {
            FUZZ_REQUIRE(outcome.data.size() == 1);
            // 2: a flash job still ran, and nothing was refreshed.
            const bool refreshed = g_refreshes == refreshes + 1;
            FUZZ_REQUIRE(outcome.data[0].bits == (refreshed ? 0u : 1u) ||
                         (!refreshed && g_refreshes == refreshes && outcome.data[0].bits == 2u));
        }
    }
    // Only the FC port classes, the FC test classes whose parameters are
    // properties and the NIC settings have a set handler.
    if (operation == 5 && !fc_port_key && (!fc_test || is_fc_method_test_class(request)) && !set_nic)
        FUZZ_REQUIRE(outcome.status.rc == CMPI_RC_ERR_NOT_SUPPORTED);
    return 0;
}
