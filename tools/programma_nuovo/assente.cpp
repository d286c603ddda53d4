/*
 * Defines the one function that assente.h declares, which does nothing but return 0.
 */
#include "tools/programma_nuovo/assente.h"

int FunzioneAssente() { return 0; }
