// The server class through the provider's C tables over the test broker:
// its names, instances and get, the host identity through the host seam,
// the adapter counts from the first inventory and after a refresh, its log
// lines, the refresh held off in diagnostic mode; the computer-system handlers called
// directly.
#include "provider_test.h"

#include "bksim/control.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using providertest::in_child;
using providertest::Stand;
using providertest::Value;

constexpr const char* kServer = "Brenik_Server";

const Value* property(const cmpitest::Instance& instance, const char* name) {
    const Value* value = instance.property(name);
    EXPECT_NE(value, nullptr) << name;
    return value;
}

// The adapters of the library's tree by function type, as the server
// counts them: NIC, FC, iSCSI, converged.
std::array<std::uint32_t, 4> tree_counts() {
    // Slots 0 to 2 take the function types 1 to 3, and slot 3 takes every other value, 0 included.
    // Type 2 adds to counts[1], the FC slot, while 0x8020 is outside the range and adds to
    // counts[3], the converged one.
    std::array<std::uint32_t, 4> counts{};
    for (const _morix_adapter_t* a : apitest::entries<_morix_adapter_t>(MORIX_GetAdapterList()))
        ++counts[a->AdapterType >= 1 && a->AdapterType <= 3 ? a->AdapterType - 1 : 3];
    return counts;
}

// The four properties are read in the slot order of tree_counts(), so that both arrays can be
// compared as a whole. A new slot has to be added to both functions at the same place.
std::array<std::uint32_t, 4> served_counts(const cmpitest::Instance& server) {
    return {static_cast<std::uint32_t>(property(server, "NoOfNICAdapters")->bits),
            static_cast<std::uint32_t>(property(server, "NoOfFCAdapters")->bits),
            static_cast<std::uint32_t>(property(server, "NoOfiSCSIAdapters")->bits),
            static_cast<std::uint32_t>(property(server, "NoOfCNAAdapters")->bits)};
}

TEST(Server, NamesInstancesAndGetAnswerTheOneHost) {
    in_child([] {
        Stand stand;
        const cmpitest::Outcome names = stand.names(kServer);
        // ASSERT rather than EXPECT here and on the size below: it leaves the lambda, so paths[0]
        // is never read from an empty list.
        ASSERT_TRUE(names.status.ok()) << names.status.msg;
        ASSERT_EQ(names.paths.size(), 1u);
        // A Stand built without a host answers as 10.0.0.7. The expected text fixes namespace,
        // class and key together, so a change to any of the three shows here.
        EXPECT_EQ(cmpitest::format_path(names.paths[0]), "brenik/cimv2:Brenik_Server.InstanceID=\"10.0.0.7\"");
        // The end of the result has to be signalled exactly once per request; this holds for
        // failed requests as well, as the test of an unknown key checks.
        EXPECT_EQ(names.done, 1u);

        const cmpitest::Outcome all = stand.instances(kServer);
        ASSERT_EQ(all.instances.size(), 1u);
        const cmpitest::Instance& server = all.instances[0];
        // Six is the identity, the version and the four adapter counts. A property added to the
        // class changes this number.
        EXPECT_EQ(server.properties.size(), 6u);
        EXPECT_EQ(*property(server, "InstanceID"), Value::string("10.0.0.7"));
        EXPECT_EQ(*property(server, "InstrumentationVersion"), Value::string("1.7.40"));
        // The first inventory is complete before any request is served.
        EXPECT_EQ(served_counts(server), tree_counts());
        // The line above compares the server with the library's own list, which would also pass if
        // both were empty. The fixed numbers rule that out: two FC and two converged adapters.
        EXPECT_EQ(served_counts(server), (std::array<std::uint32_t, 4>{0, 2, 0, 2}));
        EXPECT_EQ(all.done, 1u);

        // The key is the one the names request returned above, so a client can feed a returned
        // path back into get.
        const cmpitest::Outcome got = stand.get(stand.request(kServer, {{"InstanceID", "10.0.0.7"}}));
        ASSERT_TRUE(got.status.ok()) << got.status.msg;
        ASSERT_EQ(got.instances.size(), 1u);
        EXPECT_EQ(got.done, 1u);
    });
}

TEST(Server, APropertyListKeepsTheKey) {
    in_child([] {
        Stand stand;
        cmpitest::Request r = stand.request(kServer);
        // One property is asked for and two come back, because the key stays in the instance
        // whether it is listed or not. The request goes to the broker directly so that the list
        // can be set on it first.
        r.properties = std::vector<std::string>{"NoOfFCAdapters"};
        const cmpitest::Outcome all = stand.broker().enumerate(providertest::kProvider, r);
        ASSERT_EQ(all.instances.size(), 1u);
        ASSERT_EQ(all.instances[0].properties.size(), 2u);
        EXPECT_NE(all.instances[0].property("InstanceID"), nullptr);
        EXPECT_NE(all.instances[0].property("NoOfFCAdapters"), nullptr);
    });
}

// One host and what the provider must make of it. The identity is the expected InstanceID, and
// kind is the expected hostNameType_ComputerSystem: 4 and 6 for addresses of that many bytes, 2
// for a name, 0 for an address of any other length tried here.
struct IdentityCase {
    const char* name;
    providertest::Host host;
    std::string identity;
    std::int32_t kind;
};

TEST(Server, TheIdentityComesFromTheHostSeam) {
    // 300 characters is longer than the identity can be: the case below expects the first 255 of
    // them.
    const std::string long_name(300, 'h');
    // The second member of a host is its resolved address, and std::nullopt stands for a name that
    // does not resolve. The host name becomes the identity only in that last situation; with 16
    // address bytes the answer is "Unknown IP", not "esx1". Six bytes are written in decimal with
    // dots, just like four.
    const IdentityCase cases[] = {
        {"an IPv4 address", {"esx1", std::vector<std::uint8_t>{192, 168, 1, 20}}, "192.168.1.20", 4},
        {"a six-byte address", {"esx1", std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}}, "1.2.3.4.5.6", 6},
        {"another length keeps the kind", {"esx1", std::vector<std::uint8_t>(16, 1)}, "Unknown IP", 0},
        {"a name that does not resolve", {"esx-Host", std::nullopt}, "esx-Host", 2},
        {"a long name", {long_name, std::nullopt}, long_name.substr(0, 255), 2},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own in_child call and its own Stand, since the kind is a global that
        // the case before would otherwise have set already.
        in_child([&] {
            Stand stand(c.host);
            // The kind is checked before the first request, so it has to be settled by the time
            // the Stand is built.
            EXPECT_EQ(hostNameType_ComputerSystem, c.kind);
            const cmpitest::Outcome names = stand.names(kServer);
            ASSERT_EQ(names.paths.size(), 1u);
            EXPECT_EQ(*names.paths[0].key("InstanceID"), Value::string(c.identity));
        });
    }
}

TEST(Server, GetComparesTheKeyIgnoringCaseAndAnswersAnUnknownOne) {
    in_child([] {
        // The host is given a name without an address, because an identity made of digits and dots
        // has no letter case to ignore.
        Stand stand({"Esx-Test", std::nullopt});
        EXPECT_EQ(stand.get(stand.request(kServer, {{"InstanceID", "eSX-tEST"}})).instances.size(), 1u);

        // The status message of a failed get is the key value that was asked for, unchanged, and
        // no instance comes with it.
        const cmpitest::Outcome unknown = stand.get(stand.request(kServer, {{"InstanceID", "other-host"}}));
        EXPECT_EQ(unknown.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(unknown.status.msg, "other-host");
        EXPECT_TRUE(unknown.instances.empty());
        EXPECT_EQ(unknown.done, 1u);

        // A key of another type finds nothing and fails nothing.
        cmpitest::Request typed = stand.request(kServer);
        // The key has the right name but holds a number. Unlike the unknown string above, this
        // ends with an OK status and an empty result, so a caller can't rely on the status alone
        // to know that an instance was found.
        typed.path.keys.push_back({"InstanceID", Value::uint32(7)});
        const cmpitest::Outcome other = stand.get(typed);
        EXPECT_TRUE(other.status.ok()) << other.status.msg;
        EXPECT_TRUE(other.instances.empty());
    });
}

TEST(Server, RefreshConfigurationBuildsTheListTheCountsComeFrom) {
    in_child([] {
        Stand stand;
        // A request has to be served first: by then the first inventory is complete, and the list
        // pointer taken next is that of a loaded tree.
        ASSERT_TRUE(stand.names(kServer).status.ok());
        const _morix_list_t* loaded = MORIX_GetAdapterList();
        ASSERT_NE(loaded, nullptr);
        bksim::start_journal();
        // Only the full method name starts a refresh. "Refresh" returns 1 with an OK status, the
        // journal stays empty and the list pointer is the same as before, so neither driver nor
        // tree was touched.
        const cmpitest::Outcome other = stand.invoke(stand.method(kServer, "Refresh"));
        EXPECT_TRUE(bksim::stop_journal().empty());
        ASSERT_TRUE(other.status.ok()) << other.status.msg;
        EXPECT_EQ(other.data, std::vector<Value>{Value::uint32(1)});
        EXPECT_EQ(MORIX_GetAdapterList(), loaded);

        // A change the polling thread has not rebuilt yet is done with.
        gNeedRefresh = 1;
        // The name is written in lower case on purpose: method names are matched without regard to
        // case. The return value 0 means the refresh was done, against 1 for the unknown method
        // above.
        const cmpitest::Outcome refreshed = stand.invoke(stand.method(kServer, "refreshconfiguration"));
        ASSERT_TRUE(refreshed.status.ok()) << refreshed.status.msg;
        EXPECT_EQ(refreshed.data, std::vector<Value>{Value::uint32(0)});
        EXPECT_EQ(refreshed.done, 1u);
        EXPECT_EQ(gNeedRefresh.load(), 0);

        // Counted anew after the refresh, which replaces the tree. The pointer in loaded belongs
        // to the old one and must not be followed from here on.
        const std::array<std::uint32_t, 4> expected = tree_counts();
        // The built-in host: two FC adapters, a converged one and a K4X NIC
        // adapter, whose function type (of 0x8020) is a converged one's.
        EXPECT_EQ(expected, (std::array<std::uint32_t, 4>{0, 2, 0, 2}));
        const cmpitest::Outcome all = stand.instances(kServer);
        ASSERT_EQ(all.instances.size(), 1u);
        EXPECT_EQ(served_counts(all.instances[0]), expected);
    });
}

// The refresh replaces the tree a running diagnostic test works on: it is
// refused, and the driver sees nothing of a rebuild.
TEST(Server, RefreshConfigurationIsRefusedInDiagnosticMode) {
    in_child(
        [] {
            Stand stand;
            stand.names(kServer);
            const _morix_list_t* loaded = MORIX_GetAdapterList();
            // The flag is set only after the tree is loaded, so that there is a list whose pointer
            // can be shown to stay the same.
            g_bInDiagMode = true;
            bksim::start_journal();
            const cmpitest::Outcome refused = stand.invoke(stand.method(kServer, "RefreshConfiguration"));
            EXPECT_TRUE(bksim::stop_journal().empty());
            ASSERT_TRUE(refused.status.ok()) << refused.status.msg;
            // The refusal is the method's return value 2, while the CMPI status stays OK. A client
            // has to look at the return value to tell it from a finished refresh.
            EXPECT_EQ(refused.data, std::vector<Value>{Value::uint32(2)});
            EXPECT_EQ(refused.done, 1u);
            EXPECT_EQ(MORIX_GetAdapterList(), loaded);
            EXPECT_TRUE(providertest::log_has("a diagnostic test is running"));

            // The same call with only the flag changed now goes through and reaches the driver,
            // which shows that the flag alone caused the refusal.
            g_bInDiagMode = false;
            bksim::start_journal();
            const cmpitest::Outcome done = stand.invoke(stand.method(kServer, "RefreshConfiguration"));
            EXPECT_FALSE(bksim::stop_journal().empty());
            EXPECT_EQ(done.data, std::vector<Value>{Value::uint32(0)});
            // Only the presence of a list is checked, not a new address, because the allocator may
            // place the new list where the old one was.
            EXPECT_NE(MORIX_GetAdapterList(), nullptr);
        },
        providertest::kLogging);
}

// The handlers' lines, in order, each after the time stamp.
TEST(Server, HandlersWriteTheirLogLines) {
    in_child(
        [] {
            Stand stand;
            stand.names(kServer);
            stand.instances(kServer);
            stand.get(stand.request(kServer, {{"InstanceID", "10.0.0.7"}}));
            // The key holds a printf conversion. It must come out in the log as 50%s, letter for
            // letter, so key text may only be an argument of a format and not the format itself.
            stand.get(stand.request(kServer, {{"InstanceID", "50%s"}}));
            stand.invoke(stand.method(kServer, "RefreshConfiguration"));
            stand.invoke(stand.method(kServer, "Other"));
            const std::string log = providertest::log_text();
            // The lines are wanted in this order, but others may stand between them. The status 6
            // in the line of the failed get is CMPI_RC_ERR_NOT_FOUND. The last two lines belong to
            // the method "Other", which enters and exits without a refresh.
            const char* lines[] = {
                "Entering enumInstanceNames_Server\n",
                "Exiting  enumInstanceNames_Server\n",
                "Entering enumInstances_Server\n",
                "Entering makeInstance_Server\n",
                "Exiting  makeInstance_Server\n",
                "Exiting  enumInstances_Server\n",
                "Entering getInstance_Server\n",
                "Entering getInstance_Server\n",
                "getInstance_Server: Error no matching instance found, KeyValue=50%s!\n",
                "Brenik_Adapter_Provider::getInstance caught exception status: 6 50%s\n\n",
                "Entering invokeMethod_Server\n",
                "invokeMethod_Server: REFRESH_CONFIGURATION\n",
                "invokeMethod_Server: Please wait...\n",
                "invokeMethod_Server: Refresh done!\n",
                "Exiting  invokeMethod_Server\n",
                "Entering invokeMethod_Server\n",
                "Exiting  invokeMethod_Server\n",
            };
            std::size_t at = 0;
            for (const char* line : lines) {
                const std::size_t found = log.find(line, at);
                ASSERT_NE(found, std::string::npos) << line << " after " << at << " in\n" << log;
                // The next search starts behind this match. Without that, the second "Entering
                // getInstance_Server" would be found at the place of the first, and a missing line
                // would go unnoticed.
                at = found + std::strlen(line);
            }
        },
        providertest::kLogging);
}

// ---- BrenikNIC_ComputerSystem, called directly ----

constexpr const char* kComputerSystemMof = R"mof(
#pragma namespace("brenik/cimv2")
class BrenikNIC_ComputerSystem
{
    [Key] string CreationClassName;
    [Key] string Name;
    string NameFormat;
    string Description;
    string Caption;
    string ElementName;
    uint16 Dedicated[];
    uint16 OperationalStatus[];
    string StatusDescriptions[];
};
)mof";

constexpr const char* kComputerSystem = "BrenikNIC_ComputerSystem";

using Handler = std::function<CmpiStatus(const ComputerSystemClass&, const cmpitest::RequestObjects&)>;

// These adapters wrap the plain C request objects in the C++ classes the handlers take. The result
// needs a named variable because it is passed on as an lvalue.
CmpiStatus names_of(const ComputerSystemClass& cs, const cmpitest::RequestObjects& r) {
    CmpiResult result(r.result);
    return cs.enumInstanceNames_ComputerSystem(CmpiContext(r.context), result, CmpiObjectPath(r.path));
}
CmpiStatus instances_of(const ComputerSystemClass& cs, const cmpitest::RequestObjects& r) {
    CmpiResult result(r.result);
    return cs.enumInstances_ComputerSystem(CmpiContext(r.context), result, CmpiObjectPath(r.path), r.properties);
}
// The flag is captured by value, since the handler returned here is stored in a case and runs
// after this function has ended. With false the handler only checks that the instance exists and
// delivers none.
Handler get_of(bool returnInstance) {
    return [returnInstance](const ComputerSystemClass& cs, const cmpitest::RequestObjects& r) {
        CmpiResult result(r.result);
        return cs.getInstance_ComputerSystem(CmpiContext(r.context), result, CmpiObjectPath(r.path), r.properties,
                                             returnInstance);
    };
}

// One direct call: the host, the handler and the keys of the request go in, and the status with
// the number of paths and instances is expected back. An empty host gives the identity 10.0.0.7.
struct ComputerSystemCase {
    const char* name;
    providertest::Host host;
    Handler handler;
    std::vector<std::pair<std::string, std::string>> keys;
    CMPIrc rc;
    std::size_t paths;
    std::size_t instances;
    const char* name_format;  // of the instance returned
};

TEST(ComputerSystem, HandlersCalledDirectly) {
    const providertest::Host named{"esx-Named", std::nullopt};
    const providertest::Host six{"esx6", std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}};
    const providertest::Host unknown{"esxU", std::vector<std::uint8_t>(16, 9)};
    const std::vector<std::pair<std::string, std::string>> ipv4_key{{"CreationClassName", kComputerSystem},
                                                                    {"Name", "10.0.0.7"}};
    // NameFormat follows the kind of identity: "IP" for both address lengths, "DNSName" for a
    // name, empty for the unknown kind. Some get cases pass Name alone, so that key decides the
    // match; leaving it out is an error of its own, CMPI_RC_ERR_NO_SUCH_PROPERTY, and not "not
    // found".
    const ComputerSystemCase cases[] = {
        {"names", {}, names_of, {}, CMPI_RC_OK, 1, 0, nullptr},
        {"instances of an IPv4 host", {}, instances_of, {}, CMPI_RC_OK, 0, 1, "IP"},
        {"instances of a six-byte host", six, instances_of, {}, CMPI_RC_OK, 0, 1, "IP"},
        {"instances of a named host", named, instances_of, {}, CMPI_RC_OK, 0, 1, "DNSName"},
        {"instances of an unknown kind", unknown, instances_of, {}, CMPI_RC_OK, 0, 1, ""},
        {"get", {}, get_of(true), ipv4_key, CMPI_RC_OK, 0, 1, "IP"},
        {"get that only checks", {}, get_of(false), ipv4_key, CMPI_RC_OK, 0, 0, nullptr},
        {"get in other letter case", named, get_of(true), {{"Name", "ESX-named"}}, CMPI_RC_OK, 0, 1, "DNSName"},
        {"get of another host", {}, get_of(true), {{"Name", "10.0.0.8"}}, CMPI_RC_ERR_NOT_FOUND, 0, 0, nullptr},
        {"get without the key", {}, get_of(true), {}, CMPI_RC_ERR_NO_SUCH_PROPERTY, 0, 0, nullptr},
    };
    for (const ComputerSystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child([&] {
            // The class definition is handed to this Stand together with the host, as the requests
            // below are made for that class.
            Stand stand(c.host, {}, kComputerSystemMof);
            const ComputerSystemClass cs{CmpiBroker(stand.broker().c_broker())};
            const cmpitest::Outcome outcome =
                stand.direct(stand.request(kComputerSystem, c.keys),
                             [&](const CmpiBroker&, const cmpitest::RequestObjects& r) { return c.handler(cs, r); });
            EXPECT_EQ(outcome.status.rc, c.rc) << outcome.status.msg;
            EXPECT_EQ(outcome.paths.size(), c.paths);
            ASSERT_EQ(outcome.instances.size(), c.instances);
            // The message can be a fixed text because just one case expects this status, the one
            // asking for 10.0.0.8. Another such case would need its own expected text.
            if (c.rc == CMPI_RC_ERR_NOT_FOUND) {
                EXPECT_EQ(outcome.status.msg, "10.0.0.8");
            }
            // This leaves the lambda of the current case and not the loop. It also keeps the null
            // name_format of the cases without an instance from being read.
            if (c.instances == 0) return;
            const cmpitest::Instance& system = outcome.instances[0];
            // Nine is the number of properties in the class definition above; the handler fills in
            // all of them.
            EXPECT_EQ(system.properties.size(), 9u);
            EXPECT_EQ(*property(system, "NameFormat"), Value::string(c.name_format));
            EXPECT_EQ(*property(system, "Description"),
                      Value::string("Computer system hosting the Brenik NIC provider"));
            // Caption is compared with the instance's own Name, so the check fits every host in
            // the table without a further column.
            EXPECT_EQ(*property(system, "Caption"), *property(system, "Name"));
            // This and the two properties below are arrays even with a single element, and the
            // element type is part of the comparison.
            EXPECT_EQ(*property(system, "OperationalStatus"),
                      Value::array(CMPI_uint16, {Value::integer(CMPI_uint16, 2)}));
            EXPECT_EQ(*property(system, "Dedicated"), Value::array(CMPI_uint16, {Value::integer(CMPI_uint16, 0)}));
            EXPECT_EQ(*property(system, "StatusDescriptions"), Value::array(CMPI_string, {Value::string("OK")}));
        });
    }
}

}  // namespace
