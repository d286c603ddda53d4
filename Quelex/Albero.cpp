// The folder tree of the export tool. See the header.
#include "Quelex/Albero.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "database/EOD_Master.h"
#include "services/Filess.h"

namespace Quelex {

namespace {

using IndiceNomi = std::map<std::string, std::vector<int32_t>>;

// The securities of the sibling run that starts at position inizio of fratelli, children first.
void AggiungiDa(AlberoCartelle& albero, std::vector<std::unique_ptr<NodoAlbero>>& fratelli, size_t inizio,
                const IndiceNomi& nomi) {
  // Only the nodes there before this call are walked: the security nodes it adds come after them.
  const size_t fine = fratelli.size();
  // Walks the siblings from inizio to the end of the run, so the node handed to AggiungiTitoli and
  // every sibling after it are filled, but none before it.
  for (size_t i = inizio; i < fine; ++i) {
    NodoAlbero* nodo = fratelli[i].get();
    // Recursing first puts each subfolder's securities in place before this node gets its own, so
    // a folder's securities end up after its subfolder nodes.
    if (!nodo->Figli.empty()) AggiungiDa(albero, nodo->Figli, 0, nomi);
    auto it = nomi.find(nodo->Chiave);
    if (it == nomi.end()) continue;
    for (int32_t k : it->second) {
      // Several folders of the list may share a name, and each of their numbers k adds its own
      // securities under the same node.
      const CartellaMaster& c = Cartelle()[static_cast<size_t>(k)];
      // Entries are numbered from 1, so at most Voci.size() - 1 are read even if the header
      // declares more: a header of 3 with 3 slots in Voci gives conta 2.
      const int32_t conta = std::min<int32_t>(c.Testata.NumeroVoci, static_cast<int32_t>(c.Voci.size()) - 1);
      nodo->Figli.reserve(nodo->Figli.size() + static_cast<size_t>(std::max<int32_t>(conta, 0)));
      for (int32_t j = 1; j <= conta; ++j) {
        const RecordMaster& r = c.Voci[static_cast<size_t>(j)];
        // Only daily entries ('D') get a node; intraday ones are passed over and leave a gap in
        // the numbering, as t001001 then t001003.
        if (r.Periodicita == 'D') albero.Aggiungi(nodo, ChiaveTitolo(k, j), Spazi(r.Nome), ImmagineTitolo);
      }
    }
  }
}

}  // namespace

NodoAlbero* AlberoCartelle::Aggiungi(NodoAlbero* genitore, std::string chiave, std::string testo, int immagine,
                                     int immagineEspansa) {
  auto nodo = std::make_unique<NodoAlbero>();
  nodo->Chiave = std::move(chiave);
  nodo->Testo = std::move(testo);
  nodo->Immagine = immagine;
  nodo->ImmagineEspansa = immagineEspansa;
  nodo->Genitore = genitore;
  auto& dove = genitore ? genitore->Figli : radici_;
  // The tree owns every node through its parent's Figli or radici_, and the returned pointer stays
  // valid until that node is removed or the tree emptied.
  dove.push_back(std::move(nodo));
  return dove.back().get();
}

std::vector<std::unique_ptr<NodoAlbero>>& AlberoCartelle::Fratelli(const NodoAlbero* nodo) {
  return nodo->Genitore ? nodo->Genitore->Figli : radici_;
}

void AlberoCartelle::Rimuovi(NodoAlbero* nodo) {
  auto& fratelli = Fratelli(nodo);
  // Erasing the owning pointer destroys the node and its whole subtree, so any pointer into that
  // subtree is left dangling.
  fratelli.erase(std::remove_if(fratelli.begin(), fratelli.end(),
                                [nodo](const std::unique_ptr<NodoAlbero>& n) { return n.get() == nodo; }),
                 fratelli.end());
}

void AlberoCartelle::Svuota() { radici_.clear(); }

NodoAlbero* AlberoCartelle::PrimoNodo() const { return radici_.empty() ? nullptr : radici_.front().get(); }

NodoAlbero* AlberoCartelle::Successivo(const NodoAlbero* nodo) const {
  const auto& fratelli = nodo->Genitore ? nodo->Genitore->Figli : radici_;
  // Linear scan of the siblings; a node that is last, or not among them, gives null.
  for (size_t i = 0; i + 1 < fratelli.size(); ++i)
    if (fratelli[i].get() == nodo) return fratelli[i + 1].get();
  return nullptr;
}

std::vector<const NodoAlbero*> AlberoCartelle::InOrdine() const {
  std::vector<const NodoAlbero*> out;
  std::vector<const NodoAlbero*> pila;
  // Pushing roots and children in reverse makes the stack pop them in order, giving a depth-first,
  // parent-before-children listing.
  for (auto it = radici_.rbegin(); it != radici_.rend(); ++it) pila.push_back(it->get());
  while (!pila.empty()) {
    const NodoAlbero* n = pila.back();
    pila.pop_back();
    out.push_back(n);
    for (auto it = n->Figli.rbegin(); it != n->Figli.rend(); ++it) pila.push_back(it->get());
  }
  return out;
}

std::string ChiaveTitolo(int32_t cartella, int32_t voce) {
  if (cartella < 0 || voce < 0) return "t" + RiempiZeri(cartella, 3) + RiempiZeri(voce, 3);
  // Written in place: a tree build makes one key per security.
  char testo[24];
  char* fine = testo + sizeof testo;
  char* p = fine;
  auto cifre = [&p](uint32_t n) {
    char* inizio = p;
    do {
      *--p = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (inizio - p < 3) *--p = '0';
  };
  // Digits are written right to left, so the entry goes in first and the folder ends up before it:
  // (1234, 255) gives "255", then "1234255", then "t1234255".
  cifre(static_cast<uint32_t>(voce));
  cifre(static_cast<uint32_t>(cartella));
  *--p = 't';
  return std::string(p, fine);
}

bool LeggiChiaveTitolo(const std::string& chiave, int32_t& cartella, int32_t& voce) {
  if (chiave.size() < 7 || chiave[0] != 't') return false;
  if (!std::all_of(chiave.begin() + 1, chiave.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  // At most 13 characters leaves at most 9 folder digits, which std::stoi always fits in an int32.
  if (chiave.size() > 13) return false;
  // The folder is everything between the 't' and the last three characters: "t1234255" gives 1234
  // and 255.
  cartella = std::stoi(chiave.substr(1, chiave.size() - 4));
  voce = std::stoi(chiave.substr(chiave.size() - 3));
  return true;
}

void AggiungiTitoli(AlberoCartelle& albero, NodoAlbero* nodo) {
  if (!nodo) return;
  IndiceNomi nomi;
  // Folder numbers start at 1 and are grouped by folder name, the same text a folder node uses as
  // its key.
  for (int32_t k = 1; k <= NumCartelle(); ++k) nomi[Cartelle()[static_cast<size_t>(k)].Nome].push_back(k);
  auto& fratelli = albero.Fratelli(nodo);
  size_t inizio = 0;
  while (inizio < fratelli.size() && fratelli[inizio].get() != nodo) ++inizio;
  AggiungiDa(albero, fratelli, inizio, nomi);
}

}  // namespace Quelex
