// TEMPORARY stand-ins for the drive steps until the drive lands: drive always off.
#pragma once
#include "engine/SynthEngine.h"
namespace tarvex {
inline void SynthEngine::driveBlockPrologue(int, DriveBlock&) {}
inline void SynthEngine::driveSampleControl(const DriveBlock&, int, int, DriveSample& s) { s = DriveSample{}; }
inline void SynthEngine::updateEqualisers(DriveSample&, double, double, double) {}
inline void SynthEngine::driveSampleGains(const DriveBlock&, DriveSample&, double) {}
inline double SynthEngine::driveOversampled(const DriveSample&, const DriveBlock&, double x, double, double& drySum, double&) { drySum += x * x; return x; }
inline void SynthEngine::updateDriveEnergy(double, double, double) {}
} // namespace tarvex
