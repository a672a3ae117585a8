// tarvex-jack from its command line to its exit status.
#pragma once

#include "tools/jack/JackSession.h"

namespace jackhost {

// Runs until SIGINT or SIGTERM (or until the server goes away). `probe`, when given, is
// called around every period on the audio thread.
int runJack(int argc, const char* const* argv, const RealtimeProbe* probe = nullptr);

} // namespace jackhost
