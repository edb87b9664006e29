// A program that carries a version marker and does nothing else.
#include "platform/version.h"

VX_FILE_VERSION("2.5.17.1214");

int main() { return 0; }
