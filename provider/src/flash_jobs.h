// Flash-update jobs: an adapter's flash update run on a thread of the
// provider's own while the client's call returns at once. Each job is a
// record in the job map (shown by the job class), the adapter's
// flash-in-progress flag keeps a second job of that adapter out, and every
// change of a job rewrites the job file. The map, the flags and the job
// file are kept behind one mutex; a job thread takes it only for its final
// update. Clean-up waits for every running job: a flash is never cut off.
#pragma once

#include "threads.h"

#include "cmpiwrap/objects.h"
#include "morix/common2.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace provider {

inline constexpr const char* kJobFileName = "brnk_adapter_provider.config";
inline constexpr std::uint32_t kJobIdRange = 65535;

// Job status and protocol kind.
inline constexpr std::uint32_t kJobRunning = 0;
inline constexpr std::uint32_t kJobFailed = 1;
inline constexpr std::uint32_t kJobDone = 2;
enum class JobProtocol : std::uint32_t { nic = 0, fc = 1, iscsi = 2 };

// One flash-update job. An FC job keeps its own copy of the device record:
// the adapter tree it came from may be replaced while the job runs.
struct Concrete_Job {
    std::uint32_t id = 0;
    std::string description;
    std::uint64_t time_of_last_state_change = 0;  // microseconds since 1970
    std::optional<ThreadRegistry::Id> thread;
    std::uint32_t status = kJobRunning;
    std::uint32_t result = 0;
    JobProtocol protocol = JobProtocol::nic;
    std::uint32_t nic_adapter_index = 0;
    std::string flash_file;  // host path of the image
    std::shared_ptr<const MORIX_SDMDevice> fc_device;
    std::uint32_t iscsi_device_instance = 0;
    std::int32_t update_options = 0;
    std::string adapter_serial_number;
};

// The current time as a CIM date-time point: microseconds since 1970.
std::uint64_t cim_now();

class FlashJobs {
public:
    // The threads of the jobs are `threads`' own, which outlives this.
    explicit FlashJobs(ThreadRegistry& threads) : threads_(threads) {}
    FlashJobs(const FlashJobs&) = delete;
    FlashJobs& operator=(const FlashJobs&) = delete;

    // A job id not in the map (0 to 65534) from the C library's generator.
    // A full map first gives up its oldest finished job; nullopt when every
    // job still runs.
    std::optional<std::uint32_t> PickNextJobId();

    // Flash-in-progress flags by adapter serial number (missing: false).
    bool flash_in_progress(const std::string& serial_number) const;
    void set_flash_in_progress(const std::string& serial_number, bool running);

    // Enter a job and start its thread; the job path gets its InstanceID.
    // False when the thread cannot be started: the job is then recorded as
    // failed and the adapter's flag cleared.
    bool StartNICFlashUpdateThread(std::uint32_t adapter_index, const std::string& flash_file, std::int32_t options,
                                   std::uint32_t job_id, const std::string& serial_number, CmpiObjectPath& job_path);
    bool StartFCFlashUpdateThread(const MORIX_SDMDevice& device, const std::string& flash_file, std::int32_t options,
                                  std::uint32_t job_id, const std::string& serial_number, CmpiObjectPath& job_path);
    bool StartiSCSIFlashUpdateThread(std::uint32_t device_instance, const std::string& flash_file,
                                     std::int32_t options, std::uint32_t job_id, const std::string& serial_number,
                                     CmpiObjectPath& job_path);

    // Copies of the jobs in ascending id order, and of one job.
    std::vector<Concrete_Job> jobs() const;
    std::optional<Concrete_Job> job(std::uint32_t id) const;
    std::size_t running() const;

    // Waits for every running job (one log line each) and joins its thread.
    void wait_for_running_jobs();
    // Forgets every job (the provider's end).
    void clear();

    // Writes the job file (every job in ascending id order).
    void SerializeConcreteJobInfo();
    // Reads the job file back into the map (jobs an hour old or older are
    // left out).
    void DeserializeConcreteJobInfo();

    // For tests: runs in each job thread before its update call.
    static void set_before_update(std::function<void(const Concrete_Job&)> hook);
    // For tests: fills the map with `count` jobs of that status (ids from
    // `first_id`), without writing the job file.
    void fill_for_tests(std::uint32_t first_id, std::uint32_t count, std::uint32_t status);

private:
    bool start(Concrete_Job job, CmpiObjectPath& job_path);
    void run(Concrete_Job job);
    void finish(Concrete_Job& job, std::uint32_t result);
    void reap_finished();
    bool drop_oldest_finished();
    void serialize_locked();

    ThreadRegistry& threads_;
    mutable std::mutex jobs_mutex_;
    std::map<std::uint32_t, Concrete_Job> m_jobs;
    std::map<std::string, bool> gbFlashUpdateInProgress;
};

// The job file's text of a map (what SerializeConcreteJobInfo writes) and
// one job's six lines.
std::string SaveConcreteJobInfo(const Concrete_Job& job);
// Reads a job file's text into a map (what DeserializeConcreteJobInfo
// does); false on a line it cannot read.
bool DeserializeConcreteJobToPrefFile(std::FILE* file, std::map<std::uint32_t, Concrete_Job>& jobs);

}  // namespace provider
