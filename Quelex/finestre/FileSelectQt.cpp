// The pickers on Qt's file dialogs. See the header.
#include "Quelex/finestre/FileSelectQt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <algorithm>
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

// The columns of a picker in the program's language and regional settings, where the toolkit
// takes the machine's: the type of a folder or a drive in words of the program's language (the
// toolkit's translations have none for them), a size in KB, MB or GB with a decimal comma, the
// time of the last change as dd/mm/yyyy hh:mm, with no month's name.
class ColonneNellaLingua : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& indice, int ruolo) const override {
    auto* modello = qobject_cast<QFileSystemModel*>(sourceModel());
    if (ruolo != Qt::DisplayRole || !modello || indice.column() < 1 || indice.column() > 3)
      return QIdentityProxyModel::data(indice, ruolo);
    const QModelIndex origine = mapToSource(indice);
    const QFileInfo f = modello->fileInfo(origine);
    switch (indice.column()) {
      case 1:
        return f.isDir() ? QString() : Q(TestoDimensione(static_cast<uint64_t>(f.size())));
      case 2:
        if (f.isRoot()) return QStringLiteral("Unità");
        if (f.isDir()) return QStringLiteral("Cartella");
        return QIdentityProxyModel::data(indice, ruolo);
      default:
        return f.lastModified().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }
  }
};

// The time column holds the whole of what it shows, the year never cut, and the name column, the
// widest, gives up what the columns need beyond the view's width (down to half its own).
void AdattaColonneDelPicker(QTreeView* vista) {
  QHeaderView* intestazioni = vista->header();
  if (intestazioni->count() < 4) return;
  // The size of a cell holding such a time, as the view's style gives it to a drawn cell.
  QStyleOptionViewItem cella;
  cella.initFrom(vista);
  cella.features = QStyleOptionViewItem::HasDisplay;
  cella.text = QStringLiteral("00/00/0000 00:00");
  cella.font = vista->font();
  cella.fontMetrics = vista->fontMetrics();
  const int serve = vista->style()->sizeFromContents(QStyle::CT_ItemViewItem, &cella, QSize(), vista).width();
  if (intestazioni->sectionSize(3) < serve) intestazioni->resizeSection(3, serve);
  const int oltre = intestazioni->length() - vista->viewport()->width();
  if (oltre > 0) {
    const int nome = intestazioni->sectionSize(0);
    intestazioni->resizeSection(0, std::max(nome / 2, nome - oltre));
  }
}

// Fits the columns whenever the view takes a new width: when it is first shown, when the rows
// bring a scroll bar, when the user resizes the dialog.
class AdattaAllaLarghezza : public QObject {
 public:
  explicit AdattaAllaLarghezza(QTreeView* vista) : QObject(vista), vista_(vista) {
    vista->viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject* oggetto, QEvent* e) override {
    if (e->type() == QEvent::Resize && oggetto == vista_->viewport()) AdattaColonneDelPicker(vista_);
    return false;
  }

 private:
  QTreeView* vista_;
};

void ColonneDelPicker(QFileDialog& d) {
  d.setProxyModel(new ColonneNellaLingua(&d));
  if (auto* vista = d.findChild<QTreeView*>(QStringLiteral("treeView"))) new AdattaAllaLarghezza(vista);
}

}  // namespace

std::string TestoDimensione(uint64_t byte) {
  if (byte < 1024) return std::to_string(byte) + " byte";
  const char* unita[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(byte) / 1024;
  size_t u = 0;
  while (v >= 1024 && u + 1 < std::size(unita)) v /= 1024, ++u;
  return S(QLocale(QLocale::Italian, QLocale::Italy).toString(v, 'f', v < 100 ? 1 : 0)) + " " + unita[u];
}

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
  ColonneDelPicker(d);
  const bool salva = modo >= 2;
  d.setAcceptMode(salva ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(modo == 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (modo == 2) d.setOption(QFileDialog::DontConfirmOverwrite);
  QStringList filtri;
  // A filter the toolkit knows ("All Files (*)") takes its words in the dialog's language.
  for (const std::string& f : FiltriDialogo(filtro)) filtri << QCoreApplication::translate("QFileDialog", f.c_str());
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
  QFileDialog d(proprietario, Q(titolo), Q(inizio));
  d.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  d.setFileMode(QFileDialog::Directory);
  ColonneDelPicker(d);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return "";
  const QString scelta = d.selectedFiles().front();
  if (scelta.isEmpty()) return "";
  std::string cartella = S(QDir::cleanPath(scelta));
  if (cartella.back() != '/') cartella += '/';
  return cartella;
}

}  // namespace Quelex
