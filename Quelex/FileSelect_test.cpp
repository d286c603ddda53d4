// The pickers' path split and the filters they give the file dialog.
#include "Quelex/FileSelect.h"

#include <gtest/gtest.h>

using namespace Quelex;

namespace {

// Each case checks both halves of one path. In every case the folder followed by the name gives
// back the whole path, because the folder keeps its trailing "/" and a path ending in "/" has an
// empty name.
TEST(FileSelect, CartellaENomeDiUnPercorso) {
  struct Caso {
    const char* percorso;
    const char* cartella;
    const char* nome;
  } casi[] = {
      {"/srv/Dati/prova.csv", "/srv/Dati/", "prova.csv"},
      {"prova.csv", "", "prova.csv"},
      {"/srv/Dati/", "/srv/Dati/", ""},
      {"/", "/", ""},
      {"", "", ""},
      {"Dati/sotto/x", "Dati/sotto/", "x"},
      {"/prova.csv", "/", "prova.csv"},
  };
  for (const Caso& c : casi) {
    EXPECT_EQ(CartellaDaPercorso(c.percorso), c.cartella) << c.percorso;
    EXPECT_EQ(NomeDaPercorso(c.percorso), c.nome) << c.percorso;
  }
}

// "Testo (*.txt)|*.txt" shows that brackets already in a description are replaced, not repeated. A
// trailing "|" adds no empty filter, and a description with no pattern gets "*".
TEST(FileSelect, FiltriDelDialogo) {
  struct Caso {
    const char* filtro;
    std::vector<std::string> filtri;
  } casi[] = {
      {"All Files (*.*)|*.*", {"All Files (*)"}},
      {"Testo (*.txt)|*.txt", {"Testo (*.txt)"}},
      {"Testo|*.txt;*.csv|Tutti|*.*", {"Testo (*.txt *.csv)", "Tutti (*)"}},
      {"Testo|*.txt|", {"Testo (*.txt)"}},
      {"Solo descrizione", {"Solo descrizione (*)"}},
      {"", {}},
  };
  for (const Caso& c : casi) EXPECT_EQ(FiltriDialogo(c.filtro), c.filtri) << c.filtro;
}

}  // namespace
