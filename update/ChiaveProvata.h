// What the use of a cipher key has shown of it, letter by letter, and its record in the settings.
//
// A letter of the key at position k is proven when, for every substitute that a typo could have
// put there (the other letters of either case and the digits), some line of a file applied whole
// would have been spoilt by it: deciphered with the substitute, that line is no longer a sound
// command, bar or note, or, where it names one under the key, it names a ticker or folder nobody
// has. A letter that no line reaches, or that lines reach only where a substitute leaves them
// sound (a digit changed into another digit, a command into a comment), stays unproven: another
// letter there would have left every line well formed, as the right letter does where a letter is
// mistyped. A key is proven when every letter is; the user can confirm it whole.
//
// The settings keep, under [EOD] ChiaveProvata, a digest of the key (never the key) and the
// letters proven: "<64 hex digits>:<the proven letters as a hexadecimal bit mask>". A changed key
// has another digest, so its letters are proven afresh.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ProvaChiave {
 public:
  // The substitutes tried at each letter: "a".."z", "A".."Z", "0".."9".
  static const std::string& Sostituti();

  // The proof of a key of which nothing is proven yet.
  explicit ProvaChiave(std::string chiave = {});
  const std::string& Chiave() const { return chiave_; }
  size_t Lunghezza() const { return chiave_.size(); }

  bool Provata(size_t k) const;
  // Every letter proven (false for an empty key).
  bool TuttaProvata() const;
  // True when every letter that a line of n bytes reaches is proven.
  bool ProvataFino(size_t n) const;
  // The letters not proven, in order.
  std::vector<size_t> NonProvate() const;
  // Proves every letter (the user confirmed the key).
  void ProvaTutta();

  // Whether substitute s (an index into Sostituti()) at letter k is shown; the key's own letter
  // counts as shown.
  bool Mostrato(size_t k, size_t s) const { return (mostrati_[k] >> s & 1) != 0; }
  void Mostra(size_t k, size_t s) { mostrati_[k] |= uint64_t{1} << s; }
  // Adds what another proof of the same key shows (nothing for another key).
  void Unisci(const ProvaChiave& altra);

  // The settings' value, and the proof a value gives for a key (nothing proven when the value is
  // empty, malformed or of another key).
  std::string Valore() const;
  static ProvaChiave DaValore(const std::string& chiave, const std::string& valore);

 private:
  std::string chiave_;
  std::vector<uint64_t> mostrati_;  // per letter: bit s set when substitute s is shown
};

// The service's cipher keys are 49 lower-case letters, a to z.
constexpr size_t LunghezzaChiaveCodifica = 49;
// What keeps the value from being a key of that shape: empty when it is one; otherwise, in the
// language given (0: the program's), what it is instead ("48 lettere invece di 49", "uno spazio alla fine", "una
// maiuscola nella posizione 12"), positions counted from 1 in the value as it stands. It never
// shows a character of the value: the key stays out of the log and of standard error.
std::string DifettoChiaveCodifica(const std::string& chiave, int32_t lingua = 0);

// The digest of a key as the settings keep it: SHA-256 of a fixed prefix and the key, in lower-case
// hexadecimal.
std::string ImprontaChiave(const std::string& chiave);
// The stored proof of the installation's key (Stato().ChiaveCodifica), from the program's settings.
ProvaChiave LeggiProvaChiave();
// Keeps in the settings the letters that prova proves, added to those stored for its key; writes
// only when that changes anything. Never raises.
void RegistraProvaChiave(const ProvaChiave& prova);

// The user's word that the installation's key is exactly as the provider gave it, kept apart from
// what files prove of it: under [EOD] ChiaveConfermata, the key's digest. A confirmation lets the
// update run pass over damaged lines where the key cannot be proven; it proves no letter, so what
// was applied under it can still be applied again once the key changes.
bool ChiaveConfermata();
// Records the confirmation of the installation's key; true when the settings keep it.
bool RegistraConfermaChiave();
