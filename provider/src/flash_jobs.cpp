/*
 * Runs flash updates for NIC, FC and iSCSI adapters as background jobs and keeps a table of those
 * jobs by id. A protocol's start function builds a Concrete_Job, start() stores it in the table
 * and hands a copy to a new thread, run() makes the update call there, and finish() writes the
 * outcome back over the table entry. The caller gets the job id from PickNextJobId first.
 * jobs_mutex_ guards both the table and the per-adapter in-progress flags, and is not held during
 * an update or a join. The table is written to the job file when a job starts and when it ends,
 * and can be loaded again from there.
 */
#include "flash_jobs.h"

#include "fc_chip_types.h"
#include "preference_files.h"
#include "properties.h"
#include "provider_log.h"
#include "state_folder.h"

#include "morix/morix_api.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace provider {
namespace {

using Log = Brenik_NIC_Utils;

// Counts the terminating null, so a description holds at most 1023 characters. The buffer in
// SaveConcreteJobInfo is sized from this too.
constexpr std::size_t kDescriptionSize = 1024;
// A job read back from the job file is dropped once it is this old.
constexpr std::uint64_t kJobFileKeepMicros = 3599999999;

std::mutex g_hook_mutex;
std::function<void(const Concrete_Job&)> g_before_update;

void before_update(const Concrete_Job& job) {
    // The hook is copied under the lock and called after it is released. A slow hook therefore
    // doesn't block set_before_update, and a hook replaced meanwhile stays alive until its call
    // returns.
    std::function<void(const Concrete_Job&)> hook;
    {
        const std::lock_guard lock(g_hook_mutex);
        hook = g_before_update;
    }
    if (hook) hook(job);
}

// The local time as ctime writes it, without its newline.
std::string local_time_text() {
    const std::time_t now = brenik::timeseam::now();
    char text[64] = {};
    if (::ctime_r(&now, text) == nullptr) return {};
    std::string result(text);
    // ctime_r ends its text with a newline. Left in, it would split the description over two lines
    // of the job file, which is read line by line.
    if (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
}

template <class... Args>
std::string description(const char* format, Args... args) {
    // A text too long for the buffer is cut by snprintf and still null-terminated.
    char text[kDescriptionSize];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string serial_of(const MORIX_SDMDevice& device) {
    return field_text(device.DeviceNodeProperty.SerialNumber);
}

const char* thread_name(JobProtocol protocol) {
    switch (protocol) {
    case JobProtocol::nic: return "NIC flash job";
    case JobProtocol::fc: return "FC flash job";
    case JobProtocol::iscsi: return "iSCSI flash job";
    }
    return "flash job";
}

// The update call of the job's protocol, with its log lines.
std::uint32_t run_update(const Concrete_Job& job) {
    const char* file = job.flash_file.c_str();
    const auto options = static_cast<std::uint32_t>(job.update_options);
    switch (job.protocol) {
    case JobProtocol::nic: {
        Log::DebugPrint("NICFlashUpdateProc: Will do asynchronous update on adapter with index = %u, with flash file = "
                        "%s.",
                        job.nic_adapter_index, file);
        // The hook runs on the job's own thread, directly before the update call, so it can hold a
        // job in the running state. The other two protocols do the same.
        before_update(job);
        const std::uint32_t result = MORIX_UpdateFlash(job.nic_adapter_index, file, options);
        Log::DebugPrint("NICFlashUpdateProc: MORIX_UpdateFlash returns %u", result);
        return result;
    }
    case JobProtocol::fc: {
        // The job holds its device as const and shares it with its copies, while the update call
        // takes a pointer to a non-const device. It gets a local copy to work on.
        MORIX_SDMDevice device = *job.fc_device;
        Log::DebugPrint("FCFlashUpdateProc: Will do asynchronous update on adapter with serial number = %s, with flash "
                        "file = %s.",
                        serial_of(device).c_str(), file);
        Log::DebugPrint("Performing Flash update FCFlashUpdateProc before MORIX_doOptionROMUpdate pFCProtocol "
                        "PortWWN=%s",
                        wwn_text(device.DevicePortProperty.WWN, true).c_str());
        Log::DebugPrint("Performing Flash update FCFlashUpdateProc before MORIX_doOptionROMUpdate pFCProtocol "
                        "PortNumber=%d",
                        device.DeviceChipProperty.PortNumber);
        before_update(job);
        const std::uint32_t result = MORIX_doOptionROMUpdate(&device, file, options);
        Log::DebugPrint("FCFlashUpdateProc: MORIX_doOptionROMUpdate returns %u", result);
        return result;
    }
    case JobProtocol::iscsi: {
        Log::DebugPrint("iSCSIFlashUpdateProc: Will do asynchronous update on adapter with index = %u, with flash file "
                        "= %s.",
                        job.iscsi_device_instance, file);
        before_update(job);
        const std::uint32_t result = MORIX_UpdateiSCSIFW(job.iscsi_device_instance, file, 0, options);
        Log::DebugPrint("iSCSIFlashUpdateProc: MORIX_UpdateiSCSIFW returns %u", result);
        return result;
    }
    }
    return 0;
}

}  // namespace

// Microseconds, cut down from nanoseconds: 1,500,999 ns gives 1500. State-change times and the age
// check on loaded jobs both use this clock, so they can be compared directly.
std::uint64_t cim_now() { return static_cast<std::uint64_t>(brenik::timeseam::now_ns() / 1000); }

void FlashJobs::set_before_update(std::function<void(const Concrete_Job&)> hook) {
    const std::lock_guard lock(g_hook_mutex);
    g_before_update = std::move(hook);
}

// Returns no id only when the table is full and every job in it is still running. The id counts as
// taken once start() has stored the job under it, not before.
std::optional<std::uint32_t> FlashJobs::PickNextJobId() {
    const std::lock_guard lock(jobs_mutex_);
    if (m_jobs.size() >= kJobIdRange && !drop_oldest_finished()) return std::nullopt;
    // Random ids are drawn until one is unused. With fewer entries than kJobIdRange at least one
    // id in the range is free, so the loop has something to find.
    for (;;) {
        const auto id = static_cast<std::uint32_t>(std::rand()) % kJobIdRange;
        if (!m_jobs.contains(id)) return id;
    }
}

// Erases the finished job whose state changed longest ago, and returns false if all are running.
// On equal times the lower id goes, because the map is walked in id order and only a strictly
// older job replaces the choice. The caller must hold jobs_mutex_.
bool FlashJobs::drop_oldest_finished() {
    auto oldest = m_jobs.end();
    for (auto at = m_jobs.begin(); at != m_jobs.end(); ++at)
        if (at->second.status != kJobRunning &&
            (oldest == m_jobs.end() ||
             at->second.time_of_last_state_change < oldest->second.time_of_last_state_change))
            oldest = at;
    if (oldest == m_jobs.end()) return false;
    Log::DebugPrint("PickNextJobId: the job map is full, job %u is given up", oldest->first);
    m_jobs.erase(oldest);
    return true;
}

// A serial number that was never marked counts as not in progress. The lookup uses find so that
// asking doesn't add an entry.
bool FlashJobs::flash_in_progress(const std::string& serial_number) const {
    const std::lock_guard lock(jobs_mutex_);
    const auto found = gbFlashUpdateInProgress.find(serial_number);
    return found != gbFlashUpdateInProgress.end() && found->second;
}

// start() doesn't raise this flag; finish() and a failed start only lower it. A caller that wants
// the adapter held has to set it before starting the job, since a quick job could otherwise end
// first and leave the flag raised.
void FlashJobs::set_flash_in_progress(const std::string& serial_number, bool running) {
    const std::lock_guard lock(jobs_mutex_);
    gbFlashUpdateInProgress[serial_number] = running;
}

namespace {

// Fills only what the protocols share. The start function adds its own adapter field and the
// description, and start() sets the time.
Concrete_Job new_job(JobProtocol protocol, std::uint32_t job_id, const std::string& flash_file, std::int32_t options,
                     const std::string& serial_number) {
    Concrete_Job job;
    job.id = job_id;
    job.protocol = protocol;
    job.flash_file = flash_file;
    job.update_options = options;
    job.adapter_serial_number = serial_number;
    return job;
}

}  // namespace

bool FlashJobs::StartNICFlashUpdateThread(std::uint32_t adapter_index, const std::string& flash_file,
                                          std::int32_t options, std::uint32_t job_id,
                                          const std::string& serial_number, CmpiObjectPath& job_path) {
    Concrete_Job job = new_job(JobProtocol::nic, job_id, flash_file, options, serial_number);
    job.nic_adapter_index = adapter_index;
    job.description = description("Adapter SerialNumber: %s, AdapterIndex = %u NIC flash update with %s at %s.",
                                  serial_number.c_str(), adapter_index, flash_file.c_str(), local_time_text().c_str());
    return start(std::move(job), job_path);
}

bool FlashJobs::StartFCFlashUpdateThread(const MORIX_SDMDevice& device, const std::string& flash_file,
                                         std::int32_t options, std::uint32_t job_id, const std::string& serial_number,
                                         CmpiObjectPath& job_path) {
    Concrete_Job job = new_job(JobProtocol::fc, job_id, flash_file, options, serial_number);
    // The job keeps its own copy of the device, so the caller's object may go away while the
    // update runs. Copies of the job share this one.
    job.fc_device = std::make_shared<const MORIX_SDMDevice>(device);
    // The text shows the serial number from the device record, while the in-progress flag is keyed
    // by the serial_number argument.
    job.description = description("%s FC flash update with %s at %s.", serial_of(device).c_str(), flash_file.c_str(),
                                  local_time_text().c_str());
    return start(std::move(job), job_path);
}

bool FlashJobs::StartiSCSIFlashUpdateThread(std::uint32_t device_instance, const std::string& flash_file,
                                            std::int32_t options, std::uint32_t job_id,
                                            const std::string& serial_number, CmpiObjectPath& job_path) {
    Concrete_Job job = new_job(JobProtocol::iscsi, job_id, flash_file, options, serial_number);
    job.iscsi_device_instance = device_instance;
    job.description =
        description("Adapter SerialNumber: %s, DeviceInstance: %u iSCSI flash update with %s at %s.",
                    serial_number.c_str(), device_instance, flash_file.c_str(), local_time_text().c_str());
    return start(std::move(job), job_path);
}

bool FlashJobs::start(Concrete_Job job, CmpiObjectPath& job_path) {
    // Must come before the lock below, because it takes jobs_mutex_ itself.
    reap_finished();
    const std::uint32_t id = job.id;
    job.time_of_last_state_change = cim_now();
    {
        const std::lock_guard lock(jobs_mutex_);
        // The entry is stored and saved before the thread exists, so finish() finds it even if the
        // update ends at once.
        m_jobs[id] = job;
        serialize_locked();
    }
    // The thread works on its own copy of the job, so table changes don't reach it. It also uses
    // this object, which must outlive it; wait_for_running_jobs() joins the threads.
    const ThreadRegistry::Started started =
        threads_.start(thread_name(job.protocol), [this, job] { run(job); }, {});
    const std::lock_guard lock(jobs_mutex_);
    // The job may already have finished by now. Looking the entry up again and setting only its
    // thread id keeps the status and result that finish() wrote; storing the local copy here would
    // undo them.
    Concrete_Job& entered = m_jobs[id];
    if (!started.id) {
        // A job without a thread would stay "running" and hold its adapter
        // off every later update.
        Log::LogError("Failed to start the flash update thread of job %u, error %d", id, started.error);
        entered.status = kJobFailed;
        entered.time_of_last_state_change = cim_now();
        gbFlashUpdateInProgress[entered.adapter_serial_number] = false;
        serialize_locked();
        return false;
    }
    entered.thread = started.id;
    // Ten digits are the most a 32-bit id can need, so 16 bytes are enough. The path gets its key
    // only when the thread has started.
    char key[16];
    std::snprintf(key, sizeof key, "%u", id);
    job_path.setKey("InstanceID", key);
    return true;
}

void FlashJobs::run(Concrete_Job job) {
    const std::uint32_t result = run_update(job);
    finish(job, result);
    // Comes after finish(), so the job can already show as ended while its flash file still
    // exists. Joining the thread waits for the removal too. A failed removal is ignored.
    if (Brenik_NIC_Properties::instance().RemoveTempFlashFile) (void)::unlink(job.flash_file.c_str());
}

void FlashJobs::finish(Concrete_Job& job, std::uint32_t result) {
    // Status, result and the adapter's flag change under one lock, so no reader sees an ended job
    // whose adapter is still marked busy.
    const std::lock_guard lock(jobs_mutex_);
    job.result = result;
    job.status = result == 0 ? kJobDone : kJobFailed;
    gbFlashUpdateInProgress[job.adapter_serial_number] = false;
    job.time_of_last_state_change = cim_now();
    Concrete_Job& entered = m_jobs[job.id];
    // The thread's copy was made before its id was known. The id is taken from the entry before
    // the entry is overwritten, or it would be lost and the thread never joined. If start() hasn't
    // stored it yet, start() adds it afterwards.
    job.thread = entered.thread;
    entered = job;
    serialize_locked();
}

// Threads of jobs that ended are joined when the next job starts.
void FlashJobs::reap_finished() {
    std::vector<ThreadRegistry::Id> ended;
    {
        const std::lock_guard lock(jobs_mutex_);
        for (auto& [id, job] : m_jobs)
            if (job.status != kJobRunning && job.thread) {
                ended.push_back(*job.thread);
                // Clearing the id under the lock hands the thread to this call alone, so
                // reap_finished() and wait_for_running_jobs() can't both join it.
                job.thread.reset();
            }
    }
    // Joined outside the lock, because an ended job's thread may still be removing its flash file
    // and other callers needn't wait for that.
    for (const ThreadRegistry::Id thread : ended) (void)threads_.join(thread);
}

std::vector<Concrete_Job> FlashJobs::jobs() const {
    const std::lock_guard lock(jobs_mutex_);
    std::vector<Concrete_Job> copies;
    copies.reserve(m_jobs.size());
    for (const auto& [id, job] : m_jobs) copies.push_back(job);
    return copies;
}

// Hands out a copy, so the caller can read it without the lock while the job's thread updates the
// entry.
std::optional<Concrete_Job> FlashJobs::job(std::uint32_t id) const {
    const std::lock_guard lock(jobs_mutex_);
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end()) return std::nullopt;
    return found->second;
}

std::size_t FlashJobs::running() const {
    const std::lock_guard lock(jobs_mutex_);
    return static_cast<std::size_t>(
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& entry) { return entry.second.status == kJobRunning; }));
}

// Joins the threads of finished jobs as well as running ones. It works from a list taken at the
// start, so a job entered later isn't waited for.
void FlashJobs::wait_for_running_jobs() {
    struct Waited {
        std::uint32_t id;
        ThreadRegistry::Id thread;
        bool running;
    };
    std::vector<Waited> threads;
    {
        const std::lock_guard lock(jobs_mutex_);
        for (auto& [id, job] : m_jobs)
            if (job.thread) {
                threads.push_back({id, *job.thread, job.status == kJobRunning});
                job.thread.reset();
            }
    }
    // The lock must be free here: a running job needs jobs_mutex_ in finish(), and joining it with
    // the lock held would deadlock.
    for (const Waited& waited : threads) {
        if (waited.running) Log::DebugPrint("Waiting for flash update job %u to end", waited.id);
        (void)threads_.join(waited.thread);
    }
}

void FlashJobs::clear() {
    const std::lock_guard lock(jobs_mutex_);
    // Only the table is emptied; the in-progress flags and the job file stay as they are.
    m_jobs.clear();
}

std::string SaveConcreteJobInfo(const Concrete_Job& job) {
    // Apart from the description, the six lines need at most 155 characters: 70 for seven ids, 45
    // of fixed text and 40 for time, status and result. With a full description of 1023 that still
    // fits in 1280.
    char lines[kDescriptionSize + 256];
    std::snprintf(lines, sizeof lines, "%u#ID=%u\n%u#DESC=%s\n%u#TOLSC=%" PRIu64 "\n%u#STATUS=%u\n%u#RESULT=%u\n%u#END=1\n",
                  job.id, job.id, job.id, job.description.c_str(), job.id, job.time_of_last_state_change, job.id,
                  job.status, job.id, job.result, job.id);
    return lines;
}

void FlashJobs::SerializeConcreteJobInfo() {
    const std::lock_guard lock(jobs_mutex_);
    serialize_locked();
}

// The file is written whole in one pass: each job's keys are unique, so
// this is the file that setting them one by one would give.
void FlashJobs::serialize_locked() {
    // The caller must hold jobs_mutex_; SerializeConcreteJobInfo() takes it for callers outside. A
    // failure to open or write is only logged, and the jobs in memory are unaffected.
    Log::DebugPrint("Entering SerializeConcreteJobToPrefFile");
    std::string text;
    for (const auto& [id, job] : m_jobs) text += SaveConcreteJobInfo(job);
    const brenik::files::Fd fd = state::open_or_create(kJobFileName);
    if (!fd.valid())
        Log::DebugPrint("PrefOpenPreferenceFile: Failed to open preference file for writing (%s).", kJobFileName);
    else if (!brenik::files::write_all(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                             text.size())))
        Log::LogError("Failed to write to preference file!");
    Log::DebugPrint("Exiting  SerializeConcreteJobToPrefFile");
}

void FlashJobs::DeserializeConcreteJobInfo() {
    std::FILE* file = PrefOpenPreferenceFile(kJobFileName);
    const std::lock_guard lock(jobs_mutex_);
    // The table is emptied before the file is checked, so a file that can't be opened leaves no
    // jobs. If reading stops at a bad line, the jobs completed before it are kept.
    m_jobs.clear();
    if (file == nullptr) {
        Log::LogError("PrefGetProperty: Failed to open preference file (%s).", kJobFileName);
        return;
    }
    (void)DeserializeConcreteJobToPrefFile(file, m_jobs);
    (void)PrefClosePreferenceFile(file);
}

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r";
    const std::size_t end = text.find_last_not_of(blanks);
    if (end == std::string_view::npos) return {};
    text = text.substr(0, end + 1);
    // The text has at least one non-blank character here, so the search can't fail.
    return text.substr(text.find_first_not_of(blanks));
}

bool older_than_kept(const Concrete_Job& job) {
    const std::uint64_t now = cim_now();
    // The first test keeps a time in the future from wrapping the unsigned subtraction into a huge
    // age; such a job is kept. An age of exactly 3,599,999,999 is kept too, and 3,600,000,000, one
    // hour, is dropped.
    return now > job.time_of_last_state_change && now - job.time_of_last_state_change > kJobFileKeepMicros;
}

// id "#" key "=" value, each field ending at "#", "=" or an apostrophe.
bool split_job_line(std::string_view line, std::string& id, std::string& key, std::string& value) {
    // For "17#STATUS=2", id_end is 2 and key_end is 9, giving "17", "STATUS" and "2". An empty id,
    // key or value is refused, and so is a wrong separator. Longer fields are cut to 63 characters
    // for the id and 255 for the key and value.
    constexpr std::string_view ends = "#='";
    const std::size_t id_end = line.find_first_of(ends);
    if (id_end == std::string_view::npos || id_end == 0 || line[id_end] != '#') return false;
    const std::size_t key_end = line.find_first_of(ends, id_end + 1);
    if (key_end == std::string_view::npos || key_end == id_end + 1 || line[key_end] != '=') return false;
    const std::string_view rest = line.substr(key_end + 1);
    const std::size_t value_end = std::min(rest.find_first_of(ends), rest.size());
    if (value_end == 0) return false;
    id = line.substr(0, std::min<std::size_t>(id_end, 63));
    key = line.substr(id_end + 1, std::min<std::size_t>(key_end - id_end - 1, 255));
    value = rest.substr(0, std::min<std::size_t>(value_end, 255));
    return true;
}

}  // namespace

bool DeserializeConcreteJobToPrefFile(std::FILE* file, std::map<std::uint32_t, Concrete_Job>& jobs) {
    char buffer[kPrefLineSize];
    // Collects one record's lines until its END line stores it. It isn't reset between records, so
    // each record must carry all its fields, as SaveConcreteJobInfo writes them.
    Concrete_Job job;
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        Log::DebugPrint("DeserializeConcreteJobToPrefFile: rBuffer before trimming %s", buffer);
        const std::string_view line = trimmed(buffer);
        Log::DebugPrint("DeserializeConcreteJobToPrefFile: rBuffer after trimming %s", std::string(line).c_str());
        if (line.empty()) continue;
        std::string id, key, value;
        if (!split_job_line(line, id, key, value)) {
            Log::LogError("PrefGetProperty: Failed to read preference file line.");
            return false;
        }
        const auto number = [](const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); };
        // The id comes from the part before "#", not from the value. Unknown keys are skipped,
        // text without leading digits reads as 0, and a later record with the same id replaces the
        // earlier one.
        if (key == "ID") job.id = static_cast<std::uint32_t>(number(id));
        else if (key == "DESC") job.description = value;
        else if (key == "TOLSC") job.time_of_last_state_change = number(value);
        else if (key == "STATUS") job.status = static_cast<std::uint32_t>(number(value));
        else if (key == "RESULT") job.result = static_cast<std::uint32_t>(number(value));
        else if (key == "END" && !older_than_kept(job)) jobs[job.id] = job;
    }
    // fgets returns null both at the end of the file and on a read error; only ferror tells them
    // apart.
    if (std::ferror(file)) {
        Log::LogError("PrefGetProperty: Failed to read preference file.");
        return false;
    }
    return true;
}

void FlashJobs::fill_for_tests(std::uint32_t first_id, std::uint32_t count, std::uint32_t status) {
    const std::lock_guard lock(jobs_mutex_);
    for (std::uint32_t i = 0; i < count; ++i) {
        Concrete_Job job;
        job.id = first_id + i;
        job.status = status;
        // Adding i makes each job newer than the one before even when the clock doesn't advance
        // between them. With ids 5, 6 and 7 in a finished state, drop_oldest_finished() picks 5
        // first.
        job.time_of_last_state_change = cim_now() + i;
        m_jobs[job.id] = std::move(job);
    }
}

}  // namespace provider
