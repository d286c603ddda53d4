// The read-only reader of a MetaStock folder for the viewers: CMetastock opens a folder's MASTER
// and one security's data file, CMSTitolo holds that security with its bars newest first
// (position 1 the newest), CMSData is one bar. Nothing here ever writes a file.
//
// Bars are read from records of 28 bytes (with open interest), 24 (without it) or 20 (without
// open and open interest); a record of any other length (the intraday 32 bytes too) gives a bar
// whose fields are all 0. Files are found ignoring letter case.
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
