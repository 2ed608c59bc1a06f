/*
 * Process entry of the launcher binary; Main does all the work.
 */
#include "launcher/startup.h"

int main(int argc, char** argv) { return orvane::launcher::Main(argc, argv); }
