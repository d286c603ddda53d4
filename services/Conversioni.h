// The conversions that callers apply to the texts of settings and other stored values, with the
// rules of an Italian locale: blanks around the text are ignored, a sign may lead, the decimal
// separator is the comma, and a decimal is rounded to the nearest integer with halves going to
// the even neighbour. A number outside the target's range raises 6 "Overflow", any other text
// 13 "Type mismatch". Thousands separators, hexadecimal and exponent forms are not read: none of
// the stored values uses them, so they raise 13 instead of being guessed at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The text as a 16-bit integer; raises 13 or 6.
int16_t TestoInIntero(const std::string& testo);
// The text as a 32-bit integer; raises 13 or 6.
int32_t TestoInLungo(const std::string& testo);
// "True"/"False" and "Vero"/"Falso" in any letter case, or a number (nonzero is True); raises 13.
bool TestoInBooleano(const std::string& testo);
// The stored text of a Boolean, as an Italian system writes it: "Vero" or "Falso".
std::string BooleanoInTesto(bool valore);

// The fields of a text split at every separator, empty fields kept: "a,,b" gives "a", "", "b"; an
// empty text gives one empty field.
std::vector<std::string> DividiCampi(const std::string& testo, char separatore);
// True when the text ends with the tail (case counts).
bool FinisceCon(const std::string& testo, const std::string& coda);
// The lines of a text, each ended by CR LF or a lone LF (the end not kept, nor a CR left at the
// end of a line); a last line without an end counts, and nothing follows a final end:
// "a\r\nb\n" gives "a", "b"; an empty text gives none.
std::vector<std::string> DividiRighe(const std::string& testo);
// The text without one line end at its end, CR LF or a lone LF.
std::string TogliFineRiga(const std::string& testo);
// The text with each CR and LF replaced by one blank: one line of a line-based file.
std::string SenzaACapo(std::string testo);
// The text with every control character (C0, DEL and the C1 range) replaced by one blank, so that
// an outside text written into a stored text field cannot carry escape sequences, NUL bytes or
// line breaks into it; with tabulazioni the tabs stay.
std::string SenzaControlli(const std::string& testo, bool tabulazioni = false);
// The text cut to at most massimo bytes at a character boundary, with " ... (<n> byte)" telling
// the whole length when it was longer.
std::string TestoTagliato(const std::string& testo, size_t massimo);
