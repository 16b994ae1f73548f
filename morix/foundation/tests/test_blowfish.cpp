// Blowfish block cipher, the hexadecimal text cipher and its installation
// key file.
#include "morix/blowfish.h"
#include "morix/tuvoprefs.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Takes two digits per byte; a single digit left at the end is dropped, and std::stoul throws on
// text that is not hexadecimal.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The extra byte leaves room for a terminator, which the resize cuts off again. The digits come
// from the library's own encoder, so the cipher checks below depend on that function too.
std::string to_hex(const std::uint8_t* bytes, std::size_t n) {
    std::string text(2 * n + 1, '\0');
    ConvertByteArrayToEncodedString(text.data(), bytes, static_cast<uint32_t>(n));
    text.resize(2 * n);
    return text;
}

// Published vectors of the cipher, variable key lengths included.
TEST(Blowfish, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"f0", "fedcba9876543210", "f9ad597c49db005e"},
        {"f0e1", "fedcba9876543210", "e91d21c1d961a6d6"},
        {"0123456789abcdef", "4272656e696b3031", "6de20147a0657121"},
    };
    for (const Case& c : cases) {
        const auto key = from_hex(c.key);
        const auto plain = from_hex(c.plain);
        BLOWFISH_CTX ctx{};
        // The key's real length is passed, so "f0" is a one-byte key and not a padded one. One
        // initialised context serves both directions: decryption follows on the same ctx without a
        // new key setup.
        BlowfishInit(&ctx, key.data(), static_cast<int16_t>(key.size()));
        std::array<std::uint8_t, 8> out{};
        BlowfishEncryptBlock(&ctx, out.data(), 0, plain.data(), 0);
        EXPECT_EQ(to_hex(out.data(), 8), c.cipher) << c.key;
        std::array<std::uint8_t, 8> back{};
        BlowfishDecryptBlock(&ctx, back.data(), 0, out.data(), 0);
        EXPECT_EQ(to_hex(back.data(), 8), c.plain) << c.key;
    }
}

TEST(Blowfish, BufferIgnoresPartialBlockAndKeepsOffsets) {
    BLOWFISH_CTX ctx{};
    const std::uint8_t key[] = {1, 2, 3};
    BlowfishInit(&ctx, key, 3);
    std::array<std::uint8_t, 20> in{};
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i);
    std::array<std::uint8_t, 20> out{};
    // The filler shows whether anything is written past the last whole block: 20 bytes hold two
    // blocks of 8, so 16 is returned and the last four output bytes stay 0xEE.
    out.fill(0xEE);
    EXPECT_EQ(BlowfishEncryptBuffer(&ctx, out.data(), in.data(), 20), 16);
    for (std::size_t i = 16; i < 20; ++i) EXPECT_EQ(out[i], 0xEE);
    std::array<std::uint8_t, 8> second{};
    // The second block, encrypted alone from input offset 8, must equal the second block of the
    // buffer call. Blocks are therefore not chained, and equal input blocks give equal output
    // blocks.
    BlowfishEncryptBlock(&ctx, second.data(), 0, in.data(), 8);
    EXPECT_EQ(0, std::memcmp(second.data(), out.data() + 8, 8));
    std::array<std::uint8_t, 20> back{};
    EXPECT_EQ(BlowfishDecryptBuffer(&ctx, back.data(), out.data(), 20), 16);
    EXPECT_EQ(0, std::memcmp(back.data(), in.data(), 16));
}

TEST(HexCodec, DigitsAndOddTail) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(to_hex(bytes, 3), "00ab7f");
    std::uint8_t parsed[3] = {};
    // Digits of either case can be read, although the encoder writes small letters. A single digit
    // at the end fills the low half of its own byte, so "00AB7" becomes 00, AB, 07 and the target
    // needs room for the length rounded up.
    ConvertEncodedStringToByteArray(parsed, "00AB7");
    EXPECT_EQ(parsed[1], 0xAB);
    EXPECT_EQ(parsed[2], 0x07);
}

// The installation folder of each test is private to its child process.
class TextCipher : public ::testing::Test {
protected:
    // The trailing slash matters: file names are appended to this text directly.
    static std::string install_dir() { return brenik::paths::resolve("/opt/p1-install") + "/"; }

    static void use_install_dir() {
        brenik::paths::make_dirs(install_dir(), false);
        TUVOSetInstallationDir(install_dir().c_str());
    }

    // The old file is removed first, so that neither its mode and owner nor a link in its place
    // carries over. The temporary stream closes at the end of its statement, so the text is on
    // file before chmod sets the exact mode, whatever the umask.
    static void write_secrets(const std::string& text, mode_t mode) {
        const std::string path = install_dir() + "morix-secrets.properties";
        ::unlink(path.c_str());
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    // The output takes two digits per byte of the text rounded up to whole 8-byte blocks, plus a
    // terminator: 9 characters round up to 16 bytes and need 33 places. A refused call returns
    // "error" in place of digits.
    static std::string encrypt(const char* text) {
        std::string out(2 * ((std::strlen(text) + 7) / 8 * 8) + 1, 'x');
        if (CoreEncryptHexBuffer(out.data(), text) != 0) return "error";
        return out.c_str();
    }
};

TEST_F(TextCipher, LengthsRoundTripAndKnownAnswer) {
    const auto result = brenik::testing::run_in_child([] {
        use_install_dir();
        // Eight characters fill one block exactly and no padding block is added, hence 16 digits;
        // a ninth character starts a second block.
        CHILD_CHECK(encrypt("Brenik01").size() == 16);
        CHILD_CHECK(encrypt("Brenik012").size() == 32);
        // Known answer of an independent implementation keyed with the
        // 7 built-in key bytes (the key zero-padded to 16 bytes would give
        // 6009733aebd558b5).
        CHILD_CHECK(encrypt("Brenik01") == "12097c6cf4b472b0");
        std::string out(17, 'x');
        CHILD_CHECK(CoreEncryptHexBuffer(out.data(), "") == -1);
        CHILD_CHECK(CoreEncryptHexBuffer(out.data(), nullptr) == -1);

        const std::string hex = encrypt("round trip text");
        // The 15 characters come back as 16 bytes, and the zero checked at index 15 is the padding
        // of the last block. A text that fills its last block has no such byte, so the caller must
        // know the length or add a terminator.
        std::vector<char> plain(hex.size() / 2, 'x');
        CHILD_CHECK(CoreDecryptHexBuffer(plain.data(), hex.c_str(), static_cast<int>(hex.size())) == 0);
        CHILD_CHECK(std::string(plain.data(), 15) == "round trip text");
        CHILD_CHECK(plain[15] == '\0');
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(TextCipher, SecretsFileKeyAppliesOnlyWhenPrivate) {
    const auto result = brenik::testing::run_in_child([] {
        use_install_dir();
        // The result with the built-in key is taken before any secrets file exists; each refused
        // file below must lead back to exactly this value. The later calls run in the same
        // process, so a changed file has to take effect without a restart.
        const std::string builtin = encrypt("Brenik01");
        write_secrets("# installation secrets\nnode.app.cipher.hexkey=0123456789abcdef\n", 0600);
        // The same cipher text as in the last row of the published vectors, under the same key:
        // the property is read as hexadecimal digits, not as characters.
        CHILD_CHECK(encrypt("Brenik01") == "6de20147a0657121");
        // Write permission for the group is enough to have the file ignored, and so is read
        // permission for others in the next case. Encryption still succeeds, with the built-in
        // key.
        write_secrets("node.app.cipher.hexkey=0123456789abcdef\n", 0620);
        CHILD_CHECK(encrypt("Brenik01") == builtin);
        write_secrets("node.app.cipher.hexkey=0123456789abcdef\n", 0604);
        CHILD_CHECK(encrypt("Brenik01") == builtin);
        // Covers characters that are not hexadecimal, an odd number of digits and an empty value.
        // Each file is private, so its contents alone cause the fallback.
        for (const char* bad :
             {"node.app.cipher.hexkey=xyz1\n", "node.app.cipher.hexkey=abc\n", "node.app.cipher.hexkey=\n"}) {
            write_secrets(bad, 0600);
            CHILD_CHECK(encrypt("Brenik01") == builtin);
        }
        // A link to a private file is not followed.
        write_secrets("node.app.cipher.hexkey=0123456789abcdef\n", 0600);
        const std::string real = install_dir() + "morix-secrets.properties";
        const std::string moved = install_dir() + "elsewhere.properties";
        // A rename keeps owner and mode, so the link is all that differs from the accepted file.
        CHILD_CHECK(::rename(real.c_str(), moved.c_str()) == 0);
        CHILD_CHECK(::symlink(moved.c_str(), real.c_str()) == 0);
        CHILD_CHECK(encrypt("Brenik01") == builtin);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(TextCipher, ForeignOwnedSecretsFileIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    const auto result = brenik::testing::run_in_child([] {
        use_install_dir();
        const std::string builtin = encrypt("Brenik01");
        write_secrets("node.app.cipher.hexkey=0123456789abcdef\n", 0600);
        const std::string path = install_dir() + "morix-secrets.properties";
        // Root can read the file whoever owns it and the mode is still 0600, so the owner alone
        // decides here.
        CHILD_CHECK(::chown(path.c_str(), 65534, 65534) == 0);
        CHILD_CHECK(encrypt("Brenik01") == builtin);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
