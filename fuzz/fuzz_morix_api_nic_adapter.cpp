// The NIC builder's adapter fill over any adapter properties (928 bytes),
// port properties and management-function tables: texts that fill their
// fields are copied bounded and left terminated, the boot-code text is one
// of the library's texts or "N/A", and a chip revision text that is no row
// of the table and no number keeps the entry's value. The NIC library is
// not loaded: every call the fill makes fails, as a library can.
#include "nichelper.h"

#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

namespace nic = morix::api::nic;

// Copies the input's next bytes over the record (the rest stays zero).
template <class Record>
void fill(fuzz_input::Reader& in, Record& record) {
    const auto bytes = in.take(sizeof record);
    if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
}

template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return fuzz_input::terminated(field, N);
}

// The library's text, as the entry keeps it (at most its width less one).
template <std::size_t N>
std::string_view kept(const char (&field)[N]) {
    return {field, strnlen(field, N - 1)};
}

bool names_a_revision_row(std::string_view text) {
    for (std::string_view row : {"A0", "A1", "B0", "B1", "B2", "C0", "D0"})
        if (text == row) return true;
    return text.starts_with("0x");
}

struct Input {
    CNA_ADAPTER_PROPERTIES adapter{};
    CNA_PORT_PROPERTIES port{};
    CNA_NPAR_MGMT_FUNCS names{};
    nic::SerialId serial_ids[nic::kMaxSerialIds]{};
    std::uint32_t count = 0;
    std::uint32_t previous_revision = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    const auto input = std::make_unique<Input>();
    fill(in, input->adapter);
    fill(in, input->port);
    const auto head = in.take(2);
    input->count = head.empty() ? 0 : head[0] % (nic::kMaxSerialIds + 1);
    input->previous_revision = head.size() < 2 ? 0 : head[1];
    for (std::uint32_t k = 0; k < input->count; ++k) {
        fill(in, input->names.IfName[k]);
        fill(in, input->serial_ids[k]);
    }
    const CNA_ADAPTER_PROPERTIES& p = input->adapter;

    auto entry = std::make_unique<_morix_adapter_t>();
    entry->ChipRevision = input->previous_revision;
    // The management function the entry names so far is a terminated text.
    const auto stored = in.take(sizeof entry->npar_mgmt.MgmtFuncIfName - 1);
    if (!stored.empty()) std::memcpy(entry->npar_mgmt.MgmtFuncIfName, stored.data(), stored.size());
    nic::PopulateAdapterEntryInfo(0, 0, entry.get(), &p, &input->port, &input->names, input->serial_ids,
                                  input->count);

    const _morix_adapter_t& e = *entry;
    FUZZ_REQUIRE(terminated(e.Manufacturer) && terminated(e.FirmwareVersion) && terminated(e.AdapterModel) &&
                 terminated(e.FlashBIOSVersion) && terminated(e.FCodeVersion) && terminated(e.EFIVersion) &&
                 terminated(e.FlashFirmwareVersion) && terminated(e.FlashMultiBootVersion) &&
                 terminated(e.PXEVersion) && terminated(e.npar_mgmt.MgmtFuncIfName));
    FUZZ_REQUIRE(std::string_view(e.AdapterModel) == kept(p.Model));
    const std::string_view bios = e.FlashBIOSVersion;
    FUZZ_REQUIRE(bios == "N/A" || bios == kept(p.PXEVersion) || bios == kept(p.FCodeVersion) ||
                 bios == kept(p.EFIVersion) || bios == kept(p.OptionRomVersion));
    if (!names_a_revision_row({p.ChipRevision, strnlen(p.ChipRevision, sizeof p.ChipRevision)}))
        FUZZ_REQUIRE(e.ChipRevision == input->previous_revision);

    // A refresh over an entry whose texts fill their fields.
    std::memset(entry.get(), 'x', offsetof(_morix_adapter_t, npar_mgmt));
    nic::RefreshAdapterProps(entry.get(), &p);
    FUZZ_REQUIRE(terminated(e.AdapterModel) && terminated(e.FirmwareVersion) && terminated(e.FlashBIOSVersion) &&
                 terminated(e.FlashFirmwareVersion) && terminated(e.FlashMultiBootVersion));
    return 0;
}
