#include "services/mRegistro.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

// A configuration folder of the test's own.
class Registro : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    ::setenv("XDG_CONFIG_HOME", P("config").c_str(), 1);
    file_ = P("config/QRVA/registry");
  }
  std::string file_;
};

TEST_F(Registro, PrimaScritturaCreaLaChiave) {
  EXPECT_EQ(FileRegistro(), file_);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(LeggiValoreRegistro("PRIMA")));
  EXPECT_FALSE(fs::exists(P("config")));  // reading creates nothing

  ScriviValoreRegistro("PRIMA", "OK");
  ScriviValoreRegistro("WKD", "/dati/borsa è\\qui");
  ScriviValoreRegistro("PRIMA", "OK2");
  EXPECT_EQ(TestoValore(LeggiValoreRegistro("PRIMA")), "OK2");
  EXPECT_EQ(TestoValore(LeggiValoreRegistro("prima")), "OK2");  // names ignore letter case
  EXPECT_EQ(std::get<std::string>(LeggiValoreRegistro("WKD")), "/dati/borsa è\\qui");
  EXPECT_EQ(LeggiTutto(file_), "[HKEY_CURRENT_USER\\SOFTWARE\\QRVA]\r\nPRIMA=REG_SZ:OK2\r\n"
                               "WKD=REG_SZ:/dati/borsa \xe8\\\\qui\r\n");
  struct stat st;
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file_ + ".~tmp"));
}

// The first-run marker belongs to the work folder the histories were offered to: another folder
// is still offered them, the same folder under another spelling (a trailing "/", "..", a symbolic
// link, the empty name of the program folder) is not. A marker from before folders were named
// counts for every folder.
TEST_F(Registro, StoriciPrimaOffertiAUnaCartella) {
  fs::create_directories(P("a/b"));
  fs::create_directories(P("c"));
  fs::create_directory_symlink(P("a"), P("link"));
  EXPECT_FALSE(StoriciPrimaOffertiA(P("a")));
  EXPECT_FALSE(fs::exists(file_));  // reading creates nothing
  SegnaStoriciPrimaOffertiA(P("a"));
  SegnaStoriciPrimaOffertiA(P("a/"));  // once in the list
  SegnaStoriciPrimaOffertiA("");       // the program folder
  struct Caso {
    std::string cartella;
    bool offerti;
  } casi[] = {
      {P("a"), true}, {P("a/"), true}, {P("a/b/.."), true}, {P("link"), true}, {P(""), true},
      {"", true},     {P("c"), false}, {P("a/b"), false},   {P("nuova"), false},
  };
  for (const Caso& c : casi) EXPECT_EQ(StoriciPrimaOffertiA(c.cartella), c.offerti) << c.cartella;
  EXPECT_EQ(TestoValore(LeggiValoreRegistro("PRIMA")), "OK");
  EXPECT_EQ(TestoValore(LeggiValoreRegistro("PRIMACARTELLE")), P("a") + "\n" + cartella_);
  // PRIMA alone, as written before the folders were named: every folder had the offer; any other
  // content: none had it.
  ScriviTutto(file_, "[HKEY_CURRENT_USER\\SOFTWARE\\QRVA]\r\nPRIMA=REG_SZ:OK\r\n");
  EXPECT_TRUE(StoriciPrimaOffertiA(P("c")));
  ScriviTutto(file_, "[HKEY_CURRENT_USER\\SOFTWARE\\QRVA]\r\nPRIMA=REG_SZ:NO\r\nPRIMACARTELLE=REG_SZ:" + P("c") +
                         "\r\n");
  EXPECT_FALSE(StoriciPrimaOffertiA(P("c")));
}

TEST_F(Registro, TipiDeiValori) {
  ChiaveRegistro chiave;
  ASSERT_EQ(ApriChiaveRegistro("HKEY_CURRENT_USER\\SOFTWARE\\Prova", false, chiave), 2);
  ASSERT_EQ(ApriChiaveRegistro("HKEY_CURRENT_USER\\SOFTWARE\\Prova", true, chiave), 0);

  struct Caso { std::string nome; long tipo; ValoreRegistro scritto; long statoScrittura; long statoLettura; ValoreRegistro letto; } casi[] = {
      {"testo", REG_SZ, std::string("a\r\nb"), 0, 0, std::string("a\r\nb")},
      {"vuoto", REG_SZ, std::string(""), 0, 0, std::string("")},
      {"numero", REG_DWORD, int32_t{-7}, 0, 0, int32_t{-7}},
      {"numeroDaTesto", REG_DWORD, std::string("2147483647"), 0, 0, int32_t{2147483647}},
      {"nonNumero", REG_DWORD, std::string("12a"), 87, 2, std::string("intatto")},
      {"altroTipo", REG_EXPAND_SZ, std::string("x"), 0, 2, std::string("intatto")},
      {"interoComeTesto", REG_SZ, int32_t{42}, 0, 0, std::string("42")},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(ScriviValoreChiave(chiave, c.nome, c.tipo, c.scritto), c.statoScrittura) << c.nome;
    ValoreRegistro v = std::string("intatto");
    EXPECT_EQ(LeggiValoreChiave(chiave, c.nome, v), c.statoLettura) << c.nome;
    EXPECT_EQ(v, c.letto) << c.nome;
  }

  // A value of another type stored in the file reads as nothing, with the value untouched.
  std::string testo = LeggiTutto(file_);
  ScriviTutto(file_, testo + "espanso=REG_EXPAND_SZ:%HOME%\r\n");
  ValoreRegistro v = int32_t{5};
  EXPECT_EQ(LeggiValoreChiave(chiave, "espanso", v), -1);
  EXPECT_EQ(v, ValoreRegistro(int32_t{5}));
  // Writing another value keeps it.
  EXPECT_EQ(ScriviValoreChiave(chiave, "dopo", REG_SZ, std::string("z")), 0);
  EXPECT_NE(LeggiTutto(file_).find("espanso=REG_EXPAND_SZ:%HOME%\r\n"), std::string::npos);
}

TEST_F(Registro, PercorsoDelBrowser) {
  ScriviTutto(P("bin/xdg-open"), "#!/bin/sh\n");
  ::chmod(P("bin/xdg-open").c_str(), 0755);
  ScriviTutto(P("vuota/xdg-open"), "non eseguibile");
  ::setenv("PATH", ("relativa:" + P("vuota") + ":" + P("bin")).c_str(), 1);
  EXPECT_EQ(PercorsoInternetExplorer(), P("bin/xdg-open"));
  ::setenv("PATH", P("vuota").c_str(), 1);
  EXPECT_EQ(PercorsoInternetExplorer(), "");
}
