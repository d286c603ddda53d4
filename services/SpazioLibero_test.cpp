#include "services/SpazioLibero.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/Percorsi.h"
#include "services/ProvaVersione.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

namespace {

class SpazioLibero : public CartellaProva {
 protected:
  uint64_t Blocchi(const std::string& nome) const {
    struct stat st;
    return ::lstat(P(nome).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
  }
};

// The leftovers of the program's updates are named, and only they: its kept executable, its dated
// backups, a download cut short and the temporary files of a copy or an extraction. A file freed
// only with a name that is not a leftover (a backup that is a second name of the program) is not
// named, one file with two leftover names is counted once, and neither the kept executable nor the
// file the new version runs under is a leftover while that version is on trial.
TEST_F(SpazioLibero, SiNominanoSoloGliAvanziDegliAggiornamenti) {
  const std::string dati(20000, 'x');
  for (const char* nome : {"Borsa", "Borsa.old", "Borsa_20261216", "Borsa_20261217.~tmp", "Borsa.old.~tmp",
                           "Borsa.nuovo", "20261220A.STT.~unz0", "Borsa_2026121", "Borsa_2026121x", "Borsa.ini",
                           "Borsa.log", "20261220A.zip", "Quelex.old", "Quelex_20261216", "Borsa.ini.~tmp",
                           "Borsa.nuovo.~tmp", "a.~unzx", "Borsa_202612160"})
    ScriviTutto(P(nome), dati);
  fs::create_directories(P("Borsa_20261201"));  // a folder is no leftover
  fs::create_hard_link(P("Borsa.old"), P("Borsa_20261215"));
  fs::create_hard_link(P("Borsa"), P("Borsa_20261214"));
  fs::create_symlink(P("Borsa.old"), P("Borsa_20261213"));
  SpazioMancante s;
  s.cartella = cartella_;
  TrovaRimovibili(s, cartella_, "Borsa");
  EXPECT_EQ(s.cartellaProgramma, cartella_);
  EXPECT_EQ(s.rimovibili, (std::vector<std::string>{"20261220A.STT.~unz0", "Borsa.nuovo", "Borsa.old", "Borsa.old.~tmp",
                                                     "Borsa_20261215", "Borsa_20261216", "Borsa_20261217.~tmp"}));
  EXPECT_EQ(s.liberabili, 6 * Blocchi("Borsa.old"));
  EXPECT_GT(s.liberabili, 0u);

  ScriviTutto(PercorsoProva(), "[PROVA]\r\n");
  TrovaRimovibili(s, cartella_, "Borsa");
  EXPECT_EQ(s.rimovibili, (std::vector<std::string>{"20261220A.STT.~unz0", "Borsa.old.~tmp", "Borsa_20261216",
                                                     "Borsa_20261217.~tmp"}));
  EXPECT_EQ(s.liberabili, 4 * Blocchi("Borsa.old"));
}

TEST_F(SpazioLibero, MegaByte) {
  struct Caso {
    uint64_t byte;
    int lingua;
    const char* testo;
  } casi[] = {{0, 1, "0 MB"},           {1, 1, "0,1 MB"},          {1, 2, "0.1 MB"},
              {64ull << 20, 1, "64 MB"}, {(70ull << 20) + (1 << 19), 1, "70,5 MB"},
              {(70ull << 20) + (1 << 19), 2, "70.5 MB"}, {(70ull << 20) + (1 << 19), 4, "70,5 MB"},
              {(1ull << 20) - 1, 1, "1 MB"}};
  for (const Caso& c : casi) EXPECT_EQ(MegaByte(c.byte, c.lingua), c.testo) << c.byte;
  // Rounded down or up to a tenth.
  const struct {
    uint64_t byte;
    Arrotondamento modo;
    const char* testo;
  } arrotondati[] = {{(64ull << 20) - 20000, Arrotondamento::Giu, "63,9 MB"},
                     {(64ull << 20) - 20000, Arrotondamento::Vicino, "64 MB"},
                     {(64ull << 20) + 5000, Arrotondamento::Su, "64,1 MB"},
                     {(64ull << 20) + 5000, Arrotondamento::Vicino, "64 MB"},
                     {64ull << 20, Arrotondamento::Su, "64 MB"},
                     {64ull << 20, Arrotondamento::Giu, "64 MB"},
                     {1, Arrotondamento::Giu, "0 MB"},
                     {1, Arrotondamento::Su, "0,1 MB"}};
  for (const auto& c : arrotondati) EXPECT_EQ(MegaByte(c.byte, 1, c.modo), c.testo) << c.byte;
}

// What is needed may hold the room to be left free for the data update, which the text names;
// two figures that would read the same when the room is short are rounded apart, what is needed
// up and what is free down.
TEST_F(SpazioLibero, LaRiservaSiNominaELeCifreNonSiConfondono) {
  SpazioMancante s;
  s.cartella = "/prog";
  s.servono = (64ull << 20) + 5000;
  s.riserva = 64ull << 20;
  s.liberi = (64ull << 20) - 20000;
  EXPECT_EQ(TestoSpazio(s, 1), "servono 64,1 MB in /prog, compresi 64 MB da lasciare liberi per l'aggiornamento dei "
                               "dati, e ne restano liberi 63,9 MB");
  s.riserva = 0;
  s.liberi = 40ull << 20;
  EXPECT_EQ(TestoSpazio(s, 2), "64 MB are needed in /prog and 40 MB are free");
}

// The disk a failed write names: the nearest existing folder of the first path in the text, with
// the reserve of a data update as what is needed only when less than it is free; none without a
// path.
TEST_F(SpazioLibero, IlDiscoDiUnaScritturaFallita) {
  ScriviTutto(P(NomeEseguibile() + ".old"), "vecchio");
  std::optional<SpazioMancante> s = SpazioDelGuasto("No space left on device: " + P("dati/AZIONI/F1.DAT"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->cartella, cartella_);
  EXPECT_GT(s->liberi, 0u);
  EXPECT_EQ(s->servono, s->liberi < kRiservaSpazio ? kRiservaSpazio : 0u);
  EXPECT_EQ(s->rimovibili, std::vector<std::string>{NomeEseguibile() + ".old"});
  fs::create_directories(P("dati"));
  s = SpazioDelGuasto("Disk quota exceeded (" + P("dati/20240102A.STT") + ")");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->cartella, P("dati"));
  for (const char* senza : {"No space left on device", "No space left on device (20240102A.STT)", "a/b: c"})
    EXPECT_FALSE(SpazioDelGuasto(senza).has_value()) << senza;
}

// What is needed, what is free, where, and what may be removed, in each language; a figure or a
// part that is not known is left out.
TEST_F(SpazioLibero, IlTestoDiceQuantoServeQuantoELiberoECosaTogliere) {
  SpazioMancante s;
  s.cartella = "/prog";
  s.disco = "/mnt/dati";
  s.servono = (70ull << 20) + (1 << 19);
  s.liberi = 12ull << 20;
  s.cartellaProgramma = "/prog";
  s.rimovibili = {"Programma.old", "Programma_20261217"};
  s.liberabili = 104ull << 20;
  EXPECT_EQ(TestoSpazio(s, 1),
            "servono 70,5 MB in /prog e ne restano liberi 12 MB (disco montato su /mnt/dati); si possono togliere "
            "da /prog Programma.old e Programma_20261217 (104 MB), lasciati dagli aggiornamenti del programma");
  EXPECT_EQ(TestoSpazio(s, 2),
            "70.5 MB are needed in /prog and 12 MB are free (disk mounted on /mnt/dati); Programma.old and "
            "Programma_20261217 (104 MB), left by the program's updates, may be removed from /prog");
  EXPECT_EQ(TestoSpazio(s, 4),
            "il faut 70,5 MB dans /prog et il en reste 12 MB de libres (disque monté sur /mnt/dati); on peut "
            "supprimer de /prog Programma.old et Programma_20261217 (104 MB), laissés par les mises à jour du "
            "programme");
  EXPECT_EQ(TestoSpazio(s, 3), TestoSpazio(s, 1));
  s.rimovibili.push_back("Programma.nuovo");
  EXPECT_NE(TestoSpazio(s, 1).find(" Programma.old, Programma_20261217 e Programma.nuovo ("), std::string::npos);
  s.rimovibili.clear();
  s.disco = "/prog";
  EXPECT_EQ(TestoSpazio(s, 1), "servono 70,5 MB in /prog e ne restano liberi 12 MB");
  s.servono = 0;
  s.disco.clear();
  EXPECT_EQ(TestoSpazio(s, 2), "12 MB are free in /prog");
}

// A shortage is measured only when the folder has less than what is needed.
TEST_F(SpazioLibero, SoloQuandoLoSpazioNonBasta) {
  ScriviTutto(P(NomeEseguibile() + ".old"), "vecchio");
  EXPECT_FALSE(SpazioInsufficiente(cartella_, 1).has_value());
  EXPECT_FALSE(SpazioInsufficiente(P("non c'è"), UINT64_MAX).has_value());
  std::optional<SpazioMancante> s = SpazioInsufficiente(cartella_, UINT64_MAX);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->cartella, cartella_);
  EXPECT_EQ(s->servono, UINT64_MAX);
  EXPECT_GT(s->liberi, 0u);
  EXPECT_FALSE(s->disco.empty());
  EXPECT_EQ(s->rimovibili, std::vector<std::string>{NomeEseguibile() + ".old"});
}

}  // namespace
