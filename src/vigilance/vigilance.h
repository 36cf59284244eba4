// The vigilance device: above 10 km/h the driver must act at least once a
// minute, or a warning lamp and buzzer come on at 60 s and the emergency
// brake at 65 s, held until the brake handle is put into emergency. This
// folder owns the device's per-frame step and its two driver-side resets;
// its fields live in ProtectionState, its start-of-run reset in Initialize.
#pragma once

// Once per frame, after the outputs are composed and the pattern steps have
// run, when EBEnabled is nonzero.
void VigilanceStep();

// A sign of driver activity (power, reverser, horn, key 2, brake other than
// emergency): restarts the count unless the brake has tripped.
void VigilanceReset();

// Brake handle put into the emergency position: puts the device into
// service and releases a trip.
void VigilanceArm();
