// The pending-file list, the line cipher and the processing of one text update file.
//
// Behaviour worth knowing:
// - A line of an update file ends only at CR LF. The cipher can turn a plain byte into CR or LF,
//   so splitting at a lone one would cut an enciphered line in two and decipher both halves wrong.
// - A bar line whose date is not a calendar day is skipped with a log line, never buffered.
// - A file is applied line by line after the update run has judged it whole (GiudizioFile.h): a
//   line that the judge finds invalid, and a line whose command fails for a reason of its own, can
//   never be applied: it is logged, posted as an error report and passed over, counted in
//   Stato().ScartiFileCorrente, and the lines after it go on. A failure of a store (the file's
//   transaction failed) fails the whole file instead, which the update run then rolls back.
// - A last line without CR LF is a line; a lone Ctrl-Z after the last line end is no line.
// - CvtNum reads a single "-" as the sign, so "-5" is -5; two make the value 0.
// - Update files are listed by name comparing character codes, the order of their keys
//   (ElencaFileProgramma); names beginning with "." are the hidden files of this platform and are
//   not listed.
#include "update/EOD_Elab.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "database/EOD_Tit.h"
#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "update/EOD_Comandi.h"
#include "update/EOD_ElabStoric.h"
#include "update/GiudizioFile.h"

namespace {

std::string UltimoTicker_ = "*";

// The name less its last n characters (UTF-8 characters); raises when it has fewer.
std::string TogliUltimi(const std::string& nome, int n) {
  size_t fine = nome.size();
  for (int k = 0; k < n; ++k) {
    if (fine == 0) Solleva(5, "CaricaListFile", "Argomento o chiamata di routine non valida: " + nome);
    --fine;
    while (fine > 0 && (static_cast<unsigned char>(nome[fine]) & 0xC0) == 0x80) --fine;
  }
  return nome.substr(0, fine);
}

// XOR of every byte with the key letters in turn, the key starting again on every line.
std::string Cifra(const std::string& riga, const char* sorgente) {
  const std::string& chiave = Stato().ChiaveCodifica;
  if (chiave.empty()) Solleva(5, sorgente, "Chiave di codifica mancante");
  std::string uscita(riga);
  // By runs of the key's length, each against the whole key eight bytes at a time.
  const size_t n = chiave.size();
  for (size_t inizio = 0; inizio < uscita.size(); inizio += n) {
    char* c = uscita.data() + inizio;
    const size_t quanti = std::min(n, uscita.size() - inizio);
    size_t k = 0;
    for (; k + 8 <= quanti; k += 8) {
      uint64_t a, b;
      std::memcpy(&a, c + k, 8);
      std::memcpy(&b, chiave.data() + k, 8);
      a ^= b;
      std::memcpy(c + k, &a, 8);
    }
    for (; k < quanti; ++k)
      c[k] = static_cast<char>(static_cast<unsigned char>(c[k]) ^ static_cast<unsigned char>(chiave[k]));
  }
  return uscita;
}

// While a file is applied the message loop runs after its first line and then whenever this many
// milliseconds have passed since it last ran: often enough that the window stays responsive and
// a stop press is seen at once, seldom enough that redrawing the window (the status text, the
// progress bar, the maintenance list) after every line does not make the run in the window many
// times slower than the same run without one.
constexpr uint32_t kIntervalloCedi = 50;

int32_t Limita32(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); }

void PBAggiornaLocale() {
  const StatoProgramma& s = Stato();
  if (s.PBTotale <= 0) return;
  double p = 100.0 * s.PBValore / s.PBTotale;
  Finestra().ImpostaProgresso(static_cast<int>(std::clamp(p, 0.0, 100.0)));
}

}  // namespace

std::string CodificaRiga(const std::string& riga) { return Cifra(riga, "CodificaRiga"); }

std::string CodificaRigaSicura(const std::string& riga) {
  std::string cifrata = CodificaRiga(riga);
  if (cifrata.find("\r\n") != std::string::npos)
    Solleva(8762, "CodificaRiga",
            "Riga non memorizzabile (la codifica contiene CR LF): " + DaWindows1252(riga));
  return cifrata;
}

std::string DecodeF(const std::string& riga) {
  try {
    return Cifra(riga, "DecodeF");
  } catch (...) {
    GestioneErrore("DecodeF");
    Solleva(8762, "DecodeF", "Errore in fase di decodifica: " + DaWindows1252(riga));
  }
}

bool EFileAggiornamentoEOD(const std::string& nome) {
  std::string m = Maiuscole(nome);
  return FinisceCon(m, "STT") || FinisceCon(m, "STL");
}

bool EFileAggiornamentoID(const std::string& nome) { return FinisceCon(Maiuscole(nome), ".HEX"); }

std::vector<VoceCartella> ElencaFileProgramma() {
  std::vector<VoceCartella> voci = ElencaCartella(CartellaProgramma());
  std::erase_if(voci, [](const VoceCartella& v) { return !v.file || v.nome.empty() || v.nome[0] == '.'; });
  std::stable_sort(voci.begin(), voci.end(), [](const VoceCartella& a, const VoceCartella& b) { return a.nome < b.nome; });
  return voci;
}

int32_t CaricaListFile() {
  StatoProgramma& s = Stato();
  IFinestraPrincipale& f = Finestra();
  try {
    f.SvuotaElencoFile();
    int32_t contati = 0;
    int64_t totaleEOD = 0;
    const std::vector<VoceCartella> voci = ElencaFileProgramma();
    for (const VoceCartella& v : voci) {
      if (!EFileAggiornamentoEOD(v.nome)) continue;
      totaleEOD += static_cast<int64_t>(v.dimensione);
      f.AggiungiElencoFile(TogliUltimi(v.nome, 4) + "\tEOD");
      ++contati;
    }
    s.TotaleByteHEX = 0;
    int64_t totaleHEX = 0;
    for (const VoceCartella& v : voci) {
      if (!EFileAggiornamentoID(v.nome)) continue;
      totaleHEX += static_cast<int64_t>(v.dimensione) + 1;
      s.TotaleByteHEX = Limita32(totaleHEX);
      f.AggiungiElencoFile(TogliUltimi(v.nome, 4) + "\tID");
      ++contati;
    }
    f.ImpostaEtichettaFile((contati > 0 ? std::to_string(contati) : TestoLingua(1)) + TestoLingua(2));
    return Limita32(totaleEOD);
  } catch (...) {
    GestioneErrore("CaricaListFile");
    MostraErrore(TestoLingua(54));
    return 0;
  }
}

LettoreRighe::LettoreRighe(const std::string& percorso) : percorso_(percorso) {
  file_ = std::fopen(percorso.c_str(), "rb");
  if (!file_) throw ErroreDiSistema(errno, "ElaboraFile");
}

bool LettoreRighe::Leggi(std::string& riga) {
  riga.clear();
  if (!file_) return false;
  // The file is read in large blocks; a line is cut out of the block at its CR LF, one that
  // runs past the block's end is completed from the next.
  bool letto = false;
  bool lunga = false;  // the line reached MassimaRiga: its stored bytes are only its start
  char ultimo = 0;     // the line's last byte so far
  for (;;) {
    if (inizio_ == buffer_.size()) {
      buffer_.resize(1 << 16);
      const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      buffer_.resize(n);
      inizio_ = 0;
      if (n == 0) {
        if (std::ferror(file_)) throw ErroreDiSistema(EIO, "ElaboraFile");
        // A lone Ctrl-Z after the last line end is the end-of-file mark of old DOS programs, no line.
        if (letto && riga == "\x1a") {
          riga.clear();
          return false;
        }
        return letto;
      }
    }
    letto = true;
    const char* base = buffer_.data();
    const char* lf = static_cast<const char*>(std::memchr(base + inizio_, '\n', buffer_.size() - inizio_));
    const size_t fine = lf ? static_cast<size_t>(lf - base) : buffer_.size();
    // Of a line that runs on, only its first MassimaRiga bytes are kept.
    if (fine > inizio_) {
      const size_t quanti = fine - inizio_, spazio = MassimaRiga - std::min(riga.size(), MassimaRiga);
      if (quanti > spazio) lunga = true;
      riga.append(base + inizio_, std::min(quanti, spazio));
      ultimo = base[fine - 1];
    }
    inizio_ = lf ? fine + 1 : fine;
    if (!lf) continue;
    if (ultimo == '\r') {
      if (!lunga) riga.pop_back();
      return true;
    }
    // A lone LF is data.
    if (riga.size() < MassimaRiga) riga.push_back('\n');
    else lunga = true;
    ultimo = '\n';
  }
}

void LettoreRighe::Chiudi() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

const std::vector<ComandoAggiornamento>& TabellaComandi() {
  static const std::vector<ComandoAggiornamento> tabella = {
      {"*/VERSI/*", ElaboraVERSI, "ElaboraVERSI", 15}, {"*/CREAT/*", ElaboraCREAT, "ElaboraCREAT", 11},
      {"*/CHECK/*", ElaboraCHECK, "ElaboraCHECK", 5},  {"*/RINOM/*", ElaboraRINOM, "ElaboraRINOM", 11},
      {"*/INSER/*", ElaboraINSER, "ElaboraINSER", 15}, {"*/DELET/*", ElaboraDELET, "ElaboraDELET", 11},
      {"*/MODFY/*", ElaboraMODFY, "ElaboraMODFY", 11}, {"*/SPLIT/*", ElaboraSPLIT, "ElaboraSPLIT", 11},
      {"*/TOGLI/*", ElaboraTOGLI, "ElaboraTOGLI", 11}, {"*/TOLGO/*", ElaboraTOLGO, "ElaboraTOLGO", 11},
      {"*/CNOME/*", ElaboraCNOME, "ElaboraCNOME", 11}, {"*/CTICK/*", ElaboraCTICK, "ElaboraCTICK", 11},
      {"*/PRUNE/*", ElaboraPRUNE, "ElaboraPRUNE", 4},  {"*/IMPIA/*", ElaboraIMPIA, "ElaboraIMPIA", 6},
  };
  return tabella;
}

const ComandoAggiornamento* CercaComando(std::string_view riga) {
  const std::string_view testa = riga.substr(0, 9);
  for (const ComandoAggiornamento& c : TabellaComandi())
    if (testa == c.parola) return &c;
  return nullptr;
}

const std::string& UltimoTicker() { return UltimoTicker_; }

namespace {

// Logs a line of the file that can never be applied, posts it as an error report, and counts it:
// the file is then applied without it.
void RigaScartata(const std::string& percorso, uint64_t numero, const std::string& riga, const std::string& motivo) {
  try {
    Solleva(8762, "",
            "Riga " + std::to_string(numero) + " di " + percorso + " non applicabile (" + motivo +
                "), tralasciata: " + DaWindows1252(riga));
  } catch (...) {
    GestioneErrore("ElaboraFile");
  }
  ++Stato().ScartiFileCorrente;
}

// True when the failure being handled fails the whole file: a store that could not be written
// (the file's transaction failed) or no memory. Any other failure of a line is the line's own.
bool FallisceIlFile() {
  if (TransazioneFallita()) return true;
  auto e = ErroreCorrente();
  return e && e->Numero == 7;
}

}  // namespace

bool ElaboraFile(const std::string& percorso, bool righeNonValide) {
  StatoProgramma& s = Stato();
  // Each folder is listed once for the whole file, however many securities it holds, and the
  // maintenance report gets the file's lines by one write.
  CatalogoCartelle catalogo;
  RaccoltaManutenzioni raccolta;
  // The data file of a security that the file adds is written once, with its first bar, not empty
  // first and then again; what is still to be written is written before any other command and at
  // the end of the file, and before the update run writes the MASTER files back in any case.
  RinvioFileDati rinvio;
  try {
    AGGIO_AzzeraBarre();
    UltimoTicker_ = "*";
    LettoreRighe lettore(percorso);
    std::string riga;
    uint64_t numero = 0;
    bool ceduto = false;
    uint32_t ultimaCessione = 0;
    while (s.AggiornamentoInCorso && lettore.Leggi(riga)) {
      ++numero;
      // The line counts with its CR LF, as the progress total (the files' sizes) does, so the
      // bar reaches 100 % with the last line.
      if (!s.ModalitaTalvini) {
        s.PBValore += static_cast<float>(riga.size() + 2);
        PBAggiornaLocale();
      }
      const std::string chiara = DecodeF(riga);
      std::string motivo;
      if (righeNonValide && RigaNonValida(chiara, &motivo)) {
        RigaScartata(percorso, numero, chiara, motivo);
      } else {
        try {
          ElaboraRiga(chiara);
        } catch (...) {
          if (FallisceIlFile()) throw;
          RigaScartata(percorso, numero, chiara, "comando non eseguibile");
          // The bars buffered around the failed line start again with the next line.
          AGGIO_AzzeraBarre();
          UltimoTicker_ = "*";
        }
      }
      // A store that could not be written fails the file even where the code that met the failure
      // went on: the lines after it are not applied.
      if (TransazioneFallita()) Solleva(8762, "ElaboraFile", "archivio non scritto: " + CausaTransazioneFallita().descrizione);
      if (!ceduto || ContaTick() - ultimaCessione >= kIntervalloCedi) {
        Cedi();
        ceduto = true;
        ultimaCessione = ContaTick();
      }
    }
    lettore.Chiudi();
    if (Barre().NumBarreTick > 0) AFA();
    EOD_TIT_ScriviFileRinviati();
    if (TransazioneFallita()) Solleva(8762, "ElaboraFile", "archivio non scritto: " + CausaTransazioneFallita().descrizione);
    return true;
  } catch (...) {
    GestioneErrore("ElaboraFile");
    Solleva(8762, "ElaboraFile", "Errore durante l'elaborazione del file: " + percorso);
  }
}

void ElaboraRiga(const std::string& riga) {
  // Every command and every line to skip begins with "*"; a bar line goes straight on.
  if (riga.empty() || riga[0] != '*') {
    ElaboraRigaDati(riga);
    return;
  }
  if (const ComandoAggiornamento* c = CercaComando(riga)) {
    // The bars of the lines before the command are placed first (a SPLIT then finds the bar of
    // its date), and the bars after it start a buffer of their own.
    if (Barre().NumBarreTick > 0) AFA();
    Barre().NumBarreTick = 0;
    UltimoTicker_ = "*";
    // Only INSER adds securities without reading or writing a data file or a MASTER.
    if (c->gestore != ElaboraINSER) EOD_TIT_ScriviFileRinviati();
    c->gestore(riga);
    return;
  }
  if (riga.compare(0, 2, "**") == 0 || riga.compare(0, 2, "*/") == 0) return;
  ElaboraRigaDati(riga);
}

void ElaboraRigaDati(const std::string& riga) {
  RecordTick corrente = AGGIO_InterpretaRiga(riga);
  if (!corrente.Ticker.empty() && !DataBarraLeggibile(corrente.Data)) {
    ScriviLog("Riga dati con data non valida ignorata: " + DaWindows1252(riga));
    return;
  }
  if (corrente.Ticker != UltimoTicker_) {
    AFA();
    Barre().NumBarreTick = 0;
    AGGIO_AccodaBarra(corrente);
    Finestra().ImpostaTestoStato(DaWindows1252(corrente.Ticker));
  } else {
    AGGIO_AccodaBarra(corrente);
  }
  UltimoTicker_ = corrente.Ticker;
}

void ElaboraCampo(const std::string& riga, std::vector<std::string>& campi) {
  try {
    for (std::string& c : campi) c.clear();
    const size_t n = campi.empty() ? 0 : campi.size() - 1;
    size_t f = 1;
    for (char c : riga) {
      if (c == '\t' || c == ',') {
        ++f;
      } else {
        if (f > n) Solleva(9, "ElaboraCampo", "Indice non compreso nell'intervallo");
        campi[f].push_back(c);
      }
    }
  } catch (...) {
    GestioneErrore("ElaboraCampo");
    Solleva(8762, "ElaboraCampo", "Impossibile suddividere in campi: " + DaWindows1252(riga));
  }
}

double CvtNum(const std::string& testo) {
  try {
    int meno = 0, punti = 0;
    std::string intera, decimale;
    for (char c : testo) {
      if (c >= '0' && c <= '9') {
        (punti ? decimale : intera).push_back(c);
      } else if (c == '-') {
        ++meno;
      } else if (c == '.') {
        ++punti;
      } else if (c == ' ' || c == ',') {
      } else {
        return 0;
      }
    }
    if (meno > 1 || punti > 1) return 0;
    double v = 0;
    for (char c : intera) v = v * 10 + (c - '0');
    double d = 0;
    for (char c : decimale) d = d * 10 + (c - '0');
    if (!decimale.empty()) v += d / std::pow(10.0, static_cast<double>(decimale.size()));
    if (!std::isfinite(v)) Solleva(6, "CvtNum", "Overflow");
    return meno ? -v : v;
  } catch (...) {
    GestioneErrore("CvtNum");
    Solleva(8762, "CvtNum", "Impossibile interpretare il numero: " + DaWindows1252(testo));
  }
}
