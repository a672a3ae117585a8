// TEMPORARY link stubs until the drive stage and wavetables land; delete when implemented.
#include "engine/DriveStage.h"
namespace tarvex {
void DriveStage::setSampleRate(double) {}
void DriveStage::setAmount(double) {}
double DriveStage::process(int, double) { return 0.0; }
void DriveStage::clearState() {}
double driveTableLookup(DriveTable, int, double) { return 0.0; }
} // namespace tarvex
