#include "services/ProvaVersione.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "platform/Impronta.h"
#include "platform/Percorsi.h"
#include "services/FileIni.h"
#include "services/mErrori.h"

namespace {

constexpr const char* kNomeProva = "ProvaVersione.ini";
constexpr std::string_view kSuffissoProva = ".nuovo";

std::string InCartella(const std::string& nome) { return CartellaProgramma() + "/" + nome; }

std::string TestoIdentita(const IdentitaProcesso& p) {
  if (p.pid <= 0) return "";
  return std::to_string(p.pid) + ":" + std::to_string(p.avvio) + ":" + p.boot;
}

IdentitaProcesso IdentitaDaTesto(const std::string& t) {
  IdentitaProcesso p;
  const size_t a = t.find(':');
  const size_t b = a == std::string::npos ? a : t.find(':', a + 1);
  if (b == std::string::npos) return p;
  p.pid = std::atoi(t.substr(0, a).c_str());
  p.avvio = std::strtoull(t.substr(a + 1, b - a - 1).c_str(), nullptr, 10);
  p.boot = t.substr(b + 1);
  return p;
}

// A name of the record that must be a plain file name of the program folder.
bool NomeSemplice(const std::string& nome) {
  return !nome.empty() && nome.find_first_of("/\\") == std::string::npos && nome != "." && nome != "..";
}

bool StessoFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

EsitoSistema Sincronizza() { return SincronizzaDisco({CartellaProgramma()}); }

long long Adesso() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Installata(const ProvaVersione& p) {
  try {
    return LeggiValoreINIUpdater(InCartella(p.ini), "DEFAULT", "INSTALLATA", "");
  } catch (...) {
    return "";
  }
}

// A process of another program that runs the file (found by its executable's identity, also once
// the file is renamed or removed); none when there is none.
IdentitaProcesso ProcessoDelFile(const std::string& percorso) {
  std::error_code ec;
  for (const auto& v : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string nome = v.path().filename().string();
    if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::atoi(nome.c_str());
    if (pid != ProcessoCorrente() && StessoFile(v.path().string() + "/exe", percorso)) return IdentitaDi(pid);
  }
  return {};
}

// Whether the program's name holds the version on trial, once the trial file is gone: the record's
// digest names its bytes. A record without one (an earlier updater's, which removed the kept old
// executable before every trial and kept it again only when it installed) tells it by a kept old
// executable that differs from the program. Nothing when a file cannot be read (esito says why).
std::optional<bool> VersioneAlPosto(const ProvaVersione& p, EsitoSistema* esito) {
  EsitoSistema letto;
  const std::optional<std::string> programma = ImprontaFile(InCartella(p.exe), &letto);
  if (!programma) {
    if (letto.codice == ENOENT) return false;
    *esito = letto;
    return std::nullopt;
  }
  if (!p.impronta.empty()) return *programma == p.impronta;
  const std::optional<std::string> vecchio = ImprontaFile(InCartella(p.vecchio), &letto);
  if (!vecchio) {
    if (letto.codice == ENOENT) return false;
    *esito = letto;
    return std::nullopt;
  }
  return *vecchio != *programma;
}

// The old executable, under its second name once the new version holds the program's name, takes
// the ".old" name in one step. The installation is done already: a rename that fails leaves it
// under the second name, which the log gives.
EsitoSistema TieniSostituito(const std::string& secondo, const std::string& vecchio) {
  struct stat st;
  if (::lstat(secondo.c_str(), &st) != 0) return {};
  if (EsitoSistema e = SostituisciFile(secondo, vecchio); !e) {
    ScriviLogUpdater("Impossibile rinominare " + secondo + " come " + vecchio + " (" + e.descrizione +
                     "): la versione sostituita resta in " + secondo);
    return {};
  }
  return Sincronizza();
}

}  // namespace

std::string NomeInProva(const std::string& exe) { return exe + std::string(kSuffissoProva); }

std::string NomeDelProgramma(const std::string& file) {
  // The name of a running file that was removed meanwhile ends in " (deleted)".
  std::string nome = file;
  if (nome.ends_with(" (deleted)")) nome.resize(nome.size() - std::string_view(" (deleted)").size());
  if (nome.size() > kSuffissoProva.size() && nome.ends_with(kSuffissoProva))
    return nome.substr(0, nome.size() - kSuffissoProva.size());
  return file;
}

namespace {

// Writes a whole copy of the file to destinazione (created or truncated) with the mode given and
// flushes it. The bytes are copied here, so that a failure tells its own cause (a full disk says
// so).
EsitoSistema ScriviCopia(const std::string& sorgente, const std::string& destinazione, unsigned modo) {
  const int da = ::open(sorgente.c_str(), O_RDONLY | O_CLOEXEC);
  if (da < 0) return DaErrnoCorrente();
  const int a = ::open(destinazione.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (a < 0) {
    const EsitoSistema e = DaErrnoCorrente();
    ::close(da);
    return e;
  }
  ::fchmod(a, modo & 07777);
  EsitoSistema esito;
  std::vector<char> buffer(65536);
  for (uint64_t scritti = 0;;) {
    const ssize_t letti = ::read(da, buffer.data(), buffer.size());
    if (letti < 0 && errno == EINTR) continue;
    if (letti < 0) esito = DaErrnoCorrente();
    if (letti <= 0) break;
    if (!ScriviInPosizione(a, scritti, std::string_view(buffer.data(), static_cast<size_t>(letti)))) {
      esito = DaErrnoCorrente();
      break;
    }
    scritti += static_cast<uint64_t>(letti);
  }
  ::close(da);
  if (esito && ::fsync(a) != 0) esito = DaErrnoCorrente();
  if (::close(a) != 0 && esito) esito = DaErrnoCorrente();
  return esito;
}

}  // namespace

EsitoSistema CopiaIntera(const std::string& sorgente, const std::string& destinazione, unsigned modo) {
  struct stat st;
  if (::lstat(destinazione.c_str(), &st) == 0) return DaErrno(EEXIST);
  // The copy is made under a temporary name and then linked to its own, which fails when that
  // name exists: the name never holds a partial copy and an earlier copy is never overwritten.
  const std::string provvisoria = destinazione + ".~tmp";
  ::unlink(provvisoria.c_str());
  EsitoSistema esito = ScriviCopia(sorgente, provvisoria, modo);
  if (esito && ::link(provvisoria.c_str(), destinazione.c_str()) != 0) {
    // A file system without hard links (vfat, exFAT): a rename that never replaces.
    if (errno == EEXIST) esito = DaErrnoCorrente();
    else if (::renameat2(AT_FDCWD, provvisoria.c_str(), AT_FDCWD, destinazione.c_str(), RENAME_NOREPLACE) != 0)
      esito = DaErrnoCorrente();
  }
  ::unlink(provvisoria.c_str());
  return esito;
}

EsitoSistema ConservaFile(const std::string& sorgente, const std::string& destinazione, unsigned modo) {
  if (::link(sorgente.c_str(), destinazione.c_str()) == 0) return {};
  if (errno == EEXIST || errno == ENOENT) return DaErrnoCorrente();
  return CopiaIntera(sorgente, destinazione, modo);
}

LimitiSorveglianza LimitiProva() {
  const char* v = std::getenv("QRVA_LIMITI_PROVA");
  if (!v) return kLimitiProva;
  uint32_t n[4];
  int letti = 0;
  const char* p = v;
  while (letti < 4) {
    char* fine = nullptr;
    const unsigned long x = std::strtoul(p, &fine, 10);
    if (fine == p || x == 0 || x > 24ul * 3600 * 1000) return kLimitiProva;
    n[letti++] = static_cast<uint32_t>(x);
    if (*fine == ',' && letti < 4) p = fine + 1;
    else if (*fine == '\0' && letti == 4) break;
    else return kLimitiProva;
  }
  return {n[0], n[1], n[2], n[3]};
}

std::string PercorsoProva() { return InCartella(kNomeProva); }

std::optional<ProvaVersione> LeggiProva(EsitoSistema* esito) {
  if (esito) *esito = {};
  EsitoSistema letto;
  std::optional<std::string> testo = LeggiFileIntero(PercorsoProva(), &letto);
  if (!testo) {
    if (esito && letto.codice != ENOENT) *esito = letto;
    return std::nullopt;
  }
  ProvaVersione p;
  std::istringstream righe(*testo);
  std::string riga;
  while (std::getline(righe, riga)) {
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    const size_t uguale = riga.find('=');
    if (uguale == std::string::npos) continue;
    const std::string chiave = riga.substr(0, uguale), valore = DaWindows1252(riga.substr(uguale + 1));
    if (chiave == "VER") p.ver = valore;
    else if (chiave == "EXE") p.exe = valore;
    else if (chiave == "PROVA") p.nuovo = valore;
    else if (chiave == "VECCHIO") p.vecchio = valore;
    else if (chiave == "IMPRONTA") p.impronta = valore;
    else if (chiave == "INI") p.ini = valore;
    else if (chiave == "MODO") p.finestra = valore == "finestra";
    else if (chiave == "SCAMBIO") p.scambiata = valore == "fatto";
    else if (chiave == "UPDATER") p.updater = IdentitaDaTesto(valore);
    else if (chiave == "PROGRAMMA") p.programma = IdentitaDaTesto(valore);
    else if (chiave == "SCADENZA") p.scadenza = std::atoll(valore.c_str());
  }
  // A record whose names are not plain names of the folder is never acted on.
  if (!NomeSemplice(p.exe) || !NomeSemplice(p.vecchio) || !NomeSemplice(p.ini) || p.exe == p.vecchio ||
      (!p.nuovo.empty() && (!NomeSemplice(p.nuovo) || p.nuovo == p.exe || p.nuovo == p.vecchio))) {
    if (esito) *esito = DaErrno(EINVAL);
    return std::nullopt;
  }
  return p;
}

EsitoSistema ScriviProva(const ProvaVersione& p) {
  std::string testo = "[PROVA]\r\n";
  auto voce = [&testo](const char* chiave, const std::string& valore) {
    testo += std::string(chiave) + "=" + AWindows1252(valore) + "\r\n";
  };
  voce("VER", p.ver);
  voce("EXE", p.exe);
  if (!p.nuovo.empty()) voce("PROVA", p.nuovo);
  voce("VECCHIO", p.vecchio);
  if (!p.impronta.empty()) voce("IMPRONTA", p.impronta);
  voce("INI", p.ini);
  voce("MODO", p.finestra ? "finestra" : "automatica");
  voce("SCAMBIO", p.scambiata ? "fatto" : "da fare");
  voce("UPDATER", TestoIdentita(p.updater));
  voce("PROGRAMMA", TestoIdentita(p.programma));
  voce("SCADENZA", std::to_string(p.scadenza));
  if (EsitoSistema e = ScriviFileSostituendo(PercorsoProva(), testo, PercorsoProva() + ".~tmp", 0600); !e) return e;
  return Sincronizza();
}

EsitoSistema TogliProva() {
  if (::unlink(PercorsoProva().c_str()) != 0 && errno != ENOENT) return DaErrnoCorrente();
  return Sincronizza();
}

BloccoProva::BloccoProva() {
  fd_ = ::open(CartellaProgramma().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0)
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

BloccoProva::~BloccoProva() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RegistraVersione(const std::string& percorsoIni, const char* chiave, const std::string& ver) {
  try {
    ScriviValoreINIQuelex(percorsoIni, "DEFAULT", chiave, ver);
    Sincronizza();
    return {};
  } catch (...) {
    auto e = ErroreCorrente();
    return "Impossibile scrivere " + std::string(chiave) + "=" + ver + " in " + percorsoIni + ": " +
           (e ? e->Descrizione : std::string("errore"));
  }
}

EsitoSistema InstallaProvata(const ProvaVersione& p) {
  const std::string nuovo = InCartella(p.nuovo), exe = InCartella(p.exe), vecchio = InCartella(p.vecchio);
  const std::string secondo = vecchio + ".~tmp";
  struct stat st;
  if (::lstat(nuovo.c_str(), &st) != 0) {
    if (errno != ENOENT) return DaErrnoCorrente();
    // The trial file is gone: renamed over the program's name, or removed after an installation
    // that failed.
    EsitoSistema letto;
    const std::optional<bool> alPosto = VersioneAlPosto(p, &letto);
    if (!alPosto) return letto;
    if (!*alPosto) {
      if (::unlink(secondo.c_str()) == 0) Sincronizza();
      return DaErrno(ENOENT);
    }
    return TieniSostituito(secondo, vecchio);
  }
  if (!S_ISREG(st.st_mode)) return DaErrno(EISDIR);
  // The old executable gets its second name, on the disk before the new one takes the program's
  // name: the program's name holds a whole executable at every moment, and the old one has a name
  // whatever stops this.
  struct stat se;
  if (::unlink(secondo.c_str()) != 0 && errno != ENOENT) return DaErrnoCorrente();
  if (::stat(exe.c_str(), &se) == 0) {
    if (::link(exe.c_str(), secondo.c_str()) != 0) {
      if (errno == EEXIST || errno == ENOENT) return DaErrnoCorrente();
      // No hard links here (vfat, exFAT): a whole copy, which needs the room of the one kept before.
      if (::unlink(vecchio.c_str()) != 0 && errno != ENOENT) return DaErrnoCorrente();
      if (EsitoSistema e = ScriviCopia(exe, secondo, se.st_mode & 07777); !e) {
        ::unlink(secondo.c_str());
        return e;
      }
    }
    if (EsitoSistema e = Sincronizza(); !e) return e;
  }
  if (EsitoSistema e = SostituisciFile(nuovo, exe); !e) {
    ::unlink(secondo.c_str());
    Sincronizza();
    return e;
  }
  if (EsitoSistema e = Sincronizza(); !e) return e;
  return TieniSostituito(secondo, vecchio);
}

EsitoSistema RimettiVecchio(const ProvaVersione& p, bool* rimesso) {
  if (rimesso) *rimesso = false;
  if (!p.nuovo.empty()) {
    if (::unlink(InCartella(p.nuovo).c_str()) != 0 && errno != ENOENT) return DaErrnoCorrente();
    return Sincronizza();
  }
  const std::string vecchio = InCartella(p.vecchio), exe = InCartella(p.exe);
  struct stat st;
  if (::lstat(vecchio.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return DaErrnoCorrente();
  }
  if (!S_ISREG(st.st_mode)) return DaErrno(EISDIR);
  if (StessoFile(vecchio, exe)) {
    // The swap was not made: the kept link is the program itself.
    if (::unlink(vecchio.c_str()) != 0) return DaErrnoCorrente();
    return Sincronizza();
  }
  if (EsitoSistema e = SostituisciFile(vecchio, exe); !e) return e;
  if (rimesso) *rimesso = true;
  return Sincronizza();
}

void ScriviLogUpdater(const std::string& riga) { AccodaAlFile(InCartella("Updater.log"), AWindows1252(riga) + "\r\n"); }

EsitoRipristino RipristinaProvaInterrotta(bool fermaInCorso) {
  EsitoRipristino r;
  BloccoProva blocco;
  EsitoSistema letto;
  std::optional<ProvaVersione> prova = LeggiProva(&letto);
  if (!prova) {
    if (letto) return r;
    // A record that can never be acted on is set aside once, so that it neither holds nor warns
    // every later start; one that cannot be read now is tried again at the next.
    std::string messo;
    if (letto.codice == EINVAL && SpostaDaParte(PercorsoProva(), messo)) {
      r.tipo = EsitoRipristino::Tipo::Scartata;
      r.riga = "Registro della prova " + PercorsoProva() + " non valido: messo da parte come " + messo +
               ", nessun programma cambiato";
      ScriviLogUpdater(r.riga);
      return r;
    }
    r.tipo = EsitoRipristino::Tipo::NonRiuscita;
    r.riga = "Impossibile leggere " + PercorsoProva() + ": " + letto.descrizione;
    return r;
  }
  const ProvaVersione& p = *prova;
  const std::string versione = "Versione " + p.ver + " in prova";
  if (ProcessoVivo(p.updater) && p.updater.pid != ProcessoCorrente()) {
    r.tipo = EsitoRipristino::Tipo::InCorso;
    return r;
  }
  const bool daProvare = !p.nuovo.empty();
  // A version that passed takes the program's name, whoever finishes its installation.
  if (daProvare && p.scambiata) {
    if (EsitoSistema e = InstallaProvata(p); e.codice == ENOENT) {
      // Its installation failed and its file went: the program's name never held it, and the
      // next offer tries it again.
      TogliProva();
      r.tipo = EsitoRipristino::Tipo::Annullata;
      r.riga = versione + ": aveva superato la prova, ma " + p.nuovo + " non c'è più e " + p.exe +
               " è rimasto la versione precedente (sarà riprovata alla prossima offerta)";
      ScriviLogUpdater(r.riga);
      return r;
    } else if (!e) {
      r.tipo = EsitoRipristino::Tipo::NonRiuscita;
      r.riga = versione + " superata: impossibile installare " + p.nuovo + " come " + p.exe + " (" + e.descrizione +
               "); si riprova al prossimo avvio";
      ScriviLogUpdater(r.riga);
      return r;
    }
    if (const std::string riga = RegistraVersione(InCartella(p.ini), "INSTALLATA", p.ver); !riga.empty())
      ScriviLogUpdater(riga);
    TogliProva();
    r.tipo = EsitoRipristino::Tipo::Confermata;
    r.riga = versione + ": aveva superato la prova, installata come " + p.exe;
    ScriviLogUpdater(r.riga);
    return r;
  }
  // The version on trial runs on without its updater: it is left to end its cycle within its
  // limits; past them, an automatic run is a hang and is stopped, a window is the user's. The
  // program's own start stops it at once: nobody watches it any more, and it would hold up the run.
  if ((p.programma.pid == ProcessoCorrente() && ProcessoVivo(p.programma)) ||
      (daProvare && StessoFile("/proc/self/exe", InCartella(p.nuovo)))) {
    r.tipo = EsitoRipristino::Tipo::InCorso;
    return r;
  }
  // A version its updater had no time to record is found by its file.
  IdentitaProcesso processo = p.programma;
  if (daProvare && !ProcessoVivo(processo)) processo = ProcessoDelFile(InCartella(p.nuovo));
  bool fermata = false;
  if (ProcessoVivo(processo)) {
    if (Adesso() < p.scadenza) {
      if (!fermaInCorso || p.finestra || !daProvare) {
        r.tipo = EsitoRipristino::Tipo::InCorso;
        return r;
      }
      FermaProcesso(processo);
      fermata = true;
    } else if (!p.finestra) {
      FermaProcesso(processo);
      r.guasta = true;
    }
  }
  if (!daProvare && p.scambiata && !p.ver.empty() && Installata(p) == p.ver &&
      !StessoFile(InCartella(p.exe), InCartella(p.vecchio))) {
    r.tipo = EsitoRipristino::Tipo::Confermata;
    TogliProva();
    r.riga = versione + ": già registrata come installata";
    ScriviLogUpdater(r.riga);
    return r;
  }
  bool rimesso = false;
  if (EsitoSistema e = RimettiVecchio(p, &rimesso); !e) {
    r.tipo = EsitoRipristino::Tipo::NonRiuscita;
    r.riga = versione + " interrotta: impossibile " +
             (daProvare ? "eliminare " + p.nuovo : "rimettere " + p.vecchio + " come " + p.exe) + " (" +
             e.descrizione + "); si riprova al prossimo avvio";
    ScriviLogUpdater(r.riga);
    return r;
  }
  if (r.guasta)
    if (const std::string riga = RegistraVersione(InCartella(p.ini), "FALLITA", p.ver); !riga.empty())
      ScriviLogUpdater(riga);
  if (EsitoSistema e = TogliProva(); !e) ScriviLogUpdater("Impossibile eliminare " + PercorsoProva() + ": " + e.descrizione);
  const std::string seguito = r.guasta ? " (non verrà installata di nuovo)" : " (sarà riprovata alla prossima offerta)";
  const std::string come = r.guasta  ? " bloccata oltre i suoi limiti: fermata"
                           : fermata ? " senza il suo Updater: fermata"
                                     : " interrotta prima del suo verdetto";
  if (daProvare) {
    r.tipo = EsitoRipristino::Tipo::Annullata;
    r.riga = versione + come + "; " + p.exe + " è rimasto la versione precedente" + seguito;
  } else if (rimesso) {
    r.tipo = EsitoRipristino::Tipo::Ripristinata;
    r.riga = versione + come + "; rimessa la versione precedente di " + p.exe + seguito;
  } else {
    r.tipo = EsitoRipristino::Tipo::Annullata;
    r.riga = versione + (p.scambiata ? " interrotta: la versione precedente di " + p.exe + " era già al suo posto"
                                     : " interrotta prima dello scambio: " + p.exe + " non è cambiato");
  }
  ScriviLogUpdater(r.riga);
  return r;
}

EsitoConferma ConfermaVersioneInProva(const std::string& eseguibile) {
  BloccoProva blocco;
  std::optional<ProvaVersione> prova = LeggiProva();
  if (!prova) return EsitoConferma::Nessuna;
  if (prova->nuovo.empty()) {
    if (!prova->scambiata || !StessoFile(eseguibile, InCartella(prova->exe))) return EsitoConferma::Nessuna;
  } else if (!StessoFile(eseguibile, InCartella(prova->nuovo)) &&
             !(prova->scambiata && StessoFile(eseguibile, InCartella(prova->exe)))) {
    // Neither the version on trial nor the one that passed and already has the program's name.
    return EsitoConferma::Nessuna;
  }
  if (ProcessoVivo(prova->updater)) return EsitoConferma::Sorvegliata;
  if (!prova->nuovo.empty()) {
    prova->scambiata = true;
    if (EsitoSistema e = ScriviProva(*prova); !e) {
      ScriviLogUpdater("Impossibile aggiornare " + PercorsoProva() + ": " + e.descrizione);
      return EsitoConferma::Nessuna;
    }
    if (EsitoSistema e = InstallaProvata(*prova); !e) {
      ScriviLogUpdater("Impossibile installare " + prova->nuovo + " come " + prova->exe + ": " + e.descrizione +
                       "; si riprova al prossimo avvio");
      return EsitoConferma::Nessuna;
    }
  }
  if (const std::string riga = RegistraVersione(InCartella(prova->ini), "INSTALLATA", prova->ver); !riga.empty()) {
    ScriviLogUpdater(riga);
    return EsitoConferma::Nessuna;
  }
  TogliProva();
  ScriviLogUpdater("Versione " + prova->ver + " installata: ha concluso un ciclo di download e aggiornamento");
  return EsitoConferma::Confermata;
}

bool EseguibileSostituito(const std::string& nome, const std::string& eseguibile) {
  struct stat st;
  if (::stat(InCartella(nome).c_str(), &st) != 0) return false;
  return !EseguibileDelProgramma(nome, eseguibile);
}

bool EseguibileDelProgramma(const std::string& nome, const std::string& eseguibile) {
  return StessoFile(eseguibile, InCartella(nome));
}
