// The reader of binary intraday update files and its record handlers. See the header.
#include "update/ID_Elab.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include "database/ID_Aggio.h"
#include "database/ID_Ascii.h"
#include "database/ID_Master.h"
#include "database/ID_Record.h"
#include "database/ID_Tit.h"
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

// Why the file being applied can never be applied (its records are damaged); empty while none is
// found. Fai_Aggiornamento hands it to its caller.
std::string Danno_;
void Danneggiato(const std::string& motivo) {
  if (Danno_.empty()) Danno_ = motivo;
}

// Reads n bytes at the file's position; False (and the stream usable again) when fewer are there.
bool LeggiByte(std::istream& file, size_t n, std::string& b) {
  b.assign(n, '\0');
  if (file.read(b.data(), static_cast<std::streamsize>(n))) return true;
  file.clear();
  return false;
}

long long Posizione(std::istream& file) { return static_cast<long long>(file.tellg()); }

// A record after a header that the file's end cuts short: logged, and the record refused.
bool RecordTroncato(const char* procedura, const char* record, size_t attesi, size_t letti) {
  ScriviLog(std::string(procedura) + ": record " + record + " troncato dalla fine del file (" +
            std::to_string(letti) + " byte su " + std::to_string(attesi) + "), file non applicato oltre");
  Danneggiato(std::string("record ") + record + " troncato dalla fine del file");
  return false;
}

// The security of the store, the symbol looked up as given and then as new securities are stored
// (ASCII letters upper-cased); -1 when neither is there.
int32_t CercaTitolo(const std::string& simbolo, uint8_t minuti) {
  int32_t e = RicercaTickerMaster(simbolo, minuti);
  if (e > 0) return e;
  const std::string maiuscolo = Maiuscole(simbolo);
  if (maiuscolo != simbolo) e = RicercaTickerMaster(maiuscolo, minuti);
  return e;
}

// The interval folder of the text store.
std::string CartellaTXT(uint8_t minuti) { return Stato().CartellaIntraTXT + "/" + std::to_string(minuti); }

// The text file of a security while the text store is on: nothing when the name cannot be a file
// name there (PercorsoAscii logs why).
std::optional<std::string> FileTXT(uint8_t minuti, const std::string& nome) {
  return PercorsoAscii(CartellaTXT(minuti) + "/", nome);
}

// The text file of the record's security, while the text store is on. A name that can never be a
// file name there makes the text store pass the record over, with a log line, and the run end as
// failed; the MetaStock store and the rest of the update file go on, since such a record would
// otherwise hold back this file and every one after it for good.
std::optional<std::string> FileTXTDelRecord(const char* procedura, uint8_t minuti, const std::string& nome,
                                            const std::string& simbolo) {
  std::optional<std::string> t = FileTXT(minuti, nome);
  if (!t) {
    ScriviLog(std::string(procedura) + ": " + Spazi(nome) + " (" + Spazi(simbolo) +
              ") non valido come nome di file: record non applicato all'archivio ASCII");
    Stato().CicloFallito = true;
  }
  return t;
}

std::string Numero(long long v) { return std::to_string(v); }

// Walks the file's records as Fai_Aggiornamento reads them, without applying anything: True when
// every header carries the known marker (or is a zero filler) and no record or block of bars is cut
// short by the end of the file; else logs why and answers False, so that a damaged file changes
// nothing at all instead of being applied up to the damage.
bool StrutturaHEXIntegra(const std::string& percorso, const std::string& byte) {
  const long long lunghezza = static_cast<long long>(byte.size());
  auto i32 = [&](long long p) { return static_cast<int32_t>(LeggiU32(byte, static_cast<size_t>(p))); };
  auto troncato = [&](long long p) {
    ScriviLog("Fai_Aggiornamento: il record al byte " + Numero(p) + " di " + percorso +
              " e' troncato dalla fine del file, file non applicato");
    Danneggiato("record al byte " + Numero(p) + " troncato dalla fine del file");
    return false;
  };
  const long long barra = static_cast<long long>(LunghezzaBarraHH);
  long long p = 0;
  while (p < lunghezza) {
    const long long resto = lunghezza - p;
    if (resto >= static_cast<long long>(LunghezzaTitoloHH_Old) && i32(p + 36) == MarcatoreHH) {
      const long long fine = p + static_cast<long long>(LunghezzaTitoloHH_Old) + std::max(i32(p + 32), 0) * barra;
      if (fine > lunghezza) return troncato(p);
      p = fine;
      continue;
    }
    if (resto < static_cast<long long>(LunghezzaTestataHH)) break;  // ignored trailing bytes
    const TestataHH t = DecodificaTestataHH(std::string_view(byte).substr(static_cast<size_t>(p), LunghezzaTestataHH));
    const int32_t marcatore = t.Marcatore;
    const int16_t tipo = t.Tipo;
    long long fine = p + static_cast<long long>(LunghezzaTestataHH);
    if (marcatore == MarcatoreHH) {
      switch (tipo) {
        case 0:
          if (fine + static_cast<long long>(LunghezzaTitoloHH) > lunghezza) return troncato(p);
          fine += static_cast<long long>(LunghezzaTitoloHH) + std::max(i32(fine + 32), 0) * barra;
          break;
        case 2: fine += static_cast<long long>(LunghezzaTipo2HH); break;
        case 7: fine += static_cast<long long>(LunghezzaTipo7HH); break;
        case 3: fine += static_cast<long long>(LunghezzaSplitHH); break;
        case 4:
        case 5: fine += static_cast<long long>(LunghezzaCnomeHH); break;
        case 6: fine += static_cast<long long>(LunghezzaDeletHH); break;
        case 8: fine += static_cast<long long>(LunghezzaTogliHH); break;
        default: break;
      }
    } else if (marcatore != 0) {
      ScriviLog("Fai_Aggiornamento: marcatore " + Numero(marcatore) + " sconosciuto al byte " + Numero(p) + " di " +
                percorso + ", file non applicato");
      MostraErrore(percorso + TestoLingua(60));
      Danneggiato("marcatore " + Numero(marcatore) + " sconosciuto al byte " + Numero(p));
      return false;
    }
    if (fine > lunghezza) return troncato(p);
    p = fine;
  }
  return true;
}

}  // namespace

void Leggiavuoto(std::istream& file) {
  try {
    const int32_t conta = RecTitoloHH_Old().Conta;
    for (int32_t i = 0; i < conta; ++i)
      if (!LeggiBarraHH(file, RecAggID())) break;
  } catch (...) {
    GestioneErrore("Leggiavuoto");
    Solleva(8763, "Leggiavuoto", "Errore in fase di lettura");
  }
}

bool HH_Aggiorna_Old(std::istream& file) {
  const TitoloHH_Old& titolo = RecTitoloHH_Old();
  const std::string nm = Spazi(titolo.Nome);
  std::string sy = Spazi(titolo.Simbolo);
  try {
    bool risultato = true;
    if (titolo.Conta <= 0) return true;
    if (titolo.Periodo == 0) {
      Leggiavuoto(file);
      return true;
    }
    ScriviStato(nm);
    const long long a = Posizione(file);
    if (!Stato().AggiornamentoInCorso) {
      Leggiavuoto(file);
      return true;
    }
    const int32_t presenti = BarreBlocco(file);
    if (presenti < titolo.Conta) {
      ScriviLog("HH_Aggiorna_Old: il blocco di " + nm + " (" + sy + ") dichiara " + Numero(titolo.Conta) +
                " barre, il file ne contiene " + Numero(presenti) + ": file troncato, blocco non applicato");
      Danneggiato("blocco di " + nm + " troncato dalla fine del file");
      Leggiavuoto(file);
      return false;
    }
    const bool metastock = Stato().AggiornaFileMetastock;
    const bool ascii = Stato().AggiornaFileASCII;
    std::optional<std::string> txt;
    if (ascii) {
      txt = FileTXTDelRecord("HH_Aggiorna_Old", titolo.Periodo, nm, sy);
      if (!txt && !metastock) {
        ScartaBloccoID(file, presenti, "nome non valido come file dell'archivio ASCII");
        return true;
      }
    }
    int32_t e = 0;
    if (metastock) {
      e = CercaTitolo(sy, titolo.Periodo);
      if (e < 0) e = ID_TIT_Aggiungi(sy, nm, titolo.Periodo);
      Cedi();
      if (e > 0) {
        if (ID_ElaboraDati(file, e) < 0) risultato = false;
      } else {
        // No folder can take the security: its bars are passed over, and the rest of the file
        // goes on (the block could never be placed).
        ScriviLog("HH_Aggiorna_Old: impossibile aggiungere " + nm + " (" + sy + ") all'archivio intraday");
        ScartaBloccoID(file, presenti, "titolo non aggiungibile all'archivio intraday");
      }
    }
    if (!metastock && !ascii) {
      Leggiavuoto(file);
      return risultato;
    }
    if (txt && (!metastock || e > 0)) {
      const std::string f = CartellaTXT(titolo.Periodo);
      if (!FolderExists(f)) RecurseMkDir(f);
      file.clear();
      file.seekg(a);
      if (ElaboraDatiAsciiIn(file, *txt, nm) < 0) risultato = false;
    }
    return risultato;
  } catch (...) {
    GestioneErrore("HH_Aggiorna_Old");
    Solleva(8763, "HH_Aggiorna_Old", "Impossibile aggiornare " + nm + " (" + sy);
  }
}

bool HH_Aggiorna(std::istream& file) {
  std::string b;
  if (!LeggiByte(file, LunghezzaTitoloHH, b))
    return RecordTroncato("HH_Aggiorna", "TitoloHH", LunghezzaTitoloHH, static_cast<size_t>(file.gcount()));
  RecordHH().RecTitoloHH = DecodificaTitoloHH(b);
  RecTitoloHH_Old() = TitoloDaTitoloHH(RecordHH().RecTitoloHH);
  return HH_Aggiorna_Old(file);
}

bool HH_Split(std::istream& file) {
  std::string nome;
  try {
    // The options are read once: a record is handled whole with one setting, and the text
    // file name computed for it is used only while that setting holds.
    const bool metastock = Stato().AggiornaFileMetastock;
    const bool ascii = Stato().AggiornaFileASCII;
    std::string b;
    if (!LeggiByte(file, LunghezzaSplitHH, b))
      return RecordTroncato("HH_Split", "SplitHH", LunghezzaSplitHH, static_cast<size_t>(file.gcount()));
    RecSplitHH() = DecodificaSplitHH(b);
    const SplitHH& s = RecSplitHH();
    nome = Spazi(s.Nome);
    std::optional<std::string> t;
    if (ascii) t = FileTXTDelRecord("HH_Split", s.Periodo, s.Nome, s.Simbolo);
    if (metastock) {
      const std::string sy = Spazi(s.Simbolo);
      int32_t e = CercaTitolo(sy, s.Periodo);
      if (e > 0) {
        int32_t r = ID_TIT_Split(e);
        if (r <= 0)
          ScriviLog("HH_Split: " + TestoLargo(sy, 14) + " already splitted.");
        else
          ScriviLog("HH_Split: Splitted " + TestoLargo(sy, 14) + "\t" + Numero(r));
      }
      Cedi();
    }
    if (t && FolderExists(CartellaTXT(s.Periodo)) && FileExists(*t)) {
      int32_t r = ASCII_Split(*t);
      if (r <= 0)
        ScriviLog("HH_Split_Ascii: " + *t + " already splitted.");
      else
        ScriviLog("HH_Split_Ascii: Splitted " + *t + "\t" + Numero(r));
    }
    return true;
  } catch (...) {
    GestioneErrore("HH_Split");
    Solleva(8763, "HH_Split", "Impossibile portare a termine la manutenzione SPLIT per " + nome);
  }
}

bool HH_Cnome(std::istream& file) {
  std::string vecchioNome;
  try {
    const bool metastock = Stato().AggiornaFileMetastock;
    const bool ascii = Stato().AggiornaFileASCII;
    std::string b;
    if (!LeggiByte(file, LunghezzaCnomeHH, b))
      return RecordTroncato("HH_Cnome", "CnomeHH", LunghezzaCnomeHH, static_cast<size_t>(file.gcount()));
    RecordHH().RecCnomeHH = DecodificaCnomeHH(b);
    const CnomeHH& c = RecordHH().RecCnomeHH;
    vecchioNome = Spazi(c.Nome);
    std::optional<std::string> o, n;
    if (ascii) {
      o = FileTXTDelRecord("HH_Cnome", c.Periodo, c.Nome, c.Simbolo);
      if (o) n = FileTXTDelRecord("HH_Cnome", c.Periodo, c.NuovoNome, c.NuovoSimbolo);
    }
    if (metastock) {
      const std::string sy = Spazi(c.Simbolo);
      int32_t e = CercaTitolo(sy, c.Periodo);
      if (e > 0) {
        bool cambiaNome = ID_TIT_CambiaNome(e, TestoLargo(c.NuovoNome, 16));
        ScriviLog("HH_Cnome CNOME: " + vecchioNome +
                  (cambiaNome ? " --> " + Spazi(c.NuovoNome) : std::string(" Already done")));
        bool cambiaTicker = ID_TIT_CambiaTicker(e, TestoLargo(c.NuovoSimbolo, 14));
        ScriviLog("HH_Cnome CTICK: " + sy +
                  (cambiaTicker ? " --> " + Spazi(c.NuovoSimbolo) : std::string(" Already done")));
        if (cambiaNome || cambiaTicker) ScriviMaster();
      }
      Cedi();
    }
    if (o && n && FolderExists(CartellaTXT(c.Periodo)) && FileExists(*o) &&
        TestoLargo(c.Nome, 16) != TestoLargo(c.NuovoNome, 16) && *o != *n) {
      fs::rename(*o, *n);
      ScriviLog("HH_Cnome CNOME Ascii: " + *o + " --> " + *n);
    }
    return true;
  } catch (...) {
    GestioneErrore("HH_Cnome");
    Solleva(8763, "HH_Cnome", "Impossibile portare a termine la manutenzione CNOME per " + vecchioNome);
  }
}

bool HH_Delet(std::istream& file) {
  std::string nome;
  try {
    const bool metastock = Stato().AggiornaFileMetastock;
    const bool ascii = Stato().AggiornaFileASCII;
    std::string b;
    if (!LeggiByte(file, LunghezzaDeletHH, b))
      return RecordTroncato("HH_Delet", "DeletHH", LunghezzaDeletHH, static_cast<size_t>(file.gcount()));
    RecordHH().RecDeletHH = DecodificaDeletHH(b);
    const DeletHH& d = RecordHH().RecDeletHH;
    nome = Spazi(d.Nome);
    std::optional<std::string> t;
    if (ascii) t = FileTXTDelRecord("HH_Delet", d.Periodo, d.Nome, d.Simbolo);
    if (metastock) {
      const std::string sy = Spazi(d.Simbolo);
      int32_t e = CercaTitolo(sy, d.Periodo);
      if (e > 0 && ID_TIT_Delet(e)) ScriviLog("Deleted " + sy);
      Cedi();
    }
    if (t && FolderExists(CartellaTXT(d.Periodo)) && FileExists(*t)) {
      fs::remove(*t);
      ScriviLog(*t + " File Deleted");
    }
    return true;
  } catch (...) {
    GestioneErrore("HH_Delet");
    Solleva(8763, "HH_Delet", "Impossibile portare a termine la manutenzione DELET per " + nome);
  }
}

bool HH_Togli(std::istream& file) {
  std::string nome;
  try {
    const bool metastock = Stato().AggiornaFileMetastock;
    const bool ascii = Stato().AggiornaFileASCII;
    std::string b;
    if (!LeggiByte(file, LunghezzaTogliHH, b))
      return RecordTroncato("HH_Togli", "TogliHH", LunghezzaTogliHH, static_cast<size_t>(file.gcount()));
    RecordHH().RecTogliHH = DecodificaTogliHH(b);
    const TogliHH& g = RecordHH().RecTogliHH;
    nome = Spazi(g.Nome);
    const int32_t D = g.Giorno;
    std::optional<std::string> t;
    if (ascii) t = FileTXTDelRecord("HH_Togli", g.Periodo, g.Nome, g.Simbolo);
    if (metastock) {
      ScriviStato("Manutenzione su " + TestoLargo(g.Nome, 16));
      const std::string sy = Spazi(g.Simbolo);
      int32_t e = CercaTitolo(sy, g.Periodo);
      if (e > 0) {
        int32_t r = ID_TIT_Togli(e, D);
        if (r > 0) ScriviLog("HH_Togli: Deleted Metastock data from " + sy + "  " + Numero(D) + "  " + Numero(r));
      }
      Cedi();
    }
    if (t) {
      ScriviStato("Manutenzione su " + TestoLargo(g.Nome, 16) + ".txt");
      if (FolderExists(CartellaTXT(g.Periodo)) && FileExists(*t)) {
        int32_t r = ASCII_Togli(*t, D);
        if (r != 0)
          ScriviLog("HH_Togli: Deleted ASCII data from file " + *t + "  " + Numero(D) + "  " + Numero(r));
      }
    }
    return true;
  } catch (...) {
    GestioneErrore("HH_Togli");
    Solleva(8763, "HH_Togli", "Impossibile portare a termine la manutenzione TOGLI per " + nome);
  }
}

bool Fai_Aggiornamento(const std::string& percorso, std::string* inapplicabile) {
  // The folders of the stores are listed once for the whole file.
  CatalogoCartelle catalogo;
  // While the file's bytes are held here, the stores read its bars from them.
  struct ByteInUso {
    ~ByteInUso() { ByteHEXCorrente() = {}; }
  } byteInUso;
  if (inapplicabile) inapplicabile->clear();
  Danno_.clear();
  try {
    const float base = std::nearbyint(Stato().PBValore);
    FileHEXCorrente() = percorso;
    ByteHEXCorrente() = {};
    // Read once: checked whole first, then applied from memory.
    EsitoSistema esito;
    std::optional<std::string> tutto = LeggiFileIntero(percorso, &esito);
    if (!tutto) Solleva(8763, "Fai_Aggiornamento", "Impossibile leggere " + percorso + ": " + esito.descrizione);
    if (!StrutturaHEXIntegra(percorso, *tutto)) {
      if (inapplicabile) *inapplicabile = Danno_;
      return false;
    }
    ByteHEXCorrente() = *tutto;
    FlussoMemoria file(*tutto);
    file.seekg(0, std::ios::end);
    const long long lunghezza = Posizione(file);
    file.seekg(0);
    bool risultato = true;
    Stato().MasterCaricato = "*";
    auto progresso = [&] {
      Stato().PBValore = static_cast<float>(Posizione(file)) + base;
      PBAggiorna();
    };
    std::string b;
    while (risultato && Stato().AggiornamentoInCorso) {
      const long long p = Posizione(file);
      const long long resto = lunghezza - p;
      if (resto >= static_cast<long long>(LunghezzaTitoloHH_Old)) {
        LeggiByte(file, LunghezzaTitoloHH_Old, b);
        if (static_cast<int32_t>(LeggiU32(b, 36)) == MarcatoreHH) {
          RecTitoloHH_Old() = DecodificaTitoloHH_Old(b);
          risultato = HH_Aggiorna_Old(file);
          progresso();
          continue;
        }
        file.seekg(p);
      }
      if (resto < static_cast<long long>(LunghezzaTestataHH)) {
        if (resto > 0)
          ScriviLog("Fai_Aggiornamento: " + Numero(resto) + " byte finali di " + percorso +
                    " non formano un record e sono ignorati");
        break;
      }
      LeggiByte(file, LunghezzaTestataHH, b);
      const TestataHH t = DecodificaTestataHH(b);
      RecordHH().RecTestataHH = t;
      if (t.Marcatore == MarcatoreHH) {
        switch (t.Tipo) {
          case 0:
            risultato = HH_Aggiorna(file);
            progresso();
            break;
          case 2:
            if (!LeggiByte(file, LunghezzaTipo2HH, RecordHH().RecTipo2HH))
              risultato = RecordTroncato("Fai_Aggiornamento", "di tipo 2", LunghezzaTipo2HH,
                                         static_cast<size_t>(file.gcount()));
            break;
          case 7:
            if (!LeggiByte(file, LunghezzaTipo7HH, b))
              risultato = RecordTroncato("Fai_Aggiornamento", "di tipo 7", LunghezzaTipo7HH,
                                         static_cast<size_t>(file.gcount()));
            break;
          case 3: risultato = HH_Split(file); break;
          case 4:
          case 5: risultato = HH_Cnome(file); break;
          case 6: risultato = HH_Delet(file); break;
          case 8: risultato = HH_Togli(file); break;
          default: break;
        }
      } else if (t.Marcatore != 0) {
        ScriviLog("Fai_Aggiornamento: marcatore " + Numero(t.Marcatore) + " sconosciuto al byte " + Numero(p) +
                  " di " + percorso + ", file non applicato oltre");
        MostraErrore(percorso + TestoLingua(60));
        Danneggiato("marcatore " + Numero(t.Marcatore) + " sconosciuto al byte " + Numero(p));
        risultato = false;
      }
    }
    // The blocks' indexes wait in memory until the file is done (see RimandaScriviMaster).
    if (!ScriviMasterInSospeso()) return false;
    // Damage met here, past the walk, leaves applied the records before it, and stored with their
    // indexes: the caller sets the file aside all the same, since no run could ever read past the
    // damage, and applying the file again would only apply those records twice. When the indexes
    // could not be written (above) the file stays, and the next run applies it again from start.
    if (!risultato && inapplicabile) *inapplicabile = Danno_;
    return risultato;
  } catch (...) {
    GestioneErrore("Fai_Aggiornamento");
    ScriviMasterInSospeso();
    return false;
  }
}
