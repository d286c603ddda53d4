// The handlers of the fourteen maintenance commands of a text update file. Each takes the whole
// deciphered command line, splits it into its table of fields (an overflow raises 8762 with the
// handler as source) and then does its work. The database work of the commands is not in the
// program yet: every handler logs the line as skipped and returns, so a file of commands is read to its end.
#pragma once
#include <string>

void ElaboraVERSI(const std::string& riga);
void ElaboraCREAT(const std::string& riga);
void ElaboraCHECK(const std::string& riga);
void ElaboraRINOM(const std::string& riga);
void ElaboraINSER(const std::string& riga);
void ElaboraDELET(const std::string& riga);
void ElaboraMODFY(const std::string& riga);
void ElaboraSPLIT(const std::string& riga);
void ElaboraTOGLI(const std::string& riga);
void ElaboraTOLGO(const std::string& riga);
void ElaboraCNOME(const std::string& riga);
void ElaboraCTICK(const std::string& riga);
void ElaboraPRUNE(const std::string& riga);
void ElaboraIMPIA(const std::string& riga);
