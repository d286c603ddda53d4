// The download cycle of the main window: the "Download Dati" button finds a server of the data
// service, checks the program's version, fetches pending and first-install histories, then for
// every subscribed module downloads and extracts the update archives newer than the module's key
// under [MODULI], and finally sweeps the archives left in the program folder. It also holds the
// version check with the hand-off to the updater and the download of a new setup.
//
// How the cycle keeps the archives in order and each applied once:
//  - A module's archives are taken in ascending order of their keys whatever order the service
//    lists them in, each name once. When one is not received whole (failed, cut, cancelled) or
//    does not extract, the module takes no later archive in this cycle, so its key stays before
//    the missing one and a later cycle tries again; the log says why and an automatic run ends
//    with status 1. Going on with the next archive would move the key past the hole for good.
//  - Before each download the archive's name and module are recorded in the program folder
//    (ArchiviScaricati.txt) until the archive has been extracted. An archive that the sweep of
//    leftovers extracts (after a failure, or at the start after the program was killed between the
//    download and the extraction) therefore advances its module's key as a download would, and is
//    not fetched and applied a second time. An archive is deleted only after its files were
//    flushed to the disk and its key written, and the sweep deletes without extracting again a
//    recorded archive whose key its module already holds: a kill at any point neither loses an
//    archive nor applies one twice.
//  - An archive whose files could not be flushed to the disk, or whose key could not be written,
//    takes away only the update files it put in the program folder (the end-of-day and intraday
//    modules share keys: the other module's file of the same key stays) and waits, with its
//    record, for the next run: no sweep of the same run extracts it again.
//  - Only archive names whose first nine characters are eight digits and a letter are taken, so
//    every key under [MODULI] has that form.
//  - A second press of the button while the version check runs does not start a second cycle: it
//    stops the running one before any download.
//  - A downloaded setup is started only when its transfer was complete, it is at least 50000 bytes
//    long and it is an executable for this machine; it is started directly, never through a shell.
//  - Programs here have no ".exe": the setup is "Agg<program>", the new executable "<program>".
//  - A run that the updater started (the new version on trial, or the version in use started
//    again after an update that did not happen) never hands over again: the updater's verdict on
//    the version is still to come, or the hand-off has just failed, and handing over again would
//    loop. A hand-off that cannot be made (Updater.ini not written, Updater not started) is told:
//    a box in the window, the run's failure summary in an automatic run.
//  - The service's version answers are read without their line end, CR LF or a lone LF.
#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "services/CFtpFiles.h"
#include "services/Conversioni.h"
#include "services/FileIni.h"
#include "services/Installazione.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Riepilogo.h"
#include "services/Versione.h"
#include "services/mErrori.h"
#include "services/mHTTP.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "services/SpazioLibero.h"
#include "services/mWindows.h"
#include "ui/CartellaDiLavoro.h"
#include "ui/mAlbero.h"
#include "ui/Form1.h"
#include "ui/mDownload.h"
#include "ui/mMain.h"
#include "update/ChiaveProvata.h"
#include "update/EOD_Elab.h"
#include "update/FileAggiornamento.h"
#include "update/Zip.h"
#include "update/mPrimoStorico.h"
#include "update/mStorici.h"

namespace fs = std::filesystem;

namespace {

// The leading decimal number of the text (blanks skipped), 0 when there is none.
int64_t ValoreIniziale(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  int64_t v = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && v < 1000000000000LL) v = v * 10 + (t[i++] - '0');
  return v;
}

// A part of a version text: a decimal number, blanks around it allowed; anything else raises the
// type-mismatch error of the check.
int64_t ParteVersione(const std::string& parte) {
  size_t a = parte.find_first_not_of(' '), b = parte.find_last_not_of(' ');
  if (a == std::string::npos) Solleva(13, "CheckNewVersion", "Type mismatch");
  std::string n = parte.substr(a, b - a + 1);
  if (n.size() > 9 || !std::all_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    Solleva(13, "CheckNewVersion", "Type mismatch");
  return std::stoll(n);
}

// a.b.c as a × 10000 + b × 100 + c; nothing unless the text has exactly three parts.
std::optional<int64_t> NumeroVersione(const std::string& testo) {
  std::vector<std::string> p = DividiCampi(testo, '.');
  if (p.size() != 3) return std::nullopt;
  return ParteVersione(p[0]) * 10000 + ParteVersione(p[1]) * 100 + ParteVersione(p[2]);
}

// The hand-off to the updater could not be made: the log says why; the window shows it in a box,
// an automatic run counts it among its failures.
void PassaggioNonRiuscito(const std::string& etichetta, const std::string& causa) {
  ScriviLog("ERRORE: Impossibile effettuare l'aggiornamento");
  ScriviLog("Aggiornamento alla versione " + etichetta + " non avviato: " + causa);
  if (Stato().ModalitaAutomatica) SegnalaFallimento(CausaFallimento::AggiornamentoProgramma, etichetta + ": " + causa);
  else if (Stato().Interattivo)
    Domande().Messaggio(TestoLingua(62),
                        "Impossibile effettuare l'aggiornamento alla versione " + etichetta + ":\r\n" + causa +
                            "\r\n\r\nSi prosegue con la versione " + VersioneProgramma() + ".",
                        IconaMessaggio::Critico);
}

// Whether this run was started by the updater (ImpostaAvviatoDaUpdater).
bool& DaUpdater() {
  static bool valore = false;
  return valore;
}

std::string ChiaveOggi() {
  std::time_t t = std::time(nullptr);
  std::tm g{};
  localtime_r(&t, &g);
  return ChiaveModuloPredefinita(g.tm_year + 1900, g.tm_mon + 1, g.tm_mday);
}

// The module's stored key, or the default one when it is missing or has another form.
std::string ChiaveDelModulo(const std::string& modulo) {
  std::string v = LeggiValoreINI(Stato().NomeIni, "MODULI", modulo, "");
  if (v.empty()) return ChiaveOggi();
  if (!ChiaveModuloValida(v)) {
    ScriviLog("Chiave del modulo " + Maiuscole(modulo) + " non valida: " + v);
    return ChiaveOggi();
  }
  return v;
}

// Writes the key when it sorts after the stored one; the stored value never goes back. A stored
// value of another form counts as missing (the cycle compared against the default key), so it
// is replaced instead of holding the module below it for ever.
void AvanzaChiave(const std::string& modulo, const std::string& chiave) { ScriviChiaveModulo(modulo, chiave, false); }


// The record of the archives downloaded and not yet extracted: one line "<archive> TAB <module>"
// each, CR LF after it.
const char* const kRegistroArchivi = "ArchiviScaricati.txt";

std::map<std::string, std::string> LeggiRegistroArchivi() {
  std::map<std::string, std::string> registro;
  auto testo = LeggiFileIntero(PercorsoCompleto(kRegistroArchivi));
  if (!testo) return registro;
  for (const std::string& riga : DividiRighe(DaWindows1252(*testo))) {
    const size_t tab = riga.rfind('\t');
    if (tab != std::string::npos && tab > 0 && tab + 1 < riga.size()) registro[riga.substr(0, tab)] = riga.substr(tab + 1);
  }
  return registro;
}

bool ScriviRegistroArchivi(const std::map<std::string, std::string>& registro) {
  const std::string percorso = PercorsoCompleto(kRegistroArchivi);
  EsitoSistema esito;
  if (registro.empty()) {
    std::error_code ec;
    fs::remove(percorso, ec);
    esito = DaErrno(ec.value());
  } else {
    std::string testo;
    for (const auto& [archivio, modulo] : registro) testo += archivio + "\t" + modulo + "\r\n";
    esito = ScriviFileSostituendo(percorso, AWindows1252(testo));
  }
  if (!esito) ScriviLog("Impossibile scrivere " + percorso + ": " + esito.descrizione);
  return static_cast<bool>(esito);
}

// The update files of the archive's own name (HEX or STT for "zip") that its extraction, the
// last one, put in the program folder. The end-of-day and the intraday modules name their archives
// by the same keys: a file of that name that another module's archive left is not this one's.
std::vector<std::string> FileDellArchivio(const std::string& archivio) {
  const std::string base = archivio.substr(0, archivio.size() - 3);
  std::vector<std::string> v;
  for (const std::string& p : PercorsiEstratti()) {
    const std::string nome = fs::path(p).filename().string();
    if (UgualeSenzaMaiuscole(nome, base + "HEX") || UgualeSenzaMaiuscole(nome, base + "STT")) v.push_back(p);
  }
  return v;
}

bool LasciatoFileAggiornamento(const std::string& archivio) { return !FileDellArchivio(archivio).empty(); }

// The archives whose files this run could not keep (not flushed to the disk, or their key not
// written): they stay, with their record, for the next run, and no sweep of this run extracts them
// again. In the window each download cycle is a run of its own.
std::set<std::string>& RifiutatiInQuestaEsecuzione() {
  static std::set<std::string> rifiutati;
  return rifiutati;
}

// Removes the update files that the archive left in the program folder, and only those, and keeps
// them out of this run: the next run extracts the archive again and applies them once.
void TogliEstratti(const std::string& archivio) {
  RifiutatiInQuestaEsecuzione().insert(archivio);
  for (const std::string& p : FileDellArchivio(archivio)) {
    EstrattoNonSulDisco(fs::path(p).filename().string());
    std::error_code ec;
    fs::remove(p, ec);
  }
}

// The files that the archive left in the program folder flushed to the disk, before its module
// key says they were received; logged when they could not be. Those files are then not applied in
// this run: the archive stays with its key before it and is extracted again by a later run, which
// applies them once.
bool EstrattiSulDisco(const std::string& archivio) {
  const EsitoSistema esito = SincronizzaDisco({CartellaProgramma()});
  if (esito)
    for (const std::string& p : FileDellArchivio(archivio)) EstrattoSulDisco(fs::path(p).filename().string());
  else
    TogliEstratti(archivio);
  if (!esito) {
    ScriviLog("File dell'archivio " + archivio + " non scritti sul disco (" + esito.descrizione +
              "): la chiave del modulo resta prima di esso");
    SegnalaFallimentoDelDisco(esito.codice, esito.descrizione);
  }
  return static_cast<bool>(esito);
}

// Moves the module's key to the archive's and reads it back. A key that did not reach the settings
// would have the next run download the archive and apply its files a second time: then its files
// are removed and kept out of this run, the archive stays for a later run, and the run fails with
// the settings file named. True when the key stands at the archive's or after it.
bool ChiaveAvanzata(const std::string& modulo, const std::string& archivio) {
  const std::string chiave = archivio.substr(0, 9);
  AvanzaChiave(modulo, chiave);
  const std::string letta = LeggiValoreINI(Stato().NomeIni, "MODULI", Minuscole(modulo), "");
  if (!ChiaveStoricoValida(chiave) || (ChiaveStoricoValida(letta) && !(chiave > letta))) return true;
  TogliEstratti(archivio);
  ScriviLog("Chiave del modulo " + Maiuscole(modulo) + " non scritta in " + PercorsoCompleto(Stato().NomeIni) +
            ": i file dell'archivio " + archivio + " non si applicano in questa esecuzione e l'archivio resta");
  SegnalaFallimento(CausaFallimento::NonScrivibile, PercorsoCompleto(Stato().NomeIni));
  return false;
}

// The last extraction was refused for its password: none given (an empty account code) or a wrong
// one (libzip's ZIP_ER_NOPASSWD and ZIP_ER_WRONGPASSWD).
bool PasswordRifiutata() { return UltimoCodiceUnzip() == 26 || UltimoCodiceUnzip() == 27; }

// A step of the history downloads, whose failures set only the run's failure flag: such a failure
// is recorded as a history not installed, unless the step recorded a cause of its own.
void PassoDegliStorici(const std::function<void()>& passo) {
  const bool fallitoPrima = Stato().CicloFallito;
  const size_t cause = FallimentiRegistrati().size();
  passo();
  if (!fallitoPrima && Stato().CicloFallito && FallimentiRegistrati().size() == cause)
    SegnalaFallimento(CausaFallimento::StoricoNonInstallato);
}

// The installation holds what a download cycle needs. Otherwise the log, the window and the run's
// summary say what is missing, all of it at once, and no cycle is made: without the account code
// no archive opens, without the cipher key no text file reads, without the modules or the server
// bases nothing comes, and each would only fail later under a cause that is not its own.
bool InstallazioneCompleta() {
  const std::vector<std::string> mancanti = ValoriInstallazioneMancanti();
  if (mancanti.empty()) {
    // A key of another shape deciphers nothing right: the run stops before anything is downloaded,
    // so no module key moves and no update file is consumed under it.
    const std::string difetto = DifettoChiaveCodifica(Stato().ChiaveCodifica);
    if (difetto.empty()) return true;
    MostraErrore("ChiaveCodifica in Installazione.ini non è di 49 lettere minuscole (" +
                 DifettoChiaveCodifica(Stato().ChiaveCodifica, 1) + "): ciclo di download non eseguito");
    SegnalaFallimento(CausaFallimento::ChiaveMalformata, difetto);
    return false;
  }
  std::string riga;
  if (StatoFileInstallazione() == FileInstallazione::Assente) {
    riga = "Installazione.ini non trovato nella cartella del programma " + CartellaProgramma();
    SegnalaFallimento(CausaFallimento::InstallazioneAssente, CartellaProgramma());
  } else if (StatoFileInstallazione() == FileInstallazione::Illeggibile) {
    riga = "Installazione.ini non leggibile (" + MotivoFileInstallazione() + ")";
    SegnalaFallimento(CausaFallimento::InstallazioneIlleggibile, MotivoFileInstallazione());
  } else {
    std::string elenco;
    for (const std::string& m : mancanti) elenco += (elenco.empty() ? "" : ", ") + m;
    riga = "Installazione.ini: mancano i valori " + elenco;
    SegnalaFallimento(CausaFallimento::Installazione, elenco);
  }
  MostraErrore(riga + ": ciclo di download non eseguito");
  return false;
}

// An archive as the run's summary names it: its module, then its name ("EOD: 20240102A.zip").
std::string ArchivioDelModulo(const std::string& modulo, const std::string& archivio) {
  return Maiuscole(modulo) + ": " + archivio;
}

// An archive of the module that found too little room on its disk: the log and the run's summary
// say what it needs (of which the room to be left free for the data update), what is free, where,
// and what may be removed; rifiutato when it was refused before anything was written, the disk
// being short of that room rather than full.
void SpazioPerArchivio(const std::string& modulo, const std::string& archivio, SpazioMancante spazio,
                       bool rifiutato) {
  if (spazio.servono >= kRiservaSpazio) spazio.riserva = kRiservaSpazio;
  spazio.rifiutato = rifiutato;
  ScriviLog("Spazio su disco insufficiente per l'archivio " + archivio + ": " + TestoSpazio(spazio));
  SegnalaSpazioMancante(ArchivioDelModulo(modulo, archivio), spazio);
}

int64_t Lunghezza(const std::string& percorso) {
  std::error_code ec;
  auto n = fs::file_size(percorso, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

}  // namespace

// ---- Helpers ----

bool ChiaveModuloValida(const std::string& chiave) { return ChiaveStoricoValida(chiave); }

bool RegistraArchivioScaricato(const std::string& archivio, const std::string& modulo) {
  auto registro = LeggiRegistroArchivi();
  registro[archivio] = modulo;
  return ScriviRegistroArchivi(registro);
}

void DimenticaArchivioScaricato(const std::string& archivio) {
  auto registro = LeggiRegistroArchivi();
  if (registro.erase(archivio)) ScriviRegistroArchivi(registro);
}

void AvanzaChiaveModulo(const std::string& modulo, const std::string& chiave) { AvanzaChiave(modulo, chiave); }

std::string ChiaveModuloPredefinita(int anno, int mese, int giorno) {
  std::tm g{};
  g.tm_year = anno - 1900;
  g.tm_mon = mese - 1;
  g.tm_mday = giorno - 5;
  g.tm_hour = 12;
  g.tm_isdst = -1;
  std::mktime(&g);
  return std::to_string(g.tm_year + 1900) + RiempiZeri(g.tm_mon + 1, 2) + RiempiZeri(g.tm_mday, 2) + "M";
}

bool EseguibileDiQuestaPiattaforma(const std::string& percorso) {
  return Lunghezza(percorso) >= kDimensioneMinimaEseguibile && EseguibileDiQuestaMacchina(percorso);
}

bool ScriviIniUpdater(const std::string& soft, const std::string& ver, const std::string& down,
                      const std::string& exe, const std::string& param) {
  StatoProgramma& s = Stato();
  auto trovato = TrovaIgnorandoMaiuscole(CartellaProgramma(), "Updater");
  s.PercorsoUpdater = trovato ? *trovato : PercorsoCompleto("Updater");
  // The hand-off file already there, whatever its letter case, is the one rewritten.
  auto ini = TrovaIgnorandoMaiuscole(CartellaProgramma(), fs::path(s.PercorsoUpdater).filename().string() + ".ini");
  s.PercorsoIniUpdater = ini ? *ini : s.PercorsoUpdater + ".ini";
  if (!trovato || !fs::is_regular_file(*trovato)) return false;
  ScriviValoreINI(s.PercorsoIniUpdater, "DEFAULT", "DOWN", down);
  ScriviValoreINI(s.PercorsoIniUpdater, "DEFAULT", "SOFT", soft);
  ScriviValoreINI(s.PercorsoIniUpdater, "DEFAULT", "VER", ver);
  ScriviValoreINI(s.PercorsoIniUpdater, "DEFAULT", "EXE", exe);
  ScriviValoreINI(s.PercorsoIniUpdater, "DEFAULT", "PARAM", param);
  // The settings engine logs a failed write and goes on: a hand-off file that does not read back
  // as written (a full disk) would hand the updater stale values, or none.
  const std::pair<const char*, const std::string*> voci[] = {
      {"DOWN", &down}, {"SOFT", &soft}, {"VER", &ver}, {"EXE", &exe}, {"PARAM", &param}};
  for (const auto& [chiave, valore] : voci) {
    std::string atteso = *valore;
    std::replace(atteso.begin(), atteso.end(), '\r', ' ');
    std::replace(atteso.begin(), atteso.end(), '\n', ' ');
    if (LeggiValoreINI(s.PercorsoIniUpdater, "DEFAULT", chiave, std::string(1, '\0')) != atteso)
      Solleva(75, "ScriviIniUpdater", s.PercorsoIniUpdater + " non scritto (" + chiave + ")");
  }
  return true;
}

void ImpostaAvviatoDaUpdater(bool avviato) { DaUpdater() = avviato; }
bool AvviatoDaUpdater() { return DaUpdater(); }

bool& Interrotta() {
  static bool valore = false;
  return valore;
}
void ImpostaProvaInterrotta(bool interrotta) { Interrotta() = interrotta; }
bool ProvaInterrotta() { return Interrotta(); }

// ---- The cycle ----

void Form1::ucDownloadDati_Click() {
  ScriviLog("Premuto tasto Download Dati: " + DataOraGenerale());
  E_PRicAgg_Click();
}

void Form1::E_PRicAgg_Click() {
  if (RifiutaDuranteAlbero("Download Dati")) return;
  EseguiProcesso([this] {
    StatoProgramma& s = Stato();
    bool proprio = false;  // this press runs the cycle (not a stop press)
    bool aggiornato = false;  // the update run followed
    bool finestra = false, detto = false;  // a window's cycle; its end told to a watching updater
    try {
      ScriviLog("Inizio ricerca aggiornamenti: " + DataOraGenerale());
      Timer1->stop();
      if (ucDownloadDati->Caption() == "Stop" || cicloInCorso_) {
        ScriviLog("Stop ricerca aggiornamenti!");
        s.DownloadAttivo = false;
        if (cicloInCorso_) stopDuranteControllo_ = true;
      } else {
        proprio = true;
        cicloInCorso_ = true;
        // Each server is asked once in a cycle (an automatic run remembers for its whole life).
        RicordaSondeServer(true);
        stopDuranteControllo_ = false;
        // In the window each cycle counts its own failures, for an updater watching a new version.
        finestra = !s.ModalitaAutomatica;
        if (finestra) {
          s.CicloFallito = false;
          scaricatoIntero_ = false;
          RifiutatiInQuestaEsecuzione().clear();
          SegnalaCicloIniziato();
        }
        ImpostaEtichettaFile("");
        if (!CartellaDiLavoroUtilizzabile() || !InstallazioneCompleta()) {
          // Nothing to probe or download; the closing steps below.
        } else if (HTTPGetValidUrl(false, true, false); !s.HTTPDisponibile) {
          ScriviLog("Nessun server disponibile");
          // A service that answered, but with an error, is no network to check.
          const std::string risposte = RisposteErrateDeiServer();
          if (risposte.empty()) SegnalaFallimento(CausaFallimento::NessunServer);
          else SegnalaFallimento(CausaFallimento::ServizioInErrore, risposte);
          ErroreDiConnessione();
        } else {
          s.ProgrammaAggiornato = CheckNewVersion();
          if (passaggioUpdater_ || s.ChiusuraRichiesta) {
            cicloInCorso_ = false;
            return;
          }
          s.ProcessoInCorso = true;
          AbilitaComandi();
          ucDownloadDati->setVisible(true);
          ucDownloadDati->setCaption("Stop");
          s.DownloadAttivo = !stopDuranteControllo_;
          if (s.DownloadAttivo) ScaricaAggiornamenti();
          PBReset(BarraPrincipale());
          MostraStatoConnessione(true);
          UnzippaTutto();
          CaricaListFile();
          s.ProcessoInCorso = false;
          AbilitaComandi();
          ucDownloadDati->setCaption(QString::fromStdString(TestoLingua(6)));
          const bool aggiorna = (s.ModalitaAutomatica || Spuntata("MG_ADR")) && s.DownloadAttivo;
          const bool scaricato = s.DownloadAttivo && !s.CicloFallito;
          if (aggiorna) {
            E_PBAggiorna_Click();
            aggiornato = true;
          }
          // The first-run marker was written by the history download once it offered them.
          // A download without the update run after it waits for the user's update to be whole.
          if (finestra) {
            scaricatoIntero_ = scaricato && !aggiorna;
            CicloInFinestraConcluso(aggiorna && !s.CicloFallito && !s.ChiusuraRichiesta);
            detto = true;
          }
        }
      }
      // The update run that followed left its own end text (empty, or what went wrong).
      if (!aggiornato) ScriviStato("");
      s.DownloadAttivo = false;
      Timer1->start();
      ScriviLog("Fine ricerca aggiornamenti: " + DataOraGenerale());
    } catch (...) {
      Timer1->start();
      SegnalaFallimentoPerErrore("E_PRicAgg_Click");
    }
    if (finestra && !detto) CicloInFinestraConcluso(false);
    if (proprio) {
      cicloInCorso_ = false;
      if (!s.ModalitaAutomatica) RicordaSondeServer(false);
      // Left as they were by an error on the way, the flags and the button are put back at rest.
      if (ucDownloadDati->Caption() == "Stop") {
        s.ProcessoInCorso = false;
        s.DownloadAttivo = false;
        AbilitaComandi();
        ucDownloadDati->setCaption(QString::fromStdString(TestoLingua(6)));
      }
    }
  });
}

void Form1::ScaricaAggiornamenti() {
  StatoProgramma& s = Stato();
  PassoDegliStorici(VSHTTP);
  if (Maiuscole(NomeEseguibile().substr(0, 2)) != "MO" && s.PrimaInstallazione && !s.ModalitaAuthority)
    PassoDegliStorici(AvviaDownloadStorici);
  // The history downloads set the download flag again; a stop confirmed during them holds.
  if (stopDuranteControllo_) s.DownloadAttivo = false;
  elenchiRicevuti_.clear();
  int16_t n = ScaricaFilesEODIDHTTP(false);
  if (n == 0 && s.DownloadAttivo) {
    // Empty when the other server did not answer: the one in use stays and was asked already.
    if (!HTTPGetValidUrl(true, true, false).empty()) ScaricaFilesEODIDHTTP(true);
  }
  // A module whose listing could not be read is not a module with nothing new: the run must
  // tell a broken service from a quiet day, and so must the window, whose update run that follows
  // would only say that no file is waiting.
  std::string moduli;
  size_t mancanti = 0;
  for (const auto& [m, ricevuto] : elenchiRicevuti_)
    if (!ricevuto) {
      moduli += (moduli.empty() ? "" : ", ") + Maiuscole(m);
      ++mancanti;
    }
  if (!moduli.empty()) {
    const std::string riga = "Elenco degli archivi non ricevuto per i moduli: " + moduli;
    ScriviLog(riga);
    SegnalaFallimento(CausaFallimento::ElencoNonRicevuto, moduli);
    if (!s.ModalitaAutomatica && s.DownloadAttivo) {
      if (mancanti == elenchiRicevuti_.size()) ErroreDiConnessione();
      else MostraErrore(riga);
    }
  }
  HTTPContaAccesso();
  PBReset(BarraPrincipale());
}

int16_t Form1::ScaricaFilesEODIDHTTP(bool mostraNessunAggiornamento) {
  StatoProgramma& s = Stato();
  try {
    Cedi();
    ScriviStato(TestoLingua(4));
    int32_t totale = 0;
    for (const std::string& voce : s.ElencoModuli) {
      const std::string codice = Minuscole(voce);
      ScriviStato("Modulo " + Maiuscole(codice));
      Cedi();
      if (!s.DownloadAttivo) continue;
      ScriviDebug("ScaricaFilesEODIDHTTP: Check point 5");
      totale += DownloadCicloHTTP(codice);
      if (totale > 32767 || totale < -32768) Solleva(6, "ScaricaFilesEODIDHTTP", "Overflow");
    }
    // Nothing new is said only when every module's listing came: a listing that did not is no
    // quiet day (the cycle says so on its own).
    const bool elencati = std::all_of(elenchiRicevuti_.begin(), elenchiRicevuti_.end(),
                                      [](const auto& voce) { return voce.second; });
    if (totale == 0) {
      ScriviStato("");
      if (mostraNessunAggiornamento && elencati && !s.ModalitaAutomatica && !s.ElencoModuli.empty())
        Domande().Messaggio(QCoreApplication::applicationName().toStdString(), TestoLingua(10),
                            IconaMessaggio::Informazione);
    }
    ScriviStato("");
    return static_cast<int16_t>(totale);
  } catch (...) {
    GestioneErrore("ScaricaFilesEODIDHTTP");
    return 0;
  }
}

int16_t Form1::DownloadCicloHTTP(const std::string& sModulo) {
  StatoProgramma& s = Stato();
  try {
    ScriviDebug("DownloadCicloHTTP: Check point 1");
    bool elencato = false;
    CFtpFiles elenco = HTTPDirFiles(sModulo, "*.zip", &elencato);
    elenchiRicevuti_[sModulo] = elenchiRicevuti_[sModulo] || elencato;
    if (elenco.count() == 0) {
      ScriviLog(TestoLingua(22) + " " + std::to_string(s.HTTPServer));
      return 0;
    }
    ScriviDebug("DownloadCicloHTTP: Check point 2");
    s.UltimaChiaveModulo = ChiaveDelModulo(sModulo);
    ScriviLog("Download Modulo " + Maiuscole(sModulo) + ": " + s.UltimaChiaveModulo);

    // The qualifying archives, each name once, in ascending order of key (then of name).
    std::vector<CFtpFiles::Voce> archivi;
    std::set<std::string> visti;
    for (const CFtpFiles::Voce& v : elenco) {
      const std::string& nome = v->FileName();
      if (nome.size() < 13 || nome.compare(0, 2, "20") != 0 || nome.compare(nome.size() - 4, 4, ".zip") != 0) continue;
      if (!ChiaveModuloValida(nome.substr(0, 9))) {
        ScriviLog("Archivio con nome non valido ignorato: " + nome);
        continue;
      }
      if (!(nome.substr(0, 9) > s.UltimaChiaveModulo) || !visti.insert(nome).second) continue;
      archivi.push_back(v);
    }
    std::stable_sort(archivi.begin(), archivi.end(), [](const CFtpFiles::Voce& a, const CFtpFiles::Voce& b) {
      return a->FileName() < b->FileName();
    });

    int16_t conta = 0;
    for (const CFtpFiles::Voce& v : archivi) {
      if (!s.DownloadAttivo) break;
      const std::string& nome = v->FileName();
      const std::string dimensione = std::to_string(v->FileSize());
      ScriviStato(TestoLingua(20) + nome + "   (" + dimensione + " bytes)...");
      ScriviLog("__Downloading " + nome + "   (" + dimensione + " bytes)...");
      Cedi();
      // A stop confirmed meanwhile starts no transfer.
      if (!s.DownloadAttivo) {
        ScriviStato("");
        break;
      }
      const std::string destinazione = PercorsoCompleto(nome);
      // The archive and the room its extraction leaves free: a disk without them is named before
      // anything is written.
      const std::string cartella = fs::path(destinazione).parent_path().string();
      const uint64_t servono = static_cast<uint64_t>(std::max<int64_t>(0, v->FileSize())) + kRiservaSpazio;
      if (std::optional<SpazioMancante> corto = SpazioInsufficiente(cartella, servono)) {
        ScriviStato("");
        SpazioPerArchivio(sModulo, nome, *corto, true);
        ScriviLog("Archivio " + nome + " non scaricato: il modulo " + Maiuscole(sModulo) +
                  " riprende da qui al prossimo aggiornamento");
        break;
      }
      if (!RegistraArchivioScaricato(nome, sModulo)) {
        ScriviStato("");
        SegnalaFallimento(CausaFallimento::ArchivioNonRicevuto, ArchivioDelModulo(sModulo, nome));
        ScriviLog("Archivio " + nome + " non scaricato: il modulo " + Maiuscole(sModulo) +
                  " riprende da qui al prossimo aggiornamento");
        break;
      }
      ScriviDebug("DownloadCicloHTTP: Check point 4");
      if (!HTTPCopyToFile(s.HTTPUrlBase + sModulo + "/" + nome, destinazione, v->FileSize())) {
        ScriviStato("");
        const bool fermo = CopiaFermataDalServer();
        if (ErroreDiSpazio(ErroreScritturaCopia()))
          SpazioPerArchivio(sModulo, nome, MisuraSpazio(cartella, servono), false);
        else
          SegnalaFallimento(fermo ? CausaFallimento::ServerFermo : CausaFallimento::ArchivioNonRicevuto,
                            ArchivioDelModulo(sModulo, nome));
        if (!FileExists(destinazione)) DimenticaArchivioScaricato(nome);
        ScriviLog("Archivio " + nome + " non ricevuto per intero" + (fermo ? " (il server ha smesso di inviare)" : "") +
                  ": il modulo " + Maiuscole(sModulo) + " riprende da qui al prossimo aggiornamento");
        break;
      }
      const int64_t lunghezza = Lunghezza(destinazione);
      if (lunghezza < 0) ScriviLog("File inesistente: " + destinazione);
      else if (lunghezza != v->FileSize())
        ScriviLog("File scaricato con dimensione diversa: " + destinazione + " (" + std::to_string(lunghezza) + " bytes)...");
      // The archive goes only after its files are on the disk and its key is written: a kill at
      // any point leaves the archive with its record (the sweep extracts it again and writes the
      // key) or the key, never neither.
      const bool ok = EstraiArchivio(destinazione, false, "", false);
      ++conta;
      if (!ok) {
        ScriviStato("");
        if (std::optional<SpazioUnzip> mancato = SpazioMancatoUnzip())
          SpazioPerArchivio(sModulo, nome, MisuraSpazio(mancato->cartella, mancato->servono), mancato->rifiutato);
        else
          SegnalaFallimento(PasswordRifiutata() ? CausaFallimento::PasswordArchivio : CausaFallimento::ArchivioNonRicevuto,
                            ArchivioDelModulo(sModulo, nome));
        if (!FileExists(destinazione)) DimenticaArchivioScaricato(nome);
        ScriviLog("Archivio " + nome + " non estratto: il modulo " + Maiuscole(sModulo) +
                  " riprende da qui al prossimo aggiornamento");
        break;
      }
      ScriviDebug("DownloadCicloHTTP: Check point 4.1");
      if (ValoreIniziale(nome.substr(0, 4)) >= 2002 && LasciatoFileAggiornamento(nome)) {
        if (!EstrattiSulDisco(nome)) {
          ScriviStato("");
          SegnalaFallimento(CausaFallimento::ArchivioNonRicevuto, ArchivioDelModulo(sModulo, nome));
          break;
        }
        if (!ChiaveAvanzata(sModulo, nome)) {
          ScriviStato("");
          break;
        }
        ScriviDebug("DownloadCicloHTTP: Check point 4.2");
      }
      if (!EliminaArchivio(destinazione)) {
        ScriviStato("");
        SegnalaFallimento(CausaFallimento::Altro, "archivio " + nome + " non eliminato");
        break;
      }
      DimenticaArchivioScaricato(nome);
      ScriviDebug("DownloadCicloHTTP: Check point 5");
      CaricaListFile();
      ScriviStato("");
    }
    return conta;
  } catch (...) {
    SegnalaFallimentoPerErrore("DownloadCicloHTTP");
    return -1;
  }
}

void Form1::UnzippaTutto() {
  try {
    auto registro = LeggiRegistroArchivi();
    const size_t registrati = registro.size();
    for (const VoceCartella& v : ElencaCartella(CartellaProgramma())) {
      if (!v.file || v.nome.size() < 4 || Minuscole(v.nome.substr(v.nome.size() - 4)) != ".zip") continue;
      const std::string percorso = PercorsoCompleto(v.nome);
      if (RifiutatiInQuestaEsecuzione().count(v.nome)) {
        ScriviLog("Archivio " + v.nome + " non estratto di nuovo in questa esecuzione: resta per la prossima");
        continue;
      }
      auto registrato = registro.find(v.nome);
      // A downloaded archive whose key its module already holds was extracted, and the program
      // stopped before deleting it: extracting it again would apply its files a second time.
      const std::string chiaveModulo =
          registrato == registro.end() ? "" : LeggiValoreINI(Stato().NomeIni, "MODULI", registrato->second, "");
      const bool giaEstratto = ChiaveModuloValida(chiaveModulo) && v.nome.size() >= 9 && chiaveModulo >= v.nome.substr(0, 9);
      bool ok = false;
      if (giaEstratto) {
        ScriviLog("Archivio " + v.nome + " già estratto (modulo " + Maiuscole(registrato->second) + " a " + chiaveModulo +
                  "): eliminato senza estrarlo di nuovo");
      } else {
        SvuotaTestoUnzip();
        ok = EseguiUnzip(percorso, CartellaProgramma(), 0, 1, 0, 1, 0, 0, true);
        ScriviStato("");
      }
      // The key is written before the archive goes, its files on the disk before the key.
      if (registrato != registro.end() && ok && ValoreIniziale(v.nome.substr(0, 4)) >= 2002 &&
          LasciatoFileAggiornamento(v.nome)) {
        if (!EstrattiSulDisco(v.nome)) continue;  // kept, with its record, for the next sweep
        if (!ChiaveAvanzata(registrato->second, v.nome)) continue;  // kept, with its record, for a later run
        ScriviLog("Archivio " + v.nome + " estratto dopo il download: modulo " + Maiuscole(registrato->second) +
                  " a " + v.nome.substr(0, 9));
      }
      fs::permissions(percorso, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
      fs::remove(percorso);
      if (registrato != registro.end()) registro.erase(registrato);
    }
    // A recorded archive that is gone was never received whole.
    for (auto it = registro.begin(); it != registro.end();)
      it = FileExists(PercorsoCompleto(it->first)) ? std::next(it) : registro.erase(it);
    if (registro.size() != registrati) ScriviRegistroArchivi(registro);
  } catch (...) {
    GestioneErrore("UnzippaTutto");
  }
}

void Form1::ErroreDiConnessione() {
  if (!Stato().ModalitaAutomatica)
    MostraErrore("Impossibile collegarsi ai server.\r\n\r\nControllare la connessione e riprovare più tardi");
}

// ---- The version check ----

bool Form1::CheckNewVersion() {
  StatoProgramma& s = Stato();
  bool risultato = false;
  try {
    ScriviStato(TestoLingua(3));
    ScriviLog(TestoLingua(3));
    HTTPGetValidUrl(false, true, false);
    std::string setup = "0", upd, pers;
    if (s.HTTPDisponibile) {
      setup = TogliFineRiga(HTTPVersione());
      upd = TogliFineRiga(HTTPVersioneUpdater());
      pers = TogliFineRiga(HTTPVersionePersonale());
      if (pers.size() > 10) pers.clear();
    }
    std::string etichetta = "v" + upd;
    ScriviLog("Last available setup version...v" + setup.substr(0, 1) + "." +
              (setup.size() >= 2 ? setup.substr(setup.size() - 2) : setup));
    // A service that names no updater version gives no label to show.
    ScriviLog("Last available version..." + (upd.empty() ? std::string("none announced") : etichetta));
    if (!pers.empty()) ScriviLog("Last available personal version...v" + pers);
    ScriviStato("");
    const int64_t propriaSetup = kVersioneMaggiore * 100 + kVersioneMinore;
    const int64_t propriaUpdater = kVersioneMaggiore * 10000 + kVersioneMinore * 100 + kVersioneRevisione;
    const int64_t numeroSetup = ValoreIniziale(setup);
    risultato = numeroSetup <= propriaSetup;
    if (numeroSetup > propriaSetup) {
      if (Domande().Chiedi(TipoDomanda::AvviaSetup, TestoLingua(31), TestoLingua(33)) && s.HTTPDisponibile &&
          DownloadNewVersionHTTP()) {
        Form_Unload();
      }
      return risultato;
    }
    std::optional<int64_t> g = NumeroVersione(upd);
    if (!g) return risultato;
    risultato = *g <= propriaUpdater;
    int64_t h = 0;
    if (std::optional<int64_t> p = NumeroVersione(pers)) h = *p;
    if (h > *g) etichetta = "v" + pers;
    const std::string programma = NomeEseguibile();
    const bool nuova = h > propriaUpdater || *g > propriaUpdater;
    bool scritto = false;
    try {
      scritto = ScriviIniUpdater(programma, etichetta, s.HTTPUrlBase + "setup/" + programma, programma, s.RigaComando);
    } catch (...) {
      auto e = ErroreCorrente();
      GestioneErrore("CheckNewVersion");
      std::string causa = e ? e->Descrizione : "Updater.ini non scritto";
      // A hand-off file that a full program disk could not take: the disk is named with what the
      // update needs there.
      const std::string copia = programma + "_" + DataLocaleAAAAMMGG(std::chrono::system_clock::now());
      if (auto corto = SpazioPerAggiornamento(PercorsoCompleto(programma), PercorsoCompleto(copia)))
        causa += "; " + TestoSpazio(*corto);
      if (nuova) PassaggioNonRiuscito(etichetta, causa);
      return risultato;
    }
    if (scritto && nuova) {
      // A label whose new program did not run here, or that was installed and still reads as
      // newer, is not handed over again, and neither is any label in a run the updater started:
      // the program goes on with the version it has, which is then the newest one that can be
      // installed here, so the update run does not count it as outdated.
      const std::string fallita = LeggiValoreINI(s.PercorsoIniUpdater, "DEFAULT", "FALLITA", "");
      const std::string installata = LeggiValoreINI(s.PercorsoIniUpdater, "DEFAULT", "INSTALLATA", "");
      const std::string prosegue = ": si prosegue con la versione " + VersioneProgramma();
      if (etichetta == fallita) {
        ScriviLog("Aggiornamento alla versione " + etichetta + " non riuscito in precedenza" + prosegue);
        return true;
      }
      if (etichetta == installata) {
        ScriviLog("Versione " + etichetta + " già installata" + prosegue);
        return true;
      }
      if (AvviatoDaUpdater()) {
        ScriviLog("Avviato da Updater: nessun nuovo aggiornamento alla versione " + etichetta + " in questa esecuzione" +
                  prosegue);
        return true;
      }
      if (ProvaInterrotta()) {
        ScriviLog("Prova di una nuova versione interrotta all'avvio: nessun nuovo aggiornamento alla versione " +
                  etichetta + " in questa esecuzione" + prosegue);
        return true;
      }
      if (!s.ModalitaAutomatica && !Domande().Chiedi(TipoDomanda::Generica, etichetta, TestoLingua(33))) return risultato;
      Timer1->stop();
      ScriviLog("Aggiornamento automatico versione: " + etichetta);
      // An automatic run becomes Updater, which waits for the new version's cycle (or the version
      // in use, after an update that did not happen) and ends with its status: the run's status
      // is the status of the cycle that updated the data, its standard error carries both
      // programs' lines, and no copy of this program is left running to refuse the new one. The
      // window hands over and ends; the program that Updater starts goes on with the user's
      // "Download Dati".
      const EsitoSistema avvio =
          s.ModalitaAutomatica ? sostituisci_(s.PercorsoUpdater, {}) : avvia_(s.PercorsoUpdater, {});
      if (avvio) {
        passaggioUpdater_ = true;
        termina_(0);
        return risultato;
      }
      PassaggioNonRiuscito(etichetta, "Updater non avviato (" + avvio.descrizione + ")");
      Timer1->start();
    }
  } catch (...) {
    GestioneErrore("CheckNewVersion");
  }
  return risultato;
}

bool Form1::DownloadNewVersionHTTP() {
  StatoProgramma& s = Stato();
  bool ok = false;
  try {
    s.ProcessoInCorso = true;
    AbilitaComandi();
    const std::string obiettivo = "Agg" + NomeEseguibile();
    CFtpFiles elenco = HTTPDirFiles("setup", "Agg");
    for (const CFtpFiles::Voce& v : elenco) {
      if (Minuscole(v->FileName()) != Minuscole(obiettivo)) continue;
      ScriviLog(TestoLingua(31));
      const std::string percorso = PercorsoCompleto(v->FileName());
      ok = HTTPCopyToFile(s.HTTPUrlBase + "setup/" + v->FileName(), percorso, v->FileSize());
      if (!ok) continue;
      if (Lunghezza(percorso) != v->FileSize() || !EseguibileDiQuestaPiattaforma(percorso)) {
        ScriviLog("ERRORE: Il programma di installazione scaricato non è un eseguibile valido: " + percorso);
        ok = false;
        continue;
      }
      if (s.Interattivo) Domande().Messaggio(windowTitle().toStdString(), TestoLingua(32), IconaMessaggio::Avviso);
      else ScriviLog(TestoLingua(32));
      fs::permissions(percorso, fs::perms::owner_exec, fs::perm_options::add);
      if (!avvia_(percorso, {})) {
        ScriviLog("ERRORE: Impossibile avviare " + percorso);
        ok = false;
      }
    }
    s.ProcessoInCorso = false;
    AbilitaComandi();
  } catch (...) {
    GestioneErrore("DownloadNewVersionHTTP");
    ok = false;
  }
  return ok;
}
