// The read-only reader of a MetaStock folder. See the header for what it reads and how it
// answers requests it has no bar for. Files are read whole and parsed from memory.
#include "database/CMetastock.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/mErrori.h"
#include "services/mLog.h"

using namespace std::chrono;

namespace {

std::string SenzaBarra(const std::string& cartella) {
  return cartella.size() > 1 && cartella.back() == '/' ? cartella.substr(0, cartella.size() - 1) : cartella;
}

float Campo(std::string_view b, size_t pos) {
  return pos + 4 <= b.size() ? IEEEDaMBF(LeggiU32(b, pos)) : 0.0f;
}

}  // namespace

year_month_day DataNulla() { return year{1899} / December / 30; }

// ---- CMSData ----

year_month_day CMSData::Data() const { return DataDaMS(pData); }

void CMSData::Data(const year_month_day& data) {
  pData = DataMSDa(static_cast<int>(data.year()), static_cast<int>(static_cast<unsigned>(data.month())),
                   static_cast<int>(static_cast<unsigned>(data.day())));
}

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

seconds CMSData::Ora() const {
  long long n = static_cast<long long>(pOra);
  return hours{n / 10000} + minutes{(n % 10000) / 100} + seconds{n % 100};
}

void CMSData::Ora(seconds ora) {
  long long s = ora.count();
  pOra = static_cast<float>((s / 3600) * 10000 + ((s / 60) % 60) * 100 + s % 60);
}

// ---- CMSTitolo ----

int32_t CMSTitolo::AddBar(const CMSData& barra) {
  barre_.push_back(barra);
  conta_ = static_cast<int32_t>(barre_.size());
  return conta_;
}

int32_t CMSTitolo::BarCount() const { return static_cast<int32_t>(barre_.size()); }

CMSData& CMSTitolo::Bar(int32_t& posizione) {
  if (posizione > BarCount()) posizione = BarCount();
  if (posizione < 1) {
    vuota_ = CMSData{};
    return vuota_;
  }
  return barre_[static_cast<size_t>(posizione) - 1];
}

year_month_day CMSTitolo::dFirst() const { return GetFirstDate(); }

year_month_day CMSTitolo::GetFirstDate() const { return barre_.empty() ? DataNulla() : barre_.back().Data(); }

year_month_day CMSTitolo::GetLastDate() const { return barre_.empty() ? DataNulla() : barre_.front().Data(); }

int32_t CMSTitolo::GiorniMancanti(const year_month_day& data) const {
  auto giorni = (sys_days(data) - sys_days(GetLastDate())).count();
  return giorni < 0 ? 0 : static_cast<int32_t>(giorni);
}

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
  if (data == dataCache_) return chiusuraCache_;
  int32_t i = GetBarDataNumber(data, false);
  chiusuraCache_ = i < 1 ? 0.0f : barre_[static_cast<size_t>(i) - 1].pClose;
  dataCache_ = data;
  return chiusuraCache_;
}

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
    bool avanti = nBar >= 0 && codice == 0 && (precedente == DataNulla() || b.Data() > precedente);
    if (!avanti) break;
  }
  return codice;
}

// ---- CMetastock ----

bool CMetastock::ElencoTicker(std::vector<std::string>& elenco) const {
  if (!masterAperto_) return false;
  elenco.assign(voci_.size(), "");
  for (size_t e = 1; e < voci_.size(); ++e) elenco[e - 1] = Maiuscole(Spazi(voci_[e].Simbolo));
  return true;
}

bool CMetastock::CaricaMaster(const std::string& cartella, const std::string* simbolo, std::string* nome) {
  std::string percorso = cartella.empty() || cartella.back() != '/' ? cartella + "/" : cartella;
  auto master = TrovaIgnorandoMaiuscole(SenzaBarra(percorso), "MASTER");
  if (!master || !FileExists(*master)) return false;
  cartella_ = percorso;
  EsitoSistema esito;
  auto dati = LeggiFileIntero(*master, &esito);
  if (!dati) SollevaSistema(esito);
  if (dati->size() < LunghezzaMaster) Solleva(62, "CMetastock", "Input past end of file: " + *master);
  testata_ = DecodificaTestataMaster(*dati);
  masterAperto_ = false;
  voci_.assign(1, RecordMaster{});
  bool trovato = false;
  std::string_view v(*dati);
  size_t presenti = v.size() / LunghezzaMaster - 1;
  for (size_t e = 1; e <= presenti && static_cast<int32_t>(e) <= testata_.NumeroVoci; ++e) {
    voci_.push_back(DecodificaRecordMaster(v.substr(LunghezzaMaster * e, LunghezzaMaster)));
    masterAperto_ = true;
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

bool CMetastock::ApriTitoloSymbolo(const std::string& simbolo, std::shared_ptr<CMSTitolo>& CT, int32_t nBarre) {
  if (!masterAperto_) return false;
  const std::string cercato = Maiuscole(Spazi(simbolo));
  for (int32_t k = 1; k < static_cast<int32_t>(voci_.size()); ++k) {
    if (Maiuscole(Spazi(voci_[static_cast<size_t>(k)].Simbolo)) != cercato) continue;
    bool letto = ApriTitoloNumero(k, nBarre);
    CT = titolo_;
    return letto;
  }
  CT = nullptr;
  return false;
}

bool CMetastock::ApriTitoloNumero(int32_t k, int32_t nBarre) {
  const RecordMaster& r = voci_[static_cast<size_t>(k)];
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
    t.last_rec = t.max_recs = conta - 1;
    year_month_day ultima = DataNulla();
    int32_t lette = ReadAll(nBarre, ultima);
    t.dLast = ultima;
    return lette > 0;
  } catch (...) {
    dati_.clear();
    return false;
  }
}

CMSData CMetastock::LeggiBarra(int32_t n) const {
  CMSData d;
  const size_t lung = static_cast<size_t>(lunghezzaRecord_);
  if (lung != 28 && lung != 24 && lung != 20) return d;
  std::string_view b(dati_);
  size_t pos = static_cast<size_t>(n) * lung;
  b = pos < b.size() ? b.substr(pos, lung) : std::string_view();
  d.pData = Campo(b, 0);
  if (lung == 20) {
    d.pHigh = Campo(b, 4), d.pLow = Campo(b, 8), d.pClose = Campo(b, 12), d.pVolume = Campo(b, 16);
  } else {
    d.pOpen = Campo(b, 4), d.pHigh = Campo(b, 8), d.pLow = Campo(b, 12), d.pClose = Campo(b, 16);
    d.pVolume = Campo(b, 20);
    if (lung == 28) d.pOI = Campo(b, 24);
  }
  return d;
}

int32_t CMetastock::ReadAll(int32_t nBarre, year_month_day& ultima) {
  if (!titolo_) return 0;
  CMSTitolo& t = *titolo_;
  int32_t lette = 0;
  for (int32_t n = t.last_rec; lette < nBarre && n > 0; --n, ++lette) {
    CMSData d = LeggiBarra(n);
    if (lette == 0) ultima = d.Data();
    t.AddBar(d);
  }
  dati_.clear();
  return t.BarCount();
}

void CMetastock::ChiudiTitolo() { titolo_.reset(); }

int32_t CMetastock::Records() const { return titolo_ ? titolo_->last_rec : -1; }

bool CMetastock::EsisteTicker(const std::string& simbolo, const std::string& cartella, std::string& nome) {
  try {
    return CaricaMaster(cartella, &simbolo, &nome);
  } catch (...) {
    auto e = ErroreCorrente();
    ScriviLog("[EsisteTicker] " + (e ? e->Descrizione : std::string()));
    return false;
  }
}

std::string CMetastock::Spaziale(const std::string& testo, int32_t n) {
  return TestoLargo(testo, static_cast<size_t>(std::max(0, n)));
}
