#pragma once

#include <QString>

// A duration in the menu card's short form: "45s", "3m 5s", "1h 0m" (seconds dropped from an hour on).
// Negative and undefined values show as "0s"; fractions of a second are cut.
QString formatCompactDuration(double seconds);
