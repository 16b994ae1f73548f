// The text of the provider's schema (Brenik_Adapter_Provider.mof), compiled
// in for the query tool, the tests, fuzz targets and benchmarks.
#pragma once

namespace provider {

extern const char* const kProviderMof;

}  // namespace provider
