// The update run's verdict on the cipher key, on the real engine of the run (CorsaAggiornamento,
// the stores in a work folder of their own), over markets of every shape:
//
// - genuine markets as varied as real ones, hundreds of runs, with the key proven and not yet
//   proven: every file applied whole, nothing held, judged mistyped or reported damaged;
// - a typo in the key at every letter (several substitutes, two neighbours swapped, a letter
//   dropped or added), on markets of 8, 10 and 40 securities and on the local data service's
//   sample module, the key not proven: no run writes a value that a run with the right key would
//   not write (the typos that change only digits into digits, or the letters of a name, can be
//   shown by nothing: the test names them), and the right key then gives the right key's database;
// - a held file and the files after it: nothing applied out of order;
// - the question on the key, damaged lines under a proven key, a file set aside, blanks inside a
//   number.
//
// The program folder lies on a memory file system where there is one (/dev/shm): the journal's
// flushes then cost nothing, and the sweeps stay short.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/FileIni.h"
#include "services/Linguaggio.h"
#include "services/Riepilogo.h"
#include "tests/support/Mercati.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "update/EOD_Elab.h"
#include "update/FileAggiornamento.h"

namespace fs = std::filesystem;

namespace {

const std::string Chiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

struct Esiti {
  std::vector<EsitoApplicazione> testo, binari;
  bool fallita = false;
  bool TuttiApplicati() const {
    return std::all_of(testo.begin(), testo.end(), [](EsitoApplicazione e) { return e == EsitoApplicazione::Applicato; });
  }
  bool NessunoApplicato() const {
    return std::all_of(testo.begin(), testo.end(), [](EsitoApplicazione e) { return e == EsitoApplicazione::Trattenuto; });
  }
};

class Corse : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    if (fs::is_directory("/dev/shm")) {
      fs::remove_all(cartella_);
      cartella_ = NuovaCartellaTemporanea("corse-", "/dev/shm");
      ASSERT_FALSE(cartella_.empty());
      ImpostaCartellaProgramma(cartella_);
    }
    ImpostaDomande(&domande_);
    Azzera();
  }
  void TearDown() override {
    SvuotaDatabase();
    CartellaProva::TearDown();
  }
  // An empty program folder and work folder.
  void Azzera() {
    SvuotaDatabase();
    std::error_code ec;
    for (const auto& v : fs::directory_iterator(cartella_)) fs::remove_all(v.path(), ec);
    fs::create_directories(P("dati/Intra"));
    Stato().TCartella = P("dati");
    Stato().CartellaIntra = P("dati/Intra");
    Stato().AggiornaFileMetastock = true;
  }
  // The files of days [da, a) of the market, enciphered with the right key; false when one of
  // them holds a line whose enciphered form no file can store.
  bool Deponi(const Mercato& m, size_t da, size_t a) {
    Stato().ChiaveCodifica = Chiave;
    for (size_t g = da; g < a && g < m.giorni.size(); ++g) {
      try {
        ScriviTutto(P(m.NomeFile(g)), CodificaFileAggiornamento(m.giorni[g]));
      } catch (...) {
        return false;
      }
    }
    return true;
  }
  // One update run of the engine with the key, as the main window's loop drives it.
  Esiti Corsa(const std::string& chiave) {
    SvuotaDatabase();
    AzzeraFallimenti();
    StatoProgramma& s = Stato();
    s.CicloFallito = false;
    s.ChiaveCodifica = chiave;
    s.AggiornamentoInCorso = true;
    Esiti r;
    {
      CorsaAggiornamento corsa;
      while (auto f = corsa.Prossimo()) {
        const EsitoApplicazione e = corsa.Applica(*f).esito;
        (f->testo ? r.testo : r.binari).push_back(e);
        if (e == EsitoApplicazione::NonApplicato) break;
      }
    }
    s.AggiornamentoInCorso = false;
    r.fallita = s.CicloFallito;
    return r;
  }
  // The key proven whole in the settings, as after the user confirmed it.
  void Prova(const std::string& chiave) {
    ProvaChiave p(chiave);
    p.ProvaTutta();
    ScriviValoreINI(Stato().NomeIni, "EOD", "ChiaveProvata", p.Valore());
  }
  // What the stores hold, and which update files wait or were set aside.
  std::map<std::string, std::string> Stores() const {
    std::map<std::string, std::string> r;
    for (auto& [n, b] : AlberoFile(P("dati"))) r["dati/" + n] = b;
    r["Split.spl"] = LeggiTutto(P("Split.spl"));
    r["Manutenzioni.txt"] = LeggiTutto(P("Manutenzioni.txt"));
    for (const auto& v : fs::directory_iterator(cartella_)) {
      const std::string n = v.path().filename().string();
      if (n.ends_with(".STT") || n.find("scartato") != std::string::npos) r["prog/" + n] = "";
    }
    return r;
  }
  // The letters (counted from 1) that each notice of the log names as not proven, in order.
  std::vector<std::set<int>> Avvisi() const {
    std::vector<std::set<int>> r;
    const std::string log = DaWindows1252(Log()), inizio = TestoLingua(161), fine = TestoLingua(162);
    for (size_t p = log.find(inizio); p != std::string::npos; p = log.find(inizio, p + 1)) {
      const size_t a = p + inizio.size(), b = log.find(fine, a);
      std::set<int> lettere;
      if (b != std::string::npos)
        for (const std::string& n : DividiCampi(log.substr(a, b - a), ',')) lettere.insert(std::stoi(n));
      r.push_back(lettere);
    }
    return r;
  }
  std::string Riepilogo() const {
    std::string t;
    for (const std::string& r : RigheRiepilogoFallimenti("Programma", "Programma.log", 1)) t += r + "\n";
    return t;
  }

  DomandeRegistrate domande_;
};

// ---- the key's shape ----

// The service's keys are 49 lower-case letters: every such key is taken, whatever its letters (each
// letter at each position, and keys drawn at random), and nothing else is. A key of another shape
// (a letter dropped or added, a blank at an end, an upper-case letter, a digit, another character)
// is named for what it is instead, in the user's language, never showing a character of it; the
// update run then applies no text file and keeps them all, and the key cannot be confirmed.
TEST_F(Corse, UnaChiaveDiUnAltraFormaNonSiUsaNeSiConferma) {
  for (size_t k = 0; k < Chiave.size(); ++k)
    for (char c = 'a'; c <= 'z'; ++c) {
      std::string x = Chiave;
      x[k] = c;
      ASSERT_EQ(DifettoChiaveCodifica(x), "") << x;
    }
  uint64_t caso = 88172645463325252ull;
  for (int n = 0; n < 2000; ++n) {
    std::string x;
    for (size_t k = 0; k < LunghezzaChiaveCodifica; ++k) {
      caso ^= caso << 13, caso ^= caso >> 7, caso ^= caso << 17;
      x.push_back(static_cast<char>('a' + caso % 26));
    }
    ASSERT_EQ(DifettoChiaveCodifica(x), "") << x;
  }
  // Every letter dropped and every position of an added letter.
  for (size_t k = 0; k <= Chiave.size(); ++k) {
    if (k < Chiave.size()) {
      EXPECT_EQ(DifettoChiaveCodifica(std::string(Chiave).erase(k, 1)), "48 lettere invece di 49");
    }
    EXPECT_EQ(DifettoChiaveCodifica(std::string(Chiave).insert(k, 1, 'q')), "50 lettere invece di 49");
  }
  struct Caso {
    std::string chiave, italiano, inglese;
  };
  std::string maiuscola = Chiave, cifra = Chiave, accentata = Chiave, tab = Chiave, interno = Chiave;
  maiuscola[11] = 'Q';
  cifra[0] = '7';
  accentata[48] = '\xE0';
  tab[20] = '\t';
  interno[30] = ' ';
  const Caso casi[] = {
      {Chiave + " ", "uno spazio alla fine", "a blank at the end"},
      {Chiave + "   ", "3 spazi alla fine", "3 blanks at the end"},
      {" " + Chiave, "uno spazio all'inizio", "a blank at the start"},
      {Chiave.substr(1) + " ", "48 lettere invece di 49; uno spazio alla fine",
       "48 letters instead of 49; a blank at the end"},
      {maiuscola, "una maiuscola nella posizione 12", "an upper-case letter at position 12"},
      {cifra, "una cifra nella posizione 1", "a digit at position 1"},
      {accentata, "nella posizione 49 un carattere che non è una lettera da a a z",
       "at position 49 a character that is not a letter from a to z"},
      {tab, "nella posizione 21 un carattere che non è una lettera da a a z",
       "at position 21 a character that is not a letter from a to z"},
      {interno, "uno spazio nella posizione 31", "a blank at position 31"},
      {Chiave + "Q", "50 caratteri invece di 49; una maiuscola nella posizione 50",
       "50 characters instead of 49; an upper-case letter at position 50"},
      {"ABCDEFGHIJ", "10 caratteri invece di 49; una maiuscola nella posizione 1; una maiuscola nella posizione 2; una "
                     "maiuscola nella posizione 3; e altri 7 caratteri che non sono lettere da a a z",
       "10 characters instead of 49; an upper-case letter at position 1; an upper-case letter at position 2; an "
       "upper-case letter at position 3; and 7 more characters that are not letters from a to z"},
  };
  OpzioniMercato o;
  o.titoli = 6;
  o.giorni = 2;
  const Mercato m = MercatoVario(3, o);
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.italiano);
    EXPECT_EQ(DifettoChiaveCodifica(c.chiave), c.italiano);
    EXPECT_EQ(DifettoChiaveCodifica(c.chiave, 2), c.inglese);
    for (char ch : c.chiave) {
      if (ch == ' ') continue;
      EXPECT_EQ(c.italiano.find(std::string("(") + ch), std::string::npos);
    }
    // The update run reads no text file and keeps them all; the key is not confirmed.
    Azzera();
    ASSERT_TRUE(Deponi(m, 0, 2));
    const Esiti e = Corsa(c.chiave);
    EXPECT_TRUE(e.NessunoApplicato() && e.fallita);
    EXPECT_EQ(e.testo.size(), 2u);
    EXPECT_TRUE(AlberoFile(P("dati")).empty());
    EXPECT_NE(Riepilogo().find("ChiaveCodifica in Installazione.ini non è di 49 lettere minuscole (" + c.italiano + ")"),
              std::string::npos)
        << Riepilogo();
    EXPECT_FALSE(ConfermaChiaveCodifica("dall'utente"));
    EXPECT_EQ(LeggiValoreINI(Stato().NomeIni, "EOD", "ChiaveProvata", ""), "");
    EXPECT_TRUE(domande_.domande.empty());
  }
}

// ---- genuine markets ----

// Hundreds of runs of genuine markets of every size, from one security to sixty, days of one line
// among them, half with the key proven and half not: every file applied whole, the run not failed.
// Then one run with a day of 200,000 bar lines.
TEST_F(Corse, IMercatiGenuiniSiApplicanoSempreInteri) {
  int corse = 0;
  for (uint64_t seme = 1; seme <= 400; ++seme) {
    OpzioniMercato o;
    o.titoli = 1 + static_cast<int>(seme * 7919 % 60);
    o.giorni = 2 + static_cast<int>(seme % 5);
    const Mercato m = MercatoVario(seme, o);
    Azzera();
    if (!Deponi(m, 0, m.giorni.size())) continue;  // a line no file can hold: no such market
    const bool provata = seme % 2 == 0;
    if (provata) Prova(Chiave);
    const Esiti e = Corsa(Chiave);
    ++corse;
    ASSERT_TRUE(e.TuttiApplicati() && !e.fallita) << "seed " << seme << (provata ? ", key proven" : "") << "\n"
                                                  << Riepilogo() << DaWindows1252(Log()).substr(0, 4000);
    ASSERT_TRUE(domande_.domande.empty());
  }
  EXPECT_GT(corse, 380);
  EXPECT_EQ(Log().find("non applicabile"), std::string::npos);
  OpzioniMercato grande;
  grande.titoli = 300;
  grande.giorni = 2;
  grande.barreGiornoGrande = 200000;
  const Mercato m = MercatoVario(4242, grande);
  ASSERT_GT(m.giorni[1].size(), 200000u);
  Azzera();
  ASSERT_TRUE(Deponi(m, 0, 2));
  const Esiti e = Corsa(Chiave);
  EXPECT_TRUE(e.TuttiApplicati() && !e.fallita) << Riepilogo();
}

// ---- a typo in the key ----

// The letters a copy of letter k of the key may have instead: the next letter, a neighbour on the
// keyboard, the upper-case letter and a digit; in a whole sweep (intera) every other letter of
// either case and every digit.
std::vector<char> Sostituti(size_t k, bool intera = false) {
  static const std::string tastiera = "qwertyuiopasdfghjklzxcvbnm";
  const char giusta = Chiave[k];
  std::vector<char> s;
  if (intera) {
    for (char c : ProvaChiave::Sostituti())
      if (c != giusta) s.push_back(c);
    return s;
  }
  const char vicina = tastiera[(tastiera.find(giusta) + 1) % tastiera.size()];
  for (char c : {static_cast<char>(giusta == 'z' ? 'a' : giusta + 1), vicina, static_cast<char>(giusta - 'a' + 'A'),
                 static_cast<char>('0' + k % 10)})
    if (c != giusta && std::find(s.begin(), s.end(), c) == s.end()) s.push_back(c);
  return s;
}

// The keys a copy of the key may have: at every letter the next letter, a neighbour on the
// keyboard, the upper-case letter and a digit; two neighbours swapped; a letter dropped; a letter
// added.
std::vector<std::pair<std::string, std::string>> ChiaviSbagliate() {
  std::vector<std::pair<std::string, std::string>> c;
  std::set<std::string> viste;
  for (size_t k = 0; k < Chiave.size(); ++k) {
    for (char s : Sostituti(k)) {
      std::string x = Chiave;
      x[k] = s;
      if (x != Chiave && viste.insert(x).second)
        c.emplace_back("letter " + std::to_string(k + 1) + " '" + std::string(1, s) + "'", x);
    }
    if (k + 1 < Chiave.size() && Chiave[k] != Chiave[k + 1]) {
      std::string x = Chiave;
      std::swap(x[k], x[k + 1]);
      c.emplace_back("letters " + std::to_string(k + 1) + " and " + std::to_string(k + 2) + " swapped", x);
    }
    c.emplace_back("letter " + std::to_string(k + 1) + " dropped", std::string(Chiave).erase(k, 1));
    c.emplace_back("a letter added before letter " + std::to_string(k + 1), std::string(Chiave).insert(k, 1, 'm'));
  }
  return c;
}

// True when the typo changes, in the lines of the days, only digits into digits and the letters
// of names into other characters of a name: nothing then can show it (the lines it makes are
// lines of the service's own forms), and the values it changes are written.
bool Invisibile(const Mercato& m, size_t da, const std::string& chiave) {
  for (size_t g = da; g < m.giorni.size(); ++g)
    for (const std::string& riga : m.giorni[g]) {
      // The name field of the commands that carry one.
      size_t nomeDa = 0, nomeA = 0;
      if (riga.rfind("*/INSER/*", 0) == 0 || riga.rfind("*/IMPIA/*", 0) == 0 || riga.rfind("*/CNOME/*", 0) == 0) {
        nomeDa = riga.find_first_of(",\t") + 1;
        nomeA = std::min(riga.size(), riga.find_first_of(",\t", nomeDa));
      }
      for (size_t i = 0; i < riga.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(riga[i]);
        const unsigned char d = static_cast<unsigned char>(b ^ Chiave[i % Chiave.size()] ^ chiave[i % chiave.size()]);
        if (d == b) continue;
        const bool cifre = b >= '0' && b <= '9' && d >= '0' && d <= '9';
        const bool nome = i >= nomeDa && i < nomeA && d >= 0x20 && d != ',' && d != 0x7F;
        if (!cifre && !nome) return false;
      }
    }
  return true;
}

struct Sweep {
  std::vector<std::string> invisibili;  // the typos that nothing can show
  int trattenute = 0, innocue = 0;
};

// Runs every mistyped key over days [da, end) of the market, after days [0, da) were applied with
// the right key (which proves it), and checks each run against the right key's database.
Sweep Spazza(const Mercato& m, size_t da, const std::function<void()>& prepara,
             const std::function<Esiti(const std::string&)>& corsa,
             const std::function<std::map<std::string, std::string>()>& stores) {
  Sweep r;
  prepara();
  const auto preparato = stores();
  corsa(Chiave);
  const auto riferimento = stores();
  bool pulita = false;
  for (const auto& [cosa, chiave] : ChiaviSbagliate()) {
    SCOPED_TRACE(cosa);
    if (!pulita) prepara();
    const Esiti e = corsa(chiave);
    if (e.NessunoApplicato()) {
      // Held: no text file applied, every one kept; the stores are as prepared (looked at now and
      // then: a held file begins no transaction), so the right key, next, gives its own run.
      EXPECT_TRUE(e.fallita);
      if (r.trattenute++ % 8 == 0) {
        EXPECT_EQ(DifferenzeAlberi(preparato, stores()), "");
      }
      pulita = true;
      continue;
    }
    pulita = false;
    const std::string diverse = DifferenzeAlberi(riferimento, stores());
    if (!diverse.empty()) {
      EXPECT_TRUE(Invisibile(m, da, chiave)) << "the mistyped key wrote other values:\n" << diverse;
      r.invisibili.push_back(cosa);
      continue;
    }
    // What it applied is what the right key applies; the right key then finds nothing more to do.
    ++r.innocue;
    corsa(Chiave);
    EXPECT_EQ(DifferenzeAlberi(riferimento, stores()), "");
  }
  // And once more, from the first held state: the right key gives the right key's database.
  prepara();
  corsa(ChiaviSbagliate().front().second);
  corsa(Chiave);
  EXPECT_EQ(DifferenzeAlberi(riferimento, stores()), "");
  return r;
}

// The sweep over every mistyped key on a market, from an empty database and with the first two
// days applied with the right key first (the key changed afterwards); the typos that nothing can
// show, as "<case>: <typo>".
std::vector<std::string> SpazzaMercato(const std::string& cosa, const Mercato& m,
                                       const std::function<void()>& azzera,
                                       const std::function<bool(size_t, size_t)>& deponi,
                                       const std::function<Esiti(const std::string&)>& corsa,
                                       const std::function<std::map<std::string, std::string>()>& stores) {
  std::vector<std::string> nominate;
  for (size_t da : {size_t{0}, size_t{2}}) {
    const std::string caso = cosa + (da ? ", the key changed after two days" : ", from an empty database");
    SCOPED_TRACE(caso);
    auto prepara = [&] {
      azzera();
      ASSERT_TRUE(deponi(0, da));
      if (da) {
        ASSERT_TRUE(corsa(Chiave).TuttiApplicati());
      }
      ASSERT_TRUE(deponi(da, m.giorni.size()));
    };
    const Sweep s = Spazza(m, da, prepara, corsa, stores);
    EXPECT_GT(s.trattenute, 300);
    for (const std::string& i : s.invisibili) nominate.push_back(caso + ": " + i);
  }
  return nominate;
}

class Refusi : public Corse {
 protected:
  std::vector<std::string> Spazza(const std::string& cosa, const Mercato& m) {
    std::vector<std::string> n = SpazzaMercato(
        cosa, m, [&] { Azzera(); }, [&](size_t da, size_t a) { return Deponi(m, da, a); },
        [&](const std::string& k) { return Corsa(k); }, [&] { return Stores(); });
    std::string t;
    for (const std::string& x : n) t += x + "\n";
    RecordProperty("invisibili", t);
    return n;
  }
  static Mercato Vario(int titoli) {
    OpzioniMercato o;
    o.titoli = titoli;
    o.giorni = 5;
    return MercatoVario(1000 + static_cast<uint64_t>(titoli), o);
  }
};

// Varied markets: every typo is shown, by the lines it spoils or by the tickers and folders it
// makes nobody has; none writes a value the right key would not write.
TEST_F(Refusi, SuUnMercatoDiOttoTitoli) { EXPECT_EQ(Spazza("8 securities", Vario(8)), std::vector<std::string>{}); }
TEST_F(Refusi, SuUnMercatoDiDieciTitoli) { EXPECT_EQ(Spazza("10 securities", Vario(10)), std::vector<std::string>{}); }
TEST_F(Refusi, SuUnMercatoDiQuarantaTitoli) { EXPECT_EQ(Spazza("40 securities", Vario(40)), std::vector<std::string>{}); }

// The sample module: its bars all of one shape hold digits in the same columns, so a typo whose
// change keeps every digit a digit there (and the letters of the names letters) is shown by
// nothing; only those may write other values, and the test names them.
TEST_F(Refusi, SulModuloDiProva) {
  const std::vector<std::string> nominate = Spazza("the sample module", MercatoDimostrativo(300, 5));
  const std::set<std::string> ammesse = {
      "the sample module, from an empty database: letter 19 'm'",
      "the sample module, the key changed after two days: letter 14 'g'",
      "the sample module, the key changed after two days: letters 14 and 15 swapped",
      "the sample module, the key changed after two days: letter 19 'm'",
      "the sample module, the key changed after two days: letter 23 'w'",
      "the sample module, the key changed after two days: letter 31 'u'",
      "the sample module, the key changed after two days: letter 36 'q'",
  };
  for (const std::string& n : nominate) EXPECT_TRUE(ammesse.count(n)) << n;
}

// ---- a typo that leaves every line well formed ----

// The substitutes of Sostituti and, in a sampled sweep, one more letter or digit that moves with
// the sweeps' offset, so that successive runs together try every one.
std::vector<char> SostitutiDelCampione(size_t k, bool intera) {
  std::vector<char> s = Sostituti(k, intera);
  const std::string& tutti = ProvaChiave::Sostituti();
  const char mobile = tutti[(ScartoSpazzata() + k) % tutti.size()];
  if (!intera && mobile != Chiave[k] && std::find(s.begin(), s.end(), mobile) == s.end()) s.push_back(mobile);
  return s;
}

// The letters of the key that the lines of the market reach.
size_t Portata(const Mercato& m) {
  size_t n = 0;
  for (const auto& giorno : m.giorni)
    for (const std::string& r : giorno) n = std::max(n, r.size());
  return std::min(n, Chiave.size());
}

// A letter is proven only where no other letter would have left every line well formed, and the
// letters that reach the values written and are not proven are named once per key. On markets of
// one line shape (10 securities of 4-letter tickers; the sample module) and a varied one:
// - the right key, over two runs: nothing held, at most one notice, none where the files prove
//   every letter they reach;
// - every one-letter typo (the sample of SostitutiDelCampione; every letter and digit in a whole
//   sweep), from an empty database: held, or applied with the typo's letter never
//   stored as proven and at most one notice, which names the typo's letter wherever the typo wrote
//   values other than the right key's.
TEST_F(Refusi, UnaLetteraSbagliataNonSiProvaESiNomina) {
  const bool intera = SpazzataIntera();
  SCOPED_TRACE(DescriviCampione());
  const std::pair<std::string, Mercato> mercati[] = {{"10 securities of 4-letter tickers", MercatoUniforme(1)},
                                                     {"the sample module", MercatoDimostrativo(300, 5)},
                                                     {"8 varied securities", Vario(8)}};
  for (const auto& [cosa, m] : mercati) {
    SCOPED_TRACE(cosa);
    const size_t giorni = m.giorni.size();
    Azzera();
    ASSERT_TRUE(Deponi(m, 0, 3));
    const Esiti prima = Corsa(Chiave);
    ASSERT_TRUE(Deponi(m, 3, giorni));
    const Esiti dopo = Corsa(Chiave);
    EXPECT_TRUE(prima.TuttiApplicati() && dopo.TuttiApplicati() && !prima.fallita && !dopo.fallita) << Riepilogo();
    const std::vector<std::set<int>> giusta = Avvisi();
    EXPECT_LE(giusta.size(), 1u);
    const std::vector<size_t> nonProvate = LeggiProvaChiave().NonProvate();
    if (std::none_of(nonProvate.begin(), nonProvate.end(), [&](size_t k) { return k < Portata(m); })) {
      EXPECT_EQ(giusta.size(), 0u);
    }
    Azzera();
    ASSERT_TRUE(Deponi(m, 0, giorni));
    ASSERT_TRUE(Corsa(Chiave).TuttiApplicati());
    const auto riferimento = Stores();
    int trattenute = 0, scritte = 0;
    for (size_t k = 0; k < Chiave.size(); ++k)
      for (char sostituto : SostitutiDelCampione(k, intera)) {
        std::string chiave = Chiave;
        chiave[k] = sostituto;
        SCOPED_TRACE("letter " + std::to_string(k + 1) + " '" + std::string(1, sostituto) + "'");
        Azzera();
        ASSERT_TRUE(Deponi(m, 0, giorni));
        const Esiti e = Corsa(chiave);
        const std::vector<std::set<int>> avvisi = Avvisi();
        if (e.NessunoApplicato()) {
          ++trattenute;
          EXPECT_TRUE(avvisi.empty());
          continue;
        }
        EXPECT_FALSE(LeggiProvaChiave().Provata(k)) << LeggiProvaChiave().Valore();
        EXPECT_LE(avvisi.size(), 1u);
        if (DifferenzeAlberi(riferimento, Stores()).empty()) continue;
        ++scritte;
        ASSERT_EQ(avvisi.size(), 1u) << DaWindows1252(Log()).substr(0, 3000);
        EXPECT_TRUE(avvisi[0].count(static_cast<int>(k + 1)));
        // Told once: the next run with the same key says nothing more.
        if (scritte % 16 == 1) {
          Corsa(chiave);
          EXPECT_EQ(Avvisi().size(), 1u);
        }
      }
    RecordProperty(cosa, std::to_string(trattenute) + " held, " + std::to_string(scritte) + " wrote other values");
    EXPECT_GT(trattenute, 0);
  }
}

// ---- the key corrected ----

// Days applied with a key one letter off, then the key corrected, as a subscriber meets it: the
// update runs of two batches of days with the mistyped key (when the first is held, the key
// confirmed as the program suggests, when it takes it, and run again); then ChiaveCodifica
// corrected and one run. That run leaves the stores, Manutenzioni.txt and Split.spl, and the update
// files waiting or set aside, exactly those of the same runs with the right key throughout: every
// day applied with the mistyped key, in part or whole, or set aside, is brought to what the right
// key gives, nothing recorded twice, no split applied twice. A key of another shape cannot be
// confirmed. Neither key is warned about more than once, and a run after that changes nothing.
// On the uniform market with splits, on the sample module and on a varied market (whose files
// prove the key, so that the keeping ends while the days are applied again); every case in a whole
// sweep, a sample otherwise.
TEST_F(Refusi, CorrettaLaChiaveIGiorniSonoQuelliDellaChiaveGiusta) {
  SCOPED_TRACE(DescriviCampione());
  const std::pair<std::string, Mercato> mercati[] = {{"the uniform market with splits", MercatoUniformeConSplit(1)},
                                                     {"the sample module", MercatoDimostrativo(300, 6)},
                                                     {"8 varied securities", Vario(8)}};
  const auto chiavi = ChiaviAUnaLettera(Chiave);
  const long long passo = PassoPer(static_cast<long long>(chiavi.size()), 48);
  for (const auto& [cosa, m] : mercati) {
    SCOPED_TRACE(cosa);
    const size_t meta = m.giorni.size() / 2;
    auto corse = [&](const std::string& chiave, bool conferma) {
      Azzera();
      ASSERT_TRUE(Deponi(m, 0, meta));
      Esiti prima = Corsa(chiave);
      if (conferma && prima.NessunoApplicato()) {
        Stato().ChiaveCodifica = chiave;
        const bool confermata = ConfermaChiaveCodifica("dall'utente con -confermachiave");
        EXPECT_EQ(confermata, chiave.size() == Chiave.size());
        Corsa(chiave);
      }
      ASSERT_TRUE(Deponi(m, meta, m.giorni.size()));
      Corsa(chiave);
    };
    ASSERT_NO_FATAL_FAILURE(corse(Chiave, false));
    EXPECT_LE(Avvisi().size(), 1u);
    const auto riferimento = Stores();
    ASSERT_NE(riferimento.at("Manutenzioni.txt"), "");
    if (cosa == mercati[0].first) {
      ASSERT_NE(riferimento.at("Split.spl"), "");
    }
    int scritte = 0, confermate = 0, provate = 0;
    for (size_t i = 0; i < chiavi.size(); ++i) {
      if (!NelCampione(i, static_cast<uint64_t>(passo)) && i != 0 && i + 1 != chiavi.size()) continue;
      const auto& [refuso, chiave] = chiavi[i];
      SCOPED_TRACE(refuso);
      ++provate;
      ASSERT_NO_FATAL_FAILURE(corse(chiave, true));
      const size_t avvisi = Avvisi().size();
      EXPECT_LE(avvisi, 1u);
      const bool diverse = !DifferenzeAlberi(riferimento, Stores()).empty();
      scritte += diverse && !AlberoFile(P("dati")).empty();
      confermate += ChiaveConfermata();
      const Esiti corretta = Corsa(Chiave);
      EXPECT_FALSE(corretta.fallita) << Riepilogo();
      EXPECT_EQ(DifferenzeAlberi(riferimento, Stores()), "") << DaWindows1252(Log()).substr(0, 4000);
      EXPECT_LE(Avvisi().size(), avvisi + 1);
      Corsa(Chiave);
      EXPECT_EQ(DifferenzeAlberi(riferimento, Stores()), "");
    }
    RecordProperty(cosa, std::to_string(provate) + " typos, " + std::to_string(scritte) + " wrote other values, " +
                             std::to_string(confermate) + " confirmed");
    EXPECT_GT(scritte + confermate, 0);
  }
}

// A command of the table with more fields than it takes, or too few for a field it cannot do
// without, before a day's bars, on a fresh folder with the key not proven: it is passed over and
// reported and the rest is applied, as a run without it; a damaged bar in its place still holds
// every file (it may be a typo's).
TEST_F(Corse, UnComandoDiTroppiOTroppoPochiCampiSiTralasciaAncheConLaChiaveNonProvata) {
  const Mercato m = MercatoDimostrativo(5, 3);
  Azzera();
  ASSERT_TRUE(Deponi(m, 0, 3));
  ASSERT_TRUE(Corsa(Chiave).TuttiApplicati());
  const auto riferimento = Stores();
  const std::pair<std::string, bool> casi[] = {
      {"*/CNOME/*T1,A,B,C,D,E,F,G,H,I,J,K,L,M", true},
      {"*/CHECK/*,AZIONI,B,C,D,E,F", true},
      {"*/CNOME/*T1", true},
      {"*/CTICK/*T2", true},
      {"*/SPLIT/*T3,D," + m.date[0], true},
      {"T1,x," + m.date[0] + ",101,102,10x,101,1000,0,101,101", false},
  };
  for (const auto& [riga, tralasciata] : casi) {
    SCOPED_TRACE(riga);
    Mercato conRiga = m;
    conRiga.giorni[0].insert(conRiga.giorni[0].begin() + 6, riga);
    Azzera();
    ASSERT_TRUE(Deponi(conRiga, 0, 3));
    const Esiti e = Corsa(Chiave);
    EXPECT_TRUE(e.fallita);
    if (!tralasciata) {
      EXPECT_TRUE(e.NessunoApplicato());
      continue;
    }
    using E = EsitoApplicazione;
    EXPECT_EQ(e.testo, (std::vector<E>{E::ApplicatoInParte, E::Applicato, E::Applicato})) << Riepilogo();
    EXPECT_NE(DaWindows1252(Log()).find("Riga 7 di " + P(m.NomeFile(0)) + " non applicabile"), std::string::npos)
        << DaWindows1252(Log());
    EXPECT_NE(Riepilogo().find("tralasciate (" + m.NomeFile(0) + ")"), std::string::npos) << Riepilogo();
    auto trovato = Stores();
    trovato.erase("Manutenzioni.txt");
    auto atteso = riferimento;
    atteso.erase("Manutenzioni.txt");
    EXPECT_EQ(DifferenzeAlberi(atteso, trovato), "");
  }
}

// ---- the notice, once per key ----

// The right key, told about; then a typo that leaves every line well formed (the sample module's
// letter 19 'm'), told about in its turn; then the key corrected: the right key is not told about
// again. The keys told about are remembered, the newest first, eight of them: over ten keys each
// is told once, and a key among the last eight told is not told again.
TEST_F(Corse, LAvvisoNonSiRipeteTornandoAUnaChiaveGiaDetta) {
  // A fresh database and program folder but for the settings, the files enciphered with cifra.
  auto corsa = [&](const Mercato& m, const std::string& cifra, const std::string& chiave) {
    const std::string ini = LeggiTutto(P("Programma.ini"));
    Azzera();
    ScriviTutto(P("Programma.ini"), ini);
    Stato().ChiaveCodifica = cifra;
    for (size_t g = 0; g < m.giorni.size(); ++g) ScriviTutto(P(m.NomeFile(g)), CodificaFileAggiornamento(m.giorni[g]));
    EXPECT_FALSE(Corsa(chiave).NessunoApplicato()) << Riepilogo();
    return Avvisi().size();
  };
  const Mercato m = MercatoDimostrativo(300, 5);
  std::string refuso = Chiave;
  refuso[18] = 'm';
  EXPECT_EQ(corsa(m, Chiave, Chiave), 1u);
  EXPECT_EQ(corsa(m, Chiave, refuso), 1u);
  EXPECT_EQ(corsa(m, Chiave, Chiave), 0u);
  EXPECT_EQ(corsa(m, Chiave, refuso), 0u);
  const Mercato piccolo = MercatoDimostrativo(5, 2);
  std::vector<std::string> chiavi;
  for (size_t i = 1; i <= 10; ++i) chiavi.push_back(Chiave.substr(i) + Chiave.substr(0, i));
  for (const std::string& k : chiavi) EXPECT_EQ(corsa(piccolo, k, k), 1u) << k;
  const std::vector<std::string> avvisate = DividiCampi(LeggiValoreINI(Stato().NomeIni, "EOD", "ChiaveAvvisata", ""), ',');
  ASSERT_EQ(avvisate.size(), 8u);
  EXPECT_EQ(avvisate.front(), ImprontaChiave(chiavi.back()));
  for (size_t i = 2; i < chiavi.size(); ++i) EXPECT_EQ(corsa(piccolo, chiavi[i], chiavi[i]), 0u) << chiavi[i];
}

// With [GEN] Junta=1 a run merges each module's files before it applies them; a command with more
// fields than it takes, passed over, leaves the merged file applied without it. What its sources
// applied whole prove of the key is kept all the same: the notice names the letters a run without
// merging names.
TEST_F(Corse, UnFileUnitoProvaLaChiaveComeISuoiFile) {
  Mercato m = MercatoDimostrativo(20, 4);
  m.giorni[1].insert(m.giorni[1].begin() + 3, "*/CNOME/*T1,A,B,C,D,E,F,G,H,I,J,K,L,M");
  std::vector<std::set<int>> nominate;
  for (int junta : {0, 1}) {
    SCOPED_TRACE(junta ? "merged" : "one by one");
    Azzera();
    ASSERT_TRUE(Deponi(m, 0, m.giorni.size()));
    ScriviValoreINI(Stato().NomeIni, "GEN", "Junta", std::to_string(junta));
    const Esiti e = Corsa(Chiave);
    EXPECT_EQ(e.testo.size(), junta ? 1u : m.giorni.size());
    EXPECT_EQ(std::count(e.testo.begin(), e.testo.end(), EsitoApplicazione::ApplicatoInParte), 1);
    const std::vector<std::set<int>> avvisi = Avvisi();
    ASSERT_EQ(avvisi.size(), 1u) << DaWindows1252(Log());
    nominate.push_back(avvisi[0]);
  }
  EXPECT_EQ(nominate[1], nominate[0]);
}

// ---- order ----

// Days 1 to 6 of 8 securities, day 1 holding the folder and the securities, the key with letter
// 32 mistyped: no file is applied, none after the first out of its order, the run says once which
// file holds the others; with the key corrected, the database of a run with the right key.
TEST_F(Corse, UnFileTrattenutoTrattieneQuelliDopo) {
  OpzioniMercato o;
  o.titoli = 8;
  o.giorni = 6;
  const Mercato m = MercatoVario(77, o);
  ASSERT_TRUE(Deponi(m, 0, 6));
  Corsa(Chiave);
  const auto riferimento = Stores();
  Azzera();
  ASSERT_TRUE(Deponi(m, 0, 6));
  std::string sbagliata = Chiave;
  sbagliata[31] = Chiave[31] == 'z' ? 'a' : static_cast<char>(Chiave[31] + 1);
  const Esiti e = Corsa(sbagliata);
  EXPECT_EQ(e.testo.size(), 6u);
  EXPECT_TRUE(e.NessunoApplicato());
  EXPECT_TRUE(AlberoFile(P("dati")).empty());
  const std::string riepilogo = Riepilogo();
  EXPECT_NE(riepilogo.find(m.NomeFile(0) + ", riga "), std::string::npos) << riepilogo;
  EXPECT_NE(riepilogo.find("ChiaveCodifica"), std::string::npos) << riepilogo;
  EXPECT_EQ(riepilogo.find(" volt"), std::string::npos) << riepilogo;  // one cause, counted once
  const Esiti giusta = Corsa(Chiave);
  EXPECT_TRUE(giusta.TuttiApplicati());
  EXPECT_EQ(DifferenzeAlberi(riferimento, Stores()), "");
}

// A text file that cannot be read when the run judges it is held and the text files after it wait
// behind it, in their order; those before it are applied, and so is a binary file. The run names
// the file that holds the others. Back in place, it and the files after it are applied: the
// database of one run over all of them.
TEST_F(Corse, UnFileNonLeggibileTrattieneSoloQuelliDopo) {
  OpzioniMercato o;
  o.titoli = 8;
  o.giorni = 4;
  const Mercato m = MercatoVario(31, o);
  ASSERT_TRUE(Deponi(m, 0, 4));
  Corsa(Chiave);
  const auto riferimento = Stores();
  Azzera();
  ASSERT_TRUE(Deponi(m, 0, 4));
  ScriviFileHEX(P("20240102A.HEX"), {"TITOLO;IN1;INTRADAY 1;1", "BARRA;20240102;0930;10.5;11;10;10.5;100"});
  // The window's status text names each file as the judge comes to it: file 3 is taken away then.
  class Sottrae : public FinestraRegistrata {
   public:
    std::string via;
    void ImpostaTestoStato(const std::string& t) override {
      FinestraRegistrata::ImpostaTestoStato(t);
      if (t == "Verifica: " + fs::path(via).filename().string()) fs::rename(via, via + ".via");
    }
  } finestra;
  finestra.via = P(m.NomeFile(2));
  ImpostaFinestra(&finestra);
  const Esiti e = Corsa(Chiave);
  ImpostaFinestra(nullptr);
  using E = EsitoApplicazione;
  EXPECT_EQ(e.testo, (std::vector<E>{E::Applicato, E::Applicato, E::Trattenuto, E::Trattenuto}));
  ASSERT_EQ(e.binari.size(), 1u);
  EXPECT_NE(e.binari[0], E::Trattenuto);
  EXPECT_FALSE(fs::exists(P("20240102A.HEX")));
  EXPECT_TRUE(e.fallita);
  EXPECT_TRUE(fs::exists(P(m.NomeFile(3))));
  const std::string riepilogo = Riepilogo();
  EXPECT_NE(riepilogo.find("non applicato (" + m.NomeFile(2) + ")"), std::string::npos) << riepilogo;
  EXPECT_NE(riepilogo.find("in attesa dietro un file non applicato (" + m.NomeFile(2) + ")"), std::string::npos)
      << riepilogo;
  EXPECT_NE(DaWindows1252(Log()).find("File di aggiornamento " + m.NomeFile(3) + " non applicato: in attesa dietro " +
                                      m.NomeFile(2)),
            std::string::npos);
  fs::rename(finestra.via + ".via", finestra.via);
  const Esiti dopo = Corsa(Chiave);
  EXPECT_EQ(dopo.testo, (std::vector<E>{E::Applicato, E::Applicato}));
  auto trovato = Stores();
  for (auto i = trovato.begin(); i != trovato.end();) i = i->first.rfind("dati/Intra", 0) == 0 ? trovato.erase(i) : std::next(i);
  EXPECT_EQ(DifferenzeAlberi(riferimento, trovato), "");
}

// ---- the key's question, damage under a proven key ----

// The key not proven where a damaged line reaches (the sample module's bars all of one shape
// never prove the columns of their digits): in the window the run asks whether the key is exactly
// as given; Yes confirms it (its digest in the settings, never the key: a confirmation, which
// proves none of its letters) and the file is applied without the line; No keeps every file. Without a display the answer is No, and the summary says
// what to do, naming the command that confirms the key without a window; so confirmed, the next
// run applies the files as after Yes. After No, a run whose files prove the key applies them
// without a question, as the box says. Where the run's whole files prove every letter, a damaged
// line is damage: no question, the line passed over.
TEST_F(Corse, LaDomandaSullaChiave) {
  Mercato m = MercatoDimostrativo(20, 3);
  m.giorni[1].insert(m.giorni[1].begin() + 1, "T9,x," + m.date[1] + ",110,111,10x,110,1000,0,110,110");
  for (int risposta : {0, 1, 2}) {
    SCOPED_TRACE(risposta == 0 ? "No" : risposta == 1 ? "Yes" : "no display");
    Azzera();
    ASSERT_TRUE(Deponi(m, 0, 3));
    domande_.domande.clear();
    domande_.si = risposta == 1;
    DomandeSenzaSchermo senza([](const std::string&) {});
    if (risposta == 2) ImpostaDomande(&senza);
    const Esiti e = Corsa(Chiave);
    ImpostaDomande(&domande_);
    EXPECT_TRUE(e.fallita);
    const std::string ini = LeggiTutto(P("Programma.ini"));
    EXPECT_EQ(ini.find(Chiave), std::string::npos);
    if (risposta == 1) {
      ASSERT_EQ(domande_.domande.size(), 1u);
      EXPECT_EQ(domande_.domande[0].rfind(TestoLingua(90) + "|" + TestoLingua(91), 0), 0u) << domande_.domande[0];
      EXPECT_NE(domande_.domande[0].find(TestoLingua(93)), std::string::npos);
      EXPECT_TRUE(ChiaveConfermata());
      EXPECT_NE(ini.find("ChiaveConfermata=" + ImprontaChiave(Chiave) + "\r\n"), std::string::npos) << ini;
      EXPECT_FALSE(LeggiProvaChiave().TuttaProvata());
      EXPECT_EQ(e.testo, (std::vector<EsitoApplicazione>{EsitoApplicazione::Applicato, EsitoApplicazione::ApplicatoInParte,
                                                         EsitoApplicazione::Applicato}));
      EXPECT_NE(DaWindows1252(Log()).find("Riga 2 di " + P(m.NomeFile(1)) + " non applicabile"), std::string::npos)
          << DaWindows1252(Log());
    } else {
      EXPECT_TRUE(e.NessunoApplicato());
      EXPECT_FALSE(LeggiProvaChiave().TuttaProvata() || ChiaveConfermata());
      EXPECT_TRUE(AlberoFile(P("dati")).empty());
      const std::string riepilogo = Riepilogo();
      EXPECT_NE(riepilogo.find("non ancora confermata"), std::string::npos) << riepilogo;
      EXPECT_NE(riepilogo.find("confermarla con il comando \"" + P("Programma") + " -confermachiave\""),
                std::string::npos)
          << riepilogo;
    }
  }
  OpzioniMercato o;
  o.titoli = 12;
  o.giorni = 3;
  const Mercato provante = MercatoVario(5, o);
  // Without a display, the key confirmed the way that needs no window ("-confermachiave"): the
  // next run applies the files as after Yes, asking nothing.
  {
    SCOPED_TRACE("confirmed without a display");
    Azzera();
    ASSERT_TRUE(Deponi(m, 0, 3));
    DomandeSenzaSchermo senza([](const std::string&) {});
    ImpostaDomande(&senza);
    EXPECT_TRUE(Corsa(Chiave).NessunoApplicato());
    ASSERT_TRUE(ConfermaChiaveCodifica("dall'utente con -confermachiave"));
    EXPECT_TRUE(ChiaveConfermata());
    const Esiti e = Corsa(Chiave);
    ImpostaDomande(&domande_);
    EXPECT_EQ(e.testo, (std::vector<EsitoApplicazione>{EsitoApplicazione::Applicato, EsitoApplicazione::ApplicatoInParte,
                                                       EsitoApplicazione::Applicato}));
    EXPECT_NE(DaWindows1252(Log()).find("ChiaveCodifica confermata dall'utente con -confermachiave"),
              std::string::npos);
  }
  // After No, a later run whose files prove the key applies the refused file without a question,
  // as the box says.
  {
    SCOPED_TRACE("No, then files that prove the key");
    Azzera();
    ASSERT_TRUE(Deponi(m, 0, 3));
    domande_.domande.clear();
    domande_.si = false;
    EXPECT_TRUE(Corsa(Chiave).NessunoApplicato());
    ASSERT_EQ(domande_.domande.size(), 1u);
    EXPECT_NE(TestoLingua(93).find("Se un aggiornamento successivo ha file che provano la chiave, quei file si "
                                   "applicano senza altra domanda"),
              std::string::npos);
    for (size_t g = 0; g < provante.giorni.size(); ++g) {
      std::string nome = provante.NomeFile(g);
      nome.replace(nome.find("A.STT"), 5, "B.STT");
      ScriviTutto(P(nome), CodificaFileAggiornamento(provante.giorni[g]));
    }
    domande_.domande.clear();
    const Esiti e = Corsa(Chiave);
    EXPECT_TRUE(domande_.domande.empty());
    EXPECT_EQ(std::count(e.testo.begin(), e.testo.end(), EsitoApplicazione::ApplicatoInParte), 1) << Riepilogo();
    EXPECT_FALSE(fs::exists(P(m.NomeFile(1))));
  }
  Mercato vario = provante;
  vario.giorni[1].insert(vario.giorni[1].begin() + 1, "ENI,x,05/02/2024,14.5,14.75,14.2x,14.6,1000,0,14.6,14.6");
  Azzera();
  ASSERT_TRUE(Deponi(vario, 0, 3));
  domande_.domande.clear();
  const Esiti e = Corsa(Chiave);
  EXPECT_TRUE(domande_.domande.empty());
  EXPECT_EQ(e.testo[1], EsitoApplicazione::ApplicatoInParte);
  EXPECT_TRUE(LeggiProvaChiave().TuttaProvata());
}

// A confirmation is the user's word on the key, and proves none of its letters: a confirmed key
// whose letter 6 is mistyped (every bar line then has a character that is no digit in its date)
// deciphers most lines of every file wrong. The run holds every text file, sets none aside and
// consumes none, naming ChiaveCodifica; with the key corrected, the next run applies them all: the
// stores of a run with the right key.
TEST_F(Corse, UnaChiaveConfermataCheNonDecifraTrattieneIFile) {
  const Mercato m = MercatoDimostrativo(20, 4);
  ASSERT_TRUE(Deponi(m, 0, 4));
  ASSERT_TRUE(Corsa(Chiave).TuttiApplicati());
  const auto riferimento = Stores();
  std::string sbagliata = Chiave;
  sbagliata[5] = static_cast<char>(Chiave[5] ^ 0x0E);
  ASSERT_TRUE(sbagliata[5] >= 'a' && sbagliata[5] <= 'z');
  Azzera();
  ASSERT_TRUE(Deponi(m, 0, 4));
  Stato().ChiaveCodifica = sbagliata;
  ASSERT_TRUE(ConfermaChiaveCodifica("dall'utente con -confermachiave"));
  for (int corsa = 0; corsa < 2; ++corsa) {
    const Esiti e = Corsa(sbagliata);
    EXPECT_TRUE(e.NessunoApplicato() && e.fallita);
    EXPECT_EQ(e.testo.size(), 4u);
    EXPECT_TRUE(domande_.domande.empty());
    EXPECT_NE(Riepilogo().find("ChiaveCodifica non decifra i file di aggiornamento"), std::string::npos) << Riepilogo();
    EXPECT_TRUE(AlberoFile(P("dati")).empty());
    for (size_t g = 0; g < 4; ++g) EXPECT_TRUE(fs::exists(P(m.NomeFile(g))));
  }
  EXPECT_TRUE(Corsa(Chiave).TuttiApplicati());
  EXPECT_EQ(DifferenzeAlberi(riferimento, Stores()), "");
}

// The provider's keys change, and a key is written by hand: a key change is a correction or a new
// key. The uniform market with splits, its first three days enciphered with the key and the last
// three with another key of the provider's (the alphabet backwards, twice); the reference applies
// the first days with the key proven and the last with the new one.
// - The key proven: the last days do not decipher under it and, more than half damaged, are set
//   aside, the run failing. Under another key they come back among the files waiting: a key that
//   deciphers nothing holds them all, changing no store; the new key applies them.
// - The key not proven, its days kept to be applied again: the last days are held. Under the new
//   key the kept days do not decipher and the files waiting do, so the days applied stand (a key
//   that deciphers neither holds everything and changes no store).
// Either way the stores end as the reference's, and a run after that changes nothing.
TEST_F(Corse, UnaNuovaChiaveDelFornitoreRiprovaIFileMessiDaParteELasciaIGiorniApplicati) {
  const Mercato m = MercatoUniformeConSplit(1);
  const std::string seconda = "zyxwvutsrqponmlkjihgfedcbazyxwvutsrqponmlkjihgfed", nessuna(49, 'k');
  ASSERT_EQ(DifettoChiaveCodifica(seconda), "");
  auto deponiCon = [&](const std::string& chiave, size_t da, size_t a) {
    Stato().ChiaveCodifica = chiave;
    for (size_t g = da; g < a; ++g) ScriviTutto(P(m.NomeFile(g)), CodificaFileAggiornamento(m.giorni[g]));
  };
  Azzera();
  deponiCon(Chiave, 0, 3);
  Prova(Chiave);
  ASSERT_TRUE(Corsa(Chiave).TuttiApplicati());
  deponiCon(seconda, 3, 6);
  ASSERT_TRUE(Corsa(seconda).TuttiApplicati());
  const auto riferimento = Stores();
  for (const bool provata : {true, false}) {
    SCOPED_TRACE(provata ? "the key proven" : "the key not proven");
    Azzera();
    deponiCon(Chiave, 0, 3);
    if (provata) Prova(Chiave);
    ASSERT_TRUE(Corsa(Chiave).TuttiApplicati());
    EXPECT_EQ(fs::exists(Riapplicazione::Corrente()), !provata);
    deponiCon(seconda, 3, 6);
    const Esiti vecchia = Corsa(Chiave);
    EXPECT_TRUE(vecchia.fallita);
    if (provata) {
      EXPECT_EQ(vecchia.testo, std::vector<EsitoApplicazione>(3, EsitoApplicazione::MessoDaParte));
      for (size_t g = 3; g < 6; ++g) EXPECT_TRUE(fs::exists(P(m.NomeFile(g) + ".scartato")));
    } else {
      EXPECT_TRUE(vecchia.NessunoApplicato());
    }
    // The stores, without the update files waiting or set aside.
    auto senzaFile = [&] {
      auto r = Stores();
      std::erase_if(r, [](const auto& v) { return v.first.rfind("prog/", 0) == 0; });
      return r;
    };
    const auto prima = senzaFile();
    const Esiti sbagliata = Corsa(nessuna);
    EXPECT_TRUE(sbagliata.fallita && sbagliata.NessunoApplicato());
    EXPECT_EQ(DifferenzeAlberi(prima, senzaFile()), "");
    const Esiti e = Corsa(seconda);
    EXPECT_FALSE(e.fallita) << Riepilogo();
    EXPECT_EQ(DifferenzeAlberi(riferimento, Stores()), "") << DaWindows1252(Log()).substr(0, 3000);
    EXPECT_EQ(DaWindows1252(Log()).find(TestoLingua(165)), std::string::npos);
    Corsa(seconda);
    EXPECT_EQ(DifferenzeAlberi(riferimento, Stores()), "");
  }
}

// The key proven: damaged lines are passed over and reported, however many, and the file is gone;
// a file more than half damaged is set aside and the files after it are applied. A bar whose
// volume holds a blank is applied, and the split of its date in a later file finds it.
TEST_F(Corse, ConLaChiaveProvataIDanniNonTrattengonoNulla) {
  const std::string data = "02/01/2024";
  const std::vector<std::string> primo = {"*/CREAT/*,AZIONI", "*/INSER/*ENI,ENI,D," + data + ",AZIONI",
                                          "*/INSER/*ISP,ISP,D," + data + ",AZIONI",
                                          "ENI,x," + data + ",14.5,14.75,14.25,14.6,8 411,0,14.6,14.6",
                                          "ISP,x," + data + ",3.5,3.6,3.4,3.5,1000,0,3.5,3.5"};
  std::vector<std::string> secondo = {"ENI,x,03/01/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6"};
  for (int i = 0; i < 5; ++i) secondo.push_back("ISP,x,03/01/2024,3.5,3.6,3.4,3.5,1000,0,3.5");  // 10 fields
  const std::vector<std::string> terzo = {"*/SPLIT/*ENI,D," + data + ",0.5,7.3,", "*/CNOTE/*ENI,nota",
                                          "ISP,x,04/01/2024,3.5,3.6,3.4,3.5,1000,0,3.5,3.5",
                                          "ENI,x,04/01/2024,7.2,7.4,7.1,7.3,2000,0,7.3,7.3,ignorato,1,2"};
  Stato().ChiaveCodifica = Chiave;
  ScriviFileAggiornamento(P("20240102A.STT"), primo);
  ScriviFileAggiornamento(P("20240103A.STT"), secondo);
  ScriviFileAggiornamento(P("20240104A.STT"), terzo);
  Prova(Chiave);
  const Esiti e = Corsa(Chiave);
  EXPECT_EQ(e.testo, (std::vector<EsitoApplicazione>{EsitoApplicazione::Applicato, EsitoApplicazione::MessoDaParte,
                                                     EsitoApplicazione::Applicato}));
  EXPECT_TRUE(fs::exists(P("20240103A.STT.scartato")));
  EXPECT_FALSE(fs::exists(P("20240102A.STT")) || fs::exists(P("20240103A.STT")) || fs::exists(P("20240104A.STT")));
  EXPECT_NE(LeggiTutto(P("Split.spl")).find("ENI,ENI," + data + ",0.5,7.3"), std::string::npos) << Log();
  EXPECT_NE(Riepilogo().find("messo da parte"), std::string::npos) << Riepilogo();
  // A day with a damaged line among sound ones: the rest applied, the line reported.
  ScriviFileAggiornamento(P("20240105A.STT"), {"ENI,x,05/01/2024,7.2,7.4,7.1,7.3,2000,0,7.3,7.3",
                                               "ISP,x,05/01/2024,3.5,3.6,3.4,3.5,1000,0,3.5",
                                               "ISP,x,05/01/2024,3.5,3.6,3.4,3.6,1000,0,3.6,3.6"});
  const Esiti f = Corsa(Chiave);
  EXPECT_EQ(f.testo, std::vector<EsitoApplicazione>{EsitoApplicazione::ApplicatoInParte});
  EXPECT_FALSE(fs::exists(P("20240105A.STT")));
  EXPECT_NE(Riepilogo().find("tralasciate"), std::string::npos) << Riepilogo();
  EXPECT_EQ(Log().find("ChiaveCodifica"), std::string::npos);
}

}  // namespace

