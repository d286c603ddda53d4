// The ticker list files without a window: the exact bytes written, round trips, the header and
// line variants a reader meets, what a failed reading keeps, the names of the saved lists.
#include "Quelex/ListaTicker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Codifica.h"
#include "services/Stato.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;
using namespace Quelex;

namespace {

class ListeTicker : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().NomeLog = "Quelex.log";
  }
};

std::string Testo(const std::vector<RigaLista>& righe) {
  std::string t;
  for (const RigaLista& r : righe) t += "[" + r.Simbolo + "|" + r.Descrizione + "|" + r.Cartella + "]";
  return t;
}

TEST_F(ListeTicker, ScritturaByteAByteEAndataERitorno) {
  const std::vector<RigaLista> righe = {
      {"ENI", "ENI SPA", "Borsa"},
      {"MI.XYZ", "Società, Fiat & C.", "Borsa\\Azioni"},
      {"eni", "Doppio in minuscolo", "Altro"},
      {"ENI", "Doppio", "Borsa"},
      {"ABC", "Il \"Sole\" 24", "Mercato, Estero"},
      {"\"X\",Y", "\"", ","},
  };
  ASSERT_TRUE(ScriviListaTicker("Mia", righe));
  EXPECT_EQ(LeggiTutto(P("Mia.lst")),
            "Lista Ticker\r\nENI,ENI SPA,Borsa\r\nMI.XYZ,\"Societ\xE0, Fiat & C.\",Borsa\\Azioni\r\n"
            "eni,Doppio in minuscolo,Altro\r\nENI,Doppio,Borsa\r\nABC,\"Il \"\"Sole\"\" 24\",\"Mercato, Estero\"\r\n"
            "\"\"\"X\"\",Y\",\"\"\"\",\",\"\r\n");
  // Duplicates in any letter case, commas and double quotes in any field come back as they were.
  const ListaLetta l = LeggiListaTicker("Mia");
  EXPECT_EQ(l.Esito, EsitoLettura::Letta);
  EXPECT_EQ(Testo(l.Righe), Testo(righe));
  // A rewrite replaces the file whole.
  ASSERT_TRUE(ScriviListaTicker("Mia", {{"A", "a", "F"}}));
  EXPECT_EQ(LeggiTutto(P("Mia.lst")), "Lista Ticker\r\nA,a,F\r\n");
  // A text cannot break its line in two.
  ASSERT_TRUE(ScriviListaTicker("Mia", {{"A", "due\r\nrighe", "F"}}));
  EXPECT_EQ(LeggiTutto(P("Mia.lst")), "Lista Ticker\r\nA,due  righe,F\r\n");
}

// A row names its security byte for byte: every byte a MASTER name or a folder name can hold,
// the five that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) and the other
// controls among them, is written as that byte and read back as the same text; only a line end
// (CR, LF) cannot stand inside a line.
TEST_F(ListeTicker, OgniByteDiUnNomeSiScriveETornaUguale) {
  std::vector<RigaLista> righe;
  std::string attesi = "Lista Ticker\r\n";
  for (int b = 0; b < 256; ++b) {
    if (b == '\r' || b == '\n' || b == ',' || b == '"') continue;  // commas and quotes: quoted, above
    const std::string byte(1, static_cast<char>(b));
    righe.push_back({DaWindows1252("S" + byte + "T"), DaWindows1252("Nome " + byte), DaWindows1252("C" + byte + "\\D")});
    attesi += "S" + byte + "T,Nome " + byte + ",C" + byte + "\\D\r\n";
  }
  ASSERT_TRUE(ScriviListaTicker("Byte", righe));
  EXPECT_EQ(LeggiTutto(P("Byte.lst")), attesi);
  const ListaLetta l = LeggiListaTicker("Byte");
  EXPECT_EQ(l.Esito, EsitoLettura::Letta);
  EXPECT_EQ(Testo(l.Righe), Testo(righe));
  // The symbol of a MASTER entry as the tree gives it, 0x8D inside.
  ASSERT_TRUE(ScriviListaTicker("Mia", {{DaWindows1252("A\x8D" "B"), DaWindows1252("Nome \x81\x8F\x90\x9D"), "Borsa"}}));
  EXPECT_EQ(LeggiTutto(P("Mia.lst")), "Lista Ticker\r\nA\x8D" "B,Nome \x81\x8F\x90\x9D,Borsa\r\n");
}

TEST_F(ListeTicker, VariantiDiLettura) {
  struct Caso {
    const char* byte;
    EsitoLettura esito;
    const char* righe;
    bool intestazione;
  } casi[] = {
      {"Lista Ticker\r\nA,a,F\r\n", EsitoLettura::Letta, "[A|a|F]", true},
      {"Lista Ticker\nA,a,F\nB,b,G", EsitoLettura::Letta, "[A|a|F][B|b|G]", true},
      {"Lista Ticker\r\n", EsitoLettura::Letta, "", true},
      {"Lista Ticker\r\nA,a,F\r\n\r\n\r\nB,b,G\r\n", EsitoLettura::Letta, "[A|a|F][B|b|G]", true},
      // Plain fields: the first three, further ones ignored.
      {"Lista Ticker\r\nA,a,b,c,F\r\n", EsitoLettura::Letta, "[A|a|b]", true},
      {"Lista Ticker\r\nA,\"x, y\",\"F, G\"\r\n", EsitoLettura::Letta, "[A|x, y|F, G]", true},
      {"Lista Ticker\r\nA,\"detto \"\"si\"\"\",F,altro\r\n", EsitoLettura::Letta, "[A|detto \"si\"|F]", true},
      {"Lista Ticker\r\n\"\",\"\",\"\"\r\n", EsitoLettura::Letta, "[||]", true},
      // A quote that does not enclose its whole field is plain text, as older files hold it.
      {"Lista Ticker\r\nA,\"Best\" Co,F\r\n", EsitoLettura::Letta, "[A|\"Best\" Co|F]", true},
      {"Lista Ticker\r\nA,\"aperto,F,G\r\n", EsitoLettura::Letta, "[A|\"aperto|F]", true},
      {"Lista Ticker\r\n\"A,B\",c\r\n", EsitoLettura::Interrotta, "", true},
      {"Lista Ticker\r\n A , a ,F\r\n", EsitoLettura::Letta, "[ A | a |F]", true},
      {"lista ticker\r\nA,a,F\r\n", EsitoLettura::NonValida, "", false},
      {"Lista Ticker \r\nA,a,F\r\n", EsitoLettura::NonValida, "", false},
      {"LISTA TICKER\r\n", EsitoLettura::NonValida, "", false},
      {"", EsitoLettura::Interrotta, "", false},
      {"Lista Ticker\r\nA,a,F\r\nB,b\r\nC,c,H\r\n", EsitoLettura::Interrotta, "[A|a|F]", true},
      {"Lista Ticker\r\nsolo\r\n", EsitoLettura::Interrotta, "", true},
  };
  for (const Caso& c : casi) {
    ScriviTutto(P("L.lst"), c.byte);
    const ListaLetta l = LeggiListaTicker("L");
    EXPECT_EQ(l.Esito, c.esito) << c.byte;
    EXPECT_EQ(Testo(l.Righe), c.righe) << c.byte;
    EXPECT_EQ(l.IntestazioneLetta, c.intestazione) << c.byte;
    EXPECT_EQ(l.Errore.empty(), c.esito != EsitoLettura::Interrotta) << c.byte;
  }
  ScriviTutto(P("L.lst"), "Lista Ticker\r\nA,a,F\r\nB,b\r\n");
  EXPECT_EQ(LeggiListaTicker("L").Errore, "Errore durante la lettura della lista L: la riga 3 ha meno di tre campi");
  EXPECT_EQ(LeggiListaTicker("Manca").Esito, EsitoLettura::NonEsiste);
}

TEST_F(ListeTicker, NomiEPercorsi) {
  ScriviTutto(P("Uno.lst"), "Lista Ticker\r\n");
  ScriviTutto(P("due.LST"), "Lista Ticker\r\nA,a,F\r\n");
  ScriviTutto(P("rotta.lst"), "Lista ticker\r\n");
  ScriviTutto(P("vuota.lst"), "");
  ScriviTutto(P("altro.txt"), "Lista Ticker\r\n");
  fs::create_directory(P("cartella.lst"));
  EXPECT_EQ(NomiListe(), (std::vector<std::string>{"due", "Uno"}));
  // An existing file is found whatever the letter case of its name, and rewritten there.
  EXPECT_TRUE(EsisteLista("DUE"));
  EXPECT_EQ(LeggiListaTicker("DUE").Righe.size(), 1u);
  ASSERT_TRUE(ScriviListaTicker("DUE", {{"B", "b", "G"}}));
  EXPECT_EQ(LeggiTutto(P("due.LST")), "Lista Ticker\r\nB,b,G\r\n");
  EXPECT_FALSE(fs::exists(P("DUE.lst")));
  // A name that is no file name of the program folder names no list.
  for (const char* nome : {"", "../fuori", "a/b"}) {
    EXPECT_FALSE(PercorsoLista(nome).has_value()) << nome;
    EXPECT_FALSE(ScriviListaTicker(nome, {{"A", "a", "F"}})) << nome;
    EXPECT_EQ(LeggiListaTicker(nome).Esito, EsitoLettura::NonEsiste) << nome;
  }
  EXPECT_FALSE(fs::exists(fs::path(cartella_).parent_path() / "fuori.lst"));
}

TEST_F(ListeTicker, UnSalvataggioFallitoLasciaLaListaDiPrima) {
  ScriviTutto(P("Mia.lst"), "Lista Ticker\r\nA,a,F\r\n");
  // The new copy cannot be created: a folder stands where it would go.
  fs::create_directory(P("Mia.lst.~tmp"));
  EXPECT_FALSE(ScriviListaTicker("Mia", {{"B", "b", "G"}}));
  EXPECT_EQ(LeggiTutto(P("Mia.lst")), "Lista Ticker\r\nA,a,F\r\n");
  EXPECT_NE(LeggiTutto(P("Quelex.log")).find("SalvaLista: impossibile scrivere"), std::string::npos);
}

}  // namespace
