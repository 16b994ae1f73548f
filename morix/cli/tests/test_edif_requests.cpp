// The command line's EDif request list as the EDif commands read it: its
// head, its debug-log lines (shared secrets hidden) and its release.
#include "morix/edifrequests.h"

#include "../../edif/tests/edif_requests_test.h"

#include "morix/coreinit.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr const char *kSecret = "Zq7-unique-secret-41";

class RequestList : public ::testing::Test, protected edif_test::RequestListFiller {
protected:
    void SetUp() override {
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
    }
    void TearDown() override { DeleteEConfigParametersList(); }

    static std::string log() {
        return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
    }
};

TEST_F(RequestList, PrintWritesEveryNodeInOrder) {
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
    EConfigParameter &first =
        add_request("rekey_1", ECONFIG_GROUP_REKEY_ENTRY, ECONFIG_TYPE_INTEGER, "reauth_time", "", 86400);
    add_request("load", ECONFIG_GROUP_AUTH_ELS, ECONFIG_TYPE_TEXT, "load", "yes");
    EXPECT_EQ(GetEConfigParameterList(), &first);

    PrintEConfigParametersList();
    const std::string expected =
        "Debug: PrintEConfigParametersList: Enter...\n"
        "Debug: PrintEConfigParametersList: Group=rekey_1\n"
        "Debug: PrintEConfigParametersList: Group ID=5\n"
        "Debug: PrintEConfigParametersList: Type=2\n"
        "Debug: PrintEConfigParametersList: Name=reauth_time\n"
        "Debug: PrintEConfigParametersList: svalue=\n"
        "Debug: PrintEConfigParametersList: ivalue=86400\n"
        "Debug: PrintEConfigParametersList: Group=load\n"
        "Debug: PrintEConfigParametersList: Group ID=1\n"
        "Debug: PrintEConfigParametersList: Type=4\n"
        "Debug: PrintEConfigParametersList: Name=load\n"
        "Debug: PrintEConfigParametersList: svalue=yes\n"
        "Debug: PrintEConfigParametersList: ivalue=0\n"
        "Debug: PrintEConfigParametersList: Return.\n";
    EXPECT_NE(log().find(expected), std::string::npos) << log();
}

TEST_F(RequestList, SharedSecretsNeverReachTheLog) {
    // A set of the secret, an add of a secret group, a node that only its
    // group ID marks, and a secret key named in another letter case.
    add_request("shared_secret_1", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "shared_secret", kSecret);
    add_request("", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "shared_secret_1", kSecret);
    add_request("", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "key", kSecret);
    add_request("Shared_Secret_2", ECONFIG_GROUP_AUTH_ELS, ECONFIG_TYPE_TEXT, "x", kSecret);
    add_request("shared_secret_1", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "shared_secret", "");
    // A secret of digits as the integer value.
    add_request("shared_secret_1", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_INTEGER, "shared_secret", "",
                918273645);

    PrintEConfigParametersList();
    DeleteEConfigParametersList();
    const std::string text = log();
    EXPECT_EQ(text.find("Zq7-unique"), std::string::npos) << text;
    EXPECT_EQ(text.find("918273645"), std::string::npos) << text;
    auto occurrences = [&text](const std::string &line) {
        std::size_t found = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(occurrences("svalue=********\n"), 4u);
    // Only the integer request's integer may be the secret; the text
    // requests' unused 0 shows as it is.
    EXPECT_EQ(occurrences("ivalue=********\n"), 1u) << text;
    EXPECT_EQ(occurrences("ivalue=0\n"), 5u) << text;
    // An empty secret shows empty.
    EXPECT_NE(text.find("svalue=\n"), std::string::npos);
}

TEST_F(RequestList, UnterminatedTextsStayInsideTheirFields) {
    const std::string group(128, 'g');
    const std::string name(200, 'n');
    const std::string value(128, 'v');
    add_request(group, ECONFIG_GROUP_REMOTE_PORT, ECONFIG_TYPE_TEXT, name, value, -7);
    ASSERT_EQ(std::memchr(g_EConfigParametersList->name, '\0', ECONFIG_TEXT_SIZE), nullptr);

    PrintEConfigParametersList();
    DeleteEConfigParametersList();
    const std::string text = log();
    EXPECT_NE(text.find("Group=" + group + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=" + std::string(128, 'n') + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("svalue=" + value + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ivalue=-7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Removing node " + std::string(128, 'n') + "...\n"), std::string::npos) << text;
}

TEST_F(RequestList, DeleteFreesEveryNodeAndEmptiesTheList) {
    add_request("remote_", ECONFIG_GROUP_REMOTE_PORT, ECONFIG_TYPE_TEXT, "remote_", "21:00:00:24:ff:00:00:01");
    add_request("load", ECONFIG_GROUP_AUTH_ELS, ECONFIG_TYPE_TEXT, "load", "no");
    DeleteEConfigParametersList();
    EXPECT_EQ(g_EConfigParametersList, nullptr);
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
    const std::string text = log();
    const std::size_t first = text.find("DeleteEConfigParametersList: Removing node remote_...\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("DeleteEConfigParametersList: Removing node load...\n", first), std::string::npos) << text;
    // An empty list prints its frame only, and deletes nothing.
    PrintEConfigParametersList();
    DeleteEConfigParametersList();
    EXPECT_NE(log().find("PrintEConfigParametersList: Enter...\nDebug: PrintEConfigParametersList: Return.\n"),
              std::string::npos);
}

}  // namespace
