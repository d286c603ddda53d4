#include "platform/Impronta.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tests/support/Supporto.h"

namespace {

class ImprontaProva : public CartellaProva {};

// The digests of FIPS 180-4's examples, whole and given in pieces of every size.
TEST(Impronta, GliEsempiDelloStandard) {
  const std::pair<std::string, std::string> casi[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [dati, atteso] : casi) {
    SCOPED_TRACE(dati.size());
    EXPECT_EQ(ImprontaEsadecimale(dati), atteso);
    for (size_t pezzo : {1u, 3u, 63u, 64u, 65u, 4097u}) {
      Sha256 s;
      for (size_t p = 0; p < dati.size(); p += pezzo) s.Aggiungi(std::string_view(dati).substr(p, pezzo));
      std::string t;
      for (uint8_t b : s.Fine()) {
        char c[3];
        std::snprintf(c, sizeof c, "%02x", b);
        t += c;
      }
      EXPECT_EQ(t, atteso) << pezzo;
    }
  }
}

// A file's digest is that of its bytes, the one sha256sum gives, for every length around the
// block and padding boundaries (and across a read of 64 KiB); a file that cannot be read has none.
TEST_F(ImprontaProva, DiUnFileComeSha256sum) {
  std::string dati;
  std::vector<size_t> lunghezze;
  for (size_t n = 0; n <= 130; ++n) lunghezze.push_back(n);
  for (size_t n : {65535u, 65536u, 65537u, 200000u}) lunghezze.push_back(n);
  for (size_t n : lunghezze) {
    SCOPED_TRACE(n);
    dati.clear();
    for (size_t i = 0; i < n; ++i) dati.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    ScriviTutto(P("f"), dati);
    FILE* f = ::popen(("sha256sum '" + P("f") + "'").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char riga[128] = {};
    ASSERT_NE(std::fgets(riga, sizeof riga, f), nullptr);
    ::pclose(f);
    const std::optional<std::string> impronta = ImprontaFile(P("f"));
    ASSERT_TRUE(impronta.has_value());
    EXPECT_EQ(*impronta, std::string(riga, 64));
    EXPECT_EQ(ImprontaEsadecimale(dati), *impronta);
  }
  EsitoSistema esito;
  EXPECT_FALSE(ImprontaFile(P("assente"), &esito).has_value());
  EXPECT_EQ(esito.codice, ENOENT);
}

}  // namespace
