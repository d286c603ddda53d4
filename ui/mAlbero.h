// The build of the instrument tree, without widgets: one walk below the work folder rebuilds the
// end-of-day folder list (Cartelle) and symbol index (Lista) and makes the folder nodes, then the
// security nodes are added under their folders, sorted by name. The window shows the nodes as
// they come; tools and tests run the same build without one.
//
// Folders are numbered children first: a folder is registered only after every folder below it,
// so a database folder that holds other database folders gets a higher number than all of them.
// Subfolders are walked in the sorted listing order, and symbolic links are not followed. A
// folder whose MASTER holds only intraday entries is registered but gets no node unless daily
// data lies below it; a folder node without daily securities below it is removed again; the work
// folder's own MASTER is never read.
//
// Node keys are those of the shared tree model: a folder node's key is its path relative to the
// work folder ("A\B"), a security node's key is "t" + folder number + entry number, each at least
// three digits (a folder number above 999 takes more, the entry keeps the last three). A security
// node also keeps its symbol, and its folder is its parent's key below the work folder of the
// build, so a double click finds the security even after another loader renumbered the folder
// list.
//
// The build yields to the message loop at the start of every folder and after every registered
// folder. Clearing bEla stops it at its next folder. While a process runs the build is refused
// with a status text, since it would empty the folder list under that process; while a build
// runs, CostruzioneAlberoInCorso() tells the main window not to start a download or update run.
// A folder that cannot be listed, or a MASTER that cannot be read, is logged and passed over.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "Quelex/Albero.h"

class AlberoStrumenti {
 public:
  using Nodo = Quelex::NodoAlbero;

  // The security a node stands for: its folder (full path ending with "/") and trimmed symbol.
  struct TitoloNodo {
    std::string Cartella;
    std::string Simbolo;
  };

  // Empties the folder list, the index and the nodes, then scans the work folder. True when
  // daily securities were found; otherwise the log gets "LEGGITUTTIMASTERS: Cartella <work
  // folder> non trovata" (also for a build stopped before the first one). An unexpected error is
  // logged and reported (ControllaErrore) and gives False. Refused (False, nothing emptied) while
  // a process runs. The caller sets bEla first.
  bool CostruisciAlbero();
  // Scans one folder (a full path without a trailing "/") and its subfolders; true when it or a
  // folder below it holds a daily entry. genitore: the node of the folder that contains it, none
  // for the work folder and the folders directly below it.
  bool ScannaCartellaAlbero(const std::string& percorso, Nodo* genitore);
  // Adds the security nodes under the node, every folder node below it and every sibling after
  // it with theirs: a folder's subfolders first, then its own daily securities as its last
  // children, sorted by name + "##" + entry number by character codes (entry 10 before entry 9
  // of the same name), named by the trimmed name.
  void AggiungiTitoli(Nodo* nodo);
  // The security of a security node; nothing for a folder node or none.
  std::optional<TitoloNodo> Titolo(const Nodo* nodo) const;

  Quelex::AlberoCartelle Nodi;
  bool bEla = false;           // a build is running; clearing it stops the build
  std::string CartellaLavoro;  // the work folder of the last build

  // Told of every folder node just added, and of every node about to be removed with what is
  // below it; and, after AggiungiTitoli gave a folder node its securities, of that node and of
  // the position of its first security child.
  std::function<void(Nodo*)> NodoAggiunto;
  std::function<void(Nodo*)> NodoRimosso;
  std::function<void(Nodo*, size_t)> TitoliAggiunti;
};

// True while a build of the instrument tree runs in this process.
bool CostruzioneAlberoInCorso();
// Writes "<cosa> non disponibile: <motivo>" in the status bar and the log; True.
bool RifiutaComando(const std::string& cosa, const std::string& motivo);
// True while a process or a tree build runs; the status text and the log then say that cosa
// ("Visualizza Dati", "Market Watch") cannot load the folder list now.
bool RifiutaDuranteProcesso(const std::string& cosa);
// True while a tree build runs; the status text and the log then say that cosa ("Download Dati",
// "Aggiornamento manuale") cannot start now, and why: "albero degli strumenti in costruzione", or
// "elenco delle cartelle in lettura" while RileggiCartelle reads.
bool RifiutaDuranteAlbero(const std::string& cosa);
// Reads the folder list and the symbol index again from the disk (LeggiTuttiMasters) for the
// viewer cosa ("Market Watch"), so that it finds a group folder whose disk came back; its result,
// and an error of the reading raises as LeggiTuttiMasters does. Not while a process or a tree
// build runs, which would find the list emptied under them: False then, and the list stays as it
// is; without any, the status text says why (RifiutaDuranteProcesso). While it reads it counts as
// a tree build, so no download or update run starts on a list half read. The status text is the
// same after it as before.
bool RileggiCartelle(const std::string& cosa);
