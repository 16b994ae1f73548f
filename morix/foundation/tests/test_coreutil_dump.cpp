// The firmware dump that the FC library leaves in a file: copied to a new
// private "/tmp/dumpFile…" whose name goes back to the caller. The library
// and the simulated driver are the real ones; the driver writes its dump to
// the BRENIK_ROOT form of "/var/core/fwdump.gz".
#include "coreutil_internal.h"
#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using brenik::testing::run_in_child;

// Three adapters with one port each, told apart by serial: FD1 leaves a 4096-byte dump in a file,
// FD2 hands over 300000 bytes through the driver, and FD3 has no dump.
constexpr const char* kHost = R"json({
  "driver": {},
  "adapters": [
    {"serial": "FD1", "model": "BK-FD1", "device_id": 8801, "functions": [
      {"bus": 65, "device": 0, "function": 0, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
         "port_id": 65792, "interface_type": 1, "fw_dump": {"size": 4096, "mode": "file"}}]}]},
    {"serial": "FD2", "model": "BK-FD2", "device_id": 8801, "functions": [
      {"bus": 66, "device": 0, "function": 0, "ports": [
        {"host_no": 2, "wwnn": "20:00:00:1e:6b:00:00:02", "wwpn": "21:00:00:1e:6b:00:00:02",
         "port_id": 66048, "interface_type": 1, "fw_dump": {"size": 300000}}]}]},
    {"serial": "FD3", "model": "BK-FD3", "device_id": 8801, "functions": [
      {"bus": 67, "device": 0, "function": 0, "ports": [
        {"host_no": 3, "wwnn": "20:00:00:1e:6b:00:00:03", "wwpn": "21:00:00:1e:6b:00:00:03",
         "port_id": 66304, "interface_type": 1}]}]}
  ]
})json";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void use_dump_host() {
    const std::string path = brenik::paths::resolve("/var/tmp/dump-host.json");
    brenik::paths::make_dirs(path.substr(0, path.rfind('/')), false);
    // The temporary stream is closed at the end of this statement, so the description is fully on
    // disk before the driver reads it.
    std::ofstream(path) << kHost;
    ::setenv("BRENIK_SIM_HOST", path.c_str(), 1);
    // Must come after the environment variable is set, or the device list would not be built from
    // this host. Callers run in a child, so the variable does not reach other tests.
    CoreInitializeDevices();
}

// The result points into the global device list, so the caller must not free it. On a miss the
// serials found go to stderr, which the tests print when they fail.
SDMDevice* device_by_serial(const char* serial) {
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        if (std::strncmp(d->DeviceNodeProperty.SerialNumber, serial, sizeof d->DeviceNodeProperty.SerialNumber) == 0)
            return d;
    std::fprintf(stderr, "no device with serial %s among %u\n", serial, GetDeviceList()->Count);
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        std::fprintf(stderr, "  %.32s\n", d->DeviceNodeProperty.SerialNumber);
    return nullptr;
}

TEST(FirmwareDump, FileDumpIsCopiedToAPrivateFile) {
    const auto result = run_in_child([] {
        use_dump_host();
        SDMDevice* device = device_by_serial("FD1");
        if (device == nullptr) return 1;
        char name[260] = {};
        std::uint32_t size = sizeof name;
        // For a dump left in a file, this error code is the good outcome: it tells the caller that
        // the name now holds the path of the copy.
        if (CoreGetDumpDataSize(device, name, &size) != static_cast<int>(SD_ERR_FW_DUMP_FILE)) return 2;
        const std::string copy = name;
        const std::string prefix = "/tmp/dumpFile";
        if (copy.rfind(prefix, 0) != 0) return 3;
        // 13 characters of prefix, six that vary and three for ".gz" make 22 in all.
        if (copy.size() != prefix.size() + 6 + 3 || copy.substr(copy.size() - 3) != ".gz") return 4;
        const std::string copy_on_host = brenik::paths::resolve(copy);
        struct stat st {};
        // lstat does not follow links, so a symbolic link under that name fails the check. The
        // mode must be exactly 0600, since a dump can hold memory contents.
        if (::lstat(copy_on_host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0777) != 0600) return 5;
        const std::string original = read_file(brenik::paths::resolve("/var/core/fwdump.gz"));
        // The size check keeps two unreadable files, which both read as empty, from passing as
        // equal.
        if (original.size() != 4096 || read_file(copy_on_host) != original) return 6;
        // A second dump gets a name of its own.
        char again[260] = {};
        // The size goes in and comes out, so it is set back to the room in the buffer before the
        // second call.
        size = sizeof again;
        if (CoreGetDumpDataSize(device, again, &size) != static_cast<int>(SD_ERR_FW_DUMP_FILE)) return 7;
        if (copy == again) return 8;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(FirmwareDump, SizeAndDataFromTheDriver) {
    const auto result = run_in_child([] {
        use_dump_host();
        SDMDevice* device = device_by_serial("FD2");
        if (device == nullptr) return 1;
        char name[260] = {};
        std::uint32_t size = 0;
        // A size of 0 makes this a pure question: the call answers "too small" and puts the needed
        // 300000 bytes into size for the allocation that follows.
        if (CoreGetDumpDataSize(device, name, &size) != static_cast<int>(SD_ERR_BUFFER_TOO_SMALL)) return 2;
        if (size != 300000) return 3;
        std::vector<std::uint8_t> data(size, 0xAA);
        if (CoreGetFirmwareDumpData(device, data.data(), size, 0, 0) != SD_ERR_NONE) return 4;
        // One byte of real data could happen to equal the fill value, so the test fails only when
        // both bytes still hold it.
        if (data[1] == 0xAA && data[2] == 0xAA) return 5;
        // Kinds the engine does not serve.
        if (CoreGetFirmwareDumpData(device, data.data(), size, 3, 0) != SD_ERR_NOT_SUPPORTED) return 6;
        // A port without a dump.
        SDMDevice* none = device_by_serial("FD3");
        if (none == nullptr) return 7;
        size = 0;
        if (CoreGetDumpDataSize(none, name, &size) != static_cast<int>(SD_ERR_ADAPTER_NOT_READY)) return 8;
        // Without a dump the size is overwritten with all ones, so a caller must check the status
        // before allocating that much.
        if (size != 0xFFFFFFFFu) return 9;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
