/*
 * Checks how Installazione.ini reaches the state returned by Stato(). LeggiInstallazione fills its
 * fields and the Installazione map, ValoreInstallazione answers single keys, and
 * ScriviInstallazione writes a file that reads back the same. StatoFileInstallazione,
 * MotivoFileInstallazione and ValoriInstallazioneMancanti report how the last read went. Each test
 * writes the file under P(...) first, then reads it, then compares the state and the log lines.
 */
#include "services/Installazione.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

class InstallazioneProva : public CartellaProva {};

// A read with no file returns false and clears a value left by an earlier read; CodiceUtente is
// set to "vecchio" first so that a field left unchanged would show.
TEST_F(InstallazioneProva, FileMancante) {
  Stato().CodiceUtente = "vecchio";
  EXPECT_FALSE(LeggiInstallazione());
  EXPECT_EQ(Stato().CodiceUtente, "");
  EXPECT_TRUE(Stato().ElencoModuli.empty());
  EXPECT_NE(Log().find("Installazione.ini non disponibile"), std::string::npos);
}

TEST_F(InstallazioneProva, ChiaviMancantiEModuli) {
  // The file is named in lower case with an upper-case extension, yet the read succeeds, so the
  // name is found whatever its case. Only the keys of [INSTALLAZIONE] are taken: ChiaveCodifica
  // under [ALTRA] is ignored and stays empty.
  ScriviTutto(P("installazione.INI"),
              "[INSTALLAZIONE]\r\nCodiceUtente=AB12345\r\nElencoModuli= EOD, INTRA,,FX \r\n"
              "HTTPUrlServer1=http://127.0.0.1:1/\r\nAltro=x\r\nUrlSitoFornitore=http://sito\r\n"
              "NomeServizio1=Analisi\r\n[ALTRA]\r\nChiaveCodifica=no\r\n");
  EXPECT_TRUE(LeggiInstallazione());
  EXPECT_EQ(Stato().CodiceUtente, "AB12345");
  // " EOD, INTRA,,FX " gives three names: each item is trimmed, and the empty one between the two
  // commas is dropped.
  EXPECT_EQ(Stato().ElencoModuli, (std::vector<std::string>{"EOD", "INTRA", "FX"}));
  EXPECT_EQ(Stato().HTTPUrlServer1, "http://127.0.0.1:1/");
  EXPECT_EQ(Stato().ChiaveCodifica, "");
  EXPECT_EQ(Stato().Installazione.at("Altro"), "x");
  // Six, one for each key of [INSTALLAZIONE], the unknown Altro among them.
  EXPECT_EQ(Stato().Installazione.size(), 6u);
  EXPECT_EQ(ValoreInstallazione("NomeServizio1"), "Analisi");
  // A key absent from the file gives an empty string, not an error.
  EXPECT_EQ(ValoreInstallazione("UrlServizio1"), "");
  // Every missing value the program uses is named, the provider's after the core ones; the two
  // hidden services' keys are not.
  EXPECT_EQ(RigheLog(), (std::vector<std::string>{"Installazione.ini: manca il valore HTTPUrlServer2",
                                                  "Installazione.ini: manca il valore DestinatarioNotifiche",
                                                  "Installazione.ini: manca il valore ChiaveCodifica",
                                                  "Installazione.ini: manca il valore UrlDocumenti",
                                                  "Installazione.ini: manca il valore UrlServizio1",
                                                  "Installazione.ini: manca il valore UrlServizio2",
                                                  "Installazione.ini: manca il valore NomeServizio2",
                                                  "Installazione.ini: manca il valore UrlServerFondi"}));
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
  // Every provider key gets a value, so the read that follows has nothing missing to log.
  for (const char* chiave : ChiaviFornitore) v.Altri[chiave] = std::string("valore di ") + chiave;
  ASSERT_TRUE(ScriviInstallazione(v));
  // The written file is readable and writable by its owner alone, with no group or other bits.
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
  // Neither the write nor the read may copy the user code into the log.
  EXPECT_EQ(Log().find("ZX98765"), std::string::npos);
}

// What a download cycle needs of the installation, and how the file was found: every missing value
// named at once, a key with nothing after "=" as missing as an absent one, the notification
// address named with the others but never alone; a file that is not there or cannot be read is
// told apart from one that lacks values.
TEST_F(InstallazioneProva, ValoriMancantiEStatoDelFile) {
  const std::vector<std::pair<std::string, std::string>> tutti = {
      {"CodiceUtente", "AB12345"},     {"ElencoModuli", "eod"},           {"HTTPUrlServer1", "http://a/"},
      {"HTTPUrlServer2", "http://b/"}, {"DestinatarioNotifiche", "x@y"}, {"ChiaveCodifica", "k"}};
  // The whole file, with the keys given left out (nullptr) or given another value.
  auto file = [&](std::map<std::string, const char*> cambiati) {
    std::string t = "[INSTALLAZIONE]\r\n";
    for (const auto& [chiave, valore] : tutti) {
      auto it = cambiati.find(chiave);
      if (it == cambiati.end()) t += chiave + "=" + valore + "\r\n";
      else if (it->second) t += chiave + "=" + it->second + "\r\n";
    }
    return t;
  };
  // The full list of missing values, in the order they are reported, expected when no value can be
  // read at all.
  const std::vector<std::string> ogni = {"CodiceUtente",   "ElencoModuli",          "HTTPUrlServer1",
                                         "HTTPUrlServer2", "DestinatarioNotifiche", "ChiaveCodifica"};
  struct Caso {
    const char* cosa;
    std::optional<std::string> file;  // nothing: no file; "000": a file no one may read
    FileInstallazione stato;
    std::vector<std::string> mancanti;
  } casi[] = {
      {"complete", file({}), FileInstallazione::Letto, {}},
      {"the notification address alone", file({{"DestinatarioNotifiche", nullptr}}), FileInstallazione::Letto, {}},
      {"one", file({{"ChiaveCodifica", nullptr}}), FileInstallazione::Letto, {"ChiaveCodifica"}},
      {"several, with the address",
       file({{"CodiceUtente", nullptr}, {"ElencoModuli", ""}, {"DestinatarioNotifiche", nullptr},
             {"ChiaveCodifica", nullptr}}),
       FileInstallazione::Letto,
       {"CodiceUtente", "ElencoModuli", "DestinatarioNotifiche", "ChiaveCodifica"}},
      {"a value of blanks", file({{"HTTPUrlServer2", "  "}}), FileInstallazione::Letto, {"HTTPUrlServer2"}},
      {"modules of blanks and commas", file({{"ElencoModuli", " , ,"}}), FileInstallazione::Letto, {"ElencoModuli"}},
      {"another section", std::string("[ALTRA]\r\nCodiceUtente=AB12345\r\n"), FileInstallazione::Letto, ogni},
      {"no file", std::nullopt, FileInstallazione::Assente, ogni},
      {"not readable", std::string("000"), FileInstallazione::Illeggibile, ogni},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    // Each case starts with no file, also after the unreadable one, whose mode 0 does not stop its
    // removal because removal depends on the folder's permissions.
    fs::remove_all(P("Installazione.ini"));
    // For "000" a complete file is written, so that the only fault left is that it cannot be read.
    if (c.file) ScriviTutto(P("Installazione.ini"), *c.file == "000" ? file({}) : *c.file);
    if (c.file == "000") {
      // Permissions do not stop the super-user (the end-to-end tests try it as another user).
      if (::geteuid() == 0) continue;
      ::chmod(P("Installazione.ini").c_str(), 0);
    }
    LeggiInstallazione(false);
    EXPECT_EQ(StatoFileInstallazione(), c.stato);
    // Only an unreadable file carries a reason; it is printed if the check fails.
    EXPECT_EQ(MotivoFileInstallazione().empty(), c.stato != FileInstallazione::Illeggibile)
        << MotivoFileInstallazione();
    // Where no file was read, all six values are named, the notification address among them.
    EXPECT_EQ(ValoriInstallazioneMancanti(), c.mancanti);
  }
}
