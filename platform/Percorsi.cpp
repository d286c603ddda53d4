/*
 * Caches the program folder and executable name behind one mutex. On first use each is derived
 * from the /proc/self/exe link; the Imposta functions replace a value and mark it set, so later
 * reads return it without looking at the link again.
 */
#include "platform/Percorsi.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex g_mutex;
std::string g_cartella;
std::string g_nome;
bool g_cartellaImpostata = false;
bool g_nomeImpostato = false;

}  // namespace

std::string PercorsoEseguibile() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link yields an empty path rather than an error.
  return ec ? std::string() : p.string();
}

std::string CartellaProgramma() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_cartellaImpostata) {
    std::filesystem::path p(PercorsoEseguibile());
    g_cartella = p.parent_path().string();
    // An empty parent, from a failed read or a bare name, becomes ".".
    if (g_cartella.empty()) g_cartella.push_back('.');
    g_cartellaImpostata = true;
  }
  return g_cartella;
}

std::string NomeEseguibile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_nomeImpostato) {
    g_nome = std::filesystem::path(PercorsoEseguibile()).filename().string();
    g_nomeImpostato = true;
  }
  return g_nome;
}

void ImpostaCartellaProgramma(const std::string& cartella) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cartella = cartella;
  while (g_cartella.size() > 1 && g_cartella.back() == '/') g_cartella.pop_back();
  g_cartellaImpostata = true;
}

void ImpostaNomeEseguibile(const std::string& nome) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_nome = nome;
  g_nomeImpostato = true;
}
