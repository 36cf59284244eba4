// What every command of route_sim tells the shell when it ends.
#pragma once

namespace sim {

constexpr int kExitRan = 0;             // it ran, and found nothing to fail
constexpr int kExitFailedCheck = 1;     // it ran, and an expectation, the check or a run failed (as asked)
constexpr int kExitUsage = 2;           // nothing ran: bad arguments, a faulty file, a folder it may not use
constexpr int kExitCannotRun = 3;       // the run itself failed: the plug-in, a file that cannot be written

}  // namespace sim
