// What the machine says about itself: the kernel's names (uname), the processor model
// (/proc/cpuinfo), memory (sysinfo), the file system of a folder (statvfs, statfs and the mount
// table) and the per-user configuration folder. Each query gives nothing when the system cannot
// answer; the callers choose their fallback texts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct NomiSistema {
  std::string sistema;     // "Linux"
  std::string rilascio;    // kernel release
  std::string versione;    // kernel build text
  std::string macchina;    // "x86_64"
};
std::optional<NomiSistema> LeggiNomiSistema();

// The "model name" of the first processor in radice ("/proc/cpuinfo"); nothing when absent.
std::optional<std::string> ModelloProcessore(const std::string& cpuinfo = "/proc/cpuinfo");

struct Memoria {
  uint64_t fisicaTotale = 0;
  uint64_t fisicaLibera = 0;
  uint64_t virtualeTotale = 0;  // physical memory and swap
  uint64_t virtualeLibera = 0;
};
std::optional<Memoria> LeggiMemoria();

struct Volume {
  std::string tipo;       // file-system type of the mount table ("ext4"), "" when not found
  std::string montaggio;  // its mount point ("/home"), "" when not found
  uint64_t liberi = 0;    // bytes available to the user
  uint64_t totali = 0;    // bytes in all
  uint32_t seriale = 0;   // 32 bits of the file-system id
};
// The file system holding the folder; nothing when the folder cannot be asked.
std::optional<Volume> LeggiVolume(const std::string& cartella);

// $XDG_CONFIG_HOME when it is an absolute path, else the home folder followed by "/.config"
// (HOME, else the account's home); "" when there is none.
std::string CartellaConfigurazione();

// The account name of the user id in the user database; "" when the id has no entry.
std::string NomeAccount(uint32_t uid);
