// What the tests of whole update runs share: the days of the scenario (bars of securities of
// every shape, every command, binary files of every record), program folders laid out for
// automatic runs against the local data service, runs of the real program with the interrupting
// library (e2e/interruzione) stopping or failing it at an exact system call, and the stores of a
// folder to compare with an uninterrupted run's.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <set>
#include <vector>

#include "e2e/ProvaE2E.h"

extern const std::string kCodice;
extern const std::string kChiave;
// Tickers of the shapes real data has: one to eight characters, letters, digits, dots.
extern const std::vector<std::string> kTicker;

// The date of day `giorno` of the scenario ("02/01/2024" ...) and the name of its update files
// ("20240102A" ...).
std::string Data(int giorno);
std::string Nome(int giorno);
// The first day: the folders and the first `titoli` securities (all by default), with their first
// bars. The commands of the later days need the first eleven.
std::vector<std::string> Giorno0(size_t titoli = kTicker.size());
// A day of bars followed by every command, each after the day's bar lines: the split dated the
// day itself, as a split the service sends with the day's close.
std::vector<std::string> GiornoConComandi(int g, size_t titoli = kTicker.size());
// A binary file of every record: blocks of minute bars and, after the first day, a split, a name
// change, a deletion and a day removal.
std::vector<std::string> RigheHEX(int g, bool manutenzioni = true, int titoli = 6, int barre = 30);
// Every regular file below the folder with its bytes, and every folder (empty ones too, as
// "<name>/"), by path relative to it.
std::map<std::string, std::string> Albero(const std::string& cartella);

// How a run is interrupted: the interrupting library's settings (see e2e/interruzione).
struct Interruzione {
  long long al = 0;           // the counted call to stop before, or to fail (0: none)
  std::string conta;          // the file of the number of counted calls
  bool ferma = false;         // stopped (SIGSTOP) instead of killed; Esegui then returns at once
  std::string guasto;         // "ENOSPC", "EIO", "EACCES" or an errno's number: the call fails with it instead
  bool persistente = false;   // every counted call after it fails too
  long long quante = 0;       // the counted calls that fail from it on (0: as `persistente` says)
  std::string guasti;         // the file of the failed calls
  std::string traccia;        // the file of every counted call
  std::string percorsi;       // the watched paths, ":" between them (empty: the folder's stores and
                              // the folder Riapplicazione)
  bool esatto = false;        // a call counts only on one of those paths exactly
  std::string chiamata;       // only the calls of this name count ("syncfs" ...; empty: all)
};

class ProvaTransazione : public ProvaE2E {
 protected:
  ProvaTransazione(std::string prefisso, char iniziale) : ProvaE2E(std::move(prefisso), iniziale) {}
  void SetUp() override;

  // A program folder with the program, its installation values (the key given), its settings and
  // the update files waiting; the module keys are `moduli` (by default later than anything the
  // service has).
  std::string Cartella(const std::string& nome, bool junta, const std::map<std::string, std::string>& file,
                       const std::string& chiave = kChiave, const std::string& moduli = "20240201A");
  // A copy of a program folder under another name (its settings, what it remembers of the
  // database it updates and the registry of its own home point at the copy's work folder),
  // its program and its files named after nome_; `programma` names the program in `da` when it
  // is another (a folder made before a child renamed its program).
  std::string Copia(const std::string& da, const std::string& nome, const std::string& programma = "");
  // In a child of InFigli, case i: starts a service of the case's own in `servizio` and gives the
  // copy of c named `nome` for it (the program `programma` of c named after the child, the key
  // kChiave).
  std::string CopiaConServizio(const std::string& c, const std::string& nome, const std::string& programma,
                               const std::string& servizio);
  // Sets the key of the folder's installation, for the running service.
  void Chiave(const std::string& c, const std::string& chiave);
  // The database of a first day, made by a run, and then waiting: two days of every command after
  // their bars and a binary file of every record.
  std::string DueGiorniDiComandi(const std::string& nome, bool junta);
  // That database in `c`, the stores an uninterrupted run of a copy makes of it (a split and a
  // report among them) in `atteso`, and the moments of that run (more than 50) in `n`.
  void DueGiorniERiferimento(bool junta, std::string& c, std::map<std::string, std::string>& atteso, long long& n);

  // In `c` a folder whose six days of the uniform market with splits were applied with letter 17 of
  // the key mistyped (every line well formed, other values written, in the split list and the
  // report too), the key then corrected and nothing applied yet; in `atteso` the stores of a run
  // with the right key throughout. With `junta`, [GEN] Junta=1.
  void GiorniDiUnaChiaveDaCorreggere(std::string& c, std::map<std::string, std::string>& atteso, bool junta = false);

  // "Programma -agg" in the folder, standard error into Errori(c); with an interruption, with the
  // library preloaded. The exit status, -1 when killed or stopped by the time limit.
  int Esegui(const std::string& c, const Interruzione& interruzione);
  int Esegui(const std::string& c, long long al = 0, const std::string& conta = "", bool ferma = false) {
    Interruzione i;
    i.al = al;
    i.conta = conta;
    i.ferma = ferma;
    return Esegui(c, i);
  }
  std::string Log(const std::string& c) const;
  std::string Errori(const std::string& c) const;

  // What every store of the folder holds: the work folder's tree, the report, the split list, the
  // module keys, and what is left in the program folder of update files, archives, journals and
  // kept-aside entries.
  std::map<std::string, std::string> Stores(const std::string& c) const;
  // The moments (counted calls) of an uninterrupted run of a copy of the folder.
  long long Momenti(const std::string& c);
  // What each moment of an uninterrupted run of a copy of the folder changes: the call's name and
  // path of moment k at k - 1 (Interruzione::traccia, read by LeggiTraccia, which removes it).
  struct Chiamata {
    std::string nome, percorso;
  };
  std::vector<Chiamata> Traccia(const std::string& c);
  static std::vector<Chiamata> LeggiTraccia(const std::string& file);
  // The moments of each transaction's begin and commit in such a run, with `margine` moments
  // either side: from the journal's creation to the first change of a store after its writes, and
  // from the commit mark (the journal's last write) to the journal's removal.
  std::set<long long> InizioEConferma(const std::vector<Chiamata>& traccia, long long margine = 1) const;
  // The moments of a kill sweep over such a run: every moment in a whole sweep
  // (tests/support/Spazzata.h), otherwise about `quanti` spread over the run from the sample's
  // offset, and always each transaction's begin and commit.
  std::vector<long long> MomentiDaProvare(const std::vector<Chiamata>& traccia, long long quanti);
  std::string Binario(const std::vector<std::string>& righe) const;

  pid_t pid_ = -1;  // of the program stopped by Esegui
};
