// Checks of the flash configuration tables by table kind, and the images
// built from data files that the version readers take. The walks follow
// the builders' line handling through the parsers' C entries; what differs
// is what each checks and whether the numbers land in the image.
#include "morix/tablevalidation.h"

#include "fieldwalker.h"
#include "morix_boundary.h"

#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/multiport.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/morix_status.h"

#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

namespace mt = morix::tables;
using mt::check_not_empty;
using mt::File;
using mt::le16_of;
using mt::le32_of;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// These bits say what sort of field a line holds. The walk strips them from the type word, and
// what is left is the keyword the callbacks compare.
constexpr std::uint32_t kFieldBits = FA_TYPE_CHAR | FA_TYPE_NUM | FA_TYPE_UNKNOWN;

using mt::refuse;

// The adapter's values that the field checks compare against, read once before a walk starts so
// that no field needs another NVRAM read.
struct Adapter {
    int chip;
    std::uint16_t revision;
    std::uint16_t sub_vendor;
    std::uint16_t sub_device;
};

// Needs a non-null device, so the C entries test for null before they get here. The two subsystem
// ids come from the device's current NVRAM image and are cut to 16 bits, the width in which the id
// fields are compared.
Adapter adapter_of(SDMDevice* device) {
    return Adapter{static_cast<int>(CoreGetYDQType(device)), GetAdapterChipRevision(device),
                   static_cast<std::uint16_t>(SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM,
                                                                 NVRAMVarSubSystemVendorID1)),
                   static_cast<std::uint16_t>(SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM,
                                                                 NVRAMVarSubSystemDeviceID1))};
}

bool preload_region(std::uint32_t region) {
    return region == FA_REGION_FW_PRELOAD || region == FA_REGION_FW_PRELOAD_SECONDARY;
}
bool board_config_region(std::uint32_t region) {
    return region == FA_REGION_FC_BOARD_CONFIG || region == FA_REGION_FC_BOARD_CONFIG_SECONDARY;
}

// An untested signature neither refuses a table nor confirms it. The callers want at least one
// pass, so a table whose signatures all stay untested is refused at the end of the walk.
enum class Test { untested, fails, passes };

Test as_test(int passed) { return passed != 0 ? Test::passes : Test::fails; }

// The FC board configuration carries the serdes signature at a fixed byte
// offset of the chip type; a signature field anywhere else is not tested.
Test board_config_signature(int chip, std::uint32_t offset, std::uint32_t signature) {
    // Both the chip type and the offset must match before a signature is looked at. On chip type
    // 25 a signature at 4608 is tested, while one at 2048 stays untested and cannot confirm the
    // table.
    switch (chip) {
    case 21:
    case 24: return offset == 2048 ? as_test(isSerdesImage(signature)) : Test::untested;
    case 25: return offset == 4608 || offset == 65532 ? as_test(isPelkoSerdesImage(signature)) : Test::untested;
    case 27: return offset == 4608 || offset == 65532 ? as_test(isVintSerdesImage(signature)) : Test::untested;
    default: return Test::untested;
    }
}

// The signature test of a table of `region` whose signature field starts
// at `offset`.
Test signature_test(const Adapter& a, std::uint32_t region, std::uint32_t offset, std::uint32_t signature) {
    // Preload signatures depend on the chip type but not on the offset, serdes signatures on
    // neither, board configuration signatures on both. For other regions the answer is untested,
    // so both firmware area checks end with status 35 for them.
    if (preload_region(region)) return as_test(isFirmwarePreloadImageOfChipType(a.chip, signature));
    if (region == FA_REGION_SERDES) return as_test(isSerdesImage(signature));
    if (board_config_region(region)) return board_config_signature(a.chip, offset, signature);
    return Test::untested;
}

// The C entries of one table parser.
struct Parser {
    int (*parse)(char*);
    std::uint32_t (*type)();
    int (*num_size)(const char*, int);
    int (*char_size)(const char*, int);
    void (*chars)(const char*, int, char*);
    std::uint32_t (*convert)(const char*, int, std::uint8_t, std::uint32_t);
    std::uint32_t (*used)();
    void (*value)(std::uint8_t*);
};

const Parser kFwAreaParser{
    parseFwAreaDataType,
    [] { return static_cast<std::uint32_t>(getFwAreaDataType()); },
    getFwAreaDataNumSize,
    getFwAreaDataCharSize,
    getFwAreaDataChar,
    [](const char* line, int width, std::uint8_t pending, std::uint32_t used) -> std::uint32_t {
        // This entry reports failure as a 16-bit code. It is turned into the shared conversion
        // error here so that the walk has a single value to test for both parsers.
        const std::uint16_t n = getFwAreaDataNumBufSize(line, width, pending, used);
        return n == FA_ERROR_CODE ? mt::kConversionError : n;
    },
    getFwAreaDataNumBufUsed,
    getFwAreaDataNum,
};

const Parser kMpiParser{
    parseMpiDataType, getMpiDataType,       getMpiAreaDataNumSize, getMpiDataCharSize,
    getMpiDataChar,   getMpiDataNumBufSize, getMpiDataNumBufUsed,  getMpiDataNum,
};

// One numeric field as the walk met it.
struct Field {
    std::uint32_t keyword;
    std::uint32_t offset;  // byte of the image where the field starts
    // Points into the walk's single field buffer, which the next field overwrites, so a callback
    // must copy out any value it wants to keep.
    std::uint8_t* bytes;   // its converted bytes, carried byte first
    // Counts a last byte that is only partly filled as well as the whole ones.
    std::uint32_t count;
    bool aligned;  // it starts on a byte boundary
    unsigned line;
};

// The inputs of one pass over a file, plus its one result. The file is borrowed: the caller's File
// object must outlive the walk.
struct Walk {
    const Parser& parser;
    const char* fn;
    const char* path;
    std::FILE* file;
    std::uint8_t* image;
    std::uint32_t image_size;
    // Governs numeric fields only. Character fields are copied into the image either way, so a
    // template walk changes the image too.
    bool write_numbers;       // numeric fields go into the image
    // Set only when the walk reaches the end of the file; after a refusal it is still 0.
    std::uint32_t built = 0;  // bytes of the image the walk passed
};

// Walks every line; `on_field` sees each numeric field before its bytes
// land (when they do) and ends the walk with a status other than 0.
template <class OnField>
std::uint32_t walk(Walk& w, OnField&& on_field) {
    std::string text;
    std::vector<char> line;
    std::uint8_t field[FA_MAX_CHAR_FIELD];
    std::uint32_t offset = 0;
    std::uint8_t pending = 0;
    std::uint32_t bits_used = 0;
    // Skipped lines are counted too, so the number in an error message is the line's place in the
    // file.
    for (unsigned number = 1;; ++number) {
        const mt::LineRead read = mt::read_line(w.file, text);
        if (read == mt::LineRead::end) break;
        if (read == mt::LineRead::error) return refuse(2, w.fn, w.path, number, "read error");
        if (read == mt::LineRead::too_long) return refuse(15, w.fn, w.path, number, "line longer than 4096 bytes");
        // The parsers take a writable, zero-terminated char pointer, so they get a copy of the
        // line instead of the string itself.
        line.assign(text.begin(), text.end());
        line.push_back('\0');
        const int index = w.parser.parse(line.data());
        const std::uint32_t type = w.parser.type();
        // A line that is no known character or number field takes no room in the image, so the
        // offset stays where it is.
        if ((type & FA_TYPE_UNKNOWN) != 0 || (type & (FA_TYPE_CHAR | FA_TYPE_NUM)) == 0) continue;
        if ((type & FA_TYPE_CHAR) != 0) {
            const int size = w.parser.char_size(line.data(), index);
            // The cast to an unsigned type turns a negative size into a huge one, so this single
            // test refuses both negative and oversized fields before the buffer is touched.
            if (static_cast<std::size_t>(size) > FA_MAX_CHAR_FIELD)
                return refuse(15, w.fn, w.path, number, "character field above 512 bytes");
            if (w.image == nullptr ||
                static_cast<std::uint64_t>(offset) + static_cast<std::uint32_t>(size) > w.image_size)
                return refuse(15, w.fn, w.path, number, "field passes the end of the image");
            // Clears what the previous field left in the shared buffer, so bytes the parser does
            // not fill land as 0.
            std::memset(field, 0, sizeof field);
            w.parser.chars(line.data(), size, reinterpret_cast<char*>(field));
            std::memcpy(w.image + offset, field, static_cast<std::size_t>(size));
            offset += static_cast<std::uint32_t>(size);
            continue;
        }
        const int width = w.parser.num_size(line.data(), index);
        const std::uint32_t count = w.parser.convert(line.data(), width, pending, bits_used);
        // The value entry below is given no buffer size, so the count has to be checked before it
        // is called.
        if (count == mt::kConversionError || count > sizeof field)
            return refuse(15, w.fn, w.path, number, "value cannot be converted");
        w.parser.value(field);
        const std::uint32_t now_used = w.parser.used();
        // When bits are already in use, the field shares the byte at this offset with the field
        // before it, and aligned is false.
        Field f{type & ~kFieldBits, offset, field, count, bits_used == 0, number};
        if (const std::uint32_t status = on_field(f); status != 0) return status;
        // An unfinished last byte is held back until later bits complete it. If a field reports
        // count 1 with 4 bits used, whole is 0, the offset stays and the byte becomes pending. If
        // the next one reports count 1 with 0 bits used, whole is 1, so the completed byte lands
        // and the offset moves on by 1.
        const std::uint32_t whole = now_used > 0 ? count - 1 : count;
        if (w.write_numbers) {
            // The test also reserves room for the unfinished byte: at offset 10 with count 2 and 4
            // bits used, whole is 1 and the image must hold at least 12 bytes. The sum is taken in
            // 64 bits so that it cannot wrap.
            if (w.image == nullptr ||
                static_cast<std::uint64_t>(offset) + whole + (now_used > 0 ? 1u : 0u) > w.image_size)
                return refuse(15, w.fn, w.path, number, "field passes the end of the image");
            std::memcpy(w.image + offset, field, whole);
        }
        // Advances even when numbers are not written, so the callback sees true image offsets. In
        // that mode nothing has compared them with the image size, and a callback that writes must
        // do so itself.
        offset += whole;
        if (now_used > 0) pending = field[count - 1];
        bits_used = now_used;
    }
    w.built = offset;
    return 0;
}

// Opens a template for a save-time check: 0 with the file, or the status.
std::uint32_t open_template(const char* fn, const char* path, File& file) {
    if (path == nullptr) return refuse(1, fn, path, 0, "no template");
    file.reset(std::fopen(path, "r"));
    if (!file) return refuse(1, fn, path, 0, "cannot be opened");
    if (const std::uint32_t st = check_not_empty(file.get()); st != 0)
        return refuse(st, fn, path, 0, st == 2 ? "read error" : "file is empty");
    return 0;
}

// The kept images of the calling thread.
struct Kept {
    std::vector<std::uint8_t> bytes;
    bool held = false;
    void keep(const std::uint8_t* from, std::uint32_t size) {
        bytes.assign(from, from + size);
        held = true;
    }
    void release() {
        // Swapping with an empty vector gives the memory back, whereas clear would keep the
        // capacity.
        std::vector<std::uint8_t>().swap(bytes);
        held = false;
    }
    // The pointer stays owned here and is good until the next keep or release of the same object.
    std::uint8_t* data() { return held ? bytes.data() : nullptr; }
};
// Being per thread, an image populated on one thread is not seen by the getters or the free call
// on another.
thread_local Kept t_preload_image;
thread_local Kept t_mpi_image;

// A zero-filled buffer of `size`, or null when it cannot be had.
std::unique_ptr<std::uint8_t[]> zeroed(std::uint32_t size) {
    // The trailing parentheses zero the array, and nothrow makes a failed allocation come back as
    // null instead of an exception.
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]());
}

// Copies `buffer` into `kept`: 0, or 115 when the copy cannot be made.
std::uint32_t keep_copy(Kept& kept, const std::uint8_t* buffer, std::uint32_t size) {
    try {
        kept.keep(buffer, size);
    } catch (const std::bad_alloc&) {
        // Drops the image kept earlier as well, so after this failure the getters report null and
        // 0 and not an outdated table.
        kept.release();
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    return 0;
}

}  // namespace

extern "C" {

// Walks the template without storing its numbers: they are only checked, while character fields
// are copied into the caller's image. The template passes when no tested signature fails and at
// least one passes.
uint32_t ValidateFwAreaBufferForSaveToFileOperation(SDMDevice* device, const char* templatePath, uint8_t* image,
                                                    uint32_t imageSize, uint32_t region) {
    constexpr const char* fn = "ValidateFwAreaBufferForSaveToFileOperation";
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        File file;
        if (const std::uint32_t st = open_template(fn, templatePath, file); st != 0) return st;
        const Adapter adapter = adapter_of(device);
        bool fits = false;
        Walk w{kFwAreaParser, fn, templatePath, file.get(), image, imageSize, false};
        const std::uint32_t status = walk(w, [&](const Field& f) -> std::uint32_t {
            const std::uint16_t v16 = le16_of(f.bytes, f.count);
            if (f.keyword == FA_TYPE_VENDOR_ID || f.keyword == FA_TYPE_DEVICE_ID) {
                const std::uint16_t own = f.keyword == FA_TYPE_VENDOR_ID ? adapter.sub_vendor : adapter.sub_device;
                // A differing subsystem id in a template is only logged; unlike in a data file, it
                // does not refuse the save.
                if (v16 != own)
                    TUVOLogMessage(kDebug, "%s: template subsystem %s id 0x%04X, adapter's 0x%04X", fn,
                                   f.keyword == FA_TYPE_VENDOR_ID ? "vendor" : "device", v16, own);
            } else if (f.keyword == FA_TYPE_SIGNATURE_ID) {
                const Test t = signature_test(adapter, region, f.offset, le32_of(f.bytes, f.count));
                if (t == Test::fails) {
                    TUVOLogMessage(kDebug, "ValidateFwAreaBufferForSaveToFileOperation: Incorrect file signature!");
                    return refuse(35, fn, templatePath, f.line, "not the signature of the table kind");
                }
                if (t == Test::passes) fits = true;
            }
            return 0;
        });
        if (status != 0) return status;
        // A failed signature has already ended the walk, so this point without a pass means that
        // the template has no signature field or only untested ones.
        if (fits) return 0;
        TUVOLogMessage(kDebug, "ValidateFwAreaBufferForSaveToFileOperation: Incorrect file signature!");
        return refuse(35, fn, templatePath, 0, "no signature of the table kind");
    });
}

// Builds the image from the data file and checks fields on the way; the checksum can only be
// judged after the walk, once all bytes are in place. On a refusal the image may be partly filled,
// so callers should use it only when the status is 0.
uint32_t ValidateFirmwareDataFile(SDMDevice* device, uint32_t region, const char* dataFile, uint8_t* image,
                                  uint32_t imageSize) {
    constexpr const char* fn = "ValidateFirmwareDataFile";
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (dataFile == nullptr) return refuse(1, fn, dataFile, 0, "no data file");
        File file(std::fopen(dataFile, "rb"));
        if (!file) return refuse(1, fn, dataFile, 0, "cannot be opened");
        std::uint32_t size = 0;
        if (getFileSize(dataFile, &size) != 0 || size == 0)
            return refuse(13, fn, dataFile, 0, "file is empty or its size cannot be determined");
        if (image == nullptr) return refuse(15, fn, dataFile, 0, "no image to build into");
        const Adapter adapter = adapter_of(device);
        bool confirmed = false;
        bool has_checksum = false;
        std::uint32_t checksum_offset = 0;
        std::uint32_t stored = 0;
        Walk w{kFwAreaParser, fn, dataFile, file.get(), image, imageSize, true};
        const std::uint32_t status = walk(w, [&](const Field& f) -> std::uint32_t {
            const std::uint16_t v16 = le16_of(f.bytes, f.count);
            switch (f.keyword) {
            case FA_TYPE_CHECKSUM:
                // Only noted here, because the sum needs the complete image. If a file has several
                // checksum fields, the last one counts.
                checksum_offset = f.offset;
                stored = le32_of(f.bytes, f.count);
                has_checksum = true;
                break;
            case FA_TYPE_VERSION_MAJOR_ID:
                // Applies to chip type 15 alone. Revision 1 takes major versions up to 3, so 4 is
                // refused; revision 2 refuses exactly 3 and takes 4. Other revisions are not
                // limited.
                if (adapter.chip == 15 && ((adapter.revision == 1 && v16 > 3) || (adapter.revision == 2 && v16 == 3)))
                    return refuse(354, fn, dataFile, f.line, "major version not allowed for the chip revision");
                break;
            case FA_TYPE_SIGNATURE_ID: {
                const Test t = signature_test(adapter, region, f.offset, le32_of(f.bytes, f.count));
                if (t == Test::passes) confirmed = true;
                // A preload table of another kind is only left unconfirmed.
                if (t == Test::fails && !preload_region(region)) {
                    TUVOLogMessage(kDebug, "ValidateFirmwareDataFile: Incorrect file signature!");
                    return refuse(35, fn, dataFile, f.line, "not the signature of the table kind");
                }
                break;
            }
            case FA_TYPE_VENDOR_ID:
            case FA_TYPE_DEVICE_ID: {
                const bool vendor = f.keyword == FA_TYPE_VENDOR_ID;
                if (v16 == (vendor ? adapter.sub_vendor : adapter.sub_device)) break;
                // For preload and board configuration tables, an id of 0 or 0xFFFF is accepted for
                // any adapter, and another value must equal the adapter's own. A serdes table gets
                // no such wildcard: an id of 0 is refused with 11 unless the adapter's id is 0
                // too.
                const bool wildcard_taken = preload_region(region) || board_config_region(region);
                if ((wildcard_taken && v16 != 0 && v16 != 0xFFFF) || region == FA_REGION_SERDES)
                    return refuse(11, fn, dataFile, f.line,
                                  vendor ? "subsystem vendor id does not fit the adapter"
                                         : "subsystem device id does not fit the adapter");
                break;
            }
            default: break;
            }
            return 0;
        });
        if (status != 0) return status;
        // The sum is taken with the checksum field as 0, so the field is cleared first. It stays 0
        // in the image handed back, even on success. All four bytes must fit: in a 256-byte image
        // offset 252 is cleared and 253 is not.
        if (has_checksum && static_cast<std::uint64_t>(checksum_offset) + 4 <= imageSize)
            std::memset(image + checksum_offset, 0, 4);
        // Covers just the bytes the file's fields filled, not the rest of the caller's buffer.
        const std::uint32_t computed = Compute32BitsChecksum(image, w.built);
        // Tested before the checksum, so a file wrong in both ways reports 35 and not 12 or 14.
        if (!confirmed) {
            TUVOLogMessage(kDebug, "ValidateFirmwareDataFile: Incorrect file signature!");
            return refuse(35, fn, dataFile, 0, "incorrect file signature");
        }
        if (preload_region(region)) {
            // The stored value starts at 0, so a file without the field and one holding 0 both end
            // here; only the message tells them apart. Tables of other regions are not held to
            // their checksum.
            if (stored == 0) {
                TUVOLogMessage(kDebug, "ValidateFirmwareDataFile: Input file has check sum value 0!");
                return refuse(14, fn, dataFile, 0, has_checksum ? "stored checksum is 0" : "no checksum field");
            }
            if (stored != computed) {
                TUVOLogMessage(kDebug, "ValidateFirmwareDataFile: Checksum is mismatched!");
                return refuse(12, fn, dataFile, 0, "stored checksum differs from the computed one");
            }
        }
        return 0;
    });
}

// Builds into a zeroed scratch buffer, so bytes past the file's last field are 0, and keeps a copy
// only if validation succeeds. A refused file leaves the image kept earlier in place. A region
// size of 0 is answered before the device is looked at.
uint32_t PopulateFwPreloadTableBufferReadFromFile(SDMDevice* device, uint32_t region, uint32_t regionSize,
                                                  const char* dataFile) {
    if (regionSize == 0) return 0xFFFFFFFFu;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const auto buffer = zeroed(regionSize);
        if (!buffer) return MORIX_TOOL_OUT_OF_MEMORY;
        const std::uint32_t status = ValidateFirmwareDataFile(device, region, dataFile, buffer.get(), regionSize);
        if (status != 0) return status;
        return keep_copy(t_preload_image, buffer.get(), regionSize);
    });
}

// Null until a populate call on this thread has succeeded. The caller must not free the pointer,
// and the next successful populate or the free call below makes it invalid.
uint8_t* GetOptionRomBufferReadFromFile(void) { return t_preload_image.data(); }
uint32_t GetOptionRomBufferReadFromFileSize(void) {
    return t_preload_image.held ? static_cast<uint32_t>(t_preload_image.bytes.size()) : 0;
}
void FreeOptionRomBufferReadFromFile(void) { t_preload_image.release(); }

// Unlike the firmware area check, this one changes numbers in the image: it writes the adapter's
// subsystem ids where the template places them and then makes the block checksums anew. The region
// plays no part.
uint32_t ValidateMpiBufferForSaveToFileOperation(SDMDevice* device, const char* templatePath, uint8_t* image,
                                                 uint32_t imageSize, uint32_t region) {
    constexpr const char* fn = "ValidateMpiBufferForSaveToFileOperation";
    static_cast<void>(region);
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (templatePath == nullptr) return refuse(1, fn, templatePath, 0, "no template");
        std::uint32_t size = 0;
        const int sized = getFileSize(templatePath, &size);
        // A result of 1 means the file could not be opened and maps to status 1; other failures
        // become 13.
        if (sized == 1) return refuse(1, fn, templatePath, 0, "cannot be opened");
        if (sized != 0) return refuse(13, fn, templatePath, 0, "size cannot be determined");
        File file;
        if (const std::uint32_t st = open_template(fn, templatePath, file); st != 0) return st;
        // The checksum step after the walk is given no size, so the image must be known to be
        // large enough before anything is written.
        if (image == nullptr || imageSize < MPI_BLOCK_CHECKSUM_IMAGE_SIZE)
            return refuse(15, fn, templatePath, 0, "image too small for the table's checksum blocks");
        const Adapter adapter = adapter_of(device);
        bool fits = false;
        Walk w{kMpiParser, fn, templatePath, file.get(), image, imageSize, false};
        const std::uint32_t status = walk(w, [&](const Field& f) -> std::uint32_t {
            if (f.keyword == MPI_TYPE_VENDOR_ID || f.keyword == MPI_TYPE_DEVICE_ID) {
                // The adapter's own id, low byte first; a field that starts
                // mid-byte holds no whole id and is left alone.
                if (!f.aligned) return 0;
                // This walk does not store numbers and so has not compared their offsets with the
                // image size; the write below depends on this test.
                if (static_cast<std::uint64_t>(f.offset) + f.count > imageSize)
                    return refuse(15, fn, templatePath, f.line, "field passes the end of the image");
                const std::uint16_t id = f.keyword == MPI_TYPE_VENDOR_ID ? adapter.sub_vendor : adapter.sub_device;
                // For a two-byte field and id 0x1234 the image gets 0x34 and then 0x12.
                for (std::uint32_t i = 0; i < f.count; ++i)
                    image[f.offset + i] = static_cast<std::uint8_t>(i == 0 ? id & 0xFFu : id >> 8);
            } else if (f.keyword == MPI_TYPE_SIGNATURE_ID) {
                if (isMPIImage(le32_of(f.bytes, f.count)) == 0) {
                    TUVOLogMessage(kDebug, "ValidateMpiBufferForSaveToFileOperation: Incorrect file signature!");
                    return refuse(35, fn, templatePath, f.line, "not the MPI table signature");
                }
                fits = true;
            }
            return 0;
        });
        if (status != 0) return status;
        // Has to follow the walk, since the ids written there are part of the data being summed.
        // It also comes before the signature verdict, so the image has new checksums even when 35
        // is returned for a template without a signature.
        StoreMpiBlockChecksums(image);
        if (fits) return 0;
        TUVOLogMessage(kDebug, "ValidateMpiBufferForSaveToFileOperation: Incorrect file signature!");
        return refuse(35, fn, templatePath, 0, "no MPI table signature");
    });
}

uint32_t PopulateMpiBufferReadFromFile(SDMDevice* device, uint32_t region, uint32_t regionSize, const char* dataFile) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // A region size of 0 still gets a one-byte buffer, but the builder is told the true size
        // of 0.
        const auto buffer = zeroed(regionSize == 0 ? 1 : regionSize);
        if (!buffer) return MORIX_TOOL_OUT_OF_MEMORY;
        const std::uint32_t status = updateMpiBuffer(device, dataFile, buffer.get(), regionSize, region);
        if (status != 0) {
            // Only the signature refusal gets an extra debug line here; every failure status is
            // passed on unchanged, and the image kept earlier stays.
            if (status == 35) TUVOLogMessage(kDebug, "PopulateMpiBufferReadFromFile: Incorrect file signature!");
            return status;
        }
        return keep_copy(t_mpi_image, buffer.get(), regionSize);
    });
}

// Follows the same ownership rules as the preload getter but has its own storage, so populating or
// freeing one kind of table leaves the other alone.
uint8_t* GetMpiBufferReadFromFile(void) { return t_mpi_image.data(); }
uint32_t GetMpiBufferReadFromFileSize(void) {
    return t_mpi_image.held ? static_cast<uint32_t>(t_mpi_image.bytes.size()) : 0;
}
void FreeMpiBufferReadFromFile(void) { t_mpi_image.release(); }

uint32_t PreserveMpiData(uint8_t* newImage, const uint8_t* currentImage) {
    static_cast<void>(newImage);
    static_cast<void>(currentImage);
    return 0;
}

}  // extern "C"
