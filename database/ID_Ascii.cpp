// The intraday text store. See the header for what it does and where it departs from the
// original.
#include "database/ID_Ascii.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "database/ID_Aggio.h"
#include "database/ID_Record.h"
#include "database/mFormati.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t R = LunghezzaBarraID;

std::string Temporaneo(const std::string& percorso) { return percorso.substr(0, percorso.size() - 3) + "tmp"; }

void TogliTemporaneo(const std::string& percorso) {
  std::error_code ec;
  fs::remove(Temporaneo(percorso), ec);
}

// Renames the complete temporary file over the text file.
void Sostituisci(const std::string& percorso) {
  EsitoSistema esito = SostituisciFile(Temporaneo(percorso), percorso);
  if (!esito) SollevaSistema(esito);
}

std::string Generale(float v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 7);
  std::string s(b, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

bool LeggiRiga(std::istream& f, std::string& riga) {
  if (!std::getline(f, riga)) return false;
  if (!riga.empty() && riga.back() == '\r') riga.pop_back();
  return true;
}

// The block's bars (IEEE) from the update file's position, cut to those present.
std::vector<i_d_d> LeggiBlocco(std::istream& file) {
  const int32_t barre = BarreBlocco(file);
  std::vector<i_d_d> b;
  b.reserve(static_cast<size_t>(barre));
  for (int32_t k = 0; k < barre && LeggiBarraHH(file, RecAggID()); ++k) b.push_back(RecAggID());
  return b;
}

bool Prima(const i_d_d& a, const i_d_d& b) { return DopoID(b, a); }

// Every line of the store ends with CR LF; a last line without its line end was cut by a run
// that ended while appending. It is removed before the block is placed (the update file, kept
// after such a run, brings its bar again).
void TogliRigaTroncata(const std::string& percorso) {
  std::ifstream f(percorso, std::ios::binary | std::ios::ate);
  if (!f) return;
  const long long n = static_cast<long long>(f.tellg());
  if (n <= 0) return;
  long long da = n;
  char c = 0;
  while (da > 0) {
    f.seekg(da - 1);
    f.get(c);
    if (c == '\n') break;
    --da;
  }
  if (da == n) return;
  f.close();
  std::error_code ec;
  fs::resize_file(percorso, static_cast<uintmax_t>(da), ec);
  if (ec) throw fs::filesystem_error("riga troncata", percorso, ec);
  ScriviLog("ElaboraDatiAscii: tolta l'ultima riga di " + percorso + ", troncata (" + std::to_string(n - da) +
            " byte senza fine riga)");
}

}  // namespace

std::optional<std::string> PercorsoAscii(const std::string& cartella, const std::string& nome) {
  std::string n = Spazi(nome);
  std::string motivo = "nome vuoto o con separatori";
  std::optional<std::string> p;
  if (!n.empty() && n.find('/') == std::string::npos && n.find('\\') == std::string::npos && n != "." && n != "..") {
    std::string base = cartella;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    p = PercorsoConfinato(base, n + ".txt", &motivo);
  }
  if (!p) ScriviLog("Nome di titolo rifiutato come file ASCII: [" + n + "] (" + motivo + ")");
  return p;
}

std::string HexToString(const i_d_d& r) {
  try {
    std::string s = TestoDaDataMS(r.Data) + "\t" + TestoDaOraMS(r.Ora) + "\t" + Generale(r.Apertura) + "\t" +
                    Generale(r.Massimo) + "\t" + Generale(r.Minimo) + "\t" + Generale(r.Chiusura) + "\t" +
                    std::to_string(std::llround(static_cast<double>(r.Volume)));
    for (char& c : s)
      if (c == ',') c = '.';
    return s;
  } catch (...) {
    GestioneErrore("HexToString");
    Solleva(8765, "HexToString", "Impossibile convertire un i_d_d in stringa");
  }
}

std::string NormalizzaSpazi(const std::string& testo) {
  std::string s = testo;
  for (int passo = 0; passo < 4; ++passo) {
    std::string t;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') {
        t += ' ';
        ++i;
      } else {
        t += s[i];
      }
    }
    s = t;
  }
  for (char& c : s)
    if (c == ' ') c = '\t';
  return s;
}

i_d_d StringToHex(const std::string& riga) {
  try {
    std::vector<std::string> campi = DividiCampi(riga, '\t');
    if (campi.size() != 7) campi = DividiCampi(NormalizzaSpazi(riga), '\t');
    if (campi.size() < 7) throw std::runtime_error("campi mancanti");
    i_d_d r;
    r.Data = DataMSDaAAAAMMGG(campi[0]);
    r.Ora = OraMSDaTesto(campi[1]);
    r.Apertura = static_cast<float>(ValoreTesto(campi[2]));
    r.Massimo = static_cast<float>(ValoreTesto(campi[3]));
    r.Minimo = static_cast<float>(ValoreTesto(campi[4]));
    r.Chiusura = static_cast<float>(ValoreTesto(campi[5]));
    std::string v = campi[6];
    auto bianco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!v.empty() && bianco(v.back())) v.pop_back();
    size_t i = 0;
    while (i < v.size() && bianco(v[i])) ++i;
    v = v.substr(i);
    for (char& c : v)
      if (c == ',') c = '.';
    double volume = 0;
    auto [fine, ec] = std::from_chars(v.data(), v.data() + v.size(), volume);
    if (v.empty() || ec != std::errc{} || fine != v.data() + v.size()) throw std::runtime_error("volume");
    r.Volume = static_cast<float>(volume);
    return r;
  } catch (...) {
    GestioneErrore("StringToHex");
    Solleva(8765, "StringToHex", "Impossibile convertire la stringa [" + riga + "]");
  }
}

i_d_d LeggiUltimoDaAscii(const std::string& percorso) {
  try {
    std::ifstream f(percorso, std::ios::binary | std::ios::ate);
    if (!f) throw std::runtime_error("apertura");
    long long n = static_cast<long long>(f.tellg());
    // Skip the line end(s) that close the file.
    long long pos = n - 1;
    char c = 0;
    while (pos >= 0) {
      f.seekg(pos);
      f.get(c);
      if (c != '\n' && c != '\r') break;
      --pos;
    }
    long long inizio = pos + 1;
    const long long blocco = 4096;
    std::string riga;
    while (inizio > 0) {
      long long da = std::max(0LL, inizio - blocco);
      std::string b(static_cast<size_t>(inizio - da), '\0');
      f.seekg(da);
      f.read(b.data(), static_cast<std::streamsize>(b.size()));
      size_t lf = b.rfind('\n');
      if (lf != std::string::npos) {
        riga = b.substr(lf + 1) + riga;
        break;
      }
      riga = b + riga;
      inizio = da;
    }
    return StringToHex(riga);
  } catch (...) {
    GestioneErrore("LeggiUltimoDaAscii");
    Solleva(8765, "LeggiUltimoDaAscii", "Impossibile leggere l'ultimo dato dal file " + percorso);
  }
}

i_d_d LeggiPrimoDaAscii(const std::string& percorso) {
  try {
    std::ifstream f(percorso, std::ios::binary);
    if (!f) throw std::runtime_error("apertura");
    std::string riga;
    LeggiRiga(f, riga);
    return StringToHex(riga);
  } catch (...) {
    GestioneErrore("LeggiPrimoDaAscii");
    Solleva(8765, "LeggiPrimoDaAscii", "Impossibile leggere il primo dato dal file " + percorso);
  }
}

int32_t RicercaAggAscii(std::istream& file, const std::string& percorso) {
  try {
    std::error_code ec;
    if (!FileExists(percorso) || fs::file_size(percorso, ec) == 0) return 2;
    UltimoDat() = LeggiUltimoDaAscii(percorso);
    PrimoDat() = LeggiPrimoDaAscii(percorso);
    const long long p = static_cast<long long>(file.tellg());
    PrimoBlocco() = LeggiPrimoFilex(p);
    UltimoBlocco() = LeggiUltimoFilex(p, BarreBlocco(file));
    if (DopoID(PrimoBlocco(), UltimoDat())) return 1;
    if (Prima(UltimoBlocco(), PrimoDat())) return 3;
    return 4;
  } catch (...) {
    GestioneErrore("RicercaAggAscii");
    Solleva(8765, "RicercaAggAscii", "Impossibile definire come aggiornare il file " + percorso);
  }
}

int32_t RecAppendAscii(std::istream& file, const std::string& percorso) {
  try {
    std::vector<i_d_d> blocco = LeggiBlocco(file);
    std::string testo;
    for (const i_d_d& r : blocco) testo += HexToString(r) + "\r\n";
    std::ofstream f(percorso, std::ios::binary | std::ios::app);
    f.write(testo.data(), static_cast<std::streamsize>(testo.size()));
    f.close();
    if (!f) throw std::runtime_error("scrittura");
    return static_cast<int32_t>(blocco.size());
  } catch (...) {
    GestioneErrore("RecAppendAscii");
    Solleva(8765, "RecAppendAscii", "Impossibile accodare i dati al file " + percorso);
  }
}

int32_t RecIntestaAsc(std::istream& file, const std::string& percorso) {
  try {
    TogliTemporaneo(percorso);
    std::vector<i_d_d> blocco = LeggiBlocco(file);
    {
      std::ofstream t(Temporaneo(percorso), std::ios::binary | std::ios::trunc);
      for (const i_d_d& r : blocco) t << HexToString(r) << "\r\n";
      std::ifstream f(percorso, std::ios::binary);
      if (!f) throw std::runtime_error("apertura");
      t << f.rdbuf();
      t.close();
      if (!t) throw std::runtime_error("scrittura");
    }
    Sostituisci(percorso);
    return static_cast<int32_t>(blocco.size());
  } catch (...) {
    GestioneErrore("RecIntestaAsc");
    Solleva(8765, "RecIntestaAsc", "Impossibile inserire dati in testa al file " + percorso);
  }
}

int32_t RecInmezzoAsc(std::istream& file, const std::string& percorso) {
  try {
    TogliTemporaneo(percorso);
    std::vector<i_d_d> blocco = LeggiBlocco(file);
    const std::string stato = Finestra().TestoStato();
    int32_t passi = 0, punti = 0, verso = 1, righe = 0;
    bool interrotto = false;
    {
      std::ifstream f(percorso, std::ios::binary);
      if (!f) throw std::runtime_error("apertura");
      std::ofstream t(Temporaneo(percorso), std::ios::binary | std::ios::trunc);
      std::string riga;
      i_d_d vecchia;
      bool haVecchia = false, fineVecchio = false;
      size_t k = 0;
      std::string uscita;
      while (true) {
        if (!haVecchia && !fineVecchio) {
          if (LeggiRiga(f, riga)) vecchia = StringToHex(riga), haVecchia = true;
          else fineVecchio = true;
        }
        if (!haVecchia && k >= blocco.size()) break;
        if (!Stato().AggiornamentoInCorso) {
          interrotto = true;
          break;
        }
        i_d_d presa;
        if (k >= blocco.size()) presa = vecchia, haVecchia = false;
        else if (!haVecchia || Prima(blocco[k], vecchia)) presa = blocco[k++];
        else if (Prima(vecchia, blocco[k])) presa = vecchia, haVecchia = false;
        else presa = blocco[k++], haVecchia = false;  // same date and time: the block's bar wins
        uscita += HexToString(presa);
        uscita += "\r\n";
        ++righe;
        if (uscita.size() > 1 << 16) t << uscita, uscita.clear();
        if (++passi > 2000) {
          passi = 0;
          punti += verso;
          ScriviStato(std::string(static_cast<size_t>(std::max(punti, 0)), '.') + stato);
          if (punti <= 0 || punti > 50) verso = -verso;
          Cedi();
        }
      }
      t << uscita;
      t.close();
      if (!interrotto && !t) throw std::runtime_error("scrittura");
    }
    if (interrotto) {
      TogliTemporaneo(percorso);
      return righe;
    }
    Sostituisci(percorso);
    return righe;
  } catch (...) {
    TogliTemporaneo(percorso);
    GestioneErrore("RecInmezzoAsc");
    Solleva(8765, "RecInmezzoAsc", "Impossibile inserire dati in mezzo al file " + percorso);
  }
}

int32_t ElaboraDatiAscii(std::istream& file, const std::string& cartella, const std::string& nome) {
  try {
    auto percorso = PercorsoAscii(cartella, nome);
    if (!percorso) throw Errore(8765, "ElaboraDatiAscii", "Nome di titolo non valido come file: " + Spazi(nome));
    const int32_t dichiarate = std::max(RecTitoloHH_Old().Conta, 0);
    const int32_t barre = BarreBlocco(file);
    if (barre < dichiarate)
      ScriviLog("ElaboraDatiAscii: il blocco di " + Spazi(nome) + " dichiara " + std::to_string(dichiarate) +
                " barre, il file ne contiene " + std::to_string(barre));
    if (barre == 0) return 0;
    TogliRigaTroncata(*percorso);
    switch (RicercaAggAscii(file, *percorso)) {
      case 1:
      case 2: return RecAppendAscii(file, *percorso);
      case 3: return RecIntestaAsc(file, *percorso);
      default: return RecInmezzoAsc(file, *percorso);
    }
  } catch (...) {
    GestioneErrore("ElaboraDatiAscii");
    return -1;
  }
}

int32_t ASCII_Split(const std::string& percorso) {
  try {
    TogliTemporaneo(percorso);
    const SplitHH& s = RecSplitHH();
    const float D = static_cast<float>(s.Data);
    i_d_d rif;
    bool trovato = false;
    {
      std::ifstream f(percorso, std::ios::binary);
      if (!f) throw std::runtime_error("apertura");
      std::string riga;
      while (LeggiRiga(f, riga)) {
        i_d_d r = StringToHex(riga);
        if (r.Data > D) break;
        rif = r, trovato = true;
      }
    }
    if (!trovato || rif.Data != D || rif.Chiusura == s.Chiusura) return -1;
    int32_t adattate = 0;
    {
      std::ifstream f(percorso, std::ios::binary);
      std::ofstream t(Temporaneo(percorso), std::ios::binary | std::ios::trunc);
      std::string riga;
      while (LeggiRiga(f, riga)) {
        i_d_d r = StringToHex(riga);
        if (r.Data <= D) {
          r.Apertura = Arrotonda(r.Apertura * s.Fattore, 4);
          r.Massimo = Arrotonda(r.Massimo * s.Fattore, 4);
          r.Minimo = Arrotonda(r.Minimo * s.Fattore, 4);
          r.Chiusura = Arrotonda(r.Chiusura * s.Fattore, 4);
          r.Volume = Arrotonda(r.Volume / s.Fattore, 0);
          if (r.Data == D && r.Ora == rif.Ora) r.Chiusura = s.Chiusura;
          ++adattate;
        }
        t << HexToString(r) << "\r\n";
      }
      t.close();
      if (!t) throw std::runtime_error("scrittura");
    }
    Sostituisci(percorso);
    return adattate;
  } catch (...) {
    GestioneErrore("ASCII_Split");
    Solleva(8765, "ASCII_Split", "Impossibile eseguire lo split sul file " + percorso);
  }
}

int32_t ASCII_Togli(const std::string& percorso, int32_t data) {
  try {
    TogliTemporaneo(percorso);
    const float D = static_cast<float>(data);
    int32_t tolte = 0, lette = 0;
    {
      std::ifstream f(percorso, std::ios::binary);
      if (!f) throw std::runtime_error("apertura");
      std::ofstream t(Temporaneo(percorso), std::ios::binary | std::ios::trunc);
      std::string riga;
      while (std::getline(f, riga)) {
        if (++lette % 5001 == 0) Cedi();
        std::string senzaCR = riga;
        if (!senzaCR.empty() && senzaCR.back() == '\r') senzaCR.pop_back();
        if (StringToHex(senzaCR).Data == D) {
          ++tolte;
          continue;
        }
        t << riga << (f.eof() ? "" : "\n");
      }
      t.close();
      if (!t) throw std::runtime_error("scrittura");
    }
    if (tolte == 0) {
      TogliTemporaneo(percorso);
      return 0;
    }
    Sostituisci(percorso);
    return tolte;
  } catch (...) {
    GestioneErrore("ASCII_Togli");
    Solleva(8765, "ASCII_Togli",
            "Imossibile eliminare i dati ASCII del giorno " + DataBreve(static_cast<float>(data)) + " per " +
                Spazi(percorso));
  }
}
