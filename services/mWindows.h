// System information and process utilities: descriptions of the machine for the log and the log
// upload, the check for a second running copy, the priority of the own process, the version text,
// elapsed-time words and a few text helpers.
//
// On this platform the descriptions come from the kernel: the system from uname, the processor
// from /proc/cpuinfo, memory from sysinfo, a "drive" is a folder and its file system (statvfs,
// statfs), the volume serial is 32 bits of the work folder's file-system id. No old system
// family exists here, so SistemaOperativoVecchio is always false.
//
// Departures from the original: the running copies counted are only this user's processes (the
// original counted every user's); a scan of the processes that cannot be made is taken as "another
// copy may be running" and logged, instead of "no other copy"; the priority line is logged only
// when the priority was applied. Finding a loaded window by name needs the window toolkit and is
// done by the main window itself.
#pragma once
#include <cstdint>
#include <string>

// The last description built by SistemaOperativo, TipoProcessore, StatoMemoria or InfoDisco.
const std::string& TestoSistemaOperativo();

// name + " " + machine + " (Build " + kernel build + ") ", e.g. "Linux 6.1.0  x86_64 (Build #1 SMP) ";
// "Sconosciuto  (Build 0) " when the kernel cannot be asked.
std::string SistemaOperativo();
bool SistemaOperativoVecchio();
// The processor's model name, "?" when unknown.
std::string TipoProcessore();
// Four lines (CR LF between them) on physical and virtual memory in MiB.
std::string StatoMemoria();
// Three lines on the folder's file system, free and total space; the empty folder is the program
// folder; "?" when the folder cannot be asked.
std::string InfoDisco(const std::string& cartella);
// Space available to the user on the folder's file system in MiB; 1000 when it cannot be asked.
double SpazioLiberoMB(const std::string& cartella);
// "XXXX-XXXX": the work folder's (else the program folder's) file-system serial in hexadecimal;
// "-" when it cannot be read.
std::string SerialeDisco();

// The text up to its first NUL or CR; the whole text when it holds neither.
std::string PulisciStringaC(const std::string& testo);
// The text without one trailing CR LF.
std::string TogliCRLF(const std::string& testo);
// The current date and time in the general format of the system: dd/mm/yyyy HH:MM:SS (log lines,
// notification mails).
std::string DataOraGenerale();
// True when the reference is set.
template <class T>
bool OggettoValido(const T& riferimento) {
  return static_cast<bool>(riferimento);
}

// True when another process of this user runs an executable of this program's name (ignoring
// case), or when the processes cannot be listed.
bool IstanzaGiaAttiva();
// The same with the processes read below radice (a /proc-like tree) for user uid.
bool IstanzaGiaAttivaIn(const std::string& radice, uint32_t uid);
// The number of this user's processes whose executable is named nome ignoring case (the running
// program's own name when empty); -1, logged, when the processes cannot be listed, since a
// program that may still run must be taken as running.
int ContaIstanze(const std::string& nome);
int ContaIstanzeIn(const std::string& radice, uint32_t uid, const std::string& nome);
// Process id of the first process of this user whose executable is named nome ignoring case; 0
// when none.
int TrovaProcesso(const std::string& nome);
// Levels 0 to 5 set the own niceness to 19, 10, 0, -5, -10, -15; other levels change nothing.
// Failures are ignored; "Priorità processo impostata su livello " + level is logged for an
// applied level other than 2.
void ImpostaPriorita(int16_t livello);

// The program's version text: major.minor, " r." + revision when above 0, then "zt".
std::string VersioneProgramma();
// Elapsed time in Italian words: "<s> secondi", "<m> minuti" or "<m> minuti e <s> secondi" (the
// seconds counted up by one), with ", <ms> millisecondi" when asked.
std::string TempoTrascorso(int32_t millisecondi, bool conMillisecondi);
