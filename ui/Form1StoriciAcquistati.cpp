// The purchased-history download of the main window, the menu command "Storici Intra&day": the
// account's list of purchased intraday histories is fetched from the service, each archive is
// offered in turn, the accepted ones are downloaded, extracted into the program folder and recorded
// with their module's key, the service is told by mail, and its list is cleared once every listed
// archive was installed. When a mail was accepted the update run follows in automatic mode and
// the maintenance report is deleted after it.
//
// What keeps a purchase from being lost or applied wrongly:
//  - Every line of the list is offered, however many there are. A line that cannot be downloaded
//    (too short, a module that is not three letters or digits, a date that is not eight digits, a
//    name that is no plain file of the program folder) is skipped with a log line.
//  - An archive counts as installed only once it was received whole and extracted and gave at
//    least one update file (one that gives none is logged, neither keyed nor notified, and left
//    to the sweep of leftover archives); an archive not installed marks the cycle as failed, so
//    an automatic run ends with status 1; a line counts
//    as taken only when it had archives on the service and every one of them was installed. The
//    list on the service is cleared only when every line was taken, so whatever was skipped,
//    declined, not received, cancelled or not extracted is offered again next time.
//  - The module key is written once the archive is extracted, and only when it sorts after the
//    stored one: archives already applied are not downloaded and applied a second time.
//  - An archive installed is recorded by name in the program folder (StoriciInstallati.txt) until
//    the service's list is cleared: while the list stays (because another line of it failed), a
//    later run neither asks for it nor downloads, applies or notifies it again.
//  - Every archive or line that was not installed is told with its cause: in a box at the end of
//    the command, and among the run's failures.
//  - A listed entry is downloaded only when its name is a plain file name that begins with the
//    line asked for and ends in ".zip", so a wrong listing cannot write over another file of the
//    program folder.
#include <filesystem>
#include <set>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/CFtpFiles.h"
#include "services/Conversioni.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Riepilogo.h"
#include "services/mErrori.h"
#include "services/mHTTP.h"
#include "services/mInterfaccia.h"
#include "services/Riepilogo.h"
#include "services/mLog.h"
#include "services/mWindows.h"
#include "ui/CartellaDiLavoro.h"
#include "ui/mAlbero.h"
#include "ui/Form1.h"
#include "ui/mDownload.h"
#include "ui/mStoriciAcquistati.h"
#include "update/EOD_Elab.h"
#include "update/Zip.h"

namespace fs = std::filesystem;

namespace {

bool SoloCifre(const std::string& t) {
  for (unsigned char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

bool LettereOCifre(const std::string& t) {
  for (unsigned char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// The file of that outside name in the program folder: nothing, with the reason, unless the name
// passes the confinement of outside names and is one component (no folder of its own).
std::optional<std::string> FileNellaCartellaProgramma(const std::string& nome, std::string* motivo) {
  if (nome.find_first_of("/\\") != std::string::npos) {
    *motivo = "il nome contiene una cartella";
    return std::nullopt;
  }
  return PercorsoConfinato(CartellaProgramma(), nome, motivo);
}

// The address of a file of the service's folder "storici".
std::string IndirizzoStorici(const std::string& nome) {
  return Stato().HTTPUrlBase + "storici/" + CodificaURL(nome);
}

// The name begins with the prefix, ignoring ASCII letter case.
bool IniziaCon(const std::string& nome, const std::string& prefisso) {
  return nome.size() >= prefisso.size() && UgualeSenzaMaiuscole(std::string_view(nome).substr(0, prefisso.size()), prefisso);
}

// The name ends in ".zip", ignoring ASCII letter case.
bool FiniscePerZip(const std::string& nome) {
  return nome.size() >= 4 && UgualeSenzaMaiuscole(std::string_view(nome).substr(nome.size() - 4), ".zip");
}

// The record of the archives installed while the service's list stays: one name a line.
const char* const kRegistroInstallati = "StoriciInstallati.txt";

std::set<std::string> LeggiInstallati() {
  std::set<std::string> nomi;
  if (auto testo = LeggiFileIntero(PercorsoCompleto(kRegistroInstallati)))
    for (const std::string& riga : DividiRighe(DaWindows1252(*testo)))
      if (!riga.empty()) nomi.insert(riga);
  return nomi;
}

void RegistraInstallato(const std::string& nome) {
  const EsitoSistema esito = AccodaAlFile(PercorsoCompleto(kRegistroInstallati), AWindows1252(nome) + "\r\n", 0600);
  if (!esito) ScriviLog("Storico " + nome + " non registrato come installato (" + esito.descrizione + ")");
}

// Downloads, extracts and notifies one listed archive of the history; true when it was installed
// (received whole and extracted), else causa tells why. notificato is set when the service
// accepted its mail.
bool InstallaArchivio(const StoricoAcquistato& storico, const CFtpFile& voce, bool& notificato, std::string& causa) {
  StatoProgramma& s = Stato();
  const std::string& nome = voce.FileName();
  std::string motivo;
  std::optional<std::string> percorso;
  if (!IniziaCon(nome, storico.riga) || !FiniscePerZip(nome))
    motivo = "non corrisponde allo storico " + storico.riga;
  else
    percorso = FileNellaCartellaProgramma(nome, &motivo);
  if (!percorso) {
    ScriviLog("Storico acquistato: archivio rifiutato [" + nome + "]: " + motivo);
    causa = "archivio rifiutato: " + motivo;
    return false;
  }

  const std::string scarico = TestoLingua(20) + storico.descrizione + "  (" + std::to_string(voce.FileSize()) + " bytes)...";
  ScriviStato(scarico);
  ScriviLog(scarico);
  Cedi();
  if (!HTTPCopyToFile(IndirizzoStorici(nome), *percorso, voce.FileSize())) {
    ScriviStato("");
    const std::string perche = CopiaFermataDalServer() ? " (il server ha smesso di inviare)" : "";
    ScriviLog("Storico " + nome + " non ricevuto per intero" + perche + ": resta nell'elenco del servizio");
    causa = "non ricevuto per intero" + perche;
    return false;
  }
  ScriviStato(TestoLingua(21) + storico.descrizione);
  Cedi();
  if (!EstraiArchivio(*percorso, true, "", true)) {
    ScriviLog("Storico " + nome + " non estratto: resta nell'elenco del servizio");
    causa = "non estratto";
    return false;
  }
  // An archive that gave no update file installed nothing: no key, no notice, and the list
  // keeps it.
  if (FileEstratti() == 0) {
    ScriviLog("Storico " + nome + " senza file di aggiornamento: non installato, resta nell'elenco del servizio");
    causa = "l'archivio non contiene file di aggiornamento";
    return false;
  }
  // Its files reach the disk before the key says they are there, and the archive goes after it.
  if (const EsitoSistema esito = SincronizzaDisco({CartellaProgramma()}); !esito) {
    ScriviLog("Storico " + nome + " non scritto sul disco (" + esito.descrizione + "): resta nell'elenco del servizio");
    causa = "non scritto sul disco (" + esito.descrizione + ")";
    return false;
  }
  AvanzaChiaveModulo(storico.modulo, storico.chiave);
  EliminaArchivio(*percorso);
  RegistraInstallato(nome);
  const std::string chiave = LeggiValoreINI(s.NomeIni, "MODULI", storico.modulo, "");
  if (chiave != storico.chiave)
    ScriviLog("Modulo " + Maiuscole(storico.modulo) + ": la chiave " + chiave + " resta, successiva a " + storico.chiave);

  std::string oggetto = s.CodiceUtente + " ha scaricato lo storico " + nome + ": " + DataOraGenerale();
  std::string corpo = oggetto;
  if (HTTPInviaMail(oggetto, corpo, s.DestinatarioNotifiche)) notificato = true;
  else ScriviLog("Notifica dello storico " + nome + " non accettata dal servizio");
  return true;
}

// Sets ModalitaAutomatica for its life and puts the earlier value back.
class AutomaticaPerLaDurata {
 public:
  AutomaticaPerLaDurata() : prima_(Stato().ModalitaAutomatica) { Stato().ModalitaAutomatica = true; }
  ~AutomaticaPerLaDurata() { Stato().ModalitaAutomatica = prima_; }
  AutomaticaPerLaDurata(const AutomaticaPerLaDurata&) = delete;
  AutomaticaPerLaDurata& operator=(const AutomaticaPerLaDurata&) = delete;

 private:
  bool prima_;
};

}  // namespace

std::vector<StoricoAcquistato> ElencoStoriciAcquistati(const std::string& contenuto) {
  std::vector<StoricoAcquistato> elenco;
  for (std::string riga : DividiCampi(DaWindows1252(contenuto), '\n')) {
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    if (!FinisceCon(riga, ".zip")) continue;

    StoricoAcquistato st;
    st.riga = riga;
    if (riga.size() < 15) {
      st.motivo = "riga troppo corta";
    } else if (!LettereOCifre(riga.substr(0, 3))) {
      st.motivo = "modulo non valido";
    } else if (!SoloCifre(riga.substr(3, 8))) {
      st.motivo = "data non valida";
    } else if (!FileNellaCartellaProgramma(riga, &st.motivo)) {
      // the reason is set by the check
    } else {
      st.modulo = Minuscole(riga.substr(0, 3));
      st.chiave = riga.substr(3, 8) + "b";
      st.descrizione = riga.substr(11, riga.size() - 15);
      if (st.descrizione.empty()) st.descrizione = riga.substr(0, 11);
    }
    elenco.push_back(std::move(st));
  }
  return elenco;
}

void Form1::MDownloadSACQ_Click() {
  if (RifiutaDuranteAlbero("Storici Intraday")) return;
  EseguiProcesso([this] {
    StatoProgramma& s = Stato();
    try {
      ContatoreInattivita = 0;
      // The histories go into the work folder: not into one that is gone or lost its database.
      if (!CartellaDiLavoroUtilizzabile()) return;
      HTTPGetValidUrl(false, true, false);
      if (!s.HTTPDisponibile) {
        ErroreDiConnessione();
      } else {
        s.ProcessoInCorso = true;
        AbilitaComandi();
        ucDownloadDati->setVisible(true);
        ucDownloadDati->setCaption("Stop");
        Cedi();
        ScriviStato(TestoLingua(24));
        const bool notificato = DownloadCicloStoriciAcquistatiHTTP();
        s.TotaleByteEOD = CaricaListFile();
        s.ProcessoInCorso = false;
        AbilitaComandi();
        ucDownloadDati->setCaption(QString::fromStdString(TestoLingua(6)));
        PBReset(BarraPrincipale());
        // The server probe above leaves the connection light on "trying": it shows the state again.
        MostraStatoConnessione(true);
        if (notificato) {
          {
            AutomaticaPerLaDurata automatica;
            E_PBAggiorna_Click();
          }
          EliminaManutenzioni();
        }
      }
      ScriviStato("");
    } catch (...) {
      GestioneErrore("MDownloadSACQ_Click");
      // Left as they were by the error, the flags and the button are put back at rest.
      if (ucDownloadDati->Caption() == "Stop") {
        s.ProcessoInCorso = false;
        AbilitaComandi();
        ucDownloadDati->setCaption(QString::fromStdString(TestoLingua(6)));
      }
    }
  });
}

bool Form1::DownloadCicloStoriciAcquistatiHTTP() {
  StatoProgramma& s = Stato();
  bool notificato = false;
  try {
    const std::string nomeElenco = s.CodiceUtente + ".txt";
    std::string motivo;
    std::optional<std::string> locale = FileNellaCartellaProgramma(nomeElenco, &motivo);
    if (!locale) {
      ScriviLog("Elenco degli storici acquistati: nome rifiutato [" + nomeElenco + "]: " + motivo);
      return false;
    }
    if (!HTTPEsisteFile("storici/" + nomeElenco) || !HTTPCopyToFile(IndirizzoStorici(nomeElenco), *locale, 0)) {
      ScriviLog(TestoLingua(28), true);
      return false;
    }
    if (!FileExists(*locale)) return false;
    std::optional<std::string> contenuto = LeggiFileIntero(*locale);
    std::error_code ec;
    fs::remove(*locale, ec);
    if (!contenuto) {
      ScriviLog("Elenco degli storici acquistati illeggibile: " + *locale);
      return false;
    }

    const std::vector<StoricoAcquistato> elenco = ElencoStoriciAcquistati(*contenuto);
    const std::set<std::string> giaInstallati = LeggiInstallati();
    std::vector<std::string> nonInstallati;  // "<name>: <cause>", in list order
    auto nonInstallato = [&](const std::string& nome, const std::string& causa) {
      // Offered again next time; the run says that this step failed.
      nonInstallati.push_back(nome + ": " + causa);
      SegnalaFallimento(CausaFallimento::StoricoNonInstallato, nome + ": " + causa);
    };
    size_t presi = 0;
    for (const StoricoAcquistato& storico : elenco) {
      if (!storico.motivo.empty()) {
        ScriviLog("Storico acquistato ignorato [" + storico.riga + "]: " + storico.motivo);
        continue;
      }
      if (giaInstallati.count(storico.riga)) {
        ScriviLog("Storico " + storico.riga + " già installato: non scaricato di nuovo");
        ++presi;
        continue;
      }
      if (!Domande().Chiedi(TipoDomanda::Generica, "Download storici acquistati",
                            "Vuoi scaricare lo storico \"" + storico.descrizione + "\"?"))
        continue;
      const CFtpFiles voci = HTTPDirFiles("storici", storico.riga);
      bool installati = voci.count() > 0;
      if (!installati) {
        ScriviLog("Storico " + storico.riga + " non presente sul servizio");
        nonInstallato(storico.riga, "non presente sul servizio");
      }
      for (const CFtpFiles::Voce& voce : voci) {
        if (giaInstallati.count(voce->FileName())) continue;
        std::string causa;
        if (!InstallaArchivio(storico, *voce, notificato, causa)) {
          installati = false;
          nonInstallato(voce->FileName(), causa);
        }
      }
      if (installati) ++presi;
    }
    if (presi == elenco.size() && HTTPStoricoKill(s.CodiceUtente, s.HTTPUrlBase)) {
      ScriviLog("Rimosso file di download storici");
      std::error_code ec;
      fs::remove(PercorsoCompleto(kRegistroInstallati), ec);
    }
    if (!nonInstallati.empty() && s.Interattivo) {
      std::string testo = "Storici non installati:\r\n";
      for (const std::string& r : nonInstallati) testo += r + "\r\n";
      testo += "\r\nRestano nell'elenco degli storici acquistati e saranno offerti di nuovo.";
      Domande().Messaggio("Download storici acquistati", testo, IconaMessaggio::Avviso);
    }
  } catch (...) {
    GestioneErrore("DownloadCicloStoriciAcquistatiHTTP");
    return false;
  }
  return notificato;
}
