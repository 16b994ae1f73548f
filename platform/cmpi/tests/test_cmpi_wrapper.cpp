// The C++ provider wrapper over the test broker: the three outcomes of its
// C boundary through every driver, the factories' one object and its use
// count, the clean-up's consent, exact typing of what a handler reads, and
// the fallbacks for an object manager without optional slots.
#include "cmpiwrap/mi.h"

#include "cmpitest/broker.h"

#include "brenik/testing/source_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

using cmpitest::Value;

// Picks how a handler leaves through raise_fault: none lets it go on, and the others each throw a
// different type, so the C boundary has to turn each into its own return code and message.
enum class Fault { none, status, standard, allocation };

// What the test provider does next; set by the test before each request.
Fault g_fault = Fault::none;
// What isUnloadable answers: 0 refuses a clean-up, 1 consents. The fixture sets it back to 1
// before each of its tests; a plain TEST has to set it itself.
int g_unloadable = 1;
// Raised by the constructor and lowered by the destructor. No fixture resets it, so an object that
// outlives its test upsets the exact counts expected in later ones.
int g_live_objects = 0;

void raise_fault() {
    switch (g_fault) {
    case Fault::none: return;
    case Fault::status: throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "thrown");
    case Fault::standard: throw std::runtime_error("refused");
    case Fault::allocation: throw std::bad_alloc();
    }
}

// Both MI classes share one CmpiBaseMI as a virtual base, so a single object can serve the
// instance and the method interface, with one handle for both.
class WrappedProvider : public CmpiInstanceMI, public CmpiMethodMI {
public:
    // The most derived class has to construct the virtual base itself; the arguments that the two
    // MI constructors would pass on to it are ignored here.
    WrappedProvider(const CmpiBroker& broker, const CmpiContext& context)
        : CmpiBaseMI(broker, context), CmpiInstanceMI(broker, context), CmpiMethodMI(broker, context) {
        ++g_live_objects;
    }
    ~WrappedProvider() override { --g_live_objects; }

    // The fault comes before the answer, so the clean-up can be driven through the same outcomes
    // as the request handlers. A throw here counts as a refusal, and the object stays.
    int isUnloadable() override {
        raise_fault();
        return g_unloadable;
    }

    // Handlers with results hand over the data first and then call returnDone, which closes the
    // result; the returned status is the separate, overall answer.
    CmpiStatus enumInstanceNames(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path) override {
        raise_fault();
        result.returnData(make_path(path));
        result.returnDone();
        return CmpiStatus();
    }
    CmpiStatus enumInstances(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                             const char** properties) override {
        raise_fault();
        result.returnData(make_instance(path, properties));
        result.returnDone();
        return CmpiStatus();
    }
    CmpiStatus getInstance(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                           const char** properties) override {
        raise_fault();
        // The handler throws its status instead of returning it, which relies on the boundary to
        // turn a thrown CmpiStatus into the answer. Only Id is looked at, so a request may leave
        // out Slot.
        if (path.getKey("Id").get<std::string>() != "w1") throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such Id");
        result.returnData(make_instance(path, properties));
        result.returnDone();
        return CmpiStatus();
    }
    // Creating, modifying, deleting and querying store and return nothing: they succeed unless a
    // fault is set, as the tests only look at their status.
    CmpiStatus createInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const CmpiInstance&) override {
        raise_fault();
        return CmpiStatus();
    }
    CmpiStatus setInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const CmpiInstance&,
                           const char**) override {
        raise_fault();
        return CmpiStatus();
    }
    CmpiStatus deleteInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&) override {
        raise_fault();
        return CmpiStatus();
    }
    CmpiStatus execQuery(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*, const char*) override {
        raise_fault();
        return CmpiStatus();
    }

    // Act: Word repeated Times; Done tells whether the object manager took
    // an extended error. On the way the thread is attached and detached.
    CmpiStatus invokeMethod(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath&, const char*,
                            const CmpiArgs& in, CmpiArgs& out) override {
        // Has to come before the arguments are read: the outcome test sends none, and a missing
        // Times would otherwise end the call with its own error instead of the chosen fault.
        raise_fault();
        // The type named here is the one demanded, without widening: a uint16 2 is refused
        // although it would fit. Times is read before Word, so its error is the one reported when
        // both are bad.
        const CMPIUint32 times = in.getArg("Times").get<CMPIUint32>();
        const std::string word = in.getArg("Word").get<std::string>();
        // Prepare, attach and detach run in this order on the same prepared context, and on the
        // calling thread. Each runs once per call, which the slot counts in the tests rely on.
        const CmpiContext attached = broker().prepareAttachThread(context);
        broker().attachThread(attached);
        broker().detachThread(attached);
        std::string repeated;
        // Times 2 and Word "ab" give "abab"; Times 0 gives an empty string, not a missing
        // argument.
        for (CMPIUint32 i = 0; i < times; ++i) repeated += word;
        out.setArg("Word", repeated);
        const CMPIBroker* b = broker().c_broker();
        // This goes to the C function table directly, so the handler has to check for the NULL
        // slot itself before calling through it.
        CMPIError* error =
            b->eft->newCMPIError == nullptr
                ? nullptr
                : b->eft->newCMPIError(b, "test", "T1", "noted", ErrorSevLow, ErrorProbCauseOther, CMPI_RC_OK, nullptr);
        // The && keeps a null error away from returnError. Done is thus false when the slot is
        // missing, when no error was made, or when the result did not take it.
        out.setArg("Done", error != nullptr && result.returnError(error));
        result.returnData(CmpiData(times));
        result.returnDone();
        return CmpiStatus();
    }

private:
    // Namespace and class follow the request, but the keys are fixed: whatever was asked for, the
    // answer names the object with Id "w1" and Slot 2.
    CmpiObjectPath make_path(const CmpiObjectPath& request) const {
        CmpiObjectPath path = broker().newObjectPath(request.getNameSpace().c_str(), request.getClassName().c_str());
        path.setKey("Id", "w1");
        // The braces fix the type as uint32; a plain 2 would be an int.
        path.setKey("Slot", CmpiData(CMPIUint32{2}));
        return path;
    }
    CmpiInstance make_instance(const CmpiObjectPath& request, const char** properties) const {
        CmpiInstance instance = broker().newInstance(make_path(request));
        static const char* keys[] = {"Id", "Slot", nullptr};
        // The filter has to be in place before the properties are set, since it acts on the later
        // setProperty calls. The key list ends with a null pointer and names the properties that
        // stay even when the caller did not ask for them.
        instance.setPropertyFilter(properties, keys);
        instance.setProperty("Id", "w1");
        instance.setProperty("Slot", CMPIUint32{2});
        instance.setPropertyWithOrigin("Note", "with origin", "CTest_Wrapped");
        // 2 to the power of 40 does not fit into 32 bits, so a value cut short on the way would
        // show. The shift is done on a CMPIUint64 for the same reason.
        instance.setProperty("Total", CMPIUint64{1} << 40);
        CmpiArray levels = broker().newArray(2, CMPI_uint16);
        levels.set(0, CMPIUint16{3});
        levels.set(1, CMPIUint16{4});
        instance.setProperty("Levels", levels);
        return instance;
    }
};

// Shared by both factories: it holds the one provider object and counts its users. Being global,
// it outlives each test's broker, so a test has to end with the object released.
CmpiProviderBase g_base;
CMPIInstanceMI g_instance_record{nullptr, nullptr};
CMPIMethodMI g_method_record{nullptr, nullptr};
constexpr CMPIInstanceMIFT kInstanceTable = CmpiInstanceMI::table("instanceCTest_Wrapped");
constexpr CMPIMethodMIFT kMethodTable = CmpiMethodMI::table("methodCTest_Wrapped");

// Differs from create_method_mi only in its record and table. Passing the same g_base is what
// makes the second factory hand out the first one's object instead of building another.
CMPIInstanceMI* create_instance_mi(const CMPIBroker* broker, const CMPIContext* context, CMPIStatus* rc) {
    return cmpiwrap::create_mi<WrappedProvider>(g_base, g_instance_record, kInstanceTable, broker, context, rc);
}
CMPIMethodMI* create_method_mi(const CMPIBroker* broker, const CMPIContext* context, CMPIStatus* rc) {
    return cmpiwrap::create_mi<WrappedProvider>(g_base, g_method_record, kMethodTable, broker, context, rc);
}

constexpr const char* kName = "CTest_Wrapped";

class Wrapper : public ::testing::Test {
protected:
    // The modes parameter lets derived fixtures run the same provider against an object manager
    // with other slots. The globals are reset here because the previous test may have left a fault
    // or a refusal behind.
    explicit Wrapper(cmpitest::Modes modes = {})
        : broker_(cmpitest::Schema::load(brenik::testing::source_path("platform/cmpi/tests/fixtures/cmpitest.mof")),
                  modes) {
        g_fault = Fault::none;
        g_unloadable = 1;
    }
    // Links the two factories; the third place stays null as there is no such interface here. A
    // failed ASSERT in SetUp keeps the test body from running on an unlinked provider.
    void SetUp() override {
        const cmpitest::Status linked = broker_.link(kName, {create_instance_mi, create_method_mi, nullptr},
                                                     {cmpitest::MIType::instance, cmpitest::MIType::method});
        ASSERT_TRUE(linked.ok()) << linked.msg;
    }
    // Runs while broker_ still exists, so breaches the broker noted during the test turn into
    // failures of that test even when its own expectations held.
    void TearDown() override {
        for (const std::string& v : broker_.violations()) ADD_FAILURE() << v;
        EXPECT_EQ(broker_.counts().extended, 0u);
    }

    cmpitest::Request request() const { return {broker_.path(kName, {{"Id", "w1"}})}; }
    // The drivers of the outcome test all get this same request, so it carries the path for the
    // instance calls as well as the method name and arguments for invokeMethod.
    cmpitest::Request act(std::vector<cmpitest::NamedValue> in) const {
        cmpitest::Request r = request();
        r.method = "Act";
        r.in = std::move(in);
        return r;
    }

    cmpitest::Broker broker_;
};

// ---- The C boundary ----

struct Driver {
    const char* name;
    std::function<cmpitest::Status(cmpitest::Broker&, const cmpitest::Request&)> run;
};

// Each entry reduces its call to the status, so one loop can compare them all. The clean-up
// ignores the request and reports the first interface's answer; it comes last, and each refusal
// leaves the provider in place for the next case.
const Driver kDrivers[] = {
    {"enumInstanceNames", [](auto& b, const auto& r) { return b.enumerate_names(kName, r).status; }},
    {"enumInstances", [](auto& b, const auto& r) { return b.enumerate(kName, r).status; }},
    {"getInstance", [](auto& b, const auto& r) { return b.get(kName, r).status; }},
    {"createInstance", [](auto& b, const auto& r) { return b.create(kName, r).status; }},
    {"modifyInstance", [](auto& b, const auto& r) { return b.modify(kName, r).status; }},
    {"deleteInstance", [](auto& b, const auto& r) { return b.remove(kName, r).status; }},
    {"execQuery", [](auto& b, const auto& r) { return b.query(kName, r).status; }},
    {"invokeMethod", [](auto& b, const auto& r) { return b.invoke(kName, r).status; }},
    {"cleanup", [](auto& b, const auto&) { return b.unload(kName).front(); }},
};

struct OutcomeCase {
    const char* name;
    Fault fault;
    CMPIrc rc;
    const char* msg;
};

// The text "refused" of the standard exception is not expected in the answer, only the code.
// std::bad_alloc is a std::exception too, so the boundary has to tell it apart to answer "out of
// memory".
constexpr OutcomeCase kOutcomes[] = {
    {"a thrown status is the answer", Fault::status, CMPI_RC_ERR_NOT_FOUND, "thrown"},
    {"a standard exception fails", Fault::standard, CMPI_RC_ERR_FAILED, ""},
    {"an allocation failure fails", Fault::allocation, CMPI_RC_ERR_FAILED, "out of memory"},
};

TEST_F(Wrapper, EveryDriverAnswersEachOutcomeOfItsHandler) {
    for (const Driver& driver : kDrivers) {
        for (const OutcomeCase& c : kOutcomes) {
            SCOPED_TRACE(std::string(driver.name) + ": " + c.name);
            g_fault = c.fault;
            const cmpitest::Status answer = driver.run(broker_, act({}));
            EXPECT_EQ(answer.rc, c.rc);
            EXPECT_EQ(answer.msg, c.msg);
        }
    }
    // Every refused clean-up kept the provider.
    g_fault = Fault::none;
    // After the three refused clean-ups the same object is still there; with the fault cleared,
    // the next clean-up goes through.
    EXPECT_EQ(g_live_objects, 1);
    EXPECT_TRUE(broker_.unload(kName).front().ok());
}

// ---- Factories and clean-up ----

TEST_F(Wrapper, BothFactoriesHandOutOneObjectCountedTwice) {
    const cmpitest::LoadedMIs* mis = broker_.provider(kName);
    ASSERT_NE(mis, nullptr);
    // Equal handles, two uses and one live object together show that the second factory took a
    // share in the object instead of making its own.
    EXPECT_EQ(mis->instance->hdl, mis->method->hdl);
    EXPECT_EQ(mis->instance->hdl, g_base.getBaseMI());
    EXPECT_EQ(g_base.useCount(), 2u);
    EXPECT_STREQ(mis->instance->ft->miName, "instanceCTest_Wrapped");
    EXPECT_EQ(mis->method->ft->miVersion, 200);
    EXPECT_EQ(g_live_objects, 1);
}

TEST_F(Wrapper, ARefusedCleanupKeepsTheObjectAndTheLastConsentDeletesIt) {
    g_unloadable = 0;
    const std::vector<cmpitest::Status> refused = broker_.unload(kName);
    EXPECT_EQ(refused[0].rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(refused[1].rc, CMPI_RC_ERR_NOT_SUPPORTED);
    // Two refusals leave the count at 2: a refused clean-up must not give up its use, or the later
    // consents would count below zero.
    EXPECT_EQ(g_base.useCount(), 2u);
    g_unloadable = 1;
    // The two consents take the count from 2 to 1 and then to 0; only at 0 is the object deleted
    // and the base left empty.
    for (const cmpitest::Status& s : broker_.unload(kName)) EXPECT_TRUE(s.ok()) << s.msg;
    EXPECT_EQ(g_live_objects, 0);
    EXPECT_EQ(g_base.getBaseMI(), nullptr);
}

// Works without the fixture because the broker's destruction is the event under test. The inner
// scope ends the broker before the last count is taken, while g_unloadable still refuses.
TEST(WrapperTermination, AForcedTerminationCleansUpWhateverTheProviderWishes) {
    g_unloadable = 0;
    g_fault = Fault::none;
    {
        cmpitest::Broker broker(
            cmpitest::Schema::load(brenik::testing::source_path("platform/cmpi/tests/fixtures/cmpitest.mof")));
        ASSERT_TRUE(broker
                        .link(kName, {create_instance_mi, create_method_mi, nullptr},
                              {cmpitest::MIType::instance, cmpitest::MIType::method})
                        .ok());
        EXPECT_EQ(g_live_objects, 1);
    }
    EXPECT_EQ(g_live_objects, 0);
    g_unloadable = 1;
}

// ---- What handlers read and write ----

TEST_F(Wrapper, InstancesCarryTheirPropertiesAndTheFilterKeepsTheKeys) {
    const cmpitest::Outcome got = broker_.get(kName, request());
    ASSERT_TRUE(got.status.ok()) << got.status.msg;
    ASSERT_EQ(got.instances.size(), 1u);
    const cmpitest::Instance& w = got.instances[0];
    EXPECT_EQ(*w.property("Note"), Value::string("with origin"));
    EXPECT_EQ(*w.property("Total"), Value::integer(CMPI_uint64, std::uint64_t{1} << 40));
    EXPECT_EQ(*w.property("Levels"),
              Value::array(CMPI_uint16, {Value::integer(CMPI_uint16, 3), Value::integer(CMPI_uint16, 4)}));
    cmpitest::Request some = request();
    some.properties = std::vector<std::string>{"Total"};
    const cmpitest::Outcome filtered = broker_.enumerate(kName, some);
    ASSERT_EQ(filtered.instances.size(), 1u);
    // Three, not one: the requested Total plus the keys Id and Slot. Note and Levels are dropped.
    EXPECT_EQ(filtered.instances[0].properties.size(), 3u);
    EXPECT_EQ(broker_.enumerate_names(kName, request()).paths.at(0).keys.size(), 2u);
}

struct ArgumentCase {
    const char* name;
    std::vector<cmpitest::NamedValue> in;
    CMPIrc rc;
};

// Each refusal has its own code: another type, even a narrower integer, is a mismatch; a null of
// the right type is an invalid parameter; an absent argument is no such property. Outputs are
// checked only for the accepted row, since the others leave the handler before it sets any.
TEST_F(Wrapper, ArgumentsAreReadWithExactlyTheirType) {
    const std::vector<ArgumentCase> cases{
        {"both given", {{"Times", Value::uint32(2)}, {"Word", Value::string("ab")}}, CMPI_RC_OK},
        {"a uint16 for a uint32",
         {{"Times", Value::integer(CMPI_uint16, 2)}, {"Word", Value::string("ab")}},
         CMPI_RC_ERR_TYPE_MISMATCH},
        {"a string for a uint32",
         {{"Times", Value::string("2")}, {"Word", Value::string("ab")}},
         CMPI_RC_ERR_TYPE_MISMATCH},
        {"a null uint32",
         {{"Times", Value::null_of(CMPI_uint32)}, {"Word", Value::string("ab")}},
         CMPI_RC_ERR_INVALID_PARAMETER},
        {"an absent argument", {{"Word", Value::string("ab")}}, CMPI_RC_ERR_NO_SUCH_PROPERTY},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cmpitest::Outcome acted = broker_.invoke(kName, act(c.in));
        EXPECT_EQ(acted.status.rc, c.rc) << acted.status.msg;
        if (c.rc == CMPI_RC_OK) {
            EXPECT_EQ(*cmpitest::find_value(acted.out, "Word"), Value::string("abab"));
            EXPECT_EQ(acted.data.at(0), Value::uint32(2));
        }
    }
}

// An object manager that makes extended errors (the measured one does not).
class WrapperOnEverySlot : public Wrapper {
protected:
    WrapperOnEverySlot() : Wrapper(cmpitest::Modes::every_slot()) {}
};

TEST_F(WrapperOnEverySlot, AMethodAttachesItsThreadAndReturnsAnExtendedError) {
    const cmpitest::Outcome acted =
        broker_.invoke(kName, act({{"Times", Value::uint32(1)}, {"Word", Value::string("x")}}));
    ASSERT_TRUE(acted.status.ok()) << acted.status.msg;
    EXPECT_EQ(*cmpitest::find_value(acted.out, "Done"), Value::boolean(true));
    EXPECT_EQ(acted.errors.size(), 1u);
    const cmpitest::Counts counts = broker_.counts();
    EXPECT_EQ(counts.prepare_attach, 1u);
    EXPECT_EQ(counts.attach, 1u);
    EXPECT_EQ(counts.detach, 1u);
}

// Version 0 and every optional slot NULL: the same answers, without the
// services that are not there.
class WrapperWithoutOptionalSlots : public Wrapper {
protected:
    // without() is static because it is called before the base class exists, when no member
    // function of the object may be used yet.
    WrapperWithoutOptionalSlots() : Wrapper(without()) {}
    static cmpitest::Modes without() { return cmpitest::Modes::null_slots(); }
};

TEST_F(WrapperWithoutOptionalSlots, ServesEverythingWithoutThem) {
    const cmpitest::Outcome got = broker_.get(kName, request());
    ASSERT_TRUE(got.status.ok()) << got.status.msg;
    EXPECT_EQ(*got.instances.at(0).property("Note"), Value::string("with origin"));
    const cmpitest::Outcome acted =
        broker_.invoke(kName, act({{"Times", Value::uint32(1)}, {"Word", Value::string("x")}}));
    ASSERT_TRUE(acted.status.ok()) << acted.status.msg;
    EXPECT_EQ(*cmpitest::find_value(acted.out, "Done"), Value::boolean(false));
    // The handler still asks to attach its thread, but the wrapper makes no call through the
    // missing slot and the method succeeds all the same.
    EXPECT_EQ(broker_.counts().attach, 0u);
    EXPECT_EQ(CmpiBroker(broker_.c_broker()).version(), 0u);
}

// ---- Data ----

TEST(WrapperData, TextsSurviveCopiesAndMoves) {
    // Text this long usually sits in its own heap block, so a copy or move that kept a pointer to
    // another object's text would show. The moved-from copied is left out of the checks.
    CmpiData original(std::string("a text longer than the small-string buffer"));
    CmpiData copied(original);
    CmpiData moved(std::move(copied));
    // Starts as a uint8 so that the assignment has to replace the type as well as the value.
    CmpiData assigned = CmpiData(CMPIUint8{1});
    assigned = moved;
    for (const CmpiData* d : {&original, &moved, &assigned}) {
        EXPECT_EQ(d->type(), CMPI_chars);
        // For CMPI_chars the value pointer is the text itself, not a pointer to a CMPIValue, hence
        // the cast.
        EXPECT_STREQ(reinterpret_cast<const char*>(d->c_value()), "a text longer than the small-string buffer");
    }
    // A null text has to stay null; building a std::string from it would be undefined behaviour.
    EXPECT_EQ(CmpiData(static_cast<const char*>(nullptr)).c_value(), nullptr);
}

}  // namespace
