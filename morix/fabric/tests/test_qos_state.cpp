// The stored QoS lock and enable states: their keys in the local alias file,
// reading them back, a file that is missing, full or locked by another
// process, and several processes storing at once.
#include "qos_state_host.h"

#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "morix/api_services.h"
#include "morix/morixAccessMutex.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace qostest;
using brenik::testing::Child;

// The kind passed to the setters and readers selects the key form: ".vp" with the id for a vPort,
// ".vpp" for the physical port.
constexpr std::uint32_t kVPort = QOS_STATE_KIND_VPORT;
constexpr std::uint32_t kPhysical = QOS_STATE_KIND_PHYSICAL;

// The names of the description's physical port and its vPort 3.
const Wwn kPhysicalPort = {0x21, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// Differs from the physical port's name in the second byte only.
const Wwn kVPort3 = {0x21, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// The keys of a vPort start with this prefix too: they carry the name of its physical port, 21-00,
// and not its own 21-01. Only the id behind the prefix tells the vPorts apart.
constexpr const char* kKeyPrefix = "adapter.wwnn.20-00-00-11-22-33-44-55.wwpn.21-00-00-11-22-33-44-55";

using Store = std::uint32_t (*)(const AdapterListEntry*, const char*, std::uint32_t);
using Read = std::uint32_t (*)(const AdapterListEntry*, char*, std::uint32_t);

class QoSState : public QoSStateHost {
protected:
    void SetUp() override {
        QoSStateHost::SetUp();
        AdapterListEntry physical = entry_of(kPhysicalPort, kCapable, ADAPTER_INTERFACE_PHYSICAL);
        // Seven bytes: the six characters and the terminating zero.
        std::memcpy(physical.Model, "BK2692", 7);
        ASSERT_EQ(AddNewAdapterToAdapterList(&physical), 0);
        AdapterListEntry vport = entry_of(kVPort3, kCapable, ADAPTER_INTERFACE_VIRTUAL);
        vport.vPortId = 3;
        ASSERT_EQ(AddNewAdapterToAdapterList(&vport), 0);
        // The entries built above are locals that end with this function. The tests need the
        // list's own entries, so they are looked up by name after adding.
        physical_ = FindAdapterInAdapterListByWWN(kPhysicalPort.data());
        vport_ = FindAdapterInAdapterListByWWN(kVPort3.data());
        ASSERT_NE(physical_, nullptr);
        ASSERT_NE(vport_, nullptr);
    }

    // A vPort of the same adapter with this id (not listed).
    AdapterListEntry sibling(std::uint16_t id) const {
        // The copy keeps the serial number and names, so the same physical port is found for it
        // and only the id in the key changes.
        AdapterListEntry entry = *vport_;
        entry.vPortId = id;
        return entry;
    }

    // The temporary files a rewrite may leave beside the alias file.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            // These names are expected in the folder, "filler" being the file that the full file
            // system test writes. Any other name counts as left behind.
            if (name != "agent.properties" && name != TUVO_ADAPTER_PROPERTIES_FILE_NAME && name != "filler")
                found.push_back(name);
        }
        return found;
    }

    AdapterListEntry* physical_ = nullptr;
    AdapterListEntry* vport_ = nullptr;
};

// The endings are not uniform: a vPort's lock is stored under ".lock.enable", the physical port's
// under ".qos.lock". Changing either would lose the states already stored in existing files.
TEST_F(QoSState, OneKeyFormPerPortAndState) {
    const struct {
        Store store;
        std::uint32_t kind;
        std::string key;
    } forms[] = {
        {SetQoSEnableState, kVPort, std::string(kKeyPrefix) + ".vp3.qos.enable"},
        {SetQoSLockState, kVPort, std::string(kKeyPrefix) + ".vp3.lock.enable"},
        {SetQoSEnableState, kPhysical, std::string(kKeyPrefix) + ".vpp.qos.enable"},
        {SetQoSLockState, kPhysical, std::string(kKeyPrefix) + ".vpp.qos.lock"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.key);
        // Emptied for each form, so that the comparison below proves that exactly one line is
        // written and no second key.
        write(alias_, "");
        const AdapterListEntry* entry = form.kind == kVPort ? vport_ : physical_;
        EXPECT_EQ(form.store(entry, "true", form.kind), 0u);
        EXPECT_EQ(alias_text(), form.key + "=true\n");
    }
    // A vPort's id is written in decimal.
    write(alias_, "");
    const AdapterListEntry vport14 = sibling(14);
    EXPECT_EQ(SetQoSEnableState(&vport14, "false", kVPort), 0u);
    EXPECT_EQ(alias_text(), std::string(kKeyPrefix) + ".vp14.qos.enable=false\n");
}

// Values are compared without regard to case, so "TRUE" over a stored "true" leaves the file
// alone. The change flag is raised only when an existing value is replaced by a different one.
TEST_F(QoSState, AValueDifferingOnlyInCaseIsNotRewritten) {
    const std::string key = std::string(kKeyPrefix) + ".vp3.qos.enable";
    EXPECT_EQ(SetQoSEnableState(vport_, "true", kVPort), 0u);
    EXPECT_EQ(g_bQoSConfigChanged, 0u) << "a key stored the first time changes no stored value";
    EXPECT_EQ(SetQoSEnableState(vport_, "TRUE", kVPort), 0u);
    EXPECT_EQ(g_bQoSConfigChanged, 0u);
    EXPECT_EQ(alias_text(), key + "=true\n");
    EXPECT_EQ(SetQoSEnableState(vport_, "false", kVPort), 0u);
    EXPECT_EQ(g_bQoSConfigChanged, 1u);
    EXPECT_EQ(alias_text(), key + "=false\n");
}

TEST_F(QoSState, ReadingStoredTexts) {
    const std::string lock_key = std::string(kKeyPrefix) + ".vp3.lock.enable";
    const struct {
        const char* stored;
        std::uint32_t state;
    } cases[] = {{"true", 1}, {"True", 1}, {"TRUE", 1}, {"yes", 0}, {"false", 0}, {"1", 0}};
    // The entry says locked, so an answer of 0 below must come from the stored text and not from
    // the fallback to the entry.
    vport_->QoSSettingLock = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        write(alias_, "other=1\n" + lock_key + "=" + c.stored + "\n");
        char text[QOS_STATE_TEXT_SIZE] = "<unchanged>";
        EXPECT_EQ(GetQoSLockState(vport_, text, kVPort), c.state);
        EXPECT_STREQ(text, c.stored);
        // The text buffer is optional; the state is the same without it.
        EXPECT_EQ(GetQoSLockState(vport_, nullptr, kVPort), c.state);
    }
    // A key that is not stored: the entry's own values.
    write(alias_, "other=1\n");
    const Read reads[] = {GetQoSLockState, GetQoSEnableState};
    for (const std::uint16_t value : {0, 1}) {
        vport_->QoSSettingLock = value;
        vport_->QoSSettingEnable = value;
        char text[QOS_STATE_TEXT_SIZE] = "<unchanged>";
        for (const Read read : reads) {
            EXPECT_EQ(read(vport_, text, kVPort), value);
            // When the key is missing the text buffer is not written, so a caller must not expect
            // to find a state in it.
            EXPECT_STREQ(text, "<unchanged>");
        }
    }
    EXPECT_EQ(GetQoSLockState(nullptr, nullptr, kVPort), 0u);
    EXPECT_EQ(GetQoSEnableState(nullptr, nullptr, kVPort), 0u);
}

TEST_F(QoSState, WithoutAnAliasFileNothingIsStoredOrCreated) {
    ASSERT_EQ(::unlink(alias_.c_str()), 0);
    // The entry holds the opposite of what the vPort calls try to store, so the readers below show
    // that a failed store leaves it alone and that they fall back to it.
    vport_->QoSSettingLock = 1;
    vport_->QoSSettingEnable = 0;
    EXPECT_EQ(SetQoSLockState(vport_, "false", kVPort), 371u);
    EXPECT_EQ(SetQoSEnableState(vport_, "true", kVPort), 370u);
    EXPECT_EQ(SetQoSLockState(physical_, "true", kPhysical), 371u);
    EXPECT_EQ(SetQoSEnableState(physical_, "true", kPhysical), 370u);
    EXPECT_EQ(GetQoSLockState(vport_, nullptr, kVPort), 1u);
    EXPECT_EQ(GetQoSEnableState(vport_, nullptr, kVPort), 0u);
    EXPECT_FALSE(std::filesystem::exists(alias_));
    EXPECT_EQ(SetQoSLockState(nullptr, "true", kVPort), 371u);
    EXPECT_EQ(SetQoSEnableState(vport_, nullptr, kVPort), 370u);
}

TEST_F(QoSState, AVPortWithoutPhysicalPort) {
    AdapterListEntry orphan = *vport_;
    // The changed serial number cuts the link to the physical port. Without that port's name no
    // key can be built, so storing fails with 372 or 373 and reading falls back to the entry.
    std::memcpy(orphan.SerialNumber, "OTHER", 6);
    orphan.QoSSettingEnable = 1;
    EXPECT_EQ(SetQoSEnableState(&orphan, "false", kVPort), 372u);
    EXPECT_EQ(SetQoSLockState(&orphan, "false", kVPort), 373u);
    EXPECT_EQ(GetQoSEnableState(&orphan, nullptr, kVPort), 1u);
    EXPECT_EQ(alias_text(), "");
}

TEST_F(QoSState, ALongLineIsReadWithoutOverrunningTheTextBuffer) {
    // 511 characters with the line end: the longest line the preference
    // reader takes whole.
    const std::string key = std::string(kKeyPrefix) + ".vp3.qos.enable";
    // The 2 stands for the equals sign and the line end, so that key, value and both characters
    // make exactly 511.
    const std::string value(511 - key.size() - 2, 'T');
    write(alias_, key + "=" + value + "\n");
    // Eight bytes more than the reader may use. They are filled with '#', so a write past the
    // allowed size shows up.
    char text[QOS_STATE_TEXT_SIZE + 8];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(GetQoSEnableState(vport_, text, kVPort), 0u);
    // The text is cut to one character less than the buffer size, which leaves room for the
    // terminating zero.
    EXPECT_EQ(std::string(text), value.substr(0, QOS_STATE_TEXT_SIZE - 1));
    EXPECT_EQ(text[QOS_STATE_TEXT_SIZE], '#') << "nothing written past the caller's buffer";
    EXPECT_EQ(SetQoSEnableState(vport_, "true", kVPort), 0u);
    EXPECT_EQ(alias_text(), key + "=true\n");
}

TEST_F(QoSState, AStateStoredByOneProcessIsReadByAnother) {
    // A rewrite that puts a new file in place of the old one could lose the owner and mode. The
    // mode is set here so that the check at the end compares against a known one.
    ASSERT_EQ(::chmod(alias_.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(alias_.c_str(), &before), 0);
    // What a child changes in memory is lost when it ends, so the second child can learn the
    // states only from the file.
    const auto stored = brenik::testing::run_in_child([&] {
        CHILD_CHECK(SetQoSLockState(vport_, "true", kVPort) == 0);
        CHILD_CHECK(SetQoSEnableState(physical_, "false", kPhysical) == 0);
        return 0;
    });
    ASSERT_EQ(stored.exit_code, 0) << stored.stderr_text;
    const auto read = brenik::testing::run_in_child([&] {
        // A new process: its own adapter entries say the opposite.
        vport_->QoSSettingLock = 0;
        physical_->QoSSettingEnable = 1;
        CHILD_CHECK(GetQoSLockState(vport_, nullptr, kVPort) == 1);
        CHILD_CHECK(GetQoSEnableState(physical_, nullptr, kPhysical) == 0);
        return 0;
    });
    EXPECT_EQ(read.exit_code, 0) << read.stderr_text;
    struct stat after {};
    ASSERT_EQ(::stat(alias_.c_str(), &after), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_TRUE(leftovers().empty());
}

// A folder with no room left: every store fails as a whole, whether it adds
// a key or replaces a value.
TEST_F(QoSState, AFullFileSystemStoresNothing) {
    // The mount must not reach other processes, so it is done only in a private namespace. Without
    // one the test is skipped, except under CI, where that counts as a failure so that the test is
    // not lost unnoticed.
    if (!brenik::testing::in_test_namespace()) {
        if (std::getenv("CI") != nullptr) FAIL() << "no private mount namespace for a full file system";
        GTEST_SKIP() << "no private mount namespace for a full file system";
    }
    ASSERT_EQ(::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    // Unmounted at the end, so that the launcher can remove the folder.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> mounted(
        &dir_, [](const std::string* dir) { ::umount2(dir->c_str(), MNT_DETACH); });
    // The new mount hides what the folder held before, so its files have to be made again inside
    // it.
    prepare_folder();
    const std::string before = std::string(kKeyPrefix) + ".vp3.lock.enable=false\n" + kKeyPrefix +
                               ".vpp.qos.lock=false\n" + std::string(3000, 'x') + "=1\n";
    write(alias_, before);
    const brenik::files::Fd filler(::open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(filler.valid());
    const std::string chunk(4096, 'f');
    // Writes until the file system takes no more, which uses up the room a rewrite would need.
    while (::write(filler.get(), chunk.data(), chunk.size()) > 0) {}
    const struct {
        const char* what;
        Store store;
        const AdapterListEntry* entry;
        std::uint32_t kind;
        std::uint32_t status;
    } stores[] = {
        {"vPort enable, added", SetQoSEnableState, vport_, kVPort, 370},
        {"vPort lock, replaced", SetQoSLockState, vport_, kVPort, 371},
        {"physical enable, added", SetQoSEnableState, physical_, kPhysical, 372},
        {"physical lock, replaced", SetQoSLockState, physical_, kPhysical, 373},
    };
    for (const auto& s : stores) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.store(s.entry, "true", s.kind), s.status);
        // The old text must survive byte for byte, which rules out a rewrite that empties the file
        // before the new text is written.
        EXPECT_EQ(alias_text(), before);
    }
    EXPECT_EQ(g_bQoSConfigChanged, 0u);
    EXPECT_TRUE(leftovers().empty());
}

// Each of two processes stores many keys of its own at the same moment:
// each rewrite starts from the other's last one.
TEST_F(QoSState, TwoProcessesStoringAtOnceKeepBothStates) {
    constexpr std::uint16_t kIds = 40;
    brenik::testing::StartGate gate;
    ASSERT_TRUE(gate.made());
    // The store function is captured by value because the parameter is gone once the lambda is
    // returned. The gate and the fixture are captured by reference and outlive both children.
    auto writer = [&](Store store) {
        return [&, store] {
            CHILD_CHECK(gate.child_ready_then_wait());
            // Each store rewrites the file as a whole, so reading the old text and writing the new
            // one must happen under one lock. Otherwise a process could write back a text that
            // lacks the key the other has just added.
            for (std::uint16_t id = 0; id < kIds; ++id) {
                const AdapterListEntry vport = sibling(id);
                CHILD_CHECK(store(&vport, "true", kVPort) == 0);
            }
            return 0;
        };
    };
    Child enables(writer(SetQoSEnableState));
    Child locks(writer(SetQoSLockState));
    // Opens only after both children have reported ready, so that their loops overlap and do not
    // run one after the other.
    ASSERT_TRUE(gate.open_when_ready(2));
    const auto a = enables.wait();
    const auto b = locks.wait();
    EXPECT_EQ(a.exit_code, 0) << a.stderr_text;
    EXPECT_EQ(b.exit_code, 0) << b.stderr_text;
    const std::string text = alias_text();
    // Both writers used the ids 0 to 39, so 80 keys must be there.
    for (std::uint16_t id = 0; id < kIds; ++id) {
        const std::string vp = std::string(kKeyPrefix) + ".vp" + std::to_string(id);
        EXPECT_NE(text.find(vp + ".qos.enable=true\n"), std::string::npos) << id;
        EXPECT_NE(text.find(vp + ".lock.enable=true\n"), std::string::npos) << id;
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(QoSState, ALockHeldElsewhereStoresNothingAfterTwoMinutes) {
    const std::string held = dir_ + "/held";
    const std::string done = dir_ + "/done";
    const std::string before = std::string(kKeyPrefix) + ".vp3.lock.enable=false\n";
    write(alias_, before);
    Child holder([&] {
        const int id = getMORIXMutexID();
        CHILD_CHECK(id >= 0 && morix_LockAccessMutex(id, 0xFFFFFFFFu) == 0);
        // Tells the parent that the lock is taken; without this signal the parent's stores could
        // come first and succeed.
        write(held, "x");
        while (!std::filesystem::exists(done)) ::usleep(1000);
        // The unlock status becomes the exit code, so the check on the holder below covers the
        // release too.
        return morix_UnlockAccessMutex(id);
    });
    ASSERT_TRUE(brenik::testing::spin_until([&] { return std::filesystem::exists(held); }));
    ::unlink(held.c_str());
    // Switched on only after the holder has signalled, so that the wait for it still runs on the
    // real clock. The two minutes that follow pass on the virtual one.
    brenik::timeseam::enable_virtual();
    const struct {
        const char* what;
        Store store;
        std::uint32_t status;
    } stores[] = {{"enable", SetQoSEnableState, 370}, {"lock", SetQoSLockState, 371}};
    for (const auto& s : stores) {
        SCOPED_TRACE(s.what);
        std::uint32_t status = 0;
        const std::int64_t seconds = brenik::testing::seconds_with_clock([&] { status = s.store(vport_, "true", kVPort); });
        EXPECT_EQ(status, s.status);
        // Each store waits for the full two minutes on its own and then gives up with its usual
        // status, leaving the file alone.
        EXPECT_GE(seconds, 120);
        EXPECT_LE(seconds, 121);
        EXPECT_EQ(alias_text(), before);
    }
    write(done, "x");
    EXPECT_EQ(holder.wait().exit_code, 0);
    ::unlink(done.c_str());
    // The holder's own stores nest inside its lock.
    const int id = getMORIXMutexID();
    ASSERT_GE(id, 0);
    ASSERT_EQ(morix_LockAccessMutex(id, 0xFFFFFFFFu), 0);
    EXPECT_EQ(SetQoSLockState(vport_, "true", kVPort), 0u);
    // The nested store must give back only its own hold on the lock, so this outer unlock still
    // finds one to release.
    EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
    EXPECT_EQ(alias_text(), std::string(kKeyPrefix) + ".vp3.lock.enable=true\n");
}

}  // namespace
