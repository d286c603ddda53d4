// The export tool's load of the end-of-day database. See the header.
#include "Quelex/EOD_Master.h"

#include "Quelex/Messaggi.h"
#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace Quelex {

namespace {

// A work folder that holds a MASTER itself is a database folder chosen in place of the folder
// above it: its securities cannot be shown (the folder list names folders below the work
// folder), so the user is told instead of seeing an empty tree.
void AvvisaSeCartellaDiDati(const std::string& cartellaLavoro) {
  auto master = TrovaIgnorandoMaiuscole(cartellaLavoro, "MASTER");
  if (!master || !FileExists(*master)) return;
  MostraErrore("La cartella di lavoro " + cartellaLavoro +
               " è una cartella di dati MetaStock: scegliere come cartella di lavoro la cartella che la contiene");
}

// True when the ticker lists cannot hold the name of the folder (its last part: those above it
// were looked at on the way down): it is then left out of the tree with what lies below it, and
// when it leads to a database the log says why and the folder is noted for the label.
bool NomeNonConservabile(const ContestoScansione& c, const std::string& percorso) {
  const std::string fuori = FuoriDaWindows1252(percorso.substr(percorso.find_last_of('/') + 1));
  if (fuori.empty()) return false;
  if (ConMaster(percorso) || CartellaConDatabase(percorso)) {
    ScriviLog("LEGGITUTTIMASTERS: cartella " + percorso + " non mostrata: il suo nome contiene caratteri (" + fuori +
              ") che le liste dei titoli non possono conservare, e i suoi titoli non si ritroverebbero; rinominarla "
              "per esportarli");
    if (c.NonMostrate) c.NonMostrate->push_back(NomeRelativo(percorso, c.CartellaLavoro));
  }
  return true;
}

// The label's note on the folders left out, "" when none was.
std::string NotaNonMostrate(const std::vector<std::string>& nomi) {
  if (nomi.empty()) return "";
  if (nomi.size() == 1)
    return "Cartella " + nomi.front() + " non mostrata: le liste dei titoli non possono conservare il suo nome (" +
           FuoriDaWindows1252(nomi.front()) + "); rinominarla";
  return std::to_string(nomi.size()) + " cartelle non mostrate (" + nomi.front() +
         ", ...): le liste dei titoli non possono conservare i loro nomi; rinominarle (elencate in Quelex.log)";
}

}  // namespace

bool ScannaCartella(const ContestoScansione& c, const std::string& percorso, NodoAlbero* genitore) {
  c.Progresso.LInfo(percorso);
  Cedi();
  if (!FolderExists(percorso)) return false;
  if (percorso != c.CartellaLavoro && NomeNonConservabile(c, percorso)) return false;
  bool trovato = false;
  const bool gruppo = RegistraCartella(percorso, c.CartellaLavoro);
  if (gruppo) {
    Cedi();
    trovato = true;
  }
  NodoAlbero* nodo = nullptr;
  if (percorso != c.CartellaLavoro) {
    std::string nome = NomeRelativo(percorso, c.CartellaLavoro);
    std::string testo = genitore ? nome.substr(nome.find_last_of('\\') + 1) : nome;
    nodo = c.Albero.Aggiungi(genitore, nome, testo, ImmagineCartella, ImmagineCartellaAperta);
  }
  // The subfolders, and the links in place of group folders that the updater follows too: each
  // one followed is a group folder of its own, with its node; a link refused is logged, and its
  // folder named in CollegamentiRifiutati.
  EsitoSistema esito;
  if (!ScannaSottocartelle(
          percorso, c.CartellaLavoro, gruppo,
          [&](const std::string& sotto) {
            if (ScannaCartella(c, sotto, nodo)) trovato = true;
          },
          [&](const std::string& collegamento) {
            if (NomeNonConservabile(c, collegamento)) return;
            const std::string nome = NomeRelativo(collegamento, c.CartellaLavoro);
            c.Albero.Aggiungi(nodo, nome, nodo ? nome.substr(nome.find_last_of('\\') + 1) : nome, ImmagineCartella,
                              ImmagineCartellaAperta);
            trovato = true;
          },
          &esito))
    ScriviLog("LEGGITUTTIMASTERS: impossibile leggere la cartella " + percorso + " (" + esito.descrizione +
              "), ignorata");
  if (nodo && !trovato) c.Albero.Rimuovi(nodo);
  return trovato;
}

bool LeggiTuttiMasters(const std::string& cartellaLavoro, AlberoCartelle& albero, ProgressoScansione& progresso) {
  // The load yields to the message loop at every folder; a load asked for meanwhile would empty
  // the folder list under the one walking it, so it is refused.
  static bool inCorso = false;
  if (inCorso) {
    ScriviLog("LEGGITUTTIMASTERS: caricamento di " + cartellaLavoro + " rifiutato, un altro è in corso");
    return false;
  }
  inCorso = true;
  struct Guardia {
    ~Guardia() { inCorso = false; }
  } guardia;
  bool barra = false;
  try {
    SvuotaDatabase();
    progresso.LInfoVisibile(true);
    albero.Svuota();
    std::vector<std::string> nonMostrate;
    ContestoScansione c{cartellaLavoro, albero, progresso, &nonMostrate};
    if (!ScannaCartella(c, cartellaLavoro, nullptr)) {
      ScriviLog("LEGGITUTTIMASTERS: Cartella " + cartellaLavoro + " non trovata");
      if (!nonMostrate.empty()) progresso.LInfo(NotaNonMostrate(nonMostrate));
      AvvisaSeCartellaDiDati(cartellaLavoro);
      return false;
    }
    progresso.BarraInizia(1, NumCartelle());
    barra = true;
    for (int32_t a = 1; a <= NumCartelle(); ++a) {
      progresso.LInfo(Cartelle()[static_cast<size_t>(a)].Percorso);
      progresso.BarraAvanza(a);
      try {
        CaricaMaster(a);
      } catch (...) {
        auto e = ErroreCorrente();
        ScriviLog("LEGGITUTTIMASTERS: impossibile leggere il MASTER di " + Cartelle()[static_cast<size_t>(a)].Percorso +
                  " (" + (e ? e->Descrizione : std::string()) + "), cartella senza titoli");
      }
    }
    progresso.BarraChiudi();
    progresso.LInfo(NotaNonMostrate(nonMostrate));
    return true;
  } catch (...) {
    LogErrore("LeggiTuttiMasters");
    MostraErroreCorrente();
    if (barra) progresso.BarraChiudi();
    albero.Svuota();
    SvuotaDatabase();
    return false;
  }
}

}  // namespace Quelex
