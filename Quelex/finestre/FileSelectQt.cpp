// The pickers on Qt's file dialogs. See the header.
#include "Quelex/finestre/FileSelectQt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>

#include "Quelex/FileSelect.h"
#include "Quelex/finestre/Layout.h"
#include "platform/Domande.h"

namespace Quelex {

namespace {

std::string CartellaCorrente() {
  std::error_code ec;
  std::string c = std::filesystem::current_path(ec).string();
  return ec ? std::string() : c;
}

}  // namespace

std::string ScegliFile(QWidget* proprietario, const std::string& filtro, const std::string& estensione, int modo,
                       const std::string& titolo, const std::string& nomeIniziale,
                       const std::string& cartellaIniziale, int numeroFiltro) {
  if (modo < 0 || modo > 3) return "";
  std::string nome = nomeIniziale, cartella = cartellaIniziale;
  if (nome.find('/') != std::string::npos) {
    cartella = CartellaDaPercorso(nome);
    nome = NomeDaPercorso(nome);
  }
  if (cartella.empty()) cartella = CartellaCorrente();

  QFileDialog d(proprietario, Q(titolo), Q(cartella));
  // The toolkit's own dialog, whose texts come in the program's language (a desktop's dialog
  // would speak the desktop's).
  d.setOption(QFileDialog::DontUseNativeDialog);
  const bool salva = modo >= 2;
  d.setAcceptMode(salva ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(modo == 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (modo == 2) d.setOption(QFileDialog::DontConfirmOverwrite);
  QStringList filtri;
  for (const std::string& f : FiltriDialogo(filtro)) filtri << Q(f);
  if (!filtri.isEmpty()) {
    d.setNameFilters(filtri);
    if (numeroFiltro >= 1 && numeroFiltro <= filtri.size()) d.selectNameFilter(filtri[numeroFiltro - 1]);
  }
  if (!estensione.empty()) d.setDefaultSuffix(Q(estensione.front() == '.' ? estensione.substr(1) : estensione));
  if (!nome.empty()) d.selectFile(Q(nome));
  for (;;) {
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return "";
    const QString scelto = d.selectedFiles().front();
    // Mode 1 takes a missing file only when the user agrees to its creation; creating it is the
    // caller's work.
    if (modo == 1 && !QFileInfo::exists(scelto) &&
        !Domande().ChiediConIcona(TipoDomanda::Generica, S(d.windowTitle()),
                                  S(scelto) + "\nIl file non esiste. Crearlo?", IconaMessaggio::Domanda))
      continue;
    return S(scelto);
  }
}

std::string ScegliCartella(QWidget* proprietario, const std::string& titolo, const std::string& cartellaIniziale) {
  const std::string inizio =
      !cartellaIniziale.empty() && QFileInfo(Q(cartellaIniziale)).isDir() ? cartellaIniziale : CartellaCorrente();
  const QString scelta = QFileDialog::getExistingDirectory(proprietario, Q(titolo), Q(inizio),
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (scelta.isEmpty()) return "";
  std::string cartella = S(QDir::cleanPath(scelta));
  if (cartella.back() != '/') cartella += '/';
  return cartella;
}

}  // namespace Quelex
