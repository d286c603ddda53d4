// The language of the export tool's windows. Every text of the program is Italian; the
// toolkit's own texts (the labels and buttons of the file and folder pickers, the menu of a text
// box, the standard buttons) come in the same language from the toolkit's translations, which
// the system's Qt 6 translation package installs in the toolkit's translations folder.
#pragma once
#include <cstdint>
#include <string>

class QTranslator;

namespace Quelex {

// The language of the program's texts, numbered as the platform's box texts are (1 Italian,
// 2 English, 3 Spanish, 4 French).
constexpr int32_t LinguaQuelex = 1;

// "it", "en", "es" or "fr" for languages 1 to 4; "it" for any other.
std::string CodiceLingua(int32_t lingua);

// Installs in the application the toolkit's translations of its own texts for the language
// (qtbase_<code>.qm); nullptr, with a log line naming the file and the package, when they cannot
// be loaded, and the toolkit's texts then stay in English. The translator belongs to the
// application.
QTranslator* CaricaTraduzioniQt(int32_t lingua);

}  // namespace Quelex
