// A temporary program folder whose work folder "db" below it holds an end-of-day database, with
// the folder list and symbol index emptied: the fixture of the database tests.
#pragma once
#include <string>

#include "database/EOD_Master.h"
#include "tests/support/Supporto.h"

class CartellaDatabase : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    radice_ = P("db");
    Stato().TCartella = radice_;
    SvuotaDatabase();
  }
  // Absolute path of a name in the work folder.
  std::string R(const std::string& n) const { return radice_ + "/" + n; }

  std::string radice_;
};
