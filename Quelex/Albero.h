// The folder tree of the export tool as a node model: folder nodes for every database folder and
// for the folders leading down to one, and under each database folder one node per daily
// security in MASTER order. The window shows the model; the ticker list takes securities from it
// by their keys.
//
// Keys: a folder node's key is its path relative to the work folder, parts joined by "\"; a
// security node's key is "t", its folder's number in the folder list and its entry's number in
// the folder's MASTER, each at least three digits with leading zeros. A folder number above 999
// takes more digits, so the entry number is always the key's last three characters. Keys are not
// required to be unique: a folder may be named like a security key, and the model never looks a
// node up by key alone.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quelex {

// Pictures of the nodes.
constexpr int ImmagineCartella = 1;
constexpr int ImmagineCartellaAperta = 2;
constexpr int ImmagineTitolo = 3;

struct NodoAlbero {
  std::string Chiave;
  std::string Testo;
  int Immagine = ImmagineCartella;
  int ImmagineEspansa = 0;  // the picture while expanded, 0 when it has none
  NodoAlbero* Genitore = nullptr;
  std::vector<std::unique_ptr<NodoAlbero>> Figli;

  bool Titolo() const { return Immagine == ImmagineTitolo; }
};

class AlberoCartelle {
 public:
  // Adds a node as the last child of genitore, or as the last top-level node without one.
  NodoAlbero* Aggiungi(NodoAlbero* genitore, std::string chiave, std::string testo, int immagine,
                       int immagineEspansa = 0);
  // Removes the node and everything below it.
  void Rimuovi(NodoAlbero* nodo);
  void Svuota();
  const std::vector<std::unique_ptr<NodoAlbero>>& Radici() const { return radici_; }
  // The first top-level node, null when the tree is empty.
  NodoAlbero* PrimoNodo() const;
  // The sibling after the node, null for the last one.
  NodoAlbero* Successivo(const NodoAlbero* nodo) const;
  // Every node, top to bottom as the tree shows them fully expanded.
  std::vector<const NodoAlbero*> InOrdine() const;
  // The node's siblings with the node itself: its parent's children, or the top-level nodes.
  std::vector<std::unique_ptr<NodoAlbero>>& Fratelli(const NodoAlbero* nodo);

 private:
  std::vector<std::unique_ptr<NodoAlbero>> radici_;
};

// "t" + the folder number + the entry number, each with leading zeros to three digits.
std::string ChiaveTitolo(int32_t cartella, int32_t voce);
// The folder and entry numbers of a security key; false when the key is not one.
bool LeggiChiaveTitolo(const std::string& chiave, int32_t& cartella, int32_t& voce);

// Adds the security nodes under the node, under every folder node below it and under every
// following sibling with its descendants: for each such folder node, first those of its
// subfolders, then its own daily securities as its last children, in MASTER order, named by the
// trimmed entry name. The folders are those of the folder list (Cartelle) whose name equals the
// node's key.
void AggiungiTitoli(AlberoCartelle& albero, NodoAlbero* nodo);

}  // namespace Quelex
