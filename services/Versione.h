// The version of the program, in one place: major, minor and revision (this release: 4.00.0039).
#pragma once

inline constexpr int kVersioneMaggiore = 4;
inline constexpr int kVersioneMinore = 0;
inline constexpr int kVersioneRevisione = 39;
