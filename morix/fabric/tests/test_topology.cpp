// The SAN topology view: the merge of the topology array into the host
// element list, the switch and local lists, the console and XML displays of
// hand-built elements (every code-table row, every attached-port form, bad
// records), and the topology command over the simulated host's fabric
// through the host's real SNIA common library.
#include "morix/topology.h"

#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "bk_snia_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "seams.h"
#include "utils_internal.h"

#include "morix/corestruc.h"
#include "morix/coreutil.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_report.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Wwn = std::array<std::uint8_t, 8>;
using Lines = std::vector<std::string>;

// Names of one family differ only in the last byte, so a comparison that stops early would confuse
// them. In the switch port names the second byte carries the port number: 0x10 for physical port
// 16 and 0x01 for port 1.
constexpr Wwn kSwitch1{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x01};
constexpr Wwn kSwitch2{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x02};
constexpr Wwn kHub{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x03};
constexpr Wwn kBridge{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x04};
constexpr Wwn kSwitchPort1{0x20, 0x01, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x01};
constexpr Wwn kSwitchEPort{0x20, 0x10, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x01};
constexpr Wwn kOtherEPort{0x20, 0x10, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x02};
// Port names with 0x00 0xE0 in bytes 2 and 3 are taken for adapter ports.
constexpr Wwn kE0Port{0x21, 0x00, 0x00, 0xe0, 0x8b, 0x00, 0x00, 0x01};
constexpr Wwn kE0Node{0x20, 0x00, 0x00, 0xe0, 0x8b, 0x00, 0x00, 0x01};
// Bytes 2 and 3 are 0x0E 0x80 here, close to the adapter pattern but not equal to it. A port of
// this name is taken for an adapter port by neither display nor merge.
constexpr Wwn kTargetPort{0x50, 0x06, 0x0e, 0x80, 0x12, 0x34, 0x56, 0x01};
constexpr Wwn kTargetNode{0x50, 0x06, 0x0e, 0x80, 0x12, 0x34, 0x56, 0x00};
// The adapter port's own name lacks the 0x00 0xE0 pattern. It is therefore recognized by a lookup
// among the known adapters or by the element type, not by its bytes.
constexpr Wwn kOwnPort{0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x13};
constexpr Wwn kOwnNode{0x20, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x13};

std::string colon(const Wwn& w) { return morix::colon_wwn(w.data()).data(); }

template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
    // A text that fills the field leaves no terminator, which is how several tests make full
    // fields. A shorter one ends in zeros because the records start out zeroed.
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// Links `item` at the end of the chain that starts at `head`.
template <class T>
void link_last(T*& head, T& item) {
    // Works on the address of the link, so the first item and later ones take the same path. The
    // item's own next link must be null, or a foreign chain would come along with it.
    T** tail = &head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = &item;
}

// Topology records owned by the test, linked as the fabric scan links them.
class Records {
public:
    // A new element starts zeroed and belongs to no list. Its next link is set only by the list
    // function, so ports and addresses can be added before or after it is placed in a slot.
    TopoElement& element(std::uint8_t type, const Wwn& name, std::uint8_t domain = 0) {
        TopoElement& e = elements_.emplace_back();
        std::memcpy(e.name, name.data(), 8);
        e.type = type;
        e.domainId = domain;
        return e;
    }
    // Keeps portCount in step with the chain, since the displays print the count. The default type
    // 0x81 is the one shown as F_Port for a switch.
    TopoPort& port(TopoElement& element, const Wwn& name, std::uint8_t type = 0x81) {
        TopoPort& p = ports_.emplace_back();
        std::memcpy(p.portName, name.data(), 8);
        p.portType = type;
        link_last(element.ports, p);
        ++element.portCount;
        return p;
    }
    // Appends, so the displays show attached ports in the order of these calls. No count is kept
    // for them, and a node name left out stays all zeros.
    TopoAttachedPort& attach(TopoPort& port, const Wwn& name, std::uint8_t deviceType, const Wwn& node = {}) {
        TopoAttachedPort& a = attached_.emplace_back();
        std::memcpy(a.portName, name.data(), 8);
        std::memcpy(a.nodeName, node.data(), 8);
        a.deviceType = deviceType;
        link_last(port.attached, a);
        return a;
    }
    // Puts the new address in front, unlike ports and attached ports. The one added last is
    // therefore the first in the chain, and that is the one GetSwitchIP reads.
    TopoMgmtAddress& address(TopoElement& element, std::string_view text) {
        TopoMgmtAddress& m = addresses_.emplace_back();
        put(m.address, text);
        // The length is held in one byte and capped at 254. A text of exactly that size fills the
        // field with no terminator, so readers have to go by the length.
        m.length = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 254));
        m.next = element.mgmtAddresses;
        element.mgmtAddresses = &m;
        return m;
    }
    // Rewires the next links of the given elements, so an element can stand in only one list at a
    // time. The last element's link is left as it is, which is null for a record that was in no
    // list before.
    TopoList& list(std::initializer_list<TopoElement*> elements) {
        TopoList& l = lists_.emplace_back();
        TopoElement** tail = &l.first;
        for (TopoElement* e : elements) {
            *tail = e;
            tail = &e->next;
        }
        return l;
    }

private:
    // Deques keep existing elements in place when more are added at the end. The references handed
    // out and the links between records depend on it; a vector would move them.
    std::deque<TopoElement> elements_;
    std::deque<TopoPort> ports_;
    std::deque<TopoAttachedPort> attached_;
    std::deque<TopoMgmtAddress> addresses_;
    std::deque<TopoList> lists_;
};

// What zefxPrint wrote while `call` ran, one entry per line.
Lines console_of(const std::function<void()>& call) {
    // Splits the output at line feeds, so an expected entry is a whole console line without its
    // end, however many calls printed it.
    return vhtest::console_of(call, vhtest::Sinks::print, vhtest::Pieces::split);
}

// What zefxPrint wrote while `call` ran, as one text.
std::string text_of(const std::function<void()>& call) {
    // Joins the pieces without splitting, which keeps the exact text for the XML parser and for
    // comparisons of header and footer.
    return xmltest::joined(vhtest::console_of(call, vhtest::Sinks::print));
}

// Whether `want` stands in `lines` as consecutive lines, each line starting
// with its entry.
bool has_run(const Lines& lines, const Lines& want) {
    // Only the start of each line is compared. An entry can therefore leave off a value that
    // depends on the host, such as a driver version, while still fixing the position of its label
    // within the run.
    if (want.empty() || lines.size() < want.size()) return want.empty();
    for (std::size_t i = 0; i + want.size() <= lines.size(); ++i) {
        bool all = true;
        for (std::size_t j = 0; j < want.size() && all; ++j) all = lines[i + j].rfind(want[j], 0) == 0;
        if (all) return true;
    }
    return false;
}

// Compares whole lines, unlike has_run, so a label given alone matches only a line with an empty
// value.
std::size_t count_of(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Elements of `name` below `node` in document order.
std::vector<const xmlNode*> elements_named(const xmlNode* node, const char* name) {
    // Walks the given node and the siblings after it, and goes into the children of each. To
    // search inside one element, pass its children; passing the element itself would also bring in
    // its later siblings.
    std::vector<const xmlNode*> found;
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            found.push_back(n);
        const auto below = elements_named(n->children, name);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

// An XML report without content: the header and the success footer.
std::string frame() {
    // The smallest complete report. Displays that have nothing to show must produce exactly this
    // text when they are asked for the envelope.
    return text_of([] {
        XML_EmitMainHeader();
        XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    });
}

// The lists and array slots a test filled are emptied after it; the records
// are the test's own.
class TopologyTest : public ::testing::Test {
protected:
    // Runs before records_ is destroyed, which matters because the merged copies share their ports
    // with those records. The slots are only set to null, as the lists in them belong to the test,
    // and both XML flags are reset for the next test.
    void TearDown() override {
        FreeInterConnectElementList();
        FreeInterConnectElementSwitchList();
        FreeInterConnectElementLocalList();
        for (TopoList*& slot : g_topoArray) slot = nullptr;
        bXmlOutPut = 0;
        bXmlOutPut2 = 0;
    }
    // The pointers refer to the merged copies and hold until the list is freed. They come in the
    // order in which the merge added them.
    static std::vector<const TopoElement*> listed() {
        std::vector<const TopoElement*> all;
        for (const TopoElement* e = g_ptrIEList; e != nullptr; e = e->next) all.push_back(e);
        return all;
    }
    // Owns everything the tests put into the slots. As a member it outlives TearDown, so the
    // global lists are emptied while these records still exist.
    Records records_;
};

// ---- merge and lists ----------------------------------------------------------

TEST_F(TopologyTest, MergeKeepsEachSwitchOnceFromTheLowestSlot) {
    // Both views carry the same switch name but different ports, 1 in the low slot and the E_Port
    // in the high one. The port that turns up in the merged list tells which view was kept.
    TopoElement& low = records_.element(1, kSwitch1, 1);
    TopoPort& lowView = records_.port(low, kSwitchPort1);
    TopoElement& high = records_.element(1, kSwitch1, 1);
    records_.port(high, kSwitchEPort, 0x84);
    TopoElement& hub = records_.element(2, kHub);
    // A port without fabric: its pseudo element carries no name of its own.
    TopoElement& own = records_.element(TOPO_HOST_ADAPTER_TYPE, Wwn{});
    records_.port(own, kOwnPort);
    // Unknown elements: one with an adapter-like port name among others, one without.
    TopoElement& adapterLike = records_.element(0, Wwn{0xaa});
    // The first port marks the element as adapter-like and the second gives it its name: the
    // merged copy is expected with the adapter type but named kTargetPort. One matching port among
    // several is enough to change the type.
    records_.port(adapterLike, kE0Port);
    records_.port(adapterLike, kTargetPort);
    TopoElement& unknown = records_.element(0, Wwn{0xbb});
    records_.port(unknown, kTargetPort);
    // A type without special handling and without ports. It must come through with its own name
    // and type, since there is no port to take a name from.
    TopoElement& vendor = records_.element(0x40, Wwn{0xcc});
    TopoElement& unseen = records_.element(1, kSwitch2);

    // Slots 0 and 31 are the ends of the range that is merged, and slot 32 lies just beyond it.
    // The switch placed there must stay out of the merged list and out of the switch list.
    g_topoArray[0] = &records_.list({&low, &own});
    g_topoArray[3] = &records_.list({&high, &hub, &adapterLike});
    g_topoArray[31] = &records_.list({&unknown, &vendor});
    g_topoArray[32] = &records_.list({&unseen});
    CopyHostTopology();

    struct Want {
        std::uint8_t type;
        Wwn name;
    };
    // The order is that of the slots, then of the elements in each. The entries at index 3 and 4
    // both end up with the name kTargetPort and both stay, so a name taken from a port does not
    // remove a later element that takes the same one.
    const std::vector<Want> wants{{1, kSwitch1}, {TOPO_HOST_ADAPTER_TYPE, kOwnPort}, {2, kHub},
                                  {TOPO_HOST_ADAPTER_TYPE, kTargetPort}, {0, kTargetPort}, {0x40, Wwn{0xcc}}};
    const auto all = listed();
    ASSERT_EQ(all.size(), wants.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->type, wants[i].type) << i;
        EXPECT_EQ(std::memcmp(all[i]->name, wants[i].name.data(), 8), 0) << i << ": " << colon(wants[i].name);
    }
    // The lowest slot's view of the switch, shared with the array's records.
    EXPECT_EQ(all[0]->ports, &lowView);
    // The list holds a copy of the element, while the ports stay those of the array. That lets the
    // merge give a copy a new type or name without touching the scan's record.
    EXPECT_NE(all[0], &low);
    EXPECT_EQ(all[0]->domainId, 1);
    // The array's own records are untouched by the merge.
    EXPECT_EQ(own.type, TOPO_HOST_ADAPTER_TYPE);
    // This record was listed with the adapter type and another name. Both changes were made to the
    // copy alone.
    EXPECT_EQ(adapterLike.type, 0);
    EXPECT_EQ(adapterLike.name[0], 0xaa);

    // Adding a listed switch again adds nothing and answers the head.
    EXPECT_EQ(AddElementToInterConnectElementList(&high), g_ptrIEList);
    EXPECT_EQ(listed().size(), wants.size());
    // The lookup goes by name through the list it is given, so the same function can serve any
    // element list.
    EXPECT_EQ(FindElementInInterConnectElementList(kHub.data(), g_ptrIEList), all[2]);
    EXPECT_EQ(FindElementInInterConnectElementList(kSwitch2.data(), g_ptrIEList), nullptr);
    BuildHostTopology(nullptr);
    EXPECT_EQ(listed().size(), wants.size());

    // The element type 0x40 and the plain unknown element print nothing.
    EXPECT_TRUE(console_of([&] { PrintElement(g_ptrIEList->next->next->next->next); }).empty());
    // This is the entry at index 5, the one of type 0x40. The line before reaches index 4, the
    // unknown element whose only port is not adapter-like.
    EXPECT_TRUE(console_of([&] { PrintElement(g_ptrIEList->next->next->next->next->next); }).empty());

    // The switch list: switches, hubs and bridges of slots 0 to 31, once each.
    BuildSwitchOnlyTopology();
    // Two, because kSwitch1 counts once for its two views and the hub counts as well. The adapter
    // elements, the unknown ones and slot 32 add nothing.
    EXPECT_EQ(GetNumberOfConnectSwitch(), 2u);
    EXPECT_EQ(std::memcmp(g_ptrIESwitchList->name, kSwitch1.data(), 8), 0);
    EXPECT_EQ(g_ptrIESwitchList->ports, &lowView);
    // An element of the wrong type is passed over, and the answer is the unchanged head. A null
    // answer is thus left for a copy that could not be allocated.
    EXPECT_EQ(AddSwitchElementToInterConnectSwitchList(&own), g_ptrIESwitchList);
    EXPECT_EQ(GetNumberOfConnectSwitch(), 2u);

    FreeInterConnectElementList();
    FreeInterConnectElementSwitchList();
    EXPECT_EQ(g_ptrIEList, nullptr);
    EXPECT_EQ(g_ptrIESwitchList, nullptr);
    EXPECT_EQ(GetNumberOfConnectSwitch(), 0u);
    // Freeing the merged lists releases only the copies. The ports they shared are still linked to
    // the array's element, which the scan still needs.
    EXPECT_EQ(low.ports, &lowView);
}

TEST_F(TopologyTest, CopyThatCannotBeAllocatedLeavesTheListAsItWas) {
    TopoElement& first = records_.element(1, kSwitch1);
    TopoElement& second = records_.element(1, kSwitch2);
    // The list holds one entry before the failure, so the test can tell a list left alone from one
    // that was emptied.
    ASSERT_NE(AddElementToInterConnectElementList(&first), nullptr);
    morix::seams::fail_nth_allocation(1);
    // Null means that the copy failed, while an element already listed gives the head. The failing
    // allocation is armed again before each call that should meet it.
    EXPECT_EQ(AddElementToInterConnectElementList(&second), nullptr);
    EXPECT_EQ(listed().size(), 1u);
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(AddSwitchElementToInterConnectSwitchList(&second), nullptr);
    EXPECT_EQ(g_ptrIESwitchList, nullptr);
    // The merge goes on with the next element.
    g_topoArray[0] = &records_.list({&second, &first});
    // The entry from the start of the test is freed first. Otherwise kSwitch1 would already be
    // listed and the single entry below would prove nothing about the merge.
    FreeInterConnectElementList();
    morix::seams::fail_nth_allocation(1);
    CopyHostTopology();
    // The copy of kSwitch2, the first element in the slot, fails. The only entry is then kSwitch1,
    // which shows that the loop did not stop at the failure.
    ASSERT_EQ(listed().size(), 1u);
    EXPECT_EQ(std::memcmp(g_ptrIEList->name, kSwitch1.data(), 8), 0);
    // A local-list entry that cannot be had: nothing appended, still 0.
    morix::seams::fail_nth_allocation(1);
    // The return value is 0 here just as after a successful insert, so a caller can learn of the
    // failure only by looking the entry up.
    EXPECT_EQ(InsertInterConnectElementToLocalList(kSwitch1.data(), kSwitch2.data(), 1), 0);
    EXPECT_EQ(g_interConnectElementList, nullptr);
}

TEST_F(TopologyTest, LocalListInsertFindAndDelete) {
    const Wwn d1{0xd1}, d2{0xd2}, d3{0xd3};
    // Three devices under one switch, so that the middle entry, the head and the last entry left
    // can be removed in turn.
    for (const Wwn* device : {&d1, &d2, &d3})
        EXPECT_EQ(InsertInterConnectElementToLocalList(kSwitch1.data(), device->data(), 0x5a), 0);
    // The search key is the device name. The switch name is stored in the entry too, but looking
    // for it finds nothing, as a later line checks.
    LocalInterConnectEntry* second = FindEntryFromInterConnectElementLocalList(d2.data());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::memcmp(second->switchName, kSwitch1.data(), 8), 0);
    EXPECT_EQ(second->keptByte, 0x5a);
    // An insert fills in the two names and the kept byte. The domain and the serial number start
    // out as zeros.
    EXPECT_EQ(second->domainId, 0);
    EXPECT_EQ(second->serialNumber[0], '\0');
    EXPECT_EQ(FindEntryFromInterConnectElementLocalList(kSwitch1.data()), nullptr);

    // A pair the list does not hold (the right device under another switch).
    EXPECT_EQ(DeleteEntryFromInterConnectElementLocalList(kSwitch2.data(), d2.data(), 0x5a), -1);
    // The entry was stored with 0x5a and is removed with 0, so the last argument does not take
    // part in the match. The entry lies behind the head, and the answer is 1; removing the head
    // gives 0 below.
    EXPECT_EQ(DeleteEntryFromInterConnectElementLocalList(kSwitch1.data(), d2.data(), 0), 1);
    EXPECT_EQ(FindEntryFromInterConnectElementLocalList(d2.data()), nullptr);
    EXPECT_EQ(DeleteEntryFromInterConnectElementLocalList(kSwitch1.data(), d1.data(), 0), 0);
    ASSERT_NE(g_interConnectElementList, nullptr);
    // With the second entry gone and then the first, the head has to move on to the third. A link
    // lost in either step would leave an empty list or a wrong name here.
    EXPECT_EQ(g_interConnectElementList->deviceName[0], 0xd3);
    EXPECT_EQ(DeleteEntryFromInterConnectElementLocalList(kSwitch1.data(), d3.data(), 0), 0);
    EXPECT_EQ(g_interConnectElementList, nullptr);
    // On an empty list the answer is -1, the same as for a pair that the list does not hold.
    EXPECT_EQ(DeleteEntryFromInterConnectElementLocalList(kSwitch1.data(), d3.data(), 0), -1);

    EXPECT_EQ(InsertInterConnectElementToLocalList(kSwitch1.data(), d1.data(), 0), 0);
    EXPECT_EQ(InsertInterConnectElementToLocalList(kSwitch1.data(), d2.data(), 0), 0);
    FreeInterConnectElementLocalList();
    EXPECT_EQ(g_interConnectElementList, nullptr);
}

TEST_F(TopologyTest, ConnectedSwitchesSkipOtherTypesAndLocalNames) {
    TopoElement& hba = records_.element(TOPO_HOST_ADAPTER_TYPE, kOwnPort);
    TopoElement& first = records_.element(1, kSwitch1, 1);
    TopoElement& unknown = records_.element(0, Wwn{0xbb});
    TopoElement& known = records_.element(1, kSwitch2, 2);
    TopoElement& hub = records_.element(2, kHub, 0x21);
    TopoElement& bridge = records_.element(3, kBridge, 4);
    TopoList& list = records_.list({&hba, &first, &unknown, &known, &hub, &bridge});
    // The local list holds kSwitch2 as the device and kSwitch1 as the switch. Only kSwitch2 is
    // left out of the output, so it is the device name that counts.
    ASSERT_EQ(InsertInterConnectElementToLocalList(kSwitch1.data(), kSwitch2.data(), 0), 0);

    const std::string rule(33, '=');
    const Lines banner{rule, "= Connected Switch(es)          =", rule};
    Lines want;
    // Builds the expected block for one element. The banner stands before each element, not once
    // for the whole list.
    const auto block = [&](const char* head, const Wwn& name, const char* domain) {
        want.insert(want.end(), banner.begin(), banner.end());
        want.insert(want.end(), {head, "    World Wide Name          : " + colon(name),
                                 std::string("    Domain ID                : ") + domain,
                                 "    Management ID            : 0"});
    };
    // The numbers run 1, 3, 4. The adapter and the unknown element are not counted, while kSwitch2
    // uses up number 2 although it is not shown.
    block("1 - Switch", kSwitch1, "1 (0x1)");
    // The domain appears in decimal and in hex, and 0x21 gives different digits in the two forms.
    // With 1 or 4 a mix-up would not be seen.
    block("3 - Hub", kHub, "33 (0x21)");
    block("4 - Bridge", kBridge, "4 (0x4)");
    EXPECT_EQ(console_of([&] { GetConnectedSwitch(&list); }), want);
    EXPECT_TRUE(console_of([] { GetConnectedSwitch(nullptr); }).empty());
}

TEST_F(TopologyTest, SwitchAddressFromTheFirstManagementAddress) {
    struct Case {
        const char* address;
        const char* ip;
    };
    // The rows fit one rule: the address is what follows the second slash, with any further
    // slashes left out. So a/b/c gives c, a text with fewer than two slashes gives nothing, and
    // the path in the fifth-to-last characters of a longer address is joined straight to the host
    // part.
    const Case cases[] = {
        {"http://10.20.0.1", "10.20.0.1"},
        {"http://10.20.0.1/", "10.20.0.1"},
        {"10.20.0.1", ""},
        {"/", ""},
        {"a/b/c", "c"},
        {"https://[fe80::1]/mgmt/", "[fe80::1]mgmt"},
    };
    for (const Case& c : cases) {
        Records records;
        TopoElement& e = records.element(1, kSwitch1);
        records.address(e, c.address);
        char ip[TOPOLOGY_SWITCH_IP_SIZE];
        // The buffer is filled with x first. A result without its terminator would then run on
        // into the filling and fail the comparison, where a zeroed buffer would hide it.
        std::memset(ip, 'x', sizeof ip);
        EXPECT_EQ(GetSwitchIP(&e, ip), 0) << c.address;
        EXPECT_STREQ(ip, c.ip) << c.address;
    }
    // A full 254-byte address without "/" and without terminator.
    Records records;
    TopoElement& full = records.element(1, kSwitch1);
    records.address(full, std::string(254, 'a'));
    char ip[TOPOLOGY_SWITCH_IP_SIZE] = "untouched";
    // An address that exists but has no slash still gives 0, with an empty text. The buffer is
    // written in this case, so the earlier content must be gone.
    EXPECT_EQ(GetSwitchIP(&full, ip), 0);
    EXPECT_STREQ(ip, "");
    // Only the first address counts; without one the buffer stays as it was.
    std::strcpy(ip, "untouched");
    TopoElement& none = records.element(1, kSwitch2);
    // The answer 1 means that there is no address to read. The buffer is left alone then, so a
    // caller has to test the result before using the text.
    EXPECT_EQ(GetSwitchIP(&none, ip), 1);
    EXPECT_EQ(GetSwitchIP(nullptr, ip), 1);
    EXPECT_STREQ(ip, "untouched");
}

TEST_F(TopologyTest, CleanupTopologyFreesTheViewsOwnList) {
    auto zalloc = [](std::size_t size) { return CoreZMalloc(size); };
    // The records come from CoreZMalloc because the cleanup frees each of them. Those of the
    // Records class live in deques and must not be given to it.
    auto* head = static_cast<TopoList*>(zalloc(sizeof(TopoList)));
    auto* element = static_cast<TopoElement*>(zalloc(sizeof(TopoElement)));
    auto* address = static_cast<TopoMgmtAddress*>(zalloc(sizeof(TopoMgmtAddress)));
    auto* port = static_cast<TopoPort*>(zalloc(sizeof(TopoPort)));
    auto* attached = static_cast<TopoAttachedPort*>(zalloc(sizeof(TopoAttachedPort)));
    auto* second = static_cast<TopoElement*>(zalloc(sizeof(TopoElement)));
    ASSERT_TRUE(head && element && address && port && attached && second);
    std::memset(address->address, 'a', sizeof address->address);  // no terminator
    address->length = 254;
    // The chain has each kind of record once and a second, bare element. The cleanup has to follow
    // the addresses, ports and attached ports of one element and still reach the next.
    head->first = element;
    element->mgmtAddresses = address;
    element->ports = port;
    element->next = second;
    port->attached = attached;
    // From here on the list belongs to the view, and the test must not use the records after the
    // cleanup.
    g_ptrTopologyList = head;
    CleanupTopology();  // ASan's leak check sees anything left
    EXPECT_EQ(g_ptrTopologyList, nullptr);
    // The pointer was reset by the first call, so a repeated cleanup finds nothing to free. A null
    // list given directly is accepted as well.
    CleanupTopology();
    CleanupTopologyList(nullptr);
}

// ---- displays of hand-built elements ---------------------------------------------

// A switch with its E_Port and an F_Port carrying every attached-port form
// that needs no device database.
struct SampleSwitch {
    // The element is a reference into the given records, so those must outlive the sample. The
    // console and the XML test build the same switch, which keeps their two expected outputs
    // comparable.
    explicit SampleSwitch(Records& r) : element(r.element(1, kSwitch1, 17)) {
        element.beaconState = 1;
        r.address(element, "http://10.20.0.1");
        TopoPort& eport = r.port(element, kSwitchEPort, 0x84);
        eport.physicalPortNumber = 16;
        eport.portState = 1;
        eport.txType = 3;
        eport.moduleType = 4;
        // The attached device has the adapter type, but the port it hangs on is an E_Port, so the
        // display calls it an ISL. The port type decides before the device's name is looked at.
        r.attach(eport, kOtherEPort, TOPO_HOST_ADAPTER_TYPE);
        TopoPort& fport = r.port(element, kSwitchPort1, 0x81);
        fport.physicalPortNumber = 1;
        fport.portState = 2;
        // Code 0 is outside the named TX and module codes and gives the reserved texts. State 2 is
        // Offline for a switch port.
        fport.txType = 0;
        fport.moduleType = 0;
        // Two attached ports of the adapter type that differ by name. The one with 00 E0 in its
        // name is shown as an initiator, the other as a target, both without host data because no
        // adapter database lists them.
        r.attach(fport, kE0Port, TOPO_HOST_ADAPTER_TYPE);
        r.attach(fport, kSwitch2, TOPO_HOST_ADAPTER_TYPE);
        TopoAttachedPort& disk = r.attach(fport, kTargetPort, 0, kTargetNode);
        // These four texts fill their fields completely, so there is no terminator behind them. A
        // display that copies until a zero byte would run into the next field and show both texts.
        put(disk.vendorId, "VENDOR12");
        put(disk.productId, "PRODUCT-16-CHARS");
        put(disk.productRevision, "R1.0");
        put(disk.serialNumber, std::string(64, 's'));
        TopoAttachedPort& tape = r.attach(fport, Wwn{0x50, 1, 4}, 1, Wwn{0x50, 1, 3});
        put(tape.vendorId, "TAPE");
        // Device type 8 is neither 0 nor 1 and is shown as a plain target, with empty texts for
        // vendor, product, revision and serial number.
        r.attach(fport, Wwn{0x50, 9}, 8, Wwn{0x50, 8});
    }
    TopoElement& element;
};

// The block of an attached target or tape, with the blank line that ends it. Labels are printed
// even when the text behind them is empty.
Lines target_lines(const char* kind, const Wwn& node, const Wwn& port, const char* vendor, const char* product,
                   const char* revision, const std::string& serial) {
    return {std::string("\tTarget/Initiator       : ") + kind,
            "\tNode Name              : " + colon(node),
            "\tPort Name              : " + colon(port),
            std::string("\tVendor Id              : ") + vendor,
            std::string("\tProduct Id             : ") + product,
            std::string("\tProduct Revision       : ") + revision,
            "\tProduct Serial Number  : " + serial,
            ""};
}

TEST_F(TopologyTest, ConsoleSwitchWithEveryUnlistedAttachedForm) {
    SampleSwitch sample(records_);
    const std::string rule33(33, '='), rule29(29, '='), rule24 = "  " + std::string(24, '=');
    // The comparison covers the whole output, so it also fixes how often the banners come: the one
    // for port information once per element, the one for attached ports once per port.
    Lines want{rule33,
               "= InterConnect Element          =",
               rule33,
               "Type                     : Switch",
               "World Wide Name          : 10:00:00:05:1e:4a:20:01",
               "Domain ID                : 17 (0x11)",
               "Management ID            : 0",
               "IP Address               : 10.20.0.1",
               "Beacon Status            : On",
               rule29,
               "= Port Information        =",
               rule29,
               rule29,
               "Physical Port Number     : 16",
               rule29,
               "  Port Name              : 20:10:00:05:1e:4a:20:01",
               "  Port state             : Online",
               "  Port Type              : E_Port",
               "  TX Port Type           : Short wave laser - SN (850nm)",
               "  Port Module Type       : Embedded",
               rule24,
               "  =  Attached Port       =",
               rule24,
               "\tTarget/Initiator       : ISL",
               "\tPort Name              : 20:10:00:05:1e:4a:20:02",
               "\tHost                   : Data Unvailable",
               rule29,
               "Physical Port Number     : 1",
               rule29,
               "  Port Name              : 20:01:00:05:1e:4a:20:01",
               "  Port state             : Offline",
               "  Port Type              : F_Port",
               "  TX Port Type           : Reserved TX Port Type",
               "  Port Module Type       : Reserved Module Type",
               rule24,
               "  =  Attached Port       =",
               rule24,
               "\tTarget/Initiator       : Initiator",
               "\tPort Name              : 21:00:00:e0:8b:00:00:01",
               "\tHost                   : Data Unvailable",
               "\tTarget/Initiator       : Target",
               "\tPort Name              : 10:00:00:05:1e:4a:20:02",
               "\tHost                   : Data Unvailable"};
    const auto add = [&](const Lines& more) { want.insert(want.end(), more.begin(), more.end()); };
    // The three storage devices follow in the order in which the sample attached them, after the
    // two adapter forms of the same port.
    add(target_lines("Target", kTargetNode, kTargetPort, "VENDOR12", "PRODUCT-16-CHARS", "R1.0", std::string(64, 's')));
    add(target_lines("Tape", Wwn{0x50, 1, 3}, Wwn{0x50, 1, 4}, "TAPE", "", "", ""));
    add(target_lines("Target", Wwn{0x50, 8}, Wwn{0x50, 9}, "", "", "", ""));
    EXPECT_EQ(console_of([&] { PrintElement(&sample.element); }), want);
}

TEST_F(TopologyTest, XmlSwitchWithEveryUnlistedAttachedForm) {
    SampleSwitch sample(records_);
    // The entries are the pieces as printed, each with its line feed, because this output is
    // caught without splitting. The port count stands in the XML form of a switch but not in the
    // console form.
    const Lines want{
        "<InterConnectElement Type=\"Switch\">\n",
        "<Switch WWPN=\"10:00:00:05:1e:4a:20:01\"\n",
        "DomainID=\"17 (0x11)\"\n",
        "ManagementID=\"0\"\n",
        "IPAddress=\"10.20.0.1\"\n",
        "PortCount=\"2\"\n",
        "BeaconStatus=\"On\"/>\n",
        "\t<PhysicalPortInformation>\n",
        "\t<PhysicalPort Number=\"16\">\n",
        "\t<Port WWPN=\"20:10:00:05:1e:4a:20:01\"\n",
        "\tState=\"Online\"\n",
        "\tType=\"E_Port\"\n",
        "\tTXPortType=\"Short wave laser - SN (850nm)\"\n",
        "\tModuleType=\"Embedded\"/>\n",
        "\t<AttachedPort Type=\"ISL\">\n",
        "\t<HBA PortName=\"20:10:00:05:1e:4a:20:02\"\n",
        "\tHost=\"DataUnavailable\"/>\n",
        "\t</AttachedPort>\n",
        "\t</PhysicalPort>\n",
        "\t<PhysicalPort Number=\"1\">\n",
        "\t<Port WWPN=\"20:01:00:05:1e:4a:20:01\"\n",
        "\tState=\"Offline\"\n",
        "\tType=\"F_Port\"\n",
        "\tTXPortType=\"Reserved TX Port Type\"\n",
        "\tModuleType=\"Reserved Module Type\"/>\n",
        "\t<AttachedPort Type=\"Initiator\">\n",
        "\t<HBA PortName=\"21:00:00:e0:8b:00:00:01\"\n",
        "\tHost=\"DataUnavailable\"/>\n",
        "\t</AttachedPort>\n",
        "\t<AttachedPort Type=\"Target\">\n",
        "\t<HBA PortName=\"10:00:00:05:1e:4a:20:02\"\n",
        "\tHost=\"DataUnavailable\"/>\n",
        "\t</AttachedPort>\n",
        "\t<AttachedPort Type=\"Target\">\n",
        "\t<Target NodeName=\"50:06:0e:80:12:34:56:00\"\n",
        "\tPortName=\"50:06:0e:80:12:34:56:01\"\n",
        "\tVendorId=\"VENDOR12\"\n",
        "\tProductId=\"PRODUCT-16-CHARS\"\n",
        "\tProductRevision=\"R1.0\"\n",
        "\tProductSerialNumber=\"" + std::string(64, 's') + "\"/>\n",
        "\t</AttachedPort>\n",
        "\t<AttachedPort Type=\"Tape\">\n",
        "\t<Tape NodeName=\"50:01:03:00:00:00:00:00\"\n",
        "\tPortName=\"50:01:04:00:00:00:00:00\"\n",
        "\tVendorId=\"TAPE\"\n",
        "\tProductId=\"\"\n",
        "\tProductRevision=\"\"\n",
        "\tProductSerialNumber=\"\"/>\n",
        "\t</AttachedPort>\n",
        "\t<AttachedPort Type=\"Target\">\n",
        "\t<Target NodeName=\"50:08:00:00:00:00:00:00\"\n",
        "\tPortName=\"50:09:00:00:00:00:00:00\"\n",
        "\tVendorId=\"\"\n",
        "\tProductId=\"\"\n",
        "\tProductRevision=\"\"\n",
        "\tProductSerialNumber=\"\"/>\n",
        "\t</AttachedPort>\n",
        "\t</PhysicalPort>\n",
        "\t</PhysicalPortInformation>\n",
        "\t</InterConnectElement>\n",
    };
    // With 0 as the second argument only the element is written, without header and footer. The
    // element's own tag then serves as the root for the parser.
    const Lines got = vhtest::console_of([&] { XML_PrintElement(&sample.element, 0); }, vhtest::Sinks::print);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(xmltest::parsed(got));
}

// An HBA element of two ports that the device database does not list, one
// with an attached adapter-like port and one with a target.
TEST_F(TopologyTest, HbaElementOutsideTheDeviceDatabase) {
    TopoElement& hba = records_.element(TOPO_HOST_ADAPTER_TYPE, Wwn{});
    put(hba.serialNumber, std::string(64, '7'));  // full field, no terminator
    // The beacon code 100 has a text of its own, Unsupported. It is an exact code and not the
    // default, which is Unknown.
    hba.beaconState = 100;
    TopoPort& first = records_.port(hba, kOwnPort);
    std::memcpy(first.nodeName, kOwnNode.data(), 8);
    first.portType = 5;
    // An HBA element reads its codes from other tables than a switch does: state 2 is Online here
    // and Offline there, and type 5 is an N_Port.
    first.portState = 2;
    records_.attach(first, kE0Port, TOPO_HOST_ADAPTER_TYPE, kE0Node);
    TopoPort& second = records_.port(hba, kE0Port);
    // Type 0 and state 9 are not named in the HBA tables, so both show as Unknown. The port also
    // has no node name, which is printed as zeros rather than left out.
    second.portType = 0;
    second.portState = 9;
    records_.attach(second, kTargetPort, 0, kTargetNode);
    // The displays print this count in the block of each port, so the expected outputs below hold
    // the number 2 twice.
    ASSERT_EQ(hba.portCount, 2u);

    const std::string rule33(33, '='), rule24 = "  " + std::string(24, '=');
    const std::string serial(64, '7');
    // The banner and the type come once. The serial number, the port count and the beacon state
    // belong to the element but are repeated with every port.
    Lines want{rule33,
               "= InterConnect Element          =",
               rule33,
               "Type                     : HBA",
               "World Wide Node Name     : " + colon(kOwnNode),
               "World Wide Port Name     : " + colon(kOwnPort),
               "Serial Number            : " + serial,
               "Number of Port           : 2",
               "Beacon status            : Unsupported",
               "Port Type                : N_Port",
               "Port State               : Online",
               rule24,
               "  =  Attached Port       =",
               rule24,
               "\tTarget/Initiator       : Initiator",
               "\tPort Name              : " + colon(kE0Port),
               "\tHost                   : External Host",
               "World Wide Node Name     : 00:00:00:00:00:00:00:00",
               "World Wide Port Name     : " + colon(kE0Port),
               "Serial Number            : " + serial,
               "Number of Port           : 2",
               "Beacon status            : Unsupported",
               "Port Type                : Unknown",
               "Port State               : Unknown",
               rule24,
               "  =  Attached Port       =",
               rule24};
    const Lines target = target_lines("Target", kTargetNode, kTargetPort, "", "", "", "");
    want.insert(want.end(), target.begin(), target.end());
    EXPECT_EQ(console_of([&] { PrintElement(&hba); }), want);

    const Lines xml = vhtest::console_of([&] { XML_PrintElement(&hba, 0); }, vhtest::Sinks::print);
    // One element encloses two HBA entries, each followed by its attached port. The text is
    // compared exactly, including which lines begin with a tab.
    const Lines wantXml{"<InterConnectElement Type=\"HBA\">\n",
                        "<HBA WWNN=\"" + colon(kOwnNode) + "\"\n",
                        "WWPN=\"" + colon(kOwnPort) + "\"\n",
                        "SerialNumber=\"" + serial + "\"\n",
                        "NumberofPort=\"2\"\n",
                        "BeaconStatus=\"Unsupported\"\n",
                        "PortType=\"N_Port\"\n",
                        "PortState=\"Online\"/>\n",
                        "\t<AttachedPort Type=\"Initiator\">\n",
                        "\t<HBA PortName=\"" + colon(kE0Port) + "\"\n",
                        "\tHost=\"External Host\"/>\n",
                        "</AttachedPort>\n",
                        "<HBA WWNN=\"00:00:00:00:00:00:00:00\"\n",
                        "WWPN=\"" + colon(kE0Port) + "\"\n",
                        "SerialNumber=\"" + serial + "\"\n",
                        "NumberofPort=\"2\"\n",
                        "BeaconStatus=\"Unsupported\"\n",
                        "PortType=\"Unknown\"\n",
                        "PortState=\"Unknown\"/>\n",
                        "\t<AttachedPort Type=\"Target\">\n",
                        "\t<Target NodeName=\"" + colon(kTargetNode) + "\"\n",
                        "\tPortName=\"" + colon(kTargetPort) + "\"\n",
                        "\tVendorId=\"\"\n",
                        "\tProductId=\"\"\n",
                        "\tProductRevision=\"\"\n",
                        "\tProductSerialNumber=\"\"/>\n",
                        "\t</AttachedPort>\n",
                        "\t</InterConnectElement>\n"};
    EXPECT_EQ(xml, wantXml);
    EXPECT_TRUE(xmltest::parsed(xml));
}

// One row of a code table: the code, its text, and where it shows.
struct CodeRow {
    // Wide enough for the beacon state, which is set without a cast. The setters for port fields
    // narrow the code to the byte that the record holds.
    std::uint32_t code;
    const char* text;
};

struct CodeTableCase {
    const char* what;
    // Writes the code into the one field under test and leaves the rest of the freshly made
    // element and port zeroed.
    std::function<void(TopoElement&, TopoPort&, std::uint32_t)> set;
    // Chooses the display form as well as the table. The port tables are spread over switch, hub
    // and bridge, so those three forms are each used by at least one case.
    std::uint8_t elementType;
    const char* console;  // the console label
    const char* xml;      // the XML attribute
    std::vector<CodeRow> rows;
};

std::vector<CodeTableCase> code_table_cases() {
    // Lies outside every named range and still fits into a byte, so it shows the default text of a
    // table for both wide and narrow fields.
    constexpr std::uint32_t other = 0xEE;
    // The rows hold each named code and then some that fall to the default. Gaps inside a table
    // are covered too, such as 4 in both port type tables, since a lookup by plain index would go
    // wrong exactly there.
    return {
        {"beacon state", [](TopoElement& e, TopoPort&, std::uint32_t c) { e.beaconState = c; }, 1,
         "Beacon Status            : ", "BeaconStatus",
         {{0, "Off"}, {1, "On"}, {100, "Unsupported"}, {2, "Unknown"}, {other, "Unknown"}}},
        {"switch port state", [](TopoElement&, TopoPort& p, std::uint32_t c) { p.portState = static_cast<std::uint8_t>(c); },
         1, "  Port state             : ", "State",
         {{0, "Unknown"}, {1, "Online"}, {2, "Offline"}, {3, "Testing"}, {4, "Fault"},
          {5, "Vendor specific/Reserved state"}, {other, "Vendor specific/Reserved state"}}},
        {"switch port type", [](TopoElement&, TopoPort& p, std::uint32_t c) { p.portType = static_cast<std::uint8_t>(c); },
         2, "  Port Type              : ", "Type",
         {{0, "Unknown"}, {1, "N_Port"}, {2, "NL_Port"}, {3, "F_NL Port"}, {0x7F, "NX_Port"}, {0x81, "F_Port"},
          {0x82, "FL_Port"}, {0x84, "E_Port"}, {0x85, "B_Port"}, {4, "Vendor Specific/Reserved Port Type."},
          {other, "Vendor Specific/Reserved Port Type."}}},
        {"TX port type", [](TopoElement&, TopoPort& p, std::uint32_t c) { p.txType = static_cast<std::uint8_t>(c); }, 3,
         "  TX Port Type           : ", "TXPortType",
         {{1, "Unknown"}, {2, "Long wave laser - LL (1550nm)"}, {3, "Short wave laser - SN (850nm)"},
          {4, "Long wave laser Cost reduced - LC (1310nm)"}, {5, "Electrical - EL"}, {0, "Reserved TX Port Type"},
          {other, "Reserved TX Port Type"}}},
        {"module type", [](TopoElement&, TopoPort& p, std::uint32_t c) { p.moduleType = static_cast<std::uint8_t>(c); },
         1, "  Port Module Type       : ", "ModuleType",
         {{1, "Unknown"}, {2, "Other"}, {3, "GBIC"}, {4, "Embedded"}, {5, "GLM"}, {6, "GBIC with serial number"},
          {7, "GBIC without serial number"}, {8, "SFP"}, {9, "SFP without serial number"}, {0, "Reserved Module Type"},
          {other, "Reserved Module Type"}}},
        {"HBA beacon state", [](TopoElement& e, TopoPort&, std::uint32_t c) { e.beaconState = c; },
         TOPO_HOST_ADAPTER_TYPE, "Beacon status            : ", "BeaconStatus",
         {{0, "Off"}, {1, "On"}, {100, "Unsupported"}, {other, "Unknown"}}},
        {"HBA port type", [](TopoElement&, TopoPort& p, std::uint32_t c) { p.portType = static_cast<std::uint8_t>(c); },
         TOPO_HOST_ADAPTER_TYPE, "Port Type                : ", "PortType",
         {{1, "Unknown"}, {2, "Other"}, {3, "Not Present"}, {5, "N_Port"}, {6, "NL_Port"}, {7, "FL_Port"},
          {8, "F_Port"}, {9, "E_Port"}, {10, "G_Port"}, {20, "L_Port"}, {21, "PTP"}, {4, "Unknown"}, {0, "Unknown"}}},
        {"HBA port state", [](TopoElement&, TopoPort& p, std::uint32_t c) { p.portState = static_cast<std::uint8_t>(c); },
         TOPO_HOST_ADAPTER_TYPE, "Port State               : ", "PortState",
         {{1, "Unknown"}, {2, "Online"}, {3, "Offline"}, {4, "ByPassed"}, {5, "Diagnostics"}, {6, "LinkDown"},
          {7, "Error"}, {8, "Loopback"}, {9, "Unknown"}, {0, "Unknown"}}},
    };
}

TEST_F(TopologyTest, EveryCodeTableRowInBothDisplays) {
    // The key 99 is the host adapter type. An element type missing from this map would throw at
    // the lookup.
    const std::map<std::uint8_t, std::string> typeNames{{1, "Switch"}, {2, "Hub"}, {3, "Bridge"}, {99, "HBA"}};
    for (const CodeTableCase& c : code_table_cases()) {
        for (const CodeRow& row : c.rows) {
            // New records for each row, so no code set by an earlier row remains in the element or
            // the port.
            Records records;
            TopoElement& e = records.element(c.elementType, kSwitch1);
            TopoPort& p = records.port(e, kOwnPort);
            c.set(e, p, row.code);
            const Lines console = console_of([&] { PrintElement(&e); });
            // One element with one port prints each label once, so a count of 1 means that the
            // right text stands behind the right label. A wrong text gives 0.
            EXPECT_EQ(count_of(console, c.console + std::string(row.text)), 1u) << c.what << " " << row.code;
            EXPECT_EQ(count_of(console, "Type                     : " + typeNames.at(c.elementType)), 1u) << c.what;

            const std::string xml = text_of([&] { XML_PrintElement(&e, 0); });
            const xmltest::Doc doc = xmltest::parse(xml);
            ASSERT_TRUE(doc) << xml;
            const xmlNode* root = xmlDocGetRootElement(doc.get());
            // The search includes the root itself, which is where the element stands when no
            // envelope is written.
            const auto top = elements_named(root, "InterConnectElement");
            ASSERT_EQ(top.size(), 1u) << xml;
            EXPECT_EQ(xmltest::attribute(top[0], "Type"), typeNames.at(c.elementType));
            // The attribute sits on the element, the port or the HBA element's own line.
            const char* holder = c.elementType == TOPO_HOST_ADAPTER_TYPE ? "HBA"
                                 : std::string_view(c.xml) == "BeaconStatus" ? typeNames.at(c.elementType).c_str()
                                                                             : "Port";
            // The attribute is looked for on the tag that should carry it. Finding the text
            // somewhere in the report would not show that it belongs to the port or to the
            // element.
            const xmlNode* node = xmltest::find_element(root, holder);
            ASSERT_NE(node, nullptr) << c.what << "\n" << xml;
            EXPECT_EQ(xmltest::attribute(node, c.xml), row.text) << c.what << " " << row.code;
        }
    }
}

TEST_F(TopologyTest, UndisplayedTypesWriteOnlyTheEnvelope) {
    TopoElement& unknown = records_.element(0, Wwn{0xbb});
    records_.port(unknown, kTargetPort);
    TopoElement& vendor = records_.element(0x80, Wwn{0xcc});
    // A null element is treated like one with an undisplayed type. Neither console nor bare XML
    // output may appear, but a report asked for with its envelope must still be complete.
    for (TopoElement* e : {&unknown, &vendor, static_cast<TopoElement*>(nullptr)}) {
        EXPECT_TRUE(console_of([&] { PrintElement(e); }).empty());
        EXPECT_TRUE(console_of([&] { XML_PrintElement(e, 0); }).empty());
        const Lines envelope = vhtest::console_of([&] { XML_PrintElement(e, 1); }, vhtest::Sinks::print);
        EXPECT_EQ(xmltest::joined(envelope), frame());
    }
}

// Bad records: a 254-byte address without "/" or holding one, elements
// without ports, 64-character serial numbers and other full text fields
// without terminator, texts that would break markup.
TEST_F(TopologyTest, BadRecordsStayWithinTheirFields) {
    TopoElement& bare = records_.element(1, kSwitch1);
    // 254 characters without a slash: the reader has to stop at the field's end and finds no
    // address. The element also has no ports, so its port count is 0.
    records_.address(bare, std::string(254, '9'));
    TopoElement& slashed = records_.element(2, kHub);
    // Two slashes and 252 characters fill the field exactly, which gives the longest address that
    // can come out of it.
    records_.address(slashed, "//" + std::string(252, 'h'));
    TopoElement& empty = records_.element(TOPO_HOST_ADAPTER_TYPE, Wwn{});
    put(empty.serialNumber, std::string(64, 'S'));
    TopoElement& hostile = records_.element(3, kBridge);
    TopoPort& port = records_.port(hostile, kSwitchPort1);
    TopoAttachedPort& a = records_.attach(port, kTargetPort, 0, kTargetNode);
    // The texts hold the characters that XML reserves, and the product text tries to close the
    // surrounding tag. The vendor, revision and serial texts also fill their fields, so a missing
    // terminator and markup are tried together.
    put(a.vendorId, "A&B<C\"D>");
    put(a.productId, "</Target><x a=\"");
    put(a.productRevision, "'&\t<");
    put(a.serialNumber, std::string(63, '&') + "<");

    // All four elements are printed in one go, so damage done by one record would also show in the
    // elements after it.
    const Lines console = console_of([&] {
        for (TopoElement* e : {&bare, &slashed, &empty, &hostile}) PrintElement(e);
    });
    // This line has nothing behind its label and comes from the first element, whose address holds
    // no slash. The label has 27 characters, so the hub's line has room for 228 of its 252 address
    // characters.
    EXPECT_EQ(count_of(console, "IP Address               : "), 1u);
    // Console lines are cut at 255 characters.
    EXPECT_EQ(count_of(console, "IP Address               : " + std::string(255 - 27, 'h')), 1u);
    EXPECT_EQ(count_of(console, "Type                     : HBA"), 1u);
    // The console shows the texts unescaped. Only the XML output has to replace reserved
    // characters.
    EXPECT_TRUE(has_run(console, {"\tVendor Id              : A&B<C\"D>",
                                  "\tProduct Id             : </Target><x a=\"",
                                  "\tProduct Revision       : '&\t<",
                                  "\tProduct Serial Number  : " + std::string(63, '&') + "<"}));

    // The header and the status message enclose all four elements, because a document with four
    // roots would not parse.
    const std::string text = text_of([&] {
        XML_EmitMainHeader();
        for (TopoElement* e : {&bare, &slashed, &empty, &hostile}) XML_PrintElement(e, 0);
        XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    });
    const xmltest::Doc doc = xmltest::parse(text);
    ASSERT_TRUE(doc) << text;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    // The adapter element without ports counts too. It must open and close its tag although no
    // port writes anything in between.
    EXPECT_EQ(elements_named(root, "InterConnectElement").size(), 4u);
    const xmlNode* sw = xmltest::find_element(root, "Switch");
    ASSERT_NE(sw, nullptr);
    // An address that yields no text is written as an empty attribute, not left out.
    EXPECT_EQ(xmltest::attribute(sw, "IPAddress"), "");
    EXPECT_EQ(xmltest::attribute(sw, "PortCount"), "0");
    // XML lines are written whole.
    const xmlNode* hub = xmltest::find_element(root, "Hub");
    ASSERT_NE(hub, nullptr);
    // All 252 characters come back, where the console line had to stop at 228.
    EXPECT_EQ(xmltest::attribute(hub, "IPAddress"), std::string(252, 'h'));
    const xmlNode* target = xmltest::find_element(root, "Target");
    ASSERT_NE(target, nullptr);
    // The parser turns the escapes back into characters, so equality here means that each reserved
    // character was escaped once and not twice.
    EXPECT_EQ(xmltest::attribute(target, "VendorId"), "A&B<C\"D>");
    EXPECT_EQ(xmltest::attribute(target, "ProductId"), "</Target><x a=\"");
    // An XML parser turns a raw tab inside an attribute into a blank. The tab comes back as a tab
    // only if it was written as a character reference.
    EXPECT_EQ(xmltest::attribute(target, "ProductRevision"), "'&\t<");
    EXPECT_EQ(xmltest::attribute(target, "ProductSerialNumber"), std::string(63, '&') + "<");
}

TEST_F(TopologyTest, XmlModesFrameTheListAndModeTwoStaysSelected) {
    TopoElement& sw = records_.element(1, kSwitch1, 1);
    TopoElement& hba = records_.element(TOPO_HOST_ADAPTER_TYPE, Wwn{});
    TopoPort& p1 = records_.port(hba, kOwnPort);
    TopoPort& p2 = records_.port(hba, kE0Port);
    records_.attach(p1, kTargetPort, 0);
    records_.attach(p2, kTargetPort, 1);
    // The print function reads the merged list and not the slots, so CopyHostTopology has to run
    // before it.
    g_topoArray[0] = &records_.list({&sw, &hba});
    CopyHostTopology();

    const std::string first = text_of([] { PrintInterConnectElementList(TOPOLOGY_PRINT_XML); });
    EXPECT_EQ(bXmlOutPut2, 0);
    const std::string head1 = text_of([] { XML_EmitMainHeader(); });
    // A header printed on its own serves as the yardstick. Taking it from the same function keeps
    // its wording out of this test.
    EXPECT_EQ(first.rfind(head1, 0), 0u) << first;
    const xmltest::Doc doc1 = xmltest::parse(first);
    ASSERT_TRUE(doc1) << first;
    const auto elements = elements_named(xmlDocGetRootElement(doc1.get()), "InterConnectElement");
    // The adapter has two ports but is one element. The two HBA entries and the two attached ports
    // are then looked up below it.
    ASSERT_EQ(elements.size(), 2u);
    // One opening and one closing for the HBA element of two ports.
    EXPECT_EQ(elements_named(elements[1]->children, "HBA").size(), 2u);
    EXPECT_EQ(elements_named(elements[1]->children, "AttachedPort").size(), 2u);

    const std::string second = text_of([] { PrintInterConnectElementList(TOPOLOGY_PRINT_XML2); });
    // The second XML format is selected by this flag, and printing leaves it set. Whatever prints
    // next in the process would see it, which is why TearDown resets it.
    EXPECT_EQ(bXmlOutPut2, 1);
    const std::string head2 = text_of([] { XML_2_EmitMainHeader(); });
    const std::string footer2 = text_of([] { XML_2_EmitStatusMessage(0, nullptr, 0, 0, 1); });
    EXPECT_NE(head1, head2);
    EXPECT_EQ(second.rfind(head2, 0), 0u) << second;
    // Checked first because the subtraction below would wrap around to a huge number if the report
    // were shorter than its footer.
    ASSERT_GE(second.size(), footer2.size());
    EXPECT_EQ(second.substr(second.size() - footer2.size()), footer2);
    EXPECT_TRUE(xmltest::parse(second)) << second;
    // The element lines are the same in both formats.
    EXPECT_NE(second.find(first.substr(head1.size(), 200)), std::string::npos);

    // The mode argument decides alone: the flag for the second XML format is still set, and the
    // output is console text all the same.
    const Lines console = console_of([] { PrintInterConnectElementList(TOPOLOGY_PRINT_CONSOLE); });
    EXPECT_EQ(count_of(console, "Type                     : Switch"), 1u);
    EXPECT_EQ(count_of(console, "Type                     : HBA"), 1u);
}

// ---- the command --------------------------------------------------------------

// The tool's folder with its configuration file holding `preferences`.
void use_tool_folder(const std::string& preferences) {
    // Process id and counter give every call a folder of its own. A preference written by an
    // earlier call, or by another process, can therefore not be read by mistake.
    static int counter = 0;
    const std::string dir =
        brenik::paths::resolve("/opt/topology_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
    // The global alias file lives in the root's /etc.
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
    // The properties file exists before the folder is selected, and the name of the configuration
    // file is asked for only afterwards, when it refers to the new folder.
    ASSERT_TRUE(brenik::files::write_atomic(dir + "/" TUVO_ADAPTER_PROPERTIES_FILE_NAME, "x=1\n", 0644));
    ASSERT_EQ(SetAppPath(dir.c_str()), 0);
    ASSERT_TRUE(brenik::files::write_atomic(TUVOGetConfigFileName(), preferences, 0644));
}

class TopologyCommand : public TopologyTest {
protected:
    // The base class empties the lists first. The path and the scanning setting are process-wide
    // as well, and a scanning value left behind would change what the next command does.
    void TearDown() override {
        TopologyTest::TearDown();
        InitPath();
        g_coreFabricScanningEnable = 0;
    }
};

TEST_F(TopologyCommand, DisabledScanningOnlySaysSo) {
    TopoElement& sw = records_.element(1, kSwitch1);
    TopoList& kept = records_.list({&sw});
    // An absent setting and an explicit 0 both mean that scanning is off.
    for (const char* preferences : {"", "node.agent.fabric.scanning.enable=0\n"}) {
        use_tool_folder(preferences);
        // The slot is filled so that a command which went on regardless would have something to
        // merge and print.
        g_topoArray[0] = &kept;
        bXmlOutPut = 0;
        // Starts at -1, so the 0 found afterwards can only have come from the call.
        int status = -1;
        EXPECT_EQ(console_of([&] { status = ShowHostTopology(nullptr); }),
                  Lines{"Topology support is currently disabled!"});
        // Disabled scanning is not an error to the caller: the function returns 0. The XML report
        // nevertheless carries status 1 with the message.
        EXPECT_EQ(status, 0);
        bXmlOutPut = 1;
        const Lines xml = vhtest::console_of([&] { status = ShowHostTopology(nullptr); }, vhtest::Sinks::print);
        EXPECT_EQ(status, 0);
        const xmltest::Doc doc = xmltest::parsed(xml);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(xmltest::contains(xml, "    <Status> 1 </Status>")) << xmltest::joined(xml);
        EXPECT_NE(xmltest::joined(xml).find("Topology support is currently disabled!"), std::string::npos);
        // The same list is still in its slot and no merged list was built, so the command ended
        // before it touched either.
        EXPECT_EQ(g_topoArray[0], &kept);
        EXPECT_EQ(g_ptrIEList, nullptr);
    }
}

TEST_F(TopologyCommand, OptionTwoPrintsWhatTheArrayHolds) {
    // With the value 2 the command prints what the slots already hold. The hand-made switch would
    // not be there after a scan that filled them anew.
    use_tool_folder("node.agent.fabric.scanning.enable=2\n");
    TopoElement& sw = records_.element(1, kSwitch1, 1);
    TopoElement& unseen = records_.element(1, kSwitch2, 2);
    g_topoArray[0] = &records_.list({&sw});
    // Slot 32 is outside the range that is merged, so this switch must not show although its
    // record is complete.
    g_topoArray[32] = &records_.list({&unseen});
    int status = -1;
    const Lines console = console_of([&] { status = ShowHostTopology(nullptr); });
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console[0], "Scanning FC/FCoE HBAs and Devices. This process may take several minutes...");
    EXPECT_EQ(count_of(console, "World Wide Name          : " + colon(kSwitch1)), 1u);
    EXPECT_EQ(count_of(console, "World Wide Name          : " + colon(kSwitch2)), 0u);
    // The merged list is gone again; the array is the scan's to empty.
    EXPECT_EQ(g_ptrIEList, nullptr);
    // The command frees its own copies only. The slot and the record in it remain for a later
    // call.
    EXPECT_EQ(g_topoArray[0]->first, &sw);

    // An empty array: nothing after the scanning line; in XML the header and the footer.
    g_topoArray[0] = nullptr;
    // Slot 32 still holds a switch at this point, so nothing printed also means that the slot is
    // not looked at.
    EXPECT_EQ(console_of([] { ShowHostTopology(nullptr); }),
              (Lines{"Scanning FC/FCoE HBAs and Devices. This process may take several minutes...", ""}));
    bXmlOutPut = 1;
    const Lines xml = vhtest::console_of([] { ShowHostTopology(nullptr); }, vhtest::Sinks::print);
    // The scanning line is missing in XML mode, where loose text before the header would spoil the
    // document.
    EXPECT_EQ(xmltest::joined(xml), frame());
}

// ---- over the simulated host's fabric -------------------------------------------

using bktest::json;

// The inventory lists this port although it takes part in no fabric. It can thus be attached to a
// switch as a known adapter port and still have an element of its own.
constexpr Wwn kPort4 = kOwnPort;  // not on the fabric
constexpr Wwn kPort6{0x21, 0x00, 0x00, 0x1e, 0x6b, 0x25, 0x00, 0x77};
constexpr Wwn kTapePort{0x50, 0x01, 0x04, 0xf0, 0x00, 0xaa, 0xbb, 0x01};
constexpr Wwn kTapeNode{0x50, 0x01, 0x04, 0xf0, 0x00, 0xaa, 0xbb, 0x00};
// Like the vendor text of the hand-built record, it leaves no room for a terminator, but here it
// travels through the simulated INQUIRY data first.
constexpr const char* kHostileVendor = "A&B<C\"D>";  // fills its 8 bytes
constexpr const char* kHostileProduct = "<P&\"Q>";
// Aliases come from the alias files and not from the fabric, so their markup tests a second way by
// which text enters the report.
constexpr const char* kAdapterAlias = "Rack<1> & \"B\"";
constexpr const char* kPortAlias = "left&<port>";

// The built-in host whose fabric also reaches: a tape drive and the first
// SCSI target with markup in its INQUIRY texts on switch 1; on switch 2 the
// older adapter's port (on the same fabric, so that both adapters see both
// switches), port 4 (on no fabric: it has an HBA element of its own) and a
// port whose name has 00 E0 in bytes 2 and 3.
json topology_host() {
    // The changes below go by index into the built-in description: the first fabric with its two
    // switches, and the first port of the first two adapters. A different order there would place
    // them on other ports.
    json host = json::parse(bksim::builtin_description());
    json& switches = host["fabrics"][0]["switches"];
    switches[0]["ports"][1]["attached"].push_back(colon(kTapePort));
    for (const Wwn* w : {&kPort6, &kPort4, &kE0Port}) switches[1]["ports"][0]["attached"].push_back(colon(*w));

    json& port3 = host["adapters"][0]["functions"][0]["ports"][0];
    json& disk = port3["remote_ports"][0];
    // A list of units replaces the plain count, which is erased below. Unit 0 carries the special
    // texts and units 1 to 7 are added without any.
    json luns = json::array({{{"lun", 0}, {"vendor", kHostileVendor}, {"product", kHostileProduct}}});
    for (int lun = 1; lun < 8; ++lun) luns.push_back({{"lun", lun}});
    disk.erase("lun_count");
    disk["luns"] = luns;
    // The first target must be finished before this line. Adding to the array can move its
    // elements, and the reference to the first target would then point to freed memory.
    port3["remote_ports"].push_back({{"kind", "scsi_target"},
                                     {"wwnn", colon(kTapeNode)},
                                     {"wwpn", colon(kTapePort)},
                                     {"port_id", "0x010a00"},
                                     {"luns", json::array({{{"lun", 0}, {"device_type", 1}, {"vendor", "TAPECO"},
                                                            {"product", "LTO-9"}}})}});
    // The older adapter's port is put on the same fabric by giving it the name of the first
    // switch. Without this only one adapter would see the switches, and there would be no second
    // view to merge.
    json& port6 = host["adapters"][1]["functions"][0]["ports"][0];
    port6["fabric_name"] = colon(kSwitch1);
    port6["topology"] = 8;
    return host;
}

class FabricTopology : public TopologyCommand {
protected:
    // In a fresh process: the host loaded, the inventory built, the tool's
    // folder with fabric scanning on and the aliases of port 4 set, the SNIA
    // library loaded; then `body`.
    void on_fabric(const std::function<void()>& body) {
        BK_NEED_HBAAPI(api);
        vhtest::on_view_host(topology_host(), [&] {
            use_tool_folder("node.agent.fabric.scanning.enable=1\n");
            // A failed step inside use_tool_folder leaves only that function, so the lambda has to
            // stop on its own account.
            if (HasFatalFailure()) return;
            const SDMDevice* port4 = FindSDMAPIAdapterByWWPN(kPort4.data());
            ASSERT_NE(port4, nullptr);
            // The last argument chooses which alias is set: 0 for the adapter, 1 for the port. The
            // two texts differ so that a report that swaps them is noticed.
            ASSERT_EQ(SetAdapterAlias(port4, kAdapterAlias, 0), 0);
            ASSERT_EQ(SetAdapterAlias(port4, kPortAlias, 1), 0);
            ASSERT_EQ(api->LoadLibrary(), 0u);
            body();
            // The scan's records are released while the library is still loaded, and only then is
            // the library freed. A fatal failure in the body leaves just the body, so both steps
            // still run.
            OSSCleanupTopo();
            api->FreeLibrary();
        });
    }
};

// The attached-port records of `name` in the lowest slot that has any.
std::vector<const TopoAttachedPort*> attached_records(const Wwn& name) {
    std::vector<const TopoAttachedPort*> found;
    for (const TopoList* slot : g_topoArray) {
        if (slot == nullptr) continue;
        // Tested before the next slot is searched, so all matches of one slot are collected but
        // none from a later one.
        if (!found.empty()) break;
        for (const TopoElement* e = slot->first; e != nullptr; e = e->next)
            for (const TopoPort* p = e->ports; p != nullptr; p = p->next)
                for (const TopoAttachedPort* a = p->attached; a != nullptr; a = a->next)
                    if (std::memcmp(a->portName, name.data(), 8) == 0) found.push_back(a);
    }
    return found;
}

TEST_F(FabricTopology, SwitchSeenByTwoAdaptersIsListedOnceWithTheLowerSlotsPorts) {
    on_fabric([] {
        // Runs the scan that fills the slots. The test calls it directly, to look at the raw views
        // before they are merged.
        ASSERT_EQ(TUVOUpdateCoreDevices(), 0);
        std::vector<const TopoElement*> views;
        for (const TopoList* slot : g_topoArray)
            if (slot != nullptr && slot->first != nullptr && std::memcmp(slot->first->name, kSwitch1.data(), 8) == 0)
                views.push_back(slot->first);
        // One view for each adapter, found in slot order. The first in the vector is therefore the
        // one from the lower slot.
        ASSERT_EQ(views.size(), 2u);
        CopyHostTopology();
        std::size_t switches = 0;
        const TopoElement* listedSwitch1 = nullptr;
        for (const TopoElement* e = g_ptrIEList; e != nullptr; e = e->next) {
            switches += e->type == 1;
            if (std::memcmp(e->name, kSwitch1.data(), 8) == 0) listedSwitch1 = e;
        }
        // Two switches in the fabric and two views of each make four records; the merged list must
        // hold two.
        EXPECT_EQ(switches, 2u);
        ASSERT_NE(listedSwitch1, nullptr);
        // Comparing the pointers is enough, because the copies share their ports with the scan's
        // records.
        EXPECT_EQ(listedSwitch1->ports, views[0]->ports);
        BuildSwitchOnlyTopology();
        EXPECT_EQ(GetNumberOfConnectSwitch(), 2u);
        // The copies go before on_fabric releases the scan's records, to whose ports they still
        // point.
        FreeInterConnectElementList();
        FreeInterConnectElementSwitchList();
    });
}

TEST_F(FabricTopology, ConsoleShowsSwitchesHbaElementsAndEveryAttachedForm) {
    on_fabric([] {
        int status = -1;
        // Scanning is switched on in this folder, so the command does everything by itself: scan,
        // merge, print and free the merged list.
        const Lines console = console_of([&] { status = ShowHostTopology(nullptr); });
        EXPECT_EQ(status, 0);
        // The whole output as one text, used only as the message of a failed check.
        const std::string all = [&] {
            std::string text;
            for (const std::string& l : console) text += l + "\n";
            return text;
        }();
        EXPECT_EQ(console.at(0), "Scanning FC/FCoE HBAs and Devices. This process may take several minutes...");
        EXPECT_EQ(count_of(console, "Type                     : Switch"), 2u) << all;
        // The beacon label ends the run without a value. Its place after the address is fixed,
        // while the state is left to the simulated host.
        EXPECT_TRUE(has_run(console, {"Type                     : Switch", "World Wide Name          : " + colon(kSwitch1),
                                      "Domain ID                : 1 (0x1)", "Management ID            : 0",
                                      "IP Address               : 10.20.0.1", "Beacon Status            : "}))
            << all;
        // The second switch has its own domain and address, so a report that repeats the first
        // switch's data does not pass.
        EXPECT_TRUE(has_run(console, {"World Wide Name          : " + colon(kSwitch2),
                                      "Domain ID                : 2 (0x2)", "Management ID            : 0",
                                      "IP Address               : 10.20.0.2"}))
            << all;
        // The SCSI target with markup in its INQUIRY texts, as they stand.
        EXPECT_TRUE(has_run(console, {"\tTarget/Initiator       : Target",
                                      "\tNode Name              : " + colon(kTargetNode),
                                      "\tPort Name              : " + colon(kTargetPort),
                                      std::string("\tVendor Id              : ") + kHostileVendor,
                                      std::string("\tProduct Id             : ") + kHostileProduct}))
            << all;
        // The device type of unit 0 makes this a tape. Vendor and product are compared by their
        // beginning, so blanks that fill up the fields do no harm.
        EXPECT_TRUE(has_run(console, {"\tTarget/Initiator       : Tape", "\tNode Name              : " + colon(kTapeNode),
                                      "\tPort Name              : " + colon(kTapePort),
                                      "\tVendor Id              : TAPECO", "\tProduct Id             : LTO-9"}))
            << all;
        // Port 4 attached to switch 2 is a local adapter port: its details and aliases.
        EXPECT_TRUE(has_run(console, {"\tTarget/Initiator       : Initiator",
                                      "\tNode Name              : " + colon(kOwnNode),
                                      "\tPort Name              : " + colon(kPort4), "\tVendor Id              : Brenik",
                                      "\tHBA Model              : BK2772-32G",
                                      "\tHBA Serial Number      : BKF2261A0412",
                                      std::string("\tHBA Alias              : ") + kAdapterAlias,
                                      std::string("\tPort Alias             : ") + kPortAlias,
                                      "\tDriver Version         : ", "\tFirmware Version       : ",
                                      "\tTotal Number of Devices: 1", "\tHost                   : "}))
            << all;
        // The older adapter's port is an initiator too, without aliases.
        EXPECT_TRUE(has_run(console, {"\tTarget/Initiator       : Initiator", "\tNode Name              : ",
                                      "\tPort Name              : " + colon(kPort6), "\tVendor Id              : ",
                                      "\tHBA Model              : ", "\tHBA Serial Number      : BKF2532B0077",
                                      "\tHBA Alias              : ", "\tPort Alias             : "}))
            << all;
        // The E_Ports' links, the 00 E0 port, the remote initiator that is no local port.
        EXPECT_EQ(count_of(console, "\tTarget/Initiator       : ISL"), 2u) << all;
        // Each switch has an E_Port that leads to the other, which gives the two ISL entries
        // counted above. This one is seen from the first switch.
        EXPECT_TRUE(has_run(console, {"\tTarget/Initiator       : ISL", "\tPort Name              : " + colon(kOtherEPort),
                                      "\tHost                   : Data Unvailable"}))
            << all;
        // The name has the adapter pattern but belongs to no adapter of this host, so the port is
        // an initiator without any details.
        EXPECT_TRUE(has_run(console, {"\tTarget/Initiator       : Initiator",
                                      "\tPort Name              : " + colon(kE0Port),
                                      "\tHost                   : Data Unvailable"}))
            << all;
        // The remote initiator is in the port's target list: a target without INQUIRY texts.
        EXPECT_TRUE(has_run(console, {"\tTarget/Initiator       : Target",
                                      "\tNode Name              : 20:00:00:1e:6b:99:00:10",
                                      "\tPort Name              : 21:00:00:1e:6b:99:00:10"}))
            << all;
        // Port 4's own HBA element, with its adapter's details.
        EXPECT_TRUE(has_run(console, {"Type                     : HBA",
                                      "World Wide Node Name     : " + colon(kOwnNode),
                                      "World Wide Port Name     : " + colon(kPort4),
                                      "Vendor Id                : Brenik", "HBA Model                : BK2772-32G",
                                      "HBA Serial Number        : BKF2261A0412",
                                      std::string("HBA Alias                : ") + kAdapterAlias,
                                      std::string("Port Alias               : ") + kPortAlias,
                                      "Driver Version           : ", "Firmware Version         : ",
                                      "Total Number of Devices  : 1", "Host                     : ",
                                      "Number of Port           : 1", "Beacon status            : ",
                                      "Port Type                : ", "Port State               : "}))
            << all;
        // The attached port found as a local adapter port keeps the adapter's node name.
        const auto port4 = attached_records(kPort4);
        // The slots still hold the scan after the command, which is why the records can be
        // examined here. An empty result would let the loop below pass without checking anything.
        ASSERT_FALSE(port4.empty());
        for (const TopoAttachedPort* a : port4) EXPECT_EQ(std::memcmp(a->nodeName, kOwnNode.data(), 8), 0);
        // The merged list is freed again.
        EXPECT_EQ(g_ptrIEList, nullptr);
        // The command leaves no list of its own behind, neither the merged one nor the view's.
        EXPECT_EQ(g_ptrTopologyList, nullptr);
    });
}

TEST_F(FabricTopology, XmlReportParsesBackWithTheTextsAsTheyStand) {
    on_fabric([] {
        bXmlOutPut = 1;
        int status = -1;
        const Lines xml = vhtest::console_of([&] { status = ShowHostTopology(nullptr); }, vhtest::Sinks::print);
        EXPECT_EQ(status, 0);
        const std::string text = xmltest::joined(xml);
        // The progress line belongs to the console form. It is looked for in the raw text, because
        // a parser may fail on it without saying why.
        EXPECT_EQ(text.find("Scanning"), std::string::npos);
        const xmltest::Doc doc = xmltest::parse(text);
        ASSERT_TRUE(doc) << text;
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        const auto elements = elements_named(root, "InterConnectElement");
        std::map<std::string, int> types;
        // A type not met before starts at zero in the map, so the counts need no setup.
        for (const xmlNode* e : elements) ++types[xmltest::attribute(e, "Type")];
        EXPECT_EQ(types["Switch"], 2) << text;
        EXPECT_GE(types["HBA"], 1) << text;

        const auto switches = elements_named(root, "Switch");
        ASSERT_EQ(switches.size(), 2u);
        // The switches come in document order, and the merge takes the lowest slot first, so
        // kSwitch1 leads.
        EXPECT_EQ(xmltest::attribute(switches[0], "WWPN"), colon(kSwitch1));
        EXPECT_EQ(xmltest::attribute(switches[0], "IPAddress"), "10.20.0.1");
        EXPECT_EQ(xmltest::attribute(switches[0], "ManagementID"), "0");
        EXPECT_EQ(xmltest::attribute(switches[0], "DomainID"), "1 (0x1)");

        std::map<std::string, int> forms;
        for (const xmlNode* a : elements_named(root, "AttachedPort")) ++forms[xmltest::attribute(a, "Type")];
        EXPECT_EQ(forms["ISL"], 2) << text;
        EXPECT_GE(forms["Tape"], 1) << text;
        // At least three: port 4, the older adapter's port and the port with 00 E0 in its name,
        // all attached to the second switch.
        EXPECT_GE(forms["Initiator"], 3) << text;
        EXPECT_GE(forms["Target"], 2) << text;

        // The hostile INQUIRY texts come back as they stand.
        const xmlNode* hostile = nullptr;
        for (const xmlNode* t : elements_named(root, "Target"))
            if (xmltest::attribute(t, "PortName") == colon(kTargetPort)) hostile = t;
        ASSERT_NE(hostile, nullptr) << text;
        EXPECT_EQ(xmltest::attribute(hostile, "VendorId"), kHostileVendor);
        // Only the beginning is compared, since a product text shorter than its INQUIRY field is
        // filled up with blanks.
        EXPECT_EQ(xmltest::attribute(hostile, "ProductId").rfind(kHostileProduct, 0), 0u);
        const xmlNode* tape = xmltest::find_element(root, "Tape");
        ASSERT_NE(tape, nullptr);
        EXPECT_EQ(xmltest::attribute(tape, "NodeName"), colon(kTapeNode));

        // Port 4 as an initiator on switch 2, with its aliases; on its own HBA element too.
        int port4 = 0;
        for (const xmlNode* h : elements_named(root, "HBA")) {
            // The attached form names its port in PortName and the element form in WWPN. Port 4
            // must turn up once in each, and the counter adds up both.
            if (xmltest::attribute(h, "PortName") == colon(kPort4)) {
                ++port4;
                EXPECT_EQ(xmltest::attribute(h, "NodeName"), colon(kOwnNode));
                EXPECT_EQ(xmltest::attribute(h, "Alias"), kAdapterAlias);
                EXPECT_EQ(xmltest::attribute(h, "PortAlias"), kPortAlias);
                EXPECT_EQ(xmltest::attribute(h, "TotalNumberOfDevices"), "1");
            }
            if (xmltest::attribute(h, "WWPN") == colon(kPort4)) {
                ++port4;
                EXPECT_EQ(xmltest::attribute(h, "WWNN"), colon(kOwnNode));
                EXPECT_EQ(xmltest::attribute(h, "Model"), "BK2772-32G");
                EXPECT_EQ(xmltest::attribute(h, "Alias"), kAdapterAlias);
                EXPECT_EQ(xmltest::attribute(h, "NumberofPort"), "1");
            }
            if (xmltest::attribute(h, "PortName") == colon(kPort6)) {
                // The older adapter has no aliases. The adapter alias then comes out as a single
                // blank and the port alias as an empty text, so the two must not be treated alike.
                EXPECT_EQ(xmltest::attribute(h, "Alias"), " ");
                EXPECT_EQ(xmltest::attribute(h, "PortAlias"), "");
            }
        }
        // Exactly 2 shows that both branches were reached once. Without this count the checks
        // inside them could be passed over unnoticed.
        EXPECT_EQ(port4, 2) << text;
    });
}

}  // namespace
