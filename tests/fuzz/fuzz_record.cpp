// The record decoders of the MetaStock files and of the binary update files, the MBF conversion and
// the date and time numbers, on bytes in memory.
//
// Checked: a MASTER header, a MASTER entry, a data-file header and an update-file bar in IEEE form
// encode back to exactly the bytes they were decoded from; an MBF bar decodes to the same values
// after one more encoding (values below the normal range excepted, which are written as 0); IEEE
// to MBF and back is the identity for every normal value within MBF's range, and MBF to IEEE and
// back for every MBF value that maps to a normal single; the old layouts give whole 28-byte bars
// without empty ones; the date and time texts of any stored number are made without failing, and
// a calendar date survives its number and text forms.
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "database/ID_Record.h"
#include "database/mFormati.h"
#include "tests/fuzz/Recinto.h"

namespace {

uint32_t Bit(float f) { return std::bit_cast<uint32_t>(f); }

std::string Esadecimale(uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%08x", v);
  return t;
}

void ControllaMBF(uint32_t parola) {
  // The word as an IEEE single: a normal value whose exponent is below 254 has an MBF form.
  const float ieee = std::bit_cast<float>(parola);
  const uint32_t esponente = (parola >> 23) & 0xFF;
  if (esponente >= 1 && esponente <= 253) {
    const uint32_t mbf = MBFDaIEEE(ieee);
    VERIFICA(Bit(IEEEDaMBF(mbf)) == parola, "IEEE->MBF->IEEE non identico per " + Esadecimale(parola));
  }
  // The word as an MBF single: exponents 3 and up are normal IEEE values.
  const float valore = IEEEDaMBF(parola);
  VERIFICA(std::isfinite(valore), "MBF " + Esadecimale(parola) + " non finito");
  if ((parola >> 24) >= 3)
    VERIFICA(MBFDaIEEE(valore) == parola, "MBF->IEEE->MBF non identico per " + Esadecimale(parola));
  if ((parola >> 24) == 0) VERIFICA(valore == 0.0f, "MBF con esponente 0 non nullo");
}

// The fields of a record read again after one more encoding: the same bits, except that a value
// below the normal range (from MBF exponents 1 and 2) is written as 0.
template <class T>
bool Stabile(const T& a, const T& c) {
  static_assert(sizeof(T) % sizeof(float) == 0);
  float x[sizeof(T) / sizeof(float)], y[sizeof(T) / sizeof(float)];
  std::memcpy(x, &a, sizeof a);
  std::memcpy(y, &c, sizeof c);
  for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i)
    if (Bit(x[i]) != Bit(y[i]) && !(std::fpclassify(x[i]) == FP_SUBNORMAL && y[i] == 0.0f)) return false;
  return true;
}

// The texts of a stored date or time number, as the stores and the log write them.
void ControllaTesti(float numero) {
  (void)TestoDaDataMS(numero);
  (void)TestoDaOraMS(numero);
  (void)DataBreve(numero);
  (void)DataDaMS(numero);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  const std::string_view b(reinterpret_cast<const char*>(dati), n);

  for (size_t p = 0; p + 4 <= n; p += 4) {
    const uint32_t parola = LeggiU32(b, p);
    ControllaMBF(parola);
    ControllaTesti(IEEEDaMBF(parola));
    ControllaTesti(std::bit_cast<float>(parola));
  }

  if (n >= LunghezzaMaster) {
    const std::string_view r = b.substr(0, LunghezzaMaster);
    VERIFICA(CodificaTestataMaster(DecodificaTestataMaster(r)) == r, "TestataMaster non identica");
    VERIFICA(CodificaRecordMaster(DecodificaRecordMaster(r)) == r, "RecordMaster non identico");
  }
  if (n >= 4) {
    const std::string_view r = b.substr(0, std::min<size_t>(n, LunghezzaBarraID));
    VERIFICA(CodificaTestataDat(DecodificaTestataDat(r), r.size()) == r, "TestataDat non identica");
  }
  if (n >= LunghezzaBarra) {
    const RecordBarra a = DecodificaRecordBarra(b);
    const RecordBarra c = DecodificaRecordBarra(CodificaRecordBarra(a));
    VERIFICA(Stabile(a, c), "RecordBarra non stabile");
    RecordBarra d = a;
    EOD_InMBF(d);
    EOD_DaMBF(d);
    VERIFICA(Stabile(a, d), "EOD_InMBF/EOD_DaMBF non identici");
  }
  if (n >= LunghezzaBarraID) {
    const std::string_view r = b.substr(0, LunghezzaBarraID);
    VERIFICA(CodificaBarraHH(DecodificaBarraHH(r)) == r, "BarraHH non identica");
    const i_d_d a = DecodificaIDD(r);
    const i_d_d c = DecodificaIDD(CodificaIDD(a));
    VERIFICA(Stabile(a, c), "i_d_d MBF non stabile");
  }

  // The update-file records decode from their exact lengths, and their encodings decode the same.
  if (n >= LunghezzaTitoloHH_Old) {
    const std::string_view r = b.substr(0, LunghezzaTitoloHH_Old);
    VERIFICA(CodificaTitoloHH_Old(DecodificaTitoloHH_Old(r)) == r, "TitoloHH_Old non identico");
  }
  if (n >= LunghezzaCnomeHH) {
    const CnomeHH c = DecodificaCnomeHH(b.substr(0, LunghezzaCnomeHH));
    const CnomeHH d = DecodificaCnomeHH(CodificaCnomeHH(c));
    VERIFICA(c.Simbolo == d.Simbolo && c.Nome == d.Nome && c.NuovoSimbolo == d.NuovoSimbolo &&
                 c.NuovoNome == d.NuovoNome && c.Periodo == d.Periodo,
             "CnomeHH non stabile");
  }
  if (n >= LunghezzaSplitHH) {
    const SplitHH s = DecodificaSplitHH(b.substr(0, LunghezzaSplitHH));
    const SplitHH t = DecodificaSplitHH(CodificaSplitHH(s));
    VERIFICA(s.Simbolo == t.Simbolo && s.Data == t.Data && Bit(s.Fattore) == Bit(t.Fattore) &&
                 Bit(s.Chiusura) == Bit(t.Chiusura),
             "SplitHH non stabile");
  }

  // The old end-of-day layouts, the record length taken from the first byte.
  if (n >= 1) {
    const int campi = CampiLayoutVecchio(dati[0]);
    if (campi != 0) {
      size_t avanzo = 0;
      const std::string barre = BarreDaLayoutVecchio(b.substr(1), campi, &avanzo);
      const size_t lung = campi == 6 ? 24 : 20;
      VERIFICA(barre.size() % LunghezzaBarra == 0, "barre convertite non intere");
      VERIFICA(avanzo < lung, "avanzo non minore di un record");
      VERIFICA(barre.size() / LunghezzaBarra <= (n - 1) / lung, "piu' barre dei record");
      for (size_t p = 0; p < barre.size(); p += LunghezzaBarra)
        VERIFICA(!BarraVuotaMBF(std::string_view(barre).substr(p, LunghezzaBarra)), "barra vuota tenuta");
    }
  }

  // Texts of dates and times as the update files and the text store give them.
  const std::string testo(b.substr(0, std::min<size_t>(n, 24)));
  (void)DataMSDaTesto(testo);
  (void)DataMSDaAAAAMMGG(testo);
  (void)ValoreTesto(testo);
  if (testo.size() >= 2) (void)OraMSDaTesto(testo);

  // A calendar date from the first bytes survives its number and its two texts.
  if (n >= 4) {
    const int anno = 1900 + dati[0] % 200, mese = 1 + dati[1] % 12, giorno = 1 + dati[2] % 28;
    const float ms = DataMSDa(anno, mese, giorno);
    char gma[16], amg[16];
    std::snprintf(gma, sizeof gma, "%02d/%02d/%04d", giorno, mese, anno);
    std::snprintf(amg, sizeof amg, "%04d%02d%02d", anno, mese, giorno);
    VERIFICA(DataMSDaTesto(gma) == ms, std::string("DataMSDaTesto ") + gma);
    VERIFICA(DataMSDaAAAAMMGG(amg) == ms, std::string("DataMSDaAAAAMMGG ") + amg);
    VERIFICA(TestoDaDataMS(ms) == amg, std::string("TestoDaDataMS ") + amg);
    VERIFICA(DataBreve(ms) == gma, std::string("DataBreve ") + gma);
    VERIFICA(IEEEDaMBF(MBFDaIEEE(ms)) == ms, "data MBF non identica");
    const auto d = DataDaMS(ms);
    VERIFICA(static_cast<int>(d.year()) == anno && static_cast<unsigned>(d.month()) == static_cast<unsigned>(mese) &&
                 static_cast<unsigned>(d.day()) == static_cast<unsigned>(giorno),
             std::string("DataDaMS ") + gma);
    const int ore = dati[3] % 24, minuti = dati[2] % 60;
    char hm[8];
    std::snprintf(hm, sizeof hm, "%d%02d", ore, minuti);
    VERIFICA(TestoDaOraMS(OraMSDaTesto(hm)) == hm, std::string("ora ") + hm);
  }
  return 0;
}
