// Yielding to the message loop and waiting without spinning. The window layer installs its own
// implementations at start-up (processing pending events, sleeping on the event loop); without
// one, Cedi does nothing and AttendiEventi sleeps, so the core runs the same in tests and tools.
#pragma once
#include <cstdint>
#include <functional>

// Processes pending window events once.
void Cedi();
// Returns after at least ms milliseconds; window events are processed meanwhile.
void AttendiEventi(uint32_t ms);
// Milliseconds of a monotonic clock, wrapping modulo 2^32 like the system tick count.
uint32_t ContaTick();
// The system beep; does nothing until the window layer installs one.
void Bip();

void ImpostaCedi(std::function<void()> funzione);
void ImpostaAttesa(std::function<void(uint32_t)> funzione);
// Installs the beep and returns the one it replaces (empty when there was none).
std::function<void()> ImpostaBip(std::function<void()> funzione);
// Replaces the clock (tests scale time with it); an empty function restores the real one.
void ImpostaOrologio(std::function<uint32_t()> funzione);
