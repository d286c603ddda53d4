/*
 * Computes SHA-256 digests incrementally. Aggiungi gathers input in resto_ and feeds each full
 * 64-byte block to Blocco, which folds it into the eight-word state h_. Fine pads the message
 * through Aggiungi itself and then reads h_ out as 32 big-endian bytes. ImprontaEsadecimale
 * digests a buffer and ImprontaFile streams a file in 64 KiB reads; both turn the result into
 * lower-case hex.
 */
#include "platform/Impronta.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Right rotation. n must lie in 1..31, since n = 0 would shift x left by 32; every call here uses
// 2 to 25.
uint32_t Ruota(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::string Esadecimale(const std::array<uint8_t, 32>& h) {
  std::string t;
  for (uint8_t b : h) {
    char c[3];
    std::snprintf(c, sizeof c, "%02x", b);
    t += c;
  }
  return t;
}

}  // namespace

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Blocco(const unsigned char* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Ruota(w[i - 15], 7) ^ Ruota(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Ruota(w[i - 2], 17) ^ Ruota(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // k holds the eighth working variable; the lower-case k is distinct from the table K.
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], k = h_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = k + (Ruota(e, 6) ^ Ruota(e, 11) ^ Ruota(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    const uint32_t t2 = (Ruota(a, 2) ^ Ruota(a, 13) ^ Ruota(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e, h_[5] += f, h_[6] += g, h_[7] += k;
}

void Sha256::Aggiungi(std::string_view dati) {
  lunghezza_ += dati.size();
  const auto* p = reinterpret_cast<const unsigned char*>(dati.data());
  size_t n = dati.size();
  // A partial block is completed first. If the new data still leaves it short, the bytes stay in
  // resto_ for the next call.
  if (usati_ > 0) {
    const size_t presi = std::min(n, sizeof resto_ - usati_);
    std::memcpy(resto_ + usati_, p, presi);
    usati_ += presi;
    p += presi;
    n -= presi;
    if (usati_ < sizeof resto_) return;
    Blocco(resto_);
    usati_ = 0;
  }
  // Whole blocks are hashed straight from the caller's buffer without copying.
  for (; n >= 64; p += 64, n -= 64) Blocco(p);
  std::memcpy(resto_, p, n);
  usati_ = n;
}

std::array<uint8_t, 32> Sha256::Fine() {
  // The bit count is taken before padding, because the Aggiungi call below also adds the padding
  // to lunghezza_.
  const uint64_t bit = lunghezza_ * 8;
  unsigned char coda[72] = {0x80};
  // The 0x80 byte plus zeros must bring the message to 56 mod 64 before the 8 length bytes. With
  // usati_ = 55, riempimento = 1 and 9 bytes finish one block. With usati_ = 56, riempimento = 64
  // and 72 bytes spill into a second block, which is why coda holds 72.
  const size_t riempimento = (usati_ < 56 ? 56 : 120) - usati_;
  for (int i = 0; i < 8; ++i) coda[riempimento + i] = static_cast<unsigned char>(bit >> (56 - 8 * i));
  // Padding always ends exactly on a block boundary, so usati_ returns to 0 and h_ holds the final
  // state.
  Aggiungi(std::string_view(reinterpret_cast<const char*>(coda), riempimento + 8));
  std::array<uint8_t, 32> r;
  for (int i = 0; i < 32; ++i) r[i] = static_cast<uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
  return r;
}

std::string ImprontaEsadecimale(std::string_view dati) {
  Sha256 s;
  s.Aggiungi(dati);
  return Esadecimale(s.Fine());
}

std::optional<std::string> ImprontaFile(const std::string& percorso, EsitoSistema* esito) {
  // Cleared first so that a successful call leaves an empty result.
  if (esito) *esito = {};
  const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (esito) *esito = DaErrnoCorrente();
    return std::nullopt;
  }
  Sha256 s;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t letti = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried instead of being reported as a failure.
    if (letti < 0 && errno == EINTR) continue;
    if (letti < 0) {
      if (esito) *esito = DaErrnoCorrente();
      ::close(fd);
      return std::nullopt;
    }
    if (letti == 0) break;
    s.Aggiungi(std::string_view(buffer.data(), static_cast<size_t>(letti)));
  }
  ::close(fd);
  return Esadecimale(s.Fine());
}
