// Archive extraction: UnzippaFile on an archive made from the input, into the program folder (as
// the download cycle extracts an update archive) or into the work folder (as a history archive).
//
// Input: byte 0 chooses how the archive is made (bit 0: built from entries, else the rest of the
// input is the archive's bytes) and where it goes (bit 1: the work folder with the module MOD,
// else the program folder). Entries: [u8 flags][u8 name length][name][u16 length][content], flags
// bit 0 a folder, bit 1 enciphered with the account code, bit 2 enciphered with another password,
// bit 3 stored, bit 4 marked as a symbolic link, bit 5 AES rather than the traditional cipher.
//
// Checked: an archive refused or failed leaves its destination as it was; an extracted archive is
// deleted and the files it left are its entries, with their bytes; nothing reaches the other folder
// or outside the scratch folder, and the settings file and the executable of the program folder
// are never replaced.
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "services/Stato.h"
#include "tests/fuzz/Recinto.h"
#include "update/EOD_Elab.h"
#include "update/Zip.h"

namespace fs = std::filesystem;

namespace {

Recinto& R() {
  static Recinto r("zip");
  return r;
}

struct VoceZip {
  uint8_t flag = 0;
  std::string nome;
  std::string byte;
};

std::vector<VoceZip> Voci(const uint8_t* dati, size_t n) {
  std::vector<VoceZip> voci;
  size_t p = 0;
  while (p + 2 <= n && voci.size() < 16) {
    VoceZip v;
    v.flag = dati[p];
    size_t lung = dati[p + 1];
    p += 2;
    lung = std::min(lung, n - p);
    v.nome.assign(reinterpret_cast<const char*>(dati + p), lung);
    v.nome.resize(std::min(v.nome.size(), v.nome.find('\0')));  // libzip takes the name as a C string
    p += lung;
    size_t lb = 0;
    if (p + 2 <= n) lb = static_cast<size_t>(dati[p]) | (static_cast<size_t>(dati[p + 1]) << 8), p += 2;
    lb = std::min(lb, n - p);
    v.byte.assign(reinterpret_cast<const char*>(dati + p), lb);
    p += lb;
    voci.push_back(std::move(v));
  }
  return voci;
}

// The archive of the entries, made with libzip in memory; empty when libzip refuses it.
std::string Archivio(const std::vector<VoceZip>& voci) {
  zip_error_t errore;
  zip_error_init(&errore);
  zip_source_t* sorgente = zip_source_buffer_create(nullptr, 0, 0, &errore);
  zip_t* z = sorgente ? zip_open_from_source(sorgente, ZIP_TRUNCATE, &errore) : nullptr;
  if (!z) {
    if (sorgente) zip_source_free(sorgente);
    zip_error_fini(&errore);
    return "";
  }
  zip_source_keep(sorgente);
  for (const VoceZip& v : voci) {
    zip_int64_t i;
    if (v.flag & 1) {
      i = zip_dir_add(z, v.nome.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      zip_source_t* s = zip_source_buffer(z, v.byte.data(), v.byte.size(), 0);
      i = s ? zip_file_add(z, v.nome.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS) : -1;
      if (i < 0 && s) zip_source_free(s);
    }
    if (i < 0) continue;
    const auto indice = static_cast<zip_uint64_t>(i);
    if (!(v.flag & 1)) {
      if (v.flag & 8) zip_set_file_compression(z, indice, ZIP_CM_STORE, 0);
      if (v.flag & 6) {
        const char* password = (v.flag & 2) ? "prova" : "sbagliata";
        zip_file_set_encryption(z, indice, (v.flag & 32) ? ZIP_EM_AES_128 : ZIP_EM_TRAD_PKWARE, password);
      }
    }
    if (v.flag & 16) zip_file_set_external_attributes(z, indice, 0, ZIP_OPSYS_UNIX, (0120777u << 16));
  }
  std::string byte;
  if (zip_close(z) != 0) {
    zip_discard(z);
  } else if (zip_source_open(sorgente) == 0) {
    zip_stat_t st;
    if (zip_source_stat(sorgente, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
      byte.resize(st.size);
      if (zip_source_read(sorgente, byte.data(), st.size) != static_cast<zip_int64_t>(st.size)) byte.clear();
    }
    zip_source_close(sorgente);
  }
  zip_source_free(sorgente);
  zip_error_fini(&errore);
  return byte;
}

std::map<std::string, std::string> SenzaArchivio(std::map<std::string, std::string> albero) {
  albero.erase("ARCHIVIO.zip");
  albero.erase("Programma.log");
  return albero;
}

bool Ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80 || c < 0x20) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  if (n < 1) return 0;
  Recinto& r = R();
  const auto [programma, db] = r.Inizia();
  ScriviByte(programma + "/Programma.ini", "[GEN]\r\nLingua=1\r\n");
  ScriviByte(programma + "/Programma", "eseguibile");
  ScriviByte(programma + "/VECCHIO.STT", "vecchio");
  ScriviByte(db + "/MOD/MASTER", std::string(53, '\0'));
  fs::create_directory_symlink(r.Esterna(), programma + "/collegamento");
  fs::create_directory_symlink(r.Esterna(), db + "/MOD/collegamento");

  const bool costruito = dati[0] & 1, storico = dati[0] & 2;
  std::vector<VoceZip> voci;
  std::string archivio;
  if (costruito) {
    voci = Voci(dati + 1, n - 1);
    archivio = Archivio(voci);
    if (archivio.empty()) return 0;
  } else {
    archivio.assign(reinterpret_cast<const char*>(dati + 1), n - 1);
  }
  const std::string percorso = programma + "/ARCHIVIO.zip";
  ScriviByte(percorso, archivio);

  const std::string destinazione = storico ? db : programma, altra = storico ? programma : db;
  const auto primaDest = SenzaArchivio(Albero(destinazione));
  const auto primaAltra = SenzaArchivio(Albero(altra));
  const bool ok = storico ? UnzippaFile(percorso, false, db, true, "MOD") : UnzippaFile(percorso, false);

  r.ControllaFuori();
  VERIFICA(SenzaArchivio(Albero(altra)) == primaAltra, "estratto nell'altra cartella");
  const auto dopo = SenzaArchivio(Albero(destinazione));
  VERIFICA(LeggiByte(programma + "/Programma.ini") == "[GEN]\r\nLingua=1\r\n", "file di impostazioni sostituito");
  VERIFICA(LeggiByte(programma + "/Programma") == "eseguibile", "eseguibile sostituito");
  if (!ok) {
    VERIFICA(fs::exists(percorso), "archivio non estratto ma cancellato");
    VERIFICA(dopo == primaDest, "archivio non estratto che ha cambiato la destinazione:\n" + Differenze(primaDest, dopo));
    return 0;
  }
  VERIFICA(!fs::exists(percorso), "archivio estratto ma non cancellato");
  if (!costruito) return 0;
  // The last entry of each name is the file; in the program folder only update files at the top.
  std::map<std::string, std::string> attesi;
  for (const VoceZip& v : voci) {
    if ((v.flag & 1) || !Ascii(v.nome) || v.nome.empty() || v.nome.back() == '/' || v.nome.back() == '\\') continue;
    if (!storico && (v.nome.find_first_of("/\\") != std::string::npos ||
                     !(EFileAggiornamentoEOD(v.nome) || EFileAggiornamentoID(v.nome))))
      continue;
    auto p = PercorsoConfinato(destinazione, v.nome);
    if (p) attesi[*p] = v.byte;
  }
  for (const auto& [p, byte] : attesi) VERIFICA(LeggiByte(p) == byte, "file estratto diverso dalla voce: " + p);
  // Nothing else: every file new or changed is an entry (names that are not plain ASCII are not
  // followed here), so no temporary file stays behind.
  for (const auto& [nome, cosa] : dopo) {
    auto prima = primaDest.find(nome);
    if (cosa.rfind("file ", 0) != 0 || (prima != primaDest.end() && prima->second == cosa) || !Ascii(nome)) continue;
    VERIFICA(attesi.count(destinazione + "/" + nome), "file estratto che non e' una voce: " + nome);
  }
  return 0;
}
