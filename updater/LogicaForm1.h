// What the updater's window does, without the window: the load of the hand-off file, the one-time
// work of the first activation (the wait for Programma's end, the checks, the update), the keys,
// and the update itself with its backup, swap, restart and rollback. The Qt window Form1 forwards
// its events here; tests drive it with a recorded window, a fixed clock and a fake starter.
//
// The files, all in the program folder: EXE, the program's executable; EXE + ".nuovo", the
// download; EXE + ".old", the executable replaced by the last update; EXE + "_" + yyyymmdd, the
// backup of the day.
//
// Choices a reader might not expect:
// - EXE must be a plain file name of the program folder and not the updater; any other value is
//   logged and nothing changes.
// - The program's name holds an executable at every moment: the old one is kept under ".old" as a
//   hard link (a copy where links are refused), and the download, given the old one's file mode,
//   is renamed over the program's name in one step. A failed step of that swap stops it with the
//   old executable in place; a failed backup is logged and the update goes on.
// - A download is installed only when it is complete, at least the minimum length and an
//   executable for this machine; any other download is removed.
// - The download is not called EXE + ".tmp": that is the name of the temporary copy of the
//   program's settings file, which a download left there by a killed updater would replace.
// - The new program is watched for a few seconds after its start (IAvvioProgramma): one that cannot
//   be loaded, or ends at once with an error, has not started, and the old executable is renamed
//   back over it in one step.
// - An update that did not happen never leaves the user without the program's run: after any
//   failure (no connection, a failed or refused download, a failed swap or start, Esc) the label
//   VER is recorded as FALLITA in Updater.ini and the program is started again with its former
//   arguments, as after a success; after a success the label is recorded as INSTALLATA. Programma
//   hands over for neither label again, so an update that cannot be installed, or a version
//   announced higher than the one served, does not hand over in a loop.
// - PARAM is split into the program's arguments with the rule of DividiArgomenti, the inverse of
//   the way Programma writes it, and the program is started with them, never through a shell.
// - Without a display nobody can read the status line or close the window: the updater logs the
//   status and ends (exit status 1) after a failure. Exit status 0 means the new version was
//   installed and started, or the hand-off file named no program.
#pragma once
#include <cstdint>
#include <string>

#include "updater/mUpdater.h"

// The updater's version, shown in the caption as "Updater v<major>.<revision>".
inline constexpr int kVersioneUpdaterMaggiore = 1;
inline constexpr int kVersioneUpdaterRevisione = 0;

class LogicaForm1 {
 public:
  // conSchermo: the window can be seen and closed by the user.
  LogicaForm1(IFinestraUpdater& finestra, IAvvioProgramma& avvio, IOrologioUpdater& orologio, bool conSchermo);

  // The caption, the log (trimmed at 20000 bytes), the installation values and the hand-off file.
  void Form_Load();
  // The one-time work of the first activation; later calls return at once.
  void Form_Activate();
  // Esc sets DownloadInterrotto the first time and closes the window the second time.
  void Form_KeyUp(int tasto, int maiuscole);
  // The update; true when the new program was started (the updater then ends), false when it
  // returns with the status line telling why.
  bool EseguiAggiornamento(const std::string& indirizzo, const std::string& exe, int64_t lunghezzaMinima);
  // Deletes the download EXE + ".nuovo"; errors ignored.
  void KillAggiornamento(const std::string& exe);

  // The exit status the updater ends with when its window is closed now.
  int Esito() const { return esito_; }

  // Values of [DEFAULT] in Updater.ini, read at load.
  std::string DOWN, SOFT, VER = "...", EXE, PARAM;

 private:
  void Chiudi(int esito);
  // Records the label VER under the key of Updater.ini; a failure is logged.
  void RegistraVersione(const char* chiave);
  // Starts the program named by EXE again with PARAM after an update that did not happen.
  void RiavviaProgramma();
  // Sets the status line and logs it.
  void Mostra(const std::string& testo);

  IFinestraUpdater& finestra_;
  IAvvioProgramma& avvio_;
  IOrologioUpdater& orologio_;
  bool conSchermo_;
  bool attivata_ = false;
  int esito_ = 1;
};
