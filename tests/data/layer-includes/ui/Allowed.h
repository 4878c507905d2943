#pragma once

#include "app/AppDelegate.h"
#include <QtWidgets/QWidget>
