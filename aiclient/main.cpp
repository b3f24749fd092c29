/*
 * Passes the arguments to runBrevant and returns its result as exit code.
 */
#include "MainWindow.h"

int main(int argc, char *argv[]) { return runBrevant(argc, argv); }
