// The updater's module values and routines: the hand-off file and the log of the updater, the
// connection check, the download of the new executable, the checks and copies of files, and the
// interfaces through which the update reaches its window, starts the program and reads the clock.
//
// The updater shares the services of Programma: its log is the program log of the services
// (NomeLog "Updater.log", ScriviLog and ControllaFileLog), its messages are MostraErrore's
// (a critical box titled "Errore" while the window can be shown, the log line always), its
// settings reader is LeggiValoreINIUpdater, the process count is ContaIstanze and the transport
// is the HTTP transport of the data service.
//
// Choices a reader might not expect:
// - The connection counts as present when the machine has a default route or the data service's
//   servers of the installation are on this machine, the same test as Programma's connection
//   light; the probe address is the value UrlVerificaConnessione of Installazione.ini, and the
//   site counts as reached when it answers with a 2xx status.
// - A download is a 2xx answer received whole (as many bytes as its Content-Length, or every
//   chunk up to the last); a failed read is an error like any other. A download that fails or is
//   stopped leaves no file behind.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Processi.h"
#include "services/ProvaVersione.h"

// What the update writes into its window (Form1); tests put a recorder in its place.
class IFinestraUpdater {
 public:
  virtual ~IFinestraUpdater() = default;
  virtual void ImpostaDidascalia(const std::string& testo) = 0;
  virtual void ImpostaSoft(const std::string& testo) = 0;      // LSoft
  virtual void ImpostaVersione(const std::string& testo) = 0;  // LVer
  virtual void ImpostaDownload(const std::string& testo) = 0;  // LDownload, the status line
  virtual std::string Download() const = 0;
  // Stops Timer1: "Attendere prego..." stops blinking where it stands.
  virtual void FermaTimer() = 0;
  // Stops Timer1 and shows the text, steady, in the place of "Attendere prego...": what goes on
  // after an update that did not happen.
  virtual void MostraEsito(const std::string& testo) = 0;
  // Closes the window, which ends the updater with the exit status.
  virtual void Chiudi(int esito) = 0;
};

// Starts the program for the update, never through a shell, with the show state asked for and
// the mark of a start by the updater (kAvvioDaUpdater) in its environment; tests put a recorder in
// its place.
class IAvvioProgramma {
 public:
  virtual ~IAvvioProgramma() = default;
  // The new version on trial: started and watched until its verdict (AvviaSorvegliato with
  // LimitiProva()); alAvvio gets its process id once it is started.
  virtual EsitoAvvioSorvegliato AvviaInProva(const std::string& programma, const std::vector<std::string>& argomenti,
                                             ModoFinestra finestra, const std::function<void(int)>& alAvvio) = 0;
  // The version in use, started again after an update that did not happen: detached, or, when
  // codice is given (an automatic run, whose status is the run's), waited for, its exit status
  // put there.
  virtual EsitoSistema AvviaDiNuovo(const std::string& programma, const std::vector<std::string>& argomenti,
                                    ModoFinestra finestra, int* codice = nullptr) = 0;
};

// The clock of the update: today's date for the backup name and the wait for Programma's end.
class IOrologioUpdater {
 public:
  virtual ~IOrologioUpdater() = default;
  virtual std::chrono::system_clock::time_point Adesso() = 0;
  // Returns after ms milliseconds, the window's events served meanwhile.
  virtual void Attendi(uint32_t ms) = 0;
};

// The real ones: AvviaSorvegliato and AvviaStaccato, the system clock and AttendiEventi.
class AvvioDiSistema : public IAvvioProgramma {
 public:
  EsitoAvvioSorvegliato AvviaInProva(const std::string& programma, const std::vector<std::string>& argomenti,
                                     ModoFinestra finestra, const std::function<void(int)>& alAvvio) override;
  EsitoSistema AvviaDiNuovo(const std::string& programma, const std::vector<std::string>& argomenti,
                            ModoFinestra finestra, int* codice = nullptr) override;
};
class OrologioDiSistema : public IOrologioUpdater {
 public:
  std::chrono::system_clock::time_point Adesso() override;
  void Attendi(uint32_t ms) override;
};

struct StatoUpdater {
  bool DownloadInterrotto = false;       // set by the first Esc, cleared when the download begins
  bool Chiusa = false;                   // the window was closed: the work under way stops
  bool InProva = false;                  // the new version is on trial: Esc and Close wait for it
  std::string PercorsoLog;               // full path of Updater.log
  std::string PercorsoIni;               // full path of Updater.ini
  IFinestraUpdater* Finestra = nullptr;  // where the download shows its byte count
};
StatoUpdater& StatoU();

// The smallest new executable that is installed.
inline constexpr int64_t kLunghezzaMinima = 50000;

// True when the system has a connection and the probe address answers; logs which, and gives
// the reason of a failure in motivo.
bool VerificaConnessione(std::string* motivo = nullptr);
// Downloads the address into the path, showing the bytes read; Esc (DownloadInterrotto) stops
// it. True only for a complete download; otherwise the reason is logged (and given in motivo)
// and no file is left.
bool ScaricaFile(const std::string& indirizzo, const std::string& percorso, std::string* motivo = nullptr);
// True when the file exists and is longer than 0 bytes.
bool ControllaFile(const std::string& percorso);
// Copies the file, with the mode given, without overwriting an existing target; a target name
// only ever holds a whole copy. A failure other than a missing source logs its description, a
// blank and the target.
bool CopiaFile(const std::string& sorgente, const std::string& destinazione, unsigned modo = 0600);
// The longest Updater.log kept at load (ControllaFileLog of the services).
inline constexpr uint64_t kLunghezzaMassimaLog = 20000;

// Keys of [DEFAULT] in Updater.ini that the updater writes for Programma: the version label (VER)
// of the last new version that was installed and did not run here (put back), and of the last one
// installed. Programma does not hand over again for either label; an update that failed in any
// other way is tried again by the next run.
inline constexpr const char* kChiaveVersioneFallita = "FALLITA";
inline constexpr const char* kChiaveVersioneInstallata = "INSTALLATA";

// The path of the program's executable that EXE names: a plain file name in the program folder
// (found ignoring letter case), not the updater itself; nothing, with the reason, otherwise.
std::optional<std::string> EseguibileDaAggiornare(const std::string& exe, std::string* motivo = nullptr);
