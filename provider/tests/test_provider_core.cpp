// The provider object over the test broker: its loading through both
// factories, the dispatch of every operation by CIM class (unknown classes,
// a failed class-name read, subclasses, thrown failures of a handler), its
// lifecycle (initialise, clean up, the unload answer by host release,
// allocation tracing), and the association and indication members called
// directly; the polling thread (its checks on the virtual clock, a stop
// during a rebuild, a start that fails, broker attachment) and the clean-up
// of the provider's threads.
#include "provider_test.h"

#include "bksim/control.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

using providertest::in_child;
using providertest::kLogging;
using providertest::log_has;
using providertest::Stand;
using providertest::Value;

constexpr const char* kServer = "Brenik_Server";

// Counts matches that do not overlap: the search resumes behind the last match, so "aa" is found
// once in "aaa". The part must not be empty, because the search would then never move forward.
std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Takes the object from the process-wide provider base that both factories share. The cast gives
// null when no provider is loaded, for example after an unload, and the throw turns that into a
// plain failure instead of a bad reference.
Brenik_Adapter_Provider& the_provider() {
    auto* provider = dynamic_cast<Brenik_Adapter_Provider*>(baseBrenik_Adapter_Provider.getBaseMI());
    if (provider == nullptr) throw std::logic_error("no provider object");
    return *provider;
}

// ---- Loading ----

struct ModeCase {
    const char* name;
    cmpitest::Modes modes;
};

// Loads the provider under three kinds of broker and checks that both interfaces lead to one
// object, built and initialised once. The operations it does not offer must be refused with its
// own words, also on a broker with NULL slots or version 0.
TEST(ProviderLoading, OneObjectOneInitializeAndTheRefusedOperations) {
    cmpitest::Modes version_zero;
    version_zero.version_zero = true;
    cmpitest::Modes null_slots = cmpitest::Modes::null_slots();
    null_slots.version_zero = true;
    const ModeCase cases[] = {{"every slot", {}}, {"broker version 0", version_zero}, {"NULL slots", null_slots}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(
            [&] {
                gGetOstrafeCoreDumpThreadArgs.state = 0;
                Stand stand({}, c.modes);
                const cmpitest::LoadedMIs* mis = stand.broker().provider(providertest::kProvider);
                ASSERT_NE(mis, nullptr);
                EXPECT_EQ(mis->instance->hdl, mis->method->hdl);
                // Each of the two factories takes one use of the shared object. The counts of log
                // lines below show the other side of it: two uses, but one construction and one
                // initialisation.
                EXPECT_EQ(baseBrenik_Adapter_Provider.useCount(), 2u);
                EXPECT_TRUE(the_provider().initialised());
                EXPECT_EQ(gGetOstrafeCoreDumpThreadArgs.state, kCoreDumpNotRun);
                const std::string log = providertest::log_text();
                EXPECT_EQ(occurrences(log, "Brenik_Adapter_Provider constructor was called\n"), 1u);
                EXPECT_EQ(occurrences(log, "***** Brenik_Adapter_Provider initialize was called\n"), 1u);
                EXPECT_EQ(occurrences(log, "***** Brenik_Adapter_Provider initialize done\n"), 1u);

                cmpitest::Broker& b = stand.broker();
                // The key plays no part in the refusal; the same request serves for the create and
                // the delete.
                const cmpitest::Request r = stand.request(kServer, {{"InstanceID", "10.0.0.7"}});
                const cmpitest::Outcome created = b.create(providertest::kProvider, r);
                EXPECT_EQ(created.status.rc, CMPI_RC_ERR_NOT_SUPPORTED);
                EXPECT_EQ(created.status.msg, "Brenik_Adapter_Provider cannot create");
                const cmpitest::Outcome deleted = b.remove(providertest::kProvider, r);
                EXPECT_EQ(deleted.status.rc, CMPI_RC_ERR_NOT_SUPPORTED);
                EXPECT_EQ(deleted.status.msg, "Brenik_Adapter_Provider cannot delete");
                cmpitest::Request q = stand.request(kServer);
                q.query = "SELECT * FROM Brenik_Server";
                q.language = "WQL";
                EXPECT_EQ(b.query(providertest::kProvider, q).status.rc, CMPI_RC_ERR_NOT_SUPPORTED);
                EXPECT_TRUE(log_has("Brenik_Adapter_Provider createInstance was called but NOT SUPPORTED\n"));
                EXPECT_TRUE(log_has("Brenik_Adapter_Provider deleteInstance was called but NOT SUPPORTED\n"));
            },
            kLogging);
    }
}

// ---- Dispatch ----

constexpr const char* kTestMof = R"mof(
#pragma namespace("brenik/cimv2")
class Test_Server : Brenik_Server
{
};
class Test_Failing
{
    [Key] string InstanceID;
};
)mof";

// What the test class's handlers do.
enum class Failure { status, unknown, returned };
// Shared between the tests and the handlers of Test_Failing. It has to be set before a request is
// sent, as the handlers read it when they run.
Failure g_failure = Failure::status;

// Gives one failure in three forms: a thrown status, a thrown exception of another kind, and a
// returned status. The "%s" in the text is there on purpose: the message must reach the client and
// the log as it stands, which fails if it is ever used as a format string.
CmpiStatus fail() {
    switch (g_failure) {
    case Failure::status: throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "bad 100%s");
    case Failure::unknown: throw std::runtime_error("not a status");
    case Failure::returned: break;
    }
    return CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "bad 100%s");
}

// Adds a row whose handlers all end in fail(), so that each operation's handling of failures can
// be seen without a real class. The ones give the row a place in the orders, where 0 would leave
// it out. The class must also be declared to the broker, which kTestMof does.
void add_failing_class() {
    provider::dispatch::Row row{"Test_Failing", 1, 1, 1, 1, "Failing", provider::dispatch::BrokerFirst::none};
    row.names = [](const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&) { return fail(); };
    row.instances = [](const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char**) {
        return fail();
    };
    row.get = [](const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char**, bool) {
        return fail();
    };
    row.set = [](const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const CmpiInstance&,
                 const char**) { return fail(); };
    row.method = [](const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                    const CmpiArgs&, CmpiArgs&) { return fail(); };
    provider::dispatch::set_test_rows({row});
}

// The values index kOpNames, so the two lists must keep the same order. A new operation also needs
// an entry in kOps and a case in send.
enum class Op { names, instances, get, set, method };
constexpr Op kOps[] = {Op::names, Op::instances, Op::get, Op::set, Op::method};
constexpr const char* kOpNames[] = {"enumInstanceNames", "enumInstances", "getInstance", "setInstance", "invokeMethod"};

// Turns an operation into the broker call for it, so that one loop can cover all five. The request
// is taken by value because a set has to complete it first.
cmpitest::Outcome send(Stand& stand, Op op, cmpitest::Request r) {
    const char* p = providertest::kProvider;
    cmpitest::Broker& b = stand.broker();
    switch (op) {
    case Op::names: return b.enumerate_names(p, r);
    case Op::instances: return b.enumerate(p, r);
    case Op::get: return b.get(p, r);
    case Op::set:
        r.instance.path = r.path;
        r.instance.properties = r.path.keys;
        return b.modify(p, r);
    case Op::method: return stand.invoke(r);
    }
    return {};
}

struct DispatchCase {
    const char* name;
    const char* class_name;
    Failure failure;
    CMPIrc rc;
    // Compared only when it is not empty. An empty text therefore means that the message is left
    // open, not that it must be empty.
    std::string msg;      // of a failure
    std::size_t answers;  // paths, instances and data returned
    // How many times the result is finished. A result may be finished at most once, and 0 marks
    // the answers that leave it unfinished.
    unsigned done;
    std::string log_line;  // "%s": the operation's name
};

// Replaces the first "%op" and returns a text without one unchanged. A "%s" in the text stays,
// which the status texts below depend on.
std::string with_operation(std::string text, Op op) {
    if (const auto at = text.find("%op"); at != std::string::npos) text.replace(at, 3, kOpNames[static_cast<int>(op)]);
    return text;
}

// Each operation in turn: what the broker sees.
std::vector<DispatchCase> cases_of(Op op) {
    // Set and method are the two operations that depart from the common pattern. A set without a
    // handler is refused, where the others answer OK with nothing; a method's failure leaves the
    // result unfinished, where the others finish it.
    const bool set = op == Op::set;
    const bool method = op == Op::method;
    const std::string unknown = with_operation("Brenik_Adapter_Provider::%op detected an unknown exception", op);
    // The 4 is CMPI_RC_ERR_INVALID_PARAMETER, the code that fail() uses, so the two have to change
    // together.
    const std::string caught =
        with_operation("Brenik_Adapter_Provider::%op caught exception status: 4 bad 100%s\n", op);
    // Read a row by the operation. For "a class not served", enumInstances expects OK, no answers
    // and one finish, while setInstance expects not supported and no finish. For "a subclass", the
    // four operations other than set expect one answer: a path, an instance, or the return value
    // of the method.
    return {
        // A class whose handlers come later answers nothing.
        {"a class not served", "Brenik_iSCSI_Target_LUN", Failure::status, set ? CMPI_RC_ERR_NOT_SUPPORTED : CMPI_RC_OK,
         set ? "Brenik_Adapter_Provider cannot set" : "", 0, set ? 0u : 1u,
         with_operation("Brenik_Adapter_Provider %op", op)},
        {"a name of no class", "No_Such_Class", Failure::status, set ? CMPI_RC_ERR_NOT_SUPPORTED : CMPI_RC_OK,
         set ? "Brenik_Adapter_Provider cannot set" : "", 0, set ? 0u : 1u, ""},
        // A subclass of the server is served as the server; it has no set.
        {"a subclass", "Test_Server", Failure::status, set ? CMPI_RC_ERR_NOT_SUPPORTED : CMPI_RC_OK,
         set ? "Brenik_Adapter_Provider cannot set" : "", set ? 0u : 1u, set ? 0u : 1u, ""},
        // A thrown status is the answer; a method's goes to the broker as it
        // is, its result unfinished.
        {"a thrown status", "Test_Failing", Failure::status, CMPI_RC_ERR_INVALID_PARAMETER, "bad 100%s", 0,
         method ? 0u : 1u, method ? "" : caught},
        {"anything else thrown", "Test_Failing", Failure::unknown, CMPI_RC_ERR_FAILED, method ? "" : unknown, 0,
         method ? 0u : 1u, ""},
        // Only a set handler's returned status reaches the client.
        {"a returned failure", "Test_Failing", Failure::returned, set ? CMPI_RC_ERR_INVALID_PARAMETER : CMPI_RC_OK,
         set ? "bad 100%s" : "", 0, 1, set ? caught : ""},
    };
}

TEST(ProviderDispatch, EveryOperationByClass) {
    in_child(
        [] {
            // The rows are added before the stand loads the provider, and kTestMof gives the
            // broker the two classes, so both sides know Test_Failing when the first request
            // comes.
            add_failing_class();
            Stand stand({}, {}, kTestMof);
            for (const Op op : kOps) {
                SCOPED_TRACE(kOpNames[static_cast<int>(op)]);
                for (const DispatchCase& c : cases_of(op)) {
                    SCOPED_TRACE(c.name);
                    // Set anew for each case, as the cases of one operation use all three kinds of
                    // failure.
                    g_failure = c.failure;
                    // Built as a valid request of the server and then pointed at the class under
                    // test. The key stays, so a get of Test_Server still names the built-in server
                    // and finds it.
                    cmpitest::Request r = stand.request(kServer, {{"InstanceID", "10.0.0.7"}});
                    r.path.class_name = c.class_name;
                    // The server has no such method. Its subclass still answers with one value,
                    // which accounts for the one answer expected of a method in the subclass case.
                    r.method = "Other";
                    const cmpitest::Outcome outcome = send(stand, op, r);
                    EXPECT_EQ(outcome.status.rc, c.rc) << outcome.status.msg;
                    if (!c.msg.empty()) {
                        EXPECT_EQ(outcome.status.msg, c.msg);
                    }
                    // An operation fills one of the three lists, so their sum is its number of
                    // answers whatever the operation is.
                    EXPECT_EQ(outcome.paths.size() + outcome.instances.size() + outcome.data.size(), c.answers);
                    EXPECT_EQ(outcome.done, c.done);
                    if (!c.log_line.empty()) {
                        EXPECT_TRUE(log_has(c.log_line)) << c.log_line;
                    }
                }
            }
            // The server's unknown method: OK, its return value says 1.
            const cmpitest::Outcome other = stand.invoke(stand.method(kServer, "NoSuchMethod"));
            EXPECT_TRUE(other.status.ok());
            // An unknown method is not an error of the request: the status stays OK and the
            // failure is told by the method's return value.
            EXPECT_EQ(other.data, std::vector<Value>{Value::uint32(1)});
            EXPECT_TRUE(
                log_has("Brenik_Adapter_Provider invokeMethod: classname = Brenik_Server, "
                        "MethodName=NoSuchMethod\n"));
        },
        kLogging);
}

TEST(ProviderDispatch, AFailedClassNameRead) {
    in_child(
        [] {
            cmpitest::Modes modes;
            // Makes the broker fail when the provider reads the class name from the path, which
            // comes before any choice of a handler. The class in the request is therefore a valid
            // one.
            modes.failing_class_name = true;
            Stand stand({}, modes);
            for (const Op op : kOps) {
                SCOPED_TRACE(kOpNames[static_cast<int>(op)]);
                const cmpitest::Outcome outcome = send(stand, op, stand.request(kServer, {{"InstanceID", "10.0.0.7"}}));
                EXPECT_EQ(outcome.status.rc, CMPI_RC_ERR_FAILED);
                if (op == Op::method) {
                    // The read's own status, the result unfinished.
                    EXPECT_EQ(outcome.status.msg, "the class name cannot be read");
                    EXPECT_EQ(outcome.done, 0u);
                    EXPECT_TRUE(log_has("Brenik_Adapter_Provider: invokeMethod error getting ClassName\n\n"));
                } else {
                    // The other four operations replace the broker's message with their own and
                    // still finish the result.
                    EXPECT_EQ(outcome.status.msg, "Error retrieving Class Name from CIMObjectPath.");
                    EXPECT_EQ(outcome.done, 1u);
                    EXPECT_TRUE(log_has(std::string("Brenik_Adapter_Provider: Error getting ClassName ") +
                                        kOpNames[static_cast<int>(op)] + "\n"));
                }
            }
        },
        kLogging);
}

// Every operation's order holds each place of its list once.
TEST(ProviderDispatch, TheTableListsEachPlaceOfEveryOrderOnce) {
    const auto table = provider::dispatch::class_table();
    // The number of served classes. A new class changes this number and the sizes below for each
    // order it joins.
    ASSERT_EQ(table.size(), 41u);
    using Row = provider::dispatch::Row;
    // Every class has a place in the names and instances orders, hence 41 for both. The set and
    // method orders hold 13 and 25 classes, and the remaining rows have 0 there.
    const std::pair<std::uint8_t Row::*, std::size_t> orders[] = {
        {&Row::names_order, 41}, {&Row::instances_order, 41}, {&Row::set_order, 13}, {&Row::method_order, 25}};
    for (const auto& [order, size] : orders) {
        // The places other than 0 are sorted and compared with 1, 2, ... up to the size. A gap, a
        // duplicate and a place out of range all show: if two classes both had place 5 in the set
        // order, the sorted list could not be 1 to 13.
        std::vector<int> places;
        for (const Row& row : table)
            if (row.*order != 0) places.push_back(row.*order);
        std::sort(places.begin(), places.end());
        std::vector<int> expected(size);
        for (std::size_t i = 0; i < size; ++i) expected[i] = static_cast<int>(i + 1);
        EXPECT_EQ(places, expected);
    }
    EXPECT_STREQ(table[0].class_name, "Brenik_Server");
    EXPECT_EQ(std::count_if(table.begin(), table.end(),
                            [](const Row& row) { return row.broker_first != provider::dispatch::BrokerFirst::none; }),
              9);
}

TEST(ProviderDispatch, HelpersOfTheHandlers) {
    // The position in this list is the code, from 0 for OK to 17 for METHOD_NOT_FOUND, so the
    // order matters.
    const char* names[] = {"CMPI_RC_OK",
                           "CMPI_RC_ERR_FAILED",
                           "CMPI_RC_ERR_ACCESS_DENIED",
                           "CMPI_RC_ERR_INVALID_NAMESPACE",
                           "CMPI_RC_ERR_INVALID_PARAMETER",
                           "CMPI_RC_ERR_INVALID_CLASS",
                           "CMPI_RC_ERR_NOT_FOUND",
                           "CMPI_RC_ERR_NOT_SUPPORTED",
                           "CMPI_RC_ERR_CLASS_HAS_CHILDREN",
                           "CMPI_RC_ERR_CLASS_HAS_INSTANCES",
                           "CMPI_RC_ERR_INVALID_SUPERCLASS",
                           "CMPI_RC_ERR_ALREADY_EXISTS",
                           "CMPI_RC_ERR_NO_SUCH_PROPERTY",
                           "CMPI_RC_ERR_TYPE_MISMATCH",
                           "CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED",
                           "CMPI_RC_ERR_INVALID_QUERY",
                           "CMPI_RC_ERR_METHOD_NOT_AVAILABLE",
                           "CMPI_RC_ERR_METHOD_NOT_FOUND"};
    for (int code = 0; code < 18; ++code) EXPECT_EQ(GetCMPIErrorString(code), names[code]);
    // A code without a name, above the list or negative, is given as a number and does not reach
    // into the table.
    EXPECT_EQ(GetCMPIErrorString(50), "Errorcode: 50");
    EXPECT_EQ(GetCMPIErrorString(-1), "Errorcode: -1");

    const char* list[] = {"InstanceID", "NoOfFCAdapters", nullptr};
    // The property filter compares names exactly, with case, and a null list contains nothing. The
    // roles below work the other way: case does not matter, and a null or empty role matches
    // whatever it is compared with.
    EXPECT_TRUE(IsPropertyInFilter("NoOfFCAdapters", list));
    EXPECT_FALSE(IsPropertyInFilter("nooffcadapters", list));
    EXPECT_FALSE(IsPropertyInFilter("InstanceID", nullptr));
    EXPECT_TRUE(MatchRole(nullptr, "x"));
    EXPECT_TRUE(MatchRole("", "x"));
    EXPECT_TRUE(MatchRole("Antecedent", "antecedent"));
    EXPECT_FALSE(MatchRole("Antecedent", "Dependent"));
}

TEST(ProviderDispatch, PropertyFilterAndAssociationClassTests) {
    in_child(
        [] {
            Stand stand({}, {}, kTestMof);
            const CmpiBroker broker(stand.broker().c_broker());
            // No result class asked for matches any class. Otherwise the class must be the one
            // asked for or derived from it: Test_Server derives from Brenik_Server and matches,
            // but has no relation to Test_Failing.
            EXPECT_TRUE(MatchResultClass(broker, nullptr, "brenik/cimv2", "Test_Server"));
            EXPECT_TRUE(MatchResultClass(broker, "Brenik_Server", "brenik/cimv2", "Test_Server"));
            EXPECT_FALSE(MatchResultClass(broker, "Test_Failing", "brenik/cimv2", "Test_Server"));
            const char* list[] = {"A", "B", nullptr};
            // The list ends at its null entry, and the log numbers the properties from 1. A null
            // list gets a line of its own and is no error.
            EXPECT_EQ(DebugPrintPropertiesFilter(list), 0);
            EXPECT_EQ(DebugPrintPropertiesFilter(nullptr), 0);
            EXPECT_TRUE(log_has(" Property[1] = A\n"));
            EXPECT_TRUE(log_has(" Property[2] = B\n"));
            EXPECT_TRUE(log_has("  properties is NULL\n"));
        },
        kLogging);
}

// ---- Lifecycle ----

// A provider made outside the factories, on a broker of its own.
struct Loose {
    // Declared before the provider, so it is destroyed after it. The provider is made on this
    // broker and must not outlive it.
    cmpitest::Broker broker{providertest::schema()};
    std::unique_ptr<Brenik_Adapter_Provider> provider;
    // The host is chosen before the provider exists. The constructor does not initialise the
    // provider; a test that needs it running calls initialize itself.
    Loose() {
        providertest::use_host({});
        provider = std::make_unique<Brenik_Adapter_Provider>(CmpiBroker(broker.c_broker()), CmpiContext(nullptr));
    }
    // A request of the server, answered once the first inventory is there.
    void served() {
        // Calls the provider's member directly, without the factories' tables, and carries its
        // status back to the broker. The tests call this before they look at the adapter list,
        // because an answer means that the first inventory is done.
        const cmpitest::Outcome outcome =
            broker.direct({broker.path(kServer)}, [&](const cmpitest::RequestObjects& r) {
                CmpiResult result(r.result);
                const CmpiStatus answer =
                    provider->enumInstanceNames(CmpiContext(r.context), result, CmpiObjectPath(r.path));
                return cmpitest::Status{answer.rc(), answer.msg()};
            });
        EXPECT_EQ(outcome.paths.size(), 1u) << outcome.status.msg;
    }
};

// Covers the clean-up with nothing to clean: it must succeed, leave the object not initialised and
// write its start and end lines. The later destruction must get through as well.
TEST(ProviderLifecycle, CleanupOfAnObjectNeverInitialisedOnlyLogs) {
    in_child(
        [] {
            Loose loose;
            CmpiContext context(nullptr);
            EXPECT_TRUE(loose.provider->cleanup(context).ok());
            EXPECT_FALSE(loose.provider->initialised());
            EXPECT_TRUE(log_has("***** Brenik_Adapter_Provider cleanup starts\n"));
            EXPECT_TRUE(log_has("***** Brenik_Adapter_Provider cleanup done\n"));
            loose.provider.reset();
            EXPECT_TRUE(log_has(" Brenik_Adapter_Provider destructor complete\n"));
        },
        kLogging);
}

TEST(ProviderLifecycle, ASecondInitializeOnlyWaitsTwoSeconds) {
    in_child(
        [] {
            Stand stand;
            // Taken after the load, so the difference below covers the second initialize alone.
            const std::time_t before = brenik::timeseam::now();
            {
                // Lives in a block of its own, so that following the clock ends before the clock
                // is read again.
                const brenik::testing::ClockFollower follow;
                EXPECT_TRUE(the_provider().initialize(CmpiContext(nullptr)).ok());
            }
            EXPECT_EQ(brenik::timeseam::now() - before, 2);
            EXPECT_TRUE(log_has("***** Brenik_Adapter_Provider already initialized provider\n"));
            // The one line comes from the load. A second would mean that the repeated call had
            // initialised the provider again.
            EXPECT_EQ(occurrences(providertest::log_text(), "initializing....\n"), 1u);
        },
        kLogging);
}

struct UnloadCase {
    const char* release;
    CMPIrc answer;
    bool unloaded;
    const char* line;
};

// The object manager's clean-up of each interface asks isUnloadable.
TEST(ProviderLifecycle, TheUnloadAnswerFollowsTheHostRelease) {
    // Three releases for three answers: below 5.0 the provider asks to stay, at 5.1 it consents,
    // and from 5.5 on it declares that it never unloads. Only the consent lets the object go.
    const UnloadCase cases[] = {
        {"4.1", CMPI_RC_ERR_NOT_SUPPORTED, false, "IsESX5OrAbove() returned 0 - NOT ESX50OrAbove"},
        {"5.1.0", CMPI_RC_OK, true, "IsESX5OrAbove() returned 1 - ESX50OrAbove"},
        {"5.5.0", CMPI_RC_NEVER_UNLOAD, false, "IsESX5OrAbove() returned 2 - ESX50OrAbove"},
    };
    for (const UnloadCase& c : cases) {
        SCOPED_TRACE(c.release);
        in_child(
            [&] {
                providertest::Host host;
                host.kernel = provider::host::Kernel{"VMkernel", c.release};
                Stand stand(host);
                const brenik::testing::ClockFollower follow;
                const std::vector<cmpitest::Status> answers = stand.broker().unload(providertest::kProvider);
                // The instance's and the method's interfaces (no association).
                ASSERT_GE(answers.size(), 2u);
                // Both interfaces have to get the same answer, although they are asked one after
                // the other and, on consent, the first has already given up its use.
                EXPECT_EQ(answers[0].rc, c.answer) << answers[0].msg;
                EXPECT_EQ(answers[1].rc, c.answer) << answers[1].msg;
                EXPECT_EQ(baseBrenik_Adapter_Provider.getBaseMI() == nullptr, c.unloaded);
                EXPECT_TRUE(log_has(c.line));
                // The clean-up must have run exactly when the object went away. With a refusal the
                // provider goes on working, so the line must be missing.
                EXPECT_EQ(log_has("***** Brenik_Adapter_Provider cleanup done"), c.unloaded);
            },
            kLogging);
    }
}

// Cleaned up and unloaded, the module is loaded anew: a new object, which
// serves its own first inventory.
TEST(ProviderLifecycle, CleanupReloadServe) {
    in_child([] {
        Stand stand;
        ASSERT_TRUE(stand.names(kServer).status.ok());
        // Shows that there is an adapter tree to drop, without which the null check after the
        // unload would prove nothing.
        ASSERT_NE(MORIX_GetAdapterList(), nullptr);
        {
            const brenik::testing::ClockFollower follow;
            for (const cmpitest::Status& s : stand.broker().unload(providertest::kProvider))
                EXPECT_TRUE(s.ok()) << s.msg;
        }
        EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
        EXPECT_EQ(baseBrenik_Adapter_Provider.getBaseMI(), nullptr);

        ASSERT_TRUE(providertest::link_provider(stand.broker()).ok());
        // Again two and not four: the uses of the first load were given back.
        EXPECT_EQ(baseBrenik_Adapter_Provider.useCount(), 2u);
        const cmpitest::Outcome all = stand.instances(kServer);
        ASSERT_EQ(all.instances.size(), 1u);
        EXPECT_EQ(all.instances[0].property("NoOfFCAdapters")->bits, 2u);
    });
}

// With allocation tracing on, isUnloadable cleans an initialised provider
// up itself and consents to the unload, each interface keeping its own use;
// the destructor of an initialised provider cleans up too.
TEST(ProviderLifecycle, AllocationTracingCleansUpOnUnloadAndDestruction) {
    in_child(
        [] {
            Loose loose;
            // Stands in for the base that the factories would use. The two uses counted by hand
            // represent the instance and the method interface.
            CmpiProviderBase base;
            loose.provider->setProviderBase(&base);
            base.incUseCount();
            base.incUseCount();
            ASSERT_TRUE(loose.provider->initialize(CmpiContext(nullptr)).ok());
            loose.served();
            ASSERT_NE(MORIX_GetAdapterList(), nullptr);
            // Here isUnloadable does the work itself: the polling thread is stopped, the provider
            // is no longer initialised and the adapter list is gone. The base still counts two
            // uses, because each interface gives up its own.
            EXPECT_EQ(loose.provider->isUnloadable(), 1);
            EXPECT_FALSE(loose.provider->polling());
            EXPECT_EQ(base.useCount(), 2u);
            EXPECT_FALSE(loose.provider->initialised());
            EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
            EXPECT_TRUE(log_has("decCount = 1\n"));
            // The next interface's clean-up is told yes as well.
            EXPECT_EQ(loose.provider->isUnloadable(), 1);

            // A provider that was cleaned up can be initialised again. This second run prepares
            // the destructor's case, which needs an initialised object.
            ASSERT_TRUE(loose.provider->initialize(CmpiContext(nullptr)).ok());
            loose.served();
            // The provider is taken off the base before it is destroyed.
            loose.provider->setProviderBase(nullptr);
            loose.provider.reset();
            EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
            EXPECT_TRUE(log_has("Brenik_Adapter_Provider destructor - after the call to cleanupAgent()\n"));
        },
        "MemoryTracing=1\nDebugLog=1\n");
}

// With allocation tracing on, the object manager's clean-up of both
// interfaces unloads the provider: the first keeps the object for the
// second, the second ends it.
TEST(ProviderLifecycle, AllocationTracingUnloadThroughBothInterfaces) {
    in_child(
        [] {
            Stand stand;
            ASSERT_TRUE(stand.names(kServer).status.ok());
            ASSERT_NE(MORIX_GetAdapterList(), nullptr);
            {
                const brenik::testing::ClockFollower follow;
                for (const cmpitest::Status& s : stand.broker().unload(providertest::kProvider))
                    EXPECT_TRUE(s.ok()) << s.msg;
            }
            EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
            EXPECT_EQ(baseBrenik_Adapter_Provider.getBaseMI(), nullptr);
            // The same line as in the direct test above, here reached through the broker's unload
            // of both interfaces.
            EXPECT_TRUE(log_has("decCount = 1\n"));
            EXPECT_TRUE(log_has("***** Brenik_Adapter_Provider cleanup done"));
        },
        "MemoryTracing=1\nDebugLog=1\n");
}

// Tracing off: isUnloadable only answers by the release, and an
// initialised provider's destructor leaves the clean-up to cleanup.
TEST(ProviderLifecycle, WithoutAllocationTracingIsUnloadableOnlyAnswers) {
    in_child(
        [] {
            Loose loose;
            ASSERT_TRUE(loose.provider->initialize(CmpiContext(nullptr)).ok());
            // With allocation tracing the same call gave 1 and cleaned up. Here it gives the
            // answer for the host's release, and the provider stays initialised until cleanup is
            // called.
            EXPECT_EQ(loose.provider->isUnloadable(), CMPI_RC_NEVER_UNLOAD);
            EXPECT_TRUE(loose.provider->initialised());
            CmpiContext context(nullptr);
            EXPECT_TRUE(loose.provider->cleanup(context).ok());
            EXPECT_FALSE(loose.provider->initialised());
            loose.provider.reset();
            EXPECT_FALSE(log_has("destructor - about to call"));
        },
        kLogging);
}

// ---- Association and indication members, called directly ----

TEST(ProviderMembers, AssociationsAnswerNothingAndIndicationsCountFilters) {
    in_child(
        [] {
            Stand stand;
            Brenik_Adapter_Provider& provider = the_provider();
            using Call = std::function<CmpiStatus(const cmpitest::RequestObjects&)>;
            // The members take different argument lists, so each is wrapped in a call of one shape
            // and a single loop can check them all. The provider is called directly because its
            // module offers no association interface.
            const std::pair<const char*, Call> associations[] = {
                {"associators",
                 [&](const cmpitest::RequestObjects& r) {
                     CmpiResult result(r.result);
                     return provider.associators(CmpiContext(r.context), result, CmpiObjectPath(r.path), "A", nullptr,
                                                 nullptr, nullptr, nullptr);
                 }},
                {"associatorNames",
                 [&](const cmpitest::RequestObjects& r) {
                     CmpiResult result(r.result);
                     return provider.associatorNames(CmpiContext(r.context), result, CmpiObjectPath(r.path), nullptr,
                                                     nullptr, nullptr, nullptr);
                 }},
                {"references",
                 [&](const cmpitest::RequestObjects& r) {
                     CmpiResult result(r.result);
                     return provider.references(CmpiContext(r.context), result, CmpiObjectPath(r.path), "R", nullptr,
                                                nullptr);
                 }},
                {"referenceNames",
                 [&](const cmpitest::RequestObjects& r) {
                     CmpiResult result(r.result);
                     return provider.referenceNames(CmpiContext(r.context), result, CmpiObjectPath(r.path), nullptr,
                                                    nullptr);
                 }},
            };
            for (const auto& association : associations) {
                const char* name = association.first;
                const Call& call = association.second;
                SCOPED_TRACE(name);
                const cmpitest::Outcome outcome =
                    stand.direct(stand.request(kServer),
                                 [&](const CmpiBroker&, const cmpitest::RequestObjects& r) { return call(r); });
                EXPECT_TRUE(outcome.status.ok()) << outcome.status.msg;
                // An empty answer still has to be finished: OK with no paths, no instances and one
                // finish.
                EXPECT_TRUE(outcome.paths.empty() && outcome.instances.empty());
                EXPECT_EQ(outcome.done, 1u);
                EXPECT_TRUE(log_has(std::string("Brenik_Adapter_Provider ") + name + ": classname = Brenik_Server"));
            }
            // The class filter is logged as given, and a null one is logged as the word NULL.
            EXPECT_TRUE(log_has("associators: classname = Brenik_Server, class = A\n"));
            EXPECT_TRUE(log_has("associatorNames: classname = Brenik_Server, class = NULL\n"));

            // The indication calls get wrappers around null handles. That is enough while these
            // members count, set a flag and log; they would need real objects here as soon as they
            // use the ones they are given.
            const CmpiContext context(nullptr);
            CmpiResult none(nullptr);
            const CmpiObjectPath path(nullptr);
            EXPECT_TRUE(provider.authorizeFilter(context, none, nullptr, kServer, path, "owner").ok());
            EXPECT_TRUE(provider.mustPoll(context, none, nullptr, kServer, path).ok());
            // The count goes 0, 1, 2 with the two activations and indications are on. The first
            // deactivation leaves 1 and keeps them on; the second leaves 0 and turns them off. The
            // counter and the flag are static, so they belong to the process and not to one
            // provider object.
            EXPECT_TRUE(provider.activateFilter(context, none, nullptr, kServer, path, true).ok());
            EXPECT_TRUE(provider.activateFilter(context, none, nullptr, kServer, path, false).ok());
            EXPECT_EQ(Brenik_Adapter_Provider::m_numSubscriptions.load(), 2);
            EXPECT_TRUE(Brenik_Adapter_Provider::m_bIndicationEnabled.load());
            EXPECT_TRUE(provider.deActivateFilter(context, none, nullptr, kServer, path, false).ok());
            EXPECT_TRUE(Brenik_Adapter_Provider::m_bIndicationEnabled.load());
            EXPECT_TRUE(provider.deActivateFilter(context, none, nullptr, kServer, path, true).ok());
            EXPECT_FALSE(Brenik_Adapter_Provider::m_bIndicationEnabled.load());
            EXPECT_EQ(Brenik_Adapter_Provider::m_numSubscriptions.load(), 0);
            EXPECT_TRUE(log_has("Number of subscriptions is: 2\n"));
            EXPECT_TRUE(log_has("Number of subscriptions still available is: 1\n"));
            // The flag can also be switched without any filter: the count is 0 at this point.
            EXPECT_TRUE(provider.enableIndications(context).ok());
            EXPECT_TRUE(Brenik_Adapter_Provider::m_bIndicationEnabled.load());
            EXPECT_TRUE(provider.disableIndications(context).ok());
            EXPECT_FALSE(Brenik_Adapter_Provider::m_bIndicationEnabled.load());
            EXPECT_TRUE(log_has("enableIndications: Indication enabled\n"));
            EXPECT_TRUE(log_has("disableIndications:Indications disabled\n"));
            provider.initializeFC();
            provider.cleanupFC();
            EXPECT_TRUE(log_has("time taken to initialize FC devices: 0 seconds.\n"));
            EXPECT_TRUE(log_has("In cleanupFC provider call\n"));
        },
        kLogging);
}

TEST(ProviderMembers, AnAssociationAnswersAFailedClassNameRead) {
    in_child([] {
        cmpitest::Modes modes;
        modes.failing_class_name = true;
        Stand stand({}, modes);
        const cmpitest::Outcome outcome =
            stand.direct(stand.request(kServer), [&](const CmpiBroker&, const cmpitest::RequestObjects& r) {
                CmpiResult result(r.result);
                return the_provider().referenceNames(CmpiContext(r.context), result, CmpiObjectPath(r.path), nullptr,
                                                     nullptr);
            });
        // The associations behave like the enumerations in this failure: the provider's own
        // message and a finished result, not the method's raw status.
        EXPECT_EQ(outcome.status.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(outcome.status.msg, "Error retrieving Class Name from CIMObjectPath.");
        EXPECT_EQ(outcome.done, 1u);
    });
}

}  // namespace

// ---- The polling thread ----

namespace polling {

// Counts over the whole log of the process, so tests compare totals and not increases. The line is
// written only with the log switched on in the settings.
std::size_t rebuilds() { return occurrences(providertest::log_text(), " gNeedRefresh flag is ON\n"); }

// A rebuild of the device database asks the driver for its ports.
bool asks_for_ports(const std::vector<bksim::JournalEntry>& journal) {
    // The stop test further down holds the rebuild on the same callback id, so the two have to
    // change together.
    return std::any_of(journal.begin(), journal.end(),
                       [](const bksim::JournalEntry& e) { return e.callback_id == 16; });
}

// Needs a simulated host with at least one port. The host number is what set_link takes to pick
// the port.
std::uint64_t first_port() { return bksim::ports(false).front().host_no; }

struct CheckCase {
    const char* name;
    const char* settings;
    int quiet_seconds;  // after the gate opened, passes without a check
    bool diagnostic;    // a diagnostic test runs over the change for a while
};

// A link change right after the gate opened is rebuilt at the first check,
// which comes in the first pass more than the interval after the gate.
TEST(ProviderPolling, TheChangeIsRebuiltAtTheFirstCheckAfterTheInterval) {
    // The quiet time equals the interval in each case. With an interval of 60, nothing may be
    // rebuilt after 60 seconds, and the rebuild has to come with the 61st. With 0 the quiet time
    // is empty and the first second brings it.
    const CheckCase cases[] = {
        {"the default interval", "DebugLog=1\n", 180, false},
        {"an interval of 60", "DebugLog=1\nLinkStatusPollIntervalSeconds=60\n", 60, false},
        {"an interval of 0", "DebugLog=1\nLinkStatusPollIntervalSeconds=0\n", 0, false},
        {"a diagnostic test over the change", "DebugLog=1\nLinkStatusPollIntervalSeconds=0\n", 0, true},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(
            [&] {
                Stand stand;
                ASSERT_TRUE(stand.names(kServer).status.ok());
                // Kept to tell one tree from the other. It is compared and not read, as a rebuild
                // puts another list in its place.
                const _morix_list_t* loaded = MORIX_GetAdapterList();
                // Set before the link changes, so that no check can rebuild before the diagnostic
                // test counts as running.
                g_bInDiagMode = c.diagnostic;
                bksim::set_link(first_port(), false);
                brenik::testing::run_clock_for(std::chrono::seconds(c.quiet_seconds));
                if (c.diagnostic) {
                    // Checks come and find the change, which stays pending.
                    brenik::testing::run_clock_for(std::chrono::seconds(10));
                    // The change was noticed and is remembered, but not acted on. Once the mode
                    // ends, the next pass does the rebuild without a new change.
                    EXPECT_EQ(gNeedRefresh.load(), 1);
                    g_bInDiagMode = false;
                }
                EXPECT_EQ(rebuilds(), 0u);
                EXPECT_EQ(MORIX_GetAdapterList(), loaded);

                // The journal covers just the second in which the rebuild is due, so the question
                // for the ports cannot come from the first inventory.
                bksim::start_journal();
                brenik::testing::run_clock_for(std::chrono::seconds(1));
                EXPECT_TRUE(asks_for_ports(bksim::stop_journal()));
                EXPECT_EQ(rebuilds(), 1u);
                // Another pointer shows that the newly built list was swapped in, and not merely
                // filled beside the old one.
                EXPECT_NE(MORIX_GetAdapterList(), loaded);
                EXPECT_EQ(gNeedRefresh.load(), 0);
                EXPECT_TRUE(log_has(" After the call to MORIX_SwapBackupToMainAdapterList()\n"));
                // Nothing changed since: the next checks rebuild nothing.
                brenik::testing::run_clock_for(std::chrono::seconds(3));
                EXPECT_EQ(rebuilds(), 1u);
                const cmpitest::Outcome all = stand.instances(kServer);
                ASSERT_EQ(all.instances.size(), 1u);
                // A link that is down does not remove its adapter, so the count stays at 2 in the
                // new tree.
                EXPECT_EQ(all.instances[0].property("NoOfFCAdapters")->bits, 2u);
            },
            c.settings);
    }
}

// The stop is seen at the end of the pass: a rebuild that runs finishes
// first. A second stop, and a start while the thread runs, only log.
TEST(ProviderPolling, AStopDuringARebuildWaitsForIt) {
    in_child(
        [] {
            Stand stand;
            ASSERT_TRUE(stand.names(kServer).status.ok());
            // The load has already started the thread. This second start must log that and must
            // not create another one.
            the_provider().startPollingLoop(CmpiContext(nullptr));
            EXPECT_TRUE(log_has(" Start Polling Loop\n" ));
            EXPECT_TRUE(log_has("   Polling already enabled\n"));

            // held tells that the rebuild is stopped inside the driver call, release lets it go
            // on, and in_rebuild records whether the rebuild had been announced in the log by
            // then.
            std::atomic<bool> held{false};
            std::atomic<bool> release{false};
            std::atomic<bool> in_rebuild{false};
            bksim::set_link(first_port(), false);
            // The callback blocks the thread that asks for the ports, which keeps the rebuild open
            // as long as the test needs it. in_rebuild is stored before held, so it can be read as
            // soon as held is seen.
            bksim::on_call(bksim::kAnyPort, 16, 1, [&] {
                in_rebuild = log_has("About to call MORIX_UpdateBackupAdapterList()");
                held = true;
                while (!release.load()) std::this_thread::yield();
            });
            brenik::testing::settle();
            // One second is enough, because with an interval of 0 the next pass already checks the
            // link.
            brenik::timeseam::advance(std::chrono::seconds(1));
            ASSERT_TRUE(brenik::testing::spin_until([&] { return held.load(); }));
            EXPECT_TRUE(in_rebuild.load());

            std::atomic<bool> stopped{false};
            // The stop needs a thread of its own. It blocks until the polling thread ends, and
            // that thread waits for release, which this thread has to set.
            std::thread stopper([&] {
                the_provider().stopPollingLoop();
                stopped = true;
            });
            ASSERT_TRUE(brenik::testing::spin_until([] { return log_has(" Stop Polling Loop\n"); }));
            // The stop has begun by now. The yields give a stop that does not wait the time to
            // return, which the next check would then catch.
            for (int i = 0; i < 1000; ++i) std::this_thread::yield();
            EXPECT_FALSE(stopped.load());
            // Must come before the join, or neither thread could end.
            release = true;
            stopper.join();
            EXPECT_FALSE(the_provider().polling());
            const std::string log = providertest::log_text();
            const std::size_t swapped = log.find("After the call to MORIX_SwapBackupToMainAdapterList()");
            const std::size_t killed = log.find("AdapterPollingLoop() thread has been killed");
            const std::size_t joined = log.find("stopPollingLoop() completed pthread_join");
            ASSERT_NE(swapped, std::string::npos);
            EXPECT_LT(swapped, killed);
            EXPECT_LT(killed, joined);
            // Needed beside the comparisons: a text that is not found has the largest position
            // there is, so a missing join line would still count as later than the killed line.
            EXPECT_NE(joined, std::string::npos);
            EXPECT_TRUE(log_has(" AdapterPollingLoop() ending...\n\n"));

            the_provider().stopPollingLoop();
            EXPECT_TRUE(log_has("   Polling already disabled\n"));
        },
        "DebugLog=1\nLinkStatusPollIntervalSeconds=0\n");
}

// Without its thread the provider never gets its first inventory: it says
// so to every request until it is loaded anew.
TEST(ProviderPolling, AThreadThatCannotStartLeavesEveryRequestRefused) {
    in_child(
        [] {
            // Switched on before the stand, because the thread is started while the provider is
            // loaded.
            provider::fail_thread_starts(true);
            Stand stand;
            EXPECT_FALSE(the_provider().polling());
            EXPECT_TRUE(log_has("startPollingLoop() cannot create the polling thread, error 11\n"));
            // All five operations are refused alike, including the set, which is otherwise told
            // that it is not supported. The check for readiness therefore comes before the choice
            // of a handler.
            for (const Op op : kOps) {
                SCOPED_TRACE(kOpNames[static_cast<int>(op)]);
                const cmpitest::Outcome outcome = send(stand, op, stand.request(kServer, {{"InstanceID", "10.0.0.7"}}));
                EXPECT_EQ(outcome.status.rc, CMPI_RC_ERR_FAILED);
                EXPECT_EQ(outcome.status.msg, "Brenik_Adapter_Provider is not initialized");
                EXPECT_TRUE(outcome.paths.empty() && outcome.instances.empty() && outcome.data.empty());
            }
            // The associations share the check, although they are reached directly and not through
            // the broker's tables.
            const cmpitest::Outcome association =
                stand.direct(stand.request(kServer), [&](const CmpiBroker&, const cmpitest::RequestObjects& r) {
                    CmpiResult result(r.result);
                    return the_provider().references(CmpiContext(r.context), result, CmpiObjectPath(r.path), nullptr,
                                                     nullptr, nullptr);
                });
            EXPECT_EQ(association.status.msg, "Brenik_Adapter_Provider is not initialized");
            {
                const brenik::testing::ClockFollower follow;
                for (const cmpitest::Status& s : stand.broker().unload(providertest::kProvider))
                    EXPECT_TRUE(s.ok()) << s.msg;
            }
            // The starts work again before the new load. The unload above ended the object without
            // a thread, so this load makes a new one that can take its inventory.
            provider::fail_thread_starts(false);
            ASSERT_TRUE(providertest::link_provider(stand.broker()).ok());
            const cmpitest::Outcome all = stand.instances(kServer);
            ASSERT_EQ(all.instances.size(), 1u) << all.status.msg;
            EXPECT_EQ(all.instances[0].property("NoOfFCAdapters")->bits, 2u);
        },
        kLogging);
}

struct AttachCase {
    const char* name;
    cmpitest::Modes modes;
    unsigned calls;  // of each attach slot
};

// The thread attaches only where the broker gives the slots, and never
// reaches for the extended table (the stand checks its count).
TEST(ProviderPolling, TheThreadAttachesWhereTheBrokerGivesTheSlots) {
    cmpitest::Modes no_attach;
    no_attach.no_attach = true;
    cmpitest::Modes no_extended;
    no_extended.no_extended = true;
    // The broker's version makes no difference, and neither do empty extended slots: the thread
    // still attaches once. Only the cases without attach slots expect 0.
    const AttachCase cases[] = {{"every slot", cmpitest::Modes::every_slot(), 1},
                                {"the measured object manager (version 0)", {}, 1},
                                {"NULL attach slots", no_attach, 0},
                                {"every extended slot NULL", no_extended, 1},
                                {"NULL slots and version 0", cmpitest::Modes::null_slots(), 0}};
    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child([&] {
            Stand stand({}, c.modes);
            const cmpitest::Outcome all = stand.instances(kServer);
            ASSERT_EQ(all.instances.size(), 1u) << all.status.msg;
            EXPECT_EQ(all.instances[0].property("NoOfFCAdapters")->bits, 2u);
            {
                const brenik::testing::ClockFollower follow;
                for (const cmpitest::Status& s : stand.broker().unload(providertest::kProvider))
                    EXPECT_TRUE(s.ok()) << s.msg;
            }
            // Read after the unload, since the thread detaches when it ends. Equal numbers show
            // that the one thread prepared, attached and detached once each, or did none of it.
            const cmpitest::Counts counts = stand.broker().counts();
            EXPECT_EQ(counts.prepare_attach, c.calls);
            EXPECT_EQ(counts.attach, c.calls);
            EXPECT_EQ(counts.detach, c.calls);
        });
    }
}

// ---- Clean-up joins every thread of the provider ----

// Threads of this process still running under a provider thread's name.
std::size_t threads_named(std::initializer_list<std::string_view> names) {
    // Linux lists the threads of a process under /proc/self/task, each with its name in comm,
    // followed by a newline that has to go before the comparison. The kernel keeps at most 15
    // characters of a name, so a longer one given here would never match. A thread that ends
    // during the walk may leave no file to read and is then not counted.
    std::size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = brenik::files::read_file((task.path() / "comm").string()).value_or("");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        n += static_cast<std::size_t>(std::count(names.begin(), names.end(), comm));
    }
    return n;
}

enum class Path { cleanup, unloadable, destructor };

struct CleanupCase {
    const char* name;
    Path path;
    const char* settings;
};

TEST(ProviderCleanup, EveryPathJoinsTheThreadsBeforeTheAdapterApiStops) {
    // The last two paths need allocation tracing: without it isUnloadable only answers and cleans
    // nothing up. cleanup works without it.
    const CleanupCase cases[] = {
        {"cleanup", Path::cleanup, "DebugLog=1\n"},
        {"isUnloadable with allocation tracing", Path::unloadable, "MemoryTracing=1\nDebugLog=1\n"},
        {"the destructor with allocation tracing", Path::destructor, "MemoryTracing=1\nDebugLog=1\n"},
    };
    for (const CleanupCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(
            [&] {
                Loose loose;
                CmpiProviderBase base;
                loose.provider->setProviderBase(&base);
                base.incUseCount();
                ASSERT_TRUE(loose.provider->initialize(CmpiContext(nullptr)).ok());
                loose.served();
                std::atomic<bool> stop{false};
                // Three values: -1 as long as the worker has not finished, 0 if the adapter tree
                // was gone when it did, and 1 if the tree was still there.
                std::atomic<int> saw_tree{-1};
                // Puts a thread of the test among the provider's own. It runs until the provider
                // calls the stop function given last, so the clean-up has to ask it to stop and
                // cannot merely wait for it.
                const auto started = loose.provider->threads().start(
                    "test-worker",
                    [&] {
                        while (!stop.load()) std::this_thread::yield();
                        // Read as the worker's last step. If the clean-up dropped the adapter tree
                        // before joining the threads, the worker could find it gone, and a real
                        // thread could be using it at that moment.
                        saw_tree = MORIX_GetAdapterList() != nullptr ? 1 : 0;
                    },
                    [&] { stop = true; });
                ASSERT_TRUE(started.id);
                // Threads the polling thread starts inside the libraries
                // carry its name too.
                EXPECT_GE(threads_named({"AdapterPolling", "test-worker"}), 2u);
                switch (c.path) {
                case Path::cleanup: {
                    CmpiContext context(nullptr);
                    EXPECT_TRUE(loose.provider->cleanup(context).ok());
                    break;
                }
                case Path::unloadable: EXPECT_EQ(loose.provider->isUnloadable(), 1); break;
                case Path::destructor:
                    loose.provider->setProviderBase(nullptr);
                    loose.provider.reset();
                    break;
                }
                EXPECT_EQ(saw_tree.load(), 1);
                // Read together with the check above: the tree was there for the worker and is
                // gone now, so the order was threads first, adapter API after.
                EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
                EXPECT_EQ(threads_named({"AdapterPolling", "test-worker"}), 0u);
                EXPECT_TRUE(log_has(" stopPollingLoop() completed pthread_join\n"));
                // On the destructor's path the provider no longer exists, and the thread names
                // checked above are the evidence there.
                if (loose.provider) {
                    EXPECT_EQ(loose.provider->threads().size(), 0u);
                    // base was declared after loose and is destroyed before it, so the provider
                    // must let go of it here or it would keep a pointer to a dead object.
                    loose.provider->setProviderBase(nullptr);
                }
            },
            c.settings);
    }
}

}  // namespace polling
