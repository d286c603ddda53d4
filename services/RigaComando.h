// A program's arguments as one line of text and back: the form in which Programma hands its own
// command line to the updater (PARAM of Updater.ini), which starts it again with the same
// arguments, never through a shell.
//
// The rule: arguments are separated by one blank; an argument that is empty or holds a blank, a
// tab or a double quote is written between double quotes, each double quote inside it doubled.
// Reading undoes exactly that: blanks and tabs outside quotes separate arguments (a run of them
// counts once), a double quote opens a quoted part that ends at the next lone double quote, two
// double quotes inside it stand for one, and quoted and plain text next to each other make one
// argument. A quote left open takes the rest of the line.
#pragma once
#include <string>
#include <vector>

std::string UnisciArgomenti(const std::vector<std::string>& argomenti);
std::vector<std::string> DividiArgomenti(const std::string& riga);

// An argument as options are compared: lower-cased, one pair of enclosing double quotes dropped.
std::string Opzione(const std::string& argomento);

// True when an argument asks for the options ("--help", "-h" or "-?", any letter case, between
// double quotes or not).
bool ChiedeAiuto(const std::vector<std::string>& argomenti);
