// The MetaStock folder format: the records of MASTER and F<n>.DAT, the field list F<n>.DOP, the
// Microsoft Binary Format (MBF) single that every stored number uses, and the date and time
// numbers DataMS and OraMS with their texts.
//
// Every record is decoded field by field from a byte buffer through the little-endian helpers
// below and encoded back over the bytes it was read from, so reserved and unknown bytes survive
// exactly; a new record starts from zero bytes. In memory numbers are IEEE floats, on disk MBF.
// Text fields are Windows-1252 bytes on disk and UTF-8 in memory, of their fixed width (trailing
// spaces included).
//
// Layouts, offsets in bytes:
//   TestataMaster (53)  0 Int16 entry count | 2 Int16 highest file number | 4..52 reserved
//   RecordMaster  (53)  0 U8 file number | 1-2 file type (101,0) | 3 U8 record length |
//                       4 U8 field count | 5-6 reserved | 7-22 name (16) | 23-24 reserved |
//                       25 MBF first date | 29 MBF last date | 33 periodicity ('D','I') |
//                       34 Int16 time base (minutes, 0 daily) | 36-49 symbol (14) | 50-52 reserved
//   TestataDat (one record long)  0-1 reserved word | 2-3 U16 last record number (header = 1)
//   RecordBarra   (28)  date open high low close volume oi, MBF
//   old layouts   (24)  date open high low close volume; (20) date high low close volume
//   i_d_d         (32)  date time open high low close volume oi, MBF on disk, IEEE in update files
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// ---- little-endian helpers; every read and write checks the bounds (std::out_of_range) ----
uint8_t LeggiU8(std::string_view b, size_t pos);
uint16_t LeggiU16(std::string_view b, size_t pos);
int16_t LeggiI16(std::string_view b, size_t pos);
uint32_t LeggiU32(std::string_view b, size_t pos);
void ScriviU8(std::string& b, size_t pos, uint8_t v);
void ScriviU16(std::string& b, size_t pos, uint16_t v);
void ScriviI16(std::string& b, size_t pos, int16_t v);
void ScriviU32(std::string& b, size_t pos, uint32_t v);

// ---- MBF single <-> IEEE single, the one pair of conversions ----
// MBF keeps the exponent in byte 3 with bias 128 and the binary point before the hidden 1
// (value = 1.m * 2^(E-129)), the sign in bit 7 of byte 2 and the 23 mantissa bits where IEEE has
// them; IEEE has bias 127 and the point after the hidden 1, so the exponents differ by 2.
// Choices where the formats do not meet: an MBF exponent 0 is 0.0 whatever the other bits hold;
// MBF exponents 1 and 2 become the nearest IEEE subnormal; IEEE zero and subnormals become four
// zero bytes; not-a-number becomes zero; infinities and magnitudes MBF cannot hold (2^127 and up)
// become the largest MBF value of their sign.
float IEEEDaMBF(uint32_t mbf);
uint32_t MBFDaIEEE(float ieee);

// ---- TestataMaster ----
constexpr size_t LunghezzaMaster = 53;
struct TestataMaster {
  int16_t NumeroVoci = 0;   // entries that follow
  int16_t MassimoFile = 0;  // highest F<n> number used
  std::string Byte = std::string(LunghezzaMaster, '\0');  // the bytes as read
};
TestataMaster DecodificaTestataMaster(std::string_view b);  // needs 53 bytes
std::string CodificaTestataMaster(const TestataMaster& t);

// ---- RecordMaster ----
struct RecordMaster {
  uint8_t NumeroFile = 0;
  uint8_t TipoFile[2] = {101, 0};
  uint8_t LunghezzaRecord = 28;
  uint8_t NumeroCampi = 7;
  std::string Nome = std::string(16, ' ');     // 16 characters, space-filled
  float PrimaData = 0;                         // DataMS, IEEE in memory
  float UltimaData = 0;
  char Periodicita = 'D';
  int16_t BaseTempo = 0;
  std::string Simbolo = std::string(14, ' ');  // 14 characters, space-filled
  std::string Byte = std::string(LunghezzaMaster, '\0');  // the bytes as read (zero when new)
};
RecordMaster DecodificaRecordMaster(std::string_view b);  // needs 53 bytes
// The record's bytes: those read with the known fields written over them. A date equal to the
// value its stored bytes decode to keeps those bytes.
std::string CodificaRecordMaster(const RecordMaster& r);
// Text of the given width: cut, or filled with spaces.
std::string TestoLargo(std::string_view testo, size_t larghezza);
// A name field from an outside text (an update file): TestoLargo of the text with its control
// characters as blanks, so no escape sequence or NUL is stored in a MASTER.
std::string NomeLargo(std::string_view testo, size_t larghezza);
// The text without leading and trailing spaces.
std::string Spazi(std::string_view testo);
// The first 8 bytes of a text as one number, in the order of their byte values, zeros after the
// end: two texts whose numbers differ compare as their numbers do, which spares a sort most of
// its text comparisons.
uint64_t Inizio8(std::string_view testo);

// ---- TestataDat and the header count ----
// The stored signed 16-bit value of a count 0..65535, and back.
int16_t WordDaLong(int32_t valore);
int32_t LongDaWord(int16_t valore);
struct TestataDat {
  uint16_t Riservato = 0;     // bytes 0-1
  int32_t UltimoRecord = 1;   // bytes 2-3, 0..65535; 1 means no bars
  std::string Byte;           // the bytes as read (zero when new)
};
TestataDat DecodificaTestataDat(std::string_view b);  // needs 4 bytes at least
// The header of the given length (28 or 32 for the files the system writes).
std::string CodificaTestataDat(const TestataDat& t, size_t lunghezza);

// ---- RecordBarra and i_d_d ----
constexpr size_t LunghezzaBarra = 28;
constexpr size_t LunghezzaBarraID = 32;
struct RecordBarra {
  float Data = 0, Apertura = 0, Massimo = 0, Minimo = 0, Chiusura = 0, Volume = 0, OpenInterest = 0;
};
struct i_d_d {
  float Data = 0, Ora = 0, Apertura = 0, Massimo = 0, Minimo = 0, Chiusura = 0, Volume = 0,
        OpenInterest = 0;
};
// In-place conversions of every field of a record whose floats hold the other format's bits.
void EOD_DaMBF(RecordBarra& r);
void EOD_InMBF(RecordBarra& r);
void ID_DaMBF(i_d_d& r);
void ID_InMBF(i_d_d& r);
// Field by field from and to bytes, converting: MBF on disk, IEEE in memory.
RecordBarra DecodificaRecordBarra(std::string_view b);  // needs 28 bytes
std::string CodificaRecordBarra(const RecordBarra& r);
// The date of a bar record alone, as DecodificaRecordBarra reads it (needs 28 bytes).
float DataRecordBarra(std::string_view b);
// The bar's 28 bytes, as CodificaRecordBarra gives them, at the end of out.
void AccodaRecordBarra(std::string& out, const RecordBarra& r);
i_d_d DecodificaIDD(std::string_view b);                // needs 32 bytes, MBF
std::string CodificaIDD(const i_d_d& r);
i_d_d DecodificaIDDIEEE(std::string_view b);            // as the binary update files hold it
std::string CodificaIDDIEEE(const i_d_d& r);

// The two older end-of-day layouts: fields per record (6 for 24 bytes, 5 for 20 bytes) chosen from
// a record length as the system always chose it (its quarter rounded to 6 is the six-field one);
// 0 when the length cannot be a bar of either (below 20, or 27 and up).
int CampiLayoutVecchio(int lunghezzaRecord);
// A 28-byte record from an old one: the stored MBF bytes moved without conversion, open (five
// fields) and open interest zero.
std::string BarraDaLayoutVecchio(std::string_view b, int campi);
// True when the stored bar has a zero date or close (an empty bar).
bool BarraVuotaMBF(std::string_view barra28);
// The bars of a whole data file of an old layout (its header record first) as 28-byte records,
// empty bars dropped; avanzo receives the number of bytes at the end that form no record.
std::string BarreDaLayoutVecchio(std::string_view dati, int campi, size_t* avanzo = nullptr);

// ---- F<n>.DOP ----
std::string TestoDOP(bool intraday);

// ---- DataMS and OraMS ----
// (year - 1900) * 10000 + month * 100 + day; hours * 10000 + minutes * 100 + seconds.
float DataMSDa(int anno, int mese, int giorno);
std::chrono::year_month_day DataDaMS(float dataMS);
float DataMSDaTesto(std::string_view testo);     // "dd/mm/yyyy", read by position
float DataMSDaAAAAMMGG(std::string_view testo);  // "yyyymmdd"
// HHMM or HH:MM; fewer than two characters raise error 5.
float OraMSDaTesto(std::string_view testo);
std::string TestoDaDataMS(float dataMS);         // "yyyymmdd"
// The whole number of a DataMS or OraMS value, nearest (ties to even); 0 for a value that no whole
// number holds (not a number, or beyond 2^63), as a date or time field of a damaged file may be.
long long InteroDataOra(double v);
// The date as a log line writes it: dd/mm/yyyy.
std::string DataBreve(float dataMS);
// The value rounded to the given number of decimals, half to even.
float Arrotonda(float v, int decimali);
std::string TestoDaOraMS(float oraMS);           // "930", "1545"
// A number read leniently, the point as decimal separator: blanks skipped, digits up to the first
// character that cannot continue the number, 0 when nothing is readable.
double ValoreTesto(std::string_view testo);
