// The settings-file engine: LeggiValoreINI, PrimaRigaIlleggibileINI and ScriviValoreINI on a
// settings file made from the input, in the program folder of the scratch folder.
//
// Input: section, NUL, key, NUL, value, NUL, then the file's bytes (no file when nothing follows);
// texts are Windows-1252.
//
// Checked: the first line the reader gives no meaning to is the first non-empty line that is no
// comment, no section line and no key line inside a section; every key of the file reads the same
// before and after the write, except the key written;
// the key written reads back as its value (line breaks in a value become blanks), unless a line of
// its section whose key has blanks around it comes first, whose value then still wins; every
// non-empty line of the file is kept in order except the lines that the write replaces, and the
// write adds at most a section line and a key line; nothing but the settings file is left behind.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Codifica.h"
#include "services/FileIni.h"
#include "tests/fuzz/Recinto.h"

namespace {

Recinto& R() {
  static Recinto r("ini");
  return r;
}

// The non-empty lines of the bytes, as the engine cuts them (at LF, less one CR before it).
std::vector<std::string> Righe(std::string_view b) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < b.size()) {
    size_t f = b.find('\n', i);
    std::string riga(b.substr(i, f == std::string_view::npos ? std::string_view::npos : f - i));
    if (f != std::string_view::npos && !riga.empty() && riga.back() == '\r') riga.pop_back();
    if (!riga.empty()) r.push_back(riga);
    if (f == std::string_view::npos) break;
    i = f + 1;
  }
  return r;
}

std::string Spunta(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

struct Chiave {
  std::string sezione, chiave;  // bytes; the key trimmed
  bool operator==(const Chiave&) const = default;
};

// For each line: the section it belongs to (nothing above the first section line) and, for a key
// line, its untrimmed key.
struct RigaLetta {
  bool inSezione = false;
  std::string sezione;
  bool chiave = false;
  std::string nome;
};

std::vector<RigaLetta> Leggi(const std::vector<std::string>& righe) {
  std::vector<RigaLetta> r;
  bool in = false;
  std::string sezione;
  for (const std::string& riga : righe) {
    RigaLetta l;
    if (riga[0] == '[') {
      size_t p = riga.find(']', 1);
      if (p != std::string::npos) in = true, sezione = riga.substr(1, p - 1);
    } else if (size_t u = riga.find('='); u != std::string::npos && u >= 1) {
      l.chiave = true;
      l.nome = riga.substr(0, u);
    }
    l.inSezione = in;
    l.sezione = sezione;
    r.push_back(l);
  }
  return r;
}

bool Sottosequenza(const std::vector<std::string>& parte, const std::vector<std::string>& tutto) {
  size_t j = 0;
  for (const std::string& r : tutto)
    if (j < parte.size() && r == parte[j]) ++j;
  return j == parte.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  const std::string_view b(reinterpret_cast<const char*>(dati), n);
  size_t z1 = b.find('\0');
  if (z1 == std::string_view::npos) return 0;
  size_t z2 = b.find('\0', z1 + 1);
  if (z2 == std::string_view::npos) return 0;
  size_t z3 = b.find('\0', z2 + 1);
  if (z3 == std::string_view::npos) z3 = n;
  const std::string sezione(b.substr(0, z1)), chiave(b.substr(z1 + 1, z2 - z1 - 1)),
      valore(b.substr(z2 + 1, z3 - z2 - 1));
  const bool conFile = z3 < n;
  const std::string vecchio(conFile ? b.substr(z3 + 1) : std::string_view());

  Recinto& r = R();
  r.Svuota();
  const std::string programma = r.Lavoro();
  PreparaStato(programma, programma + "/dati");
  const std::string ini = programma + "/Programma.ini";
  if (conFile) ScriviByte(ini, vecchio);

  const std::vector<std::string> righe = Righe(vecchio);
  const std::vector<RigaLetta> lette = Leggi(righe);
  std::vector<Chiave> chiavi;
  for (const RigaLetta& l : lette)
    if (l.chiave && l.inSezione && chiavi.size() < 64) {
      Chiave c{l.sezione, Spunta(l.nome)};
      if (std::find(chiavi.begin(), chiavi.end(), c) == chiavi.end()) chiavi.push_back(c);
    }
  std::vector<std::string> prima;
  for (const Chiave& c : chiavi)
    prima.push_back(LeggiValoreINI("Programma.ini", DaWindows1252(c.sezione), DaWindows1252(c.chiave), "\x01"));
  const std::string primaScritta = LeggiValoreINI("Programma.ini", DaWindows1252(sezione), DaWindows1252(chiave), "\x01");
  {
    std::optional<std::string> illeggibile;
    for (size_t i = 0; i < righe.size() && !illeggibile; ++i) {
      const bool sezioneRiga = righe[i][0] == '[' && righe[i].find(']', 1) != std::string::npos;
      if (!sezioneRiga && !(lette[i].chiave && lette[i].inSezione) && righe[i][0] != ';') {
        std::string t = DaWindows1252(righe[i].substr(0, 80));
        for (char& c : t)
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        illeggibile = t;
      }
    }
    const auto trovata = PrimaRigaIlleggibileINI("Programma.ini");
    VERIFICA(trovata.has_value() == illeggibile.has_value(), "riga illeggibile trovata o no a torto");
    if (trovata) {
      VERIFICA(trovata->testo == *illeggibile, "riga illeggibile sbagliata: " + trovata->testo);
      VERIFICA(trovata->numero >= 1 && static_cast<size_t>(trovata->numero) <= vecchio.size() + 1,
               "numero di riga fuori dal file");
    }
  }

  ScriviValoreINI("Programma.ini", DaWindows1252(sezione), DaWindows1252(chiave), DaWindows1252(valore));

  // Nothing but the settings file in the program folder, and nothing outside.
  for (const auto& [nome, cosa] : Albero(programma))
    VERIFICA(nome == "Programma.ini" || nome == "Programma.log", "lasciato nella cartella del programma: " + nome);
  r.ControllaFuori();

  // A section and a key that a settings file can hold as they are given.
  const bool sezioneValida = sezione.find_first_of("]\r\n") == std::string::npos;
  const bool chiaveValida = !chiave.empty() && chiave[0] != '[' && chiave.find_first_of("=\r\n") == std::string::npos &&
                            Spunta(chiave) == chiave;
  if (!sezioneValida || !chiaveValida) return 0;

  const Chiave scritta{sezione, chiave};
  for (size_t i = 0; i < chiavi.size(); ++i) {
    if (chiavi[i] == scritta) continue;
    VERIFICA(LeggiValoreINI("Programma.ini", DaWindows1252(chiavi[i].sezione), DaWindows1252(chiavi[i].chiave),
                            "\x01") == prima[i],
             "cambiata la chiave [" + chiavi[i].sezione + "] " + chiavi[i].chiave);
  }

  // The lines of the first region of the section (from its first section line to the next section
  // line): the new key line goes at its end unless one of its lines holds the key as it stands, and a
  // read finds the first line there whose trimmed key is the key, or else the new line.
  bool vinceVecchia = false, sostituitaNellaPrima = false;
  {
    size_t i = 0;
    while (i < righe.size() && !(lette[i].inSezione && lette[i].sezione == sezione)) ++i;
    bool trovata = false;
    for (size_t j = i; j < righe.size() && lette[j].inSezione && lette[j].sezione == sezione &&
                       (j == i || righe[j][0] != '[' || righe[j].find(']', 1) == std::string::npos);
         ++j) {
      if (!lette[j].chiave) continue;
      if (!trovata && Spunta(lette[j].nome) == chiave) trovata = true, vinceVecchia = lette[j].nome != chiave;
      if (lette[j].nome == chiave) sostituitaNellaPrima = true;
    }
  }
  std::string atteso = valore;
  std::replace(atteso.begin(), atteso.end(), '\r', ' ');
  std::replace(atteso.begin(), atteso.end(), '\n', ' ');
  const std::string letto = LeggiValoreINI("Programma.ini", DaWindows1252(sezione), DaWindows1252(chiave), "\x01");
  if (vinceVecchia) VERIFICA(letto == primaScritta, "la riga con spazi non vince piu'");
  else VERIFICA(letto == DaWindows1252(atteso), "valore scritto non riletto: [" + sezione + "] " + chiave);

  // Every other line kept, in order; at most a section line and a key line added.
  std::vector<std::string> tenute;
  size_t sostituite = 0;
  bool sezioneVista = false;
  for (size_t i = 0; i < righe.size(); ++i) {
    if (lette[i].inSezione && lette[i].sezione == sezione) sezioneVista = true;
    if (lette[i].chiave && lette[i].inSezione && lette[i].sezione == sezione && lette[i].nome == chiave) ++sostituite;
    else tenute.push_back(righe[i]);
  }
  const std::vector<std::string> dopo = Righe(LeggiByte(ini));
  VERIFICA(Sottosequenza(tenute, dopo), "righe del file perse o spostate");
  const size_t aggiunte = (sezioneVista ? 0 : 1) + sostituite + (sostituitaNellaPrima ? 0 : 1);
  VERIFICA(dopo.size() == tenute.size() + aggiunte, "righe in piu' o in meno: " + std::to_string(dopo.size()) +
                                                        " invece di " + std::to_string(tenute.size() + aggiunte));
  return 0;
}
