// The provider module as an object manager loads it: by name from the
// library path, with RTLD_NOW, then each registered type's factory. Only
// the two factories leave the module; both hand out one object, whose
// interfaces carry the standard's versions and their names, under every
// kind of object manager the test broker stands for.
#include "cmpitest/broker.h"

#include "brenik/testing/elf_symbols.h"
#include "brenik/testing/source_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <sys/utsname.h>

namespace {

constexpr const char* kProvider = "Brenik_Adapter_Provider";

cmpitest::Schema schema() {
    return cmpitest::Schema::load(brenik::testing::source_path("provider/mof/Brenik_Adapter_Provider.mof"));
}

cmpitest::Registration registration(std::vector<cmpitest::MIType> types) {
    return {kProvider, kProvider, std::move(types)};
}

const std::vector<cmpitest::MIType> kServed{cmpitest::MIType::instance, cmpitest::MIType::method};

// What the provider answers a clean-up on this machine's kernel release:
// release 5.0 to 5.4 consents, from 5.5 on it never unloads, below 5.0 it
// asks to stay.
CMPIrc unload_answer_here() {
    struct utsname names {};
    if (::uname(&names) != 0) return CMPI_RC_ERR_NOT_SUPPORTED;
    int major = 0;
    int minor = -1;
    if (std::sscanf(names.release, "%d.%d", &major, &minor) < 1) return CMPI_RC_ERR_NOT_SUPPORTED;
    if (major > 5 || (major == 5 && minor >= 5)) return CMPI_RC_NEVER_UNLOAD;
    return major == 5 && minor >= 0 ? CMPI_RC_OK : CMPI_RC_ERR_NOT_SUPPORTED;
}

TEST(ModuleLoading, OnlyTheTwoFactoriesLeaveTheModule) {
    cmpitest::Broker broker(schema());
    ASSERT_TRUE(broker.load(registration(kServed)).ok());
    Dl_info module{};
    ASSERT_NE(::dladdr(reinterpret_cast<const void*>(broker.provider(kProvider)->instance->ft), &module), 0);
    std::string error;
    const std::set<std::string> exported = brenik::testing::exported_symbols(module.dli_fname, error);
    EXPECT_EQ(exported, (std::set<std::string>{"Brenik_Adapter_Provider_Create_InstanceMI",
                                               "Brenik_Adapter_Provider_Create_MethodMI"}))
        << error;
}

TEST(ModuleLoading, ATypeWithoutItsFactoryIsRefused) {
    cmpitest::Broker broker(schema());
    const cmpitest::Status refused = broker.load(
        registration({cmpitest::MIType::instance, cmpitest::MIType::method, cmpitest::MIType::association}));
    EXPECT_EQ(refused.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(refused.msg.find("Brenik_Adapter_Provider_Create_AssociationMI"), std::string::npos) << refused.msg;
    EXPECT_EQ(broker.provider(kProvider), nullptr);
}

struct ModeCase {
    const char* name;
    cmpitest::Modes modes;
};

TEST(ModuleLoading, BothFactoriesGiveOneObjectUnderEveryObjectManager) {
    const ModeCase cases[] = {{"the measured object manager", {}},
                               {"every slot", cmpitest::Modes::every_slot()},
                               {"NULL slots", cmpitest::Modes::null_slots()}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        cmpitest::Broker broker(schema(), c.modes);
        const cmpitest::Status loaded = broker.load(registration(kServed));
        ASSERT_TRUE(loaded.ok()) << loaded.msg;
        const cmpitest::LoadedMIs* mis = broker.provider(kProvider);
        ASSERT_NE(mis->instance, nullptr);
        ASSERT_NE(mis->method, nullptr);
        EXPECT_EQ(mis->instance->hdl, mis->method->hdl);
        EXPECT_NE(mis->instance->hdl, nullptr);
        EXPECT_EQ(mis->instance->ft->ftVersion, 200);
        EXPECT_EQ(mis->instance->ft->miVersion, 200);
        EXPECT_EQ(mis->method->ft->ftVersion, 200);
        EXPECT_EQ(mis->method->ft->miVersion, 200);
        EXPECT_STREQ(mis->instance->ft->miName, "instanceBrenik_Adapter_Provider");
        EXPECT_STREQ(mis->method->ft->miName, "methodBrenik_Adapter_Provider");

        // The server answers through the module's tables.
        const cmpitest::Outcome names = broker.enumerate_names(kProvider, {broker.path("Brenik_Server")});
        ASSERT_TRUE(names.status.ok()) << names.status.msg;
        EXPECT_EQ(names.paths.size(), 1u);

        // The module asks this host's release whether it may be unloaded;
        // when it consents, the first clean-up (of two uses) leaves the
        // object serving.
        const cmpitest::Status first = broker.unload(kProvider).at(0);
        EXPECT_EQ(first.rc, unload_answer_here()) << first.msg;
        for (const std::string& v : broker.violations()) ADD_FAILURE() << v;
        EXPECT_EQ(broker.counts().extended, 0u);
        // The polling thread attaches where the broker has the slot.
        EXPECT_EQ(broker.counts().attach, c.modes.no_attach ? 0u : 1u);
    }
}

}  // namespace
