// STUB, see the header.
#include "platform/Giornale.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
bool Attiva = false;
bool Fallita = false;
EsitoSistema Guasto;
std::string Giornale;
}  // namespace

EsitoSistema IniziaTransazione(const std::string& giornale, const AmbitoGiornale&, const std::string&) {
  Attiva = true;
  Fallita = false;
  Guasto = {};
  Giornale = giornale;
  return {};
}
bool TransazioneAttiva() { return Attiva; }
bool TransazioneFallita() { return Attiva && Fallita; }
void GiornaleFallisci(const std::string&, const EsitoSistema& esito) {
  if (!Attiva || Fallita) return;
  Fallita = true;
  Guasto = esito;
}
EsitoSistema GiornaleScrivi(int fd, const std::string&, uint64_t pos, std::string_view byte) {
  size_t fatto = 0;
  while (fatto < byte.size()) {
    ssize_t n = ::pwrite(fd, byte.data() + fatto, byte.size() - fatto, static_cast<off_t>(pos + fatto));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      EsitoSistema e = DaErrno(n < 0 ? errno : EIO);
      GiornaleFallisci("", e);
      return e;
    }
    fatto += static_cast<size_t>(n);
  }
  return {};
}
EsitoSistema GiornalePrimaDiScrivere(int, const std::string&, uint64_t, uint64_t) { return {}; }
EsitoSistema GiornalePrimaDiCreare(const std::string&, bool) { return {}; }
EsitoSistema GiornaleCreaCartella(const std::string& percorso) {
  std::error_code ec;
  fs::create_directories(percorso, ec);
  return DaErrno(ec.value());
}
EsitoSistema GiornaleRinomina(const std::string& da, const std::string& a) {
  std::error_code ec;
  fs::rename(da, a, ec);
  return DaErrno(ec.value());
}
EsitoSistema GiornaleElimina(const std::string& percorso) {
  std::error_code ec;
  fs::remove_all(percorso, ec);
  return DaErrno(ec.value());
}
EsitoSistema GiornaleSvuota() { return Fallita ? Guasto : EsitoSistema{}; }
bool GiornaleInAttesa(const std::string&) { return false; }
void GiornaleChiudi(int fd) { ::close(fd); }
EsitoSistema GiornalePrevedi(const std::vector<std::string>&, const std::vector<std::string>&) { return {}; }
EsitoSistema ConfermaTransazione(const std::string& fileAggiornamento, const std::string& scartatoIn) {
  Attiva = false;
  if (Fallita) return Guasto;
  std::error_code ec;
  if (scartatoIn.empty())
    fs::remove(fileAggiornamento, ec);
  else
    fs::rename(fileAggiornamento, scartatoIn, ec);
  return DaErrno(ec.value());
}
EsitoSistema AnnullaTransazione() {
  Attiva = false;
  return {};
}
EsitoSistema RipristinaGiornale(const std::string&, std::string* cosa) {
  if (cosa) cosa->clear();
  return {};
}
