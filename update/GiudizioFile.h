// Judging the text update files of a run before any of them is applied.
//
// Two questions are kept apart.
//
// Whether a line is applied is answered as the readers of the apply pass answer it
// (ClassificaRiga): a deciphered line is a command, a bar, or a line the run ignores (empty, "**",
// "*/" without a known keyword). Blanks inside a number, an empty field, a date the readers take
// by position, a command whose operand names nothing: all sound, applied as the readers read them.
// A line that is none of the three is damaged: a bar without 11 to 15 fields, a field holding what
// no genuine value holds (a letter inside a price, two decimal points, a control byte in a ticker),
// which the readers would take as 0 or cut short, a command with more fields than its table or
// fewer than it needs. A damaged line is never applied; the apply pass passes it over and reports
// it.
//
// Whether the key is right is judged on strict evidence, once per key. The key is one value,
// wrong from the start (a typo when it is copied) or after a change, not on one day of many. The
// line cipher starts again on every line, so a key with one wrong letter at position k changes
// byte k (and k + L, k + 2L, ... for a key of L letters) of every line long enough to reach it, by
// the same XOR, and leaves the other bytes right. A letter is proven (ChiaveProvata.h) once lines
// of files that are applied whole have shown that every other letter typed there would have
// spoilt one of them (no other letter would have left every line well formed); a key is proven when
// every letter is, or when the user confirms it.
// GiudicaChiave decides over every text file of the run:
//
// - Damaged lines that reach a letter not yet proven (counting what the run's own whole files
//   prove) hold every text file of the run: nothing is applied, all are kept. The search names
//   the letter to mend where a correction of it makes such lines sound.
// - Lines that are sound but of a form the service never writes (a blank inside a number, a date
//   not written dd/mm/yyyy, a keyword one byte off a command's), bars of tickers nobody holds and
//   commands looking for a ticker or folder nobody has are no fault of their own; they hold the
//   run only when one correction of a letter not yet proven makes at least two of them right and
//   spoils no good line. So does a command of the table with more fields than it takes, or too
//   few for a field it cannot do without: damaged, passed over and reported, but no evidence on
//   the key of its own.
// - Otherwise every file is applied: whole, or without its damaged lines, or, when more than half
//   of its lines are damaged, set aside. Odd values (an impossible date, a close outside the day's
//   range, a late year, a control byte in a name) are values: they never hold anything.
//
// Whether a line is damaged never depends on what the database holds, so the apply pass, which has
// no run context, skips exactly the lines that the judge counted.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "update/ChiaveProvata.h"
#include "update/EOD_Elab.h"

// A deciphered line longer than this is no line of an update file (a bar line or a command is a
// few hundred bytes at most) and is damaged.
constexpr size_t LunghezzaMassimaRiga = 4096;

// What the judge knows of the tickers of a run while it reads the run's files in order: those the
// database holds (asked through a function, so the core needs no copy of the symbol index) and
// those that an INSER, IMPIA or CTICK of a file read before added. Shared by the judgements of
// one run, which keep it for the search of GiudicaChiave.
class ContestoGiudizio {
 public:
  using NelDatabase = std::function<bool(const std::string&)>;
  // Without tickerNelDatabase every ticker is known, without cartellaNelDatabase every folder.
  explicit ContestoGiudizio(NelDatabase tickerNelDatabase = {}, NelDatabase cartellaNelDatabase = {});
  // True when the ticker is held by the database or was added earlier in the run (always true
  // without a database function).
  bool TickerConosciuto(const std::string& ticker) const;
  void AggiungiTicker(const std::string& ticker);
  // The same for a folder, by its upper-cased name: one of the database, or made or renamed to by
  // a CREAT or RINOM read before.
  bool CartellaConosciuta(const std::string& cartella) const;
  void AggiungiCartella(const std::string& cartella);

 private:
  NelDatabase nelDatabase_, cartellaNelDatabase_;
  std::unordered_set<std::string> aggiunti_, cartelle_;
  // The last ticker asked and its answer: bar lines of one ticker stand together.
  mutable std::string ultimo_;
  mutable bool ultimoNoto_ = false;
};

enum class ClasseRiga {
  Ignorabile,  // empty, "**" comment, "*/" note or unknown command, bar of an impossible date
  Comando,     // a command of the table, applied
  Barra,       // a bar line, applied
  NonValida,   // damaged: never applied, passed over and reported
};

struct EsitoRiga {
  ClasseRiga Classe = ClasseRiga::Ignorabile;
  // A sound line of a form the service never writes (a blank inside a number, a sign "+", a date
  // not written dd/mm/yyyy, a keyword one byte off a command's, an empty ticker or folder where a
  // command needs one, a control byte in a field the run ignores): applied all the same, but no
  // evidence for the key.
  bool Anomala = false;
  // An Ignorabile bar line whose date is no calendar day (the run skips it with a log line).
  bool DataImpossibile = false;
  // A NonValida command of the table with more fields than the table gives it, or that ends before
  // a field it cannot do without (a CNOME without its new name): the run passes it over whatever
  // the key's proof (a typo shows in other lines too).
  bool CampiRifiutati = false;
  // Why the line is damaged or anomalous, in Italian for the log (only when asked for).
  std::string Motivo;
  // A Barra (also of an impossible date): its ticker; a Comando INSER or CTICK: the ticker it adds.
  std::string Ticker;
  // A Comando CREAT or RINOM: the folder it makes or renames to, upper-cased.
  std::string Cartella;
  // A Comando: the ticker it looks for (DELET, MODFY, SPLIT, TOGLI, TOLGO, CNOME, CTICK, IMPIA) and
  // the folder it needs (INSER, IMPIA, DELET, RINOM, PRUNE, CHECK, upper-cased); blanks trimmed.
  std::string TickerCercato, CartellaCercata;
  // A Comando: its entry of the command table.
  const ComandoAggiornamento* Comando = nullptr;
};

// The class of one deciphered line; Motivo is filled only when motivo is true. Never raises.
EsitoRiga ClassificaRiga(std::string_view decifrata, bool motivo = true);
// True when the apply pass must skip the deciphered line (damaged); motivo then says why.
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
  // The key the lines were deciphered with.
  std::string Chiave;
  std::shared_ptr<const ContestoGiudizio> Contesto;
  int64_t Righe = 0;
  int64_t Ignorabili = 0, Comandi = 0, Barre = 0, NonValide = 0;
  // Sound lines of forms the service never writes, bars of tickers the run does not know, and
  // commands looking for a ticker or a folder it does not know.
  int64_t Anomale = 0, TickerSconosciuti = 0, ComandiSconosciuti = 0;
  // Commands with more fields than their table or too few (counted among NonValide too).
  int64_t Rifiutate = 0;
  // The length of the longest damaged line that is not such a command: the letters of the key
  // that damaged lines reach.
  size_t PortataNonValide = 0;
  // The length of the longest command or bar line that the file applies: the letters of the key
  // that reach the values it writes.
  size_t PortataApplicate = 0;
  // How many lines that may be bar lines (not beginning with "*") have 11, 12, ... 15 fields.
  std::array<int64_t, 5> CampiBarre{};
  // The first damaged line, and the first that is not a command with a field count it refuses
  // (Numero 0: none).
  RigaCampione PrimaNonValida, PrimaDanneggiata;
  // At most MassimoCampioneDifettose damaged lines (not the commands of a field count refused, which
  // join the anomalous ones); anomalous lines, and bars of distinct unknown
  // tickers and commands looking for what nobody has (twice as many); and at most MassimoCampioneBuone good lines (the first ones, then a sample
  // spread over the rest of the file).
  std::vector<RigaCampione> CampioneNonValide, CampioneDeboli;
  std::vector<RigaCampione> CampioneBuone;
};

// Reads the file once, deciphering every line with DecodeF (the installation's key), and judges
// it; the INSER, IMPIA and CTICK lines it finds add their tickers to the context, which the
// judgement keeps. Memory stays bounded whatever the size of the file. Raises the system error when
// the file cannot be read, and DecodeF's error when there is no key.
GiudizioFile GiudicaFileTesto(const std::string& percorso, std::shared_ptr<ContestoGiudizio> contesto);

// What the lines of the judgement's good sample show of the key they were deciphered with (see
// ChiaveProvata.h), added to prova: for each letter position a line reaches, each substitute
// letter that would have spoilt the line there.
void MostraSostituti(const GiudizioFile& g, ProvaChiave& prova);

enum class DecisioneFile {
  Applica,               // every line is sound
  ApplicaSaltandoRighe,  // damaged lines, to be passed over (RigaNonValida) and reported
  MettiDaParte,          // more than half of the lines damaged: not applied, set aside
  Trattieni,             // not applied, kept for the next run
};

struct EsitoFile {
  std::string Percorso;
  DecisioneFile Decisione = DecisioneFile::Applica;
  int64_t RigheNonValide = 0;
  // The letters of the key that the lines it applies reach (GiudizioFile::PortataApplicate).
  size_t Portata = 0;
  // Why the file is held, set aside or what is passed over, in Italian for the log; empty for
  // Applica.
  std::string Motivo;
  // What the file shows of the key (empty unless the file has no damaged line); the update run
  // keeps it once the file is applied.
  ProvaChiave Prova;
  // The key's proof after the file: the stored one and what the run's files up to it (this one
  // included when it has no damaged line) show.
  ProvaChiave ProvaCumulata;
  // The letters its lines reach, applied or damaged, and whether that proof leaves any of them
  // unproven: the file is then applied, or set aside, on no file's proof of the key.
  size_t PortataRighe = 0;
  bool SenzaProva = false;
};

// A correction of the key found by the search: key letter Colonna (0 = first) should be Lettera
// (0 when several letters read the sample lines alike), which deciphers RigheSanate more sample
// lines right. Scambio: one of two neighbouring letters found swapped (both are given).
// Alternative: the other letters (0 = first) where one correction reads the sample lines as well,
// which the lines cannot tell from Colonna.
struct CorrezioneChiave {
  int Colonna = 0;
  char Lettera = 0;
  int RigheSanate = 0;
  bool Scambio = false;
  std::vector<int> Alternative;
};

struct VerdettoChiave {
  // Every text file of the run is held: the key is not proven where lines fail, or a correction
  // shows it mistyped. Nothing is applied, every file stays, the run fails.
  bool Trattieni = false;
  // The key is shown mistyped: the search found the letter(s) to mend.
  bool ChiaveErrata = false;
  std::vector<CorrezioneChiave> Correzioni;  // in the order found, at most three
  // The first line of the run that fails (Numero 0: none), and its file.
  std::string FileDifettoso;
  RigaCampione RigaDifettosa;
  // One line in Italian naming ChiaveCodifica, for the log: what is wrong, which line first
  // fails, the letter(s) to mend where found, what to do. Empty when nothing is held.
  std::string RigaLog;
  // The key's proof as the run's files (those without damaged lines) and the stored proof give it.
  ProvaChiave Prova;
  // One per judgement, in the same order.
  std::vector<EsitoFile> File;
};

// The verdict over every text update file of a run (all judged first: the key is one value, and
// a typo shown by any file means no file deciphers right), given the key's stored proof. See the
// header. The search runs only at letters not proven, on the samples only. Under a key the user
// confirmed, damaged lines hold nothing unless more than half of the run's lines are damaged where
// no file proves the key: those files do not decipher, and are held whatever the user said.
VerdettoChiave GiudicaChiave(const std::vector<GiudizioFile>& giudizi, const ProvaChiave& memorizzata,
                             bool confermata = false);
// The letters the verdict's corrections name, in Italian ("nella lettera 7", "nella lettera 16 o
// 45", "nelle lettere 14 e 15 (forse scambiate tra loro)"); empty when it names none.
std::string LettereDaCorreggere(const VerdettoChiave& v);
// The letter of a correction with its alternatives, counted from 1 and in order, the last joined by
// oppure ("16 o 45", "21, 24 o 27").
std::string LetteraConAlternative(const CorrezioneChiave& c, const std::string& oppure);
