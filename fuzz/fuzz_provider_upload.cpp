// Packet sequences of any ids, sizes and totals for any of three adapters,
// and for the FC port's uploads of each information type to either of two
// ports (kept apart by type and port), through the provider's upload
// assembler, against a model: a complete
// image is exactly the bytes of the packets that continued its upload, as
// many as its total announced; no packet writes outside the image (the
// sanitizer watches), and no upload completes short.
#include "fuzz_input.h"

#include "flash_upload.h"

#include <map>
#include <string>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::read_u8;
using fuzz_input::Reader;

// What the model expects of one adapter's upload.
struct Model {
    bool in_progress = false;
    std::uint64_t total = 0;
    std::uint32_t last_id = 0;
    std::vector<std::uint8_t> image;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    provider::upload::UploadBook book;
    std::map<std::string, Model> models;
    for (int packets = 0; packets < 64 && in.left() > 0; ++packets) {
        const std::uint8_t who = read_u8(in);
        // An adapter's flash, or an FC port's upload of one type, keyed as
        // the FC port methods key them.
        const std::string serial = who < 0x80 ? "ADAPTER" + std::to_string(who % 3)
                                              : std::to_string(who % 4) + ":PORT" + std::to_string((who >> 2) % 2);
        const std::uint8_t shape = read_u8(in);
        std::uint32_t id = read_u16(in);
        if ((shape & 0x3) == 0) id = 0;
        else if ((shape & 0x3) == 1) id = provider::upload::kLastPacketId;
        else if ((shape & 0x3) == 2) id = models[serial].last_id + 1;
        std::uint64_t total = read_u16(in) % 512;
        if ((shape & 0xC) == 0xC) total = provider::upload::kMaxImageBytes + 1 + read_u8(in);
        const std::vector<std::uint8_t> bytes = in.take(read_u8(in) % 96);

        Model& model = models[serial];
        const Model before = model;
        provider::upload::Accepted accepted;
        bool refused = false;
        try {
            accepted = book.of(serial).accept("fuzz", total, id, bytes.size(), [&](std::span<std::uint8_t> into) {
                FUZZ_REQUIRE(into.size() == bytes.size());
                std::copy(bytes.begin(), bytes.end(), into.begin());
            });
        } catch (const CmpiStatus&) {
            refused = true;
        }
        // The model's view of the same packet.
        const bool valid_sizes = !bytes.empty() && total != 0 && total <= provider::upload::kMaxImageBytes;
        const bool starts = id == 0 || !model.in_progress;
        if (!valid_sizes) {
            FUZZ_REQUIRE(refused);
            continue;
        }
        if (starts) {
            if (bytes.size() > total) {
                FUZZ_REQUIRE(refused);
                FUZZ_REQUIRE(model.in_progress == before.in_progress);
                continue;
            }
            model = {true, total, id, bytes};
        } else {
            if (total != model.total || model.image.size() + bytes.size() > model.total ||
                (id != provider::upload::kLastPacketId && id != model.last_id + 1)) {
                FUZZ_REQUIRE(refused);
                continue;
            }
            model.image.insert(model.image.end(), bytes.begin(), bytes.end());
            if (id != provider::upload::kLastPacketId) model.last_id = id;
        }
        // A first packet of the whole image completes it; later ones only
        // with the last id.
        const bool last = id == provider::upload::kLastPacketId || (starts && model.image.size() == model.total);
        if (!last) {
            FUZZ_REQUIRE(!refused && !accepted.complete);
            FUZZ_REQUIRE(accepted.expected_more == model.total - model.image.size());
            continue;
        }
        if (model.image.size() < model.total) {
            // A short upload ends, refused.
            FUZZ_REQUIRE(refused);
            model = {};
            continue;
        }
        FUZZ_REQUIRE(!refused && accepted.complete);
        FUZZ_REQUIRE(book.of(serial).take_image() == model.image);
        book.release_if_idle(serial);
        model = {};
    }
    return 0;
}
