// The CMPI layouts as C and C++ see them, and a C provider written to the
// standard's macros loaded as an object manager loads it, answering every
// operation through the broker's tables.
#include "abi_figures.h"

#include "cmpitest/broker.h"

#include "brenik/testing/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

// Must name the same lists in the same order as cmpi_c_figures, since the two arrays are compared
// index by index.
constexpr CmpiFigure kCppFigures[] = {CMPI_COMMON_FIGURES CMPI_LEVEL_FIGURES CMPI_SIZE(CMPIBrokerMemFT)};

TEST(CmpiAbi, CAndCppLayOutEveryRecordAlike) {
    const std::span<const CmpiFigure> c(cmpi_c_figures, cmpi_c_figure_count);
    // Fatal, because the loop indexes both arrays by the C count.
    ASSERT_EQ(c.size(), std::size(kCppFigures));
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE(kCppFigures[i].name);
        // The names are compared along with the values, so a list that has shifted shows up as
        // such and not as a puzzling difference in size.
        EXPECT_STREQ(c[i].name, kCppFigures[i].name);
        EXPECT_EQ(c[i].value, kCppFigures[i].value);
    }
}

// Level 100 ends each table before the 2.0 slots and has no memory table.
TEST(CmpiAbi, LevelOneHundredEndsBeforeTheAdditions) {
    // In the order of CMPI_LEVEL_FIGURES, and for 8-byte pointers: a CMPIBroker of 32 bytes is
    // four pointers, and the 80 bytes of CMPIInstanceFT are ten slots of 8.
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"CMPIBroker", 32}, {"CMPIBrokerEncFT", 136}, {"CMPIInstanceFT", 80}, {"CMPIResultFT", 56}};
    const std::span<const CmpiFigure> c100(cmpi_c100_figures, cmpi_c100_figure_count);
    ASSERT_EQ(c100.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        // The expected side is a std::string, so this compares the text and not the pointers.
        EXPECT_EQ(c100[i].name, expected[i].first);
        EXPECT_EQ(c100[i].value, expected[i].second);
    }
}

// ---- The C provider ----

using cmpitest::Value;

// Gives each test its own broker with the C provider loaded. Whatever breaks the schema during the
// test is collected by the broker and turned into a failure at the end, so the tests need not look
// for violations themselves.
class CProvider : public ::testing::Test {
protected:
    // The C provider uses the memory table and message services: a broker
    // with every slot.
    CProvider()
        : broker_(cmpitest::Schema::load(brenik::testing::source_path("platform/cmpi/tests/fixtures/cmpitest.mof")),
                  cmpitest::Modes::every_slot()) {}

    // Loading happens here and not in the constructor because ASSERT_TRUE needs a function
    // returning void. If it fails, the test body is not run.
    void SetUp() override {
        const cmpitest::Status loaded = broker_.load(
            {"CTest_Provider", "cmpitest_cprovider", {cmpitest::MIType::instance, cmpitest::MIType::method}});
        ASSERT_TRUE(loaded.ok()) << loaded.msg;
    }
    void TearDown() override {
        for (const std::string& v : broker_.violations()) ADD_FAILURE() << v;
        // The provider is expected to make no call through the broker's extended table.
        EXPECT_EQ(broker_.counts().extended, 0u);
    }

    // Without keys the path names just the class, which is what the enumerations use. Get, delete
    // and invoke pass the Name key.
    cmpitest::Request request(std::vector<std::pair<std::string, std::string>> keys = {}) const {
        return {broker_.path("CTest_Element", keys)};
    }

    cmpitest::Broker broker_;
};

TEST_F(CProvider, NamesAndInstancesCarryEveryType) {
    const cmpitest::Outcome names = broker_.enumerate_names("CTest_Provider", request());
    ASSERT_TRUE(names.status.ok()) << names.status.msg;
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_EQ(cmpitest::format_path(names.paths[0]), "test/cimv2:CTest_Element.Name=\"one\"");
    // The provider must close its result exactly once.
    EXPECT_EQ(names.done, 1u);

    const cmpitest::Outcome all = broker_.enumerate("CTest_Provider", request());
    ASSERT_EQ(all.instances.size(), 1u);
    const cmpitest::Instance& element = all.instances[0];
    // The nine sets in the provider's element(), all kept because the request has no property
    // list.
    EXPECT_EQ(element.properties.size(), 9u);
    EXPECT_EQ(*element.property("Count"), Value::uint32(7));
    EXPECT_EQ(*element.property("Labels"), Value::array(CMPI_string, {Value::string("a"), Value::string("b")}));
    // 12:00 at UTC+01:00 is 11:00 UTC.
    EXPECT_EQ(cmpitest::format_value(*element.property("Stamp")), "20240229110000.000001+000");
    EXPECT_EQ(*element.property("Flag"), Value::boolean(true));
    EXPECT_EQ(element.property("Offset")->as_signed(), -5);
    // 0.25 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(element.property("Ratio")->real, 0.25);
    EXPECT_EQ(element.property("Letter")->bits, std::uint64_t{'x'});
    // A reference is printed as a quoted string, so the quotes inside the path appear with
    // backslashes.
    EXPECT_EQ(cmpitest::format_value(*element.property("Parent")), "\"test/cimv2:CTest_Base.Name=\\\"root\\\"\"");
}

// The list asks for Count alone; the second property is Name, which the provider passes to the
// filter as a key.
TEST_F(CProvider, APropertyListKeepsTheKeys) {
    cmpitest::Request r = request();
    r.properties = std::vector<std::string>{"Count"};
    const cmpitest::Outcome all = broker_.enumerate("CTest_Provider", r);
    ASSERT_EQ(all.instances.size(), 1u);
    ASSERT_EQ(all.instances[0].properties.size(), 2u);
    EXPECT_NE(all.instances[0].property("Name"), nullptr);
    EXPECT_NE(all.instances[0].property("Count"), nullptr);
}

TEST_F(CProvider, GetFindsTheKeyOrAnswersNotFound) {
    EXPECT_EQ(broker_.get("CTest_Provider", request({{"Name", "one"}})).instances.size(), 1u);
    const cmpitest::Outcome missing = broker_.get("CTest_Provider", request({{"Name", "two"}}));
    EXPECT_EQ(missing.status.rc, CMPI_RC_ERR_NOT_FOUND);
    // The message is the provider's copy of the key that was asked for.
    EXPECT_EQ(missing.status.msg, "two");
}

TEST_F(CProvider, CreateModifyDeleteAndQuery) {
    cmpitest::Request r = request();
    // The path has no keys on purpose: the Name in the answer can then come only from the
    // instance's property.
    r.instance.path = broker_.path("CTest_Element");
    r.instance.properties = {{"Name", Value::string("new")}, {"Count", Value::uint32(1)}};
    const cmpitest::Outcome created = broker_.create("CTest_Provider", r);
    ASSERT_TRUE(created.status.ok()) << created.status.msg;
    ASSERT_EQ(created.paths.size(), 1u);
    EXPECT_EQ(*created.paths[0].key("Name"), Value::string("new"));
    // Reuses the create request; the provider ignores its content and answers OK.
    EXPECT_TRUE(broker_.modify("CTest_Provider", r).status.ok());
    const cmpitest::Outcome removed = broker_.remove("CTest_Provider", request({{"Name", "one"}}));
    EXPECT_EQ(removed.status.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(removed.status.msg, "kept");
    EXPECT_EQ(broker_.query("CTest_Provider", request()).status.rc, CMPI_RC_ERR_NOT_SUPPORTED);
}

TEST_F(CProvider, AMethodUsesTheBrokersServices) {
    cmpitest::Request r = request({{"Name", "one"}});
    r.method = "Echo";
    // The elements must be uint16, as the provider refuses an array of another type with
    // TYPE_MISMATCH.
    r.in = {{"Text", Value::string("hello")},
            {"Values", Value::array(CMPI_uint16, {Value::integer(CMPI_uint16, 1), Value::integer(CMPI_uint16, 2),
                                                  Value::integer(CMPI_uint16, 3)})}};
    const cmpitest::Outcome echoed = broker_.invoke("CTest_Provider", r);
    ASSERT_TRUE(echoed.status.ok()) << echoed.status.msg;
    // The return value 6 is 1 + 2 + 3, and it is the only data the provider returns; the rest
    // comes back as output arguments.
    ASSERT_EQ(echoed.data.size(), 1u);
    EXPECT_EQ(echoed.data[0], Value::uint32(6));
    EXPECT_EQ(*cmpitest::find_value(echoed.out, "Reply"), Value::string("hello in test/cimv2 with 3"));
    // The provider's up-call enumerates the names of CTest_Element, which brings the broker back
    // to this same provider and its one path.
    EXPECT_EQ(*cmpitest::find_value(echoed.out, "Found"), Value::uint32(1));
    EXPECT_EQ(cmpitest::find_value(echoed.out, "When")->type, CMPI_dateTime);
    const cmpitest::Counts counts = broker_.counts();
    // One of each: an attachment without its detachment would show as unequal counts.
    EXPECT_EQ(counts.prepare_attach, 1u);
    EXPECT_EQ(counts.attach, 1u);
    EXPECT_EQ(counts.detach, 1u);
}

TEST_F(CProvider, UnloadsWhenEachInterfaceConsents) {
    const std::vector<cmpitest::Status> answers = broker_.unload("CTest_Provider");
    // all_of also holds for an empty list, so the lookup below is what shows that the provider has
    // gone.
    EXPECT_TRUE(std::all_of(answers.begin(), answers.end(), [](const cmpitest::Status& s) { return s.ok(); }));
    EXPECT_EQ(broker_.provider("CTest_Provider"), nullptr);
}

// The module does have an instance factory, yet one missing factory refuses the load as a whole:
// the message names the symbol that was not found, and no provider stays registered under the
// name.
TEST(CProviderLoad, ATypeWithoutItsFactoryIsRefused) {
    cmpitest::Broker broker(
        cmpitest::Schema::load(brenik::testing::source_path("platform/cmpi/tests/fixtures/cmpitest.mof")));
    const cmpitest::Status refused = broker.load(
        {"CTest_Provider", "cmpitest_cprovider", {cmpitest::MIType::instance, cmpitest::MIType::association}});
    EXPECT_EQ(refused.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(refused.msg.find("CTest_Provider_Create_AssociationMI"), std::string::npos) << refused.msg;
    EXPECT_EQ(broker.provider("CTest_Provider"), nullptr);
    // A module that does not exist gives the same code as a missing factory.
    EXPECT_EQ(broker.load({"CTest_Provider", "no_such_module", {cmpitest::MIType::instance}}).rc, CMPI_RC_ERR_FAILED);
}

}  // namespace
