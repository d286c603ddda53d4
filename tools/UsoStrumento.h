// The command line of the timing tools that take a work folder: --help and -h print the usage and
// end the tool with status 0, and any other word starting with '-' that the tool does not know is
// refused with the usage, so that no option is ever taken for the name of a folder to make.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Ends the tool when `parola` is a request for help or an unknown option; returns otherwise.
inline void ControllaParolaStrumento(const std::string& parola, const char* nome, const char* uso) {
  if (parola == "--help" || parola == "-h") {
    std::fputs(uso, stdout);
    std::exit(0);
  }
  if (parola.empty() || parola[0] == '-') {
    std::fprintf(stderr, "%s: unknown argument: %s\n%s", nome, parola.c_str(), uso);
    std::exit(1);
  }
}
