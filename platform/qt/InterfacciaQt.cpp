#include "platform/qt/InterfacciaQt.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>

#include "platform/Eventi.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool Impostata(const char* nome) {
  const char* v = std::getenv(nome);
  return v && *v;
}

QtMessageHandler& GestorePrecedente() {
  static QtMessageHandler g = nullptr;
  return g;
}

std::function<void(const std::string&)>& Destinazione() {
  static std::function<void(const std::string&)> d;
  return d;
}

// A run without a session (cron, a service) has no XDG_RUNTIME_DIR; the toolkit then takes a
// folder of its own and says so on standard error at every start. That notice is all it drops:
// every other message goes to the destination when one is set, else on to the handler that was
// there before.
void FiltraMessaggi(QtMsgType tipo, const QMessageLogContext& contesto, const QString& testo) {
  if (tipo == QtWarningMsg && testo.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (Destinazione()) {
    Destinazione()(testo.toStdString());
    if (tipo != QtFatalMsg) return;
  }
  if (GestorePrecedente()) GestorePrecedente()(tipo, contesto, testo);
}

void InstallaFiltro() {
  if (!GestorePrecedente()) GestorePrecedente() = qInstallMessageHandler(FiltraMessaggi);
}

}  // namespace

bool SchermoDisponibile() { return Impostata("DISPLAY") || Impostata("WAYLAND_DISPLAY"); }

void PreparaPiattaformaQt() {
  if (!SchermoDisponibile() && !Impostata("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  InstallaFiltro();
}

void DirottaMessaggiQt(std::function<void(const std::string&)> destinazione) {
  InstallaFiltro();
  Destinazione() = std::move(destinazione);
}

void InstallaEventiQt() {
  // The message loop runs at most once every 20 ms however often a long operation yields (the
  // update run yields at every log line, folder and file): input is still taken at once to the
  // eye, and the windows are not redrawn for every small step, which would make a run with its
  // window shown many times slower than the same run with it hidden.
  ImpostaCedi([] {
    if (!QCoreApplication::instance()) return;
    static std::chrono::steady_clock::time_point ultima{};
    const auto ora = std::chrono::steady_clock::now();
    if (ultima != std::chrono::steady_clock::time_point{} && ora - ultima < std::chrono::milliseconds(20)) return;
    QCoreApplication::processEvents();
    ultima = std::chrono::steady_clock::now();
  });
  ImpostaAttesa([](uint32_t ms) {
    if (!QCoreApplication::instance()) {
      QEventLoop().processEvents();
      return;
    }
    QEventLoop ciclo;
    QTimer::singleShot(static_cast<int>(ms), &ciclo, &QEventLoop::quit);
    ciclo.exec();
  });
  ImpostaBip([] { QApplication::beep(); });
}

std::pair<std::string, std::string> TestiSiNo(int32_t lingua) {
  switch (lingua) {
    case 2: return {"Yes", "No"};
    case 3: return {"Sí", "No"};
    case 4: return {"Oui", "Non"};
    default: return {"Sì", "No"};
  }
}

std::pair<std::string, std::string> TestiOkAnnulla(int32_t lingua) {
  switch (lingua) {
    case 2: return {"OK", "Cancel"};
    case 3: return {"Aceptar", "Cancelar"};
    case 4: return {"OK", "Annuler"};
    default: return {"OK", "Annulla"};
  }
}

namespace {

QMessageBox::Icon IconaQt(IconaMessaggio icona) {
  switch (icona) {
    case IconaMessaggio::Informazione: return QMessageBox::Information;
    case IconaMessaggio::Critico: return QMessageBox::Critical;
    case IconaMessaggio::Avviso: return QMessageBox::Warning;
    case IconaMessaggio::Domanda: return QMessageBox::Question;
    case IconaMessaggio::Nessuna: break;
  }
  return QMessageBox::NoIcon;
}

// A box as wide as its title needs: a short text makes a narrow box, whose title the window
// manager would cut ("M… io"). Room for the title in a frame's bolder font, and for the frame's
// icon and buttons beside it.
void LargaQuantoIlTitolo(QMessageBox& box) {
  auto* griglia = qobject_cast<QGridLayout*>(box.layout());
  if (!griglia) return;
  QFont grassetto = box.font();
  grassetto.setBold(true);
  const int larghezza = QFontMetrics(grassetto).horizontalAdvance(box.windowTitle()) * 5 / 4 + 160;
  griglia->addItem(new QSpacerItem(larghezza, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), griglia->rowCount(), 0, 1,
                   griglia->columnCount());
}

// The main window a box that does not wait is shown over and owned by: the one the active window
// belongs to (a box or a menu open over it), else the one in view; none, a window of its own. Not
// a box or a menu, which may close first and would take it along.
QWidget* FinestraPrincipale() {
  for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
    if (qobject_cast<QMainWindow*>(w)) return w;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

}  // namespace

DomandeQt::DomandeQt(std::function<int32_t()> lingua) : lingua_(std::move(lingua)) {}

int32_t DomandeQt::Lingua() const { return lingua_ ? lingua_() : 1; }

bool DomandeQt::Chiedi(TipoDomanda tipo, const std::string& titolo, const std::string& testo) {
  return ChiediConIcona(tipo, titolo, testo, IconaMessaggio::Nessuna);
}

// The buttons are named here, not by the toolkit, whose texts would be in its own language.
bool DomandeQt::ChiediConIcona(TipoDomanda, const std::string& titolo, const std::string& testo,
                               IconaMessaggio icona) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(Q(titolo));
  box.setText(Q(testo));
  box.setIcon(IconaQt(icona));
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  const auto [si, no] = TestiSiNo(Lingua());
  box.button(QMessageBox::Yes)->setText(Q(si));
  box.button(QMessageBox::No)->setText(Q(no));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  LargaQuantoIlTitolo(box);
  return box.exec() == QMessageBox::Yes;
}

void DomandeQt::PreparaMessaggio(QMessageBox& box, const std::string& titolo, const std::string& testo,
                                 IconaMessaggio icona) const {
  box.setWindowTitle(Q(titolo));
  box.setText(Q(testo));
  box.setIcon(IconaQt(icona));
  box.setStandardButtons(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(Q(TestiOkAnnulla(Lingua()).first));
  LargaQuantoIlTitolo(box);
}

void DomandeQt::Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) {
  QMessageBox box(QApplication::activeWindow());
  PreparaMessaggio(box, titolo, testo, icona);
  box.exec();
}

// Shown over the main window and owned by it, gone once closed.
void DomandeQt::MessaggioSenzaAttesa(const std::string& titolo, const std::string& testo, IconaMessaggio icona) {
  auto* box = new QMessageBox(FinestraPrincipale());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  PreparaMessaggio(*box, titolo, testo, icona);
  box->show();
}

std::optional<std::string> DomandeQt::ChiediTesto(const std::string& titolo, const std::string& richiesta,
                                                  const std::string& predefinito) {
  QInputDialog box(QApplication::activeWindow());
  box.setWindowTitle(Q(titolo));
  box.setLabelText(Q(richiesta));
  box.setTextValue(Q(predefinito));
  const auto [ok, annulla] = TestiOkAnnulla(Lingua());
  box.setOkButtonText(Q(ok));
  box.setCancelButtonText(Q(annulla));
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.textValue().toStdString();
}
