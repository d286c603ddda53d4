#include "updater/LogicaForm1.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Impronta.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Installazione.h"
#include "services/ProvaVersione.h"
#include "services/RigaComando.h"
#include "services/SpazioLibero.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "services/mWindows.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTastoEsc = 27;
const char* const kDownloadFallito = "Impossibile effettuare il download della nuova versione";
const char* const kAggiornamentoFallito = "Impossibile effettuare l'aggiornamento alla nuova versione";

}  // namespace

// What the version's own failure was, as the mail and the box say it.
std::string TestoGuasto(GuastoProva guasto) {
  switch (guasto) {
    case GuastoProva::Crash:
      return "si interrompe per un errore su questo sistema";
    case GuastoProva::Blocco:
      return "si blocca su questo sistema";
    default:
      return "non si avvia su questo sistema";
  }
}

LogicaForm1::LogicaForm1(IFinestraUpdater& finestra, IAvvioProgramma& avvio, IOrologioUpdater& orologio,
                         bool conSchermo)
    : finestra_(finestra), avvio_(avvio), orologio_(orologio), conSchermo_(conSchermo) {}

void LogicaForm1::Form_Load() {
  StatoUpdater& u = StatoU();
  u.Finestra = &finestra_;
  StatoProgramma& s = Stato();
  // Messages are boxes only while somebody can see them; the log gets them in any case.
  s.Interattivo = conSchermo_;
  finestra_.ImpostaDidascalia("Updater v" + std::to_string(kVersioneUpdaterMaggiore) + "." +
                              std::to_string(kVersioneUpdaterRevisione));
  finestra_.ImpostaDownload("");
  const std::string nome = NomeEseguibile();
  s.NomeLog = nome + ".log";
  u.PercorsoLog = PercorsoCompleto(s.NomeLog);
  auto ini = TrovaIgnorandoMaiuscole(CartellaProgramma(), nome + ".ini");
  u.PercorsoIni = ini ? *ini : PercorsoCompleto(nome + ".ini");
  ControllaFileLog(kLunghezzaMassimaLog);
  // A trial that a killed updater or a stopped machine left open is ended before anything else.
  const EsitoRipristino ripristino = RipristinaProvaInterrotta();
  if (ripristino.tipo == EsitoRipristino::Tipo::NonRiuscita) ScriviSuErrori("Updater: " + ripristino.riga + ".", "");
  LeggiInstallazione(false);
  try {
    DOWN = LeggiValoreINIUpdater(u.PercorsoIni, "DEFAULT", "DOWN", "");
    SOFT = LeggiValoreINIUpdater(u.PercorsoIni, "DEFAULT", "SOFT", "");
    VER = LeggiValoreINIUpdater(u.PercorsoIni, "DEFAULT", "VER", "...");
    EXE = LeggiValoreINIUpdater(u.PercorsoIni, "DEFAULT", "EXE", "");
    PARAM = LeggiValoreINIUpdater(u.PercorsoIni, "DEFAULT", "PARAM", "");
  } catch (...) {
    auto e = ErroreCorrente();
    ScriviLog("Impossibile leggere " + u.PercorsoIni + ": " + (e ? e->Descrizione : std::string("errore")));
    EXE.clear();
  }
  finestra_.ImpostaSoft(SOFT);
  finestra_.ImpostaVersione(VER);
}

void LogicaForm1::Form_Activate() {
  if (attivata_) return;
  attivata_ = true;
  StatoUpdater& u = StatoU();
  // Time for Programma to end: until the clock's seconds have changed twice.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(orologio_.Adesso().time_since_epoch()).count();
  orologio_.Attendi(static_cast<uint32_t>(2000 - ms % 1000));
  if (EXE.empty()) {
    esito_ = 0;
    if (!u.Chiusa) Chiudi(0);
    return;
  }
  std::string motivo;
  if (!EseguibileDaAggiornare(EXE, &motivo)) {
    const std::string riga = "Programma da aggiornare non valido in " + fs::path(u.PercorsoIni).filename().string() +
                             ": EXE=" + EXE + " (" + motivo + "), nessuna modifica";
    ScriviLog(riga);
    ScriviSuErrori("Updater: " + riga + ".", "Controllare " + u.PercorsoIni + ".");
    if (!u.Chiusa) Chiudi(1);
    return;
  }
  EsitoAggiornamento esito = EsitoAggiornamento::NonEseguita;
  if (u.Chiusa) {
    causa_ = "finestra chiusa";
  } else if (ContaIstanze(EXE) != 0) {
    MostraErrore("Per effettuare l'aggiornamento bisogna chiudere tutte le istanze del programma " + SOFT + " (" +
                 EXE + ")\r\n\r\nControllare e riprovare");
    ScriviSuErrori("Updater: aggiornamento di " + SOFT + " alla versione " + VER + " non eseguito: " + EXE +
                       " è ancora in esecuzione.",
                   "L'aggiornamento sarà riprovato al prossimo avvio di " + SOFT + ".");
    Chiudi(1);
    return;
  } else {
    esito = EseguiAggiornamento(DOWN, EXE, kLunghezzaMinima);
  }
  const bool automatico = Modo() == ModoFinestra::Nascosta;
  if (esito == EsitoAggiornamento::Installata) {
    // An automatic run ends with the status of the new version's run: 0 when it updated the data.
    esito_ = automatico && codiceProgramma_ > 0 ? codiceProgramma_ : 0;
    if (!u.Chiusa) Chiudi(esito_);
    return;
  }
  if (u.DownloadInterrotto) KillAggiornamento(EXE);
  ScriviLog("Aggiornamento non eseguito: " + causa_);
  Racconta(esito, RiavviaProgramma(automatico));
  // An automatic run ends once the version in use has run: the update of the program failed, so
  // the run did too.
  if ((!conSchermo_ || automatico) && !u.Chiusa) Chiudi(1);
}

void LogicaForm1::Form_KeyUp(int tasto, int) {
  if (tasto != kTastoEsc) return;
  StatoUpdater& u = StatoU();
  if (u.InProva) return;
  if (!u.DownloadInterrotto) {
    u.DownloadInterrotto = true;
    finestra_.ImpostaDownload("Download interrotto");
  } else {
    Chiudi(esito_);
  }
}

EsitoAggiornamento LogicaForm1::EseguiAggiornamento(const std::string& indirizzo, const std::string& exe,
                                                     int64_t lunghezzaMinima) {
  StatoUpdater& u = StatoU();
  // Ends an update that did not install the new version: the cause, the timer stopped.
  auto fine = [&](const std::string& causa, EsitoAggiornamento esito = EsitoAggiornamento::NonEseguita) {
    causa_ = causa;
    finestra_.FermaTimer();
    return esito;
  };
  std::string motivo;
  auto trovato = EseguibileDaAggiornare(exe, &motivo);
  if (!trovato) {
    ScriviLog("Programma da aggiornare non valido: " + exe + " (" + motivo + ")");
    return fine("programma da aggiornare non valido: " + exe + " (" + motivo + ")");
  }
  const std::string programma = *trovato;
  const std::string copia = programma + "_" + DataLocaleAAAAMMGG(orologio_.Adesso());
  const std::string vecchio = programma + ".old";
  const std::string scaricato = programma + ".nuovo";

  if (!VerificaConnessione(&motivo)) {
    finestra_.ImpostaDownload(motivo);
    return fine(motivo);
  }
  if (u.Chiusa) return fine("finestra chiusa");
  // A disk without room for the update is no verdict on the version: the next start tries again.
  if (std::optional<SpazioMancante> corto = SpazioPerAggiornamento(programma, copia)) {
    const std::string riga = "spazio su disco insufficiente per la nuova versione: " + TestoSpazio(*corto);
    ScriviLog("Download non eseguito: " + riga);
    finestra_.ImpostaDownload("Spazio su disco insufficiente");
    return fine(riga);
  }
  if (!ScaricaFile(indirizzo, scaricato, &motivo)) {
    if (!u.DownloadInterrotto && !u.Chiusa) finestra_.ImpostaDownload(motivo);
    return fine(u.Chiusa ? "finestra chiusa" : motivo);
  }
  std::error_code ec;
  const auto lunghezza = fs::file_size(scaricato, ec);
  if (ec || static_cast<int64_t>(lunghezza) < lunghezzaMinima) {
    const std::string riga = "File scaricato troppo corto: " + std::to_string(ec ? 0 : lunghezza) + " byte";
    ScriviLog(riga);
    fs::remove(scaricato, ec);
    Mostra(kDownloadFallito);
    return fine(riga);
  }
  if (!EseguibileDiQuestaMacchina(scaricato)) {
    ScriviLog("Il file scaricato non è un eseguibile per questo sistema: " + scaricato);
    fs::remove(scaricato, ec);
    Mostra(kDownloadFallito);
    return fine("il file scaricato non è un eseguibile per questo sistema");
  }
  Mostra("Download completato");

  // The trial. The new version is tried under the name of its download and takes the program's
  // name only once it has passed, so that the program's name, which the scheduled runs start,
  // holds the version in use until the verdict. Before it, the trial is recorded on disk, so that
  // whatever stops this updater from now on, the next start of a program ends it.
  auto fallito = [&](const std::string& riga) {
    ScriviLog(riga);
    std::error_code ignorato;
    fs::remove(scaricato, ignorato);
    Mostra(kAggiornamentoFallito);
    return fine(riga);
  };
  struct stat st;
  if (::lstat(programma.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fallito("Impossibile aggiornare " + programma + ": " + DaErrnoCorrente().descrizione);
  // A trial still open (its updater runs, or its version still runs on) keeps its record and its
  // files: they are the way to end it.
  {
    BloccoProva blocco;
    if (std::optional<ProvaVersione> aperta = LeggiProva())
      return fallito("Impossibile aggiornare " + programma + ": la prova della versione " + aperta->ver +
                     " non è conclusa (" + PercorsoProva() + ")");
  }
  // The old executable an earlier update kept stays the way back until the new version has
  // passed, when the program it replaces takes its name: a name that cannot take it stops the
  // update here.
  if (struct stat sv; ::lstat(vecchio.c_str(), &sv) == 0 && !S_ISREG(sv.st_mode))
    return fallito("Impossibile aggiornare " + programma + ": " + vecchio + " non è un file");
  // The digest of the download tells, once its file is gone, whether the program's name holds it.
  EsitoSistema letto;
  const std::optional<std::string> impronta = ImprontaFile(scaricato, &letto);
  if (!impronta) return fallito("Impossibile leggere " + scaricato + ": " + letto.descrizione);
  ProvaVersione prova;
  prova.ver = VER;
  prova.exe = fs::path(programma).filename().string();
  prova.nuovo = fs::path(scaricato).filename().string();
  prova.vecchio = fs::path(vecchio).filename().string();
  prova.impronta = *impronta;
  prova.ini = fs::path(u.PercorsoIni).filename().string();
  prova.finestra = Modo() == ModoFinestra::Normale;
  prova.updater = IdentitaDi(ProcessoCorrente());
  const LimitiSorveglianza limiti = LimitiProva();
  const auto adesso = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  prova.scadenza = adesso + (static_cast<long long>(limiti.avvio) + (prova.finestra ? limiti.finestra : limiti.ciclo) +
                             limiti.fine) / 1000 + 1;
  {
    BloccoProva blocco;
    if (EsitoSistema e = ScriviProva(prova); !e) {
      TogliProva();
      return fallito("Impossibile registrare la prova della nuova versione in " + PercorsoProva() + ": " +
                     e.descrizione);
    }
  }
  Cedi();
  // The backup of the day is made once, with the program's mode: the program's own file under a
  // second name where the file system allows it, which neither name is ever written through.
  bool copiaFatta = false;
  if (fs::exists(fs::symlink_status(copia, ec)))
    ScriviLog("Copia di sicurezza del giorno già presente, resta quella: " + copia);
  else
    copiaFatta = CopiaFile(programma, copia, st.st_mode & 07777);
  // Ends the trial before it began: the download and the record go, the program is unchanged.
  auto annulla = [&](const std::string& riga) {
    BloccoProva blocco;
    RimettiVecchio(prova);
    TogliProva();
    return fallito(riga);
  };
  if (::chmod(scaricato.c_str(), st.st_mode & 07777) != 0)
    return annulla("Impossibile impostare i permessi di " + scaricato + ": " + DaErrnoCorrente().descrizione);

  // Esc and Close wait for the verdict, which the window cannot change any more.
  const std::string provata = scaricato + (PARAM.empty() ? "" : " " + PARAM);
  const std::string avviata = programma + (PARAM.empty() ? "" : " " + PARAM);
  ScriviLog("Nuova versione in prova: " + provata);
  finestra_.ImpostaDownload("Verifica della nuova versione in corso...");
  u.InProva = true;
  const EsitoAvvioSorvegliato esitoProva =
      avvio_.AvviaInProva(scaricato, DividiArgomenti(PARAM), Modo(), [&prova](int pid) {
        BloccoProva blocco;
        prova.programma = IdentitaDi(pid);
        ScriviProva(prova);
      });
  u.InProva = false;
  codiceProgramma_ = esitoProva.codiceUscita;
  BloccoProva blocco;
  if (esitoProva.verdetto == VerdettoProva::Riuscita) {
    // The verdict is on the disk before the files change: a stop from here on finishes the
    // installation at the next start of a program.
    prova.scambiata = true;
    if (EsitoSistema e = ScriviProva(prova); !e) ScriviLog("Impossibile aggiornare " + PercorsoProva() + ": " + e.descrizione);
    if (EsitoSistema e = InstallaProvata(prova); !e) {
      const std::string riga = "Impossibile sostituire " + programma + " con " + scaricato + ": " + e.descrizione;
      RimettiVecchio(prova);
      TogliProva();
      return fallito(riga);
    }
    // The new version may have recorded itself already; the record goes in any case.
    if (const std::string riga = RegistraVersione(u.PercorsoIni, kChiaveVersioneInstallata, VER); !riga.empty())
      ScriviLog(riga);
    TogliProva();
    ScriviLog("Nuova versione avviata: " + avviata);
    ScriviLog("Nuova versione installata: ha concluso un ciclo di download e aggiornamento" +
              (esitoProva.descrizione.empty() ? std::string() : " (" + esitoProva.descrizione + ")"));
    return EsitoAggiornamento::Installata;
  }
  // The trial did not pass: the program's name still holds the version in use, and the file of the
  // new version goes. Only the version's own failure is recorded, so that any other end lets the
  // next offer try it again.
  const bool guasta = esitoProva.verdetto == VerdettoProva::Guasta;
  if (guasta) Mostra(kAggiornamentoFallito);
  const std::string causa =
      guasta ? "la nuova versione " + TestoGuasto(esitoProva.guasto) + " (" + esitoProva.descrizione + ")"
             : "la nuova versione non ha concluso la prova (" + esitoProva.descrizione + ")";
  if (EsitoSistema e = RimettiVecchio(prova); e) {
    ScriviLog("Ripristinata la versione precedente di " + programma);
  } else {
    // The version in use is in its place all the same; a later download replaces the file.
    ScriviLog("Ripristinata la versione precedente di " + programma + "; impossibile eliminare " + scaricato + ": " +
              e.descrizione);
  }
  if (guasta) {
    if (const std::string riga = RegistraVersione(u.PercorsoIni, kChiaveVersioneFallita, VER); !riga.empty())
      ScriviLog(riga);
  }
  TogliProva();
  // The day's backup this update made is one more name of the version in use; the way back by
  // hand is still the program the last update replaced.
  if (copiaFatta)
    ScriviLog("Copia di sicurezza del giorno " + copia + ": è la versione in uso" +
              (fs::is_regular_file(vecchio, ec) ? "; la versione sostituita dall'ultimo aggiornamento resta " + vecchio
                                                : std::string()));
  guasto_ = esitoProva.guasto;
  return fine(causa, guasta ? EsitoAggiornamento::NonSiAvvia : EsitoAggiornamento::NonEseguita);
}

void LogicaForm1::KillAggiornamento(const std::string& exe) {
  auto trovato = EseguibileDaAggiornare(exe);
  if (!trovato) return;
  std::error_code ec;
  fs::remove(*trovato + ".nuovo", ec);
}

bool LogicaForm1::RiavviaProgramma(bool attendi) {
  auto programma = EseguibileDaAggiornare(EXE);
  if (!programma || !fs::is_regular_file(*programma)) {
    ScriviLog("Impossibile avviare di nuovo " + (programma ? *programma : EXE) + ": il file non c'è");
    return false;
  }
  const std::string riga = "Avviata di nuovo la versione in uso: " + *programma + (PARAM.empty() ? "" : " " + PARAM);
  int codice = -1;
  if (attendi) ScriviLog(riga);
  const EsitoSistema avvio = avvio_.AvviaDiNuovo(*programma, DividiArgomenti(PARAM), Modo(), attendi ? &codice : nullptr);
  if (!avvio) {
    ScriviLog("Impossibile avviare di nuovo " + *programma + ": " + avvio.descrizione);
    return false;
  }
  if (attendi) ScriviLog("La versione in uso è terminata con stato " + std::to_string(codice));
  else ScriviLog(riga);
  return true;
}

void LogicaForm1::Racconta(EsitoAggiornamento esito, bool riavviato) {
  StatoUpdater& u = StatoU();
  const std::string seguito = riavviato ? "si prosegue con la versione in uso, avviata di nuovo"
                                        : "la versione in uso non è stata avviata di nuovo: avviare " + SOFT + " a mano";
  const std::string prossima = esito == EsitoAggiornamento::NonSiAvvia
                                   ? "la versione " + VER + " " + TestoGuasto(guasto_) + " e non verrà installata di nuovo"
                                   : "l'aggiornamento sarà riprovato al prossimo avvio di " + SOFT;
  auto maiuscola = [](std::string t) {
    if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return t;
  };
  if (!conSchermo_) {
    ScriviSuErrori("Updater: aggiornamento di " + SOFT + " alla versione " + VER + " non riuscito: " + causa_ + ".",
                   maiuscola(seguito) + "; " + prossima + " (dettagli in " + u.PercorsoLog + ").");
    return;
  }
  if (u.Chiusa) return;
  finestra_.MostraEsito(riavviato ? "Si prosegue con la versione in uso" : "Avviare di nuovo " + SOFT + " a mano");
  // After the user's own Esc the status line says enough.
  if (u.DownloadInterrotto) return;
  Domande().Messaggio("Errore",
                      "Aggiornamento di " + SOFT + " alla versione " + VER + " non riuscito:\r\n" + maiuscola(causa_) +
                          ".\r\n\r\n" + maiuscola(seguito) + ".\r\n" + maiuscola(prossima) + ".",
                      IconaMessaggio::Critico);
}

void LogicaForm1::ScriviSuErrori(const std::string& prima, const std::string& seconda) const {
  if (conSchermo_) return;
  std::fprintf(stderr, "%s\n%s\n", prima.c_str(), seconda.c_str());
  std::fflush(stderr);
}

ModoFinestra LogicaForm1::Modo() const {
  if (!conSchermo_) return ModoFinestra::Nascosta;
  for (const std::string& argomento : DividiArgomenti(PARAM)) {
    const std::string a = Opzione(argomento);
    if (a == "-agg" || a == "-setup") return ModoFinestra::Nascosta;
  }
  return ModoFinestra::Normale;
}

void LogicaForm1::Chiudi(int esito) {
  StatoU().Chiusa = true;
  finestra_.Chiudi(esito);
}

void LogicaForm1::Mostra(const std::string& testo) {
  finestra_.ImpostaDownload(testo);
  ScriviLog(testo);
}
