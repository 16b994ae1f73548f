// Fuzzes what the library makes of the driver's enumeration and query
// records: the input is a list of field overrides of records 16-20, 33, 34,
// 36, 43 and 44, applied to the simulated driver; then the library loads,
// queries every port it lists, fetches events and unloads.
//
// Input: a sequence of operations, each
//   [record selector][field selector][port selector][times][value ...]
// where a number field takes 8 value bytes (little-endian) and a byte field
// takes a length byte and that many bytes.
#include "bk_api.h"
#include "bk_event.h"
#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One field of a record that an input may override. The name is a view, so it must refer to text
// that outlives the table, as the string literals in records() do.
struct FieldSpec {
    std::string_view name;
    std::size_t bytes;  // 0: a number; else the most bytes the field takes
};

// The callback is the record number handed to the simulator with each override. The field list
// must not be empty, because apply_overrides takes the field selector modulo its size.
struct RecordSpec {
    std::uint64_t callback;
    std::vector<FieldSpec> fields;
};

// Built on the first call and shared by every run. Selector bytes index this table modulo its
// size, so the order of records and fields is part of the input format: with ten records, selector
// 12 picks index 2, record 18. Inserting or reordering entries changes what saved inputs mean.
const std::vector<RecordSpec>& records() {
    static const std::vector<RecordSpec> specs = {
        {16, {{"hba_cnt", 0}, {"status", 0}}},
        {17, {{"host_no", 0}, {"status", 0}}},
        {18,
         {{"wwnn", 8},
          {"manufacturer", 128},
          {"model", 128},
          {"serial_num", 128},
          {"driver_version", 128},
          {"running_fw_version", 128},
          {"running_bootcode_version", 128},
          {"port_count", 0},
          {"interface_type", 0},
          {"flash_versions_valid", 0},
          {"flash_fw_version", 4},
          {"flash_fcode_version", 4},
          {"flash_efi_version", 4},
          {"status", 0}}},
        {19,
         {{"wwpn", 8},
          {"port_id", 4},
          {"port_type", 0},
          {"port_state", 0},
          {"topology", 0},
          {"disc_port_cnt", 0},
          {"disc_tgt_cnt", 0},
          {"port_supported_speed", 0},
          {"port_speed", 0},
          {"link_state2", 0},
          {"status", 0}}},
        {20,
         {{"vendor_id", 0},
          {"device_id", 0},
          {"pci_domain_num", 0},
          {"pci_bus_num", 0},
          {"pci_dev_func", 0},
          {"pcie_link_cap", 0},
          {"port_num", 0},
          {"flash_block_size", 0},
          {"status", 0}}},
        {33,
         {{"wwpn", 8},
          {"id", 4},
          {"type", 0},
          {"disc_port.status", 0},
          {"target_type", 0},
          {"loop_id", 0},
          {"status", 0}}},
        {34,
         {{"wwpn", 8},
          {"id", 4},
          {"type", 0},
          {"disc_target.status", 0},
          {"lun_count", 0},
          {"target_type", 0},
          {"loop_id", 0},
          {"status", 0}}},
        {36, {{"response_length", 0}, {"data_buffer", 1100}, {"status", 0}}},
        {43,
         {{"TotalDevices", 0},
          {"ReturnListEntryCount", 0},
          {"response_length", 0},
          {"response_buffer", 1024},
          {"status", 0}}},
        {44, {{"Version", 128}, {"Attrib", 0}, {"status", 0}}},
    };
    return specs;
}

// The values after kAnyPort must match the host_no values in fuzz_host. A selector of 6 picks
// index 2, host 2.
constexpr std::array<std::uint64_t, 4> kHosts{bksim::kAnyPort, 1, 2, 3};

// Only the first and last of the eight bytes vary: wwn(0x50, 1) gives 50:00:00:1e:6b:00:00:01.
// Keep both arguments below 256, as %02x sets a minimum width and a larger value would print more
// digits.
std::string wwn(unsigned first, unsigned n) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:00:00:1e:6b:00:00:%02x", first, n);
    return text;
}

// A physical and a virtual port on a current adapter and a port of an older
// one, with fabric and loop remote ports.
std::string fuzz_host() {
    using nlohmann::json;
    // These port ids stay clear of the local ones, which make_port places at 0x010100 to 0x010300.
    const json remotes = json::array({
        {{"kind", "scsi_target"}, {"wwnn", wwn(0x50, 1)}, {"wwpn", wwn(0x51, 1)}, {"port_id", 0x010500}},
        {{"kind", "nvme_target"}, {"wwnn", wwn(0x50, 2)}, {"wwpn", wwn(0x51, 2)}, {"loop_id", 3}},
        {{"kind", "initiator"}, {"wwnn", wwn(0x50, 3)}, {"wwpn", wwn(0x51, 3)}, {"port_id", 0x010700}},
    });
    // Names and port id derive from the host number, so ports stay distinct; port 3 gets port_id
    // 0x010300.
    auto make_port = [](unsigned n, int type, json extra) {
        json p = {{"host_no", n},
                  {"wwnn", wwn(0x20, n)},
                  {"wwpn", wwn(0x21, n)},
                  {"port_id", 0x010000 + (n << 8)},
                  {"interface_type", type}};
        // Keys in extra are added to the defaults and replace any of the same name.
        p.update(extra);
        return p;
    };
    json host = {{"driver", json::object()},
                 {"adapters",
                  json::array({
                      {{"serial", "FZ1"},
                       {"model", "BK2772"},
                       {"device_id", "0x2261"},
                       {"functions", json::array({{{"bus", 0x41},
                                                   {"device", 0},
                                                   {"function", 0},
                                                   {"ports", json::array({make_port(1, 1, {{"remote_ports", remotes}}),
                                                                          make_port(2, 3, {{"vp_id", 1}})})}}})}},
                      {{"serial", "FZ2"},
                       {"model", "BK2562"},
                       {"device_id", "0x2532"},
                       {"functions", json::array({{{"bus", 0x5e},
                                                   {"device", 0},
                                                   {"function", 0},
                                                   {"ports", json::array({make_port(3, 1, json::object())})}}})}},
                  })}};
    return host.dump();
}

// Reads the input front to back without owning it, so the fuzzer's buffer must outlive the reader.
// Running out is not an error: byte() then yields zeros, and a truncated last operation still
// decodes.
class Input {
public:
    explicit Input(std::span<const std::uint8_t> data) : data_(data) {}
    bool empty() const { return at_ >= data_.size(); }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    std::uint64_t number() {
        std::uint64_t v = 0;
        // Each byte is widened before the shift, since shifts of up to 56 bits would not fit an
        // int. Bytes 34 12 followed by the end of input give 0x1234.
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{byte()} << (8 * i);
        return v;
    }
    // Unlike number(), this does not pad: at the end of input the result is shorter than asked
    // for.
    std::vector<std::uint8_t> bytes(std::size_t n) {
        std::vector<std::uint8_t> out;
        while (out.size() < n && !empty()) out.push_back(byte());
        return out;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// Decodes at most 24 operations, which bounds the work per input. Every selector is reduced modulo
// its table, so no byte value is rejected.
void apply_overrides(Input& in) {
    for (int op = 0; op < 24 && !in.empty(); ++op) {
        const RecordSpec& rec = records()[in.byte() % records().size()];
        const FieldSpec& field = rec.fields[in.byte() % rec.fields.size()];
        const std::uint64_t host = kHosts[in.byte() % kHosts.size()];
        // A byte divisible by four gives -1 and nothing more is read. Otherwise a second byte
        // gives 1 to 3: bytes 5 and 7 give 1 + 7 % 3 = 2.
        const int times = (in.byte() % 4) == 0 ? -1 : 1 + in.byte() % 3;
        try {
            // The length byte counts units of eight, capped at the field's size: 3 asks for 24
            // bytes of a 128-byte field but 8 of a wwpn. The value is read before the simulator is
            // called, so a refused override still leaves the reader at the next operation.
            if (field.bytes == 0)
                bksim::override_field(host, rec.callback, std::string(field.name), in.number(), times);
            else
                bksim::override_bytes(host, rec.callback, std::string(field.name),
                                      in.bytes(std::min<std::size_t>(in.byte() * 8u, field.bytes)), times);
        } catch (const std::exception&) {
            // An override the simulated record cannot take is no finding.
        }
    }
}

// Results are ignored because overrides may make any of these calls fail.
void query(int handle) {
    CHIPPROPERTY chip{};
    SDGetHbaDeviceChipProperty(handle, &chip);
    DEVICENODEPROPERTY node{};
    SDGetHbaDeviceNodeProperty(handle, &node);
    DEVICEPORTPROPERTY port{};
    SDGetHbaDevicePortProperty(handle, 0, &port);
    DRIVERPROPERTY driver{};
    SDGetHbaDeviceDriverProperty(handle, &driver);
    FIRMWAREPROPERTY fw{};
    SDGetHbaDeviceFirmwareProperty(handle, &fw);
    // No port is described with more than three remote ports, so index 3 also asks beyond the
    // described list.
    for (SD_UINT32 i = 0; i < 4; ++i) {
        DISCPORTPROPERTY dp{};
        SDGetDiscPortProperty(handle, 0, i, 0, &dp);
        DISCTARGETPROPERTY dt{};
        SDGetDiscTargetProperty(handle, 0, i, 0, &dt);
    }
    // Each size gets a buffer of exactly that length. The smallest is one byte short of the 8 that
    // the largest allows ahead of its 1600 entries.
    for (const std::size_t size : {std::size_t{7}, std::size_t{884}, std::size_t{8 + 1600 * sizeof(DEVICEINFOENTRY)}}) {
        std::vector<std::uint8_t> buffer(size);
        SDGetPortDatabase(handle, 0, reinterpret_cast<DEVICEINFO*>(buffer.data()), static_cast<SD_UINT32>(size));
    }
}

// Events are raised only after enabling, then fetched through both the bkfcapi call and SDGetAen.
void fetch_events(int handle) {
    if (SDEnableAen(handle) != SD_ERR_NONE) return;
    std::array<bk::EXT_ASYNC_EVENT, 64> events{};
    std::uint32_t bytes = 0;
    {
        // The inner block ends this reference before the SD calls below. The simulator is
        // addressed by host number, not by handle, hence the lookup.
        const bk_port_ref pdb(static_cast<std::uint32_t>(handle));
        if (!pdb) return;
        bksim::raise_event(pdb->host_no, 0x8012);
        bksim::raise_event(pdb->host_no, 0x8011);
        bkfcapi_async_event_get(pdb.get(), events.data(), &bytes);
    }
    std::array<ASYNCEVENT, 64> out{};
    SD_UINT32 count = 0;
    SDGetAen(handle, out.data(), sizeof out, &count);
    SDDisableAen(handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        // mkdtemp replaces the X characters in place, so this must be a writable array. A root
        // already set in the environment is kept.
        static char dir[] = "/tmp/fuzz-bksdm-enum-XXXXXX";
        if (mkdtemp(dir) != nullptr) setenv("BRENIK_ROOT", dir, 1);
    }
    bksim::use_description(fuzz_host());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in({data, size});
    bksim::clear_injections();
    // Overrides must be in place before the first SDOpenDevice, so that loading and enumeration
    // see them too.
    apply_overrides(in);
    std::vector<int> handles;
    for (SD_UINT32 i = 0; i < 16; ++i) {
        int handle = 0;
        // The first index that fails ends the listing. Opened handles stay open until all ports
        // have been queried.
        if (SDOpenDevice(i, &handle) != SD_ERR_NONE) break;
        handles.push_back(handle);
        query(handle);
        fetch_events(handle);
    }
    for (const int h : handles) SDCloseDevice(h);
    // A load that listed no port stays loaded; start every run afresh.
    {
        std::unique_lock lock(bkfcapi_list_lock());
        bkfcapi_unload_lib();
    }
    // Cleared only after the unload, so closing and unloading still run with any overrides that
    // remain.
    bksim::clear_injections();
    return 0;
}
