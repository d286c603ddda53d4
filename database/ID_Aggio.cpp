// The intraday bar merge. See the header.
#include "database/ID_Aggio.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "database/FileDati.h"
#include "database/ID_Master.h"
#include "database/ID_Record.h"
#include "database/ID_Tit.h"
#include "database/mDatabase.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t R = LunghezzaBarraID;

std::string NomeBlocco() { return Spazi(RecTitoloHH_Old().Nome); }
std::string NomeVoce(int32_t e) {
  return e >= 1 && static_cast<size_t>(e) < VociID().size() ? Spazi(VociID()[static_cast<size_t>(e)].Nome) : "";
}

// A bar of the update file: from its bytes when the reader holds them, else from the file.
i_d_d LeggiFilex(long long offset) {
  const std::string_view tutto = ByteHEXCorrente();
  if (!tutto.empty()) {
    if (offset < 0 || static_cast<unsigned long long>(offset) + R > tutto.size())
      throw std::runtime_error("lettura di " + FileHEXCorrente());
    return DecodificaBarraHH(tutto.substr(static_cast<size_t>(offset), R));
  }
  std::ifstream f(FileHEXCorrente(), std::ios::binary);
  char b[R];
  f.seekg(offset);
  if (!f || !f.read(b, R)) throw std::runtime_error("lettura di " + FileHEXCorrente());
  return DecodificaBarraHH(std::string_view(b, R));
}

// The next `barre` bars of the update file, as they stand (IEEE bytes), less those that a later
// bar of the block of the same date and time replaces (BarreDaTenere): the bars to place.
std::string LeggiBlocco(std::istream& file, int32_t barre) {
  std::string b(R * static_cast<size_t>(barre), '\0');
  if (!file.read(b.data(), static_cast<std::streamsize>(b.size()))) {
    file.clear();
    throw std::runtime_error("blocco incompleto in " + FileHEXCorrente());
  }
  const size_t n = static_cast<size_t>(barre);
  const std::vector<size_t> tenute =
      BarreDaTenere(n, [&](size_t k) { return DecodificaIDDIEEE(std::string_view(b).substr(R * k, R)); });
  if (tenute.size() == n) return b;
  std::string daPorre;
  daPorre.reserve(R * tenute.size());
  for (size_t k : tenute) daPorre.append(b, R * k, R);
  return daPorre;
}

int32_t Barre(const std::string& blocco) { return static_cast<int32_t>(blocco.size() / R); }

// The bars with every field turned from IEEE to MBF, in place (each field is a 4-byte value).
std::string BloccoInMBF(std::string byte) {
  char* b = byte.data();
  for (size_t i = 0; i + 4 <= byte.size(); i += 4) {
    unsigned char c[4];
    std::memcpy(c, b + i, 4);
    const uint32_t v = MBFDaIEEE(std::bit_cast<float>(static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
                                                      static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24));
    for (int k = 0; k < 4; ++k) b[i + static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
  }
  return byte;
}

void Sostituisci(const std::string& dat, const std::string& contenuto) {
  std::string tmp = CartellaID() + "/~FFF.tmp";
  std::error_code ec;
  fs::remove(tmp, ec);
  EsitoSistema esito = RiscriviFile(dat, contenuto, tmp);
  if (!esito) SollevaSistema(esito);
}

int32_t RecAppend(std::istream& file, FileDati& f, int32_t e, int32_t barre) {
  try {
    RecordMaster& v = VociID()[static_cast<size_t>(e)];
    v.UltimaData = UltimoBlocco().Data;
    std::string blocco = BloccoInMBF(LeggiBlocco(file, barre));
    const int32_t poste = Barre(blocco);
    // The bars go after the last whole record and the header's count follows them, so a run cut
    // short between the two leaves bars the count does not know of yet, never a count of bars
    // that are not there; a record cut by an earlier crash is overwritten.
    const uint64_t interi = std::max<uint64_t>(f.Lunghezza() / R, 1);
    std::string t = f.Lunghezza() >= R ? f.Leggi(0, R) : std::string(R, '\0');
    f.Scrivi(interi * R, blocco);
    ScriviI16(t, 2, WordDaLong(static_cast<int32_t>(interi) + poste));
    f.Scrivi(0, t);
    if (poste > 0) RimandaScriviMaster();
    return poste;
  } catch (...) {
    GestioneErrore("RecAppend");
    Solleva(8764, "RecAppend", "Impossibile accodare dati al file " + NomeVoce(e));
  }
}

int32_t RecIntesta(std::istream& file, const std::string& dat, int32_t e, int32_t barre) {
  try {
    auto vecchio = LeggiFileIntero(dat);
    if (!vecchio) throw std::runtime_error("lettura di " + dat);
    std::string b = std::move(*vecchio);
    if (b.size() < R) b.resize(R, '\0');
    int32_t r = DecodificaTestataDat(b).UltimoRecord;
    size_t memorizzati = std::min<size_t>(b.size() / R - 1, static_cast<size_t>(std::max(r - 1, 0)));
    std::string out = b.substr(0, R);
    const std::string blocco = BloccoInMBF(LeggiBlocco(file, barre));
    ScriviI16(out, 2, WordDaLong(static_cast<int32_t>(memorizzati) + 1 + Barre(blocco)));
    out += blocco;
    out.append(b, R, memorizzati * R);
    Sostituisci(dat, out);
    RimandaScriviMaster();
    return Barre(blocco);
  } catch (...) {
    GestioneErrore("RecIntesta");
    Solleva(8764, "RecIntesta", "Impossibile inserire dati in testa al file " + NomeVoce(e));
  }
}

int32_t RecInmezzo(std::istream& file, const std::string& dat, int32_t e, int32_t barre) {
  try {
    auto vecchio = LeggiFileIntero(dat);
    if (!vecchio) throw std::runtime_error("lettura di " + dat);
    std::string b = std::move(*vecchio);
    if (b.size() < R) b.resize(R, '\0');
    int32_t c = DecodificaTestataDat(b).UltimoRecord;
    size_t memorizzati = std::min<size_t>(b.size() / R - 1, static_cast<size_t>(std::max(c - 1, 0)));
    std::string blocco = LeggiBlocco(file, barre);
    const size_t nb = static_cast<size_t>(Barre(blocco));
    std::string out = b.substr(0, R);
    out.reserve(R * (memorizzati + nb + 1));
    // A stored record is compared by its date and time alone and copied as it stands, runs of
    // records by one copy; a block bar goes in converted to MBF.
    size_t i = 0, j = 0, copiaDa = 0, daCopiare = 0;  // stored records j .. waiting to be copied
    float giornoCeduto = -1;
    i_d_d bi;
    float dataJ = 0, oraJ = 0;
    bool biLetto = false, sjLetto = false;
    auto copia = [&] {
      if (daCopiare) out.append(b, R * (copiaDa + 1), R * daCopiare);
      daCopiare = 0;
    };
    auto prendiMemorizzato = [&] {
      if (daCopiare == 0) copiaDa = j;
      ++daCopiare, ++j, sjLetto = false;
    };
    while (i < nb || j < memorizzati) {
      if (i < nb && !biLetto) bi = DecodificaIDDIEEE(std::string_view(blocco).substr(R * i, R)), biLetto = true;
      if (j < memorizzati && !sjLetto) {
        const std::string_view r = std::string_view(b).substr(R * (j + 1), R);
        dataJ = IEEEDaMBF(LeggiU32(r, 0)), oraJ = IEEEDaMBF(LeggiU32(r, 4)), sjLetto = true;
        if (dataJ != giornoCeduto) giornoCeduto = dataJ, Cedi();
      }
      const bool bloccoPrima = i < nb && (j >= memorizzati || dataJ > bi.Data || (dataJ == bi.Data && oraJ > bi.Ora));
      const bool memorizzatoPrima = j < memorizzati && (i >= nb || bi.Data > dataJ || (bi.Data == dataJ && bi.Ora > oraJ));
      if (memorizzatoPrima) {
        prendiMemorizzato();
      } else {
        copia();
        out += CodificaIDD(bi), ++i, biLetto = false;
        if (!bloccoPrima) ++j, sjLetto = false;  // equal date and time: the block's bar wins
      }
    }
    copia();
    int32_t w = static_cast<int32_t>(out.size() / R);
    ScriviI16(out, 2, WordDaLong(w));
    Sostituisci(dat, out);
    if (nb > 0) {
      PrimoDat() = DecodificaIDD(std::string_view(out).substr(R, R));
      UltimoDat() = DecodificaIDD(std::string_view(out).substr(out.size() - R, R));
      RecordMaster& v = VociID()[static_cast<size_t>(e)];
      v.PrimaData = PrimoDat().Data;
      v.UltimaData = UltimoDat().Data;
      RimandaScriviMaster();
    }
    return w;
  } catch (...) {
    GestioneErrore("RecInmezzo");
    Solleva(8764, "RecInmezzo", "Impossibile inserire dati in mezzo al file " + NomeVoce(e));
  }
}

}  // namespace

std::string DataOraID(const i_d_d& b) {
  char ora[16];
  const long long v = InteroDataOra(b.Ora);
  std::snprintf(ora, sizeof ora, "%02lld:%02lld:%02lld", v / 10000 % 100, v / 100 % 100, v % 100);
  return (DataBreve(b.Data)) + " " + ora;
}

int32_t ScartaBloccoID(std::istream& file, int32_t barre, const std::string& motivo) {
  const TitoloHH_Old& t = RecTitoloHH_Old();
  std::string riga = "Blocco scartato: " + Spazi(t.Nome) + " (" + Spazi(t.Simbolo) + "), " + std::to_string(barre) + " barre";
  const long long p = static_cast<long long>(file.tellg());
  if (barre > 0 && p >= 0) {
    try {
      riga += " dal " + DataOraID(LeggiFilex(p)) + " al " +
              DataOraID(LeggiFilex(p + static_cast<long long>(R) * (barre - 1)));
    } catch (...) {
    }
  }
  ScriviLog(riga + ": " + motivo);
  // Bars that the MetaStock store does not hold: the file is applied without them, and the run
  // ends as failed, the log saying which.
  ++Stato().ScartiFileCorrente;
  // Read past the bars present, so the next record is read after them.
  file.clear();
  file.seekg(static_cast<std::streamoff>(R) * std::max(barre, 0), std::ios::cur);
  if (!file) file.clear();
  return 0;
}

bool DopoID(const i_d_d& a, const i_d_d& b) {
  return a.Data > b.Data || (a.Data == b.Data && a.Ora > b.Ora);
}

i_d_d LeggiPrimoFilex(long long p) {
  try {
    return LeggiFilex(p);
  } catch (...) {
    GestioneErrore("LeggiPrimoFilex");
    Solleva(8764, "LeggiPrimoFilex", "Impossibile leggere il primo dato in " + FileHEXCorrente() + " per " + NomeBlocco());
  }
}

i_d_d LeggiUltimoFilex(long long p, int32_t barre) {
  try {
    return LeggiFilex(p + static_cast<long long>(R) * (barre - 1));
  } catch (...) {
    GestioneErrore("LeggiUltimoFilex");
    Solleva(8764, "LeggiUltimoFilex",
            "Impossibile leggere l'ultimo dato in " + FileHEXCorrente() + " per " + NomeBlocco());
  }
}

int32_t RicercaAggiornamento(long long p, int32_t barre, FileDati& f) {
  try {
    UltimoDat() = ID_TIT_LeggiUltimoDato(f);
    PrimoDat() = ID_TIT_LeggiPrimoDato(f);
    PrimoBlocco() = LeggiPrimoFilex(p);
    UltimoBlocco() = LeggiUltimoFilex(p, barre);
    if (UltimoDat().Data == 0) return 2;
    if (DopoID(PrimoBlocco(), UltimoDat())) return 1;
    if (DopoID(PrimoDat(), UltimoBlocco())) return 3;
    return 4;
  } catch (...) {
    GestioneErrore("RicercaAggiornamento");
    Solleva(8764, "RicercaAggiornamento", "Impossibile definire come aggiornare il file DAT");
  }
}

int32_t RicercaAggiornamento(long long p, int32_t barre, const std::string& dat) {
  FileDati f;
  try {
    f.Apri(dat);
  } catch (...) {
    GestioneErrore("RicercaAggiornamento");
    Solleva(8764, "RicercaAggiornamento", "Impossibile definire come aggiornare il file DAT");
  }
  return RicercaAggiornamento(p, barre, f);
}

int32_t ID_ElaboraDati(std::istream& file, int32_t e) {
  try {
    if (e < 1 || e > TestataMasterID().NumeroVoci || static_cast<size_t>(e) >= VociID().size())
      throw std::out_of_range("voce " + std::to_string(e) + " fuori dall'indice");
    const int32_t dichiarate = std::max(RecTitoloHH_Old().Conta, 0);
    const int32_t barre = BarreBlocco(file);
    if (barre < dichiarate)
      ScriviLog("ID_ElaboraDati: il blocco di " + NomeBlocco() + " dichiara " + std::to_string(dichiarate) +
                " barre, il file ne contiene " + std::to_string(barre));
    if (barre == 0) return 0;
    const std::string n = std::to_string(VociID()[static_cast<size_t>(e)].NumeroFile);
    const std::string dat = PercorsoDatID(e);
    FileDati f(dat);
    ControllaFileDOP(CartellaID(), "F" + n + ".DOP", true, f.Lunghezza() <= R);
    const long long p = static_cast<long long>(file.tellg());
    int32_t totale = ID_TIT_NumeroRecord(f) + barre;
    int32_t modo = RicercaAggiornamento(p, barre, f);
    if (totale >= LimiteRecordID) {
      // The stored records and the block must end at 65,498 records at most: the oldest whole
      // months make room, all of them when need be. A block that can never fit, or one for which
      // no room can be made, is read and dropped with a log line: it could never be placed, and
      // failing the update file for it would hold back every file after it for good.
      if (barre >= LimiteRecordID)
        return ScartaBloccoID(file, barre, "oltre il limite di " + std::to_string(LimiteRecordID - 1) + " barre");
      while (totale > LimiteRecordID - 1) {
        f.Chiudi();
        const int32_t tolti = ID_TIT_EliminaMese(e, dat, totale - (LimiteRecordID - 1));
        f.Apri(dat);
        if (tolti <= 0) return ScartaBloccoID(file, barre, "nessun mese eliminabile per fare posto");
        totale = ID_TIT_NumeroRecord(f) + barre;
      }
      if (ID_TIT_NumeroRecord(f) <= 1) modo = 2;
    }
    RecordMaster& v = VociID()[static_cast<size_t>(e)];
    switch (modo) {
      case 1: return RecAppend(file, f, e, barre);
      case 2: v.PrimaData = PrimoBlocco().Data; return RecAppend(file, f, e, barre);
      case 3: f.Chiudi(); v.PrimaData = PrimoBlocco().Data; return RecIntesta(file, dat, e, barre);
      default: f.Chiudi(); return RecInmezzo(file, dat, e, barre);
    }
  } catch (...) {
    GestioneErrore("ID_ElaboraDati");
    return -1;
  }
}
