// The binary intraday update records: golden bytes of every layout, round trips that keep the
// unused bytes of an old-style title, and the cut of a block to the bars present.
#include "database/ID_Record.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds the 31 bytes every record starts with: the symbol padded or cut to 14, the name padded or
// cut to 16, then the period as a single byte.
std::string Comuni(const std::string& sim, const std::string& nome, uint8_t per) {
  std::string s = sim;
  s.resize(14, ' ');
  std::string n = nome;
  n.resize(16, ' ');
  return s + n + static_cast<char>(per);
}
// Writes v little-endian, lowest byte first; for example 3291 (0x0CDB) becomes the bytes DB 0C 00
// 00.
std::string Le32(uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

// The old-style title here is 31 common bytes, one unused byte 0x7F, then count, marker and two
// unused Longs, 48 in all. Encoding the decoded title must give back these exact bytes, unused
// ones included. The name's single byte E0 comes back as "à", and the field is still 16 characters
// wide.
TEST(IDRecord, LayoutDiOgniRecord) {
  // Old-style title with unused Longs that must survive a round trip; the name in Windows-1252.
  std::string old = Comuni("ENI", "ENI Societ\xE0", 5) + std::string(1, '\x7F') + Le32(400) + Le32(3291) +
                    Le32(0xAABBCCDD) + Le32(17);
  TitoloHH_Old t = DecodificaTitoloHH_Old(old);
  EXPECT_EQ(t.Simbolo, "ENI           ");
  EXPECT_EQ(t.Nome, "ENI Società     ");
  EXPECT_EQ(t.Periodo, 5);
  EXPECT_EQ(t.Conta, 400);
  EXPECT_EQ(t.Marcatore, MarcatoreHH);
  EXPECT_EQ(CodificaTitoloHH_Old(t), old);

  // A header is the Long marker followed by a little-endian Int16, so "\x08\x00" decodes as type
  // 8.
  TestataHH h = DecodificaTestataHH(Le32(3291) + std::string("\x08\x00", 2));
  EXPECT_EQ(h.Marcatore, 3291);
  EXPECT_EQ(h.Tipo, 8);

  std::string tit = Comuni("A2A", "A2A", 1) + std::string(1, '\0') + Le32(7) + Le32(0);
  TitoloHH_Old daNuovo = TitoloDaTitoloHH(DecodificaTitoloHH(tit));
  EXPECT_EQ(daNuovo.Conta, 7);
  EXPECT_EQ(daNuovo.Periodo, 1);
  EXPECT_EQ(CodificaTitoloHH(DecodificaTitoloHH(tit)), tit);

  // The factor and close are given as raw IEEE bit patterns, and the checks below pin them to 0.5
  // and 10.0. Twenty unused bytes bring the record to 68.
  std::string split = Comuni("FCA", "FIAT", 15) + std::string(1, '\0') + Le32(1150316) + Le32(0) +
                      Le32(0x3F000000) + Le32(0x41200000) + std::string(20, ' ');
  SplitHH s = DecodificaSplitHH(split);
  EXPECT_EQ(s.Data, 1150316);
  EXPECT_FLOAT_EQ(s.Fattore, 0.5f);
  EXPECT_FLOAT_EQ(s.Chiusura, 10.0f);

  // The rename record is 31 bytes of old symbol and name, a 14-byte new symbol, a 16-byte new name
  // and 20 unused bytes, 81 in all.
  std::string cn = Comuni("OLD", "Vecchio", 5) + std::string("NEW") + std::string(11, ' ') + "Nuovo" +
                   std::string(11, ' ') + std::string(20, ' ');
  CnomeHH c = DecodificaCnomeHH(cn);
  EXPECT_EQ(c.NuovoSimbolo, "NEW           ");
  EXPECT_EQ(c.NuovoNome, "Nuovo           ");
  EXPECT_EQ(c.Simbolo, "OLD           ");

  TogliHH g = DecodificaTogliHH(Comuni("X", "X", 60) + std::string(1, '\0') + Le32(1150105));
  EXPECT_EQ(g.Giorno, 1150105);
  EXPECT_EQ(g.Periodo, 60);
  EXPECT_EQ(DecodificaDeletHH(Comuni("D", "Dname", 1) + std::string(20, ' ')).Nome, "Dname           ");
}

// Buffers one byte short (47 of 48, 31 of 32) and one byte long (69 of 68) are both rejected, and
// so is an empty header.
TEST(IDRecord, LunghezzaSbagliataRifiutata) {
  EXPECT_THROW(DecodificaTitoloHH_Old(std::string(47, '\0')), std::out_of_range);
  EXPECT_THROW(DecodificaSplitHH(std::string(69, '\0')), std::out_of_range);
  EXPECT_THROW(DecodificaBarraHH(std::string(31, '\0')), std::out_of_range);
  EXPECT_THROW(DecodificaTestataHH(""), std::out_of_range);
}

// Each case is a count, the bytes after the position, and the bars expected. A count of 5 over 96
// bytes gives 3 whole bars. 100 bytes still give 3, because the 4 extra bytes are not a bar. 31
// bytes give 0, and counts of 0 or -4 give 0.
TEST(IDRecord, BloccoTagliatoAlleBarrePresenti) {
  struct Caso {
    int32_t conta;
    size_t byte;  // bytes after the position
    int32_t attese;
  } casi[] = {{3, 96, 3}, {5, 96, 3}, {5, 100, 3}, {3, 31, 0}, {0, 96, 0}, {-4, 96, 0}, {2, 0, 0}};
  for (const Caso& c : casi) {
    std::istringstream f(std::string(10, 'x') + std::string(c.byte, '\0'));
    f.seekg(10);
    // BarreBlocco takes its count from the shared title, so the count is set before each call.
    RecTitoloHH_Old().Conta = c.conta;
    EXPECT_EQ(BarreBlocco(f), c.attese) << c.conta << " " << c.byte;
    EXPECT_EQ(f.tellg(), 10);
  }
  i_d_d r;
  r.Data = 1150102;
  // One whole bar is followed by only 5 bytes, so the first read succeeds and the second fails.
  std::istringstream f(CodificaBarraHH(r) + std::string(5, '\0'));
  i_d_d letto;
  EXPECT_TRUE(LeggiBarraHH(f, letto));
  EXPECT_EQ(letto.Data, 1150102.0f);
  EXPECT_FALSE(LeggiBarraHH(f, letto));
}

}  // namespace
