// Per-mode calibration of the drive: input gain, output gain and wet level against
// the drive amount, and the share of the resonance equalisers each mode uses.
// Together with the input normalisation and the auto-gain they keep the loudness
// roughly level while the Drive control changes the character.
#include "engine/ControlMath.h"
#include "engine/DriveStage.h"

namespace tarvex {

namespace {

constexpr int kModes = 4;
constexpr int kColumns = 11; // drive amount 0.0, 0.1, ..., 1.0

// Calibration per mode (rows: Tube, Fuzz, Clip, Fold) at drive amounts 0.0 to 1.0 in
// tenths, read with linear interpolation between columns. They are fixed tuning data,
// not a formula: with the input normalised to an rms of about 0.25 and the auto-gain on
// top, they keep the level roughly constant while the Drive control moves from clean to
// fully distorted. Column 0 of the output gain repeats column 1.
//
// Input gain in dB before the shaper: from -26 dB (Tube) or -9 to -10 dB (the others)
// at the start up to +7.5 dB (Tube) ... +39 dB (Clip) at full drive.
constexpr double kInputGainDb[kModes][kColumns] = {
    {-25.845367, -16.786154, -7.726942, -4.456207, -2.16922, -0.268565, 1.388967, 2.918425,
     4.407012, 5.916945, 7.5},
    {-8.781506, -6.196714, -3.611922, -1.347297, 1.02247, 3.527928, 5.940022, 8.368826, 11.181351,
     14.766152, 19.5},
    {-10.158801, -6.545949, -2.933098, -0.63106, 1.459676, 4.188334, 7.239198, 10.190486, 13.867142,
     20.174974, 39.0},
    {-9.522496, -6.325619, -3.128742, -0.901665, 1.200805, 3.362563, 5.363813, 7.024158, 8.491163,
     10.013374, 12.0},
};

// Output gain after the shaper, linear factors: the make-up that brings each mode's
// shaped level back near the clean level at that drive amount.
constexpr double kOutputGain[kModes][kColumns] = {
    {8.008484, 8.008484, 2.857579, 1.93794, 1.477791, 1.212282, 1.044233, 0.91545, 0.810949,
     0.723541, 0.649682},
    {2.141923, 2.141923, 1.670422, 1.372861, 1.123693, 0.911462, 0.756649, 0.644458, 0.551144,
     0.468134, 0.396535},
    {2.24676, 2.24676, 1.496296, 1.154338, 0.919159, 0.708582, 0.556561, 0.463172, 0.38613, 0.30931,
     0.25209},
    {1.466937, 1.466937, 1.071099, 0.895943, 0.775112, 0.673106, 0.59978, 0.555524, 0.520395,
     0.483133, 0.436272},
};

// Wet level trim in dB, a fine correction within +-0.6 dB of the above.
constexpr double kWetGainDb[kModes][kColumns] = {
    {0, -0.013197, 0.007424, 0.00574, -0.001323, -0.000028, 0.01179, 0.02892, 0.052508, 0.080941,
     0.10908},
    {0, -0.067273, -0.124517, -0.182127, -0.202582, -0.175586, -0.129656, -0.092682, -0.062416,
     -0.034731, 0.004026},
    {0, -0.206497, -0.351682, -0.464362, -0.500937, -0.480706, -0.46187, -0.454416, -0.449363,
     -0.434964, -0.349644},
    {0, -0.08373, -0.096299, -0.104693, -0.092289, -0.096674, -0.202834, -0.36928, -0.465833,
     -0.466006, -0.573071},
};

// Tube's own feedback already tames the resonant peak, so it uses no equalisers.
constexpr double kEqCutScale[kModes] = {0.0, 1.1, 1.4, 1.1};
constexpr double kEqBoostShare[kModes] = {0.0, 0.7, 0.5, 0.7};

int clampMode(int mode) {
    if (mode < 0) return 0;
    return mode >= kModes ? kModes - 1 : mode;
}

} // namespace

double driveTableLookup(DriveTable table, int mode, double d) {
    const double(*rows)[kColumns] = table == kDriveInputGainDb  ? kInputGainDb
                                    : table == kDriveOutputGain ? kOutputGain
                                                                : kWetGainDb;
    const double* t = rows[clampMode(mode)];
    const double x = 10.0 * clampUnit(d);
    int i = static_cast<int>(x);
    if (i > kColumns - 2) i = kColumns - 2;
    return t[i] + (x - i) * (t[i + 1] - t[i]);
}

double driveEqCutScale(int mode) {
    return kEqCutScale[clampMode(mode)];
}

double driveEqBoostShare(int mode, double drive) {
    const int m = clampMode(mode);
    double b = kEqBoostShare[m];
    if (m == kDriveClip) {
        // Over the last tenth of the range Clip's boost share falls from 0.5 to 0.25.
        b += clampUnit((drive - 0.9) * 10.000000000000002) * (0.25 - b);
    }
    return b;
}

} // namespace tarvex
