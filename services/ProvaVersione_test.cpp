#include "services/ProvaVersione.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Supporto.h"

namespace {

namespace fs = std::filesystem;

class RegistroProva : public CartellaProva {};

// A record that names no plain file of the program folder can never be acted on: it is set aside
// once with a log line, the programs stay as they are, and the next start finds no trial. A
// record of plain names is acted on as usual, never set aside.
TEST_F(RegistroProva, UnRegistroCheNonNominaFileDellaCartellaVaDaParteUnaVolta) {
  struct Caso {
    const char* nome;
    std::string exe, vecchio;
    bool scartato;
  };
  const Caso casi[] = {
      {"EXE fuori dalla cartella", "../Programma", "Programma.old", true},
      {"VECCHIO con una barra", "Programma", "sotto/Programma.old", true},
      {"EXE vuoto", "", "Programma.old", true},
      {"EXE uguale a VECCHIO", "Programma", "Programma", true},
      {"nomi semplici", "Programma", "Programma.old", false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ScriviTutto(P("Programma"), "in uso");
    ProvaVersione prova;
    prova.ver = "v4.0.40";
    prova.exe = c.exe;
    prova.vecchio = c.vecchio;
    ASSERT_TRUE(ScriviProva(prova));
    const std::string record = LeggiTutto(PercorsoProva());

    const EsitoRipristino r = RipristinaProvaInterrotta();
    EXPECT_EQ(r.tipo == EsitoRipristino::Tipo::Scartata, c.scartato) << r.riga;
    EXPECT_NE(r.tipo, EsitoRipristino::Tipo::NonRiuscita) << r.riga;
    EXPECT_FALSE(fs::exists(PercorsoProva()));
    EXPECT_EQ(LeggiTutto(P("Programma")), "in uso");
    EXPECT_EQ(fs::exists(PercorsoProva() + ".scartato"), c.scartato);
    if (c.scartato) {
      EXPECT_EQ(LeggiTutto(PercorsoProva() + ".scartato"), record);
      EXPECT_NE(LeggiTutto(P("Updater.log")).find("messo da parte come " + PercorsoProva() + ".scartato"),
                std::string::npos);
    }
    const EsitoRipristino dopo = RipristinaProvaInterrotta();
    EXPECT_EQ(dopo.tipo, EsitoRipristino::Tipo::Nessuna);
    EXPECT_EQ(dopo.riga, "");
    fs::remove(PercorsoProva() + ".scartato");
    fs::remove(P("Updater.log"));
  }
}

}  // namespace
