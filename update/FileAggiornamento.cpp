// The fate of every update file of an update run. See the header.
#include "update/FileAggiornamento.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "database/EOD_Master.h"
#include "database/ID_Master.h"
#include "database/mDatabase.h"
#include "platform/Domande.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "platform/Codifica.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Riepilogo.h"
#include "services/SpazioLibero.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "update/EOD_Elab.h"
#include "update/ID_Elab.h"
#include "update/Juntamiento.h"

namespace fs = std::filesystem;

namespace {

// The update files extracted from an archive whose files did not reach the disk, by name (the
// letter case of a key is part of it: 20150302a is another archive than 20150302A).
std::unordered_set<std::string>& NonSulDisco() {
  static std::unordered_set<std::string> nomi;
  return nomi;
}

// The pending update files of one kind, in the order of their keys.
std::vector<FileInAttesa> ElencaInAttesa(bool testo) {
  std::vector<FileInAttesa> elenco;
  const std::string cartella = CartellaProgramma();
  for (const VoceCartella& v : ElencaFileProgramma()) {
    if (NonSulDisco().count(v.nome)) continue;
    if (testo ? !EFileAggiornamentoEOD(v.nome) : !EFileAggiornamentoID(v.nome)) continue;
    elenco.push_back({v.nome, cartella + "/" + v.nome, testo, v.dimensione});
  }
  return elenco;
}

// The key of a file's decision: its name, or for a file kept by Riapplicazione its number there
// (a name alone may come twice).
std::string ChiaveDecisione(const FileInAttesa& f) { return f.riapplica ? "\x01" + std::to_string(f.riapplica) : f.nome; }

// The stores an update file may change: everything below the work folder, the maintenance report
// and the split list.
AmbitoGiornale AmbitoAggiornamento() {
  AmbitoGiornale a;
  a.radici.push_back(Stato().TCartella);
  // A group folder linked from elsewhere lies outside the work folder, at its real path: the folder
  // that holds it is a root too, so that the group folder and its files are journaled and flushed.
  std::string base = Stato().TCartella;
  if (!base.empty() && base.back() != '/') base += '/';
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    const std::string& percorso = Cartelle()[static_cast<size_t>(m)].Percorso;
    if (percorso.compare(0, base.size(), base) == 0) continue;
    const std::string cartella = fs::path(percorso).parent_path().parent_path().string();
    if (!cartella.empty() && std::find(a.radici.begin(), a.radici.end(), cartella) == a.radici.end())
      a.radici.push_back(cartella);
  }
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

// The cause of a failure of the disk, for the log line and the run's summary: the failure given,
// else the one that failed the transaction. Recorded in the summary when it is the disk's; a disk
// without room is measured (spazio), as the program folder's disk is.
std::string CausaDelDisco(const EsitoSistema& data, bool& segnalata, std::optional<SpazioMancante>& spazio) {
  const EsitoSistema causa = !data ? data : CausaTransazioneFallita();
  segnalata = false;
  if (causa) return "";
  if (ErroreDiSpazio(causa.codice)) spazio = SpazioDelGuasto(causa.descrizione);
  segnalata = SegnalaFallimentoDelDisco(causa.codice, causa.descrizione, spazio);
  return causa.descrizione;
}

// Rolls the file's transaction back and says so; the file stays for the next run. The log line
// names the failure of the disk that stopped the file (causa, or the one the transaction met),
// and for a disk without room what it needs, what is free and what may be removed.
RisultatoFile NonApplicato(const FileInAttesa& f, std::string motivo, const EsitoSistema& causa = {}) {
  bool segnalata = false;
  std::optional<SpazioMancante> spazio;
  const std::string delDisco = CausaDelDisco(causa, segnalata, spazio);
  if (!delDisco.empty() && motivo.find(delDisco) == std::string::npos) motivo += ": " + delDisco;
  const EsitoSistema annullato = AnnullaTransazione();
  DopoAnnullamento(f.testo);
  ScriviLog("File di aggiornamento " + f.nome + " non applicato (" + motivo +
            "): annullato quanto aveva cambiato, resta per il prossimo aggiornamento");
  if (spazio) ScriviLog("Spazio su disco insufficiente per il file di aggiornamento " + f.nome + ": " + TestoSpazio(*spazio));
  if (!annullato)
    ScriviLog("Annullamento di " + f.nome + " non riuscito (" + annullato.descrizione +
              "): sarà ripetuto al prossimo avvio");
  MostraErrore(TestoLingua(13));
  // A failure that is none of the disk's own causes is named with the file.
  SegnalaFallimento(CausaFallimento::FileNonApplicato,
                    segnalata || delDisco.empty() ? f.nome : f.nome + ": " + delDisco);
  return {EsitoApplicazione::NonApplicato, motivo};
}

// Starts the file's transaction over the stores (and what else ambito adds); on failure the file
// stays.
bool Inizia(const FileInAttesa& f, std::string& motivo, const AmbitoGiornale& ambito = AmbitoAggiornamento()) {
  const EsitoSistema esito = IniziaTransazione(PercorsoGiornaleAggiornamento(), ambito, f.nome);
  for (const std::string& avvertenza : AvvertenzeFileSystem()) ScriviLog(avvertenza);
  if (esito) return true;
  motivo = "giornale non scritto: " + esito.descrizione + ": " + PercorsoGiornaleAggiornamento();
  SegnalaFallimentoDelDisco(esito.codice, esito.descrizione + ": " + PercorsoGiornaleAggiornamento());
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
  // A file applied again from Riapplicazione stays there, kept.
  const EsitoSistema confermato = f.riapplica ? ConfermaTransazione("", "") : ConfermaTransazione(f.percorso, daParte);
  if (confermato) return std::nullopt;
  if (TransazioneAttiva()) return NonApplicato(f, "dati non scritti sul disco", confermato);
  ScriviLog("File di aggiornamento " + f.nome + " applicato; la chiusura del suo giornale non è riuscita (" +
            confermato.descrizione + "): si completa ora, o al prossimo avvio");
  SegnalaFallimentoDelDisco(confermato.codice, confermato.descrizione + ": " + PercorsoGiornaleAggiornamento());
  if (RipristinaAggiornamentoInterrotto()) return std::nullopt;
  Stato().AggiornamentoInCorso = false;
  return RisultatoFile{EsitoApplicazione::Applicato, ""};
}

// Asks whether the key in Installazione.ini is exactly as the provider gave it (through the
// question interface: without a display the answer is No). True for Yes.
bool ConfermaChiave(const VerdettoChiave& v) {
  std::string testo = TestoLingua(91);
  if (v.Correzioni.size() == 1) testo += " " + TestoLingua(92) + LetteraConAlternative(v.Correzioni[0], TestoLingua(170)) + ".";
  if (v.RigaDifettosa.Numero != 0) {
    const std::string nome = fs::path(v.FileDifettoso).filename().string();
    std::string riga = DaWindows1252(v.RigaDifettosa.Testo.substr(0, 120));
    for (char& c : riga)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    testo += "\n\n" + nome + ", " + TestoLingua(94) + " " + std::to_string(v.RigaDifettosa.Numero) + ": \"" + riga + "\"";
  }
  testo += "\n\n" + TestoLingua(93);
  return Domande().ChiediConIcona(TipoDomanda::ConfermaChiave, TestoLingua(90), testo, IconaMessaggio::Avviso);
}

// A notice on the key, told where the user of each way of running meets it: in the log, on
// standard error and, in the window, whose user sees no standard error, in a box that does not
// wait for its OK (the run goes on, and so does a cycle an updater watches).
void AvvisaSullaChiave(const std::string& avviso) {
  ScriviLog(avviso);
  std::fprintf(stderr, "%s\n", avviso.c_str());
  if (Stato().Interattivo) Domande().MessaggioSenzaAttesa(TestoLingua(90), avviso, IconaMessaggio::Avviso);
}

// The keys told about (AvvisaLettereNonProvate) that the settings remember: a user who mistypes
// the key and corrects it is not told about the right key a second time.
constexpr size_t ChiaviAvvisateTenute = 8;

// Once per key: the letters of the key that the lines this run applied reach (the first portata
// letters) and that no file has proven yet, named on standard error and in the log with what to
// do, and in the window in a box that does not hold the run (AvvisaSullaChiave). A mistyped
// letter that leaves every line well formed can be shown by nothing but the provider's text, and
// its values are written: the user is the one to compare. The settings keep, under [EOD] ChiaveAvvisata, the
// digests of the keys told about, the newest first, comma-separated, at most
// ChiaviAvvisateTenute. The notice told, empty when none.
std::string AvvisaLettereNonProvate(size_t portata) {
  const StatoProgramma& s = Stato();
  // A key the user confirmed is, by the user's word, the provider's: nothing to compare.
  if (portata == 0 || s.ChiaveCodifica.empty() || ChiaveConfermata()) return "";
  try {
    const std::string avviso = AvvisoLettereNonProvate(LeggiProvaChiave().NonProvate(), portata);
    if (avviso.empty()) return "";
    const std::string impronta = ImprontaChiave(s.ChiaveCodifica);
    std::vector<std::string> avvisate = DividiCampi(LeggiValoreINI(s.NomeIni, "EOD", "ChiaveAvvisata", ""), ',');
    if (std::find(avvisate.begin(), avvisate.end(), impronta) != avvisate.end()) return "";
    AvvisaSullaChiave(avviso);
    avvisate.insert(avvisate.begin(), impronta);
    std::string valore;
    for (size_t i = 0; i < avvisate.size() && i < ChiaviAvvisateTenute; ++i)
      if (!avvisate[i].empty()) valore += (valore.empty() ? "" : ",") + avvisate[i];
    ScriviValoreINI(s.NomeIni, "EOD", "ChiaveAvvisata", valore);
    return avviso;
  } catch (...) {
    GestioneErrore("AvvisaLettereNonProvate");
    return "";
  }
}

}  // namespace

std::string AvvisoLettereNonProvate(const std::vector<size_t>& nonProvate, size_t portata) {
  std::string elenco;
  for (size_t k : nonProvate)
    if (k < portata) elenco += (elenco.empty() ? "" : ", ") + std::to_string(k + 1);
  if (elenco.empty()) return "";
  return TestoLingua(161) + elenco + TestoLingua(162);
}

std::string AvvisoGiorniRiapplicati(size_t file, const std::string& primo) {
  return TestoLingua(165) + std::to_string(file) + TestoLingua(166) + primo + TestoLingua(167);
}

bool ConfermaChiaveCodifica(const std::string& come) {
  const std::string& chiave = Stato().ChiaveCodifica;
  if (chiave.empty() || !DifettoChiaveCodifica(chiave).empty()) return false;
  if (!RegistraConfermaChiave()) return false;
  ScriviLog("ChiaveCodifica confermata " + come);
  return true;
}

bool RiapplicazioneDaFare() {
  const std::string& chiave = Stato().ChiaveCodifica;
  if (chiave.empty() || !DifettoChiaveCodifica(chiave).empty()) return false;
  std::error_code ec;
  // A journal still to be played back may change what is kept, and an end of the keeping that was
  // interrupted puts files back among those waiting: the run does that first.
  if (fs::exists(fs::symlink_status(PercorsoGiornaleAggiornamento(), ec)) ||
      fs::exists(fs::symlink_status(Riapplicazione::Cartella() + "/chiusa", ec)))
    return true;
  if (MessiDaParteDaRiprendere(chiave)) return true;
  if (!fs::exists(fs::symlink_status(Riapplicazione::Corrente(), ec))) return false;
  Riapplicazione r;
  r.Carica(false);
  return r.Aperta() && (!r.DellaChiave(chiave) || !r.DellaCartella(Stato().TCartella) || r.DaRiapplicareDopo(0));
}

void EstrattoNonSulDisco(const std::string& nome) { NonSulDisco().insert(nome); }
void EstrattoSulDisco(const std::string& nome) { NonSulDisco().erase(nome); }

std::string PercorsoGiornaleAggiornamento() { return CartellaProgramma() + "/" + NomeEseguibile() + ".giornale"; }

bool RipristinaAggiornamentoInterrotto() {
  std::string cosa;
  const EsitoSistema esito = RipristinaGiornale(PercorsoGiornaleAggiornamento(), &cosa);
  if (!cosa.empty()) ScriviLog("Aggiornamento interrotto: " + cosa);
  if (esito) return true;
  // Told once a run: the window's start and the update run both come here, and meet the same journal.
  static std::string detto;
  if (esito.descrizione == detto) return false;
  detto = esito.descrizione;
  if (GiornaleIlleggibile(esito))  // its text says already what is held and what to do
    ScriviLog("Giornale dell'aggiornamento interrotto non ripristinato: " + esito.descrizione);
  else
    ScriviLog("Giornale dell'aggiornamento interrotto non ripristinato (" + esito.descrizione +
              "): nessun file di aggiornamento applicato finché non si ripristina");
  SegnalaFallimento(GiornaleIlleggibile(esito) ? CausaFallimento::GiornaleIlleggibile : CausaFallimento::FileNonApplicato,
                    PercorsoGiornaleAggiornamento());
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
    if (!testi_.empty() || RiapplicazioneDaFare()) PreparaTesto();
  }
  if (prossimoTesto_ < testi_.size()) return testi_[prossimoTesto_++];
  if (!avvisato_) {
    avvisato_ = true;
    const std::string lettere = AvvisaLettereNonProvate(portataApplicata_);
    if (!lettere.empty()) avviso_ += (avviso_.empty() ? "" : " - ") + lettere;
  }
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
  // A key of another shape is no key of the service: every text file stays, whatever a search of
  // its letters might take for a typo.
  difettoChiave_ = DifettoChiaveCodifica(s.ChiaveCodifica);
  if (!difettoChiave_.empty()) {
    MostraErrore("ChiaveCodifica in Installazione.ini non è di 49 lettere minuscole (" +
                 DifettoChiaveCodifica(s.ChiaveCodifica, 1) +
                 "): nessun file di aggiornamento di testo applicato, restano per il prossimo aggiornamento");
    return;
  }
  caricati_ = LeggiTuttiMasters();
  if (!caricati_ &&
      Domande().Chiedi(TipoDomanda::CreaCartellaLavoro, s.TCartella, s.TCartella + TestoLingua(11)) &&
      RecurseMkDir(s.TCartella))
    caricati_ = LeggiTuttiMasters();
  if (!caricati_) return;
  // A link that stands for group folders but cannot be followed: the lines of their securities
  // would be passed over as not found. Every text file is held, the link named.
  if (!CollegamentiRifiutati().empty()) {
    testi_ = ElencaInAttesa(true);
    tutti_ = true;
    trattenutoDa_ = testi_.empty() ? std::string() : testi_.front().nome;
    motivoTrattenuto_ = "collegamento simbolico rifiutato: " + CollegamentiRifiutati().front();
    dettaglioTrattenuto_ = CollegamentiRifiutati().front();
    causaTrattenuto_ = CausaFallimento::CollegamentoRifiutato;
    return;
  }
  // Files that a merged file already holds are deleted before any file is judged or applied;
  // while one of them cannot be, no text file is applied, or its lines would be applied twice.
  if (!EliminaSorgentiUnite()) {
    bloccati_ = true;
    ScriviLog("File di aggiornamento già compresi in un file unito e non eliminati: nessun file di testo applicato");
    return;
  }
  const bool junta = LeggiValoreINIInt(s.NomeIni, "GEN", "Junta", 0) == 1;
  // The days kept by Riapplicazione: for another work folder the days applied stand and are no
  // longer kept; under another key every kept file is judged again with those waiting.
  riapplicazione_.Carica();
  bool correzione = false;
  if (riapplicazione_.Aperta()) {
    if (!riapplicazione_.DellaCartella(s.TCartella))
      riapplicazione_.Chiudi("la cartella di lavoro è ora " + s.TCartella);
    else
      correzione = !riapplicazione_.DellaChiave(s.ChiaveCodifica);
  }
  // The files set aside under another key come back among those waiting, but those kept by
  // Riapplicazione, which come back in their place among the kept days.
  std::vector<std::string> esclusi;
  if (correzione)
    for (const FileRiapplicabile& k : riapplicazione_.File())
      if (k.stato == 'S') esclusi.push_back(k.scartato);
  RiprendiMessiDaParte(s.ChiaveCodifica, esclusi, PercorsoGiornaleAggiornamento());
  testi_ = Riapplicabili(correzione);
  for (FileInAttesa& f : ElencaInAttesa(true)) testi_.push_back(std::move(f));
  // Every text file of the run is judged before any is applied: the key is one value for all.
  const ProvaChiave memorizzata = LeggiProvaChiave();
  const auto inizio = std::chrono::steady_clock::now();
  std::vector<GiudizioFile> giudizi;
  confermata_ = ChiaveConfermata();
  VerdettoChiave v = Giudica(testi_, giudizi, memorizzata, confermata_);
  if (correzione && v.Trattieni) {
    // The kept days do not decipher under this key. When the files waiting do, without them, the
    // key is a new one of the provider's: the days applied stand. Otherwise nothing changes: every
    // file is held, and a later key may still correct the days.
    std::vector<FileInAttesa> inAttesa;
    for (const FileInAttesa& f : testi_)
      if (!f.riapplica) inAttesa.push_back(f);
    std::vector<GiudizioFile> soli;
    const std::string trattenuto = trattenutoDa_;
    VerdettoChiave w = inAttesa.empty() ? v : Giudica(inAttesa, soli, memorizzata, confermata_);
    if (!inAttesa.empty() && !w.Trattieni) {
      riapplicazione_.Chiudi("i file tenuti non si decifrano con la ChiaveCodifica di ora, quelli in attesa sì: "
                             "una nuova chiave del fornitore, i giorni applicati restano");
      correzione = false;
      // What the end of the keeping put back among the files waiting is judged with them.
      testi_ = ElencaInAttesa(true);
      giudizi.clear();
      trattenutoDa_.clear();
      v = Giudica(testi_, giudizi, memorizzata, confermata_);
    } else {
      trattenutoDa_ = trattenuto;
    }
  }
  secondiGiudizio_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
  if (v.Trattieni) {
    // The question is asked only where Yes would apply the files.
    VerdettoChiave dopoSi = confermata_ ? v : GiudicaChiave(giudizi, memorizzata, true);
    if (!dopoSi.Trattieni && ConfermaChiave(v)) {
      ConfermaChiaveCodifica("dall'utente: i file di aggiornamento si applicano");
      confermata_ = true;
      v = std::move(dopoSi);
    } else {
      ScriviLog(v.RigaLog);
    }
  }
  if (correzione && !v.Trattieni) {
    // The stores put back as before the first kept file, every kept file to be applied again.
    const EsitoSistema ripristino =
        riapplicazione_.Ripristina(s.ChiaveCodifica, AmbitoAggiornamento(), PercorsoGiornaleAggiornamento());
    DopoAnnullamento(true);
    if (ripristino) {
      // Told once, as the notice on the key's letters is, and in the window's status bar after it.
      const std::string primo = riapplicazione_.File().empty() ? std::string() : riapplicazione_.File().front().nome;
      avviso_ = AvvisoGiorniRiapplicati(riapplicazione_.File().size(), primo);
      AvvisaSullaChiave(avviso_);
    } else {
      ScriviLog("Giorni applicati con la chiave di prima non rimessi come erano (" + ripristino.descrizione +
                "): nessun file di testo applicato, si riprova al prossimo aggiornamento");
      if (!SegnalaFallimentoDelDisco(ripristino.codice, ripristino.descrizione + ": " + Riapplicazione::Cartella()))
        SegnalaFallimento(CausaFallimento::FileNonApplicato, Riapplicazione::Cartella());
      v.Trattieni = true;
      tutti_ = true;
      trattenutoDa_ = testi_.empty() ? std::string() : testi_.front().nome;
      motivoTrattenuto_ = "giorni applicati con la chiave di prima non rimessi come erano";
      causaTrattenuto_ = CausaFallimento::FileNonApplicato;
    }
  }
  decisioni_.clear();
  for (size_t i = 0; i < giudizi.size() && i < v.File.size(); ++i) decisioni_[ChiaveDecisione(testi_[i])] = v.File[i];
  if (tutti_) {
    // Held already (the stores could not be put back for a correction of the key).
  } else if (v.Trattieni && !testi_.empty()) {
    // Every text file is held, the first one named as the one that holds the others.
    tutti_ = true;
    trattenutoDa_ = testi_.front().nome;
    if (v.RigaDifettosa.Numero != 0)
      dettaglioTrattenuto_ = fs::path(v.FileDifettoso).filename().string() + ", riga " + std::to_string(v.RigaDifettosa.Numero);
    if (!v.Correzioni.empty()) dettaglioTrattenuto_ += "; probabile errore di battitura " + LettereDaCorreggere(v);
    motivoTrattenuto_ = v.File.empty() ? v.RigaLog : v.File.front().Motivo;
    causaTrattenuto_ = v.ChiaveErrata ? CausaFallimento::ChiaveErrata : CausaFallimento::ChiaveNonConfermata;
  } else if (junta && trattenutoDa_.empty()) {
    const bool unito = Juntamiento([this](const std::string& nome) {
      auto d = decisioni_.find(nome);
      return d != decisioni_.end() && d->second.Decisione == DecisioneFile::MettiDaParte;
    });
    if (!unito) {
      bloccati_ = true;
      ScriviLog("File di aggiornamento già compresi in un file unito e non eliminati: nessun file di testo applicato");
    }
    // A merged file holds its sources' lines: it passes over damaged lines when one of them had
    // any, and proves what its sources applied whole proved (each of those proves what the ones
    // before it did). It is not read again to be judged. The files kept by Riapplicazione are not
    // merged, and still come first.
    std::vector<FileInAttesa> primi = Riapplicabili(false);
    for (FileInAttesa& f : ElencaInAttesa(true)) primi.push_back(std::move(f));
    testi_ = std::move(primi);
    for (const FileInAttesa& f : testi_) {
      if (f.riapplica) continue;
      const std::vector<std::string> sorgenti = SorgentiDelFileUnito(f.percorso);
      if (sorgenti.empty()) continue;
      EsitoFile unito;
      unito.Percorso = f.percorso;
      for (const std::string& n : sorgenti) {
        auto d = decisioni_.find(n);
        if (d == decisioni_.end()) continue;
        unito.RigheNonValide += d->second.RigheNonValide;
        unito.Portata = std::max(unito.Portata, d->second.Portata);
        unito.PortataRighe = std::max(unito.PortataRighe, d->second.PortataRighe);
        unito.SenzaProva = unito.SenzaProva || d->second.SenzaProva;
        unito.ProvaCumulata = d->second.ProvaCumulata;
        if (d->second.Decisione == DecisioneFile::ApplicaSaltandoRighe) {
          unito.Decisione = DecisioneFile::ApplicaSaltandoRighe;
          if (unito.Motivo.empty()) unito.Motivo = d->second.Motivo;
        }
        if (!d->second.Prova.Chiave().empty()) unito.Prova = d->second.Prova;
      }
      decisioni_[f.nome] = std::move(unito);
    }
  }
  Finestra().ImpostaTestoStato("");
}

void CorsaAggiornamento::PreparaBinario() {
  intraday_ = ControllaIntraday(Stato().CartellaIntra, &creazioneIntraday_);
}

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
  return f.testo && (chiaveMancante_ || !difettoChiave_.empty() || bloccati_ || tutti_);
}

RisultatoFile CorsaAggiornamento::ApplicaTesto(const FileInAttesa& f) {
  StatoProgramma& s = Stato();
  if (chiaveMancante_) {
    SegnalaFallimento(CausaFallimento::Installazione, "ChiaveCodifica");
    return {EsitoApplicazione::Trattenuto, "manca ChiaveCodifica in Installazione.ini"};
  }
  if (!difettoChiave_.empty()) {
    SegnalaFallimento(CausaFallimento::ChiaveMalformata, difettoChiave_);
    return {EsitoApplicazione::Trattenuto, "ChiaveCodifica non è di 49 lettere minuscole"};
  }
  if (!caricati_) {
    SegnalaFallimento(CausaFallimento::CartellaLavoro, f.nome);
    return {EsitoApplicazione::Trattenuto, "cartella di lavoro non disponibile"};
  }
  if (bloccati_) {
    SegnalaFallimento(CausaFallimento::FileNonApplicato, f.nome);
    return {EsitoApplicazione::Trattenuto, "i file di aggiornamento non si possono verificare"};
  }
  if (Trattenuto(f)) return Trattieni(f);
  auto d = decisioni_.find(ChiaveDecisione(f));
  if (d == decisioni_.end()) {
    // Not judged (it came after the judgement): it waits for the next run.
    trattenutoDa_ = f.nome;
    motivoTrattenuto_ = "file non verificato";
    return Trattieni(f);
  }
  if (d->second.Decisione == DecisioneFile::MettiDaParte) return MettiDaParteTesto(f, d->second);
  const Conservazione c = DaConservare(f, d->second);
  AmbitoGiornale ambito = AmbitoAggiornamento();
  if (c != Conservazione::No) Riapplicazione::Ambito(ambito);
  std::string motivo;
  if (!Inizia(f, motivo, ambito)) return {EsitoApplicazione::NonApplicato, motivo};
  FineConservazione fine(riapplicazione_, c != Conservazione::No);
  if (EsitoSistema e = IniziaConservazione(c, ambito); !e) return NonApplicato(f, "Riapplicazione non preparata", e);
  try {
    ElaboraFile(f.percorso, d->second.Decisione != DecisioneFile::Applica);
  } catch (...) {
    return NonApplicato(f, "errore durante l'applicazione");
  }
  if (TransazioneFallita()) return NonApplicato(f, "archivio non scritto");
  if (!s.AggiornamentoInCorso) return NonApplicato(f, "aggiornamento fermato durante il file");
  if (!ScriviTuttiMaster()) return NonApplicato(f, "MASTER non scritti");
  if (EsitoSistema e = FinisciConservazione(c, f, 'A', "", d->second.PortataRighe); !e)
    return NonApplicato(f, "Riapplicazione non scritta", e);
  if (auto r = Conferma(f, "")) {
    fine.confermata = r->esito == EsitoApplicazione::Applicato;
    return *r;
  }
  fine.confermata = true;
  if (c == Conservazione::Chiude)
    ScriviLog("ChiaveCodifica provata dai file in ogni lettera che raggiungono i giorni tenuti per applicarli di "
              "nuovo: non sono più tenuti");
  portataApplicata_ = std::max(portataApplicata_, d->second.Portata);
  // What the files applied whole show of the key (a merged file: its sources applied whole) is
  // kept once the file is in the stores.
  RegistraProvaChiave(d->second.Prova);
  if (s.ScartiFileCorrente > 0) {
    const std::string quante = std::to_string(s.ScartiFileCorrente);
    ScriviLog("File di aggiornamento " + f.nome + " applicato senza le righe non applicabili elencate sopra (" +
              quante + ")");
    SegnalaFallimento(CausaFallimento::RigaScartata, f.nome);
    return {EsitoApplicazione::ApplicatoInParte, quante + " righe non applicabili", s.ScartiFileCorrente};
  }
  return {};
}

VerdettoChiave CorsaAggiornamento::Giudica(const std::vector<FileInAttesa>& file, std::vector<GiudizioFile>& giudizi,
                                           const ProvaChiave& memorizzata, bool confermata) {
  // While the key is proven whole the judge has no use for the database's tickers.
  std::shared_ptr<ContestoGiudizio> contesto = std::make_shared<ContestoGiudizio>();
  if (!memorizzata.TuttaProvata()) {
    // The folders an INSER finds: those of the list (by upper-cased name) and those on the disk
    // below the work folder.
    auto cartelle = std::make_shared<std::unordered_set<std::string>>();
    for (int32_t m = 1; m <= NumCartelle(); ++m) cartelle->insert(Maiuscole(Cartelle()[m].Nome));
    contesto = std::make_shared<ContestoGiudizio>(
        [](const std::string& ticker) { return !CartelleConSimbolo(ticker).empty(); },
        [cartelle, visti = std::make_shared<std::unordered_map<std::string, bool>>()](const std::string& cartella) {
          if (cartelle->count(cartella)) return true;
          auto v = visti->find(cartella);
          if (v != visti->end()) return v->second;
          std::string percorso = cartella;
          std::replace(percorso.begin(), percorso.end(), '\\', '/');
          const bool c = !percorso.empty() && FolderExists(Stato().TCartella + "/" + percorso);
          visti->emplace(cartella, c);
          return c;
        });
  }
  for (const FileInAttesa& f : file) {
    Finestra().ImpostaTestoStato("Verifica: " + f.nome);
    try {
      giudizi.push_back(GiudicaFileTesto(f.percorso, contesto));
    } catch (...) {
      // A file that cannot be read (or no key to decipher with) is held, and the files after it
      // wait behind it; those before it are judged and applied.
      GestioneErrore("PreparaTesto");
      trattenutoDa_ = f.nome;
      motivoTrattenuto_ = "file non leggibile";
      causaTrattenuto_ = CausaFallimento::FileNonApplicato;
      break;
    }
  }
  return GiudicaChiave(giudizi, memorizzata, confermata);
}

std::vector<FileInAttesa> CorsaAggiornamento::Riapplicabili(bool tutti) const {
  std::vector<FileInAttesa> r;
  for (const FileRiapplicabile& k : riapplicazione_.File()) {
    if (!tutti && k.stato != 'R') continue;
    std::error_code ec;
    const uint64_t n = fs::file_size(k.percorso, ec);
    if (ec) {
      ScriviLog("File tenuto da Riapplicazione non trovato: " + k.percorso);
      continue;
    }
    r.push_back({k.nome, k.percorso, true, n, k.numero});
  }
  return r;
}

CorsaAggiornamento::Conservazione CorsaAggiornamento::DaConservare(const FileInAttesa& f, const EsitoFile& d) {
  // So many files kept: the keeping ends here (a later file may begin another).
  if (riapplicazione_.Aperta() && !f.riapplica && riapplicazione_.File().size() >= Riapplicazione::MassimoFile &&
      !riapplicazione_.DaRiapplicareDopo(0))
    riapplicazione_.Chiudi(std::to_string(riapplicazione_.File().size()) + " file tenuti");
  // A key the user confirmed proves nothing of itself, whatever its files seem to prove (a
  // confirmation may pass over a typo the judge named): its days are always kept.
  const bool senzaProva = d.SenzaProva || confermata_;
  if (!riapplicazione_.Aperta()) return senzaProva ? Conservazione::Conserva : Conservazione::No;
  // Kept until the files prove every letter the kept ones reach, then no more; never while kept
  // files after this one are still to be applied again.
  const bool provata = !senzaProva && d.ProvaCumulata.ProvataFino(std::max(riapplicazione_.Portata(), d.PortataRighe));
  return provata && !riapplicazione_.DaRiapplicareDopo(f.riapplica) ? Conservazione::Chiude : Conservazione::Conserva;
}

EsitoSistema CorsaAggiornamento::IniziaConservazione(Conservazione c, const AmbitoGiornale& ambito) {
  if (c == Conservazione::Conserva) return riapplicazione_.Inizia(Stato().ChiaveCodifica, Stato().TCartella, ambito.file);
  return {};
}

EsitoSistema CorsaAggiornamento::FinisciConservazione(Conservazione c, const FileInAttesa& f, char stato,
                                                      const std::string& scartato, size_t portata) {
  // The keeping goes only now: a file applied again is read from it.
  if (c == Conservazione::Chiude) return riapplicazione_.ChiudiNellaTransazione();
  if (c == Conservazione::Conserva) return riapplicazione_.Registra(f.riapplica, f.nome, f.percorso, stato, scartato, portata);
  return {};
}

bool CorsaAggiornamento::Trattenuto(const FileInAttesa& f) const {
  if (trattenutoDa_.empty()) return false;
  if (tutti_) return true;
  // Held are the holding file and those after it in the run's order.
  auto posto = [this](const std::string& nome) {
    for (size_t i = 0; i < testi_.size(); ++i)
      if (testi_[i].nome == nome) return i;
    return testi_.size();
  };
  return posto(f.nome) >= posto(trattenutoDa_);
}

RisultatoFile CorsaAggiornamento::Trattieni(const FileInAttesa& f) {
  if (f.nome == trattenutoDa_ || tutti_) {
    // One cause held them all (the key, a link): each file has its error line in the log, the
    // window one box, and the run's summary counts the cause once.
    const std::string riga = "Il file di aggiornamento " + f.percorso + " non è stato applicato: " + motivoTrattenuto_ +
                             ". Il file resta per il prossimo aggiornamento";
    if (f.nome != trattenutoDa_) {
      ScriviLog("ERRORE: " + riga);
      return {EsitoApplicazione::Trattenuto, motivoTrattenuto_};
    }
    if (tutti_ && testi_.size() > 1) {
      ScriviLog("ERRORE: " + riga);
      MostraErrore("Nessuno dei " + std::to_string(testi_.size()) + " file di aggiornamento di testo è stato applicato: " +
                   motivoTrattenuto_ + ". Restano tutti per il prossimo aggiornamento");
    } else {
      MostraErrore(riga);
    }
    SegnalaFallimento(causaTrattenuto_, dettaglioTrattenuto_.empty() ? trattenutoDa_ : dettaglioTrattenuto_);
    return {EsitoApplicazione::Trattenuto, motivoTrattenuto_};
  }
  // The files after a held one would be applied before it: they wait in their order.
  const std::string motivo = "in attesa dietro " + trattenutoDa_ + " (" + motivoTrattenuto_ + ")";
  ScriviLog("File di aggiornamento " + f.nome + " non applicato: " + motivo + "; resta per il prossimo aggiornamento");
  SegnalaFallimento(CausaFallimento::FileInAttesa, trattenutoDa_);
  return {EsitoApplicazione::Trattenuto, motivo};
}

RisultatoFile CorsaAggiornamento::MettiDaParteTesto(const FileInAttesa& f, const EsitoFile& decisione) {
  // Nothing of it is applied: so damaged a file says nothing to trust. It is renamed in a
  // transaction of its own, so that no later run meets it again, and the files after it go on. A
  // file kept by Riapplicazione stays kept: its copy is set aside in the program folder, where a run
  // that met it first would have left it.
  const std::string& danno = decisione.Motivo;
  const Conservazione c = DaConservare(f, decisione);
  const std::string daParte = NomeDaParte(f.riapplica ? PercorsoCompleto(f.nome) : f.percorso);
  AmbitoGiornale ambito = AmbitoAggiornamento();
  // The list of files set aside is in the folder Riapplicazione.
  Riapplicazione::Ambito(ambito);
  if (f.riapplica && !daParte.empty()) ambito.file.push_back(daParte);
  std::string motivo;
  if (!Inizia(f, motivo, ambito)) return {EsitoApplicazione::NonApplicato, motivo};
  FineConservazione fine(riapplicazione_, c != Conservazione::No);
  if (daParte.empty()) return NonApplicato(f, "nessun nome libero per metterlo da parte");
  if (EsitoSistema e = IniziaConservazione(c, ambito); !e) return NonApplicato(f, "Riapplicazione non preparata", e);
  if (f.riapplica) {
    EsitoSistema e;
    auto byte = LeggiFileIntero(f.percorso, &e);
    if (byte) e = ScriviFileSostituendo(daParte, *byte, "", 0644);
    if (!e) return NonApplicato(f, "copia da mettere da parte non scritta", e);
  }
  if (EsitoSistema e = RegistraMessoDaParte(Stato().ChiaveCodifica, fs::path(daParte).filename().string(), f.nome); !e)
    return NonApplicato(f, "elenco dei file messi da parte non scritto", e);
  if (EsitoSistema e = FinisciConservazione(c, f, 'S', fs::path(daParte).filename().string(), decisione.PortataRighe); !e)
    return NonApplicato(f, "Riapplicazione non scritta", e);
  if (auto r = Conferma(f, daParte); r && r->esito != EsitoApplicazione::Applicato) return *r;
  fine.confermata = true;
  const std::string riga = "File di aggiornamento non applicabile (" + danno + "), messo da parte: " + f.percorso +
                           " --> " + daParte;
  Segnala(8762, "ElaboraFile", riga);
  MostraErrore(riga);
  SegnalaFallimento(CausaFallimento::FileScartato, f.nome);
  return {EsitoApplicazione::MessoDaParte, danno};
}

RisultatoFile CorsaAggiornamento::ApplicaBinario(const FileInAttesa& f) {
  StatoProgramma& s = Stato();
  if (!intraday_) {
    // Told by what kept the intraday folder away: a work folder that is not there, a folder that
    // could not be made (named, with its cause), or a No to its creation.
    const std::string intra = s.CartellaIntra;
    std::string motivo;
    if (!FolderExists(s.TCartella)) {
      motivo = "la cartella di lavoro " + s.TCartella + " non esiste";
      SegnalaFallimento(CausaFallimento::CartellaLavoro, f.nome);
    } else if (!creazioneIntraday_) {
      motivo = "la cartella intraday non si è potuta creare (" + creazioneIntraday_.descrizione + ")";
      if (!SegnalaFallimentoDelDisco(creazioneIntraday_.codice, creazioneIntraday_.descrizione))
        SegnalaFallimento(CausaFallimento::CartellaIntraday, creazioneIntraday_.descrizione);
    } else {
      motivo = "la cartella intraday " + intra + " non esiste e non è stata creata";
      SegnalaFallimento(CausaFallimento::CartellaIntraday, intra + ": non creata");
    }
    return {EsitoApplicazione::Trattenuto, "cartella intraday non disponibile: " + motivo};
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
    return {EsitoApplicazione::ApplicatoInParte, quanti + " record non applicabili", s.ScartiFileCorrente};
  }
  return {};
}
