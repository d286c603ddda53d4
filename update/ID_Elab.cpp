// The reader of binary intraday update files and its record handlers. See the header.
#include "update/ID_Elab.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "database/ID_Aggio.h"
#include "database/ID_Ascii.h"
#include "database/ID_Master.h"
#include "database/ID_Record.h"
#include "database/ID_Tit.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

// Reads n bytes at the file's position; False (and the stream usable again) when fewer are there.
bool LeggiByte(std::istream& file, size_t n, std::string& b) {
  b.assign(n, '\0');
  if (file.read(b.data(), static_cast<std::streamsize>(n))) return true;
  file.clear();
  return false;
}

long long Posizione(std::istream& file) { return static_cast<long long>(file.tellg()); }

// A record after a header that the file's end cuts short: logged and passed over; it is the
// file's last, so the reader ends there. The records before it stay applied.
bool RecordTroncato(const char* procedura, const char* record, size_t attesi, size_t letti) {
  ScriviLog(std::string(procedura) + ": record " + record + " troncato dalla fine del file (" +
            std::to_string(letti) + " byte su " + std::to_string(attesi) + "), ignorato");
  return true;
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
    ++Stato().ScartiFileCorrente;
  }
  return t;
}

std::string Numero(long long v) { return std::to_string(v); }

// The record at offset p of a file of the given length, as the reader walks it.
struct RecordHEX {
  long long fine = 0;        // the offset after it (after a block's bars), at most the length
  int32_t marcatore = 0;     // of its header (the known one for an old-style title)
  bool blocco = false;       // a block of bars: its title's name and interval
  std::string nome;
  uint8_t periodo = 0;
};

RecordHEX RecordAl(std::istream& file, long long p, long long lunghezza) {
  const long long barra = static_cast<long long>(LunghezzaBarraHH);
  auto i32 = [](const std::string& b, size_t q) { return static_cast<int32_t>(LeggiU32(b, q)); };
  auto titolo = [&](RecordHEX& r, const std::string& b, long long dopo) {
    r.blocco = true;
    r.nome = b.substr(14, 16);
    r.periodo = static_cast<uint8_t>(b[30]);
    r.fine = dopo + std::max(i32(b, 32), 0) * barra;
  };
  RecordHEX r;
  r.fine = lunghezza;
  std::string b;
  file.clear();
  file.seekg(p);
  if (lunghezza - p >= static_cast<long long>(LunghezzaTitoloHH_Old) && LeggiByte(file, LunghezzaTitoloHH_Old, b) &&
      i32(b, 36) == MarcatoreHH) {
    r.marcatore = MarcatoreHH;
    titolo(r, b, p + static_cast<long long>(LunghezzaTitoloHH_Old));
  } else {
    file.clear();
    file.seekg(p);
    if (LeggiByte(file, LunghezzaTestataHH, b)) {
      const TestataHH t = DecodificaTestataHH(b);
      r.marcatore = t.Marcatore;
      long long fine = p + static_cast<long long>(LunghezzaTestataHH);
      if (t.Marcatore == MarcatoreHH) {
        switch (t.Tipo) {
          case 0:
            if (LeggiByte(file, LunghezzaTitoloHH, b)) titolo(r, b, fine + static_cast<long long>(LunghezzaTitoloHH));
            fine = r.blocco ? r.fine : lunghezza;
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
      }
      r.fine = fine;
    }
  }
  r.fine = std::min(r.fine, lunghezza);
  file.clear();
  file.seekg(p);
  return r;
}

// Walks the file's records as Fai_Aggiornamento reads them, without applying anything, and gives
// the offset of the first damaged record: a header whose marker is neither the known one nor a
// zero filler. The file's length when none is. A record or a block of bars that the end of the
// file cuts short is no damage: the reader applies what is there and ends. motivo says where the
// damage is, with a log line. Each block's title is handed to titolo (name and interval) on the way.
long long LimiteDanno(std::istream& file, long long lunghezza, const std::string& percorso, std::string& motivo,
                      const std::function<void(const std::string&, uint8_t)>& titolo) {
  long long p = 0;
  while (p < lunghezza) {
    const long long resto = lunghezza - p;
    if (resto < static_cast<long long>(LunghezzaTestataHH) && resto < static_cast<long long>(LunghezzaTitoloHH_Old))
      break;  // ignored trailing bytes
    const RecordHEX r = RecordAl(file, p, lunghezza);
    if (r.marcatore != MarcatoreHH && r.marcatore != 0) {
      ScriviLog("Fai_Aggiornamento: marcatore " + Numero(r.marcatore) + " sconosciuto al byte " + Numero(p) + " di " +
                percorso + ": applicati i record che lo precedono, il resto del file non si può leggere");
      MostraErrore(percorso + TestoLingua(60));
      motivo = "marcatore " + Numero(r.marcatore) + " sconosciuto al byte " + Numero(p);
      return p;
    }
    if (r.blocco) titolo(r.nome, r.periodo);
    if (r.fine <= p) break;
    p = r.fine;
  }
  return lunghezza;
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
      // The file's last block, cut short by its end: the stores take the bars that are there.
      ScriviLog("HH_Aggiorna_Old: il blocco di " + nm + " (" + sy + ") dichiara " + Numero(titolo.Conta) +
                " barre, il file ne contiene " + Numero(presenti) + ": applicate quelle presenti");
      RecTitoloHH_Old().Conta = presenti;
      if (presenti == 0) return true;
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
      if (EsitoSistema e = GiornaleRinomina(*o, *n); !e) SollevaSistema(e);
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
      if (EsitoSistema e = GiornaleElimina(*t); !e) SollevaSistema(e);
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

namespace {

// Files up to this size are read once into memory, where the stores read each block's bars again;
// a larger one is read through the file, so the memory a file takes stays bounded.
constexpr uint64_t MassimoInMemoria = 64ull << 20;

// Applies the records of the file from its start up to limite (the first damaged record, or its
// end). A record whose handler fails for a reason of its own (not a store that could not be
// written, which fails the file's transaction) can never be applied: it is logged and passed over,
// counted in Stato().ScartiFileCorrente, and the records after it go on. False when a store could
// not take a block, or the transaction failed.
bool ApplicaRecord(std::istream& file, long long limite, const std::string& percorso) {
  const float base = std::nearbyint(Stato().PBValore);
  bool risultato = true;
  auto progresso = [&] {
    Stato().PBValore = static_cast<float>(Posizione(file)) + base;
    PBAggiorna();
  };
  std::string b;
  file.clear();
  file.seekg(0);
  while (risultato && Stato().AggiornamentoInCorso) {
    const long long p = Posizione(file);
    if (p < 0 || p >= limite) break;
    const long long resto = limite - p;
    if (resto < static_cast<long long>(LunghezzaTestataHH) &&
        resto < static_cast<long long>(LunghezzaTitoloHH_Old)) {
      ScriviLog("Fai_Aggiornamento: " + Numero(resto) + " byte finali di " + percorso +
                " non formano un record e sono ignorati");
      break;
    }
    const long long fine = RecordAl(file, p, limite).fine;
    try {
      if (resto >= static_cast<long long>(LunghezzaTitoloHH_Old)) {
        LeggiByte(file, LunghezzaTitoloHH_Old, b);
        if (static_cast<int32_t>(LeggiU32(b, 36)) == MarcatoreHH) {
          RecTitoloHH_Old() = DecodificaTitoloHH_Old(b);
          risultato = HH_Aggiorna_Old(file);
          progresso();
          continue;
        }
        file.clear();
        file.seekg(p);
      }
      if (resto < static_cast<long long>(LunghezzaTestataHH)) {
        ScriviLog("Fai_Aggiornamento: " + Numero(resto) + " byte finali di " + percorso +
                  " non formano un record e sono ignorati");
        break;
      }
      LeggiByte(file, LunghezzaTestataHH, b);
      const TestataHH t = DecodificaTestataHH(b);
      RecordHH().RecTestataHH = t;
      if (t.Marcatore != MarcatoreHH) continue;  // a zero filler: the next record follows it
      switch (t.Tipo) {
        case 0:
          risultato = HH_Aggiorna(file);
          progresso();
          break;
        case 2:
          if (!LeggiByte(file, LunghezzaTipo2HH, RecordHH().RecTipo2HH))
            RecordTroncato("Fai_Aggiornamento", "di tipo 2", LunghezzaTipo2HH, static_cast<size_t>(file.gcount()));
          break;
        case 7:
          if (!LeggiByte(file, LunghezzaTipo7HH, b))
            RecordTroncato("Fai_Aggiornamento", "di tipo 7", LunghezzaTipo7HH, static_cast<size_t>(file.gcount()));
          break;
        case 3: HH_Split(file); break;
        case 4:
        case 5: HH_Cnome(file); break;
        case 6: HH_Delet(file); break;
        case 8: HH_Togli(file); break;
        default: break;
      }
    } catch (...) {
      if (TransazioneFallita()) throw;
      GestioneErrore("Fai_Aggiornamento");
      ScriviLog("Fai_Aggiornamento: record al byte " + Numero(p) + " di " + percorso +
                " non applicabile, ignorato");
      ++Stato().ScartiFileCorrente;
      Stato().MasterCaricato = "*";
      file.clear();
      file.seekg(fine);
    }
  }
  return risultato;
}

}  // namespace

bool Fai_Aggiornamento(const std::string& percorso, std::string* danno) {
  // The folders of the stores are listed once for the whole file.
  CatalogoCartelle catalogo;
  // While the file's bytes are held here, the stores read its bars from them.
  struct ByteInUso {
    ~ByteInUso() { ByteHEXCorrente() = {}; }
  } byteInUso;
  if (danno) danno->clear();
  try {
    FileHEXCorrente() = percorso;
    ByteHEXCorrente() = {};
    std::error_code ec;
    const uint64_t dimensione = fs::file_size(percorso, ec);
    if (ec) Solleva(8763, "Fai_Aggiornamento", "Impossibile leggere " + percorso + ": " + ec.message());
    std::optional<std::string> tutto;
    std::unique_ptr<std::istream> flusso;
    if (dimensione <= MassimoInMemoria) {
      EsitoSistema esito;
      tutto = LeggiFileIntero(percorso, &esito);
      if (!tutto) Solleva(8763, "Fai_Aggiornamento", "Impossibile leggere " + percorso + ": " + esito.descrizione);
      flusso = std::make_unique<FlussoMemoria>(*tutto);
    } else {
      auto f = std::make_unique<std::ifstream>(percorso, std::ios::binary);
      if (!*f) Solleva(8763, "Fai_Aggiornamento", "Impossibile leggere " + percorso);
      flusso = std::move(f);
    }
    std::istream& file = *flusso;
    file.seekg(0, std::ios::end);
    const long long lunghezza = Posizione(file);
    // One walk over the records first: the records before the first damaged one are applied.
    // The text files the blocks will be appended to are told to the update file's journal at once,
    // so that it records their lengths with one flush to the disk instead of one each.
    std::set<std::string> testi;
    std::set<std::string> cartelleTesto;
    const bool ascii = Stato().AggiornaFileASCII && TransazioneAttiva();
    auto titolo = [&](const std::string& nome, uint8_t periodo) {
      if (!ascii || periodo == 0) return;
      const std::string n = Spazi(nome);
      if (n.empty() || n == "." || n == ".." || n.find_first_of("/\\") != std::string::npos) return;
      cartelleTesto.insert(CartellaTXT(periodo));
      testi.insert(CartellaTXT(periodo) + "/" + n + ".txt");
    };
    std::string motivo;
    const long long limite = LimiteDanno(file, lunghezza, percorso, motivo, titolo);
    if (!testi.empty()) {
      const EsitoSistema previsto = GiornalePrevedi({cartelleTesto.begin(), cartelleTesto.end()}, {testi.begin(), testi.end()});
      if (!previsto) SollevaSistema(previsto, "Fai_Aggiornamento");
    }
    if (tutto) ByteHEXCorrente() = *tutto;
    Stato().MasterCaricato = "*";
    const bool risultato = ApplicaRecord(file, limite, percorso);
    // The blocks' indexes wait in memory until the file is done (see RimandaScriviMaster).
    if (!ScriviMasterInSospeso()) return false;
    if (danno) *danno = motivo;
    return risultato;
  } catch (...) {
    GestioneErrore("Fai_Aggiornamento");
    ScriviMasterInSospeso();
    return false;
  }
}
