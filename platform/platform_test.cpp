#include <gtest/gtest.h>

#include <set>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Codifica.h"
#include "platform/Comandi.h"
#include "platform/Domande.h"
#include "platform/FileSystem.h"
#include "platform/Processi.h"
#include "platform/Sistema.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

TEST(Codifica, OgniByteSopravviveAlGiroCompleto) {
  std::string tutti;
  for (int b = 0; b < 256; ++b) tutti += static_cast<char>(b);
  EXPECT_EQ(AWindows1252(DaWindows1252(tutti)), tutti);
}

TEST(Codifica, TabellaDeiCaratteri) {
  struct Caso { std::string byte, utf8; } casi[] = {
      {"\x80", "€"}, {"\xe8", "è"}, {"\xe0", "à"}, {"\x92", "’"}, {"\x9c", "œ"}, {"abc", "abc"}};
  for (const auto& c : casi) {
    EXPECT_EQ(DaWindows1252(c.byte), c.utf8);
    EXPECT_EQ(AWindows1252(c.utf8), c.byte);
  }
  EXPECT_EQ(AWindows1252("日"), "?");
  EXPECT_EQ(AWindows1252("\xC3"), "?");      // a lead byte cut at the end
  EXPECT_EQ(AWindows1252("\xC3x"), "?x");
}

// What Windows-1252 cannot hold is found character by character: every character it holds passes
// (the 32 of 0x80..0x9F too), anything else is named once.
TEST(Codifica, CaratteriCheWindows1252NonTiene) {
  std::string tutti;
  for (int b = 1; b < 256; ++b) tutti += static_cast<char>(b);
  EXPECT_EQ(FuoriDaWindows1252(DaWindows1252(tutti)), "");
  struct Caso { std::string testo, fuori; } casi[] = {
      {"", ""},
      {"/home/u/dati_ü€", ""},
      {"/home/u/dati_ü€_日本", "日本"},
      {"日日x本", "日本"},
      {"Ω", "Ω"},
      {"😀/a", "😀"},
      {"a\xff" "b", "?"},   // not UTF-8
      {"\xC3", "?"},     // a lead byte cut at the end
      {"\u0153\u2026", ""},  // œ and … are held
  };
  for (const auto& c : casi) EXPECT_EQ(FuoriDaWindows1252(c.testo), c.fuori) << c.testo;
}

class FileSystemProva : public CartellaProva {};

TEST_F(FileSystemProva, ElencoOrdinatoSenzaMaiuscoleESenzaSeguireCollegamenti) {
  ScriviTutto(P("b.txt"), "1");
  ScriviTutto(P("A.txt"), "22");
  ScriviTutto(P("c/x"), "");
  ASSERT_EQ(::symlink("/", P("Link").c_str()), 0);
  auto voci = ElencaCartella(cartella_);
  ASSERT_EQ(voci.size(), 4u);
  EXPECT_EQ(voci[0].nome, "A.txt");
  EXPECT_EQ(voci[0].dimensione, 2u);
  EXPECT_EQ(voci[1].nome, "b.txt");
  EXPECT_TRUE(voci[2].cartella);
  EXPECT_EQ(voci[3].nome, "Link");
  EXPECT_TRUE(voci[3].collegamento);
  EXPECT_FALSE(voci[3].cartella);
  EsitoSistema esito;
  EXPECT_TRUE(ElencaCartella(P("manca"), &esito).empty());
  EXPECT_FALSE(esito);

  // The subfolders alone, in the same order; a link to a folder is not one.
  ScriviTutto(P("B/x"), "");
  ScriviTutto(P("a/x"), "");
  EXPECT_EQ(ElencaSottocartelle(cartella_, &esito), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_TRUE(esito);
  EXPECT_TRUE(ElencaSottocartelle(P("manca"), &esito).empty());
  EXPECT_FALSE(esito);
}

TEST_F(FileSystemProva, RicercaSenzaMaiuscole) {
  ScriviTutto(P("MASTER"), "");
  EXPECT_EQ(TrovaIgnorandoMaiuscole(cartella_, "master"), P("MASTER"));
  EXPECT_EQ(TrovaIgnorandoMaiuscole(cartella_, "MASTER"), P("MASTER"));
  EXPECT_FALSE(TrovaIgnorandoMaiuscole(cartella_, "EMASTER"));
}

TEST_F(FileSystemProva, SostituzioneConUnaRinomina) {
  ScriviTutto(P("f.ini"), "vecchio");
  ASSERT_TRUE(ScriviFileSostituendo(P("f.ini"), "nuovo", P("f.tmp"), 0600));
  EXPECT_EQ(LeggiTutto(P("f.ini")), "nuovo");
  EXPECT_FALSE(fs::exists(P("f.tmp")));
  struct stat st;
  ASSERT_EQ(::stat(P("f.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A target that cannot be written leaves no temporary file and nothing changed.
  EXPECT_FALSE(ScriviFileSostituendo(P("manca/f.ini"), "x"));
}

// The kept listing answers what the folder answers: the exact name first, else the first match
// in listing order; files this process makes or removes while it lives are followed, and a name
// made under its exact spelling by someone else is still found.
TEST_F(FileSystemProva, CatalogoComeLaCartella) {
  ScriviTutto(P("d/f1.dat"), "a");
  ScriviTutto(P("d/F1.DAT"), "b");
  ScriviTutto(P("d/F2.Dat"), "c");
  ScriviTutto(P("d/Master"), "");
  fs::create_directories(P("d/sotto"));
  const std::string d = P("d");
  const char* nomi[] = {"F1.DAT", "f1.dat", "F1.dat", "f2.DAT", "MASTER", "sotto", "F3.DAT"};
  CatalogoCartelle catalogo;
  for (const char* n : nomi) EXPECT_EQ(TrovaNelCatalogo(d, n), TrovaIgnorandoMaiuscole(d, n)) << n;
  EXPECT_EQ(TrovaNelCatalogo(d + "/", "f2.dat"), d + "/F2.Dat");

  bool creato = false;
  ASSERT_TRUE(CreaFileNuovo(P("d/F3.DAT"), "nuovo", creato));
  EXPECT_TRUE(creato);
  EXPECT_EQ(TrovaNelCatalogo(d, "f3.dat", false), P("d/F3.DAT"));
  ASSERT_TRUE(ScriviFileSostituendo(P("d/F4.DAT"), "x"));
  EXPECT_EQ(TrovaNelCatalogo(d, "F4.DAT", false), P("d/F4.DAT"));
  fs::remove(P("d/F2.Dat"));
  NotaFileEliminato(P("d/F2.Dat"));
  EXPECT_FALSE(TrovaNelCatalogo(d, "F2.DAT"));
  // Made behind the catalog's back under its exact name: found when asked to look; a case
  // variant made so is not seen until the folder is listed again.
  ScriviTutto(P("d/F5.DAT"), "");
  ScriviTutto(P("d/f6.dat"), "");
  EXPECT_FALSE(TrovaNelCatalogo(d, "F5.DAT", false));
  EXPECT_EQ(TrovaNelCatalogo(d, "F5.DAT"), P("d/F5.DAT"));
  EXPECT_FALSE(TrovaNelCatalogo(d, "F6.DAT"));
  DimenticaCatalogo();
  EXPECT_EQ(TrovaNelCatalogo(d, "F6.DAT"), P("d/f6.dat"));
}

// A folder of many names, made while the scope lives (the kept table grows past its first size)
// and removed and made again: every lookup still answers as the folder does.
TEST_F(FileSystemProva, CatalogoDiMoltiNomi) {
  const std::string d = P("m");
  fs::create_directories(d);
  ScriviTutto(P("m/F0.DAT"), "");
  CatalogoCartelle catalogo;
  ASSERT_EQ(TrovaNelCatalogo(d, "f0.dat", false), P("m/F0.DAT"));
  bool creato = false;
  for (int n = 1; n <= 600; ++n) {
    const std::string nome = (n % 3 ? "F" : "f") + std::to_string(n) + (n % 2 ? ".DAT" : ".dop");
    ASSERT_TRUE(CreaFileNuovo(d + "/" + nome, "", creato));
  }
  for (int n = 7; n <= 600; n += 7) {
    const auto percorso = TrovaNelCatalogo(d, "F" + std::to_string(n) + (n % 2 ? ".DAT" : ".DOP"), false);
    ASSERT_TRUE(percorso) << n;
    fs::remove(*percorso);
    NotaFileEliminato(*percorso);
  }
  ASSERT_TRUE(CreaFileNuovo(P("m/F14.DOP"), "", creato));
  for (int n = 0; n <= 601; ++n)
    for (const char* fine : {".DAT", ".DOP", ".dat"}) {
      const std::string nome = "F" + std::to_string(n) + fine;
      EXPECT_EQ(TrovaNelCatalogo(d, nome, false), TrovaIgnorandoMaiuscole(d, nome)) << nome;
    }
}

TEST_F(FileSystemProva, NuovoSoloSeManca) {
  bool creato = true;
  ScriviTutto(P("c.txt"), "vecchio");
  ASSERT_TRUE(CreaFileNuovo(P("c.txt"), "nuovo", creato));
  EXPECT_FALSE(creato);
  EXPECT_EQ(LeggiTutto(P("c.txt")), "vecchio");
  EXPECT_FALSE(CreaFileNuovo(P("manca/c.txt"), "nuovo", creato));
  EXPECT_FALSE(creato);
  // Contents in pieces, and a file longer than a read: whole and in order.
  std::string grande(300000, 'g');
  for (size_t i = 0; i < grande.size(); i += 7) grande[i] = static_cast<char>('a' + i % 26);
  std::vector<std::string_view> pezzi;
  for (size_t i = 0; i < grande.size(); i += 97) pezzi.push_back(std::string_view(grande).substr(i, 97));
  ASSERT_TRUE(ScriviFileSostituendo(P("p.bin"), pezzi, P("p.tmp")));
  EXPECT_EQ(LeggiFileIntero(P("p.bin")), grande);
  // Only the real folders, in listing order.
  fs::create_directories(P("s/b"));
  fs::create_directories(P("s/A"));
  ScriviTutto(P("s/c"), "");
  ASSERT_EQ(::symlink(P("s/A").c_str(), P("s/Link").c_str()), 0);
  EXPECT_EQ(ElencaSottocartelle(P("s")), (std::vector<std::string>{"A", "b"}));
  // A folder of files only, listed for its subfolders while a catalog scope lives: its files are
  // still found from the kept listing.
  ScriviTutto(P("s/b/F1.DAT"), "");
  {
    CatalogoCartelle catalogo;
    EXPECT_TRUE(ElencaSottocartelle(P("s/b")).empty());
    EXPECT_EQ(TrovaNelCatalogo(P("s/b"), "f1.dat", false), P("s/b/F1.DAT"));
  }
}

TEST_F(FileSystemProva, ConfinamentoDeiNomi) {
  fs::create_directories(P("base/sotto"));
  ASSERT_EQ(::symlink("/tmp", P("base/fuori").c_str()), 0);
  std::string base = P("base");
  struct Caso { const char* nome; bool ammesso; } casi[] = {
      {"a.txt", true},        {"sotto/a.txt", true}, {"sotto\\a.txt", true}, {"sotto/", true},
      {"", false},            {".", false},          {"..", false},          {"a/../..", false},
      {"/etc/passwd", false}, {"\\x", false},        {"C:x", false},         {"a//b", false},
      {"fuori/x", false},     {"fuori", false},      {"./a", false}};
  for (const auto& c : casi) {
    std::string motivo;
    auto p = PercorsoConfinato(base, c.nome, &motivo);
    EXPECT_EQ(p.has_value(), c.ammesso) << c.nome;
    if (p) {
      EXPECT_NE(*p, base);
    } else {
      EXPECT_FALSE(motivo.empty());
    }
  }
  EXPECT_EQ(PercorsoConfinato(base, "sotto\\a.txt"), base + "/sotto/a.txt");
}

// Only an ext file system with a journal commits renames in the order they were made: ext2, and
// ext4 made without a journal, share its magic number and must have their folders synced. Real
// file systems on loop devices, so as the super-user only.
TEST_F(FileSystemProva, SoloUnExtConGiornaleOrdinaIMetadati) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (loop devices and mounts)";
  struct Caso {
    const char* nome;
    const char* crea;
    bool ordina;
  } casi[] = {
      {"ext2", "mkfs.ext2 -q -F", false},
      {"ext4 senza giornale", "mkfs.ext4 -q -F -O ^has_journal", false},
      {"ext3", "mkfs.ext3 -q -F", true},
      {"ext4", "mkfs.ext4 -q -F", true},
  };
  const std::string immagine = P("disco.img"), punto = P("disco");
  fs::create_directories(punto);
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove(immagine);
    const std::string crea = "truncate -s 32M '" + immagine + "' && " + c.crea + " '" + immagine + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(crea.c_str()), 0);
    ASSERT_EQ(std::system(("mount -o loop '" + immagine + "' '" + punto + "'").c_str()), 0);
    DimenticaFileSystem();
    const GenereFileSystem g = GenereDelFileSystem(punto);
    EXPECT_TRUE(g.noto);
    EXPECT_EQ(g.ordinaIMetadati, c.ordina);
    EXPECT_TRUE(g.contaSottocartelle);
    EXPECT_EQ(g.senzaGaranzie, nullptr);
    ASSERT_EQ(std::system(("umount '" + punto + "'").c_str()), 0);
  }
  DimenticaFileSystem();
}

TEST(DomandeSenzaSchermoProva, RisposteERighe) {
  std::vector<std::string> righe;
  DomandeSenzaSchermo d([&](const std::string& r) { righe.push_back(r); });
  EXPECT_FALSE(d.Chiedi(TipoDomanda::AvviaSetup, "T", "setup?"));
  EXPECT_FALSE(d.Chiedi(TipoDomanda::ProgrammaObsoleto, "T", "vecchio?"));
  EXPECT_FALSE(d.Chiedi(TipoDomanda::CreaCartellaLavoro, "T", "lavoro?"));
  EXPECT_TRUE(d.Chiedi(TipoDomanda::CreaCartellaIntraday, "T", "intra?"));
  EXPECT_TRUE(d.Chiedi(TipoDomanda::InstallaStorici, "T", "storici?"));
  ASSERT_EQ(righe.size(), 10u);
  EXPECT_EQ(righe[0], "Domanda senza schermo: T: setup?");
  EXPECT_EQ(righe[1], "Risposta automatica: No");
  EXPECT_EQ(righe[9], "Risposta automatica: Sì");
}

TEST(Sistema, NomeAccountDalDatabaseDegliUtenti) {
  EXPECT_EQ(NomeAccount(0), "root");
  EXPECT_EQ(NomeAccount(3999999999u), "");  // an id without an entry
}

// A program is found in the absolute folders of PATH; a bare environment (PATH unset or empty, as
// "env -i" starts a program) searches the standard system folders, while a PATH that is set is the
// whole search.
TEST_F(CartellaProva, TrovaNelPercorsoESenzaPath) {
  const char* prima = std::getenv("PATH");
  const std::string salvato = prima ? prima : "";
  const std::string cartella = P("bin");
  fs::create_directories(cartella);
  ScriviTutto(cartella + "/mio", "#!/bin/sh\n");
  ::chmod((cartella + "/mio").c_str(), 0755);
  ScriviTutto(cartella + "/fermo", "");
  struct Caso {
    const char* path;  // nullptr: unset
    const char* nome;
    bool trovato;
    std::string atteso;  // when found and known
  } casi[] = {
      {nullptr, "sh", true, ""},
      {"", "sh", true, ""},
      {"@", "mio", true, cartella + "/mio"},
      {"@", "sh", false, ""},             // a PATH set is the whole search
      {"@", "fermo", false, ""},          // not executable
      {"relativa:@", "mio", true, cartella + "/mio"},  // never a relative folder
      {nullptr, "sh/x", false, ""},
      {nullptr, "", false, ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.path ? c.path : "(unset)") + " " + c.nome);
    if (!c.path) ::unsetenv("PATH");
    else {
      std::string p = c.path;
      for (size_t i = p.find('@'); i != std::string::npos; i = p.find('@')) p.replace(i, 1, cartella);
      ::setenv("PATH", p.c_str(), 1);
    }
    const std::string trovato = TrovaNelPercorso(c.nome);
    EXPECT_EQ(!trovato.empty(), c.trovato) << trovato;
    if (!c.atteso.empty()) {
      EXPECT_EQ(trovato, c.atteso);
    }
    if (c.trovato && c.atteso.empty()) {
      const std::string dove = fs::path(trovato).parent_path().string();
      EXPECT_NE((":" + std::string(kStandardPath) + ":").find(":" + dove + ":"), std::string::npos) << trovato;
    }
  }
  if (prima) ::setenv("PATH", salvato.c_str(), 1);
  else ::unsetenv("PATH");
}

// A watched start, with small shell programs that write the words to their channel: what counts
// as started and what does not, in the window and in an automatic run, and what is left behind.
class ProcessiProva : public CartellaProva {};

bool Finito(int pid) {
  const std::string stato = LeggiTutto("/proc/" + std::to_string(pid) + "/stat");
  const size_t chiusa = stato.rfind(')');
  return stato.empty() || (chiusa != std::string::npos && chiusa + 2 < stato.size() && stato[chiusa + 2] == 'Z');
}

TEST_F(ProcessiProva, AvvioSorvegliato) {
  const LimitiSorveglianza limiti{800, 1200, 1500, 600};
  using V = VerdettoProva;
  using G = GuastoProva;
  struct Caso {
    const char* nome;
    std::string corpo;  // the script after "#!/bin/sh\n"; empty: no such file
    V verdetto;
    G guasto;
    std::string descrizione;
    int codice = -2;     // the exit status given (-2: not looked at)
    bool resta = false;  // still running at the verdict (it writes its pid)
  } casi[] = {
      // A failed start: any end before the start word, but another copy's refusal or a signal
      // sent from outside; no word at all is a hang.
      {"stato 0 senza parola", "exit 0\n", V::Guasta, G::Avvio, "terminato subito con stato 0", 0},
      {"stato 1 subito", "exit 1\n", V::Guasta, G::Avvio, "terminato subito con stato 1", 1},
      {"crash subito", "kill -11 $$\n", V::Guasta, G::Avvio, "terminato subito dal segnale 11", 139},
      {"SIGTERM prima della parola", "kill -15 $$\n", V::NonConclusa, G::Nessuno,
       "terminato dal segnale 15 prima della fine dell'avvio"},
      {"un'altra copia", "printf I >&$QRVA_AVVIO_FD\nexit 1\n", V::NonConclusa, G::Nessuno,
       "un'altra copia del programma era già attiva", 1},
      {"nessuna parola", "sleep 30\n", V::Guasta, G::Blocco, "nessun segnale di avvio entro 800 ms: fermato"},
      {"inesistente", "", V::Guasta, G::Avvio, "No such file or directory"},
      // In its window: a whole cycle and the least running time after the start word pass and
      // leave it running; a crash, also outside a cycle and after a whole one within that time,
      // fails; a cycle that hangs fails; a close or a long rest without a whole cycle is no verdict.
      {"finestra, ciclo intero, poi resta",
       "printf FB >&$QRVA_AVVIO_FD\nsleep 0.1\nprintf C >&$QRVA_AVVIO_FD\necho $$ > \"$0.pid\"\nexec sleep 30\n",
       V::Riuscita, G::Nessuno, "", -1, true},
      {"finestra, crash dopo un ciclo intero, prima del tempo minimo",
       "printf FBC >&$QRVA_AVVIO_FD\nsleep 0.4\nkill -11 $$\n", V::Guasta, G::Crash,
       "terminato dal segnale 11 dopo un ciclo intero, prima di 800 ms dall'avvio", 139},
      {"finestra, SIGTERM dopo un ciclo intero", "printf FBC >&$QRVA_AVVIO_FD\nsleep 0.2\nkill -15 $$\n",
       V::NonConclusa, G::Nessuno, "terminato dal segnale 15 dopo un ciclo intero, prima di 800 ms dall'avvio", 143},
      {"finestra, chiusa dopo un ciclo intero", "printf FBC >&$QRVA_AVVIO_FD\nexit 0\n", V::Riuscita, G::Nessuno, "",
       0},
      {"finestra, chiusa prima di un ciclo", "printf F >&$QRVA_AVVIO_FD\nexit 0\n", V::NonConclusa, G::Nessuno,
       "terminato con stato 0 prima della fine del ciclo", 0},
      {"finestra, crash nel ciclo", "printf FB >&$QRVA_AVVIO_FD\nsleep 0.2\nkill -11 $$\n", V::Guasta, G::Crash,
       "terminato dal segnale 11 prima della fine del ciclo"},
      {"finestra, crash fuori da un ciclo", "printf F >&$QRVA_AVVIO_FD\nsleep 0.9\nkill -6 $$\n", V::Guasta, G::Crash,
       "terminato dal segnale 6 prima della fine del ciclo"},
      {"finestra, ciclo non intero, poi a riposo",
       "printf FBN >&$QRVA_AVVIO_FD\necho $$ > \"$0.pid\"\nexec sleep 30\n", V::NonConclusa, G::Nessuno,
       "nessun ciclo concluso entro 1200 ms dall'avvio", -1, true},
      {"finestra, ciclo bloccato", "printf FB >&$QRVA_AVVIO_FD\nsleep 30\n", V::Guasta, G::Blocco,
       "ciclo non concluso entro 1500 ms: fermato"},
      // An automatic run: watched to its end, its status given.
      {"automatica, ciclo intero", "printf A >&$QRVA_AVVIO_FD\nsleep 0.2\nprintf C >&$QRVA_AVVIO_FD\nexit 0\n",
       V::Riuscita, G::Nessuno, "", 0},
      {"automatica, parole insieme alla fine", "printf AC >&$QRVA_AVVIO_FD\nexit 0\n", V::Riuscita, G::Nessuno, "", 0},
      {"automatica, ciclo non riuscito", "printf AN >&$QRVA_AVVIO_FD\nexit 1\n", V::NonConclusa, G::Nessuno,
       "terminato con stato 1 dopo un ciclo non riuscito", 1},
      {"automatica, fine prima del ciclo", "printf A >&$QRVA_AVVIO_FD\nexit 0\n", V::NonConclusa, G::Nessuno,
       "terminato con stato 0 prima della fine del ciclo", 0},
      {"automatica, SIGTERM nel ciclo", "printf A >&$QRVA_AVVIO_FD\nsleep 0.2\nkill -15 $$\n", V::NonConclusa,
       G::Nessuno, "terminato dal segnale 15 prima della fine del ciclo", 143},
      {"automatica, crash nel ciclo", "printf A >&$QRVA_AVVIO_FD\nsleep 0.3\nkill -11 $$\n", V::Guasta, G::Crash,
       "terminato dal segnale 11 prima della fine del ciclo", 139},
      {"automatica, ciclo che non finisce", "printf A >&$QRVA_AVVIO_FD\nsleep 30\n", V::Guasta, G::Blocco,
       "ciclo non concluso entro 1500 ms: fermato"},
      // After a whole cycle it must end by itself with an exit status: a crash or a hang on its
      // way out is its failure, a signal from outside no verdict.
      {"automatica, stato 1 dopo un ciclo intero", "printf AC >&$QRVA_AVVIO_FD\nexit 1\n", V::Riuscita, G::Nessuno,
       "", 1},
      {"automatica, crash dopo un ciclo intero", "printf AC >&$QRVA_AVVIO_FD\nkill -6 $$\n", V::Guasta, G::Crash,
       "terminato dal segnale 6 alla fine del ciclo", 134},
      {"automatica, SIGTERM dopo un ciclo intero", "printf AC >&$QRVA_AVVIO_FD\nkill -15 $$\n", V::NonConclusa,
       G::Nessuno, "terminato dal segnale 15 alla fine del ciclo", 143},
      {"automatica, non finisce dopo un ciclo intero", "printf AC >&$QRVA_AVVIO_FD\nsleep 30\n", V::Guasta,
       G::Blocco, "non terminato entro 600 ms dalla fine del ciclo: fermato"},
      {"automatica, non finisce dopo un ciclo non riuscito", "printf AN >&$QRVA_AVVIO_FD\nsleep 30\n", V::Guasta,
       G::Blocco, "non terminato entro 600 ms dalla fine del ciclo: fermato"},
      {"finestra nascosta e ambiente",
       "[ \"$QRVA_FINESTRA\" = nascosta ] && [ \"$MIA\" = 2 ] || exit 3\nprintf AC >&$QRVA_AVVIO_FD\n", V::Riuscita,
       G::Nessuno, "", 0},
  };
  ::setenv("MIA", "1", 1);
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string programma = P(std::string("p") + std::to_string(&c - casi));
    if (!c.corpo.empty()) {
      ScriviTutto(programma, "#!/bin/sh\n" + c.corpo);
      ::chmod(programma.c_str(), 0755);
    }
    int avviato = 0;
    EsitoAvvioSorvegliato e = AvviaSorvegliato(programma, {}, ModoFinestra::Nascosta, limiti, nullptr, {"MIA=2"},
                                               [&avviato](int pid) { avviato = pid; });
    EXPECT_EQ(e.verdetto, c.verdetto);
    EXPECT_EQ(e.guasto, c.guasto);
    EXPECT_EQ(e.descrizione, c.descrizione);
    if (c.codice != -2) {
      EXPECT_EQ(e.codiceUscita, c.codice);
    }
    EXPECT_EQ(avviato > 0, !c.corpo.empty());
    // No child is left, running or as a zombie, but the one that started and runs on; once that
    // one ends it is reaped too.
    if (!c.resta) {
      errno = 0;
      EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
      EXPECT_EQ(errno, ECHILD);
    } else {
      const int pid = std::atoi(LeggiTutto(programma + ".pid").c_str());
      ASSERT_GT(pid, 0);
      EXPECT_EQ(pid, avviato);
      EXPECT_FALSE(Finito(pid));
      EXPECT_EQ(::kill(pid, SIGKILL), 0);
      for (int i = 0; i < 200 && !Finito(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (int i = 0; i < 200 && fs::exists("/proc/" + std::to_string(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "left as a zombie";
    }
  }
  ::unsetenv("MIA");
}

// Every signal that can end a program, before its start word, in its cycle and after a whole one
// (on an automatic run's way out, in its window before its least running time): only the signals
// of a fault are the version's failure; one sent from outside is no verdict.
TEST_F(ProcessiProva, SoloISegnaliDiUnGuastoSonoColpaDellaVersione) {
  const LimitiSorveglianza limiti{2000, 2000, 2000, 2000};
  const std::set<int> guasti = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
  for (int segnale = 1; segnale < 32; ++segnale) {
    // Those that stop a program or are ignored by default do not end it.
    if (segnale == SIGSTOP || segnale == SIGTSTP || segnale == SIGTTIN || segnale == SIGTTOU || segnale == SIGCHLD ||
        segnale == SIGCONT || segnale == SIGURG || segnale == SIGWINCH)
      continue;
    EXPECT_EQ(SegnaleDiGuasto(segnale), guasti.count(segnale) == 1) << segnale;
    const char* momenti[] = {"", "printf A >&$QRVA_AVVIO_FD\n", "printf AC >&$QRVA_AVVIO_FD\n",
                             "printf FBC >&$QRVA_AVVIO_FD\n"};
    for (size_t m = 0; m < std::size(momenti); ++m) {
      const char* prima = momenti[m];
      SCOPED_TRACE(std::to_string(segnale) + " dopo \"" + prima + "\"");
      const std::string programma = P("s" + std::to_string(segnale) + "-" + std::to_string(m));
      ScriviTutto(programma, std::string("#!/bin/sh\n") + prima + "kill -" + std::to_string(segnale) + " $$\nsleep 5\n");
      ::chmod(programma.c_str(), 0755);
      const EsitoAvvioSorvegliato e = AvviaSorvegliato(programma, {}, ModoFinestra::Nascosta, limiti, nullptr);
      EXPECT_EQ(e.verdetto, guasti.count(segnale) ? VerdettoProva::Guasta : VerdettoProva::NonConclusa)
          << e.descrizione;
      EXPECT_EQ(e.codiceUscita, 128 + segnale);
    }
  }
}

// A process found again by its identity, not by its id alone: gone once it has ended, stopped by
// FermaProcesso also when it ignores SIGTERM.
TEST_F(ProcessiProva, IdentitaEFermata) {
  EXPECT_EQ(IdentitaDi(0).pid, 0);
  const IdentitaProcesso io = IdentitaDi(ProcessoCorrente());
  EXPECT_TRUE(ProcessoVivo(io));
  IdentitaProcesso altro = io;
  ++altro.avvio;
  EXPECT_FALSE(ProcessoVivo(altro));
  altro = io;
  altro.boot = "un altro avvio della macchina";
  EXPECT_FALSE(ProcessoVivo(altro));
  for (const char* corpo : {"exec sleep 30\n", "trap '' TERM\nwhile :; do sleep 0.1; done\n"}) {
    SCOPED_TRACE(corpo);
    const std::string programma = P("ostinato");
    ScriviTutto(programma, std::string("#!/bin/sh\n") + corpo);
    ::chmod(programma.c_str(), 0755);
    pid_t figlio = ::fork();
    if (figlio == 0) {
      ::setsid();
      ::execl(programma.c_str(), programma.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const IdentitaProcesso id = IdentitaDi(figlio);
    ASSERT_TRUE(ProcessoVivo(id));
    FermaProcesso(id);
    EXPECT_FALSE(ProcessoVivo(id));
    ::waitpid(figlio, nullptr, 0);
  }
}

// A waited start gives the exit status, 128 + the signal, or -1 with the reason; the program
// shares this process's standard streams.
TEST_F(ProcessiProva, AvvioAtteso) {
  const std::string programma = P("atteso");
  ScriviTutto(programma, "#!/bin/sh\n[ \"$MIA\" = 3 ] && [ \"$QRVA_FINESTRA\" = nascosta ] || exit 4\nexit \"$1\"\n");
  ::chmod(programma.c_str(), 0755);
  EsitoSistema e;
  EXPECT_EQ(AvviaEAttendi(programma, {"7"}, ModoFinestra::Nascosta, {"MIA=3"}, &e), 7);
  EXPECT_TRUE(e);
  EXPECT_EQ(AvviaEAttendi(programma, {"0"}, ModoFinestra::Normale, {"MIA=3"}), 4);
  ScriviTutto(programma, "#!/bin/sh\nkill -9 $$\n");
  EXPECT_EQ(AvviaEAttendi(programma, {}, ModoFinestra::Normale), 128 + 9);
  EXPECT_EQ(AvviaEAttendi(P("nessuno"), {}, ModoFinestra::Normale, {}, &e), -1);
  EXPECT_EQ(e.codice, ENOENT);
}

// The limit of open files the update run raises for its journal is not what the programs it starts
// get: they get the limit this program started with, whichever way they are started.
TEST_F(ProcessiProva, IProgrammiAvviatiHannoIlLimiteDiFileDellAvvio) {
  struct rlimit iniziale {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &iniziale), 0);
  if (iniziale.rlim_max != RLIM_INFINITY && iniziale.rlim_max <= iniziale.rlim_cur) {
    // No room to raise it here: the test runs again in a child started with a lower soft limit,
    // which the program records as its starting one.
    ASSERT_GT(iniziale.rlim_cur, 64u);
    const pid_t figlio = ::fork();
    if (figlio == 0) {
      struct rlimit basso = iniziale;
      basso.rlim_cur = iniziale.rlim_cur / 2;
      ::setrlimit(RLIMIT_NOFILE, &basso);
      const std::string filtro = "--gtest_filter=ProcessiProva.IProgrammiAvviatiHannoIlLimiteDiFileDellAvvio";
      ::execl("/proc/self/exe", "platform_test", filtro.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << "the test in a child with a lower soft limit failed";
    return;
  }
  struct rlimit alzato = iniziale;
  alzato.rlim_cur = iniziale.rlim_max == RLIM_INFINITY ? iniziale.rlim_cur * 2 : iniziale.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &alzato), 0);
  const std::string atteso = std::to_string(iniziale.rlim_cur) + "\n";
  const std::string programma = P("limite");
  ScriviTutto(programma, "#!/bin/sh\nulimit -n > \"$1\"\n");
  ::chmod(programma.c_str(), 0755);
  EXPECT_EQ(AvviaEAttendi(programma, {P("atteso.txt")}, ModoFinestra::Nascosta), 0);
  EXPECT_EQ(LeggiTutto(P("atteso.txt")), atteso);
  ASSERT_TRUE(AvviaStaccato(programma, {P("staccato.txt")}));
  for (int i = 0; i < 200 && LeggiTutto(P("staccato.txt")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(LeggiTutto(P("staccato.txt")), atteso);
  RisultatoComando r;
  ASSERT_TRUE(EseguiComando("/bin/sh", {"-c", "ulimit -n"}, "", r));
  EXPECT_EQ(r.uscita, atteso);
  ::setrlimit(RLIMIT_NOFILE, &iniziale);
}

// The program's side: the start word and the cycle word on the channel, nothing on another kind
// of descriptor, and a channel nobody reads any more leaves the program running (no SIGPIPE).
// Each case runs in a child process, since the channel is taken once per process.
TEST(SegnaleDiAvvio, ParoleSulCanaleSenzaMaiTerminareIlProgramma) {
  struct Caso {
    const char* nome;
    bool automatica;
    bool lettoreChiuso;
    std::string atteso;  // what the reader finds, up to the end
  } casi[] = {
      {"finestra", false, false, "FBNBC"},
      {"automatica", true, false, "AC"},
      {"nessuno legge: finestra", false, true, ""},
      {"nessuno legge: automatica", true, true, ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    int canale[2];
    ASSERT_EQ(::pipe(canale), 0);
    if (c.lettoreChiuso) ::close(canale[0]);
    pid_t figlio = ::fork();
    if (figlio == 0) {
      if (!c.lettoreChiuso) ::close(canale[0]);
      ::signal(SIGPIPE, SIG_DFL);
      ::setenv("QRVA_AVVIO_FD", std::to_string(canale[1]).c_str(), 1);
      SegnalaAvvioRiuscito(c.automatica);
      // Not inherited: gone from the environment and closed on exec.
      if (std::getenv("QRVA_AVVIO_FD") != nullptr) ::_exit(3);
      if (!(::fcntl(canale[1], F_GETFD) & FD_CLOEXEC)) ::_exit(4);
      if (!AvviatoSottoSorveglianza()) ::_exit(5);
      // In the window the channel stays open after a cycle that was not whole; a whole one, or the
      // end of an automatic run's cycle, closes it.
      if (!c.automatica) {
        SegnalaCicloIniziato();
        SegnalaCicloConcluso(false);
        SegnalaCicloIniziato();
      }
      SegnalaCicloConcluso(true);
      SegnalaCicloConcluso(true);
      if (AvviatoSottoSorveglianza()) ::_exit(6);
      ::_exit(0);
    }
    ::close(canale[1]);
    std::string letto;
    char b[16];
    ssize_t n;
    if (!c.lettoreChiuso)
      while ((n = ::read(canale[0], b, sizeof b)) > 0) letto.append(b, static_cast<size_t>(n));
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << stato;
    EXPECT_EQ(letto, c.atteso);
    if (!c.lettoreChiuso) ::close(canale[0]);
  }
  // A descriptor that is not a pipe is left alone.
  pid_t figlio = ::fork();
  if (figlio == 0) {
    FILE* f = std::tmpfile();
    if (!f) ::_exit(2);
    ::setenv("QRVA_AVVIO_FD", std::to_string(::fileno(f)).c_str(), 1);
    SegnalaAvvioRiuscito(true);
    SegnalaCicloConcluso();
    ::_exit(::lseek(::fileno(f), 0, SEEK_END) == 0 && std::getenv("QRVA_AVVIO_FD") == nullptr ? 0 : 1);
  }
  int stato = 0;
  ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
  EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
}

// The updater's mark is taken once and not passed on; a start with it gives it to the program.
TEST_F(ProcessiProva, IlSegnoDellUpdaterSiPassaESiPrende) {
  ::setenv("QRVA_DA_UPDATER", "1", 1);
  EXPECT_TRUE(PrendiAvvioDaUpdater());
  EXPECT_EQ(std::getenv("QRVA_DA_UPDATER"), nullptr);
  EXPECT_FALSE(PrendiAvvioDaUpdater());
  ::setenv("QRVA_DA_UPDATER", "0", 1);
  EXPECT_FALSE(PrendiAvvioDaUpdater());
  const std::string programma = P("segno");
  ScriviTutto(programma, "#!/bin/sh\necho \"$QRVA_DA_UPDATER\" > \"$0.txt\"\n");
  ::chmod(programma.c_str(), 0755);
  ASSERT_TRUE(AvviaStaccato(programma, {}, ModoFinestra::Normale, {kAvvioDaUpdater}));
  for (int i = 0; i < 300 && LeggiTutto(programma + ".txt").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(LeggiTutto(programma + ".txt"), "1\n");
}
