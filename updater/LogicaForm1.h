// What the updater's window does, without the window: the load of the hand-off file, the one-time
// work of the first activation (the wait for Programma's end, the checks, the update), the keys,
// and the update itself with its backup, swap, trial, restart and rollback. The Qt window Form1
// forwards its events here; tests drive it with a recorded window, a fixed clock and a fake
// starter.
//
// The files, all in the program folder: EXE, the program's executable; EXE + ".nuovo", the
// download; EXE + ".old", the executable replaced by the last update; EXE + "_" + yyyymmdd, the
// backup of the day.
//
// Choices a reader might not expect:
// - EXE must be a plain file name of the program folder and not the updater; any other value is
//   logged and nothing changes.
// - The new version is tried under the name of its download (EXE + ".nuovo") and takes the
//   program's name only once it has passed its trial: until the verdict the program's name, which
//   the scheduled runs start, holds the version in use, so that however the trial ends, also with
//   this updater killed or the machine stopped, the next run starts the old program without the
//   version on trial having to run. Once it has passed, the old one is kept under ".old" and the
//   new one is renamed over the program's name in one step. The backup of the day and the ".old"
//   name are hard links to the old executable (a copy where links are refused): one file on the
//   disk for the names; none of them is ever written in place, only renamed over or removed.
// - A download is installed only when it is complete, at least the minimum length and an
//   executable for this machine; any other download is removed.
// - The download is not called EXE + ".tmp": that is the name of the temporary copy of the
//   program's settings file, which a download left there by a killed updater would replace.
// - The program is started the way it ran before the hand-off: hidden, for an automatic run, when
//   PARAM names "-agg" or "-setup" or no display is there; otherwise in its window.
// - Before the trial it is recorded on disk (services/ProvaVersione), so that whatever stops the
//   updater from then on, the next start of a program ends the trial.
// - The new version is on trial until it has completed one whole download-and-update cycle
//   (IAvvioProgramma::AvviaInProva, LimitiProva()): in an automatic run it must then also end by
//   itself with an exit status, in its window it must also have run the least time after its
//   start word. Only then is it installed and its label recorded as INSTALLATA. One that fails
//   its trial by its own fault (a crash, also on its way out, a hang, a failed start) is stopped,
//   its file removed, and its label is recorded as FALLITA: Programma hands over for neither label
//   again. Any other end of the trial (another copy refused, a signal from outside, a cycle that
//   failed for the network or the disk, a closed window) removes its file and records nothing.
// - Any other failure (no connection, a failed or refused download, a full disk, a failed swap,
//   Esc, a closed window) records nothing, so the next run of Programma tries the same version
//   again.
// - An update that did not happen never leaves the user without the program's run: after any
//   failure the program in use is started again with its former arguments, marked as started by
//   the updater (kAvvioDaUpdater), so that it does not hand over again in that run. The failure is
//   told where the user looks: in the window, the status line says what failed, the line of
//   "Attendere prego..." that the version in use goes on, and a box gives the cause (not after
//   the user's own Esc); without a display, two lines on standard error.
// - PARAM is split into the program's arguments with the rule of DividiArgomenti, the inverse of
//   the way Programma writes it, and the program is started with them, never through a shell.
// - Without a display nobody can read the status line or close the window: the updater logs the
//   status and ends (exit status 1) after a failure, once the version in use, started again and
//   waited for in an automatic run, has ended. After an installed version's automatic run it ends
//   with that run's exit status (0 when it updated the data); otherwise exit status 0 means the
//   new version was installed and passed its trial, or the hand-off file named no program.
#pragma once
#include <cstdint>
#include <string>

#include "updater/mUpdater.h"

// The updater's version, shown in the caption as "Updater v<major>.<revision>".
inline constexpr int kVersioneUpdaterMaggiore = 1;
inline constexpr int kVersioneUpdaterRevisione = 0;

// How an update ended: the new version installed and running; not done, to be tried again; or
// installed and put back because it did not run here.
enum class EsitoAggiornamento { Installata, NonEseguita, NonSiAvvia };

// What the version's own failure was: "non si avvia", "si interrompe per un errore", "si blocca"
// "su questo sistema".
std::string TestoGuasto(GuastoProva guasto);

class LogicaForm1 {
 public:
  // conSchermo: the window can be seen and closed by the user.
  LogicaForm1(IFinestraUpdater& finestra, IAvvioProgramma& avvio, IOrologioUpdater& orologio, bool conSchermo);

  // The caption, the log (trimmed at 20000 bytes), the installation values and the hand-off file.
  void Form_Load();
  // The one-time work of the first activation; later calls return at once.
  void Form_Activate();
  // Esc sets DownloadInterrotto the first time and closes the window the second time; while the
  // new version is on trial it does nothing.
  void Form_KeyUp(int tasto, int maiuscole);
  // The update; when it did not install the new version, the status line, the log and a box tell
  // why.
  EsitoAggiornamento EseguiAggiornamento(const std::string& indirizzo, const std::string& exe,
                                         int64_t lunghezzaMinima);
  // Deletes the download EXE + ".nuovo"; errors ignored.
  void KillAggiornamento(const std::string& exe);

  // The exit status the updater ends with when its window is closed now.
  int Esito() const { return esito_; }

  // Values of [DEFAULT] in Updater.ini, read at load.
  std::string DOWN, SOFT, VER = "...", EXE, PARAM;

 private:
  void Chiudi(int esito);
  // Starts the program named by EXE again with PARAM after an update that did not happen; true
  // when it started. attendi: an automatic run, whose end is waited for.
  bool RiavviaProgramma(bool attendi);
  // Tells the user that the update did not happen, why, and what goes on.
  void Racconta(EsitoAggiornamento esito, bool riavviato);
  // Two lines on standard error for whoever reads what an unattended run printed.
  void ScriviSuErrori(const std::string& prima, const std::string& seconda) const;
  // How the program is started: hidden for an automatic run, else in its window.
  ModoFinestra Modo() const;
  // Sets the status line and logs it.
  void Mostra(const std::string& testo);

  IFinestraUpdater& finestra_;
  IAvvioProgramma& avvio_;
  IOrologioUpdater& orologio_;
  bool conSchermo_;
  bool attivata_ = false;
  int esito_ = 1;
  int codiceProgramma_ = -1;  // the exit status of the new version's run, when it ended
  GuastoProva guasto_ = GuastoProva::Nessuno;
  std::string causa_;
};
