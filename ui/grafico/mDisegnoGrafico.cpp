// The chart's drawing pass. Bars are read through the reader's references and never copied; the
// line-mode substitution writes into them on purpose, so the bar list and later drawings show the
// substituted closes.
#include "ui/grafico/mDisegnoGrafico.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "database/mFormati.h"
#include "services/Filess.h"
#include "ui/grafico/mMirinoGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

namespace {

constexpr int32_t MinimoPaneVolume = 350;  // below this the volume scale points downwards
constexpr double SpazioEtichette = 30;     // twips between the widest price label and the plot's edge
constexpr double PassoEtichette = 7.5;     // twips between the heights whose price tag is measured

bool Finiti(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

void Traccia(CTela& t, double x1, double y1, double x2, double y2, uint32_t colore,
             StileLinea stile = StileLinea::Continua) {
  if (Finiti(x1, y1, x2, y2)) t.Linea(x1, y1, x2, y2, colore, stile);
}

void Riquadro(CTela& t, double x1, double y1, double x2, double y2, uint32_t colore, bool pieno) {
  if (Finiti(x1, y1, x2, y2)) t.Rettangolo(x1, y1, x2, y2, colore, pieno);
}

void Scrivi(CTela& t, double x, double y, const std::string& testo, uint32_t colore) {
  if (Finiti(x, y, 0, 0)) t.Testo(x, y, testo, colore);
}

// The year and month of a DataMS, and whether it is a date after the null date (30/12/1899).
// False for a value too far out to be a date.
bool DecodificaAnnoMese(float dataMS, int& anno, int& mese, bool& positiva) {
  if (!(dataMS > -1e7f && dataMS < 1e8f)) return false;
  // Stored dates are whole numbers; anything else is rounded as the reader rounds it.
  const int32_t intero = static_cast<int32_t>(dataMS);
  const long n = static_cast<float>(intero) == dataMS ? intero : static_cast<long>(ArrotondaPari(dataMS));
  const long giorno = n % 100, m = (n / 100) % 100, a = n / 10000 + 1900;
  if (n >= 0 && giorno >= 1 && m >= 1 && m <= 12) {
    static constexpr int lunghezze[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bisestile = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
    if (giorno <= lunghezze[m - 1] + (m == 2 && bisestile ? 1 : 0)) {
      anno = static_cast<int>(a);
      mese = static_cast<int>(m);
      positiva = true;
      return true;
    }
  }
  // Days past the month's end and months out of range carry as calendar arithmetic does.
  const std::chrono::year_month_day d = DataDaMS(dataMS);
  anno = static_cast<int>(d.year());
  mese = static_cast<int>(static_cast<unsigned>(d.month()));
  positiva = std::chrono::sys_days(d) > std::chrono::sys_days(DataNulla());
  return true;
}

// DecodificaAnnoMese with the last answer kept: a drawing pass asks for every date twice, once
// as the current bar's and once as the previous bar's.
bool AnnoMese(float dataMS, int& anno, int& mese, bool& positiva) {
  struct Risposta {
    float data = std::numeric_limits<float>::quiet_NaN();
    bool esito = false, positiva = false;
    int anno = 0, mese = 0;
  };
  thread_local Risposta ultima;
  if (!(dataMS == ultima.data)) {
    ultima.data = dataMS;
    ultima.esito = DecodificaAnnoMese(dataMS, ultima.anno, ultima.mese, ultima.positiva);
  }
  anno = ultima.anno;
  mese = ultima.mese;
  positiva = ultima.positiva;
  return ultima.esito;
}

}  // namespace

std::string TestoNumero(float valore) {
  if (valore == 0) return "0";
  char b[32];
  // The shortest digits that read back as the value, when they are at most seven: seven digits of
  // the value itself can differ from them (the float nearest 9E+09 is 8999999488, "8,999999E+09").
  // They are laid out as seven-digit text is, written from the decimal they stand for.
  auto corta = std::to_chars(b, b + sizeof b, valore, std::chars_format::scientific);
  const char* e = std::find(b, corta.ptr, 'e');
  const auto cifre = std::count_if(static_cast<const char*>(b), e, [](char c) { return c >= '0' && c <= '9'; });
  std::to_chars_result r;
  double decimale = 0;
  if (cifre <= 7 && std::from_chars(b, corta.ptr, decimale).ec == std::errc())
    r = std::to_chars(b, b + sizeof b, decimale, std::chars_format::general, 7);
  else
    r = std::to_chars(b, b + sizeof b, valore, std::chars_format::general, 7);
  std::string t(b, r.ptr);
  for (char& c : t) {
    if (c == '.') c = ',';
    if (c == 'e') c = 'E';
  }
  return t;
}

namespace {

// A number's significant digits (without trailing zeros) and the power of ten of the first one,
// read from its scientific text "d.ddde±x".
struct Cifre {
  std::string cifre;
  int esponente = 0;
};

Cifre CifreDi(const char* inizio, const char* fine) {
  Cifre c;
  const char* e = std::find(inizio, fine, 'e');
  for (const char* p = inizio; p != e; ++p)
    if (*p >= '0' && *p <= '9') c.cifre += *p;
  while (c.cifre.size() > 1 && c.cifre.back() == '0') c.cifre.pop_back();
  if (e != fine) std::from_chars(e + 1 + (e + 1 < fine && e[1] == '+'), fine, c.esponente);
  return c;
}

// The shortest digits of the float that read back as it.
Cifre CifreBrevi(float valore) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, std::fabs(valore), std::chars_format::scientific);
  return CifreDi(b, r.ptr);
}

}  // namespace

std::string TestoPrezzo(float prezzo, int decimali, float grandezza) {
  if (!std::isfinite(prezzo)) return TestoNumero(prezzo);
  if (!std::isfinite(grandezza)) grandezza = prezzo;
  if (decimali >= 0 && grandezza != 0) {
    // Below 0,1 (the first digit at 10^-2 or lower) the decimals grow with the zeros after the comma.
    const int esponente = CifreBrevi(grandezza).esponente;
    prezzo = ArrotondaLontano(prezzo, std::max(decimali, decimali - 1 - esponente));
  }
  if (prezzo == 0) return "0";
  const std::string segno = prezzo < 0 ? "-" : "";
  Cifre c = CifreBrevi(prezzo);
  char b[64];
  if (c.cifre.size() > 7) {
    const double d = std::fabs(static_cast<double>(prezzo));
    // A whole value (every float from 2^24 up is one) is written whole: seven digits and zeros
    // would read as another number.
    if (std::trunc(d) == d) {
      const auto r = std::to_chars(b, b + sizeof b, d, std::chars_format::fixed, 0);
      return segno + std::string(b, r.ptr);
    }
    const auto r = std::to_chars(b, b + sizeof b, d, std::chars_format::scientific, 6);
    c = CifreDi(b, r.ptr);
  }
  const std::string& k = c.cifre;
  const int n = static_cast<int>(k.size()), e = c.esponente;
  if (e >= n - 1) return segno + k + std::string(static_cast<size_t>(e - n + 1), '0');
  if (e >= 0) return segno + k.substr(0, static_cast<size_t>(e) + 1) + "," + k.substr(static_cast<size_t>(e) + 1);
  return segno + "0," + std::string(static_cast<size_t>(-e - 1), '0') + k;
}

std::string TestoLivello(float prezzo) { return TestoPrezzo(prezzo, 2); }

std::string TestoPrezzoA(const StatoGrafico& s, double y) {
  const ScaleGrafico& c = s.Scale;
  const float grandezza = std::fabs(c.massimo) >= std::fabs(c.minimo) ? c.massimo : c.minimo;
  return TestoPrezzo(static_cast<float>(PrezzoDaY(s, y)), 2, grandezza);
}

double FineRiquadroPrezzo(CTela& tela, double px, const std::string& testo) {
  return std::max(px + 1200, px + RientroEtichette + std::ceil(tela.LarghezzaTesto(testo)) + SpazioEtichette);
}

float LivelloGriglia(const ScaleGrafico& c, int i) {
  const float passo = c.PassoGriglia;
  const float passi = std::floor(c.massimo / passo) - static_cast<float>(i);
  // The step's shortest decimal text, "d.ddde±x": its digits and the power of ten of the last one.
  char testo[32];
  const auto fine = std::to_chars(testo, testo + sizeof testo, passo, std::chars_format::scientific).ptr;
  const char* e = std::find(testo, fine, 'e');
  std::string cifre;
  for (const char* p = testo; p != e; ++p)
    if (*p != '.') cifre += *p;
  int esponente = 0;
  std::from_chars(e + 1 + (e + 1 < fine && e[1] == '+'), fine, esponente);
  esponente -= static_cast<int>(cifre.size()) - 1;
  // A whole number of steps of that many digits, rounded once to a float; far out (a step tiny
  // beside the top) the float arithmetic is all there is.
  if (!(std::fabs(passi) < 1e12f) || cifre.size() > 6) return passi * passo;
  const long long multiplo = static_cast<long long>(passi) * std::stoll(cifre);
  const std::string decimale = std::to_string(multiplo) + "e" + std::to_string(esponente);
  float livello = 0;
  if (std::from_chars(decimale.data(), decimale.data() + decimale.size(), livello).ec != std::errc()) return passi * passo;
  return livello;
}

int32_t LarghezzaEtichettePrezzi(const StatoGrafico& s, CTela& tela) {
  const ScaleGrafico& c = s.Scale;
  double piuLarga = 0;
  auto misura = [&](const std::string& testo) { piuLarga = std::max(piuLarga, tela.LarghezzaTesto(testo)); };
  // The grid's levels, shown or not, so switching the grid on finds room for them.
  if (c.massimo > 0 && c.PassoGriglia > 0 && c.MoltPrezzo > 0) {
    for (int i = 0; i <= 2 * c.NumIntervalli; ++i) {
      const float livello = LivelloGriglia(c, i);
      const double y = YPrezzo(s, livello);
      if (y > MargineSuperiore && y < s.H - c.MarginePrezzi) misura(TestoPrezzo(livello));
    }
  }
  // The last close.
  const int32_t conta = s.Titolo ? s.Titolo->BarCount() : 0;
  if (conta > 0 && c.nUnita > 0 && c.MoltPrezzo > 0) {
    int32_t n = std::clamp(s.BarraDestra, 1, conta);
    misura(TestoLivello(s.Titolo->Bar(n).pClose));
  }
  // The price tag at every height the cross-hair takes: the pointer's place comes in whole or half
  // pixels (of 15 twips).
  if (c.MoltPrezzo > 0) {
    std::string precedente;
    const double primo = (std::floor(MargineSuperiore / PassoEtichette) + 1) * PassoEtichette;
    for (double y = primo; y < s.H - c.MargineAsse; y += PassoEtichette) {
      std::string prezzo = TestoPrezzoA(s, y);
      if (prezzo == precedente) continue;
      misura(prezzo);
      precedente = std::move(prezzo);
    }
  } else {
    misura(TestoPrezzoA(s, MargineSuperiore));
  }
  const double necessaria = RientroEtichette + std::ceil(piuLarga) + SpazioEtichette;
  if (!(necessaria > MargineDestro)) return MargineDestro;
  // Never more than half the plot: the bars keep the other half.
  return static_cast<int32_t>(std::min(necessaria, std::max<double>(MargineDestro, std::floor(s.W / 2))));
}

void DisegnaGrigliaH(StatoGrafico& s, CTela& tela) {
  const ScaleGrafico& c = s.Scale;
  if (!(c.massimo > 0 && c.PassoGriglia > 0 && c.MoltPrezzo > 0)) return;
  const double destra = XAssePrezzi(s), fondo = s.H - c.MarginePrezzi;
  for (int i = 0; i <= 2 * c.NumIntervalli; ++i) {
    const float livello = LivelloGriglia(c, i);
    const double y = YPrezzo(s, livello);
    if (!(y > MargineSuperiore && y < fondo)) continue;
    Traccia(tela, MargineSinistro, y, destra, y, s.Colori.Barre, StileLinea::Punteggiata);
    const std::string testo = TestoPrezzo(livello);
    Scrivi(tela, destra + RientroEtichette, y - tela.AltezzaTesto(testo) / 2, testo, s.Colori.Etichette);
  }
}

void PassiEtichetteTempo(const StatoGrafico& s, CTela& tela, PassaggioDisegno& p) {
  p.passoAnni = p.passoMesi = 1;
  const ScaleGrafico& c = s.Scale;
  const int32_t conta = s.Titolo ? s.Titolo->BarCount() : 0;
  if (!(c.MoltTempo > 0) || c.nUnita < 2 || conta < 1) return;
  int32_t sinistra = std::min(s.BarraSinistra, conta), destra = std::clamp(s.BarraDestra, 1, conta);
  if (sinistra < 1) return;
  const float da = s.Titolo->Bar(sinistra).pData, a = s.Titolo->Bar(destra).pData;
  if (!(da > 0 && a > da && a < 1e8f)) return;
  const double giorni = (std::chrono::sys_days(DataDaMS(a)) - std::chrono::sys_days(DataDaMS(da))).count();
  if (!(giorni > 0)) return;
  const double anno = c.nUnita * static_cast<double>(c.MoltTempo) * 365.25 / giorni;
  const double serve = tela.LarghezzaTesto("0000") + SpazioEtichetteTempo;
  for (int passo : {1, 2, 3, 6, 0}) {
    p.passoMesi = passo;
    if (passo > 0 && passo * anno / 12 >= serve) break;
  }
  // 1, 2, 5, 10, 20, 50, ...: the first that holds the label (a year of no width takes the last).
  for (long long decina = 1; decina <= 100000000; decina *= 10)
    for (int m : {1, 2, 5}) {
      p.passoAnni = static_cast<int>(m * decina);
      if (p.passoAnni * anno >= serve) return;
    }
}

void DisegnaGrigliaV(StatoGrafico& s, CTela& tela, double cX, float dAtt, float dPrec, PassaggioDisegno* p) {
  int annoP, meseP, annoA, meseA;
  bool positivaP, positivaA;
  if (!AnnoMese(dPrec, annoP, meseP, positivaP) || !positivaP) return;
  if (!AnnoMese(dAtt, annoA, meseA, positivaA) || meseA == meseP) return;
  const bool cambioAnno = annoA != annoP;
  const uint32_t colore = cambioAnno ? s.Colori.Etichette : s.Colori.Assi;
  const double xs = cX - s.Scale.MezzaBarra;
  const double asse = s.H - s.Scale.MargineAsse;
  if (s.bGrigliaV || cambioAnno) {
    const std::string testo = cambioAnno ? RiempiZeri(annoA, 4) : RiempiZeri(meseA, 2);
    const double larghezza = tela.LarghezzaTesto(testo);
    const double lx = xs - ArrotondaPari(larghezza / 2);
    Traccia(tela, xs, MargineSuperiore, xs, asse + 40, colore, StileLinea::TrattoPuntoPunto);
    bool scrivi = true;
    if (p) {
      const int passo = cambioAnno ? p->passoAnni : p->passoMesi;
      const int numero = cambioAnno ? annoA : meseA - 1;
      scrivi = passo > 0 && numero % passo == 0 && lx >= p->fineEtichetta + SpazioEtichetteTempo;
      if (scrivi) p->fineEtichetta = lx + larghezza;
    }
    if (scrivi) {
      Scrivi(tela, lx, asse + 40, testo, s.Colori.Etichette);
      if (cambioAnno) Scrivi(tela, lx, 0, testo, s.Colori.Etichette);
    }
  } else {
    Traccia(tela, xs, asse - 40, xs, asse + 40, colore, StileLinea::TrattoPuntoPunto);
  }
}

void DisegnaCandela(StatoGrafico& s, CTela& tela, PassaggioDisegno& p, double cX, uint32_t Colore) {
  CMSData& b = *p.barra;
  const ColoriGrafico& k = s.Colori;
  const double hw = s.Scale.MezzaBarra;
  const bool prezzi = s.Scale.MoltPrezzo > 0;
  auto y = [&](double prezzo) { return YPrezzo(s, prezzo); };
  if (s.bLine) {
    if (p.precedente) {
      CMSData& a = *p.precedente;
      if (b.pClose == 0) b.pClose = a.pClose;
      if (a.pClose == 0) a.pClose = b.pClose;
      if (prezzi && b.pClose != 0 && a.pClose != 0) {
        const bool mancanti = b.pOpen == 0 || b.pHigh == 0 || b.pLow == 0;
        Traccia(tela, cX, y(b.pClose), p.xPrecedente, y(a.pClose), mancanti ? k.Rosso : Colore);
      }
    }
  } else if (s.bCandle) {
    if (prezzi) {
      const bool ribasso = b.pClose < b.pOpen;
      uint32_t colore = Colore;
      float apertura = b.pOpen;
      if (apertura == 0) {
        apertura = b.pClose;
        colore = k.SenzaApertura;
      }
      const double yA = y(apertura), yC = y(b.pClose);
      if (b.pHigh > 0)
        Traccia(tela, cX, y(b.pHigh), cX, ribasso ? yA : yC, colore);
      else
        colore = k.Rosso;
      if (b.pLow > 0)
        Traccia(tela, cX, y(b.pLow), cX, ribasso ? yC : yA, colore);
      else
        colore = k.Rosso;
      Riquadro(tela, cX - hw, yA, cX + hw, yC, colore, ribasso);
    }
  } else if (prezzi) {
    Traccia(tela, cX, y(b.pHigh), cX, y(b.pLow), Colore);
    Traccia(tela, cX - hw, y(b.pOpen), cX, y(b.pOpen), Colore);
    Traccia(tela, cX, y(b.pClose), cX + hw, y(b.pClose), Colore);
  }
  if (s.bVolume && s.Scale.AltezzaVolume >= MinimoPaneVolume) {
    const double base = s.H - s.Scale.BaseVolume;
    Riquadro(tela, cX - hw, base, cX + hw, YVolume(s, b.pVolume), k.Rosso, true);
  }
}

void Disegna(StatoGrafico& s, CTela& tela, bool bCalcolo, bool bValori) {
  struct InCorso {
    bool& f;
    ~InCorso() { f = false; }
  } inCorso{s.bDisegnoInCorso};
  s.bDisegnoInCorso = true;
  if (s.bPrimoDisegno) bCalcolo = bValori = true;
  s.W = tela.Larghezza();
  s.H = tela.Altezza();
  const int32_t conta = s.Titolo ? s.Titolo->BarCount() : 0;

  if (bValori) {
    const bool tutte = conta > 0 && s.BarraSinistra == conta && s.BarraDestra == 1;
    if (tutte != s.bVisualizzaTutto) {
      s.bVisualizzaTutto = tutte;
      if (s.ToggleRestringi) s.ToggleRestringi(tutte, false);
      if (tutte && s.Beep) s.Beep();
    }
    s.bPrimoDisegno = false;
  }
  if (bCalcolo) {
    CalcolaAree(s);
    CalcolaMoltiplicatori(s);
    // The bars make room for the price labels: the scales again when the margin changes.
    const int32_t margine = LarghezzaEtichettePrezzi(s, tela);
    if (margine != s.Scale.LarghezzaPrezzi) {
      s.Scale.LarghezzaPrezzi = margine;
      CalcolaMoltiplicatori(s);
    }
  }

  const ColoriGrafico& k = s.Colori;
  const ScaleGrafico& c = s.Scale;
  tela.Pulisci(k.Sfondo);
  const double destra = XAssePrezzi(s), asse = s.H - c.MargineAsse;
  Traccia(tela, destra, MargineSuperiore, destra, asse, k.Assi);
  Traccia(tela, MargineSinistro, asse, destra, asse, k.Assi);
  if (s.bVolume) {
    Traccia(tela, MargineSinistro, s.H - c.MargineVolume, destra, s.H - c.MargineVolume, k.LineeVolume);
    Traccia(tela, MargineSinistro, s.H - c.BaseVolume, destra, s.H - c.BaseVolume, k.LineeVolume);
    Scrivi(tela, 50, s.H - c.MargineVolume + 50, "Volume", k.Rosso);
  }
  if (s.bGriglia) DisegnaGrigliaH(s, tela);

  if (c.nUnita > 0 && c.MoltTempo > 0 && conta > 0) {
    const int32_t sinistra = std::min(s.BarraSinistra, conta), ultima = std::max(s.BarraDestra, 1);
    PassaggioDisegno p;
    PassiEtichetteTempo(s, tela, p);
    for (int32_t i = sinistra, posto = 1; i >= ultima; --i, ++posto) {
      const double x = XBarra(s, posto);
      int32_t n = i;
      CMSData& b = s.Titolo->Bar(n);
      p.barra = &b;
      DisegnaGrigliaV(s, tela, x, b.pData, (p.precedente ? *p.precedente : b).pData, &p);
      DisegnaCandela(s, tela, p, x, k.Barre);
      p.precedente = &b;
      p.xPrecedente = x;
    }
    // The last close, over a blank that hides the price labels behind it.
    if (p.precedente && c.MoltPrezzo > 0) {
      const float chiusura = p.precedente->pClose;
      const std::string testo = TestoLivello(chiusura);
      const double th = tela.AltezzaTesto(testo);
      const double px = ArrotondaPari(destra);
      const double y = YPrezzo(s, chiusura);
      const double hh = (th + 5) / 2;
      Riquadro(tela, px + 15, y - hh, FineRiquadroPrezzo(tela, px, testo), y + hh, k.Sfondo, true);
      Scrivi(tela, px + RientroEtichette, y - hh, testo, k.Barre);
    }
  }
  tela.Completa();
  if (s.bMirino && s.SaveBitBlt) s.SaveBitBlt();
}
