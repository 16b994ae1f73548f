// The FC back end's flash versions, post-flash payloads, option-ROM update,
// configuration files and NVRAM settings over the simulated host. The
// engine's payload writers, preload version reads, file operations and
// NVRAM restore are stood in for (--wrap) where a case decides what they
// answer; the folder lookup, the file checks and the other engine calls
// are the engine's own.
#include "api_test_host.h"
#include "config_table_hosts.h"
#include "fc_port_test_host.h"
#include "flash_family_hosts.h"
#include "real_flash_boards.h"

#include "fchelper.h"
#include "fchelper_flash.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bkfuversions.h"
#include "morix/chiptype.h"
#include "morix/fcbkfu.h"
#include "morix/flashversions.h"
#include "morix/hbaparams.h"
#include "morix/onlinesession.h"
#include "morix/optionromfile.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include "bksdm/sd_nvram.h"
#include "brenik/testing/source_tree.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What the stand-ins answer and what they were asked.
struct PayloadDoubles {
    // While this is false each wrapper below that checks it hands the call to the __real_
    // function. on_adapter and with_engine turn it on; a case that needs the engine's own answer
    // turns it off again inside its body.
    bool active = false;
    // Statuses the two version reads answer, 0 meaning the read worked. They steer the comparison
    // too: a nonzero value in either one makes __wrap_CompareFwPreloadVersion answer 0 whatever
    // compare holds.
    std::uint32_t adapterRead = 0;
    std::uint32_t fileRead = 0;
    // The adapter's version against the file's: negative when the file is newer, 0 when equal,
    // positive when the file is older. It takes effect only after both reads have succeeded.
    int compare = 0;
    // Status of the firmware-table writer. boardResult below is shared by both board-config
    // writers, so a case cannot make one fail and the other succeed through it.
    std::uint32_t writeResult = 0;
    std::uint32_t boardResult = 0;
    // Counts the file reads asked for, including those told to fail. At zero the comparison double
    // answers "equal", because no file version has been read yet.
    int fileReads = 0;
    // Paths in the order the firmware-table writer was given them. A path is recorded even when
    // writeResult makes the write fail, so an entry means "asked to write", not "written".
    std::vector<std::string> preloadWrites;
    // One call of either board-config writer. Both go into the one boardWrites list, tagged "duv"
    // or "fc", so that a test can check the order across the two writers and not only the calls to
    // each.
    struct BoardCall {
        std::string writer;
        std::string path;
        std::uint32_t portOption;
        std::uint32_t kind;
    };
    std::vector<BoardCall> boardWrites;
};
// Global because the wrappers must keep the engine's C signatures and have no parameter through
// which a test could pass its state. Assigning a fresh PayloadDoubles clears the answers and the
// recorded calls together.
PayloadDoubles doubles;

// The engine's flash as the option-ROM tests decide it.
struct EngineDouble {
    // Decides only whether the flash itself is replaced. The request wrapper forwards to the
    // engine in either state and uses this flag just to choose whether to record.
    bool active = false;
    // Returned by the flash double after the call has been recorded and the during hook has run.
    std::uint32_t status = 0;
    // Keyword and value of each option-ROM request, in call order, with a null argument stored as
    // an empty string.
    std::vector<std::pair<std::string, std::string>> requests;
    struct Update {
        std::string requestedFile;  // the request record's, as the update saw it
        std::string file;
        int allPorts;
        std::uint16_t disableReset;
        std::uint32_t instance;
    };
    std::vector<Update> updates;
    // Runs inside the flash, with the target's record.
    std::function<void(SDMDevice*)> during;
};
EngineDouble engine;

// The configuration engines' file operations and the NVRAM restore as the
// file-operation tests decide them.
struct FileEngineDouble {
    // Set by with_file_engine. Where a wrapper looks at both this and doubles.active, this one is
    // checked first and wins.
    bool active = false;
    // One status for all the operations, which lets EngineStatusMap set it once per row and then
    // run all nine file operations against it.
    std::uint32_t status = 0;
    struct Call {
        std::string operation;
        std::string file;
        std::uint32_t option = 0;
        std::uint32_t kind = 0;
    };
    std::vector<Call> calls;
    // Records the call and answers with the shared status, so a wrapper is a single return
    // statement. Operations that take no option or kind leave them 0, and a null file is stored as
    // an empty string because std::string cannot be built from a null pointer.
    std::uint32_t called(const char* operation, const char* file, std::uint32_t option = 0, std::uint32_t kind = 0) {
        calls.push_back({operation, file != nullptr ? file : "", option, kind});
        return status;
    }
};
FileEngineDouble files;

}  // namespace

extern "C" {
// With the linker's --wrap=name, an undefined reference to name is bound to __wrap_name, and
// __real_name reaches the function itself. This matches plain symbol names, hence the extern "C"
// block. A newly wrapped function needs its linker option as well as the pair of declarations
// here.
std::uint32_t __real_addUserOptionROMRequest(const char* keyword, const char* value);
std::uint32_t __real_updateOptionROMSingleHBA(SDMDevice* device, const char* fileName, std::uint16_t* count,
                                              int allPorts, std::uint16_t disableReset);

std::uint32_t __wrap_addUserOptionROMRequest(const char* keyword, const char* value) {
    // Recording does not replace the call: the real function still runs and fills the request
    // record, which the flash double reads back through getUserOptionROMReq.
    if (engine.active) engine.requests.emplace_back(keyword != nullptr ? keyword : "", value != nullptr ? value : "");
    return __real_addUserOptionROMRequest(keyword, value);
}
std::uint32_t __wrap_updateOptionROMSingleHBA(SDMDevice* device, const char* fileName, std::uint16_t* count,
                                              int allPorts, std::uint16_t disableReset) {
    if (!engine.active) return __real_updateOptionROMSingleHBA(device, fileName, count, allPorts, disableReset);
    // Read at the moment of the flash, so requestedFile shows that the request was made before the
    // update began. A request made too late would leave an empty or an older file name here.
    const SOptionROMRequest* request = getUserOptionROMReq();
    engine.updates.push_back(
        {request != nullptr ? request->FileName : "", fileName, allPorts, disableReset, device->DeviceNumber});
    // Runs after the call is recorded and before the status goes back, so the hook sees the
    // library in its mid-flash state. The tests use it to change the port's version text or to
    // swap the adapter lists under a running flash.
    if (engine.during) engine.during(device);
    return engine.status;
}

std::uint32_t __real_UpdateAdapterNVRAMFromFile(SDMDevice* device, const char* file);
std::uint32_t __real_UpdateAdapterSerdesRegionFromFile(SDMDevice* device, const char* file);
std::uint32_t __real_UpdateAdapterMpiCfgFromDatFile(SDMDevice* device, const char* file);
std::uint32_t __real_SaveAdapterSerdesRegionToFile(SDMDevice* device, const char* file);
std::uint32_t __real_SaveAdapterFirmwareTableToFile(SDMDevice* device, const char* file);
std::uint32_t __real_SaveAdapterMpiCfgToDatFile(SDMDevice* device, const char* file);
std::uint32_t __real_SaveSingleAdapterNVRAMToFile(SDMDevice* device, const char* file);
std::uint32_t __real_RestoreDefaultNVRAM(SDMDevice* device);

// Builds one wrapper for a function taking a device and a file name. The operation text is the tag
// stored in FileEngineDouble::Call and must equal the column text in kFileOps, since
// EngineStatusMap compares the two.
#define FILE_ENGINE_DOUBLE(function, operation)                                \
    std::uint32_t __wrap_##function(SDMDevice* device, const char* file) {    \
        if (files.active) return files.called(operation, file);                \
        return __real_##function(device, file);                                \
    }
FILE_ENGINE_DOUBLE(UpdateAdapterNVRAMFromFile, "NVRAM-U")
FILE_ENGINE_DOUBLE(UpdateAdapterSerdesRegionFromFile, "REG-U")
FILE_ENGINE_DOUBLE(UpdateAdapterMpiCfgFromDatFile, "MPI-U")
FILE_ENGINE_DOUBLE(SaveAdapterSerdesRegionToFile, "REG-S")
FILE_ENGINE_DOUBLE(SaveAdapterFirmwareTableToFile, "FWT-S")
FILE_ENGINE_DOUBLE(SaveAdapterMpiCfgToDatFile, "MPI-S")
FILE_ENGINE_DOUBLE(SaveSingleAdapterNVRAMToFile, "NVRAM-S")
#undef FILE_ENGINE_DOUBLE
std::uint32_t __wrap_RestoreDefaultNVRAM(SDMDevice* device) {
    // There is no file to record, so the call is stored with an empty file name.
    if (files.active) return files.called("RESTORE", nullptr);
    return __real_RestoreDefaultNVRAM(device);
}

std::uint32_t __real_GetFwPreloadVersionFromAdapter(SDMDevice* device);
std::uint32_t __real_GetFwPreloadVersionFromFile(SDMDevice* device, const char* fileName);
int __real_CompareFwPreloadVersion(void);
std::uint32_t __real_UpdateAdapterFirmwareTableFromFile(SDMDevice* device, const char* fileName);
std::uint32_t __real_UpdateAdapterDuvBoardConfigFromFile(SDMDevice* device, const char* file, std::uint32_t option,
                                                         std::uint32_t kind);
std::uint32_t __real_UpdateAdapterFCBoardConfigFromFile(SDMDevice* device, const char* file, std::uint32_t option,
                                                        std::uint32_t kind);

std::uint32_t __wrap_GetFwPreloadVersionFromAdapter(SDMDevice* device) {
    if (!doubles.active) return __real_GetFwPreloadVersionFromAdapter(device);
    return doubles.adapterRead;
}
std::uint32_t __wrap_GetFwPreloadVersionFromFile(SDMDevice* device, const char* fileName) {
    if (!doubles.active) return __real_GetFwPreloadVersionFromFile(device, fileName);
    // Counted before the status is returned, so a read that is told to fail still counts as an
    // attempt. With adapterRead at 36 and this count at 0, a test knows that the file was not
    // asked for at all.
    ++doubles.fileReads;
    return doubles.fileRead;
}
// As the engine's: 0 unless both halves were last read successfully.
int __wrap_CompareFwPreloadVersion(void) {
    if (!doubles.active) return __real_CompareFwPreloadVersion();
    // Example: with compare at -1 but adapterRead at 36 the answer is 0, not -1, and an unforced
    // update writes nothing. The same holds when no file read has happened.
    if (doubles.adapterRead != 0 || doubles.fileRead != 0 || doubles.fileReads == 0) return 0;
    return doubles.compare;
}
std::uint32_t __wrap_UpdateAdapterFirmwareTableFromFile(SDMDevice* device, const char* fileName) {
    // Two groups of tests share this engine function. The configuration-file tests get the tagged
    // record and shared status; the payload tests get preloadWrites and writeResult; with neither
    // active the engine runs.
    if (files.active) return files.called("FWT-U", fileName);
    if (!doubles.active) return __real_UpdateAdapterFirmwareTableFromFile(device, fileName);
    doubles.preloadWrites.emplace_back(fileName);
    return doubles.writeResult;
}
std::uint32_t __wrap_UpdateAdapterDuvBoardConfigFromFile(SDMDevice* device, const char* file, std::uint32_t option,
                                                         std::uint32_t kind) {
    // Unlike the macro-made wrappers this one passes option and kind on to the record, because the
    // board configuration's kind depends on the chip type and NothingDoneIsNoSuccess checks it.
    if (files.active) return files.called("DUV-U", file, option, kind);
    if (!doubles.active) return __real_UpdateAdapterDuvBoardConfigFromFile(device, file, option, kind);
    doubles.boardWrites.push_back({"duv", file, option, kind});
    return doubles.boardResult;
}
std::uint32_t __wrap_UpdateAdapterFCBoardConfigFromFile(SDMDevice* device, const char* file, std::uint32_t option,
                                                        std::uint32_t kind) {
    // Only the post-flash payload tests stand in for this writer, so files.active is not looked at
    // here.
    if (!doubles.active) return __real_UpdateAdapterFCBoardConfigFromFile(device, file, option, kind);
    doubles.boardWrites.push_back({"fc", file, option, kind});
    return doubles.boardResult;
}
}

namespace {

using apitest::json;
namespace fc = morix::api::fc;

constexpr const char* kSerial = "FLASH01";

// The installation folder the tests give the library, under the test's root.
std::string installation_dir() {
    const std::string dir = brenik::paths::resolve("/opt/brenik");
    // Succeeds without change when the folder is already there, so helpers and test bodies can
    // call this function as often as they like just to get the path.
    std::filesystem::create_directories(dir);
    return dir;
}

// Four upper-case hex digits per id, padded with zeros: vendor 0x1E6B and system 0x0001 give
// "x1E6Bx0001". That is ten characters and a terminator, which fits the 16-byte buffer.
std::string folder_of(std::uint16_t subVendor, std::uint16_t subSystem) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "x%04Xx%04X", static_cast<unsigned>(subVendor),
                  static_cast<unsigned>(subSystem));
    return folder;
}

// A payload file `name` in the port's subsystem-id folder under `base`;
// its path.
std::string place_payload(const std::string& base, std::uint16_t subVendor, std::uint16_t subSystem,
                          const std::string& name) {
    const std::string dir = base + "/" + folder_of(subVendor, subSystem);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the path is returned. An existing file of that name is overwritten.
    std::ofstream(path) << "payload\n";
    return path;
}
// Takes the folder ids from the chip properties, the place the preload and DUV payloads are looked
// up by. The FC board payload goes through place_fc_board_payload instead.
std::string place_payload(const std::string& base, const SDMDevice* port, const std::string& name) {
    return place_payload(base, port->DeviceChipProperty.SubVendorID, port->DeviceChipProperty.SubSystemID, name);
}
// The FC board-config payload's folder comes from the port's NVRAM.
std::string place_fc_board_payload(const std::string& base, SDMDevice* port, const std::string& name) {
    // The NVRAM variables are cut to 16 bits to match the folder name's four digits. These ids may
    // differ from those in the chip properties, so the two helpers can lead to different folders
    // for the same port.
    const auto vendor = static_cast<std::uint16_t>(
        SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1));
    const auto system = static_cast<std::uint16_t>(
        SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1));
    return place_payload(base, vendor, system, name);
}

// The library initialised over a one-adapter host of this PCI device id with
// the installation folder, doubles reset; the body gets the first port.
void on_adapter(int deviceId, const std::function<void(SDMDevice*)>& body, json host = nullptr) {
    // deviceId matters only here: when a test brings its own host, the device id in that
    // description is the one that counts.
    if (host.is_null()) host = apitest::dual_port_host(kSerial, 1, 1, deviceId);
    apitest::on_host(host, [&] {
        // A failed ASSERT returns from this lambda only. The body is then skipped and the failure
        // reported, but the calling test goes on, for example with the next chip in its loop.
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, installation_dir().c_str()), 0u);
        // Cleared after initialisation, so the counts and lists the body sees start empty even if
        // starting the library made wrapped calls.
        doubles = PayloadDoubles{};
        doubles.active = true;
        SDMDevice* port = GetMyDeviceList()->Head;
        ASSERT_NE(port, nullptr);
        body(port);
    });
}

// One simulated adapter per row. The device id builds the host and the chip type is checked
// against what the library derives from it, so a wrong row fails at that check and not later in a
// confusing way.
struct ChipCase {
    int deviceId;
    int chipType;
    const char* payload;  // null: the chip type has none
};
const ChipCase kChips[] = {
    {0x2532, 12, "fwarea.dat"},  {0x8001, 15, "fwareab.dat"}, {0x8021, 17, "fwareac.dat"}, {0x8031, 21, "FWAREAD.DAT"},
    {0x2031, 24, "FWAREAD.DAT"}, {0x2261, 25, "ZFWA.dat"},    {0x2281, 27, "ZFWB.dat"},    {0x2432, 11, nullptr},
};

// The rule behind the rows: the payload is written when compare is negative or the update is
// forced. The last row has compare at 1, where only the force flag can explain a write.
struct VersionCase {
    const char* name;
    int compare;  // the adapter's version against the file's
    bool forced;
    bool written;
};
const VersionCase kVersions[] = {
    {"file newer", -1, false, true},
    {"equal", 0, false, false},
    {"file older", 1, false, false},
    {"forced over an older file", 1, true, true},
};

// Runs each chip type against all four version cases. The payload is placed once per adapter and
// the answers are changed between calls, so the lookup stays the same while only the decision
// varies.
TEST(FcPreloadPayload, WrittenByChipTypeWhenNewerOrForced) {
    for (const ChipCase& chip : kChips) {
        SCOPED_TRACE(chip.chipType);
        on_adapter(chip.deviceId, [&](SDMDevice* port) {
            ASSERT_EQ(CoreGetYDQType(port), chip.chipType);
            // A chip type without a payload is a success with nothing done. The check on fileReads
            // shows that the function gives up before it looks at a file, not after a comparison.
            if (chip.payload == nullptr) {
                EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(port), 0u);
                EXPECT_EQ(doubles.fileReads, 0);
                EXPECT_TRUE(doubles.preloadWrites.empty());
                return;
            }
            const std::string path = place_payload(installation_dir(), port, chip.payload);
            for (const VersionCase& v : kVersions) {
                SCOPED_TRACE(v.name);
                doubles.compare = v.compare;
                // Without this the write of the "file newer" row would still be in the list and
                // the "equal" row would seem to have written.
                doubles.preloadWrites.clear();
                g_ForceUpdate = v.forced ? 1 : 0;
                EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(port), 0u);
                if (v.written) {
                    ASSERT_EQ(doubles.preloadWrites.size(), 1u);
                    // Compared as paths, not as strings, so that a doubled slash where the library
                    // joins folder and name does not count as a difference.
                    EXPECT_EQ(std::filesystem::path(doubles.preloadWrites[0]), std::filesystem::path(path));
                } else {
                    EXPECT_TRUE(doubles.preloadWrites.empty());
                }
            }
            // The flag is a global of the tool and the last row leaves it at 1. Left set, it would
            // make later updates in this process write regardless of the versions.
            g_ForceUpdate = 0;
        });
    }
}

// One port is taken through the failures in turn. The doubles keep their values between steps, so
// each step resets only what it needs; moving a step changes what the later ones see.
TEST(FcPreloadPayload, FailedWriteFailedReadsAndMissingFile) {
    on_adapter(0x2261, [](SDMDevice* port) {
        EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(nullptr), 215u);
        // No payload folder at all.
        EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(port), 350u);
        // The missing file is noticed by the folder lookup, before any version is read.
        EXPECT_EQ(doubles.fileReads, 0);
        place_payload(installation_dir(), port, "ZFWA.dat");

        // The file must count as newer here, or the writer would not be reached and its failure
        // could not be seen. The writer's 201 comes back as 350, the function's own failure
        // status.
        doubles.compare = -1;
        doubles.writeResult = 201;
        EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(port), 350u);
        doubles.writeResult = 0;

        // An adapter read that fails leaves the file unread; either failure
        // makes the comparison "equal": nothing is written.
        doubles.preloadWrites.clear();
        doubles.fileReads = 0;
        // compare is still -1 from the step above, so without the failed read this call would
        // write. That makes the empty preloadWrites below proof that the failure stopped it.
        doubles.adapterRead = 36;
        EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(port), 0u);
        EXPECT_EQ(doubles.fileReads, 0);
        doubles.adapterRead = 0;
        doubles.fileRead = 353;
        EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(port), 0u);
        EXPECT_EQ(doubles.fileReads, 1);
        EXPECT_TRUE(doubles.preloadWrites.empty());

        // fileRead is still 353, so the comparison answers 0 and an unforced call would return 0
        // as it did just above. The 350 can therefore only come from the writer, which shows that
        // forcing goes past the comparison and that the writer's failure is still reported.
        g_ForceUpdate = 1;
        doubles.writeResult = 350;
        EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(port), 350u);
        g_ForceUpdate = 0;
    });
}

// The tool core's saved current folder (the command line saves it; the
// library leaves it as it is) is the second place looked in.
TEST(FcPreloadPayload, FoundInTheCurrentFolderOnly) {
    on_adapter(0x2261, [](SDMDevice* port) {
        const std::string current = brenik::paths::resolve("/var/tmp/operator");
        std::filesystem::create_directories(current);
        // Saved by hand because initialising the library does not do it. The payload is placed
        // only under this folder, so finding it shows that the lookup goes on after the
        // installation folder.
        ASSERT_EQ(TUVOSetCurrentDir(current.c_str()), 0);
        doubles.compare = -1;
        const std::string path = place_payload(current, port, "ZFWA.dat");
        EXPECT_EQ(fc::FC_UpdateFWPreloadTableToHBA(port), 0u);
        ASSERT_EQ(doubles.preloadWrites.size(), 1u);
        // Both sides are normalised as well, since the joined path may hold "." parts that a plain
        // path comparison would treat as a difference.
        EXPECT_EQ(std::filesystem::path(doubles.preloadWrites[0]).lexically_normal(),
                  std::filesystem::path(path).lexically_normal());
    });
}

TEST(FcPreloadPayload, UnreadablePayloadIsReported) {
    on_adapter(0x2261, [](SDMDevice* port) {
        // A folder of the payload's name opens but cannot be measured.
        const std::string dir = installation_dir() + "/" +
                                folder_of(port->DeviceChipProperty.SubVendorID, port->DeviceChipProperty.SubSystemID) +
                                "/ZFWA.dat";
        // Creates a folder where the payload file should be. The name is found, but reading it as
        // a file fails, which is a different outcome from the 350 of a missing payload.
        std::filesystem::create_directories(dir);
        const std::uint32_t status = fc::FC_UpdateFWPreloadTableToHBA(port);
        // Two statuses are accepted, so the test fixes that the failure is reported but not which
        // of the two it is. The value is streamed to make a mismatch readable.
        EXPECT_TRUE(status == 1u || status == 13u) << status;
        EXPECT_TRUE(doubles.preloadWrites.empty());
    });
}

// Which of the two board-config writers must be reached for a device id and a kind.
struct BoardCase {
    int deviceId;
    std::uint32_t kind;
    bool duvCalled;
    bool fcCalled;
};
// Device id 0x2031 gets neither payload. The other two take both for kinds 7 and 8 and only the
// DUV one for kind 9. A kind or chip that does not apply is a success without a write, so the call
// list is the only thing that tells the cases apart.
const BoardCase kBoardCases[] = {
    {0x2031, 7, false, false}, {0x2031, 8, false, false}, {0x2031, 9, false, false},
    {0x2261, 7, true, true},   {0x2261, 8, true, true},   {0x2261, 9, true, false},
    {0x2281, 7, true, true},   {0x2281, 8, true, true},   {0x2281, 9, true, false},
};

TEST(FcBoardConfigPayloads, KindsAndChipTypes) {
    for (const int deviceId : {0x2031, 0x2261, 0x2281}) {
        on_adapter(deviceId, [&](SDMDevice* port) {
            // Both files are present for every row, so a writer that is not called was passed over
            // because of chip type or kind and not for want of its payload.
            place_payload(installation_dir(), port, fc::kDuvPayloadFile);
            place_fc_board_payload(installation_dir(), port, fc::kFCBoardPayloadFile);
            for (const BoardCase& c : kBoardCases) {
                // The table holds the rows of all three adapters; the host is built once per
                // device id and picks out its own three rows.
                if (c.deviceId != deviceId) continue;
                SCOPED_TRACE(testing::Message() << std::hex << deviceId << " kind " << c.kind);
                doubles.boardWrites.clear();
                EXPECT_EQ(fc::FC_UpdateDuvBoardConfigFromFileToHBA(port, fc::kDuvPayloadFile, c.kind), 0u);
                EXPECT_EQ(fc::FC_UpdateFCBoardConfigFromFileToHBA(port, fc::kFCBoardPayloadFile, c.kind), 0u);
                std::vector<std::string> writers;
                // The names are gathered in call order, so comparing with expected checks which
                // writers ran, how often, and that the DUV call came first.
                for (const auto& call : doubles.boardWrites) {
                    writers.push_back(call.writer);
                    EXPECT_EQ(call.kind, c.kind);
                    EXPECT_EQ(call.portOption, 0u);
                }
                std::vector<std::string> expected;
                if (c.duvCalled) expected.emplace_back("duv");
                if (c.fcCalled) expected.emplace_back("fc");
                EXPECT_EQ(writers, expected);
            }
        });
    }
}

// Failures have one status per payload, 211 for DUV and 360 for FC. The missing file and the null
// record are tried before the payloads are placed, then the writer's own results are mapped.
TEST(FcBoardConfigPayloads, WriterResultsMissingFilesAndNullRecords) {
    on_adapter(0x2261, [](SDMDevice* port) {
        EXPECT_EQ(fc::FC_UpdateDuvBoardConfigFromFileToHBA(port, fc::kDuvPayloadFile, 7), 211u);
        EXPECT_EQ(fc::FC_UpdateFCBoardConfigFromFileToHBA(port, fc::kFCBoardPayloadFile, 8), 360u);
        EXPECT_TRUE(doubles.boardWrites.empty());
        EXPECT_EQ(fc::FC_UpdateDuvBoardConfigFromFileToHBA(nullptr, fc::kDuvPayloadFile, 7), 211u);
        EXPECT_EQ(fc::FC_UpdateFCBoardConfigFromFileToHBA(nullptr, fc::kFCBoardPayloadFile, 8), 360u);

        place_payload(installation_dir(), port, fc::kDuvPayloadFile);
        place_fc_board_payload(installation_dir(), port, fc::kFCBoardPayloadFile);
        // The status the writer answers and what each of the two functions makes of it.
        struct Result {
            std::uint32_t writer;
            std::uint32_t duv;
            std::uint32_t fc;
        };
        // 214 and 215 count as success for both payloads, while 0x8001 does so for DUV only and is
        // 360 for FC. The other nonzero rows, such as 201, become 211 and 360.
        for (const Result r : {Result{0, 0, 0}, Result{201, 211, 360}, Result{213, 211, 360}, Result{214, 0, 0},
                               Result{215, 0, 0}, Result{0x8001, 0, 360}, Result{8, 211, 360}}) {
            SCOPED_TRACE(r.writer);
            doubles.boardResult = r.writer;
            EXPECT_EQ(fc::FC_UpdateDuvBoardConfigFromFileToHBA(port, fc::kDuvPayloadFile, 7), r.duv);
            EXPECT_EQ(fc::FC_UpdateFCBoardConfigFromFileToHBA(port, fc::kFCBoardPayloadFile, 8), r.fc);
        }
    });
}

TEST(FcBoardConfigPayloads, VirtualPortLeftAlone) {
    json host = apitest::dual_port_host(kSerial, 1, 1, 0x2261);
    // The virtual port is added to the first function's ports, beside the physical one, so the
    // library lists it as a record of its own.
    host["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(9, 1, {{"port_id", 0x010101}}));
    on_adapter(
        0x2261,
        [](SDMDevice*) {
            // Searched for and not taken by position, as the order of the device list is not
            // something this test wants to depend on.
            SDMDevice* virtualPort = nullptr;
            for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
                if (isVirtualPortHBA(d) != 0) virtualPort = d;
            ASSERT_NE(virtualPort, nullptr);
            // With the files in place a skipped port returns 0. Were they missing, a port treated
            // as an ordinary one would give 211 and 360, so the zeros below do show that the port
            // was left out.
            place_payload(installation_dir(), virtualPort, fc::kDuvPayloadFile);
            place_fc_board_payload(installation_dir(), virtualPort, fc::kFCBoardPayloadFile);
            EXPECT_EQ(fc::FC_UpdateDuvBoardConfigFromFileToHBA(virtualPort, fc::kDuvPayloadFile, 7), 0u);
            EXPECT_EQ(fc::FC_UpdateFCBoardConfigFromFileToHBA(virtualPort, fc::kFCBoardPayloadFile, 8), 0u);
            EXPECT_TRUE(doubles.boardWrites.empty());
        },
        host);
}

TEST(FcFlashVersions, ImageAndAdapterVersionBlocks) {
    on_adapter(0x2261, [](SDMDevice*) {
        doubles.active = false;
        SBkfuVersions versions;
        // A pattern no version block would hold, so any byte written by a refused call shows in
        // the comparison with untouched.
        std::memset(&versions, 'x', sizeof versions);
        const SBkfuVersions untouched = versions;
        // A null image is refused before the block is touched. The junk image below is different:
        // it is examined, so the block comes back zeroed and the status is the engine's 25 put
        // through the status map.
        EXPECT_EQ(MORIX_FCGetFlashImageVersion(&versions, nullptr, 16), 2u);
        EXPECT_EQ(std::memcmp(&versions, &untouched, sizeof versions), 0);

        const std::vector<std::uint8_t> junk(256, 0x5A);
        const MorixStatus rejected = MORIX_FCGetFlashImageVersion(&versions, junk.data(), 256);
        EXPECT_EQ(rejected, fcBKFUStatusToCNAStatus(25));
        EXPECT_NE(rejected, 0u);
        const SBkfuVersions zero{};
        EXPECT_EQ(std::memcmp(&versions, &zero, sizeof versions), 0);

        std::memset(&versions, 'x', sizeof versions);
        EXPECT_EQ(MORIX_FCGetAdapterVersions(nullptr, &versions), 2u);
        const _morix_protocol_t* entry = apitest::fc_entry(MORIX_GetAdapterList(), 1);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(MORIX_FCGetAdapterVersions(const_cast<MORIX_SDMDevice*>(&entry->FCInfo.Device), nullptr), 2u);
    });
}

TEST(FcFlashVersions, SupportedAdaptersComponentsAndPreloadText) {
    on_adapter(0x2261, [](SDMDevice*) {
        doubles.active = false;
        const std::vector<std::uint8_t> junk(256, 0x5A);
        // A pointer that is not null, and a count that is not 0, so the checks below see that the
        // call cleared both. The list is only compared and never read through this pointer.
        SBkfuSupportedAdapter* list = reinterpret_cast<SBkfuSupportedAdapter*>(&doubles);
        std::uint32_t count = 7;
        char* text = nullptr;
        EXPECT_EQ(MORIX_FCGetFlashImageSupportedAdapters(&list, &count, &text, junk.data(), 256), 25u);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0u);

        // A copy that names no port: nothing is asked, the record stays.
        MORIX_SDMDevice stranger{};
        // The port name is set to bytes no listed port has, which makes this a record from which
        // no port can be found.
        std::memset(stranger.DevicePortProperty.WWN, 0xEE, 8);
        // Filled with a pattern because the call answers 0 even though it finds no port. Only the
        // unchanged bytes tell that nothing was read.
        std::vector<std::uint8_t> record(sizeof(SFlashComponentsVersion), 0xA5);
        const std::vector<std::uint8_t> before = record;
        EXPECT_EQ(MORIX_GetFlashComponentVersion(&stranger, reinterpret_cast<SFlashComponentsVersion*>(record.data())),
                  0u);
        EXPECT_EQ(record, before);

        char* version = nullptr;
        std::uint32_t size = 0;
        // Unlike the component versions just above, an unknown port is a failure here, and the
        // text pointer stays null so there is nothing to free.
        EXPECT_EQ(MORIX_GetFwPreloadTablesVersion(&stranger, &version, &size), static_cast<MorixStatus>(-1));
        EXPECT_EQ(version, nullptr);
    });
}

// The text of the table the port's flash holds (the configuration-table
// board's flash lays one out), read through the real engine, in a buffer
// the caller frees.
TEST(FcFlashVersions, PreloadTableVersionOfTheFlash) {
    json host = famhost::config_table_description(0x2261, 0x0999);
    // The three numbers are laid into the simulated flash and come back joined by dots, 6, 4 and
    // 12 as "6.4.12".
    host["adapters"][0]["flash"]["preload_version"] = {6, 4, 12};
    on_adapter(
        0x2261,
        [](SDMDevice* port) {
            doubles.active = false;
            MORIX_SDMDevice copy{};
            // Only the node and port names are copied; the zeroed copy shows that these are enough
            // for the library to find its own record of the port.
            std::memcpy(copy.DeviceNodeProperty.WWN, port->DeviceNodeProperty.WWN, 8);
            std::memcpy(copy.DevicePortProperty.WWN, port->DevicePortProperty.WWN, 8);
            char* text = nullptr;
            std::uint32_t size = 0;
            ASSERT_EQ(MORIX_GetFwPreloadTablesVersion(&copy, &text, &size), 0u);
            ASSERT_NE(text, nullptr);
            // The size is 64 although the text has six characters, so callers must take the length
            // from the terminator and not from this value.
            EXPECT_EQ(size, 64u);
            EXPECT_STREQ(text, "6.4.12");
            // The buffer belongs to the caller and is released with free, not delete.
            std::free(text);
        },
        host);
}

// ---- Option-ROM update ----

// An image file (the engine double does not read it).
std::string image_file(const std::string& name = "image.bin") {
    const std::string path = brenik::paths::resolve("/var/tmp/" + name);
    std::ofstream(path) << "image";
    return path;
}

const _morix_protocol_t* first_fc_entry() {
    // Protocol types up to and including FCoE count as FC entries. The result is null when the
    // list has none, which the tests check before they pass it to device_of.
    for (const _morix_protocol_t* p : apitest::protocols(MORIX_GetAdapterList()))
        if (p->ProtocolType <= MORIX_PROTOCOL_FCOE) return p;
    return nullptr;
}

MORIX_SDMDevice* device_of(const _morix_protocol_t* entry) {
    // The list is handed out as const while the entry points take a plain pointer. The pointer
    // leads into the library's own tree, so it is good only as long as that tree is;
    // VersionsSurviveASwapDuringTheFlash depends on this.
    return const_cast<MORIX_SDMDevice*>(&entry->FCInfo.Device);
}

// The library over the host with the engine stood in for.
void with_engine(const json& host, const std::function<void()>& body) {
    apitest::on_host(host, [&] {
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, installation_dir().c_str()), 0u);
        doubles = PayloadDoubles{};
        doubles.active = true;
        engine = EngineDouble{};
        engine.active = true;
        body();
    });
}

// Writes the adapter list's properties line of the board into the
// installation folder.
void list_adapter(std::uint16_t subSystem, std::uint16_t subVendor, std::uint16_t deviceId, const std::string& text) {
    // Opening the stream truncates the file, so it holds just this one board. It has to be written
    // before the library is initialised for the board to be listed.
    std::ofstream(installation_dir() + "/adapters_adapter_provider.properties")
        << realflash::adapter_list_line(subSystem, subVendor, deviceId, text);
}

// ---- the real engine's flash ----

using realflash::RealFlash;

json real_flash_board(RealFlash flash) { return realflash::real_flash_board(kSerial, flash); }

std::string write_image_file(const flashfix::Bytes& image) {
    const std::string path = brenik::paths::resolve("/var/tmp/flash-image.bin");
    // Binary mode and an explicit length, as the image holds arbitrary bytes, zeros among them.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path;
}

// One flash of the board's port through the real engine, resets off; the
// versions are refreshed after every flash that wrote the image.
void expect_real_flash(RealFlash flash, MorixStatus result) {
    apitest::on_host(real_flash_board(flash), [&] {
        const flashfix::FamilyPreset preset = realflash::real_flash_preset(flash);
        // The board is listed under the ids of the preset that also builds the image below, so
        // adapter, list entry and image agree with each other.
        list_adapter(preset.subsystem_device, preset.subsystem_vendor, preset.device_id, "Flashed board");
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, installation_dir().c_str()), 0u);
        // Fresh records have active at false, which lets the whole path, flash and payload writers
        // alike, run in the engine.
        doubles = PayloadDoubles{};
        engine = EngineDouble{};
        const std::string image = write_image_file(flashfix::family_image(preset));
        const _morix_protocol_t* entry = first_fc_entry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(apitest::clocked([&] { return MORIX_doOptionROMUpdate(device_of(entry), image.c_str(), 0); }),
                  result);
        // The in-progress mark must be cleared on failures too. The list build waits for the
        // flash, so a mark left behind would hold up later builds.
        EXPECT_EQ(gFlashUpdateInProgress, 0u);
        // Status 201 says that a reboot is due, but the image is in the flash by then, so it
        // counts as written and the versions are read again.
        const bool written = result == MORIX_SUCCESS || result == 201;
        EXPECT_EQ(apitest::contains(apitest::library_log(), "Refreshing different versions"), written);
    });
}

TEST(FcOptionRomUpdate, EngineStatusMap) {
    // The engine's status and what the entry must make of it. Rows that name a RealFlash board run
    // through the engine; those that leave it at none use the double. Statuses such as 0 and 522
    // appear in both forms, so that the double is held to the same results.
    struct Row {
        std::uint32_t engine;
        MorixStatus result;
        RealFlash real = RealFlash::none;  // how the real engine gives the status
    };
    // clang-format off
    const Row rows[] = {
        {0, 0, RealFlash::written},
        {201, 201, RealFlash::reboot_due},
        {24, 133, RealFlash::locked_down},
        {522, 522, RealFlash::header_cut},
        {0, 0},     {201, 201}, {8, 114},   {9, 104},  {12, 107}, {25, 107}, {29, 107}, {19, 113},  {20, 121},
        {286, 121}, {24, 133},  {467, 133}, {27, 103}, {30, 103}, {31, 103}, {32, 103}, {520, 103}, {33, 105},
        {80, 110},  {115, 40},  {522, 522}, {21, 6},   {26, 6},   {28, 6},   {120, 6},  {1, 6},     {0xFFFFFFFFu, 6},
    };
    // clang-format on
    for (const Row& row : rows) {
        // First pass, real boards only. Each of these builds a host of its own, whereas the second
        // pass reuses one host and only changes engine.status.
        if (row.real == RealFlash::none) continue;
        SCOPED_TRACE("real engine " + std::to_string(row.engine));
        expect_real_flash(row.real, row.result);
    }
    with_engine(apitest::dual_port_host(kSerial, 1, 1, 0x2261), [&] {
        const std::string image = image_file();
        const _morix_protocol_t* entry = first_fc_entry();
        ASSERT_NE(entry, nullptr);
        for (const Row& row : rows) {
            if (row.real != RealFlash::none) continue;
            SCOPED_TRACE(static_cast<int>(row.engine));
            engine.status = row.engine;
            // Emptied for each row so that the checks below can ask for exactly one request and
            // one update per call.
            engine.requests.clear();
            engine.updates.clear();
            EXPECT_EQ(apitest::clocked([&] { return MORIX_doOptionROMUpdate(device_of(entry), image.c_str(), 1); }),
                      row.result);
            EXPECT_EQ(gFlashUpdateInProgress, 0u);
            ASSERT_EQ(engine.requests.size(), 1u);
            // The request is made once, with keyword "all" and the image's path, and the record
            // filled from it still names that file when the flash starts.
            EXPECT_EQ(engine.requests[0], (std::pair<std::string, std::string>{"all", image}));
            ASSERT_EQ(engine.updates.size(), 1u);
            EXPECT_EQ(engine.updates[0].requestedFile, image);
            EXPECT_EQ(engine.updates[0].file, image);
            EXPECT_EQ(engine.updates[0].allPorts, 0);
        }
        // The log is read once after the loop and holds the lines of all rows. It keeps the
        // engine's own number where the result does not: 467 is logged as 467 but returned as 133.
        const std::string log = apitest::library_log();
        EXPECT_TRUE(apitest::contains(log, "FC_doOptionROMUpdate(): Success doing flash update"));
        EXPECT_TRUE(apitest::contains(
            log, "FC_doOptionROMUpdate(): doOptionROMUpdate call failed, return code as FW lockdown state = 467"));
        EXPECT_TRUE(apitest::contains(
            log, "FC_doOptionROMUpdate(): doOptionROMUpdate call completed, return code as reboot required = 201"));
        EXPECT_TRUE(apitest::contains(log, "MORIX_UPDATE_ERROR_VALIDATE_FLASH_IMAGE_COMPONENTS = 522"));
    });
}

TEST(FcOptionRomUpdate, ResetFlagMissingFileAndNullDevice) {
    with_engine(apitest::dual_port_host(kSerial, 1, 1, 0x2261), [&] {
        const std::string image = image_file();
        MORIX_SDMDevice* device = device_of(first_fc_entry());
        // 0x10000 has all its low 16 bits zero. The engine's disableReset is 16 bits wide, so a
        // flag cut to that width before the test for zero would wrongly switch resets off; any
        // nonzero flag has to leave disableReset at 0.
        for (const std::uint32_t flag : {0u, 1u, 0x10000u}) {
            engine.updates.clear();
            EXPECT_EQ(apitest::clocked([&] { return MORIX_doOptionROMUpdate(device, image.c_str(), flag); }), 0u);
            ASSERT_EQ(engine.updates.size(), 1u);
            EXPECT_EQ(engine.updates[0].disableReset, flag == 0 ? 1 : 0) << flag;
        }
        engine.updates.clear();
        // A missing image gives 3 and a null device 6, both before the engine is reached, and the
        // in-progress mark must be down afterwards.
        const std::string missing = brenik::paths::resolve("/var/tmp/missing.bin");
        EXPECT_EQ(MORIX_doOptionROMUpdate(device, missing.c_str(), 1), 3u);
        EXPECT_EQ(MORIX_doOptionROMUpdate(nullptr, image.c_str(), 1), 6u);
        EXPECT_EQ(gFlashUpdateInProgress, 0u);
        EXPECT_TRUE(engine.updates.empty());
    });
}

// A copy holding the names of the listed port with this host number (the
// first port for 0).
MORIX_SDMDevice names_of_port(std::uint32_t hostNo) {
    MORIX_SDMDevice copy{};
    // Port names of the simulated host are made from the prefix 0x21 and the host number, so the
    // name can be built here and searched for in the list.
    const auto wwpn = bktest::wwn_bytes(0x21, hostNo);
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        if (hostNo != 0 && std::memcmp(d->DevicePortProperty.WWN, wwpn.data(), 8) != 0) continue;
        std::memcpy(copy.DeviceNodeProperty.WWN, d->DeviceNodeProperty.WWN, 8);
        std::memcpy(copy.DevicePortProperty.WWN, d->DevicePortProperty.WWN, 8);
        return copy;
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // and an empty copy returned.
    ADD_FAILURE() << "no port " << hostNo;
    return copy;
}

// Two functions numbered as ports 0 and 1 on the board.
json numbered_ports_host(int deviceId) {
    // The function number serves as the port number as well, so host number 1 is port 0 and host
    // number 2 is port 1. The "odd port" cases therefore ask for host number 2.
    auto function = [](int fn, std::uint32_t hostNo) {
        return bktest::function(0x41, 0, fn, json::array({bktest::phys_port(hostNo)}), {{"port_num", fn}});
    };
    return bktest::host(
        json::array({bktest::adapter(kSerial, deviceId, json::array({function(0, 1), function(1, 2)}))}));
}

// Ports through which no flash is written are refused, nothing called.
TEST(FcOptionRomUpdate, PortsNotFlashedThrough) {
    struct Case {
        const char* name;
        json host;
        std::uint32_t hostNo;
        bool renamed;
        std::uint8_t interfaceType;  // the listed record's, when not 0
        MorixStatus result;
    };
    json virtualHost = apitest::dual_port_host(kSerial, 1, 1, 0x2261);
    virtualHost["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(9, 1, {{"port_id", 0x010101}}));
    // Each row changes one thing from a host that would accept the flash. Port parity matters on
    // chip type 17 only: its odd port is refused with 36 and its even port accepted, while the odd
    // port of chip type 25 is accepted.
    const Case cases[] = {
        {"no such port", apitest::dual_port_host(kSerial, 1, 1, 0x2261), 1, true, 0, 2},
        {"virtual port", virtualHost, 9, false, 0, 29},
        {"FCoE function", apitest::dual_port_host(kSerial, 1, 1, 0x2261), 1, false, 4, 36},
        {"odd port of chip type 17", numbered_ports_host(0x8021), 2, false, 0, 36},
        {"even port of chip type 17", numbered_ports_host(0x8021), 1, false, 0, 0},
        {"odd port of chip type 25", numbered_ports_host(0x2261), 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        with_engine(c.host, [&] {
            const std::string image = image_file();
            MORIX_SDMDevice device = names_of_port(c.hostNo);
            // Done after a real port's names were copied, so the node name is still right and the
            // unknown port name alone causes the refusal.
            if (c.renamed) std::memset(device.DevicePortProperty.WWN, 0xEE, 8);
            // Changes the library's own record, not the caller's copy, so the refusal has to come
            // from what the library knows of the port.
            if (c.interfaceType != 0) GetMyDeviceList()->Head->DeviceNodeProperty.InterfaceType = c.interfaceType;
            EXPECT_EQ(apitest::clocked([&] { return MORIX_doOptionROMUpdate(&device, image.c_str(), 1); }), c.result);
            EXPECT_EQ(engine.updates.size(), c.result == 0 ? 1u : 0u);
            if (c.result != 0) {
                // The refusal must come before the request is recorded and before the payload
                // steps, which the log would show even if they failed.
                EXPECT_TRUE(engine.requests.empty());
                EXPECT_FALSE(apitest::contains(apitest::library_log(), "FC_UpdateFWPreloadTableToHBA call"));
            }
        });
    }
}

// The engine's flash rewrites the port's record: the new texts it holds.
void rewrite_versions(SDMDevice* device, const char* bootVersion) {
    // The whole field is cleared first because the copy below brings no terminator. Without it a
    // shorter new text would keep the tail of the old one.
    std::memset(device->DeviceNodeProperty.OptionRomVersion, 0, sizeof device->DeviceNodeProperty.OptionRomVersion);
    std::memcpy(device->DeviceNodeProperty.OptionRomVersion, bootVersion, std::strlen(bootVersion));
}

TEST(FcOptionRomUpdate, RebootRequiredStillRefreshesAndAppliesEachPayload) {
    with_engine(apitest::dual_port_host(kSerial, 1, 1, 0x2261), [&] {
        const std::string image = image_file();
        MORIX_SDMDevice* device = device_of(first_fc_entry());
        SDMDevice* port = GetMyDeviceList()->Head;
        // The preload payload is missing; the two board payloads are there
        // and their writers fail and succeed.
        place_payload(installation_dir(), port, fc::kDuvPayloadFile);
        place_fc_board_payload(installation_dir(), port, fc::kFCBoardPayloadFile);
        // Both board writers answer 213, which the payload functions turn into 211 and 360.
        // Together with the missing preload file all three payload steps fail, and the flash must
        // still report its own 201.
        doubles.boardResult = 213;
        engine.status = 201;
        engine.during = [](SDMDevice* d) { rewrite_versions(d, "7.77"); };
        EXPECT_EQ(apitest::clocked([&] { return MORIX_doOptionROMUpdate(device, image.c_str(), 0); }), 201u);
        std::vector<std::string> writers;
        for (const auto& call : doubles.boardWrites) writers.push_back(call.writer + " " + std::to_string(call.kind));
        // After a flash the DUV configuration is applied with kind 7 and the FC board
        // configuration with kind 8, each once, even though the preload step before them failed.
        EXPECT_EQ(writers, (std::vector<std::string>{"duv 7", "fc 8"}));
        const std::string log = apitest::library_log();
        const auto preload =
            log.find("FC_doOptionROMUpdate(): FC_UpdateFWPreloadTableToHBA call failed, return code = 350");
        const auto duv =
            log.find("FC_doOptionROMUpdate(): FC_UpdateDuvBoardConfigFromFileToHBA call failed, return code = 211");
        const auto board =
            log.find("FC_doOptionROMUpdate(): FC_UpdateFCBoardConfigFromFileToHBA call failed, return code = 360");
        ASSERT_NE(preload, std::string::npos) << log;
        ASSERT_NE(duv, std::string::npos);
        ASSERT_NE(board, std::string::npos);
        // Positions in the log show the order of the steps: preload table, DUV configuration, FC
        // board configuration.
        EXPECT_LT(preload, duv);
        EXPECT_LT(duv, board);
        // The text set by the hook shows that a flash with a reboot due still refreshes the
        // versions the adapter list reports.
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), kSerial)->FlashBIOSVersion, "7.77");
    });
}

TEST(FcOptionRomUpdate, VersionsShowInTheNextAdapterList) {
    with_engine(apitest::dual_port_host(kSerial, 1, 1, 0x2261), [&] {
        const std::string image = image_file();
        const _morix_adapter_t* before = apitest::adapter_entry(MORIX_GetAdapterList(), kSerial);
        ASSERT_NE(before, nullptr);
        // Copied out as a string, since a pointer into the list would compare the field with
        // itself once something had changed it.
        const std::string old(before->FlashBIOSVersion);
        engine.during = [](SDMDevice* d) { rewrite_versions(d, "8.88"); };
        EXPECT_EQ(
            apitest::clocked([&] { return MORIX_doOptionROMUpdate(device_of(first_fc_entry()), image.c_str(), 1); }),
            0u);
        // The job wrote nothing into the tree a request may be reading.
        EXPECT_EQ(std::string(gpAdapterList->Head != nullptr ? before->FlashBIOSVersion : ""), old);
        // Asking for the list again is what brings the new text in. This has to stay after the
        // check above, which looks at the tree as the flash left it.
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), kSerial)->FlashBIOSVersion, "8.88");
    });
}

// A swap during the flash frees the tree the request came from (the backup
// was built before: a build waits for the flash); the new versions land in
// the tree handed out after it.
TEST(FcOptionRomUpdate, VersionsSurviveASwapDuringTheFlash) {
    with_engine(apitest::dual_port_host(kSerial, 1, 1, 0x2261), [&] {
        const std::string image = image_file();
        MORIX_SDMDevice* device = device_of(first_fc_entry());
        // The backup has to exist before the flash starts, as the swap inside the hook needs one
        // and could not get it built while the flash is running.
        ASSERT_EQ(apitest::clocked([] { return MORIX_UpdateBackupAdapterList(); }), 0u);
        engine.during = [](SDMDevice* d) {
            // The swap comes first and the version change second, so the new text cannot have been
            // in either tree at the moment of the swap. The library must carry it over to the list
            // in use afterwards.
            ASSERT_EQ(MORIX_SwapBackupToMainAdapterList(), 0u);
            rewrite_versions(d, "9.99");
        };
        EXPECT_EQ(apitest::clocked([&] { return MORIX_doOptionROMUpdate(device, image.c_str(), 1); }), 0u);
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), kSerial)->FlashBIOSVersion, "9.99");
    });
}

// The real engine refuses an image that is none; nothing is refreshed.
TEST(FcOptionRomUpdate, RealEngineRefusesAJunkImage) {
    with_engine(apitest::dual_port_host(kSerial, 1, 1, 0x2261), [&] {
        engine.active = false;
        const std::string image = brenik::paths::resolve("/var/tmp/junk.bin");
        std::ofstream(image, std::ios::binary) << std::string(4096, '\x5A');
        const MorixStatus status =
            apitest::clocked([&] { return MORIX_doOptionROMUpdate(device_of(first_fc_entry()), image.c_str(), 1); });
        // Success and 201 are the two results that mean an image was written, so both are ruled
        // out, and the exact refusal status is left open.
        EXPECT_NE(status, 0u);
        EXPECT_NE(status, 201u);
        EXPECT_FALSE(apitest::contains(apitest::library_log(), "Refreshing different versions"));
    });
}

// ---- Configuration files ----

// The library over a one-adapter host with the configuration engines' file
// operations stood in for (or the real ones, `real`); the body gets the
// first port's record.
void with_file_engine(int deviceId, const std::function<void(SDMDevice*)>& body, bool real = false) {
    apitest::on_host(apitest::dual_port_host(kSerial, 1, 1, deviceId), [&] {
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, installation_dir().c_str()), 0u);
        files = FileEngineDouble{};
        // Turned on only after initialisation. With real set, the wrappers pass the file
        // operations through to the engine.
        files.active = !real;
        SDMDevice* port = GetMyDeviceList()->Head;
        ASSERT_NE(port, nullptr);
        body(port);
    });
}

MORIX_SDMDevice names_of(const SDMDevice* d) {
    MORIX_SDMDevice copy{};
    std::memcpy(copy.DeviceNodeProperty.WWN, d->DeviceNodeProperty.WWN, 8);
    std::memcpy(copy.DevicePortProperty.WWN, d->DevicePortProperty.WWN, 8);
    // The handle is copied too, which names_of_port does not do, so a record made here carries
    // both ways of naming the port.
    copy.DeviceHandle = d->DeviceHandle;
    return copy;
}

using FileCall = MorixStatus (*)(const MORIX_SDMDevice*, const char*);
// One library call with its fixed results. nullResult is for a null device and failure stands in
// wherever a row below has D. They can differ: saving the NVRAM gives 15 for a null device and 20
// for an engine status it does not map.
struct FileOp {
    const char* column;  // the engine call the double records
    FileCall call;
    MorixStatus nullResult;
    MorixStatus failure;
};
// The order is tied to the results arrays in EngineStatusMap, where entry i belongs to operation
// i. Adding or moving an operation means changing every row there in the same way.
const FileOp kFileOps[] = {
    {"NVRAM-U", fc::FC_UpdateAdapterNVRAMFromFile, 11, 11},
    {"FWT-U", fc::FC_UpdateAdapterFirmwareTableFromFile, 14, 14},
    {"REG-U", fc::FC_UpdateSpecificFlashRegionFromFile, 15, 15},
    {"MPI-U", fc::FC_UpdateAdapterMpiCfgFromDatFile, 15, 15},
    {"DUV-U", fc::FC_UpdateAdapterDuvCfgFromFile, 62, 62},
    {"REG-S", fc::FC_SaveAdapterSerdesRegionToFile, 15, 16},
    {"FWT-S", fc::FC_SaveAdapterFirmwareTableToFile, 15, 17},
    {"MPI-S", fc::FC_SaveAdapterMpiCfgToDatFile, 15, 18},
    {"NVRAM-S", fc::FC_SaveSingleAdapterNVRAMToFile, 15, 20},
};

// The operation's default failure result.
constexpr MorixStatus D = 0xFFFFFFFFu;

// Runs all nine operations for each engine status. Every nonzero status makes the NVRAM update
// answer 11; the other operations map a set of their own and fall back to their failure result for
// the rest.
TEST(FcConfigFiles, EngineStatusMap) {
    struct Row {
        std::uint32_t engine;
        MorixStatus results[std::size(kFileOps)];
    };
    const Row rows[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {11, 101, 101, 101, 101, 101, 101, 101, 101}},
        {2, {11, 102, 102, 102, 102, 102, 102, 102, 102}},
        {5, {11, 103, 103, 103, 103, 103, 103, 103, 103}},
        {6, {11, 106, 106, 106, 106, 106, 106, 106, 106}},
        {7, {11, 121, 121, 121, 121, 121, 121, 121, 121}},
        {8, {11, D, 114, D, D, D, D, D, D}},
        {9, {11, D, D, D, D, D, D, D, D}},
        {11, {11, 104, 104, 104, D, 104, 104, 104, D}},
        {12, {11, 104, D, D, D, D, D, D, D}},
        {13, {11, 105, 105, 105, 105, 105, 105, 105, 105}},
        {14, {11, 107, 107, 107, 107, 107, 107, 107, 107}},
        {15, {11, 108, 108, 108, 108, 108, 108, 108, 108}},
        {20, {11, D, D, D, D, 109, D, D, D}},
        {24, {11, 133, 133, D, 133, D, D, D, D}},
        {35, {11, 111, 111, 111, 111, D, 111, 111, D}},
        {80, {11, 110, 110, 110, 110, 110, 110, 110, 110}},
        {115, {11, 40, 40, 40, 40, 40, 40, 40, D}},
        {121, {11, 113, 113, D, D, D, D, D, D}},
        {194, {11, 112, D, 112, 112, D, 112, 112, D}},
        {214, {11, D, D, D, 0, D, D, D, D}},
        {32769, {11, D, D, D, 0, D, D, D, D}},
        {286, {11, 100, D, 100, 100, 100, 100, 100, 100}},
        {354, {11, 120, D, D, D, D, D, D, D}},
        {467, {11, 133, 133, D, 133, D, D, D, D}},
        {0xFFFFFFFFu, {11, D, D, D, D, D, D, D, D}},
    };
    with_file_engine(0x2261, [&](SDMDevice* port) {
        const MORIX_SDMDevice copy = names_of(port);
        const std::string file = brenik::paths::resolve("/var/tmp/config.dat");
        for (const Row& row : rows) {
            files.status = row.engine;
            for (std::size_t op = 0; op < std::size(kFileOps); ++op) {
                SCOPED_TRACE(std::string(kFileOps[op].column) + " " + std::to_string(row.engine));
                files.calls.clear();
                // Example for engine status 8: the firmware-table update has D and so expects its
                // failure result 14, while the region update has 114 and expects just that.
                const MorixStatus expected = row.results[op] == D ? kFileOps[op].failure : row.results[op];
                // The file is not created by this test. These inner calls reach the engine without
                // a check of their own; that check belongs to the MORIX_ entries tested further
                // down.
                EXPECT_EQ(kFileOps[op].call(&copy, file.c_str()), expected);
                ASSERT_EQ(files.calls.size(), 1u);
                EXPECT_EQ(files.calls[0].operation, kFileOps[op].column);
                EXPECT_EQ(files.calls[0].file, file);
            }
        }
        const std::string log = apitest::library_log();
        EXPECT_TRUE(apitest::contains(
            log, "FC_UpdateAdapterDuvCfgFromFile(): FC_UpdateAdapterDuvBoardConfigFromFile() call failed, return code = 9"));
        EXPECT_TRUE(apitest::contains(log, "FC_UpdateAdapterNVRAMFromFile(): Success doing nvram update"));
        EXPECT_TRUE(apitest::contains(log, "FC_SaveSingleAdapterNVRAMToFile() WWPN = 21-"));
    });
}

// Null records, copies that name no port and the VINT chip's refusals: no
// engine call.
TEST(FcConfigFiles, NothingDoneIsNoSuccess) {
    // Device id 0x2281 is chip type 27, the one whose firmware-table write is refused.
    with_file_engine(0x2281, [&](SDMDevice* port) {
        const MORIX_SDMDevice stranger = fcporttest::unknown_device();
        const MORIX_SDMDevice copy = names_of(port);
        const std::string file = brenik::paths::resolve("/var/tmp/config.dat");
        std::ofstream(file) << "config\n";
        for (const FileOp& op : kFileOps) {
            SCOPED_TRACE(op.column);
            // The null record gives the operation's own result, whereas a record that names no
            // port gives the same invalid-argument status for all nine. Neither may look like
            // success.
            EXPECT_EQ(op.call(nullptr, file.c_str()), op.nullResult);
            EXPECT_EQ(op.call(&stranger, file.c_str()), MORIX_STATUS_INVALID_ARGUMENT);
        }
        EXPECT_TRUE(files.calls.empty());
        // Chip type 27 has no firmware table to write, and its board
        // configuration is of kind 9.
        EXPECT_EQ(fc::FC_UpdateAdapterFirmwareTableFromFile(&copy, file.c_str()), 113u);
        EXPECT_TRUE(files.calls.empty());
        // The double answers its default status 0 here, so the call succeeds and the recorded kind
        // can be checked.
        EXPECT_EQ(fc::FC_UpdateAdapterDuvCfgFromFile(&copy, file.c_str()), 0u);
        ASSERT_EQ(files.calls.size(), 1u);
        EXPECT_EQ(files.calls[0].kind, 9u);
        EXPECT_EQ(files.calls[0].option, 0u);
        EXPECT_TRUE(apitest::contains(apitest::library_log(),
                                      "FC_UpdateAdapterFirmwareTableFromFile() : Operation not supported on VINT adapter"));
    });
}

TEST(FcConfigFiles, EntriesCheckTheFileAndFoldTheNvramUpdate) {
    with_file_engine(0x2261, [&](SDMDevice* port) {
        MORIX_SDMDevice copy = names_of(port);
        MORIX_SDMDevice stranger = fcporttest::unknown_device();
        const std::string missing = brenik::paths::resolve("/var/tmp/missing.dat");
        const std::string present = brenik::paths::resolve("/var/tmp/present.dat");
        std::ofstream(present) << "config\n";
        using Entry = MorixStatus (*)(MORIX_SDMDevice*, const char*);
        // These four entries pass the FC result on as it is. The NVRAM update is kept out of the
        // table because it folds every failure into MORIX_STATUS_FAILED.
        const std::pair<Entry, const char*> updates[] = {
            {MORIX_UpdateAdapterFirmwareTableFromFile, "FWT-U"},
            {MORIX_UpdateSpecificFlashRegionFromFile, "REG-U"},
            {MORIX_UpdateAdapterMpiCfgFromDatFile, "MPI-U"},
            {MORIX_UpdateAdapterDuvCfgFromFile, "DUV-U"},
        };
        for (const auto& [update, name] : updates) {
            SCOPED_TRACE(name);
            // The missing file goes with a known port and the unknown port with an existing file,
            // so each refusal has a single possible cause.
            EXPECT_EQ(update(&copy, missing.c_str()), MORIX_STATUS_FILE_NOT_FOUND);
            EXPECT_EQ(update(&stranger, present.c_str()), MORIX_STATUS_INVALID_ARGUMENT);
        }
        EXPECT_EQ(MORIX_UpdateAdapterNVRAMFromFile(&copy, missing.c_str()), MORIX_STATUS_FAILED);
        EXPECT_EQ(MORIX_UpdateAdapterNVRAMFromFile(&stranger, present.c_str()), MORIX_STATUS_FAILED);
        // A save is given the missing path on purpose: the file need not exist beforehand, so only
        // the unknown port can be refused.
        EXPECT_EQ(MORIX_SaveSingleAdapterNVRAMToFile(&stranger, missing.c_str()), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_TRUE(files.calls.empty());
        // Status 24 through three entries: the NVRAM update's 11 is folded to MORIX_STATUS_FAILED,
        // the region update returns its mapped 133, and the MPI save, which has no mapping for 24,
        // gives its default failure, logged as 18.
        files.status = 24;
        EXPECT_EQ(MORIX_UpdateAdapterNVRAMFromFile(&copy, present.c_str()), MORIX_STATUS_FAILED);
        EXPECT_EQ(MORIX_UpdateSpecificFlashRegionFromFile(&copy, present.c_str()), 133u);
        EXPECT_EQ(MORIX_SaveAdapterMpiCfgToDatFile(&copy, missing.c_str()), MORIX_STATUS_MPI_SAVE_FAILED);
        EXPECT_EQ(files.calls.size(), 3u);
        const std::string log = apitest::library_log();
        EXPECT_TRUE(apitest::contains(log, "FC_UpdateAdapterNVRAMFromFile() failed with error code = 3"));
        EXPECT_TRUE(apitest::contains(
            log, "MORIX_UpdateSpecificFlashRegionFromFile(): Before calling FC_UpdateSpecificFlashRegionFromFile()"));
        EXPECT_TRUE(apitest::contains(log, "FC_SaveAdapterMpiCfgToDatFile() failed with error code = 18"));
    });
}

// The installation folder with the shipped table templates, which the
// engines' saves and writes lay their files out by, listing the board.
std::string shipped_installation(std::uint16_t deviceId, std::uint16_t subSystem) {
    const std::string dir = installation_dir();
    // Overwriting is allowed so that a second board can be set up over a folder that already holds
    // the templates. The copy has to come before initialisation, since the caller passes this
    // folder to it.
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), dir + "/nvramdefs",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    list_adapter(subSystem, famhost::kConfigTableSubVendor, deviceId, "Config board");
    // Returned with a trailing slash, unlike installation_dir.
    return dir + "/";
}

// What the real engines save of a port they write back from the saved
// files; the MPI configuration is the converged adapters' only. The
// adapters carry their table template's blank-padded model text: a data file
// writes a character field's control bytes as blanks, so a table padded with
// zero bytes no longer matches its own checksum once saved.
TEST(FcConfigFiles, SavedFilesWrittenBack) {
    constexpr std::uint16_t kSubSystem = 0x0999;
    // Both model texts are padded with blanks to 32 characters. Shortening one without padding it
    // again would bring back the checksum mismatch described above.
    const std::pair<std::uint16_t, const char*> boards[] = {{0x2261, "Brenik 32Gb Host Bus Adapter    "},
                                                            {0x2281, "Brenik 64Gb Host Bus Adapter    "}};
    for (const auto& board : boards) {
        const std::uint16_t deviceId = board.first;
        SCOPED_TRACE(deviceId);
        apitest::on_host(famhost::config_table_description(deviceId, kSubSystem, std::nullopt, board.second), [&] {
            const std::string installation = shipped_installation(deviceId, kSubSystem);
            ASSERT_EQ(apitest::initialize(apitest::kAllTraces, installation.c_str()), 0u);
            SDMDevice* port = GetMyDeviceList()->Head;
            ASSERT_NE(port, nullptr);
            MORIX_SDMDevice copy = names_of(port);
            const auto saved = [](const char* name) { return brenik::paths::resolve(std::string("/var/tmp/") + name); };
            const std::string serdes = saved("serdes.dat"), table = saved("fwtable.dat"), mpi = saved("mpi.dat"),
                              nvram = saved("nvram.txt");
            auto run = [](auto call) { return apitest::clocked(call); };
            // The saves come first because the updates read the very files they leave behind. Each
            // board thus gets back its own data and no hand-made input is needed.
            EXPECT_EQ(run([&] { return MORIX_SaveAdapterSerdesRegionToFile(&copy, serdes.c_str()); }), 0u);
            EXPECT_EQ(run([&] { return MORIX_SaveSingleAdapterNVRAMToFile(&copy, nvram.c_str()); }), 0u);
            EXPECT_EQ(run([&] { return MORIX_UpdateSpecificFlashRegionFromFile(&copy, serdes.c_str()); }), 0u);
            EXPECT_EQ(run([&] { return MORIX_UpdateAdapterNVRAMFromFile(&copy, nvram.c_str()); }), 0u);
            // Neither board is a converged adapter, so the save is refused with 121, and the check
            // below shows that it does not leave an empty file behind.
            EXPECT_EQ(run([&] { return MORIX_SaveAdapterMpiCfgToDatFile(&copy, mpi.c_str()); }), 121u);
            EXPECT_FALSE(std::filesystem::exists(mpi));
            // Chip type 27 ends here, as it has no firmware table to write; the save and
            // write-back of the table are left to the other board.
            if (CoreGetYDQType(port) == 27) {
                // The table is refused before its file is opened.
                std::ofstream(table) << "table\n";
                EXPECT_EQ(MORIX_UpdateAdapterFirmwareTableFromFile(&copy, table.c_str()), 113u);
                return;
            }
            EXPECT_EQ(run([&] { return MORIX_SaveAdapterFirmwareTableToFile(&copy, table.c_str()); }), 0u);
            EXPECT_TRUE(std::filesystem::exists(table));
            EXPECT_EQ(run([&] { return MORIX_UpdateAdapterFirmwareTableFromFile(&copy, table.c_str()); }), 0u);
        });
    }
}

// The description is cut to the caller's size, and never written past 128
// bytes whatever size is given.
TEST(FcConfigFiles, DescriptionWithinTheCallersSize) {
    apitest::on_host(apitest::dual_port_host(kSerial, 1, 1, 0x2261), [&] {
        // A description longer than any the adapter list keeps.
        list_adapter(0x0001, 0x1E6B, 0x2261, std::string(150, 'd'));
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, installation_dir().c_str()), 0u);
        SDMDevice* port = GetMyDeviceList()->Head;
        ASSERT_NE(port, nullptr);
        MORIX_SDMDevice copy = names_of(port);
        char full[128];
        // The reference text comes from the engine with a 128-byte buffer, so it can be at most
        // 127 characters long and shows what the 150-character entry was cut to.
        ASSERT_EQ(GetAdapterDescription(port, full, sizeof full), 0);
        const std::string description = full;
        ASSERT_FALSE(description.empty());
        // Size 1 leaves room for the terminator alone, 16 cuts to 15 characters, and 300 is more
        // than the 128 bytes the call may write.
        for (const std::uint32_t size : {1u, 16u, 128u, 300u}) {
            SCOPED_TRACE(size);
            std::vector<char> text(400, 'Z');
            EXPECT_EQ(MORIX_GetFCAdapterDecription(&copy, text.data(), size), 0u);
            // One byte of the size goes to the terminator. With size 300 the description's own
            // length is the smaller value and decides.
            const std::size_t length = std::min<std::size_t>(description.size(), size - 1);
            EXPECT_EQ(std::string(text.data()), description.substr(0, length));
            // Starts one past the terminator, which sits at index length. Everything after it must
            // still hold the filler, including the unused part of the caller's own size, so the
            // call may not pad the buffer.
            for (std::size_t i = length + 1; i < text.size(); ++i) ASSERT_EQ(text[i], 'Z') << i;
        }
        MORIX_SDMDevice stranger = fcporttest::unknown_device();
        stranger.DeviceHandle = 0x7777;
        char untouched[8] = "keep";
        // An unknown port answers 0 and leaves the text alone, so a caller cannot tell from the
        // status whether a description was filled in.
        EXPECT_EQ(MORIX_GetFCAdapterDecription(&stranger, untouched, sizeof untouched), 0u);
        EXPECT_STREQ(untouched, "keep");
    });
}

// ---- HBA parameters and boot devices ----

TEST(FcHbaParameters, NullRecordsAndCopiesThatNameNoPort) {
    with_file_engine(0x2261, [&](SDMDevice*) {
        HBAParamsInfo params{};
        EXPECT_EQ(fc::FC_GetHBAParamsInfo(nullptr, &params, nullptr, 1), 12u);
        EXPECT_EQ(fc::FC_GetBootDeviceInfo(nullptr, &params, 1), 12u);
        EXPECT_EQ(fc::FC_UpdateHBAParameters(nullptr, &params), 12u);
        EXPECT_EQ(fc::FC_SetBootDeviceInfo(nullptr, &params), 12u);
        EXPECT_EQ(fc::FC_LoadHBAParametersFromTemplateFile(nullptr, 0), 12u);
        EXPECT_EQ(fc::FC_PostVerifyHBAParameter(nullptr), 12u);
        EXPECT_EQ(fc::FC_RestoreDefaultNVRAM(nullptr), 11u);
        MORIX_SDMDevice stranger = fcporttest::unknown_device();
        // The reads find nothing to read; the changes report that nothing
        // was changed.
        EXPECT_EQ(fc::FC_GetHBAParamsInfo(&stranger, &params, nullptr, 1), 0u);
        EXPECT_EQ(fc::FC_GetBootDeviceInfo(&stranger, &params, 1), 0u);
        EXPECT_EQ(fc::FC_UpdateHBAParameters(&stranger, &params), 2u);
        EXPECT_EQ(fc::FC_SetBootDeviceInfo(&stranger, &params), 2u);
        EXPECT_EQ(fc::FC_LoadHBAParametersFromTemplateFile(&stranger, 0), 2u);
        EXPECT_EQ(fc::FC_PostVerifyHBAParameter(&stranger), 2u);
        EXPECT_EQ(fc::FC_RestoreDefaultNVRAM(&stranger), 2u);
        EXPECT_TRUE(files.calls.empty());
        // At the public entries the same 2 is treated in two ways: the parameter update folds it
        // into MORIX_STATUS_FAILED, while the NVRAM restore hands it on unchanged.
        EXPECT_EQ(MORIX_UpdateHBAParameters(&stranger, &params), MORIX_STATUS_FAILED);
        EXPECT_EQ(MORIX_PostVerifyHBAParameter(nullptr), MORIX_STATUS_FAILED);
        EXPECT_EQ(MORIX_GetBootDeviceInfo(&stranger, &params, 0), 0u);
        EXPECT_EQ(MORIX_RestoreDefaultNVRAM(&stranger), 2u);
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "FC_UpdateHBAParameters() failed with error code = 2"));
    });
}

// An engine failure is the tool core's failure, folded by the entry.
TEST(FcHbaParameters, EngineFailureIsCoreFailure) {
    with_file_engine(0x2261, [&](SDMDevice* port) {
        MORIX_SDMDevice copy = names_of(port);
        // Loading a template is not among the wrapped functions, so this number reaches the engine
        // itself and the failure is a real one.
        constexpr std::uint32_t kNoSuchTemplate = 99;
        EXPECT_EQ(fc::FC_LoadHBAParametersFromTemplateFile(&copy, kNoSuchTemplate), MORIX_STATUS_CORE_FAILED);
        EXPECT_EQ(MORIX_LoadHBAParametersFromTemplateFile(&copy, kNoSuchTemplate), MORIX_STATUS_FAILED);
        const std::string log = apitest::library_log();
        EXPECT_TRUE(apitest::contains(
            log, "FC_LoadHBAParametersFromTemplateFile(): LoadHBAParametersFromTemplateFile call failed, return code = "));
        EXPECT_TRUE(apitest::contains(log, "FC_LoadHBAParametersFromTemplateFile() WWPN = 21-"));
    });
}

TEST(FcHbaParameters, RestoreMap) {
    // Engine status and the result of the restore. 9 and 0xFFFFFFFF stand for statuses without a
    // mapping of their own, which give 11.
    const std::pair<std::uint32_t, MorixStatus> rows[] = {
        {0, 0},    {8, 114}, {10, 115}, {63, 116}, {81, 117}, {115, 40},
        {120, 118}, {121, 113}, {286, 100}, {9, 11}, {0xFFFFFFFFu, 11},
    };
    with_file_engine(0x2261, [&](SDMDevice* port) {
        MORIX_SDMDevice copy = names_of(port);
        for (const auto& [engineStatus, result] : rows) {
            SCOPED_TRACE(engineStatus);
            files.status = engineStatus;
            EXPECT_EQ(MORIX_RestoreDefaultNVRAM(&copy), result);
        }
        // The calls are not cleared between rows, so the total shows that each row reached the
        // engine exactly once.
        EXPECT_EQ(files.calls.size(), std::size(rows));
        EXPECT_TRUE(apitest::contains(apitest::library_log(),
                                      "FC_RestoreDefaultNVRAM(): RestoreDefaultNVRAM call failed, return code = 81"));
    });
}

// Chip types 25 and 27 show their driver's supported speeds; with a driver
// that does not report them the adapter's default mask replaces the rate.
TEST(FcHbaParameters, DataRateOverride) {
    // The ids that tell the boards apart and the mask expected in place of the rate. Only the
    // plain 32 Gb board differs by chip type, 0x70 against 0x38; the two mezzanine boards have one
    // mask for both.
    struct Board {
        const char* name;
        int subSystem;
        std::uint32_t chip25;  // the default mask on the 32 Gb chip type 25 adapter
        std::uint32_t chip27;
    };
    const Board boards[] = {
        {"32 Gb board", 0x0001, 0x70, 0x38},
        {"32 Gb mezzanine", 0x02B9, 0x40, 0x40},
        {"16 Gb mezzanine", 0x02B8, 0x20, 0x20},
    };
    // Four device ids, two driver versions and three boards make 24 hosts, each initialised anew.
    // Device ids of other chip types are included to show that their rate is left as read.
    for (const int deviceId : {0x2261, 0x2071, 0x2281, 0x2031})
        for (const char* driver : {"2.1.50.0", "2.1.56.0"})
            for (const Board& board : boards) {
                SCOPED_TRACE(std::to_string(deviceId) + " " + driver + " " + board.name);
                json host = bktest::host(
                    json::array({bktest::adapter(
                        kSerial, deviceId,
                        json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(1)}))}),
                        {{"sub_system_id", board.subSystem}})}),
                    {{"version", driver}});
                apitest::on_host(host, [&] {
                    ASSERT_EQ(apitest::initialize(), 0u);
                    SDMDevice* port = GetMyDeviceList()->Head;
                    ASSERT_NE(port, nullptr);
                    const CoreYdqType chip = CoreGetYDQType(port);
                    // Read from the engine directly as the reference. The entry is then expected
                    // to differ from it in DataRate alone, and only for the overridden
                    // combinations.
                    HBAParamsInfo read{};
                    ASSERT_EQ(GetHBAParamsInfo(port, &read, nullptr, 1), 0u);
                    HBAParamsInfo params{};
                    MORIX_SDMDevice copy = names_of(port);
                    ASSERT_EQ(MORIX_GetHBAParamsInfo(&copy, &params, nullptr, 1), 0u);
                    std::uint32_t expected = read.DataRate;
                    if (std::string(driver) < "2.1.56" && (chip == 25 || chip == 27))
                        expected = chip == 25 ? board.chip25 : board.chip27;
                    EXPECT_EQ(params.DataRate, expected) << "chip type " << chip;
                    EXPECT_EQ(params.ConnectionOption, read.ConnectionOption);
                });
            }
}

// The library initialised over the host in a process of its own whose root
// folder is `root`; the simulated host's persisted state is reset only by
// the first of them.
void in_process_on_root(const std::string& root, bool first, const std::function<void(SDMDevice*)>& body) {
    // A child process starts without the library's in-memory state, so what a second call sees can
    // only come from files under root.
    brenik::testing::expect_in_child([&] {
        ASSERT_TRUE(brenik::paths::make_dirs(root, true));
        ::setenv("BRENIK_ROOT", root.c_str(), 1);
        brenik::timeseam::enable_virtual();
        const std::string mounted = brenik::testing::snia::mount_fixture_copy();
        // The mount reports by text: an empty string is success and anything else is the reason,
        // which is streamed into the failure.
        ASSERT_TRUE(mounted.empty()) << mounted;
        bktest::use_host(apitest::dual_port_host(kSerial, 1, 1, 0x2261));
        // Resetting in the second process as well would wipe the change that the first one wrote,
        // the very thing the test looks for.
        if (first) bksim::reset_state();
        ASSERT_EQ(apitest::initialize(), 0u);
        SDMDevice* port = GetMyDeviceList()->Head;
        ASSERT_NE(port, nullptr);
        body(port);
    });
}

// Parameters read, changed, written and verified; a new process reads the
// change from the adapter.
TEST(FcHbaParameters, RoundTripSeenByANewProcess) {
    // The process id keeps the folders of test runs going on at the same time apart. Both children
    // get the same root, as it is worked out once, before either starts.
    const std::string root = brenik::paths::resolve("/test-roots/round-trip-" + std::to_string(::getpid()));
    constexpr std::uint32_t kThrottle = 77;
    in_process_on_root(root, true, [&](SDMDevice* port) {
        MORIX_SDMDevice copy = names_of(port);
        HBAParamsInfo params{};
        ASSERT_EQ(MORIX_GetHBAParamsInfo(&copy, &params, nullptr, 1), 0u);
        // If the simulated adapter already held 77, the second process would find it even when the
        // update had written nothing.
        ASSERT_NE(params.ExecutionThrottle, kThrottle) << "the change must be one";
        // One field is changed in the parameters just read, and the whole record is written back,
        // so the other settings keep their values.
        params.ExecutionThrottle = kThrottle;
        ASSERT_EQ(apitest::clocked([&] { return MORIX_UpdateHBAParameters(&copy, &params); }), 0u);
        ASSERT_EQ(apitest::clocked([&] { return MORIX_PostVerifyHBAParameter(&copy); }), 0u);
        HBAParamsInfo boot{};
        // The boot settings are written back as read. This covers the call itself, and the second
        // process shows that it did not undo the throttle change made before it.
        ASSERT_EQ(MORIX_GetBootDeviceInfo(&copy, &boot, 0), 0u);
        EXPECT_EQ(apitest::clocked([&] { return MORIX_SetBootDeviceInfo(&copy, &boot); }), 0u);
    });
    in_process_on_root(root, false, [&](SDMDevice* port) {
        MORIX_SDMDevice copy = names_of(port);
        HBAParamsInfo reread{};
        ASSERT_EQ(MORIX_GetHBAParamsInfo(&copy, &reread, nullptr, 0), 0u);
        // Nothing was written in this process, so the 77 must have come from the adapter state
        // that the first one left behind.
        EXPECT_EQ(reread.ExecutionThrottle, kThrottle);
    });
}

}  // namespace
