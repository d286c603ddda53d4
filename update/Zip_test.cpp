// Extraction of the service's archives: traditional and AES encryption, stored folders, overwrite,
// deletion, failures that keep the archive, and entries that must never be written.
#include "update/Zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

namespace {

struct VoceProva {
  std::string nome;
  std::string contenuto;
  bool collegamento = false;
};

// An archive made with libzip; AES-256 with the password when it is not empty.
void CreaArchivioLibzip(const std::string& percorso, const std::vector<VoceProva>& voci,
                        const std::string& password = "") {
  int errore = 0;
  zip_t* z = zip_open(percorso.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errore);
  ASSERT_NE(z, nullptr);
  for (const auto& v : voci) {
    if (!v.nome.empty() && v.nome.back() == '/') {
      ASSERT_GE(zip_dir_add(z, v.nome.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    zip_source_t* s = zip_source_buffer(z, v.contenuto.data(), v.contenuto.size(), 0);
    zip_int64_t i = zip_file_add(z, v.nome.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0) << v.nome;
    if (v.collegamento)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    if (!password.empty()) {
      ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, password.c_str()), 0);
    }
  }
  ASSERT_EQ(zip_close(z), 0);
}

// An archive of stored (uncompressed) or deflated entries, without encryption.
void CreaArchivioSemplice(const std::string& percorso, const std::vector<VoceProva>& voci, bool comprimi) {
  int errore = 0;
  zip_t* z = zip_open(percorso.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errore);
  ASSERT_NE(z, nullptr);
  for (const auto& v : voci) {
    zip_source_t* s = zip_source_buffer(z, v.contenuto.data(), v.contenuto.size(), 0);
    zip_int64_t i = zip_file_add(z, v.nome.c_str(), s, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0) << v.nome;
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), comprimi ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// The names below the folder, temporary files included, but the log.
std::vector<std::string> Contenuto(const std::string& cartella) {
  std::vector<std::string> r;
  for (const auto& v : fs::recursive_directory_iterator(cartella))
    if (v.path().filename() != "Programma.log") r.push_back(fs::relative(v.path(), cartella).string());
  std::sort(r.begin(), r.end());
  return r;
}

// An archive made with the zip command's traditional encryption from the files of a folder.
void CreaArchivioZip(const std::string& sorgente, const std::string& archivio, const std::string& password) {
  std::string comando = "cd '" + sorgente + "' && zip -q -r -P '" + password + "' '" + archivio + "' .";
  ASSERT_EQ(std::system(comando.c_str()), 0);
}

class ZipProva : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().CodiceUtente = "AB12345";
    sorgente_ = P("sorgente");
    ScriviTutto(sorgente_ + "/DATI/MASTER", "nuovo master");
    ScriviTutto(sorgente_ + "/DATI/SUB/F1.DAT", std::string("\x00\x01\x02", 3));
    ScriviTutto(sorgente_ + "/20240102A.STT", "righe");
    fs::create_directories(sorgente_ + "/VUOTA");
  }
  std::string sorgente_;
};

TEST_F(ZipProva, EstraeCartelleSovrascriveEEliminaLArchivio) {
  struct Caso {
    const char* descrizione;
    bool aes;
    std::string codice;  // as stored in the installation
  };
  for (const Caso& c : {Caso{"tradizionale", false, "AB12345"}, Caso{"aes", true, "AB12345"},
                        Caso{"codice con spazi", false, "  AB12345 "}}) {
    SCOPED_TRACE(c.descrizione);
    std::string dest = P(std::string("dest-") + c.descrizione);
    ScriviTutto(dest + "/DATI/MASTER", "vecchio master");
    ::chmod((dest + "/DATI/MASTER").c_str(), 0444);
    std::string archivio = P("ARCH.zip");
    if (c.aes)
      CreaArchivioLibzip(archivio, {{"DATI/", ""}, {"DATI/MASTER", "nuovo master"},
                                    {"DATI/SUB/F1.DAT", std::string("\x00\x01\x02", 3)},
                                    {"20240102A.STT", "righe"}, {"VUOTA/", ""}}, "AB12345");
    else
      CreaArchivioZip(sorgente_, archivio, "AB12345");
    ::chmod(archivio.c_str(), 0444);
    Stato().CodiceUtente = c.codice;

    EXPECT_TRUE(UnzippaFile(archivio, false, dest, true));
    EXPECT_EQ(LeggiTutto(dest + "/DATI/MASTER"), "nuovo master");
    EXPECT_EQ(LeggiTutto(dest + "/DATI/SUB/F1.DAT"), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(LeggiTutto(dest + "/20240102A.STT"), "righe");
    EXPECT_TRUE(fs::is_directory(dest + "/VUOTA"));
    EXPECT_FALSE(fs::exists(archivio));
    EXPECT_FALSE(fs::exists(dest + "/DATI/MASTER.~unz"));
    EXPECT_NE(Log().find("Unzipping " + archivio + "...\r\n"), std::string::npos);
  }
}

TEST_F(ZipProva, NomeNudoNellaCartellaDelProgrammaEMessaggiNelloStato) {
  FinestraRegistrata finestra;
  ImpostaFinestra(&finestra);
  CreaArchivioZip(sorgente_, P("AGG.zip"), "AB12345");
  EXPECT_TRUE(UnzippaFile("AGG.zip", true));
  EXPECT_EQ(LeggiTutto(P("20240102A.STT")), "righe");
  EXPECT_EQ(finestra.stato, "");
  size_t messaggi = 0;
  for (const auto& c : finestra.chiamate)
    if (c.find("inflating: ") != std::string::npos) ++messaggi;
  EXPECT_EQ(messaggi, 1u);
  EXPECT_NE(TestoUnzip().find("inflating: " + P("20240102A.STT")), std::string::npos);
  // The program folder takes only update files: the folders are passed over with a line each.
  EXPECT_FALSE(fs::exists(P("DATI")));
  EXPECT_FALSE(fs::exists(P("VUOTA")));
  EXPECT_NE(Log().find("[AGG.zip]: voce inattesa ignorata: DATI/SUB/F1.DAT"), std::string::npos);
  // Not logged without logIt.
  EXPECT_EQ(Log().find("Unzipping"), std::string::npos);
}

TEST_F(ZipProva, FallimentiTengonoLArchivio) {
  struct Caso {
    const char* descrizione;
    std::string codice;
    std::string contenuto;  // replaces the archive's bytes when not empty
    std::string riga;
    std::string rigaAncheBuona = "";  // a second outcome that is just as right
  };
  // The traditional encryption checks a password by one byte of its random header, so about one
  // archive in 256 lets a wrong password through; the entry's CRC (error 7) then refuses the data.
  for (const Caso& c : {Caso{"password errata", "ZZ99999", "", "[ARCH.zip]: Unzip error n.27",
                             "[ARCH.zip]: Unzip error n.7"},
                        Caso{"senza password", "", "", "[ARCH.zip]: Unzip error n.26"},
                        Caso{"non un archivio", "AB12345", "PK questo non e' uno zip", "[ARCH.zip]: Unzip error n.19"}}) {
    SCOPED_TRACE(c.descrizione);
    std::string archivio = P("ARCH.zip");
    CreaArchivioZip(sorgente_, archivio, "AB12345");
    if (!c.contenuto.empty()) ScriviTutto(archivio, c.contenuto);
    Stato().CodiceUtente = c.codice;
    std::string dest = P(std::string("dest-") + c.descrizione);
    fs::create_directories(dest);
    EXPECT_FALSE(UnzippaFile(archivio, false, dest, false));
    EXPECT_TRUE(fs::exists(archivio));
    auto righe = RigheLog();
    ASSERT_GE(righe.size(), 2u);
    if (righe.back() != c.rigaAncheBuona) {
      EXPECT_EQ(righe.back(), c.riga);
    }
    if (righe.back() == "[ARCH.zip]: Unzip error n.27") {
      EXPECT_NE(righe[righe.size() - 2].find("Wrong password"), std::string::npos);
    }
    // The library's own text stands on the line before.
    EXPECT_EQ(righe[righe.size() - 2].rfind("[ARCH.zip]: ", 0), 0u);
    EXPECT_FALSE(fs::exists(dest + "/20240102A.STT"));
  }
  EXPECT_FALSE(UnzippaFile("MANCA.zip", false));
  EXPECT_EQ(RigheLog().back(), "File da unzippare inesistente: " + P("MANCA.zip"));
}

TEST_F(ZipProva, VociOstiliRifiutateSenzaScrivereNulla) {
  fs::create_directories(P("altrove"));
  fs::create_directories(P("dest"));
  fs::create_directory_symlink(P("altrove"), P("dest/link"));
  struct Caso {
    const char* descrizione;
    VoceProva voce;
    std::string cartella;  // destination, empty = the program folder
  };
  for (const Caso& c : {Caso{"risale", {"../fuori.txt", "x"}, P("dest")},
                        Caso{"risale dentro", {"A/../../fuori.txt", "x"}, P("dest")},
                        Caso{"assoluto", {"/tmp/fuori.txt", "x"}, P("dest")},
                        Caso{"rovescio", {"..\\fuori.txt", "x"}, P("dest")},
                        Caso{"collegamento", {"innocuo", "/etc/passwd", true}, P("dest")},
                        Caso{"attraverso un link", {"link/fuori.txt", "x"}, P("dest")},
                        Caso{"eseguibile", {"Programma", "ELF"}, ""},
                        Caso{"updater", {"updater", "ELF"}, ""},
                        Caso{"impostazioni", {"Programma.INI", "[GEN]"}, ""},
                        Caso{"installazione", {"Installazione.ini", "[INSTALLAZIONE]"}, ""}}) {
    SCOPED_TRACE(c.descrizione);
    std::string archivio = P("OSTILE.zip");
    CreaArchivioLibzip(archivio, {{"prima.STT", "buona"}, c.voce});
    EXPECT_FALSE(UnzippaFile(archivio, false, c.cartella, false));
    EXPECT_TRUE(fs::exists(archivio));
    std::string dest = c.cartella.empty() ? cartella_ : c.cartella;
    EXPECT_FALSE(fs::exists(dest + "/prima.STT"));
    EXPECT_FALSE(fs::exists(P("fuori.txt")));
    EXPECT_FALSE(fs::exists(P("altrove/fuori.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("dest/innocuo"))));
    EXPECT_FALSE(fs::exists(P("Programma")));
    EXPECT_NE(Log().find("voce rifiutata"), std::string::npos);
  }
  // The same names are ordinary files below any other folder.
  CreaArchivioLibzip(P("OK.zip"), {{"Programma.ini", "[GEN]"}, {"sub/Updater", "x"}});
  EXPECT_TRUE(UnzippaFile("OK.zip", false, P("dest"), false));
  EXPECT_EQ(LeggiTutto(P("dest/Programma.ini")), "[GEN]");
}

TEST_F(ZipProva, UnaVoceGuastaNonLasciaNullaDellArchivio) {
  // A later entry's stored bytes are damaged: its CRC fails after the first entry was written.
  const std::string guasta(5000, 'g');
  struct Caso {
    std::string cartella;  // destination, empty = the program folder
    std::string storico;   // the module folder of a history archive
    std::vector<VoceProva> voci;
  } casi[] = {{"", "", {{"A.STT", "nuovo"}, {"B.STT", guasta}, {"C.STT", "terzo"}}},
              {P("lavoro"), "MOD", {{"MOD/A.STT", "nuovo"}, {"MOD/NUOVA/B.DAT", guasta}}}};
  for (const Caso& c : casi) {
    const std::string dest = c.cartella.empty() ? cartella_ : c.cartella;
    SCOPED_TRACE(dest);
    ScriviTutto(dest + (c.storico.empty() ? "" : "/" + c.storico) + "/A.STT", "vecchio");
    const std::vector<std::string> prima = Contenuto(dest);
    const std::string archivio = P("lavoro-GUASTO.zip");
    CreaArchivioSemplice(archivio, c.voci, false);
    std::string b = LeggiTutto(archivio);
    b[b.find(guasta) + 2500] = 'X';
    ScriviTutto(archivio, b);
    EXPECT_FALSE(UnzippaFile(archivio, false, c.cartella, false, c.storico));
    EXPECT_TRUE(fs::exists(archivio));
    fs::remove(archivio);
    // The old file as it was, no temporary file, no folder made for the archive.
    EXPECT_EQ(Contenuto(dest), prima);
    EXPECT_EQ(LeggiTutto(dest + (c.storico.empty() ? "" : "/" + c.storico) + "/A.STT"), "vecchio");
    EXPECT_NE(Log().find("[lavoro-GUASTO.zip]: Unzip error n.7"), std::string::npos) << Log();
  }
}

// A file entry named like a folder of the archive, in either order, or like a folder already
// there, fails the archive before any file replaces its old one.
TEST_F(ZipProva, FileColNomeDiUnaCartellaNonLasciaNulla) {
  const std::string dest = P("lavoro");
  ScriviTutto(dest + "/MOD/A.DAT", "vecchio");
  fs::create_directories(dest + "/MOD/ESISTE");
  const std::vector<std::string> prima = Contenuto(dest);
  const std::vector<std::vector<VoceProva>> casi = {
      {{"MOD/A.DAT", "nuovo"}, {"MOD/X/Y.DAT", "y"}, {"MOD/X", "file"}},
      {{"MOD/A.DAT", "nuovo"}, {"MOD/X", "file"}, {"MOD/X/Y.DAT", "y"}},
      {{"MOD/A.DAT", "nuovo"}, {"MOD/ESISTE", "file"}}};
  for (const auto& voci : casi) {
    SCOPED_TRACE(voci[1].nome);
    const std::string archivio = P("lavoro-CARTELLA.zip");
    CreaArchivioSemplice(archivio, voci, false);
    EXPECT_FALSE(UnzippaFile(archivio, false, dest, false, "MOD"));
    EXPECT_TRUE(fs::exists(archivio));
    fs::remove(archivio);
    EXPECT_EQ(Contenuto(dest), prima);
    EXPECT_EQ(LeggiTutto(dest + "/MOD/A.DAT"), "vecchio");
    EXPECT_NE(Log().find("voce rifiutata (nome di una cartella): "), std::string::npos) << Log();
  }
}

// A folder of the archive that cannot be made whole (a part longer than a name may be) fails the
// archive after its parents were made: they go again, as the folders of any failed extraction.
TEST_F(ZipProva, CartellaFattaAMetaRimossa) {
  const std::string dest = P("lavoro");
  ScriviTutto(dest + "/MOD/MASTER", "vecchio");
  const std::vector<std::string> prima = Contenuto(dest);
  const std::string archivio = P("lavoro-LUNGO.zip");
  CreaArchivioLibzip(archivio, {{"MOD/NUOVA/" + std::string(300, 'x') + "/", ""}, {"MOD/A.DAT", "dati"}});
  EXPECT_FALSE(UnzippaFile(archivio, false, dest, false, "MOD"));
  EXPECT_TRUE(fs::exists(archivio));
  EXPECT_EQ(Contenuto(dest), prima);
  EXPECT_NE(Log().find("cartella non creata: "), std::string::npos) << Log();
}

TEST_F(ZipProva, LimitiDiEspansione) {
  struct Caso {
    const char* descrizione;
    std::vector<VoceProva> voci;
    std::string bugiarda;    // entry whose declared size is changed
    uint32_t dichiarata;
    std::string motivo;
  };
  const std::string zeri(65u << 20, '\0');  // 65 MiB that deflate to some 65 KB
  const Caso casi[] = {
      {"bomba vera", {{"A.STT", "prima"}, {"BOMBA.STT", zeri}}, "", 0, "si espande a"},
      {"dimensione dichiarata enorme", {{"A.STT", "prima"}, {"B.STT", "piccolo"}}, "B.STT", 0xF0000000u,
       "si espande a 4026531845 byte, oltre il limite di 67108864"},
      {"piu' byte dei dichiarati", {{"A.STT", "prima"}, {"B.STT", std::string(200000, 'b')}}, "B.STT", 1000,
       "voce rifiutata (piu' byte dei 1000 dichiarati): B.STT"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.descrizione);
    const std::string archivio = P("BOMBA.zip");
    CreaArchivioSemplice(archivio, c.voci, true);
    if (!c.bugiarda.empty()) {
      ASSERT_TRUE(DichiaraDimensioneZip(archivio, c.bugiarda, c.dichiarata));
    }
    const std::vector<std::string> prima = Contenuto(cartella_);
    EXPECT_FALSE(UnzippaFile(archivio, false));
    EXPECT_EQ(Contenuto(cartella_), prima);
    EXPECT_NE(Log().find(c.motivo), std::string::npos) << Log();
    fs::remove(archivio);
  }
}

TEST_F(ZipProva, PasswordTagliataPerIlBufferDellaLibreria) {
  Stato().CodiceUtente = "  " + std::string(300, 'k') + " ";
  EXPECT_EQ(UnzipPassword(), std::string(253, 'k'));
  EXPECT_EQ(UnzipPassword(10), std::string(9, 'k'));
  Stato().CodiceUtente = " AB 12 ";
  EXPECT_EQ(UnzipPassword(), "AB 12");
}

// Entry names flagged as UTF-8 are taken as stored; every other name is Windows-1252, the
// encoding of the system's files, whatever its bytes look like.
TEST_F(ZipProva, NomiSenzaUTF8LettiComeWindows1252) {
  const std::string archivio = P("NOMI.zip");
  int errore = 0;
  zip_t* z = zip_open(archivio.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errore);
  ASSERT_NE(z, nullptr);
  const std::string x = "x";
  struct {
    std::string nome;
    zip_flags_t codifica;
    std::string estratto;
  } casi[] = {
      {"Citt\xE0.STT", ZIP_FL_ENC_GUESS, "Città.STT"},   // a Windows name: no flag
      {"Per\xC3\xB9.STT", ZIP_FL_ENC_UTF_8, "Perù.STT"},  // flagged as UTF-8
  };
  for (const auto& c : casi)
    ASSERT_GE(zip_file_add(z, c.nome.c_str(), zip_source_buffer(z, x.data(), x.size(), 0), c.codifica), 0);
  ASSERT_EQ(zip_close(z), 0);
  EXPECT_TRUE(UnzippaFile(archivio, false, P("dest"), false));
  for (const auto& c : casi) EXPECT_EQ(LeggiTutto(P("dest/" + c.estratto)), "x") << c.estratto;
}

}  // namespace
