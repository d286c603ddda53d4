// Database housekeeping. See the header.
#include "database/mDatabase.h"

#include <cerrno>
#include <filesystem>
#include <optional>

#include "database/mFormati.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

constexpr int Intervalli[] = {1, 5, 15, 20, 30, 40, 45, 60};

// The path of the file of that name (ignoring case) in the folder, when it is a file or a link.
std::optional<std::string> FileDi(const std::string& cartella, const std::string& nome) {
  auto p = TrovaIgnorandoMaiuscole(cartella, nome);
  if (!p) return std::nullopt;
  std::error_code ec;
  auto s = fs::symlink_status(*p, ec);
  if (ec || fs::is_directory(s)) return std::nullopt;
  return p;
}

// Deletes the file when it is there; false with the error when it could not be deleted.
bool Elimina(const std::string& percorso, std::error_code& ec) { return fs::remove(percorso, ec) && !ec; }

}  // namespace

bool ControllaIntraday(const std::string& radice, EsitoSistema* creazione) {
  bool esito = false;
  if (creazione) *creazione = {};
  try {
    if (FolderExists(radice)) {
      for (int minuti : Intervalli) EliminaF0(radice, minuti);
      esito = true;
    } else if (EsisteFileConSuffisso("HEX")) {
      // Made only inside a work folder that is there: the whole path of a work folder that is gone
      // (its disk not mounted) would become a new database that nobody reads.
      const std::string lavoro = fs::path(radice).parent_path().string();
      if (!FolderExists(lavoro)) {
        if (creazione) *creazione = EsitoSistema{ENOENT, "la cartella di lavoro " + lavoro + " non esiste"};
      } else if (Domande().Chiedi(TipoDomanda::CreaCartellaIntraday, "Intraday", radice + TestoLingua(59))) {
        esito = RecurseMkDir(radice, creazione);
      }
    }
  } catch (...) {
    ControllaErrore("ControllaIntraday");
  }
  return esito;
}

void EliminaF0(const std::string& radice, int minuti) {
  try {
    const std::string cartella = radice + "/" + std::to_string(minuti);
    for (const char* nome : {"F0.DAT", "F0.DOP"})
      if (auto p = FileDi(cartella, nome)) {
        std::error_code ec;
        fs::remove(*p, ec);
      }
  } catch (...) {
  }
}

void CreaFileDOP(const std::string& percorso, bool conOra) {
  EsitoSistema esito = RiscriviFile(percorso, TestoDOP(conOra));
  if (!esito) SollevaSistema(esito, "CreaFileDOP");
}

void ControllaFileDOP(const std::string& cartella, const std::string& nome, bool conOra, bool datiSenzaBarre) {
  // The usual case, a data file with bars and its field list there, asks only the kept listing.
  if (!datiSenzaBarre && NelCatalogo(cartella, nome)) return;
  if (auto dop = TrovaNelCatalogo(cartella, nome, false)) {
    std::error_code ec;
    if (datiSenzaBarre && fs::file_size(*dop, ec) == 0 && !ec) CreaFileDOP(*dop, conOra);
    return;
  }
  if (!datiSenzaBarre) {
    CreaFileDOP(cartella + "/" + nome, conOra);
    return;
  }
  bool creato = false;
  EsitoSistema esito = CreaFileNuovo(cartella + "/" + nome, TestoDOP(conOra), creato);
  if (!esito) SollevaSistema(esito, "CreaFileDOP");
}

bool EliminaFileTempo(std::string& cartella) {
  try {
    ScriviStato(cartella);
    Cedi();
    if (cartella.empty()) cartella = Stato().TCartella;
    if (!FolderExists(cartella)) return false;
    if (cartella != Stato().TCartella) {
      EliminaMasterTemp(cartella, "");
      EliminaMasterTemp(cartella, "E");
      EliminaMasterTemp(cartella, "X");
      EliminaFileMSFL(cartella);
    }
    for (const VoceCartella& v : ElencaCartella(cartella))
      if (v.cartella) {
        std::string sotto = cartella + "/" + v.nome;
        EliminaFileTempo(sotto);
      }
    return true;
  } catch (...) {
    GestioneErrore("EliminaFileTempo");
    Solleva(8760, "EliminaFileTempo", "Errore durante l'analisi della cartella: " + cartella);
  }
}

void EliminaMasterTemp(const std::string& cartella, const std::string& prefisso) {
  try {
    std::error_code ec;
    auto temporaneo = FileDi(cartella, prefisso + "MASTER.TMP");
    if (prefisso.empty()) {
      if (!temporaneo) return;
      if (FileDi(cartella, "MASTER")) {
        if (Elimina(*temporaneo, ec)) ScriviLog("Cancellato " + *temporaneo);
      } else {
        fs::rename(*temporaneo, cartella + "/MASTER", ec);
        if (!ec) ScriviLog("Rinominato " + *temporaneo);
      }
      return;
    }
    if (temporaneo && Elimina(*temporaneo, ec)) ScriviLog("Cancellato " + *temporaneo);
    if (auto indice = FileDi(cartella, prefisso + "MASTER")) {
      ec.clear();
      if (Elimina(*indice, ec))
        ScriviLog("Cancellato " + *indice);
      else
        ScriviLog(ErroreDiSistema(ec.value()).Descrizione);
    }
  } catch (...) {
  }
}

void EliminaFileMSFL(const std::string& cartella) {
  try {
    for (const char* nome : {"~MSFL.INX", "~MSFL.LCK", "~MSFL.SEC", "~MSFL.USR"})
      if (auto p = FileDi(cartella, nome)) {
        std::error_code ec;
        fs::remove(*p, ec);
      }
  } catch (...) {
  }
}
