// Status texts, the translation of driver status numbers, and the entry
// points that answer "Command not supported" or do nothing at all.
#include "bksdm/sd_api.h"

#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TextCase {
    SD_UINT32 code;
    const char* text;
};

// Each text is compared character for character, so a change of wording or spacing fails here.
// Texts are not unique: 0x2000001C and 0x20000066 both read "Command not supported", so a text
// cannot be mapped back to its code.
TEST(StatusTexts, CodesWithATextOfTheirOwn) {
    const TextCase cases[] = {
        {0, "No error"},
        {0x20000002, "Invalid command code"},
        {0x20000008, "(09h) No Additional Explanation"},
        {0x2000001B, "Error: Reserved code"},
        {0x2000001C, "Command not supported"},
        {0x20000037, "No Response from Management Server/Fabricdoesn't support MS"},
        {0x20000040, "SCSI check condition"},
        {0x20000049, "SCSI unknown status"},
        {0x20000052, "Fabric Zone Server no active zonset"},
        {0x20000061, "Fabric Zone Server invalid zoneset definition"},
        {0x20000063, "Error"},
        {0x20000065, "Handle to HBA device is invalid"},
        {0x20000066, "Command not supported"},
        {0x2000006D, "Device not found"},
        {0x20000073, "Invalid request"},
        {0x20000075, "Unknown error"},
        {0x2000007F, "Mutex resevation failed"},
        {0x20000081, "Target get failed"},
        {0x2000008B, "Option ROM write error"},
        {0x20000096, "OS name not visible"},
        {0x200000A1, "Can not get SFP data"},
        {0x200000AE, "Firmware dump disabled"},
        {0x200000B0, "Extended-Link-Service Rejected"},
        {0x200000C2, "Flash update token not set"},
        {0x20000100, "New settings are flashed but not activated"},
        {0x20000107, "Invalid VPD found"},
        {0x20000109, "Option ROM invalid region"},
        {0x20000115, "DPort Diagnostics test error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(SDGetErrorString(c.code), c.text) << std::hex << c.code;
}

// The format changes at 0x20000000. Below it the number is printed in decimal, so 0x1FFFFFFF
// becomes 536870911; from there on it is lowercase hex with a trailing h. Code 0 is not formatted,
// as it has its own text. Gaps between known codes are formatted too: 0x20000062 has no text
// although 0x20000061 and 0x20000063 do, and 0x20000116 lies just past 0x20000115.
TEST(StatusTexts, CodesWithoutATextAreFormatted) {
    const TextCase cases[] = {
        {5, "System Error 5."},
        {1, "System Error 1."},
        {0x1FFFFFFF, "System Error 536870911."},
        {0x20000000, "Unknown Error 20000000h."},
        {0x20000001, "Unknown Error 20000001h."},
        {0x20000038, "Unknown Error 20000038h."},
        {0x20000048, "Unknown Error 20000048h."},
        {0x20000062, "Unknown Error 20000062h."},
        {0x20000078, "Unknown Error 20000078h."},
        {0x20000108, "Unknown Error 20000108h."},
        {0x20000116, "Unknown Error 20000116h."},
        {0xFFFFFFFF, "Unknown Error ffffffffh."},
    };
    for (const auto& c : cases) EXPECT_STREQ(SDGetErrorString(c.code), c.text) << std::hex << c.code;
}

// The caller gets only a pointer to a formatted text, not a copy. This checks that formatting on
// another thread leaves that text alone; it says nothing about a second call on the same thread.
TEST(StatusTexts, AFormattedTextIsNotOverwrittenByAnotherThread) {
    const char* mine = SDGetErrorString(5);
    std::string other;
    // The text is copied into a std::string inside the thread, since a buffer belonging to that
    // thread would be gone after join(). Joining here also makes sure that mine is read only after
    // the other call has finished.
    std::thread([&] { other = SDGetErrorString(0x20000048); }).join();
    EXPECT_STREQ(mine, "System Error 5.");
    EXPECT_EQ(other, "Unknown Error 20000048h.");
}

// The two inputs of SDXlateSDMErr and the code it must return. Both translation tests use it; in
// the second one, detail carries the SCSI status.
struct XlateCase {
    SD_UINT32 status;
    SD_UINT32 detail;
    SDStatusCode code;
};

// The codes keep no fixed distance from the status: 5 gives 0x2000006A, 6 drops back to 0x20000064
// and 14 gives 0x20000037, so the pairs have to be listed one by one. The fallback 0x20000075 is
// the code whose text is "Unknown error".
TEST(StatusTranslation, DriverStatusNumbers) {
    const XlateCase cases[] = {
        {0, 0, 0},
        {2, 0, 0x20000067},
        {3, 0, 0x20000068},
        {4, 0, 0x20000069},
        {5, 0, 0x2000006A},
        {6, 0, 0x20000064},
        {7, 0, 0x2000006B},
        {8, 0, 0x2000006C},
        {9, 0, 0x2000006D},
        {10, 0, 0x2000006E},
        {11, 0, 0x2000006F},
        {12, 0, 0x20000070},
        {13, 0, 0x20000071},
        {14, 0, 0x20000037},
        {16, 0, 0x20000072},
        {23, 0, 0x2000007B},
        {27, 0, 0x20000066},
        {28, 0, 0x20000104},
        {29, 0, 0x20000074},
        {30, 0, 0x20000102},
        {31, 0, 0x20000103},
        {32, 0, 0x20000101},
        {33, 0, 0x20000110},
        {34, 0, 0x20000088},
        {35, 0, 0x200000A3},
        {36, 0, 0x200000A4},
        {37, 0, 0x200000A5},
        {38, 0, 0x200000A6},
        {39, 0, 0x20000113},
        {40, 0, 0x20000115},
        // Numbers without a code of their own, the wrappers' 1 and 17 among them.
        {1, 0, 0x20000075},
        {17, 0, 0x20000075},
        {18, 0, 0x20000075},
        {22, 0, 0x20000075},
        {24, 0, 0x20000075},
        {26, 0, 0x20000075},
        {41, 0, 0x20000075},
        {0xFFFFFFFF, 0, 0x20000075},
        // The detail status counts only for 15.
        {2, 0x02, 0x20000067},
    };
    for (const auto& c : cases) EXPECT_EQ(SDXlateSDMErr(c.status, c.detail), c.code) << c.status;
}

// With status 15 the result depends on detail & 0xFF: 0x102 gives the same code as 0x02, and
// 0xFFFFFF28 counts as 0x28. A zero low byte, as in 0xFF00, is no error and returns 0. Low bytes
// without a code of their own, such as 0x01 and 0x30, give 0x20000049, "SCSI unknown status".
TEST(StatusTranslation, ScsiErrorsByTheLowByteOfTheDetail) {
    const XlateCase cases[] = {
        {15, 0x00, 0},          {15, 0x02, 0x20000040},       {15, 0x102, 0x20000040}, {15, 0x04, 0x20000041},
        {15, 0x08, 0x20000042}, {15, 0x10, 0x20000043},       {15, 0x14, 0x20000044},  {15, 0x18, 0x20000045},
        {15, 0x22, 0x20000046}, {15, 0x28, 0x20000047},       {15, 0x30, 0x20000049},  {15, 0x01, 0x20000049},
        {15, 0xFF00, 0},        {15, 0xFFFFFF28, 0x20000047},
    };
    for (const auto& c : cases) EXPECT_EQ(SDXlateSDMErr(c.status, c.detail), c.code) << std::hex << c.detail;
}

// ---- Entry points without a function here ----------------------------------

// Caller buffers filled with a pattern, to see that nothing is written.
struct Buffers {
    // The arrays are as long as the 512 passed as buffer length below, so a call that did fill its
    // buffer would stay inside them and be noticed by untouched().
    std::array<std::uint8_t, 512> a{};
    std::array<std::uint8_t, 512> b{};
    SD_UINT16 port = 0x5A5A;
    SD_UINT32 size = 0xA5A5A5A5;
    int device = 0x5A5A5A5A;
    // The two arrays get different patterns, so that copying one into the other shows up as well.
    Buffers() {
        a.fill(0xC3);
        b.fill(0x3C);
    }
    // Comparing with a newly built object keeps the patterns in one place. A field added to
    // Buffers has to be added to this comparison too, or writes to it go unnoticed.
    bool untouched() const {
        Buffers fresh;
        return a == fresh.a && b == fresh.b && port == fresh.port && size == fresh.size && device == fresh.device;
    }
};

// Gives entry points with different signatures one common shape: a handle and the buffers to take
// pointers from. The name is for failure messages, since a std::function cannot say which function
// it calls.
struct NamedCall {
    const char* name;
    std::function<SDStatusCode(int, Buffers&)> call;
};

// The lambdas capture nothing, so each can be called again with another handle and other buffers.
// Pointers they pass on lead into the Buffers given to them. Entry points that take no handle
// ignore the int, so they are simply repeated for each handle. Both NotSupported tests run through
// this list, so a row added here is covered by both.
std::vector<NamedCall> not_supported_calls() {
    return {
        {"SDGetHbaDevicePortLunMask",
         [](int d, Buffers& x) { return SDGetHbaDevicePortLunMask(d, 0, x.a.data(), 512, x.b.data(), 1); }},
        {"SDUpdateHbaDevicePortLunMask",
         [](int d, Buffers& x) { return SDUpdateHbaDevicePortLunMask(d, 0, x.a.data(), 512, x.b.data(), 1); }},
        {"SDGetPositionalMap", [](int d, Buffers& x) { return SDGetPositionalMap(d, 0, x.a.data(), 512); }},
        {"SDSetMgmtAddress", [](int d, Buffers& x) { return SDSetMgmtAddress(d, x.a.data()); }},
        {"SDGetMgmtAddress", [](int d, Buffers& x) { return SDGetMgmtAddress(d, x.a.data(), 512); }},
        {"SDGetDriverParameters", [](int d, Buffers& x) { return SDGetDriverParameters(d, 0, x.a.data()); }},
        {"SDGetFirmWare", [](int d, Buffers& x) { return SDGetFirmWare(d, 0, 512, x.a.data()); }},
        {"SDGetFirmWareParameter", [](int d, Buffers& x) { return SDGetFirmWareParameter(d, 0, 512, x.a.data()); }},
        {"SDGetFlash", [](int d, Buffers& x) { return SDGetFlash(d, 0, 512, x.a.data()); }},
        {"SDGetFirmwareCode", [](int d, Buffers& x) { return SDGetFirmwareCode(d, 0, x.a.data(), 512); }},
        {"SDGetFirmwareParameters", [](int d, Buffers& x) { return SDGetFirmwareParameters(d, 0, x.a.data()); }},
        {"SDMapScsiTargetToVolumes",
         [](int, Buffers& x) { return SDMapScsiTargetToVolumes(0, x.a.data(), x.b.data(), 512); }},
        {"SDMapVolumeToScsiTarget",
         [](int, Buffers& x) { return SDMapVolumeToScsiTarget(x.a.data(), &x.port, x.b.data()); }},
        {"SDEnableDebugTrace",
         [](int, Buffers& x) { return SDEnableDebugTrace(&x.device, reinterpret_cast<SD_INT8*>(x.a.data()), 7); }},
        {"SDSendElsRnid", [](int d, Buffers& x) { return SDSendElsRnid(d, x.a.data(), 0, x.b.data(), 512); }},
        {"SDSwapTargetDevice", [](int d, Buffers& x) { return SDSwapTargetDevice(d, x.a.data(), x.b.data()); }},
        {"SDGetOptionRomOffset", [](int d, Buffers& x) { return SDGetOptionRomOffset(d, 0, x.a.data(), 512, 0); }},
        {"SDUpdateOptionRomOffset",
         [](int d, Buffers& x) { return SDUpdateOptionRomOffset(d, 0, x.a.data(), 512, 0); }},
        {"SDGetOptionRom", [](int d, Buffers& x) { return SDGetOptionRom(d, 0, x.a.data(), 512); }},
        {"SDUpdateOptionRom", [](int d, Buffers& x) { return SDUpdateOptionRom(d, 0, x.a.data(), 512); }},
        {"SDSetLunUdevName",
         [](int d, Buffers& x) { return SDSetLunUdevName(d, 0, 1, 2, reinterpret_cast<SD_INT8*>(x.a.data())); }},
        {"SDDeleteLunUdevName",
         [](int d, Buffers& x) { return SDDeleteLunUdevName(d, 0, 1, 2, reinterpret_cast<SD_INT8*>(x.a.data())); }},
        {"SDGetLunUdevName",
         [](int d, Buffers& x) { return SDGetLunUdevName(d, 0, 1, 2, reinterpret_cast<SD_INT8*>(x.a.data())); }},
        {"bka_get_os_device_name_by_handle",
         [](int d, Buffers& x) {
             return bka_get_os_device_name_by_handle(d, 1, 2, reinterpret_cast<SD_INT8*>(x.a.data()));
         }},
        {"SDDiagIO", [](int d, Buffers& x) { return SDDiagIO(d, x.a.data(), 512, x.b.data(), 512, 1, 1, 1); }},
        {"SDEnableGlenwickFC", [](int d, Buffers&) { return SDEnableGlenwickFC(d, 0); }},
        {"SDDisableGlenwickFC", [](int d, Buffers&) { return SDDisableGlenwickFC(d, 0); }},
        {"SDGetGlenwickStatusFC", [](int d, Buffers& x) { return SDGetGlenwickStatusFC(d, 0, x.a.data()); }},
        {"SDRunDportDiag", [](int d, Buffers& x) { return SDRunDportDiag(d, 0, x.a.data(), &x.size); }},
        {"SDVportCreate",
         [](int d, Buffers& x) { return SDVportCreate(d, x.a.data(), x.b.data(), VPO_TARGET_ENABLE, &x.size); }},
        {"SDVportDelete", [](int d, Buffers&) { return SDVportDelete(d, 1); }},
        {"SDVportModify", [](int d, Buffers&) { return SDVportModify(d, 1, VPO_VPORT_DISABLE); }},
        {"SDVsanCreate", [](int d, Buffers&) { return SDVsanCreate(d, 1); }},
        {"SDVsanDelete", [](int d, Buffers&) { return SDVsanDelete(d, 1); }},
        {"SDVsanBind", [](int d, Buffers&) { return SDVsanBind(d, 1, 2); }},
        {"SDVsanUnbind", [](int d, Buffers&) { return SDVsanUnbind(d, 1, 2); }},
        {"SDVsanGetinfo", [](int d, Buffers& x) { return SDVsanGetinfo(d, 0, x.a.data()); }},
        {"SDVerifyHbaNVRam", [](int d, Buffers&) { return SDVerifyHbaNVRam(d, 0); }},
        {"SDVerifyHbaState", [](int d, Buffers&) { return SDVerifyHbaState(d, 0); }},
        {"SDGetMPIFwDump", [](int d, Buffers& x) { return SDGetMPIFwDump(d, 0, x.a.data(), 512); }},
        {"SDGetHbaTargetLunMaskFC",
         [](int d, Buffers& x) { return SDGetHbaTargetLunMaskFC(d, 0, x.a.data(), 1, x.b.data(), 512); }},
        {"SDUpdateHbaTargetLunMaskFC",
         [](int d, Buffers& x) { return SDUpdateHbaTargetLunMaskFC(d, 0, x.a.data(), 1, x.b.data(), 512); }},
    };
}

void expect_not_supported_for_every_handle() {
    for (const auto& c : not_supported_calls()) {
        // The answer must not depend on the handle, so zero, a small number, a negative one and
        // the largest int are tried, whether or not a device is open under them.
        for (int device : {0, 1, -1, 0x7FFFFFFF}) {
            // Each call gets new buffers, so a write is reported for the call that made it and not
            // for those after it.
            Buffers x;
            EXPECT_EQ(c.call(device, x), SD_ERR_NOT_SUPPORTED) << c.name << " handle " << device;
            EXPECT_TRUE(x.untouched()) << c.name;
        }
    }
}

// SDOpenDevice is called in this file only inside the child of the next test, so these calls run
// without a port opened here.
TEST(NotSupported, AnswerWithoutALoadedLibrary) { expect_not_supported_for_every_handle(); }

// The device is opened in a child process, so that the open port and its state stay out of this
// one. The exit code tells which step failed: 1 the open, 2 a wrong answer or a write with the
// real handle, 3 the close, 4 an expectation that failed on the way.
TEST(NotSupported, AnswerAlsoBesideAnOpenPortWithoutTouchingIt) {
    const auto r = brenik::testing::run_in_child([] {
        int handle = 0;
        if (SDOpenDevice(0, &handle) != 0) return 1;
        // A failed expectation in here does not end the child; HasFailure() picks it up at the
        // end.
        expect_not_supported_for_every_handle();
        // One object is enough for this loop, because untouched() is checked after each call and
        // the first write ends the child with 2.
        Buffers x;
        for (const auto& c : not_supported_calls())
            if (c.call(handle, x) != SD_ERR_NOT_SUPPORTED || !x.untouched()) return 2;
        // The close must still succeed after all these calls, which shows that none of them gave
        // up the handle.
        if (SDCloseDevice(handle) != 0) return 3;
        // Failures recorded in the child do not reach the parent's gtest by themselves, so they
        // are passed on as an exit code.
        return ::testing::Test::HasFailure() ? 4 : 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stdout_text;
}

// These functions answer with a bare 1 instead of an SD code; SDXlateSDMErr would turn that 1 into
// 0x20000075. The same array can stand for two parameters, since nothing is to be written through
// either.
TEST(LegacyEntryPoints, FailWithoutWritingAnything) {
    Buffers x;
    EXPECT_EQ(bkapi_init_ext_ioctl_n(1, 0, x.a.data(), 512, x.b.data(), 512, x.a.data(), x.b.data()), 1u);
    EXPECT_EQ(bkapi_init_ext_ioctl_o(1, 0, x.a.data(), 512, x.b.data(), 512, x.a.data(), x.b.data()), 1u);
    EXPECT_EQ(sdm_ioctl(3, 0x1234, x.a.data(), 0), 1u);
    EXPECT_EQ(bkapi_get_api_inst_by_handle(1, &x.port), 1u);
    EXPECT_EQ(bkapi_get_driver_specifics(1, x.a.data(), x.b.data(), x.a.data()), 1u);
    // One check after the five calls covers them all: x is not reset in between, so a write by an
    // earlier call would still show.
    EXPECT_TRUE(x.untouched());
    // With no device opened in this test, neither 0 nor 1 is a known handle, and the lookup
    // answers with a null pointer rather than an error code.
    EXPECT_EQ(check_handle(0), nullptr);
    EXPECT_EQ(check_handle(1), nullptr);
}

}  // namespace
