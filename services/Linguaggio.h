// The numbered texts of Programma in its four languages: 1 Italian, 2 English, 3 Spanish (a few
// texts only), 4 French. TestoLingua gives the text of an id in the current language, or the
// placeholder "*** * ***" when that language has none.
#pragma once
#include <cstdint>
#include <string>

std::string TestoLingua(int32_t id);
// The same for a given language.
std::string TestoLinguaIn(int32_t id, int32_t lingua);
// The status text of a new version installed in its window, followed by the version.
inline constexpr int32_t kTestoProgrammaAggiornato = 168;
