// The train: how it moves over one frame under the brake, power and
// reverser positions the plug-in handed back.
#include <algorithm>

#include "run/run.h"

namespace sim {

Motion MoveTrain(const Vehicle& vehicle, double gradientPermille, const Motion& now, const Handles& out,
                 int32_t frameMs) {
    const double dtS = static_cast<double>(frameMs) / 1000.0;
    const double speed = now.speedKmh;
    const double magnitude = speed < 0.0 ? -speed : speed;
    // Tractive acceleration in the reverser's direction; constant power
    // above the fade speed, so it falls as fade / v.
    double traction = 0.0;
    if (out.power >= 1 && out.reverser != 0) {
        const int32_t notch = std::min(out.power, vehicle.powerNotches);
        traction = vehicle.powerKmhPerS[static_cast<std::size_t>(notch - 1)];
        if (vehicle.powerFadeKmh > 0.0 && magnitude > vehicle.powerFadeKmh) {
            traction = traction * vehicle.powerFadeKmh / magnitude;
        }
        if (out.reverser < 0) {
            traction = -traction;
        }
    }
    double braking = 0.0;
    if (out.brake > vehicle.brakeNotches) {
        braking = vehicle.emergencyKmhPerS;
    } else if (out.brake >= 1) {
        braking = vehicle.brakeKmhPerS[static_cast<std::size_t>(out.brake - 1)];
    }
    // Brakes and resistance only ever slow the train; they hold it at rest
    // unless the gradient or the motors pull harder.
    const double friction = braking + vehicle.resistanceKmhPerS + vehicle.resistancePerKmh2 * speed * speed;
    const double free = speed + (traction - gradientPermille * kGradeKmhPerSPerPermille) * dtS;
    const double slowed = friction * dtS;
    Motion next;
    if (free > slowed) {
        next.speedKmh = free - slowed;
    } else if (free < -slowed) {
        next.speedKmh = free + slowed;
    } else {
        next.speedKmh = 0.0;
    }
    // km/h times seconds over 3.6 is metres; the mean of the two speeds.
    next.positionM = now.positionM + (speed + next.speedKmh) * dtS / 7.2;
    return next;
}

}  // namespace sim
