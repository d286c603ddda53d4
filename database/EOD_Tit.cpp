// Placing a new end-of-day security. See the header for what it does and the behaviour worth
// knowing.
#include "database/EOD_Tit.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "database/EOD_Master.h"
#include "database/ID_Master.h"
#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace {

CartellaMaster& Cartella(int32_t m) {
  if (m < 1 || m > NumCartelle()) throw std::out_of_range("cartella " + std::to_string(m));
  return Cartelle()[static_cast<size_t>(m)];
}

// Entries 1 to the count that the folder really holds.
int32_t Conta(const CartellaMaster& c) {
  return std::max<int32_t>(0, std::min<int32_t>(c.Testata.NumeroVoci, static_cast<int32_t>(c.Voci.size()) - 1));
}

std::array<bool, 256> NumeriUsati(const CartellaMaster& c) {
  std::array<bool, 256> usato{};
  for (int32_t e = 1; e <= Conta(c); ++e) usato[c.Voci[static_cast<size_t>(e)].NumeroFile] = true;
  return usato;
}

// The next number above the header's highest that no entry uses, recorded as the new highest;
// the lowest free number once none is left up to 255.
int32_t NuovoNumeroFile(int32_t m) {
  CartellaMaster& c = Cartella(m);
  if (c.Testata.MassimoFile < MassimoTitoliCartella) {
    auto usato = NumeriUsati(c);
    for (int32_t n = std::max<int32_t>(c.Testata.MassimoFile, 0) + 1; n <= MassimoTitoliCartella; ++n)
      if (!usato[static_cast<size_t>(n)]) {
        c.Testata.MassimoFile = static_cast<int16_t>(n);
        return n;
      }
  }
  return RicercaFileLibero(m);
}

// The leading decimal digits of the text as a number; 0 without digits.
int32_t SuffissoDa(std::string_view resto) {
  int64_t n = 0;
  for (char ch : resto) {
    if (ch < '0' || ch > '9') break;
    n = std::min<int64_t>(n * 10 + (ch - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(n);
}

// The data files noted to be written later (see RinvioFileDati): for each folder, a mark for each
// entry whose file is not written yet.
struct Rinvii {
  int ambiti = 0;
  size_t quanti = 0;
  std::vector<std::vector<bool>> voci;
};

Rinvii& IRinvii() {
  static Rinvii r;
  return r;
}

void Nota(int32_t m, int32_t e) {
  Rinvii& r = IRinvii();
  if (r.voci.size() <= static_cast<size_t>(m)) r.voci.resize(static_cast<size_t>(m) + 1);
  std::vector<bool>& v = r.voci[static_cast<size_t>(m)];
  if (v.size() <= static_cast<size_t>(e)) v.resize(static_cast<size_t>(e) + 1, false);
  if (!v[static_cast<size_t>(e)]) ++r.quanti;
  v[static_cast<size_t>(e)] = true;
}

void Dimentica(int32_t m, int32_t e) {
  Rinvii& r = IRinvii();
  std::vector<bool>& v = r.voci[static_cast<size_t>(m)];
  v[static_cast<size_t>(e)] = false;
  if (--r.quanti == 0) r.voci.clear();
}

// The data file nomeDati of the folder (no trailing "/") written with the bytes: a file of that
// name left over is replaced by one rename; with none there the file is simply created.
void ScriviFileNuovo(const std::string& cartella, const std::string& nomeDati, std::string_view byte) {
  auto esistente = TrovaNelCatalogo(cartella, nomeDati, false);
  bool creato = false;
  EsitoSistema esito;
  if (!esistente) esito = CreaFileNuovo(cartella + "/" + nomeDati, byte, creato);
  if (esito && !creato) esito = ScriviFileSostituendo(esistente ? *esistente : cartella + "/" + nomeDati, byte);
  if (!esito) SollevaSistema(esito);
}

void ScriviFileDi(int32_t m, int32_t e, std::string_view byte) {
  const CartellaMaster& c = Cartella(m);
  if (e < 1 || static_cast<size_t>(e) >= c.Voci.size()) throw std::out_of_range("voce " + std::to_string(e));
  ScriviFileNuovo(c.Percorso.substr(0, c.Percorso.size() - 1),
                  "F" + std::to_string(c.Voci[static_cast<size_t>(e)].NumeroFile) + ".DAT", byte);
}

std::string SimboloDi(int32_t m, int32_t e) {
  try {
    return Spazi(Cartella(m).Voci.at(static_cast<size_t>(e)).Simbolo);
  } catch (...) {
    return "";
  }
}

// The entry out of the folder in memory and out of the index, the entries after it moved down.
void TogliVoce(int32_t m, int32_t e) {
  CartellaMaster& c = Cartella(m);
  if (e < 1 || e > Conta(c)) return;
  c.Voci.erase(c.Voci.begin() + e);
  c.Testata.NumeroVoci = static_cast<int16_t>(c.Testata.NumeroVoci - 1);
  TogliLista(m, e);
}

std::string DatiVuoti() { return CodificaTestataDat(TestataDat{}, LunghezzaBarra); }

}  // namespace

int32_t RicercaFileLibero(int32_t m) {
  auto usato = NumeriUsati(Cartella(m));
  for (int32_t n = 1; n <= MassimoTitoliCartella; ++n)
    if (!usato[static_cast<size_t>(n)]) return n;
  return -1;
}

int32_t RicercaMasterCodeMax(const std::string& nomeBase, int32_t& m, int32_t& suffisso) {
  try {
    int32_t migliore = -1, risultato = -1;
    const size_t l = nomeBase.size();
    for (int32_t i = 1; i <= NumCartelle(); ++i) {
      const CartellaMaster& c = Cartelle()[static_cast<size_t>(i)];
      if (c.Nome.size() < l || !UgualeSenzaMaiuscole(std::string_view(c.Nome).substr(0, l), nomeBase)) continue;
      // Only the folder itself and its numbered overflow folders belong to its family: the
      // folder AZIONIESTERE is no overflow folder of AZIONI.
      const std::string_view resto = std::string_view(c.Nome).substr(l);
      if (resto.find_first_not_of("0123456789") != std::string_view::npos) continue;
      int32_t s = SuffissoDa(resto);
      if (s > migliore) {
        m = i;
        risultato = c.Testata.NumeroVoci;
        migliore = s;
      }
    }
    suffisso = migliore;
    return risultato;
  } catch (...) {
    GestioneErrore("RicercaMasterCodeMax");
    Solleva(8766, "RicercaMasterCodeMax", Maiuscole(nomeBase));
  }
}

int32_t ControllaMasterMax(int32_t m, const std::string& nome, int32_t& numeroFile) {
  std::string cartella = nome;
  try {
    if (Cartella(m).Testata.NumeroVoci >= MassimoTitoliCartella) {
      int32_t scelta = m, suffisso = -1;
      int32_t conta = RicercaMasterCodeMax(nome, scelta, suffisso);
      if (conta >= 0 && conta < MassimoTitoliCartella) {
        m = scelta;
      } else {
        cartella = nome + std::to_string(std::max<int32_t>(suffisso, 0) + 1);
        std::string relativo = cartella;
        std::replace(relativo.begin(), relativo.end(), '\\', '/');
        const std::string percorso = Stato().TCartella + "/" + relativo + "/";
        if (!RecurseMkDir(percorso.substr(0, percorso.size() - 1))) return -1;
        if (!CreaMaster(percorso)) {
          MostraErrore(percorso + TestoLingua(56));
          return -1;
        }
        ScriviLog("MASTER: nuova cartella creata --> " + percorso);
        CartellaMaster nuova;
        nuova.Percorso = percorso;
        nuova.Nome = cartella;
        nuova.Voci.resize(1);
        Cartelle().push_back(std::move(nuova));
        m = NumCartelle();
      }
    }
    numeroFile = NuovoNumeroFile(m);
    return m;
  } catch (...) {
    GestioneErrore("ControllaMasterMax");
    Solleva(8766, "ControllaMasterMax", cartella);
  }
}

int32_t EOD_TIT_Aggiungi(std::string& simbolo, const std::string& nome, int32_t& m, float data) {
  try {
    int32_t numeroFile = -1;
    // Folder 0 is no folder: it is refused like a placement that failed.
    if (m >= 1) m = ControllaMasterMax(m, Cartella(m).Nome, numeroFile);
    if (m < 1 || numeroFile < 1) {
      ScriviLog("INSER (EOD_TIT_Aggiungi): Impossibile aggiungere " + nome + " (master=" + std::to_string(m) +
                ", file=" + std::to_string(numeroFile) + ")");
      return 0;
    }
    CartellaMaster& c = Cartella(m);
    if (c.Testata.NumeroVoci > MassimoTitoliCartella - 1) {
      ScriviLog("INSER (EOD_TIT_Aggiungi): Raggiunti i " + std::to_string(MassimoTitoliCartella) + " titoli in " +
                c.Percorso);
      return 0;
    }
    simbolo = Maiuscole(simbolo);
    RecordMaster r;
    r.NumeroFile = static_cast<uint8_t>(numeroFile);
    r.LunghezzaRecord = static_cast<uint8_t>(LunghezzaBarra);
    r.NumeroCampi = 7;
    r.Nome = NomeLargo(nome, 16);
    r.PrimaData = r.UltimaData = data;
    r.Periodicita = 'D';
    r.BaseTempo = 0;
    r.Simbolo = TestoLargo(simbolo, 14);

    // The empty data file first, unless it is to be written later with its first bar.
    const bool rinvia = IRinvii().ambiti > 0;
    if (!rinvia)
      ScriviFileNuovo(c.Percorso.substr(0, c.Percorso.size() - 1), "F" + std::to_string(numeroFile) + ".DAT",
                      DatiVuoti());

    const int32_t e = Conta(c) + 1;
    c.Testata.NumeroVoci = static_cast<int16_t>(e);
    c.Voci.resize(static_cast<size_t>(e) + 1);
    c.Voci[static_cast<size_t>(e)] = std::move(r);
    AddaLista(Spazi(c.Voci[static_cast<size_t>(e)].Simbolo), m, e);
    if (rinvia) Nota(m, e);
    return e;
  } catch (...) {
    GestioneErrore("EOD_TIT_Aggiungi");
    Solleva(8766, "EOD_TIT_Aggiungi", "Impossibile aggiungere il titolo " + simbolo);
  }
}

RinvioFileDati::RinvioFileDati() { ++IRinvii().ambiti; }

RinvioFileDati::~RinvioFileDati() {
  if (IRinvii().ambiti > 1) {
    --IRinvii().ambiti;
    return;
  }
  try {
    EOD_TIT_ScriviFileRinviati();
  } catch (...) {
    GestioneErrore("RinvioFileDati");
  }
  IRinvii() = Rinvii{};
}

bool EOD_TIT_FileRinviato(int32_t m, int32_t e) {
  const Rinvii& r = IRinvii();
  if (r.quanti == 0 || m < 0 || e < 0 || static_cast<size_t>(m) >= r.voci.size()) return false;
  const std::vector<bool>& v = r.voci[static_cast<size_t>(m)];
  return static_cast<size_t>(e) < v.size() && v[static_cast<size_t>(e)];
}

void EOD_TIT_ScriviFileRinviato(int32_t m, int32_t e, std::string_view byte) {
  if (!EOD_TIT_FileRinviato(m, e)) return;
  try {
    ScriviFileDi(m, e, byte);
  } catch (...) {
    GestioneErrore("EOD_TIT_ScriviFileRinviato");
    Solleva(8766, "EOD_TIT_ScriviFileRinviato", "Impossibile scrivere il file dati del titolo " + SimboloDi(m, e));
  }
  Dimentica(m, e);
}

void EOD_TIT_ScriviFileRinviati(int32_t solo) {
  Rinvii& r = IRinvii();
  if (r.quanti == 0) return;
  const std::string vuoto = DatiVuoti();
  std::string falliti;
  // From the last entry of each folder back: an entry taken out moves down only those after it,
  // which are written already.
  for (int32_t m = static_cast<int32_t>(r.voci.size()) - 1; m >= 1 && r.quanti > 0; --m) {
    if (solo > 0 && m != solo) continue;
    for (int32_t e = static_cast<int32_t>(r.voci[static_cast<size_t>(m)].size()) - 1; e >= 1; --e) {
      if (!EOD_TIT_FileRinviato(m, e)) continue;
      const std::string simbolo = SimboloDi(m, e);
      try {
        ScriviFileDi(m, e, vuoto);
      } catch (...) {
        GestioneErrore("EOD_TIT_ScriviFileRinviati");
        try {
          ScriviLog("INSER (EOD_TIT_Aggiungi): file dati di " + simbolo + " non scritto in " +
                    Cartella(m).Percorso + ", titolo non aggiunto");
          TogliVoce(m, e);
        } catch (...) {
        }
        falliti += (falliti.empty() ? "" : ", ") + simbolo;
      }
      Dimentica(m, e);
      if (r.quanti == 0) break;
    }
  }
  if (!falliti.empty()) Solleva(8766, "EOD_TIT_ScriviFileRinviati", "Impossibile aggiungere i titoli " + falliti);
}

RecordBarra EOD_TIT_LeggiUltimoDato(FileDati& f) {
  try {
    uint64_t record = f.Lunghezza() / LunghezzaBarra;
    if (record < 2) return RecordBarra{};
    return DecodificaRecordBarra(f.Leggi((record - 1) * LunghezzaBarra, LunghezzaBarra));
  } catch (...) {
    GestioneErrore("EOD_TIT_LeggiUltimoDato");
    Solleva(8766, "EOD_TIT_LeggiUltimoDato", "Errore durante la lettura dell'ultimo dato");
  }
}

RecordBarra EOD_TIT_LeggiPrimoDato(FileDati& f) {
  try {
    if (f.Lunghezza() < 2 * LunghezzaBarra) return RecordBarra{};
    RecordBarra r = DecodificaRecordBarra(f.Leggi(LunghezzaBarra, LunghezzaBarra));
    if (r.Data < 0) r.Data = 0;
    return r;
  } catch (...) {
    GestioneErrore("EOD_TIT_LeggiPrimoDato");
    Solleva(8766, "EOD_TIT_LeggiPrimoDato", "Errore durante la lettura del primo dato");
  }
}

int32_t EOD_TIT_NumeroRecord(FileDati& f) {
  // A file shorter than its header reads as zeros where it ends.
  std::string b = f.Leggi(0, static_cast<size_t>(std::min<uint64_t>(f.Lunghezza(), 4)));
  b.resize(4, '\0');
  return LongDaWord(LeggiI16(b, 2));
}
