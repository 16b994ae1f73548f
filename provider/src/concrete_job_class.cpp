/*
 * Presents the jobs held in jobs_ as CIM instances, and only reads them. The two enumerations walk
 * the whole list, while the single lookup turns the InstanceID key back into a number and searches
 * for that job. Each instance is built on the path from makePath_ConcreteJob, so listed names and
 * instances carry the same key. Failures come back as a returned CmpiStatus, most often NOT_FOUND.
 */
#include "concrete_job_class.h"

#include "class_handlers.h"
#include "provider_log.h"
#include "text_functions.h"

#include <cstdio>

namespace {

using Log = Brenik_NIC_Utils;

// The job number as decimal text, the form the key takes. Returning a std::string copies it out of
// the local buffer.
std::string id_text(std::uint32_t id) {
    char text[provider::kNumberText];
    (void)provider::utoa(id, text);
    return text;
}

CmpiStatus not_found() { return CmpiStatus(CMPI_RC_ERR_NOT_FOUND); }

}  // namespace

// Maps the internal status to the values of the CIM JobState property: 4 is running, 7 completed
// and 10 exception. Any status other than running or done is reported as 10, so a new internal
// status needs its own case here if it is not a failure.
CMPIUint16 job_state_of(std::uint32_t status) {
    switch (status) {
    case provider::kJobRunning: return 4;
    case provider::kJobDone: return 7;
    default: return 10;
    }
}

// The requested class name is ignored: the path always names kConcreteJobClass, whatever class the
// request was made for. The key depends on the job's number alone.
CmpiObjectPath ConcreteJobClass::makePath_ConcreteJob(const char*, const char* nameSpace, std::uint32_t jobId,
                                                      const provider::Concrete_Job&) const {
    CmpiObjectPath path = broker_.newObjectPath(nameSpace, kConcreteJobClass);
    path.setKey("InstanceID", id_text(jobId));
    return path;
}

CmpiStatus ConcreteJobClass::enumInstanceNames_ConcreteJob(const CmpiContext&, CmpiResult& result,
                                                           const CmpiObjectPath& path) const {
    Log::DebugPrint("Entering enumInstanceNames_ConcreteJob");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstanceNames_ConcreteJob", path, failed);
    // The names are read before the first result is returned, so a failure here leaves no partial
    // list. With no jobs the loop does nothing and the answer is OK.
    if (!names) return failed;
    for (const provider::Concrete_Job& job : jobs_.jobs())
        result.returnData(makePath_ConcreteJob(names->class_name.c_str(), names->name_space.c_str(), job.id, job));
    Log::DebugPrint("Exiting  enumInstanceNames_ConcreteJob");
    return CmpiStatus();
}

CmpiInstance ConcreteJobClass::makeInstance_ConcreteJob(const char* className, const char* nameSpace,
                                                        const char** properties, std::uint32_t jobId,
                                                        const provider::Concrete_Job& job) const {
    CmpiInstance instance = broker_.newInstance(makePath_ConcreteJob(className, nameSpace, jobId, job));
    static const char* keys[] = {"InstanceID", nullptr};
    // The filter must be in place before the properties are set, because it acts on the
    // setProperty calls that follow. Naming InstanceID as a key keeps it in the instance even when
    // the client's list omits it. Without a list no filter is set and all the properties appear.
    if (properties != nullptr) instance.setPropertyFilter(properties, keys);
    const std::string key = id_text(jobId);
    Log::DebugPrint("makeInstance_ConcreteJob(): Before sInstanceID = %s", key.c_str());
    instance.setProperty("InstanceID", key);
    Log::DebugPrint("makeInstance_ConcreteJob(): After sInstanceID = %s", key.c_str());
    instance.setProperty("Name", job.description);
    Log::DebugPrint("makeInstance_ConcreteJob(): After Name = %s", job.description.c_str());
    // Converted once, so the property and the log line show the same CIM value, not the internal
    // status.
    const CMPIUint16 state = job_state_of(job.status);
    instance.setProperty("JobState", state);
    Log::DebugPrint("makeInstance_ConcreteJob(): After State = %u", static_cast<unsigned>(state));
    instance.setProperty("TimeOfLastStateChange", broker_.newDateTime(job.time_of_last_state_change, false));
    Log::DebugPrint("makeInstance_ConcreteJob(): After TimeOfLastStateChange");
    instance.setProperty("TimeBeforeRemoval", broker_.newDateTime(kJobRemovalInterval));
    Log::DebugPrint("makeInstance_ConcreteJob(): After TimeBeforeRemoval");
    return instance;
}

CmpiStatus ConcreteJobClass::enumInstances_ConcreteJob(const CmpiContext&, CmpiResult& result,
                                                       const CmpiObjectPath& path, const char** properties) const {
    Log::DebugPrint("Entering enumInstances_ConcreteJob");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstances_ConcreteJob", path, failed);
    if (!names) return failed;
    // Each job goes through the same builder as the single lookup, so both show the same
    // properties for a given filter.
    for (const provider::Concrete_Job& job : jobs_.jobs())
        result.returnData(
            makeInstance_ConcreteJob(names->class_name.c_str(), names->name_space.c_str(), properties, job.id, job));
    Log::DebugPrint("Exiting  enumInstances_ConcreteJob");
    return CmpiStatus();
}

CmpiStatus ConcreteJobClass::getInstance_ConcreteJob(const CmpiContext&, CmpiResult& result,
                                                     const CmpiObjectPath& path, const char** properties,
                                                     bool returnInstance) const {
    Log::DebugPrint("Entering getInstance_ConcreteJob");
    CmpiStatus failed;
    const auto key = provider::read_handler_key("getInstance_ConcreteJob", path, "InstanceID", failed);
    // A key that could not be read returns the object manager's own status, while one of another
    // type than string leaves `failed` OK and becomes NOT_FOUND on the next line.
    if (!failed.ok()) return failed;
    if (!key) return not_found();
    std::uint32_t id = 0;
    // Only a result of 1 means that `id` was filled in. Text that is no number is answered like an
    // unknown job, but is logged as an error.
    if (provider::atou(key->c_str(), id) != 1) {
        Log::LogError("getInstance_ConcreteJob: Error invalid key InstanceID for ConcreteJob =%s!", key->c_str());
        return not_found();
    }
    const auto job = jobs_.job(id);
    if (!job) {
        Log::DebugPrint("getInstance_ConcreteJob - could not find the ConcreteJob with InstanceID = %u", id);
        return not_found();
    }
    // The class name and namespace are needed only to build the instance, so a pure existence
    // check succeeds without reading them.
    if (returnInstance) {
        const auto names = provider::read_handler_names("getInstance_ConcreteJob", path, failed);
        // Answers NOT_FOUND, where the enumerations pass on the status itself. The original code
        // is still in the log line written by read_handler_names.
        if (!names) return not_found();
        // The key in the reply is written afresh from the parsed number, not copied from the
        // request's text.
        result.returnData(
            makeInstance_ConcreteJob(names->class_name.c_str(), names->name_space.c_str(), properties, id, *job));
    }
    return CmpiStatus();
}
