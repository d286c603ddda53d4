// The one function of libassente, a library that programma_senza_libreria needs and cannot find.
#pragma once

int FunzioneAssente();
