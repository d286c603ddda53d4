/*
 * Builds the data and program folders for the transaction tests of the program's update run. It
 * makes synthetic end-of-day (.STT) and intraday (.HEX) days, prepares folders from them, copies a
 * folder so that the copy names its own work folder, and runs the program, optionally under a
 * preloaded interruption library that environment variables configure. Stores takes a snapshot of
 * what a run leaves behind so two folders can be compared. Momenti and Traccia run throwaway
 * copies to count or list the file calls. MomentiDaProvare picks the moments to interrupt,
 * including every moment near a journal's begin and commit.
 */
#include "e2e/ProvaTransazione.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "services/Conversioni.h"
#include "services/Stato.h"
#include "tests/support/Mercati.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

const std::string kCodice = "TRX4711";
const std::string kChiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

// Giorno0 and Barra index this list by security number. GiornoConComandi names tickers up to ENEL
// at index 10, so the command days are built with at least 11 securities.
const std::vector<std::string> kTicker = {"A",     "BB",     "ENI",    "ISP",   "UCG",     "G",       "STLAM",
                                          "TIT",   "FTSEMIB", "X1",    "ENEL",  "A2A",     "SRG.MI",  "BMPS",
                                          "MB",    "PST",    "TRN",    "LDO",   "FBK",     "NEXI",    "AMP",
                                          "CPR",   "DIA",    "REC",    "HER",   "IG",      "BZU",     "SPM",
                                          "TEN",   "MONC",   "PIRC",   "INW",   "ERG",     "BGN",     "AZM"};

namespace {

// A price of the shapes real data has: from 0.0123 to 12345.67, with 0 to 4 decimals.
std::string Prezzo(size_t titolo, int giorno, int delta) {
  // The ten bases repeat every ten securities and the decimals every five. E.g. titolo 2, giorno
  // 1, delta 1: 10 × 1.01 + 0.001 × 10 = 10.11, printed with 2 decimals as "10.11".
  static const double base[] = {0.0123, 9.5, 10, 1234.5, 3.8125, 12345.67, 0.955, 27.4, 150.25, 1.0};
  const double v = base[titolo % 10] * (1 + 0.01 * giorno) + 0.001 * delta * base[titolo % 10];
  const int decimali = static_cast<int>(titolo % 5);
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimali, v);
  return b;
}
// The result runs from 1 to 99999999, never 0; e.g. titolo 1, giorno 0 gives 7919 + 1 = 7920.
std::string Volume(size_t titolo, int giorno) { return std::to_string((titolo * 7919 + giorno * 104729) % 99999999 + 1); }

// The four prices use deltas 0, 3, -2 and 1, so before rounding the second is the largest and the
// third the smallest; the delta-1 price appears again in the last two fields.
std::string Barra(size_t t, int g) {
  const std::string& k = kTicker[t];
  return k + ",x," + Data(g) + "," + Prezzo(t, g, 0) + "," + Prezzo(t, g, 3) + "," + Prezzo(t, g, -2) + "," +
         Prezzo(t, g, 1) + "," + Volume(t, g) + ",0," + Prezzo(t, g, 1) + "," + Prezzo(t, g, 1);
}

}  // namespace

// Day g is January g + 2, so the text stays a valid date only up to g = 29.
std::string Data(int giorno) {  // 02/01/2024 ...
  char b[32];
  std::snprintf(b, sizeof b, "%02d/01/2024", giorno + 2);
  return b;
}
// The same day as a file name, e.g. 1 gives "20240103A"; RigheHEX takes its first eight characters
// as the day.
std::string Nome(int giorno) {  // 20240102A ...
  char b[32];
  std::snprintf(b, sizeof b, "202401%02dA", giorno + 2);
  return b;
}

// The three folders are created before the inserts, and the inserts come before any bar. Every
// fourth security (A, UCG, FTSEMIB, ...) goes into INDICI and the others into AZIONI. OLD1 alone
// fills VECCHI, which PRUNE later targets.
std::vector<std::string> Giorno0(size_t titoli) {
  std::vector<std::string> r = {"*/CREAT/*,AZIONI", "*/CREAT/*,INDICI", "*/CREAT/*,VECCHI"};
  for (size_t t = 0; t < titoli; ++t)
    r.push_back("*/INSER/*" + kTicker[t] + ",TITOLO " + kTicker[t] + ",D," + Data(0) + "," +
                (t % 4 == 0 ? "INDICI" : "AZIONI"));
  r.push_back("*/INSER/*OLD1,VECCHIO UNO,D," + Data(0) + ",VECCHI");
  for (size_t t = 0; t < titoli; ++t) r.push_back(Barra(t, 0));
  r.push_back("OLD1,x," + Data(0) + ",5,6,4,5,100,0,5,5");
  return r;
}

// The day's bars come first and then the commands. The commands change securities made on day 0
// and refer to day g - 1, so g must be at least 1.
std::vector<std::string> GiornoConComandi(int g, size_t titoli) {
  std::vector<std::string> r;
  for (size_t t = 0; t < titoli; ++t) r.push_back(Barra(t, g));
  r.push_back("*/VERSI/*10000");
  r.push_back("*/CREAT/*,NUOVI");
  r.push_back("*/CHECK/*,AZIONI");
  r.push_back("*/INSER/*NEWCO,NUOVA SOCIETA,D," + Data(g) + ",NUOVI");
  r.push_back("NEWCO,x," + Data(g) + ",2.5,2.6,2.4,2.55,12345,0,2.55,2.55");
  char meta[32];
  // For example, with g = 1, ENI is security 2, whose delta-1 price is 10.11, so the split value
  // is "5.0550".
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

// For each security, a TITOLO line is followed by `barre` one-minute bars from 09:00; m = 61 gives
// time 1001. E.g. s = 1, m = 0, g = 1: p = 11, giving "BARRA;20240103;0900;11.5;12;10;11;100".
std::vector<std::string> RigheHEX(int g, bool manutenzioni, int titoli, int barre) {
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
  // The maintenance lines name IN1 to IN4, so they presume at least four securities. Day 0 never
  // gets them, since TOGLI refers to day 0 itself.
  if (g > 0 && manutenzioni) {
    r.push_back("SPLIT;IN1;INTRADAY 1;1;" + giorno + ";0.5;6");
    r.push_back("CNOME;IN2;INTRADAY 2;1;IN2B;INTRADAY DUE;5");
    r.push_back("DELET;IN3;INTRADAY 3;1");
    r.push_back("TOGLI;IN4;INTRADAY 4;1;" + Nome(0).substr(0, 8));
  }
  return r;
}

// Maps every path below the folder, relative to it, to its bytes. Folders get a trailing "/" and
// empty content, so an empty folder still shows up; a missing folder gives an empty map.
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


void ProvaTransazione::SetUp() {
  ASSERT_NO_FATAL_FAILURE(ProvaE2E::SetUp());
  Stato().ChiaveCodifica = kChiave;
  // Both module folders exist before the service starts on <base>/servizio.
  fs::create_directories(base_ + "/servizio/eod");
  fs::create_directories(base_ + "/servizio/int");
  ASSERT_NO_FATAL_FAILURE(AvviaServizio());
}

// Replaces any earlier folder of this name. Junta=1 lands in [GEN] because it follows the
// work-folder line, and both modules get the same key `moduli`. The entries of `file` are written
// last, as raw bytes under the given names.
std::string ProvaTransazione::Cartella(const std::string& nome, bool junta, const std::map<std::string, std::string>& file,
                                       const std::string& chiave, const std::string& moduli) {
  const std::string c = base_ + "/" + nome;
  fs::remove_all(c);
  PreparaCartella(c, kCodice, "eod,int", chiave,
                  std::string(junta ? "Junta=1\r\n" : "") + "[MODULI]\r\neod=" + moduli + "\r\nint=" + moduli + "\r\n");
  // Not the user's first run: no first-install histories are offered.
  ScriviTutto(c + "/config/QRVA/registry", "[HKEY_CURRENT_USER\\SOFTWARE\\QRVA]\r\nPRIMA=REG_SZ:OK\r\n");
  for (const auto& [n, byte] : file) ScriviTutto(c + "/" + n, byte);
  return c;
}

// Renames the source program's own files to nome_; e.g. with programma "P1", "P1" and "P1.ini"
// become nome_ and nome_.ini. The rfind(..., 0) test is a prefix check.
std::string ProvaTransazione::Copia(const std::string& da, const std::string& nome, const std::string& programma) {
  const std::string prima = programma.empty() ? nome_ : programma;
  const std::string c = base_ + "/" + nome;
  fs::remove_all(c);
  fs::create_directories(c);
  for (const auto& v : fs::directory_iterator(da)) {
    std::string n = v.path().filename().string();
    const bool eseguibile = n == prima;
    // The program's own files (settings, log, journal) are named after it.
    if (eseguibile || n.rfind(prima + ".", 0) == 0) n = nome_ + n.substr(prima.size());
    const fs::path a = c + "/" + n;
    // The program itself is linked, not copied: it is large, and never written.
    if (eseguibile) fs::create_hard_link(v.path(), a);
    else fs::copy(v.path(), a, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  std::string ini = LeggiTutto(c + "/" + nome_ + ".ini");
  const std::string vecchio = "RAvaduvad=" + da + "/dati", nuovo = "RAvaduvad=" + c + "/dati";
  // The settings must hold the source's work-folder line; otherwise find returns npos and replace
  // throws std::out_of_range.
  ini.replace(ini.find(vecchio), vecchio.size(), nuovo);
  ScriviTutto(c + "/" + nome_ + ".ini", ini);
  // What the program folder remembers of its database, and the registry of the folder's own home
  // (when it has one), name the copy's work folder too.
  const auto Rinomina = [&](const std::string& file, const std::string& davanti) {
    if (!fs::exists(file)) return;
    std::string testo = LeggiTutto(file);
    const std::string prima = davanti + da + "/dati\r\n", dopo = davanti + c + "/dati\r\n";
    // The search resumes after the inserted text, so a replacement is never scanned again.
    for (size_t p = testo.find(prima); p != std::string::npos; p = testo.find(prima, p + dopo.size()))
      testo.replace(p, prima.size(), dopo);
    ScriviTutto(file, testo);
  };
  Rinomina(c + "/DatabaseAggiornato.txt", "cartella=");
  Rinomina(c + "/home/.config/QRVA/registry", "=REG_SZ:");
  return c;
}

// Rewrites only the installation values, leaving the work folder and the settings as they are.
void ProvaTransazione::Chiave(const std::string& c, const std::string& chiave) {
  ScriviInstallazione(c, *servizio_, kCodice, "eod,int", chiave);
}

// Only day 0 is run here. Days 1 and 2 (.STT) and day 1 (.HEX) are left in the folder unprocessed,
// so the next run of the returned folder does the work under test.
std::string ProvaTransazione::DueGiorniDiComandi(const std::string& nome, bool junta) {
  // A database of the securities the commands need and a few intraday ones.
  const size_t titoli = 11;
  const std::string c = Cartella(nome, junta,
                                 {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno0(titoli))},
                                  {Nome(0) + ".HEX", Binario(RigheHEX(0, true, 4, 5))}});
  // EXPECT, not ASSERT, so the folder is still completed and returned for the caller to inspect.
  EXPECT_EQ(Esegui(c), 0) << Log(c);
  ScriviTutto(c + "/" + Nome(1) + ".STT", CodificaFileAggiornamento(GiornoConComandi(1, titoli)));
  ScriviTutto(c + "/" + Nome(2) + ".STT", CodificaFileAggiornamento(GiornoConComandi(2, titoli)));
  ScriviTutto(c + "/" + Nome(1) + ".HEX", Binario(RigheHEX(1, true, 4, 5)));
  return c;
}

// The reference is an uninterrupted run of a copy, and its stores are what every interrupted run
// of c must end with; c itself stays unrun. The non-empty split file and report show that the
// commands took effect.
void ProvaTransazione::DueGiorniERiferimento(bool junta, std::string& c, std::map<std::string, std::string>& atteso,
                                             long long& n) {
  c = DueGiorniDiComandi("base", junta);
  const std::string rif = Copia(c, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  atteso = Stores(rif);
  ASSERT_NE(atteso.at("Split.spl"), "");
  ASSERT_NE(atteso.at("Manutenzioni.txt"), "");
  n = Momenti(c);
  ASSERT_GT(n, 50);
  RecordProperty("momenti", std::to_string(n));
}

// The same market days are run twice: with the right key, which gives the expected stores, and
// with one letter of the key changed. The wrong run must produce a different split file and
// report. The right key is then written back into c, so a later run of c can correct them.
void ProvaTransazione::GiorniDiUnaChiaveDaCorreggere(std::string& c, std::map<std::string, std::string>& atteso,
                                                     bool junta) {
  const Mercato m = MercatoUniformeConSplit(1);
  std::map<std::string, std::string> file;
  Stato().ChiaveCodifica = kChiave;
  for (size_t g = 0; g < m.giorni.size(); ++g) file[m.NomeFile(g)] = CodificaFileAggiornamento(m.giorni[g]);
  const std::string giusta = Cartella("giusta", junta, file);
  ASSERT_EQ(Esegui(giusta), 0) << Log(giusta);
  atteso = Stores(giusta);
  std::string sbagliata = kChiave;
  sbagliata[16] = 'h';
  c = Cartella("sbagliata", junta, file, sbagliata);
  ASSERT_EQ(Esegui(c), 0) << Log(c);
  const auto sbagliati = Stores(c);
  ASSERT_NE(sbagliati.at("Split.spl"), atteso.at("Split.spl"));
  ASSERT_NE(sbagliati.at("Manutenzioni.txt"), atteso.at("Manutenzioni.txt"));
  Chiave(c, kChiave);
}

// The variables are set in this process just before the start, so the program inherits them, and
// they are cleared right after, so later starts do not. Standard error goes to <c>.errori.txt,
// beside the folder rather than in it, so Copia and Stores never see it.
int ProvaTransazione::Esegui(const std::string& c, const Interruzione& i) {
  const char* const variabili[] = {"LD_PRELOAD",         "INTERRUZIONE_PERCORSI",    "INTERRUZIONE_AL",
                                   "INTERRUZIONE_SEGNALE", "INTERRUZIONE_CONTA",     "INTERRUZIONE_GUASTO",
                                   "INTERRUZIONE_PERSISTENTE", "INTERRUZIONE_GUASTI", "INTERRUZIONE_QUANTE",
                                   "INTERRUZIONE_ESATTO",     "INTERRUZIONE_CHIAMATA",    "INTERRUZIONE_TRACCIA"};
  if (i.al > 0 || !i.conta.empty() || !i.traccia.empty()) {
    ::setenv("LD_PRELOAD", INTERRUZIONE_LIBRERIA, 1);
    // By default the library watches the work folder, the journal, the report, the split file and
    // the folder's 2024 and Riapplicazione entries, all joined by ':'.
    const std::string percorsi = !i.percorsi.empty() ? i.percorsi
                                                     : c + "/dati:" + c + "/" + nome_ + ".giornale:" + c +
                                                           "/Manutenzioni.txt:" + c + "/Split.spl:" + c + "/2024:" +
                                                           c + "/Riapplicazione";
    ::setenv("INTERRUZIONE_PERCORSI", percorsi.c_str(), 1);
    ::setenv("INTERRUZIONE_AL", std::to_string(i.al).c_str(), 1);
    ::setenv("INTERRUZIONE_SEGNALE", i.ferma ? "STOP" : "KILL", 1);
    if (!i.conta.empty()) ::setenv("INTERRUZIONE_CONTA", i.conta.c_str(), 1);
    if (!i.guasto.empty()) ::setenv("INTERRUZIONE_GUASTO", i.guasto.c_str(), 1);
    if (i.persistente) ::setenv("INTERRUZIONE_PERSISTENTE", "1", 1);
    if (!i.guasti.empty()) ::setenv("INTERRUZIONE_GUASTI", i.guasti.c_str(), 1);
    if (!i.traccia.empty()) ::setenv("INTERRUZIONE_TRACCIA", i.traccia.c_str(), 1);
    if (i.quante > 0) ::setenv("INTERRUZIONE_QUANTE", std::to_string(i.quante).c_str(), 1);
    if (i.esatto) ::setenv("INTERRUZIONE_ESATTO", "1", 1);
    if (!i.chiamata.empty()) ::setenv("INTERRUZIONE_CHIAMATA", i.chiamata.c_str(), 1);
  }
  const pid_t pid = AvviaProgrammaAutomatico(c, nome_, c + ".errori.txt");
  for (const char* v : variabili) ::unsetenv(v);
  // A stopped run is not waited for: its pid is kept in pid_ for the test to handle, and 0 is
  // returned.
  if (i.ferma) {
    pid_ = pid;
    return 0;
  }
  return AttendiProgramma(pid, 200);
}

std::string ProvaTransazione::Log(const std::string& c) const { return LeggiTutto(c + "/" + nome_ + ".log"); }
std::string ProvaTransazione::Errori(const std::string& c) const { return LeggiTutto(c + ".errori.txt"); }

std::map<std::string, std::string> ProvaTransazione::Stores(const std::string& c) const {
  std::map<std::string, std::string> r;
  for (auto& [n, b] : Albero(c + "/dati")) r["dati/" + n] = b;
  // Both files are always keyed; a missing file reads as empty through LeggiTutto.
  for (const char* n : {"Manutenzioni.txt", "Split.spl"}) r[n] = LeggiTutto(c + "/" + n);
  // A line of the maintenance report begins with the date of the run that wrote it, which is not
  // the reference's when a sweep runs across midnight: the date of the run is left out.
  std::string& report = r["Manutenzioni.txt"];
  for (size_t p = 0; p < report.size();) {
    // A line that starts like "03/01/2024:" becomes "gg/mm/aaaa:". The p + 11 bound keeps every
    // index inside the text.
    if (p + 11 <= report.size() && report[p + 2] == '/' && report[p + 5] == '/' && report[p + 10] == ':')
      report.replace(p, 10, "gg/mm/aaaa");
    const size_t fine = report.find('\n', p);
    if (fine == std::string::npos) break;
    p = fine + 1;
  }
  // The module keys: the section [MODULI] alone (the settings' other sections are no store).
  const std::string ini = LeggiTutto(c + "/" + nome_ + ".ini");
  // Without [MODULI], find gives npos, min clamps it to the size, and the entry is empty. Without
  // a later section, the substring runs to the end.
  const size_t moduli = std::min(ini.size(), ini.find("[MODULI]"));
  r["[MODULI]"] = ini.substr(moduli, ini.find("\r\n[", moduli) - moduli);
  for (const auto& v : fs::directory_iterator(c)) {
    const std::string n = v.path().filename().string();
    std::string m = n;
    for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The names are upper-cased, so any letter case matches. Update, rejected and journal files
    // are recorded with empty content, so comparisons check which ones remain, not their bytes.
    if (m.ends_with("STT") || m.ends_with("HEX") || m.ends_with(".ZIP") || m.find(".SCARTATO") != std::string::npos ||
        m.find("GIORNALE") != std::string::npos || m.ends_with("STT_"))
      r["prog/" + n] = "";
  }
  return r;
}

// Assigning a new service destroys the previous one. An ASSERT inside AvviaServizio only leaves
// that helper, hence the HasFatalFailure check. Chiave then rewrites the copy's installation
// values for the new service.
std::string ProvaTransazione::CopiaConServizio(const std::string& c, const std::string& nome,
                                               const std::string& programma, const std::string& servizio) {
  fs::create_directories(servizio + "/eod");
  fs::create_directories(servizio + "/int");
  AvviaServizio(servizio);
  if (::testing::Test::HasFatalFailure()) return "";
  const std::string prova = Copia(c, nome, programma);
  Chiave(prova, kChiave);
  return prova;
}

// The run happens on a copy, so c stays unrun. atoll yields 0 if the count file is empty or
// missing.
long long ProvaTransazione::Momenti(const std::string& c) {
  const std::string prova = Copia(c, "conta");
  const std::string conta = base_ + "/conta.txt";
  EXPECT_EQ(Esegui(prova, 0, conta), 0) << Log(prova);
  return std::atoll(LeggiTutto(conta).c_str());
}

std::vector<ProvaTransazione::Chiamata> ProvaTransazione::Traccia(const std::string& c) {
  const std::string prova = Copia(c, "traccia");
  const std::string file = base_ + "/traccia.txt";
  Interruzione t;
  t.traccia = file;
  // An old trace is removed so that its lines are not read again.
  fs::remove(file);
  EXPECT_EQ(Esegui(prova, t), 0) << Log(prova);
  fs::remove_all(prova);
  return LeggiTraccia(file);
}

// A line such as "<moment> <call> <path>" becomes {call, path}. The path is everything after the
// second space, so it may contain spaces; a line with fewer than two spaces is skipped.
std::vector<ProvaTransazione::Chiamata> ProvaTransazione::LeggiTraccia(const std::string& file) {
  std::vector<Chiamata> traccia;
  for (const std::string& riga : DividiRighe(LeggiTutto(file))) {
    const size_t a = riga.find(' '), b = riga.find(' ', a + 1);  // "<moment> <call> <path>"
    if (a == std::string::npos || b == std::string::npos) continue;
    traccia.push_back({riga.substr(a + 1, b - a - 1), riga.substr(b + 1)});
  }
  fs::remove(file);
  return traccia;
}

// Moments are numbered from 1, and each kept range is widened by `margine` on both sides and
// clamped to 1..n. E.g. with margine 2, a journal open at 10 followed by journal calls at 11 and
// 12 and another call at 13 keeps moments 8 to 15.
std::set<long long> ProvaTransazione::InizioEConferma(const std::vector<Chiamata>& traccia, long long margine) const {
  const long long n = static_cast<long long>(traccia.size());
  auto chiamata = [&](long long k) -> const Chiamata& { return traccia[static_cast<size_t>(k - 1)]; };
  auto delGiornale = [&](long long k) { return chiamata(k).percorso.ends_with(".giornale"); };
  std::set<long long> momenti;
  auto tieni = [&](long long da, long long a) {
    for (long long j = std::max(1LL, da - margine); j <= std::min(n, a + margine); ++j) momenti.insert(j);
  };
  for (long long k = 1; k <= n; ++k) {
    if (!delGiornale(k)) continue;
    const std::string& nome = chiamata(k).nome;
    if (nome == "open") {
      // The begin: the journal made and written, up to the first change of a store.
      long long fine = k;
      while (fine < n && delGiornale(fine)) ++fine;
      tieni(k, fine);
    } else if (nome == "unlink" || nome == "remove") {
      // The commit: from the commit mark (the last write of the journal) to its removal.
      long long inizio = k - 1;
      while (inizio > 1 && !(delGiornale(inizio) && chiamata(inizio).nome == "write")) --inizio;
      tieni(inizio, k);
    }
  }
  // A sample without them would leave out what it must try: the trace must show a transaction.
  EXPECT_FALSE(momenti.empty()) << "no transaction's begin or commit among the " << n << " moments";
  return momenti;
}

// Adds the points that PuntiDaProvare returns between 1 and n for the step PassoPer(n, quanti).
// The set removes duplicates, so the vector is ascending and unique.
std::vector<long long> ProvaTransazione::MomentiDaProvare(const std::vector<Chiamata>& traccia, long long quanti) {
  const long long n = static_cast<long long>(traccia.size());
  std::set<long long> momenti = InizioEConferma(traccia);
  for (long long k : PuntiDaProvare(1, n, PassoPer(n, quanti))) momenti.insert(k);
  RecordProperty("momenti", std::to_string(n));
  RecordProperty("momenti_provati", std::to_string(momenti.size()));
  return {momenti.begin(), momenti.end()};
}

// Goes through a temporary file because ScriviFileHEX writes to a path; the bytes it returns
// become content for Cartella's file map.
std::string ProvaTransazione::Binario(const std::vector<std::string>& righe) const {
  ScriviFileHEX(base_ + "/binario.tmp", righe);
  std::string b = LeggiTutto(base_ + "/binario.tmp");
  fs::remove(base_ + "/binario.tmp");
  return b;
}
