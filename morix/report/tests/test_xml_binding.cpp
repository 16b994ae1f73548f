// The binding, driver-feature, selective-LUN and boot reports in both
// formats: bindings from the persistent store behind the legacy-layer fake,
// by port name and by port ID; the feature lines with and without the
// failover driver; LUN states from the stored LUN masks; and the BIOS,
// UEFI and FC-NVMe boot settings. Every capture must parse.
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/hba_features.h"
#include "morix/targetitems.h"
#include "morix/toolstart.h"
#include "morix/xml_binding.h"
#include "xml_report_internal.h"

#include "../../storage/tests/test_storage_targetitems_store.h"
#include "xml_test.h"

#include "bksdm/sd_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// The binding type the adapter's feature 4 reports (1 by port name, 0 by
// port ID); nothing: the library's own answer.
std::optional<std::uint32_t> g_bind_by_name;

}  // namespace

// Stands in for the library function of the same name: the dynamic linker finds this definition
// first, so code that asks for the adapter's features gets this answer. While g_bind_by_name holds
// a value it reports one feature, number 4, with that value; once it is reset, calls pass through
// to the real library.
extern "C" uint32_t SDGetHbaSupportedFeatureList(int handle, HbaFeatureList* list) {
    if (!g_bind_by_name) {
        // RTLD_NEXT looks past this object for the next definition, the library's. Calling the
        // function by its plain name would recurse into this one. The static keeps the pointer, so
        // the lookup runs once.
        static const auto next =
            reinterpret_cast<uint32_t (*)(int, HbaFeatureList*)>(dlsym(RTLD_NEXT, "SDGetHbaSupportedFeatureList"));
        return next(handle, list);
    }
    if (list == nullptr) return SD_ERR_INVALID_PARAMETER;
    // Follows the two-call pattern for lists: a caller that comes with count 0 gets count 1 and
    // "buffer too small", and can come back with room for one entry.
    if (list->count < 1) {
        list->count = 1;
        return SD_ERR_BUFFER_TOO_SMALL;
    }
    HbaFeatureEntry entry{};
    entry.feature = 4;
    entry.current = *g_bind_by_name;
    list->count = 1;
    // Copies the entry to its byte offset within the caller's buffer, which must have room for one
    // entry behind the list's header.
    std::memcpy(reinterpret_cast<std::uint8_t*>(list) + offsetof(HbaFeatureList, entries), &entry, sizeof entry);
    return SD_ERR_NONE;
}

namespace {

using titest::Binding;
using titest::name;
using titest::Name;

// Reports are compared character by character, so the blank after "Build 7" and the four-blank
// indents count. This head leaves the root element open.
const std::string kHead1 =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Brenik>\n    <AppName>Vardonpanel FCAPI</AppName>\n"
    "    <AppVersion>v2.5.1 Build 7 </AppVersion>\n";
// Built from kHead1, so it has to stay below it: globals in one source file are initialised in the
// order they are written.
const std::string kHead2 = kHead1 + "    <AppXmlVersion>2.0</AppXmlVersion>\n";
// Carries the closing root tag too, so a head followed by this text is a complete document for a
// report without content.
const std::string kStatusDone = "    <Status> 0 </Status>\n    <Reboot> 0 </Reboot>\n</Brenik>\n";

// Common ground of the binding, feature and boot tests: the base fixture supplies the device, the
// fake layer and the store, and this class collects what the emitters write. A test calls an
// emitter and then take(), which returns the text written since the previous take().
class BindingXml : public titest::StoreFixture {
protected:
    // The base runs first because it provides the device used on the next line. The capture hook
    // goes in last, on an emptied buffer, so a test starts with no text from an earlier one.
    void SetUp() override {
        StoreFixture::SetUp();
        device->DeviceChipProperty.PortNumber = 1;
        g_bind_by_name = 1;
        xmltest::captured().clear();
        zefxSetCaptureHook(xmltest::capture_line);
    }
    // The hook and g_bind_by_name are globals that outlive the test, so they are undone here. With
    // g_bind_by_name empty again, the feature query goes back to the library.
    void TearDown() override {
        zefxSetCaptureHook(nullptr);
        xmltest::reset_report_state();
        g_bind_by_name.reset();
        StoreFixture::TearDown();
    }

    // Uses EXPECT, so a malformed capture is recorded and the test continues to its text
    // comparison. The parser must also accept an empty capture and fragments with several
    // top-level elements, since take() passes both.
    static void expect_parses(const std::string& captured) {
        std::string errors;
        EXPECT_TRUE(xmltest::parse(captured, &errors)) << "not well formed: " << errors << "\n" << captured;
    }
    static std::string text() {
        std::string all;
        // Joins the pieces without a separator, so the line ends in the expected texts have to
        // come from the captured pieces themselves.
        for (const std::string& l : xmltest::captured()) all += l;
        return all;
    }
    // What was captured since the last take; it must be well formed.
    static std::string take() {
        // The text is copied and the buffer cleared before the check, so the next take() starts
        // empty even when this one does not parse.
        std::string all = text();
        xmltest::captured().clear();
        expect_parses(all);
        return all;
    }

    // Discovered targets: one bound (names of store entry 3, another port
    // ID than the stored one), one unbound; both FCP disks.
    void two_targets() {
        // Entry 4 matches no discovered target. Together with the two targets below, this covers a
        // binding that is stored and discovered, one that is only stored, and a target that is
        // only discovered.
        store({{3, name(0x50, 1), name(0x51, 1), {0x01, 0x02, 0x03}}, {4, name(0x50, 2), name(0x51, 2)}});
        disk(add_target(name(0x50, 1), name(0x51, 1), {0x61, 0x62, 0x63}, 7));
        disk(add_target(name(0x50, 9), name(0x51, 9), {0x0a, 0x0b, 0x0c}, 8));
    }
    // Fills in the texts an FCP disk reports, padded to 8 and 16 characters without a terminator.
    // The reports show them as "BRENIK  FlashArray": the leading tab and the product's six
    // trailing blanks are gone, while the vendor's own blank stays next to the separating one.
    static void disk(SDMTarget& t) {
        t.TargetType = 0;
        std::memcpy(t.TargetVendorId, "\tBRENIK ", 8);
        std::memcpy(t.TargetProductId, "FlashArray      ", 16);
    }
};

// ---- persistent bindings ------------------------------------------------------------

TEST_F(BindingXml, BindingsInTheFirstFormat) {
    two_targets();
    EXPECT_EQ(XML_EmitTargetPersistBinding(device.get(), 1, 1), 0);
    EXPECT_EQ(take(), xmltest::golden("binding_persist_f1.xml"));
    EXPECT_EQ(g_headtargetitemlist, nullptr) << "the list is freed";
}

TEST_F(BindingXml, BindingsInTheSecondFormat) {
    two_targets();
    EXPECT_EQ(XML_2_EmitTargetPersistBinding(device.get(), 1, 1), 0);
    const std::string twin = take();
    EXPECT_EQ(twin, xmltest::golden("binding_persist_f2.xml"));
    // The first-format call under the switch writes what the twin writes.
    bXmlOutPut2 = 1;
    EXPECT_EQ(XML_EmitTargetPersistBinding(device.get(), 1, 1), 0);
    EXPECT_EQ(take(), twin);
}

// The names differ only in their last byte: 05 in the store, 09 on the target. Bound by port ID,
// the line carries the stored names ending in 05 and target ID 9. Bound by port name nothing
// matches, so it carries the discovered names ending in 09 and a single blank as target ID.
TEST_F(BindingXml, BindByPortIdMatchesByPortIdAlone) {
    g_bind_by_name = 0;
    // The store binds port ID 0a:0b:0c under other names than the
    // discovered target's.
    store({{9, name(0x50, 5), name(0x51, 5), {0x0a, 0x0b, 0x0c}}});
    disk(add_target(name(0x50, 9), name(0x51, 9), {0x0a, 0x0b, 0x0c}));
    XML_EmitJustOneHBATargetPersistBinding(device.get(), 0);
    EXPECT_EQ(take(),
              "<TargetBinding TargetWWNN=\"50:00:00:1b:32:0a:0c:05\" TargetWWPN=\"51:00:00:1b:32:0a:0c:05\" "
              "TargetPortID=\"0a:0b:0c\" TargetID=\"9\" />\n");
    // By port name the same target is unbound.
    g_bind_by_name = 1;
    XML_EmitJustOneHBATargetPersistBinding(device.get(), 0);
    EXPECT_EQ(take(),
              "<TargetBinding TargetWWNN=\"50:00:00:1b:32:0a:0c:09\" TargetWWPN=\"51:00:00:1b:32:0a:0c:09\" "
              "TargetPortID=\"0a:0b:0c\" TargetID=\" \" />\n");
}

TEST_F(BindingXml, EmptyListAndNoDevice) {
    // A discovered target is present on purpose: when the port has no stored bindings, not even an
    // unbound line is written for it.
    disk(add_target(name(0x50, 9), name(0x51, 9), {0x0a, 0x0b, 0x0c}));
    // No bindings stored for this port: the wrapper alone, or an empty
    // PersistentBinding element.
    persist_test::write_bytes(persist_test::store_file(), persist_test::adapter_token(0, persist_test::kPort1) + "\n");
    XML_EmitJustOneHBATargetPersistBinding(device.get(), 1);
    EXPECT_EQ(take(),
              "     <HBA> \n        <HBA Port=\"0\" WWNN=\"20:00:00:1b:32:0a:0b:01\"         "
              "WWPN=\"21:00:00:1b:32:0a:0b:01\" />\n     </HBA> \n");
    // Unlike the first format, which writes nothing here without its wrapper, the second writes
    // its PersistentBinding element even when the wrapper flag is 0.
    XML_2_EmitJustOneHBATargetPersistBinding(device.get(), 0);
    EXPECT_EQ(take(), "<PersistentBinding>\n</PersistentBinding>\n");

    // Without device: nothing, or the complete "Adapter not found!" document.
    XML_EmitJustOneHBATargetPersistBinding(nullptr, 1);
    EXPECT_EQ(take(), "");
    XML_2_EmitJustOneHBATargetPersistBinding(nullptr, 1);
    // An error document has its own status line, so only the part of kStatusDone from the Reboot
    // line onward is reused.
    EXPECT_EQ(take(), kHead2 + "    <Status> 1 </Status>\n    <ErrorMsg> Adapter not found! </ErrorMsg>\n" +
                          kStatusDone.substr(kStatusDone.find("    <Reboot>")));
    // All adapters of an empty tool list: the frame alone.
    EXPECT_EQ(XML_EmitTargetPersistBinding(nullptr, 1, 1), 0);
    EXPECT_EQ(take(), kHead1 + kStatusDone);
}

TEST_F(BindingXml, StraightFromTheDriverData) {
    // Entry 5 is stored with a zero node name and no port ID. It must still be listed, with zeros
    // in both places, and so must entries 4 and 5, which no discovered target matches.
    const Name zero{};
    store({{3, name(0x50, 1), name(0x51, 1), {0x01, 0x02, 0x03}},
           {4, name(0x50, 2), name(0x51, 2), {0x04, 0x05, 0x06}},
           {5, zero, name(0x51, 3)}});
    disk(add_target(name(0x50, 1), name(0x51, 1), {0x61, 0x62, 0x63}));
    XML_3_EmitJustOneHBATargetPersistBinding(device.get(), 0);
    // Every entry as stored; a discovered target's port ID replaces the
    // stored one.
    EXPECT_EQ(take(),
              "<TargetBinding TargetWWNN=\"50:00:00:1b:32:0a:0c:01\" TargetWWPN=\"51:00:00:1b:32:0a:0c:01\" "
              "TargetPortID=\"61:62:63\" TargetID=\"3\" />\n"
              "<TargetBinding TargetWWNN=\"50:00:00:1b:32:0a:0c:02\" TargetWWPN=\"51:00:00:1b:32:0a:0c:02\" "
              "TargetPortID=\"04:05:06\" TargetID=\"4\" />\n"
              "<TargetBinding TargetWWNN=\"00:00:00:00:00:00:00:00\" TargetWWPN=\"51:00:00:1b:32:0a:0c:03\" "
              "TargetPortID=\"00:00:00\" TargetID=\"5\" />\n");
    // A failed read writes the wrappers only.
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;
    XML_3_EmitJustOneHBATargetPersistBinding(device.get(), 1);
    const std::string wrapped = take();
    EXPECT_EQ(wrapped.find("TargetBinding"), std::string::npos) << wrapped;
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(wrapped.rfind("     <HBA> \n", 0), 0u) << wrapped;
}

// ---- driver binding features ------------------------------------------------------

struct Feature {
    std::uint32_t id;
    std::uint32_t value;
};

// A result chain as the feature query builds it; the head carries the
// query's status and no feature of these.
class FeatureChain {
public:
    // One record more than there are features: record 0 is the head and stays zeroed, and feature
    // i goes into record i + 1.
    explicit FeatureChain(const std::vector<Feature>& features) : records_(features.size() + 1) {
        for (std::size_t i = 0; i < features.size(); ++i) {
            records_[i + 1].FeatureId = features[i].id;
            records_[i + 1].CurrentValue = features[i].value;
        }
        // Links each record to the one after it. The last keeps its null Next, which ends the
        // chain. The links point into the vector's storage, so the vector must not grow
        // afterwards, and a copied FeatureChain would still point at the original's records.
        for (std::size_t i = 0; i + 1 < records_.size(); ++i) records_[i].Next = &records_[i + 1];
        head_ = records_.data();
    }
    // Gives out the address of the head pointer, as the emitters expect. The records belong to the
    // vector, so a callee must not free them.
    GetFeatureResultList** address() { return &head_; }

private:
    std::vector<GetFeatureResultList> records_;
    GetFeatureResultList* head_ = nullptr;
};

TEST_F(BindingXml, FeatureLines) {
    struct Case {
        const char* name;
        std::vector<Feature> features;
        bool failover;
        bool format2;
        // Each string is one output line without its line end; an empty string stands for a line
        // that is written but blank.
        std::vector<std::string> lines;  // between the DriverSettings tags
    };
    // Feature 2 gives PersistentPlusNew, 1 PersistentOnly, 16 NewOnly, 4 BindbyWWPN and 8
    // BindbyPortID. Lines come in that order whatever the order of the chain. Only value 1 reads
    // "Enable"; 0 and 2 both read "Disable". The first format leaves the NewOnly line out
    // altogether without the failover driver, although feature 16 is in the chain.
    const std::vector<Feature> all = {{1, 0}, {2, 1}, {4, 1}, {8, 0}, {16, 2}};
    const Case cases[] = {
        {"first format, no failover driver",
         all,
         false,
         false,
         {"\t\t<Info PersistentPlusNew=\"Enable\"", "\t\tPersistentOnly=\"Disable\"", "\t\tBindbyWWPN=\"Enable\"",
          "\t\tBindbyPortID=\"Disable\"/>"}},
        {"first format, failover driver",
         all,
         true,
         false,
         {"\t\t<Info PersistentPlusNew=\"Enable\"", "\t\tPersistentOnly=\"Disable\"", "\t\tNewOnly=\"Disable\"",
          "\t\tBindbyWWPN=\"Enable\"", "\t\tBindbyPortID=\"Disable\"/>"}},
        {"second format",
         all,
         false,
         true,
         {"\t\t<Info PersistentPlusNew=\"Enable\"", "\t\tPersistentOnly=\"Disable\"", "\t\tNewOnly=\"Disable\"",
          "\t\tBindbyWWPN=\"Enable\"", "\t\tBindbyPortID=\"Disable\"/>"}},
        // A later record of a feature replaces its line; value 2 disables.
        {"repeated feature",
         {{2, 0}, {1, 1}, {2, 1}, {4, 2}, {8, 1}, {16, 1}, {32, 1}},
         false,
         true,
         {"\t\t<Info PersistentPlusNew=\"Enable\"", "\t\tPersistentOnly=\"Enable\"", "\t\tNewOnly=\"Enable\"",
          "\t\tBindbyWWPN=\"Disable\"", "\t\tBindbyPortID=\"Enable\"/>"}},
        // A missing feature leaves an empty line; the element that feature 2
        // opens is closed even without feature 8.
        {"feature 8 missing after feature 2",
         {{2, 1}, {1, 0}, {4, 1}},
         false,
         false,
         {"\t\t<Info PersistentPlusNew=\"Enable\"", "\t\tPersistentOnly=\"Disable\"", "\t\tBindbyWWPN=\"Enable\"",
          "\t\t/>"}},
        {"feature 8 missing without feature 2",
         {{1, 1}, {4, 0}},
         false,
         true,
         {"", "\t\tPersistentOnly=\"Enable\"", "", "\t\tBindbyWWPN=\"Disable\"", ""}},
        {"only feature 8", {{8, 1}}, false, false, {"", "", "", "\t\tBindbyPortID=\"Enable\"/>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two versions differ only in their suffix, so it is the "-fo" ending that makes the
        // report treat the driver as the failover driver.
        std::strcpy(device->DeviceNodeProperty.DriverVersion, c.failover ? "10.02.08.00-fo" : "10.02.08.00-k");
        FeatureChain chain(c.features);
        const int result = c.format2 ? XML_2_EmitHBAFeatureList(device.get(), chain.address(), 0, 0)
                                     : XML_EmitHBAFeatureList(device.get(), chain.address(), 0, 0);
        EXPECT_EQ(result, 0);
        std::string expected = "<DriverSettings>\n";
        for (const std::string& l : c.lines) expected += l + "\n";
        expected += "</DriverSettings>\n";
        // Cases without feature 2 still parse although no "<Info" was opened: the attribute text
        // and its "/>" then count as plain character data inside DriverSettings.
        const std::string got = take();
        EXPECT_EQ(got, expected);
    }
}

TEST_F(BindingXml, FeatureListDocumentAndRefusals) {
    FeatureChain chain({{1, 1}, {2, 0}, {4, 1}, {8, 0}, {16, 0}});
    // A null address and a valid address holding a null head are both refused with 101, while a
    // missing device gives 8.
    GetFeatureResultList* empty = nullptr;
    EXPECT_EQ(XML_EmitHBAFeatureList(nullptr, chain.address(), 1, 1), 8);
    EXPECT_EQ(XML_EmitHBAFeatureList(device.get(), nullptr, 1, 1), 101);
    EXPECT_EQ(XML_2_EmitHBAFeatureList(device.get(), &empty, 1, 1), 101);
    EXPECT_EQ(take(), "") << "refusals write nothing";

    EXPECT_EQ(XML_EmitHBAFeatureList(device.get(), chain.address(), 1, 1), 0);
    EXPECT_EQ(take(), xmltest::golden("binding_features_f1.xml"));
}

// ---- selective LUNs ------------------------------------------------------------------------

class SelectiveLuns : public BindingXml {
protected:
    // The target of store entry 3 with LUNs 0, 1, 2, 5 and 300; the store
    // disables LUNs 1 and 5.
    SDMTarget& target_with_luns() {
        // The last list holds the disabled LUNs. Of the LUNs added below, 0 and 2 therefore count
        // as enabled and 1 and 5 as disabled.
        store({{3, name(0x50, 1), name(0x51, 1), {0x01, 0x02, 0x03}, {1, 5}}});
        SDMTarget& t = add_target(name(0x50, 1), name(0x51, 1), {0x61, 0x62, 0x63});
        disk(t);
        for (const std::uint16_t id : {0, 1, 2, 5, 300}) {
            SDMLun* lun = CreateNewLun();
            lun->LunID = id;
            AddLunToLunList(&t, lun);
        }
        return t;
    }
};

TEST_F(SelectiveLuns, OneTargetInBothFormats) {
    SDMTarget& t = target_with_luns();
    // The first format lists enabled LUNs only, so 1 and 5 are missing here. The second format
    // lists them as well, marked Enable="No".
    XML_EmitSelectiveLunsThisOneTarget(device.get(), &t);
    const std::string f1 = take();
    EXPECT_EQ(f1,
              "                <EnabledLUN ID=\"0\"  LUNWWNN=\"50:00:00:1b:32:0a:0c:01\"                 "
              "LUNWWPN=\"51:00:00:1b:32:0a:0c:01\" />\n\n"
              "                <EnabledLUN ID=\"2\"  LUNWWNN=\"50:00:00:1b:32:0a:0c:01\"                 "
              "LUNWWPN=\"51:00:00:1b:32:0a:0c:01\" />\n\n");

    XML_2_EmitSelectiveLunsThisOneTarget(device.get(), &t, 0);
    std::string expected;
    for (const auto& [lun, enable] :
         std::vector<std::pair<int, const char*>>{{0, "Yes"}, {1, "No"}, {2, "Yes"}, {5, "No"}})
        expected +=
            std::string("\t\t<SelectiveLunInfo Enable=\"") + enable +
            "\" Type=\"FCP Disk \" LUNInfo=\"BRENIK  FlashArray\" LUNWWPN=\"51:00:00:1b:32:0a:0c:01\" LUNID=\"" +
            std::to_string(lun) + "\" />\n\n";
    EXPECT_EQ(take(), expected) << "LUN 300 is never listed";

    // The first-format call under the switch wraps each line in the target.
    bXmlOutPut2 = 1;
    XML_EmitSelectiveLunsThisOneTarget(device.get(), &t);
    const std::string wrapped = take();
    // Four LUNs with eight line ends each make 32. Unwrapped, a LUN's line brings only two, as the
    // text expected above shows.
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '\n'), 4 * (2 + 4 + 2)) << wrapped;

    // Without device or target: nothing.
    XML_EmitSelectiveLunsThisOneTarget(nullptr, &t);
    XML_2_EmitSelectiveLunsThisOneTarget(device.get(), nullptr, 1);
    EXPECT_EQ(take(), "");
}

TEST_F(SelectiveLuns, ReadsThatFindNothingOrFail) {
    SDMTarget& t = target_with_luns();
    // No store: the layer's "no data" counts as success, with no entries.
    std::filesystem::remove(persist_test::store_file());
    XML_2_EmitSelectiveLunsThisOneTarget(device.get(), &t, 1);
    EXPECT_EQ(take(), "");
    // A failed read leaves the target's lines out; the report goes on.
    store({{3, name(0x50, 1), name(0x51, 1), {0x01, 0x02, 0x03}, {1, 5}}});
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;
    XML_EmitSelectiveLuns(device.get(), &t, 1, 1, 1);
    const std::string report = take();
    EXPECT_EQ(report.find("EnabledLUN"), std::string::npos);
    EXPECT_NE(report.find("\t<Target>\n"), std::string::npos);
    // Compares the tail of the report. If the report were shorter than kStatusDone, the unsigned
    // subtraction would wrap and substr would throw, which also fails the test.
    EXPECT_EQ(report.substr(report.size() - kStatusDone.size()), kStatusDone);
}

TEST_F(SelectiveLuns, ReportShapes) {
    SDMTarget& t = target_with_luns();
    // A null target asks for the adapter's targets as a whole; passing a target, as further down,
    // limits the report to that one.
    XML_EmitSelectiveLuns(device.get(), nullptr, 1, 1, 0);
    EXPECT_EQ(take(), xmltest::golden("binding_selective_f1.xml"));
    XML_2_EmitSelectiveLuns(device.get(), nullptr, 1, 1, 0);
    EXPECT_EQ(take(), xmltest::golden("binding_selective_f2.xml"));

    // One target, no wrappers asked.
    XML_2_EmitSelectiveLuns(device.get(), &t, 0, 0, 0);
    const std::string one = take();
    EXPECT_EQ(one.find("<SelectiveLUN>"), std::string::npos);
    // Two line ends for each of the four listed LUNs, and nothing else: no wrapper has added a
    // line.
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 8);

    // A target without adapter.
    XML_EmitSelectiveLuns(nullptr, &t, 1, 1, 1);
    EXPECT_EQ(take(), kHead1 +
                          "    <Status> 1 </Status>\n    <ErrorMsg> Invalid Target/Device Combination </ErrorMsg>\n" +
                          "    <Reboot> 0 </Reboot>\n</Brenik>\n");
    // The same mismatch as above, but with the first flag 0 the error is not written at all, not
    // even as a fragment.
    XML_EmitSelectiveLuns(nullptr, &t, 0, 1, 1);
    EXPECT_EQ(take(), "");
    // Neither: every adapter of the (empty) tool list.
    XML_2_EmitSelectiveLuns(nullptr, nullptr, 1, 0, 0);
    EXPECT_EQ(take(), kHead2 + kStatusDone);
}

TEST_F(SelectiveLuns, OneLunSelectedOrNot) {
    SDMTarget& t = target_with_luns();
    // Zeroed first, then given only the two names. LUN 7 is not among the target's LUNs, yet a
    // line is written for it, because the number comes from the argument and not from the target's
    // list.
    TGT_LUN_DATA_ENTRY entry{};
    std::memcpy(entry.NodeName, name(0x50, 1).data(), 8);
    std::memcpy(entry.PortName, name(0x51, 1).data(), 8);

    XML_EmitSelectiveSingleLunInfo(device.get(), &t, &entry, 7, 1, 1, 1, 1);
    EXPECT_EQ(take(), xmltest::golden("binding_single_lun_f1.xml"));

    // Without a target the type falls back to "Device" and the text to "N/A"; the port name still
    // appears because it is taken from the entry.
    XML_2_EmitSelectiveSingleLunInfo(device.get(), nullptr, &entry, 7, 0, 0, 0, 0);
    EXPECT_EQ(take(),
              "\t\t<SelectiveLunInfo Enable=\"Yes\" Type=\"Device\" LUNInfo=\"N/A\" "
              "LUNWWPN=\"51:00:00:1b:32:0a:0c:01\" LUNID=\"7\" />\n\n");
    XML_2_EmitUnSelectiveSingleLunInfo(device.get(), &t, &entry, 7, 0, 0, 1, 0);
    EXPECT_EQ(take(),
              "\t\t<SelectiveLunInfo Enable=\"No\" Type=\"FCP Disk \" LUNInfo=\"BRENIK  FlashArray\" "
              "LUNWWPN=\"51:00:00:1b:32:0a:0c:01\" LUNID=\"7\" />\n\n")
        << "the target wrapper is not used";

    // Unselected, first format: the adapter wrapper and element, no LUN line.
    XML_EmitUnSelectiveSingleLunInfo(device.get(), &t, &entry, 7, 1, 1, 1, 1);
    EXPECT_EQ(take(), kHead1 +
                          "\t<HBA>\n\t<HBA Instance=\"0\" HBAModel=\"BK2772-32G\" HBAPort=\"1\" "
                          "WWNN=\"20:00:00:1b:32:0a:0b:01\" WWPN=\"21:00:00:1b:32:0a:0b:01\" />\n\t</HBA>\n" +
                          "    <Status> 0 </Status>\n    <Reboot> 0 </Reboot>\n</Brenik>\n");
}

// ---- boot reports -----------------------------------------------------------------------------

HBAParamsInfo boot_record() {
    // Starts from zeros, so fields not set below read as 0. Names and LUN numbers differ from
    // device to device, so a report that mixes up two of them does not match.
    HBAParamsInfo r{};
    r.EnableSelectableBoot = 1;
    r.SelectiveLogin = 1;
    r.SelectiveLun = 0;
    r.ForceWorldLogin = 1;
    r.DisableBIOS = 0;
    r.EnableFabricAssignBootLun = 1;
    r.NVMeEnable = 1;
    const Name node = name(0x50, 1), port = name(0x51, 1);
    std::memcpy(r.BootNodeName, node.data(), 8);
    std::memcpy(r.BootPortName, port.data(), 8);
    r.BootLunNumber = 3;
    // Pairs each alternate's name field with its LUN field inside r, so that one loop can fill all
    // seven.
    const std::pair<std::uint8_t*, std::uint16_t*> alternates[] = {
        {r.AltBootPortName1, &r.AltBootLunNumber1}, {r.AltBootPortName2, &r.AltBootLunNumber2},
        {r.AltBootPortName3, &r.AltBootLunNumber3}, {r.AltBootPortName4, &r.AltBootLunNumber4},
        {r.AltBootPortName5, &r.AltBootLunNumber5}, {r.AltBootPortName6, &r.AltBootLunNumber6},
        {r.AltBootPortName7, &r.AltBootLunNumber7}};
    std::uint8_t n = 1;
    for (const auto& [name_bytes, lun] : alternates) {
        // Alternate n gets a port name starting with 52 and ending in n, and LUN 10 + n: the first
        // has 01 and LUN 11, the seventh 07 and LUN 17.
        const Name alt = name(0x52, n);
        std::memcpy(name_bytes, alt.data(), 8);
        *lun = static_cast<std::uint16_t>(10 + n);
        ++n;
    }
    return r;
}

TEST_F(BindingXml, BiosBootDevice) {
    HBAParamsInfo r = boot_record();
    XML_PrintBootDeviceInfo(device.get(), &r, 0, 1, 1);
    EXPECT_EQ(take(), xmltest::golden("binding_boot_bios_f1.xml"));
    XML_2_PrintBootDeviceInfo(device.get(), &r, 0, 1, 1);
    EXPECT_EQ(take(), xmltest::golden("binding_boot_bios_f2.xml"));

    // IA-64 host: the selective login switches, and in the second format
    // only the primary device.
    g_bIsIA64Host = 1;
    XML_PrintBootDeviceInfo(device.get(), &r, 0, 0, 0);
    EXPECT_EQ(take(),
              "\t\t<BootParam EnableSelectiveLogin=\"1\" EnableSelectiveLUN=\"0\" />\n"
              "\t\t<BootDevice TargetWWNN=\"50:00:00:1b:32:0a:0c:01\" TargetWWPN=\"51:00:00:1b:32:0a:0c:01\" "
              "LUNID=\"3\" />\n");
    // No primary port name: zero names whatever the node name, and one
    // blank before the second format's "/>".
    std::memset(r.BootPortName, 0, 8);
    bXmlOutPut2 = 1;
    // The BootDeviceInfo element belongs to the second format and is written even with the flags
    // at 0. This format leaves out TargetWWNN.
    XML_PrintBootDeviceInfo(device.get(), &r, 0, 0, 0);
    EXPECT_EQ(take(),
              "<BootDeviceInfo>\n\t\t<BootParam EnableSelectiveLogin=\"1\" EnableSelectiveLUN=\"0\" />\n"
              "\t\t<BootDevice TargetWWPN=\"00:00:00:00:00:00:00:00\" LUNID=\"3\" />\n</BootDeviceInfo>\n");
    bXmlOutPut2 = 0;
    g_bIsIA64Host = 0;
    // The record still holds its node name and all seven alternates, yet both names print as zeros
    // and only the primary device is listed.
    XML_PrintBootDeviceInfo(device.get(), &r, 0, 0, 0);
    EXPECT_EQ(take(),
              "\t\t<BootParam EnableSelectableBoot=\"1\" />\n"
              "\t\t<BootDevice TargetWWNN=\"00:00:00:00:00:00:00:00\" TargetWWPN=\"00:00:00:00:00:00:00:00\" "
              "LUNID=\"3\" />\n");
    XML_PrintBootDeviceInfo(nullptr, &r, 0, 1, 1);
    EXPECT_EQ(take(), "");
}

TEST_F(BindingXml, BootUnsupported) {
    XML_PrintBootDeviceUnsupport(device.get(), 1, 1, "Boot code not found!", 1);
    EXPECT_EQ(take(), xmltest::golden("binding_boot_unsupported_f1.xml"));
    bXmlOutPut2 = 1;
    // A null message gives status 0 and no ErrorMsg line. The status and reboot lines follow
    // although the other flags are 0, but without the closing root tag, since no head was written.
    XML_PrintBootDeviceUnsupport(device.get(), 0, 0, nullptr, 1);
    EXPECT_EQ(take(),
              "<BootDeviceInfo>\n\t\t<Param EnableSelectableBoot=\"Unsupported\" />\n"
              "\t\t<BootDevice TargetWWPN=\"Unsupported\" LUNID=\"Unsupported\" />\n</BootDeviceInfo>\n"
              "    <Status> 0 </Status>\n    <Reboot> 0 </Reboot>\n");
    XML_PrintBootDeviceUnsupport(nullptr, 1, 1, "x", 1);
    EXPECT_EQ(take(), "");
}

TEST_F(BindingXml, UefiBootParameters) {
    HBAParamsInfo r = boot_record();
    // Differs from boot_record(), which leaves it 0. The report is expected to show
    // AdapterDriver="0" for it, so the value is not simply copied.
    r.DisableBIOS = 1;
    EXPECT_EQ(XML_PrintBootFromSANParametersAndDriveMapping(nullptr, &r, 1, 1), 8);
    EXPECT_EQ(take(), "");
    // The legacy BIOS view: the frame pieces only.
    EXPECT_EQ(XML_PrintBootFromSANParametersAndDriveMapping(device.get(), &r, 0, 0), 0);
    EXPECT_EQ(take(), "");
    // The mode is state kept outside the record and the device, so the check of the legacy view
    // has to come before this call. The same device and record then produce the full report.
    SetBfsConfigMode(BFS_MODE_UEFI);
    EXPECT_EQ(XML_PrintBootFromSANParametersAndDriveMapping(device.get(), &r, 1, 1), 0);
    EXPECT_EQ(take(), xmltest::golden("binding_boot_uefi.xml"));
    // No twin: the same lines under the second format's frame.
    bXmlOutPut2 = 1;
    EXPECT_EQ(XML_PrintBootFromSANParametersAndDriveMapping(device.get(), &r, 1, 0), 0);
    const std::string f2 = take();
    EXPECT_EQ(f2.rfind(kHead2, 0), 0u);
    EXPECT_NE(f2.find("\t\t<BootParam AdapterDriver=\"0\" />\n"), std::string::npos);
    // Drive7 is the seventh alternate of boot_record(): port name ending in 07 and LUN 10 + 7 =
    // 17. Finding it shows that the list runs through to the last alternate.
    EXPECT_NE(f2.find("\t\t<Drive7 WWPN=\"52:00:00:1b:32:0a:0c:07\" LUNID=\"17\"  />\n"), std::string::npos);
}

}  // namespace
