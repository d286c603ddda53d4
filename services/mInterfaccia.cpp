#include "services/mInterfaccia.h"

#include <optional>

#include "services/FileIni.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace {

// The main window's own bar, reached through whichever window is in use at each call.
class BarraDellaFinestra : public IBarraProgresso {
 public:
  void ImpostaValore(int valore) override { Finestra().ImpostaProgresso(valore); }
  void ImpostaColoreBarra(uint32_t colore) override { Finestra().ImpostaColoreBarra(colore); }
  void ImpostaColoreSfondo(uint32_t colore) override { Finestra().ImpostaColoreSfondo(colore); }
};

constexpr uint32_t kColoreBarraPredefinito = 200;
constexpr uint32_t kBluScuro = 0xC00000;
constexpr uint32_t kArancio = 0xFF9900;
constexpr uint32_t kGrigioChiaro = 0xE0E0E0;

}  // namespace

IBarraProgresso& BarraPrincipale() {
  static BarraDellaFinestra barra;
  return barra;
}

void MostraMessaggio(const std::string& titolo, const std::string& testo) {
  if (!Stato().Interattivo) {
    ScriviLog(titolo + ": " + testo);
    return;
  }
  Stato().TitoloMess = titolo;
  Stato().TestoMess = testo;
  Finestra().MostraNotizia(titolo, testo);
}

void ScriviStato(const std::string& testo) { Finestra().ImpostaTestoStato(testo); }

void AbilitaComandi() {
  if (!Stato().Interattivo) return;
  bool libero = !Stato().ProcessoInCorso;
  for (const char* menu : {"&Intra Day", "&Impostazioni", "?", "&Lingua", "&File"})
    Finestra().ImpostaMenuAbilitato(menu, libero);
  // The partner edition hides the other services and the instrument tree's button for good.
  const bool partner = Stato().EdizionePartner;
  Finestra().ImpostaMenuVisibile("&Altri Servizi", libero && !partner);
  Finestra().ImpostaPulsanteVisibile("ucDownloadDati", libero);
  Finestra().ImpostaPulsanteVisibile("ucAggiornamentoManuale", libero);
  Finestra().ImpostaPulsanteVisibile("ucVisualizzaDati", libero && !partner);
}

void PBColoreBarra(IBarraProgresso& barra, uint32_t colore) {
  if (Stato().ModalitaTalvini) return;
  barra.ImpostaColoreBarra(colore);
}

void PBColoreSfondo(IBarraProgresso& barra, uint32_t colore) {
  if (Stato().ModalitaTalvini) return;
  barra.ImpostaColoreSfondo(colore);
}

void PBReset(IBarraProgresso& barra) {
  if (Stato().ModalitaTalvini) return;
  barra.ImpostaValore(0);
  PBColoreSfondo(barra, kGrigioChiaro);
  Stato().PBCorrente = nullptr;
}

void PBInizializza(IBarraProgresso& barra) {
  if (Stato().ModalitaTalvini) return;
  // A colour written by hand that is not a number must not stop a download or an update run for
  // the sake of a progress bar: the bar takes its default colour and the log names the value.
  uint32_t colore = kColoreBarraPredefinito;
  try {
    colore = static_cast<uint32_t>(
        LeggiValoreINILong(Stato().NomeIni, "COOR", "bac", static_cast<int32_t>(kColoreBarraPredefinito)));
  } catch (...) {
    // Logged once per value, not at every archive.
    static std::optional<std::string> segnalato;
    std::string valore = LeggiValoreINI(Stato().NomeIni, "COOR", "bac", "");
    if (valore != segnalato) ScriviLog("Valore di [COOR] bac non valido, colore predefinito: " + valore);
    segnalato = valore;
  }
  if (colore == kBluScuro) colore = kArancio;
  barra.ImpostaValore(0);
  PBColoreBarra(barra, colore);
  PBColoreSfondo(barra, 0);
  Stato().PBCorrente = &barra;
}

void PBAggiorna() {
  if (Stato().ModalitaTalvini) return;
  if (!Stato().PBCorrente) Solleva(91, "", "Object variable or With block variable not set");
  if (Stato().PBTotale == 0.0f) Solleva(11, "", "Division by zero");
  float rapporto = Stato().PBValore / Stato().PBTotale * 100.0f;
  if (!(rapporto >= 0.0f && rapporto <= 100.0f)) Solleva(380, "", "Invalid property value");
  Stato().PBCorrente->ImpostaValore(static_cast<int>(rapporto));
}

void SemaforoConnessione(int immagine, const std::string& tooltip) { Finestra().ImpostaLuce(3, immagine, tooltip); }

void SemaforoNews(int immagine, const std::string& tooltip) { Finestra().ImpostaLuce(4, immagine, tooltip); }

void SemaforoDebug() {
  bool attivo = Stato().DebugAttivo;
  Finestra().ImpostaLuce(5, attivo ? 4 : 3, attivo ? "Debug active" : "No debug");
  Finestra().ImpostaVoceDebug(attivo);
}
