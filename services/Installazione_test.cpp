#include "services/Installazione.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

class InstallazioneProva : public CartellaProva {};

TEST_F(InstallazioneProva, FileMancante) {
  Stato().CodiceUtente = "vecchio";
  EXPECT_FALSE(LeggiInstallazione());
  EXPECT_EQ(Stato().CodiceUtente, "");
  EXPECT_TRUE(Stato().ElencoModuli.empty());
  EXPECT_NE(Log().find("Installazione.ini non disponibile"), std::string::npos);
}

TEST_F(InstallazioneProva, ChiaviMancantiEModuli) {
  ScriviTutto(P("installazione.INI"),
              "[INSTALLAZIONE]\r\nCodiceUtente=AB12345\r\nElencoModuli= EOD, INTRA,,FX \r\n"
              "HTTPUrlServer1=http://127.0.0.1:1/\r\nAltro=x\r\nUrlSitoFornitore=http://sito\r\n"
              "NomeServizio1=Analisi\r\n[ALTRA]\r\nChiaveCodifica=no\r\n");
  EXPECT_TRUE(LeggiInstallazione());
  EXPECT_EQ(Stato().CodiceUtente, "AB12345");
  EXPECT_EQ(Stato().ElencoModuli, (std::vector<std::string>{"EOD", "INTRA", "FX"}));
  EXPECT_EQ(Stato().HTTPUrlServer1, "http://127.0.0.1:1/");
  EXPECT_EQ(Stato().ChiaveCodifica, "");
  EXPECT_EQ(Stato().Installazione.at("Altro"), "x");
  EXPECT_EQ(Stato().Installazione.size(), 6u);
  EXPECT_EQ(ValoreInstallazione("NomeServizio1"), "Analisi");
  EXPECT_EQ(ValoreInstallazione("UrlServizio1"), "");
  // Every missing value the program uses is named, the provider's after the core ones; the two
  // hidden services' keys are not.
  EXPECT_EQ(RigheLog(), (std::vector<std::string>{"Installazione.ini: manca il valore HTTPUrlServer2",
                                                  "Installazione.ini: manca il valore DestinatarioNotifiche",
                                                  "Installazione.ini: manca il valore ChiaveCodifica",
                                                  "Installazione.ini: manca il valore UrlDocumenti",
                                                  "Installazione.ini: manca il valore UrlServizio1",
                                                  "Installazione.ini: manca il valore UrlServizio2",
                                                  "Installazione.ini: manca il valore NomeServizio2"}));
}

TEST_F(InstallazioneProva, ScritturaELettura) {
  ValoriInstallazione v;
  v.CodiceUtente = "ZX98765";
  v.ElencoModuli = {"EOD", "INTRA"};
  v.HTTPUrlServer1 = "http://127.0.0.1:8080/a/";
  v.HTTPUrlServer2 = "http://127.0.0.1:8080/b/";
  v.DestinatarioNotifiche = "notifiche@esempio.invalid";
  v.ChiaveCodifica = "chiave";
  v.Altri["LogServer"] = "http://127.0.0.1:8080/log/";
  for (const char* chiave : ChiaviFornitore) v.Altri[chiave] = std::string("valore di ") + chiave;
  ASSERT_TRUE(ScriviInstallazione(v));
  EXPECT_EQ(fs::status(P("Installazione.ini")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(LeggiInstallazione());
  EXPECT_EQ(Stato().CodiceUtente, v.CodiceUtente);
  EXPECT_EQ(Stato().ElencoModuli, v.ElencoModuli);
  EXPECT_EQ(Stato().HTTPUrlServer2, v.HTTPUrlServer2);
  EXPECT_EQ(Stato().DestinatarioNotifiche, v.DestinatarioNotifiche);
  EXPECT_EQ(Stato().ChiaveCodifica, v.ChiaveCodifica);
  EXPECT_EQ(Stato().Installazione.at("LogServer"), "http://127.0.0.1:8080/log/");
  EXPECT_EQ(ValoreInstallazione("UrlDocumenti"), "valore di UrlDocumenti");
  EXPECT_TRUE(RigheLog().empty());
  EXPECT_EQ(Log().find("ZX98765"), std::string::npos);
}
