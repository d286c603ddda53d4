// The MetaStock fixture builder: the description format is documented in the header.
#include "tools/fixture_ms/FixtureMS.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "database/mFormati.h"

namespace fs = std::filesystem;

namespace {

// voce is the MASTER entry and barre holds the encoded records, each of the entry's record length.
// ultimo = -1 means the data header's last record is worked out from the bars.
struct Titolo {
  RecordMaster voce;
  std::vector<std::string> barre;
  long ultimo = -1;
};

struct Cartella {
  std::string percorso;
  std::vector<Titolo> titoli;
  // -1 means the MASTER header gets the true entry count and the highest file number.
  int conta = -1, massimo = -1;
  std::string coda, riservato;
};

// Splits on spaces, tabs and CR. Quotes only toggle blank-splitting and are dropped, so "a b" is
// one word and ab"c d" gives abc d. An unclosed quote runs to the end of the line.
std::vector<std::string> Parole(const std::string& riga) {
  std::vector<std::string> p;
  size_t i = 0;
  while (i < riga.size()) {
    while (i < riga.size() && (riga[i] == ' ' || riga[i] == '\t' || riga[i] == '\r')) ++i;
    if (i >= riga.size()) break;
    std::string w;
    bool virgolette = false;
    while (i < riga.size() && (virgolette || (riga[i] != ' ' && riga[i] != '\t' && riga[i] != '\r'))) {
      if (riga[i] == '"') virgolette = !virgolette;
      else w += riga[i];
      ++i;
    }
    p.push_back(w);
  }
  return p;
}

std::string Esadecimale(const std::string& h) {
  std::string b;
  // A final odd digit is ignored, so "ABC" gives one byte. stoi throws on a pair with no leading
  // hex digit, and the caller reports that as an invalid value.
  for (size_t i = 0; i + 1 < h.size(); i += 2) b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return b;
}

void Scrivi(const fs::path& p, const std::string& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(b.data(), static_cast<std::streamsize>(b.size()));
  // A file that failed to open leaves the stream failed, so the write fails too and this throws.
  if (!f) throw std::runtime_error("impossibile scrivere " + p.string());
}

std::string Float4(float v) {
  std::string b(4, '\0');
  // Stores the MBFDaIEEE form of the value in four bytes through ScriviU32.
  ScriviU32(b, 0, MBFDaIEEE(v));
  return b;
}

void ScriviCartella(const fs::path& radice, const Cartella& c) {
  fs::path dir = radice / c.percorso;
  fs::create_directories(dir);
  TestataMaster t;
  int massimo = 0;
  for (const auto& x : c.titoli) massimo = std::max<int>(massimo, x.voce.NumeroFile);
  t.NumeroVoci = static_cast<int16_t>(c.conta >= 0 ? c.conta : static_cast<int>(c.titoli.size()));
  t.MassimoFile = static_cast<int16_t>(c.massimo >= 0 ? c.massimo : massimo);
  // At most 49 reserved bytes are copied, from byte 4 of the header.
  t.Byte.replace(4, std::min<size_t>(c.riservato.size(), 49), c.riservato.substr(0, 49));
  std::string master = CodificaTestataMaster(t);
  for (const auto& x : c.titoli) {
    master += CodificaRecordMaster(x.voce);
    TestataDat d;
    // Without ultimo, a title with three bars says 4, the bar count plus one.
    d.UltimoRecord = x.ultimo >= 0 ? x.ultimo : static_cast<long>(x.barre.size()) + 1;
    std::string dat = CodificaTestataDat(d, x.voce.LunghezzaRecord);
    for (const auto& b : x.barre) dat += b;
    Scrivi(dir / ("F" + std::to_string(x.voce.NumeroFile) + ".DAT"), dat);
  }
  // MASTER is written last, with the coda bytes after its entries.
  Scrivi(dir / "MASTER", master + c.coda);
}

}  // namespace

// The whole description is parsed into memory before anything is written, so a bad line leaves no
// files behind.
void CreaFixtureMS(const std::string& radice, const std::string& descrizione) {
  std::vector<Cartella> cartelle;
  std::istringstream in(descrizione);
  std::string riga;
  int numero = 0;
  int massimo = 0;
  // numero is 1-based. riga is the line as read.
  auto errore = [&](const std::string& m) {
    throw std::runtime_error("riga " + std::to_string(numero) + ": " + m + ": " + riga);
  };
  while (std::getline(in, riga)) {
    ++numero;
    auto p = Parole(riga);
    if (p.empty() || p[0][0] == '#') continue;
    const std::string& cmd = p[0];
    try {
      if (cmd == "cartella") {
        if (p.size() != 2) errore("manca la cartella");
        Cartella c;
        c.percorso = p[1];
        for (char& ch : c.percorso)
          if (ch == '\\') ch = '/';
        cartelle.push_back(c);
        // File numbers restart at 1 in each folder.
        massimo = 0;
        continue;
      }
      if (cartelle.empty()) errore("nessuna cartella");
      Cartella& c = cartelle.back();
      if (cmd == "titolo") {
        if (p.size() < 2) errore("manca il simbolo");
        Titolo t;
        RecordMaster& r = t.voce;
        r.Simbolo = TestoLargo(p[1], 14);
        r.Nome = TestoLargo(p[1], 16);
        // Defaults to the highest file number in this folder plus one. file= overrides it, and
        // massimo follows so later titles continue after it.
        r.NumeroFile = static_cast<uint8_t>(massimo + 1);
        for (size_t i = 2; i < p.size(); ++i) {
          auto u = p[i].find('=');
          if (u == std::string::npos) errore("attributo senza =");
          std::string k = p[i].substr(0, u), v = p[i].substr(u + 1);
          if (k == "nome") r.Nome = TestoLargo(v, 16);
          else if (k == "per") r.Periodicita = v.empty() ? ' ' : v[0];
          else if (k == "lung") {
            r.LunghezzaRecord = static_cast<uint8_t>(std::stoi(v));
            // The field count is the record length over 4, so 28 gives 7. Attributes apply in
            // order: per=D after lung=32 undoes the 'I'.
            r.NumeroCampi = static_cast<uint8_t>(r.LunghezzaRecord / 4);
            if (r.LunghezzaRecord == 32) r.Periodicita = 'I';
          } else if (k == "base") r.BaseTempo = static_cast<int16_t>(std::stoi(v));
          else if (k == "file") r.NumeroFile = static_cast<uint8_t>(std::stoi(v));
          else errore("attributo sconosciuto");
        }
        massimo = std::max<int>(massimo, r.NumeroFile);
        c.titoli.push_back(t);
      } else if (cmd == "barra") {
        if (c.titoli.empty()) errore("nessun titolo");
        Titolo& t = c.titoli.back();
        std::vector<float> v;
        v.push_back(DataMSDaAAAAMMGG(p.at(1)));
        size_t i = 2;
        int lung = t.voce.LunghezzaRecord;
        if (lung == 32) v.push_back(OraMSDaTesto(p.at(i++)) );
        std::vector<float> prezzi;
        for (; i < p.size(); ++i) prezzi.push_back(std::stof(p[i]));
        if (prezzi.size() < 5) errore("servono apertura, massimo, minimo, chiusura e volume");
        if (prezzi.size() < 6) prezzi.push_back(0);
        // A record is the date (plus the time at 32) and then the values: 20 keeps high, low,
        // close and volume (5 fields × 4 bytes); 24 keeps five values (6 × 4); 28 keeps all six (7
        // × 4); 32 adds the time (8 × 4).
        if (lung == 20) prezzi = {prezzi[1], prezzi[2], prezzi[3], prezzi[4]};
        else if (lung == 24) prezzi.resize(5);
        v.insert(v.end(), prezzi.begin(), prezzi.end());
        std::string b;
        for (float f : v) b += Float4(f);
        // Pads with zeros or cuts to the record length, so extra values past the open interest are
        // dropped.
        b.resize(static_cast<size_t>(lung), '\0');
        // The first bar sets the entry's first date, and each bar moves its last date.
        if (t.barre.empty()) t.voce.PrimaData = v[0];
        t.voce.UltimaData = v[0];
        t.barre.push_back(b);
      } else if (cmd == "ultimo") {
        if (c.titoli.empty()) errore("nessun titolo");
        c.titoli.back().ultimo = std::stol(p.at(1));
      } else if (cmd == "testata") {
        for (size_t i = 1; i < p.size(); ++i) {
          // rfind(..., 0) == 0 tests for a prefix.
          if (p[i].rfind("conta=", 0) == 0) c.conta = std::stoi(p[i].substr(6));
          else if (p[i].rfind("max=", 0) == 0) c.massimo = std::stoi(p[i].substr(4));
          else errore("attributo sconosciuto");
        }
      } else if (cmd == "coda") {
        // Successive coda lines accumulate.
        c.coda += Esadecimale(p.at(1));
      } else if (cmd == "riservato") {
        c.riservato += Esadecimale(p.at(1));
      } else {
        errore("istruzione sconosciuta");
      }
    } catch (const std::runtime_error&) {
      throw;
    } catch (const std::exception&) {
      errore("valore non valido");
    }
  }
  // The root is created even when the description names no folder.
  fs::create_directories(radice);
  for (const auto& c : cartelle) ScriviCartella(radice, c);
}
