// System information and process utilities.
#pragma once
#include <string>

// The program's version text: major.minor, " r." + revision when above 0, then "zt".
std::string VersioneProgramma();
