// The securities of the intraday MetaStock store. See the header.
#include "database/ID_Tit.h"

#include <cmath>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "database/ID_Master.h"
#include "database/FileDati.h"
#include "database/ID_Record.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "database/mFormati.h"

namespace fs = std::filesystem;

namespace {

// Record length of the data file. Record 0, the first R bytes, is the header, and bar i sits at
// offset R*i.
constexpr size_t R = LunghezzaBarraID;

// Valid entries run from 1 to NumeroVoci and must also lie inside VociID. Anything else throws
// out_of_range, which each caller's catch turns into error 8769.
RecordMaster& Voce(int32_t e) {
  if (e < 1 || static_cast<size_t>(e) >= VociID().size() || e > TestataMasterID().NumeroVoci)
    throw std::out_of_range("voce " + std::to_string(e) + " fuori dall'indice");
  return VociID()[static_cast<size_t>(e)];
}

// Drops the last four characters, so "F3.DAT" becomes "F3.tmp".
std::string Temporaneo(const std::string& dat) {
  return dat.substr(0, dat.size() - 4) + ".tmp";
}

// A file shorter than one record is padded with zeros to R bytes. The header can then always be
// decoded, and Presenti gives 0 instead of wrapping below zero.
std::string LeggiDat(const std::string& dat) {
  EsitoSistema esito;
  auto b = LeggiFileIntero(dat, &esito);
  if (!b) SollevaSistema(esito);
  if (b->size() < R) b->resize(R, '\0');
  return *b;
}

// The records present in the file's bytes (never more than the bytes hold).
size_t Presenti(const std::string& b) { return b.size() / R - 1; }

// A temporary file left from an earlier run is removed first, ignoring errors. RiscriviFile then
// writes the content to the temporary name and puts it in place of dat.
void Sostituisci(const std::string& dat, const std::string& contenuto) {
  std::error_code ec;
  fs::remove(Temporaneo(dat), ec);
  EsitoSistema esito = RiscriviFile(dat, contenuto, Temporaneo(dat));
  if (!esito) SollevaSistema(esito);
}

// The header is taken by value, so the caller's bytes are untouched. The new last record number
// goes into the 16-bit field at byte 2.
std::string ConUltimo(std::string testata, int32_t ultimo) {
  ScriviI16(testata, 2, WordDaLong(ultimo));
  return testata;
}

// Maps a DataMS yyymmdd to yyymm; for example 1150316 gives 11503, and % 100 then gives month 3.
int32_t Mese(float data) { return static_cast<int32_t>(std::llround(data)) / 100; }  // yyymm

// The name itself when no file has it, else the name followed by ".1", ".2", ...
std::string NomeLibero(const std::string& nome) {
  std::error_code ec;
  // Uses symlink_status, so a dangling link also counts as a name already taken. When
  // "x.danneggiato" exists, the loop tries "x.danneggiato.1", then ".2", and so on.
  if (!fs::exists(fs::symlink_status(nome, ec))) return nome;
  for (int n = 1;; ++n) {
    std::string altro = nome + "." + std::to_string(n);
    if (!fs::exists(fs::symlink_status(altro, ec))) return altro;
  }
}

}  // namespace

// Prefers a catalogued file whose name differs from F<n>.DAT only in case. When none exists, it
// returns the exact name, even if that file does not yet exist.
std::string PercorsoDatID(int32_t e) {
  std::string nome = "F" + std::to_string(Voce(e).NumeroFile) + ".DAT";
  auto p = TrovaNelCatalogo(CartellaID(), nome, false);
  return p ? *p : CartellaID() + "/" + nome;
}

int32_t ID_TIT_Aggiungi(std::string& simbolo, const std::string& nome, uint8_t minuti) {
  try {
    if (!CartellaDellIntervallo(CartellaID(), minuti)) {
      ScriviLog("ID_TIT_Aggiungi: nessuna cartella dell'intervallo " + std::to_string(minuti) + " per " + simbolo);
      return -1;
    }
    // A folder counts as full at 255 entries or 255 files. File numbers are stored in a uint8_t.
    auto pieno = [] { return TestataMasterID().NumeroVoci >= 255 || TestataMasterID().MassimoFile >= 255; };
    if (pieno()) {
      std::string base = fs::path(CartellaID()).filename().string();
      size_t u = base.rfind('_');
      // The overflow number follows the last '_' of the folder name; "5_2" gives 2, and a name
      // without '_' gives 0, so the next folder is "<minutes>_1".
      int32_t numero = u == std::string::npos ? 0 : static_cast<int32_t>(ValoreTesto(base.substr(u + 1)));
      // The folder is switched only if ControllaSubdir succeeds. LeggiMaster then loads that
      // folder's index, and pieno is checked again below, returning -1 if it is still full.
      if (ControllaSubdir(Stato().CartellaIntra, minuti, true, numero + 1)) {
        CartellaID() = Stato().CartellaIntra + "/" + std::to_string(minuti) + "_" + std::to_string(numero + 1);
        ScriviLog("Creo cartella successiva: " + CartellaID());
        LeggiMaster();
      }
    }
    if (pieno()) return -1;
    TestataMaster& t = TestataMasterID();
    // Both counters grow by one. The new file number is MassimoFile and the new entry index is
    // NumeroVoci.
    t.MassimoFile = static_cast<int16_t>(t.MassimoFile + 1);
    t.NumeroVoci = static_cast<int16_t>(t.NumeroVoci + 1);
    // Grows VociID to the larger counter plus 3, filling with zeroed records, so index e below is
    // always in range.
    if (VociID().size() < static_cast<size_t>(std::max(t.MassimoFile, t.NumeroVoci)) + 3)
      VociID().resize(static_cast<size_t>(std::max(t.MassimoFile, t.NumeroVoci)) + 3,
                      DecodificaRecordMaster(std::string(LunghezzaMaster, '\0')));
    // ASCII-only upper-casing, done in place; the caller sees the changed symbol.
    for (char& c : simbolo)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    RecordMaster r = DecodificaRecordMaster(std::string(LunghezzaMaster, '\0'));
    r.NumeroFile = static_cast<uint8_t>(t.MassimoFile);
    r.TipoFile[0] = 101;
    r.TipoFile[1] = 0;
    r.LunghezzaRecord = 32;
    r.NumeroCampi = 8;
    r.Nome = NomeLargo(nome, 16);
    r.PrimaData = r.UltimaData = 700101;
    r.Periodicita = 'I';
    r.BaseTempo = minuti;
    r.Simbolo = TestoLargo(simbolo, 14);
    int32_t e = t.NumeroVoci;
    VociID()[static_cast<size_t>(e)] = r;
    std::string dat = CartellaID() + "/F" + std::to_string(r.NumeroFile) + ".DAT";
    auto vecchio = TrovaNelCatalogo(CartellaID(), "F" + std::to_string(r.NumeroFile) + ".DAT", false);
    // A file found under a different case, for example f3.dat, is deleted through the journal. The
    // new file then has the exact name.
    if (vecchio && *vecchio != dat) {
      if (EsitoSistema e = GiornaleElimina(*vecchio); !e) SollevaSistema(e);
      NotaFileEliminato(*vecchio);
      vecchio.reset();
    }
    // A file of that name left over is replaced by one rename; with none there it is created.
    TestataDat td;
    const std::string vuoto = CodificaTestataDat(td, R);
    bool creato = false;
    EsitoSistema esito;
    // The file is created only when no old file was found. If it was not created, because it
    // already existed, the empty header replaces its contents. Either way the file ends as a
    // header with no bars.
    if (!vecchio) esito = CreaFileNuovo(dat, vuoto, creato);
    if (esito && !creato) esito = ScriviFileSostituendo(dat, vuoto);
    if (!esito) SollevaSistema(esito);
    // The entry reaches the MASTER with the other changes of the update file.
    RimandaScriviMaster();
    Finestra().AggiungiManutenzione("Inserito ticker ID: " + nome + " [" + simbolo + "]");
    return e;
  } catch (...) {
    GestioneErrore("ID_TIT_Aggiungi");
    Solleva(8769, "ID_TIT_Aggiungi", "Errore durante l'inserimento di " + simbolo);
  }
}

i_d_d ID_TIT_LeggiUltimoDato(FileDati& f) {
  try {
    // The last whole record: a record cut short by a crash is not a bar.
    const uint64_t interi = f.Lunghezza() / R;
    if (interi <= 1) return i_d_d{};
    return DecodificaIDD(f.Leggi((interi - 1) * R, R));
  } catch (...) {
    GestioneErrore("ID_TIT_LeggiUltimoDato");
    Solleva(8769, "ID_TIT_LeggiUltimoDato", "");
  }
}

i_d_d ID_TIT_LeggiPrimoDato(FileDati& f) {
  try {
    // The first bar is record 1, so at least 2R bytes are needed.
    if (f.Lunghezza() < 2 * R) return i_d_d{};
    return DecodificaIDD(f.Leggi(R, R));
  } catch (...) {
    GestioneErrore("ID_TIT_LeggiPrimoDato");
    Solleva(8769, "ID_TIT_LeggiPrimoDato", "");
  }
}

int32_t ID_TIT_NumeroRecord(FileDati& f) {
  if (f.Lunghezza() < 4) SollevaSistema(EsitoSistema{}, "ID_TIT_NumeroRecord");
  // The last record number lives in the first 4 header bytes and equals records + 1.
  return DecodificaTestataDat(f.Leggi(0, 4)).UltimoRecord;
}

namespace {
// Opens the data file for one of the readers by path, raising as the reader does.
template <typename Lettore>
auto SulFile(const std::string& dat, const char* nome, Lettore lettore) {
  // Only opening is wrapped here. Failures inside the reader are handled by the reader's own
  // catch.
  FileDati f;
  try {
    f.Apri(dat);
  } catch (...) {
    GestioneErrore(nome);
    Solleva(8769, nome, "");
  }
  return lettore(f);
}
}  // namespace

i_d_d ID_TIT_LeggiUltimoDato(const std::string& dat) {
  return SulFile(dat, "ID_TIT_LeggiUltimoDato", [](FileDati& f) { return ID_TIT_LeggiUltimoDato(f); });
}

i_d_d ID_TIT_LeggiPrimoDato(const std::string& dat) {
  return SulFile(dat, "ID_TIT_LeggiPrimoDato", [](FileDati& f) { return ID_TIT_LeggiPrimoDato(f); });
}

int32_t ID_TIT_NumeroRecord(const std::string& dat) {
  FileDati f;
  try {
    f.Apri(dat);
  } catch (...) {
    // Unlike the two readers above, a failed open here raises a system error, not 8769.
    SollevaSistema(EsitoSistema{}, "ID_TIT_NumeroRecord");
  }
  return ID_TIT_NumeroRecord(f);
}

int32_t ID_TIT_EliminaMese(int32_t e, const std::string& dat, int32_t necessari) {
  std::string nome;
  try {
    RecordMaster& v = Voce(e);
    nome = v.Nome;
    std::string b = LeggiDat(dat);
    int32_t dichiarati = DecodificaTestataDat(b).UltimoRecord - 1;
    // Bars read are the smaller of those the header declares and those the bytes hold. A header
    // claiming too many never reads past the end, and a negative declaration gives 0.
    size_t n = std::min<size_t>(Presenti(b), static_cast<size_t>(std::max(dichiarati, 0)));
    std::vector<i_d_d> barre;
    barre.reserve(n);
    for (size_t r = 1; r <= n; ++r) {
      i_d_d x = DecodificaIDD(std::string_view(b).substr(R * r, R));
      if (x.Data != 0) barre.push_back(x);  // zero-dated bars are no bars
    }
    if (barre.empty()) return 0;
    // The month is taken from the first bar with a nonzero date.
    int32_t primo = Mese(barre.front().Data) % 100;
    if (primo < 1 || primo > 12) {
      ScriviLog("ERRORE: Data iniziale sguarrata per " + v.Nome + " - Impossibile eliminare il mese: " +
                std::to_string(static_cast<long long>(std::llround(barre.front().Data))));
      // The security starts again empty; its damaged bars are kept aside, whole, under a name
      // of their own (written before the data file is emptied, so a crash loses neither).
      const std::string accanto = NomeLibero(dat + ".danneggiato");
      EsitoSistema esito = ScriviFileSostituendo(accanto, b);
      if (!esito) SollevaSistema(esito);
      ScriviLog("ID_TIT_EliminaMese: " + dat + " conservato come " + accanto);
      // The header copy gets last record 1 and a zeroed 16-bit field at byte 0, so the data file
      // holds no bars.
      std::string vuoto = ConUltimo(b.substr(0, R), 1);
      ScriviI16(vuoto, 0, 0);
      Sostituisci(dat, vuoto);
      v.PrimaData = 700101;
      ScriviMaster();
      return TitoloAzzeratoID;
    }
    // Whole months from the oldest on, until enough are gone; when every record falls in the
    // months dropped, the file is left empty (first date 0) and takes the block whole.
    size_t taglio = 0;
    // Drops whole months while fewer than necessari bars are gone. With necessari 5 and months of
    // 3, 4 and 2 bars, taglio goes 3 then 7, leaving 2 bars. If necessari is 0 or less nothing is
    // dropped and the result is 0.
    while (taglio < barre.size() && static_cast<int32_t>(taglio) < necessari) {
      int32_t m = Mese(barre[taglio].Data);
      while (taglio < barre.size() && Mese(barre[taglio].Data) == m) ++taglio;
    }
    if (taglio == 0) return 0;
    std::string out = ConUltimo(b.substr(0, R), static_cast<int32_t>(barre.size() - taglio) + 1);
    out.reserve(R * (barre.size() - taglio + 1));
    for (size_t i = taglio; i < barre.size(); ++i) out += CodificaIDD(barre[i]);
    Sostituisci(dat, out);
    // The first date becomes that of the first bar kept, or 0 when none is left.
    v.PrimaData = taglio < barre.size() ? barre[taglio].Data : 0;
    ScriviMaster();
    // n counts zero-dated bars too, and they are not rewritten, so they count as dropped. With n
    // 10, one zero-dated bar and 7 of 9 dropped, 2 are kept and the result is 10 - 2 + 1 = 9.
    return static_cast<int32_t>(n - (barre.size() - taglio)) + 1;
  } catch (...) {
    GestioneErrore("ID_TIT_EliminaMese (" + Spazi(nome) + ")");
    // The index may be invalid when Voce threw, so the symbol is looked up only when it is in
    // range.
    std::string simbolo = e >= 1 && static_cast<size_t>(e) < VociID().size() ? VociID()[static_cast<size_t>(e)].Simbolo : "";
    Solleva(8769, "ID_TIT_EliminaMese", simbolo);
  }
}

bool ID_TIT_CambiaNome(int32_t e, const std::string& nome) {
  RecordMaster& v = Voce(e);
  std::string prima = v.Nome;
  v.Nome = NomeLargo(nome, 16);
  // Both sides are 16-wide padded forms, so padding alone never counts as a change.
  return v.Nome != prima;
}

bool ID_TIT_CambiaTicker(int32_t e, const std::string& simbolo) {
  RecordMaster& v = Voce(e);
  std::string prima = v.Simbolo;
  v.Simbolo = TestoLargo(simbolo, 14);
  // The given text, unpadded, is compared to the stored 14-wide field. A symbol shorter than 14
  // characters therefore always reports a change.
  return simbolo != prima;
}

int32_t ID_TIT_Split(int32_t e) {
  try {
    const SplitHH& s = RecSplitHH();
    const float D = static_cast<float>(s.Data);
    std::string dat = PercorsoDatID(e);
    std::string b = LeggiDat(dat);
    size_t n = std::min<size_t>(Presenti(b), static_cast<size_t>(std::max(DecodificaTestataDat(b).UltimoRecord - 1, 0)));
    std::vector<i_d_d> barre;
    barre.reserve(n);
    for (size_t r = 1; r <= n; ++r) barre.push_back(DecodificaIDD(std::string_view(b).substr(R * r, R)));
    const i_d_d* riferimento = nullptr;
    // The reference is the last bar, in file order, dated on or before D. The scan stops at the
    // first bar dated after D.
    for (const i_d_d& x : barre) {
      if (x.Data > D) break;
      riferimento = &x;
    }
    // Returns -1 when no bar precedes D, when the day D has no bar, or when the reference close
    // already equals the split's close.
    if (!riferimento || riferimento->Data != D || riferimento->Chiusura == s.Chiusura) return -1;
    const float oraRif = riferimento->Ora;
    int32_t adattati = 0;
    std::string out = b.substr(0, R);
    out.reserve(b.size());
    // Each bar on or before D is scaled. With factor 0.5, a close of 20 becomes 10 and a volume of
    // 1000 becomes 2000. The bar at the reference's time on D takes exactly the split's close.
    // Only the n bars are written, after the unchanged header.
    for (i_d_d x : barre) {
      if (x.Data <= D) {
        x.Apertura = Arrotonda(x.Apertura * s.Fattore, 3);
        x.Massimo = Arrotonda(x.Massimo * s.Fattore, 3);
        x.Minimo = Arrotonda(x.Minimo * s.Fattore, 3);
        x.Chiusura = Arrotonda(x.Chiusura * s.Fattore, 3);
        x.Volume = Arrotonda(x.Volume / s.Fattore, 0);
        if (x.Data == D && x.Ora == oraRif) x.Chiusura = s.Chiusura;
        ++adattati;
      }
      out += CodificaIDD(x);
    }
    Sostituisci(dat, out);
    return adattati;
  } catch (...) {
    GestioneErrore("ID_TIT_Split");
    std::string simbolo = e >= 1 && static_cast<size_t>(e) < VociID().size() ? VociID()[static_cast<size_t>(e)].Simbolo : "";
    Solleva(8769, "ID_TIT_Split", simbolo);
  }
}

bool ID_TIT_Delet(int32_t e) {
  try {
    // The path is worked out before the shift, because PercorsoDatID reads the file number of
    // entry e.
    std::string dat = PercorsoDatID(e);
    TestataMaster& t = TestataMasterID();
    auto& voci = VociID();
    // Entries e+1 to NumeroVoci move down one place, and the freed last slot is zeroed.
    for (int32_t i = e; i < t.NumeroVoci; ++i) voci[static_cast<size_t>(i)] = voci[static_cast<size_t>(i) + 1];
    voci[static_cast<size_t>(t.NumeroVoci)] = DecodificaRecordMaster(std::string(LunghezzaMaster, '\0'));
    t.NumeroVoci = static_cast<int16_t>(t.NumeroVoci - 1);
    // A data file already gone is no failure: the entry goes all the same.
    if (EsitoSistema esito = GiornaleElimina(dat); !esito && esito.codice != ENOENT) SollevaSistema(esito);
    NotaFileEliminato(dat);
    ScriviMaster();
    return true;
  } catch (...) {
    GestioneErrore("ID_TIT_Delet");
    std::string simbolo = e >= 1 && static_cast<size_t>(e) < VociID().size() ? VociID()[static_cast<size_t>(e)].Simbolo : "";
    Solleva(8769, "ID_TIT_Delet", simbolo);
  }
}

int32_t ID_TIT_Togli(int32_t e, int32_t data) {
  std::string nome;
  try {
    RecordMaster& v = Voce(e);
    nome = v.Nome;
    std::string dat = PercorsoDatID(e);
    std::string b = LeggiDat(dat);
    // The count comes from the bytes present, not from the header.
    size_t n = Presenti(b);
    const float D = static_cast<float>(data);
    std::string out = b.substr(0, R);
    out.reserve(b.size());
    int32_t tolti = 0, scritti = 0;
    float prima = v.PrimaData, ultima = v.UltimaData;
    for (size_t r = 1; r <= n; ++r) {
      if (r % 5001 == 0) Cedi();
      std::string_view byte = std::string_view(b).substr(R * r, R);
      i_d_d x = DecodificaIDD(byte);
      // Zero-dated bars are dropped from the rewrite but not counted as removed.
      if (x.Data == 0) continue;
      if (x.Data == D) {
        ++tolti;
        continue;
      }
      if (scritti == 0) prima = x.Data;
      ultima = x.Data;
      out += byte;
      ++scritti;
    }
    // If the day has no bars, the file is left untouched, zero-dated bars included.
    if (tolti == 0) return 0;
    // When every bar was removed, the index keeps its previous first and last dates.
    if (scritti > 0) {
      v.PrimaData = prima;
      v.UltimaData = ultima;
    }
    // The header's last record number becomes the bars written plus one.
    Sostituisci(dat, ConUltimo(out.substr(0, R), scritti + 1) + out.substr(R));
    ScriviMaster();
    return tolti;
  } catch (...) {
    GestioneErrore("ID_TIT_Togli");
    Solleva(8769, "ID_TIT_Togli",
            "Imossibile eliminare i dati del giorno " + DataBreve(static_cast<float>(data)) + " per " + Spazi(nome));
  }
}
