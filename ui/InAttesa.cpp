/*
 * Implements the InAttesa calls. Most of them return a fixed value or do nothing. The user name
 * and the free space come from the environment and the disk. The message, command, light and
 * debug-menu calls read the run-state through Stato() and drive the main window through
 * Finestra().
 */
#include "ui/InAttesa.h"

#include <cstdlib>

#include "platform/FileSystem.h"
#include "services/Stato.h"
#include "services/mLog.h"

namespace InAttesa {

bool IstanzaGiaAttivaDisponibile() { return false; }

void LeggiInstallazione() {}
bool IstanzaGiaAttiva() { return false; }
void ImpostaPriorita(int16_t) {}
std::string SistemaOperativo() { return "Linux"; }
bool SistemaOperativoVecchio() { return false; }

// The first variable that is set and not empty wins: with USERNAME unset and USER=x, the result is
// "x".
std::string NomeUtente() {
  for (const char* nome : {"USERNAME", "USER", "LOGNAME"}) {
    const char* v = std::getenv(nome);
    if (v && *v) return v;
  }
  return "";
}

// Divides by 1048576 bytes to the MB, so 2147483648 bytes gives 2048.0. When SpazioLiberoByte
// yields nothing, the result is 1000.0.
double SpazioLiberoMB(const std::string& cartella) {
  auto byte = SpazioLiberoByte(cartella);
  return byte ? static_cast<double>(*byte) / 1048576.0 : 1000.0;
}

std::string LeggiValoreRegistro(const std::string&) { return ""; }
void ScriviValoreRegistro(const std::string&, const std::string&) {}

// A run that is not interactive shows no box, and logs "titolo: testo" instead.
void MostraMessaggio(const std::string& titolo, const std::string& testo) {
  if (Stato().Interattivo)
    Finestra().MostraNotizia(titolo, testo);
  else
    ScriviLog(titolo + ": " + testo);
}

// While a process runs, these menus are disabled and the other services menu and the three buttons
// are hidden. They return once ProcessoInCorso is false and this is called again.
void AbilitaComandi() {
  if (!Stato().Interattivo) return;
  bool libero = !Stato().ProcessoInCorso;
  for (const char* m : {"MIntra_Day", "MGeneral", "MPuntointerrogativo", "MLingua", "M_FILE"})
    Finestra().ImpostaMenuAbilitato(m, libero);
  Finestra().ImpostaMenuVisibile("M_ALTRI_SERVIZI", libero);
  for (const char* b : {"ucDownloadDati", "ucAggiornamentoManuale", "ucVisualizzaDati"})
    Finestra().ImpostaPulsanteVisibile(b, libero);
}

void SemaforoConnessione(int immagine, const std::string& tooltip) { Finestra().ImpostaLuce(3, immagine, tooltip); }
void SemaforoNews(int immagine, const std::string& tooltip) { Finestra().ImpostaLuce(4, immagine, tooltip); }

// Light 5 shows picture 4 with debug on and picture 3 with it off, and the debug menu item follows
// the same flag.
void SemaforoDebug() {
  bool d = Stato().DebugAttivo;
  Finestra().ImpostaLuce(5, d ? 4 : 3, d ? "Debug active" : "No debug");
  Finestra().ImpostaVoceDebug(d);
}

void MostraStatoConnessione(bool) {}
void AvviaBrowser() {}
void ApriURL(const std::string&) {}
int32_t CaricaListFile() { return 0; }
void TestDati() {}
void EliminaFileTempo(const std::string&) {}

}  // namespace InAttesa
