// The fate of every update file of an update run. See the header.
#include "update/FileAggiornamento.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "database/EOD_Master.h"
#include "database/ID_Master.h"
#include "database/mDatabase.h"
#include "platform/Domande.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "platform/Percorsi.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Riepilogo.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "update/EOD_Elab.h"
#include "update/ID_Elab.h"
#include "update/Juntamiento.h"

namespace fs = std::filesystem;

namespace {

// The pending update files of one kind, in the order of the program folder's listing.
std::vector<FileInAttesa> ElencaInAttesa(bool testo) {
  std::vector<FileInAttesa> elenco;
  const std::string cartella = CartellaProgramma();
  for (const VoceCartella& v : ElencaCartella(cartella)) {
    if (!v.file || v.nome.empty() || v.nome[0] == '.') continue;
    if (testo ? !EFileAggiornamentoEOD(v.nome) : !EFileAggiornamentoID(v.nome)) continue;
    elenco.push_back({v.nome, cartella + "/" + v.nome, testo, v.dimensione});
  }
  return elenco;
}

// The stores an update file may change: everything below the work folder, the maintenance report
// and the split list.
AmbitoGiornale AmbitoAggiornamento() {
  AmbitoGiornale a;
  a.radici.push_back(Stato().TCartella);
  a.file.push_back(PercorsoCompleto(Stato().NomeManutenzioni));
  a.file.push_back(PercorsoCompleto("Split.spl"));
  return a;
}

// Logs the error line and posts it as an error report, as a failure handled by GestioneErrore.
void Segnala(int32_t numero, const std::string& procedura, const std::string& testo) {
  try {
    Solleva(numero, procedura, testo);
  } catch (...) {
    GestioneErrore(procedura);
  }
}

// What the in-memory state of the stores holds after a file was rolled back is stale: the folder
// list, the intraday index in memory and the folder listings are read again before the next file.
void DopoAnnullamento(bool testo) {
  DimenticaCatalogo();
  Stato().MasterCaricato = "*";
  try {
    if (testo) LeggiTuttiMasters();
  } catch (...) {
    GestioneErrore("DopoAnnullamento");
  }
}

// Rolls the file's transaction back and says so; the file stays for the next run.
RisultatoFile NonApplicato(const FileInAttesa& f, const std::string& motivo) {
  const EsitoSistema annullato = AnnullaTransazione();
  DopoAnnullamento(f.testo);
  ScriviLog("File di aggiornamento " + f.nome + " non applicato (" + motivo +
            "): annullato quanto aveva cambiato, resta per il prossimo aggiornamento");
  if (!annullato)
    ScriviLog("Annullamento di " + f.nome + " non riuscito (" + annullato.descrizione +
              "): sarà ripetuto al prossimo avvio");
  MostraErrore(TestoLingua(13));
  SegnalaFallimento(CausaFallimento::FileNonApplicato, f.nome);
  return {EsitoApplicazione::NonApplicato, motivo};
}

// Starts the file's transaction; on failure the file stays.
bool Inizia(const FileInAttesa& f, std::string& motivo) {
  const EsitoSistema esito = IniziaTransazione(PercorsoGiornaleAggiornamento(), AmbitoAggiornamento(), f.nome);
  if (esito) return true;
  motivo = "giornale non scritto: " + esito.descrizione;
  ScriviLog("File di aggiornamento " + f.nome + " non applicato (" + motivo + "): resta per il prossimo aggiornamento");
  MostraErrore(TestoLingua(13));
  SegnalaFallimento(CausaFallimento::FileNonApplicato, f.nome);
  return false;
}

// Commits the file's transaction (the file removed, or set aside as daParte). An empty text when
// it holds; otherwise why the file was not applied, after the transaction was rolled back. A
// commit whose mark is on the disk holds even when its last steps (the file's removal, the
// journal's) fail: they are tried again at once, and else at the next start, and the run stops
// here, since no other file may begin while that journal stands.
std::optional<RisultatoFile> Conferma(const FileInAttesa& f, const std::string& daParte) {
  const EsitoSistema confermato = ConfermaTransazione(f.percorso, daParte);
  if (confermato) return std::nullopt;
  if (TransazioneAttiva()) return NonApplicato(f, "dati non scritti sul disco: " + confermato.descrizione);
  ScriviLog("File di aggiornamento " + f.nome + " applicato; la chiusura del suo giornale non è riuscita (" +
            confermato.descrizione + ")");
  if (RipristinaAggiornamentoInterrotto()) return std::nullopt;
  Stato().AggiornamentoInCorso = false;
  return RisultatoFile{EsitoApplicazione::Applicato, ""};
}

}  // namespace

std::string PercorsoGiornaleAggiornamento() { return CartellaProgramma() + "/" + NomeEseguibile() + ".giornale"; }

bool RipristinaAggiornamentoInterrotto() {
  std::string cosa;
  const EsitoSistema esito = RipristinaGiornale(PercorsoGiornaleAggiornamento(), &cosa);
  if (!cosa.empty()) ScriviLog("Aggiornamento interrotto: " + cosa);
  if (esito) return true;
  ScriviLog("Giornale dell'aggiornamento interrotto non ripristinato (" + esito.descrizione +
            "): nessun file di aggiornamento applicato finché non si ripristina");
  SegnalaFallimento(CausaFallimento::FileNonApplicato, PercorsoGiornaleAggiornamento());
  return false;
}

CorsaAggiornamento::CorsaAggiornamento() = default;

CorsaAggiornamento::~CorsaAggiornamento() {
  // A run that ends with a transaction open (an error escaped) leaves nothing half-applied.
  if (TransazioneAttiva()) {
    AnnullaTransazione();
    DopoAnnullamento(false);
  }
}

std::optional<FileInAttesa> CorsaAggiornamento::Prossimo() {
  // A file that an earlier run left half-applied is rolled back before any other is met; while
  // that cannot be done, nothing is applied.
  if (!ripristinato_) {
    ripristinato_ = true;
    if (!RipristinaAggiornamentoInterrotto()) testoPreparato_ = binarioPreparato_ = true;
  }
  if (!testoPreparato_) {
    testoPreparato_ = true;
    testi_ = ElencaInAttesa(true);
    if (!testi_.empty()) PreparaTesto();
  }
  if (prossimoTesto_ < testi_.size()) return testi_[prossimoTesto_++];
  if (!binarioPreparato_) {
    binarioPreparato_ = true;
    binari_ = ElencaInAttesa(false);
    if (!binari_.empty()) PreparaBinario();
  }
  if (prossimoBinario_ < binari_.size()) return binari_[prossimoBinario_++];
  return std::nullopt;
}

void CorsaAggiornamento::PreparaTesto() {
  StatoProgramma& s = Stato();
  // Without the cipher key no text file can be judged or read: every one stays, the missing value
  // named once.
  if (s.ChiaveCodifica.empty()) {
    chiaveMancante_ = true;
    MostraErrore("Installazione.ini: manca il valore ChiaveCodifica: nessun file di aggiornamento di testo "
                 "applicato, restano per il prossimo aggiornamento");
    return;
  }
  caricati_ = LeggiTuttiMasters();
  if (!caricati_ &&
      Domande().Chiedi(TipoDomanda::CreaCartellaLavoro, s.TCartella, s.TCartella + TestoLingua(11)) &&
      RecurseMkDir(s.TCartella))
    caricati_ = LeggiTuttiMasters();
  if (!caricati_) return;
  // Files that a merged file already holds are deleted before any file is judged or applied;
  // while one of them cannot be, no text file is applied, or its lines would be applied twice.
  if (!EliminaSorgentiUnite()) {
    bloccati_ = true;
    ScriviLog("File di aggiornamento già compresi in un file unito e non eliminati: nessun file di testo applicato");
    return;
  }
  testi_ = ElencaInAttesa(true);
  // Every text file of the run is judged before any is applied: the key is one value for all.
  const bool junta = LeggiValoreINIInt(s.NomeIni, "GEN", "Junta", 0) == 1;
  auto giudica = [this] {
    auto contesto =
        std::make_shared<ContestoGiudizio>([](const std::string& ticker) { return !CartelleConSimbolo(ticker).empty(); });
    std::vector<GiudizioFile> giudizi;
    for (const FileInAttesa& f : testi_) {
      Finestra().ImpostaTestoStato("Verifica: " + f.nome);
      giudizi.push_back(GiudicaFileTesto(f.percorso, contesto));
    }
    VerdettoChiave v = GiudicaChiave(giudizi);
    decisioni_.clear();
    for (size_t i = 0; i < testi_.size() && i < v.File.size(); ++i) decisioni_[testi_[i].nome] = v.File[i];
    return v;
  };
  VerdettoChiave chiave;
  try {
    chiave = giudica();
  } catch (...) {
    // A file that cannot be read, or no key to decipher with: nothing can be judged, so nothing
    // is applied.
    GestioneErrore("PreparaTesto");
    bloccati_ = true;
    ScriviLog("Impossibile verificare i file di aggiornamento: nessun file di testo applicato");
    return;
  }
  chiaveErrata_ = chiave.ChiaveErrata;
  if (chiaveErrata_) {
    MostraErrore(chiave.RigaLog);
  } else if (junta) {
    const bool unito = Juntamiento([this](const std::string& nome) {
      auto d = decisioni_.find(nome);
      return d != decisioni_.end() && d->second.Decisione == DecisioneFile::Trattieni;
    });
    if (!unito) {
      bloccati_ = true;
      ScriviLog("File di aggiornamento già compresi in un file unito e non eliminati: nessun file di testo applicato");
    }
    // The merged files are judged again: what they hold is what will be applied.
    testi_ = ElencaInAttesa(true);
    try {
      giudica();
    } catch (...) {
      GestioneErrore("PreparaTesto");
      bloccati_ = true;
    }
  }
  Finestra().ImpostaTestoStato("");
}

void CorsaAggiornamento::PreparaBinario() { intraday_ = ControllaIntraday(Stato().CartellaIntra); }

RisultatoFile CorsaAggiornamento::Applica(const FileInAttesa& file) {
  Stato().ScartiFileCorrente = 0;
  try {
    return file.testo ? ApplicaTesto(file) : ApplicaBinario(file);
  } catch (...) {
    // Whatever fails on the way fails the file, which is rolled back whole.
    GestioneErrore("CorsaAggiornamento");
    if (TransazioneAttiva()) return NonApplicato(file, "errore durante l'applicazione");
    SegnalaFallimento(CausaFallimento::FileNonApplicato, file.nome);
    return {EsitoApplicazione::NonApplicato, "errore durante l'applicazione"};
  }
}

bool CorsaAggiornamento::RifiutatoSenzaLettura(const FileInAttesa& f) const {
  return f.testo && (chiaveMancante_ || bloccati_ || chiaveErrata_);
}

RisultatoFile CorsaAggiornamento::ApplicaTesto(const FileInAttesa& f) {
  StatoProgramma& s = Stato();
  if (chiaveMancante_) {
    SegnalaFallimento(CausaFallimento::Installazione, "ChiaveCodifica");
    return {EsitoApplicazione::Trattenuto, "manca ChiaveCodifica in Installazione.ini"};
  }
  if (!caricati_) {
    SegnalaFallimento(CausaFallimento::CartellaLavoro, f.nome);
    return {EsitoApplicazione::Trattenuto, "cartella di lavoro non disponibile"};
  }
  if (bloccati_) {
    SegnalaFallimento(CausaFallimento::FileNonApplicato, f.nome);
    return {EsitoApplicazione::Trattenuto, "i file di aggiornamento non si possono verificare"};
  }
  if (chiaveErrata_) {
    SegnalaFallimento(CausaFallimento::ChiaveErrata, f.nome);
    return {EsitoApplicazione::Trattenuto, "la chiave di codifica (ChiaveCodifica) non decifra i file"};
  }
  auto d = decisioni_.find(f.nome);
  if (d != decisioni_.end() && d->second.Decisione == DecisioneFile::Trattieni) {
    MostraErrore("Il file di aggiornamento " + f.percorso + " non è stato applicato: " + d->second.Motivo +
                 ". Il file resta per il prossimo aggiornamento");
    SegnalaFallimento(CausaFallimento::ChiaveErrata, f.nome);
    return {EsitoApplicazione::Trattenuto, d->second.Motivo};
  }
  std::string motivo;
  if (!Inizia(f, motivo)) return {EsitoApplicazione::NonApplicato, motivo};
  try {
    ElaboraFile(f.percorso, d == decisioni_.end() || d->second.Decisione != DecisioneFile::Applica);
  } catch (...) {
    return NonApplicato(f, "errore durante l'applicazione");
  }
  if (!s.AggiornamentoInCorso) return NonApplicato(f, "aggiornamento fermato durante il file");
  if (!ScriviTuttiMaster()) return NonApplicato(f, "MASTER non scritti");
  if (auto r = Conferma(f, "")) return *r;
  if (s.ScartiFileCorrente > 0) {
    const std::string quante = std::to_string(s.ScartiFileCorrente);
    ScriviLog("File di aggiornamento " + f.nome + " applicato senza le righe non applicabili elencate sopra (" +
              quante + ")");
    SegnalaFallimento(CausaFallimento::RigaScartata, f.nome);
    return {EsitoApplicazione::ApplicatoInParte, quante + " righe non applicabili"};
  }
  return {};
}

RisultatoFile CorsaAggiornamento::ApplicaBinario(const FileInAttesa& f) {
  StatoProgramma& s = Stato();
  if (!intraday_) {
    SegnalaFallimento(CausaFallimento::CartellaLavoro, f.nome);
    return {EsitoApplicazione::Trattenuto, "cartella intraday non disponibile"};
  }
  std::string motivo;
  if (!Inizia(f, motivo)) return {EsitoApplicazione::NonApplicato, motivo};
  std::string danno;
  bool applicato = false;
  try {
    applicato = Fai_Aggiornamento(f.percorso, &danno);
  } catch (...) {
    GestioneErrore("Fai_Aggiornamento");
  }
  if (!applicato) return NonApplicato(f, "errore durante l'applicazione");
  if (!s.AggiornamentoInCorso) return NonApplicato(f, "aggiornamento fermato durante il file");
  const std::string daParte = danno.empty() ? std::string() : NomeDaParte(f.percorso);
  if (!danno.empty() && daParte.empty()) return NonApplicato(f, "nessun nome libero per metterlo da parte");
  if (auto r = Conferma(f, daParte)) {
    if (r->esito != EsitoApplicazione::Applicato || danno.empty()) return *r;
  }
  if (!danno.empty()) {
    Segnala(8763, "Fai_Aggiornamento",
            "File di aggiornamento non applicabile (" + danno + "), messo da parte: " + f.percorso + " --> " + daParte);
    MostraErrore("File di aggiornamento non applicabile (" + danno + "), messo da parte: " + f.percorso + " --> " +
                 daParte);
    SegnalaFallimento(CausaFallimento::FileScartato, f.nome);
    return {EsitoApplicazione::MessoDaParte, danno};
  }
  if (s.ScartiFileCorrente > 0) {
    const std::string quanti = std::to_string(s.ScartiFileCorrente);
    ScriviLog("File di aggiornamento " + f.nome + " applicato senza i record non applicabili elencati sopra (" + quanti +
              ")");
    SegnalaFallimento(CausaFallimento::RigaScartata, f.nome);
    return {EsitoApplicazione::ApplicatoInParte, quanti + " record non applicabili"};
  }
  return {};
}
