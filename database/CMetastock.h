// The read-only reader of a MetaStock folder for the viewers: CMetastock opens a folder's MASTER
// and one security's data file, CMSTitolo holds that security with its bars newest first
// (position 1 the newest), CMSData is one bar. Nothing here ever writes a file.
//
// Bars are read from records of 28 bytes (with open interest), 24 (without it) or 20 (without
// open and open interest); a record of any other length (the intraday 32 bytes too) gives a bar
// whose fields are all 0. Files are found ignoring letter case. Only whole records are read: a
// data file shorter than its header's record count (a truncated copy) gives the bars it holds
// whole, and the log says that it is truncated.
//
// Behaviour worth knowing: asking for a bar before the first position, or for a close or a date
// of a security without bars or older than every bar, gives an empty bar, a close of 0 or the
// null date instead of raising; CiSonoProblemi returns the problem code of the bar at which its
// walk stopped.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/mFormati.h"

// The null date of the system's date type (30 December 1899).
std::chrono::year_month_day DataNulla();

class CMSData {
 public:
  float pOpen = 0, pHigh = 0, pLow = 0, pClose = 0, pVolume = 0, pOI = 0;
  float pData = 0;  // DataMS
  float pOra = 0;   // OraMS; the reader leaves it 0
  float pVola = 0, pVolMedio = 0, pMaxGG = 0, pMinGG = 0, pVariazione = 0, mm1 = 0, mm2 = 0;

  // The calendar date of pData (day n mod 100, month (n mod 10000) div 100, year n div 10000 +
  // 1900, carried as calendar arithmetic does).
  std::chrono::year_month_day Data() const;
  void Data(const std::chrono::year_month_day& data);
  // "dd/mm/yyyy" or "dd/mm/yy" (yy above 39 is 19yy, else 20yy).
  void StringData(const std::string& testo);
  // The time of pOra, as seconds since midnight.
  std::chrono::seconds Ora() const;
  void Ora(std::chrono::seconds ora);
  float Range() const { return pHigh - pLow; }
  float RangePerc() const { return (pHigh - pLow) / pLow; }
  float Controvalore() const { return pVolume * pClose; }
};

class CMSTitolo {
 public:
  std::string sNome;    // name, trimmed
  std::string sTicker;  // symbol, trimmed, case as stored
  std::string sDir;     // folder path ending with "/"
  std::string sFile;    // sDir + "F<n>.DAT"
  int32_t max_recs = 0;
  int32_t last_rec = 0;
  int16_t nTipo = 0;
  int16_t nTitolo = -1;
  std::chrono::year_month_day dLast = DataNulla();
  int16_t mm1 = 0, mm2 = 0;

  // Appends the bar at the next older position; the new count.
  int32_t AddBar(const CMSData& barra);
  int32_t BarCount() const;
  // The bar at the position, 1 the newest. A position above the count is lowered to it and
  // written back; below 1 (also with no bars) an empty bar is given.
  CMSData& Bar(int32_t& posizione);
  std::chrono::year_month_day dFirst() const;
  // Whole days from the newest bar to the date, 0 when negative.
  int32_t GiorniMancanti(const std::chrono::year_month_day& data) const;
  int32_t CiSonoProblemi(const std::chrono::year_month_day& data, int16_t nBar,
                         const std::chrono::year_month_day& precedente);
  // The close of the bar GetBarDataNumber(data, false) finds, 0 when none; the last date asked
  // and its close are kept, so asking again for it does not search.
  float GetClose(const std::chrono::year_month_day& data);
  // The position of the newest bar on or before the date (-1 when none); with bAvanti and no bar
  // on the date itself, the next newer bar's position when there is one.
  int32_t GetBarDataNumber(const std::chrono::year_month_day& data, bool bAvanti);
  std::chrono::year_month_day GetFirstDate() const;  // the null date without bars
  std::chrono::year_month_day GetLastDate() const;

 private:
  std::vector<CMSData> barre_;  // newest first
  int32_t conta_ = 0;           // as AddBar last returned it
  int32_t indice_ = 0;          // scratch position of the searches
  std::chrono::year_month_day dataCache_ = DataNulla();
  float chiusuraCache_ = 0;
  CMSData vuota_;
};

// A security read from its data file only where asked, for a viewer that needs a few bars of it:
// the same bars as CMSTitolo would hold for the same limit (positions 1 the newest), but each bar
// is read when asked. GetClose finds the newest bar on or before a date by a binary search on the
// records (a data file is sorted by date) and then walks the records after the one found, which
// are few in a sorted file, to the newest: so its answer is the one of CMSTitolo's walk from the
// newest bar whatever order the file holds (duplicate dates, an unsorted tail). The file stays
// open while the object lives.
class CMSTitoloSuFile {
 public:
  CMSTitoloSuFile() = default;
  CMSTitoloSuFile(const CMSTitoloSuFile&) = delete;
  CMSTitoloSuFile& operator=(const CMSTitoloSuFile&) = delete;
  ~CMSTitoloSuFile();

  std::string sFile;
  int32_t BarCount() const { return conta_; }
  // The bar at the position as CMSTitolo::Bar gives it (lowered to the count; empty below 1).
  CMSData Bar(int32_t& posizione);
  std::chrono::year_month_day dFirst();
  // As CMSTitolo::GetClose, its kept last answer included.
  float GetClose(const std::chrono::year_month_day& data);

 private:
  friend class CMetastock;
  void Chiudi();
  // The record (whole) of number n, from the kept tail or read; empty when it cannot be read.
  std::string_view Record(int32_t n);
  // Keeps the records from n to the newest in the tail; false when they cannot be read.
  bool Coda(int32_t n);
  // The comparable date (y * 10000 + m * 100 + d of CMSData::Data) of record n of the tail.
  int64_t Chiave(int32_t n);

  int fd_ = -1;
  int32_t lunghezza_ = 0;
  int32_t primo_ = 0, ultimo_ = 0;  // record numbers of the oldest and newest bar
  int32_t conta_ = 0;
  int32_t inizioCoda_ = 0;          // the tail holds records inizioCoda_ to ultimo_
  std::string coda_;
  std::vector<int64_t> chiavi_;     // per tail record; INT64_MIN until worked out
  std::string appoggio_;
  std::chrono::year_month_day dataCache_ = DataNulla();
  float chiusuraCache_ = 0;
};

// What a security's data file offers, without reading its bars.
enum class EsitoTitolo { ConBarre, SenzaVoce, SenzaFile, SenzaBarre };

class CMetastock {
 public:
  CMetastock() { ChiudiMaster(); }
  ~CMetastock() { ChiudiMaster(); }

  // Upper-case trimmed symbols of the entries, one element more (empty); False with no MASTER.
  bool ElencoTicker(std::vector<std::string>& elenco) const;
  // Reads the folder's MASTER; False when it does not exist or cannot be read.
  bool ApriMaster(const std::string& cartella);
  void ChiudiMaster();
  // Opens the first entry whose symbol matches ignoring case and blanks and reads at most
  // nBarre of its newest bars. CT gets the security (nothing when no entry matched); True when
  // at least one bar was read.
  bool ApriTitoloSymbolo(const std::string& simbolo, std::shared_ptr<CMSTitolo>& CT, int32_t nBarre);
  // The same security, its bars read only when asked (see CMSTitoloSuFile); True when it has a bar.
  bool ApriTitoloSuFile(const std::string& simbolo, CMSTitoloSuFile& CT, int32_t nBarre);
  // Whether ApriTitoloSymbolo would find the entry, its data file and a bar in it; file gets the
  // data file's path (also when it is missing) once the entry is found.
  EsitoTitolo EsaminaTitolo(const std::string& simbolo, std::string* file = nullptr);
  // Reads the bars of the security being opened, newest first; the bar count.
  int32_t ReadAll(int32_t nBarre, std::chrono::year_month_day& ultima);
  void ChiudiTitolo();
  // last_rec of the open security, -1 when none is open.
  int32_t Records() const;
  // Loads the folder's MASTER and tells whether an entry's trimmed symbol is exactly simbolo;
  // nome gets the trimmed name of the last such entry. Failures are logged.
  bool EsisteTicker(const std::string& simbolo, const std::string& cartella, std::string& nome);
  static std::string Spaziale(const std::string& testo, int32_t n);

 private:
  bool CaricaMaster(const std::string& cartella, const std::string* simbolo, std::string* nome);
  bool ApriTitoloNumero(int32_t k, int32_t nBarre);
  int32_t TrovaVoce(const std::string& simbolo) const;
  // Opens the data file of entry k for reading: percorso gets its path (the expected one when it
  // is missing), ultimo the header's last record and intero the newest record the file holds
  // whole. The descriptor, or -1 when the file is missing, no regular file or unreadable.
  int ApriFileDati(int32_t k, std::string& percorso, int32_t& ultimo, int32_t& intero) const;
  CMSData LeggiBarra(int32_t n) const;

  std::string cartella_;
  TestataMaster testata_;
  std::vector<RecordMaster> voci_;  // positions 1 to count
  bool masterAperto_ = false;
  std::shared_ptr<CMSTitolo> titolo_;
  int32_t numeroFile_ = 0;
  int32_t lunghezzaRecord_ = 0;
  std::string dati_;  // the data file's bytes while a security is being opened
};
