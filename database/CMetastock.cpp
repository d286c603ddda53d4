// The read-only reader of a MetaStock folder. See the header for what it reads and how it
// answers requests it has no bar for. Files are read whole and parsed from memory.
#include "database/CMetastock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/mErrori.h"
#include "services/mLog.h"

using namespace std::chrono;

namespace {

// Drops one trailing slash so the folder can be passed to TrovaIgnorandoMaiuscole: "a/" gives "a",
// while "/" alone is kept because removing its slash would leave an empty path.
std::string SenzaBarra(const std::string& cartella) {
  return cartella.size() > 1 && cartella.back() == '/' ? cartella.substr(0, cartella.size() - 1) : cartella;
}

// A field that would run past the end of the view reads as 0, so an empty or short record from a
// failed read decodes to a bar of zeros instead of reading out of bounds.
float Campo(std::string_view b, size_t pos) {
  return pos + 4 <= b.size() ? IEEEDaMBF(LeggiU32(b, pos)) : 0.0f;
}

// The only record lengths DecodificaBarra decodes; any other length, such as a 32-byte intraday
// record, yields an all-zero bar.
bool LunghezzaNota(int32_t lung) { return lung == 28 || lung == 24 || lung == 20; }

// The bar of one record of the given length; all fields 0 for a length the reader does not know.
CMSData DecodificaBarra(std::string_view b, int32_t lunghezza) {
  // Default-constructed, so every field stays 0 when the length is not one of the three known
  // layouts.
  CMSData d;
  if (!LunghezzaNota(lunghezza)) return d;
  d.pData = Campo(b, 0);
  // The 20-byte layout has no open and no open interest, so pOpen and pOI stay 0 and high starts
  // at offset 4 instead of 8.
  if (lunghezza == 20) {
    d.pHigh = Campo(b, 4), d.pLow = Campo(b, 8), d.pClose = Campo(b, 12), d.pVolume = Campo(b, 16);
  } else {
    d.pOpen = Campo(b, 4), d.pHigh = Campo(b, 8), d.pLow = Campo(b, 12), d.pClose = Campo(b, 16);
    d.pVolume = Campo(b, 20);
    // Only the 28-byte layout adds open interest at offset 24; a 24-byte record leaves pOI at 0.
    if (lunghezza == 28) d.pOI = Campo(b, 24);
  }
  return d;
}

// The number of the newest record that the file holds whole, given the header's last record.
int32_t UltimoIntero(int32_t ultimo, uint64_t dimensione, int32_t lunghezza) {
  // Record 0 is the header, so the newest whole bar is the whole-record count minus one, capped by
  // the header's value. Example: 107 bytes at length 28 gives 3 whole records, so the result is
  // min(3, 2) = 2. A zero length returns 0 instead of dividing by zero.
  if (lunghezza <= 0) return 0;
  const uint64_t interi = dimensione / static_cast<uint64_t>(lunghezza);
  return interi == 0 ? 0 : static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(std::max(ultimo, 0)), interi - 1));
}

void LogTroncato(const std::string& file, int32_t interi, int32_t ultimo) {
  ScriviLog("CMetastock: file dati " + file + " troncato: " + std::to_string(interi) + " barre intere su " +
            std::to_string(ultimo) + ", lette solo quelle intere");
}

// y * 10000 + m * 100 + d: ordered as the dates are.
int64_t ChiaveData(const year_month_day& d) {
  // Example: 12 January 2015 gives 20150112. Comparing these integers orders dates the same way as
  // comparing the dates themselves.
  return static_cast<int64_t>(static_cast<int>(d.year())) * 10000 + static_cast<unsigned>(d.month()) * 100 +
         static_cast<unsigned>(d.day());
}

// ChiaveData(DataDaMS(pData)), without the calendar arithmetic for a date that is already valid.
int64_t ChiaveDataMS(float pData) {
  // Example: n = 1150112 splits into day 12, month 1 and year 115 + 1900 = 2015, giving 20150112
  // directly. Anything invalid, such as day 0, month 13 or 31 February, falls back to the full
  // conversion so the result always matches ChiaveData(DataDaMS).
  const long long n = InteroDataOra(pData);
  const long long giorno = n % 100, mese = (n / 100) % 100, anno = n / 10000 + 1900;
  if (n >= 0 && mese >= 1 && mese <= 12 && giorno >= 1 && anno <= 9999) {
    const year_month_day d{year{static_cast<int>(anno)}, month{static_cast<unsigned>(mese)},
                           day{static_cast<unsigned>(giorno)}};
    if (d.ok()) return anno * 10000 + mese * 100 + giorno;
  }
  return ChiaveData(DataDaMS(pData));
}

// pread does not move the descriptor's offset, so reads at arbitrary positions do not disturb each
// other. A short read keeps looping, EINTR retries, and an error or end of file before quanti
// bytes gives false.
bool LeggiIn(int fd, std::string& dove, size_t quanti, uint64_t posizione) {
  dove.resize(quanti);
  size_t letti = 0;
  while (letti < quanti) {
    const ssize_t n = ::pread(fd, dove.data() + letti, quanti - letti, static_cast<off_t>(posizione + letti));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    letti += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

year_month_day DataNulla() { return year{1899} / December / 30; }

// ---- CMSData ----

year_month_day CMSData::Data() const { return DataDaMS(pData); }

void CMSData::Data(const year_month_day& data) {
  pData = DataMSDa(static_cast<int>(data.year()), static_cast<int>(static_cast<unsigned>(data.month())),
                   static_cast<int>(static_cast<unsigned>(data.day())));
}

// The day is taken from characters 0–1 and the month from 3–4. A slash in the last four characters
// means a two-digit year: "05/03/15" gives 2015, while "05/03/45" gives 1945 because 45 > 39.
void CMSData::StringData(const std::string& testo) {
  int giorno = static_cast<int>(ValoreTesto(testo.substr(0, 2)));
  int mese = static_cast<int>(ValoreTesto(testo.size() > 3 ? testo.substr(3, 2) : ""));
  std::string coda = testo.size() >= 4 ? testo.substr(testo.size() - 4) : testo;
  int anno;
  if (coda.find('/') == std::string::npos) {
    anno = static_cast<int>(ValoreTesto(coda));
  } else {
    int yy = static_cast<int>(ValoreTesto(testo.size() >= 2 ? testo.substr(testo.size() - 2) : testo));
    anno = yy > 39 ? 1900 + yy : 2000 + yy;
  }
  pData = DataMSDa(anno, mese, giorno);
}

// pOra holds hhmmss as a number. Example: 93015 gives 9 h + 30 min + 15 s = 34215 seconds.
seconds CMSData::Ora() const {
  long long n = static_cast<long long>(pOra);
  return hours{n / 10000} + minutes{(n % 10000) / 100} + seconds{n % 100};
}

// The inverse of Ora(): 34215 s gives 9·10000 + 30·100 + 15 = 93015.
void CMSData::Ora(seconds ora) {
  long long s = ora.count();
  pOra = static_cast<float>((s / 3600) * 10000 + ((s / 60) % 60) * 100 + s % 60);
}

// ---- CMSTitolo ----

int32_t CMSTitolo::AddBar(const CMSData& barra) {
  // The bar goes to the back, which is the older end, so callers must add bars newest first, as
  // ReadAll does.
  barre_.push_back(barra);
  conta_ = static_cast<int32_t>(barre_.size());
  return conta_;
}

int32_t CMSTitolo::BarCount() const { return static_cast<int32_t>(barre_.size()); }

// The returned reference points into barre_, so a later AddBar can invalidate it. Below 1, vuota_
// is zeroed on every call, so anything written through that empty bar is lost at the next call.
CMSData& CMSTitolo::Bar(int32_t& posizione) {
  if (posizione > BarCount()) posizione = BarCount();
  if (posizione < 1) {
    vuota_ = CMSData{};
    return vuota_;
  }
  return barre_[static_cast<size_t>(posizione) - 1];
}

year_month_day CMSTitolo::dFirst() const { return GetFirstDate(); }

// barre_ is newest first, so the back holds the oldest bar (the "first" date) and the front holds
// the newest.
year_month_day CMSTitolo::GetFirstDate() const { return barre_.empty() ? DataNulla() : barre_.back().Data(); }

year_month_day CMSTitolo::GetLastDate() const { return barre_.empty() ? DataNulla() : barre_.front().Data(); }

// Example: newest bar on 20 January, asked 25 January gives 5; asked 5 January gives −15, which is
// clamped to 0.
int32_t CMSTitolo::GiorniMancanti(const year_month_day& data) const {
  auto giorni = (sys_days(data) - sys_days(GetLastDate())).count();
  return giorni < 0 ? 0 : static_cast<int32_t>(giorni);
}

// Walks from the newest bar and stops at the first bar dated on or before data, so in an unsorted
// file the result is the first match in storage order, not the latest date. Example: with bars on
// even days, 11 January finds 10 January at position 6, and with bAvanti it gives 5 (12 January).
int32_t CMSTitolo::GetBarDataNumber(const year_month_day& data, bool bAvanti) {
  for (indice_ = 1; indice_ <= conta_ && indice_ <= BarCount(); ++indice_) {
    year_month_day d = barre_[static_cast<size_t>(indice_) - 1].Data();
    if (d <= data) {
      if (d < data && bAvanti && indice_ > 1) return indice_ - 1;
      return indice_;
    }
  }
  return -1;
}

float CMSTitolo::GetClose(const year_month_day& data) {
  // The cache starts at the null date with a close of 0, and a miss caches 0 too. Changes made to
  // a bar afterwards are not seen for the cached date.
  if (data == dataCache_) return chiusuraCache_;
  int32_t i = GetBarDataNumber(data, false);
  chiusuraCache_ = i < 1 ? 0.0f : barre_[static_cast<size_t>(i) - 1].pClose;
  dataCache_ = data;
  return chiusuraCache_;
}

// Codes: 255 for a zero price, 254 for open or close outside high–low, 253 for a range over 75% of
// low, 252 for a gap over 35% from the next older bar. The walk moves towards older bars and
// returns 0 when no bar is found for the date.
int32_t CMSTitolo::CiSonoProblemi(const year_month_day& data, int16_t nBar, const year_month_day& precedente) {
  int32_t i = GetBarDataNumber(data, false);
  if (i < 1) return 0;
  int32_t codice = 0;
  for (; i <= BarCount(); ++i, --nBar) {
    const CMSData& b = barre_[static_cast<size_t>(i) - 1];
    if (b.pClose == 0 || b.pOpen == 0 || b.pHigh == 0 || b.pLow == 0) codice = 255;
    else if (b.pClose > b.pHigh || b.pClose < b.pLow || b.pOpen > b.pHigh || b.pOpen < b.pLow) codice = 254;
    else if ((b.pHigh - b.pLow) / b.pLow > 0.75f) codice = 253;
    else if (i < BarCount()) {
      const CMSData& v = barre_[static_cast<size_t>(i)];
      if ((b.pLow - v.pHigh) / v.pHigh > 0.35f || (v.pLow - b.pHigh) / b.pHigh > 0.35f) codice = 252;
    }
    // The walk goes on only while nBar, which is lowered on each step, is not negative, no problem
    // has been found, and the bar is newer than precedente (any bar qualifies when precedente is
    // the null date).
    bool avanti = nBar >= 0 && codice == 0 && (precedente == DataNulla() || b.Data() > precedente);
    if (!avanti) break;
  }
  return codice;
}

// ---- CMSTitoloSuFile ----

CMSTitoloSuFile::~CMSTitoloSuFile() { Chiudi(); }

// Leaves the object as freshly built and reusable. The cached close is cleared too, so an answer
// from the previous security cannot leak into the next one.
void CMSTitoloSuFile::Chiudi() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  lunghezza_ = primo_ = ultimo_ = conta_ = inizioCoda_ = 0;
  coda_.clear();
  chiavi_.clear();
  dataCache_ = DataNulla();
  chiusuraCache_ = 0;
}

// The tail only grows towards older records. The missing records are read with one pread and
// placed in front, and the matching number of INT64_MIN keys is prepended so that chiavi_[n −
// inizioCoda_] stays aligned. It never reads below primo_, so the header record is never read.
// Example: ultimo_ 900 and n 501 reads 400 records from offset 501·28.
bool CMSTitoloSuFile::Coda(int32_t n) {
  if (n >= inizioCoda_) return true;
  if (fd_ < 0 || lunghezza_ <= 0 || n < primo_) return false;
  const size_t lung = static_cast<size_t>(lunghezza_);
  const size_t quanti = static_cast<size_t>(inizioCoda_ - n) * lung;
  if (!LeggiIn(fd_, appoggio_, quanti, static_cast<uint64_t>(n) * lung)) return false;
  coda_.insert(0, appoggio_);
  chiavi_.insert(chiavi_.begin(), static_cast<size_t>(inizioCoda_ - n), INT64_MIN);
  inizioCoda_ = n;
  return true;
}

std::string_view CMSTitoloSuFile::Record(int32_t n) {
  const size_t lung = static_cast<size_t>(std::max(lunghezza_, 0));
  // A view into coda_ stays valid only until Coda next grows the tail.
  if (n >= inizioCoda_ && n <= ultimo_) return std::string_view(coda_).substr(static_cast<size_t>(n - inizioCoda_) * lung, lung);
  // Outside the tail the record is read into appoggio_, so the view is overwritten by the next
  // such read.
  if (fd_ < 0 || !LeggiIn(fd_, appoggio_, lung, static_cast<uint64_t>(n) * lung)) return {};
  return appoggio_;
}

int64_t CMSTitoloSuFile::Chiave(int32_t n) {
  // Valid only for tail records (n ≥ inizioCoda_). Each key is decoded once and then kept.
  int64_t& c = chiavi_[static_cast<size_t>(n - inizioCoda_)];
  if (c == INT64_MIN) c = ChiaveDataMS(DecodificaBarra(Record(n), lunghezza_).pData);
  return c;
}

CMSData CMSTitoloSuFile::Bar(int32_t& posizione) {
  if (posizione > conta_) posizione = conta_;
  if (posizione < 1) return CMSData{};
  // Position 1 maps to record ultimo_ and position conta_ maps to primo_. The bar is returned by
  // value, so writes to it do not reach the file or the tail.
  return DecodificaBarra(Record(ultimo_ - posizione + 1), lunghezza_);
}

year_month_day CMSTitoloSuFile::dFirst() {
  return conta_ < 1 ? DataNulla() : DecodificaBarra(Record(primo_), lunghezza_).Data();
}

float CMSTitoloSuFile::GetClose(const year_month_day& data) {
  if (data == dataCache_) return chiusuraCache_;
  // The date is cached before searching, so a read failure also leaves a cached close of 0 for it.
  dataCache_ = data;
  chiusuraCache_ = 0;
  if (conta_ < 1) return 0;
  const int64_t cercata = ChiaveData(data);
  auto prima = [&](int32_t n) {  // the record's date is on or before the one asked
    return ChiaveDataMS(DecodificaBarra(Record(n), lunghezza_).pData) <= cercata;
  };
  // A record on or before the date, as new as a binary search finds it: in a sorted file the
  // newest such record, in any file one that the walk below starts from.
  int32_t trovato = primo_ - 1;
  // The tail's keys are memoised, so the search runs there when its oldest record already
  // qualifies. Taking the upper middle lets basso = medio always make progress and finds the last
  // qualifying record in a sorted range.
  if (inizioCoda_ <= ultimo_ && Chiave(inizioCoda_) <= cercata) {
    int32_t basso = inizioCoda_, alto = ultimo_;
    while (basso < alto) {
      const int32_t medio = basso + (alto - basso + 1) / 2;
      if (Chiave(medio) <= cercata) basso = medio;
      else alto = medio - 1;
    }
    trovato = basso;
  } else if (prima(primo_)) {
    int32_t basso = primo_, alto = inizioCoda_ - 1;
    while (basso < alto) {
      const int32_t medio = basso + (alto - basso + 1) / 2;
      if (prima(medio)) basso = medio;
      else alto = medio - 1;
    }
    trovato = basso;
  }
  // Every record newer than that one is looked at, newest first, as CMSTitolo's walk does.
  if (!Coda(std::max(trovato, primo_))) return 0;
  for (int32_t n = ultimo_; n >= inizioCoda_; --n)
    if (Chiave(n) <= cercata) {
      chiusuraCache_ = DecodificaBarra(Record(n), lunghezza_).pClose;
      return chiusuraCache_;
    }
  return 0;
}

// ---- CMetastock ----

bool CMetastock::ElencoTicker(std::vector<std::string>& elenco) const {
  if (!masterAperto_) return false;
  // Sized to the entries plus one, because entry e goes to element e − 1, so the last element
  // stays empty.
  elenco.assign(voci_.size(), "");
  for (size_t e = 1; e < voci_.size(); ++e) elenco[e - 1] = Maiuscole(Spazi(voci_[e].Simbolo));
  return true;
}

bool CMetastock::CaricaMaster(const std::string& cartella, const std::string* simbolo, std::string* nome) {
  // cartella_ always ends in "/", because data-file paths are built by appending "F<n>.DAT" to it.
  std::string percorso = cartella.empty() || cartella.back() != '/' ? cartella + "/" : cartella;
  auto master = TrovaIgnorandoMaiuscole(SenzaBarra(percorso), "MASTER");
  if (!master || !FileExists(*master)) return false;
  cartella_ = percorso;
  EsitoSistema esito;
  auto dati = LeggiFileIntero(*master, &esito);
  // A read failure and a file shorter than one MASTER record are raised rather than returned.
  // ApriMaster and EsisteTicker turn them into false.
  if (!dati) SollevaSistema(esito);
  if (dati->size() < LunghezzaMaster) Solleva(62, "CMetastock", "Input past end of file: " + *master);
  testata_ = DecodificaTestataMaster(*dati);
  masterAperto_ = false;
  voci_.assign(1, RecordMaster{});
  bool trovato = false;
  std::string_view v(*dati);
  // The size check above guarantees at least one record, so subtracting the header record cannot
  // wrap. Entries stop at whichever is fewer: whole records present or the header's NumeroVoci.
  size_t presenti = v.size() / LunghezzaMaster - 1;
  for (size_t e = 1; e <= presenti && static_cast<int32_t>(e) <= testata_.NumeroVoci; ++e) {
    voci_.push_back(DecodificaRecordMaster(v.substr(LunghezzaMaster * e, LunghezzaMaster)));
    // Set only when at least one entry is read, so a MASTER without entries loads but ElencoTicker
    // and TrovaVoce still treat it as not open.
    masterAperto_ = true;
    // This comparison is exact and case-sensitive, unlike TrovaVoce. Each match overwrites nome,
    // so the last matching entry wins.
    if (simbolo && Spazi(voci_.back().Simbolo) == *simbolo) {
      trovato = true;
      if (nome) *nome = Spazi(voci_.back().Nome);
    }
  }
  return simbolo ? trovato : true;
}

bool CMetastock::ApriMaster(const std::string& cartella) {
  try {
    return CaricaMaster(cartella, nullptr, nullptr);
  } catch (...) {
    return false;
  }
}

void CMetastock::ChiudiMaster() {
  ChiudiTitolo();
  masterAperto_ = false;
  voci_.clear();
  cartella_.clear();
}

// Index 0 is the placeholder, so 0 doubles as "not found". Matching upper-cases and trims both
// sides, so " eni " finds ENI.
int32_t CMetastock::TrovaVoce(const std::string& simbolo) const {
  if (!masterAperto_) return 0;
  const std::string cercato = Maiuscole(Spazi(simbolo));
  for (int32_t k = 1; k < static_cast<int32_t>(voci_.size()); ++k)
    if (Maiuscole(Spazi(voci_[static_cast<size_t>(k)].Simbolo)) == cercato) return k;
  return 0;
}

bool CMetastock::ApriTitoloSymbolo(const std::string& simbolo, std::shared_ptr<CMSTitolo>& CT, int32_t nBarre) {
  const int32_t k = TrovaVoce(simbolo);
  if (k == 0) {
    CT = nullptr;
    return false;
  }
  bool letto = ApriTitoloNumero(k, nBarre);
  // CT receives the new security even when no bar was read. Since ownership is shared,
  // ChiudiTitolo leaves the caller's copy usable.
  CT = titolo_;
  return letto;
}

int CMetastock::ApriFileDati(int32_t k, std::string& percorso, int32_t& ultimo, int32_t& intero) const {
  const RecordMaster& r = voci_[static_cast<size_t>(k)];
  const std::string nome = "F" + std::to_string(r.NumeroFile) + ".DAT";
  // The expected path is set before the search, so the caller gets it even when the file is
  // missing.
  percorso = cartella_ + nome;
  auto trovato = TrovaIgnorandoMaiuscole(SenzaBarra(cartella_), nome);
  if (!trovato) return -1;
  percorso = *trovato;
  const int fd = ::open(trovato->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  std::string testa;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_size >= 4 && !LeggiIn(fd, testa, 4, 0))) {
    ::close(fd);
    return -1;
  }
  // The header's record count sits as 16 bits at offset 2. A file shorter than 4 bytes gives −1.
  ultimo = testa.size() >= 4 ? LeggiU16(testa, 2) - 1 : -1;
  intero = UltimoIntero(ultimo, static_cast<uint64_t>(st.st_size), r.LunghezzaRecord);
  return fd;
}

EsitoTitolo CMetastock::EsaminaTitolo(const std::string& simbolo, std::string* file) {
  const int32_t k = TrovaVoce(simbolo);
  if (k == 0) return EsitoTitolo::SenzaVoce;
  std::string percorso;
  int32_t ultimo = 0, intero = 0;
  const int fd = ApriFileDati(k, percorso, ultimo, intero);
  if (file) *file = percorso;
  if (fd < 0) return EsitoTitolo::SenzaFile;
  ::close(fd);
  // Since record 0 is the header, intero > 0 means at least one whole bar.
  return intero > 0 ? EsitoTitolo::ConBarre : EsitoTitolo::SenzaBarre;
}

bool CMetastock::ApriTitoloSuFile(const std::string& simbolo, CMSTitoloSuFile& CT, int32_t nBarre) {
  CT.Chiudi();
  const int32_t k = TrovaVoce(simbolo);
  if (k == 0) return false;
  // sFile is built from cartella_ and the entry number, not from the case-insensitive match that
  // ApriFileDati returns.
  CT.sFile = cartella_ + "F" + std::to_string(voci_[static_cast<size_t>(k)].NumeroFile) + ".DAT";
  std::string percorso;
  int32_t ultimo = 0;
  CT.fd_ = ApriFileDati(k, percorso, ultimo, CT.ultimo_);
  if (CT.fd_ < 0) {
    CT.Chiudi();
    return false;
  }
  CT.lunghezza_ = voci_[static_cast<size_t>(k)].LunghezzaRecord;
  if (CT.ultimo_ < ultimo) LogTroncato(CT.sFile, CT.ultimo_, ultimo);
  // Example: 900 whole records and nBarre 7 give conta_ 7 and primo_ 894. A negative nBarre gives
  // 0 and the open fails.
  CT.conta_ = std::clamp(std::min(CT.ultimo_, nBarre), 0, CT.ultimo_);
  CT.primo_ = CT.ultimo_ - CT.conta_ + 1;
  if (CT.conta_ == 0) {
    CT.Chiudi();
    return false;
  }
  // A year of daily bars and more in one read: the returns of the watch rarely need another.
  CT.inizioCoda_ = CT.ultimo_ + 1;
  // Example: with no limit and ultimo_ 900 this reads records 501–900; with primo_ 894 it reads
  // only 894–900.
  if (!CT.Coda(std::max(CT.primo_, CT.ultimo_ - 399))) {
    CT.Chiudi();
    return false;
  }
  return true;
}

bool CMetastock::ApriTitoloNumero(int32_t k, int32_t nBarre) {
  const RecordMaster& r = voci_[static_cast<size_t>(k)];
  // A fresh object each time, so a security previously handed to a caller is not changed by this
  // one.
  titolo_ = std::make_shared<CMSTitolo>();
  try {
    CMSTitolo& t = *titolo_;
    t.sDir = cartella_;
    numeroFile_ = r.NumeroFile;
    t.sFile = cartella_ + "F" + std::to_string(numeroFile_) + ".DAT";
    t.sNome = Spazi(r.Nome);
    t.sTicker = Spazi(r.Simbolo);
    t.nTitolo = static_cast<int16_t>(k);
    lunghezzaRecord_ = r.LunghezzaRecord;
    auto file = TrovaIgnorandoMaiuscole(SenzaBarra(cartella_), "F" + std::to_string(numeroFile_) + ".DAT");
    EsitoSistema esito;
    auto dati = file ? LeggiFileIntero(*file, &esito) : std::nullopt;
    if (!dati) return false;
    dati_ = std::move(*dati);
    int32_t conta = dati_.size() >= 4 ? LeggiU16(dati_, 2) : 0;
    // The header count includes the header record, hence the −1.
    t.last_rec = t.max_recs = conta - 1;
    year_month_day ultima = DataNulla();
    int32_t lette = ReadAll(nBarre, ultima);
    t.dLast = ultima;
    // titolo_ is kept even when no bar is read, so ApriTitoloSymbolo can still hand it out.
    return lette > 0;
  } catch (...) {
    dati_.clear();
    return false;
  }
}

CMSData CMetastock::LeggiBarra(int32_t n) const {
  const size_t lung = static_cast<size_t>(lunghezzaRecord_);
  std::string_view b(dati_);
  size_t pos = static_cast<size_t>(n) * lung;
  // A record number beyond the bytes read gives an empty view and so an all-zero bar.
  return DecodificaBarra(pos < b.size() ? b.substr(pos, lung) : std::string_view(), lunghezzaRecord_);
}

int32_t CMetastock::ReadAll(int32_t nBarre, year_month_day& ultima) {
  if (!titolo_) return 0;
  CMSTitolo& t = *titolo_;
  int32_t lette = 0;
  const int32_t intero = UltimoIntero(t.last_rec, dati_.size(), lunghezzaRecord_);
  if (intero < t.last_rec) LogTroncato(t.sFile, intero, t.last_rec);
  // Counts down from the newest whole record, stopping before record 0 (the header) or after
  // nBarre bars. ultima takes the date of the first bar added, which is the newest.
  for (int32_t n = intero; lette < nBarre && n > 0; --n, ++lette) {
    CMSData d = LeggiBarra(n);
    if (lette == 0) ultima = d.Data();
    t.AddBar(d);
  }
  // The file's bytes are only needed while the bars are built, so they are released here.
  dati_.clear();
  return t.BarCount();
}

void CMetastock::ChiudiTitolo() { titolo_.reset(); }

int32_t CMetastock::Records() const { return titolo_ ? titolo_->last_rec : -1; }

bool CMetastock::EsisteTicker(const std::string& simbolo, const std::string& cartella, std::string& nome) {
  try {
    // Reloads the MASTER, so the entries and folder of any MASTER opened before are replaced.
    return CaricaMaster(cartella, &simbolo, &nome);
  } catch (...) {
    auto e = ErroreCorrente();
    ScriviLog("[EsisteTicker] " + (e ? e->Descrizione : std::string()));
    return false;
  }
}

std::string CMetastock::Spaziale(const std::string& testo, int32_t n) {
  // A negative width is treated as 0.
  return TestoLargo(testo, static_cast<size_t>(std::max(0, n)));
}
