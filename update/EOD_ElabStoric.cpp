// The bar-line parser, the ticker buffer and the flush entry of the end-of-day bar import.
//
// The date of a bar line is read here as dd/mm/yyyy into the MetaStock date (year - 1900) * 10000
// + month * 100 + day; a field that does not hold such a date reads as 0 (an empty bar).
#include "update/EOD_ElabStoric.h"

#include "platform/Codifica.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "services/Stato.h"

namespace {

BufferBarre Buffer_;

std::vector<std::string> Dividi(const std::string& riga, char sep) {
  std::vector<std::string> campi(1);
  for (char c : riga) {
    if (c == sep) campi.emplace_back();
    else campi.back().push_back(c);
  }
  return campi;
}

std::string TogliSpazi(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// A decimal number as the bar lines carry it: blanks ignored anywhere, "." the decimal point,
// reading stops at the first character that cannot continue the number; 0 when none begins it.
float NumeroCampo(const std::string& campo) {
  std::string s;
  for (char c : campo)
    if (c != ' ') s.push_back(c);
  size_t i = 0;
  bool negativo = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negativo = s[i++] == '-';
  double v = 0, scala = 1;
  bool punto = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (punto) {
        scala /= 10;
        v += (c - '0') * scala;
      } else {
        v = v * 10 + (c - '0');
      }
    } else if (c == '.' && !punto) {
      punto = true;
    } else {
      break;
    }
  }
  return static_cast<float>(negativo ? -v : v);
}

// dd/mm/yyyy as a MetaStock date; 0 when the text is not such a date.
float DataCampo(const std::string& campo) {
  std::vector<std::string> p = Dividi(TogliSpazi(campo), '/');
  if (p.size() != 3) return 0;
  int v[3];
  for (int k = 0; k < 3; ++k) {
    if (p[k].empty() || p[k].size() > 4) return 0;
    v[k] = 0;
    for (char c : p[k]) {
      if (c < '0' || c > '9') return 0;
      v[k] = v[k] * 10 + (c - '0');
    }
  }
  if (v[1] < 1 || v[1] > 12 || v[0] < 1 || v[0] > 31 || v[2] < 1900) return 0;
  return static_cast<float>((v[2] - 1900) * 10000 + v[1] * 100 + v[0]);
}

}  // namespace

BufferBarre& Barre() { return Buffer_; }

RecordTick AGGIO_InterpretaRiga(const std::string& riga) {
  RecordTick r;
  std::vector<std::string> f = Dividi(riga, ',');
  if (f.size() < 11 || f.size() > 15) return r;
  r.Ticker = TogliSpazi(f[0]);
  r.Data = DataCampo(f[2]);
  r.Apertura = NumeroCampo(f[3]);
  r.Massimo = NumeroCampo(f[4]);
  r.Minimo = NumeroCampo(f[5]);
  r.Chiusura = NumeroCampo(f[9]);
  if (Stato().UseCloseValue == 0) r.Chiusura = NumeroCampo(f[6]);
  else if (Stato().UseCloseValue == 2) r.Chiusura = NumeroCampo(f[10]);
  r.Volume = NumeroCampo(f[7]);
  r.OpenInterest = NumeroCampo(f[8]);
  return r;
}

void AGGIO_AzzeraBarre() {
  Buffer_.NumBarreTick = 0;
  Buffer_.BarreTick.assign(MassimoBarreTick + 1, RecordTick{});
}

int32_t AGGIO_AccodaBarra(const RecordTick& barra) {
  BufferBarre& b = Buffer_;
  if (b.BarreTick.size() != static_cast<size_t>(MassimoBarreTick) + 1)
    b.BarreTick.resize(MassimoBarreTick + 1);
  int32_t n = b.NumBarreTick;
  if (n == 0) n = 1;
  else if (barra.Data > b.BarreTick[n].Data) ++n;
  if (n > MassimoBarreTick) Solleva(9, "AGGIO_AccodaBarra", "Indice non compreso nell'intervallo");
  b.BarreTick[n] = barra;
  b.NumBarreTick = n;
  return n;
}

void AFA() {
  const BufferBarre& b = Buffer_;
  if (b.NumBarreTick < 1 || b.BarreTick[1].Ticker == "**") return;
  try {
    AGGIO_ConsegnaBarre(b.BarreTick[1].Ticker, b.BarreTick, b.NumBarreTick);
  } catch (...) {
    GestioneErrore("AFA");
    Solleva(8768, "AFA", "Errore durante l'elaborazione del Tick: " + DaWindows1252(b.BarreTick[1].Ticker));
  }
}

void AGGIO_ConsegnaBarre(const std::string& ticker, const std::vector<RecordTick>& barre, int32_t numero) {
  ScriviDebug("Barre non importate (" + DaWindows1252(ticker) + "): " + std::to_string(numero));
}
