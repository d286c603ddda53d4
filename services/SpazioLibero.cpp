/*
 * Measures a shortage of disk space and turns it into a line of the run's summary.
 * SpazioInsufficiente and SpazioPerAggiornamento compare a folder's free bytes with what a write
 * needs. When space is short, MisuraSpazio fills a SpazioMancante with the free space and the
 * mount point, and TrovaRimovibili adds the program's leftover backups and extraction remnants on
 * that disk whose removal would give room back. SpazioDelGuasto does the same after a write has
 * failed, reading the path from the error's text. TestoSpazio renders the result in Italian,
 * English or French, with megabytes from MegaByte.
 */
#include "services/SpazioLibero.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/Sistema.h"
#include "services/ProvaVersione.h"

namespace {

bool Cifre(const std::string& t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool FinisceCon(const std::string& t, const std::string& coda) {
  return t.size() >= coda.size() && t.compare(t.size() - coda.size(), coda.size(), coda) == 0;
}

// The program's backups: the old executable an update keeps and the dated copies.
bool Copia(const std::string& nome, const std::string& programma) {
  // Besides <programma>.old, a copy is <programma>_ followed by exactly eight digits.
  if (nome == programma + ".old") return true;
  return nome.size() == programma.size() + 9 && nome.compare(0, programma.size() + 1, programma + "_") == 0 &&
         Cifre(nome.substr(programma.size() + 1));
}

// A name that an update of the program, or an extraction cut short, leaves behind.
bool Avanzo(const std::string& nome, const std::string& programma, bool inProva) {
  // A <copy>.~tmp name counts when the name left after the suffix is itself a copy.
  if (FinisceCon(nome, ".~tmp")) return Copia(nome.substr(0, nome.size() - 5), programma);
  // This matches any name with .~unz, not at its start, followed only by digits.
  if (const size_t p = nome.rfind(".~unz"); p != std::string::npos && p > 0) return Cifre(nome.substr(p + 5));
  // While a new version is on trial it runs as <programma>.nuovo, and <programma>.old is the way back.
  if ((nome == programma + ".nuovo" || nome == programma + ".old") && inProva) return false;
  if (nome == programma + ".nuovo") return true;
  return Copia(nome, programma);
}

// Code 2 picks English and 4 French; any other language takes the Italian slot 0.
int Indice(int lingua) { return lingua == 2 ? 1 : lingua == 4 ? 2 : 0; }

// "A", "A e B", "A, B e C" in the language.
std::string Elenco(const std::vector<std::string>& nomi, int l) {
  static const char* const E[3] = {" e ", " and ", " et "};
  std::string t;
  for (size_t i = 0; i < nomi.size(); ++i) t += (i == 0 ? "" : i + 1 == nomi.size() ? E[l] : ", ") + nomi[i];
  return t;
}

void Sostituisci(std::string& t, const std::string& segno, const std::string& valore) {
  if (const size_t p = t.find(segno); p != std::string::npos) t.replace(p, segno.size(), valore);
}

// Whether the folder of the file takes a second name for it (a hard link): the backup of the day
// is then one more name of the program in use and takes no room of its own. Asked by making a link
// under a name no update uses and removing it at once; a folder that refuses it (FAT, exFAT, another
// file system's rules) gets a whole copy, which is counted.
bool AccettaCollegamenti(const std::string& file) {
  // A test name left by an earlier run is removed first, since link fails when the new name
  // already exists.
  const std::string prova = file + ".~collegamento";
  ::unlink(prova.c_str());
  if (::link(file.c_str(), prova.c_str()) != 0) return false;
  ::unlink(prova.c_str());
  return true;
}

}  // namespace

bool ErroreDiSpazio(int codice) { return codice == ENOSPC || codice == EDQUOT || codice == EFBIG; }

std::string MegaByte(uint64_t byte, int lingua, Arrotondamento modo) {
  // This is added before the shift: half a tenth rounds to nearest, just under a whole tenth
  // rounds up, and nothing rounds down.
  const uint64_t mezzo = modo == Arrotondamento::Vicino ? (1 << 20) / 2 : modo == Arrotondamento::Su ? (1 << 20) - 1 : 0;
  // This counts tenths of a megabyte: 70<<20 bytes give 700, shown as "70 MB", because a zero
  // tenth is left out of the text.
  const uint64_t decimi = (byte * 10 + mezzo) >> 20;
  const std::string separatore = lingua == 2 ? "." : ",";
  // A nonzero size never shows as 0 MB unless it is rounded down.
  if (decimi == 0 && byte > 0 && modo != Arrotondamento::Giu) return "0" + separatore + "1 MB";
  const uint64_t interi = decimi / 10, resto = decimi % 10;
  return std::to_string(interi) + (resto ? separatore + std::to_string(resto) : std::string()) + " MB";
}

void TrovaRimovibili(SpazioMancante& s, const std::string& cartellaProgramma, const std::string& programma) {
  s.cartellaProgramma = cartellaProgramma;
  s.rimovibili.clear();
  s.liberabili = 0;
  struct stat disco;
  // The leftovers must lie on the device of s.cartella, the short disk, because removing files
  // elsewhere frees nothing there.
  if (programma.empty() || ::stat(s.cartella.c_str(), &disco) != 0) return;
  std::error_code ec;
  const bool inProva = std::filesystem::exists(PercorsoProva(), ec);
  struct File {
    std::vector<std::string> nomi;
    nlink_t collegamenti = 0;
    uint64_t byte = 0;
  };
  // The map is keyed by device and inode, so the names that are hard links of one file are
  // gathered together.
  std::map<std::pair<dev_t, ino_t>, File> file;
  for (const VoceCartella& v : ElencaCartella(cartellaProgramma)) {
    if (!v.file || !Avanzo(v.nome, programma, inProva)) continue;
    struct stat st;
    if (::lstat((cartellaProgramma + "/" + v.nome).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_dev != disco.st_dev)
      continue;
    File& f = file[{st.st_dev, st.st_ino}];
    f.nomi.push_back(v.nome);
    f.collegamenti = st.st_nlink;
    f.byte = static_cast<uint64_t>(st.st_blocks) * 512;
  }
  for (const auto& [chiave, f] : file) {
    // A file is offered only when every name it has is a leftover here: a backup that is also a
    // name of the program in use frees nothing.
    if (f.nomi.size() < f.collegamenti) continue;
    s.rimovibili.insert(s.rimovibili.end(), f.nomi.begin(), f.nomi.end());
    s.liberabili += f.byte;
  }
  std::sort(s.rimovibili.begin(), s.rimovibili.end());
}

SpazioMancante MisuraSpazio(const std::string& cartella, uint64_t servono, const std::string& programma) {
  SpazioMancante s;
  s.cartella = cartella;
  s.servono = servono;
  if (std::optional<Volume> v = LeggiVolume(cartella)) {
    s.liberi = v->liberi;
    s.disco = v->montaggio;
  }
  TrovaRimovibili(s, CartellaProgramma(), programma.empty() ? NomeEseguibile() : programma);
  return s;
}

std::optional<SpazioMancante> SpazioInsufficiente(const std::string& cartella, uint64_t servono,
                                                  const std::string& programma) {
  const std::optional<uint64_t> liberi = SpazioLiberoByte(cartella);
  // Free space that cannot be read is not taken as a shortage, and the caller goes on with its
  // write.
  if (!liberi || *liberi >= servono) return std::nullopt;
  return MisuraSpazio(cartella, servono, programma);
}

std::optional<SpazioMancante> SpazioPerAggiornamento(const std::string& programma, const std::string& copia) {
  struct stat st;
  if (::stat(programma.c_str(), &st) != 0) return std::nullopt;
  const uint64_t versione = static_cast<uint64_t>(st.st_blocks) * 512;
  std::error_code ec;
  const bool copiaDaFare = !std::filesystem::exists(std::filesystem::symlink_status(copia, ec));
  const std::filesystem::path p(programma);
  // The new version is reckoned as large as the current one. A second whole copy is added only
  // when the backup is yet to be made and no hard link can be made: a 10 MB program on FAT with no
  // backup needs 20 MB plus kRiservaSpazio.
  return SpazioInsufficiente(p.parent_path().string(),
                             versione + (copiaDaFare && !AccettaCollegamenti(programma) ? versione : 0) +
                                 kRiservaSpazio,
                             p.filename().string());
}

std::optional<SpazioMancante> SpazioDelGuasto(const std::string& testo) {
  // The path begins at the first "/" after a blank or an opening bracket, and ends with the text
  // or at the bracket that closes it.
  size_t inizio = std::string::npos;
  for (size_t p = testo.find('/'); p != std::string::npos; p = testo.find('/', p + 1))
    if (p == 0 || testo[p - 1] == ' ' || testo[p - 1] == '(') {
      inizio = p;
      break;
    }
  if (inizio == std::string::npos) return std::nullopt;
  std::string percorso = testo.substr(inizio);
  // A path opened by a bracket ends at the closing bracket; a path after a blank runs to the end
  // of the text.
  if (inizio > 0 && testo[inizio - 1] == '(') percorso = percorso.substr(0, percorso.find(')'));
  std::filesystem::path cartella(percorso);
  std::error_code ec;
  // The loop walks up to the nearest existing folder: for /tmp/manca/AZIONI/F1.DAT with only /tmp
  // there, /tmp is measured. The root is its own parent, which ends the loop.
  while (!cartella.empty() && !std::filesystem::is_directory(cartella, ec) && cartella != cartella.parent_path())
    cartella = cartella.parent_path();
  if (cartella.empty() || !std::filesystem::is_directory(cartella, ec)) return std::nullopt;
  SpazioMancante s = MisuraSpazio(cartella.string(), 0);
  // With servono at 0 the line tells only what is free, unless that is below the reserve, which
  // then becomes what is needed.
  if (s.liberi < kRiservaSpazio) s.servono = kRiservaSpazio;
  return s;
}

std::string TestoSpazio(const SpazioMancante& s, int lingua) {
  const int l = Indice(lingua);
  static const char* const Servono[3] = {"servono {s} in {c} e ne restano liberi {l}",
                                         "{s} are needed in {c} and {l} are free",
                                         "il faut {s} dans {c} et il en reste {l} de libres"};
  static const char* const ConRiserva[3] = {
      "servono {s} in {c}, compresi {r} da lasciare liberi per l'aggiornamento dei dati, e ne restano liberi {l}",
      "{s} are needed in {c}, {r} of them to be left free for the data update, and {l} are free",
      ("il faut {s} dans {c}, dont {r} à laisser libres pour la mise à jour des données, et il en reste {l} de "
       "libres")};
  static const char* const Liberi[3] = {"ne restano liberi {l} in {c}", "{l} are free in {c}",
                                        "il en reste {l} de libres dans {c}"};
  static const char* const Disco[3] = {" (disco montato su {d})", " (disk mounted on {d})", " (disque monté sur {d})"};
  static const char* const Togliere[3] = {
      "; si possono togliere da {p} {n} ({b}), lasciati dagli aggiornamenti del programma",
      "; {n} ({b}), left by the program's updates, may be removed from {p}",
      "; on peut supprimer de {p} {n} ({b}), laissés par les mises à jour du programme"};
  // When nothing is needed the line tells only what is free; a nonzero reserve also tells how much
  // of the need it is.
  std::string t = !s.servono ? Liberi[l] : s.riserva ? ConRiserva[l] : Servono[l];
  // When the need exceeds the free space but both print alike, the need rounds up and the free
  // space down: 12 MB + 40000 bytes against 12 MB reads "12,1 MB" against "12 MB".
  const bool pari = s.servono > s.liberi && MegaByte(s.servono, lingua) == MegaByte(s.liberi, lingua);
  Sostituisci(t, "{s}", MegaByte(s.servono, lingua, pari ? Arrotondamento::Su : Arrotondamento::Vicino));
  Sostituisci(t, "{c}", s.cartella);
  Sostituisci(t, "{r}", MegaByte(s.riserva, lingua));
  Sostituisci(t, "{l}", MegaByte(s.liberi, lingua, pari ? Arrotondamento::Giu : Arrotondamento::Vicino));
  if (!s.disco.empty() && s.disco != s.cartella) {
    std::string d = Disco[l];
    Sostituisci(d, "{d}", s.disco);
    t += d;
  }
  if (!s.rimovibili.empty()) {
    std::string r = Togliere[l];
    Sostituisci(r, "{p}", s.cartellaProgramma);
    Sostituisci(r, "{n}", Elenco(s.rimovibili, l));
    Sostituisci(r, "{b}", MegaByte(s.liberabili, lingua));
    t += r;
  }
  return t;
}
