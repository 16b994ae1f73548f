// The reports this file held now live in xml_version.cpp (SFP checks) and
// xml_converged.cpp (Glenwick feature state).
#include "morix/xml_checks.h"
