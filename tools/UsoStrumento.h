// The command line of the tools: --help, -h and -? print the usage and end the tool with status 0, and
// any other word starting with '-' that the tool does not know is refused with the usage, so that
// no option is ever taken for the name of a folder to make. A folder given to a tool that fills it
// and removes it again must be new or empty: one that holds anything is refused, and kept as it is.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Whether a word asks a tool for its usage, as the programs take it.
inline bool ChiedeAiutoStrumento(const std::string& parola) {
  return parola == "--help" || parola == "-h" || parola == "-?";
}

// Ends the tool when `parola` is a request for help or an unknown option; returns otherwise.
inline void ControllaParolaStrumento(const std::string& parola, const char* nome, const char* uso) {
  if (ChiedeAiutoStrumento(parola)) {
    std::fputs(uso, stdout);
    std::exit(0);
  }
  if (parola.empty() || parola[0] == '-') {
    std::fprintf(stderr, "%s: unknown argument: %s\n%s", nome, parola.c_str(), uso);
    std::exit(1);
  }
}

// Ends the tool with the usage when any argument asks for help; returns otherwise. For tools whose
// options take values, so that --help is answered wherever it stands.
inline void RispondiAiuto(int argc, char** argv, const char* uso) {
  for (int i = 1; i < argc; ++i) {
    if (ChiedeAiutoStrumento(argv[i])) {
      std::fputs(uso, stdout);
      std::exit(0);
    }
  }
}

// Ends the tool, with the usage on standard error, for an argument it does not know.
[[noreturn]] inline void RifiutaArgomento(const std::string& parola, const char* nome, const char* uso) {
  std::fprintf(stderr, "%s: unknown argument: %s\n%s", nome, parola.c_str(), uso);
  std::exit(1);
}

// The folder a tool fills and removes at its end: made when missing, taken when empty; a folder
// that holds anything (or a path that is no folder) ends the tool with status 1 and is left as it
// is. Gives whether the folder was there before, so the tool removes then only what it wrote.
inline bool PreparaCartellaStrumento(const std::string& cartella, const char* nome) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status stato = fs::symlink_status(cartella, ec);
  if (stato.type() == fs::file_type::not_found) {
    fs::create_directories(cartella, ec);
    if (ec) {
      std::fprintf(stderr, "%s: cannot make %s: %s\n", nome, cartella.c_str(), ec.message().c_str());
      std::exit(1);
    }
    return false;
  }
  if (stato.type() != fs::file_type::directory || !fs::is_empty(cartella, ec) || ec) {
    std::fprintf(stderr, "%s: %s is not a new or empty folder; it is left as it is: give a folder that does "
                 "not exist yet, or an empty one\n", nome, cartella.c_str());
    std::exit(1);
  }
  return true;
}

// Removes what the tool wrote in the folder of PreparaCartellaStrumento: its content, and the folder
// itself when the tool made it.
inline void RimuoviCartellaStrumento(const std::string& cartella, bool cera) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!cera) {
    fs::remove_all(cartella, ec);
    return;
  }
  for (const fs::directory_entry& e : fs::directory_iterator(cartella, ec)) fs::remove_all(e.path(), ec);
}
