// Placing a new end-of-day security: the choice of folder among full folders and their overflow
// folders (including the ones that cannot be made), the file number against a header that lies,
// the new entry on disk, and the three readers of a data file.
#include "database/EOD_Tit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "database/EOD_Master.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;

namespace {

class EODTit : public CartellaDatabase {
 protected:
  int32_t Numero(const std::string& nome) const {
    for (int32_t m = 1; m <= NumCartelle(); ++m)
      if (Cartelle()[static_cast<size_t>(m)].Nome == nome) return m;
    return -1;
  }
};

// A folder of n securities S1..Sn.
std::string Piena(const std::string& nome, int n) {
  std::string d = "cartella " + nome + "\n";
  for (int i = 1; i <= n; ++i) d += "titolo S" + std::to_string(i) + "\n";
  return d;
}

TEST_F(EODTit, SceltaDellaCartellaDiTroppoPieno) {
  struct Caso {
    const char* nome;
    std::vector<std::pair<const char*, int>> cartelle;
    const char* bersaglio;
    const char* ostacolo;  // "file:<name>" a file where the folder should go, "master:<name>" an unlisted MASTER
    const char* attesa;    // the folder used, or "" for a refusal
  } casi[] = {
      {"254 voci: c'e' posto", {{"Azioni", 254}}, "Azioni", "", "Azioni"},
      {"255 voci: nuova Azioni1", {{"Azioni", 255}}, "Azioni", "", "Azioni1"},
      {"suffisso piu' alto con posto", {{"Azioni", 255}, {"Azioni1", 100}}, "Azioni", "", "Azioni1"},
      {"suffisso piu' alto pieno", {{"Azioni", 255}, {"Azioni1", 100}, {"Azioni2", 255}}, "Azioni", "", "Azioni3"},
      {"Azioni1 piena come bersaglio", {{"Azioni", 10}, {"Azioni1", 255}}, "Azioni1", "", "Azioni11"},
      {"sottocartella", {{"Azioni/Italia", 255}}, "Azioni\\Italia", "", "Azioni\\Italia1"},
      {"Azioni5Bis non e' della famiglia", {{"Azioni", 255}, {"Azioni5Bis", 10}}, "Azioni", "", "Azioni1"},
      {"MASTER gia' presente", {{"Azioni", 255}}, "Azioni", "master:Azioni1", ""},
      {"cartella impossibile", {{"Azioni", 255}}, "Azioni", "file:Azioni1", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(radice_);
    std::string d;
    for (auto& [nome, n] : c.cartelle) d += Piena(nome, n);
    CreaFixtureMS(radice_, d);
    ASSERT_TRUE(LeggiTuttiMasters());
    std::string ostacolo = c.ostacolo;
    std::string masterPrima;
    if (ostacolo.rfind("file:", 0) == 0) ScriviTutto(R(ostacolo.substr(5)), "x");
    if (ostacolo.rfind("master:", 0) == 0) {
      CreaFixtureMS(radice_, Piena(ostacolo.substr(7), 3));
      masterPrima = LeggiTutto(R(ostacolo.substr(7) + "/MASTER"));
    }
    const int32_t cartellePrima = NumCartelle();
    int32_t m = Numero(c.bersaglio);
    std::string simbolo = "nuovo";
    int32_t e = EOD_TIT_Aggiungi(simbolo, "Nuovo titolo", m, 1240105.0f);
    if (std::string(c.attesa).empty()) {
      EXPECT_EQ(e, 0);
      EXPECT_EQ(NumCartelle(), cartellePrima) << "no folder stays in the list";
      EXPECT_NE(Log().find("INSER (EOD_TIT_Aggiungi): Impossibile aggiungere Nuovo titolo (master=-1, file=-1)"),
                std::string::npos);
      if (!masterPrima.empty()) {
        EXPECT_NE(Log().find("ERRORE: " + R(ostacolo.substr(7)) + "/: impossibile creare la cartella"), std::string::npos);
        ASSERT_TRUE(ScriviTuttiMaster());
        EXPECT_EQ(LeggiTutto(R(ostacolo.substr(7) + "/MASTER")), masterPrima);
      }
      continue;
    }
    ASSERT_GT(e, 0) << Log();
    EXPECT_EQ(Cartelle()[static_cast<size_t>(m)].Nome, c.attesa);
    EXPECT_EQ(simbolo, "NUOVO");
    if (NumCartelle() > cartellePrima) {
      EXPECT_NE(Log().find("MASTER: nuova cartella creata --> " + Cartelle()[static_cast<size_t>(m)].Percorso),
                std::string::npos);
    }
    // Once the MASTER files are written (after the update file), a fresh load finds the
    // security where it went.
    ASSERT_TRUE(ScriviTuttiMaster());
    ASSERT_TRUE(LeggiTuttiMasters());
    int32_t m2 = Numero(c.attesa);
    ASSERT_GT(m2, 0);
    EXPECT_EQ(EOD_RicercaTit(m2, "NUOVO"), e);
  }
}

TEST_F(EODTit, NumeroDiFileMaiGiaUsato) {
  struct Caso {
    const char* nome;
    std::vector<int> usati;
    int massimo;       // the header's highest file number
    int atteso;        // the file number given
    int massimoDopo;   // the header afterwards
  } casi[] = {
      {"header giusto", {1, 2, 3}, 3, 4, 4},
      {"header basso: salta i numeri usati", {1, 2, 3, 4, 5, 7}, 3, 6, 6},
      {"header a 255: il piu' basso libero", {1, 2, 250}, 255, 3, 255},
      {"nessun numero libero sopra l'header", {250, 251, 252, 253, 254, 255, 1}, 249, 2, 249},
      {"header negativo", {1}, -4, 2, 2},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(radice_);
    std::string d = "cartella A\n";
    for (int n : c.usati) d += "titolo T" + std::to_string(n) + " file=" + std::to_string(n) + "\n";
    d += "testata conta=" + std::to_string(c.usati.size()) + " max=" + std::to_string(c.massimo) + "\n";
    CreaFixtureMS(radice_, d);
    // A stale data file of the number to be given.
    ScriviTutto(R("A/f" + std::to_string(c.atteso) + ".dat"), std::string(100, 'z'));
    ASSERT_TRUE(LeggiTuttiMasters());
    int32_t m = 1;
    std::string s = "N";
    int32_t e = EOD_TIT_Aggiungi(s, "N", m, 1240105.0f);
    ASSERT_EQ(e, static_cast<int32_t>(c.usati.size()) + 1);
    const RecordMaster& r = Cartelle()[1].Voci[static_cast<size_t>(e)];
    EXPECT_EQ(r.NumeroFile, c.atteso);
    EXPECT_EQ(Cartelle()[1].Testata.MassimoFile, c.massimoDopo);
    std::string vuoto(28, '\0');
    vuoto[2] = 1;
    EXPECT_EQ(LeggiTutto(R("A/f" + std::to_string(c.atteso) + ".dat")), vuoto);
  }
  // The full folder of 255 different numbers cannot take one more anywhere but an overflow folder.
  fs::remove_all(radice_);
  CreaFixtureMS(radice_, Piena("A", 254));
  ASSERT_TRUE(LeggiTuttiMasters());
  EXPECT_EQ(RicercaFileLibero(1), 255);
}

TEST_F(EODTit, VoceNuovaSuDisco) {
  CreaFixtureMS(radice_, "cartella A\ntitolo X\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  int32_t m = 1;
  std::string s = "abcdefghijklmnopq";
  const std::string prima = LeggiTutto(R("A/MASTER"));
  ASSERT_EQ(EOD_TIT_Aggiungi(s, "Un nome piu' lungo di sedici", m, 1240105.0f), 2);
  EXPECT_EQ(s, "ABCDEFGHIJKLMNOPQ");
  // The data file is there at once; the MASTER is written with the rest of the update file.
  EXPECT_EQ(LeggiTutto(R("A/F2.DAT")), std::string("\0\0\1\0", 4) + std::string(24, '\0'));
  EXPECT_EQ(LeggiTutto(R("A/MASTER")), prima);
  ASSERT_TRUE(ScriviTuttiMaster());
  std::string master = LeggiTutto(R("A/MASTER"));
  ASSERT_EQ(master.size(), 3u * 53);
  RecordMaster r = DecodificaRecordMaster(std::string_view(master).substr(106, 53));
  EXPECT_EQ(r.NumeroFile, 2);
  EXPECT_EQ(r.TipoFile[0], 101);
  EXPECT_EQ(r.LunghezzaRecord, 28);
  EXPECT_EQ(r.NumeroCampi, 7);
  EXPECT_EQ(r.Nome, "Un nome piu' lun");
  EXPECT_EQ(r.Simbolo, "ABCDEFGHIJKLMN");
  EXPECT_EQ(r.PrimaData, 1240105.0f);
  EXPECT_EQ(r.UltimaData, 1240105.0f);
  EXPECT_EQ(r.Periodicita, 'D');
  EXPECT_EQ(DecodificaTestataMaster(master).NumeroVoci, 2);
  EXPECT_EQ(EOD_RicercaTit(1, "ABCDEFGHIJKLMN"), 2);
  // Folder 0, no folder: refused with the placement's own line.
  m = 0;
  std::string t = "nuovo0";
  EXPECT_EQ(EOD_TIT_Aggiungi(t, "Senza cartella", m, 1240105.0f), 0);
  EXPECT_NE(Log().find("INSER (EOD_TIT_Aggiungi): Impossibile aggiungere Senza cartella (master=0, file=-1)"),
            std::string::npos);
  // A folder number beyond the list: the error of the placement.
  m = 9;
  try {
    EOD_TIT_Aggiungi(s, "N", m, 0);
    ADD_FAILURE();
  } catch (const Errore& e) {
    EXPECT_EQ(e.Numero, 8766);
    EXPECT_EQ(e.Sorgente, "EOD_TIT_Aggiungi");
    EXPECT_EQ(e.Descrizione, "Impossibile aggiungere il titolo ABCDEFGHIJKLMNOPQ");
  }
}

// While a RinvioFileDati scope lives the new entry's data file waits: written whole once with the
// bytes given, or empty when the scope ends; a file that cannot be written takes its entry out.
TEST_F(EODTit, FileDatiRinviati) {
  CreaFixtureMS(radice_, "cartella A\ntitolo X\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  std::string vuoto(28, '\0');
  vuoto[2] = 1;
  ScriviTutto(R("A/f3.dat"), "avanzo");  // left over under another case
  fs::create_directories(R("A/F5.DAT"));  // no file can take its place
  {
    RinvioFileDati rinvio;
    int32_t m = 1;
    for (const char* t : {"B", "C", "D", "E"}) {
      std::string s = t;
      ASSERT_GT(EOD_TIT_Aggiungi(s, t, m, 1240105.0f), 0);
    }
    EXPECT_FALSE(EOD_TIT_FileRinviato(1, 1));
    for (int32_t e = 2; e <= 5; ++e) EXPECT_TRUE(EOD_TIT_FileRinviato(1, e)) << e;
    EXPECT_FALSE(fs::exists(R("A/F2.DAT")));
    EOD_TIT_ScriviFileRinviato(1, 2, "dati di B");
    EXPECT_FALSE(EOD_TIT_FileRinviato(1, 2));
    EXPECT_EQ(LeggiTutto(R("A/F2.DAT")), "dati di B");
    EOD_TIT_ScriviFileRinviato(1, 2, "di nuovo");  // no longer noted: nothing
    EXPECT_EQ(LeggiTutto(R("A/F2.DAT")), "dati di B");
    EXPECT_THROW(EOD_TIT_ScriviFileRinviato(1, 5, "x"), Errore);
    EXPECT_TRUE(EOD_TIT_FileRinviato(1, 5));
  }
  EXPECT_EQ(LeggiTutto(R("A/f3.dat")), vuoto);
  EXPECT_FALSE(fs::exists(R("A/F3.DAT")));  // the file left over was replaced under its own name
  EXPECT_EQ(LeggiTutto(R("A/F4.DAT")), vuoto);
  EXPECT_NE(Log().find("file dati di E non scritto"), std::string::npos);
  EXPECT_EQ(Cartelle()[1].Testata.NumeroVoci, 4);
  EXPECT_EQ(EOD_RicercaTit(1, "E"), -1);
  EXPECT_EQ(EOD_RicercaTit(1, "D"), 4);
  EXPECT_FALSE(EOD_TIT_FileRinviato(1, 3));
  // Without the scope the empty file is written at once.
  int32_t m = 1;
  std::string s = "F";
  ASSERT_EQ(EOD_TIT_Aggiungi(s, "F", m, 1240105.0f), 5);
  EXPECT_FALSE(EOD_TIT_FileRinviato(1, 5));
  EXPECT_EQ(LeggiTutto(R("A/F6.DAT")), vuoto);
}

TEST_F(EODTit, LettoriDelFileDati) {
  auto barra = [](float data, float chiusura) {
    RecordBarra b;
    b.Data = data;
    b.Chiusura = chiusura;
    return CodificaRecordBarra(b);
  };
  std::string testata(28, '\0');
  testata[2] = 3;
  struct Caso {
    const char* nome;
    std::string byte;
    float primaData, ultimaData;
    int32_t conta;
  } casi[] = {
      {"solo testata", std::string(28, '\0').replace(2, 1, 1, '\1'), 0, 0, 1},
      {"due barre", testata + barra(1150102, 1) + barra(1150105, 2), 1150102, 1150105, 3},
      {"data negativa", testata + barra(-5, 1) + barra(1150105, 2), 0, 1150105, 3},
      {"record finale parziale", testata + barra(1150102, 1) + barra(1150105, 2) + "xyz", 1150102, 1150105, 3},
      {"file vuoto", "", 0, 0, 0},
      {"conteggio oltre 32767", std::string(28, '\0').replace(2, 2, "\xff\xff"), 0, 0, 65535},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ScriviTutto(P("F1.DAT"), c.byte);
    FileDati f(P("F1.DAT"));
    EXPECT_EQ(EOD_TIT_LeggiPrimoDato(f).Data, c.primaData);
    EXPECT_EQ(EOD_TIT_LeggiUltimoDato(f).Data, c.ultimaData);
    EXPECT_EQ(EOD_TIT_NumeroRecord(f), c.conta);
  }
}

// The open data file keeps its length and its first bytes: what it reads after its own writes,
// and what another handle reads, is what the file holds, for writes inside, across and past the
// kept bytes of a short or a long file.
TEST_F(EODTit, FileDatiLeggeCioCheScrive) {
  struct Scrittura {
    uint64_t dove;
    std::string byte;
  };
  struct Caso {
    const char* nome;
    size_t lunghezza;
    std::vector<Scrittura> scritture;
  } casi[] = {
      {"testata sola, una barra accodata", 28, {{28, std::string(28, 'b')}, {0, std::string(28, 't')}}},
      {"testata e barra in una", 28, {{0, std::string(56, 'u')}}},
      {"a cavallo della testa", 200, {{50, std::string(30, 'x')}}},
      {"oltre la fine con un buco", 20, {{100, "zz"}}},
      {"corto, poi dentro la testa", 10, {{12, "ab"}, {0, "c"}}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    std::string atteso(c.lunghezza, '\0');
    for (size_t i = 0; i < atteso.size(); ++i) atteso[i] = static_cast<char>('0' + i % 10);
    ScriviTutto(P("F1.DAT"), atteso);
    FileDati f(P("F1.DAT"));
    f.Leggi(0, std::min<size_t>(c.lunghezza, 4));  // the head is read before the writes
    for (const Scrittura& w : c.scritture) {
      f.Scrivi(w.dove, w.byte);
      if (atteso.size() < w.dove + w.byte.size()) atteso.resize(w.dove + w.byte.size(), '\0');
      atteso.replace(w.dove, w.byte.size(), w.byte);
    }
    EXPECT_EQ(f.Lunghezza(), atteso.size());
    EXPECT_EQ(f.Leggi(0, atteso.size()), atteso);
    for (uint64_t da = 0; da < atteso.size(); da += 7)
      EXPECT_EQ(f.Leggi(da, std::min<size_t>(9, atteso.size() - da)), atteso.substr(da, 9)) << da;
    EXPECT_EQ(LeggiTutto(P("F1.DAT")), atteso);
    EXPECT_THROW(f.Leggi(atteso.size() - 1, 2), Errore);
  }
}

}  // namespace
