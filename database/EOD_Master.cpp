// The end-of-day folder list and symbol index. See the header for what it holds and the behaviour
// worth knowing.
#include "database/EOD_Master.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "database/EOD_Tit.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

// The links the last scan refused (CollegamentiRifiutati).
std::vector<std::string>& Rifiutati() {
  static std::vector<std::string> v;
  return v;
}


struct Database {
  std::vector<CartellaMaster> cartelle = std::vector<CartellaMaster>(1);
  std::vector<std::vector<VoceLista>> lista;
  // For each symbol the folders whose row of the index holds it, ascending; made again from the
  // rows when an entry left a row or changed its symbol.
  std::unordered_map<std::string, std::vector<int32_t>> cartelleDi;
  bool cartelleDiValide = false;
};

Database& Db() {
  static Database d;
  return d;
}

void MostraStato(const std::string& testo) { Finestra().ImpostaTestoStato(testo); }

CartellaMaster& Cartella(int32_t m) {
  if (m < 1 || m > NumCartelle()) throw std::out_of_range("cartella " + std::to_string(m));
  return Cartelle()[static_cast<size_t>(m)];
}

std::vector<VoceLista>* Riga(int32_t m) {
  if (m < 0 || static_cast<size_t>(m) >= Lista().size()) return nullptr;
  return &Lista()[static_cast<size_t>(m)];
}

// The first slot that does not sort before the symbol: where the lookup finds it and where a new
// entry of it is inserted.
std::vector<VoceLista>::iterator Posizione(std::vector<VoceLista>& riga, const std::string& simbolo) {
  return std::lower_bound(riga.begin(), riga.end(), simbolo,
                          [](const VoceLista& v, const std::string& s) { return v.Simbolo < s; });
}

// The permission bits of an existing file, for the file that replaces it.
unsigned Modo(const std::string& percorso) {
  std::error_code ec;
  auto p = fs::status(percorso, ec).permissions();
  return ec ? 0644u : static_cast<unsigned>(p) & 0777u;
}

// Header and entries 1 to count, nothing after them.
std::string ByteMaster(const TestataMaster& t, const std::vector<RecordMaster>& voci) {
  std::string b = CodificaTestataMaster(t);
  b.reserve(LunghezzaMaster * (static_cast<size_t>(std::max<int32_t>(t.NumeroVoci, 0)) + 1));
  for (int32_t e = 1; e <= t.NumeroVoci; ++e)
    b += static_cast<size_t>(e) < voci.size() ? CodificaRecordMaster(voci[static_cast<size_t>(e)])
                                              : std::string(LunghezzaMaster, '\0');
  return b;
}

EsitoSistema ScriviByteMaster(const std::string& percorso, CartellaMaster& c, std::string byte) {
  EsitoSistema esito = RiscriviFile(percorso, byte, "", Modo(percorso));
  if (esito) c.ByteSuDisco = std::move(byte);
  else c.ByteSuDisco.reset();  // what the file holds now is not known
  return esito;
}

}  // namespace

std::vector<CartellaMaster>& Cartelle() { return Db().cartelle; }
int32_t NumCartelle() { return static_cast<int32_t>(Db().cartelle.size()) - 1; }
std::vector<std::vector<VoceLista>>& Lista() { return Db().lista; }

void CaricaMaster(int32_t m) {
  CartellaMaster& c = Cartella(m);
  std::string percorso = PercorsoMaster(m);
  if (percorso.empty()) return;  // vanished: keeps an empty header
  EsitoSistema esito;
  auto dati = LeggiFileIntero(percorso, &esito);
  if (!dati) SollevaSistema(esito);
  c.ByteSuDisco = *dati;
  c.Danno.clear();
  if (dati->size() < LunghezzaMaster) {
    ScriviLog("LEGGITUTTIMASTERS: file " + percorso + " troppo corto (" + std::to_string(dati->size()) + " byte)");
    c.Danno = "è di " + std::to_string(dati->size()) + " byte, meno della sua testata";
    return;
  }
  c.Testata = DecodificaTestataMaster(*dati);
  // The count is read unsigned: a count above what the file holds (0xFFFF of a damaged header as
  // well as a count cut short by a lost tail) loads the entries the file holds, so that a later
  // write of this MASTER keeps them instead of writing an empty index over them.
  const int32_t dichiarate = static_cast<uint16_t>(c.Testata.NumeroVoci);
  int32_t conta = dichiarate;
  int32_t presenti = static_cast<int32_t>(dati->size() / LunghezzaMaster) - 1;
  if (presenti < conta) {
    ScriviLog("LEGGITUTTIMASTERS: file " + percorso + " con " + std::to_string(presenti) + " voci su " +
              std::to_string(conta) + " dichiarate");
    c.Danno = "dichiara " + std::to_string(conta) + " voci e ne contiene " + std::to_string(presenti);
    conta = presenti;
  }
  c.Testata.NumeroVoci = static_cast<int16_t>(conta);
  c.Voci.clear();
  c.Voci.reserve(static_cast<size_t>(conta) + 1);
  c.Voci.emplace_back();
  std::string_view v(*dati);
  std::vector<VoceLista> giornalieri;
  giornalieri.reserve(static_cast<size_t>(conta));
  for (int32_t e = 1; e <= conta; ++e) {
    c.Voci.push_back(DecodificaRecordMaster(v.substr(LunghezzaMaster * static_cast<size_t>(e), LunghezzaMaster)));
    const RecordMaster& r = c.Voci.back();
    if (r.Periodicita == 'D') giornalieri.push_back(VoceLista{Spazi(r.Simbolo), static_cast<int16_t>(e)});
  }
  // Indexed in ascending order of symbol, equal symbols in MASTER order: the row is the one that
  // MASTER order gives, and each insertion moves at most the equal symbols already there. The
  // entries are sorted as positions, on the symbols' first bytes first.
  struct Posto {
    uint64_t inizio;
    uint32_t i;
  };
  std::vector<Posto> ordine(giornalieri.size());
  for (uint32_t i = 0; i < ordine.size(); ++i) ordine[i] = Posto{Inizio8(giornalieri[i].Simbolo), i};
  std::sort(ordine.begin(), ordine.end(), [&giornalieri](const Posto& a, const Posto& b) {
    if (a.inizio != b.inizio) return a.inizio < b.inizio;
    const int c = giornalieri[a.i].Simbolo.compare(giornalieri[b.i].Simbolo);
    return c != 0 ? c < 0 : a.i < b.i;
  });
  for (const Posto& p : ordine) AddaLista(giornalieri[p.i].Simbolo, m, giornalieri[p.i].Voce);
}

void SvuotaDatabase() {
  Db().cartelle.assign(1, CartellaMaster{});
  Db().lista.clear();
  Db().cartelleDi.clear();
  Db().cartelleDiValide = false;
  Rifiutati().clear();
}

namespace {
void NotaCartellaDi(const std::string& simbolo, int32_t m) {
  std::vector<int32_t>& v = Db().cartelleDi[simbolo];
  auto it = std::lower_bound(v.begin(), v.end(), m);
  if (it == v.end() || *it != m) v.insert(it, m);
}
}  // namespace

std::vector<int32_t> CartelleConSimbolo(const std::string& simbolo) {
  Database& d = Db();
  if (!d.cartelleDiValide) {
    d.cartelleDi.clear();
    // Sized once for every symbol of the index: no rehash while it is filled.
    size_t simboli = 0;
    for (const std::vector<VoceLista>& riga : d.lista) simboli += riga.size();
    d.cartelleDi.reserve(simboli);
    for (size_t m = 0; m < d.lista.size(); ++m)
      for (const VoceLista& v : d.lista[m]) NotaCartellaDi(v.Simbolo, static_cast<int32_t>(m));
    d.cartelleDiValide = true;
  }
  auto it = d.cartelleDi.find(simbolo);
  return it == d.cartelleDi.end() ? std::vector<int32_t>{} : it->second;
}

std::string PercorsoMaster(int32_t m) {
  CartellaMaster& c = Cartella(m);
  std::string cartella = c.Percorso;
  if (!cartella.empty() && cartella.back() == '/') cartella.pop_back();
  auto p = TrovaIgnorandoMaiuscole(cartella, "MASTER");
  return p && FileExists(*p) ? *p : "";
}

bool LeggiTuttiMasters() {
  try {
    // The folders are read again from the disk: so are their kept listings.
    DimenticaCatalogo();
    SvuotaDatabase();
    const std::string& radice = Stato().TCartella;
    if (!ScannaCartella(radice)) {
      ScriviLog("LEGGITUTTIMASTERS: Cartella " + radice + " non trovata");
      return false;
    }
    Stato().PBValore = 0;
    for (int32_t m = 1; m <= NumCartelle(); ++m) {
      MostraStato(Cartelle()[static_cast<size_t>(m)].Percorso);
      Cedi();
      CaricaMaster(m);
    }
    MostraStato("");
    return true;
  } catch (...) {
    GestioneErrore("LeggiTuttiMasters");
    Solleva(8760, "LeggiTuttiMasters", "Errore durante la lettura dei masters");
  }
}

const std::vector<std::string>& CollegamentiRifiutati() { return Rifiutati(); }

std::string NomeRelativo(const std::string& cartella, const std::string& radice) {
  std::string base = radice;
  if (base.empty() || base.back() != '/') base += '/';
  if (cartella.size() <= base.size() || cartella.compare(0, base.size(), base) != 0) return "";
  std::string nome = cartella.substr(std::min(cartella.find_first_not_of('/', base.size()), cartella.size()));
  std::replace(nome.begin(), nome.end(), '/', '\\');
  return nome;
}

bool ConMaster(const std::string& cartella) {
  auto master = TrovaIgnorandoMaiuscole(cartella, "MASTER");
  return master && FileExists(*master);
}

namespace {

// The walk of CartelleDiGruppo below one folder, its depth and the folders it may still list
// counted down, the folders above it (a folder mounted inside itself is not walked again); false
// once it is to stop (the first one found, when that is all it looks for).
bool CercaGruppi(const std::string& cartella, const std::string& nome, size_t livello, size_t& restano, bool prima,
                 std::vector<std::string>& gruppi, std::vector<std::pair<dev_t, ino_t>>& sopra) {
  if (livello > kProfonditaMassimaScansione || restano == 0) return true;
  struct stat st;
  if (::stat(cartella.c_str(), &st) != 0) return true;
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (std::find(sopra.begin(), sopra.end(), id) != sopra.end()) return true;
  --restano;
  sopra.push_back(id);
  struct Togli {
    std::vector<std::pair<dev_t, ino_t>>& v;
    ~Togli() { v.pop_back(); }
  } togli{sopra};
  for (const auto& v : ElencaCartella(cartella)) {
    const std::string percorso = cartella + "/" + v.nome, sotto = nome.empty() ? v.nome : nome + "\\" + v.nome;
    if (v.collegamento) {
      if (FolderExists(percorso) && ConMaster(percorso)) gruppi.push_back(sotto);
    } else if (v.cartella) {
      if (ConMaster(percorso)) gruppi.push_back(sotto);
      if (prima && !gruppi.empty()) return false;
      if (!CercaGruppi(percorso, sotto, livello + 1, restano, prima, gruppi, sopra)) return false;
    }
    if (prima && !gruppi.empty()) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> CartelleDiGruppo(const std::string& cartella, bool prima) {
  std::vector<std::string> gruppi;
  if (!FolderExists(cartella)) return gruppi;
  size_t restano = kCartelleMassimeScansione;
  std::vector<std::pair<dev_t, ino_t>> sopra;
  CercaGruppi(cartella, "", 0, restano, prima, gruppi, sopra);
  return gruppi;
}

bool CartellaConDatabase(const std::string& cartella) { return !CartelleDiGruppo(cartella, true).empty(); }

bool RegistraCartella(const std::string& cartella, const std::string& radice) {
  if (cartella == radice || !ConMaster(cartella)) return false;
  CartellaMaster c;
  c.Percorso = cartella + "/";
  c.Nome = NomeRelativo(cartella, radice);
  Cartelle().push_back(std::move(c));
  return true;
}

namespace {

// A group folder that the user moved elsewhere and linked back (a symbolic link in place of the
// folder, holding a MASTER) is the folder the link names: it is registered under its real path,
// which the update file's journal then covers, and under the link's name. A link is followed only
// when it is a group folder itself; what lies below it is not searched for more folders. A link
// that leads nowhere (a disk not mounted), to a folder of group folders, or to a folder whose own
// folder holds the program folder (which the journal would then cover) is refused: the groups
// behind it cannot be updated, and their lines must not be passed over as securities not found.
// A link to anything else holds no securities and is logged as not followed.
// A link refused: named in CollegamentiRifiutati with why, and logged.
bool Rifiuta(const std::string& collegamento, const std::string& perche) {
  Rifiutati().push_back(collegamento + ": " + perche);
  ScriviLog("ScannaCartella: collegamento simbolico rifiutato: " + Rifiutati().back());
  return false;
}

bool RegistraCollegamento(const std::string& collegamento, const std::string& radice) {
  std::error_code ec;
  const fs::path vero = fs::canonical(collegamento, ec);
  if (ec) return Rifiuta(collegamento, "non porta a nulla (" + ec.message() + ")");
  const std::string reale = vero.string();
  if (!fs::is_directory(vero, ec)) {
    ScriviLog("ScannaCartella: il collegamento simbolico " + collegamento + " non porta a una cartella, non seguito");
    return false;
  }
  if (!ConMaster(reale)) {
    for (const std::string& sotto : ElencaSottocartelle(reale))
      if (ConMaster(reale + "/" + sotto))
        return Rifiuta(collegamento, "porta a cartelle di titoli (" + reale +
                                         "), solo il collegamento a una cartella di titoli si segue");
    ScriviLog("ScannaCartella: il collegamento simbolico " + collegamento + " (" + reale +
              ") non è una cartella di titoli (nessun MASTER), non seguito");
    return false;
  }
  // The update file's journal covers the folder that holds the real folder: the program's own
  // files (its log, its settings, the journal) must not lie below it, nor may it be the disk's root.
  const std::string contenitore = vero.parent_path().string();
  auto sotto = [](const std::string& p, const std::string& c) {
    return p == c || (p.size() > c.size() && p.compare(0, c.size(), c) == 0 && p[c.size()] == '/');
  };
  std::string programma = CartellaProgramma();
  const fs::path programmaVero = fs::weakly_canonical(programma, ec);
  const std::string lavoro = fs::weakly_canonical(radice, ec).string();
  bool accanto = contenitore == "/" || contenitore.empty();
  for (const std::string& p : {programma, programmaVero.string()})
    if (!p.empty() && sotto(p, contenitore) && !sotto(p, radice) && !sotto(p, lavoro)) accanto = true;
  if (accanto)
    return Rifiuta(collegamento, "la cartella a cui porta (" + reale +
                                     ") sta accanto alla cartella del programma o alla radice del disco; metterla in "
                                     "una cartella a sé");
  for (size_t m = 1; m < Cartelle().size(); ++m)
    if (Cartelle()[m].Percorso == reale + "/") {
      ScriviLog("ScannaCartella: il collegamento simbolico " + collegamento + " porta alla cartella " +
                Cartelle()[m].Nome + ", già elencata");
      return false;
    }
  CartellaMaster c;
  c.Percorso = reale + "/";
  c.Nome = NomeRelativo(collegamento, radice);
  Cartelle().push_back(std::move(c));
  return true;
}

}  // namespace

namespace {

// A scan of the work folder ends whatever its names hold: it goes no deeper than
// kProfonditaMassimaScansione folders below the work folder, lists no more than
// kCartelleMassimeScansione folders, and does not list again a folder that is one of the folders
// above it (a disk or a folder mounted inside itself), each told in the log.
struct Scansione {
  std::string radice;
  size_t cartelle = 0;
  bool profonditaDetta = false, troppeDette = false;
  std::unordered_map<std::string, std::pair<dev_t, ino_t>> identita;  // of the folders listed, by path
};

Scansione& LaScansione() {
  static Scansione s;
  return s;
}

// Whether the scan of radice may list the folder; a scan begins at radice itself.
bool DaElencare(const std::string& cartella, const std::string& radice) {
  Scansione& s = LaScansione();
  if (cartella == radice || s.radice != radice) {
    s = Scansione{};
    s.radice = radice;
  }
  // A name holding a NUL would list another folder, the one named by the bytes before it.
  if (cartella.find('\0') != std::string::npos) return false;
  size_t livelli = 0;
  if (cartella.size() > radice.size())
    for (size_t i = radice.size(); i < cartella.size(); ++i)
      if (cartella[i] == '/' && i + 1 < cartella.size() && cartella[i + 1] != '/') ++livelli;
  if (livelli > kProfonditaMassimaScansione) {
    if (!std::exchange(s.profonditaDetta, true))
      ScriviLog("ScannaCartella: la cartella " + cartella + " è oltre " + std::to_string(kProfonditaMassimaScansione) +
                " livelli sotto la cartella di lavoro: le sue sottocartelle non sono analizzate");
    return false;
  }
  if (++s.cartelle > kCartelleMassimeScansione) {
    if (!std::exchange(s.troppeDette, true))
      ScriviLog("ScannaCartella: più di " + std::to_string(kCartelleMassimeScansione) + " cartelle sotto " + radice +
                ": le altre non sono analizzate");
    return false;
  }
  struct stat st;
  if (::stat(cartella.c_str(), &st) != 0) return true;  // the listing tells why it cannot be read
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  for (size_t p = cartella.rfind('/'); p != std::string::npos && p >= radice.size() && p > 0;
       p = cartella.rfind('/', p - 1)) {
    auto sopra = s.identita.find(cartella.substr(0, p));
    if (sopra != s.identita.end() && sopra->second == id) {
      ScriviLog("ScannaCartella: la cartella " + cartella + " è la cartella " + sopra->first +
                " che la contiene (montata dentro sé stessa): non analizzata di nuovo");
      return false;
    }
    if (p == radice.size()) break;
  }
  s.identita.emplace(cartella, id);
  return true;
}

}  // namespace

bool ScannaSottocartelle(const std::string& cartella, const std::string& radice, bool gruppo,
                         const std::function<void(const std::string&)>& entra,
                         const std::function<void(const std::string&)>& seguito, EsitoSistema* esito) {
  if (esito) *esito = {};
  if (!DaElencare(cartella, radice)) return true;
  EsitoSistema letto;
  const std::vector<std::string> sottocartelle = ElencaSottocartelle(cartella, &letto);
  if (esito) *esito = letto;
  if (!letto) return false;
  auto sotto = [&](const std::string& nome) {
    return !cartella.empty() && cartella.back() == '/' ? cartella + nome : cartella + "/" + nome;
  };
  // The links among the entries of a folder that is no group folder itself (the work folder, a
  // folder of groups), in the listing's order with the subfolders.
  std::vector<std::pair<std::string, bool>> voci;  // name, is a link
  for (const std::string& nome : sottocartelle) voci.emplace_back(nome, false);
  if (!gruppo) {
    for (const VoceCartella& v : ElencaCartella(cartella))
      if (v.collegamento) voci.emplace_back(v.nome, true);
    std::stable_sort(voci.begin(), voci.end(), [](const auto& a, const auto& b) {
      const int c = ConfrontaSenzaMaiuscole(a.first, b.first);
      return c != 0 ? c < 0 : a.first < b.first;
    });
  }
  for (const auto& [nome, collegamento] : voci) {
    const std::string percorso = sotto(nome);
    if (!collegamento) entra(percorso);
    else if (RegistraCollegamento(percorso, radice) && seguito) seguito(percorso);
  }
  return true;
}

bool ScannaCartella(const std::string& cartella) {
  try {
    MostraStato(cartella);
    Cedi();
    if (!FolderExists(cartella)) return false;
    const bool gruppo = RegistraCartella(cartella, Stato().TCartella);
    EsitoSistema esito;
    if (!ScannaSottocartelle(cartella, Stato().TCartella, gruppo, [](const std::string& p) { ScannaCartella(p); }, {},
                             &esito))
      ScriviLog("ScannaCartella: impossibile leggere la cartella " + cartella + " (" +
                ErroreDiSistema(esito.codice).Descrizione + "), ignorata");
    return true;
  } catch (...) {
    GestioneErrore("ScannaCartella");
    Solleva(8760, "ScannaCartella", "Errore durante l'analisi della cartella: " + cartella);
  }
}

void E_ScriviMaster(int32_t m) {
  std::string percorso;
  try {
    percorso = Cartella(m).Percorso + "MASTER";
    std::string esistente = PercorsoMaster(m);
    if (esistente.empty()) return;
    percorso = esistente;
    EOD_TIT_ScriviFileRinviati(m);  // no entry of the MASTER without its data file
    CartellaMaster& c = Cartella(m);
    EsitoSistema esito = ScriviByteMaster(percorso, c, ByteMaster(c.Testata, c.Voci));
    if (!esito) SollevaSistema(esito);
  } catch (...) {
    GestioneErrore("E_ScriviMaster");
    Solleva(8760, "E_ScriviMaster", "Errore durante la scrittura del file: " + percorso);
  }
}

bool ScriviTuttiMaster(const std::string& esclusa) {
  bool tutti = true;
  MostraStato("Scrittura file masters");
  const std::string totale = std::to_string(NumCartelle());
  const std::string sotto = esclusa.empty() ? "" : esclusa + "/";
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    if (!sotto.empty() && c.Percorso.compare(0, sotto.size(), sotto) == 0) continue;
    const std::string dove = " (" + c.Percorso + ") " + std::to_string(m) + "/" + totale;
    if (Stato().EOrdinamento) {
      try {
        OrdinaMaster(m);
      } catch (...) {
        auto e = ErroreCorrente();
        ScriviLog("ScriviTuttiMaster (ordine): " + (e ? e->Descrizione : std::string()) + dove);
      }
    }
    MostraStato(c.Percorso);
    try {
      std::string byte = ByteMaster(c.Testata, c.Voci);
      if (c.ByteSuDisco && *c.ByteSuDisco == byte) continue;
      std::string percorso = PercorsoMaster(m);
      if (percorso.empty()) continue;
      EsitoSistema esito = ScriviByteMaster(percorso, c, std::move(byte));
      if (!esito) {
        tutti = false;
        ScriviLog("ScriviTuttiMaster (open): " + ErroreDiSistema(esito.codice).Descrizione + dove + " file: 1");
      }
    } catch (...) {
      tutti = false;
      auto e = ErroreCorrente();
      ScriviLog("ScriviTuttiMaster (open): " + (e ? e->Descrizione : std::string()) + dove + " file: 1");
    }
  }
  MostraStato("");
  Cedi();
  return tutti;
}

int32_t EOD_RicercaTit(int32_t m, const std::string& simbolo, bool trasforma) {
  try {
    if (simbolo.empty()) return -1;
    std::vector<VoceLista>* riga = Riga(m);
    if (!riga) return -1;
    auto it = Posizione(*riga, simbolo);
    if (it == riga->end() || it->Simbolo != simbolo) return -1;
    int32_t e = it->Voce;
    if (trasforma && Cartella(m).Voci.at(static_cast<size_t>(e)).LunghezzaRecord < 28) EOD_TIT_Trasforma(m, e);
    return e;
  } catch (...) {
    GestioneErrore("EOD_RicercaTit");
    Solleva(8760, "EOD_RicercaTit", simbolo);
  }
}

void EOD_TIT_Trasforma(int32_t m, int32_t e) {
  std::string simbolo;
  try {
    CartellaMaster& c = Cartella(m);
    RecordMaster& r = c.Voci.at(static_cast<size_t>(e));
    simbolo = r.Simbolo;
    int campi = CampiLayoutVecchio(r.LunghezzaRecord);
    if (campi == 0)
      Solleva(8766, "EOD_TIT_Trasforma",
              "Lunghezza record " + std::to_string(r.LunghezzaRecord) + " non valida per F" +
                  std::to_string(r.NumeroFile) + ".DAT");
    std::string cartella = c.Percorso.substr(0, c.Percorso.size() - 1);
    std::string nome = "F" + std::to_string(r.NumeroFile) + ".DAT";
    auto dati = TrovaIgnorandoMaiuscole(cartella, nome);
    std::string percorso = dati ? *dati : cartella + "/" + nome;
    EsitoSistema esito;
    auto vecchio = LeggiFileIntero(percorso, &esito);
    if (!vecchio) SollevaSistema(esito);
    std::string_view v(*vecchio);
    std::string nuovo(LunghezzaBarra, '\0');
    if (v.size() >= 2) nuovo.replace(0, 2, v.substr(0, 2));
    size_t avanzo = 0;
    nuovo += BarreDaLayoutVecchio(v, campi, &avanzo);
    int32_t scritte = static_cast<int32_t>(nuovo.size() / LunghezzaBarra) - 1;
    if (avanzo > 0)
      ScriviLog("EOD_TIT_Trasforma: " + percorso + ", ignorati " + std::to_string(avanzo) +
                " byte finali che non formano un record");
    if (scritte + 1 > 65535) Solleva(8766, "EOD_TIT_Trasforma", "Troppe barre in " + percorso);
    ScriviI16(nuovo, 2, WordDaLong(scritte + 1));
    std::string nomeFile = fs::path(percorso).filename().string();
    std::string temporaneo = cartella + "/" + nomeFile.substr(0, nomeFile.size() - 3) + "tmp";
    esito = RiscriviFile(percorso, nuovo, temporaneo, Modo(percorso));
    if (!esito) SollevaSistema(esito);
    r.LunghezzaRecord = 28;
    r.NumeroCampi = 7;
    E_ScriviMaster(m);
  } catch (...) {
    GestioneErrore("EOD_TIT_Trasforma");
    Solleva(8766, "EOD_TIT_Trasforma", "Errore durante la trasformazione del titolo " + simbolo);
  }
}

void AddaLista(const std::string& simbolo, int32_t m, int32_t e) {
  try {
    if (m < 0) throw std::out_of_range("cartella " + std::to_string(m));
    // A blank symbol would read as a free slot; such an entry is left out of the index.
    if (simbolo.empty()) return;
    if (static_cast<size_t>(m) >= Lista().size()) Lista().resize(static_cast<size_t>(m) + 1);
    auto& riga = Lista()[static_cast<size_t>(m)];
    riga.insert(Posizione(riga, simbolo), VoceLista{simbolo, static_cast<int16_t>(e)});
    if (Db().cartelleDiValide) NotaCartellaDi(simbolo, m);
  } catch (...) {
    GestioneErrore("AddaLista " + simbolo + " - " + std::to_string(m) + " - " + std::to_string(e));
  }
}

void TogliLista(int32_t m, int32_t e) {
  Db().cartelleDiValide = false;
  try {
    std::vector<VoceLista>* riga = Riga(m);
    if (!riga) return;
    auto it = std::find_if(riga->begin(), riga->end(), [e](const VoceLista& v) { return v.Voce == e; });
    if (it == riga->end()) return;
    riga->erase(it);
    for (VoceLista& v : *riga)
      if (v.Voce > e) --v.Voce;
  } catch (...) {
    GestioneErrore("TogliLista");
    Solleva(8760, "TogliLista", std::to_string(m) + " - " + std::to_string(e));
  }
}

bool CambiaLista(int32_t m, int32_t e, const std::string& simbolo) {
  Db().cartelleDiValide = false;
  try {
    std::vector<VoceLista>* riga = Riga(m);
    if (!riga) return false;
    auto it = std::find_if(riga->begin(), riga->end(), [e](const VoceLista& v) { return v.Voce == e; });
    if (it == riga->end()) return false;
    riga->erase(it);
    // A blank new symbol cannot be held by a slot: the entry leaves the index.
    if (simbolo.empty()) return true;
    riga->insert(Posizione(*riga, simbolo), VoceLista{simbolo, static_cast<int16_t>(e)});
    return true;
  } catch (...) {
    GestioneErrore("CambiaLista");
    Solleva(8760, "CambiaLista", simbolo);
  }
}

bool OrdinaMaster(int32_t m) {
  std::string percorso;
  try {
    CartellaMaster& c = Cartella(m);
    percorso = c.Percorso;
    int32_t conta = std::min<int32_t>(c.Testata.NumeroVoci, static_cast<int32_t>(c.Voci.size()) - 1);
    for (int32_t e = 2; e <= conta; ++e) {
      const RecordMaster& r = c.Voci[static_cast<size_t>(e)];
      if (r.Periodicita == 'D' && Spazi(r.Nome) < Spazi(c.Voci[static_cast<size_t>(e) - 1].Nome))
        return MettiAPosto(m);
    }
    return false;
  } catch (...) {
    GestioneErrore("OrdinaMaster");
    Solleva(8760, "OrdinaMaster", "Errore durante l'ordinamento del MASTER: " + percorso);
  }
}

bool MettiAPosto(int32_t m) {
  try {
    CartellaMaster& c = Cartella(m);
    int32_t conta = std::min<int32_t>(c.Testata.NumeroVoci, static_cast<int32_t>(c.Voci.size()) - 1);
    if (conta < 1) return true;
    std::stable_sort(c.Voci.begin() + 1, c.Voci.begin() + 1 + conta,
                     [](const RecordMaster& a, const RecordMaster& b) { return Spazi(a.Nome) < Spazi(b.Nome); });
    Db().cartelleDiValide = false;
    if (static_cast<size_t>(m) < Lista().size()) Lista()[static_cast<size_t>(m)].clear();
    for (int32_t e = 1; e <= conta; ++e) {
      const RecordMaster& r = c.Voci[static_cast<size_t>(e)];
      if (r.Periodicita == 'D') AddaLista(Spazi(r.Simbolo), m, e);
    }
    return true;
  } catch (...) {
    GestioneErrore("MettiAPosto");
    Solleva(8760, "MettiAPosto", std::to_string(m));
  }
}
