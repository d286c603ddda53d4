/*
 * Each hook is a function-local static std::function that the Imposta calls replace. Each public
 * call uses its hook when one is set and otherwise falls back: Cedi and Bip do nothing,
 * AttendiEventi sleeps, and ContaTick reads steady_clock.
 */
#include "platform/Eventi.h"

#include <chrono>
#include <thread>

namespace {

std::function<void()>& FunzioneCedi() {
  static std::function<void()> f;
  return f;
}
std::function<void(uint32_t)>& FunzioneAttesa() {
  static std::function<void(uint32_t)> f;
  return f;
}
std::function<uint32_t()>& FunzioneOrologio() {
  static std::function<uint32_t()> f;
  return f;
}

std::function<void()>& FunzioneBip() {
  static std::function<void()> f;
  return f;
}

}  // namespace

void Cedi() {
  if (FunzioneCedi()) FunzioneCedi()();
}

void AttendiEventi(uint32_t ms) {
  if (FunzioneAttesa()) FunzioneAttesa()(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The fallback cuts steady_clock milliseconds to 32 bits, so the count wraps after 2^32 ms, about
// 49.7 days.
uint32_t ContaTick() {
  if (FunzioneOrologio()) return FunzioneOrologio()();
  auto t = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
}

void Bip() {
  if (FunzioneBip()) FunzioneBip()();
}

void ImpostaCedi(std::function<void()> funzione) { FunzioneCedi() = std::move(funzione); }
void ImpostaAttesa(std::function<void(uint32_t)> funzione) { FunzioneAttesa() = std::move(funzione); }
void ImpostaOrologio(std::function<uint32_t()> funzione) { FunzioneOrologio() = std::move(funzione); }
// The swap leaves the old beep in funzione, which is returned so the caller can put it back later.
std::function<void()> ImpostaBip(std::function<void()> funzione) {
  std::swap(FunzioneBip(), funzione);
  return funzione;
}
