/*
 * Builds synthetic markets: a Mercato holds the weekday dates and, for each day, the plain update
 * lines of that day. Generatore draws securities and day lines from a seed and options. It keeps
 * each security's price and state between days, so later lines follow earlier ones.
 * MercatoDiUnaCartella builds simpler one-folder markets from a per-day callback, and the
 * demonstration, uniform and split variants use it. NomeFile turns a day's date into the name of
 * its update file.
 */
#include "tests/support/Mercati.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

// Day n after 02/01/2024, on weekdays only.
std::string DataGiorno(int n) {
  static const int mesi[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int g = 2, m = 1, a = 2024, feriale = 2;  // 02/01/2024 is a Tuesday (0 = Sunday)
  // i counts weekdays only, so Saturdays and Sundays are passed over; for n=4 the days run Wed 03,
  // Thu 04, Fri 05, skip Sat 06 and Sun 07, then Mon 08, giving 08/01/2024.
  for (int i = 0; i < n;) {
    ++g;
    feriale = (feriale + 1) % 7;
    // February has 29 days in the table and one fewer when the year is not divisible by 4.
    const int fine = mesi[m - 1] - (m == 2 && a % 4 != 0);
    // The month rolls over before the year is checked, so 31/12 steps to 01/01 of the next year.
    if (g > fine) g = 1, ++m;
    if (m > 12) m = 1, ++a;
    if (feriale != 0 && feriale != 6) ++i;
  }
  char b[32];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", g, m, a);
  return b;
}

// prezzo moves with each bar drawn, vivo turns false after a DELET line, and campi is 11 or more.
struct Titolo {
  std::string ticker, nome, cartella;
  double prezzo;
  int decimali;
  double volume;
  bool future;
  bool vivo = true;
  int campi = 11;       // fields of its bar lines
  std::string campo2;   // what its bar lines carry in field 2
};

class Generatore {
 public:
  Generatore(uint64_t seme, const OpzioniMercato& o) : caso_(seme), o_(o) {}

  // Dates come first and all securities are drawn before any day, so day 0 can insert every
  // security.
  Mercato Fai() {
    Mercato m;
    for (int g = 0; g < o_.giorni; ++g) m.date.push_back(DataGiorno(g));
    for (int i = 0; i < o_.titoli; ++i) titoli_.push_back(NuovoTitolo());
    for (int g = 0; g < o_.giorni; ++g) m.giorni.push_back(Giorno(g, m.date));
    return m;
  }

 private:
  double Uniforme(double a, double b) { return std::uniform_real_distribution<double>(a, b)(caso_); }
  int Intero(int a, int b) { return std::uniform_int_distribution<int>(a, b)(caso_); }
  bool Prob(double p) { return Uniforme(0, 1) < p; }
  // Uno draws a uniform index, so the vector must not be empty; the callers below check vivi
  // before using it.
  template <class T>
  const T& Uno(const std::vector<T>& v) { return v[static_cast<size_t>(Intero(0, static_cast<int>(v.size()) - 1))]; }

  // Most tickers have 1 to 8 characters and one in ten has 9 to 12; the first is always a letter
  // and the last is never a sign. Drawing repeats until usati_ takes the ticker, so tickers stay
  // unique, renames included.
  std::string NuovoTicker() {
    static const std::string lettere = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", cifre = "0123456789", segni = ".-&";
    for (;;) {
      const int n = Prob(0.1) ? Intero(9, 12) : Intero(1, 8);
      std::string t;
      for (int i = 0; i < n; ++i) {
        const double r = Uniforme(0, 1);
        if (i == 0 || r < 0.7) t.push_back(lettere[Intero(0, 25)]);
        else if (r < 0.92 || i + 1 == n) t.push_back(cifre[Intero(0, 9)]);
        else t.push_back(segni[Intero(0, 2)]);
      }
      if (usati_.insert(t).second) return t;
    }
  }
  std::string NuovoNome() {
    // Some words carry bytes above 0x7F, an ampersand, a period or an apostrophe, so names test
    // more than plain letters.
    static const std::vector<std::string> parole = {"BANCA", "SOCIET\xC0", "CAF\xC9", "M\xDC" "NCHENER", "ENERGIA",
                                                    "S.P.A.", "GRUPPO", "&", "ITALIA", "\xC9LECTRICIT\xC9", "NORD",
                                                    "FUT", "IND", "2030", "HOLDING", "D'ITALIA", "R\xC9SEAU"};
    std::string n;
    for (int i = Intero(1, 3); i > 0; --i) n += (n.empty() ? "" : " ") + Uno(parole);
    return n;
  }
  Titolo NuovoTitolo() {
    Titolo t;
    t.ticker = NuovoTicker();
    t.nome = NuovoNome();
    t.future = Prob(0.15);
    t.cartella = t.future ? "DERIVATI" : Prob(0.6) ? "AZIONI" : "ESTERO";
    // The price is log-uniform between 0.0003 and 600000, so every order of magnitude in that
    // range is equally likely.
    t.prezzo = std::exp(Uniforme(std::log(0.0003), std::log(600000.0)));
    // Enough decimals to show the price, at most four.
    t.decimali = std::min(4, std::max(Intero(0, 4), t.prezzo < 1 ? 4 : t.prezzo < 10 ? 2 : 0));
    t.volume = std::exp(Uniforme(0, std::log(1e11)));
    // With soloFormeDelServizio set, only about half the securities draw a field count; the rest
    // keep 11.
    if (!o_.soloFormeDelServizio || Prob(0.5)) t.campi = Prob(0.7) ? 11 : Intero(12, 15);
    t.campo2 = Prob(0.8) ? "x" : Prob(0.5) ? "" : "EUR";
    return t;
  }
  std::string Prezzo(double v, int decimali) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimali, v);
    return b;
  }
  std::string Volume(double v) {
    std::string t = std::to_string(static_cast<long long>(std::max(0.0, std::floor(v))));
    // Thousands separated by a blank, as some sources write them.
    if (!o_.soloFormeDelServizio && t.size() > 3 && Prob(0.03)) t.insert(t.size() - 3, " ");
    return t;
  }

  // The price walks up to 3% a day. arrot rounds to the tick q and never gives less than q, so no
  // price is zero. The high may gain one extra tick.
  std::string Barra(Titolo& t, const std::string& data) {
    t.prezzo *= 1 + Uniforme(-0.03, 0.03);
    const double q = std::pow(10.0, -t.decimali);
    auto arrot = [&](double v) { return std::max(q, std::round(v / q) * q); };
    const double apertura = arrot(t.prezzo * (1 + Uniforme(-0.01, 0.01)));
    const double chiusura = arrot(t.prezzo);
    const double massimo = arrot(std::max(apertura, chiusura) * (1 + Uniforme(0, 0.02)) + q * Intero(0, 1));
    const double minimo = std::max(q, arrot(std::min(apertura, chiusura) * (1 - Uniforme(0, 0.02))));
    const std::string c = Prezzo(chiusura, t.decimali);
    std::string c2 = c, c3 = c;
    // A future's settlement, or a reference price, may lie outside the day's range.
    if (t.future && Prob(0.3)) c2 = Prezzo(massimo + q * Intero(1, 5), t.decimali);
    if (Prob(0.05)) c3 = Prezzo(massimo * 1.01 + q, t.decimali);
    std::string interesse = t.future ? std::to_string(Intero(0, 500000)) : "0";
    if (!o_.soloFormeDelServizio && Prob(0.02)) interesse = "";  // an empty field reads 0
    std::string r = t.ticker + "," + t.campo2 + "," + data + "," + Prezzo(apertura, t.decimali) + "," +
                    Prezzo(massimo, t.decimali) + "," + Prezzo(minimo, t.decimali) + "," + c + "," +
                    Volume(t.volume * Uniforme(0.5, 1.5)) + "," + interesse + "," + c2 + "," + c3;
    // Each field past 11 alternates: an odd k gives a number and an even k gives a text. With
    // campi 13, for example, ",VAL 12" and then a number are added.
    for (int k = 12; k <= t.campi; ++k) r += k % 2 ? "," + std::to_string(Intero(0, 99999)) : ",VAL " + std::to_string(k);
    return r;
  }

  // These are pointers into the deque titoli_, and they stay valid as new securities are pushed.
  std::vector<Titolo*> Vivi() {
    std::vector<Titolo*> v;
    for (Titolo& t : titoli_)
      if (t.vivo) v.push_back(&t);
    return v;
  }

  // Day 0 creates the five folders, inserts every security and gives each one a bar. Later days
  // give bars, then commands on live securities.
  std::vector<std::string> Giorno(int g, const std::vector<std::string>& date) {
    const std::string& data = date[static_cast<size_t>(g)];
    std::vector<std::string> r;
    const bool forme = !o_.soloFormeDelServizio;
    if (g == 0) {
      if (Prob(0.5)) r.push_back("*/VERSI/*" + std::to_string(Intero(10000, 49999)));
      if (forme) r.push_back("** archivio del " + data);
      for (const char* c : {"AZIONI", "ESTERO", "DERIVATI", "VECCHI", "DAVUOTARE"}) r.push_back(std::string("*/CREAT/*,") + c);
      for (const Titolo& t : titoli_) r.push_back("*/INSER/*" + t.ticker + "," + t.nome + ",D," + data + "," + t.cartella);
      for (Titolo& t : titoli_) r.push_back(Barra(t, data));
      return r;
    }
    std::vector<Titolo*> vivi = Vivi();
    // A day of one line now and then.
    if (Prob(0.08) && !vivi.empty()) {
      Titolo& t = *Uno(vivi);
      r.push_back(Prob(0.5) ? Barra(t, data) : "*/CNOME/*" + t.ticker + "," + NuovoNome());
      // A rename updates the kept name to the text after the first comma. Tickers never contain a
      // comma, so this is the new name.
      if (r.back()[0] == '*') t.nome = r.back().substr(r.back().find(',') + 1);
      return r;
    }
    if (forme && Prob(0.3)) r.push_back(Prob(0.5) ? "**fine archivio" : "*/ nota del servizio del " + data);
    std::shuffle(vivi.begin(), vivi.end(), caso_);
    // Tickers are unique, so the sort alone fixes the order; the shuffle only advances the random
    // stream.
    std::sort(vivi.begin(), vivi.end(), [](const Titolo* a, const Titolo* b) { return a->ticker < b->ticker; });
    for (Titolo* t : vivi) {
      if (Prob(0.05)) continue;  // no trade that day
      r.push_back(Barra(*t, data));
      if (forme && Prob(0.01)) r.push_back(t->ticker + ",x,31/06/2024,1,2,0.5,1.5,100,0,1.5,1.5");  // no such day
    }
    // These extra bars fall on random earlier days or the same day, making a large day of late
    // corrections.
    for (int i = 0; i < o_.barreGiornoGrande && !vivi.empty(); ++i) {
      Titolo& t = *vivi[static_cast<size_t>(i) % vivi.size()];
      r.push_back(Barra(t, date[static_cast<size_t>(Intero(0, g))]));
    }
    if (vivi.empty()) return r;
    // Commands after the day's bars, each on securities that exist.
    auto uno = [&]() -> Titolo& { return *Uno(vivi); };
    // g is at least 1 here, so the previous date exists.
    const std::string ieri = date[static_cast<size_t>(g - 1)];
    if (Prob(0.3)) {
      Titolo& t = uno();
      const double fattore = Prob(0.5) ? 0.5 : 2;
      // The day's close after the split, as the service sends it with the day's bar.
      r.push_back("*/SPLIT/*" + t.ticker + ",D," + data + "," + (fattore == 0.5 ? "0.5" : "2") + "," +
                  Prezzo(t.prezzo * fattore, std::min(4, t.decimali + 1)) + ",");
    }
    // uno() is called twice, so the price may belong to a different security than the ticker.
    if (Prob(0.3)) r.push_back("*/MODFY/*" + uno().ticker + ",D," + ieri + "," + Uno<std::string>({"CLOSE", "OPEN", "VOL", "OPENINT", "HIGH", "LOW"}) + "," + Prezzo(uno().prezzo, 2));
    if (Prob(0.2)) r.push_back("*/TOGLI/*" + uno().ticker + "," + ieri);
    if (Prob(0.15)) r.push_back("*/TOLGO/*" + uno().ticker + "," + date[0] + "," + ieri);
    if (Prob(0.2)) {
      Titolo& t = uno();
      t.nome = NuovoNome();
      r.push_back("*/CNOME/*" + t.ticker + "," + t.nome);
    }
    if (Prob(0.15)) {
      Titolo& t = uno();
      const std::string nuovo = NuovoTicker();
      r.push_back("*/CTICK/*" + t.ticker + "," + nuovo);
      t.ticker = nuovo;
    }
    // A deleted security stays in vivi for the rest of the day, so later commands that day may
    // still name it. Only IMPIA checks vivo.
    if (Prob(0.1) && vivi.size() > 2) {
      Titolo& t = uno();
      r.push_back("*/DELET/*" + t.ticker + ",D," + t.cartella);
      t.vivo = false;
    }
    if (Prob(0.1)) {
      Titolo& t = uno();
      if (t.vivo) r.push_back("*/IMPIA/*" + t.ticker + "," + t.nome + ",D," + data + "," + t.cartella);
    }
    // The new security is not in vivi, so it gets no other line that day besides its insert and
    // its bar.
    if (Prob(0.2)) {
      titoli_.push_back(NuovoTitolo());
      Titolo& t = titoli_.back();
      r.push_back("*/INSER/*" + t.ticker + "," + t.nome + ",D," + data + "," + t.cartella);
      r.push_back(Barra(t, data));
    }
    if (Prob(0.1)) r.push_back("*/CHECK/*,AZIONI");
    // RINOM and PRUNE name folders created on day 0. They are not sent if day 2 or 3 was a
    // one-line day or had no live securities.
    if (g == 2) r.push_back("*/RINOM/*,VECCHI,NUOVI");
    if (g == 3) r.push_back("*/PRUNE/*DAVUOTARE");
    if (Prob(0.1)) r.push_back("*/VERSI/*" + std::to_string(Intero(10000, 49999)));
    if (forme && Prob(0.15)) {
      // Commands this program does not know: ignored as the readers ignore them.
      const std::string& t = uno().ticker;
      r.push_back(Uno<std::string>({"*/CNOTE/*" + t + ",nota", "*/INSEX/*" + t + ",X,D," + data + ",AZIONI",
                                    "*/NUOVO/*" + t + ",1,2,3"}));
    }
    if (forme && Prob(0.03)) r.push_back("");
    return r;
  }

  std::mt19937_64 caso_;
  OpzioniMercato o_;
  std::deque<Titolo> titoli_;  // pointers into it stay valid as it grows
  std::set<std::string> usati_;
};

}  // namespace

// The date dd/mm/yyyy becomes yyyymmdd plus "A.STT"; for example, 02/01/2024 gives 20240102A.STT.
// at throws if g is past the last day.
std::string Mercato::NomeFile(size_t g) const {
  const std::string& d = date.at(g);
  return d.substr(6, 4) + d.substr(3, 2) + d.substr(0, 2) + "A.STT";
}

// The same seed and options always give the same market.
Mercato MercatoVario(uint64_t seme, const OpzioniMercato& opzioni) { return Generatore(seme, opzioni).Fai(); }

namespace {

// A market of one folder, AZIONI, made on the first day with the securities inserted, each named
// "TITOLO <its name>"; then, each day, the lines that righe adds for it (given its date).
Mercato MercatoDiUnaCartella(const std::vector<std::string>& ticker, const std::vector<std::string>& nomi, int giorni,
                             const std::function<void(int, const std::string&, std::vector<std::string>&)>& righe) {
  // righe runs after the day-0 folder and insert lines, so a security is inserted before its first
  // bar.
  Mercato m;
  for (int g = 0; g < giorni; ++g) {
    const std::string data = DataGiorno(g);
    m.date.push_back(data);
    std::vector<std::string> r;
    if (g == 0) {
      r.push_back("*/CREAT/*,AZIONI");
      for (size_t i = 0; i < ticker.size(); ++i)
        r.push_back("*/INSER/*" + ticker[i] + ",TITOLO " + nomi[i] + ",D," + data + ",AZIONI");
    }
    righe(g, data, r);
    m.giorni.push_back(r);
  }
  return m;
}

}  // namespace

// Tickers are T1 to Tn. Bars rise by one each day: for T1 on day 0 the close is 101, the high 102
// and the low 100.
Mercato MercatoDimostrativo(int titoli, int giorni) {
  std::vector<std::string> ticker, nomi;
  for (int n = 1; n <= titoli; ++n) {
    ticker.push_back("T" + std::to_string(n));
    nomi.push_back(std::to_string(n));
  }
  return MercatoDiUnaCartella(ticker, nomi, giorni, [&](int g, const std::string& data, std::vector<std::string>& r) {
    if (g == 2) r.push_back("*/CNOME/*T1,PRIMO TITOLO");
    for (int n = 1; n <= titoli; ++n) {
      const int c = 100 + n + g;
      r.push_back("T" + std::to_string(n) + ",x," + data + "," + std::to_string(c) + "," + std::to_string(c + 1) + "," +
                  std::to_string(c - 1) + "," + std::to_string(c) + ",1000,0," + std::to_string(c) + "," +
                  std::to_string(c));
    }
  });
}

// Tickers are unique runs of four letters and also serve as the names. Prices are drawn in cents.
Mercato MercatoUniforme(uint64_t seme, int titoli, int giorni) {
  std::mt19937_64 caso(seme);
  auto intero = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(caso); };
  std::vector<std::string> ticker;
  std::set<std::string> usati;
  while (static_cast<int>(ticker.size()) < titoli) {
    std::string t;
    for (int i = 0; i < 4; ++i) t.push_back(static_cast<char>('A' + intero(0, 25)));
    if (usati.insert(t).second) ticker.push_back(t);
  }
  // Cents become a price text, for example 1234 gives "12.34".
  auto prezzo = [](int centesimi) {
    char b[16];
    std::snprintf(b, sizeof b, "%d.%02d", centesimi / 100, centesimi % 100);
    return std::string(b);
  };
  return MercatoDiUnaCartella(ticker, ticker, giorni, [&](int, const std::string& data, std::vector<std::string>& r) {
    for (const std::string& t : ticker) {
      // The low is at least 1001 cents, so every price is positive, and the close lies between the
      // low and the high.
      const int apertura = intero(1100, 9800), massimo = apertura + intero(10, 99), minimo = apertura - intero(10, 99);
      const int chiusura = intero(minimo, massimo);
      r.push_back(t + ",x," + data + "," + prezzo(apertura) + "," + prezzo(massimo) + "," + prezzo(minimo) + "," +
                  prezzo(chiusura) + "," + std::to_string(intero(10000, 99999)) + ",0," + prezzo(chiusura) + "," +
                  prezzo(chiusura));
    }
  });
}

// At least three securities and five days are forced, so the tickers and days used below exist.
Mercato MercatoUniformeConSplit(uint64_t seme, int titoli, int giorni) {
  Mercato m = MercatoUniforme(seme, std::max(titoli, 3), std::max(giorni, 5));
  // The bars of the second day, in the order of the securities, name their tickers.
  auto ticker = [&](size_t i) { return m.giorni[1][i].substr(0, m.giorni[1][i].find(',')); };
  // A split by 2 on day 2, with the close after the split given as 31.5.
  m.giorni[2].push_back("*/SPLIT/*" + ticker(0) + ",D," + m.date[2] + ",2,31.5,");
  m.giorni[3].push_back("*/CNOME/*" + ticker(1) + ",TITOLO NUOVO");
  m.giorni[4].push_back("*/SPLIT/*" + ticker(2) + ",D," + m.date[4] + ",0.5,88.25,");
  return m;
}
