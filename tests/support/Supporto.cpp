/*
 * Helpers shared by the test programs: whole-file byte reads and writes, snapshots and comparisons
 * of folder trees, patching of zip headers, one-slip variants of a key, and filtering of key
 * notices from standard error. Also temporary folders and per-test program names, and a tmpfs disk
 * scoped to an object. CartellaProva resets the run-state and the hooks around each test.
 * FinestraRegistrata stores each hook call as a text line and keeps the last values that the
 * getters return.
 */
#include "tests/support/Supporto.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "services/Linguaggio.h"
#include "services/Riepilogo.h"
#include "services/mHTTP.h"

namespace fs = std::filesystem;

std::string LeggiTutto(const std::string& percorso) {
  // A missing file leaves the stream unopened, so copying its buffer inserts nothing and the
  // result is empty.
  std::ifstream f(percorso, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void ScriviTutto(const std::string& percorso, const std::string& byte) {
  fs::create_directories(fs::path(percorso).parent_path());
  std::ofstream f(percorso, std::ios::binary | std::ios::trunc);
  f.write(byte.data(), static_cast<std::streamsize>(byte.size()));
}

std::map<std::string, std::string> AlberoFile(const std::string& cartella) {
  std::map<std::string, std::string> r;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing; the result is then
  // an empty or partial map.
  if (!fs::exists(cartella, ec)) return r;
  for (const auto& v : fs::recursive_directory_iterator(cartella, ec)) {
    if (!v.is_regular_file()) continue;
    std::string nome = v.path().filename().string();
    // Only this copy is lower-cased, so ".TMP" and ".~Tmp" match the suffix test while the map key
    // keeps the real case.
    for (char& c : nome) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (nome.ends_with(".tmp") || nome.ends_with(".~tmp")) continue;
    // Keys are relative paths such as "sub/a.txt".
    r[fs::relative(v.path(), cartella).string()] = LeggiTutto(v.path().string());
  }
  return r;
}

bool DichiaraDimensioneZip(const std::string& archivio, const std::string& nome, uint32_t dimensione) {
  std::string b = LeggiTutto(archivio);
  // Writes the size little-endian, least significant byte first: 0x01020304 becomes 04 03 02 01.
  auto scrivi = [&](size_t pos) {
    for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<char>((dimensione >> (8 * i)) & 0xFF);
  };
  int trovati = 0;
  // The bound keeps the central header's name comparison at offset 46 inside the buffer; the local
  // header's checks need less room.
  for (size_t p = 0; p + 46 + nome.size() <= b.size(); ++p) {
    // In a local file header the name starts at 30 and the uncompressed size is at 22; in a
    // central directory header they are at 46 and 24.
    if (b.compare(p, 4, "PK\x03\x04") == 0 && b.compare(p + 30, nome.size(), nome) == 0) scrivi(p + 22), ++trovati;
    if (b.compare(p, 4, "PK\x01\x02") == 0 && b.compare(p + 46, nome.size(), nome) == 0) scrivi(p + 24), ++trovati;
  }
  // The archive is rewritten even when fewer or more than two headers matched.
  ScriviTutto(archivio, b);
  return trovati == 2;
}

std::string Byte(std::initializer_list<int> valori) {
  std::string s;
  // Each value is cut to a char, so 255 becomes the byte 0xFF.
  for (int v : valori) s += static_cast<char>(v);
  return s;
}

std::string SenzaAvvisoChiave(const std::string& errori) {
  // rfind with position 0 tests for a prefix, so only a notice at the very start is removed.
  if (errori.rfind(TestoLinguaIn(161, 1), 0) != 0) return errori;
  const size_t fine = errori.find('\n');
  // With no newline the whole text is the notice, and nothing is left.
  return fine == std::string::npos ? "" : errori.substr(fine + 1);
}

std::vector<std::pair<std::string, std::string>> ChiaviAUnaLettera(const std::string& chiave) {
  std::vector<std::pair<std::string, std::string>> c;
  // For "ab": 25 substitutions at each of the 2 letters, 1 swap, 2 drops, then 3 insertions,
  // giving 56 keys.
  for (size_t k = 0; k < chiave.size(); ++k) {
    for (char s = 'a'; s <= 'z'; ++s)
      if (s != chiave[k]) c.emplace_back("letter " + std::to_string(k + 1) + " '" + std::string(1, s) + "'",
                                         std::string(chiave).replace(k, 1, 1, s));
    // Equal neighbours are skipped because swapping them would give the key itself.
    if (k + 1 < chiave.size() && chiave[k] != chiave[k + 1]) {
      std::string x = chiave;
      std::swap(x[k], x[k + 1]);
      c.emplace_back("letters " + std::to_string(k + 1) + " and " + std::to_string(k + 2) + " swapped", x);
    }
    c.emplace_back("letter " + std::to_string(k + 1) + " dropped", std::string(chiave).erase(k, 1));
  }
  for (size_t k = 0; k <= chiave.size(); ++k) {
    // The added letter follows the position: 'a' before letter 1, 'b' before letter 2, and back to
    // 'a' at position 26.
    const char aggiunta = static_cast<char>('a' + k % 26);
    c.emplace_back("'" + std::string(1, aggiunta) + "' added before letter " + std::to_string(k + 1),
                   std::string(chiave).insert(k, 1, aggiunta));
  }
  return c;
}

std::string SenzaAvvisiChiave(const std::string& errori) {
  std::string r;
  for (size_t p = 0; p < errori.size();) {
    // find gives npos for a last line without a newline; min turns that into the text's end.
    const size_t fine = std::min(errori.size(), errori.find('\n', p));
    const std::string riga = errori.substr(p, fine - p);
    // A kept line is copied with its newline; for a last line without one, substr stops at the
    // end.
    if (riga.rfind(TestoLinguaIn(161, 1), 0) != 0 && riga.rfind(TestoLinguaIn(165, 1), 0) != 0)
      r += errori.substr(p, fine + 1 - p);
    p = fine + 1;
  }
  return r;
}

std::string NuovaCartellaTemporanea(const std::string& prefisso, const std::string& radice) {
  std::string modello = (radice.empty() ? fs::temp_directory_path().string() : radice) + "/" + prefisso + "XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so modello holds the created path on success.
  return ::mkdtemp(modello.data()) ? modello : "";
}

std::string NomeProgrammaDelTest(char iniziale) {
  const ::testing::TestInfo* prova = ::testing::UnitTest::GetInstance()->current_test_info();
  // 'A', pid 12345 and test "Scrive" give "A12345Scrive"; longer results are cut to 15 characters.
  return (std::string(1, iniziale) + std::to_string(::getpid()) + (prova ? prova->name() : "")).substr(0, 15);
}

void CartellaProva::SetUp() {
  cartella_ = NuovaCartellaTemporanea("prova-");
  ASSERT_FALSE(cartella_.empty());
  ImpostaCartellaProgramma(cartella_);
  // The per-user values (the registry file) of the test's own, never the user's.
  ::setenv("XDG_CONFIG_HOME", (cartella_ + "/config").c_str(), 1);
  ImpostaNomeEseguibile("Programma");
  // Resetting the run-state keeps values left by an earlier test in the same process out of this
  // one.
  Stato() = StatoProgramma{};
  AzzeraFallimenti();
  RicordaSondeServer(false);
  Stato().NomeLog = "Programma.log";
  Stato().NomeIni = "Programma.ini";
  Stato().TCartella = cartella_;
  ImpostaFinestra(nullptr);
  ImpostaDomande(nullptr);
}

DiscoPiccolo::DiscoPiccolo(std::string cartella, const std::string& dimensione) : cartella_(std::move(cartella)) {
  std::error_code ec;
  fs::create_directories(cartella_, ec);
  // montato_ is true only when the mount command exited with status 0.
  montato_ = std::system(("mount -t tmpfs -o size=" + dimensione + " tmpfs '" + cartella_ + "'").c_str()) == 0;
}

DiscoPiccolo::~DiscoPiccolo() {
  // Lazily: a file a program still holds open does not keep the disk mounted.
  if (montato_) std::system(("umount -l '" + cartella_ + "'").c_str());
}

void CartellaProva::TearDown() {
  ImpostaFinestra(nullptr);
  ImpostaDomande(nullptr);
  std::error_code ec;
  // Giving the owner full permissions first lets remove_all enter and delete folders that a test
  // made read-only.
  fs::permissions(cartella_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(cartella_, ec);
}

std::vector<std::string> CartellaProva::RigheLog() const {
  std::vector<std::string> righe;
  std::string log = Log();
  size_t inizio = 0;
  while (inizio < log.size()) {
    // Lines split on CR LF only, so a lone LF stays inside a line; a final CR LF adds no empty
    // last line.
    size_t fine = log.find("\r\n", inizio);
    if (fine == std::string::npos) {
      righe.push_back(log.substr(inizio));
      break;
    }
    righe.push_back(log.substr(inizio, fine - inizio));
    inizio = fine + 2;
  }
  return righe;
}

// Each setter appends its call line; some also keep the value, which TestoStato, EtichettaFile and
// the fields then show.
void FinestraRegistrata::ImpostaTestoStato(const std::string& testo) {
  stato = testo;
  chiamate.push_back("ImpostaTestoStato " + testo);
}
void FinestraRegistrata::ImpostaMenuAbilitato(const std::string& menu, bool abilitato) {
  chiamate.push_back("ImpostaMenuAbilitato " + menu + " " + (abilitato ? "1" : "0"));
}
void FinestraRegistrata::ImpostaMenuVisibile(const std::string& menu, bool visibile) {
  chiamate.push_back("ImpostaMenuVisibile " + menu + " " + (visibile ? "1" : "0"));
}
void FinestraRegistrata::ImpostaPulsanteVisibile(const std::string& pulsante, bool visibile) {
  chiamate.push_back("ImpostaPulsanteVisibile " + pulsante + " " + (visibile ? "1" : "0"));
}
void FinestraRegistrata::ImpostaVoceDebug(bool spuntata) {
  chiamate.push_back(std::string("ImpostaVoceDebug ") + (spuntata ? "1" : "0"));
}
void FinestraRegistrata::ImpostaProgresso(int valore) {
  progresso = valore;
  chiamate.push_back("ImpostaProgresso " + std::to_string(valore));
}
void FinestraRegistrata::ImpostaColoreBarra(uint32_t colore) {
  chiamate.push_back("ImpostaColoreBarra " + std::to_string(colore));
}
void FinestraRegistrata::ImpostaColoreSfondo(uint32_t colore) {
  chiamate.push_back("ImpostaColoreSfondo " + std::to_string(colore));
}
void FinestraRegistrata::ImpostaLuce(int pannello, int immagine, const std::string& tooltip) {
  chiamate.push_back("ImpostaLuce " + std::to_string(pannello) + " " + std::to_string(immagine) + " " + tooltip);
}
void FinestraRegistrata::SvuotaElencoFile() {
  elencoFile.clear();
  chiamate.push_back("SvuotaElencoFile");
}
void FinestraRegistrata::AggiungiElencoFile(const std::string& nome) {
  elencoFile.push_back(nome);
  chiamate.push_back("AggiungiElencoFile " + nome);
}
void FinestraRegistrata::ImpostaEtichettaFile(const std::string& testo) {
  etichettaFile = testo;
  chiamate.push_back("ImpostaEtichettaFile " + testo);
}
void FinestraRegistrata::ImpostaEtichettaVersione(const std::string& testo, bool abilitata) {
  etichettaVersione = testo;
  chiamate.push_back("ImpostaEtichettaVersione " + testo + " " + (abilitata ? "1" : "0"));
}
void FinestraRegistrata::AggiungiManutenzione(const std::string& riga) {
  manutenzioni.push_back(riga);
  chiamate.push_back("AggiungiManutenzione " + riga);
}
void FinestraRegistrata::MostraReportManutenzioni() { chiamate.push_back("MostraReportManutenzioni"); }
void FinestraRegistrata::MostraNotizia(const std::string& titolo, const std::string& testo) {
  chiamate.push_back("MostraNotizia " + titolo + ": " + testo);
}

std::string DifferenzeAlberi(const std::map<std::string, std::string>& atteso,
                             const std::map<std::string, std::string>& trovato) {
  std::string d;
  int n = 0;
  auto riga = [&](const std::string& t) {
    // Only the first twelve lines are written, but n counts all of them for the "... more" tail.
    if (++n <= 12) d += "  " + t + "\n";
  };
  for (const auto& [nome, byte] : atteso) {
    auto it = trovato.find(nome);
    if (it == trovato.end()) {
      riga("missing: " + nome);
    } else if (it->second != byte) {
      size_t i = 0;
      while (i < byte.size() && i < it->second.size() && byte[i] == it->second[i]) ++i;
      riga("differs: " + nome + " (" + std::to_string(byte.size()) + " vs " + std::to_string(it->second.size()) +
           " bytes, first difference at " + std::to_string(i) + ")");
    }
  }
  for (const auto& [nome, byte] : trovato)
    if (!atteso.count(nome)) riga("extra: " + nome);
  // With 15 differences, the tail reads "... 3 more".
  if (n > 12) d += "  ... " + std::to_string(n - 12) + " more\n";
  return d;
}
