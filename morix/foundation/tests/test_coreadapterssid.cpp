// The adapter properties file's subsystem-id list, plain and enciphered.
#include "morix/blowfish.h"
#include "morix/coreadapterssid.h"
#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::uint8_t kKey[] = {0x10, 0x32, 0x54, 0x76, 0x98};

// Tests that build a list keep it in list_, so TearDown frees it even when an ASSERT ends the test
// early; list_ stays null where nothing was built.
class SubSystemIds : public ::testing::Test {
protected:
    std::string path(const char* name) const { return brenik::paths::resolve("/tmp") + "/" + name; }

    std::string write(const char* name, const std::string& text) const {
        const std::string p = path(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a reader opens it; trunc drops what an earlier run left.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p;
    }

    std::string write_enciphered(const char* name, const std::string& text) const {
        std::vector<std::uint8_t> plain(text.begin(), text.end());
        // The cipher works on 8-byte blocks, so the text is rounded up with zero bytes: 76 bytes
        // become (76 + 7) / 8 * 8 = 80, while 80 would stay 80.
        plain.resize((plain.size() + 7) / 8 * 8, 0);
        std::vector<std::uint8_t> cipher(plain.size());
        BLOWFISH_CTX ctx{};
        BlowfishInit(&ctx, kKey, sizeof kKey);
        // Each block is enciphered on its own, with no chaining; done is the byte offset into both
        // buffers.
        for (std::size_t done = 0; done < plain.size(); done += 8) {
            BlowfishEncryptBlock(&ctx, cipher.data(), static_cast<uint32_t>(done), plain.data(),
                                 static_cast<uint32_t>(done));
        }
        return write(name, std::string(cipher.begin(), cipher.end()));
    }

    void TearDown() override { DeleteSubSystemIDList(&list_); }

    SubSystemIDEntry* list_ = nullptr;
};

// The second and third lines are not usable entries, so the reader has to skip both and still
// reach the fourth.
const char* const kFile =
    "0x0133,0x1E6B,ChipA,Board A,TRUE\n"
    "only,three,commas,here\n"
    "a,,b,c,d\n"
    "0x0240,0x1590,ChipB,Board B,FALSE,X1,X2\n";

TEST_F(SubSystemIds, PlainFileFieldsSkipsAndCount) {
    list_ = BuildSubSystemListFromFile(write("ssid.properties", kFile).c_str());
    ASSERT_NE(list_, nullptr);
    // Two usable lines give 3 because the count includes the head, an entry with an empty SSDID
    // that comes from no line.
    EXPECT_EQ(CountSubSystemID(list_), 3);
    EXPECT_STREQ(list_->SSDID, "");
    const SubSystemIDEntry* a = FindSubSystemInSubSystemList(list_, 0x133, 0x1E6B);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->ChipName, "ChipA");
    EXPECT_STREQ(a->Description, "Board A");
    // The newline stays in whichever field comes last: Supported in a five-field line, Flag2 in a
    // seven-field one. Flags the line leaves out read FALSE.
    EXPECT_STREQ(a->Supported, "TRUE\n");
    EXPECT_STREQ(a->Flag1, "FALSE");
    EXPECT_STREQ(a->Flag2, "FALSE");
    const SubSystemIDEntry* b = FindSubSystemInSubSystemList(list_, 0x240, 0x1590);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->Supported, "FALSE");
    EXPECT_STREQ(b->Flag2, "X2\n");
    EXPECT_EQ(FindSubSystemInSubSystemList(list_, 0x134, 0x1E6B), nullptr);
    EXPECT_EQ(BuildSubSystemListFromFile(path("absent").c_str()), nullptr);
}

TEST_F(SubSystemIds, IdsMatchOnlyInCanonicalForm) {
    list_ = BuildSubSystemListFromFile(
        write("forms.properties", "0x133,0x1E6B,C,D,TRUE\n0x0133,0x1e6b,C,D,TRUE\n").c_str());
    ASSERT_NE(list_, nullptr);
    // Both lines are stored, so the null below comes from how ids are matched: the file has to
    // spell them with four digits and upper-case hex, as in 0x0133 and 0x1E6B.
    EXPECT_EQ(CountSubSystemID(list_), 3);
    EXPECT_EQ(FindSubSystemInSubSystemList(list_, 0x133, 0x1E6B), nullptr);
}

TEST_F(SubSystemIds, FieldsCutToTheirWidth) {
    list_ = BuildSubSystemListFromFile(
        write("long.properties", "0x0001,0x0002,ChipNameTooLong," + std::string(200, 'd') + ",TRUE\n").c_str());
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(list_->next, nullptr);
    // The first parsed entry is the one after the head. ChipName keeps 9 characters and
    // Description 127 of its 200.
    EXPECT_STREQ(list_->next->ChipName, "ChipNameT");
    EXPECT_EQ(std::strlen(list_->next->Description), 127u);
}

TEST_F(SubSystemIds, PopulateNeedsSixFields) {
    SubSystemIDEntry e{};
    // Five fields are refused here, though the plain-file reader takes such a line from kFile.
    EXPECT_EQ(PopulateSubSystemData(&e, "0x1,0x2,c,d,TRUE", 0), 0);
    EXPECT_EQ(PopulateSubSystemData(&e, nullptr, 0), 0);
    EXPECT_EQ(PopulateSubSystemData(&e, "0x0001,0x0002,c,d,TRUE,F1", 0), 1);
    EXPECT_STREQ(e.Flag1, "F1");
    EXPECT_STREQ(e.Flag2, "FALSE");
}

TEST_F(SubSystemIds, EncipheredCopyGivesSameList) {
    const std::string text = "0x0133,0x1E6B,ChipA,Board A,TRUE,F1\n0x0240,0x1590,ChipB,Board B,FALSE,F2,F3\n";
    list_ = BuildSubSystemListFromEncryptedFile(write_enciphered("enc.bin", text).c_str(), kKey, sizeof kKey);
    ASSERT_NE(list_, nullptr);
    // The 76 bytes of text are padded to 80, and a count of 3 shows that the four zero bytes do
    // not become an entry.
    EXPECT_EQ(CountSubSystemID(list_), 3);
    const SubSystemIDEntry* a = FindSubSystemInSubSystemList(list_, 0x133, 0x1E6B);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Supported, "TRUE");
    EXPECT_STREQ(a->Flag1, "F1\n");
    EXPECT_NE(FindSubSystemInSubSystemList(list_, 0x240, 0x1590), nullptr);
}

TEST_F(SubSystemIds, EncipheredBadFirstLineGivesNull) {
    const std::string p = write_enciphered("bad.bin", "not,a,line\n0x0133,0x1E6B,ChipA,Board A,TRUE,F1\n");
    // The valid second line does not save the file: an unusable first line costs the whole list.
    EXPECT_EQ(BuildSubSystemListFromEncryptedFile(p.c_str(), kKey, sizeof kKey), nullptr);
    // A later bad line is skipped.
    list_ = BuildSubSystemListFromEncryptedFile(
        write_enciphered("late.bin", "0x0133,0x1E6B,ChipA,Board A,TRUE,F1\nbad\n").c_str(), kKey, sizeof kKey);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(CountSubSystemID(list_), 2);
}

// Files larger than one buffer call's limit are deciphered whole.
TEST_F(SubSystemIds, LargeEncipheredFileReadWhole) {
    std::ostringstream text;
    const int lines = 9000;
    for (int i = 0; i < lines; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "0x%04X,0x1E6B,Chip,Board number %05d,TRUE,F\n", i, i);
        text << line;
    }
    // Each line is 45 bytes and 9000 of them make 405000, well past the limit this test is about;
    // finding the last id below shows that the tail was read.
    ASSERT_GT(text.str().size(), 262136u);
    list_ = BuildSubSystemListFromEncryptedFile(write_enciphered("big.bin", text.str()).c_str(), kKey, sizeof kKey);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(CountSubSystemID(list_), lines + 1);
    EXPECT_NE(FindSubSystemInSubSystemList(list_, lines - 1, 0x1E6B), nullptr);
}

TEST_F(SubSystemIds, CheckConfigFile) {
    EXPECT_EQ(CoreCheckConfigFile(write("cfg", "x").c_str()), 0);
    EXPECT_EQ(CoreCheckConfigFile(brenik::paths::resolve("/tmp").c_str()), -1);
    EXPECT_EQ(CoreCheckConfigFile(path("missing").c_str()), -1);
}

// The build's adapter properties file beside the FC library offers every
// adapter of the simulated host.
TEST(SubSystemIdsOnHost, GeneratedFileMarksEveryAdapterSupported) {
    const auto result = brenik::testing::run_in_child([] {
        Dl_info info{};
        // dladdr names the shared library that holds SDGetVersion, and the properties file is
        // expected in that library's folder.
        CHILD_CHECK(::dladdr(reinterpret_cast<void*>(&SDGetVersion), &info) != 0 && info.dli_fname != nullptr);
        std::string dir = info.dli_fname;
        dir = dir.substr(0, dir.rfind('/') + 1);
        SubSystemIDEntry* list = BuildSubSystemListFromFile((dir + "adapters_adapter_provider.properties").c_str());
        CHILD_CHECK(list != nullptr);
        CoreInitializeDevices();
        int seen = 0;
        for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next, ++seen) {
            const SubSystemIDEntry* e = FindSubSystemInSubSystemList(list, d->DeviceChipProperty.SubSystemID,
                                                                     d->DeviceChipProperty.SubVendorID);
            CHILD_CHECK(e != nullptr);
            // A substring test, because Supported may carry the line's newline.
            CHILD_CHECK(std::strstr(e->Supported, "TRUE") != nullptr);
        }
        // Without this an empty device list would pass, as the loop would check nothing.
        CHILD_CHECK(seen > 0);
        DeleteSubSystemIDList(&list);
        CHILD_CHECK(list == nullptr);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
