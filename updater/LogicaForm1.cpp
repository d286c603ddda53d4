#include "updater/LogicaForm1.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Installazione.h"
#include "services/RigaComando.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "services/mWindows.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTastoEsc = 27;
const char* const kDownloadFallito = "Impossibile effettuare il download della nuova versione";
const char* const kAggiornamentoFallito = "Impossibile effettuare l'aggiornamento alla nuova versione";

std::string Oggi(std::chrono::system_clock::time_point adesso) {
  std::time_t t = std::chrono::system_clock::to_time_t(adesso);
  std::tm g{};
  localtime_r(&t, &g);
  return DataAAAAMMGG(g.tm_year + 1900, static_cast<unsigned>(g.tm_mon + 1), static_cast<unsigned>(g.tm_mday));
}

std::string Descrizione(const std::error_code& ec) { return ec.message(); }

}  // namespace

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
  if (esito == EsitoAggiornamento::Installata) {
    RegistraVersione(kChiaveVersioneInstallata);
    esito_ = 0;
    if (!u.Chiusa) Chiudi(0);
    return;
  }
  if (u.DownloadInterrotto) KillAggiornamento(EXE);
  ScriviLog("Aggiornamento non eseguito: " + causa_);
  // Only a version that was installed and did not run here is not tried again.
  if (esito == EsitoAggiornamento::NonSiAvvia) RegistraVersione(kChiaveVersioneFallita);
  Racconta(esito, RiavviaProgramma());
  if (!conSchermo_ && !u.Chiusa) Chiudi(1);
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
  const std::string copia = programma + "_" + Oggi(orologio_.Adesso());
  const std::string vecchio = programma + ".old";
  const std::string scaricato = programma + ".nuovo";

  if (!VerificaConnessione(&motivo)) {
    finestra_.ImpostaDownload(motivo);
    return fine(motivo);
  }
  if (u.Chiusa) return fine("finestra chiusa");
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

  // The swap. Any failed step stops it: the program's name keeps the old executable.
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
  if (fs::exists(fs::symlink_status(vecchio, ec)) && !fs::remove(vecchio, ec))
    return fallito("Impossibile eliminare " + vecchio + ": " + Descrizione(ec));
  Cedi();
  CopiaFile(programma, copia);
  fs::create_hard_link(programma, vecchio, ec);
  if (ec && !fs::copy_file(programma, vecchio, fs::copy_options::overwrite_existing, ec))
    return fallito("Impossibile conservare " + programma + " come " + vecchio + ": " + Descrizione(ec));
  if (::chmod(scaricato.c_str(), st.st_mode & 07777) != 0)
    return fallito("Impossibile impostare i permessi di " + scaricato + ": " + DaErrnoCorrente().descrizione);
  EsitoSistema rinomina = SostituisciFile(scaricato, programma);
  if (!rinomina) return fallito("Impossibile sostituire " + programma + ": " + rinomina.descrizione);

  // The trial: Esc and Close wait for its verdict, which the window cannot change any more.
  const std::string avviata = programma + (PARAM.empty() ? "" : " " + PARAM);
  ScriviLog("Nuova versione in prova: " + avviata);
  finestra_.ImpostaDownload("Verifica della nuova versione in corso...");
  u.InProva = true;
  const EsitoAvvioSorvegliato prova = avvio_.AvviaInProva(programma, DividiArgomenti(PARAM), Modo());
  u.InProva = false;
  if (prova.avviato) {
    ScriviLog("Nuova versione avviata: " + avviata);
    return EsitoAggiornamento::Installata;
  }
  // The new program did not run here: the old executable goes back over it in one rename, which
  // also removes the failed file.
  Mostra(kAggiornamentoFallito);
  std::string causa = "la nuova versione non si avvia (" + prova.descrizione + ")";
  EsitoSistema ripristino = SostituisciFile(vecchio, programma);
  if (ripristino) {
    ScriviLog("Ripristinata la versione precedente di " + programma);
  } else {
    const std::string riga = "Impossibile ripristinare " + vecchio + " come " + programma + ": " + ripristino.descrizione;
    ScriviLog(riga);
    causa += "; " + riga;
  }
  return fine(causa, EsitoAggiornamento::NonSiAvvia);
}

void LogicaForm1::KillAggiornamento(const std::string& exe) {
  auto trovato = EseguibileDaAggiornare(exe);
  if (!trovato) return;
  std::error_code ec;
  fs::remove(*trovato + ".nuovo", ec);
}

void LogicaForm1::RegistraVersione(const char* chiave) {
  StatoUpdater& u = StatoU();
  try {
    ScriviValoreINIQuelex(u.PercorsoIni, "DEFAULT", chiave, VER);
  } catch (...) {
    auto e = ErroreCorrente();
    ScriviLog("Impossibile scrivere " + std::string(chiave) + "=" + VER + " in " + u.PercorsoIni + ": " +
              (e ? e->Descrizione : std::string("errore")));
  }
}

bool LogicaForm1::RiavviaProgramma() {
  auto programma = EseguibileDaAggiornare(EXE);
  if (!programma || !fs::is_regular_file(*programma)) {
    ScriviLog("Impossibile avviare di nuovo " + (programma ? *programma : EXE) + ": il file non c'è");
    return false;
  }
  const EsitoSistema avvio = avvio_.AvviaDiNuovo(*programma, DividiArgomenti(PARAM), Modo());
  if (!avvio) {
    ScriviLog("Impossibile avviare di nuovo " + *programma + ": " + avvio.descrizione);
    return false;
  }
  ScriviLog("Avviata di nuovo la versione in uso: " + *programma + (PARAM.empty() ? "" : " " + PARAM));
  return true;
}

void LogicaForm1::Racconta(EsitoAggiornamento esito, bool riavviato) {
  StatoUpdater& u = StatoU();
  const std::string seguito = riavviato ? "si prosegue con la versione in uso, avviata di nuovo"
                                        : "la versione in uso non è stata avviata di nuovo: avviare " + SOFT + " a mano";
  const std::string prossima = esito == EsitoAggiornamento::NonSiAvvia
                                   ? "la versione " + VER + " non si avvia su questo sistema e non verrà installata di nuovo"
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
  for (std::string a : DividiArgomenti(PARAM)) {
    a = Minuscole(a);
    if (a.size() >= 2 && a.front() == '"' && a.back() == '"') a = a.substr(1, a.size() - 2);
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
