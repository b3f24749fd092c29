#pragma once
// A stand-in ends orderly on SIGTERM or SIGINT: the application's event loop quits, so main
// returns and everything is destroyed (and a leak check runs) as at any other end.

namespace standin {

// Call once after the QCoreApplication is made and before its exec().
void quitOnStopSignal();

}  // namespace standin
