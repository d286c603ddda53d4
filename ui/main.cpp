// Programma: the downloader and database maintainer.
#include "ui/mMain.h"

int main(int argc, char** argv) { return Main(argc, argv); }
