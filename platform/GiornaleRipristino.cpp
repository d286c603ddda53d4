#include "platform/Giornale.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_set>

#include "platform/FileSystem.h"

#include "platform/GiornaleFormato.h"
#include "platform/GiornaleInterno.h"

// The replay of a journal found at start-up (RipristinaGiornale): the rollback of a transaction
// without its commit mark, the completion of one with it. The invariants cited here as (In) are
// numbered in Giornale.h.

namespace {

using namespace giornale;

// ---- undo

// (I6) Each undo acts on whatever entry stands at its path, never on a recorded identity (inode
// numbers change at each mount of some file systems and in every copy); that it is the right
// entry follows from the order of the replay and from the progress marks (I9).
int ApriFile(const std::string& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = ENOENT;
    return -1;
  }
  return fd;
}

// The paths that the renames and the keepings aside of the journal put entries back at or take
// them from.
std::vector<std::string> PercorsiSpostati(const std::vector<Record>& rr) {
  std::vector<std::string> v;
  for (const Record& r : rr) {
    if (r.tipo == 'P' || r.tipo == 'R') v.push_back(r.percorso);
    if (r.tipo == 'R') v.push_back(r.altro);
  }
  return v;
}

// Whether undoing the record changes which entry stands at a path (a rename back, a put-back, a
// removal of a whole entry): such a step may not be done twice, the others may (I9). The removal
// of an entry the transaction made may be done twice unless a rename or a put-back brings an
// entry of before at its path or below or above it (spostati: PercorsiSpostati).
bool CambiaVoci(const Record& r, const std::vector<std::string>& spostati) {
  if (r.tipo == 'R' || r.tipo == 'P') return true;
  if (r.tipo != 'L' || !r.segno) return false;
  return std::any_of(spostati.begin(), spostati.end(), [&](const std::string& s) {
    return s == r.percorso || SottoDi(s, r.percorso) || SottoDi(r.percorso, s);
  });
}

EsitoSistema Annulla(const Record& r, const std::string& giornale, const std::string& suffisso, bool v1) {
  struct stat st;
  switch (r.tipo) {
    case 'L': {
      if (r.segno) return RimuoviTutto(r.percorso);
      // A file of the recorded length needs no undo, and is not opened for writing: a file that
      // cannot be written (the failure that stopped the transaction) is no failure of the rollback.
      if (::lstat(r.percorso.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == r.numero)
        return {};
      const int fd = ApriFile(r.percorso);
      if (fd < 0) return errno == ENOENT || errno == ELOOP ? EsitoSistema{} : DaErrnoCorrente();
      EsitoSistema e;
      if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) != r.numero) {
        Passo("ftruncate");
        if (::ftruncate(fd, static_cast<off_t>(r.numero)) != 0) e = DaErrnoCorrente();
      }
      ::close(fd);
      return e;
    }
    case 'B': {
      const int fd = ApriFile(r.percorso);
      if (fd < 0) return errno == ENOENT || errno == ELOOP ? EsitoSistema{} : DaErrnoCorrente();
      EsitoSistema e = Scrivi(fd, r.numero, r.byte);
      ::close(fd);
      return e;
    }
    case 'E': {
      // (I5) What the transaction made in the folder is removed by its own records (L, missing at
      // the start), newer than this one: an entry that another program made meanwhile is left.
      // A version-1 journal named nothing it made: every entry its names do not hold goes. (I1)
      // The names are those the folder had before the transaction: removing what they do not hold
      // never removes what an older record puts back, so this step may run again.
      if (!v1) return {};
      if (::lstat(r.percorso.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
      const std::unordered_set<std::string> nomi(r.nomi.begin(), r.nomi.end());
      for (const auto& v : Leggi(r.percorso)) {
        if ((r.segno && !v.cartella) || nomi.count(v.nome)) continue;
        const std::string p = r.percorso + "/" + v.nome;
        if (p == giornale) continue;
        if (EsitoSistema e = RimuoviTutto(p); !e) return e;
      }
      return {};
    }
    case 'R': {
      // (I2) Until the rename is done its new name is free: what stands there is the entry renamed.
      // A version-1 journal kept entries aside by hard links, so its new name may still hold the
      // entry kept aside: the inode it recorded tells.
      if (::lstat(r.altro.c_str(), &st) != 0) return errno == ENOENT ? EsitoSistema{} : DaErrnoCorrente();
      if (v1 && st.st_ino != r.inode) return {};
      return Rimetti(r.altro, st, r.percorso);
    }
    case 'P':
      return RimettiConservato(r.percorso, suffisso);
  }
  return {};
}

// Where the entry at p recorded by record i stands after the renames recorded after it (rinomine:
// the places of the R records, in order).
std::string Mappa(std::string p, size_t i, const std::vector<Record>& rr, const std::vector<size_t>& rinomine) {
  for (auto it = std::upper_bound(rinomine.begin(), rinomine.end(), i); it != rinomine.end(); ++it) {
    const Record& r = rr[*it];
    if (p == r.percorso || SottoDi(p, r.percorso)) p = r.altro + p.substr(r.percorso.size());
  }
  return p;
}

std::vector<size_t> Rinomine(const std::vector<Record>& rr) {
  std::vector<size_t> v;
  for (size_t i = 0; i < rr.size(); ++i)
    if (rr[i].tipo == 'R') v.push_back(i);
  return v;
}

struct CartellaRegistrata {
  std::string percorso;
  bool soloCartelle = false;
};

// The folders recorded by E, where they stand now (after the renames) or where they stood.
std::vector<CartellaRegistrata> Cartelle(const GiornaleLetto& g, bool dopoRinomine) {
  std::vector<CartellaRegistrata> v;
  const auto rinomine = Rinomine(g.record);
  for (size_t i = 0; i < g.record.size(); ++i)
    if (g.record[i].tipo == 'E')
      v.push_back({dopoRinomine ? Mappa(g.record[i].percorso, i, g.record, rinomine) : g.record[i].percorso,
                   g.record[i].segno});
  // Parents before their subfolders: an entry put back in a folder may hold more to put back.
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return a.percorso.size() != b.percorso.size() ? a.percorso.size() < b.percorso.size() : a.percorso < b.percorso;
  });
  v.erase(std::unique(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.percorso == b.percorso; }),
          v.end());
  return v;
}

// The entries of the recorded folders kept aside by this journal (I5), as the paths they were
// kept aside from.
std::vector<std::string> ConservatiNelleCartelle(const std::vector<CartellaRegistrata>& cartelle,
                                                 const std::string& suffisso) {
  std::vector<std::string> v;
  for (const auto& c : cartelle)
    for (const auto& e : Leggi(c.percorso))
      if (FiniscePerSuffisso(e.nome, suffisso) && (!c.soloCartelle || e.cartella))
        v.push_back(c.percorso + "/" + e.nome.substr(0, e.nome.size() - suffisso.size()));
  return v;
}

// Removes the journal. Where a cut may show a new file's size before its data (a file system that
// does not order its changes: the FAT family, FUSE drivers, ext2), its magic is overwritten first
// and synced, after everything the journal held was done (I4): the clusters it frees, given to a
// later journal whose begin is cut, never read as a journal again.
EsitoSistema RimuoviGiornale(const std::string& giornale) {
  struct stat sc;
  if (::stat(Genitore(giornale).c_str(), &sc) == 0 && !OrdinaIMetadati(sc.st_dev, Genitore(giornale))) {
    const int fd = ::open(giornale.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return DaErrnoCorrente();
    if (fd >= 0) {
      EsitoSistema e = Scrivi(fd, 0, std::string_view(kMagiaConclusa, sizeof kMagiaConclusa));
      if (e) {
        Passo("fdatasync");
        if (::fdatasync(fd) != 0) e = DaErrnoCorrente();
      }
      ::close(fd);
      if (!e) return e;
    }
  }
  Passo("unlink");
  if (::unlink(giornale.c_str()) != 0 && errno != ENOENT) return DaErrnoCorrente();
  return SincronizzaCartella(Genitore(giornale));
}

// Removes every entry kept aside: those the P records name, where they stand now, and any other
// entry of the recorded folders that carries the journal's suffix. Their removals reach the disk
// before the journal's (I4): a folder on a file system of its own, or on one that does not commit
// its changes in order, is synced, so that no kept-aside entry outlives the journal that names it.
EsitoSistema RimuoviConservati(const GiornaleLetto& g, bool dopoRinomine, const std::string& giornale) {
  const std::string suffisso = Suffisso(g.testata);
  const auto rinomine = Rinomine(g.record);
  std::set<std::string> cartelle;
  // Every folder that held one is synced, also when a repeated cleanup finds it removed already.
  auto rimuovi = [&](const std::string& p) -> EsitoSistema {
    cartelle.insert(Genitore(p));
    for (const std::string& c : NomiConservati(p, suffisso))
      if (EsitoSistema e = RimuoviTutto(c); !e) return e;
    return {};
  };
  for (size_t i = 0; i < g.record.size(); ++i)
    if (g.record[i].tipo == 'P') {
      const std::string p = dopoRinomine ? Mappa(g.record[i].percorso, i, g.record, rinomine) : g.record[i].percorso;
      if (EsitoSistema e = rimuovi(p); !e) return e;
    }
  for (const auto& p : ConservatiNelleCartelle(Cartelle(g, dopoRinomine), suffisso))
    if (EsitoSistema e = rimuovi(p); !e) return e;
  struct stat sg;
  const bool conGiornale = ::stat(Genitore(giornale).c_str(), &sg) == 0;
  for (const std::string& c : cartelle) {
    struct stat sc;
    if (conGiornale && ::stat(c.c_str(), &sc) == 0 && sc.st_dev == sg.st_dev && OrdinaIMetadati(sc.st_dev, c)) continue;
    if (EsitoSistema e = SincronizzaCartella(c); !e && e.codice != ENOENT) return e;
  }
  return {};
}

// (I9) Writes a rollback's progress into the journal: every record from fatto on is undone. What
// the undos changed is flushed first (the stores' file systems, and the folders of a change of
// entries), so a mark on disk never claims more than the disk holds. A version-2 journal has two
// slots, the older of which is rewritten in place (no space is needed, and a torn write leaves the
// other); a version-1 journal gets the mark appended after its last whole frame.
class Avanzamento {
 public:
  // The file systems of the stores are found once for the whole rollback.
  Avanzamento(const GiornaleLetto& g, const std::string& giornale)
      : g_(g), giornale_(giornale), dischi_(CartelleDaSincronizzare(g.testata)) {
    for (int i = 0; i < 2; ++i) {
      valido_[i] = g.slotValido[i];
      giro_[i] = g.giroSlot[i];
    }
    fine_ = g.fine;
  }
  ~Avanzamento() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Flushes the file systems of the stores.
  EsitoSistema SincronizzaDischi() const { return dischi_.Sincronizza(); }
  EsitoSistema Segna(uint64_t fatto, const std::vector<std::string>& cartelle) {
    if (EsitoSistema e = SincronizzaDischi(); !e) return e;
    for (const auto& c : cartelle)
      if (EsitoSistema e = SincronizzaCartella(c); !e && e.codice != ENOENT) return e;
    if (fd_ < 0) {
      fd_ = ::open(giornale_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return DaErrnoCorrente();
    }
    Record u;
    u.tipo = 'U';
    u.numero = fatto;
    std::string cornice;
    uint64_t pos = fine_;
    int slot = -1;
    if (g_.testata.versione >= 2) {
      slot = !valido_[0] ? 0 : !valido_[1] ? 1 : giro_[0] <= giro_[1] ? 0 : 1;
      u.giro = std::max(valido_[0] ? giro_[0] : 0, valido_[1] ? giro_[1] : 0) + 1;
      pos = g_.slot[slot];
    } else if (!troncato_) {
      // A tail cut by a crash would stand between the records and the mark.
      Passo("ftruncate");
      if (::ftruncate(fd_, static_cast<off_t>(fine_)) != 0) return DaErrnoCorrente();
      troncato_ = true;
    }
    AggiungiCornice(cornice, u, g_.testata);
    if (EsitoSistema e = Scrivi(fd_, pos, cornice); !e) return e;
    Passo("fdatasync");
    if (::fdatasync(fd_) != 0) return DaErrnoCorrente();
    if (slot >= 0) {
      valido_[slot] = true;
      giro_[slot] = u.giro;
    } else {
      fine_ += cornice.size();
    }
    return {};
  }

 private:
  const GiornaleLetto& g_;
  std::string giornale_;
  DischiDaSincronizzare dischi_;
  int fd_ = -1;
  bool valido_[2];
  uint64_t giro_[2];
  size_t fine_ = 0;
  bool troncato_ = false;
};

// The folders whose entries undoing the record changes.
std::vector<std::string> CartelleCambiate(const Record& r) {
  std::vector<std::string> v{Genitore(r.percorso)};
  if (r.tipo == 'R' && Genitore(r.altro) != v[0]) v.push_back(Genitore(r.altro));
  return v;
}

// Puts every store back as it was before the transaction, then removes the journal. Repeatable
// at any point (I9): a rollback killed anywhere and started again ends the same.
EsitoSistema Ripristina(const GiornaleLetto& g, const std::string& giornale) {
  const std::string suffisso = Suffisso(g.testata);
  Avanzamento avanzamento(g, giornale);
  const size_t n = g.record.size();
  uint64_t fatto = g.fatto;
  if (fatto == kNonIniziato) {
    // (I3) Entries kept aside whose P record never reached the journal are newer than every
    // record: they go back first. Putting a folder back may bring more of them into view. Each is
    // found by its name, so this step may run again until its mark is on disk.
    std::unordered_set<std::string> registrati;
    const auto rinomine = Rinomine(g.record);
    // By the names they are kept aside as, less the suffix, as ConservatiNelleCartelle gives them.
    for (size_t i = 0; i < n; ++i)
      if (g.record[i].tipo == 'P')
        for (const std::string& c : NomiConservati(Mappa(g.record[i].percorso, i, g.record, rinomine), suffisso))
          registrati.insert(c.substr(0, c.size() - suffisso.size()));
    const auto cartelle = Cartelle(g, true);
    std::vector<std::string> cambiate;
    for (int giro = 0; giro < 64; ++giro) {
      bool rimesso = false;
      for (const auto& p : ConservatiNelleCartelle(cartelle, suffisso)) {
        if (registrati.count(p)) continue;
        if (EsitoSistema e = RimettiConservato(p, suffisso); !e) return e;
        cambiate.push_back(Genitore(p));
        rimesso = true;
      }
      if (!rimesso) break;
    }
    if (EsitoSistema e = avanzamento.Segna(n, cambiate); !e) return e;
    fatto = n;
  }
  // Newest first; around each change of entries a mark, so that it is never done twice and what
  // was undone before it is never undone again once it is done.
  bool daSegnare = false;
  const std::vector<std::string> spostati = PercorsiSpostati(g.record);
  for (size_t i = std::min<uint64_t>(fatto, n); i-- > 0;) {
    const Record& r = g.record[i];
    if (!CambiaVoci(r, spostati)) {
      if (EsitoSistema e = Annulla(r, giornale, suffisso, g.testata.versione < 2); !e) return e;
      daSegnare = true;
      continue;
    }
    if (daSegnare)
      if (EsitoSistema e = avanzamento.Segna(i + 1, {}); !e) return e;
    if (EsitoSistema e = Annulla(r, giornale, suffisso, g.testata.versione < 2); !e) return e;
    if (EsitoSistema e = avanzamento.Segna(i, CartelleCambiate(r)); !e) return e;
    daSegnare = false;
  }
  if (EsitoSistema e = avanzamento.SincronizzaDischi(); !e) return e;
  if (EsitoSistema e = RimuoviConservati(g, false, giornale); !e) return e;
  DimenticaCatalogo();
  return RimuoviGiornale(giornale);
}

}  // namespace

namespace giornale {

// Finishes a transaction whose commit mark is in the journal: the action on the update file, the
// removal of what was kept aside, the removal of the journal. Each step can be done again.
EsitoSistema Completa(const GiornaleLetto& g, const std::string& giornale) {
  const Record& c = *g.conferma;
  struct stat st;
  if (c.azione == AzioneElimina) {
    Passo("unlink");
    if (::unlink(c.percorso.c_str()) != 0 && errno != ENOENT) return DaErrnoCorrente();
    if (EsitoSistema e = SincronizzaCartella(Genitore(c.percorso)); !e) return e;
  } else if (c.azione == AzioneRinomina) {
    // Already renamed, or gone: nothing left to set aside.
    if (::lstat(c.percorso.c_str(), &st) == 0) {
      if (EsitoSistema e = Rinomina(c.percorso, c.altro); !e) return e;
    } else if (errno != ENOENT) {
      return DaErrnoCorrente();
    }
    if (EsitoSistema e = SincronizzaCartella(Genitore(c.altro)); !e) return e;
    if (Genitore(c.altro) != Genitore(c.percorso))
      if (EsitoSistema e = SincronizzaCartella(Genitore(c.percorso)); !e) return e;
  }
  if (EsitoSistema e = RimuoviConservati(g, true, giornale); !e) return e;
  return RimuoviGiornale(giornale);
}

}  // namespace giornale

bool GiornaleIlleggibile(const EsitoSistema& esito) { return esito.codice == EBADMSG || esito.codice == EPROTO; }

EsitoSistema RipristinaGiornale(const std::string& giornale, std::string* cosa) {
  if (cosa) cosa->clear();
  const std::string g = Normalizza(giornale);
  if (DellaTransazioneAttiva(g)) return Errore(EBUSY, "il giornale è di una transazione in corso");
  struct stat st;
  if (::lstat(g.c_str(), &st) != 0) return errno == ENOENT ? EsitoSistema{} : DaErrnoCorrente();
  DimenticaFileSystem();
  EsitoSistema letto;
  const auto dati = LeggiFileIntero(g, &letto);
  if (!dati) return letto;
  const GiornaleLetto l = Interpreta(*dati);
  const std::string rimedio =
      "; nessun file di aggiornamento applicato finché resta. Rimedio: rimettere la cartella di lavoro e, dalla "
      "cartella del programma, Manutenzioni.txt e Split.spl come da una copia di sicurezza fatta prima, poi "
      "eliminare " + g + "; oppure eliminarlo tenendo i dati come sono (il file di aggiornamento interrotto "
      "può allora risultare applicato due volte)";
  switch (l.lettura) {
    case Lettura::Incompleto: {
      // (I8) A begin killed before its sync changed nothing; entries kept aside beside the
      // journal say otherwise.
      for (const auto& e : Leggi(Genitore(g)))
        if (FiniscePerSuffisso(e.nome, kSuffissoV1))
          return Errore(EBADMSG, "giornale " + g + " con la testata incompleta, ma " + Genitore(g) + "/" + e.nome +
                                     " resta" + rimedio);
      if (cosa) *cosa = "Rimosso un giornale incompleto, nessuna modifica da annullare";
      return RimuoviGiornale(g);
    }
    case Lettura::Concluso:
      if (cosa) *cosa = "Rimosso il giornale di una transazione già conclusa";
      return RimuoviGiornale(g);
    case Lettura::Danneggiato:
      return Errore(EBADMSG, "giornale " + g + " danneggiato (" + l.danno + ")" + rimedio);
    case Lettura::VersioneIgnota:
      return Errore(EPROTO, "giornale " + g + " di una versione sconosciuta (" + std::to_string(l.testata.versione) +
                                "), scritto da una versione più recente del programma; nessun file di aggiornamento "
                                "applicato finché resta. Rimedio: avviare una volta quella versione, che lo completa "
                                "o lo annulla");
    case Lettura::Integro:
      break;
  }
  // Said only once it is done.
  if (l.conferma) {
    // The mark reaches the disk before the update file goes: a commit whose sync of the mark failed
    // is finished only once the mark is there. A failed write-back may leave the mark's pages in
    // memory counted as clean, so that a sync alone writes nothing and returns success: the
    // mark's bytes are written again in place (the bytes of the copy read among them, so a cut
    // write never takes it away) and then synced.
    std::string marca;
    AggiungiConferma(marca, l.inizioConferma, *l.conferma, l.testata);
    const int fd = ::open(g.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return DaErrnoCorrente();
    EsitoSistema sync = Scrivi(fd, l.inizioConferma, marca);
    if (sync) {
      Passo("fdatasync");
      if (::fdatasync(fd) != 0) sync = DaErrnoCorrente();
    }
    ::close(fd);
    if (!sync) return sync;
    EsitoSistema e = Completa(l, g);
    if (e && cosa) *cosa = "Completata la transazione confermata: " + l.testata.etichetta;
    return e;
  }
  EsitoSistema e = Ripristina(l, g);
  if (e && cosa) *cosa = "Annullata la transazione interrotta: " + l.testata.etichetta;
  return e;
}
