/*
 * Treats the CI variable as off when it is unset, empty, "0" or "false".
 */
#include "support/MissingService.h"

#include <QByteArray>
#include <QtGlobal>

bool missingServiceFails()
{
    const QByteArray ci = qgetenv("CI");
    return !ci.isEmpty() && ci != "0" && ci != "false";
}
