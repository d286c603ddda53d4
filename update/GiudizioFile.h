// Judging the text update files of a run before any of them is applied.
//
// The line cipher starts again on every line, so a key with one wrong letter at position k
// changes byte k (and k + 49, k + 98, ...) of every line long enough to reach it, by the same XOR,
// and leaves the other bytes right. Such a key deciphers most of a file into sensible text, so no
// single line shows it; the file taken whole does, wherever the changed position falls on a comma,
// a date's separator, a decimal point, a command's "*/" or a ticker. This module gives the update
// run what it needs to apply a file only when the whole run shows the key is right:
//
// - ClassificaRiga: the class of one deciphered line, stricter than the readers of the apply pass
//   (a field that those readers would read as a wrong value is refused here), with evidence flags
//   on bar lines that are applied all the same.
// - GiudicaFileTesto: one sequential read of a file, in bounded memory, counting the classes and
//   keeping bounded samples of bad and good lines with their numbers.
// - GiudicaChiave: the verdict over every file of the run. It searches the corrections of one key
//   letter (a column c and a XOR d) that make bad sample lines good without making any good sample
//   line bad; such a correction means the key is mistyped and then no file of the run is applied.
//   Otherwise each file is applied, applied without a few damaged lines, or held in doubt.
// - RigaNonValida: the same classifier for the apply pass, which skips exactly the lines judged
//   invalid here without storing them.
//
// Whether a line is invalid never depends on what the database holds: the tickers and the
// calendar only set evidence flags. So the apply pass, which has no run context, skips the same
// lines that the judge counted.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "update/EOD_Elab.h"

// A deciphered line longer than this is no line of an update file (a bar line or a command is a
// few hundred bytes at most) and is invalid.
constexpr size_t LunghezzaMassimaRiga = 4096;

// What the judge knows of the tickers of a run while it reads the run's files in order: those the
// database holds (asked through a function, so the core needs no copy of the symbol index) and
// those that an INSER, IMPIA or CTICK of a file read before added. Shared by the judgements of
// one run, which keep it for the search of GiudicaChiave.
class ContestoGiudizio {
 public:
  using TickerNelDatabase = std::function<bool(const std::string&)>;
  // Without nelDatabase no bar line is flagged for its ticker. annoMassimo 0 is the calendar
  // year after the current one.
  explicit ContestoGiudizio(TickerNelDatabase nelDatabase = {}, int annoMassimo = 0);
  // True when the ticker is held by the database or was added earlier in the run (always true
  // without a database function).
  bool TickerConosciuto(const std::string& ticker) const;
  void AggiungiTicker(const std::string& ticker);
  // The latest year a genuine bar carries; a later one is evidence of a wrong key.
  int AnnoMassimo() const { return annoMassimo_; }

 private:
  TickerNelDatabase nelDatabase_;
  std::unordered_set<std::string> aggiunti_;
  int annoMassimo_;
};

enum class ClasseRiga {
  Ignorabile,  // empty, "**" comment, "*/" note or unknown command, bar of an impossible date
  Comando,     // a command of the table whose fields are sound for it
  Barra,       // a bar line whose fields are sound
  NonValida,   // anything else: never applied
};

struct EsitoRiga {
  ClasseRiga Classe = ClasseRiga::Ignorabile;
  // Evidence on a line that is applied all the same: a Barra's ticker is unknown to the run; a
  // Barra's values are not those of a genuine bar (low above high, open or close outside the
  // range), or a Barra or Comando carries a year after ContestoGiudizio::AnnoMassimo.
  bool TickerSconosciuto = false;
  bool Incoerente = false;
  // An Ignorabile bar line whose date is well formed but no calendar day (the run skips it with a
  // log line); evidence too, since a wrong key makes such dates of right ones.
  bool DataImpossibile = false;
  // Why the line is invalid or carries evidence, in Italian for the log; empty otherwise.
  std::string Motivo;
  // A Barra: its ticker; a Comando INSER, IMPIA or CTICK: the ticker it adds.
  std::string Ticker;
  // A Comando: its entry of the command table.
  const ComandoAggiornamento* Comando = nullptr;

  // Invalid, or carrying evidence of a wrong key.
  bool Difettosa() const {
    return Classe == ClasseRiga::NonValida || TickerSconosciuto || Incoerente || DataImpossibile;
  }
};

// The class of one deciphered line. Without a context no ticker is flagged and the latest year is
// the calendar year after the current one. Never raises.
EsitoRiga ClassificaRiga(const std::string& decifrata, const ContestoGiudizio* contesto = nullptr);
// True when the apply pass must skip the deciphered line (ClassificaRiga says NonValida); motivo
// then says why.
bool RigaNonValida(const std::string& decifrata, std::string* motivo = nullptr);

// One line kept by the judge: its number in the file (1 = first), its deciphered bytes and, for a
// bad line, why.
struct RigaCampione {
  int64_t Numero = 0;
  std::string Testo;
  std::string Motivo;
  // False for a line longer than LunghezzaMassimaRiga, kept cut for the log only.
  bool Intera = true;
};

// How many lines of each kind a judgement keeps at most.
constexpr size_t MassimoCampioneDifettose = 100;
constexpr size_t MassimoCampioneBuone = 1000;

// The judgement of one text update file.
struct GiudizioFile {
  std::string Percorso;
  // The key the lines were deciphered with; the search of GiudicaChiave corrects it.
  std::string Chiave;
  std::shared_ptr<const ContestoGiudizio> Contesto;
  int64_t Righe = 0;
  int64_t Ignorabili = 0, Comandi = 0, Barre = 0, NonValide = 0;
  int64_t TickerSconosciuti = 0, Incoerenti = 0, DateImpossibili = 0;
  // How many lines that may be bar lines (not beginning with "*") have 11, 12, ... 15 fields.
  std::array<int64_t, 5> CampiBarre{};
  // The first invalid line, and the first line that is invalid or carries evidence (Numero 0:
  // none).
  RigaCampione PrimaNonValida;
  RigaCampione PrimaDifettosa;
  // At most MassimoCampioneDifettose each: invalid lines, bars of distinct unknown tickers,
  // incoherent bars, bars of impossible dates; and at most MassimoCampioneBuone good lines (the
  // first ones, then a sample spread over the rest of the file).
  std::vector<RigaCampione> CampioneNonValide, CampioneSconosciute, CampioneIncoerenti, CampioneDateImpossibili;
  std::vector<RigaCampione> CampioneBuone;
};

// Reads the file once, deciphering every line with DecodeF (the installation's key), and judges
// it; the INSER, IMPIA and CTICK lines it finds sound add their tickers to the context, which the
// judgement keeps. Memory stays bounded whatever the size of the file. Raises the system error when
// the file cannot be read, and DecodeF's error when there is no key.
GiudizioFile GiudicaFileTesto(const std::string& percorso, std::shared_ptr<ContestoGiudizio> contesto);

enum class DecisioneFile {
  Applica,               // every line is sound
  ApplicaSaltandoRighe,  // a few damaged lines, to be skipped (RigaNonValida) and reported
  Trattieni,             // not applied, kept for the next run
};

struct EsitoFile {
  std::string Percorso;
  DecisioneFile Decisione = DecisioneFile::Applica;
  int64_t RigheNonValide = 0;
  // Why the file is held or what is skipped, in Italian for the log; empty for Applica.
  std::string Motivo;
};

// A correction of the key found by the search: key letter Colonna (0 = first) should be Lettera
// (0 when several letters read the sample lines alike), which deciphers RigheSanate more sample
// lines right.
struct CorrezioneChiave {
  int Colonna = 0;
  char Lettera = 0;
  int RigheSanate = 0;
};

struct VerdettoChiave {
  // The key is mistyped: no file of the run is applied, every file stays, the run fails.
  bool ChiaveErrata = false;
  std::vector<CorrezioneChiave> Correzioni;  // in the order found, at most three
  // The first line of the run that fails (Numero 0: none), and its file.
  std::string FileDifettoso;
  RigaCampione RigaDifettosa;
  // One line in Italian naming ChiaveCodifica, for the log and the run's error output: what is
  // wrong, which line first fails, the letter(s) to mend. Empty when the key is not mistyped.
  std::string RigaLog;
  // One per judgement, in the same order.
  std::vector<EsitoFile> File;
};

// The verdict over every text update file of a run (all judged first: the key is one value, and
// a typo shown by any file means no file deciphers right). A correction of one key letter that
// makes at least two bad sample lines good and no good sample line bad means the key is mistyped;
// it is applied to the samples and a second and third are looked for (two swapped letters need
// two). Otherwise, file by file: no invalid line, apply; at most max(3, lines / 1000), apply
// without them; more, hold the file in doubt (wrong key or badly damaged). The search runs only
// when some file has bad lines, on the samples only.
VerdettoChiave GiudicaChiave(const std::vector<GiudizioFile>& giudizi);
