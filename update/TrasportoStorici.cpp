// The stand-in transport that reaches no server, and the choice of the transport in use.
#include "update/TrasportoStorici.h"

namespace {

class TrasportoAssente : public ITrasportoStorici {
 public:
  bool HTTPGetValidUrl() override { return false; }
  bool HTTPEsisteFile(const std::string&) override { return false; }
  std::string HTTPRead(const std::string&) override { return ""; }
  int32_t HTTPFileSize(const std::string&) override { return 0; }
  bool HTTPCopyToFile(const std::string&, const std::string&, int32_t) override { return false; }
  bool HTTPInviaMail(const std::string&, std::string&, const std::string&) override { return false; }
  std::string HTTPStoricoGet(const std::string&, const std::string&) override { return ""; }
  bool HTTPStoricoKill(const std::string&, const std::string&) override { return false; }
  bool HTTPStoricoPut(const std::string&, const std::string&) override { return false; }
};

TrasportoAssente assente;
ITrasportoStorici* corrente = &assente;

}  // namespace

ITrasportoStorici& TrasportoStorici() { return *corrente; }
void ImpostaTrasportoStorici(ITrasportoStorici* trasporto) { corrente = trasporto ? trasporto : &assente; }
