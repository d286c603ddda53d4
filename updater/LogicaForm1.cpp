#include "updater/LogicaForm1.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <system_error>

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
  if (u.Chiusa) return;
  if (EXE.empty()) {
    esito_ = 0;
    Chiudi(0);
    return;
  }
  std::string motivo;
  if (!EseguibileDaAggiornare(EXE, &motivo)) {
    ScriviLog("Programma da aggiornare non valido in " + fs::path(u.PercorsoIni).filename().string() + ": EXE=" +
              EXE + " (" + motivo + "), nessuna modifica");
    Chiudi(1);
    return;
  }
  if (ContaIstanze(EXE) != 0) {
    MostraErrore("Per effettuare l'aggiornamento bisogna chiudere tutte le istanze del programma " + SOFT + " (" +
                 EXE + ")\r\n\r\nControllare e riprovare");
    Chiudi(1);
    return;
  }
  if (EseguiAggiornamento(DOWN, EXE, kLunghezzaMinima)) {
    RegistraVersione(kChiaveVersioneInstallata);
    esito_ = 0;
    Chiudi(0);
    return;
  }
  if (u.DownloadInterrotto) KillAggiornamento(EXE);
  ScriviLog("Aggiornamento non eseguito" + (finestra_.Download().empty() ? "" : ": " + finestra_.Download()));
  RegistraVersione(kChiaveVersioneFallita);
  RiavviaProgramma();
  if (u.Chiusa) return;
  if (!conSchermo_) Chiudi(1);
}

void LogicaForm1::Form_KeyUp(int tasto, int) {
  if (tasto != kTastoEsc) return;
  StatoUpdater& u = StatoU();
  if (!u.DownloadInterrotto) {
    u.DownloadInterrotto = true;
    finestra_.ImpostaDownload("Download interrotto");
  } else {
    Chiudi(esito_);
  }
}

bool LogicaForm1::EseguiAggiornamento(const std::string& indirizzo, const std::string& exe, int64_t lunghezzaMinima) {
  StatoUpdater& u = StatoU();
  auto fine = [&] {
    finestra_.FermaTimer();
    return false;
  };
  std::string motivo;
  auto trovato = EseguibileDaAggiornare(exe, &motivo);
  if (!trovato) {
    ScriviLog("Programma da aggiornare non valido: " + exe + " (" + motivo + ")");
    return fine();
  }
  const std::string programma = *trovato;
  const std::string copia = programma + "_" + Oggi(orologio_.Adesso());
  const std::string vecchio = programma + ".old";
  const std::string scaricato = programma + ".nuovo";

  if (!VerificaConnessione() || u.Chiusa) return fine();
  if (!ScaricaFile(indirizzo, scaricato)) return fine();
  std::error_code ec;
  const auto lunghezza = fs::file_size(scaricato, ec);
  if (ec || static_cast<int64_t>(lunghezza) < lunghezzaMinima) {
    ScriviLog("File scaricato troppo corto: " + std::to_string(ec ? 0 : lunghezza) + " byte");
    fs::remove(scaricato, ec);
    Mostra(kDownloadFallito);
    return fine();
  }
  if (!EseguibileDiQuestaMacchina(scaricato)) {
    ScriviLog("Il file scaricato non è un eseguibile per questo sistema: " + scaricato);
    fs::remove(scaricato, ec);
    Mostra(kDownloadFallito);
    return fine();
  }
  Mostra("Download completato");

  // The swap. Any failed step stops it: the program's name keeps the old executable.
  auto fallito = [&](const std::string& riga) {
    ScriviLog(riga);
    std::error_code ignorato;
    fs::remove(scaricato, ignorato);
    Mostra(kAggiornamentoFallito);
    return fine();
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

  if (avvio_.Avvia(programma, DividiArgomenti(PARAM))) {
    ScriviLog("Nuova versione avviata: " + programma + (PARAM.empty() ? "" : " " + PARAM));
    return true;
  }
  // The new program did not start: the old executable goes back over it in one rename, which
  // also removes the failed file.
  Mostra(kAggiornamentoFallito);
  EsitoSistema ripristino = SostituisciFile(vecchio, programma);
  if (ripristino) ScriviLog("Ripristinata la versione precedente di " + programma);
  else ScriviLog("Impossibile ripristinare " + vecchio + " come " + programma + ": " + ripristino.descrizione);
  return fine();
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

void LogicaForm1::RiavviaProgramma() {
  auto programma = EseguibileDaAggiornare(EXE);
  if (!programma || !fs::is_regular_file(*programma)) return;
  if (avvio_.Avvia(*programma, DividiArgomenti(PARAM)))
    ScriviLog("Avviata di nuovo la versione in uso: " + *programma + (PARAM.empty() ? "" : " " + PARAM));
  else
    ScriviLog("Impossibile avviare di nuovo " + *programma);
}

void LogicaForm1::Chiudi(int esito) {
  StatoU().Chiusa = true;
  finestra_.Chiudi(esito);
}

void LogicaForm1::Mostra(const std::string& testo) {
  finestra_.ImpostaDownload(testo);
  ScriviLog(testo);
}
