// The maintenance commands of the text update files. Every handler follows one skeleton
// (SchemaComando): it splits the line into its own table of fields, takes the first operand as
// field 1 less the nine characters of the keyword, does its work, and on any error hands it to
// GestioneErrore with its name and raises 8762 with its name as source and the line as
// description. Fields are Windows-1252 bytes and are read as UTF-8 texts here.
//
// CREAT, RINOM, INSER, DELET, SPLIT, CNOME and CTICK write their lines into the maintenance
// report; CHECK, PRUNE, TOGLI, TOLGO, MODFY and the reset step of IMPIA into the program log only.
//
// Behaviour worth knowing:
// - Every folder operand goes through PercorsoConfinato: an empty name, an absolute one, one with
//   an empty, "." or ".." part or one that reaches through a symbolic link is refused with a log
//   line and the command changes nothing. PRUNE can therefore never delete the work folder.
// - Before a command reloads the folder list from the disk (CREAT, RINOM, PRUNE, the MASTER step
//   of INSER), every MASTER is written back, so the name and ticker changes made earlier in the
//   same file are kept. When a MASTER cannot be written the command fails instead of reloading
//   over the changes.
// - The family of a folder N is N itself and its numbered overflow folders (N followed by digits
//   that make a number above 0), for INSER, IMPIA and DELET alike; a folder whose name merely
//   begins with N is not of it (AZIONIESTERE is not in the family of AZIONI).
// - INSER and IMPIA look a ticker up as it is stored: a ticker read in lower case is found, and
//   added, upper-cased, so applying the line twice adds nothing twice. INSER never takes the
//   security it has just added as the source of its history.
// - DELET writes its report line only once the entry is gone.
// - SPLIT refuses a factor that is zero, negative or unreadable, and a close of 0 where a bar is
//   there to adjust, with an "ERRORE:" log line; nothing changes and the file goes on.
// - CTICK refuses an empty new ticker, and a new ticker that another security of a folder already
//   has, with an "ERRORE:" log line; nothing changes and the file goes on.
// - VERSI compares versions part by part as numbers, so 10.0.0 is newer than 2.0.0, and shows a
//   newer version once: the label names the newest version announced, however many lines
//   announce one.
// - Report and log dates use the fixed Italian short date dd/mm/yyyy.
#include "update/EOD_Comandi.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "database/EOD_Master.h"
#include "database/EOD_Tit.h"
#include "database/EOD_TitManut.h"
#include "database/ID_Master.h"
#include "database/mFormati.h"
#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "services/Conversioni.h"
#include "services/DatabaseAggiornato.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/Versione.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "update/EOD_Elab.h"

namespace {

namespace fs = std::filesystem;
using Campi = std::vector<std::string>;

constexpr size_t MassimoFamiglia = 500;

// Splits the line into n fields (read as UTF-8) and runs the work; every error becomes 8762.
void SchemaComando(const char* nome, int n, const std::string& riga,
                   const std::function<void(const Campi&)>& lavoro) {
  try {
    Campi campi(static_cast<size_t>(n) + 1);
    ElaboraCampo(riga, campi);
    for (std::string& c : campi) c = DaWindows1252(c);
    lavoro(campi);
  } catch (...) {
    GestioneErrore(nome);
    Solleva(8762, nome, DaWindows1252(riga));
  }
}

// The first operand: field 1 less the keyword.
std::string PrimoOperando(const Campi& campi) {
  return campi[1].size() > 9 ? campi[1].substr(9) : std::string();
}

std::string SenzaSpazi(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Today in the short date format, first on every report line (made again when the second changes:
// a first file writes two lines for each of thousands of securities).
std::string DataCorta() {
  static std::time_t ultimo = -1;
  static std::string testo;
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (t != ultimo) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
    testo = buf;
    ultimo = t;
  }
  return testo;
}

CartellaMaster& Cartella(int32_t m) { return Cartelle()[static_cast<size_t>(m)]; }

// The operand with each of its parts that does not exist as written replaced by the first folder
// of that name ignoring letter case, as far as such folders exist; the rest as written.
std::string NomeSulDisco(const std::string& base, const std::string& nome) {
  std::string percorso = base, risultato;
  bool trovato = true;
  for (const std::string& parte : DividiCampi(nome, '/')) {
    std::string scelta = parte;
    std::error_code ec;
    if (trovato && !parte.empty() && !fs::exists(fs::symlink_status(percorso + "/" + parte, ec))) {
      trovato = false;
      for (const VoceCartella& v : ElencaCartella(percorso))
        if (v.cartella && UgualeSenzaMaiuscole(v.nome, parte)) {
          scelta = v.nome;
          trovato = true;
          break;
        }
    }
    percorso += "/" + scelta;
    risultato += (risultato.empty() ? "" : "/") + scelta;
  }
  return risultato;
}

// The path below the work folder that a folder operand names, found ignoring letter case when it
// does not exist as written; nothing (and a log line) when the name does not stay below it.
std::optional<std::string> PercorsoOperando(const std::string& comando, const std::string& nome) {
  std::string motivo;
  auto p = PercorsoConfinato(Stato().TCartella, nome, &motivo);
  if (p && !FolderExists(*p)) {
    std::string relativo = nome;
    std::replace(relativo.begin(), relativo.end(), '\\', '/');
    // The name found is checked again: a folder found by its case is never a way out.
    p = PercorsoConfinato(Stato().TCartella, NomeSulDisco(Stato().TCartella, relativo), &motivo);
  }
  if (!p) ScriviLog(comando + ": cartella \"" + nome + "\" rifiutata (" + motivo + ")");
  return p;
}

// True when the folder name, upper-cased, is n or n followed by the number (above 0) of an
// overflow folder. n is upper-cased and not empty.
bool NellaFamiglia(const std::string& nomeCartella, const std::string& n) {
  if (n.empty() || nomeCartella.size() < n.size()) return false;
  if (!UgualeSenzaMaiuscole(std::string_view(nomeCartella).substr(0, n.size()), n)) return false;
  if (nomeCartella.size() == n.size()) return true;
  bool sopraZero = false;
  for (size_t i = n.size(); i < nomeCartella.size(); ++i) {
    if (nomeCartella[i] < '0' || nomeCartella[i] > '9') return false;
    if (nomeCartella[i] != '0') sopraZero = true;
  }
  return sopraZero;
}

// The entry of the ticker in folder m as it is stored: the text as given, else upper-cased.
int32_t CercaTicker(int32_t m, const std::string& ticker) {
  int32_t e = EOD_RicercaTit(m, ticker);
  if (e < 1) {
    const std::string u = Maiuscole(ticker);
    if (u != ticker) e = EOD_RicercaTit(m, u);
  }
  return e;
}

// Writes every MASTER back before the folder list is rebuilt from the disk.
void ScriviPrimaDiRicaricare(const char* comando) {
  if (!ScriviTuttiMaster())
    Solleva(8762, comando, "MASTER non scritti: la lista delle cartelle non viene ricaricata");
}

bool ErrorePercorsoNonTrovato(const Errore& e) { return e.Numero == 53 || e.Numero == 76; }

// Moves a folder tree to a new path; the new path must not exist and its parent must.
void SpostaCartella(const std::string& da, const std::string& a) {
  std::error_code ec;
  if (fs::symlink_status(a, ec).type() != fs::file_type::not_found)
    throw ErroreDiSistema(EEXIST, "SpostaCartella");
  if (EsitoSistema esito = GiornaleRinomina(da, a); !esito) throw ErroreDiSistema(esito.codice, "SpostaCartella");
}

}  // namespace

bool VerificaCartella(const std::string& nome) {
  auto p = PercorsoOperando("CHECK", nome);
  if (p && FolderExists(*p)) return true;
  std::string percorso = p ? *p : Stato().TCartella + "/" + nome;
  ScriviLog("ERORRE: " + percorso + TestoLingua(55));
  return false;
}

void ElaboraCHECK(const std::string& riga) {
  SchemaComando("ElaboraCHECK", 5, riga, [&](const Campi& campi) { VerificaCartella(campi[2]); });
}

void ElaboraCREAT(const std::string& riga) {
  SchemaComando("ElaboraCREAT", 11, riga, [&](const Campi& campi) {
    const std::string& nome = campi[2];
    for (int32_t m = 1; m <= NumCartelle(); ++m)
      if (!Cartella(m).Percorso.empty() && Cartella(m).Nome == nome) return;
    auto p = PercorsoOperando("CREAT", nome);
    if (!p) return;
    if (!FolderExists(*p) && !RecurseMkDir(*p)) Solleva(8768, "ElaboraCREAT", *p);
    if (TrovaIgnorandoMaiuscole(*p, "MASTER")) return;
    if (CreaMaster(*p)) {
      ScriviPrimaDiRicaricare("ElaboraCREAT");
      LeggiTuttiMasters();
      ScriviManutenzione(DataCorta() + ": Creata certella " + nome);
    }
  });
}

void ElaboraRINOM(const std::string& riga) {
  SchemaComando("ElaboraRINOM", 11, riga, [&](const Campi& campi) {
    const std::string& vecchia = campi[2];
    const std::string& nuova = campi[3];
    auto da = PercorsoOperando("RINOM", vecchia);
    auto a = PercorsoOperando("RINOM", nuova);
    if (!da || !a) return;
    // A new name that differs from the old one only in letter case names the new folder as written.
    if (*a == *da) a = PercorsoConfinato(Stato().TCartella, nuova);
    if (!a) return;
    try {
      if (FolderExists(*da)) {
        ScriviPrimaDiRicaricare("ElaboraRINOM");
        SpostaCartella(*da, *a);
        ScriviManutenzione(DataCorta() + ": Rinominata certella " + vecchia + " in " + nuova);
        LeggiTuttiMasters();
      } else {
        ScriviLog("Certella " + vecchia + " inesistente o già rinominata in " + nuova);
      }
    } catch (...) {
      std::optional<Errore> e = ErroreCorrente();
      ScriviLog(DaWindows1252(riga));
      ScriviLog("Source: " + *da);
      ScriviLog("  Dest: " + *a);
      if (e && ErrorePercorsoNonTrovato(*e) && FolderExists(*a)) {
        ScriviLog("RINOM: La cartella " + vecchia + " è già stata rinominata in " + nuova);
        return;
      }
      throw;
    }
  });
}

void DimenticaCartellaSvuotata() {
  const std::string& cartella = Stato().TCartella;
  for (const std::string& g : CartelleDiGruppo(cartella)) {
    const std::vector<std::string> parti = DividiCampi(g, '\\');
    if (std::none_of(parti.begin(), parti.end(), [](const std::string& p) { return FinisceCon(p, "~giornale"); }))
      return;
  }
  RegistraDatabaseAggiornato(cartella, {}, {});
}

void ElaboraPRUNE(const std::string& riga) {
  SchemaComando(
      "ElaboraPRUNE", 4, riga,
      [&](const Campi& campi) {
        auto p = PercorsoOperando("PRUNE", PrimoOperando(campi));
        if (!p || !FolderExists(*p)) return;
        ScriviPrimaDiRicaricare("ElaboraPRUNE");
        EliminaCartella(*p, true);
        ScriviLog("PRUNE: Eliminata cartella " + *p);
        ScriviTuttiMaster();
        LeggiTuttiMasters();
        DimenticaCartellaSvuotata();
      });
}

// ---- VERSI ----

namespace {

// V, RR and SS of a version text of at least five digits.
std::optional<std::array<long long, 3>> NumeriVersione(const std::string& v) {
  if (v.size() < 5 || v.size() > 15) return std::nullopt;
  for (char c : v)
    if (c < '0' || c > '9') return std::nullopt;
  const size_t n = v.size() - 4;
  return std::array<long long, 3>{std::stoll(v.substr(0, n)), std::stoll(v.substr(n, 2)),
                                  std::stoll(v.substr(n + 2, 2))};
}

}  // namespace

std::string FormattaVersione(const std::string& versione) {
  auto n = NumeriVersione(versione);
  if (!n) return " v" + versione;
  std::string t = " v" + std::to_string((*n)[0]) + "." + std::to_string((*n)[1]);
  if ((*n)[2] != 0) t += " r." + std::to_string((*n)[2]);
  return t;
}

bool VersioneSuccessiva(const std::string& versione, int maggiore, int minore, int revisione) {
  auto n = NumeriVersione(versione);
  if (!n) return false;
  return *n > std::array<long long, 3>{maggiore, minore, revisione};
}

void ElaboraVERSI(const std::string& riga) {
  SchemaComando("ElaboraVERSI", 15, riga, [&](const Campi& campi) {
    const std::string versione = PrimoOperando(campi);
    if (!NumeriVersione(versione)) {
      ScriviLog("VERSI: versione non valida: " + versione);
      return;
    }
    if (!VersioneSuccessiva(versione, kVersioneMaggiore, kVersioneMinore, kVersioneRevisione)) return;
    StatoProgramma& s = Stato();
    if (!s.VersioneAnnunciata.empty()) {
      auto a = NumeriVersione(s.VersioneAnnunciata);
      if (!VersioneSuccessiva(versione, static_cast<int>((*a)[0]), static_cast<int>((*a)[1]),
                              static_cast<int>((*a)[2])))
        return;
    } else {
      s.EtichettaVersioneBase = Finestra().EtichettaVersione();
    }
    Finestra().ImpostaEtichettaVersione(s.EtichettaVersioneBase + FormattaVersione(versione), true);
    s.VersioneAnnunciata = versione;
  });
}

// ---- number texts and the split list ----

std::string VirgolaInPunto(const std::string& testo) {
  std::string t = testo;
  size_t p = t.find(',');
  if (p != std::string::npos) t[p] = '.';
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

std::string FormattaDecimali(float valore, int decimali) {
  // The shortest decimal text that reads back as the same single, then rounded half up.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, valore, std::chars_format::fixed);
  std::string t(buf, r.ptr);
  bool negativo = !t.empty() && t[0] == '-';
  if (negativo) t.erase(0, 1);
  size_t punto = t.find('.');
  std::string intera = punto == std::string::npos ? t : t.substr(0, punto);
  std::string dec = punto == std::string::npos ? "" : t.substr(punto + 1);
  if (dec.size() > static_cast<size_t>(decimali)) {
    bool riporto = dec[static_cast<size_t>(decimali)] >= '5';
    dec.resize(static_cast<size_t>(decimali));
    for (size_t i = dec.size(); riporto && i > 0; --i) {
      if (dec[i - 1] == '9') {
        dec[i - 1] = '0';
      } else {
        ++dec[i - 1];
        riporto = false;
      }
    }
    for (size_t i = intera.size(); riporto && i > 0; --i) {
      if (intera[i - 1] == '9') {
        intera[i - 1] = '0';
      } else {
        ++intera[i - 1];
        riporto = false;
      }
    }
    if (riporto) intera.insert(0, "1");
  }
  while (!dec.empty() && dec.back() == '0') dec.pop_back();
  if (intera.empty()) intera = "0";
  if (negativo && (intera != "0" || !dec.empty())) intera.insert(0, "-");
  return intera + "," + dec;
}

void ScriviSplit(const std::string& ticker, const std::string& nome, const std::string& data,
                 const std::string& fattore, const std::string& chiusura, const std::string& extra) {
  // Through the update file's journal, by one append: a split list that cannot be written fails the
  // file's transaction, so the prices are never split without their line.
  const std::string riga =
      AWindows1252(ticker + "," + nome + "," + data + "," + fattore + "," + chiusura + "," + extra) + "\r\n";
  const EsitoSistema esito = AccodaAlFile(PercorsoCompleto("Split.spl"), riga);
  if (!esito) Solleva(8762, "ScriviSplit", "Split.spl non scritto (" + esito.descrizione + ")");
}

// ---- the commands on securities ----

namespace {

std::string NomeVoce(int32_t m, int32_t e) {
  return Spazi(Cartella(m).Voci[static_cast<size_t>(e)].Nome);
}

// A MetaStock date as a plain decimal number: 1230115.
std::string TestoData(float data) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, data, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// INSER on fields already split.
void Inserisci(const Campi& campi) {
  const std::string letto = PrimoOperando(campi);
  std::string ticker = Maiuscole(letto);
  const std::string& nome = campi[2];
  const float data = DataMSDaTesto(campi[4]);
  const std::string t = Maiuscole(SenzaSpazi(campi[5]));
  const std::string s = campi.size() > 6 ? Maiuscole(SenzaSpazi(campi[6])) : std::string();

  std::vector<int32_t> famiglia;
  int32_t bersaglio = 0;
  auto cercaFamiglia = [&] {
    famiglia.clear();
    bersaglio = 0;
    for (int32_t m = 1; m <= NumCartelle(); ++m) {
      if (!NellaFamiglia(Cartella(m).Nome, t)) continue;
      if (famiglia.size() >= MassimoFamiglia)
        Solleva(8762, "ElaboraINSER", "Troppe cartelle nella famiglia di " + t);
      famiglia.push_back(m);
      if (bersaglio == 0 && Cartella(m).Nome.size() == t.size()) bersaglio = m;  // the member named T itself
    }
  };
  cercaFamiglia();
  // A folder that exists without its MASTER gets an empty one. A folder of the list has one (it
  // was listed for it, or made with it), so only a folder the list does not name is looked at.
  if (auto p = bersaglio ? std::nullopt : PercorsoOperando("INSER", t);
      p && FolderExists(*p) && !TrovaIgnorandoMaiuscole(*p, "MASTER")) {
    if (CreaMaster(*p)) {
      EOD_TIT_ScriviFileRinviati();
      ScriviPrimaDiRicaricare("ElaboraINSER");
      LeggiTuttiMasters();
      ScriviManutenzione(DataCorta() + ": Creato master all'interno della cartella  " + t);
      cercaFamiglia();
    }
  }
  if (famiglia.empty()) {
    ScriviLog("INSERT " + letto + ": Destination Path non found..." + t);
    return;
  }
  // Already in the family, as read or upper-cased: only the folders whose index holds the ticker
  // are asked.
  auto nellaFamiglia = [&](const std::string& forma) {
    for (int32_t m : CartelleConSimbolo(forma))
      if (std::binary_search(famiglia.begin(), famiglia.end(), m) && CercaTicker(m, letto) >= 1) return true;
    return false;
  };
  if (nellaFamiglia(letto) || (ticker != letto && nellaFamiglia(ticker))) return;

  const std::string prefisso =
      "INSERT " + letto + " in " + (bersaglio ? Cartella(bersaglio).Nome : std::string()) + ": ";
  // Without a member named exactly T the placement is asked for folder 0, which it refuses.
  int32_t usata = bersaglio;
  const int32_t nuova = EOD_TIT_Aggiungi(ticker, nome, usata, data);
  if (nuova < 1) {
    ScriviLog("EOD_TIT_Aggiungi: " + nome + " [" + ticker + "] non aggiunto in " + t);
    return;
  }
  const bool cwi = Maiuscole(Cartella(usata).Nome).rfind("CWI", 0) == 0;
  if (!cwi) {
    ScriviManutenzione(DataCorta() + ": Inserito " + nome + " (" + ticker + ") in " + Cartella(usata).Nome);
    ScriviManutenzione("\t\tData inserimento: " + campi[4]);
  }
  if (s.empty()) return;
  int32_t inizio = 0;
  for (int32_t m = 1; m <= NumCartelle() && inizio == 0; ++m)
    if (Maiuscole(Cartella(m).Nome) == s) inizio = m;
  if (inizio == 0) {
    ScriviLog(prefisso + "Source path non found " + s);
    return;
  }
  for (int32_t m = inizio; m <= NumCartelle(); ++m) {
    if (!NellaFamiglia(Cartella(m).Nome, s)) continue;
    const int32_t e = CercaTicker(m, ticker);
    if (e < 1 || (m == usata && e == nuova)) continue;
    EOD_TIT_ScriviFileRinviati();  // the copy reads and writes data files
    EOD_TIT_Copia(m, e, usata, nuova);
    if (!cwi) ScriviManutenzione("\t\t      Copiato da: " + Cartella(m).Nome);
    return;
  }
  ScriviLog(prefisso + "Source ticker non found");
}

// The folders of the list holding the ticker, in list order, with their entries.
std::vector<std::pair<int32_t, int32_t>> CartelleConTicker(const std::string& ticker) {
  std::vector<std::pair<int32_t, int32_t>> r;
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    const int32_t e = EOD_RicercaTit(m, ticker);
    if (e >= 1) r.emplace_back(m, e);
  }
  return r;
}

}  // namespace

void ElaboraINSER(const std::string& riga) {
  SchemaComando("ElaboraINSER", 15, riga, [&](const Campi& campi) { Inserisci(campi); });
}

void ElaboraIMPIA(const std::string& riga) {
  SchemaComando(
      "ElaboraIMPIA", 6, riga,
      [&](const Campi& campi) {
        ElaboraINSER("*/INSER/*" + (riga.size() > 9 ? riga.substr(9) : std::string()));
        EOD_TIT_ScriviFileRinviati();  // the plant reads the data file
        const std::string ticker = PrimoOperando(campi);
        const std::string cartella = Maiuscole(SenzaSpazi(campi[5]));
        const float data = DataMSDaTesto(campi[4]);
        for (int32_t m = 1; m <= NumCartelle(); ++m) {
          if (!NellaFamiglia(Cartella(m).Nome, cartella)) continue;
          const int32_t e = CercaTicker(m, ticker);
          if (e < 1) continue;
          const int16_t r = EOD_TIT_Impianta(m, e, data);
          if (r == 1) ScriviLog("IMPIA EOD: " + ticker + " in " + Cartella(m).Nome + ", symbol impianted...");
          else if (r == 0)
            ScriviLog("IMPIA EOD: " + ticker + " in " + Cartella(m).Nome + ", symbol already impianted...");
        }
      });
}

void ElaboraDELET(const std::string& riga) {
  SchemaComando("ElaboraDELET", 11, riga, [&](const Campi& campi) {
    const std::string ticker = PrimoOperando(campi);
    const std::string cartella = Maiuscole(campi[3]);
    for (int32_t m = 1; m <= NumCartelle(); ++m) {
      if (!NellaFamiglia(Cartella(m).Nome, cartella)) continue;
      const int32_t e = EOD_RicercaTit(m, ticker);
      if (e < 1) continue;
      const std::string nome = NomeVoce(m, e);
      const int32_t prima = Cartella(m).Testata.NumeroVoci;
      EOD_TIT_Elimina(m, e);
      if (Cartella(m).Testata.NumeroVoci < prima)
        ScriviManutenzione(DataCorta() + ": Cancellato " + nome + " (" + ticker + ") da " + Cartella(m).Nome);
      else
        ScriviLog("DELETE " + ticker + " in " + Cartella(m).Nome + ": cancellazione non riuscita");
      return;
    }
    ScriviLog("DELETE " + ticker + " in " + cartella + ": Ticker not found");
  });
}

void ElaboraSPLIT(const std::string& riga) {
  SchemaComando("ElaboraSPLIT", 11, riga, [&](const Campi& campi) {
    const std::string ticker = PrimoOperando(campi);
    const float data = DataMSDaTesto(campi[3]);
    const float fattore = static_cast<float>(CvtNum(campi[4]));
    const float chiusura = static_cast<float>(CvtNum(campi[5]));
    const std::string extra = campi[6].empty() ? "0" : campi[6];
    if (!(fattore > 0) || !std::isfinite(fattore)) {
      ScriviLog("ERRORE: SPLIT : " + ticker + ", fattore di split non valido: " + campi[4]);
      return;
    }
    auto cartelle = CartelleConTicker(ticker);
    if (cartelle.empty()) {
      ScriviLog("SPLIT : " + ticker + ", titolo non trovato...");
      return;
    }
    for (auto [m, e] : cartelle) {
      const float c = EOD_TIT_RicercaClose(m, e, data);
      if (chiusura == c) continue;
      if (c == 0) {
        ScriviLog("SPLIT : " + ticker + " in " + Cartella(m).Nome + ", non trovata data rif.");
        continue;
      }
      if (!(chiusura > 0) || !std::isfinite(chiusura)) {
        ScriviLog("ERRORE: SPLIT : " + ticker + " in " + Cartella(m).Nome + ", valore close non valido: " +
                  campi[5]);
        continue;
      }
      EOD_TIT_Rettifica(m, e, data, fattore, chiusura);
      const std::string nome = NomeVoce(m, e);
      const std::string testoFattore = FormattaDecimali(fattore, 8);
      const std::string testoChiusura = FormattaDecimali(chiusura, 4);
      ScriviManutenzione(DataCorta() + ": Rettificato " + nome + " (" + ticker + ") in " + Cartella(m).Nome);
      ScriviManutenzione("\t\tData rettifica: " + campi[3]);
      ScriviManutenzione("\t\t Fattore split: " + testoFattore);
      ScriviManutenzione("\t\t  Valore close: " + testoChiusura);
      ScriviSplit(ticker, nome, campi[3], VirgolaInPunto(testoFattore), VirgolaInPunto(testoChiusura), extra);
    }
  });
}

void ElaboraMODFY(const std::string& riga) {
  SchemaComando("ElaboraMODFY", 11, riga, [&](const Campi& campi) {
    const std::string ticker = PrimoOperando(campi);
    auto cartelle = CartelleConTicker(ticker);
    if (cartelle.empty()) {
      ScriviLog("MODFY " + ticker + ": No tickers found");
      return;
    }
    const float data = DataMSDaTesto(campi[3]);
    const float valore = static_cast<float>(CvtNum(campi[5]));
    for (auto [m, e] : cartelle) EOD_TIT_Modifica(m, e, campi[4], valore, data);
  });
}

namespace {

// TOGLI and TOLGO: one removal per folder holding the ticker, and its line.
void Rimozione(const char* comando, const std::string& ticker, const std::string& date, bool intervallo,
               const std::function<int32_t(int32_t, int32_t)>& togli) {
  const std::string testa = std::string(comando) + " EOD: ";
  auto cartelle = CartelleConTicker(ticker);
  if (cartelle.empty()) {
    ScriviLog(testa + ticker + ", titolo non trovato...");
    return;
  }
  for (auto [m, e] : cartelle) {
    const int32_t r = togli(m, e);
    const std::string dove = ticker + " in " + Cartella(m).Nome;
    if (r >= 1) ScriviLog(testa + "Ok," + dove + " data: " + date);
    else if (r == 0)
      ScriviLog(testa + dove + (intervallo ? ", non trovate date da togliere: " : ", non trovata data da togliere: ") +
                date);
    else
      ScriviLog(testa + dove + ", errore...");
  }
}

}  // namespace

void ElaboraTOGLI(const std::string& riga) {
  SchemaComando("ElaboraTOGLI", 11, riga, [&](const Campi& campi) {
    const float data = DataMSDaTesto(campi[2]);
    Rimozione("TOGLI", PrimoOperando(campi), TestoData(data), false,
              [&](int32_t m, int32_t e) { return EOD_TIT_Togli(m, e, data); });
  });
}

void ElaboraTOLGO(const std::string& riga) {
  SchemaComando("ElaboraTOLGO", 11, riga, [&](const Campi& campi) {
    const float prima = DataMSDaTesto(campi[2]);
    const float ultima = DataMSDaTesto(campi[3]);
    Rimozione("TOLGO", PrimoOperando(campi), TestoData(prima) + " - " + TestoData(ultima), true,
              [&](int32_t m, int32_t e) { return EOD_TIT_Tolgo(m, e, prima, ultima); });
  });
}

void ElaboraCNOME(const std::string& riga) {
  SchemaComando("ElaboraCNOME", 11, riga, [&](const Campi& campi) {
    const std::string ticker = PrimoOperando(campi);
    auto cartelle = CartelleConTicker(ticker);
    if (cartelle.empty()) {
      ScriviLog("CNOME EOD: " + ticker + ", symbol not found...");
      return;
    }
    for (auto [m, e] : cartelle) {
      const std::string vecchio = NomeVoce(m, e);
      std::string nuovo = campi[2];
      if (!EOD_TIT_CambiaNome(m, e, nuovo)) continue;
      ScriviManutenzione(DataCorta() + ": Cambio di nome per " + vecchio + " (" + ticker + ") in " + Cartella(m).Nome);
      ScriviManutenzione("\t\tNuovo nome: " + nuovo);
    }
  });
}

void ElaboraCTICK(const std::string& riga) {
  SchemaComando("ElaboraCTICK", 11, riga, [&](const Campi& campi) {
    const std::string ticker = PrimoOperando(campi);
    const std::string nuovo = SenzaSpazi(campi[2]);
    auto cartelle = CartelleConTicker(ticker);
    if (cartelle.empty()) {
      ScriviLog("CTICK EOD: " + ticker + ", symbol not found...");
      return;
    }
    if (nuovo.empty()) {
      ScriviLog("ERRORE: CTICK EOD: " + ticker + ", nuovo ticker vuoto");
      return;
    }
    for (auto [m, e] : cartelle) {
      const int32_t altro = EOD_RicercaTit(m, nuovo);
      if (altro >= 1 && altro != e) {
        ScriviLog("ERRORE: CTICK EOD: " + ticker + " in " + Cartella(m).Nome + ", il ticker " + nuovo +
                  " è già usato");
        return;
      }
    }
    for (auto [m, e] : cartelle) {
      const std::string nome = NomeVoce(m, e);
      std::string t = nuovo;
      if (!EOD_TIT_CambiaTicker(m, e, t)) continue;
      ScriviManutenzione(DataCorta() + ": Cambio di simbolo per " + nome + " (" + ticker + ") in " + Cartella(m).Nome);
      ScriviManutenzione("\t\tNuovo ticker: " + t);
    }
  });
}
