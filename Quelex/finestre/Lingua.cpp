// The language of the export tool's windows. See the header.
#include "Quelex/finestre/Lingua.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "Quelex/finestre/Layout.h"
#include "services/mLog.h"

namespace Quelex {

std::string CodiceLingua(int32_t lingua) {
  switch (lingua) {
    case 2: return "en";
    case 3: return "es";
    case 4: return "fr";
    default: return "it";
  }
}

QTranslator* CaricaTraduzioniQt(int32_t lingua) {
  auto* app = QCoreApplication::instance();
  if (!app) return nullptr;
  const QString cartella = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QString nome = "qtbase_" + Q(CodiceLingua(lingua));
  auto* traduzioni = new QTranslator(app);
  if (!traduzioni->load(nome, cartella)) {
    delete traduzioni;
    ScriviLog("Traduzioni dei dialoghi non trovate: " + S(cartella) + "/" + S(nome) +
              ".qm (pacchetto qt6-translations-l10n); i dialoghi dei file restano in inglese");
    return nullptr;
  }
  app->installTranslator(traduzioni);
  // The toolkit's words that come from the language of its locale (the type of a file in the
  // pickers) too.
  QLocale::setDefault(QLocale(Q(CodiceLingua(lingua))));
  return traduzioni;
}

}  // namespace Quelex
