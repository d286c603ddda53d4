// Stand-ins for the services that other modules of the program provide and that are not in this
// tree yet: the installation values, system information and process utilities, the registry store,
// the status-bar hooks, the browser and the pending-file lister, the data test and the cleaning of
// temporary files. Each one does the least that lets start-up and the main window run; none of
// them reaches the system. Every call of the main program goes through this namespace, so that
// wiring the real services is a change of this one file.
#pragma once
#include <cstdint>
#include <string>

namespace InAttesa {

// True while the function is only a stand-in (tests skip what needs the real one).
bool IstanzaGiaAttivaDisponibile();

void LeggiInstallazione();
bool IstanzaGiaAttiva();
void ImpostaPriorita(int16_t livello);
std::string SistemaOperativo();
bool SistemaOperativoVecchio();
// The user's name: USERNAME, else USER, else LOGNAME; empty when none.
std::string NomeUtente();
double SpazioLiberoMB(const std::string& cartella);
std::string LeggiValoreRegistro(const std::string& nome);
void ScriviValoreRegistro(const std::string& nome, const std::string& valore);
void MostraMessaggio(const std::string& titolo, const std::string& testo);
void AbilitaComandi();
void SemaforoConnessione(int immagine, const std::string& tooltip);
void SemaforoNews(int immagine, const std::string& tooltip);
void SemaforoDebug();
void MostraStatoConnessione(bool mostra);
void AvviaBrowser();
void ApriURL(const std::string& indirizzo);
int32_t CaricaListFile();
void TestDati();
void EliminaFileTempo(const std::string& cartella);

}  // namespace InAttesa
