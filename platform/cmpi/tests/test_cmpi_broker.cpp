// The test broker itself: the MOF reader, value and date-time texts, the
// schema checks of what a provider returns, the modes and tables that
// stand for other object managers, and the schema as CIM-XML requests and
// registration stanzas.
#include "cmpiwrap/mi.h"

#include "cmpitest/broker.h"
#include "cmpitest/cimxml.h"

#include "brenik/testing/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>

namespace {

using cmpitest::Value;

// Reads and parses the fixture on each call, so no two tests share a schema object.
cmpitest::Schema test_schema() {
    return cmpitest::Schema::load(brenik::testing::source_path("platform/cmpi/tests/fixtures/cmpitest.mof"));
}

// ---- The MOF reader ----

TEST(Mof, ClassesInheritPropertiesKeysAndMethods) {
    const cmpitest::Schema schema = test_schema();
    // Lookups ignore case, for classes here and for properties and methods below, while the
    // declaration keeps the spelling of the MOF.
    const cmpitest::ClassDecl* element = schema.find("ctest_element");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->name_space, "test/cimv2");
    EXPECT_EQ(element->superclass, "CTest_Base");
    // CTest_Element declares no key of its own; Name comes from its superclass.
    const auto keys = schema.keys(*element);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->name, "Name");
    EXPECT_EQ(schema.property(*element, "labels")->type, CMPI_stringA);
    EXPECT_EQ(schema.property(*element, "Parent")->reference_class, "CTest_Base");
    const cmpitest::MethodDecl* echo = schema.method(*element, "ECHO");
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->return_type, CMPI_uint32);
    EXPECT_TRUE(echo->parameter("Values")->in);
    EXPECT_EQ(echo->parameter("Values")->type, CMPI_uint16A);
    EXPECT_FALSE(echo->parameter("Reply")->in);
    EXPECT_TRUE(echo->parameter("Reply")->out);
    // A parameter can be both input and output, so the two flags are independent and not a single
    // direction.
    const cmpitest::MethodDecl* act = schema.method(*schema.find("CTest_Wrapped"), "Act");
    EXPECT_TRUE(act->parameter("Word")->in && act->parameter("Word")->out);
    EXPECT_TRUE(schema.is_a("CTest_Element", "ctest_base"));
    EXPECT_FALSE(schema.is_a("CTest_Base", "CTest_Element"));
    // A class counts as itself even when the schema does not declare it, again without regard to
    // case.
    EXPECT_TRUE(schema.is_a("Undeclared", "UNDECLARED"));
}

// The error text leaves out the prefix "MOF ", which the test adds before comparing.
struct BadMof {
    const char* text;
    const char* error;
};

TEST(Mof, FaultsNameTheirLine) {
    const BadMof cases[] = {
        {"class A { string X; };", "line 1: class A comes before a namespace pragma"},
        {"#pragma namespace(\"n\")\nclass A : B { };", "line 2: superclass B is not declared above"},
        {"#pragma namespace(\"n\")\nclass A { };\nclass a { };", "line 3: class a declared twice"},
        {"#pragma namespace(\"n\")\nclass A {\n  string X;\n  uint32 x;\n};", "line 4: property x declared twice"},
        {"#pragma namespace(\"n\")\nclass A { [Key] string X[]; };", "line 2: key X is an array"},
        {"#pragma namespace(\"n\")\nclass A { float X; };", "line 2: unknown type float"},
        {"#pragma namespace(\"n\")\nclass A { uint32 M(string a, uint8 A); };", "line 2: parameter A declared twice"},
        {"#pragma namespace(\"n\")\nclass A { string X }", "line 2: expected ';'"},
        {"#pragma locale(\"en\")", "line 1: only the namespace pragma is read"},
        {"#include \"x.mof\"", "line 1: only #pragma directives are read"},
        {"#pragma namespace(\"n\")\n/* open", "line 2: unterminated comment"},
        {"#pragma namespace(\"n\")\nclass A { [Description(\"x\n\")] string X; };", "line 2: line break in a string"},
    };
    for (const BadMof& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            cmpitest::Schema::parse(c.text);
            // Reached only when the text parsed, which is itself the failure. An exception of
            // another type is not caught here and fails the test through the framework.
            ADD_FAILURE() << "parsed";
        } catch (const cmpitest::SchemaError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("MOF ") + c.error);
        }
    }
}

TEST(Mof, OtherQualifiersAndCommentsAreSkipped) {
    // The first description holds escaped quotes, which must not end the string early, and
    // comments of both kinds stand between the declarations.
    const cmpitest::Schema schema = cmpitest::Schema::parse(
        "// a schema\n#pragma namespace(\"n/s\")\n[Description(\"a \\\"quoted\\\" text\"), Version(\"1\")]\n"
        "class A { [Key, Description(\"k\")] string K; /* c */ [Write(true), MaxValue(7)] uint8 V; "
        "uint32 M([IN(false), OUT] uint32 R); };");
    const cmpitest::ClassDecl* a = schema.find("A");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(schema.property(*a, "K")->key);
    EXPECT_FALSE(schema.property(*a, "V")->key);
    const cmpitest::ParameterDecl* r = schema.method(*a, "M")->parameter("R");
    // IN(false) has to be read for its value: treating the bare presence of the qualifier as true
    // would make R an input. Key and OUT are given without a value and count as true.
    EXPECT_FALSE(r->in);
    EXPECT_TRUE(r->out);
}

// ---- Values ----

struct ValueText {
    const char* type;
    const char* text;
    const char* shown;  // null: the text does not fit the type
};

// Each integer type is tried at its limit and just past it: 255 fits uint8 and 256 does not, -128
// fits sint8 and 128 does not. An empty text is no number but is a valid empty string array,
// printed as {}. A char16 is read as a character and printed as its code, so "A" becomes 65.
TEST(Values, TextsParseAndPrintByType) {
    const ValueText cases[] = {
        {"uint8", "255", "255"},
        {"uint8", "256", nullptr},
        {"uint8", "-1", nullptr},
        {"sint8", "-128", "-128"},
        {"sint8", "128", nullptr},
        {"sint64", "-9223372036854775808", "-9223372036854775808"},
        {"uint64", "0xffffffffffffffff", "18446744073709551615"},
        {"uint32", "", nullptr},
        {"uint32", "12x", nullptr},
        {"boolean", "TRUE", "true"},
        {"boolean", "yes", nullptr},
        {"real64", "0.5", "0.5"},
        {"real32", "x", nullptr},
        {"char16", "A", "65"},
        {"string", "a \"b\"", "\"a \\\"b\\\"\""},
        {"uint16[]", "1,2,3", "{1, 2, 3}"},
        {"uint16[]", "1,x", nullptr},
        {"string[]", "", "{}"},
        {"datetime", "20240101000000.000000+000", "20240101000000.000000+000"},
    };
    for (const ValueText& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        const auto type = cmpitest::type_of(c.type);
        // Fatal, since the type is dereferenced on the next line.
        ASSERT_TRUE(type);
        const auto value = cmpitest::parse_value(*type, c.text);
        if (c.shown == nullptr) {
            EXPECT_FALSE(value);
        } else {
            ASSERT_TRUE(value);
            EXPECT_EQ(cmpitest::format_value(*value), c.shown);
        }
    }
    EXPECT_FALSE(cmpitest::type_of("float"));
    EXPECT_EQ(cmpitest::type_name(CMPI_uint16A), "uint16[]");
}

// An empty value means that the text has to be refused.
struct DateTimeText {
    const char* text;
    std::optional<cmpitest::DateTime> value;
};

TEST(Values, DateTimesInBothFormsAndTheirFaults) {
    // A day in microseconds: 24 * 3600 * 1,000,000.
    constexpr std::uint64_t kDay = 86'400'000'000;
    // Points in time count microseconds from 1970 in UTC, and the offset is in minutes: 01:00 at
    // +060 is midnight UTC and gives 0, while 00:00 at -060 is 01:00 UTC and gives 3,600,000,000.
    // An interval has a colon before its last three digits and starts with eight digits of days: 1
    // day 02:03:04.000005 is kDay plus 7384 seconds and 5 microseconds. The last digits of an
    // interval must be 000.
    const DateTimeText cases[] = {
        {"19700101000000.000000+000", cmpitest::DateTime{0, false}},
        {"19700102000000.000001+000", cmpitest::DateTime{kDay + 1, false}},
        {"19700101010000.000000+060", cmpitest::DateTime{0, false}},
        {"19700101000000.000000-060", cmpitest::DateTime{3'600'000'000, false}},
        {"20000229000000.000000+000", cmpitest::DateTime{951782400'000'000, false}},
        {"00000001020304.000005:000", cmpitest::DateTime{kDay + 7'384'000'005, true}},
        {"19700101000000.000000+060", std::nullopt},  // before 1970 in UTC
        {"19990229000000.000000+000", std::nullopt},  // not a leap year
        {"20001301000000.000000+000", std::nullopt},
        {"20000101240000.000000+000", std::nullopt},
        {"2000010100000.000000+000", std::nullopt},  // short
        {"2000010100000a.000000+000", std::nullopt},
        {"00000001020304.000005:001", std::nullopt},
        {"00000001250304.000005:000", std::nullopt},
        {"20000101000000.000000*000", std::nullopt},
    };
    for (const DateTimeText& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = cmpitest::parse_date_time(c.text);
        EXPECT_EQ(parsed, c.value);
        // Characters 22 to 24 are the offset digits. Only a zero offset can give back the same
        // text, because values are kept and printed in UTC. Testing parsed first keeps the short
        // text from being indexed.
        if (parsed && c.text[22] == '0' && c.text[23] == '0' && c.text[24] == '0') {
            EXPECT_EQ(cmpitest::format_date_time(*parsed), c.text);
        }
    }
    // The largest count lies far beyond the year 9999, which four digits cannot show, so it is
    // printed as the last moment they can.
    EXPECT_EQ(cmpitest::format_date_time({~std::uint64_t{0}, false}), "99991231235959.999999+000");
}

// ---- The schema checks ----

// A provider of CTest_Wrapped whose methods each break one rule of the
// schema (the method name says which), or return a result after done.
using Misdeed = std::function<void(const CmpiBroker&, CmpiResult&, const CmpiObjectPath&, CmpiArgs&)>;
// The deeds are looked up by method name. The table is static because the broker creates the
// provider through a plain factory function, which leaves a test no way to hand it a deed
// directly.
std::map<std::string, Misdeed>& misdeeds() {
    static std::map<std::string, Misdeed> table;
    return table;
}

// Runs whichever deed the test has registered and answers OK regardless, so a broken rule can be
// seen only in what the broker records. The broker creates it through create_misbehaving.
class MisbehavingProvider : public CmpiMethodMI {
public:
    // CmpiBaseMI is not listed as a direct base, yet it is initialised here: as a virtual base it
    // is built by the most derived class.
    MisbehavingProvider(const CmpiBroker& broker, const CmpiContext& context)
        : CmpiBaseMI(broker, context), CmpiMethodMI(broker, context) {}
    CmpiStatus invokeMethod(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path, const char* method,
                            const CmpiArgs&, CmpiArgs& out) override {
        // at() throws for a name without a deed, so the deed has to be registered before the call.
        misdeeds().at(method)(broker(), result, path, out);
        return CmpiStatus();
    }
};

// This, the record and the table below have static storage, so they outlast the brokers of the
// tests, and both tests that link the provider use the same ones.
CmpiProviderBase g_misbehaving;
CMPIMethodMI g_misbehaving_record{nullptr, nullptr};
constexpr CMPIMethodMIFT kMisbehavingTable = CmpiMethodMI::table("methodMisbehaving");
// Has the C signature of a provider factory, so it can be given to Broker::link in place of one
// found in a module.
CMPIMethodMI* create_misbehaving(const CMPIBroker* broker, const CMPIContext* context, CMPIStatus* rc) {
    return cmpiwrap::create_mi<MisbehavingProvider>(g_misbehaving, g_misbehaving_record, kMisbehavingTable, broker,
                                                    context, rc);
}

// Makes an instance with both keys of CTest_Wrapped, so that a deed using it breaks no rule but
// its own. Id is taken from the request's path, which must therefore have it; the new instance's
// own path starts without keys.
CmpiInstance wrapped(const CmpiBroker& broker, const CmpiObjectPath& path) {
    CmpiInstance instance = broker.newInstance(broker.newObjectPath("test/cimv2", "CTest_Wrapped"));
    instance.setProperty("Id", path.getKey("Id").get<std::string>());
    instance.setProperty("Slot", CMPIUint32{1});
    return instance;
}

// One deed with the exact text of the one violation it must cause.
struct MisdeedCase {
    const char* method;
    Misdeed deed;
    const char* violation;  // null: none
};

TEST(SchemaChecks, EachBrokenRuleIsReported) {
    // Each deed is otherwise correct, because the test demands exactly one violation. They all run
    // as Act, whose declared parameters and return type are what the argument and return value
    // checks compare with.
    const MisdeedCase cases[] = {
        {"Act",
         [](const CmpiBroker& b, CmpiResult& r, const CmpiObjectPath& p, CmpiArgs& out) {
             // The rule-abiding order: an instance, a declared output of the declared type, the
             // return value as uint32, and returnDone last.
             r.returnData(wrapped(b, p));
             out.setArg("Done", true);
             r.returnData(CmpiData(CMPIUint32{0}));
             r.returnDone();
         },
         nullptr},
        {"Act",
         [](const CmpiBroker& b, CmpiResult&, const CmpiObjectPath&, CmpiArgs&) {
             // Creating the instance is enough; it need not be returned for the class to be
             // checked.
             b.newInstance(b.newObjectPath("test/cimv2", "CTest_Nothing"));
         },
         "newInstance: undeclared class CTest_Nothing"},
        {"Act",
         [](const CmpiBroker& b, CmpiResult&, const CmpiObjectPath& p, CmpiArgs&) {
             // Property names are checked when they are set, so this instance is not returned
             // either.
             wrapped(b, p).setProperty("Colour", "red");
         },
         "CTest_Wrapped.Colour: undeclared property"},
        {"Act",
         [](const CmpiBroker& b, CmpiResult&, const CmpiObjectPath& p, CmpiArgs&) {
             // The type must match exactly. A uint32 would fit into the declared uint64, but it is
             // reported and not widened.
             wrapped(b, p).setProperty("Total", CMPIUint32{1});
         },
         "CTest_Wrapped.Total: a value of type uint32 (160) where uint64 is declared"},
        {"Act",
         [](const CmpiBroker& b, CmpiResult&, const CmpiObjectPath&, CmpiArgs&) {
             // Note is a declared property, so the name is known and only its use as a key is
             // wrong.
             b.newObjectPath("test/cimv2", "CTest_Wrapped").setKey("Note", "n");
         },
         "CTest_Wrapped.Note: not a key"},
        {"Act",
         [](const CmpiBroker& b, CmpiResult& r, const CmpiObjectPath&, CmpiArgs&) {
             // A path may lack keys while it is being built; this is checked when it is returned.
             // Id is set, so the message names just Slot.
             CmpiObjectPath path = b.newObjectPath("test/cimv2", "CTest_Wrapped");
             path.setKey("Id", "w");
             r.returnData(path);
         },
         "returnObjectPath of CTest_Wrapped without its key Slot"},
        {"Act",
         [](const CmpiBroker& b, CmpiResult& r, const CmpiObjectPath&, CmpiArgs&) {
             // The counterpart for instances: the key is missing from the properties, and Slot is
             // set so that Id alone is reported.
             CmpiInstance instance = b.newInstance(b.newObjectPath("test/cimv2", "CTest_Wrapped"));
             instance.setProperty("Slot", CMPIUint32{1});
             r.returnData(instance);
         },
         "returnInstance of CTest_Wrapped without its key Id"},
        {"Act",
         [](const CmpiBroker&, CmpiResult&, const CmpiObjectPath&, CmpiArgs& out) {
             // Times is a name Act knows, but it is not marked as an output.
             out.setArg("Times", CMPIUint32{1});
         },
         "CTest_Wrapped.Act(Times): not a declared output argument"},
        {"Act",
         [](const CmpiBroker&, CmpiResult&, const CmpiObjectPath&, CmpiArgs& out) { out.setArg("Done", CMPIUint8{1}); },
         "CTest_Wrapped.Act(Done): a value of type uint8 (128) where boolean is declared"},
        {"Act", [](const CmpiBroker&, CmpiResult& r, const CmpiObjectPath&, CmpiArgs&) { r.returnData(CmpiData("0")); },
         "CTest_Wrapped.Act return value: a value of type chars (5888) where uint32 is declared"},
        {"Act",
         [](const CmpiBroker&, CmpiResult& r, const CmpiObjectPath&, CmpiArgs&) {
             // The value has the declared type, which leaves the order as the only thing wrong.
             r.returnDone();
             r.returnData(CmpiData(CMPIUint32{0}));
         },
         "a provider returned a result after returnDone"},
        {"Act",
         [](const CmpiBroker& b, CmpiResult&, const CmpiObjectPath&, CmpiArgs&) {
             // Releasing through the C table leaves the wrapper holding the released object, so
             // the call to str() below is the use that gets reported.
             CmpiString s = b.newString("x");
             s.c_string()->ft->release(s.c_string());
             // The wrapper may throw the failed status. It is swallowed here so that the method
             // still ends with OK, as the test expects of every case.
             try {
                 s.str();
             } catch (const CmpiStatus&) {}
         },
         "a provider used an object it had released"},
    };
    // One broker serves all the cases, so its list of violations is cleared before each one.
    cmpitest::Broker broker(test_schema());
    ASSERT_TRUE(broker.link("Misbehaving", {nullptr, create_misbehaving, nullptr}, {cmpitest::MIType::method}).ok());
    for (const MisdeedCase& c : cases) {
        SCOPED_TRACE(c.violation == nullptr ? "a well-behaved method" : c.violation);
        // Replaces the deed of the case before it under the same name.
        misdeeds()[c.method] = c.deed;
        broker.clear_violations();
        cmpitest::Request request{broker.path("CTest_Wrapped", {{"Id", "w1"}})};
        request.method = c.method;
        const cmpitest::Outcome outcome = broker.invoke("Misbehaving", request);
        // A violation does not change the outcome: the provider's own OK still arrives.
        EXPECT_TRUE(outcome.status.ok()) << outcome.status.msg;
        const std::vector<std::string> found = broker.violations();
        if (c.violation == nullptr) {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(found.empty()) << found.front();
        } else {
            ASSERT_EQ(found.size(), 1u) << (found.empty() ? "" : found.front());
            EXPECT_EQ(found.front(), c.violation);
        }
    }
}

// With a handler set, violations go to it and no longer to the broker's own list, which stays
// empty.
TEST(SchemaChecks, AHandlerReceivesEachViolation) {
    cmpitest::Broker broker(test_schema());
    std::vector<std::string> handled;
    broker.on_violation([&](const std::string& v) { handled.push_back(v); });
    ASSERT_TRUE(broker.link("Misbehaving", {nullptr, create_misbehaving, nullptr}, {cmpitest::MIType::method}).ok());
    // Two calls but one violation: making a path of an undeclared class is accepted, and the
    // instance made from it is reported.
    misdeeds()["Other"] = [](const CmpiBroker& b, CmpiResult&, const CmpiObjectPath&, CmpiArgs&) {
        b.newInstance(b.newObjectPath("test/cimv2", "Nothing"));
    };
    cmpitest::Request request{broker.path("CTest_Wrapped")};
    request.method = "Other";
    broker.invoke("Misbehaving", request);
    EXPECT_EQ(handled, std::vector<std::string>{"newInstance: undeclared class Nothing"});
    EXPECT_TRUE(broker.violations().empty());
}

// ---- Modes and tables ----

TEST(BrokerModes, TheExtendedTableIsARealObjectManagersAndCountsItsCalls) {
    cmpitest::Broker broker(test_schema());
    const CMPIBrokerExtFT* xft = broker.c_broker()->xft;
    // These slots are null in the default mode, so code that calls them has to test them first.
    EXPECT_EQ(xft->joinThread, nullptr);
    EXPECT_EQ(xft->exitThread, nullptr);
    EXPECT_EQ(xft->cancelThread, nullptr);
    EXPECT_EQ(xft->threadSleep, nullptr);
    EXPECT_EQ(xft->signalCondition, nullptr);
    ASSERT_NE(xft->newMutex, nullptr);
    // New, lock, unlock and destroy make the four calls counted below. Comparing a slot with null,
    // as above, is not a call and is not counted.
    CMPI_MUTEX_TYPE mutex = xft->newMutex(0);
    xft->lockMutex(mutex);
    xft->unlockMutex(mutex);
    xft->destroyMutex(mutex);
    EXPECT_EQ(broker.counts().extended, 4u);
}

TEST(BrokerModes, TheDefaultIsTheMeasuredObjectManager) {
    cmpitest::Broker broker(test_schema());
    const CMPIBroker* mb = broker.c_broker();
    EXPECT_EQ(mb->bft->brokerVersion, 0u);
    EXPECT_STREQ(mb->bft->brokerName, "RequestHandler");
    EXPECT_EQ(mb->bft->brokerCapabilities, 0x1bfu);
    // Without a memory table, a provider that calls through mft cannot run on this broker. That is
    // why the C provider's tests ask for every slot.
    EXPECT_EQ(mb->mft, nullptr);
    EXPECT_EQ(mb->eft->newCMPIError, nullptr);
    EXPECT_EQ(mb->eft->openMessageFile, nullptr);
    EXPECT_EQ(mb->eft->closeMessageFile, nullptr);
    EXPECT_EQ(mb->eft->getMessage2, nullptr);
    // Every other slot of the broker and factory tables is set.
    const auto* bft = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(mb->bft) +
                                                     offsetof(CMPIBrokerFT, prepareAttachThread));
    // The bytes from that slot to the end, divided by the pointer size. A slot added at the end of
    // the table is then covered without changing this test.
    const std::size_t broker_slots = (sizeof(CMPIBrokerFT) - offsetof(CMPIBrokerFT, prepareAttachThread)) / sizeof(void*);
    EXPECT_TRUE(std::all_of(bft, bft + broker_slots, [](void* slot) { return slot != nullptr; }));
    EXPECT_NE(mb->eft->getMessage, nullptr);
    EXPECT_NE(mb->eft->trace, nullptr);
}

// Missing slots are not confined to the broker's tables: the table of an instance the broker makes
// lacks one as well. The same slots are then looked at on a broker that has them all.
TEST(BrokerModes, EachModeLeavesItsSlotsOut) {
    cmpitest::Broker broker(test_schema(), cmpitest::Modes::null_slots());
    const CMPIBroker* mb = broker.c_broker();
    EXPECT_EQ(mb->bft->brokerVersion, 0u);
    EXPECT_EQ(mb->bft->prepareAttachThread, nullptr);
    EXPECT_EQ(mb->bft->attachThread, nullptr);
    EXPECT_EQ(mb->bft->detachThread, nullptr);
    EXPECT_EQ(mb->eft->newCMPIError, nullptr);
    EXPECT_NE(mb->eft->classPathIsA, nullptr);
    // Compared byte by byte from the first function slot to the end, which covers all slots
    // without naming them; a null pointer is all zero bytes here.
    const auto* xft = reinterpret_cast<const unsigned char*>(mb->xft);
    EXPECT_TRUE(std::all_of(xft + offsetof(CMPIBrokerExtFT, resolveFileName), xft + sizeof(CMPIBrokerExtFT),
                            [](unsigned char b) { return b == 0; }));
    CMPIObjectPath* path = mb->eft->newObjectPath(mb, "test/cimv2", "CTest_Wrapped", nullptr);
    CMPIInstance* instance = mb->eft->newInstance(mb, path, nullptr);
    // The C provider calls this slot for its Ratio property, so it could not serve instances in
    // this mode.
    EXPECT_EQ(instance->ft->setPropertyWithOrigin, nullptr);

    cmpitest::Broker full(test_schema(), cmpitest::Modes::every_slot());
    EXPECT_EQ(full.c_broker()->bft->brokerVersion, 200u);
    EXPECT_NE(full.c_broker()->mft, nullptr);
    EXPECT_NE(full.c_broker()->eft->getMessage2, nullptr);
}

// The mode breaks one call only. The path itself is intact, so code that needs to know its class
// can still ask the broker with classPathIsA.
TEST(BrokerModes, AFailingClassNameRead) {
    cmpitest::Modes modes;
    modes.failing_class_name = true;
    cmpitest::Broker broker(test_schema(), modes);
    const CMPIBroker* mb = broker.c_broker();
    CMPIObjectPath* path = mb->eft->newObjectPath(mb, "test/cimv2", "CTest_Wrapped", nullptr);
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    // The failure is told twice, by the null result and by the status.
    EXPECT_EQ(path->ft->getClassName(path, &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_FAILED);
    // The class test still knows the class.
    EXPECT_TRUE(CmpiBroker(mb).classPathIsA(CmpiObjectPath(path), "CTest_Wrapped"));
}

TEST(BrokerTables, QualifiersComeFromTheSchema) {
    cmpitest::Broker broker(test_schema());
    const CMPIBroker* mb = broker.c_broker();
    CMPIObjectPath* path = mb->eft->newObjectPath(mb, "test/cimv2", "CTest_Wrapped", nullptr);
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    EXPECT_EQ(path->ft->getPropertyQualifier(path, "Slot", "Key", &rc).value.boolean, 1);
    // A qualifier that is not set answers NOT_FOUND and not a false value, so callers must look at
    // the status before the value.
    path->ft->getPropertyQualifier(path, "Note", "Key", &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NOT_FOUND);
    // Word is both input and output, so OUT is found; Times, asked for next, has none.
    EXPECT_EQ(path->ft->getParameterQualifier(path, "Act", "Word", "OUT", &rc).value.boolean, 1);
    path->ft->getParameterQualifier(path, "Act", "Times", "OUT", &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NOT_FOUND);
    CMPIArray* array = mb->eft->newArray(mb, 1, CMPI_uint8, &rc);
    CMPIUint16 wrong = 1;
    // Elements are not converted: the value 1 would fit into uint8, but the type given is uint16
    // and the set is refused.
    EXPECT_EQ(array->ft->setElementAt(array, 0, reinterpret_cast<CMPIValue*>(&wrong), CMPI_uint16).rc,
              CMPI_RC_ERR_TYPE_MISMATCH);
    // The array has one element, so index 1 is the first one past its end.
    array->ft->getElementAt(array, 1, &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    // A text that is no date-time gives no object, and the reason is in the status.
    EXPECT_EQ(mb->eft->newDateTimeFromChars(mb, "garbage", &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_PARAMETER);
}

// ---- The schema for an object manager without a MOF compiler ----

TEST(SchemaRequests, EachClassBecomesOneCreateClassSuperclassesFirst) {
    // The order matters to the receiver, since a class can be created only when its superclass
    // exists: CTest_Base comes before CTest_Element.
    const std::vector<cmpitest::ClassRequest> requests = cmpitest::create_class_requests(test_schema());
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].class_name, "CTest_Base");
    EXPECT_EQ(requests[1].class_name, "CTest_Element");
    EXPECT_EQ(requests[2].name_space, "test/cimv2");
    const std::string& element = requests[1].xml;
    // Looks for a fragment anywhere in the request, so the checks below do not depend on the order
    // of the properties.
    const auto has = [&](const char* part) { return element.find(part) != std::string::npos; };
    // The namespace is split at its slash, with one element for each part of "test/cimv2".
    EXPECT_TRUE(has("<IMETHODCALL NAME=\"CreateClass\"><LOCALNAMESPACEPATH><NAMESPACE NAME=\"test\"/>"
                    "<NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH>"));
    EXPECT_TRUE(has("<CLASS NAME=\"CTest_Element\" SUPERCLASS=\"CTest_Base\">")) << element;
    // Arrays and references have elements of their own. The type given for an array is that of its
    // elements, string and not string[].
    EXPECT_TRUE(has("<PROPERTY.ARRAY NAME=\"Labels\" CLASSORIGIN=\"CTest_Element\" TYPE=\"string\">"));
    EXPECT_TRUE(has("<PROPERTY NAME=\"Stamp\" CLASSORIGIN=\"CTest_Element\" TYPE=\"datetime\">"));
    EXPECT_TRUE(has("<PROPERTY.REFERENCE NAME=\"Parent\" CLASSORIGIN=\"CTest_Element\" REFERENCECLASS=\"CTest_Base\">"));
    EXPECT_TRUE(has("<METHOD NAME=\"Echo\" TYPE=\"uint32\" CLASSORIGIN=\"CTest_Element\">"));
    EXPECT_TRUE(has("<PARAMETER.ARRAY NAME=\"Values\" TYPE=\"uint16\"><QUALIFIER NAME=\"IN\""));
    EXPECT_TRUE(has("<PARAMETER NAME=\"When\" TYPE=\"datetime\"><QUALIFIER NAME=\"OUT\""));
    // The inherited key is the superclass's to declare.
    EXPECT_FALSE(has("NAME=\"Name\"")) << element;
    // Where the key is declared, its qualifier is written out with it.
    EXPECT_NE(requests[0].xml.find("<PROPERTY NAME=\"Name\" CLASSORIGIN=\"CTest_Base\" TYPE=\"string\">"
                                   "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\"><VALUE>TRUE</VALUE></QUALIFIER>"),
              std::string::npos);
    // A parameter that is both: both qualifiers.
    EXPECT_NE(requests[2].xml.find("<PARAMETER NAME=\"Word\" TYPE=\"string\"><QUALIFIER NAME=\"IN\" "
                                   "TYPE=\"boolean\"><VALUE>TRUE</VALUE></QUALIFIER><QUALIFIER NAME=\"OUT\""),
              std::string::npos);
}

TEST(SchemaRequests, RegistrationStanzasForTheServedClasses) {
    // The classes are asked for as ctest_wrapped and then CTest_Base, but the stanzas come in the
    // order of the schema and with the spelling of the MOF. Both interface types share a single
    // line.
    const std::string served = cmpitest::registration_stanzas(
        test_schema(), {"CTest_Provider", "cmpitest_cprovider",
                        {cmpitest::MIType::instance, cmpitest::MIType::method}, {"ctest_wrapped", "CTest_Base"}});
    EXPECT_EQ(served,
              "[CTest_Base]\n   provider: CTest_Provider\n   location: cmpitest_cprovider\n"
              "   type: instance method\n   namespace: test/cimv2\n#\n"
              "[CTest_Wrapped]\n   provider: CTest_Provider\n   location: cmpitest_cprovider\n"
              "   type: instance method\n   namespace: test/cimv2\n#\n");
    // No class list is given here, which means every class in the schema.
    const std::string every =
        cmpitest::registration_stanzas(test_schema(), {"P", "p", {cmpitest::MIType::association}});
    EXPECT_NE(every.find("[CTest_Element]\n   provider: P\n   location: p\n   type: association\n"),
              std::string::npos);
    // Each stanza opens with one bracket and has no other, so three brackets are the three
    // classes.
    EXPECT_EQ(std::count(every.begin(), every.end(), '['), 3);
}

}  // namespace
