#pragma once

#include <string>
#include <vector>

// The argument vector of a program to start with execve: the program's path, then its arguments,
// as the char* array execve takes. Built before fork, because after it only async-signal-safe calls
// may run; the texts live as long as this object.
class ArgomentiAvvio {
 public:
  ArgomentiAvvio(const std::string& percorso, const std::vector<std::string>& argomenti) : testi_{percorso} {
    testi_.insert(testi_.end(), argomenti.begin(), argomenti.end());
    for (auto& a : testi_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
  }
  ArgomentiAvvio(const ArgomentiAvvio&) = delete;
  ArgomentiAvvio& operator=(const ArgomentiAvvio&) = delete;
  char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> testi_;
  std::vector<char*> argv_;
};
