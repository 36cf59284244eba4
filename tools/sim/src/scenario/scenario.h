// The scenario room: a scenario is the vehicle, the route, the driver's
// script, the frame time and the plug-in's settings for one run of the
// route simulator, read from a small line-based text format
// (tools/sim/README.md describes it). This room owns the scenario's model,
// its reader (parser.cpp, a table of statements on the text room's line and
// token readers) and the plug-in settings a scenario carries (settings.h).
// It uses the text and binding rooms.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sim {

// Things the simulator notices in the plug-in's outputs and in the run.
// They appear in the event log, trigger scripted actions ("on ...") and are
// what "expect" lines check.
enum class EventKind {
    PowerOn,            // pattern system powered (panel lamp 2 lights)
    PowerOff,
    SelfTest,           // start-up self-test lamp lights
    Approach,           // approach lamp lights
    ApproachEnd,
    BrakeDemand,        // brake lamp lights: the plug-in demands braking
    BrakeDemandEnd,     // brake lamp goes out
    FullService,        // the plug-in overrides the brake handle with full service
    Emergency,          // ... with the emergency position
    BrakeReturned,      // the brake output follows the driver's handle again
    ReleaseSwitchOn,    // release lamp lights
    ReleaseSwitchOff,
    VigilanceWarning,   // vigilance lamp lights
    VigilanceTrip,      // the emergency brake applied by the vigilance device
    VigilanceRelease,   // its brake let go again
    Stop,               // the train comes to a standstill
    SignalPassedAtStop, // the front passes a signal showing stop
    Count
};

const char* EventName(EventKind kind);
bool EventFromName(const std::string& name, EventKind& kind);

// A driver, host or route action that the script fires.
enum class ActionKind {
    Power,           // value: notch
    Brake,           // value: notch
    Reverser,        // value: position
    Hold,            // speedKmh: speed to keep; negative: the speed-keeping driver stops
    Key,             // value: key number (KeyDown, then KeyUp)
    Horn,
    DoorsOpen,
    DoorsClose,
    SignalState,     // signalIndex, value: new state
    CutOut,          // value: 0 or 1 into panel slot 53
    Initialize,      // the host starts the run over (Initialize)
    End,             // the run ends here
};

struct Action {
    ActionKind kind = ActionKind::Power;
    int32_t value = 0;
    double speedKmh = 0.0;
    int signalIndex = -1;
    int line = 0;
};

enum class TriggerKind { Time, Position, Event };

struct Trigger {
    TriggerKind kind = TriggerKind::Time;
    int32_t timeMs = 0;      // Time: host time from the start of the run
    double positionM = 0.0;  // Position: the front passes this point going forward
    EventKind event = EventKind::Stop;
    int nth = 1;             // Event: the nth occurrence; 0 = every occurrence
    int32_t delayMs = 0;     // Event: this long after it
    // Event: only occurrences with the front at or past this point count
    // (a dispatcher who clears a signal once the train stands before it).
    double fromM = -std::numeric_limits<double>::infinity();
};

struct ScriptLine {
    Trigger trigger;
    Action action;
};

struct Signal {
    std::string name;
    double positionM = 0.0;
    int32_t initialState = 0;  // 0 = stop; any other value = cleared
    int line = 0;
};

// A stopping place the summary reports on besides the signals (a platform end).
struct Mark {
    std::string name;
    double positionM = 0.0;
};

struct Beacon {
    double positionM = 0.0;
    int32_t type = 0;
    int signalIndex = -1;   // signal state read from this signal when passed; -1: fixed `signal`
    int32_t signal = 0;
    bool signalAsNumber = false;  // the fixed state was written as a number, not as stop or clear
    float distanceM = 0.0F;
    int32_t payload = 0;
    int line = 0;
};

struct Gradient {
    double fromM = 0.0;
    double permille = 0.0;  // positive uphill
};

// What a gradient does to a train: km/h/s per permille, g x 3.6 / 1000.
constexpr double kGradeKmhPerSPerPermille = 9.80665 * 3.6 / 1000.0;

// The route's own speed limit as it is signposted and kept by the driver,
// from a position on. The plug-in knows nothing of it; the layout checks
// and the curve view use it as the speed at which a train meets each beacon.
struct LineSpeed {
    double fromM = 0.0;  // -infinity: from the start of the route
    double speedKmh = 0.0;
    int line = 0;
};

struct Vehicle {
    int32_t brakeNotches = 0;
    int32_t powerNotches = 0;
    std::vector<double> powerKmhPerS;  // acceleration per power notch, at low speed
    std::vector<double> brakeKmhPerS;  // deceleration per service brake notch
    double emergencyKmhPerS = 0.0;
    double resistanceKmhPerS = 0.0;           // running resistance, constant part
    double resistancePerKmh2 = 0.0;           // and the part growing with speed squared
    double powerFadeKmh = 0.0;                // above this speed, power acceleration falls as fade / v
};

// What an `expect` line asks of a run.
enum class ExpectKind {
    Event,           // [no] <event>: at least one such event (none with `no`)
    MaxSpeed,        // max-speed <v> km/h: never faster than speedKmh
    StopBefore,      // stop before <signal> by <d> m: stands at least marginM before it, never passes it at stop
    NeverPasses,     // never-passes <signal>: never passes it while it shows stop
    NoIntervention,  // no-intervention: no brake demand and no brake override
};

struct Expectation {
    ExpectKind kind = ExpectKind::Event;
    bool negated = false;
    EventKind event = EventKind::Stop;
    double speedKmh = 0.0;   // MaxSpeed
    int signalIndex = -1;    // StopBefore, NeverPasses
    double marginM = 0.0;    // StopBefore
    bool hasRange = false;   // Event, MaxSpeed, NoIntervention
    bool rangeInSeconds = false;  // false: positions in metres
    double from = 0.0;
    double to = 0.0;
    int line = 0;
};

struct Setting {
    std::string key;    // one of the plug-in's keys, in its own letter case
    std::string value;  // written as it stands
    int line = 0;       // its line in the scenario; 0: from a settings file of the user's own
};

struct Scenario {
    std::string file;
    std::string title;
    // Frames come every frameMs, or framesPerSecond times a second (then
    // the host clock advances by 1000 / framesPerSecond, rounded down).
    int32_t frameMs = 0;
    int32_t framesPerSecond = 0;
    int32_t clockStartMs = 0;
    int32_t endAfterMs = 0;
    bool hasEndPosition = false;
    double endPositionM = 0.0;

    Vehicle vehicle;
    double startPositionM = 0.0;
    double startSpeedKmh = 0.0;
    int32_t startPower = 0;
    int32_t startBrake = 0;
    int32_t startReverser = 1;
    bool startDoorsClosed = true;

    std::vector<Signal> signals;
    std::vector<Mark> marks;
    std::vector<Beacon> beacons;      // in order of position (file order for equal positions)
    std::vector<Gradient> gradients;  // in order of position
    std::vector<LineSpeed> lineSpeeds;  // in order of position
    std::vector<ScriptLine> script;   // in file order
    std::vector<Expectation> expectations;

    std::vector<Setting> settings;          // the per-library settings file
    bool writeSettingsFile = true;          // false: leave it to the plug-in to create
    std::vector<Setting> workingDirSettings;  // "./ATS.ini" in the run folder; none: no such file

    // A settings file of the user's own (route_sim --settings), copied into
    // the run folder byte for byte in place of one written from `settings`,
    // which then holds the keys read from it.
    bool settingsFileCopied = false;
    std::string settingsFileSource;  // its path
    std::string settingsFileText;    // its bytes
};

// Host time of frame `frame`, counted from the first frame.
int64_t FrameTimeMs(const Scenario& scenario, int64_t frame);

// Frames of a run that lasts its whole length.
int64_t PlannedFrames(const Scenario& scenario);

// Reads a scenario. On a fault returns false with `error` as
// "<file>:<line>: <what is wrong>".
bool ParseScenario(const std::string& text, const std::string& fileName, Scenario& scenario, std::string& error);
// `text`, when given, receives the file's bytes as read.
bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error, std::string* text = nullptr);

}  // namespace sim
