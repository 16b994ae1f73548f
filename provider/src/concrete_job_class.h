// The flash-job class (Brenik_Adapter_ConcreteJob2): one instance per job
// of the provider's job map, with its description, state and time stamps,
// keyed by the job id. The adapter methods that start a job return a path
// of this class.
#pragma once

#include "flash_jobs.h"

#include "cmpiwrap/broker.h"

inline constexpr const char* kConcreteJobClass = "Brenik_Adapter_ConcreteJob2";
// TimeBeforeRemoval: thirty minutes.
inline constexpr const char* kJobRemovalInterval = "00000000003000.000000:000";

// JobState of a job status: 4 running, 7 done, 10 failed.
CMPIUint16 job_state_of(std::uint32_t status);

class ConcreteJobClass {
public:
    ConcreteJobClass(const CmpiBroker& broker, const provider::FlashJobs& jobs) : broker_(broker), jobs_(jobs) {}

    CmpiObjectPath makePath_ConcreteJob(const char* className, const char* nameSpace, std::uint32_t jobId,
                                        const provider::Concrete_Job& job) const;
    CmpiStatus enumInstanceNames_ConcreteJob(const CmpiContext& context, CmpiResult& result,
                                             const CmpiObjectPath& path) const;
    CmpiInstance makeInstance_ConcreteJob(const char* className, const char* nameSpace, const char** properties,
                                          std::uint32_t jobId, const provider::Concrete_Job& job) const;
    CmpiStatus enumInstances_ConcreteJob(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                         const char** properties) const;
    CmpiStatus getInstance_ConcreteJob(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                                       const char** properties, bool returnInstance) const;

private:
    CmpiBroker broker_;
    const provider::FlashJobs& jobs_;
};
