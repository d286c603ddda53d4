// The end-of-day folder list and symbol index: load and write-back byte for byte, the scan's
// order and its refusals, the index against a simple model, the conversion of old layouts, and
// writes that fail or must not leave stale bytes.
#include "database/EOD_Master.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the end-of-day MASTER tests; it adds only a helper that looks a symbol up across
// every loaded folder.
class EODMaster : public CartellaDatabase {
 protected:
  // Tries folders 1 to NumCartelle() in list order and returns the first positive entry index,
  // storing that folder's number when a pointer is given; -1 when no folder holds the symbol, as
  // also happens with no folders loaded.
  int32_t Cerca(const std::string& s, int32_t* cartella = nullptr) {
    for (int32_t m = 1; m <= NumCartelle(); ++m) {
      int32_t e = EOD_RicercaTit(m, s);
      if (e > 0) {
        if (cartella) *cartella = m;
        return e;
      }
    }
    return -1;
  }
};

// Three folders: Azioni holds ENI with two bars, ABC and abc differing only in case, and WK with
// per=W; azioni1 repeats ENI; Azioni/Sub holds XYZ whose records are 24 bytes long (lung=24).
const char* kBase = R"(
cartella Azioni
riservato 0102030405
titolo ENI nome="ENI SPA" lung=28
barra 20150102 10 11 9 10.5 1000 0
barra 20150105 10.5 12 10 11 2000 0
titolo ABC
titolo abc
titolo WK per=W
cartella azioni1
titolo ENI
cartella Azioni/Sub
titolo XYZ lung=24
barra 19991231 1 2 0.5 1.5 10
)";

// Loads every MASTER and writes them all back, then expects every regular file under the root to
// be byte for byte as it was.
TEST_F(EODMaster, CaricaEScriveIdentico) {
  CreaFixtureMS(radice_, kBase);
  ScriviTutto(R("MASTER"), std::string(53, '\0'));  // the root itself is never a database folder
  // A reserved byte in an entry: kept as read.
  std::string m = LeggiTutto(R("Azioni/MASTER"));
  // Entries follow a 53-byte header and are 53 bytes each, so this is byte 51 of entry 1.
  m[53 + 51] = 'r';
  ScriviTutto(R("Azioni/MASTER"), m);
  // Snapshot of every regular file, keyed by path, so the final comparison also covers the data
  // files.
  std::map<std::string, std::string> prima;
  for (auto& p : fs::recursive_directory_iterator(radice_))
    if (p.is_regular_file()) prima[p.path().string()] = LeggiTutto(p.path().string());

  ASSERT_TRUE(LeggiTuttiMasters());
  ASSERT_EQ(NumCartelle(), 3);
  EXPECT_EQ(Cartelle()[1].Nome, "Azioni");
  // Folder names use backslash separators, and Azioni\Sub is expected before azioni1.
  EXPECT_EQ(Cartelle()[2].Nome, "Azioni\\Sub");
  EXPECT_EQ(Cartelle()[3].Nome, "azioni1");
  EXPECT_EQ(Cartelle()[1].Percorso, R("Azioni/"));
  // Bar dates are expected as year minus 1900 times 10000 plus month and day: 20150102 gives
  // 1150102.
  EXPECT_EQ(Cartelle()[1].Voci[1].PrimaData, 1150102.0f);
  EXPECT_EQ(Cartelle()[1].Voci[1].UltimaData, 1150105.0f);

  ASSERT_TRUE(ScriviTuttiMaster());
  for (auto& [percorso, byte] : prima) EXPECT_EQ(LeggiTutto(percorso), byte) << percorso;
}

TEST_F(EODMaster, Ricerca) {
  CreaFixtureMS(radice_, kBase);
  ASSERT_TRUE(LeggiTuttiMasters());
  int32_t m = 0;
  EXPECT_EQ(Cerca("ENI", &m), 1);
  EXPECT_EQ(m, 1);  // first folder in list order wins
  // Folder 3 is azioni1, where ENI is the only entry.
  EXPECT_EQ(EOD_RicercaTit(3, "ENI"), 1);
  // The lookup is case-sensitive: abc is entry 3, ABC entry 2, and Abc matches neither.
  EXPECT_EQ(EOD_RicercaTit(1, "abc"), 3);
  EXPECT_EQ(EOD_RicercaTit(1, "ABC"), 2);
  EXPECT_EQ(EOD_RicercaTit(1, "Abc"), -1);
  EXPECT_EQ(EOD_RicercaTit(1, "ENI "), -1);  // compared as passed
  EXPECT_EQ(EOD_RicercaTit(1, "WK"), -1);    // not daily: not indexed
  EXPECT_EQ(EOD_RicercaTit(1, ""), -1);
  // A folder number past the list gives -1 rather than an exception.
  EXPECT_EQ(EOD_RicercaTit(999, "ENI"), -1);
}

TEST_F(EODMaster, SimboloDoppioESimboloVuoto) {
  CreaFixtureMS(radice_, R"(
cartella A
titolo AAA
titolo DUP
titolo " "
titolo DUP
titolo ZZZ
titolo SIMBOLOLUNGO2
titolo SIMBOLOLUNGO1
titolo SIMBOLOL
)");
  ASSERT_TRUE(LeggiTuttiMasters());
  EXPECT_EQ(EOD_RicercaTit(1, "DUP"), 4);  // the higher entry index
  EXPECT_EQ(EOD_RicercaTit(1, "AAA"), 1);  // a blank symbol hides nothing
  EXPECT_EQ(EOD_RicercaTit(1, "ZZZ"), 5);
  // Symbols alike in their first 8 characters, or ending there, are told apart.
  EXPECT_EQ(EOD_RicercaTit(1, "SIMBOLOLUNGO1"), 7);
  EXPECT_EQ(EOD_RicercaTit(1, "SIMBOLOLUNGO2"), 6);
  EXPECT_EQ(EOD_RicercaTit(1, "SIMBOLOL"), 8);
  // The index row is sorted by symbol, with the later entry first among equals (DUP/4 before
  // DUP/2). The blank symbol of entry 3 has no row, and SIMBOLOL sorts before its longer
  // extensions.
  std::vector<std::string> riga;
  for (const VoceLista& v : Lista()[1]) riga.push_back(v.Simbolo + "/" + std::to_string(v.Voce));
  EXPECT_EQ(riga, (std::vector<std::string>{"AAA/1", "DUP/4", "DUP/2", "SIMBOLOL/8", "SIMBOLOLUNGO1/7",
                                            "SIMBOLOLUNGO2/6", "ZZZ/5"}));
}

TEST_F(EODMaster, MilleCinquecentoCartelle) {
  std::string d;
  // Names C10001 to C11500 have equal length, so their text order is their numeric order and
  // folder i is the one holding Si.
  for (int i = 1; i <= 1500; ++i)
    d += "cartella C" + std::to_string(10000 + i) + "\ntitolo S" + std::to_string(i) + "\ntitolo COMUNE\n";
  CreaFixtureMS(radice_, d);
  ASSERT_TRUE(LeggiTuttiMasters());
  ASSERT_EQ(NumCartelle(), 1500);
  for (int i = 1; i <= 1500; ++i) {
    ASSERT_EQ(EOD_RicercaTit(i, "S" + std::to_string(i)), 1) << i;
    ASSERT_EQ(EOD_RicercaTit(i, "COMUNE"), 2) << i;
  }
}

// The index against a sorted model: the slot added last comes first among equal symbols.
TEST_F(EODMaster, IndiceControModello) {
  // Fixed seed, so every run plays the same sequence of operations.
  std::mt19937 caso(7);
  std::vector<VoceLista> modello;
  // No MASTER is loaded: the index is driven directly through AddaLista, TogliLista and
  // CambiaLista for folder 3.
  const int m = 3;
  auto inserisci = [&](const std::string& s, int e) {
    // Inserting before the first symbol that is not smaller puts the new slot ahead of its equals:
    // adding DUP as entry 5 next to DUP/2 gives DUP/5, DUP/2.
    auto it = std::find_if(modello.begin(), modello.end(), [&](const VoceLista& v) { return v.Simbolo >= s; });
    modello.insert(it, VoceLista{s, static_cast<int16_t>(e)});
  };
  int voci = 0;
  for (int passo = 0; passo < 4000; ++passo) {
    // One or two letters from A to F give only 42 distinct symbols, so duplicates are frequent.
    std::string s(1 + caso() % 2, 'A');
    for (char& c : s) c = static_cast<char>('A' + caso() % 6);
    int op = static_cast<int>(caso() % 3);
    // An empty index always gets an addition, so the removals and changes below never pick from
    // zero entries.
    if (op == 0 || voci == 0) {
      ++voci;
      AddaLista(s, m, voci);
      inserisci(s, voci);
    } else if (op == 1) {
      int e = 1 + static_cast<int>(caso() % static_cast<unsigned>(voci));
      // A removal renumbers every higher entry down by one, and the model mirrors that.
      TogliLista(m, e);
      modello.erase(std::find_if(modello.begin(), modello.end(), [&](const VoceLista& v) { return v.Voce == e; }));
      for (auto& v : modello)
        if (v.Voce > e) --v.Voce;
      --voci;
    } else {
      int e = 1 + static_cast<int>(caso() % static_cast<unsigned>(voci));
      // A changed entry keeps its number but is reinserted by its new symbol, so it goes ahead of
      // entries with the same symbol.
      ASSERT_TRUE(CambiaLista(m, e, s));
      modello.erase(std::find_if(modello.begin(), modello.end(), [&](const VoceLista& v) { return v.Voce == e; }));
      inserisci(s, e);
    }
    const auto& riga = Lista()[m];
    ASSERT_EQ(riga.size(), modello.size());
    for (size_t i = 0; i < riga.size(); ++i) {
      ASSERT_EQ(riga[i].Simbolo, modello[i].Simbolo);
      ASSERT_EQ(riga[i].Voce, modello[i].Voce);
    }
  }
  // An entry number past the folder's entries is refused with false.
  EXPECT_FALSE(CambiaLista(m, 9999, "X"));
}

// The folders of a symbol follow every change of the index rows: additions, removals, changed
// symbols and a folder sorted again.
TEST_F(EODMaster, CartelleDiUnSimbolo) {
  std::mt19937 caso(11);
  // Entry counts per folder 1 to 3; slot 0 stays unused.
  int voci[4] = {0, 0, 0, 0};
  const std::string simboli[] = {"A", "B", "C", "AB"};
  for (int passo = 0; passo < 3000; ++passo) {
    const int m = 1 + static_cast<int>(caso() % 3);
    const std::string s = simboli[caso() % 4];
    const int op = static_cast<int>(caso() % 3);
    if (op == 0 || voci[m] == 0) {
      AddaLista(s, m, ++voci[m]);
    } else if (op == 1) {
      // The post-decrement takes the modulus over the count before the removal, so the entry
      // removed lies between 1 and the old count.
      TogliLista(m, 1 + static_cast<int>(caso() % static_cast<unsigned>(voci[m]--)));
    } else {
      ASSERT_TRUE(CambiaLista(m, 1 + static_cast<int>(caso() % static_cast<unsigned>(voci[m])), s));
    }
    // Checked every seventh step only, to keep the run short.
    if (passo % 7 != 0) continue;
    for (const std::string& t : simboli) {
      std::vector<int32_t> attese;
      // Expected: every row of Lista() holding exactly t, in ascending folder order, so "A" must
      // not match rows holding only "AB".
      for (int32_t c = 0; c < static_cast<int32_t>(Lista().size()); ++c)
        if (std::any_of(Lista()[c].begin(), Lista()[c].end(), [&](const VoceLista& v) { return v.Simbolo == t; }))
          attese.push_back(c);
      ASSERT_EQ(CartelleConSimbolo(t), attese) << t << " at step " << passo;
    }
  }
}

TEST_F(EODMaster, TogliECambia) {
  CreaFixtureMS(radice_, "cartella A\ntitolo AAA\ntitolo MMM\ntitolo CCC\ntitolo DDD\ntitolo EEE\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  // Removing entry 3 (CCC) moves DDD and EEE down to 3 and 4.
  TogliLista(1, 3);
  EXPECT_EQ(EOD_RicercaTit(1, "DDD"), 3);
  EXPECT_EQ(EOD_RicercaTit(1, "EEE"), 4);
  EXPECT_EQ(EOD_RicercaTit(1, "CCC"), -1);
  // Changing entry 1 keeps its number: ZZZ becomes entry 1, MMM stays entry 2 and AAA is gone.
  ASSERT_TRUE(CambiaLista(1, 1, "ZZZ"));
  EXPECT_EQ(EOD_RicercaTit(1, "MMM"), 2);
  EXPECT_EQ(EOD_RicercaTit(1, "ZZZ"), 1);
  EXPECT_EQ(EOD_RicercaTit(1, "AAA"), -1);
}

// Each float is converted with MBFDaIEEE and stored through ScriviU32 in its own 4 bytes.
std::string Mbf(std::initializer_list<float> v) {
  std::string b;
  for (float f : v) {
    b += std::string(4, '\0');
    ScriviU32(b, b.size() - 4, MBFDaIEEE(f));
  }
  return b;
}

// The default search converts 20- and 24-byte records into 28-byte records of 7 fields.
TEST_F(EODMaster, TrasformaLayoutVecchi) {
  CreaFixtureMS(radice_, R"(
cartella A
titolo V20 lung=20
barra 20150102 0 11 9 10 500
barra 20150105 0 12 10 0 600
barra 20150106 0 13 11 12 700
titolo V24 lung=24
barra 20150102 10 11 9 10 500
barra 20150105 10 12 10 11 600
)");
  // Reserved word of the old header: carried into the new one.
  std::string v20 = LeggiTutto(R("A/F1.DAT"));
  v20[0] = 0x12;
  ScriviTutto(R("A/F1.DAT"), v20);
  ASSERT_TRUE(LeggiTuttiMasters());
  ASSERT_EQ(EOD_RicercaTit(1, "V20"), 1);
  // Expected V20 file: 4 header bytes carrying the reserved 0x12 and a count of 3, padded to 28
  // bytes, then two 7-field records ending in 0. The 20150105 bar, whose fourth price is 0, is
  // absent.
  std::string atteso = std::string("\x12\0\x03\0", 4) + std::string(24, '\0') +
                       Mbf({1150102, 0, 11, 9, 10, 500, 0}) + Mbf({1150106, 0, 13, 11, 12, 700, 0});
  EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), atteso);
  ASSERT_EQ(EOD_RicercaTit(1, "V24"), 2);
  EXPECT_EQ(LeggiTutto(R("A/F2.DAT")), std::string("\0\0\x03\0", 4) + std::string(24, '\0') +
                                           Mbf({1150102, 10, 11, 9, 10, 500, 0}) +
                                           Mbf({1150105, 10, 12, 10, 11, 600, 0}));
  // The conversion leaves no F1.tmp behind.
  EXPECT_FALSE(fs::exists(R("A/F1.tmp")));
  // The MASTER now says 28 bytes and 7 fields; dates unchanged.
  std::string m = LeggiTutto(R("A/MASTER"));
  // Byte 3 of an entry is its record length and byte 4 its field count; 106 is where entry 2
  // starts.
  EXPECT_EQ(m[53 + 3], 28);
  EXPECT_EQ(m[53 + 4], 7);
  EXPECT_EQ(m[106 + 3], 28);
  EXPECT_EQ(Cartelle()[1].Voci[1].UltimaData, 1150106.0f);
}

TEST_F(EODMaster, LunghezzaImpossibileRifiutata) {
  CreaFixtureMS(radice_, "cartella A\ntitolo BAD lung=20\nbarra 20150102 0 11 9 10 500\n");
  std::string m = LeggiTutto(R("A/MASTER"));
  // A record length of 12 cannot be converted.
  m[53 + 3] = 12;
  ScriviTutto(R("A/MASTER"), m);
  std::string dati = LeggiTutto(R("A/F1.DAT"));
  ASSERT_TRUE(LeggiTuttiMasters());
  // The search must throw Errore 8760 naming the symbol, leave the data file untouched, and log an
  // 8766 line with the symbol padded with spaces.
  try {
    EOD_RicercaTit(1, "BAD");
    FAIL();
  } catch (const Errore& e) {
    EXPECT_EQ(e.Numero, 8760);
    EXPECT_EQ(e.Descrizione, "BAD");
  }
  EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), dati);
  EXPECT_NE(Log().find("Errore (8766) in EOD_RicercaTit: Errore durante la trasformazione del titolo BAD           "),
            std::string::npos)
      << Log();
}

TEST_F(EODMaster, MasterScrittoSenzaResiduiEReadOnly) {
  // The coda line leaves extra bytes after the entries.
  CreaFixtureMS(radice_, "cartella A\ntitolo AAA\ntitolo BBB\ncoda 0102030405\n");
  fs::permissions(R("A/MASTER"), fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(LeggiTuttiMasters());
  E_ScriviMaster(1);
  // Header plus two entries: the trailing bytes are gone.
  EXPECT_EQ(LeggiTutto(R("A/MASTER")).size(), 3u * 53);
  // The rewrite is expected to succeed even though the file lacks owner write permission, and to
  // leave it that way.
  EXPECT_EQ(fs::status(R("A/MASTER")).permissions() & fs::perms::owner_write, fs::perms::none);
}

// A count above the entries the file holds, a lost tail or a count no MASTER can have (read
// unsigned: 0x8000 and 0xFFFF), loads the entries present; a new entry written back keeps them.
TEST_F(EODMaster, MasterTroncatoCaricatoConLeVociPresenti) {
  for (int conta : {5, 0x8000, 0xFFFF}) {
    SCOPED_TRACE(conta);
    // A fresh root for each count, so no file carries over from the previous round.
    fs::remove_all(radice_);
    fs::create_directories(radice_);
    CreaFixtureMS(radice_, "cartella A\ntitolo AAA\ntitolo BBB\ntestata conta=" + std::to_string(conta) + "\n");
    ASSERT_TRUE(LeggiTuttiMasters());
    EXPECT_EQ(Cartelle()[1].Testata.NumeroVoci, 2);
    EXPECT_EQ(EOD_RicercaTit(1, "BBB"), 2);
    EXPECT_NE(Log().find("2 voci su " + std::to_string(conta)), std::string::npos);
    // Writing back and reloading must keep both entries and record a count of 2.
    E_ScriviMaster(1);
    ASSERT_TRUE(LeggiTuttiMasters());
    EXPECT_EQ(Cartelle()[1].Testata.NumeroVoci, 2);
    EXPECT_EQ(EOD_RicercaTit(1, "AAA"), 1);
  }
}

TEST_F(EODMaster, ScritturaFallitaRiportata) {
  CreaFixtureMS(radice_, "cartella A\ntitolo AAA\ncartella B\ntitolo BBB\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  std::string prima = LeggiTutto(R("A/MASTER"));
  fs::create_directory(R("A/MASTER.~tmp"));  // the temporary file cannot be made
  // Both folders now differ from disk, so both must be written.
  Cartelle()[1].Voci[1].Simbolo = TestoLargo("NEW", 14);
  Cartelle()[2].Voci[1].Simbolo = TestoLargo("NEW", 14);
  // The failure in A makes the call return false, but B is still written.
  EXPECT_FALSE(ScriviTuttiMaster());
  EXPECT_EQ(LeggiTutto(R("A/MASTER")), prima);
  // The symbol field starts at byte 36 of an entry.
  EXPECT_EQ(LeggiTutto(R("B/MASTER")).substr(53 + 36, 3), "NEW");
  EXPECT_NE(Log().find("ScriviTuttiMaster (open): "), std::string::npos);
  // The log names folder A and reports one file failed out of two.
  EXPECT_NE(Log().find("(" + R("A/") + ") 1/2 file: "), std::string::npos);
  try {
    E_ScriviMaster(1);
    FAIL();
  } catch (const Errore& e) {
    EXPECT_EQ(e.Numero, 8760);
    EXPECT_EQ(e.Descrizione, "Errore durante la scrittura del file: " + R("A/MASTER"));
  }
}

// Only a MASTER whose index changed since it was read or written is written again: the others
// already hold those bytes. One with stale bytes after its entries counts as changed.
TEST_F(EODMaster, ScriveSoloIMasterCambiati) {
  CreaFixtureMS(radice_, "cartella A\ntitolo AAA\ncartella B\ntitolo BBB\ncartella C\ntitolo CCC\ncoda 0102030405\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  // An unchanged inode shows that the file was not replaced.
  auto inode = [&](const char* c) {
    struct stat st;
    EXPECT_EQ(::stat(R(std::string(c) + "/MASTER").c_str(), &st), 0);
    return st.st_ino;
  };
  const std::string a = LeggiTutto(R("A/MASTER")) + "dopo";  // changed behind the load
  ScriviTutto(R("A/MASTER"), a);
  const auto inodeA = inode("A");
  Cartelle()[2].Voci[1].Simbolo = TestoLargo("NEW", 14);
  ASSERT_TRUE(ScriviTuttiMaster());
  // A was not rewritten, because its index is unchanged; the bytes appended after the load
  // survive.
  EXPECT_EQ(LeggiTutto(R("A/MASTER")), a);
  EXPECT_EQ(inode("A"), inodeA);
  EXPECT_EQ(LeggiTutto(R("B/MASTER")).substr(53 + 36, 3), "NEW");
  // C had trailing bytes when it was read, so it counts as changed and is rewritten as header plus
  // one entry.
  EXPECT_EQ(LeggiTutto(R("C/MASTER")).size(), 2u * 53);
  // Nothing changed since: nothing written.
  const auto inodeB = inode("B"), inodeC = inode("C");
  ASSERT_TRUE(ScriviTuttiMaster());
  EXPECT_EQ(inode("B"), inodeB);
  EXPECT_EQ(inode("C"), inodeC);
}

TEST_F(EODMaster, ScansioneSenzaCollegamentiECartelleIlleggibili) {
  CreaFixtureMS(radice_, "cartella A\ntitolo AAA\ncartella B/C\ntitolo CCC\ncartella D\ntitolo DDD\n");
  // A link to A and a link from A back to the root: neither may be listed or followed.
  fs::create_directory_symlink(R("A"), R("Link"));
  fs::create_directory_symlink(radice_, R("A/Ciclo"));
  // The super-user ignores permissions, so B stays readable and its subfolder is expected.
  bool radiceUtente = ::geteuid() == 0;
  if (!radiceUtente) fs::permissions(R("B"), fs::perms::none);
  ASSERT_TRUE(LeggiTuttiMasters());
  // Permissions are restored right after the scan, so cleanup can remove B.
  if (!radiceUtente) fs::permissions(R("B"), fs::perms::owner_all);
  std::vector<std::string> nomi;
  for (int32_t m = 1; m <= NumCartelle(); ++m) nomi.push_back(Cartelle()[m].Nome);
  if (radiceUtente) {
    EXPECT_EQ(nomi, (std::vector<std::string>{"A", "B\\C", "D"}));
  } else {
    EXPECT_EQ(nomi, (std::vector<std::string>{"A", "D"}));
    EXPECT_NE(Log().find("ScannaCartella: impossibile leggere la cartella " + R("B")), std::string::npos);
  }
  // With no work folder the load must return false and log that the folder was not found.
  SvuotaDatabase();
  Stato().TCartella = R("manca");
  EXPECT_FALSE(LeggiTuttiMasters());
  EXPECT_NE(Log().find("LEGGITUTTIMASTERS: Cartella " + R("manca") + " non trovata"), std::string::npos);
}

// The scan of a work folder ends whatever it holds: the folders more than 32 folders below the work
// folder are not listed (told once in the log), so a group folder more than 33 folders below it is
// neither taken nor found, for the folder list as for the search of a database; a folder mounted
// inside itself is listed once.
TEST_F(EODMaster, ScansioneLimitataInProfonditaENeiGiri) {
  struct Caso {
    size_t livelli;  // the group folder so many folders below the work folder
    bool trovata;
  } casi[] = {{1, true}, {2, true}, {33, true}, {34, false}, {40, false}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.livelli);
    SvuotaDatabase();
    fs::remove_all(radice_);
    fs::create_directories(radice_);
    // Starts each case without the Programma.log left by the previous case.
    fs::remove(P("Programma.log"));
    std::string percorso = "L1";
    for (size_t i = 2; i <= c.livelli; ++i) percorso += "/L" + std::to_string(i);
    CreaFixtureMS(radice_, "cartella VICINA\ntitolo V1\ncartella " + percorso + "\ntitolo P1\n");
    ASSERT_TRUE(LeggiTuttiMasters());
    std::vector<std::string> nomi;
    for (int32_t m = 1; m <= NumCartelle(); ++m) nomi.push_back(Cartelle()[m].Nome);
    std::string nome = percorso;
    std::replace(nome.begin(), nome.end(), '/', '\\');
    // The nested name, beginning "L1", sorts before VICINA.
    const std::vector<std::string> attesi =
        c.trovata ? std::vector<std::string>{nome, "VICINA"} : std::vector<std::string>{"VICINA"};
    EXPECT_EQ(nomi, attesi);
    std::vector<std::string> gruppi = CartelleDiGruppo(radice_);
    std::sort(gruppi.begin(), gruppi.end());
    EXPECT_EQ(gruppi, attesi);
    const std::string troppo = "oltre 32 livelli sotto la cartella di lavoro: le sue sottocartelle non sono analizzate";
    size_t dette = 0;
    for (const std::string& r : RigheLog()) dette += r.find(troppo) != std::string::npos;
    // The depth warning appears once when levels are 33 or more: at 33 the folder is still found,
    // but what lies below it is not scanned.
    EXPECT_EQ(dette, c.livelli >= 33 ? 1u : 0u);
  }
  // A folder of the work folder on which the work folder itself is mounted again.
  if (::geteuid() != 0) GTEST_SKIP() << "a mount needs the super-user";
  SvuotaDatabase();
  fs::remove_all(radice_);
  CreaFixtureMS(radice_, "cartella A\ntitolo AAA\ncartella B\ntitolo BBB\n");
  fs::create_directories(R("A/giro"));
  // Bind-mounts the root inside its own folder A, making a cycle for the scan.
  ASSERT_EQ(std::system(("mount --bind '" + radice_ + "' '" + R("A/giro") + "'").c_str()), 0);
  const bool letto = LeggiTuttiMasters();
  std::vector<std::string> gruppi = CartelleDiGruppo(radice_);
  // Unmounted before the assertions, so a failing check does not leave the mount in place.
  std::system(("umount '" + R("A/giro") + "'").c_str());
  std::sort(gruppi.begin(), gruppi.end());
  ASSERT_TRUE(letto);
  std::vector<std::string> nomi;
  for (int32_t m = 1; m <= NumCartelle(); ++m) nomi.push_back(Cartelle()[m].Nome);
  EXPECT_EQ(nomi, (std::vector<std::string>{"A", "B"}));
  // The log must say that a folder is mounted inside itself.
  EXPECT_NE(Log().find("montata dentro s"), std::string::npos);
  EXPECT_EQ(gruppi, (std::vector<std::string>{"A", "B"}));
}

TEST_F(EODMaster, OrdinamentoPerNome) {
  CreaFixtureMS(radice_, "cartella A\ntitolo S1 nome=Zeta\ntitolo S2 nome=Alfa\ntitolo S3 nome=Mi\n"
                         "cartella B\ntitolo S1 nome=Alfa\ntitolo S2 nome=Beta\n");
  // B is already in name order (Alfa, Beta), so with sorting on its bytes must stay unchanged.
  std::string b = LeggiTutto(R("B/MASTER"));
  Stato().EOrdinamento = true;
  ASSERT_TRUE(LeggiTuttiMasters());
  ASSERT_TRUE(ScriviTuttiMaster());
  std::string a = LeggiTutto(R("A/MASTER"));
  // The name field starts at byte 7 of an entry; Alfa now comes first and Mi second.
  EXPECT_EQ(a.substr(53 + 7, 4), "Alfa");
  EXPECT_EQ(a.substr(106 + 7, 2), "Mi");
  EXPECT_EQ(a[53], 2);  // the entry moved whole, file number included
  // S1 (Zeta) sorts last, so it becomes entry 3.
  EXPECT_EQ(EOD_RicercaTit(1, "S1"), 3);
  EXPECT_EQ(LeggiTutto(R("B/MASTER")), b);
}

TEST_F(EODMaster, RicercaSenzaTrasformareENomiRelativi) {
  CreaFixtureMS(radice_, "cartella A\ntitolo V20 lung=20\nbarra 20150102 0 11 9 10 500\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  const std::string dati = LeggiTutto(R("A/F1.DAT")), master = LeggiTutto(R("A/MASTER"));
  // With the third argument false the entry is found but not converted: the data file, the MASTER
  // and the record length of 20 stay as they were.
  EXPECT_EQ(EOD_RicercaTit(1, "V20", false), 1);
  EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), dati);
  EXPECT_EQ(LeggiTutto(R("A/MASTER")), master);
  EXPECT_EQ(Cartelle()[1].Voci[1].LunghezzaRecord, 20);

  struct Caso {
    const char* cartella;
    const char* radice;
    const char* nome;
  } casi[] = {
      {"/srv/Dati/A", "/srv/Dati", "A"},       {"/srv/Dati/A/B", "/srv/Dati", "A\\B"},
      {"/srv/Dati//A", "/srv/Dati/", "A"},     {"/A/B", "/", "A\\B"},
      {"/srv/Dati", "/srv/Dati", ""},          {"/srv/DatiAltri/A", "/srv/Dati", ""},
  };
  for (const Caso& c : casi) EXPECT_EQ(NomeRelativo(c.cartella, c.radice), c.nome) << c.cartella << " " << c.radice;
}

}  // namespace
