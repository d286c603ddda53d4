/*
 * Builds EsitoSistema from errno values; the strerror text is filled in only for nonzero codes.
 */
#include "platform/Esito.h"

#include <cerrno>
#include <cstring>

EsitoSistema DaErrno(int e) {
  EsitoSistema esito;
  esito.codice = e;
  if (e != 0) esito.descrizione = std::strerror(e);
  return esito;
}

EsitoSistema DaErrnoCorrente() { return DaErrno(errno); }
