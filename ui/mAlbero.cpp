// The build of the instrument tree. See the header.
#include "ui/mAlbero.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"

namespace {

int costruzioniInCorso = 0;
// Of them, the readings of the folder list for a viewer (RileggiCartelle), which build no tree.
int lettureInCorso = 0;
// A command was refused while the tree is being built: its text stays in the status bar, instead
// of being written over by the next folder of the build's progress at once or cleared at its end.
bool rifiutoInVista = false;

struct GuardiaCostruzione {
  GuardiaCostruzione() { ++costruzioniInCorso; }
  ~GuardiaCostruzione() {
    if (--costruzioniInCorso == 0) rifiutoInVista = false;
  }
};

using Quelex::ImmagineCartella;
using Quelex::ImmagineCartellaAperta;
using Quelex::ImmagineTitolo;

// The folder numbers of the folder list by their relative names.
using IndiceNomi = std::unordered_map<std::string, std::vector<int32_t>>;

// The sort key of a security: its trimmed name, "##" and its entry number in decimal, kept in
// place (16 characters take at most 48 bytes in UTF-8, whose byte order is that of the character
// codes), compared by character codes.
struct ChiaveOrdine {
  std::array<char, 56> testo;
  uint64_t inizio;     // Inizio8 of the key
  uint8_t lunghezza;   // of the whole key
  uint8_t nome;        // of the name
  int32_t voce;

  bool operator<(const ChiaveOrdine& b) const {
    // Keys that differ in their first 8 bytes are told apart by one comparison; a key that ends
    // there sorts before a longer one, as its zeros sort before any further character.
    if (inizio != b.inizio) return inizio < b.inizio;
    const int c = std::memcmp(testo.data(), b.testo.data(), std::min(lunghezza, b.lunghezza));
    if (c != 0) return c < 0;
    return lunghezza != b.lunghezza ? lunghezza < b.lunghezza : voce < b.voce;
  }
};

// The daily securities of folder k as security nodes under nodo, sorted by name and entry.
void AggiungiTitoliCartella(AlberoStrumenti::Nodo* nodo, int32_t k, Quelex::AlberoCartelle& nodi) {
  const CartellaMaster& c = Cartelle()[static_cast<size_t>(k)];
  const int32_t conta = std::min<int32_t>(c.Testata.NumeroVoci, static_cast<int32_t>(c.Voci.size()) - 1);
  std::vector<ChiaveOrdine> chiavi;
  chiavi.reserve(static_cast<size_t>(std::max(conta, 0)));
  for (int32_t j = 1; j <= conta; ++j) {
    const RecordMaster& r = c.Voci[static_cast<size_t>(j)];
    if (r.Periodicita != 'D') continue;
    const std::string nome = Spazi(r.Nome);
    const std::string numero = std::to_string(j);
    ChiaveOrdine o{};
    o.nome = static_cast<uint8_t>(std::min(nome.size(), o.testo.size() - 2 - numero.size()));
    std::memcpy(o.testo.data(), nome.data(), o.nome);
    std::memcpy(o.testo.data() + o.nome, "##", 2);
    std::memcpy(o.testo.data() + o.nome + 2, numero.data(), numero.size());
    o.lunghezza = static_cast<uint8_t>(o.nome + 2 + numero.size());
    o.inizio = Inizio8(std::string_view(o.testo.data(), o.lunghezza));
    o.voce = j;
    chiavi.push_back(o);
  }
  // The keys are moved as pointers; two keys are never equal, since the entry number ends each.
  std::vector<const ChiaveOrdine*> ordine;
  ordine.reserve(chiavi.size());
  for (const ChiaveOrdine& o : chiavi) ordine.push_back(&o);
  std::sort(ordine.begin(), ordine.end(), [](const ChiaveOrdine* a, const ChiaveOrdine* b) { return *a < *b; });
  nodo->Figli.reserve(nodo->Figli.size() + ordine.size());
  for (const ChiaveOrdine* o : ordine) {
    AlberoStrumenti::Nodo* t = nodi.Aggiungi(nodo, Quelex::ChiaveTitolo(k, o->voce),
                                             std::string(o->testo.data(), o->nome), ImmagineTitolo);
    t->Simbolo = Spazi(c.Voci[static_cast<size_t>(o->voce)].Simbolo);
  }
}

// The securities of the sibling run that starts at position inizio of fratelli, children first.
void AggiungiDa(AlberoStrumenti& a, std::vector<std::unique_ptr<AlberoStrumenti::Nodo>>& fratelli, size_t inizio,
                const IndiceNomi& nomi) {
  // Only the nodes there before this call are walked: the security nodes come after them.
  const size_t fine = fratelli.size();
  for (size_t i = inizio; i < fine; ++i) {
    AlberoStrumenti::Nodo* nodo = fratelli[i].get();
    if (nodo->Titolo()) continue;
    if (!nodo->Figli.empty()) AggiungiDa(a, nodo->Figli, 0, nomi);
    auto it = nomi.find(nodo->Chiave);
    if (it == nomi.end()) continue;
    const size_t primo = nodo->Figli.size();
    for (int32_t k : it->second) AggiungiTitoliCartella(nodo, k, a.Nodi);
    if (a.TitoliAggiunti && nodo->Figli.size() > primo) a.TitoliAggiunti(nodo, primo);
  }
}

}  // namespace

bool CostruzioneAlberoInCorso() { return costruzioniInCorso > 0; }

bool RifiutaComando(const std::string& cosa, const std::string& motivo) {
  const std::string testo = cosa + " non disponibile: " + motivo;
  if (CostruzioneAlberoInCorso()) rifiutoInVista = true;
  ScriviStato(testo);
  ScriviLog(testo);
  return true;
}

bool RifiutaDuranteProcesso(const std::string& cosa) {
  if (Stato().ProcessoInCorso) return RifiutaComando(cosa, "processo in corso");
  return RifiutaDuranteAlbero(cosa);
}

bool RifiutaDuranteAlbero(const std::string& cosa) {
  if (!CostruzioneAlberoInCorso()) return false;
  return RifiutaComando(cosa, costruzioniInCorso > lettureInCorso ? "albero degli strumenti in costruzione"
                                                                  : "elenco delle cartelle in lettura");
}

bool RileggiCartelle(const std::string& cosa) {
  if (Stato().ProcessoInCorso || CostruzioneAlberoInCorso()) {
    if (NumCartelle() == 0) RifiutaDuranteProcesso(cosa);
    return false;
  }
  GuardiaCostruzione guardia;
  struct Lettura {
    Lettura() { ++lettureInCorso; }
    ~Lettura() { --lettureInCorso; }
  } lettura;
  // The reading shows each folder in the status bar and clears it at its end: what the status bar
  // said before (the end of the last run, a notice on the key) is said again, unless a command
  // refused meanwhile left its own text there.
  const std::string stato = Finestra().TestoStato();
  const bool letto = LeggiTuttiMasters();
  if (Finestra().TestoStato().empty()) Finestra().ImpostaTestoStato(stato);
  return letto;
}

bool AlberoStrumenti::CostruisciAlbero() {
  if (RifiutaDuranteProcesso("Visualizza Dati")) return false;
  GuardiaCostruzione guardia;
  try {
    SvuotaDatabase();
    Nodi.Svuota();
    CartellaLavoro = Stato().TCartella;
    if (!ScannaCartellaAlbero(CartellaLavoro, nullptr)) {
      ScriviLog("LEGGITUTTIMASTERS: Cartella " + CartellaLavoro + " non trovata");
      return false;
    }
    if (!rifiutoInVista) ScriviStato("");
    return true;
  } catch (...) {
    ControllaErrore("");
    ScriviStato("");
    return false;
  }
}

bool AlberoStrumenti::ScannaCartellaAlbero(const std::string& percorso, Nodo* genitore) {
  Cedi();
  if (!bEla || !FolderExists(percorso)) return false;
  const bool lavoro = percorso == CartellaLavoro;
  Nodo* nodo = nullptr;
  if (!lavoro) {
    const std::string nome = NomeRelativo(percorso, CartellaLavoro);
    const std::string testo = genitore ? nome.substr(nome.find_last_of('\\') + 1) : nome;
    nodo = Nodi.Aggiungi(genitore, nome, testo, ImmagineCartella, ImmagineCartellaAperta);
    if (NodoAggiunto) NodoAggiunto(nodo);
  }
  // A group folder shows when its MASTER holds a daily entry.
  auto carica = [&](int32_t m) {
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    if (!rifiutoInVista) ScriviStato(c.Percorso);
    bool giornaliere = false;
    try {
      CaricaMaster(m);
    } catch (...) {
      auto e = ErroreCorrente();
      ScriviLog("Visualizza Dati: impossibile leggere il MASTER di " + c.Percorso + " (" +
                (e ? e->Descrizione : std::string()) + "), cartella senza titoli");
    }
    for (int32_t e = 1; e < static_cast<int32_t>(c.Voci.size()) && e <= c.Testata.NumeroVoci; ++e)
      if (c.Voci[static_cast<size_t>(e)].Periodicita == 'D') giornaliere = true;
    Cedi();
    return giornaliere;
  };
  bool trovato = false;
  const bool gruppo = !lavoro && ConMaster(percorso);
  // The subfolders, and the links in place of group folders that the update follows too: each one
  // followed is a group folder of its own, with its node. They are numbered before the folder.
  EsitoSistema esito;
  if (!ScannaSottocartelle(
          percorso, CartellaLavoro, gruppo,
          [&](const std::string& sotto) {
            if (ScannaCartellaAlbero(sotto, nodo)) trovato = true;
          },
          [&](const std::string& collegamento) {
            const std::string nome = NomeRelativo(collegamento, CartellaLavoro);
            Nodo* figlio = Nodi.Aggiungi(nodo, nome, nodo ? nome.substr(nome.find_last_of('\\') + 1) : nome,
                                         ImmagineCartella, ImmagineCartellaAperta);
            if (NodoAggiunto) NodoAggiunto(figlio);
            if (carica(NumCartelle())) {
              trovato = true;
            } else {
              if (NodoRimosso) NodoRimosso(figlio);
              Nodi.Rimuovi(figlio);
            }
          },
          &esito))
    ScriviLog("Visualizza Dati: impossibile leggere la cartella " + percorso + " (" + esito.descrizione +
              "), ignorata");
  if (gruppo && RegistraCartella(percorso, CartellaLavoro) && carica(NumCartelle())) trovato = true;
  if (nodo && !trovato) {
    if (NodoRimosso) NodoRimosso(nodo);
    Nodi.Rimuovi(nodo);
  }
  return trovato;
}

void AlberoStrumenti::AggiungiTitoli(Nodo* nodo) {
  if (!nodo) return;
  IndiceNomi nomi;
  for (int32_t k = 1; k <= NumCartelle(); ++k) nomi[Cartelle()[static_cast<size_t>(k)].Nome].push_back(k);
  auto& fratelli = Nodi.Fratelli(nodo);
  size_t inizio = 0;
  while (inizio < fratelli.size() && fratelli[inizio].get() != nodo) ++inizio;
  AggiungiDa(*this, fratelli, inizio, nomi);
}

std::optional<AlberoStrumenti::TitoloNodo> AlberoStrumenti::Titolo(const Nodo* nodo) const {
  if (!nodo || !nodo->Titolo() || !nodo->Genitore) return std::nullopt;
  std::string cartella = CartellaLavoro;
  if (cartella.empty() || cartella.back() != '/') cartella += '/';
  for (char c : nodo->Genitore->Chiave) cartella += c == '\\' ? '/' : c;
  return TitoloNodo{cartella + "/", nodo->Simbolo};
}
