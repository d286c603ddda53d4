// fuzz_crea_semi <folder>: writes the seed corpora of the fuzz targets into <folder>/<target>/,
// made with the fixture builders (MetaStock folders, binary update files, text update files) and a
// few hand-written settings files, listings and names. Run by hand; the seeds are kept.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/Stato.h"
#include "tests/fuzz/Recinto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

// Root folder of the corpora, set once from the command line before any seed is written.
std::string g_radice;

// Each seed lands at <root>/<target>/<name>; ScriviByte creates the folders and overwrites an
// existing seed of the same name.
void Seme(const std::string& bersaglio, const std::string& nome, const std::string& byte) {
  ScriviByte(g_radice + "/" + bersaglio + "/" + nome, byte);
}

// The files of a MetaStock fixture packed for SpacchettaCartelle, each folder given its code.
std::string Pacco(const std::string& descrizione, const std::map<std::string, uint8_t>& cartelle) {
  // The fixture is built in a fixed temporary folder, cleared both before and after, so leftovers
  // from an earlier run are never packed.
  const std::string tmp = (fs::temp_directory_path() / "fuzz-semi-ms").string();
  fs::remove_all(tmp);
  CreaFixtureMS(tmp, descrizione);
  std::string pacco;
  // Folders are taken in the map's name order, and each record is tagged with the code given to
  // its folder.
  for (const auto& [cartella, codice] : cartelle) {
    const fs::path c = fs::path(tmp) / cartella;
    // A code whose folder the fixture did not create is skipped: with kIntra, Intra/5_2 yields
    // nothing, so its code 2 never appears.
    if (!fs::is_directory(c)) continue;
    std::vector<fs::path> file;
    for (const auto& v : fs::directory_iterator(c))
      if (v.is_regular_file()) file.push_back(v.path());
    // Sorting by path makes the seed repeatable byte for byte; by plain character order the F
    // files come before MASTER.
    std::sort(file.begin(), file.end());
    for (const fs::path& f : file) {
      const std::string nome = f.filename().string();
      int numero = -1;
      if (nome == "MASTER") numero = 0;
      else if (nome.size() > 5 && nome[0] == 'F' && nome.ends_with(".DAT")) numero = std::stoi(nome.substr(1, nome.size() - 5));
      // Other names, and numbers that do not fit in one byte, are left out of the pack.
      if (numero < 0 || numero > 255) continue;
      pacco += ImpacchettaFile(codice, static_cast<uint8_t>(numero), LeggiByte(f.string()));
    }
  }
  fs::remove_all(tmp);
  return pacco;
}

std::string Righe(const std::vector<std::string>& righe) {
  std::string t;
  // Every line, the last one included, ends in CRLF.
  for (const std::string& r : righe) t += r + "\r\n";
  return t;
}

// An archive of the named files, enciphered with the account code when asked.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& file, bool cifrato) {
  // The archive is written to a temporary file, because zip_open builds it on disk; its bytes are
  // then read back and the file is removed.
  const std::string tmp = (fs::temp_directory_path() / "fuzz-semi.zip").string();
  fs::remove(tmp);
  int errore = 0;
  zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errore);
  for (const auto& [nome, byte] : file) {
    // The last argument 0 leaves the buffer owned by the caller, so the bytes must stay alive
    // until zip_close reads them; the vector passed in outlives that call.
    zip_source_t* s = zip_source_buffer(z, byte.data(), byte.size(), 0);
    zip_int64_t i = nome.back() == '/' ? zip_dir_add(z, nome.c_str(), 0) : zip_file_add(z, nome.c_str(), s, 0);
    // A name ending in "/" becomes a folder entry, which does not take the source, so the source
    // is freed here.
    if (nome.back() == '/') zip_source_free(s);
    // Only files are enciphered, with the traditional PKWARE method and the password that
    // PreparaStato sets as the account code.
    if (cifrato && nome.back() != '/') zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_TRAD_PKWARE, "prova");
  }
  zip_close(z);
  std::string b = LeggiByte(tmp);
  fs::remove(tmp);
  return b;
}

// One entry of the packed archive form: a flag byte, a one-byte name length, the name, a 16-bit
// little-endian size, then the bytes.
std::string Voce(uint8_t flag, const std::string& nome, const std::string& byte) {
  std::string v;
  v += static_cast<char>(flag);
  v += static_cast<char>(nome.size());
  v += nome;
  v += static_cast<char>(byte.size() & 0xFF);
  // A size of 300 is written as 0x2C and then 0x01.
  v += static_cast<char>(byte.size() >> 8);
  return v + byte;
}

const char* const kEOD = R"(
cartella Azioni
titolo ENI nome="ENI SPA"
barra 20240102 10 11 9 10.5 1000
barra 20240103 10.5 12 10 11 1200
titolo ISP nome=INTESA
barra 20240102 2 2.1 1.9 2.05 5000
cartella Azioni/Sotto
titolo VECCHIO lung=24
barra 20240102 1 2 0.5 1.5 100
barra 20240103 0 0 0 0 0
titolo CORTO lung=20
barra 20240102 1 2 0.5 1.5 100
cartella Indici
titolo FTSEMIB nome="FTSE MIB"
barra 20240102 30000 30500 29900 30200 0
titolo INTRA per=I lung=32 base=5
barra 20240102 0930 10 11 9 10.5 100 0
)";

const char* const kIntra = R"(
cartella Intra/5
titolo ENI per=I lung=32 base=5
barra 20240102 0930 10 11 9 10.5 100 0
titolo ISP per=I lung=32 base=5
cartella Intra/5_1
titolo FTSE per=I lung=32 base=5
barra 20240102 0935 30000 30100 29900 30050 0 0
cartella Intra/1
titolo ENI per=I lung=32 base=1
barra 20240102 0901 10 11 9 10.5 100 0
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: fuzz_crea_semi <cartella dei corpora>\n");
    return 2;
  }
  g_radice = argv[1];
  // The same cipher key that PreparaStato gives the targets, set before any encoder below runs.
  Stato().ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

  // Text update lines, plain.
  Seme("fuzz_righe", "barre", Righe({"ENI,x,05/01/2024,11,12,10,11.5,900,0,11.6,11.7",
                                      "ENI,x,08/01/2024,11.5,12,11,11.8,950,0,11.9,12",
                                      "ISP,x,05/01/2024,2,2.2,1.9,2.1,5000,0,2.1,2.1",
                                      "NUOVO,x,05/01/2024,1,1,1,1,1,0,1,1"}));
  // The dates are out of order (3 January comes before 2 January), and the bars are for titles of
  // the fixture folders.
  Seme("fuzz_righe", "storico", Righe({"ENI,x,01/12/2023,9,10,8,9.5,1000,0,9.5,9.5",
                                        "ENI,x,03/01/2024,10,10,10,10.9,1000,0,10.9,10.9",
                                        "ENI,x,02/01/2024,10,10,10,10.4,1000,0,10.4,10.4",
                                        "VECCHIO,x,04/01/2024,1,2,0.5,1.6,100,0,1.6,1.6",
                                        "CORTO,x,04/01/2024,1,2,0.5,1.6,100,0,1.6,1.6"}));
  // Command lines that name folders, followed by a plain bar line for the ticker that the insert
  // command names.
  Seme("fuzz_righe", "cartelle", Righe({"*/CREAT/*,NUOVA\\SUB", "*/CHECK/*,Azioni", "*/RINOM/*,Indici,INDICI2",
                                         "*/INSER/*NEW,NUOVO TITOLO,D,02/01/2024,NUOVA\\SUB,Azioni",
                                         "NEW,x,05/01/2024,1,1,1,1,1,0,1,1", "*/PRUNE/*NUOVA"}));
  Seme("fuzz_righe", "titoli", Righe({"*/INSER/*ISP,INTESA,D,02/01/2024,Borsa\\Indici,Azioni",
                                       "*/DELET/*FTSEMIB,D,Borsa\\Indici", "*/CNOME/*ENI,ENI NUOVA",
                                       "*/CTICK/*ISP,ISP2", "*/IMPIA/*ENI,ENI,D,10/01/2024,Azioni"}));
  // Well-formed commands next to a line that starts with two asterisks and a command with no
  // fields.
  Seme("fuzz_righe", "barre_comandi", Righe({"*/MODFY/*ENI,D,03/01/2024,CLOSE,12", "*/SPLIT/*ENI,D,03/01/2024,0.5,5.5,",
                                              "*/TOGLI/*ENI,02/01/2024", "*/TOLGO/*ISP,01/01/2024,03/01/2024",
                                              "*/VERSI/*90100", "** commento", "*/ALTRO/*"}));

  // Binary update files.
  Seme("fuzz_hex", "blocchi", CodificaFileHEX({"TITOLO;ENI;ENI SPA;5", "BARRA;20240102;0940;10;11;9;10.5;100",
                                               "BARRA;20240103;0930;10;11;9;10.6;100", "VECCHIO;NEW;NUOVO;15",
                                               "BARRA;20240103;1000;1;2;0.5;1.5;10", "ZERO", "TIPO1",
                                               "TIPO2", "TIPO7"}));
  Seme("fuzz_hex", "prima", CodificaFileHEX({"TITOLO;ENI;ENI SPA;5", "BARRA;20240101;0930;9;10;8;9.5;100",
                                             "BARRA;20240102;0930;10;11;9;10.7;100"}));
  Seme("fuzz_hex", "manutenzioni", CodificaFileHEX({"SPLIT;ENI;ENI SPA;5;20240103;0.5;5.2",
                                                    "CNOME;ISP;INTESA;1;ISP2;INTESA SP", "DELET;FTSE;FTSE MIB;5",
                                                    "TOGLI;ENI;ENI SPA;5;20240102", "CNOME;ENI;ENI SPA;5;ENI;ENI SPA;5"}));
  Seme("fuzz_hex", "rovinato", CodificaFileHEX({"TITOLO;ENI;ENI SPA;5", "BARRA;20240104;0930;10;11;9;10.5;100",
                                                "TESTATA;1234;0"}));
  Seme("fuzz_hex", "troncato", CodificaFileHEX({"TITOLO;ENI;ENI SPA;5;3", "BARRA;20240104;0930;10;11;9;10.5;100"}));

  // MASTER and data files.
  const std::map<std::string, uint8_t> eod = {{"Azioni", 0}, {"Azioni/Sotto", 1}, {"Indici", 2}};
  // The kEOD fixture packed under three folder codes; the same pack is rebuilt below for the
  // record seeds.
  Seme("fuzz_cartella", "tre_cartelle", Pacco(kEOD, eod));
  // Two titles with the same name under header counts written by hand, plus bytes that follow the
  // data.
  Seme("fuzz_cartella", "conteggi", Pacco(R"(
cartella Azioni
testata conta=5 max=9
titolo ENI
barra 20240102 10 11 9 10.5 1000
ultimo 40000
titolo ENI
barra 20240103 10 11 9 10.5 1000
coda 0102030405
)", eod));
  // Four codes, although the fixture makes only three of these folders.
  const std::map<std::string, uint8_t> intra = {{"Intra/5", 0}, {"Intra/5_1", 1}, {"Intra/5_2", 2}, {"Intra/1", 3}};
  Seme("fuzz_master_id", "intervalli", Pacco(kIntra, intra));
  Seme("fuzz_master_id", "testata", Pacco(R"(
cartella Intra/5
testata conta=3 max=40
titolo ENI per=I lung=32 base=5
titolo eni per=I lung=32 base=1
)", intra));
  {
    // The offset 4 skips the record header that ImpacchettaFile puts before the bytes of the first
    // packed file.
    const std::string pacco = Pacco(kEOD, eod);
    // The record decoders: a MASTER's first bytes and a data file, as they lie on disk.
    Seme("fuzz_record", "master", pacco.substr(4, 53 * 3));
    Seme("fuzz_record", "barre", std::string(1, '\x18') + pacco.substr(4 + 53 * 3, 120));
  }
  Seme("fuzz_record", "idd", CodificaFileHEX({"VECCHIO;ENI;ENI SPA;5", "BARRA;20240102;0930;10;11;9;10.5;100",
                                              "CNOME;ISP;INTESA;1;ISP2;INTESA SP", "SPLIT;ENI;ENI SPA;5;20240103;0.5;5.2"}));

  // Settings files: section, NUL, key, NUL, value, NUL, file.
  Seme("fuzz_ini", "nuova", std::string("GEN\0Lingua\0" "2\0", 14) +
                                "[GEN]\r\nLingua=1\r\nADR = 0\r\n\r\n[CONNECTION]\r\nTipo=0\r\n");
  // The explicit length keeps the embedded NULs, where the const char* constructor would stop at
  // the first one. Each literal is split so that "\0" is not read together with the next digit as
  // an octal escape. Here 4 + 4 + 2 = 10 bytes hold the section, key and value, and the rest is
  // the file, in which the section and key are repeated.
  Seme("fuzz_ini", "spazi", std::string("GEN\0ADR\0" "5\0", 10) + "[GEN]\r\nADR = 0\r\n[GEN]\r\nADR=1\r\n[x\r\n=y\r\n");
  // No file follows the value: the length 20 reaches the literal's own terminating NUL.
  Seme("fuzz_ini", "senza_file", std::string("EOD\0UseCloseValue\0" "2", 20));
  // The value holds a line break, and the file uses LF endings and has an empty section name.
  Seme("fuzz_ini", "a_capo", std::string("COOR\0mwi\0a\r\nb=c\0", 16) + "[COOR]\nmwi=1\nbac=2\n[]\nk=v");

  // Remote listings.
  Seme("fuzz_elenco", "due", "20240102A.zip:100\n20240103A.zip:200\n");
  // CRLF endings, a space after the colon, a line with no colon, a line with two colons, and a
  // name that climbs with "..".
  Seme("fuzz_elenco", "crlf", "a.zip:100\r\nb.zip: 200\r\nsenza\r\nc.zip:x:9\r\n../d.zip:1\r\n");
  // Sizes with an exponent, a sign, more digits than 32 bits can hold, trailing letters and
  // leading spaces, plus a name that starts with "/".
  Seme("fuzz_elenco", "numeri", "a:1e3\nb:-5\nc:99999999999\nd:  12abc\n/e:1\n");

  // Names from outside.
  for (const auto& [nome, testo] : std::vector<std::pair<std::string, std::string>>{
           {"semplice", "20240102A.STT"}, {"sotto", "cartella/sotto/F1.DAT"}, {"su", "../fuori"},
           {"collegamento", "collegamento/sentinella.txt"}, {"assoluto", "/etc/passwd"}, {"windows", "C:\\x\\y"},
           {"punti", "cartella\\.\\x"}, {"giro", "cartella/giro/sotto"}})
    Seme("fuzz_nomi", nome, testo);

  // Archives: built from entries, and whole archives made with libzip.
  const std::string stt = CodificaFileAggiornamento({"ENI,x,05/01/2024,11,12,10,11.5,900,0,11.6,11.7"});
  const std::string hex = CodificaFileHEX({"TITOLO;ENI;ENI SPA;5", "BARRA;20240102;0940;10;11;9;10.5;100"});
  // Two update entries, each built with Voce, after the leading byte.
  Seme("fuzz_zip", "aggiornamento", std::string(1, '\x01') + Voce(2, "20240105A.STT", stt) + Voce(2, "20240105A.HEX", hex));
  // A folder entry, a MASTER of 53 zero bytes and a data file of 28 zero bytes, plus a file of
  // another kind.
  Seme("fuzz_zip", "storico", std::string(1, '\x03') + Voce(1, "MOD/", "") + Voce(2, "MOD/MASTER", std::string(53, '\0')) +
                                  Voce(34, "MOD/F1.DAT", std::string(28, '\0')) + Voce(0, "altro.txt", "x"));
  // Names that climb out, that pass through collegamento, or that equal Programma.ini, the
  // settings name PreparaStato sets.
  Seme("fuzz_zip", "rifiuti", std::string(1, '\x01') + Voce(0, "../fuori.STT", "x") + Voce(0, "collegamento/x.STT", "y") +
                                  Voce(16, "link.STT", "/etc") + Voce(4, "A.STT", "z") + Voce(0, "Programma.ini", "w"));
  // A whole libzip archive, enciphered, holding a folder entry and a file inside that folder.
  Seme("fuzz_zip", "grezzo", std::string(1, '\x00') + Zip({{"20240105A.STT", stt}, {"sub/", ""}, {"sub/x.HEX", hex}}, true));
  // The same kind of archive without encipherment, holding a folder and its MASTER.
  Seme("fuzz_zip", "grezzo_storico", std::string(1, '\x02') + Zip({{"MOD/", ""}, {"MOD/MASTER", std::string(53, '\0')}}, false));
  return 0;
}
