// Maintenance of one end-of-day security. See the header for what it does and the behaviour worth
// knowing. Each operation reads the data file whole (at most 65,535 records of 28 bytes), builds
// the new contents in memory and writes them through RiscriviFile.
#include "database/EOD_TitManut.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

// Folder numbers run from 1 to NumCartelle(); slot 0 of Cartelle() is never handed out. A bad
// number throws std::out_of_range, which the public functions either turn into error 8766 or
// swallow.
CartellaMaster& Cartella(int32_t m) {
  if (m < 1 || m > NumCartelle()) throw std::out_of_range("cartella " + std::to_string(m));
  return Cartelle()[static_cast<size_t>(m)];
}

// Entries are addressed from 1. The index must be within the header's NumeroVoci and also inside
// the Voci vector, whose slot 0 stays unused.
RecordMaster& Voce(int32_t m, int32_t e) {
  CartellaMaster& c = Cartella(m);
  if (e < 1 || e > c.Testata.NumeroVoci || static_cast<size_t>(e) >= c.Voci.size())
    throw std::out_of_range("voce " + std::to_string(e) + " della cartella " + std::to_string(m));
  return c.Voci[static_cast<size_t>(e)];
}

// The folder's file of that name, found ignoring case; the name as given when there is none.
std::string FileCartella(int32_t m, const std::string& nome) {
  // Percorso is taken to end in one separator character. It is cut off for the case-blind search
  // of the directory and kept when the name is appended.
  const std::string& p = Cartella(m).Percorso;
  auto trovato = TrovaIgnorandoMaiuscole(p.substr(0, p.size() - 1), nome);
  return trovato ? *trovato : p + nome;
}

// The file name is built from the entry's number, for example F7.DAT for file number 7.
std::string NomeDat(const RecordMaster& r) { return "F" + std::to_string(r.NumeroFile) + ".DAT"; }
std::string PercorsoDat(int32_t m, int32_t e) { return FileCartella(m, NomeDat(Voce(m, e))); }

// The data file's name with the given text in place of its last three characters.
std::string Temporaneo(const std::string& dat, const std::string& estensione) {
  // This assumes a three-letter extension: ".../F7.DAT" with "TMP" gives ".../F7.TMP".
  return dat.substr(0, dat.size() - 3) + estensione;
}

// The permission bits of an existing file, for the file that replaces it.
unsigned Modo(const std::string& percorso) {
  // Only the low nine permission bits are carried over. A file whose status cannot be read gets
  // 0644.
  std::error_code ec;
  auto p = fs::status(percorso, ec).permissions();
  return ec ? 0644u : static_cast<unsigned>(p) & 0777u;
}

// A read failure is raised through SollevaSistema with the system's outcome, so no partly read
// data is ever returned.
std::string Leggi(const std::string& percorso) {
  EsitoSistema esito;
  auto dati = LeggiFileIntero(percorso, &esito);
  if (!dati) SollevaSistema(esito);
  return std::move(*dati);
}

void Sostituisci(const std::string& percorso, const std::string& dati, const std::string& temporaneo) {
  // The new contents go to the temporary path first and then replace the target, keeping the old
  // file's permission bits.
  EsitoSistema esito = RiscriviFile(percorso, dati, temporaneo, Modo(percorso));
  if (!esito) SollevaSistema(esito);
}

// The header (padded to 28 bytes when the file is shorter) with its record count set.
std::string Testata(std::string_view dati, int32_t barre, const std::string& percorso) {
  // The header stores the bar count plus one (the header record itself) in 16 bits, so at most
  // 65,534 bars fit. For example, 2 bars are stored as 3.
  if (barre + 1 > 65535) Solleva(8766, "", "Troppe barre per " + percorso);
  // The existing header bytes are kept and padded with zeros to a full record, so only the count
  // at offset 2 changes.
  std::string t(dati.substr(0, std::min(dati.size(), LunghezzaBarra)));
  t.resize(LunghezzaBarra, '\0');
  ScriviI16(t, 2, WordDaLong(barre + 1));
  return t;
}

// The number of whole 28-byte bars after the header; a tail that is not a whole record is logged.
size_t ContaBarre(std::string_view dati, const std::string& percorso, const std::string& chi) {
  // A file of 28 bytes or less holds only the header (or less), so it has no bars.
  if (dati.size() <= LunghezzaBarra) return 0;
  // Example: a 100-byte file leaves 72 bytes after the header; 72 % 28 = 16 bytes are logged and
  // ignored, and 72 / 28 = 2 bars are counted.
  size_t resto = (dati.size() - LunghezzaBarra) % LunghezzaBarra;
  if (resto)
    ScriviLog(chi + ": " + percorso + ", ignorati " + std::to_string(resto) +
              " byte finali che non formano un record");
  return (dati.size() - LunghezzaBarra) / LunghezzaBarra;
}

// Index 0 would be the header, so bar i starts at byte 28·i.
std::string_view Barra(std::string_view dati, size_t i) {  // i from 1
  return dati.substr(LunghezzaBarra * i, LunghezzaBarra);
}

bool Vuota(const RecordBarra& b) { return b.Data == 0 || b.Chiusura == 0; }

// The calendar date in the system's short date form, dd/mm/yyyy.
// A single as the system writes a number: up to seven significant digits, decimal comma.
std::string TestoNumero(float v) {
  char t[48];
  std::snprintf(t, sizeof t, "%.7G", static_cast<double>(v));
  std::string s(t);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// Rounds the single to the given decimals, halves going to the even neighbour on its binary value.
// The shared body of the day removals: drops dead bars and those that togliere picks.
int32_t Rimuovi(int32_t m, int32_t e, const std::function<bool(float)>& togliere, const char* chi) {
  // The dates start from the MASTER's, so they stay as they were when no bar is kept. Date-zero
  // bars are dropped without being counted, which means they vanish only when something else is
  // removed and the file is rewritten.
  RecordMaster& r = Voce(m, e);
  const std::string percorso = PercorsoDat(m, e);
  const std::string dati = Leggi(percorso);
  std::string_view v(dati);
  const size_t n = ContaBarre(v, percorso, chi);
  std::string barre;
  int32_t tolte = 0, tenute = 0;
  float prima = r.PrimaData, ultima = r.UltimaData;
  for (size_t i = 1; i <= n; ++i) {
    RecordBarra b = DecodificaRecordBarra(Barra(v, i));
    if (b.Data == 0) continue;
    if (togliere(b.Data)) {
      ++tolte;
      continue;
    }
    if (tenute++ == 0) prima = b.Data;
    ultima = b.Data;
    barre += CodificaRecordBarra(b);
  }
  // Nothing picked means the file and the MASTER on disk are left alone. Only the in-memory dates
  // are refreshed from the bars that were kept.
  if (tolte == 0) {
    r.PrimaData = prima;
    r.UltimaData = ultima;
    return 0;
  }
  // The data file is replaced before the entry's dates change and before the MASTER is written. A
  // failed write therefore throws with both untouched.
  Sostituisci(percorso, Testata(v, tenute, percorso) + barre, Temporaneo(percorso, "TMP"));
  r.PrimaData = prima;
  r.UltimaData = ultima;
  E_ScriviMaster(m);
  return tolte;
}

// This is used only to build error messages: it gives an empty symbol when the entry itself cannot
// be reached, so building the message cannot throw again.
std::string SimboloSicuro(int32_t m, int32_t e) {
  try {
    return Spazi(Voce(m, e).Simbolo);
  } catch (...) {
    return "";
  }
}

}  // namespace

// The symbol and source path are kept outside the try block so that the error message shows
// whatever had been found before the failure.
int32_t EOD_TIT_Copia(int32_t mSorgente, int32_t eSorgente, int32_t mDestinazione, int32_t eDestinazione) {
  std::string simbolo, sorgente;
  try {
    simbolo = Spazi(Voce(mSorgente, eSorgente).Simbolo);
    sorgente = PercorsoDat(mSorgente, eSorgente);
    RecordMaster& r = Voce(mDestinazione, eDestinazione);
    const std::string destinazione = PercorsoDat(mDestinazione, eDestinazione);
    const std::string dati = Leggi(sorgente);
    std::string_view v(dati);
    const size_t n = ContaBarre(v, sorgente, "EOD_TIT_Copia");
    std::string barre;
    int32_t copiate = 0;
    // If nothing is copied, the target keeps its old first date and gets 0 as its last date.
    float prima = r.PrimaData, ultima = 0;
    for (size_t i = 1; i <= n; ++i) {
      std::string_view b = Barra(v, i);
      // The raw bytes are tested and appended unchanged, so copied bars are not re-encoded.
      if (BarraVuotaMBF(b)) continue;
      float data = DecodificaRecordBarra(b).Data;
      if (copiate++ == 0) prima = data;
      ultima = data;
      barre += b;
    }
    std::error_code ec;
    // Counting happens before this check, so a copy onto itself still returns the number of
    // non-empty bars. If equivalent() fails (for example, the target is missing), ec is set and
    // the copy goes ahead.
    if (fs::equivalent(sorgente, destinazione, ec)) return copiate;  // onto itself: as it was
    // The source's header bytes become the target's header, with only the count changed. A
    // leftover lowercase .tmp file is removed first.
    const std::string temporaneo = Temporaneo(destinazione, "tmp");
    if (FileExists(temporaneo)) fs::remove(temporaneo, ec);
    Sostituisci(destinazione, Testata(v, copiate, destinazione) + barre, temporaneo);
    r.PrimaData = prima;
    r.UltimaData = ultima;
    E_ScriviMaster(mDestinazione);
    return copiate;
  } catch (...) {
    GestioneErrore("EOD_TIT_Copia");
    Solleva(8766, "EOD_TIT_Copia", "Errore durante la copia del titolo " + simbolo + " - " + sorgente);
  }
}

float EOD_TIT_RicercaClose(int32_t m, int32_t e, float data) {
  try {
    const std::string percorso = PercorsoDat(m, e);
    const std::string dati = Leggi(percorso);
    std::string_view v(dati);
    const size_t n = ContaBarre(v, percorso, "EOD_TIT_RicercaClose");
    for (size_t i = 1; i <= n; ++i) {
      RecordBarra b = DecodificaRecordBarra(Barra(v, i));
      // Bars with a zero close are passed over, so among several bars of the same day the first
      // with a close wins.
      if (!Vuota(b) && b.Data == data) return b.Chiusura;
    }
    return 0;
  } catch (...) {
    GestioneErrore("EOD_TIT_RicercaClose");
    auto errore = ErroreCorrente();
    Solleva(8766, "EOD_TIT_RicercaClose", errore ? errore->Descrizione : std::string());
  }
}

void EOD_TIT_Elimina(int32_t m, int32_t e) {
  // The file number is read on its own so that an unreachable entry leaves it at 0, and then no
  // file is removed.
  int32_t numero = 0;
  try {
    numero = Voce(m, e).NumeroFile;
  } catch (...) {
  }
  try {
    CartellaMaster& c = Cartella(m);
    // This validates e before erasing. After the erase the vector is resized to NumeroVoci + 1, so
    // slot 0 is kept and later entries move down one place.
    Voce(m, e);
    c.Voci.erase(c.Voci.begin() + e);
    c.Testata.NumeroVoci = static_cast<int16_t>(c.Testata.NumeroVoci - 1);
    c.Voci.resize(static_cast<size_t>(c.Testata.NumeroVoci) + 1);
  } catch (...) {
  }
  if (numero > 0) {
    for (const char* estensione : {".DAT", ".DOP"}) {
      std::string percorso;
      try {
        percorso = FileCartella(m, "F" + std::to_string(numero) + estensione);
      } catch (...) {
        continue;
      }
      if (!FileExists(percorso)) continue;
      // A data file that cannot be removed fails the update file's transaction, which the file's
      // application then rolls back: the entry never leaves the MASTER with its file standing.
      const EsitoSistema esito = GiornaleElimina(percorso);
      // A file already gone (ENOENT) counts as removed and is noted like a real removal. Any other
      // failure raises only inside a failed transaction; otherwise it is logged and the next
      // extension is tried.
      if (!esito && esito.codice != ENOENT) {
        GiornaleFallisci(percorso, esito);
        const std::string riga = "Impossibile eliminare " + percorso + " (" + esito.descrizione + ")";
        if (TransazioneFallita()) Solleva(8766, "EOD_TIT_Elimina", riga);
        ScriviLog("EOD_TIT_Elimina: " + riga);
        continue;
      }
      NotaFileEliminato(percorso);
    }
  }
  try {
    TogliLista(m, e);
  } catch (...) {
  }
  try {
    // The MASTER is written after the index slot is removed. Its failure escapes only when
    // TransazioneFallita() reports a failed transaction.
    E_ScriviMaster(m);
  } catch (...) {
    // A MASTER that could not be written fails the file (the journal knows it).
    if (TransazioneFallita()) throw;
  }
}

void EOD_TIT_Modifica(int32_t m, int32_t e, const std::string& campo, float valore, float data) {
  const RecordMaster& r = Voce(m, e);
  // Keywords are matched case-sensitively. Which of CLOSE, CLOSELAS and CLOSEUFF reaches the close
  // depends on UseCloseValue (0, 1, 2). An unmatched keyword leaves scelto null, and then the file
  // is read but never written.
  const int16_t chiusura = Stato().UseCloseValue;
  float RecordBarra::*scelto = nullptr;
  if (campo == "OPEN") scelto = &RecordBarra::Apertura;
  else if (campo == "HIGH") scelto = &RecordBarra::Massimo;
  else if (campo == "LOW") scelto = &RecordBarra::Minimo;
  else if ((campo == "CLOSE" && chiusura == 0) || (campo == "CLOSELAS" && chiusura == 1) ||
           (campo == "CLOSEUFF" && chiusura == 2))
    scelto = &RecordBarra::Chiusura;
  else if (campo == "VOL") scelto = &RecordBarra::Volume;
  else if (campo == "OPENINT") scelto = &RecordBarra::OpenInterest;

  const std::string percorso = PercorsoDat(m, e);
  std::string dati = Leggi(percorso);
  const size_t n = ContaBarre(dati, percorso, "EOD_TIT_Modifica");
  bool cambiato = false;
  float vecchio = 0;
  for (size_t i = 1; i <= n && scelto; ++i) {
    RecordBarra b = DecodificaRecordBarra(Barra(dati, i));
    if (Vuota(b) || b.Data != data) continue;
    // Every matching bar of the day is changed, and vecchio keeps only the last old value. The log
    // line is written only when that value was non-zero and differs from the new one.
    vecchio = b.*scelto;
    b.*scelto = valore;
    dati.replace(LunghezzaBarra * i, LunghezzaBarra, CodificaRecordBarra(b));
    cambiato = true;
  }
  if (!cambiato) return;
  Sostituisci(percorso, dati, Temporaneo(percorso, "TMP"));
  if (vecchio != 0 && vecchio != valore)
    ScriviLog("MODFY : " + Spazi(r.Nome) + " value modified " + campo + ": " + TestoNumero(vecchio) +
              " --> " + TestoNumero(valore));
}

bool EOD_TIT_CambiaNome(int32_t m, int32_t e, std::string& nome) {
  bool cambiato = false;
  try {
    // Control characters are stripped and the text is trimmed before storing, and the caller sees
    // the trimmed text.
    nome = Spazi(SenzaControlli(nome));
    RecordMaster& r = Voce(m, e);
    std::string vecchio = Spazi(r.Nome);
    // The name is padded or truncated to 16 characters. The comparison uses the full trimmed text,
    // so a longer name reports a change on every call.
    r.Nome = TestoLargo(nome, 16);
    cambiato = nome != vecchio;
  } catch (...) {
  }
  return cambiato;
}

bool EOD_TIT_CambiaTicker(int32_t m, int32_t e, std::string& simbolo) {
  simbolo = Spazi(simbolo);
  RecordMaster& r = Voce(m, e);
  std::string vecchio = Spazi(r.Simbolo);
  // The symbol is stored at 14 characters, and the index is renamed with the stored form. Unlike
  // the name, failures here are not caught.
  r.Simbolo = TestoLargo(simbolo, 14);
  bool cambiato = simbolo != vecchio;
  CambiaLista(m, e, Spazi(r.Simbolo));
  return cambiato;
}

int32_t EOD_TIT_Togli(int32_t m, int32_t e, float data) {
  try {
    // Only bars dated exactly data are picked.
    return Rimuovi(m, e, [data](float d) { return d == data; }, "EOD_TIT_Togli");
  } catch (...) {
    GestioneErrore("EOD_TIT_Togli");
    Solleva(8766, "EOD_TIT_Togli",
            "Imossibile eliminare i dati del giorno " + DataBreve(data) + " per " + SimboloSicuro(m, e));
  }
}

int32_t EOD_TIT_Tolgo(int32_t m, int32_t e, float primaData, float ultimaData) {
  try {
    // The range is inclusive. A range given backwards picks nothing and returns 0.
    return Rimuovi(m, e, [primaData, ultimaData](float d) { return primaData <= d && d <= ultimaData; },
                   "EOD_TIT_Tolgo");
  } catch (...) {
    GestioneErrore("EOD_TIT_Tolgo");
    Solleva(8766, "EOD_TIT_Tolgo",
            "Imossibile eliminare i dati dal " + DataBreve(primaData) + " al " + DataBreve(ultimaData) +
                " per " + SimboloSicuro(m, e));
  }
}

void EOD_TIT_Rettifica(int32_t m, int32_t e, float data, float fattore, float chiusura) {
  try {
    // This is raised inside the try block, so the catch below replaces it with the generic
    // adjustment message.
    if (!std::isfinite(fattore) || fattore <= 0)
      Solleva(8766, "EOD_TIT_Rettifica", "Fattore di rettifica non valido: " + TestoNumero(fattore));
    const std::string percorso = PercorsoDat(m, e);
    std::string dati = Leggi(percorso);
    const size_t n = ContaBarre(dati, percorso, "EOD_TIT_Rettifica");
    bool cambiato = false;
    for (size_t i = 1; i <= n; ++i) {
      RecordBarra b = DecodificaRecordBarra(Barra(dati, i));
      // Empty bars are skipped without being changed, so a zero-close bar on the reference day
      // does not end the loop.
      if (Vuota(b)) continue;
      float p;
      // Each product is first taken as a float, then rounded to three decimals; open interest is
      // left as it is.
      p = b.Apertura * fattore, b.Apertura = Arrotonda(p, 3);
      p = b.Massimo * fattore, b.Massimo = Arrotonda(p, 3);
      p = b.Minimo * fattore, b.Minimo = Arrotonda(p, 3);
      // Volumes are divided by the factor and rounded to whole units. For example, 5 with factor
      // 0.5 becomes 10.
      p = b.Volume / fattore, b.Volume = Arrotonda(p, 0);
      bool riferimento = b.Data == data;
      // The reference day gets the given close instead of a scaled one, and it is the last bar
      // adjusted. When no bar has that date, every non-empty bar is adjusted.
      if (riferimento) b.Chiusura = chiusura;
      else p = b.Chiusura * fattore, b.Chiusura = Arrotonda(p, 3);
      dati.replace(LunghezzaBarra * i, LunghezzaBarra, CodificaRecordBarra(b));
      cambiato = true;
      if (riferimento) break;
    }
    // All changes were made in memory, so one replacement writes every adjusted bar or none.
    if (cambiato) Sostituisci(percorso, dati, Temporaneo(percorso, "TMP"));
  } catch (...) {
    GestioneErrore("EOD_TIT_Rettifica");
    Solleva(8766, "EOD_TIT_Rettifica",
            "Imossibile rettificare dal giorno " + DataBreve(data) + " per " + SimboloSicuro(m, e));
  }
}

int16_t EOD_TIT_Impianta(int32_t m, int32_t e, float data) {
  try {
    RecordMaster& r = Voce(m, e);
    int16_t esito = 0;
    // When the last date already equals data, neither date changes, so the first date stays as it
    // was.
    if (r.UltimaData != data) {
      r.PrimaData = data;
      r.UltimaData = data;
      esito = 1;
    }
    const std::string percorso = PercorsoDat(m, e);
    // The dates are already changed in memory at this point. The -2 return writes neither the data
    // file nor the MASTER.
    if (!FileExists(percorso)) {
      ScriviLog("EOD_TIT_Impianta: Impossibile trovare il file " + percorso);
      return -2;
    }
    TestataDat t;
    // The file becomes a header-only record built from a default TestataDat.
    Sostituisci(percorso, CodificaTestataDat(t, LunghezzaBarra), Temporaneo(percorso, "TMP"));
    E_ScriviMaster(m);
    return esito;
  } catch (...) {
    GestioneErrore("EOD_TIT_Impianta");
    Solleva(8766, "EOD_TIT_Impianta", "Imossibile impiantare il titolo " + SimboloSicuro(m, e));
  }
}
