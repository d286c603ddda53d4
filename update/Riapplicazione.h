// The days applied with a cipher key that files have not proven, kept so that a corrected key
// applies them again.
//
// A mistyped letter of ChiaveCodifica that leaves every line well formed (a digit deciphered as
// another digit, a letter of a name as another letter) can be shown by nothing but the provider's
// text: its values are written. And a key the user confirmed may be wrong however its files look.
// So, from the first text update file that a run applies (whole, in part) or sets aside while a
// letter its lines reach is not proven by files (ChiaveProvata.h), or while the key is confirmed by
// the user, the update run keeps, in the folder Riapplicazione of the program folder (its subfolder
// "corrente"):
// - every text file applied or set aside since then, in order, as it came ("file/<its number>/<its
//   name>");
// - what those files changed in the stores (the end-of-day folders below the work folder, the
//   maintenance report, the split list), as it stood before the first of them changed it: each
//   file, folder, link or missing entry once, taken through the journal's hook before its first
//   undo record, so before it changes ("copie");
// - the digest of the key (never the key), the work folder, and the reach of the kept files' lines
//   ("stato").
// Each file's transaction takes its copies, the kept file and the new state together with the
// file's own changes (the folder is a root of the journal's scope): a kill, a power cut or a failure
// at any moment leaves them all or none; copies a rolled-back transaction left are junk, removed.
//
// The keeping ends, and the folder goes:
// - in the transaction of the file after which every letter that the kept files reach is proven by
//   files, the key not confirmed by the user (the key was right for all of them);
// - when the key changes to one under which the kept files do not decipher while the files waiting
//   do (a new key of the provider's: the days applied stand);
// - when the work folder changes, when a history is installed into it (its folders then come from
//   the service), or when MassimoFile files are kept; files still to be applied again then go back
//   to the program folder, waiting as update files do.
// When the key changes, the update run judges the kept files together with those waiting, under the
// new key; unless that verdict holds them (the key corrected), one transaction (Ripristina) puts
// every kept copy back, newest first, so that the stores are as they were before the first kept
// file, and marks every kept file to be applied again; the run applies them one transaction each,
// in their order, then the files waiting. The stores are then those of a run that had the new key
// from the first kept file on: nothing is recorded twice in the maintenance report or the split
// list, no split is applied twice. A run stopped meanwhile goes on, at its next start, from the
// first kept file not applied again yet. While the verdict holds them, nothing changes: a later
// key can still correct the days.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Esito.h"
#include "platform/Giornale.h"

struct FileRiapplicabile {
  int64_t numero = 0;    // its place in the keeping, from 1
  char stato = 'A';      // 'A' applied, 'S' set aside, 'R' to be applied again
  std::string nome;      // its name as it came
  std::string scartato;  // 'S': the name it was set aside as in the program folder
  std::string percorso;  // where its bytes are kept
};

class Riapplicazione {
 public:
  // Kept files beyond which the keeping ends (about a year of daily files).
  static constexpr size_t MassimoFile = 250;
  // The folder in the program folder, and the keeping's own subfolder.
  static std::string Cartella();
  static std::string Corrente();

  // Reads what is kept; nothing when nothing is. With pulisci, removes what a rolled-back
  // transaction left and finishes a Chiudi that was interrupted (never while a journal may still be
  // played back).
  void Carica(bool pulisci = true);
  bool Aperta() const { return aperta_; }
  bool DellaChiave(const std::string& chiave) const;
  bool DellaCartella(const std::string& cartella) const;
  const std::vector<FileRiapplicabile>& File() const { return file_; }
  // The letters that the kept files' lines reach.
  size_t Portata() const { return portata_; }
  // Whether a kept file after numero is still to be applied again.
  bool DaRiapplicareDopo(int64_t numero) const;

  // Ends the keeping outside any transaction, saying why in the log: the files still to be applied
  // again go back to the program folder (those with a name taken there stay in the folder
  // Riapplicazione, named in the log). The folder goes first, by one rename.
  void Chiudi(const std::string& motivo);

  // ---- within the transaction of an update file
  // Adds the folder of the keeping (made when missing) to the scope of a transaction.
  static void Ambito(AmbitoGiornale& ambito);
  // Starts keeping what the active transaction changes, right after it began; opens the keeping, for
  // the key and the work folder, when it is not open. The single files of the transaction's scope
  // (singoli: the journal recorded them as it began) are kept now, as they stand.
  EsitoSistema Inizia(const std::string& chiave, const std::string& cartella, const std::vector<std::string>& singoli);
  // The transaction's update file (at percorso, named nome; numero 0 when it is not kept yet) is
  // applied (stato 'A') or set aside (stato 'S', as scartato in the program folder): it is kept,
  // and the state records it with the reach of its lines.
  EsitoSistema Registra(int64_t numero, const std::string& nome, const std::string& percorso, char stato,
                        const std::string& scartato, size_t portata);
  // Ends the keeping within the active transaction: the folder goes with its commit.
  EsitoSistema ChiudiNellaTransazione();
  // After the transaction: committed, or rolled back (what is in memory is read again).
  void Fine(bool confermata);

  // The correction of the key (see the header), one transaction of its own at the journal giornale
  // over ambito: the stores put back, every kept file to be applied again under the new key.
  // Nothing is changed when it fails.
  EsitoSistema Ripristina(const std::string& chiave, AmbitoGiornale ambito, const std::string& giornale);

 private:
  struct Copia {
    int64_t lotto = 0, n = 0;
    char tipo = 'X';  // 'X' missing, 'F' a file, 'D' a folder that stood, 'T' a folder and all it held, 'L' a link
    unsigned modo = 0;
    std::string percorso;
  };
  EsitoSistema Osserva(char tipo, const std::string& percorso, bool mancante);
  EsitoSistema ScriviStato();
  std::string PercorsoCopia(const Copia& c) const;
  void Svuota();

  bool aperta_ = false;
  std::string chiave_, cartella_;
  size_t portata_ = 0;
  int64_t prossimoFile_ = 1, prossimoLotto_ = 1, lotto_ = 0;
  std::vector<FileRiapplicabile> file_;
  std::vector<Copia> copie_;
  // The kind of copy kept for each path.
  std::unordered_map<std::string, char> indice_;
  bool chiudi_ = false;
};

// Ends what is kept for the work folder, outside an update run (a history about to be installed
// there): as Riapplicazione::Chiudi, when anything is kept.
void ChiudiRiapplicazione(const std::string& motivo);

// ---- text update files set aside, by the key they were set aside under
//
// A text file is set aside when most of its lines do not decipher: damage, or a key that is not
// the one its lines were enciphered with. So the folder Riapplicazione keeps a list ("scartati") of
// the text files set aside in the program folder, each with the digest of the key of its run
// (never the key); once ChiaveCodifica is another key, the update run puts each of them back among
// the files waiting, under its own name, to be judged and applied with the new key (and set aside
// again, under that key, if it still does not decipher). A file kept by Riapplicazione comes back
// through it instead, in its place among the kept days (esclusi below).

// Within the transaction that sets the file nome aside as daParte (a name in the program folder),
// whose scope holds the folder Riapplicazione (Riapplicazione::Ambito): the list records it under
// the key.
EsitoSistema RegistraMessoDaParte(const std::string& chiave, const std::string& daParte, const std::string& nome);
// Whether a file set aside under a key other than chiave is still set aside in the program folder.
bool MessiDaParteDaRiprendere(const std::string& chiave);
// Outside any transaction: the files set aside under a key other than chiave, except those named in
// esclusi (their names as set aside), are put back under their own names, in one transaction at
// the journal giornale, each named in the log; a name taken by a file waiting leaves its file set
// aside, named in the log. Entries whose file is no longer set aside are dropped. Nothing changes
// when the transaction fails (said in the log): the next run tries again.
void RiprendiMessiDaParte(const std::string& chiave, const std::vector<std::string>& esclusi,
                          const std::string& giornale);
