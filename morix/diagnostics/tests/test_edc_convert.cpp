// The EDC firmware file's conversion into download records, seen where it
// ends: the records the simulated chip received from a whole update, or the
// refusal before anything reached the chip; the front end's first-line
// check; the image check; and the file-to-file converter's dump.
#include "morix/sfpupd.h"

#include "edc_test_support.h"
#include "sfpupd_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace edctest;

// Runs hex firmware texts through the conversion and compares the outcome with records built
// independently by the test helpers. The table-driven cases write a text to a file, run the
// first-line check on it, then a whole update, and read back the simulated chip's records, or
// expect a refusal with no transfer at all. Further tests call the image check, the line converter
// and the file converter directly, because return codes, byte counts and the dump do not show in
// an update. The line converter keeps state between lines, so its test resets it first.
struct ExpectedRecord {
    std::uint16_t address;
    Bytes data;
};

// One firmware text and its two verdicts, which can differ because the check and the update judge
// separately. A message is needed when status is nonzero, and records are compared when it is 0.
struct ConversionCase {
    const char* name;
    std::string text;
    std::uint32_t check;   // checkVitessEdcHexFile
    std::uint32_t status;  // the update
    const char* message;   // "%s" the file's path
    std::vector<ExpectedRecord> records;
};

// Each block is 32 bytes, half of a record's 64 data bytes, so two lines at consecutive addresses
// fill one record.
const Bytes kA = data_bytes(32, 1);
const Bytes kB = data_bytes(32, 2);
const Bytes kC = data_bytes(32, 3);

// After the insertion the line feed sits at at + 1, so the search resumes at at + 2; starting any
// earlier would find the same line feed again and loop forever. "a\nb\n" is first found at 1, and
// the next search starts at 3.
std::string crlf(std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return text;
}

// In an Intel HEX line the colon, length, address and type take indexes 0 to 8, so index 12 is the
// low digit of the second data byte. The line keeps its length; one digit is unreadable.
std::string non_hex_data() {
    std::string line = hex_line(0x0040, kA);
    line[12] = 'g';
    return line + hex_line(0x0060, kB) + end_of_file_line();
}

// Built from kA and kB during static initialisation, which runs in order of definition within a
// file, so it has to stay below them.
const std::string kPair = hex_line(0x0040, kA) + hex_line(0x0060, kB) + end_of_file_line();

// A line whose address does not follow on closes the open record: kA at 0x0080 ends at 0x009F, so
// 0x00C0 starts a new one and the first goes out half filled. The check passes texts the update
// refuses, such as a bad second line, while a first record at address 0 gets 438 from the check
// and still updates. Texts that yield no record end with 115, the allocation refusal.
std::vector<ConversionCase> conversion_cases() {
    return {
        {"PairOfLines", kPair, 0, 0, nullptr, {{0x0040, joined(kA, kB)}}},
        {"CarriageReturns", crlf(kPair), 0, 0, nullptr, {{0x0040, joined(kA, kB)}}},
        {"AddressGap",
         hex_line(0x0080, kA) + hex_line(0x00C0, kB) + hex_line(0x00E0, kC) + end_of_file_line(),
         0,
         0,
         nullptr,
         {{0x0080, kA}, {0x00C0, joined(kB, kC)}}},
        {"EndOfFileClosesHalfRecord",
         hex_line(0x0040, kA) + hex_line(0x0060, kB) + hex_line(0x0080, kC) + end_of_file_line(),
         0,
         0,
         nullptr,
         {{0x0040, joined(kA, kB)}, {0x0080, kC}}},
        {"LineChecksumError",
         hex_line(0x0040, kA) + hex_line(0x0060, kB, 0, 1) + end_of_file_line(),
         0,
         432,
         "File %s has invalid check sum!",
         {}},
        {"NonHexDigit", non_hex_data(), 0, 430, "File %s has invalid record!", {}},
        {"NoFinalLineFeed", hex_line(0x0040, kA) + hex_line(0x0060, kB) + end_of_file_line(""), 0, 430,
         "File %s has invalid record!", {}},
        {"FirstLineNoRecord", "firmware\n" + kPair, 0, 430, "File %s has invalid record!", {}},
        {"FirstRecordAtZero", hex_line(0x0000, kA) + hex_line(0x0020, kB) + end_of_file_line(), 438, 0, nullptr,
         {{0x0000, joined(kA, kB)}}},
        {"NoCompleteRecord", hex_line(0x0040, data_bytes(16, 4)), 0, 115,
         "Failed to allocate memory for edc binary buffer!", {}},
        {"EmptyFile", "", 0, 115, "Failed to allocate memory for edc binary buffer!", {}},
    };
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// A refused file reaches neither the chip nor leaves its copy behind.
TEST_P(Conversion, UpdateOfOnePort) {
    const ConversionCase& c = GetParam();
    vhtest::on_view_host(edc_host(), [&c] {
        // The update has a library version gate, so without this line it would be refused before
        // the file mattered.
        g_library_version = kEdcCapableLibrary;
        const std::string path = write_file("firmware.hex", c.text);
        EXPECT_EQ(checkVitessEdcHexFile(path.c_str()), c.check);

        // Starts at 1 so that a 0 can only come from the update itself.
        std::uint32_t status = 1;
        std::string console;
        const auto calls = transfers_of([&] {
            console = run_on_clock([&] {
                status = UpdateAdapterEDCChipset(&vhtest::port(kPort), EDC_DEVICE_ADDRESS_A0, path.c_str(), 0);
            });
        });
        EXPECT_EQ(status, c.status) << console;
        // Stands before the branch because the temporary copy must be gone after a success as well
        // as after a refusal.
        EXPECT_TRUE(temporary_copies().empty());
        if (c.status != 0) {
            EXPECT_TRUE(calls.empty());
            char message[512];
            // The 115 message has no %s; snprintf then ignores the surplus path argument, so one
            // call serves every refusal.
            std::snprintf(message, sizeof message, c.message, path.c_str());
            EXPECT_NE(console.find(std::string(message) + "\n"), std::string::npos) << console;
            return;
        }
        std::vector<Bytes> expected;
        for (const ExpectedRecord& r : c.records) expected.push_back(download_record(r.address, r.data));
        // Compares the complete transfer sequence, while the chip's state below shows which
        // records arrived and that the application runs.
        EXPECT_EQ(calls, download_transfers(expected));
        const bksim::EdcState chip = bksim::edc_state(kPort);
        EXPECT_EQ(chip.records, expected);
        EXPECT_TRUE(chip.application);
    });
}

INSTANTIATE_TEST_SUITE_P(Files, Conversion, ::testing::ValuesIn(conversion_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The check reads the first line only; a file it cannot open gives 1.
TEST(FirstLineCheck, OnlyTheFirstLineCounts) {
    vhtest::on_view_host(edc_host(), [] {
        // The line at address 0 comes last here, so the check does not see it; as a first line,
        // even one ending in a carriage return, it gives 438.
        EXPECT_EQ(checkVitessEdcHexFile(write_file("late.hex", kPair + hex_line(0, kA)).c_str()), 0u);
        EXPECT_EQ(checkVitessEdcHexFile(write_file("crlf.hex", crlf(hex_line(0, kA))).c_str()), 438u);
        EXPECT_EQ(checkVitessEdcHexFile(brenik::paths::resolve("/tmp/none.hex").c_str()), 1u);
        EXPECT_EQ(checkVitessEdcHexFile(nullptr), 1u);
    });
}

// An image of 1,024 records, the whole 16-bit address space, goes whole.
TEST(LargeImage, ThousandTwentyFourRecords) {
    vhtest::on_view_host(edc_host(), [] {
        g_library_version = kEdcCapableLibrary;
        // 1,024 records of 64 data bytes are 65,536 bytes, so the last record starts at 0xFFC0.
        // With 68 bytes to a record the image takes 69,632 bytes, more than a 16-bit length could
        // hold.
        const std::string path = write_file("large.hex", firmware_text(1024, 0x0000));
        std::uint32_t status = 1;
        run_on_clock([&] {
            status = UpdateAdapterEDCChipset(&vhtest::port(kPort), EDC_DEVICE_ADDRESS_A0, path.c_str(), 0);
        });
        EXPECT_EQ(status, 0u);
        const bksim::EdcState chip = bksim::edc_state(kPort);
        EXPECT_EQ(chip.good_records, 1024u);
        EXPECT_EQ(chip.bad_records, 0u);
        EXPECT_EQ(chip.records, firmware_records(1024, 0x0000));
    });
}

// ---- the image check -------------------------------------------------------------

Bytes image_of(std::size_t records) {
    // Joins the 68-byte records without gaps, the layout ValidateSFPBuffer steps through.
    Bytes image;
    for (const Bytes& r : firmware_records(records)) image.insert(image.end(), r.begin(), r.end());
    return image;
}

// A length that is zero or no multiple of 68 gives 431, as does a null buffer; a record whose sum
// does not match gives 432.
TEST(ImageCheck, LengthAndRecordChecksums) {
    const Bytes good = image_of(3);
    EXPECT_EQ(ValidateSFPBuffer(good.data(), static_cast<std::uint32_t>(good.size())), 0u);
    EXPECT_EQ(ValidateSFPBuffer(good.data(), 0), 431u);
    EXPECT_EQ(ValidateSFPBuffer(nullptr, 68), 431u);
    EXPECT_EQ(ValidateSFPBuffer(good.data(), 67), 431u);
    EXPECT_EQ(ValidateSFPBuffer(good.data(), 69), 431u);

    Bytes bad = good;
    ++bad[68 + 67];  // the second record's checksum byte
    EXPECT_EQ(ValidateSFPBuffer(bad.data(), static_cast<std::uint32_t>(bad.size())), 432u);
    EXPECT_EQ(ValidateSFPBuffer(bad.data(), 68), 0u) << "only the records within the length are read";
    bad = good;
    bad[0] = 0x07;  // the mark is not summed
    EXPECT_EQ(ValidateSFPBuffer(bad.data(), 68), 0u);
    // The mark is still 0x07 from above, so the 432 comes from this data byte alone, whose flipped
    // bit shifts the sum by one.
    bad[40] ^= 1;
    EXPECT_EQ(ValidateSFPBuffer(bad.data(), 68), 432u);
}

// ---- the line converter's own interface --------------------------------------------

// A malformed line changes neither the record nor its count; a checksum
// error still places the line's data.
TEST(LineConverter, RefusedLines) {
    morix::diag::edc::reset_converter();
    std::uint8_t record[EDC_RECORD_SIZE] = {};
    std::uint32_t count = 0;
    // Starts at 7 to show that the converter writes 0 here.
    std::int32_t repeat = 7;
    const std::string first = hex_line(0x0040, kA);
    ASSERT_EQ(parseline(first.data(), first.size(), record, &count, &repeat), 0u);
    // 35 is the mark, two address bytes and 32 data bytes.
    EXPECT_EQ(count, 35u);
    EXPECT_EQ(repeat, 0);

    // Drops the two checksum digits and the line feed, then puts the line feed back, so the line
    // is complete but too short.
    const std::string cut = first.substr(0, first.size() - 3) + "\n";
    EXPECT_EQ(parseline(cut.data(), cut.size(), record, &count, &repeat), 430u);
    EXPECT_EQ(count, 35u);
    EXPECT_EQ(parseline(nullptr, 0, record, &count, &repeat), 430u);

    const std::string wrong = hex_line(0x0060, kB, 0, 5);
    EXPECT_EQ(parseline(wrong.data(), wrong.size(), record, &count, &repeat), 432u);
    // 35 + 32 data bytes + 1 checksum byte make 68. The count reads as a finished record despite
    // the 432, so a caller must look at the result before using the record.
    EXPECT_EQ(count, 68u);
}

// The file-to-file converter: every finished record written and dumped,
// refused lines skipped.
TEST(FileConverter, WritesAndDumpsRecords) {
    vhtest::on_view_host(edc_host(), [] {
        const std::string text = hex_line(0x0080, kA) + "junk\n" + hex_line(0x00C0, kB) + hex_line(0x00E0, kC) +
                                 end_of_file_line();
        const std::string in_path = write_file("in.hex", text);
        const std::string out_path = in_path + ".bin";
        std::FILE* in = std::fopen(in_path.c_str(), "r");
        std::FILE* out = std::fopen(out_path.c_str(), "wb");
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        int result = 1;
        const std::string dump = consoletest::console_text([&] { result = morix::diag::edc::parsefile(out, in); });
        std::fclose(in);
        // Closing flushes the buffered output; reading the file back earlier could miss records.
        std::fclose(out);
        EXPECT_EQ(result, 0);

        const Bytes first = download_record(0x0080, kA);
        const Bytes second = download_record(0x00C0, joined(kB, kC));
        const std::string written = brenik::files::read_file(out_path).value_or("");
        // The half record is written at its full 68 bytes too, so the file holds 136.
        EXPECT_EQ(written, std::string(first.begin(), first.end()) + std::string(second.begin(), second.end()));
        // The gap-closed record's second half is marked.
        EXPECT_EQ(consoletest::occurrences(dump, "-> "), 2u);
        // The 32 bytes that no line filled show as ff, and the star stands once because the second
        // record is full.
        EXPECT_EQ(consoletest::occurrences(dump, "\n            * ff ff"), 1u) << dump;
        // The record's address counts 64-byte blocks: 0x0080 is 128, and 128 / 64 = 2, stored high
        // byte first after the mark 06.
        EXPECT_NE(dump.find("06 00 02 -> "), std::string::npos) << dump;
        char checksum[16];
        std::snprintf(checksum, sizeof checksum, "+= %02x\n", second[67]);
        EXPECT_NE(dump.find(checksum), std::string::npos) << dump;
        EXPECT_TRUE(dump.ends_with("-\n"));
        EXPECT_EQ(morix::diag::edc::parsefile(nullptr, nullptr), 1);
    });
}

}  // namespace
