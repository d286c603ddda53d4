#include "platform/qt/InterfacciaQt.h"

#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QMessageBox>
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

}  // namespace

bool SchermoDisponibile() { return Impostata("DISPLAY") || Impostata("WAYLAND_DISPLAY"); }

void PreparaPiattaformaQt() {
  if (!SchermoDisponibile() && !Impostata("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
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

bool DomandeQt::Chiedi(TipoDomanda, const std::string& titolo, const std::string& testo) {
  return QMessageBox::question(QApplication::activeWindow(), Q(titolo), Q(testo),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void DomandeQt::Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(Q(titolo));
  box.setText(Q(testo));
  switch (icona) {
    case IconaMessaggio::Informazione: box.setIcon(QMessageBox::Information); break;
    case IconaMessaggio::Critico: box.setIcon(QMessageBox::Critical); break;
    case IconaMessaggio::Avviso: box.setIcon(QMessageBox::Warning); break;
    case IconaMessaggio::Nessuna: box.setIcon(QMessageBox::NoIcon); break;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

std::optional<std::string> DomandeQt::ChiediTesto(const std::string& titolo, const std::string& richiesta,
                                                  const std::string& predefinito) {
  bool ok = false;
  QString t = QInputDialog::getText(QApplication::activeWindow(), Q(titolo), Q(richiesta), QLineEdit::Normal,
                                    Q(predefinito), &ok);
  if (!ok) return std::nullopt;
  return t.toStdString();
}
