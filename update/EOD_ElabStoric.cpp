// The bar-line parser, the ticker buffer and the flush of the end-of-day bar import: the bars of
// one ticker are written into the data file of every folder that holds it, one by one through the
// placement writers of EOD_Aggio, or by one merging rewrite when they are many or reach back.
//
// Behaviour worth knowing:
// - A bar line dated before the last buffered bar takes its place in date order (a bar of a date
//   already buffered replaces that bar), so no later day is lost. Such bars are appended and the
//   buffer is put in order once before it is placed: bars that arrive newest first cost one sort,
//   not one shift of the buffer each.
// - A bar line of a ticker whose date cannot be read as a calendar day is skipped with a log line,
//   since a zero or negative date would place it before every stored bar.
// - The merging rewrite replaces the data file by one rename of "~FFF.tmp" over it, so a failure
//   leaves either the old file or the new one, never neither; stored bars that are kept are copied
//   byte for byte. A merge that would hold more bars than a data file's header can count is
//   refused like a full file: the log says so and the file stays as it was.
// - The sort of the buffer is a stable sort, in O(n log n) time.
#include "update/EOD_ElabStoric.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

#include "database/EOD_Aggio.h"
#include "database/EOD_Master.h"
#include "database/EOD_Tit.h"
#include "database/FileDati.h"
#include "database/mDatabase.h"
#include "database/mFormati.h"
#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace {

BufferBarre Buffer_;

// A decimal number as the bar lines carry it: blanks ignored anywhere, "." the decimal point,
// reading stops at the first character that cannot continue the number; 0 when none begins it.
float NumeroCampo(std::string_view campo) {
  size_t i = 0;
  const size_t n = campo.size();
  auto salta = [&] {
    while (i < n && campo[i] == ' ') ++i;
  };
  salta();
  bool negativo = false;
  if (i < n && (campo[i] == '-' || campo[i] == '+')) negativo = campo[i++] == '-';
  double v = 0, scala = 1;
  bool punto = false;
  for (; salta(), i < n; ++i) {
    char c = campo[i];
    if (c >= '0' && c <= '9') {
      if (punto) {
        scala /= 10;
        v += (c - '0') * scala;
      } else {
        v = v * 10 + (c - '0');
      }
    } else if (c == '.' && !punto) {
      punto = true;
    } else {
      break;
    }
  }
  return static_cast<float>(negativo ? -v : v);
}

}  // namespace

BufferBarre& Barre() { return Buffer_; }

RecordTick AGGIO_InterpretaRiga(const std::string& riga) {
  RecordTick r;
  // The fields as views of the line: a bar line has 11 to 15 of them.
  std::string_view f[15];
  size_t campi = 0;
  for (size_t inizio = 0;;) {
    const size_t fine = riga.find(',', inizio);
    if (campi == 15) return r;
    f[campi++] = std::string_view(riga).substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
    if (fine == std::string::npos) break;
    inizio = fine + 1;
  }
  if (campi < 11) return r;
  r.Ticker = Spazi(f[0]);
  r.Data = DataMSDaTesto(f[2]);
  r.Apertura = NumeroCampo(f[3]);
  r.Massimo = NumeroCampo(f[4]);
  r.Minimo = NumeroCampo(f[5]);
  r.Chiusura = NumeroCampo(f[9]);
  if (Stato().UseCloseValue == 0) r.Chiusura = NumeroCampo(f[6]);
  else if (Stato().UseCloseValue == 2) r.Chiusura = NumeroCampo(f[10]);
  r.Volume = NumeroCampo(f[7]);
  r.OpenInterest = NumeroCampo(f[8]);
  return r;
}

void AGGIO_AzzeraBarre() {
  // Only positions 1 to NumBarreTick are ever read: the table keeps its size and its old values.
  Buffer_.NumBarreTick = 0;
  Buffer_.InOrdine = true;
  if (Buffer_.BarreTick.size() != static_cast<size_t>(MassimoBarreTick) + 1)
    Buffer_.BarreTick.assign(MassimoBarreTick + 1, RecordTick{});
}

namespace {

// Puts a buffer filled out of order in ascending date order, keeping of each date the bar that
// came last.
void Riordina(BufferBarre& b) {
  if (b.InOrdine) return;
  auto inizio = b.BarreTick.begin() + 1, fine = b.BarreTick.begin() + b.NumBarreTick + 1;
  std::stable_sort(inizio, fine, [](const RecordTick& x, const RecordTick& y) { return x.Data < y.Data; });
  int32_t tenute = 0;
  for (int32_t i = 1; i <= b.NumBarreTick; ++i) {
    if (i < b.NumBarreTick && b.BarreTick[i + 1].Data == b.BarreTick[i].Data) continue;
    if (++tenute != i) b.BarreTick[tenute] = std::move(b.BarreTick[i]);
  }
  b.NumBarreTick = tenute;
  b.InOrdine = true;
}

}  // namespace

int32_t AGGIO_AccodaBarra(const RecordTick& barra) {
  BufferBarre& b = Buffer_;
  if (b.BarreTick.size() != static_cast<size_t>(MassimoBarreTick) + 1)
    b.BarreTick.resize(MassimoBarreTick + 1);
  if (b.NumBarreTick == 0) b.InOrdine = true;
  int32_t n = b.NumBarreTick;
  if (n > 0 && barra.Data == b.BarreTick[n].Data) {
    b.BarreTick[n] = barra;
    return n;
  }
  if (n == MassimoBarreTick) {
    // Full: the buffer in order takes the bar only in place of the bar of its date.
    Riordina(b);
    n = b.NumBarreTick;
    if (n == MassimoBarreTick) {
      auto inizio = b.BarreTick.begin() + 1, fine = b.BarreTick.begin() + n + 1;
      auto pos = std::lower_bound(inizio, fine, barra.Data,
                                  [](const RecordTick& r, float d) { return r.Data < d; });
      if (pos == fine || pos->Data != barra.Data)
        Solleva(9, "AGGIO_AccodaBarra", "Indice non compreso nell'intervallo");
      *pos = barra;
      return n;
    }
  }
  if (n > 0 && barra.Data < b.BarreTick[n].Data) b.InOrdine = false;
  b.BarreTick[++n] = barra;
  b.NumBarreTick = n;
  return n;
}

bool DataBarraLeggibile(float dataMS) {
  if (!(dataMS > 0) || dataMS != std::floor(dataMS) || dataMS > 99999999.0f) return false;
  const long n = static_cast<long>(dataMS);
  const std::chrono::year_month_day g{std::chrono::year{static_cast<int>(n / 10000 + 1900)},
                                      std::chrono::month{static_cast<unsigned>(n / 100 % 100)},
                                      std::chrono::day{static_cast<unsigned>(n % 100)}};
  return g.ok();
}

namespace {

// The bars of a buffer placed into every folder holding the ticker; the steps of the flush, on
// whichever buffer holds the bars.
void Consegna(BufferBarre& b, const std::string& ticker);
void ElaboraDati(BufferBarre& b, int16_t m, int16_t e);
int32_t RecStorico(BufferBarre& b, FileDati& f, int16_t m, int16_t e, const std::string& percorso);

void CopiaBarra(const BufferBarre& b, int32_t i, RecordBarra& barra) {
  const RecordTick& t = b.BarreTick.at(static_cast<size_t>(i));
  barra.Data = t.Data;
  barra.Apertura = t.Apertura;
  barra.Massimo = t.Massimo;
  barra.Minimo = t.Minimo;
  barra.Chiusura = t.Chiusura;
  barra.Volume = t.Volume;
  barra.OpenInterest = t.OpenInterest;
}

void Ordina(BufferBarre& b) {
  if (!b.InOrdine) {
    Riordina(b);
    return;
  }
  auto inizio = b.BarreTick.begin() + 1, fine = b.BarreTick.begin() + b.NumBarreTick + 1;
  auto prima = [](const RecordTick& x, const RecordTick& y) { return x.Data < y.Data; };
  if (b.NumBarreTick < 2 || std::is_sorted(inizio, fine, prima)) return;
  std::stable_sort(inizio, fine, prima);
}

}  // namespace

void AFA() {
  BufferBarre& b = Buffer_;
  if (b.NumBarreTick < 1 || b.BarreTick[1].Ticker == "**") return;
  try {
    Riordina(b);
    Consegna(b, b.BarreTick[1].Ticker);
  } catch (...) {
    GestioneErrore("AFA");
    Solleva(8768, "AFA", "Errore durante l'elaborazione del Tick: " + DaWindows1252(b.BarreTick[1].Ticker));
  }
}

void AGGIO_ConsegnaBarre(const std::string& ticker, const std::vector<RecordTick>& barre, int32_t numero) {
  if (barre.empty() || numero < 1) return;
  BufferBarre copia;
  const int32_t n = std::min<int32_t>(numero, static_cast<int32_t>(barre.size()) - 1);
  copia.BarreTick.assign(barre.begin(), barre.begin() + n + 1);
  copia.NumBarreTick = n;
  for (int32_t i = 2; i <= n && copia.InOrdine; ++i)
    copia.InOrdine = copia.BarreTick[i].Data > copia.BarreTick[i - 1].Data;
  Riordina(copia);
  Consegna(copia, ticker);
}

void AGGIO_CopiaBarra(int32_t i, RecordBarra& barra) { CopiaBarra(Buffer_, i, barra); }

void AGGIO_OrdinaBarre() { Ordina(Buffer_); }

int32_t AGGIO_RecStorico(FileDati& f, int16_t m, int16_t e, const std::string& percorso) {
  return RecStorico(Buffer_, f, m, e, percorso);
}

void AGGIO_ElaboraDati(int16_t m, int16_t e) {
  Riordina(Buffer_);
  ElaboraDati(Buffer_, m, e);
}

namespace {

// The file of the folder named like nome ignoring case (the kept listing of the update file being
// applied answers); nothing when the listing has none.
std::optional<std::string> FileDellaCartella(const std::string& cartella, const std::string& nome) {
  return TrovaNelCatalogo(cartella, nome, false);
}

std::string RigaMassimoCandele(const RecordMaster& r) {
  return "Impossibile aggiornare il simbolo " + Spazi(r.Simbolo) +
         ": raggiunto numero massimo di candele (metastock)";
}

int32_t RecStorico(BufferBarre& b, FileDati& f, int16_t m, int16_t e, const std::string& percorso) {
  std::string simbolo;
  try {
    RecordMaster& voce = Cartelle().at(static_cast<size_t>(m)).Voci.at(static_cast<size_t>(e));
    simbolo = Spazi(voce.Simbolo);
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    Ordina(b);
    // The whole file through the handle already open: its length was taken when it was opened.
    const std::string dati = f.Leggi(0, static_cast<size_t>(f.Lunghezza()));
    if (dati.size() < 4) Solleva(8761, "AGGIO_RecStorico", "Intestazione mancante in " + percorso);
    TestataDat testata = DecodificaTestataDat(std::string_view(dati).substr(0, std::min<size_t>(dati.size(), LunghezzaBarra)));
    const int32_t c_ = testata.UltimoRecord;
    // Stored bars 1 .. c_ - 1 as far as the file holds them; a counted bar past its end reads as empty.
    const int32_t memorizzate = std::max<int32_t>(0, std::min<int32_t>(c_ - 1, static_cast<int32_t>(dati.size() / LunghezzaBarra) - 1));
    const int32_t n = b.NumBarreTick;
    // The merged bars as they will be written: stored ones byte for byte, buffered ones encoded.
    std::string uscita;
    uscita.reserve(static_cast<size_t>(memorizzate + n + 1) * LunghezzaBarra);
    uscita.resize(LunghezzaBarra);
    float primaData = 0, ultima = 0;
    int32_t presi = 0;
    auto DataMemorizzata = [&](int32_t i) {
      if (i > memorizzate) return 0.0f;
      return DataRecordBarra(std::string_view(dati).substr(static_cast<size_t>(i) * LunghezzaBarra, LunghezzaBarra));
    };
    auto Prendi = [&](float data) {
      if (++presi > 66000) Solleva(8761, "AGGIO_RecStorico", "Troppe barre");
      if (presi == 1) primaData = data;
      ultima = data;
    };
    int32_t i = 1, j = 1;
    while (i < c_ || j <= n) {
      const bool memorizzateFinite = i >= c_;
      const float di = memorizzateFinite ? 0.0f : DataMemorizzata(i);
      if (j <= n && (memorizzateFinite || !(di < b.BarreTick[static_cast<size_t>(j)].Data))) {
        RecordBarra barra;
        CopiaBarra(b, j, barra);
        if (barra.Data > ultima) {
          Prendi(barra.Data);
          AccodaRecordBarra(uscita, barra);
          if (!memorizzateFinite && di == barra.Data) ++i;
        }
        ++j;
      } else {
        if (di != 0 && di > ultima) {
          Prendi(di);
          uscita.append(dati, static_cast<size_t>(i) * LunghezzaBarra, LunghezzaBarra);
        }
        ++i;
      }
    }
    if (presi + 1 > 65535) {
      ScriviLog(RigaMassimoCandele(voce));
      return memorizzate;
    }
    testata.UltimoRecord = presi + 1;
    uscita.replace(0, LunghezzaBarra, CodificaTestataDat(testata, LunghezzaBarra));
    const EsitoSistema esito = RiscriviFile(percorso, uscita, c.Percorso + "~FFF.tmp", f.Permessi());
    if (!esito) SollevaSistema(esito, "AGGIO_RecStorico");
    if (presi > 0) {
      if (primaData != voce.PrimaData) voce.PrimaData = primaData;
      if (ultima != voce.UltimaData) voce.UltimaData = ultima;
    }
    f.Chiudi();  // the handle named the file that was replaced
    return presi;
  } catch (...) {
    GestioneErrore("AGGIO_RecStorico");
    Solleva(8761, "AGGIO_RecStorico", "Errore in dati storici " + simbolo + ", " + percorso);
  }
}

// The bars of a security that the file being applied added, whose data file is not written yet
// (RinvioFileDati). With one bar the file is written once, header and bar, as the append to its
// empty file leaves it, after its field list as ever (true: the bars are placed). Otherwise it is
// written empty, and the bars are placed in it as usual (false).
bool PrimoFileDati(BufferBarre& b, int16_t m, int16_t e, const std::string& cartella, std::string nome) {
  if (b.NumBarreTick != 1) {
    EOD_TIT_ScriviFileRinviato(m, e, CodificaTestataDat(TestataDat{}, LunghezzaBarra));
    return false;
  }
  nome.replace(nome.size() - 3, 3, "DOP");
  ControllaFileDOP(cartella, nome, false, true);
  // An empty file has no last or first bar to read.
  BarraUltima() = RecordBarra{};
  BarraPrima() = RecordBarra{};
  CopiaBarra(b, 1, BarraEOD());
  EOD_TIT_ScriviFileRinviato(m, e, EOD_FileConPrimaBarra(m, e));
  return true;
}

void ElaboraDati(BufferBarre& b, int16_t m, int16_t e) {
  std::string percorso;
  FileDati f;
  try {
    const CartellaMaster& c = Cartelle().at(static_cast<size_t>(m));
    RecordMaster& voce = Cartelle()[static_cast<size_t>(m)].Voci.at(static_cast<size_t>(e));
    const std::string cartella = c.Percorso.substr(0, c.Percorso.size() - 1);
    std::string nome = "F" + std::to_string(voce.NumeroFile) + ".DAT";
    std::optional<std::string> trovato = FileDellaCartella(cartella, nome);
    percorso = trovato ? std::move(*trovato) : c.Percorso + nome;
    if (EOD_TIT_FileRinviato(m, e) && PrimoFileDati(b, m, e, cartella, nome)) return;
    f.Apri(percorso);
    nome.replace(nome.size() - 3, 3, "DOP");
    ControllaFileDOP(cartella, nome, false, f.Lunghezza() <= LunghezzaBarra);
    if (EOD_TIT_NumeroRecord(f) + 1 >= 65499) {
      ScriviLog(RigaMassimoCandele(voce));
      return;
    }
    if (b.NumBarreTick > 1 && (b.BarreTick[1].Data < voce.UltimaData || b.NumBarreTick > 10)) {
      RecStorico(b, f, m, e, percorso);
      return;
    }
    for (int32_t i = 1; i <= b.NumBarreTick; ++i) {
      BarraUltima() = EOD_TIT_LeggiUltimoDato(f);
      BarraPrima() = EOD_TIT_LeggiPrimoDato(f);
      CopiaBarra(b, i, BarraEOD());
      switch (RicercaAggiornamento()) {
        case 1: RecAppendEOD(f, m, e); break;
        case 2: NuovoRec(m, e); RecAppendEOD(f, m, e); break;
        case 3: NuovoRec(m, e); RecIntestaEOD(f, m, e, percorso); break;
        case 4: RecInmezzoEOD(f, m, e, percorso); break;
        case 7: RecInCxxoEOD(f, m, e); break;
        default: break;
      }
    }
  } catch (...) {
    // A data file that could not be written fails the whole update file (the journal knows it):
    // the failure goes on to the file's application, which rolls it back. Any other failure is
    // this security's own.
    if (TransazioneFallita()) throw;
    GestioneErrore("AGGIO_ElaboraDati (" + percorso + ")");
    MostraErrore(TestoLingua(53) + percorso);
  }
}

void Consegna(BufferBarre& b, const std::string& ticker) {
  // Only the folders that hold the ticker are searched, in folder order.
  for (const int32_t m : CartelleConSimbolo(ticker)) {
    if (m < 1 || m > NumCartelle()) continue;
    const int32_t e = EOD_RicercaTit(m, ticker);
    if (e > 0) ElaboraDati(b, m, static_cast<int16_t>(e));
  }
}

}  // namespace
