// The writer of binary intraday update files from a text description. See the header.
#include "tools/fixture_hex/FixtureHEX.h"

#include <charconv>
#include <fstream>
#include <optional>

#include "database/ID_Record.h"
#include "services/mErrori.h"

namespace {

// Splits on every ";" with no quoting and keeps empty fields, so "a;;b" gives {"a", "", "b"} and a
// trailing ";" adds a final empty field.
std::vector<std::string> Campi(const std::string& riga) {
  std::vector<std::string> campi;
  size_t inizio = 0;
  while (true) {
    size_t fine = riga.find(';', inizio);
    campi.push_back(riga.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio));
    if (fine == std::string::npos) break;
    inizio = fine + 1;
  }
  return campi;
}

// Succeeds only when from_chars reads the whole text as one integer in range. So "", "12x", " 12"
// and "+12" all fail, and so does a value too large for long long.
bool Intero(const std::string& t, long long& v) {
  const char* inizio = t.data();
  const char* fine = t.data() + t.size();
  auto [p, ec] = std::from_chars(inizio, fine, v);
  return ec == std::errc() && p == fine;
}

// Thrown by the parsing helpers. CodificaFileHEX turns it into error 8763, naming the line.
struct Errata {};

long long NumeroIntero(const std::string& t) {
  long long v = 0;
  if (!Intero(t, v)) throw Errata{};
  return v;
}

// Narrows ValoreTesto's result to the float that the record fields hold.
float Decimale(const std::string& t) { return static_cast<float>(ValoreTesto(t)); }

float Data(const std::string& t) {
  // The text must be exactly eight characters that read as a non-negative integer, so a sign or a
  // non-digit is refused before conversion. "-1234567" has eight characters but is negative, so it
  // fails.
  if (t.size() != 8 || NumeroIntero(t) < 0) throw Errata{};
  return DataMSDaAAAAMMGG(t);
}

uint8_t Minuti(const std::string& t) {
  long long v = NumeroIntero(t);
  // The period must fit in one byte: 255 is accepted and 256 raises.
  if (v < 0 || v > 255) throw Errata{};
  return static_cast<uint8_t>(v);
}

std::string Testata(int32_t marcatore, int16_t tipo) { return CodificaTestataHH(TestataHH{marcatore, tipo}); }

// Fields 1 to 3 (symbol, name, minutes) are shared by every titled record. at() throws
// out_of_range on a short line, and the caller reports that as an invalid line.
template <class R>
void Comuni(R& r, const std::vector<std::string>& c) {
  r.Simbolo = c.at(1);
  r.Nome = c.at(2);
  r.Periodo = Minuti(c.at(3));
}

// A title waiting for its bars: where its count lies in the output and whether it was given.
struct TitoloAperto {
  // Byte offset in the output of the title's 4-byte count, 32 bytes into the encoded title.
  size_t PosizioneConta = 0;
  // When true, the count was given in the line and is never patched.
  bool ContaData = false;
  // Number of BARRA lines read since the title was opened.
  int32_t Barre = 0;
};

}  // namespace

std::string CodificaFileHEX(const std::vector<std::string>& righe) {
  std::string out;
  std::optional<TitoloAperto> titolo;
  // Closes the open title. If no count was given, it overwrites the placeholder 0 with the bars
  // counted, so a TITOLO followed by three BARRA lines ends up saying 3. Resetting means a later
  // BARRA with no title is refused.
  auto chiudiTitolo = [&] {
    if (titolo && !titolo->ContaData) {
      std::string conta(4, '\0');
      ScriviU32(conta, 0, static_cast<uint32_t>(titolo->Barre));
      out.replace(titolo->PosizioneConta, 4, conta);
    }
    titolo.reset();
  };
  for (size_t n = 0; n < righe.size(); ++n) {
    std::string riga = righe[n];
    // Drops the CR of a CR LF line, so it never ends up in a field or in the error message.
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    if (riga.empty() || riga[0] == '#') continue;
    try {
      std::vector<std::string> c = Campi(riga);
      const std::string& tipo = c[0];
      if (tipo == "BARRA") {
        // A bar needs an open title and 8 or 9 fields: the tag, date, time, five values, and an
        // optional open interest.
        if (!titolo || c.size() < 8 || c.size() > 9) throw Errata{};
        i_d_d b;
        b.Data = Data(c[1]);
        b.Ora = OraMSDaTesto(c[2]);
        b.Apertura = Decimale(c[3]);
        b.Massimo = Decimale(c[4]);
        b.Minimo = Decimale(c[5]);
        b.Chiusura = Decimale(c[6]);
        b.Volume = Decimale(c[7]);
        b.OpenInterest = c.size() == 9 ? Decimale(c[8]) : 0;
        out += CodificaBarraHH(b);
        ++titolo->Barre;
        continue;
      }
      // Every other line closes the title first, even a line that then proves invalid. Comment and
      // blank lines are skipped above, so they do not close it.
      chiudiTitolo();
      if (tipo == "VECCHIO" || tipo == "TITOLO") {
        if (c.size() < 4 || c.size() > 5) throw Errata{};
        TitoloAperto t;
        t.ContaData = c.size() == 5;
        // With no count given, 0 is written as a placeholder and patched by chiudiTitolo.
        int32_t conta = t.ContaData ? static_cast<int32_t>(NumeroIntero(c[4])) : 0;
        if (tipo == "VECCHIO") {
          TitoloHH_Old r;
          Comuni(r, c);
          r.Conta = conta;
          r.Marcatore = MarcatoreHH;
          // The old layout has no header, so the count's offset is measured from the title's own
          // start.
          t.PosizioneConta = out.size() + 32;
          out += CodificaTitoloHH_Old(r);
        } else {
          TitoloHH r;
          Comuni(r, c);
          r.Conta = conta;
          out += Testata(MarcatoreHH, 0);
          // The offset is taken after the 6-byte header, so it still points 32 bytes into the
          // title.
          t.PosizioneConta = out.size() + 32;
          out += CodificaTitoloHH(r);
        }
        titolo = t;
      } else if (tipo == "SPLIT") {
        if (c.size() != 7) throw Errata{};
        SplitHH r;
        Comuni(r, c);
        r.Data = static_cast<int32_t>(Data(c[4]));
        r.Fattore = Decimale(c[5]);
        r.Chiusura = Decimale(c[6]);
        out += Testata(MarcatoreHH, 3) + CodificaSplitHH(r);
      } else if (tipo == "CNOME") {
        if (c.size() < 6 || c.size() > 7) throw Errata{};
        CnomeHH r;
        Comuni(r, c);
        r.NuovoSimbolo = c[4];
        r.NuovoNome = c[5];
        // The header type defaults to 4, and only 4 or 5 is accepted.
        long long t = c.size() == 7 ? NumeroIntero(c[6]) : 4;
        if (t != 4 && t != 5) throw Errata{};
        out += Testata(MarcatoreHH, static_cast<int16_t>(t)) + CodificaCnomeHH(r);
      } else if (tipo == "DELET") {
        if (c.size() != 4) throw Errata{};
        DeletHH r;
        Comuni(r, c);
        out += Testata(MarcatoreHH, 6) + CodificaDeletHH(r);
      } else if (tipo == "TOGLI") {
        if (c.size() != 5) throw Errata{};
        TogliHH r;
        Comuni(r, c);
        r.Giorno = static_cast<int32_t>(Data(c[4]));
        out += Testata(MarcatoreHH, 8) + CodificaTogliHH(r);
      } else if (tipo == "TIPO1" && c.size() == 1) {
        out += Testata(MarcatoreHH, 1);
      } else if (tipo == "TIPO2" && c.size() == 1) {
        out += Testata(MarcatoreHH, 2) + std::string(LunghezzaTipo2HH, '\0');
      } else if (tipo == "TIPO7" && c.size() == 1) {
        out += Testata(MarcatoreHH, 7) + std::string(LunghezzaTipo7HH, '\0');
      } else if (tipo == "TESTATA" && c.size() == 3) {
        long long tipoRecord = NumeroIntero(c[2]);
        // The type must fit the header's int16_t.
        if (tipoRecord < -32768 || tipoRecord > 32767) throw Errata{};
        out += Testata(static_cast<int32_t>(NumeroIntero(c[1])), static_cast<int16_t>(tipoRecord));
      } else if (tipo == "ZERO" && c.size() == 1) {
        out += std::string(LunghezzaTestataHH, '\0');
      } else if (tipo == "BYTE" && c.size() == 2 && c[1].size() % 2 == 0) {
        for (size_t i = 0; i < c[1].size(); i += 2) {
          unsigned v = 0;
          auto [p, ec] = std::from_chars(c[1].data() + i, c[1].data() + i + 2, v, 16);
          // from_chars stops early on a non-hex digit, so the check on p refuses pairs such as
          // "D?".
          if (ec != std::errc() || p != c[1].data() + i + 2) throw Errata{};
          out += static_cast<char>(v);
        }
      } else if (tipo == "TAGLIA" && c.size() == 2) {
        long long v = NumeroIntero(c[1]);
        // Removes at most the whole output so far; TAGLIA;0 changes nothing.
        if (v < 0 || static_cast<size_t>(v) > out.size()) throw Errata{};
        out.resize(out.size() - static_cast<size_t>(v));
      } else {
        throw Errata{};
      }
    } catch (const Errata&) {
      // All three handlers raise the same error with the 1-based line number and the line as read,
      // without its CR. Errore comes from the helpers and out_of_range from at().
      Solleva(8763, "CodificaFileHEX", "Riga " + std::to_string(n + 1) + " non valida: " + riga);
    } catch (const Errore&) {
      Solleva(8763, "CodificaFileHEX", "Riga " + std::to_string(n + 1) + " non valida: " + riga);
    } catch (const std::out_of_range&) {
      Solleva(8763, "CodificaFileHEX", "Riga " + std::to_string(n + 1) + " non valida: " + riga);
    }
  }
  // Patches the count of a title whose bars run to the end of the description.
  chiudiTitolo();
  return out;
}

void ScriviFileHEX(const std::string& percorso, const std::vector<std::string>& righe) {
  // The whole description is encoded before the file is opened, so an invalid line raises before
  // the output is created or truncated.
  std::string byte = CodificaFileHEX(righe);
  std::ofstream f(percorso, std::ios::binary | std::ios::trunc);
  if (!f) Solleva(8763, "ScriviFileHEX", "Impossibile creare " + percorso);
  f.write(byte.data(), static_cast<std::streamsize>(byte.size()));
  if (!f) Solleva(8763, "ScriviFileHEX", "Impossibile scrivere " + percorso);
}

// The count is always the number of bars given. Only the new layout gets a type-0 header in front
// of the title.
std::string BloccoHEX(const std::string& simbolo, const std::string& nome, uint8_t minuti,
                      const std::vector<i_d_d>& barre, bool vecchio) {
  std::string out;
  if (vecchio) {
    TitoloHH_Old t;
    t.Simbolo = simbolo;
    t.Nome = nome;
    t.Periodo = minuti;
    t.Conta = static_cast<int32_t>(barre.size());
    t.Marcatore = MarcatoreHH;
    out = CodificaTitoloHH_Old(t);
  } else {
    TitoloHH t;
    t.Simbolo = simbolo;
    t.Nome = nome;
    t.Periodo = minuti;
    t.Conta = static_cast<int32_t>(barre.size());
    out = Testata(MarcatoreHH, 0) + CodificaTitoloHH(t);
  }
  // Reserves room for every bar at once, so appending them does not reallocate.
  out.reserve(out.size() + barre.size() * LunghezzaBarraHH);
  for (const i_d_d& b : barre) out += CodificaBarraHH(b);
  return out;
}
