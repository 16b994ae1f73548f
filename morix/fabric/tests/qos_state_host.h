// The QoS settings tests' host: the tool's folder under BRENIK_ROOT with its
// local alias file, over the QoS tests' adapter list; and the device record
// of a listed port.
#pragma once

#include "qos_host.h"

#include "morix/morix_status.h"
#include "morix/qos.h"
#include "morix/tuvoprefs.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace qostest {

// The port name of slot `slot`'s virtual port on physical port `port`.
inline AdapterListEntry* vport_entry(std::uint8_t port, std::uint8_t slot) {
    return FindAdapterInAdapterListByWWN(vport_wwpn(port, slot).data());
}
inline AdapterListEntry* physical_entry(std::uint8_t port) {
    return FindAdapterInAdapterListByWWN(physical_wwpn(port).data());
}

// The device record with the entry's names, instance and vPort id.
inline SDMDevice device_of(const AdapterListEntry& entry) {
    SDMDevice device{};
    std::memcpy(device.DeviceNodeProperty.WWN, entry.WWNN, ADAPTER_WWN_SIZE);
    std::memcpy(device.DevicePortProperty.WWN, entry.WWPN, ADAPTER_WWN_SIZE);
    device.DeviceNumber = entry.Instance;
    device.DeviceNodeProperty.NumberOfPorts = entry.vPortId;
    device.DeviceNodeProperty.InterfaceType = entry.InterfaceType;
    return device;
}

// A folder of its own for the tool (SetAppPath) holding an alias file, and
// the store's change flag cleared.
class QoSStateHost : public QoSHost {
protected:
    void SetUp() override {
        QoSHost::SetUp();
        dir_ = brenik::paths::resolve("/opt/qos_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_));
        ASSERT_TRUE(brenik::paths::make_dirs(dir_, false));
        prepare_folder();
    }
    void TearDown() override {
        InitPath();
        QoSHost::TearDown();
    }

    // The adapter properties file that marks the folder as the tool's, the
    // tool's paths and an empty alias file.
    void prepare_folder() {
        write(dir_ + "/" + TUVO_ADAPTER_PROPERTIES_FILE_NAME, "x=1\n");
        ASSERT_EQ(SetAppPath(dir_.c_str()), 0);
        alias_ = TUVOGetAliasFileName();
        ASSERT_EQ(alias_, dir_ + "/agent.properties");
        write(alias_, "");
        g_bQoSConfigChanged = 0;
    }

    static void write(const std::string& path, const std::string& text) {
        ASSERT_TRUE(brenik::files::write_atomic(path, text, 0644)) << path;
    }
    std::string alias_text() const { return brenik::files::read_file(alias_).value_or("<absent>"); }

    static inline int counter_ = 0;
    std::string dir_;
    std::string alias_;
};

}  // namespace qostest
