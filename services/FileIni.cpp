// The settings-file engine.
//
// A settings file is read whole as Windows-1252 bytes and parsed line by line; lines end with
// CR LF or a lone LF, and a last line without an end counts too. Lines are classified on the
// bytes (the delimiters "[", "]", "=" and the blank are the same byte in Windows-1252 and ASCII),
// so NUL bytes, very long lines and bytes that are not text pass through a rewrite unchanged; a
// value is decoded to UTF-8 only when it is returned. A rewrite writes every kept line with CR LF.
//
// Behaviour worth knowing:
// - The temporary copy is created whole and in one step (written beside itself and renamed into
//   place) with the mode of the settings file, or 0600 for a new file, since the file may hold the
//   proxy password. The settings file is then replaced by one rename over it; it is never deleted
//   first. The rename is tried up to ten times, a second apart, and each failed attempt is
//   logged with its number. There are no file attributes to clear here.
// - A temporary copy is flushed to the disk before it is renamed over the settings file, so a
//   power cut never leaves a settings file whose bytes did not reach the disk.
// - A settings file that its user may not write (no write permission for the owner, as chmod a-w
//   leaves it, or none for this user) is never replaced: the rename would write it all the same,
//   over the user's protection. The write fails (Permission denied), the file and its mode stay.
// - While the settings file exists it is the settings (but for the copy that a write of this
//   process is replacing it with, see below): a file under the temporary copy's name is never
//   read then, whatever its form or time (a copy cut short, a program's download left by a
//   killed process), and the next write replaces it. Only when the settings file is missing (it was
//   deleted and the rename that was to replace it failed) do readers and writers take the
//   temporary copy, so the next read sees the value and the next write keeps it; and then only
//   when it has the form of the engine's own output (lines ended by CR LF, no empty line, a
//   section line): anything else under that name is logged and set aside as <name>.scartato,
//   never read as the settings.
// - Writes are serialised: the replacement waits yield to the event loop, and a write of the same
//   file started meanwhile (by an event handler) only rewrites the temporary copy from its newest
//   content and returns; the running write's next rename carries both changes. Writes of other
//   files go on as usual.
// - The value logged by a failed attempt is masked when the key names a password, and a line
//   break inside a value is written as a blank, so that a value cannot add lines to the file.
#include "services/FileIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

std::string NomeDaParte(const std::string& percorso) {
  for (int n = 1; n <= 1000; ++n) {
    std::string candidato = percorso + ".scartato" + (n == 1 ? std::string() : std::to_string(n));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidato, ec))) return candidato;
  }
  return "";
}

EsitoSistema SpostaDaParte(const std::string& percorso, std::string& destinazione) {
  destinazione = NomeDaParte(percorso);
  EsitoSistema esito = destinazione.empty() ? DaErrno(EEXIST) : SostituisciFile(percorso, destinazione);
  if (!esito) destinazione.clear();
  return esito;
}

namespace {

enum class TipoRiga { Vuota, Sezione, Chiave, Altra };

struct Riga {
  TipoRiga tipo = TipoRiga::Altra;
  std::string_view nome;    // the section's name or the untrimmed key
  std::string_view valore;  // everything after the first "="
};

Riga Classifica(std::string_view r) {
  Riga c;
  if (r.empty()) {
    c.tipo = TipoRiga::Vuota;
    return c;
  }
  if (r[0] == '[') {
    size_t p = r.find(']', 1);
    if (p != std::string_view::npos) {
      c.tipo = TipoRiga::Sezione;
      c.nome = r.substr(1, p - 1);
    }
    return c;
  }
  size_t u = r.find('=');
  if (u != std::string_view::npos && u >= 1) {
    c.tipo = TipoRiga::Chiave;
    c.nome = r.substr(0, u);
    c.valore = r.substr(u + 1);
  }
  return c;
}

// Calls f on every line of the bytes, without its end; f returns false to stop.
void PerOgniRiga(std::string_view dati, const std::function<bool(std::string_view)>& f) {
  size_t inizio = 0;
  while (inizio < dati.size()) {
    size_t fine = dati.find('\n', inizio);
    size_t dopo = fine == std::string_view::npos ? dati.size() : fine + 1;
    size_t lunghezza = (fine == std::string_view::npos ? dati.size() : fine) - inizio;
    std::string_view r = dati.substr(inizio, lunghezza);
    if (fine != std::string_view::npos && !r.empty() && r.back() == '\r') r.remove_suffix(1);
    if (!f(r)) return;
    inizio = dopo;
  }
}

// A line as a report names it: its first 80 bytes, decoded, control characters shown as "?".
std::string TestoDellaRiga(std::string_view r) {
  std::string testo = DaWindows1252(r.substr(0, 80));
  for (char& ch : testo)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return testo;
}

std::string_view Spunta(std::string_view s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// The raw value of the first key line of the section whose trimmed key is the key.
std::optional<std::string> CercaValore(std::string_view dati, const std::string& sezione,
                                       const std::string& chiave) {
  std::optional<std::string_view> corrente;
  std::optional<std::string> trovato;
  PerOgniRiga(dati, [&](std::string_view r) {
    Riga c = Classifica(r);
    if (c.tipo == TipoRiga::Sezione) {
      corrente = c.nome;
    } else if (c.tipo == TipoRiga::Chiave && corrente && *corrente == sezione && Spunta(c.nome) == chiave) {
      trovato = std::string(c.valore);
      return false;
    }
    return true;
  });
  return trovato;
}

// The file's new bytes: the old ones rewritten so that the section holds key=value.
std::string Componi(std::string_view vecchi, const std::string& sezione, const std::string& chiave,
                    const std::string& valore) {
  const std::string nuova = chiave + "=" + valore + "\r\n";
  std::string out;
  out.reserve(vecchi.size() + nuova.size() + sezione.size() + 4);
  bool scritta = false, vista = false;
  std::optional<std::string_view> corrente;
  PerOgniRiga(vecchi, [&](std::string_view r) {
    Riga c = Classifica(r);
    switch (c.tipo) {
      case TipoRiga::Vuota:
        return true;
      case TipoRiga::Sezione:
        if (!scritta && corrente && *corrente == sezione) {
          out += nuova;
          scritta = true;
        }
        corrente = c.nome;
        if (c.nome == sezione) vista = true;
        break;
      case TipoRiga::Chiave:
        if (corrente && *corrente == sezione && c.nome == chiave) {
          out += nuova;
          scritta = true;
          return true;
        }
        break;
      case TipoRiga::Altra:
        break;
    }
    out.append(r);
    out += "\r\n";
    return true;
  });
  if (!vista) out += "[" + sezione + "]\r\n";
  if (!scritta) out += nuova;
  return out;
}

// True when the bytes have the form of this engine's own rewrite, which every temporary copy it
// makes has: every line ended by CR LF, no empty line, at least one section line.
bool FormaDelMotore(std::string_view d) {
  if (d.size() < 2 || d.substr(d.size() - 2) != "\r\n") return false;
  bool sezione = false;
  for (size_t inizio = 0; inizio < d.size();) {
    const size_t fine = d.find('\n', inizio);
    if (fine == inizio || d[fine - 1] != '\r' || fine - inizio == 1) return false;
    if (d[inizio] == '[' && d.find(']', inizio + 1) < fine) sezione = true;
    inizio = fine + 1;
  }
  return sezione;
}

// Moves a file found under the temporary copy's name that is not a settings file written by this
// engine (a download left there by another program, a cut copy) out of the way (SpostaDaParte).
// True when the file is out of the way.
bool MettiDaParte(const std::string& tmp) {
  std::string destinazione;
  EsitoSistema esito = SpostaDaParte(tmp, destinazione);
  if (esito) {
    ScriviLog("File temporaneo delle impostazioni non valido, messo da parte: " + tmp + " --> " + destinazione);
    return true;
  }
  ScriviLog("File temporaneo delle impostazioni non valido, ignorato: " + tmp + " (" + esito.descrizione + ")");
  return false;
}

// The settings files whose replacement is going on (further down the call stack).
std::set<std::string>& InSostituzione() {
  static std::set<std::string> s;
  return s;
}

// The copy that holds the settings: the temporary copy that a write of this process further down
// the stack has just made and is replacing the file with; otherwise the settings file while it
// exists; otherwise the temporary copy when it exists and is a whole settings file of this
// engine's form. A file of another form under the temporary copy's name is then set aside (or,
// when it cannot be moved, ignored), never read as the settings.
std::string CopiaCorrente(const std::string& assoluto) {
  std::string tmp = NomeTemporaneoINI(assoluto);
  if (tmp == assoluto || !FileExists(tmp)) return assoluto;
  if (InSostituzione().count(assoluto)) return tmp;
  if (FileExists(assoluto)) return assoluto;
  auto dati = LeggiFileIntero(tmp);
  if (dati && !FormaDelMotore(*dati)) {
    MettiDaParte(tmp);
    return assoluto;
  }
  return dati ? tmp : assoluto;
}

// Writes the file's bytes still in memory to the disk; the outcome of fsync.
EsitoSistema Sincronizza(const std::string& percorso) {
  const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DaErrnoCorrente();
  EsitoSistema esito = ::fsync(fd) == 0 ? EsitoSistema{} : DaErrnoCorrente();
  ::close(fd);
  return esito;
}

// The newest bytes of the file, or nothing when neither copy exists. Raises on a read failure.
std::optional<std::string> LeggiCorrente(const std::string& assoluto) {
  std::string copia = CopiaCorrente(assoluto);
  if (!FileExists(copia)) return std::nullopt;
  EsitoSistema esito;
  auto dati = LeggiFileIntero(copia, &esito);
  if (!dati) SollevaSistema(esito);
  return dati;
}

unsigned ModoDi(const std::string& assoluto) {
  struct stat st;
  if (::stat(assoluto.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return 0600;
}

// Writes the temporary copy of the file with the new keys, each set as its own rewrite would set
// it, in order; returns its name. Raises on failure, leaving the settings file and any older
// temporary copy as they were.
std::string PreparaCopia(const std::string& assoluto, const std::string& sezione,
                         const std::vector<std::pair<std::string, std::string>>& valori) {
  if (!ImpostazioniScrivibili(assoluto)) SollevaSistema(DaErrno(EACCES));
  std::string tmp = NomeTemporaneoINI(assoluto);
  auto vecchi = LeggiCorrente(assoluto);
  std::string nuovi = vecchi ? *vecchi : std::string();
  for (const auto& [chiave, valore] : valori)
    nuovi = Componi(nuovi, AWindows1252(sezione), AWindows1252(chiave), AWindows1252(SenzaACapo(valore)));
  EsitoSistema esito = ScriviFileSostituendo(tmp, nuovi, "", ModoDi(assoluto));
  if (esito) esito = Sincronizza(tmp);
  if (!esito) SollevaSistema(esito);
  return tmp;
}

bool ChiaveSegreta(const std::string& chiave) {
  std::string m;
  for (char c : chiave) m += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return m.find("PASSWORD") != std::string::npos;
}


struct Sostituzione {
  explicit Sostituzione(std::string f) : file(std::move(f)) { InSostituzione().insert(file); }
  ~Sostituzione() { InSostituzione().erase(file); }
  std::string file;
};

std::optional<std::string> Leggi(const std::string& percorso, const std::string& sezione,
                                 const std::string& chiave, bool* fallita) {
  std::string assoluto;
  try {
    assoluto = PercorsoCompleto(percorso);
    auto dati = LeggiCorrente(assoluto);
    if (!dati) {
      ScriviDebug("LVIni: Inesistente");
      return std::nullopt;
    }
    auto v = CercaValore(*dati, AWindows1252(sezione), AWindows1252(chiave));
    if (!v) return std::nullopt;
    return DaWindows1252(*v);
  } catch (...) {
    GestioneErrore("LeggiValoreINI (" + assoluto + ")");
    *fallita = true;
    return std::string();
  }
}

}  // namespace

bool ImpostazioniScrivibili(const std::string& percorso) {
  const std::string assoluto = PercorsoCompleto(percorso);
  struct stat st;
  if (::stat(assoluto.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  return (st.st_mode & S_IWUSR) != 0 && ::access(assoluto.c_str(), W_OK) == 0;
}

std::string NomeTemporaneoINI(const std::string& assoluto) {
  if (assoluto.size() < 3) return assoluto + "tmp";
  return assoluto.substr(0, assoluto.size() - 3) + "tmp";
}

std::string LeggiValoreINI(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                           const std::string& predefinito) {
  bool fallita = false;
  auto v = Leggi(percorso, sezione, chiave, &fallita);
  return v ? *v : predefinito;
}

int16_t LeggiValoreINIInt(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                          int16_t predefinito) {
  bool fallita = false;
  auto v = Leggi(percorso, sezione, chiave, &fallita);
  return v ? TestoInIntero(*v) : predefinito;
}

int32_t LeggiValoreINILong(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                           int32_t predefinito) {
  bool fallita = false;
  auto v = Leggi(percorso, sezione, chiave, &fallita);
  return v ? TestoInLungo(*v) : predefinito;
}

bool LeggiValoreINIBool(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                        bool predefinito) {
  bool fallita = false;
  auto v = Leggi(percorso, sezione, chiave, &fallita);
  return v ? TestoInBooleano(*v) : predefinito;
}

void ScriviValoreINI(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                     const std::string& valore) {
  std::string assoluto, tmp;
  try {
    assoluto = PercorsoCompleto(percorso);
    tmp = NomeTemporaneoINI(assoluto);
    if (Stato().ModalitaTalvini) {
      ScriviLog("INI: " + assoluto);
      ScriviLog("TMP: " + tmp);
    }
    PreparaCopia(assoluto, sezione, {{chiave, valore}});
  } catch (...) {
    GestioneErrore("ScriviValoreINI (" + assoluto + ")");
    return;
  }
  // A write of this file further down the stack renames the copy just written.
  if (InSostituzione().count(assoluto)) return;
  Sostituzione guardia(assoluto);
  Cedi();
  Attendi(10);
  const std::string mostrato = ChiaveSegreta(chiave) ? std::string("***") : valore;
  for (int n = 1; n <= 10; ++n) {
    if (SostituisciFile(tmp, assoluto)) return;
    ScriviLog("Impossibile scrivere nel file ini, tentativo " + std::to_string(n) + ": [" + sezione + "]-->" +
              chiave + " = " + mostrato);
    Attendi(1000);
  }
}

void LeggiUseCloseValue() {
  std::string v = LeggiValoreINI(Stato().NomeIni, "EOD", "UseCloseValue", "");
  if (v == "0" || v == "1" || v == "2") Stato().UseCloseValue = static_cast<int16_t>(v[0] - '0');
  else Stato().UseCloseValue = 1;
}

std::string LeggiValoreINIQuelex(const std::string& percorso, const std::string& sezione,
                                 const std::string& chiave, const std::string& predefinito) {
  auto dati = LeggiCorrente(PercorsoCompleto(percorso));
  if (!dati) return predefinito;
  auto v = CercaValore(*dati, AWindows1252(sezione), AWindows1252(chiave));
  if (!v) return predefinito;
  if (*v == "Vero") return "True";
  if (*v == "Falso") return "False";
  return DaWindows1252(*v);
}

void ScriviValoreINIQuelex(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                           const std::string& valore) {
  ScriviValoriINIQuelex(percorso, sezione, {{chiave, valore}});
}

void ScriviValoriINIQuelex(const std::string& percorso, const std::string& sezione,
                           const std::vector<std::pair<std::string, std::string>>& valori) {
  std::string assoluto = PercorsoCompleto(percorso);
  std::string tmp = PreparaCopia(assoluto, sezione, valori);
  EsitoSistema esito = SostituisciFile(tmp, assoluto);
  if (!esito) SollevaSistema(esito);
}

std::string LeggiValoreINIUpdater(const std::string& percorso, const std::string& sezione,
                                  const std::string& chiave, const std::string& predefinito) {
  auto dati = LeggiCorrente(PercorsoCompleto(percorso));
  if (!dati || dati->empty()) return predefinito;
  auto v = CercaValore(*dati, AWindows1252(sezione), AWindows1252(chiave));
  return v ? DaWindows1252(*v) : predefinito;
}

std::optional<RigaIlleggibileINI> PrimaRigaIlleggibileINI(const std::string& percorso) {
  auto dati = LeggiCorrente(PercorsoCompleto(percorso));
  if (!dati) return std::nullopt;
  std::optional<RigaIlleggibileINI> trovata;
  bool inSezione = false;
  int numero = 0;
  PerOgniRiga(*dati, [&](std::string_view r) {
    ++numero;
    const Riga c = Classifica(r);
    if (c.tipo == TipoRiga::Sezione) inSezione = true;
    if (c.tipo == TipoRiga::Vuota || c.tipo == TipoRiga::Sezione || (c.tipo == TipoRiga::Chiave && inSezione) ||
        r.front() == ';')
      return true;
    trovata = RigaIlleggibileINI{numero, TestoDellaRiga(r)};
    return false;
  });
  return trovata;
}

std::optional<RigaIlleggibileINI> PrimaRigaNonTestoINI(const std::string& percorso) {
  auto dati = LeggiCorrente(PercorsoCompleto(percorso));
  if (!dati) return std::nullopt;
  std::string_view testo = *dati;
  if (!testo.empty() && testo.back() == '\x1A') testo.remove_suffix(1);
  if (!testo.empty() && testo.back() == '\r') testo.remove_suffix(1);  // the last line's end, its LF cut
  std::optional<RigaIlleggibileINI> trovata;
  int numero = 0;
  PerOgniRiga(testo, [&](std::string_view r) {
    ++numero;
    for (const char c : r) {
      const auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && b != '\t') || b == 0x7F) {
        trovata = RigaIlleggibileINI{numero, TestoDellaRiga(r)};
        return false;
      }
    }
    return true;
  });
  return trovata;
}

std::optional<std::map<std::string, std::string>> LeggiSezioneINI(const std::string& percorso,
                                                                  const std::string& sezione) {
  auto dati = LeggiCorrente(PercorsoCompleto(percorso));
  if (!dati) return std::nullopt;
  std::map<std::string, std::string> valori;
  const std::string cercata = AWindows1252(sezione);
  std::optional<std::string_view> corrente;
  PerOgniRiga(*dati, [&](std::string_view r) {
    Riga c = Classifica(r);
    if (c.tipo == TipoRiga::Sezione) corrente = c.nome;
    else if (c.tipo == TipoRiga::Chiave && corrente && *corrente == cercata)
      valori.emplace(DaWindows1252(Spunta(c.nome)), DaWindows1252(c.valore));
    return true;
  });
  return valori;
}
