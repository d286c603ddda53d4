// The version of the program, in one place: major, minor and revision.
#pragma once

inline constexpr int kVersioneMaggiore = 1;
inline constexpr int kVersioneMinore = 0;
inline constexpr int kVersioneRevisione = 0;
