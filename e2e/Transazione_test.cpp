// Every update file is judged whole, applied as one transaction and exactly once, end to end: the
// real Programma, started without a display in program folders of its own, against the local data
// service, with the update files waiting in the program folder.
//
// - A run killed at every moment a store changes (before each system call that changes a file of
//   the stores, the journal or the update files: e2e/interruzione), then run again, ends exactly
//   where one uninterrupted run ends: the same files, bytes, folders, report, split list and module
//   keys, no journal and nothing kept aside. With [GEN] Junta 0 and 1, on files that hold every
//   command after the day's bars and a binary file of every record, and at many moments of a
//   first file that makes overflow folders.
// - A cipher key with one letter mistyped, at every position, or two neighbours swapped: the run
//   applies no text update file and keeps them all, ends as failed naming ChiaveCodifica; the run
//   with the right key then leaves the database of a run with the right key throughout.
// - Genuine files of unusual shape are applied as they are meant; a line that can never be applied
//   is passed over and reported, a damaged binary file is applied up to the damage and set aside;
//   neither holds back anything after it, and the next run finds nothing left.
// - A power cut (the disk image copied while the program is stopped, with what was not flushed to
//   the disk lost) at several moments, then a run: nothing lost, nothing applied twice. Needs the
//   super-user (a loop device); skipped otherwise.
// E2E_TIENI=1 keeps the temporary folders; E2E_SPAZZATA_INTERA=1 kills at every moment of the
// overflow file too (slow), instead of about sixty spread over it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/Stato.h"
#include "e2e/ProvaE2E.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

const std::string kCodice = "TRX4711";
const std::string kChiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

// Tickers of the shapes real data has: one to eight characters, letters, digits, dots.
const std::vector<std::string> kTicker = {"A",     "BB",     "ENI",    "ISP",   "UCG",     "G",       "STLAM",
                                          "TIT",   "FTSEMIB", "X1",    "ENEL",  "A2A",     "SRG.MI",  "BMPS",
                                          "MB",    "PST",    "TRN",    "LDO",   "FBK",     "NEXI",    "AMP",
                                          "CPR",   "DIA",    "REC",    "HER",   "IG",      "BZU",     "SPM",
                                          "TEN",   "MONC",   "PIRC",   "INW",   "ERG",     "BGN",     "AZM"};

// A price of the shapes real data has: from 0.0123 to 12345.67, with 0 to 4 decimals.
std::string Prezzo(size_t titolo, int giorno, int delta) {
  static const double base[] = {0.0123, 9.5, 10, 1234.5, 3.8125, 12345.67, 0.955, 27.4, 150.25, 1.0};
  const double v = base[titolo % 10] * (1 + 0.01 * giorno) + 0.001 * delta * base[titolo % 10];
  const int decimali = static_cast<int>(titolo % 5);
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimali, v);
  return b;
}
std::string Volume(size_t titolo, int giorno) { return std::to_string((titolo * 7919 + giorno * 104729) % 99999999 + 1); }

std::string Data(int giorno) {  // 02/01/2024 ...
  char b[32];
  std::snprintf(b, sizeof b, "%02d/01/2024", giorno + 2);
  return b;
}
std::string Nome(int giorno) {  // 20240102A ...
  char b[32];
  std::snprintf(b, sizeof b, "202401%02dA", giorno + 2);
  return b;
}

std::string Barra(size_t t, int g) {
  const std::string& k = kTicker[t];
  return k + ",x," + Data(g) + "," + Prezzo(t, g, 0) + "," + Prezzo(t, g, 3) + "," + Prezzo(t, g, -2) + "," +
         Prezzo(t, g, 1) + "," + Volume(t, g) + ",0," + Prezzo(t, g, 1) + "," + Prezzo(t, g, 1);
}

// The first day: the folders and the first `titoli` securities (all by default), with their first
// bars. The commands of the later days need the first eleven.
std::vector<std::string> Giorno0(size_t titoli = kTicker.size()) {
  std::vector<std::string> r = {"*/CREAT/*,AZIONI", "*/CREAT/*,INDICI", "*/CREAT/*,VECCHI"};
  for (size_t t = 0; t < titoli; ++t)
    r.push_back("*/INSER/*" + kTicker[t] + ",TITOLO " + kTicker[t] + ",D," + Data(0) + "," +
                (t % 4 == 0 ? "INDICI" : "AZIONI"));
  r.push_back("*/INSER/*OLD1,VECCHIO UNO,D," + Data(0) + ",VECCHI");
  for (size_t t = 0; t < titoli; ++t) r.push_back(Barra(t, 0));
  r.push_back("OLD1,x," + Data(0) + ",5,6,4,5,100,0,5,5");
  return r;
}

// A day of bars followed by every command, each after the day's bar lines: the split dated the
// day itself, as a split the service sends with the day's close.
std::vector<std::string> GiornoConComandi(int g, size_t titoli = kTicker.size()) {
  std::vector<std::string> r;
  for (size_t t = 0; t < titoli; ++t) r.push_back(Barra(t, g));
  r.push_back("*/VERSI/*10000");
  r.push_back("*/CREAT/*,NUOVI");
  r.push_back("*/CHECK/*,AZIONI");
  r.push_back("*/INSER/*NEWCO,NUOVA SOCIETA,D," + Data(g) + ",NUOVI");
  r.push_back("NEWCO,x," + Data(g) + ",2.5,2.6,2.4,2.55,12345,0,2.55,2.55");
  char meta[32];
  std::snprintf(meta, sizeof meta, "%.4f", std::stod(Prezzo(2, g, 1)) / 2);  // the day's close, halved
  r.push_back("*/SPLIT/*ENI,D," + Data(g) + ",0.5," + meta + ",");
  r.push_back("*/MODFY/*ISP,D," + Data(g) + ",CLOSE,7.77");
  r.push_back("*/TOGLI/*UCG," + Data(g - 1));
  r.push_back("*/TOLGO/*G," + Data(0) + "," + Data(g - 1));
  r.push_back("*/CNOME/*STLAM,STELLANTIS NV");
  r.push_back("*/CTICK/*TIT,TITR");
  r.push_back("*/DELET/*X1,D,AZIONI");
  r.push_back("*/IMPIA/*ENEL,TITOLO ENEL,D," + Data(g) + ",AZIONI");
  r.push_back("*/RINOM/*,INDICI,INDICI2");
  r.push_back("*/PRUNE/*VECCHI");
  r.push_back("**fine giornata");
  return r;
}

// A binary file of every record: blocks of minute bars and, after the first day, a split, a name
// change, a deletion and a day removal.
std::vector<std::string> RigheHEX(int g, bool manutenzioni = true, int titoli = 6, int barre = 30) {
  std::vector<std::string> r;
  const std::string giorno = Nome(g).substr(0, 8);
  for (int s = 1; s <= titoli; ++s) {
    r.push_back("TITOLO;IN" + std::to_string(s) + ";INTRADAY " + std::to_string(s) + ";1");
    for (int m = 0; m < barre; ++m) {
      char b[128];
      const int p = 10 * s + m % 7 + g;
      std::snprintf(b, sizeof b, "BARRA;%s;%02d%02d;%d.5;%d;%d;%d;%d", giorno.c_str(), 9 + m / 60, m % 60, p, p + 1,
                    p - 1, p, 100 + m);
      r.push_back(b);
    }
  }
  if (g > 0 && manutenzioni) {
    r.push_back("SPLIT;IN1;INTRADAY 1;1;" + giorno + ";0.5;6");
    r.push_back("CNOME;IN2;INTRADAY 2;1;IN2B;INTRADAY DUE;5");
    r.push_back("DELET;IN3;INTRADAY 3;1");
    r.push_back("TOGLI;IN4;INTRADAY 4;1;" + Nome(0).substr(0, 8));
  }
  return r;
}

// Every regular file below the folder with its bytes, and every folder (empty ones too, as
// "<name>/"), by path relative to it.
std::map<std::string, std::string> Albero(const std::string& cartella) {
  std::map<std::string, std::string> r;
  std::error_code ec;
  if (!fs::exists(cartella, ec)) return r;
  for (auto it = fs::recursive_directory_iterator(cartella, ec); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), cartella).string();
    if (it->is_directory()) r[rel + "/"] = "";
    else r[rel] = LeggiTutto(it->path().string());
  }
  return r;
}

class Transazione : public ProvaE2E {
 protected:
  Transazione() : ProvaE2E("trx-", 'T') {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProvaE2E::SetUp());
    Stato().ChiaveCodifica = kChiave;
    fs::create_directories(base_ + "/servizio/eod");
    fs::create_directories(base_ + "/servizio/int");
    ASSERT_NO_FATAL_FAILURE(AvviaServizio());
  }

  // A program folder with the program, its installation values (the key given), its settings and
  // the update files waiting; the service has nothing newer than the module keys.
  std::string Cartella(const std::string& nome, bool junta, const std::map<std::string, std::string>& file,
                       const std::string& chiave = kChiave) {
    const std::string c = base_ + "/" + nome;
    fs::remove_all(c);
    PreparaCartella(c, kCodice, "eod,int", chiave,
                    std::string(junta ? "Junta=1\r\n" : "") + "[MODULI]\r\neod=20240201A\r\nint=20240201A\r\n");
    // Not the user's first run: no first-install histories are offered.
    ScriviTutto(c + "/config/QRVA/registry", "[HKEY_CURRENT_USER\\SOFTWARE\\QRVA]\r\nPRIMA=REG_SZ:OK\r\n");
    for (const auto& [n, byte] : file) ScriviTutto(c + "/" + n, byte);
    return c;
  }
  // A copy of a program folder under another name (its settings point at the copy's work folder).
  std::string Copia(const std::string& da, const std::string& nome) {
    const std::string c = base_ + "/" + nome;
    fs::remove_all(c);
    // The program itself is linked, not copied: it is large, and never written.
    fs::create_directories(c);
    for (const auto& v : fs::directory_iterator(da)) {
      const fs::path a = c / v.path().filename();
      if (v.path().filename() == nome_) fs::create_hard_link(v.path(), a);
      else fs::copy(v.path(), a, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    std::string ini = LeggiTutto(c + "/" + nome_ + ".ini");
    const std::string vecchio = "RAvaduvad=" + da + "/dati", nuovo = "RAvaduvad=" + c + "/dati";
    ini.replace(ini.find(vecchio), vecchio.size(), nuovo);
    ScriviTutto(c + "/" + nome_ + ".ini", ini);
    return c;
  }
  // Sets the key of the folder's installation.
  void Chiave(const std::string& c, const std::string& chiave) { ScriviInstallazione(c, *servizio_, kCodice, "eod,int", chiave); }

  // "Programma -agg" in the folder; with an interruption, LD_PRELOAD'ed with its settings. The
  // exit status, -1 when killed or stopped by the time limit.
  int Esegui(const std::string& c, long long al = 0, const std::string& conta = "", bool ferma = false) {
    const bool interrotto = al > 0 || !conta.empty();
    if (interrotto) {
      ::setenv("LD_PRELOAD", INTERRUZIONE_LIBRERIA, 1);
      const std::string percorsi = c + "/dati:" + c + "/" + nome_ + ".giornale:" + c + "/Manutenzioni.txt:" + c +
                                   "/Split.spl:" + c + "/2024";
      ::setenv("INTERRUZIONE_PERCORSI", percorsi.c_str(), 1);
      ::setenv("INTERRUZIONE_AL", std::to_string(al).c_str(), 1);
      ::setenv("INTERRUZIONE_SEGNALE", ferma ? "STOP" : "KILL", 1);
      if (conta.empty()) ::unsetenv("INTERRUZIONE_CONTA");
      else ::setenv("INTERRUZIONE_CONTA", conta.c_str(), 1);
    }
    const pid_t pid = AvviaProgrammaAutomatico(c, nome_, base_ + "/errori.txt");
    for (const char* v : {"LD_PRELOAD", "INTERRUZIONE_PERCORSI", "INTERRUZIONE_AL", "INTERRUZIONE_SEGNALE", "INTERRUZIONE_CONTA"})
      ::unsetenv(v);
    if (ferma) {
      pid_ = pid;
      return 0;
    }
    return AttendiProgramma(pid, 200);
  }
  std::string Log(const std::string& c) const { return LeggiTutto(c + "/" + nome_ + ".log"); }
  std::string Errori() const { return LeggiTutto(base_ + "/errori.txt"); }

  // What every store of the folder holds: the work folder's tree, the report, the split list, the
  // module keys, and what is left in the program folder of update files, journals and kept-aside
  // entries.
  std::map<std::string, std::string> Stores(const std::string& c) const {
    std::map<std::string, std::string> r;
    for (auto& [n, b] : Albero(c + "/dati")) r["dati/" + n] = b;
    for (const char* n : {"Manutenzioni.txt", "Split.spl"}) r[n] = LeggiTutto(c + "/" + n);
    // The module keys: the section [MODULI] alone (the settings' other sections are no store).
    const std::string ini = LeggiTutto(c + "/" + nome_ + ".ini");
    const size_t moduli = std::min(ini.size(), ini.find("[MODULI]"));
    r["[MODULI]"] = ini.substr(moduli, ini.find("\r\n[", moduli) - moduli);
    for (const auto& v : fs::directory_iterator(c)) {
      const std::string n = v.path().filename().string();
      std::string m = n;
      for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (m.ends_with("STT") || m.ends_with("HEX") || m.find(".SCARTATO") != std::string::npos ||
          m.find("GIORNALE") != std::string::npos || m.ends_with("STT_"))
        r["prog/" + n] = "";
    }
    return r;
  }
  // The moments (counted calls) of an uninterrupted run of a copy of the folder.
  long long Momenti(const std::string& c) {
    const std::string prova = Copia(c, "conta");
    const std::string conta = base_ + "/conta.txt";
    EXPECT_EQ(Esegui(prova, 0, conta), 0) << Log(prova);
    return std::atoll(LeggiTutto(conta).c_str());
  }

  // Kills a copy of the folder at each moment in momenti, runs it again to its end, and compares
  // its stores with the uninterrupted run's.
  void Spazza(const std::string& c, const std::vector<long long>& momenti, const std::map<std::string, std::string>& atteso) {
    for (long long k : momenti) {
      SCOPED_TRACE("killed before moment " + std::to_string(k));
      const std::string prova = Copia(c, "arresto");
      const int primo = Esegui(prova, k);
      ASSERT_NE(primo, 1) << Log(prova);  // killed (or, past the last moment, done)
      int esito = Esegui(prova);
      if (esito != 0) esito = Esegui(prova);  // a run killed while downloading finishes on the next
      ASSERT_EQ(esito, 0) << Log(prova);
      const std::string d = DifferenzeAlberi(atteso, Stores(prova));
      ASSERT_EQ(d, "") << Log(prova);
    }
  }

  void ChiaviSbagliate(bool junta);
  // Kills at about sixty moments spread over a run whose first file makes overflow folders,
  // and at every step of its end.
  void TroppoPieno(bool junta) {
    std::vector<std::string> righe = {"*/CREAT/*,MOLTI"};
    const int titoli = 520;  // 255 + 255 + 10
    for (int t = 0; t < titoli; ++t)
      righe.push_back("*/INSER/*M" + std::to_string(t) + ",MOLTI " + std::to_string(t) + ",D," + Data(0) + ",MOLTI");
    for (int t = 0; t < titoli; ++t)
      righe.push_back("M" + std::to_string(t) + ",x," + Data(0) + ",1.5,2,1,1.75,100,0,1.75,1.75");
    std::vector<std::string> dopo;
    for (int t = 0; t < titoli; t += 3)
      dopo.push_back("M" + std::to_string(t) + ",x," + Data(1) + ",1.5,2,1,1.8,100,0,1.8,1.8");
    const std::string c = Cartella("molti", junta,
                                   {{Nome(0) + ".STT", CodificaFileAggiornamento(righe)},
                                    {Nome(1) + ".STT", CodificaFileAggiornamento(dopo)}});
    const std::string rif = Copia(c, "riferimento");
    ASSERT_EQ(Esegui(rif), 0) << Log(rif);
    const auto atteso = Stores(rif);
    ASSERT_TRUE(atteso.count("dati/MOLTI2/"));
    const long long n = Momenti(c);
    RecordProperty("momenti", std::to_string(n));
    std::vector<long long> momenti;
    if (std::getenv("E2E_SPAZZATA_INTERA")) {
      for (long long k = 1; k <= n; ++k) momenti.push_back(k);
    } else {
      for (long long k = 1; k <= n; k += std::max<long long>(1, n / 60)) momenti.push_back(k);
      for (long long k = std::max<long long>(1, n - 20); k <= n; ++k) momenti.push_back(k);  // the commit's steps
    }
    Spazza(c, momenti, atteso);
  }

  // Kills at every moment of a run over files that hold every command after the day's bars and a
  // binary file of every record.
  void OgniMomento(bool junta) {
    // A database of the securities the commands need and a few intraday ones, made by a first run;
    // then the days whose every moment is tried.
    const size_t titoli = 11;
    const std::string c = Cartella("base", junta,
                                   {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno0(titoli))},
                                    {Nome(0) + ".HEX", Binario(RigheHEX(0, true, 4, 5))}});
    ASSERT_EQ(Esegui(c), 0) << Log(c);
    ScriviTutto(c + "/" + Nome(1) + ".STT", CodificaFileAggiornamento(GiornoConComandi(1, titoli)));
    ScriviTutto(c + "/" + Nome(2) + ".STT", CodificaFileAggiornamento(GiornoConComandi(2, titoli)));
    ScriviTutto(c + "/" + Nome(1) + ".HEX", Binario(RigheHEX(1, true, 4, 5)));
    const std::string rif = Copia(c, "riferimento");
    ASSERT_EQ(Esegui(rif), 0) << Log(rif);
    const auto atteso = Stores(rif);
    ASSERT_NE(atteso.at("Split.spl"), "");
    ASSERT_NE(atteso.at("Manutenzioni.txt"), "");
    const long long n = Momenti(c);
    ASSERT_GT(n, 50);
    RecordProperty("momenti", std::to_string(n));
    std::vector<long long> tutti;
    for (long long k = 1; k <= n; ++k) tutti.push_back(k);
    Spazza(c, tutti, atteso);
  }
  std::string Binario(const std::vector<std::string>& righe) const {
    ScriviFileHEX(base_ + "/binario.tmp", righe);
    std::string b = LeggiTutto(base_ + "/binario.tmp");
    fs::remove(base_ + "/binario.tmp");
    return b;
  }

  pid_t pid_ = -1;
};

}  // namespace

// A kill at every moment a store changes: the next run ends exactly where an uninterrupted run
// ends. Without the merge, and with it.
TEST_F(Transazione, UnArrestoInQualsiasiMomentoNonLasciaNullaAMeta) { OgniMomento(false); }
TEST_F(Transazione, UnArrestoInQualsiasiMomentoConIFileUnitiNonLasciaNullaAMeta) { OgniMomento(true); }

// A first file that makes overflow folders (more securities than a folder holds), killed at many
// moments: no empty overflow folder, no orphaned data file, the securities where one run puts them.
// Without the merge, and with it.
TEST_F(Transazione, ArrestiMentreSiCreanoLeCartelleDiTroppoPieno) { TroppoPieno(false); }
TEST_F(Transazione, ArrestiMentreSiCreanoLeCartelleDiTroppoPienoConIFileUniti) { TroppoPieno(true); }

// A key with one letter mistyped at any position, or two neighbours swapped: nothing of any text
// file is applied, every one is kept, the run fails naming ChiaveCodifica; then the right key gives
// the database of the right key throughout. Without the merge, and with it.
TEST_F(Transazione, UnaChiaveConUnaLetteraSbagliataNonApplicaNulla) { ChiaviSbagliate(false); }
TEST_F(Transazione, UnaChiaveConUnaLetteraSbagliataNonApplicaNullaConIFileUniti) { ChiaviSbagliate(true); }

void Transazione::ChiaviSbagliate(bool junta) {
  const std::map<std::string, std::string> file = {
      {Nome(0) + ".STT", CodificaFileAggiornamento(Giorno0())},
      {Nome(1) + ".STT", CodificaFileAggiornamento(GiornoConComandi(1))},
      {Nome(2) + ".STT", CodificaFileAggiornamento(GiornoConComandi(2))},
      {Nome(1) + ".HEX", Binario(RigheHEX(0))},
  };
  std::vector<std::pair<std::string, std::string>> chiavi;
  for (size_t k = 0; k < kChiave.size(); ++k) {
    std::string sbagliata = kChiave;
    sbagliata[k] = static_cast<char>('a' + (sbagliata[k] - 'a' + 1) % 26);  // the next letter
    chiavi.emplace_back("letter " + std::to_string(k) + " mistyped", sbagliata);
  }
  for (size_t k = 0; k + 1 < kChiave.size(); ++k) {
    std::string scambiata = kChiave;
    std::swap(scambiata[k], scambiata[k + 1]);
    if (scambiata != kChiave) chiavi.emplace_back("letters " + std::to_string(k) + " and " + std::to_string(k + 1) + " swapped", scambiata);
  }
  {
    const std::string c = Cartella("chiave", junta, file);
    const std::string rif = Copia(c, "riferimento");
    ASSERT_EQ(Esegui(rif), 0) << Log(rif);
    const auto atteso = Stores(rif);
    for (const auto& [cosa, chiave] : chiavi) {
      SCOPED_TRACE(cosa);
      const std::string prova = Copia(c, "prova");
      Chiave(prova, chiave);
      ASSERT_EQ(Esegui(prova), 1) << Log(prova);
      const std::string log = Log(prova);
      ASSERT_NE(log.find("ChiaveCodifica"), std::string::npos) << log;
      for (int g = 0; g < 3; ++g) ASSERT_TRUE(fs::exists(prova + "/" + Nome(g) + ".STT")) << log;
      ASSERT_FALSE(fs::exists(prova + "/dati/AZIONI")) << log;  // nothing of any text file
      ASSERT_NE(Errori().find("ChiaveCodifica"), std::string::npos) << Errori();
      Chiave(prova, kChiave);
      ASSERT_EQ(Esegui(prova), 0) << Log(prova);
      const std::string d = DifferenzeAlberi(atteso, Stores(prova));
      ASSERT_EQ(d, "") << Log(prova);
    }
  }
}

// Genuine files of unusual shape are applied as they are meant, alone and merged; damaged ones lose
// only what is damaged, and hold nothing back.
TEST_F(Transazione, FileInsolitiEDanneggiati) {
  const std::string giorno0 = CodificaFileAggiornamento(Giorno0());
  const std::string giorno1 = CodificaFileAggiornamento(GiornoConComandi(1));
  const std::string hex0 = Binario(RigheHEX(0));
  struct Caso {
    std::string cosa;
    std::map<std::string, std::string> file;     // besides the first day and its binary file
    std::map<std::string, std::string> stessiDi; // the files of a run that leaves the same database
    int esito;                                   // of the first run
    std::vector<std::string> log;                // texts its log holds
    std::vector<std::string> scartati;           // files set aside
  };
  std::vector<Caso> casi;
  // Genuine shapes.
  casi.push_back({"last line without CR LF", {{Nome(1) + ".STT", giorno1.substr(0, giorno1.size() - 2)}},
                  {{Nome(1) + ".STT", giorno1}}, 0, {}, {}});
  casi.push_back({"a Ctrl-Z after the last line", {{Nome(1) + ".STT", giorno1 + "\x1a"}}, {{Nome(1) + ".STT", giorno1}}, 0, {}, {}});
  for (const auto& [cosa, righe] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"only an unknown command", {"*/NUOVO/*X,1,2"}},
           {"only a note", {"*/ nota del servizio"}},
           {"only empty lines", {"", "", ""}},
           {"only a bar with an impossible date", {"ENI,x,31/02/2024,1,2,0.5,1.5,100,0,1.5,1.5"}}})
    casi.push_back({cosa, {{Nome(1) + ".STT", CodificaFileAggiornamento(righe)}}, {}, 0, {}, {}});
  // The last block of a binary file cut short, and a file that ends inside a header: the bars
  // that are there are applied.
  {
    std::vector<std::string> corto = RigheHEX(1, false);
    corto.push_back("TAGLIA;10");
    std::vector<std::string> intero = RigheHEX(1, false);
    // The cut leaves no whole last bar.
    intero.pop_back();
    casi.push_back({"the last block cut short", {{Nome(1) + ".HEX", Binario(corto)}},
                    {{Nome(1) + ".HEX", Binario(intero)}}, 0, {"applicate quelle presenti"}, {}});
    std::vector<std::string> testata = RigheHEX(1);
    testata.push_back("BYTE;DB0C");
    casi.push_back({"a file that ends inside a header", {{Nome(1) + ".HEX", Binario(testata)}},
                    {{Nome(1) + ".HEX", Binario(RigheHEX(1))}}, 0, {"byte finali"}, {}});
  }
  // Damaged: a line that can never be applied among good ones, in the first of two files.
  {
    std::vector<std::string> righe = GiornoConComandi(1);
    std::vector<std::string> senza = righe;
    const auto cnome = std::find(righe.begin(), righe.end(), "*/CNOME/*STLAM,STELLANTIS NV");
    senza.erase(senza.begin() + (cnome - righe.begin()));
    *cnome = "*/CNOME/*STLAM,STELLANTIS NV,1,2,3,4,5,6,7,8,9,10";  // more fields than its table
    casi.push_back({"a CNOME with more fields than its table",
                    {{Nome(1) + ".STT", CodificaFileAggiornamento(righe)}, {Nome(2) + ".STT", CodificaFileAggiornamento(GiornoConComandi(2))}},
                    {{Nome(1) + ".STT", CodificaFileAggiornamento(senza)}, {Nome(2) + ".STT", CodificaFileAggiornamento(GiornoConComandi(2))}}, 1,
                    {"non applicabile", "*/CNOME/*STLAM,STELLANTIS NV,1,2"}, {}});
  }
  // Damaged: a binary file with a bad record marker among its records: those before it applied.
  {
    std::vector<std::string> righe = RigheHEX(1);
    std::vector<std::string> prima(righe.begin(), righe.begin() + 31 * 3);
    std::vector<std::string> danneggiato = prima;
    danneggiato.push_back("TESTATA;1234;0");
    danneggiato.insert(danneggiato.end(), righe.begin() + 31 * 3, righe.end());
    casi.push_back({"a binary file with a damaged record", {{Nome(1) + ".HEX", Binario(danneggiato)}, {Nome(2) + ".HEX", Binario(RigheHEX(2))}},
                    {{Nome(1) + ".HEX", Binario(prima)}, {Nome(2) + ".HEX", Binario(RigheHEX(2))}}, 1,
                    {"marcatore 1234 sconosciuto", "messo da parte"}, {Nome(1) + ".HEX.scartato"}});
  }
  int n = 0;
  for (const Caso& caso : casi)
    for (bool junta : {false, true}) {
      SCOPED_TRACE(caso.cosa + (junta ? ", Junta=1" : ", Junta=0"));
      std::map<std::string, std::string> file = {{Nome(0) + ".STT", giorno0}, {Nome(0) + ".HEX", hex0}};
      std::map<std::string, std::string> stessi = file;
      for (const auto& [k, v] : caso.file) file[k] = v;
      for (const auto& [k, v] : caso.stessiDi) stessi[k] = v;
      const std::string rif = Cartella("rif" + std::to_string(n), junta, stessi);
      ASSERT_EQ(Esegui(rif), 0) << Log(rif);
      const std::string c = Cartella("caso" + std::to_string(n++), junta, file);
      EXPECT_EQ(Esegui(c), caso.esito) << Log(c);
      const std::string log = Log(c);
      for (const std::string& t : caso.log) EXPECT_NE(log.find(t), std::string::npos) << t << "\n" << log;
      if (caso.esito != 0) EXPECT_NE(Errori(), "");
      else EXPECT_EQ(Errori(), "");
      for (const std::string& s : caso.scartati) EXPECT_TRUE(fs::exists(c + "/" + s)) << s;
      // Nothing waits; the next run finds nothing and succeeds.
      EXPECT_EQ(Esegui(c), 0) << Log(c).substr(log.size());
      auto trovato = Stores(c);
      for (const std::string& s : caso.scartati) trovato.erase("prog/" + s);
      EXPECT_EQ(DifferenzeAlberi(Stores(rif), trovato), "");
    }
}

// A power cut at several moments of a run: the program is stopped before a change of a store, the
// disk image is copied as the disk holds it (what was only in memory is lost), the program is
// killed, the copy is mounted in its place and the program run again: the stores end as those of
// one uninterrupted run. The work happens on an ext4 file system of a file of its own, mounted
// through a loop device, which needs the super-user.
TEST_F(Transazione, UnaInterruzioneDiCorrenteNonPerdeNeRipeteNulla) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a loop device)";
  auto sh = [](const std::string& comando) { return std::system((comando + " >/dev/null 2>&1").c_str()); };
  const std::string immagine = base_ + "/disco.img", copia = base_ + "/copia.img", punto = base_ + "/disco";
  fs::create_directories(punto);
  const std::map<std::string, std::string> file = {
      {Nome(0) + ".STT", CodificaFileAggiornamento(Giorno0())},
      {Nome(1) + ".STT", CodificaFileAggiornamento(GiornoConComandi(1))},
      {Nome(0) + ".HEX", Binario(RigheHEX(0))},
      {Nome(1) + ".HEX", Binario(RigheHEX(1))},
  };
  const std::string c = Cartella("corrente", false, file);
  const std::string rif = Copia(c, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  const auto atteso = Stores(rif);
  const long long n = Momenti(c);
  ASSERT_GT(n, 20);
  struct Smonta {
    std::string punto;
    ~Smonta() { std::system(("umount -l '" + punto + "' >/dev/null 2>&1").c_str()); }
  } smonta{punto};
  int perdite = 0;
  for (int i = 1; i <= 24; ++i) {
    const long long k = n * i / 25;
    SCOPED_TRACE("power cut before moment " + std::to_string(k) + " of " + std::to_string(n));
    sh("umount '" + punto + "'");
    fs::remove(immagine);
    ASSERT_EQ(sh("truncate -s 96M '" + immagine + "' && mkfs.ext4 -q -F '" + immagine + "'"), 0);
    ASSERT_EQ(sh("mount -o loop '" + immagine + "' '" + punto + "'"), 0);
    // The program folder on the new disk, flushed to it: what stands before the run is safe.
    const std::string prova = punto + "/p";
    fs::copy(c, prova, fs::copy_options::recursive);
    std::string ini = LeggiTutto(prova + "/" + nome_ + ".ini");
    const std::string vecchio = "RAvaduvad=" + c + "/dati";
    ini.replace(ini.find(vecchio), vecchio.size(), "RAvaduvad=" + prova + "/dati");
    ScriviTutto(prova + "/" + nome_ + ".ini", ini);
    ASSERT_EQ(sh("sync -f '" + prova + "'"), 0);
    Esegui(prova, k, "", true);
    int stato = 0;
    ASSERT_EQ(::waitpid(pid_, &stato, WUNTRACED), pid_);
    if (WIFSTOPPED(stato)) {
      // The disk as it is: the copy takes what reached it, not what waits in memory.
      const size_t vivo = Log(prova).size();
      ASSERT_EQ(sh("cp --sparse=always '" + immagine + "' '" + copia + "'"), 0);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &stato, 0);
      ASSERT_EQ(sh("umount '" + punto + "'"), 0);
      ASSERT_EQ(sh("mount -o loop '" + copia + "' '" + punto + "'"), 0);
      // The log, which is never flushed, shows whether the cut lost what was only in memory.
      if (Log(prova).size() < vivo) ++perdite;
    }
    int esito = Esegui(prova);
    if (esito != 0) esito = Esegui(prova);
    ASSERT_EQ(esito, 0) << Log(prova);
    auto trovato = Stores(prova);
    ASSERT_EQ(DifferenzeAlberi(atteso, trovato), "") << Log(prova);
  }
  // The cuts did lose what had not reached the disk: the test tried what it says it tries.
  EXPECT_GT(perdite, 0);
}
