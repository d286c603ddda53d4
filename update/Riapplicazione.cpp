// The days applied with letters of the cipher key that no file proved. See the header.
#include "update/Riapplicazione.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>

#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "update/ChiaveProvata.h"
#include "update/EOD_Comandi.h"

namespace fs = std::filesystem;

namespace {

// A link inside a folder kept whole is kept as a file holding its target, under its name and this
// ending (the program folder may lie on a file system without links).
const char* const kCollegamento = ".~collegamento";

// Brings a path to one spelling so that paths compare by string: lexically normal, then trailing
// slashes cut, except a lone "/" ("/p/./a/" gives "/p/a"). Cartella, cartella_ and the keys of
// indice_ are all held in this form.
std::string Normale(const std::string& p) {
  std::string n = fs::path(p).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

// Both arguments are expected in Normale form. The check on "/" right after the prefix keeps a
// sibling with a longer name out: Sotto("/p/a/x", "/p/a") is true, Sotto("/p/ab", "/p/a") is
// false, and the folder itself counts as under itself.
bool Sotto(const std::string& p, const std::string& cartella) {
  return p == cartella || (p.size() > cartella.size() && p.compare(0, cartella.size(), cartella) == 0 &&
                           p[cartella.size()] == '/');
}

// A path as the state keeps it: below the program folder (programma, normalized) "@P/<relative>",
// below the work folder of the keeping "@L/<relative>", any other whole; so a program folder moved
// or restored elsewhere with its work folder finds what it kept.
std::string Relativo(const std::string& p, const std::string& lavoro, const std::string& programma) {
  // The work folder is tested before the program folder, so a work folder inside the program
  // folder wins. With lavoro "/p/w" and programma "/p", "/p/w/x" gives "@L/x", not "@P/w/x". An
  // empty lavoro skips the test, as ScriviStato does for cartella_ itself.
  if (!lavoro.empty() && Sotto(p, lavoro)) return p == lavoro ? "@L" : "@L/" + p.substr(lavoro.size() + 1);
  if (Sotto(p, programma)) return p == programma ? "@P" : "@P/" + p.substr(programma.size() + 1);
  return p;
}

std::string Assoluto(const std::string& t, const std::string& lavoro, const std::string& programma) {
  // Undoes Relativo. substr(3) drops the three characters of "@L/" or "@P/", so "@P/a/b" with
  // programma "/p" gives "/p/a/b". Text that starts with a mark but is neither the mark alone nor
  // mark plus "/" (such as "@Lx") is returned as it stands.
  for (const auto& [segno, base] : {std::pair{std::string("@L"), lavoro}, std::pair{std::string("@P"), programma}}) {
    if (t == segno) return base;
    if (t.rfind(segno + "/", 0) == 0) return Normale(base + "/" + t.substr(3));
  }
  return t;
}

// Names and paths in the state file: "%", blanks and line ends escaped.
std::string Proteggi(const std::string& t) {
  std::string r;
  for (unsigned char c : t) {
    // Every byte up to the blank (control bytes, line ends, blank), DEL and "%" itself become "%"
    // and two upper-case hex digits, so each field stays one token for DividiCampi(' ') and one
    // line for DividiRighe. "a b%" gives "a%20b%25". Bytes above 0x7F pass unchanged.
    if (c == '%' || c <= ' ' || c == 0x7F) {
      static const char* const cifre = "0123456789ABCDEF";
      r += '%';
      r += cifre[c >> 4];
      r += cifre[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::string Libera(const std::string& t) {
  std::string r;
  for (size_t i = 0; i < t.size(); ++i) {
    // The inverse of Proteggi: "%" takes the next two characters only when both are hex digits.
    // "a%20b" gives "a b", while a "%" near the end or before non-hex text is copied as it is.
    if (t[i] == '%' && i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
      r += static_cast<char>(std::stoi(t.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      r += t[i];
    }
  }
  return r;
}

bool Presente(const std::string& p) {
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link counts as present. An error that
  // leaves no status gives false.
  return fs::exists(fs::symlink_status(p, ec));
}

// Copies a file byte for byte to a new file (never one that stands).
EsitoSistema CopiaGrezza(const std::string& da, const std::string& a) {
  const int in = ::open(da.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return DaErrnoCorrente();
  // O_EXCL makes the open fail when anything already stands at the target, so a copy never
  // replaces an entry. The copy gets mode 0600 whatever the source's mode; Osserva keeps the real
  // mode apart.
  const int out = ::open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    EsitoSistema e = DaErrnoCorrente();
    ::close(in);
    return e;
  }
  EsitoSistema e;
  char buffer[1 << 16];
  uint64_t pos = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    // A read cut by a signal is retried. Each chunk is written at its own offset, and a read of 0
    // bytes ends the copy.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      e = DaErrnoCorrente();
      break;
    }
    if (n == 0) break;
    if (!ScriviInPosizione(out, pos, std::string_view(buffer, static_cast<size_t>(n)))) {
      e = DaErrnoCorrente();
      break;
    }
    pos += static_cast<uint64_t>(n);
  }
  ::close(in);
  // A failed close of the output is reported only when everything before it succeeded, so the
  // first cause of a failure is the one returned. The same holds in ScriviGrezzo.
  if (::close(out) != 0 && e) e = DaErrnoCorrente();
  return e;
}

// Writes the whole text as a new 0600 file under the same never-replace rule as CopiaGrezza. It
// holds a link's target.
EsitoSistema ScriviGrezzo(const std::string& a, const std::string& byte) {
  const int out = ::open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return DaErrnoCorrente();
  EsitoSistema e;
  if (!ScriviInPosizione(out, 0, byte)) e = DaErrnoCorrente();
  if (::close(out) != 0 && e) e = DaErrnoCorrente();
  return e;
}

// Copies a folder and all it holds; links become files holding their target (kCollegamento).
EsitoSistema CopiaAlberoGrezzo(const std::string& da, const std::string& a) {
  // mkdir fails on an existing target, which keeps the never-replace rule for folders too.
  if (::mkdir(a.c_str(), 0700) != 0) return DaErrnoCorrente();
  EsitoSistema e;
  const std::vector<VoceCartella> voci = ElencaCartella(da, &e);
  if (!e) return e;
  for (const VoceCartella& v : voci) {
    const std::string sorgente = da + "/" + v.nome, copia = a + "/" + v.nome;
    struct stat st;
    // lstat keeps links from being followed. Entries that are neither folder, file nor link
    // (pipes, sockets, devices) are skipped with no copy. The first failure stops the walk and
    // leaves the copy partial.
    if (::lstat(sorgente.c_str(), &st) != 0) return DaErrnoCorrente();
    if (S_ISDIR(st.st_mode)) e = CopiaAlberoGrezzo(sorgente, copia);
    else if (S_ISREG(st.st_mode)) e = CopiaGrezza(sorgente, copia);
    else if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const std::string bersaglio = fs::read_symlink(sorgente, ec).string();
      // A link named "l" with target "../x" becomes the file "l.~collegamento" holding "../x".
      e = ec ? DaErrno(ec.value()) : ScriviGrezzo(copia + kCollegamento, bersaglio);
    }
    if (!e) return e;
  }
  return {};
}

// Makes a link at p (journaled as an entry the transaction makes).
EsitoSistema FaiCollegamento(const std::string& bersaglio, const std::string& p) {
  // The journal records the entry before it exists, so an undone transaction removes the link. A
  // failed symlink is reported to the journal with its cause.
  if (EsitoSistema e = GiornalePrimaDiCreare(p, false); !e) return e;
  if (::symlink(bersaglio.c_str(), p.c_str()) != 0) {
    EsitoSistema e = DaErrnoCorrente();
    GiornaleFallisci(p, e);
    return e;
  }
  return {};
}

EsitoSistema CreaCartelle(const std::string& p) {
  EsitoSistema e;
  // When RecurseMkDir fails but leaves e set to success, EIO is returned, so the caller still sees
  // a failure.
  if (!RecurseMkDir(p, &e)) return e ? DaErrno(EIO) : e;
  return {};
}

// Puts a folder kept whole back at p, through the journal.
EsitoSistema RimettiAlbero(const std::string& copia, const std::string& p) {
  // Reverses CopiaAlberoGrezzo: folders recurse, and a name longer than the link ending and ending
  // in it becomes a link under the name without the ending. Any other name is written as a file
  // with the permission bits of its kept copy, through ScriviFileSostituendo.
  if (EsitoSistema e = CreaCartelle(p); !e) return e;
  EsitoSistema e;
  const std::vector<VoceCartella> voci = ElencaCartella(copia, &e);
  if (!e) return e;
  const std::string collegamento = kCollegamento;
  for (const VoceCartella& v : voci) {
    const std::string& nome = v.nome;
    const std::string sorgente = copia + "/" + nome;
    struct stat st;
    if (::lstat(sorgente.c_str(), &st) != 0) return DaErrnoCorrente();
    if (S_ISDIR(st.st_mode)) {
      e = RimettiAlbero(sorgente, p + "/" + nome);
    } else if (nome.size() > collegamento.size() && FinisceCon(nome, collegamento)) {
      auto bersaglio = LeggiFileIntero(sorgente, &e);
      if (bersaglio) e = FaiCollegamento(*bersaglio, p + "/" + nome.substr(0, nome.size() - collegamento.size()));
    } else {
      auto byte = LeggiFileIntero(sorgente, &e);
      if (byte) e = ScriviFileSostituendo(p + "/" + nome, *byte, "", st.st_mode & 07777);
    }
    if (!e) return e;
  }
  return {};
}

}  // namespace

// The list of text update files set aside, by key (see the header).
namespace {

// One list shared by every keeping, outside "corrente", so it outlives a keeping's close.
std::string PercorsoMessiDaParte() { return Riapplicazione::Cartella() + "/scartati"; }

// impronta is the ImprontaChiave of the key in use when the file was set aside. daParte is the
// name it was set aside under in the program folder, and nome is the name it gets back when taken
// up again.
struct MessoDaParte {
  std::string impronta, daParte, nome;
};

std::vector<MessoDaParte> LeggiMessiDaParte() {
  std::vector<MessoDaParte> v;
  auto testo = LeggiFileIntero(PercorsoMessiDaParte());
  if (!testo) return v;
  for (const std::string& riga : DividiRighe(*testo)) {
    const std::vector<std::string> p = DividiCampi(riga, ' ');
    // A missing list gives an empty vector. The header line "MessiDaParte 1" and any line without
    // exactly four fields are skipped.
    if (p.size() != 4 || p[0] != "scartato") continue;
    v.push_back({p[1], Libera(p[2]), Libera(p[3])});
  }
  return v;
}

// The whole list is rewritten each time, header first, one "scartato" line per entry.
EsitoSistema ScriviMessiDaParte(const std::vector<MessoDaParte>& v) {
  std::string t = "MessiDaParte 1\n";
  for (const MessoDaParte& m : v) t += "scartato " + m.impronta + " " + Proteggi(m.daParte) + " " + Proteggi(m.nome) + "\n";
  return ScriviFileSostituendo(PercorsoMessiDaParte(), t, "", 0600);
}

// A plain name of the program folder (nothing that leads elsewhere).
bool NomeSemplice(const std::string& n) { return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos; }

}  // namespace

// Normalized so that Sotto and the comparisons in Osserva and Ripristina match the paths they
// meet.
std::string Riapplicazione::Cartella() { return Normale(CartellaProgramma() + "/Riapplicazione"); }
std::string Riapplicazione::Corrente() { return Cartella() + "/corrente"; }

// Leaves the object closed. File numbers and batch numbers restart at 1, and lotto_ 0 means no
// batch begun.
void Riapplicazione::Svuota() {
  aperta_ = chiudi_ = false;
  chiave_.clear();
  cartella_.clear();
  portata_ = 0;
  prossimoFile_ = prossimoLotto_ = 1;
  lotto_ = 0;
  file_.clear();
  copie_.clear();
  indice_.clear();
}

// n counts copies across all batches, so with batch 2 and n 7 the copy lies at "copie/2/7", and no
// two copies share a path.
std::string Riapplicazione::PercorsoCopia(const Copia& c) const {
  return Corrente() + "/copie/" + std::to_string(c.lotto) + "/" + std::to_string(c.n);
}

namespace {

// Finishes the end of a keeping whose folder was renamed to via: its files still to be applied
// again go back to the program folder, in their order; then the folder goes.
void FinisciChiusura(const std::string& via) {
  auto stato = LeggiFileIntero(via + "/stato");
  std::vector<std::string> restano;
  if (stato) {
    for (const std::string& riga : DividiRighe(*stato)) {
      const std::vector<std::string> p = DividiCampi(riga, ' ');
      // Only files still to be applied again ('R') go back. A file already moved by an earlier
      // close that was cut short is no longer in via and is skipped.
      if (p.size() < 4 || p[0] != "file" || p[2] != "R") continue;
      const std::string nome = Libera(p[3]);
      const std::string da = via + "/file/" + p[1] + "/" + nome, a = CartellaProgramma() + "/" + nome;
      if (!Presente(da)) continue;
      // A name with "/" or an empty name, or a name already taken in the program folder, is not
      // moved: nothing is replaced.
      if (nome.empty() || nome.find('/') != std::string::npos || Presente(a)) {
        restano.push_back(nome);
        continue;
      }
      std::error_code ec;
      fs::rename(da, a, ec);
      if (ec) restano.push_back(nome);
      else ScriviLog("File di aggiornamento " + nome + " rimesso tra quelli in attesa");
    }
    // Makes the renames durable before via is removed or renamed.
    SincronizzaCartella(CartellaProgramma());
  }
  // When the state cannot be read, nothing is listed, so the folder is removed below.
  if (!restano.empty()) {
    // Not lost: kept aside, named.
    std::string elenco;
    for (const std::string& n : restano) elenco += (elenco.empty() ? "" : ", ") + n;
    // The process id and the time keep two such folders apart. If this rename fails, the log names
    // via, and a later Carica(true) tries FinisciChiusura on it again.
    const std::string resta = Riapplicazione::Cartella() + "/non-rimessi-" + std::to_string(::getpid()) + "-" +
                              std::to_string(::time(nullptr));
    std::error_code ec;
    fs::rename(via, resta, ec);
    ScriviLog("File di aggiornamento da applicare di nuovo non rimessi in attesa (" + elenco + "): restano in " +
              (ec ? via : resta));
    return;
  }
  std::error_code ec;
  fs::remove_all(via, ec);
}

}  // namespace

// Svuota first, so that every early return leaves the object closed. Only with pulisci are a close
// cut short finished and leftovers removed.
void Riapplicazione::Carica(bool pulisci) {
  Svuota();
  std::error_code ec;
  const std::string via = Cartella() + "/chiusa";
  if (pulisci && Presente(via)) FinisciChiusura(via);
  auto testo = LeggiFileIntero(Corrente() + "/stato");
  if (!testo) {
    // Without pulisci a folder with no state is left in place.
    if (pulisci && Presente(Corrente())) {
      // A folder without its state: begun by a transaction that did not end, or not ours.
      fs::remove_all(Corrente(), ec);
    }
    return;
  }
  bool valido = false;
  const std::string programma = Normale(CartellaProgramma()), corrente = Corrente();
  for (const std::string& riga : DividiRighe(*testo)) {
    const std::vector<std::string> p = DividiCampi(riga, ' ');
    // A state is accepted only with the line "Riapplicazione 1" and a non-empty key fingerprint.
    if (p[0] == "Riapplicazione" && p.size() == 2 && p[1] == "1") valido = true;
    else if (p[0] == "cartella" && p.size() == 2) cartella_ = Assoluto(Libera(p[1]), "", programma);
    else if (p[0] == "chiave" && p.size() == 2) chiave_ = p[1];
    else if (p[0] == "portata" && p.size() == 2) portata_ = std::stoul(p[1]);
    else if (p[0] == "prossimi" && p.size() == 3) prossimoFile_ = std::stoll(p[1]), prossimoLotto_ = std::stoll(p[2]);
    else if (p[0] == "file" && p.size() == 5) {
      FileRiapplicabile f;
      f.numero = std::stoll(p[1]);
      f.stato = p[2].empty() ? 'A' : p[2][0];
      f.nome = Libera(p[3]);
      f.scartato = p[4] == "-" ? "" : Libera(p[4]);
      // A kept file's path is not stored. It is rebuilt from its number and name as Registra laid
      // it out.
      f.percorso = corrente + "/file/" + p[1] + "/" + f.nome;
      file_.push_back(f);
    } else if (p[0] == "copia" && p.size() == 6) {
      Copia c;
      c.lotto = std::stoll(p[1]);
      c.n = std::stoll(p[2]);
      c.tipo = p[3].empty() ? 'X' : p[3][0];
      c.modo = static_cast<unsigned>(std::stoul(p[4], nullptr, 8));
      // Copy paths are resolved against cartella_. This works because ScriviStato writes the
      // "cartella" line before any "copia" line.
      c.percorso = Assoluto(Libera(p[5]), cartella_, programma);
      copie_.push_back(c);
      // Each kept path maps to the kind of its copy, and a later line for the same path wins.
      // Osserva reads it to skip paths already kept.
      indice_[c.percorso] = c.tipo;
    }
  }
  if ((!valido || chiave_.empty()) && !pulisci) {
    Svuota();
    return;
  }
  // With pulisci, an unreadable state is not deleted: the whole folder is renamed to
  // "danneggiata-<seconds>" and logged.
  if (!valido || chiave_.empty()) {
    const std::string danneggiata = Cartella() + "/danneggiata-" + std::to_string(::time(nullptr));
    fs::rename(Corrente(), danneggiata, ec);
    ScriviLog("Stato di Riapplicazione non leggibile: la cartella è messa da parte come " + danneggiata);
    Svuota();
    return;
  }
  aperta_ = true;
  if (!pulisci) return;
  // What a rolled-back transaction left: copies of a batch and kept files the state does not name.
  std::set<std::string> lotti, numeri;
  for (const Copia& c : copie_) lotti.insert(std::to_string(c.lotto));
  for (const FileRiapplicabile& f : file_) numeri.insert(std::to_string(f.numero));
  for (const auto& [sotto, noti] : {std::pair{std::string("/copie"), &lotti}, std::pair{std::string("/file"), &numeri}})
    for (const VoceCartella& v : ElencaCartella(Corrente() + sotto))
      if (!noti->count(v.nome)) fs::remove_all(Corrente() + sotto + "/" + v.nome, ec);
}

// Compares fingerprints, never the key itself. A closed keeping matches no key and no folder.
bool Riapplicazione::DellaChiave(const std::string& chiave) const { return aperta_ && ImprontaChiave(chiave) == chiave_; }
bool Riapplicazione::DellaCartella(const std::string& cartella) const { return aperta_ && Normale(cartella) == cartella_; }

// True when some file kept to be applied again has a number above the given one.
bool Riapplicazione::DaRiapplicareDopo(int64_t numero) const {
  return std::any_of(file_.begin(), file_.end(), [&](const FileRiapplicabile& f) { return f.stato == 'R' && f.numero > numero; });
}

void Riapplicazione::Chiudi(const std::string& motivo) {
  if (!aperta_) return;
  const std::string via = Cartella() + "/chiusa";
  std::error_code ec;
  // The rename to "chiusa" comes first, so a close cut short after it is finished by the next
  // Carica(true) through FinisciChiusura. If the rename fails, the keeping stays open and the
  // failure is logged.
  fs::rename(Corrente(), via, ec);
  if (ec) {
    ScriviLog("Riapplicazione non chiusa (" + ec.message() + "): " + Corrente());
    return;
  }
  SincronizzaCartella(Cartella());
  ScriviLog("Giorni applicati con ChiaveCodifica non ancora provata: non più tenuti per applicarli di nuovo (" +
            motivo + ")");
  FinisciChiusura(via);
  Svuota();
}

// Creates the keeping's folder if needed and adds it to the journal's roots once, so changes the
// keeping makes there can be undone by the transaction.
void Riapplicazione::Ambito(AmbitoGiornale& ambito) {
  std::error_code ec;
  fs::create_directories(Cartella(), ec);
  if (std::find(ambito.radici.begin(), ambito.radici.end(), Cartella()) == ambito.radici.end())
    ambito.radici.push_back(Cartella());
}

EsitoSistema Riapplicazione::Inizia(const std::string& chiave, const std::string& cartella,
                                    const std::vector<std::string>& singoli) {
  // A closed keeping is opened fresh with its two subfolders, the key's fingerprint and the
  // normalized work folder. An open one keeps all three.
  if (!aperta_) {
    Svuota();
    for (const char* sotto : {"/file", "/copie"})
      if (EsitoSistema e = CreaCartelle(Corrente() + sotto); !e) return e;
    aperta_ = true;
    chiave_ = ImprontaChiave(chiave);
    cartella_ = Normale(cartella);
  }
  // Each call opens a new batch, so copies of different transactions lie in different folders.
  lotto_ = prossimoLotto_++;
  // From here each path the journal is about to record passes through Osserva first, which takes a
  // copy of it before it changes.
  ImpostaPrimaDiRegistrare([this](char tipo, const std::string& p, bool mancante) { return Osserva(tipo, p, mancante); });
  for (const std::string& f : singoli) {
    // Only a file, or nothing, stands at a single path the journal keeps.
    struct stat st;
    // Existing entries other than files at these paths are left out. A file, or a missing path, is
    // kept as a single entry.
    if (::lstat(f.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    if (EsitoSistema e = Osserva('L', f, false); !e) return e;
  }
  return {};
}

EsitoSistema Riapplicazione::Osserva(char tipo, const std::string& percorso, bool mancante) {
  // Record kinds P, R and N need a folder's whole contents. Other kinds need only its existence
  // and mode.
  const bool intero = tipo == 'P' || tipo == 'R' || tipo == 'N';
  // A path already kept needs no new copy, unless it was kept only as a bare folder ('D') and now
  // must be kept whole.
  const auto tenuto = [&](const std::string& x) {
    auto it = indice_.find(x);
    return it != indice_.end() && !(it->second == 'D' && intero);
  };
  // Most records are about a path kept already, named as it was kept: it needs no normalizing.
  if (tenuto(percorso)) return {};
  const std::string p = Normale(percorso);
  // Paths inside the keeping's own folder are never copied, or the keeping would copy itself.
  if (Sotto(p, Cartella()) || tenuto(p)) return {};
  Copia c;
  c.lotto = lotto_;
  c.n = static_cast<int64_t>(copie_.size()) + 1;
  c.percorso = p;
  struct stat st;
  // A path that does not exist is kept as 'X', meaning delete on restore. Any lstat error other
  // than ENOENT fails the record.
  if (mancante || ::lstat(p.c_str(), &st) != 0) {
    if (!mancante && errno != ENOENT) return DaErrnoCorrente();
    c.tipo = 'X';
  } else {
    c.modo = st.st_mode & 07777;
    const std::string lotto = Corrente() + "/copie/" + std::to_string(lotto_);
    // The batch folder is made only when a copy will be written into it. A bare folder ('D') keeps
    // just its mode.
    if (!S_ISDIR(st.st_mode) || intero) {
      if (::mkdir(lotto.c_str(), 0700) != 0 && errno != EEXIST) return DaErrnoCorrente();
    }
    EsitoSistema e;
    if (S_ISREG(st.st_mode)) {
      c.tipo = 'F';
      e = CopiaGrezza(p, PercorsoCopia(c));
    } else if (S_ISLNK(st.st_mode)) {
      c.tipo = 'L';
      std::error_code ec;
      const std::string bersaglio = fs::read_symlink(p, ec).string();
      e = ec ? DaErrno(ec.value()) : ScriviGrezzo(PercorsoCopia(c), bersaglio);
    } else if (S_ISDIR(st.st_mode)) {
      c.tipo = intero ? 'T' : 'D';
      if (intero) e = CopiaAlberoGrezzo(p, PercorsoCopia(c));
    } else {
      // Pipes, sockets and devices are not kept.
      return {};  // no entry of the stores
    }
    if (!e) {
      e.descrizione += ": copia di " + p + " per Riapplicazione";
      return e;
    }
  }
  // The copy is named only in memory here. The state file names it at the next ScriviStato; until
  // then Carica(true) treats its batch as unnamed and removes it.
  copie_.push_back(c);
  indice_[p] = c.tipo;
  return {};
}

EsitoSistema Riapplicazione::ScriviStato() {
  std::string t = "Riapplicazione 1\n";
  const std::string programma = Normale(CartellaProgramma());
  // The work folder is written relative to the program folder only. Copies are written relative to
  // the work folder first, then to the program folder.
  t += "cartella " + Proteggi(Relativo(cartella_, "", programma)) + "\n";
  t += "chiave " + chiave_ + "\n";
  t += "portata " + std::to_string(portata_) + "\n";
  t += "prossimi " + std::to_string(prossimoFile_) + " " + std::to_string(prossimoLotto_) + "\n";
  for (const FileRiapplicabile& f : file_)
    t += "file " + std::to_string(f.numero) + " " + std::string(1, f.stato) + " " + Proteggi(f.nome) + " " +
         (f.scartato.empty() ? std::string("-") : Proteggi(f.scartato)) + "\n";
  // Modes are written in octal, as Carica reads them back with base 8.
  for (const Copia& c : copie_) {
    char modo[16];
    std::snprintf(modo, sizeof modo, "%o", c.modo);
    t += "copia " + std::to_string(c.lotto) + " " + std::to_string(c.n) + " " + std::string(1, c.tipo) + " " + modo +
         " " + Proteggi(Relativo(c.percorso, cartella_, programma)) + "\n";
  }
  return ScriviFileSostituendo(Corrente() + "/stato", t, "", 0600);
}

EsitoSistema Riapplicazione::Registra(int64_t numero, const std::string& nome, const std::string& percorso, char stato,
                                      const std::string& scartato, size_t portata) {
  FileRiapplicabile* f = nullptr;
  // Number 0, or a number not in the list, adds a new entry. On an empty keeping, Registra(0,
  // "20240102A.STT", …) copies the file's bytes to "file/1/20240102A.STT".
  for (FileRiapplicabile& x : file_)
    if (numero != 0 && x.numero == numero) f = &x;
  if (!f) {
    FileRiapplicabile nuovo;
    nuovo.numero = prossimoFile_++;
    nuovo.nome = nome;
    // Under a folder of its number, by its own name: what names a file names it as it came.
    const std::string cartella = Corrente() + "/file/" + std::to_string(nuovo.numero);
    nuovo.percorso = cartella + "/" + nome;
    EsitoSistema e;
    auto byte = LeggiFileIntero(percorso, &e);
    if (!byte) return e;
    if (e = CreaCartelle(cartella); !e) return e;
    if (e = ScriviFileSostituendo(nuovo.percorso, *byte, "", 0600); !e) return e;
    file_.push_back(nuovo);
    f = &file_.back();
  }
  // An entry that already exists only gets its new state and set-aside name; its kept bytes are
  // not copied again.
  f->stato = stato;
  f->scartato = scartato;
  // portata only grows: the largest value ever registered stays.
  portata_ = std::max(portata_, portata);
  return ScriviStato();
}

// The hook is removed first, so deleting "corrente" is not itself copied into the keeping. The
// deletion goes through the journal, so a rollback brings the folder back.
EsitoSistema Riapplicazione::ChiudiNellaTransazione() {
  ImpostaPrimaDiRegistrare({});
  chiudi_ = true;
  if (!Presente(Corrente())) return {};
  return GiornaleElimina(Corrente());
}

// After a confirmed close the object just forgets. After a rollback it reloads what the disk holds
// again, since the in-memory changes were undone there.
void Riapplicazione::Fine(bool confermata) {
  ImpostaPrimaDiRegistrare({});
  if (confermata && chiudi_) {
    Svuota();
    return;
  }
  if (!confermata) Carica();
  chiudi_ = false;
}

EsitoSistema Riapplicazione::Ripristina(const std::string& chiave, AmbitoGiornale ambito, const std::string& giornale) {
  Ambito(ambito);
  std::vector<std::string> radici;
  for (const std::string& r : ambito.radici) radici.push_back(Normale(r));
  // A root itself is not in scope, only what lies below it. Otherwise a path is in scope only when
  // it is named in the scope's file list.
  auto inScope = [&](const std::string& p) {
    for (const std::string& r : radici)
      if (Sotto(p, r) && p != r) return true;
    return std::find(ambito.file.begin(), ambito.file.end(), p) != ambito.file.end();
  };
  // Single-entry copies outside the roots are named to the journal one by one, as is each
  // set-aside file that is deleted below.
  for (const Copia& c : copie_)
    if ((c.tipo == 'F' || c.tipo == 'X' || c.tipo == 'L') && !inScope(c.percorso)) ambito.file.push_back(c.percorso);
  for (const FileRiapplicabile& f : file_)
    if (f.stato == 'S' && !f.scartato.empty()) ambito.file.push_back(Normale(CartellaProgramma() + "/" + f.scartato));
  if (EsitoSistema e = IniziaTransazione(giornale, ambito, "Riapplicazione"); !e) return e;
  // Any failure rolls the transaction back and reloads the state, undoing the in-memory changes
  // made below.
  auto annulla = [&](EsitoSistema e) {
    AnnullaTransazione();
    Carica();
    return e;
  };
  // Newest first: each copy puts back its path as it stood before the transaction that took it, so
  // the oldest one of a path, taken before any kept file changed it, is the one that stays.
  for (auto it = copie_.rbegin(); it != copie_.rend(); ++it) {
    const Copia& c = *it;
    const std::string& p = c.percorso;
    struct stat st;
    // lstat keeps a link at p from being followed.
    const bool esiste = ::lstat(p.c_str(), &st) == 0;
    EsitoSistema e;
    switch (c.tipo) {
      case 'X':
        if (esiste) e = GiornaleElimina(p);
        break;
      case 'D':
        // An existing folder stays as it is, since a bare copy holds only its existence. Anything
        // else at the path is replaced by a new folder.
        if (esiste && S_ISDIR(st.st_mode)) break;
        if (esiste) e = GiornaleElimina(p);
        if (e) e = CreaCartelle(p);
        break;
      case 'F': {
        auto byte = LeggiFileIntero(PercorsoCopia(c), &e);
        if (!byte) break;
        // Same type, mode, size and bytes: nothing is written, so the journal records no change.
        if (esiste && S_ISREG(st.st_mode) && (st.st_mode & 07777) == c.modo && static_cast<size_t>(st.st_size) == byte->size()) {
          auto ora = LeggiFileIntero(p);
          if (ora && *ora == *byte) break;
        }
        if (esiste && !S_ISREG(st.st_mode)) e = GiornaleElimina(p);
        // The parent folder may have been removed after the copy was taken; it is made again
        // before the file is written.
        if (e && !fs::is_directory(fs::path(p).parent_path())) e = CreaCartelle(fs::path(p).parent_path().string());
        if (e) e = ScriviFileSostituendo(p, *byte, "", c.modo);
        break;
      }
      case 'L': {
        auto bersaglio = LeggiFileIntero(PercorsoCopia(c), &e);
        if (!bersaglio) break;
        std::error_code ec;
        // A link with the same target is left as it is.
        if (esiste && S_ISLNK(st.st_mode) && fs::read_symlink(p, ec).string() == *bersaglio) break;
        if (esiste) e = GiornaleElimina(p);
        if (e) e = FaiCollegamento(*bersaglio, p);
        break;
      }
      // A whole-tree copy always replaces what stands at the path, even when it holds the same
      // contents.
      case 'T':
        if (esiste) e = GiornaleElimina(p);
        if (e) e = RimettiAlbero(PercorsoCopia(c), p);
        break;
      default:
        break;
    }
    if (!e) return annulla(e);
  }
  {
    // The set-aside copies go, and so do their entries in the list of files set aside.
    std::vector<MessoDaParte> elenco = LeggiMessiDaParte(), restano;
    // Entries whose file is set aside in this keeping are dropped, because that file is deleted
    // below. The list is rewritten only when something was dropped.
    for (const MessoDaParte& m : elenco)
      if (std::none_of(file_.begin(), file_.end(),
                       [&](const FileRiapplicabile& f) { return f.stato == 'S' && f.scartato == m.daParte; }))
        restano.push_back(m);
    if (restano.size() != elenco.size())
      if (EsitoSistema e = ScriviMessiDaParte(restano); !e) return annulla(e);
  }
  // Every kept file is to be applied again with the new key, including those set aside, whose
  // set-aside copy is deleted.
  for (FileRiapplicabile& f : file_) {
    if (f.stato == 'S' && !f.scartato.empty()) {
      const std::string daParte = Normale(CartellaProgramma() + "/" + f.scartato);
      struct stat st;
      if (::lstat(daParte.c_str(), &st) == 0)
        if (EsitoSistema e = GiornaleElimina(daParte); !e) return annulla(e);
    }
    f.stato = 'R';
    f.scartato.clear();
  }
  // Later days are judged against the fingerprint of the key given here.
  chiave_ = ImprontaChiave(chiave);
  if (EsitoSistema e = ScriviStato(); !e) return annulla(e);
  if (TransazioneFallita()) return annulla(CausaTransazioneFallita());
  // Put back as before the first kept day, the work folder may hold no database yet.
  DimenticaCartellaSvuotata();
  // A failed confirm that leaves the transaction active is rolled back and the state reloaded.
  // Otherwise the confirm's result is returned as it is.
  const EsitoSistema confermato = ConfermaTransazione("", "");
  if (!confermato && TransazioneAttiva()) return annulla(confermato);
  return confermato;
}

// Any exception goes to GestioneErrore, so a caller never sees one.
void ChiudiRiapplicazione(const std::string& motivo) {
  try {
    Riapplicazione r;
    r.Carica();
    r.Chiudi(motivo);
  } catch (...) {
    GestioneErrore("ChiudiRiapplicazione");
  }
}


// Appends one entry under the fingerprint of the key in use and rewrites the whole list.
EsitoSistema RegistraMessoDaParte(const std::string& chiave, const std::string& daParte, const std::string& nome) {
  std::vector<MessoDaParte> v = LeggiMessiDaParte();
  v.push_back({ImprontaChiave(chiave), daParte, nome});
  return ScriviMessiDaParte(v);
}

// Looks only at entries set aside under another key whose file is still present under a plain
// name. Only those can be taken up again.
bool MessiDaParteDaRiprendere(const std::string& chiave) {
  const std::string impronta = ImprontaChiave(chiave);
  for (const MessoDaParte& m : LeggiMessiDaParte())
    if (m.impronta != impronta && NomeSemplice(m.daParte) && Presente(CartellaProgramma() + "/" + m.daParte)) return true;
  return false;
}

void RiprendiMessiDaParte(const std::string& chiave, const std::vector<std::string>& esclusi, const std::string& giornale) {
  try {
    const std::vector<MessoDaParte> elenco = LeggiMessiDaParte();
    if (elenco.empty()) return;
    const std::string impronta = ImprontaChiave(chiave), programma = Normale(CartellaProgramma());
    std::vector<MessoDaParte> restano, riprese;
    bool cambia = false;
    std::set<std::string> presi;
    for (const MessoDaParte& m : elenco) {
      const std::string daParte = programma + "/" + m.daParte, nome = programma + "/" + m.nome;
      // An entry whose file is gone or whose name is not plain is dropped from the list.
      if (!NomeSemplice(m.daParte) || !NomeSemplice(m.nome) || !Presente(daParte)) {
        cambia = true;  // no longer set aside
        continue;
      }
      // Files set aside under the key in use stay set aside, and so do those the caller excludes.
      if (m.impronta == impronta || std::find(esclusi.begin(), esclusi.end(), m.daParte) != esclusi.end()) {
        restano.push_back(m);
        continue;
      }
      // presi stops two entries with the same nome from both being given it: of two entries naming
      // "20240102A.STT", the first is taken up and the second stays and is logged.
      if (Presente(nome) || presi.count(m.nome)) {
        ScriviLog("File di aggiornamento " + m.daParte + ", messo da parte con un'altra ChiaveCodifica, non rimesso "
                  "tra quelli in attesa: il nome " + m.nome + " è preso");
        restano.push_back(m);
        continue;
      }
      presi.insert(m.nome);
      riprese.push_back(m);
      cambia = true;
    }
    // Nothing is written when the list would not change. A list that only loses dead entries is
    // still rewritten, inside a transaction.
    if (!cambia) return;
    AmbitoGiornale ambito;
    Riapplicazione::Ambito(ambito);
    for (const MessoDaParte& m : riprese) {
      ambito.file.push_back(programma + "/" + m.daParte);
      ambito.file.push_back(programma + "/" + m.nome);
    }
    // The scope holds both names of each file taken up, besides the keeping's folder. Each step
    // after this runs only while every step before it succeeded.
    EsitoSistema e = IniziaTransazione(giornale, ambito, "scartati");
    for (const MessoDaParte& m : riprese)
      if (e) e = GiornaleRinomina(programma + "/" + m.daParte, programma + "/" + m.nome);
    if (e) e = ScriviMessiDaParte(restano);
    if (e && TransazioneFallita()) e = CausaTransazioneFallita();
    if (e) e = ConfermaTransazione("", "");
    // A failure rolls back the renames and the list together, and is only logged; the list is left
    // as it was, so the next update tries again.
    if (!e) {
      if (TransazioneAttiva()) AnnullaTransazione();
      ScriviLog("File di aggiornamento messi da parte con un'altra ChiaveCodifica non rimessi tra quelli in attesa (" +
                e.descrizione + "): si riprova al prossimo aggiornamento");
      return;
    }
    // Logged only after the confirm, one line per file taken up.
    for (const MessoDaParte& m : riprese)
      ScriviLog("File di aggiornamento " + m.daParte + ", messo da parte con un'altra ChiaveCodifica, rimesso tra "
                "quelli in attesa come " + m.nome + ": si applica con la ChiaveCodifica di ora");
  } catch (...) {
    GestioneErrore("RiprendiMessiDaParte");
  }
}
