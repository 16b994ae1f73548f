// Flash uploads through the adapter and NIC adapter classes, flash jobs and
// their class, SR-IOV and the NIC adapter instances, over the test broker.
// The real stack serves what it can (the NIC adapter instances, FC flashes
// and jobs through the real update engine, read back from the simulated
// board); the MORIX_* test double answers the flash
// operations where a case needs a result the host cannot give, and builds
// the trees (iSCSI entries, odd port layouts) the real inventory never does.
#include "provider_test.h"

#include "concrete_job_class.h"
#include "flash_jobs.h"
#include "state_folder.h"

#include "real_flash_boards.h"

#include "bksim/control.h"
#include "bksim/nic.h"
#include "brenik/testing/hostile_paths.h"
#include "brenik/testing/morix_double.h"
#include "brenik/testing/snia_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include <sys/mount.h>

namespace {

using providertest::in_child;
using providertest::Stand;
using providertest::Value;

constexpr const char* kAdapter = "Brenik_Adapter";
constexpr const char* kNICAdapter = "BrenikNIC_Adapter";
constexpr const char* kJob = "Brenik_Adapter_ConcreteJob2";
// The low 16 bits of FlashUpdateFlags carry the packet id, so 0xFFFF marks the last packet. The
// bits above it are options that are or-ed in: bit 16 asks for a reset, and bit 17 below asks for
// a job instead of a flash within the call.
constexpr std::uint32_t kLast = 0xFFFF;
constexpr std::uint32_t kAsync = 1u << 17;

using Bytes = std::vector<std::uint8_t>;

// Byte i is seed + 7 * i modulo 256: with seed 1 the bytes run 1, 8, 15, and byte 37 wraps from
// 260 to 4. The pattern repeats after 256 bytes, so a 100-byte packet that is lost, doubled or
// swapped shows up when the flashed file is compared.
Bytes image_of(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Each byte becomes a CMPI value of its own, because the method takes ImageBuffer as a uint8 array
// and not as one block. An empty span gives an array without elements, which one of the packet
// cases sends on purpose.
Value uint8_array(std::span<const std::uint8_t> bytes) {
    std::vector<Value> elements;
    elements.reserve(bytes.size());
    for (const std::uint8_t b : bytes) elements.push_back(Value::integer(CMPI_uint8, b));
    return Value::array(CMPI_uint8, std::move(elements));
}

// The parameters of one upload call. A missing optional is left out of the request altogether, and
// because the fields hold a plain Value a test can also pass one of the wrong CMPI type.
struct Packet {
    std::optional<Value> image;
    std::optional<Value> total;
    std::optional<Value> flags;
};

// The well-formed packet. The total is the size of the whole image and stays the same in each
// packet of an upload, while the flags hold the packet id together with the option bits.
Packet packet(std::span<const std::uint8_t> bytes, std::uint64_t total, std::uint32_t flags) {
    return {uint8_array(bytes), Value::integer(CMPI_uint64, total), Value::uint32(flags)};
}

// The value starts as 0xDEAD, which no test here expects, so a method that returned no data fails
// the comparison instead of passing as 0. The return code stays unset unless the method gave a
// ReturnCode out parameter, so a test can tell "absent" from 0.
struct Answer {
    std::uint32_t value = 0xDEAD;
    std::optional<std::uint32_t> return_code;
};

// Uses EXPECT and not ASSERT, since a fatal assertion needs a function returning void. A failed
// call is reported here and the function goes on with whatever data came back.
Answer answer_of(const cmpitest::Outcome& outcome) {
    Answer answer;
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.msg;
    if (!outcome.data.empty()) answer.value = static_cast<std::uint32_t>(outcome.data[0].bits);
    for (const auto& out : outcome.out)
        if (out.name == "ReturnCode") answer.return_code = static_cast<std::uint32_t>(out.value.bits);
    return answer;
}

// Builds one extrinsic call on the instance that the key names and sends it through the broker.
// With an empty Packet and another method name it also serves for methods that take no parameters.
Answer send(Stand& stand, const char* class_name, const std::string& key, const Packet& p,
            const char* method = "UpdateFlashFromImageBuffer") {
    cmpitest::Request r = stand.request(class_name, {{"InstanceID", key}});
    r.method = method;
    if (p.image) r.in.push_back({"ImageBuffer", *p.image});
    if (p.total) r.in.push_back({"TotalImageBufferSize", *p.total});
    if (p.flags) r.in.push_back({"FlashUpdateFlags", *p.flags});
    // No flash of these tests waits on the clock.
    return answer_of(stand.broker().invoke(providertest::kProvider, r));
}

// Sends the image in packets of `size` bytes (ids 0, 1, ..., the last one
// 65535); the answers.
std::vector<Answer> upload(Stand& stand, const char* class_name, const std::string& key, const Bytes& image,
                           std::size_t size, std::uint32_t high_flags = 0) {
    // The packet size must be above 0, or the loop would not advance. The ids share the flags word
    // with the option bits, so an image must split into few enough packets that the counted ids
    // stay below 65535; an empty image gives no answers.
    std::vector<Answer> answers;
    for (std::size_t at = 0, id = 0; at < image.size(); at += size, ++id) {
        const std::size_t n = std::min(size, image.size() - at);
        const bool last = at + n == image.size();
        // An image that fits one packet keeps id 0, which is enough to flash it when the total is
        // reached. Otherwise the last packet takes 65535 in place of its number: 300 bytes in
        // packets of 100 go out as ids 0, 1 and 65535.
        const std::uint32_t packet_id = last && id != 0 ? kLast : static_cast<std::uint32_t>(id);
        answers.push_back(send(stand, class_name, key,
                               packet(std::span(image).subspan(at, n), image.size(), high_flags | packet_id)));
    }
    return answers;
}

// What the double saw of one flash call: its arguments and the bytes of the
// image file at that moment.
struct Flashed {
    std::vector<std::string> args;
    Bytes image;
};

// A file that cannot be read gives empty bytes, so comparing with a non-empty image fails for a
// missing file too.
Bytes file_bytes(const char* path) {
    const auto text = brenik::files::read_file(path);
    return text ? Bytes(text->begin(), text->end()) : Bytes{};
}

// Records every flash call's image as the double receives it.
struct FlashRecorder {
    std::vector<Flashed> nic, fc, iscsi;
    // Flash jobs call the double from their own threads, so the three lists are filled under this
    // lock. The tests read them without it, after the call has returned or the jobs have been
    // waited for.
    std::mutex mutex;
    // The file has to be read inside the callback, because the provider removes it after a
    // successful flash. The callbacks keep a pointer to this object, so it must outlive each
    // flash, including those on job threads. A status set on the double does not stop the
    // recording: failed flashes are listed as well.
    FlashRecorder() {
        morixdouble::on_call<uint32_t, const char*, uint32_t>(
            "MORIX_UpdateFlash", [this](uint32_t index, const char* file, uint32_t options) {
                const std::lock_guard lock(mutex);
                nic.push_back({{std::to_string(index), file, std::to_string(options)}, file_bytes(file)});
            });
        morixdouble::on_call<MORIX_SDMDevice*, const char*, uint32_t>(
            "MORIX_doOptionROMUpdate", [this](MORIX_SDMDevice* device, const char* file, uint32_t reset) {
                const std::lock_guard lock(mutex);
                fc.push_back({{morixdouble::describe(device), file, std::to_string(reset)}, file_bytes(file)});
            });
        morixdouble::on_call<uint32_t, const char*, uint32_t, uint32_t>(
            "MORIX_UpdateiSCSIFW", [this](uint32_t instance, const char* file, uint32_t option, uint32_t reset) {
                const std::lock_guard lock(mutex);
                iscsi.push_back({{std::to_string(instance), file, std::to_string(option), std::to_string(reset)},
                                 file_bytes(file)});
            });
    }
};

// Adapters of a scripted tree.
_morix_protocol_t& add_nic(_morix_phy_port_t& port, std::uint32_t index, const char* if_name = "vmnic9",
                           std::uint16_t device_id = 0x8030) {
    // The index is what MORIX_UpdateFlash later receives, so a test can tell from it which entry
    // the provider chose. The driver version is 5 characters copied with a limit of 8, and strncpy
    // fills the remaining 3 bytes with zeros.
    _morix_protocol_t& nic = morixdouble::tree().protocol(port, MORIX_PROTOCOL_NIC);
    nic.NICInfo.AdapterIndex = index;
    std::strncpy(nic.NICInfo.PortProps.IfName, if_name, sizeof nic.NICInfo.PortProps.IfName - 1);
    nic.NICInfo.AdapterProps.DeviceID = device_id;
    std::strncpy(nic.NICInfo.AdapterProps.DriverVersion, "2.1.0", 8);
    return nic;
}

// First and last byte of the WWN are set so that the device reads as a distinct name: a last byte
// of 0x10 is described as 2100000000000010. The FCoE type goes through here too, as it fills the
// same FCInfo part of the entry.
_morix_protocol_t& add_fc(_morix_phy_port_t& port, std::uint8_t last_wwn_byte, std::uint32_t type = MORIX_PROTOCOL_FC) {
    _morix_protocol_t& fc = morixdouble::tree().protocol(port, type);
    fc.FCInfo.Device.DevicePortProperty.WWN[0] = 0x21;
    fc.FCInfo.Device.DevicePortProperty.WWN[7] = last_wwn_byte;
    return fc;
}

// The instance number is what MORIX_UpdateiSCSIFW gets as its first argument, which is how the
// tests recognise the entry.
_morix_protocol_t& add_iscsi(_morix_phy_port_t& port, std::uint32_t instance) {
    _morix_protocol_t& iscsi = morixdouble::tree().protocol(port, MORIX_PROTOCOL_ISCSI);
    iscsi.iSCSIInfo.DeviceInstance = instance;
    return iscsi;
}

// A NIC adapter "NIC1" (index 5), an FC adapter "FC1" (FC on ports 0 and
// 1), a converged "CNA1" (FC on port 0, NIC on port 1), an iSCSI adapter
// "ISC1" (instance 3), "NONE1" whose port carries nothing and "BARE1"
// without ports.
void scripted_tree() {
    morixdouble::script();
    auto& tree = morixdouble::tree();
    add_nic(tree.port(tree.adapter("NIC1"), 0), 5);
    auto& fc = tree.adapter("FC1");
    // Port 1 goes in before port 0 so that port number and order of insertion disagree. A provider
    // that took the first entry it met would flash the device ending in 11, and the tests expect
    // the one ending in 10.
    add_fc(tree.port(fc, 1), 0x11);
    add_fc(tree.port(fc, 0), 0x10);
    auto& cna = tree.adapter("CNA1");
    add_fc(tree.port(cna, 0), 0x20, MORIX_PROTOCOL_FCOE);
    add_nic(tree.port(cna, 1), 7);
    add_iscsi(tree.port(tree.adapter("ISC1"), 0), 3);
    tree.port(tree.adapter("NONE1"), 0);
    tree.adapter("BARE1");
}

// Without a path in the state folder this gives an empty string, which the file checks then treat
// as a file that is not there.
std::string state_file(const std::string& name) { return provider::state::path_of(name).value_or(""); }

// Reads the provider pointer anew at each call and follows it unchecked, so the provider must
// already be loaded. A test that has sent nothing yet makes some call first, as the job class test
// does with the names of Brenik_Server.
provider::FlashJobs& jobs() { return g_Brenik_Adapter_Provider.load()->flash_jobs(); }

// ---- Uploads of Brenik_Adapter ----

TEST(AdapterUpload, PacketSequences) {
    in_child([] {
        Stand stand;
        scripted_tree();
        FlashRecorder flashed;
        const Bytes image = image_of(300);
        const auto part = [&](std::size_t at, std::size_t n) { return std::span<const std::uint8_t>(image).subspan(at, n); };
        struct Step {
            Packet packet;
            std::uint32_t answer;
        };
        struct Case {
            const char* name;
            std::vector<Step> steps;
            std::size_t flashes;  // NIC flashes after the steps
        };
        const std::uint64_t T = image.size();
        // With T at 300, an answer of 0 means the packet was taken and 2 that it was refused. A
        // refused packet leaves the upload as it was: 200 bytes plus 200 more would make 400, so
        // the second packet counts neither its bytes nor its id, and the 100 bytes sent with 65535
        // still complete the image. A flash needs all the bytes and the last id, except that one
        // packet with id 0 may carry the whole image.
        const Case cases[] = {
            {"one packet of the whole image", {{packet(image, T, 0), 0}}, 1},
            {"ids 0, 1 and 65535", {{packet(part(0, 100), T, 0), 0}, {packet(part(100, 100), T, 1), 0},
                                    {packet(part(200, 100), T, kLast), 0}}, 1},
            {"ids 0 and 2, then a new upload",
             {{packet(part(0, 100), T, 0), 0}, {packet(part(100, 100), T, 2), 2}, {packet(image, T, 0), 0}}, 1},
            {"all bytes without the last id wait",
             {{packet(part(0, 150), T, 0), 0}, {packet(part(150, 150), T, 1), 0}}, 0},
            {"a packet past the total is refused, the upload goes on",
             {{packet(part(0, 200), T, 0), 0}, {packet(part(0, 200), T, 1), 2}, {packet(part(200, 100), T, kLast), 0}},
             1},
            {"a short last packet flashes nothing",
             {{packet(part(0, 100), T, 0), 0}, {packet(part(100, 100), T, kLast), 2}}, 0},
            {"a short single packet with the last id",
             {{packet(part(0, 100), T, kLast), 2}}, 0},
            {"an out-of-sequence packet counts nothing",
             {{packet(part(0, 100), T, 0), 0}, {packet(part(100, 100), T, 5), 2},
              {packet(part(100, 100), T, 1), 0}, {packet(part(200, 100), T, kLast), 0}}, 1},
            {"an empty image buffer", {{packet({}, T, 0), 2}}, 0},
            {"no image buffer", {{Packet{std::nullopt, Value::integer(CMPI_uint64, T), Value::uint32(0)}, 2}}, 0},
            {"no total", {{Packet{uint8_array(image), std::nullopt, Value::uint32(0)}, 2}}, 0},
            {"a total of 0", {{packet(image, 0, 0), 2}}, 0},
            {"a total above the cap", {{packet(image, 256ull * 1024 * 1024 + 1, 0), 2}}, 0},
            {"a total of 2^64 - 1", {{packet(image, ~0ull, 0), 2}}, 0},
            {"elements of another type",
             {{Packet{Value::array(CMPI_uint16, {Value::integer(CMPI_uint16, 1)}), Value::integer(CMPI_uint64, 1),
                      Value::uint32(0)}, 2}}, 0},
            {"an image buffer that is no array",
             {{Packet{Value::integer(CMPI_uint8, 1), Value::integer(CMPI_uint64, 1), Value::uint32(0)}, 2}}, 0},
            {"flags as uint16",
             {{Packet{uint8_array(image), Value::integer(CMPI_uint64, T), Value::integer(CMPI_uint16, 0)}, 2}}, 0},
            {"no flags count as 0", {{Packet{uint8_array(image), Value::integer(CMPI_uint64, T), std::nullopt}, 0}}, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            flashed.nic.clear();
            // Every case starts from a fresh upload.
            (void)send(stand, kAdapter, "NIC1", packet(part(0, 1), 1, 0));
            // The one-byte upload above is complete by itself (1 byte of a total of 1), so it ends
            // whatever the previous case left waiting but also flashes. Its record has to go
            // before the flashes of the case are counted.
            flashed.nic.clear();
            for (std::size_t i = 0; i < c.steps.size(); ++i)
                EXPECT_EQ(send(stand, kAdapter, "NIC1", c.steps[i].packet).value, c.steps[i].answer) << "step " << i;
            ASSERT_EQ(flashed.nic.size(), c.flashes);
            // However the image was split, the file must hold all of it. Looking into the last
            // packet's image relies on each case that flashes ending with a packet that has an
            // image buffer; a new case must keep to that.
            if (c.flashes == 1 && c.steps.back().packet.image->elements.size() != 1) {
                EXPECT_EQ(flashed.nic[0].image, image);
            }
        }
        // The image files are gone after successful flashes.
        for (const auto& entry : std::filesystem::directory_iterator(*provider::state::folder()))
            EXPECT_EQ(entry.path().filename().string().find("bkflash"), std::string::npos) << entry.path();
    });
}

TEST(AdapterUpload, FlashThroughTheEntryTheAdapterHas) {
    in_child([] {
        Stand stand;
        scripted_tree();
        FlashRecorder flashed;
        const Bytes image = image_of(64);
        // Bit 16 is the reset request. It arrives at MORIX_UpdateFlash as option 1, checked below
        // as the third argument, while packets without the bit pass 0. The key is sent in lower
        // case to show that the serial number is matched without regard to case.
        const std::uint32_t reset = 1u << 16;
        EXPECT_EQ(send(stand, kAdapter, "nic1", packet(image, image.size(), reset)).value, 0u);
        ASSERT_EQ(flashed.nic.size(), 1u);
        EXPECT_EQ(flashed.nic[0].args[0], "5");
        EXPECT_EQ(flashed.nic[0].args[2], "1");
        EXPECT_NE(flashed.nic[0].args[1].find("/var/lib/brenik/adapter_provider/bkflash"), std::string::npos);
        // The NIC entry before the FC one.
        EXPECT_EQ(send(stand, kAdapter, "CNA1", packet(image, image.size(), 0)).value, 0u);
        ASSERT_EQ(flashed.nic.size(), 2u);
        EXPECT_EQ(flashed.nic[1].args[0], "7");
        EXPECT_TRUE(flashed.fc.empty());
        // FC: the port with the lowest number.
        EXPECT_EQ(send(stand, kAdapter, "FC1", packet(image, image.size(), 0)).value, 0u);
        ASSERT_EQ(flashed.fc.size(), 1u);
        EXPECT_EQ(flashed.fc[0].args[0], "2100000000000010");
        EXPECT_EQ(flashed.fc[0].image, image);
        // iSCSI, which only the double's tree has.
        EXPECT_EQ(send(stand, kAdapter, "ISC1", packet(image, image.size(), 0)).value, 0u);
        ASSERT_EQ(flashed.iscsi.size(), 1u);
        EXPECT_EQ(flashed.iscsi[0].args[0], "3");
        EXPECT_EQ(flashed.iscsi[0].args[2], "0");
        EXPECT_EQ(flashed.iscsi[0].image, image);
        // No entry: 1, nothing called; no ports: 2; no adapter: 2.
        EXPECT_EQ(send(stand, kAdapter, "NONE1", packet(image, image.size(), 0)).value, 1u);
        for (const auto& entry : std::filesystem::directory_iterator(*provider::state::folder()))
            EXPECT_EQ(entry.path().filename().string().find("bkflash"), std::string::npos) << entry.path();
        EXPECT_EQ(send(stand, kAdapter, "BARE1", packet(image, image.size(), 0)).value, 2u);
        EXPECT_EQ(send(stand, kAdapter, "NOPE", packet(image, image.size(), 0)).value, 2u);
        // Keys far longer than a serial number, at 64 and 4096 characters, get the same answer as
        // an unknown adapter.
        EXPECT_EQ(send(stand, kAdapter, std::string(64, 'N'), packet(image, image.size(), 0)).value, 2u);
        EXPECT_EQ(send(stand, kAdapter, std::string(4096, 'N'), packet(image, image.size(), 0)).value, 2u);
        // The four successful flashes so far are two NIC, one FC and one iSCSI. The sum shows that
        // the refused calls reached none of the three update functions.
        EXPECT_EQ(flashed.nic.size() + flashed.fc.size() + flashed.iscsi.size(), 4u);

        // The flash's own codes; a failed flash keeps its file.
        for (const auto& [status, expected] : {std::pair<std::uint32_t, std::uint32_t>{133, 133}, {201, 201}, {6, 2}}) {
            SCOPED_TRACE(status);
            morixdouble::set_status("MORIX_doOptionROMUpdate", status);
            // The codes 133 and 201 are handed on to the caller as they are, while another failure
            // such as 6 is folded into 2.
            EXPECT_EQ(send(stand, kAdapter, "FC1", packet(image, image.size(), 0)).value, expected);
            EXPECT_TRUE(std::filesystem::exists(flashed.fc.back().args[1]));
        }
        morixdouble::set_status("MORIX_UpdateFlash", 6);
        EXPECT_EQ(send(stand, kAdapter, "CNA1", packet(image, image.size(), 0)).value, 2u);
        // One successful FC flash plus the three failing ones of the loop make 4. CNA1 has an FC
        // entry as well, so a count of 5 would mean that the provider fell back to it after the
        // NIC flash failed.
        EXPECT_TRUE(flashed.fc.size() == 4u);

        EXPECT_EQ(send(stand, kAdapter, "NIC1", packet(image, image.size(), 0), "NoSuchMethod").value, 1u);
    });
}

TEST(AdapterUpload, UploadsToTwoAdaptersDoNotMix) {
    in_child([] {
        Stand stand;
        scripted_tree();
        FlashRecorder flashed;
        // The seeds differ by 87, so the two images differ in each byte and one foreign packet is
        // enough to fail the comparison.
        const Bytes a = image_of(200, 3), b = image_of(200, 90);
        const auto half = [](const Bytes& image, int i) { return std::span<const std::uint8_t>(image).subspan(i * 100, 100); };
        EXPECT_EQ(send(stand, kAdapter, "NIC1", packet(half(a, 0), 200, 0)).value, 0u);
        EXPECT_EQ(send(stand, kAdapter, "FC1", packet(half(b, 0), 200, 0)).value, 0u);
        // The NIC adapter class keeps uploads of its own.
        EXPECT_EQ(send(stand, kNICAdapter, "NIC1", packet(half(b, 0), 200, 0)).value, 0u);
        EXPECT_EQ(send(stand, kAdapter, "NIC1", packet(half(a, 1), 200, kLast)).value, 0u);
        EXPECT_EQ(send(stand, kAdapter, "FC1", packet(half(b, 1), 200, kLast)).value, 0u);
        EXPECT_EQ(send(stand, kNICAdapter, "NIC1", packet(half(b, 1), 200, kLast)).value, 0u);
        // The two records for NIC1 come from the two classes, in the order in which their last
        // packets were sent: image a through the adapter class, then image b through the NIC
        // adapter class. The same serial number in both classes must not join the uploads.
        ASSERT_EQ(flashed.nic.size(), 2u);
        ASSERT_EQ(flashed.fc.size(), 1u);
        EXPECT_EQ(flashed.nic[0].image, a);
        EXPECT_EQ(flashed.fc[0].image, b);
        EXPECT_EQ(flashed.nic[1].image, b);
        // This class writes to the fixed name bkflash.bin, whereas the adapter class puts the
        // drawn id into the name, as in bkflash17.bin.
        EXPECT_NE(flashed.nic[1].args[1].find("/bkflash.bin"), std::string::npos);
    });
}

TEST(AdapterUpload, TenThousandOneBytePacketsAndThePartialFile) {
    in_child(
        [] {
            Stand stand;
            scripted_tree();
            FlashRecorder flashed;
            const Bytes image = image_of(10000);
            // A first upload of 3 bytes, complete and flashed, leaves a partial file behind. The
            // file compared at the end must then hold the 9999 bytes of the second upload alone,
            // which shows that a new upload starts the partial file afresh.
            const auto answers = upload(stand, kAdapter, "NIC1", Bytes(image.begin(), image.begin() + 3), 1);
            for (const Answer& a : answers) EXPECT_EQ(a.value, 0u);
            // The packets go out with ids 0 to 9998 and then 65535, so the id check is exercised
            // far beyond the few packets of the other tests.
            const std::vector<Answer> many = upload(stand, kAdapter, "NIC1", image, 1);
            ASSERT_EQ(many.size(), 10000u);
            EXPECT_EQ(std::count_if(many.begin(), many.end(), [](const Answer& a) { return a.value == 0; }), 10000);
            ASSERT_EQ(flashed.nic.size(), 2u);
            EXPECT_EQ(flashed.nic[1].image, image);
            // The partial image holds what arrived before the last packet.
            const auto partial = file_bytes(state_file("bkflash_partial.bin").c_str());
            EXPECT_EQ(partial, Bytes(image.begin(), image.end() - 1));
        },
        "DumpPartialFlashFile=1\n");
}

TEST(AdapterUpload, TheFileIsKeptWhenRemovalIsOff) {
    in_child(
        [] {
            Stand stand;
            scripted_tree();
            FlashRecorder flashed;
            EXPECT_EQ(send(stand, kAdapter, "NIC1", packet(image_of(10), 10, 0)).value, 0u);
            ASSERT_EQ(flashed.nic.size(), 1u);
            EXPECT_TRUE(std::filesystem::exists(flashed.nic[0].args[1]));
            // Without an entry to flash through, the answer is 1, just as it is with removal
            // switched on.
            EXPECT_EQ(send(stand, kAdapter, "NONE1", packet(image_of(10), 10, 0)).value, 1u);
        },
        "RemoveTempFlashFile=0\n");
}

// What stands at the image file's name instead of the provider's own file
// is refused: the flash fails, nothing is written through it.
TEST(AdapterUpload, HostileImagePathsAreRefused) {
    in_child([] {
        Stand stand;
        scripted_tree();
        FlashRecorder flashed;
        const std::string elsewhere = brenik::paths::resolve("/var/tmp/elsewhere");
        for (const auto& hostile : brenik::testing::hostile_paths()) {
            SCOPED_TRACE(hostile.name);
            std::filesystem::remove(elsewhere);
            // The next job id, as the provider will draw it.
            std::srand(42);
            const std::uint32_t id = static_cast<std::uint32_t>(std::rand()) % 65535;
            // Seeding again rewinds the sequence, so the provider's first draw gives the id just
            // computed and with it the file name prepared below. A further rand() call in between,
            // here or in the provider, would put the hostile path at a name that is not used.
            std::srand(42);
            const std::string path = state_file("bkflash" + std::to_string(id) + ".bin");
            // A kind of path that cannot be set up where the test runs is skipped and does not
            // count as a failure.
            if (!hostile.prepare(path, elsewhere)) continue;
            // Read after the preparation, which may itself have created the file. Comparing the
            // optionals covers both outcomes: a file that was absent must still be absent, and one
            // that existed must hold the same bytes.
            const auto outside = brenik::files::read_file(elsewhere);
            EXPECT_EQ(send(stand, kAdapter, "NIC1", packet(image_of(10), 10, 0)).value, 2u);
            EXPECT_EQ(brenik::files::read_file(elsewhere), outside);
            // Clears what the case left at the name, even if that is a directory with contents, so
            // that the next case starts from a free name.
            std::filesystem::remove_all(path);
        }
        EXPECT_TRUE(flashed.nic.empty());
    });
}

// ---- SR-IOV and NIC partitioning ----

TEST(AdapterMethods, SetSRIOVStatusAndPartitioning) {
    in_child(
        [] {
            Stand stand;
            scripted_tree();
            std::vector<std::array<std::uint32_t, 4>> given;
            std::string name;
            // The API takes its numbers through pointers, so the values are copied during the
            // call. Each record reads as status, first VF count, second VF count and the fourth
            // number.
            morixdouble::on_call<const char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*>(
                "MORIX_SetSRIOVStatus", [&](const char* n, uint32_t* s, uint32_t* v1, uint32_t* v2, uint32_t* f) {
                    name = n;
                    given.push_back({*s, *v1, *v2, *f});
                });
            // The status is optional so that a test can leave the parameter out, and the number of
            // VF elements is free because the method needs at least two. The key is in lower case
            // although the adapter is CNA1.
            const auto sriov = [&](std::vector<std::uint32_t> vf, std::optional<std::uint32_t> status) {
                cmpitest::Request r = stand.request(kAdapter, {{"InstanceID", "cna1"}});
                r.method = "SetSRIOVStatus";
                std::vector<Value> elements;
                for (const std::uint32_t v : vf) elements.push_back(Value::uint32(v));
                r.in.push_back({"sriov_vf", Value::array(CMPI_uint32, elements)});
                if (status) r.in.push_back({"sriov_status", Value::uint32(*status)});
                return answer_of(stand.invoke(r));
            };
            // One VF element is too few: the method answers 2 before it calls the API, so nothing
            // is recorded and there is no ReturnCode.
            Answer a = sriov({4}, 1);
            EXPECT_EQ(a.value, 2u);
            EXPECT_FALSE(a.return_code);
            EXPECT_TRUE(given.empty());
            // A missing status is passed on as 0, which gives the record 0, 4, 4, 0.
            a = sriov({4, 4}, std::nullopt);
            EXPECT_EQ(a.value, 0u);
            EXPECT_EQ(a.return_code, 0u);
            ASSERT_EQ(given.size(), 1u);
            EXPECT_EQ(given[0], (std::array<std::uint32_t, 4>{0, 4, 4, 0}));
            // The API is addressed by the interface name of the adapter's NIC entry, not by the
            // serial number from the key.
            EXPECT_EQ(name, "vmnic9");
            morixdouble::set_status("MORIX_SetSRIOVStatus", 5);
            // Of three elements the first two are used, hence 1, 1, 2, 0 below. When the API
            // fails, its own code 5 goes out as ReturnCode while the method itself answers 2.
            a = sriov({1, 2, 3}, 1);
            EXPECT_EQ(a.value, 2u);
            EXPECT_EQ(a.return_code, 5u);
            EXPECT_EQ(given.back(), (std::array<std::uint32_t, 4>{1, 1, 2, 0}));

            for (const char* method : {"EnableNICPartitioning", "DisableNICPartitioning"})
                for (const char* class_name : {kAdapter, kNICAdapter}) {
                    SCOPED_TRACE(std::string(class_name) + " " + method);
                    // The stand-in tree's adapter has no management function
                    // to read the active NPAR region through.
                    EXPECT_EQ(send(stand, class_name, "NIC1", {}, method).value, 2u);
                    EXPECT_TRUE(providertest::log_has(std::string(method) == "EnableNICPartitioning"
                                                          ? "Failed to enable NPAR, ErrorCode=9!"
                                                          : "Failed to disable NPAR, ErrorCode=9!"));
                }
            // A key that is no string ends the method without an answer.
            cmpitest::Request r = stand.request(kAdapter);
            // The key has the right name but is a uint32, so the method gives no return value at
            // all, as opposed to an error code.
            r.path.keys.push_back({"InstanceID", Value::uint32(5)});
            r.method = "SetSRIOVStatus";
            const cmpitest::Outcome outcome = stand.invoke(r);
            EXPECT_TRUE(outcome.data.empty());
        },
        providertest::kLogging);
}

// ---- The NIC adapter class ----

const Value* property(const cmpitest::Instance& instance, const char* name) { return instance.property(name); }

TEST(NICAdapter, InstancesOfTheBuiltInHost) {
    in_child([] {
        Stand stand;
        const cmpitest::Outcome all = stand.instances(kNICAdapter);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        ASSERT_EQ(all.instances.size(), 4u);
        // The map points into all.instances, which must stay alive and unchanged while it is used.
        // Going by serial number keeps the test independent of the order in which the adapters are
        // listed.
        std::map<std::string, const cmpitest::Instance*> by_serial;
        for (const auto& instance : all.instances) by_serial[property(instance, "InstanceID")->text] = &instance;
        const cmpitest::Instance* fc = by_serial.at("BKF2261A0412");
        // These three properties are left out for the FC adapter rather than set to null or an
        // empty text, so the lookup finds nothing. The converged adapter below, which has a NIC
        // entry, carries them.
        for (const char* absent : {"DeviceID", "ChipModel", "DriverVersion"}) EXPECT_EQ(property(*fc, absent), nullptr);
        EXPECT_EQ(*property(*fc, "SerialNumber"), Value::string("BKF2261A0412"));
        const cmpitest::Instance* cna = by_serial.at("BKC8031C0150");
        ASSERT_NE(property(*cna, "DeviceID"), nullptr);
        // DeviceID and ChipModel carry the same number, here the 0x8030 of the NIC entry.
        EXPECT_EQ(property(*cna, "DeviceID")->bits, property(*cna, "ChipModel")->bits);
        EXPECT_EQ(property(*cna, "DeviceID")->bits, 0x8030u);
        EXPECT_NE(property(*cna, "DriverVersion"), nullptr);
        EXPECT_EQ(property(*cna, "PhysicalPortCount")->bits, 2u);

        const cmpitest::Outcome names = stand.names(kNICAdapter);
        EXPECT_EQ(names.paths.size(), 4u);
        // The key is matched in any letter case, but the instance comes back with the serial
        // number as the inventory spells it.
        const cmpitest::Outcome got = stand.get(stand.request(kNICAdapter, {{"InstanceID", "bkc8031c0150"}}));
        ASSERT_EQ(got.instances.size(), 1u);
        EXPECT_EQ(*property(got.instances[0], "InstanceID"), Value::string("BKC8031C0150"));
        const cmpitest::Outcome none = stand.get(stand.request(kNICAdapter, {{"InstanceID", "NOPE"}}));
        EXPECT_EQ(none.status.rc, CMPI_RC_ERR_NOT_FOUND);
        // The error message for an unknown adapter is the key that was asked for.
        EXPECT_EQ(none.status.msg, "NOPE");
    });
}

TEST(NICAdapter, UploadsFlashWithinTheCall) {
    in_child([] {
        Stand stand;
        scripted_tree();
        FlashRecorder flashed;
        const Bytes image = image_of(40);
        // Bit 17 set: still within the call, never a job.
        EXPECT_EQ(send(stand, kNICAdapter, "NIC1", packet(image, image.size(), kAsync)).value, 0u);
        ASSERT_EQ(flashed.nic.size(), 1u);
        EXPECT_EQ(flashed.nic[0].image, image);
        EXPECT_TRUE(jobs().jobs().empty());
        EXPECT_FALSE(std::filesystem::exists(state_file("bkflash.bin")));
        // Through the FC function found last.
        EXPECT_EQ(send(stand, kNICAdapter, "FC1", packet(image, image.size(), 0)).value, 0u);
        ASSERT_EQ(flashed.fc.size(), 1u);
        EXPECT_EQ(flashed.fc[0].args[0], "2100000000000010");
        EXPECT_EQ(send(stand, kNICAdapter, "ISC1", packet(image, image.size(), 0)).value, 0u);
        EXPECT_EQ(flashed.iscsi.size(), 1u);
        // Every failed flash is 2 here, and keeps its file.
        for (const std::uint32_t status : {201u, 133u, 6u}) {
            SCOPED_TRACE(status);
            morixdouble::set_status("MORIX_doOptionROMUpdate", status);
            // The adapter class passes 201 and 133 on to its caller; this class turns them into 2
            // like any other failure.
            EXPECT_EQ(send(stand, kNICAdapter, "FC1", packet(image, image.size(), 0)).value, 2u);
            EXPECT_TRUE(std::filesystem::exists(state_file("bkflash.bin")));
        }
        EXPECT_EQ(send(stand, kNICAdapter, "NONE1", packet(image, image.size(), 0)).value, 1u);
        EXPECT_EQ(send(stand, kNICAdapter, "BARE1", packet(image, image.size(), 0)).value, 2u);
        // SetSRIOVStatus belongs to the adapter class. Here it gets the answer 1 that the adapter
        // class gives for a method it does not know.
        EXPECT_EQ(send(stand, kNICAdapter, "NIC1", packet(image, image.size(), 0), "SetSRIOVStatus").value, 1u);
    });
}

// ---- Jobs ----

// A hold of the job threads, released by the test: before their update
// call, or (given an adapter's serial number) at the NIC stand-in's flash
// load of that adapter.
class Hold {
public:
    Hold() {
        provider::FlashJobs::set_before_update([this](const provider::Concrete_Job&) { stop_here(); });
    }
    explicit Hold(std::string_view nic_serial) : at_nic_load_(true) {
        bksim::on_nic_flash_load(nic_serial, [this] { stop_here(); });
    }
    // Releasing first means that a test which leaves early through a failed assertion does not
    // keep a job thread blocked for good. Then the hook is taken out, so that later jobs do not
    // call into an object that is gone.
    ~Hold() {
        release();
        provider::FlashJobs::set_before_update({});
        if (at_nic_load_) bksim::clear_injections();
    }
    // Returns once the job thread stands at the hold. Without this wait a test could look at the
    // job before its thread had got there.
    void wait_reached() { reached_future_.wait(); }
    void release() {
        // The destructor releases again after a test has done so, and setting a promise twice
        // throws, so the release happens once however often it is asked for.
        std::call_once(released_once_, [this] { released_.set_value(); });
    }

private:
    // Serves one stop for each Hold: a second thread arriving here would set the promise again,
    // which throws. A test that starts another job therefore has to drop the Hold first.
    void stop_here() {
        reached_.set_value();
        released_.get_future().wait();
    }

    bool at_nic_load_ = false;
    std::promise<void> reached_;
    // Members are initialised in the order of their declaration, so the promise has to stand above
    // the future taken from it.
    std::shared_future<void> reached_future_ = reached_.get_future().share();
    std::promise<void> released_;
    std::once_flag released_once_;
};

// A job reads as 4 while running, 7 when done and 10 when failed. If the get does not give exactly
// one instance the result is 0, which matches none of these.
std::uint32_t job_state(Stand& stand, std::uint32_t id) {
    const cmpitest::Outcome got = stand.get(stand.request(kJob, {{"InstanceID", std::to_string(id)}}));
    if (got.instances.size() != 1) return 0;
    return static_cast<std::uint32_t>(got.instances[0].property("JobState")->bits);
}

// Moves the clock on until the job has finished: the unified API waits on
// the clock between an update's steps, on the job's thread.
void finish_on_the_clock(std::uint32_t id) {
    // The job is looked up again in each round, since its own thread changes the status, and each
    // round moves the clock one second. An id without a job ends the loop at once.
    for (auto job = jobs().job(id); job && job->status == provider::kJobRunning; job = jobs().job(id))
        brenik::testing::run_clock_for(std::chrono::seconds(1));
    jobs().wait_for_running_jobs();
}

// Asks the server for a refresh of the configuration, which the provider refuses with 2 while a
// flash job is running and grants with 0 afterwards.
std::uint32_t refresh(Stand& stand) {
    cmpitest::Request r = stand.request("Brenik_Server", {{"InstanceID", "10.0.0.7"}});
    r.method = "RefreshConfiguration";
    return answer_of(stand.invoke(r)).value;
}

TEST(FlashJobs, ANICJobRunsOnItsThread) {
    in_child([] {
        Stand stand;
        scripted_tree();
        FlashRecorder flashed;
        const Bytes image = image_of(50);
        auto hold = std::make_unique<Hold>();
        const Answer started = send(stand, kAdapter, "NIC1", packet(image, image.size(), kAsync));
        // 4096 says that a job was started, and the job's id comes back in ReturnCode. The outcome
        // of the flash is not known yet and has to be read from the job.
        ASSERT_EQ(started.value, 4096u);
        ASSERT_TRUE(started.return_code);
        const std::uint32_t id = *started.return_code;
        hold->wait_reached();
        EXPECT_EQ(job_state(stand, id), 4u);
        EXPECT_TRUE(jobs().flash_in_progress("NIC1"));
        // A second job of the adapter, in other letter case, is refused.
        EXPECT_EQ(send(stand, kAdapter, "nic1", packet(image, image.size(), kAsync)).value, 2u);
        EXPECT_EQ(refresh(stand), 2u);
        hold->release();
        jobs().wait_for_running_jobs();
        EXPECT_EQ(job_state(stand, id), 7u);
        EXPECT_FALSE(jobs().flash_in_progress("NIC1"));
        ASSERT_EQ(flashed.nic.size(), 1u);
        EXPECT_EQ(flashed.nic[0].image, image);
        EXPECT_FALSE(std::filesystem::exists(flashed.nic[0].args[1]));
        EXPECT_EQ(refresh(stand), 0u);
        // The hook must be gone before the next job starts, because a Hold can stop one thread
        // only.
        hold.reset();

        // A failed update: status 1 with the API's result, JobState 10.
        morixdouble::set_status("MORIX_UpdateFlash", 6);
        const Answer failed = send(stand, kAdapter, "NIC1", packet(image, image.size(), kAsync));
        // The call still answers 4096 although the update is going to fail: the failure happens
        // later on the job's thread and shows up in the job alone.
        ASSERT_EQ(failed.value, 4096u);
        jobs().wait_for_running_jobs();
        const auto job = jobs().job(*failed.return_code);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status, provider::kJobFailed);
        EXPECT_EQ(job->result, 6u);
        EXPECT_EQ(job_state(stand, *failed.return_code), 10u);
        // The iSCSI job, through the double's tree.
        morixdouble::set_status("MORIX_UpdateFlash", 0);
        const Answer iscsi = send(stand, kAdapter, "ISC1", packet(image, image.size(), kAsync));
        ASSERT_EQ(iscsi.value, 4096u);
        jobs().wait_for_running_jobs();
        ASSERT_EQ(flashed.iscsi.size(), 1u);
        EXPECT_EQ(flashed.iscsi[0].args[0], "3");
        // Without an entry to flash through no job is started, and the answer is the same 1 as for
        // a flash within the call.
        EXPECT_EQ(send(stand, kAdapter, "NONE1", packet(image, image.size(), kAsync)).value, 1u);
    });
}

// A NIC job of the built-in converged adapter over the NIC stand-in, held
// at the stand-in's flash load: running while held, then the image's
// versions installed in the state the stand-in keeps for every process.
constexpr const char* kConverged = "BKC8031C0150";  // the built-in host's, NIC entry 0x8030

TEST(FlashJobs, ANICJobHeldAtTheStandInsLoad) {
    in_child([] {
        Stand stand;
        bksim::NicFlashImage versions;
        // The image is made for device id 0x8030, which is what this adapter's NIC entry has.
        versions.device_ids = {0x8030};
        versions.firmware = "9.9.3";
        versions.flash_firmware = "9.09.03";
        versions.multi_boot = "9.09.03";
        const Bytes image = bksim::nic_flash_image_bytes(versions, 64);
        // This hold sits inside the update call, at the load of the image, so the job is caught in
        // the middle of its flash and not just before it.
        auto hold = std::make_unique<Hold>(kConverged);
        const Answer started = send(stand, kAdapter, kConverged, packet(image, image.size(), kAsync));
        ASSERT_EQ(started.value, 4096u);
        ASSERT_TRUE(started.return_code);
        const std::uint32_t id = *started.return_code;
        hold->wait_reached();
        const auto held = jobs().job(id);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->status, provider::kJobRunning);
        EXPECT_EQ(job_state(stand, id), 4u);
        EXPECT_TRUE(jobs().flash_in_progress(kConverged));
        hold->release();
        // A plain wait for the jobs would not be enough here, since nothing else in this test
        // moves the clock that the update waits on.
        finish_on_the_clock(id);
        hold.reset();
        EXPECT_EQ(job_state(stand, id), 7u);
        EXPECT_EQ(jobs().job(id)->result, 0u);
        EXPECT_FALSE(jobs().flash_in_progress(kConverged));
        // A tree built anew reads the versions the stand-in installed.
        {
            const brenik::testing::ClockFollower follow;
            ASSERT_EQ(MORIX_RefreshData(), 0u);
        }
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), kConverged)->FirmwareVersion, "9.9.3");
    });
}

TEST(FlashJobs, TheJobFileListsJobsInAscendingIdOrder) {
    in_child([] {
        Stand stand;
        scripted_tree();
        // A seed whose second id is the smaller one.
        unsigned seed = 1;
        // Looks for a seed whose second draw is smaller than its first, the ids being rand() %
        // 65535. The job started later then has the lower id, so order of id and order of start
        // can be told apart.
        for (;; ++seed) {
            std::srand(seed);
            const int first = std::rand() % 65535;
            if (std::rand() % 65535 < first) break;
        }
        // Rewinds to the seed just found, so that the two uploads below draw the same two ids.
        std::srand(seed);
        const Answer a = send(stand, kAdapter, "NIC1", packet(image_of(5), 5, kAsync));
        jobs().wait_for_running_jobs();
        const Answer b = send(stand, kAdapter, "FC1", packet(image_of(5), 5, kAsync));
        jobs().wait_for_running_jobs();
        ASSERT_TRUE(a.return_code && b.return_code);
        // Confirms that the ids came out as the search predicted. It would fail if the provider
        // drew more than one number for an upload.
        ASSERT_LT(*b.return_code, *a.return_code);
        const std::string text = brenik::files::read_file(state_file(provider::kJobFileName)).value_or("");
        const std::string small = std::to_string(*b.return_code), large = std::to_string(*a.return_code);
        // The job with the smaller id opens the file although it was started second. Lines have
        // the form id#NAME=value, so job 12 would begin with 12#ID=12.
        EXPECT_EQ(text.find(small + "#ID=" + small + "\n"), 0u) << text;
        // The smaller job's END line comes before the first line of the larger one, so the records
        // follow one another and are not interleaved.
        EXPECT_LT(text.find(small + "#END=1\n"), text.find(large + "#ID=" + large + "\n"));
        EXPECT_NE(text.find(large + "#STATUS=2\n"), std::string::npos);
        // The eSwitch file is not touched.
        EXPECT_FALSE(std::filesystem::exists(state_file("eswitch.config")));
        // Read back, the jobs are the same.
        provider::FlashJobs& book = jobs();
        const auto before = book.jobs();
        // Reads the file into the same book, which still holds these jobs. The equal count
        // afterwards shows that a job read back does not appear twice.
        book.DeserializeConcreteJobInfo();
        const auto after = book.jobs();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].id, before[i].id);
            EXPECT_EQ(after[i].status, before[i].status);
            EXPECT_EQ(after[i].time_of_last_state_change, before[i].time_of_last_state_change);
        }
    });
}

// A job whose thread cannot start is recorded as failed and holds its
// adapter off nothing; a map full of running jobs takes no new one.
TEST(FlashJobs, ThreadStartFailuresAndAFullMap) {
    in_child([] {
        Stand stand;
        scripted_tree();
        std::srand(7);
        // The call below is to fail with 2, so the test works out the id beforehand instead of
        // taking it from the answer. The seed is set again afterwards so that the provider draws
        // the same number.
        const std::uint32_t id = static_cast<std::uint32_t>(std::rand()) % 65535;
        std::srand(7);
        provider::fail_thread_starts(true);
        EXPECT_EQ(send(stand, kAdapter, "NIC1", packet(image_of(5), 5, kAsync)).value, 2u);
        provider::fail_thread_starts(false);
        const auto job = jobs().job(id);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status, provider::kJobFailed);
        EXPECT_FALSE(jobs().flash_in_progress("NIC1"));
        EXPECT_EQ(job_state(stand, id), 10u);
        // No flash was tried, so the image file is removed, unlike that of a flash which ran and
        // failed.
        EXPECT_FALSE(std::filesystem::exists(job->flash_file));
        // The failed start must not leave the adapter marked as busy, so the next job for it is
        // accepted.
        EXPECT_EQ(send(stand, kAdapter, "NIC1", packet(image_of(5), 5, kAsync)).value, 4096u);
        jobs().wait_for_running_jobs();

        jobs().clear();
        // Fills the whole range of ids from 0 with running jobs. None of them may be dropped, so
        // no id can be freed and the new job is refused.
        jobs().fill_for_tests(0, provider::kJobIdRange, provider::kJobRunning);
        EXPECT_EQ(send(stand, kAdapter, "NIC1", packet(image_of(5), 5, kAsync)).value, 2u);
        jobs().clear();
        jobs().fill_for_tests(0, provider::kJobIdRange, provider::kJobDone);
        const Answer started = send(stand, kAdapter, "NIC1", packet(image_of(5), 5, kAsync));
        EXPECT_EQ(started.value, 4096u);
        jobs().wait_for_running_jobs();
        // One finished job went and the new one took its place, so the count is unchanged. The new
        // job may itself have been given the freed id 0, which is why the check below accepts a
        // job 0 if that is the id returned.
        EXPECT_EQ(jobs().jobs().size(), provider::kJobIdRange);
        // The oldest finished job (id 0) made room.
        EXPECT_FALSE(jobs().job(0) && started.return_code != 0u);
        jobs().clear();
    });
}

// An FC job over the simulated host keeps its own copy of the device
// record: the tree it came from is replaced while the job waits.
TEST(FlashJobs, AnFCJobOutlivesItsTree) {
    in_child([] {
        Stand stand;
        const Bytes image = image_of(4096);
        auto hold = std::make_unique<Hold>();
        const Answer started = send(stand, kAdapter, "BKF2261A0412", packet(image, image.size(), kAsync));
        ASSERT_EQ(started.value, 4096u);
        hold->wait_reached();
        // Builds a second adapter list and swaps it in as the main one while the job is held
        // before its update. If the job had kept a pointer into the old tree it would now point at
        // replaced data.
        ASSERT_EQ(MORIX_UpdateBackupAdapterList(), 0u);
        ASSERT_EQ(MORIX_SwapBackupToMainAdapterList(), 0u);
        hold->release();
        {
            const brenik::testing::ClockFollower follow;
            jobs().wait_for_running_jobs();
        }
        const auto job = jobs().job(*started.return_code);
        ASSERT_TRUE(job);
        // The engine refuses an image that is none.
        EXPECT_EQ(job->status, provider::kJobFailed);
        // The exact code is left open; what counts is that the engine was reached through the
        // job's own device record and gave an error that ended up in the job.
        EXPECT_NE(job->result, 0u);
        EXPECT_FALSE(jobs().flash_in_progress("BKF2261A0412"));
        EXPECT_NE(job->description.find("BKF2261A0412 FC flash update with "), std::string::npos);
    });
}

// Clean-up waits for a running job, which another thread releases.
TEST(FlashJobs, CleanUpWaitsForARunningJob) {
    in_child(
        [] {
            auto stand = std::make_unique<Stand>();
            scripted_tree();
            Hold hold;
            ASSERT_EQ(send(*stand, kAdapter, "NIC1", packet(image_of(5), 5, kAsync)).value, 4096u);
            hold.wait_reached();
            // The unload below blocks this thread, so the release has to come from another one. It
            // waits for the log line first, which proves that clean-up had already begun to wait
            // when the job was let go.
            std::thread releaser([&] {
                while (!providertest::log_has("Waiting for flash update job")) std::this_thread::yield();
                hold.release();
            });
            {
                const brenik::testing::ClockFollower follow;
                (void)stand->broker().unload(providertest::kProvider);
            }
            releaser.join();
            const std::string log = providertest::log_text();
            EXPECT_LT(log.find("Waiting for flash update job"), log.find("NICFlashUpdateProc: MORIX_UpdateFlash returns"));
            // The held update was carried out once; clean-up did not drop it.
            EXPECT_EQ(morixdouble::calls_of("MORIX_UpdateFlash").size(), 1u);
            stand.reset();
        },
        providertest::kLogging);
}

// ---- Flashes through the real update engine ----

constexpr const char* kBoard = "FLASHPRV1";
// At 256 KiB a packet, an image of 1 MiB would go out as four packets with the ids 0, 1, 2 and
// 65535.
constexpr std::size_t kRealPacket = 256 * 1024;

// Has the engine serve the preset's board: the adapter list beside the FC
// library the unified API loaded gains the board's line, through a copy
// mounted over the built list (in the test launcher's private mount
// namespace) for as long as the object lives.
class ListedBoard {
public:
    // Both tests create this before the Stand, so the board is in the list by the time the
    // provider starts. The built list itself is not written to: the copy holds its contents plus
    // one line and covers it through a bind mount.
    explicit ListedBoard(const flashfix::FamilyPreset& preset)
        : list_(std::filesystem::path(brenik::testing::snia::built_library()).parent_path() /
                "adapters_adapter_provider.properties") {
        const std::string copy = brenik::paths::resolve("/listed-adapters.properties");
        const std::string lines = brenik::files::read_file(list_).value_or("") +
                                  realflash::adapter_list_line(preset, "Flashed board");
        EXPECT_TRUE(brenik::files::write_atomic(copy, lines, 0644));
        mounted_ = ::mount(copy.c_str(), list_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        // A constructor cannot use a fatal assertion, so a failed mount is reported and the object
        // is still made; mounted_ then keeps the destructor from unmounting something it did not
        // mount.
        EXPECT_TRUE(mounted_) << list_ << ": " << std::strerror(errno);
    }
    ~ListedBoard() {
        // The detaching unmount succeeds even if the list is still open somewhere, where a plain
        // one would fail as busy.
        if (mounted_) ::umount2(list_.c_str(), MNT_DETACH);
    }
    // The object owns the mount, and a copy would unmount the same place a second time.
    ListedBoard(const ListedBoard&) = delete;
    ListedBoard& operator=(const ListedBoard&) = delete;

private:
    std::filesystem::path list_;
    bool mounted_ = false;
};

// Reads the board over the same start and length that the firmware has in the preset's image, so
// the result can be compared directly with the bytes of the image.
Bytes board_firmware(const flashfix::FamilyPreset& preset) {
    const realflash::FirmwareRegion firmware = realflash::firmware_region(preset);
    return bksim::flash_read(kBoard, firmware.start, firmware.bytes.size());
}

// Uploads the preset's whole image to the board, the virtual clock following
// the engine's waits between its steps; the last answer.
Answer upload_on_the_clock(Stand& stand, const flashfix::FamilyPreset& preset, std::uint32_t flags) {
    const Bytes image = flashfix::family_image(preset);
    // Lives until the function returns and so covers the last packet too, within which a flash
    // without a job runs to its end.
    const brenik::testing::ClockFollower follow;
    const std::vector<Answer> answers = upload(stand, kAdapter, kBoard, image, kRealPacket, flags);
    // The packets before the last must each be accepted with 0. Writing i + 1 < size avoids size()
    // - 1, which would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < answers.size(); ++i) EXPECT_EQ(answers[i].value, 0u) << "packet " << i;
    return answers.empty() ? Answer{} : answers.back();
}

// Within the call, resets off: the image written (its firmware read back
// from the board), a firmware lockdown, a reboot falling due.
TEST(RealFlash, FCFlashesWithinTheCall) {
    using realflash::RealFlash;
    const struct {
        RealFlash board;
        std::uint32_t value;
    } rows[] = {{RealFlash::written, 0}, {RealFlash::locked_down, 133}, {RealFlash::reboot_due, 201}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        in_child(realflash::real_flash_board(kBoard, row.board), [&] {
            const flashfix::FamilyPreset preset = realflash::real_flash_preset(row.board);
            const ListedBoard listed(preset);
            Stand stand;
            // Read before the upload so that the locked-down board can be shown to have kept its
            // old firmware. For the board with a reboot due the answer alone is checked.
            const Bytes before = board_firmware(preset);
            EXPECT_EQ(upload_on_the_clock(stand, preset, 0).value, row.value);
            const Bytes& image_firmware = realflash::firmware_region(preset).bytes;
            if (row.board == RealFlash::written) {
                EXPECT_EQ(board_firmware(preset), image_firmware);
            }
            if (row.board == RealFlash::locked_down) {
                EXPECT_EQ(board_firmware(preset), before);
            }
        });
    }
}

TEST(RealFlash, AnFCJobWritesTheBoard) {
    using realflash::RealFlash;
    in_child(realflash::real_flash_board(kBoard, RealFlash::written), [] {
        const flashfix::FamilyPreset preset = realflash::real_flash_preset(RealFlash::written);
        const ListedBoard listed(preset);
        Stand stand;
        // The board must start out with other firmware, or the comparison at the end would hold
        // without a single byte written.
        ASSERT_NE(board_firmware(preset), realflash::firmware_region(preset).bytes);
        // The job bit goes along with each packet, but the job starts with the last one, whose
        // answer is returned here.
        const Answer started = upload_on_the_clock(stand, preset, kAsync);
        ASSERT_EQ(started.value, 4096u);
        ASSERT_TRUE(started.return_code);
        // The follower inside the upload ended with it, so the clock has to be moved from here
        // while the job runs.
        finish_on_the_clock(*started.return_code);
        EXPECT_EQ(job_state(stand, *started.return_code), 7u);
        const auto job = jobs().job(*started.return_code);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->result, 0u);
        EXPECT_FALSE(std::filesystem::exists(job->flash_file));
        EXPECT_EQ(board_firmware(preset), realflash::firmware_region(preset).bytes);
    });
}

// ---- The job class ----

TEST(JobClass, NamesInstancesAndGet) {
    in_child([] {
        Stand stand;
        (void)stand.names("Brenik_Server");
        // The first argument is the first id and the second the number of jobs. They go in as 7,
        // 12, 3 and are listed as 3, 7, 12: ordered as numbers, since as text 12 would come first.
        jobs().fill_for_tests(7, 1, provider::kJobRunning);
        jobs().fill_for_tests(12, 1, provider::kJobDone);
        jobs().fill_for_tests(3, 1, provider::kJobFailed);
        const cmpitest::Outcome names = stand.names(kJob);
        ASSERT_EQ(names.paths.size(), 3u);
        EXPECT_EQ(cmpitest::format_path(names.paths[0]), "brenik/cimv2:Brenik_Adapter_ConcreteJob2.InstanceID=\"3\"");
        const cmpitest::Outcome all = stand.instances(kJob);
        ASSERT_EQ(all.instances.size(), 3u);
        // The third instance is job 12, the finished one. Its time before removal has to be a CMPI
        // interval and not a point in time.
        EXPECT_EQ(all.instances[2].property("TimeBeforeRemoval")->date_time.interval, true);
        EXPECT_EQ(job_state(stand, 7), 4u);
        EXPECT_EQ(job_state(stand, 12), 7u);
        EXPECT_EQ(job_state(stand, 3), 10u);
        // The key is read as a number, so 007 finds job 7, and the instance carries the plain form
        // 7 as its key.
        const cmpitest::Outcome leading = stand.get(stand.request(kJob, {{"InstanceID", "007"}}));
        ASSERT_EQ(leading.instances.size(), 1u);
        EXPECT_EQ(*leading.instances[0].property("InstanceID"), Value::string("7"));

        // Calls the job class itself on the request's objects instead of going through the
        // provider, so the status and message checked below are those the class sets.
        const auto direct_get = [&](const cmpitest::Request& r) {
            return stand.direct(r, [&](const CmpiBroker& broker, const cmpitest::RequestObjects& objects) {
                const CmpiObjectPath path(objects.path);
                CmpiResult result(objects.result);
                return ConcreteJobClass(broker, jobs()).getInstance_ConcreteJob(CmpiContext(objects.context), result,
                                                                                path, nullptr, true);
            });
        };
        for (const char* key : {"abc", "99", ""}) {
            SCOPED_TRACE(key);
            const cmpitest::Outcome got = direct_get(stand.request(kJob, {{"InstanceID", key}}));
            EXPECT_EQ(got.status.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(got.status.msg, "");
        }
        cmpitest::Request typed = stand.request(kJob);
        // Job 7 exists, but its key is given as a uint32. The type counts as well as the value, so
        // the job is not found.
        typed.path.keys.push_back({"InstanceID", Value::uint32(7)});
        const cmpitest::Outcome mistyped = direct_get(typed);
        EXPECT_EQ(mistyped.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(mistyped.status.msg, "");
    });
}

// ---- The physical-port class over a tree the real inventory never builds ----

TEST(PhysicalPortThroughTheDouble, APortWithAnFCAndANICEntry) {
    in_child([] {
        Stand stand;
        (void)stand.names("Brenik_Server");
        morixdouble::script();
        auto& tree = morixdouble::tree();
        auto& port = tree.port(tree.adapter("MIX1"), 1);
        add_fc(port, 0x30);
        add_nic(port, 4);
        auto& converged = tree.port(tree.adapter("MIX2"), 0);
        add_fc(converged, 0x31, MORIX_PROTOCOL_FCOE);
        add_nic(converged, 5);
        add_iscsi(tree.port(tree.adapter("MIX3"), 0), 1);
        const cmpitest::Outcome all = stand.instances("Brenik_PhysicalPort");
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        // Keyed by InstanceID, so the order in which the ports are listed does not matter. The id
        // is the adapter's serial number, a semicolon and the port number, as in MIX1;1.
        std::map<std::string, std::uint64_t> types;
        for (const auto& instance : all.instances)
            types[instance.property("InstanceID")->text] = instance.property("SupportedProtocolTypes")->bits;
        // The types of a port's entries add up as bits. The NIC entry common to the first two
        // ports gives 1, FC adds 2 for a total of 3, FCoE adds 8 for a total of 9, and the port
        // with iSCSI alone has 4.
        EXPECT_EQ(types, (std::map<std::string, std::uint64_t>{{"MIX1;1", 3}, {"MIX2;0", 9}, {"MIX3;0", 4}}));
    });
}

}  // namespace
