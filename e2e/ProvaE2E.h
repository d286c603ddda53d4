// What the end-to-end tests share: a temporary folder of their own (kept when E2E_TIENI is set),
// a program name no other test uses at the same time, the local data service and the program
// folders laid out for automatic runs.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/ServizioLocale.h"

class ProvaE2E : public ::testing::Test {
 protected:
  // The folder's name starts with `prefisso`, the program's with `iniziale`.
  ProvaE2E(std::string prefisso, char iniziale) : prefisso_(std::move(prefisso)), iniziale_(iniziale) {}
  // Makes the folder and names the program.
  void SetUp() override;
  // Stops the service and removes the folder.
  void TearDown() override;

  // Starts the local data service on `radice` (<base>/servizio when empty), answering version 400.
  void AvviaServizio(const std::string& radice = "");
  // A program folder for automatic runs: "dati" as its work folder, the program copied in as
  // nome_, its installation values for the service, and its settings <nome_>.ini (readable by the
  // user only): "[GEN]", the work folder, then `impostazioni`.
  void PreparaCartella(const std::string& cartella, const std::string& codice, const std::string& moduli,
                       const std::string& chiave, const std::string& impostazioni) const;

  // Runs caso(0) ... caso(n - 1), each in a child process of its own, at most `insieme` at once,
  // nome(i) naming case i. The service is stopped first: a case starts its own. A child names its
  // program after its own process id, so that no case counts another's programs as running copies
  // of its own; what fails in a child is reported here, under its case's name.
  void InFigli(size_t n, const std::function<std::string(size_t)>& nome, const std::function<void(size_t)>& caso,
               size_t insieme = 4);

  std::string base_, nome_;
  std::unique_ptr<ServizioLocale> servizio_;

 private:
  std::string prefisso_;
  char iniziale_;
};
