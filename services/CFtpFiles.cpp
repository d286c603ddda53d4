#include "services/CFtpFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mHTTP.h"
#include "services/mLog.h"

CFtpFiles::Voce CFtpFiles::Add(Voce voce, const std::string&) {
  voci_.push_back(voce);
  return voce;
}

CFtpFiles::Voce CFtpFiles::Item(int32_t indice) const {
  if (indice < 1 || indice > count()) Solleva(9, "CFtpFiles", "Subscript out of range");
  return voci_[static_cast<size_t>(indice - 1)];
}

void CFtpFiles::Remove(int32_t indice) {
  if (indice < 1 || indice > count()) Solleva(9, "CFtpFiles", "Subscript out of range");
  voci_.erase(voci_.begin() + (indice - 1));
}

namespace {

// A decimal number as the listing gives it: leading blanks skipped, reading stops at the first
// character that does not belong to a number; 0 when nothing reads or it leaves 32 bits.
int32_t LeggiDimensione(const std::string& testo) {
  const char* p = testo.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* fine = nullptr;
  double v = std::strtod(p, &fine);
  if (fine == p || !std::isfinite(v)) return 0;
  double r = std::nearbyint(v);
  if (r > 2147483647.0 || r < -2147483648.0) return 0;
  return static_cast<int32_t>(r);
}

}  // namespace

CFtpFiles HTTPDirFiles(const std::string& cartella, const std::string& filtro, bool* riuscito) {
  std::string modello = filtro;
  if (modello.empty() || modello.back() != '*') modello += "*";
  std::string risposta = HTTPRead(Stato().HTTPUrlBase + "dirfiles.php?dir=" + CodificaURL(cartella) +
                                  "&filtro=" + CodificaURL(modello), riuscito);
  return ElencoDaRisposta(risposta, cartella);
}

CFtpFiles ElencoDaRisposta(const std::string& risposta, const std::string& cartella) {
  CFtpFiles elenco;
  // A broken or hostile answer may hold a refused name on every one of millions of lines: the log
  // names the first ones and then counts them.
  constexpr size_t kRifiutatiNelLog = 10;
  size_t rifiutati = 0;
  size_t inizio = 0;
  while (inizio < risposta.size()) {
    size_t fine = risposta.find('\n', inizio);
    if (fine == std::string::npos) fine = risposta.size();
    std::string riga = risposta.substr(inizio, fine - inizio);
    inizio = fine + 1;
    riga.erase(std::remove(riga.begin(), riga.end(), '\r'), riga.end());
    if (riga.empty()) continue;
    auto voce = std::make_shared<CFtpFile>();
    size_t due = riga.find(':');
    voce->FileName(riga.substr(0, due));
    if (due != std::string::npos) {
      size_t secondo = riga.find(':', due + 1);
      voce->FileSize(LeggiDimensione(riga.substr(due + 1, secondo == std::string::npos ? std::string::npos
                                                                                        : secondo - due - 1)));
    }
    std::string motivo;
    if (!PercorsoConfinato(CartellaProgramma(), voce->FileName(), &motivo)) {
      if (++rifiutati <= kRifiutatiNelLog)
        ScriviLog("HTTPDirFiles: nome rifiutato [" + voce->FileName() + "] in " + cartella + ": " + motivo);
      continue;
    }
    elenco.Add(voce, voce->FileName());
  }
  if (rifiutati > kRifiutatiNelLog)
    ScriviLog("HTTPDirFiles: " + std::to_string(rifiutati) + " nomi rifiutati in tutto in " + cartella);
  return elenco;
}
