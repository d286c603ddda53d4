// The records of the binary intraday update files and the records through which their reader hands
// the current title, split and bar to the two intraday stores (MetaStock and text).
//
// An update file is a stream of records with no file header and no padding: old-style titles of
// 48 bytes (marker at bytes 36-39) followed by their bars, 6-byte headers (marker, type) followed
// by the record of their type, and 6-byte zero headers that are passed over. Integers are
// little-endian, texts Windows-1252 left-aligned and space-filled (UTF-8 in memory, fixed width
// kept), bars are i_d_d records in IEEE form. Every record is decoded field by field from its
// bytes; a buffer of the wrong length raises std::out_of_range.
//
// These records live beside the stores (database) rather than beside the reader (update) because
// the stores read them and the reader is built on the stores. A block whose title claims more bars
// than the update file still holds is cut to the bars present (BarreBlocco), so no store ever
// reads past the end of the file.
//
// Layouts, offsets in bytes (common fields: 0-13 symbol, 14-29 name, 30 period in minutes):
//   TitoloHH_Old (48)  31 unused | 32 Long count | 36 Long marker 3291 | 40, 44 Longs unused
//   TestataHH     (6)  0 Long marker | 4 Int16 type
//   TitoloHH     (40)  31 unused | 32 Long count | 36 Long unused               (type 0)
//   RecordTipo2HH(32)  unused                                                   (type 2)
//   SplitHH      (68)  31 unused | 32 Long date (DataMS) | 36 unused | 40 IEEE factor |
//                      44 IEEE close after the split | 48-67 unused             (type 3)
//   CnomeHH      (81)  31-44 new symbol | 45-60 new name | 61-80 unused         (types 4, 5)
//   DeletHH      (51)  31-50 unused                                             (type 6)
//   (22 bytes skipped)                                                          (type 7)
//   TogliHH      (36)  31 unused | 32 Long day (DataMS)                         (type 8)
#pragma once
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "database/mFormati.h"

constexpr int32_t MarcatoreHH = 3291;
constexpr size_t LunghezzaTitoloHH_Old = 48;
constexpr size_t LunghezzaTestataHH = 6;
constexpr size_t LunghezzaTitoloHH = 40;
constexpr size_t LunghezzaTipo2HH = 32;
constexpr size_t LunghezzaSplitHH = 68;
constexpr size_t LunghezzaCnomeHH = 81;
constexpr size_t LunghezzaDeletHH = 51;
constexpr size_t LunghezzaTipo7HH = 22;
constexpr size_t LunghezzaTogliHH = 36;
constexpr size_t LunghezzaBarraHH = LunghezzaBarraID;

// The fields every title and maintenance record begins with.
struct CampiHH {
  std::string Simbolo = std::string(14, ' ');  // 14 characters
  std::string Nome = std::string(16, ' ');     // 16 characters; the text store's file name
  uint8_t Periodo = 0;                         // bar interval in minutes
};

struct TitoloHH_Old : CampiHH {
  int32_t Conta = 0;           // bars that follow
  int32_t Marcatore = 0;       // 3291
  std::string Byte = std::string(LunghezzaTitoloHH_Old, '\0');
};
struct TestataHH {
  int32_t Marcatore = 0;
  int16_t Tipo = 0;
};
struct TitoloHH : CampiHH {
  int32_t Conta = 0;
};
struct SplitHH : CampiHH {
  int32_t Data = 0;            // DataMS as a whole number
  float Fattore = 0;
  float Chiusura = 0;          // close after the split
};
struct CnomeHH : CampiHH {     // the common fields hold the old symbol and name
  std::string NuovoSimbolo = std::string(14, ' ');
  std::string NuovoNome = std::string(16, ' ');
};
struct DeletHH : CampiHH {};
struct TogliHH : CampiHH {
  int32_t Giorno = 0;          // DataMS as a whole number
};

TitoloHH_Old DecodificaTitoloHH_Old(std::string_view b);
std::string CodificaTitoloHH_Old(const TitoloHH_Old& t);  // over the bytes read; new: zeros
TestataHH DecodificaTestataHH(std::string_view b);
std::string CodificaTestataHH(const TestataHH& t);
TitoloHH DecodificaTitoloHH(std::string_view b);
std::string CodificaTitoloHH(const TitoloHH& t);
SplitHH DecodificaSplitHH(std::string_view b);
std::string CodificaSplitHH(const SplitHH& s);
CnomeHH DecodificaCnomeHH(std::string_view b);
std::string CodificaCnomeHH(const CnomeHH& c);
DeletHH DecodificaDeletHH(std::string_view b);
std::string CodificaDeletHH(const DeletHH& d);
TogliHH DecodificaTogliHH(std::string_view b);
std::string CodificaTogliHH(const TogliHH& t);
// A bar of a block (BarraHH): an i_d_d in IEEE form.
i_d_d DecodificaBarraHH(std::string_view b);
std::string CodificaBarraHH(const i_d_d& r);
// The title of a type-0 block as the stores read it: symbol, name, period and count copied.
TitoloHH_Old TitoloDaTitoloHH(const TitoloHH& t);

// The records shared by the reader and the stores, one instance per process.
struct RecordCondivisiHH {
  TitoloHH_Old RecTitoloHH_Old;  // the current block's title
  SplitHH RecSplitHH;            // the split being applied
  i_d_d RecAggID;                // the bar being moved or skipped
  std::string FileHEXCorrente;   // path of the update file being read
  // Its bytes while the reader holds them in memory (empty otherwise): the stores read a block's
  // first and last bar from here instead of opening the file again.
  std::string_view ByteHEXCorrente;
  // The four bars of the last placement decision (either store).
  i_d_d UltimoDat, PrimoDat, PrimoBlocco, UltimoBlocco;
  // The reader's own buffers.
  TestataHH RecTestataHH;
  TitoloHH RecTitoloHH;
  std::string RecTipo2HH = std::string(LunghezzaTipo2HH, '\0');
  CnomeHH RecCnomeHH;
  DeletHH RecDeletHH;
  TogliHH RecTogliHH;
};
RecordCondivisiHH& RecordHH();
TitoloHH_Old& RecTitoloHH_Old();
SplitHH& RecSplitHH();
i_d_d& RecAggID();
std::string& FileHEXCorrente();
std::string_view& ByteHEXCorrente();

// A read-only stream over bytes in memory (an update file read once), with no copy of them; it
// seeks like a file stream. The bytes must outlive it.
class FlussoMemoria : public std::istream {
 public:
  explicit FlussoMemoria(std::string_view byte);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::string_view byte);

   protected:
    pos_type seekoff(off_type scarto, std::ios_base::seekdir da, std::ios_base::openmode modo) override;
    pos_type seekpos(pos_type posizione, std::ios_base::openmode modo) override;
  };
  Buffer buffer_;
};
i_d_d& UltimoDat();
i_d_d& PrimoDat();
i_d_d& PrimoBlocco();
i_d_d& UltimoBlocco();

// The bars of the current block that the update file still holds from its position on: the
// title's count, cut to the whole 32-byte bars left (0 for a count of 0 or less). The stream's
// position is not changed.
int32_t BarreBlocco(std::istream& file);
// Reads the next bar of the update file into r; False (r untouched) when 32 bytes are not there.
bool LeggiBarraHH(std::istream& file, i_d_d& r);

// Of a block's bars, those the stores take: of bars of the same date and time only the last one,
// since a later bar of the block is the newer word on that moment, as a block's bar is on a stored
// one (a store holds at most one bar a moment). The positions kept, in their order; all of them
// for a block in strictly ascending order.
std::vector<size_t> BarreDaTenere(size_t n, const std::function<i_d_d(size_t)>& barra);
// The time with its seconds dropped (an OraMS of hours, minutes and seconds), as a line of the
// intraday text store holds it.
float OraAlMinuto(float ora);
