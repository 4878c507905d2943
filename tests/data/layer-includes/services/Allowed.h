#pragma once

#include "core/Clock.h"
#include "platform/AppPaths.h"
// #include "ui/SaylorenApp.h"
#include <QObject>
