// What the end-to-end tests of the update transaction share: the days of update files they apply
// (bars of the shapes real data has, every command, binary files of every record), program folders
// with the files waiting, runs of the real Programma killed or stopped at a counted moment
// (e2e/interruzione), and what every store of a folder holds, to compare with an uninterrupted
// run's.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/ProvaE2E.h"

inline const std::string kCodice = "TRX4711";
inline const std::string kChiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
// Tickers of the shapes real data has: one to eight characters, letters, digits, dots.
extern const std::vector<std::string> kTicker;

std::string Data(int giorno);  // 02/01/2024 ...
std::string Nome(int giorno);  // 20240102A ...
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

class ProvaTransazione : public ProvaE2E {
 protected:
  explicit ProvaTransazione(std::string prefisso = "trx-", char iniziale = 'T') : ProvaE2E(std::move(prefisso), iniziale) {}
  // The local service, with nothing newer than the module keys.
  void SetUp() override;

  // A program folder with the program, its installation values (the key given), its settings and
  // the update files waiting; the service has nothing newer than the module keys.
  std::string Cartella(const std::string& nome, bool junta, const std::map<std::string, std::string>& file,
                       const std::string& chiave = kChiave);
  // A copy of a program folder under another name (its settings point at the copy's work folder).
  std::string Copia(const std::string& da, const std::string& nome);
  // Sets the key of the folder's installation.
  void Chiave(const std::string& c, const std::string& chiave);
  // A folder whose database holds the securities every command needs and a few intraday ones,
  // made by a first run; waiting, two days of every command after the day's bars and a binary file
  // of every record.
  std::string CartellaDeiComandi(const std::string& nome, bool junta);
  // The update files of a first day, a day of every command and two binary files.
  std::map<std::string, std::string> DueGiorni();

  // "Programma -agg" in the folder; with an interruption, LD_PRELOAD'ed with its settings. The
  // exit status, -1 when killed or stopped by the time limit; when stopped (`ferma`), 0, the
  // process in pid_.
  int Esegui(const std::string& c, long long al = 0, const std::string& conta = "", bool ferma = false);
  std::string Log(const std::string& c) const;
  std::string Errori() const;

  // What every store of the folder holds: the work folder's tree, the report, the split list, the
  // module keys, and what is left in the program folder of update files, journals and kept-aside
  // entries.
  std::map<std::string, std::string> Stores(const std::string& c) const;
  // The moments (counted calls) of an uninterrupted run of a copy of the folder.
  long long Momenti(const std::string& c);
  // Kills a copy of the folder at each moment in momenti, runs it again to its end, and compares
  // its stores with the uninterrupted run's.
  void Spazza(const std::string& c, const std::vector<long long>& momenti, const std::map<std::string, std::string>& atteso);
  // The bytes of a binary update file of the records.
  std::string Binario(const std::vector<std::string>& righe) const;

  pid_t pid_ = -1;
};
