// Placeholder until the system-information module lands.
#include "services/mWindows.h"

std::string VersioneProgramma() { return "1.0zt"; }
