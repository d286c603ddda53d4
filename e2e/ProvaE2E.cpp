#include "e2e/ProvaE2E.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

void ProvaE2E::SetUp() {
  base_ = NuovaCartellaTemporanea(prefisso_);
  ASSERT_FALSE(base_.empty());
  nome_ = NomeProgrammaDelTest(iniziale_);
}

void ProvaE2E::TearDown() {
  servizio_.reset();
  std::error_code ec;
  if (!std::getenv("E2E_TIENI")) fs::remove_all(base_, ec);
}

void ProvaE2E::AvviaServizio() {
  servizio_ = std::make_unique<ServizioLocale>(base_ + "/servizio");
  ASSERT_GT(servizio_->Porta(), 0);
  servizio_->Controllo("version.txt", "400");
}

void ProvaE2E::PreparaCartella(const std::string& cartella, const std::string& codice, const std::string& moduli,
                               const std::string& chiave, const std::string& impostazioni) const {
  fs::create_directories(cartella + "/dati");
  fs::copy_file(PROGRAMMA_ESEGUIBILE, cartella + "/" + nome_, fs::copy_options::overwrite_existing);
  ScriviInstallazione(cartella, *servizio_, codice, moduli, chiave);
  const std::string ini = cartella + "/" + nome_ + ".ini";
  ScriviTutto(ini, "[GEN]\r\nRAvaduvad=" + cartella + "/dati\r\n" + impostazioni);
  ::chmod(ini.c_str(), 0600);
}
