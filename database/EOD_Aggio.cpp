// Placing new end-of-day bars. See the header for the modes and the behaviour worth knowing of
// the writers.
#include "database/EOD_Aggio.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "database/EOD_Master.h"
#include "platform/FileSystem.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t L = LunghezzaBarra;
constexpr int32_t MassimoRecord = 65535;

RecordMaster& Voce(int32_t m, int32_t e) {
  if (m < 1 || m > NumCartelle()) throw std::out_of_range("cartella " + std::to_string(m));
  CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
  if (e < 1 || e > c.Testata.NumeroVoci || static_cast<size_t>(e) >= c.Voci.size())
    throw std::out_of_range("voce " + std::to_string(e) + " della cartella " + std::to_string(m));
  return c.Voci[static_cast<size_t>(e)];
}

// The entry's trimmed symbol for a message, "" when the entry is not there.
std::string SimboloDi(int32_t m, int32_t e) {
  try {
    return Spazi(Voce(m, e).Simbolo);
  } catch (...) {
    return "";
  }
}

// BarraEOD's bytes on disk; BarraEOD itself is left holding MBF, as every writer leaves it.
std::string BarraInMBF() {
  std::string b = CodificaRecordBarra(BarraEOD());
  EOD_InMBF(BarraEOD());
  return b;
}

void ControllaConteggio(int64_t record, const std::string& percorso) {
  if (record > MassimoRecord)
    throw std::length_error("il file " + percorso + " conterrebbe " + std::to_string(record) + " record (al massimo " +
                            std::to_string(MassimoRecord) + ")");
}

// The header read from the file, or completed with zero bytes when the file is shorter than one
// record (logged); lunghezza becomes at least one record.
std::string LeggiTestata(FileDati& f, uint64_t& lunghezza, const std::string& procedura) {
  if (lunghezza >= L) return f.Leggi(0, L);
  std::string t = f.Leggi(0, lunghezza);
  if (lunghezza > 0)
    ScriviLog(procedura + ": testata incompleta in " + f.Percorso() + " (" + std::to_string(lunghezza) +
              " byte), completata");
  t.resize(L, '\0');
  lunghezza = L;
  return t;
}

// The whole file as a whole number of records: header completed, partial last record completed
// with zero bytes (both logged).
std::string LeggiAllineato(FileDati& f, const std::string& procedura) {
  uint64_t n = f.Lunghezza();
  std::string b = f.Leggi(0, n);
  if (b.size() < L) {
    if (!b.empty())
      ScriviLog(procedura + ": testata incompleta in " + f.Percorso() + " (" + std::to_string(b.size()) +
                " byte), completata");
    b.resize(L, '\0');
  } else if (b.size() % L != 0) {
    ScriviLog(procedura + ": record finale incompleto in " + f.Percorso() + " (" + std::to_string(b.size() % L) +
              " byte), completato con zeri");
    b.resize((b.size() / L + 1) * L, '\0');
  }
  return b;
}

void ImpostaConteggio(std::string& byte, int32_t record) {
  Aggio().TestataEOD = DecodificaTestataDat(std::string_view(byte).substr(0, L));
  Aggio().TestataEOD.UltimoRecord = record;
  byte.replace(0, L, CodificaTestataDat(Aggio().TestataEOD, L));
}

void AvvisaDifferenza(const std::string& procedura, const std::string& percorso, int32_t testata, int64_t record) {
  if (testata != record)
    ScriviLog(procedura + ": " + percorso + " dichiara " + std::to_string(testata) + " record, ne contiene " +
              std::to_string(record));
}

unsigned Modo(const std::string& percorso) {
  std::error_code ec;
  auto p = fs::status(percorso, ec).permissions();
  return ec ? 0644u : static_cast<unsigned>(p) & 0777u;
}

// Replaces the data file by the new bytes through "~FFF.tmp" in its folder and one rename, then
// opens f on the file at percorso (the new one, or the old one after a failure).
void Sostituisci(FileDati& f, const std::string& percorso, const std::string& byte) {
  fs::path p(percorso);
  const std::string temporaneo = (p.parent_path() / "~FFF.tmp").string();
  std::error_code ec;
  fs::remove(temporaneo, ec);
  f.Svuota();
  EsitoSistema esito = RiscriviFile(percorso, byte, temporaneo, Modo(percorso));
  f.Apri(percorso);
  if (!esito) SollevaSistema(esito);
}

// The header testata (one record long) with the count of one bar, followed by BarraEOD.
std::string ConPrimaBarra(std::string testata) {
  std::string barra = BarraInMBF();
  ImpostaConteggio(testata, 2);
  return testata + barra;
}

int32_t Appendi(FileDati& f, const std::string& procedura) {
  uint64_t lunghezza = f.Lunghezza();
  std::string testata = LeggiTestata(f, lunghezza, procedura);
  if (lunghezza % L != 0) {
    ScriviLog(procedura + ": record finale incompleto in " + f.Percorso() + " (" + std::to_string(lunghezza % L) +
              " byte), completato con zeri");
    lunghezza = (lunghezza / L + 1) * L;  // the gap reads as zero bytes once the bar is written
  }
  const int64_t record = static_cast<int64_t>(lunghezza / L) + 1;
  ControllaConteggio(record, f.Percorso());
  if (lunghezza == L) {
    // The first bar follows the header directly: both go by one write.
    f.Scrivi(0, ConPrimaBarra(std::move(testata)));
    return 1;
  }
  const std::string barra = BarraInMBF();
  ImpostaConteggio(testata, static_cast<int32_t>(record));
  // The bar first, then the count that takes it in: a run cut short between the two leaves a
  // bar the count does not know of, which the next placement of that date writes over.
  f.Scrivi(lunghezza, barra);
  f.Scrivi(0, testata);
  return 1;
}

}  // namespace

StatoAggio& Aggio() {
  static StatoAggio s;
  return s;
}
RecordBarra& BarraEOD() { return Aggio().BarraEOD; }
RecordBarra& BarraUltima() { return Aggio().BarraUltima; }
RecordBarra& BarraPrima() { return Aggio().BarraPrima; }

int32_t RicercaAggiornamento() {
  try {
    const float d = BarraEOD().Data, l = BarraUltima().Data, p = BarraPrima().Data;
    if (l == 0) return 2;
    if (d > l) return 1;
    if (d < p) return 3;
    if (d == l) return 7;
    return 4;
  } catch (...) {
    GestioneErrore("RicercaAggiornamento");
    Solleva(8761, "RicercaAggiornamento", "Errore in ricerca posizione di aggiornamento");
  }
}

void NuovoRec(int32_t m, int32_t e) {
  try {
    Voce(m, e).PrimaData = BarraEOD().Data;
  } catch (...) {
    GestioneErrore("NuovoRec");
    Solleva(8761, "NuovoRec", "Errore definito dall'applicazione");
  }
}

int32_t RecAppendEOD(FileDati& f, int32_t m, int32_t e) {
  try {
    Voce(m, e).UltimaData = BarraEOD().Data;
    return Appendi(f, "RecAppendEOD");
  } catch (...) {
    GestioneErrore("RecAppendEOD");
    Solleva(8761, "RecAppendEOD", "Errore durante l'appendimento dati a " + SimboloDi(m, e));
  }
}

std::string EOD_FileConPrimaBarra(int32_t m, int32_t e) {
  try {
    NuovoRec(m, e);
    Voce(m, e).UltimaData = BarraEOD().Data;
    return ConPrimaBarra(CodificaTestataDat(TestataDat{}, L));
  } catch (...) {
    GestioneErrore("RecAppendEOD");
    Solleva(8761, "RecAppendEOD", "Errore durante l'appendimento dati a " + SimboloDi(m, e));
  }
}

int32_t RecInCxxoEOD(FileDati& f, int32_t m, int32_t e) {
  try {
    Voce(m, e).UltimaData = BarraEOD().Data;
    const uint64_t lunghezza = f.Lunghezza();
    const int64_t record = static_cast<int64_t>(lunghezza / L);
    // No stored bar to replace: the bar becomes the first one instead of overwriting the header.
    if (record < 2) return Appendi(f, "RecInCxxoEOD") ? static_cast<int32_t>(L + 1) : 0;
    std::string testata = f.Leggi(0, L);
    Aggio().TestataEOD = DecodificaTestataDat(testata);
    if (Aggio().TestataEOD.UltimoRecord != record) {
      ControllaConteggio(record, f.Percorso());
      ImpostaConteggio(testata, static_cast<int32_t>(record));
      f.Scrivi(0, testata);
    }
    const uint64_t posizione = static_cast<uint64_t>(record - 1) * L;
    f.Scrivi(posizione, BarraInMBF());
    return static_cast<int32_t>(posizione + 1);
  } catch (...) {
    GestioneErrore("RecInCxxoEOD");
    Solleva(8761, "RecInCxxoEOD", "Errore definito dall'applicazione");
  }
}

int32_t RecIntestaEOD(FileDati& f, int32_t m, int32_t e, const std::string& percorso) {
  try {
    Voce(m, e);
    std::string vecchio = LeggiAllineato(f, "RecIntestaEOD");
    const int64_t barre = static_cast<int64_t>(vecchio.size() / L) - 1;
    AvvisaDifferenza("RecIntestaEOD", percorso, DecodificaTestataDat(vecchio).UltimoRecord, barre + 1);
    ControllaConteggio(barre + 2, percorso);
    std::string nuovo = vecchio.substr(0, L);
    ImpostaConteggio(nuovo, static_cast<int32_t>(barre + 2));
    nuovo.reserve(vecchio.size() + L);
    nuovo += BarraInMBF();
    nuovo.append(vecchio, L, std::string::npos);
    Sostituisci(f, percorso, nuovo);
    return 0;
  } catch (...) {
    GestioneErrore("RecIntestaEOD");
    Solleva(8761, "RecIntestaEOD", "Errore durante l'inserimento dati in testa a " + SimboloDi(m, e));
  }
}

int32_t RecInmezzoEOD(FileDati& f, int32_t m, int32_t e, const std::string& percorso) {
  try {
    RecordMaster& voce = Voce(m, e);
    std::string vecchio = LeggiAllineato(f, "RecInmezzoEOD");
    const int32_t testata = DecodificaTestataDat(vecchio).UltimoRecord;
    const int64_t r = static_cast<int64_t>(vecchio.size() / L);  // bars 1 to r - 1
    AvvisaDifferenza("RecInmezzoEOD", percorso, testata, r);
    const float d = BarraEOD().Data;
    if (d < voce.PrimaData) voce.PrimaData = d;

    std::vector<int64_t> dopo;  // bars later than d, the file's last first
    int64_t vuote = 0, k = r - 1;
    float dataAncora = 0;
    for (; k >= 1; --k) {
      float data = DecodificaRecordBarra(std::string_view(vecchio).substr(static_cast<size_t>(k) * L, L)).Data;
      if (data > d) {
        dopo.push_back(k);
      } else if (data == 0) {
        ++vuote;
      } else {
        dataAncora = data;
        break;
      }
    }
    if (k >= 1 && dataAncora == d) {
      // The bar of that date is replaced where it stands; a wrong count is put right.
      if (testata != r) {
        ControllaConteggio(r, percorso);
        std::string t = vecchio.substr(0, L);
        ImpostaConteggio(t, static_cast<int32_t>(r));
        f.Scrivi(0, t);
      }
      f.Scrivi(static_cast<uint64_t>(k) * L, BarraInMBF());
      return static_cast<int32_t>(r);
    }
    const int64_t nuovoConto = r - vuote + 1;
    ControllaConteggio(nuovoConto, percorso);
    std::string nuovo = vecchio.substr(0, static_cast<size_t>(k + 1) * L);
    ImpostaConteggio(nuovo, static_cast<int32_t>(nuovoConto));
    nuovo.reserve(static_cast<size_t>(nuovoConto) * L);
    nuovo += BarraInMBF();
    for (auto it = dopo.rbegin(); it != dopo.rend(); ++it) nuovo.append(vecchio, static_cast<size_t>(*it) * L, L);
    Sostituisci(f, percorso, nuovo);
    return static_cast<int32_t>(nuovoConto);
  } catch (...) {
    GestioneErrore("RecInmezzoEOD");
    Solleva(8761, "RecInmezzoEOD", "Errore durante l'inserimento di dati in mezzo a " + SimboloDi(m, e));
  }
}
