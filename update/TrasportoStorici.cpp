// The transport of the history downloads: by default the program's own HTTP procedures; a test may
// put a fake in its place.
#include "update/TrasportoStorici.h"

#include "services/mHTTP.h"

namespace {

// Forwards each method to the program's free procedure of the same name; the leading "::" picks
// that procedure rather than the member being defined.
class TrasportoHTTP : public ITrasportoStorici {
 public:
  // Reports success as a non-empty URL returned by the procedure.
  bool HTTPGetValidUrl() override { return !::HTTPGetValidUrl(false, true, false).empty(); }
  bool HTTPEsisteFile(const std::string& relativo) override { return ::HTTPEsisteFile(relativo); }
  std::string HTTPRead(const std::string& indirizzo) override { return ::HTTPRead(indirizzo); }
  int32_t HTTPFileSize(const std::string& relativo) override { return ::HTTPFileSize(relativo); }
  bool HTTPCopyToFile(const std::string& indirizzo, const std::string& percorso, int32_t dimensione) override {
    return ::HTTPCopyToFile(indirizzo, percorso, dimensione);
  }
  bool HTTPInviaMail(const std::string& oggetto, std::string& corpo, const std::string& destinatario) override {
    return ::HTTPInviaMail(oggetto, corpo, destinatario);
  }
  std::string HTTPStoricoGet(const std::string& codice, const std::string& base) override {
    return ::HTTPStoricoGet(codice, base);
  }
  bool HTTPStoricoKill(const std::string& codice, const std::string& base) override {
    return ::HTTPStoricoKill(codice, base);
  }
  bool HTTPStoricoPut(const std::string& codice, const std::string& nomi) override {
    return ::HTTPStoricoPut(codice, nomi);
  }
};

TrasportoHTTP http;
ITrasportoStorici* corrente = &http;

}  // namespace

// Callers get whichever transport is current at each call, so a fake set by a test is seen at
// once; its object must outlive its use.
ITrasportoStorici& TrasportoStorici() { return *corrente; }
void ImpostaTrasportoStorici(ITrasportoStorici* trasporto) { corrente = trasporto ? trasporto : &http; }
