// The fate of every update file of an update run, decided here and nowhere else.
//
// The update run hands the files over one by one (CorsaAggiornamento::Prossimo, then Applica) and
// shows and counts what became of each; it decides nothing about a file. Here each file is judged
// whole before anything is written, then applied as one transaction (platform/Giornale.h), then
// removed, kept or set aside, with its log lines, its error reports and the cause of a failed run
// (services/Riepilogo.h):
//
// - Text update files (*.STT, *.STL). Before the first one is applied, the folder list is loaded
//   (a missing work folder is offered for creation) and every text file of the run is judged
//   (GiudizioFile.h) against the key's stored proof (ChiaveProvata.h). The cipher key is one
//   value: while it is not proven where lines fail, or when the judges show it mistyped, no text
//   file is applied and every one is kept, the log naming the first line that fails and
//   ChiaveCodifica. A key that is not 49 lower-case letters is no key of the provider's: every text
//   file is kept, whatever its lines. In the window the run first asks whether the key is exactly as
//   the provider gave it: Yes confirms it (it proves no letter) and the run goes on; under a
//   confirmed key the files are still held when most lines of the run do not decipher. Otherwise,
//   with [GEN] Junta 1, each module's
//   files are merged first (those to be set aside are not). Each file is applied: whole, or with a
//   line that can never be applied passed over with a log line and an error report (the file then
//   counted as applied in part), or, more than half of its lines damaged, not at all and set aside.
//   A file applied whole adds what it proves of the key to the settings. Once per key, after the
//   text files, the run names on standard error (in the window: in a box that does not hold the
//   run, and in the status bar) the letters of the key that the lines it applied reach and that
//   no file has proven yet, for the user to compare with the provider's text: a typo that leaves
//   every line well formed shows in nothing else.
// - Days applied with a key not proven, or confirmed, are kept (Riapplicazione.h); once the key
//   changes to one under which they decipher, the run puts the stores back as before them and
//   applies them again, in order, before the files waiting. Text files set aside under another key
//   come back among those waiting.
// - Order is kept: a text file held for any reason holds every text file after it; the binary
//   files still go on. The log and the run's summary name the file that holds the others and why.
// - Binary update files (*.HEX), after the text files: the intraday folder is checked (a missing
//   one is offered for creation). A file is applied up to its first damaged record; a damaged one
//   is then set aside as <name>.scartato (.scartato2, ...), in the same transaction, so that no
//   later run meets it again.
// - A file is one transaction: what it changed in the stores (the MetaStock folders and the text
//   store below the work folder, the maintenance report, the split list) reaches the disk, and
//   only then is the file removed or set aside. A failure of a store (a full disk, a folder that
//   cannot be written, an I/O error) rolls the file back whole and keeps it for the next run, and the
//   run stops there: the files after it would otherwise be applied before it. The log line and the
//   run's summary name the failure and the file or folder. The journal's scope is the work folder
//   and, for a group folder linked from elsewhere, the folder that holds its real path. A kill or a power cut at any
//   moment leaves the file either applied and gone or not applied at all and still there:
//   RipristinaAggiornamentoInterrotto, at the next start, rolls a half-applied file back.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Esito.h"
#include "services/Riepilogo.h"
#include "update/GiudizioFile.h"
#include "update/Riapplicazione.h"

enum class EsitoApplicazione {
  Applicato,         // applied whole, removed
  ApplicatoInParte,  // applied without lines or records that could never be applied (logged), removed
  MessoDaParte,      // damaged: what came before the damage (of a binary file) applied, the file set aside
  Trattenuto,        // not applied, kept: the cipher key in question, a declined folder, behind a held file
  NonApplicato,      // not applied now (a store could not be written), rolled back and kept
};

struct FileInAttesa {
  std::string nome;       // the name in the program folder
  std::string percorso;   // its full path
  bool testo = false;     // a text update file; a binary one otherwise
  uint64_t dimensione = 0;
  // A text file kept by Riapplicazione (its number there), applied again from there: it stays.
  int64_t riapplica = 0;
};

struct RisultatoFile {
  EsitoApplicazione esito = EsitoApplicazione::Applicato;
  std::string motivo;  // why, for every outcome but Applicato
  int64_t tralasciate = 0;  // ApplicatoInParte: the lines or records passed over
};

class CorsaAggiornamento {
 public:
  CorsaAggiornamento();
  ~CorsaAggiornamento();
  CorsaAggiornamento(const CorsaAggiornamento&) = delete;
  CorsaAggiornamento& operator=(const CorsaAggiornamento&) = delete;

  // The next file of the run: the text files in the order of the program folder's listing, then
  // the binary ones; nothing when none is left. The first call of each kind prepares its phase
  // (the folder list, the judges and the merge; the intraday folder).
  std::optional<FileInAttesa> Prossimo();
  // Applies the file as the header says; every log line and report of its fate is written here.
  RisultatoFile Applica(const FileInAttesa& file);
  // The file is kept without being read: the preparation of its phase already refused every text
  // file and logged why (no cipher key, the key in question, merged sources not deleted), so the
  // run does not announce it as being applied after that.
  bool RifiutatoSenzaLettura(const FileInAttesa& file) const;
  // The seconds the judgement of the run's text files took (reading, deciphering, the verdict).
  double SecondiDelGiudizio() const { return secondiGiudizio_; }
  // The notices on the key that the run told (also in a box when the window is shown), for the
  // window's status bar: that the days of the key before are applied again with a corrected key,
  // and, after its text files, the key's letters not yet proven (once per key); empty when none.
  const std::string& AvvisoChiave() const { return avviso_; }

 private:
  void PreparaTesto();
  void PreparaBinario();
  RisultatoFile ApplicaTesto(const FileInAttesa& file);
  RisultatoFile ApplicaBinario(const FileInAttesa& file);
  bool Trattenuto(const FileInAttesa& file) const;
  RisultatoFile Trattieni(const FileInAttesa& file);
  RisultatoFile MettiDaParteTesto(const FileInAttesa& file, const EsitoFile& decisione);
  // Judges the files in order under the stored proof of the key, with a context of its own; a file
  // that cannot be read holds itself and those after it (trattenutoDa_).
  VerdettoChiave Giudica(const std::vector<FileInAttesa>& file, std::vector<GiudizioFile>& giudizi,
                         const ProvaChiave& memorizzata, bool confermata);
  // The kept files to apply (again) before those waiting: every one after a correction of the key,
  // else those still to be applied again.
  std::vector<FileInAttesa> Riapplicabili(bool tutti) const;
  // What the transaction of a text file does with Riapplicazione: nothing, keep the file and what
  // it changes, or end the keeping (the key proven where every kept file reaches).
  enum class Conservazione { No, Conserva, Chiude };
  Conservazione DaConservare(const FileInAttesa& file, const EsitoFile& decisione);
  // Its start, right after the transaction began (what is kept of the stores from now on), and its
  // end, once the file is applied or set aside in the transaction (the file kept with stato, its
  // set-aside name and the reach of its lines; or the keeping ended).
  EsitoSistema IniziaConservazione(Conservazione c, const AmbitoGiornale& ambito);
  EsitoSistema FinisciConservazione(Conservazione c, const FileInAttesa& file, char stato, const std::string& scartato,
                                    size_t portata);
  // Ends Riapplicazione's part of a file's transaction when it goes out of scope: after the commit
  // (confermata) or the rollback.
  struct FineConservazione {
    Riapplicazione& r;
    bool attiva;
    bool confermata = false;
    FineConservazione(Riapplicazione& r_, bool attiva_) : r(r_), attiva(attiva_) {}
    ~FineConservazione() {
      if (attiva) r.Fine(confermata);
    }
  };

  bool ripristinato_ = false;
  bool testoPreparato_ = false;
  bool binarioPreparato_ = false;
  bool caricati_ = false;       // the folder list holds every MASTER
  bool bloccati_ = false;       // sources a merged file holds could not be deleted
  bool chiaveMancante_ = false;  // no cipher key in the installation: no text file can be read
  std::string difettoChiave_;    // what keeps the key from being 49 lower-case letters: none is read
  // The text file that holds the ones after it (empty: none), why, and the summary's cause; with
  // tutti_ every text file of the run is held for that reason (the key), not only those after it.
  std::string trattenutoDa_, motivoTrattenuto_;
  // For the summary, where the key holds the files: the file and line that first fail.
  std::string dettaglioTrattenuto_;
  CausaFallimento causaTrattenuto_ = CausaFallimento::FileNonApplicato;
  bool tutti_ = false;
  bool intraday_ = false;       // the intraday folder is there
  EsitoSistema creazioneIntraday_;  // why the intraday folder could not be created
  // The judge's decision on each text file of the run, by name (ChiaveDecisione).
  std::map<std::string, EsitoFile> decisioni_;
  // What is kept of the days applied with a key that files have not proven.
  Riapplicazione riapplicazione_;
  bool confermata_ = false;  // the key is confirmed by the user
  std::vector<FileInAttesa> testi_, binari_;
  size_t prossimoTesto_ = 0, prossimoBinario_ = 0;
  double secondiGiudizio_ = 0;
  // The letters of the key that the lines of the text files applied so far reach, and whether the
  // run told the letters among them not yet proven (at the end of the text files).
  size_t portataApplicata_ = 0;
  bool avvisato_ = false;
  std::string avviso_;
};

// The user confirms that ChiaveCodifica is exactly as the provider gave it (Yes to the window's
// question, or the command "Programma -confermachiave"): the key is proven whole in the settings,
// with the log line "ChiaveCodifica confermata <come>". False, nothing logged, when there is no key,
// a key that is not 49 lower-case letters, or the settings do not keep it.
bool ConfermaChiaveCodifica(const std::string& come);

// The notice on the letters of the key that the values written reach (the first portata letters)
// and that no file has proven (nonProvate, counted from 0): which letters, what a wrong one means
// for the days applied and what correcting it does; empty when no such letter is left. In the
// program's language. The update run gives it once per key, in the log and on standard error.
std::string AvvisoLettereNonProvate(const std::vector<size_t>& nonProvate, size_t portata);

// What the update run says once ChiaveCodifica has changed and the days applied with the key before,
// which no file proved, are put back and applied again: how many update files, from which (primo,
// its name). In the program's language; in the log and on standard error.
std::string AvvisoGiorniRiapplicati(size_t file, const std::string& primo);

// Whether the days kept by Riapplicazione are to be applied again (a run stopped while doing it, or a
// key or a work folder other than theirs): the update run has work then even without an update
// file waiting.
bool RiapplicazioneDaFare();

// The update file (its name in the program folder) came from an archive whose extraction could not
// be flushed to the disk: the archive stays, with its module key before it, and extracts it again
// later. Until then the file is not applied by this process's update runs (the key and the applied
// files never part: applied now, it would be applied again after the next extraction).
// EstrattoSulDisco lifts that once its archive's files are on the disk.
void EstrattoNonSulDisco(const std::string& nome);
void EstrattoSulDisco(const std::string& nome);

// At start-up: a journal left by an update file that a kill or a power cut interrupted is rolled
// back (or, when the file had been committed, its removal is finished), with a log line. True
// when there was nothing to do or it was done; False, logged, when the journal could not be
// played back (the update run must then not start: the stores are not as any file left them).
bool RipristinaAggiornamentoInterrotto();
// The journal's path: "<program>.giornale" in the program folder.
std::string PercorsoGiornaleAggiornamento();
