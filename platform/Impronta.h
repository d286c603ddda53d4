// SHA-256 (FIPS 180-4) digests: of bytes in memory, given in pieces, or of a whole file read in
// blocks, so that a program's executable is digested without holding it in memory.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Esito.h"

class Sha256 {
 public:
  Sha256();
  void Aggiungi(std::string_view dati);
  // The digest of everything added; the object is then spent.
  std::array<uint8_t, 32> Fine();

 private:
  void Blocco(const unsigned char* p);
  uint32_t h_[8];
  unsigned char resto_[64];
  size_t usati_ = 0;
  uint64_t lunghezza_ = 0;
};

// The digest of the bytes, in lower-case hexadecimal (64 characters).
std::string ImprontaEsadecimale(std::string_view dati);
// The digest of the file's bytes, in lower-case hexadecimal; nothing when it cannot be read whole
// (esito then says why).
std::optional<std::string> ImprontaFile(const std::string& percorso, EsitoSistema* esito = nullptr);
